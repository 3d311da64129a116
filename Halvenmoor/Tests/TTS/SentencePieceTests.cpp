/*
 * Checks the tokenizer and its model parser from two sides: against the ids spm_encode gives for a
 * freshly trained model, and against ids worked out by hand for tiny models built in memory.
 * ProtoWriter lays down raw wire bytes, modelBytes wraps pieces into a whole model, and the
 * tokenizer or Proto::parse reads the result. A piece's position in the list is its id, so
 * reordering a hand-made list changes the expected values. The trained-model test runs the
 * sentencepiece command-line tools and fails, rather than skips, when spm_train is missing.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "Halvenmoor/TTS/TextFrontEnd/SentencePieceTokenizer.hpp"
#include "Platform/Foundation/FileIO.hpp"
#include "TestSupport/RunCommand.hpp"
#include "TestSupport/TemporaryDirectory.hpp"

namespace {

using halvenmoor::SentencePieceTokenizer;
namespace Proto = halvenmoor::SentencePieceProto;

// Writes protobuf wire format by hand, so the tests can make any model file, broken ones too.
struct ProtoWriter {
    std::string bytes;

    // Emits seven bits at a time, lowest first, with the top bit set while more follow: 300
    // becomes 0xAC 0x02. The do-while matters for 0, which must still take one byte.
    ProtoWriter& varint(std::uint64_t value) {
        do {
            std::uint8_t byte = value & 0x7F;
            value >>= 7;
            if (value) byte |= 0x80;
            bytes.push_back(static_cast<char>(byte));
        } while (value);
        return *this;
    }
    // The shift binds tighter than the bitwise or, so key(1, 2) is 8 | 2 = 0x0A, the byte that
    // opens the "varint cut off" case below.
    ProtoWriter& key(std::uint64_t field, std::uint64_t wireType) { return varint(field << 3 | wireType); }
    // The length prefix counts bytes, not characters: the single character U+2581 is written with
    // length 3.
    ProtoWriter& delimited(std::uint64_t field, const std::string& content) {
        key(field, 2).varint(content.size());
        bytes += content;
        return *this;
    }
    ProtoWriter& fixed32(std::uint64_t field, float value) {
        key(field, 5);
        // Shifting the copied bits out lowest byte first gives little-endian output whatever the
        // byte order of the host.
        std::uint32_t bits = 0;
        std::memcpy(&bits, &value, sizeof bits);
        for (int index = 0; index < 4; ++index) bytes.push_back(static_cast<char>((bits >> (8 * index)) & 0xFF));
        return *this;
    }
};

struct TestPiece {
    std::string text;
    float score;
};

// Writes the pieces in the given order without checking them, so callers can pass duplicate texts,
// an empty text or a NaN score on purpose.
std::string modelBytes(const std::vector<TestPiece>& pieces) {
    ProtoWriter model;
    // The trainer and normaliser settings messages around the pieces are skipped.
    model.delimited(2, ProtoWriter().delimited(1, "corpus.txt").key(3, 0).varint(8000).bytes);
    for (const auto& piece : pieces)
        model.delimited(1, ProtoWriter().delimited(1, piece.text).fixed32(2, piece.score).key(3, 0).varint(1).bytes);
    model.delimited(3, ProtoWriter().delimited(1, "identity").bytes);
    return model.bytes;
}

// Appends the 256 byte pieces behind the given ones, so byte b gets the id "number of given pieces
// + b": after ten pieces, 0x41 gets 10 + 65 = 75. A name such as <0x41> is six characters plus the
// terminator, which fits the buffer of 8.
std::vector<TestPiece> bytePieces(std::vector<TestPiece> pieces) {
    for (int byte = 0; byte < 256; ++byte) {
        char name[8];
        std::snprintf(name, sizeof name, "<0x%02X>", byte);
        pieces.push_back({name, 0});
    }
    return pieces;
}

// Encodes the lines in a single spm_encode run and returns their ids joined into one list. A line
// must not contain a newline, or the tool would see two. The run is checked with EXPECT because
// ASSERT cannot be used in a function that returns a value.
std::vector<int> spmIds(const std::filesystem::path& model, const std::vector<std::string>& lines) {
    std::string input;
    for (const auto& line : lines) input += line + "\n";
    testsupport::CommandOptions options;
    options.standardInput = input;
    const auto result = testsupport::runCommand({"spm_encode", "--model=" + model.string(), "--output_format=id"}, options);
    EXPECT_TRUE(result.succeeded()) << result.summary();
    std::vector<int> ids;
    std::istringstream stream(result.standardOutput);
    // Extraction skips spaces and newlines alike, so the borders between lines vanish here.
    for (int id; stream >> id;) ids.push_back(id);
    return ids;
}

// Identity normalisation and kept extra whitespace let the double, leading and trailing spaces
// below reach the segmentation. Byte fallback gives characters outside the corpus, such as the
// euro sign, ids of their own. The soft vocabulary limit lets training succeed even if so small a
// corpus cannot yield 330 pieces.
TEST(SentencePieceTokenizer, MatchesSpmEncodeOnATrainedUnigramModel) {
    ASSERT_TRUE(testsupport::findExecutable("spm_train")) << "Debian's sentencepiece package is missing (scripts/setup)";
    testsupport::TemporaryDirectory folder;
    folder.write("corpus.txt",
                 "the quick brown fox jumps over the lazy dog\n"
                 "a tokenizer splits text into pieces and pieces into ids\n"
                 "hello world, hello there; the weather is fine today\n"
                 "she sells sea shells by the sea shore\n");
    testsupport::CommandOptions inFolder;
    inFolder.workingDirectory = folder.path();
    const auto trained = testsupport::runCommand(
        {"spm_train", "--input=corpus.txt", "--model_prefix=tiny", "--vocab_size=330", "--model_type=unigram",
         "--byte_fallback=true", "--normalization_rule_name=identity", "--remove_extra_whitespaces=false",
         "--hard_vocab_limit=false", "--num_threads=1", "--minloglevel=2"},
        inFolder);
    ASSERT_TRUE(trained.succeeded()) << trained.summary();
    const SentencePieceTokenizer tokenizer(platform::readFileContents(folder / "tiny.model"));
    EXPECT_EQ(tokenizer.byteId(0x41).has_value(), true);

    const std::vector<std::string> lines{
        "hello world",  "the sea shore sells shells", "hello  world \u20ACx", " lead", "trail ",
        "\u00FCber caf\u00E9", "tab\there", "zzz qqq", "a",
    };
    // Joined across lines to match the flat list from spmIds; a mismatch therefore does not name
    // the line it came from.
    std::vector<int> ours;
    for (const auto& line : lines) {
        const auto ids = tokenizer.encode(line);
        ours.insert(ours.end(), ids.begin(), ids.end());
    }
    EXPECT_EQ(ours, spmIds(folder / "tiny.model", lines));
}

TEST(SentencePieceTokenizer, SegmentsWithPiecesAndByteFallback) {
    const SentencePieceTokenizer withBytes(modelBytes(bytePieces({
        {"\u2581", -1}, {"a", -2}, {"b", -2}, {"\u2581a", -1.5f}, {"ab", -1}, {"<s>", 0}, {"caf\u00E9", -1},
        {"\u2581x", -3}, {"x", -1}, {"\u2581x", -1},
    })));
    // Ids: ▁ 0, a 1, b 2, ▁a 3, ab 4, <s> 5, café 6, ▁x 7 and again 9, x 8, the bytes from 10.
    const auto byte = [](int value) { return 10 + value; };
    struct Case {
        const char* text;
        std::vector<int> ids;
    };
    // The text gets a leading ▁ and each space becomes one, then the highest total score wins. For
    // "ab", ▁ + ab scores -1 - 1 = -2 and beats ▁a + b at -1.5 - 2 = -3.5. For "x", id 9 at -1
    // beats ▁ + x at -2; with the score -3 of its duplicate, id 7, the split would have won. A tab
    // is not treated as a space and falls back to its byte piece, 10 + 9 = 19.
    const Case cases[] = {
        {"", {}},
        {"a b", {3, 0, 2}},
        {"a  b", {3, 0, 0, 2}},
        {"ab", {0, 4}},
        {"\u20AC", {0, byte(0xE2), byte(0x82), byte(0xAC)}},
        {"a\u20ACb", {3, byte(0xE2), byte(0x82), byte(0xAC), 2}},
        {"<s>", {0, 5}},
        {"x", {9}},
        {"cafe\u0301", {0, 6}},
        {"a\tb", {3, byte(0x09), 2}},
    };
    for (const auto& c : cases) EXPECT_EQ(withBytes.encode(c.text), c.ids) << c.text;
    EXPECT_EQ(withBytes.pieces().size(), 266u);
    EXPECT_EQ(withBytes.maxPieceLength(), 6u); // "<0x00>"
    // Ten below the lowest piece score: -3 - 10 = -13.
    EXPECT_EQ(withBytes.unknownScore(), -13.0f);

    // A decomposed piece is found from the composed text.
    const SentencePieceTokenizer decomposed(modelBytes({{"\u2581", -1}, {"e\u0301", -1}, {"\u00E9t\u00E9", -9}}));
    EXPECT_EQ(decomposed.encode("\u00E9"), (std::vector<int>{0, 1}));

    // Without byte pieces an uncovered scalar is dropped and its neighbours keep their ids.
    const SentencePieceTokenizer withoutBytes(modelBytes({{"\u2581", 1}, {"a", 2}, {"b", 3}}));
    EXPECT_EQ(withoutBytes.encode("a\u20ACb"), (std::vector<int>{0, 1, 2}));
    // The search for the lowest score starts at 0, so the positive scores 1, 2 and 3 give 0 - 10,
    // not 1 - 10.
    EXPECT_EQ(withoutBytes.unknownScore(), -10.0f);
    EXPECT_EQ(withoutBytes.byteIds(U'a'), std::vector<int>{});

    // Nothing to segment with: no ids at all. A NaN score never lowers the unknown score.
    const SentencePieceTokenizer nothing(modelBytes({{"", std::numeric_limits<float>::quiet_NaN()}}));
    EXPECT_EQ(nothing.maxPieceLength(), 0u);
    EXPECT_EQ(nothing.unknownScore(), -10.0f);
    EXPECT_EQ(nothing.encode("abc"), std::vector<int>{});
}

TEST(SentencePieceProto, ReadsPiecesAndRefusesBrokenFiles) {
    EXPECT_TRUE(Proto::parse("").empty());
    const auto pieces = Proto::parse(modelBytes({{"a", -1.25f}, {"", 0}}));
    ASSERT_EQ(pieces.size(), 2u);
    EXPECT_EQ(pieces[0], (Proto::Piece{"a", -1.25f}));
    // Repeated fields: the last value wins; a score sent as a varint is skipped.
    const auto repeated = Proto::parsePiece(
        ProtoWriter().delimited(1, "x").fixed32(2, 1).delimited(1, "y").fixed32(2, 2).key(2, 0).varint(7).key(4, 1).bytes +
        std::string(8, '\0'));
    // The closing key(4, 1) with its eight zero bytes is an unknown fixed64 field, which has to be
    // stepped over without touching text or score.
    EXPECT_EQ(repeated, (Proto::Piece{"y", 2}));

    using Kind = Proto::ParseError::Kind;
    // A valid field placed behind the last two broken pieces. It supplies enough bytes for a
    // reader that runs past the piece's own end to go on unnoticed, so those cases fail only if
    // reading is bounded by the piece and not by the file.
    const auto piece = ProtoWriter().delimited(1, "ok").bytes;
    struct Case {
        const char* name;
        std::string bytes;
        Kind kind;
    };
    // The length cases mark a border: 2^63 and above is refused as invalid, while 2^62 is a legal
    // length that merely runs past the data. In the UTF-8 case, 0xC3 announces a continuation byte
    // and "(" is not one.
    const Case cases[] = {
        {"varint cut off", std::string("\x0A\x80", 2), Kind::unexpectedEnd},
        {"key cut off", std::string("\x80", 1), Kind::unexpectedEnd},
        {"piece past the end", ProtoWriter().key(1, 2).varint(10).bytes + "abc", Kind::unexpectedEnd},
        {"group", ProtoWriter().key(5, 3).bytes, Kind::invalidData},
        {"end group", ProtoWriter().key(5, 4).bytes, Kind::invalidData},
        {"wire type 6", ProtoWriter().key(1, 6).bytes, Kind::invalidData},
        {"fixed64 past the end", ProtoWriter().key(9, 1).bytes + "1234", Kind::unexpectedEnd},
        {"fixed32 past the end", ProtoWriter().key(9, 5).bytes + "12", Kind::unexpectedEnd},
        {"tenth varint byte continues", ProtoWriter().key(9, 0).bytes + std::string(9, '\xFF') + "\x81", Kind::invalidData},
        {"length beyond 63 bits", ProtoWriter().key(1, 2).varint(std::uint64_t{1} << 63).bytes, Kind::invalidData},
        {"length of 2^62", ProtoWriter().key(1, 2).varint(std::uint64_t{1} << 62).bytes, Kind::unexpectedEnd},
        {"largest length", ProtoWriter().key(1, 2).varint(std::numeric_limits<std::uint64_t>::max()).bytes, Kind::invalidData},
        {"text not UTF-8", ProtoWriter().delimited(1, ProtoWriter().delimited(1, "\xC3(").bytes).bytes, Kind::invalidUtf8},
        {"score cut off inside the piece",
         ProtoWriter().delimited(1, ProtoWriter().key(2, 5).bytes + "12").bytes + piece, Kind::unexpectedEnd},
        {"text longer than its piece",
         ProtoWriter().delimited(1, ProtoWriter().key(1, 2).varint(5).bytes + "ab").bytes + piece, Kind::unexpectedEnd},
    };
    for (const auto& c : cases) {
        // A plain try block is used because EXPECT_THROW checks only the type, and the kind
        // matters here too.
        try {
            Proto::parse(c.bytes);
            ADD_FAILURE() << c.name << ": read";
        } catch (const Proto::ParseError& error) {
            EXPECT_EQ(error.kind(), c.kind) << c.name;
        }
        // The constructor must let the parser's error through with its type unchanged.
        EXPECT_THROW(SentencePieceTokenizer{c.bytes}, Proto::ParseError) << c.name;
    }
    // A tenth byte adds only its lowest bit, as bit 63 of an ignored varint.
    EXPECT_TRUE(Proto::parse(ProtoWriter().key(9, 0).bytes + std::string(9, '\xFF') + "\x7F").empty());
}

} // namespace
