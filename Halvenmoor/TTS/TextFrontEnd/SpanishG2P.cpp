/*
 * Converts Spanish text to phoneme symbols by spelling rules, with two pronunciation tables
 * consulted first for fully stressed words. A word is turned into segments, its i and u sounds are
 * settled as vowels or glides, and the result is split into syllables, stressed and written out.
 * These steps depend on that order, since syllables are built around the settled vowels. For
 * running text, phonemize first classifies all tokens and their stress, then pronounces them left
 * to right, carrying the last phone and a pause flag so that neighbouring words can alter each
 * other's edge sounds.
 */
#include "Halvenmoor/TTS/TextFrontEnd/SpanishG2P.hpp"

#include <algorithm>
#include <optional>
#include <unordered_set>
#include <utility>
#include <vector>

#include "Halvenmoor/TTS/TextFrontEnd/PhonemeText.hpp"
#include "Platform/Text/UnicodeText.hpp"

namespace halvenmoor::SpanishG2P {

namespace {

bool esContains(std::u32string_view set, char32_t scalar) {
    return set.find(scalar) != std::u32string_view::npos;
}

// Word keys are lowercase and precomposed, so callers must lower and compose before looking
// anything up.
struct EsTables {
    std::unordered_set<std::string> unstressedWords{
        "de", "la", "el", "en", "que", "y", "los", "a", "las", "se", "del", "con",
        "su", "por", "o", "al", "sus", "si", "lo", "le", "sin", "tras", "e", "quien",
        "u", "nos", "mis", "me", "te", "mi", "tu", "tus", "les", "os"};
    std::unordered_set<std::string> secondaryStressWords{
        "para", "como", "entre", "pero", "cuando", "sobre", "desde", "hacia", "hasta", "quienes",
        "bajo", "aunque", "donde", "mientras", "porque", "nuestros", "nuestra", "nuestro",
        "nuestras", "ante", "cuanto"};
    // Keyed by phones, not letters, so the tap ɾ and the phonetic ɡ must be used here. A pair
    // listed here opens a syllable together; another pair is split between two syllables.
    std::unordered_set<std::u32string> onsetClusters{U"pɾ", U"bɾ", U"tɾ", U"dɾ", U"kɾ", U"ɡɾ", U"fɾ",
                                                     U"pl", U"bl", U"kl", U"ɡl", U"fl", U"tl"};
    // Keyed by the raw vowel and glide phones, before a glide is rewritten as j or w. Several
    // values are single capitals, which esVowelPhones must also list so that consonant rules see
    // them as vowels.
    std::unordered_map<std::u32string, std::u32string> diphthongSymbols{
        {U"ai", U"I"}, {U"au", U"W"}, {U"ei", U"A"}, {U"oi", U"oɪ"},
        {U"eu", U"eʊ"}, {U"ui", U"uj"}, {U"ou", U"oʊ"}};
    // The names are ordinary spellings that go through the pronunciation rules themselves. The
    // keys also decide which letters an acronym may contain.
    std::unordered_map<char32_t, std::string> letterNames{
        {U'a', "a"}, {U'b', "be"}, {U'c', "ce"}, {U'd', "de"}, {U'e', "e"}, {U'f', "efe"},
        {U'g', "ge"}, {U'h', "ache"}, {U'i', "i"}, {U'j', "jota"}, {U'k', "ka"}, {U'l', "ele"},
        {U'm', "eme"}, {U'n', "ene"}, {U'ñ', "eñe"}, {U'o', "o"}, {U'p', "pe"}, {U'q', "cu"},
        {U'r', "ere"}, {U's', "ese"}, {U't', "te"}, {U'u', "u"}, {U'v', "uve"},
        {U'w', "uvedoble"}, {U'x', "equis"}, {U'y', "igriega"}, {U'z', "zeta"}};
};

const EsTables& esTables() {
    static const EsTables tables;
    return tables;
}

// These signs reset the sound context between words and give the word before them full stress. The
// inverted ¿ and ¡ are absent, so they do neither.
constexpr std::u32string_view esPausePunctuation = U",.!?;:—…()«»\"“”";
// Governs spacing only. The dash and the straight quote are in neither this set nor the opening
// one, so they keep a blank on both sides.
constexpr std::u32string_view esClosingPunctuation = U",.!?;:…)»”";
constexpr std::u32string_view esOpeningPunctuation = U"¿¡(«“";
constexpr std::u32string_view esVowelLetters = U"aeiouáéíóúü";
constexpr std::u32string_view esAllowedLetters = U"abcdefghijklmnopqrstuvwxyzáéíóúüñ";
constexpr std::u32string_view esNasalPhones = U"mnɲŋ";
constexpr std::u32string_view esVowelPhones = U"aeiouɛIAWOɪʊ";
constexpr char32_t esPrimaryMark = U'ˈ';
constexpr char32_t esSecondaryMark = U'ˌ';

bool esIsLetter(char32_t scalar) {
    // The range test counts on the letter categories standing next to each other in the enum.
    const auto category = platform::generalCategory(scalar);
    return category >= platform::GeneralCategory::Lu && category <= platform::GeneralCategory::Lo;
}

bool esIsNumber(char32_t scalar) {
    const auto category = platform::generalCategory(scalar);
    return category >= platform::GeneralCategory::Nd && category <= platform::GeneralCategory::No;
}

bool esIsMark(char32_t scalar) { return scalar == esPrimaryMark || scalar == esSecondaryMark; }

std::u32string esWithoutMarks(std::u32string_view text) {
    std::u32string out;
    for (const char32_t scalar : text)
        if (!esIsMark(scalar)) out.push_back(scalar);
    return out;
}

struct EsToken {
    std::u32string text;
    bool isWord = false;
};

// Words are unbroken runs of letters. Digits, blanks and underscores separate words and vanish, so
// "a1b" gives two words; any other scalar becomes a token of its own. A loose combining accent
// would break a word, which is why the text is composed beforehand.
std::vector<EsToken> esSplitIntoTokens(std::u32string_view text) {
    std::vector<EsToken> tokens;
    std::u32string word;
    const auto endWord = [&] {
        if (!word.empty()) tokens.push_back({std::exchange(word, {}), true});
    };
    for (const char32_t scalar : text) {
        if (esIsLetter(scalar)) {
            word.push_back(scalar);
            continue;
        }
        endWord();
        if (platform::isWhiteSpaceScalar(scalar) || esIsNumber(scalar) || scalar == U'_') continue;
        tokens.push_back({std::u32string(1, scalar), false});
    }
    endWord();
    return tokens;
}

// True for all-capital words that cannot be read as syllables: one letter other than a vowel or y,
// or two to five letters with no vowel or y. "DVD" is spelled out, while "ONU" is read as a word.
// Text without case is refused by the lowercase comparison.
bool esIsAcronym(std::string_view written) {
    const auto lower = phonemeScalars(platform::lowercased(written));
    if (platform::uppercased(written) != written || platform::lowercased(written) == written) return false;
    const auto& names = esTables().letterNames;
    for (const char32_t scalar : lower)
        if (!names.contains(scalar)) return false;
    if (lower.size() == 1) return !esContains(U"aeiouy", lower[0]);
    if (lower.size() < 2 || lower.size() > 5) return false;
    return std::none_of(lower.begin(), lower.end(),
                        [](char32_t c) { return esContains(esVowelLetters, c) || c == U'y'; });
}

// Reduces foreign letters to their base letter by decomposing them and removing the marks: "ç"
// becomes "c" and "à" becomes "a". A scalar whose base is still outside the Spanish alphabet, such
// as "ø", is dropped.
std::u32string esNormalizeLetters(std::u32string_view lower) {
    std::u32string out;
    for (const char32_t scalar : lower) {
        if (esContains(esAllowedLetters, scalar)) {
            out.push_back(scalar);
            continue;
        }
        const auto decomposed = phonemeScalars(platform::normalized(phonemeUtf8(std::u32string(1, scalar)),
                                                               platform::NormalizationForm::nfd));
        std::u32string base;
        for (const char32_t part : decomposed) {
            const auto category = platform::generalCategory(part);
            if (category != platform::GeneralCategory::Mn && category != platform::GeneralCategory::Mc &&
                category != platform::GeneralCategory::Me)
                base.push_back(part);
        }
        if (!base.empty() &&
            std::all_of(base.begin(), base.end(), [](char32_t c) { return esContains(esAllowedLetters, c); }))
            out += base;
    }
    return out;
}

// A glide is provisional at first: unaccented i and u start as one, and esResolveGlides promotes
// those that must carry a syllable.
enum class EsKind { consonant, vowel, glide };

struct EsSegment {
    std::u32string phone;
    EsKind kind = EsKind::consonant;
    bool accented = false;
};

// Reads letters left to right with up to two letters of lookahead. Digraphs consume two letters, x
// yields two segments and some h's yield none, so segment positions do not match letter positions.
std::vector<EsSegment> esSegmentsFor(std::u32string_view letters) {
    std::vector<EsSegment> out;
    const auto at = [&](std::size_t i) -> char32_t { return i < letters.size() ? letters[i] : U'\0'; };
    const auto consonant = [&](std::u32string_view phone) { out.push_back({std::u32string(phone), EsKind::consonant}); };
    const auto frontVowel = [](char32_t c) { return c != U'\0' && esContains(U"eiéí", c); };
    for (std::size_t i = 0; i < letters.size(); ++i) {
        const char32_t letter = letters[i];
        const char32_t next = at(i + 1);
        const bool last = i + 1 == letters.size();
        switch (letter) {
        case U'a': case U'e': case U'o':
            out.push_back({std::u32string(1, letter), EsKind::vowel});
            break;
        case U'á': out.push_back({U"a", EsKind::vowel, true}); break;
        case U'é': out.push_back({U"e", EsKind::vowel, true}); break;
        case U'ó': out.push_back({U"o", EsKind::vowel, true}); break;
        case U'í': out.push_back({U"i", EsKind::vowel, true}); break;
        case U'ú': out.push_back({U"u", EsKind::vowel, true}); break;
        case U'i': out.push_back({U"i", EsKind::glide}); break;
        case U'u': case U'ü': out.push_back({U"u", EsKind::glide}); break;
        case U'y':
            if (next != U'\0' && esContains(esVowelLetters, next)) {
                consonant(U"ʝ");
            } else if (last && !out.empty() && out.back().phone == U"u") {
                out.back().kind = EsKind::vowel;
                consonant(U"j");
            } else {
                out.push_back({U"i", EsKind::glide});
            }
            break;
        case U'c':
            if (next == U'h') {
                consonant(U"ʧ");
                ++i;
            } else if (frontVowel(next)) {
                consonant(U"θ");
            } else {
                consonant(U"k");
            }
            break;
        case U'q':
            consonant(U"k");
            // The u after q is silent and is swallowed, so "queso" starts with k and e.
            if (next == U'u') ++i;
            break;
        case U'g':
            // A final "ng" collapses into one sound by rewriting the n already emitted, as in
            // "parking".
            if (last && !out.empty() && out.back().phone == U"n") {
                out.back().phone = U"ŋ";
            } else if (frontVowel(next)) {
                consonant(U"x");
            } else if (next == U'u' && frontVowel(at(i + 2))) {
                consonant(U"ɡ");
                ++i;
            } else {
                consonant(U"ɡ");
            }
            break;
        case U'j': consonant(U"x"); break;
        case U'h':
            // A silent h inside a word leaves a consonant with no sound. It adds nothing to the
            // output but keeps the vowels around it in separate syllables, so the i of "prohibir"
            // does not join the o.
            if (i != 0 && !last) consonant(U"");
            break;
        case U'l':
            if (next == U'l') {
                consonant(U"ʎ");
                ++i;
            } else {
                consonant(U"l");
            }
            break;
        case U'r':
            if (next == U'r') {
                consonant(U"r");
                // The single r is trilled at the start of a word and after n, l or s, as in
                // "honra"; elsewhere it is a tap.
                ++i;
            } else if (i == 0 || (!out.empty() && (out.back().phone == U"n" || out.back().phone == U"l" ||
                                                   out.back().phone == U"s"))) {
                consonant(U"r");
            } else {
                consonant(U"ɾ");
            }
            break;
        case U'ñ': consonant(U"ɲ"); break;
        case U'v': consonant(U"b"); break;
        case U'z': consonant(U"θ"); break;
        case U'x':
            consonant(U"k");
            consonant(U"s");
            break;
        default: consonant(std::u32string(1, letter)); break;
        }
    }
    return out;
}

bool esIsLiquid(const EsSegment& segment) {
    return segment.phone == U"l" || segment.phone == U"r" || segment.phone == U"ɾ";
}

// Later passes build on the kinds the earlier ones set, so their order matters. An i or u still
// marked as a glide at the end shares a syllable with a neighbouring vowel.
void esResolveGlides(std::vector<EsSegment>& s) {
    const std::size_t n = s.size();
    const auto is = [&](std::size_t i, EsKind kind) { return s[i].kind == kind; };
    if (n > 0 && is(0, EsKind::glide) && (n == 1 || is(1, EsKind::consonant))) s[0].kind = EsKind::vowel;
    for (std::size_t k = 1; k < n; ++k) {
        if (!is(k, EsKind::glide)) continue;
        const bool lastSegment = k + 1 == n;
        // With no vowel beside it, an i or u must be the syllable's vowel itself, as in "piso" and
        // at the end of "casi".
        if ((!lastSegment && is(k - 1, EsKind::consonant) && is(k + 1, EsKind::consonant)) ||
            (lastSegment && is(k - 1, EsKind::consonant)))
            s[k].kind = EsKind::vowel;
    }
    // After a word-initial l or r the i or u stands apart from the next vowel, so "liar" has two
    // syllables.
    if (n >= 3 && is(1, EsKind::glide) && is(2, EsKind::vowel) && esIsLiquid(s[0])) s[1].kind = EsKind::vowel;
    for (std::size_t k = 2; k + 2 <= n && n >= 2; ++k) {
        // The same split applies after a consonant plus liquid, as in "cliente", and after a
        // trilled r. In "serio" the tap follows a vowel, so the i stays a glide.
        if (is(k, EsKind::glide) && is(k + 1, EsKind::vowel) && esIsLiquid(s[k - 1]) &&
            (is(k - 2, EsKind::consonant) || s[k - 1].phone == U"r"))
            s[k].kind = EsKind::vowel;
    }
    // Of two neighbouring glides the second becomes the vowel: the u in "ciudad", the i in
    // "ruido". Going left to right, a third one would then stay a glide.
    for (std::size_t k = 1; k < n; ++k)
        if (is(k - 1, EsKind::glide) && is(k, EsKind::glide)) s[k].kind = EsKind::vowel;
}

// Holds indices into the segment list, so it is valid only as long as that list is unchanged.
struct EsSyllable {
    std::vector<std::size_t> onset, nucleus, coda;
};

std::vector<EsSyllable> esSyllabify(const std::vector<EsSegment>& s) {
    std::vector<std::vector<std::size_t>> nuclei;
    for (std::size_t i = 0; i < s.size();) {
        if (s[i].kind == EsKind::consonant) {
            ++i;
            continue;
        }
        std::vector<std::size_t> run{i};
        bool holdsVowel = s[i].kind == EsKind::vowel;
        ++i;
        // A nucleus takes in glides on both sides but at most one vowel. "buey" is one run of
        // three, while the o of "caos" starts a second nucleus.
        while (i < s.size() && s[i].kind != EsKind::consonant && !(s[i].kind == EsKind::vowel && holdsVowel)) {
            holdsVowel = holdsVowel || s[i].kind == EsKind::vowel;
            run.push_back(i++);
        }
        nuclei.push_back(std::move(run));
    }
    std::vector<EsSyllable> syllables;
    if (nuclei.empty()) return syllables;
    const auto& clusters = esTables().onsetClusters;
    for (std::size_t c = 0; c < nuclei.front().front(); ++c) {
        if (syllables.empty()) syllables.emplace_back();
        syllables.back().onset.push_back(c);
    }
    if (syllables.empty()) syllables.emplace_back();
    syllables.back().nucleus = nuclei.front();
    for (std::size_t n = 1; n < nuclei.size(); ++n) {
        const std::size_t from = nuclei[n - 1].back() + 1;
        const std::size_t to = nuclei[n].front();
        const std::size_t count = to - from;
        std::size_t onsetStart = to;
        // Of the consonants between two nuclei, the last one opens the next syllable, or the last
        // two if they form a listed cluster; the rest close the previous one. "compra" splits as
        // com-pra and "carta" as car-ta.
        if (count >= 2 && clusters.contains(s[to - 2].phone + s[to - 1].phone)) {
            onsetStart = to - 2;
        } else if (count >= 1) {
            onsetStart = to - 1;
        }
        for (std::size_t c = from; c < onsetStart; ++c) syllables.back().coda.push_back(c);
        EsSyllable next;
        for (std::size_t c = onsetStart; c < to; ++c) next.onset.push_back(c);
        next.nucleus = nuclei[n];
        syllables.push_back(std::move(next));
    }
    for (std::size_t c = nuclei.back().back() + 1; c < s.size(); ++c) syllables.back().coda.push_back(c);
    return syllables;
}

// A written accent decides first, as in "café". Otherwise words ending in a vowel letter, s or n
// are stressed on the last syllable but one ("casa"), and others on the last ("papel"). The ending
// is judged by spelling, not by phones. There must be at least one syllable.
std::size_t esStressedSyllableIndex(const std::vector<EsSegment>& s, const std::vector<EsSyllable>& syllables,
                                    std::u32string_view lowerWord) {
    for (std::size_t i = 0; i < syllables.size(); ++i)
        for (const auto index : syllables[i].nucleus)
            if (s[index].accented) return i;
    if (syllables.size() == 1) return 0;
    const bool penultimate = !lowerWord.empty() && esContains(U"aeious" U"n", lowerWord.back());
    return penultimate ? syllables.size() - 2 : syllables.size() - 1;
}

// Splits a nucleus into the glides before the stress mark and the part after it: "bien" gives j
// and e. A closing diphthong found in the table becomes one symbol, so "buey" gives w and A; one
// not listed is written out phone by phone.
std::pair<std::u32string, std::u32string> esNucleusParts(const std::vector<EsSegment>& s,
                                                         const std::vector<std::size_t>& nucleus) {
    const auto mapped = [&](std::size_t index) -> std::u32string {
        if (s[index].kind != EsKind::glide) return s[index].phone;
        return s[index].phone == U"i" ? U"j" : U"w";
    };
    const std::size_t n = nucleus.size();
    std::u32string prefix, main;
    if (n >= 2 && s[nucleus[n - 1]].kind == EsKind::glide && s[nucleus[n - 2]].kind == EsKind::vowel) {
        const auto found = esTables().diphthongSymbols.find(s[nucleus[n - 2]].phone + s[nucleus[n - 1]].phone);
        if (found != esTables().diphthongSymbols.end()) {
            for (std::size_t i = 0; i + 2 < n; ++i) prefix += mapped(nucleus[i]);
            return {prefix, found->second};
        }
    }
    std::size_t split = n - 1;
    for (std::size_t i = 0; i < n; ++i) {
        if (s[nucleus[i]].kind == EsKind::vowel) {
            split = i;
            break;
        }
    }
    for (std::size_t i = 0; i < n; ++i) (i < split ? prefix : main) += mapped(nucleus[i]);
    return {prefix, main};
}

std::u32string esPronounce(std::u32string_view lower, Stress stress);

std::u32string esPronounceLetters(std::u32string_view lower, Stress stress) {
    auto segments = esSegmentsFor(esNormalizeLetters(lower));
    esResolveGlides(segments);
    const auto syllables = esSyllabify(segments);
    std::u32string out;
    // Without a vowel there is nothing to stress, so "pst" comes out as bare consonants.
    if (syllables.empty()) {
        for (const auto& segment : segments) out += segment.phone;
        return out;
    }
    const std::size_t stressed = esStressedSyllableIndex(segments, syllables, lower);
    for (std::size_t index = 0; index < syllables.size(); ++index) {
        const auto& syllable = syllables[index];
        auto [prefix, main] = esNucleusParts(segments, syllable.nucleus);
        std::u32string mark;
        if (index == stressed) {
            if (stress == Stress::primary) mark = esPrimaryMark;
            if (stress == Stress::secondary) mark = esSecondaryMark;
        } else if (stress == Stress::primary && index + 1 < stressed && index % 2 == 0) {
            mark = esSecondaryMark;
        }
        // A stressed e opens before n when another consonant follows, whether in the same syllable
        // or the next. "cuento" gets ɛ, while "bien", ending in n, keeps e.
        if (index == stressed && stress == Stress::primary && main == U"e" && !syllable.coda.empty() &&
            segments[syllable.coda.front()].phone == U"n" &&
            (syllable.coda.size() > 1 ||
             (index + 1 < syllables.size() && !syllables[index + 1].onset.empty())))
            main = U"ɛ";
        for (const auto i : syllable.onset) out += segments[i].phone;
        // The mark stands directly before the vowel, not before the syllable's consonants: "casa"
        // becomes kˈasa.
        out += prefix + mark + main;
        for (const auto i : syllable.coda) out += segments[i].phone;
    }
    return out;
}

std::u32string esPronounce(std::u32string_view lower, Stress stress) {
    constexpr std::u32string_view suffix = U"mente";
    // Adverbs in -mente keep the stress of their stem and add one of their own: "claramente"
    // becomes klˈaɾamˈente. The ending is a fixed string because the spelling rules would open its
    // e. The length test leaves a stem of at least two letters.
    if (stress == Stress::primary && lower.size() >= 7 && lower.ends_with(suffix))
        return esPronounce(lower.substr(0, lower.size() - suffix.size()), Stress::primary) + U"mˈente";
    return esPronounceLetters(lower, stress);
}

// Adjusts consonants to their neighbours. The previous argument is the last phone of the preceding
// word, or none after a pause. With firstOnly set, just the first sounding phone may change and
// the rest is copied as stored.
std::u32string esApplyAllophones(std::u32string_view word, std::optional<char32_t> previous, bool firstOnly) {
    std::u32string out;
    bool examined = false;
    for (std::size_t i = 0; i < word.size(); ++i) {
        const char32_t scalar = word[i];
        if (esIsMark(scalar) || (firstOnly && examined)) {
            out.push_back(scalar);
            continue;
        }
        examined = true;
        std::optional<char32_t> next;
        // Stress marks are not sounds, so the following phone is looked up past them.
        for (std::size_t j = i + 1; j < word.size(); ++j) {
            if (!esIsMark(word[j])) {
                next = word[j];
                break;
            }
        }
        // A nasal counts like a pause here, because b, d and ɡ keep their hard form after both:
        // the b of "ambos" stays, while that of "lobo" becomes β.
        const bool afterPause = !previous || esContains(esNasalPhones, *previous);
        const bool voicedContext =
            next && (esContains(esVowelPhones, *next) || esContains(U"ɾlwjr", *next)) && !afterPause;
        std::u32string written(1, scalar);
        // b softens without regard to most following sounds, even at the end of a word, whereas d
        // and ɡ also need a vowel, liquid or glide after them.
        if (scalar == U'b' && !afterPause && next != U't') {
            written = U"β";
        } else if (scalar == U'd' && voicedContext) {
            written = U"ð";
        } else if (scalar == U'ɡ' && voicedContext) {
            written = U"ɣ";
        } else if (scalar == U'n' && next && esContains(U"bpf", *next)) {
            written = U"m";
        } else if (scalar == U'n' && next && esContains(U"ɡx", *next)) {
            written = U"ŋ";
        } else if (scalar == U'p' && next == U't') {
            written = U"pː";
        }
        out += written;
        // The phone as written, not as read, becomes the context for the next one.
        previous = written.back();
    }
    return out;
}

std::u32string esSpellAcronym(std::u32string_view lower) {
    std::vector<std::u32string> names;
    for (const char32_t letter : lower) {
        const auto found = esTables().letterNames.find(letter);
        if (found != esTables().letterNames.end()) names.push_back(esPronounce(phonemeScalars(found->second), Stress::primary));
    }
    std::u32string out;
    for (std::size_t i = 0; i < names.size(); ++i) {
        // Only the last letter name keeps its primary mark, so "DVD" is stressed as one word:
        // dˌeˌubedˈe before the sound adjustments.
        if (i + 1 < names.size()) std::replace(names[i].begin(), names[i].end(), esPrimaryMark, esSecondaryMark);
        out += names[i];
    }
    return out;
}

enum class EsItemKind { word, acronym, punctuation };

// The lowered text feeds the rules and the general table; the original spelling is kept for the
// case-sensitive table.
struct EsItem {
    EsItemKind kind = EsItemKind::word;
    std::u32string text;
    std::string written;
    Stress stress = Stress::primary;
};

std::string esJoinTokens(const std::vector<EsToken>& tokens) {
    std::u32string out;
    for (const auto& token : tokens) {
        if (token.isWord) {
            out += token.text + U" ";
        } else if (esContains(esClosingPunctuation, token.text.front())) {
            while (!out.empty() && out.back() == U' ') out.pop_back();
            out += token.text + U" ";
        } else if (esContains(esOpeningPunctuation, token.text.front())) {
            out += token.text;
        } else {
            out += token.text + U" ";
        }
    }
    return platform::trimmingWhitespaceAndNewlines(phonemeUtf8(out));
}

} // namespace

// Uses the spelling rules alone, with no tables and no adjustment to neighbouring sounds.
// Composing first matters: a separate combining accent would be dropped later, and the stress it
// marks with it.
std::string pronounceWord(std::string_view word, Stress stress) {
    const auto lower = phonemeScalars(platform::lowercased(platform::canonicalComposition(word)));
    return phonemeUtf8(esPronounce(lower, stress));
}

std::string phonemize(std::string_view text, const PhonemeTable& lower, const PhonemeTable& caseSensitive) {
    std::u32string prepared = phonemeScalars(platform::canonicalComposition(text));
    for (char32_t& scalar : prepared) {
        if (scalar == U'«') scalar = U'“';
        else if (scalar == U'»') scalar = U'”';
        else if (scalar == U'\'') scalar = U' ';
    }
    const auto tokens = esSplitIntoTokens(prepared);
    const auto& tables = esTables();

    std::vector<EsItem> items;
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        const auto& token = tokens[i];
        const std::string written = phonemeUtf8(token.text);
        if (!token.isWord) {
            items.push_back({EsItemKind::punctuation, token.text, written, Stress::none});
            continue;
        }
        const std::string lowered = platform::lowercased(written);
        Stress stress = Stress::primary;
        if (tables.unstressedWords.contains(lowered)) stress = Stress::none;
        else if (tables.secondaryStressWords.contains(lowered)) stress = Stress::secondary;
        // A function word right before a pause regains full stress, and the end of the text counts
        // as a full stop. This overrides the two word lists above.
        const std::u32string nextText = i + 1 < tokens.size() ? tokens[i + 1].text : U".";
        if (nextText.size() == 1 && esContains(esPausePunctuation, nextText.front())) stress = Stress::primary;
        items.push_back({esIsAcronym(written) ? EsItemKind::acronym : EsItemKind::word, phonemeScalars(lowered), written,
                         stress});
    }

    // State carried from word to word: whether a pause has just occurred, and the last sounding
    // phone since then. The phone is ignored while the flag is set.
    bool atBoundary = true;
    std::optional<char32_t> previousPhone;
    std::vector<EsToken> output;
    for (const auto& item : items) {
        if (item.kind == EsItemKind::punctuation) {
            output.push_back({item.text, false});
            if (esContains(esPausePunctuation, item.text.front())) {
                atBoundary = true;
                previousPhone.reset();
            }
            continue;
        }
        std::u32string pronunciation;
        bool fromLexicon = false;
        if (item.kind == EsItemKind::acronym) {
            pronunciation = esSpellAcronym(item.text);
        } else {
            // Words with reduced or no stress skip both tables and follow the rules at their own
            // stress level. For the others, the exact spelling is tried before the lowercase one.
            if (item.stress == Stress::primary) {
                const std::string* stored = nullptr;
                if (const auto found = caseSensitive.find(item.written); found != caseSensitive.end()) {
                    stored = &found->second;
                } else if (const auto hit = lower.find(phonemeUtf8(item.text)); hit != lower.end()) {
                    stored = &hit->second;
                }
                if (stored) {
                    pronunciation = phonemeScalars(*stored);
                    fromLexicon = true;
                }
            }
            // The word "y" is always the bare vowel, without a mark even where it has full stress.
            if (!fromLexicon) pronunciation = item.text == U"y" ? U"i" : esPronounce(item.text, item.stress);
        }
        // A stored pronunciation is changed only at its first phone, where it meets the previous
        // word; one built by rule is adjusted throughout.
        pronunciation = esApplyAllophones(pronunciation, atBoundary ? std::nullopt : previousPhone, fromLexicon);
        const std::u32string bare = esWithoutMarks(pronunciation);
        // Now the previous word's last phone adapts to this one: "un beso" ends its first word in
        // m and "un gato" in ŋ. This runs after the adjustment above, which leaves b and ɡ hard
        // after n, so the tests match. A sign between the words prevents the change.
        if (!atBoundary && !bare.empty() && !output.empty() && output.back().isWord) {
            std::u32string& last = output.back().text;
            const char32_t first = bare.front();
            if (!last.empty() && last.back() == U'n' && (first == U'p' || first == U'b')) {
                last.back() = U'm';
            } else if (!last.empty() && last.back() == U'n' && (first == U'ɡ' || first == U'x')) {
                last.back() = U'ŋ';
            } else if (!last.empty() && last.back() == U'd' && esContains(U"aeiou", first)) {
                last.back() = U'ð';
            }
        }
        output.push_back({pronunciation, true});
        // A word that yields no sound leaves the state as it was, so the next word still counts as
        // following the pause.
        atBoundary = atBoundary && bare.empty();
        if (!bare.empty()) previousPhone = bare.back();
    }
    return esJoinTokens(output);
}

} // namespace halvenmoor::SpanishG2P
