/*
 * Splits an absolute URL into scheme, host and port, refusing text that is not well formed.
 * parseURL cuts the text at its delimiters and passes the pieces through small character checks.
 * User information, path, query and fragment are checked but not stored in the result. A piece
 * that fails its check makes the whole result empty.
 */
#include "Halvenmoor/ModelHub/URLText.hpp"

#include <cctype>

namespace halvenmoor {
namespace {

bool isUnreserved(char c) {
    // The cast matters because the character functions are undefined for negative values, which a
    // plain char can hold for bytes above 127.
    return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '.' || c == '_' || c == '~';
}

bool isSubDelimiter(char c) {
    switch (c) {
    case '!':
    case '$':
    case '&':
    case '\'':
    case '(':
    case ')':
    case '*':
    case '+':
    case ',':
    case ';':
    case '=': return true;
    default: return false;
    }
}

/// Characters of a path, query or fragment (besides percent-escapes).
bool isPathCharacter(char c) {
    // The separators are allowed too, because the caller checks path, query and fragment as one
    // piece that begins with its own separator.
    return isUnreserved(c) || isSubDelimiter(c) || c == ':' || c == '@' || c == '/' || c == '?' || c == '#';
}

/// True when every character is allowed by `allowed` or starts a well-formed percent-escape.
template <typename Allowed> bool hasOnly(std::string_view text, Allowed allowed) {
    for (std::size_t index = 0; index < text.size(); ++index) {
        const char c = text[index];
        if (c == '%') {
            // Both hex digits must lie inside the text: "%41" passes, while "%4" at the end fails
            // before anything past the end is read.
            if (index + 2 >= text.size() || !std::isxdigit(static_cast<unsigned char>(text[index + 1])) ||
                !std::isxdigit(static_cast<unsigned char>(text[index + 2])))
                return false;
            index += 2;
            continue;
        }
        if (!allowed(c)) return false;
    }
    return true;
}

bool isValidScheme(std::string_view scheme) {
    if (scheme.empty() || !std::isalpha(static_cast<unsigned char>(scheme.front()))) return false;
    for (const char c : scheme)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.') return false;
    return true;
}

/// False when the text is not a port; an empty text is no port at all.
bool parsePort(std::string_view digits, std::optional<int>& port) {
    // An empty text succeeds with no port, so a host followed by a bare colon is accepted.
    port.reset();
    if (digits.empty()) return true;
    // Five digits keep the value at 99999 or less, so it cannot overflow before the range check.
    // "00080" gives 80, but the six digits of "000080" are refused.
    if (digits.size() > 5) return false;
    int value = 0;
    for (const char c : digits) {
        if (!std::isdigit(static_cast<unsigned char>(c))) return false;
        value = value * 10 + (c - '0');
    }
    if (value > 65535) return false;
    port = value;
    return true;
}

} // namespace

std::optional<URLParts> parseURL(std::string_view text) {
    const auto colon = text.find(':');
    if (colon == std::string_view::npos) return std::nullopt;
    URLParts parts;
    parts.scheme = std::string(text.substr(0, colon));
    if (!isValidScheme(parts.scheme)) return std::nullopt;
    auto rest = text.substr(colon + 1);
    if (rest.substr(0, 2) != "//") return std::nullopt;
    rest.remove_prefix(2);

    const auto authorityEnd = rest.find_first_of("/?#");
    auto authority = rest.substr(0, authorityEnd);
    // Without a separator there is no tail, and substr would throw if it were given npos as its
    // start.
    const auto tail = authorityEnd == std::string_view::npos ? std::string_view() : rest.substr(authorityEnd);
    if (!hasOnly(tail, isPathCharacter)) return std::nullopt;

    // The last '@' ends the user information. An earlier one stays inside it and is refused by the
    // check, which does not allow '@'.
    if (const auto at = authority.rfind('@'); at != std::string_view::npos) {
        const auto userInfo = authority.substr(0, at);
        if (!hasOnly(userInfo, [](char c) { return isUnreserved(c) || isSubDelimiter(c) || c == ':'; }))
            return std::nullopt;
        authority.remove_prefix(at + 1);
    }

    std::string_view portText;
    if (!authority.empty() && authority.front() == '[') {
        const auto close = authority.find(']');
        // A bracket that closes at index 1 means an empty literal, "[]".
        if (close == std::string_view::npos || close == 1) return std::nullopt;
        const auto literal = authority.substr(1, close - 1);
        for (const char c : literal)
            if (!std::isxdigit(static_cast<unsigned char>(c)) && c != ':' && c != '.') return std::nullopt;
        // The host is stored without its brackets: "[::1]:8080" gives host "::1" and port 8080.
        // Only the characters were checked, not how they are grouped.
        parts.host = std::string(literal);
        const auto after = authority.substr(close + 1);
        if (!after.empty()) {
            if (after.front() != ':') return std::nullopt;
            portText = after.substr(1);
        }
    } else {
        // The host may not contain a colon, so an IPv6 address without brackets fails: "::1" is
        // cut into host ":" and port "1", and that host is refused.
        const auto portColon = authority.rfind(':');
        const auto host = authority.substr(0, portColon);
        if (portColon != std::string_view::npos) portText = authority.substr(portColon + 1);
        if (host.empty() || !hasOnly(host, [](char c) { return isUnreserved(c) || isSubDelimiter(c); }))
            return std::nullopt;
        parts.host = std::string(host);
    }
    if (!parsePort(portText, parts.port)) return std::nullopt;
    return parts;
}

} // namespace halvenmoor
