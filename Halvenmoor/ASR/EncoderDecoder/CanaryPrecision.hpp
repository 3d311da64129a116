#pragma once
// Weight precision of the Canary encoder-decoder model set; it picks the encoder and decoder
// files of the set.

#include <string_view>

#include "Halvenmoor/ModelHub/RawValue.hpp"

namespace halvenmoor {

enum class CanaryPrecision { int4, fp16, int8 };

std::string_view rawValue(CanaryPrecision precision);
std::optional<CanaryPrecision> caseForRawValue(std::type_identity<CanaryPrecision>, std::string_view text);
template <> std::span<const CanaryPrecision> allCases<CanaryPrecision>();

} // namespace halvenmoor
