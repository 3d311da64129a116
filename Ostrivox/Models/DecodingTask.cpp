/*
 * Converts decoding tasks and chunking strategies to and from their text and JSON forms. The
 * readers compare input with the same strings the writers produce, walking the list of cases, so a
 * written value reads back as the same case. A new case needs its own string here as well as a
 * place in its list, because the two-way choices give any other case the second string.
 */
#include "Ostrivox/Models/DecodingTask.hpp"

#include "Ostrivox/Models/JsonCoding.hpp"

namespace ostrivox {

std::string description(DecodingTask task) { return task == DecodingTask::translate ? "translate" : "transcribe"; }

std::string rawValue(ChunkingStrategy strategy) { return strategy == ChunkingStrategy::vad ? "vad" : "none"; }

// The unnamed first parameter carries no data; its type lets overloads for different enums be told
// apart.
std::optional<ChunkingStrategy> caseForRawValue(std::type_identity<ChunkingStrategy>, std::string_view raw) {
    for (auto strategy : allChunkingStrategies())
        if (rawValue(strategy) == raw) return strategy;
    return std::nullopt;
}

nlohmann::json toJson(DecodingTask task) { return {{description(task), nlohmann::json::object()}}; }

DecodingTask decodingTaskFromJson(const nlohmann::json& value) {
    if (!value.is_object()) throw platform::JsonError("Wrong type for a decoding task: expected an object");
    std::optional<DecodingTask> found;
    int recognised = 0;
    for (auto task : allDecodingTasks()) {
        const auto entry = value.find(description(task));
        if (entry == value.end()) continue;
        // The loop goes on after a match so that an object with both keys counts 2 and is refused
        // below.
        ++recognised;
        if (!entry->is_object())
            throw platform::JsonError("Wrong type for key \"" + description(task) + "\": expected an object");
        found = task;
    }
    if (recognised != 1) throw platform::JsonError("Invalid number of keys found, expected one.");
    // A count of one means `found` was set exactly once, so it holds a value here.
    return *found;
}

nlohmann::json toJson(ChunkingStrategy strategy) { return rawValue(strategy); }

ChunkingStrategy chunkingStrategyFromJson(const nlohmann::json& value) {
    if (!value.is_string()) throw platform::JsonError("Wrong type for a chunking strategy: expected a string");
    const auto strategy = fromRawValue<ChunkingStrategy>(value.get<std::string>());
    if (!strategy) throw platform::JsonError("Cannot initialize ChunkingStrategy from invalid String value " + value.get<std::string>());
    return *strategy;
}

} // namespace ostrivox
