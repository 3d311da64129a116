/*
 * Cuts audio longer than one window into chunks at pauses, and later moves the chunks'
 * transcription results back to where they belong in the recording. Two chunkAll overloads settle
 * who owns the samples and the third does the cutting, asking splitPoint for a boundary whenever
 * the rest of a clip is longer than one chunk. A chunk carries its first sample's index as its
 * offset, which updateSeekOffsetsForResults turns into seconds at 16000 samples per second.
 * Outcomes and chunks are paired by index, so both lists must be in the same order.
 */
#include "Ostrivox/Audio/VADAudioChunker.hpp"

#include <algorithm>
#include <span>

#include "Ostrivox/Models/WhisperError.hpp"
#include "QuorbelCore/Utilities/Extensions.hpp"
#include "QuorbelCore/Utilities/Logging.hpp"

namespace ostrivox {
// The fallback keeps vad_ non-null, which splitPoint and vad() rely on when they dereference it.
VADAudioChunker::VADAudioChunker(std::int64_t windowPadding, std::shared_ptr<const VoiceActivityDetector> vad)
    : windowPadding_(windowPadding), vad_(vad ? std::move(vad) : EnergyVAD::makeDefault()) {}

// Searching only the second half keeps a chunk from being cut shorter than half the reachable
// stretch. The result is an index into the whole audio, not into the stretch.
std::int64_t VADAudioChunker::splitPoint(std::span<const float> audio, std::int64_t start, std::int64_t end) const {
    const std::int64_t mid = start + (end - start) / 2;
    // The detector reads the stretch where it lies: over an hour a copy of every searched half
    // window would be a third of all the memory chunking writes.
    const std::span<const float> stretch(audio.data() + mid, static_cast<std::size_t>(end - mid));
    const auto silence = VoiceActivityDetector::findLongestSilence(vad_->voiceActivityInSpan(stretch));
    if (!silence) return end;
    // The pause is in frames counted from mid, so its middle is scaled to samples and then
    // shifted. With start 0, end 480000 and 1600-sample frames, a pause over frames 10 to 20 gives
    // 240000 + 15 * 1600 = 264000.
    return mid + (silence->startIndex + (silence->endIndex - silence->startIndex) / 2) * vad_->frameLengthSamples();
}

std::vector<AudioChunk> VADAudioChunker::chunkAll(const std::vector<float>& audioArray, std::int64_t maxChunkLength,
                                                  const std::optional<DecodingOptions>& decodeOptions) const {
    if (static_cast<std::int64_t>(audioArray.size()) <= maxChunkLength) return {AudioChunk{0, audioArray}};
    // One copy that every chunk shares, so the chunks stay valid however long the caller's
    // array lives.
    return chunkAll(std::make_shared<const std::vector<float>>(audioArray), maxChunkLength, decodeOptions);
}

std::vector<AudioChunk> VADAudioChunker::chunkAll(std::shared_ptr<const std::vector<float>> audioArray, std::int64_t maxChunkLength,
                                                  const std::optional<DecodingOptions>& decodeOptions) const {
    // The span must be taken before the next line moves the pointer away. It stays valid because
    // the moved pointer still owns the same vector. A null pointer becomes an empty span.
    const std::span<const float> audio = audioArray ? std::span<const float>(*audioArray) : std::span<const float>();
    return chunkAll(std::shared_ptr<const void>(std::move(audioArray)), audio, maxChunkLength, decodeOptions);
}

std::vector<AudioChunk> VADAudioChunker::chunkAll(const std::shared_ptr<const void>& owner, std::span<const float> audio,
                                                  std::int64_t maxChunkLength, const std::optional<DecodingOptions>& decodeOptions) const {
    const auto count = static_cast<std::int64_t>(audio.size());
    if (count <= maxChunkLength) return {AudioChunk{0, owner, audio}};
    const DecodingOptions options = decodeOptions.value_or(DecodingOptions{});
    std::vector<AudioChunk> chunks;
    for (auto [clipStart, clipEnd] : options.seekClips(count)) {
        // A clip no longer than windowPadding_ is passed over without this check, wherever it
        // starts, because the loop below would not run for it.
        if (clipStart < clipEnd - windowPadding_ && (clipStart < 0 || clipStart >= count))
            throw WhisperError::audioProcessingFailed("startIndex is outside the buffer size");
        // A clip reaching past the audio ends with it: nothing beyond the last sample is read.
        clipEnd = std::min(clipEnd, count);
        std::int64_t start = clipStart;
        // With a padding of 16000 and chunks of 480000, a clip of 490000 samples without a pause
        // is cut at 480000, and the 10000 samples left end the loop.
        while (start < clipEnd - windowPadding_) {
            const std::int64_t end =
                start + maxChunkLength >= clipEnd ? clipEnd : splitPoint(audio, start, std::min(start + maxChunkLength, count));
            // A tiny maxChunkLength can make splitPoint return start itself: with 1, mid equals
            // start. Without this break the loop would add empty chunks forever.
            if (end <= start) break;
            quorbel::Logging::debug("Found chunk from " + quorbel::formatFixed(static_cast<float>(start) / 16000.0f, 2) + " to " +
                                    quorbel::formatFixed(static_cast<float>(end) / 16000.0f, 2));
            chunks.emplace_back(start, owner, audio.subspan(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start)));
            // The next chunk begins at the exact sample where this one ended, so chunks of one
            // clip neither overlap nor leave a gap between them.
            start = end;
        }
    }
    return chunks;
}

std::vector<std::shared_ptr<TranscriptionResult>> AudioChunking::updateSeekOffsetsForResults(
    const std::vector<TranscriptionOutcome>& chunkedResults, const std::vector<AudioChunk>& audioChunks) {
    std::vector<std::shared_ptr<TranscriptionResult>> shifted;
    for (std::size_t index = 0; index < chunkedResults.size(); ++index) {
        if (const auto* error = std::get_if<std::exception_ptr>(&chunkedResults[index])) {
            quorbel::Logging::debug("Error transcribing chunk " + std::to_string(index) + ": " + errorText(*error));
            // The index still advances past a failure, so later outcomes keep matching their own
            // chunks.
            continue;
        }
        // An offset of 264000 gives 16.5 seconds. With fewer chunks than outcomes, at() throws
        // std::out_of_range.
        const float seekTime = static_cast<float>(audioChunks.at(index).seekOffsetIndex) / 16000.0f;
        for (const auto& result : std::get<0>(chunkedResults[index])) {
            auto segments = result->segments();
            for (auto& segment : segments) segment = TranscriptionUtilities::updateSegmentTimings(segment, seekTime);
            result->setSeekTime(seekTime);
            result->setSegments(std::move(segments));
            shifted.push_back(result);
        }
    }
    return shifted;
}

} // namespace ostrivox
