/*
 * Reads safetensors files into float tables and integer arrays and checks their sizes against the
 * model's dimensions. The SafetensorsFile constructor loads the whole file, checks the JSON header
 * and records one byte range per tensor; the array and table methods later decode those ranges by
 * name out of the same buffer. The two read functions hold such a file only while they run, and
 * their results own copies of the numbers. Neither of them compares sizes with the model, so a
 * caller has to run validateDimensions or validateVoice on the result before relying on the
 * shapes.
 */
#include "Halvenmoor/TTS/Chatterbox/ChatterboxTables.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <system_error>

#include "Halvenmoor/TTS/Chatterbox/ChatterboxError.hpp"
#include "Platform/DSP/Vector.hpp"

namespace halvenmoor {
namespace chatterbox_internal {
namespace {

std::string readWholeChatterboxFile(const std::filesystem::path& url) {
    std::ifstream input(url, std::ios::binary);
    if (!input)
        throw std::filesystem::filesystem_error("cannot open file", url,
                                                std::make_error_code(std::errc::no_such_file_or_directory));
    std::string bytes{std::istreambuf_iterator<char>(input), std::istreambuf_iterator<char>()};
    if (input.bad())
        throw std::filesystem::filesystem_error("cannot read file", url, std::make_error_code(std::errc::io_error));
    return bytes;
}

// Accepts JSON integers only; floats, strings and booleans give false and leave the result
// untouched. The unsigned case comes first because a value above INT64_MAX would turn negative in
// the cast and could slip past a later range check.
bool safetensorsInteger(const nlohmann::json& value, std::int64_t& result) {
    if (value.is_number_unsigned()) {
        const auto number = value.get<std::uint64_t>();
        if (number > static_cast<std::uint64_t>(INT64_MAX)) return false;
        result = static_cast<std::int64_t>(number);
        return true;
    }
    if (!value.is_number_integer()) return false;
    result = value.get<std::int64_t>();
    return true;
}

} // namespace

SafetensorsFile::SafetensorsFile(const std::filesystem::path& url) {
    const auto name = url.filename().string();
    data_ = readWholeChatterboxFile(url);
    // The length prefix takes eight bytes, so the loop below may index 0 to 7 once this has
    // passed.
    if (data_.size() < 8) throw ChatterboxError::malformedAsset(name + ": truncated header");
    std::uint64_t raw = 0;
    // The length is little-endian, so the loop starts at the highest byte and shifts down to the
    // lowest: bytes 2C 01 followed by six zeros end as (1 << 8) | 0x2C = 300. Without the unsigned
    // cast a byte of 0x80 or more could sign-extend and overwrite the upper bits.
    for (int index = 7; index >= 0; --index) raw = (raw << 8) | static_cast<unsigned char>(data_[static_cast<std::size_t>(index)]);
    const auto headerLength = static_cast<std::int64_t>(raw);
    const auto fileSize = static_cast<std::int64_t>(data_.size());
    // A length with its top bit set has become negative by now. Comparing with fileSize - 8, which
    // is at least 0 here, avoids adding 8 to a huge length and overflowing.
    if (headerLength < 0 || headerLength > fileSize - 8) throw ChatterboxError::malformedAsset(name + ": bad JSON header");
    const auto header = nlohmann::json::parse(data_.begin() + 8, data_.begin() + 8 + headerLength);
    if (!header.is_object()) throw ChatterboxError::malformedAsset(name + ": bad JSON header");
    dataStart_ = 8 + headerLength;
    const std::int64_t available = fileSize - dataStart_;
    for (const auto& [key, value] : header.items()) {
        // This key describes the file and is no tensor, so it would fail the dtype, shape and
        // offset checks below.
        if (key == "__metadata__") continue;
        const std::string& entryName = key;  // clang 14 cannot capture a structured binding
        const auto bad = [&] { return ChatterboxError::malformedAsset(name + ": entry " + entryName); };
        if (!value.is_object() || value.empty()) throw bad();
        const auto dtype = value.find("dtype");
        const auto shape = value.find("shape");
        const auto offsets = value.find("data_offsets");
        if (dtype == value.end() || !dtype->is_string() || shape == value.end() || !shape->is_array() ||
            offsets == value.end() || !offsets->is_array() || offsets->size() != 2)
            throw bad();
        Entry entry;
        entry.dtype = dtype->get<std::string>();
        // An empty shape (a scalar) and zero dimensions are accepted. The product of the
        // dimensions is not formed here; table() does that with overflow checks.
        for (const auto& dimension : *shape) {
            std::int64_t size = 0;
            if (!safetensorsInteger(dimension, size) || size < 0) throw bad();
            entry.shape.push_back(size);
        }
        // These bounds let the decoders read without range checks of their own. With 40 data
        // bytes, offsets [8, 40] pass and [8, 41] are refused; begin equal to end is a valid empty
        // tensor.
        if (!safetensorsInteger((*offsets)[0], entry.begin) || !safetensorsInteger((*offsets)[1], entry.end) ||
            entry.begin < 0 || entry.begin > entry.end || entry.end > available)
            throw bad();
        entries_.emplace(key, std::move(entry));
    }
}

// The reference points into this object's map, so it must not outlive the file object.
const SafetensorsFile::Entry& SafetensorsFile::entry(const std::string& name) const {
    const auto found = entries_.find(name);
    if (found == entries_.end()) throw ChatterboxError::malformedAsset("missing tensor '" + name + "'");
    return found->second;
}

std::vector<float> SafetensorsFile::floatArray(const std::string& name) const {
    const auto& tensor = entry(name);
    const auto byteCount = tensor.end - tensor.begin;
    // Every dtype other than F32 counts as two bytes wide here, so an unsupported one is reported
    // below only if its byte count is even.
    const std::int64_t elementSize = tensor.dtype == "F32" ? 4 : 2;
    if (byteCount % elementSize != 0)
        throw ChatterboxError::malformedAsset("tensor '" + name + "': " + std::to_string(byteCount) + " bytes not " +
                                              std::to_string(elementSize) + "-aligned");
    // The header can have any length, so this address may not be aligned for float or uint16_t.
    // That is why both branches copy with memcpy instead of casting the pointer.
    const char* bytes = data_.data() + dataStart_ + tensor.begin;
    std::vector<float> values(static_cast<std::size_t>(byteCount / elementSize));
    if (tensor.dtype == "F32") {
        std::memcpy(values.data(), bytes, static_cast<std::size_t>(byteCount));
    } else if (tensor.dtype == "F16") {
        std::vector<std::uint16_t> halves(values.size());
        std::memcpy(halves.data(), bytes, static_cast<std::size_t>(byteCount));
        platform::dsp::convertFromHalf(halves.data(), values.data(), values.size());
    } else {
        throw ChatterboxError::malformedAsset("tensor '" + name + "': unsupported dtype " + tensor.dtype);
    }
    return values;
}

std::vector<std::int32_t> SafetensorsFile::int32Array(const std::string& name) const {
    const auto& tensor = entry(name);
    if (tensor.dtype != "I32")
        throw ChatterboxError::malformedAsset("tensor '" + name + "': expected I32, got " + tensor.dtype);
    const auto byteCount = tensor.end - tensor.begin;
    if (byteCount % 4 != 0)
        throw ChatterboxError::malformedAsset("tensor '" + name + "': " + std::to_string(byteCount) + " bytes not 4-aligned");
    std::vector<std::int32_t> values(static_cast<std::size_t>(byteCount / 4));
    std::memcpy(values.data(), data_.data() + dataStart_ + tensor.begin, static_cast<std::size_t>(byteCount));
    return values;
}

// Flattens a tensor to two dimensions: leading ones are dropped, the last remaining dimension
// becomes cols and the others multiply into rows. So [1, 34, 1024] gives 34 × 1024, [1, 1, 192]
// gives 1 × 192, [1, 5, 1] gives 5 × 1, and a shape that is empty or all ones gives 1 × 1.
ChatterboxTables::Table SafetensorsFile::table(const std::string& name) const {
    const auto& tensor = entry(name);
    std::size_t first = 0;
    while (first < tensor.shape.size() && tensor.shape[first] == 1) ++first;
    const std::vector<std::int64_t> dimensions(tensor.shape.begin() + static_cast<std::ptrdiff_t>(first), tensor.shape.end());
    ChatterboxTables::Table result;
    result.cols = dimensions.empty() ? 1 : dimensions.back();
    result.rows = 1;
    const auto overflow = [&] { return ChatterboxError::malformedAsset("tensor '" + name + "': shape overflow"); };
    // The constructor only guarantees non-negative dimensions, so each product is checked before
    // it is used.
    for (std::size_t index = 0; index + 1 < dimensions.size(); ++index)
        if (__builtin_mul_overflow(result.rows, dimensions[index], &result.rows)) throw overflow();
    std::int64_t total = 0;
    if (__builtin_mul_overflow(result.rows, result.cols, &total)) throw overflow();
    result.values = floatArray(name);
    // The shape and the byte range come from separate header fields and may disagree; a 2 × 3 F16
    // tensor must span exactly 12 bytes. Once this holds, row() stays inside values for every
    // index below rows.
    if (static_cast<std::int64_t>(result.values.size()) != total)
        throw ChatterboxError::malformedAsset("tensor '" + name + "' shape/data mismatch");
    return result;
}

} // namespace chatterbox_internal

ChatterboxTables ChatterboxTables::read(const std::filesystem::path& url) {
    const chatterbox_internal::SafetensorsFile file(url);
    ChatterboxTables tables;
    tables.textEmb = file.table("text_emb");
    tables.speechEmb = file.table("speech_emb");
    tables.textPos = file.table("text_pos_emb");
    tables.speechPos = file.table("speech_pos_emb");
    return tables;
}

ChatterboxTables::Voice ChatterboxTables::Voice::read(const std::filesystem::path& url) {
    const chatterbox_internal::SafetensorsFile file(url);
    Voice voice;
    voice.condEmb = file.table("t3_cond_emb");
    voice.promptFeat = file.table("prompt_feat");
    voice.promptTokens = file.int32Array("prompt_token");
    // Only the numbers are kept, so [192] and [1, 192] load alike and validateVoice can check just
    // the count.
    voice.embedding = file.table("embedding").values;
    return voice;
}

void ChatterboxTables::validateVoice(const Voice& voice, const ChatterboxDimensions& dimensions) {
    // Two frames per token and the frame cap together limit the prompt: 500 tokens need exactly
    // 1000 frames, and 501 fail even with a large bucket. The row count of condEmb is left open.
    if (voice.condEmb.cols != dimensions.hiddenSize || voice.promptFeat.cols != 80 ||
        voice.promptFeat.rows > std::min<std::int64_t>(1000, dimensions.melFrameBucket) ||
        voice.promptFeat.rows != 2 * static_cast<std::int64_t>(voice.promptTokens.size()) || voice.embedding.size() != 192)
        throw ChatterboxError::malformedAsset("voice dimensions mismatch");
}

// Row counts are lower bounds, so larger tables pass, while widths must match exactly. The marker
// comparison uses <= because a token id n needs n + 1 rows.
void ChatterboxTables::validateDimensions(const ChatterboxTables& tables, const Voice& voice,
                                          const ChatterboxDimensions& dimensions) {
    const auto hidden = dimensions.hiddenSize;
    for (const auto* table : {&tables.textEmb, &tables.speechEmb, &tables.textPos, &tables.speechPos})
        if (table->cols != hidden) throw ChatterboxError::malformedAsset("tables dimensions mismatch");
    // The text start and stop markers are rows of the text table too, whatever the vocabulary size.
    if (tables.textEmb.rows < dimensions.textVocabSize ||
        tables.textEmb.rows <= std::max(ChatterboxConstants::startTextToken, ChatterboxConstants::stopTextToken) ||
        tables.speechEmb.rows < ChatterboxConstants::outputVocabSize ||
        tables.textPos.rows < dimensions.prefillLength || tables.speechPos.rows < dimensions.maxContext)
        throw ChatterboxError::malformedAsset("tables dimensions mismatch");
    validateVoice(voice, dimensions);
}

} // namespace halvenmoor
