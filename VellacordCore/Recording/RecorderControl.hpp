#pragma once
// What the document controller drives of one recording: start, pause, resume, stop or discard it
// and read its levels. The call recorder implements it; the application hands the controller a
// factory, so the core never links the sound server's client library.

#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "VellacordCore/Recording/RecordingJournal.hpp"
#include "VellacordCore/Recording/RecordingRecovery.hpp"

namespace vellacord {

/// The files of a finished recording.
struct RecordingOutput {
    std::filesystem::path mix;
    std::optional<std::filesystem::path> you;
    std::optional<std::filesystem::path> call;
    double duration = 0;
    std::vector<double> pauses;
    bool operator==(const RecordingOutput&) const = default;
};

/// Elapsed time, levels and warnings of a running recording.
struct RecordingSnapshot {
    double elapsed = 0;
    float youLevel = 0;
    float callLevel = 0;
    std::vector<std::string> warnings;
    bool paused = false;
    bool operator==(const RecordingSnapshot&) const = default;
};

class RecorderControl {
public:
    using Kind = RecordingJournal::Kind;
    using Output = RecordingOutput;
    using Snapshot = RecordingSnapshot;
    /// An Output, or the error that stopped the finishing.
    using StopResult = std::variant<Output, std::exception_ptr>;

    virtual ~RecorderControl() = default;
    /// Returns once capture runs; throws the start's error (nothing remains then).
    virtual void start() = 0;
    virtual void pause() = 0;
    virtual void resume() = 0;
    /// Returns at once; the completion runs once, on another thread, with the output or the error.
    virtual void stop(bool markFinished, std::function<void(StopResult)> completion) = 0;
    /// Callable from any thread.
    virtual Snapshot snapshot() const = 0;
    virtual Kind kind() const = 0;
    /// The journal entry as it stands.
    virtual RecordingJournal journal() const = 0;
};

/// The microphone and call tracks beside a call's mixed file (its name without the extension
/// followed by " (you).wav" and " (call).wav"), when both exist.
std::optional<std::pair<std::filesystem::path, std::filesystem::path>>
recordingTrackFiles(const std::filesystem::path& mix);

class CallRecorder;

/// A recorder as the controller holds it: the control it drives and, when the recorder library
/// made it, the call recorder itself for the windows.
struct RecorderHandle {
    std::shared_ptr<RecorderControl> control;
    std::shared_ptr<CallRecorder> callRecorder;
};

/// Makes the recorder of one recording: its kind, folder, base name and journal store.
using RecorderFactory = std::function<RecorderHandle(RecordingJournal::Kind kind, const std::filesystem::path& folder,
                                                     const std::string& name, const RecordingJournalStore& store)>;

} // namespace vellacord
