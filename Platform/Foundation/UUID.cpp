/*
 * Fills identifiers with random bytes, and turns them into text and back. Parsing and formatting
 * share one layout, with hyphens at character positions 8, 13, 18 and 23, which fall before bytes
 * 4, 6, 8 and 10; a change to one side needs the same change to the other. Hashing reads only the
 * bytes, so equal identifiers hash alike.
 */
#include "Platform/Foundation/UUID.hpp"

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <sys/random.h>

namespace platform {
namespace {

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool isHyphenPosition(size_t index) { return index == 8 || index == 13 || index == 18 || index == 23; }

} // namespace

UUID::UUID() {
    size_t filled = 0;
    while (filled < bytes_.size()) {
        // getrandom() may return fewer bytes than asked for or be interrupted, so the loop
        // continues from filled until all 16 are set.
        const ssize_t count = ::getrandom(bytes_.data() + filled, bytes_.size() - filled, 0);
        if (count < 0) {
            if (errno == EINTR) continue;
            throw std::runtime_error(std::string("Could not make a random identifier: ") + std::strerror(errno) + ".");
        }
        filled += static_cast<size_t>(count);
    }
    // Each line keeps the low bits and forces the high ones: 0xE7 becomes 0x47 in byte 6, and 0xC5
    // becomes 0x85 in byte 8.
    bytes_[6] = static_cast<std::uint8_t>((bytes_[6] & 0x0F) | 0x40); // version 4
    bytes_[8] = static_cast<std::uint8_t>((bytes_[8] & 0x3F) | 0x80); // RFC 4122 variant
}

std::optional<UUID> UUID::fromString(std::string_view text) {
    if (text.size() != 36) return std::nullopt;
    Bytes bytes{};
    size_t byteIndex = 0;
    for (size_t index = 0; index < text.size();) {
        if (isHyphenPosition(index)) {
            if (text[index] != '-') return std::nullopt;
            ++index;
            continue;
        }
        const int high = hexValue(text[index]);
        const int low = isHyphenPosition(index + 1) ? -1 : hexValue(text[index + 1]);
        if (high < 0 || low < 0) return std::nullopt;
        // With 36 characters and four hyphens, 32 digits remain, so byteIndex ends at 16 and stays
        // within bytes.
        bytes[byteIndex++] = static_cast<std::uint8_t>(high << 4 | low);
        index += 2;
    }
    return UUID(bytes);
}

std::string UUID::uuidString() const {
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string text;
    text.reserve(36);
    for (size_t index = 0; index < bytes_.size(); ++index) {
        if (index == 4 || index == 6 || index == 8 || index == 10) text += '-';
        text += digits[bytes_[index] >> 4];
        text += digits[bytes_[index] & 0x0F];
    }
    return text;
}

} // namespace platform

std::size_t std::hash<platform::UUID>::operator()(const platform::UUID& uuid) const noexcept {
    // The bytes are random already; fold them (FNV-1a keeps fixed values from colliding too).
    std::uint64_t hash = 1469598103934665603ull;
    for (const auto byte : uuid.bytes()) {
        hash ^= byte;
        hash *= 1099511628211ull;
    }
    return static_cast<std::size_t>(hash);
}
