// English text to a LuxTTS phoneme string: raw tokens, words and hyphenated compounds, groups
// between punctuation, and the punctuation kept in the output.

#include <set>

#include "Halvenmoor/TTS/LuxTts/LuxTtsEnglishNormalizer.hpp"
#include "Halvenmoor/TTS/LuxTts/LuxTtsG2p.hpp"
#include "Platform/Text/UnicodeText.hpp"

namespace halvenmoor {

namespace {

// Turns text into one phoneme string: the text is normalized, cut into raw tokens, folded into
// word, compound or punctuation segments, and gathered into groups that phonemizeGroup converts.
// Tokens and segments carry scalar offsets, start inclusive and end exclusive, because later steps
// decide whether two neighbours touch by comparing one end with the next start. Combining marks
// count as letters here, so a token that opens with a mark is handled as a word.
bool luxIsLetterScalar(char32_t scalar) {
    switch (platform::generalCategory(scalar)) {
    case platform::GeneralCategory::Lu:
    case platform::GeneralCategory::Ll:
    case platform::GeneralCategory::Lt:
    case platform::GeneralCategory::Lm:
    case platform::GeneralCategory::Lo:
    case platform::GeneralCategory::Mn:
    case platform::GeneralCategory::Mc:
    case platform::GeneralCategory::Me: return true;
    default: return false;
    }
}

// Decimal digits only. A scalar such as "½" is neither letter nor digit, so it becomes a
// one-scalar punctuation segment that matches no set below and adds nothing to the output.
bool luxIsDigitScalar(char32_t scalar) { return platform::generalCategory(scalar) == platform::GeneralCategory::Nd; }

bool luxIsWhiteScalar(char32_t scalar) {
    const auto category = platform::generalCategory(scalar);
    return category == platform::GeneralCategory::Zs || category == platform::GeneralCategory::Zl ||
           category == platform::GeneralCategory::Zp || (scalar >= 0x0A && scalar <= 0x0D) || scalar == 0x85;
}

// Limits letter runs in tokenizeRaw to A–Z and a–z. "café" gives the tokens "caf" and "é", and
// since both start with a letter they become two word items.
bool luxIsAsciiLetter(char32_t scalar) { return scalar <= 0x7F && luxIsLetterScalar(scalar); }

// A list entry built from the raw tokens: an item or a punctuation text.
struct LuxSegment {
    // Set for words and compounds; empty means that punctuation holds the text instead.
    std::optional<LuxTtsG2p::Item> item;
    std::string punctuation;
    std::int64_t start = 0;
    std::int64_t end = 0;
};

} // namespace

// Example: "don't 42!" gives "don't" 0–5, "42" 6–8 and "!" 8–9. An apostrophe joins a run only
// after a letter, so "'tis" starts with a separate "'" token. Letters and digits never share a
// run: "3rd" gives "3" and "rd".
std::vector<LuxTtsG2p::RawToken> LuxTtsG2p::tokenizeRaw(const std::string& text) {
    const auto scalars = platform::scalars(text);
    std::vector<RawToken> tokens;
    std::size_t index = 0;
    while (index < scalars.size()) {
        const char32_t scalar = scalars[index];
        if (luxIsWhiteScalar(scalar)) {
            ++index;
            continue;
        }
        // Taking the first scalar unconditionally gives each token at least one scalar and
        // guarantees progress on symbols that start no run.
        const std::size_t start = index++;
        if (luxIsAsciiLetter(scalar)) {
            while (index < scalars.size() && (luxIsAsciiLetter(scalars[index]) || scalars[index] == U'\'')) ++index;
        } else if (luxIsDigitScalar(scalar)) {
            while (index < scalars.size() && luxIsDigitScalar(scalars[index])) ++index;
        }
        // Offsets count scalars, not UTF-8 bytes, so they can't index the original string
        // directly.
        tokens.push_back({platform::utf8FromScalars({scalars.begin() + start, scalars.begin() + index}),
                          static_cast<std::int64_t>(start), static_cast<std::int64_t>(index)});
    }
    return tokens;
}

std::string LuxTtsG2p::phonemize(const std::string& text) const {
    return phonemizeNormalized(LuxTtsEnglishNormalizer::normalize(text));
}

// Expects text that has already been normalized, since nothing here expands numbers or symbols.
// The first pass builds segments, the second turns them into output chunks, and the chunks are
// then joined and trimmed.
std::string LuxTtsG2p::phonemizeNormalized(const std::string& text) const {
    const auto tokens = tokenizeRaw(text);
    const auto firstScalar = [](const std::string& token) { return platform::firstScalar(token).value_or(0); };
    const auto startsWithLetter = [&](const RawToken& token) { return luxIsLetterScalar(firstScalar(token.text)); };

    // C. Segments.
    std::vector<LuxSegment> segments;
    for (std::size_t i = 0; i < tokens.size();) {
        const auto first = firstScalar(tokens[i].text);
        if (!luxIsLetterScalar(first) && !luxIsDigitScalar(first)) {
            segments.push_back({std::nullopt, tokens[i].text, tokens[i].start, tokens[i].end});
            ++i;
            continue;
        }
        // The hyphen must touch both neighbours and a letter must follow. "well-known" continues;
        // "well - known" does not, and neither does "B-12", whose hyphen becomes a punctuation
        // segment and is later dropped.
        const auto compoundContinues = [&](std::size_t last) {
            return last + 2 < tokens.size() && tokens[last + 1].text == "-" && tokens[last + 1].start == tokens[last].end &&
                   tokens[last + 2].start == tokens[last + 1].end && startsWithLetter(tokens[last + 2]);
        };
        if (luxIsLetterScalar(first) && compoundContinues(i)) {
            std::vector<std::string> parts{tokens[i].text};
            std::size_t last = i;
            while (compoundContinues(last)) {
                // Steps over the hyphen to the next part: "state-of-the-art" moves last by 6 and
                // collects four parts into a single segment.
                last += 2;
                parts.push_back(tokens[last].text);
            }
            segments.push_back({Item::hyph(std::move(parts)), {}, tokens[i].start, tokens[last].end});
            i = last + 1;
            continue;
        }
        segments.push_back({Item::word(tokens[i].text), {}, tokens[i].start, tokens[i].end});
        ++i;
    }

    // D. Groups and punctuation.
    static const std::set<std::string> clause{",", ".", "!", "?", ";", ":"};
    static const std::set<std::string> quotes{"\"", "'", "(", ")", "[", "]", "«", "»"};
    std::vector<Item> pending;
    // Runs parallel to pending: each push to one needs a push to the other, as phonemizeGroup
    // receives both.
    std::vector<bool> pendingFlags;
    // Remembers a quote or bracket seen inside a group until the next word or compound takes it as
    // its flag.
    bool pendingBreak = false;
    std::vector<std::string> chunks;
    // Closes the current group as one space-joined chunk. An empty group, or one whose phonemes
    // are all empty, adds no chunk, so calling it twice in a row is harmless.
    const auto flush = [&] {
        if (!pending.empty()) {
            std::string joined;
            for (const auto& phonemes : phonemizeGroup(pending, pendingFlags))
                if (!phonemes.empty()) joined += (joined.empty() ? "" : " ") + phonemes;
            if (!joined.empty()) chunks.push_back(joined);
        }
        pending.clear();
        pendingFlags.clear();
    };
    for (std::size_t i = 0; i < segments.size(); ++i) {
        const auto& segment = segments[i];
        if (segment.item) {
            pending.push_back(*segment.item);
            pendingFlags.push_back(pendingBreak);
            pendingBreak = false;
            continue;
        }
        std::string p = segment.punctuation;
        // Dashes act as a semicolon from here on, so they split the group even when glued between
        // two words.
        if (p == "—" || p == "–") p = ";";
        // True when no whitespace lies on either side, judged by offsets alone. The first and last
        // segments are never glued.
        const bool glued = i > 0 && i + 1 < segments.size() && segments[i - 1].end == segment.start &&
                           segments[i + 1].start == segment.end;
        if (clause.count(p) || p == "…") {
            // In "example.com" the dot is spoken as a literal item and the words around it stay in
            // one group.
            if (glued && p == ".") {
                pending.push_back(Item::literal("dˈɑːt"));
                pendingFlags.push_back(false);
            } else if (glued && p == "!") {
                pending.push_back(Item::literal("ˈɛkskləmˌeɪʃən"));
                pendingFlags.push_back(false);
            } else if (glued && p == ",") {
                // The words on both sides stay in one group.
            } else if (glued && p == "?") {
                // A glued question mark splits the group but leaves no mark in the output.
                flush();
                pendingBreak = false;
            } else {
                // The group must be flushed before its mark is added, or the mark would precede
                // its words. An ellipsis ends the group without being written.
                flush();
                if (p != "…") {
                    chunks.push_back(p);
                    // Only these marks bring a space: "Yes, go." yields the phonemes of "Yes",
                    // then ", ", those of "go" and ".".
                    if (p == "," || p == ";" || p == ":") chunks.push_back(" ");
                }
                pendingBreak = false;
            }
        } else if (quotes.count(p)) {
            // A quote or bracket is never written out, and one that opens a group has no effect.
            if (!pending.empty()) pendingBreak = true;
        }
    }
    // Text may end without a closing mark, which leaves the last group still pending.
    flush();

    std::string joined;
    for (const auto& chunk : chunks) joined += chunk;
    // Erasing one space per match shrinks a run of any length to a single space.
    for (auto at = joined.find("  "); at != std::string::npos; at = joined.find("  ")) joined.erase(at, 1);
    const auto scalars = platform::scalars(joined);
    // Trimming removes, for example, the space that a final comma added.
    std::size_t first = 0, last = scalars.size();
    const auto trimmed = [](char32_t scalar) {
        return scalar == U'\t' || platform::generalCategory(scalar) == platform::GeneralCategory::Zs;
    };
    while (first < last && trimmed(scalars[first])) ++first;
    while (last > first && trimmed(scalars[last - 1])) --last;
    return platform::utf8FromScalars({scalars.begin() + first, scalars.begin() + last});
}

} // namespace halvenmoor
