#pragma once
// Times and the integer conversion under every time text of the exports and the document model.

#include <cstdint>

namespace vellacord {

/// A non-finite value gives 0; otherwise the value rounded half away from zero and clamped to
/// [-1e12, 1e12].
std::int64_t clampedRoundedInt(double value);

} // namespace vellacord
