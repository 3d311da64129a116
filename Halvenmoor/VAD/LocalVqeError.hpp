#pragma once
// The errors of the echo-removing speech enhancer.

#include <cstddef>
#include <stdexcept>
#include <string>

namespace halvenmoor {

class LocalVqeError : public std::runtime_error {
public:
    enum class Kind { modelLoadingFailed, lengthMismatch, modelProcessingFailed, notInitialized };

    /// "Failed to load LocalVQE model: " + message.
    static LocalVqeError modelLoadingFailed(const std::string& message);
    /// "LocalVQE mic (<mic>) and reference (<reference>) sample counts differ".
    static LocalVqeError lengthMismatch(std::size_t mic, std::size_t reference);
    /// "LocalVQE processing failed: " + message.
    static LocalVqeError modelProcessingFailed(const std::string& message);
    /// "LocalVQE not initialized".
    static LocalVqeError notInitialized();

    Kind kind() const { return kind_; }
    const std::string& message() const { return message_; }
    std::size_t micCount() const { return micCount_; }
    std::size_t referenceCount() const { return referenceCount_; }

private:
    LocalVqeError(Kind kind, std::string message, const std::string& description);
    Kind kind_;
    std::string message_;
    std::size_t micCount_ = 0;
    std::size_t referenceCount_ = 0;
};

} // namespace halvenmoor
