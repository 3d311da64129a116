/*
 * Makes a draft summary in the background and brings progress and outcome back to the main queue,
 * where the controller's state changes and observers are told. make checks that a run may start,
 * begin numbers it and hands a copy of the document to runSummary, and finish applies the outcome
 * if that number is still current. Background work holds the controller weakly between its steps,
 * so a waiting run does not keep it alive. The panel's actions at the end work on the AppModel
 * directly and share no state with a run.
 */
#include "VellacordCore/Summary/SummaryController.hpp"

#include <exception>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <variant>

#include "VellacordCore/AppModel/AppModel.hpp"
#include "VellacordCore/Export/TimeFormat.hpp"
#include "VellacordCore/Summary/LocalSummaryModel.hpp"
#include "VellacordCore/Summary/SummarySource.hpp"

namespace vellacord {
namespace {

// Guards the two variables below together, so that new seams cannot slip in between the moment the
// shared controller copies them and the moment they are marked as used.
std::mutex sharedSummaryMutex;
SummaryControllerSeams sharedSummarySeams;
bool sharedSummaryMade = false;

} // namespace

/// How a run ended, as it reaches the main queue.
struct SummaryController::RunResult {
    struct Unavailable {
        SummaryAvailability availability;
    };
    struct Failed {
        std::string text;
    };
    struct Cancelled {};
    // Holds an empty DraftSummary until runSummary assigns the real outcome, which it does on each
    // of its ways out.
    std::variant<DraftSummary, Unavailable, Failed, Cancelled> outcome;
    /// Whether the run checked the server and found it ready.
    bool checkedAvailable = false;
};

// Objects must be owned by a shared_ptr, because post, begin and refreshAvailability rely on
// weak_from_this. The Private argument keeps outside code from constructing one in another way,
// while std::make_shared can still reach the public constructor.
std::shared_ptr<SummaryController> SummaryController::make(Seams seams, std::shared_ptr<platform::MainQueue> mainQueue) {
    if (!mainQueue) mainQueue = platform::MainQueue::shared();
    return std::make_shared<SummaryController>(Private{}, std::move(seams), std::move(mainQueue));
}

SummaryController& SummaryController::shared() {
    static std::once_flag once;
    static std::shared_ptr<SummaryController> instance;
    std::call_once(once, [] {
        Seams seams;
        {
            std::lock_guard lock(sharedSummaryMutex);
            seams = sharedSummarySeams;
            sharedSummaryMade = true;
        }
        instance = make(std::move(seams));
    });
    return *instance;
}

void SummaryController::configureShared(Seams seams) {
    std::lock_guard lock(sharedSummaryMutex);
    if (sharedSummaryMade) throw std::logic_error("The shared summary controller is already in use.");
    sharedSummarySeams = std::move(seams);
}

SummaryController::SummaryController(Private, Seams seams, std::shared_ptr<platform::MainQueue> mainQueue)
    : seams_(std::move(seams)), main_(std::move(mainQueue)) {}

// This only asks the run to end. The background work goes on until it looks at its token, and what
// it reports afterwards finds the weak reference empty.
SummaryController::~SummaryController() {
    if (task_) task_->cancel();
}

std::size_t SummaryController::addChangeObserver(ChangeObserver observer) {
    const std::size_t token = nextObserverToken_++;
    observers_.emplace(token, std::move(observer));
    return token;
}

void SummaryController::removeChangeObserver(std::size_t token) { observers_.erase(token); }

void SummaryController::notify(Field field) {
    // Observers may remove themselves while being told.
    const auto observers = observers_;
    // The loop walks the copy, so an observer that another one removes during this round is still
    // told once more.
    for (const auto& [token, observer] : observers)
        if (observer) observer(field);
}

void SummaryController::setIsShown(bool value) {
    isShown_ = value;
    notify(Field::isShown);
}

void SummaryController::setUseRedacted(bool value) {
    useRedacted_ = value;
    notify(Field::useRedacted);
}

void SummaryController::setRunning(bool value) {
    running_ = value;
    notify(Field::running);
}

void SummaryController::setProgress(std::string value) {
    progress_ = std::move(value);
    notify(Field::progress);
}

void SummaryController::setErrorText(std::optional<std::string> value) {
    errorText_ = std::move(value);
    notify(Field::errorText);
}

void SummaryController::setAvailability(SummaryAvailability value) {
    availability_ = std::move(value);
    notify(Field::availability);
}

// Nothing waits for the detached thread, so the work must own, or hold weakly, everything it uses.
void SummaryController::runInBackground(std::function<void()> work) {
    if (seams_.background) {
        seams_.background->post(std::move(work));
        return;
    }
    std::thread(std::move(work)).detach();
}

// The controller is looked up again when the main queue gets to the work; if it is gone by then,
// the work is dropped.
void SummaryController::post(std::function<void(SummaryController&)> work) {
    std::weak_ptr<SummaryController> weak = weak_from_this();
    main_->post([weak, work = std::move(work)] {
        if (const auto self = weak.lock()) work(*self);
    });
}

void SummaryController::refreshAvailability() {
    std::weak_ptr<SummaryController> weak = weak_from_this();
    // The seam is copied into the task, so the background does not read the controller's fields.
    // The check has no link to a run: stop does not end it, and its answer changes neither
    // progress nor error text.
    runInBackground([weak, ask = seams_.availability] {
        const SummaryAvailability answer = ask ? ask({}) : LocalSummaryModel::configured().availability({});
        if (const auto self = weak.lock())
            self->post([answer](SummaryController& controller) { controller.setAvailability(answer); });
    });
}

void SummaryController::make(AppModel& model) {
    // A second request during a run is ignored, not queued.
    if (running_) return;
    const ReviewDocument* document = model.doc();
    if (!document) return;
    // Whether the model can answer is asked as the run's first step, off the main queue: the
    // question goes to the model server and may take a moment.
    begin(model, *document);
}

void SummaryController::begin(AppModel& model, const ReviewDocument& document) {
    // While the window previews the replaced text, the summary is made from it too.
    const bool redacted = model.showRedactedPreview() || useRedacted_;
    // Always of the document itself, so that the stored summary can tell when it went stale.
    const std::string fingerprint = SummarySource::fingerprint(document);
    setErrorText(std::nullopt);
    setRunning(true);
    setProgress(std::string(preparingText));

    auto source = std::make_shared<platform::CancellationSource>();
    if (task_) task_->cancel();
    task_ = source;
    // Together with the increment in stop, this gives each run a number of its own. If run 4 is
    // stopped the counter becomes 5 and the next run is 6, so a late report from run 4 matches
    // neither.
    const std::uint64_t run = ++runGeneration_;
    // The run reads its own copy, because the open document can change on the main queue in the
    // meantime.
    auto copy = std::make_shared<const ReviewDocument>(document);
    std::weak_ptr<SummaryController> weak = weak_from_this();
    std::weak_ptr<AppModel> weakModel = model.weak_from_this();

    runInBackground([weak, weakModel, source, run, copy, redacted, fingerprint, seams = seams_] {
        RunResult result = runSummary(seams, *copy, redacted, source->token(), [weak, run](const std::string& sentence) {
            if (const auto self = weak.lock())
                self->post([run, sentence](SummaryController& controller) {
                    // Checked on delivery, not on sending, since the run may have been stopped
                    // while the sentence waited in the queue.
                    if (run == controller.runGeneration_ && controller.running_) controller.setProgress(sentence);
                });
        });
        // The fingerprint stored here was taken before the run began; finish compares it with the
        // document open at the end.
        if (auto* summary = std::get_if<DraftSummary>(&result.outcome)) {
            summary->usedRedactedText = redacted;
            summary->transcriptFingerprint = fingerprint;
        }
        if (const auto self = weak.lock())
            self->post([run, result = std::move(result), weakModel](SummaryController& controller) mutable {
                controller.finish(run, std::move(result), weakModel);
            });
    });
}

// Static, with everything passed in, so that it cannot touch the controller's fields from the
// background. Errors come back as outcomes, which finish turns into state on the main queue.
SummaryController::RunResult SummaryController::runSummary(const Seams& seams, const ReviewDocument& document,
                                                           bool redacted, const platform::CancellationToken& token,
                                                           const DraftSummarizer::Progress& progress) {
    RunResult result;
    try {
        const SummaryAvailability availability =
            seams.availability ? seams.availability(token) : LocalSummaryModel::configured().availability(token);
        // If the run was stopped while the server was being asked, the answer is discarded and the
        // run ends as cancelled, not as unavailable.
        token.checkCancellation();
        if (!availability.isAvailable()) {
            result.outcome = RunResult::Unavailable{availability};
            return result;
        }
        // Set before the summarizer starts, so a run that fails later still reports that the
        // server was ready.
        result.checkedAvailable = true;
        const std::vector<SummaryTurn> turns =
            redacted ? SummarySource::redactedTurns(document) : SummarySource::turns(document);
        std::shared_ptr<SummaryTextModel> model =
            seams.makeModel ? seams.makeModel() : std::make_shared<LocalSummaryModel>(LocalSummaryModel::configured());
        result.outcome = DraftSummarizer(std::move(model), seams.config).summarize(turns, progress, token);
    } catch (const platform::CancellationError&) {
        result.outcome = RunResult::Cancelled{};
    } catch (const std::exception& error) {
        // SummaryError's text is the sentence for the user; other errors say what failed.
        result.outcome = RunResult::Failed{error.what()};
    }
    return result;
}

void SummaryController::finish(std::uint64_t run, RunResult result, const std::weak_ptr<AppModel>& weakModel) {
    // A stopped run, or one a newer run replaced, has nothing more to say.
    if (run != runGeneration_ || !running_) return;
    task_.reset();
    // The running state and progress are cleared before the outcome is examined, so each path
    // below leaves the controller idle and ready for a new run.
    if (result.checkedAvailable) setAvailability(SummaryAvailability::available());
    setRunning(false);
    setProgress({});
    if (auto* unavailable = std::get_if<RunResult::Unavailable>(&result.outcome)) {
        setAvailability(unavailable->availability);
        setErrorText(unavailable->availability.message());
        return;
    }
    if (std::holds_alternative<RunResult::Cancelled>(result.outcome)) return;
    if (auto* failed = std::get_if<RunResult::Failed>(&result.outcome)) {
        setErrorText(failed->text);
        return;
    }
    // The other three outcomes have returned above, so the variant holds a summary here and
    // std::get cannot throw.
    DraftSummary& summary = std::get<DraftSummary>(result.outcome);
    const auto model = weakModel.lock();
    if (!model) return;
    const ReviewDocument* now = model->doc();
    // Covers a document that was closed, edited or exchanged for another during the run: the
    // summary is stored only if the text now open gives the same fingerprint.
    if (!now || SummarySource::fingerprint(*now) != summary.transcriptFingerprint) {
        setErrorText(std::string(changedDuringRunText));
        return;
    }
    model->setDraftSummary(std::move(summary));
}

// Does not wait for the background work. The controller is idle at once, and make can start a new
// run while the old one is still winding down. An error text already shown stays.
void SummaryController::stop() {
    if (task_) task_->cancel();
    task_.reset();
    // Whatever the stopped run still reports is dropped.
    ++runGeneration_;
    setRunning(false);
    setProgress({});
}

// ----- The panel's actions -----

bool SummaryPanelActions::isStale(const DraftSummary* summary, const std::optional<std::string>& fingerprint) {
    // A summary stored without a fingerprint is not reported as stale, since there is nothing to
    // compare.
    if (!summary || !summary->transcriptFingerprint) return false;
    return !fingerprint || *fingerprint != *summary->transcriptFingerprint;
}

// Searching from the end finds the latest match, which relies on turns being ordered by start.
// With starts 0, 10 and 20, a time of 9.995 gives the turn at 10, because 10 is not above 10.005;
// the margin absorbs small rounding differences.
std::optional<std::size_t> SummaryPanelActions::turnAt(const std::vector<ReviewTurn>& turns, double seconds) {
    if (turns.empty()) return std::nullopt;
    for (auto turn = turns.rbegin(); turn != turns.rend(); ++turn)
        if (turn->start <= seconds + 0.01) return turn->id;
    return turns.front().id;
}

void SummaryPanelActions::jump(AppModel& model, double seconds) {
    model.seek(seconds, model.isPlaying());
    // Without turns the scroll position is left alone, though playback has already moved.
    if (const auto turn = turnAt(model.turns(), seconds)) model.setScrollToTurn(*turn);
}

void SummaryPanelActions::removeSummary(AppModel& model) {
    if (!model.doc()) return;
    model.setDraftSummary(std::nullopt);
}

std::string SummaryPanelActions::quoteAttribution(const DraftSummary::Quote& quote) {
    const std::string time = TimeFormat::clock(quote.startSeconds);
    return quote.speaker ? *quote.speaker + ", " + time : time;
}

} // namespace vellacord
