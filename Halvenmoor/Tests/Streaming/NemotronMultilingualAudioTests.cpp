// The multilingual Nemotron recognizer's audio road (chunking, finish, reset) and the blank-span
// rescue.

#include "Halvenmoor/ASR/Recognizer/ASRError.hpp"
#include "Halvenmoor/ASR/Streaming/NemotronMultilingual/StreamingNemotronMultilingualAsrManager.hpp"
#include "Halvenmoor/Tests/ModelHub/LogCapture.hpp"
#include "Halvenmoor/Tests/Streaming/NemotronMultilingualTestModels.hpp"
#include "TestSupport/ScopedEnvironment.hpp"
#include "TestSupport/TemporaryDirectory.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <future>

namespace {

using halvenmoor::StreamingNemotronMultilingualAsrManager;
using nemotronmltest::chunkSamples;

// In a chunk script this value marks a frame that emits no token; the scripts here have four
// entries per chunk, one for each frame.
constexpr std::int64_t audioBlank = nemotronmltest::blank;

/// One token per chunk: chunk i emits token i % 2 ("hello", "world") at its frame 1.
const std::vector<nemotronmltest::ChunkScript>& alternatingScript() {
    // A function-local static is built on first use and lives until the program ends, so the
    // reference stays valid as a default argument. The sixth chunk is all blanks and would add no
    // token.
    static const std::vector<nemotronmltest::ChunkScript> script{
        {audioBlank, 0, audioBlank, audioBlank}, {audioBlank, 1, audioBlank, audioBlank},
        {audioBlank, 0, audioBlank, audioBlank}, {audioBlank, 1, audioBlank, audioBlank},
        {audioBlank, 0, audioBlank, audioBlank}, {audioBlank, audioBlank, audioBlank, audioBlank}};
    return script;
}

// Members are destroyed in reverse order: the manager goes first, then the folder it loaded from,
// then the environment. Reordering them would let the manager outlive its folder.
struct AudioFixture {
    testsupport::ScopedEnvironment environment;
    testsupport::TemporaryDirectory folder;
    StreamingNemotronMultilingualAsrManager manager;

    explicit AudioFixture(const nemotronmltest::ModelSet& set,
                          const std::vector<nemotronmltest::ChunkScript>& script = alternatingScript()) {
        // These switches are cleared before the models load, so that settings in the shell that
        // runs the tests cannot change the result.
        for (const char* name : {"HALVENMOOR_ENABLE_SMART_SPECULATIVE", "HALVENMOOR_DISABLE_TOKEN_PREALLOC",
                                 "HALVENMOOR_DISABLE_TRIPLE_STAGE"})
            environment.unset(name);
        // The model files must be on disk before loadModels reads the folder.
        nemotronmltest::writeModelSet(folder.path(), set, script);
        manager.loadModels(folder.path());
    }
};

std::vector<float> audioSilence(std::int64_t samples) { return std::vector<float>(static_cast<std::size_t>(samples), 0.0F); }

/// Noise at `level` over the given 1280-sample windows of `samples` samples of silence.
std::vector<float> audioWithLoudWindows(std::int64_t samples, const std::vector<std::int64_t>& windows) {
    // The fixed seed makes the noise the same in every run. A window w must satisfy (w + 1) * 1280
    // <= samples, as the writes below are not range-checked.
    auto audio = audioSilence(samples);
    std::uint32_t state = 77;
    for (const auto window : windows) {
        for (std::int64_t i = window * 1280; i < (window + 1) * 1280; ++i) {
            state = state * 1664525U + 1013904223U;
            // The upper 24 bits divided by 2^24 lie in [0, 1), so the samples lie in [-0.5, 0.5),
            // far louder than the default rescue threshold of 0.0025.
            audio[static_cast<std::size_t>(i)] = static_cast<float>(static_cast<double>(state >> 8) / 16777216.0 - 0.5);
        }
    }
    return audio;
}

// Follows the sample count across calls: one sample less than a chunk decodes nothing, and the
// next call brings the total to exactly two chunks, which are both decoded in that call.
TEST(NemotronMultilingualAudio, ChunksAreCutFromWhatArrivesAndDecodedOnce) {
    AudioFixture fixture({.decoderJoint = true});
    auto& manager = fixture.manager;
    std::vector<std::string> partials;
    manager.setPartialCallback([&](const std::string& text) { partials.push_back(text); });
    EXPECT_EQ(manager.process(audioSilence(chunkSamples - 1)), "");
    EXPECT_EQ(manager.processedChunks(), 0);
    EXPECT_EQ(manager.process(audioSilence(chunkSamples + 1)), ""); // two whole chunks now
    EXPECT_EQ(manager.processedChunks(), 2);
    EXPECT_EQ(partials, (std::vector<std::string>{"hello", "hello world"}));
    EXPECT_EQ(manager.getPartialTranscript(), "hello world");

    // Appended audio waits for the next processing call; finish decodes every pending sample:
    // the whole chunks, then the rest padded with zeros.
    const auto format = platform::AudioFormat::make(platform::SampleFormat::int16, 16000, 2, true);
    ASSERT_TRUE(format.has_value());
    // The extra 10 frames do not fill a chunk. finish decodes two whole chunks and one padded with
    // zeros, so with the two from before the stream has 5 chunks and 5 tokens.
    auto buffer = platform::PCMBuffer::make(*format, 2 * chunkSamples + 10);
    ASSERT_TRUE(buffer.has_value());
    buffer->setFrameLength(2 * chunkSamples + 10);
    manager.appendAudio(*buffer);
    EXPECT_EQ(manager.processedChunks(), 2);
    EXPECT_EQ(manager.finish(), "hello world hello world hello");
    EXPECT_EQ(manager.lastDecodeStats().processedChunks, 5);
    EXPECT_EQ(manager.lastDecodeStats().tokenCount, 5);
    // finish also clears the timings, so a caller who needs them must fetch them earlier.
    EXPECT_TRUE(manager.getTokenTimings().empty());
    // The first finish consumed all pending audio and ended the utterance, so this one starts from
    // nothing and its statistics replace the earlier ones.
    EXPECT_EQ(manager.finish(), ""); // nothing new
    EXPECT_EQ(manager.lastDecodeStats().tokenCount, 0);
}

// Eight calls bring 40 chunks less 56 samples. No call ends on a chunk boundary, so a remainder is
// carried over each time, and finish pads the last 56 samples to complete chunk 40. A chunk lost
// or decoded twice would change both counts.
TEST(NemotronMultilingualAudio, LongStreamsCompactTheirBufferWithoutLosingChunks) {
    std::vector<nemotronmltest::ChunkScript> script;
    for (int i = 0; i < 40; ++i) script.push_back({audioBlank, i % 2, audioBlank, audioBlank});
    AudioFixture fixture({.decoderJoint = true}, script);
    for (int i = 0; i < 8; ++i) fixture.manager.process(audioSilence(5 * chunkSamples - 7));
    const auto text = fixture.manager.finish();
    const auto stats = fixture.manager.lastDecodeStats();
    EXPECT_EQ(stats.processedChunks, 40);
    EXPECT_EQ(stats.tokenCount, 40);
    // 17 characters are the first three words; the order of the script shows that the early chunks
    // came out in sequence.
    EXPECT_EQ(text.substr(0, 17), "hello world hello");
}

TEST(NemotronMultilingualAudio, TerminalPunctuationFollowsTheLanguage) {
    struct Case {
        std::string text;
        std::optional<std::string> language;
        std::string expected;
    };
    // The cases cover trimming, a capital first letter beyond ASCII, and the choice of mark. Text
    // that already ends in a mark, the ellipsis included, gets no second one, and text of spaces
    // alone comes back unchanged. A region suffix as in zh-CN still selects the ideographic full
    // stop, but the code's letter case matters: "JA" gets the plain one. Without a language the
    // plain full stop is used.
    const std::vector<Case> cases{
        {"hello world", "en", "Hello world."},
        {"  wow!  ", "en", "Wow!"},
        {"\u4F60\u597D", "zh-CN", "\u4F60\u597D\u3002"},
        {"\u3053\u3093\u306B\u3061\u306F", "JA", "\u3053\u3093\u306B\u3061\u306F."},
        {"\u3053\u3093\u306B\u3061\u306F", "ja", "\u3053\u3093\u306B\u3061\u306F\u3002"},
        {"\u00e9t\u00e9", std::nullopt, "\u00c9t\u00e9."},
        {"   ", "en", "   "},
        {"done\u2026", "en", "Done\u2026"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(StreamingNemotronMultilingualAsrManager::appendingTerminalPunctuation(c.text, c.language), c.expected)
            << c.text;
}

TEST(NemotronMultilingualAudio, FinishReportsTheLanguageAndResetReseedsThePrefix) {
    // Token 6 is a language tag and token 0 is "hello". The tag sets the detected language but
    // does not show up in the transcript.
    AudioFixture fixture({.decoder = true, .joint = true}, {{6, audioBlank, 0, audioBlank}});
    auto& manager = fixture.manager;
    manager.setAppendTerminalPunctuation(true);
    manager.process(audioSilence(chunkSamples));
    EXPECT_EQ(manager.finish(), "Hello.");
    EXPECT_EQ(manager.lastDecodeStats().detectedLanguage, "en");

    // Both settings come before reset, because reset is what seeds the decoder's last token from
    // them. The decoder then starts behind the German tag as if it had emitted it.
    manager.setLanguage("de");
    manager.setForcedPrefix(true);
    manager.reset();
    EXPECT_EQ(manager.decoderState().lastToken, nemotronmltest::tagDe);
    EXPECT_EQ(manager.detectedLanguage(), "de"); // the forced language counts from the start
    EXPECT_EQ(manager.processedChunks(), 0);
    EXPECT_EQ(manager.absoluteFrameBase(), 0);

    manager.cleanup();
    // After cleanup even a single sample is refused, although it is far too short to reach a
    // model.
    EXPECT_THROW(manager.process(audioSilence(1)), halvenmoor::ASRError);
    EXPECT_EQ(manager.getPartialTranscript(), "");
}

TEST(NemotronMultilingualRescue, SwitchesAndLexicalContent) {
    using halvenmoor::EnvironmentReader;
    // The variable disables the feature, so the logic is inverted: unset, or a negative word in
    // any letter case, leaves the rescue on, while "1" or "yes" turns it off.
    const std::vector<std::pair<std::optional<std::string>, bool>> enabled{
        {std::nullopt, true}, {"0", true}, {"FALSE", true}, {"no", true}, {"1", false}, {"", false}, {"yes", false}};
    for (const auto& [value, expected] : enabled) {
        std::map<std::string, std::string, std::less<>> values;
        if (value) values["HALVENMOOR_DISABLE_BLANK_RESCUE"] = *value;
        EXPECT_EQ(StreamingNemotronMultilingualAsrManager::blankRescueEnabledFrom(EnvironmentReader::fromValues(values)),
                  expected);
    }
    EXPECT_EQ(StreamingNemotronMultilingualAsrManager::blankRescueRmsThresholdFrom(EnvironmentReader::fromValues({})),
              0.0025F);
    // The leading space is not trimmed: the value does not count as a number and the default stays
    // in force.
    EXPECT_EQ(StreamingNemotronMultilingualAsrManager::blankRescueRmsThresholdFrom(
                  EnvironmentReader::fromValues({{"HALVENMOOR_RESCUE_RMS_THRESHOLD", " 0.1"}})),
              0.0025F);
    // One letter or digit of any script is enough. The word-start mark U+2581 does not count by
    // itself, nor do brackets or punctuation.
    for (const char* lexical : {"\u2581a", "7", "\u00e9", "\u4F60"})
        EXPECT_TRUE(StreamingNemotronMultilingualAsrManager::hasLexicalContent(lexical)) << lexical;
    for (const char* plain : {"", "\u2581", "<>", ",.!"})
        EXPECT_FALSE(StreamingNemotronMultilingualAsrManager::hasLexicalContent(plain)) << plain;
}

// timingIndex counts only tokens that have a timing, which language tags do not, while the result
// is a position in the full id list. For ids 6, 0, 7, 1 and timing index 1, the second timed token
// is id 1 at position 3, so the new token goes there.
TEST(NemotronMultilingualRescue, MergedTokensLandBehindTheLanguageTagsAtTheirPlace) {
    const std::set<std::int64_t> tags{6, 7};
    struct Case {
        std::vector<int> ids;
        std::size_t timingIndex;
        std::size_t expected;
    };
    const std::vector<Case> cases{
        {{}, 0, 0},
        {{6}, 0, 1},               // behind a lone tag
        {{6, 0, 1}, 0, 1},         // behind the tag, before the first timed token
        {{6, 0, 7, 1}, 1, 3},      // a tag between two timed tokens is passed over
        {{0, 1}, 2, 2},            // after the last one
        {{0, 6, 7}, 1, 3},         // trailing tags: at the end
        {{0, 1, 2}, 1, 1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(StreamingNemotronMultilingualAsrManager::rescueInsertionIndex(c.ids, tags, c.timingIndex), c.expected)
            << c.ids.size() << " " << c.timingIndex;
}

// The callback waits for a thread that calls the manager's getters. If process held a lock that
// those getters need while it runs the callback, each side would wait for the other.
TEST(NemotronMultilingualAudio, ACallbackMayWaitForAnotherThreadThatReadsTheStream) {
    AudioFixture fixture({.decoderJoint = true});
    auto& manager = fixture.manager;
    std::vector<std::string> seen;
    manager.setPartialCallback([&](const std::string& text) {
        // The reader must get through while the chunk's processing waits here.
        auto reader = std::async(std::launch::async, [&] {
            return manager.getPartialTranscript() + " | " + std::to_string(manager.processedChunks()) + " | " +
                   std::to_string(manager.promptId());
        });
        if (reader.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
            seen.push_back("reader blocked after " + text);
            return;
        }
        seen.push_back(reader.get());
    });
    manager.process(audioSilence(2 * chunkSamples));
    // The prompt id is read from the manager instead of being written down, as its value does not
    // matter here, only that the reader got the same one.
    const auto prompt = std::to_string(manager.promptId());
    // The text already includes the current chunk while the chunk counter does not: it is raised
    // after the callback, so the reader sees 0 and then 1.
    EXPECT_EQ(seen, (std::vector<std::string>{"hello | 0 | " + prompt, "hello world | 1 | " + prompt}));
}

TEST(NemotronMultilingualRescue, ALoudSpanThatGaveNothingIsDecodedAgainAndLandsAtItsTime) {
    // The fused model emits only from a fresh state: the first loud frame gives "hello", every
    // later loud frame of the live stream gives the blank.
    AudioFixture fixture({.decoderJoint = true, .followLevel = true, .hiddenGate = 0.5});
    // One window is one frame of 1280 / 16000 = 0.08 s. Window 8 therefore starts at 0.64 s, which
    // is where the recovered token has to land, not at the start of the decoded span.
    auto& manager = fixture.manager;
    std::vector<std::string> partials;
    manager.setPartialCallback([&](const std::string& text) { partials.push_back(text); });
    halvenmoor::testing::LogCapture log;
    // Chunks of four windows: loud windows 0-1, then 8-9 (chunk 2); the rest silence.
    manager.process(audioWithLoudWindows(4 * chunkSamples, {0, 1, 8, 9}));
    const auto timings = manager.getTokenTimings();
    ASSERT_EQ(timings.size(), 2U);
    EXPECT_EQ(timings[0].startTime, 0.0);
    EXPECT_NEAR(timings[1].startTime, 0.64, 1e-9);
    EXPECT_EQ(manager.accumulatedTokenIds(), (std::vector<int>{0, 0}));
    // One span was found and one was recovered; the counters are separate because a span may be
    // found and its second pass still fail.
    EXPECT_EQ(manager.detectedBlankSpanCount(), 1);
    EXPECT_EQ(manager.blankRescueCount(), 1);
    // The recovered token reaches the listener through the same partial callback as live text.
    EXPECT_EQ(partials.back(), "hello hello");
    // 0.56 s are seven frames of 0.08 s. The span starts at frame 5, ahead of the loud window 8,
    // so the second pass also hears the quiet lead-in.
    EXPECT_EQ(log.messages("NemotronMultilingualStreaming").back(),
              "Blank-span rescue recovered 1 token(s) from a 0.56s span at frame 5");
    // The live stream goes on from where it stood.
    EXPECT_EQ(manager.processedChunks(), 4);
    // Four live chunks of four frames make 16. Frames decoded in the second pass must not be
    // added, or all later timings would shift.
    EXPECT_EQ(manager.absoluteFrameBase(), 16);
    EXPECT_EQ(manager.decoderState().h->value<float>(0), 1.0F);
}

TEST(NemotronMultilingualRescue, AFailedSecondPassLeavesTheStreamAsItWas) {
    // The forced prefix keeps the live decoder from emitting; the second pass fails on its
    // first (loud, fresh) chunk.
    AudioFixture fixture({.decoder = true, .decoderJoint = true, .followLevel = true, .failFreshLoud = true,
                          .hiddenGate = 0.5});
    auto& manager = fixture.manager;
    manager.setLanguage("en");
    manager.setForcedPrefix(true);
    manager.process(audioSilence(chunkSamples));
    // Taken after one silent chunk, so the comparison below is with a stream already under way and
    // not with a newly reset one.
    const auto before = manager.decoderState();
    // The error reaches the caller of process instead of being swallowed, so the checks that
    // follow describe the state a caller finds after catching it.
    EXPECT_ANY_THROW(manager.process(audioWithLoudWindows(2 * chunkSamples, {1, 2})));
    EXPECT_TRUE(manager.accumulatedTokenIds().empty());
    EXPECT_TRUE(manager.getTokenTimings().empty());
    const auto after = manager.decoderState();
    // The last token is still the English tag from the forced prefix, so nothing from the failed
    // pass leaked into the live decoder.
    EXPECT_EQ(after.lastToken, nemotronmltest::tagEn);
    EXPECT_EQ(after.h->value<float>(0), before.h->value<float>(0));
    // The span is counted when it is found, the rescue only when it succeeds, so a failure leaves
    // 1 and 0.
    EXPECT_EQ(manager.detectedBlankSpanCount(), 1);
    EXPECT_EQ(manager.blankRescueCount(), 0);
    EXPECT_EQ(manager.absoluteFrameBase(), 12); // the live chunks were decoded before the rescue
}

} // namespace
