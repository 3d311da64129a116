/*
 * Converts Mandarin text into a phoneme string. phonemize cleans the text, has segment cut it into
 * ordered pieces, lets a model, if present, replace ambiguous single characters, and then spells
 * the pieces into one output. segment records positions in the cleaned characters and indices into
 * its segment list, and both must still hold when the model's choices are written. Dictionary and
 * lexicon syllables are gathered until a text piece interrupts them, so erhua and tone sandhi work
 * across word boundaries. If the model throws, the failure is logged and the dictionary readings
 * serve instead.
 */
#include "Halvenmoor/TTS/TextFrontEnd/Mandarin/MandarinG2P.hpp"

#include <algorithm>
#include <exception>
#include <utility>

#include "Halvenmoor/Shared/AppLogger.hpp"
#include "Halvenmoor/TTS/Kokoro/KokoroAneError.hpp"
#include "Halvenmoor/TTS/TextFrontEnd/Mandarin/MandarinG2pw.hpp"
#include "Halvenmoor/TTS/TextFrontEnd/Mandarin/MandarinNumberNormalizer.hpp"
#include "Halvenmoor/TTS/TextFrontEnd/Mandarin/MandarinSyllableRules.hpp"
#include "Platform/Text/UnicodeText.hpp"

namespace halvenmoor {

namespace {

const AppLogger& mandarinG2PLogger() {
    static const AppLogger logger("MandarinG2P");
    return logger;
}

/// The ASCII (or curly-quote) form of the full-width punctuation the pass folds; null otherwise.
const char* foldedMandarinPunctuation(std::string_view character) {
    static constexpr std::pair<std::string_view, const char*> table[] = {
        {"，", ","}, {"、", ","}, {"。", "."}, {"！", "!"}, {"？", "?"}, {"；", ";"}, {"：", ":"},
        {"（", "("}, {"）", ")"}, {"／", "/"}, {"「", "“"}, {"『", "“"}, {"」", "”"}, {"』", "”"},
    };
    for (const auto& [from, to] : table)
        if (character == from) return to;
    return nullptr;
}

/// The text of `count` consecutive characters starting at `from` (they are views into one text).
std::string_view mandarinCharacterWindow(const std::vector<std::string_view>& chars, std::size_t from, std::size_t count) {
    // count must be at least 1 and the window must lie inside chars, or the last index is out of
    // range.
    const char* first = chars[from].data();
    const char* last = chars[from + count - 1].data() + chars[from + count - 1].size();
    return std::string_view(first, static_cast<std::size_t>(last - first));
}

/// A punctuation, literal or override segment.
MandarinG2P::Segment mandarinTextSegment(MandarinG2P::Segment::Kind kind, std::string text) {
    MandarinG2P::Segment segment;
    segment.kind = kind;
    segment.text = std::move(text);
    return segment;
}

} // namespace

MandarinG2P::MandarinG2P(MandarinPinyinDict dict, std::optional<MandarinJiebaHmm> jiebaHmm,
                         std::shared_ptr<const MandarinG2pwModel> g2pw)
    : dict_(std::make_shared<const MandarinPinyinDict>(std::move(dict))),
      jiebaHmm_(jiebaHmm ? std::make_shared<const MandarinJiebaHmm>(std::move(*jiebaHmm)) : nullptr),
      g2pw_(std::move(g2pw)) {}

MandarinG2P::MandarinG2P(MandarinPinyinDict dict, MandarinCustomLexicon customLexicon)
    : dict_(std::make_shared<const MandarinPinyinDict>(std::move(dict))), customLexicon_(std::move(customLexicon)) {}

// One matching scalar is enough, so mixed text such as "A中" gives true: U+4E2D lies between 0x4E00
// and 0x9FFF. U+3007, the ideographic zero, is listed alone because it lies outside the ideograph
// blocks.
bool MandarinG2P::looksLikeHanzi(std::string_view text) {
    for (const char32_t scalar : platform::scalars(text)) {
        if ((scalar >= 0x3400 && scalar <= 0x4DBF) || (scalar >= 0x4E00 && scalar <= 0x9FFF) ||
            (scalar >= 0xF900 && scalar <= 0xFAFF) || (scalar >= 0x20000 && scalar <= 0x2FA1F) ||
            (scalar >= 0x30000 && scalar <= 0x3134F) || scalar == 0x3007)
            return true;
    }
    return false;
}

std::string MandarinG2P::cleanedText(std::string_view text) {
    const std::string normalized = MandarinNumberNormalizer::normalize(text);
    const auto characters = platform::characters(normalized);
    std::string cleaned;
    cleaned.reserve(normalized.size());
    bool inWhitespace = false;
    for (const std::string_view character : characters) {
        if (platform::isWhitespaceCharacter(character)) {
            // A stretch of whitespace gives one space, and none at the start. "  你  好 " becomes "你
            // 好 " here and loses its last space in the trim.
            if (!inWhitespace && !cleaned.empty()) cleaned.push_back(' ');
            inWhitespace = true;
            continue;
        }
        inWhitespace = false;
        if (const char* folded = foldedMandarinPunctuation(character)) cleaned.append(folded);
        else cleaned.append(character);
    }
    return platform::trimmingWhitespaceAndNewlines(cleaned);
}

// Scans left to right and takes the first rule that fits: allowed punctuation, ASCII, custom word,
// dictionary phrase, and otherwise the character joins run. run and literal are buffers, so a
// branch that emits a segment must flush them first to keep text order. An ASCII character or
// allowed mark never starts a custom word, though it may stand inside one, as in "卡拉OK".
MandarinG2P::Segmentation MandarinG2P::segment(const std::vector<std::string_view>& chars) const {
    Segmentation result;
    std::vector<Segment>& segments = result.segments;
    std::string literal;
    std::vector<std::string_view> run;
    std::size_t runStart = 0;
    // At least 2, so two-character phrases are looked up even if the dictionary reports a smaller
    // maximum.
    const std::size_t phraseWindow = static_cast<std::size_t>(std::max(2, dict_->maxPhraseCharCount()));

    auto flushLiteral = [&] {
        if (!literal.empty()) segments.push_back(mandarinTextSegment(Segment::Kind::literal, std::exchange(literal, {})));
    };
    auto pinyinSegment = [](std::vector<std::string> pinyin, int hanziCount) {
        Segment segment;
        segment.kind = Segment::Kind::pinyin;
        segment.pinyin = std::move(pinyin);
        segment.hanziCount = hanziCount;
        return segment;
    };
    // The literal goes out first because, when both buffers hold text, the literal is the earlier
    // one: the ASCII branch empties run before it adds to literal.
    auto flushRun = [&] {
        if (run.empty()) return;
        flushLiteral();
        std::vector<std::string> words;
        if (jiebaHmm_) {
            words = jiebaHmm_->segment(mandarinCharacterWindow(run, 0, run.size()));
        } else {
            for (const std::string_view character : run) words.emplace_back(character);
        }
        std::size_t offset = 0;
        for (const std::string& word : words) {
            const auto wordChars = platform::characters(word);
            const std::size_t count = wordChars.size();
            const auto phrase = count > 1 ? dict_->phrases().find(word) : dict_->phrases().end();
            if (phrase != dict_->phrases().end()) {
                segments.push_back(pinyinSegment(phrase->second, static_cast<int>(count)));
            } else {
                for (std::size_t index = 0; index < count; ++index) {
                    // The lookup uses the first scalar, so a character made of several scalars is
                    // found by its first one. A character with no reading passes through as
                    // literal text.
                    const auto scalar = platform::firstScalar(wordChars[index]);
                    const auto single = scalar ? dict_->singles().find(static_cast<std::uint32_t>(*scalar))
                                               : dict_->singles().end();
                    if (single != dict_->singles().end() && !single->second.empty()) {
                        // More than one reading marks the character for the model. The index is
                        // taken before the push, so it names the segment about to be added. With
                        // runStart 3, offset 2 and index 1, charPos is 6, a position in chars and
                        // not in the run.
                        if (single->second.size() > 1)
                            result.targets.push_back({static_cast<int>(segments.size()),
                                                      static_cast<int>(runStart + offset + index)});
                        segments.push_back(pinyinSegment({single->second.front()}, 1));
                    } else {
                        segments.push_back(mandarinTextSegment(Segment::Kind::literal, std::string(wordChars[index])));
                    }
                }
            }
            // Positions stay correct only if the words, joined in order, give back the run.
            offset += count;
        }
        run.clear();
    };
    // Keeps token order by flushing one buffer when the kind changes, so at most one holds
    // anything at the end. Two syllables, a bopomofo token and another syllable give three
    // segments: syllables, literal, syllables.
    auto appendLexiconTokens = [&](const std::vector<MandarinCustomLexicon::Token>& tokens) {
        std::vector<MandarinPinyinNormalizer::Syllable> syllables;
        std::string bopomofo;
        auto flushSyllables = [&] {
            if (syllables.empty()) return;
            Segment segment;
            segment.kind = Segment::Kind::syllables;
            segment.syllables = std::exchange(syllables, {});
            segments.push_back(std::move(segment));
        };
        auto flushBopomofo = [&] {
            if (!bopomofo.empty()) segments.push_back(mandarinTextSegment(Segment::Kind::literal, std::exchange(bopomofo, {})));
        };
        for (const auto& token : tokens) {
            if (token.kind == MandarinCustomLexicon::Token::Kind::syllable) {
                flushBopomofo();
                syllables.push_back(token.syllableValue);
            } else {
                flushSyllables();
                bopomofo.append(token.bopomofoText);
            }
        }
        flushSyllables();
        flushBopomofo();
    };

    const std::size_t count = chars.size();
    std::size_t position = 0;
    std::string key;
    while (position < count) {
        const std::string_view character = chars[position];
        const auto scalar = platform::firstScalar(character);
        const std::size_t remaining = count - position;
        // Tested before ASCII, so an allowed mark in that range becomes its own segment and does
        // not join a literal.
        if (MandarinBopomofoMap::allowedPunctuation().contains(character)) {
            flushRun();
            flushLiteral();
            segments.push_back(mandarinTextSegment(Segment::Kind::punctuation, std::string(character)));
            ++position;
            continue;
        }
        if (scalar && *scalar <= 0x7F) {
            flushRun();
            literal.append(character);
            ++position;
            continue;
        }
        if (!customLexicon_.isEmpty()) {
            bool matched = false;
            // The longest match is tried first, so a three-character word wins over a
            // two-character word starting at the same place. Custom words come before dictionary
            // phrases and therefore override them.
            for (std::size_t length = std::min(remaining, static_cast<std::size_t>(customLexicon_.maxKeyCharCount()));
                 length >= 1; --length) {
                key.assign(mandarinCharacterWindow(chars, position, length));
                const auto hit = customLexicon_.entries().find(key);
                if (hit == customLexicon_.entries().end()) continue;
                flushRun();
                flushLiteral();
                appendLexiconTokens(hit->second);
                position += length;
                matched = true;
                break;
            }
            if (matched) continue;
        }
        if (remaining >= 2) {
            bool matched = false;
            for (std::size_t length = std::min(remaining, phraseWindow); length >= 2; --length) {
                key.assign(mandarinCharacterWindow(chars, position, length));
                const auto hit = dict_->phrases().find(key);
                if (hit == dict_->phrases().end()) continue;
                flushRun();
                flushLiteral();
                segments.push_back(pinyinSegment(hit->second, static_cast<int>(length)));
                position += length;
                matched = true;
                break;
            }
            if (matched) continue;
        }
        if (run.empty()) runStart = position;
        run.push_back(character);
        ++position;
    }
    // Both calls are needed: flushRun returns early when run is empty and then leaves a trailing
    // literal in place.
    flushRun();
    flushLiteral();
    return result;
}

std::string MandarinG2P::phonemize(std::string_view text) const {
    const std::string cleaned = cleanedText(text);
    if (cleaned.empty()) throw KokoroAneError::inputProcessingFailed("(empty input)");
    const auto chars = platform::characters(cleaned);
    Segmentation segmentation = segment(chars);
    std::vector<Segment>& segments = segmentation.segments;

    if (g2pw_ && !segmentation.targets.empty()) {
        std::vector<int> positions;
        positions.reserve(segmentation.targets.size());
        for (const PolyphoneTarget& target : segmentation.targets) positions.push_back(target.charPos);
        try {
            // The model gets the whole cleaned text, not only the runs, because each charPos
            // counts from its start.
            const auto decided = g2pw_->disambiguate(std::vector<std::string>(chars.begin(), chars.end()), positions);
            for (const PolyphoneTarget& target : segmentation.targets) {
                const auto found = decided.find(target.charPos);
                if (found == decided.end()) continue;
                // One segment replaces one segment, so the other stored indices stay valid. The
                // override is finished text with its tone and takes no part in erhua or sandhi.
                segments[static_cast<std::size_t>(target.segmentIdx)] = mandarinTextSegment(
                    Segment::Kind::bopomofoOverride, MandarinPolyphoneCatalog::toneDigitForm(found->second));
            }
        } catch (const std::exception& error) {
            // Segments not yet replaced still hold the first dictionary reading, so the text can
            // be spelled without the model.
            mandarinG2PLogger().warning(std::string("g2pW disambiguation failed (") + error.what() +
                                        ") \u2014 falling back to dict pick");
        }
    }

    std::string output;
    std::vector<MandarinPinyinNormalizer::Syllable> pending;
    // Spells the syllables gathered since the last text piece. Erhua is merged before sandhi, so
    // the tone rules see the syllables left after the merge. A syllable without a spelling is
    // logged and dropped, and the rest is kept.
    auto flushPending = [&] {
        if (pending.empty()) return;
        MandarinErhua::merge(pending);
        MandarinToneSandhi::apply(pending);
        for (const auto& syllable : pending) {
            if (const auto token = MandarinBopomofoMap::encode(syllable.base, syllable.tone, syllable.erhua))
                output.append(*token);
            else
                mandarinG2PLogger().warning("Mandarin G2P dropped untranslatable syllable '" + syllable.base +
                                            std::to_string(syllable.tone) + "'");
        }
        pending.clear();
    };
    for (const Segment& segment : segments) {
        switch (segment.kind) {
        case Segment::Kind::pinyin:
            // Dictionary readings are plain strings and need normalizing; lexicon syllables were
            // stored parsed and are added as they are. Neither case flushes, so both kinds can
            // share one sandhi span.
            for (const std::string& pinyin : segment.pinyin) pending.push_back(MandarinPinyinNormalizer::normalize(pinyin));
            break;
        case Segment::Kind::syllables:
            pending.insert(pending.end(), segment.syllables.begin(), segment.syllables.end());
            break;
        case Segment::Kind::punctuation:
        case Segment::Kind::literal:
        case Segment::Kind::bopomofoOverride:
            // Flushed first so that earlier syllables come before this text; it also keeps sandhi
            // from reaching across it.
            flushPending();
            output.append(segment.text);
            break;
        }
    }
    flushPending();
    // Cleaned text can be non-empty and still end here, when no syllable had a spelling and no
    // text piece added anything.
    if (output.empty())
        throw KokoroAneError::inputProcessingFailed("Mandarin G2P produced no phonemes for input '" + std::string(text) + "'");
    return output;
}

} // namespace halvenmoor
