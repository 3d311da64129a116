#pragma once
// The Supertonic 3 engine configuration ("tts.json"), the choice of vector estimator, the
// built-in voices and the voice styles read from their JSON files.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "Halvenmoor/ModelHub/RawValue.hpp"

namespace halvenmoor {

struct Supertonic3Config {
    struct AEConfig {
        int sampleRate = 44100;
        int baseChunkSize = 512;
        bool operator==(const AEConfig&) const = default;
    };
    struct TTLConfig {
        int chunkCompressFactor = 6;
        int latentDim = 24;
        bool operator==(const TTLConfig&) const = default;
    };
    AEConfig ae;
    TTLConfig ttl;
    bool operator==(const Supertonic3Config&) const = default;

    static Supertonic3Config defaults() { return {}; }
    /// Reads the JSON object with "ae" {"sample_rate", "base_chunk_size"} and "ttl"
    /// {"chunk_compress_factor", "latent_dim"}; every key is required, others are ignored.
    /// Throws std::runtime_error describing what is wrong.
    static Supertonic3Config decode(std::string_view json);
    std::string encode() const;

    /// Audio samples per latent frame, and channels of a latent frame.
    std::int64_t chunkSize() const;
    std::int64_t latentChannels() const;
};

enum class Supertonic3Quantization { int8, int6, int4 };
std::string_view rawValue(Supertonic3Quantization quantization);
std::optional<Supertonic3Quantization> caseForRawValue(std::type_identity<Supertonic3Quantization>,
                                                       std::string_view text);
template <> std::span<const Supertonic3Quantization> allCases<Supertonic3Quantization>();

/// Which vector-estimator model runs: one quantized model of flexible length, fixed-length
/// quantized bucket models, or one 16-bit float model of flexible length.
struct Supertonic3VectorEstimator {
    enum class Kind { dynamic, aneBucketed, fp16Dynamic };
    Kind kind = Kind::aneBucketed;
    /// Meaningless for fp16Dynamic.
    Supertonic3Quantization quantization = Supertonic3Quantization::int4;

    static Supertonic3VectorEstimator dynamic(Supertonic3Quantization q) { return {Kind::dynamic, q}; }
    static Supertonic3VectorEstimator aneBucketed(Supertonic3Quantization q) { return {Kind::aneBucketed, q}; }
    static Supertonic3VectorEstimator fp16Dynamic() { return {Kind::fp16Dynamic, Supertonic3Quantization::int8}; }
    /// The bucketed int4 models.
    static Supertonic3VectorEstimator defaultOption() { return aneBucketed(Supertonic3Quantization::int4); }

    /// "dyn-" or "ane-" and the quantization; none for fp16Dynamic.
    std::optional<std::string> veVariant() const;
    bool operator==(const Supertonic3VectorEstimator& other) const;
};

enum class Supertonic3Voice { f1, f2, f3, f4, f5, m1, m2, m3, m4, m5 };
/// "F1" … "F5", "M1" … "M5".
std::string_view rawValue(Supertonic3Voice voice);
std::optional<Supertonic3Voice> caseForRawValue(std::type_identity<Supertonic3Voice>, std::string_view text);
template <> std::span<const Supertonic3Voice> allCases<Supertonic3Voice>();
inline constexpr Supertonic3Voice supertonic3DefaultVoice = Supertonic3Voice::m1;
/// "voice_styles/" + raw value + ".json", inside the model repository.
std::string fileName(Supertonic3Voice voice);
/// The voice whose raw value is the name in capitals ("m1" and "M1" both give m1).
std::optional<Supertonic3Voice> supertonic3Voice(std::string_view name);

/// The content of one voice style file.
struct Supertonic3VoiceStyleData {
    struct Component {
        std::vector<std::vector<std::vector<float>>> data;
        std::vector<std::int64_t> dims;
        std::string type;
        bool operator==(const Component&) const = default;
    };
    Component styleTtl;
    Component styleDp;
    bool operator==(const Supertonic3VoiceStyleData&) const = default;

    /// Throws std::runtime_error describing what is wrong.
    static Supertonic3VoiceStyleData decode(std::string_view json);
    std::string encode() const;
};

/// A loaded voice style: both components flattened row-major with their shapes.
struct Supertonic3VoiceStyle {
    std::string name;
    std::vector<float> ttlValues;
    std::vector<std::int64_t> ttlDims;
    std::vector<float> dpValues;
    std::vector<std::int64_t> dpDims;

    /// Reads a style file; its text-to-latent style must be [1, 50, 256] and its duration style
    /// [1, 8, 16]. Throws Supertonic3Error: voiceStyleLoadFailed, voiceStyleShapeMismatch.
    static Supertonic3VoiceStyle load(const std::filesystem::path& file);
};

} // namespace halvenmoor
