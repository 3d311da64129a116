#include "VellacordCore/Library/TranscriptLibrary.hpp"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <set>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "VellacordCore/Redaction/RedactionKey.hpp"
#include "VellacordCore/Review/ReviewDocument.hpp"
#include "VellacordCore/Text/UnicodeText.hpp"

namespace vellacord {
namespace {

namespace fs = std::filesystem;

struct FileStamp {
    double modified = 0;
    long long size = 0;
};

std::optional<FileStamp> regularFileStamp(const fs::path& file) {
    struct stat info {};
    if (::lstat(file.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
    return FileStamp{static_cast<double>(info.st_mtim.tv_sec) + static_cast<double>(info.st_mtim.tv_nsec) / 1e9,
                     static_cast<long long>(info.st_size)};
}

std::string stampText(const FileStamp& stamp, bool includeIdentifiers) {
    return librarytext::shortestDecimal(stamp.modified) + "|" + std::to_string(stamp.size) + "|" +
           (includeIdentifiers ? "true" : "false");
}

// Reads a regular file without following a link at its last component.
std::optional<std::string> readRegularFile(const fs::path& file) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return std::nullopt;
    }
    std::string contents;
    char buffer[1 << 16];
    for (;;) {
        const ssize_t count = ::read(fd, buffer, sizeof buffer);
        if (count < 0) {
            if (errno == EINTR) continue;
            ::close(fd);
            return std::nullopt;
        }
        if (count == 0) break;
        contents.append(buffer, static_cast<std::size_t>(count));
    }
    ::close(fd);
    return contents;
}

bool lessNewestFirst(const TranscriptSummary& a, const TranscriptSummary& b) {
    if (a.date.timeIntervalSinceReferenceDate != b.date.timeIntervalSinceReferenceDate)
        return a.date.timeIntervalSinceReferenceDate > b.date.timeIntervalSinceReferenceDate;
    return canonicalCompare(a.title, b.title) < 0;
}

void walk(const fs::path& folder, int depth, std::set<std::string>& seen, std::vector<fs::path>& result) {
    std::error_code error;
    fs::directory_iterator entries(folder, fs::directory_options::skip_permission_denied, error);
    if (error) return;
    for (auto it = entries; it != fs::directory_iterator(); it.increment(error)) {
        if (error) return;
        const auto& entry = *it;
        const std::string name = entry.path().filename().string();
        if (name.empty() || name.front() == '.') continue;
        std::error_code statusError;
        const auto status = entry.symlink_status(statusError);
        if (statusError || fs::is_symlink(status)) continue;
        if (fs::is_directory(status)) {
            if (depth <= TranscriptLibrary::maxDepth) walk(entry.path(), depth + 1, seen, result);
            continue;
        }
        if (!fs::is_regular_file(status) || !TranscriptLibrary::isTranscriptFileName(name)) continue;
        const std::string standard = librarytext::standardizedPath(entry.path().string());
        if (seen.insert(standard).second) result.emplace_back(standard);
    }
}

} // namespace

std::shared_ptr<const PreparedTranscript> PreparedCache::value(const std::string& path, const std::string& stamp) const {
    std::lock_guard guard(lock_);
    const auto it = items_.find(path);
    if (it == items_.end() || it->second.first != stamp) return nullptr;
    return it->second.second;
}

void PreparedCache::store(std::shared_ptr<const PreparedTranscript> value, const std::string& path,
                          const std::string& stamp) {
    std::lock_guard guard(lock_);
    if (!items_.contains(path) && items_.size() >= capacity_) items_.clear();
    items_[path] = {stamp, std::move(value)};
}

void PreparedCache::fitLibrary(std::size_t files) {
    std::lock_guard guard(lock_);
    capacity_ = std::max(maxEntries, files);
}

std::size_t PreparedCache::count() const {
    std::lock_guard guard(lock_);
    return items_.size();
}

TranscriptLibrary::TranscriptLibrary(LibraryConfig config)
    : config_(std::move(config)), cache_(std::make_shared<PreparedCache>()),
      access_(std::make_shared<const ScopedFolders>(config_.folders, config_.bookmarks)) {}

void TranscriptLibrary::setConfig(LibraryConfig config) {
    config_ = std::move(config);
    access_ = std::make_shared<const ScopedFolders>(config_.folders, config_.bookmarks);
}

std::string TranscriptLibrary::id(std::string_view path) {
    const auto digest = librarytext::sha256(librarytext::standardizedPath(path));
    std::string text;
    char hex[3];
    for (std::size_t i = 0; i < 8; ++i) {
        std::snprintf(hex, sizeof hex, "%02x", digest[i]);
        text += hex;
    }
    return text;
}

bool TranscriptLibrary::isTranscriptFileName(std::string_view name) {
    std::string lower(name);
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return lower.size() >= fileSuffix.size() && lower.ends_with(fileSuffix) &&
           lower.find("identifier-key") == std::string::npos;
}

std::string TranscriptLibrary::anonymousTitle(platform::Date date, double duration) {
    return "Transcript, " + librarytext::localDate(date.unixSeconds()) + ", " + timestamp(duration);
}

std::string TranscriptLibrary::titleFromSource(std::string_view source) {
    std::string title(source);
    const auto slash = title.rfind('/');
    const auto dot = title.rfind('.');
    // The last component's extension; a name that is only ".something" keeps it.
    const std::size_t componentStart = slash == std::string::npos ? 0 : slash + 1;
    if (dot != std::string::npos && dot > componentStart) title.erase(dot);
    for (char& c : title)
        if (c == '_' || c == '-') c = ' ';
    title = trimmingWhitespaceAndNewlines(title);
    return title.empty() ? "Untitled" : title;
}

std::vector<fs::path> TranscriptLibrary::transcriptFiles(const ScopedFolders& folders) const {
    std::set<std::string> seen;
    std::vector<fs::path> result;
    for (const auto& folder : folders.urls()) walk(folder, 1, seen, result);
    return result;
}

std::shared_ptr<const PreparedTranscript> TranscriptLibrary::prepareShared(const fs::path& file) const {
    if (!isTranscriptFileName(file.filename().string())) return nullptr;
    const auto stamp = regularFileStamp(file);
    if (!stamp) return nullptr;
    const std::string path = file.string();
    const std::string stampKey = stampText(*stamp, config_.includeIdentifiers);
    if (auto hit = cache_->value(path, stampKey)) return hit;

    // Only what lies in a configured folder is read, whatever links lie on the way.
    const std::string resolvedFolder = librarytext::resolvedPath(file.parent_path().string());
    const bool inside = std::any_of(access_->urls().begin(), access_->urls().end(), [&](const fs::path& folder) {
        return librarytext::isWithin(resolvedFolder, librarytext::resolvedPath(folder.string()));
    });
    if (!inside) return nullptr;
    const auto contents = readRegularFile(file);
    if (!contents) return nullptr;
    auto prepared = prepareFresh(file, *contents, stamp->modified);
    if (prepared) cache_->store(prepared, path, stampKey);
    return prepared;
}

std::shared_ptr<const PreparedTranscript> TranscriptLibrary::prepareFresh(const fs::path& file,
                                                                          const std::string& contents,
                                                                          double modified) const {
    std::optional<ReviewDocument> decoded;
    try {
        decoded = ReviewDocument::decode(contents);
    } catch (const std::exception&) {
        return nullptr;
    }
    ReviewDocument& document = *decoded;
    auto prepared = std::make_shared<PreparedTranscript>();
    const platform::Date date = platform::Date::fromUnixSeconds(modified);
    const auto& words = document.transcript.words;
    std::string title;
    if (config_.includeIdentifiers) {
        title = titleFromSource(document.transcript.source);
    } else {
        title = anonymousTitle(date, words.empty() ? 0 : words.back().end);
        const auto report = document.detectionReport();
        prepared->detectionNotice = report.notice();
        RedactionKey key;
        document.transcript = document.redacted(key);
        document.speakerNames.clear();
    }

    const auto& finalWords = document.transcript.words;
    auto folded = std::make_shared<PreparedTranscript::FoldedTurns>();
    for (const auto& turn : document.turns(6)) {
        LibraryTurn libraryTurn;
        libraryTurn.speaker = document.name(turn.speaker).value_or("Unknown speaker");
        libraryTurn.start = turn.start;
        libraryTurn.end = turn.end;
        libraryTurn.text = turn.text;
        for (std::size_t i = turn.words.lowerBound; i < turn.words.upperBound && i < finalWords.size(); ++i) {
            libraryTurn.wordTexts.push_back(finalWords[i].text);
            libraryTurn.wordStarts.push_back(finalWords[i].start);
        }
        folded->starts.push_back(folded->text.size());
        folded->text += librarytext::folded(libraryTurn.text);
        folded->text += '\n';
        prepared->turns.push_back(std::move(libraryTurn));
    }
    folded->starts.push_back(folded->text.size());
    prepared->foldedTurns = std::move(folded);

    auto& summary = prepared->summary;
    summary.id = id(file.string());
    summary.title = std::move(title);
    summary.date = date;
    summary.durationSeconds = finalWords.empty() ? 0 : finalWords.back().end;
    for (const auto& label : document.speakerLabels())
        summary.speakers.push_back(document.name(label).value_or("Speaker " + label));
    summary.wordCount = finalWords.size();
    summary.path = file.string();
    prepared->identifiersRemoved = !config_.includeIdentifiers;
    return prepared;
}

std::optional<PreparedTranscript> TranscriptLibrary::prepare(const fs::path& file) const {
    const auto prepared = prepareShared(librarytext::standardizedPath(file.string()));
    if (!prepared) return std::nullopt;
    return *prepared;
}

std::vector<std::shared_ptr<const PreparedTranscript>> TranscriptLibrary::preparedAllShared() const {
    std::vector<std::shared_ptr<const PreparedTranscript>> result;
    const auto files = transcriptFiles(*access_);
    cache_->fitLibrary(files.size());
    for (const auto& file : files)
        if (auto prepared = prepareShared(file)) result.push_back(std::move(prepared));
    return result;
}

std::vector<PreparedTranscript> TranscriptLibrary::preparedAll() const {
    std::vector<PreparedTranscript> result;
    for (const auto& prepared : preparedAllShared()) result.push_back(*prepared);
    return result;
}

std::vector<std::shared_ptr<const PreparedTranscript>> TranscriptLibrary::preparedNewestFirst() const {
    auto all = preparedAllShared();
    std::stable_sort(all.begin(), all.end(),
                     [](const auto& a, const auto& b) { return lessNewestFirst(a->summary, b->summary); });
    return all;
}

std::vector<TranscriptSummary> TranscriptLibrary::list() const {
    std::vector<TranscriptSummary> result;
    for (const auto& prepared : preparedNewestFirst()) result.push_back(prepared->summary);
    return result;
}

std::optional<PreparedTranscript> TranscriptLibrary::transcript(std::string_view wanted) const {
    for (const auto& file : transcriptFiles(*access_))
        if (id(file.string()) == wanted) return prepare(file);
    return std::nullopt;
}

std::size_t PreparedTranscript::FoldedTurns::turnAt(std::size_t offset) const {
    return static_cast<std::size_t>(std::upper_bound(starts.begin(), starts.end(), offset) - starts.begin()) - 1;
}

namespace {

// Marks each turn whose folded text holds `needle`, adding one to its count; at most once per turn.
void countTurnsHolding(const PreparedTranscript::FoldedTurns& folded, std::string_view needle,
                       std::vector<std::uint32_t>& counts) {
    const char* text = folded.text.data();
    const std::size_t length = folded.text.size();
    for (std::size_t position = 0; position < length;) {
        const void* found = ::memmem(text + position, length - position, needle.data(), needle.size());
        if (!found) break;
        const std::size_t turn = folded.turnAt(static_cast<std::size_t>(static_cast<const char*>(found) - text));
        ++counts[turn];
        position = folded.starts[turn + 1];
    }
}

} // namespace

std::vector<SearchHit> TranscriptLibrary::search(std::string_view query, int limit) const {
    const auto terms = splitAtWhitespaceAndNewlines(query);
    if (terms.empty() || limit < 1) return {};
    std::string phrase;
    for (const auto& term : terms) phrase += (phrase.empty() ? "" : " ") + term;
    const std::string foldedPhrase = librarytext::folded(phrase);
    std::vector<std::string> foldedTerms;
    for (const auto& term : terms) foldedTerms.push_back(librarytext::folded(term));
    if (foldedPhrase.empty()) return {};

    std::vector<SearchHit> phraseHits;
    std::vector<SearchHit> termHits;
    const auto hit = [](const PreparedTranscript& transcript, const LibraryTurn& turn, std::string_view needle) {
        const auto range = librarytext::findFolded(turn.text, needle).value_or(librarytext::CharacterRange{});
        return SearchHit{transcript.summary.id, transcript.summary.title, turn.speaker, turn.start,
                         librarytext::makeSnippet(turn.text, range, 80)};
    };
    std::vector<std::uint32_t> phraseCounts;
    std::vector<std::uint32_t> termCounts;
    for (const auto& transcript : preparedNewestFirst()) {
        const auto& folded = *transcript->foldedTurns;
        const std::size_t turns = transcript->turns.size();
        phraseCounts.assign(turns, 0);
        countTurnsHolding(folded, foldedPhrase, phraseCounts);
        // With one term the phrase is the term: a turn without the phrase has no term either.
        termCounts.assign(turns, 0);
        if (foldedTerms.size() > 1)
            for (const auto& term : foldedTerms) countTurnsHolding(folded, term, termCounts);
        for (std::size_t i = 0; i < turns; ++i) {
            if (phraseCounts[i] > 0) {
                phraseHits.push_back(hit(*transcript, transcript->turns[i], phrase));
                if (phraseHits.size() >= static_cast<std::size_t>(limit)) return phraseHits;
            } else if (foldedTerms.size() > 1 && termCounts[i] == foldedTerms.size() &&
                       termHits.size() < static_cast<std::size_t>(limit)) {
                // Term hits come after every phrase hit, so more than `limit` of them never show.
                termHits.push_back(hit(*transcript, transcript->turns[i], terms.front()));
            }
        }
    }
    for (auto& termHit : termHits) phraseHits.push_back(std::move(termHit));
    if (phraseHits.size() > static_cast<std::size_t>(limit)) phraseHits.resize(static_cast<std::size_t>(limit));
    return phraseHits;
}

} // namespace vellacord
