#include "Halvenmoor/ASR/Parakeet/LongAudio/WindowTokens.hpp"

#include "Halvenmoor/ASR/Recognizer/ASRError.hpp"

#include <stdexcept>

namespace halvenmoor::longaudio {

namespace {
constexpr std::int64_t frame = ASRConstants::samplesPerEncoderFrame;
}

WindowDecodeResult decodeOnFreshState(AsrManager& manager, std::vector<float> samples,
                                      std::int64_t modelInputSamples, int decoderLayers,
                                      const WindowDecodeOptions& options, const platform::CancellationToken& token) {
    std::optional<TdtDecoderState> state;
    try {
        state.emplace(decoderLayers);
    } catch (const std::exception& error) {
        throw std::runtime_error(std::string("Failed to allocate decoder state: ") + error.what());
    }
    if (static_cast<std::int64_t>(samples.size()) < modelInputSamples)
        samples.resize(static_cast<std::size_t>(modelInputSamples), 0.0f);
    return manager.decodeWindowWithRecovery(samples, options, *state, token);
}

bool tokenListsAligned(const TdtHypothesis& hypothesis) {
    return hypothesis.ySequence.size() == hypothesis.timestamps.size() &&
           hypothesis.ySequence.size() == hypothesis.tokenConfidences.size();
}

std::vector<TokenTuple> tokenTuples(const WindowDecodeResult& decoded) {
    const auto& hypothesis = decoded.hypothesis;
    if (hypothesis.ySequence.empty() || decoded.encoderSequenceLength == 0) return {};
    if (!tokenListsAligned(hypothesis))
        throw ASRError::processingFailed("Token, timestamp, and confidence arrays are misaligned");
    const bool durationsAligned = hypothesis.tokenDurations.size() == hypothesis.ySequence.size();
    return ChunkProcessor::makeTokenTuples(
        hypothesis.ySequence, hypothesis.timestamps, hypothesis.tokenConfidences,
        durationsAligned ? hypothesis.tokenDurations : std::vector<int>(hypothesis.ySequence.size(), 0));
}

WindowJob makeWindowJob(const ChunkProcessor& processor, const ChunkProcessor::WindowGeometry& window) {
    WindowJob job;
    job.samples = processor.read(window.readStart, window.readEnd - window.readStart);
    job.contextUsed = window.contextUsed;
    // Frame 0 of the decode is the window's first sample, mel context included, so timestamps
    // count from there (counting from the window's own start would put every token of a window
    // with mel context one frame late).
    job.globalFrameOffset = static_cast<int>(window.readStart / frame);
    job.isLastChunk = window.isLastChunk;
    if (window.prefix >= 1) job.emissionStartFrame = static_cast<int>(window.start / frame);
    return job;
}

std::vector<TokenTuple> decodeWindowJob(WindowJob job, AsrManager& manager, int decoderLayers,
                                        std::int64_t modelInputSamples, std::optional<Language> language,
                                        const platform::CancellationToken& token) {
    const auto n = static_cast<std::int64_t>(job.samples.size());
    if (n == 0) return {};
    WindowDecodeOptions options;
    options.originalLength = n;
    // Frames are counted from the window's first sample, mel context included (frame 0 is the
    // context frame and decoding starts after it), so the main loop reaches the recording's last
    // real frame instead of leaving it to a tail pass that would stamp its word a frame early.
    options.validEncoderFrames = static_cast<int>((n + frame - 1) / frame);
    options.startFrameAdjustment = static_cast<int>(job.contextUsed / frame);
    options.isLastWindow = job.isLastChunk;
    options.globalFrameOffset = job.globalFrameOffset;
    options.language = language;
    options.minimumEmitFrame = job.emissionStartFrame;
    if (job.emissionStartFrame) options.startFrameOverride = 0;
    return tokenTuples(
        decodeOnFreshState(manager, std::move(job.samples), modelInputSamples, decoderLayers, options, token));
}

} // namespace halvenmoor::longaudio
