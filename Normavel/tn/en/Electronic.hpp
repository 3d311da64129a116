#pragma once
// Written-to-spoken web addresses, e-mail addresses, IPv4 addresses and word/word pairs
// ("https://www.nvidia.com" → "HTTPS colon slash slash WWW dot NVIDIA dot com").

#include <optional>
#include <string>
#include <string_view>

namespace normavel::tn::en::electronic {

std::optional<std::string> parse(std::string_view text);

} // namespace normavel::tn::en::electronic
