// The manager's model installation, its entry points and the preparation stage: a segmentation
// worker and an embedding worker, children of one task group, joined by the chunk stream.

#include "Halvenmoor/Diarizer/Offline/OfflineDiarizerManager.hpp"

#include "Halvenmoor/Audio/AudioConverter.hpp" // decimalText
#include "Halvenmoor/Diarizer/Offline/OfflineDiarizationError.hpp"
#include "Halvenmoor/Diarizer/Offline/OfflineEmbeddingExtractor.hpp"
#include "Halvenmoor/Diarizer/Offline/OfflineProfiling.hpp"
#include "Halvenmoor/Diarizer/Offline/OfflineSegmentationProcessor.hpp"
#include "Halvenmoor/Diarizer/Offline/SegmentationChunkStream.hpp"
#include "Halvenmoor/ML/MLMultiArrayHelpers.hpp"
#include "Halvenmoor/ModelHub/RetryPolicy.hpp"
#include "Halvenmoor/ML/ZeroCopyFeatureProvider.hpp"
#include "Platform/Dispatch/TaskGroup.hpp"
#include "Platform/Dispatch/WorkerPool.hpp"

#include <chrono>
#include <climits>
#include <system_error>
#include <variant>
#include "Platform/System/Uptime.hpp"

namespace halvenmoor {

namespace fs = std::filesystem;
using offline_internal::formatText;
using Clock = std::chrono::steady_clock;

namespace {


// Joined outcome of the two preparation workers. The two times are measured inside the workers,
// which overlap, so they must not be added up as elapsed time; the embedding time also includes
// waiting for windows to arrive.
struct PreparationResult {
    SegmentationOutput segmentation;
    double segmentationSeconds = 0;
    std::vector<TimedEmbedding> timedEmbeddings;
    double embeddingSeconds = 0;
};

using SegmentationWorkerResult = std::pair<SegmentationOutput, double>;
using EmbeddingWorkerResult = std::pair<std::vector<TimedEmbedding>, double>;
/// What a preparation worker hands back, with its own wall time.
using OfflinePreparationWorkerResult = std::variant<SegmentationWorkerResult, EmbeddingWorkerResult>;

/// Segmentation and embedding extraction side by side over one recording: the segmentation worker
/// streams every decoded window to the embedding worker as soon as it exists.
PreparationResult runPreparation(const std::shared_ptr<const AudioSampleSource>& source,
                                 const OfflineDiarizerConfig& config, const AppLogger& logger,
                                 const std::shared_ptr<const OfflineDiarizerModels>& models,
                                 const OfflineDiarizerManager::ProgressCallback& progress,
                                 const platform::CancellationToken& token) {
    // Shared by this function and both worker closures, so whichever side ends last still has a
    // live stream to close.
    auto stream = std::make_shared<SegmentationChunkStream>();
    const std::int64_t step = config.samplesPerStep();
    const std::int64_t samples = source->sampleCount();
    // Number of steps rounded up, and at least 1 so that progress has a non-zero total. With a
    // step of 10, 25 samples give 2 + 1 = 3, 20 samples give 2, and an empty recording gives 1.
    // The division relies on a non-zero step; prepare() validates the configuration before coming
    // here.
    const std::int64_t expectedChunks = std::max<std::int64_t>(1, samples / step + (samples % step != 0 ? 1 : 0));

    // Declared outside the group's block so that the results outlive the group. Both stay empty
    // until the matching worker has delivered.
    std::optional<SegmentationWorkerResult> segmentation;
    std::optional<EmbeddingWorkerResult> embeddings;
    // Two threads of its own: the workers wait on each other, so they must never queue behind
    // one another (or behind other work) on a shared pool.
    platform::WorkerPool pool(2);
    {
        // Declared after the pool and in an inner block, so the group is destroyed while its
        // threads still exist. It takes the caller's token, and each child gets a token of its
        // own.
        platform::TaskGroup<OfflinePreparationWorkerResult> group(pool, token);
        // Producer side. Capturing by value gives the closure its own copies of the configuration,
        // the progress callback and the shared pointers, so it does not depend on this function's
        // parameters.
        group.add([=](const platform::CancellationToken& childToken) -> OfflinePreparationWorkerResult {
            const OfflineSegmentationProcessor processor;
            const auto started = Clock::now();
            try {
                auto output = processor.runSegmentation(
                    *source, *models->segmentationModel, config,
                    [&](SegmentationChunk chunk) {
                        // The index is read here because the next statement moves the chunk away.
                        // Indexes start at 0, so chunk 0 is reported as 1 completed window.
                        if (progress) progress(chunk.chunkIndex + 1, expectedChunks);
                        // Evaluates to true once the embedding worker has terminated the stream,
                        // which tells the segmentation run that further windows have no reader.
                        return stream->yield(std::move(chunk)) == SegmentationChunkStream::YieldResult::terminated;
                    },
                    childToken);
                // Marks the end of the windows. Without it the embedding worker would keep waiting
                // for another one after the last.
                stream->finish();
                return SegmentationWorkerResult{std::move(output), platform::secondsSince(started)};
            } catch (...) {
                // The stream has to be closed on failure too, and with the error, so that the
                // reader is released and does not take a partial recording for a complete one. The
                // rethrow then reports the failure to the group.
                stream->finish(std::current_exception());
                throw;
            }
        });
        // Consumer side. The extractor is built inside the try block so that a failing constructor
        // also terminates the stream; otherwise the segmentation worker would go on producing for
        // nobody. The clock starts after construction, so building the extractor is not part of
        // the reported time.
        group.add([=](const platform::CancellationToken& childToken) -> OfflinePreparationWorkerResult {
            try {
                const OfflineEmbeddingExtractor extractor(models->fbankModel, models->embeddingModel,
                                                          PLDATransform(models->pldaRhoModel, models->pldaPsi), config);
                const auto started = Clock::now();
                auto timed = extractor.extractEmbeddings(*source, *stream, childToken);
                return EmbeddingWorkerResult{std::move(timed), platform::secondsSince(started)};
            } catch (...) {
                stream->terminate(); // nobody reads any longer
                throw;
            }
        });
        try {
            // Workers are collected in the order they finish, which is not fixed, so the type held
            // by the variant decides which result arrived. A worker's exception comes out of
            // next() and ends the loop.
            while (auto finished = group.next()) {
                if (auto* value = std::get_if<SegmentationWorkerResult>(&finished->second)) {
                    segmentation = std::move(*value);
                } else {
                    embeddings = std::move(std::get<EmbeddingWorkerResult>(finished->second));
                }
            }
        } catch (...) {
            // The order matters: keep the first error, cancel the sibling, close the stream so
            // that a sibling blocked on it wakes up, and then wait. Waiting before closing could
            // block for good, because the workers depend on each other through the stream.
            const auto error = std::current_exception();
            group.cancelAll();
            stream->finish(error);
            try {
                // The sibling may fail as well, often just because it was cancelled. Its exception
                // is dropped here so that it cannot replace the original cause.
                group.wait();
            } catch (...) {
                // the first error is the one reported
            }
            std::rethrow_exception(error);
        }
    }
    // The loop can end without an exception only when the group has nothing left to hand out, so
    // both results are checked before they are dereferenced below.
    if (!segmentation || !embeddings)
        throw OfflineDiarizationError::processingFailed("Offline preparation workers ended without complete results");
    // The peak shows how far embedding fell behind segmentation, and so how many decoded windows
    // had to be kept in memory.
    logger.debug("Segmentation chunk stream held at most " + std::to_string(stream->peakBufferedCount()) +
                 " windows at once");
    return {std::move(segmentation->first), segmentation->second, std::move(embeddings->first), embeddings->second};
}

/// Removes a folder when it exists; a failure is logged with `prefix`, never thrown.
void removeFolder(const fs::path& folder, const AppLogger& logger, const std::string& prefix) {
    // The error_code overloads report failures through this variable instead of throwing, which
    // lets callers go on to the load that follows.
    std::error_code error;
    if (!fs::exists(folder, error)) return;
    fs::remove_all(folder, error);
    if (error) logger.warning(prefix + error.message());
}

} // namespace

// The configuration is stored as given; validation happens at the start of prepare(), and earlier
// still when processing a file.
OfflineDiarizerManager::OfflineDiarizerManager(OfflineDiarizerConfig config) : config_(std::move(config)) {}

// Returns a copy of the pointer made under the lock. A caller holding it keeps its set alive even
// if initialize() installs another one meanwhile.
std::shared_ptr<const OfflineDiarizerModels> OfflineDiarizerManager::models() const {
    std::lock_guard lock(modelsMutex_);
    return models_;
}

// The shared set is built before the lock is taken, so readers are not held up by the
// construction. Once installed it is const and gets replaced as a whole, not edited.
void OfflineDiarizerManager::initialize(OfflineDiarizerModels models) {
    auto installed = std::make_shared<const OfflineDiarizerModels>(std::move(models));
    {
        std::lock_guard lock(modelsMutex_);
        models_ = std::move(installed);
    }
    logger_.info("Offline diarizer models initialized");
}

// Installs first and warms up afterwards, so the set is already available to other calls while the
// trial predictions run. The set is passed to initialize() as a copy because the local one is
// still needed below. Each prewarm has its own try block: a failure is logged, leaves the set
// installed and does not keep the second prewarm from running.
void OfflineDiarizerManager::installPrewarmed(OfflineDiarizerModels models, const platform::CancellationToken& token) {
    initialize(models);
    auto started = Clock::now();
    try {
        prewarmSegmentationModel(*models.segmentationModel, token);
        logger_.debug(formatText("Segmentation model prewarmed in %.3fs", platform::secondsSince(started)));
    } catch (const std::exception& error) {
        logger_.debug(std::string("Segmentation prewarm skipped: ") + error.what());
    }
    started = Clock::now();
    try {
        prewarmEmbeddingPipeline(models, token);
        logger_.debug(formatText("Embedding stack prewarmed in %.3fs", platform::secondsSince(started)));
    } catch (const std::exception& error) {
        logger_.debug(std::string("Embedding prewarm skipped: ") + error.what());
    }
}

// Up to two load attempts, with the repository folder removed in between. A forced reload purges
// that folder first but leaves the installed set in place until a new one is ready, so if both
// attempts fail the manager still has its earlier models.
void OfflineDiarizerManager::prepareModels(const std::optional<fs::path>& directory,
                                           const std::optional<platform::MLModelConfiguration>& configuration,
                                           bool forceRedownload, const platform::CancellationToken& token) {
    if (!forceRedownload && models()) {
        logger_.debug("Offline diarizer models already prepared; skipping load");
        return;
    }
    // Made absolute and normalised up front, since a folder below this path may be deleted. With
    // working directory /work, "a/../cache" becomes /work/cache.
    const fs::path root = fs::absolute(directory.value_or(OfflineDiarizerModels::defaultModelsDirectory())).lexically_normal();
    const fs::path repository = root / "speaker-diarization";
    if (forceRedownload) removeFolder(repository, logger_, "Failed to purge diarizer cache during forced reload: ");
    try {
        installPrewarmed(OfflineDiarizerModels::load(root, configuration, nullptr, token), token);
        logger_.info("Offline diarizer models loaded from " + root.string());
        return;
    } catch (const std::exception& error) {
        if (RetryPolicy::isCancellation(error)) throw; // a stopped load keeps the cache for the next attempt
        logger_.error(std::string("Initial offline diarizer model load failed: ") + error.what());
    }
    logger_.info("Attempting fallback download and compilation");
    // Clearing the folder keeps the second attempt from picking up the same files that the first
    // one failed on.
    removeFolder(repository, logger_, "Failed to remove cached diarizer repo before fallback: ");
    try {
        auto models = OfflineDiarizerModels::load(root, configuration, nullptr, token);
        // Read before the set is moved into installPrewarmed().
        const double duration = models.compilationDuration;
        installPrewarmed(std::move(models), token);
        logger_.info(formatText("Fallback download + compile completed in %.2fs at ", duration) + root.string());
    } catch (const std::exception& error) {
        logger_.error(std::string("Fallback offline diarizer model load failed: ") + error.what());
        throw;
    }
}

// Runs one prediction with the input name "audio" and the shape 1 × 1 × samples per window, and
// discards the output. It works on the model passed in, not on the installed set.
void OfflineDiarizerManager::prewarmSegmentationModel(const platform::MLModel& segmentationModel,
                                                      const platform::CancellationToken& token) const {
    auto input = std::make_shared<platform::MLMultiArray>(
        std::vector<std::int64_t>{1, 1, config_.samplesPerWindow()}, platform::MLMultiArrayDataType::float32);
    const ZeroCopyDiarizerFeatureProvider provider({{"audio", platform::MLFeatureValue(input)}});
    prefetchToNeuralEngine(*input);
    platform::MLPredictionOptions options;
    options.cancellation = token.stopToken();
    segmentationModel.prediction(provider, options);
}

// Builds a throwaway extractor the same way the embedding worker does and feeds it a hand-made
// segmentation, so the stack can be exercised without running the segmentation model.
void OfflineDiarizerManager::prewarmEmbeddingPipeline(const OfflineDiarizerModels& models,
                                                      const platform::CancellationToken& token) const {
    const OfflineEmbeddingExtractor extractor(models.fbankModel, models.embeddingModel,
                                              PLDATransform(models.pldaRhoModel, models.pldaPsi), config_);
    SegmentationOutput silence;
    // The smallest consistent segmentation: one chunk with one frame and one speaker of weight 1,
    // so the arrays match the three counts below.
    silence.logProbs = {{{0.0f}}};
    silence.speakerWeights = {{{1.0f}}};
    silence.numChunks = 1;
    silence.numFrames = 1;
    silence.numSpeakers = 1;
    silence.chunkOffsets = {0.0};
    // The single frame spans the whole window: a 10 s window gives a frame of 10 s. The lower
    // bound of 0.001 keeps the duration positive.
    silence.frameDuration = std::max(config_.segmentation.windowDurationSeconds, 0.001);
    extractor.extractEmbeddings(std::vector<float>(static_cast<std::size_t>(config_.samplesPerWindow()), 0.0f), silence,
                                token);
}

// Validates before any model is loaded, so a bad configuration fails early. The set is fetched
// once and held by this shared pointer through both workers, which keeps a concurrent initialize()
// from changing models halfway.
PreparedDiarization OfflineDiarizerManager::prepare(std::shared_ptr<const AudioSampleSource> audioSource,
                                                    double audioLoadingSeconds, const ProgressCallback& progressCallback,
                                                    const platform::CancellationToken& token) {
    config_.validate();
    auto models = this->models();
    if (!models) {
        prepareModels(std::nullopt, std::nullopt, false, token);
        // Has to be read again, because the local pointer is still the null from before
        // prepareModels() installed a set.
        models = this->models();
        if (!models) throw OfflineDiarizationError::modelNotLoaded("offline-diarizer");
    }
    // Started after model loading, so the wall time covers the two workers and not the load.
    // Because they overlap, 4 s of segmentation and 5 s of embedding may take little more than 5 s
    // here.
    const auto started = Clock::now();
    auto stage = runPreparation(audioSource, config_, logger_, models, progressCallback, token);
    logger_.debug("Segmentation completed in " + decimalText(stage.segmentationSeconds) + "s (async)");
    logger_.debug("Embedding extraction produced " + std::to_string(stage.timedEmbeddings.size()) + " vectors in " +
                  decimalText(stage.embeddingSeconds) + "s (async)");
    PreparedDiarization prepared;
    // Ownership moves into the result at this point because runPreparation() needed the source
    // until both workers had ended.
    prepared.audioSource = std::move(audioSource);
    prepared.segmentation = std::move(stage.segmentation);
    prepared.timedEmbeddings = std::move(stage.timedEmbeddings);
    prepared.audioLoadingSeconds = audioLoadingSeconds;
    prepared.segmentationSeconds = stage.segmentationSeconds;
    prepared.embeddingExtractionSeconds = stage.embeddingSeconds;
    prepared.prepareWallSeconds = platform::secondsSince(started);
    return prepared;
}

// Wraps the samples in an in-memory source. The loading time is 0 because nothing had to be
// decoded.
PreparedDiarization OfflineDiarizerManager::prepare(std::vector<float> audio, const ProgressCallback& progressCallback,
                                                    const platform::CancellationToken& token) {
    return prepare(std::make_shared<const ArrayAudioSampleSource>(std::move(audio)), 0, progressCallback, token);
}

// Runs both halves in sequence; an exception from preparation means clustering does not start.
DiarizationResult OfflineDiarizerManager::process(std::shared_ptr<const AudioSampleSource> audioSource,
                                                  double audioLoadingSeconds, const ProgressCallback& progressCallback,
                                                  const platform::CancellationToken& token) {
    return cluster(prepare(std::move(audioSource), audioLoadingSeconds, progressCallback, token));
}

DiarizationResult OfflineDiarizerManager::process(std::vector<float> audio, const ProgressCallback& progressCallback,
                                                  const platform::CancellationToken& token) {
    return cluster(prepare(std::move(audio), progressCallback, token));
}

DiarizationResult OfflineDiarizerManager::process(const fs::path& url, const ProgressCallback& progressCallback,
                                                  const platform::CancellationToken& token) {
    // Checked before decoding: the rate must be one the decoder can be asked for.
    config_.validate();
    // The rate is cast to int further down. Something like 3,000,000,000 does not fit below
    // INT_MAX, so it is refused here instead of being narrowed.
    if (config_.segmentation.sampleRate > INT_MAX)
        throw OfflineDiarizationError::invalidConfiguration("sampleRate " + std::to_string(config_.segmentation.sampleRate) +
                                                            " is beyond what audio files can be decoded to");
    const AudioSourceFactory factory;
    auto made = factory.makeDiskBackedSource(url, static_cast<int>(config_.segmentation.sampleRate), token);
    const auto source = std::make_shared<const DiskBackedAudioSampleSource>(std::move(made.source));
    // Removes the temporary samples on return and on exceptions alike. It is declared after the
    // source, so it is destroyed first and its reference is still valid when cleanup() runs.
    struct Cleanup {
        const DiskBackedAudioSampleSource& source;
        ~Cleanup() { source.cleanup(); }
    } cleanup{*source};
    // The result is complete before the guard's destructor runs, and the workers reading the file
    // were joined inside prepare().
    return process(source, made.loadDuration, progressCallback, token);
}

} // namespace halvenmoor
