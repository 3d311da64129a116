#pragma once
// The library's general error: its description is the text it carries, nothing added.

#include <stdexcept>
#include <string>

namespace quorbel {

class QuorbelCoreError : public std::runtime_error {
public:
    enum class Kind { invalidConfiguration };

    static QuorbelCoreError invalidConfiguration(const std::string& text) {
        return QuorbelCoreError(Kind::invalidConfiguration, text);
    }

    Kind kind() const { return kind_; }
    /// The user-facing description: the carried text.
    std::string errorDescription() const { return what(); }

private:
    QuorbelCoreError(Kind kind, const std::string& text) : std::runtime_error(text), kind_(kind) {}
    Kind kind_;
};

} // namespace quorbel
