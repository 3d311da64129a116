#pragma once
// The application's dictation controller: Ctrl+Alt+Space (or the window's button, or the tray)
// starts a microphone recording into a temporary 16 kHz WAV file, the second press stops it, the
// speech engine chosen for files transcribes it, the dictation style, snippets and personal
// dictionary finish the text, and it is typed into the window in front or left on the clipboard.
// Finished dictations go into the history. The service also owns the dictation library and
// history in memory (the only writer of their files) and the dictation settings.
//
// Confinement. The service lives on its main queue: every member is called there, every field
// changes there and every change observer is told there. Transcription runs on a worker thread
// and comes back through the main queue; shortcut presses and level ticks arrive there too.
//
// Observation. After each change of a published field the change observers hear its `Field`.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Dispatch/Cancellation.hpp"
#include "Platform/Dispatch/MainQueue.hpp"
#include "Platform/Foundation/Date.hpp"
#include "Platform/Foundation/UUID.hpp"
#include "VellacordCore/Dictation/DictationDesktop.hpp"
#include "VellacordCore/Dictation/DictationHistory.hpp"
#include "VellacordCore/Dictation/DictationLibrary.hpp"
#include "VellacordCore/Dictation/DictationStore.hpp"
#include "VellacordCore/Dictation/WordListFile.hpp"
#include "VellacordCore/Settings/SpeechChoice.hpp"
#include "VellacordCore/Transcript/Transcript.hpp"

namespace platform {
class UserDefaults;
}

namespace vellacord {

/// What the service is made with. Empty members take the application's defaults.
struct DictationSeams {
    /// The shortcut, the front window, typing, the clipboard, sounds and the recorder; none: a
    /// desktop where none of them is available.
    std::shared_ptr<DictationDesktop> desktop;
    /// Transcribes a recording with the engine of a resolved choice; runs on a worker thread.
    /// Empty: the engine adapters.
    std::function<Transcript(const std::filesystem::path& file, SpeechChoice choice,
                             const platform::CancellationToken& token)>
        transcribe;
    /// The speech choice to use; empty: resolveSpeechChoice(storedSpeechChoice()).
    std::function<SpeechChoice()> speechChoice;
    /// The dictation folder; none: DictationStore::defaultRoot().
    std::optional<std::filesystem::path> storeRoot;
    /// Where recordings are made and swept; none: the temporary folder.
    std::optional<std::filesystem::path> temporaryFolder;
    /// The settings; none: platform::UserDefaults::standard().
    platform::UserDefaults* defaults = nullptr;
    /// The current time; empty: platform::Date::now.
    std::function<platform::Date()> now;
    /// Runs a transcription; empty: the shared worker pool.
    std::function<void(std::function<void()>)> runInBackground;
};

class DictationService : public std::enable_shared_from_this<DictationService> {
public:
    enum class Phase { idle, recording, transcribing };

    /// The published fields.
    enum class Field {
        phase,
        level,
        message,
        library,
        history,
        styleID,
        keepHistory,
        historyDays,
        autoType,
        accessibilityAllowed,
        passwordFieldsKnown,
    };
    using ChangeObserver = std::function<void(Field)>;

    // Settings keys.
    static constexpr const char* styleKey = "dictationStyle";
    static constexpr const char* keepHistoryKey = "dictationKeepHistory";
    static constexpr const char* historyDaysKey = "dictationHistoryDays";
    static constexpr const char* autoTypeKey = "dictationAutoType";

    // Timing.
    static constexpr std::chrono::milliseconds meterInterval{100};
    static constexpr double longestRecordingSeconds = 300;
    static constexpr double shortestRecordingSeconds = 0.5;
    static constexpr std::chrono::milliseconds clipboardRestoreDelay{1500};
    /// Temporary recordings: this prefix, an upper-case UUID and ".wav".
    static constexpr const char* recordingPrefix = "vellacord-dictation-";

    /// The shortcut's name for the user: "Ctrl+Alt+Space".
    static const std::string& shortcutName();
    /// The level for an average power in dBFS: (power + 50) / 50 within 0…1.
    static double levelForPower(float decibels);

    /// A service on `mainQueue` (by default the process-wide one), made as the shared one is:
    /// library and history loaded, history pruned, stale recordings swept. Call it on the main queue.
    static std::shared_ptr<DictationService> make(DictationSeams seams = {},
                                                  std::shared_ptr<platform::MainQueue> mainQueue = nullptr);
    /// The application's service, made on first use with the seams given to configureShared and
    /// kept for the life of the process.
    static DictationService& shared();
    /// The seams the shared service is made with; only before its first use.
    static void configureShared(DictationSeams seams);

    DictationService(const DictationService&) = delete;
    DictationService& operator=(const DictationService&) = delete;
    /// Abandons a recording (its file is deleted); a running transcription's result is dropped.
    ~DictationService();

    std::size_t addChangeObserver(ChangeObserver observer);
    void removeChangeObserver(std::size_t token);

    // ----- Published fields -----

    Phase phase() const { return phase_; }
    /// The microphone level while recording, 0…1.
    double level() const { return level_; }
    /// The last status or error sentence for the user.
    const std::optional<std::string>& message() const { return message_; }
    const DictationLibrary& library() const { return library_; }
    const DictationHistory& history() const { return history_; }
    /// The chosen style's id (may name no style: the clean style is used then).
    const std::string& styleID() const { return styleID_; }
    /// Writes "dictationStyle".
    void setStyleID(const std::string& id);
    bool keepHistory() const { return keepHistory_; }
    /// Writes "dictationKeepHistory"; turning it off clears the history and deletes its file.
    void setKeepHistory(bool keep);
    /// Days an entry stays; 0 or less: for ever.
    std::int64_t historyDays() const { return historyDays_; }
    /// Writes "dictationHistoryDays", then prunes.
    void setHistoryDays(std::int64_t days);
    /// Whether finished text is typed into the window in front.
    bool autoType() const { return autoType_; }
    /// Writes "dictationAutoType".
    void setAutoType(bool on);
    /// Whether typing into other applications works here (X11 with XTest).
    bool accessibilityAllowed() const { return accessibilityAllowed_; }
    /// Asks the desktop again and publishes the answer.
    void refreshAccessibility();
    /// Whether a focused password field can be told apart here (an accessibility bus answered
    /// the last time it was asked); false until the first answer.
    bool passwordFieldsKnown() const { return passwordFieldsKnown_; }

    // ----- Other state -----

    /// The application in front when the current or last recording began.
    const std::optional<std::string>& targetApp() const { return targetApp_; }
    /// Whether the shortcut is registered.
    bool hotKeyRegistered() const { return hotKey_ != nullptr; }
    /// Counts started and cancelled transcriptions.
    std::int64_t generation() const { return generation_; }
    /// The temporary recording while recording.
    const std::optional<std::filesystem::path>& recordingURL() const { return recordingURL_; }

    // ----- Operations -----

    /// Registers the shortcut once; when it is taken, says so in `message` (a later start()
    /// tries again).
    void start();
    /// idle: beginRecording(); recording: finishRecording(); transcribing: nothing.
    void toggle();
    /// Starts recording (callers call it while idle).
    void beginRecording();
    /// Stops recording and starts the transcription (too short: nothing is transcribed).
    void finishRecording();
    /// Abandons the recording or the transcription in progress.
    void cancel();

    /// Applies an edit to the library, then keeps the style choice valid and saves.
    void updateLibrary(const std::function<void(DictationLibrary&)>& change);
    /// The review window's replace-all: adds the pair to the dictionary and saves; returns
    /// whether the dictionary changed (a save failure is told in `message`).
    bool addToWordList(const std::string& heard, const std::string& written);
    /// Merges decoded word-list entries into the dictionary and saves; returns the counts.
    WordListFile::MergeResult importWordList(const std::vector<DictionaryEntry>& entries, std::int64_t skipped);
    void addStyle(const DictationStyle& style);
    /// Removes every custom style with this style's id.
    void deleteStyle(const DictationStyle& style);

    /// Empties the history and deletes its file.
    void clearHistory();
    /// Removes the entry and saves; a save error is ignored.
    void removeHistoryEntry(const platform::UUID& id);
    /// Removes entries older than historyDays (when above 0) and saves when any went.
    void pruneHistory();

    /// Types the text into the window in front, or copies it; true when it was typed (the old
    /// clipboard then comes back after clipboardRestoreDelay unless something was copied since).
    bool pasteIntoFrontApp(const std::string& text);

private:
    struct Private {};
    enum class Delivery { typed, copiedOff, copiedOwnApp, copiedNotAllowed, copiedNoWindow, copiedNotSent, notCopied };

public:
    DictationService(Private, DictationSeams seams, std::shared_ptr<platform::MainQueue> mainQueue);

private:
    void setUp();
    void publish(Field field);
    void setPhase(Phase phase);
    void setLevel(double level);
    void setMessage(std::optional<std::string> message);
    void sweepStaleRecordings();
    void startRecorder();
    void scheduleLevelTick(std::uint64_t session);
    void levelTick(std::uint64_t session);
    void stopMeter();
    void runJob(std::filesystem::path file, SpeechChoice choice, std::int64_t generation, bool secureInput,
                double seconds, std::optional<std::string> targetApp);
    void finish(const Transcript& transcript, std::int64_t generation, bool secureInput, double seconds,
                const std::optional<std::string>& targetApp);
    void fail(const std::string& description, std::int64_t generation);
    void libraryChanged();
    Delivery deliver(const std::string& text);
    void removeFile(const std::filesystem::path& file) const;

    DictationSeams seams_;
    std::shared_ptr<platform::MainQueue> main_;
    platform::UserDefaults* defaults_;
    DictationStore store_;
    std::filesystem::path temporaryFolder_;

    Phase phase_ = Phase::idle;
    double level_ = 0;
    std::optional<std::string> message_;
    DictationLibrary library_;
    DictationHistory history_;
    std::string styleID_;
    bool keepHistory_ = true;
    std::int64_t historyDays_ = 90;
    bool autoType_ = true;
    bool accessibilityAllowed_ = false;
    bool passwordFieldsKnown_ = false;

    std::unique_ptr<DictationRecorder> recorder_;
    std::optional<std::filesystem::path> recordingURL_;
    /// Numbers the recordings, so a level tick of an earlier one does nothing.
    std::uint64_t recordingSession_ = 0;
    bool meterRunning_ = false;
    std::optional<std::string> targetApp_;
    std::unique_ptr<HotKeyRegistration> hotKey_;
    std::shared_ptr<platform::CancellationSource> transcription_;
    std::int64_t generation_ = 0;

    std::map<std::size_t, ChangeObserver> observers_;
    std::size_t nextObserver_ = 0;
};

} // namespace vellacord
