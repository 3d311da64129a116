#pragma once
// Audio and video fixtures made at test time with the ffmpeg command from a WAV source we wrote
// ourselves, so the decoded samples can be compared with known ones.

#include "TestSupport/RunCommand.hpp"
#include "TestSupport/WavFile.hpp"

#include <cmath>
#include <filesystem>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

namespace mediafixtures {

/// Runs ffmpeg quietly with `arguments`; throws with ffmpeg's own complaint when it fails.
inline void ffmpeg(const std::vector<std::string>& arguments) {
    std::vector<std::string> command{"ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-y"};
    command.insert(command.end(), arguments.begin(), arguments.end());
    const auto result = testsupport::runCommand(command);
    if (!result.succeeded()) throw std::runtime_error("ffmpeg failed: " + result.summary());
}

/// Encodes `source` into `output` with the given codec options. With `withVideo`, a small black
/// video track is muxed in as well (`videoCodec` names its encoder).
inline void encode(const std::filesystem::path& source, const std::filesystem::path& output,
                   const std::vector<std::string>& codecOptions, const std::string& videoCodec = {}) {
    std::vector<std::string> arguments;
    if (!videoCodec.empty()) {
        arguments = {"-f", "lavfi", "-i", "color=c=black:s=176x144:r=10", "-i", source.string(),
                     "-map", "0:v", "-map", "1:a", "-shortest", "-c:v", videoCodec, "-pix_fmt", "yuv420p"};
    } else {
        arguments = {"-i", source.string()};
    }
    arguments.insert(arguments.end(), codecOptions.begin(), codecOptions.end());
    arguments.push_back(output.string());
    ffmpeg(arguments);
}

/// A video file without any audio track.
inline void makeVideoOnly(const std::filesystem::path& output) {
    ffmpeg({"-f", "lavfi", "-i", "color=c=black:s=64x64:r=10:d=1", "-c:v", "mpeg4", output.string()});
}

/// Root-mean-square level of samples [begin, end).
inline double rms(const std::vector<float>& samples, std::size_t begin, std::size_t end) {
    double sum = 0;
    for (std::size_t i = begin; i < end; ++i) sum += double(samples[i]) * samples[i];
    return end > begin ? std::sqrt(sum / static_cast<double>(end - begin)) : 0.0;
}

/// Root-mean-square difference of `actual` against `expected` shifted by `lag` samples
/// (actual[i + lag] against expected[i]) over [begin, end) of `expected`.
inline double rmsDifference(const std::vector<float>& expected, const std::vector<float>& actual, long lag,
                            std::size_t begin, std::size_t end) {
    double sum = 0;
    std::size_t count = 0;
    for (std::size_t i = begin; i < end; ++i) {
        const long j = static_cast<long>(i) + lag;
        if (j < 0 || j >= static_cast<long>(actual.size())) return std::numeric_limits<double>::infinity();
        const double d = static_cast<double>(actual[static_cast<std::size_t>(j)]) - expected[i];
        sum += d * d;
        ++count;
    }
    return count ? std::sqrt(sum / static_cast<double>(count)) : 0.0;
}

/// The shift within ±maxLag that best lines `actual` up with `expected` over a window in the middle.
inline long bestLag(const std::vector<float>& expected, const std::vector<float>& actual, long maxLag) {
    const std::size_t begin = expected.size() / 3, end = std::min(begin + 4800, expected.size());
    long best = 0;
    double bestError = std::numeric_limits<double>::infinity();
    for (long lag = -maxLag; lag <= maxLag; ++lag) {
        const double error = rmsDifference(expected, actual, lag, begin, end);
        if (error < bestError) {
            bestError = error;
            best = lag;
        }
    }
    return best;
}

} // namespace mediafixtures
