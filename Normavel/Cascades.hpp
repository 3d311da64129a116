#pragma once
// The two English cascades: spoken → written (recognised text) and written → spoken (text for a
// speech synthesiser), for one item and for whole sentences.

#include <cstdint>
#include <string>
#include <string_view>

namespace normavel {

/// One spoken item in written form; the trimmed text when no class reads it.
std::string itn_normalize(std::string_view text);
/// Every span of a spoken sentence that a class reads, in written form.
std::string itn_normalize_sentence(std::string_view text, std::uint32_t max_span, bool aviation_numbers,
                                   bool keep_second_word);

/// One written item in spoken form; the trimmed text when no class reads it.
std::string tn_normalize(std::string_view text);
/// Every span of a written sentence that a class reads, in spoken form.
std::string tn_normalize_sentence_with_max_span(std::string_view text, std::uint32_t max_span);

} // namespace normavel
