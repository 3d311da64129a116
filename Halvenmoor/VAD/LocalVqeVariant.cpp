/*
 * Maps the model generations and block sizes to their text forms and back. Parsing searches the
 * same arrays that allCases exposes, so a case absent from them can be neither listed nor parsed.
 */
#include "Halvenmoor/VAD/LocalVqeVariant.hpp"

#include <array>

namespace halvenmoor {
namespace {
constexpr std::array<LocalVqeVariant, 2> variants{LocalVqeVariant::v13, LocalVqeVariant::v12};
constexpr std::array<LocalVqeChunk, 2> chunks{LocalVqeChunk::realtime16ms, LocalVqeChunk::batch256ms};
} // namespace

// A two-way choice: anything other than v13 gets the v1.2 text, so a further generation needs its
// own branch here and in modelName.
std::string_view rawValue(LocalVqeVariant variant) { return variant == LocalVqeVariant::v13 ? "v1.3" : "v1.2"; }

std::string_view modelName(LocalVqeVariant variant) {
    return variant == LocalVqeVariant::v13 ? "localvqe-v1.3-4.8M" : "localvqe-v1.2-1.3M";
}

std::optional<LocalVqeVariant> caseForRawValue(std::type_identity<LocalVqeVariant>, std::string_view text) {
    return caseWithRawValue(variants, text);
}

template <> std::span<const LocalVqeVariant> allCases<LocalVqeVariant>() { return variants; }

std::string_view rawValue(LocalVqeChunk chunk) { return chunk == LocalVqeChunk::realtime16ms ? "16ms" : "256ms"; }

std::optional<LocalVqeChunk> caseForRawValue(std::type_identity<LocalVqeChunk>, std::string_view text) {
    return caseWithRawValue(chunks, text);
}

template <> std::span<const LocalVqeChunk> allCases<LocalVqeChunk>() { return chunks; }

} // namespace halvenmoor
