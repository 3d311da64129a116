/*
 * Finds the speech segments of a recording by scoring its frames with two models and running a
 * state machine over the scores. Samples are cut into overlapping chunks, each chunk goes through
 * the preprocessor and then the scorer, and the joined scores are turned into segments in
 * milliseconds. The models are fetched into a local folder when they are missing and loaded from
 * there. Detection on one manager runs under a mutex, one call at a time, while the segmentation
 * step is static and needs neither models nor lock.
 */
#include "Halvenmoor/VAD/FsmnVadManager.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <system_error>

#include "Halvenmoor/ASR/Recognizer/ASRError.hpp"
#include "Halvenmoor/Audio/AudioConverter.hpp"
#include "Halvenmoor/Download/RepositoryDownload.hpp"
#include "Halvenmoor/ModelHub/MLModelConfigurationUtils.hpp"
#include "Halvenmoor/ModelHub/ModelNames.hpp"
#include "Halvenmoor/Shared/AppLogger.hpp"
#include "Platform/ML/MLModel.hpp"

namespace halvenmoor {
namespace {

using platform::MLMultiArray;
using platform::MLMultiArrayDataType;

// Brings samples from −1…1 to the 16-bit range: 0.5 becomes 16384.
constexpr float fsmnWaveformScale = 32768.0f;
constexpr std::size_t fsmnChunkOverlap = 2;
// Must stay in ascending order and end with `maximumBucket`, since `scoreChunk` takes the first
// bucket that fits and relies on finding one.
constexpr std::array<std::int64_t, 4> fsmnFrameBuckets{512, 1024, 2048, 3072};
constexpr float fsmnSpeechThreshold = 0.2f;
constexpr int fsmnWindow = 20;
constexpr int fsmnStartThreshold = 15;
constexpr int fsmnStayThreshold = 16;
constexpr std::int64_t fsmnStartLookBack = 35;
constexpr int fsmnEndHangOver = 80;
constexpr std::int64_t fsmnEndOffset = 70;
constexpr std::int64_t fsmnMaximumSegment = 6000;

// Built on first use, which avoids depending on the initialization order of globals in other
// files.
const AppLogger& fsmnLogger() {
    static const AppLogger logger("FsmnVadModels");
    return logger;
}

std::shared_ptr<platform::MLModel> loadFsmnModel(const std::filesystem::path& folder, std::string_view name,
                                                 platform::MLComputeUnits units) {
    const auto configuration = MLModelConfigurationUtils::defaultConfiguration(units);
    const auto compiled = folder / (std::string(name) + ".mlmodelc");
    std::error_code error;
    // The overload with an error code returns false instead of throwing, so a path that cannot be
    // examined counts as missing.
    if (std::filesystem::exists(compiled, error)) return platform::MLModel::load(compiled, configuration);
    const auto package = folder / (std::string(name) + ".mlpackage");
    if (!std::filesystem::exists(package, error))
        throw ASRError::processingFailed("FSMN-VAD model not found: " + std::string(name));
    // The compiled copy is only needed while loading; it is not kept.
    const auto bundle = platform::MLModel::compileModel(package);
    // Its destructor runs after the load below has returned or thrown, so the files stay until the
    // model has been read. It deletes the parent folder of the bundle, which must therefore hold
    // nothing else of value. Deletion errors are swallowed because a destructor must not throw.
    struct RemoveCompiled {
        std::filesystem::path folder;
        ~RemoveCompiled() {
            std::error_code ignored;
            std::filesystem::remove_all(folder, ignored);
        }
    } removeCompiled{bundle.parent_path()};
    return platform::MLModel::load(bundle, configuration);
}

} // namespace

// Both files must be there; a folder with just one of them counts as absent, and `download` then
// asks the hub again.
bool FsmnVadModels::modelsExist(const std::filesystem::path& folder) {
    std::error_code error;
    return std::filesystem::exists(folder / ModelNames::FsmnVad::preprocessorFile, error) &&
           std::filesystem::exists(folder / ModelNames::FsmnVad::scorerFile, error);
}

std::filesystem::path FsmnVadModels::download(bool force, const DownloadProgressHandler& progressHandler,
                                              const platform::CancellationToken& token) {
    const auto base = MLModelConfigurationUtils::defaultModelsDirectory();
    const auto folder = base / std::string(folderName(Repo::fsmnVad));
    // Removing the folder first keeps old files from being mixed with the new ones. A failed
    // removal is ignored and the download is still started.
    if (force) {
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    } else if (modelsExist(folder)) {
        fsmnLogger().info("FSMN-VAD models already present at: " + folder.string());
        return folder;
    }
    fsmnLogger().info("Downloading FSMN-VAD models from HuggingFace...");
    ModelHub::download(Repo::fsmnVad, base, std::nullopt, {}, DownloadConfig::defaultConfig(), progressHandler, token);
    return folder;
}

FsmnVadModels FsmnVadModels::load(const std::filesystem::path& folder) {
    FsmnVadModels models;
    models.preprocessor = loadFsmnModel(folder, ModelNames::FsmnVad::preprocessor, platform::MLComputeUnits::cpuOnly);
    models.scorer = loadFsmnModel(folder, ModelNames::FsmnVad::scorer, platform::MLComputeUnits::cpuAndNeuralEngine);
    fsmnLogger().info("Loaded FSMN-VAD models");
    return models;
}

FsmnVadModels FsmnVadModels::downloadAndLoad(const DownloadProgressHandler& progressHandler,
                                             const platform::CancellationToken& token) {
    return load(download(false, progressHandler, token));
}

FsmnVadManager::FsmnVadManager(FsmnVadModels models) : models_(std::move(models)) {}

std::unique_ptr<FsmnVadManager> FsmnVadManager::load(const DownloadProgressHandler& progressHandler,
                                                     const platform::CancellationToken& token) {
    return std::make_unique<FsmnVadManager>(FsmnVadModels::downloadAndLoad(progressHandler, token));
}

// Conversion happens before the lock is taken. This overload must not lock `mutex_` itself,
// because the one it calls does and a `std::mutex` cannot be locked twice by one thread.
std::vector<FsmnVadSegment> FsmnVadManager::detect(const std::filesystem::path& audioURL) {
    const AudioConverter converter;
    const auto samples = converter.resampleAudioFile(audioURL);
    return detect(std::span<const float>(samples));
}

std::vector<FsmnVadSegment> FsmnVadManager::detect(std::span<const float> audio) {
    std::lock_guard lock(mutex_);
    const auto scores = scoreInChunks(audio);
    return segmentFrames(scores);
}

// Keeps the index in `scores` equal to the frame number in the whole recording, so frame i starts
// at sample i * 160. If the first chunk gives 3050 scores, the next one starts at (3050 − 2) * 160
// = 487680, and dropping its first two scores makes its third one number 3050.
std::vector<float> FsmnVadManager::scoreInChunks(std::span<const float> audio) const {
    std::vector<float> scores;
    const std::size_t total = audio.size();
    std::size_t start = 0;
    while (start < total) {
        const auto chunkScores = scoreChunk(audio.subspan(start, std::min(total, start + chunkLength) - start));
        const std::size_t drop = start == 0 ? 0 : fsmnChunkOverlap;
        // A chunk that adds no new frame ends the loop; otherwise `start` would stay where it is
        // and the same chunk would be scored forever.
        if (chunkScores.size() <= drop) break;
        scores.insert(scores.end(), chunkScores.begin() + static_cast<std::ptrdiff_t>(drop), chunkScores.end());
        // The chunk has reached the end of the audio, so another round would only score the tail
        // again.
        if (start + chunkLength >= total) break;
        // The next chunk scores the last two frames again; their first scores are kept.
        start = (scores.size() - fsmnChunkOverlap) * frameShift;
    }
    return scores;
}

std::vector<float> FsmnVadManager::scoreChunk(std::span<const float> chunk) const {
    auto waveform = std::make_shared<MLMultiArray>(std::vector<std::int64_t>{1, static_cast<std::int64_t>(chunk.size())},
                                                   MLMultiArrayDataType::float32);
    std::transform(chunk.begin(), chunk.end(), waveform->data<float>(), [](float s) { return s * fsmnWaveformScale; });
    platform::MLDictionaryFeatureProvider preprocessorInput;
    preprocessorInput.set("waveform", platform::MLFeatureValue(waveform));
    const auto preprocessed = models_.preprocessor->prediction(preprocessorInput);
    const auto features = preprocessed.multiArray("features");
    if (!features || features->shape().size() < 2)
        throw ASRError::processingFailed("FSMN-VAD preprocessor produced no `features`");

    const std::int64_t frames = features->shape()[1];
    // The caller takes an empty result as the end of the audio.
    if (frames == 0) return {};
    // This check guarantees that the search below finds a bucket and never dereferences the end
    // iterator.
    if (frames > maximumBucket)
        throw ASRError::processingFailed("FSMN-VAD preprocessor produced " + std::to_string(frames) +
                                         " frames for one chunk; the scorer takes at most " +
                                         std::to_string(maximumBucket));
    // The smallest bucket that holds all frames: 512 frames take 512, 600 take 1024.
    const std::int64_t bucket = *std::find_if(fsmnFrameBuckets.begin(), fsmnFrameBuckets.end(),
                                              [&](std::int64_t b) { return b >= frames; });
    const std::size_t values = static_cast<std::size_t>(frames) * featureSize;
    // Keeps both copy paths below from reading past the end of the features.
    if (features->count() < values)
        throw ASRError::processingFailed("FSMN-VAD preprocessor produced fewer than 400 values per frame");
    auto feats = std::make_shared<MLMultiArray>(std::vector<std::int64_t>{1, bucket, static_cast<std::int64_t>(featureSize)},
                                                MLMultiArrayDataType::float32);
    float* destination = feats->data<float>();
    // A block copy is right only for float values without gaps between them; other layouts are
    // read element by element.
    if (features->dataType() == MLMultiArrayDataType::float32 && features->isContiguous()) {
        std::copy_n(features->data<float>(), values, destination);
    } else {
        for (std::size_t i = 0; i < values; ++i) destination[i] = features->value<float>(i);
    }
    platform::MLDictionaryFeatureProvider scorerInput;
    scorerInput.set("feats", platform::MLFeatureValue(feats));
    const auto scored = models_.scorer->prediction(scorerInput);
    const auto scoreArray = scored.multiArray("scores");
    // The scorer answers for the whole bucket, but only the first `frames` rows are read.
    // Requiring at least that many keeps the index below in range.
    if (!scoreArray || scoreArray->shape().size() < 3 || scoreArray->shape()[1] < frames)
        throw ASRError::processingFailed("FSMN-VAD scorer produced no `scores`");
    const auto classes = static_cast<std::size_t>(scoreArray->shape()[2]);
    std::vector<float> scores(static_cast<std::size_t>(frames));
    // Takes class 0 of each frame, the first value of its row: with 4 classes, frame 3 reads
    // element 12.
    for (std::size_t i = 0; i < scores.size(); ++i) scores[i] = scoreArray->value<float>(i * classes);
    return scores;
}

// Keeps a ring of the last 20 speech flags and their running count. Speech from frame 100 on
// brings the count to 15 at frame 114, which opens a segment starting at frame 79, or 790 ms.
std::vector<FsmnVadSegment> FsmnVadManager::segmentFrames(std::span<const float> scores) {
    std::array<int, fsmnWindow> window{};
    std::size_t position = 0;
    int count = 0;
    bool inSpeech = false;
    bool open = false;
    std::int64_t start = 0;
    int silence = 0;
    std::vector<FsmnVadSegment> segments;
    const auto n = static_cast<std::int64_t>(scores.size());
    for (std::int64_t i = 0; i < n; ++i) {
        const float score = scores[static_cast<std::size_t>(i)];
        const int flag = score <= fsmnSpeechThreshold ? 1 : 0; // NaN compares false
        // The flag from 20 frames ago leaves the count as the new one enters, so this must come
        // before the slot is overwritten. The ring starts with zeros, so no segment opens before
        // the 15th frame.
        count += flag - window[position];
        window[position] = flag;
        position = (position + 1) % fsmnWindow;
        // After a high frame 16 flags are needed, otherwise 15. At a steady count of 15 high and
        // low frames alternate, and each high one resets the silence, so an open segment stays
        // open.
        const bool high = count >= (inSpeech ? fsmnStayThreshold : fsmnStartThreshold);
        if (!open) {
            if (high) {
                open = true;
                start = std::max<std::int64_t>(0, i - fsmnStartLookBack);
                inSpeech = true;
                silence = 0;
            } else {
                inSpeech = false;
            }
        } else if (high) {
            inSpeech = true;
            silence = 0;
        } else if (silence >= fsmnEndHangOver - 1) {
            segments.push_back({start * 10, (i - fsmnEndOffset) * 10});
            open = false;
            inSpeech = false;
            continue;
        } else {
            inSpeech = false;
            ++silence;
        }
        // Cuts a segment at 6000 frames, or 60 s. The ring is kept, so if speech goes on, the next
        // frame can open a new segment with its own look-back.
        if (open && i - start >= fsmnMaximumSegment) {
            segments.push_back({start * 10, i * 10});
            open = false;
            inSpeech = false;
        }
    }
    // Speech that lasts to the end of the audio is closed at the last frame, without the end
    // offset: 500 frames end at 5000 ms.
    if (open) segments.push_back({start * 10, n * 10});
    return segments;
}

} // namespace halvenmoor
