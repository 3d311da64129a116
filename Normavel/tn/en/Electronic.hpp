#pragma once
// Written-to-spoken web addresses, e-mail addresses, IPv4 addresses and word/word pairs
// ("https://www.nvidia.com" → "HTTPS colon slash slash WWW dot NVIDIA dot com").

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace normavel::tn::en::electronic {

std::optional<std::string> parse(std::string_view text);

/// How a run of ASCII letters is read: in an address (e-mail, "www." or a scheme) or a bare
/// domain, as the last label of a host name or elsewhere.
std::string letter_run_reading(std::string_view letters, bool address, bool final_label);
/// The words read other than plainly somewhere (schemes, domain endings, brands, file extensions).
std::vector<std::string> listed_words();
/// The word for a symbol inside an address part ("_" is "underscore").
std::optional<std::string_view> address_symbol_word(char c);

} // namespace normavel::tn::en::electronic
