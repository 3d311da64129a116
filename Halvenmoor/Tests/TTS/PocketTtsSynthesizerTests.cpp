/*
 * Runs the synthesizer's whole-text and streaming entry points end to end over tiny models with
 * known outputs. One store is built for the whole suite, and the tests take copies of it, changing
 * placement or removing values in the copy only. Small helpers turn thrown errors and finished
 * streams into plain values, so that a test can compare messages, frames and samples directly. The
 * central check is that both kinds of call give identical samples for the same text, voice and
 * seed; the other tests cover filtering, frame labels, voice lookup, logging and failures before
 * and during generation.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "Halvenmoor/Shared/AppLogger.hpp"
#include "Halvenmoor/Tests/TTS/PocketTtsSynthesisFixtures.hpp"
#include "Halvenmoor/TTS/PocketTts/PocketTtsSynthesizer.hpp"
#include "TestSupport/LogCapture.hpp"
#include "TestSupport/TemporaryDirectory.hpp"
#include "TestSupport/WavFile.hpp"

namespace pocket_synthesizer_tests {

using halvenmoor::PocketTtsModelPlacement;
using halvenmoor::PocketTtsStoreValues;
using halvenmoor::PocketTtsVoiceData;
namespace synth = halvenmoor::PocketTtsSynthesizer;
namespace fixtures = halvenmoor::testing::pockettts;

constexpr auto english = halvenmoor::PocketTtsLanguage::english;
// Given to each single wait for a frame, not to the stream as a whole, so a long text may take
// longer in total.
constexpr auto streamHangGuard = std::chrono::seconds(120);
const std::string sampleText = "Hello world. She sells sea shells by the sea shore!";

// Only PocketTTSError is turned into text; another exception type escapes and fails the test. A
// body that doesn't throw yields "no error", which then shows up in the comparison with the
// expected message.
std::string synthFailure(auto body) {
    try {
        body();
    } catch (const halvenmoor::PocketTTSError& error) {
        return error.what();
    }
    return "no error";
}

// Frames and failure are kept side by side because a stream can deliver frames first and fail
// afterwards.
struct StreamRun {
    std::vector<synth::AudioFrame> frames;
    std::string failure = "no error";
};

// Reads until nextOrThrow gives an empty optional or throws. Frames received before an error stay
// in the result.
StreamRun readStream(platform::UpdateStream<synth::AudioFrame> stream) {
    StreamRun run;
    try {
        while (auto frame = stream.nextOrThrow(streamHangGuard)) run.frames.push_back(std::move(*frame));
        // An empty optional can also mean that the wait ran out, so isDrained tells a finished
        // stream from a stalled one.
        if (!stream.isDrained()) run.failure = "hang guard";
    } catch (const halvenmoor::PocketTTSError& error) {
        run.failure = error.what();
    }
    return run;
}

std::vector<float> joined(const std::vector<synth::AudioFrame>& frames) {
    std::vector<float> samples;
    for (const auto& frame : frames) samples.insert(samples.end(), frame.samples.begin(), frame.samples.end());
    return samples;
}

/// The clean-up asked for with de-essing, written out: an 80 Hz one-pole high-pass, then the
/// 6 kHz high shelf at −3 dB for 24 kHz (transposed direct form II from a zero state).
std::vector<double> referenceDeEss(const std::vector<float>& input) {
    // The high-pass loop below starts at index 1, so the first sample keeps its input value.
    std::vector<double> out(input.begin(), input.end());
    const double rc = 1.0 / (2 * M_PI * 80);
    // With rc ≈ 0.0019894 and a sample period of 1/24000 s, a is about 0.9795.
    const double a = rc / (rc + 1.0 / 24000);
    double y = 0;
    for (std::size_t i = 1; i < out.size(); ++i) {
        // The differences come from input, since out is being overwritten. A step from 0 to 1
        // gives 0.979, then 0.959, and keeps decaying.
        y = a * (y + input[i] - input[i - 1]);
        out[i] = y;
    }
    // The gain at 0 Hz is (b0 + b1 + b2) / (1 + a1 + a2) = 1.07225 / 1.07225 = 1. At 12 kHz it is
    // (b0 − b1 + b2) / (1 − a1 + a2) = 0.90218 / 1.27437 ≈ 0.708, which is −3 dB.
    const double b0 = 0.84139514, b1 = 0.085031606, b2 = 0.14581876, a1 = -0.10106043, a2 = 0.17330593;
    double z1 = 0, z2 = 0;
    for (auto& sample : out) {
        const double x = sample;
        const double filtered = b0 * x + z1;
        // z1 has to be updated before z2, because it takes in the z2 left by the previous sample.
        z1 = b1 * x - a1 * filtered + z2;
        z2 = b2 * x - a2 * filtered;
        sample = filtered;
    }
    return out;
}

// The store is shared by all tests of the suite, so a test must change a copy and leave store_
// itself alone.
class PocketTtsEntryPoints : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        folder_ = new testsupport::TemporaryDirectory();
        // The models and the pack are written into folder_, which therefore has to exist first. If
        // the tokenizer can't be trained, store_ stays null and SetUp reports it.
        if (auto store = fixtures::makeTinyStore(folder_->path())) store_ = new PocketTtsStoreValues(std::move(*store));
    }
    static void TearDownTestSuite() {
        // The store goes before the folder its models were loaded from. Deleting a null store_
        // after a failed set-up does nothing.
        delete store_;
        delete folder_;
    }
    // A fatal failure here keeps the test body from running, so the helpers below can dereference
    // store_ without a check.
    void SetUp() override { ASSERT_NE(store_, nullptr) << "spm_train failed (Debian's sentencepiece)"; }

    static PocketTtsStoreValues storeFor(PocketTtsModelPlacement placement) {
        auto store = *store_;
        store.placement = placement;
        return store;
    }
    // The batched conditioning model and its layer keys are dropped together, just as
    // makeTinyStore sets them together.
    static PocketTtsStoreValues withoutPrefill() {
        auto store = storeFor(PocketTtsModelPlacement::gpu);
        store.condPrefillModel.reset();
        store.condPrefillLayerKeys.reset();
        return store;
    }
    // 4 × 1024 = 4096 values, so four rows of the width that the conditioning input takes. The
    // sample comparisons rely on each call giving an equal voice.
    static PocketTtsVoiceData clonedVoice() { return {fixtures::rampValues(4 * 1024, 0, 0.001F), 4, std::nullopt}; }

    static inline testsupport::TemporaryDirectory* folder_ = nullptr;
    static inline PocketTtsStoreValues* store_ = nullptr;
};

TEST_F(PocketTtsEntryPoints, WholeTextGivesSamplesAndAPlayableWav) {
    struct Case {
        std::string name;
        PocketTtsStoreValues store;
    };
    // The first two cases differ only in whether the batched conditioning model is there; the
    // third switches to the stateful model pair. The vector owns the stores, so the pointers
    // passed below stay valid while a stream is read.
    const std::vector<Case> cases{{"batched conditioning", storeFor(PocketTtsModelPlacement::gpu)},
                                  {"step conditioning", withoutPrefill()},
                                  {"stateful", storeFor(PocketTtsModelPlacement::aneState)}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // De-essing is off because the streaming call has no such flag, and its joined frames must
        // equal these samples.
        const auto result = synth::synthesize(&c.store, sampleText, clonedVoice(), 0.7F, 21, false, 512, english);
        EXPECT_GT(result.frameCount, 2);
        EXPECT_EQ(result.samples.size(), static_cast<std::size_t>(result.frameCount) * 1920);
        EXPECT_FALSE(result.eosStep.has_value());

        const auto wav = testsupport::decodeWav(std::string(result.audio.begin(), result.audio.end()));
        EXPECT_EQ(wav.format, (testsupport::WavFormat{24000, 1, testsupport::WavSampleFormat::pcm16}));
        ASSERT_EQ(wav.samples.size(), result.samples.size());
        float wavPeak = 0;
        float samplePeak = 0;
        for (std::size_t i = 0; i < wav.samples.size(); ++i) {
            wavPeak = std::max(wavPeak, std::fabs(wav.samples[i]));
            samplePeak = std::max(samplePeak, std::fabs(result.samples[i]));
        }
        // The comparison below divides by this peak, so silent output has to stop the test here.
        ASSERT_GT(samplePeak, 0.0F);
        EXPECT_NEAR(wavPeak, 32767.0F / 32768.0F, 1e-6F) << "the WAV is peak-normalised";
        // Steps of 997 land on different places within the 1920-sample frames: 0, 997, then 74 in
        // the second frame. The tolerance is two 16-bit steps.
        for (std::size_t i = 0; i < wav.samples.size(); i += 997)
            EXPECT_NEAR(wav.samples[i], result.samples[i] / samplePeak, 2.0 / 32768) << i;

        // The same seed speaks the same samples, and they are the streamed frames joined.
        const auto again = synth::synthesize(&c.store, sampleText, clonedVoice(), 0.7F, 21, false, 512, english);
        EXPECT_EQ(again.samples, result.samples);
        const auto streamed = readStream(synth::synthesizeStreaming(&c.store, sampleText, clonedVoice(), 0.7F, 21, 512, english));
        EXPECT_EQ(streamed.failure, "no error");
        EXPECT_EQ(joined(streamed.frames), result.samples);
    }
}

TEST_F(PocketTtsEntryPoints, DeEssingFiltersWithoutChangingTheLength) {
    const auto store = storeFor(PocketTtsModelPlacement::gpu);
    const auto plain = synth::synthesize(&store, sampleText, clonedVoice(), 0.7F, 5, false, 512, english);
    // Same text, voice and seed as the plain run, so the filter is the only difference between the
    // two results.
    const auto deEssed = synth::synthesize(&store, sampleText, clonedVoice(), 0.7F, 5, true, 512, english);
    EXPECT_EQ(deEssed.frameCount, plain.frameCount);
    ASSERT_EQ(deEssed.samples.size(), plain.samples.size());
    EXPECT_NE(deEssed.samples, plain.samples);
    const auto expected = referenceDeEss(plain.samples);
    // The tolerance grows with the loudest expected sample: a peak of 0.5 allows about 5.1e-5. The
    // fixed 1e-6 keeps it above zero for very quiet output.
    double peak = 0;
    for (const double value : expected) peak = std::max(peak, std::fabs(value));
    for (std::size_t i = 0; i < expected.size(); ++i)
        ASSERT_NEAR(deEssed.samples[i], expected[i], 1e-4 * peak + 1e-6) << i;
}

TEST_F(PocketTtsEntryPoints, StreamsLabelledFramesOnBothPaths) {
    const std::string longText = "One two three. Four five six seven. " + sampleText;
    for (const auto placement : {PocketTtsModelPlacement::gpu, PocketTtsModelPlacement::aneState}) {
        SCOPED_TRACE(std::string(halvenmoor::rawValue(placement)));
        const auto store = storeFor(placement);
        // Six pieces at most per chunk, so the text is spoken in several chunks.
        const auto run = readStream(synth::synthesizeStreaming(&store, longText, clonedVoice(), 0.7F, 3, 6, english));
        EXPECT_EQ(run.failure, "no error");
        ASSERT_FALSE(run.frames.empty());
        const int chunkCount = run.frames.front().chunkCount;
        EXPECT_GT(chunkCount, 1);
        int expectedChunk = 0;
        int expectedFrame = 0;
        for (const auto& frame : run.frames) {
            EXPECT_EQ(frame.samples.size(), 1920U);
            EXPECT_EQ(frame.chunkCount, chunkCount);
            // A new chunk must be the next one and restart its frame count: (0,0), (0,1), (1,0)
            // passes, while (0,0), (2,0) fails.
            if (frame.chunkIndex != expectedChunk) {
                EXPECT_EQ(frame.chunkIndex, expectedChunk + 1);
                EXPECT_EQ(frame.frameIndex, 0);
                // Follows the index actually seen, so one gap isn't reported again for each later
                // frame.
                expectedChunk = frame.chunkIndex;
                expectedFrame = 0;
            }
            EXPECT_EQ(frame.frameIndex, expectedFrame++);
            EXPECT_EQ(frame.utteranceIndex, placement == PocketTtsModelPlacement::aneState ? std::optional<int>(0)
                                                                                            : std::nullopt);
        }
        // Catches a stream that ends without error before its last chunk.
        EXPECT_EQ(expectedChunk, chunkCount - 1);

        // A consumer that stops after one frame stops the generation.
        auto stream = synth::synthesizeStreaming(&store, longText, clonedVoice(), 0.7F, 3, 6, english);
        // Waiting for a frame first makes sure that the generation is under way when it is
        // cancelled.
        ASSERT_TRUE(stream.next(streamHangGuard).has_value());
        stream.cancel();
        EXPECT_TRUE(stream.hasEnded());
    }
}

TEST_F(PocketTtsEntryPoints, VoiceNamesGoThroughTheLookup) {
    const auto store = storeFor(PocketTtsModelPlacement::gpu);
    std::vector<std::string> asked;
    const synth::VoiceLookup lookup = [&asked](const std::string& name) {
        asked.push_back(name);
        if (name != "alba") throw halvenmoor::PocketTTSError::modelNotFound("voice " + name);
        return clonedVoice();
    };
    const auto byName = synth::synthesize(&store, lookup, sampleText, "alba", 0.7F, 8, false, 512, english);
    const auto byData = synth::synthesize(&store, sampleText, clonedVoice(), 0.7F, 8, false, 512, english);
    EXPECT_EQ(byName.samples, byData.samples);
    EXPECT_EQ(joined(readStream(synth::synthesizeStreaming(&store, lookup, sampleText, "alba", 0.7F, 8, 512, english)).frames),
              byData.samples);
    EXPECT_EQ(synthFailure([&] { synth::synthesize(&store, lookup, sampleText, "nobody", 0.7F, 8, false, 512, english); }),
              "Model voice nobody not found");
    // The stream is never read here, so the lookup's error has to come from the call itself.
    EXPECT_EQ(synthFailure([&] { synth::synthesizeStreaming(&store, lookup, sampleText, "nobody", 0.7F, 8, 512, english); }),
              "Model voice nobody not found");
    // One lookup for each of the four calls that pass a name; the call with voice data adds none.
    EXPECT_EQ(asked, (std::vector<std::string>{"alba", "alba", "nobody", "nobody"}));
}

TEST_F(PocketTtsEntryPoints, TheUsersTextIsLoggedAtDebugLevelOnly) {
    const auto store = storeFor(PocketTtsModelPlacement::gpu);
    const std::string secret = "Mister Jones met doctor Smith";
    // Counts messages, not occurrences: a message that holds the text twice counts once.
    const auto mentions = [&secret](const testsupport::CapturedLog& log) {
        int count = 0;
        for (const auto& message : log.messages()) count += message.find(secret) != std::string::npos ? 1 : 0;
        return count;
    };
    const auto speak = [&] {
        synth::synthesize(&store, secret, clonedVoice(), 0.7F, 1, false, 512, english);
        readStream(synth::synthesizeStreaming(&store, secret, clonedVoice(), 0.7F, 1, 512, english));
    };
    // Both loggers drop lines below their own minimum before any sink sees them.
    const auto appMinimum = halvenmoor::AppLogger::minimumLevel();
    const auto platformMinimum = platform::minimumLogLevel();
    halvenmoor::AppLogger::setMinimumLevel(halvenmoor::AppLogger::Level::debug);
    platform::setMinimumLogLevel(platform::LogLevel::debug);
    {
        const testsupport::CapturedLog kept(platform::LogLevel::info);
        speak();
        EXPECT_EQ(mentions(kept), 0);
        // Without this check, a capture that received nothing would also pass the zero count
        // above.
        EXPECT_FALSE(kept.messages().empty()) << "frame counts and durations stay at info level";
    }
    {
        const testsupport::CapturedLog everything(platform::LogLevel::debug);
        speak();
        EXPECT_GE(mentions(everything), 3) << "whole text, its stream, and the streaming call";
    }
    halvenmoor::AppLogger::setMinimumLevel(appMinimum);
    platform::setMinimumLogLevel(platformMinimum);
}

TEST_F(PocketTtsEntryPoints, SetupFailuresComeBeforeAnyFrame) {
    // Throws a message of its own, so looking up the voice before checking the store would show in
    // the comparison with noContext.
    const synth::VoiceLookup unused = [](const std::string&) -> PocketTtsVoiceData {
        throw halvenmoor::PocketTTSError::processingFailed("looked up");
    };
    const std::string noContext = "Processing failed: PocketTtsSynthesizer requires a model store context.";
    // The order matters: odd entries take the voice as data and even ones through the lookup,
    // while 0 and 1 return whole results and 2 and 3 stream. The checks below pick entries by
    // index.
    const std::vector<std::function<void(const PocketTtsStoreValues*, int)>> entryPoints{
        [&](const PocketTtsStoreValues* s, int limit) { synth::synthesize(s, unused, "hi", "alba", 0.7F, 1, true, limit, english); },
        [&](const PocketTtsStoreValues* s, int limit) { synth::synthesize(s, "hi", clonedVoice(), 0.7F, 1, true, limit, english); },
        [&](const PocketTtsStoreValues* s, int limit) {
            synth::synthesizeStreaming(s, unused, "hi", "alba", 0.7F, 1, limit, english);
        },
        [&](const PocketTtsStoreValues* s, int limit) { synth::synthesizeStreaming(s, "hi", clonedVoice(), 0.7F, 1, limit, english); },
    };
    // A store with nothing loaded: the chunk limit is checked before any model is asked for.
    const PocketTtsStoreValues empty;
    for (std::size_t i = 0; i < entryPoints.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(synthFailure([&] { entryPoints[i](nullptr, 512); }), noContext);
        // The even entries would go through the lookup, which throws its own error.
        if (i % 2 == 1) {
            EXPECT_EQ(synthFailure([&] { entryPoints[i](&empty, 0); }),
                      "Processing failed: PocketTTS maxTokensPerChunk must be greater than zero");
        }
    }

    // Missing store values, in the order they are taken.
    struct Case {
        std::string name;
        std::function<void(PocketTtsStoreValues&)> remove;
        std::string failure;
    };
    // Each case takes one value from an otherwise complete store. modelNotFound wraps its argument
    // as "Model … not found", hence the doubled wording in these messages.
    const std::vector<Case> cases{
        {"constants", [](auto& s) { s.constantsBundle.reset(); }, "Model PocketTTS constants not loaded not found"},
        {"cond_step", [](auto& s) { s.condStepModel.reset(); }, "Model PocketTTS cond_step model not loaded not found"},
        {"flowlm", [](auto& s) { s.flowlmStepModel.reset(); }, "Model PocketTTS flowlm_step model not loaded not found"},
        {"flow", [](auto& s) { s.flowDecoderModel.reset(); }, "Model PocketTTS flow_decoder model not loaded not found"},
        {"mimi", [](auto& s) { s.mimiDecoderModel.reset(); }, "Model PocketTTS mimi_decoder model not loaded not found"},
        {"cond keys", [](auto& s) { s.condLayerKeys.reset(); }, "Model PocketTTS cond_step layer keys not discovered not found"},
        {"flowlm keys", [](auto& s) { s.flowlmLayerKeys.reset(); },
         "Model PocketTTS flowlm_step layer keys not discovered not found"},
        {"mimi keys", [](auto& s) { s.mimiDecoderKeysCache.reset(); },
         "Model PocketTTS mimi_decoder keys not discovered not found"},
        {"root", [](auto& s) { s.languageRootDirectory.reset(); }, "Model PocketTTS repository not loaded not found"},
        {"state models", [](auto& s) {
             s.placement = PocketTtsModelPlacement::aneState;
             s.stateModelsStore.reset();
         },
         "Model PocketTTS state models not loaded not found"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto store = storeFor(PocketTtsModelPlacement::gpu);
        c.remove(store);
        EXPECT_EQ(synthFailure([&] { entryPoints[3](&store, 512); }), c.failure);
        EXPECT_EQ(synthFailure([&] { entryPoints[1](&store, 512); }), c.failure);
    }
}

TEST_F(PocketTtsEntryPoints, GenerationFailuresEndTheCallOrTheStream) {
    // A voice that fills the cache up to position 470, and speech that never ends: the cache runs
    // out while the chunk still speaks.
    PocketTtsVoiceData crowded;
    crowded.cacheSnapshot.emplace();
    // Each layer gets no cache values, only a position. The tiny caches are 512 long, so 42
    // positions remain for the text and the speech.
    for (int layer = 0; layer < fixtures::tinyLayers; ++layer) crowded.cacheSnapshot->layers.push_back({{}, 470});
    auto store = storeFor(PocketTtsModelPlacement::gpu);
    // The end-of-speech logit changes only at position 100000, far beyond the cache, so it stays
    // at −10 throughout. The separate folder keeps this model from overwriting the shared store's
    // flowlm_step bundle.
    store.flowlmStepModel = fixtures::makeFlowLMStepModel(folder_->path() / "endless", 100000);
    const std::string text = "one two three four five six seven eight nine ten";

    const auto run = readStream(synth::synthesizeStreaming(&store, text, crowded, 0.7F, 2, 512, english));
    EXPECT_FALSE(run.frames.empty()) << "the frames made before the failure arrive first";
    EXPECT_NE(run.failure.find("exhausted the KV cache"), std::string::npos) << run.failure;
    const auto failure = synthFailure([&] { synth::synthesize(&store, text, crowded, 0.7F, 2, true, 512, english); });
    // The whole-text call can't hand over the frames already made, but it must report the same
    // error as the stream.
    EXPECT_EQ(failure, run.failure);
}

} // namespace pocket_synthesizer_tests
