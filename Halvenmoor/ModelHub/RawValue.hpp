#pragma once
// Raw values of the library's enumerations: the texts (or numbers) that files, folders and
// variant keys store. Each enumeration overloads `rawValue(x)` and `caseForRawValue` (read back
// through `fromRawValue<T>`, exact and case-sensitive), and specialises `allCases`.

#include <optional>
#include <span>
#include <string_view>
#include "Platform/Foundation/RawValue.hpp"

namespace halvenmoor {

using platform::fromRawValue;

/// Every case in declaration order.
template <typename T> std::span<const T> allCases();

/// The case among `cases` whose raw value equals `text` exactly.
template <typename Cases>
std::optional<typename Cases::value_type> caseWithRawValue(const Cases& cases, std::string_view text) {
    for (const auto item : cases)
        if (rawValue(item) == text) return item;
    return std::nullopt;
}

} // namespace halvenmoor
