#include "VellacordCore/Dictation/DictationLibrary.hpp"

#include <algorithm>

#include <nlohmann/json.hpp>
#include <unicode/unistr.h>

#include "Platform/Foundation/Json.hpp"
#include "VellacordCore/Review/ReplaceAll.hpp"
#include "VellacordCore/Text/UnicodeText.hpp"
#include "VellacordCore/Transcript/JsonFields.hpp"

namespace vellacord {

std::string foldedCase(std::string_view text) {
    icu::UnicodeString unicode = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    unicode.foldCase();
    std::string result;
    unicode.toUTF8String(result);
    return result;
}

namespace {

using jsonfields::Json;
using jsonfields::ObjectReader;

bool equalIgnoringCase(std::string_view a, std::string_view b) { return canonicallyEqual(foldedCase(a), foldedCase(b)); }

platform::UUID uuidValue(const ObjectReader& reader, std::string_view key) {
    const std::string text = reader.string(key);
    const auto uuid = platform::UUID::fromString(text);
    if (!uuid) throw platform::JsonError("\"" + reader.pathOf(key) + "\" is not a UUID: \"" + text + "\".");
    return *uuid;
}

template <class Record, class Read>
std::vector<Record> records(const ObjectReader& reader, std::string_view key, Read&& read) {
    return reader.array(key, [&](const Json& value, const std::string& path) { return read(ObjectReader(value, path)); });
}

} // namespace

bool DictionaryEntry::operator==(const DictionaryEntry& other) const {
    return id == other.id && canonicallyEqual(heard, other.heard) && canonicallyEqual(replacement, other.replacement);
}

bool Snippet::operator==(const Snippet& other) const {
    return id == other.id && canonicallyEqual(trigger, other.trigger) && canonicallyEqual(expansion, other.expansion);
}

bool DictationStyle::operator==(const DictationStyle& other) const {
    return canonicallyEqual(id, other.id) && canonicallyEqual(name, other.name) && builtIn == other.builtIn &&
           removeFillers == other.removeFillers && spokenPunctuation == other.spokenPunctuation &&
           capitalizeSentences == other.capitalizeSentences && endWithPeriod == other.endWithPeriod &&
           bullets == other.bullets && canonicallyEqual(prefix, other.prefix) && canonicallyEqual(suffix, other.suffix);
}

bool DictationLibrary::addToWordList(std::string_view heardText, std::string_view writtenText) {
    std::string heard = ReplaceAll::normalized(heardText);
    const std::string written = ReplaceAll::normalized(writtenText);
    if (written.empty()) return false;
    if (heard == written) heard.clear();
    const std::vector<DictionaryEntry> before = dictionary;

    const auto isPlainWord = [&](const DictionaryEntry& entry) {
        return entry.heard.empty() && equalIgnoringCase(entry.replacement, written);
    };
    // A correction supersedes the plain word it writes.
    if (!heard.empty()) std::erase_if(dictionary, isPlainWord);

    const auto sameKey = [&](const DictionaryEntry& entry) {
        return heard.empty() ? isPlainWord(entry) : equalIgnoringCase(entry.heard, heard);
    };
    const auto found = std::find_if(dictionary.begin(), dictionary.end(), sameKey);
    if (found != dictionary.end()) {
        found->replacement = written;
        const platform::UUID kept = found->id;
        std::erase_if(dictionary, [&](const DictionaryEntry& entry) { return entry.id != kept && sameKey(entry); });
    } else {
        dictionary.emplace_back(platform::UUID(), heard, written);
    }

    return !std::equal(before.begin(), before.end(), dictionary.begin(), dictionary.end(),
                       [](const DictionaryEntry& a, const DictionaryEntry& b) {
                           return a.id == b.id && a.heard == b.heard && a.replacement == b.replacement;
                       });
}

Json DictationLibrary::toJson() const {
    Json entries = Json::array();
    for (const auto& entry : dictionary)
        entries.push_back({{"id", entry.id.uuidString()}, {"heard", entry.heard}, {"replacement", entry.replacement}});
    Json snippetArray = Json::array();
    for (const auto& snippet : snippets)
        snippetArray.push_back({{"id", snippet.id.uuidString()}, {"trigger", snippet.trigger}, {"expansion", snippet.expansion}});
    Json styles = Json::array();
    for (const auto& style : customStyles)
        styles.push_back({{"id", style.id},
                          {"name", style.name},
                          {"builtIn", style.builtIn},
                          {"removeFillers", style.removeFillers},
                          {"spokenPunctuation", style.spokenPunctuation},
                          {"capitalizeSentences", style.capitalizeSentences},
                          {"endWithPeriod", style.endWithPeriod},
                          {"bullets", style.bullets},
                          {"prefix", style.prefix},
                          {"suffix", style.suffix}});
    return Json{{"customStyles", std::move(styles)}, {"dictionary", std::move(entries)}, {"snippets", std::move(snippetArray)}};
}

DictationLibrary DictationLibrary::fromJson(const Json& value) {
    const ObjectReader reader(value, "");
    DictationLibrary library;
    library.dictionary = records<DictionaryEntry>(reader, "dictionary", [](const ObjectReader& entry) {
        return DictionaryEntry(uuidValue(entry, "id"), entry.string("heard"), entry.string("replacement"));
    });
    library.snippets = records<Snippet>(reader, "snippets", [](const ObjectReader& snippet) {
        return Snippet{uuidValue(snippet, "id"), snippet.string("trigger"), snippet.string("expansion")};
    });
    library.customStyles = records<DictationStyle>(reader, "customStyles", [](const ObjectReader& style) {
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
    });
    return library;
}

} // namespace vellacord
