/*
 * Diarizes a whole recording by running a fixed-size model over successive windows and stitching
 * the answers into one table of speaker probabilities. processComplete turns the audio into mel
 * frames, passes each window to runOffline, renames its speaker slots with matchSpeakerPermutation
 * and blends it into the table, from which the timeline is built. One of the initialize calls must
 * have succeeded before that. The diarizer's lock is held for the whole run, because the windows
 * reuse one pair of input arrays.
 */
#include "Halvenmoor/Diarizer/Sortformer/OfflineSortformerDiarizer.hpp"

#include "Halvenmoor/Audio/AudioConverter.hpp"
#include "Halvenmoor/Diarizer/Nemotron3/Nemotron3Frontend.hpp"
#include "Halvenmoor/Diarizer/Sortformer/SortformerError.hpp"
#include "Halvenmoor/Diarizer/Sortformer/SortformerLoading.hpp"
#include "Halvenmoor/ML/ANEMemoryOptimizer.hpp"
#include "Halvenmoor/ML/MLMultiArrayHelpers.hpp"
#include "Halvenmoor/ModelHub/MLModelConfigurationUtils.hpp"
#include "Halvenmoor/Shared/AppLogger.hpp"
#include "Platform/ML/MLModel.hpp"
#include "Platform/ML/MLModelConfiguration.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <limits>
#include <numeric>
#include <string>
#include "Platform/System/Uptime.hpp"

namespace fs = std::filesystem;

namespace halvenmoor {

using platform::MLComputeUnits;
using platform::MLMultiArray;
using platform::MLMultiArrayDataType;

namespace {

const AppLogger& modelsLogger() {
    static const AppLogger value("OfflineSortformerModels");
    return value;
}

const AppLogger& diarizerLogger() {
    static const AppLogger value("OfflineSortformerDiarizer");
    return value;
}

using Clock = std::chrono::steady_clock;

} // namespace

OfflineSortformerConfig::OfflineSortformerConfig(ModelNames::Sortformer::ModelPrecision precision,
                                                 std::int64_t overlapOutputFrames)
    : precision(precision), overlapOutputFrames(overlapOutputFrames) {}

// Seconds covered by one output frame: 8 mel frames of 160 samples at 16000 Hz give 8 × 160 /
// 16000 = 0.08.
float OfflineSortformerConfig::frameDurationSeconds() const {
    return static_cast<float>(subsamplingFactor) * static_cast<float>(melStride) / static_cast<float>(sampleRate);
}

const OfflineSortformerConfig& OfflineSortformerConfig::offlineV2_1() {
    static const OfflineSortformerConfig value(ModelNames::Sortformer::ModelPrecision::fp16, 100);
    return value;
}

// Copies of OfflineSortformerModels point to the same instance of this state and so write to the
// same input arrays. runOffline takes no lock of its own, so calls on such copies must not
// overlap.
struct OfflineSortformerModels::Shared {
    std::shared_ptr<platform::MLModel> mainModel;
    double compilationDuration = 0;
    ANEMemoryOptimizer memoryOptimizer;
    std::shared_ptr<MLMultiArray> melArray, melLengthArray;
    platform::MLDictionaryFeatureProvider inputs;
};

OfflineSortformerModels::OfflineSortformerModels(const OfflineSortformerConfig&, std::shared_ptr<platform::MLModel> main,
                                                 double compilationDuration)
    : shared_(std::make_shared<Shared>()) {
    auto& s = *shared_;
    s.mainModel = std::move(main);
    s.compilationDuration = compilationDuration;
    s.melArray = s.memoryOptimizer.createAlignedArray(
        {1, OfflineSortformerConfig::melFeatures, OfflineSortformerConfig::windowMelFrames()}, MLMultiArrayDataType::float32);
    s.melLengthArray = s.memoryOptimizer.createAlignedArray({1}, MLMultiArrayDataType::int32);
    // Both arrays are bound to the provider once; runOffline refills them in place before each
    // prediction instead of building new inputs.
    s.inputs.set("mel", platform::MLFeatureValue(s.melArray));
    s.inputs.set("mel_length", platform::MLFeatureValue(s.melLengthArray));
}

OfflineSortformerModels OfflineSortformerModels::load(const OfflineSortformerConfig& config, const fs::path& modelPath,
                                                      MLComputeUnits computeUnits) {
    const auto start = Clock::now();
    // A bundle holds its ONNX model: there is no compile step.
    auto model = platform::MLModel::load(modelPath, MLModelConfigurationUtils::defaultConfiguration(computeUnits));
    const auto seconds = platform::secondsSince(start);
    modelsLogger().info("Loaded offline Sortformer model in " + SortformerLoading::formattedSeconds(seconds) + "s (computeUnits=" +
                        std::to_string(SortformerLoading::computeUnitsCode(computeUnits)) + ")");
    // With nothing to compile, compilationDuration reports the load time.
    return OfflineSortformerModels(config, std::move(model), seconds);
}

OfflineSortformerModels OfflineSortformerModels::loadFromHuggingFace(const OfflineSortformerConfig& config,
                                                                     const std::optional<fs::path>& cacheDirectory,
                                                                     MLComputeUnits computeUnits,
                                                                     const DownloadProgressHandler& progressHandler) {
    const auto start = Clock::now();
    const fs::path directory = cacheDirectory ? *cacheDirectory : MLModelConfigurationUtils::defaultModelsDirectory();
    const auto bundle = ModelNames::Sortformer::offlineBundle(config.precision);
    modelsLogger().info("Downloading offline Sortformer model: " + bundle + "...");
    auto model = SortformerLoading::loadBundle(bundle, directory, computeUnits, progressHandler,
                                               "Failed to load offline Sortformer model from HuggingFace");
    // The measured time spans the whole loadBundle call, so any download it makes is included.
    const auto seconds = platform::secondsSince(start);
    modelsLogger().info("Offline Sortformer model loaded from HuggingFace in " + SortformerLoading::formattedSeconds(seconds) + "s");
    return OfflineSortformerModels(config, std::move(model), seconds);
}

// Transposes the time-major frames into the band-major input: the value at i * 128 + band goes to
// row band, column i. The valid count is limited by the frames in the span and by the window
// length, and a negative count becomes 0, which gives an all-zero window.
std::vector<float> OfflineSortformerModels::runOffline(std::span<const float> melTimeMajor, std::int64_t validMelFrames) {
    auto& s = *shared_;
    constexpr auto bands = OfflineSortformerConfig::melFeatures;
    constexpr auto window = OfflineSortformerConfig::windowMelFrames();
    // Never past the frames given.
    const std::int64_t valid = std::clamp<std::int64_t>(
        std::min<std::int64_t>(validMelFrames, static_cast<std::int64_t>(melTimeMajor.size()) / bands), 0, window);
    float* mel = s.melArray->data<float>();
    // The step from one band to the next is read from the strides, since a row of an aligned array
    // may take more room than its 3072 values.
    const auto rowStride = s.melArray->strides()[1];
    for (std::int64_t band = 0; band < bands; ++band) {
        float* row = mel + band * rowStride;
        for (std::int64_t i = 0; i < valid; ++i) row[i] = melTimeMajor[static_cast<std::size_t>(i * bands + band)];
        // The array still holds the previous window's values, so the unused tail must be cleared.
        // With 1000 valid frames, columns 1000 to 3071 of each band become zero.
        std::fill(row + valid, row + window, 0.0f);
    }
    s.melLengthArray->data<std::int32_t>()[0] = static_cast<std::int32_t>(valid);
    const auto result = s.mainModel->prediction(s.inputs);
    const auto preds = result.multiArray("speaker_preds");
    if (!preds || preds->dataType() != MLMultiArrayDataType::float32)
        throw SortformerError::inferenceFailed("Missing speaker_preds");
    return denseFloatValues(*preds);
}

const std::shared_ptr<platform::MLModel>& OfflineSortformerModels::mainModel() const { return shared_->mainModel; }
double OfflineSortformerModels::compilationDuration() const { return shared_->compilationDuration; }

OfflineSortformerDiarizer::OfflineSortformerDiarizer(OfflineSortformerConfig config,
                                                     std::optional<DiarizerTimelineConfig> timelineConfig)
    : config_(std::move(config)) {
    // A caller's configuration is taken as it is; only the default one gets its slot count and
    // frame duration from the model settings.
    if (timelineConfig) {
        timelineConfig_ = *timelineConfig;
    } else {
        timelineConfig_.numSpeakers = OfflineSortformerConfig::numSpeakers;
        timelineConfig_.frameDurationSeconds = config_.frameDurationSeconds();
    }
}

// Uses the lock that processComplete holds, so a call made during a run waits until that run ends.
bool OfflineSortformerDiarizer::isAvailable() const {
    std::lock_guard guard(lock_);
    return models_.has_value();
}

void OfflineSortformerDiarizer::initialize(const fs::path& modelPath, MLComputeUnits computeUnits) {
    // The model is loaded before the lock is taken, so a slow load does not block a running
    // diarization, and a load that throws leaves the earlier model in place.
    auto models = OfflineSortformerModels::load(config_, modelPath, computeUnits);
    std::lock_guard guard(lock_);
    models_ = std::move(models);
}

void OfflineSortformerDiarizer::initializeFromHuggingFace(MLComputeUnits computeUnits,
                                                          const DownloadProgressHandler& progressHandler) {
    auto models = OfflineSortformerModels::loadFromHuggingFace(config_, std::nullopt, computeUnits, progressHandler);
    std::lock_guard guard(lock_);
    models_ = std::move(models);
}

void OfflineSortformerDiarizer::initialize(OfflineSortformerModels models) {
    std::lock_guard guard(lock_);
    models_ = std::move(models);
}

// Scores every ordering of the slots by the summed products of old and new probabilities and keeps
// the best. The work grows with the factorial of S: four slots mean 24 orderings. When n is not
// positive or either block holds fewer than n * S values, the identity is returned.
std::vector<std::int64_t> OfflineSortformerDiarizer::matchSpeakerPermutation(std::span<const float> previous,
                                                                            std::span<const float> current,
                                                                            std::int64_t n, std::int64_t S) {
    std::vector<std::int64_t> order(static_cast<std::size_t>(std::max<std::int64_t>(S, 0)));
    std::iota(order.begin(), order.end(), std::int64_t{0});
    if (n <= 0 || static_cast<std::int64_t>(previous.size()) < n * S || static_cast<std::int64_t>(current.size()) < n * S)
        return order;
    // Entry j * S + c sums, over the n shared frames, the probability of old slot j times that of
    // new slot c. Computing the pairs once lets each ordering be scored with just S additions.
    std::vector<float> score(static_cast<std::size_t>(S * S), 0.0f);
    for (std::int64_t j = 0; j < S; ++j)
        for (std::int64_t c = 0; c < S; ++c)
            for (std::int64_t t = 0; t < n; ++t) {
                const float p = previous[static_cast<std::size_t>(t * S + j)];
                if (p != 0) score[static_cast<std::size_t>(j * S + c)] += p * current[static_cast<std::size_t>(t * S + c)];
            }
    auto best = order;
    float bestScore = std::numeric_limits<float>::lowest();
    // Each level settles one position by swapping every later element into it in turn, then swaps
    // back so that the next choice starts from the same order. At depth S, order[j] is the new
    // slot paired with old slot j.
    std::function<void(std::int64_t)> visit = [&](std::int64_t depth) {
        if (depth == S) {
            float total = 0;
            for (std::int64_t j = 0; j < S; ++j) total += score[static_cast<std::size_t>(j * S + order[static_cast<std::size_t>(j)])];
            // The strict comparison keeps the earlier ordering on equal totals, so two silent
            // blocks, where every total is 0, leave the slots unchanged.
            if (total > bestScore) {
                bestScore = total;
                best = order;
            }
            return;
        }
        // Going down without a swap first makes the identity the first ordering scored, which the
        // tie rule relies on.
        visit(depth + 1);
        for (std::int64_t e = depth + 1; e < S; ++e) {
            std::swap(order[static_cast<std::size_t>(depth)], order[static_cast<std::size_t>(e)]);
            visit(depth + 1);
            std::swap(order[static_cast<std::size_t>(depth)], order[static_cast<std::size_t>(e)]);
        }
    };
    visit(0);
    // best leads from old slot to new slot, but the stitching needs the way back, so it is
    // inverted. For three slots, best = {2, 0, 1} gives map = {1, 2, 0}.
    std::vector<std::int64_t> map(static_cast<std::size_t>(S));
    for (std::int64_t j = 0; j < S; ++j) map[static_cast<std::size_t>(best[static_cast<std::size_t>(j)])] = j;
    return map;
}

std::unique_ptr<DiarizerTimeline> OfflineSortformerDiarizer::processComplete(const fs::path& audioFileURL) {
    const AudioConverter converter(static_cast<double>(OfflineSortformerConfig::sampleRate));
    // The converter already delivers the model's sample rate, so no source rate is passed on.
    return processComplete(converter.resampleAudioFile(audioFileURL));
}

std::unique_ptr<DiarizerTimeline> OfflineSortformerDiarizer::processComplete(const std::vector<float>& input,
                                                                             std::optional<double> sourceSampleRate) {
    // Held to the end of the run: runOffline overwrites shared input arrays, and initialize must
    // not replace models_ while the reference below is in use.
    std::lock_guard guard(lock_);
    if (!models_) throw SortformerError::notInitialized();
    auto& models = *models_;
    constexpr auto S = OfflineSortformerConfig::numSpeakers;
    constexpr auto factor = OfflineSortformerConfig::subsamplingFactor;
    constexpr auto W = OfflineSortformerConfig::windowMelFrames();
    constexpr auto windowOut = OfflineSortformerConfig::windowOutputFrames;
    constexpr auto bands = OfflineSortformerConfig::melFeatures;

    std::vector<float> resampled;
    // Input already at 16 kHz is read through this pointer without a copy. Otherwise it points to
    // resampled, which stays empty when the input is empty.
    const std::vector<float>* samples = &input;
    if (sourceSampleRate && *sourceSampleRate != static_cast<double>(OfflineSortformerConfig::sampleRate)) {
        if (!input.empty()) {
            const AudioConverter converter(static_cast<double>(OfflineSortformerConfig::sampleRate));
            resampled = converter.resample(input, *sourceSampleRate);
        }
        samples = &resampled;
    }
    if (samples->empty()) return std::make_unique<DiarizerTimeline>(timelineConfig_);

    // The same log-mel analysis as the other end-to-end diarizers.
    const auto features = makeNemotron3MelSpectrogram(0.97f)->computeFlatTransposed(*samples);
    const std::int64_t M = features.numFrames;
    // Audio too short for a single mel frame gives an empty timeline, just as empty input does,
    // and not an error.
    if (M < 1 || features.melLength < 1) return std::make_unique<DiarizerTimeline>(timelineConfig_);

    // Capping the overlap at 383 keeps hop at one output frame or more; with a hop of 0 the loop
    // would not advance. The default of 100 gives (384 - 100) * 8 = 2272 mel frames. A negative
    // setting counts as no overlap.
    const std::int64_t rawOverlap = std::min(windowOut - 1, config_.overlapOutputFrames);
    const std::int64_t overlap = std::max<std::int64_t>(rawOverlap, 0);
    const std::int64_t hop = (windowOut - overlap) * factor;
    // Rounded up so that a last, partial group of mel frames still gets an output frame: M = 3001
    // gives T = 376.
    const std::int64_t T = (M + factor - 1) / factor;
    std::vector<float> stitched(static_cast<std::size_t>(T * S), 0.0f);
    // Tells filled frames from untouched ones, which the table cannot do itself because 0 is also
    // a possible probability.
    std::vector<bool> written(static_cast<std::size_t>(T), false);

    // w is the first mel frame of the current window, and k counts the windows already stitched.
    std::int64_t w = 0, k = 0;
    while (w < M) {
        const std::int64_t valid = std::min(M - w, W);
        const auto window =
            models.runOffline(std::span(features.mel).subspan(static_cast<std::size_t>(w * bands),
                                                              static_cast<std::size_t>(valid * bands)),
                              valid);
        // A full window of output is required even when the last window is short, since the model
        // input is padded to full length. The check also keeps the reads from window below within
        // its bounds.
        if (static_cast<std::int64_t>(window.size()) < windowOut * S)
            throw SortformerError::insufficientPredsLength("speaker_preds holds " + std::to_string(window.size()) +
                                                           " values, a window needs " + std::to_string(windowOut * S));
        // Output frames past this count come from zero padding alone and are not stitched. A last
        // window of 1000 mel frames contributes 125 output frames.
        const std::int64_t validOut = std::min((valid + factor - 1) / factor, windowOut);
        // The division is exact because hop is a multiple of factor. With the default overlap the
        // second window starts at w = 2272, output frame 284, and shares frames 284 to 383 with
        // the first.
        const std::int64_t outStart = w / factor;

        std::vector<std::int64_t> map(S);
        std::iota(map.begin(), map.end(), std::int64_t{0});
        // The first window sets the slot order for the whole recording. Later windows are matched
        // to it through the shared frames; with no overlap there is nothing to compare and the
        // slots stay as they are.
        if (k > 0 && rawOverlap >= 1 && T - outStart >= 0) {
            // Limited to the overlap because frames beyond it have not been written yet and would
            // add only zeros to the scores.
            const std::int64_t n = std::min({T - outStart, validOut, overlap});
            if (n >= 1)
                map = matchSpeakerPermutation(std::span(stitched).subspan(static_cast<std::size_t>(outStart * S),
                                                                          static_cast<std::size_t>(n * S)),
                                              std::span(window).first(static_cast<std::size_t>(n * S)), n, S);
        }
        for (std::int64_t i = 0; i < validOut && i < T - outStart; ++i) {
            const std::int64_t g = outStart + i;
            for (std::int64_t s = 0; s < S; ++s) {
                // The table keeps the recording's slot order, so the window's slot s is written to
                // column map[s].
                auto& target = stitched[static_cast<std::size_t>(g * S + map[static_cast<std::size_t>(s)])];
                const float value = window[static_cast<std::size_t>(i * S + s)];
                // A frame seen a second time becomes the mean: 0.8 and then 0.4 give 0.6. If the
                // overlap is more than half a window, a frame can be covered again, and each new
                // value then weighs as much as all earlier ones together.
                target = written[static_cast<std::size_t>(g)] ? (target + value) * 0.5f : value;
            }
            // Set only after all slots of the frame are stored; set earlier, it would make the
            // remaining slots of a new frame average with their initial zeros.
            written[static_cast<std::size_t>(g)] = true;
        }
        ++k;
        // A window that was not full has reached the end of the recording. With M = 5000 and the
        // default overlap, the window at 2272 holds 2728 frames and ends the loop; going on would
        // run another at 4544 over frames already covered.
        if (M - w < W) break;
        w += hop;
    }
    diarizerLogger().info("Offline diarization: " + std::to_string(k) + " window(s), " + std::to_string(T) + " frames");

    // Built only after the last window, because a later window can still change probabilities in
    // the frames it shares with an earlier one.
    auto timeline = std::make_unique<DiarizerTimeline>(timelineConfig_);
    timeline->rebuild(stitched, {}, false, true);
    return timeline;
}

} // namespace halvenmoor
