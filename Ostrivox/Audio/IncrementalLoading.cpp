/*
 * Runs a reader on a background queue that loads a file section by section, chunks the samples and
 * queues the chunks for a blocking consumer. IncrementalReader fills the shared State, next()
 * empties it, and the controller makes the reader wait while too many chunks are unfinished. A
 * chunk takes its slot before it is queued and gives it back through its completion signal, so
 * queued chunks count as well. End of file, cancellation and errors all end up in State, which
 * wakes whoever waits on it. The stream's destructor waits for readerDone, so the queued task must
 * set that last.
 */
#include "Ostrivox/Audio/IncrementalLoading.hpp"

#include <algorithm>
#include <cmath>
#include <filesystem>

#include "Ostrivox/Audio/AudioProcessor.hpp"
#include "Ostrivox/Audio/VADAudioChunker.hpp"
#include "Ostrivox/Models/WhisperError.hpp"
#include "Platform/Dispatch/DispatchQueue.hpp"
#include "QuorbelCore/Utilities/Logging.hpp"

namespace ostrivox {

// A return does not prove that a slot was taken: after shutdown it comes back uncounted, so the
// reader checks for cancellation again before it hands anything out. With a limit of 2, a third
// request waits until a signal brings the count from 2 to 1.
void IncrementalLoadController::requestChunkSlot() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return isTerminated_ || activeChunks_ < maxBufferedChunks_; });
    if (!isTerminated_) ++activeChunks_;
}

void IncrementalLoadController::freeChunkSlot() {
    {
        std::lock_guard lock(mutex_);
        // The count must not go below 0, or the limit would later let one chunk too many through.
        if (activeChunks_ == 0) return;
        --activeChunks_;
    }
    changed_.notify_all();
}

void IncrementalLoadController::shutDown() {
    {
        std::lock_guard lock(mutex_);
        isTerminated_ = true;
    }
    changed_.notify_all();
}

std::int64_t IncrementalLoadController::activeChunks() const {
    std::lock_guard lock(mutex_);
    return activeChunks_;
}

bool IncrementalLoadController::isTerminated() const {
    std::lock_guard lock(mutex_);
    return isTerminated_;
}

// Shared by the consumer's stream object and the reader.
struct IncrementalChunkStream::State {
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<IncrementalFileChunk> ready;
    bool ended = false;          // the reader will yield nothing more
    bool readerDone = false;     // the reader has returned and closed the file
    std::exception_ptr error;
    platform::CancellationSource cancellation;
    std::shared_ptr<IncrementalLoadController> controller;

    void yield(IncrementalFileChunk chunk) {
        {
            std::lock_guard lock(mutex);
            ready.push_back(std::move(chunk));
        }
        changed.notify_all();
    }
    // Chunks still queued stay in place, so the consumer gets them before the end or the error. A
    // null failure stands for a normal or a cancelled end.
    void finish(std::exception_ptr failure) {
        {
            std::lock_guard lock(mutex);
            ended = true;
            error = std::move(failure);
        }
        changed.notify_all();
        // The stream has ended: nobody waits for a slot again.
        controller->shutDown();
    }
    // Cancelling comes first: a reader that the shutdown wakes inside requestChunkSlot must find
    // the token cancelled, or it would yield a chunk without holding a slot. Queued chunks and a
    // stored error are dropped.
    void stop() {
        cancellation.cancel();
        controller->shutDown();
        {
            std::lock_guard lock(mutex);
            ended = true;
            ready.clear();
            error = nullptr;
        }
        changed.notify_all();
    }
};

namespace {

struct IncrementalReader {
    std::shared_ptr<IncrementalChunkStream::State> state;
    std::string path;
    AudioInputOptions::ChannelMode channelMode;
    double chunkDurationSeconds;
    std::int64_t maxChunkLength;
    std::shared_ptr<const VoiceActivityDetector> vad;

    platform::CancellationToken token() const { return state->cancellation.token(); }

    void run() {
        try {
            read();
            state->finish(nullptr);
        } catch (const platform::CancellationError&) {
            state->finish(nullptr);
        } catch (const std::exception& error) {
            // An error that surfaces after cancellation counts as a plain end, neither logged nor
            // passed on.
            if (token().isCancelled()) {
                state->finish(nullptr);
                return;
            }
            quorbel::Logging::error(std::string("Error loading audio file incrementally: ") + error.what());
            state->finish(std::current_exception());
        } catch (...) {
            state->finish(std::current_exception());
        }
    }

    // Alternates between filling the buffer and chunking it; bufferOffset is the number of samples
    // consumed before the buffer's first one. The file is a local object, so it is closed however
    // this function is left.
    void read() {
        platform::AudioFile file(path);
        const VADAudioChunker chunker(16000, vad);
        token().checkCancellation();
        const double duration = static_cast<double>(file.length()) / file.processingFormat().sampleRate;
        double loaded = 0;
        bool wholeFileLoaded = false;
        std::vector<float> buffer;
        std::int64_t bufferOffset = 0;

        // Sections until the buffer holds more than one chunk's worth. The last section reads on
        // to the real end of the file, which may lie past the length its container states.
        auto loadMore = [&] {
            // With a limit of 480000 and sections of 160000 samples, three sections give exactly
            // 480000, which is not more than the limit, so a fourth is read.
            while (!wholeFileLoaded && static_cast<std::int64_t>(buffer.size()) <= maxChunkLength) {
                token().checkCancellation();
                const double end = loaded + chunkDurationSeconds;
                // In a 35-second file with 10-second sections, the one starting at 30 is the last,
                // since 40 >= 35.
                const bool last = end >= duration;
                auto section = AudioProcessor::loadAudio(file, channelMode, loaded, last ? std::nullopt : std::optional<double>(end));
                const auto samples = AudioProcessor::convertBufferToArray(section);
                buffer.insert(buffer.end(), samples.begin(), samples.end());
                loaded = end;
                wholeFileLoaded = last;
            }
        };

        loadMore();
        for (;;) {
            if (buffer.empty()) return;
            // The chunks view the buffer and keep it alive; what they leave is read on in a new one.
            const auto shared = std::make_shared<std::vector<float>>(std::move(buffer));
            buffer = {};
            auto chunks = chunker.chunkAll(shared, maxChunkLength, std::nullopt);
            std::size_t chosen = chunks.size();
            // Before the end of the file, a chunk counts as settled only when its full window lies
            // inside the buffer; later audio might move the cut of the others. With 640000 samples
            // and a limit of 480000, a chunk at 0 is taken, but one at 400000 is not, as 880000
            // lies past the buffer.
            if (!wholeFileLoaded) {
                chosen = 0;
                while (chosen < chunks.size() && chunks[chosen].seekOffsetIndex + maxChunkLength <= static_cast<std::int64_t>(shared->size()))
                    ++chosen;
            }
            if (chosen == 0) {
                if (wholeFileLoaded) return;
                token().checkCancellation();
                chunks.clear();  // nothing views the buffer any more
                buffer = std::move(*shared);
                const auto before = buffer.size();
                loadMore();
                if (buffer.size() == before && !wholeFileLoaded) return;  // nothing more to read
                continue;
            }
            const auto& last = chunks[chosen - 1];
            // Worked out before the loop below, which moves the chunks away and shifts their
            // offsets. If the last chosen chunk starts at 0 and has 400000 samples, 240000 of
            // 640000 remain for the next round.
            const auto consumed = last.seekOffsetIndex + static_cast<std::int64_t>(last.audioSamples().size());
            // Each chunk goes to the consumer as it is, its samples not copied.
            for (std::size_t index = 0; index < chosen; ++index) {
                token().checkCancellation();
                state->controller->requestChunkSlot();
                // Checked again because the slot request also returns on shutdown, and then
                // without a slot.
                token().checkCancellation();
                auto controller = state->controller;
                // All copies of the signal share this flag, so a chunk frees one slot however many
                // copies are called. The signal also owns the controller and may therefore be
                // called after the stream is gone.
                auto signalled = std::make_shared<std::once_flag>();
                AudioChunk chunk = std::move(chunks[index]);
                // Turns a buffer position into a file position: once 400000 samples are consumed,
                // a chunk at 0 in the new buffer starts at 400000.
                chunk.seekOffsetIndex += bufferOffset;
                state->yield(IncrementalFileChunk{
                    std::move(chunk), [controller, signalled] { std::call_once(*signalled, [&] { controller->freeChunkSlot(); }); }});
            }
            if (wholeFileLoaded) return;
            // The tail is copied into a new buffer because chunks already handed out still view
            // the old one.
            buffer.assign(shared->begin() + consumed, shared->end());
            bufferOffset += consumed;
            token().checkCancellation();
            loadMore();
        }
    }
};

} // namespace

IncrementalChunkStream::~IncrementalChunkStream() {
    // Must come before the wait: a reader blocked on a slot has to be released before it can
    // finish and set readerDone.
    state_->stop();
    std::unique_lock lock(state_->mutex);
    state_->changed.wait(lock, [this] { return state_->readerDone; });
}

std::optional<IncrementalFileChunk> IncrementalChunkStream::next() {
    std::unique_lock lock(state_->mutex);
    state_->changed.wait(lock, [this] { return !state_->ready.empty() || state_->ended; });
    // The queue is looked at before the end, so an error shows only once the queue is empty. It
    // stays stored, and a further call throws it again.
    if (!state_->ready.empty()) {
        auto chunk = std::move(state_->ready.front());
        state_->ready.pop_front();
        return chunk;
    }
    if (state_->error) std::rethrow_exception(state_->error);
    return std::nullopt;
}

void IncrementalChunkStream::cancel() { state_->stop(); }

std::int64_t IncrementalChunkStream::chunksInUse() const { return state_->controller->activeChunks(); }

// Bad arguments and a missing file throw here, to the caller; failures met while reading come out
// of next() instead. Without a detector, the default energy detector is used.
std::unique_ptr<IncrementalChunkStream> AudioProcessor::incrementalChunkStream(const std::string& path, const ChannelMode& channelMode,
                                                                               double chunkDurationSeconds, std::int64_t maxBufferedChunks,
                                                                               std::int64_t maxChunkLength,
                                                                               std::shared_ptr<const VoiceActivityDetector> vad) {
    // The isfinite test also catches NaN, which the comparison with 0 would let through.
    if (!std::isfinite(chunkDurationSeconds) || chunkDurationSeconds <= 0)
        throw WhisperError::loadAudioFailed("Incremental chunk duration must be greater than 0");
    if (maxBufferedChunks < 1) throw WhisperError::loadAudioFailed("Incremental chunk buffer size must be greater than 0");
    std::error_code error;
    // This overload reports through the error code instead of throwing, so a path whose status
    // cannot be read also counts as not found.
    if (!std::filesystem::exists(path, error)) throw WhisperError::loadAudioFailed("Audio file not found at path: " + path);

    auto state = std::make_shared<IncrementalChunkStream::State>();
    state->controller = std::make_shared<IncrementalLoadController>(maxBufferedChunks);
    auto stream = std::make_unique<IncrementalChunkStream>(state);
    platform::SerialQueue queue("com.quorbel.ostrivox.incremental-loading");
    queue.async([reader = IncrementalReader{state, path, channelMode, chunkDurationSeconds, maxChunkLength,
                                            vad ? std::move(vad) : EnergyVAD::makeDefault()}]() mutable {
        reader.run();
        // Keeps the mutex and the condition alive for the steps below, after the reader has given
        // up its own reference to the state.
        const auto shared = reader.state;
        reader = IncrementalReader{};  // the file is closed by now; drop the rest before saying so
        {
            std::lock_guard lock(shared->mutex);
            shared->readerDone = true;
        }
        shared->changed.notify_all();
    });
    return stream;
}

} // namespace ostrivox
