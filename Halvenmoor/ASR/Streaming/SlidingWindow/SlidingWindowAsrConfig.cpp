/*
 * Turns window lengths given in seconds into sample counts, checks that they fit the model, and
 * builds the errors raised around them. The three lengths share one conversion that cannot
 * overflow, so the window sum and the limits in validate() work on plain integers. The presets and
 * custom() return configurations unchecked, so validate() has to run before audio is cut by them.
 * Each error factory puts the full message into the base exception and keeps the kind beside it,
 * so handlers can branch without parsing text.
 */
#include "Halvenmoor/ASR/Streaming/SlidingWindow/SlidingWindowAsrConfig.hpp"

#include "Halvenmoor/ASR/Recognizer/ASRError.hpp"
#include "Halvenmoor/Audio/AudioConverter.hpp"

#include <cmath>
#include <limits>

namespace halvenmoor {
namespace {

/// Seconds at 16 kHz with the fraction dropped; held within a quarter of the 64-bit range so
/// that the window's three stretches always add up without overflow.
std::int64_t slidingWindowSamplesOf(double seconds) {
    // As a double this is 2^61; three of them make about 6.9e18, below the 64-bit maximum of about
    // 9.2e18.
    constexpr double bound = static_cast<double>(std::numeric_limits<std::int64_t>::max() / 4);
    const double samples = seconds * static_cast<double>(SlidingWindowAsrConfig::sampleRate);
    // Has to come before the comparisons: they are false for NaN and would let it reach the cast,
    // whose result is then undefined.
    if (std::isnan(samples)) return 0;
    if (samples >= bound) return static_cast<std::int64_t>(bound);
    if (samples <= -bound) return -static_cast<std::int64_t>(bound);
    // The cast cuts toward zero: 0.00005 s gives 0.8 and so 0 samples, which validate() rejects
    // for a chunk.
    return static_cast<std::int64_t>(samples);
}

} // namespace

const SlidingWindowAsrConfig& SlidingWindowAsrConfig::defaultConfig() {
    static const SlidingWindowAsrConfig config{};
    return config;
}

const SlidingWindowAsrConfig& SlidingWindowAsrConfig::streaming() {
    static const SlidingWindowAsrConfig config = [] {
        SlidingWindowAsrConfig value;
        value.hypothesisChunkSeconds = 1.0;
        value.confirmationThreshold = 0.8;
        return value;
    }();
    return config;
}

SlidingWindowAsrConfig SlidingWindowAsrConfig::custom(double chunkDuration, double confirmationThreshold) {
    SlidingWindowAsrConfig config;
    config.chunkSeconds = chunkDuration;
    const double half = chunkDuration * 0.5;
    // std::min would hand a NaN first argument straight back, hence the test. An 11 s chunk gives
    // min(5.5, 1) = 1 s, a 1.5 s chunk 0.75 s.
    config.hypothesisChunkSeconds = std::isnan(half) ? 1.0 : std::min(half, 1.0);
    config.confirmationThreshold = confirmationThreshold;
    return config;
}

SlidingWindowAsrConfig SlidingWindowAsrConfig::applying(const TdtConfig& config) const {
    SlidingWindowAsrConfig copy = *this;
    // Works on a copy, so a shared preset such as defaultConfig() can be the starting point
    // without being changed.
    copy.tdtConfig = config;
    return copy;
}

SlidingWindowAsrConfig SlidingWindowAsrConfig::applying(std::optional<Language> hint) const {
    SlidingWindowAsrConfig copy = *this;
    copy.language = hint;
    return copy;
}

std::int64_t SlidingWindowAsrConfig::chunkSamples() const { return slidingWindowSamplesOf(chunkSeconds); }
std::int64_t SlidingWindowAsrConfig::leftContextSamples() const { return slidingWindowSamplesOf(leftContextSeconds); }
std::int64_t SlidingWindowAsrConfig::rightContextSamples() const { return slidingWindowSamplesOf(rightContextSeconds); }

std::int64_t SlidingWindowAsrConfig::windowSamples() const {
    return leftContextSamples() + chunkSamples() + rightContextSamples();
}

void SlidingWindowAsrConfig::validate() const {
    const std::int64_t samples = windowSamples();
    // A window of exactly the maximum passes, which the defaults need: 32000 + 176000 + 32000 =
    // 240000.
    if (samples > maxWindowSamples) {
        const double maxSeconds = static_cast<double>(maxWindowSamples) / static_cast<double>(sampleRate);
        throw SlidingWindowAsrError::invalidConfiguration(
            "leftContextSeconds + chunkSeconds + rightContextSeconds = " +
            decimalText((leftContextSeconds + chunkSeconds) + rightContextSeconds) + "s (" + std::to_string(samples) +
            " samples) exceeds the model's maximum input of " + decimalText(maxSeconds) + "s (" +
            std::to_string(maxWindowSamples) + " samples at 16 kHz)");
    }
    // Tests the converted count, so zero, negative and NaN lengths are caught along with those
    // shorter than one sample.
    if (chunkSamples() < 1) {
        throw SlidingWindowAsrError::invalidConfiguration("chunkSeconds = " + decimalText(chunkSeconds) +
                                                          "s must hold at least one sample at 16 kHz");
    }
}

ASRConfig SlidingWindowAsrConfig::recognizerConfig() const {
    const auto& base = ASRConfig::defaultConfig();
    return ASRConfig(sampleRate, tdtConfig.value_or(TdtConfig::defaultConfig()), 1024, 4, true, 480000, std::nullopt,
                     false, true, base.seamGapRepairMinGapSeconds());
}

std::vector<std::string> SlidingWindowTranscriptionUpdate::tokens() const {
    std::vector<std::string> pieces;
    pieces.reserve(tokenTimings.size());
    for (const auto& timing : tokenTimings) pieces.push_back(timing.token);
    return pieces;
}

SlidingWindowAsrError SlidingWindowAsrError::streamAlreadyExists(AudioSource source) {
    SlidingWindowAsrError error(Kind::streamAlreadyExists,
                                std::string("A stream already exists for source: ") + audioSourceName(source));
    error.source_ = source;
    return error;
}

SlidingWindowAsrError SlidingWindowAsrError::audioBufferProcessingFailed(std::exception_ptr underlying) {
    // The cause is described before the pointer is moved into the error, since a moved-from
    // pointer can't be relied on to hold it.
    SlidingWindowAsrError error(Kind::audioBufferProcessingFailed,
                                "Audio buffer processing failed: " + describeError(underlying));
    error.underlying_ = std::move(underlying);
    return error;
}

SlidingWindowAsrError SlidingWindowAsrError::audioConversionFailed(std::exception_ptr underlying) {
    SlidingWindowAsrError error(Kind::audioConversionFailed, "Audio conversion failed: " + describeError(underlying));
    error.underlying_ = std::move(underlying);
    return error;
}

SlidingWindowAsrError SlidingWindowAsrError::modelProcessingFailed(std::exception_ptr underlying) {
    SlidingWindowAsrError error(Kind::modelProcessingFailed, "Model processing failed: " + describeError(underlying));
    error.underlying_ = std::move(underlying);
    return error;
}

SlidingWindowAsrError SlidingWindowAsrError::invalidConfiguration(const std::string& text) {
    SlidingWindowAsrError error(Kind::invalidConfiguration, "Invalid configuration: " + text);
    // Keeps the bare text, while what() carries it behind the prefix.
    error.text_ = text;
    return error;
}

SlidingWindowAsrError SlidingWindowAsrError::modelsNotLoaded() {
    return SlidingWindowAsrError(Kind::modelsNotLoaded, "ASR models have not been loaded");
}

SlidingWindowAsrError SlidingWindowAsrError::bufferOverflow() {
    return SlidingWindowAsrError(Kind::bufferOverflow, "Audio buffer overflow occurred");
}

} // namespace halvenmoor
