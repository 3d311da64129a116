/*
 * Reads and writes the engine configuration and the voice style data as JSON, and maps
 * quantizations and voices to the names used for model variants and files. Malformed JSON surfaces
 * as std::runtime_error from the two decode functions; Supertonic3VoiceStyle::load turns that into
 * a Supertonic3Error carrying the path, then checks both shapes and flattens the nested arrays.
 * The two constexpr arrays at the top back both allCases and the lookups by name, so a new
 * enumerator has to be added there as well.
 */
#include "Halvenmoor/TTS/Supertonic3/Supertonic3Config.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "Halvenmoor/TTS/Supertonic3/Supertonic3Constants.hpp"
#include "Platform/Text/UnicodeText.hpp"

namespace halvenmoor {
namespace {

constexpr std::array<Supertonic3Quantization, 3> supertonic3Quantizations{
    Supertonic3Quantization::int8, Supertonic3Quantization::int6, Supertonic3Quantization::int4};
constexpr std::array<Supertonic3Voice, 10> supertonic3Voices{
    Supertonic3Voice::f1, Supertonic3Voice::f2, Supertonic3Voice::f3, Supertonic3Voice::f4, Supertonic3Voice::f5,
    Supertonic3Voice::m1, Supertonic3Voice::m2, Supertonic3Voice::m3, Supertonic3Voice::m4, Supertonic3Voice::m5};

// An integer member of a JSON object that must be there.
int requiredConfigInteger(const nlohmann::json& object, const char* section, const char* key) {
    if (!object.is_object() || !object.contains(key)) throw std::runtime_error(std::string("missing key '") + section + "." + key + "'");
    const auto& value = object.at(key);
    // A JSON float is refused even when it is whole: 44100.0 fails here while 44100 passes.
    if (!value.is_number_integer()) throw std::runtime_error(std::string("'") + section + "." + key + "' is not an integer");
    // Read at 64 bits first, so that a value such as 3000000000 is caught by the range check
    // instead of being cut down to int.
    const auto number = value.get<std::int64_t>();
    if (number < INT32_MIN || number > INT32_MAX) throw std::runtime_error(std::string("'") + section + "." + key + "' is out of range");
    return static_cast<int>(number);
}

Supertonic3VoiceStyleData::Component decodeStyleComponent(const nlohmann::json& object, const char* key) {
    if (!object.contains(key) || !object.at(key).is_object()) throw std::runtime_error(std::string("missing key '") + key + "'");
    const auto& component = object.at(key);
    for (const char* field : {"data", "dims", "type"})
        if (!component.contains(field)) throw std::runtime_error(std::string("missing key '") + key + "." + field + "'");
    Supertonic3VoiceStyleData::Component result;
    // A member of the wrong type makes the JSON library throw its own exception type, which is not
    // a std::runtime_error; rethrowing keeps the header's promise and adds the key name.
    try {
        result.data = component.at("data").get<std::vector<std::vector<std::vector<float>>>>();
        result.dims = component.at("dims").get<std::vector<std::int64_t>>();
        result.type = component.at("type").get<std::string>();
    } catch (const nlohmann::json::exception& error) {
        throw std::runtime_error(std::string("'") + key + "': " + error.what());
    }
    return result;
}

nlohmann::json encodeStyleComponent(const Supertonic3VoiceStyleData::Component& component) {
    return {{"data", component.data}, {"dims", component.dims}, {"type", component.type}};
}

// Walks planes, then rows, then values, so the last dimension varies fastest. The dims serve only
// to size the reservation.
std::vector<float> flattenedStyle(const Supertonic3VoiceStyleData::Component& component) {
    std::size_t reserve = 1;
    // A negative dimension counts as 0, since the cast would otherwise make it a huge unsigned
    // number. The text-to-latent shape gives 1 * 50 * 256 = 12800.
    for (const auto dim : component.dims) reserve *= static_cast<std::size_t>(std::max<std::int64_t>(dim, 0));
    std::vector<float> values;
    // The cap of 16777216 elements limits only the memory taken up front; the vector still grows
    // past it if needed.
    values.reserve(std::min<std::size_t>(reserve, 1u << 24));
    for (const auto& plane : component.data)
        for (const auto& row : plane) values.insert(values.end(), row.begin(), row.end());
    return values;
}

} // namespace

Supertonic3Config Supertonic3Config::decode(std::string_view json) {
    nlohmann::json document;
    try {
        document = nlohmann::json::parse(json);
    } catch (const nlohmann::json::exception& error) {
        throw std::runtime_error(error.what());
    }
    if (!document.is_object()) throw std::runtime_error("tts.json is not a JSON object");
    if (!document.contains("ae")) throw std::runtime_error("missing key 'ae'");
    if (!document.contains("ttl")) throw std::runtime_error("missing key 'ttl'");
    Supertonic3Config config;
    config.ae.sampleRate = requiredConfigInteger(document.at("ae"), "ae", "sample_rate");
    config.ae.baseChunkSize = requiredConfigInteger(document.at("ae"), "ae", "base_chunk_size");
    config.ttl.chunkCompressFactor = requiredConfigInteger(document.at("ttl"), "ttl", "chunk_compress_factor");
    config.ttl.latentDim = requiredConfigInteger(document.at("ttl"), "ttl", "latent_dim");
    return config;
}

std::string Supertonic3Config::encode() const {
    return nlohmann::json{{"ae", {{"sample_rate", ae.sampleRate}, {"base_chunk_size", ae.baseChunkSize}}},
                          {"ttl", {{"chunk_compress_factor", ttl.chunkCompressFactor}, {"latent_dim", ttl.latentDim}}}}
        .dump();
}

// One operand is widened before multiplying, so the product is computed at 64 bits. The defaults
// give 512 * 6 = 3072 samples, about 70 ms at 44100 Hz.
std::int64_t Supertonic3Config::chunkSize() const {
    return static_cast<std::int64_t>(ae.baseChunkSize) * ttl.chunkCompressFactor;
}

std::int64_t Supertonic3Config::latentChannels() const {
    return static_cast<std::int64_t>(ttl.latentDim) * ttl.chunkCompressFactor;
}

std::string_view rawValue(Supertonic3Quantization quantization) {
    switch (quantization) {
    case Supertonic3Quantization::int8: return "int8";
    case Supertonic3Quantization::int6: return "int6";
    case Supertonic3Quantization::int4: return "int4";
    }
    return "int8";
}

// The tag argument tells this overload from the voice one, as overloads cannot differ by return
// type alone.
std::optional<Supertonic3Quantization> caseForRawValue(std::type_identity<Supertonic3Quantization>, std::string_view text) {
    return caseWithRawValue(supertonic3Quantizations, text);
}

template <> std::span<const Supertonic3Quantization> allCases<Supertonic3Quantization>() {
    return supertonic3Quantizations;
}

// The default option, bucketed int4, yields "ane-int4". An empty result means that the
// quantization plays no part in the choice.
std::optional<std::string> Supertonic3VectorEstimator::veVariant() const {
    switch (kind) {
    case Kind::dynamic: return "dyn-" + std::string(rawValue(quantization));
    case Kind::aneBucketed: return "ane-" + std::string(rawValue(quantization));
    case Kind::fp16Dynamic: return std::nullopt;
    }
    return std::nullopt;
}

// Two fp16Dynamic values are equal whatever quantization they carry, because that field has no
// meaning for them.
bool Supertonic3VectorEstimator::operator==(const Supertonic3VectorEstimator& other) const {
    return kind == other.kind && (kind == Kind::fp16Dynamic || quantization == other.quantization);
}

std::string_view rawValue(Supertonic3Voice voice) {
    // Indexed by the enumerator's value, so the names must follow the enum's order: m1 has the
    // value 5 and gives "M1".
    static constexpr std::array<std::string_view, 10> names{"F1", "F2", "F3", "F4", "F5", "M1", "M2", "M3", "M4", "M5"};
    return names[static_cast<std::size_t>(voice)];
}

std::optional<Supertonic3Voice> caseForRawValue(std::type_identity<Supertonic3Voice>, std::string_view text) {
    return caseWithRawValue(supertonic3Voices, text);
}

template <> std::span<const Supertonic3Voice> allCases<Supertonic3Voice>() { return supertonic3Voices; }

std::string fileName(Supertonic3Voice voice) { return "voice_styles/" + std::string(rawValue(voice)) + ".json"; }

std::optional<Supertonic3Voice> supertonic3Voice(std::string_view name) {
    return fromRawValue<Supertonic3Voice>(platform::uppercased(name));
}

Supertonic3VoiceStyleData Supertonic3VoiceStyleData::decode(std::string_view json) {
    nlohmann::json document;
    try {
        document = nlohmann::json::parse(json);
    } catch (const nlohmann::json::exception& error) {
        throw std::runtime_error(error.what());
    }
    if (!document.is_object()) throw std::runtime_error("the voice style is not a JSON object");
    // Braced initializers are evaluated left to right, so a problem in style_ttl is reported
    // before one in style_dp.
    return {decodeStyleComponent(document, "style_ttl"), decodeStyleComponent(document, "style_dp")};
}

std::string Supertonic3VoiceStyleData::encode() const {
    return nlohmann::json{{"style_ttl", encodeStyleComponent(styleTtl)}, {"style_dp", encodeStyleComponent(styleDp)}}
        .dump();
}

Supertonic3VoiceStyle Supertonic3VoiceStyle::load(const std::filesystem::path& file) {
    std::string bytes;
    {
        // The inner block closes the file before parsing starts. An empty file gets through it and
        // is then refused by decode, as empty text is not valid JSON.
        std::ifstream input(file, std::ios::binary);
        if (!input) throw Supertonic3Error::voiceStyleLoadFailed(file.string(), "The file could not be opened.");
        std::ostringstream buffer;
        buffer << input.rdbuf();
        if (input.bad()) throw Supertonic3Error::voiceStyleLoadFailed(file.string(), "The file could not be read.");
        bytes = buffer.str();
    }
    Supertonic3VoiceStyleData data;
    try {
        data = Supertonic3VoiceStyleData::decode(bytes);
    } catch (const std::exception& error) {
        // The "decode: " prefix sets a problem with the content apart from the open and read
        // failures above, which share the same error kind.
        throw Supertonic3Error::voiceStyleLoadFailed(file.string(), std::string("decode: ") + error.what());
    }
    const std::vector<std::int64_t> ttlShape{1, Supertonic3Constants::ttlStyleTokens, Supertonic3Constants::ttlStyleDim};
    const std::vector<std::int64_t> dpShape{1, Supertonic3Constants::dpStyleTokens, Supertonic3Constants::dpStyleDim};
    // Whole vectors are compared, so a shape with the right element count but another rank, such
    // as [50, 256], is refused too.
    if (data.styleTtl.dims != ttlShape)
        throw Supertonic3Error::voiceStyleShapeMismatch("style_ttl", ttlShape, data.styleTtl.dims);
    if (data.styleDp.dims != dpShape) throw Supertonic3Error::voiceStyleShapeMismatch("style_dp", dpShape, data.styleDp.dims);
    Supertonic3VoiceStyle style;
    // The name comes from the file and not from the JSON: "M1.json" gives "M1".
    style.name = file.stem().string();
    style.ttlValues = flattenedStyle(data.styleTtl);
    style.ttlDims = data.styleTtl.dims;
    style.dpValues = flattenedStyle(data.styleDp);
    style.dpDims = data.styleDp.dims;
    return style;
}

} // namespace halvenmoor
