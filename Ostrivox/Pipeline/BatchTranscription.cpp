// Transcription of several files or sample lists: batches of inputs run one after another, the
// inputs of a batch at once on the shared worker pool, one outcome per input in input order.

#include <algorithm>
#include <chrono>

#include "Ostrivox/Models/WhisperError.hpp"
#include "Ostrivox/Pipeline/Ostrivox.hpp"
#include "Ostrivox/Utilities/NumberText.hpp"
#include "Platform/Dispatch/TaskGroup.hpp"

namespace ostrivox {
namespace {

using BatchClock = std::chrono::steady_clock;

/// Runs `unit(position, token)` for positions 0 ..< count in batches of `batchSize` (0: one batch
/// of everything), a batch starting when the one before has ended completely. Units report
/// failures in their outcome; cancellation reaches every unit through the group's token.
template <class Unit>
std::vector<TranscriptionOutcome> runInBatches(std::size_t count, std::size_t batchSize, const platform::CancellationToken& cancellation,
                                               const Unit& unit) {
    std::vector<TranscriptionOutcome> outcomes;
    outcomes.reserve(count);
    // At least 1, so the loop's step cannot be zero. Five inputs with a batch size of 2 run as
    // positions 0-1, 2-3 and 4; with 0 they run as one batch of five.
    const std::size_t size = batchSize == 0 ? std::max<std::size_t>(count, 1) : batchSize;
    for (std::size_t first = 0; first < count; first += size) {
        // A fresh group for each batch: wait() below must return before the next group is made,
        // which bounds how many inputs run at once.
        platform::TaskGroup<TranscriptionOutcome> group(cancellation);
        for (std::size_t position = first; position < std::min(count, first + size); ++position) {
            // position is copied because the loop goes on changing it while units run; unit can
            // stay a reference because the batch is waited for inside this function.
            group.add([&unit, position](const platform::CancellationToken& token) -> TranscriptionOutcome {
                try {
                    return unit(position, token);
                } catch (...) {
                    // A throwing unit becomes its own outcome, so one failed input does not cost
                    // the others their results.
                    return std::current_exception();
                }
            });
        }
        // Appending batch by batch keeps input order, provided wait() gives outcomes in the order
        // they were added. Callers match outcomes to inputs by index and depend on this.
        for (auto& outcome : group.wait()) outcomes.push_back(std::move(outcome));
    }
    return outcomes;
}

// Wraps the error as an outcome instead of throwing it, so it takes the place of the input it
// belongs to.
TranscriptionOutcome deallocatedPipeline() {
    return std::make_exception_ptr(WhisperError::transcriptionFailed("Ostrivox instance was deallocated"));
}

Ostrivox::OptionalResults plainResults(const std::vector<TranscriptionOutcome>& outcomes) {
    return optionalTranscriptionResultsFromResults(outcomes);
}

} // namespace

// The same run as transcribeWithResults(); only the form of the answer differs, with the outcomes
// passed through plainResults().
Ostrivox::OptionalResults Ostrivox::transcribe(const std::vector<std::string>& audioPaths,
                                               const std::optional<AudioInputOptions>& audioInputOptions,
                                               const std::optional<DecodingOptions>& decodeOptions, const DecodingCallback& callback,
                                               const platform::CancellationToken& cancellation) {
    return plainResults(transcribeWithResults(audioPaths, audioInputOptions, decodeOptions, callback, cancellation));
}

Ostrivox::OptionalResults Ostrivox::transcribe(const std::vector<std::vector<float>>& audioArrays,
                                               const std::optional<DecodingOptions>& decodeOptions, const DecodingCallback& callback,
                                               const platform::CancellationToken& cancellation) {
    return plainResults(transcribeWithResults(audioArrays, decodeOptions, callback, cancellation));
}

std::vector<TranscriptionOutcome> Ostrivox::transcribeWithResults(const std::vector<std::string>& audioPaths,
                                                                  const std::optional<AudioInputOptions>& audioInputOptions,
                                                                  const std::optional<DecodingOptions>& decodeOptions,
                                                                  const DecodingCallback& callback,
                                                                  const platform::CancellationToken& cancellation) {
    // Options given by the caller replace the pipeline's own as a whole; the two are not merged
    // field by field.
    const AudioInputOptions options = audioInputOptions.value_or(this->audioInputOptions());
    // Decided before any state is reported, because the incremental path reports its own start and
    // finish.
    if (options.audioLoadingMode.kind == AudioInputOptions::AudioLoadingMode::Kind::incremental)
        return transcribeFilesIncrementally(audioPaths, options, decodeOptions, callback, cancellation);

    reportTranscriptionState(TranscriptionState::convertingAudio);
    const auto start = BatchClock::now();
    // Loads the whole list before transcription starts, so the decoded samples of all files are in
    // memory together. The incremental path avoids this.
    const auto loaded = AudioProcessor::loadAudio(audioPaths, options.channelMode);
    std::vector<std::vector<float>> samples;
    // Only files that loaded go on, so samples can be shorter than audioPaths and its indexes need
    // not match those of the paths. The merge below restores the places.
    for (const auto& outcome : loaded)
        if (const auto* list = std::get_if<std::vector<float>>(&outcome)) samples.push_back(*list);
    const double seconds = std::chrono::duration<double>(BatchClock::now() - start).count();
    modifyCurrentTimings([&](TranscriptionTimings& timings) { timings.audioLoading = seconds; });
    quorbel::Logging::debug("Total Audio Loading and Converting Time: " + shortestDoubleText(seconds));
    reportTranscriptionState(TranscriptionState::transcribing);

    auto transcribed = transcribeWithResults(samples, decodeOptions, callback, cancellation);
    std::vector<TranscriptionOutcome> answer;
    std::size_t next = 0;
    // Walks the files in input order, taking a load error from loaded and anything else from the
    // next transcription. If the second of three files fails to load, transcribed holds two
    // outcomes and the answer is: first result, load error, second result. next moves only for
    // files that loaded.
    for (const auto& outcome : loaded) {
        if (const auto* error = std::get_if<std::exception_ptr>(&outcome)) answer.emplace_back(*error);
        else if (next < transcribed.size()) answer.push_back(std::move(transcribed[next++]));
    }
    // Reported even when some or all inputs failed; failures show only in the outcomes.
    reportTranscriptionState(TranscriptionState::finished);
    return answer;
}

std::vector<TranscriptionOutcome> Ostrivox::transcribeFilesIncrementally(const std::vector<std::string>& audioPaths,
                                                                         const AudioInputOptions& options,
                                                                         const std::optional<DecodingOptions>& decodeOptions,
                                                                         const DecodingCallback& callback,
                                                                         const platform::CancellationToken& cancellation) {
    reportTranscriptionState(TranscriptionState::transcribing);
    const auto start = BatchClock::now();
    // Held until the function returns, so the pipeline cannot be destroyed while units run. For an
    // object not owned by a shared_ptr the lock gives null, and each input then answers with
    // deallocatedPipeline().
    const auto self = weak_from_this().lock();
    const std::weak_ptr<Ostrivox> weakSelf = self;
    // Clamped before the cast, since a negative count would turn into a huge unsigned size.
    // Missing options, zero and negative counts all give 0, which means one batch of everything.
    const std::size_t batchSize = decodeOptions ? static_cast<std::size_t>(std::max<std::int64_t>(decodeOptions->concurrentWorkerCount, 0)) : 0;
    auto outcomes = runInBatches(audioPaths.size(), batchSize, cancellation,
                                 [&](std::size_t position, const platform::CancellationToken& token) -> TranscriptionOutcome {
                                     const auto pipeline = weakSelf.lock();
                                     if (!pipeline) return deallocatedPipeline();
                                     const auto& loading = options.audioLoadingMode;
                                     // Each unit opens the stream for its own file, so files of
                                     // later batches are not touched until their batch starts. The
                                     // stream is owned here and must outlive the
                                     // transcribeChunkStream() call that reads from it.
                                     auto stream = AudioProcessor::incrementalChunkStream(
                                         audioPaths[position], options.channelMode, loading.chunkDurationSeconds,
                                         loading.maxBufferedChunks, pipeline->windowSamples(), pipeline->chunkingDetector());
                                     return pipeline->transcribeChunkStream(*stream, decodeOptions, callback, false, token);
                                 });
    const double seconds = std::chrono::duration<double>(BatchClock::now() - start).count();
    // Loading and transcription overlap in this mode, so one wall-clock time covers both; the path
    // that loads up front records audioLoading instead.
    modifyCurrentTimings([&](TranscriptionTimings& timings) { timings.audioProcessing = seconds; });
    quorbel::Logging::debug("Total Audio Streaming and Transcription Time: " + shortestDoubleText(seconds));
    reportTranscriptionState(TranscriptionState::finished);
    return outcomes;
}

std::vector<TranscriptionOutcome> Ostrivox::transcribeWithResults(const std::vector<std::vector<float>>& audioArrays,
                                                                  const std::optional<DecodingOptions>& decodeOptions,
                                                                  const DecodingCallback& callback,
                                                                  const platform::CancellationToken& cancellation) {
    // Repeats the same options for each array, which satisfies the size check in
    // transcribeWithOptions(). No seek offsets means discovered segments are passed on unmoved.
    return transcribeWithOptions(audioArrays, std::vector<std::optional<DecodingOptions>>(audioArrays.size(), decodeOptions), std::nullopt,
                                 callback, cancellation);
}

std::vector<TranscriptionOutcome> Ostrivox::transcribeWithOptions(const std::vector<std::vector<float>>& audioArrays,
                                                                  const std::vector<std::optional<DecodingOptions>>& decodeOptionsArray,
                                                                  const std::optional<std::vector<std::int64_t>>& seekOffsets,
                                                                  const DecodingCallback& callback,
                                                                  const platform::CancellationToken& cancellation) {
    // The spans only view the caller's samples, without copying them. That holds because the call
    // does not return before the units have ended.
    return transcribeWithOptions(std::vector<std::span<const float>>(audioArrays.begin(), audioArrays.end()), decodeOptionsArray,
                                 seekOffsets, callback, cancellation);
}

std::vector<TranscriptionOutcome> Ostrivox::transcribeWithOptions(const std::vector<std::span<const float>>& audioArrays,
                                                                  const std::vector<std::optional<DecodingOptions>>& decodeOptionsArray,
                                                                  const std::optional<std::vector<std::int64_t>>& seekOffsets,
                                                                  const DecodingCallback& callback,
                                                                  const platform::CancellationToken& cancellation) {
    // A mismatch gives a single error outcome whatever the number of inputs, so a caller has to
    // allow for an answer shorter than its input list.
    if (decodeOptionsArray.size() != audioArrays.size())
        return {std::make_exception_ptr(
            WhisperError::transcriptionFailed("The number of audio arrays and decoding options must be balanced."))};
    if (seekOffsets && seekOffsets->size() != audioArrays.size())
        return {std::make_exception_ptr(
            WhisperError::transcriptionFailed("The number of audio arrays and seek offset indexes must be balanced."))};

    std::int64_t batchSize = 0;
    // The largest worker count among the inputs sets the batch size for all: counts of 4, none and
    // 2 give 4. Starting from 0 keeps negative counts out of the cast below, and 0 throughout runs
    // everything in one batch.
    for (const auto& options : decodeOptionsArray) batchSize = std::max(batchSize, options ? options->concurrentWorkerCount : 0);
    const auto self = weak_from_this().lock();
    const std::weak_ptr<Ostrivox> weakSelf = self;
    return runInBatches(
        audioArrays.size(), static_cast<std::size_t>(batchSize), cancellation,
        [&](std::size_t position, const platform::CancellationToken& token) -> TranscriptionOutcome {
            const auto pipeline = weakSelf.lock();
            if (!pipeline) return deallocatedPipeline();
            // Captures copies, so the wrapper does not depend on this frame. Units of a batch run
            // at once, so the caller's callback can be entered from several of them at the same
            // time.
            DecodingCallback progressWrapper = [callback, position](const TranscriptionProgress& progress) -> std::optional<bool> {
                // The wrapper itself is never empty, so a missing callback has to be caught here;
                // calling an empty std::function would throw.
                if (!callback) return std::nullopt;
                TranscriptionProgress stamped = progress;
                // The input's position replaces the window id, which lets one callback shared by
                // all inputs tell them apart.
                stamped.windowId = static_cast<std::int64_t>(position);
                return callback(stamped);
            };
            SegmentDiscoveryCallback segments = pipeline->segmentDiscoveryCallback();
            if (seekOffsets && segments) {
                // The capture moves the old callback into inner before the new lambda is assigned
                // to segments, so the wrapper calls the original and not itself. The offset is
                // copied, one for each input.
                segments = [inner = std::move(segments), offset = (*seekOffsets)[position]](const std::vector<TranscriptionSegment>& found) {
                    inner(segmentsMovedBy(found, offset));
                };
            }
            // The seek offset is not handed on, so it shifts only the segments announced through
            // the callback; the returned outcome gets no shift here. An exception from this call
            // is caught in runInBatches() and becomes this input's outcome.
            return pipeline->transcribe(audioArrays[position], std::int64_t{0}, decodeOptionsArray[position], progressWrapper, segments,
                                        token);
        });
}

} // namespace ostrivox
