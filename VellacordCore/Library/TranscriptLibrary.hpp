#pragma once
// The read side of the saved review documents: finds them in the configured folders, prepares
// each into a summary and speaker turns (de-identified unless the configuration keeps
// identifiers), caches the prepared results by path and change stamp, and lists, reads and
// searches them. Nothing here writes a file.

#include <cstddef>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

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

    /// The turns' texts folded for search (case and diacritics removed), one after the other, each
    /// followed by a line feed (which no search phrase holds, so no match spans two turns); made
    /// once when the file is prepared. Not part of equality.
    struct FoldedTurns {
        std::string text;
        /// Where each turn starts in `text`, and at the end the length of `text`.
        std::vector<std::size_t> starts;
        /// The turn holding the byte at `offset`.
        std::size_t turnAt(std::size_t offset) const;
    };
    std::shared_ptr<const FoldedTurns> foldedTurns;

    bool operator==(const PreparedTranscript& other) const {
        return summary == other.summary && turns == other.turns && identifiersRemoved == other.identifiersRemoved &&
               detectionNotice == other.detectionNotice;
    }
};

struct SearchHit {
    std::string transcriptID;
    std::string title;
    std::string speaker;
    double start = 0;
    std::string snippet;

    bool operator==(const SearchHit&) const = default;
};

/// Prepared transcripts by file path and change stamp, shared by copies of one library. Bounded
/// by emptying it whole when a new path would not fit.
class PreparedCache {
public:
    static constexpr std::size_t maxEntries = 400;

    std::shared_ptr<const PreparedTranscript> value(const std::string& path, const std::string& stamp) const;
    /// A new path when the cache is full empties it first.
    void store(std::shared_ptr<const PreparedTranscript> value, const std::string& path, const std::string& stamp);
    std::size_t count() const;
    /// Makes room for a library of `files` transcripts (never less than maxEntries): a bound
    /// below the library's size would empty the cache on every full scan, so that every list or
    /// search read and de-identified every file again.
    void fitLibrary(std::size_t files);

private:
    mutable std::mutex lock_;
    std::size_t capacity_ = maxEntries;
    std::map<std::string, std::pair<std::string, std::shared_ptr<const PreparedTranscript>>> items_;
};

class TranscriptLibrary {
public:
    /// Levels of subfolders below a configured folder that are searched.
    static constexpr int maxDepth = 3;
    static constexpr std::string_view fileSuffix = ".vellacord.json";

    explicit TranscriptLibrary(LibraryConfig config);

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

    /// The transcript files below the folders, in scan order; links are never followed.
    std::vector<std::filesystem::path> transcriptFiles(const ScopedFolders& folders) const;
    /// One file through the cache; none when it cannot be read or decoded, or when it does not
    /// lie (links resolved) inside a configured folder.
    std::optional<PreparedTranscript> prepare(const std::filesystem::path& file) const;
    std::shared_ptr<const PreparedTranscript> prepareShared(const std::filesystem::path& file) const;
    /// Every transcript that could be prepared, in scan order.
    std::vector<PreparedTranscript> preparedAll() const;
    std::vector<std::shared_ptr<const PreparedTranscript>> preparedAllShared() const;

    /// The prepared transcripts, newest first, then by title.
    std::vector<std::shared_ptr<const PreparedTranscript>> preparedNewestFirst() const;

    const PreparedCache& cache() const { return *cache_; }

private:
    std::shared_ptr<const PreparedTranscript> prepareFresh(const std::filesystem::path& file,
                                                           const std::string& contents, double modified) const;

    LibraryConfig config_;
    std::shared_ptr<PreparedCache> cache_;
    std::shared_ptr<const ScopedFolders> access_;
};

} // namespace vellacord
