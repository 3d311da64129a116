/*
 * Reads typed values out of parsed JSON and reports each problem with the path to the value. The
 * path is built up while descending, and the readers pass it to the failure functions, which throw
 * and do not return. An object reader looks up keys and leaves the type check to the value
 * functions. Whole documents are encoded and parsed at the end, where the JSON library's own
 * exceptions become the platform's error.
 */
#include "VellacordCore/Transcript/JsonFields.hpp"

#include <cmath>
#include <limits>

#include "Platform/Foundation/Json.hpp"

namespace vellacord::jsonfields {
namespace {

// The names carry their article because they are put straight into the sentence "but found ...".
const char* typeName(const Json& value) {
    switch (value.type()) {
    case Json::value_t::null: return "null";
    case Json::value_t::object: return "an object";
    case Json::value_t::array: return "an array";
    case Json::value_t::string: return "a string";
    case Json::value_t::boolean: return "a Boolean";
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
    case Json::value_t::number_float: return "a number";
    default: return "an unknown value";
    }
}

std::string where(const std::string& path) { return path.empty() ? "at the top level" : "at \"" + path + "\""; }

} // namespace

// At the top level the path is empty and the key stands alone, without a leading dot.
std::string keyPath(const std::string& path, std::string_view key) {
    return path.empty() ? std::string(key) : path + "." + std::string(key);
}

// Index 0 of "words" gives "words[0]", and adding the key "start" then gives "words[0].start".
std::string elementPath(const std::string& path, std::size_t index) {
    return path + "[" + std::to_string(index) + "]";
}

// A text in place of a time reads: Expected a number at "words[0].start" but found a string.
void failType(const std::string& path, const char* expected, const Json& found) {
    throw platform::JsonError(std::string("Expected ") + expected + " " + where(path) + " but found " + typeName(found) + ".");
}

void failMissing(const std::string& path, std::string_view key) {
    throw platform::JsonError("No value for the key \"" + std::string(key) + "\"" +
                              (path.empty() ? std::string() : " " + where(path)) + ".");
}

std::string stringValue(const Json& value, const std::string& path) {
    if (!value.is_string()) failType(path, "a string", value);
    return value.get<std::string>();
}

double numberValue(const Json& value, const std::string& path) {
    if (!value.is_number()) failType(path, "a number", value);
    // Integers are accepted here too and converted to a double, which may round very large ones.
    const double number = value.get<double>();
    if (!std::isfinite(number)) throw platform::JsonError("The number " + where(path) + " is out of range.");
    return number;
}

bool booleanValue(const Json& value, const std::string& path) {
    if (!value.is_boolean()) failType(path, "a Boolean", value);
    return value.get<bool>();
}

std::int64_t integerValue(const Json& value, const std::string& path) {
    // The library counts unsigned numbers as integers as well, so they are excluded here and get
    // their own range check before the cast.
    if (value.is_number_integer() && !value.is_number_unsigned()) return value.get<std::int64_t>();
    if (value.is_number_unsigned()) {
        const auto number = value.get<std::uint64_t>();
        if (number <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            return static_cast<std::int64_t>(number);
    } else if (value.is_number_float()) {
        // A number written with a decimal point passes if it is whole: 2.0 gives 2, while 2.5
        // falls through to the error at the end. The lower limit, -2^63, is itself allowed.
        const double number = value.get<double>();
        // 2^63 is the first double past the 64-bit range.
        if (std::isfinite(number) && std::trunc(number) == number && number >= -9223372036854775808.0 &&
            number < 9223372036854775808.0)
            return static_cast<std::int64_t>(number);
    } else {
        failType(path, "an integer", value);
    }
    throw platform::JsonError("The number " + where(path) + " is not a whole number in the 64-bit range.");
}

platform::Date dateValue(const Json& value, const std::string& path) {
    // The type is checked here first only for the clearer message; the call below checks the
    // range.
    if (!value.is_number()) failType(path, "a date (a number of seconds)", value);
    return platform::Date{numberValue(value, path)};
}

ObjectReader::ObjectReader(const Json& value, std::string path) : object_(value), path_(std::move(path)) {
    // The parameter has been moved from by now, so the message must use the member.
    if (!value.is_object()) failType(path_, "an object", value);
}

// A key set to null is treated like a missing one, and all the readers below inherit that. The
// pointer refers to a value inside the object and does not own it.
const Json* ObjectReader::find(std::string_view key) const {
    const auto it = object_.find(key);
    if (it == object_.end() || it->is_null()) return nullptr;
    return &*it;
}

const Json& ObjectReader::require(std::string_view key) const {
    const Json* value = find(key);
    // This call throws, so the pointer is not null when it is dereferenced below.
    if (!value) failMissing(path_, key);
    return *value;
}

// Only a missing or null key gives an absent result. A value of the wrong type still throws, here
// and in the other optional readers.
std::optional<std::string> ObjectReader::optionalString(std::string_view key) const {
    const Json* value = find(key);
    if (!value) return std::nullopt;
    return stringValue(*value, pathOf(key));
}

std::optional<double> ObjectReader::optionalNumber(std::string_view key) const {
    const Json* value = find(key);
    if (!value) return std::nullopt;
    return numberValue(*value, pathOf(key));
}

std::optional<bool> ObjectReader::optionalBoolean(std::string_view key) const {
    const Json* value = find(key);
    if (!value) return std::nullopt;
    return booleanValue(*value, pathOf(key));
}

std::optional<std::int64_t> ObjectReader::optionalInteger(std::string_view key) const {
    const Json* value = find(key);
    if (!value) return std::nullopt;
    return integerValue(*value, pathOf(key));
}

std::optional<platform::Date> ObjectReader::optionalDate(std::string_view key) const {
    const Json* value = find(key);
    if (!value) return std::nullopt;
    return dateValue(*value, pathOf(key));
}

std::string encodeDocument(const Json& value) {
    try {
        return platform::encodeJsonPretty(value);
    } catch (const Json::type_error&) {
        // The only type error of a dump: a string that is not valid UTF-8.
        throw platform::JsonError("Cannot encode text that is not valid UTF-8.");
    }
}

Json parseDocument(std::string_view bytes) {
    try {
        return platform::decodeJson(bytes);
    } catch (const Json::exception& error) {
        // The parser reports a number too large for a double ("1e400") as out of range, not
        // as a syntax error.
        throw platform::JsonError(std::string("The data is not valid JSON: ") + error.what());
    }
}

} // namespace vellacord::jsonfields
