#pragma once
// Written-to-spoken dates, decades, quarters and eras ("May 5, 2020", "1990s", "1Q2020",
// "44 B.C.") and the spoken form of a year shared by the other classes.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace normavel::tn::en::date {

/// One written item as a spoken date; absent when it is no date.
std::optional<std::string> parse(std::string_view text);
/// A year as people say it (1905 → "nineteen oh five", 2005 → "two thousand five").
std::string verbalize_year(std::uint32_t year);

} // namespace normavel::tn::en::date
