#include "VellacordCore/Library/TranscriptLibrary.hpp"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <map>
#include <optional>
#include <set>

#include <fcntl.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include "Platform/Dispatch/TaskGroup.hpp"
#include "Platform/Dispatch/WorkerPool.hpp"
#include "Platform/Log/Logger.hpp"
#include "VellacordCore/Library/DocumentReader.hpp"
#include "VellacordCore/Library/PreparationBudget.hpp"
#include "VellacordCore/Library/PreparedStore.hpp"
#include "VellacordCore/Redaction/DetectionInputs.hpp"
#include "VellacordCore/Redaction/RedactionKey.hpp"
#include "VellacordCore/Review/ReviewDocument.hpp"
#include "VellacordCore/Text/UnicodeText.hpp"

namespace vellacord {
namespace {

namespace fs = std::filesystem;

const platform::Logger& libraryLogger() {
    static const platform::Logger instance("llc.kestravine.vellacord", "TranscriptLibrary");
    return instance;
}

} // namespace

struct DocumentStatus {
    double modified = 0;
    /// Without the content hash.
    DocumentIdentity identity;
    /// Last changed long enough before it was looked at (PreparedStore::isSettled).
    bool settled = false;
};

// The configured folders resolved once for a scan, and which folder one of its workers last found
// inside them: the documents of one folder come one after another, so the links on the way to
// a document's folder are resolved once per folder rather than once per document.
struct LibraryScanFolders {
    explicit LibraryScanFolders(const std::vector<std::string>& resolved) : folders(resolved) {}
    const std::vector<std::string>& folders;
    std::string lastFolder;
    bool lastInside = false;
};

namespace {

std::int64_t nanosecondsOf(const timespec& time) {
    return static_cast<std::int64_t>(time.tv_sec) * 1000000000 + static_cast<std::int64_t>(time.tv_nsec);
}

DocumentStatus statusOf(const struct stat& info) {
    DocumentStatus status;
    status.modified = static_cast<double>(info.st_mtim.tv_sec) + static_cast<double>(info.st_mtim.tv_nsec) / 1e9;
    status.identity.device = static_cast<std::uint64_t>(info.st_dev);
    status.identity.inode = static_cast<std::uint64_t>(info.st_ino);
    status.identity.size = static_cast<std::int64_t>(info.st_size);
    status.identity.modifiedNanoseconds = nanosecondsOf(info.st_mtim);
    status.identity.changedNanoseconds = nanosecondsOf(info.st_ctim);
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    status.settled = PreparedStore::isSettled(status.identity.changedNanoseconds, nanosecondsOf(now));
    return status;
}

// The status of a regular file; none for anything else, a link included.
std::optional<DocumentStatus> regularFileStatus(const fs::path& file) {
    struct stat info {};
    if (::lstat(file.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
    return statusOf(info);
}

std::string stampText(const DocumentStatus& status, bool includeIdentifiers) {
    return librarytext::shortestDecimal(status.modified) + "|" + std::to_string(status.identity.size) + "|" +
           (includeIdentifiers ? "true" : "false");
}

// A regular file opened without following a link at its last component, with which file it is
// (the content hash is left to the caller).
class OpenDocument {
public:
    explicit OpenDocument(const fs::path& file) : fd_(::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC)) {
        struct stat info {};
        if (fd_ >= 0 && (::fstat(fd_, &info) != 0 || !S_ISREG(info.st_mode))) {
            ::close(fd_);
            fd_ = -1;
        }
        if (fd_ >= 0) status_ = statusOf(info);
    }
    ~OpenDocument() {
        if (fd_ >= 0) ::close(fd_);
    }
    OpenDocument(const OpenDocument&) = delete;
    OpenDocument& operator=(const OpenDocument&) = delete;

    bool isOpen() const { return fd_ >= 0; }
    DocumentIdentity& identity() { return status_.identity; }
    /// The file was last changed long enough before it was opened (PreparedStore::isSettled).
    bool settled() const { return status_.settled; }

    /// The whole contents, read straight into `buffer`, which is only ever made longer: one byte
    /// more than the file so that the end is seen without growing it, and more only when the
    /// file grew since it was opened. The view lasts until the buffer is next changed.
    std::optional<std::string_view> read(std::string& buffer) const {
        const auto wanted = static_cast<std::size_t>(status_.identity.size) + 1;
        if (buffer.size() < wanted) buffer.resize(wanted);
        std::size_t done = 0;
        for (;;) {
            if (done == buffer.size()) buffer.resize(std::max<std::size_t>(buffer.size() * 2, 1 << 16));
            const ssize_t count = ::read(fd_, buffer.data() + done, buffer.size() - done);
            if (count < 0) {
                if (errno == EINTR) continue;
                return std::nullopt;
            }
            if (count == 0) break;
            done += static_cast<std::size_t>(count);
            // A file that grew past the limit since it was opened is not read further: what was
            // read is then refused for its size.
            if (done > ReviewDocument::maxFileBytes) break;
        }
        return std::string_view(buffer.data(), done);
    }

private:
    int fd_;
    DocumentStatus status_;
};

bool lessNewestFirst(const TranscriptSummary& a, const TranscriptSummary& b) {
    if (a.date.timeIntervalSinceReferenceDate != b.date.timeIntervalSinceReferenceDate)
        return a.date.timeIntervalSinceReferenceDate > b.date.timeIntervalSinceReferenceDate;
    return canonicalCompare(a.title, b.title) < 0;
}

void walk(const fs::path& folder, int depth, std::set<std::string>& seen, std::vector<fs::path>& result) {
    std::error_code error;
    fs::directory_iterator entries(folder, fs::directory_options::skip_permission_denied, error);
    if (error) return;
    // A name from the listing is one plain component (names starting with a dot are passed
    // over), so a document's standardised path is its folder's followed by its name.
    std::string prefix = librarytext::standardizedPath(folder.string());
    if (prefix.empty() || prefix.back() != '/') prefix += '/';
    for (auto it = entries; it != fs::directory_iterator(); it.increment(error)) {
        if (error) return;
        const auto& entry = *it;
        const std::string name = entry.path().filename().string();
        if (name.empty() || name.front() == '.') continue;
        // The entry's own type as the directory listing gave it, so a folder of thousands of
        // documents is listed without a status call for each (one only where the file system
        // does not tell the type). A link is never followed.
        std::error_code statusError;
        if (entry.is_symlink(statusError) || statusError) continue;
        const bool directory = entry.is_directory(statusError);
        if (statusError) continue;
        if (directory) {
            if (depth <= TranscriptLibrary::maxDepth) walk(entry.path(), depth + 1, seen, result);
            continue;
        }
        if (!entry.is_regular_file(statusError) || !TranscriptLibrary::isTranscriptFileName(name)) continue;
        std::string standard = prefix + name;
        if (seen.insert(standard).second) result.emplace_back(std::move(standard));
    }
}

// How many cores this process may run on (its affinity, which taskset and cgroups narrow).
std::size_t usableCores() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof set, &set) != 0) return 1;
    return static_cast<std::size_t>(std::max(1, CPU_COUNT(&set)));
}

// True when the turn's text is its words joined by single spaces, so the words can be cut out of it.
bool textIsJoinedWords(const LibraryTurn& turn) {
    std::size_t position = 0;
    for (std::size_t k = 0; k < turn.wordTexts.size(); ++k) {
        if (k > 0) {
            if (position >= turn.text.size() || turn.text[position] != ' ') return false;
            ++position;
        }
        const auto& word = turn.wordTexts[k];
        if (turn.text.compare(position, word.size(), word) != 0) return false;
        position += word.size();
    }
    return position == turn.text.size() || turn.wordTexts.empty();
}

// The entry without its words, which the store keeps for the document with `identity`.
std::shared_ptr<const LibraryEntry> wordsLeftToStore(const LibraryEntry& full, const DocumentIdentity& identity) {
    auto compact = std::make_shared<LibraryEntry>();
    compact->summary = full.summary;
    compact->identifiersRemoved = full.identifiersRemoved;
    compact->detectionNotice = full.detectionNotice;
    compact->speakers = full.speakers;
    compact->turns = full.turns;
    compact->texts = full.texts;
    compact->folded = full.folded;
    compact->storedAs = identity;
    return compact;
}

} // namespace

std::shared_ptr<const LibraryEntry> LibraryEntry::make(const PreparedTranscript& transcript) {
    auto entry = std::make_shared<LibraryEntry>();
    entry->summary = transcript.summary;
    entry->identifiersRemoved = transcript.identifiersRemoved;
    entry->detectionNotice = transcript.detectionNotice;
    const bool wordsInText = std::all_of(transcript.turns.begin(), transcript.turns.end(), textIsJoinedWords);
    std::map<std::string, std::uint32_t, std::less<>> speakerIndex;
    std::string texts, folded;
    for (const auto& turn : transcript.turns) {
        auto [found, added] = speakerIndex.try_emplace(turn.speaker, static_cast<std::uint32_t>(entry->speakers.size()));
        if (added) entry->speakers.push_back(turn.speaker);
        const auto textBegin = static_cast<std::uint32_t>(texts.size());
        texts += turn.text;
        folded += librarytext::folded(turn.text);
        folded += '\n';
        const std::size_t words = std::min(turn.wordTexts.size(), turn.wordStarts.size());
        std::uint32_t position = textBegin;
        for (std::size_t k = 0; k < words; ++k) {
            entry->wordStarts.push_back(turn.wordStarts[k]);
            if (wordsInText) {
                position += static_cast<std::uint32_t>(turn.wordTexts[k].size()) + (k > 0 ? 1 : 0);
                entry->wordEnds.push_back(position);
            } else {
                entry->wordTexts += turn.wordTexts[k];
                entry->wordEnds.push_back(static_cast<std::uint32_t>(entry->wordTexts.size()));
            }
        }
        entry->turns.push_back({turn.start, turn.end, found->second, static_cast<std::uint32_t>(texts.size()),
                                static_cast<std::uint32_t>(entry->wordStarts.size()),
                                static_cast<std::uint32_t>(folded.size())});
    }
    entry->texts = SharedText(std::move(texts));
    entry->folded = SharedText(std::move(folded));
    return entry;
}

PreparedTranscript LibraryEntry::expanded() const {
    PreparedTranscript transcript;
    transcript.summary = summary;
    transcript.identifiersRemoved = identifiersRemoved;
    transcript.detectionNotice = detectionNotice;
    transcript.turns.reserve(turns.size());
    const std::string_view source = wordTexts.empty() ? texts.view() : std::string_view(wordTexts);
    std::uint32_t textBegin = 0;
    std::uint32_t wordBegin = 0;
    for (const auto& turn : turns) {
        LibraryTurn expandedTurn;
        expandedTurn.speaker = speakers[turn.speaker];
        expandedTurn.start = turn.start;
        expandedTurn.end = turn.end;
        expandedTurn.text = texts.view().substr(textBegin, turn.textEnd - textBegin);
        for (std::uint32_t w = wordBegin; w < turn.wordEnd && !storedAs; ++w) {
            std::uint32_t begin = 0;
            if (wordTexts.empty())
                begin = w == wordBegin ? textBegin : wordEnds[w - 1] + 1;
            else
                begin = w == 0 ? 0 : wordEnds[w - 1];
            expandedTurn.wordTexts.emplace_back(source.substr(begin, wordEnds[w] - begin));
            expandedTurn.wordStarts.push_back(wordStarts[w]);
        }
        textBegin = turn.textEnd;
        wordBegin = turn.wordEnd;
        transcript.turns.push_back(std::move(expandedTurn));
    }
    return transcript;
}

std::string_view LibraryEntry::text(std::size_t turn) const {
    const std::uint32_t begin = turn == 0 ? 0 : turns[turn - 1].textEnd;
    return texts.view().substr(begin, turns[turn].textEnd - begin);
}

std::string_view LibraryEntry::foldedText(std::size_t turn) const {
    const std::uint32_t begin = turn == 0 ? 0 : turns[turn - 1].foldedEnd;
    // Without its line feed.
    return folded.view().substr(begin, turns[turn].foldedEnd - begin - 1);
}

std::size_t LibraryEntry::turnAtFolded(std::size_t offset) const {
    return static_cast<std::size_t>(
        std::upper_bound(turns.begin(), turns.end(), offset,
                         [](std::size_t value, const Turn& turn) { return value < turn.foldedEnd; }) -
        turns.begin());
}

PreparedCache::Part& PreparedCache::partOf(const std::string& path) const {
    return parts_[std::hash<std::string>{}(path) % partCount];
}

std::shared_ptr<const LibraryEntry> PreparedCache::value(const std::string& path, const std::string& stamp) const {
    const Part& part = partOf(path);
    std::shared_lock guard(part.lock);
    const auto it = part.items.find(path);
    if (it == part.items.end() || it->second.first != stamp) return nullptr;
    return it->second.second;
}

void PreparedCache::store(std::shared_ptr<const LibraryEntry> value, const std::string& path, const std::string& stamp) {
    Part& part = partOf(path);
    Item replaced;  // let go of outside the lock
    {
        std::lock_guard guard(part.lock);
        if (const auto it = part.items.find(path); it != part.items.end()) {
            replaced = std::exchange(it->second, Item{stamp, std::move(value)});
            return;
        }
    }
    if (count_.load() >= capacity_.load()) empty();
    std::lock_guard guard(part.lock);
    const auto [it, added] = part.items.try_emplace(path, stamp, std::move(value));  // moves only when added
    if (added)
        ++count_;
    else
        replaced = std::exchange(it->second, Item{stamp, std::move(value)});
}

void PreparedCache::empty() {
    for (Part& part : parts_) {
        std::unordered_map<std::string, Item> items;
        {
            std::lock_guard guard(part.lock);
            items.swap(part.items);
            count_ -= items.size();
        }
    }
}

void PreparedCache::fitLibrary(std::size_t files) { capacity_ = std::max(maxEntries, files); }

std::size_t PreparedCache::count() const { return count_.load(); }

TranscriptLibrary::TranscriptLibrary(LibraryConfig config)
    : TranscriptLibrary(std::move(config), PreparedStore::defaultFolder()) {}

TranscriptLibrary::TranscriptLibrary(LibraryConfig config, std::optional<fs::path> storeFolder)
    : config_(std::move(config)), cache_(std::make_shared<PreparedCache>()),
      access_(std::make_shared<const ScopedFolders>(config_.folders, config_.bookmarks)) {
    if (storeFolder) store_ = std::make_shared<PreparedStore>(std::move(*storeFolder));
}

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

std::shared_ptr<const LibraryEntry> TranscriptLibrary::entry(const fs::path& file) const {
    bool prepared = false;
    return scannedEntry(file, nullptr, prepared);
}

std::shared_ptr<const LibraryEntry> TranscriptLibrary::scannedEntry(const fs::path& file, LibraryScanFolders* folders,
                                                                    bool& prepared) const {
    if (!isTranscriptFileName(file.filename().string())) return nullptr;
    const auto status = regularFileStatus(file);
    if (!status) return nullptr;
    const std::string stampKey = stampText(*status, config_.includeIdentifiers);
    if (auto hit = cache_->value(file.string(), stampKey)) return hit;
    prepared = true;
    return prepareEntry(file, *status, stampKey, false, folders);
}

struct TranscriptLibrary::Prepared {
    std::shared_ptr<const LibraryEntry> entry;
    /// The end of the last word as read, which the anonymous title shows.
    double titleDuration = 0;
    /// True when every run of this program with these inputs would prepare the same.
    bool keepable = false;
};

std::vector<std::string> TranscriptLibrary::resolvedFolders() const {
    std::vector<std::string> folders;
    for (const auto& folder : access_->urls()) folders.push_back(librarytext::resolvedPath(folder.string()));
    return folders;
}

std::shared_ptr<const LibraryEntry> TranscriptLibrary::prepareEntry(const fs::path& file, const DocumentStatus& status,
                                                                    const std::string& stampKey, bool keepWords,
                                                                    LibraryScanFolders* folders) const {
    // Only what lies in a configured folder is read, whatever links lie on the way.
    std::optional<std::vector<std::string>> resolvedHere;
    std::optional<LibraryScanFolders> foldersHere;
    if (!folders) folders = &foldersHere.emplace(resolvedHere.emplace(resolvedFolders()));
    const std::string parent = file.parent_path().string();
    if (folders->lastFolder.empty() || parent != folders->lastFolder) {
        const std::string resolvedFolder = librarytext::resolvedPath(parent);
        folders->lastInside = std::any_of(folders->folders.begin(), folders->folders.end(), [&](const std::string& folder) {
            return librarytext::isWithin(resolvedFolder, folder);
        });
        folders->lastFolder = parent;
    }
    if (!folders->lastInside) return nullptr;
    const std::string path = file.string();
    const double modified = status.modified;
    // Only de-identified preparations are kept between runs. The cache then holds an entry
    // without its words, which the store keeps.
    const bool kept = store_ && !config_.includeIdentifiers;
    // Read back without its words unless they are wanted now: the cache never holds them.
    const auto words = keepWords ? PreparedStore::Words::included : PreparedStore::Words::leftInStore;
    const auto fromStore = [&](std::shared_ptr<LibraryEntry> stored, const DocumentIdentity& identity) {
        std::shared_ptr<const LibraryEntry> compact =
            stored->storedAs ? std::shared_ptr<const LibraryEntry>(stored) : wordsLeftToStore(*stored, identity);
        cache_->store(compact, path, stampKey);
        return keepWords ? std::shared_ptr<const LibraryEntry>(std::move(stored)) : compact;
    };
    // A settled document that is the same file, unchanged since its entry was made, is not even
    // opened: the status call already made tells which file it is.
    if (kept && status.settled) {
        DocumentIdentity identity = status.identity;
        if (auto stored = store_->loadUnchanged(path, identity, modified, words))
            return fromStore(std::move(stored), identity);
    }
    OpenDocument document(file);
    if (!document.isOpen()) return nullptr;
    DocumentIdentity& identity = document.identity();
    if (static_cast<std::uintmax_t>(identity.size) > ReviewDocument::maxFileBytes) {
        libraryLogger().error("%s is skipped: it is larger than any transcript (%lld MB, at most %llu MB are read).",
                              path.c_str(), static_cast<long long>(identity.size >> 20),
                              static_cast<unsigned long long>(ReviewDocument::maxFileBytes >> 20));
        return nullptr;
    }
    // From here on memory is taken in proportion to the document: only so much at once. The
    // document is read into memory the budget lends, which is neither cleared nor mapped afresh
    // for each document.
    PreparationBudget::Share share(PreparationBudget::shared(), static_cast<std::size_t>(identity.size));
    const auto contents = document.read(share.buffer());
    if (!contents) return nullptr;
    if (kept) {
        identity.contentHash = PreparedStore::contentHash(*contents);
        if (auto stored = store_->load(path, identity, modified, document.settled(), words))
            return fromStore(std::move(stored), identity);
    }
    auto prepared = prepareFresh(file, *contents, modified);
    if (!prepared.entry) return nullptr;
    std::shared_ptr<const LibraryEntry> cached = prepared.entry;
    if (kept && prepared.keepable &&
        store_->save(path, identity, *prepared.entry, prepared.titleDuration, document.settled()))
        cached = wordsLeftToStore(*prepared.entry, identity);
    cache_->store(cached, path, stampKey);
    return keepWords ? prepared.entry : cached;
}

std::shared_ptr<const LibraryEntry> TranscriptLibrary::withWords(std::shared_ptr<const LibraryEntry> entry) const {
    if (!entry || !entry->storedAs) return entry;
    if (store_) {
        if (auto full = store_->load(entry->summary.path, *entry->storedAs, 0)) {
            full->summary = entry->summary;
            return full;
        }
    }
    // The kept words are gone: the document is prepared again as it is now.
    const fs::path file(entry->summary.path);
    const auto status = regularFileStatus(file);
    if (!status) return nullptr;
    return prepareEntry(file, *status, stampText(*status, config_.includeIdentifiers), true);
}

TranscriptLibrary::Prepared TranscriptLibrary::prepareFresh(const fs::path& file, std::string_view contents,
                                                            double modified) const {
    std::optional<ReviewDocument> decoded;
    try {
        // Straight into the document, without a JSON tree; the segments are not needed.
        decoded = documentreader::decode(contents, false);
    } catch (const OversizedDocumentError& error) {
        libraryLogger().error("%s is skipped: %s", file.c_str(), error.what());
        return {};
    } catch (const std::exception&) {
        return {};
    }
    ReviewDocument& document = *decoded;
    Prepared result;
    PreparedTranscript prepared;
    const platform::Date date = platform::Date::fromUnixSeconds(modified);
    const auto& words = document.transcript.words;
    std::string title;
    if (config_.includeIdentifiers) {
        title = titleFromSource(document.transcript.source);
    } else {
        result.titleDuration = words.empty() ? 0 : words.back().end;
        title = anonymousTitle(date, result.titleDuration);
        const auto report = document.detectionReport();
        prepared.detectionNotice = report.notice();
        result.keepable = DetectionInputs::current().explains(report);
        RedactionKey key;
        // Only the words are read from here on.
        document.transcript.words = document.redactedWords(key);
        document.speakerNames.clear();
    }

    const auto& finalWords = document.transcript.words;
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
        prepared.turns.push_back(std::move(libraryTurn));
    }

    auto& summary = prepared.summary;
    summary.id = id(file.string());
    summary.title = std::move(title);
    summary.date = date;
    summary.durationSeconds = finalWords.empty() ? 0 : finalWords.back().end;
    for (const auto& label : document.speakerLabels())
        summary.speakers.push_back(document.name(label).value_or("Speaker " + label));
    summary.wordCount = finalWords.size();
    summary.path = file.string();
    prepared.identifiersRemoved = !config_.includeIdentifiers;
    result.entry = LibraryEntry::make(prepared);
    return result;
}

std::optional<PreparedTranscript> TranscriptLibrary::prepare(const fs::path& file) const {
    const auto prepared = withWords(entry(librarytext::standardizedPath(file.string())));
    if (!prepared) return std::nullopt;
    return prepared->expanded();
}

std::vector<std::shared_ptr<const LibraryEntry>> TranscriptLibrary::entries(const platform::CancellationToken& cancel) const {
    const auto files = transcriptFiles(*access_);
    cache_->fitLibrary(files.size());
    std::vector<std::shared_ptr<const LibraryEntry>> found(files.size());

    // Each document is looked at and, unless the cache holds it as it is, prepared on its own, so
    // as many as the process has cores run at once, each worker taking the next document when it
    // is done with one.
    std::atomic<std::size_t> next{0};
    std::atomic<bool> anyPrepared{false};
    const auto folders = resolvedFolders();
    const auto work = [&](const platform::CancellationToken& token) {
        bool prepared = false;
        LibraryScanFolders scanFolders(folders);
        for (std::size_t k; (k = next++) < files.size();) {
            token.checkCancellation();
            found[k] = scannedEntry(files[k], &scanFolders, prepared);
        }
        if (prepared) anyPrepared = true;
    };
    auto& pool = platform::WorkerPool::shared();
    const std::size_t workers = std::min({files.size(), usableCores(), pool.threadCount()});
    if (workers <= 1) {
        work(cancel);
    } else {
        platform::TaskGroup<void> group(pool, cancel);
        for (std::size_t w = 0; w < workers; ++w) group.add(work);
        group.wait();
    }

    std::vector<std::shared_ptr<const LibraryEntry>> result;
    result.reserve(files.size());
    for (auto& item : found)
        if (item) result.push_back(std::move(item));
    if (store_ && anyPrepared) {
        // Entries of documents that left the library go.
        std::set<std::string> paths;
        for (const auto& file : files) paths.insert(file.string());
        store_->keepOnly(paths);
    }
    return result;
}

std::vector<PreparedTranscript> TranscriptLibrary::preparedAll() const {
    std::vector<PreparedTranscript> result;
    for (const auto& item : entries())
        if (const auto prepared = withWords(item)) result.push_back(prepared->expanded());
    return result;
}

std::vector<std::shared_ptr<const LibraryEntry>> TranscriptLibrary::entriesNewestFirst() const {
    auto all = entries();
    std::stable_sort(all.begin(), all.end(),
                     [](const auto& a, const auto& b) { return lessNewestFirst(a->summary, b->summary); });
    return all;
}

std::vector<TranscriptSummary> TranscriptLibrary::list() const {
    std::vector<TranscriptSummary> result;
    for (const auto& prepared : entriesNewestFirst()) result.push_back(prepared->summary);
    return result;
}

std::optional<PreparedTranscript> TranscriptLibrary::transcript(std::string_view wanted) const {
    for (const auto& file : transcriptFiles(*access_))
        if (id(file.string()) == wanted) return prepare(file);
    return std::nullopt;
}

namespace {

// Marks each turn whose folded text holds `needle`, adding one to its count; at most once per turn.
void countTurnsHolding(const LibraryEntry& entry, std::string_view needle, std::vector<std::uint32_t>& counts) {
    const char* text = entry.folded.data();
    const std::size_t length = entry.folded.size();
    for (std::size_t position = 0; position < length;) {
        const void* found = ::memmem(text + position, length - position, needle.data(), needle.size());
        if (!found) break;
        const std::size_t turn = entry.turnAtFolded(static_cast<std::size_t>(static_cast<const char*>(found) - text));
        ++counts[turn];
        position = entry.turns[turn].foldedEnd;
    }
}

} // namespace

std::vector<SearchHit> TranscriptLibrary::search(std::string_view query, int limit) const {
    const auto terms = splitAtWhitespaceAndNewlines(query);
    if (terms.empty() || limit < 1) return {};
    return search(query, limit, entriesNewestFirst());
}

std::vector<SearchHit> TranscriptLibrary::search(std::string_view query, int limit,
                                                 const std::vector<std::shared_ptr<const LibraryEntry>>& newestFirst) const {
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
    const auto hit = [](const LibraryEntry& transcript, std::size_t turn, std::string_view needle) {
        const std::string_view text = transcript.text(turn);
        const auto range = librarytext::findFolded(text, needle).value_or(librarytext::CharacterRange{});
        return SearchHit{transcript.summary.id, transcript.summary.title, transcript.speaker(turn),
                         transcript.turns[turn].start, librarytext::makeSnippet(text, range, 80)};
    };
    std::vector<std::uint32_t> phraseCounts;
    std::vector<std::uint32_t> termCounts;
    for (const auto& transcript : newestFirst) {
        const std::size_t turns = transcript->turns.size();
        phraseCounts.assign(turns, 0);
        countTurnsHolding(*transcript, foldedPhrase, phraseCounts);
        // With one term the phrase is the term: a turn without the phrase has no term either.
        termCounts.assign(turns, 0);
        if (foldedTerms.size() > 1)
            for (const auto& term : foldedTerms) countTurnsHolding(*transcript, term, termCounts);
        for (std::size_t i = 0; i < turns; ++i) {
            if (phraseCounts[i] > 0) {
                phraseHits.push_back(hit(*transcript, i, phrase));
                if (phraseHits.size() >= static_cast<std::size_t>(limit)) return phraseHits;
            } else if (foldedTerms.size() > 1 && termCounts[i] == foldedTerms.size() &&
                       termHits.size() < static_cast<std::size_t>(limit)) {
                // Term hits come after every phrase hit, so more than `limit` of them never show.
                termHits.push_back(hit(*transcript, i, terms.front()));
            }
        }
    }
    for (auto& termHit : termHits) phraseHits.push_back(std::move(termHit));
    if (phraseHits.size() > static_cast<std::size_t>(limit)) phraseHits.resize(static_cast<std::size_t>(limit));
    return phraseHits;
}

} // namespace vellacord
