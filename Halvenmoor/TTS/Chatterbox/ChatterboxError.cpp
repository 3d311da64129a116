/*
 * Builds the engines' errors and copies numbers between model arrays and float buffers. Each
 * factory puts a full sentence into what() and keeps the raw payload or token counts apart, so
 * callers can react to the kind without parsing text. The reader follows the array's strides and
 * returns packed rows; the writer fills half-precision storage in sequence. Both check the array
 * first and report a mismatch through processingFailed.
 */
#include "Halvenmoor/TTS/Chatterbox/ChatterboxError.hpp"

#include <cstdio>

#include "Halvenmoor/TTS/Chatterbox/ChatterboxConstants.hpp"
#include "Platform/DSP/Vector.hpp"
#include "Platform/ML/MLMultiArray.hpp"

namespace halvenmoor {

// Private, so errors come from the factories below, which keep the kind, payload and message in
// step.
ChatterboxError::ChatterboxError(Kind kind, std::string detail, std::int64_t tokens, std::int64_t max,
                                 const std::string& message)
    : std::runtime_error(message), kind_(kind), detail_(std::move(detail)), tokens_(tokens), max_(max) {}

ChatterboxError ChatterboxError::downloadFailed(std::string detail) {
    // Built before the return moves the detail away; the other factories that take a string keep
    // the same order.
    const auto message = "Chatterbox download failed: " + detail;
    return {Kind::downloadFailed, std::move(detail), 0, 0, message};
}

ChatterboxError ChatterboxError::modelNotFound(std::string detail) {
    const auto message = "Chatterbox model not found: " + detail;
    return {Kind::modelNotFound, std::move(detail), 0, 0, message};
}

ChatterboxError ChatterboxError::malformedAsset(std::string detail) {
    const auto message = "Chatterbox asset is malformed: " + detail;
    return {Kind::malformedAsset, std::move(detail), 0, 0, message};
}

ChatterboxError ChatterboxError::unsupportedLanguage(std::string code) {
    std::string supported;
    for (const auto language : ChatterboxConstants::supportedLanguages) {
        // The separator goes in front of every code but the first, giving "ar, da, de" with no
        // trailing comma.
        if (!supported.empty()) supported += ", ";
        supported += language;
    }
    const auto message = "Chatterbox language '" + code +
                         "' is not supported by the text front end yet (needs language-specific text preprocessing). "
                         "Supported: " +
                         supported;
    return {Kind::unsupportedLanguage, std::move(code), 0, 0, message};
}

ChatterboxError ChatterboxError::textTooLong(std::int64_t tokens, std::int64_t max) {
    const auto message = "Text tokenizes to " + std::to_string(tokens) + " BPE tokens but the usable budget is " +
                         std::to_string(max) + " (the prefill window minus the voice's conditioning); split the text";
    return {Kind::textTooLong, {}, tokens, max, message};
}

ChatterboxError ChatterboxError::generationTooLong(std::int64_t tokens, std::int64_t max) {
    char seconds[64];
    // A budget of 500 tokens at 25 a second reads "20.0".
    std::snprintf(seconds, sizeof seconds, "%.1f", static_cast<double>(max) / 25.0);
    const auto message = "Generated " + std::to_string(tokens) + " speech tokens but the usable budget is " +
                         std::to_string(max) + " \u2248 " + seconds +
                         " s of audio (the flow bucket minus the voice's prompt tokens); split the text "
                         "or load ChatterboxNanoOutputCapacity.extended (Nano only)";
    return {Kind::generationTooLong, {}, tokens, max, message};
}

ChatterboxError ChatterboxError::processingFailed(std::string detail) {
    const auto message = "Chatterbox synthesis failed: " + detail;
    return {Kind::processingFailed, std::move(detail), 0, 0, message};
}

namespace {
// Formats strides for the error text, such as "[20, 5, 1]", or "[]" when there are none.
std::string chatterboxStrideList(const std::vector<std::int64_t>& strides) {
    std::string text = "[";
    for (std::size_t index = 0; index < strides.size(); ++index) {
        if (index > 0) text += ", ";
        text += std::to_string(strides[index]);
    }
    return text + "]";
}
} // namespace

// Checks size, stride and element type before allocating, then copies one innermost row at a time,
// so gaps between rows in the source vanish in the result.
std::vector<float> chatterboxReadFloats(const platform::MLMultiArray& array) {
    const auto& shape = array.shape();
    const auto& strides = array.strides();
    std::size_t count = 1;
    for (const auto size : shape) {
        // Dividing first detects an overflow before the multiplication below could wrap. A size of
        // 0 skips the division and makes the count 0.
        if (size < 0 || (size > 0 && count > SIZE_MAX / static_cast<std::size_t>(size)))
            throw ChatterboxError::processingFailed("MLMultiArray shape " + platform::MLMultiArray::shapeDescription(shape) +
                                                    " is too large");
        count *= static_cast<std::size_t>(size);
    }
    const std::size_t rowWidth = shape.empty() ? 1 : static_cast<std::size_t>(shape.back());
    // Rows are copied as contiguous blocks, which needs neighbouring elements to be adjacent. An
    // array without strides is refused as well.
    if (strides.empty() || strides.back() != 1)
        throw ChatterboxError::processingFailed("innermost stride " + chatterboxStrideList(strides) + " unsupported");
    const auto type = array.dataType();
    const bool isHalf = type == platform::MLMultiArrayDataType::float16;
    const bool isFloat = type == platform::MLMultiArrayDataType::float32;
    if (!isHalf && !isFloat)
        throw ChatterboxError::processingFailed("unexpected MLMultiArray dataType " +
                                                std::to_string(platform::rawValue(type)));
    std::vector<float> result(count, 0.0f);
    // Past this point no dimension is 0, so the remainder and division in the loop below are well
    // defined.
    if (count == 0) return result;
    const std::size_t rows = count / (rowWidth < 2 ? 1 : rowWidth);
    for (std::size_t row = 0; row < rows; ++row) {
        std::size_t offset = 0;
        std::size_t remaining = row;
        // Splits the row number into outer indices, from the second innermost dimension outwards.
        // With shape [2, 3, 4] and strides [20, 5, 1], row 4 gives index 1 in the middle (offset
        // 5, remaining 1), then index 1 outermost, so it starts at offset 25 and lands at 16 in
        // the result.
        for (std::size_t dimension = shape.size() - 1; dimension-- > 0;) {
            const auto size = static_cast<std::size_t>(shape[dimension]);
            offset += static_cast<std::size_t>(strides[dimension]) * (remaining % size);
            remaining /= size;
        }
        if (isHalf)
            platform::dsp::convertFromHalf(array.data<std::uint16_t>() + offset, result.data() + row * rowWidth, rowWidth);
        else
            std::copy_n(array.data<float>() + offset, rowWidth, result.data() + row * rowWidth);
    }
    return result;
}

// Strides play no part here: the values go one after another into storage, and elements past the
// count keep their old contents.
void chatterboxWriteFloat16(platform::MLMultiArray& array, const float* source, std::size_t count) {
    if (array.dataType() != platform::MLMultiArrayDataType::float16)
        throw ChatterboxError::processingFailed("state buffer is " + platform::description(array.dataType()) +
                                                ", not float16");
    if (count > array.count())
        throw ChatterboxError::processingFailed("state buffer holds " + std::to_string(array.count()) +
                                                " values, cannot take " + std::to_string(count));
    // Tested after the type and size checks, so a mismatched array throws even when it has no
    // storage.
    if (array.dataPointer() == nullptr) return;
    platform::dsp::convertToHalf(source, array.data<std::uint16_t>(), count);
}

} // namespace halvenmoor
