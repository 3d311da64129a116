/*
 * Drives one dictation at a time from key press to delivered text, as a small state machine: idle,
 * recording, transcribing, idle. A finished recording is handed to a background job, whose result
 * returns through the main queue, passes the dictation text step, and is pasted or copied and
 * perhaps added to the history. Two counters guard the asynchronous returns: one for level ticks,
 * one for transcription jobs, so late callbacks of an ended recording or cancelled job are
 * dropped. Callbacks hold the service weakly, and library, history and settings changes are
 * published to observers as well as stored.
 */
#include "VellacordCore/Dictation/DictationService.hpp"

#include <cmath>
#include <mutex>
#include <stdexcept>
#include <system_error>

#include <nlohmann/json.hpp>

#include "Platform/Dispatch/WorkerPool.hpp"
#include "Platform/Foundation/StandardFolders.hpp"
#include "Platform/Foundation/UserDefaults.hpp"
#include "Platform/Log/Logger.hpp"
#include "VellacordCore/Dictation/DictationText.hpp"
#include "VellacordCore/Library/Housekeeping.hpp"
#include "VellacordCore/Transcription/Engines/AppleTranscriberEngine.hpp"
#include "VellacordCore/Transcription/Engines/OstrivoxTranscriber.hpp"
#include "VellacordCore/Transcription/Engines/ParakeetTranscriber.hpp"
#include "VellacordCore/Transcription/Engines/PowerPolicy.hpp"

namespace vellacord {
namespace {

const platform::Logger& dictationLog() {
    static const platform::Logger log("llc.kestravine.vellacord", "Dictation");
    return log;
}

// Guards the stored seams, which configureShared writes and the first call of shared() reads,
// possibly from different threads.
std::mutex& sharedDictationLock() {
    static std::mutex lock;
    return lock;
}

// Holds the seams until the shared service is made. That service receives a copy, so replacing
// these afterwards changes nothing in it.
DictationSeams& sharedDictationSeams() {
    static DictationSeams seams;
    return seams;
}

/// The engine of a resolved choice, as dictation runs it: English, no vocabulary (the personal
/// dictionary reaches the text afterwards).
Transcript transcribeDictation(const std::filesystem::path& file, SpeechChoice choice,
                               const platform::CancellationToken& token) {
    // Resolved here as well as in the default speechChoice seam, because a supplied seam may
    // return `automatic`. Whatever is not Whisper or Parakeet leaves the switch and runs the Apple
    // adapter below.
    switch (resolveSpeechChoice(choice)) {
    case SpeechChoice::whisperBase: {
        OstrivoxTranscriber whisper(OstrivoxTranscriber::Variant::baseEnglish, "en", {});
        whisper.checksLanguage = true;
        return whisper.transcribe(file, std::nullopt, {}, token);
    }
    case SpeechChoice::whisperLarge: {
        OstrivoxTranscriber whisper(OstrivoxTranscriber::Variant::largeV3Turbo, "en", {});
        whisper.checksLanguage = false;
        return whisper.transcribe(file, std::nullopt, {}, token);
    }
    case SpeechChoice::parakeet:
        return ParakeetTranscriber(std::nullopt).transcribe(file, std::nullopt, {}, token);
    case SpeechChoice::apple:
    case SpeechChoice::automatic:
        break;
    }
    return AppleTranscriberEngine(std::nullopt, {}).transcribe(file, {}, token);
}

// A stored value of another type counts as not set, so the caller's default applies: a number 0
// under the keep-history key still gives true, only a real boolean false turns it off.
std::optional<bool> storedBool(const platform::UserDefaults& defaults, const char* key) {
    const auto value = defaults.objectForKey(key);
    if (value && value->is_boolean()) return value->get<bool>();
    return std::nullopt;
}

} // namespace

// The default desktop: nothing of it is available.

std::unique_ptr<HotKeyRegistration> DictationDesktop::registerHotKey(std::function<void()>) { return nullptr; }
bool DictationDesktop::typingAllowed() { return false; }
std::optional<FrontApplication> DictationDesktop::frontApplication() { return std::nullopt; }
bool DictationDesktop::sendPaste(const FrontApplication&) { return false; }
// No value means "cannot tell", which differs from false: it is what makes passwordFieldsKnown
// false in the service.
std::optional<bool> DictationDesktop::passwordFieldFocused() { return std::nullopt; }
void DictationDesktop::playSound(const std::string&) {}
std::shared_ptr<Clipboard> DictationDesktop::clipboard() { return nullptr; }
// startRecorder catches this and shows the text as the detail of its message, so a service on the
// default desktop stays idle instead of failing.
std::unique_ptr<DictationRecorder> DictationDesktop::makeRecorder(const std::filesystem::path&) {
    throw std::runtime_error("No microphone can be recorded here.");
}

const std::string& DictationService::shortcutName() {
    static const std::string name = "Ctrl+Alt+Space";
    return name;
}

// Maps -50 dBFS and below to 0 and 0 dBFS and above to 1, linearly between: -25 gives (-25 + 50) /
// 50 = 0.5. NaN needs its own test because it fails both comparisons of the clamp and would come
// out unchanged; setLevel would then publish at each tick, since NaN never equals itself.
double DictationService::levelForPower(float decibels) {
    if (std::isnan(decibels)) return 0;
    const double level = (static_cast<double>(decibels) + 50.0) / 50.0;
    return level < 0 ? 0 : level > 1 ? 1 : level;
}

std::shared_ptr<DictationService> DictationService::make(DictationSeams seams,
                                                         std::shared_ptr<platform::MainQueue> mainQueue) {
    if (!mainQueue) mainQueue = platform::MainQueue::shared();
    // Construction and setUp are separate steps because weak_from_this() yields an empty pointer
    // until a shared_ptr owns the object, and setUp hands out such a weak pointer.
    auto service = std::make_shared<DictationService>(Private{}, std::move(seams), std::move(mainQueue));
    service->setUp();
    return service;
}

DictationService& DictationService::shared() {
    // The static's initializer runs once even when several threads arrive together. The lock is
    // held during the whole of make(), so nothing called from setUp may call configureShared on
    // the same thread: the mutex is not recursive.
    static std::shared_ptr<DictationService> service = [] {
        std::lock_guard lock(sharedDictationLock());
        return make(sharedDictationSeams());
    }();
    return *service;
}

void DictationService::configureShared(DictationSeams seams) {
    std::lock_guard lock(sharedDictationLock());
    sharedDictationSeams() = std::move(seams);
}

// The initializers read seams_, not the moved-from parameter. Members are initialized in the order
// of their declaration, so seams_ has to stay declared ahead of defaults_, store_ and
// temporaryFolder_.
DictationService::DictationService(Private, DictationSeams seams, std::shared_ptr<platform::MainQueue> mainQueue)
    : seams_(std::move(seams)),
      main_(std::move(mainQueue)),
      defaults_(seams_.defaults ? seams_.defaults : &platform::UserDefaults::standard()),
      store_(seams_.storeRoot ? *seams_.storeRoot : DictationStore::defaultRoot()),
      temporaryFolder_(seams_.temporaryFolder ? *seams_.temporaryFolder : platform::StandardFolders::temporary()) {
    // From here on the desktop and these functions are set, which is why the other methods call
    // them without a check.
    if (!seams_.desktop) seams_.desktop = std::make_shared<DictationDesktop>();
    if (!seams_.transcribe) seams_.transcribe = transcribeDictation;
    if (!seams_.speechChoice) seams_.speechChoice = [] { return resolveSpeechChoice(storedSpeechChoice()); };
    if (!seams_.now) seams_.now = platform::Date::now;
    if (!seams_.runInBackground)
        seams_.runInBackground = [](std::function<void()> work) { platform::WorkerPool::shared().post(std::move(work)); };
}

// Cancelling only signals the job. Its result finds the weak pointer expired and is dropped, and
// the job deletes its own file; recordingURL_ is set only while a recording has not yet been
// handed to a job.
DictationService::~DictationService() {
    if (transcription_) transcription_->cancel();
    if (recorder_) recorder_->stop();
    if (recordingURL_) removeFile(*recordingURL_);
}

void DictationService::setUp() {
    accessibilityAllowed_ = seams_.desktop->typingAllowed();
    library_ = store_.loadLibrary();
    history_ = store_.loadHistory();
    const auto style = defaults_->objectForKey(styleKey);
    styleID_ = style && style->is_string() ? style->get<std::string>() : DictationStyle::clean().id;
    keepHistory_ = storedBool(*defaults_, keepHistoryKey).value_or(true);
    const auto days = defaults_->objectForKey(historyDaysKey);
    // A stored 0 or negative number is kept as it is and switches pruning off; only a missing or
    // non-integer value becomes 90.
    historyDays_ = days && days->is_number_integer() ? days->get<std::int64_t>() : 90;
    autoType_ = storedBool(*defaults_, autoTypeKey).value_or(true);
    // Needs both the loaded history and historyDays_, so it has to follow the lines above.
    pruneHistory();
    sweepStaleRecordings();
    // Whether a password field can be told apart is asked off the main queue: the accessibility
    // bus may take its time to answer, or not answer at all.
    std::weak_ptr<DictationService> weak = weak_from_this();
    // The worker gets its own references to the desktop and the queue and only a weak one to the
    // service, so it neither keeps the service alive nor reads its members off the main queue.
    auto desktop = seams_.desktop;
    auto main = main_;
    seams_.runInBackground([weak, desktop, main] {
        const bool known = desktop->passwordFieldFocused().has_value();
        main->post([weak, known] {
            if (auto self = weak.lock(); self && self->passwordFieldsKnown_ != known) {
                self->passwordFieldsKnown_ = known;
                self->publish(Field::passwordFieldsKnown);
            }
        });
    });
}

// Tokens come from a counter that only rises, so an old token cannot remove a later observer. An
// observer added during a publish is not in the copied list and first hears the next change.
std::size_t DictationService::addChangeObserver(ChangeObserver observer) {
    observers_.emplace(nextObserver_, std::move(observer));
    return nextObserver_++;
}

void DictationService::removeChangeObserver(std::size_t token) { observers_.erase(token); }

void DictationService::publish(Field field) {
    // An observer may remove itself (or others) while it is told.
    const auto observers = observers_;
    // The copy keeps a function alive while it runs, even if it removes itself; the lookup in the
    // live map skips observers removed earlier in the same round.
    for (const auto& [token, observer] : observers)
        if (observers_.count(token)) observer(field);
}

// The field changes before observers are told, so they read the new phase. They run inside this
// call and may call back into the service before it returns.
void DictationService::setPhase(Phase phase) {
    if (phase_ == phase) return;
    phase_ = phase;
    publish(Field::phase);
}

void DictationService::setLevel(double level) {
    if (level_ == level) return;
    level_ = level;
    publish(Field::level);
}

// Publishes even when the text is unchanged, unlike the phase and the level, so a repeated error
// is announced again. Clearing the message is not logged.
void DictationService::setMessage(std::optional<std::string> message) {
    if (message) dictationLog().info("%s", message->c_str());
    message_ = std::move(message);
    publish(Field::message);
}

// ----- Settings -----

void DictationService::setStyleID(const std::string& id) {
    styleID_ = id;
    defaults_->set(styleKey, id);
    publish(Field::styleID);
}

void DictationService::setKeepHistory(bool keep) {
    keepHistory_ = keep;
    defaults_->set(keepHistoryKey, keep);
    publish(Field::keepHistory);
    // Comes after the flag is stored and published. Turning the setting on again does not bring
    // the old entries back.
    if (!keep) clearHistory();
}

void DictationService::setHistoryDays(std::int64_t days) {
    historyDays_ = days;
    defaults_->setInteger(historyDaysKey, days);
    publish(Field::historyDays);
    // A shorter limit takes effect at once: going from 90 to 30 days drops the older entries now,
    // and raising it later does not restore them.
    pruneHistory();
}

void DictationService::setAutoType(bool on) {
    autoType_ = on;
    defaults_->set(autoTypeKey, on);
    publish(Field::autoType);
}

void DictationService::refreshAccessibility() {
    accessibilityAllowed_ = seams_.desktop->typingAllowed();
    publish(Field::accessibilityAllowed);
}

// ----- Shortcut and recording -----

void DictationService::start() {
    if (hotKey_) return;
    std::weak_ptr<DictationService> weak = weak_from_this();
    // The service owns the registration, so the callback holds it weakly; a strong pointer would
    // form a cycle and keep both alive.
    hotKey_ = seams_.desktop->registerHotKey([weak] {
        if (auto self = weak.lock()) self->toggle();
    });
    if (hotKey_) dictationLog().info("The dictation shortcut %s is registered", shortcutName().c_str());
    if (!hotKey_)
        setMessage("Another app is using " + shortcutName() + ". Start dictation from the tray menu instead.");
}

// A press during transcription does nothing, which keeps a second recording from starting while a
// job runs. Only cancel() ends that phase early.
void DictationService::toggle() {
    switch (phase_) {
    case Phase::idle: beginRecording(); break;
    case Phase::recording: finishRecording(); break;
    case Phase::transcribing: break;
    }
}

void DictationService::beginRecording() {
    setMessage(std::nullopt);
    // The sound server asks no permission: a microphone that cannot be opened fails the start.
    startRecorder();
}

void DictationService::sweepStaleRecordings() { Housekeeping::sweepDictationRecordings(temporaryFolder_); }

// recorder_, recordingURL_ and the phase are set only once record() has succeeded. Each failure
// returns before that, leaving the service idle with a message.
void DictationService::startRecorder() {
    const std::filesystem::path url =
        temporaryFolder_ / (std::string(recordingPrefix) + platform::UUID().uuidString() + ".wav");
    std::unique_ptr<DictationRecorder> recorder;
    try {
        recorder = seams_.desktop->makeRecorder(url);
    } catch (const std::exception& error) {
        setMessage(std::string("Could not start recording. Check that a microphone is connected and that the sound "
                               "settings let Vellacord use it, then try again. Detail: ") +
                   error.what());
        return;
    }
    // The recorder may already have created the file, so it is stopped first and the file removed
    // afterwards.
    if (!recorder || !recorder->record()) {
        if (recorder) recorder->stop();
        removeFile(url);
        setMessage("Could not start recording.");
        return;
    }
    recorder_ = std::move(recorder);
    recordingURL_ = url;
    // Kept for the history entry only. Delivery asks for the front window again, so the text goes
    // to whatever is in front when transcription ends.
    const auto front = seams_.desktop->frontApplication();
    targetApp_ = front && !front->name.empty() ? std::optional<std::string>(front->name) : std::nullopt;
    setPhase(Phase::recording);
    seams_.desktop->playSound("Tink");
    meterRunning_ = true;
    scheduleLevelTick(++recordingSession_);
}

// Each tick is a single delayed call that schedules the next, about ten a second at 100 ms. The
// chain ends as soon as levelTick returns early.
void DictationService::scheduleLevelTick(std::uint64_t session) {
    std::weak_ptr<DictationService> weak = weak_from_this();
    main_->postAfter(meterInterval, [weak, session] {
        if (auto self = weak.lock()) self->levelTick(session);
    });
}

void DictationService::levelTick(std::uint64_t session) {
    // Drops ticks that were queued before the recording ended. Without the session test, a tick
    // left from one recording could join the next and run a second chain beside its own.
    if (session != recordingSession_ || !meterRunning_ || !recorder_) return;
    setLevel(levelForPower(recorder_->averagePower()));
    // The limit is tested once per tick, so a recording can run slightly past 300 seconds.
    // Returning without a new tick ends the chain.
    if (recorder_->currentTime() >= longestRecordingSeconds) {
        setMessage("Dictation stopped at 5 minutes.");
        finishRecording();
        return;
    }
    scheduleLevelTick(session);
}

// Raising the session makes a queued tick stale: a recording started as session 1 leaves the
// counter at 2, the next one starts as 3, and a tick carrying 1 matches neither.
void DictationService::stopMeter() {
    meterRunning_ = false;
    ++recordingSession_;
    setLevel(0);
}

void DictationService::finishRecording() {
    if (!recorder_ || !recordingURL_) {
        setPhase(Phase::idle);
        return;
    }
    // Read while the recorder still exists; the value decides whether the recording is long enough
    // and later becomes the entry's length.
    const double seconds = recorder_->currentTime();
    recorder_->stop();
    stopMeter();
    // The path is copied before the member is cleared. Clearing it passes the file to the job, so
    // neither cancel() nor the destructor deletes it while the engine reads it.
    const std::filesystem::path file = *recordingURL_;
    recorder_.reset();
    recordingURL_.reset();
    seams_.desktop->playSound("Pop");
    // 0.4 seconds is discarded, exactly 0.5 goes on. No job will exist to delete the file, so it
    // is removed here.
    if (seconds < shortestRecordingSeconds) {
        removeFile(file);
        setPhase(Phase::idle);
        setMessage("That was too short to transcribe.");
        return;
    }
    setPhase(Phase::transcribing);
    // A focused password field keeps the text out of the history; where nothing can tell, the
    // text is kept as usual (the settings say so).
    const std::optional<bool> password = seams_.desktop->passwordFieldFocused();
    if (passwordFieldsKnown_ != password.has_value()) {
        passwordFieldsKnown_ = password.has_value();
        publish(Field::passwordFieldsKnown);
    }
    const SpeechChoice choice = seams_.speechChoice();
    // The job carries this number and its result counts only while the number is current: if job 1
    // is cancelled, the counter becomes 2 and a result marked 1 is ignored.
    const std::int64_t job = ++generation_;
    runJob(file, choice, job, password.value_or(false), seconds, targetApp_);
}

void DictationService::runJob(std::filesystem::path file, SpeechChoice choice, std::int64_t generation,
                              bool secureInput, double seconds, std::optional<std::string> targetApp) {
    auto source = std::make_shared<platform::CancellationSource>();
    transcription_ = source;
    std::weak_ptr<DictationService> weak = weak_from_this();
    auto main = main_;
    auto transcribe = seams_.transcribe;
    // Everything is captured by value and no member is named, since this runs on a worker thread.
    // Using a member here would capture `this` and touch the service off the main queue.
    seams_.runInBackground([=] {
        std::optional<Transcript> transcript;
        std::string failure;
        try {
            transcript = withJobActivity("Dictation", [&] { return transcribe(file, choice, source->token()); });
        } catch (const std::exception& error) {
            failure = error.what();
        }
        // Runs after success, failure and cancellation alike, so the audio is gone before the
        // result is posted.
        std::error_code ignored;
        std::filesystem::remove(file, ignored);
        main->post([weak, transcript = std::move(transcript), failure, generation, secureInput, seconds, targetApp] {
            auto self = weak.lock();
            if (!self) return;
            // The missing transcript marks the failure, not the text, so an exception with an
            // empty description is still reported.
            if (transcript)
                self->finish(*transcript, generation, secureInput, seconds, targetApp);
            else
                self->fail(failure, generation);
        });
    });
}

void DictationService::finish(const Transcript& transcript, std::int64_t generation, bool secureInput,
                              double seconds, const std::optional<std::string>& targetApp) {
    // Returns before transcription_ is touched, because by now it may belong to a newer job.
    if (generation != generation_) return;
    transcription_.reset();
    // Style, dictionary and snippets are read now, not when recording began, so edits made during
    // transcription apply to this text.
    const DictationStyle style = library_.style(styleID_);
    const std::string text =
        DictationText::process(transcript.plainText(), library_.dictionary, library_.snippets, style);
    // Nothing is delivered or recorded here, so the clipboard keeps what it had.
    if (text.empty()) {
        setMessage("Nothing was heard.");
        setPhase(Phase::idle);
        return;
    }
    switch (deliver(text)) {
    case Delivery::typed: setMessage(std::nullopt); break;
    case Delivery::copiedOff:
    case Delivery::copiedOwnApp: setMessage("Copied to the clipboard."); break;
    case Delivery::copiedNotAllowed:
        setMessage("Copied to the clipboard. Typing into other apps needs an X11 desktop with the XTest extension.");
        break;
    case Delivery::copiedNoWindow:
        setMessage("Copied to the clipboard. No window of another app had the keyboard focus, so nothing was typed.");
        break;
    case Delivery::copiedNotSent:
        setMessage("Copied to the clipboard. The keys to paste it could not be sent, so nothing was typed.");
        break;
    case Delivery::notCopied: setMessage("The text could not be typed or copied: no clipboard is available."); break;
    }
    // The entry is kept whatever the delivery was, even when no clipboard was available.
    // secureInput was determined when the recording stopped, not at this moment.
    if (keepHistory_ && !secureInput) {
        DictationEntry entry;
        entry.id = platform::UUID();
        entry.date = seams_.now();
        entry.text = text;
        entry.style = style.name;
        entry.seconds = seconds;
        entry.engine = transcript.engine;
        entry.app = targetApp;
        history_.add(std::move(entry));
        publish(Field::history);
        pruneHistory();
        try {
            // Needed even after pruneHistory(), which writes only when it removed something and
            // would otherwise leave the new entry unsaved. A failure here replaces the delivery
            // message.
            store_.save(history_);
        } catch (const std::exception& error) {
            setMessage(std::string("Could not save the history. Check that the disk has free space, then try again. "
                                   "Detail: ") +
                       error.what());
        }
    }
    // Comes last, so observers that react to idle find the message and the history already
    // settled.
    setPhase(Phase::idle);
}

void DictationService::fail(const std::string& description, std::int64_t generation) {
    // Also silences a cancelled job whose engine ends by throwing, so "Dictation cancelled." is
    // not replaced by an error.
    if (generation != generation_) return;
    transcription_.reset();
    setMessage("Dictation failed. Try again. If it keeps failing, restart Vellacord. Detail: " + description);
    setPhase(Phase::idle);
}

void DictationService::cancel() {
    switch (phase_) {
    case Phase::idle: return;
    case Phase::recording:
        if (recorder_) recorder_->stop();
        stopMeter();
        if (recordingURL_) removeFile(*recordingURL_);
        recorder_.reset();
        recordingURL_.reset();
        setPhase(Phase::idle);
        return;
    case Phase::transcribing:
        // The new number discards the result even if the engine ignores the cancellation and
        // finishes. The job still deletes its file.
        ++generation_;
        if (transcription_) transcription_->cancel();
        transcription_.reset();
        setPhase(Phase::idle);
        setMessage("Dictation cancelled.");
        return;
    }
}

void DictationService::removeFile(const std::filesystem::path& file) const {
    // The error_code overload does not throw on a file system error, which the destructor relies
    // on; a file that is already gone is not an error.
    std::error_code ignored;
    std::filesystem::remove(file, ignored);
}

// ----- Typing -----

bool DictationService::pasteIntoFrontApp(const std::string& text) { return deliver(text) == Delivery::typed; }

// Tries to paste and falls back to a plain copy, returning the reason that finish() turns into a
// message. The order of the tests picks the reason: with no front window and typing not allowed,
// the answer is copiedNotAllowed.
DictationService::Delivery DictationService::deliver(const std::string& text) {
    const std::shared_ptr<Clipboard> clipboard = seams_.desktop->clipboard();
    if (!clipboard) return Delivery::notCopied;
    const auto copyOnly = [&](Delivery why) {
        clipboard->write({ClipboardItem{{{Clipboard::plainTextType, text}}}});
        return why;
    };
    if (!autoType_) return copyOnly(Delivery::copiedOff);
    const std::optional<FrontApplication> front = seams_.desktop->frontApplication();
    if (front && front->ownProcess) return copyOnly(Delivery::copiedOwnApp);
    if (!seams_.desktop->typingAllowed()) return copyOnly(Delivery::copiedNotAllowed);
    if (!front) return copyOnly(Delivery::copiedNoWindow);

    // Has to be read before the write below replaces the contents.
    std::vector<ClipboardItem> saved = clipboard->items();
    clipboard->write({ClipboardItem{
        {{Clipboard::plainTextType, text}, {Clipboard::transientType, Clipboard::transientValue}}}});
    if (front->pastesSelection) clipboard->setSelectionText(text);
    // Noted after the service's own writes, so that these are not mistaken for a copy made by
    // someone else.
    const std::int64_t noted = clipboard->changeCount();
    if (!seams_.desktop->sendPaste(*front)) {
        dictationLog().error("The paste keys could not be sent to %s", front->name.c_str());
        // Writes the text again without the transient entry and schedules no restore, so it stays
        // for the user to paste by hand.
        return copyOnly(Delivery::copiedNotSent);
    }
    // With nothing saved there is nothing to bring back, and the dictated text stays on the
    // clipboard.
    if (!saved.empty()) {
        // The delay gives the target time to read the clipboard after the paste keys. The callback
        // owns the clipboard and the saved items, so it does not need the service to be alive.
        main_->postAfter(clipboardRestoreDelay, [clipboard, noted, saved = std::move(saved)] {
            // Something copied meanwhile (or the target replaced the contents) stays.
            if (clipboard->changeCount() == noted) clipboard->write(saved);
        });
    }
    return Delivery::typed;
}

// ----- Library and history -----

void DictationService::libraryChanged() {
    // Observers see the edit before it is saved, and a failed save keeps it in memory with a
    // message.
    publish(Field::library);
    bool known = false;
    for (const auto& style : library_.allStyles())
        if (style.id == styleID_) known = true;
    // Reached when the edit removed the chosen style; setStyleID also stores the replacement and
    // publishes it.
    if (!known) setStyleID(DictationStyle::clean().id);
    try {
        store_.save(library_);
    } catch (const std::exception& error) {
        setMessage(std::string("Could not save. Check that the folder is writable and the disk has free space, then "
                               "try again. Detail: ") +
                   error.what());
    }
}

void DictationService::updateLibrary(const std::function<void(DictationLibrary&)>& change) {
    change(library_);
    libraryChanged();
}

bool DictationService::addToWordList(const std::string& heard, const std::string& written) {
    const bool changed = library_.addToWordList(heard, written);
    // Runs even when the pair changed nothing, so the library is published and saved either way.
    libraryChanged();
    return changed;
}

WordListFile::MergeResult DictationService::importWordList(const std::vector<DictionaryEntry>& entries,
                                                           std::int64_t skipped) {
    WordListFile::MergeResult result = WordListFile::merge(library_.dictionary, entries, skipped);
    // Copied rather than moved, because the caller still receives the full result, dictionary
    // included.
    library_.dictionary = result.dictionary;
    libraryChanged();
    return result;
}

void DictationService::addStyle(const DictationStyle& style) {
    library_.customStyles.push_back(style);
    libraryChanged();
}

void DictationService::deleteStyle(const DictationStyle& style) {
    std::erase_if(library_.customStyles, [&](const DictationStyle& custom) { return custom.id == style.id; });
    libraryChanged();
}

// Memory is emptied and published before the file is deleted. A failed deletion is shown to the
// user, while removeHistoryEntry and pruneHistory only log their save errors.
void DictationService::clearHistory() {
    history_.clear();
    publish(Field::history);
    try {
        store_.deleteHistory();
    } catch (const std::exception& error) {
        setMessage(std::string("Could not delete the saved history. Close other apps that may be using it, then try "
                               "again. Detail: ") +
                   error.what());
    }
}

void DictationService::removeHistoryEntry(const platform::UUID& id) {
    history_.remove(id);
    publish(Field::history);
    try {
        store_.save(history_);
    } catch (const std::exception& error) {
        dictationLog().error("The history could not be saved: %s", error.what());
    }
}

// The service calls this at set-up, when the limit changes and after a new entry, not on a timer,
// so an entry that passes its limit in between stays until the next of these.
void DictationService::pruneHistory() {
    if (historyDays_ <= 0) return;
    const std::size_t before = history_.entries.size();
    history_.prune(historyDays_, seams_.now());
    // Pruning only removes entries, so an equal count means nothing changed and both the notice
    // and the disk write are skipped.
    if (history_.entries.size() == before) return;
    publish(Field::history);
    try {
        store_.save(history_);
    } catch (const std::exception& error) {
        dictationLog().error("The pruned history could not be saved: %s", error.what());
    }
}

} // namespace vellacord
