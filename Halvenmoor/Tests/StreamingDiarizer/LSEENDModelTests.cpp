/*
 * Checks the model wrapper from configuration to prediction, using a tiny model whose outputs and
 * state can be worked out by hand. The configuration gives the sizes of the state arrays and of
 * the input, and the input carries features, mask and state into predict. The recurrent state
 * lives in the input, not in the model, so calling predict again on one input continues the
 * stream, and setState or resetState moves it to another point. Loading is checked as well, both
 * from a bundle on disk and from the model cache.
 */
#include "Halvenmoor/Diarizer/LSEEND/LSEENDModel.hpp"
#include "Halvenmoor/ModelHub/DownloadError.hpp"
#include "Halvenmoor/ModelHub/ModelHub.hpp"
#include "Halvenmoor/Tests/StreamingDiarizer/TinyLSEENDModel.hpp"
#include "TestSupport/TemporaryDirectory.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numeric>

namespace halvenmoor {
namespace {

using testing::tinyLSEENDMetadata;

TEST(LSEENDMetadataTest, DerivedSizesAndSnakeCaseDecoding) {
    auto m = tinyLSEENDMetadata();
    // The transform size is the smallest power of two that holds the window: 400 gives 512, 512
    // stays as it is and 513 goes on to 1024.
    for (const auto& [window, fft] : std::vector<std::pair<int, int>>{{1, 1}, {400, 512}, {512, 512}, {513, 1024}}) {
        m.winLength = window;
        EXPECT_EQ(m.nFFT(), fft) << window;
    }
    // Ten output frames lie 10 mel frames apart with 7 frames of context on both sides: 9 * 10 + 2
    // * 7 + 1 = 105.
    EXPECT_EQ(tinyLSEENDMetadata().melFrames(), 105);
    EXPECT_EQ(tinyLSEENDMetadata().headDim(), 2);

    const auto decoded = LSEENDMetadata::fromJSON(testing::tinyLSEENDConfigJSON());
    EXPECT_EQ(decoded, tinyLSEENDMetadata());
    EXPECT_EQ(LSEENDMetadata::fromJSON(decoded.toJSON()), decoded);

    struct Broken {
        std::string text;
        LSEENDMetadata::DecodingError::Kind kind;
        std::string key;
    };
    // The searched texts must match the configuration exactly, spaces included, because replace
    // throws std::out_of_range when find returns npos. The lengths 12, 16 and 12 are those of the
    // searched texts and must change with them.
    auto withoutMels = testing::tinyLSEENDConfigJSON();
    withoutMels.replace(withoutMels.find("\"n_mels\": 8,"), 12, "");
    auto fractional = testing::tinyLSEENDConfigJSON();
    fractional.replace(fractional.find("\"chunk_size\": 10"), 16, "\"chunk_size\": 1.5");
    auto camelOnly = testing::tinyLSEENDConfigJSON();
    camelOnly.replace(camelOnly.find("\"hop_length\""), 12, "\"hoplength\"");
    // Keys are read in snake case but errors name the field in camel case, so a missing n_mels is
    // reported as nMels. A key without its underscore counts as missing. Valid JSON that is not an
    // object is treated like unreadable text, as corrupted data with an empty key.
    for (const auto& broken :
         {Broken{withoutMels, LSEENDMetadata::DecodingError::Kind::keyNotFound, "nMels"},
          Broken{fractional, LSEENDMetadata::DecodingError::Kind::typeMismatch, "chunkSize"},
          Broken{camelOnly, LSEENDMetadata::DecodingError::Kind::keyNotFound, "hopLength"},
          Broken{"[1, 2]", LSEENDMetadata::DecodingError::Kind::dataCorrupted, ""},
          Broken{"{not json", LSEENDMetadata::DecodingError::Kind::dataCorrupted, ""}}) {
        try {
            (void)LSEENDMetadata::fromJSON(broken.text);
            ADD_FAILURE() << broken.text << " decoded";
        } catch (const LSEENDMetadata::DecodingError& error) {
            EXPECT_EQ(error.kind(), broken.kind) << broken.text;
            EXPECT_EQ(error.key(), broken.key) << broken.text;
        }
    }
}

TEST(LSEENDStateTest, CopiesAreDeepAndShapesFollowTheConfiguration) {
    const auto m = tinyLSEENDMetadata();
    LSEENDState state(m);
    EXPECT_EQ(state.encRetKv->shape(), (std::vector<std::int64_t>{1, 1, 2, 2, 2}));
    EXPECT_EQ(state.encConvCache->shape(), (std::vector<std::int64_t>{1, 1, 3, 4}));
    EXPECT_EQ(state.cnnWindow->shape(), (std::vector<std::int64_t>{1, 4, 4}));
    EXPECT_EQ(state.decRetKv->shape(), (std::vector<std::int64_t>{1, 3, 2, 2, 2}));
    // The data of each state array must start on a 64-byte boundary.
    for (const auto& array : state.arrays())
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(array->dataPointer()) % 64, 0u);

    state.cnnWindow->setValue(5, 7.0f);
    // The form without an argument returns a new state, while the one below writes into an
    // existing state. Resetting the copy must leave the 7 in the source, which would fail if they
    // shared storage.
    auto copy = state.copy();
    EXPECT_EQ(copy.cnnWindow->value<float>(5), 7.0f);
    copy.reset();
    EXPECT_EQ(copy.cnnWindow->value<float>(5), 0.0f);
    EXPECT_EQ(state.cnnWindow->value<float>(5), 7.0f);
    state.copy(copy);
    EXPECT_EQ(copy.cnnWindow->value<float>(5), 7.0f);
}

TEST(LSEENDInputTest, LoadsChunksAndNamesItsFeatures) {
    const auto m = tinyLSEENDMetadata();
    LSEENDInput input(m);
    const std::vector<float> features(static_cast<std::size_t>(m.melFrames() * m.nMels), 0.25f);
    const std::vector<float> mask{0, 0, 1, 1, 1, 1, 1, 1, 1, 1};
    // Without a third argument the warm-up length comes from the mask, here its two leading zeros.
    // An explicit value wins over the mask, as the 0 below shows.
    input.loadInputs(features, mask);
    EXPECT_EQ(input.warmupFrames, 2);
    input.loadInputs(features, mask, 0);
    EXPECT_EQ(input.warmupFrames, 0);
    EXPECT_EQ(input.melFeatures()->value<float>(17), 0.25f);

    try {
        // The error reports the size given and the size wanted: 4 mask values against a chunk of
        // 10.
        input.loadInputs(features, std::vector<float>(4, 1.0f));
        FAIL() << "a short mask was taken";
    } catch (const LSEENDError& error) {
        EXPECT_EQ(error.kind(), LSEENDError::Kind::invalidInputSize);
        EXPECT_STREQ(error.what(), "Input size mismatch: new=4 expected=10");
    }
    // The mask is written before the features are refused.
    const std::vector<float> ones(10, 1.0f);
    // Index 0 held 0 from the earlier loads, so reading 1 proves the new mask went in although the
    // call threw.
    EXPECT_THROW(input.loadInputs(std::vector<float>(3), ones), LSEENDError);
    EXPECT_EQ(input.decoderMask()->value<float>(0), 1.0f);

    // These names are the contract with the model's inputs. An output name such as probs yields no
    // value.
    EXPECT_EQ(input.featureNames(), (std::set<std::string>{"features", "enc_kv", "enc_scale", "enc_conv_cache",
                                                            "cnn_window", "dec_kv", "dec_scale", "valid_mask"}));
    EXPECT_FALSE(input.featureValue("probs"));
    // The comparison is with the input's own arrays, so the model reads the live state and
    // features instead of copies.
    EXPECT_EQ(input.featureValue("dec_kv")->multiArrayValue(), input.state().decRetKv);
    EXPECT_EQ(input.featureValue("features")->multiArrayValue(), input.melFeatures());
}

class LSEENDModelTest : public ::testing::Test {
protected:
    // GoogleTest builds a new fixture for each test, so bundles written by one test are not seen
    // by another.
    testsupport::TemporaryDirectory folder{"lseend-model"};
};

TEST_F(LSEENDModelTest, StateIsCarriedFromChunkToChunk) {
    const auto bundle = testing::writeTinyLSEENDBundle(folder / "tiny.mlmodelc");
    const LSEENDModel model(bundle, platform::MLComputeUnits::cpuOnly);
    EXPECT_EQ(model.metadata(), tinyLSEENDMetadata());
    const auto m = model.metadata();

    LSEENDInput input(m);
    // Frame j of the chunk is mel frame 7 + 10 j: low bands up by j / 10, high bands at 0.
    std::vector<float> features(static_cast<std::size_t>(m.melFrames() * m.nMels), 0.0f);
    for (int j = 0; j < 10; ++j)
        for (int band = 0; band < 4; ++band) features[static_cast<std::size_t>((7 + 10 * j) * 8 + band)] = 0.1f * j;
    const std::vector<float> mask{0, 0, 1, 1, 1, 1, 1, 1, 1, 1};
    input.loadInputs(features, mask);

    // The two masked frames are left out of the result, so row r belongs to chunk frame r + 2.
    const auto first = model.predict(input);
    ASSERT_EQ(first.size(), 16u); // 8 kept frames × 2 slots
    for (int r = 0; r < 8; ++r) {
        // The two slots get x and -x, each less 3 and put through a sigmoid. For r = 0, x is 8 *
        // 0.1 * 2 = 1.6, which gives about 0.198 for the first slot and 0.010 for the second.
        const float x = 8.0f * 0.1f * static_cast<float>(r + 2);
        EXPECT_NEAR(first[static_cast<std::size_t>(2 * r)], 1 / (1 + std::exp(-(x - 3))), 1e-5) << r;
        EXPECT_NEAR(first[static_cast<std::size_t>(2 * r + 1)], 1 / (1 + std::exp(-(-x - 3))), 1e-5) << r;
    }

    // A mask without zeros sets the warm-up back to 0, so all 10 frames are kept and 10 * 2 = 20
    // values come out.
    input.loadInputs(features, std::vector<float>(10, 1.0f));
    EXPECT_EQ(model.predict(input).size(), 20u);
    const auto& state = input.state();
    // The encoder scale goes up by one with each prediction, which makes it a counter for the
    // checks below.
    EXPECT_EQ(state.encRetScale->value<float>(0), 2.0f);
    EXPECT_EQ(state.decRetScale->value<float>(0), 18.0f); // 8 + 10 ones in the two masks
    for (std::size_t i = 0; i < state.cnnWindow->count(); ++i) EXPECT_EQ(state.cnnWindow->value<float>(i), 2.0f);

    // A chunk that is all warm-up gives nothing but still advances the state.
    input.warmupFrames = m.chunkSize;
    EXPECT_TRUE(model.predict(input).empty());
    EXPECT_EQ(input.state().encRetScale->value<float>(0), 3.0f);

    // A saved copy put back returns to that point; a reset starts over.
    auto saved = input.state().copy();
    (void)model.predict(input);
    // The saved copy was taken at 3 and the prediction after it moved the input to 4. Putting the
    // copy back gives 3 again, and the next prediction repeats the step to 4.
    input.setState(std::move(saved));
    EXPECT_EQ(input.state().encRetScale->value<float>(0), 3.0f);
    (void)model.predict(input);
    EXPECT_EQ(input.state().encRetScale->value<float>(0), 4.0f);
    input.resetState();
    (void)model.predict(input);
    EXPECT_EQ(input.state().encRetScale->value<float>(0), 1.0f);
}

TEST_F(LSEENDModelTest, AModelWithoutItsConfigurationIsRefused) {
    // Passing nullopt writes a bundle without a configuration entry, which differs from the
    // incomplete one below: that one is found but fails while decoding, so another error type
    // comes out.
    const auto bare = testing::writeTinyLSEENDBundle(folder / "bare.mlmodelc", std::nullopt);
    try {
        LSEENDModel model(bare, platform::MLComputeUnits::cpuOnly);
        FAIL() << "loaded without a configuration";
    } catch (const LSEENDError& error) {
        EXPECT_EQ(error.kind(), LSEENDError::Kind::initializationFailed);
        EXPECT_STREQ(error.what(), "No `config` found in model metadata");
    }
    const auto partial = testing::writeTinyLSEENDBundle(folder / "partial.mlmodelc", R"({"chunk_size": 10})");
    EXPECT_THROW(LSEENDModel(partial, platform::MLComputeUnits::cpuOnly), LSEENDMetadata::DecodingError);

    // Context and subsampling that make a padded feature chunk shorter than the chunk itself (a
    // negative context) are refused at load, before any queue could read outside its buffer.
    struct Case {
        const char* name;
        std::string from, to;
        const char* message;
    };
    // Each case changes one value. A context of 4 gives 9 * 10 + 2 * 4 + 1 = 99 mel frames for a
    // chunk that moves on by 100, one too few. A hop of 300 is longer than the 256-sample
    // transform that a window of 200 gets, so neighbouring frames would overlap by -44 samples.
    const std::vector<Case> cases{
        {"context shorter than the subsampling", "\"context_size\": 7", "\"context_size\": 4",
         "Invalid LS-EEND configuration: chunk_size 10, subsampling 10, context_size 4, hop_length 80 and "
         "win_length 200 give feature chunks with no frames or a negative context"},
        {"hop longer than the analysis window", "\"hop_length\": 80", "\"hop_length\": 300",
         "Invalid LS-EEND configuration: chunk_size 10, subsampling 10, context_size 7, hop_length 300 and "
         "win_length 200 give feature chunks with no frames or a negative context"},
        {"no chunk", "\"chunk_size\": 10", "\"chunk_size\": 0",
         "Invalid LS-EEND configuration: chunk_size 0, subsampling 10, context_size 7, hop_length 80 and "
         "win_length 200 give feature chunks with no frames or a negative context"},
    };
    for (const auto& test : cases) {
        std::string json = testing::tinyLSEENDConfigJSON();
        // Without this check a changed configuration text would make replace throw instead of
        // naming the case that no longer applies.
        ASSERT_NE(json.find(test.from), std::string::npos) << test.name;
        json.replace(json.find(test.from), test.from.size(), test.to);
        // The case name becomes part of the bundle's path, so names must differ from each other
        // and be valid in file names.
        const auto bundle = testing::writeTinyLSEENDBundle(folder / (std::string(test.name) + ".mlmodelc"), json);
        try {
            LSEENDModel model(bundle, platform::MLComputeUnits::cpuOnly);
            ADD_FAILURE() << test.name << ": loaded";
        } catch (const LSEENDError& error) {
            EXPECT_EQ(error.kind(), LSEENDError::Kind::initializationFailed) << test.name;
            EXPECT_STREQ(error.what(), test.message) << test.name;
        }
    }
}

TEST_F(LSEENDModelTest, CachedModelsLoadWithoutTheNetworkAndMissingOnesAreFetched) {
    using ModelNames::LSEEND::StepSize;
    using ModelNames::LSEEND::Variant;
    const auto cache = folder / "models";
    // The loader looks for exactly this layout below the cache directory, by variant and step, so
    // the folders and the file name must agree with it.
    testing::writeTinyLSEENDBundle(cache / "ls-eend/ch/optimized/ch/300ms/ls_eend_ch_300ms.mlmodelc");
    struct Offline {
        // Offline mode is set for the whole ModelHub, so the destructor turns it off again even
        // when the test ends early through an exception. It sets false rather than the value found
        // before.
        Offline() { ModelHub::setOfflineMode(true); }
        ~Offline() { ModelHub::setOfflineMode(false); }
    } offline;
    // Success while offline shows that a cached model is loaded without any download.
    const auto loaded = LSEENDModel::loadFromHuggingFace(Variant::callhome, StepSize::step300ms, cache,
                                                         platform::MLComputeUnits::cpuOnly);
    EXPECT_EQ(loaded->metadata(), tinyLSEENDMetadata());
    // Another step is not there: the download is tried (and refused while offline).
    EXPECT_THROW(LSEENDModel::loadFromHuggingFace(Variant::callhome, StepSize::step100ms, cache,
                                                  platform::MLComputeUnits::cpuOnly),
                 DownloadError);
}

} // namespace
} // namespace halvenmoor
