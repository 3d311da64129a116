#pragma once
// The catalogue of named streaming model variants: what each is called, which engine family and
// repository serve it, its chunk geometry, and the factory that makes its recognizer (without
// loading anything; the caller then calls loadModels(), and each recognizer fetches its own).

#include "Halvenmoor/ASR/Streaming/Eou/StreamingChunkSize.hpp"
#include "Halvenmoor/ASR/Streaming/Nemotron/NemotronStreamingConfig.hpp"
#include "Halvenmoor/ASR/Streaming/Unified/UnifiedConfig.hpp"
#include "Halvenmoor/ModelHub/RawValue.hpp"
#include "Halvenmoor/ModelHub/Repo.hpp"
#include "Platform/ML/MLModelConfiguration.hpp"

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>

namespace halvenmoor {

class StreamingAsrManager;

enum class StreamingModelVariant {
    parakeetEou160ms,
    parakeetEou320ms,
    parakeetEou1280ms,
    nemotron2240ms,
    nemotron1120ms,
    nemotron560ms,
    parakeetUnified2080ms,
    parakeetUnified1120ms,
    parakeetUnified320ms,
    parakeetUnified640ms,
    parakeetUnifiedOffline15s,
};

/// The engine family that serves a variant.
enum class StreamingEngineFamily { parakeetEou, nemotron, parakeetUnified };

/// "parakeet-eou-160ms", …, "parakeet-unified-offline-15s".
std::string_view rawValue(StreamingModelVariant variant);
std::optional<StreamingModelVariant> caseForRawValue(std::type_identity<StreamingModelVariant>, std::string_view text);
template <> std::span<const StreamingModelVariant> allCases<StreamingModelVariant>();

/// "parakeet-eou", "nemotron", "parakeet-unified".
std::string_view rawValue(StreamingEngineFamily family);
std::optional<StreamingEngineFamily> caseForRawValue(std::type_identity<StreamingEngineFamily>, std::string_view text);
template <> std::span<const StreamingEngineFamily> allCases<StreamingEngineFamily>();

/// The variant's name for people, e.g. "Parakeet EOU 120M (320ms)".
std::string displayName(StreamingModelVariant variant);
Repo repository(StreamingModelVariant variant);
StreamingEngineFamily engineFamily(StreamingModelVariant variant);
/// The end-of-utterance chunk size (end-of-utterance variants only).
std::optional<StreamingChunkSize> eouChunkSize(StreamingModelVariant variant);
/// The English Nemotron chunk size (Nemotron variants only).
std::optional<NemotronChunkSize> nemotronChunkSize(StreamingModelVariant variant);
/// The window geometry of the four streaming Unified variants (not the offline one).
std::optional<UnifiedConfig> unifiedConfig(StreamingModelVariant variant);

/// A new, unloaded recognizer for the variant, its models run with `configuration` (default: a
/// new default model configuration). Never throws for a catalogue variant.
std::shared_ptr<StreamingAsrManager> createManager(StreamingModelVariant variant,
                                                   const std::optional<platform::MLModelConfiguration>& configuration = std::nullopt);

} // namespace halvenmoor
