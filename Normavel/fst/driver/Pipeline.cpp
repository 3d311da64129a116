/*
 * Speaks a text in stages: one grammar tags it, a second rewrites each tagged token, the results
 * are joined and cleaned, an optional third corrects the whole, and the original text then serves
 * as the model for spacing around punctuation. A stage without a result does not stop the run:
 * untagged text is returned as it came, an unspoken token adds no words, and a failed correction
 * is ignored.
 */
#include "Normavel/fst/driver/Pipeline.hpp"

#include <array>
#include <vector>

#include "Normavel/Text.hpp"
#include "Normavel/fst/driver/Tags.hpp"
#include "Platform/Log/Logger.hpp"
#include "Platform/Text/UnicodeText.hpp"

namespace normavel::fst::driver {
namespace {

const platform::Logger& grammar_log() {
    static const platform::Logger logger("com.normavel", "grammar");
    return logger;
}

// Only U+0020 counts here; tabs and no-break spaces pass through, even in runs.
std::string collapse_spaces(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        if (c == ' ' && !out.empty() && out.back() == ' ') continue;
        out += c;
    }
    return out;
}

// The name of the record inside a token group, for the log ("cardinal" in tokens { cardinal … }).
std::string record_name(const Field& field) {
    if (const auto* nested = std::get_if<FieldList>(&field.value.value); nested && !nested->empty())
        return nested->front().key;
    return field.key;
}

// The marks whose spacing is put back: the 32 ASCII punctuation characters, in code-point order.
// Marks outside ASCII (quotes, dashes, the danda) keep whatever spacing the spoken text has.
std::vector<char32_t> punctuation_marks() {
    std::vector<char32_t> marks;
    for (char32_t c = 0x21; c <= 0x7E; ++c)
        if ((c <= 0x2F) || (c >= 0x3A && c <= 0x40) || (c >= 0x5B && c <= 0x60) || c >= 0x7B) marks.push_back(c);
    return marks;
}

std::string scalar_text(char32_t c) {
    std::string out;
    platform::appendUtf8(out, c);
    return out;
}

} // namespace

const std::vector<std::string>& wide_punctuation_marks() {
    static const std::vector<std::string> marks = {"\u00A0", "\u202F", "\u2018", "\u2019", "\u201C",
                                                   "\u201D", "\u00AB", "\u00BB", "\u2013", "\u2014",
                                                   "\u2026", "\u00BF", "\u00A1", "\u0964", "\u0965"};
    return marks;
}

// Works mark by mark, pairing occurrences in input and text from left to right and copying the
// input's spacing to each accepted pair. For input "Hi , 5" and text "hi, five", the input has a
// space before the comma, so one is added after the "i" and the result is "hi , five".
std::string restore_punctuation_spacing(std::string_view input, std::string_view text) {
    std::string reference_text(input);
    // When only the input has the doubled backquote, it is read as a plain quote, so that it can
    // pair with a quote in the text.
    if (input.find("``") != std::string_view::npos && text.find("``") == std::string_view::npos)
        reference_text = replace_all(input, "``", "\"");
    const std::vector<char32_t> reference = platform::scalars(reference_text);
    std::vector<std::string> pieces;
    // One piece per scalar. Edits empty or lengthen a piece but never remove it, so positions hold
    // through the passes for all marks.
    for (const char32_t c : platform::scalars(text)) pieces.push_back(scalar_text(c));

    static const std::vector<char32_t> marks = punctuation_marks();
    for (const char32_t mark : marks) {
        const std::string mark_text = scalar_text(mark);
        std::size_t in_reference = 0;
        for (const char32_t c : reference) in_reference += c == mark ? 1 : 0;
        if (in_reference == 0) continue;
        std::size_t in_pieces = 0;
        for (const std::string& piece : pieces) in_pieces += piece == mark_text ? 1 : 0;
        // Equal counts are taken to mean that the marks pair up in order. Otherwise a pair needs a
        // matching neighbour on at least one side.
        const bool counts_equal = in_reference == in_pieces;
        std::size_t i = 0;
        std::size_t j = 0;
        for (;;) {
            std::size_t p = i;
            while (p < reference.size() && reference[p] != mark) ++p;
            if (p >= reference.size()) break;
            std::size_t q = j;
            while (q < pieces.size() && pieces[q] != mark_text) ++q;
            if (q >= pieces.size()) break;
            const bool has_before = p > 0 && q > 0;
            const bool has_after = p + 1 < reference.size() && q + 1 < pieces.size();
            const bool confirmed = counts_equal || (has_before && pieces[q - 1] == scalar_text(reference[p - 1])) ||
                                   (has_after && pieces[q + 1] == scalar_text(reference[p + 1]));
            if (!confirmed) {
                // Only the input side moves on, so the same mark in the text is tried against the
                // next one. With "3.5 ok." and "three point five ok.", the first dot finds no
                // matching neighbour and the second is confirmed by the "k" before it.
                i = p + 1;
                continue;
            }
            if (has_before) {
                if (pieces[q - 1] == " " && reference[p - 1] != U' ') {
                    pieces[q - 1].clear();
                } else if (pieces[q - 1] != " " && reference[p - 1] == U' ') {
                    pieces[q - 1] += ' ';
                }
            }
            if (has_after) {
                if (pieces[q + 1] == " " && reference[p + 1] != U' ') {
                    pieces[q + 1].clear();
                } else if (pieces[q + 1] != " " && reference[p + 1] == U' ') {
                    // The space is added to the mark itself; on the following piece it would land
                    // on the far side of that character.
                    pieces[q] += ' ';
                }
            }
            j = q + 1;
            i = p + 1;
        }
    }
    std::string joined;
    for (const std::string& piece : pieces) joined += piece;
    return collapse_spaces(joined);
}

std::string normalize_with_grammars(const Grammar& classify, const Grammar& verbalize, const Grammar* postprocess,
                                    std::string_view text, std::string_view separator) {
    const auto tags = apply_fst(classify, text);
    if (!tags) return std::string(text);
    const FieldList tokens = parse_tag_text(*tags);
    std::string spoken;
    for (std::size_t index = 0; index < tokens.size(); ++index) {
        std::string words;
        // Passing one token at a time keeps the tokens in their order; only the fields inside a
        // token are tried in other orders.
        const bool accepted = for_each_candidate({tokens[index]}, [&](const std::string& candidate) {
            auto result = apply_fst(verbalize, candidate);
            if (!result) return false;
            words = std::move(*result);
            return true;
        });
        if (!accepted)
            grammar_log().debug("no spoken form for a %s token; it is left out", record_name(tokens[index]).c_str());
        // Added for a token left without words too; collapse_spaces merges the double space this
        // leaves.
        if (index > 0) spoken += separator;
        spoken += words;
    }
    std::string s = trim(collapse_spaces(spoken));
    if (postprocess != nullptr) {
        if (auto corrected = apply_fst(*postprocess, s)) s = std::move(*corrected);
    }
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 6> attached = {{
        {" .", "."}, {" ,", ","}, {" !", "!"}, {" ?", "?"}, {" ;", ";"}, {" :", ":"}}};
    // Closes the gap before these marks; the last step opens it again where a paired mark in the
    // input had one, so it has to come after.
    for (const auto& [from, to] : attached) s = replace_all(s, from, to);
    return restore_punctuation_spacing(text, s);
}

} // namespace normavel::fst::driver
