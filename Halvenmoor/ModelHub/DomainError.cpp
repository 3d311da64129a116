/*
 * Builds errors that carry a domain, a code and a cause, and looks up an exception's cause one
 * level down, so walking a chain takes repeated calls.
 */
#include "Halvenmoor/ModelHub/DomainError.hpp"

namespace halvenmoor {
namespace {

std::string genericDescription(const std::string& domain, long code) {
    return "The operation couldn’t be completed. (" + domain + " error " + std::to_string(code) + ".)";
}

} // namespace

// The base class is initialized before the members, so the text is built while `domain` still
// holds its value.
DomainError::DomainError(std::string domain, long code, std::optional<std::string> description,
                         std::optional<std::string> filePath, std::exception_ptr underlying)
    : std::runtime_error(description ? *description : genericDescription(domain, code)), domain_(std::move(domain)),
      code_(code), filePath_(std::move(filePath)), underlying_(std::move(underlying)) {}

std::exception_ptr underlyingError(const std::exception& error) {
    if (const auto* domainError = dynamic_cast<const DomainError*>(&error); domainError && domainError->underlying())
        return domainError->underlying();
    // Also tried for a DomainError without an underlying error, since std::throw_with_nested can
    // add a nested exception to it.
    if (const auto* nested = dynamic_cast<const std::nested_exception*>(&error)) return nested->nested_ptr();
    return nullptr;
}

} // namespace halvenmoor
