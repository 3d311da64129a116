// The dictation service driven by hand: a desktop, recorder, clipboard and engine of the test's
// own, the main queue pumped and its clock moved by the test, transcriptions run when the test
// says. Recording, levels, the limits, cancelling, typing or copying with the clipboard's return,
// the history and the library's changes.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <deque>
#include <fstream>
#include <mutex>

#include <nlohmann/json.hpp>

#include "Platform/Dispatch/MainQueue.hpp"
#include "Platform/Foundation/UserDefaults.hpp"
#include "TestSupport/TemporaryDirectory.hpp"
#include "VellacordCore/Dictation/DictationService.hpp"

namespace {

namespace fs = std::filesystem;
using vellacord::Clipboard;
using vellacord::ClipboardItem;
using vellacord::DictationService;
using vellacord::DictationStyle;
using vellacord::FrontApplication;
using Phase = vellacord::DictationService::Phase;

// A clipboard in memory. Both the service's writes and copies made elsewhere raise the change
// count, which is how a later copy by someone else can be noticed; writes counts the service's own
// alone.
struct FakeClipboard : Clipboard {
    std::vector<ClipboardItem> contents;
    // Kept apart from contents, so a test can tell which windows were also given the text as a
    // selection.
    std::string selection;
    std::int64_t changes = 0;
    int writes = 0;

    std::vector<ClipboardItem> items() override { return contents; }
    void write(const std::vector<ClipboardItem>& items) override {
        contents = items;
        ++changes;
        ++writes;
    }
    void setSelectionText(const std::string& text) override { selection = text; }
    std::int64_t changeCount() override { return changes; }
    /// Someone else copies.
    void copyElsewhere(std::string text) {
        // The change count goes up but writes doesn't, so this copy is never taken for one of the
        // service's.
        contents = {ClipboardItem{{{plainTextType, std::move(text)}}}};
        ++changes;
    }
};

struct FakeRecorder;

// A desktop controlled through plain fields: the test sets what the desktop allows or reports, and
// reads back what the service asked of it. The shortcut's handler is kept in pressed, so calling
// that acts as a key press.
struct FakeDesktop : vellacord::DictationDesktop {
    // Shared between the test and the recorder. The test moves the time and the power, and can
    // still read stopped and the file after the service has let go of its recorder.
    struct Recording {
        fs::path file;
        double seconds = 0;
        float power = -160;
        bool stopped = false;
    };
    std::shared_ptr<FakeClipboard> board = std::make_shared<FakeClipboard>();
    std::function<void()> pressed;
    bool hotKeyTaken = false;
    int hotKeyRegistrations = 0;
    bool typing = true;
    std::optional<FrontApplication> front = FrontApplication{"Editor", "editor", false, false};
    bool pasteSends = true;
    std::vector<std::string> pastes;
    std::atomic<int> passwordState{-1}; // -1 unknown, 0 no, 1 yes
    std::vector<std::string> sounds;
    std::optional<std::string> recorderFailure;
    bool recordStarts = true;
    std::shared_ptr<Recording> current;

    std::unique_ptr<vellacord::HotKeyRegistration> registerHotKey(std::function<void()> handler) override {
        // Null stands for a shortcut that another program holds; such an attempt isn't counted as
        // a registration.
        if (hotKeyTaken) return nullptr;
        ++hotKeyRegistrations;
        pressed = std::move(handler);
        return std::make_unique<vellacord::HotKeyRegistration>();
    }
    bool typingAllowed() override { return typing; }
    std::optional<FrontApplication> frontApplication() override { return front; }
    bool sendPaste(const FrontApplication& target) override {
        pastes.push_back(target.name);
        return pasteSends;
    }
    std::optional<bool> passwordFieldFocused() override {
        // Read once into a local, so both checks below see the same value even if it changes in
        // between.
        const int state = passwordState;
        if (state < 0) return std::nullopt;
        return state == 1;
    }
    void playSound(const std::string& name) override { sounds.push_back(name); }
    std::shared_ptr<Clipboard> clipboard() override { return board; }
    std::unique_ptr<vellacord::DictationRecorder> makeRecorder(const fs::path& file) override;
};

// Reports whatever the test has put into the shared recording. It refers to its desktop without
// owning it, so the desktop must outlive it; the service's seams hold a shared pointer to that
// desktop.
struct FakeRecorder : vellacord::DictationRecorder {
    FakeDesktop& desktop;
    std::shared_ptr<FakeDesktop::Recording> recording;
    FakeRecorder(FakeDesktop& desktop, std::shared_ptr<FakeDesktop::Recording> recording)
        : desktop(desktop), recording(std::move(recording)) {}
    // False models a device that refuses to start after the recorder and its file have already
    // been made.
    bool record() override { return desktop.recordStarts; }
    double currentTime() const override { return recording->seconds; }
    float averagePower() override { return recording->power; }
    void stop() override { recording->stopped = true; }
};

// Defined down here because it needs the complete FakeRecorder. The failure is thrown before a
// file exists. Otherwise a real file is made, so that tests can check its removal; four bytes are
// enough, as the fake engine never opens it.
std::unique_ptr<vellacord::DictationRecorder> FakeDesktop::makeRecorder(const fs::path& file) {
    if (recorderFailure) throw std::runtime_error(*recorderFailure);
    std::ofstream(file) << "RIFF";
    current = std::make_shared<Recording>();
    current->file = file;
    return std::make_unique<FakeRecorder>(*this, current);
}

// An empty text gives a transcript with no segments at all, which is how a recording in which
// nothing was heard is modelled.
vellacord::Transcript transcriptOf(const std::string& text) {
    vellacord::Transcript transcript;
    transcript.engine = "Test engine";
    if (!text.empty()) transcript.segments.emplace_back(0.0, 1.0, text);
    return transcript;
}

// Runs the service step by step on the test's own thread. Background work waits in a deque and the
// main queue waits to be pumped, so a test can look at the state between the end of a recording
// and its result. Calling make again builds a new service over the same settings and store, much
// like a restart; a newly assigned desktop reaches the service only that way.
class DictationServiceTest : public ::testing::Test {
protected:
    testsupport::TemporaryDirectory folder{"dictation-service"};
    std::shared_ptr<platform::ManualMainQueue> queue = std::make_shared<platform::ManualMainQueue>();
    std::shared_ptr<FakeDesktop> desktop = std::make_shared<FakeDesktop>();
    std::unique_ptr<platform::UserDefaults> defaults;
    std::deque<std::function<void()>> background;
    /// The engine's answers by recording file; missing: the text "hello world".
    std::map<fs::path, std::string> answers;
    std::optional<std::string> engineFailure;
    std::vector<fs::path> transcribed;
    // Declared last and so destroyed first, while the settings it holds by raw pointer and the
    // members its seams reach through this still exist.
    std::shared_ptr<DictationService> service;

    fs::path temp() const { return folder / "tmp"; }
    fs::path storeRoot() const { return folder / "Dictation"; }

    void SetUp() override {
        // Only the folder for recordings is made in advance; the store's folder is left for the
        // service to create.
        fs::create_directories(temp());
        defaults = std::make_unique<platform::UserDefaults>(folder / "settings.json");
    }

    void make() {
        vellacord::DictationSeams seams;
        seams.desktop = desktop;
        seams.storeRoot = storeRoot();
        seams.temporaryFolder = temp();
        seams.defaults = defaults.get();
        seams.speechChoice = [] { return vellacord::SpeechChoice::apple; };
        // The work is stored, not run, which holds the service in the transcribing phase until the
        // test calls runBackground.
        seams.runInBackground = [this](std::function<void()> work) { background.push_back(std::move(work)); };
        // The cancellation token is ignored on purpose of the setup: a cancelled job still
        // delivers its answer, and the service has to drop it. The file is noted before a failure
        // is thrown, so failed jobs are listed too.
        seams.transcribe = [this](const fs::path& file, vellacord::SpeechChoice, const platform::CancellationToken&) {
            transcribed.push_back(file);
            if (engineFailure) throw std::runtime_error(*engineFailure);
            // Looked up when the job runs, not when it is queued. A test can therefore enter the
            // answer after dictate has returned the file's path.
            const auto answer = answers.find(file);
            return transcriptOf(answer == answers.end() ? "hello world" : answer->second);
        };
        service = DictationService::make(std::move(seams), queue);
        // Finishes whatever creation queued, so that later checks of the number of waiting jobs
        // start from zero.
        runBackground();
    }

    // Runs jobs until none is left, including those added on the way, then delivers what they
    // posted to the main queue. The clock isn't moved, so delayed steps such as the clipboard's
    // return stay pending.
    void runBackground() {
        while (!background.empty()) {
            // Taken off the deque before it runs, so a job that adds more work finds the deque
            // without itself.
            auto work = std::move(background.front());
            background.pop_front();
            work();
        }
        queue->runPending();
    }

    /// Records for `seconds` and stops; the transcription is left waiting.
    fs::path dictate(double seconds) {
        service->beginRecording();
        EXPECT_EQ(service->phase(), Phase::recording);
        const fs::path file = desktop->current->file;
        // Set before stopping, because the length at that moment decides whether the recording is
        // transcribed and is what the history stores.
        desktop->current->seconds = seconds;
        service->finishRecording();
        return file;
    }

    // Collects the plain text alone, so the marker that accompanies typed text doesn't show up in
    // comparisons.
    std::vector<std::string> plainTexts() const {
        std::vector<std::string> texts;
        for (const auto& item : desktop->board->contents)
            for (const auto& [type, data] : item.representations)
                if (type == Clipboard::plainTextType) texts.push_back(data);
        return texts;
    }
};

TEST_F(DictationServiceTest, CreationReadsTheSettingsAndSweepsOnlyOwnRecordings) {
    struct Case {
        nlohmann::json style, keep, days, autoType;
        std::string styleID;
        bool keepHistory;
        std::int64_t historyDays;
        bool typing;
    };
    // The second row holds usable values, which are taken as they are, even a style id that names
    // no style. The last two hold wrong types, such as a number for the style, "yes" for a flag or
    // 7.5 for the days. Each of those falls back to the value for an unset key: the clean style,
    // history kept for 90 days, typing on.
    const std::vector<Case> cases{
        {nullptr, nullptr, nullptr, nullptr, DictationStyle::clean().id, true, 90, true},
        {"no-such-style", false, 7, false, "no-such-style", false, 7, false},
        {12, "yes", "7", 1, DictationStyle::clean().id, true, 90, true},
        {nullptr, nullptr, 7.5, nullptr, DictationStyle::clean().id, true, 90, true},
    };
    for (const auto& c : cases) {
        // All four keys are written in each round, so no value from the row before can leak into
        // the next.
        for (const auto& [key, value] : std::vector<std::pair<const char*, nlohmann::json>>{
                 {DictationService::styleKey, c.style},
                 {DictationService::keepHistoryKey, c.keep},
                 {DictationService::historyDaysKey, c.days},
                 {DictationService::autoTypeKey, c.autoType}})
            defaults->setObject(key, value);
        make();
        EXPECT_EQ(service->styleID(), c.styleID);
        EXPECT_EQ(service->keepHistory(), c.keepHistory);
        EXPECT_EQ(service->historyDays(), c.historyDays);
        EXPECT_EQ(service->autoType(), c.typing);
        EXPECT_EQ(service->phase(), Phase::idle);
    }

    // Of these items only the first, a regular .wav file with the service's prefix, may be swept.
    // The others share the prefix but are a .txt file, a symbolic link and a folder.
    const fs::path stale = temp() / "vellacord-dictation-0B9E1B70-5B0E-4C1F-9D3A-0E0F1A2B3C4D.wav";
    const fs::path other = temp() / "vellacord-dictation-notes.txt";
    const fs::path target = folder / "precious.wav";
    const fs::path link = temp() / "vellacord-dictation-link.wav";
    const fs::path dir = temp() / "vellacord-dictation-folder.wav";
    std::ofstream(stale) << "old";
    std::ofstream(other) << "keep";
    std::ofstream(target) << "keep";
    // The target lies outside the swept folder, so its survival shows that nothing was deleted
    // through the link.
    fs::create_symlink(target, link);
    fs::create_directory(dir);
    make();
    EXPECT_FALSE(fs::exists(stale));
    EXPECT_TRUE(fs::exists(other));
    EXPECT_TRUE(fs::is_symlink(link)) << "a link is never followed or removed";
    EXPECT_TRUE(fs::exists(target));
    EXPECT_TRUE(fs::is_directory(dir));
}

TEST_F(DictationServiceTest, TheShortcutRegistersOnceAndATakenKeyLeavesTheMenuWorking) {
    make();
    service->start();
    // The second call finds the shortcut registered and must not ask the desktop again.
    service->start();
    EXPECT_EQ(desktop->hotKeyRegistrations, 1);
    EXPECT_TRUE(service->hotKeyRegistered());
    EXPECT_FALSE(service->message());

    // Presses toggle; a press while transcribing changes nothing.
    desktop->pressed();
    EXPECT_EQ(service->phase(), Phase::recording);
    desktop->current->seconds = 2;
    desktop->pressed();
    EXPECT_EQ(service->phase(), Phase::transcribing);
    desktop->pressed();
    EXPECT_EQ(service->phase(), Phase::transcribing);
    // The third press neither queued a second job nor stopped the waiting one.
    EXPECT_EQ(background.size(), 1u);
    runBackground();
    EXPECT_EQ(service->phase(), Phase::idle);

    // The fixture's pointer alone changes here; the service built earlier keeps its old desktop
    // until make replaces it.
    desktop = std::make_shared<FakeDesktop>();
    desktop->hotKeyTaken = true;
    make();
    service->start();
    EXPECT_FALSE(service->hotKeyRegistered());
    EXPECT_EQ(service->message(), "Another app is using Ctrl+Alt+Space. Start dictation from the tray menu instead.");
    service->beginRecording();
    EXPECT_EQ(service->phase(), Phase::recording);
    // Starting a recording clears the message left from before.
    EXPECT_FALSE(service->message());
}

TEST_F(DictationServiceTest, ADictationIsTypedRestoresTheClipboardAndIsKept) {
    make();
    std::vector<DictationService::Field> heard;
    service->addChangeObserver([&](DictationService::Field field) { heard.push_back(field); });
    // One item in two formats, so the check after the delay proves that the HTML comes back along
    // with the plain text.
    const std::vector<ClipboardItem> earlier{
        ClipboardItem{{{"text/html", "<b>earlier</b>"}, {Clipboard::plainTextType, "earlier"}}}};
    desktop->board->contents = earlier;

    service->beginRecording();
    ASSERT_EQ(service->phase(), Phase::recording);
    EXPECT_EQ(service->targetApp(), "Editor");
    EXPECT_EQ(desktop->sounds, std::vector<std::string>{"Tink"});
    const fs::path file = desktop->current->file;
    EXPECT_EQ(file.parent_path(), temp());
    EXPECT_TRUE(file.filename().string().starts_with("vellacord-dictation-"));
    EXPECT_EQ(file.extension(), ".wav");
    ASSERT_EQ(service->recordingURL(), file);

    // Levels every 0.1 s.
    for (const auto& [power, level] : std::vector<std::pair<float, double>>{
             {-160.0f, 0.0}, {-50.0f, 0.0}, {-25.0f, 0.5}, {0.0f, 1.0}, {6.0f, 1.0}, {-37.5f, 0.25}}) {
        // The level rises evenly from 0 at a power of -50 to 1 at 0, and is held within that
        // range. So -25 gives 0.5, -37.5 gives (50 - 37.5) / 50 = 0.25, and 6 stays at 1.
        desktop->current->power = power;
        // The power is set first, since the tick that falls due here is what reads it.
        queue->advanceClock(DictationService::meterInterval);
        queue->runPending();
        EXPECT_DOUBLE_EQ(service->level(), level) << power;
    }

    desktop->current->seconds = 4.25;
    service->finishRecording();
    EXPECT_TRUE(desktop->current->stopped);
    EXPECT_EQ(service->phase(), Phase::transcribing);
    // The last tick left the level at 0.25; stopping resets it, so no stale level stays on
    // display.
    EXPECT_EQ(service->level(), 0);
    EXPECT_EQ(desktop->sounds, (std::vector<std::string>{"Tink", "Pop"}));
    runBackground();

    EXPECT_EQ(service->phase(), Phase::idle);
    EXPECT_FALSE(service->message());
    EXPECT_FALSE(fs::exists(file)) << "the recording goes once it is transcribed";
    EXPECT_EQ(desktop->pastes, std::vector<std::string>{"Editor"});
    ASSERT_EQ(desktop->board->contents.size(), 1u);
    // Text and marker belong to one item, so a single write puts both on the clipboard together.
    EXPECT_EQ(desktop->board->contents[0].representations,
              (std::vector<std::pair<std::string, std::string>>{{Clipboard::plainTextType, "Hello world."},
                                                                {Clipboard::transientType, "secret"}}));
    EXPECT_EQ(desktop->board->selection, "") << "only windows that paste the selection get it";

    // Stops one millisecond short of the delay, which pins the moment of the return from both
    // sides: still the dictated text here, the earlier content one millisecond later.
    queue->advanceClock(DictationService::clipboardRestoreDelay - std::chrono::milliseconds(1));
    queue->runPending();
    EXPECT_EQ(plainTexts(), std::vector<std::string>{"Hello world."});
    queue->advanceClock(std::chrono::milliseconds(1));
    queue->runPending();
    EXPECT_EQ(desktop->board->contents, earlier);

    ASSERT_EQ(service->history().entries.size(), 1u);
    const auto& entry = service->history().entries[0];
    // The engine answered "hello world"; the capital and the full stop were added before delivery,
    // and the history keeps the finished text.
    EXPECT_EQ(entry.text, "Hello world.");
    EXPECT_EQ(entry.style, DictationStyle::clean().name);
    EXPECT_EQ(entry.seconds, 4.25);
    EXPECT_EQ(entry.engine, "Test engine");
    EXPECT_EQ(entry.app, "Editor");
    // A second store reads the files afresh, which shows that the entry reached the disk and not
    // just the service's memory.
    const auto saved = vellacord::DictationStore(storeRoot()).loadHistory();
    ASSERT_EQ(saved.entries.size(), 1u);
    EXPECT_EQ(saved.entries[0].id, entry.id);
    EXPECT_EQ(saved.entries[0].text, entry.text);
    for (auto field : {DictationService::Field::phase, DictationService::Field::level, DictationService::Field::history})
        EXPECT_NE(std::find(heard.begin(), heard.end(), field), heard.end());
}

TEST_F(DictationServiceTest, HowTheTextIsDeliveredAndWhatTheUserIsTold) {
    struct Case {
        const char* name;
        bool autoType;
        bool typing;
        std::optional<FrontApplication> front;
        bool pasteSends;
        bool typed;
        std::optional<std::string> message;
    };
    const FrontApplication other{"Editor", "editor", false, false};
    // The last flag is pastesSelection: such a window has to find the text in the selection as
    // well as on the clipboard.
    const FrontApplication xterm{"XTerm", "XTerm", false, true};
    // The third flag marks the program's own window, which is never typed into.
    const FrontApplication own{"Vellacord", "vellacord", true, false};
    // If typing is off or the program's own window is in front, the message says just that the
    // text was copied. Where typing was wanted but couldn't happen, a second sentence gives the
    // cause. Typed text needs no message.
    const std::vector<Case> cases{
        {"typed", true, true, other, true, true, std::nullopt},
        {"xterm", true, true, xterm, true, true, std::nullopt},
        {"typing off", false, true, other, true, false, "Copied to the clipboard."},
        {"own window", true, true, own, true, false, "Copied to the clipboard."},
        {"no XTest", true, false, other, true, false,
         "Copied to the clipboard. Typing into other apps needs an X11 desktop with the XTest extension."},
        {"no focus", true, true, std::nullopt, true, false,
         "Copied to the clipboard. No window of another app had the keyboard focus, so nothing was typed."},
        {"keys not sent", true, true, other, false, false,
         "Copied to the clipboard. The keys to paste it could not be sent, so nothing was typed."},
    };
    for (const auto& c : cases) {
        // A new desktop for each row, and the store removed at the end of the loop, keep paste
        // lists and history counts from adding up.
        desktop = std::make_shared<FakeDesktop>();
        desktop->typing = c.typing;
        desktop->front = c.front;
        desktop->pasteSends = c.pasteSends;
        desktop->board->copyElsewhere("earlier");
        make();
        // Set in each round after creation, because the choice is stored in the shared settings
        // and make would otherwise pick up the one from the row before.
        service->setAutoType(c.autoType);
        dictate(2);
        runBackground();
        EXPECT_EQ(service->message(), c.message) << c.name;
        // A paste is also recorded when sending the keys fails, so that row has an attempt
        // although nothing was typed. In the other untyped rows no attempt may be made.
        EXPECT_EQ(!desktop->pastes.empty(), c.typed || !c.pasteSends) << c.name << ": keys are sent only to another app";
        EXPECT_EQ(plainTexts(), std::vector<std::string>{"Hello world."}) << c.name;
        // Two formats mean text plus marker, one means an ordinary copy. After a failed paste the
        // text must be unmarked again, since it is then there for the user to keep.
        const bool marked = desktop->board->contents[0].representations.size() == 2;
        EXPECT_EQ(marked, c.typed) << c.name << ": only typed text carries the transient marker";
        // The row without a front window has typed set to false, so the empty optional is never
        // dereferenced.
        EXPECT_EQ(desktop->board->selection, c.typed && c.front->pastesSelection ? "Hello world." : "") << c.name;
        queue->advanceClock(DictationService::clipboardRestoreDelay);
        queue->runPending();
        // The earlier content returns only after typing. A text that was merely copied stays, as
        // the clipboard is then the one place where the user can get it.
        EXPECT_EQ(plainTexts(), std::vector<std::string>{c.typed ? "earlier" : "Hello world."}) << c.name;
        EXPECT_EQ(service->history().entries.size(), 1u) << c.name;
        fs::remove_all(storeRoot());
    }
}

TEST_F(DictationServiceTest, TheClipboardIsLeftAloneWhenSomethingWasCopiedOrItWasEmpty) {
    make();
    desktop->board->copyElsewhere("earlier");
    dictate(2);
    runBackground();
    // This raises the change count after the service's own write, so the pending return has to
    // notice it and leave the newer copy in place.
    desktop->board->copyElsewhere("copied during the delay");
    queue->advanceClock(DictationService::clipboardRestoreDelay);
    queue->runPending();
    EXPECT_EQ(plainTexts(), std::vector<std::string>{"copied during the delay"});

    // With nothing there before, there is nothing to put back, and the clipboard isn't emptied
    // instead.
    desktop->board->contents.clear();
    dictate(2);
    runBackground();
    queue->advanceClock(DictationService::clipboardRestoreDelay);
    queue->runPending();
    ASSERT_EQ(desktop->board->contents.size(), 1u);
    EXPECT_EQ(desktop->board->contents[0].representations.size(), 2u) << "the dictated text stays, marked";
}

TEST_F(DictationServiceTest, ShortSilentFailedAndTooLongRecordings) {
    make();
    // Too short: no transcription, no file.
    const fs::path shortFile = dictate(0.4);
    EXPECT_EQ(service->phase(), Phase::idle);
    EXPECT_EQ(service->message(), "That was too short to transcribe.");
    EXPECT_FALSE(fs::exists(shortFile));
    // No job was queued, so the engine never gets to see a recording of 0.4 seconds.
    EXPECT_TRUE(background.empty());

    // Nothing heard: nothing copied, nothing kept.
    answers[dictate(3)] = "";
    runBackground();
    EXPECT_EQ(service->message(), "Nothing was heard.");
    // Only the service's own writes are counted, so zero shows that the clipboard wasn't touched
    // even briefly.
    EXPECT_EQ(desktop->board->writes, 0);
    EXPECT_TRUE(service->history().entries.empty());

    // The engine fails.
    engineFailure = "The speech model is not on this computer.";
    const fs::path failed = dictate(3);
    runBackground();
    EXPECT_EQ(service->phase(), Phase::idle);
    EXPECT_EQ(service->message(), "Dictation failed. Try again. If it keeps failing, restart Vellacord. Detail: The "
                                  "speech model is not on this computer.");
    EXPECT_FALSE(fs::exists(failed));
    // Cleared, or the five-minute recording below would fail as well.
    engineFailure.reset();

    // Five minutes stop the recording at the next level tick, which is then transcribed.
    service->beginRecording();
    // Just under the limit, so the tick must let the recording run on. The limit goes by the
    // recorder's own time, not by the queue's clock, which moves only two meter intervals in this
    // part.
    desktop->current->seconds = 299.9;
    queue->advanceClock(DictationService::meterInterval);
    queue->runPending();
    EXPECT_EQ(service->phase(), Phase::recording);
    desktop->current->seconds = 300;
    queue->advanceClock(DictationService::meterInterval);
    queue->runPending();
    EXPECT_EQ(service->phase(), Phase::transcribing);
    EXPECT_EQ(service->message(), "Dictation stopped at 5 minutes.");
    runBackground();
    EXPECT_EQ(service->history().entries.size(), 1u);
    // The entry gets the recorder's time at the stop, the full 300 seconds.
    EXPECT_EQ(service->history().entries[0].seconds, 300);
}

TEST_F(DictationServiceTest, ARecorderThatCannotStartSaysWhy) {
    make();
    // The recorder's factory throws this text, and the service passes it on to the user after
    // "Detail: ".
    desktop->recorderFailure = "PulseAudio error 6: Connection refused";
    service->beginRecording();
    EXPECT_EQ(service->phase(), Phase::idle);
    EXPECT_EQ(service->message(), "Could not start recording. Check that a microphone is connected and that the sound "
                                  "settings let Vellacord use it, then try again. Detail: PulseAudio error 6: "
                                  "Connection refused");
    desktop->recorderFailure.reset();
    // Now the recorder is made but refuses to run. There is no error text to show, so the message
    // stays short, and the file that already exists has to be removed.
    desktop->recordStarts = false;
    service->beginRecording();
    EXPECT_EQ(service->phase(), Phase::idle);
    EXPECT_EQ(service->message(), "Could not start recording.");
    EXPECT_FALSE(fs::exists(desktop->current->file));
    // The start sound waits until recording has really begun, so neither failure plays it.
    EXPECT_TRUE(desktop->sounds.empty());
}

TEST_F(DictationServiceTest, CancellingDropsTheRecordingOrTheLateResult) {
    make();
    // While recording: the file goes, nothing is said or played.
    service->beginRecording();
    const fs::path recording = desktop->current->file;
    service->cancel();
    EXPECT_EQ(service->phase(), Phase::idle);
    EXPECT_FALSE(service->message());
    EXPECT_FALSE(fs::exists(recording));
    // The stop sound is missing: a cancelled recording ends silently, unlike a finished one.
    EXPECT_EQ(desktop->sounds, std::vector<std::string>{"Tink"});
    // At this power a running meter would set the level to 1, so a level of 0 after three
    // intervals proves that it has stopped.
    desktop->current->power = 0;
    queue->advanceClock(DictationService::meterInterval * 3);
    queue->runPending();
    EXPECT_EQ(service->level(), 0) << "no level tick after the cancel";

    // While transcribing, then a new dictation at once: only the new one is delivered.
    answers[dictate(2)] = "first one";
    // The queued job isn't taken back. The service just returns to idle at once, ready for the
    // next dictation, and has to recognise the late result later.
    service->cancel();
    EXPECT_EQ(service->phase(), Phase::idle);
    EXPECT_EQ(service->message(), "Dictation cancelled.");
    answers[dictate(2)] = "second one";
    // The cancelled job and the new one are both waiting, the cancelled one in front.
    ASSERT_EQ(background.size(), 2u);
    // When the first result arrives, the service is transcribing again for the second dictation.
    // The phase alone can't tell the two apart, so a result has to be matched to its own
    // dictation.
    runBackground();
    EXPECT_EQ(desktop->pastes.size(), 1u);
    EXPECT_EQ(plainTexts(), std::vector<std::string>{"Second one."});
    ASSERT_EQ(service->history().entries.size(), 1u);
    EXPECT_EQ(service->history().entries[0].text, "Second one.");
    for (const auto& file : transcribed) EXPECT_FALSE(fs::exists(file)) << "a cancelled job still deletes its file";
    // Three recordings were begun in this test, and cancelling two of them added nothing to the
    // number.
    EXPECT_EQ(service->generation(), 3);
}

TEST_F(DictationServiceTest, APasswordFieldKeepsTheTextOutOfTheHistory) {
    struct Case {
        int password;
        bool kept;
        bool known;
    };
    // Only a definite yes keeps the text out. If the desktop can't tell, the entry is kept, and
    // passwordFieldsKnown reports that the check isn't available.
    for (const auto& c : std::vector<Case>{{1, false, true}, {0, true, true}, {-1, true, false}}) {
        desktop = std::make_shared<FakeDesktop>();
        desktop->passwordState = c.password;
        make();
        EXPECT_EQ(service->passwordFieldsKnown(), c.known) << c.password;
        dictate(2);
        runBackground();
        EXPECT_EQ(desktop->pastes.size(), 1u) << "the text is still typed";
        EXPECT_EQ(service->history().entries.size(), c.kept ? 1u : 0u) << c.password;
        // Removes what this row saved, so the next service starts with an empty history.
        fs::remove_all(storeRoot());
    }
}

TEST_F(DictationServiceTest, HistorySettingsPruneClearAndRemove) {
    const platform::Date now = platform::Date::now();
    vellacord::DictationHistory stored;
    // The ages of 1, 10 and 100 days lie on both sides of the 30-day limit set later. As new
    // entries go to the front, the 100-day one ends up first.
    for (int days : {1, 10, 100}) {
        vellacord::DictationEntry entry;
        entry.date = now.addingSeconds(-days * 86400.0);
        entry.text = std::to_string(days);
        entry.style = "Clean";
        entry.engine = "e";
        stored.add(entry);
    }
    // Saved before the service exists, so that make has to load it from disk.
    vellacord::DictationStore(storeRoot()).save(stored);
    // Zero must be stored explicitly: an unset key means 90 days, a limit the 100-day entry
    // exceeds.
    defaults->setInteger(DictationService::historyDaysKey, 0);
    make();
    EXPECT_EQ(service->history().entries.size(), 3u) << "0 days keeps everything";
    // A new limit takes effect at once, in memory and on disk, without waiting for the next
    // dictation.
    service->setHistoryDays(30);
    EXPECT_EQ(service->history().entries.size(), 2u);
    EXPECT_EQ(vellacord::DictationStore(storeRoot()).loadHistory().entries.size(), 2u);
    EXPECT_EQ(defaults->integerForKey(DictationService::historyDaysKey), 30);

    // With the 100-day entry pruned, the front one is the 10-day entry; removing it is saved
    // straight away too.
    service->removeHistoryEntry(service->history().entries[0].id);
    EXPECT_EQ(vellacord::DictationStore(storeRoot()).loadHistory().entries.size(), 1u);

    // Switching the history off also discards what was kept so far, including the file, and
    // doesn't merely stop new entries.
    service->setKeepHistory(false);
    EXPECT_TRUE(service->history().entries.empty());
    EXPECT_FALSE(fs::exists(storeRoot() / "history.json"));
    EXPECT_FALSE(defaults->boolForKey(DictationService::keepHistoryKey));
    dictate(2);
    runBackground();
    EXPECT_TRUE(service->history().entries.empty()) << "nothing is kept while history is off";
    // Leaving an entry out because of the setting is no failure, so the user is told nothing.
    EXPECT_FALSE(service->message());
}

TEST_F(DictationServiceTest, LibraryChangesKeepTheStyleChoiceValidAndSave) {
    defaults->set(DictationService::styleKey, "gone");
    make();
    // A style id that names no style dictates with the clean style.
    dictate(2);
    runBackground();
    EXPECT_EQ(service->history().entries[0].style, DictationStyle::clean().name);
    // The fallback applies to the dictation alone; the stored choice isn't changed by it.
    EXPECT_EQ(service->styleID(), "gone");

    DictationStyle mine = DictationStyle::verbatim();
    mine.id = "mine";
    mine.name = "Mine";
    service->addStyle(mine);
    EXPECT_EQ(service->styleID(), DictationStyle::clean().id) << "the next library change resets it";
    service->setStyleID("mine");
    EXPECT_EQ(defaults->stringForKey(DictationService::styleKey), "mine");
    // The deleted style is the selected one, so the choice moves back to clean and is written to
    // the settings as well.
    service->deleteStyle(mine);
    EXPECT_EQ(service->styleID(), DictationStyle::clean().id);
    EXPECT_EQ(defaults->stringForKey(DictationService::styleKey), DictationStyle::clean().id);

    service->addToWordList("vella chord", "Vellacord");
    // The first entry is new and gets added. The second has the same heard text as an entry
    // already there but another replacement, so the existing one wins and is reported in
    // keptYours. The 2 passed in comes back as the skipped count.
    const auto merged = service->importWordList(
        {vellacord::DictionaryEntry(platform::UUID(), "", "Kestravine"),
         vellacord::DictionaryEntry(platform::UUID(), "vella chord", "Velacord")},
        2);
    EXPECT_EQ(merged.added, 1);
    EXPECT_EQ(merged.keptYours.size(), 1u);
    EXPECT_EQ(merged.skipped, 2);
    // Compares a fresh read from disk with the library in memory, so all changes up to here must
    // have been saved.
    EXPECT_EQ(vellacord::DictationStore(storeRoot()).loadLibrary(), service->library());
    EXPECT_EQ(service->library().dictionary.size(), 2u);

    // The dictionary reaches dictated text.
    answers[dictate(2)] = "I use vella chord daily";
    runBackground();
    // The replacement is the user's own spelling, not the imported "Velacord", which confirms what
    // the merge kept.
    EXPECT_EQ(service->history().entries[0].text, "I use Vellacord daily.");

    // A library that cannot be saved stays in memory and says so.
    fs::remove_all(storeRoot());
    // A regular file in the folder's place makes saving fail even for a user whom missing write
    // permission wouldn't stop. The unnamed stream closes at the end of the statement, so the file
    // is complete before the save.
    std::ofstream(storeRoot()) << "a file where the folder should be";
    service->updateLibrary([](vellacord::DictationLibrary& library) { library.snippets.clear(); });
    // Has to stop the test when there is no message, since the next line reads the optional.
    ASSERT_TRUE(service->message());
    // Only the beginning is compared, because the detail after it comes from the failed save and
    // may differ between systems.
    EXPECT_TRUE(service->message()->starts_with(
        "Could not save. Check that the folder is writable and the disk has free space, then try again. Detail: "));
}

} // namespace
