#include "Halvenmoor/Diarizer/Clustering/DiarizationSignposter.hpp"

#include <charconv>
#include <cmath>

namespace halvenmoor {

const platform::Logger& diarizationSignposter() {
    static const platform::Logger signposter("com.halvenmoor.diarization", "PointsOfInterest");
    return signposter;
}

std::string doubleDescription(double value) {
    if (std::isnan(value)) {
        return "nan";
    }
    if (std::isinf(value)) {
        return value > 0 ? "inf" : "-inf";
    }
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    std::string text(buffer, result.ptr);
    if (text.find_first_of(".e") == std::string::npos) {
        text += ".0";
    }
    return text;
}

} // namespace halvenmoor
