/*
 * Reads the streaming models' geometry from JSON and turns audio samples into the log-mel arrays
 * their encoder takes. Both fromFile functions pull their keys through one reader that supplies
 * defaults and throws on out-of-range values, so a config is returned only if its values passed
 * the checks. The multilingual config later resolves language codes against the prompt dictionary
 * it read. The chunk-size functions work apart from the metadata and map an enumerator to
 * milliseconds, a repository and a folder name.
 */
#include "Halvenmoor/ASR/Streaming/Nemotron/NemotronStreamingConfig.hpp"

#include "Halvenmoor/ASR/Recognizer/ASRError.hpp"
#include "Halvenmoor/Audio/AudioMelSpectrogram.hpp"
#include "Platform/Foundation/Json.hpp"
#include "Platform/ML/MLMultiArray.hpp"

#include <algorithm>
#include <array>
#include <limits>

#include <nlohmann/json.hpp>

namespace halvenmoor {

namespace {

// caseForRawValue searches this list and allCases returns it, so an enumerator missing here cannot
// be found by its number.
constexpr std::array<NemotronChunkSize, 3> nemotronChunkSizes{NemotronChunkSize::ms2240, NemotronChunkSize::ms1120,
                                                              NemotronChunkSize::ms560};

constexpr std::int64_t nemotronIdMax = std::numeric_limits<std::int32_t>::max();
// Limits that keep every array the recognizers size from the file small enough to allocate.
constexpr std::int64_t nemotronMaxMelBins = 1024;
constexpr std::int64_t nemotronMaxMelFrames = 20000;
constexpr std::int64_t nemotronMaxWidth = 16384;
constexpr std::int64_t nemotronMaxLayers = 64;
// This is 268,435,456 elements, or 1 GiB as 32-bit floats, and it applies to each shape
// separately.
constexpr std::int64_t nemotronMaxCacheElements = std::int64_t{1} << 28;
constexpr std::size_t nemotronMaxCacheRank = 8;

// Reads the keys of one "metadata.json": a missing or wrong-typed value gives the default, a value
// of the right type outside its range is an error naming the key.
class NemotronMetadataReader {
public:
    // The file is parsed in the initialiser list, so read and parse errors leave before the object
    // check. That check lets the later lookups assume an object.
    NemotronMetadataReader(const std::filesystem::path& path, std::string label, const char* formatMessage)
        : document_(platform::readJsonFile(path)), label_(std::move(label)) {
        if (!document_.is_object()) throw ASRError::processingFailed(formatMessage);
    }

    // The range check covers the fallback too, so a computed default has to fit the limits. A
    // value written as 1120.0 is not a JSON integer and takes the fallback.
    std::int64_t integer(const char* key, std::int64_t fallback, std::int64_t minimum, std::int64_t maximum) const {
        std::int64_t value = fallback;
        if (const auto found = document_.find(key); found != document_.end() && found->is_number_integer())
            value = integerValue(key, *found);
        if (value < minimum || value > maximum)
            fail(key, "must be between " + std::to_string(minimum) + " and " + std::to_string(maximum));
        return value;
    }

    // One non-integer entry discards the whole list for the fallback, but an empty array counts as
    // a real value and is an error.
    std::vector<std::int64_t> shape(const char* key, std::vector<std::int64_t> fallback) const {
        if (const auto values = integerList(key)) fallback = *values;
        if (fallback.empty() || fallback.size() > nemotronMaxCacheRank)
            fail(key, "must list 1 to " + std::to_string(nemotronMaxCacheRank) + " dimensions");
        std::int64_t elements = 1;
        for (const std::int64_t dimension : fallback) {
            if (dimension < 1) fail(key, "must hold positive dimensions");
            // Dividing before multiplying keeps the product from overflowing. After dimensions 1,
            // 24 and 70 the product is 1680, so the next one may be at most 159783. The check
            // above keeps the divisor from becoming zero.
            if (dimension > nemotronMaxCacheElements / elements)
                fail(key, "describes more than " + std::to_string(nemotronMaxCacheElements) + " elements");
            elements *= dimension;
        }
        return fallback;
    }

    // A missing key or a list with a non-integer entry gives an empty set, and repeated ids merge
    // into one. A negative or too large id still throws.
    std::set<std::int64_t> idSet(const char* key) const {
        std::set<std::int64_t> ids;
        if (const auto values = integerList(key)) {
            for (const std::int64_t id : *values) {
                checkId(key, id);
                ids.insert(id);
            }
        }
        return ids;
    }

    // The file's object replaces the fallback and is not merged with it, so an empty object gives
    // a dictionary without "auto".
    std::map<std::string, std::int64_t> idDictionary(const char* key, std::map<std::string, std::int64_t> fallback) const {
        const auto found = document_.find(key);
        if (found == document_.end() || !found->is_object()) return fallback;
        std::map<std::string, std::int64_t> entries;
        for (const auto& [name, value] : found->items()) {
            if (!value.is_number_integer()) return fallback;
            entries[name] = integerValue(key, value);
        }
        // Ids are range-checked only once every value is known to be an integer, so {"a": -1, "b":
        // "x"} gives the fallback and not an error.
        for (const auto& [name, id] : entries) checkId(key, id);
        return entries;
    }

    void checkId(const char* key, std::int64_t id) const {
        if (id < 0 || id > nemotronIdMax) fail(key, "must hold ids between 0 and " + std::to_string(nemotronIdMax));
    }

private:
    // Nothing means "use the default", while an empty array comes back as an empty list. shape
    // rejects that empty list and idSet accepts it.
    std::optional<std::vector<std::int64_t>> integerList(const char* key) const {
        const auto found = document_.find(key);
        if (found == document_.end() || !found->is_array()) return std::nullopt;
        std::vector<std::int64_t> values;
        for (const auto& item : *found) {
            if (!item.is_number_integer()) return std::nullopt;
            values.push_back(integerValue(key, item));
        }
        return values;
    }

    std::int64_t integerValue(const char* key, const nlohmann::json& value) const {
        // The parser stores non-negative integers as unsigned, so 9223372036854775808 would become
        // negative in the conversion below and be reported as the wrong problem.
        if (value.is_number_unsigned() &&
            value.get<std::uint64_t>() > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            fail(key, "is too large");
        return value.get<std::int64_t>();
    }

    // Gives messages such as: Invalid metadata.json: "vocab_size" must be between 1 and
    // 2147483647.
    [[noreturn]] void fail(const char* key, const std::string& problem) const {
        throw ASRError::processingFailed("Invalid " + label_ + ": \"" + key + "\" " + problem);
    }

    nlohmann::json document_;
    std::string label_;
};

// Only the bytes A to Z change, whatever the locale, so UTF-8 sequences for other letters pass
// through intact.
std::string asciiLowercased(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

std::string asciiUppercased(std::string text) {
    for (char& c : text)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return text;
}

// Splits at the first "-" that ends a non-empty part; empty parts are dropped, the second part
// keeps any further hyphens.
std::vector<std::string> splitLanguageCode(const std::string& code) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (std::size_t i = 0; i < code.size(); ++i) {
        if (code[i] != '-') continue;
        if (i > start) parts.push_back(code.substr(start, i - start));
        start = i + 1;
        // Stopping here leaves start just after the hyphen, so the remainder becomes the second
        // part in one piece: "zh-Hant-TW" gives "zh" and "Hant-TW". For "-en" no part exists yet
        // at the hyphen, and the result is just "en".
        if (parts.size() == 1) break;
    }
    if (start < code.size()) parts.push_back(code.substr(start));
    return parts;
}

} // namespace

int rawValue(NemotronChunkSize size) {
    switch (size) {
    case NemotronChunkSize::ms2240: return 2240;
    case NemotronChunkSize::ms1120: return 1120;
    case NemotronChunkSize::ms560: return 560;
    }
    // Reached only by a value that is no enumerator, such as a cast integer; repository falls back
    // to the same 2240 ms case.
    return 2240;
}

// The unnamed first parameter only carries the enum type, which lets overloads for other enums
// share this name and the int argument.
std::optional<NemotronChunkSize> caseForRawValue(std::type_identity<NemotronChunkSize>, int value) {
    for (const auto size : nemotronChunkSizes)
        if (rawValue(size) == value) return size;
    return std::nullopt;
}

// The span points into a constant with static lifetime, so callers may keep it.
template <> std::span<const NemotronChunkSize> allCases<NemotronChunkSize>() { return nemotronChunkSizes; }

Repo repository(NemotronChunkSize size) {
    switch (size) {
    case NemotronChunkSize::ms2240: return Repo::nemotronStreaming2240;
    case NemotronChunkSize::ms1120: return Repo::nemotronStreaming1120;
    case NemotronChunkSize::ms560: return Repo::nemotronStreaming560;
    }
    return Repo::nemotronStreaming2240;
}

std::string subdirectory(NemotronChunkSize size) { return "nemotron_coreml_" + std::to_string(rawValue(size)) + "ms"; }

// The fallbacks fit together: 9 cached frames and 112 new ones make the 121 total frames. Keys are
// checked one at a time and not against each other.
NemotronStreamingConfig NemotronStreamingConfig::fromFile(const std::filesystem::path& metadataPath) {
    const NemotronMetadataReader reader(metadataPath, "metadata.json", "Invalid metadata.json format");
    NemotronStreamingConfig config;
    config.sampleRate = reader.integer("sample_rate", 16000, 1, 1'000'000);
    config.melFeatures = reader.integer("mel_features", 128, 1, nemotronMaxMelBins);
    config.chunkMelFrames = reader.integer("chunk_mel_frames", 112, 1, nemotronMaxMelFrames);
    config.chunkMs = reader.integer("chunk_ms", 1120, 1, nemotronMaxMelFrames * 10);
    config.preEncodeCache = reader.integer("pre_encode_cache", 9, 0, nemotronMaxMelFrames);
    config.totalMelFrames = reader.integer("total_mel_frames", 121, 1, nemotronMaxMelFrames);
    config.vocabSize = reader.integer("vocab_size", 1024, 1, nemotronIdMax);
    config.blankIdx = reader.integer("blank_idx", 1024, 0, nemotronIdMax);
    config.encoderDim = reader.integer("encoder_dim", 1024, 1, nemotronMaxWidth);
    config.decoderHidden = reader.integer("decoder_hidden", 640, 1, nemotronMaxWidth);
    config.decoderLayers = reader.integer("decoder_layers", 2, 1, nemotronMaxLayers);
    config.cacheChannelShape = reader.shape("cache_channel_shape", {1, 24, 70, 1024});
    config.cacheTimeShape = reader.shape("cache_time_shape", {1, 24, 1024, 8});
    return config;
}

NemotronMultilingualStreamingConfig NemotronMultilingualStreamingConfig::fromFile(const std::filesystem::path& metadataPath) {
    const NemotronMetadataReader reader(metadataPath, "multilingual metadata.json",
                                        "Invalid multilingual metadata.json format");
    NemotronMultilingualStreamingConfig config;
    // Read in this order: the computed defaults see the values read before them.
    config.chunkMelFrames = reader.integer("chunk_mel_frames", 112, 1, nemotronMaxMelFrames);
    config.sampleRate = reader.integer("sample_rate", 16000, 1, 1'000'000);
    config.melFeatures = reader.integer("mel_features", 128, 1, nemotronMaxMelBins);
    // If the file holds only chunk_mel_frames with the value 56, this gives 560 ms and
    // total_mel_frames becomes 65.
    config.chunkMs = reader.integer("chunk_ms", config.chunkMelFrames * 10, 1, nemotronMaxMelFrames * 10);
    config.preEncodeCache = reader.integer("pre_encode_cache", 9, 0, nemotronMaxMelFrames);
    // The upper limit is raised by 9 so that the largest allowed chunk, 20000 frames, still
    // accepts its own default of 20009.
    config.totalMelFrames = reader.integer("total_mel_frames", config.chunkMelFrames + 9, 1, nemotronMaxMelFrames + 9);
    config.vocabSize = reader.integer("vocab_size", 13087, 1, nemotronIdMax);
    config.blankIdx = reader.integer("blank_idx", config.vocabSize, 0, nemotronIdMax);
    config.encoderDim = reader.integer("encoder_dim", 1024, 1, nemotronMaxWidth);
    config.decoderHidden = reader.integer("decoder_hidden", 640, 1, nemotronMaxWidth);
    config.decoderLayers = reader.integer("decoder_layers", 2, 1, nemotronMaxLayers);
    config.cacheChannelShape = reader.shape("cache_channel_shape", {1, 24, 56, 1024});
    config.cacheTimeShape = reader.shape("cache_time_shape", {1, 24, 1024, 8});
    config.numPrompts = reader.integer("num_prompts", 128, 1, nemotronIdMax);
    config.defaultPromptId = reader.integer("default_prompt_id", 101, 0, nemotronIdMax);
    config.promptDictionary = reader.idDictionary("prompt_dictionary", {{"auto", 101}});
    config.langTagTokenIds = reader.idSet("lang_tag_token_ids");
    return config;
}

// The spellings run from most to least specific, and the first hit wins. "EN_us" is looked up as
// "EN_us", "EN-us", "en-US" and finally "en".
std::int64_t NemotronMultilingualStreamingConfig::promptId(const std::optional<std::string>& language) const {
    if (!language || language->empty()) return defaultPromptId;
    const auto lookup = [this](const std::string& code) -> std::optional<std::int64_t> {
        if (const auto found = promptDictionary.find(code); found != promptDictionary.end()) return found->second;
        return std::nullopt;
    };
    if (const auto id = lookup(*language)) return *id;
    std::string normalized = *language;
    for (char& c : normalized)
        if (c == '_') c = '-';
    if (const auto id = lookup(normalized)) return *id;
    const auto parts = splitLanguageCode(normalized);
    // The whole second part is upper-cased, so "zh-Hant-TW" is tried here as "zh-HANT-TW". A
    // dictionary key "zh-Hant-TW" is found by the exact lookups above.
    if (parts.size() == 2)
        if (const auto id = lookup(asciiLowercased(parts[0]) + "-" + asciiUppercased(parts[1]))) return *id;
    if (!parts.empty())
        if (const auto id = lookup(asciiLowercased(parts[0]))) return *id;
    return defaultPromptId;
}

// Sample rate and hop are fixed here and not taken from a config; only the number of bands varies.
NemotronMelExtractor NemotronMelExtractor::make(std::int64_t nMels) {
    NemotronMelExtractor extractor;
    // The spectrogram's defaults are the models' settings.
    extractor.mel = std::make_shared<AudioMelSpectrogram>(16000, static_cast<int>(nMels));
    extractor.nMels = nMels;
    extractor.hopLength = 160;
    return extractor;
}

std::shared_ptr<platform::MLMultiArray> NemotronMelExtractor::melFeatureArray(std::span<const float> samples) const {
    const auto flat = mel->computeFlatTransposed(samples, 0, AudioMelSpectrogram::PaddingMode::center, std::nullopt);
    // A negative frame count is raised to 0 first, since the unsigned cast would make it huge.
    const auto frames = static_cast<std::size_t>(std::max(flat.numFrames, 0));
    const auto bins = static_cast<std::size_t>(nMels);
    auto array = std::make_shared<platform::MLMultiArray>(
        std::vector<std::int64_t>{1, nMels, static_cast<std::int64_t>(frames)}, platform::MLMultiArrayDataType::float32);
    float* out = array->data<float>();
    // A spectrogram with fewer bands than nMels leaves the missing bands 0.
    const auto stride = static_cast<std::size_t>(mel->nMels());
    const auto available = std::min(bins, stride);
    // Transposes from frame-major to band-major. With 128 bands and 113 frames, band 2 of frame 5
    // is read at 5 × 128 + 2 = 642 and written at 2 × 113 + 5 = 231.
    for (std::size_t t = 0; t < frames; ++t)
        for (std::size_t m = 0; m < available; ++m) out[m * frames + t] = flat.mel[t * stride + m];
    return array;
}

} // namespace halvenmoor
