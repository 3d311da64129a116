/*
 * Reads and writes the probability tables of a four-state word model and uses them to cut text
 * into words. The state number, 0 to 3, is the index into the start row, both sides of the
 * transition table and each emission row, so the file layout and the search depend on the same
 * numbering. Segmentation scores the states from left to right while noting the best predecessor,
 * walks those notes back from the last character, then cuts words where a state ends one.
 */
#include "Halvenmoor/TTS/TextFrontEnd/Mandarin/MandarinJiebaHmm.hpp"

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>

#include "Platform/Foundation/FileIO.hpp"
#include "Platform/Text/UnicodeText.hpp"

namespace halvenmoor {

int rawValue(JiebaHmmState state) { return static_cast<int>(state); }

// The range test comes first because the cast itself accepts numbers that name no state. The
// unnamed tag parameter carries no data; its type selects the enum.
std::optional<JiebaHmmState> caseForRawValue(std::type_identity<JiebaHmmState>, int raw) {
    if (raw < 0 || raw > 3) return std::nullopt;
    return static_cast<JiebaHmmState>(raw);
}

namespace {

std::string lowerHex(std::uint32_t value) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string text;
    // The body runs before the test so that 0 gives "0" and not an empty text. Digits come out
    // lowest first and are therefore inserted at the front.
    do {
        text.insert(text.begin(), digits[value & 0xF]);
        value >>= 4;
    } while (value != 0);
    return text;
}

// The caller must make sure that four bytes follow `offset`. The bytes 2D 4E 00 00 give 0x4E2D.
// Going through unsigned char matters where char is signed: a byte such as 0xE5 would otherwise
// widen to a negative number and set all the higher bits.
std::uint32_t readLittleUInt32(std::string_view bytes, std::size_t offset) {
    std::uint32_t value = 0;
    for (int index = 0; index < 4; ++index)
        value |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[offset + static_cast<std::size_t>(index)]))
                 << (8 * index);
    return value;
}

double readLittleFloat(std::string_view bytes, std::size_t offset) {
    return static_cast<double>(std::bit_cast<float>(readLittleUInt32(bytes, offset)));
}

void appendLittleUInt32(std::string& out, std::uint32_t value) {
    for (int index = 0; index < 4; ++index) out.push_back(static_cast<char>((value >> (8 * index)) & 0xFF));
}

void appendLittleFloat(std::string& out, double value) {
    // Narrowing loses nothing for values that were read from a file, since those began as 32-bit
    // floats; tables built in memory from doubles may be rounded.
    appendLittleUInt32(out, std::bit_cast<std::uint32_t>(static_cast<float>(value)));
}

// 4 bytes for the scalar and 4 × 4 for the floats, one float per state.
constexpr std::size_t jiebaEmitRecordSize = 20;

} // namespace

MandarinJiebaHmmTables::LoadError::LoadError(Kind kind, std::string name, std::size_t expected, std::size_t actual,
                                             const std::string& text)
    : std::runtime_error(text), kind_(kind), name_(std::move(name)), expected_(expected), actual_(actual) {}

MandarinJiebaHmmTables::LoadError MandarinJiebaHmmTables::LoadError::truncated(std::string name) {
    const std::string text = "Jieba HMM table " + name + " is truncated";
    return LoadError(Kind::truncated, std::move(name), 0, 0, text);
}

MandarinJiebaHmmTables::LoadError MandarinJiebaHmmTables::LoadError::wrongSize(std::string name, std::size_t expected,
                                                                               std::size_t actual) {
    // Composed before `name` is moved into the error.
    const std::string text = "Jieba HMM table " + name + " has size " + std::to_string(actual) + " bytes, expected " +
                             std::to_string(expected);
    return LoadError(Kind::wrongSize, std::move(name), expected, actual, text);
}

MandarinJiebaHmmTables MandarinJiebaHmmTables::load(const std::filesystem::path& directory) {
    const std::string start = platform::readFileContents(directory / "jieba_hmm_start.bin");
    const std::string trans = platform::readFileContents(directory / "jieba_hmm_trans.bin");
    const std::string emit = platform::readFileContents(directory / "jieba_hmm_emit.bin");
    return MandarinJiebaHmmTables(start, trans, emit);
}

MandarinJiebaHmmTables::MandarinJiebaHmmTables(std::string_view startData, std::string_view transData,
                                               std::string_view emitData) {
    if (startData.size() != 16) throw LoadError::wrongSize("start", 16, startData.size());
    for (std::size_t state = 0; state < 4; ++state) start_[state] = readLittleFloat(startData, 4 * state);
    if (transData.size() != 64) throw LoadError::wrongSize("trans", 64, transData.size());
    // Rows are from-states of 16 bytes each: the score for going from state 2 to state 0 lies at
    // byte 16 × 2 + 4 × 0 = 32.
    for (std::size_t from = 0; from < 4; ++from)
        for (std::size_t to = 0; to < 4; ++to) trans_[from][to] = readLittleFloat(transData, 16 * from + 4 * to);
    // Whole records keep each read in the loop below within the data. An empty table passes, and
    // segment() then treats each character as unknown.
    if (emitData.size() % jiebaEmitRecordSize != 0)
        throw LoadError::truncated("emit (size not a multiple of " + std::to_string(jiebaEmitRecordSize) + ")");
    emit_.reserve(emitData.size() / jiebaEmitRecordSize);
    for (std::size_t offset = 0; offset < emitData.size(); offset += jiebaEmitRecordSize) {
        const std::uint32_t scalar = readLittleUInt32(emitData, offset);
        // Surrogates and numbers above 0x10FFFF have no UTF-8 form and so cannot become a key.
        if (scalar > 0x10FFFF || (scalar >= 0xD800 && scalar <= 0xDFFF))
            throw LoadError::truncated("emit codepoint U+" + lowerHex(scalar));
        Row row;
        for (std::size_t state = 0; state < 4; ++state) row[state] = readLittleFloat(emitData, offset + 4 + 4 * state);
        std::string character;
        platform::appendUtf8(character, static_cast<char32_t>(scalar));
        // If a scalar occurs in two records, the later one replaces the earlier.
        emit_[std::move(character)] = row;
    }
}

MandarinJiebaHmmTables::MandarinJiebaHmmTables(Row start, std::array<Row, 4> trans,
                                               std::unordered_map<std::string, Row> emit)
    : start_(start), trans_(trans), emit_(std::move(emit)) {}

MandarinJiebaHmmTables::Encoded MandarinJiebaHmmTables::encoded() const {
    Encoded out;
    for (double value : start_) appendLittleFloat(out.start, value);
    for (const Row& row : trans_)
        for (double value : row) appendLittleFloat(out.trans, value);
    // The map has no fixed iteration order; sorting by scalar makes equal tables give equal bytes.
    // The pointers avoid copying rows and stay valid because this const method leaves the map
    // alone.
    std::vector<std::pair<char32_t, const Row*>> entries;
    entries.reserve(emit_.size());
    for (const auto& [character, row] : emit_)
        if (const auto scalar = platform::firstScalar(character)) entries.emplace_back(*scalar, &row);
    std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    out.emit.reserve(jiebaEmitRecordSize * entries.size());
    for (const auto& [scalar, row] : entries) {
        appendLittleUInt32(out.emit, static_cast<std::uint32_t>(scalar));
        for (double value : *row) appendLittleFloat(out.emit, value);
    }
    return out;
}

std::vector<std::string> MandarinJiebaHmm::segment(std::string_view text) const {
    const auto characters = platform::characters(text);
    const std::size_t count = characters.size();
    if (count == 0) return {};
    if (count == 1) return {std::string(text)};

    // Indices into the rows, with the same numbers as JiebaHmmState: begin, middle, end, single.
    constexpr std::size_t B = 0, M = 1, E = 2, S = 3;
    // Predecessors of each state in the order they are tried; the first wins a tie.
    static constexpr std::array<std::array<std::size_t, 2>, 4> predecessors{{{E, S}, {M, B}, {B, M}, {S, E}}};
    constexpr double minusInfinity = -std::numeric_limits<double>::infinity();
    const MandarinJiebaHmmTables::Row unknownRow{MandarinJiebaHmmTables::unknownCharLogProb,
                                                 MandarinJiebaHmmTables::unknownCharLogProb,
                                                 MandarinJiebaHmmTables::unknownCharLogProb,
                                                 MandarinJiebaHmmTables::unknownCharLogProb};
    // Returns a reference, so the fallback row has to live outside the lambda. That row is equal
    // in all states and so large that ordinary start and transition scores vanish when added to
    // it. Two unknown characters then tie between "two singles" and "one word", and the choice of
    // E at the end makes them one word.
    auto emissionOf = [&](std::string_view character) -> const MandarinJiebaHmmTables::Row& {
        const auto found = tables_.emit().find(std::string(character));
        return found == tables_.emit().end() ? unknownRow : found->second;
    };

    // Scores stay in doubles: sums of the unknown-character score overflow a float.
    std::vector<std::array<double, 4>> scores(count);
    std::vector<std::array<std::uint8_t, 4>> back(count);
    const auto& firstEmission = emissionOf(characters[0]);
    // A text can open only with a word's first character or a single one; minus infinity rules out
    // M and E.
    scores[0] = {tables_.start()[B] + firstEmission[B], minusInfinity, minusInfinity,
                 tables_.start()[S] + firstEmission[S]};
    back[0] = {B, M, E, S};
    for (std::size_t t = 1; t < count; ++t) {
        const auto& emission = emissionOf(characters[t]);
        for (std::size_t state = 0; state < 4; ++state) {
            // Starting from a listed predecessor keeps the back pointer valid even when both
            // scores are minus infinity and the comparison below never succeeds.
            std::size_t best = predecessors[state][0];
            double bestScore = minusInfinity;
            for (std::size_t previous : predecessors[state]) {
                // Log probabilities are added where probabilities would be multiplied. Only the
                // two listed predecessors are tried, so a transition such as B to S is never
                // taken, whatever the table holds for it.
                const double score = emission[state] + (scores[t - 1][previous] + tables_.trans()[previous][state]);
                if (score > bestScore) {
                    bestScore = score;
                    best = previous;
                }
            }
            scores[t][state] = bestScore;
            back[t][state] = static_cast<std::uint8_t>(best);
        }
    }

    std::vector<std::size_t> states(count);
    // The last character must close a word, so B and M are not considered; an equal score goes to
    // E.
    states[count - 1] = scores[count - 1][E] >= scores[count - 1][S] ? E : S;
    // Each back pointer at t names the state at t - 1. The loop stops at 1 because `t` is unsigned
    // and has nothing before 0 to look up.
    for (std::size_t t = count - 1; t >= 1; --t) states[t - 1] = back[t][states[t]];

    std::vector<std::string> words;
    // Relies on the characters being views that follow one another in `text`: the word is the byte
    // range from the start of one to the end of another.
    auto joined = [&](std::size_t from, std::size_t through) {
        const char* first = characters[from].data();
        const char* last = characters[through].data() + characters[through].size();
        return std::string(first, last);
    };
    std::size_t wordStart = 0;
    // The states B E S B M E cut six characters into three words: 0 to 1, 2 alone, and 3 to 5. B
    // and M add nothing themselves; their characters are taken up when the E arrives.
    for (std::size_t t = 0; t < count; ++t) {
        if (states[t] == E) {
            words.push_back(joined(wordStart, t));
            wordStart = t + 1;
        } else if (states[t] == S) {
            words.push_back(std::string(characters[t]));
            wordStart = t + 1;
        }
    }
    if (wordStart < count) words.push_back(joined(wordStart, count - 1));
    return words;
}

} // namespace halvenmoor
