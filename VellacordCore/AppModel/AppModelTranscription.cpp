// Transcribing for the review window and for the queue: starting and stopping the one job, the
// pipeline that turns a file into a document, the model suggestion, the language capabilities
// and transcribing again.
//
// The job runs off the main queue; every field it changes is changed by a task it posts to the
// main queue. A job's outcome is applied only by the job that is still current.

#include "VellacordCore/AppModel/AppModel.hpp"

#include <cmath>
#include <ctime>
#include <future>
#include <mutex>
#include <set>
#include <system_error>
#include <thread>

#include <unistd.h>

#include "Platform/Audio/AudioFile.hpp"
#include "Platform/Dispatch/ThreadPriority.hpp"
#include "Platform/Foundation/UserDefaults.hpp"
#include "Platform/Log/Logger.hpp"
#include "VellacordCore/AppModel/BackgroundWork.hpp"
#include "VellacordCore/Dictation/Vocabulary.hpp"
#include "VellacordCore/Library/LibraryConfig.hpp"
#include "VellacordCore/Settings/SpeechChoice.hpp"
#include "VellacordCore/Speakers/AudioSamples.hpp"
#include "VellacordCore/Speakers/LocalDiarizer.hpp"
#include "VellacordCore/Speakers/ModelStore.hpp"
#include "VellacordCore/Speakers/NemotronModelStore.hpp"
#include "VellacordCore/Speakers/SpeakerCount.hpp"
#include "VellacordCore/Speakers/TrackAttribution.hpp"
#include "VellacordCore/Transcription/Engines/AppleTranscriberEngine.hpp"
#include "VellacordCore/Transcription/Engines/ModelCache.hpp"
#include "VellacordCore/Transcription/Engines/OstrivoxTranscriber.hpp"
#include "VellacordCore/Transcription/Engines/ParakeetTranscriber.hpp"
#include "VellacordCore/Transcription/Engines/SilenceGuard.hpp"

namespace vellacord {
namespace {

constexpr std::string_view speakerEngineKey = "speakerEngine";
constexpr std::string_view hideModelSuggestionKey = "hideModelSuggestion";
// The length in seconds of one loudness frame, which makes 50 frames a second. The code that
// measures the levels and the code that reads them must be given the same value, or words would be
// compared with the wrong moments.
constexpr double pipelineFrameSeconds = 0.02;
constexpr float speakerThreshold = 0.6f;

std::string busyMessage(const std::filesystem::path& file) {
    return "Vellacord is still working on another file. Stop it or wait for it to finish, then open " +
           file.filename().string() + " again.";
}

// The file's length in seconds as its container states it; none when unknown or unreadable.
std::optional<double> mediaDuration(const std::filesystem::path& url) {
    // The length is the frame count over the sample rate: 28,800,000 frames at 48,000 Hz are 600
    // s. The test !(rate > 0) also turns away a rate that is not a number.
    try {
        const platform::AudioFile file(url);
        const double rate = file.processingFormat().sampleRate;
        if (file.length() <= 0 || !(rate > 0)) return std::nullopt;
        const double seconds = static_cast<double>(file.length()) / rate;
        if (!std::isfinite(seconds)) return std::nullopt;
        return seconds;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

LanguageCapabilities capabilitiesOf(SpeechEngine engine) {
    // An engine with a catalogued model answers with that model's languages. An engine without a
    // model, or whose entry lists no languages, is described by the locales of the built-in
    // engine.
    if (const auto id = model(engine)) {
        if (const auto& languages = ModelStore::info(*id).languages) return *languages;
    }
    return LanguageCapabilities::apple(AppleTranscriberEngine::supportedLocales());
}

// An exception_ptr can be inspected only by throwing it again. The pointer must not be null, which
// finishJob checks before it calls.
bool isCancellationError(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const platform::CancellationError&) {
        return true;
    } catch (...) {
        return false;
    }
}

// Makes the path absolute and folds "." and ".." by text alone: /a/b/../c.wav becomes /a/c.wav.
// Symbolic links are not resolved. noteWatchedSources and runQueuedJob must both use it, or a
// watched file's mark would not be found.
std::filesystem::path standardizedPath(const std::filesystem::path& file) {
    return std::filesystem::absolute(file).lexically_normal();
}

// Counts the CPU time of all threads in the process, so work that runs beside a stage is included
// in it.
double processCpuSeconds() {
    timespec now{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// Logs how long each step of the pipeline took, in wall time and in the process's CPU time, so
// that a slow transcription shows where its time went.
class StageClock {
public:
    StageClock(const platform::Logger& log, const std::filesystem::path& file)
        : log_(log), name_(file.filename().string()) {}

    // Closes the stage that began at the previous call, or at construction for the first one, and
    // starts the next. CPU time above wall time means several cores were busy: 8 s CPU in 2 s wall
    // is four cores on average.
    void done(const char* stage) {
        const auto now = std::chrono::steady_clock::now();
        const double cpu = processCpuSeconds();
        log_.info("Transcription stage %s of %s: %.3f s wall, %.3f s CPU", stage, name_.c_str(),
                  std::chrono::duration<double>(now - wall_).count(), cpu - cpu_);
        wall_ = now;
        cpu_ = cpu;
    }

private:
    // Held by reference, so the logger must outlive the clock.
    const platform::Logger& log_;
    std::string name_;
    std::chrono::steady_clock::time_point wall_ = std::chrono::steady_clock::now();
    double cpu_ = processCpuSeconds();
};

/// What the speaker step left: turns, or why there are none, or its cancellation.
struct SpeakerStep {
    // At most one of the three fields is set by a run. A problem lets the transcript go on without
    // speaker labels, while a cancellation ends the whole job.
    std::optional<std::vector<SpeakerTurn>> turns;
    std::optional<std::string> problem;
    std::exception_ptr cancelled;
};

} // namespace

// ----- Work off the main queue -----

void AppModel::runInBackground(std::function<void()> work, TaskPriority priority) {
    // The application's own work gives each task a thread, which the task may lower.
    if (auto* threads = dynamic_cast<BackgroundWork*>(seams_.background.get())) {
        // A plain executor, the next case, takes no priority, so the priority reaches the work
        // only here and on the detached thread.
        threads->post(std::move(work), priority);
        return;
    }
    if (seams_.background) {
        seams_.background->post(std::move(work));
        return;
    }
    std::thread([work = std::move(work), priority] {
        if (priority == TaskPriority::utility) platform::lowerCurrentThreadToUtility();
        work();
    }).detach();
}

// ----- Starting, progress and stopping -----

void AppModel::transcribe(const std::filesystem::path& url, const std::optional<std::string>& language,
                          const std::vector<double>& pauses) {
    if (seams_.transcribe) {
        seams_.transcribe(*this, url, language, pauses);
        return;
    }
    // The review job and the queue exclude each other: this refuses while either is at work, and
    // enqueue refuses while a review job runs.
    if (isProcessing_ || queue().isRunning()) {
        setErrorMessage(busyMessage(url));
        return;
    }
    // The policy is read once, so the thread's priority and the steps inside the job follow the
    // same decision even if the power state changes meanwhile.
    const PowerPolicy power = PowerPolicy::current();
    setSuggestBetterModel(false);
    setIsProcessing(true);
    setStatus("Transcribing on this computer…");
    setStatusIsResult(false);
    auto task = std::make_shared<platform::CancellationSource>();
    processTask_ = task;
    // The number identifies this job. finishJob compares it with the current one to recognise an
    // outcome that comes too late.
    const std::uint64_t job = ++jobGeneration_;
    const auto token = task->token();
    // The waiting task does not keep the model alive. Once it starts, the locked pointer does so
    // until runJob returns.
    std::weak_ptr<AppModel> weak = weak_from_this();
    runInBackground(
        [weak, url, language, power, pauses, token, job] {
            if (const auto self = weak.lock()) self->runJob(url, language, power, pauses, token, job);
        },
        power.jobPriority());
}

void AppModel::runJob(const std::filesystem::path& url, const std::optional<std::string>& language,
                      const PowerPolicy& power, const std::vector<double>& pauses,
                      const platform::CancellationToken& token, std::uint64_t job) {
    // Exactly one of outcome and error is filled when the try block is done, and finishJob relies
    // on that.
    std::optional<TranscriptionOutcome> outcome;
    std::exception_ptr error;
    try {
        outcome = withJobActivity("Transcribing " + url.filename().string(), [&] {
            std::weak_ptr<AppModel> weak = weak_from_this();
            return makeDocument(url, language, power, [weak](const std::string& text) {
                if (const auto self = weak.lock()) self->reportProgress(text);
            }, token);
        });
    } catch (...) {
        // Nothing may escape here: an exception leaving a detached thread's function would end the
        // process. It travels to the main queue as a value instead.
        error = std::current_exception();
    }
    const bool cancelled = token.isCancelled();
    std::weak_ptr<AppModel> weak = weak_from_this();
    // The lambda is mutable so that the document can be moved on to finishJob and not copied.
    main_->post([weak, url, pauses, job, outcome = std::move(outcome), error, cancelled]() mutable {
        if (const auto self = weak.lock()) self->finishJob(url, pauses, job, std::move(outcome), error, cancelled);
    });
}

void AppModel::finishJob(const std::filesystem::path& url, const std::vector<double>& pauses, std::uint64_t job,
                         std::optional<TranscriptionOutcome> outcome, std::exception_ptr error, bool cancelled) {
    // An outdated job leaves everything alone, including isProcessing_ and processTask_, which
    // then belong to the newer job.
    if (job != jobGeneration_) return;
    const std::string name = url.filename().string();
    if (error || !outcome) {
        // A stop can surface as a CancellationError or as some other error thrown while the token
        // was cancelled. Both are reported as a stop and not as a damaged file.
        if (cancelled || (error && isCancellationError(error))) {
            showResult("Stopped. Nothing was kept from " + name + ".");
        } else {
            setStatus(std::nullopt);
            setStatusIsResult(false);
            try {
                std::rethrow_exception(error);
            } catch (const NemotronModelError& nemotron) {
                // This message is shown as it stands, without the advice about a damaged file that
                // the general case adds.
                setErrorMessage(std::string(nemotron.what()));
            } catch (const std::exception& other) {
                setErrorMessage("Could not process " + name +
                                ". Check that the file is not in use or damaged, then try again. Detail: " +
                                other.what());
            }
        }
    } else if (!confirmReplacingUnsavedChanges()) {
        // The unsaved changes stay; the new transcription is given up, and the user is told so.
        showResult("Kept your unsaved changes. The new transcription of " + name + " was not opened.");
    } else {
        // Only the document is moved out, so speakerProblem can still be read from the outcome
        // below.
        ReviewDocument document = std::move(outcome->document);
        document.setPauses(pauses);
        setDoc(std::move(document));
        std::filesystem::path target = url;
        // Only the last extension is replaced: call.m4a becomes call.vellacord.json, and a.b.wav
        // becomes a.b.vellacord.json. The path is a proposal next to the audio; nothing is written
        // here, which is why the document is marked as having unsaved changes.
        target.replace_extension();
        target += ".vellacord.json";
        setFileURL(target);
        setIsDirty(true);
        loadPlayer(url);
        setStatus(std::nullopt);
        setStatusIsResult(false);
        // A failed speaker step does not stop the document from opening. The user gets the
        // transcript and the reason it has no labels.
        if (outcome->speakerProblem) setErrorMessage(*outcome->speakerProblem);
    }
    // Cleared after the question about unsaved changes has been answered, so transcribe keeps
    // refusing a second job while that question is open.
    setIsProcessing(false);
    processTask_.reset();
}

// Called from the job's threads, so it touches the model only inside the posted task.
void AppModel::reportProgress(const std::string& text) {
    std::weak_ptr<AppModel> weak = weak_from_this();
    main_->post([weak, text] {
        const auto self = weak.lock();
        // A text that was still waiting when the job finished is dropped; otherwise it would put a
        // progress line over the final status.
        if (!self || !self->isProcessing_) return;
        self->setStatus(text);
        self->setStatusIsResult(false);
    });
}

// Stopping is cooperative: the token is signalled and the job ends at its next check.
// isProcessing_ stays true until finishJob has run.
void AppModel::stopProcessing() {
    if (!isProcessing_) return;
    if (processTask_) processTask_->cancel();
    setStatus("Stopping…");
    setStatusIsResult(false);
}

// Signals the tasks and returns without waiting for them. Whoever owns the threads waits for their
// end.
void AppModel::cancelWorkForQuit() {
    if (processTask_) processTask_->cancel();
    if (deriveTask_) deriveTask_->cancel();
}

// ----- Model suggestion -----

void AppModel::checkModelSuggestion(const std::filesystem::path& url, SpeechEngine engine,
                                    const std::optional<std::string>& language) {
    auto& defaults = platform::UserDefaults::standard();
    // The cheap tests come first, so the file is opened for its length only when a suggestion is
    // still possible. An unknown length means no suggestion.
    if (defaults.boolForKey(ModelRecommendation::shownKey)) return;
    if (engine != SpeechEngine::apple) return;
    const auto duration = mediaDuration(url);
    if (!duration) return;
    std::set<ModelID> installed;
    for (const auto& info : ModelStore::catalog())
        if (ModelStore::isInstalled(info.id)) installed.insert(info.id);
    // The language asked for decides; without one the computer's locale stands in, and if that is
    // empty too the decision is made without a language.
    std::optional<std::string> code = language;
    if (!code) {
        const std::string locale = LanguageCode::currentLocale();
        if (!locale.empty()) code = locale;
    }
    const auto choice = ModelRecommendation::decide(*duration, engine, installed, code, false);
    if (!choice) return;
    // Recorded as soon as there is a choice, before the note reaches the main queue, so that the
    // next file does not suggest again.
    defaults.set(ModelRecommendation::shownKey, true);
    std::weak_ptr<AppModel> weak = weak_from_this();
    main_->post([weak, choice] {
        if (const auto self = weak.lock()) self->setModelNote(choice);
    });
}

std::string AppModel::modelSuggestionText() const {
    if (!modelNote_) return "";
    switch (*modelNote_) {
    case ModelRecommendation::Choice::parakeet:
        return "This file is over 10 minutes long. Parakeet is a one-time download that transcribed English about "
               "1.8 times faster than the built-in engine in our test. Nothing is downloaded unless you choose it.";
    // Leaves the switch for the text below it, which also gives the function a return value on
    // every path.
    case ModelRecommendation::Choice::whisperTurbo:
        break;
    }
    return "This file is over 10 minutes long. Whisper turbo is a one-time download that covers more languages than "
           "the built-in engine and can be more accurate in some of them. It is slower, so long files take longer. "
           "Nothing is downloaded unless you choose it.";
}

// ----- The pipeline -----

DiarizerEngine AppModel::speakerEngineChoice() {
    const std::string stored =
        platform::UserDefaults::standard().stringForKey(speakerEngineKey).value_or("automatic");
    // The preset is used for both "automatic" and "nemotron", but only if the store reports no
    // problem with it. With a problem, or with any other stored value, the online engine is taken,
    // so there is always an engine to run.
    const std::string preset(DiarizerEngine::Nemotron::defaultPreset);
    if ((stored == "automatic" || stored == "nemotron") && !NemotronModelStore::problem(preset))
        return DiarizerEngine::nemotron(preset, speakerThreshold);
    return DiarizerEngine::online(speakerThreshold, std::nullopt, 10.0f, 0.0f);
}

// Runs off the main queue for both runJob and runQueuedJob. Decoding, recognition, silence,
// speakers, vocabulary and segments follow in that order, each working on the words the step
// before left. Cancellation and recognition errors are thrown; a failed speaker step comes back as
// text in the outcome beside a usable document.
TranscriptionOutcome AppModel::makeDocument(const std::filesystem::path& url,
                                            const std::optional<std::string>& language, const PowerPolicy& power,
                                            const std::function<void(const std::string&)>& progress,
                                            const platform::CancellationToken& token) {
    std::weak_ptr<AppModel> weak = weak_from_this();
    // Capturing this is enough for the call to main_, since publish is used only while
    // makeDocument runs. The posted task may run later and therefore goes through the weak
    // pointer.
    const auto publish = [this, weak](std::function<void(AppModel&)> change) {
        main_->post([weak, change = std::move(change)] {
            if (const auto self = weak.lock()) change(*self);
        });
    };
    // The speaker step may run beside the recognizer: the sink hears one text at a time.
    std::mutex progressLock;
    // The lock is held during the call to progress, so two threads cannot be inside the sink
    // together. An empty sink is allowed and makes this a no-op.
    const std::function<void(const std::string&)> report = [&progress, &progressLock](const std::string& text) {
        if (!progress) return;
        const std::lock_guard lock(progressLock);
        progress(text);
    };
    StageClock stages(logger(), url);

    // Engine, language and the one-time model suggestion.
    const SpeechChoice stored = storedSpeechChoice();
    // The resolved choice picks the recognizer below, while the engine for the suggestion and the
    // language abilities is derived from the stored choice.
    const SpeechChoice resolved = resolveSpeechChoice(stored);
    const SpeechEngine engine = speechEngine(stored);
    // A language passed by the caller wins over the stored setting. Queue jobs pass none and so
    // follow the setting.
    const std::optional<std::string> requested = language ? language : storedTranscriptionLanguage();
    checkModelSuggestion(url, engine, requested);

    // Vocabulary.
    std::vector<DictionaryEntry> entries;
    // With the setting off the list stays empty, so no hints are given and the vocabulary step
    // later has no entries to apply.
    if (dictionaryForTranscriptionSetting()) entries = Vocabulary::current(DictationStore(DictationStore::defaultRoot()));
    const std::vector<std::string> hints = Vocabulary::hints(entries);

    // Decoding, once for every step (the recognizer, the silence guard and the speakers).
    std::optional<std::vector<float>> samples;
    {
        const auto priority = power.jobPriority() == TaskPriority::utility ? AudioSamples::Priority::utility
                                                                           : AudioSamples::Priority::userInitiated;
        samples = AudioSamples::decodeInBackground(url, priority);
    }
    stages.done("decoding");
    // Decoding is not given the token, so a stop during it takes effect here, before the
    // recognizer starts.
    token.checkCancellation();

    // Language abilities and the hint.
    const LanguageCapabilities capabilities = capabilitiesOf(engine);
    publish([capabilities](AppModel& self) { self.setLanguageCapabilities(capabilities); });
    std::optional<std::string> hint;
    // The hint is set only for an engine that accepts one, and in the form match returns for the
    // requested language. Otherwise it stays empty.
    if (capabilities.acceptsHint && requested && !requested->empty()) hint = capabilities.match(*requested);

    // The speaker step's inputs. The suggestion banner's flag is published before it starts.
    const bool bothInstalled = ModelStore::isInstalled(ModelID::parakeetV2) && ModelStore::isInstalled(ModelID::nemotron3);
    // The banner is wanted as long as at least one of the two models is missing and the user has
    // not hidden it.
    const bool suggest = !bothInstalled && !platform::UserDefaults::standard().boolForKey(hideModelSuggestionKey);
    const DiarizerEngine speakers = speakerEngineChoice();
    // The pair holds the microphone track first and the call track second. It is empty for a file
    // that is not such a recording.
    const auto tracks = recordingTrackFiles(url);
    const auto count = SpeakerCount::setting(platform::UserDefaults::standard().integerForKey(SpeakerCount::defaultsKey));
    // The samples are of the mix: a call's speakers come from its call track, decoded there.
    static const std::optional<std::vector<float>> noSamples;
    // Both choices are named objects, so the reference binds to one of them without copying the
    // decoded audio.
    const std::optional<std::vector<float>>& speakerSamples = tracks ? noSamples : samples;
    // Written by the speaker thread without a lock. It may be read only after the run has been
    // waited for or has returned.
    SpeakerStep speakerStep;
    // A source of its own lets stopSpeakers end the speaker run after a recognition error, when
    // the job itself was not cancelled.
    platform::CancellationSource speakerCancel(token);
    const auto runSpeakers = [&] {
        const auto started = std::chrono::steady_clock::now();
        try {
            speakerStep.turns = LocalDiarizer().turns(tracks ? tracks->second : url, speakers, speakerSamples, count,
                                                      report, speakerCancel.token());
        } catch (const platform::CancellationError&) {
            // Kept aside and not thrown, so that the thread that runs the pipeline decides what to
            // do with it once the run has been joined.
            speakerStep.cancelled = std::current_exception();
        } catch (const NemotronModelError& error) {
            speakerStep.problem = error.what();
        } catch (const std::exception& error) {
            speakerStep.problem = "Could not tell the speakers apart in " + url.filename().string() +
                                  ", so the transcript has no speaker labels. Detail: " + error.what();
        }
        logger().info("Speaker run of %s: %.3f s wall", url.filename().string().c_str(),
                      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());
    };
    // PocketSphinx keeps one core busy: the speakers are found on another meanwhile. The model
    // engines spread over every core already and run one step after the other.
    const bool besideRecognition = resolved == SpeechChoice::apple || resolved == SpeechChoice::automatic;
    std::future<void> speakersBeside;
    if (besideRecognition) {
        publish([suggest](AppModel& self) { self.setSuggestBetterModel(suggest); });
        // launch::async forces a separate thread. The default policy could defer the run until
        // get(), after recognition, and the time gained by running both together would be lost.
        speakersBeside = std::async(std::launch::async, runSpeakers);
    }
    // Whatever ends the recognition, the speaker run is over before the samples go.
    const auto stopSpeakers = [&] {
        // The future is valid only when the speakers were started beside the recognizer.
        // Cancelling before waiting keeps a recognition error from being held back until the whole
        // speaker run is done.
        if (!speakersBeside.valid()) return;
        speakerCancel.cancel();
        speakersBeside.wait();
    };

    // Recognition.
    Transcript transcript;
    try {
        switch (resolved) {
        case SpeechChoice::whisperBase:
        case SpeechChoice::whisperLarge: {
            const auto variant = resolved == SpeechChoice::whisperBase ? OstrivoxTranscriber::Variant::baseEnglish
                                                                       : OstrivoxTranscriber::Variant::largeV3Turbo;
            OstrivoxTranscriber whisper(variant, hint, hints);
            whisper.checksLanguage = true;
            transcript = whisper.transcribe(url, samples, report, token);
            break;
        }
        case SpeechChoice::parakeet:
            // This recognizer is given no vocabulary hints. The dictionary still reaches its words
            // through applyingVocabulary further down.
            transcript = ParakeetTranscriber(hint).transcribe(url, samples, report, token);
            break;
        case SpeechChoice::apple:
        case SpeechChoice::automatic:
            // This engine takes the sample vector itself, where the other two take the optional,
            // hence the dereference.
            transcript = AppleTranscriberEngine(hint, hints).transcribe(url, *samples, report, token);
            break;
        }
        // Catches a stop that the recognizer did not turn into an exception. It stands inside the
        // try so that the speaker run is stopped in this case too.
        token.checkCancellation();
    } catch (...) {
        // The speaker thread uses local variables of this function, so it has to be over before
        // the exception unwinds them.
        stopSpeakers();
        throw;
    }
    stages.done("recognition");

    // Words heard over silence.
    if (!transcript.words.empty()) {
        // The levels come from the samples the recognizer heard, so frames and word times share
        // one time line. An empty transcript skips the measuring.
        const auto levels = TrackAttribution::frameRMS(*samples, AudioSamples::sampleRate, pipelineFrameSeconds);
        transcript = SilenceGuard::apply(transcript, levels, pipelineFrameSeconds);
    }

    // Speakers.
    if (!besideRecognition) publish([suggest](AppModel& self) { self.setSuggestBetterModel(suggest); });
    report("Finding who is speaking…");
    // get() waits for the run started beside the recognizer; the model engines run the speakers
    // here, on this thread. In the first case the "speakers" stage shows just the remaining wait:
    // with 60 s of recognition and a 75 s speaker run it reads about 15 s, while the speaker run's
    // own log line says 75 s.
    if (speakersBeside.valid()) speakersBeside.get();
    else runSpeakers();
    // Rethrown here, a cancelled speaker step ends the job like any other stop, and no
    // half-labelled document is returned.
    if (speakerStep.cancelled) std::rethrow_exception(speakerStep.cancelled);
    token.checkCancellation();
    stages.done("speakers");
    std::optional<std::string> speakerProblem = std::move(speakerStep.problem);
    // Without turns the words keep whatever the recognizer gave them.
    if (speakerStep.turns) transcript.words = LocalDiarizer::assign(*speakerStep.turns, transcript.words);

    // "You" from the microphone track of a call.
    bool youNote = false;
    // This comes after the speaker labels because it works on the labelled words, and compares how
    // loud each track is frame by frame.
    if (const auto pair = recordingTrackFiles(url)) {
        try {
            const auto mic = TrackAttribution::frameRMS(pair->first, pipelineFrameSeconds);
            const auto call = TrackAttribution::frameRMS(pair->second, pipelineFrameSeconds);
            transcript.words = TrackAttribution::assign(transcript.words, mic, call, pipelineFrameSeconds,
                                                        TrackAttribution::marginDB, TrackAttribution::micFloorDB);
            // Set last, so the note is added only if both tracks were read and the words were
            // assigned. On failure the words keep the labels from the speaker step.
            youNote = true;
        } catch (const std::exception& error) {
            logger().info("The microphone track was not used: %s", error.what());
        }
    }
    if (youNote) transcript.engine += "; “You” taken from the separate microphone track";

    // Vocabulary, segments and notes.
    transcript = transcript.applyingVocabulary(entries);
    // Segments are built from the words, so this has to follow the steps that drop, label or
    // respell words. Merged earlier, they would still show the old text and speakers.
    transcript.segments = AppleTranscriber::merge(transcript.words, AppleTranscriber::segmentMaxGap,
                                                  AppleTranscriber::segmentMaxLength);
    // The problem is tested first because speakers says which engine was chosen, not whether it
    // succeeded. A failed run must not be credited with labels.
    if (speakerProblem) {
        transcript.engine += "; no speaker labels (the speaker step failed)";
    } else if (std::holds_alternative<DiarizerEngine::NemotronRun>(speakers.parameters)) {
        transcript.engine += "; speakers by NVIDIA Nemotron 3 Diarization via Halvenmoor (on device)";
    } else {
        transcript.engine += "; speakers by Halvenmoor (on device)";
    }

    // The document.
    const std::string model = transcript.engine;
    ReviewDocument document(std::move(transcript), url.string());
    // The source is the bare file name, while the full path went to the constructor.
    // undoReplaceAll compares this name to tell whether the same transcript is still open.
    document.transcript.source = url.filename().string();
    document.noteTranscribed(model, platform::Date::now());
    if (recordingTrackFiles(url)) {
        const std::string you(TrackAttribution::youLabel);
        // The entry is made only if at least one word carries the label, so a call in which the
        // microphone track won no word does not list an extra speaker. One hit is enough, hence
        // the break.
        for (const auto& word : document.transcript.words) {
            if (word.speaker && *word.speaker == you) {
                document.speakerNames[you] = you;
                break;
            }
        }
    }
    stages.done("notes");
    return TranscriptionOutcome{std::move(document), std::move(speakerProblem)};
}

// ----- Language capabilities and transcribing again -----

void AppModel::refreshLanguageCapabilities() {
    const SpeechEngine engine = speechEngine(storedSpeechChoice());
    std::weak_ptr<AppModel> weak = weak_from_this();
    // The queue is held by its own pointer, so the background task can post its answer without
    // locking the model, which may be gone by then.
    std::shared_ptr<platform::MainQueue> main = main_;
    runInBackground([weak, main, engine] {
        const LanguageCapabilities capabilities = capabilitiesOf(engine);
        main->post([weak, capabilities] {
            const auto self = weak.lock();
            if (!self) return;
            // An unchanged answer is not set again, which spares whatever reacts to the setter.
            if (self->languageCapabilities_ == capabilities) return;
            self->setLanguageCapabilities(capabilities);
        });
    });
}

bool AppModel::audioAvailable() const {
    if (!doc_ || !doc_->audioPath) return false;
    std::error_code error;
    // The error_code form returns false when the path cannot be examined, where the other form
    // would throw.
    return std::filesystem::exists(*doc_->audioPath, error);
}

std::optional<LanguageCheck::Notice> AppModel::languageNotice() const {
    const std::optional<TranscriptLanguage> language = doc_ ? doc_->transcript.language : std::nullopt;
    return LanguageCheck::notice(language, languageCapabilities_, audioAvailable());
}

void AppModel::retranscribe(const std::optional<std::string>& language) {
    // The pending request is cleared first, so it is gone whether the transcription starts or the
    // recording turns out to be missing.
    setPendingRetranscribe(std::nullopt);
    if (!audioAvailable()) {
        setErrorMessage("The recording is no longer where it was, so it cannot be transcribed again. Attach it with "
                        "“Attach audio…”, then try again.");
        return;
    }
    transcribe(std::filesystem::path(*doc_->audioPath), language, {});
}

// ----- The transcription queue -----

std::shared_ptr<TranscriptionQueue> AppModel::makeQueue() {
    // The model owns the queue, and the queue owns these callbacks. A strong pointer in them would
    // keep both alive for good.
    std::weak_ptr<AppModel> weak = weak_from_this();
    TranscriptionQueue::Job job = seams_.queueJob;
    if (!job) {
        job = [weak](const std::filesystem::path& audio, const TranscriptionQueue::ProgressReporter& progress,
                     const platform::CancellationToken& token) -> std::filesystem::path {
            const auto self = weak.lock();
            // With the model gone there is nothing to transcribe for, so the job ends as cancelled
            // and not with an error of its own.
            if (!self) throw platform::CancellationError();
            return self->runQueuedJob(audio, progress, token);
        };
    }
    auto made = TranscriptionQueue::make(std::move(job), main_);
    made->onBatchStart = [weak] {
        if (const auto self = weak.lock()) self->setIsBatchRunning(true);
        // Called whether or not the model still exists, as is endBatch, so that the cache sees a
        // matching pair.
        ModelCache::beginBatch();
    };
    made->onBatchEnd = [weak] {
        ModelCache::endBatch();
        if (const auto self = weak.lock()) self->setIsBatchRunning(false);
    };
    return made;
}

std::filesystem::path AppModel::runQueuedJob(const std::filesystem::path& audio,
                                             const TranscriptionQueue::ProgressReporter& progress,
                                             const platform::CancellationToken& token) {
    // Read anew for each file, so a long batch follows a change of the power state from one file
    // to the next.
    const PowerPolicy power = PowerPolicy::current();
    // The set belongs to the main queue: take this file's mark there.
    const std::string key = standardizedPath(audio).string();
    // sync blocks this thread until the main queue has answered. Erasing tests for the mark and
    // removes it in one step, so one mark leads to at most one export.
    const bool watched = main_->sync([this, &key] { return watchedSources.erase(key) > 0; });
    return withJobActivity("Transcribing " + audio.filename().string(), [&] {
        TranscriptionOutcome outcome = makeDocument(audio, std::nullopt, power, progress, token);
        // The last check before anything is written: a job stopped by now leaves no document in
        // the folder.
        token.checkCancellation();
        const std::filesystem::path folder = LibraryConfig::defaultRecordingsFolder();
        std::filesystem::create_directories(folder);
        const std::filesystem::path destination = TranscriptionQueue::destination(audio, folder);
        outcome.document.save(destination);
        // Nobody is watching a single file of the queue, so the speaker problem goes to the log
        // and the document is saved without labels.
        if (outcome.speakerProblem) logger().error("%s", outcome.speakerProblem->c_str());
        // The export follows the save, so the document is already in the folder when the service
        // is called.
        if (watched && seams_.watchedFolderExport) seams_.watchedFolderExport(outcome.document, audio, platform::Date::now());
        return destination;
    });
}

TranscriptionQueue& AppModel::queue() {
    // Made on first use. There is no lock around this, so calls have to come from one thread, the
    // main queue.
    if (!queue_) queue_ = makeQueue();
    return *queue_;
}

bool AppModel::isBusy() {
    // Covers the review job, a running batch and the queue's own state. It is not const because
    // queue() may have to create the queue.
    if (isProcessing_) return true;
    if (isBatchRunning_) return true;
    return queue().isRunning();
}

void AppModel::enqueue(const std::vector<std::filesystem::path>& files) {
    // An empty list ends here, since the busy message below takes the name of the first file.
    if (files.empty()) return;
    if (isProcessing_) {
        setErrorMessage(busyMessage(files.front()));
        return;
    }
    queue().add(files);
}

void AppModel::noteWatchedSources(const std::vector<std::filesystem::path>& files) {
    // Mark the files before they are enqueued: runQueuedJob looks for the mark when a file's job
    // starts, and a mark that comes later would miss the export.
    for (const auto& file : files) watchedSources.insert(standardizedPath(file).string());
}

} // namespace vellacord
