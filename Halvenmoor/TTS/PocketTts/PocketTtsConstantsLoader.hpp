#pragma once
// A PocketTTS language pack's constants (begin-of-sequence embedding, text embedding table,
// tokenizer, the embedding before a cloned voice) and its stored voices: safetensors files
// holding a snapshot of the transformer's key/value cache, read from "constants_bin".

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "Halvenmoor/TTS/TextFrontEnd/SentencePieceTokenizer.hpp"

namespace halvenmoor {

struct PocketTtsConstantsBundle {
    /// Exactly 32 values from "bos_emb.bin".
    std::vector<float> bosEmbedding;
    /// Rows of 1024 values one after another, from "text_embed_table.bin".
    std::vector<float> textEmbedTable;
    std::shared_ptr<const SentencePieceTokenizer> tokenizer;
    /// 1024 values from "bos_before_voice.bin"; none when the pack lacks the file.
    std::optional<std::vector<float>> bosBeforeVoice;
};

struct PocketTtsVoiceCacheSnapshot {
    struct LayerCache {
        /// The layer's [2, 1, N, 16, 64] cache, row-major: keys (index 0), then values.
        std::vector<float> cache;
        /// How many cache positions the layer has filled.
        std::int64_t offset = 0;
        bool operator==(const LayerCache&) const = default;
    };
    std::vector<LayerCache> layers;
    /// N, the positions every layer's cache holds.
    int cacheSeqLen = 0;
    bool operator==(const PocketTtsVoiceCacheSnapshot&) const = default;
};

/// A voice: the audio prompt of a cloned voice, or the cache snapshot of a stored one.
struct PocketTtsVoiceData {
    std::vector<float> audioPrompt;
    int promptLength = 0;
    std::optional<PocketTtsVoiceCacheSnapshot> cacheSnapshot;
    bool operator==(const PocketTtsVoiceData&) const = default;
};

class PocketTtsConstantsLoader {
public:
    class LoadError : public std::runtime_error {
    public:
        enum class Kind { fileNotFound, invalidSize, malformed, tokenizerLoadFailed };
        static LoadError fileNotFound(std::string what);
        static LoadError invalidSize(std::string what, std::int64_t expected, std::int64_t actual);
        static LoadError malformed(std::string what);
        static LoadError tokenizerLoadFailed(std::string what);

        Kind kind() const { return kind_; }
        const std::string& detail() const { return detail_; }
        std::int64_t expected() const { return expected_; }
        std::int64_t actual() const { return actual_; }

    private:
        LoadError(Kind kind, std::string detail, std::int64_t expected, std::int64_t actual);
        Kind kind_;
        std::string detail_;
        std::int64_t expected_ = 0;
        std::int64_t actual_ = 0;
    };

    /// Reads `packFolder`/"constants_bin". Throws LoadError or the file system's error.
    static PocketTtsConstantsBundle load(const std::filesystem::path& packFolder);
    /// Reads `packFolder`/"constants_bin"/<name>.safetensors, the name kept to its letters,
    /// numbers and "_". Throws LoadError or the file system's error.
    static PocketTtsVoiceData loadVoice(const std::string& name, const std::filesystem::path& packFolder);
    /// The name as its file is named: letters, numbers and "_" only.
    static std::string sanitizedVoiceName(const std::string& name);

    /// Little-endian 32-bit floats of a headerless file; trailing bytes of a partial value are
    /// ignored.
    static std::vector<float> readRawFloats(const std::filesystem::path& file);
};

} // namespace halvenmoor
