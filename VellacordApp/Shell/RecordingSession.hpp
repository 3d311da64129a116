#pragma once
// What the recording panel and the quit path do with the running recorder: pause or resume it,
// discard it, and stop it for quitting. The recorder works on its own queues; these return at
// once and change the controller's state without waiting for it.

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace platform {
class MainQueue;
}

namespace vellacord {
class AppModel;
class CallRecorder;
class RecordingTrash;
} // namespace vellacord

namespace vellacord::app {

/// The recording controls the windows offer; an empty member leaves its button disabled.
struct RecordingActions {
    std::function<void()> startMicrophoneRecording;
    std::function<void()> startCallRecording;
    std::function<void()> stopAndTranscribe;
};

/// The controls bound to the controller's own start, call start and stop-and-transcribe.
RecordingActions controllerRecordingActions(AppModel& model);

/// Pauses or resumes the recorder and flips `isRecordingPaused`; nothing without a recorder.
void toggleRecordingPause(AppModel& model);

/// Hands the recording to `trash` (files to the Trash, journal entry removed) and ends the
/// session at once. Files that could not be moved are named in `errorMessage` afterwards.
void discardRecording(AppModel& model, std::shared_ptr<const RecordingTrash> trash,
                      std::shared_ptr<platform::MainQueue> mainQueue);

/// The error line for files of a discarded recording that stayed where they were.
std::string discardKeptMessage(const std::vector<std::filesystem::path>& kept);

/// Stops `recorder` with its journal entry marked finished; `done` runs once the stop has
/// finished, whatever its result, on the recorder's thread.
void stopRecordingForQuit(const std::shared_ptr<CallRecorder>& recorder, std::function<void()> done);

} // namespace vellacord::app
