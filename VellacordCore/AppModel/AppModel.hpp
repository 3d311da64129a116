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
// when the value did not change; the application turns these into signals. The playback position
// and the word under it live in `clock()` and `playhead()`, so that their ten updates a second
// reach only the views that show them.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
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
#include "VellacordCore/Recording/RecordingJournal.hpp"
#include "VellacordCore/Recording/RecordingMeter.hpp"
#include "VellacordCore/Review/Playhead.hpp"
#include "VellacordCore/Review/ReviewDerived.hpp"
#include "VellacordCore/Review/ReviewDocument.hpp"
#include "VellacordCore/Review/TurnFindingsIndex.hpp"
#include "VellacordCore/Transcription/Engines/LanguageCapabilities.hpp"

namespace platform {
class Logger;
}

namespace vellacord {

class CallRecorder;
struct ReplaceAllResult;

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
    /// The running recorder (the recorder library's); nullptr when none.
    const std::shared_ptr<CallRecorder>& callRecorder() const { return callRecorder_; }
    /// Holds `recorder` as the running recording (the recording states are set by the caller).
    void setCallRecorder(std::shared_ptr<CallRecorder> recorder) { callRecorder_ = std::move(recorder); }
    /// Ends the recording session on screen: drops the recorder, clears `isCallRecording`,
    /// `isRecording` and `isRecordingPaused` and the meter's levels (its elapsed time stays).
    void detachRecorder();
    /// Opens the call consent sheet: clears `errorMessage`; nothing while a recording runs or a
    /// status shows.
    void requestCallRecording();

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
    /// Writes the document; on failure sets the save error and returns false.
    bool writeDocument(const std::filesystem::path& target);
    std::optional<std::filesystem::path> runSavePanel(const SavePanelRequest& request);

    void undoReplaceAll(const ReplaceAllResult& result, const std::string& source, const std::string& search,
                        const std::string& replacement, const std::weak_ptr<UndoManager>& undoManager);
    void tick(double seconds, std::uint64_t playerGeneration);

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
    /// Counts result messages, so that an older message's timer never clears a newer one.
    std::uint64_t resultGeneration_ = 0;
};

} // namespace vellacord
