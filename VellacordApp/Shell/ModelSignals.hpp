#pragma once
// Turns the document controller's change notifications into Qt signals, so widgets connect to
// them like to any other signal. The recording meter's changes come as a signal of their own:
// they arrive ten times a second and only the meters listen.

#include <QObject>

#include "VellacordCore/AppModel/AppModel.hpp"

namespace vellacord::app {

class ModelSignals : public QObject {
    Q_OBJECT

public:
    explicit ModelSignals(AppModel& model, QObject* parent = nullptr);
    ~ModelSignals() override;

    AppModel& model() const { return model_; }

Q_SIGNALS:
    /// A published field of the controller was assigned (an `AppModel::Field`).
    void changed(int field);
    /// A value of the recording meter changed (a `RecordingMeter::Field`).
    void meterChanged(int field);

private:
    AppModel& model_;
    std::size_t modelToken_;
    std::size_t meterToken_;
};

} // namespace vellacord::app
