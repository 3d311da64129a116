// One group of words to one pronunciation per unit: phrases, part-of-speech guesses for
// homographs, pauses before pause words, and the contextual form of every word chosen from
// right to left.

#include <map>

#include "Halvenmoor/TTS/LuxTts/LuxTtsG2p.hpp"
#include "Halvenmoor/TTS/LuxTts/LuxTtsG2pText.hpp"
#include "Platform/Text/UnicodeText.hpp"

namespace halvenmoor {

// What a unit needs to know about its surroundings. Apart from the position flags, the values come
// from units to its right, which is why phonemizeGroup works backwards.
struct LuxTtsG2p::GroupContext {
    bool isLast = false;
    bool atStart = false;
    // First character of the following unit's phonemes, stress marks skipped. Unset for the last
    // unit and when the following unit produced no phonemes.
    std::optional<std::string> next;
    bool nextIsVowel = false;
    bool followedByPause = false;
    bool anyStressAfter = false;
};

namespace {

// A stretch of items pronounced together: a phrase covers two or more, the other kinds one. The
// phrase pointer refers to an entry in the shared tables and is null for the other kinds.
struct LuxUnit {
    enum class Kind { phrase, word, hyph, literal };
    Kind kind = Kind::word;
    const LuxTtsG2p::PhraseEntry* phrase = nullptr;
    std::size_t first = 0;
    std::size_t count = 1;
    std::optional<std::string> homographKey;
    // Asks for a pause before this unit, so it affects the unit on its left.
    bool pauseFlag = false;
};

bool luxContainsPrimaryStress(const std::string& phonemes) { return phonemes.find("ˈ") != std::string::npos; }

} // namespace

// The order settles conflicts when several counters are running: verb beats past, and past beats
// noun. The verbs counter counts only for a word ending in "s"; other words fall through to the
// later tests.
std::optional<std::string> LuxTtsG2p::homographKey(const std::string& word, int verb, int verbs, int noun, int past) {
    if (verb > 0) return "verb";
    if (verbs > 0 && luxg2p::endsWith(platform::lowercased(word), "s")) return "verb";
    if (past > 0) return "past";
    if (noun > 0) return "noun";
    return std::nullopt;
}

std::optional<std::string> LuxTtsG2p::firstNonStressCharacter(const std::string& text) {
    for (const auto& character : platform::characters(text))
        if (character != "ˈ" && character != "ˌ") return std::string(character);
    return std::nullopt;
}

// Also true for empty text; callers test isShoutedWord first, which requires two characters.
bool LuxTtsG2p::isAllLetters(const std::string& text) {
    for (const auto& character : platform::characters(text))
        if (!luxg2p::isLetterCharacter(character)) return false;
    return true;
}

// Picks one form of a lexicon row, most decisive context first, with the plain form standing in
// for a missing final or pause form. At the end of a group nothing follows, so the forms that link
// to a next sound are never considered there.
std::string LuxTtsG2p::chooseRow(const Row& row, bool stressFlag, bool startAllowed, const GroupContext& context,
                                 bool* tookUnstressed) const {
    if (context.isLast) return row.final.value_or(row.mid);
    if (row.unstr && !stressFlag && !context.followedByPause) {
        if (tookUnstressed) *tookUnstressed = true;
        const auto& u = *row.unstr;
        // An empty plain form must leave here: its last character would be empty, and every string
        // ends with an empty suffix.
        if (!row.vowel || !context.nextIsVowel || row.mid.empty()) return u;
        const auto c = luxg2p::lastCharacter(row.mid);
        if (*row.vowel == row.mid + "ɹ" && luxg2p::endsWith(u, c)) return u + "ɹ";
        // Carries the change before a vowel over to the unstressed form. With plain "ɪt", vowel
        // form "ɪɾ" and unstressed "ət", the vowel form is the plain one with its last sound
        // replaced by ɾ, and "ət" also ends in t, so the result is "əɾ". The test above does the
        // same for an added ɹ.
        if (*row.vowel == luxg2p::droppingLastCharacters(row.mid, 1) + "ɾ" && luxg2p::endsWith(u, c))
            return luxg2p::droppingLastCharacters(u, 1) + "ɾ";
        return u;
    }
    // Tested before the ɹ and vowel forms, so a word does not link to the next one across a pause.
    if (context.followedByPause) return row.pause.value_or(row.mid);
    if (context.next == "ɹ" && row.rvar) return *row.rvar;
    if (context.nextIsVowel && row.vowel) return *row.vowel;
    // Comes after the linking forms: a first word that has a matching ɹ or vowel form uses that
    // and not its start form.
    if (startAllowed && context.atStart && row.start) return *row.start;
    return row.mid;
}

// A lexicon entry for the whole compound wins. Otherwise the parts are joined without spaces, and
// only the last one, which touches the next unit, adapts to the context; the others take their
// plain form.
std::string LuxTtsG2p::phonemizeHyphenated(const std::vector<std::string>& parts, const GroupContext& context) const {
    std::string compound;
    for (const auto& part : parts) compound += (compound.empty() ? "" : "-") + part;
    if (const auto row = lookupRow(compound)) return chooseRow(*row, context.anyStressAfter, true, context, nullptr);
    std::string result;
    for (std::size_t index = 0; index < parts.size(); ++index) {
        const auto& part = parts[index];
        const auto row = lookupRow(part);
        if (index + 1 < parts.size()) {
            result += row ? row->mid : phonemizeUnknown(part);
        } else if (luxg2p::isShoutedWord(part) && isAllLetters(part) && !tables_->allcapsWords.count(platform::lowercased(part))) {
            result += spellOut(part);
        } else if (!row) {
            result += phonemizeUnknown(part);
        } else {
            // The start form is ruled out because this part has others before it, even when the
            // compound opens the group.
            result += chooseRow(*row, context.anyStressAfter, false, context, nullptr);
        }
    }
    return result;
}

// Works in three passes: items are gathered into units, a left-to-right pass guesses parts of
// speech and places pauses, and a right-to-left pass chooses pronunciations. The result has one
// string per unit, so it is shorter than the items when phrases match, and empty for no items.
std::vector<std::string> LuxTtsG2p::phonemizeGroup(const std::vector<Item>& items, const std::vector<bool>& breakFlags) const {
    const std::size_t n = items.size();
    // A set flag means a break before that item. Indexes past the end of the flags count as no
    // break, so a short or empty vector is accepted.
    const auto flag = [&](std::size_t index) { return index < breakFlags.size() && breakFlags[index]; };
    const auto& t = *tables_;

    // E1. Units.
    std::vector<LuxUnit> units;
    for (std::size_t i = 0; i < n;) {
        if (items[i].kind != Item::Kind::word) {
            units.push_back({items[i].kind == Item::Kind::hyph ? LuxUnit::Kind::hyph : LuxUnit::Kind::literal, nullptr, i, 1, {}, false});
            ++i;
            continue;
        }
        const std::size_t longest = std::min<std::size_t>(static_cast<std::size_t>(std::max<std::int64_t>(t.maxPhraseLength, 0)), n - i);
        bool matched = false;
        // The longest match wins, so a three-word phrase is taken before a two-word one inside it.
        // Single words are left to the word unit below.
        for (std::size_t length = longest; length >= 2 && !matched; --length) {
            bool usableWords = true;
            std::string key;
            for (std::size_t k = i; k < i + length; ++k) {
                // A break before the first word is harmless, but one before a later word would
                // fall inside the phrase, so it rules the phrase out.
                if (items[k].kind != Item::Kind::word || (k > i && flag(k))) usableWords = false;
                key += (k > i ? " " : "") + platform::lowercased(items[k].text);
            }
            if (!usableWords) continue;
            const auto found = t.phrases.find(key);
            if (found == t.phrases.end()) continue;
            const auto& entry = found->second;
            const bool endsGroup = i + length == n;
            // Accepts an entry only if it has a form that could apply at this position; one with
            // just a final form is useless in mid-group. Passing does not guarantee a match later,
            // since a vowel form still depends on the next sound.
            const bool usable = entry.mid || entry.midcap || entry.vowel || entry.rvar || (endsGroup && entry.final) ||
                                (i == 0 && (entry.start || entry.startcap) && (endsGroup || !entry.atEndOnly));
            if (!usable) continue;
            units.push_back({LuxUnit::Kind::phrase, &entry, i, length, {}, false});
            i += length;
            matched = true;
        }
        if (!matched) units.push_back({LuxUnit::Kind::word, nullptr, i++, 1, {}, false});
    }

    // E2. Part of speech and pauses.
    static const std::map<std::string, std::string> contractionBases{{"won't", "will"}, {"can't", "can"}, {"shan't", "shall"}};
    // The first four count how many more words an expectation lasts; count is the number of items
    // since the last break or inserted pause.
    int verb = 0, verbs = 0, noun = 0, past = 0, count = 0;
    for (auto& unit : units) {
        if (flag(unit.first)) count = 0;
        if (unit.kind == LuxUnit::Kind::word) {
            const auto& word = items[unit.first].text;
            // Read before this word updates the counters, so the guess rests only on the words to
            // its left.
            unit.homographKey = homographKey(word, verb, verbs, noun, past);
            // A pause goes before a pause word only when at least two items have gone by and
            // something follows it. With "and" as a pause word, "bread and butter and jam" gets no
            // pause at the first "and" (count 1) but one at the second (count 3).
            if (t.pauseWords.count(platform::lowercased(word)) && count >= 2 && unit.first + 1 != n) {
                unit.pauseFlag = true;
                count = 0;
            }
        }
        for (std::size_t k = unit.first; k < unit.first + unit.count; ++k) {
            if (items[k].kind == Item::Kind::word) {
                const auto& word = items[k].text;
                const auto lower = luxg2p::replacingCurlyApostrophes(platform::lowercased(word));
                bool extend = false;
                // A lowercase "i" sets no expectation, unlike the pronoun "I", but it still uses
                // up a step of the counters.
                if (!(lower == "i" && word != "I")) {
                    std::string base = lower;
                    if (const auto found = contractionBases.find(lower); found != contractionBases.end()) base = found->second;
                    else if (luxg2p::endsWith(lower, "n't")) base = lower.substr(0, lower.size() - 3);
                    else if (luxg2p::endsWith(lower, "'ll")) base = "will";
                    else if (luxg2p::endsWith(lower, "'ve")) base = "have";
                    else if (luxg2p::endsWith(lower, "'s")) base = "is";
                    if (t.pastf.count(base)) {
                        // The word that sets a counter also lowers it below unless it is an
                        // extending word, so 3 normally covers the next two words and the 2 used
                        // in the other branches covers one.
                        verb = 0, noun = 0, past = 3;
                    } else if (t.verbf.count(base)) {
                        verb = 2, verbs = 0, noun = 0;
                    } else if (t.verbsf.count(base)) {
                        verb = 0, past = 0, noun = 0, verbs = 2;
                    } else if (t.nounf.count(base)) {
                        verb = 0, past = 0, verbs = 0, noun = 2;
                    }
                    extend = t.verbextend.count(base) > 0;
                }
                // An extending word leaves the counters as they are, so the expectation reaches
                // past it. If a word sets verb to 2, it drops to 1; an extending word keeps it at
                // 1, and the word after that is still read as a verb.
                if (!extend)
                    for (int* counter : {&verb, &verbs, &noun, &past})
                        if (*counter > 0) --*counter;
            }
            if (!unit.pauseFlag) ++count;
        }
    }

    // E3. Pronunciations, right to left.
    std::vector<std::string> result(units.size());
    std::optional<std::string> next;
    bool followedByPause = false, stressAfter = false, anyStressAfter = false;
    // Right to left, because each choice needs the first sound of the unit after it, which must
    // already be pronounced. The decrement inside the condition lets the unsigned index reach 0
    // and stop.
    for (std::size_t u = units.size(); u-- > 0;) {
        const auto& unit = units[u];
        GroupContext context;
        context.isLast = unit.first + unit.count == n;
        context.atStart = unit.first == 0;
        context.next = next;
        context.nextIsVowel = next && luxg2p::inCharacterSet(luxg2p::vowelSet, *next);
        context.followedByPause = followedByPause;
        context.anyStressAfter = anyStressAfter;
        std::string phonemes;
        switch (unit.kind) {
        case LuxUnit::Kind::word: {
            const auto& word = items[unit.first].text;
            const auto lower = platform::lowercased(word);
            // Spelling comes before the homographs and the lexicon, so a word in capitals is
            // spelled even if it has an entry, unless the all-caps list names it. The letter test
            // keeps out digits, which also count as shouted.
            if (luxg2p::isShoutedWord(word) && isAllLetters(word) && !t.allcapsWords.count(lower)) {
                phonemes = spellOut(word);
                break;
            }
            if (unit.homographKey) {
                // When the word has no homograph entry, or none for the guessed part of speech,
                // control falls through to the lexicon.
                if (const auto tags = t.homographs.find(lower); tags != t.homographs.end()) {
                    if (const auto found = tags->second.find(*unit.homographKey); found != tags->second.end()) {
                        phonemes = found->second;
                        break;
                    }
                }
            }
            const auto row = lookupRow(word);
            if (!row) {
                phonemes = phonemizeUnknown(word);
                break;
            }
            bool unstressed = false;
            phonemes = chooseRow(*row, stressAfter, true, context, &unstressed);
            if (unstressed) stressAfter = false;
            break;
        }
        case LuxUnit::Kind::phrase: {
            const auto& entry = *unit.phrase;
            const auto& firstWord = items[unit.first].text;
            const auto characters = platform::characters(firstWord);
            const bool capital = !characters.empty() && luxg2p::isUpperCharacter(characters.front());
            // The linking forms need a following unit with no pause in between.
            const bool open = !context.isLast && !followedByPause;
            // The start forms come first, so a phrase that fills the whole group takes its start
            // form before its final one.
            if (context.atStart && capital && entry.startcap) phonemes = *entry.startcap;
            else if (context.atStart && entry.start) phonemes = *entry.start;
            else if (context.isLast && entry.final) phonemes = *entry.final;
            else if (open && next == "ɹ" && entry.rvar) phonemes = *entry.rvar;
            else if (open && context.nextIsVowel && entry.vowel) phonemes = *entry.vowel;
            else if (!context.isLast && capital && entry.midcap) phonemes = *entry.midcap;
            else if (!context.isLast && entry.mid) phonemes = *entry.mid;
            else {
                // No form fits, for instance a phrase with only a vowel form before a consonant.
                // The words are then read one by one in their plain form, and only the last word
                // of the group may take its final form.
                for (std::size_t k = unit.first; k < unit.first + unit.count; ++k) {
                    const auto& word = items[k].text;
                    const auto row = lookupRow(word);
                    std::string spoken;
                    if (!row) spoken = phonemizeUnknown(word);
                    else if (context.isLast && k + 1 == unit.first + unit.count) spoken = row->final.value_or(row->mid);
                    else spoken = row->mid;
                    phonemes += (k > unit.first ? " " : "") + spoken;
                }
            }
            break;
        }
        case LuxUnit::Kind::hyph:
            phonemes = phonemizeHyphenated(items[unit.first].parts, context);
            stressAfter = anyStressAfter;
            break;
        case LuxUnit::Kind::literal: phonemes = items[unit.first].text; break;
        }
        next = firstNonStressCharacter(phonemes);
        // Updated after the unit is pronounced, so a unit sees only the stress to its right.
        // Secondary stress does not count.
        if (luxContainsPrimaryStress(phonemes)) stressAfter = anyStressAfter = true;
        // Both conditions describe a pause before this unit, which is a pause after the unit
        // handled next.
        followedByPause = unit.pauseFlag || flag(unit.first);
        result[u] = std::move(phonemes);
    }
    return result;
}

} // namespace halvenmoor
