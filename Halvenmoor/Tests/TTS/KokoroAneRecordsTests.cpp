// The Kokoro records: stages and results, per-stage compute units, the vocabulary and voice packs.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "Halvenmoor/TTS/Kokoro/KokoroAneComputeUnits.hpp"
#include "Halvenmoor/TTS/Kokoro/KokoroAneError.hpp"
#include "Halvenmoor/TTS/Kokoro/KokoroAneStage.hpp"
#include "Halvenmoor/TTS/Kokoro/KokoroAneVocab.hpp"
#include "TestSupport/TemporaryDirectory.hpp"

namespace {

using halvenmoor::KokoroAneComputeUnits;
using halvenmoor::KokoroAneError;
using halvenmoor::KokoroAneStage;
using halvenmoor::KokoroAneSynthesisResult;
using halvenmoor::KokoroAneVocab;
using halvenmoor::KokoroAneVoicePack;
using platform::MLComputeUnits;

// Gives back the message of whatever standard exception is thrown. If nothing is thrown, the text
// "(no error)" makes the caller's comparison fail with a readable reason.
std::string kokoroFailureOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const std::exception& error) {
        return error.what();
    }
    return "(no error)";
}

/// A pack whose value at (row, column) is row * 1000 + column.
std::vector<float> numberedVoiceRows() {
    // The largest value is 509 * 1000 + 255 = 509255. Whole numbers of that size are exact in a
    // float, so the tests may compare with EXPECT_EQ.
    std::vector<float> storage;
    for (int row = 0; row < 510; ++row)
        for (int column = 0; column < 256; ++column) storage.push_back(static_cast<float>(row * 1000 + column));
    return storage;
}

// Turns flat storage into an object of 510 rows keyed by number. With firstName 1 the keys run
// from "1" to "510"; with 0 they run from "0" to "509", which lets a test shift every row name by
// one. The storage must hold at least 510 * 256 values.
nlohmann::json voicePackJson(const std::vector<float>& storage, int firstName = 1) {
    nlohmann::json json = nlohmann::json::object();
    for (int row = 0; row < 510; ++row)
        json[std::to_string(row + firstName)] =
            std::vector<float>(storage.begin() + row * 256, storage.begin() + (row + 1) * 256);
    return json;
}

// Fixes the names of the seven stages, the bundle each is loaded from and their order, since the
// loop compares position by position.
TEST(KokoroAneStage, RawValuesBundlesAndChainOrder) {
    const std::vector<std::pair<std::string, std::string>> expected{
        {"albert", "KokoroAlbert.mlmodelc"},   {"postAlbert", "KokoroPostAlbert.mlmodelc"},
        {"alignment", "KokoroAlignment.mlmodelc"}, {"prosody", "KokoroProsody_v2.mlmodelc"},
        {"noise", "KokoroNoise_v2.mlmodelc"},  {"vocoder", "KokoroVocoder.mlmodelc"},
        {"tail", "KokoroTail_v2.mlmodelc"}};
    const auto stages = halvenmoor::allCases<KokoroAneStage>();
    // Must stop the test on a mismatch, because the loop uses the same index for both lists.
    ASSERT_EQ(stages.size(), expected.size());
    for (std::size_t index = 0; index < stages.size(); ++index) {
        EXPECT_EQ(halvenmoor::rawValue(stages[index]), expected[index].first);
        EXPECT_EQ(halvenmoor::bundleName(stages[index]), expected[index].second);
        EXPECT_EQ(halvenmoor::fromRawValue<KokoroAneStage>(expected[index].first), stages[index]);
    }
    // The lookup is exact: a different capital, a bundle name or an empty string gives no stage.
    for (const auto* text : {"PostAlbert", "KokoroAlbert.mlmodelc", ""})
        EXPECT_FALSE(halvenmoor::fromRawValue<KokoroAneStage>(text).has_value()) << text;
}

// Checks the length in seconds and how results of several passes are joined: lists are appended,
// counts and timings are added, and text fields are dropped.
TEST(KokoroAneSynthesisResult, DurationAndJoining) {
    KokoroAneSynthesisResult twoSeconds;
    twoSeconds.samples.assign(48000, 0.0f);
    // 48000 samples at the default rate of 24000 per second.
    EXPECT_DOUBLE_EQ(twoSeconds.durationSeconds(), 2.0);

    // Joining nothing is allowed and gives an empty result that still reports the usual sample
    // rate.
    const auto empty = KokoroAneSynthesisResult::concatenated({});
    EXPECT_TRUE(empty.samples.empty() && empty.inputIds.empty() && empty.predictedDurations.empty());
    EXPECT_EQ(empty.sampleRate, 24000);
    EXPECT_EQ(empty.encoderTokens + empty.acousticFrames, 0);
    EXPECT_EQ(empty.timings, halvenmoor::KokoroAneStageTimings());

    // The values are matched by position: samples, sample rate, encoder tokens, acoustic frames,
    // timings, input ids, predicted durations, normalized text and phonemes. Reordering the
    // struct's fields would change what this line means.
    KokoroAneSynthesisResult first{{0.1f, 0.2f}, 24000, 3, 4, {}, {0, 5, 0}, {1, 2, 1}, "text", "ab"};
    first.timings.albert = 1.5;
    first.timings.tail = 2;
    // The rate differs from the first result's. The joined result reports 24000 and takes the
    // samples over as they are, without resampling.
    KokoroAneSynthesisResult second{{0.3f}, 22050, 2, 2, {}, {0, 0}, {1, 1}, std::nullopt, "c"};
    second.timings.albert = 0.5;
    second.timings.vocoder = 7;
    const auto joined = KokoroAneSynthesisResult::concatenated({first, second});
    EXPECT_EQ(joined.samples, (std::vector<float>{0.1f, 0.2f, 0.3f}));
    // The boundary zeros of both parts stay, so three of them meet in the middle of the joined
    // list.
    EXPECT_EQ(joined.inputIds, (std::vector<std::int32_t>{0, 5, 0, 0, 0}));
    EXPECT_EQ(joined.predictedDurations, (std::vector<std::int32_t>{1, 2, 1, 1, 1}));
    EXPECT_EQ(joined.encoderTokens, 5);
    EXPECT_EQ(joined.acousticFrames, 6);
    EXPECT_EQ(joined.sampleRate, 24000);
    EXPECT_DOUBLE_EQ(joined.timings.albert, 2.0);
    // The totals are 3.5 and 7.5, so the joined total is 11. A stage that was timed in just one
    // part must be counted too.
    EXPECT_DOUBLE_EQ(joined.timings.totalMs(), first.timings.totalMs() + second.timings.totalMs());
    // Dropped although the first part had a text and both parts had phonemes.
    EXPECT_FALSE(joined.normalizedText.has_value());
    EXPECT_TRUE(joined.phonemes.empty());
}

// Compares the named presets unit by unit, then checks which of them the release number and the
// general preset select.
TEST(KokoroAneComputeUnits, PresetsAndTheReleaseRule) {
    constexpr auto ane = MLComputeUnits::cpuAndNeuralEngine;
    // The units are listed by position. In the two mixed presets the fifth and the seventh leave
    // the neural engine, for the GPU here and for the CPU in the next check.
    EXPECT_EQ(KokoroAneComputeUnits::aneTailGpu(),
              (KokoroAneComputeUnits{ane, ane, ane, ane, MLComputeUnits::cpuAndGPU, ane, MLComputeUnits::cpuAndGPU}));
    EXPECT_EQ(KokoroAneComputeUnits::aneTailCpu(),
              (KokoroAneComputeUnits{ane, ane, ane, ane, MLComputeUnits::cpuOnly, ane, MLComputeUnits::cpuOnly}));
    EXPECT_EQ(KokoroAneComputeUnits::allAne(), (KokoroAneComputeUnits{ane, ane, ane, ane, ane, ane, ane}));
    EXPECT_EQ(KokoroAneComputeUnits::cpuOnly()[KokoroAneStage::vocoder], MLComputeUnits::cpuOnly);
    EXPECT_EQ(KokoroAneComputeUnits::cpuAndGpu()[KokoroAneStage::albert], MLComputeUnits::cpuAndGPU);

    // These two releases lie on either side of the switch: 26 still gives the GPU variant, 27 the
    // CPU one.
    EXPECT_EQ(KokoroAneComputeUnits::defaultUnits(26), KokoroAneComputeUnits::aneTailGpu());
    EXPECT_EQ(KokoroAneComputeUnits::defaultUnits(27), KokoroAneComputeUnits::aneTailCpu());
    // Linux has no release number to compare: the branch for 26 and older.
    EXPECT_EQ(KokoroAneComputeUnits::defaultUnits(), KokoroAneComputeUnits::aneTailGpu());

    using Preset = halvenmoor::TtsComputeUnitPreset;
    EXPECT_EQ(KokoroAneComputeUnits::fromPreset(Preset::default_), KokoroAneComputeUnits::defaultUnits());
    EXPECT_EQ(KokoroAneComputeUnits::fromPreset(Preset::allAne), KokoroAneComputeUnits::allAne());
    EXPECT_EQ(KokoroAneComputeUnits::fromPreset(Preset::cpuAndGpu), KokoroAneComputeUnits::cpuAndGpu());
    EXPECT_EQ(KokoroAneComputeUnits::fromPreset(Preset::cpuOnly), KokoroAneComputeUnits::cpuOnly());
    EXPECT_EQ(KokoroAneComputeUnits::fromPreset(Preset::aneTailGpu), KokoroAneComputeUnits::aneTailGpu());
}

// Covers what is accepted into the map and how text becomes ids. Members that do not fit are left
// out without an error.
TEST(KokoroAneVocab, LoadsOneCharacterIntegralMembersAndEncodesByScalar) {
    testsupport::TemporaryDirectory folder;
    const auto file = folder.write("vocab.json", R"({"a": 43, "ab": 7, "": 1, "b": "x", "c": 1.5, "d": 5,
                                                     "e": 4294967296, "ɐ": 9, "é": 12})");
    const auto vocab = KokoroAneVocab::load(file);
    // Four of the nine members remain. "ab" and the empty key are not one character long, "x" is
    // not a number, 1.5 is not whole, and 4294967296 is too large for a 32-bit id.
    EXPECT_EQ(vocab.map(), (KokoroAneVocab::Map{{"a", 43}, {"d", 5}, {"ɐ", 9}, {"é", 12}}));

    // Boundary zeros surround every result, even for empty text, and characters without an entry
    // vanish: "a?a" gives 43 twice with nothing between.
    const std::vector<std::pair<std::string, std::vector<std::int32_t>>> cases{
        {"", {0, 0}},
        {"a?a", {0, 43, 43, 0}},
        {"dɐ", {0, 5, 9, 0}},
        {"\u00E9", {0, 12, 0}},   // the precomposed scalar
        {"e\u0301", {0, 0}},      // two scalars, neither in the map
    };
    for (const auto& [text, ids] : cases) EXPECT_EQ(vocab.encode(text), ids) << text;

    // The longest accepted input: 510 scalars and the two boundary ids.
    EXPECT_EQ(vocab.encode(std::string(510, 'a')).size(), 512u);
    try {
        // None of these characters is in the map, so the ids alone would be just two zeros. The
        // call fails all the same, because the limit applies to the scalars of the text before
        // unknown ones are dropped.
        vocab.encode(std::string(511, '?'));
        FAIL() << "511 scalars were accepted";
    } catch (const KokoroAneError& error) {
        EXPECT_EQ(error.kind(), KokoroAneError::Kind::phonemeSequenceTooLong);
        EXPECT_EQ(error.count(), 511);
    }
    // Three scalars, though they show as two characters and take five bytes: the combining accent
    // counts by itself.
    EXPECT_EQ(KokoroAneVocab::phonemeLength("ɐb\u0301"), 3);
}

TEST(KokoroAneVocab, MissingAndMalformedFiles) {
    testsupport::TemporaryDirectory folder;
    const auto missing = folder / "nothing" / "vocab.json";
    EXPECT_EQ(kokoroFailureOf([&] { KokoroAneVocab::load(missing); }),
              "KokoroAne vocab.json not found at " + missing.string() + ".");
    const auto array = folder.write("array.json", "[1, 2]");
    EXPECT_EQ(kokoroFailureOf([&] { KokoroAneVocab::load(array); }),
              "KokoroAne vocab.json at " + array.string() + " is malformed: expected top-level JSON object");
    const auto broken = folder.write("broken.json", "{\"a\": ");
    // Text that is not JSON surfaces as the parser's own exception, while valid JSON of the wrong
    // shape gets the vocabulary's own message.
    EXPECT_THROW(KokoroAneVocab::load(broken), nlohmann::json::parse_error);
}

// Carries a pack from JSON to raw bytes, to a file and back, then checks which row and which half
// of it slice() returns.
TEST(KokoroAneVoicePack, JsonRowsBecomeTheRawFileAndSlicesSplitEachRow) {
    testsupport::TemporaryDirectory folder;
    const auto storage = numberedVoiceRows();
    const auto pack = KokoroAneVoicePack::loadFromJSON(voicePackJson(storage).dump());
    const auto bytes = pack.binaryData();
    // 510 rows * 256 columns * 4 bytes = 522240.
    ASSERT_EQ(bytes.size(), 522240u);
    const auto file = folder.write("af_test.bin", bytes);
    const auto reread = KokoroAneVoicePack::load(file);
    EXPECT_EQ(reread.storage(), storage);

    // The row is the count minus one, held between 0 and 509. A count of 2 gives row 1, -4 falls
    // back to row 0, and 9000 stops at row 509.
    for (const auto& [count, row] : std::vector<std::pair<int, int>>{{-4, 0}, {0, 0}, {1, 0}, {2, 1}, {510, 509}, {9000, 509}}) {
        const auto [styleS, styleTimbre] = reread.slice(count);
        ASSERT_EQ(styleS.size(), 128u);
        ASSERT_EQ(styleTimbre.size(), 128u);
        // The timbre part is the first half of the row, columns 0 to 127, and style_s is the
        // second half, 128 to 255. For row 509 they start at 509000 and 509128. The order of the
        // returned pair is the reverse of the order in storage.
        EXPECT_EQ(styleTimbre.front(), static_cast<float>(row * 1000)) << count;
        EXPECT_EQ(styleTimbre.back(), static_cast<float>(row * 1000 + 127)) << count;
        EXPECT_EQ(styleS.front(), static_cast<float>(row * 1000 + 128)) << count;
        EXPECT_EQ(styleS.back(), static_cast<float>(row * 1000 + 255)) << count;
    }
}

// Damages packs in one way at a time and compares the whole message, first for JSON input and then
// for raw files.
TEST(KokoroAneVoicePack, RefusesMalformedPacksWithTheFirstBadRow) {
    const auto storage = numberedVoiceRows();
    auto shortLast = voicePackJson(storage);
    // Removes the first number, leaving a row of 255.
    shortLast["510"].erase(0);
    auto noFirst = voicePackJson(storage);
    noFirst.erase("1");
    // Every other row is spoiled as well, so the message can name row 1 only if the rows are
    // checked in ascending order and the first bad one ends the check.
    for (int row = 2; row <= 510; ++row) noFirst[std::to_string(row)] = "bad";
    auto textCell = voicePackJson(storage);
    // One text among 256 numbers is enough to refuse the row.
    textCell["7"][3] = "x";
    const std::vector<std::pair<nlohmann::json, std::string>> cases{
        {shortLast, "JSON voice pack row 510 missing or not 256 numbers"},
        {noFirst, "JSON voice pack row 1 missing or not 256 numbers"},
        {voicePackJson(storage, 0), "JSON voice pack row 510 missing or not 256 numbers"},
        {textCell, "JSON voice pack row 7 missing or not 256 numbers"},
        {nlohmann::json::array(), "JSON voice pack is not an object"},
    };
    // The third case is the pack named from "0" to "509": it has 510 good rows, but "510" is
    // absent.
    for (const auto& [json, detail] : cases)
        EXPECT_EQ(kokoroFailureOf([&] { KokoroAneVoicePack::loadFromJSON(json.dump()); }),
                  "KokoroAne voice pack is invalid: " + detail);
    EXPECT_THROW(KokoroAneVoicePack::loadFromJSON("{"), nlohmann::json::parse_error);

    testsupport::TemporaryDirectory folder;
    const std::string full(522240, '\0');
    // One extra byte breaks the multiple of four and is reported as a size. Four bytes fewer, or
    // an empty file, keep the multiple and are reported as a number of elements: 522236 / 4 =
    // 130559.
    const std::vector<std::pair<std::string, std::string>> files{
        {full + "x", "file size 522241 is not a multiple of sizeof(Float)=4"},
        {full.substr(4), "expected 130560 fp32 elements, got 130559"},
        {"", "expected 130560 fp32 elements, got 0"},
    };
    for (const auto& [bytes, detail] : files) {
        // The same file is replaced on each turn, so every case reads its own bytes.
        const auto file = folder.write("pack.bin", bytes);
        EXPECT_EQ(kokoroFailureOf([&] { KokoroAneVoicePack::load(file); }), "KokoroAne voice pack is invalid: " + detail);
    }
    const auto missing = folder / "none.bin";
    EXPECT_EQ(kokoroFailureOf([&] { KokoroAneVoicePack::load(missing); }),
              "KokoroAne voice pack not found at " + missing.string() + ".");
}

} // namespace
