// The Morvane engine on tiny encoder and synthesizer models (TinyStyleTtsModels.hpp) run by
// onnxruntime: frame buckets, the seeded latent, durations, fades and errors of one chunk, and
// the manager's chunks, pauses and seeds over a fake hub.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "Halvenmoor/Tests/Download/FakeHub.hpp"
#include "Halvenmoor/Tests/TTS/StyleTtsFrontEnd.hpp"
#include "Halvenmoor/Tests/TTS/TinyStyleTtsModels.hpp"
#include "Halvenmoor/TTS/Morvane/MorvaneError.hpp"
#include "Halvenmoor/TTS/Morvane/MorvaneManager.hpp"
#include "Halvenmoor/TTS/Morvane/MorvaneModelStore.hpp"
#include "Halvenmoor/TTS/Morvane/MorvaneSynthesizer.hpp"
#include "Halvenmoor/TTS/StyleTts2/StyleTTS2MultiArray.hpp"
#include "Platform/ML/MLFeatureProvider.hpp"
#include "Platform/ML/MLModel.hpp"
#include "TestSupport/LogCapture.hpp"
#include "TestSupport/ScopedEnvironment.hpp"
#include "TestSupport/TemporaryDirectory.hpp"

namespace {

namespace fs = std::filesystem;
using halvenmoor::MorvaneError;
using halvenmoor::MorvaneManager;
using halvenmoor::MorvaneModelStore;
using halvenmoor::MorvaneSynthesizer;
using halvenmoor::MorvaneVariant;
using platform::MLComputeUnits;
using MorvaneKind = MorvaneError::Kind;

// Hands back a copy of the error, so that callers can check its kind and text. If body throws
// nothing, the test is marked failed and goes on with notInitialized as a filler; a later kind
// check may then match, but the failure stands. Other exceptions pass through.
template <typename F>
MorvaneError morvaneErrorOf(F&& body) {
    try {
        body();
    } catch (const MorvaneError& error) {
        return error;
    }
    ADD_FAILURE() << "no MorvaneError";
    return MorvaneError::notInitialized();
}

TEST(MorvanePieces, BucketsNoiseFadeAndOutputs) {
    // The smallest bucket that holds the frames is chosen: 257 no longer fits 256 and takes 384.
    for (const auto& [frames, bucket] : std::vector<std::pair<int, int>>{{1, 256}, {256, 256}, {257, 384}, {1025, 2048}, {2048, 2048}})
        EXPECT_EQ(MorvaneModelStore::bucketFor(frames), bucket) << frames;
    EXPECT_EQ(MorvaneModelStore::bucketFor(2049), std::nullopt);
    // This store is never loaded. 2049 frames still report durationOverflow and 10 frames
    // notInitialized, so the bucket is checked before the loaded state.
    MorvaneModelStore store(MorvaneVariant::micro, std::nullopt, MLComputeUnits::cpuOnly);
    const auto overflow = morvaneErrorOf([&] { store.synthesizer(2049); });
    EXPECT_EQ(overflow.kind(), MorvaneKind::durationOverflow);
    EXPECT_STREQ(overflow.what(), "Predicted duration 2049 frames exceeds the largest bucket (2048); shorten the input chunk.");
    EXPECT_EQ(morvaneErrorOf([&] { store.synthesizer(10); }).kind(), MorvaneKind::notInitialized);
    EXPECT_EQ(halvenmoor::MorvaneConstants::interChannels(MorvaneVariant::nano), 128);
    EXPECT_EQ(platform::fromRawValue<MorvaneVariant>("nano"), MorvaneVariant::nano);
    EXPECT_EQ(platform::fromRawValue<MorvaneVariant>("pico"), std::nullopt);

    // Box–Muller pairs in single precision; the second value of a pair comes next.
    halvenmoor::MorvaneNoise noise(1);
    const std::vector<float> expected{-0.028249774f, -1.0656177f, -0.22791952f, 0.08309418f};
    for (const float value : expected) EXPECT_NEAR(noise.nextNormal(), value, 1e-6f);
    // Seed 0 gives the same first value as this constant, so the two don't count as different
    // seeds.
    halvenmoor::MorvaneNoise zero(0), golden(0x9E3779B97F4A7C15ull);
    EXPECT_EQ(zero.nextNormal(), golden.nextNormal());

    // The fade covers at most half of the clip: 50 of 100 samples at each end. Sample i is scaled
    // by i / 50, and the end mirrors it, so index 89 has the factor of index 10 and index 50 that
    // of index 49.
    std::vector<float> clip(100, 1.0f);
    halvenmoor::applyEdgeFade(clip);
    EXPECT_EQ(clip[0], 0.0f);
    EXPECT_EQ(clip[99], 0.0f);
    EXPECT_EQ(clip[10], 10.0f / 50.0f);
    EXPECT_EQ(clip[89], 10.0f / 50.0f);
    EXPECT_EQ(clip[50], 49.0f / 50.0f);
    // A long clip fades over 120 samples: index 60 is halfway, index 120 is the first at full
    // level.
    std::vector<float> long_(300, 1.0f);
    halvenmoor::applyEdgeFade(long_);
    EXPECT_EQ(long_[60], 0.5f);
    EXPECT_EQ(long_[120], 1.0f);
    // Three samples leave a fade of one (3 / 2 rounded down), so both ends are silenced and the
    // middle is untouched.
    std::vector<float> odd{1, 1, 1};
    halvenmoor::applyEdgeFade(odd);
    EXPECT_EQ(odd, (std::vector<float>{0, 1, 0}));

    platform::MLDictionaryFeatureProvider outputs;
    outputs.set("ids", platform::MLFeatureValue(halvenmoor::StyleTTS2MultiArray::makeInt32({1, 2}, {2})));
    // 65504 is the largest finite half-precision number; like -1.5 it converts to float without
    // loss.
    auto half = std::make_shared<platform::MLMultiArray>(std::vector<std::int64_t>{2}, platform::MLMultiArrayDataType::float16);
    half->setValue(0, -1.5);
    half->setValue(1, 65504.0);
    outputs.set("half", platform::MLFeatureValue(half));
    EXPECT_EQ(halvenmoor::floatOutput(outputs, "half"), (std::vector<float>{-1.5f, 65504.0f}));
    EXPECT_STREQ(morvaneErrorOf([&] { halvenmoor::floatOutput(outputs, "ids"); }).what(),
                 "Morvane CoreML prediction failed: unsupported dtype for 'ids'");
    EXPECT_STREQ(morvaneErrorOf([&] { halvenmoor::floatOutput(outputs, "audio"); }).what(),
                 "Morvane CoreML prediction failed: missing output 'audio'");
}

// The micro variant's tiny models under a chosen models root.
class MorvaneSynthesisTest : public ::testing::Test {
protected:
    MorvaneSynthesisTest() : scopedHome_(home_.path().string()) {}
    fs::path folder() const { return root_ / "morvane-v2-coreml" / "micro"; }
    // The models must be on disk before loadIfNeeded(), since this fixture has no hub to fetch
    // them from. Each call puts a new store in store_, which lets a test unload it while the
    // synthesizer still holds it.
    MorvaneSynthesizer synthesizer(double framesPerToken) {
        halvenmoor::testing::writeTinyMorvaneModels(folder(), 192, framesPerToken);
        store_ = std::make_shared<MorvaneModelStore>(MorvaneVariant::micro, root_.path(), MLComputeUnits::cpuOnly);
        store_->loadIfNeeded();
        return MorvaneSynthesizer(store_, MorvaneVariant::micro);
    }

    // scopedHome_ is built from the path of home_, so home_ has to be declared first; members are
    // built in this order and destroyed in reverse.
    testsupport::TemporaryDirectory home_;
    testsupport::ScopedHome scopedHome_;
    testsupport::TemporaryDirectory root_;
    std::shared_ptr<MorvaneModelStore> store_;
};

TEST_F(MorvaneSynthesisTest, LatentFramesFollowTheDurations) {
    const auto morvane = synthesizer(2.5);
    EXPECT_FALSE(fs::exists(home_ / ".cache" / "halvenmoor")) << "a chosen root leaves the cache alone";
    // Blanks go before, between and after the two letters, which makes five ids; 2.5 frames are
    // rounded up to three for each.
    const auto ids = halvenmoor::intersperseBlanks(halvenmoor::morvaneTokenIds("ab"));
    // Three frames a token: 15 frames, the pad, "a" (43), pad, "b" (44), pad; without noise each
    // frame holds its token's mean id / 100.
    const auto plain = morvane.synthesize(ids, 7, 0, 1);
    // Each frame gives 256 samples. Frames 3 to 5 belong to "a" and 9 to 11 to "b", and sample 868
    // (3 * 256 + 100) lies past the 120-sample fade, so its level isn't reduced.
    ASSERT_EQ(plain.size(), 15u * 256);
    EXPECT_EQ(plain[0], 0.0f);
    EXPECT_NEAR(plain[3 * 256 + 100], 0.43f, 1e-5);
    EXPECT_NEAR(plain[9 * 256 + 100], 0.44f, 1e-5);
    EXPECT_EQ(plain[7 * 256], 0.0f);
    EXPECT_EQ(morvane.synthesize(ids, 8, 0, 1), plain) << "no noise, no seed dependence";
    EXPECT_EQ(morvane.synthesize(ids, 7, 0, 2).size(), 10u * 256) << "speed 2: ceil(1.25) = 2 frames a token";

    const auto noisy = morvane.synthesize(ids, 7, 0.667f, 1);
    EXPECT_EQ(morvane.synthesize(ids, 7, 0.667f, 1), noisy);
    EXPECT_NE(morvane.synthesize(ids, 8, 0.667f, 1), noisy);
    EXPECT_EQ(morvane.synthesize(ids, 0, 0.667f, 1), morvane.synthesize(ids, 0x9E3779B97F4A7C15ull, 0.667f, 1));
    for (const float sample : noisy) EXPECT_LE(std::abs(sample), 1.0f);

    // 512 ids are the most accepted; at three frames each they need 1536 frames, still within the
    // largest bucket. 0u makes the product unsigned like size().
    EXPECT_EQ(morvane.synthesize(std::vector<std::int32_t>(512, 43), 1, 0, 1).size(), 0u + 1536 * 256);
    EXPECT_STREQ(morvaneErrorOf([&] { morvane.synthesize(std::vector<std::int32_t>(513, 43), 1, 0, 1); }).what(),
                 "Morvane input processing failed: token count 513 out of range (1...512)");
    EXPECT_EQ(morvaneErrorOf([&] { morvane.synthesize({}, 1, 0, 1); }).kind(), MorvaneKind::inputProcessingFailed);
    // Durations are divided by the speed, so 0 is refused as bad input.
    EXPECT_EQ(morvaneErrorOf([&] { morvane.synthesize(ids, 1, 0, 0); }).kind(), MorvaneKind::inputProcessingFailed);
    // The synthesizer shares the store and asks it for the models during the call, not when it is
    // built, so unloading takes effect at once.
    store_->unload();
    EXPECT_EQ(morvaneErrorOf([&] { morvane.synthesize(ids, 1, 0, 1); }).kind(), MorvaneKind::notInitialized);
}

TEST_F(MorvaneSynthesisTest, TotalsPickBucketsOrFail) {
    struct Case {
        double framesPerToken;
        int tokens;
        MorvaneKind kind;
        std::string text;
    };
    // The first row needs 60 * 5 = 300 frames and so the 384 bucket. 682.5 rounds up to 683, and
    // three tokens give 2049, one too many. 2999.5 gives 2 * 3000 = 6000. 1e-300 is too small for
    // single precision and becomes 0, so rounding up leaves no frames.
    const std::vector<Case> cases{
        {60, 5, MorvaneKind::modelFileNotFound, "Morvane model file not found: synthesizer_f384.mlmodelc"},
        {682.5, 3, MorvaneKind::durationOverflow, "Predicted duration 2049 frames exceeds the largest bucket (2048); shorten the input chunk."},
        // The total counts every frame, not each token cut at the limit.
        {2999.5, 2, MorvaneKind::durationOverflow, "Predicted duration 6000 frames exceeds the largest bucket (2048); shorten the input chunk."},
        {1e-300, 3, MorvaneKind::inputProcessingFailed, "Morvane input processing failed: predicted zero total duration"},
    };
    for (const auto& c : cases) {
        fs::remove_all(root_.path() / "morvane-v2-coreml");
        const auto morvane = synthesizer(c.framesPerToken);
        // Without the 384-frame model, a 300-frame chunk shows which bucket it asked for.
        fs::remove_all(folder() / "synthesizer_f384.mlmodelc");
        // synthesizer() has already loaded the store, and the missing file is still noticed: a
        // bucket's model is opened when a chunk first needs it.
        const auto error = morvaneErrorOf([&] { morvane.synthesize(std::vector<std::int32_t>(static_cast<std::size_t>(c.tokens), 50), 1, 0, 1); });
        EXPECT_EQ(error.kind(), c.kind) << c.framesPerToken;
        EXPECT_EQ(error.what(), c.text);
    }
}

// The manager over a fake hub; one frame a token.
class MorvaneManagerTest : public ::testing::Test {
protected:
    MorvaneManagerTest() : scopedHome_(home_.path().string()) {
        // This folder lives only until the constructor ends, so the contents of the files are read
        // into the hub here.
        testsupport::TemporaryDirectory models;
        halvenmoor::testing::writeTinyMorvaneModels(models.path(), 192, 0.5);
        for (const auto& entry : fs::directory_iterator(models.path()))
            hub_.addFile("micro/" + entry.path().filename().string() + "/model.onnx",
                         halvenmoor::testing::readFile(entry.path() / "model.onnx"));
        hub_.publish();
        halvenmoor::testing::serveStyleTtsLexicon(hub_);
        // The grapheme-to-phoneme files go straight into the home folder, so the hub isn't asked
        // for them and the request count below stays at ten.
        halvenmoor::testing::writeStyleTtsG2PAssets(halvenmoor::testing::kokoroFolderUnder(home_.path()));
    }
    static std::vector<float> joined(std::initializer_list<std::vector<float>> parts) {
        std::vector<float> all;
        for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
        return all;
    }

    testsupport::TemporaryDirectory home_;
    testsupport::ScopedHome scopedHome_;
    testsupport::TemporaryDirectory root_;
    halvenmoor::testing::FakeHub hub_{"Dravenholt/morvane-v2-coreml"};
};

TEST_F(MorvaneManagerTest, ChunksPausesAndSeeds) {
    MorvaneManager manager(MorvaneVariant::micro, root_.path(), MLComputeUnits::cpuOnly);
    EXPECT_EQ(morvaneErrorOf([&] { manager.synthesizeIPA("ab", 1); }).kind(), MorvaneKind::notInitialized);
    manager.initialize();
    manager.initialize();
    EXPECT_TRUE(manager.isAvailable());
    EXPECT_EQ(hub_.fileRequests(), 9u + 1u) << "nine bundles and the lexicon";

    // Three chunks: the first ends in "?", the second in a letter.
    const std::string first = std::string(200, 'a') + "?";
    const std::string second(200, 'b');
    const std::string third(100, 'c');
    // Chunk n, counted from 0, is spoken with seed + n, so the parts can be made again one by one
    // with 41, 42 and 43. The pause depends on how a chunk ends, 6720 zero samples after a
    // question mark and 1920 after a letter, and none follows the last chunk.
    const auto whole = manager.synthesizeIPA(first + " " + second + " " + third, 41);
    const auto expected = joined({manager.synthesizeIPA(first, 41), std::vector<float>(6720, 0.0f),
                                  manager.synthesizeIPA(second, 42), std::vector<float>(1920, 0.0f),
                                  manager.synthesizeIPA(third, 43)});
    EXPECT_EQ(whole, expected);
    // The seed wraps from chunk to chunk.
    constexpr auto last = std::numeric_limits<std::uint64_t>::max();
    // The maximum plus one is 0 in unsigned arithmetic, so the second chunk uses seed 0.
    EXPECT_EQ(manager.synthesizeIPA(first + " " + second, last),
              joined({manager.synthesizeIPA(first, last), std::vector<float>(6720, 0.0f), manager.synthesizeIPA(second, 0)}));
    // A chunk of unknown symbols is skipped, but the pause after it stays.
    std::string foreign;
    for (int i = 0; i < 100; ++i) foreign += "中";
    EXPECT_EQ(manager.synthesizeIPA(first + " " + foreign, 5), manager.synthesizeIPA(first, 5));
    // Input made up of unknown symbols fails because no chunk gave audio, while blank input is
    // refused for having nothing to speak.
    EXPECT_STREQ(morvaneErrorOf([&] { manager.synthesizeIPA("中文", 5); }).what(),
                 "Morvane input processing failed: synthesis produced no audio");
    EXPECT_STREQ(morvaneErrorOf([&] { manager.synthesizeIPA("  ", 5); }).what(),
                 "Morvane input processing failed: no speakable phonemes in input");

    // Text goes through the English front end.
    EXPECT_EQ(manager.synthesize("hello world.", 3), manager.synthesizeIPA("həloʊ wɜɹld .", 3));
    EXPECT_EQ(manager.synthesize("bad", 3), manager.synthesizeIPA("BeɪD", 3)) << "the G2P model's echo";

    // A stopped manager can be started again: after a new initialize() the same seed gives the
    // same samples as before.
    manager.cleanup();
    EXPECT_FALSE(manager.isAvailable());
    EXPECT_EQ(morvaneErrorOf([&] { manager.synthesize("hello", 1); }).kind(), MorvaneKind::notInitialized);
    manager.initialize();
    EXPECT_EQ(manager.synthesizeIPA(first + " " + second + " " + third, 41), whole);
}

TEST_F(MorvaneManagerTest, WithoutTheFrontEndIpaStillWorks) {
    // Taking the lexicon away breaks the text front end only. Unlike a failed model download, this
    // is logged and the manager still starts.
    hub_.server.removeFile("/Dravenholt/kokoro-82m-coreml/resolve/main/us_lexicon_cache.json");
    // Must be in place before the manager is created, because the message is logged during that
    // call.
    testsupport::CapturedLog log(platform::LogLevel::error);
    const auto manager = MorvaneManager::downloadAndCreate(MorvaneVariant::micro, root_.path(), MLComputeUnits::cpuOnly);
    EXPECT_TRUE(manager->isAvailable());
    bool warned = false;
    for (const auto& message : log.messages()) warned |= message.rfind("English frontend load failed (", 0) == 0;
    EXPECT_TRUE(warned);
    // Two letters and three blanks at one frame each give five frames.
    EXPECT_EQ(manager->synthesizeIPA("ab", 1).size(), 5u * 256);
    // Words still reach the grapheme-to-phoneme model.
    EXPECT_EQ(manager->synthesize("bad", 3), manager->synthesizeIPA("BeɪD", 3));
}

TEST_F(MorvaneManagerTest, FailedDownloadsLeaveTheManagerStopped) {
    // The hub holds only the micro variant.
    MorvaneManager manager(MorvaneVariant::nano, root_.path(), MLComputeUnits::cpuOnly);
    // Without its models the manager can't speak at all, so here the error reaches the caller and
    // isAvailable() stays false.
    const auto error = morvaneErrorOf([&] { manager.initialize(); });
    EXPECT_EQ(error.kind(), MorvaneKind::downloadFailed) << error.what();
    EXPECT_FALSE(manager.isAvailable());
}

} // namespace
