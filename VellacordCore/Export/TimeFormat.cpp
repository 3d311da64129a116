#include "VellacordCore/Export/TimeFormat.hpp"

#include <algorithm>
#include <cmath>

namespace vellacord {

std::int64_t clampedRoundedInt(double value) {
    if (!std::isfinite(value)) return 0;
    constexpr double limit = 1e12;
    return static_cast<std::int64_t>(std::clamp(std::round(value), -limit, limit));
}

} // namespace vellacord
