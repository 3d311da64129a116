/*
 * Builds the pipeline's fixed lookup tables and trims special-token text. Language data flows one
 * way: the pair list is the source, the name map is made from it and the code set from the map, so
 * a new language is added to the list alone. The device entries are wrapped in one
 * ModelSupportConfig, and the known model names are read from that. The language tables and the
 * config are function-local statics: the first call builds each one, even when several threads
 * arrive together, and callers share it by const reference.
 */
#include "Ostrivox/Models/Constants.hpp"

#include "QuorbelCore/Hub/HubApi.hpp"

namespace ostrivox {
namespace {

// The fourteen model names offered to the A16 to A18 and A15 devices.
std::vector<std::string> phoneModelNames() {
    // Two entries take this list, so an edit here changes the A15 group and the A16 to A18 group
    // together. All these names also stand in the M2 entry; a name added only here would raise the
    // table's total of 22.
    return {"openai_whisper-tiny", "openai_whisper-tiny.en", "openai_whisper-base", "openai_whisper-base.en",
            "openai_whisper-small", "openai_whisper-small.en", "openai_whisper-large-v2_949MB",
            "openai_whisper-large-v2_turbo_955MB", "openai_whisper-large-v3_947MB", "openai_whisper-large-v3_turbo_954MB",
            "distil-whisper_distil-large-v3_594MB", "distil-whisper_distil-large-v3_turbo_600MB",
            "openai_whisper-large-v3-v20240930_626MB", "openai_whisper-large-v3-v20240930_turbo_632MB"};
}

// Each entry holds a label, device identifiers and a model part: a single model name, the names
// for the group and a third list that is empty in all six. The single name also stands in its own
// entry's list; keep it so when editing. Entry order counts, because knownModels() lists names by
// first occurrence.
std::vector<DeviceSupport> builtInDeviceSupports() {
    std::vector<DeviceSupport> entries;
    // Identifiers come in two forms, "iPhone11" without a comma number and "iPad12,1" with one.
    // Devices report the long form, such as "iPhone11,2", so the short form never equals a full
    // identifier and can only match as a prefix.
    entries.push_back({"A12, A13, S9, S10",
                       {"iPhone11", "iPhone12", "iPad12,1", "iPad12,2", "Watch7", "Watch8"},
                       {"openai_whisper-tiny",
                        {"openai_whisper-base", "openai_whisper-base.en", "openai_whisper-tiny", "openai_whisper-tiny.en"},
                        {}}});
    // "iPad15,7" and "iPad15,8" also begin with "iPad15" from the M2 entry, and "iPad16,1" and
    // "iPad16,2" with its "iPad16". The longer strings are what tells these models apart from the
    // rest of their family, so don't shorten them.
    entries.push_back({"A16, A17 Pro, A18",
                       {"iPhone15", "iPhone16", "iPhone17", "iPad15,7", "iPad15,8", "iPad16,1", "iPad16,2"},
                       {"openai_whisper-base", phoneModelNames(), {}}});
    // This is the M2 list without its eight turbo names and without the plain v20240930 model,
    // whose 626MB form is the single name here.
    entries.push_back({"M1",
                       {"MacBookPro17,1", "MacBookPro18,1", "MacBookPro18,2", "MacBookPro18,3", "MacBookPro18,4",
                        "MacBookAir10,1", "Macmini9,1", "iMac21,1", "iMac21,2", "Mac13", "iPad13,4", "iPad13,5",
                        "iPad13,6", "iPad13,7", "iPad13,8", "iPad13,9", "iPad13,10", "iPad13,11", "iPad13,16", "iPad13,17"},
                       {"openai_whisper-large-v3-v20240930_626MB",
                        {"openai_whisper-tiny", "openai_whisper-tiny.en", "openai_whisper-base", "openai_whisper-base.en",
                         "openai_whisper-small", "openai_whisper-small.en", "openai_whisper-large-v2",
                         "openai_whisper-large-v2_949MB", "openai_whisper-large-v3", "openai_whisper-large-v3_947MB",
                         "distil-whisper_distil-large-v3", "distil-whisper_distil-large-v3_594MB",
                         "openai_whisper-large-v3-v20240930_626MB"},
                        {}}});
    // The list holds all 22 names of the table, so the other entries add no further name to the
    // known models.
    entries.push_back({"M2, M3, M4",
                       {"Mac14", "Mac15", "Mac16", "iPad14,3", "iPad14,4", "iPad14,5", "iPad14,6", "iPad14,8", "iPad14,9",
                        "iPad14,10", "iPad14,11", "iPad15", "iPad16"},
                       {"openai_whisper-large-v3-v20240930",
                        {"openai_whisper-tiny", "openai_whisper-tiny.en", "openai_whisper-base", "openai_whisper-base.en",
                         "openai_whisper-small", "openai_whisper-small.en", "openai_whisper-large-v2",
                         "openai_whisper-large-v2_949MB", "openai_whisper-large-v2_turbo", "openai_whisper-large-v2_turbo_955MB",
                         "openai_whisper-large-v3", "openai_whisper-large-v3_947MB", "openai_whisper-large-v3_turbo",
                         "openai_whisper-large-v3_turbo_954MB", "distil-whisper_distil-large-v3",
                         "distil-whisper_distil-large-v3_594MB", "distil-whisper_distil-large-v3_turbo",
                         "distil-whisper_distil-large-v3_turbo_600MB", "openai_whisper-large-v3-v20240930",
                         "openai_whisper-large-v3-v20240930_turbo", "openai_whisper-large-v3-v20240930_626MB",
                         "openai_whisper-large-v3-v20240930_turbo_632MB"},
                        {}}});
    // As plain text "iPad13,1" also begins "iPad13,16", which belongs to M1, just as "iPad14,1" in
    // the A15 entry begins "iPad14,10" of the M2 entry. Keep the longer strings listed in their
    // own entries, since a bare prefix test on the short ones accepts both.
    entries.push_back({"A14",
                       {"iPhone13", "iPad13,1", "iPad13,2", "iPad13,18", "iPad13,19"},
                       {"openai_whisper-base",
                        {"openai_whisper-tiny", "openai_whisper-tiny.en", "openai_whisper-base", "openai_whisper-base.en",
                         "openai_whisper-small", "openai_whisper-small.en"},
                        {}}});
    entries.push_back({"A15", {"iPhone14", "iPad14,1", "iPad14,2"}, {"openai_whisper-base", phoneModelNames(), {}}});
    return entries;
}

} // namespace

// The last twelve pairs, from "burmese" on, are second names for codes that already appear above,
// which is how 112 names share 100 codes. Keep them last: a search by code from the front then
// meets "spanish" for "es" before "castilian". Names must stay unique, because the map made from
// them holds each name once.
const std::vector<std::pair<std::string, std::string>>& Constants::languageTable() {
    static const std::vector<std::pair<std::string, std::string>> table{
        {"english", "en"}, {"chinese", "zh"}, {"german", "de"}, {"spanish", "es"}, {"russian", "ru"},
        {"korean", "ko"}, {"french", "fr"}, {"japanese", "ja"}, {"portuguese", "pt"}, {"turkish", "tr"},
        {"polish", "pl"}, {"catalan", "ca"}, {"dutch", "nl"}, {"arabic", "ar"}, {"swedish", "sv"}, {"italian", "it"},
        {"indonesian", "id"}, {"hindi", "hi"}, {"finnish", "fi"}, {"vietnamese", "vi"}, {"hebrew", "he"},
        {"ukrainian", "uk"}, {"greek", "el"}, {"malay", "ms"}, {"czech", "cs"}, {"romanian", "ro"}, {"danish", "da"},
        {"hungarian", "hu"}, {"tamil", "ta"}, {"norwegian", "no"}, {"thai", "th"}, {"urdu", "ur"}, {"croatian", "hr"},
        {"bulgarian", "bg"}, {"lithuanian", "lt"}, {"latin", "la"}, {"maori", "mi"}, {"malayalam", "ml"},
        {"welsh", "cy"}, {"slovak", "sk"}, {"telugu", "te"}, {"persian", "fa"}, {"latvian", "lv"}, {"bengali", "bn"},
        {"serbian", "sr"}, {"azerbaijani", "az"}, {"slovenian", "sl"}, {"kannada", "kn"}, {"estonian", "et"},
        {"macedonian", "mk"}, {"breton", "br"}, {"basque", "eu"}, {"icelandic", "is"}, {"armenian", "hy"},
        {"nepali", "ne"}, {"mongolian", "mn"}, {"bosnian", "bs"}, {"kazakh", "kk"}, {"albanian", "sq"},
        {"swahili", "sw"}, {"galician", "gl"}, {"marathi", "mr"}, {"punjabi", "pa"}, {"sinhala", "si"},
        {"khmer", "km"}, {"shona", "sn"}, {"yoruba", "yo"}, {"somali", "so"}, {"afrikaans", "af"}, {"occitan", "oc"},
        {"georgian", "ka"}, {"belarusian", "be"}, {"tajik", "tg"}, {"sindhi", "sd"}, {"gujarati", "gu"},
        {"amharic", "am"}, {"yiddish", "yi"}, {"lao", "lo"}, {"uzbek", "uz"}, {"faroese", "fo"},
        {"haitian creole", "ht"}, {"pashto", "ps"}, {"turkmen", "tk"}, {"nynorsk", "nn"}, {"maltese", "mt"},
        {"sanskrit", "sa"}, {"luxembourgish", "lb"}, {"myanmar", "my"}, {"tibetan", "bo"}, {"tagalog", "tl"},
        {"malagasy", "mg"}, {"assamese", "as"}, {"tatar", "tt"}, {"hawaiian", "haw"}, {"lingala", "ln"},
        {"hausa", "ha"}, {"bashkir", "ba"}, {"javanese", "jw"}, {"sundanese", "su"}, {"cantonese", "yue"},
        {"burmese", "my"}, {"valencian", "ca"}, {"flemish", "nl"}, {"haitian", "ht"}, {"letzeburgesch", "lb"},
        {"pushto", "ps"}, {"panjabi", "pa"}, {"moldavian", "ro"}, {"moldovan", "ro"}, {"sinhalese", "si"},
        {"castilian", "es"}, {"mandarin", "zh"}
    };
    return table;
}

// Iterates in alphabetical order of the names, starting at "afrikaans"; use languageTable() where
// the table's own order matters.
const std::map<std::string, std::string>& Constants::languages() {
    static const std::map<std::string, std::string> map(languageTable().begin(), languageTable().end());
    return map;
}

const std::set<std::string>& Constants::languageCodes() {
    // The lambda runs once and fills the set before it becomes const, so no caller sees it half
    // built. "spanish" and "castilian" both insert "es", and the set keeps one.
    static const std::set<std::string> codes = [] {
        std::set<std::string> all;
        for (const auto& [name, code] : languages()) all.insert(code);
        return all;
    }();
    return codes;
}

// Asks the hub client on each call and returns a copy, so no earlier endpoint is held here.
std::string Constants::defaultRemoteEndpoint() { return quorbel::HubApi::defaultEndpoint(); }

// The false argument must stay: a merge would need this same table while its static is still being
// initialised, and re-entering that initialisation is undefined behaviour.
const ModelSupportConfig& Constants::fallbackModelSupportConfig() {
    // Built without the merge: this is the table others merge with.
    static const ModelSupportConfig config("ostrivox-coreml-fallback", "0.4", builtInDeviceSupports(), false);
    return config;
}

const std::vector<std::string>& Constants::knownModels() { return fallbackModelSupportConfig().knownModels(); }

// Treats the delimiters as a set of characters, not as the sequences "<|" and "|>". For "<|en|>"
// first is 2 and last is 3, so two characters are kept. Delimiters inside the text stay: "<|a|b|>"
// gives "a|b".
std::string trimmingSpecialTokenCharacters(std::string_view text) {
    const auto first = text.find_first_not_of(specialTokenCharacters);
    // Empty text and text made of delimiters alone end here; substr would throw on a start of
    // npos. Past this point last is always found.
    if (first == std::string_view::npos) return "";
    const auto last = text.find_last_not_of(specialTokenCharacters);
    return std::string(text.substr(first, last - first + 1));
}

} // namespace ostrivox
