#pragma once
// The message of an error caught as a std::exception_ptr.

#include <exception>
#include <string>
#include <string_view>

namespace platform {

/// `what()` of a standard exception; `fallback` for anything else, or when there is no error.
std::string errorText(const std::exception_ptr& error, std::string_view fallback = "unknown error");

} // namespace platform
