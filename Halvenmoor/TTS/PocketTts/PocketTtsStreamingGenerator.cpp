/*
 * Speaks a list of text chunks in order on a worker thread and passes the frames to a stream.
 * makeFrameStream ties the two together: the worker calls run(), which feeds the continuation, and
 * the stream's termination handler stops the worker. The same mimiState_ and rng_ objects go into
 * each generateChunk call, so run() is meant to be called once per generator.
 */
#include "Halvenmoor/TTS/PocketTts/PocketTtsStreamingGenerator.hpp"

#include "Platform/Dispatch/WorkerTask.hpp"

namespace halvenmoor::PocketTtsSynthesizer {

StreamingGenerator::StreamingGenerator(GenerationContext context, PocketTtsVoiceData voice, std::vector<TextChunk> chunks,
                                       MimiState mimiState, SeededRNG rng)
    : context_(std::move(context)), voice_(std::move(voice)), chunks_(std::move(chunks)),
      mimiState_(std::move(mimiState)), rng_(rng) {}

void StreamingGenerator::run(const platform::UpdateContinuation<AudioFrame>& continuation,
                             const platform::CancellationToken& token) {
    const int count = chunkCount();
    const FrameSink sink = [&continuation](AudioFrame frame) { continuation.yield(std::move(frame)); };
    for (int index = 0; index < count; ++index) {
        // Checked between chunks here; generateChunk receives the same token for use within a
        // chunk.
        if (token.isCancelled()) break;
        try {
            generateChunk(chunks_[static_cast<std::size_t>(index)], index, count, voice_, context_, mimiState_, rng_, sink,
                          token);
        } catch (...) {
            continuation.finish(std::current_exception());
            // Returning keeps the normal finish() below from following the one that carried the
            // error.
            return;
        }
    }
    continuation.finish();
}

platform::UpdateStream<AudioFrame> makeFrameStream(std::shared_ptr<StreamingGenerator> generator) {
    auto [stream, continuation] = platform::makeUpdateStream<AudioFrame>();
    auto task = std::make_shared<platform::WorkerTask>(
        [generator = std::move(generator), continuation = continuation](const platform::CancellationToken& token) {
            generator->run(continuation, token);
        });
    // When the stream ends, however it ends, the worker is stopped and (unless this is the
    // worker itself finishing) waited for.
    continuation.onTermination([task]() mutable {
        task->cancel();
        // Drops the handler's reference to the task, whose closure itself holds a copy of the
        // continuation, so the two do not keep each other alive.
        task.reset();
    });
    return std::move(stream);
}

} // namespace halvenmoor::PocketTtsSynthesizer
