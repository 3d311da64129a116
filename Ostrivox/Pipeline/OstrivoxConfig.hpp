#pragma once
// Everything a Whisper pipeline needs when it is made: where the model comes from (a local
// folder, or a repository on the model hub), where its tokenizer lives, where the models run, how
// audio files are read, replacements for any processing component, logging, and what happens
// while the pipeline is made (prewarm, load, download). Callers fill the fields they need and
// hand the record to Ostrivox::make, which reads it once.

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Ostrivox/Audio/AudioInputOptions.hpp"
#include "Ostrivox/Audio/AudioProcessor.hpp"
#include "Ostrivox/Audio/VoiceActivityDetector.hpp"
#include "Ostrivox/Decoder/LogitsFilters.hpp"
#include "Ostrivox/Decoder/SegmentSeeker.hpp"
#include "Ostrivox/Decoder/TextDecoding.hpp"
#include "Ostrivox/Encoder/AudioEncoder.hpp"
#include "Ostrivox/Encoder/FeatureExtractor.hpp"
#include "Ostrivox/Models/ModelVariant.hpp"
#include "QuorbelCore/Utilities/Logging.hpp"

namespace platform {
class Progress;
}

namespace ostrivox {

struct OstrivoxConfig {
    /// Model folder name in the repository ("openai_whisper-base.en"); absent: the recommended one.
    std::optional<std::string> model{};
    /// Folder below which downloads are mirrored; absent: the hub client's default.
    std::optional<std::filesystem::path> downloadBase{};
    /// "owner/name" of the model repository; absent: "quorbelinc/ostrivox-coreml".
    std::optional<std::string> modelRepo{};
    std::optional<std::string> modelToken{};
    /// Hub address; absent: the default endpoint (HF_ENDPOINT, else the public hub).
    std::optional<std::string> modelEndpoint{};
    /// A local folder that already holds the three models; nothing is downloaded then.
    std::optional<std::string> modelFolder{};
    /// Searched for the tokenizer and the base it is downloaded into; absent: `downloadBase`.
    std::optional<std::filesystem::path> tokenizerFolder{};
    std::optional<ModelComputeOptions> computeOptions{};
    std::optional<AudioInputOptions> audioInputConfig{};
    std::shared_ptr<AudioProcessing> audioProcessor{};
    std::shared_ptr<FeatureExtracting> featureExtractor{};
    std::shared_ptr<AudioEncoding> audioEncoder{};
    std::shared_ptr<TextDecoding> textDecoder{};
    /// Present: replaces the text decoder's filter list.
    std::optional<std::vector<std::shared_ptr<LogitsFiltering>>> logitsFilters{};
    std::shared_ptr<SegmentSeeking> segmentSeeker{};
    std::shared_ptr<const VoiceActivityDetector> voiceActivityDetector{};
    /// True: the process-wide log level becomes `logLevel`; false: logging is turned off.
    bool verbose = true;
    quorbel::Logging::LogLevel logLevel = quorbel::Logging::LogLevel::info;
    /// True: the models are prewarmed first.
    std::optional<bool> prewarm{};
    /// True: loaded while the pipeline is made; absent: loaded only when `modelFolder` is given.
    std::optional<bool> load{};
    /// Whether the model may be downloaded while the pipeline is made.
    bool download = true;
    bool useBackgroundDownloadSession = false;
    /// Told how far the model folder's download has got while the pipeline is made (the
    /// tokenizer's few files are not counted); from the downloading thread.
    std::function<void(const platform::Progress& progress)> downloadProgressCallback{};
};

} // namespace ostrivox
