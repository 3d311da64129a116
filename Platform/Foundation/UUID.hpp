#pragma once
// Universally unique identifiers: random (version 4) values written in the standard 36-character
// form with upper-case hexadecimal digits ("E621E1F8-C36C-495A-93FC-0C247A3E6E5F").

#include <array>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

class UUID {
public:
    using Bytes = std::array<std::uint8_t, 16>;

    /// A new random identifier (version 4, RFC 4122 variant) from the kernel's random source.
    UUID();
    explicit UUID(const Bytes& bytes) : bytes_(bytes) {}

    /// The identifier whose 16 bytes are all zero.
    static UUID nil() { return UUID(Bytes{}); }

    /// Reads the 8-4-4-4-12 hexadecimal form, in either letter case; anything else (missing or
    /// extra characters, braces, misplaced hyphens) gives nullopt.
    static std::optional<UUID> fromString(std::string_view text);

    /// The standard form with upper-case digits.
    std::string uuidString() const;
    const Bytes& bytes() const { return bytes_; }

    bool operator==(const UUID&) const = default;
    std::strong_ordering operator<=>(const UUID&) const = default;

private:
    Bytes bytes_;
};

} // namespace platform

template <>
struct std::hash<platform::UUID> {
    std::size_t operator()(const platform::UUID& uuid) const noexcept;
};
