#pragma once
// The jieba word-structure HMM: each character begins, continues or ends a word, or is a word
// alone; a Viterbi search over these four states cuts runs of Chinese characters into words.
// Its log-probability tables are three little-endian files: "jieba_hmm_start.bin" (4 floats),
// "jieba_hmm_trans.bin" (4 × 4 floats, row = from-state) and "jieba_hmm_emit.bin" (20-byte
// records: UInt32 scalar, 4 floats).

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <vector>

namespace halvenmoor {

enum class JiebaHmmState : std::uint8_t { begin = 0, middle = 1, end = 2, single = 3 };

int rawValue(JiebaHmmState state);
std::optional<JiebaHmmState> caseForRawValue(std::type_identity<JiebaHmmState>, int raw);

class MandarinJiebaHmmTables {
public:
    using Row = std::array<double, 4>;

    class LoadError : public std::runtime_error {
    public:
        enum class Kind { truncated, wrongSize };
        /// "Jieba HMM table " + name + " is truncated".
        static LoadError truncated(std::string name);
        /// "Jieba HMM table " + name + " has size " + actual + " bytes, expected " + expected.
        static LoadError wrongSize(std::string name, std::size_t expected, std::size_t actual);

        Kind kind() const { return kind_; }
        const std::string& name() const { return name_; }
        std::size_t expected() const { return expected_; }
        std::size_t actual() const { return actual_; }

    private:
        LoadError(Kind kind, std::string name, std::size_t expected, std::size_t actual, const std::string& text);
        Kind kind_;
        std::string name_;
        std::size_t expected_;
        std::size_t actual_;
    };

    /// The score of a character the emission table lacks, in every state (fits a 32-bit float).
    static constexpr double unknownCharLogProb = -3.14e38;

    /// Reads the three files (all before parsing any); read errors are platform::FileError.
    static MandarinJiebaHmmTables load(const std::filesystem::path& directory);
    /// Parses the three file images; throws LoadError.
    MandarinJiebaHmmTables(std::string_view startData, std::string_view transData, std::string_view emitData);
    /// Emission rows keyed by one-scalar characters.
    MandarinJiebaHmmTables(Row start, std::array<Row, 4> trans, std::unordered_map<std::string, Row> emit);

    struct Encoded {
        std::string start;
        std::string trans;
        std::string emit;
    };
    /// The three file images; emission records ascending by scalar.
    Encoded encoded() const;

    const Row& start() const { return start_; }
    const std::array<Row, 4>& trans() const { return trans_; }
    const std::unordered_map<std::string, Row>& emit() const { return emit_; }

private:
    Row start_{};
    std::array<Row, 4> trans_{};
    std::unordered_map<std::string, Row> emit_;
};

class MandarinJiebaHmm {
public:
    explicit MandarinJiebaHmm(MandarinJiebaHmmTables tables) : tables_(std::move(tables)) {}
    const MandarinJiebaHmmTables& tables() const { return tables_; }

    /// The words of the text, in order; joined they give the text back.
    std::vector<std::string> segment(std::string_view text) const;

private:
    MandarinJiebaHmmTables tables_;
};

} // namespace halvenmoor
