#pragma once
// The failures of both Chatterbox engines, and the two functions that move numbers between
// model arrays and plain float buffers.

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace platform {
class MLMultiArray;
}

namespace halvenmoor {

class ChatterboxError : public std::runtime_error {
public:
    enum class Kind { downloadFailed, modelNotFound, malformedAsset, unsupportedLanguage, textTooLong, generationTooLong, processingFailed };

    /// "Chatterbox download failed: " + detail.
    static ChatterboxError downloadFailed(std::string detail);
    /// "Chatterbox model not found: " + detail.
    static ChatterboxError modelNotFound(std::string detail);
    /// "Chatterbox asset is malformed: " + detail.
    static ChatterboxError malformedAsset(std::string detail);
    /// Names the code and lists the supported ones.
    static ChatterboxError unsupportedLanguage(std::string code);
    static ChatterboxError textTooLong(std::int64_t tokens, std::int64_t max);
    /// Also gives the budget in seconds of audio (25 tokens a second).
    static ChatterboxError generationTooLong(std::int64_t tokens, std::int64_t max);
    /// "Chatterbox synthesis failed: " + detail.
    static ChatterboxError processingFailed(std::string detail);

    Kind kind() const { return kind_; }
    /// The text payload (empty for the two token-count cases).
    const std::string& detail() const { return detail_; }
    std::int64_t tokens() const { return tokens_; }
    std::int64_t max() const { return max_; }

private:
    ChatterboxError(Kind kind, std::string detail, std::int64_t tokens, std::int64_t max, const std::string& message);
    Kind kind_;
    std::string detail_;
    std::int64_t tokens_ = 0;
    std::int64_t max_ = 0;
};

/// The elements of a float16 or float32 array in row-major order (innermost stride 1; outer
/// strides may leave gaps). Throws ChatterboxError (processingFailed) for another stride or
/// element type.
std::vector<float> chatterboxReadFloats(const platform::MLMultiArray& array);

/// Writes `count` floats, converted to half precision, into a float16 array's storage from its
/// first element on. Throws ChatterboxError (processingFailed) when the array is not float16 or
/// holds fewer than `count` elements; an array without storage is left alone.
void chatterboxWriteFloat16(platform::MLMultiArray& array, const float* source, std::size_t count);

} // namespace halvenmoor
