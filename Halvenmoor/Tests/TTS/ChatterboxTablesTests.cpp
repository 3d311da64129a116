/*
 * Checks how safetensors files are read into tables and voices, and how both are compared with the
 * model dimensions. The tests write bytes into a temporary folder, open the file and compare
 * either the values read or the detail text of the ChatterboxError thrown. Damaged headers are
 * assembled by hand from a length prefix and JSON text, while well-formed files come from the
 * shared fixtures. Faults surface in stages: header and entry faults on opening, type and shape
 * faults on reading a tensor, size faults in the dimension checks. The expected messages are
 * exact, so rewording one in the reader breaks a test here.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cstring>
#include <functional>
#include <string>

#include "ChatterboxFixtures.hpp"
#include "Halvenmoor/TTS/Chatterbox/ChatterboxError.hpp"
#include "Halvenmoor/TTS/Chatterbox/ChatterboxTables.hpp"
#include "Platform/DSP/Vector.hpp"
#include "TestSupport/TemporaryDirectory.hpp"

namespace {

namespace fx = chatterbox_fixtures;
using halvenmoor::ChatterboxError;
using halvenmoor::ChatterboxTables;
using halvenmoor::chatterbox_internal::SafetensorsFile;

// The length is copied in the host's byte order, which matches the little-endian prefix of the
// format on a little-endian host. It is signed and kept apart from the header so that a test can
// state a length that is negative or larger than the file.
std::string safetensorsLengthPrefix(std::int64_t length) {
    std::string bytes(8, '\0');
    std::memcpy(bytes.data(), &length, 8);
    return bytes;
}

// The prefix is taken from the real header size, so a file built here fails because of its header
// text or entries and not because of its length.
std::string safetensorsWithHeader(const std::string& header, const std::string& data = {}) {
    return safetensorsLengthPrefix(static_cast<std::int64_t>(header.size())) + header + data;
}

class ChatterboxTablesTest : public ::testing::Test {
protected:
    testsupport::TemporaryDirectory folder;

    // The default name is part of the expected messages, which start with
    // "voice-default.safetensors:". Calls that keep it write to the same path within one test, so
    // a test reads what it needs from one file before it relies on the next.
    std::filesystem::path write(const std::string& bytes, const std::string& name = "voice-default.safetensors") {
        const auto path = folder.path() / name;
        fx::writeText(path, bytes);
        return path;
    }

    /// The malformed-asset detail of `read`, or "" when it succeeds or fails otherwise.
    static std::string detailOf(const std::function<void()>& read) {
        // Exceptions of other types are not caught and leave this function, so a reader that
        // throws something else fails the calling test.
        try {
            read();
        } catch (const ChatterboxError& error) {
            // This check does not stop the function: a wrong kind is reported and the detail is
            // still returned for the caller's own comparison.
            EXPECT_EQ(error.kind(), ChatterboxError::Kind::malformedAsset);
            return error.detail();
        }
        return "";
    }
};

TEST_F(ChatterboxTablesTest, HeaderAndEntryFaultsNameTheFileAndTensor) {
    // One F32 value of four bytes at offsets 0 to 4 agrees with the data that entryWith appends,
    // so the entry is valid until a field is replaced.
    const nlohmann::json good{{"dtype", "F32"}, {"shape", {1}}, {"data_offsets", {0, 4}}};
    // Replaces a single field in a copy of the good entry, which leaves that field as the one
    // possible cause of the fault.
    const auto entryWith = [&](const char* key, nlohmann::json value) {
        auto entry = good;
        entry[key] = std::move(value);
        return safetensorsWithHeader(nlohmann::json{{"t", entry}}.dump(), std::string(4, '\0'));
    };
    // Seven bytes are too few for the eight-byte prefix. The lengths -1 and 50 do not fit the two
    // header bytes that follow, and "[1, 2]" is valid JSON but no object. Among the entries,
    // offsets {8, 4} end before they begin, and {0, 8} ask for eight bytes where four exist. The
    // last two cases have an entry that is not an object and one that lacks its fields.
    const std::pair<std::string, std::string> cases[] = {
        {"1234567", "voice-default.safetensors: truncated header"},
        {safetensorsLengthPrefix(-1) + "{}", "voice-default.safetensors: bad JSON header"},
        {safetensorsLengthPrefix(50) + "{}", "voice-default.safetensors: bad JSON header"},
        {safetensorsWithHeader("[1, 2]"), "voice-default.safetensors: bad JSON header"},
        {entryWith("shape", {-1}), "voice-default.safetensors: entry t"},
        {entryWith("data_offsets", {8, 4}), "voice-default.safetensors: entry t"},
        {entryWith("data_offsets", {0, 8}), "voice-default.safetensors: entry t"},
        {entryWith("dtype", 3), "voice-default.safetensors: entry t"},
        {safetensorsWithHeader(R"({"t": "F32"})"), "voice-default.safetensors: entry t"},
        {safetensorsWithHeader(R"({"t": {}})"), "voice-default.safetensors: entry t"},
    };
    for (const auto& [bytes, detail] : cases) {
        const auto path = write(bytes);
        // Constructing the file is enough to raise the fault; no tensor has to be read.
        EXPECT_EQ(detailOf([&] { SafetensorsFile file(path); }), detail) << detail;
    }
    // A header that is no JSON at all fails with the JSON reader's own error.
    const auto path = write(safetensorsWithHeader("{not json"));
    EXPECT_THROW(SafetensorsFile{path}, nlohmann::json::parse_error);
    // The metadata key is no tensor.
    const auto withMetadata = write(safetensorsWithHeader(R"({"__metadata__": {"format": "pt"}})"));
    // This entry has no dtype, shape or offsets and would be rejected under an ordinary name, so
    // the key must be skipped before entries are checked.
    EXPECT_TRUE(SafetensorsFile(withMetadata).entries().empty());
}

TEST_F(ChatterboxTablesTest, TypedReads) {
    std::vector<std::uint16_t> halves(192);
    // 0.75 has an exact half-precision form, so widening it back to float can be compared for
    // equality without a tolerance.
    const std::vector<float> source(192, 0.75f);
    platform::dsp::convertToHalf(source.data(), halves.data(), 192);
    std::string halfBytes(384, '\0');
    std::memcpy(halfBytes.data(), halves.data(), 384);
    // The byte count is independent of the shape {1, 192}, which lets a test give the tensor an
    // odd size. The other two tensors are there to fail: one holds I64 values, the other has 11
    // floats for a 3 by 4 shape.
    const auto file = [&](const std::string& dtype, std::int64_t bytes) {
        return fx::safetensorsBytes({{"embedding", {dtype, {1, 192}, std::string(static_cast<std::size_t>(bytes), '\0')}},
                                     {"prompt_token", {"I64", {1, 2}, std::string(16, '\0')}},
                                     {"text_emb", fx::f32({3, 4}, std::vector<float>(11, 1.0f))}});
    };
    {
        const SafetensorsFile half(write(fx::safetensorsBytes({{"embedding", {"F16", {1, 192}, halfBytes}}})));
        EXPECT_EQ(half.floatArray("embedding"), source);
        EXPECT_EQ(half.table("embedding").rows, 1);
        EXPECT_EQ(half.table("embedding").cols, 192);
    }
    const SafetensorsFile bf16(write(file("BF16", 384)));
    EXPECT_EQ(detailOf([&] { bf16.floatArray("embedding"); }), "tensor 'embedding': unsupported dtype BF16");
    EXPECT_EQ(detailOf([&] { bf16.int32Array("prompt_token"); }), "tensor 'prompt_token': expected I32, got I64");
    // Twelve values are needed and eleven are present. Opening the file accepted this, so the
    // comparison of shape and data belongs to the table read.
    EXPECT_EQ(detailOf([&] { bf16.table("text_emb"); }), "tensor 'text_emb' shape/data mismatch");
    EXPECT_EQ(detailOf([&] { bf16.entry("speech_emb"); }), "missing tensor 'speech_emb'");
    const SafetensorsFile odd(write(file("BF16", 385)));
    // 385 is one byte more than 192 two-byte values. The unsupported dtype is the same as above,
    // yet the size is reported, so the alignment check has to run before the dtype is turned down.
    EXPECT_EQ(detailOf([&] { odd.floatArray("embedding"); }), "tensor 'embedding': 385 bytes not 2-aligned");
    // INT64_MAX / 2 times 4 no longer fits in 64 signed bits. The tensor has no data either, so
    // the product must be checked before it is compared with the data size, or the message would
    // be the mismatch one.
    const SafetensorsFile overflowing(write(fx::safetensorsBytes({{"big", {"F32", {INT64_MAX / 2, 4, 2}, {}}}})));
    EXPECT_EQ(detailOf([&] { overflowing.table("big"); }), "tensor 'big': shape overflow");
}

TEST_F(ChatterboxTablesTest, TableShapes) {
    const SafetensorsFile file(write(fx::safetensorsBytes({{"a", fx::f32({1, 1, 6}, fx::ramp(1, 6))},
                                                           {"b", fx::f32({1, 3, 2}, fx::ramp(3, 2))},
                                                           {"c", fx::f32({2, 1, 3}, fx::ramp(2, 3))},
                                                           {"d", fx::f32({}, {7.0f})}})));
    // In these cases the last dimension gives the columns and the product of the others the rows:
    // {1, 3, 2} becomes 3 by 2 and {2, 1, 3} becomes 2 by 3. An empty shape holds one value and
    // becomes 1 by 1.
    const std::tuple<const char*, std::int64_t, std::int64_t> cases[] = {{"a", 1, 6}, {"b", 3, 2}, {"c", 2, 3}, {"d", 1, 1}};
    for (const auto& [name, rows, cols] : cases) {
        const auto table = file.table(name);
        EXPECT_EQ(table.rows, rows) << name;
        EXPECT_EQ(table.cols, cols) << name;
    }
    // Row 2, column 1 is the last of six values, so a wrong row stride would show here.
    EXPECT_EQ(file.table("b").row(2)[1], 2.01f);
}

TEST_F(ChatterboxTablesTest, VoiceAndTableDimensionChecks) {
    const auto dimensions = halvenmoor::ChatterboxDimensions::multilingual();
    // Builds a voice whose prompt token count and frame count can be set apart. The feature tensor
    // of the fixture is replaced by zeros of frames times 80, so that its shape and data still
    // agree and the read succeeds.
    const auto voiceWith = [&](std::int32_t prompts, std::int64_t frames) {
        auto tensors = fx::voiceTensors(1024, prompts);
        tensors["prompt_feat"] = fx::f32({1, frames, 80}, std::vector<float>(static_cast<std::size_t>(frames * 80), 0.0f));
        return ChatterboxTables::Voice::read(write(fx::safetensorsBytes(tensors)));
    };
    ChatterboxTables tables;
    // The values stay empty and the check below still passes, so it goes by rows and columns
    // alone.
    tables.textEmb = {2454, 1024, {}};
    tables.speechEmb = {8194, 1024, {}};
    tables.textPos = {256, 1024, {}};
    tables.speechPos = {1024, 1024, {}};
    const auto ok = voiceWith(150, 300);
    EXPECT_EQ(ok.promptTokens.size(), 150u);
    EXPECT_EQ(ok.embedding.size(), 192u);
    EXPECT_NO_THROW(ChatterboxTables::validateDimensions(tables, ok, dimensions));
    // 501 tokens with 1002 frames keep the ratio of the accepted 150 and 300, so the size is what
    // fails here. The next case has an acceptable size and fails because 301 is not twice 150.
    EXPECT_EQ(detailOf([&] { ChatterboxTables::validateDimensions(tables, voiceWith(501, 1002), dimensions); }),
              "voice dimensions mismatch");
    EXPECT_EQ(detailOf([&] { ChatterboxTables::validateDimensions(tables, voiceWith(150, 301), dimensions); }),
              "voice dimensions mismatch");
    // The tables fail first; the voice is not looked at.
    auto narrow = tables;
    narrow.speechEmb.rows = 8193;
    EXPECT_EQ(detailOf([&] { ChatterboxTables::validateDimensions(narrow, voiceWith(501, 1002), dimensions); }),
              "tables dimensions mismatch");
    // A shrunk vocabulary still needs the row of the text start marker (255).
    auto shrunk = dimensions;
    // With 40 text ids the vocabulary alone would need 40 rows, but row 255 must exist, so 255
    // rows fail and 256 pass.
    shrunk.textVocabSize = 40;
    auto withoutMarker = tables;
    withoutMarker.textEmb.rows = 255;
    EXPECT_EQ(detailOf([&] { ChatterboxTables::validateDimensions(withoutMarker, ok, shrunk); }), "tables dimensions mismatch");
    withoutMarker.textEmb.rows = 256;
    EXPECT_NO_THROW(ChatterboxTables::validateDimensions(withoutMarker, ok, shrunk));
    // The Nano check allows at most 1000 prompt frames even with the extended buckets.
    auto nano = halvenmoor::ChatterboxDimensions::nano(halvenmoor::ChatterboxNanoOutputCapacity::extended);
    // Matches the 1024 that voiceWith passes to the fixture; otherwise the width could cause the
    // same message and hide the frame limit.
    nano.hiddenSize = 1024;
    EXPECT_EQ(detailOf([&] { ChatterboxTables::validateVoice(voiceWith(501, 1002), nano); }), "voice dimensions mismatch");
}

TEST_F(ChatterboxTablesTest, ReadsTheMultilingualTablesInOrder) {
    const auto dimensions = fx::multilingualTestDimensions();
    fx::writeMultilingualAux(folder.path(), dimensions);
    const auto tables = ChatterboxTables::read(folder.path() / "tables/tables.safetensors");
    EXPECT_EQ(tables.speechEmb.rows, 8194);
    EXPECT_EQ(tables.speechPos.rows, dimensions.maxContext);
    // The expected value encodes its place, row 3 and column 2, so a table read from the wrong
    // offset or with the wrong width would not match.
    EXPECT_EQ(tables.textEmb.row(3)[2], 3.02f);
    const auto voice = ChatterboxTables::Voice::read(folder.path() / "tables/voice-default.safetensors");
    EXPECT_EQ(voice.promptTokens, (std::vector<std::int32_t>{5, 6}));
    EXPECT_NO_THROW(ChatterboxTables::validateDimensions(tables, voice, dimensions));
    // A file that cannot be read passes the file system's error on.
    EXPECT_THROW(ChatterboxTables::read(folder.path() / "missing.safetensors"), std::filesystem::filesystem_error);
}

} // namespace
