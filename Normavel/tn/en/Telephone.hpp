#pragma once
// Written-to-spoken telephone numbers, read group by group ("(555) 123-4567" → "five five five,
// one two three, four five six seven"), and vanity numbers ("1-800-GO-HOME").

#include <optional>
#include <string>
#include <string_view>

namespace normavel::tn::en::telephone {

std::optional<std::string> parse(std::string_view text);

} // namespace normavel::tn::en::telephone
