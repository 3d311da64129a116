/*
 * Parses and compares URLs, formats hosts and paths for use in them, and looks up and edits header
 * fields. Parsing works from left to right and stores the scheme and host in lower case, which
 * lets the origin check compare them directly. Header names keep their spelling and are compared
 * without regard to case. Input that cannot be read gives an empty optional, false or -1 and not
 * an exception.
 */
#include "Platform/Net/URLRequest.hpp"

#include <algorithm>
#include <cctype>
#include <charconv>

namespace platform {
namespace {

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    // The sizes are compared first because std::equal is given no end for b and would read past
    // it. The casts matter as well: tolower is undefined for negative char values.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

bool isUnreserved(char c) {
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
    // The question mark and hash are included because the parser checks everything after the
    // authority in one pass.
    return isUnreserved(c) || isSubDelimiter(c) || c == ':' || c == '@' || c == '/' || c == '?' || c == '#';
}

/// True when every character is allowed by `allowed` or starts a well-formed percent-escape.
template <typename Allowed> bool hasOnly(std::string_view text, Allowed allowed) {
    for (std::size_t index = 0; index < text.size(); ++index) {
        const char c = text[index];
        if (c == '%') {
            // Both hex digits must lie inside the text, so "%4" at the end fails. The skip of two
            // plus the loop's own step then moves past the whole escape.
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

std::string lowered(std::string_view text) {
    std::string result(text);
    for (auto& c : result) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return result;
}

} // namespace

// When a field occurs more than once, the first entry wins.
std::optional<std::string> headerValue(const HTTPHeaderFields& fields, std::string_view name) {
    for (const auto& [field, value] : fields)
        if (equalsIgnoringCase(field, name)) return value;
    return std::nullopt;
}

// Other schemes without a port give 0, so two such URLs still compare as equal in sameOrigin.
int URLComponents::effectivePort() const {
    if (port) return *port;
    if (scheme == "https") return 443;
    if (scheme == "http") return 80;
    return 0;
}

std::optional<URLComponents> URLComponents::parse(std::string_view text, URLSyntax syntax) {
    const bool strict = syntax == URLSyntax::strict;
    for (char c : text)
        if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7f) return std::nullopt;
    const auto schemeEnd = text.find("://");
    if (schemeEnd == std::string_view::npos || schemeEnd == 0) return std::nullopt;
    const auto scheme = text.substr(0, schemeEnd);
    if (!std::isalpha(static_cast<unsigned char>(scheme[0]))) return std::nullopt;
    for (char c : scheme)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.') return std::nullopt;

    URLComponents result;
    result.scheme = lowered(scheme);
    auto rest = text.substr(schemeEnd + 3);
    // Ending the authority here keeps an "@" or ":" in the path from being read as user
    // information or a port.
    const auto authorityEnd = rest.find_first_of("/?#");
    auto authority = rest.substr(0, authorityEnd);
    rest = authorityEnd == std::string_view::npos ? std::string_view{} : rest.substr(authorityEnd);
    if (strict && !hasOnly(rest, isPathCharacter)) return std::nullopt;
    // The last "@" separates the user part, so the host is what follows it. Strict syntax refuses
    // an earlier "@" that is not escaped.
    if (const auto at = authority.rfind('@'); at != std::string_view::npos) {
        if (strict && !hasOnly(authority.substr(0, at), [](char c) { return isUnreserved(c) || isSubDelimiter(c) || c == ':'; }))
            return std::nullopt;
        authority = authority.substr(at + 1);
    }

    std::string_view portText;
    // An IPv6 address has colons of its own, so the port is looked for only after the closing
    // bracket. The host is stored without brackets, and hostForURL puts them back.
    if (!authority.empty() && authority.front() == '[') {
        const auto close = authority.find(']');
        if (close == std::string_view::npos) return std::nullopt;
        const auto literal = authority.substr(1, close - 1);
        if (strict)
            for (const char c : literal)
                if (!std::isxdigit(static_cast<unsigned char>(c)) && c != ':' && c != '.') return std::nullopt;
        result.host = lowered(literal);
        const auto after = authority.substr(close + 1);
        if (!after.empty()) {
            if (after.front() != ':') return std::nullopt;
            portText = after.substr(1);
        }
    } else {
        const auto colon = authority.rfind(':');
        const auto host = authority.substr(0, colon);
        if (strict && !hasOnly(host, [](char c) { return isUnreserved(c) || isSubDelimiter(c); })) return std::nullopt;
        result.host = lowered(host);
        if (colon != std::string_view::npos) portText = authority.substr(colon + 1);
    }
    if (result.host.empty()) return std::nullopt;
    // A colon with nothing after it counts as no port, so the scheme's default applies.
    if (!portText.empty()) {
        // Digits only: no sign, and no more than a port can have.
        if (portText.size() > 5 || !std::all_of(portText.begin(), portText.end(), [](char c) {
                return std::isdigit(static_cast<unsigned char>(c));
            }))
            return std::nullopt;
        int port = 0;
        std::from_chars(portText.data(), portText.data() + portText.size(), port);
        // Five digits reach at most 99999, which cannot overflow the int, so only the range is
        // left to check: 70000 is refused here.
        if (port > 65535) return std::nullopt;
        result.port = port;
    }

    // The fragment goes first; otherwise the question mark in "/a#b?c" would start a query.
    if (const auto hash = rest.find('#'); hash != std::string_view::npos) rest = rest.substr(0, hash);
    const auto question = rest.find('?');
    result.path = std::string(rest.substr(0, question));
    if (result.path.empty()) result.path.push_back('/');
    if (question != std::string_view::npos) result.query = std::string(rest.substr(question + 1));
    return result;
}

std::string hostForURL(std::string_view host) {
    // A colon is taken as the sign of an IPv6 address, so pass the host without its port: "h:80"
    // would come out as "[h:80]". A host already in brackets stays as it is.
    if (host.find(':') != std::string_view::npos && host.front() != '[') return "[" + std::string(host) + "]";
    return std::string(host);
}

std::string hostAndPort(std::string_view host, int port) { return hostForURL(host) + ":" + std::to_string(port); }

bool sameOrigin(std::string_view a, std::string_view b) {
    const auto left = URLComponents::parse(a);
    const auto right = URLComponents::parse(b);
    return left && right && left->scheme == right->scheme && left->host == right->host &&
           left->effectivePort() == right->effectivePort();
}

// Judges the text alone, with no name lookup, and expects an IPv6 address without brackets, as the
// parser stores it.
bool isLoopbackHost(std::string_view host) {
    const auto name = lowered(host);
    if (name == "localhost" || name == "::1" || name == "0:0:0:0:0:0:0:1") return true;
    if (name.rfind("127.", 0) != 0) return false;
    // A dotted IPv4 address of four numbers.
    int parts = 0;
    std::size_t index = 0;
    // The inclusive bound makes a trailing dot produce an empty last piece, so "127.0.0.1." is
    // refused.
    while (index <= name.size()) {
        const auto dot = std::min(name.find('.', index), name.size());
        const auto piece = std::string_view(name).substr(index, dot - index);
        int value = -1;
        const auto [end, error] = std::from_chars(piece.data(), piece.data() + piece.size(), value);
        // Comparing end with the end of the piece refuses digits followed by other text, such as
        // "1x"; "127.example.com" fails because its second piece is no number.
        if (piece.empty() || error != std::errc{} || end != piece.data() + piece.size() || value > 255) return false;
        ++parts;
        index = dot + 1;
    }
    return parts == 4;
}

// Expects a path that is not yet escaped: a percent sign is itself encoded, so "%20" would become
// "%2520". Slashes stay, while "?" and "#" are encoded and cannot begin a query or fragment.
std::string percentEncodePath(std::string_view path) {
    static constexpr std::string_view allowed = "-._~!$&'()*+,;=:@/";
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string result;
    result.reserve(path.size());
    for (char c : path) {
        const auto byte = static_cast<unsigned char>(c);
        if (std::isalnum(byte) || allowed.find(c) != std::string_view::npos) {
            result += c;
        } else {
            result += '%';
            // The high and low four bits each pick one digit: a space, 0x20, becomes "%20". Going
            // through the unsigned byte keeps both indexes between 0 and 15.
            result += hex[byte >> 4];
            result += hex[byte & 0x0f];
        }
    }
    return result;
}

void URLRequest::setValue(std::string value, std::string_view field) {
    // Removing first leaves one entry per name, whatever its case, and moves a replaced field to
    // the end. The name passed in must not be a view into headers, as it is read again after the
    // erase.
    removeValue(field);
    headers.emplace_back(std::string(field), std::move(value));
}

void URLRequest::removeValue(std::string_view field) {
    std::erase_if(headers, [&](const auto& entry) { return equalsIgnoringCase(entry.first, field); });
}

std::optional<std::string> URLRequest::value(std::string_view field) const { return headerValue(headers, field); }

// Gives -1 unless the whole header value is one non-negative number that fits: "12abc", "-5", a
// leading space and an overflow all count as no stated length, which checkWithinStatedSize then
// lets pass.
std::int64_t HTTPURLResponse::expectedContentLength() const {
    const auto text = value("Content-Length");
    if (!text) return -1;
    std::int64_t length = -1;
    const auto [end, error] = std::from_chars(text->data(), text->data() + text->size(), length);
    if (error != std::errc{} || end != text->data() + text->size() || length < 0) return -1;
    return length;
}

} // namespace platform
