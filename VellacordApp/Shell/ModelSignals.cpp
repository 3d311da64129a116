#include "VellacordApp/Shell/ModelSignals.hpp"

namespace vellacord::app {

ModelSignals::ModelSignals(AppModel& model, QObject* parent) : QObject(parent), model_(model) {
    modelToken_ = model_.addChangeObserver([this](AppModel::Field field) { Q_EMIT changed(static_cast<int>(field)); });
    // The meter announces a change before it stores it: the signal goes out once the value is in.
    meterToken_ = model_.meter().addObserver([this](RecordingMeter::Field field) {
        QMetaObject::invokeMethod(this, [this, field] { Q_EMIT meterChanged(static_cast<int>(field)); },
                                  Qt::QueuedConnection);
    });
}

ModelSignals::~ModelSignals() {
    model_.removeChangeObserver(modelToken_);
    model_.meter().removeObserver(meterToken_);
}

} // namespace vellacord::app
