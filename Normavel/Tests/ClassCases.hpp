#pragma once
// Checking a rule class against a table of input → output cases.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace normavel::testing {

using Cases = std::vector<std::pair<std::string, std::optional<std::string>>>;

inline void expect_class(std::optional<std::string> (*parse)(std::string_view), const Cases& cases) {
    for (const auto& [input, expected] : cases) EXPECT_EQ(parse(input), expected) << "input: '" << input << "'";
}

} // namespace normavel::testing
