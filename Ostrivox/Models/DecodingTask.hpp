#pragma once
// The task a decoder performs (transcribe or translate) and how long audio is cut before
// transcription.

#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "Platform/Foundation/RawValue.hpp"

namespace ostrivox {

using platform::fromRawValue;

enum class DecodingTask { transcribe, translate };

inline const std::vector<DecodingTask>& allDecodingTasks() {
    static const std::vector<DecodingTask> all{DecodingTask::transcribe, DecodingTask::translate};
    return all;
}
/// "transcribe", "translate".
std::string description(DecodingTask task);

enum class ChunkingStrategy { none, vad };

inline const std::vector<ChunkingStrategy>& allChunkingStrategies() {
    static const std::vector<ChunkingStrategy> all{ChunkingStrategy::none, ChunkingStrategy::vad};
    return all;
}
/// "none", "vad".
std::string rawValue(ChunkingStrategy strategy);
/// The strategy of an exact raw value ("vad", never "VAD").
std::optional<ChunkingStrategy> caseForRawValue(std::type_identity<ChunkingStrategy>, std::string_view raw);

/// A task is written as an object with one key, the case name, holding an empty object:
/// {"transcribe": {}}. Reading takes exactly one of the keys "transcribe" and "translate" (others
/// are ignored) and throws platform::JsonError "Invalid number of keys found, expected one."
/// for none or both.
nlohmann::json toJson(DecodingTask task);
DecodingTask decodingTaskFromJson(const nlohmann::json& json);
/// The raw value string; any other string throws platform::JsonError.
nlohmann::json toJson(ChunkingStrategy strategy);
ChunkingStrategy chunkingStrategyFromJson(const nlohmann::json& json);

} // namespace ostrivox
