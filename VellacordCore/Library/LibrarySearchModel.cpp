/*
 * Turns edits of the query, the toggle or the library into ranking runs that can be called off,
 * and shows their hits. A change leads to scheduleSearch, which waits on the main queue, ranks on
 * a background executor or thread, and posts the hits back to the main queue, where publish stores
 * them and tells the observers. A cancellation source per search, held in task_, ties these stages
 * together: a new schedule cancels the last one, and the stages on the main queue check it before
 * going on. Opening a hit looks its transcript up again in the current library.
 */
#include "VellacordCore/Library/LibrarySearchModel.hpp"

#include <charconv>
#include <cmath>
#include <thread>

#include <nlohmann/json.hpp>

#include "Platform/Foundation/UserDefaults.hpp"
#include "Platform/Text/UnicodeText.hpp"
#include "VellacordCore/AppModel/AppModel.hpp"

namespace vellacord {

// The model has to be owned by a shared_ptr: scheduleSearch and reload reach it through
// weak_from_this, which gives an empty pointer for an object owned otherwise, and their results
// would then be dropped.
std::shared_ptr<LibrarySearchModel> LibrarySearchModel::make(Seams seams, std::shared_ptr<platform::MainQueue> mainQueue) {
    if (!mainQueue) mainQueue = platform::MainQueue::shared();
    return std::make_shared<LibrarySearchModel>(Private{}, std::move(seams), std::move(mainQueue));
}

LibrarySearchModel::LibrarySearchModel(Private, Seams seams, std::shared_ptr<platform::MainQueue> mainQueue)
    : seams_(std::move(seams)), main_(std::move(mainQueue)) {
    if (seams_.related) {
        related_ = seams_.related;
        relatedAvailable_ = seams_.relatedAvailable;
    } else {
        // The shared word list lives as long as the process.
        related_ = std::shared_ptr<RelatedWordSource>(&AppleRelatedWords::shared(), [](RelatedWordSource*) {});
        relatedAvailable_ = AppleRelatedWords::shared().isAvailable();
    }
    const auto stored = settings().objectForKey(relatedSettingKey);
    // A missing setting, or one that is not a boolean, counts as on.
    includeRelated_ = stored && stored->is_boolean() ? stored->get<bool>() : true;
    library_.emplace(makeLibrary());
}

// A search still waiting for its delay then returns at its first check. A ranking already running
// works on its own copies and finishes without the model.
LibrarySearchModel::~LibrarySearchModel() {
    if (task_) task_->cancel();
}

platform::UserDefaults& LibrarySearchModel::settings() const {
    return seams_.settings ? *seams_.settings : platform::UserDefaults::standard();
}

TranscriptLibrary LibrarySearchModel::makeLibrary() const {
    if (seams_.makeLibrary) return seams_.makeLibrary();
    return TranscriptLibrary(LibraryConfig::load(LibraryConfig::defaultFileURL()));
}

std::size_t LibrarySearchModel::addChangeObserver(ChangeObserver observer) {
    const std::size_t token = nextObserverToken_++;
    observers_.emplace(token, std::move(observer));
    return token;
}

void LibrarySearchModel::removeChangeObserver(std::size_t token) { observers_.erase(token); }

void LibrarySearchModel::notify(Field field) {
    // The loop runs over a copy because an observer may add or remove observers while it is
    // called. One removed during the round is still called in that round.
    const auto observers = observers_;
    for (const auto& [token, observer] : observers)
        if (observer) observer(field);
}

void LibrarySearchModel::runInBackground(std::function<void()> work) {
    if (seams_.background) {
        seams_.background->post(std::move(work));
        return;
    }
    // Nothing joins the thread, so the work must own whatever it uses; the callers here capture by
    // value.
    std::thread(std::move(work)).detach();
}

void LibrarySearchModel::setQuery(std::string value) {
    query_ = std::move(value);
    notify(Field::query);
    scheduleSearch(typingDelay);
}

void LibrarySearchModel::setIncludeRelated(bool value) {
    includeRelated_ = value;
    settings().set(relatedSettingKey, value);
    notify(Field::includeRelated);
    scheduleSearch(typingDelay);
}

// All three fields change before the first notification, so an observer of the results that asks
// content() already sees the new query and the finished search.
void LibrarySearchModel::publish(std::vector<RankedHit> hits, std::string searched) {
    results_ = std::move(hits);
    searchedQuery_ = std::move(searched);
    searching_ = false;
    notify(Field::results);
    notify(Field::searchedQuery);
    notify(Field::searching);
}

void LibrarySearchModel::scheduleSearch(std::chrono::nanoseconds delay) {
    // Cancelling comes before the blank test; otherwise clearing the query would let the hits of
    // the previous one appear afterwards.
    if (task_) task_->cancel();
    std::string trimmed = platform::trimmingWhitespaceAndNewlines(query_);
    if (trimmed.empty()) {
        publish({}, {});
        return;
    }
    // The choice is fixed at scheduling time; a later switch of the toggle schedules a search of
    // its own. The raw pointer stays valid because the closures also hold keepRelated, its owner.
    RelatedWordSource* related = includeRelated_ && relatedAvailable_ ? related_.get() : nullptr;
    auto source = std::make_shared<platform::CancellationSource>();
    task_ = source;
    searching_ = true;
    notify(Field::searching);
    // A weak pointer keeps a waiting or running search from extending the model's life.
    std::weak_ptr<LibrarySearchModel> weak = weak_from_this();
    main_->postAfter(delay, [weak, source, library = *library_, trimmed = std::move(trimmed), related,
                             keepRelated = related_] {
        // With a delay of 250 ms and keystrokes at 0 and 100 ms, the first timer returns here at
        // 250 ms and only the second goes on to rank, at 350 ms.
        if (source->isCancelled()) return;
        const auto self = weak.lock();
        if (!self) return;
        // The ranking runs to its end even when the search is cancelled meanwhile; its hits are
        // then dropped.
        self->runInBackground([weak, source, library, trimmed, related, keepRelated, main = self->main_] {
            std::vector<RankedHit> hits = rankedSearch(library, trimmed, related, resultLimit);
            main->post([weak, source, hits = std::move(hits), trimmed]() mutable {
                // Cancelling also happens on the main queue, so no newer schedule can slip in
                // between this check and publish.
                if (source->isCancelled()) return;
                if (const auto self = weak.lock()) self->publish(std::move(hits), std::move(trimmed));
            });
        });
    });
}

// The new library must be in place before the count and the search copy it. The count does not
// depend on task_, so typing does not cancel it, and the old number stays on show until the new
// one arrives.
void LibrarySearchModel::reload() {
    library_.emplace(makeLibrary());
    std::weak_ptr<LibrarySearchModel> weak = weak_from_this();
    runInBackground([weak, library = *library_, main = main_] {
        const std::size_t count = library.list().size();
        // Counts that overlap publish in the order they finish.
        main->post([weak, count] {
            if (const auto self = weak.lock()) {
                self->transcriptCount_ = count;
                self->notify(Field::transcriptCount);
            }
        });
    });
    scheduleSearch(std::chrono::nanoseconds(0));
}

// The order of the tests matters. A count not yet known does not hide the prompt, and an empty
// result list during a new search counts as results, so "No matches" does not show before that
// search has finished.
LibrarySearchModel::Content LibrarySearchModel::content() const {
    if (transcriptCount_ && *transcriptCount_ == 0) return Content::noTranscripts;
    if (searchedQuery_.empty()) return Content::prompt;
    if (results_.empty() && !searching_) return Content::noMatches;
    return Content::results;
}

std::optional<std::string> LibrarySearchModel::countText() const {
    if (!transcriptCount_) return std::nullopt;
    // The number is that of the hits held, which the ranking limits to resultLimit, so it stops at
    // "100 matches" even when more turns match.
    if (!searchedQuery_.empty())
        return std::to_string(results_.size()) + (results_.size() == 1 ? " match" : " matches");
    return std::to_string(*transcriptCount_) + (*transcriptCount_ == 1 ? " transcript" : " transcripts");
}

std::pair<std::string, std::string> LibrarySearchModel::emptyStateTexts(Content content, bool includeRelated) {
    switch (content) {
    case Content::noTranscripts:
        return {"No transcripts yet", "Saved transcripts in the library folders appear here. Choose the folders in "
                                      "Settings, AI apps, Transcript folders."};
    case Content::prompt:
        return {"Search your transcripts",
                "Type a word or a few words. The best matches across every transcript come first."};
    case Content::noMatches:
        return {"No matches",
                includeRelated ? "Try other words." : "Try other words, or include words close in meaning."};
    case Content::results:
        break;
    }
    return {};
}

std::string_view LibrarySearchModel::relatedHelpText(bool available) {
    return available ? "Also finds English words close in meaning, such as physician for doctor. Uses the English word "
                       "list on this computer."
                     : "This computer has no English word list, so only the words you type are found.";
}

// Direct matches are skipped. The parts are joined with semicolons because each one contains a
// comma.
std::string LibrarySearchModel::relatedNote(const RankedHit& result) {
    std::string joined;
    for (const MatchedWord& match : result.matched) {
        if (!match.related) continue;
        if (!joined.empty()) joined += "; ";
        joined += match.found + ", close to " + match.query;
    }
    return joined.empty() ? joined : "Found " + joined;
}

std::string LibrarySearchModel::rowID(const SearchHit& hit) {
    char buffer[64];
    // Without a format, to_chars picks the shorter of plain and exponent notation: 3 gives "3" and
    // becomes "3.0", while 100000 gives "1e+05" and stays so because of its "e".
    const auto written = std::to_chars(buffer, buffer + sizeof buffer, hit.start);
    std::string start(buffer, written.ptr);
    // A whole number keeps its ".0", as a decimal number's text does.
    if (std::isfinite(hit.start) && start.find_first_of(".e") == std::string::npos) start += ".0";
    return hit.transcriptID + "@" + start;
}

namespace {

// Compares as text only: links are not followed, and a path that cannot be made absolute is
// normalised as it stands.
std::filesystem::path standardizedLocation(const std::filesystem::path& path) {
    std::error_code error;
    const auto absolute = std::filesystem::absolute(path, error);
    return (error ? path : absolute).lexically_normal();
}

} // namespace

LibrarySearchModel::OpenResult LibrarySearchModel::openHit(const RankedHit& hit, AppModel& model,
                                                           const OpenHooks& hooks) {
    const auto transcript = library_->transcript(hit.hit.transcriptID);
    if (!transcript) return OpenResult::missing;
    const std::filesystem::path url(transcript->summary.path);
    // When the hit's file is already open it is not loaded again, so its unsaved changes survive
    // and no question is asked.
    const bool sameFile =
        model.fileURL() && standardizedLocation(*model.fileURL()) == standardizedLocation(url);
    if (!sameFile) {
        // Without a confirmReplace hook, unsaved changes count as a refusal.
        if (model.isDirty() && !(hooks.confirmReplace && hooks.confirmReplace())) return OpenResult::declined;
        model.open(url);
    }
    // A file the controller could not load leaves its error message and the open document, whose
    // playback stays where it was.
    if (sameFile || (model.fileURL() && standardizedLocation(*model.fileURL()) == standardizedLocation(url)))
        model.seek(hit.hit.start, false);
    if (hooks.bringReviewWindowForward) hooks.bringReviewWindowForward();
    return OpenResult::opened;
}

} // namespace vellacord
