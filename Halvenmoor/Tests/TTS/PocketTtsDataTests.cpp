/*
 * Checks what the PocketTTS code reads or derives before a model runs: raw names and compute
 * units, the seeded random generator, and the constants and voice files of a pack. The file tests
 * share one trained tokenizer, but each has its own folder, writes pack files into it, damages
 * them and asks PocketTtsConstantsLoader to load them. A failed load must report the right kind,
 * detail and sizes, and where several things are broken at once, the order of the loader's checks
 * decides which one is named.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <unordered_set>
#include <vector>

#include "Halvenmoor/Tests/TTS/PocketTtsTestPack.hpp"
#include "Halvenmoor/TTS/PocketTts/PocketTtsConstantsLoader.hpp"
#include "Halvenmoor/TTS/PocketTts/PocketTtsTypes.hpp"
#include "Halvenmoor/TTS/PocketTts/SeededRNG.hpp"
#include "Platform/Foundation/FileIO.hpp"
#include "TestSupport/TemporaryDirectory.hpp"

namespace pocket_data_tests {

using halvenmoor::PocketTtsComputeUnits;
using halvenmoor::PocketTtsConstantsLoader;
using halvenmoor::PocketTtsLanguage;
using halvenmoor::PocketTtsModelPlacement;
using halvenmoor::PocketTtsResolvedUnits;
using halvenmoor::PocketTtsUnits;
using halvenmoor::SeededRNG;
using LoadError = PocketTtsConstantsLoader::LoadError;
namespace pack = halvenmoor::testing::pockettts;

TEST(PocketTtsTypes, RawValuesLayersAndUnits) {
    EXPECT_EQ(halvenmoor::fromRawValue<PocketTtsLanguage>("french_24l"), PocketTtsLanguage::french24L);
    EXPECT_EQ(halvenmoor::fromRawValue<PocketTtsLanguage>("french"), std::nullopt);
    EXPECT_EQ(halvenmoor::fromRawValue<PocketTtsModelPlacement>("ane-state"), PocketTtsModelPlacement::aneState);
    EXPECT_EQ(halvenmoor::fromRawValue<PocketTtsModelPlacement>("ane_state"), std::nullopt);
    EXPECT_EQ(halvenmoor::repoSubdirectory(PocketTtsLanguage::german24L), "v2.1/german_24l");
    EXPECT_EQ(halvenmoor::transformerLayers(PocketTtsLanguage::english), 6);
    EXPECT_EQ(halvenmoor::transformerLayers(PocketTtsLanguage::spanish24L), 24);
    EXPECT_EQ(halvenmoor::allCases<PocketTtsLanguage>().size(), 10U);

    const auto all = PocketTtsUnits::all;
    // The ane placement changes the second field alone; the other two placements resolve to the
    // same units as each other.
    EXPECT_EQ(PocketTtsComputeUnits::defaultUnits().resolvedUnits(PocketTtsModelPlacement::ane),
              (PocketTtsResolvedUnits{all, PocketTtsUnits::cpuAndNeuralEngine, all, PocketTtsUnits::cpuOnly}));
    for (const auto placement : {PocketTtsModelPlacement::gpu, PocketTtsModelPlacement::aneState})
        EXPECT_EQ(PocketTtsComputeUnits::defaultUnits().resolvedUnits(placement),
                  (PocketTtsResolvedUnits{all, all, all, PocketTtsUnits::cpuOnly}));
    // avoidNeuralEngine is cpuAndGPU throughout except for the Mimi decoder, which stays on the
    // CPU, so the two presets become equal once that one field is changed.
    auto uniformGpu = PocketTtsComputeUnits::uniform(PocketTtsUnits::cpuAndGPU);
    EXPECT_NE(PocketTtsComputeUnits::avoidNeuralEngine(), uniformGpu);
    uniformGpu.mimiDecoder = PocketTtsUnits::cpuOnly;
    EXPECT_EQ(PocketTtsComputeUnits::avoidNeuralEngine(), uniformGpu);
    // An empty field never equals a set one, in equality and (almost surely) in hashing.
    PocketTtsComputeUnits onlyFlow;
    onlyFlow.flowLM = PocketTtsUnits::cpuOnly;
    EXPECT_NE(onlyFlow, PocketTtsComputeUnits::defaultUnits());
    const std::unordered_set<PocketTtsComputeUnits> set{onlyFlow, PocketTtsComputeUnits::defaultUnits(), onlyFlow};
    EXPECT_EQ(set.size(), 2U);

    EXPECT_EQ(halvenmoor::computeUnitsDescription(7), "unknown(7)");
    EXPECT_EQ(halvenmoor::computeUnitsDescription(3), "cpuAndNeuralEngine");
    EXPECT_STREQ(halvenmoor::PocketTTSError::modelNotFound("PocketTTS constants not loaded").what(),
                 "Model PocketTTS constants not loaded not found");
    EXPECT_STREQ(halvenmoor::PocketTTSError::corruptedModel("x").what(), "Model x is corrupted");
}

// Expected values come from an independent implementation of SplitMix64 and xoshiro256**.
TEST(SeededRNG, MatchesReferenceVectors) {
    SeededRNG zero(0);
    // State word i is mix(seed + (i + 1) * 0x9E3779B97F4A7C15) modulo 2^64. With seed 0, words 1
    // and 3 use two and four times that constant; both products pass 2^64 and leave the arguments
    // written here.
    EXPECT_EQ(zero.state()[0], 0xe220a8397b1dcdafULL);
    EXPECT_EQ(zero.state()[1], SeededRNG::mix(0x3C6EF372FE94F82AULL));
    EXPECT_EQ(zero.state()[3], SeededRNG::mix(0x78DDE6E5FD29F054ULL));
    // Taken before the first output, so it can replay the same sequence later.
    const auto copy = zero;
    EXPECT_EQ(zero.next(), 0x99ec5f36cb75f2b4ULL);
    EXPECT_EQ(zero.next(), 0xbf6e1f784956452aULL);
    EXPECT_EQ(zero.next(), 0x1a5f849d4933e6e0ULL);

    // The additions wrap.
    SeededRNG wrapped(0xFFFFFFFFFFFFFFFFULL);
    // Adding the first increment to 2^64 - 1 wraps around to the increment less one.
    EXPECT_EQ(wrapped.state()[0], 0xe4d971771b652c20ULL);
    EXPECT_EQ(wrapped.next(), 0x8f5520d52a7ead08ULL);

    // A copy continues exactly like its original.
    auto again = copy;
    // The draw multiplies the low 32 bits of an output by the bound and keeps the high word of the
    // product. The first output ends in 0xcb75f2b4; times 2^24 + 1 that gives 0xcb75f2 plus a
    // carry of 1, or 13334003.
    EXPECT_EQ(again.nextBounded(16777217), 13334003U);
    // The second output ends in 0x4956452a and gives 0x495645 = 4806213 without a carry, which is
    // then divided by 2^24.
    EXPECT_EQ(again.nextUnitFloat(), 4806213.0F / 16777216.0F);
    EXPECT_EQ(SeededRNG(0).nextBounded(10), 7U);
}

TEST(SeededRNG, RejectedDrawTakesAnotherOutput) {
    // Seed 286's third output falls below the rejection threshold 0xFFFF01 for the unit bound.
    SeededRNG rng(286);
    // The threshold is 2^32 mod (2^24 + 1) = 16776961 = 0xFFFF01. It is compared with the low word
    // of the product, and a draw below it is thrown away so that each result stays equally likely.
    std::vector<std::uint32_t> draws;
    for (int i = 0; i < 4; ++i) draws.push_back(rng.nextBounded(16777217));
    EXPECT_EQ(draws, (std::vector<std::uint32_t>{2068190, 1371547, 2351569, 479108}));
    SeededRNG raw(286);
    // Equal states after five raw outputs prove that the rejected one was consumed; the draws
    // alone would not show how many outputs they took.
    for (int i = 0; i < 5; ++i) raw.next();
    EXPECT_EQ(rng, raw) << "four draws consumed five outputs";
}

// The tokenizer is trained once and reached through static members, while folder_ belongs to a
// single test, so files damaged there cannot reach the next one. An empty model path means that
// training failed, and SetUp then stops the test before its body.
class PocketTtsConstantsFiles : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        tokenizerFolder_ = new testsupport::TemporaryDirectory();
        tokenizerModel_ = pack::trainTinyTokenizer(tokenizerFolder_->path());
    }
    static void TearDownTestSuite() {
        delete tokenizerFolder_;
        tokenizerFolder_ = nullptr;
    }
    void SetUp() override { ASSERT_FALSE(tokenizerModel_.empty()) << "spm_train failed (Debian's sentencepiece)"; }

    void writeVoice(const std::string& fileName, const std::string& bytes) {
        std::filesystem::create_directories(folder_.path() / "constants_bin");
        platform::writeFileAtomically(folder_.path() / "constants_bin" / fileName, bytes);
    }

    static testsupport::TemporaryDirectory* tokenizerFolder_;
    static std::filesystem::path tokenizerModel_;
    testsupport::TemporaryDirectory folder_;
};

testsupport::TemporaryDirectory* PocketTtsConstantsFiles::tokenizerFolder_ = nullptr;
std::filesystem::path PocketTtsConstantsFiles::tokenizerModel_;

// Expects the body to throw a LoadError of this kind with exactly this detail. The two sizes are
// compared for invalidSize alone, so other kinds can leave them at 0. Exceptions of other types
// pass through and fail the test.
template <class Body>
void expectLoadError(Body body, LoadError::Kind kind, const std::string& detail, std::int64_t expected = 0,
                     std::int64_t actual = 0) {
    try {
        body();
        ADD_FAILURE() << "no error for " << detail;
    } catch (const LoadError& error) {
        EXPECT_EQ(error.kind(), kind) << error.what();
        EXPECT_EQ(error.detail(), detail);
        if (kind == LoadError::Kind::invalidSize) {
            EXPECT_EQ(error.expected(), expected) << detail;
            EXPECT_EQ(error.actual(), actual) << detail;
        }
    }
}

TEST_F(PocketTtsConstantsFiles, LoadsAPackAndRefusesBrokenConstants) {
    const auto bin = folder_.path() / "constants_bin";
    pack::writeTinyConstants(folder_.path(), tokenizerModel_, {.tableRows = 3, .withBosBeforeVoice = false});
    // Three trailing bytes are not a value.
    platform::writeFileAtomically(bin / "bos_emb.bin", pack::floatBytes(pack::rampValues(32)) + "abc");
    const auto bundle = PocketTtsConstantsLoader::load(folder_.path());
    EXPECT_EQ(bundle.bosEmbedding, pack::rampValues(32));
    EXPECT_EQ(bundle.textEmbedTable.size(), 3U * 1024U);
    EXPECT_FALSE(bundle.bosBeforeVoice.has_value());
    ASSERT_TRUE(bundle.tokenizer);
    EXPECT_FALSE(bundle.tokenizer->encode("hello world").empty());

    platform::writeFileAtomically(bin / "bos_before_voice.bin", pack::floatBytes(std::vector<float>(1024, 2)));
    EXPECT_EQ(PocketTtsConstantsLoader::load(folder_.path()).bosBeforeVoice, std::vector<float>(1024, 2));

    // None of the damage below is repaired, so each new fault must be reported ahead of the
    // earlier ones. That fixes the order of the checks: bos_emb, text_embed_table,
    // tokenizer.model, bos_before_voice. A changed load order breaks these expectations even if
    // each check still works.
    const auto load = [&] { PocketTtsConstantsLoader::load(folder_.path()); };
    platform::writeFileAtomically(bin / "bos_before_voice.bin", pack::floatBytes(std::vector<float>(1023, 2)));
    expectLoadError(load, LoadError::Kind::invalidSize, "bos_before_voice", 1024, 1023);
    std::filesystem::remove(bin / "tokenizer.model");
    expectLoadError(load, LoadError::Kind::fileNotFound, "tokenizer.model");
    platform::writeFileAtomically(bin / "tokenizer.model", "\x0a\xff");
    // The expected detail is the message the tokenizer itself gives for the same two bytes, so the
    // test does not depend on its wording.
    expectLoadError(load, LoadError::Kind::tokenizerLoadFailed,
                    [&] {
                        try {
                            halvenmoor::SentencePieceTokenizer tokenizer(std::string_view("\x0a\xff", 2));
                        } catch (const std::exception& error) {
                            return std::string(error.what());
                        }
                        return std::string();
                    }());
    platform::writeFileAtomically(bin / "text_embed_table.bin", "");
    expectLoadError(load, LoadError::Kind::invalidSize, "text_embed_table", 1024, 0);
    // 132 bytes are 33 whole floats, one too many. The 131 bytes written earlier passed, since the
    // last three were dropped and left 32.
    platform::writeFileAtomically(bin / "bos_emb.bin", std::string(132, '\0'));
    expectLoadError(load, LoadError::Kind::invalidSize, "bos_emb", 32, 33);
    std::filesystem::remove(bin / "bos_emb.bin");
    expectLoadError(load, LoadError::Kind::fileNotFound, "bos_emb");
}

TEST_F(PocketTtsConstantsFiles, ReadsAStoredVoiceBySanitizedName) {
    // The name "my voice-1" loses its space and hyphen on the way to the file name, so the stored
    // file is myvoice1.safetensors.
    writeVoice("myvoice1.safetensors", pack::voiceFileBytes(pack::voiceLayers(3, 2, 125)));
    const auto voice = PocketTtsConstantsLoader::loadVoice("my voice-1", folder_.path());
    ASSERT_TRUE(voice.cacheSnapshot.has_value());
    EXPECT_EQ(voice.promptLength, 0);
    EXPECT_TRUE(voice.audioPrompt.empty());
    EXPECT_EQ(voice.cacheSnapshot->cacheSeqLen, 2);
    ASSERT_EQ(voice.cacheSnapshot->layers.size(), 3U);
    EXPECT_EQ(voice.cacheSnapshot->layers[2].offset, 125);
    // Two positions take 2 * 2 * 16 * 64 = 4096 floats. Entry 5 of layer 2 is 2 * 1000 + 5, so a
    // mix-up of layers would show.
    ASSERT_EQ(voice.cacheSnapshot->layers[2].cache.size(), 4096U);
    EXPECT_EQ(voice.cacheSnapshot->layers[2].cache[5], 2005.0F);

    // Nothing is left of this name once it is cleaned, so the error quotes it as given. A usable
    // name without a file is reported by its file name instead.
    expectLoadError([&] { PocketTtsConstantsLoader::loadVoice("--", folder_.path()); }, LoadError::Kind::fileNotFound,
                    "invalid voice name: --");
    expectLoadError([&] { PocketTtsConstantsLoader::loadVoice("nobody", folder_.path()); },
                    LoadError::Kind::fileNotFound, "nobody.safetensors");
}

struct BrokenVoiceCase {
    const char* label;
    std::string bytes;
    LoadError::Kind kind;
    std::string detail;
    std::int64_t expected = 0;
    std::int64_t actual = 0;
};

TEST_F(PocketTtsConstantsFiles, RefusesBrokenVoiceFiles) {
    using Kind = LoadError::Kind;
    // Each of these starts from well-formed layers and breaks one thing: index 2 is left out,
    // layer 1 has one position instead of two, or the offset claims to be I32.
    auto withGap = pack::voiceLayers(2, 1, 5);
    withGap.push_back({3, 1, 5});
    auto shortSequence = pack::voiceLayers(2, 2, 5);
    shortSequence[1].seqLen = 1;
    auto wrongOffsetType = pack::voiceLayers(1, 1, 5);
    wrongOffsetType[0].offsetDtype = "I32";
    // A cache with zero positions takes no bytes, so a case that pairs it with an offset needs
    // data for the offset alone.
    const auto cache = R"({"dtype":"F32","shape":[2,1,0,16,64],"data_offsets":[0,0]})";
    const auto offset = [](int begin, int end) {
        return R"({"dtype":"I64","shape":[1],"data_offsets":[)" + std::to_string(begin) + "," + std::to_string(end) + "]}";
    };
    // safetensorsBytes({}, "") is an eight-byte length of 2 followed by {}. Keeping those eight
    // bytes and one brace leaves 9 bytes where 8 + 2 = 10 are needed. Swapping {} for [] keeps the
    // length right, so the check for a JSON object is reached.
    const std::vector<BrokenVoiceCase> cases{
        {"seven bytes", std::string(7, '\0'), Kind::invalidSize, "v.safetensors: too small", 8, 7},
        {"header overflow", pack::safetensorsBytes({}, "").substr(0, 8) + "{", Kind::invalidSize,
         "v.safetensors: header overflow", 9, 2},
        {"not an object", pack::safetensorsBytes({}, "").replace(8, 2, "[]"), Kind::malformed,
         "v.safetensors: header is not a JSON object"},
        {"layer gap", pack::voiceFileBytes(withGap), Kind::invalidSize,
         "v.safetensors: layer indices not contiguous (gap at 2)", 2, 3},
        {"sequence mismatch", pack::voiceFileBytes(shortSequence), Kind::malformed,
         "v.safetensors: cache shape mismatch at layer 1 ([2, 1, 1, 16, 64] vs [2, 1, 2, 16, 64])"},
        {"I32 offset", pack::voiceFileBytes(wrongOffsetType), Kind::malformed,
         "v.safetensors: layer 0 offset shape/dtype unexpected ([1], I32)"},
        {"no caches", pack::safetensorsBytes({{"other", offset(0, 8)}}, std::string(8, '\0')), Kind::invalidSize,
         "v.safetensors: no transformer.layers.*.self_attn/cache entries", 1, 0},
        {"indices differ",
         pack::safetensorsBytes({{"transformer.layers.0.self_attn/cache", cache}, {"transformer.layers.1.self_attn/offset", offset(0, 8)}},
                                std::string(8, '\0')),
         Kind::malformed, "v.safetensors: cache/offset layer indices differ (caches: [0], offsets: [1])"},
        // The header's own order decides which problem shows first.
        {"first problem in file order",
         pack::safetensorsBytes({{"ignored", R"("text")"}, {"b", R"({"dtype":"F32","shape":[1],"data_offsets":[0]})"},
                                 {"a", R"({"dtype":"F32","shape":["x"],"data_offsets":[0,4]})"}},
                                std::string(8, '\0')),
         Kind::malformed, "v.safetensors: malformed entry 'b'"},
        {"bad shape", pack::safetensorsBytes({{"a", R"({"dtype":"F32","shape":[1,"x"],"data_offsets":[0,4]})"}}, "abcd"),
         Kind::malformed, "v.safetensors: bad shape for 'a'"},
        {"negative span", pack::safetensorsBytes({{"a", offset(8, 0)}}, std::string(8, '\0')), Kind::invalidSize,
         "v.safetensors: negative span for 'a'", 8, 0},
        {"overflowing tensor", pack::safetensorsBytes({{"a", offset(0, 9)}}, std::string(8, '\0')), Kind::invalidSize,
         "v.safetensors: tensor 'a' overflows file", 80, 81},
        {"negative begin",
         pack::safetensorsBytes({{"transformer.layers.0.self_attn/cache", cache}, {"transformer.layers.0.self_attn/offset", offset(-8, 0)}},
                                ""),
         Kind::malformed, "v.safetensors: tensor 'transformer.layers.0.self_attn/offset' starts before the data area"},
        {"short offset",
         pack::safetensorsBytes({{"transformer.layers.0.self_attn/cache", cache}, {"transformer.layers.0.self_attn/offset", offset(0, 4)}},
                                std::string(4, '\0')),
         Kind::malformed, "v.safetensors: layer 0 offset holds 4 bytes (want 8)"},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.label);
        writeVoice("v.safetensors", testCase.bytes);
        auto expected = testCase.expected;
        auto actual = testCase.actual;
        if (std::string(testCase.label) == "overflowing tensor") {
            // The file size and the tensor's reach depend on the header's length.
            expected = static_cast<std::int64_t>(testCase.bytes.size());
            // The tensor claims bytes 0 to 9 of an eight-byte data area, so it ends one byte past
            // the end of the file.
            actual = expected + 1;
        }
        expectLoadError([&] { PocketTtsConstantsLoader::loadVoice("v", folder_.path()); }, testCase.kind,
                        testCase.detail, expected, actual);
    }
}

TEST_F(PocketTtsConstantsFiles, ExtraTensorsDoNotDisturbTheLoad) {
    auto bytes = pack::voiceFileBytes(pack::voiceLayers(2, 1, 9));
    // Re-write with two extra entries in front: a layer name with another suffix and a stranger.
    const auto headerLength = [&] {
        std::uint64_t length = 0;
        std::memcpy(&length, bytes.data(), 8);
        return length;
    }();
    // Offsets in a voice file count from the start of the data area, so the header can grow
    // without touching them; only the length in front has to be rewritten.
    auto header = bytes.substr(8, headerLength);
    // Goes in right after the opening brace and ends in a comma, which is valid JSON because other
    // entries follow. The weight is empty and needs no data, and x is not even an object.
    header.insert(1, R"("transformer.layers.0.mlp/weight":{"dtype":"F32","shape":[0],"data_offsets":[0,0]},"x":5,)");
    std::string rebuilt(8, '\0');
    const std::uint64_t length = header.size();
    // safetensors stores this length in little-endian order, so the raw copy relies on a host with
    // the same byte order.
    std::memcpy(rebuilt.data(), &length, 8);
    writeVoice("v.safetensors", rebuilt + header + bytes.substr(8 + headerLength));
    const auto voice = PocketTtsConstantsLoader::loadVoice("v", folder_.path());
    EXPECT_EQ(voice.cacheSnapshot->layers.size(), 2U);
    EXPECT_EQ(voice.cacheSnapshot->layers[1].offset, 9);
}

} // namespace pocket_data_tests
