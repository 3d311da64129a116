/*
 * Turns French text into phonemes by rules wrapped around a lookup supplied by the caller. The
 * text is composed and cut into tokens; fixed phrases, spelled acronyms, elided prefixes and
 * hyphenated words are then handled in that order, and the remaining words go through
 * phonemizeWord. Each token becomes an item holding phonemes and a spelling. Only when all items
 * exist can liaison run, since it needs the next word's first sound, and joinItems then sets the
 * spaces. Apart from the callbacks, calls share only constant tables and patterns that are built
 * on first use.
 */
#include "Halvenmoor/TTS/TextFrontEnd/FrenchPhonology.hpp"

#include <algorithm>
#include <array>
#include <unordered_map>
#include <unordered_set>

#include "Halvenmoor/TTS/Kokoro/KokoroAneLexicon.hpp"
#include "Platform/Text/RegularExpression.hpp"
#include "Halvenmoor/TTS/TextFrontEnd/PhonemeText.hpp"
#include "Platform/Text/UnicodeText.hpp"

namespace halvenmoor::FrenchPhonology {

namespace {

bool frIn(std::u32string_view set, char32_t scalar) { return set.find(scalar) != std::u32string_view::npos; }

// Nasal vowels are a base vowel followed by the separate scalar frTilde, so tests on a vowel often
// have to look at the scalar after it. The length mark and stress marks are in neither set.
constexpr std::u32string_view frVowelPhonemes = U"aeiouyøœɛɔɑəɜ";
constexpr std::u32string_view frConsonantPhonemes = U"bdfɡklmnpstvzʃʒʁjwɲŋ";
constexpr std::u32string_view frLiquidsAndGlide = U"ʁlj";
constexpr char32_t frPrimary = U'ˈ';
constexpr char32_t frSecondary = U'ˌ';
constexpr char32_t frTilde = U'\u0303';

bool frIsStressMark(char32_t scalar) { return scalar == frPrimary || scalar == frSecondary; }

bool frMatches(std::string_view pattern, std::string_view text) {
    return !platform::RegularExpression(pattern).matches(text).empty();
}

bool frIsLetterScalar(char32_t scalar) {
    const auto category = platform::generalCategory(scalar);
    return category >= platform::GeneralCategory::Lu && category <= platform::GeneralCategory::Lo;
}

bool frIsLetterCharacter(std::string_view character) {
    const auto first = platform::firstScalar(character);
    return first && frIsLetterScalar(*first);
}

using FrWordSet = std::unordered_set<std::string>;
using FrWordMap = std::unordered_map<std::string, std::string>;

// Keys are lower case and precomposed, so a word must be composed and lower-cased before it is
// looked up here. Elision prefixes are stored without their apostrophe.
struct FrTables {
    std::vector<std::pair<std::vector<std::string>, std::string>> fixedPhrases{
        {{"tout", "le", "monde"}, "tulmˈɔ̃d"},
        {{"parce", "que"}, "paʁskˌə"},
        {{"est-ce", "que"}, "ɛs kə"},
        {{"c'est-à-dire"}, "sɛtadˈiʁ"},
        {{"etc"}, "ɛtseteʁˈa"}};
    FrWordMap elisionPrefixes{{"jusqu", "ʒysk"}, {"lorsqu", "lɔʁsk"}, {"puisqu", "pɥisk"}, {"quoiqu", "kwak"},
                              {"qu", "k"}, {"l", "l"}, {"d", "d"}, {"j", "ʒ"}, {"m", "m"}, {"n", "n"},
                              {"s", "s"}, {"t", "t"}, {"c", "s"}};
    // These win over the lexicon, and their phonemes still pass through adjustPhonemes like a
    // fallback answer.
    FrWordMap exceptionWords{{"est", "ɛ"}, {"plus", "ply"}, {"tous", "tu"}, {"un", "œ̃"}, {"six", "sis"},
                             {"dix", "dis"}, {"fils", "fis"}, {"y", "i"}, {"os", "ɔs"}, {"ai", "e"},
                             {"es", "ɛ"}, {"as", "a"}, {"eu", "y"}, {"eus", "y"}, {"eut", "y"},
                             {"août", "ut"}, {"ces", "se"}, {"pays", "pɛi"}};
    FrWordMap hyphenContractions{{"je", "ʒ"}, {"ce", "s"}};
    FrWordSet encliticPronouns{"il", "ils", "on", "vous", "nous", "tu", "le", "la", "les", "en", "y", "lui", "leur"};
    FrWordSet functionWords{
        "de", "les", "la", "et", "le", "des", "à", "un", "est", "du", "en", "une", "que", "qui", "a", "il",
        "pour", "dans", "plus", "sur", "au", "ce", "ou", "se", "qu", "leur", "aux", "par", "comme", "mais",
        "autres", "vous", "ne", "tout", "y", "ils", "on", "leurs", "peu", "tous", "son", "elle", "cette",
        "car", "ces", "sa", "autre", "elles", "toute", "ses", "chaque", "sans", "sous", "nous", "entre",
        "très", "nos", "dont", "où", "vos", "tel", "quand", "lors", "vers", "eu", "toutes", "tels", "près",
        "non", "celles", "furent", "me", "ceux", "notre", "quel", "cet", "telle", "quelle", "je", "ni",
        "mes", "chez", "ça", "quant", "dès", "votre", "faut", "sommes", "l", "d", "j", "m", "n", "s", "t",
        "c", "jusqu", "lorsqu", "puisqu", "te", "tu", "mon", "ma", "ton", "ta", "pas", "contre"};
    FrWordSet secondaryStressWords{
        "avec", "aussi", "plusieurs", "cela", "ainsi", "beaucoup", "après", "plupart", "quelques", "encore",
        "soit", "assez", "parmi", "toujours", "afin", "presque", "alors", "avant", "mieux", "durant",
        "tandis", "rien", "depuis", "comment", "quelque", "néanmoins", "jamais", "loin", "autour",
        "toutefois", "lorsque", "puisque", "lui"};
    FrWordSet pausePunctuation{",", ".", "!", "?", ";", ":", "—", "…", "(", ")", "«", "»", "\"", "“", "”"};
    FrWordSet sLiaisonWords{"plus", "nous", "vous", "sous", "dans", "pas", "mais", "très", "jamais", "trois",
                            "moins", "puis", "depuis", "alors", "toujours", "après", "dès", "chez", "assez"};
    FrWordSet tLiaisonWords{"tout", "sont", "ont", "fait", "peut", "doit", "vont", "font", "dont", "quand",
                            "grand", "petit", "avant", "pendant", "devant", "était", "est", "soit", "furent",
                            "sept", "huit", "vingt", "fort", "trop"};
    FrWordSet nasalLiaisonWords{"en", "on", "un", "bien", "son", "mon", "ton", "aucun", "rien", "bon",
                                "certain", "plein", "lun"};
    FrWordSet zLiaisonNumerals{"six", "dix"};
    std::unordered_map<char32_t, std::string> letterNames{
        {U'a', "a"}, {U'b', "be"}, {U'c', "se"}, {U'd', "de"}, {U'e', "ə"}, {U'f', "ɛf"}, {U'g', "ʒe"},
        {U'h', "aʃ"}, {U'i', "i"}, {U'j', "ʒi"}, {U'k', "ka"}, {U'l', "ɛl"}, {U'm', "ɛm"}, {U'n', "ɛn"},
        {U'o', "o"}, {U'p', "pe"}, {U'q', "ky"}, {U'r', "ɛʁ"}, {U's', "ɛs"}, {U't', "te"}, {U'u', "y"},
        {U'v', "ve"}, {U'w', "dubləve"}, {U'x', "iks"}, {U'y', "iɡʁɛk"}, {U'z', "zɛd"}};
};

const FrTables& frTables() {
    static const FrTables tables;
    return tables;
}

// The mark goes directly before the stressed vowel, not before its syllable: "pəti" becomes
// "pətˈi". Phonemes without a vowel come back unmarked.
std::string frInsertMark(std::string_view phonemes, char32_t mark) {
    auto scalars = phonemeScalars(phonemes);
    const auto index = stressIndex(scalars);
    if (!index) return std::string(phonemes);
    scalars.insert(scalars.begin() + static_cast<std::ptrdiff_t>(*index), mark);
    return phonemeUtf8(scalars);
}

bool frEndsWith(std::string_view text, std::string_view suffix) { return text.ends_with(suffix); }

// The search resumes after the inserted text, so a replacement containing the searched text cannot
// loop. The searched text must not be empty.
void frReplaceAll(std::string& text, std::string_view from, std::string_view to) {
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

} // namespace

// Takes the last vowel, but steps back from a final schwa to the vowel before it: in "tablə" the
// answer is 1, the "a". A schwa is chosen when it is the only vowel, or when the vowel before the
// final schwa is itself a schwa.
std::optional<std::size_t> stressIndex(const std::u32string& s) {
    for (std::size_t i = s.size(); i-- > 0;) {
        if (!frIn(frVowelPhonemes, s[i])) continue;
        if (s[i] != U'ə') return i;
        for (std::size_t j = i; j-- > 0;)
            if (frIn(frVowelPhonemes, s[j])) return j;
        return i;
    }
    return std::nullopt;
}

// Class 0 gives the primary mark, 2 gives none, and any other value the secondary mark. Marks
// already present are not removed, so callers strip them first.
std::string addStress(std::string_view phonemes, StressClass stressClass) {
    if (stressClass == 2) return std::string(phonemes);
    return frInsertMark(phonemes, stressClass == 0 ? frPrimary : frSecondary);
}

std::string removeStressMarks(std::string_view phonemes) {
    std::u32string out;
    for (const char32_t scalar : phonemeScalars(phonemes))
        if (!frIsStressMark(scalar)) out.push_back(scalar);
    return phonemeUtf8(out);
}

// Adjusts phonemes that did not come from the lexicon, using the spelling as a guide. The steps
// run in order on one buffer, so later ones see earlier changes; given "pti" for "petit", the
// schwa step yields "pəti". The written form is expected in lower case, and an empty one leaves
// only the rules that need no spelling. Stress marks are added afterwards, as they would separate
// neighbours that these rules compare.
std::string adjustPhonemes(std::string_view phonemes, std::string_view writtenForm) {
    const std::u32string c = phonemeScalars(writtenForm);
    std::u32string s;
    for (char32_t scalar : phonemeScalars(phonemes)) {
        if (scalar == U'ʼ' || scalar == U'‿') continue;
        if (scalar == U'g') scalar = U'ɡ';
        if (scalar == U'ɥ') scalar = U'y';
        s.push_back(scalar);
    }
    // Voiced spelling before a voiceless consonant ("absent").
    if (frMatches("b[tsc]", writtenForm)) {
        // Only the first match is changed: "apsɑ̃" for "absent" becomes "absɑ̃".
        for (std::size_t i = 0; i + 1 < s.size(); ++i) {
            if (s[i] == U'p' && frIn(U"tsk", s[i + 1])) {
                s[i] = U'b';
                break;
            }
        }
    }
    // Schwa after an initial consonant ("petit").
    if (s.size() >= 2 && c.size() >= 3 && c[1] == U'e' && !frIn(U"aeiouy", c[0]) && !frIn(U"aeiouysxz", c[2]) &&
        (c.size() == 3 || c[2] != c[3]) && frIn(frConsonantPhonemes, s[0]) && frIn(frConsonantPhonemes, s[1]) &&
        !frIn(frLiquidsAndGlide, s[1]))
        s.insert(s.begin() + 1, U'ə');
    // Open e before a doubled consonant.
    for (std::size_t i = 0; i + 2 < c.size();) {
        // For "terre" the doubled "r" is sought as "ʁ", so "teʁ" becomes "tɛʁ". Each doubled
        // consonant opens one "e" at most, the first still closed before that sound.
        if (c[i] == U'e' && c[i + 1] == c[i + 2] && frIn(U"lstnmr", c[i + 1])) {
            const char32_t f = c[i + 1] == U'r' ? U'ʁ' : c[i + 1];
            for (std::size_t k = 0; k + 1 < s.size(); ++k) {
                if (s[k] == U'e' && s[k + 1] == f) {
                    s[k] = U'ɛ';
                    break;
                }
            }
            i += 3;
        } else {
            ++i;
        }
    }
    // Closed œ and ɔ before the stressed vowel.
    const auto stressed = stressIndex(s);
    // A doubled consonant after the written "o" keeps ɔ open: "bɔnɛ" for "bonnet" is unchanged,
    // while "ʒɔli" for "joli" becomes "ʒoli".
    const bool doubledO = frMatches("o(mm|nn|pp|ll|tt|rr|ff|cc)", writtenForm);
    const bool writtenOe = c.find(U'œ') != std::u32string::npos;
    std::u32string walked = s;
    for (std::size_t i = 0; i < s.size(); ++i) {
        const bool hasNext = i + 1 < s.size();
        const char32_t next = hasNext ? s[i + 1] : U'\0';
        const bool beforeStress = stressed && i < *stressed;
        // Nasal œ̃ is left alone. A written "œ" blocks only the change before v, p, t or b; a
        // vowel ahead of the stress closes whatever the spelling, as in "œʁø" to "øʁø".
        if (s[i] == U'œ' && next != frTilde &&
            (beforeStress || (hasNext && frIn(U"vptb", next) && !writtenOe)))
            walked[i] = U'ø';
        if (s[i] == U'ɔ' && next != frTilde && beforeStress && !doubledO) {
            // Two consonants after ɔ keep it open unless the second is ʁ, l or j: "pɔstal" stays
            // as it is.
            const bool closingCluster = i + 2 < s.size() && frIn(frConsonantPhonemes, s[i + 1]) &&
                                        frIn(frConsonantPhonemes, s[i + 2]) && !frIn(frLiquidsAndGlide, s[i + 2]);
            if (!closingCluster) walked[i] = U'o';
        }
    }
    s = std::move(walked);
    // Schwa between vowel-consonant pairs ("samedi").
    if (s.size() > 4) {
        // The schwa goes only from vowel, consonant, schwa, consonant, vowel: "samədi" becomes
        // "samdi". The bound j + 3 <= size keeps s[j + 2] inside the string, also after an erase
        // has shortened it. A nasal vowel in front prevents the change, because s[j - 2] is then
        // the tilde.
        for (std::size_t j = 2; j + 3 <= s.size(); ++j) {
            if (s[j] == U'ə' && frIn(frConsonantPhonemes, s[j - 1]) && frIn(frConsonantPhonemes, s[j + 1]) &&
                frIn(frVowelPhonemes, s[j - 2]) && frIn(frVowelPhonemes, s[j + 2]))
                s.erase(s.begin() + static_cast<std::ptrdiff_t>(j));
        }
    }
    std::string text = phonemeUtf8(s);
    // Medial ɲ becomes "nj", and final ɲ does so only after a, e or ɛ: "mɔ̃taɲ" gives "mɔ̃tanj"
    // but "siɲ" stays. The last pattern turns "pʁije" into "pʁie". Being static, the patterns are
    // compiled once.
    static const std::array<std::pair<platform::RegularExpression, std::string>, 3> replacements{{
        {platform::RegularExpression("ɲ(?!$)"), "nj"},
        {platform::RegularExpression("(?<=[aeɛ])ɲ$"), "nj"},
        {platform::RegularExpression("(?<=[bdfɡkpstv][lʁ])ij(?=[aeiouyøœɛɔɑə])"), "i"},
    }};
    for (const auto& [pattern, replacement] : replacements) text = pattern.stringByReplacingMatches(text, replacement);
    // Long o and u under a circumflex ("côte").
    if (frMatches("[ôû][^aeiouyéèêàâîôû]*e?s?$", writtenForm)) {
        // "kot" for "côte" becomes "koːt". In "août" the stressed vowel is "u", so nothing is
        // lengthened.
        auto scalars = phonemeScalars(text);
        const auto index = stressIndex(scalars);
        if (index && (scalars[*index] == U'o' || scalars[*index] == U'y')) {
            scalars.insert(scalars.begin() + static_cast<std::ptrdiff_t>(*index) + 1, U'ː');
            text = phonemeUtf8(scalars);
        }
    }
    return text;
}

// Glides j and w count as onsets too. Empty phonemes give false, so a word without a reading
// triggers no liaison.
bool startsWithLiaisonOnset(std::string_view phonemes) {
    for (const char32_t scalar : phonemeScalars(phonemes)) {
        if (frIsStressMark(scalar)) continue;
        return frIn(frVowelPhonemes, scalar) || scalar == U'j' || scalar == U'w';
    }
    return false;
}

// Decides from the last written letter and the last sounded phoneme, given that the next word
// allows liaison; checking that is the caller's task. The consonant is added to, or replaces the
// end of, this word's phonemes. A word with no letters left, such as the item of a lone "l'",
// comes back unchanged.
std::string applyLiaison(std::string_view word, std::string_view phonemes) {
    std::string w(word);
    std::erase(w, '\'');
    const auto letters = phonemeScalars(w);
    auto s = phonemeScalars(phonemes);
    std::optional<std::size_t> hIndex;
    for (std::size_t i = s.size(); i-- > 0;) {
        if (!frIsStressMark(s[i])) {
            hIndex = i;
            break;
        }
    }
    if (letters.empty() || !hIndex) return std::string(phonemes);
    const char32_t c = letters.back();
    const char32_t h = s[*hIndex];
    const auto& t = frTables();
    const auto append = [&](char32_t consonant) {
        s.push_back(consonant);
        return phonemeUtf8(s);
    };
    const auto replace = [&](char32_t consonant) {
        s[*hIndex] = consonant;
        return phonemeUtf8(s);
    };
    const std::string unchanged(phonemes);
    switch (c) {
    case U's': case U'x': case U'z':
        // The final s or z is already heard. "six" and "dix" voice it, "sis" to "siz"; words in
        // "-es" gain a further z; others such as "fils" stay.
        if (h == U's' || h == U'z') {
            if (t.zLiaisonNumerals.contains(w)) return replace(U'z');
            if (frEndsWith(w, "es")) return append(U'z');
            return unchanged;
        }
        // The list must be tested before the endings: "vous" ends in "us" and would otherwise be
        // refused, whereas "avis" should be.
        if (t.sLiaisonWords.contains(w)) return append(U'z');
        if (frMatches("(is|us|és)$", w)) return unchanged;
        return append(U'z');
    case U'n':
        // The nasal vowel is kept and n follows it, so "bɔ̃" becomes "bɔ̃n". The tilde test skips
        // readings that do not end nasally.
        return t.nasalLiaisonWords.contains(w) && h == frTilde ? append(U'n') : unchanged;
    case U't': case U'd':
        // Separates verb forms from other words in "-ent" by sound: "parlent" ends in the
        // consonant l and gains t, while "vent" ends in a nasal vowel and falls through to the
        // list.
        if (frEndsWith(w, "ent") && frIn(frConsonantPhonemes, h)) return append(U't');
        if (h == U't' || h == U'd') return unchanged;
        if (t.tLiaisonWords.contains(w) || frMatches("(ait|aient|eut|ont)$", w)) return append(U't');
        return unchanged;
    case U'f':
        return w == "neuf" && h == U'f' ? replace(U'v') : unchanged;
    case U'p':
        return (w == "trop" || w == "beaucoup") && h != U'p' ? append(U'p') : unchanged;
    default:
        return unchanged;
    }
}

// Expects lower case, since the letter names are keyed that way, and skips characters without a
// name. The last name gets primary stress and the others secondary: "sncf" gives "ˌɛsˌɛnsˌeˈɛf".
std::string spellLetters(std::string_view word) {
    std::vector<std::string> names;
    for (const char32_t letter : phonemeScalars(word)) {
        const auto found = frTables().letterNames.find(letter);
        if (found != frTables().letterNames.end()) names.push_back(found->second);
    }
    std::string out;
    for (std::size_t i = 0; i < names.size(); ++i)
        out += i + 1 < names.size() ? frInsertMark(names[i], frSecondary) : addStress(names[i], 0);
    return out;
}

// Needs the original capitals, so it must see the token before lower-casing; comparing with the
// lower-cased form rejects text without case. Two to five characters are spelled only if no vowel,
// Y included, is among them: "SNCF" is spelled, "ONU" is read as a word. Single "A" and "Y" are
// read as words too.
bool isSpelledAcronym(std::string_view token) {
    if (platform::uppercased(token) != token || platform::lowercased(token) == token) return false;
    const auto letters = phonemeScalars(token);
    if (letters.size() == 1) {
        const auto lower = phonemeScalars(platform::lowercased(token));
        return lower.size() == 1 && frTables().letterNames.contains(lower[0]) && letters[0] != U'A' &&
               letters[0] != U'Y';
    }
    if (letters.size() < 2 || letters.size() > 5) return false;
    return std::none_of(letters.begin(), letters.end(), [](char32_t c) { return frIn(U"AEIOUYÀÂÉÈÊËÎÏÔÛÙÜ", c); });
}

// Tries the exception table, then the exact spelling, then the lower-cased one. The source in the
// result decides whether phonemizeWord applies the spelling rules.
std::optional<LookupResult> lexiconLookup(const std::string& word, const KokoroAneLexicon& lexicon) {
    if (const auto found = frTables().exceptionWords.find(word); found != frTables().exceptionWords.end())
        return LookupResult{LookupResult::Source::ruleAdjusted, found->second, false};
    const std::string lower = platform::lowercased(word);
    const bool hAspire = lexicon.hAspireWords.contains(lower);
    if (const auto found = lexicon.caseSensitive.find(word); found != lexicon.caseSensitive.end())
        return LookupResult{LookupResult::Source::lexiconEntry, found->second, hAspire};
    if (const auto found = lexicon.lower.find(lower); found != lexicon.lower.end())
        return LookupResult{LookupResult::Source::lexiconEntry, found->second, hAspire};
    return std::nullopt;
}

// Rule-adjusted phonemes get the spelling rules and then stress; the leading "ʼ" that signals an
// aspirated h must be read first, because adjustPhonemes removes it. Lexicon entries skip those
// rules. In class 0 an entry with a primary mark is kept as it stands; otherwise its marks are
// stripped so that no old one remains beside the new.
std::pair<std::string, bool> phonemizeWord(const std::string& word, StressClass stressClass, const Lookup& lookup) {
    const auto result = lookup(word, stressClass);
    if (result && result->source == LookupResult::Source::ruleAdjusted) {
        const bool hAspire = result->phonemes.starts_with("ʼ");
        return {addStress(adjustPhonemes(result->phonemes, word), stressClass), hAspire};
    }
    if (result) {
        if (stressClass == 0 && result->phonemes.find("ˈ") != std::string::npos) return {result->phonemes, result->hAspire};
        return {addStress(removeStressMarks(result->phonemes), stressClass), result->hAspire};
    }
    if (word.find_first_of("-'") == std::string::npos) return {std::string(), false};
    std::string joined;
    std::size_t start = 0;
    while (start <= word.size()) {
        const std::size_t end = std::min(word.find_first_of("-'", start), word.size());
        // Pieces are read without added stress, so that the joined word gets a single mark below.
        // They contain no separator, hence the recursion is one level deep. An unknown piece adds
        // nothing.
        if (end > start) joined += phonemizeWord(word.substr(start, end - start), 2, lookup).first;
        start = end + 1;
    }
    return {addStress(joined, stressClass), false};
}

// An apostrophe or hyphen joins two runs of letters only when a letter follows it, so "est-ce" and
// "c'est-à-dire" are single tokens, as the fixed phrases require.
std::vector<Token> tokenize(std::string_view text) {
    const auto chars = platform::characters(text);
    std::vector<Token> tokens;
    bool pendingSpace = false;
    const auto isLetterAt = [&](std::size_t i) { return i < chars.size() && frIsLetterCharacter(chars[i]); };
    for (std::size_t i = 0; i < chars.size();) {
        const std::string_view ch = chars[i];
        if (platform::isWhitespaceCharacter(ch)) {
            pendingSpace = true;
            ++i;
            continue;
        }
        if (frIsLetterCharacter(ch)) {
            std::string word;
            const auto takeLetters = [&] {
                while (isLetterAt(i)) word += chars[i++];
            };
            takeLetters();
            while (i + 1 < chars.size() && (chars[i] == "'" || chars[i] == "-") && isLetterAt(i + 1)) {
                word += chars[i++];
                takeLetters();
            }
            // A closing apostrophe stays on the word, which lets phonemize recognise a detached
            // elision such as "l'".
            if (i < chars.size() && chars[i] == "'") word += chars[i++];
            tokens.push_back({std::move(word), true, std::exchange(pendingSpace, false)});
            continue;
        }
        const auto first = platform::firstScalar(ch);
        // Digits and underscores vanish, but a pending space survives them: in "a 5 b" the token
        // "b" still has a space before it.
        if ((first && platform::isNumericScalar(*first)) || ch == "_") {
            ++i;
            continue;
        }
        tokens.push_back({std::string(ch), false, std::exchange(pendingSpace, false)});
        ++i;
    }
    return tokens;
}

// Items without phonemes are dropped and their space passes to the next sounded item. Two adjacent
// words get a space even when the text had none, as with "a5b", whose digit the tokenizer removed.
std::string joinItems(const std::vector<Item>& items) {
    std::string out;
    bool skippedSpace = false;
    const Item* previous = nullptr;
    for (const auto& item : items) {
        if (item.phonemes.empty()) {
            skippedSpace = skippedSpace || item.spaceBefore;
            continue;
        }
        if (!out.empty() && (item.spaceBefore || skippedSpace || (item.isWord && previous && previous->isWord)))
            out += ' ';
        out += item.phonemes;
        skippedSpace = false;
        previous = &item;
    }
    return out;
}

std::string phonemize(std::string_view text, const IsKnown& isKnown, const Lookup& lookup) {
    // Composition lets accented letters match the tables and patterns, and the straight apostrophe
    // is the only one tokenize joins words with.
    std::string prepared = platform::canonicalComposition(text);
    frReplaceAll(prepared, "’", "'");
    frReplaceAll(prepared, "«", "“");
    frReplaceAll(prepared, "»", "”");
    const auto tokens = tokenize(prepared);
    const auto& t = frTables();

    std::vector<Item> items;
    for (std::size_t index = 0; index < tokens.size(); ++index) {
        const Token& token = tokens[index];
        if (!token.isWord) {
            items.push_back({false, token.text, std::string(), false, token.spaceBefore});
            continue;
        }
        bool phraseFound = false;
        for (const auto& [words, phonemes] : t.fixedPhrases) {
            if (index + words.size() > tokens.size()) continue;
            bool same = true;
            for (std::size_t k = 0; k < words.size() && same; ++k)
                same = tokens[index + k].isWord && platform::lowercased(tokens[index + k].text) == words[k];
            if (!same) continue;
            // The phrase brings its own stress marks. Its last word is stored as the spelling, so
            // liaison after "tout le monde" is judged from "monde".
            items.push_back({true, phonemes, platform::lowercased(tokens[index + words.size() - 1].text), false,
                             token.spaceBefore});
            // The loop's own increment accounts for the remaining token.
            index += words.size() - 1;
            phraseFound = true;
            break;
        }
        if (phraseFound) continue;

        std::string lower = platform::lowercased(token.text);
        const bool endedWithApostrophe = lower.ends_with('\'');
        while (lower.ends_with('\'')) lower.pop_back();

        if (isSpelledAcronym(token.text)) {
            items.push_back({true, spellLetters(lower), lower, false, token.spaceBefore});
            continue;
        }

        std::optional<std::string> prefix;
        std::string rest = lower;
        // A lone "qu'" is all prefix: the rest is empty, no lookup happens and the item holds just
        // "k".
        if (endedWithApostrophe && t.elisionPrefixes.contains(lower)) {
            prefix = t.elisionPrefixes.at(lower);
            // "l'ami" splits into the prefix "l" and "ami" unless the word is known whole. When
            // the part before the apostrophe is no elision prefix, the word stays in one piece and
            // phonemizeWord may divide it.
            rest.clear();
        } else if (const auto apostrophe = lower.find('\''); apostrophe != std::string::npos && !isKnown(lower)) {
            if (const auto found = t.elisionPrefixes.find(lower.substr(0, apostrophe)); found != t.elisionPrefixes.end()) {
                prefix = found->second;
                rest = lower.substr(apostrophe + 1);
            }
        }

        // A known word kept whole, say "d'abord", is classed by what follows its elided prefix,
        // here "abord". The same spelling later steers liaison.
        std::string classWord = rest;
        if (const auto apostrophe = rest.find('\''); apostrophe != std::string::npos &&
                                                     t.elisionPrefixes.contains(rest.substr(0, apostrophe)))
            classWord = rest.substr(apostrophe + 1);

        StressClass stressClass = 0;
        if (t.functionWords.contains(classWord)) stressClass = 2;
        else if (t.secondaryStressWords.contains(classWord)) stressClass = 1;
        // The end of the text counts as a full stop. A word before a pause gets full stress even
        // if it is a function word, so "pas" is stressed in "pas." but not in "pas encore".
        const std::string nextText = index + 1 < tokens.size() ? tokens[index + 1].text : ".";
        if (t.pausePunctuation.contains(nextText)) stressClass = 0;

        std::string phonemes;
        bool hAspire = false;
        // Hyphenated words are read part by part, without looking up the whole, so that inverted
        // pronouns can lose their stress and liaison can act between parts.
        if (rest.find('-') != std::string::npos && stressClass == 0) {
            std::vector<std::string> parts;
            std::size_t start = 0;
            while (start <= rest.size()) {
                const std::size_t end = std::min(rest.find('-', start), rest.size());
                if (end > start) parts.push_back(rest.substr(start, end - start));
                start = end + 1;
            }
            std::vector<std::pair<std::string, bool>> read;
            for (std::size_t k = 0; k < parts.size(); ++k) {
                const std::string& part = parts[k];
                if (k == 0) {
                    read.push_back(phonemizeWord(part, t.functionWords.contains(part) ? 2 : 0, lookup));
                } else if (part == "t") {
                    // The linking "t" of "a-t-il" is sounded as it stands; a lookup would treat it
                    // as a word.
                    read.push_back({"t", false});
                } else if (const auto found = t.hyphenContractions.find(part); found != t.hyphenContractions.end()) {
                    read.push_back({found->second, false});
                } else if (t.encliticPronouns.contains(part)) {
                    read.push_back(phonemizeWord(part, 2, lookup));
                } else {
                    read.push_back(phonemizeWord(part, part == "moi" || part == "toi" ? 1 : 0, lookup));
                }
            }
            for (std::size_t k = 0; k < read.size(); ++k) {
                // With "ɛ" and "il" for "est-il", the first part becomes "ɛt" and the result is
                // "ɛtil". A following part with aspirated h blocks this.
                if (k + 1 < read.size() && !read[k + 1].second && startsWithLiaisonOnset(read[k + 1].first))
                    read[k].first = applyLiaison(parts[k], read[k].first);
                phonemes += read[k].first;
            }
            // Only the first part can face the preceding word, so its aspirated h stands for the
            // whole compound.
            hAspire = !read.empty() && read.front().second;
        } else if (!rest.empty()) {
            std::tie(phonemes, hAspire) = phonemizeWord(rest, stressClass, lookup);
        }
        // The prefix is adjusted with an empty spelling and joined without a space or stress of
        // its own: "l" before "amˈi" gives "lamˈi", and "pɥisk" becomes "pyisk".
        if (prefix) phonemes = adjustPhonemes(*prefix, "") + phonemes;
        items.push_back({true, std::move(phonemes), classWord, hAspire, token.spaceBefore});
    }

    // Only directly neighbouring word items link, so punctuation between them prevents liaison.
    // The consonant joins the first word and the space stays: "le" before "amˈi" becomes "lez
    // amˈi".
    for (std::size_t k = 0; k + 1 < items.size(); ++k) {
        const Item& next = items[k + 1];
        if (items[k].isWord && next.isWord && !next.hAspire && startsWithLiaisonOnset(next.phonemes))
            items[k].phonemes = applyLiaison(items[k].word, items[k].phonemes);
    }
    return joinItems(items);
}

} // namespace halvenmoor::FrenchPhonology
