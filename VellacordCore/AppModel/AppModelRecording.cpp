// The one recording the controller runs (microphone or call): starting it, the meter's refresh,
// stopping it and handing the result to transcription; and the recovery of recordings an
// interruption left behind.
//
// Linux asks no permission for the microphone: access counts as granted, and a start that fails
// says why in the error's detail.

#include "VellacordCore/AppModel/AppModel.hpp"

#include <algorithm>
#include <ctime>
#include <system_error>

#include "Platform/Log/Logger.hpp"
#include "VellacordCore/Library/LibraryConfig.hpp"

namespace vellacord {
namespace {

/// Recordings shorter than this are not transcribed.
constexpr double shortestTranscribedRecording = 1.5;
// The wait before each meter refresh, so the levels change at most about ten times a second.
constexpr std::chrono::milliseconds meterInterval{100};

// beginRecording keeps this text and later compares the status with it, to recognise its own
// message.
std::string startingText(bool call) { return call ? "Starting the call recording…" : "Starting the recording…"; }

// Checks the mixed file and both separate tracks, since one leftover track is enough to block a
// new recording of that name.
bool recordingNameTaken(const std::filesystem::path& folder, const std::string& name) {
    std::error_code error;
    for (const char* suffix : {".wav", " (you).wav", " (call).wav"})
        if (std::filesystem::exists(folder / (name + suffix), error)) return true;
    return false;
}

// Rethrows to get at the message, so the pointer must hold an exception. Anything not derived from
// std::exception gets the general sentence.
std::string describeError(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& caught) {
        return caught.what();
    } catch (...) {
        return "An unknown error occurred.";
    }
}

} // namespace

std::filesystem::path AppModel::recordingsFolder() { return LibraryConfig::defaultRecordingsFolder(); }

std::string AppModel::recordingName(bool call, std::chrono::system_clock::time_point at,
                                    const std::filesystem::path& folder) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(at);
    std::tm local{};
    ::localtime_r(&seconds, &local);
    // The stamp takes 19 characters and a terminator for a four-digit year, so it fits. Dots
    // separate the time, as in "14.07.09", because colons are troublesome in file names.
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H.%M.%S", &local);
    const std::string base = std::string(call ? "Call " : "Recording ") + stamp;
    // Two recordings within one second would share a name; the recorder opens its files
    // exclusively, so the second would fail to start.
    std::string name = base;
    // Counts from 2: if "Call … 14.07.09" is taken, "Call … 14.07.09 2" is tried, then the same
    // with 3, until a name is free.
    for (int number = 2; recordingNameTaken(folder, name); ++number) name = base + " " + std::to_string(number);
    return name;
}

// ----- Starting -----

void AppModel::startRecording() {
    setErrorMessage(std::nullopt);
    // `isRecording_` turns true only when the background start has succeeded. The second flag
    // covers the time until then, so a double click cannot start two recorders.
    if (isRecording_ || isStartingRecording) return;
    isStartingRecording = true;
    beginRecording(false);
}

void AppModel::offerCallRecording() {
    setErrorMessage(std::nullopt);
    if (isRecording_) return;
    // A status in place, such as a recording being started or saved, holds the offer back. Nothing
    // is started here: startCallRecording does that after consent.
    if (status_) return;
    setShowCallConsent(true);
}

void AppModel::startCallRecording() {
    // The consent sheet closes even if the start is then refused.
    setShowCallConsent(false);
    if (isRecording_ || isStartingRecording) return;
    isStartingRecording = true;
    beginRecording(true);
}

void AppModel::beginRecording(bool call) {
    const std::filesystem::path folder = recordingsFolder();
    const std::string name = recordingName(call, std::chrono::system_clock::now(), folder);
    const RecordingJournalStore store(RecordingJournalStore::defaultRoot());
    const auto kind = call ? RecordingJournal::Kind::call : RecordingJournal::Kind::microphone;
    RecorderHandle made;
    // Without a factory the handle stays empty. The background step turns that into an error, so
    // this case is reported the same way as a failed start.
    if (seams_.makeRecorder) made = seams_.makeRecorder(kind, folder, name, store);
    const std::shared_ptr<RecorderControl> recorder = made.control;
    const std::string starting = startingText(call);
    setStatus(starting);
    setStatusIsResult(false);

    std::weak_ptr<AppModel> weak = weak_from_this();
    std::shared_ptr<platform::MainQueue> main = main_;
    // Starting the device may take time, so it leaves the main queue. The model is held weakly,
    // and its state is touched only in the part posted back to the main queue.
    runInBackground([weak, main, recorder, made, store, call, starting] {
        std::exception_ptr error;
        if (!recorder) {
            error = std::make_exception_ptr(std::runtime_error("This build has no sound recorder."));
        } else {
            try {
                recorder->start();
            } catch (...) {
                error = std::current_exception();
            }
        }
        main->post([weak, recorder, made, store, call, starting, error] {
            const auto self = weak.lock();
            if (!self) return;
            // Another task may have set its own status meanwhile; that one must not be wiped.
            if (self->status_ == starting) {
                self->setStatus(std::nullopt);
                self->setStatusIsResult(false);
            }
            if (error) {
                const std::string prefix =
                    call ? "Could not start the call recording. Check that Vellacord may record audio in the sound "
                           "settings, then try again. Detail: "
                         : "Could not start recording. Check that a microphone is connected and that Vellacord may "
                           "use it in the sound settings, then try again. Detail: ";
                self->setErrorMessage(prefix + describeError(error));
                // Has to be cleared on failure as well, or no further recording could be started.
                self->isStartingRecording = false;
                return;
            }
            // The recorder and its store are in place before the recording flags change, so an
            // observer that reacts to those flags can already use them.
            self->recorder_ = recorder;
            self->callRecorder_ = made.callRecorder;
            self->recorderStore_ = store;
            self->setIsCallRecording(call);
            self->setIsRecording(true);
            self->setIsRecordingPaused(false);
            // Our own player stays silent while the call's sound is recorded.
            if (call && self->isPlaying_) self->togglePlayback();
            self->meter_.reset();
            // A new number for each recording separates its meter ticks from those of an earlier
            // one still waiting in the queue.
            const std::uint64_t generation = ++self->meterGeneration_;
            self->meterTimer_ = generation;
            self->scheduleMeterTick(generation);
            // Cleared last: `isRecording_` is already true, so there is no moment at which another
            // start would be let through.
            self->isStartingRecording = false;
        });
    });
}

// Each tick schedules the next, so the chain runs until `meterTimer_` no longer matches. If
// recording 4 stops and 5 starts within the interval, the waiting tick of 4 finds 5 and ends, and
// the meter is not refreshed twice as often.
void AppModel::scheduleMeterTick(std::uint64_t generation) {
    std::weak_ptr<AppModel> weak = weak_from_this();
    main_->postAfter(meterInterval, [weak, generation] {
        const auto self = weak.lock();
        if (!self || self->meterTimer_ != generation) return;
        if (self->recorder_) {
            const auto snapshot = self->recorder_->snapshot();
            self->meter_.update(snapshot.elapsed, snapshot.youLevel, snapshot.callLevel, snapshot.warnings);
        }
        self->scheduleMeterTick(generation);
    });
}

// ----- Stopping -----

void AppModel::stopRecording() {
    if (!recorder_) return;
    // Recorder and store are copied first because detachRecorder resets both members. The copy in
    // the callbacks also keeps the recorder alive until its files are finished.
    const std::shared_ptr<RecorderControl> recorder = recorder_;
    const RecordingJournalStore store = recorderStore_.value_or(RecordingJournalStore(RecordingJournalStore::defaultRoot()));
    // Detaching before the stop completes makes a second call return at the check above, and the
    // model stops reporting a recording while the files are still being saved.
    detachRecorder();
    setStatus(recorder->kind() == RecordingJournal::Kind::call ? "Saving the call recording…" : "Saving the recording…");
    setStatusIsResult(false);
    std::weak_ptr<AppModel> weak = weak_from_this();
    std::shared_ptr<platform::MainQueue> main = main_;
    recorder->stop(false, [weak, main, recorder, store](RecorderControl::StopResult result) {
        // The result is handed to the main queue because finishStop changes observed state.
        main->post([weak, recorder, store, result = std::move(result)] {
            if (const auto self = weak.lock()) self->finishStop(recorder, store, result);
        });
    });
}

void AppModel::finishStop(const std::shared_ptr<RecorderControl>& recorder, const RecordingJournalStore& store,
                          const RecorderControl::StopResult& result) {
    setStatus(std::nullopt);
    setStatusIsResult(false);
    // On this path the journal is not removed, so the store can still offer the recording for
    // recovery later.
    if (const auto* error = std::get_if<std::exception_ptr>(&result)) {
        setErrorMessage("Could not finish the recording: " + describeError(*error));
        return;
    }
    const auto& output = std::get<RecordingOutput>(result);
    // The recording ended properly, so its journal goes before the length is checked; a short one
    // must not come back as interrupted.
    store.remove(recorder->journal().id);
    // A recording of 1.4 seconds is deleted here with its separate tracks, while one of exactly
    // 1.5 is transcribed.
    if (output.duration < shortestTranscribedRecording) {
        setErrorMessage("That recording was too short to transcribe.");
        // Deletion is best effort: a file that cannot be removed changes nothing for the user.
        std::error_code ignored;
        std::filesystem::remove(output.mix, ignored);
        if (output.you) std::filesystem::remove(*output.you, ignored);
        if (output.call) std::filesystem::remove(*output.call, ignored);
        return;
    }
    transcribe(output.mix, std::nullopt, output.pauses);
}

void AppModel::detachRecorder() {
    // Without a number to match, the waiting meter tick ends and schedules no other.
    meterTimer_.reset();
    recorder_.reset();
    callRecorder_.reset();
    recorderStore_.reset();
    // From here on togglePlayback may start the player again, which it refuses during a call
    // recording.
    setIsCallRecording(false);
    setIsRecording(false);
    setIsRecordingPaused(false);
    meter_.clearLevels();
}

// ----- Recovery -----

void AppModel::loadInterruptedRecordings(const RecordingJournalStore& store) {
    // A recording in progress may have its own journal in the store; listing it as interrupted, or
    // removing it for having no audio yet, would be wrong.
    if (isRecording_ || isStartingRecording) return;
    std::vector<RecordingJournal> kept;
    for (auto& journal : store.load()) {
        if (RecordingRecovery::hasAudio(journal)) {
            kept.push_back(std::move(journal));
        } else {
            // Nothing can be recovered without audio, so such a journal is dropped from the store
            // and not offered again.
            store.remove(journal.id);
        }
    }
    setInterruptedRecordings(std::move(kept));
}

// Recordings are offered one at a time from the front of the list: with two waiting, dismissing
// the first brings up the second. None is offered while recording.
std::optional<RecordingJournal> AppModel::recoveryItem() const {
    if (isRecording_ || interruptedRecordings_.empty()) return std::nullopt;
    return interruptedRecordings_.front();
}

void AppModel::dismissRecoveryItem() {
    // During a recovery the entry stays, as the recovery takes it off the list itself when it
    // finishes.
    if (interruptedRecordings_.empty() || isRecovering_) return;
    putOffInterrupted(interruptedRecordings_.front().id);
}

// Changes the list in memory and not the store, so a later loadInterruptedRecordings can offer a
// merely dismissed recording again. An unknown id leaves the list as it was.
void AppModel::putOffInterrupted(const std::string& journalID) {
    auto remaining = interruptedRecordings_;
    std::erase_if(remaining, [&](const RecordingJournal& entry) { return entry.id == journalID; });
    setInterruptedRecordings(std::move(remaining));
}

void AppModel::discardInterrupted(const RecordingJournal& journal, const RecordingJournalStore& store,
                                  const RecordingTrash& trash) {
    try {
        RecordingRecovery::discard(journal, store, trash);
    } catch (...) {
        setErrorMessage("Could not move the recording to the Trash. Its files were left as they are. Detail: " +
                        describeError(std::current_exception()));
        return;
    }
    // Reached when the discard succeeded; after a failure the entry stays listed and can be tried
    // again.
    putOffInterrupted(journal.id);
}

void AppModel::recover(const RecordingJournal& journal, const RecordingJournalStore& store) {
    // One recovery at a time: a second would share the status text and the flag, and the first to
    // finish would clear both.
    if (isRecovering_) return;
    setIsRecovering(true);
    setStatus("Recovering the recording…");
    setStatusIsResult(false);
    std::weak_ptr<AppModel> weak = weak_from_this();
    std::shared_ptr<platform::MainQueue> main = main_;
    // Journal and store are captured by value, since the caller's references may be gone when this
    // runs.
    runInBackground([weak, main, journal, store] {
        std::optional<RecoveredRecording> recovered;
        std::exception_ptr error;
        try {
            recovered = RecordingRecovery::recover(journal);
        } catch (...) {
            error = std::current_exception();
        }
        main->post([weak, journal, store, recovered, error] {
            const auto self = weak.lock();
            if (!self) return;
            // The list is read at completion, not at the start, so changes made to it during the
            // recovery are kept.
            auto remaining = self->interruptedRecordings_;
            std::erase_if(remaining, [&](const RecordingJournal& entry) { return entry.id == journal.id; });
            // The entry leaves the list but its journal stays in the store, so a later load can
            // offer the recording again.
            if (!recovered) {
                self->setStatus(std::nullopt);
                self->setStatusIsResult(false);
                self->setInterruptedRecordings(std::move(remaining));
                self->setErrorMessage("Could not recover the recording. Its files were left as they are. Detail: " +
                                      describeError(error));
                self->setIsRecovering(false);
                return;
            }
            // Removed even when the result proves too short below. Unlike finishStop, that case
            // keeps the audio files, so the user can still find them.
            store.remove(journal.id);
            self->setInterruptedRecordings(std::move(remaining));
            self->setStatus(std::nullopt);
            self->setStatusIsResult(false);
            if (recovered->duration < shortestTranscribedRecording) {
                self->setErrorMessage(
                    "The recovered recording is too short to transcribe. Its files are still in the Recordings folder.");
            } else {
                self->transcribe(recovered->audio, std::nullopt, recovered->pauses);
            }
            // Cleared after the result has been handed on, so no other recovery can begin in
            // between.
            self->setIsRecovering(false);
        });
    });
}

} // namespace vellacord
