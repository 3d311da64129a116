#include "Ostrivox/Audio/VoiceActivityDetector.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>

#include "Ostrivox/Audio/AudioProcessor.hpp"
#include "Ostrivox/Audio/VADAudioChunker.hpp"
#include "Ostrivox/Models/WhisperError.hpp"
#include "Ostrivox/Tests/OstrivoxTestSupport.hpp"

namespace ostrivox {
namespace {

// A square wave of the amplitude (RMS = amplitude), with the given stretches (in samples) silent.
std::vector<float> squareWave(std::size_t count, float amplitude, std::vector<std::pair<std::size_t, std::size_t>> silences = {}) {
    std::vector<float> samples(count);
    for (std::size_t index = 0; index < count; ++index) samples[index] = index % 2 ? -amplitude : amplitude;
    for (const auto& [from, to] : silences)
        for (std::size_t index = from; index < std::min(to, count); ++index) samples[index] = 0;
    return samples;
}

TEST(AudioEnergy, MeasuresAndRelativeEnergy) {
    EXPECT_EQ(AudioProcessor::calculateEnergy({0.5f, -0.25f, 0.25f, -0.5f}),
              (AudioProcessor::Energy{std::sqrt(0.15625f), 0.5f, 0.25f}));
    const struct {
        float rms;
        std::optional<float> reference;
        float relative;
    } cases[] = {
        {0.001f, std::nullopt, 0.0f}, {0.01f, std::nullopt, 1.0f / 3}, {0.1f, std::nullopt, 2.0f / 3},
        {1e-4f, 0.0f, 0.5f},           // a reference of 0 becomes 1e-8
        {2.0f, std::nullopt, 1.0f},    // louder than full scale
        {0.0f, std::nullopt, 0.0f},    // digital silence
        {0.1f, std::numeric_limits<float>::infinity(), 0.0f},
    };
    for (const auto& c : cases)
        EXPECT_NEAR(AudioProcessor::calculateRelativeEnergy(squareWave(100, c.rms), c.reference), c.relative, 1e-5) << c.rms;
}

TEST(AudioEnergy, VoiceCheckLooksAtTheNewAudio) {
    // 40 values, one per 0.1 s; a loud value at a chosen place.
    auto energies = [](std::size_t loudAt) {
        std::vector<float> values(40, 0.1f);
        values[loudAt] = 0.9f;
        return values;
    };
    const struct {
        std::size_t loudAt;
        float seconds;
        bool voice;
    } cases[] = {
        {30, 1.0f, true},   // the last 10 values
        {29, 1.0f, false},
        {10, 3.0f, true},   // the first 20 of the last 30
        {29, 3.0f, true},
        {30, 3.0f, false},  // the last second of the new audio is left out
        {39, 0.0f, false},
        {39, -1.0f, false},
        {39, std::numeric_limits<float>::quiet_NaN(), false},
        {0, 100.0f, true},  // more seconds than values: all of them
    };
    for (const auto& c : cases)
        EXPECT_EQ(AudioProcessor::isVoiceDetected(energies(c.loudAt), c.seconds, 0.5f), c.voice) << c.loudAt << " " << c.seconds;
    EXPECT_FALSE(AudioProcessor::isVoiceDetected({0.5f}, 1.0f, 0.5f));  // equal to the threshold is not voice
}

TEST(EnergyVAD, FramesChunksAndSilences) {
    const auto vad = EnergyVAD::makeDefault();
    EXPECT_EQ(vad->frameLengthSamples(), 1600);
    const auto fromSeconds = EnergyVAD::fromSeconds(16000, 0.1f, 0, 0.02f);
    EXPECT_EQ(fromSeconds.frameLengthSamples(), 1600);
    EXPECT_EQ(fromSeconds.frameOverlapSamples(), 0);

    EXPECT_TRUE(vad->voiceActivity({}).empty());
    EXPECT_EQ(vad->voiceActivity(squareWave(1601, 0.03f)), (std::vector<bool>{true, true}));  // the second frame is one sample
    EXPECT_EQ(vad->voiceActivity(squareWave(3200, 0.01f)), (std::vector<bool>{false, false}));
    EXPECT_EQ(EnergyVAD(16000, 1600, 0, 0.0f).voiceActivity(std::vector<float>(1600, 0.0f)), std::vector<bool>{false});
    EXPECT_EQ(AudioProcessor::calculateVoiceActivityInChunks(squareWave(1600, 0.5f), 1, 1600, 0, 0.4999f), std::vector<bool>{true});
    EXPECT_EQ(AudioProcessor::calculateVoiceActivityInChunks(squareWave(1600, 0.5f), 1, 1600, 0, 0.5f), std::vector<bool>{false});
    EXPECT_TRUE(AudioProcessor::calculateVoiceActivityInChunks(squareWave(1600, 0.5f), 0, 1600, 0, 0.1f).empty());

    EXPECT_EQ(vad->calculateActiveChunks(squareWave(4000, 0.5f)), (std::vector<SampleRange>{{0, 4000}}));
    EXPECT_EQ(AudioProcessor::calculateNonSilentChunks(squareWave(8000, 0.5f, {{1600, 4800}})),
              (std::vector<SampleRange>{{0, 1600}, {4800, 8000}}));
    // With an overlap the frame is measured further, but a chunk still ends at its frame's end.
    const EnergyVAD overlapping(16000, 1600, 800, 0.02f);
    EXPECT_EQ(overlapping.calculateActiveChunks(squareWave(3200, 0.5f, {{1600, 3200}})), (std::vector<SampleRange>{{0, 1600}}));
    EXPECT_EQ(overlapping.voiceActivityIndexToAudioSampleIndex(3), 4800);
    EXPECT_FLOAT_EQ(overlapping.voiceActivityIndexToSeconds(3), 0.3f);

    const struct {
        std::vector<bool> frames;
        std::optional<SampleRange> silence;
    } silences[] = {
        {{true, false, false, true, false, false}, SampleRange{1, 3}},
        {{true, true}, std::nullopt},
        {{false, false, false}, SampleRange{0, 3}},
        {{}, std::nullopt},
        {{false, true, false, false}, SampleRange{2, 4}},
    };
    for (const auto& c : silences) EXPECT_EQ(VoiceActivityDetector::findLongestSilence(c.frames), c.silence);
    EXPECT_THROW(EnergyVAD(16000, 0, 0, 0.02f), std::invalid_argument);
}

std::vector<std::pair<std::int64_t, std::int64_t>> spans(const std::vector<AudioChunk>& chunks) {
    std::vector<std::pair<std::int64_t, std::int64_t>> result;
    for (const auto& chunk : chunks)
        result.emplace_back(chunk.seekOffsetIndex, chunk.seekOffsetIndex + static_cast<std::int64_t>(chunk.audioSamples().size()));
    return result;
}

TEST(VADAudioChunker, CutsAtPausesAndClips) {
    using Spans = std::vector<std::pair<std::int64_t, std::int64_t>>;
    const VADAudioChunker chunker(16000);
    EXPECT_EQ(spans(chunker.chunkAll(squareWave(480000, 0.5f), 480000)), (Spans{{0, 480000}}));
    // One sample more: a single full window; the last sample (at most the padding) is left out.
    EXPECT_EQ(spans(chunker.chunkAll(squareWave(480001, 0.5f), 480000)), (Spans{{0, 480000}}));
    EXPECT_EQ(spans(chunker.chunkAll(squareWave(1000000, 0.5f), 480000)), (Spans{{0, 480000}, {480000, 960000}, {960000, 1000000}}));

    // The only pause of the first 30 s runs from 19 s to 21 s: the cut falls at 20 s. A pause
    // before 15 s lies in the first half of the stretch and is not considered.
    const auto paused = squareWave(700000, 0.5f, {{4 * 16000, 6 * 16000}, {19 * 16000, 21 * 16000}});
    const auto chunks = chunker.chunkAll(paused, 480000);
    ASSERT_GE(chunks.size(), 2u);
    EXPECT_EQ(spans(chunks)[0], (std::pair<std::int64_t, std::int64_t>{0, 320000}));
    EXPECT_EQ(chunks[0], (AudioChunk{0, std::vector<float>(paused.begin(), paused.begin() + 320000)}));

    const auto million = squareWave(1000000, 0.5f);
    auto clipped = [&](std::vector<float> timestamps, const std::vector<float>& audio) {
        DecodingOptions options;
        options.clipTimestamps = std::move(timestamps);
        return spans(chunker.chunkAll(audio, 480000, options));
    };
    EXPECT_EQ(clipped({5.0f}, million), (Spans{{80000, 560000}, {560000, 1000000}}));
    EXPECT_EQ(clipped({2.0f, 4.0f, 10.0f}, million), (Spans{{32000, 64000}, {160000, 640000}, {640000, 1000000}}));
    EXPECT_EQ(clipped({5.0f}, squareWave(400000, 0.5f)), (Spans{{0, 400000}}));
    EXPECT_EQ(clipped({2.0f, 2.5f}, million), Spans{});  // a clip no longer than the padding
    // A clip ending past the audio ends with it; one starting outside the audio is refused.
    EXPECT_EQ(clipped({50.0f, 100.0f}, million), (Spans{{800000, 1000000}}));
    try {
        clipped({70.0f, 80.0f}, million);
        ADD_FAILURE() << "a clip outside the audio was accepted";
    } catch (const WhisperError& error) {
        EXPECT_EQ(error, WhisperError::audioProcessingFailed("startIndex is outside the buffer size"));
    }
}

// The energy decision in double precision, through the detector base only: the chunker hands
// it copies of the stretches it searches.
class MeanSquareVAD final : public VoiceActivityDetector {
public:
    MeanSquareVAD() : VoiceActivityDetector(16000, 1600, 0) {}
    std::vector<bool> voiceActivity(const std::vector<float>& samples) const override {
        std::vector<bool> frames;
        for (std::size_t start = 0; start < samples.size(); start += 1600) {
            const std::size_t end = std::min<std::size_t>(start + 1600, samples.size());
            double sum = 0;
            for (std::size_t index = start; index < end; ++index) sum += double(samples[index]) * samples[index];
            frames.push_back(std::sqrt(sum / double(end - start)) > 0.02);
        }
        return frames;
    }
};

TEST(VADAudioChunker, CutsOfALongRecordingStayPut) {
    using Spans = std::vector<std::pair<std::int64_t, std::int64_t>>;
    constexpr std::size_t second = 16000;
    const auto audio = squareWave(3850000, 0.5f,
                                  {
                                      {19 * second, 21 * second},  // cut at 20 s
                                      {25 * second + 700, 25 * second + 4100},  // before the second search's half
                                      {37 * second + 123, 38 * second + 5000},  // off the frame grid
                                      {45 * second, 45 * second + 800},  // shorter than a frame
                                      {58 * second, 58 * second + 9600},  // two equal pauses: the first wins
                                      {63 * second, 63 * second + 9600},
                                      {70 * second, 74 * second},  // reaches 0.7 s into its search
                                      {90 * second + 1, 90 * second + 1601},  // one frame with a single loud sample
                                      {150 * second, 151 * second},  // starts where its search ends
                                      {200 * second + 800, 200 * second + 2400},  // no whole silent frame
                                  });
    // Worked out frame by frame apart from this code and pinned: any change to a cut shows here. The
    // last 10000 samples, no more than the padding, make no chunk.
    const Spans expected{{0, 320000},        {320000, 603200},   {603200, 932800},   {932800, 1177600},  {1177600, 1440000},
                         {1440000, 1920000}, {1920000, 2400000}, {2400000, 2880000}, {2880000, 3360000}, {3360000, 3840000}};
    const auto chunks = VADAudioChunker(16000).chunkAll(audio, 480000);
    EXPECT_EQ(spans(chunks), expected);
    for (const auto& chunk : chunks) {
        const auto samples = chunk.audioSamples();
        EXPECT_TRUE(std::equal(samples.begin(), samples.end(), audio.begin() + chunk.seekOffsetIndex)) << chunk.seekOffsetIndex;
    }
    // A detector that only judges whole sample lists finds the same cuts.
    EXPECT_EQ(spans(VADAudioChunker(16000, std::make_shared<MeanSquareVAD>()).chunkAll(audio, 480000)), expected);
}

// Chunks of a shared buffer are views into it (no sample copied) that keep it alive after its
// loader lets go; chunks of a caller's array outlive the array. Either way the cuts are the same.
TEST(VADAudioChunker, ChunksShareTheirBufferAndKeepItAlive) {
    const VADAudioChunker chunker(16000);
    const auto audio = squareWave(1000000, 0.5f, {{19 * 16000, 21 * 16000}, {45 * 16000, 46 * 16000}});
    auto buffer = std::make_shared<std::vector<float>>(audio);
    const std::weak_ptr<std::vector<float>> watch = buffer;
    auto chunks = chunker.chunkAll(buffer, 480000);
    std::vector<AudioChunk> copied;
    {
        auto temporary = audio;
        copied = chunker.chunkAll(temporary, 480000);
    }
    ASSERT_GE(chunks.size(), 3u);
    EXPECT_EQ(spans(chunks), spans(copied));
    for (const auto& chunk : chunks)
        EXPECT_EQ(chunk.audioSamples().data(), buffer->data() + chunk.seekOffsetIndex) << "a view, not a copy";
    buffer.reset();
    ASSERT_FALSE(watch.expired());
    EXPECT_EQ(chunks, copied) << "the same samples, after the loader and the caller's array are gone";
    for (const auto& chunk : copied) {
        const auto samples = chunk.audioSamples();
        EXPECT_TRUE(std::equal(samples.begin(), samples.end(), audio.begin() + chunk.seekOffsetIndex));
    }
    auto kept = chunks.back();
    chunks.clear();
    EXPECT_FALSE(watch.expired()) << "one chunk is enough to keep the buffer";
    kept.releaseSamples();
    EXPECT_TRUE(watch.expired());
    EXPECT_TRUE(kept.audioSamples().empty());

    // Audio within one window is one chunk viewing all of it; no audio is one empty chunk.
    const auto shortAudio = std::make_shared<const std::vector<float>>(squareWave(1000, 0.5f));
    const auto whole = chunker.chunkAll(shortAudio, 480000);
    ASSERT_EQ(whole.size(), 1u);
    EXPECT_EQ(whole[0].audioSamples().data(), shortAudio->data());
    EXPECT_EQ(whole[0].audioSamples().size(), 1000u);
    const auto none = chunker.chunkAll(std::make_shared<const std::vector<float>>(), 480000);
    ASSERT_EQ(none.size(), 1u);
    EXPECT_TRUE(none[0].audioSamples().empty());
}

TEST(VADAudioChunker, ResultsMoveOntoTheRecordingsTimeline) {
    auto result = [](float start) {
        TranscriptionSegment segment;
        segment.seek = 0;
        segment.start = start;
        segment.end = start + 1.5f;
        segment.words = std::vector<WordTiming>{WordTiming{" a", {1}, start, start + 0.5f, 0.9f}};
        return std::make_shared<TranscriptionResult>(" a", std::vector<TranscriptionSegment>{segment}, "en", TranscriptionTimings{});
    };
    const auto first = result(1.0f);
    const auto third = result(2.0f);
    const std::vector<AudioChunk> chunks{{0, std::vector<float>{}}, {480000, std::vector<float>{}}, {960000, std::vector<float>{}}};
    testing::LoggedLines logged;
    const auto shifted = AudioChunking::updateSeekOffsetsForResults(
        {std::vector{first}, std::make_exception_ptr(WhisperError::decodingFailed("Decoding failed")), std::vector{third}}, chunks);
    ASSERT_EQ(shifted.size(), 2u);
    EXPECT_EQ(shifted[0], first);
    EXPECT_EQ(shifted[1], third);  // changed in place
    EXPECT_EQ(third->seekTime(), 60.0f);
    const auto segment = third->segments()[0];
    EXPECT_EQ(segment.seek, 960000);
    EXPECT_FLOAT_EQ(segment.start, 62.0f);
    EXPECT_FLOAT_EQ((*segment.words)[0].end, 62.5f);
    EXPECT_EQ(first->seekTime(), 0.0f);
    EXPECT_EQ(logged.lines().back(), "Error transcribing chunk 1: Decoding failed");
}

} // namespace
} // namespace ostrivox
