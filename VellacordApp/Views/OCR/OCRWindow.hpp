#pragma once
// The "Batch OCR" window: the workflow sidebar on the left; on the right a placeholder with the
// batch's progress, or the results pane once the last batch has results. A thin layer over the
// batch OCR model: it keeps no workflow, result or selection of its own, and closing it stops
// nothing.

#include <filesystem>
#include <functional>
#include <vector>

#include <QWidget>

#include "VellacordCore/OCR/OCRModel.hpp"

class QLabel;
class QProgressBar;
class QStackedWidget;

namespace vellacord::app {

class OCRResultsPane;
class OCRSidebar;

class OCRWindow : public QWidget {
public:
    struct Services {
        /// Files dropped on the input area outside the drop ring (the ring service routes them).
        std::function<void(const std::vector<std::filesystem::path>&)> plainDrop;
    };

    OCRWindow(OCRModel& model, Services services, QWidget* parent = nullptr);
    ~OCRWindow() override;

    OCRSidebar* sidebar() const { return sidebar_; }
    /// The results pane while results are shown; nullptr with the placeholder.
    OCRResultsPane* results() const { return results_; }
    QLabel* placeholderTitle() const { return placeholderTitle_; }
    QLabel* placeholderMessage() const { return placeholderMessage_; }
    QProgressBar* placeholderProgress() const { return placeholderProgress_; }
    QLabel* placeholderProgressLabel() const { return placeholderProgressLabel_; }
    QProgressBar* placeholderSpinner() const { return placeholderSpinner_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void refresh(OCRModel::Field field);
    void refreshDetail();
    void refreshPlaceholder();

    OCRModel& model_;
    Services services_;
    std::size_t observer_;
    OCRSidebar* sidebar_;
    QStackedWidget* detail_;
    QWidget* placeholder_;
    QLabel* placeholderTitle_;
    QLabel* placeholderMessage_;
    QProgressBar* placeholderProgress_;
    QLabel* placeholderProgressLabel_;
    QProgressBar* placeholderSpinner_;
    OCRResultsPane* results_ = nullptr;
};

} // namespace vellacord::app
