/*
 * Turns segmented Japanese words into phoneme tokens. The words are first regrouped: neighbours of
 * one character type whose joined surface is in the word list become a single word. Each resulting
 * word is then converted, either copied, mapped character by character, or read kana by kana with
 * a look at the kana on both sides. The result is a list of tokens whose flag tells whether a
 * space follows, set from the brackets and punctuation around them. A separate last step works on
 * joined text and removes spaces around glottal stops.
 */
#include "Halvenmoor/TTS/TextFrontEnd/JapaneseCutlet.hpp"

#include <unordered_map>
#include <unordered_set>

#include "Platform/Text/UnicodeText.hpp"

namespace halvenmoor::JapaneseCutlet {

namespace {

using KanaTable = std::unordered_map<std::string, std::string>;

// Keys are one or two characters, in hiragana except for ヷ to ヺ, which katakanaToHiragana leaves
// alone. The two combining sound marks map to empty text, so a key can be present and still give
// no phoneme; callers that look at the first scalar have to test for that.
const KanaTable& kanaPhonemes() {
    static const KanaTable table{
        {"ぁ", "a"},
        {"あ", "a"},
        {"ぃ", "i"},
        {"い", "i"},
        {"ぅ", "ɯ"},
        {"う", "ɯ"},
        {"ぇ", "e"},
        {"え", "e"},
        {"ぉ", "o"},
        {"お", "o"},
        {"か", "ka"},
        {"が", "ɡa"},
        {"き", "kʲi"},
        {"ぎ", "ɡʲi"},
        {"く", "kɯ"},
        {"ぐ", "ɡɯ"},
        {"け", "ke"},
        {"げ", "ɡe"},
        {"こ", "ko"},
        {"ご", "ɡo"},
        {"さ", "sa"},
        {"ざ", "ʣa"},
        {"し", "ɕi"},
        {"じ", "ʥi"},
        {"す", "sɨ"},
        {"ず", "zɨ"},
        {"せ", "se"},
        {"ぜ", "ʣe"},
        {"そ", "so"},
        {"ぞ", "ʣo"},
        {"た", "ta"},
        {"だ", "da"},
        {"ち", "ʨi"},
        {"ぢ", "ʥi"},
        {"つ", "ʦɨ"},
        {"づ", "zɨ"},
        {"て", "te"},
        {"で", "de"},
        {"と", "to"},
        {"ど", "do"},
        {"な", "na"},
        {"に", "ɲi"},
        {"ぬ", "nɯ"},
        {"ね", "ne"},
        {"の", "no"},
        {"は", "ha"},
        {"ば", "ba"},
        {"ぱ", "pa"},
        {"ひ", "çi"},
        {"び", "bʲi"},
        {"ぴ", "pʲi"},
        {"ふ", "ɸɯ"},
        {"ぶ", "bɯ"},
        {"ぷ", "pɯ"},
        {"へ", "he"},
        {"べ", "be"},
        {"ぺ", "pe"},
        {"ほ", "ho"},
        {"ぼ", "bo"},
        {"ぽ", "po"},
        {"ま", "ma"},
        {"み", "mʲi"},
        {"む", "mɯ"},
        {"め", "me"},
        {"も", "mo"},
        {"ゃ", "ja"},
        {"や", "ja"},
        {"ゅ", "jɯ"},
        {"ゆ", "jɯ"},
        {"ょ", "jo"},
        {"よ", "jo"},
        {"ら", "ɾa"},
        {"り", "ɾʲi"},
        {"る", "ɾɯ"},
        {"れ", "ɾe"},
        {"ろ", "ɾo"},
        {"ゎ", "βa"},
        {"わ", "βa"},
        {"ゐ", "i"},
        {"ゑ", "e"},
        {"を", "o"},
        {"ゔ", "vɯ"},
        {"ゕ", "ka"},
        {"ゖ", "ke"},
        {"ヷ", "va"},
        {"ヸ", "vʲi"},
        {"ヹ", "ve"},
        {"ヺ", "vo"},
        {"いぇ", "je"},
        {"うぃ", "βi"},
        {"うぇ", "βe"},
        {"うぉ", "βo"},
        {"きぇ", "kʲe"},
        {"きゃ", "kʲa"},
        {"きゅ", "kʲɨ"},
        {"きょ", "kʲo"},
        {"ぎゃ", "ɡʲa"},
        {"ぎゅ", "ɡʲɨ"},
        {"ぎょ", "ɡʲo"},
        {"くぁ", "kᵝa"},
        {"くぃ", "kᵝi"},
        {"くぇ", "kᵝe"},
        {"くぉ", "kᵝo"},
        {"ぐぁ", "ɡᵝa"},
        {"ぐぃ", "ɡᵝi"},
        {"ぐぇ", "ɡᵝe"},
        {"ぐぉ", "ɡᵝo"},
        {"しぇ", "ɕe"},
        {"しゃ", "ɕa"},
        {"しゅ", "ɕɨ"},
        {"しょ", "ɕo"},
        {"じぇ", "ʥe"},
        {"じゃ", "ʥa"},
        {"じゅ", "ʥɨ"},
        {"じょ", "ʥo"},
        {"ちぇ", "ʨe"},
        {"ちゃ", "ʨa"},
        {"ちゅ", "ʨɨ"},
        {"ちょ", "ʨo"},
        {"ぢゃ", "ʥa"},
        {"ぢゅ", "ʥɨ"},
        {"ぢょ", "ʥo"},
        {"つぁ", "ʦa"},
        {"つぃ", "ʦʲi"},
        {"つぇ", "ʦe"},
        {"つぉ", "ʦo"},
        {"てぃ", "tʲi"},
        {"てゅ", "tʲɨ"},
        {"でぃ", "dʲi"},
        {"でゅ", "dʲɨ"},
        {"とぅ", "tɯ"},
        {"どぅ", "dɯ"},
        {"にぇ", "ɲe"},
        {"にゃ", "ɲa"},
        {"にゅ", "ɲɨ"},
        {"にょ", "ɲo"},
        {"ひぇ", "çe"},
        {"ひゃ", "ça"},
        {"ひゅ", "çɨ"},
        {"ひょ", "ço"},
        {"びゃ", "bʲa"},
        {"びゅ", "bʲɨ"},
        {"びょ", "bʲo"},
        {"ぴゃ", "pʲa"},
        {"ぴゅ", "pʲɨ"},
        {"ぴょ", "pʲo"},
        {"ふぁ", "ɸa"},
        {"ふぃ", "ɸʲi"},
        {"ふぇ", "ɸe"},
        {"ふぉ", "ɸo"},
        {"ふゅ", "ɸʲɨ"},
        {"ふょ", "ɸʲo"},
        {"みゃ", "mʲa"},
        {"みゅ", "mʲɨ"},
        {"みょ", "mʲo"},
        {"りゃ", "ɾʲa"},
        {"りゅ", "ɾʲɨ"},
        {"りょ", "ɾʲo"},
        {"ゔぁ", "va"},
        {"ゔぃ", "vʲi"},
        {"ゔぇ", "ve"},
        {"ゔぉ", "vo"},
        {"ゔゅ", "bʲɨ"},
        {"ゔょ", "bʲo"},
        {"。", "."},
        {"、", ","},
        {"？", "?"},
        {"！", "!"},
        {"「", "“"},
        {"」", "”"},
        {"『", "“"},
        {"』", "”"},
        {"：", ":"},
        {"；", ";"},
        {"（", "("},
        {"）", ")"},
        {"《", "("},
        {"》", ")"},
        {"【", "["},
        {"】", "]"},
        {"・", " "},
        {"，", ","},
        {"～", "—"},
        {"〜", "—"},
        {"—", "—"},
        {"«", "“"},
        {"»", "”"},
        {"\u309A", ""},
        {"\u3099", ""}};
    return table;
}

// Absence (nullopt) and an empty phoneme are different answers. The view points into the static
// table, so it stays valid after the call.
std::optional<std::string_view> kanaTableValue(std::string_view key) {
    const auto found = kanaPhonemes().find(std::string(key));
    if (found == kanaPhonemes().end()) return std::nullopt;
    return std::string_view(found->second);
}

std::string kanaValueOrEmpty(std::string_view key) { return std::string(kanaTableValue(key).value_or("")); }

// The small kana that can modify the kana before them. っ is left out because it has a sound of its
// own in kanaPhoneme, and ゎ, ゕ and ゖ because the table reads them alone.
bool kanaIsSmall(std::string_view c) {
    static const std::unordered_set<std::string_view> small{"ゃ", "ゅ", "ょ", "ぁ", "ぃ", "ぅ", "ぇ", "ぉ"};
    return small.contains(c);
}

/// The text without its last scalar.
std::string kanaDropLastScalar(std::string_view text) {
    // Works on scalars, not bytes: a vowel such as ɯ takes two bytes in UTF-8, and cutting one
    // byte would leave broken text.
    auto list = platform::scalars(text);
    if (!list.empty()) list.pop_back();
    return platform::utf8FromScalars(list);
}

bool kanaIsAscii(std::string_view text) {
    for (const char byte : text)
        if (static_cast<unsigned char>(byte) >= 0x80) return false;
    return true;
}

bool kanaIn(std::initializer_list<std::string_view> set, std::string_view value) {
    for (const auto item : set)
        if (item == value) return true;
    return false;
}

} // namespace

std::string katakanaToHiragana(std::string_view text) {
    std::string out;
    for (char32_t scalar : platform::scalars(text)) {
        // Hiragana lies 0x60 below katakana, so ア (U+30A2) becomes あ (U+3042). The range ends at ヶ
        // (U+30F6); the long-vowel mark ー (U+30FC) passes unchanged, and kanaPhoneme expects it in
        // that form.
        if (scalar >= 0x30A1 && scalar <= 0x30F6) scalar -= 0x60;
        platform::appendUtf8(out, scalar);
    }
    return out;
}

// The two strings run in parallel, so the position of a kana in the first picks its voiced form in
// the second: か gives が. Both must keep the same length and order. Kana without a voiced partner,
// such as な, give nullopt.
std::optional<std::string> voiced(std::string_view character) {
    static const auto plain = platform::characters("かきくけこさしすせそたちつてとはひふへほ");
    static const auto voicedForms = platform::characters("がぎぐげござじずぜぞだぢづでどばびぶべぼ");
    for (std::size_t i = 0; i < plain.size(); ++i)
        if (plain[i] == character) return std::string(voicedForms[i]);
    return std::nullopt;
}

// Phoneme of the kana c between its neighbours p and n, which are empty at the ends of a word. A
// two-kana pair is written when its second kana is reached, and its first kana yields nothing: in
// きゃ, き returns empty text and ゃ returns kʲa. The order of the tests matters, since the pair tests
// must come before the single-kana lookup or the pair would sound twice.
std::string kanaPhoneme(std::optional<std::string_view> p, std::string_view c, std::optional<std::string_view> n) {
    // A repeat mark sounds like the kana before it: かゝ ends in ka, and the voiced mark in かゞ gives
    // ɡa. At the start of a word there is nothing to repeat, so the result is empty.
    if (c == "ゝ" || c == "ヽ") return p ? kanaValueOrEmpty(*p) : std::string();
    if (c == "ゞ" || c == "ヾ") {
        if (!p) return std::string();
        const auto partner = voiced(*p);
        return partner ? kanaValueOrEmpty(*partner) : std::string();
    }
    if (c == "〃" || c == "々") return std::string();
    if (p) {
        if (const auto pair = kanaTableValue(std::string(*p) + std::string(c))) return std::string(*pair);
    }
    if (n) {
        if (kanaTableValue(std::string(c) + std::string(*n))) return std::string();
        if (kanaIsSmall(*n)) {
            if (c == "っ") return std::string();
            // A small kana that forms no table pair replaces the vowel of the kana before it. For
            // ふゃ, ɸɯ loses ɯ and gains ja, giving ɸja.
            return kanaDropLastScalar(kanaValueOrEmpty(c)) + kanaValueOrEmpty(*n);
        }
    }
    // Reached by a small kana that is not the second half of a table pair. After another kana, its
    // sound was already added by that kana's turn, so adding it here would double it.
    if (kanaIsSmall(c)) return std::string();
    if (c == "ー") return "ː";
    if (c == "っ") return "ʔ";
    if (c == "ん") {
        // ん takes its sound from the start of the next kana's phoneme: m before ば, ŋ before か, ɲ
        // before に, n before た, and ɴ elsewhere or at the end of the word. The empty test must
        // come first, because front() needs at least one scalar.
        const auto value = n ? kanaTableValue(*n) : std::nullopt;
        if (!value || value->empty()) return "ɴ";
        const auto f = platform::scalars(*value).front();
        if (f == U'm' || f == U'p' || f == U'b') return "m";
        if (f == U'k' || f == U'ɡ') return "ŋ";
        if (value->starts_with("ɲ") || value->starts_with("ʨ") || value->starts_with("ʥ")) return "ɲ";
        if (f == U'n' || f == U't' || f == U'd' || f == U'ɾ' || f == U'z') return "n";
        return "ɴ";
    }
    return kanaValueOrEmpty(c);
}

// ASCII surfaces pass through untouched whatever their type. Type 3 maps the surface and keeps
// characters that the table lacks, so 。 becomes a full stop. Type 6 converts the reading in hira
// instead of the surface. Other types give empty text.
std::string phonemes(const Word& word) {
    if (kanaIsAscii(word.surface)) return word.surface;
    std::string out;
    if (word.charType == 3) {
        for (const auto c : platform::characters(word.surface)) {
            const auto value = kanaTableValue(c);
            out += value ? *value : c;
        }
        return out;
    }
    if (word.charType != 6) return out;
    const auto chars = platform::characters(word.hira);
    for (std::size_t i = 0; i < chars.size(); ++i) {
        const std::optional<std::string_view> previous = i > 0 ? std::optional(chars[i - 1]) : std::nullopt;
        const std::optional<std::string_view> next = i + 1 < chars.size() ? std::optional(chars[i + 1]) : std::nullopt;
        out += kanaPhoneme(previous, chars[i], next);
    }
    return out;
}

// Joining the readings as well as the surfaces lets kanaPhoneme see neighbours across the old word
// borders. The type comes from the first word, which is enough because tokens passes only words of
// one type.
Word merge(const std::vector<Word>& words) {
    Word merged;
    for (const auto& word : words) {
        merged.surface += word.surface;
        merged.hira += word.hira;
    }
    if (!words.empty()) merged.charType = words.front().charType;
    return merged;
}

std::vector<Token> tokens(const std::vector<Word>& words, const std::set<std::string, std::less<>>& dictionaryWords) {
    std::vector<Word> merged;
    for (std::size_t i = 0; i < words.size();) {
        std::size_t runEnd = i + 1;
        while (runEnd < words.size() && words[runEnd].charType == words[i].charType) ++runEnd;
        // One word is the fallback when no joined surface is listed, so i moves forward on every
        // pass.
        std::size_t groupEnd = i + 1;
        // Tries the longest joined surface first. With words A, B and C in one run, ABC is looked
        // up, then AB, then A; if AB is listed it becomes one word and the search starts again at
        // C.
        for (std::size_t j = runEnd; j > i; --j) {
            std::string joined;
            for (std::size_t k = i; k < j; ++k) joined += words[k].surface;
            if (dictionaryWords.contains(joined)) {
                groupEnd = j;
                break;
            }
        }
        merged.push_back(merge(std::vector<Word>(words.begin() + static_cast<std::ptrdiff_t>(i),
                                                 words.begin() + static_cast<std::ptrdiff_t>(groupEnd))));
        i = groupEnd;
    }
    std::vector<Token> out;
    for (const auto& word : merged) {
        const std::string t = phonemes(word);
        // An opening bracket or quote wants a space before it and none after, so it also changes
        // the flag of the token already written. Quotes are tested on the surface, because 「 and 『
        // share one phoneme text; brackets are tested on the converted text, which covers （, 《 and
        // 【 at once.
        if (kanaIn({"「", "『", "«"}, word.surface) || kanaIn({"(", "["}, t)) {
            if (!out.empty()) out.back().space = true;
            out.push_back({t, false});
        } else if (kanaIn({"」", "』", "»"}, word.surface) || kanaIn({"]", ")", ".", ",", "?", "!", ":"}, t)) {
            // Closing marks and sentence punctuation do the reverse: they take back the space of
            // the token before them and ask for one after.
            if (!out.empty()) out.back().space = false;
            out.push_back({t, true});
        } else if (t == " ") {
            out.push_back({t, false});
        } else {
            out.push_back({t, true});
        }
    }
    for (auto& token : out) {
        // A っ can only still be here through a type 3 word, where characters missing from the
        // table are copied. The search goes on from the same position because erasing moves the
        // rest of the text there.
        for (auto at = token.surface.find("っ"); at != std::string::npos; at = token.surface.find("っ", at))
            token.surface.erase(at, std::string_view("っ").size());
    }
    return out;
}

// Decides on each space from its neighbours in the input, not in the output built so far. In "a ʔ
// b" both spaces go, giving "aʔb", while in ", ʔb" the space stays because punctuation comes
// before it.
std::string adjustGlottalStopSpacing(std::string_view text) {
    const auto chars = platform::characters(text);
    const std::initializer_list<std::string_view> punctuation = {"!", "\"", ",", ".", ":", ";", "?", "»", "—", "…", "”"};
    const std::initializer_list<std::string_view> openings = {"\"", "«", "“"};
    std::string out;
    for (std::size_t i = 0; i < chars.size(); ++i) {
        if (chars[i] != " ") {
            out += chars[i];
            continue;
        }
        const std::optional<std::string_view> p = i > 0 ? std::optional(chars[i - 1]) : std::nullopt;
        const std::optional<std::string_view> n = i + 1 < chars.size() ? std::optional(chars[i + 1]) : std::nullopt;
        bool keep = true;
        if (n == "ʔ" && p && !kanaIn(punctuation, *p)) keep = false;
        else if (p == "ʔ") keep = n && kanaIn(openings, *n);
        if (keep) out += ' ';
    }
    return out;
}

} // namespace halvenmoor::JapaneseCutlet
