#pragma once
// The echo-removing speech enhancer: a microphone signal comes back with the echo of a reference
// signal (the far end's audio played through the loudspeaker) removed, by the streaming LocalVQE
// model. Whole signals, files and streams fed piece by piece (LocalVqeStream) are served; every
// result is as long as its input and aligned with it.

#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "Halvenmoor/Audio/AudioConverter.hpp"
#include "Halvenmoor/ModelHub/DownloadError.hpp"
#include "Halvenmoor/Shared/AppLogger.hpp"
#include "Halvenmoor/VAD/LocalVqeError.hpp"
#include "Halvenmoor/VAD/LocalVqeStream.hpp"
#include "Halvenmoor/VAD/LocalVqeVariant.hpp"
#include "Platform/ML/MLModelConfiguration.hpp"

namespace halvenmoor {

/// Samples one model call consumes: 256 for `realtime16ms`, 4096 for `batch256ms`.
std::size_t samplesPerCall(LocalVqeChunk chunk);
/// Model frames of one call: 1 or 16.
std::size_t framesPerCall(LocalVqeChunk chunk);

struct LocalVqeConfig {
    LocalVqeVariant variant = LocalVqeVariant::v13;
    LocalVqeChunk chunk = LocalVqeChunk::batch256ms;
    platform::MLComputeUnits computeUnits = platform::MLComputeUnits::cpuOnly;

    static LocalVqeConfig defaultConfig() { return {}; }
    bool operator==(const LocalVqeConfig&) const = default;
};

class LocalVqeManager {
public:
    static constexpr int sampleRate = 16000;
    static constexpr std::size_t hopSize = 256;
    static constexpr std::size_t outputDelaySamples = 256;

    /// Obtains the model through the model hub (downloading it when missing).
    explicit LocalVqeManager(const LocalVqeConfig& config = {}, const DownloadProgressHandler& progressHandler = nullptr,
                             const platform::CancellationToken& token = {});
    /// Loads the model file from `modelDirectory` itself; nothing is downloaded. Throws
    /// LocalVqeError (modelLoadingFailed) naming the path.
    LocalVqeManager(const LocalVqeConfig& config, const std::filesystem::path& modelDirectory);
    /// Uses a loaded model; whether it fits the chunk is found out when a stream is made.
    LocalVqeManager(const LocalVqeConfig& config, std::shared_ptr<platform::MLModel> model);

    bool isAvailable() const { return model_ != nullptr; }
    const LocalVqeConfig& config() const { return config_; }

    /// Enhanced microphone samples, as many as given. Throws LocalVqeError (notInitialized,
    /// lengthMismatch, modelLoadingFailed, modelProcessingFailed) and CancellationError.
    std::vector<float> process(std::span<const float> mic, std::span<const float> reference,
                               const platform::CancellationToken& token = {}) const;
    /// With a silent reference.
    std::vector<float> process(std::span<const float> mic, const platform::CancellationToken& token = {}) const;
    /// Both files converted to 16 kHz mono; the reference (silence when none) is cut or extended
    /// with zeros to the microphone's length.
    std::vector<float> process(const std::filesystem::path& micURL, const std::optional<std::filesystem::path>& referenceURL,
                               const platform::CancellationToken& token = {}) const;

    /// A new stream over this manager's model.
    std::unique_ptr<LocalVqeStream> makeStream() const;

private:
    AppLogger logger_{"LocalVqeManager"};
    LocalVqeConfig config_;
    AudioConverter audioConverter_;
    std::shared_ptr<platform::MLModel> model_;
};

} // namespace halvenmoor
