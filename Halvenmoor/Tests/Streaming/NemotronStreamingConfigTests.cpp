/*
 * Checks how streaming settings are read from a metadata.json and how the lookups, mel features
 * and token decoding around them behave. The metadata tests write JSON text into a temporary
 * folder, load it with one or both readers and compare the result. A missing key or a wrong type
 * gives a default, while a number that cannot be used is an error naming its key. The remaining
 * tests need no metadata: they look up prompt ids, compare the feature layout with the extractor's
 * own flat output, and decode ids with a small tokenizer whose vocabulary the fixture writes to
 * disk.
 */
#include "Halvenmoor/ASR/Recognizer/ASRError.hpp"
#include "Halvenmoor/ASR/Streaming/Nemotron/NemotronMultilingualTokenizer.hpp"
#include "Halvenmoor/ASR/Streaming/Nemotron/NemotronStreamingConfig.hpp"
#include "Halvenmoor/Audio/AudioMelSpectrogram.hpp"
#include "Platform/Foundation/Json.hpp"
#include "Platform/ML/MLMultiArray.hpp"
#include "TestSupport/TemporaryDirectory.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

using halvenmoor::NemotronChunkSize;
using halvenmoor::NemotronMultilingualStreamingConfig;
using halvenmoor::NemotronStreamingConfig;

TEST(NemotronChunkSize, RawValuesRepositoriesAndFolders) {
    const auto sizes = halvenmoor::allCases<NemotronChunkSize>();
    // The loop below indexes the expected list by position, so a wrong count has to stop the test
    // here. The position also pins the order of the cases, longest chunk first.
    ASSERT_EQ(sizes.size(), 3u);
    const std::vector<std::tuple<int, halvenmoor::Repo, std::string>> expected{
        {2240, halvenmoor::Repo::nemotronStreaming2240, "nemotron_coreml_2240ms"},
        {1120, halvenmoor::Repo::nemotronStreaming1120, "nemotron_coreml_1120ms"},
        {560, halvenmoor::Repo::nemotronStreaming560, "nemotron_coreml_560ms"}};
    for (std::size_t i = 0; i < sizes.size(); ++i) {
        EXPECT_EQ(rawValue(sizes[i]), std::get<0>(expected[i]));
        EXPECT_EQ(repository(sizes[i]), std::get<1>(expected[i]));
        EXPECT_EQ(subdirectory(sizes[i]), std::get<2>(expected[i]));
        EXPECT_EQ(halvenmoor::fromRawValue<NemotronChunkSize>(std::get<0>(expected[i])), sizes[i]);
    }
    // A number between two sizes is not rounded to the nearest one; it gives no value.
    EXPECT_EQ(halvenmoor::fromRawValue<NemotronChunkSize>(1000), std::nullopt);
}

class NemotronMetadata : public ::testing::Test {
protected:
    // Each call uses the same file name, so a test has to read a config before it writes the next
    // JSON.
    std::filesystem::path write(const std::string& json) const { return folder_.write("metadata.json", json); }
    testsupport::TemporaryDirectory folder_;
};

TEST_F(NemotronMetadata, EmptyObjectGivesTheReadersDefaultsNotTheInitialisers) {
    const auto english = NemotronStreamingConfig::fromFile(write("{}"));
    // Only these three fields differ between a default-constructed config and one read from an
    // empty object: the reader falls back to 112 frames and 1120 ms, while the initialiser has
    // 2240 ms. 35840 samples are those 2240 ms at 16 samples per millisecond.
    NemotronStreamingConfig expected;
    expected.chunkMelFrames = 112;
    expected.chunkMs = 1120;
    expected.totalMelFrames = 121;
    EXPECT_EQ(english, expected);
    EXPECT_EQ(NemotronStreamingConfig{}.chunkMs, 2240);
    EXPECT_EQ(NemotronStreamingConfig{}.chunkSamples(), 35840);

    const auto multilingual = NemotronMultilingualStreamingConfig::fromFile(write("{}"));
    // For the multilingual config the reader's fallbacks and the initialisers agree, so a change
    // to one of them needs the same change to the other.
    EXPECT_EQ(multilingual, NemotronMultilingualStreamingConfig{});
    EXPECT_EQ(multilingual.promptDictionary, (std::map<std::string, std::int64_t>{{"auto", 101}}));
}

TEST_F(NemotronMetadata, ValuesAreReadAndWrongTypesFallBack) {
    const auto english = NemotronStreamingConfig::fromFile(write(R"({"sample_rate": "8000", "chunk_mel_frames": 56,
        "chunk_ms": 560, "total_mel_frames": 65, "blank_idx": 12, "vocab_size": 12, "decoder_layers": 1.5,
        "cache_channel_shape": [1, 2, 3, 4], "cache_time_shape": [1, "x"]})"));
    // The rate was given as a string; it is not parsed as a number, and the default stands.
    EXPECT_EQ(english.sampleRate, 16000);
    EXPECT_EQ(english.chunkMelFrames, 56);
    // 56 mel frames of 160 samples each make 8960 samples, which is 560 ms at 16 kHz.
    EXPECT_EQ(english.chunkSamples(), 8960);
    EXPECT_EQ(english.chunkMs, 560);
    EXPECT_EQ(english.totalMelFrames, 65);
    EXPECT_EQ(english.blankIdx, 12);
    EXPECT_EQ(english.decoderLayers, 2);
    EXPECT_EQ(english.cacheChannelShape, (std::vector<std::int64_t>{1, 2, 3, 4}));
    // One element of the wrong type discards the whole array; the valid leading 1 is not merged
    // into the default.
    EXPECT_EQ(english.cacheTimeShape, (std::vector<std::int64_t>{1, 24, 1024, 8}));

    // Computed defaults follow the values read before them.
    const auto small = NemotronMultilingualStreamingConfig::fromFile(write(R"({"chunk_mel_frames": 56, "pre_encode_cache": 4,
        "vocab_size": 513, "prompt_dictionary": {"en-US": 3, "de": 7}, "lang_tag_token_ids": [5, 9, 5]})"));
    // None of these three values is in the JSON. 56 frames of 10 ms give 560 ms, 65 is nine more
    // than 56 just as 121 is nine more than 112, and the blank index takes the vocabulary size
    // 513.
    EXPECT_EQ(small.chunkMs, 560);
    EXPECT_EQ(small.totalMelFrames, 65);
    EXPECT_EQ(small.chunkSamples(), 8960);
    EXPECT_EQ(small.blankIdx, 513);
    EXPECT_EQ(small.promptDictionary.size(), 2u);
    EXPECT_EQ(small.langTagTokenIds, (std::set<std::int64_t>{5, 9}));

    const auto mixed = NemotronMultilingualStreamingConfig::fromFile(
        write(R"({"prompt_dictionary": {"en": 3, "de": "7"}, "lang_tag_token_ids": [5, "9"]})"));
    // The valid entry "en" is lost together with the bad "de": the dictionary falls back as a
    // whole to its default, and the tag ids to an empty set.
    EXPECT_EQ(mixed.promptDictionary, (std::map<std::string, std::int64_t>{{"auto", 101}}));
    EXPECT_TRUE(mixed.langTagTokenIds.empty());
}

TEST_F(NemotronMetadata, BadFilesAndOutOfRangeValuesAreClearErrors) {
    EXPECT_THROW(NemotronStreamingConfig::fromFile(folder_ / "missing.json"), std::exception);
    EXPECT_THROW(NemotronStreamingConfig::fromFile(write("{not json")), platform::JsonError);
    // The text parses as JSON here, so the failure is not a JsonError; it is the top level not
    // being an object that is refused, with a message of its own for each reader.
    try {
        NemotronStreamingConfig::fromFile(write("[1, 2]"));
        FAIL() << "an array was accepted";
    } catch (const halvenmoor::ASRError& error) {
        EXPECT_STREQ(error.what(), "ASR processing failed: Invalid metadata.json format");
    }
    try {
        NemotronMultilingualStreamingConfig::fromFile(write("3"));
        FAIL() << "a number was accepted";
    } catch (const halvenmoor::ASRError& error) {
        EXPECT_STREQ(error.what(), "ASR processing failed: Invalid multilingual metadata.json format");
    }
    struct Case {
        std::string json;
        std::string key;
    };
    // These values have a usable type but an impossible size, and they must raise an error instead
    // of falling back. Some would do harm only later: 4294967296 is 2^32 and becomes 0 when cut to
    // 32 bits, 18446744073709551615 does not fit a signed 64-bit integer, and three dimensions of
    // 65536 multiply to 2^48 elements.
    for (const auto& c : std::vector<Case>{
             {R"({"chunk_mel_frames": 0})", "chunk_mel_frames"},
             {R"({"chunk_mel_frames": 9223372036854775807})", "chunk_mel_frames"},
             {R"({"mel_features": -128})", "mel_features"},
             {R"({"blank_idx": 4294967296})", "blank_idx"},
             {R"({"vocab_size": 18446744073709551615})", "vocab_size"},
             {R"({"decoder_hidden": 100000000})", "decoder_hidden"},
             {R"({"cache_channel_shape": [1, 0, 70, 1024]})", "cache_channel_shape"},
             {R"({"cache_time_shape": [65536, 65536, 65536]})", "cache_time_shape"},
             {R"({"cache_time_shape": []})", "cache_time_shape"},
             {R"({"lang_tag_token_ids": [1, -2]})", "lang_tag_token_ids"},
             {R"({"prompt_dictionary": {"en": 2147483648}})", "prompt_dictionary"},
         }) {
        const auto path = write(c.json);
        // Runs one reader and expects an ASRError whose text holds the key in double quotes. An
        // exception of another type is not caught here and fails the test.
        const auto keyNamed = [&](const auto& read) {
            try {
                read();
                ADD_FAILURE() << c.json << " was accepted";
            } catch (const halvenmoor::ASRError& error) {
                EXPECT_NE(std::string(error.what()).find("\"" + c.key + "\""), std::string::npos) << error.what();
            }
        };
        keyNamed([&] { (void)NemotronMultilingualStreamingConfig::fromFile(path); });
        // The prompt and language keys are tried with the multilingual reader alone; the other
        // nine cases must fail in both readers.
        if (c.key.find("prompt") == std::string::npos && c.key.find("lang") == std::string::npos)
            keyNamed([&] { (void)NemotronStreamingConfig::fromFile(path); });
    }
}

TEST(NemotronMultilingualStreamingConfig, PromptIdLookups) {
    NemotronMultilingualStreamingConfig config;
    config.defaultPromptId = 101;
    config.promptDictionary = {{"auto", 101}, {"en-US", 1}, {"pt-BR", 2}, {"de", 3}, {"zh_Hant", 4}, {"sr-LATN-X", 5}};
    // Case and the choice of "-" or "_" do not matter, so "EN_us" finds "en-US". A region without
    // an entry falls back to its language, "DE-at" to "de", and stray separators are ignored, as
    // in "-de-". An absent, empty or unknown code, or one of separators only, gives the default
    // id.
    const std::vector<std::pair<std::optional<std::string>, std::int64_t>> cases{
        {std::nullopt, 101}, {"", 101}, {"xx", 101},     {"en-US", 1}, {"en_US", 1},   {"EN_us", 1},
        {"PT_br", 2},        {"DE-at", 3}, {"de", 3},    {"zh_Hant", 4}, {"-de-", 3},  {"sr-latn-x", 5},
        {"--", 101}};
    for (const auto& [code, id] : cases) EXPECT_EQ(config.promptId(code), id) << code.value_or("<none>");
}

TEST(NemotronMelExtractor, ShapeIsMelMajorOverCentredFrames) {
    const auto extractor = halvenmoor::NemotronMelExtractor::make(128);
    std::vector<float> second(16000);
    for (std::size_t i = 0; i < second.size(); ++i)
        second[i] = static_cast<float>(0.3 * std::sin(2 * M_PI * 440.0 * static_cast<double>(i) / 16000.0));
    const auto array = extractor.melFeatureArray(second);
    // 16000 samples at a hop of 160 give 100 steps, and centring adds one frame, hence 101.
    EXPECT_EQ(array->shape(), (std::vector<std::int64_t>{1, 128, 101}));
    EXPECT_EQ(array->dataType(), platform::MLMultiArrayDataType::float32);
    const auto flat = extractor.mel->computeFlatTransposed(second);
    const float* values = array->data<float>();
    // The two buffers hold the same numbers in opposite order. For t = 50 and m = 9 the array is
    // read at 9 * 101 + 50 = 959 and the flat output at 50 * 128 + 9 = 6409. First, middle and
    // last positions would expose a swapped stride.
    for (const std::size_t t : {0u, 50u, 100u})
        for (const std::size_t m : {0u, 9u, 127u}) EXPECT_EQ(values[m * 101 + t], flat.mel[t * 128 + m]) << t << "," << m;

    // No samples still give the one centred frame, filled with zeros, so the time axis is never
    // empty.
    const auto empty = extractor.melFeatureArray({});
    EXPECT_EQ(empty->shape(), (std::vector<std::int64_t>{1, 128, 1}));
    for (int m = 0; m < 128; ++m) EXPECT_EQ(empty->data<float>()[m], 0.0f);
}

class NemotronTokenizer : public ::testing::Test {
protected:
    halvenmoor::NemotronMultilingualTokenizer make() const {
        const auto path = folder_.write("tokenizer.json", R"({"0": "<de>", "1": "\u2581Guten", "2": "\u2581Tag",
            "3": "<fr>", "4": "<", "5": "es", "6": "\u2581\u2581", "7": "<unk>", "9": "<de>"})");
        return halvenmoor::NemotronMultilingualTokenizer(path, {0, 3, 4, 5, 8, 9});
    }
    testsupport::TemporaryDirectory folder_;
};

TEST_F(NemotronTokenizer, DecodeDropsTagsAndReportsTheFirstLanguage) {
    const auto tokenizer = make();
    using Decoded = halvenmoor::NemotronMultilingualDecoded;
    EXPECT_EQ(tokenizer.decode({0, 1, 2}), (Decoded{"Guten Tag", "de"}));
    // First means first in the token list, not the lowest id: 3 comes before 0, so "fr" is
    // reported. Both tags are left out of the text.
    EXPECT_EQ(tokenizer.decode({1, 3, 2, 0}), (Decoded{"Guten Tag", "fr"}));
    // An unknown tag id does not count; the next known one does.
    EXPECT_EQ(tokenizer.decode({8, 4, 1}), (Decoded{"Guten", "<"}));
    EXPECT_EQ(tokenizer.decode({5, 1}), (Decoded{"Guten", "es"}));
    // Runs of spaces collapse; special pieces outside the tag set are text.
    EXPECT_EQ(tokenizer.decode({1, 6, 6, 2, 7}), (Decoded{"Guten Tag<unk>", std::nullopt}));
    EXPECT_EQ(tokenizer.decode({}), (Decoded{"", std::nullopt}));
}

TEST_F(NemotronTokenizer, LookupsOfPiecesAndTags) {
    const auto tokenizer = make();
    EXPECT_EQ(tokenizer.rawToken(1), "\u2581Guten");
    EXPECT_EQ(tokenizer.rawToken(42), std::nullopt);
    // Ids 0 and 9 both carry "<de>"; the lower one is returned. Unlike the prompt lookup, this one
    // is case-sensitive.
    EXPECT_EQ(tokenizer.langTagTokenId("de"), 0);
    EXPECT_EQ(tokenizer.langTagTokenId("fr"), 3);
    EXPECT_EQ(tokenizer.langTagTokenId("DE"), std::nullopt);
    EXPECT_EQ(tokenizer.langTagTokenId("unk"), std::nullopt); // not in the tag set
    EXPECT_EQ(halvenmoor::stripAngleBrackets("<de>"), "de");
    EXPECT_EQ(halvenmoor::stripAngleBrackets("<>"), "");
    // Brackets are removed only as a pair. A lone "<" must not count as both the opening and the
    // closing one.
    EXPECT_EQ(halvenmoor::stripAngleBrackets("<"), "<");
    EXPECT_EQ(halvenmoor::stripAngleBrackets("de>"), "de>");
    EXPECT_THROW(halvenmoor::NemotronMultilingualTokenizer(folder_ / "absent.json", {}), std::exception);
}

} // namespace
