#pragma once
// The review window's draft-summary inspector and its toolbar button. The panel shows the open
// document's stored summary (its source, whether the transcript changed since, the overview,
// topics and quotes to jump to, warnings), copies it as Markdown, and makes, regenerates, stops
// and removes it. Both observe the one summary controller, so a run and its state outlive the
// panel being closed and opened again. The panel shows and hides itself with the controller's
// `isShown`.

#include <optional>
#include <string>

#include <QScrollArea>
#include <QToolButton>

class QCheckBox;
class QLabel;
class QPushButton;
class QVBoxLayout;

namespace vellacord {
class SummaryController;
}

namespace vellacord::app {

class ModelSignals;

/// "Summarize": opens and closes the panel.
class SummaryToolbarButton : public QToolButton {
public:
    SummaryToolbarButton(SummaryController& controller, QWidget* parent = nullptr);
    ~SummaryToolbarButton() override;

private:
    SummaryController& controller_;
    std::size_t observer_;
};

class SummaryPanel : public QScrollArea {
public:
    static constexpr int minimumPanelWidth = 280;
    static constexpr int idealPanelWidth = 340;
    static constexpr int maximumPanelWidth = 520;
    /// How long the copy button says "Copied".
    static constexpr int copiedMilliseconds = 2000;

    SummaryPanel(ModelSignals& modelSignals, SummaryController& controller, QWidget* parent = nullptr);
    ~SummaryPanel() override;

    QSize sizeHint() const override;

    /// Moves playback to `seconds` and scrolls the transcript to the turn there.
    void jump(double seconds);
    /// Puts the summary's Markdown section on the clipboard.
    void copyMarkdown();
    void removeSummary();
    /// Takes the open transcript's fingerprint again.
    void refreshFingerprint();
    /// Builds the panel's content again from the controller and the open document.
    void rebuild();

    bool isStale() const;
    bool copied() const { return copied_; }
    /// The panel's content, for tests: every widget in it is a descendant.
    QWidget* content() const { return content_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void controllerChanged(int field);
    void documentChanged();
    void addSummarySection(QVBoxLayout* column);
    void addRunArea(QVBoxLayout* column);

    ModelSignals& signals_;
    SummaryController& controller_;
    std::size_t observer_;
    QWidget* content_ = nullptr;
    std::optional<std::string> fingerprint_;
    /// The open transcript's source when the panel last looked; none before the first look.
    std::optional<std::optional<std::string>> source_;
    bool copied_ = false;
    bool rebuildPosted_ = false;
};

} // namespace vellacord::app
