#pragma once
// The streaming generator of PocketTTS: one text's chunks spoken in order on a worker thread of
// its own, every frame handed to an unbounded stream as soon as it is decoded. The Mimi state
// and the noise generator run on from chunk to chunk; the cache starts again from the voice.
// A consumer that stops reading (or drops the stream) stops the work; a failing chunk ends the
// stream with its error after the frames already delivered.

#include <memory>
#include <vector>

#include "Halvenmoor/TTS/PocketTts/PocketTtsGeneration.hpp"
#include "Platform/Dispatch/UpdateStream.hpp"

namespace halvenmoor::PocketTtsSynthesizer {

class StreamingGenerator {
public:
    StreamingGenerator(GenerationContext context, PocketTtsVoiceData voice, std::vector<TextChunk> chunks,
                       MimiState mimiState, SeededRNG rng);

    /// Generates every chunk into `continuation` and ends it: normally after the last chunk or
    /// a cancellation, with the error of a failing chunk.
    void run(const platform::UpdateContinuation<AudioFrame>& continuation, const platform::CancellationToken& token);

    int chunkCount() const { return static_cast<int>(chunks_.size()); }

private:
    GenerationContext context_;
    PocketTtsVoiceData voice_;
    std::vector<TextChunk> chunks_;
    MimiState mimiState_;
    SeededRNG rng_;
};

/// Starts the generator on a worker of its own and returns its frames.
platform::UpdateStream<AudioFrame> makeFrameStream(std::shared_ptr<StreamingGenerator> generator);

} // namespace halvenmoor::PocketTtsSynthesizer
