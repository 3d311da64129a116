#pragma once
// The draft summary of the open review document: one run at a time, made from the transcript as
// written or with identifiers replaced by codes, stored into the open document only when its
// transcript is still the one the run started from. The controller also holds whether the summary
// panel is open and the user's choice of text, and what it last learnt of the language model's
// availability, for the panel to show.
//
// Confinement. Every member is called on the main queue and every field changes there. A run
// asks the model server whether it can answer, builds the summary turns and runs the summarizer
// off the main queue; its progress and its result come back through the main queue. A run that
// was stopped, or replaced by a newer one, changes nothing when its result arrives.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Dispatch/Cancellation.hpp"
#include "Platform/Dispatch/Executor.hpp"
#include "Platform/Dispatch/MainQueue.hpp"
#include "VellacordCore/Review/ReviewTurn.hpp"
#include "VellacordCore/Summary/DraftSummarizer.hpp"
#include "VellacordCore/Summary/SummaryError.hpp"

namespace vellacord {

class AppModel;

/// What the controller asks of the application around it; tests answer it.
struct SummaryControllerSeams {
    /// The model a run talks to; empty: the summary server of the user's settings.
    std::function<std::shared_ptr<SummaryTextModel>()> makeModel;
    /// Whether summaries can be made now; empty: asks the summary server of the settings.
    std::function<SummaryAvailability(const platform::CancellationToken&)> availability;
    /// Where runs and availability checks wait; empty: a thread of their own.
    std::shared_ptr<platform::Executor> background;
    SummaryConfig config;
};

class SummaryController : public std::enable_shared_from_this<SummaryController> {
public:
    /// The published fields.
    enum class Field { isShown, running, progress, errorText, useRedacted, availability };
    using ChangeObserver = std::function<void(Field)>;

    using Seams = SummaryControllerSeams;

    /// The progress text at the start of a run.
    static constexpr std::string_view preparingText = "Preparing";
    static constexpr std::string_view changedDuringRunText =
        "The transcript changed while the summary was being made, so it was not kept. Make it again.";

    /// A controller on `mainQueue` (by default the process-wide one).
    static std::shared_ptr<SummaryController> make(Seams seams = {},
                                                   std::shared_ptr<platform::MainQueue> mainQueue = nullptr);
    /// The application's controller, made on first use and kept for the life of the process.
    static SummaryController& shared();
    /// The seams of the shared controller; only before its first use.
    static void configureShared(Seams seams);

    SummaryController(const SummaryController&) = delete;
    SummaryController& operator=(const SummaryController&) = delete;
    ~SummaryController();

    std::size_t addChangeObserver(ChangeObserver observer);
    void removeChangeObserver(std::size_t token);

    /// The summary panel is open.
    bool isShown() const { return isShown_; }
    void setIsShown(bool value);
    bool running() const { return running_; }
    /// The current step of the run; empty when none runs.
    const std::string& progress() const { return progress_; }
    /// Why the last run stored no summary.
    const std::optional<std::string>& errorText() const { return errorText_; }
    /// Summarize the text with identifiers replaced by codes.
    bool useRedacted() const { return useRedacted_; }
    void setUseRedacted(bool value);
    /// What the last check found; none until a check has answered.
    const std::optional<SummaryAvailability>& availability() const { return availability_; }

    /// Asks the model server again whether summaries can be made (off the main queue); the answer
    /// reaches `availability`.
    void refreshAvailability();
    /// Starts a run for the document open in `model`: nothing while one runs or without a document.
    void make(AppModel& model);
    /// Ends the current run: it stores nothing and shows no message.
    void stop();

private:
    struct Private {};

public:
    SummaryController(Private, Seams seams, std::shared_ptr<platform::MainQueue> mainQueue);

private:
    struct RunResult;

    void notify(Field field);
    void setRunning(bool value);
    void setProgress(std::string value);
    void setErrorText(std::optional<std::string> value);
    void setAvailability(SummaryAvailability value);
    void begin(AppModel& model, const ReviewDocument& document);
    void runInBackground(std::function<void()> work);
    void finish(std::uint64_t run, RunResult result, const std::weak_ptr<AppModel>& model);
    void post(std::function<void(SummaryController&)> work);
    /// One run off the main queue: the availability check, the turns and the summarizer.
    static RunResult runSummary(const Seams& seams, const ReviewDocument& document, bool redacted,
                                const platform::CancellationToken& token, const DraftSummarizer::Progress& progress);

    Seams seams_;
    std::shared_ptr<platform::MainQueue> main_;
    std::map<std::size_t, ChangeObserver> observers_;
    std::size_t nextObserverToken_ = 0;

    bool isShown_ = false;
    bool running_ = false;
    std::string progress_;
    std::optional<std::string> errorText_;
    bool useRedacted_ = false;
    std::optional<SummaryAvailability> availability_;
    /// The current run's cancellation; none while idle.
    std::shared_ptr<platform::CancellationSource> task_;
    /// Counts runs and stops, so that only the current run's results are applied.
    std::uint64_t runGeneration_ = 0;
};

/// What the summary panel does with the document controller.
struct SummaryPanelActions {
    SummaryPanelActions() = delete;

    /// The summary is stale when it has a stored fingerprint that differs from `fingerprint` (the
    /// open transcript's as the panel last saw it; none counts as different).
    static bool isStale(const DraftSummary* summary, const std::optional<std::string>& fingerprint);
    /// The last turn starting at most 0.01 s after `seconds`, else the first turn; none without turns.
    static std::optional<std::size_t> turnAt(const std::vector<ReviewTurn>& turns, double seconds);
    /// Moves playback to `seconds` (playing on when it played) and scrolls to the turn there.
    static void jump(AppModel& model, double seconds);
    /// Deletes the open document's summary, without a question; the document has unsaved changes.
    static void removeSummary(AppModel& model);
    /// "Speaker, 1:05" or the start time alone.
    static std::string quoteAttribution(const DraftSummary::Quote& quote);
};

} // namespace vellacord
