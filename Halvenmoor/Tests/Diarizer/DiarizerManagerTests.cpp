/*
 * Runs whole diarizations over scripted or silent audio with tiny models and checks which speaker
 * is reported, when, and with what quality. A script lays down runs of frames, given as chunk,
 * first frame, end frame, powerset class and voice, and expectSegments compares the resulting
 * segments with values worked out by hand. The models are loaded once for the suite, while
 * makeDiarizer builds a fresh diarizer, so speaker IDs start again at 1 unless known speakers are
 * enrolled first. The later tests cover refused settings, debug output, and the states before
 * initialize() and after cleanup().
 */
#include "Halvenmoor/Diarizer/Core/DiarizerManager.hpp"
#include "Halvenmoor/Diarizer/DiarizerError.hpp"
#include "Halvenmoor/Tests/Diarizer/TinyDiarizerModels.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numeric>

namespace {

using halvenmoor::DiarizationResult;
using halvenmoor::DiarizerConfig;
using halvenmoor::DiarizerError;
using halvenmoor::DiarizerManager;
using halvenmoor::Speaker;
namespace tiny = halvenmoor::testing;

// Powerset classes: 1 slot 0, 2 slot 1, 3 slot 2, 4 slots 0+1, 5 slots 0+2, 6 slots 1+2.
// Voices: 0 (A), 1 (B), 2 (C), 3 (D).

/// A segment as the test expects it: speaker, chunk start (s), first and end frame, and the
/// slot's active frames in that chunk (for the quality score).
struct Expected {
    std::string speakerId;
    double chunkStart;
    // The end frame is exclusive: frames 0 to 200 are 200 frames.
    int firstFrame, endFrame;
    // Counts the slot's active frames over the whole chunk, including runs too short to be
    // reported, so it can exceed endFrame minus firstFrame.
    int slotActiveFrames;
};

class DiarizerManagerTest : public ::testing::Test {
protected:
    // Loading happens once per suite, not per test. The tests share models_, so none of them may
    // change it.
    static void SetUpTestSuite() {
        directory_ = new testsupport::TemporaryDirectory();
        models_ = new halvenmoor::DiarizerModels(tiny::loadTinyDiarizerModels(directory_->path()));
    }
    static void TearDownTestSuite() {
        // The models go before the directory they were loaded from, so their files exist for as
        // long as the models do.
        delete models_;
        delete directory_;
    }

    // Returns a diarizer that is already initialized and knows no speakers. Bad chunk settings do
    // not stop it from being built; they surface in performCompleteDiarization.
    static DiarizerManager makeDiarizer(DiarizerConfig config = DiarizerConfig::defaultConfig()) {
        DiarizerManager diarizer(config);
        diarizer.initialize(*models_);
        return diarizer;
    }

    // The expected embedding of a voice: every fourth value, starting at the voice's own number,
    // is 0.625. That fills 64 of the 256 values, so the norm is sqrt(64 × 0.390625) = 5. Two
    // different voices share no non-zero position, so their prints are orthogonal and cannot be
    // confused.
    static std::vector<float> voicePrint(int voice) {
        std::vector<float> print(256, 0.0f);
        for (int j = voice; j < 256; j += 4) print[j] = 0.625f;
        return print;
    }

    static void expectSegments(const DiarizationResult& result, const std::vector<Expected>& expected) {
        // Protects the indexing below. A failed ASSERT leaves only this helper, so the calling
        // test still carries on with its next statement.
        ASSERT_EQ(result.segments.size(), expected.size());
        for (std::size_t i = 0; i < expected.size(); ++i) {
            const auto& segment = result.segments[i];
            const auto& e = expected[i];
            EXPECT_EQ(segment.speakerId, e.speakerId) << "segment " << i;
            // Compared exactly, not within a tolerance: the sum is formed in double and narrowed
            // to float once. Code that rounds to float earlier can miss by the last bit, most
            // easily with a large chunk start.
            EXPECT_EQ(segment.startTimeSeconds,
                      static_cast<float>(e.chunkStart + e.firstFrame * DiarizerManager::frameStepSeconds))
                << "segment " << i;
            EXPECT_EQ(segment.endTimeSeconds,
                      static_cast<float>(e.chunkStart + e.endFrame * DiarizerManager::frameStepSeconds))
                << "segment " << i;
            // The tiny voices have norm 5, so the embedding contributes a factor 0.5.
            EXPECT_NEAR(segment.qualityScore, float(e.slotActiveFrames) / float(e.endFrame - e.firstFrame) * 0.5f, 1e-4)
                << "segment " << i;
            ASSERT_EQ(segment.embedding.size(), 256u);
            // The inner product of the embedding with itself is its squared norm, so this also
            // shows that segments carry embeddings at their original length, not scaled to 1.
            EXPECT_NEAR(std::sqrt(std::inner_product(segment.embedding.begin(), segment.embedding.end(),
                                                     segment.embedding.begin(), 0.0f)),
                        tiny::embeddingNorm, 1e-3);
        }
    }

    static inline testsupport::TemporaryDirectory* directory_ = nullptr;
    static inline halvenmoor::DiarizerModels* models_ = nullptr;
};

// Slots are only local to a chunk. Voice A moves from slot 0 to slot 1 and B the other way, so IDs
// taken from slot numbers would swap at 10 s; matching by embedding keeps A as 1 and B as 2.
TEST_F(DiarizerManagerTest, TwoSpeakersKeepTheirIdsWhenTheirSlotsSwap) {
    // 320000 samples at 16000 Hz are 20 s, which makes two chunks of 10 s.
    tiny::ScriptedAudio audio(320000);
    audio.frames(0, 0, 200, 1, 0).frames(0, 250, 500, 2, 1);  // A in slot 0, then B in slot 1
    audio.frames(1, 0, 300, 1, 1).frames(1, 350, 589, 2, 0);  // B in slot 0, then A in slot 1
    auto diarizer = makeDiarizer();
    const auto result = diarizer.performCompleteDiarization(audio.samples());
    expectSegments(result, {{"1", 0, 0, 200, 200}, {"2", 0, 250, 500, 250}, {"2", 10, 0, 300, 300},
                            {"1", 10, 350, 589, 239}});
    EXPECT_EQ(diarizer.speakerManager.speakerIds(), (std::vector<std::string>{"1", "2"}));
    // Debug mode is off by default, so the optional parts of the result stay empty.
    EXPECT_FALSE(result.speakerDatabase.has_value());
    EXPECT_FALSE(result.timings.has_value());
    EXPECT_FALSE(result.chunkEmbeddings.has_value());
}

// Slot 0 is active in classes 1 and 4, giving frames 0 to 250. Slot 1 is active in 4, 2 and 6,
// giving 150 to 470, and slot 2 in 6 and 3, giving 400 to 589. The reported segments therefore
// overlap in time.
TEST_F(DiarizerManagerTest, ThreeSpeakersWithOverlappingSpeech) {
    tiny::ScriptedAudio audio(160000);
    audio.frames(0, 0, 150, 1, 0)     // A alone
        .frames(0, 150, 250, 4, -1)   // A and B together
        .frames(0, 250, 400, 2, 1)    // B alone
        .frames(0, 400, 470, 6, -1)   // B and C together
        .frames(0, 470, 589, 3, 2);   // C alone
    auto diarizer = makeDiarizer();
    const auto result = diarizer.performCompleteDiarization(audio.samples());
    // Overlap frames count for both slots, but only frames of one voice shape the embeddings.
    expectSegments(result, {{"1", 0, 0, 250, 250}, {"2", 0, 150, 470, 320}, {"3", 0, 400, 589, 189}});
    EXPECT_EQ(result.segments[0].embedding.size(), 256u);
    // The index equals the voice number, the first non-zero position of that voice's print: 1 for
    // B and 2 for C.
    EXPECT_NEAR(result.segments[1].embedding[1], 0.625f, 1e-4);
    EXPECT_NEAR(result.segments[2].embedding[2], 0.625f, 1e-4);
}

TEST_F(DiarizerManagerTest, SilenceAndEmptyAudioGiveNoSegments) {
    struct Case {
        std::size_t samples;
        std::vector<double> progress;
    };
    // 400000 samples are 25 s and need three chunks. Progress after each is 10/25, 20/25 and
    // 30/25, the last capped at 1.0, and a final 1.0 marks the end of the run. Empty audio has no
    // chunks, so only the final call remains.
    for (const Case& c : {Case{400000, {0.4, 0.8, 1.0, 1.0}}, Case{0, {1.0}}}) {
        auto diarizer = makeDiarizer();
        std::vector<double> progress;
        const auto result = diarizer.performCompleteDiarization(std::vector<float>(c.samples, 0.0f), 16000, 0,
                                                                [&](double fraction) { progress.push_back(fraction); });
        EXPECT_TRUE(result.segments.empty());
        EXPECT_EQ(diarizer.speakerManager.speakerCount(), 0);
        EXPECT_EQ(progress, c.progress);
    }
}

TEST_F(DiarizerManagerTest, AFileShorterThanOneChunkIsPaddedWithSilence) {
    tiny::ScriptedAudio audio(64000); // 4 s
    // Frames 20 to 180 end at about 3.04 s, well inside the 4 s of real audio.
    audio.frames(0, 20, 180, 1, 3);
    auto diarizer = makeDiarizer();
    // The last argument is the time at which the recording starts. It is added to the segment
    // times, so frame 20 is reported at 30 + 0.3375 s.
    const auto result = diarizer.performCompleteDiarization(audio.samples(), 16000, 30.0);
    expectSegments(result, {{"1", 30, 20, 180, 160}});
}

// Founding a speaker and reporting a segment are separate decisions. A frame lasts 0.016875 s, so
// 59 frames are 0.9956 s and 60 are 1.0125 s, on either side of one second. In the last case the
// slot is active for 59 + 60 = 119 frames and founds a speaker, but only the second run is
// reported. Its quality still counts all 119 frames: 119 / 60 × 0.5 = 0.99.
TEST_F(DiarizerManagerTest, ActivityThresholdsForSpeakersAndSegments) {
    struct Case {
        const char* name;
        std::vector<std::pair<int, int>> runs; // frame runs of voice A in slot 0
        std::vector<Expected> expected;
    };
    const std::vector<Case> cases = {
        {"exactly the minimum active frames founds nothing", {{0, 10}}, {}},
        {"40 frames are too short to found a speaker", {{0, 40}}, {}},
        {"60 frames found a speaker", {{0, 60}}, {{"1", 0, 0, 60, 60}}},
        {"a run of 59 frames is too short to report", {{0, 59}, {100, 160}}, {{"1", 0, 100, 160, 119}}},
    };
    for (const auto& c : cases) {
        tiny::ScriptedAudio audio(160000);
        for (const auto& [first, end] : c.runs) audio.frames(0, first, end, 1, 0);
        auto diarizer = makeDiarizer();
        // Names the case in failures raised inside expectSegments, whose own messages give only a
        // segment index.
        SCOPED_TRACE(c.name);
        expectSegments(diarizer.performCompleteDiarization(audio.samples()), c.expected);
    }
}

// Voice C speaks in slot 0 and later in slot 1 of the same chunk. Both slots match one speaker,
// and their segments stay separate instead of being merged.
TEST_F(DiarizerManagerTest, TwoSlotsMatchingOneSpeakerShareItsId) {
    tiny::ScriptedAudio audio(160000);
    audio.frames(0, 0, 100, 1, 2).frames(0, 200, 300, 2, 2);
    auto diarizer = makeDiarizer();
    expectSegments(diarizer.performCompleteDiarization(audio.samples()), {{"1", 0, 0, 100, 100}, {"1", 0, 200, 300, 100}});
}

TEST_F(DiarizerManagerTest, SpeakersLastAcrossRunsAndKnownSpeakersKeepTheirIds) {
    tiny::ScriptedAudio first(160000), second(160000);
    first.frames(0, 0, 100, 1, 0);
    second.frames(0, 0, 100, 2, 1).frames(0, 200, 300, 1, 0);
    auto diarizer = makeDiarizer();
    // Must come before the first run: voice B is then already known as 7, and the unknown voice A
    // gets 8 instead of 1.
    diarizer.initializeKnownSpeakers({Speaker("7", "Known", voicePrint(1), 5.0f)});
    expectSegments(diarizer.performCompleteDiarization(first.samples()), {{"8", 0, 0, 100, 100}});
    // B speaks first but sits in slot 1, so the expected order also shows that segments are listed
    // by start time and not by slot.
    expectSegments(diarizer.performCompleteDiarization(second.samples()), {{"7", 0, 0, 100, 100}, {"8", 0, 200, 300, 100}});
}

TEST_F(DiarizerManagerTest, OverlappingChunksCanReportSpeechTwice) {
    DiarizerConfig config;
    // With 10 s chunks an overlap of 2 s gives a step of 8 s, or 128000 samples, which is why the
    // script uses that step too.
    config.chunkOverlap = 2;
    tiny::ScriptedAudio audio(256000, 128000); // 16 s, chunks start every 8 s
    audio.frames(0, 480, 589, 1, 0);           // 8.1 s to 9.94 s, inside chunk 0 and at the start of chunk 1
    auto diarizer = makeDiarizer(config);
    std::vector<double> progress;
    const auto result = diarizer.performCompleteDiarization(audio.samples(), 16000, 0,
                                                            [&](double fraction) { progress.push_back(fraction); });
    // Chunk 1 starts at 8 s, off chunk 0's frame grid: the speech (samples 1600 to 31030 of
    // chunk 1) fills its frames 6 to 113 and most of frame 114, which counts as speech too.
    ASSERT_EQ(result.segments.size(), 2u);
    // Only the first segment goes through expectSegments. The second starts off the script's frame
    // grid, so its ID and times are checked by hand below.
    DiarizationResult firstChunk;
    firstChunk.segments = {result.segments[0]};
    expectSegments(firstChunk, {{"1", 0, 480, 589, 109}});
    EXPECT_EQ(result.segments[1].speakerId, "1");
    // A frame step is 270 samples. The speech starts at sample 1600 of chunk 1, just before frame
    // 6 begins at 1620, and frame 5 holds only 20 samples of it. It ends at 31030, inside frame
    // 114, so the exclusive end is 115.
    EXPECT_EQ(result.segments[1].startTimeSeconds, static_cast<float>(8 + 6 * DiarizerManager::frameStepSeconds));
    EXPECT_EQ(result.segments[1].endTimeSeconds, static_cast<float>(8 + 115 * DiarizerManager::frameStepSeconds));
    // Progress follows the 8 s step, not the end of the chunk: 8/16 after the first chunk, where
    // counting its full 10 s would give 0.625.
    EXPECT_EQ(progress, (std::vector<double>{0.5, 1.0, 1.0}));
}

TEST_F(DiarizerManagerTest, ChunkLengthsAreRoundedToWholeSeconds) {
    tiny::ScriptedAudio audio(320000);
    audio.frames(0, 0, 100, 1, 0).frames(1, 0, 100, 1, 0);
    DiarizerConfig rounded;
    // Rounds to 10 s. Left unrounded, the second chunk would start at sample 166400 instead of
    // 160000 and its segment times would shift.
    rounded.chunkDuration = 10.4f;
    auto plain = makeDiarizer();
    auto diarizer = makeDiarizer(rounded);
    const auto expected = plain.performCompleteDiarization(audio.samples());
    const auto result = diarizer.performCompleteDiarization(audio.samples());
    ASSERT_EQ(result.segments.size(), expected.segments.size());
    for (std::size_t i = 0; i < result.segments.size(); ++i)
        EXPECT_EQ(result.segments[i].startTimeSeconds, expected.segments[i].startTimeSeconds);
}

// Overlap and duration are compared after rounding, so 10.4 s against 10 s is refused as equal,
// yet the message prints the values as they were configured. A duration of 0.4 s rounds to zero,
// which would leave no chunk at all.
TEST_F(DiarizerManagerTest, UnusableChunkSettingsAreRefusedWithAClearError) {
    const float nan = std::nanf("");
    struct Case {
        float duration, overlap;
        int sampleRate;
        std::string message;
    };
    const std::vector<Case> cases = {
        {10, 10, 16000,
         "Processing failed: Chunk overlap (10.0 s) must be shorter than the chunk duration (10.0 s), both rounded to "
         "whole seconds"},
        {10, 10.4f, 16000,
         "Processing failed: Chunk overlap (10.4 s) must be shorter than the chunk duration (10.0 s), both rounded to "
         "whole seconds"},
        {5, 8, 16000,
         "Processing failed: Chunk overlap (8.0 s) must be shorter than the chunk duration (5.0 s), both rounded to "
         "whole seconds"},
        {0.4f, 0, 16000,
         "Processing failed: Chunk duration must be at least 1 second (it is rounded to whole seconds), not 0.4"},
        {nan, 0, 16000, "Processing failed: Chunk duration and overlap must be finite numbers of seconds"},
        {10, INFINITY, 16000, "Processing failed: Chunk duration and overlap must be finite numbers of seconds"},
        {1e30f, 0, 16000, "Processing failed: Chunk duration or overlap is too large"},
        {10, 0, 8000, "Processing failed: The diarizer takes audio at 16000 Hz, not 8000 Hz"},
    };
    for (const auto& c : cases) {
        DiarizerConfig config;
        config.chunkDuration = c.duration;
        config.chunkOverlap = c.overlap;
        // Stays outside the try block: building and initializing with these settings must succeed,
        // and only the run may throw.
        auto diarizer = makeDiarizer(config);
        try {
            diarizer.performCompleteDiarization(std::vector<float>(16000, 0.0f), c.sampleRate);
            // Reached only when nothing was thrown. Without it, a setting that is wrongly accepted
            // would pass unnoticed.
            ADD_FAILURE() << "no error for " << c.message;
        } catch (const DiarizerError& error) {
            EXPECT_EQ(std::string(error.what()), c.message);
        }
    }
}

TEST_F(DiarizerManagerTest, LongChunksOnlyAnalyseTheirFirstTenSeconds) {
    DiarizerConfig config;
    config.chunkDuration = 3600;
    // 3600 s at 16000 Hz are 57600000 samples, so the 20 s recording falls into a single chunk.
    tiny::ScriptedAudio audio(320000, 57600000);
    audio.frames(0, 0, 100, 1, 0);
    auto diarizer = makeDiarizer(config);
    expectSegments(diarizer.performCompleteDiarization(audio.samples()), {{"1", 0, 0, 100, 100}});
}

TEST_F(DiarizerManagerTest, DebugModeAddsTheDatabaseAndTimings) {
    DiarizerConfig config;
    config.debugMode = true;
    tiny::ScriptedAudio audio(160000);
    audio.frames(0, 0, 100, 1, 0);
    auto diarizer = makeDiarizer(config);
    const auto result = diarizer.performCompleteDiarization(audio.samples());
    ASSERT_TRUE(result.speakerDatabase.has_value());
    ASSERT_EQ(result.speakerDatabase->size(), 1u);
    // The database in the result holds the same values as the manager's current embedding,
    // compared exactly.
    EXPECT_EQ(result.speakerDatabase->at("1"), diarizer.speakerManager.speakerDatabase.at("1").currentEmbedding);
    ASSERT_TRUE(result.timings.has_value());
    const auto& timings = *result.timings;
    EXPECT_EQ(timings.modelCompilationSeconds, models_->compilationDuration);
    // The caller hands over samples that are already in memory, so no loading time is recorded.
    EXPECT_EQ(timings.audioLoadingSeconds, 0);
    EXPECT_GT(timings.segmentationSeconds, 0);
    EXPECT_GT(timings.embeddingExtractionSeconds, 0);
    // The inference total covers segmentation, embedding and clustering, and leaves out model
    // compilation.
    EXPECT_DOUBLE_EQ(timings.totalInferenceSeconds,
                     timings.segmentationSeconds + timings.embeddingExtractionSeconds + timings.speakerClusteringSeconds);
}

TEST_F(DiarizerManagerTest, EnrolmentEmbedsTheWholeRecording) {
    DiarizerManager uninitialised;
    try {
        uninitialised.extractSpeakerEmbedding(std::vector<float>(16000, 0.1f));
        ADD_FAILURE() << "no error";
    } catch (const DiarizerError& error) {
        EXPECT_EQ(error.kind(), DiarizerError::Kind::notInitialized);
    }
    EXPECT_THROW(uninitialised.performCompleteDiarization(std::vector<float>(16000, 0.0f)), DiarizerError);
    EXPECT_FALSE(uninitialised.isAvailable());

    tiny::ScriptedAudio audio(48000);
    audio.frames(0, 0, 178, 0, 1); // 3 s of voice B, no class needed
    auto diarizer = makeDiarizer();
    const auto embedding = diarizer.extractSpeakerEmbedding(audio.samples());
    ASSERT_EQ(embedding.size(), 256u);
    // Eight values cover the four-value pattern of a print twice, enough to tell voice B from the
    // others.
    for (int j = 0; j < 8; ++j) EXPECT_NEAR(embedding[j], voicePrint(1)[j], 1e-3) << j;
    EXPECT_TRUE(diarizer.validateEmbedding(embedding));
    EXPECT_FALSE(diarizer.validateEmbedding(std::vector<float>(256, 0.0f)));
    // The checks do not stop at the first problem: 8000 silent samples are half a second long, so
    // both issues are listed, the length first.
    EXPECT_EQ(diarizer.validateAudio(std::vector<float>(8000, 0.0f)).issues,
              (std::vector<std::string>{"Audio too short (minimum 1 second)", "Audio too quiet or silent"}));

    diarizer.cleanup();
    EXPECT_FALSE(diarizer.isAvailable());
    EXPECT_EQ(diarizer.segmentationModel(), nullptr);
    // cleanup() keeps the extractor object, so a non-null embeddingExtractor does not mean the
    // diarizer is ready. isAvailable() is the test to use, and extraction throws as it did before
    // initialize().
    EXPECT_NE(diarizer.embeddingExtractor, nullptr);
    EXPECT_THROW(diarizer.extractSpeakerEmbedding(audio.samples()), DiarizerError);
}

} // namespace
