#pragma once
// Character helpers the LuxTTS G2P files share (whole characters, that is grapheme clusters).

#include <string>
#include <string_view>
#include <vector>

namespace halvenmoor::luxg2p {

inline constexpr std::string_view vowelSet = "aeiouæɑɐɔəɛɜɪʊʌʉɒɚᵻ";

/// The pieces between separators, empty ones kept ("a,,b," gives "a", "", "b", "").
std::vector<std::string_view> splitKeepingEmpty(std::string_view text, char separator);
/// "’" becomes "'".
std::string replacingCurlyApostrophes(const std::string& word);
/// The first scalar is Alphabetic / upper case / lower case.
bool isLetterCharacter(std::string_view character);
bool isUpperCharacter(std::string_view character);
bool isLowerCharacter(std::string_view character);
bool endsWith(std::string_view text, std::string_view suffix);
std::string lastCharacter(const std::string& text);
std::string droppingLastCharacters(const std::string& text, std::size_t count);
/// `character` is one of the characters of `set`.
bool inCharacterSet(std::string_view set, std::string_view character);
/// Two or more characters, equal to its upper-cased form.
bool isShoutedWord(const std::string& word);

} // namespace halvenmoor::luxg2p
