#pragma once
// The application's bundle values: the information dictionary fixed when the program was built
// (identifier, name, version strings) and read by key; and the folders an installed program
// ships beside itself.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace platform {

class Bundle {
public:
    /// The application itself: the build's information dictionary, with "CFBundleShortVersionString"
    /// and "CFBundleVersion" set to the project version of the build ("1.0").
    static const Bundle& main();

    /// A bundle over an information dictionary given as JSON text. Throws JsonError when the text is
    /// not a JSON object.
    explicit Bundle(std::string_view infoJson);
    ~Bundle();
    Bundle(const Bundle&);
    Bundle& operator=(const Bundle&);

    /// The value under `key`, or nullopt when the dictionary has no such key.
    std::optional<nlohmann::json> objectForInfoDictionaryKey(std::string_view key) const;
    /// The value under `key` when it is text; nullopt when it is absent or of another type.
    std::optional<std::string> stringForInfoDictionaryKey(std::string_view key) const;

    /// "CFBundleIdentifier" ("llc.kestravine.vellacord" for the application).
    std::optional<std::string> bundleIdentifier() const { return stringForInfoDictionaryKey("CFBundleIdentifier"); }
    /// "CFBundleShortVersionString" ("1.0" for the application).
    std::optional<std::string> shortVersionString() const {
        return stringForInfoDictionaryKey("CFBundleShortVersionString");
    }

    /// The folder `relative` (such as "share/vellacord" or "lib/vellacord") of the install the
    /// running program belongs to, when it exists. An install is `<prefix>/bin/<program>` with
    /// `<prefix>/share/vellacord` beside it; a program run from the build tree has none.
    static std::optional<std::filesystem::path> installedFolder(const std::filesystem::path& relative);
    /// The same for the program at `executable`.
    static std::optional<std::filesystem::path> installedFolder(const std::filesystem::path& executable,
                                                                const std::filesystem::path& relative);

private:
    std::string infoJson_; // the dictionary, compact; parsed on each look-up (rare, never hot)
};

} // namespace platform
