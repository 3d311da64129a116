#pragma once
// The notices at the top of the review window, stacked: the running task's status (with Stop
// while a file is transcribed), the recommendation of a better speech model for a long file, the
// suggestion of optional model downloads, and the last error.

#include <functional>

#include <QWidget>

class QLabel;
class QProgressBar;
class QPushButton;

namespace vellacord::app {

class ModelSignals;

class Banner : public QWidget {
public:
    struct Actions {
        /// Stops the running transcription; empty: no Stop link.
        std::function<void()> stopProcessing;
        /// Opens the model settings ("Open model settings", "Get it"); empty: the links are disabled.
        std::function<void()> openModelSettings;
    };

    Banner(ModelSignals& modelSignals, Actions actions, QWidget* parent = nullptr);
    void refresh();

    QWidget* statusRow() const { return statusRow_; }
    QProgressBar* progress() const { return progress_; }
    QLabel* statusText() const { return statusText_; }
    QPushButton* stopButton() const { return stop_; }
    QWidget* recommendationRow() const { return recommendationRow_; }
    QLabel* recommendationText() const { return recommendationText_; }
    QPushButton* openModelSettingsButton() const { return openModelSettings_; }
    QPushButton* dismissRecommendationButton() const { return dismissRecommendation_; }
    QWidget* suggestionRow() const { return suggestionRow_; }
    QLabel* suggestionText() const { return suggestionText_; }
    QPushButton* notNowButton() const { return notNow_; }
    QWidget* errorRow() const { return errorRow_; }
    QLabel* errorText() const { return errorText_; }
    QPushButton* dismissErrorButton() const { return dismissError_; }

private:
    ModelSignals& signals_;
    Actions actions_;
    QWidget* statusRow_;
    QProgressBar* progress_;
    QLabel* statusText_;
    QPushButton* stop_;
    QWidget* recommendationRow_;
    QLabel* recommendationText_;
    QPushButton* openModelSettings_;
    QPushButton* dismissRecommendation_;
    QWidget* suggestionRow_;
    QLabel* suggestionText_;
    QPushButton* getIt_;
    QPushButton* notNow_;
    QWidget* errorRow_;
    QLabel* errorText_;
    QPushButton* dismissError_;
};

} // namespace vellacord::app
