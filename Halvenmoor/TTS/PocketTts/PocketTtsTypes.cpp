/*
 * Holds the tables and small conversions behind the engine's settings: compute-unit names,
 * per-stage defaults and language packs. Unit fields stay empty until resolvedUnits fills in
 * defaults for the stages it returns, so an empty field and an explicitly chosen default remain
 * different in comparison and hashing. The raw names and layer counts of the languages come from
 * one table, indexed by the enum's numeric value.
 */
#include "Halvenmoor/TTS/PocketTts/PocketTtsTypes.hpp"

#include <array>

namespace halvenmoor {

std::string computeUnitsDescription(int rawUnits) {
    switch (rawUnits) {
    case 0: return "cpuOnly";
    case 1: return "cpuAndGPU";
    case 2: return "all";
    case 3: return "cpuAndNeuralEngine";
    default: return "unknown(" + std::to_string(rawUnits) + ")";
    }
}

// Empty fields would not do here, since the default of several stages is all, which admits the
// Neural Engine. So every field is set, the Mimi encoder's too, before the decoder is overridden.
PocketTtsComputeUnits PocketTtsComputeUnits::avoidNeuralEngine() {
    auto units = uniform(PocketTtsUnits::cpuAndGPU);
    units.mimiDecoder = PocketTtsUnits::cpuOnly;
    return units;
}

PocketTtsComputeUnits PocketTtsComputeUnits::uniform(PocketTtsUnits units) { return {units, units, units, units, units}; }

PocketTtsResolvedUnits PocketTtsComputeUnits::resolvedUnits(PocketTtsModelPlacement placement) const {
    const auto flowDefault =
        placement == PocketTtsModelPlacement::ane ? PocketTtsUnits::cpuAndNeuralEngine : PocketTtsUnits::all;
    return {conditioner.value_or(PocketTtsUnits::all), flowLM.value_or(flowDefault),
            flowDecoder.value_or(PocketTtsUnits::all), mimiDecoder.value_or(PocketTtsUnits::cpuOnly)};
}

std::size_t hashValue(const PocketTtsComputeUnits& units) {
    std::size_t seed = 0;
    const auto feed = [&seed](std::size_t value) { seed ^= value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2); };
    for (const auto& field : {units.conditioner, units.flowLM, units.flowDecoder, units.mimiDecoder, units.mimiEncoder}) {
        // The marker separates an empty field, which feeds only 0, from cpuOnly, which feeds 1 and
        // then 0.
        feed(field ? 1 : 0);
        if (field) feed(static_cast<std::size_t>(*field));
    }
    return seed;
}

namespace {

struct PocketTtsLanguageRow {
    PocketTtsLanguage language;
    std::string_view raw;
    int layers;
};

// Rows must stand in the enum's declaration order, because pocketTtsLanguageRow indexes by enum
// value and does not search: german24L has the value 3 and reads row 3. A new language needs a row
// here and an entry in pocketTtsLanguages.
constexpr std::array<PocketTtsLanguageRow, 10> pocketTtsLanguageRows{{
    {PocketTtsLanguage::english, "english", 6},
    {PocketTtsLanguage::french24L, "french_24l", 24},
    {PocketTtsLanguage::german, "german", 6},
    {PocketTtsLanguage::german24L, "german_24l", 24},
    {PocketTtsLanguage::italian, "italian", 6},
    {PocketTtsLanguage::italian24L, "italian_24l", 24},
    {PocketTtsLanguage::portuguese, "portuguese", 6},
    {PocketTtsLanguage::portuguese24L, "portuguese_24l", 24},
    {PocketTtsLanguage::spanish, "spanish", 6},
    {PocketTtsLanguage::spanish24L, "spanish_24l", 24},
}};

constexpr std::array<PocketTtsLanguage, 10> pocketTtsLanguages{
    PocketTtsLanguage::english,   PocketTtsLanguage::french24L,     PocketTtsLanguage::german,
    PocketTtsLanguage::german24L, PocketTtsLanguage::italian,       PocketTtsLanguage::italian24L,
    PocketTtsLanguage::portuguese, PocketTtsLanguage::portuguese24L, PocketTtsLanguage::spanish,
    PocketTtsLanguage::spanish24L};

const PocketTtsLanguageRow& pocketTtsLanguageRow(PocketTtsLanguage language) {
    return pocketTtsLanguageRows[static_cast<std::size_t>(language)];
}

} // namespace

std::string_view rawValue(PocketTtsLanguage language) { return pocketTtsLanguageRow(language).raw; }

std::optional<PocketTtsLanguage> caseForRawValue(std::type_identity<PocketTtsLanguage>, std::string_view text) {
    return caseWithRawValue(pocketTtsLanguages, text);
}

template <> std::span<const PocketTtsLanguage> allCases<PocketTtsLanguage>() { return pocketTtsLanguages; }

std::string repoSubdirectory(PocketTtsLanguage language) { return "v2.1/" + std::string(rawValue(language)); }

int transformerLayers(PocketTtsLanguage language) { return pocketTtsLanguageRow(language).layers; }

} // namespace halvenmoor
