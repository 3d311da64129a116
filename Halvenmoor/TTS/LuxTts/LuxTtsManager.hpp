#pragma once
// The LuxTTS engine: speaks text in the voice, tempo and loudness of a short prompt recording
// with its transcript, as 48 kHz samples. Models are downloaded and loaded by initialize();
// the English G2P needs none and loads on first use.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "Halvenmoor/ModelHub/DownloadError.hpp"
#include "Halvenmoor/Shared/AppLogger.hpp"
#include "Halvenmoor/TTS/LuxTts/LuxTtsConstants.hpp"
#include "Platform/Dispatch/Cancellation.hpp"
#include "Platform/ML/MLModelConfiguration.hpp"

namespace halvenmoor {

class LuxTtsG2p;
class LuxTtsModelStore;
class LuxTtsSynthesizer;

class LuxTtsManager {
public:
    /// No input or output: the store is made by initialize().
    LuxTtsManager(std::optional<std::filesystem::path> directory, std::string variant,
                  std::optional<platform::MLComputeUnits> computeUnitsOverride = std::nullopt);
    ~LuxTtsManager();

    /// A manager over `cacheDirectory`, initialised.
    static std::unique_ptr<LuxTtsManager> downloadAndCreate(std::optional<std::filesystem::path> cacheDirectory,
                                                            std::string variant,
                                                            std::optional<platform::MLComputeUnits> computeUnitsOverride = std::nullopt);

    bool isAvailable() const;
    /// Downloads what is missing and loads the models; does nothing when ready. Errors leave the
    /// manager uninitialised.
    void initialize(const DownloadProgressHandler& progressHandler = nullptr);
    /// The cached English G2P, loaded on first use (a failed load caches nothing).
    std::shared_ptr<const LuxTtsG2p> englishG2p();
    /// Unloads the models; the G2P stays.
    void cleanup();

    /// Text and the prompt's transcript through the English G2P. Throws LuxTtsError
    /// (notInitialized, invalidPromptAudio, inputTooLong, …) and platform::CancellationError.
    LuxTtsSynthesisResult synthesize(const std::string& text, const std::filesystem::path& promptAudio,
                                     const std::string& promptText, float speed, std::uint64_t seed, int maxRedraws,
                                     const platform::CancellationToken& token = {});
    /// Phoneme strings in place of text; `extraPauseAllowance` pauses may fall anywhere.
    LuxTtsSynthesisResult synthesizePhonemes(const std::string& phonemes, const std::filesystem::path& promptAudio,
                                             const std::string& promptPhonemes, float speed, std::uint64_t seed,
                                             int maxRedraws, int extraPauseAllowance,
                                             const platform::CancellationToken& token = {});
    /// Token ids as they are; ids outside the 32-bit range are refused (tokenizerFailed).
    LuxTtsSynthesisResult synthesize(const std::vector<std::int64_t>& tokenIds, const std::filesystem::path& promptAudio,
                                     const std::vector<std::int64_t>& promptTokenIds, float speed, std::uint64_t seed,
                                     int maxRedraws, int extraPauseAllowance, const platform::CancellationToken& token = {});

    /// (i + 0.5) / allowance for i below the allowance; none for 0 or less.
    static std::vector<double> evenPausePositions(int extraPauseAllowance);

private:
    LuxTtsSynthesisResult runSynthesis(const std::vector<std::int64_t>& textTokenIds, const std::filesystem::path& promptAudio,
                                       const std::vector<std::int64_t>& promptTokenIds, float speed, std::uint64_t seed,
                                       int maxRedraws, std::vector<double> pausePositions,
                                       const platform::CancellationToken& token);
    std::shared_ptr<LuxTtsModelStore> currentStore() const;

    AppLogger logger_{"LuxTtsManager"};
    const std::optional<std::filesystem::path> directory_;
    const std::string variant_;
    const std::optional<platform::MLComputeUnits> computeUnitsOverride_;
    mutable std::mutex mutex_;
    std::shared_ptr<LuxTtsModelStore> store_;
    std::shared_ptr<LuxTtsSynthesizer> synthesizer_;
    std::mutex g2pMutex_;
    std::shared_ptr<const LuxTtsG2p> g2p_;
};

} // namespace halvenmoor
