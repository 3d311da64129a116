#pragma once
// One transcription of a list of 16 kHz mono samples: window by window, the samples are padded,
// turned into mel features and encoder output, decoded with temperature fallback, cut into
// segments (with word timings when asked) and the next window placed, until every seek clip is
// walked. The task owns no models; it drives the components it is given.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "Ostrivox/Audio/AudioProcessor.hpp"
#include "Ostrivox/Decoder/SegmentSeeker.hpp"
#include "Ostrivox/Decoder/TextDecoding.hpp"
#include "Ostrivox/Encoder/AudioEncoder.hpp"
#include "Ostrivox/Encoder/FeatureExtractor.hpp"
#include "Ostrivox/Models/TranscriptionResult.hpp"
#include "Platform/Dispatch/Cancellation.hpp"
#include "Platform/Foundation/Progress.hpp"
#include "QuorbelCore/Utilities/Float16.hpp"

namespace ostrivox {

/// The temperatures of the fallback attempts: h(temperature) + h(i) × h(increment) for
/// i = 0 … count, each product and sum rounded to half precision. Empty for a negative count.
std::vector<quorbel::Float16> fallbackTemperatures(float temperature, float increment, std::int64_t count);
/// The shortest decimal text that reads back as the same half-precision value ("0.5996", "1.0").
std::string halfText(quorbel::Float16 value);

class TranscribeTask {
public:
    using SegmentDiscoveryCallback = std::function<void(const std::vector<TranscriptionSegment>&)>;

    /// A missing progress gets a new one; a missing audio processor gets the default one.
    TranscribeTask(TranscriptionTimings currentTimings, std::shared_ptr<platform::Progress> progress,
                   std::shared_ptr<AudioProcessing> audioProcessor, std::shared_ptr<AudioEncoding> audioEncoder,
                   std::shared_ptr<FeatureExtracting> featureExtractor, std::shared_ptr<SegmentSeeking> segmentSeeker,
                   std::shared_ptr<TextDecoding> textDecoder, std::shared_ptr<WhisperTokenizer> tokenizer);
    virtual ~TranscribeTask() = default;

    const TranscriptionTimings& timings() const { return timings_; }
    void setTimings(TranscriptionTimings timings) { timings_ = timings; }
    const std::shared_ptr<platform::Progress>& progress() const { return progress_; }
    const std::shared_ptr<WhisperTokenizer>& tokenizer() const { return tokenizer_; }
    void setTokenizer(std::shared_ptr<WhisperTokenizer> tokenizer) { tokenizer_ = std::move(tokenizer); }
    const SegmentDiscoveryCallback& segmentDiscoveryCallback() const { return segmentDiscoveryCallback_; }
    void setSegmentDiscoveryCallback(SegmentDiscoveryCallback callback) { segmentDiscoveryCallback_ = std::move(callback); }

    /// Transcribes the samples. Throws WhisperError (transcriptionFailed for unusable options or
    /// clips and for a component that yields nothing), platform::CancellationError, and the
    /// components' errors, never a partial result. Must not run twice at the same time.
    virtual TranscriptionResult run(std::span<const float> audioArray, const std::optional<DecodingOptions>& decodeOptions,
                                    const DecodingCallback& callback = {},
                                    const platform::CancellationToken& cancellation = {});

    /// Called with each window's padded audio before its mel step; does nothing here.
    virtual void windowPreprocess(const MultiArrayRef& paddedAudio, std::int64_t seek, std::int64_t segmentSize);
    /// A window's segments before they are reported and kept; unchanged here.
    virtual std::vector<TranscriptionSegment> windowPostProcess(std::int64_t seek, std::int64_t segmentSize,
                                                                std::vector<TranscriptionSegment> originalSegments);
    /// The text of every token below the special tokens, trimmed of spaces and tabs; "en" when no
    /// language was found.
    virtual TranscriptionResult finalizeTranscriptionResult(const std::vector<std::int64_t>& tokens,
                                                            const std::vector<TranscriptionSegment>& segments,
                                                            const std::optional<std::string>& language,
                                                            const TranscriptionTimings& timings);

private:
    struct RunState;
    DecodingResult decodeWithFallback(const MultiArrayRef& encoderOutput, const DecodingOptions& options, RunState& state,
                                      const DecodingCallback& callback, const platform::CancellationToken& cancellation);
    std::int64_t windowResults(const DecodingResult& result, const DecodingOptions& options, std::int64_t seek,
                               std::int64_t segmentSize, std::pair<std::int64_t, std::int64_t> clip, std::int64_t clipBaseCount,
                               RunState& state);

    TranscriptionTimings timings_;
    std::shared_ptr<platform::Progress> progress_;
    std::shared_ptr<AudioEncoding> audioEncoder_;
    std::shared_ptr<FeatureExtracting> featureExtractor_;
    std::shared_ptr<SegmentSeeking> segmentSeeker_;
    std::shared_ptr<TextDecoding> textDecoder_;
    std::shared_ptr<AudioProcessing> audioProcessor_;
    std::shared_ptr<WhisperTokenizer> tokenizer_;
    SegmentDiscoveryCallback segmentDiscoveryCallback_;
};

} // namespace ostrivox
