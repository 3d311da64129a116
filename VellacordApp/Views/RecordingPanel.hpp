#pragma once
// The panel over the review window while a recording runs: the dimmed window, and a card with
// the recording's state, the recorded time, the level meter (the call meters for a call), the
// hints and the three actions Discard, Pause/Resume and Stop and transcribe.

#include <functional>

#include <QLabel>
#include <QPushButton>
#include <QWidget>

namespace vellacord::app {

class CallMeters;
class LevelBar;
class ModelSignals;

/// The recorded time in large digits.
class RecordingElapsedText : public QLabel {
public:
    RecordingElapsedText(ModelSignals& modelSignals, QWidget* parent = nullptr);
};

/// The microphone's level bar, 300 × 8 points.
class MicrophoneMeter : public QWidget {
public:
    MicrophoneMeter(ModelSignals& modelSignals, QWidget* parent = nullptr);
    LevelBar* bar() const { return bar_; }

private:
    LevelBar* bar_;
};

class RecordingPanel : public QWidget {
public:
    struct Actions {
        std::function<void()> discard;
        std::function<void()> togglePause;
        /// Empty: the button is disabled.
        std::function<void()> stopAndTranscribe;
    };

    /// Covers `parent` and follows its size.
    RecordingPanel(ModelSignals& modelSignals, Actions actions, QWidget* parent);

    /// Reads the controller again (the face: recording or paused, microphone or call).
    void refresh();

    QLabel* titleLabel() const { return title_; }
    QWidget* dot() const { return dot_; }
    QLabel* pausedNote() const { return pausedNote_; }
    RecordingElapsedText* elapsedText() const { return elapsed_; }
    QPushButton* discardButton() const { return discard_; }
    QPushButton* pauseButton() const { return pause_; }
    QPushButton* stopButton() const { return stop_; }
    MicrophoneMeter* microphoneMeter() const { return microphone_; }
    QLabel* microphoneHint() const { return microphoneHint_; }
    CallMeters* callMeters() const { return callMeters_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    ModelSignals& signals_;
    Actions actions_;
    QLabel* title_;
    QWidget* dot_;
    QLabel* pausedNote_;
    RecordingElapsedText* elapsed_;
    QPushButton* discard_;
    QPushButton* pause_;
    QPushButton* stop_;
    MicrophoneMeter* microphone_;
    QLabel* microphoneHint_;
    CallMeters* callMeters_;
};

} // namespace vellacord::app
