/*
 * Stores a batch OCR recipe as JSON and reads it back, and derives the file name it is saved
 * under. save encodes through toJson and load decodes through fromJson, so the two must agree on
 * keys and on the raw strings for the order and formats. Decoding fills a fresh workflow and
 * throws at the first bad field, so a caller does not receive a half-read one.
 */
#include "VellacordCore/OCR/OCRWorkflow.hpp"

#include <nlohmann/json.hpp>

#include "Platform/Foundation/FileIO.hpp"
#include "Platform/Foundation/Json.hpp"
#include "Platform/Foundation/StandardFolders.hpp"
#include "Platform/Foundation/UserDefaults.hpp"
#include "Platform/Text/UnicodeProperties.hpp"
#include "VellacordCore/Library/FilePermissions.hpp"
#include "VellacordCore/Transcript/JsonFields.hpp"

namespace vellacord {

// These strings are what saved files contain; changing one here or in caseForRawValue makes
// existing workflows fail to load.
std::string_view rawValue(OCRWorkflow::Order order) { return order == OCRWorkflow::Order::name ? "name" : "dateModified"; }

std::optional<OCRWorkflow::Order> caseForRawValue(std::type_identity<OCRWorkflow::Order>, std::string_view raw) {
    if (raw == "name") return OCRWorkflow::Order::name;
    if (raw == "dateModified") return OCRWorkflow::Order::dateModified;
    return std::nullopt;
}

std::string ocrSafeFileName(std::string_view name) {
    std::string result(name);
    // Both characters are single ASCII bytes, which do not occur inside longer UTF-8 characters,
    // so replacing byte by byte leaves other text intact. "a/b:c" becomes "a-b-c".
    for (char& c : result) {
        if (c == '/' || c == ':') c = '-';
    }
    return result;
}

nlohmann::json OCRWorkflow::toJson() const {
    nlohmann::json formatNames = nlohmann::json::array();
    for (OCRFormat format : formats) formatNames.push_back(std::string(rawValue(format)));
    nlohmann::json value{{"name", name},
                         {"inputs", inputs},
                         {"recursive", recursive},
                         {"order", std::string(rawValue(order))},
                         {"options", options.toJson()},
                         {"formats", std::move(formatNames)},
                         {"replaceIdentifiers", replaceIdentifiers},
                         {"combine", combine},
                         {"lowConfidence", ocrJsonFloat(lowConfidence)}};
    // The key is left out when there are no bookmarks, while an empty map is written as {}; the
    // two stay distinct after reading back.
    if (inputBookmarks) {
        nlohmann::json marks = nlohmann::json::object();
        // Base64 text, the way the settings store keeps bytes.
        for (const auto& [path, data] : *inputBookmarks) marks[path] = platform::UserDefaults::encodeData(data)["$base64"];
        value["inputBookmarks"] = std::move(marks);
    }
    return value;
}

OCRWorkflow OCRWorkflow::fromJson(const nlohmann::json& value) {
    const jsonfields::ObjectReader reader(value, "");
    OCRWorkflow workflow;
    workflow.name = reader.string("name");
    workflow.inputs = reader.array("inputs", [](const nlohmann::json& element, const std::string& path) {
        return jsonfields::stringValue(element, path);
    });
    workflow.recursive = reader.boolean("recursive");
    const std::string order = reader.string("order");
    const auto parsedOrder = fromRawValue<Order>(order);
    if (!parsedOrder) throw platform::JsonError("\"" + order + "\" is not an order at " + reader.pathOf("order") + ".");
    workflow.order = *parsedOrder;
    workflow.options = OCROptions::fromJson(reader.require("options"));
    // A new workflow starts with txt and csv; without clearing them, a file that lists only csv
    // would load with both.
    workflow.formats.clear();
    for (const std::string& name : reader.array("formats", [](const nlohmann::json& element, const std::string& path) {
             return jsonfields::stringValue(element, path);
         })) {
        const auto format = fromRawValue<OCRFormat>(name);
        if (!format) throw platform::JsonError("\"" + name + "\" is not an export format at " + reader.pathOf("formats") + ".");
        // The set merges a format that is listed twice.
        workflow.formats.insert(*format);
    }
    workflow.replaceIdentifiers = reader.boolean("replaceIdentifiers");
    workflow.combine = reader.boolean("combine");
    workflow.lowConfidence = static_cast<float>(reader.number("lowConfidence"));
    // An absent key leaves inputBookmarks unset; a value that is present must be an object.
    if (const nlohmann::json* marks = reader.find("inputBookmarks")) {
        if (!marks->is_object()) throw platform::JsonError("Expected an object at " + reader.pathOf("inputBookmarks") + ".");
        std::map<std::string, std::vector<std::uint8_t>> bookmarks;
        for (const auto& [path, text] : marks->items()) {
            // Wraps the text in the "$base64" object that decodeData reads, the reverse of what
            // toJson unwraps. An entry that is not a string takes the same error path as text that
            // does not decode.
            auto bytes = text.is_string() ? platform::UserDefaults::decodeData(nlohmann::json{{"$base64", text}}) : std::nullopt;
            if (!bytes) throw platform::JsonError("The bookmark of \"" + path + "\" is not Base64 text.");
            bookmarks.emplace(path, std::move(*bytes));
        }
        workflow.inputBookmarks = std::move(bookmarks);
    }
    return workflow;
}

OCRWorkflow OCRWorkflow::load(const std::filesystem::path& url) { return fromJson(platform::readJsonFile(url)); }

void OCRWorkflow::save(const std::filesystem::path& url) const {
    // The JSON is fully encoded before the write begins, so a failure to encode leaves an existing
    // file untouched.
    FilePermissions::write(platform::encodeJsonPretty(toJson()), url, FilePermissions::appDataRoot());
}

std::filesystem::path OCRWorkflow::folder() { return platform::StandardFolders::applicationSupport() / "Vellacord" / "Workflows"; }

// Trims before replacing, so " A/B " is saved as "A-B.json".
std::string OCRWorkflow::fileName(std::string_view name) { return ocrSafeFileName(trimmedName(name)) + ".json"; }

std::string OCRWorkflow::trimmedName(std::string_view name) {
    // Tab and the Unicode space separators (general category Zs); line breaks stay.
    auto blank = [](char32_t c) {
        return c == U'\t' || c == U' ' || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x202F || c == 0x205F ||
               c == 0x3000;
    };
    // Works on code points, since most of these spaces take several bytes in UTF-8. Blanks inside
    // the name stay. For a name of blanks alone, start reaches end, the second loop does not run
    // and the result is empty.
    const std::u32string scalars = platform::u32FromUtf8(name);
    std::size_t start = 0, end = scalars.size();
    while (start < end && blank(scalars[start])) ++start;
    while (end > start && blank(scalars[end - 1])) --end;
    return platform::utf8FromU32(std::u32string_view(scalars).substr(start, end - start));
}

} // namespace vellacord
