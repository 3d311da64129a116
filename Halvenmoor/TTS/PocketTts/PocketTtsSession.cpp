/*
 * Speaks queued texts on one worker and streams the decoded audio frames. The worker trims a text,
 * splits it into chunks and runs them through the stateful engine when state models are
 * configured, otherwise through the separate stage models. Every chunk starts again from the cache
 * that holds just the voice, while the Mimi state and the noise generator carry on from chunk to
 * chunk. Cancelling, destroying the session and the end of the stream all go through stop(), which
 * closes the queue before it cancels and joins the worker.
 */
#include "Halvenmoor/TTS/PocketTts/PocketTtsSession.hpp"

#include <algorithm>
#include <mutex>

#include "Halvenmoor/Shared/AppLogger.hpp"
#include "Platform/Dispatch/FinishableQueue.hpp"
#include "Platform/Dispatch/WorkerTask.hpp"
#include "Platform/ML/MLModel.hpp"
#include "Platform/Text/UnicodeText.hpp"

namespace halvenmoor {

namespace {

const AppLogger& sessionLogger() {
    static const AppLogger logger("PocketTtsSession");
    return logger;
}

// Set while runWorker is on this thread, so stop() can tell that it was called from inside its own
// worker. It holds an address rather than a flag, so a worker that stops a different session still
// waits for that one.
thread_local const PocketTtsSession::Core* sessionOnThisWorker = nullptr;

} // namespace

// Shared by the session, the worker's closure and, weakly, the termination handler. Once the
// worker runs, config, engine and voiceSnapshot are touched by it alone and need no lock.
struct PocketTtsSession::Core {
    explicit Core(Configuration configuration, platform::UpdateContinuation<PocketTtsSynthesizer::AudioFrame> frames)
        : config(std::move(configuration)), continuation(std::move(frames)) {}

    Configuration config;
    platform::FinishableQueue<std::string> texts;
    platform::UpdateContinuation<PocketTtsSynthesizer::AudioFrame> continuation;
    // Keeps stop() from cancelling or joining worker while start() is still assigning it.
    std::mutex workerMutex;
    platform::WorkerTask worker;
    std::unique_ptr<PocketTtsStateEngine> engine;
    std::optional<PocketTtsStateEngine::Fp16Snapshot> voiceSnapshot;

    /// Cancels the worker and closes the queue; waits for the worker unless called from it.
    void stop() {
        texts.finish();
        // A thread cannot join itself: if the stream ends while the worker is yielding or
        // finishing, the termination handler may call stop() right here, and the join below would
        // deadlock.
        if (sessionOnThisWorker == this) return;
        std::lock_guard lock(workerMutex);
        worker.cancel();
        worker.join();
    }

    void runWorker(const platform::CancellationToken& token);
    void processChunk(const PocketTtsSynthesizer::TextChunk& chunk, int index, int count, int utterance,
                      const platform::CancellationToken& token);
    void processChunkState(const PocketTtsSynthesizer::TextChunk& chunk, int index, int count, int utterance,
                           const platform::CancellationToken& token);
    PocketTtsStateEngine& stateEngine();
    const PocketTtsStateEngine::Fp16Snapshot& stateVoiceSnapshot(PocketTtsStateEngine& engine);
    void yieldFrame(PocketTtsSynthesizer::AudioFrame frame) { continuation.yield(std::move(frame)); }
};

// The utterance number grows after a text's chunk loop, so it counts texts, not chunks, and a text
// that yields no chunks still uses one up.
void PocketTtsSession::Core::runWorker(const platform::CancellationToken& token) {
    sessionOnThisWorker = this;
    int utterance = 0;
    const auto& context = config.context;
    while (true) {
        const auto text = texts.next(token);
        if (!text || token.isCancelled()) break;
        const auto trimmed = platform::trimmingWhitespaceAndNewlines(*text);
        // Blank texts take no utterance number: "Hello", " ", "World" come out as utterances 0 and
        // 1.
        if (trimmed.empty()) continue;
        try {
            // The preferred size is capped by the hard limit, so a voice that leaves little cache
            // room lowers both.
            const auto chunks = PocketTtsSynthesizer::makeTextChunks(
                trimmed, *context.constants->tokenizer, config.maxTokensPerChunk,
                std::min(config.maxTokensPerChunk, PocketTtsConstants::preferredTokensPerChunk), config.voiceCachePosition,
                context.language);
            sessionLogger().debug("Session enqueued '" + trimmed + "', " + std::to_string(chunks.size()) + " chunk(s)");
            const int count = static_cast<int>(chunks.size());
            for (int index = 0; index < count && !token.isCancelled(); ++index) {
                const auto& chunk = chunks[static_cast<std::size_t>(index)];
                if (config.stateModels) {
                    processChunkState(chunk, index, count, utterance, token);
                } else {
                    processChunk(chunk, index, count, utterance, token);
                }
            }
        } catch (...) {
            // One failing chunk ends the whole session: texts still queued are not spoken. The
            // thread marker is cleared after finish(), because finishing can run the termination
            // handler and so stop() on this thread.
            continuation.finish(std::current_exception());
            sessionOnThisWorker = nullptr;
            return;
        }
        ++utterance;
    }
    // Reached both when the closed queue has run dry and after a cancellation, so either way the
    // frames end without an error.
    continuation.finish();
    sessionOnThisWorker = nullptr;
}

// Regular path: conditions a private copy of the voice cache on the chunk's text, then hands it to
// generateFromCache, which delivers frames through yieldFrame.
void PocketTtsSession::Core::processChunk(const PocketTtsSynthesizer::TextChunk& chunk, int index, int count,
                                          int utterance, const platform::CancellationToken& token) {
    namespace synth = PocketTtsSynthesizer;
    const auto& context = config.context;
    const auto& models = context.models;
    if (!models.condModel || !models.stepModel || !models.flowModel || !config.voiceKVSnapshot)
        throw PocketTTSError::processingFailed("PocketTTS session misconfigured: IO models missing");
    const auto prepared = synth::prepareChunkText(chunk.text, chunk.isMidSentence, context.language);
    sessionLogger().debug("Session chunk " + std::to_string(index) + ": '" + prepared.text + "'");
    const auto embeddings = synth::textEmbeddings(synth::chunkTokenIds(prepared.text, *context.constants), *context.constants);
    // The text is written into this copy; working on the snapshot itself would leave one chunk's
    // text in the cache of the next.
    auto cache = config.voiceKVSnapshot->deepCopy();
    if (!embeddings.empty()) {
        // With prefill the embeddings go in as one flat array in token order, through the
        // conditioning model if no separate prefill model is loaded. Without it they are fed one
        // at a time in the same order.
        if (models.useCondPrefill && models.condPrefillLayerKeys) {
            std::vector<float> joined;
            for (const auto& embedding : embeddings) joined.insert(joined.end(), embedding.begin(), embedding.end());
            const auto& model = models.condPrefillModel ? *models.condPrefillModel : *models.condModel;
            synth::condPrefill(joined, static_cast<int>(embeddings.size()), cache, model, *models.condPrefillLayerKeys);
        } else {
            for (const auto& embedding : embeddings) synth::condStep(embedding, cache, *models.condModel, models.condLayerKeys);
        }
    }
    synth::generateFromCache(cache, chunk.text, prepared.padFrames, context, config.mimiState, config.rng,
                             {index, count, utterance, "Session chunk " + std::to_string(index)},
                             [this](synth::AudioFrame frame) { yieldFrame(std::move(frame)); }, token);
}

// Built by the first chunk that needs it and then kept, so the work happens on the worker and a
// failure ends the frames with its error.
PocketTtsStateEngine& PocketTtsSession::Core::stateEngine() {
    if (engine) return *engine;
    if (!config.stateModels)
        throw PocketTTSError::processingFailed("PocketTTS state session missing multifunction models");
    engine = std::make_unique<PocketTtsStateEngine>(*config.stateModels, transformerLayers(config.context.language));
    return *engine;
}

// Conditions the engine on the voice once and keeps the result for later chunks. A ready-made
// cache snapshot wins; a voice without a prompt gives the state of a freshly reset engine;
// otherwise the audio prompt is prefilled. The field is set last, so a throw leaves nothing
// half-made behind.
const PocketTtsStateEngine::Fp16Snapshot& PocketTtsSession::Core::stateVoiceSnapshot(PocketTtsStateEngine& stateEngine) {
    if (voiceSnapshot) return *voiceSnapshot;
    if (!config.stateVoiceData) throw PocketTTSError::processingFailed("PocketTTS state session missing voice data");
    const auto& voice = *config.stateVoiceData;
    PocketTtsStateEngine::Fp16Snapshot snapshot;
    if (voice.cacheSnapshot) {
        snapshot = PocketTtsStateEngine::Fp16Snapshot::fromVoiceSnapshot(*voice.cacheSnapshot,
                                                                         transformerLayers(config.context.language));
    } else if (voice.promptLength < 1) {
        stateEngine.reset();
        snapshot = stateEngine.snapshot();
    } else {
        const auto& bos = config.context.constants->bosBeforeVoice;
        if (!bos)
            throw PocketTTSError::processingFailed(
                "PocketTTS cloned-voice prefill requires bos_before_voice constant. Re-download the language pack.");
        const auto promptValues = static_cast<std::size_t>(voice.promptLength) * PocketTtsConstants::transformerDim;
        // Guards the iterator arithmetic below, which would otherwise run past the end of the
        // prompt. Surplus values are ignored.
        if (voice.audioPrompt.size() < promptValues)
            throw PocketTTSError::processingFailed("PocketTTS voice prompt holds " + std::to_string(voice.audioPrompt.size()) +
                                                   " floats, expected " + std::to_string(promptValues));
        std::vector<float> joined(*bos);
        joined.insert(joined.end(), voice.audioPrompt.begin(), voice.audioPrompt.begin() + static_cast<std::ptrdiff_t>(promptValues));
        stateEngine.reset();
        // The extra position is the bos vector placed before the prompt: a prompt length of 125 is
        // prefilled as 126 positions.
        stateEngine.prefill(joined, voice.promptLength + 1);
        snapshot = stateEngine.snapshot();
    }
    voiceSnapshot = std::move(snapshot);
    sessionLogger().info("Session state voice snapshot ready at position " +
                         std::to_string(static_cast<int>(voiceSnapshot->position)));
    return *voiceSnapshot;
}

// Stateful path: restores the voice, prefills the text, then generates one latent per step and
// feeds it back as the next step's input.
void PocketTtsSession::Core::processChunkState(const PocketTtsSynthesizer::TextChunk& chunk, int index, int count,
                                               int utterance, const platform::CancellationToken& token) {
    namespace synth = PocketTtsSynthesizer;
    auto& stateEngineRef = stateEngine();
    const auto& snapshot = stateVoiceSnapshot(stateEngineRef);
    const auto& context = config.context;
    const auto prepared = synth::prepareChunkText(chunk.text, chunk.isMidSentence, context.language);
    sessionLogger().debug("Session chunk " + std::to_string(index) + " (state): '" + prepared.text + "'");
    const auto embeddings = synth::textEmbeddings(synth::chunkTokenIds(prepared.text, *context.constants), *context.constants);
    std::vector<float> joined;
    for (const auto& embedding : embeddings) joined.insert(joined.end(), embedding.begin(), embedding.end());
    // Must come before the prefill: the engine still holds the previous chunk's text and frames.
    stateEngineRef.restore(snapshot);
    stateEngineRef.prefill(joined, static_cast<int>(embeddings.size()));
    const int position = static_cast<int>(stateEngineRef.position());
    sessionLogger().info("State KV prefilled to position " + std::to_string(position));
    const int frameCap = synth::maxGenerationFrames(chunk.text);
    // The position already includes voice and text, so this is the cache room left, capped by the
    // text's frame limit: 120 free slots and a cap of 200 allow 120 steps. A full cache gives 0
    // and the loop is skipped.
    const int allowed = std::min(std::max(PocketTtsConstants::kvCacheMaxLen - position, 0), frameCap);
    const int tail = prepared.padFrames + PocketTtsConstants::extraFramesAfterDetection;
    std::optional<int> eosStep;
    std::vector<float> previous = context.constants->bosEmbedding;
    for (int step = 0; step < allowed && !token.isCancelled(); ++step) {
        const auto noise = synth::flowNoise(config.rng, context.temperature);
        const auto result = stateEngineRef.generate(previous, std::vector<float>(noise.begin(), noise.end()));
        if (!eosStep && result.eosValue > PocketTtsConstants::eosThreshold) {
            eosStep = step;
            sessionLogger().info("Session chunk " + std::to_string(index) + " (state) EOS at step " + std::to_string(step));
        }
        // Only the first end signal counts. With a tail of 5 and the signal at step 40, frames 40
        // to 44 are still delivered and step 45 breaks before decoding.
        if (eosStep && step >= *eosStep + tail) break;
        // The decoder state runs on from the previous frame, so frames have to be decoded once
        // each and in order.
        auto samples = synth::decodeMimiFrame(result.latent, config.mimiState, *context.models.mimiModel,
                                              context.models.mimiKeys.audioOutput, context.models.mimiKeys.stateMapping);
        yieldFrame({std::move(samples), step, index, count, utterance});
        previous = result.latent;
    }
    // Judged after the loop, so frames already yielded stay delivered when this throws.
    if (!synth::chunkEndedWell(token.isCancelled(), position, frameCap, eosStep, tail))
        throw synth::cacheExhaustedError(position);
}

PocketTtsSession::PocketTtsSession(std::shared_ptr<Core> core, platform::UpdateStream<PocketTtsSynthesizer::AudioFrame> frames)
    : core_(std::move(core)), frames_(std::move(frames)) {}

// The termination handler is registered before the worker starts, so no frame can be yielded
// without it in place.
std::shared_ptr<PocketTtsSession> PocketTtsSession::start(Configuration configuration) {
    auto [stream, continuation] = platform::makeUpdateStream<PocketTtsSynthesizer::AudioFrame>();
    auto core = std::make_shared<Core>(std::move(configuration), continuation);
    // The frames ending, however they end, stops the worker.
    std::weak_ptr<Core> weakCore = core;
    // A strong pointer here would form a cycle, since Core owns a continuation of the same stream.
    continuation.onTermination([weakCore] {
        if (const auto strong = weakCore.lock()) strong->stop();
    });
    {
        std::lock_guard lock(core->workerMutex);
        core->worker = platform::WorkerTask([core](const platform::CancellationToken& token) { core->runWorker(token); });
    }
    // The constructor is private, so std::make_shared could not call it.
    return std::shared_ptr<PocketTtsSession>(new PocketTtsSession(core, std::move(stream)));
}

// Waits for the worker before the stream member is destroyed.
PocketTtsSession::~PocketTtsSession() { core_->stop(); }

void PocketTtsSession::enqueue(std::string text) { core_->texts.push(std::move(text)); }

void PocketTtsSession::finish() { core_->texts.finish(); }

void PocketTtsSession::cancel() { core_->stop(); }

} // namespace halvenmoor
