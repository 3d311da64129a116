#pragma once
// The two small records that feed the Kokoro synthesizer: the vocabulary ("vocab.json") that
// maps phoneme symbols to token ids, and a voice pack, 510 rows of 256 style values, one row per
// phoneme-string length. Packs are published as JSON rows and kept on disk as raw 32-bit floats
// in the machine's byte order (522,240 bytes).

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace halvenmoor {

class KokoroAneVocab {
public:
    /// One-character symbols (kept in canonical composition) to token ids.
    using Map = std::unordered_map<std::string, std::int32_t>;

    KokoroAneVocab() = default;
    explicit KokoroAneVocab(Map map);

    /// Reads "vocab.json": members named by exactly one character with an integral value inside
    /// 32 bits become entries; every other member is skipped. Throws KokoroAneError
    /// (vocabMissing, vocabParseFailed "expected top-level JSON object"), the read error, or the
    /// JSON parser's error.
    static KokoroAneVocab load(const std::filesystem::path& url);
    /// The number of Unicode scalars of the text: the unit of the length limit and voice row.
    static int phonemeLength(std::string_view text);

    /// 0, the ids of the scalars the map knows (others dropped), 0. Throws KokoroAneError
    /// (phonemeSequenceTooLong) for more than 510 scalars.
    std::vector<std::int32_t> encode(std::string_view phonemes) const;

    const Map& map() const { return map_; }

private:
    Map map_;
    std::unordered_map<char32_t, std::int32_t> scalarIds_;
};

class KokoroAneVoicePack {
public:
    static constexpr std::size_t elementCount = 510 * 256;
    static constexpr std::size_t byteCount = elementCount * sizeof(float);

    /// Throws KokoroAneError (invalidVoicePack "expected 130560 fp32 elements, got N").
    explicit KokoroAneVoicePack(std::vector<float> storage);

    /// Rows "1" to "510" of 256 numbers each. Throws the JSON parser's error or KokoroAneError
    /// (invalidVoicePack: "JSON voice pack is not an object", "JSON voice pack row K missing or
    /// not 256 numbers" for the first bad row).
    static KokoroAneVoicePack loadFromJSON(std::string_view json);
    /// The raw file. Throws KokoroAneError (voicePackMissing, invalidVoicePack for a size that is
    /// not whole floats or not a full pack) or the read error.
    static KokoroAneVoicePack load(const std::filesystem::path& url);

    /// The raw file's bytes.
    std::string binaryData() const;
    /// (styleS, styleTimbre) of the row for a phoneme count: row n − 1 kept within 0…509; styleS
    /// is the row's second half, styleTimbre its first.
    std::pair<std::vector<float>, std::vector<float>> slice(int phonemeCount) const;

    const std::vector<float>& storage() const { return storage_; }

private:
    std::vector<float> storage_;
};

} // namespace halvenmoor
