/*
 * Encodes JSON values to text and decodes them back, reporting bad syntax and non-finite numbers
 * as JsonError. Both encoders walk the whole value with requireFiniteNumbers before dumping it,
 * because nlohmann::json would otherwise write NaN or infinity as null. The file functions add
 * only a whole-file read or an atomic write around the same text functions.
 */
#include "Platform/Foundation/Json.hpp"

#include <cmath>
#include <nlohmann/json.hpp>

#include "Platform/Foundation/FileIO.hpp"

namespace platform {
namespace {

// Walks the value depth first with one shared path buffer: each step appends its key or index,
// recurses, then cuts the buffer back to its old length so that siblings start from the same
// prefix. A NaN under "start" in the third segment builds "segments", "segments[2]",
// "segments[2].start". The path is empty only for a bare number at the top, and the message then
// names no place.
void checkFinite(const nlohmann::json& value, std::string& path) {
    switch (value.type()) {
    case nlohmann::json::value_t::number_float:
        if (!std::isfinite(value.get<double>()))
            throw JsonError("Cannot encode a non-finite number" + (path.empty() ? std::string() : " at " + path) + ".");
        break;
    case nlohmann::json::value_t::object:
        for (auto it = value.begin(); it != value.end(); ++it) {
            const size_t mark = path.size();
            if (!path.empty()) path += '.';
            path += it.key();
            checkFinite(it.value(), path);
            path.resize(mark);
        }
        break;
    case nlohmann::json::value_t::array:
        for (size_t index = 0; index < value.size(); ++index) {
            const size_t mark = path.size();
            path += '[' + std::to_string(index) + ']';
            checkFinite(value[index], path);
            path.resize(mark);
        }
        break;
    default: break;
    }
}

} // namespace

void requireFiniteNumbers(const nlohmann::json& value) {
    std::string path;
    checkFinite(value, path);
}

std::string encodeJsonPretty(const nlohmann::json& value) {
    requireFiniteNumbers(value);
    // nlohmann::json keeps object keys in a std::map, so they come out sorted.
    return value.dump(2, ' ', false, nlohmann::json::error_handler_t::strict);
}

std::string encodeJsonCompact(const nlohmann::json& value) {
    requireFiniteNumbers(value);
    // An indent of -1 puts everything on one line. The strict handler throws the library's
    // type_error on invalid UTF-8 instead of replacing bytes.
    return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::strict);
}

nlohmann::json decodeJson(std::string_view text) {
    try {
        return nlohmann::json::parse(text.begin(), text.end());
    } catch (const nlohmann::json::parse_error& error) {
        throw JsonError(std::string("The data is not valid JSON: ") + error.what());
    } catch (const nlohmann::json::out_of_range& error) {
        // The parser refuses a number beyond a double ("1e400") with this error of its own.
        throw JsonError(std::string("The data is not valid JSON: ") + error.what());
    }
}

nlohmann::json readJsonFile(const std::filesystem::path& path) { return decodeJson(readFileContents(path)); }

void writeJsonFile(const std::filesystem::path& path, const nlohmann::json& value) {
    // The text is complete before the write starts, so a refused value leaves the existing file as
    // it was.
    writeFileAtomically(path, encodeJsonPretty(value) + "\n");
}

nlohmann::json dateToJson(const Date& date) { return date.timeIntervalSinceReferenceDate; }

Date dateFromJson(const nlohmann::json& value) {
    // Integers pass as well as floats: 12 becomes 12.0 seconds.
    if (!value.is_number()) throw JsonError("Expected a date as a number of seconds.");
    return Date{value.get<double>()};
}

} // namespace platform
