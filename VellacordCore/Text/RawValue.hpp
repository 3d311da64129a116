#pragma once
// Enumerations with string raw values: `rawValue(x)` gives the stored text and
// `fromRawValue<T>(text)` reads it back (absent for any other text). Each enumeration
// specialises fromRawValue beside its declaration.

#include <optional>
#include <string_view>

namespace vellacord {

template <class Enumeration>
std::optional<Enumeration> fromRawValue(std::string_view raw);

} // namespace vellacord
