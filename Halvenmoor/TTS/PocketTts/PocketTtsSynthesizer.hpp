#pragma once
// The entry points of PocketTTS synthesis: a whole text into samples and a WAV image, or into a
// stream of 80 ms frames, spoken with a voice given by name or as voice data. Each call takes the
// loaded model store's values as its first argument (null fails with "PocketTtsSynthesizer
// requires a model store context."), checks the chunk size against the room the voice leaves in
// the cache, and runs the text's chunks through a streaming generator on the separate stage
// models, or through a stateful session on the ane-state placement.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "Halvenmoor/TTS/PocketTts/PocketTtsGeneration.hpp"
#include "Platform/Dispatch/UpdateStream.hpp"

namespace halvenmoor {

struct PocketTtsStoreValues;

namespace PocketTtsSynthesizer {

struct SynthesisResult {
    /// A WAV file image: mono, 24000 Hz, 16-bit PCM, peak-normalised.
    std::vector<std::uint8_t> audio;
    /// The samples at 24000 Hz, de-essed when asked, not normalised.
    std::vector<float> samples;
    /// Frames generated over all chunks.
    int frameCount = 0;
    /// Always absent from these entry points.
    std::optional<int> eosStep;
};

/// Turns a voice name into its data (the model store's voice lookup, which fetches the pack's
/// voice file on first use); its errors end the call.
using VoiceLookup = std::function<PocketTtsVoiceData(const std::string& voiceName)>;

SynthesisResult synthesize(const PocketTtsStoreValues* store, const VoiceLookup& lookupVoice, const std::string& text,
                           const std::string& voice, float temperature, std::optional<std::uint64_t> seed, bool deEss,
                           int maxTokensPerChunk, PocketTtsLanguage language);
/// Generation failures end the call with their error; no partial audio is returned.
SynthesisResult synthesize(const PocketTtsStoreValues* store, const std::string& text,
                           const PocketTtsVoiceData& voiceData, float temperature, std::optional<std::uint64_t> seed,
                           bool deEss, int maxTokensPerChunk, PocketTtsLanguage language);

platform::UpdateStream<AudioFrame> synthesizeStreaming(const PocketTtsStoreValues* store, const VoiceLookup& lookupVoice,
                                                       const std::string& text, const std::string& voice,
                                                       float temperature, std::optional<std::uint64_t> seed,
                                                       int maxTokensPerChunk, PocketTtsLanguage language);
/// Setup failures (no store, chunk size, missing store values, Mimi state) throw here; failures
/// during generation end the stream with their error after the frames already delivered.
/// Dropping or cancelling the stream stops the generation.
platform::UpdateStream<AudioFrame> synthesizeStreaming(const PocketTtsStoreValues* store, const std::string& text,
                                                       const PocketTtsVoiceData& voiceData, float temperature,
                                                       std::optional<std::uint64_t> seed, int maxTokensPerChunk,
                                                       PocketTtsLanguage language);

/// The store, or processingFailed "PocketTtsSynthesizer requires a model store context.".
const PocketTtsStoreValues& requireModelStore(const PocketTtsStoreValues* store);
/// The store's constants, or modelNotFound "PocketTTS constants not loaded".
const std::shared_ptr<const PocketTtsConstantsBundle>& requireConstants(const PocketTtsStoreValues& store);
/// The separate stage models and their keys, checked in the order cond_step, flowlm_step, flow
/// decoder, mimi_decoder, their keys, then the language's folder; the first one missing fails
/// with modelNotFound. Batched conditioning exactly when the cond_prefill model and its keys are
/// both there; otherwise cond_step fills the prefill slot.
StageModels requireStageModels(const PocketTtsStoreValues& store);
/// The language's folder, or modelNotFound "PocketTTS repository not loaded".
const std::filesystem::path& requireLanguageRoot(const PocketTtsStoreValues& store);

} // namespace PocketTtsSynthesizer
} // namespace halvenmoor
