#include "VellacordCore/Library/PreparedStore.hpp"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#define XXH_INLINE_ALL
#include <xxhash.h>

#include "Platform/Foundation/StandardFolders.hpp"
#include "Platform/Log/Logger.hpp"
#include "VellacordCore/Library/FilePermissions.hpp"
#include "VellacordCore/Redaction/DetectionInputs.hpp"

namespace vellacord {
namespace {

namespace fs = std::filesystem;

const platform::Logger& storeLogger() {
    static const platform::Logger instance("llc.kestravine.vellacord", "PreparedStore");
    return instance;
}

constexpr char entryMagic[8] = {'V', 'C', 'P', 'R', 'E', 'P', '\0', '\1'};
constexpr std::uint32_t entryFormat = 2;
// The entry serves for its document's change time without reading the document.
constexpr std::uint32_t settledFlag = 1;
constexpr std::string_view entrySuffix = ".prepared";
constexpr std::string_view temporaryPrefix = ".tmp-";

std::array<std::uint8_t, 16> hash128(std::string_view bytes) {
    const XXH128_hash_t hash = XXH3_128bits(bytes.data(), bytes.size());
    XXH128_canonical_t canonical;
    XXH128_canonicalFromHash(&canonical, hash);
    std::array<std::uint8_t, 16> result{};
    std::memcpy(result.data(), canonical.digest, result.size());
    return result;
}

// Appends fixed-size values and counted strings in this machine's byte order.
struct EntryWriter {
    std::string bytes;
    template <class T>
    void put(const T& value) {
        bytes.append(reinterpret_cast<const char*>(&value), sizeof value);
    }
    void put(std::string_view text) {
        put(static_cast<std::uint64_t>(text.size()));
        bytes.append(text);
    }
    template <class T>
    void putAll(const std::vector<T>& values) {
        put(static_cast<std::uint64_t>(values.size()));
        bytes.append(reinterpret_cast<const char*>(values.data()), values.size() * sizeof(T));
    }
};

// Reads what EntryWriter wrote; every read is checked against the end, and a read past it marks
// the whole entry unusable.
struct EntryReader {
    std::string_view bytes;
    bool failed = false;
    template <class T>
    T get() {
        T value{};
        if (bytes.size() < sizeof value) {
            failed = true;
            return value;
        }
        std::memcpy(&value, bytes.data(), sizeof value);
        bytes.remove_prefix(sizeof value);
        return value;
    }
    std::string getText() {
        const auto size = get<std::uint64_t>();
        if (failed || bytes.size() < size) {
            failed = true;
            return {};
        }
        std::string text(bytes.substr(0, size));
        bytes.remove_prefix(size);
        return text;
    }
    template <class T>
    std::vector<T> getAll() {
        const auto count = get<std::uint64_t>();
        if (failed || count > bytes.size() / sizeof(T)) {
            failed = true;
            return {};
        }
        std::vector<T> values(count);
        std::memcpy(values.data(), bytes.data(), count * sizeof(T));
        bytes.remove_prefix(count * sizeof(T));
        return values;
    }
    std::vector<std::string> getTexts() {
        const auto count = get<std::uint32_t>();
        std::vector<std::string> texts;
        for (std::uint32_t i = 0; i < count && !failed; ++i) texts.push_back(getText());
        return texts;
    }
};

} // namespace

// The fixed-size head of an entry file, in this machine's byte order.
struct PreparedEntryHeader {
    char magic[8];
    std::uint32_t format;
    std::uint32_t flags;
    std::uint64_t device;
    std::uint64_t inode;
    std::int64_t size;
    std::int64_t modifiedNanoseconds;
    std::int64_t changedNanoseconds;
    std::uint8_t contentHash[16];
    std::uint8_t settingsHash[16];
    std::uint8_t payloadHash[16];
    std::uint64_t payloadLength;
};

namespace {

using EntryHeader = PreparedEntryHeader;

// Every offset of the entry lies inside what it indexes, in order.
bool isConsistent(const LibraryEntry& entry) {
    std::uint32_t text = 0, word = 0, folded = 0;
    for (const auto& turn : entry.turns) {
        if (turn.speaker >= entry.speakers.size() || turn.textEnd < text || turn.wordEnd < word ||
            turn.foldedEnd < folded)
            return false;
        text = turn.textEnd;
        word = turn.wordEnd;
        folded = turn.foldedEnd;
    }
    if (text != entry.texts.size() || folded != entry.folded.size() || word != entry.wordStarts.size() ||
        entry.wordEnds.size() != entry.wordStarts.size())
        return false;
    const std::size_t wordSource = entry.wordTexts.empty() ? entry.texts.size() : entry.wordTexts.size();
    return std::all_of(entry.wordEnds.begin(), entry.wordEnds.end(), [&](std::uint32_t end) { return end <= wordSource; });
}

std::string payloadOf(const LibraryEntry& entry, double titleDuration) {
    EntryWriter out;
    out.put(titleDuration);
    out.put(entry.summary.durationSeconds);
    out.put(static_cast<std::uint64_t>(entry.summary.wordCount));
    out.put(static_cast<std::uint8_t>(entry.detectionNotice ? 1 : 0));
    out.put(std::string_view(entry.detectionNotice.value_or("")));
    for (const auto* texts : {&entry.summary.speakers, &entry.speakers}) {
        out.put(static_cast<std::uint32_t>(texts->size()));
        for (const auto& text : *texts) out.put(std::string_view(text));
    }
    out.put(static_cast<std::uint64_t>(entry.turns.size()));
    for (const auto& turn : entry.turns) {
        out.put(turn.start);
        out.put(turn.end);
        out.put(turn.speaker);
        out.put(turn.textEnd);
        out.put(turn.wordEnd);
        out.put(turn.foldedEnd);
    }
    out.put(std::string_view(entry.texts));
    out.put(std::string_view(entry.folded));
    out.putAll(entry.wordStarts);
    out.putAll(entry.wordEnds);
    out.put(std::string_view(entry.wordTexts));
    return std::move(out.bytes);
}

std::shared_ptr<LibraryEntry> entryOf(std::string_view payload, double& titleDuration) {
    EntryReader in{payload};
    auto entry = std::make_shared<LibraryEntry>();
    titleDuration = in.get<double>();
    entry->summary.durationSeconds = in.get<double>();
    entry->summary.wordCount = static_cast<std::size_t>(in.get<std::uint64_t>());
    const bool hasNotice = in.get<std::uint8_t>() != 0;
    std::string notice = in.getText();
    if (hasNotice) entry->detectionNotice = std::move(notice);
    entry->summary.speakers = in.getTexts();
    entry->speakers = in.getTexts();
    const auto turns = in.get<std::uint64_t>();
    if (in.failed || turns > in.bytes.size() / 32) return nullptr;
    entry->turns.resize(turns);
    for (auto& turn : entry->turns) {
        turn.start = in.get<double>();
        turn.end = in.get<double>();
        turn.speaker = in.get<std::uint32_t>();
        turn.textEnd = in.get<std::uint32_t>();
        turn.wordEnd = in.get<std::uint32_t>();
        turn.foldedEnd = in.get<std::uint32_t>();
    }
    entry->texts = in.getText();
    entry->folded = in.getText();
    entry->wordStarts = in.getAll<double>();
    entry->wordEnds = in.getAll<std::uint32_t>();
    entry->wordTexts = in.getText();
    if (in.failed || !in.bytes.empty() || !isConsistent(*entry)) return nullptr;
    entry->identifiersRemoved = true;
    return entry;
}

// Reads the whole file, without following a link; none when it cannot be read.
std::optional<std::string> readEntryFile(const fs::path& file) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    struct stat info {};
    std::optional<std::string> contents;
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_uid == ::geteuid()) {
        std::string bytes(static_cast<std::size_t>(info.st_size), '\0');
        std::size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t count = ::read(fd, bytes.data() + done, bytes.size() - done);
            if (count < 0 && errno == EINTR) continue;
            if (count <= 0) break;
            done += static_cast<std::size_t>(count);
        }
        if (done == bytes.size()) contents = std::move(bytes);
    }
    ::close(fd);
    return contents;
}

bool writeAllBytes(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t count = ::write(fd, bytes.data(), bytes.size());
        if (count < 0 && errno == EINTR) continue;
        if (count <= 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(count));
    }
    return true;
}

} // namespace

PreparedStore::PreparedStore(fs::path folder, std::optional<std::string> settings)
    : folder_(std::move(folder)), settings_(std::move(settings)) {}

fs::path PreparedStore::defaultFolder() {
    return platform::StandardFolders::caches() / "vellacord" / "prepared-transcripts";
}

std::array<std::uint8_t, 16> PreparedStore::contentHash(std::string_view contents) { return hash128(contents); }

std::string PreparedStore::entryName(std::string_view documentPath) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string name;
    for (const auto byte : hash128(documentPath)) {
        name += digits[byte >> 4];
        name += digits[byte & 15];
    }
    return name + std::string(entrySuffix);
}

bool PreparedStore::ready() const {
    std::lock_guard guard(readyLock_);
    if (ready_) return *ready_;
    ready_ = false;
    settingsHash_ = hash128(settings_ ? *settings_ : DetectionInputs::current().fingerprint);
    try {
        platform::createDirectories(folder_.parent_path());
    } catch (const std::exception& error) {
        storeLogger().error("The prepared-transcript cache cannot be made: %s", error.what());
        return false;
    }
    if (::mkdir(folder_.c_str(), FilePermissions::folder) != 0 && errno != EEXIST) {
        storeLogger().error("The prepared-transcript cache cannot be made: %s", std::strerror(errno));
        return false;
    }
    FilePermissions::tighten(folder_);
    struct stat info {};
    if (::lstat(folder_.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::geteuid() ||
        (info.st_mode & 077) != 0) {
        storeLogger().error("The prepared-transcript cache %s is not a folder only this user can open; it is not used.",
                            folder_.c_str());
        return false;
    }
    ready_ = true;
    return true;
}

namespace {

// The header of a file this program wrote with the entry, when the bytes hold one whose payload
// is whole and of this format and settings.
std::optional<EntryHeader> wholeEntryHeader(std::string_view bytes, const std::array<std::uint8_t, 16>& settingsHash) {
    EntryHeader header{};
    if (bytes.size() < sizeof header) return std::nullopt;
    std::memcpy(&header, bytes.data(), sizeof header);
    const std::string_view payload = bytes.substr(sizeof header);
    if (std::memcmp(header.magic, entryMagic, sizeof entryMagic) != 0 || header.format != entryFormat ||
        std::memcmp(header.settingsHash, settingsHash.data(), 16) != 0 || header.payloadLength != payload.size() ||
        std::memcmp(header.payloadHash, hash128(payload).data(), 16) != 0)
        return std::nullopt;
    return header;
}

bool sameFile(const EntryHeader& header, const DocumentIdentity& identity) {
    return header.device == identity.device && header.inode == identity.inode && header.size == identity.size &&
           header.modifiedNanoseconds == identity.modifiedNanoseconds;
}

} // namespace

std::shared_ptr<LibraryEntry> PreparedStore::entryFrom(std::string_view bytes, const std::string& path,
                                                       double modified) const {
    double titleDuration = 0;
    auto entry = entryOf(bytes.substr(sizeof(EntryHeader)), titleDuration);
    if (!entry) return nullptr;
    const platform::Date date = platform::Date::fromUnixSeconds(modified);
    entry->summary.id = TranscriptLibrary::id(path);
    entry->summary.title = TranscriptLibrary::anonymousTitle(date, titleDuration);
    entry->summary.date = date;
    entry->summary.path = path;
    return entry;
}

std::shared_ptr<LibraryEntry> PreparedStore::load(const std::string& path, const DocumentIdentity& identity,
                                                  double modified, bool settled) const {
    if (!ready()) return nullptr;
    const fs::path file = folder_ / entryName(path);
    const auto bytes = readEntryFile(file);
    if (!bytes) return nullptr;
    const auto header = wholeEntryHeader(*bytes, settingsHash_);
    if (header && sameFile(*header, identity) && std::memcmp(header->contentHash, identity.contentHash.data(), 16) == 0) {
        if (auto entry = entryFrom(*bytes, path, modified)) {
            if (settled && (!(header->flags & settledFlag) || header->changedNanoseconds != identity.changedNanoseconds)) {
                // The contents were just found unchanged: the next run need not read them.
                EntryHeader marked = *header;
                marked.flags |= settledFlag;
                marked.changedNanoseconds = identity.changedNanoseconds;
                writeEntry(path, marked, std::string_view(*bytes).substr(sizeof marked));
            }
            return entry;
        }
    }
    // Stale or damaged: it never serves again.
    ::unlink(file.c_str());
    return nullptr;
}

std::shared_ptr<LibraryEntry> PreparedStore::loadUnchanged(const std::string& path, DocumentIdentity& identity,
                                                           double modified) const {
    if (!ready()) return nullptr;
    const auto bytes = readEntryFile(folder_ / entryName(path));
    if (!bytes) return nullptr;
    const auto header = wholeEntryHeader(*bytes, settingsHash_);
    if (!header || !(header->flags & settledFlag) || !sameFile(*header, identity) ||
        header->changedNanoseconds != identity.changedNanoseconds)
        return nullptr;
    auto entry = entryFrom(*bytes, path, modified);
    if (entry) std::memcpy(identity.contentHash.data(), header->contentHash, 16);
    return entry;
}

bool PreparedStore::save(const std::string& path, const DocumentIdentity& identity, const LibraryEntry& entry,
                         double titleDuration, bool settled) const {
    if (!entry.identifiersRemoved || entry.storedAs || !ready()) return false;
    const std::string payload = payloadOf(entry, titleDuration);
    EntryHeader header{};
    std::memcpy(header.magic, entryMagic, sizeof entryMagic);
    header.format = entryFormat;
    header.flags = settled ? settledFlag : 0;
    header.device = identity.device;
    header.inode = identity.inode;
    header.size = identity.size;
    header.modifiedNanoseconds = identity.modifiedNanoseconds;
    header.changedNanoseconds = identity.changedNanoseconds;
    std::memcpy(header.contentHash, identity.contentHash.data(), 16);
    std::memcpy(header.settingsHash, settingsHash_.data(), 16);
    std::memcpy(header.payloadHash, hash128(payload).data(), 16);
    header.payloadLength = payload.size();
    return writeEntry(path, header, payload);
}

bool PreparedStore::writeEntry(const std::string& path, const PreparedEntryHeader& header, std::string_view payload) const {
    static std::atomic<unsigned> written{0};
    const std::string name = entryName(path);
    const fs::path temporary = folder_ / (std::string(temporaryPrefix) + name + "-" + std::to_string(::getpid()) + "-" +
                                          std::to_string(written++));
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, FilePermissions::file);
    if (fd < 0) {
        storeLogger().error("A prepared transcript cannot be kept: %s", std::strerror(errno));
        return false;
    }
    const bool complete = writeAllBytes(fd, std::string_view(reinterpret_cast<const char*>(&header), sizeof header)) &&
                          writeAllBytes(fd, payload);
    if (::close(fd) != 0 || !complete || ::rename(temporary.c_str(), (folder_ / name).c_str()) != 0) {
        storeLogger().error("A prepared transcript cannot be kept: %s", std::strerror(errno));
        ::unlink(temporary.c_str());
        return false;
    }
    return true;
}

void PreparedStore::keepOnly(const std::set<std::string>& paths) const {
    std::set<std::string> kept;
    for (const auto& path : paths) kept.insert(entryName(path));
    std::error_code error;
    fs::directory_iterator items(folder_, error);
    if (error) return;
    const auto now = std::chrono::system_clock::now();
    for (auto it = items; it != fs::directory_iterator(); it.increment(error)) {
        if (error) return;
        const std::string name = it->path().filename().string();
        bool remove = false;
        if (name.ends_with(entrySuffix)) {
            remove = !kept.contains(name);
        } else if (name.starts_with(temporaryPrefix)) {
            // A write of another process may still be under way: only old leftovers go.
            struct stat info {};
            remove = ::lstat(it->path().c_str(), &info) == 0 &&
                     now - std::chrono::system_clock::from_time_t(info.st_mtim.tv_sec) > std::chrono::hours(1);
        }
        if (remove) ::unlink(it->path().c_str());
    }
}

} // namespace vellacord
