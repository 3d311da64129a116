/*
 * Typed access to JSON records for the code that reads and writes them. Readers work in two steps:
 * `field` or `optionalField` finds the key, then a converter checks the type and range and returns
 * a plain C++ value. Failures are thrown as platform::JsonError, mostly naming the key, which is
 * why the key is passed along even after the value has been found. On the writing side, the
 * `number` overloads and `floats` check values before they enter a document.
 */
#pragma once
// Reading and writing the fields of the library's JSON records. Include only from source files:
// it pulls in the full JSON header. Numbers are refused when not finite; integers must be
// written as integers; 32-bit floats are written in their shortest form ("0.2", not
// "0.20000000298023224"), which reads back as the same float.

#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "Platform/Foundation/Json.hpp"

namespace ostrivox::json {

// JSON has no NaN or infinity, and the library would write null in their place, so the error is
// raised here, where the key is still known.
inline nlohmann::json number(double value, const char* key) {
    if (!std::isfinite(value)) throw platform::JsonError(std::string("Non-finite number for key \"") + key + "\"");
    return value;
}

inline nlohmann::json number(float value, const char* key) {
    if (!std::isfinite(value)) throw platform::JsonError(std::string("Non-finite number for key \"") + key + "\"");
    char text[32];
    // Widening the float directly would show its binary rounding as extra digits. Going through
    // the shortest text gives the double nearest to that text: 0.1f becomes "0.1" and then the
    // double 0.1. `to_chars` adds no terminating zero, so the text is copied into a string before
    // `strtod` reads it.
    const auto written = std::to_chars(text, text + sizeof text, value);
    return std::strtod(std::string(text, written.ptr).c_str(), nullptr);
}

inline nlohmann::json floats(const std::vector<float>& values, const char* key) {
    nlohmann::json array = nlohmann::json::array();
    for (float value : values) array.push_back(number(value, key));
    return array;
}

// The result refers into `json`, so the document must outlive it. A key holding null counts as
// present here and is left for the caller's type check to refuse.
inline const nlohmann::json& field(const nlohmann::json& json, const char* key) {
    if (!json.is_object()) throw platform::JsonError("Expected a keyed record");
    const auto found = json.find(key);
    if (found == json.end()) throw platform::JsonError(std::string("Missing key \"") + key + "\"");
    return *found;
}

/// The value of an optional key: none when missing or null.
inline const nlohmann::json* optionalField(const nlohmann::json& json, const char* key) {
    // Even an optional key needs a record to be looked up in, so a null or array in the record's
    // place is an error and not an absent value.
    if (!json.is_object()) throw platform::JsonError("Expected a keyed record");
    const auto found = json.find(key);
    if (found == json.end() || found->is_null()) return nullptr;
    return &*found;
}

// Integers are accepted as well as fractions; an integer beyond 2^53 may be rounded to the nearest
// double.
inline double toDouble(const nlohmann::json& value, const char* key) {
    if (!value.is_number()) throw platform::JsonError(std::string("Wrong type for key \"") + key + "\": expected a number");
    return value.get<double>();
}

/// A number beyond the 32-bit float range is refused: it would read as infinity, which no record
/// can be written with.
inline float toFloat(const nlohmann::json& value, const char* key) {
    const double number = toDouble(value, key);
    // Half a unit in the last place above the largest float: from there on, rounding gives infinity.
    constexpr double floatOverflow = static_cast<double>(std::numeric_limits<float>::max()) + 0x1p103;
    // The limit is 2^128 - 2^103, halfway between the largest float and 2^128. A tie there rounds
    // to infinity, hence `>=`. The slightly smaller 3.4028235e38 is above the largest float but
    // still passes and is rounded down to it.
    if (std::fabs(number) >= floatOverflow)
        throw platform::JsonError(std::string("Number out of range for key \"") + key + "\"");
    return static_cast<float>(number);
}

// The stored kind decides, not the value: 3 passes, while 3.0 is held as a floating-point number
// and is refused.
inline std::int64_t toInteger(const nlohmann::json& value, const char* key) {
    if (!value.is_number_integer())
        throw platform::JsonError(std::string("Wrong type for key \"") + key + "\": expected an integer");
    // The parser keeps non-negative integers as unsigned, and reading them as signed does not
    // check the range. Without this test 18446744073709551615 would come back as -1.
    if (value.is_number_unsigned() && value.get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX))
        throw platform::JsonError(std::string("Integer out of range for key \"") + key + "\"");
    return value.get<std::int64_t>();
}

// One bad element fails the whole list, and the error names the list's key, not the position. An
// empty array gives an empty list.
inline std::vector<std::int64_t> toIntegers(const nlohmann::json& value, const char* key) {
    if (!value.is_array()) throw platform::JsonError(std::string("Wrong type for key \"") + key + "\": expected an array");
    std::vector<std::int64_t> result;
    result.reserve(value.size());
    for (const auto& element : value) result.push_back(toInteger(element, key));
    return result;
}

inline std::vector<float> toFloats(const nlohmann::json& value, const char* key) {
    if (!value.is_array()) throw platform::JsonError(std::string("Wrong type for key \"") + key + "\": expected an array");
    std::vector<float> result;
    result.reserve(value.size());
    for (const auto& element : value) result.push_back(toFloat(element, key));
    return result;
}

// The required readers refuse null too: `field` lets it through, and the converter then reports a
// wrong type.
inline double requiredDouble(const nlohmann::json& json, const char* key) { return toDouble(field(json, key), key); }
inline float requiredFloat(const nlohmann::json& json, const char* key) { return toFloat(field(json, key), key); }
inline std::int64_t requiredInteger(const nlohmann::json& json, const char* key) { return toInteger(field(json, key), key); }
inline std::vector<std::int64_t> requiredIntegers(const nlohmann::json& json, const char* key) {
    return toIntegers(field(json, key), key);
}
inline std::vector<float> requiredFloats(const nlohmann::json& json, const char* key) { return toFloats(field(json, key), key); }

inline bool requiredBool(const nlohmann::json& json, const char* key) {
    const auto& value = field(json, key);
    // The numbers 0 and 1 are not taken as booleans.
    if (!value.is_boolean()) throw platform::JsonError(std::string("Wrong type for key \"") + key + "\": expected a boolean");
    return value.get<bool>();
}

inline std::string requiredString(const nlohmann::json& json, const char* key) {
    const auto& value = field(json, key);
    if (!value.is_string()) throw platform::JsonError(std::string("Wrong type for key \"") + key + "\": expected a string");
    return value.get<std::string>();
}

// In the optional readers only a missing key or null gives no value. A value of the wrong type
// still throws, so a mistyped field is not mistaken for an absent one.
inline std::optional<float> optionalFloat(const nlohmann::json& json, const char* key) {
    const auto* value = optionalField(json, key);
    if (!value) return std::nullopt;
    return toFloat(*value, key);
}

inline std::optional<std::int64_t> optionalInteger(const nlohmann::json& json, const char* key) {
    const auto* value = optionalField(json, key);
    if (!value) return std::nullopt;
    return toInteger(*value, key);
}

inline std::optional<std::vector<std::int64_t>> optionalIntegers(const nlohmann::json& json, const char* key) {
    const auto* value = optionalField(json, key);
    if (!value) return std::nullopt;
    return toIntegers(*value, key);
}

inline std::optional<std::string> optionalString(const nlohmann::json& json, const char* key) {
    const auto* value = optionalField(json, key);
    if (!value) return std::nullopt;
    if (!value->is_string()) throw platform::JsonError(std::string("Wrong type for key \"") + key + "\": expected a string");
    return value->get<std::string>();
}

inline std::vector<std::string> requiredStrings(const nlohmann::json& json, const char* key) {
    const auto& value = field(json, key);
    if (!value.is_array()) throw platform::JsonError(std::string("Wrong type for key \"") + key + "\": expected an array");
    std::vector<std::string> result;
    for (const auto& element : value) {
        // Elements are checked one by one because a JSON array may mix types; a null among the
        // strings is refused as well.
        if (!element.is_string()) throw platform::JsonError(std::string("Wrong type for key \"") + key + "\": expected strings");
        result.push_back(element.get<std::string>());
    }
    return result;
}

} // namespace ostrivox::json
