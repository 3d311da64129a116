/*
 * Ties the model store to the synthesizer and voice cloner behind one object. Synthesis and
 * session calls need initialize first; they then fetch the loaded values from the store and pass
 * them on with the voice, the settings and the language. A voice is given either by name, falling
 * back to a default guarded by a mutex, or as ready voice data. Cloning is separate from that flag
 * and loads its encoder when it is needed.
 */
#include "Halvenmoor/TTS/PocketTts/PocketTtsManager.hpp"

#include <string_view>

#include "Halvenmoor/TTS/PocketTts/PocketTtsVoiceCloner.hpp"
#include "Platform/Foundation/FileIO.hpp"

namespace fs = std::filesystem;

namespace halvenmoor {

// Loading is left to initialize. The language is kept here as well as given to the store, because
// it goes along with each synthesis or session request.
PocketTtsManager::PocketTtsManager(std::string defaultVoice, PocketTtsLanguage language, std::optional<fs::path> directory,
                                   PocketTtsPrecision precision, PocketTtsModelPlacement placement,
                                   PocketTtsComputeUnits computeUnits)
    : modelStore_(std::make_unique<PocketTtsModelStore>(language, std::move(directory), precision, placement, computeUnits)),
      defaultVoice_(std::move(defaultVoice)), language_(language) {}

// The flag is set after loading returns, so a load that throws does not mark the manager as ready.
// Calling this again after cleanup makes it usable once more.
void PocketTtsManager::initialize() {
    modelStore_->loadIfNeeded();
    isInitialized_ = true;
    logger_.notice("PocketTtsManager initialized");
}

void PocketTtsManager::requireInitialized() const {
    if (!isInitialized_) throw PocketTTSError::modelNotFound("PocketTTS model not initialized");
}

// Returns a copy made under the lock, so another thread may call setDefaultVoice while the name is
// in use. An explicit voice needs no lock.
std::string PocketTtsManager::voiceOrDefault(const std::optional<std::string>& voice) const {
    if (voice) return *voice;
    const std::lock_guard lock(mutex_);
    return defaultVoice_;
}

// The lookup holds a plain pointer to the store this manager owns, so it must not be called after
// the manager is destroyed.
PocketTtsSynthesizer::VoiceLookup PocketTtsManager::voiceLookup() {
    return [store = modelStore_.get()](const std::string& name) { return store->voiceData(name); };
}

std::vector<std::uint8_t> PocketTtsManager::synthesize(const std::string& text, const std::optional<std::string>& voice,
                                                       float temperature, bool deEss, int maxTokensPerChunk) {
    return synthesizeDetailed(text, voice, temperature, deEss, maxTokensPerChunk).audio;
}

// The voice data is already at hand, so neither the default voice nor the lookup takes part.
std::vector<std::uint8_t> PocketTtsManager::synthesize(const std::string& text, const PocketTtsVoiceData& voiceData,
                                                       float temperature, bool deEss, int maxTokensPerChunk) {
    requireInitialized();
    const auto values = modelStore_->values();
    return PocketTtsSynthesizer::synthesize(&values, text, voiceData, temperature, std::nullopt, deEss, maxTokensPerChunk,
                                            language_)
        .audio;
}

PocketTtsSynthesizer::SynthesisResult PocketTtsManager::synthesizeDetailed(const std::string& text,
                                                                           const std::optional<std::string>& voice,
                                                                           float temperature, bool deEss,
                                                                           int maxTokensPerChunk) {
    requireInitialized();
    // The name is settled once at the start, so changing the default during synthesis does not
    // affect this text.
    const auto name = voiceOrDefault(voice);
    const auto values = modelStore_->values();
    return PocketTtsSynthesizer::synthesize(&values, voiceLookup(), text, name, temperature, std::nullopt, deEss,
                                            maxTokensPerChunk, language_);
}

platform::UpdateStream<PocketTtsSynthesizer::AudioFrame> PocketTtsManager::synthesizeStreaming(
    const std::string& text, const std::optional<std::string>& voice, float temperature, int maxTokensPerChunk) {
    requireInitialized();
    const auto name = voiceOrDefault(voice);
    // These values live until this function returns, so the synthesizer must take what it needs
    // through the pointer before handing back the stream.
    const auto values = modelStore_->values();
    return PocketTtsSynthesizer::synthesizeStreaming(&values, voiceLookup(), text, name, temperature, std::nullopt,
                                                     maxTokensPerChunk, language_);
}

platform::UpdateStream<PocketTtsSynthesizer::AudioFrame> PocketTtsManager::synthesizeStreaming(
    const std::string& text, const PocketTtsVoiceData& voiceData, float temperature, int maxTokensPerChunk) {
    requireInitialized();
    const auto values = modelStore_->values();
    return PocketTtsSynthesizer::synthesizeStreaming(&values, text, voiceData, temperature, std::nullopt,
                                                     maxTokensPerChunk, language_);
}

std::shared_ptr<PocketTtsSession> PocketTtsManager::makeSession(const std::optional<std::string>& voice, float temperature,
                                                                std::optional<std::uint64_t> seed) {
    requireInitialized();
    // The voice is resolved once, when the session is made; a later change of the default voice
    // does not reach it. A missing seed is passed on as absent rather than replaced here.
    const auto voiceData = modelStore_->voiceData(voiceOrDefault(voice));
    const auto values = modelStore_->values();
    return PocketTtsSynthesizer::makeSession(&values, voiceData, seed, language_, temperature);
}

std::shared_ptr<PocketTtsSession> PocketTtsManager::makeSession(const PocketTtsVoiceData& voiceData, float temperature,
                                                                std::optional<std::uint64_t> seed) {
    requireInitialized();
    const auto values = modelStore_->values();
    return PocketTtsSynthesizer::makeSession(&values, voiceData, seed, language_, temperature);
}

void PocketTtsManager::synthesizeToFile(const std::string& text, const fs::path& outputURL,
                                        const std::optional<std::string>& voice, float temperature, bool deEss,
                                        int maxTokensPerChunk) {
    // The audio is complete in memory before the file is touched, so a synthesis that throws
    // leaves an existing target as it was.
    const auto audio = synthesize(text, voice, temperature, deEss, maxTokensPerChunk);
    // A temporary file beside the target, renamed over it: a failed write keeps the old file.
    platform::writeFileAtomically(outputURL, std::string_view(reinterpret_cast<const char*>(audio.data()), audio.size()));
    // The log names the file without its directory.
    logger_.notice("Saved synthesized audio to: " + outputURL.filename().string());
}

// The name is stored without a check, so an unknown voice shows up at a later lookup. Calls that
// have already taken their copy keep the old name.
void PocketTtsManager::setDefaultVoice(std::string voice) {
    const std::lock_guard lock(mutex_);
    defaultVoice_ = std::move(voice);
}

// Clears the flag and nothing else: the store stays in place, and synthesis or new sessions throw
// until initialize runs again. Cloning still works, since it does not test the flag.
void PocketTtsManager::cleanup() { isInitialized_ = false; }

bool PocketTtsManager::isVoiceCloningAvailable() const { return modelStore_->isMimiEncoderAvailable(); }

// The encoder has to be loaded before the store can clone, so it is requested on each call,
// whether or not initialize has run.
PocketTtsVoiceData PocketTtsManager::cloneVoice(const fs::path& audioFile) {
    modelStore_->loadMimiEncoderIfNeeded();
    return modelStore_->cloneVoice(audioFile);
}

PocketTtsVoiceData PocketTtsManager::cloneVoice(const std::vector<float>& samples) {
    modelStore_->loadMimiEncoderIfNeeded();
    return modelStore_->cloneVoice(samples);
}

void PocketTtsManager::saveClonedVoice(const PocketTtsVoiceData& voice, const fs::path& file) {
    PocketTtsVoiceCloner::saveVoice(voice, file);
}

// Saving comes before the return, so if it throws, the caller does not receive the cloned voice
// either. To keep the voice in that case, call cloneVoice and saveClonedVoice separately.
PocketTtsVoiceData PocketTtsManager::cloneVoiceToFile(const fs::path& audioFile, const fs::path& voiceFile) {
    auto voice = cloneVoice(audioFile);
    PocketTtsVoiceCloner::saveVoice(voice, voiceFile);
    return voice;
}

// Reads the voice without going through the store, so no model has to be loaded first.
PocketTtsVoiceData PocketTtsManager::loadClonedVoice(const fs::path& file) { return PocketTtsVoiceCloner::loadVoice(file); }

} // namespace halvenmoor
