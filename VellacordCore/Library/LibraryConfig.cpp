/*
 * Keeps the library settings as JSON text and turns them back into a LibraryConfig. load() checks
 * the file's owner and mode before reading, then hands the text to decode(); decode() throws on
 * bad content, and load() turns that into the defaults. save() goes the other way through
 * encoded(), after the target folder has been made. Bookmarks are bytes in memory and Base64 in
 * the file, so both directions depend on the same pair of helpers.
 */
#include "VellacordCore/Library/LibraryConfig.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "Platform/Foundation/FileIO.hpp"
#include "Platform/Foundation/Json.hpp"
#include "Platform/Foundation/StandardFolders.hpp"
#include "Platform/Foundation/UserDefaults.hpp"
#include "VellacordCore/Library/FilePermissions.hpp"

namespace vellacord {
namespace {

// Bookmark data is written as standard Base64, the way the settings store keeps bytes.
std::string base64(const std::vector<std::uint8_t>& data) {
    // Takes the first value of the JSON that encodeData() returns. fromBase64() puts such text
    // back under the "$base64" key for decodeData(), so the two must stay in step.
    return platform::UserDefaults::encodeData(data).begin()->get<std::string>();
}

std::optional<std::vector<std::uint8_t>> fromBase64(const std::string& text) {
    return platform::UserDefaults::decodeData(nlohmann::json::object({{"$base64", text}}));
}

// Drops trailing slashes so that the default folder is spelled one way: "/a/b//" becomes "/a/b",
// while "/" alone stays as it is.
std::string folderPath(const std::filesystem::path& folder) {
    std::string text = folder.string();
    while (text.size() > 1 && text.back() == '/') text.pop_back();
    return text;
}

} // namespace

// No list and an empty list differ: std::nullopt gives the default Recordings folder, but an empty
// vector stays empty.
LibraryConfig::LibraryConfig(std::optional<std::vector<std::string>> folders, bool includeIdentifiers,
                             Bookmarks bookmarks)
    : folders(folders ? std::move(*folders) : std::vector<std::string>{folderPath(defaultRecordingsFolder())}),
      includeIdentifiers(includeIdentifiers), bookmarks(std::move(bookmarks)) {}

std::filesystem::path LibraryConfig::supportFolder() { return platform::StandardFolders::applicationData(); }
std::filesystem::path LibraryConfig::defaultRecordingsFolder() { return supportFolder() / "Recordings"; }
std::filesystem::path LibraryConfig::defaultFileURL() { return supportFolder() / "library.json"; }

bool LibraryConfig::isTrustedConfigFile(const std::filesystem::path& file) {
    struct stat info {};
    if (::stat(file.c_str(), &info) != 0) return true; // reading will fail on its own
    // Octal 022 covers the write bits of group and others: mode 0644 leaves 0 and passes, 0664
    // leaves 020 and fails.
    if ((info.st_mode & 022) != 0) return false;
    return info.st_uid == ::geteuid();
}

LibraryConfig LibraryConfig::load(const std::filesystem::path& file) {
    if (!isTrustedConfigFile(file)) return LibraryConfig();
    try {
        return decode(platform::readFileContents(file));
    } catch (const std::exception&) {
        // The result is all or nothing: one malformed bookmark also discards the folders that were
        // read correctly.
        return LibraryConfig();
    }
}

void LibraryConfig::save(const std::filesystem::path& file) const {
    const auto root = FilePermissions::appDataRoot();
    FilePermissions::ensureFolder(file.parent_path(), root);
    FilePermissions::writeOwnerOnly(encoded(), file);
}

std::string LibraryConfig::encoded() const {
    nlohmann::json marks = nlohmann::json::object();
    for (const auto& [path, data] : bookmarks) marks[path] = base64(data);
    const nlohmann::json value = {{"bookmarks", marks}, {"folders", folders}, {"includeIdentifiers", includeIdentifiers}};
    const std::string text = platform::encodeJsonPretty(value);
    std::string escaped;
    escaped.reserve(text.size());
    // JSON has no slash in its own syntax, so each one found here is inside a string, where "\/"
    // is a valid escape. "/a" is written as "\/a" and decode() reads it back as "/a".
    for (char c : text) {
        if (c == '/') escaped += '\\';
        escaped += c;
    }
    return escaped;
}

LibraryConfig LibraryConfig::decode(std::string_view text) {
    const nlohmann::json value = platform::decodeJson(text);
    if (!value.is_object()) throw platform::JsonError("The library configuration is not a JSON object.");
    // Starts from the defaults, so a key that is missing or null keeps its default value. Unknown
    // keys are ignored.
    LibraryConfig config;
    if (const auto it = value.find("folders"); it != value.end() && !it->is_null()) {
        if (!it->is_array()) throw platform::JsonError("\"folders\" is not a list.");
        // The default Recordings folder has to go before the stored ones are added; a stored empty
        // list then stays empty.
        config.folders.clear();
        for (const auto& folder : *it) {
            if (!folder.is_string()) throw platform::JsonError("A folder is not text.");
            config.folders.push_back(folder.get<std::string>());
        }
    }
    if (const auto it = value.find("includeIdentifiers"); it != value.end() && !it->is_null()) {
        if (!it->is_boolean()) throw platform::JsonError("\"includeIdentifiers\" is not true or false.");
        config.includeIdentifiers = it->get<bool>();
    }
    if (const auto it = value.find("bookmarks"); it != value.end() && !it->is_null()) {
        if (!it->is_object()) throw platform::JsonError("\"bookmarks\" is not an object.");
        for (const auto& [path, data] : it->items()) {
            if (!data.is_string()) throw platform::JsonError("A bookmark is not text.");
            auto bytes = fromBase64(data.get_ref<const std::string&>());
            if (!bytes) throw platform::JsonError("A bookmark is not Base64.");
            config.bookmarks[path] = std::move(*bytes);
        }
    }
    return config;
}

} // namespace vellacord
