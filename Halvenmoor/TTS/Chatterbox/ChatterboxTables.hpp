#pragma once
// The embedding tables and the built-in voice of the Chatterbox model sets, read from
// safetensors files ("tables/tables.safetensors", "tables/voice-default.safetensors"), and the
// reader of those files. The reader keeps the whole file and decodes F32, F16 and I32 tensors
// on request; every format problem is ChatterboxError::malformedAsset.

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "Halvenmoor/TTS/Chatterbox/ChatterboxConstants.hpp"

namespace halvenmoor {

struct ChatterboxTables {
    /// rows × cols floats, row after row.
    struct Table {
        std::int64_t rows = 0;
        std::int64_t cols = 0;
        std::vector<float> values;

        const float* row(std::int64_t index) const { return values.data() + index * cols; }
        bool operator==(const Table&) const = default;
    };

    /// A voice: conditioning rows, the reference speech tokens, their mel frames (two per token,
    /// 80 wide) and the 192-value speaker embedding.
    struct Voice {
        Table condEmb;
        std::vector<std::int32_t> promptTokens;
        Table promptFeat;
        std::vector<float> embedding;

        /// Reads "t3_cond_emb", "prompt_feat", "prompt_token" and "embedding", in this order.
        static Voice read(const std::filesystem::path& url);
        bool operator==(const Voice&) const = default;
    };

    /// The Nano set's two tables.
    struct Nano {
        Table textEmb;
        Table speechEmb;
        bool operator==(const Nano&) const = default;
    };

    Table textEmb;
    Table speechEmb;
    Table textPos;
    Table speechPos;

    /// Reads "text_emb", "speech_emb", "text_pos_emb" and "speech_pos_emb", in this order.
    static ChatterboxTables read(const std::filesystem::path& url);

    /// The multilingual set's check: every table `hiddenSize` wide with at least the text
    /// vocabulary, the logits width, the prefill window and the context as rows ("tables
    /// dimensions mismatch"); then the voice ("voice dimensions mismatch").
    static void validateDimensions(const ChatterboxTables& tables, const Voice& voice,
                                   const ChatterboxDimensions& dimensions = ChatterboxDimensions::multilingual());
    /// The voice check both sets share: conditioning `hiddenSize` wide, 80-wide prompt frames,
    /// at most 1000 of them (fewer when `melFrameBucket` is smaller) and two per prompt token, a 192-value embedding.
    static void validateVoice(const Voice& voice, const ChatterboxDimensions& dimensions);

    bool operator==(const ChatterboxTables&) const = default;
};

namespace chatterbox_internal {

/// One safetensors file in memory.
class SafetensorsFile {
public:
    struct Entry {
        std::string dtype;
        std::vector<std::int64_t> shape;
        /// Byte range begin..<end relative to the data area.
        std::int64_t begin = 0;
        std::int64_t end = 0;
    };

    /// Reads and checks the file. A read failure and a JSON syntax error pass through as they are.
    explicit SafetensorsFile(const std::filesystem::path& url);

    const Entry& entry(const std::string& name) const;
    std::vector<float> floatArray(const std::string& name) const;
    std::vector<std::int32_t> int32Array(const std::string& name) const;
    ChatterboxTables::Table table(const std::string& name) const;

    const std::map<std::string, Entry>& entries() const { return entries_; }
    std::int64_t dataStart() const { return dataStart_; }

private:
    std::string data_;
    std::map<std::string, Entry> entries_;
    std::int64_t dataStart_ = 0;
};

} // namespace chatterbox_internal
} // namespace halvenmoor
