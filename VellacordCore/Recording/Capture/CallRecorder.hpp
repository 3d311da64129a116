#pragma once
// One recording from start to stop: the microphone alone ("microphone"), or the microphone and
// the call's sound as two aligned tracks mixed into one file at stop ("call"). Tracks are written
// while they are captured, the journal is kept up to date for recovery, capture sources are
// rebuilt after a device change or a stall, and `snapshot()` reports elapsed time, levels and
// warnings.
//
// Control operations, the health check, device changes and rebuilds run on the serial queue `q`;
// flushes, journal saves and the finishing on `flushQueue`. A recorder is never reused.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "Platform/Audio/Capture/CaptureBackend.hpp"
#include "Platform/Dispatch/DispatchQueue.hpp"
#include "Platform/Dispatch/DispatchTimer.hpp"
#include "VellacordCore/Recording/RecordingClock.hpp"
#include "VellacordCore/Recording/RecorderControl.hpp"
#include "VellacordCore/Recording/RecordingJournal.hpp"
#include "VellacordCore/Recording/RecordingRecovery.hpp"
#include "VellacordCore/Recording/Track.hpp"

namespace vellacord {

class CaptureSource;

class CallRecorder : public RecorderControl, public std::enable_shared_from_this<CallRecorder> {
public:
    using Failure = CallRecorderFailure;
    static constexpr std::int64_t sampleRate = 16000;

    /// The application's recorders: CallRecorder on `backend`.
    static RecorderFactory factory(std::shared_ptr<platform::CaptureBackend> backend);

    /// Starts nothing and saves nothing. `uptime` defaults to the system's.
    static std::shared_ptr<CallRecorder> make(Kind kind, std::filesystem::path folder, std::string name,
                                              RecordingJournalStore store,
                                              std::shared_ptr<platform::CaptureBackend> backend,
                                              UptimeSource uptime = {});

    /// Runs the start sequence on `q`; on failure everything it made is undone and the error is
    /// rethrown.
    void start() override;
    void pause() override;
    void resume() override;
    /// The completion runs on `q` when the recording was not running, else on `flushQueue`.
    void stop(bool markFinished, std::function<void(StopResult)> completion) override;
    /// Stops, finishes the tracks and moves the recording's files to `trash`; the journal entry
    /// goes only when every file went. `completion` (on `flushQueue`) gets the files that stayed.
    void discard(std::shared_ptr<const RecordingTrash> trash,
                 std::function<void(std::vector<std::filesystem::path> kept)> completion = {});
    /// Callable from any thread.
    Snapshot snapshot() const override;

    /// The microphone and call tracks of a finished call file, when both exist beside it.
    static std::optional<std::pair<std::filesystem::path, std::filesystem::path>>
    trackFiles(const std::filesystem::path& mix);

    Kind kind() const override { return kind_; }
    const std::filesystem::path& folder() const { return folder_; }
    const std::string& name() const { return name_; }
    /// The microphone track's file.
    std::filesystem::path youURL() const;
    /// Every file of the recording.
    std::vector<std::filesystem::path> files() const;
    RecordingJournal journal() const override;
    /// The health check as the timer runs it, on `q` (for callers that drive time themselves).
    void checkHealthNow();

private:
    struct Listener {
        platform::CaptureDevice device;
        std::uint64_t id = 0;
        bool removed = false;
    };

    CallRecorder(Kind kind, std::filesystem::path folder, std::string name, RecordingJournalStore store,
                 std::shared_ptr<platform::CaptureBackend> backend, UptimeSource uptime);

    void startBody();
    void rollback(const std::vector<std::shared_ptr<Track>>& created);
    void stopCapture();
    void flushTick();
    void saveJournal(const std::function<void(RecordingJournal&)>& change, bool ignoreFailure = true);
    void addDeviceListener(platform::CaptureDevice device, bool mic, bool call);
    void healthCheck();
    void scheduleRebuild(bool mic, bool call, double after);
    void rebuildSources();
    // Replaces one side's source; a failure is shown on its track and tried again.
    void rebuildSide(bool mic, const std::shared_ptr<Track>& track);
    std::function<void()> changeCallback(bool mic);
    std::filesystem::path callURL() const;

    const Kind kind_;
    const std::filesystem::path folder_;
    const std::string name_;
    const RecordingJournalStore store_;
    const std::shared_ptr<platform::CaptureBackend> backend_;
    const UptimeSource uptime_;
    platform::SerialQueue q_{"llc.kestravine.vellacord.call"};
    platform::SerialQueue flushQueue_{"llc.kestravine.vellacord.record.flush"};
    const std::shared_ptr<RecordingClock> clock_ = std::make_shared<RecordingClock>(sampleRate);

    mutable std::mutex stateLock_;
    bool running_ = false;
    std::optional<double> stopUptime_;
    std::shared_ptr<Track> you_;
    std::shared_ptr<Track> call_;
    std::shared_ptr<CaptureSource> micSource_;
    std::shared_ptr<CaptureSource> callSource_;
    RecordingJournal journal_;

    // On q only.
    std::vector<Listener> listeners_;
    std::unique_ptr<platform::DispatchTimer> timer_;
    std::unique_ptr<platform::DispatchTimer> flushTimer_;
    bool micRebuildPending_ = false;
    bool callRebuildPending_ = false;
    double micRebuiltAt_ = 0;
    double callRebuiltAt_ = 0;
    // On flushQueue only.
    std::int64_t flushes_ = 0;
};

} // namespace vellacord
