/*
 * Converts the encoder precision to and from its text form, with one case array serving both the
 * lookup and allCases.
 */
#include "Halvenmoor/ASR/Streaming/UnifiedEncoderPrecision.hpp"

#include <array>

namespace halvenmoor {
namespace {
// A further precision needs a change in rawValue too, which returns "fp16" for whatever is not
// int8.
constexpr std::array<UnifiedEncoderPrecision, 2> cases{UnifiedEncoderPrecision::int8, UnifiedEncoderPrecision::fp16};
} // namespace

std::string_view rawValue(UnifiedEncoderPrecision precision) {
    return precision == UnifiedEncoderPrecision::int8 ? "int8" : "fp16";
}

std::optional<UnifiedEncoderPrecision> caseForRawValue(std::type_identity<UnifiedEncoderPrecision>, std::string_view text) {
    return caseWithRawValue(cases, text);
}

template <> std::span<const UnifiedEncoderPrecision> allCases<UnifiedEncoderPrecision>() { return cases; }

} // namespace halvenmoor
