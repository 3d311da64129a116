#include "VellacordCore/Library/LibraryText.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <filesystem>

#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include "VellacordCore/Text/UnicodeText.hpp"

namespace vellacord::librarytext {
namespace {

char asciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

std::string foldedUnicode(std::string_view text) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfd = icu::Normalizer2::getNFDInstance(status);
    const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
    if (U_FAILURE(status)) return std::string(text);
    const auto source = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    icu::UnicodeString decomposed = nfd->normalize(source, status);
    if (U_FAILURE(status)) return std::string(text);
    icu::UnicodeString stripped;
    for (int32_t i = 0; i < decomposed.length();) {
        const UChar32 scalar = decomposed.char32At(i);
        if (u_charType(scalar) != U_NON_SPACING_MARK) stripped.append(scalar);
        i += U16_LENGTH(scalar);
    }
    stripped.foldCase();
    icu::UnicodeString composed = nfc->normalize(stripped, status);
    if (U_FAILURE(status)) return std::string(text);
    std::string result;
    composed.toUTF8String(result);
    return result;
}

} // namespace

std::string folded(std::string_view text) {
    if (isAscii(text)) {
        std::string result(text);
        for (char& c : result) c = asciiLower(c);
        return result;
    }
    return foldedUnicode(text);
}

FoldedText::FoldedText(std::string_view original) {
    text.reserve(original.size());
    owner.reserve(original.size());
    std::uint32_t index = 0;
    const auto add = [&](std::string_view piece) {
        text.append(piece);
        owner.insert(owner.end(), piece.size(), index);
    };
    if (isAscii(original)) {
        for (char c : original) {
            text.push_back(asciiLower(c));
            owner.push_back(index++);
        }
        characterCount = index;
        return;
    }
    for (const auto character : vellacord::characters(original)) {
        if (character.size() == 1)
            add(std::string(1, asciiLower(character[0])));
        else
            add(foldedUnicode(character));
        ++index;
    }
    characterCount = index;
}

CharacterRange FoldedText::characters(std::size_t begin, std::size_t end) const {
    if (begin >= owner.size()) return {characterCount, characterCount};
    const std::size_t lower = owner[begin];
    const std::size_t upper = end == 0 || end > owner.size() ? characterCount : owner[end - 1] + 1;
    return {lower, std::max(lower, upper)};
}

std::optional<CharacterRange> findFolded(std::string_view text, std::string_view needle) {
    const std::string foldedNeedle = folded(needle);
    if (foldedNeedle.empty()) return std::nullopt;
    const FoldedText haystack(text);
    const auto position = haystack.text.find(foldedNeedle);
    if (position == std::string::npos) return std::nullopt;
    return haystack.characters(position, position + foldedNeedle.size());
}

std::string makeSnippet(std::string_view text, CharacterRange range, std::size_t radius) {
    const auto chars = vellacord::characters(text);
    const std::size_t count = chars.size();
    const std::size_t lower = range.lower > radius ? range.lower - radius : 0;
    const std::size_t upper = std::min(count, std::min(range.upper, count) + radius);
    std::string piece;
    for (std::size_t i = std::min(lower, count); i < upper; ++i) piece.append(chars[i]);
    if (lower > 0) {
        const auto space = piece.find(' ');
        if (space != std::string::npos) piece.erase(0, space + 1);
    }
    if (upper < count) {
        const auto space = piece.rfind(' ');
        if (space != std::string::npos) piece.erase(space);
        piece += " ...";
    }
    if (lower > 0) piece = "... " + piece;
    return piece;
}

std::string timestamp(double seconds) {
    if (!std::isfinite(seconds)) seconds = 0;
    seconds = std::clamp(seconds, 0.0, 1e9);
    const auto total = static_cast<long long>(seconds);
    char buffer[48];
    if (total >= 3600)
        std::snprintf(buffer, sizeof buffer, "%lld:%02lld:%02lld", total / 3600, (total / 60) % 60, total % 60);
    else
        std::snprintf(buffer, sizeof buffer, "%02lld:%02lld", total / 60, total % 60);
    return buffer;
}

std::string shortestDecimal(double value) {
    char buffer[512];
    // Plain digits between 1e-4 and 1e16, as people write times; exponents only outside.
    const double magnitude = std::fabs(value);
    const bool plain = magnitude == 0 || (magnitude >= 1e-4 && magnitude < 1e16);
    const auto result = plain ? std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed)
                              : std::to_chars(buffer, buffer + sizeof buffer, value);
    std::string text(buffer, result.ptr);
    if (std::isfinite(value) && text.find_first_of(".e") == std::string::npos) text += ".0";
    return text;
}

std::string standardizedPath(std::string_view path) {
    std::error_code error;
    std::filesystem::path source{std::string(path)};
    auto absolute = std::filesystem::absolute(source, error);
    if (error) absolute = source;
    std::string text = absolute.lexically_normal().string();
    while (text.size() > 1 && text.back() == '/') text.pop_back();
    return text;
}

std::string resolvedPath(std::string_view path) {
    const std::string standard = standardizedPath(path);
    std::error_code error;
    const auto canonical = std::filesystem::weakly_canonical(std::filesystem::path(standard), error);
    return error ? standard : standardizedPath(canonical.string());
}

bool isWithin(std::string_view path, std::string_view folder) {
    if (path == folder) return true;
    std::string prefix(folder);
    if (prefix.empty() || prefix.back() != '/') prefix += '/';
    return path.substr(0, prefix.size()) == prefix;
}

std::string localDate(double secondsSince1970) {
    const auto time = static_cast<std::time_t>(std::floor(std::isfinite(secondsSince1970) ? secondsSince1970 : 0));
    std::tm parts{};
    localtime_r(&time, &parts);
    char buffer[32];
    std::strftime(buffer, sizeof buffer, "%Y-%m-%d", &parts);
    return buffer;
}

std::array<std::uint8_t, 32> sha256(std::string_view bytes) {
    static constexpr std::uint32_t k[64] = {
        0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
        0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
        0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
        0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
        0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
        0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
        0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
        0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};
    std::uint32_t h[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                          0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
    std::string message(bytes);
    const std::uint64_t bitLength = static_cast<std::uint64_t>(bytes.size()) * 8;
    message.push_back(static_cast<char>(0x80));
    while (message.size() % 64 != 56) message.push_back('\0');
    for (int shift = 56; shift >= 0; shift -= 8) message.push_back(static_cast<char>((bitLength >> shift) & 0xff));
    const auto rotr = [](std::uint32_t x, int n) { return (x >> n) | (x << (32 - n)); };
    for (std::size_t block = 0; block < message.size(); block += 64) {
        std::uint32_t w[64];
        for (int i = 0; i < 16; ++i) {
            const auto* p = reinterpret_cast<const unsigned char*>(message.data() + block + 4 * i);
            w[i] = (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) | p[3];
        }
        for (int i = 16; i < 64; ++i) {
            const std::uint32_t s0 = rotr(w[i - 15], 7) ^ rotr(w[i - 15], 18) ^ (w[i - 15] >> 3);
            const std::uint32_t s1 = rotr(w[i - 2], 17) ^ rotr(w[i - 2], 19) ^ (w[i - 2] >> 10);
            w[i] = w[i - 16] + s0 + w[i - 7] + s1;
        }
        std::uint32_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4], f = h[5], g = h[6], hh = h[7];
        for (int i = 0; i < 64; ++i) {
            const std::uint32_t t1 = hh + (rotr(e, 6) ^ rotr(e, 11) ^ rotr(e, 25)) + ((e & f) ^ (~e & g)) + k[i] + w[i];
            const std::uint32_t t2 = (rotr(a, 2) ^ rotr(a, 13) ^ rotr(a, 22)) + ((a & b) ^ (a & c) ^ (b & c));
            hh = g; g = f; f = e; e = d + t1; d = c; c = b; b = a; a = t1 + t2;
        }
        h[0] += a; h[1] += b; h[2] += c; h[3] += d; h[4] += e; h[5] += f; h[6] += g; h[7] += hh;
    }
    std::array<std::uint8_t, 32> digest{};
    for (int i = 0; i < 8; ++i)
        for (int j = 0; j < 4; ++j) digest[4 * i + j] = static_cast<std::uint8_t>(h[i] >> (24 - 8 * j));
    return digest;
}

} // namespace vellacord::librarytext
