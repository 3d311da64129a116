#pragma once
// The user's settings store: named values kept in one JSON object file, read the way the system
// reads its settings (a missing Boolean is false, a missing integer 0, a missing text none) with
// registered defaults underneath the stored values.
//
// Storage. `standard()` keeps its values in $XDG_CONFIG_HOME/vellacord/settings.json; any other
// file can be used by constructing a store on it. The file is one JSON object, pretty-printed with
// sorted keys. Booleans, integers, floating-point numbers, texts, arrays and objects are stored as
// the JSON values they are; a data blob is stored as the object {"$base64": "<base64 text>"}.
//
// Writing. Every change is written at once: the whole object goes through a temporary file in the
// same folder that is renamed over the old file, so a reader never sees half a file. The file is
// owner-only (0600) and its folder is created owner-only (0700). Before writing, the file is read
// again when it changed on disk, so a change made meanwhile by another store or process on the same
// file is kept (a lock on the folder orders writers of several processes).
//
// Failed writes. When the file cannot be written (a folder that cannot be made or written, a full
// disk), the setter returns false, `lastWriteError()` holds the reason and an error is logged. The new
// value is still kept in memory: reads in this process see it, and the next successful write of any
// change carries it to the file. Nothing is ever written to another place instead.
//
// Unreadable file. When the file exists but cannot be read, is not JSON, or is not a JSON object, it
// is renamed aside in its folder (its name + ".unreadable-" + Unix time, see moveFileAside) and an
// error is logged; the store then starts empty, so registered defaults are served. If even the rename
// fails, the file is left untouched and never overwritten: the store serves defaults and the values
// set in this session, and every setter returns false (retrying the rename first) until it succeeds.
//
// Reading. Values are kept in memory; each read costs one stat() of the file, and the file is parsed
// again only when it changed on disk (another process, another store on the same file).
//
// Thread safety. Every operation may be called from any thread; one mutex guards the state, and
// disk writes happen under it so that changes reach the file in the order they were made.

#include <concepts>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace platform {

class UserDefaults {
public:
    using Data = std::vector<std::uint8_t>;

    /// The application's settings, in StandardFolders::applicationConfig()/"settings.json". There is
    /// one store per settings file for the life of the process: when the XDG variables point
    /// elsewhere (as tests do), the next call returns the store of that file.
    static UserDefaults& standard();

    /// A store on any file; the file and its folder are made on the first change.
    explicit UserDefaults(std::filesystem::path file);
    ~UserDefaults();
    UserDefaults(const UserDefaults&) = delete;
    UserDefaults& operator=(const UserDefaults&) = delete;

    const std::filesystem::path& path() const { return file_; }

    // Reading: the stored value, else the registered default, converted as described.

    /// The value as stored (a data blob as its tagged object), or the registered default; nullopt
    /// when neither exists. Callers that accept only one JSON type check the type themselves.
    std::optional<nlohmann::json> objectForKey(std::string_view key) const;
    /// A Boolean as is; a number is true when not zero; a text is true when it is "true" or "yes" in
    /// any letter case, or a number that is not zero; anything else (or nothing) is false.
    bool boolForKey(std::string_view key) const;
    /// An integer as is; a floating-point number truncated toward zero (clamped to the 64-bit range);
    /// a Boolean as 1 or 0; a text holding a number as that number truncated; anything else 0.
    std::int64_t integerForKey(std::string_view key) const;
    /// A number as is; a Boolean as 1 or 0; a text holding a number as that number; anything else 0.
    double doubleForKey(std::string_view key) const;
    /// A text as is; a number in its shortest decimal form; anything else nullopt.
    std::optional<std::string> stringForKey(std::string_view key) const;
    /// An array whose elements are all texts; anything else nullopt.
    std::optional<std::vector<std::string>> stringArrayForKey(std::string_view key) const;
    /// A data blob; anything else nullopt.
    std::optional<Data> dataForKey(std::string_view key) const;

    // Writing. Each setter returns true when the change reached the file (see "Failed writes").

    bool set(std::string_view key, bool value);
    template <std::integral T>
        requires(!std::same_as<T, bool>)
    bool set(std::string_view key, T value) {
        return setInteger(key, static_cast<std::int64_t>(value));
    }
    /// Throws JsonError for a non-finite number; nothing is stored then.
    template <std::floating_point T>
    bool set(std::string_view key, T value) {
        return setDouble(key, static_cast<double>(value));
    }
    bool set(std::string_view key, std::string_view value);
    bool set(std::string_view key, const char* value) { return set(key, std::string_view(value)); }
    bool set(std::string_view key, const std::vector<std::string>& value);
    bool setInteger(std::string_view key, std::int64_t value);
    bool setDouble(std::string_view key, double value);
    bool setData(std::string_view key, const Data& value);
    /// Any JSON value; null removes the key. Throws JsonError for a value holding a non-finite number.
    bool setObject(std::string_view key, const nlohmann::json& value);
    /// Removes the stored value; the registered default, if any, shows again.
    bool removeObject(std::string_view key);

    /// Adds defaults (a JSON object of key to value) that reads fall back to when nothing is stored
    /// under a key. They live in memory only and never reach the file; a later registration of a key
    /// replaces the earlier one. Throws JsonError when `defaults` is not an object or holds a
    /// non-finite number.
    void registerDefaults(const nlohmann::json& defaults);

    /// Why the last write failed, or nullopt when the last write succeeded (or none was made).
    std::optional<std::string> lastWriteError() const;

    /// Encodes a data blob the way the store keeps it: {"$base64": "..."}.
    static nlohmann::json encodeData(const Data& value);
    /// Decodes that form; nullopt for anything else.
    static std::optional<Data> decodeData(const nlohmann::json& value);

private:
    struct State;

    /// Reads the file again when it changed on disk since it was last read. Needs the mutex held.
    void refreshLocked() const;
    std::optional<nlohmann::json> lookup(std::string_view key) const;
    bool change(std::string_view key, std::optional<nlohmann::json> value);

    std::filesystem::path file_;
    mutable std::mutex mutex_;
    std::unique_ptr<State> state_;
};

} // namespace platform
