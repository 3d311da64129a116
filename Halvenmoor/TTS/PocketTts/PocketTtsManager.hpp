#pragma once
// The public face of the PocketTTS engine for one language pack: initialise once, then speak
// text into a WAV image, a detailed result, a stream of 80 ms frames, a file, or a long-lived
// session that takes text as it arrives; clone a voice from a recording, and save and load
// cloned voices. The manager holds no models itself: its model store loads and keeps them until
// the manager is released (cleanup() only marks it uninitialised). Every synthesis and session
// call hands the store's values to the synthesizer explicitly, so each call reaches the store
// of the manager that made it. Thread-safe: calls may overlap.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "Halvenmoor/Shared/AppLogger.hpp"
#include "Halvenmoor/TTS/PocketTts/PocketTtsModelStore.hpp"
#include "Halvenmoor/TTS/PocketTts/PocketTtsSynthesizer.hpp"

namespace halvenmoor {

class PocketTtsManager {
public:
    /// Nothing is read, downloaded or loaded here.
    explicit PocketTtsManager(std::string defaultVoice = std::string(PocketTtsConstants::defaultVoice),
                              PocketTtsLanguage language = PocketTtsLanguage::english,
                              std::optional<std::filesystem::path> directory = std::nullopt,
                              PocketTtsPrecision precision = PocketTtsPrecision::fp16,
                              PocketTtsModelPlacement placement = PocketTtsModelPlacement::gpu,
                              PocketTtsComputeUnits computeUnits = {});

    PocketTtsLanguage language() const { return language_; }
    /// True after initialize() succeeded, until cleanup().
    bool isAvailable() const { return isInitialized_.load(); }

    /// Makes the store load the pack (downloading it when missing). Throws the store's errors;
    /// the availability stays as it was then.
    void initialize();

    /// The operations below up to synthesizeToFile throw PocketTTSError::modelNotFound "PocketTTS
    /// model not initialized" before initialize() and after cleanup(). No voice: the default
    /// voice when the call starts. No seed is passed: every call draws a fresh one.

    /// The WAV image (mono, 24 kHz, 16-bit, peak-normalised).
    std::vector<std::uint8_t> synthesize(const std::string& text, const std::optional<std::string>& voice = std::nullopt,
                                         float temperature = PocketTtsConstants::temperature, bool deEss = true,
                                         int maxTokensPerChunk = PocketTtsConstants::maxTokensPerChunk);
    std::vector<std::uint8_t> synthesize(const std::string& text, const PocketTtsVoiceData& voiceData,
                                         float temperature = PocketTtsConstants::temperature, bool deEss = true,
                                         int maxTokensPerChunk = PocketTtsConstants::maxTokensPerChunk);
    PocketTtsSynthesizer::SynthesisResult synthesizeDetailed(const std::string& text,
                                                             const std::optional<std::string>& voice = std::nullopt,
                                                             float temperature = PocketTtsConstants::temperature,
                                                             bool deEss = true,
                                                             int maxTokensPerChunk = PocketTtsConstants::maxTokensPerChunk);
    /// Frames as they are generated; a missing voice or model fails this call, later failures
    /// end the stream. No de-essing.
    platform::UpdateStream<PocketTtsSynthesizer::AudioFrame> synthesizeStreaming(
        const std::string& text, const std::optional<std::string>& voice = std::nullopt,
        float temperature = PocketTtsConstants::temperature, int maxTokensPerChunk = PocketTtsConstants::maxTokensPerChunk);
    platform::UpdateStream<PocketTtsSynthesizer::AudioFrame> synthesizeStreaming(
        const std::string& text, const PocketTtsVoiceData& voiceData, float temperature = PocketTtsConstants::temperature,
        int maxTokensPerChunk = PocketTtsConstants::maxTokensPerChunk);
    /// A new, started session; `seed` fixes its noise when given.
    std::shared_ptr<PocketTtsSession> makeSession(const std::optional<std::string>& voice = std::nullopt,
                                                  float temperature = PocketTtsConstants::temperature,
                                                  std::optional<std::uint64_t> seed = std::nullopt);
    std::shared_ptr<PocketTtsSession> makeSession(const PocketTtsVoiceData& voiceData,
                                                  float temperature = PocketTtsConstants::temperature,
                                                  std::optional<std::uint64_t> seed = std::nullopt);
    /// Writes the WAV image of synthesize() atomically: a failed synthesis or write leaves an
    /// existing file as it was.
    void synthesizeToFile(const std::string& text, const std::filesystem::path& outputURL,
                          const std::optional<std::string>& voice = std::nullopt,
                          float temperature = PocketTtsConstants::temperature, bool deEss = true,
                          int maxTokensPerChunk = PocketTtsConstants::maxTokensPerChunk);

    /// Not validated: an unknown name fails when a later call looks it up.
    void setDefaultVoice(std::string voice);
    /// Marks the manager uninitialised; the store keeps its models.
    void cleanup();

    /// Whether a Mimi encoder lies on disk; false before the first successful initialize().
    bool isVoiceCloningAvailable() const;
    /// Clone from any audio file (decoded and resampled to 24 kHz mono), or from 24 kHz mono
    /// samples. These and the saving and loading work without initialize().
    PocketTtsVoiceData cloneVoice(const std::filesystem::path& audioFile);
    PocketTtsVoiceData cloneVoice(const std::vector<float>& samples);
    void saveClonedVoice(const PocketTtsVoiceData& voice, const std::filesystem::path& file);
    PocketTtsVoiceData cloneVoiceToFile(const std::filesystem::path& audioFile, const std::filesystem::path& voiceFile);
    PocketTtsVoiceData loadClonedVoice(const std::filesystem::path& file);

    /// The store the manager owns.
    PocketTtsModelStore& modelStore() { return *modelStore_; }

private:
    void requireInitialized() const;
    std::string voiceOrDefault(const std::optional<std::string>& voice) const;
    PocketTtsSynthesizer::VoiceLookup voiceLookup();

    const AppLogger logger_{"PocketTtsManager"};
    const std::unique_ptr<PocketTtsModelStore> modelStore_;
    mutable std::mutex mutex_;
    std::string defaultVoice_;
    std::atomic<bool> isInitialized_{false};
    const PocketTtsLanguage language_;
};

} // namespace halvenmoor
