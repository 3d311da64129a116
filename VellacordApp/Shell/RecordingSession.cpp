/*
 * Connects the windows' recording controls to the controller and steers the running recorder on
 * its behalf. Pause, discard and stop are only handed to the recorder, and the controller's state
 * changes right away. What a discard could not move comes back through a callback, crosses to the
 * main queue and ends as the controller's error message.
 */
#include "VellacordApp/Shell/RecordingSession.hpp"

#include "Platform/Dispatch/MainQueue.hpp"
#include "VellacordCore/AppModel/AppModel.hpp"
#include "VellacordCore/Recording/Capture/CallRecorder.hpp"
#include "VellacordCore/Recording/RecordingRecovery.hpp"

namespace vellacord::app {

RecordingActions controllerRecordingActions(AppModel& model) {
    // The windows outlive no controller: it is the process's own, or the test's.
    AppModel* controller = &model;
    return {[controller] { controller->startRecording(); }, [controller] { controller->startCallRecording(); },
            [controller] { controller->stopRecording(); }};
}

void toggleRecordingPause(AppModel& model) {
    // The recorder the controller drives; a recorder handed over alone is driven the same way.
    RecorderControl* recorder = model.recorderControl();
    if (!recorder) recorder = model.callRecorder().get();
    if (!recorder) return;
    if (model.isRecordingPaused())
        recorder->resume();
    else
        recorder->pause();
    // Flipped without waiting for the recorder, so the next call takes the opposite branch.
    model.setIsRecordingPaused(!model.isRecordingPaused());
}

// Two kept files a.wav and b.wav in /rec give: files "a.wav", "b.wav" … are still in /rec. No
// files give an empty text.
std::string discardKeptMessage(const std::vector<std::filesystem::path>& kept) {
    if (kept.empty()) return {};
    std::string names;
    for (const auto& file : kept) {
        if (!names.empty()) names += ", ";
        names += "\"" + file.filename().string() + "\"";
    }
    // Only the first file's folder is named, so the message fits files that share one folder.
    const std::string folder = kept.front().parent_path().string();
    if (kept.size() == 1)
        return "The discarded recording's file " + names + " could not be moved to the Trash and is still in " + folder +
               ".";
    return "The discarded recording's files " + names + " could not be moved to the Trash and are still in " + folder +
           ".";
}

void discardRecording(AppModel& model, std::shared_ptr<const RecordingTrash> trash,
                      std::shared_ptr<platform::MainQueue> mainQueue) {
    if (const auto recorder = model.callRecorder()) {
        // The answer may come after the controller is gone. A weak pointer does not prolong its
        // life, and the posted task drops the message if the lock fails.
        std::weak_ptr<AppModel> weakModel = model.weak_from_this();
        recorder->discard(std::move(trash), [weakModel, mainQueue](std::vector<std::filesystem::path> kept) {
            // Nothing is reported when every file was moved, or when there is no queue to bring
            // the message to the main thread.
            if (kept.empty() || !mainQueue) return;
            mainQueue->post([weakModel, kept = std::move(kept)] {
                if (const auto model = weakModel.lock()) model->setErrorMessage(discardKeptMessage(kept));
            });
        });
    }
    // Runs without a recorder too, so the session ends in either case.
    model.detachRecorder();
}

void stopRecordingForQuit(const std::shared_ptr<CallRecorder>& recorder, std::function<void()> done) {
    // The result is not looked at: `done` follows a failed stop as well, so a quit does not hang
    // on it. It is called unchecked and must not be empty.
    recorder->stop(true, [done = std::move(done)](const CallRecorder::StopResult&) { done(); });
}

} // namespace vellacord::app
