/*
 * Maps each variant to its name, repository case and latent channel count. Each mapping tests for
 * micro and treats anything else as nano, so a new enumerator needs its own branch here.
 */
#include "Halvenmoor/TTS/Morvane/MorvaneConstants.hpp"

namespace halvenmoor {

namespace {
// Both the name lookup and allCases read this list, so a variant left out of it cannot be found by
// name.
constexpr std::array<MorvaneVariant, 2> morvaneVariants{MorvaneVariant::micro, MorvaneVariant::nano};
} // namespace

std::string_view rawValue(MorvaneVariant variant) { return variant == MorvaneVariant::micro ? "micro" : "nano"; }

std::optional<MorvaneVariant> caseForRawValue(std::type_identity<MorvaneVariant>, std::string_view text) {
    for (const auto variant : morvaneVariants)
        if (rawValue(variant) == text) return variant;
    return std::nullopt;
}

// The span points into the constant array above, so it stays valid for the whole run.
template <> std::span<const MorvaneVariant> allCases<MorvaneVariant>() { return morvaneVariants; }

Repo repo(MorvaneVariant variant) { return variant == MorvaneVariant::micro ? Repo::morvaneMicro : Repo::morvaneNano; }

int MorvaneConstants::interChannels(MorvaneVariant variant) { return variant == MorvaneVariant::micro ? 192 : 128; }

} // namespace halvenmoor
