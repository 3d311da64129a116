/*
 * Cuts timed Chinese and Japanese text into dictionary words and gives each new word a time
 * interval. segmentCJKRuns first lets rejoinBracketTags mend codes split over several words, then
 * gathers neighbouring CJK words of one speaker into runs and passes each run to tokenizeCJKRun.
 * There the run becomes a row of characters with interpolated times, the tokenizer proposes cuts
 * outside bracketed codes, and the cuts are adjusted until they cover the whole row. Positions
 * count characters except where the tokenizer is called, which works in UTF-16 units.
 */
#include "VellacordCore/Export/CJKSegmentation.hpp"

#include <algorithm>
#include <string_view>

#include <unicode/uchar.h>

#include "Platform/NaturalLanguage/NLTokenizer.hpp"
#include "Platform/Text/Utf16Text.hpp"
#include "VellacordCore/Export/CJKJoining.hpp"
#include "VellacordCore/Text/UnicodeText.hpp"

namespace vellacord {
namespace {

bool sameSpeaker(const Segment& a, const Segment& b) { return a.speaker == b.speaker; }

// Characters that attach to the token after them.
bool isOpeningMark(std::string_view character) {
    static constexpr std::string_view marks[] = {"「", "『", "（", "(", "[", "【", "〈", "《", "“", "‘", "\"", "'"};
    return std::find(std::begin(marks), std::end(marks), character) != std::end(marks);
}

// The space separators include the ideographic space U+3000 and the no-break space, but not line
// breaks.
bool isSpaceOrTab(char32_t scalar) {
    return scalar == U'\t' || u_charType(static_cast<UChar32>(scalar)) == U_SPACE_SEPARATOR;
}

// A token or protected span: character positions, half-open.
struct Span {
    std::size_t start, end;
};

// The characters of a run and the time interval of each.
struct RunCharacters {
    // The three vectors share one index. The characters are views into the texts of the run, so
    // the run must outlive this object.
    std::vector<std::string_view> characters;
    std::vector<double> starts, ends;
};

RunCharacters runCharacters(const std::vector<Segment>& run) {
    RunCharacters result;
    for (const auto& word : run) {
        const auto chars = characters(word.text);
        const double n = static_cast<double>(chars.size());
        // A word that ends before it starts gets a duration of zero, so all its characters sit at
        // its start and times do not run backwards inside it.
        const double duration = std::max(0.0, word.end - word.start);
        for (std::size_t k = 0; k < chars.size(); ++k) {
            result.characters.push_back(chars[k]);
            // The duration is shared evenly: in a word of 4 characters from 1.0 to 2.0, the second
            // runs from 1.25 to 1.5. An empty word never reaches the division.
            result.starts.push_back(word.start + (static_cast<double>(k) * duration) / n);
            result.ends.push_back(word.start + (static_cast<double>(k + 1) * duration) / n);
        }
    }
    return result;
}

// "[…]" spans without another "[" inside, scanned from the start.
std::vector<Span> protectedSpans(const std::vector<std::string_view>& chars) {
    std::vector<Span> spans;
    std::size_t i = 0;
    while (i < chars.size()) {
        if (chars[i] == "[" && i + 1 < chars.size()) {
            std::size_t close = i + 1;
            while (close < chars.size() && chars[close] != "]") ++close;
            // An inner "[" rules out the outer one, and the scan goes on one character later:
            // "[[A]" gives only the span from 1 to 4.
            if (close < chars.size() && std::find(chars.begin() + static_cast<std::ptrdiff_t>(i) + 1,
                                                  chars.begin() + static_cast<std::ptrdiff_t>(close),
                                                  std::string_view("[")) == chars.begin() + static_cast<std::ptrdiff_t>(close)) {
                spans.push_back({i, close + 1});
                i = close + 1;
                continue;
            }
        }
        ++i;
    }
    return spans;
}

// Accepts letters and numbers of any script outside the CJK set, not just Latin ones. The
// character must not be empty.
bool isLatinWordCharacter(std::string_view character) {
    const char32_t scalar = *firstScalar(character);
    return isLetterOrNumberScalar(scalar) && !isCJKScalar(scalar);
}

} // namespace

std::vector<Segment> rejoinBracketTags(const std::vector<Segment>& words) {
    std::vector<Segment> result;
    result.reserve(words.size());
    std::size_t i = 0;
    while (i < words.size()) {
        const auto& word = words[i];
        const auto open = word.text.find('[');
        std::optional<std::size_t> closing;
        if (open != std::string::npos && word.text.find(']', open) == std::string::npos) {
            // The closing half is sought in the next four words at most, and not past a change of
            // speaker, so a stray "[" cannot swallow a long stretch.
            for (std::size_t j = i + 1; j < words.size() && j <= i + 4; ++j) {
                if (!sameSpeaker(words[j], word)) break;
                if (words[j].text.find(']') != std::string::npos) {
                    closing = j;
                    break;
                }
            }
        }
        if (closing) {
            bool anyCJK = false;
            for (std::size_t k = i; k <= *closing; ++k) anyCJK = anyCJK || containsCJK(words[k].text);
            // A code with no CJK text in any of its words stays split, since only CJK words are
            // cut again later.
            if (anyCJK) {
                Segment joined = word;
                for (std::size_t k = i + 1; k <= *closing; ++k) joined.text += " " + words[k].text;
                // The joined word keeps the start and speaker of its first part and takes the end
                // of its last.
                joined.end = words[*closing].end;
                result.push_back(std::move(joined));
                i = *closing + 1;
                continue;
            }
        }
        result.push_back(word);
        ++i;
    }
    return result;
}

// The run must belong to one speaker, because each new word takes the speaker of the first one.
std::vector<Segment> tokenizeCJKRun(const std::vector<Segment>& run, bool japaneseLocale) {
    const RunCharacters text = runCharacters(run);
    const auto& chars = text.characters;
    const std::size_t count = chars.size();
    if (count == 0) return run;

    std::string joined;
    // "𠮷野" gives 0, 2, 3, as the first character fills two UTF-16 units.
    std::vector<std::size_t> utf16Start; // UTF-16 offset of each character, and of the end
    utf16Start.reserve(count + 1);
    std::size_t offset = 0;
    // A single kana anywhere in the run selects Japanese, whatever the locale.
    bool japanese = japaneseLocale;
    for (const auto character : chars) {
        utf16Start.push_back(offset);
        offset += platform::utf16Length(character);
        joined += character;
        if (!japanese)
            for (const char32_t scalar : scalars(character))
                if (isKanaScalar(scalar)) japanese = true;
    }
    utf16Start.push_back(offset);
    // Turns a UTF-16 offset back into a character position. An offset inside a character gives
    // nothing, and the token is then dropped; the gap filling below still places its characters.
    const auto characterAt = [&](std::size_t unit) -> std::optional<std::size_t> {
        const auto found = std::lower_bound(utf16Start.begin(), utf16Start.end(), unit);
        if (found == utf16Start.end() || *found != unit) return std::nullopt;
        return static_cast<std::size_t>(found - utf16Start.begin());
    };

    platform::NLTokenizer tokenizer(platform::NLTokenUnit::word);
    tokenizer.setString(joined);
    tokenizer.setLanguage(japanese ? "ja" : "zh-Hans");

    const std::vector<Span> spans = protectedSpans(chars);
    // Each bracketed code is a token from the start, and the tokenizer is asked only about the
    // text around it.
    std::vector<Span> tokens = spans;
    std::size_t next = 0;
    // The extra round covers the text after the last code. With 10 characters and a code at 3 to
    // 6, the ranges asked for are 0 to 3 and 6 to 10.
    for (std::size_t s = 0; s <= spans.size(); ++s) {
        const std::size_t boundary = s < spans.size() ? spans[s].start : count;
        if (next < boundary) {
            const platform::Utf16Range range{utf16Start[next], utf16Start[boundary] - utf16Start[next]};
            for (const auto& token : tokenizer.tokens(range)) {
                const auto first = characterAt(token.location);
                const auto last = characterAt(token.end());
                if (first && last && *first < *last) tokens.push_back({*first, *last});
            }
        }
        next = s < spans.size() ? spans[s].end : boundary;
    }
    if (tokens.empty()) return run;
    // The codes were put in first, so the tokens need sorting before neighbours can be compared.
    std::stable_sort(tokens.begin(), tokens.end(), [](const Span& a, const Span& b) { return a.start < b.start; });

    // Latin words and numbers the tokenizer cut apart ("3" "." "5") become one token again.
    std::vector<Span> merged{tokens.front()};
    // In "3.5" the tokens 0 to 1 and 2 to 3 are one character apart, and "." is neither CJK nor
    // white space, so they become 0 to 3. A code never merges, because its outer characters are
    // brackets.
    for (std::size_t t = 1; t < tokens.size(); ++t) {
        Span& last = merged.back();
        const Span& token = tokens[t];
        const bool adjoining = token.start <= last.end + 1 && token.start >= last.end;
        const bool between = token.start == last.end || (!isCJKCharacter(chars[last.end]) &&
                                                          !isWhiteSpaceScalar(*firstScalar(chars[last.end])));
        if (adjoining && between && isLatinWordCharacter(chars[last.end - 1]) &&
            isLatinWordCharacter(chars[token.start]))
            last.end = token.end;
        else
            merged.push_back(token);
    }

    // Every character goes to a token: what lies between two tokens stays with the first, up to
    // an opening mark, which goes with the second together with everything after it.
    merged.front().start = 0;
    merged.back().end = count;
    // In "今日。明日" the "。" stays with "今日", while in "今日「明日" the "「" moves to "明日".
    for (std::size_t t = 1; t < merged.size(); ++t) {
        Span& before = merged[t - 1];
        Span& token = merged[t];
        if (before.end < token.start) {
            std::size_t split = before.end;
            while (split < token.start && !isOpeningMark(chars[split])) ++split;
            before.end = split;
            token.start = split;
        } else {
            // Moving the start to the end of the token before keeps a character from being used
            // twice. It may leave the token empty, which the loop below skips.
            token.start = before.end;
        }
    }

    std::vector<Segment> words;
    words.reserve(merged.size());
    for (const Span& token : merged) {
        if (token.start >= token.end) continue;
        std::size_t first = token.start, last = token.end;
        while (first < last && isSpaceOrTab(*firstScalar(chars[first]))) ++first;
        while (last > first && isSpaceOrTab(*firstScalar(chars[last - 1]))) --last;
        if (first == last) continue;
        std::string wordText;
        for (std::size_t c = first; c < last; ++c) wordText += chars[c];
        // Text comes from the trimmed range but times from the untrimmed one, so the time of a
        // trimmed space stays with its word.
        words.emplace_back(text.starts[token.start], text.ends[token.end - 1], std::move(wordText), run.front().speaker);
    }
    return words;
}

std::vector<Segment> segmentCJKRuns(std::vector<Segment> words, bool japaneseLocale, double maxGap) {
    bool anyCJK = false;
    for (const auto& word : words) anyCJK = anyCJK || containsCJK(word.text);
    if (!anyCJK) return words;

    // This must come before the runs are formed: "1]" holds no CJK character, so it would end the
    // run and leave "[地名" without its closing half.
    words = rejoinBracketTags(words);
    std::vector<Segment> result;
    result.reserve(words.size());
    std::size_t i = 0;
    while (i < words.size()) {
        if (!containsCJK(words[i].text)) {
            result.push_back(std::move(words[i]));
            ++i;
            continue;
        }
        std::size_t end = i + 1;
        // A pause longer than maxGap ends the run, so no new word stretches across it; a pause of
        // exactly maxGap does not.
        while (end < words.size() && sameSpeaker(words[end], words[i]) && containsCJK(words[end].text) &&
               words[end].start - words[end - 1].end <= maxGap)
            ++end;
        // The words are moved out, which is safe for the loop because it goes on at end and does
        // not read them again.
        const std::vector<Segment> run(std::make_move_iterator(words.begin() + static_cast<std::ptrdiff_t>(i)),
                                       std::make_move_iterator(words.begin() + static_cast<std::ptrdiff_t>(end)));
        for (auto& word : tokenizeCJKRun(run, japaneseLocale)) result.push_back(std::move(word));
        i = end;
    }
    return result;
}

} // namespace vellacord
