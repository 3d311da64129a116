// The recording session as the windows see it: ending it on screen and asking for a call
// recording. Starting and stopping recorders belongs to the recorder library's callers.

#include "VellacordCore/AppModel/AppModel.hpp"

namespace vellacord {

void AppModel::detachRecorder() {
    callRecorder_.reset();
    setIsCallRecording(false);
    setIsRecording(false);
    setIsRecordingPaused(false);
    meter_.clearLevels();
}

void AppModel::requestCallRecording() {
    setErrorMessage(std::nullopt);
    if (isRecording_ || status_) return;
    setShowCallConsent(true);
}

} // namespace vellacord
