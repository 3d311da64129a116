#pragma once
// Compiling the library's fixed ICU regular expressions. Included only by this library's own
// sources: ICU stays out of its public headers.

#include <memory>

#include <unicode/regex.h>

namespace pii {

/// Compiles one of the library's constant patterns; a pattern that does not compile is a defect
/// of the build and throws std::logic_error naming it.
std::unique_ptr<icu::RegexPattern> compileIcuPattern(const char16_t* pattern);

} // namespace pii
