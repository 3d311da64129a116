/*
 * Converts the precisions to and from their text values and lists them, with one array serving
 * both the lookup and the listing.
 */
#include "Halvenmoor/ASR/EncoderDecoder/CanaryPrecision.hpp"

#include <array>

namespace halvenmoor {
namespace {
// allCases hands out a span over this array, so it needs static storage.
constexpr std::array<CanaryPrecision, 3> cases{CanaryPrecision::int4, CanaryPrecision::fp16, CanaryPrecision::int8};
} // namespace

std::string_view rawValue(CanaryPrecision precision) {
    switch (precision) {
    case CanaryPrecision::int4: return "int4";
    case CanaryPrecision::fp16: return "fp16";
    case CanaryPrecision::int8: return "int8";
    }
    return "int4";
}

std::optional<CanaryPrecision> caseForRawValue(std::type_identity<CanaryPrecision>, std::string_view text) {
    return caseWithRawValue(cases, text);
}

template <> std::span<const CanaryPrecision> allCases<CanaryPrecision>() { return cases; }

} // namespace halvenmoor
