#pragma once
// The Silero voice activity detector: one speech probability per 4096-sample chunk (256 ms) of
// 16 kHz mono audio, with the model's recurrent state carried from chunk to chunk; segmentation
// of whole signals into padded speech segments; and speech start and end events for streams
// fed chunk by chunk.
//
// Two model contracts are run. The unified 256 ms model reads "audio_input" [1, 4160] (64
// context samples, then the chunk), "hidden_state" and "cell_state" [1, 128] and answers
// "vad_output", "new_hidden_state" and "new_cell_state". Silero v5 (the model that ships with
// the setup step) reads "input" [1, 576] (64 context samples and 512 samples), "state"
// [2, 1, 128] and "sr", and answers "output" and "stateN": a chunk then runs as eight windows of
// 512 samples, the context carried from window to window, the hidden and cell states being the
// two halves of "state", and the chunk's probability is the largest of the eight. The model's
// input names decide which contract is used.
//
// Operations of one detector run one at a time; separate streams may share one detector.

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

#include "Halvenmoor/Audio/AudioConverter.hpp"
#include "Halvenmoor/ML/ANEMemoryOptimizer.hpp"
#include "Halvenmoor/ModelHub/DownloadError.hpp"
#include "Halvenmoor/Shared/AppLogger.hpp"
#include "Halvenmoor/VAD/VadTypes.hpp"
#include "Platform/Dispatch/Cancellation.hpp"

namespace platform {
class MLModel;
class PCMBuffer;
} // namespace platform

namespace halvenmoor {

class VadManager {
public:
    static constexpr int sampleRate = 16000;
    static constexpr std::size_t chunkSize = 4096;

    /// Loads the model from the default models folder, downloading it when needed.
    explicit VadManager(const VadConfig& config = {}, const DownloadProgressHandler& progressHandler = nullptr,
                        const platform::CancellationToken& token = {});
    /// The same with `modelDirectory` as the base folder (its "Models" sub-folder holds the
    /// repositories).
    VadManager(const VadConfig& config, const std::filesystem::path& modelDirectory,
               const DownloadProgressHandler& progressHandler = nullptr, const platform::CancellationToken& token = {});
    /// Uses a model the caller has loaded.
    VadManager(const VadConfig& config, std::shared_ptr<platform::MLModel> vadModel);
    ~VadManager();
    VadManager(const VadManager&) = delete;
    VadManager& operator=(const VadManager&) = delete;

    bool isAvailable() const { return vadModel_ != nullptr; }
    const VadConfig& config() const { return config_; }
    const VadConfig& currentConfig() const { return config_; }
    const AppLogger& logger() const { return logger_; }
    /// Owns the pooled model inputs.
    ANEMemoryOptimizer& memoryOptimizer() { return memoryOptimizer_; }

    /// One result per 4096-sample chunk, in time order, the state carried from the zero state.
    /// A file or buffer is converted to 16 kHz mono first (converter errors pass unchanged).
    std::vector<VadResult> process(const std::filesystem::path& audioFile);
    std::vector<VadResult> process(const platform::PCMBuffer& buffer);
    std::vector<VadResult> process(std::span<const float> samples);

    /// One chunk: cut or extended (with its last sample) to 4096 samples and run with the state
    /// (the zero state when none). Throws VadError (notInitialized, modelProcessingFailed).
    VadResult processChunk(std::span<const float> chunk, const std::optional<VadState>& inputState = std::nullopt);

    /// The speech probability and the next hidden and cell states of one 4096-sample chunk.
    struct ModelOutput {
        float probability = 0;
        std::vector<float> hiddenState;
        std::vector<float> cellState;
    };

    // Segmentation.
    std::vector<VadSegment> segmentSpeech(std::span<const float> samples, const VadSegmentationConfig& config = {});
    std::vector<VadSegment> segmentSpeech(const std::vector<VadResult>& results, std::int64_t totalSamples,
                                          const VadSegmentationConfig& config = {}) const;
    /// The samples of each segment of `segmentSpeech(samples, config)`.
    std::vector<std::vector<float>> segmentSpeechAudio(std::span<const float> samples,
                                                       const VadSegmentationConfig& config = {});

    // Streaming.
    static VadStreamState makeStreamState() { return VadStreamState::initial(); }
    VadStreamResult processStreamingChunk(std::span<const float> chunk, const VadStreamState& state,
                                          const VadSegmentationConfig& config = {}, bool returnSeconds = false,
                                          int timeResolution = 1);

private:
    void loadModel(const std::optional<std::filesystem::path>& modelDirectory,
                   const DownloadProgressHandler& progressHandler, const platform::CancellationToken& token);
    VadResult processChunkLocked(std::span<const float> chunk, const std::optional<VadState>& inputState);
    std::vector<VadResult> processLocked(std::span<const float> samples);
    ModelOutput runModel(std::span<const float> chunk, const std::vector<float>& hiddenState,
                         const std::vector<float>& cellState, const std::vector<float>& context,
                         const platform::MLModel& model);
    ModelOutput runUnifiedModel(std::span<const float> chunk, const std::vector<float>& hiddenState,
                                const std::vector<float>& cellState, const std::vector<float>& context,
                                const platform::MLModel& model);
    ModelOutput runWindowedModel(std::span<const float> chunk, const std::vector<float>& hiddenState,
                                 const std::vector<float>& cellState, const std::vector<float>& context,
                                 const platform::MLModel& model);
    /// The speech and quiet thresholds of a segmentation configuration.
    std::pair<float, float> thresholds(const VadSegmentationConfig& config) const;

    AppLogger logger_{"VadManager"};
    VadConfig config_;
    AudioConverter audioConverter_;
    ANEMemoryOptimizer memoryOptimizer_;
    std::shared_ptr<platform::MLModel> vadModel_;
    /// True for the windowed (Silero v5) contract.
    bool windowedContract_ = false;
    std::mutex mutex_;
};

} // namespace halvenmoor
