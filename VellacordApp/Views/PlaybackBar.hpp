#pragma once
// The bar under the transcript that plays the open document's audio: back and forward 5 seconds,
// play and pause (also Space), the position slider with the elapsed and total time and the marks
// where the recording was paused, and the playback speed. Without a player it says that no audio
// is attached and offers to attach some. Playing state, speed and position live in the document
// controller; the bar keeps only the slider's drag.

#include <array>

#include <QWidget>

class QLabel;
class QPushButton;
class QShortcut;
class QSlider;
class QToolButton;

namespace vellacord::app {

class ModelSignals;
class PauseMarks;

class PlaybackBar : public QWidget {
public:
    /// The speeds offered, in menu order.
    static constexpr std::array<float, 5> rates = {0.75f, 1.0f, 1.25f, 1.5f, 2.0f};
    /// Room kept free at each end of the slider's track (where its knob's centre stops).
    static constexpr int trackInset = 10;

    explicit PlaybackBar(ModelSignals& modelSignals, QWidget* parent = nullptr);
    ~PlaybackBar() override;

    /// A speed as the menu shows it: the number with 0 to 2 fraction digits in the current
    /// locale, then "x" ("1.25x").
    static QString rateLabel(float rate);
    /// Chooses a speed: playing, the player takes it at once; paused, at the next play.
    void setRate(float rate);
    /// Reads the controller again (face, buttons, times, slider, marks).
    void refresh();

    bool scrubbing() const { return scrubbing_; }
    double scrubValue() const { return scrubValue_; }

    QWidget* attachFace() const { return attachFace_; }
    QWidget* playerFace() const { return playerFace_; }
    QPushButton* attachButton() const { return attachButton_; }
    QToolButton* backButton() const { return backButton_; }
    QToolButton* playButton() const { return playButton_; }
    QToolButton* forwardButton() const { return forwardButton_; }
    QLabel* elapsedLabel() const { return elapsed_; }
    QLabel* totalLabel() const { return total_; }
    QSlider* slider() const { return slider_; }
    PauseMarks* pauseMarks() const { return marks_; }
    QLabel* pauseSymbol() const { return pauseSymbol_; }
    QToolButton* rateButton() const { return rateButton_; }

private:
    void showPosition();
    void beginScrub();
    void endScrub();
    void togglePlayback();

    ModelSignals& signals_;
    std::size_t clockToken_;
    bool scrubbing_ = false;
    double scrubValue_ = 0;
    /// The slider's range in seconds (the playback length, at least 1).
    double sliderSpan_ = 1;

    QWidget* attachFace_;
    QPushButton* attachButton_;
    QWidget* playerFace_;
    QToolButton* backButton_;
    QToolButton* playButton_;
    QToolButton* forwardButton_;
    QLabel* elapsed_;
    QSlider* slider_;
    PauseMarks* marks_;
    QLabel* total_;
    QLabel* pauseSymbol_;
    QToolButton* rateButton_;
    QShortcut* space_;
};

} // namespace vellacord::app
