/*
 * Streams audio through an LS-EEND model and collects the speaker probabilities in a timeline.
 * Audio is queued in the session, which cuts it into chunks; one shared loop feeds those to the
 * model and passes the resulting rows to the timeline. Streaming, whole recordings and enrollment
 * differ only in what they reset, queue and flush around that loop. A model must be set through
 * initialize() before audio is processed, and the count of frames fed so far must be reset
 * together with the stream, because it decides how many warm-up frames a chunk has.
 */
#include "Halvenmoor/Diarizer/LSEEND/LSEENDDiarizer.hpp"

#include "Halvenmoor/Diarizer/Clustering/DiarizationSignposter.hpp"

#include <algorithm>
#include <map>
#include <set>

namespace halvenmoor {

// The timeline is built from the stored configuration, so that member has to be initialized first.
// Speaker count and frame duration are provisional here, since initialize() replaces them with the
// model's values.
LSEENDDiarizer::LSEENDDiarizer(std::optional<DiarizerTimelineConfig> timelineConfig)
    : timelineConfig_(timelineConfig.value_or(DiarizerTimelineConfig::defaultConfig(1, 0.1f))),
      timeline_(std::make_shared<DiarizerTimeline>(timelineConfig_)) {}

LSEENDDiarizer::LSEENDDiarizer(std::shared_ptr<LSEENDModel> model, std::optional<DiarizerTimelineConfig> timelineConfig)
    : LSEENDDiarizer(std::move(timelineConfig)) {
    initialize(std::move(model));
}

// The model is loaded, on the CPU only, before the delegated constructor runs, so a load error
// leaves no object behind.
LSEENDDiarizer::LSEENDDiarizer(ModelNames::LSEEND::Variant variant, ModelNames::LSEEND::StepSize stepSize,
                               std::optional<DiarizerTimelineConfig> timelineConfig)
    : LSEENDDiarizer(LSEENDModel::loadFromHuggingFace(variant, stepSize, std::nullopt, platform::MLComputeUnits::cpuOnly),
                     std::move(timelineConfig)) {}

// Prepares the session and timeline in locals and only then assigns members, so an exception while
// building them leaves the previous model in use. The model must not be null, as its metadata is
// read first.
void LSEENDDiarizer::initialize(std::shared_ptr<LSEENDModel> model) {
    const auto& metadata = model->metadata();
    auto session = std::make_unique<LSEENDFeatureProvider>(metadata);
    auto config = timelineConfig_;
    config.numSpeakers = metadata.maxSpeakers;
    config.frameDurationSeconds = metadata.frameDurationSeconds;
    // A new timeline object, not a reset: pointers handed out earlier keep the old results.
    auto timeline = std::make_shared<DiarizerTimeline>(config);

    session_ = std::move(session);
    // Moving the pointer keeps the model alive in model_, so the metadata reference used below
    // stays usable.
    model_ = std::move(model);
    timelineConfig_ = config;
    timeline_ = std::move(timeline);
    targetSampleRate_ = metadata.sampleRate;
    // A frame duration of 0.1 seconds gives about 10 frames per second.
    modelFrameHz_ = 1.0 / static_cast<double>(metadata.frameDurationSeconds);
    numSpeakers_ = metadata.maxSpeakers;
    isAvailable_ = true;
    framesFedToModel_ = 0;
    finalized_ = false;
}

void LSEENDDiarizer::initialize(ModelNames::LSEEND::Variant variant, ModelNames::LSEEND::StepSize stepSize,
                                const std::optional<std::filesystem::path>& cacheDirectory,
                                platform::MLComputeUnits computeUnits, const DownloadProgressHandler&) {
    // Loading finishes before any member changes, so a failed load keeps the current model and
    // stream.
    initialize(LSEENDModel::loadFromHuggingFace(variant, stepSize, cacheDirectory, computeUnits));
}

void LSEENDDiarizer::requireModel() const {
    if (!model_ || !session_) throw LSEENDError::notInitialized();
}

// MARK: - Streaming

void LSEENDDiarizer::addAudio(std::span<const float> samples, std::optional<double> sourceSampleRate) {
    // Empty input returns before the check, so it is accepted even without a model. Other audio is
    // only queued here; the model runs in process().
    if (samples.empty()) return;
    if (!session_) throw LSEENDError::notInitialized();
    session_->enqueueAudio(samples, sourceSampleRate, true);
}

// Feeds every chunk the session can emit to the model, gathers the rows and adds them to the
// timeline in one call, so the caller gets a single update for all of them. Returns nothing when
// no rows came out. Enrollment passes false for countWarmup, which leaves both the frame counter
// and the warm-up value set by the session untouched.
std::optional<DiarizerTimelineUpdate> LSEENDDiarizer::runChunkLoop(bool countWarmup, const ProgressCallback& progress) {
    requireModel();
    const auto interval = diarizationSignposter().beginInterval("LS-EEND Chunks");
    const auto& m = model_->metadata();
    // Progress is reported in samples. A hop of 100, subsampling of 10 and 5 frames per chunk make
    // 5000 samples per chunk, so 3 ready chunks give a total of 15000.
    const auto samplesPerChunk = m.hopLength * m.subsampling * m.chunkSize;
    const auto ready = session_->readyChunks();
    const auto total = ready * samplesPerChunk;
    std::vector<float> probabilities;
    // The lower bound of 0 keeps a negative count from turning into a huge unsigned size.
    probabilities.reserve(static_cast<std::size_t>(std::max<std::int64_t>(0, ready * m.maxSpeakers * m.chunkSize)));

    std::int64_t chunks = 0;
    while (const auto input = session_->emitNextChunk()) {
        if (countWarmup) {
            // Warm-up frames are the part of the convolution delay not yet used up by earlier
            // chunks. With a delay of 9 and chunks of 5, successive chunks get 5, 4 and 0; the
            // outer maximum stops the value from going negative afterwards.
            input->warmupFrames = std::max<std::int64_t>(0, std::min(m.chunkSize, m.convDelay - framesFedToModel_));
            framesFedToModel_ += m.chunkSize;
        }
        const auto rows = model_->predict(*input);
        probabilities.insert(probabilities.end(), rows.begin(), rows.end());
        ++chunks;
        if (progress) progress(chunks * samplesPerChunk, total, chunks);
    }
    if (probabilities.empty()) return std::nullopt;
    return timeline_->addPredictions(probabilities, {});
}

std::optional<DiarizerTimelineUpdate> LSEENDDiarizer::process() { return runChunkLoop(true, nullptr); }

std::optional<DiarizerTimelineUpdate> LSEENDDiarizer::process(std::span<const float> samples,
                                                              std::optional<double> sourceSampleRate) {
    // Chunks already waiting are processed even when the new samples are empty.
    addAudio(samples, sourceSampleRate);
    return process();
}

std::optional<DiarizerTimelineUpdate> LSEENDDiarizer::finalizeSession() {
    // Makes a second call harmless: silence is not appended again and the timeline is not
    // finalized twice.
    if (finalized_) return std::nullopt;
    if (!session_) throw LSEENDError::notInitialized();
    // Silence stands in for the future audio that the last real frames wait for, so it has to be
    // queued before the loop runs. The timeline is finalized only after those frames arrive, and
    // the returned update is the loop's own, taken before that.
    session_->drainRightContextWithSilence(true);
    auto update = runChunkLoop(true, nullptr);
    timeline_->finalize();
    finalized_ = true;
    return update;
}

// MARK: - Whole recordings

void LSEENDDiarizer::startFreshStream(std::optional<bool> keepingEnrolledSpeakers) {
    requireModel();
    // Must be read before the timeline is reset. Without an explicit choice, speakers are kept
    // when the timeline has no segments, and dropped when segments of an earlier recording are
    // present.
    const bool keep = keepingEnrolledSpeakers.value_or(!timeline_->hasSegments());
    session_->reset();
    framesFedToModel_ = 0;
    finalized_ = false;
    timeline_->reset(keep);
}

std::shared_ptr<DiarizerTimeline> LSEENDDiarizer::finishComplete(bool finalizeOnCompletion,
                                                                 const ProgressCallback& progress) {
    // Without finalizing, no silence is added and the stream stays open, so later audio can
    // continue it.
    if (finalizeOnCompletion) session_->drainRightContextWithSilence(true);
    (void)runChunkLoop(true, progress);
    if (finalizeOnCompletion) {
        timeline_->finalize();
        finalized_ = true;
    }
    // This is the live timeline, not a copy; later processing or resets of this diarizer show up
    // in it.
    return timeline_;
}

std::shared_ptr<DiarizerTimeline> LSEENDDiarizer::processComplete(std::span<const float> samples,
                                                                  std::optional<double> sourceSampleRate,
                                                                  std::optional<bool> keepingEnrolledSpeakers,
                                                                  bool finalizeOnCompletion,
                                                                  const ProgressCallback& progressCallback) {
    // The reset comes before the audio is queued, so that it acts on the old stream and not on the
    // new samples.
    startFreshStream(keepingEnrolledSpeakers);
    addAudio(samples, sourceSampleRate);
    return finishComplete(finalizeOnCompletion, progressCallback);
}

std::shared_ptr<DiarizerTimeline> LSEENDDiarizer::processComplete(const std::filesystem::path& audioFileURL,
                                                                  std::optional<bool> keepingEnrolledSpeakers,
                                                                  bool finalizeOnCompletion,
                                                                  const ProgressCallback& progressCallback) {
    startFreshStream(keepingEnrolledSpeakers);
    // The session can be used directly because startFreshStream() has already thrown if there is
    // none.
    session_->enqueueAudioFile(audioFileURL);
    return finishComplete(finalizeOnCompletion, progressCallback);
}

// Works without a model too, since the timeline exists from construction on. Unlike
// startFreshStream(), it does not ask for speakers to be kept.
void LSEENDDiarizer::reset() {
    if (session_) session_->reset();
    framesFedToModel_ = 0;
    finalized_ = false;
    timeline_->reset(false);
}

// Releases the model and session but leaves the timeline and its configuration, so results stay
// readable and a later initialize() builds on the same settings. Until then, queuing non-empty
// audio or running chunks throws notInitialized.
void LSEENDDiarizer::cleanup() {
    if (session_) session_->reset();
    framesFedToModel_ = 0;
    finalized_ = false;
    model_.reset();
    session_.reset();
    targetSampleRate_.reset();
    modelFrameHz_.reset();
    numSpeakers_.reset();
    isAvailable_ = false;
}

// MARK: - Enrollment

std::shared_ptr<DiarizerSpeaker> LSEENDDiarizer::enrollSpeaker(std::span<const float> audio,
                                                               std::optional<double> sourceSampleRate,
                                                               std::optional<std::string> named,
                                                               bool overwritingAssignedSpeakerName) {
    if (!session_) throw LSEENDError::notInitialized();
    // Both snapshots are taken before the pending audio is flushed, so a failed enrollment also
    // brings back what was still waiting.
    auto sessionSnapshot = session_->takeSnapshot();
    const auto timelineSnapshot = timeline_->takeSnapshot();
    const auto savedFrames = framesFedToModel_;
    if (timeline_->hasSegments())
        logger_.warning("Enrolling speaker mid session. The timeline will be reset if successful.");

    // Whatever was pending belongs to the stream before the enrollment.
    session_->drainRightContextWithSilence(true);
    (void)runChunkLoop(true, nullptr);

    // Slots that enrollment should avoid. With a name given, only speakers that already have a
    // name count; without one, every existing speaker does. Collected after the flush, because the
    // pending audio may have added speakers.
    std::set<std::int64_t> protectedSlots;
    for (const auto& [slot, speaker] : timeline_->speakers())
        if (!named || speaker->name()) protectedSlots.insert(slot);

    session_->enqueueAudio(audio, sourceSampleRate, false);
    session_->drainRightContextWithSilence(true);
    const auto update = runChunkLoop(false, nullptr);

    // Can run only once, as it moves the session snapshot away; each use returns at once.
    const auto fail = [&]() -> std::shared_ptr<DiarizerSpeaker> {
        session_->rollback(std::move(sessionSnapshot), false);
        timeline_->rollback(timelineSnapshot, false);
        framesFedToModel_ = savedFrames;
        return nullptr;
    };
    // At least one finalized segment is required. Tentative ones alone are not enough, though they
    // count towards the scores below.
    if (!update || update->finalizedSegments.empty()) return fail();

    // A slot's score is its activity weighted by length: 50 frames at 0.8 and 20 at 0.5 give 40 +
    // 10 = 50.
    std::map<std::int64_t, float> scores;
    for (const auto* list : {&update->finalizedSegments, &update->tentativeSegments})
        for (const auto& segment : *list)
            scores[segment.speakerIndex] +=
                segment.activity * static_cast<float>(segment.endFrame - segment.startFrame);

    std::optional<std::int64_t> choice;
    for (const auto& [slot, score] : scores) {
        if (!choice) {
            choice = slot;
            continue;
        }
        const bool isProtected = protectedSlots.contains(slot);
        const bool choiceProtected = protectedSlots.contains(*choice);
        // An unprotected slot beats a protected one whatever the scores: slot 2 with 12 wins over
        // protected slot 0 with 50. Among equals the higher score wins, and a tie keeps the lower
        // slot, as the map is walked in ascending order.
        if ((!isProtected && choiceProtected) || (isProtected == choiceProtected && score > scores[*choice]))
            choice = slot;
    }
    // The choice is protected only if every scored slot was, meaning the voice matched speakers
    // who already have names. Renaming one then needs the caller's consent.
    if (named && !overwritingAssignedSpeakerName && protectedSlots.contains(*choice)) return fail();
    auto speaker = timeline_->upsertSpeaker(named, *choice);
    if (!speaker) return fail();
    // Success starts the timeline over with its speakers kept, so the enrollment audio leaves no
    // segments, and warm-up is counted from zero again.
    timeline_->reset(true);
    framesFedToModel_ = 0;
    return speaker;
}

} // namespace halvenmoor
