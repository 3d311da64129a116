#pragma once
// Written-to-spoken codes of letters, digits and a few symbols: model and part numbers, hash
// tags ("AB12" → "AB twelve", "B-12" → "B-twelve", "#1" → "hash one", "20/a" → "twenty per A").

#include <optional>
#include <string>
#include <string_view>

namespace normavel::tn::en::serial {

std::optional<std::string> parse(std::string_view text);

} // namespace normavel::tn::en::serial
