/*
 * Rethrows the stored exception to learn its type, since a std::exception_ptr gives no direct
 * access to what it holds.
 */
#include "Platform/Foundation/ErrorText.hpp"

namespace platform {

std::string errorText(const std::exception_ptr& error, std::string_view fallback) {
    if (!error) return std::string(fallback);
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& caught) {
        return caught.what();
    } catch (...) {
        return std::string(fallback);
    }
}

} // namespace platform
