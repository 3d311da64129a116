#pragma once
// Token ids of a unigram SentencePiece vocabulary. The vocabulary comes from the bytes of a
// SentencePiece model file (a protobuf ModelProto), read by a small reader of our own that keeps
// each piece's text and score; text is segmented by the Viterbi algorithm over Unicode scalars,
// with byte pieces ("<0xE2>") for scalars no piece covers. Encoding only.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace halvenmoor {

namespace SentencePieceProto {

struct Piece {
    std::string piece;
    float score = 0;
    bool operator==(const Piece&) const = default;
};

class ParseError : public std::runtime_error {
public:
    enum class Kind { invalidData, unexpectedEnd, invalidUtf8 };
    static ParseError invalidData();
    static ParseError unexpectedEnd();
    static ParseError invalidUtf8();
    Kind kind() const { return kind_; }

private:
    ParseError(Kind kind, const char* description) : std::runtime_error(description), kind_(kind) {}
    Kind kind_;
};

/// The pieces of a model file, in file order (a piece's id is its position). Throws ParseError.
std::vector<Piece> parse(std::string_view bytes);
/// One SentencePiece message. Throws ParseError.
Piece parsePiece(std::string_view bytes);

} // namespace SentencePieceProto

class SentencePieceTokenizer {
public:
    /// Throws SentencePieceProto::ParseError.
    explicit SentencePieceTokenizer(std::string_view modelData);

    /// The ids of the text in order: blanks become "▁", one "▁" goes in front, nothing else is
    /// normalised. A scalar that neither a piece nor byte pieces cover is left out.
    std::vector<int> encode(std::string_view text) const;

    const std::vector<SentencePieceProto::Piece>& pieces() const { return pieces_; }
    /// The id of a piece text (canonically equivalent texts are one piece; the last id wins).
    std::optional<int> pieceId(std::string_view text) const;
    std::size_t maxPieceLength() const { return maxPieceLength_; }
    float unknownScore() const { return unknownScore_; }
    /// The id of the byte piece of `byte`, or none.
    std::optional<int> byteId(std::uint8_t byte) const;

    /// The best segmentation of prepared scalars (their UTF-8 text and the byte offset of each
    /// scalar, the end included): piece ids and, for uncovered scalars, their byte ids.
    std::vector<int> viterbiSegment(std::string_view prepared, const std::vector<std::size_t>& scalarOffsets) const;
    /// The byte-piece ids of one scalar's UTF-8 bytes, or nothing when any byte lacks a piece.
    std::vector<int> byteIds(char32_t scalar) const;

private:
    struct TextHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
    };
    std::optional<int> lookup(std::string_view candidate) const;

    std::vector<SentencePieceProto::Piece> pieces_;
    std::unordered_map<std::string, int, TextHash, std::equal_to<>> pieceToId_;
    std::size_t maxPieceLength_ = 0;
    std::array<int, 256> byteToId_{};
    float unknownScore_ = -10;
};

} // namespace halvenmoor
