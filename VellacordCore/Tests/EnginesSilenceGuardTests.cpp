// The silence guard on frame levels and on real synthetic audio with quiet stretches.

#include <gtest/gtest.h>

#include <cmath>

#include "Platform/Log/Logger.hpp"
#include "VellacordCore/Speakers/TrackAttribution.hpp"
#include "VellacordCore/Transcription/Engines/SilenceGuard.hpp"
#include "TestSupport/WavFile.hpp"

namespace vellacord {
namespace {

using Range = SilenceGuard::Range;

std::vector<float> levels(std::size_t count, float level) { return std::vector<float>(count, level); }

TEST(EnginesSilenceGuard, silentRangesNeedTwoSecondsStrictlyBelowTheThreshold) {
    // Converts -55 dB to a linear level, 10^(-55/20), about 0.00178. Frame levels are linear, so
    // the edge cases below need the limit in that form.
    const float threshold = static_cast<float>(std::pow(10.0, -55.0 / 20.0));
    auto ranges = [](const std::vector<float>& rms) { return SilenceGuard::silentRanges(rms, 0.02, -55, 2); };
    // With frames of 0.02 s, two seconds are 100 frames. 99 silent frames are too few and 100 are
    // just enough.
    EXPECT_TRUE(ranges(levels(99, 0)).empty());
    EXPECT_EQ(ranges(levels(100, 0)), (std::vector<Range>{{0, 2}}));
    auto tail = levels(200, 0.1f);
    std::fill(tail.begin() + 50, tail.end(), 0.0f);
    // Silence starts at frame 50, which is 1 s, and runs to the last frame. A run still open at
    // the end of the data is closed there, at 200 frames or 4 s.
    EXPECT_EQ(ranges(tail), (std::vector<Range>{{1, 4}}));
    // A level equal to the threshold is not silent, while the next smaller float is. NaN compares
    // false with everything, so it does not count as silence either.
    EXPECT_TRUE(ranges(levels(150, threshold)).empty());
    EXPECT_EQ(ranges(levels(150, std::nextafter(threshold, 0.0f))).size(), 1u);
    EXPECT_TRUE(ranges(levels(150, NAN)).empty());
    // Two runs split by one loud frame.
    auto two = levels(301, 0);
    two[150] = 0.5f;
    const auto split = ranges(two);
    ASSERT_EQ(split.size(), 2u);
    EXPECT_EQ(split[0], (Range{0, 3}));
    // Frame 150 is loud, so the second run starts at frame 151, or 3.02 s, and ends after frame
    // 300, at 6.02 s.
    EXPECT_NEAR(split[1].lower, 3.02, 1e-9);
    EXPECT_NEAR(split[1].upper, 6.02, 1e-9);
    // A frame length of zero gives no time scale, so no stretch is reported.
    EXPECT_TRUE(SilenceGuard::silentRanges(levels(300, 0), 0, -55, 2).empty());
    EXPECT_TRUE(ranges({}).empty());
}

TEST(EnginesSilenceGuard, wordsWhollyInsideAStretchAreDropped) {
    const std::vector<Range> stretch = {{1.0, 4.0}};
    // Both ends of a word must lie within the stretch, and the limits belong to it: "edge" ends
    // exactly at 4.0 and is dropped. "backwards" ends before it starts, but 2.0 and 1.5 are both
    // inside, so it goes too. A word that crosses a limit is kept.
    const std::vector<Segment> words = {{1.2, 1.5, "inside"}, {0.9, 1.2, "before"}, {3.9, 4.1, "after"},
                                        {2.0, 1.5, "backwards"}, {3.9, 4.0, "edge"}};
    const auto [kept, dropped] = SilenceGuard::filter(words, stretch);
    EXPECT_EQ(kept, (std::vector<Segment>{words[1], words[2]}));
    EXPECT_EQ(dropped, (std::vector<Segment>{words[0], words[3], words[4]}));
    EXPECT_EQ(SilenceGuard::filter(words, {}).first, words);
}

/// Speech-like tone, then a quiet stretch of `quietSeconds`, then tone again, at 16 kHz.
std::vector<float> toneQuietTone(double quietSeconds) {
    auto samples = testsupport::makeSine(220, 16000, 16000, 0.3f);
    // Quiet noise rather than pure zeros. Its amplitude of 0.0005 stays below the limit of about
    // 0.00178, so its frames count as silent.
    const auto quiet = testsupport::makeWhiteNoise(static_cast<std::size_t>(quietSeconds * 16000), 7, 0.0005f);
    samples.insert(samples.end(), quiet.begin(), quiet.end());
    const auto after = testsupport::makeSine(220, 16000, 16000, 0.3f);
    samples.insert(samples.end(), after.begin(), after.end());
    return samples;
}

TEST(EnginesSilenceGuard, quietStretchesOfOnePointNineAndTwoPointOneSeconds) {
    Transcript transcript;
    transcript.source = "a.wav";
    transcript.locale = "en-US";
    transcript.engine = "test";
    transcript.words = {{0.2, 0.6, "hello"}, {1.5, 1.8, "ghost"}, {3.3, 3.6, "there."}};
    // Deliberately out of step with the words, to show whether the guard left the segments alone
    // or built them again.
    transcript.segments = {{0.2, 3.6, "stale"}};

    const auto shortQuiet = TrackAttribution::frameRMS(toneQuietTone(1.9), 16000, 0.02);
    // Nothing is dropped, so the transcript comes back unchanged, with even the stale segment
    // kept.
    EXPECT_EQ(SilenceGuard::apply(transcript, shortQuiet, 0.02), transcript) << "1.9 s is too short to act on";

    std::vector<std::string> lines;
    platform::setLogSink([&](const platform::LogEntry& entry) {
        if (entry.category == "SilenceGuard") lines.push_back(entry.message);
    });
    const auto longQuiet = TrackAttribution::frameRMS(toneQuietTone(2.1), 16000, 0.02);
    const auto guarded = SilenceGuard::apply(transcript, longQuiet, 0.02);
    // The sink writes to a local list and is shared by the process, so it must be removed before
    // that list goes out of scope.
    platform::setLogSink({});
    EXPECT_EQ(guarded.words, (std::vector<Segment>{transcript.words[0], transcript.words[2]}));
    // "ghost" at 1.5 to 1.8 s lies inside the quiet from 1 to 3.1 s. After the drop the segments
    // are rebuilt from the remaining words, and the gap of 2.7 s splits them in two.
    EXPECT_EQ(guarded.segments, (std::vector<Segment>{{0.2, 0.6, "hello"}, {3.3, 3.6, "there."}}));
    EXPECT_EQ(guarded.source, "a.wav");
    EXPECT_EQ(guarded.engine, "test");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "Dropped 1 word(s) over 1 silent stretch(es), 0.3 s of word time, first at 1.5 s");
}

TEST(EnginesSilenceGuard, frameLevelsAreTheRootMeanSquareOfEachFrame) {
    // A frame holds 320 samples, so 650 make two full frames and one of 10. The last is averaged
    // over its own 10 samples, otherwise its level would fall well below 0.5.
    std::vector<float> samples(650, 0.5f);
    const auto rms = TrackAttribution::frameRMS(samples, 16000, 0.02);
    ASSERT_EQ(rms.size(), 3u);
    for (float level : rms) EXPECT_FLOAT_EQ(level, 0.5f);
    EXPECT_TRUE(TrackAttribution::frameRMS({}, 16000, 0.02).empty());
    // The frame length comes to 0.16 samples and is raised to one, so two samples give two frames.
    EXPECT_EQ(TrackAttribution::frameRMS({1, -1}, 16000, 0.00001).size(), 2u);
}

} // namespace
} // namespace vellacord
