// Transcription of one audio: a file read whole or piece by piece, a sample list transcribed as
// one task or cut at pauses into chunks, and the consumer of a file's chunk stream.

#include <algorithm>
#include <chrono>

#include "Ostrivox/Audio/VADAudioChunker.hpp"
#include "Ostrivox/Models/WhisperError.hpp"
#include "Ostrivox/Pipeline/Ostrivox.hpp"
#include "Ostrivox/Utilities/NumberText.hpp"

namespace ostrivox {
namespace {

using TranscriptionClock = std::chrono::steady_clock;

double transcriptionSecondsSince(TranscriptionClock::time_point start) {
    return std::chrono::duration<double>(TranscriptionClock::now() - start).count();
}

} // namespace

// Returns moved copies and leaves the input alone. The offset is in samples, like the seek offsets
// of the chunks.
std::vector<TranscriptionSegment> Ostrivox::segmentsMovedBy(const std::vector<TranscriptionSegment>& segments, std::int64_t offset) {
    std::vector<TranscriptionSegment> moved;
    moved.reserve(segments.size());
    for (const auto& segment : segments) moved.push_back(TranscriptionUtilities::updateSegmentTimings(segment, offset));
    return moved;
}

// Uses the same fallback as TranscribeTask::run; the two must agree, or chunks would be cut to
// another length than the task decodes at once.
std::int64_t Ostrivox::windowSamples() const {
    return featureExtractor()->windowSamples().value_or(Constants::defaultWindowSamples);
}

// A configured detector wins; otherwise each call makes a new energy-based one.
std::shared_ptr<const VoiceActivityDetector> Ostrivox::chunkingDetector() const {
    if (auto detector = voiceActivityDetector()) return detector;
    return EnergyVAD::makeDefault();
}

// Works on its own copy of the callback, so the function tested is the function called.
void Ostrivox::reportTranscriptionState(TranscriptionState state) const {
    if (const auto callback = transcriptionStateCallback()) callback(state);
}

// Reads the whole file and transcribes it as one array, or lets transcribeChunkStream consume the
// file as a stream of chunks. In the first case the states are reported here, in the second by
// transcribeChunkStream.
Ostrivox::Results Ostrivox::transcribe(const std::string& audioPath, const std::optional<AudioInputOptions>& audioInputOptions,
                                       const std::optional<DecodingOptions>& decodeOptions, const DecodingCallback& callback,
                                       const platform::CancellationToken& cancellation) {
    const AudioInputOptions options = audioInputOptions.value_or(this->audioInputOptions());
    const auto start = TranscriptionClock::now();
    if (options.audioLoadingMode.kind == AudioInputOptions::AudioLoadingMode::Kind::fullFile) {
        reportTranscriptionState(TranscriptionState::convertingAudio);
        std::vector<float> samples;
        // The error is held back so that the loading time and memory use are recorded for a failed
        // read as well.
        std::exception_ptr readError;
        try {
            samples = AudioProcessor::loadAudioAsFloatArray(audioPath, options.channelMode, 0, std::nullopt);
        } catch (...) {
            readError = std::current_exception();
        }
        const double seconds = transcriptionSecondsSince(start);
        modifyCurrentTimings([&](TranscriptionTimings& timings) { timings.audioLoading = seconds; });
        quorbel::Logging::debug("Audio loading and convert time: " + shortestDoubleText(seconds));
        quorbel::Logging::logCurrentMemoryUsage("Audio Loading and Convert");
        if (readError) {
            // Listeners that saw convertingAudio learn that this transcription is over.
            reportTranscriptionState(TranscriptionState::finished);
            std::rethrow_exception(readError);
        }
        reportTranscriptionState(TranscriptionState::transcribing);
        try {
            // The empty segment callback makes the call below fall back to the configured one.
            auto results = transcribe(samples, std::int64_t{0}, decodeOptions, callback, {}, cancellation);
            reportTranscriptionState(TranscriptionState::finished);
            return results;
        } catch (...) {
            reportTranscriptionState(TranscriptionState::finished);
            throw;
        }
    }

    // Reading and transcribing overlap in this mode, so the time stored as audioLoading covers
    // both.
    const auto finishStreaming = [&] {
        const double seconds = transcriptionSecondsSince(start);
        modifyCurrentTimings([&](TranscriptionTimings& timings) { timings.audioLoading = seconds; });
        quorbel::Logging::debug("Audio streaming and transcription time: " + shortestDoubleText(seconds));
        quorbel::Logging::logCurrentMemoryUsage("Audio Streaming");
    };
    try {
        const auto& loading = options.audioLoadingMode;
        auto stream = AudioProcessor::incrementalChunkStream(audioPath, options.channelMode, loading.chunkDurationSeconds,
                                                             loading.maxBufferedChunks, windowSamples(), chunkingDetector());
        // The true argument hands the state reports to the stream consumer, so none are made here.
        auto results = transcribeChunkStream(*stream, decodeOptions, callback, true, cancellation);
        finishStreaming();
        return results;
    } catch (...) {
        finishStreaming();
        throw;
    }
}

// Transcribes samples in voice chunks or as one task. The returned times count from the start of
// audioArray: the offset is applied only to what the segment callback sees, and a caller that
// wants the results moved does that itself, as transcribeChunkStream does.
Ostrivox::Results Ostrivox::transcribe(std::span<const float> audioArray, std::int64_t audioArrayOffset,
                                       const std::optional<DecodingOptions>& decodeOptions, const DecodingCallback& callback,
                                       const SegmentDiscoveryCallback& segmentCallback, const platform::CancellationToken& cancellation) {
    const std::int64_t window = windowSamples();
    // Audio that fits into one window gains nothing from cutting, so it goes to a single task even
    // when chunking is asked for.
    const bool chunked = decodeOptions && decodeOptions->chunkingStrategy == ChunkingStrategy::vad &&
                         static_cast<std::int64_t>(audioArray.size()) > window;
    Results results;
    if (chunked) {
        results = transcribeInVoiceChunks(audioArray, audioArrayOffset, *decodeOptions, callback, cancellation);
    } else {
        // A callback given with the call takes precedence over the configured one.
        SegmentDiscoveryCallback chosen = segmentCallback ? segmentCallback : segmentDiscoveryCallback();
        if (chosen && audioArrayOffset >= 1) {
            // The task knows nothing of the offset, so its segments are moved on the way to the
            // listener.
            chosen = [inner = std::move(chosen), audioArrayOffset](const std::vector<TranscriptionSegment>& segments) {
                inner(segmentsMovedBy(segments, audioArrayOffset));
            };
        }
        results = runTranscribeTask(audioArray, decodeOptions, callback, chosen, cancellation);
    }
    if (decodeOptions && decodeOptions->verbose) {
        quorbel::Logging::info("Total Transcription Results: " + std::to_string(results.size()));
        for (std::size_t index = 0; index < results.size(); ++index) {
            quorbel::Logging::debug("[Result " + std::to_string(index) + "]");
            results[index]->logSegments();
        }
    }
    return results;
}

// Cuts the samples at pauses, transcribes the chunks together and moves their results back to
// their places in the array.
Ostrivox::Results Ostrivox::transcribeInVoiceChunks(std::span<const float> audioArray, std::int64_t audioArrayOffset,
                                                    const DecodingOptions& decodeOptions, const DecodingCallback& callback,
                                                    const platform::CancellationToken& cancellation) {
    const VADAudioChunker chunker(16000, chunkingDetector());
    // The chunks view the caller's samples without owning them: they never leave this call,
    // which the samples outlive.
    auto chunks = chunker.chunkAll(nullptr, audioArray, windowSamples(), decodeOptions);
    quorbel::Logging::debug("Found " + std::to_string(chunks.size()) + " VAD chunks");
    const auto shared = progress();
    // The total is raised to the number of chunks but never lowered: with 5 chunks, 3 becomes 5
    // and 8 stays 8.
    shared->setTotalUnitCount(std::max<std::int64_t>(shared->totalUnitCount(), static_cast<std::int64_t>(chunks.size())));

    DecodingOptions chunkOptions = decodeOptions;
    // Clip timestamps count from the start of the whole array and would point to the wrong place
    // inside a chunk. The chunker has already received them with decodeOptions.
    chunkOptions.clipTimestamps.clear();
    // The chunks' samples go to transcription where they lie: a copy of an hour would cost as
    // much again as cutting it.
    std::vector<std::span<const float>> samples;
    // Parallel to samples and to the options list: entry i of each belongs to chunk i.
    std::vector<std::int64_t> seekOffsets;
    samples.reserve(chunks.size());
    for (const auto& chunk : chunks) {
        samples.push_back(chunk.audioSamples());
        // Position in the whole recording: a chunk at 480000 in an array that itself starts at
        // 160000 gets 640000.
        seekOffsets.push_back(chunk.seekOffsetIndex + audioArrayOffset);
    }
    const auto outcomes = transcribeWithOptions(samples, std::vector<std::optional<DecodingOptions>>(chunks.size(), chunkOptions),
                                                seekOffsets, callback, cancellation);
    // Chunks that fail are left out, but a recording none of whose chunks could be transcribed
    // is a failure, not an empty transcript.
    const bool allFailed = !outcomes.empty() && std::all_of(outcomes.begin(), outcomes.end(), [](const TranscriptionOutcome& outcome) {
        return std::holds_alternative<std::exception_ptr>(outcome);
    });
    if (allFailed) std::rethrow_exception(std::get<std::exception_ptr>(outcomes.front()));
    // audioArrayOffset is not passed on here: the caller adds it to the results, and doing it here
    // too would count it twice.
    return AudioChunking::updateSeekOffsetsForResults(outcomes, chunks);
}

// Takes chunks from the stream one at a time until it yields none. Once transcribing has been
// reported, each way out reports finished exactly once, and each chunk received gets its
// completion signal whether it succeeded or not.
Ostrivox::Results Ostrivox::transcribeChunkStream(IncrementalChunkStream& stream, const std::optional<DecodingOptions>& decodeOptions,
                                                  const DecodingCallback& callback, bool reportsState,
                                                  const platform::CancellationToken& cancellation) {
    // Refused before any state is reported, so listeners do not see a transcription that never
    // began.
    if (decodeOptions && !decodeOptions->clipTimestamps.empty()) {
        throw WhisperError::transcriptionFailed(
            "clipTimestamps is not supported with AudioLoadingMode.incremental. Use .fullFile, or transcribe the desired range as a "
            "separate call.");
    }
    Results collected;
    if (reportsState) reportTranscriptionState(TranscriptionState::transcribing);
    const auto finished = [&] {
        if (reportsState) reportTranscriptionState(TranscriptionState::finished);
    };
    while (true) {
        std::optional<IncrementalFileChunk> chunk;
        try {
            chunk = stream.next();
        } catch (...) {
            finished();
            throw;
        }
        if (!chunk) break;
        const std::int64_t offset = chunk->audioChunk.seekOffsetIndex;
        Results results;
        try {
            // Segment listeners get times moved by the offset during this call, but the returned
            // results still count from the start of the chunk.
            results = transcribe(chunk->audioChunk.audioSamples(), offset, decodeOptions, callback, {}, cancellation);
        } catch (...) {
            // The chunk's slot is given back on failure too, before the error leaves.
            chunk->completionSignal();
            finished();
            throw;
        }
        // For offset 480000 this is 30 s, so a result with seek time 2.5 ends up at 32.5 and one
        // without a seek time at 30.
        const float offsetSeconds = static_cast<float>(offset) / 16000.0f;
        for (const auto& result : results) {
            result->setSegments(segmentsMovedBy(result->segments(), offset));
            result->setSeekTime(offsetSeconds + result->seekTime().value_or(0.0f));
            collected.push_back(result);
        }
        // The samples go before the reader may fill the freed slot.
        chunk->audioChunk.releaseSamples();
        chunk->completionSignal();
    }
    // Orders the results by their place in the file; those with equal seek times keep the order in
    // which they were collected.
    std::stable_sort(collected.begin(), collected.end(), [](const auto& a, const auto& b) {
        return a->seekTime().value_or(0.0f) < b->seekTime().value_or(0.0f);
    });
    finished();
    return collected;
}

} // namespace ostrivox
