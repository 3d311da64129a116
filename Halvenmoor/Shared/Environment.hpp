#pragma once
// The one reader of the library's environment switches (HALVEN_* and HALVENMOOR_*): a strict
// decimal 64-bit integer, a whole-string C-locale float, the boolean words, and presence.
// A reader wraps a lookup, the process environment by default, so tests hand in their own
// variables. Values that a component reads once per process are built by a function that takes
// a reader; the component keeps the process's value in a function-local static and tests call
// the builder with their own reader, so no test depends on which one ran first.

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "Halvenmoor/Shared/NumberParsing.hpp"

namespace halvenmoor {

/// A variable's value, or none when it is not set.
using EnvironmentLookup = std::function<std::optional<std::string>(std::string_view name)>;

/// The text lower-cased: "1", "true", "yes", "on" are true; "0", "false", "no", "off" false;
/// anything else (white space included) none.
std::optional<bool> parseSwitchWord(std::string_view text);

class EnvironmentReader {
public:
    /// Reads the process environment.
    EnvironmentReader();
    explicit EnvironmentReader(EnvironmentLookup lookup);
    /// Reads only the given variables.
    static EnvironmentReader fromValues(std::map<std::string, std::string, std::less<>> values);

    std::optional<std::string> string(std::string_view name) const { return lookup_(name); }
    bool isSet(std::string_view name) const { return lookup_(name).has_value(); }
    std::optional<std::int64_t> int64(std::string_view name) const;
    std::optional<float> float32(std::string_view name) const;
    std::optional<bool> boolean(std::string_view name) const;

private:
    EnvironmentLookup lookup_;
};

/// The process environment through a default reader.
std::optional<std::int64_t> environmentInt(std::string_view name);
std::optional<float> environmentFloat(std::string_view name);
std::optional<bool> environmentBool(std::string_view name);

} // namespace halvenmoor
