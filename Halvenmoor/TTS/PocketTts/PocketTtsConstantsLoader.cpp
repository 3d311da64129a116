/*
 * Loads a PocketTTS language pack's constants and stored voices, turning malformed files into
 * LoadError before a caller sees their data. A voice passes through three steps: its name is
 * reduced to a file name, the safetensors header is parsed into tensor spans, and those spans are
 * copied into one cache snapshot. The header parser proves that each span lies inside the file,
 * and the extraction reads the raw bytes on that basis, so the two must run in this order over the
 * same buffer. The constants are plain float files, checked by value count, plus a tokenizer
 * model. Results own their data, and no state but the logger is kept between calls.
 */
#include "Halvenmoor/TTS/PocketTts/PocketTtsConstantsLoader.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <system_error>

#include "Halvenmoor/Shared/AppLogger.hpp"
#include "Platform/Foundation/FileIO.hpp"
#include "Platform/Text/UnicodeProperties.hpp"
#include "Platform/Text/UnicodeText.hpp"

namespace halvenmoor {

namespace {

// Built on first use rather than at program start, so it does not depend on the initialization
// order of other globals.
const AppLogger& constantsLoaderLogger() {
    static const AppLogger logger("PocketTtsConstantsLoader");
    return logger;
}

// Builds the text that what() returns. Only invalidSize shows the two sizes: 31 values in the
// begin-of-sequence file give invalidSize("bos_emb", expected: 32, actual: 31).
std::string loadErrorText(PocketTtsConstantsLoader::LoadError::Kind kind, const std::string& detail,
                          std::int64_t expected, std::int64_t actual) {
    using Kind = PocketTtsConstantsLoader::LoadError::Kind;
    switch (kind) {
    case Kind::fileNotFound: return "fileNotFound(\"" + detail + "\")";
    case Kind::invalidSize:
        return "invalidSize(\"" + detail + "\", expected: " + std::to_string(expected) +
               ", actual: " + std::to_string(actual) + ")";
    case Kind::malformed: return "malformed(\"" + detail + "\")";
    case Kind::tokenizerLoadFailed: return "tokenizerLoadFailed(\"" + detail + "\")";
    }
    // Reached only by a value outside the enumerators; the switch has no default, so a compiler
    // can warn when a new kind is left out.
    return detail;
}

// Integer division drops an incomplete last value: 10 bytes give 2 floats. The bytes are copied
// rather than cast because a char buffer promises no float alignment, and they are taken in the
// machine's own byte order.
std::vector<float> floatsFromBytes(const char* bytes, std::size_t byteCount) {
    std::vector<float> values(byteCount / sizeof(float));
    // An empty vector may return a null data pointer, which memcpy must not receive even for zero
    // bytes.
    if (!values.empty()) std::memcpy(values.data(), bytes, values.size() * sizeof(float));
    return values;
}

std::string bracketedInts(const std::vector<std::int64_t>& values) {
    std::string text = "[";
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (i > 0) text += ", ";
        text += std::to_string(values[i]);
    }
    return text + "]";
}

/// A JSON number taken as an integer (fractions cut toward zero); none for anything else.
std::optional<std::int64_t> safetensorsInteger(const nlohmann::ordered_json& value) {
    // The library counts unsigned numbers as integers too, and its parser stores non-negative ones
    // as unsigned. This branch therefore takes the negative ones, and the next handles the range
    // above the signed maximum.
    if (value.is_number_integer() && !value.is_number_unsigned()) return value.get<std::int64_t>();
    if (value.is_number_unsigned()) {
        const auto unsignedValue = value.get<std::uint64_t>();
        // Values above the signed maximum are held at it instead of wrapping to a negative number,
        // so a huge offset still fails the later comparison with the file size.
        return static_cast<std::int64_t>(
            std::min<std::uint64_t>(unsignedValue, static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())));
    }
    if (value.is_number_float()) {
        const double number = std::trunc(value.get<double>());
        // Converting a non-finite or out-of-range double to an integer is undefined, so those
        // cases are settled before the cast. The limits below are 2^63 as a double; the largest
        // int64 has no exact double, hence >= rather than >.
        if (!std::isfinite(number)) return std::nullopt;
        if (number >= 9.2233720368547758e18) return std::numeric_limits<std::int64_t>::max();
        if (number <= -9.2233720368547758e18) return std::numeric_limits<std::int64_t>::min();
        return static_cast<std::int64_t>(number);
    }
    return std::nullopt;
}

// One tensor's place in the file. The byte offset counts from the start of the file, not from the
// start of the data area as the header's own offsets do.
struct SafetensorsTensor {
    std::string dtype;
    std::vector<std::int64_t> shape;
    std::int64_t byteOffset = 0;
    std::int64_t byteCount = 0;
};

using SafetensorsHeader = std::vector<std::pair<std::string, SafetensorsTensor>>;

// Reads the 8-byte header length, the JSON behind it and each tensor's span. With a header length
// of 200 the data area starts at byte 208, so data_offsets [16, 24] become byte offset 208 + 16 =
// 224 and byte count 8. For each tensor returned, 0 <= begin <= end <= size of the data area
// holds, which lets later code index the buffer without checking again.
SafetensorsHeader parseSafetensorsHeader(const std::string& bytes, const std::string& fileName) {
    using LoadError = PocketTtsConstantsLoader::LoadError;
    const auto size = static_cast<std::int64_t>(bytes.size());
    if (size < 8) throw LoadError::invalidSize(fileName + ": too small", 8, size);
    std::uint64_t headerLength = 0;
    std::memcpy(&headerLength, bytes.data(), sizeof(headerLength));
    // Checked while still unsigned; after the cast such a length would be negative and pass the
    // comparison with the file size.
    if (headerLength > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
        throw LoadError::invalidSize(fileName + ": header length " + std::to_string(headerLength) + " exceeds Int.max",
                                     std::numeric_limits<std::int64_t>::max(), size);
    const auto length = static_cast<std::int64_t>(headerLength);
    // Written as a subtraction because 8 + length could overflow for a length near the maximum,
    // whereas size is at least 8 here.
    if (size - 8 < length) throw LoadError::invalidSize(fileName + ": header overflow", size, length);

    nlohmann::ordered_json header;
    try {
        header = nlohmann::ordered_json::parse(bytes.begin() + 8, bytes.begin() + 8 + length);
    } catch (const nlohmann::json::exception& error) {
        throw LoadError::malformed(fileName + ": header JSON parse failed: " + error.what());
    }
    if (!header.is_object()) throw LoadError::malformed(fileName + ": header is not a JSON object");

    const std::int64_t dataStart = 8 + length;
    SafetensorsHeader tensors;
    for (const auto& [key, entry] : header.items()) {
        // Metadata and non-object entries describe no tensor and are skipped; an object entry that
        // lacks a required field is an error instead.
        if (key == "__metadata__" || !entry.is_object()) continue;
        const auto dtype = entry.find("dtype");
        const auto shape = entry.find("shape");
        const auto offsets = entry.find("data_offsets");
        // The order of the tests matters: each iterator is compared with end() before it is
        // dereferenced, and the offsets must be a pair before their elements 0 and 1 are read.
        if (entry.empty() || dtype == entry.end() || !dtype->is_string() || shape == entry.end() || !shape->is_array() ||
            offsets == entry.end() || !offsets->is_array() || offsets->size() != 2)
            throw LoadError::malformed(fileName + ": malformed entry '" + key + "'");
        SafetensorsTensor tensor;
        tensor.dtype = dtype->get<std::string>();
        for (const auto& dimension : *shape)
            if (const auto value = safetensorsInteger(dimension)) tensor.shape.push_back(*value);
        // Dimensions that are not numbers were left out above, so a shorter list reveals them: [2,
        // "x", 5] yields two values for three entries. An empty shape passes.
        if (tensor.shape.size() != shape->size()) throw LoadError::malformed(fileName + ": bad shape for '" + key + "'");
        const auto begin = safetensorsInteger((*offsets)[0]);
        const auto end = safetensorsInteger((*offsets)[1]);
        if (!begin || !end) throw LoadError::malformed(fileName + ": bad offsets for '" + key + "'");
        if (*end < *begin) throw LoadError::invalidSize(fileName + ": negative span for '" + key + "'", *begin, *end);
        // Compared with the room behind the header rather than by adding dataStart to the end,
        // which could overflow.
        if (*end > size - dataStart) {
            // The position reported in the error gets the same care: it stays at the maximum when
            // the sum would not fit.
            const auto reach = *end > std::numeric_limits<std::int64_t>::max() - dataStart
                                   ? std::numeric_limits<std::int64_t>::max()
                                   : dataStart + *end;
            throw LoadError::invalidSize(fileName + ": tensor '" + key + "' overflows file", size, reach);
        }
        // A begin below zero would start the tensor inside the header or before the file.
        if (*begin < 0) throw LoadError::malformed(fileName + ": tensor '" + key + "' starts before the data area");
        tensor.byteOffset = dataStart + *begin;
        tensor.byteCount = *end - *begin;
        tensors.emplace_back(key, std::move(tensor));
    }
    return tensors;
}

/// The layer index of "transformer.layers.<i>.<suffix>" and its suffix (from the dot on).
std::optional<std::pair<int, std::string_view>> safetensorsLayerName(std::string_view name) {
    constexpr std::string_view prefix = "transformer.layers.";
    if (!name.starts_with(prefix)) return std::nullopt;
    const auto rest = name.substr(prefix.size());
    const auto dot = rest.find('.');
    if (dot == std::string_view::npos) return std::nullopt;
    auto number = rest.substr(0, dot);
    // from_chars accepts a minus sign but no plus sign, so a leading plus is removed first and
    // "+3" reads as 3.
    if (number.starts_with('+')) number.remove_prefix(1);
    int index = 0;
    const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), index);
    // The whole text between the dots must be the number, so "3a" is refused. For
    // "transformer.layers.3.self_attn/cache" the result is 3 and ".self_attn/cache"; the suffix is
    // a view into the name passed in and must not outlive it.
    if (number.empty() || error != std::errc() || end != number.data() + number.size()) return std::nullopt;
    return std::pair{index, rest.substr(dot)};
}

// Gathers each layer's cache and fill offset into one snapshot. The layer set is validated first,
// then each layer's shape and type, and only then are bytes copied. `tensors` must have been
// parsed from the same `bytes`, since its spans are used as they are.
PocketTtsVoiceCacheSnapshot extractCacheSnapshot(const std::string& bytes, const SafetensorsHeader& tensors,
                                                 const std::string& fileName) {
    using LoadError = PocketTtsConstantsLoader::LoadError;
    // The maps sort by layer index, so the order of entries in the file does not matter. They
    // point into `tensors`, which must stay unchanged while they are in use.
    std::map<int, const SafetensorsTensor*> caches;
    std::map<int, const SafetensorsTensor*> offsets;
    for (const auto& [name, tensor] : tensors) {
        const auto layer = safetensorsLayerName(name);
        if (!layer) continue;
        if (layer->second == ".self_attn/cache") caches[layer->first] = &tensor;
        if (layer->second == ".self_attn/offset") offsets[layer->first] = &tensor;
    }
    if (caches.empty())
        throw LoadError::invalidSize(fileName + ": no transformer.layers.*.self_attn/cache entries", 1, 0);
    std::vector<std::int64_t> cacheIndices;
    std::vector<std::int64_t> offsetIndices;
    for (const auto& entry : caches) cacheIndices.push_back(entry.first);
    for (const auto& entry : offsets) offsetIndices.push_back(entry.first);
    // Both lists come out of sorted maps, so comparing them compares the sets of layers. Equality
    // also guarantees that the offset lookup in the loop below finds its entry.
    if (cacheIndices != offsetIndices)
        throw LoadError::malformed(fileName + ": cache/offset layer indices differ (caches: " + bracketedInts(cacheIndices) +
                                   ", offsets: " + bracketedInts(offsetIndices) + ")");
    // Indices must run 0, 1, 2 and so on, because the snapshot stores layers by position alone.
    // Layers {0, 2} fail at position 1 with expected 1, actual 2. Passing this check also means
    // that layer 0 exists for the lookup that follows.
    for (std::size_t e = 0; e < cacheIndices.size(); ++e)
        if (cacheIndices[e] != static_cast<std::int64_t>(e))
            throw LoadError::invalidSize(fileName + ": layer indices not contiguous (gap at " + std::to_string(e) + ")",
                                         static_cast<std::int64_t>(e), cacheIndices[e]);

    const auto& firstShape = caches.at(0)->shape;
    // Only the third dimension may vary; it becomes the sequence length, so it must fit an int.
    // Zero is accepted.
    if (firstShape.size() != 5 || firstShape[0] != 2 || firstShape[1] != 1 || firstShape[3] != 16 || firstShape[4] != 64 ||
        firstShape[2] < 0 || firstShape[2] > std::numeric_limits<int>::max())
        throw LoadError::malformed(fileName + ": unexpected cache shape " + bracketedInts(firstShape));

    PocketTtsVoiceCacheSnapshot snapshot;
    snapshot.cacheSeqLen = static_cast<int>(firstShape[2]);
    for (const auto& [index, cache] : caches) {
        // The snapshot has a single sequence length for all layers, so a layer of another shape
        // could not be described by it.
        if (cache->shape != firstShape)
            throw LoadError::malformed(fileName + ": cache shape mismatch at layer " + std::to_string(index) + " (" +
                                       bracketedInts(cache->shape) + " vs " + bracketedInts(firstShape) + ")");
        if (cache->dtype != "F32")
            throw LoadError::malformed(fileName + ": layer " + std::to_string(index) + " cache dtype " + cache->dtype +
                                       " (want F32)");
        const auto* offset = offsets.at(index);
        if (offset->dtype != "I64" || offset->shape != std::vector<std::int64_t>{1})
            throw LoadError::malformed(fileName + ": layer " + std::to_string(index) + " offset shape/dtype unexpected (" +
                                       bracketedInts(offset->shape) + ", " + offset->dtype + ")");
        // The offset is one 8-byte integer: a shorter span would read past its tensor.
        if (offset->byteCount < static_cast<std::int64_t>(sizeof(std::int64_t)))
            throw LoadError::malformed(fileName + ": layer " + std::to_string(index) + " offset holds " +
                                       std::to_string(offset->byteCount) + " bytes (want 8)");
        PocketTtsVoiceCacheSnapshot::LayerCache layer;
        layer.cache = floatsFromBytes(bytes.data() + cache->byteOffset, static_cast<std::size_t>(cache->byteCount));
        // Copied bytewise because the tensor may start at an address not aligned for an 8-byte
        // integer.
        std::memcpy(&layer.offset, bytes.data() + offset->byteOffset, sizeof(layer.offset));
        snapshot.layers.push_back(std::move(layer));
    }
    return snapshot;
}

} // namespace

// The base class is initialized before the members, so the message is built from `detail` before
// the text is moved into the member.
PocketTtsConstantsLoader::LoadError::LoadError(Kind kind, std::string detail, std::int64_t expected, std::int64_t actual)
    : std::runtime_error(loadErrorText(kind, detail, expected, actual)), kind_(kind), detail_(std::move(detail)),
      expected_(expected), actual_(actual) {}

PocketTtsConstantsLoader::LoadError PocketTtsConstantsLoader::LoadError::fileNotFound(std::string what) {
    return LoadError(Kind::fileNotFound, std::move(what), 0, 0);
}
// The one factory that carries sizes; the others leave both at zero, so expected() and actual()
// mean something only for this kind.
PocketTtsConstantsLoader::LoadError PocketTtsConstantsLoader::LoadError::invalidSize(std::string what, std::int64_t expected,
                                                                                     std::int64_t actual) {
    return LoadError(Kind::invalidSize, std::move(what), expected, actual);
}
PocketTtsConstantsLoader::LoadError PocketTtsConstantsLoader::LoadError::malformed(std::string what) {
    return LoadError(Kind::malformed, std::move(what), 0, 0);
}
PocketTtsConstantsLoader::LoadError PocketTtsConstantsLoader::LoadError::tokenizerLoadFailed(std::string what) {
    return LoadError(Kind::tokenizerLoadFailed, std::move(what), 0, 0);
}

std::vector<float> PocketTtsConstantsLoader::readRawFloats(const std::filesystem::path& file) {
    const auto bytes = platform::readFileContents(file);
    return floatsFromBytes(bytes.data(), bytes.size());
}

// Reads the three required files, then the optional one. The bundle is returned only after all
// checks pass, so a failure leaves the caller no partial result. The existence tests use the
// overload that reports errors through `error`, so a path that cannot be examined counts as not
// found instead of raising a file system error.
PocketTtsConstantsBundle PocketTtsConstantsLoader::load(const std::filesystem::path& packFolder) {
    const auto folder = packFolder / "constants_bin";
    std::error_code error;
    PocketTtsConstantsBundle bundle;

    const auto bosFile = folder / "bos_emb.bin";
    if (!std::filesystem::exists(bosFile, error)) throw LoadError::fileNotFound("bos_emb");
    bundle.bosEmbedding = readRawFloats(bosFile);
    if (bundle.bosEmbedding.size() != 32)
        throw LoadError::invalidSize("bos_emb", 32, static_cast<std::int64_t>(bundle.bosEmbedding.size()));

    const auto tableFile = folder / "text_embed_table.bin";
    if (!std::filesystem::exists(tableFile, error)) throw LoadError::fileNotFound("text_embed_table");
    bundle.textEmbedTable = readRawFloats(tableFile);
    // The table must consist of whole rows of 1024 values, at least one. The error names the row
    // width and the full count: 1500 values report expected 1024, actual 1500.
    if (bundle.textEmbedTable.empty() || bundle.textEmbedTable.size() % 1024 != 0)
        throw LoadError::invalidSize("text_embed_table", 1024, static_cast<std::int64_t>(bundle.textEmbedTable.size()));

    const auto tokenizerFile = folder / "tokenizer.model";
    if (!std::filesystem::exists(tokenizerFile, error)) throw LoadError::fileNotFound("tokenizer.model");
    const auto modelData = platform::readFileContents(tokenizerFile);
    try {
        // Whatever standard exception the tokenizer raises becomes a LoadError. The file is read
        // before the try block, so a read failure keeps its own type.
        bundle.tokenizer = std::make_shared<const SentencePieceTokenizer>(modelData);
    } catch (const std::exception& failure) {
        throw LoadError::tokenizerLoadFailed(failure.what());
    }

    const auto bosBeforeVoiceFile = folder / "bos_before_voice.bin";
    // This file is optional: without it the rest of the pack still loads and the field stays
    // empty. A file that is present but has the wrong size is an error.
    if (!std::filesystem::exists(bosBeforeVoiceFile, error)) {
        constantsLoaderLogger().debug("PocketTTS constants_bin/bos_before_voice.bin not present; cloned-voice v1 prefill "
                                      "will fail until the language pack is updated");
    } else {
        std::vector<float> values;
        try {
            values = readRawFloats(bosBeforeVoiceFile);
        } catch (const platform::FileError& failure) {
            // The file can vanish between the existence test and the read; that case is reported
            // like the other missing files, while other read errors pass on unchanged.
            if (failure.errorNumber() == ENOENT) throw LoadError::fileNotFound("bos_before_voice");
            throw;
        }
        if (values.size() != 1024)
            throw LoadError::invalidSize("bos_before_voice", 1024, static_cast<std::int64_t>(values.size()));
        bundle.bosBeforeVoice = std::move(values);
    }

    constantsLoaderLogger().info("Loaded PocketTTS constants from " + packFolder.filename().string());
    return bundle;
}

// Works on user-visible characters, not bytes: the first scalar decides, and the character is then
// kept whole with any combining marks. "../my voice-2" becomes "myvoice2"; dots and slashes
// disappear, so the result names a file directly in the constants folder. Different names can end
// up the same.
std::string PocketTtsConstantsLoader::sanitizedVoiceName(const std::string& name) {
    std::string kept;
    for (const auto character : platform::characters(name)) {
        const auto scalar = platform::firstScalar(character);
        if (!scalar) continue;
        const bool letter = platform::isAlphabeticScalar(*scalar);
        const bool number = platform::numericType(*scalar) != platform::NumericType::none;
        if (letter || number || character == "_") kept += character;
    }
    return kept;
}

PocketTtsVoiceData PocketTtsConstantsLoader::loadVoice(const std::string& name, const std::filesystem::path& packFolder) {
    const auto voice = sanitizedVoiceName(name);
    // A name such as "--" keeps nothing and would otherwise look for a file called just
    // ".safetensors".
    if (voice.empty()) throw LoadError::fileNotFound("invalid voice name: " + name);
    const auto fileName = voice + ".safetensors";
    const auto file = packFolder / "constants_bin" / fileName;
    std::error_code error;
    if (!std::filesystem::exists(file, error)) throw LoadError::fileNotFound(fileName);
    const auto bytes = platform::readFileContents(file);
    const auto tensors = parseSafetensorsHeader(bytes, fileName);
    auto snapshot = extractCacheSnapshot(bytes, tensors, fileName);
    constantsLoaderLogger().info("Loaded PocketTTS voice '" + voice + "' from safetensors (" +
                                 std::to_string(snapshot.layers.size()) + " layers, seq=" +
                                 std::to_string(snapshot.cacheSeqLen) + ")");
    // The audio prompt stays empty and its length 0; the presence of the snapshot marks this as a
    // stored voice.
    PocketTtsVoiceData data;
    data.cacheSnapshot = std::move(snapshot);
    return data;
}

} // namespace halvenmoor
