#pragma once
// Errors of the identifier model: a model file that is not where it should be, and model output
// that does not fit the label list.

#include <stdexcept>
#include <string>

namespace pii {

class NerError : public std::runtime_error {
public:
    enum class Kind { missingResource, badOutput };

    /// "Missing bundled resource <name>. " followed by what to do about it.
    static NerError missingResource(const std::string& name);
    /// "Unexpected model output: <detail>".
    static NerError badOutput(const std::string& detail);

    Kind kind() const { return kind_; }
    /// The missing resource's name (missingResource) or the detail (badOutput).
    const std::string& value() const { return value_; }

private:
    NerError(Kind kind, std::string value, const std::string& description);
    Kind kind_;
    std::string value_;
};

} // namespace pii
