#pragma once
// Files of a tiny PocketTTS language pack made in the test: a SentencePiece model trained by
// spm_train on a small corpus, raw float constants, and voice safetensors files written entry by
// entry so that broken headers can be made too. Header-only so that the benchmarks share it.

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "Platform/Foundation/FileIO.hpp"
#include "TestSupport/RunCommand.hpp"

namespace halvenmoor::testing::pockettts {

inline const char* tinyCorpus() {
    return "the quick brown fox jumps over the lazy dog\n"
           "a tokenizer splits text into pieces and pieces into ids\n"
           "hello world, hello there; the weather is fine today\n"
           "she sells sea shells by the sea shore\n"
           "doctor smith met mister jones at the station on main street\n"
           "it was the best of times, it was the worst of times\n"
           "numbers like 1,000 and 3.5 appear in sentences too\n";
}

/// Trains a unigram model into `folder`/tiny.model and returns its path (empty on failure).
inline std::filesystem::path trainTinyTokenizer(const std::filesystem::path& folder) {
    std::filesystem::create_directories(folder);
    platform::writeFileAtomically(folder / "corpus.txt", tinyCorpus());
    testsupport::CommandOptions inFolder;
    inFolder.workingDirectory = folder;
    const auto trained = testsupport::runCommand(
        {"spm_train", "--input=corpus.txt", "--model_prefix=tiny", "--vocab_size=330", "--model_type=unigram",
         "--byte_fallback=true", "--normalization_rule_name=identity", "--remove_extra_whitespaces=false",
         "--hard_vocab_limit=false", "--num_threads=1", "--minloglevel=2"},
        inFolder);
    if (!trained.succeeded()) return {};
    return folder / "tiny.model";
}

inline std::string floatBytes(const std::vector<float>& values) {
    std::string bytes(values.size() * sizeof(float), '\0');
    if (!values.empty()) std::memcpy(bytes.data(), values.data(), bytes.size());
    return bytes;
}

/// Values start, start + step, … (count of them).
inline std::vector<float> rampValues(std::size_t count, float start = 0, float step = 1) {
    std::vector<float> values(count);
    for (std::size_t i = 0; i < count; ++i) values[i] = start + step * static_cast<float>(i);
    return values;
}

struct TinyPackOptions {
    int tableRows = 340;
    bool withBosBeforeVoice = true;
};

/// Writes `pack`/constants_bin with bos_emb.bin (0.5, 1.5, …), text_embed_table.bin (row r holds
/// r everywhere), tokenizer.model (copied) and bos_before_voice.bin (all −1).
inline void writeTinyConstants(const std::filesystem::path& pack, const std::filesystem::path& tokenizerModel,
                               const TinyPackOptions& options = {}) {
    const auto folder = pack / "constants_bin";
    std::filesystem::create_directories(folder);
    platform::writeFileAtomically(folder / "bos_emb.bin", floatBytes(rampValues(32, 0.5F)));
    std::vector<float> table;
    for (int row = 0; row < options.tableRows; ++row) table.insert(table.end(), 1024, static_cast<float>(row));
    platform::writeFileAtomically(folder / "text_embed_table.bin", floatBytes(table));
    std::filesystem::copy_file(tokenizerModel, folder / "tokenizer.model",
                               std::filesystem::copy_options::overwrite_existing);
    if (options.withBosBeforeVoice)
        platform::writeFileAtomically(folder / "bos_before_voice.bin", floatBytes(std::vector<float>(1024, -1.0F)));
}

/// One entry of a safetensors header, written as its JSON text, and the bytes it points at.
struct SafetensorsEntry {
    std::string name;
    std::string json; ///< the entry's value, e.g. {"dtype":"F32","shape":[…],"data_offsets":[a,b]}
};

/// A safetensors file: the 8-byte header length, the header object with the entries in the given
/// order, then `data`.
inline std::string safetensorsBytes(const std::vector<SafetensorsEntry>& entries, const std::string& data) {
    std::string header = "{";
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (i > 0) header += ",";
        header += "\"" + entries[i].name + "\":" + entries[i].json;
    }
    header += "}";
    std::string bytes(8, '\0');
    const std::uint64_t length = header.size();
    std::memcpy(bytes.data(), &length, sizeof(length));
    return bytes + header + data;
}

struct VoiceLayer {
    int index;
    int seqLen;
    std::int64_t offset;
    std::string offsetDtype = "I64";
};

/// A voice file with a cache tensor (values layer × 1000 + i) and an offset tensor per layer.
inline std::string voiceFileBytes(const std::vector<VoiceLayer>& layers) {
    std::vector<SafetensorsEntry> entries{{"__metadata__", R"({"format":"pt"})"}};
    std::string data;
    for (const auto& layer : layers) {
        const auto prefix = "transformer.layers." + std::to_string(layer.index) + ".self_attn/";
        std::vector<float> cache(static_cast<std::size_t>(2 * layer.seqLen * 1024));
        for (std::size_t i = 0; i < cache.size(); ++i) cache[i] = static_cast<float>(layer.index * 1000 + static_cast<int>(i % 1000));
        const auto begin = data.size();
        data += floatBytes(cache);
        entries.push_back({prefix + "cache", R"({"dtype":"F32","shape":[2,1,)" + std::to_string(layer.seqLen) +
                                                 R"(,16,64],"data_offsets":[)" + std::to_string(begin) + "," +
                                                 std::to_string(data.size()) + "]}"});
        const auto offsetBegin = data.size();
        std::string offsetBytes(8, '\0');
        std::memcpy(offsetBytes.data(), &layer.offset, sizeof(layer.offset));
        data += offsetBytes;
        entries.push_back({prefix + "offset", R"({"dtype":")" + layer.offsetDtype + R"(","shape":[1],"data_offsets":[)" +
                                                  std::to_string(offsetBegin) + "," + std::to_string(data.size()) + "]}"});
    }
    return safetensorsBytes(entries, data);
}

inline std::vector<VoiceLayer> voiceLayers(int count, int seqLen, std::int64_t offset) {
    std::vector<VoiceLayer> layers;
    for (int i = 0; i < count; ++i) layers.push_back({i, seqLen, offset});
    return layers;
}

} // namespace halvenmoor::testing::pockettts
