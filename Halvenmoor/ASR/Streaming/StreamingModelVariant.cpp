/*
 * Maps each streaming model variant to its names, repository, engine family and chunk settings,
 * and makes the matching recognizer. One constant table holds these facts, and the accessors read
 * a row of it through a lookup by enum value. The factory picks the recognizer class by family,
 * then uses the presence of a window geometry to tell streaming Unified variants from the offline
 * one. Nothing here is mutable, so the lookups need no lock.
 */
#include "Halvenmoor/ASR/Streaming/StreamingModelVariant.hpp"

#include "Halvenmoor/ASR/Streaming/Eou/StreamingEouAsrManager.hpp"
#include "Halvenmoor/ASR/Streaming/Nemotron/StreamingNemotronAsrManager.hpp"
#include "Halvenmoor/ASR/Streaming/Unified/StreamingUnifiedAsrManager.hpp"
#include "Halvenmoor/ASR/Streaming/Unified/UnifiedAsrManager.hpp"

#include <array>

namespace halvenmoor {

namespace {

// One catalogue row. The family decides which settings carry a value: the end-of-utterance rows
// fill eou, the Nemotron rows fill nemotron, and the streaming Unified rows fill the two frame
// counts.
struct VariantEntry {
    StreamingModelVariant variant;
    std::string_view raw;
    std::string_view name;
    Repo repo;
    StreamingEngineFamily family;
    std::optional<StreamingChunkSize> eou;
    std::optional<NemotronChunkSize> nemotron;
    /// Chunk and right-context frames of a streaming Unified variant (0: none).
    std::int64_t unifiedChunk;
    // Chunk and right frames together give the latency in the variant's name at 80 ms a frame: (13
    // + 13) × 80 = 2080 ms, and (7 + 1) × 80 = 640 ms.
    std::int64_t unifiedRight;
};

using VariantCase = StreamingModelVariant;
using FamilyCase = StreamingEngineFamily;

// Rows must stand in the order of the enum, because variantEntry uses the enum value as the index:
// nemotron2240ms has value 3 and must be row 3. A variant inserted in the enum needs its row at
// the same position, or the variants after it would get their neighbour's data.
constexpr std::array<VariantEntry, 11> variantEntries{{
    {VariantCase::parakeetEou160ms, "parakeet-eou-160ms", "Parakeet EOU 120M (160ms)", Repo::parakeetEou160, FamilyCase::parakeetEou,
     StreamingChunkSize::ms160, std::nullopt, 0, 0},
    {VariantCase::parakeetEou320ms, "parakeet-eou-320ms", "Parakeet EOU 120M (320ms)", Repo::parakeetEou320, FamilyCase::parakeetEou,
     StreamingChunkSize::ms320, std::nullopt, 0, 0},
    {VariantCase::parakeetEou1280ms, "parakeet-eou-1280ms", "Parakeet EOU 120M (1280ms)", Repo::parakeetEou1280, FamilyCase::parakeetEou,
     StreamingChunkSize::ms1280, std::nullopt, 0, 0},
    {VariantCase::nemotron2240ms, "nemotron-2240ms", "Nemotron 0.6B (2240ms)", Repo::nemotronStreaming2240, FamilyCase::nemotron,
     std::nullopt, NemotronChunkSize::ms2240, 0, 0},
    {VariantCase::nemotron1120ms, "nemotron-1120ms", "Nemotron 0.6B (1120ms)", Repo::nemotronStreaming1120, FamilyCase::nemotron,
     std::nullopt, NemotronChunkSize::ms1120, 0, 0},
    {VariantCase::nemotron560ms, "nemotron-560ms", "Nemotron 0.6B (560ms)", Repo::nemotronStreaming560, FamilyCase::nemotron, std::nullopt,
     NemotronChunkSize::ms560, 0, 0},
    {VariantCase::parakeetUnified2080ms, "parakeet-unified-2080ms", "Parakeet Unified 0.6B (2080ms)", Repo::parakeetUnified,
     FamilyCase::parakeetUnified, std::nullopt, std::nullopt, 13, 13},
    {VariantCase::parakeetUnified1120ms, "parakeet-unified-1120ms", "Parakeet Unified 0.6B (1120ms)", Repo::parakeetUnified,
     FamilyCase::parakeetUnified, std::nullopt, std::nullopt, 7, 7},
    {VariantCase::parakeetUnified320ms, "parakeet-unified-320ms", "Parakeet Unified 0.6B (320ms)", Repo::parakeetUnified,
     FamilyCase::parakeetUnified, std::nullopt, std::nullopt, 2, 2},
    {VariantCase::parakeetUnified640ms, "parakeet-unified-640ms", "Parakeet Unified 0.6B (640ms)", Repo::parakeetUnified,
     FamilyCase::parakeetUnified, std::nullopt, std::nullopt, 7, 1},
    {VariantCase::parakeetUnifiedOffline15s, "parakeet-unified-offline-15s", "Parakeet Unified 0.6B (offline 15s batch)",
     Repo::parakeetUnified, FamilyCase::parakeetUnified, std::nullopt, std::nullopt, 0, 0},
}};

// The list behind allCases and the lookup by text, kept separately from the table. A new variant
// must be added here too. If the size is raised without a new entry, the spare element becomes
// value 0, a second parakeetEou160ms.
constexpr std::array<StreamingModelVariant, 11> variantCases{
    VariantCase::parakeetEou160ms,      VariantCase::parakeetEou320ms,      VariantCase::parakeetEou1280ms,   VariantCase::nemotron2240ms,
    VariantCase::nemotron1120ms,        VariantCase::nemotron560ms,         VariantCase::parakeetUnified2080ms, VariantCase::parakeetUnified1120ms,
    VariantCase::parakeetUnified320ms,  VariantCase::parakeetUnified640ms,  VariantCase::parakeetUnifiedOffline15s};

constexpr std::array<StreamingEngineFamily, 3> familyCases{FamilyCase::parakeetEou, FamilyCase::nemotron, FamilyCase::parakeetUnified};

// No range check: the argument must be a declared enumerator, as a value cast from an arbitrary
// integer could index past the table.
const VariantEntry& variantEntry(StreamingModelVariant variant) { return variantEntries[static_cast<std::size_t>(variant)]; }

} // namespace

std::string_view rawValue(StreamingModelVariant variant) { return variantEntry(variant).raw; }

std::optional<StreamingModelVariant> caseForRawValue(std::type_identity<StreamingModelVariant>, std::string_view text) {
    return caseWithRawValue(variantCases, text);
}

template <> std::span<const StreamingModelVariant> allCases<StreamingModelVariant>() { return variantCases; }

std::string_view rawValue(StreamingEngineFamily family) {
    switch (family) {
    case FamilyCase::parakeetEou: return "parakeet-eou";
    case FamilyCase::nemotron: return "nemotron";
    case FamilyCase::parakeetUnified: return "parakeet-unified";
    }
    // Reached just for a value outside the declared enumerators, so that the function still
    // returns something.
    return "parakeet-eou";
}

std::optional<StreamingEngineFamily> caseForRawValue(std::type_identity<StreamingEngineFamily>, std::string_view text) {
    return caseWithRawValue(familyCases, text);
}

template <> std::span<const StreamingEngineFamily> allCases<StreamingEngineFamily>() { return familyCases; }

std::string displayName(StreamingModelVariant variant) { return std::string(variantEntry(variant).name); }

Repo repository(StreamingModelVariant variant) { return variantEntry(variant).repo; }

StreamingEngineFamily engineFamily(StreamingModelVariant variant) { return variantEntry(variant).family; }

std::optional<StreamingChunkSize> eouChunkSize(StreamingModelVariant variant) { return variantEntry(variant).eou; }

std::optional<NemotronChunkSize> nemotronChunkSize(StreamingModelVariant variant) { return variantEntry(variant).nemotron; }

std::optional<UnifiedConfig> unifiedConfig(StreamingModelVariant variant) {
    const auto& entry = variantEntry(variant);
    // Zero chunk frames marks rows without a streaming window: the end-of-utterance and Nemotron
    // rows as well as the offline Unified one.
    if (entry.unifiedChunk == 0) return std::nullopt;
    // Starting from the standard configuration leaves the fields other than the two frame counts
    // at their standard values.
    auto config = UnifiedConfig::standard();
    config.chunkFrames = entry.unifiedChunk;
    config.rightFrames = entry.unifiedRight;
    return config;
}

std::shared_ptr<StreamingAsrManager> createManager(StreamingModelVariant variant,
                                                   const std::optional<platform::MLModelConfiguration>& configuration) {
    // The recognizers are handed a set configuration even when the caller gave none, so
    // StreamingUnifiedAsrManager's own fallback compute units do not apply to recognizers made
    // here.
    const platform::MLModelConfiguration chosen = configuration.value_or(platform::MLModelConfiguration{});
    const auto& entry = variantEntry(variant);
    switch (entry.family) {
    // The dereference relies on each end-of-utterance row filling eou. The Nemotron constructor
    // takes the optional as it is.
    case FamilyCase::parakeetEou: return std::make_shared<StreamingEouAsrManager>(chosen, *entry.eou, 1280, false);
    case FamilyCase::nemotron: return std::make_shared<StreamingNemotronAsrManager>(chosen, entry.nemotron);
    case FamilyCase::parakeetUnified: break;
    }
    // Both Unified recognizers share one family, so the geometry decides: 640 ms has chunk 7 and
    // streams, while the offline variant has chunk 0 and falls through to the batch recognizer.
    if (const auto config = unifiedConfig(variant))
        return std::make_shared<StreamingUnifiedAsrManager>(chosen, *config, UnifiedEncoderPrecision::int8);
    return std::make_shared<UnifiedAsrManager>(chosen, UnifiedConfig::standard(), UnifiedEncoderPrecision::int8);
}

} // namespace halvenmoor
