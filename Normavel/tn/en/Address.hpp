#pragma once
// Written-to-spoken United States street addresses ("123 N Main St, Springfield, IL 62704" →
// "one twenty three North Main Street, Springfield, Illinois six two seven zero four").

#include <optional>
#include <string>
#include <string_view>

namespace normavel::tn::en::address {

std::optional<std::string> parse(std::string_view text);

} // namespace normavel::tn::en::address
