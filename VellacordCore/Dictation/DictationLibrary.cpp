/*
 * Keeps the dictionary, snippets and styles of dictation, and converts them to and from JSON. The
 * built-in styles are constants made in code; lookups and lists put them before the custom styles,
 * and only the custom ones are written out. New vocabulary goes through addToWordList, which
 * normalises the texts and merges entries with the same key, whereas reading JSON takes the
 * records as they stand. Equality of records uses canonical equivalence, but style lookup by id
 * and the change test of addToWordList compare exactly.
 */
#include "VellacordCore/Dictation/DictationLibrary.hpp"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "Platform/Foundation/Json.hpp"
#include "VellacordCore/Dictation/DictationJsonFields.hpp"
#include "VellacordCore/Review/ReplaceAll.hpp"
#include "VellacordCore/Text/UnicodeText.hpp"

namespace vellacord {

namespace {

using jsonfields::Json;
using jsonfields::ObjectReader;

// Works for any record type with a static fromJson taking a value and its path; the path lets an
// error name the record that failed.
template <class Record>
std::vector<Record> records(const ObjectReader& reader, std::string_view key) {
    return reader.array(key, [](const Json& value, const std::string& path) { return Record::fromJson(value, path); });
}

// Starting from an explicit array makes an empty list come out as [], where a default Json value
// would be null.
template <class Record>
Json recordArray(const std::vector<Record>& items) {
    Json array = Json::array();
    for (const auto& item : items) array.push_back(item.toJson());
    return array;
}

// The five switches are passed by position, in the order of the fields of DictationStyle. Prefix
// and suffix are left empty and builtIn is set.
DictationStyle builtInStyle(const char* id, const char* name, bool removeFillers, bool spokenPunctuation,
                            bool capitalizeSentences, bool endWithPeriod, bool bullets) {
    return DictationStyle{id, name, true, removeFillers, spokenPunctuation, capitalizeSentences, endWithPeriod, bullets, "", ""};
}

} // namespace

Json DictionaryEntry::toJson() const {
    return Json{{"id", id.uuidString()}, {"heard", heard}, {"replacement", replacement}};
}

DictionaryEntry DictionaryEntry::fromJson(const Json& value, const std::string& path) {
    const ObjectReader entry(value, path);
    return DictionaryEntry(jsonfields::uuidMember(entry, "id"), entry.string("heard"), entry.string("replacement"));
}

bool DictionaryEntry::operator==(const DictionaryEntry& other) const {
    return id == other.id && canonicallyEqual(heard, other.heard) && canonicallyEqual(replacement, other.replacement);
}

Json Snippet::toJson() const {
    return Json{{"id", id.uuidString()}, {"trigger", trigger}, {"expansion", expansion}};
}

Snippet Snippet::fromJson(const Json& value, const std::string& path) {
    const ObjectReader snippet(value, path);
    return Snippet{jsonfields::uuidMember(snippet, "id"), snippet.string("trigger"), snippet.string("expansion")};
}

bool Snippet::operator==(const Snippet& other) const {
    return id == other.id && canonicallyEqual(trigger, other.trigger) && canonicallyEqual(expansion, other.expansion);
}

// The style is a local static: it is built on the first call, and the returned reference stays
// valid for later callers. The other built-in styles work the same way.
const DictationStyle& DictationStyle::verbatim() {
    static const DictationStyle style = builtInStyle("verbatim", "Verbatim", false, false, false, false, false);
    return style;
}

const DictationStyle& DictationStyle::clean() {
    static const DictationStyle style = builtInStyle("clean", "Clean", true, false, true, true, false);
    return style;
}

const DictationStyle& DictationStyle::message() {
    static const DictationStyle style = builtInStyle("message", "Message", true, false, true, false, false);
    return style;
}

// The only built-in style that turns on bullets.
const DictationStyle& DictationStyle::notes() {
    static const DictationStyle style = builtInStyle("notes", "Notes", true, false, true, true, true);
    return style;
}

// The only built-in style that turns on spoken punctuation.
const DictationStyle& DictationStyle::spoken() {
    static const DictationStyle style = builtInStyle("spoken", "Spoken punctuation", true, true, true, false, false);
    return style;
}

// Holds copies of the styles. Their order here is the order in which allStyles lists them.
const std::vector<DictationStyle>& DictationStyle::builtIns() {
    static const std::vector<DictationStyle> styles = {clean(), verbatim(), message(), notes(), spoken()};
    return styles;
}

std::string DictationStyle::displayName() const {
    if (!builtIn) return name;
    // The English names are the keys of the translations; the application has no translation
    // table yet, so the key itself is shown.
    static const std::pair<const char*, const char*> names[] = {
        {"verbatim", "Verbatim"}, {"clean", "Clean"}, {"message", "Message"}, {"notes", "Notes"}, {"spoken", "Spoken punctuation"}};
    // The id is a std::string, so this compares the characters and not the pointers.
    for (const auto& [styleId, key] : names)
        if (id == styleId) return key;
    return name;
}

Json DictationStyle::toJson() const {
    return Json{{"id", id},
                {"name", name},
                {"builtIn", builtIn},
                {"removeFillers", removeFillers},
                {"spokenPunctuation", spokenPunctuation},
                {"capitalizeSentences", capitalizeSentences},
                {"endWithPeriod", endWithPeriod},
                {"bullets", bullets},
                {"prefix", prefix},
                {"suffix", suffix}};
}

// The values are matched to the fields by position, so a new or moved field of DictationStyle must
// be changed here too. The builtIn switch is taken from the record, not worked out from the id.
DictationStyle DictationStyle::fromJson(const Json& value, const std::string& path) {
    const ObjectReader style(value, path);
    return DictationStyle{style.string("id"),
                          style.string("name"),
                          style.boolean("builtIn"),
                          style.boolean("removeFillers"),
                          style.boolean("spokenPunctuation"),
                          style.boolean("capitalizeSentences"),
                          style.boolean("endWithPeriod"),
                          style.boolean("bullets"),
                          style.string("prefix"),
                          style.string("suffix")};
}

bool DictationStyle::operator==(const DictationStyle& other) const {
    return canonicallyEqual(id, other.id) && canonicallyEqual(name, other.name) && builtIn == other.builtIn &&
           removeFillers == other.removeFillers && spokenPunctuation == other.spokenPunctuation &&
           capitalizeSentences == other.capitalizeSentences && endWithPeriod == other.endWithPeriod &&
           bullets == other.bullets && canonicallyEqual(prefix, other.prefix) && canonicallyEqual(suffix, other.suffix);
}

// Returns a fresh list of copies, so editing it changes neither the built-in styles nor the
// library.
std::vector<DictationStyle> DictationLibrary::allStyles() const {
    std::vector<DictationStyle> styles = DictationStyle::builtIns();
    styles.insert(styles.end(), customStyles.begin(), customStyles.end());
    return styles;
}

DictationStyle DictationLibrary::style(std::string_view id) const {
    for (const auto& style : DictationStyle::builtIns())
        if (style.id == id) return style;
    for (const auto& style : customStyles)
        if (style.id == id) return style;
    // An unknown id, such as that of a custom style since deleted, still yields a usable style.
    // The result is a copy, so it outlives changes to customStyles.
    return DictationStyle::clean();
}

// Works in steps that depend on their order: normalise both texts, decide between plain word and
// correction, drop the plain word a correction makes needless, then update the matching entry or
// append a new one.
bool DictationLibrary::addToWordList(std::string_view heardText, std::string_view writtenText) {
    std::string heard = ReplaceAll::normalized(heardText);
    const std::string written = ReplaceAll::normalized(writtenText);
    if (written.empty()) return false;
    // An empty heard text marks a plain word. The comparison is exact, so "anna" written as "Anna"
    // remains a correction of the capital letter.
    if (heard == written) heard.clear();
    // Copied before any change, because the return value comes from comparing the two states at
    // the end.
    const std::vector<DictionaryEntry> before = dictionary;

    const auto isPlainWord = [&](const DictionaryEntry& entry) {
        return entry.heard.empty() && platform::caseInsensitiveEqual(entry.replacement, written);
    };
    // A correction supersedes the plain word it writes.
    if (!heard.empty()) std::erase_if(dictionary, isPlainWord);

    // The key depends on the kind of entry: a plain word is found by its written text, a
    // correction by its heard text, both ignoring letter case.
    const auto sameKey = [&](const DictionaryEntry& entry) {
        return heard.empty() ? isPlainWord(entry) : platform::caseInsensitiveEqual(entry.heard, heard);
    };
    // The first match keeps its id, its place and its heard spelling. With "jon" to "John" stored,
    // adding "Jon" to "Jonathan" leaves one entry, "jon" to "Jonathan".
    const auto found = std::find_if(dictionary.begin(), dictionary.end(), sameKey);
    if (found != dictionary.end()) {
        found->replacement = written;
        // The id is copied because erase_if moves elements within the vector, after which the
        // iterator may no longer point to the kept entry.
        const platform::UUID kept = found->id;
        std::erase_if(dictionary, [&](const DictionaryEntry& entry) { return entry.id != kept && sameKey(entry); });
    } else {
        dictionary.emplace_back(platform::UUID(), heard, written);
    }

    // Compares lengths as well, so a removed duplicate counts as a change, while adding an
    // identical pair again returns false.
    return !std::equal(before.begin(), before.end(), dictionary.begin(), dictionary.end(),
                       [](const DictionaryEntry& a, const DictionaryEntry& b) {
                           // Exact comparison on purpose: the entry's own operator== would treat a
                           // decomposed spelling replaced by its composed form as no change.
                           return a.id == b.id && a.heard == b.heard && a.replacement == b.replacement;
                       });
}

Json DictationLibrary::toJson() const {
    return Json{{"customStyles", recordArray(customStyles)}, {"dictionary", recordArray(dictionary)}, {"snippets", recordArray(snippets)}};
}

// Fills a new library and returns it only when all three lists were read, so a throw leaves the
// caller's existing library untouched.
DictationLibrary DictationLibrary::fromJson(const Json& value) {
    const ObjectReader reader(value, "");
    DictationLibrary library;
    library.dictionary = records<DictionaryEntry>(reader, "dictionary");
    library.snippets = records<Snippet>(reader, "snippets");
    library.customStyles = records<DictationStyle>(reader, "customStyles");
    return library;
}

} // namespace vellacord
