// Word assignment to speaker turns, voice prints per speaker, the speaker-count merge and "You"
// from the microphone track.

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "TestSupport/TemporaryDirectory.hpp"
#include "TestSupport/WavFile.hpp"
#include "VellacordCore/Speakers/LocalDiarizer.hpp"
#include "VellacordCore/Speakers/SpeakerCount.hpp"
#include "VellacordCore/Speakers/TrackAttribution.hpp"

namespace vellacord {
namespace {

using SpeakerLabel = std::optional<std::string>;

// An omitted print leaves the embedding empty, which the tests use as a turn without a voice
// print.
SpeakerTurn speakerTurnOf(std::string speaker, double start, double end, std::vector<float> embedding = {}) {
    return SpeakerTurn{std::move(speaker), start, end, std::move(embedding)};
}

// The text is built from the start time, so words with different starts have different texts, and
// comparing texts shows whether a result still belongs to its input word.
Segment wordAt(double start, double end, SpeakerLabel speaker = std::nullopt) {
    return Segment(start, end, "w" + std::to_string(start), std::move(speaker));
}

std::vector<SpeakerLabel> speakerLabelsOf(const std::vector<Segment>& words) {
    std::vector<SpeakerLabel> labels;
    for (const auto& w : words) labels.push_back(w.speaker);
    return labels;
}

// Runs one word at a time through LocalDiarizer::assign. Only the speaker may change: start, end
// and text must come back as they went in, and a label the word already had must not survive as a
// fallback.
TEST(SpeakersAssign, eachWordTakesTheTurnItOverlapsMost) {
    struct Case {
        const char* name;
        std::vector<SpeakerTurn> turns;
        Segment word;
        SpeakerLabel expected;
    };
    // Overlap is the shared time of word and turn, and it must be above zero to count. In the
    // larger-overlap case the word 10.0–10.5 shares 0.2 s with A (up to 10.2) and 0.4 s with B
    // (from 10.1), so B wins. In the two tie cases both turns cover the full second, and the one
    // listed first wins whether it starts earlier or later.
    const std::vector<Case> cases = {
        {"no turns", {}, wordAt(1, 2, "X"), std::nullopt},
        {"touching an end point only", {speakerTurnOf("A", 0, 1), speakerTurnOf("B", 2, 3)}, wordAt(1, 2), std::nullopt},
        {"zero-length word", {speakerTurnOf("A", 0, 10)}, wordAt(5, 5), std::nullopt},
        {"long early turn spans a short later one", {speakerTurnOf("A", 0, 100), speakerTurnOf("B", 10, 11)}, wordAt(50, 51), "A"},
        {"larger overlap wins over the earlier turn", {speakerTurnOf("A", 0, 10.2), speakerTurnOf("B", 10.1, 20)}, wordAt(10.0, 10.5), "B"},
        {"a tie goes to the lower index, starting later", {speakerTurnOf("A", 2, 3), speakerTurnOf("B", 1, 3)}, wordAt(2, 3), "A"},
        {"a tie goes to the lower index, starting earlier", {speakerTurnOf("B", 1, 3), speakerTurnOf("A", 2, 3)}, wordAt(2, 3), "B"},
        {"a word's old speaker goes when no turn overlaps", {speakerTurnOf("A", 0, 1)}, wordAt(5, 6, "Z"), std::nullopt},
        {"an old speaker is replaced", {speakerTurnOf("A", 0, 10)}, wordAt(1, 2, "Z"), "A"},
        {"unsorted turns", {speakerTurnOf("C", 20, 30), speakerTurnOf("A", 0, 10), speakerTurnOf("B", 10, 20)}, wordAt(12, 13), "B"},
        {"a turn with a start that is not a number", {speakerTurnOf("N", NAN, 5), speakerTurnOf("A", 0, 10)}, wordAt(1, 2), "A"},
    };
    for (const auto& c : cases) {
        const auto result = LocalDiarizer::assign(c.turns, {c.word});
        // Must stop the test on failure, because the next lines read result[0].
        ASSERT_EQ(result.size(), 1u) << c.name;
        EXPECT_EQ(result[0].speaker, c.expected) << c.name;
        EXPECT_EQ(result[0].start, c.word.start) << c.name;
        EXPECT_EQ(result[0].end, c.word.end) << c.name;
        EXPECT_EQ(result[0].text, c.word.text) << c.name;
    }
    EXPECT_TRUE(LocalDiarizer::assign({speakerTurnOf("A", 0, 1)}, {}).empty());
}

// Checks assign against a plain scan of all turns for each word. Turns and words are both unsorted
// and the turns overlap heavily, so an implementation that sorts or skips turns still has to
// return the same choice, in the input order of the words.
TEST(SpeakersAssign, manyWordsKeepTheirOrderAgainstABruteForceSearch) {
    std::vector<SpeakerTurn> turns;
    std::uint32_t seed = 7;
    // A fixed seed makes each run use the same data, so a failing index can be reproduced. The
    // unsigned arithmetic wraps at 32 bits by definition, and the shift drops the low bits, which
    // vary least in such a generator.
    auto next = [&] { return (seed = seed * 1664525u + 1013904223u) >> 8; };
    for (int i = 0; i < 300; ++i) {
        const double start = static_cast<double>(next() % 100000) / 100;
        // Starts lie in 0–999.99 s and lengths in 0–29.99 s, so zero-length turns are possible.
        // Seven labels share the 300 turns. Each statement calls next() at most once, so the order
        // in which arguments are evaluated cannot change the data.
        turns.push_back(speakerTurnOf("S" + std::to_string(i % 7), start, start + static_cast<double>(next() % 3000) / 100));
    }
    std::vector<Segment> words;
    for (int i = 0; i < 500; ++i) {
        const double start = static_cast<double>(next() % 100000) / 100;
        words.push_back(wordAt(start, start + static_cast<double>(next() % 200) / 100));
    }
    const auto result = LocalDiarizer::assign(turns, words);
    ASSERT_EQ(result.size(), words.size());
    for (std::size_t w = 0; w < words.size(); ++w) {
        SpeakerLabel expected;
        // Starting at zero with a strict comparison encodes the rules of the search: touching or
        // separate turns never win, and on a tie the lower index stays. Overlaps count per turn
        // and are not added up per speaker.
        double best = 0;
        for (const auto& t : turns) {
            const double overlap = std::min(t.end, words[w].end) - std::max(t.start, words[w].start);
            if (overlap > best) {
                best = overlap;
                expected = t.speaker;
            }
        }
        EXPECT_EQ(result[w].speaker, expected) << w;
        EXPECT_EQ(result[w].start, words[w].start);
    }
}

// A label's profile is the mean of its prints weighted by turn length. For X the weights 0.01 and
// 1 give {0.01, 1} / 1.01, about {0.0099, 0.990}; the result is not scaled to unit length.
TEST(SpeakersProfiles, durationWeightedMeansPerLabel) {
    const auto profiles = LocalDiarizer::profiles({
        speakerTurnOf("X", 4, 4, {1, 0}),       // zero length weighs 0.01
        speakerTurnOf("X", 0, 1, {0, 1}),       // weighs 1
        speakerTurnOf("X", 2, 3, {5, 5, 5}),    // another length than X's first print: ignored
        speakerTurnOf("Y", 0, 1, {}),           // only empty prints: absent
        speakerTurnOf("Z", 0, 2, {}),
        speakerTurnOf("Z", 0, 2, {2, 4}),
    });
    ASSERT_EQ(profiles.size(), 2u);
    EXPECT_FALSE(profiles.contains("Y"));
    ASSERT_EQ(profiles.at("X").size(), 2u);
    EXPECT_NEAR(profiles.at("X")[0], 0.01 / 1.01, 1e-6);
    EXPECT_NEAR(profiles.at("X")[1], 1 / 1.01, 1e-6);
    // Z's turn without a print must not add its 2 s to the weight, or the mean would be halved to
    // {1, 2}.
    EXPECT_EQ(profiles.at("Z"), (std::vector<float>{2, 4}));
}

TEST(SpeakerCountMerge, settingAcceptsTwoToSix) {
    // Values outside the range give no setting at all; they are not clamped to 2 or 6.
    for (const long long stored : {-3LL, 0LL, 1LL, 7LL, 100LL}) EXPECT_EQ(SpeakerCount::setting(stored), std::nullopt) << stored;
    for (int stored = 2; stored <= 6; ++stored) EXPECT_EQ(SpeakerCount::setting(stored), stored);
    EXPECT_EQ(SpeakerCount::defaultsKey, "speakerCount");
}

// Merging changes labels only; the number of turns, their order and their times stay. A target of
// zero or less, or one the label count already meets, changes nothing. Labels that cannot be
// compared stay apart, so the result may hold more speakers than the target.
TEST(SpeakerCountMerge, closestVoicesJoinAndTheLongerTalkerKeepsTheLabel) {
    struct Case {
        const char* name;
        std::vector<SpeakerTurn> turns;
        int target;
        std::vector<std::string> expectedLabels;
    };
    // These two prints are perpendicular, so the speakers carrying them are clearly different
    // voices. The loop below reuses the name c for the current case.
    const std::vector<float> a{1, 0, 0}, c{0, 0, 1};
    // In the chain case B talks 5 + 1 = 6 s, A 10 s, C 20 s and D 30 s. B is nearest to A and
    // joins it, then A joins the longer C. B's turns must follow both steps and end at C, although
    // A was their first target. In the equal-durations case 2 and 3 both talk 5 s, so the label
    // seen first is kept.
    const std::vector<Case> cases = {
        {"target zero", {speakerTurnOf("A", 0, 1, a), speakerTurnOf("B", 1, 2, a)}, 0, {"A", "B"}},
        {"target below zero", {speakerTurnOf("A", 0, 1, a), speakerTurnOf("B", 1, 2, a)}, -2, {"A", "B"}},
        {"target at the label count", {speakerTurnOf("A", 0, 1, a), speakerTurnOf("B", 1, 2, a)}, 2, {"A", "B"}},
        {"equal durations: the earlier label stays",
         {speakerTurnOf("1", 0, 10, c), speakerTurnOf("2", 10, 15, a), speakerTurnOf("3", 15, 20, {1, 0.01f, 0})}, 2, {"1", "2", "2"}},
        {"a chain B → A → C ends at C",
         {speakerTurnOf("A", 0, 10, a), speakerTurnOf("B", 10, 15, {1, 0.05f, 0}), speakerTurnOf("C", 15, 35, {1, 0.5f, 0}),
          speakerTurnOf("D", 35, 65, c), speakerTurnOf("B", 65, 66, {1, 0.05f, 0})},
         2, {"C", "C", "C", "D", "C"}},
        {"labels without prints are never merged", {speakerTurnOf("A", 0, 1, {1, 0}), speakerTurnOf("B", 1, 2), speakerTurnOf("C", 2, 3)}, 1,
         {"A", "B", "C"}},
        {"prints of different lengths are never merged", {speakerTurnOf("A", 0, 1, {1, 0}), speakerTurnOf("B", 1, 2, {1, 0, 0})}, 1,
         {"A", "B"}},
    };
    for (const auto& c : cases) {
        const auto merged = SpeakerCount::merge(c.turns, c.target);
        ASSERT_EQ(merged.size(), c.turns.size()) << c.name;
        for (std::size_t i = 0; i < merged.size(); ++i) {
            EXPECT_EQ(merged[i].speaker, c.expectedLabels[i]) << c.name << " turn " << i;
            EXPECT_EQ(merged[i].start, c.turns[i].start) << c.name;
            EXPECT_EQ(merged[i].end, c.turns[i].end) << c.name;
        }
    }
}

TEST(SpeakerCountMerge, aMergedSpeakerTakesTheWeightedPrintOfTheKeptOne) {
    // A talks 60 s, B 5 s, C 30 s; B sounds like A.
    const std::vector<float> a{1, 0, 0}, b{0.8f, 0.6f, 0}, c{0, 0, 1};
    const std::vector<SpeakerTurn> turns = {speakerTurnOf("A", 0, 40, a), speakerTurnOf("B", 40, 45, b), speakerTurnOf("C", 45, 75, c),
                                            speakerTurnOf("A", 75, 95, a)};
    // Three labels and a target of two mean exactly one merge, that of the close pair A and B.
    const auto merged = SpeakerCount::merge(turns, 2);
    ASSERT_EQ(merged.size(), 4u);
    EXPECT_EQ(merged[0], turns[0]) << "the kept speaker's turns keep their own prints";
    EXPECT_EQ(merged[2], turns[2]) << "C is untouched";
    EXPECT_EQ(merged[3], turns[3]);
    EXPECT_EQ(merged[1].speaker, "A");
    ASSERT_EQ(merged[1].embedding.size(), 3u);
    // The relabelled turn carries the mean of both speakers weighted by talk time: (60 + 4) / 65 ≈
    // 0.985 and 3 / 65 ≈ 0.046. A's time is the sum of its two turns, 40 + 20 s.
    EXPECT_NEAR(merged[1].embedding[0], (60 * 1.0 + 5 * 0.8) / 65, 1e-6);
    EXPECT_NEAR(merged[1].embedding[1], (5 * 0.6) / 65, 1e-6);
    EXPECT_NEAR(merged[1].embedding[2], 0, 1e-6);
}

// A word becomes "You" when the microphone is above the floor and leads the call by at least the
// margin; otherwise it keeps the label it came with. The levels are RMS values per frame, and
// assign compares them in dB.
TEST(TrackAttributionAssign, loudMicrophoneWordsBecomeYou) {
    const double f = 0.02;
    // Frames: 0–9 loud microphone over a quiet call; 10–19 both loud; 20–29 microphone only
    // (the call track ends at 20); 30–39 silent microphone.
    std::vector<float> mic(40, 0.0f), call(20, 0.0f);
    // With a margin of 8 dB, 0.5 is about −6 dB and 0.01 is −40 dB, so the first ten frames lead
    // by 34 dB. Where both tracks are at 0.5 the lead is 0 dB and the label stays.
    for (int i = 0; i < 30; ++i) mic[i] = 0.5f;
    for (int i = 0; i < 10; ++i) call[i] = 0.01f;
    for (int i = 10; i < 20; ++i) call[i] = 0.5f;
    struct Case {
        const char* name;
        Segment word;
        SpeakerLabel expected;
    };
    // Frame i covers i · 0.02 s onward, so 0.02–0.1 is frames 1–4, 0.22–0.3 is 11–14, 0.42–0.5 is
    // 21–24 and 0.62–0.7 is 31–34. The microphone's 40 frames end at 0.8 s, before the word at
    // 0.9. The word at 0.05 has no length and is measured on frame 2.
    const std::vector<Case> cases = {
        {"loud on the microphone, no diarized speaker", wordAt(0.02, 0.1), "You"},
        {"loud on the microphone, diarized as the other side", wordAt(0.02, 0.1, "S1"), "You"},
        {"the other side's word keeps its label", wordAt(0.22, 0.3, "S1"), "S1"},
        {"after the call track's end the call counts as -120 dB", wordAt(0.42, 0.5, "S1"), "You"},
        {"silent microphone", wordAt(0.62, 0.7, "S2"), "S2"},
        {"beyond the microphone track", wordAt(0.9, 1.0, "S2"), "S2"},
        {"zero-length word measures one frame", wordAt(0.05, 0.05), "You"},
    };
    std::vector<Segment> words;
    for (const auto& c : cases) words.push_back(c.word);
    const auto result = TrackAttribution::assign(words, mic, call, f, 8, -50);
    ASSERT_EQ(result.size(), cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i) {
        EXPECT_EQ(result[i].speaker, cases[i].expected) << cases[i].name;
        EXPECT_EQ(result[i].start, cases[i].word.start);
        EXPECT_EQ(result[i].text, cases[i].word.text);
    }
    // Without microphone levels or a usable frame length nothing can be measured, so the words
    // must come back whole, old labels included.
    EXPECT_EQ(TrackAttribution::assign(words, {}, call, f, 8, -50), words) << "no microphone levels";
    EXPECT_EQ(TrackAttribution::assign(words, mic, call, 0, 8, -50), words) << "no frame length";
}

TEST(TrackAttributionAssign, floorAndMarginBoundaries) {
    // A level of 1 is exactly 0 dB and 0.5 exactly 10·log10(0.25) dB, so the comparisons are exact.
    const std::vector<Segment> words = {wordAt(0, 0.02, "S1")};
    // About 6.02 dB, the lead of a microphone at 1 over a call at 0.5.
    const double quarter = -10 * std::log10(0.25);
    // The floor is exclusive: 0 dB against a floor of 0 is not enough, and lowering the floor by a
    // billionth of a dB flips the result. The empty call track counts as −120 dB, so the margin
    // cannot be what decides here.
    EXPECT_EQ(TrackAttribution::assign(words, {1}, {}, 0.02, 8, 0)[0].speaker, SpeakerLabel("S1")) << "at the floor";
    EXPECT_EQ(TrackAttribution::assign(words, {1}, {}, 0.02, 8, -1e-9)[0].speaker, SpeakerLabel("You"));
    // The margin is inclusive, unlike the floor: a lead equal to it is enough, and one a billionth
    // of a dB short is not.
    EXPECT_EQ(TrackAttribution::assign(words, {1}, {0.5f}, 0.02, quarter, -50)[0].speaker, SpeakerLabel("You"))
        << "exactly the margin";
    EXPECT_EQ(TrackAttribution::assign(words, {1}, {0.5f}, 0.02, quarter + 1e-9, -50)[0].speaker, SpeakerLabel("S1"));
}

TEST(TrackAttributionAssign, levelsInSinglePrecisionDecideAtTheFloor) {
    // One loud sample, then 319 whose squares are too small to change a single-precision sum: the
    // frame measures −50.00004 dB and stays below the floor. (Summed in double, the small ones
    // would lift it to −49.999998 dB, above it.)
    std::vector<float> frame(320, 1e-5f);
    // The loud sample has to come first. Its square is about 0.0032, where neighbouring floats lie
    // about 2.3e-10 apart, so adding 1e-10 rounds back to the same sum each time. Placed last, it
    // would be added to small squares that had already built up.
    frame[0] = 0x1.cf6844p-5f;
    const auto levels = TrackAttribution::frameRMS(frame, 16000, 0.02);
    ASSERT_EQ(levels.size(), 1u);
    // Repeats the calculation in float and in sample order, because the comparison below is exact;
    // a double accumulator or another order could give a different last digit.
    float sum = 0;
    for (const float sample : frame) sum += sample * sample;
    EXPECT_EQ(levels[0], std::sqrt(sum / 320.0f));
    const std::vector<Segment> words = {wordAt(0, 0.02, "S1")};
    EXPECT_EQ(TrackAttribution::assign(words, levels, {}, 0.02, TrackAttribution::marginDB, TrackAttribution::micFloorDB)[0]
                  .speaker,
              SpeakerLabel("S1"));
}

/// A sine whose frame level sits at `decibels`.
std::vector<float> toneAtDecibels(double decibels, double seconds) {
    // A sine of amplitude A has a mean square of A² / 2, so A = √(2 · 10^(dB/10)); −20 dB gives
    // about 0.141, an RMS of 0.1. At 400 Hz and 16 kHz a period is 40 samples, so a 20 ms frame
    // holds exactly eight and every frame measures the same level.
    const auto amplitude = static_cast<float>(std::sqrt(2 * std::pow(10.0, decibels / 10)));
    return testsupport::makeSine(400, 16000, static_cast<std::size_t>(seconds * 16000), amplitude);
}

std::vector<float> joinedSamples(std::initializer_list<std::vector<float>> parts) {
    std::vector<float> all;
    for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

// Runs the whole path from WAV files through frameRMS to assign with the library's own constants,
// so changing the margin or floor beyond these half-dB distances makes it fail.
TEST(TrackAttributionTracks, recordedTracksAroundTheFloorAndTheMargin) {
    testsupport::TemporaryDirectory folder;
    // One second each: mic just above and just below −50 dB over a silent call; then mic at
    // −20 dB over a call 8.5 dB and 7.5 dB below it.
    const auto mic = joinedSamples({toneAtDecibels(-49.5, 1), toneAtDecibels(-50.5, 1), toneAtDecibels(-20, 1), toneAtDecibels(-20, 1)});
    const auto call = joinedSamples({toneAtDecibels(-200, 2), toneAtDecibels(-28.5, 1), toneAtDecibels(-27.5, 1)});
    testsupport::writeWav(folder / "you.wav", mic, {});
    testsupport::writeWav(folder / "call.wav", call, {});
    const auto micRMS = TrackAttribution::frameRMS(folder / "you.wav", TrackAttribution::frameSeconds);
    const auto callRMS = TrackAttribution::frameRMS(folder / "call.wav", TrackAttribution::frameSeconds);
    // Four seconds in 20 ms frames.
    EXPECT_EQ(micRMS.size(), 200u);
    // Each word stays 0.2 s inside its own second, so no frame from a neighbouring level is
    // measured with it.
    const std::vector<Segment> words = {wordAt(0.2, 0.8, "S1"), wordAt(1.2, 1.8, "S1"), wordAt(2.2, 2.8, "S1"),
                                        wordAt(3.2, 3.8, "S1")};
    const auto result = TrackAttribution::assign(words, micRMS, callRMS, TrackAttribution::frameSeconds,
                                                 TrackAttribution::marginDB, TrackAttribution::micFloorDB);
    EXPECT_EQ(speakerLabelsOf(result), (std::vector<SpeakerLabel>{"You", "S1", "You", "S1"}));
}

TEST(TrackAttributionTracks, fileLevelsMatchTheLevelsOfTheSamples) {
    testsupport::TemporaryDirectory folder;
    // 12.345 s: past one ten-second block, ending in a short frame.
    const auto samples = testsupport::makeWhiteNoise(197520, 3, 0.3f);
    // Float samples avoid the rounding of an integer format, so levels read from the file can be
    // compared closely with those of the samples in memory.
    testsupport::writeWav(folder / "track.wav", samples, {16000, 1, testsupport::WavSampleFormat::float32});
    const auto fromFile = TrackAttribution::frameRMS(folder / "track.wav", 0.02);
    const auto fromSamples = TrackAttribution::frameRMS(samples, 16000, 0.02);
    // 197520 / 320 = 617.25, so there are 617 full frames and one of 80 samples.
    ASSERT_EQ(fromFile.size(), 618u);
    for (std::size_t i = 0; i < fromFile.size(); ++i) ASSERT_FLOAT_EQ(fromFile[i], fromSamples[i]) << i;

    // Another rate is decoded to 16 kHz first.
    testsupport::writeWav(folder / "cd.wav", testsupport::makeSine(440, 44100, 44100, 0.5f), {44100, 1});
    const auto resampled = TrackAttribution::frameRMS(folder / "cd.wav", 0.02);
    // One second gives about 50 frames; the tolerance of one allows for a resampler that returns
    // slightly more or fewer samples.
    ASSERT_NEAR(static_cast<double>(resampled.size()), 50, 1);
    // Frame 25 lies mid-signal, away from edge effects of the resampling. A 20 ms frame holds 8.8
    // periods of 440 Hz, not a whole number, so the level is only near 0.354.
    EXPECT_NEAR(resampled[25], 0.5 / std::sqrt(2.0), 0.01);

    // An unreadable track must raise an error: an empty level list would make assign return the
    // words unchanged, as if there had been no microphone.
    EXPECT_ANY_THROW(TrackAttribution::frameRMS(folder / "missing.wav", 0.02));

    const auto thousand = TrackAttribution::frameRMS(std::vector<float>(1000, 0.5f), 16000, 0.02);
    ASSERT_EQ(thousand.size(), 4u);
    auto tail = std::vector<float>(1000, 0.0f);
    tail[999] = 1;
    // The last frame has 1000 − 3 · 320 = 40 samples and is averaged over those 40, giving about
    // 0.158. Dividing by the full 320 would give about 0.056 and make the end of a track look
    // quieter than it is.
    EXPECT_FLOAT_EQ(TrackAttribution::frameRMS(tail, 16000, 0.02)[3], std::sqrt(1.0f / 40));
}

} // namespace
} // namespace vellacord
