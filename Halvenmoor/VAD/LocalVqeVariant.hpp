#pragma once
// The speech enhancer's model generations and block sizes; together they name one model file.

#include <string_view>

#include "Halvenmoor/ModelHub/RawValue.hpp"

namespace halvenmoor {

/// The model generation.
enum class LocalVqeVariant { v13, v12 };

/// How much audio one model call consumes.
enum class LocalVqeChunk { realtime16ms, batch256ms };

std::string_view rawValue(LocalVqeVariant variant);
/// The model name used in the generation's file names.
std::string_view modelName(LocalVqeVariant variant);
std::optional<LocalVqeVariant> caseForRawValue(std::type_identity<LocalVqeVariant>, std::string_view text);
template <> std::span<const LocalVqeVariant> allCases<LocalVqeVariant>();

std::string_view rawValue(LocalVqeChunk chunk);
std::optional<LocalVqeChunk> caseForRawValue(std::type_identity<LocalVqeChunk>, std::string_view text);
template <> std::span<const LocalVqeChunk> allCases<LocalVqeChunk>();

} // namespace halvenmoor
