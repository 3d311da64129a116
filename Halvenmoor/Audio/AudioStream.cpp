/*
 * Cuts audio arriving in pieces of any length into chunks, using one linear buffer whose front
 * sample has the stream time bufferStartTime_ and whose first writeIndex_ samples are filled. A
 * write places its samples in a barrier step, trimming or padding the buffer to fit, then delivers
 * each chunk that has become ready to the bound consumer. With no consumer, samples wait for a
 * read or a later write. Code that moves the front must move bufferStartTime_ too, or chunk times
 * drift.
 */
#include "Halvenmoor/Audio/AudioStream.hpp"

#include "Platform/Dispatch/WorkerPool.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace halvenmoor {

AudioStreamError AudioStreamError::bufferTooSmall() {
    return {Kind::bufferTooSmall, "The audio stream's buffer cannot hold one chunk."};
}
AudioStreamError AudioStreamError::invalidChunkSkip() {
    return {Kind::invalidChunkSkip, "The audio stream's chunk step must be at least one sample and at most one chunk."};
}
AudioStreamError AudioStreamError::invalidChunkDuration() {
    return {Kind::invalidChunkDuration, "The audio stream's chunks must be at least one sample long."};
}

// Durations are rounded to whole samples: 1 s chunks with a 0.25 s step at 16000 Hz give a
// chunkSize_ of 16000, a skipSize_ of 4000 and a default capacity of 20000. skipSize_ is computed
// from the member chunkSkip_, which must therefore stay declared before it.
AudioStream::AudioStream(double chunkDuration, std::optional<double> chunkSkip, double streamStartTime,
                         AudioStreamChunkingStrategy chunkingStrategy, AudioStreamStartupStrategy startupStrategy,
                         double sampleRate, std::optional<double> bufferCapacitySeconds)
    : sampleRate_(sampleRate), chunkDuration_(chunkDuration), chunkSkip_(chunkSkip.value_or(chunkDuration)),
      chunkSize_(std::lround(chunkDuration * sampleRate)), skipSize_(std::lround(chunkSkip_ * sampleRate)),
      chunkingStrategy_(chunkingStrategy),
      // A stream without a usable rate is refused below; its converter is never used.
      converter_(std::isfinite(sampleRate) && sampleRate > 0 ? sampleRate : 16000.0) {
    if (chunkSize_ < 1 || !(sampleRate_ > 0)) throw AudioStreamError::invalidChunkDuration();
    if (skipSize_ < 1 || skipSize_ > chunkSize_) throw AudioStreamError::invalidChunkSkip();
    const long capacity = std::lround(bufferCapacitySeconds.value_or(chunkDuration_ + chunkSkip_) * sampleRate_);
    if (capacity < chunkSize_) throw AudioStreamError::bufferTooSmall();
    buffer_.assign(static_cast<std::size_t>(capacity), 0.0f);

    switch (startupStrategy) {
    case AudioStreamStartupStrategy::startSilent:
        // Zeros already in the buffer serve as the overlap, so the first chunk is ready after
        // skipSize_ real samples. With sizes 16000 and 4000 at 16000 Hz, 12000 zeros come first
        // and the buffer starts 0.75 s before the stream.
        writeIndex_ = chunkSize_ - skipSize_;
        temporaryChunkSize_ = chunkSize_;
        bufferStartTime_ = streamStartTime - (chunkDuration_ - chunkSkip_);
        break;
    case AudioStreamStartupStrategy::rampUpChunkSize:
        temporaryChunkSize_ = skipSize_;
        bufferStartTime_ = streamStartTime;
        break;
    case AudioStreamStartupStrategy::waitForFullChunk:
        temporaryChunkSize_ = chunkSize_;
        bufferStartTime_ = streamStartTime;
        break;
    }
}

bool AudioStream::hasNewChunk() const {
    return queue_.sync([this] { return writeIndex_ >= temporaryChunkSize_; });
}

void AudioStream::bind(Callback callback) {
    auto consumer = std::make_shared<const Consumer>(Consumer{std::move(callback), false});
    queue_.barrierSync([&] { callback_ = std::move(consumer); });
}

void AudioStream::bindAsync(Callback callback) {
    auto consumer = std::make_shared<const Consumer>(Consumer{std::move(callback), true});
    queue_.barrierSync([&] { callback_ = std::move(consumer); });
}

void AudioStream::unbind() {
    queue_.barrierSync([this] { callback_.reset(); });
}

std::shared_ptr<const AudioStream::Consumer> AudioStream::consumer() const {
    return queue_.sync([this] { return callback_; });
}

long AudioStream::writeLimit() const {
    return chunkingStrategy_ == AudioStreamChunkingStrategy::useMostRecent ? temporaryChunkSize_
                                                                           : static_cast<long>(buffer_.size());
}

// n may exceed writeIndex_. The index then goes negative, its magnitude being the number of
// incoming samples to skip as well; makeRoom() settles this before anything is written.
void AudioStream::dropOldest(long n) {
    if (n < writeIndex_)
        std::memmove(buffer_.data(), buffer_.data() + n, static_cast<std::size_t>(writeIndex_ - n) * sizeof(float));
    writeIndex_ -= n;
    bufferStartTime_ += static_cast<double>(n) / sampleRate_;
}

// If the n samples would end beyond `capacity`, enough is dropped for them to end at `limit`:
// buffered samples first, then the head of the new piece. With 5000 buffered, 25000 arriving and
// both bounds at 20000, 10000 are dropped, writeIndex_ passes through -5000 to 0, and 20000 is
// returned.
long AudioStream::makeRoom(long n, long capacity, long limit) {
    long end = writeIndex_ + n;
    if (end > capacity) {
        dropOldest(end - limit);
        end = limit;
    }
    if (end <= 0) {
        writeIndex_ = end;
        return 0;
    }
    if (writeIndex_ >= 0) return n;
    const long taken = n + writeIndex_;
    writeIndex_ = 0;
    return taken;
}

void AudioStream::append(const float* samples, long n) {
    const long taken = makeRoom(n, static_cast<long>(buffer_.size()), writeLimit());
    if (taken <= 0) return;
    std::memcpy(buffer_.data() + writeIndex_, samples + (n - taken), static_cast<std::size_t>(taken) * sizeof(float));
    writeIndex_ += taken;
}

void AudioStream::appendLocked(std::span<const float> samples, std::optional<double> atTime) {
    const long n = static_cast<long>(samples.size());
    if (atTime) {
        // The gap is measured between end positions. With a buffer starting at 0 s, 8000 samples
        // held and 1600 arriving at 16000 Hz, an atTime of 0.75 gives 12000 - 9600 = 2400 samples
        // of silence, and 0.5 gives a gap of -1600.
        const long endSample = std::lround(bufferStartTime_ * sampleRate_) + writeIndex_;
        const long expectedEnd = endSample + n;
        const long targetEnd = std::lround(sampleRate_ * *atTime);
        const long gap = targetEnd - expectedEnd;
        if (gap > 0) {
            const long limit = writeLimit();
            if (n >= limit) {
                // The piece alone fills the write limit: whatever was buffered and the gap are
                // older than anything that can be kept.
                writeIndex_ = 0;
                bufferStartTime_ = static_cast<double>(targetEnd - n) / sampleRate_;
            } else {
                // Both bounds are lowered by n to reserve room for the piece itself, so the
                // append() below has nothing more to drop.
                const long taken = makeRoom(gap, static_cast<long>(buffer_.size()) - n, limit - n);
                if (taken > 0) {
                    std::fill_n(buffer_.data() + writeIndex_, taken, 0.0f);
                    writeIndex_ += taken;
                }
            }
        } else if (gap < 0) {
            // The piece overlaps audio already held and overwrites its tail. If it reaches back
            // past the front, the start moves earlier: 1000 held and a gap of -1600 leave -600, or
            // 0.0375 s at 16000 Hz.
            writeIndex_ += gap;
            if (writeIndex_ < 0) {
                bufferStartTime_ += static_cast<double>(writeIndex_) / sampleRate_;
                writeIndex_ = 0;
            }
        }
    }
    append(samples.data(), n);
}

std::optional<AudioStream::Chunk> AudioStream::readChunkLocked() {
    if (writeIndex_ < temporaryChunkSize_) return std::nullopt;
    Chunk result;
    const long size = temporaryChunkSize_;
    if (chunkingStrategy_ == AudioStreamChunkingStrategy::useFixedSkip) {
        result.chunk.assign(buffer_.begin(), buffer_.begin() + size);
        result.chunkStartTime = bufferStartTime_;
        if (size == chunkSize_) dropOldest(skipSize_);
    } else {
        const long first = writeIndex_ - size;
        result.chunk.assign(buffer_.begin() + first, buffer_.begin() + writeIndex_);
        result.chunkStartTime = bufferStartTime_ + static_cast<double>(first) / sampleRate_;
        // Keeps just the overlap. With 18000 held, a chunk of 16000 and a step of 4000, the chunk
        // starts at sample 2000 and 6000 are dropped, so 12000 remain and 4000 new ones complete
        // the next chunk.
        if (size == chunkSize_) dropOldest(writeIndex_ - overlapSize());
    }
    // Only a ramping stream gets here with a short size; its reads drop nothing, and the required
    // size grows as 4000, 8000, 12000, 16000.
    if (size < chunkSize_) temporaryChunkSize_ = std::min(chunkSize_, temporaryChunkSize_ + skipSize_);
    return result;
}

std::optional<AudioStream::Chunk> AudioStream::readChunkIfAvailable() {
    return queue_.barrierSync([this] { return readChunkLocked(); });
}

// The consumer is called outside the queue's steps and fetched anew for each chunk, so a bind() or
// unbind() made during a call applies from the next chunk. A chunk counts as read before its call,
// so one whose consumer throws is not delivered again.
void AudioStream::deliver() {
    auto current = consumer();
    while (current && hasNewChunk()) {
        auto chunk = readChunkIfAvailable();
        // Another thread may have taken the chunk since hasNewChunk() looked.
        if (!chunk) break;
        if (current->async) {
            // The job owns its chunk and shares the consumer, so unbind() does not stop jobs
            // already posted.
            platform::WorkerPool::shared().post([current, chunk = std::move(*chunk)] {
                current->callback(chunk.chunk, chunk.chunkStartTime);
            });
        } else {
            current->callback(chunk->chunk, chunk->chunkStartTime);
        }
        current = consumer();
    }
}

// Trimming comes before delivery, so a piece longer than the buffer loses its oldest samples even
// with a consumer bound.
void AudioStream::write(std::span<const float> samples, std::optional<double> atTime) {
    if (samples.empty()) return;
    queue_.barrierSync([&] { appendLocked(samples, atTime); });
    deliver();
}

void AudioStream::write(const platform::PCMBuffer& buffer, std::optional<double> atTime) {
    const auto samples = converter_.resampleBuffer(buffer);
    write(std::span<const float>(samples), atTime);
}

void AudioStream::write(const platform::CaptureBuffer& sampleBuffer, std::optional<double> atTime) {
    const auto samples = converter_.convertBuffer(converter_.extractAVAudioPCMBuffer(sampleBuffer),
                                                  converter_.targetFormat());
    write(std::span<const float>(samples), atTime);
}

} // namespace halvenmoor
