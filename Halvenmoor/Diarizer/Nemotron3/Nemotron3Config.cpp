/*
 * Builds the diarizer's configurations from one table of presets, sizes the streaming buffers from
 * a configuration and composes the error texts. The first nine table rows are also kept as shared
 * constants behind the named accessors, while the later rows can be reached only by name. Lookup
 * by name hands out a copy, which lets the "-int8" form change the file name without touching the
 * shared constants. Row positions therefore matter: the accessors and the lookup both depend on
 * the first nine staying in place.
 */
#include "Halvenmoor/Diarizer/Nemotron3/Nemotron3Config.hpp"

#include <array>
#include <string_view>

namespace halvenmoor {

// The six leading integers share a type, so the compiler will not notice two of them swapped.
// Nothing is range-checked here.
Nemotron3Config::Nemotron3Config(std::int64_t chunkLen, std::int64_t chunkLeftContext,
                                 std::int64_t chunkRightContext, std::int64_t fifoLen, std::int64_t spkcacheLen,
                                 std::int64_t spkcacheUpdatePeriod, std::string modelFileName, bool splitGraph)
    : chunkLen(chunkLen), chunkLeftContext(chunkLeftContext), chunkRightContext(chunkRightContext), fifoLen(fifoLen),
      spkcacheLen(spkcacheLen), spkcacheUpdatePeriod(spkcacheUpdatePeriod), modelFileName(std::move(modelFileName)),
      splitGraph(splitGraph) {}

// Counts only the chunk's new audio, without context. The offline preset gives 340 × 8 × 0.01 =
// 27.2 seconds.
double Nemotron3Config::chunkSeconds() const {
    return static_cast<double>(chunkLen * subsamplingFactor) * 0.01;
}

// Adds the right context, which has to arrive before the chunk can be processed; left context is
// already past and adds no wait. Offline gives (340 + 40) × 8 × 0.01 = 30.4 seconds, ultra 4 × 8 ×
// 0.01 = 0.32.
double Nemotron3Config::latencySeconds() const {
    return static_cast<double>((chunkLen + chunkRightContext) * subsamplingFactor) * 0.01;
}

namespace {

// One line of the preset table. There is no left context column because fromRow sets it to 0 for
// every preset.
struct PresetRow {
    std::string_view name;
    std::int64_t chunkLen, rightContext, fifoLen, spkcacheLen, updatePeriod;
    std::string_view fileName;
    bool split;
};

// In the order names are matched.
constexpr std::array<PresetRow, 15> presetRows{{
    {"offline", 340, 40, 40, 264, 300, "Nemotron3Diarizer_offline.mlmodelc", false},
    {"low", 9, 4, 264, 264, 222, "Nemotron3Diarizer_low.mlmodelc", false},
    {"verylow", 6, 2, 264, 264, 222, "Nemotron3Diarizer_verylow.mlmodelc", false},
    {"ultra", 3, 1, 264, 264, 222, "Nemotron3Diarizer_ultra.mlmodelc", false},
    {"fast", 9, 4, 40, 264, 40, "Nemotron3Diarizer_fast.mlmodelc", false},
    {"fast24", 24, 4, 40, 264, 40, "Nemotron3Diarizer_fast24.mlmodelc", false},
    {"fast32", 32, 4, 40, 264, 40, "Nemotron3Diarizer_fast32.mlmodelc", false},
    {"fast128", 128, 4, 40, 264, 40, "Nemotron3Diarizer_fast128.mlmodelc", false},
    {"efficient", 48, 4, 264, 264, 222, "Nemotron3Diarizer_efficient.mlmodelc", false},
    {"fast32-split", 32, 4, 40, 264, 40, "Nemotron3Diarizer_s32_split.mlmodelc", true},
    {"fast32-split-w8a8", 32, 4, 40, 264, 40, "Nemotron3Diarizer_s32_split_w8a8.mlmodelc", true},
    {"c128-split", 128, 4, 40, 264, 40, "Nemotron3Diarizer_c128_split.mlmodelc", true},
    {"c128-split-w8a8", 128, 4, 40, 264, 40, "Nemotron3Diarizer_c128_split_w8a8.mlmodelc", true},
    {"c192-split", 192, 4, 40, 264, 40, "Nemotron3Diarizer_c192_split.mlmodelc", true},
    {"c256-split", 256, 4, 40, 264, 40, "Nemotron3Diarizer_c256_split.mlmodelc", true},
}};

Nemotron3Config fromRow(const PresetRow& row) {
    return Nemotron3Config(row.chunkLen, 0, row.rightContext, row.fifoLen, row.spkcacheLen, row.updatePeriod,
                           std::string(row.fileName), row.split);
}

// The index must be below 9, as the array access is unchecked. The returned reference stays valid
// for the life of the program.
const Nemotron3Config& staticPreset(std::size_t index) {
    // Function-local statics: built once, thread-safely, on first use.
    static const std::array<Nemotron3Config, 9> presets{fromRow(presetRows[0]), fromRow(presetRows[1]),
                                                        fromRow(presetRows[2]), fromRow(presetRows[3]),
                                                        fromRow(presetRows[4]), fromRow(presetRows[5]),
                                                        fromRow(presetRows[6]), fromRow(presetRows[7]),
                                                        fromRow(presetRows[8])};
    return presets[index];
}

// The search resumes after the inserted text. This matters because "_int8.mlmodelc" itself
// contains ".mlmodelc", and searching it again would never end. For the same reason `from` must
// not be empty.
std::string replacingAll(std::string text, std::string_view from, std::string_view to) {
    for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

} // namespace

// The numbers in these accessors are row positions in presetRows, so a row inserted among the
// first nine would shift them. Some table names differ from the accessors: "ultra" is ultraLow()
// and "verylow" is veryLow().
const Nemotron3Config& Nemotron3Config::offline() { return staticPreset(0); }
const Nemotron3Config& Nemotron3Config::low() { return staticPreset(1); }
const Nemotron3Config& Nemotron3Config::veryLow() { return staticPreset(2); }
const Nemotron3Config& Nemotron3Config::ultraLow() { return staticPreset(3); }
const Nemotron3Config& Nemotron3Config::fast() { return staticPreset(4); }
const Nemotron3Config& Nemotron3Config::fast24() { return staticPreset(5); }
const Nemotron3Config& Nemotron3Config::fast32() { return staticPreset(6); }
const Nemotron3Config& Nemotron3Config::fast128() { return staticPreset(7); }
const Nemotron3Config& Nemotron3Config::efficient() { return staticPreset(8); }

std::optional<Nemotron3Config> Nemotron3Config::preset(const std::string& name) {
    constexpr std::string_view int8Suffix = "-int8";
    if (name.ends_with(int8Suffix)) {
        // Resolves the name without its suffix and then edits the copy, so "low-int8" yields
        // "Nemotron3Diarizer_low_int8.mlmodelc" with the geometry of "low". An unknown base falls
        // through to the loop, which finds no match either, since no table name ends in the
        // suffix.
        if (auto base = preset(name.substr(0, name.size() - int8Suffix.size()))) {
            base->modelFileName = replacingAll(base->modelFileName, ".mlmodelc", "_int8.mlmodelc");
            return base;
        }
    }
    for (std::size_t index = 0; index < presetRows.size(); ++index) {
        // The limit of 9 must equal the size of the array in staticPreset. Later rows are built
        // anew on each call.
        if (presetRows[index].name == name)
            return index < 9 ? staticPreset(index) : fromRow(presetRows[index]);
    }
    return std::nullopt;
}

// Allocates the full capacity, zero-filled, while both lengths start at 0. A cache of 264 rows
// takes 264 × 512 = 135168 floats, and its predictions 264 × 8 = 2112. The configured lengths must
// not be negative, since the cast would turn them into huge sizes.
Nemotron3StreamingState::Nemotron3StreamingState(const Nemotron3Config& config)
    : spkcache(static_cast<std::size_t>(config.spkcacheLen * Nemotron3Config::preEncoderDims), 0.0f),
      spkcachePreds(static_cast<std::size_t>(config.spkcacheLen * Nemotron3Config::numSpeakers), 0.0f),
      fifo(static_cast<std::size_t>(config.fifoLen * Nemotron3Config::preEncoderDims), 0.0f),
      fifoPreds(static_cast<std::size_t>(config.fifoLen * Nemotron3Config::numSpeakers), 0.0f) {}

// The full description goes to what(), while message() keeps the bare text without the prefix.
Nemotron3Error::Nemotron3Error(Kind kind, std::string message, const std::string& description)
    : std::runtime_error(description), kind_(kind), message_(std::move(message)) {}

Nemotron3Error Nemotron3Error::modelLoadFailed(std::string message) {
    // The description is built before the message is moved from; composing it inside the braces,
    // after the move, would read an emptied string. The two factories below follow the same order.
    const auto description = "Failed to load Nemotron 3 diarization model: " + message;
    return {Kind::modelLoadFailed, std::move(message), description};
}

Nemotron3Error Nemotron3Error::inferenceFailed(std::string message) {
    const auto description = "Nemotron 3 diarization inference failed: " + message;
    return {Kind::inferenceFailed, std::move(message), description};
}

Nemotron3Error Nemotron3Error::invalidState(std::string message) {
    const auto description = "Invalid Nemotron 3 diarization state: " + message;
    return {Kind::invalidState, std::move(message), description};
}

} // namespace halvenmoor
