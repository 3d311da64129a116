// A window's hypothesis as token tuples: what counts as no tokens, durations that do not line up,
// and lists that disagree in length.

#include "Halvenmoor/ASR/Parakeet/LongAudio/WindowTokens.hpp"

#include "Halvenmoor/ASR/Recognizer/ASRError.hpp"

#include <gtest/gtest.h>

namespace halvenmoor {
namespace {

// Moves the four lists in without checking their lengths, so a test can build a hypothesis whose
// lists disagree. The encoder length defaults to a positive value because a length of 0 alone
// would empty the result.
WindowDecodeResult decoded(std::vector<int> tokens, std::vector<int> timestamps, std::vector<float> confidences,
                           std::vector<int> durations, int encoderLength = 188) {
    WindowDecodeResult result;
    result.hypothesis.ySequence = std::move(tokens);
    result.hypothesis.timestamps = std::move(timestamps);
    result.hypothesis.tokenConfidences = std::move(confidences);
    result.hypothesis.tokenDurations = std::move(durations);
    result.encoderSequenceLength = encoderLength;
    return result;
}

TEST(WindowTokensTest, PairsTheHypothesisListsOrRefusesMisalignedOnes) {
    EXPECT_EQ(longaudio::tokenTuples(decoded({5, 6}, {10, 12}, {0.9f, 0.8f}, {2, 1})),
              (std::vector<TokenTuple>{{5, 10, 0.9f, 2}, {6, 12, 0.8f, 1}}));
    // Durations are the one list that may differ in length: with none for three tokens, three
    // tuples still come back.
    EXPECT_EQ(longaudio::tokenTuples(decoded({5, 6, 7}, {10, 12, 13}, {0.9f, 0.8f, 0.7f}, {})),
              (std::vector<TokenTuple>{{5, 10, 0.9f, 0}, {6, 12, 0.8f, 0}, {7, 13, 0.7f, 0}}))
        << "durations that do not line up become zeros";
    // The lists line up here, so only the zero length can empty the result.
    EXPECT_TRUE(longaudio::tokenTuples(decoded({5, 6}, {10, 12}, {0.9f, 0.8f}, {1, 1}, 0)).empty())
        << "an encoder length of 0 contributes nothing";
    EXPECT_TRUE(longaudio::tokenTuples(decoded({}, {}, {}, {})).empty());
    try {
        // Three tokens but two confidences; the durations match, so the confidences alone cause
        // the error.
        longaudio::tokenTuples(decoded({5, 6, 7}, {10, 12, 13}, {0.9f, 0.8f}, {1, 1, 1}));
        FAIL() << "misaligned lists were paired";
    } catch (const ASRError& error) {
        EXPECT_EQ(error.kind(), ASRError::Kind::processingFailed);
        EXPECT_STREQ(error.what(), "ASR processing failed: Token, timestamp, and confidence arrays are misaligned");
    }
    // Asks the predicate directly: one token and one confidence against two timestamps.
    EXPECT_FALSE(longaudio::tokenListsAligned(decoded({5}, {10, 11}, {0.9f}, {}).hypothesis));
}

} // namespace
} // namespace halvenmoor
