#pragma once
// The read side of the saved review documents: finds them in the configured folders, prepares
// each into a summary and speaker turns (de-identified unless the configuration keeps
// identifiers), caches the prepared results by path and change stamp, and lists, reads and
// searches them. Nothing here writes a file.

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "Platform/Dispatch/Cancellation.hpp"
#include "Platform/Foundation/Date.hpp"
#include "VellacordCore/Library/FolderBookmarks.hpp"
#include "VellacordCore/Library/LibraryConfig.hpp"
#include "VellacordCore/Library/LibraryText.hpp"

namespace vellacord {

struct TranscriptSummary {
    /// 16 lower-case hexadecimal digits from the file's path.
    std::string id;
    std::string title;
    /// The file's modification time; 1970-01-01 when the file system gives none.
    platform::Date date;
    double durationSeconds = 0;
    /// Display names in order of first appearance.
    std::vector<std::string> speakers;
    std::size_t wordCount = 0;
    std::string path;

    bool operator==(const TranscriptSummary&) const = default;
};

struct LibraryTurn {
    /// Display name, "Unknown speaker" without one.
    std::string speaker;
    double start = 0;
    double end = 0;
    /// The words joined with single spaces.
    std::string text;
    std::vector<std::string> wordTexts;
    std::vector<double> wordStarts;

    bool operator==(const LibraryTurn&) const = default;
};

struct PreparedTranscript {
    TranscriptSummary summary;
    std::vector<LibraryTurn> turns;
    /// Prepared with identifiers replaced by codes.
    bool identifiersRemoved = false;
    /// When identifiers were to be replaced but a detector could not run: the sentence that says
    /// so. Nobody is then told that the identifiers were removed.
    std::optional<std::string> detectionNotice;

    bool operator==(const PreparedTranscript& other) const {
        return summary == other.summary && turns == other.turns && identifiersRemoved == other.identifiersRemoved &&
               detectionNotice == other.detectionNotice;
    }
};

/// Which file a document is, as the prepared store compares it.
struct DocumentIdentity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::int64_t size = 0;
    std::int64_t modifiedNanoseconds = 0;
    /// A 128-bit hash of the file's contents.
    std::array<std::uint8_t, 16> contentHash{};
    /// The file's status change time (which every write sets, and no program can set back).
    std::int64_t changedNanoseconds = 0;
    bool operator==(const DocumentIdentity&) const = default;
};

/// Text that an entry holds: its own, or a piece of memory it shares with others (such as a file
/// of the prepared store, read in place). Copies share the text.
class SharedText {
public:
    SharedText() = default;
    explicit SharedText(std::string text) {
        auto owned = std::make_shared<const std::string>(std::move(text));
        view_ = *owned;
        holder_ = std::move(owned);
    }
    /// `text` lies in memory that `holder` keeps.
    SharedText(std::string_view text, std::shared_ptr<const void> holder) : holder_(std::move(holder)), view_(text) {}

    std::string_view view() const { return view_; }
    operator std::string_view() const { return view_; }
    const char* data() const { return view_.data(); }
    std::size_t size() const { return view_.size(); }
    bool empty() const { return view_.empty(); }
    bool operator==(const SharedText& other) const { return view_ == other.view_; }

private:
    std::shared_ptr<const void> holder_;
    std::string_view view_;
};

/// What list, search and ranking keep of one prepared transcript, held compactly: the summary,
/// each turn's speaker and times, the turns' texts in one arena and their texts folded for search
/// (case and diacritics removed) in another, and each word's start and where its text ends.
/// `expanded()` gives the prepared transcript back, equal to the one it was made from.
struct LibraryEntry {
    struct Turn {
        double start = 0;
        double end = 0;
        /// Index into `speakers`.
        std::uint32_t speaker = 0;
        /// Where the turn's text ends in `texts` (it starts where the previous turn's ends).
        std::uint32_t textEnd = 0;
        /// Where the turn's words end in `wordStarts` and `wordEnds`.
        std::uint32_t wordEnd = 0;
        /// Where the turn's folded text ends in `folded`, its line feed included.
        std::uint32_t foldedEnd = 0;
        bool operator==(const Turn&) const = default;
    };

    TranscriptSummary summary;
    bool identifiersRemoved = false;
    std::optional<std::string> detectionNotice;
    /// The turns' speakers, each once, in order of first appearance.
    std::vector<std::string> speakers;
    std::vector<Turn> turns;
    SharedText texts;
    /// Each turn's folded text followed by a line feed (which no search phrase holds, so no match
    /// spans two turns).
    SharedText folded;
    std::vector<double> wordStarts;
    /// Where each word's text ends: in `wordTexts` when that holds anything; else in `texts`,
    /// where a turn's words are the pieces of its text between single spaces.
    std::vector<std::uint32_t> wordEnds;
    std::string wordTexts;
    /// Set when the words were left out of this entry because the prepared store keeps them for
    /// the document with this identity (TranscriptLibrary reads them back when a whole transcript
    /// is asked for); none when the entry holds its words.
    std::optional<DocumentIdentity> storedAs;

    static std::shared_ptr<const LibraryEntry> make(const PreparedTranscript& transcript);
    /// The prepared transcript; the turns have no words when they were left out (`storedAs`).
    PreparedTranscript expanded() const;

    std::string_view text(std::size_t turn) const;
    std::string_view foldedText(std::size_t turn) const;
    const std::string& speaker(std::size_t turn) const { return speakers[turns[turn].speaker]; }
    /// The turn holding the folded byte at `offset`.
    std::size_t turnAtFolded(std::size_t offset) const;

    bool operator==(const LibraryEntry&) const = default;
};

struct SearchHit {
    std::string transcriptID;
    std::string title;
    std::string speaker;
    double start = 0;
    std::string snippet;

    bool operator==(const SearchHit&) const = default;
};

/// Prepared transcripts (as library entries) by file path and change stamp, shared by copies of one library. Bounded
/// by emptying it whole when a new path would not fit.
class PreparedCache {
public:
    static constexpr std::size_t maxEntries = 400;

    std::shared_ptr<const LibraryEntry> value(const std::string& path, const std::string& stamp) const;
    /// A new path when the cache is full empties it first.
    void store(std::shared_ptr<const LibraryEntry> value, const std::string& path, const std::string& stamp);
    std::size_t count() const;
    /// Makes room for a library of `files` transcripts (never less than maxEntries): a bound
    /// below the library's size would empty the cache on every full scan, so that every list or
    /// search read and de-identified every file again.
    void fitLibrary(std::size_t files);

private:
    // Every worker of a scan looks up and stores documents at once: the paths are spread over
    // parts with a lock each, so that they seldom wait for one another.
    static constexpr std::size_t partCount = 32;
    using Item = std::pair<std::string, std::shared_ptr<const LibraryEntry>>;
    struct Part {
        mutable std::shared_mutex lock;
        std::unordered_map<std::string, Item> items;
    };
    Part& partOf(const std::string& path) const;
    void empty();

    mutable std::array<Part, partCount> parts_;
    std::atomic<std::size_t> count_{0};
    std::atomic<std::size_t> capacity_{maxEntries};
};

class PreparedStore;
/// What a status call tells of a document, and the configured folders as one scan resolved them:
/// both are the library's own business.
struct DocumentStatus;
struct LibraryScanFolders;

class TranscriptLibrary {
public:
    /// Levels of subfolders below a configured folder that are searched.
    static constexpr int maxDepth = 3;
    static constexpr std::string_view fileSuffix = ".vellacord.json";

    /// Keeps de-identified preparations between runs in PreparedStore::defaultFolder().
    explicit TranscriptLibrary(LibraryConfig config);
    /// Keeps them in `storeFolder`; none keeps nothing between runs.
    TranscriptLibrary(LibraryConfig config, std::optional<std::filesystem::path> storeFolder);

    const LibraryConfig& config() const { return config_; }
    /// Replaces the configuration and reopens the folders; the cache stays.
    void setConfig(LibraryConfig config);
    const ScopedFolders& access() const { return *access_; }

    /// SHA-256 of the standardised path, first 8 bytes in lower-case hexadecimal.
    static std::string id(std::string_view path);
    /// Ends with ".vellacord.json" (any case) and does not hold "identifier-key".
    static bool isTranscriptFileName(std::string_view name);
    /// See librarytext::timestamp.
    static std::string timestamp(double seconds) { return librarytext::timestamp(seconds); }
    /// "Transcript, yyyy-MM-dd, mm:ss".
    static std::string anonymousTitle(platform::Date date, double duration);
    /// The source without its extension, "_" and "-" as spaces, trimmed; "Untitled" when empty.
    static std::string titleFromSource(std::string_view source);
    static std::string makeSnippet(std::string_view text, librarytext::CharacterRange range, std::size_t radius) {
        return librarytext::makeSnippet(text, range, radius);
    }

    /// Every transcript, newest first (then by title).
    std::vector<TranscriptSummary> list() const;
    std::optional<PreparedTranscript> transcript(std::string_view id) const;
    /// Turns holding the phrase first, then turns holding every word, at most `limit`.
    std::vector<SearchHit> search(std::string_view query, int limit) const;
    /// The same over entries given newest first (entriesNewestFirst()).
    std::vector<SearchHit> search(std::string_view query, int limit,
                                  const std::vector<std::shared_ptr<const LibraryEntry>>& newestFirst) const;

    /// The transcript files below the folders, in scan order; links are never followed.
    std::vector<std::filesystem::path> transcriptFiles(const ScopedFolders& folders) const;
    /// One file through the cache; none when it cannot be read or decoded, or when it does not
    /// lie (links resolved) inside a configured folder.
    std::optional<PreparedTranscript> prepare(const std::filesystem::path& file) const;
    /// Every transcript that could be prepared, in scan order.
    std::vector<PreparedTranscript> preparedAll() const;

    /// The library entry of one file through the cache (see prepare).
    std::shared_ptr<const LibraryEntry> entry(const std::filesystem::path& file) const;
    /// The entries of every transcript that could be prepared, in scan order. Files missing from
    /// the cache are prepared on the shared compute pool, as many at once as the process may use
    /// cores. Throws platform::CancellationError when `cancel` is cancelled meanwhile.
    std::vector<std::shared_ptr<const LibraryEntry>> entries(const platform::CancellationToken& cancel = {}) const;
    /// The entries, newest first, then by title.
    std::vector<std::shared_ptr<const LibraryEntry>> entriesNewestFirst() const;

    const PreparedCache& cache() const { return *cache_; }

private:
    struct Prepared;
    Prepared prepareFresh(const std::filesystem::path& file, std::string_view contents, double modified) const;
    /// entry() for a scan of many documents: `folders` as for prepareEntry(); `prepared` is set
    /// when the entry had to be prepared (or read from the store) rather than found in the cache.
    std::shared_ptr<const LibraryEntry> scannedEntry(const std::filesystem::path& file, LibraryScanFolders* folders,
                                                     bool& prepared) const;
    /// The library's folders with every link resolved, as they are now.
    std::vector<std::string> resolvedFolders() const;
    /// Prepares (or reads from the store) and caches the entry of the document `status` describes;
    /// with `keepWords` the entry handed back holds its words even when the cached one leaves them
    /// to the store. `folders` are those of a scan that prepares many documents at once, kept by
    /// one of its workers; resolved here when none.
    std::shared_ptr<const LibraryEntry> prepareEntry(const std::filesystem::path& file, const DocumentStatus& status,
                                                     const std::string& stampKey, bool keepWords = false,
                                                     LibraryScanFolders* folders = nullptr) const;
    /// The entry with its words: as it is, from the store, or prepared again.
    std::shared_ptr<const LibraryEntry> withWords(std::shared_ptr<const LibraryEntry> entry) const;

    LibraryConfig config_;
    std::shared_ptr<PreparedCache> cache_;
    std::shared_ptr<const ScopedFolders> access_;
    /// Shared by copies; none when nothing is kept between runs.
    std::shared_ptr<PreparedStore> store_;
};

} // namespace vellacord
