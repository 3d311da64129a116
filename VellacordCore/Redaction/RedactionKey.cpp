/*
 * Gives each identifier a numbered code, and stores the table of codes as JSON. An identifier is
 * keyed by its kind, a colon and its normalized text, so spellings that differ only in case,
 * spacing, outer punctuation or a possessive ending share one code. The codes map is the whole
 * lasting state; the counters per kind are derived from it and rebuilt when its size no longer
 * matches the size last counted.
 */
#include "VellacordCore/Redaction/RedactionKey.hpp"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "Platform/Foundation/Json.hpp"
#include "VellacordCore/Library/FilePermissions.hpp"
#include "VellacordCore/Redaction/IdentifierText.hpp"
#include "VellacordCore/Transcript/JsonFields.hpp"

namespace vellacord {

namespace {

// The size test comes first because the subtraction would wrap around on a shorter text. Texts of
// three characters or fewer stay whole: "x's" is kept, while "al's" becomes "al".
std::string withoutSuffix(std::string text, std::string_view suffix) {
    if (text.size() >= suffix.size() && characterCount(text) > 3 &&
        std::string_view(text).substr(text.size() - suffix.size()) == suffix)
        text.erase(text.size() - suffix.size());
    return text;
}

// Only the first colon separates, so "person:a:b" gives "a:b"; a key without a colon gives an
// empty text.
std::string afterFirstColon(const std::string& identifierKey) {
    const auto colon = identifierKey.find(':');
    return colon == std::string::npos ? std::string() : identifierKey.substr(colon + 1);
}

} // namespace

std::string normalizedIdentifierText(std::string_view text) {
    std::string joined;
    for (const auto& piece : splitAtWhitespaceAndNewlines(identifiertext::lowercased(text))) {
        if (!joined.empty()) joined += ' ';
        joined += piece;
    }
    // Trimming comes before the suffix test, since in "Smith's," the comma would hide the ending.
    // It runs again afterwards because the cut can bare more punctuation: ann"'s becomes ann" and
    // then ann.
    std::string result = identifiertext::trimmingWhitespaceAndPunctuation(joined);
    result = withoutSuffix(std::move(result), "'s");
    result = withoutSuffix(std::move(result), "\u2019s");
    return identifiertext::trimmingWhitespaceAndPunctuation(result);
}

std::string RedactionKey::code(std::string_view text, IdentifierKind kind) {
    const std::string identifier = std::string(rawValue(kind)) + ":" + normalizedIdentifierText(text);
    if (const auto found = codes.find(identifier); found != codes.end()) return found->second;
    // Read from a file or changed from outside: count the codes of each kind again.
    if (codes.size() != counted_) recount();
    // The reference stays valid through the loop, which adds nothing to perKind_. With "[PERSON
    // 1]" and "[PERSON 3]" listed the count starts at 2, 3 is passed over and the new code is
    // "[PERSON 4]".
    int& count = perKind_[std::string(rawValue(kind))];
    // A key read from a file may have gaps or codes out of order ("[PERSON 3]" while only two
    // people are listed): the next number already in use is passed over, so no two identifiers
    // ever share a code.
    const auto inUse = [&](const std::string& candidate) {
        // Looks through the codes of every kind, so two kinds with the same label could not share
        // a code either.
        return std::any_of(codes.begin(), codes.end(), [&](const auto& entry) { return entry.second == candidate; });
    };
    std::string made;
    do {
        ++count;
        made = "[" + std::string(codeLabel(kind)) + " " + std::to_string(count) + "]";
    } while (inUse(made));
    codes.emplace(identifier, made);
    // Keeps the next call from taking this addition for an outside change.
    counted_ = codes.size();
    return made;
}

void RedactionKey::recount() {
    perKind_.clear();
    for (const auto& [identifier, _] : codes) ++perKind_[identifier.substr(0, identifier.find(':'))];
    counted_ = codes.size();
}

// The texts given back are the normalized ones, not the original spelling. If a table holds one
// code twice, the later entry in map order wins.
TextMap<std::string> RedactionKey::reverse() const {
    TextMap<std::string> result;
    for (const auto& [identifier, code] : codes) result[code] = afterFirstColon(identifier);
    return result;
}

nlohmann::json RedactionKey::toJson() const {
    nlohmann::json object = nlohmann::json::object();
    for (const auto& [identifier, code] : codes) object[identifier] = code;
    return nlohmann::json{{"codes", std::move(object)}};
}

RedactionKey RedactionKey::fromJson(const nlohmann::json& value) {
    const jsonfields::ObjectReader reader(value, "");
    const nlohmann::json& object = reader.require("codes");
    if (!object.is_object()) jsonfields::failType("codes", "an object", object);
    const jsonfields::ObjectReader entries(object, "codes");
    RedactionKey key;
    for (auto it = object.begin(); it != object.end(); ++it)
        key.codes[it.key()] = jsonfields::stringValue(it.value(), entries.pathOf(it.key()));
    // Sets the counters at once, so numbering goes on from the loaded entries.
    key.recount();
    return key;
}

std::string RedactionKey::encoded() const { return jsonfields::encodeDocument(toJson()); }

RedactionKey RedactionKey::decode(std::string_view bytes) { return fromJson(jsonfields::parseDocument(bytes)); }

void RedactionKey::write(const std::filesystem::path& keyFile) const { FilePermissions::writeOwnerOnly(encoded(), keyFile); }

std::filesystem::path RedactionKey::keyFileLocation(const std::filesystem::path& redactedCopy) {
    std::filesystem::path location = redactedCopy;
    // Only the last extension is replaced, and the dot is added: "notes.txt" gives
    // "notes.key.json".
    location.replace_extension("key.json");
    return location;
}

// Tables of different length are unequal, and the derived counters are left out of the comparison.
bool RedactionKey::operator==(const RedactionKey& other) const {
    return std::equal(codes.begin(), codes.end(), other.codes.begin(), other.codes.end(), [](const auto& a, const auto& b) {
        return canonicallyEqual(a.first, b.first) && canonicallyEqual(a.second, b.second);
    });
}

} // namespace vellacord
