#pragma once
// Orange marks over the playback slider where the recording was paused. Each mark is a 2 × 12
// capsule centred on the track, which keeps `inset` free at both ends. The marks take no clicks.

#include <vector>

#include <QWidget>

namespace vellacord::app {

class PauseMarks : public QWidget {
public:
    static constexpr double markWidth = 2;
    static constexpr double markHeight = 12;

    explicit PauseMarks(QWidget* parent = nullptr);

    void setMarks(std::vector<double> pauses, double duration, double inset);
    const std::vector<double>& pauses() const { return pauses_; }
    double duration() const { return duration_; }
    /// The marks' horizontal centres, in the order of `pauses`, on a track `width` wide.
    std::vector<double> centres() const;

    /// The centre of a mark at `pause` seconds: inset + (width − 2 × inset) × f, where f is the
    /// pause over the duration (at least 0.001) kept within 0 … 1; a negative or undefined
    /// fraction counts as 0.
    static double markCentre(double pause, double duration, double inset, double width);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::vector<double> pauses_;
    double duration_ = 0;
    double inset_ = 0;
};

} // namespace vellacord::app
