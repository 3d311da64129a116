/*
 * Loads a unigram vocabulary from protobuf bytes and splits text into the piece ids with the
 * highest total score. The constructor parses the model once, then builds the text-to-id map, the
 * longest piece length, the penalty for uncovered scalars and the byte-piece table, in that order
 * because the byte table is filled through the finished map. Encoding marks the word boundaries,
 * records where each scalar begins, and passes both to a Viterbi search that reads those tables
 * without changing them. Malformed model data surfaces as a ParseError from construction.
 */
#include "Halvenmoor/TTS/TextFrontEnd/SentencePieceTokenizer.hpp"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

#include "Platform/Text/UnicodeText.hpp"

namespace halvenmoor {

namespace SentencePieceProto {

ParseError ParseError::invalidData() { return ParseError(Kind::invalidData, "The SentencePiece model is not valid protobuf data."); }
ParseError ParseError::unexpectedEnd() { return ParseError(Kind::unexpectedEnd, "The SentencePiece model ends unexpectedly."); }
ParseError ParseError::invalidUtf8() { return ParseError(Kind::invalidUtf8, "A SentencePiece piece is not valid UTF-8."); }

namespace {

// Wire-format reading over one message's bytes; every length is checked against what is left.
class ProtoReader {
public:
    explicit ProtoReader(std::string_view bytes) : bytes_(bytes) {}

    bool atEnd() const { return position_ >= bytes_.size(); }
    std::size_t remaining() const { return bytes_.size() - position_; }

    // Seven payload bits per byte, lowest group first, with the high bit meaning that more follow:
    // 0xAC 0x02 gives 0x2C + (2 << 7) = 300.
    std::uint64_t varint() {
        std::uint64_t value = 0;
        for (int index = 0; index < 10; ++index) {
            if (atEnd()) throw ParseError::unexpectedEnd();
            const auto byte = static_cast<std::uint8_t>(bytes_[position_++]);
            // Nine bytes have already supplied 63 bits, so the tenth has room for just one more. A
            // continuation bit here is an error, while its bits 1 to 6 are dropped without
            // complaint.
            if (index == 9) {
                if (byte & 0x80) throw ParseError::invalidData();
                return value | (static_cast<std::uint64_t>(byte & 1) << 63);
            }
            value |= static_cast<std::uint64_t>(byte & 0x7F) << (7 * index);
            if (!(byte & 0x80)) return value;
        }
        return value;
    }

    std::string_view bytes(std::uint64_t count) {
        // Both checks run on the 64-bit count before it is narrowed to size_t, so a huge length
        // cannot wrap into a small one. The order also decides which error is reported.
        if (count > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) throw ParseError::invalidData();
        if (count > remaining()) throw ParseError::unexpectedEnd();
        const auto taken = bytes_.substr(position_, static_cast<std::size_t>(count));
        position_ += static_cast<std::size_t>(count);
        return taken;
    }

    std::string_view lengthDelimited() { return bytes(varint()); }

    /// Skips a field of the wire type; groups and the invalid types are refused.
    void skip(std::uint64_t wireType) {
        switch (wireType) {
        case 0: varint(); return;
        case 1: bytes(8); return;
        case 2: lengthDelimited(); return;
        case 5: bytes(4); return;
        default: throw ParseError::invalidData();
        }
    }

private:
    // Not owned: the views handed out by bytes() point into the caller's buffer and live no longer
    // than it does.
    std::string_view bytes_;
    std::size_t position_ = 0;
};

} // namespace

// Fields may come in any order, and a repeated one overwrites the earlier value. A missing text
// stays empty and a missing score stays 0; a known field number with another wire type is skipped
// like an unknown field.
Piece parsePiece(std::string_view message) {
    ProtoReader reader(message);
    Piece piece;
    while (!reader.atEnd()) {
        const auto key = reader.varint();
        // The low three bits are the wire type and the rest is the field number: 0x0A is field 1,
        // type 2, and 0x15 is field 2, type 5.
        const auto field = key >> 3, wireType = key & 7;
        if (field == 1 && wireType == 2) {
            const auto text = reader.lengthDelimited();
            if (!platform::isWellFormedUtf8(text)) throw ParseError::invalidUtf8();
            piece.piece = std::string(text);
        } else if (field == 2 && wireType == 5) {
            const auto raw = reader.bytes(4);
            std::uint32_t bits = 0;
            // The float is stored lowest byte first, so building the bits from index 3 down works
            // on any host byte order: 00 00 80 BF becomes 0xBF800000, which is -1.0.
            for (int index = 3; index >= 0; --index) bits = (bits << 8) | static_cast<std::uint8_t>(raw[static_cast<std::size_t>(index)]);
            std::memcpy(&piece.score, &bits, sizeof bits);
        } else {
            reader.skip(wireType);
        }
    }
    return piece;
}

std::vector<Piece> parse(std::string_view file) {
    ProtoReader reader(file);
    std::vector<Piece> pieces;
    while (!reader.atEnd()) {
        const auto key = reader.varint();
        if ((key >> 3) == 1 && (key & 7) == 2) {
            // Even an empty piece is kept, because dropping one would shift the id of everything
            // after it.
            pieces.push_back(parsePiece(reader.lengthDelimited()));
        } else {
            reader.skip(key & 7);
        }
    }
    return pieces;
}

} // namespace SentencePieceProto

SentencePieceTokenizer::SentencePieceTokenizer(std::string_view modelData) : pieces_(SentencePieceProto::parse(modelData)) {
    pieceToId_.reserve(pieces_.size());
    float lowest = 0;
    for (std::size_t id = 0; id < pieces_.size(); ++id) {
        const auto& piece = pieces_[id];
        // The key is the composed form, while pieces_ keeps the text as the file spells it. Plain
        // assignment lets a later duplicate replace the earlier id.
        pieceToId_[platform::canonicalComposition(piece.piece)] = static_cast<int>(id);
        maxPieceLength_ = std::max(maxPieceLength_, platform::scalars(piece.piece).size());
        if (piece.score < lowest) lowest = piece.score; // a NaN never lowers it
    }
    // Lies below every finite piece score, so an unknown step costs more than any single piece.
    // With a lowest score of -12.5 it is -22.5; with no negative score it is -10.
    unknownScore_ = lowest - 10;
    byteToId_.fill(-1);
    for (int byte = 0; byte < 256; ++byte) {
        char name[8];
        // The names need two uppercase hex digits to match the vocabulary's spelling; six
        // characters and the terminator fit the buffer.
        std::snprintf(name, sizeof name, "<0x%02X>", byte);
        if (const auto id = lookup(name)) byteToId_[static_cast<std::size_t>(byte)] = *id;
    }
}

std::optional<int> SentencePieceTokenizer::lookup(std::string_view candidate) const {
    auto found = pieceToId_.find(candidate);
    // The text is tried as given first, so composition is paid for only after a miss. ASCII is
    // already composed and needs no second try.
    if (found == pieceToId_.end() && !platform::isAscii(candidate)) {
        const auto composed = platform::canonicalComposition(candidate);
        if (composed != candidate) found = pieceToId_.find(std::string_view(composed));
    }
    if (found == pieceToId_.end()) return std::nullopt;
    return found->second;
}

std::optional<int> SentencePieceTokenizer::pieceId(std::string_view text) const { return lookup(text); }

std::optional<int> SentencePieceTokenizer::byteId(std::uint8_t byte) const {
    const int id = byteToId_[byte];
    return id < 0 ? std::nullopt : std::optional<int>(id);
}

std::vector<int> SentencePieceTokenizer::byteIds(char32_t scalar) const {
    std::string bytes;
    platform::appendUtf8(bytes, scalar);
    std::vector<int> ids;
    for (const char byte : bytes) {
        const auto id = byteId(static_cast<std::uint8_t>(byte));
        if (!id) return {};
        ids.push_back(*id);
    }
    return ids;
}

std::vector<int> SentencePieceTokenizer::encode(std::string_view text) const {
    if (text.empty()) return {};
    static constexpr std::string_view boundary = "\u2581";
    // Offsets hold the start of each prepared scalar plus the end. "a b" becomes "▁a▁b" with
    // offsets 0, 3, 4, 7, 8, since the boundary sign takes three bytes.
    std::string prepared(boundary);
    std::vector<std::size_t> offsets{0};
    offsets.reserve(text.size() + 2);
    for (const char32_t scalar : platform::scalars(text)) {
        offsets.push_back(prepared.size());
        if (scalar == U' ') {
            prepared += boundary;
        } else {
            platform::appendUtf8(prepared, scalar);
        }
    }
    offsets.push_back(prepared.size());
    return viterbiSegment(prepared, offsets);
}

std::vector<int> SentencePieceTokenizer::viterbiSegment(std::string_view prepared,
                                                        const std::vector<std::size_t>& offsets) const {
    const std::size_t n = offsets.empty() ? 0 : offsets.size() - 1;
    constexpr int unknownMarker = -1;
    // best[k] is the highest score of any path covering the first k scalars, and back[k] is the
    // last step of that path. Steps run forward, so best[j] is final once the loop reaches j.
    std::vector<float> best(n + 1, -std::numeric_limits<float>::infinity());
    struct Back {
        int id = 0;
        std::size_t start = 0;
    };
    std::vector<Back> back(n + 1);
    if (n == 0) return {};
    best[0] = 0;
    for (std::size_t j = 0; j < n; ++j) {
        const std::size_t longest = std::min(n - j, maxPieceLength_);
        bool singleIsPiece = false;
        for (std::size_t length = 1; length <= longest; ++length) {
            const auto candidate = prepared.substr(offsets[j], offsets[j + length] - offsets[j]);
            const auto id = lookup(candidate);
            if (!id) continue;
            if (length == 1) singleIsPiece = true;
            const float value = best[j] + pieces_[static_cast<std::size_t>(*id)].score;
            // Strictly greater, so on a tie the earlier start stays, which means the longer last
            // piece. A NaN score never passes.
            if (value > best[j + length]) {
                best[j + length] = value;
                back[j + length] = {*id, j};
            }
        }
        // The unknown step covers exactly one scalar and is offered only where that scalar is no
        // piece by itself, even if a longer piece starts here.
        if (!singleIsPiece) {
            const float value = best[j] + unknownScore_;
            if (value > best[j + 1]) {
                best[j + 1] = value;
                back[j + 1] = {unknownMarker, j};
            }
        }
    }
    std::vector<int> reversed;
    // The walk goes from the end to the front, so byte ids are added back to front as well; the
    // final reversal then restores both orders.
    for (std::size_t position = n; position > 0;) {
        const auto step = back[position];
        if (step.id == unknownMarker) {
            const auto scalars = platform::scalars(prepared.substr(offsets[step.start], offsets[step.start + 1] - offsets[step.start]));
            const auto ids = scalars.empty() ? std::vector<int>{} : byteIds(scalars.front());
            reversed.insert(reversed.end(), ids.rbegin(), ids.rend());
        } else {
            reversed.push_back(step.id);
        }
        // A position no path reaches keeps the start 0 and ends the walk, as the lattice does.
        position = step.start;
    }
    return {reversed.rbegin(), reversed.rend()};
}

} // namespace halvenmoor
