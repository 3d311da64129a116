/*
 * Keeps settings in one JSON file and answers reads from three layers: unsaved changes first, then
 * the file's contents, then registered defaults. Reads and changes take the store's mutex and use
 * refreshLocked(), which reloads the file only when its signature differs, so writes by other
 * processes are noticed cheaply. The setters pass through change(), which merges the unsaved
 * changes into the latest file contents and writes the result. A file that cannot be used is
 * renamed; if that fails too, the store is blocked and refuses to write over it. The typed readers
 * only convert what lookup() returns.
 */
#include "Platform/Foundation/UserDefaults.hpp"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <map>
#include <stdexcept>
#include <nlohmann/json.hpp>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "Platform/Foundation/FileIO.hpp"
#include "Platform/Foundation/Json.hpp"
#include "Platform/Foundation/StandardFolders.hpp"
#include "Platform/Log/Logger.hpp"

namespace platform {
namespace {

const Logger& logger() {
    static const Logger instance("llc.kestravine.vellacord", "Settings");
    return instance;
}

// Written into the file as the key around encoded bytes; with another tag, data already stored
// would no longer decode.
constexpr const char* dataTag = "$base64";

/// What identifies one version of the file on disk.
struct FileSignature {
    // The default value, with exists false, stands for no file; refreshLocked() compares against
    // it.
    bool exists = false;
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    timespec modified{};
    // Also moves on a change of permissions, so a file made readable again is tried once more.
    timespec changed{};

    bool operator==(const FileSignature& other) const {
        return exists == other.exists && device == other.device && inode == other.inode && size == other.size &&
               modified.tv_sec == other.modified.tv_sec && modified.tv_nsec == other.modified.tv_nsec &&
               changed.tv_sec == other.changed.tv_sec && changed.tv_nsec == other.changed.tv_nsec;
    }
};

FileSignature signatureOf(const struct stat& info) {
    return FileSignature{true, info.st_dev, info.st_ino, info.st_size, info.st_mtim, info.st_ctim};
}

/// Holds an exclusive advisory lock on a folder while a write runs, so writers in several processes
/// take turns. A folder that cannot be opened or locked is written without the lock.
class FolderLock {
public:
    explicit FolderLock(const std::filesystem::path& folder)
        : fd_(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
        if (fd_ >= 0) {
            while (::flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
            }
        }
    }
    ~FolderLock() {
        if (fd_ >= 0) ::close(fd_); // closing releases the lock
    }
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;

private:
    int fd_;
};

std::string trimmed(std::string_view text) {
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
    return std::string(text);
}

std::optional<double> numberInText(std::string_view text) {
    const std::string value = trimmed(text);
    if (value.empty()) return std::nullopt;
    const char* begin = value.data();
    // from_chars() does not accept a leading plus, so it is skipped here.
    if (*begin == '+') ++begin;
    double number = 0;
    const auto [end, error] = std::from_chars(begin, value.data() + value.size(), number);
    // The whole text must be used up, so "12 days" is no number. from_chars() also reads inf and
    // nan, which isfinite() turns away.
    if (error != std::errc() || end != value.data() + value.size() || !std::isfinite(number)) return std::nullopt;
    return number;
}

std::int64_t truncatedToInteger(double value) {
    if (std::isnan(value)) return 0;
    // The literal rounds to 2^63 as a double, so the test catches every value too large for the
    // cast below, whose result would be undefined.
    if (value >= 9223372036854775807.0) return std::numeric_limits<std::int64_t>::max();
    if (value <= -9223372036854775808.0) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(value);
}

std::string lowercased(std::string text) {
    for (auto& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

constexpr char base64Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Takes three bytes at a time into 24 bits and writes them as four digits of 6 bits. With count
// bytes, count + 1 digits carry data and the rest are =: 0xFB alone fills the chunk as 0xFB0000,
// giving digits 62 and 48, so the text is +w==.
std::string base64Encode(const UserDefaults::Data& data) {
    std::string text;
    text.reserve((data.size() + 2) / 3 * 4);
    for (size_t index = 0; index < data.size(); index += 3) {
        const size_t count = std::min<size_t>(3, data.size() - index);
        std::uint32_t chunk = static_cast<std::uint32_t>(data[index]) << 16;
        if (count > 1) chunk |= static_cast<std::uint32_t>(data[index + 1]) << 8;
        if (count > 2) chunk |= data[index + 2];
        for (size_t digit = 0; digit < 4; ++digit)
            text += digit <= count ? base64Alphabet[(chunk >> (18 - 6 * digit)) & 0x3F] : '=';
    }
    return text;
}

// The strict reverse of base64Encode(), with no spaces and no missing padding allowed. Whole
// groups of four are needed, so AQI is refused while AQID gives 1, 2, 3.
std::optional<UserDefaults::Data> base64Decode(std::string_view text) {
    if (text.size() % 4 != 0) return std::nullopt;
    UserDefaults::Data data;
    data.reserve(text.size() / 4 * 3);
    for (size_t index = 0; index < text.size(); index += 4) {
        std::uint32_t chunk = 0;
        int padding = 0;
        for (size_t digit = 0; digit < 4; ++digit) {
            const char c = text[index + digit];
            std::uint32_t value = 0;
            if (c == '=') {
                // Padding only at the very end, at most two characters.
                if (index + 4 != text.size() || digit < 2) return std::nullopt;
                ++padding;
            } else {
                if (padding > 0) return std::nullopt;
                const char* found = std::strchr(base64Alphabet, c);
                // strchr() also finds the terminating zero, which would pass as a 65th digit with
                // value 64.
                if (c == '\0' || !found) return std::nullopt;
                value = static_cast<std::uint32_t>(found - base64Alphabet);
            }
            chunk = chunk << 6 | value;
        }
        data.push_back(static_cast<std::uint8_t>(chunk >> 16));
        if (padding < 2) data.push_back(static_cast<std::uint8_t>(chunk >> 8));
        if (padding < 1) data.push_back(static_cast<std::uint8_t>(chunk));
    }
    return data;
}

} // namespace

// All access happens with the store's mutex_ held. disk and signature belong together: changing
// one without the other makes refreshLocked() either skip a needed read or repeat one.
struct UserDefaults::State {
    /// The object as the file held it when last read or written.
    nlohmann::json disk = nlohmann::json::object();
    /// Changes not yet in the file (a failed write keeps them here): key to new value, or nullopt
    /// for a removal. They lie over `disk`.
    std::map<std::string, std::optional<nlohmann::json>, std::less<>> pending;
    nlohmann::json registered = nlohmann::json::object();
    /// The version of the file `disk` came from; nullopt until the file was first looked at.
    std::optional<FileSignature> signature;
    /// The file could not be read and could not be moved aside: it must not be written over.
    bool blocked = false;
    std::optional<std::string> lastWriteError;
};

namespace {

/// Moves an unreadable file aside and starts empty; when even that fails, marks the store blocked.
/// Returns the reason the file is still in the way, or nullopt when it is gone.
std::optional<std::string> setAside(const std::filesystem::path& file, const std::string& reason, bool& blocked,
                                    nlohmann::json& disk) {
    disk = nlohmann::json::object();
    try {
        const auto aside = moveFileAside(file);
        logger().error("The settings file \"%s\" could not be read (%s). It was moved to \"%s\"; settings start "
                       "from their defaults.",
                       file.c_str(), reason.c_str(), aside.c_str());
        blocked = false;
        return std::nullopt;
    } catch (const FileError& error) {
        // Logged only on entering the blocked state, since change() comes here again on each write
        // while it lasts.
        if (!blocked)
            logger().error("The settings file \"%s\" could not be read (%s) and could not be moved aside (%s). It is "
                           "left as it is and will not be written over.",
                           file.c_str(), reason.c_str(), error.what());
        blocked = true;
        return reason;
    }
}

} // namespace

UserDefaults& UserDefaults::standard() {
    static std::mutex registryMutex;
    static std::map<std::filesystem::path, std::unique_ptr<UserDefaults>> stores;
    const auto file = (StandardFolders::applicationConfig() / "settings.json").lexically_normal();
    std::lock_guard lock(registryMutex);
    auto& store = stores[file];
    // Entries are never erased, and unique_ptr keeps each store in place, so returned references
    // stay valid as the map grows.
    if (!store) store = std::make_unique<UserDefaults>(file);
    return *store;
}

// Makes the path absolute so that a later change of working directory does not move the file.
// Nothing is read until the first lookup or change.
UserDefaults::UserDefaults(std::filesystem::path file)
    : file_(std::filesystem::absolute(std::move(file)).lexically_normal()), state_(std::make_unique<State>()) {}

UserDefaults::~UserDefaults() = default;

// Brings disk up to date with the file; the caller must hold mutex_. It is const because reads
// call it, yet it changes what state_ points to. Errors from reading or parsing do not reach the
// caller: they become the reason given to setAside().
void UserDefaults::refreshLocked() const {
    const auto& file = file_;
    auto& state = *state_;
    struct stat info {};
    if (::stat(file.c_str(), &info) != 0) {
        const int error = errno;
        if (error == ENOENT || error == ENOTDIR) { // no file can be there
            const FileSignature missing{};
            if (state.signature != missing) {
                state.disk = nlohmann::json::object();
                state.signature = missing;
                state.blocked = false;
            }
            return;
        }
        // Keep what was read until the file can be seen again; a blocked file is retried by writes.
        if (state.signature) return;
        setAside(file, std::strerror(error), state.blocked, state.disk);
        state.signature = FileSignature{};
        return;
    }
    // The order matters: this is taken before the read, so if the file is replaced in between, the
    // stored signature is the older one and the next look reads again.
    const FileSignature current = signatureOf(info);
    if (state.signature == current) return;
    std::string reason;
    try {
        auto value = decodeJson(readFileContents(file));
        if (value.is_object()) {
            state.disk = std::move(value);
            state.signature = current;
            state.blocked = false;
            return;
        }
        reason = "it does not hold a JSON object";
    } catch (const std::exception& error) {
        reason = error.what();
    }
    setAside(file, reason, state.blocked, state.disk);
    // After a successful move the next look finds no file; a blocked file is not read again until
    // it changes.
    state.signature = state.blocked ? std::optional<FileSignature>(current) : std::optional<FileSignature>(FileSignature{});
}

std::optional<nlohmann::json> UserDefaults::lookup(std::string_view key) const {
    std::lock_guard lock(mutex_);
    refreshLocked();
    // An unsaved change hides the file's value, and an unsaved removal does too: then only the
    // registered default can answer.
    if (const auto it = state_->pending.find(key); it != state_->pending.end()) {
        if (it->second) return *it->second;
    } else if (const auto found = state_->disk.find(key); found != state_->disk.end()) {
        return *found;
    }
    if (const auto found = state_->registered.find(key); found != state_->registered.end()) return *found;
    return std::nullopt;
}

std::optional<nlohmann::json> UserDefaults::objectForKey(std::string_view key) const { return lookup(key); }

bool UserDefaults::boolForKey(std::string_view key) const {
    const auto value = lookup(key);
    if (!value) return false;
    if (value->is_boolean()) return value->get<bool>();
    if (value->is_number()) return value->get<double>() != 0;
    if (value->is_string()) {
        // The words are matched without regard to case; other text counts as true only if it is a
        // nonzero number, so "12.9" is true while "maybe" and "0" are false.
        const auto text = lowercased(trimmed(value->get_ref<const std::string&>()));
        if (text == "true" || text == "yes") return true;
        const auto number = numberInText(text);
        return number && *number != 0;
    }
    return false;
}

std::int64_t UserDefaults::integerForKey(std::string_view key) const {
    const auto value = lookup(key);
    if (!value) return 0;
    if (value->is_boolean()) return value->get<bool>() ? 1 : 0;
    if (value->is_number_integer()) {
        if (value->is_number_unsigned()) {
            // The JSON library can hold whole numbers above the signed range, which a plain cast
            // would turn negative; 18446744073709551615 gives 9223372036854775807.
            const auto number = value->get<std::uint64_t>();
            return number > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())
                       ? std::numeric_limits<std::int64_t>::max()
                       : static_cast<std::int64_t>(number);
        }
        return value->get<std::int64_t>();
    }
    if (value->is_number_float()) return truncatedToInteger(value->get<double>());
    if (value->is_string()) {
        const auto& text = value->get_ref<const std::string&>();
        // Whole numbers are read exactly; other numbers are truncated.
        const std::string whole = trimmed(text);
        // Read as an integer first, because a double holds every whole number exactly only up to
        // 2^53. " 12.9 " stops at the point, fails the end check and goes through numberInText()
        // to 12. Whole numbers too large for 64 bits take the same way and are clamped.
        std::int64_t integer = 0;
        const char* begin = whole.data() + (!whole.empty() && whole[0] == '+' ? 1 : 0);
        const auto [end, error] = std::from_chars(begin, whole.data() + whole.size(), integer);
        if (!whole.empty() && error == std::errc() && end == whole.data() + whole.size()) return integer;
        if (const auto number = numberInText(text)) return truncatedToInteger(*number);
    }
    return 0;
}

double UserDefaults::doubleForKey(std::string_view key) const {
    const auto value = lookup(key);
    if (!value) return 0;
    if (value->is_boolean()) return value->get<bool>() ? 1 : 0;
    if (value->is_number()) return value->get<double>();
    if (value->is_string()) return numberInText(value->get_ref<const std::string&>()).value_or(0);
    return 0;
}

std::optional<std::string> UserDefaults::stringForKey(std::string_view key) const {
    const auto value = lookup(key);
    if (!value) return std::nullopt;
    if (value->is_string()) return value->get<std::string>();
    if (value->is_number_integer()) return value->dump();
    if (value->is_number_float()) {
        char buffer[64];
        // to_chars() gives the shortest text that reads back as the same double, whatever the
        // locale: -3.7 stays -3.7.
        const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value->get<double>());
        if (error == std::errc()) return std::string(buffer, end);
    }
    return std::nullopt;
}

std::optional<std::vector<std::string>> UserDefaults::stringArrayForKey(std::string_view key) const {
    const auto value = lookup(key);
    if (!value || !value->is_array()) return std::nullopt;
    std::vector<std::string> strings;
    strings.reserve(value->size());
    for (const auto& element : *value) {
        // One element that is not text refuses the whole array, rather than being left out.
        if (!element.is_string()) return std::nullopt;
        strings.push_back(element.get<std::string>());
    }
    return strings;
}

std::optional<UserDefaults::Data> UserDefaults::dataForKey(std::string_view key) const {
    const auto value = lookup(key);
    return value ? decodeData(*value) : std::nullopt;
}

// The one way into the file for the setters and removals. The change goes into pending first, so
// it is readable even if the write fails; pending is emptied only after a write succeeds, so a
// later change carries it along. Failures while saving are reported as false, lastWriteError and a
// log message, not as exceptions.
bool UserDefaults::change(std::string_view key, std::optional<nlohmann::json> value) {
    std::lock_guard lock(mutex_);
    auto& state = *state_;
    state.pending.insert_or_assign(std::string(key), std::move(value));

    const auto folder = file_.parent_path();
    try {
        std::error_code ignored;
        const bool folderExisted = std::filesystem::is_directory(folder, ignored);
        createDirectories(folder);
        // Only a folder that was not there before is narrowed to its owner; an existing one is not
        // touched by this call.
        if (!folderExisted) ::chmod(folder.c_str(), 0700);

        FolderLock folderLock(folder);
        // Runs inside the folder lock, so the merge starts from what the last writer left and not
        // from an older copy.
        refreshLocked();
        if (state.blocked) {
            // refreshLocked() does not read an unchanged blocked file again, so each write tries
            // once more to move it out of the way.
            if (setAside(file_, "it could not be read before", state.blocked, state.disk))
                throw std::runtime_error("The settings file \"" + file_.string() +
                                         "\" cannot be read and could not be moved aside, so it is not written over.");
            state.signature = FileSignature{};
        }
        // Works on a copy, so disk still mirrors the file if the write throws.
        nlohmann::json next = state.disk;
        for (const auto& [name, newValue] : state.pending) {
            if (newValue)
                next[name] = *newValue;
            else
                next.erase(name);
        }
        writeFileAtomically(file_, encodeJsonPretty(next) + "\n", std::filesystem::perms(0600));
        state.disk = std::move(next);
        state.pending.clear();
        struct stat info {};
        // The store's own write changes the signature; recording the new one, still under the
        // lock, spares the next look a needless read.
        state.signature = ::stat(file_.c_str(), &info) == 0 ? std::optional<FileSignature>(signatureOf(info))
                                                            : std::nullopt;
        state.lastWriteError.reset();
        return true;
    } catch (const std::exception& error) {
        state.lastWriteError = error.what();
        logger().error("Could not save the setting \"%.*s\": %s The value is kept for this session.",
                       static_cast<int>(key.size()), key.data(), error.what());
        return false;
    }
}

bool UserDefaults::set(std::string_view key, bool value) { return change(key, nlohmann::json(value)); }
bool UserDefaults::setInteger(std::string_view key, std::int64_t value) { return change(key, nlohmann::json(value)); }
bool UserDefaults::setDouble(std::string_view key, double value) {
    nlohmann::json json(value);
    // Checked before change(), so a refused value never enters pending and the old one stands.
    requireFiniteNumbers(json);
    return change(key, std::move(json));
}
bool UserDefaults::set(std::string_view key, std::string_view value) {
    return change(key, nlohmann::json(std::string(value)));
}
bool UserDefaults::set(std::string_view key, const std::vector<std::string>& value) {
    return change(key, nlohmann::json(value));
}
bool UserDefaults::setData(std::string_view key, const Data& value) { return change(key, encodeData(value)); }
bool UserDefaults::setObject(std::string_view key, const nlohmann::json& value) {
    if (value.is_null()) return removeObject(key);
    requireFiniteNumbers(value);
    return change(key, value);
}
bool UserDefaults::removeObject(std::string_view key) { return change(key, std::nullopt); }

void UserDefaults::registerDefaults(const nlohmann::json& defaults) {
    // Both checks come before the loop, so a refused call registers nothing.
    if (!defaults.is_object()) throw JsonError("Registered defaults must be a JSON object.");
    requireFiniteNumbers(defaults);
    std::lock_guard lock(mutex_);
    // Merges key by key: a later call replaces the keys it names and leaves the others.
    for (auto it = defaults.begin(); it != defaults.end(); ++it) state_->registered[it.key()] = it.value();
}

std::optional<std::string> UserDefaults::lastWriteError() const {
    std::lock_guard lock(mutex_);
    return state_->lastWriteError;
}

nlohmann::json UserDefaults::encodeData(const Data& value) { return {{dataTag, base64Encode(value)}}; }

std::optional<UserDefaults::Data> UserDefaults::decodeData(const nlohmann::json& value) {
    // The object must hold the tag alone; one with further members is an ordinary object value.
    if (!value.is_object() || value.size() != 1) return std::nullopt;
    const auto found = value.find(dataTag);
    if (found == value.end() || !found->is_string()) return std::nullopt;
    return base64Decode(found->get_ref<const std::string&>());
}

} // namespace platform
