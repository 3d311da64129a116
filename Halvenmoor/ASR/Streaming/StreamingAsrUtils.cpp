/*
 * Buffers audio for streaming recognizers and delivers their callbacks in order. The static
 * helpers change the caller's own buffers and counters by reference and take no lock, so the
 * caller must guard them. OrderedNotifier keeps a queue and a delivering flag under its own mutex:
 * posting adds to the queue, and drain runs the entries unless another call is already doing so.
 */
#include "Halvenmoor/ASR/Streaming/StreamingAsrUtils.hpp"

#include "Halvenmoor/ASR/Tokenizer/Tokenizer.hpp"
#include "Halvenmoor/Audio/AudioConverter.hpp"

#include <algorithm>

namespace halvenmoor {

void StreamingAsrUtils::appendAudio(const platform::PCMBuffer& buffer, const AudioConverter& converter,
                                    std::vector<float>& audioBuffer) {
    const auto samples = converter.resampleBuffer(buffer);
    audioBuffer.insert(audioBuffer.end(), samples.begin(), samples.end());
}

void StreamingAsrUtils::resetSharedState(std::vector<float>& audioBuffer, std::vector<int>& accumulatedTokenIds,
                                         std::int64_t& processedChunks) {
    audioBuffer.clear();
    accumulatedTokenIds.clear();
    processedChunks = 0;
}

bool StreamingAsrUtils::processRemainingAudio(std::vector<float>& audioBuffer, std::size_t chunkSamples,
                                              const std::function<void(std::span<const float>)>& processChunk) {
    if (audioBuffer.empty()) return false;
    // Just a short buffer is resized. With 4 chunk samples, 3 held samples gain one zero, while 6
    // held samples keep their size and the last 2 are discarded by the clear below.
    if (audioBuffer.size() < chunkSamples) audioBuffer.resize(chunkSamples, 0.0f);
    processChunk(std::span<const float>(audioBuffer.data(), chunkSamples));
    audioBuffer.clear();
    return true;
}

std::string StreamingAsrUtils::decodeTokens(const std::vector<int>& ids, const Tokenizer& tokenizer) {
    return tokenizer.decode(ids);
}

void OrderedNotifier::post(std::function<void()> notification) {
    if (!notification) return;
    std::unique_lock lock(mutex_);
    pending_.push_back(std::move(notification));
    drain(lock);
}

void OrderedNotifier::post(std::vector<std::function<void()>> notifications) {
    std::unique_lock lock(mutex_);
    for (auto& notification : notifications)
        if (notification) pending_.push_back(std::move(notification));
    drain(lock);
}

void OrderedNotifier::runLocked(std::mutex& mutex, const std::function<void(Notifications&)>& work) {
    Notifications notifications;
    {
        std::unique_lock held(mutex);
        try {
            work(notifications);
        } catch (...) {
            // The lock outlives the try block, so it must be released here, or a callback that
            // takes the same mutex would deadlock.
            held.unlock();
            post(std::move(notifications));
            throw;
        }
    }
    post(std::move(notifications));
}

void OrderedNotifier::drain(std::unique_lock<std::mutex>& lock) {
    if (delivering_) return; // the delivering thread (perhaps this one, further up) runs it
    delivering_ = true;
    while (!pending_.empty()) {
        auto next = std::move(pending_.front());
        pending_.pop_front();
        // A callback may post again, which locks this mutex. The flag stays true meanwhile, so the
        // nested post queues its entry and returns.
        lock.unlock();
        try {
            next();
        } catch (...) {
            // The flag is guarded by the mutex, so it is cleared after relocking. Entries still
            // queued wait for the next post.
            lock.lock();
            delivering_ = false;
            throw;
        }
        lock.lock();
    }
    delivering_ = false;
}

} // namespace halvenmoor
