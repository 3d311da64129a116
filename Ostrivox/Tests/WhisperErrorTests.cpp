/*
 * Checks the library's error type: equality, numeric codes, the fixed domain string and the
 * logging done when a description is read. Errors are built through named factory functions, one
 * for each kind, and then compared or read directly. The logging test opens two LoggedLines
 * captures in separate blocks, so the reads at error level and the silenced ones are not mixed.
 */
#include "Ostrivox/Models/WhisperError.hpp"

#include <gtest/gtest.h>

#include "Ostrivox/Tests/OstrivoxTestSupport.hpp"

namespace ostrivox {
namespace {

TEST(WhisperError, EqualByCaseAndMessage) {
    const auto nilSamples = WhisperError::transcriptionFailed("Audio samples are nil");
    EXPECT_EQ(nilSamples, WhisperError::transcriptionFailed("Audio samples are nil"));
    EXPECT_FALSE(nilSamples == WhisperError::transcriptionFailed("Mel output is nil"));
    // The same text under another kind: the message alone does not make two errors equal.
    EXPECT_FALSE(nilSamples == WhisperError::loadAudioFailed("Audio samples are nil"));
    EXPECT_STREQ(nilSamples.what(), "Audio samples are nil");
}

TEST(WhisperError, CodesFollowTheDeclarationAndTheDomainIsFixed) {
    // The codes run from 0 to 10 without a gap, so inserting or reordering a kind shifts the
    // numbers and fails here.
    const std::pair<WhisperError, std::int32_t> cases[] = {
        {WhisperError::tokenizerUnavailable("a"), 0},      {WhisperError::modelsUnavailable("a"), 1},
        {WhisperError::audioProcessingFailed("a"), 2},     {WhisperError::decodingLogitsFailed("a"), 3},
        {WhisperError::segmentingFailed("a"), 4},          {WhisperError::loadAudioFailed("a"), 5},
        {WhisperError::prepareDecoderInputsFailed("a"), 6}, {WhisperError::transcriptionFailed("a"), 7},
        {WhisperError::decodingFailed("a"), 8},            {WhisperError::microphoneUnavailable("a"), 9},
        {WhisperError::initializationError("a"), 10},
    };
    for (const auto& [error, code] : cases) EXPECT_EQ(error.errorCode(), code) << caseName(error.kind());
    EXPECT_STREQ(WhisperError::errorDomain, "Ostrivox.WhisperError");
    EXPECT_EQ(caseName(WhisperError::Kind::prepareDecoderInputsFailed), "prepareDecoderInputsFailed");
}

// The description is what a user is shown: each read logs the message at error level, while
// what() (read by handlers that only inspect the error) logs nothing.
TEST(WhisperError, EveryDescriptionReadLogsTheMessage) {
    const auto error = WhisperError::loadAudioFailed("Audio file not found at path: /x.wav");
    {
        testing::LoggedLines logged(quorbel::Logging::LogLevel::error);
        EXPECT_EQ(error.errorDescription(), "Audio file not found at path: /x.wav");
        EXPECT_EQ(error.localizedDescription(), "Audio file not found at path: /x.wav");
        (void)error.what();
        // Two lines for two reads: errorDescription() and localizedDescription() log once each,
        // and what() adds none.
        EXPECT_EQ(logged.lines(), std::vector<std::string>(2, "Audio file not found at path: /x.wav"));
        EXPECT_EQ(error.failureReason(), std::nullopt);
    }
    {
        testing::LoggedLines silent(quorbel::Logging::LogLevel::none);
        EXPECT_EQ(error.errorDescription(), "Audio file not found at path: /x.wav");
        EXPECT_TRUE(silent.lines().empty());
    }
    // An empty message is returned as it is, with no fallback text in its place.
    EXPECT_EQ(WhisperError::decodingFailed("").errorDescription(), "");
}

} // namespace
} // namespace ostrivox
