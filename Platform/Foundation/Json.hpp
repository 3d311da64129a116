#pragma once
// JSON as the system stores it: pretty-printed with sorted keys, non-finite numbers refused,
// dates as seconds since 2001-01-01 UTC. Only the forward declarations of nlohmann::json are
// pulled in here; include <nlohmann/json.hpp> where values are built or read.

#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "Platform/Foundation/Date.hpp"

namespace platform {

/// A value could not be encoded or decoded. `what()` says why, naming the key path where known.
class JsonError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

/// Throws JsonError naming the first non-finite number's path ("segments[2].start").
void requireFiniteNumbers(const nlohmann::json& value);

/// Pretty-printed (two-space indent), keys sorted, UTF-8 kept as is; refuses non-finite numbers.
std::string encodeJsonPretty(const nlohmann::json& value);
/// Compact form, same rules.
std::string encodeJsonCompact(const nlohmann::json& value);
/// Parses text; a syntax error becomes JsonError with the parser's position.
nlohmann::json decodeJson(std::string_view text);

/// Reads and parses a file (FileError when it cannot be read, JsonError when it is not JSON).
nlohmann::json readJsonFile(const std::filesystem::path& path);
/// Encodes pretty and writes atomically (see writeFileAtomically).
void writeJsonFile(const std::filesystem::path& path, const nlohmann::json& value);

nlohmann::json dateToJson(const Date& date);
/// Accepts a number (seconds since 2001-01-01); anything else throws JsonError.
Date dateFromJson(const nlohmann::json& value);

} // namespace platform
