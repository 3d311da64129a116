/*
 * Turns a fixed pattern string into an ICU pattern the caller owns, with ICU's status code
 * converted to an exception.
 */
#include "PIICore/Internal/IcuPattern.hpp"

#include <stdexcept>
#include <string>

#include "PIICore/Utf16.hpp"

namespace pii {

std::unique_ptr<icu::RegexPattern> compileIcuPattern(const char16_t* pattern) {
    UErrorCode status = U_ZERO_ERROR;
    UParseError parseError{};
    std::unique_ptr<icu::RegexPattern> compiled(
        icu::RegexPattern::compile(icu::UnicodeString(pattern), 0, parseError, status));
    // True for errors alone: ICU warnings are negative codes, so a pattern compiled with a warning
    // is still returned.
    if (U_FAILURE(status))
        throw std::logic_error("identifier pattern does not compile: " + toUtf8(pattern) + " (" + u_errorName(status) + ")");
    return compiled;
}

} // namespace pii
