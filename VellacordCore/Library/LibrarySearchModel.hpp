#pragma once
// The "Search Library" window's state and search scheduler: the query as typed, whether words
// close in meaning count, the best hits of the last finished search, the number of transcripts,
// and the opening of a hit in the review window.
//
// Confinement. Every member is called on the main queue and every field changes there. Typing
// schedules a search a quarter of a second later on the main queue's clock; each new schedule
// cancels the one before, so a burst of keystrokes ranks the library once. Ranking and counting
// run off the main queue on copies of the library (which share its prepared cache); a cancelled
// search never publishes its hits.

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/Dispatch/Cancellation.hpp"
#include "Platform/Dispatch/Executor.hpp"
#include "Platform/Dispatch/MainQueue.hpp"
#include "VellacordCore/Library/LibrarySearch.hpp"
#include "VellacordCore/Library/TranscriptLibrary.hpp"

namespace platform {
class UserDefaults;
}

namespace vellacord {

class AppModel;

/// What the model asks of the application around it; tests answer it.
struct LibrarySearchSeams {
    /// The library of every reload; empty: the library of the configuration in
    /// LibraryConfig::defaultFileURL().
    std::function<TranscriptLibrary()> makeLibrary;
    /// Words close in meaning; empty: the shared English word list (AppleRelatedWords).
    std::shared_ptr<RelatedWordSource> related;
    /// Whether `related` has a word list; only read when `related` is given.
    bool relatedAvailable = false;
    /// Where ranking and counting run; empty: a thread of their own.
    std::shared_ptr<platform::Executor> background;
    /// Where "librarySearchRelated" is kept; none: the application's settings.
    platform::UserDefaults* settings = nullptr;
};

class LibrarySearchModel : public std::enable_shared_from_this<LibrarySearchModel> {
public:
    /// The published fields.
    enum class Field { query, includeRelated, results, searching, transcriptCount, searchedQuery };
    using ChangeObserver = std::function<void(Field)>;

    using Seams = LibrarySearchSeams;

    /// The quiet time after a change of the query or the toggle.
    static constexpr std::chrono::nanoseconds typingDelay{250'000'000};
    static constexpr int resultLimit = 100;
    static constexpr std::string_view relatedSettingKey = "librarySearchRelated";

    /// What the window's content shows.
    enum class Content { noTranscripts, prompt, noMatches, results };

    /// Reads the setting and makes the library; neither counts nor searches.
    static std::shared_ptr<LibrarySearchModel> make(Seams seams = {},
                                                    std::shared_ptr<platform::MainQueue> mainQueue = nullptr);

    LibrarySearchModel(const LibrarySearchModel&) = delete;
    LibrarySearchModel& operator=(const LibrarySearchModel&) = delete;
    ~LibrarySearchModel();

    std::size_t addChangeObserver(ChangeObserver observer);
    void removeChangeObserver(std::size_t token);

    const std::string& query() const { return query_; }
    /// Stores the text and searches 0.25 s later (also when the text did not change).
    void setQuery(std::string value);
    bool includeRelated() const { return includeRelated_; }
    /// Stores the choice in the settings and searches 0.25 s later.
    void setIncludeRelated(bool value);
    /// The hits on show, best first.
    const std::vector<RankedHit>& results() const { return results_; }
    /// A search is scheduled or ranking and has not published yet.
    bool searching() const { return searching_; }
    /// Readable transcripts of the library; none until the first count arrives.
    std::optional<std::size_t> transcriptCount() const { return transcriptCount_; }
    /// The trimmed query whose hits `results` holds; empty when no result is on show.
    const std::string& searchedQuery() const { return searchedQuery_; }
    const TranscriptLibrary& library() const { return *library_; }
    /// The English word list that related words need is there.
    bool relatedAvailable() const { return relatedAvailable_; }

    /// A new library over the current configuration, a new count and an immediate search.
    void reload();
    /// Cancels the scheduled search and schedules one for the current query after `delay`; a
    /// blank query clears the results at once.
    void scheduleSearch(std::chrono::nanoseconds delay);

    Content content() const;
    /// "12 matches" while results of a query are on show, else "40 transcripts"; none until the
    /// transcripts are counted.
    std::optional<std::string> countText() const;
    /// The title and message of an empty content.
    static std::pair<std::string, std::string> emptyStateTexts(Content content, bool includeRelated);
    /// The help text of the related-words toggle.
    static std::string_view relatedHelpText(bool available);

    /// "Found physician, close to doctor; medic, close to doctor"; empty without related matches.
    static std::string relatedNote(const RankedHit& result);
    /// The identity of a result row: the transcript's id, "@" and the start ("12.5", "3.0").
    static std::string rowID(const SearchHit& hit);

    /// What opening a hit asks of the window around it.
    struct OpenHooks {
        /// "Replace the open transcript?" — true for Replace.
        std::function<bool()> confirmReplace;
        /// Raises the front review window, restoring it when minimised, or opens a new one.
        std::function<void()> bringReviewWindowForward;
    };
    enum class OpenResult {
        /// The transcript can no longer be found or read: nothing happened.
        missing,
        /// The user kept the open document with its unsaved changes.
        declined,
        opened,
    };
    /// Opens the hit's transcript in the review window (asking first when another document has
    /// unsaved changes) and moves playback to the hit without playing.
    OpenResult openHit(const RankedHit& hit, AppModel& model, const OpenHooks& hooks);

private:
    struct Private {};

public:
    LibrarySearchModel(Private, Seams seams, std::shared_ptr<platform::MainQueue> mainQueue);

private:
    void notify(Field field);
    TranscriptLibrary makeLibrary() const;
    void runInBackground(std::function<void()> work);
    void publish(std::vector<RankedHit> hits, std::string searched);
    platform::UserDefaults& settings() const;

    Seams seams_;
    std::shared_ptr<platform::MainQueue> main_;
    std::map<std::size_t, ChangeObserver> observers_;
    std::size_t nextObserverToken_ = 0;

    std::string query_;
    bool includeRelated_ = true;
    std::vector<RankedHit> results_;
    bool searching_ = false;
    std::optional<std::size_t> transcriptCount_;
    std::string searchedQuery_;
    std::optional<TranscriptLibrary> library_;
    /// The most recently scheduled search.
    std::shared_ptr<platform::CancellationSource> task_;
    bool relatedAvailable_ = false;
    std::shared_ptr<RelatedWordSource> related_;
};

} // namespace vellacord
