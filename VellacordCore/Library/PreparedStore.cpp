#include "VellacordCore/Library/PreparedStore.hpp"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>

#include <fcntl.h>
#include <sys/mman.h>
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
// 3: the texts and the words are hashed apart, so that the texts are read without the words.
constexpr std::uint32_t entryFormat = 3;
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
    // What getText() would read, in place.
    std::string_view getView() {
        const auto size = get<std::uint64_t>();
        if (failed || bytes.size() < size) {
            failed = true;
            return {};
        }
        const std::string_view view = bytes.substr(0, size);
        bytes.remove_prefix(size);
        return view;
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
    /// Of the payload up to and with the folded texts (`textLength` bytes), and of the rest.
    std::uint8_t textHash[16];
    std::uint8_t wordsHash[16];
    std::uint64_t textLength;
    std::uint64_t payloadLength;
};

namespace {

using EntryHeader = PreparedEntryHeader;

// Every offset of the entry lies inside what it indexes, in order; the words' only when it was
// read `withWords`.
bool isConsistent(const LibraryEntry& entry, bool withWords) {
    std::uint32_t text = 0, word = 0, folded = 0;
    for (const auto& turn : entry.turns) {
        if (turn.speaker >= entry.speakers.size() || turn.textEnd < text || turn.wordEnd < word ||
            turn.foldedEnd < folded)
            return false;
        text = turn.textEnd;
        word = turn.wordEnd;
        folded = turn.foldedEnd;
    }
    if (text != entry.texts.size() || folded != entry.folded.size()) return false;
    if (!withWords) return true;
    if (word != entry.wordStarts.size() || entry.wordEnds.size() != entry.wordStarts.size()) return false;
    const std::size_t wordSource = entry.wordTexts.empty() ? entry.texts.size() : entry.wordTexts.size();
    return std::all_of(entry.wordEnds.begin(), entry.wordEnds.end(), [&](std::uint32_t end) { return end <= wordSource; });
}

// The payload, and the length of its part up to and with the folded texts.
std::pair<std::string, std::size_t> payloadOf(const LibraryEntry& entry, double titleDuration) {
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
    const std::size_t textLength = out.bytes.size();
    out.putAll(entry.wordStarts);
    out.putAll(entry.wordEnds);
    out.put(std::string_view(entry.wordTexts));
    return {std::move(out.bytes), textLength};
}

// The entry in `payload`, whose texts stay where they are, in memory that `holder` keeps.
std::shared_ptr<LibraryEntry> entryOf(std::string_view payload, const std::shared_ptr<const void>& holder,
                                      double& titleDuration, bool withWords) {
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
    entry->texts = SharedText(in.getView(), holder);
    entry->folded = SharedText(in.getView(), holder);
    // Without the words the payload ends here; they are read (and checked) when they are wanted.
    if (withWords) {
        entry->wordStarts = in.getAll<double>();
        entry->wordEnds = in.getAll<std::uint32_t>();
        entry->wordTexts = in.getText();
    }
    if (in.failed || !in.bytes.empty() || !isConsistent(*entry, withWords)) return nullptr;
    entry->identifiersRemoved = true;
    return entry;
}

// An entry file mapped into memory, read in place rather than copied. Empty when it cannot be
// mapped.
class MappedEntryFile {
public:
    /// The first `length` bytes of the open file.
    MappedEntryFile(int fd, std::size_t length) {
        // Every page mapped is read (the hashes), so they are all mapped at once.
        void* address = length ? ::mmap(nullptr, length, PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd, 0) : MAP_FAILED;
        if (address != MAP_FAILED) {
            address_ = address;
            size_ = length;
        }
    }
    ~MappedEntryFile() {
        if (address_) ::munmap(address_, size_);
    }
    MappedEntryFile(const MappedEntryFile&) = delete;
    MappedEntryFile& operator=(const MappedEntryFile&) = delete;

    bool isOpen() const { return address_ != nullptr; }
    /// Valid while this object lives, which entries read from it share: their texts are read in
    /// place and never copied. Entry files are only ever replaced by a rename or removed, never
    /// written in place, so the mapped bytes do not change under the reader.
    std::string_view bytes() const { return {static_cast<const char*>(address_), size_}; }

private:
    void* address_ = nullptr;
    std::size_t size_ = 0;
};

// Memory that entries read whole are copied into, handed out in order: their texts stay there as
// long as the entries live. It is taken in large pieces backed, where the system allows, by huge
// pages, so that a library of many short entries does not fault in a fresh page of memory (and
// make the allocator find one) for every few kilobytes of text.
class PayloadChunk {
public:
    static constexpr std::size_t bytes = std::size_t(2) << 20;

    PayloadChunk() {
        // Twice the size, so that a piece aligned to its size lies inside; the rest goes back.
        void* mapped = ::mmap(nullptr, 2 * bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (mapped == MAP_FAILED) return;
        const auto start = reinterpret_cast<std::uintptr_t>(mapped);
        const std::uintptr_t aligned = (start + bytes - 1) & ~(std::uintptr_t(bytes) - 1);
        if (aligned > start) ::munmap(mapped, aligned - start);
        if (const std::uintptr_t end = aligned + bytes; end < start + 2 * bytes)
            ::munmap(reinterpret_cast<void*>(end), start + 2 * bytes - end);
        base_ = reinterpret_cast<char*>(aligned);
        ::madvise(base_, bytes, MADV_HUGEPAGE);
    }
    ~PayloadChunk() {
        if (base_) ::munmap(base_, bytes);
    }
    PayloadChunk(const PayloadChunk&) = delete;
    PayloadChunk& operator=(const PayloadChunk&) = delete;

    /// `length` bytes of this chunk, or none when they do not fit (or it could not be mapped).
    char* take(std::size_t length) {
        if (!base_ || length > bytes - used_) return nullptr;
        char* piece = base_ + used_;
        used_ += (length + 15) & ~std::size_t(15);
        used_ = std::min(used_, bytes);
        return piece;
    }

private:
    char* base_ = nullptr;
    std::size_t used_ = 0;
};

// A copy of `bytes` that lives as long as the holder handed back. Copies that a scan keeps (`kept`)
// share chunks: each worker fills its own. Others, and one larger than a good share of a chunk,
// get memory of their own, so that a short-lived copy never holds space in a chunk that lasting
// entries keep alive.
std::pair<std::string_view, std::shared_ptr<const void>> keptCopy(std::string_view bytes, bool kept) {
    thread_local std::shared_ptr<PayloadChunk> current;
    char* piece = nullptr;
    if (kept && bytes.size() <= PayloadChunk::bytes / 8) {
        if (current) piece = current->take(bytes.size());
        if (!piece) {
            current = std::make_shared<PayloadChunk>();
            piece = current->take(bytes.size());
        }
    }
    if (!piece) {
        auto own = std::make_shared_for_overwrite<char[]>(std::max<std::size_t>(bytes.size(), 1));
        std::memcpy(own.get(), bytes.data(), bytes.size());
        return {std::string_view(own.get(), bytes.size()), std::move(own)};
    }
    std::memcpy(piece, bytes.data(), bytes.size());
    return {std::string_view(piece, bytes.size()), std::shared_ptr<const void>(current, piece)};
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
    // Asked once for every entry read: after the first time without a lock.
    std::call_once(readyOnce_, [this] { ready_ = makeReady(); });
    return ready_;
}

bool PreparedStore::makeReady() const {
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
    return true;
}

namespace {

// An entry file this program wrote, of this format and settings, with its payload in memory: the
// whole of it or (without `withWords`) its part up to the words, checked against its hash.
struct OpenedEntry {
    EntryHeader header;
    /// Keeps the memory that `payload` lies in.
    std::shared_ptr<const void> holder;
    std::string_view payload;
};

// Entries are read into a worker's scratch memory and the part wanted copied out; only when that
// part is longer than this is it mapped. The first read takes up to entryFirstReadBytes: a short
// entry (most of them) whole, so that a library of many short documents costs three system calls
// per entry (open, read, close), where mapping each one costs a status call, a mapping and its
// removal, and the page-table work between them. Of a longer entry it takes the header, and the
// rest of what is wanted (for a scan, the text, without the long stretch of words after it)
// follows in a second read, after a status call confirms the file's size.
constexpr std::size_t entryReadBytes = std::size_t(256) << 10;
constexpr std::size_t entryFirstReadBytes = std::size_t(64) << 10;

// The header at the start of `bytes` when it is one of an entry of this format and settings (the
// caller compares its lengths with the file's).
std::optional<EntryHeader> headerOf(std::string_view bytes, const std::array<std::uint8_t, 16>& settingsHash) {
    EntryHeader header{};
    if (bytes.size() < sizeof header) return std::nullopt;
    std::memcpy(&header, bytes.data(), sizeof header);
    if (std::memcmp(header.magic, entryMagic, sizeof entryMagic) != 0 || header.format != entryFormat ||
        std::memcmp(header.settingsHash, settingsHash.data(), 16) != 0 || header.textLength > header.payloadLength)
        return std::nullopt;
    return header;
}

// The payload checked against the header's hashes: its text part, and with `withWords` the rest.
bool payloadMatches(const EntryHeader& header, std::string_view payload, bool withWords) {
    const std::string_view text = payload.substr(0, header.textLength);
    return std::memcmp(header.textHash, hash128(text).data(), 16) == 0 &&
           (!withWords || std::memcmp(header.wordsHash, hash128(payload.substr(text.size())).data(), 16) == 0);
}

// Opened without following a link. The folder is this user's alone (PreparedStore::ready()), so
// what lies in it was written by this user; a larger file is mapped only when it is a regular
// file of this user's.
std::optional<OpenedEntry> openEntry(const fs::path& path, const std::array<std::uint8_t, 16>& settingsHash,
                                     bool withWords) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    // One byte more than an entry read whole, so that its end is seen.
    thread_local const std::unique_ptr<char[]> scratch(new char[entryReadBytes + 1]);
    const auto readAt = [fd](char* into, std::size_t length, std::size_t offset) {
        ssize_t count = -1;
        do count = ::pread(fd, into, length, static_cast<off_t>(offset));
        while (count < 0 && errno == EINTR);
        return count;
    };
    const ssize_t count = readAt(scratch.get(), entryFirstReadBytes + 1, 0);
    if (count < 0) return std::nullopt;
    const std::string_view read(scratch.get(), static_cast<std::size_t>(count));
    const auto header = headerOf(read, settingsHash);
    if (!header) return std::nullopt;
    const std::size_t wanted = withWords ? header->payloadLength : header->textLength;
    // Entries read without their words are the ones a scan keeps.
    const auto copied = [&](std::string_view payload) -> std::optional<OpenedEntry> {
        if (!payloadMatches(*header, payload, withWords)) return std::nullopt;
        auto [copy, holder] = keptCopy(payload.substr(0, wanted), !withWords);
        return OpenedEntry{*header, std::move(holder), copy};
    };

    if (read.size() <= entryFirstReadBytes) {
        // The whole file: its size must be what the header says.
        if (header->payloadLength != read.size() - sizeof *header) return std::nullopt;
        return copied(read.substr(sizeof *header));
    }
    static const uid_t user = ::geteuid();
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != user ||
        header->payloadLength != static_cast<std::uint64_t>(info.st_size) - sizeof *header)
        return std::nullopt;
    if (const std::size_t needed = sizeof *header + wanted; needed <= entryReadBytes) {
        // What is wanted still fits the scratch memory: read the rest of it after the first part.
        if (needed > read.size()) {
            const std::size_t rest = needed - read.size();
            if (readAt(scratch.get() + read.size(), rest, read.size()) != static_cast<ssize_t>(rest)) return std::nullopt;
        }
        return copied(std::string_view(scratch.get() + sizeof *header, wanted));
    }
    auto file = std::make_shared<const MappedEntryFile>(fd, sizeof *header + wanted);
    if (!file->isOpen()) return std::nullopt;
    const std::string_view payload = file->bytes().substr(sizeof *header);
    if (!payloadMatches(*header, payload, withWords)) return std::nullopt;
    return OpenedEntry{*header, std::move(file), payload};
}

bool sameFile(const EntryHeader& header, const DocumentIdentity& identity) {
    return header.device == identity.device && header.inode == identity.inode && header.size == identity.size &&
           header.modifiedNanoseconds == identity.modifiedNanoseconds;
}

} // namespace

std::shared_ptr<LibraryEntry> PreparedStore::entryFrom(const std::shared_ptr<const void>& file, std::string_view payload,
                                                       const std::string& path, double modified,
                                                       const DocumentIdentity& identity, Words words) const {
    double titleDuration = 0;
    auto entry = entryOf(payload, file, titleDuration, words == Words::included);
    if (!entry) return nullptr;
    if (words == Words::leftInStore) entry->storedAs = identity;
    const platform::Date date = platform::Date::fromUnixSeconds(modified);
    entry->summary.id = TranscriptLibrary::id(path);
    entry->summary.title = TranscriptLibrary::anonymousTitle(date, titleDuration);
    entry->summary.date = date;
    entry->summary.path = path;
    return entry;
}

std::shared_ptr<LibraryEntry> PreparedStore::load(const std::string& path, const DocumentIdentity& identity,
                                                  double modified, bool settled, Words words) const {
    if (!ready()) return nullptr;
    const fs::path file = folder_ / entryName(path);
    const bool withWords = words == Words::included;
    const auto opened = openEntry(file, settingsHash_, withWords);
    if (opened && sameFile(opened->header, identity) &&
        std::memcmp(opened->header.contentHash, identity.contentHash.data(), 16) == 0) {
        if (auto entry = entryFrom(opened->holder, opened->payload, path, modified, identity, words)) {
            const EntryHeader& header = opened->header;
            if (settled && (!(header.flags & settledFlag) || header.changedNanoseconds != identity.changedNanoseconds)) {
                // The contents were just found unchanged: the next run need not read them.
                EntryHeader marked = header;
                marked.flags |= settledFlag;
                marked.changedNanoseconds = identity.changedNanoseconds;
                const auto whole = withWords ? opened : openEntry(file, settingsHash_, true);
                if (whole) writeEntry(path, marked, whole->payload);
            }
            return entry;
        }
    }
    // Stale or damaged (or of an earlier format): it never serves again.
    ::unlink(file.c_str());
    return nullptr;
}

std::shared_ptr<LibraryEntry> PreparedStore::loadUnchanged(const std::string& path, DocumentIdentity& identity,
                                                           double modified, Words words) const {
    if (!ready()) return nullptr;
    const auto opened = openEntry(folder_ / entryName(path), settingsHash_, words == Words::included);
    if (!opened || !(opened->header.flags & settledFlag) || !sameFile(opened->header, identity) ||
        opened->header.changedNanoseconds != identity.changedNanoseconds)
        return nullptr;
    std::memcpy(identity.contentHash.data(), opened->header.contentHash, 16);
    auto entry = entryFrom(opened->holder, opened->payload, path, modified, identity, words);
    if (!entry) identity.contentHash = {};
    return entry;
}

bool PreparedStore::save(const std::string& path, const DocumentIdentity& identity, const LibraryEntry& entry,
                         double titleDuration, bool settled) const {
    if (!entry.identifiersRemoved || entry.storedAs || !ready()) return false;
    const auto [payload, textLength] = payloadOf(entry, titleDuration);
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
    const std::string_view text = std::string_view(payload).substr(0, textLength);
    std::memcpy(header.textHash, hash128(text).data(), 16);
    std::memcpy(header.wordsHash, hash128(std::string_view(payload).substr(textLength)).data(), 16);
    header.textLength = textLength;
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
