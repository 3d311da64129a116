/*
 * Describes what each speech engine can be asked to transcribe and picks the entry of its language
 * list that best fits a requested code. The LanguageCode helpers parse codes through ICU, so
 * hyphen and underscore spellings compare alike, and match builds on them to weigh base language
 * and region. languageCapabilities ties an engine to its list: an engine with a model takes it
 * from the model store, the one without from the locales its caller supplies.
 */
#include "VellacordCore/Transcription/Engines/LanguageCapabilities.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdlib>
#include <set>

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include "Halvenmoor/ASR/Languages/Language.hpp"
#include "Halvenmoor/ASR/Parakeet/AsrModels.hpp"
#include "Ostrivox/Models/Constants.hpp"
#include "VellacordCore/Speakers/ModelStore.hpp"

namespace vellacord {
namespace {

// Indexed by the numeric value of SpeechEngine in both directions, so the order here must stay
// that of the enum; a new engine needs an entry at the same position.
constexpr std::array<std::string_view, 4> engineRawValues = {"apple", "parakeetV2", "whisperBase", "whisperLarge"};

/// A locale parsed from a BCP-47 code or a POSIX-style identifier; bogus when ICU cannot read it.
icu::Locale parseLocale(const std::string& code) {
    std::string tag = code;
    // The tag parser expects hyphens, so "pt_BR" is read as "pt-BR".
    std::replace(tag.begin(), tag.end(), '_', '-');
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale locale = icu::Locale::forLanguageTag(tag, status);
    if (U_FAILURE(status)) locale.setToBogus();
    return locale;
}

std::string lowercase(std::string text) {
    // The cast to unsigned char matters because std::tolower is undefined for negative values
    // other than EOF, which non-ASCII bytes can be where char is signed.
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// Normalises the spelling, for example "en_us" to "en-US". An identifier that ICU cannot read, or
// that has no language, comes back unchanged, so callers always get something to compare.
std::string bcp47(const std::string& identifier) {
    const icu::Locale locale = parseLocale(identifier);
    if (locale.isBogus() || std::string(locale.getLanguage()).empty()) return identifier;
    UErrorCode status = U_ZERO_ERROR;
    const std::string tag = locale.toLanguageTag<std::string>(status);
    return U_SUCCESS(status) && !tag.empty() ? tag : identifier;
}

} // namespace

std::string LanguageCode::base(const std::string& code) {
    const icu::Locale locale = parseLocale(code);
    if (!locale.isBogus() && locale.getLanguage() && *locale.getLanguage()) return locale.getLanguage();
    // For codes ICU rejects, the text before the first separator serves as the language, in lower
    // case so that comparisons ignore its case.
    return lowercase(code.substr(0, code.find_first_of("-_")));
}

std::string LanguageCode::displayName(const std::string& code, const std::string& locale) {
    const icu::Locale language = parseLocale(code);
    if (language.isBogus() || !*language.getLanguage()) return code;
    icu::UnicodeString name;
    language.getDisplayName(parseLocale(locale), name);
    std::string text;
    name.toUTF8String(text);
    // ICU falls back to the bare code when it knows no name; so do we.
    return text.empty() ? code : text;
}

bool LanguageCode::sameLanguage(const std::string& a, const std::string& b) { return base(a) == base(b); }

std::string LanguageCode::currentLocale() {
    // The first variable that is set and not empty decides, in the order of precedence POSIX gives
    // for messages.
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(name);
        if (!value || !*value) continue;
        std::string identifier = value;
        // Drops the encoding and modifier: "de_DE.UTF-8@euro" becomes "de_DE".
        identifier = identifier.substr(0, identifier.find_first_of(".@"));
        // Stops the search instead of trying the next variable: LC_ALL=C with LANG=de_DE gives
        // "en-US", not "de-DE".
        if (identifier == "C" || identifier == "POSIX") break;
        return bcp47(identifier);
    }
    return "en-US";
}

std::optional<std::string> LanguageCode::region(const std::string& code) {
    const icu::Locale locale = parseLocale(code);
    if (locale.isBogus() || !locale.getCountry() || !*locale.getCountry()) return std::nullopt;
    return std::string(locale.getCountry());
}

const LanguageCapabilities LanguageCapabilities::englishOnly{{"en"}, false, false, false, std::nullopt};

const std::vector<std::string>& whisperLanguageCodes() {
    static const std::vector<std::string> codes(ostrivox::Constants::languageCodes().begin(),
                                                ostrivox::Constants::languageCodes().end());
    return codes;
}

LanguageCapabilities LanguageCapabilities::whisper(bool multilingual) {
    if (!multilingual) return englishOnly;
    return {whisperLanguageCodes(), true, true, true, std::nullopt};
}

LanguageCapabilities LanguageCapabilities::parakeet(halvenmoor::AsrModelVersion version) {
    using halvenmoor::AsrModelVersion;
    // These versions share one list, the codes of the Language enum. They accept a hint and detect
    // the language, but do not report what they detected.
    if (version == AsrModelVersion::v3 || version == AsrModelVersion::brisel || version == AsrModelVersion::zelmar) {
        std::vector<std::string> codes;
        for (const auto language : halvenmoor::allCases<halvenmoor::Language>()) {
            codes.emplace_back(halvenmoor::rawValue(language));
        }
        return {std::move(codes), true, true, false, std::nullopt};
    }
    if (version == AsrModelVersion::tdtJa) return {{"ja"}, false, false, false, std::nullopt};
    return englishOnly;
}

LanguageCapabilities LanguageCapabilities::apple(const std::vector<std::string>& supportedLocales) {
    // The set drops duplicates that differ only in spelling, such as "en_US" and "en-US", and
    // sorts the list, which makes the final fallback of match predictable.
    std::set<std::string> unique;
    for (const auto& locale : supportedLocales) unique.insert(bcp47(locale));
    return {{unique.begin(), unique.end()}, true, false, false, "en-US"};
}

std::optional<std::string> LanguageCapabilities::match(const std::string& code) const {
    return match(code, LanguageCode::currentLocale());
}

std::optional<std::string> LanguageCapabilities::match(const std::string& code,
                                                       const std::string& currentLocale) const {
    // An exact entry wins at once, before the user's region is considered.
    if (std::find(languages.begin(), languages.end(), code) != languages.end()) return code;
    const std::string wanted = LanguageCode::base(code);
    std::vector<std::string> candidates;
    for (const auto& language : languages) {
        if (LanguageCode::base(language) == wanted) candidates.push_back(language);
    }
    if (candidates.empty()) return std::nullopt;
    auto withRegion = [&](const std::optional<std::string>& region) -> std::optional<std::string> {
        // Without this test an absent region would equal that of a candidate without one, and such
        // a candidate would be taken as a regional match.
        if (!region) return std::nullopt;
        for (const auto& candidate : candidates) {
            if (LanguageCode::region(candidate) == region) return candidate;
        }
        return std::nullopt;
    };
    // The user's region is tried before the one in the code, and only the region counts, not the
    // user's language. With "fr-CA" and "fr-CH" listed, "fr" gives "fr-CH" for a user in "de-CH";
    // for one in "en-US" neither region test hits and the first candidate, "fr-CA", is returned.
    if (auto hit = withRegion(LanguageCode::region(currentLocale))) return hit;
    if (auto hit = withRegion(LanguageCode::region(code))) return hit;
    return candidates.front();
}

std::string_view rawValue(SpeechEngine engine) { return engineRawValues[static_cast<std::size_t>(engine)]; }

std::optional<SpeechEngine> caseForRawValue(std::type_identity<SpeechEngine>, std::string_view text) {
    // The comparison is exact, including case; the position found is the enum value.
    for (std::size_t i = 0; i < engineRawValues.size(); ++i) {
        if (engineRawValues[i] == text) return static_cast<SpeechEngine>(i);
    }
    return std::nullopt;
}

const std::vector<SpeechEngine>& allSpeechEngines() {
    static const std::vector<SpeechEngine> engines = {SpeechEngine::apple, SpeechEngine::parakeetV2,
                                                      SpeechEngine::whisperBase, SpeechEngine::whisperLarge};
    return engines;
}

std::optional<ModelID> model(SpeechEngine engine) {
    switch (engine) {
    case SpeechEngine::apple: return std::nullopt;
    case SpeechEngine::parakeetV2: return ModelID::parakeetV2;
    case SpeechEngine::whisperBase: return ModelID::whisperBaseEnglish;
    case SpeechEngine::whisperLarge: return ModelID::whisperLargeTurbo;
    }
    // Reached only for a value outside the enumerators; the switch has no default, so compilers
    // can warn when a new engine is not handled.
    return std::nullopt;
}

LanguageCapabilities languageCapabilities(SpeechEngine engine,
                                          const std::function<std::vector<std::string>()>& appleLocales) {
    const auto id = model(engine);
    // Having no model is what marks the speech analyzer. An empty appleLocales function counts as
    // no locales, which leaves a list that match can never satisfy.
    if (!id) return LanguageCapabilities::apple(appleLocales ? appleLocales() : std::vector<std::string>{});
    // A model whose store entry names no languages is treated as English only.
    return ModelStore::info(*id).languages.value_or(LanguageCapabilities::englishOnly);
}

std::optional<TranscriptLanguage> makeTranscriptLanguage(std::optional<std::string> requested,
                                                         std::optional<std::string> detected,
                                                         std::optional<double> confidence) {
    if (!requested && !detected && !confidence) return std::nullopt;
    return TranscriptLanguage{std::move(requested), std::move(detected), confidence};
}

} // namespace vellacord
