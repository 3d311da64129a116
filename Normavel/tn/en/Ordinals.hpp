#pragma once
// Written-to-spoken ordinals, decimals and fractions ("21st", "3.14", "1 1/2").

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace normavel::tn::en {

/// Cardinal words turned into ordinal words ("twenty one" → "twenty first", "zero" → "zeroth").
std::string to_ordinal_words(std::string_view cardinal_words);
/// An integer spoken as an ordinal (101 → "one hundred first").
std::string number_to_ordinal_words(std::int64_t value);

namespace ordinal {
std::optional<std::string> parse(std::string_view token);
}
namespace decimal {
std::optional<std::string> parse(std::string_view token);
}
namespace fraction {
std::optional<std::string> parse(std::string_view token);
}

} // namespace normavel::tn::en
