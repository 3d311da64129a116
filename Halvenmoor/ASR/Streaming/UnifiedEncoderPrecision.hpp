#pragma once
// Encoder precision of the unified streaming and offline English recognizer: it selects the
// encoder model file; the decoder and joint models exist in one precision only.

#include <string_view>

#include "Halvenmoor/ModelHub/RawValue.hpp"

namespace halvenmoor {

enum class UnifiedEncoderPrecision { int8, fp16 };

std::string_view rawValue(UnifiedEncoderPrecision precision);
std::optional<UnifiedEncoderPrecision> caseForRawValue(std::type_identity<UnifiedEncoderPrecision>, std::string_view text);
template <> std::span<const UnifiedEncoderPrecision> allCases<UnifiedEncoderPrecision>();

} // namespace halvenmoor
