#pragma once
// The two level meters of a call recording, "You" and "Call", and under them the recorder's
// health warnings.

#include <vector>

#include <QWidget>

class QLabel;
class QVBoxLayout;

namespace vellacord {
class RecordingMeter;
}

namespace vellacord::app {

class LevelBar;
class ModelSignals;

class CallMeters : public QWidget {
public:
    explicit CallMeters(ModelSignals& modelSignals, QWidget* parent = nullptr);

    LevelBar* youBar() const { return you_; }
    LevelBar* callBar() const { return call_; }
    /// The warning lines on show, in the meter's order.
    std::vector<QLabel*> warningLabels() const { return warnings_; }
    /// Reads the meter again.
    void refresh();

private:
    RecordingMeter& meter_;
    LevelBar* you_;
    LevelBar* call_;
    QVBoxLayout* warningsLayout_;
    std::vector<QLabel*> warnings_;
};

} // namespace vellacord::app
