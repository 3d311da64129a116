/*
 * Works on syllables after their pinyin has been split into letters and tone: merge and the two
 * apply functions change a list in place, and encode spells one syllable as a vocabulary token.
 * Merging removes entries, so word ranges for the tagged sandhi variant have to index the list as
 * it stands after merging. Sandhi has to be finished before encode is called, because the tone
 * digit becomes part of the token. The symbol tables are constant and also feed the list of known
 * symbols.
 */
#include "Halvenmoor/TTS/TextFrontEnd/Mandarin/MandarinSyllableRules.hpp"

#include <array>
#include <unordered_map>
#include <utility>

#include "Halvenmoor/TTS/Kokoro/KokoroAneError.hpp"

namespace halvenmoor {

namespace MandarinErhua {

void merge(std::vector<MandarinSyllable>& syllables) {
    if (syllables.size() < 2) return;
    // Signed because the step of 2 below can take the index from 1 to -1, where an unsigned one
    // would wrap and keep the loop going.
    std::ptrdiff_t index = static_cast<std::ptrdiff_t>(syllables.size()) - 1;
    // Going backwards means an erase shifts only syllables that were already visited.
    while (index >= 1) {
        MandarinSyllable& previous = syllables[static_cast<std::size_t>(index - 1)];
        // In hua er er the last er stays, since its neighbour is also er; the middle one is then
        // folded into hua.
        if (syllables[static_cast<std::size_t>(index)].base == "er" && !previous.base.empty() && previous.base != "er") {
            previous.erhua = true;
            syllables.erase(syllables.begin() + index);
            // The syllable just marked is known not to be er, so it needs no visit of its own.
            index -= 2;
        } else {
            index -= 1;
        }
    }
}

} // namespace MandarinErhua

namespace {

/// Every maximal run of two or more third tones in [begin, end) turns all but its last to 2.
void sandhiThirdToneRuns(std::vector<MandarinSyllable>& syllables, std::size_t begin, std::size_t end) {
    std::size_t index = begin;
    while (index < end) {
        if (syllables[index].tone != 3) {
            ++index;
            continue;
        }
        std::size_t runEnd = index;
        while (runEnd < end && syllables[runEnd].tone == 3) ++runEnd;
        // Stops one short of the end of the run: 3 3 3 becomes 2 2 3, and a single third tone is
        // left alone.
        for (std::size_t inRun = index; inRun + 1 < runEnd; ++inRun) syllables[inRun].tone = 2;
        index = runEnd;
    }
}

/// 一 before a tone: 1, 2 and 3 make it 4, 4 makes it 2, neutral keeps it 1.
int sandhiToneOfYi(int nextTone) {
    if (nextTone >= 1 && nextTone <= 3) return 4;
    if (nextTone == 4) return 2;
    return 1;
}

} // namespace

namespace MandarinToneSandhi {

void apply(std::vector<MandarinSyllable>& syllables) {
    if (syllables.size() < 2) return;
    for (std::size_t index = 0; index + 1 < syllables.size(); ++index) {
        MandarinSyllable& syllable = syllables[index];
        // The pass runs left to right, so this is still the neighbour's tone from before sandhi.
        const int nextTone = syllables[index + 1].tone;
        // A syllable carries no character, so 不 and 一 are recognised by pinyin and tone alone, as
        // bu4 and yi1.
        if (syllable.base == "bu" && syllable.tone == 4) {
            if (nextTone == 4) syllable.tone = 2;
        } else if (syllable.base == "yi" && syllable.tone == 1) {
            syllable.tone = sandhiToneOfYi(nextTone);
        }
    }
    // Does not upset the results above: the 一 rule treats a following 2 and 3 alike, and the 不
    // rule looks only for a 4.
    sandhiThirdToneRuns(syllables, 0, syllables.size());
}

} // namespace MandarinToneSandhi

namespace MandarinToneSandhiPOS {

void apply(std::vector<MandarinSyllable>& syllables, const std::vector<WordRange>& words,
           const std::vector<std::string>& tags) {
    // Both checks come before the first write, so a throw leaves the syllables as they were, and
    // the loops below can index without further tests.
    if (words.size() != tags.size())
        throw KokoroAneError::inputProcessingFailed("tone sandhi got " + std::to_string(words.size()) + " words but " +
                                                    std::to_string(tags.size()) + " tags");
    for (const WordRange& word : words)
        if (word.lowerBound > word.upperBound || word.upperBound > syllables.size())
            throw KokoroAneError::inputProcessingFailed(
                "tone sandhi word range " + std::to_string(word.lowerBound) + "..<" + std::to_string(word.upperBound) +
                " lies outside " + std::to_string(syllables.size()) + " syllables");
    if (syllables.size() < 2) return;

    // -1 marks a syllable that no word covers. Where ranges overlap, the later word wins.
    std::vector<std::ptrdiff_t> wordOfSyllable(syllables.size(), -1);
    for (std::size_t word = 0; word < words.size(); ++word)
        for (std::size_t index = words[word].lowerBound; index < words[word].upperBound; ++index)
            wordOfSyllable[index] = static_cast<std::ptrdiff_t>(word);

    for (std::size_t index = 0; index + 1 < syllables.size(); ++index) {
        MandarinSyllable& syllable = syllables[index];
        const int nextTone = syllables[index + 1].tone;
        if (syllable.base == "bu" && syllable.tone == 4) {
            // The same letters on both sides mark a question such as 是不是, shi bu shi, where 不
            // keeps its fourth tone. Tones are not compared.
            const bool questionForm = index > 0 && syllables[index - 1].base == syllables[index + 1].base;
            if (nextTone == 4 && !questionForm) syllable.tone = 2;
        } else if (syllable.base == "yi" && syllable.tone == 1) {
            const std::ptrdiff_t word = wordOfSyllable[index];
            // A one-syllable word tagged as a numeral is 一 used as a number, which keeps tone 1. A
            // syllable outside any word follows the ordinary rule.
            const bool standaloneNumeral = word >= 0 &&
                                           words[static_cast<std::size_t>(word)].upperBound -
                                                   words[static_cast<std::size_t>(word)].lowerBound ==
                                               1 &&
                                           tags[static_cast<std::size_t>(word)] == "m";
            if (!standaloneNumeral) syllable.tone = sandhiToneOfYi(nextTone);
        }
    }
    // Inside words first, then across boundaries, and the order shows in the result. Words of 2
    // and 1 third tones become 2 3 | 3 and then 2 2 3; words of 1 and 2 become 3 | 2 3, where the
    // boundary no longer has two third tones and stays.
    for (const WordRange& word : words) sandhiThirdToneRuns(syllables, word.lowerBound, word.upperBound);
    for (std::size_t word = 0; word + 1 < words.size(); ++word) {
        const WordRange& first = words[word];
        const WordRange& second = words[word + 1];
        // An empty word has no last or first syllable to compare, so the pair is skipped.
        if (first.upperBound <= first.lowerBound || second.upperBound <= second.lowerBound) continue;
        MandarinSyllable& last = syllables[first.upperBound - 1];
        if (last.tone == 3 && syllables[second.lowerBound].tone == 3) last.tone = 2;
    }
}

} // namespace MandarinToneSandhiPOS

namespace MandarinBopomofoMap {

namespace {

using SymbolPair = std::pair<std::string_view, std::string_view>;

// Two-letter initials first: they are matched as prefixes in this order.
constexpr std::array<SymbolPair, 21> bopomofoInitials{{
    {"zh", "ㄓ"}, {"ch", "ㄔ"}, {"sh", "ㄕ"}, {"b", "ㄅ"}, {"p", "ㄆ"}, {"m", "ㄇ"}, {"f", "ㄈ"},
    {"d", "ㄉ"},  {"t", "ㄊ"},  {"n", "ㄋ"},  {"l", "ㄌ"}, {"g", "ㄍ"}, {"k", "ㄎ"}, {"h", "ㄏ"},
    {"j", "ㄐ"},  {"q", "ㄑ"},  {"x", "ㄒ"},  {"r", "ㄖ"}, {"z", "ㄗ"}, {"c", "ㄘ"}, {"s", "ㄙ"},
}};

// Keys are the full finals that encode produces, not always the written ones: ii and iii are its
// own names for the i after z, c, s and after zh, ch, sh, r.
constexpr std::array<SymbolPair, 38> bopomofoFinals{{
    {"a", "ㄚ"},    {"o", "ㄛ"},   {"e", "ㄜ"},   {"ie", "ㄝ"},   {"ai", "ㄞ"},  {"ei", "ㄟ"},   {"ao", "ㄠ"},
    {"ou", "ㄡ"},   {"an", "ㄢ"},  {"en", "ㄣ"},  {"ang", "ㄤ"},  {"eng", "ㄥ"}, {"er", "ㄦ"},   {"i", "ㄧ"},
    {"u", "ㄨ"},    {"v", "ㄩ"},   {"ii", "ㄭ"},  {"iii", "十"},  {"ve", "月"},  {"ia", "压"},   {"ian", "言"},
    {"iang", "阳"}, {"iao", "要"}, {"in", "阴"},  {"ing", "应"},  {"iong", "用"}, {"iou", "又"}, {"ong", "中"},
    {"ua", "穵"},   {"uai", "外"}, {"uan", "万"}, {"uang", "王"}, {"uei", "为"}, {"uen", "文"},  {"ueng", "瓮"},
    {"uo", "我"},   {"van", "元"}, {"vn", "云"},
}};

// Syllables written with y or w have no initial here and are rewritten to their bare final. Whole
// syllables are compared, so the order of entries does not matter.
constexpr std::array<SymbolPair, 23> zeroInitialSpellings{{
    {"yi", "i"},    {"ya", "ia"},   {"ye", "ie"},  {"yao", "iao"}, {"you", "iou"}, {"yan", "ian"},
    {"yin", "in"},  {"yang", "iang"}, {"ying", "ing"}, {"yong", "iong"}, {"wu", "u"}, {"wa", "ua"},
    {"wo", "uo"},   {"wai", "uai"}, {"wei", "uei"}, {"wan", "uan"}, {"wen", "uen"}, {"wang", "uang"},
    {"weng", "ueng"}, {"yu", "v"},  {"yue", "ve"}, {"yuan", "van"}, {"yun", "vn"},
}};

// The views used as keys point at string literals, so the table can hold them for the whole run.
const std::unordered_map<std::string_view, std::string_view>& finalSymbolTable() {
    static const std::unordered_map<std::string_view, std::string_view> table(bopomofoFinals.begin(),
                                                                               bopomofoFinals.end());
    return table;
}

} // namespace

std::optional<std::string> encode(std::string_view syllable, int tone, bool erhua) {
    if (syllable.empty()) return std::nullopt;
    std::string_view base = syllable;
    for (const auto& [spelling, rewritten] : zeroInitialSpellings)
        if (base == spelling) {
            base = rewritten;
            break;
        }
    std::string_view initial;
    std::string_view initialSymbol;
    // The first prefix found wins: were z tried before zh, zhi would split into z and the unknown
    // final hi.
    for (const auto& [letters, symbol] : bopomofoInitials)
        if (base.starts_with(letters)) {
            initial = letters;
            initialSymbol = symbol;
            break;
        }
    std::string final(base.substr(initial.size()));
    if (final == "i") {
        if (initial == "z" || initial == "c" || initial == "s") final = "ii";
        else if (initial == "zh" || initial == "ch" || initial == "sh" || initial == "r") final = "iii";
    }
    // After j, q and x a written u stands for ü, so juan gets the final van and jun gets vn. This
    // must precede the expansion of un below, which would turn jun into uen first.
    if ((initial == "j" || initial == "q" || initial == "x") && final.starts_with('u')) final[0] = 'v';

    std::string token;
    // Pinyin shortens these finals only after an initial: gui holds uei, lun holds uen and liu
    // holds iou.
    if (!initial.empty()) {
        if (final == "ui") final = "uei";
        else if (final == "un") final = "uen";
        else if (final == "iu") final = "iou";
        token.append(initialSymbol);
    }
    // A bare initial passes without a final, so n with tone 2 becomes ㄋ2.
    if (!final.empty()) {
        const auto found = finalSymbolTable().find(final);
        if (found == finalSymbolTable().end()) return std::nullopt;
        token.append(found->second);
    }
    // The token order is fixed as initial, final, ㄦ, tone: hua with tone 4 and erhua is ㄏ穵ㄦ4. A
    // tone outside 1 to 5 adds no digit.
    if (erhua) token.append("ㄦ");
    if (tone >= 1 && tone <= 5) token.push_back(static_cast<char>('0' + tone));
    if (token.empty()) return std::nullopt;
    return token;
}

// The transparent comparator allows lookups by string_view without building a string.
const std::set<std::string, std::less<>>& allowedPunctuation() {
    static const std::set<std::string, std::less<>> punctuation{
        ";", ":", ",", ".", "!", "?", "/", "—", "…", "\"", "(", ")", "“", "”", " ",
    };
    return punctuation;
}

// The 21 initials come first, then the 38 finals. The ㄦ that encode appends for erhua is covered
// by the final er; tone digits are not in the list.
const std::vector<std::string>& initialAndFinalSymbols() {
    static const std::vector<std::string> symbols = [] {
        std::vector<std::string> all;
        for (const auto& entry : bopomofoInitials) all.emplace_back(entry.second);
        for (const auto& entry : bopomofoFinals) all.emplace_back(entry.second);
        return all;
    }();
    return symbols;
}

} // namespace MandarinBopomofoMap

} // namespace halvenmoor
