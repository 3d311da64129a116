/*
 * Keeps an information dictionary as compact JSON text and answers look-ups by parsing it again.
 * Text enters through parsedDictionary(), which throws for anything but an object, so the look-ups
 * can rely on finding one. The folder functions use no dictionary: they work from the path of an
 * executable and report failures as nullopt.
 */
#include "Platform/Foundation/Bundle.hpp"

#include <nlohmann/json.hpp>

#include "Platform/Foundation/Json.hpp"

#ifndef VELLACORD_SHORT_VERSION
#error "VELLACORD_SHORT_VERSION must be defined by the build"
#endif

namespace platform {
namespace buildinfo {
extern const char* const infoDictionaryJson;
} // namespace buildinfo

namespace {

nlohmann::json parsedDictionary(std::string_view text) {
    auto value = decodeJson(text);
    if (!value.is_object()) throw JsonError("An information dictionary must be a JSON object.");
    return value;
}

} // namespace

const Bundle& Bundle::main() {
    static const Bundle bundle = [] {
        auto info = parsedDictionary(buildinfo::infoDictionaryJson);
        // Set after parsing, so the build's version replaces whatever the embedded dictionary
        // carries under these two keys.
        info["CFBundleShortVersionString"] = VELLACORD_SHORT_VERSION;
        info["CFBundleVersion"] = VELLACORD_SHORT_VERSION;
        return Bundle(info.dump());
    }();
    return bundle;
}

Bundle::Bundle(std::string_view infoJson) : infoJson_(parsedDictionary(infoJson).dump()) {}
Bundle::~Bundle() = default;
Bundle::Bundle(const Bundle&) = default;
Bundle& Bundle::operator=(const Bundle&) = default;

std::optional<nlohmann::json> Bundle::objectForInfoDictionaryKey(std::string_view key) const {
    const auto info = nlohmann::json::parse(infoJson_);
    const auto found = info.find(key);
    // A key that holds JSON null is found and returned as a null value, not as nullopt.
    if (found == info.end()) return std::nullopt;
    return *found;
}

std::optional<std::string> Bundle::stringForInfoDictionaryKey(std::string_view key) const {
    const auto value = objectForInfoDictionaryKey(key);
    if (!value || !value->is_string()) return std::nullopt;
    return value->get<std::string>();
}

std::optional<std::filesystem::path> Bundle::installedFolder(const std::filesystem::path& relative) {
    std::error_code error;
    const auto executable = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) return std::nullopt;
    return installedFolder(executable, relative);
}

std::optional<std::filesystem::path> Bundle::installedFolder(const std::filesystem::path& executable,
                                                             const std::filesystem::path& relative) {
    // For /opt/app/bin/tool the prefix is /opt/app, and "lib/vellacord" gives
    // /opt/app/lib/vellacord. The share/vellacord folder is required whatever was asked for, so a
    // bin folder without it beside it does not count as an install.
    const auto folder = executable.parent_path();
    if (folder.filename() != "bin") return std::nullopt;
    const auto prefix = folder.parent_path();
    std::error_code error;
    if (!std::filesystem::is_directory(prefix / "share" / "vellacord", error)) return std::nullopt;
    const auto wanted = prefix / relative;
    if (!std::filesystem::is_directory(wanted, error)) return std::nullopt;
    return wanted;
}

} // namespace platform
