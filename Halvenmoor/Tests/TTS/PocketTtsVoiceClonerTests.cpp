/*
 * Checks cloning from end to end: a recording or a sample vector goes through a tiny encoder model
 * made for the tests, and its output becomes frames of 1024 values, optionally projected, that can
 * be saved and loaded. The encoder copies input samples to known output places, so encodedValue
 * can predict results exactly from the samples that patternValues made. The suite shares one
 * temporary folder and one encoder for each output type. Tests that need a broken encoder build
 * their own in that folder, so file names must not clash between tests.
 */
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstring>
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "Halvenmoor/Tests/TTS/PocketTtsSynthesisFixtures.hpp"
#include "Halvenmoor/TTS/PocketTts/PocketTtsVoiceCloner.hpp"
#include "Platform/DSP/Vector.hpp"
#include "Platform/Foundation/FileIO.hpp"
#include "Platform/ML/MLModel.hpp"
#include "Platform/ML/MLModelError.hpp"
#include "TestSupport/TemporaryDirectory.hpp"
#include "TestSupport/WavFile.hpp"

namespace pocket_cloner_tests {

using halvenmoor::PocketTtsVoiceCloner;
using halvenmoor::PocketTtsVoiceData;
using testsupport::OnnxElementType;
namespace fixtures = halvenmoor::testing::pockettts;

// Gives what(), prefix included, so the expected texts below start with "Processing failed: ".
// Only PocketTTSError is caught; tests that expect a file or model error use EXPECT_THROW instead.
std::string clonerFailure(auto body) {
    try {
        body();
    } catch (const halvenmoor::PocketTTSError& error) {
        return error.what();
    }
    return "no error";
}

/// Deterministic values in [-1, 1).
std::vector<float> patternValues(std::size_t count, std::uint32_t seed) {
    // Unsigned arithmetic wraps by definition, so the values are the same on each platform. The
    // shift leaves 24 bits, which a float holds exactly: 0 gives -1, and the largest, 2^24 - 1,
    // gives 1 - 2^-23, just below 1.
    std::vector<float> values(count);
    std::uint32_t state = seed * 2654435761U + 1U;
    for (auto& value : values) {
        state = state * 1664525U + 1013904223U;
        value = static_cast<float>(state >> 8) / static_cast<float>(1U << 23) - 1.0F;
    }
    return values;
}

/// What the tiny encoder gives for frame f, value d: the sample at f × 1920 + d of the
/// zero-filled input.
float encodedValue(const std::vector<float>& samples, std::size_t frame, std::size_t value, bool half) {
    // 240000 samples are ten seconds at 24 kHz, the whole encoder input; what lies beyond is
    // ignored and what is missing reads as zero. With 24000 samples, frame 12 and value 1023 give
    // index 24063, which is already padding. Half output is sent through the 16-bit format and
    // back, so that the expected value carries the same rounding and can be compared with ==.
    const std::size_t index = frame * 1920 + value;
    const float sample = index < std::min<std::size_t>(samples.size(), 240000) ? samples[index] : 0.0F;
    return half ? platform::dsp::halfToFloat(platform::dsp::floatToHalf(sample)) : sample;
}

class PocketTtsCloning : public ::testing::Test {
protected:
    // The element type is part of the folder name, so the two models do not overwrite each other.
    static void SetUpTestSuite() {
        folder_ = new testsupport::TemporaryDirectory();
        encoders_ = new std::map<OnnxElementType, std::shared_ptr<platform::MLModel>>();
        for (const auto type : {OnnxElementType::float32, OnnxElementType::float16})
            (*encoders_)[type] = fixtures::makeTinyMimiEncoder(
                folder_->path() / ("encoder" + std::to_string(static_cast<int>(type)) + ".mlmodelc"), {.outputType = type});
    }
    // The loaded models go before the folder that holds their files.
    static void TearDownTestSuite() {
        delete encoders_;
        delete folder_;
    }
    static const platform::MLModel& encoder(OnnxElementType type = OnnxElementType::float32) { return *encoders_->at(type); }
    static std::filesystem::path path(const std::string& name) { return folder_->path() / name; }

    static inline testsupport::TemporaryDirectory* folder_ = nullptr;
    static inline std::map<OnnxElementType, std::shared_ptr<platform::MLModel>>* encoders_ = nullptr;
};

TEST_F(PocketTtsCloning, ClonesRecordingsOfEveryLength) {
    // 24 kHz mono float files reach the encoder sample for sample; the 20 s file is 48 kHz
    // stereo 16-bit, loud for its first ten seconds and near silent after them.
    const auto shortSamples = patternValues(36000, 1);
    // Exactly fills the encoder input: 240000 / 1920 = 125 frames with no padding. The short file
    // has 36000 / 1920 = 18.75 frames, which rounds up to 19.
    const auto tenSeconds = patternValues(240000, 2);
    testsupport::writeWav(path("short.wav"), shortSamples, {24000, 1, testsupport::WavSampleFormat::float32});
    testsupport::writeWav(path("ten.wav"), tenSeconds, {24000, 1, testsupport::WavSampleFormat::float32});
    // 480000 samples at 48 kHz are ten seconds, so the quiet part begins exactly where the
    // encoder's input ends. Different loudness on each side shows which part was used.
    auto loud = testsupport::makeSine(440, 48000, 480000, 0.8F);
    const auto quiet = testsupport::makeSine(440, 48000, 480000, 0.05F);
    loud.insert(loud.end(), quiet.begin(), quiet.end());
    testsupport::writeWav(path("twenty.wav"), {loud, loud}, 48000, testsupport::WavSampleFormat::pcm16);

    struct Case {
        std::string file;
        // Null where the file is resampled and mixed down, since its samples cannot then be
        // predicted one by one.
        const std::vector<float>* exact;
        int frames;
    };
    for (const auto type : {OnnxElementType::float32, OnnxElementType::float16}) {
        const bool half = type == OnnxElementType::float16;
        for (const Case& c : {Case{"short.wav", &shortSamples, 19}, Case{"ten.wav", &tenSeconds, 125},
                              Case{"twenty.wav", nullptr, 125}}) {
            SCOPED_TRACE(c.file + (half ? " float16" : " float32"));
            const auto voice = PocketTtsVoiceCloner::cloneVoice(path(c.file), encoder(type), std::nullopt);
            EXPECT_EQ(voice.promptLength, c.frames);
            ASSERT_EQ(voice.audioPrompt.size(), static_cast<std::size_t>(c.frames) * 1024);
            EXPECT_FALSE(voice.cacheSnapshot.has_value());
            if (c.exact != nullptr) {
                for (std::size_t f = 0; f < static_cast<std::size_t>(c.frames); ++f)
                    for (std::size_t d = 0; d < 1024; d += 37)
                        ASSERT_EQ(voice.audioPrompt[f * 1024 + d], encodedValue(*c.exact, f, d, half)) << f << "/" << d;
            } else {
                // The projection only decides which element is largest; the element itself comes
                // back with its sign, so fabs is needed again below.
                const auto peak = std::ranges::max(voice.audioPrompt, {}, [](float v) { return std::fabs(v); });
                EXPECT_NEAR(std::fabs(peak), 0.8F, 0.01F) << "only the loud first ten seconds are encoded";
                // Looks at the last frame. The two values are 497 samples apart, about 9.1 periods
                // of 440 Hz at 24 kHz, so they cannot both be near a zero crossing. The quiet tone
                // could reach at most 2 × 0.05 = 0.1, so a larger sum means the loud tone still
                // fills the end.
                EXPECT_GT(std::fabs(voice.audioPrompt[124 * 1024 + 500]) + std::fabs(voice.audioPrompt[124 * 1024 + 3]),
                          0.1F);
            }
        }
    }
}

TEST_F(PocketTtsCloning, SampleCountsDecideTheFrames) {
    struct Case {
        std::size_t samples;
        std::string outcome;
    };
    // The length check uses the sample count and not the printed seconds: 23999 samples print as
    // 1.0s and are still refused. From there frames round up, 24000 / 1920 = 12.5 giving 13, until
    // the 240000-sample input caps them at 125.
    for (const auto& c : {Case{0, "Processing failed: Audio too short for voice cloning: 0.0s (minimum 1.0s required)"},
                          Case{23999, "Processing failed: Audio too short for voice cloning: 1.0s (minimum 1.0s required)"},
                          Case{24000, "13"}, Case{36000, "19"}, Case{240000, "125"}, Case{480000, "125"}}) {
        SCOPED_TRACE(c.samples);
        const auto samples = patternValues(c.samples, 3);
        std::string outcome;
        // ASSERT_EQ returns only from the lambda, which must therefore return void. The outcome is
        // stored before it, so the comparison after the call still has a frame count to show.
        const auto failure = clonerFailure([&] {
            const auto voice = PocketTtsVoiceCloner::cloneVoice(samples, encoder(), std::nullopt);
            outcome = std::to_string(voice.promptLength);
            ASSERT_EQ(voice.audioPrompt.size(), static_cast<std::size_t>(voice.promptLength) * 1024);
            EXPECT_EQ(voice.audioPrompt.back(),
                      encodedValue(samples, static_cast<std::size_t>(voice.promptLength) - 1, 1023, false));
        });
        EXPECT_EQ(failure == "no error" ? outcome : failure, c.outcome);
    }
}

TEST_F(PocketTtsCloning, UnreadableRecordingsAndEncodersAreRefused) {
    testsupport::writeWav(path("empty.wav"), std::vector<float>{}, {24000, 1, testsupport::WavSampleFormat::pcm16});
    // The loader's error is wrapped with its whole text, which is why the prefix appears twice.
    EXPECT_EQ(clonerFailure([&] { PocketTtsVoiceCloner::cloneVoice(path("empty.wav"), encoder(), std::nullopt); }),
              "Processing failed: Failed to load audio file: Processing failed: Audio file contains no samples");
    platform::writeFileAtomically(path("noise.wav"), "RIFF junk that is no audio file at all");
    for (const auto* name : {"absent.wav", "noise.wav"}) {
        // The reason comes from the audio reader, so only the wrapper's start is compared, plus
        // the fact that some reason follows it.
        const auto failure =
            clonerFailure([&] { PocketTtsVoiceCloner::cloneVoice(path(name), encoder(), std::nullopt); });
        EXPECT_EQ(failure.rfind("Processing failed: Failed to load audio file: ", 0), 0U) << failure;
        EXPECT_GT(failure.size(), std::string("Processing failed: Failed to load audio file: ").size()) << failure;
    }

    struct Case {
        std::string name;
        fixtures::TinyEncoderOptions options;
        std::string failure;
    };
    const std::vector<Case> cases{
        {"renamed", {.outputName = "latents"}, "Processing failed: Failed to get conditioning output from encoder"},
        {"int32", {.outputType = OnnxElementType::int32},
         "Processing failed: Encoder conditioning output has element type int32, expected float16 or float32"},
        {"flat", {.flatOutput = true},
         "Processing failed: Encoder conditioning output has shape [125, 1024], expected [1, F, D]"},
    };
    // Two seconds, well above the one-second minimum, so a refusal can only come from the
    // encoder's output.
    const auto samples = patternValues(48000, 4);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto model = fixtures::makeTinyMimiEncoder(path(c.name + ".mlmodelc"), c.options);
        EXPECT_EQ(clonerFailure([&] { PocketTtsVoiceCloner::cloneVoice(samples, *model, std::nullopt); }), c.failure);
    }
    // The prediction's own error passes through unchanged.
    const auto wrongInput = fixtures::makeTinyMimiEncoder(path("waveform.mlmodelc"), {.inputName = "waveform"});
    EXPECT_THROW(PocketTtsVoiceCloner::cloneVoice(samples, *wrongInput, std::nullopt), platform::MLModelError);
}

TEST_F(PocketTtsCloning, ReadsStridedAndHalfOutputsInLogicalOrder) {
    // [1, 3, 4] laid out feature-major: strides [12, 1, 3].
    for (const auto type : {platform::MLMultiArrayDataType::float32, platform::MLMultiArrayDataType::float16}) {
        SCOPED_TRACE(platform::description(type));
        // Frame f, value d lies at f + 3 × d, so neighbours within a frame are three elements
        // apart and a plain memory copy would give the wrong order. The values run from -2 to 3.5
        // in steps of 0.5, which half floats hold exactly, and asking for 2 of the 3 frames must
        // give just the first 8.
        platform::MLMultiArray strided({1, 3, 4}, type, {12, 1, 3});
        for (std::size_t i = 0; i < 12; ++i) strided.setValue(i, 0.5 * static_cast<double>(i) - 2);
        const auto values = PocketTtsVoiceCloner::readConditioningFrames(strided, 2, 4);
        ASSERT_EQ(values.size(), 8U);
        for (std::size_t i = 0; i < 8; ++i) EXPECT_EQ(values[i], 0.5F * static_cast<float>(i) - 2) << i;
    }
    platform::MLMultiArray wide({1, 2, 4}, platform::MLMultiArrayDataType::float64);
    EXPECT_EQ(clonerFailure([&] { PocketTtsVoiceCloner::readConditioningFrames(wide, 1, 4); }),
              "Processing failed: Encoder conditioning output has element type float64, expected float16 or float32");
}

TEST_F(PocketTtsCloning, ProjectionMatchesThePlainProduct) {
    // Each matrix has 1024 rows of 32 values, 32768 in all. A frame is first reduced from 1024
    // values to 32 and then expanded to 1024 again; the loops below repeat this in double.
    const PocketTtsVoiceCloner::SpeakerProjection projection{patternValues(32768, 5), patternValues(32768, 6)};
    const auto latents = patternValues(3 * 1024, 7);
    const auto projected = PocketTtsVoiceCloner::applySpeakerProjection(latents, 3, projection);
    ASSERT_EQ(projected.size(), latents.size());
    for (std::size_t t = 0; t < 3; ++t)
        for (std::size_t out = 0; out < 1024; out += 13) {
            double expected = 0;
            for (std::size_t k = 0; k < 32; ++k) {
                double reduced = 0;
                for (std::size_t i = 0; i < 1024; ++i)
                    reduced += static_cast<double>(latents[t * 1024 + i]) * projection.encoderRecoverPinv[i * 32 + k];
                expected += reduced * projection.targetProj[out * 32 + k];
            }
            // The tolerance grows with the result, and the added 1 keeps it from shrinking to
            // nothing where the expected value is close to zero.
            EXPECT_NEAR(projected[t * 1024 + out], expected, 1e-3 * (1 + std::fabs(expected))) << t << "/" << out;
        }
    EXPECT_TRUE(PocketTtsVoiceCloner::applySpeakerProjection({}, 0, projection).empty());

    // Cloning with a projection projects exactly the vectors it would return without one.
    const auto samples = patternValues(30000, 8);
    const auto plain = PocketTtsVoiceCloner::cloneVoice(samples, encoder(), std::nullopt);
    const auto placed = PocketTtsVoiceCloner::cloneVoice(samples, encoder(), projection);
    EXPECT_EQ(placed.promptLength, plain.promptLength);
    // Exact equality works because both sides run the same projection on the same input; 30000
    // samples give 16 frames.
    EXPECT_EQ(placed.audioPrompt, PocketTtsVoiceCloner::applySpeakerProjection(plain.audioPrompt, plain.promptLength, projection));

    auto shortMatrix = projection;
    shortMatrix.targetProj.pop_back();
    EXPECT_EQ(clonerFailure([&] { PocketTtsVoiceCloner::applySpeakerProjection(latents, 3, shortMatrix); }),
              "Processing failed: Speaker projection matrices must hold 32768 values each, got 32768 and 32767");
    // Three frames of latents passed with a count of 2 must be refused, not cut short.
    EXPECT_NE(clonerFailure([&] { PocketTtsVoiceCloner::applySpeakerProjection(latents, 2, projection); }), "no error");
}

TEST_F(PocketTtsCloning, SavedVoicesLoadBackWithinTheLimits) {
    // The snapshot is filled in on purpose, so that its absence after loading shows it was
    // dropped.
    PocketTtsVoiceData voice{patternValues(2 * 1024, 9), 2, halvenmoor::PocketTtsVoiceCacheSnapshot{{}, 7}};
    const auto file = path("voice.bin");
    PocketTtsVoiceCloner::saveVoice(voice, file);
    const auto bytes = platform::readFileContents(file);
    // The file is bare 4-byte floats with no header: 2 × 1024 × 4 = 8192. The frame count is not
    // stored, so loading has to derive it from the size.
    ASSERT_EQ(bytes.size(), 8192U);
    std::uint32_t firstBits = 0;
    std::memcpy(&firstBits, &voice.audioPrompt[0], 4);
    EXPECT_EQ(static_cast<std::uint8_t>(bytes[0]), firstBits & 0xFFU) << "little-endian";
    EXPECT_EQ(static_cast<std::uint8_t>(bytes[3]), firstBits >> 24);
    const auto loaded = PocketTtsVoiceCloner::loadVoice(file);
    EXPECT_EQ(loaded, (PocketTtsVoiceData{voice.audioPrompt, 2, std::nullopt})) << "the cache snapshot is not stored";

    struct Case {
        std::size_t bytes;
        std::string outcome;
    };
    const std::string invalid = "Processing failed: Invalid voice file size: ";
    // The size is first cut down to whole floats, then checked against 1024. So 4099 bytes are
    // 1024 floats with 3 bytes ignored, one frame, while 4100 bytes are 1025 floats and are
    // refused. Sizes of 0 and 3 hold no float at all and are refused too. The top of 125 frames
    // matches the encoder's ten seconds.
    for (const auto& c : {Case{0, invalid + "0 bytes (not divisible by embedding dim 1024)"},
                          Case{3, invalid + "3 bytes (not divisible by embedding dim 1024)"},
                          Case{4, invalid + "4 bytes (not divisible by embedding dim 1024)"},
                          Case{4100, invalid + "4100 bytes (not divisible by embedding dim 1024)"},
                          Case{4096, "1"}, Case{4099, "1"}, Case{125 * 4096, "125"},
                          Case{126 * 4096, "Processing failed: Voice file too large: 126 frames (max 125)"}}) {
        SCOPED_TRACE(c.bytes);
        const auto sized = path("sized.bin");
        platform::writeFileAtomically(sized, std::string(c.bytes, '\0'));
        std::string outcome;
        const auto failure = clonerFailure([&] { outcome = std::to_string(PocketTtsVoiceCloner::loadVoice(sized).promptLength); });
        EXPECT_EQ(failure == "no error" ? outcome : failure, c.outcome);
    }
    EXPECT_THROW(PocketTtsVoiceCloner::loadVoice(path("absent.bin")), platform::FileError);

    // A voice of a value count that is not whole frames saves, but does not load.
    PocketTtsVoiceCloner::saveVoice(PocketTtsVoiceData{patternValues(1000, 10), 1, std::nullopt}, path("odd.bin"));
    EXPECT_NE(clonerFailure([&] { PocketTtsVoiceCloner::loadVoice(path("odd.bin")); }), "no error");
}

TEST_F(PocketTtsCloning, FailedSaveKeepsTheEarlierVoice) {
    const auto file = path("kept.bin");
    const PocketTtsVoiceData earlier{patternValues(1024, 11), 1, std::nullopt};
    PocketTtsVoiceCloner::saveVoice(earlier, file);

    // Files may grow to 4 KiB only, so the 8 KiB voice cannot be written.
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit previous{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &previous), 0);
    rlimit small = previous;
    // Only the soft limit is lowered, since an unprivileged process could not raise the hard one
    // again. The earlier voice, exactly 4096 bytes, was written before this.
    small.rlim_cur = 4096;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const auto failure = clonerFailure([&] {
        // FileError is turned into the type clonerFailure catches; otherwise it would leave the
        // test before the limit and the signal handler are put back.
        try {
            PocketTtsVoiceCloner::saveVoice(PocketTtsVoiceData{patternValues(2048, 12), 2, std::nullopt}, file);
        } catch (const platform::FileError&) {
            throw halvenmoor::PocketTTSError::processingFailed("file error");
        }
    });
    // The limit applies to the whole process, so it is restored before the checks, which may
    // themselves write output.
    setrlimit(RLIMIT_FSIZE, &previous);
    std::signal(SIGXFSZ, previousHandler);

    EXPECT_EQ(failure, "Processing failed: file error");
    EXPECT_EQ(PocketTtsVoiceCloner::loadVoice(file), earlier);
    for (const auto& entry : std::filesystem::directory_iterator(folder_->path()))
        EXPECT_NE(entry.path().extension().string(), ".tmp") << "a temporary file was left behind: " << entry.path();
    // Saving does not create a missing parent folder, and the failure leaves none behind.
    EXPECT_THROW(PocketTtsVoiceCloner::saveVoice(earlier, path("missing-folder") / "voice.bin"), platform::FileError);
    EXPECT_FALSE(std::filesystem::exists(path("missing-folder")));
}

} // namespace pocket_cloner_tests
