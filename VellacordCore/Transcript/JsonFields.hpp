#pragma once
// Reading the document model's JSON strictly: a known key with a value of the wrong type is an
// error naming the key's path, a missing or null key is absent, and numbers must be finite.
// This header pulls in nlohmann/json.hpp: include it from .cpp files only.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "Platform/Foundation/Date.hpp"

namespace vellacord::jsonfields {

using Json = nlohmann::json;

/// "words[2].start" style paths; the empty path is the top level.
std::string keyPath(const std::string& path, std::string_view key);
std::string elementPath(const std::string& path, std::size_t index);

/// Throws platform::JsonError.
[[noreturn]] void failType(const std::string& path, const char* expected, const Json& found);
[[noreturn]] void failMissing(const std::string& path, std::string_view key);

std::string stringValue(const Json& value, const std::string& path);
/// A finite JSON number (an integer number is read as a double).
double numberValue(const Json& value, const std::string& path);
bool booleanValue(const Json& value, const std::string& path);
/// A number with an integral value that fits 64 bits.
std::int64_t integerValue(const Json& value, const std::string& path);
/// Seconds since 2001-01-01 00:00:00 UTC.
platform::Date dateValue(const Json& value, const std::string& path);

/// The elements of a JSON array, each read by `read(element, elementPath)`.
template <class Read>
auto arrayValues(const Json& value, const std::string& path, Read&& read) {
    using Element = decltype(read(value, path));
    if (!value.is_array()) failType(path, "an array", value);
    std::vector<Element> result;
    result.reserve(value.size());
    for (std::size_t index = 0; index < value.size(); ++index) result.push_back(read(value[index], elementPath(path, index)));
    return result;
}

/// One JSON object being read, with its path for error messages.
class ObjectReader {
public:
    /// Throws unless `value` is an object.
    ObjectReader(const Json& value, std::string path);

    const std::string& path() const { return path_; }
    std::string pathOf(std::string_view key) const { return keyPath(path_, key); }

    /// The value under `key`, or null when the key is missing or its value is null.
    const Json* find(std::string_view key) const;
    /// The value under `key`; throws when it is missing or null.
    const Json& require(std::string_view key) const;

    std::string string(std::string_view key) const { return stringValue(require(key), pathOf(key)); }
    double number(std::string_view key) const { return numberValue(require(key), pathOf(key)); }
    bool boolean(std::string_view key) const { return booleanValue(require(key), pathOf(key)); }
    platform::Date date(std::string_view key) const { return dateValue(require(key), pathOf(key)); }

    std::optional<std::string> optionalString(std::string_view key) const;
    std::optional<double> optionalNumber(std::string_view key) const;
    std::optional<bool> optionalBoolean(std::string_view key) const;
    std::optional<std::int64_t> optionalInteger(std::string_view key) const;
    std::optional<platform::Date> optionalDate(std::string_view key) const;

    /// The array under `key` read element by element; absent when the key is missing or null.
    template <class Read>
    auto optionalArray(std::string_view key, Read&& read) const {
        using Result = decltype(arrayValues(std::declval<const Json&>(), std::string(), read));
        const Json* value = find(key);
        if (!value) return std::optional<Result>();
        return std::optional<Result>(arrayValues(*value, pathOf(key), read));
    }
    template <class Read>
    auto array(std::string_view key, Read&& read) const {
        return arrayValues(require(key), pathOf(key), read);
    }

private:
    const Json& object_;
    std::string path_;
};

/// Encodes a value with the document writer's rules (pretty, sorted keys, finite numbers,
/// valid UTF-8); throws platform::JsonError.
std::string encodeDocument(const Json& value);
/// Parses bytes; throws platform::JsonError for text that is not JSON.
Json parseDocument(std::string_view bytes);

} // namespace vellacord::jsonfields
