/*
 * Converts model placements to their raw strings and back, and lists them. The switch and the
 * array are kept by hand: a placement missing from the array cannot be parsed or listed.
 */
#include "Halvenmoor/TTS/PocketTts/PocketTtsPrecision.hpp"

#include <array>

namespace halvenmoor {
namespace {
constexpr std::array<PocketTtsModelPlacement, 3> placements{PocketTtsModelPlacement::gpu, PocketTtsModelPlacement::ane,
                                                            PocketTtsModelPlacement::aneState};
} // namespace

std::string_view rawValue(PocketTtsModelPlacement placement) {
    switch (placement) {
    case PocketTtsModelPlacement::gpu: return "gpu";
    case PocketTtsModelPlacement::ane: return "ane";
    case PocketTtsModelPlacement::aneState: return "ane-state";
    }
    return "gpu";
}

std::optional<PocketTtsModelPlacement> caseForRawValue(std::type_identity<PocketTtsModelPlacement>, std::string_view text) {
    return caseWithRawValue(placements, text);
}

// The span refers to an array with static storage, so it stays valid for the whole run.
template <> std::span<const PocketTtsModelPlacement> allCases<PocketTtsModelPlacement>() { return placements; }

} // namespace halvenmoor
