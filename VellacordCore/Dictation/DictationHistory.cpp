/*
 * Turns dictation entries to and from JSON and adds, removes, prunes and searches them in one
 * vector. Additions go to the front and nothing here sorts, so newest-first order rests on callers
 * adding entries as they are finished. Reading and writing go record by record in stored order,
 * and a record that cannot be read makes the whole read throw.
 */
#include "VellacordCore/Dictation/DictationHistory.hpp"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "Platform/Foundation/Calendar.hpp"
#include "Platform/Foundation/Json.hpp"
#include "Platform/Text/CaseMapping.hpp"
#include "VellacordCore/Dictation/DictationJsonFields.hpp"
#include "VellacordCore/Text/UnicodeText.hpp"

namespace vellacord {

namespace {

using jsonfields::Json;
using jsonfields::ObjectReader;

} // namespace

std::int64_t DictationEntry::wordCount() const {
    std::int64_t count = 0;
    bool inWord = false;
    // A word is counted at its first character after white space or the start, so "  a  bc " gives
    // 2 and blank text gives 0.
    for (const auto character : characters(text)) {
        const bool space = platform::isWhitespaceCharacter(character);
        if (!space && !inWord) ++count;
        inWord = !space;
    }
    return count;
}

Json DictationEntry::toJson() const {
    Json value{{"id", id.uuidString()}, {"date", date.iso8601()}, {"text", text},
               {"style", style},        {"seconds", seconds},      {"engine", engine}};
    if (app) value["app"] = *app;
    return value;
}

DictationEntry DictationEntry::fromJson(const Json& value, const std::string& path) {
    const ObjectReader entry(value, path);
    return DictationEntry{jsonfields::uuidMember(entry, "id"),
                          jsonfields::isoDateMember(entry, "date"),
                          entry.string("text"),
                          entry.string("style"),
                          entry.number("seconds"),
                          entry.string("engine"),
                          entry.optionalString("app")};
}

// Texts compare by canonical equivalence, so a composed and a decomposed "é" are equal, while
// dates compare exactly.
bool DictationEntry::operator==(const DictationEntry& other) const {
    return id == other.id && date == other.date && canonicallyEqual(text, other.text) &&
           canonicallyEqual(style, other.style) && seconds == other.seconds && canonicallyEqual(engine, other.engine) &&
           canonicallyEqual(app, other.app);
}

void DictationHistory::add(DictationEntry entry) { entries.insert(entries.begin(), std::move(entry)); }

void DictationHistory::remove(const platform::UUID& id) {
    std::erase_if(entries, [&](const DictationEntry& entry) { return entry.id == id; });
}

void DictationHistory::prune(std::int64_t keepingDays, platform::Date now) {
    // Without this return, 0 days would make now itself the cutoff and drop every earlier entry.
    if (keepingDays < 1) return;
    const auto cutoff = platform::Calendar::current().addingDays(now, -keepingDays);
    // When the calendar gives no cutoff date, nothing is removed.
    if (!cutoff) return;
    // The comparison is strict, so an entry dated exactly at the cutoff stays.
    std::erase_if(entries, [&](const DictationEntry& entry) { return entry.date < *cutoff; });
}

std::vector<DictationEntry> DictationHistory::search(std::string_view query) const {
    // Trimming comes before the empty test, so a query of spaces alone lists everything. The
    // result holds copies, and changing them leaves the history as it was.
    const std::string wanted = trimmingWhitespaceAndNewlines(query);
    if (wanted.empty()) return entries;
    std::vector<DictationEntry> found;
    for (const auto& entry : entries)
        if (platform::localizedCaseInsensitiveContains(entry.text, wanted) ||
            (entry.app && platform::localizedCaseInsensitiveContains(*entry.app, wanted)))
            found.push_back(entry);
    return found;
}

Json DictationHistory::toJson() const {
    Json array = Json::array();
    for (const auto& entry : entries) array.push_back(entry.toJson());
    return Json{{"entries", std::move(array)}};
}

DictationHistory DictationHistory::fromJson(const Json& value) {
    const ObjectReader reader(value, "");
    return DictationHistory{reader.array("entries", [](const Json& entry, const std::string& path) {
        return DictationEntry::fromJson(entry, path);
    })};
}

} // namespace vellacord
