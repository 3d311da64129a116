#pragma once
// Raw values of the library's enumerations: the texts (or numbers) that files, folders and
// variant keys store. Each enumeration overloads `rawValue(x)` and specialises the lookups below.

#include <optional>
#include <span>
#include <string_view>

namespace halvenmoor {

/// The case whose raw value is exactly `text` (case-sensitive, no trimming), or nothing.
template <typename T> std::optional<T> fromRawValue(std::string_view text);

/// The case whose integer raw value is `value`, or nothing.
template <typename T> std::optional<T> fromRawValue(int value);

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
