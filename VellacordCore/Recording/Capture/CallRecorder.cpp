/*
 * Records the microphone, and for a call also the call's sound, into one WAV track each, and keeps
 * a journal of the recording on disk. Control steps and source rebuilds run on q_; periodic
 * flushing, finishing and journal changes after the start run on flushQueue_. The lock stateLock_
 * covers the tracks, the sources, the running flag and the journal, which snapshot and journal
 * read from outside. A recording is started once, may be paused and resumed, and ends in stop or
 * discard, both of which halt capture before they touch the files.
 */
#include "VellacordCore/Recording/Capture/CallRecorder.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <system_error>

#include <sys/stat.h>
#include <unistd.h>

#include "Platform/Foundation/UUID.hpp"
#include "Platform/Log/Logger.hpp"
#include "Platform/System/Uptime.hpp"
#include "VellacordCore/Library/FilePermissions.hpp"
#include "VellacordCore/Recording/Capture/CaptureSources.hpp"
#include "VellacordCore/Recording/RecordingFinish.hpp"

namespace vellacord {
namespace {

using std::chrono::duration_cast;
using std::chrono::nanoseconds;

const platform::Logger& logger() {
    static const platform::Logger log("llc.kestravine.vellacord", "CallRecorder");
    return log;
}

nanoseconds seconds(double value) { return duration_cast<nanoseconds>(std::chrono::duration<double>(value)); }

bool fileExists(const std::filesystem::path& path) {
    // Any failure of stat counts as absent, not just a missing file.
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0;
}

// "Trying again" follows the reason without doubling its full stop.
std::string retryMessage(std::string reason) {
    if (!reason.empty() && reason.back() == '.') reason.pop_back();
    return reason + ". Trying again.";
}

} // namespace

// The callbacks reach the recorder through weak_from_this, which yields nothing unless a
// shared_ptr owns the object.
std::shared_ptr<CallRecorder> CallRecorder::make(Kind kind, std::filesystem::path folder, std::string name,
                                                 RecordingJournalStore store,
                                                 std::shared_ptr<platform::CaptureBackend> backend, UptimeSource uptime) {
    return std::shared_ptr<CallRecorder>(
        new CallRecorder(kind, std::move(folder), std::move(name), std::move(store), std::move(backend), std::move(uptime)));
}

CallRecorder::CallRecorder(Kind kind, std::filesystem::path folder, std::string name, RecordingJournalStore store,
                           std::shared_ptr<platform::CaptureBackend> backend, UptimeSource uptime)
    : kind_(kind), folder_(std::move(folder)), name_(std::move(name)), store_(std::move(store)),
      backend_(std::move(backend)), uptime_(uptime ? std::move(uptime) : UptimeSource(platform::systemUptime)) {
    // A call named "Talk" has the tracks "Talk (you).wav" and "Talk (call).wav" and the mix
    // "Talk.wav". A microphone recording has one track, which already bears the final name.
    std::vector<std::string> tracks;
    if (kind_ == Kind::call)
        tracks = {name_ + " (you).wav", name_ + " (call).wav"};
    else
        tracks = {name_ + ".wav"};
    // Exists in memory only until startBody sets its times afresh and saves it.
    journal_ = RecordingJournal(platform::UUID().uuidString(), kind_, folder_, name_ + ".wav", std::move(tracks),
                                platform::Date::now(), sampleRate, 1);
}

std::filesystem::path CallRecorder::youURL() const {
    return folder_ / (kind_ == Kind::call ? name_ + " (you).wav" : name_ + ".wav");
}

std::filesystem::path CallRecorder::callURL() const { return folder_ / (name_ + " (call).wav"); }

std::vector<std::filesystem::path> CallRecorder::files() const {
    if (kind_ == Kind::microphone) return {youURL()};
    // The mix is listed even when it has not been made yet, so users of this list must expect a
    // missing file.
    return {youURL(), callURL(), folder_ / (name_ + ".wav")};
}

RecordingJournal CallRecorder::journal() const {
    std::lock_guard guard(stateLock_);
    return journal_;
}

std::function<void()> CallRecorder::changeCallback(bool mic) {
    std::weak_ptr<CallRecorder> weak = weak_from_this();
    // The source decides where this is called, so it only hands the work to q_. The second weak
    // reference keeps a queued request from holding the recorder alive.
    return [weak, mic] {
        if (const auto self = weak.lock())
            self->q_.async([weak, mic] {
                if (const auto recorder = weak.lock()) recorder->scheduleRebuild(mic, !mic, 0.6);
            });
    };
}

void CallRecorder::start() {
    q_.sync([this] { startBody(); });
}

// The order matters: the clock runs before the tracks and sources that use it, and each track
// exists before the source that writes to it. The journal is saved last, before running_ is set,
// so a failure in any of these steps can be undone by rollback.
void CallRecorder::startBody() {
    std::vector<std::shared_ptr<Track>> created;
    try {
        FilePermissions::ensureFolder(folder_, FilePermissions::appDataRoot());
        clock_->start(uptime_());
        auto you = std::make_shared<Track>(youURL(), clock_, uptime_);
        // Noted as soon as the track exists. If creating the call track then fails, rollback
        // finishes and deletes this one and no other file.
        created.push_back(you);
        {
            std::lock_guard guard(stateLock_);
            you_ = you;
        }
        if (kind_ == Kind::call) {
            auto call = std::make_shared<Track>(callURL(), clock_, uptime_);
            created.push_back(call);
            {
                std::lock_guard guard(stateLock_);
                call_ = call;
            }
            // Built before the lock is taken, so that a snapshot does not wait while the source is
            // set up.
            auto source = std::make_shared<TapSource>(call, *backend_, changeCallback(false));
            std::lock_guard guard(stateLock_);
            callSource_ = std::move(source);
        }
        auto micSource = std::make_shared<MicSource>(you, *backend_, changeCallback(true));
        {
            std::lock_guard guard(stateLock_);
            micSource_ = std::move(micSource);
        }
        RecordingJournal copy;
        {
            std::lock_guard guard(stateLock_);
            journal_.startedAt = journal_.updatedAt = platform::Date::now();
            copy = journal_;
        }
        // Saves a copy outside the lock, which keeps disk work from blocking readers of the state.
        store_.save(copy);
    } catch (...) {
        rollback(created);
        throw;
    }
    {
        std::lock_guard guard(stateLock_);
        running_ = true;
    }
    // A new default output concerns the call side only, a new default microphone the microphone
    // side only.
    if (kind_ == Kind::call) addDeviceListener(platform::CaptureDevice::systemOutput, false, true);
    addDeviceListener(platform::CaptureDevice::microphone, true, false);

    // The recorder owns both timers, so a strong reference in their handlers would form a cycle
    // and keep it alive.
    std::weak_ptr<CallRecorder> weak = weak_from_this();
    timer_ = std::make_unique<platform::DispatchTimer>(q_, std::chrono::seconds(1), std::chrono::seconds(1), [weak] {
        if (const auto self = weak.lock()) self->healthCheck();
    });
    timer_->start();
    flushTimer_ = std::make_unique<platform::DispatchTimer>(flushQueue_, std::chrono::milliseconds(500),
                                                            std::chrono::milliseconds(500), [weak] {
                                                                if (const auto self = weak.lock()) self->flushTick();
                                                            });
    flushTimer_->start();
}

void CallRecorder::rollback(const std::vector<std::shared_ptr<Track>>& created) {
    // Capture has to end first, so that no source still writes to a track being finished and
    // deleted.
    stopCapture();
    for (const auto& track : created) {
        try {
            track->writer().finish();
        } catch (...) {
        }
    }
    {
        std::lock_guard guard(stateLock_);
        you_.reset();
        call_.reset();
    }
    // Only the files this start made: an earlier recording of the same name was never opened
    // (the writers create their files exclusively), so it is not among them.
    for (const auto& track : created) ::unlink(track->writer().url().c_str());
    store_.remove(journal().id);
}

// Shared by rollback, stop and discard. The tracks stay in place, since stop and discard still
// have to finish their files and snapshot still reads from them.
void CallRecorder::stopCapture() {
    std::shared_ptr<CaptureSource> mic, call;
    {
        std::lock_guard guard(stateLock_);
        // Cleared before anything else: a rebuild that is already waiting tests this flag and
        // returns instead of opening a new source.
        running_ = false;
    }
    if (timer_) timer_->cancel();
    if (flushTimer_) flushTimer_->cancel();
    timer_.reset();
    flushTimer_.reset();
    for (auto& listener : listeners_) {
        if (listener.removed) continue;
        listener.removed = true;
        backend_->removeDefaultDeviceListener(listener.id);
    }
    listeners_.clear();
    {
        std::lock_guard guard(stateLock_);
        mic = micSource_;
    }
    // Stopped without holding the lock, and dropped from its slot only afterwards.
    if (mic) mic->stop();
    {
        std::lock_guard guard(stateLock_);
        micSource_.reset();
        call = callSource_;
    }
    if (call) call->stop();
    std::lock_guard guard(stateLock_);
    callSource_.reset();
}

void CallRecorder::saveJournal(const std::function<void(RecordingJournal&)>& change, bool ignoreFailure) {
    RecordingJournal copy;
    {
        std::lock_guard guard(stateLock_);
        // The change runs under the lock, so it must not call anything that takes stateLock_
        // again.
        change(journal_);
        journal_.updatedAt = platform::Date::now();
        copy = journal_;
    }
    try {
        store_.save(copy);
    } catch (...) {
        // An ignored failure loses nothing in memory: the next save writes the whole journal,
        // including this change.
        if (!ignoreFailure) throw;
    }
}

void CallRecorder::flushTick() {
    std::vector<std::shared_ptr<Track>> tracks;
    {
        std::lock_guard guard(stateLock_);
        if (you_) tracks.push_back(you_);
        if (call_) tracks.push_back(call_);
    }
    ++flushes_;
    // At one tick each half second, ticks 1 to 3 only flush and tick 4 makes a checkpoint, so the
    // journal is brought up to date about every two seconds.
    if (flushes_ % 4 != 0) {
        for (const auto& track : tracks) track->writer().flush();
        return;
    }
    std::optional<std::int64_t> smallest;
    for (const auto& track : tracks) {
        const auto written = track->writer().checkpoint();
        // The journal records the position that both tracks have reached: checkpoints at 96000 and
        // 95200 frames give 95200. The optional lets the first track set the value, where a
        // starting 0 would win every comparison.
        smallest = smallest ? std::min(*smallest, written) : written;
    }
    saveJournal([&](RecordingJournal& journal) { journal.lastFlushedFrame = smallest.value_or(0); });
}

void CallRecorder::pause() {
    // A strong reference, unlike in the timers: a requested pause is carried out even if the
    // caller lets go of the recorder.
    auto self = shared_from_this();
    q_.async([self] {
        bool running;
        {
            std::lock_guard guard(self->stateLock_);
            running = self->running_;
        }
        // A second pause would otherwise add another entry to the journal's pauses.
        if (!running || self->clock_->isPaused()) return;
        const double now = self->uptime_();
        std::vector<StreamingWavWriter*> writers;
        {
            std::lock_guard guard(self->stateLock_);
            if (self->you_) writers.push_back(&self->you_->writer());
            if (self->call_) writers.push_back(&self->call_->writer());
        }
        // The clock receives the writers of all tracks in one call, so they share a single pause.
        // The plain pointers stay valid because the recorder holds the tracks meanwhile.
        const std::int64_t length = self->clock_->pause(now, writers);
        self->flushQueue_.async([self, length] {
            self->saveJournal([&](RecordingJournal& journal) {
                // The clock counts in frames, the journal in seconds.
                journal.pauses.push_back(static_cast<double>(length) / sampleRate);
                journal.state = RecordingJournal::State::paused;
            });
        });
    });
}

void CallRecorder::resume() {
    auto self = shared_from_this();
    q_.async([self] {
        bool running;
        {
            std::lock_guard guard(self->stateLock_);
            running = self->running_;
        }
        if (!running || !self->clock_->isPaused()) return;
        self->clock_->resume(self->uptime_());
        self->flushQueue_.async([self] {
            // Only the state changes; the entry in pauses was made when the pause began.
            self->saveJournal([](RecordingJournal& journal) { journal.state = RecordingJournal::State::recording; });
        });
    });
}

void CallRecorder::stop(bool markFinished, std::function<void(StopResult)> completion) {
    auto self = shared_from_this();
    q_.async([self, markFinished, completion = std::move(completion)] {
        std::shared_ptr<Track> you, call;
        {
            std::lock_guard guard(self->stateLock_);
            you = self->you_;
            // Covers a recording that never started, failed to start or was already stopped. The
            // error goes to the completion instead of being thrown.
            if (!self->running_ || !you) {
                completion(std::make_exception_ptr(Failure("The recording was not running.")));
                return;
            }
        }
        self->stopCapture();
        // Taken once, after capture has ended, and used for all tracks, so that they are finished
        // against the same end time.
        const double stopped = self->uptime_();
        {
            std::lock_guard guard(self->stateLock_);
            // From here on snapshot uses this time, which freezes the elapsed value.
            self->stopUptime_ = stopped;
            call = self->call_;
        }
        self->flushQueue_.async([self, you, call, stopped, markFinished, completion] {
            std::vector<StreamingWavWriter*> writers = {&you->writer()};
            if (call) writers.push_back(&call->writer());
            std::optional<std::filesystem::path> mix;
            // Without a call track there is nothing to mix: the microphone track already has the
            // name reported as output.mix.
            if (call) mix = self->folder_ / (self->name_ + ".wav");
            std::int64_t frames = 0;
            try {
                frames = RecordingFinish::finish(writers, mix, *self->clock_, stopped, sampleRate);
            } catch (...) {
                // Leaves before the journal is changed, so a recording that could not be finished
                // is not marked as finished.
                completion(std::current_exception());
                return;
            }
            std::vector<double> pauses;
            self->saveJournal([&](RecordingJournal& journal) {
                pauses = journal.pauses;
                journal.lastFlushedFrame = frames;
                // Otherwise the state stays as it was, recording or paused, although the files are
                // complete.
                if (markFinished) journal.state = RecordingJournal::State::finished;
            });
            Output output;
            output.mix = self->folder_ / (self->name_ + ".wav");
            if (call) {
                output.you = self->youURL();
                output.call = self->callURL();
            }
            // Derived from the frames actually finished, not from the clock, so it agrees with the
            // journal's last frame.
            output.duration = static_cast<double>(frames) / sampleRate;
            output.pauses = std::move(pauses);
            completion(std::move(output));
        });
    });
}

void CallRecorder::discard(std::shared_ptr<const RecordingTrash> trash,
                           std::function<void(std::vector<std::filesystem::path>)> completion) {
    auto self = shared_from_this();
    q_.async([self, trash, completion = std::move(completion)] {
        bool running;
        {
            std::lock_guard guard(self->stateLock_);
            running = self->running_;
        }
        // Unlike stop, this also accepts a recording that has already stopped; its files are then
        // simply moved.
        if (running) self->stopCapture();
        std::shared_ptr<Track> you, call;
        {
            std::lock_guard guard(self->stateLock_);
            you = self->you_;
            call = self->call_;
        }
        self->flushQueue_.async([self, trash, you, call, completion] {
            // The call entry is null for a microphone recording. A track that cannot be finished
            // is only logged, so its file still goes to the Trash with the others.
            for (const auto& track : {you, call}) {
                if (!track) continue;
                try {
                    track->writer().finish();
                } catch (const std::exception& error) {
                    logger().error("Discarding: a track could not be finished: %s", error.what());
                }
            }
            // A file that cannot go to the Trash keeps the journal, so the recording is offered
            // again instead of lying unseen on disk.
            std::vector<std::filesystem::path> kept;
            for (const auto& file : self->files()) {
                if (!fileExists(file)) continue;
                try {
                    trash->moveToTrash(file);
                } catch (const std::exception& error) {
                    logger().error("Discarding: %s could not go to the Trash: %s", file.c_str(), error.what());
                    kept.push_back(file);
                }
            }
            if (kept.empty()) self->store_.remove(self->journal().id);
            if (completion) completion(std::move(kept));
        });
    });
}

void CallRecorder::addDeviceListener(platform::CaptureDevice device, bool mic, bool call) {
    std::weak_ptr<CallRecorder> weak = weak_from_this();
    const auto id = backend_->addDefaultDeviceListener(device, [weak, mic, call] {
        if (const auto self = weak.lock())
            self->q_.async([weak, mic, call] {
                if (const auto recorder = weak.lock()) recorder->scheduleRebuild(mic, call, 0.6);
            });
    });
    listeners_.push_back({device, id, false});
}

void CallRecorder::checkHealthNow() {
    // Waits for the check, but a rebuild it asks for still happens later.
    q_.sync([this] { healthCheck(); });
}

void CallRecorder::healthCheck() {
    std::shared_ptr<Track> you, call;
    {
        std::lock_guard guard(stateLock_);
        if (!running_) return;
        you = you_;
        call = call_;
    }
    // A pause is no reason to reconnect, however old the last data is.
    if (clock_->isPaused() || !you) return;
    const double now = uptime_();
    // The second condition gives a fresh source time to deliver. With the last data at 100 and the
    // last rebuild at 98, a check at 106 asks for a rebuild; it runs at about 106.6, and the next
    // can be asked for only after 111.6. The call side waits ten seconds between attempts.
    if (now - you->status().lastData > 5 && now - micRebuiltAt_ > 5) scheduleRebuild(true, false, 0.6);
    if (call && now - call->status().lastData > 5 && now - callRebuiltAt_ > 10) scheduleRebuild(false, true, 0.6);
}

void CallRecorder::scheduleRebuild(bool mic, bool call, double after) {
    {
        std::lock_guard guard(stateLock_);
        if (!running_) return;
    }
    // Several requests merge into one rebuild. Asked at 0 and again at 0.3, the side is rebuilt at
    // 0.6, and the run at 0.9 finds the flag cleared.
    if (mic) micRebuildPending_ = true;
    if (call) callRebuildPending_ = true;
    std::weak_ptr<CallRecorder> weak = weak_from_this();
    q_.asyncAfter(seconds(after), [weak] {
        if (const auto self = weak.lock()) self->rebuildSources();
    });
}

void CallRecorder::rebuildSources() {
    std::shared_ptr<Track> you, call;
    {
        std::lock_guard guard(stateLock_);
        if (!running_ || !you_) return;
        you = you_;
        call = call_;
    }
    const double now = uptime_();
    if (micRebuildPending_) {
        micRebuildPending_ = false;
        // Set before the attempt, so a failed rebuild also holds back the health check.
        micRebuiltAt_ = now;
        rebuildSide(true, you);
    }
    if (callRebuildPending_ && call) {
        callRebuildPending_ = false;
        callRebuiltAt_ = now;
        rebuildSide(false, call);
    }
}

void CallRecorder::rebuildSide(bool mic, const std::shared_ptr<Track>& track) {
    auto& slot = mic ? micSource_ : callSource_;
    std::shared_ptr<CaptureSource> old;
    {
        std::lock_guard guard(stateLock_);
        old = std::move(slot);
    }
    // The old source ends before the new one is created, so two sources do not feed the same
    // track. After a failed attempt the slot is empty and there is nothing to stop.
    if (old) old->stop();
    try {
        std::shared_ptr<CaptureSource> source;
        if (mic)
            source = std::make_shared<MicSource>(track, *backend_, changeCallback(true));
        else
            source = std::make_shared<TapSource>(track, *backend_, changeCallback(false));
        {
            std::lock_guard guard(stateLock_);
            slot = std::move(source);
        }
        track->setProblem(std::nullopt);
    } catch (const std::exception& error) {
        track->setProblem(retryMessage(error.what()));
        // Repeats every two seconds until a rebuild succeeds or the recording stops. For the
        // microphone the flags are true and false, so the call side is left alone.
        scheduleRebuild(mic, !mic, 2.0);
    }
}

CallRecorder::Snapshot CallRecorder::snapshot() const {
    std::shared_ptr<Track> you, call;
    std::optional<double> stopped;
    {
        std::lock_guard guard(stateLock_);
        you = you_;
        call = call_;
        stopped = stopUptime_;
    }
    Snapshot result;
    // Before a start, or after one that was rolled back, the snapshot holds just its default
    // values.
    if (!you) return result;
    const double now = stopped.value_or(uptime_());
    result.elapsed = static_cast<double>(clock_->frames(now)) / sampleRate;
    if (clock_->isPaused()) {
        result.paused = true;
        // Levels and warnings are left out, because silence is expected during a pause.
        return result;
    }
    const double sinceStart = clock_->secondsSinceStart(now);
    const auto mic = you->status();
    result.youLevel = mic.level;
    // At most one warning for each track, the most specific first: a known problem, then missing
    // data, then data without sound.
    if (mic.problem) {
        result.warnings.push_back("Microphone: " + *mic.problem);
    } else if (now - mic.lastData > 5) {
        result.warnings.push_back("The microphone is not delivering sound. Vellacord is trying to reconnect it.");
    } else if (now - mic.lastSignal > 10) {
        result.warnings.push_back("No sound from the microphone for " +
                                  std::to_string(static_cast<std::int64_t>(now - mic.lastSignal)) +
                                  " seconds. Check the input device in the sound settings.");
    }
    if (call) {
        const auto status = call->status();
        result.callLevel = status.level;
        if (status.problem) {
            result.warnings.push_back("Call: " + *status.problem);
        } else if (now - status.lastData > 5) {
            result.warnings.push_back("The call's sound is not arriving. Vellacord is trying to reconnect it.");
        } else if (sinceStart > 6 && !status.everSignal) {
            result.warnings.push_back("No sound from the call has been captured yet. If the call is playing, check "
                                      "that it plays through the default sound output.");
        } else if (now - status.lastSignal > 10) {
            result.warnings.push_back("No sound from the call for " +
                                      std::to_string(static_cast<std::int64_t>(now - status.lastSignal)) +
                                      " seconds. If people are talking, the call's sound is not being captured.");
        }
    }
    return result;
}

std::optional<std::pair<std::filesystem::path, std::filesystem::path>>
CallRecorder::trackFiles(const std::filesystem::path& mix) {
    return recordingTrackFiles(mix);
}

RecorderFactory CallRecorder::factory(std::shared_ptr<platform::CaptureBackend> backend) {
    return [backend](RecordingJournal::Kind kind, const std::filesystem::path& folder, const std::string& name,
                     const RecordingJournalStore& store) -> RecorderHandle {
        auto recorder = make(kind, folder, name, store, backend);
        // Both parts of the handle refer to the same recorder. The captured backend is shared by
        // all recorders this factory makes.
        return {recorder, recorder};
    };
}

} // namespace vellacord
