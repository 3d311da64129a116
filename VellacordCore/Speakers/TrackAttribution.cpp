#include "VellacordCore/Speakers/TrackAttribution.hpp"

#include <algorithm>
#include <cmath>

namespace vellacord {

std::vector<float> TrackAttribution::frameRMS(const std::vector<float>& samples, double sampleRate,
                                              double frameSeconds) {
    const double rounded = std::round(sampleRate * frameSeconds);
    const std::size_t frame = rounded >= 1 ? static_cast<std::size_t>(rounded) : 1;
    std::vector<float> levels;
    levels.reserve(samples.size() / frame + 1);
    for (std::size_t start = 0; start < samples.size(); start += frame) {
        const std::size_t end = std::min(samples.size(), start + frame);
        double sum = 0;
        for (std::size_t i = start; i < end; ++i) sum += static_cast<double>(samples[i]) * samples[i];
        levels.push_back(static_cast<float>(std::sqrt(sum / static_cast<double>(end - start))));
    }
    return levels;
}

} // namespace vellacord
