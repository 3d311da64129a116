#pragma once
// The "Transcription Queue" window: the files waiting in, running in and finished by the
// document controller's queue, one row each with its state and what that state allows, and
// the whole window a drop target for recordings.

#include <filesystem>
#include <functional>
#include <vector>

#include <QWidget>

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace vellacord::app {

class ModelSignals;

class TranscriptionQueueView : public QWidget {
public:
    struct Actions {
        /// Opens a finished transcript in the review window.
        std::function<void(const std::filesystem::path& document)> open;
        /// Files dropped on the window.
        std::function<void(const std::vector<std::filesystem::path>& files)> drop;
    };

    static constexpr int minimumWidth = 460;
    static constexpr int minimumHeight = 280;

    TranscriptionQueueView(ModelSignals& modelSignals, Actions actions, QWidget* parent = nullptr);
    ~TranscriptionQueueView() override;

    /// The actions of the application: the review window comes forward and the transcript opens
    /// there (asking first about unsaved changes); drops go to the plain-drop routing.
    static Actions applicationActions();

    QPushButton* clearFinishedButton() const { return clearFinished_; }
    QPushButton* cancelAllButton() const { return cancelAll_; }

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void refresh();
    QWidget* makeRow(std::size_t index);

    ModelSignals& signals_;
    Actions actions_;
    QWidget* list_;
    QVBoxLayout* rows_;
    QWidget* empty_;
    QLabel* error_;
    QPushButton* clearFinished_;
    QPushButton* cancelAll_;
};

} // namespace vellacord::app
