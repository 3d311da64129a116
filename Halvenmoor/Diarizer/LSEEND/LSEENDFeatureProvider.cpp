/*
 * Turns audio of varying length into the fixed-size feature chunks the model reads, in two queued
 * stages. Samples wait in the audio queue until whole chunks can become normalized mel frames,
 * which wait in the mel queue until emitNextChunk copies one chunk into the shared input object.
 * The queues, running mean, mask position and model state together mark the place in the stream,
 * so snapshot, rollback and reset handle them together under lock_.
 */
#include "Halvenmoor/Diarizer/LSEEND/LSEENDFeatureProvider.hpp"

#include <algorithm>

namespace halvenmoor {

// MARK: - Chunk queue

StreamingChunkQueue::StreamingChunkQueue(std::int64_t chunkLength, std::int64_t leftContextLength,
                                         std::int64_t rightContextLength, std::int64_t stride)
    : stride(stride), contextFloats((leftContextLength + rightContextLength) * stride),
      chunkFloats(chunkLength * stride), paddedChunkFloats(chunkFloats + contextFloats),
      leftContextFloats(leftContextLength * stride) {
    buffer.reserve(static_cast<std::size_t>(std::max<std::int64_t>(0, 2 * paddedChunkFloats)));
    // The zeros serve as left context for the first chunk, which has no earlier data.
    buffer.assign(static_cast<std::size_t>(std::max<std::int64_t>(0, leftContextFloats)), 0.0f);
}

// Neighbouring chunks share the context, so it is taken off once. With chunk 4 and context 3, 12
// unread floats give (12 - 3) / 4 = 2 chunks.
std::int64_t StreamingChunkQueue::readyChunks() const {
    if (chunkFloats <= 0) return 0;
    return std::max<std::int64_t>(0, (unreadFloats() - contextFloats) / chunkFloats);
}

void StreamingChunkQueue::append(std::span<const float> values) {
    // Dropping the consumed prefix moves the unread floats, so it waits until the insert would
    // have to reallocate.
    if (buffer.capacity() < buffer.size() + values.size() && head > 0) {
        buffer.erase(buffer.begin(), buffer.begin() + head);
        head = 0;
    }
    buffer.insert(buffer.end(), values.begin(), values.end());
}

std::optional<std::span<const float>> StreamingChunkQueue::popNextChunk() {
    if (chunkFloats <= 0 || unreadFloats() < paddedChunkFloats) return std::nullopt;
    const std::span<const float> view(buffer.data() + head, static_cast<std::size_t>(paddedChunkFloats));
    // Moves by the chunk without its context, which is read again next time. With left 2, chunk 4
    // and right 1, the views cover floats 0 to 6, then 4 to 10.
    head += chunkFloats;
    return view;
}

std::optional<std::span<const float>> StreamingChunkQueue::popAllChunks() {
    if (chunkFloats <= 0 || unreadFloats() < paddedChunkFloats) return std::nullopt;
    const auto chunks = (unreadFloats() - contextFloats) / chunkFloats;
    const std::span<const float> view(buffer.data() + head,
                                      static_cast<std::size_t>(chunks * chunkFloats + contextFloats));
    head += chunks * chunkFloats;
    return view;
}

void StreamingChunkQueue::reset() {
    head = 0;
    // Clearing first matters: resize alone would keep old values at the front instead of zeros.
    buffer.clear();
    buffer.resize(static_cast<std::size_t>(std::max<std::int64_t>(0, leftContextFloats)), 0.0f);
}

// MARK: - Provider

LSEENDFeatureProvider::LSEENDFeatureProvider(const LSEENDMetadata& m, std::optional<Snapshot> restoringFrom)
    : metadata_(m),
      melSpectrogram_(static_cast<int>(m.sampleRate), static_cast<int>(m.nMels), static_cast<int>(m.nFFT()),
                      static_cast<int>(m.hopLength), static_cast<int>(m.winLength), 0.0f, 1, 1e-10f,
                      AudioMelSpectrogram::LogFloorMode::clamped, true),
      converter_(static_cast<double>(m.sampleRate)),
      melQueue_(m.subsampling * m.chunkSize, m.contextSize, m.contextSize - m.subsampling + 1, m.nMels),
      audioQueue_(m.hopLength * m.subsampling * m.chunkSize, m.nFFT() / 2, m.nFFT() / 2 - m.hopLength, 1),
      cmnMean_(static_cast<std::size_t>(m.nMels), 0.0f),
      flushSampleCount_(m.hopLength * (m.contextSize + m.convDelay * m.subsampling) + m.nFFT() / 2),
      chunkFrames_(m.chunkSize), nMels_(m.nMels) {
    // convDelay zeros followed by chunkSize ones; emitNextChunk slides a chunkSize window over
    // them.
    decoderMask_.assign(static_cast<std::size_t>(m.convDelay), 0.0f);
    decoderMask_.resize(static_cast<std::size_t>(m.convDelay + m.chunkSize), 1.0f);
    if (restoringFrom) {
        melQueue_ = std::move(restoringFrom->melQueue);
        audioQueue_ = std::move(restoringFrom->audioQueue);
        cmnMean_ = std::move(restoringFrom->cmnMean);
        cmnCount_ = restoringFrom->cmnCount;
        decoderMaskEnd_ = restoringFrom->decoderMaskEnd;
        input_ = std::make_shared<LSEENDInput>(m, std::move(restoringFrom->state));
    } else {
        input_ = std::make_shared<LSEENDInput>(m);
    }
}

void LSEENDFeatureProvider::appendAudio(std::span<const float> samples) { audioQueue_.append(samples); }

void LSEENDFeatureProvider::enqueueAudio(std::span<const float> samples, std::optional<double> withSampleRate,
                                         bool eagerPreprocessing) {
    std::lock_guard guard(lock_);
    if (!withSampleRate) {
        appendAudio(samples);
    } else if (!samples.empty()) {
        std::vector<float> collected(samples.begin(), samples.end());
        const double target = converter_.targetFormat().sampleRate;
        if (*withSampleRate != target) collected = converter_.resampleSamples(collected, *withSampleRate, target);
        appendAudio(collected);
    }
    if (eagerPreprocessing) preprocessPendingAudio();
}

std::int64_t LSEENDFeatureProvider::enqueueAudioFile(const std::filesystem::path& url) {
    // Conversion runs before the lock is taken, so a long file does not hold up other callers.
    const auto samples = converter_.resampleAudioFile(url);
    std::lock_guard guard(lock_);
    appendAudio(samples);
    preprocessPendingAudio();
    return static_cast<std::int64_t>(samples.size());
}

// The caller must hold lock_, which is not recursive. The audio context is nFFT minus one hop, so
// each audio chunk adds subsampling × chunkSize frames, just what one mel chunk moves on by.
void LSEENDFeatureProvider::preprocessPendingAudio() {
    const auto view = audioQueue_.popAllChunks();
    if (!view) return;
    auto mel = melSpectrogram_.computeFlatTransposed(*view, 0, AudioMelSpectrogram::PaddingMode::prePadded);
    const auto bands = static_cast<std::size_t>(nMels_);
    const auto frames = static_cast<std::size_t>(std::max(0, mel.melLength));
    std::vector<float> normalized(frames * bands);
    for (std::size_t t = 0; t < frames; ++t) {
        cmnCount_ += 1;
        const auto count = static_cast<float>(cmnCount_);
        for (std::size_t m = 0; m < bands; ++m) {
            const float value = mel.mel[t * bands + m] * log10Scale;
            // The mean already includes the current frame when it is subtracted. Values 2 then 4
            // in a band give means 2 and 3 and outputs 0 and 1.
            cmnMean_[m] += (value - cmnMean_[m]) / count;
            normalized[t * bands + m] = value - cmnMean_[m];
        }
    }
    melQueue_.append(normalized);
}

std::shared_ptr<LSEENDInput> LSEENDFeatureProvider::emitNextChunk() {
    std::lock_guard guard(lock_);
    preprocessPendingAudio();
    const auto chunk = melQueue_.popNextChunk();
    if (!chunk) return nullptr;
    const auto maskCount = static_cast<std::int64_t>(decoderMask_.size());
    // With convDelay 9 and chunkSize 5 the mask has 14 entries: end runs 5, 10, 14 and the warm-up
    // counts are 5, 4, 0, so 9 outputs are dropped. Later chunks stay on the ones.
    const auto end = std::min(maskCount, decoderMaskEnd_ + chunkFrames_);
    decoderMaskEnd_ = end;
    const std::span<const float> window(decoderMask_.data() + (end - chunkFrames_),
                                        static_cast<std::size_t>(chunkFrames_));
    // The view is copied while the lock is held, because a concurrent append could move the
    // queue's buffer.
    input_->loadInputs(*chunk, window, std::min(chunkFrames_, maskCount - end));
    return input_;
}

void LSEENDFeatureProvider::drainRightContextWithSilence(bool flush) {
    std::lock_guard guard(lock_);
    appendAudio(std::vector<float>(static_cast<std::size_t>(flushSampleCount_), 0.0f));
    // popAllChunks leaves a partial chunk behind, so the last one is filled up. With 8000-sample
    // chunks and 19000 samples beyond the context, the remainder is 3000 and 5000 zeros follow.
    const auto unread = std::max<std::int64_t>(0, audioQueue_.unreadFloats() - audioQueue_.contextFloats);
    const auto remainder = audioQueue_.chunkFloats > 0 ? unread % audioQueue_.chunkFloats : 0;
    if (remainder > 0)
        appendAudio(std::vector<float>(static_cast<std::size_t>(audioQueue_.chunkFloats - remainder), 0.0f));
    if (flush) preprocessPendingAudio();
}

std::int64_t LSEENDFeatureProvider::readyChunks() const {
    std::lock_guard guard(lock_);
    // Counts mel chunks only; queued audio joins the count once preprocessPendingAudio has run.
    return melQueue_.readyChunks();
}

LSEENDFeatureProvider::Snapshot LSEENDFeatureProvider::takeSnapshot() const {
    std::lock_guard guard(lock_);
    return Snapshot{input_->state().copy(), melQueue_, audioQueue_, cmnMean_, cmnCount_, decoderMaskEnd_};
}

void LSEENDFeatureProvider::rollback(Snapshot snapshot, bool keepingState) {
    std::lock_guard guard(lock_);
    // With keepingState the model remembers what it heard since the snapshot, while everything
    // else returns to the earlier point.
    if (!keepingState) input_->setState(std::move(snapshot.state));
    melQueue_ = std::move(snapshot.melQueue);
    audioQueue_ = std::move(snapshot.audioQueue);
    cmnMean_ = std::move(snapshot.cmnMean);
    cmnCount_ = snapshot.cmnCount;
    decoderMaskEnd_ = snapshot.decoderMaskEnd;
}

void LSEENDFeatureProvider::reset() {
    std::lock_guard guard(lock_);
    std::fill(cmnMean_.begin(), cmnMean_.end(), 0.0f);
    cmnCount_ = 0;
    // Makes the new stream drop its first convDelay outputs again.
    decoderMaskEnd_ = 0;
    melQueue_.reset();
    audioQueue_.reset();
    input_->resetState();
}

} // namespace halvenmoor
