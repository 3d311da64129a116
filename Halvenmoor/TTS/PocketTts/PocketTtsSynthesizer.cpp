/*
 * Turns text and a voice into audio frames, either streamed or collected into samples and a WAV
 * image. The overloads that take a voice name look it up and forward to those that take voice
 * data, and synthesize() is built on synthesizeStreaming(), so there is one generation path to
 * maintain. That path splits on the store's placement: aneState speaks through a session, other
 * placements through a StreamingGenerator on the separate stage models. The require functions turn
 * absent store values into errors before a generator is started.
 */
#include "Halvenmoor/TTS/PocketTts/PocketTtsSynthesizer.hpp"

#include <algorithm>
#include <chrono>
#include <exception>
#include <memory>
#include <utility>

#include "Halvenmoor/Audio/AudioPostProcessor.hpp"
#include "Halvenmoor/Audio/AudioWAV.hpp"
#include "Halvenmoor/Diarizer/Speakers/NumberText.hpp"
#include "Halvenmoor/Shared/AppLogger.hpp"
#include "Halvenmoor/TTS/PocketTts/PocketTtsSession.hpp"
#include "Halvenmoor/TTS/PocketTts/PocketTtsStreamingGenerator.hpp"
#include "Platform/Dispatch/WorkerTask.hpp"

namespace halvenmoor::PocketTtsSynthesizer {

namespace {

/// The sibilance cut of whole-text synthesis, in dB.
constexpr float deEssAmountDb = -3.0F;

// Works for any value that tests false when absent, such as a shared pointer or an optional. The
// result refers to the argument itself, so it is valid as long as the store's field is.
template <class Value>
const Value& requireStoreValue(const Value& value, const char* message) {
    if (!value) throw PocketTTSError::modelNotFound(message);
    return value;
}

/// The frames of a session that speaks one text, as a stream that owns the session: a relay
/// worker reads the session's frames and hands them on; ending the stream (read to its end,
/// cancelled or dropped) stops the relay and releases the session, which stops its worker.
platform::UpdateStream<AudioFrame> relaySessionFrames(std::shared_ptr<PocketTtsSession> session) {
    auto [stream, continuation] = platform::makeUpdateStream<AudioFrame>();
    auto task = std::make_shared<platform::WorkerTask>(
        [session = std::move(session), continuation = continuation](const platform::CancellationToken& token) {
            try {
                // The loop ends when the session has no more frames or when yield() reports that
                // the frame was not accepted; both lead to a normal finish().
                while (auto frame = session->frames().nextOrThrow(token))
                    if (!continuation.yield(std::move(*frame))) break;
                continuation.finish();
            } catch (...) {
                // An error from the session travels on to the reader of the relayed stream instead
                // of escaping on the worker thread.
                continuation.finish(std::current_exception());
            }
        });
    continuation.onTermination([task]() mutable {
        task->cancel();
        // The task's closure owns the session, so letting go of the task is what lets the session
        // be released.
        task.reset();
    });
    // A structured binding is not moved implicitly on return, so without std::move this would ask
    // for a copy of the stream.
    return std::move(stream);
}

// The steady clock does not jump when the system time is adjusted, so the difference cannot turn
// negative.
double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

} // namespace

const PocketTtsStoreValues& requireModelStore(const PocketTtsStoreValues* store) {
    if (store == nullptr) throw PocketTTSError::processingFailed("PocketTtsSynthesizer requires a model store context.");
    return *store;
}

const std::shared_ptr<const PocketTtsConstantsBundle>& requireConstants(const PocketTtsStoreValues& store) {
    return requireStoreValue(store.constantsBundle, "PocketTTS constants not loaded");
}

StageModels requireStageModels(const PocketTtsStoreValues& store) {
    StageModels models;
    models.condModel = requireStoreValue(store.condStepModel, "PocketTTS cond_step model not loaded");
    models.stepModel = requireStoreValue(store.flowlmStepModel, "PocketTTS flowlm_step model not loaded");
    models.flowModel = requireStoreValue(store.flowDecoderModel, "PocketTTS flow_decoder model not loaded");
    models.mimiModel = requireStoreValue(store.mimiDecoderModel, "PocketTTS mimi_decoder model not loaded");
    // The keys are copied out of the store after the check, so the returned StageModels has its
    // own.
    models.condLayerKeys = *requireStoreValue(store.condLayerKeys, "PocketTTS cond_step layer keys not discovered");
    // Batched conditioning needs the model and its keys together. With one of them absent,
    // condModel fills the slot and useCondPrefill is false; condPrefillLayerKeys is still copied
    // as found, so consult the flag and not the keys.
    const bool batched = store.condPrefillModel && store.condPrefillLayerKeys;
    models.condPrefillModel = batched ? store.condPrefillModel : models.condModel;
    models.useCondPrefill = batched;
    models.condPrefillLayerKeys = store.condPrefillLayerKeys;
    models.flowlmLayerKeys = *requireStoreValue(store.flowlmLayerKeys, "PocketTTS flowlm_step layer keys not discovered");
    models.mimiKeys = *requireStoreValue(store.mimiDecoderKeysCache, "PocketTTS mimi_decoder keys not discovered");
    // Called for its exception alone; the folder is fetched again when the Mimi state is loaded.
    requireLanguageRoot(store);
    return models;
}

const std::filesystem::path& requireLanguageRoot(const PocketTtsStoreValues& store) {
    return *requireStoreValue(store.languageRootDirectory, "PocketTTS repository not loaded");
}

platform::UpdateStream<AudioFrame> synthesizeStreaming(const PocketTtsStoreValues* storePointer, const std::string& text,
                                                       const PocketTtsVoiceData& voiceData, float temperature,
                                                       std::optional<std::uint64_t> seed, int maxTokensPerChunk,
                                                       PocketTtsLanguage language) {
    const auto& store = requireModelStore(storePointer);
    // The user's words stay out of the logs that are kept by default.
    synthesizerLogger().debug("PocketTTS streaming synthesis with custom voice: '" + text + "'");
    // The voice already occupies part of the cache, so its length must be known before the chunk
    // limit can be settled. Both placements use the resulting limit.
    const int voicePosition = estimateVoiceCachePosition(voiceData);
    const int chunkLimit = effectiveMaxTokensPerChunk(maxTokensPerChunk, voicePosition);

    // This branch returns before requireConstants and requireStageModels, so a store with this
    // placement is not checked here for the separate stage models.
    if (store.placement == PocketTtsModelPlacement::aneState) {
        auto session = makeStateSession(storePointer, voiceData, seed, language, chunkLimit, temperature);
        session->enqueue(text);
        // The session speaks this one text, so finish() directly follows the single enqueue().
        session->finish();
        return relaySessionFrames(std::move(session));
    }

    const auto& constants = requireConstants(store);
    auto chunks = makeTextChunks(text, *constants->tokenizer, chunkLimit,
                                 std::min(chunkLimit, PocketTtsConstants::preferredTokensPerChunk), voicePosition,
                                 language);
    GenerationContext context;
    context.models = requireStageModels(store);
    MimiState mimi;
    // Needs the state shapes from context.models, so the stage models must be filled in first.
    mimi.tensors = loadMimiInitialState(requireLanguageRoot(store), context.models.mimiKeys.stateShapes);
    context.bosEmb = makeBosEmbeddingArray(constants->bosEmbedding);
    context.constants = constants;
    context.temperature = temperature;
    context.language = language;
    // The optional separates "no seed" from a seed of 0, which is used as given. The random seed
    // is drawn in either case, since value_or evaluates its argument before the call.
    const SeededRNG rng(seed.value_or(secureRandomSeed()));
    // The generator gets its own copy of the voice because it keeps running on the worker after
    // this call, and the caller's reference, have ended.
    return makeFrameStream(
        std::make_shared<StreamingGenerator>(std::move(context), voiceData, std::move(chunks), std::move(mimi), rng));
}

platform::UpdateStream<AudioFrame> synthesizeStreaming(const PocketTtsStoreValues* store, const VoiceLookup& lookupVoice,
                                                       const std::string& text, const std::string& voice,
                                                       float temperature, std::optional<std::uint64_t> seed,
                                                       int maxTokensPerChunk, PocketTtsLanguage language) {
    // Tested before the lookup, so a null store fails without a voice being fetched.
    requireModelStore(store);
    const auto voiceData = lookupVoice(voice);
    return synthesizeStreaming(store, text, voiceData, temperature, seed, maxTokensPerChunk, language);
}

SynthesisResult synthesize(const PocketTtsStoreValues* store, const std::string& text,
                           const PocketTtsVoiceData& voiceData, float temperature, std::optional<std::uint64_t> seed,
                           bool deEss, int maxTokensPerChunk, PocketTtsLanguage language) {
    synthesizerLogger().debug("PocketTTS synthesizing with custom voice: '" + text + "'");
    // Taken before the stream is set up, so the logged time includes loading the Mimi state and
    // splitting the text.
    const auto start = std::chrono::steady_clock::now();
    auto frames = synthesizeStreaming(store, text, voiceData, temperature, seed, maxTokensPerChunk, language);

    SynthesisResult result;
    // An error that ends the stream is thrown from nextOrThrow() and leaves this function,
    // discarding the samples gathered so far.
    while (auto frame = frames.nextOrThrow()) {
        result.samples.insert(result.samples.end(), frame->samples.begin(), frame->samples.end());
        ++result.frameCount;
    }
    synthesizerLogger().info("Generated " + std::to_string(result.frameCount) + " frames in " +
                             fixedFloatText(secondsSince(start), 2) + "s");

    constexpr auto sampleRate = static_cast<float>(PocketTtsConstants::audioSampleRate);
    // Works on the samples in place and before the WAV image is made, so both parts of the result
    // carry the de-essing.
    if (deEss) AudioPostProcessor::applyTtsPostProcessing(result.samples, sampleRate, deEssAmountDb, false);
    result.audio = AudioWAV::data(result.samples, sampleRate, true);
    // Duration is samples over rate: 48000 samples at 24000 Hz are logged as 2.00s.
    synthesizerLogger().info("Audio duration: " +
                             fixedFloatText(static_cast<double>(result.samples.size()) / sampleRate, 2) + "s");
    return result;
}

SynthesisResult synthesize(const PocketTtsStoreValues* store, const VoiceLookup& lookupVoice, const std::string& text,
                           const std::string& voice, float temperature, std::optional<std::uint64_t> seed, bool deEss,
                           int maxTokensPerChunk, PocketTtsLanguage language) {
    // As in the streaming overload, the store is checked ahead of the lookup; the forwarded call
    // checks it once more.
    requireModelStore(store);
    const auto voiceData = lookupVoice(voice);
    return synthesize(store, text, voiceData, temperature, seed, deEss, maxTokensPerChunk, language);
}

} // namespace halvenmoor::PocketTtsSynthesizer
