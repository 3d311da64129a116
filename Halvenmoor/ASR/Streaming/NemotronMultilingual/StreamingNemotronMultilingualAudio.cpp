// The multilingual Nemotron recognizer's audio road: buffers appended and cut into chunks, each
// decoded with the next as its look-ahead, the final text with its language, reset and clean-up.

#include "Halvenmoor/ASR/Recognizer/ASRError.hpp"
#include "Halvenmoor/ASR/Streaming/NemotronMultilingual/NemotronModelLoading.hpp"
#include "Halvenmoor/ASR/Streaming/NemotronMultilingual/StreamingNemotronMultilingualAsrManager.hpp"
#include "Platform/Text/UnicodeText.hpp"

namespace halvenmoor {
namespace {

/// Decoded samples are dropped in one move once more than this many chunks have piled up.
constexpr std::int64_t compactionChunks = 16;

} // namespace

// One of the three single decoder models is enough, while decoder_ and joint_ count only as a
// pair. The tokenizer is not asked for here: process can run without it, and finish tests for it
// separately.
bool StreamingNemotronMultilingualAsrManager::readyForAudio() const {
    return melExtractor_ && encoder_ && (decoderJoint_ || decoderJointNoEncProj_ || decoderJointArgmax_ || (decoder_ && joint_));
}

// A threshold of zero or less turns tracking off, since every window would then count as loud.
bool StreamingNemotronMultilingualAsrManager::spanTrackingOn() const {
    return blankRescueEnabled() && blankRescueRmsThreshold() > 0 && !inBlankRescue_;
}

// The chunk is decoded before it is tracked because closing a span searches
// accumulatedTokenTimings_: in the other order, this chunk's own tokens would be missed and a span
// could be rescued needlessly.
void StreamingNemotronMultilingualAsrManager::decodeTrackedChunk(std::span<const float> chunk,
                                                                 std::optional<std::span<const float>> lookahead) {
    const bool tracking = spanTrackingOn();
    const std::int64_t firstFrame = rescueFrameCursor_;
    processChunkLocked(chunk, lookahead);
    if (!tracking) return;
    // Whole encoder frames only, the same division trackBlankRescueSpan uses for its windows, so
    // the cursor and the window numbers stay in step.
    rescueFrameCursor_ += static_cast<std::int64_t>(chunk.size()) / nemotronSamplesPerEncoderFrame;
    trackBlankRescueSpan(chunk, firstFrame);
}

// Only stores the samples; decoding waits for the next process or finish, so this works before the
// models are loaded.
void StreamingNemotronMultilingualAsrManager::appendAudio(const platform::PCMBuffer& buffer) {
    auto samples = audioConverter_.resampleBuffer(buffer);
    const ProcessingTurn turn(*this);
    audioBuffer_.insert(audioBuffer_.end(), samples.begin(), samples.end());
}

std::string StreamingNemotronMultilingualAsrManager::process(const platform::PCMBuffer& buffer) {
    const auto samples = audioConverter_.resampleBuffer(buffer);
    return process(std::span<const float>(samples));
}

// The returned text is empty in every case; callers read the transcript through
// getPartialTranscript or finish. Samples short of a whole chunk stay buffered for the next call.
std::string StreamingNemotronMultilingualAsrManager::process(std::span<const float> samples) {
    const ProcessingTurn turn(*this);
    if (!readyForAudio()) throw ASRError::notInitialized();
    audioBuffer_.insert(audioBuffer_.end(), samples.begin(), samples.end());
    const std::int64_t size = config_.chunkSamples();
    // With a size of zero the loop below would never end, as the offset would not move.
    if (size < 1) return "";
    while (static_cast<std::int64_t>(audioBuffer_.size()) - audioBufferOffset_ >= size) {
        // Offsets are taken afresh after every chunk: the buffer may have grown meanwhile.
        const std::span<const float> pending(audioBuffer_.data() + audioBufferOffset_,
                                             audioBuffer_.size() - static_cast<std::size_t>(audioBufferOffset_));
        // The look-ahead is only peeked at and becomes the chunk of the next round. With a size of
        // 100 and 250 samples pending, the first chunk sees samples 100 to 199 ahead, the second
        // has 150 pending and gets none, and 50 stay behind.
        std::optional<std::span<const float>> lookahead;
        if (static_cast<std::int64_t>(pending.size()) >= 2 * size) lookahead = pending.subspan(size, size);
        decodeTrackedChunk(pending.first(static_cast<std::size_t>(size)), lookahead);
        // Moved only after decoding, so a chunk whose decoding throws is still pending at the next
        // call.
        audioBufferOffset_ += size;
        // Erasing shifts all remaining samples, so it is put off: at a size of 100 it first
        // happens at offset 1700. The offset must go back to zero with it.
        if (audioBufferOffset_ > compactionChunks * size) {
            audioBuffer_.erase(audioBuffer_.begin(), audioBuffer_.begin() + audioBufferOffset_);
            audioBufferOffset_ = 0;
        }
    }
    return "";
}

std::string StreamingNemotronMultilingualAsrManager::finish() {
    // process and finishWithTokenTimings overlap with this method's turn, so a turn has to be able
    // to nest within one caller.
    const ProcessingTurn turn(*this);
    if (!readyForAudio() || !tokenizer_) throw ASRError::notInitialized();
    // Every sample appended is decoded: the whole chunks first (appendAudio may have left
    // several), then the rest padded with zeros.
    process(std::span<const float>());
    const std::int64_t size = config_.chunkSamples();
    const std::int64_t remaining = static_cast<std::int64_t>(audioBuffer_.size()) - audioBufferOffset_;
    if (remaining >= 1 && size >= 1) {
        if (size - remaining >= 1) audioBuffer_.resize(audioBuffer_.size() + static_cast<std::size_t>(size - remaining), 0.0F);
        decodeTrackedChunk(std::span<const float>(audioBuffer_.data() + audioBufferOffset_, static_cast<std::size_t>(size)),
                           std::nullopt);
        audioBuffer_.clear();
        audioBufferOffset_ = 0;
    }
    // A stream may end before enough quiet windows have closed the span. This must come before the
    // decode below, or rescued tokens would miss the final text.
    if (blankRescueEnabled() && blankRescueRmsThreshold() > 0 && rescueSpanOpen_) closeBlankRescueSpan();

    const auto decoded = tokenizer_->decode(accumulatedTokenIds_);
    // The first language found is kept until a reset, and a partial transcript may already have
    // set it.
    if (!firstDetectedLanguage_) firstDetectedLanguage_ = decoded.detectedLanguage;
    const auto language = firstDetectedLanguage_;
    lastFinishTokenCount_ = static_cast<std::int64_t>(accumulatedTokenIds_.size());
    lastFinishDetectedLanguage_ = language;
    lastFinishProcessedChunks_ = processedChunks_;
    // Copied before the clearing below, for finishWithTokenTimings to return.
    lastFinishTokenTimings_ = accumulatedTokenTimings_;
    accumulatedTokenIds_.clear();
    accumulatedTokenTimings_.clear();
    if (vocabularyBias_) vocabularyBias_->reset();
    return appendTerminalPunctuation_ ? appendingTerminalPunctuation(decoded.text, language) : decoded.text;
}

// The outer turn spans both steps, so that another finish cannot replace the timings before they
// are paired with this text.
StreamingNemotronMultilingualAsrManager::FinishedText StreamingNemotronMultilingualAsrManager::finishWithTokenTimings() {
    const ProcessingTurn turn(*this);
    auto text = finish();
    return {std::move(text), lastFinishTokenTimings_};
}

std::string StreamingNemotronMultilingualAsrManager::getPartialTranscript() {
    const StateLock lock(*this);
    if (!tokenizer_) return "";
    auto decoded = tokenizer_->decode(accumulatedTokenIds_);
    if (!firstDetectedLanguage_) firstDetectedLanguage_ = decoded.detectedLanguage;
    return decoded.text;
}

std::vector<TokenTiming> StreamingNemotronMultilingualAsrManager::getTokenTimings() const {
    const StateLock lock(*this);
    return accumulatedTokenTimings_;
}

// These figures describe the last finish and outlive a reset, which clears only the saved timings.
StreamingNemotronMultilingualAsrManager::DecodeStats StreamingNemotronMultilingualAsrManager::lastDecodeStats() const {
    const StateLock lock(*this);
    return {lastFinishTokenCount_, lastFinishDetectedLanguage_, lastFinishProcessedChunks_};
}

std::string StreamingNemotronMultilingualAsrManager::appendingTerminalPunctuation(
    const std::string& text, const std::optional<std::string>& language) {
    std::string trimmed = platform::trimmingWhitespaceAndNewlines(text);
    if (trimmed.empty()) return text;
    const auto characters = platform::characters(trimmed);
    // The rest is taken from the byte length of the original first character, not of its uppercase
    // form, because the two can differ in length.
    std::string result = platform::uppercased(characters.front());
    result.append(trimmed, characters.front().size());
    const std::string_view last = platform::characters(result).back();
    for (const char* closing : {".", "!", "?", "\u3002", "\uFF01", "\uFF1F", "\u2026"})
        if (last == closing) return result;
    // Matching the prefix also covers regional tags such as "zh-CN". An unknown language gets the
    // plain full stop.
    const bool cjk = language && (language->starts_with("zh") || language->starts_with("ja"));
    return result + (cjk ? "\u3002" : ".");
}

void StreamingNemotronMultilingualAsrManager::reset() {
    const ProcessingTurn turn(*this);
    resetLocked();
}

// The caller must already hold a turn, as reset and cleanup do.
void StreamingNemotronMultilingualAsrManager::resetLocked() {
    audioBuffer_.clear();
    accumulatedTokenIds_.clear();
    processedChunks_ = 0;
    accumulatedTokenTimings_.clear();
    absoluteFrameBase_ = 0;
    lastFinishTokenTimings_.clear();
    audioBufferOffset_ = 0;
    firstDetectedLanguage_.reset();
    if (vocabularyBias_) vocabularyBias_->reset();
    // A standard exception is logged and not passed on, so cleanup still goes on to release the
    // models.
    try {
        resetModelStatesLocked();
        resetBlankRescueTrackingLocked();
    } catch (const std::exception& failure) {
        logger_.error(std::string("Failed to reset states: ") + failure.what());
    }
    if (!useForcedPrefix_) return;
    try {
        seedForcedPrefixLocked();
    } catch (const std::exception& failure) {
        logger_.error(std::string("Forced prefix seeding failed: ") + failure.what());
    }
}

// With the encoder and mel extractor gone, readyForAudio is false, and process and finish throw
// until models are loaded again.
void StreamingNemotronMultilingualAsrManager::cleanup() {
    const ProcessingTurn turn(*this);
    resetLocked();
    melExtractor_.reset();
    prefetchMelExtractor_.reset();
    encoder_.reset();
    decoder_.reset();
    joint_.reset();
    tokenizer_.reset();
    cacheChannel_.reset();
    cacheTime_.reset();
    cacheLen_.reset();
    melCache_.reset();
    hState_.reset();
    cState_.reset();
    logger_.info("StreamingNemotronMultilingualAsrManager resources cleaned up");
}

} // namespace halvenmoor
