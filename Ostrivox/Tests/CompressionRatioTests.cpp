/*
 * Tests the compression ratio, which grows as text or token ids become more repetitive, against
 * the default decoding threshold. Repeated input must land above it and ordinary speech below it;
 * the remaining cases fix the byte layout of ids and the results for empty or invalid input.
 */
#include "Ostrivox/Utilities/TextUtilities.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "Ostrivox/Models/DecodingOptions.hpp"

namespace ostrivox {
namespace {

TEST(CompressionRatio, RepetitionIsFarAboveTheThresholdAndSpeechBelowIt) {
    const float threshold = *DecodingOptions{}.compressionRatioThreshold;
    const std::vector<std::int64_t> repeated(200, 1012);
    // 200 ids take 800 bytes, so with the default of 2.4 they must compress to under about 33
    // bytes.
    EXPECT_GT(TextUtilities::compressionRatio(repeated), 10 * threshold);

    const std::string speech = "So I went down to the market on Tuesday, and the woman who sells the bread told me "
                               "her son had finally moved back from the city after almost ten years away.";
    EXPECT_LT(TextUtilities::compressionRatio(speech), threshold);
    std::string looping;
    for (int i = 0; i < 12; ++i) looping += "Thank you for watching. ";
    EXPECT_GT(TextUtilities::compressionRatio(looping), threshold);

    // The ids are laid out as 4 little-endian bytes each: ids below 128 give the same bytes as
    // the text of those bytes (three zero bytes after each).
    const std::vector<std::int64_t> small{13, 72, 105, 33, 13, 10, 50, 51};
    std::string bytes;
    for (auto id : small) bytes += std::string{static_cast<char>(id), '\0', '\0', '\0'};
    EXPECT_EQ(TextUtilities::compressionRatio(small), TextUtilities::compressionRatio(bytes));
}

TEST(CompressionRatio, EmptyAndInvalidInputs) {
    // Text that is empty or not valid UTF-8 gives infinity, whereas an empty id list gives 0.
    EXPECT_TRUE(std::isinf(TextUtilities::compressionRatio(std::string())));
    EXPECT_TRUE(std::isinf(TextUtilities::compressionRatio(std::string("\xC3("))));
    EXPECT_EQ(TextUtilities::compressionRatio(std::vector<std::int64_t>{}), 0.0f);
}

} // namespace
} // namespace ostrivox
