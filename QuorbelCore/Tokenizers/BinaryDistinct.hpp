#pragma once
// Byte-exact strings for vocabulary entries, merges, added tokens and configuration keys. They
// hold UTF-16 code units and compare, hash and order by those alone: "é" and "e" + U+0301 stay
// two keys. Counts, positions, slices and iteration go by user-perceived characters.

#include <compare>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace quorbel {

/// One user-perceived character of a BinaryDistinctString (or whatever units it was given).
struct BinaryDistinctCharacter {
    std::u16string bytes;

    BinaryDistinctCharacter() = default;
    /// The UTF-16 units of the whole text, even when it holds several characters.
    explicit BinaryDistinctCharacter(std::string_view text);
    static BinaryDistinctCharacter fromUnits(std::u16string units);

    /// "BinaryDistinctCharacter('a', bytes: ["0x61"])".
    std::string description() const;
    bool operator==(const BinaryDistinctCharacter&) const = default;
};

class BinaryDistinctString {
public:
    BinaryDistinctString() = default;
    /// From UTF-8 text (ill-formed sequences read as U+FFFD). Implicit, as a string literal
    /// stands for one.
    BinaryDistinctString(std::string_view text);
    BinaryDistinctString(const std::string& text) : BinaryDistinctString(std::string_view(text)) {}
    BinaryDistinctString(const char* text) : BinaryDistinctString(std::string_view(text)) {}
    /// The code units unchanged.
    explicit BinaryDistinctString(std::u16string units) : value_(std::move(units)) {}
    explicit BinaryDistinctString(const BinaryDistinctCharacter& character) : value_(character.bytes) {}
    explicit BinaryDistinctString(const std::vector<BinaryDistinctCharacter>& characters);

    const std::u16string& value() const { return value_; }
    /// The UTF-8 text (an unpaired surrogate reads as U+FFFD).
    std::string string() const;
    std::string description() const { return string(); }

    /// The number of user-perceived characters.
    std::size_t count() const;
    std::size_t startIndex() const { return 0; }
    std::size_t endIndex() const { return count(); }
    bool empty() const { return value_.empty(); }

    bool operator==(const BinaryDistinctString&) const = default;
    /// Code-unit order (a character above U+FFFF sorts before U+E000 … U+FFFF).
    std::strong_ordering operator<=>(const BinaryDistinctString& other) const;
    BinaryDistinctString operator+(const BinaryDistinctString& other) const;

    bool hasPrefix(const BinaryDistinctString& prefix) const;
    bool hasSuffix(const BinaryDistinctString& suffix) const;
    /// The full lower-case mapping.
    BinaryDistinctString lowercased() const;
    /// Every occurrence of `target` replaced, found by canonical equivalence (the one operation
    /// that is not code-unit exact).
    BinaryDistinctString replacingOccurrences(const BinaryDistinctString& target,
                                              const BinaryDistinctString& replacement) const;

    /// The position `offset` characters after `index`; the process stops with "Index out of
    /// bounds" when it falls outside 0 … count().
    std::ptrdiff_t index(std::ptrdiff_t index, std::ptrdiff_t offsetBy) const;
    /// The position `offset` characters after `index`, or none past `limit`.
    std::optional<std::ptrdiff_t> index(std::ptrdiff_t index, std::ptrdiff_t offsetBy, std::ptrdiff_t limitedBy) const;
    /// The characters from `lower` up to `upper` (excluded); the process stops with "Index out
    /// of bounds" when the bounds fall outside 0 … count().
    BinaryDistinctString slice(std::size_t lower, std::size_t upper) const;
    BinaryDistinctString slice(std::size_t from) const;

    /// The characters in order.
    std::vector<BinaryDistinctCharacter> characters() const;

private:
    std::u16string value_;
};

struct BinaryDistinctStringHash {
    std::size_t operator()(const BinaryDistinctString& text) const noexcept {
        return std::hash<std::u16string_view>{}(text.value());
    }
};

template <class Value>
using BinaryDistinctDictionary = std::unordered_map<BinaryDistinctString, Value, BinaryDistinctStringHash>;

/// Merges `other` (keyed by BinaryDistinctString or by text) into `receiver`; a key present in
/// both gets strategy(present value, incoming value).
template <class Value, class Key, class Strategy>
void merge(BinaryDistinctDictionary<Value>& receiver, const std::unordered_map<Key, Value>& other, Strategy strategy) {
    for (const auto& [key, incoming] : other) {
        const BinaryDistinctString converted(key);
        const auto found = receiver.find(converted);
        if (found == receiver.end())
            receiver.emplace(converted, incoming);
        else
            found->second = strategy(found->second, incoming);
    }
}
template <class Value, class Strategy>
void merge(BinaryDistinctDictionary<Value>& receiver, const BinaryDistinctDictionary<Value>& other, Strategy strategy) {
    for (const auto& [key, incoming] : other) {
        const auto found = receiver.find(key);
        if (found == receiver.end())
            receiver.emplace(key, incoming);
        else
            found->second = strategy(found->second, incoming);
    }
}
/// As merge, returning the merged map and leaving `receiver` as it was.
template <class Value, class Other, class Strategy>
BinaryDistinctDictionary<Value> merging(const BinaryDistinctDictionary<Value>& receiver, const Other& other, Strategy strategy) {
    auto result = receiver;
    merge(result, other, strategy);
    return result;
}

} // namespace quorbel

template <>
struct std::hash<quorbel::BinaryDistinctString> {
    std::size_t operator()(const quorbel::BinaryDistinctString& text) const noexcept {
        return quorbel::BinaryDistinctStringHash{}(text);
    }
};
