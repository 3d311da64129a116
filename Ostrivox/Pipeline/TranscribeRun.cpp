// One transcription of a sample list: the task built from the pipeline's components, run with a
// child of the pipeline's progress object.

#include "Ostrivox/Models/WhisperError.hpp"
#include "Ostrivox/Pipeline/Ostrivox.hpp"

namespace ostrivox {

std::unique_ptr<TranscribeTask> Ostrivox::setupTranscribeTask(
    const TranscriptionTimings& currentTimings, const std::shared_ptr<platform::Progress>& progress,
    const std::shared_ptr<AudioProcessing>& audioProcessor, const std::shared_ptr<AudioEncoding>& audioEncoder,
    const std::shared_ptr<FeatureExtracting>& featureExtractor, const std::shared_ptr<SegmentSeeking>& segmentSeeker,
    const std::shared_ptr<TextDecoding>& textDecoder, const std::shared_ptr<WhisperTokenizer>& tokenizer) {
    return std::make_unique<TranscribeTask>(currentTimings, progress, audioProcessor, audioEncoder, featureExtractor, segmentSeeker,
                                            textDecoder, tokenizer);
}

void Ostrivox::ensureModelsLoaded() {
    // The state check and the load share one lock, so of two simultaneous callers the second waits
    // and then finds the models loaded instead of loading them again.
    std::lock_guard guard(loadLock_);
    if (modelState() != quorbel::ModelState::loaded) loadModels(false);
}

std::vector<std::shared_ptr<TranscriptionResult>> Ostrivox::runTranscribeTask(std::span<const float> audioArray,
                                                                             const std::optional<DecodingOptions>& decodeOptions,
                                                                             const DecodingCallback& callback,
                                                                             const SegmentDiscoveryCallback& segmentCallback,
                                                                             const platform::CancellationToken& cancellation) {
    ensureModelsLoaded();
    // Kept in a local so that the null check and the task use the same tokenizer.
    const auto words = tokenizer();
    if (!words) throw WhisperError::tokenizerUnavailable("Tokenizer is unavailable");
    // Checked before a child is attached, so a call cancelled by now ends with the same exception
    // and fresh progress as one cancelled during the run.
    if (cancellation.isCancelled()) {
        setProgress(platform::Progress::make(0));
        throw platform::CancellationError();
    }

    const auto child = platform::Progress::make(0);
    const auto parent = progress();
    // The child takes one unit of the parent, so the total must be at least 1: 0 becomes 1, while
    // a larger total such as 5 is kept.
    parent->setTotalUnitCount(std::max<std::int64_t>(parent->totalUnitCount(), 1));
    parent->addChild(child, 1);

    auto task = setupTranscribeTask(currentTimings(), child, audioProcessor(), audioEncoder(), featureExtractor(), segmentSeeker(),
                                    textDecoder(), words);
    if (segmentCallback) task->setSegmentDiscoveryCallback(segmentCallback);
    try {
        auto result = std::make_shared<TranscriptionResult>(task->run(audioArray, decodeOptions, callback, cancellation));
        if (decodeOptions && decodeOptions->verbose) result->logTimings();
        // Finished progress is replaced so that the next run starts from zero; a parent with units
        // still open stays in place.
        if (progress()->isFinished()) setProgress(platform::Progress::make(0));
        return {result};
    } catch (const platform::CancellationError&) {
        // Here the progress is replaced even when unfinished, since the cancelled child would
        // leave its unit incomplete; the exception then goes on to the caller unchanged.
        setProgress(platform::Progress::make(0));
        throw;
    }
}

} // namespace ostrivox
