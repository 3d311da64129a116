#pragma once
// The "Search Library" window: a search field over every saved transcript of the library
// folders, the related-words toggle, the count, and the best hits; choosing a hit opens its
// transcript in the review window at the hit's time. Each showing reloads the library, counts it
// and searches again with the current query.

#include <functional>
#include <memory>

#include <QWidget>

#include "VellacordCore/Library/LibrarySearchModel.hpp"

class QCheckBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QStackedWidget;
class QVBoxLayout;

namespace vellacord::app {

/// One hit: title, speaker and time, the words around the match, and the related-words line.
class ResultRow : public QWidget {
public:
    ResultRow(const RankedHit& result, QWidget* parent = nullptr);
    const RankedHit& result() const { return result_; }
    /// The related-words line; empty when the hit has no related match.
    QString relatedNote() const;

private:
    RankedHit result_;
};

class LibraryView : public QWidget {
public:
    struct Services {
        /// The library model's seams (tests give a library of their own).
        LibrarySearchSeams search;
        /// The main queue the model runs on; none: the process-wide one.
        std::shared_ptr<platform::MainQueue> mainQueue;
        /// Opens a new review window when none is there.
        std::function<void()> openReviewWindow;
        /// Asks "Replace the open transcript?"; empty: an application-modal message box.
        std::function<bool()> confirmReplace;
    };

    static constexpr int defaultWidth = 720;
    static constexpr int defaultHeight = 560;

    explicit LibraryView(AppModel& model, Services services, QWidget* parent = nullptr);
    ~LibraryView() override;

    LibrarySearchModel& search() const { return *search_; }
    QLineEdit* searchField() const { return field_; }
    QCheckBox* relatedToggle() const { return related_; }
    QLabel* countLabel() const { return count_; }
    QProgressBar* progress() const { return progress_; }
    /// The empty state's title and message; hidden while hits are listed.
    QLabel* emptyTitle() const { return emptyTitle_; }
    QLabel* emptyMessage() const { return emptyMessage_; }
    /// The row buttons, in list order.
    QList<QWidget*> resultButtons() const;

    void openHit(const RankedHit& hit);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void refresh();
    void rebuildRows();
    void bringReviewWindowForward();
    bool confirmReplace();

    AppModel& model_;
    Services services_;
    std::shared_ptr<LibrarySearchModel> search_;
    std::size_t observer_ = 0;
    QLineEdit* field_;
    QCheckBox* related_;
    QProgressBar* progress_;
    QLabel* count_;
    QStackedWidget* content_;
    QLabel* emptyTitle_;
    QLabel* emptyMessage_;
    QWidget* list_;
    QVBoxLayout* rows_;
};

} // namespace vellacord::app
