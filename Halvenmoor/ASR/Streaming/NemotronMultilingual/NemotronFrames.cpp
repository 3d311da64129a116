/*
 * Copies mel and encoder frames out of strided model arrays into new, tightly packed ones, and
 * judges by loudness whether a chunk can be skipped. The window and tail helpers work as a pair:
 * the tail kept from one source can be the prefix of the next window. Sizes are clamped to what
 * the source holds, while frame indices are taken as given. The gate keeps no state of its own:
 * its counters belong to the caller and must be passed back for each chunk of the same stream.
 */
#include "Halvenmoor/ASR/Streaming/NemotronMultilingual/NemotronFrames.hpp"

#include "Platform/DSP/Vector.hpp"

#include <algorithm>
#include <cmath>

namespace halvenmoor {
namespace {

/// Element [0, i, j] of a 3-D float array through its strides.
inline float nemotronAt(const platform::MLMultiArray& array, std::int64_t i, std::int64_t j) {
    // Strides count floats, not bytes, because they are added to a float pointer; the array needs
    // at least three axes.
    const auto& strides = array.strides();
    return array.data<const float>()[i * strides[1] + j * strides[2]];
}

NemotronArray newFloatArray(std::vector<std::int64_t> shape) {
    return std::make_shared<platform::MLMultiArray>(std::move(shape), platform::MLMultiArrayDataType::float32);
}

} // namespace

// A missing axis counts as size 0, so the copy loops bounded by it do nothing instead of reading
// past the shape.
std::int64_t nemotronAxis(const platform::MLMultiArray& array, std::size_t axis) {
    return axis < array.shape().size() ? array.shape()[axis] : 0;
}

// The prefix is written first, so where the two overlap the chunk's frames win. With length 10,
// offset 3 and 9 new frames, k is 7: frames 0 to 6 land in columns 3 to 9 and the last two are
// left out. An offset beyond the length gives k = 0.
NemotronArray nemotronAssembleWindow(const platform::MLMultiArray* prefix, const platform::MLMultiArray& frames,
                                     std::int64_t length, std::int64_t channels, std::int64_t offset) {
    auto window = newFloatArray({1, channels, length});
    float* out = window->data<float>();
    if (prefix) {
        const auto n = std::min(nemotronAxis(*prefix, 2), length);
        const auto c = std::min(channels, nemotronAxis(*prefix, 1));
        for (std::int64_t i = 0; i < c; ++i)
            for (std::int64_t j = 0; j < n; ++j) out[i * length + j] = nemotronAt(*prefix, i, j);
    }
    const auto k = std::min(std::max<std::int64_t>(length - offset, 0), nemotronAxis(frames, 2));
    const auto c = std::min(channels, nemotronAxis(frames, 1));
    for (std::int64_t i = 0; i < c; ++i)
        for (std::int64_t j = 0; j < k; ++j) out[i * length + offset + j] = nemotronAt(frames, i, j);
    return window;
}

// With 70 source frames and maxFrames 9, n is 9 and reading starts at frame 61; a source shorter
// than maxFrames is copied whole, so the result may have fewer frames than asked for.
NemotronArray nemotronTailFrames(const platform::MLMultiArray& source, std::int64_t channels, std::int64_t maxFrames) {
    const auto f = nemotronAxis(source, 2);
    const auto n = std::min(f, maxFrames);
    auto tail = newFloatArray({1, channels, n});
    float* out = tail->data<float>();
    const auto c = std::min(channels, nemotronAxis(source, 1));
    for (std::int64_t i = 0; i < c; ++i)
        for (std::int64_t j = 0; j < n; ++j) out[i * n + j] = nemotronAt(source, i, f - n + j);
    return tail;
}

// Walks the channel axis at a fixed frame, so the step between elements is the channel stride. The
// caller must keep the frame within 0 to T − 1, since nothing here checks it.
void copyChannelMajorFrame(const platform::MLMultiArray& source, std::int64_t frame, float* destination) {
    const auto d = nemotronAxis(source, 1);
    const auto& s = source.strides();
    platform::dsp::stridedCopy(source.data<const float>() + frame * s[2], s[1], destination, 1,
                               static_cast<std::size_t>(d));
}

NemotronArray channelMajorFrame(const platform::MLMultiArray& source, std::int64_t frame) {
    auto out = newFloatArray({1, nemotronAxis(source, 1), 1});
    copyChannelMajorFrame(source, frame, out->data<float>());
    return out;
}

void copyTimeMajorFrame(const platform::MLMultiArray& source, std::int64_t frame, float* destination) {
    const auto d = nemotronAxis(source, 2);
    const auto& s = source.strides();
    platform::dsp::stridedCopy(source.data<const float>() + frame * s[1], s[2], destination, 1,
                               static_cast<std::size_t>(d));
}

NemotronArray timeMajorFrame(const platform::MLMultiArray& source, std::int64_t frame) {
    auto out = newFloatArray({1, 1, nemotronAxis(source, 2)});
    copyTimeMajorFrame(source, frame, out->data<float>());
    return out;
}

NemotronArray columnCopy(const platform::MLMultiArray& source) {
    const auto n = nemotronAxis(source, 1);
    auto out = newFloatArray({1, n, 1});
    // An array with fewer than two axes has n = 0, so the fallback stride only avoids indexing a
    // stride that does not exist.
    const auto stride = source.strides().size() > 1 ? source.strides()[1] : 1;
    platform::dsp::stridedCopy(source.data<const float>(), stride, out->data<float>(), 1, static_cast<std::size_t>(n));
    return out;
}

float NemotronGateSettings::thresholdFrom(const EnvironmentReader& environment) {
    const auto value = environment.float32("HALVENMOOR_VAD_RMS_THRESHOLD");
    // Both bounds are exclusive, and NaN fails the comparisons too, so it also turns the gate off.
    return value && *value > 0 && *value < 1 ? *value : 0.0F;
}

std::int64_t NemotronGateSettings::hangoverFrom(const EnvironmentReader& environment) {
    const auto value = environment.int64("HALVENMOOR_VAD_HANGOVER_CHUNKS");
    return value && *value > 0 ? *value : 2;
}

float NemotronGateSettings::processThreshold() {
    // The static is initialised once, even with concurrent first callers; later changes to the
    // environment have no effect in this process.
    static const float threshold = thresholdFrom(EnvironmentReader());
    return threshold;
}

std::int64_t NemotronGateSettings::processHangover() {
    static const std::int64_t hangover = hangoverFrom(EnvironmentReader());
    return hangover;
}

float nemotronRms(std::span<const float> samples) {
    if (samples.empty()) return 0;
    return std::sqrt(platform::dsp::sumOfSquares(samples.data(), samples.size()) / static_cast<float>(samples.size()));
}

bool nemotronGateDropsChunk(std::span<const float> samples, float threshold,
                            const std::function<std::int64_t()>& hangover, std::int64_t& consecutiveLow,
                            std::int64_t& skipCount, std::int64_t& frameBase) {
    // With the gate off the counters stay untouched.
    if (threshold == 0) return false;
    const bool quiet = samples.empty() || nemotronRms(samples) < threshold;
    if (!quiet) {
        consecutiveLow = 0;
        return false;
    }
    // The quiet run must reach the hangover before anything is dropped: with a hangover of 3, two
    // quiet chunks still pass and the third is dropped, as is each quiet one after it until a loud
    // chunk resets the run.
    consecutiveLow += 1;
    if (consecutiveLow < hangover()) return false;
    skipCount += 1;
    // A dropped chunk still advances the frame base, so later frame counts stay in step with the
    // audio: 35840 samples add 28 frames. The division rounds down, and an empty chunk adds none.
    frameBase += static_cast<std::int64_t>(samples.size()) / nemotronSamplesPerEncoderFrame;
    return true;
}

} // namespace halvenmoor
