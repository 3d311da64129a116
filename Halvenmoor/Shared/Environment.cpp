/*
 * Looks up named settings and turns their text into integers, floats or switches. The typed
 * readers fetch through the stored lookup and leave the conversion to a parser, so a variable that
 * is unset and one that is malformed both come back as none.
 */
#include "Halvenmoor/Shared/Environment.hpp"

#include <cstdlib>

#include "Platform/Text/UnicodeText.hpp"

namespace halvenmoor {
namespace {

// getenv needs a terminated string, which a string_view does not promise, hence the copy. A
// variable set to nothing yields an empty string, not none, so isSet still reports it.
std::optional<std::string> readProcessVariable(std::string_view name) {
    const std::string key(name);
    if (const char* value = std::getenv(key.c_str())) return std::string(value);
    return std::nullopt;
}

} // namespace

std::optional<bool> parseSwitchWord(std::string_view text) {
    const std::string word = platform::lowercased(text);
    if (word == "1" || word == "true" || word == "yes" || word == "on") return true;
    if (word == "0" || word == "false" || word == "no" || word == "off") return false;
    return std::nullopt;
}

EnvironmentReader::EnvironmentReader() : lookup_(readProcessVariable) {}

// The lookup must hold a callable, since calling an empty std::function throws.
EnvironmentReader::EnvironmentReader(EnvironmentLookup lookup) : lookup_(std::move(lookup)) {}

EnvironmentReader EnvironmentReader::fromValues(std::map<std::string, std::string, std::less<>> values) {
    // The closure owns the map, so the reader does not depend on the caller's values. The map's
    // transparent comparison lets find take the string_view directly.
    return EnvironmentReader([values = std::move(values)](std::string_view name) -> std::optional<std::string> {
        const auto found = values.find(name);
        if (found == values.end()) return std::nullopt;
        return found->second;
    });
}

std::optional<std::int64_t> EnvironmentReader::int64(std::string_view name) const {
    const auto value = lookup_(name);
    return value ? parseStrictInt64(*value) : std::nullopt;
}

std::optional<float> EnvironmentReader::float32(std::string_view name) const {
    const auto value = lookup_(name);
    return value ? parseCLocaleFloat(*value) : std::nullopt;
}

std::optional<bool> EnvironmentReader::boolean(std::string_view name) const {
    const auto value = lookup_(name);
    return value ? parseSwitchWord(*value) : std::nullopt;
}

// These build a new reader on every call and cache nothing, so a changed variable is seen by the
// next call.
std::optional<std::int64_t> environmentInt(std::string_view name) { return EnvironmentReader().int64(name); }
std::optional<float> environmentFloat(std::string_view name) { return EnvironmentReader().float32(name); }
std::optional<bool> environmentBool(std::string_view name) { return EnvironmentReader().boolean(name); }

} // namespace halvenmoor
