#pragma once
// The document controller: the one open review document and everything the windows show or do
// with it. It keeps the review state derived from the document current (identifier detection
// runs on a worker, and only the newest run is applied), applies decisions and edits, runs
// Replace All with undo, opens and saves documents, writes the redacted copy and drives the
// player.
//
// Confinement. The controller lives on the main queue: every member is called there and every
// field changes there. Work that waits (detection) runs on a worker and comes back through the
// main queue before it touches a field. Timed work (the result message's 4 seconds, the 0.35 s
// pause after typing) uses the main queue's delayed posts.
//
// Observation. Each published field tells the change observers after every assignment, also
// when the value did not change; the application turns these into signals. The fields of one
// derivation (turns, findings, counts, preview codes) are all stored before the first is told.
// The playback position and the word under it live in `clock()` and `playhead()`, so that their
// ten updates a second reach only the views that show them.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Platform/Dispatch/Cancellation.hpp"
#include "Platform/Dispatch/Executor.hpp"
#include "Platform/Dispatch/MainQueue.hpp"
#include "VellacordCore/AppModel/AppModelSeams.hpp"
#include "VellacordCore/AppModel/PlaybackClock.hpp"
#include "VellacordCore/Recording/RecorderControl.hpp"
#include "VellacordCore/Recording/RecordingJournal.hpp"
#include "VellacordCore/Recording/RecordingMeter.hpp"
#include "VellacordCore/Review/Playhead.hpp"
#include "VellacordCore/Review/ReviewDerived.hpp"
#include "VellacordCore/Review/ReviewDocument.hpp"
#include "VellacordCore/Review/TurnFindingsIndex.hpp"
#include "VellacordCore/Speakers/ModelRecommendation.hpp"
#include "VellacordCore/Transcription/Engines/LanguageCapabilities.hpp"
#include "VellacordCore/Transcription/Engines/LanguagePicker.hpp"
#include "VellacordCore/Transcription/Engines/PowerPolicy.hpp"

namespace platform {
class Logger;
}

namespace vellacord {

class CallRecorder;
class RecordingTrash;
struct ReplaceAllResult;
struct ExportSheetState;
enum class ExportOutcome;
struct DiarizerEngine;

/// What the transcription pipeline made of one file.
struct TranscriptionOutcome {
    ReviewDocument document;
    /// Why the document has no speakers when the speaker step failed (the recognised words are
    /// kept); none when it ran.
    std::optional<std::string> speakerProblem;
};

class AppModel : public std::enable_shared_from_this<AppModel> {
public:
    /// The published fields, in declaration order.
    enum class Field {
        doc,
        fileURL,
        isDirty,
        status,
        statusIsResult,
        errorMessage,
        turns,
        findings,
        misses,
        wordKinds,
        findingStarts,
        previewKey,
        summary,
        findingByWord,
        turnFindings,
        /// Which detectors produced `findings`, and what to tell the user when one could not run.
        detection,
        selectedKey,
        scrollToTurn,
        showRedactedPreview,
        editingTurn,
        showExport,
        isRecording,
        isRecordingPaused,
        isCallRecording,
        showCallConsent,
        interruptedRecordings,
        isRecovering,
        isPlaying,
        rate,
        isRechecking,
        showReplaceAll,
        suggestBetterModel,
        isProcessing,
        languageCapabilities,
        pendingRetranscribe,
        isBatchRunning,
        modelNote,
    };
    /// Told after each assignment of a published field.
    using ChangeObserver = std::function<void(Field)>;
    /// A change made to a copy of the open document.
    using DocumentChange = std::function<void(ReviewDocument&)>;

    // Timing.
    /// How long a result message stays in the status line.
    static constexpr std::chrono::milliseconds resultLifetime{4000};
    /// The quiet time after an edit before detection runs again.
    static constexpr std::chrono::milliseconds editDebounce{350};
    /// How often the player reports its position while playing.
    static constexpr std::chrono::milliseconds tickInterval{100};
    /// A position this close to the end of the audio (or beyond) ends playback.
    static constexpr double endOfFileMargin = 0.05;
    /// Selecting a finding or a find match starts playback this long before its first word.
    static constexpr double leadIn = 0.8;
    /// The longest pause inside one review turn.
    static constexpr double turnGap = 6;

    /// A controller on `mainQueue` (by default the process-wide one). Detection runs on `worker`,
    /// by default a serial dispatch queue of its own.
    static std::shared_ptr<AppModel> make(AppModelSeams seams = {},
                                          std::shared_ptr<platform::MainQueue> mainQueue = nullptr,
                                          std::shared_ptr<platform::Executor> worker = nullptr);
    /// The application's controller, made on first use with the seams given to configureShared
    /// (none when it was never called) and kept for the life of the process.
    static AppModel& shared();
    /// The seams the shared controller is made with; only before its first use.
    static void configureShared(AppModelSeams seams);

    AppModel(const AppModel&) = delete;
    AppModel& operator=(const AppModel&) = delete;
    ~AppModel();

    std::size_t addChangeObserver(ChangeObserver observer);
    void removeChangeObserver(std::size_t token);

    // ----- Published fields -----

    /// The open document; nullptr when none is open.
    const ReviewDocument* doc() const { return doc_.get(); }
    /// Replaces the open document and recomputes the review state. Prefer edit() for changes of
    /// the open document.
    void setDoc(std::optional<ReviewDocument> document);
    /// Where the open document was read from or will be saved to.
    const std::optional<std::filesystem::path>& fileURL() const { return fileURL_; }
    /// Names the file the open document will be saved to. Save asks before it replaces a file
    /// that this document was not read from or written to (such as an older transcription of the
    /// same audio).
    void setFileURL(std::optional<std::filesystem::path> url);
    bool isDirty() const { return isDirty_; }
    void setIsDirty(bool value);
    const std::optional<std::string>& status() const { return status_; }
    /// Any new status, progress included, is no longer a finished result.
    void setStatus(std::optional<std::string> value);
    bool statusIsResult() const { return statusIsResult_; }
    void setStatusIsResult(bool value);
    const std::optional<std::string>& errorMessage() const { return errorMessage_; }
    void setErrorMessage(std::optional<std::string> value);

    // Derived from the document.
    const std::vector<ReviewTurn>& turns() const { return turns_; }
    const std::vector<Finding>& findings() const { return findings_; }
    const std::vector<ReviewDocument::PossibleMiss>& misses() const { return misses_; }
    const std::map<std::size_t, IdentifierKind>& wordKinds() const { return wordKinds_; }
    const std::map<std::size_t, Finding>& findingStarts() const { return findingStarts_; }
    const RedactionKey& previewKey() const { return previewKey_; }
    const ReviewDocument::ReviewSummary& summary() const { return summary_; }
    const std::map<std::size_t, Finding>& findingByWord() const { return findingByWord_; }
    const TurnFindingsIndex& turnFindings() const { return turnFindings_; }
    const DetectionReport& detection() const { return detection_; }

    const std::optional<std::string>& selectedKey() const { return selectedKey_; }
    void setSelectedKey(std::optional<std::string> value);
    std::optional<std::size_t> scrollToTurn() const { return scrollToTurn_; }
    void setScrollToTurn(std::optional<std::size_t> value);
    bool showRedactedPreview() const { return showRedactedPreview_; }
    void setShowRedactedPreview(bool value);
    std::optional<std::size_t> editingTurn() const { return editingTurn_; }
    void setEditingTurn(std::optional<std::size_t> value);
    bool showExport() const { return showExport_; }
    void setShowExport(bool value);

    // Recording (driven by the recording controls).
    bool isRecording() const { return isRecording_; }
    void setIsRecording(bool value);
    bool isRecordingPaused() const { return isRecordingPaused_; }
    void setIsRecordingPaused(bool value);
    bool isCallRecording() const { return isCallRecording_; }
    void setIsCallRecording(bool value);
    bool showCallConsent() const { return showCallConsent_; }
    void setShowCallConsent(bool value);
    const std::vector<RecordingJournal>& interruptedRecordings() const { return interruptedRecordings_; }
    void setInterruptedRecordings(std::vector<RecordingJournal> value);
    bool isRecovering() const { return isRecovering_; }
    void setIsRecovering(bool value);
    RecordingMeter& meter() { return meter_; }
    bool isStartingRecording = false;
    /// The running call recorder when the recorder library made it (the windows pause, resume,
    /// discard and stop it for a quit); nullptr when none.
    const std::shared_ptr<CallRecorder>& callRecorder() const { return callRecorder_; }
    /// Holds `recorder` as the running recording (the recording states are set by the caller).
    void setCallRecorder(std::shared_ptr<CallRecorder> recorder) { callRecorder_ = std::move(recorder); }
    /// The recorder this controller started and drives; nullptr when none.
    RecorderControl* recorderControl() const { return recorder_.get(); }
    /// Whether the meter's refresh timer runs.
    bool meterTimerRunning() const { return meterTimer_.has_value(); }
    /// The window's name for offerCallRecording().
    void requestCallRecording() { offerCallRecording(); }

    // Playback.
    PlaybackClock& clock() { return clock_; }
    Playhead& playhead() { return playhead_; }
    bool isPlaying() const { return isPlaying_; }
    /// Hands the clock's time and the new flag to the playhead.
    void setIsPlaying(bool value);
    float rate() const { return rate_; }
    void setRate(float value);
    /// The current player; nullptr when none.
    platform::MediaPlayer* player() const { return player_.get(); }

    bool isRechecking() const { return isRechecking_; }
    bool showReplaceAll() const { return showReplaceAll_; }
    void setShowReplaceAll(bool value);
    bool suggestBetterModel() const { return suggestBetterModel_; }
    void setSuggestBetterModel(bool value);

    // Transcription.
    bool isProcessing() const { return isProcessing_; }
    void setIsProcessing(bool value);
    const std::optional<LanguageCapabilities>& languageCapabilities() const { return languageCapabilities_; }
    void setLanguageCapabilities(std::optional<LanguageCapabilities> value);
    const std::optional<std::string>& pendingRetranscribe() const { return pendingRetranscribe_; }
    void setPendingRetranscribe(std::optional<std::string> value);
    bool isBatchRunning() const { return isBatchRunning_; }
    void setIsBatchRunning(bool value);
    /// Standardised paths of watched-folder files handed to the queue and not yet started.
    std::set<std::string> watchedSources;

    /// The transcription queue, made on first use.
    TranscriptionQueue& queue();
    /// True while a file is transcribed, a batch runs or the queue runs (reading it makes the
    /// queue when there is none yet).
    bool isBusy();
    /// Hands files to the queue; refused with a message while the review window transcribes.
    void enqueue(const std::vector<std::filesystem::path>& files);
    /// Marks files as coming from the watched folder, just before the watched-folder service
    /// queues them: their saved documents get its Markdown export.
    void noteWatchedSources(const std::vector<std::filesystem::path>& files);

    // ----- Transcription -----

    /// The suggested speech model; none when nothing was suggested.
    const std::optional<ModelRecommendation::Choice>& modelNote() const { return modelNote_; }
    void setModelNote(std::optional<ModelRecommendation::Choice> value);
    /// The banner sentence for `modelNote`; empty without one.
    std::string modelSuggestionText() const;
    /// Progress of the running job, from any thread: shown only while the job still runs.
    void reportProgress(const std::string& text);
    /// Stops the running job (the Stop button); nothing happens when none runs.
    void stopProcessing();
    /// At quit, before the application joins its background work: cancels the running
    /// transcription and identifier detection. What they still post to the main queue is never
    /// applied, and nothing is taken from a recovery that had not finished (its journal entry
    /// stays, so the next launch offers the recording again).
    void cancelWorkForQuit();
    /// The one-time suggestion of a speech model for a long file transcribed with the built-in
    /// engine; from any thread (the result reaches `modelNote` through the main queue).
    void checkModelSuggestion(const std::filesystem::path& url, SpeechEngine engine,
                              const std::optional<std::string>& language);
    /// The transcription pipeline: turns a file into a new document (engine, silence guard,
    /// speakers, the "You" track, vocabulary, notes). Runs off the main queue; publishes the
    /// language capabilities and the model-suggestion flag through it; never touches the open
    /// document. Throws the decoding and recognition errors, and platform::CancellationError when
    /// `token` is cancelled.
    TranscriptionOutcome makeDocument(const std::filesystem::path& url, const std::optional<std::string>& language,
                                      const PowerPolicy& power, const std::function<void(const std::string&)>& progress,
                                      const platform::CancellationToken& token);
    /// The speaker engine the "speakerEngine" setting picks.
    static DiarizerEngine speakerEngineChoice();
    /// Publishes the capabilities of the engine the speech choice selects (read off the main
    /// queue, published on it).
    void refreshLanguageCapabilities();
    /// The language notice of the open document, if it deserves one.
    std::optional<LanguageCheck::Notice> languageNotice() const;
    /// A document is open and its audio file exists.
    bool audioAvailable() const;
    /// Transcribes the open document's audio again in `language`.
    void retranscribe(const std::optional<std::string>& language);

    // ----- Recording -----

    /// Starts a microphone recording (the record button).
    void startRecording();
    /// Shows the call consent sheet, unless a recording runs or the status line is busy.
    void offerCallRecording();
    /// The consent sheet's start: starts a call recording.
    void startCallRecording();
    /// The common start once microphone access is granted.
    void beginRecording(bool call);
    /// Stops the recording and transcribes it ("Stop and transcribe").
    void stopRecording();
    /// Forgets the running recorder and resets the recording fields.
    void detachRecorder();
    /// Where recordings are written: Vellacord/Recordings in the user's data folder.
    static std::filesystem::path recordingsFolder();
    /// The recording's base name for a start time: "Recording " or "Call " and the local time as
    /// "yyyy-MM-dd HH.mm.ss", followed by " 2", " 3" … while a file of that name is in `folder`.
    static std::string recordingName(bool call, std::chrono::system_clock::time_point at,
                                     const std::filesystem::path& folder);

    // ----- Recovery -----

    /// Publishes the interrupted recordings that hold audio and forgets those that do not.
    void loadInterruptedRecordings(const RecordingJournalStore& store);
    /// Rebuilds an interrupted recording and transcribes it.
    void recover(const RecordingJournal& journal, const RecordingJournalStore& store);
    /// Moves an interrupted recording's files to `trash` and forgets its journal; on success the
    /// entry leaves `interruptedRecordings`, on failure it stays and the error line says why.
    void discardInterrupted(const RecordingJournal& journal, const RecordingJournalStore& store,
                            const RecordingTrash& trash);
    /// The interrupted recording the review window offers now: the first waiting one, none while
    /// a recording runs.
    std::optional<RecordingJournal> recoveryItem() const;
    /// The offer was dismissed: the first waiting recording leaves the list for this run (its
    /// journal stays on disk). Nothing changes while a recovery runs.
    void dismissRecoveryItem();
    /// Removes every waiting entry with this journal's id (the recovery sheet's "Later").
    void putOffInterrupted(const std::string& journalID);

    // ----- Status line -----

    /// Shows a finished result in the status line, cleared after resultLifetime unless a newer
    /// status has taken its place by then.
    void showResult(const std::string& message);
    /// The sentence of the banner that suggests better speech and speaker models; empty when both
    /// are installed.
    static std::string downloadSuggestionText();

    // ----- Document changes and derived state -----

    /// Applies a change that may affect findings (text, speakers, decisions, audio path).
    void edit(const DocumentChange& change);
    /// Applies a change to the consent record (a new one when there is none); no recheck.
    void editConsent(const std::function<void(ConsentRecord&)>& change);
    void setDraftSummary(std::optional<DraftSummary> summary);
    /// One-shot flags for a direct setDoc(): the next change is an edit (findings stay on show
    /// while the word count holds), or leaves the derived state as it is.
    bool nextChangeIsEdit = false;
    bool nextChangeKeepsDerived = false;
    /// How many derivations were started (the revision of the newest).
    std::uint64_t deriveRevision() const { return deriveRevision_; }

    // ----- Opening and saving -----

    /// Opens a review document (a ".json" file in any letter case), or starts transcribing any
    /// other file. A failed open keeps the open document and says why in `errorMessage`.
    void open(const std::filesystem::path& url);
    /// Asks first whether to save unsaved changes when a review document would replace them,
    /// then opens. Returns false when the user cancelled (nothing was opened).
    bool openAfterAsking(const std::filesystem::path& url);
    /// True when the open document may be replaced: no unsaved changes, or the user saved them
    /// (successfully) or chose not to.
    bool confirmReplacingUnsavedChanges();
    /// The same question before the application quits ("Save changes to … before quitting?"):
    /// true when it may quit, false when the user cancelled or the save did not happen.
    bool confirmQuittingWithUnsavedChanges();
    /// Saves to `fileURL`, or to a place the user picks.
    void save();
    /// Lets the user pick an audio or video file and attaches it.
    void presentAttachAudioPanel();
    /// Records the file as the document's audio and loads it into the player.
    void attachAudio(const std::filesystem::path& url);
    /// Applies a processing-log change; a cleanly saved document is saved again in place.
    void recordProcessingNote(const DocumentChange& change);
    void noteRedactedCopy();
    /// The open panel of the review window; its files are routed like a drop on the window.
    void presentOpenPanel();
    /// Writes the redacted transcript and its owner-only key file to a place the user picks.
    void saveRedactedCopy();
    /// The export sheet's "Export…": asks where to save (the name only), writes the file the
    /// sheet's choices describe (and, with identifiers replaced, the owner-only key file beside
    /// it) and records the export in the processing log. A failure sets `state.error`.
    ExportOutcome exportDocument(ExportSheetState& state, platform::Date now = platform::Date::now());
    /// Starts transcribing a file for the review window.
    void transcribe(const std::filesystem::path& url, const std::optional<std::string>& language = std::nullopt,
                    const std::vector<double>& pauses = {});

    // ----- Decisions and selection -----

    /// The finding whose occurrence key is `selectedKey`.
    std::optional<Finding> selectedFinding() const;
    /// The finding's occurrence key in the open document; empty without one.
    std::string occurrenceKey(const Finding& finding) const;
    /// Stores (or with none, removes) the decision; with `advance` and a decision, selects the
    /// next undecided finding.
    void decide(std::optional<ReviewDocument::Decision> decision, const Finding& finding, bool advance);
    void decideAllLike(ReviewDocument::Decision decision, const Finding& finding);
    /// Replaces every undecided finding and clears the selection.
    void redactAllRemaining();
    /// Start over: no decisions.
    void resetDecisions();
    /// Selects the next (or previous) finding without a decision after `key` (by default the
    /// selection), wrapping around; clears the selection when every finding is decided.
    void selectUndecidedFinding(const std::optional<std::string>& after, bool backward);
    /// Selects the finding, scrolls to its turn and, while paused, moves the player to just
    /// before it.
    void select(const Finding& finding);
    /// Moves the player (times below 0 count as 0) and, with `play`, starts it.
    void seek(double seconds, bool play);
    /// The code the redaction preview shows for the finding, or "[…]".
    std::string previewCode(const Finding& finding) const;
    /// Opens the editor of the turn being played, else of the selected finding, else the first.
    void editCurrentTurn();

    // ----- Replace All -----

    int replaceAllMatchCount(const std::string& search) const;
    /// Replaces every match, registers one undo step with `undoManager` and reports the count.
    void replaceAll(const std::string& search, const std::string& replacement, bool addToWordList,
                    const std::shared_ptr<UndoManager>& undoManager);

    // ----- Playback -----

    /// Drops the current player and, when `url` names an existing file, makes a new one.
    void loadPlayer(const std::optional<std::filesystem::path>& url);
    void togglePlayback();
    /// The length of the audio, else the end of the last word, else 0.
    double duration() const;

private:
    struct Private {};

public:
    AppModel(Private, AppModelSeams seams, std::shared_ptr<platform::MainQueue> mainQueue,
             std::shared_ptr<platform::Executor> worker);

private:
    template <class T>
    void assign(Field field, T& member, T value) {
        member = std::move(value);
        notify(field);
    }
    void notify(Field field);
    static const platform::Logger& logger();

    void storeDocument(std::shared_ptr<const ReviewDocument> document);
    void documentChanged();
    void startDerivation(std::shared_ptr<const ReviewDocument> document, bool wasEdit, std::uint64_t revision,
                         std::int64_t signature);
    void deriveInBackground(std::shared_ptr<const ReviewDocument> document, std::uint64_t revision,
                            std::int64_t signature, platform::CancellationToken token);
    void applyDerived(const ReviewDerived& derived);
    void clearFindings();
    void applyEdit(ReviewDocument document);

    bool fileIsJson(const std::optional<std::filesystem::path>& url) const;
    /// Both paths name one file, whether or not it exists yet.
    static bool isSameFileLocation(const std::filesystem::path& a, const std::filesystem::path& b);
    /// Writes the document; on failure sets the save error and returns false.
    bool writeDocument(const std::filesystem::path& target);
    std::optional<std::filesystem::path> runSavePanel(const SavePanelRequest& request);
    bool confirmUnsavedChanges(UnsavedChangesMoment moment);
    /// Another document took the open one's place: the undo steps made in it go.
    void forgetUndoSteps();

    void undoReplaceAll(const ReplaceAllResult& result, const std::string& source, const std::string& search,
                        const std::string& replacement, const std::weak_ptr<UndoManager>& undoManager);
    void tick(double seconds, std::uint64_t playerGeneration);

    /// Runs `work` off the main queue (the background seam, else a thread of its own).
    void runInBackground(std::function<void()> work, TaskPriority priority = TaskPriority::userInitiated);
    void runJob(const std::filesystem::path& url, const std::optional<std::string>& language, const PowerPolicy& power,
                const std::vector<double>& pauses, const platform::CancellationToken& token, std::uint64_t job);
    void finishJob(const std::filesystem::path& url, const std::vector<double>& pauses, std::uint64_t job,
                   std::optional<TranscriptionOutcome> outcome, std::exception_ptr error, bool cancelled);
    std::filesystem::path runQueuedJob(const std::filesystem::path& audio, const TranscriptionQueue::ProgressReporter& progress,
                                       const platform::CancellationToken& token);
    std::shared_ptr<TranscriptionQueue> makeQueue();
    void scheduleMeterTick(std::uint64_t generation);
    void finishStop(const std::shared_ptr<RecorderControl>& recorder, const RecordingJournalStore& store,
                    const RecorderControl::StopResult& result);

    AppModelSeams seams_;
    std::shared_ptr<platform::MainQueue> main_;
    std::shared_ptr<platform::Executor> worker_;
    std::map<std::size_t, ChangeObserver> observers_;
    std::size_t nextObserverToken_ = 0;

    std::shared_ptr<const ReviewDocument> doc_;
    std::optional<std::filesystem::path> fileURL_;
    /// `fileURL_` is the file this document was read from or last written to.
    bool fileURLHoldsDocument_ = false;
    bool isDirty_ = false;
    std::optional<std::string> status_;
    bool statusIsResult_ = false;
    std::optional<std::string> errorMessage_;
    std::vector<ReviewTurn> turns_;
    std::vector<Finding> findings_;
    std::vector<ReviewDocument::PossibleMiss> misses_;
    std::map<std::size_t, IdentifierKind> wordKinds_;
    std::map<std::size_t, Finding> findingStarts_;
    RedactionKey previewKey_;
    ReviewDocument::ReviewSummary summary_;
    std::map<std::size_t, Finding> findingByWord_;
    TurnFindingsIndex turnFindings_;
    DetectionReport detection_;
    std::optional<std::string> selectedKey_;
    std::optional<std::size_t> scrollToTurn_;
    bool showRedactedPreview_ = false;
    std::optional<std::size_t> editingTurn_;
    bool showExport_ = false;
    bool isRecording_ = false;
    RecordingMeter meter_;
    std::shared_ptr<CallRecorder> callRecorder_;
    bool isRecordingPaused_ = false;
    bool isCallRecording_ = false;
    bool showCallConsent_ = false;
    std::vector<RecordingJournal> interruptedRecordings_;
    bool isRecovering_ = false;
    PlaybackClock clock_;
    Playhead playhead_;
    bool isPlaying_ = false;
    float rate_ = 1.0f;
    std::unique_ptr<platform::MediaPlayer> player_;
    std::optional<platform::MediaPlayer::TimeObserverToken> timeObserver_;
    /// Counts players made, so that a tick of a dropped player is ignored.
    std::uint64_t playerGeneration_ = 0;
    bool isRechecking_ = false;
    std::shared_ptr<platform::CancellationSource> deriveTask_;
    std::uint64_t deriveRevision_ = 0;
    std::optional<std::int64_t> appliedSignature_;
    std::size_t staleWordCount_ = 0;
    bool showReplaceAll_ = false;
    bool suggestBetterModel_ = false;
    bool isProcessing_ = false;
    std::optional<LanguageCapabilities> languageCapabilities_;
    std::optional<std::string> pendingRetranscribe_;
    std::shared_ptr<TranscriptionQueue> queue_;
    bool isBatchRunning_ = false;
    std::optional<ModelRecommendation::Choice> modelNote_;
    /// The running job's cancellation (processTask); none while idle.
    std::shared_ptr<platform::CancellationSource> processTask_;
    /// Counts jobs, so that the outcome of a job always finds its own state.
    std::uint64_t jobGeneration_ = 0;
    std::shared_ptr<RecorderControl> recorder_;
    std::optional<RecordingJournalStore> recorderStore_;
    /// The meter timer: the generation of its ticks while it runs.
    std::optional<std::uint64_t> meterTimer_;
    std::uint64_t meterGeneration_ = 0;
    /// Counts result messages, so that an older message's timer never clears a newer one.
    std::uint64_t resultGeneration_ = 0;
    /// The undo managers holding steps made in the open document.
    std::vector<std::weak_ptr<UndoManager>> undoManagers_;
};

} // namespace vellacord
