/*
 * Turns audio into speaker activity on a timeline, either as a stream or for a whole recording.
 * Streamed samples are resampled, buffered and converted to mel frames, which are cut into
 * overlapping chunks; each chunk runs through the model together with the speaker cache and FIFO
 * in state_, and the confirmed and tentative predictions go to the timeline. Whole recordings take
 * their chunks from a feature loader instead but share the same model step. Enrollment runs a
 * voice through the streaming path, then clears the audio and predictions while state_ carries the
 * voice into the next session. Models must be installed before chunks can run, and one lock guards
 * the session state.
 */
#include "Halvenmoor/Diarizer/Sortformer/SortformerDiarizer.hpp"

#include "Halvenmoor/Audio/AudioConverter.hpp"
#include "Halvenmoor/Audio/AudioMelSpectrogram.hpp"
#include "Halvenmoor/Diarizer/Nemotron3/Nemotron3Frontend.hpp"
#include "Halvenmoor/Diarizer/Sortformer/SortformerError.hpp"
#include "Halvenmoor/Shared/NumberFormatting.hpp"
#include "Platform/System/Uptime.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <set>
#include <string>

namespace halvenmoor {
namespace {

// Values per mel frame. featureBuffer_ is a flat array, so a frame index is multiplied by this to
// get an offset.
constexpr std::int64_t sortformerBands = SortformerConfig::melFeatures;
/// Half the transform: the leading zeros of centred framing.
constexpr std::int64_t sortformerHalfFFT = 256;

std::string enrollmentLabel(const std::optional<std::string>& named) {
    return named ? "named '" + *named + "'" : "(no name)";
}

/// Runs the cleanup when the scope ends, also by an exception.
template <typename Action> class SortformerScopeExit {
public:
    explicit SortformerScopeExit(Action action) : action_(std::move(action)) {}
    ~SortformerScopeExit() { action_(); }
    // A copy would run the cleanup a second time, so copying is ruled out.
    SortformerScopeExit(const SortformerScopeExit&) = delete;
    SortformerScopeExit& operator=(const SortformerScopeExit&) = delete;

private:
    Action action_;
};

} // namespace

SortformerDiarizer::SortformerDiarizer(SortformerConfig config, const DiarizerTimelineConfig& timelineConfig)
    : timeline_(std::make_shared<DiarizerTimeline>([&] {
          auto copy = timelineConfig;
          // Predictions carry four values per frame, so the caller's speaker count is overridden
          // in a copy of the timeline configuration.
          copy.numSpeakers = SortformerConfig::numSpeakers;
          return copy;
      }())),
      state_(config), config_(std::move(config)), logger_("SortformerDiarizerPipeline"), stateUpdater_(config_),
      // The same log-mel analysis as the whole-recording feature loader.
      melSpectrogram_(makeNemotron3MelSpectrogram(AudioMelSpectrogram::defaultPreemph)) {
    // The audio buffer must hold its leading zeros before the first samples arrive, so the reset
    // also serves as initial setup.
    resetAudioState();
}

SortformerDiarizer::~SortformerDiarizer() = default;

// MARK: - Properties

bool SortformerDiarizer::isAvailable() const {
    std::lock_guard guard(lock_);
    return models_.has_value();
}

std::int64_t SortformerDiarizer::numFramesProcessed() const {
    std::lock_guard guard(lock_);
    return numFramesProcessed_;
}

SortformerStreamingState SortformerDiarizer::state() const {
    std::lock_guard guard(lock_);
    // Returned by value, so the caller reads its own object after the lock is released.
    return state_;
}

std::shared_ptr<DiarizerTimeline> SortformerDiarizer::timeline() const {
    std::lock_guard guard(lock_);
    // The caller shares the live timeline: later processing or resets change what it sees.
    return timeline_;
}

std::int64_t SortformerDiarizer::melFramesComputed() const {
    std::lock_guard guard(lock_);
    return melFramesEmitted_;
}

double SortformerDiarizer::modelSeconds() const {
    std::lock_guard guard(lock_);
    return modelSeconds_;
}

std::optional<double> SortformerDiarizer::modelFrameHz() const {
    // About 12.5 frames per second, the inverse of 0.08 s.
    return 1.0 / static_cast<double>(config_.frameDurationSeconds());
}

// MARK: - Loading

void SortformerDiarizer::checkModelConfiguration(const SortformerModels& models) const {
    // A mismatch is only logged and loading continues. The five sizes that shape the model's input
    // are compared; the update period and the tuning values are not. Models without an embedded
    // configuration skip the check.
    const auto embedded = models.embeddedConfig();
    if (!embedded) return;
    const auto& c = config_;
    if (embedded->chunkLen == c.chunkLen && embedded->chunkLeftContext == c.chunkLeftContext &&
        embedded->chunkRightContext == c.chunkRightContext && embedded->fifoLen == c.fifoLen &&
        embedded->spkcacheLen == c.spkcacheLen)
        return;
    const auto geometry = [](std::int64_t chunkLen, std::int64_t left, std::int64_t right, std::int64_t fifo,
                             std::int64_t cache) {
        return "(chunkLen=" + std::to_string(chunkLen) + ", leftCtx=" + std::to_string(left) +
               ", rightCtx=" + std::to_string(right) + ", fifoLen=" + std::to_string(fifo) +
               ", spkcacheLen=" + std::to_string(cache) + ")";
    };
    logger_.error("Sortformer config mismatch — diarizer config does not match the loaded model. This produces "
                  "incorrect and much slower diarization. diarizer" +
                  geometry(c.chunkLen, c.chunkLeftContext, c.chunkRightContext, c.fifoLen, c.spkcacheLen) + " vs model" +
                  geometry(embedded->chunkLen, embedded->chunkLeftContext, embedded->chunkRightContext,
                           embedded->fifoLen, embedded->spkcacheLen) +
                  ". Construct SortformerDiarizer with the SortformerConfig matching the model variant.");
}

void SortformerDiarizer::install(SortformerModels models) {
    std::lock_guard guard(lock_);
    models_ = std::move(models);
    // resetSession leaves state_ alone, so the speaker cache and FIFO are replaced here. Together
    // the two steps discard audio that was added before the models were installed, along with any
    // enrolled speakers.
    state_ = SortformerStreamingState(config_);
    resetSession(false);
}

void SortformerDiarizer::initialize(const std::filesystem::path& mainModelPath,
                                    std::optional<platform::MLComputeUnits> computeUnits) {
    logger_.info("Initializing Sortformer diarizer (combined pipeline mode)");
    // Loading happens before install takes the lock, so a slow load does not hold up other calls,
    // and an exception here leaves the installed models and the session as they were.
    auto models = SortformerModels::load(config_, mainModelPath, computeUnits);
    checkModelConfiguration(models);
    // Read before the models are moved into install.
    const double seconds = models.compilationDuration();
    install(std::move(models));
    logger_.info("Sortformer initialized in " + formatDouble("%.2f", seconds) + "s");
}

void SortformerDiarizer::initialize(SortformerModels models) {
    checkModelConfiguration(models);
    install(std::move(models));
    logger_.info("Sortformer initialized with pre-loaded models");
}

// MARK: - Session state

std::vector<float> SortformerDiarizer::resampleIfNeeded(std::span<const float> samples,
                                                        std::optional<double> sourceSampleRate) const {
    const auto target = static_cast<double>(SortformerConfig::sampleRate);
    // Without a source rate the samples are taken to be at 16 kHz already. Callers run this before
    // taking the lock, so resampling does not block other threads.
    if (!sourceSampleRate || *sourceSampleRate == target || samples.empty())
        return std::vector<float>(samples.begin(), samples.end());
    const AudioConverter converter(target);
    return converter.resample(std::vector<float>(samples.begin(), samples.end()), *sourceSampleRate);
}

// Clears only the audio side: state_, the timeline, the chunk index and the processed-frame count
// are left for the caller to handle.
void SortformerDiarizer::resetAudioState() {
    featureBuffer_.clear();
    featureFront_ = 0;
    startFeat_ = 0;
    lastAudioSample_ = 0;
    melFramesEmitted_ = 0;
    melInputExhausted_ = false;
    warnedDroppedAudio_ = false;
    realSamplesReceived_ = 0;
    audioBuffer_.clear();
    // These 256 zeros put the first real sample at the centre of the first 512-sample transform.
    // They are not counted in realSamplesReceived_, which the frame-count formulas rely on.
    audioBuffer_.resize(static_cast<std::size_t>(sortformerHalfFFT), 0.0f);
}

// Leaves state_ untouched. A caller that drops the speakers must replace the state as well, or the
// cache would still hold voices the timeline no longer knows.
void SortformerDiarizer::resetSession(bool keepingSpeakers) {
    resetAudioState();
    diarizerChunkIndex_ = 0;
    numFramesProcessed_ = 0;
    finalized_ = false;
    modelSeconds_ = 0;
    timeline_->reset(keepingSpeakers);
    // Room for one full chunk plus one more core. With a 6-frame core and contexts of 1 and 7 that
    // is (112 + 48) × 128 = 20480 floats.
    featureBuffer_.reserve(static_cast<std::size_t>((config_.chunkMelFrames() + config_.coreFrames()) * sortformerBands));
}

// MARK: - Features

bool SortformerDiarizer::takeAudio(std::span<const float> samples) {
    // Once the closing padding has been added, later samples could not follow on from the real
    // audio, so they are refused until a reset. The warning is logged once per session, however
    // many blocks arrive.
    if (melInputExhausted_) {
        if (!warnedDroppedAudio_) {
            logger_.warning("Audio added after finalizeSession is ignored; call reset() to start a new session");
            warnedDroppedAudio_ = true;
        }
        return false;
    }
    audioBuffer_.insert(audioBuffer_.end(), samples.begin(), samples.end());
    realSamplesReceived_ += static_cast<std::int64_t>(samples.size());
    emitAvailableMelFrames();
    return true;
}

void SortformerDiarizer::emitAvailableMelFrames() {
    constexpr auto halfWindow = SortformerConfig::melWindow / 2;
    // The lower bound matters because integer division rounds towards zero: 100 samples would give
    // (100 - 200) / 160 + 1 = 1, a frame whose window is not yet filled.
    if (melInputExhausted_ || realSamplesReceived_ < halfWindow) return;
    // A frame is computed once its whole window, centred on its hop position, has arrived.
    const std::int64_t available = (realSamplesReceived_ - halfWindow) / SortformerConfig::melStride + 1;
    if (available - melFramesEmitted_ >= 1) emitMelFrames(available - melFramesEmitted_);
}

// Closes the audio input and computes the frames that were waiting for samples to their right. A
// second call does nothing. With no real samples no frame is made, but the input still counts as
// closed.
void SortformerDiarizer::finishMelInput() {
    if (melInputExhausted_) return;
    melInputExhausted_ = true;
    if (realSamplesReceived_ < 1) return;
    // Counts frames over the samples plus 256 padding values on both sides. For 16000 samples this
    // is 16112 / 160 + 1 = 101; if 99 were emitted while streaming, 2 remain. The buffer then
    // holds 16256 - 99 × 160 = 416 samples, and the 256 added below make 672, exactly two
    // 512-sample transforms one hop apart.
    const std::int64_t total =
        (realSamplesReceived_ + 2 * sortformerHalfFFT - SortformerConfig::melWindow) / SortformerConfig::melStride + 1;
    const std::int64_t remaining = total - melFramesEmitted_;
    if (remaining < 1) return;
    // The right half-window: samples whose pre-emphasised values are zero, as centred framing
    // pads after pre-emphasis.
    const float coefficient = melSpectrogram_->preemph();
    // Each added value is the previous one times the coefficient, so subtracting coefficient ×
    // previous leaves zero. With a last sample of 0.8 and a coefficient of 0.5 the tail runs 0.4,
    // 0.2, 0.1, and 0.4 - 0.5 × 0.8 = 0. Plain zeros would instead leave a step of -0.4 at the
    // first padded position.
    if (coefficient != 0.0f && !audioBuffer_.empty()) {
        float value = audioBuffer_.back();
        for (std::int64_t i = 0; i < sortformerHalfFFT; ++i) {
            value *= coefficient;
            audioBuffer_.push_back(value);
        }
    } else {
        // Without pre-emphasis, zeros stay zeros and can be added directly.
        audioBuffer_.insert(audioBuffer_.end(), static_cast<std::size_t>(sortformerHalfFFT), 0.0f);
    }
    emitMelFrames(remaining);
}

// Computes count frames from the start of audioBuffer_ and then drops one hop of 160 samples per
// frame. What stays is the overlap the next frame needs, so the buffer always begins where that
// frame's transform begins. Callers must ask only for frames whose windows are already covered.
void SortformerDiarizer::emitMelFrames(std::int64_t count) {
    const auto frames = melSpectrogram_->computeFlatTransposed(
        audioBuffer_, lastAudioSample_, AudioMelSpectrogram::PaddingMode::prePadded, static_cast<int>(count));
    featureBuffer_.insert(featureBuffer_.end(), frames.mel.begin(),
                          frames.mel.begin() + static_cast<std::ptrdiff_t>(count * sortformerBands));
    const auto consumed = std::min<std::int64_t>(count * SortformerConfig::melStride,
                                                 static_cast<std::int64_t>(audioBuffer_.size()));
    if (consumed > 0) {
        // Pre-emphasis of the next block needs the sample just before it, so this is saved before
        // the erase removes it.
        lastAudioSample_ = audioBuffer_[static_cast<std::size_t>(consumed - 1)];
        audioBuffer_.erase(audioBuffer_.begin(), audioBuffer_.begin() + static_cast<std::ptrdiff_t>(consumed));
    }
    melFramesEmitted_ += count;
}

// Cuts the next chunk of left context, core and right context, or returns nothing until enough
// frames exist. startFeat_ marks the next core relative to featureFront_, not to the start of the
// storage. With a core of 48 mel frames and contexts of 8 and 56, the first chunk needs 104 frames
// and has no left context; later ones hold 112.
std::optional<SortformerDiarizer::ChunkFeatures> SortformerDiarizer::nextChunkFeatures() {
    const std::int64_t core = config_.coreFrames();
    const std::int64_t leftMel = config_.chunkLeftContext * SortformerConfig::subsamplingFactor;
    const std::int64_t rightMel = config_.chunkRightContext * SortformerConfig::subsamplingFactor;
    const std::int64_t frames = static_cast<std::int64_t>(featureBuffer_.size()) / sortformerBands - featureFront_;
    const std::int64_t end = std::min(frames, startFeat_ + core);
    // A chunk is only cut with its full right context.
    if (startFeat_ >= end || frames < end + rightMel) return std::nullopt;
    const std::int64_t begin = startFeat_ - std::min(startFeat_, leftMel);
    const auto front = featureBuffer_.begin() + featureFront_ * sortformerBands;
    ChunkFeatures chunk;
    // The features are copied out, so the erase further down cannot affect the chunk.
    chunk.features.assign(front + begin * sortformerBands, front + (end + rightMel) * sortformerBands);
    chunk.length = end + rightMel - begin;
    startFeat_ = end;
    // Only the next chunk's left context stays in front of it. The dropped frames leave the
    // storage once they outnumber the live ones, so a long block costs no repeated moves.
    if (end - leftMel > 0) {
        // Both values move by the same amount, so the next core keeps its place. After a first
        // chunk with end 48 and left context 8, the front advances by 40 and startFeat_ becomes 8.
        featureFront_ += end - leftMel;
        startFeat_ -= end - leftMel;
        // With 152 frames stored and the front at 40, the second chunk moves the front to 88.
        // Since 88 × 2 exceeds 152, the storage is cut down to the 64 live frames: 8 of left
        // context and 56 of right.
        if (featureFront_ * sortformerBands * 2 > static_cast<std::int64_t>(featureBuffer_.size())) {
            featureBuffer_.erase(featureBuffer_.begin(), featureBuffer_.begin() + featureFront_ * sortformerBands);
            featureFront_ = 0;
        }
    }
    return chunk;
}

// MARK: - Chunks

StreamingUpdateResult SortformerDiarizer::runChunk(std::span<const float> features, std::int64_t length,
                                                   std::int64_t leftContext, std::int64_t rightContext) {
    const auto start = std::chrono::steady_clock::now();
    auto output = models_->runMainModel(features, length, state_.spkcache, state_.spkcacheLength, state_.fifo,
                                        state_.fifoLength, config_);
    modelSeconds_ += platform::secondsSince(start);
    // chunkLength says how many embedding rows of 512 values are valid. It is limited to the size
    // of the array, and a negative length counts as zero, because first() must not be asked for
    // more than the span holds.
    const auto valid = std::min(output.chunkEmbeddings.size(),
                                static_cast<std::size_t>(std::max<std::int64_t>(0, output.chunkLength)) *
                                    static_cast<std::size_t>(SortformerConfig::preEncoderDims));
    return stateUpdater_.streamingUpdate(state_, std::span<const float>(output.chunkEmbeddings).first(valid),
                                         output.predictions, leftContext, rightContext);
}

// Runs as many chunks as the buffered features allow and joins their confirmed predictions into
// one result. It reads numFramesProcessed_ as the start frame but does not advance it; the callers
// do that.
std::optional<DiarizerChunkResult> SortformerDiarizer::runAvailableChunks(const platform::CancellationToken& cancellation) {
    if (!models_) throw SortformerError::notInitialized();
    std::vector<float> confirmedAll, lastTentative;
    std::int64_t frames = 0;
    const std::int64_t startFrame = numFramesProcessed_;
    while (true) {
        // Checked before a chunk is cut, so that a cancelled call leaves no chunk unrun.
        cancellation.checkCancellation();
        auto chunk = nextChunkFeatures();
        if (!chunk) break;
        // The first chunk was cut without a left context, so the updater is told 0 for it.
        auto result = runChunk(chunk->features, chunk->length, diarizerChunkIndex_ < 1 ? 0 : config_.chunkLeftContext,
                               config_.chunkRightContext);
        confirmedAll.insert(confirmedAll.end(), result.confirmed.begin(), result.confirmed.end());
        frames += result.confirmedFrameCount();
        // Only the newest look-ahead is kept: the next chunk's core starts where the previous one
        // ended and so covers that stretch again.
        lastTentative = std::move(result.tentative);
        ++diarizerChunkIndex_;
    }
    // Empty means that no chunk was ready or that none confirmed a frame; callers treat both as
    // nothing new.
    if (confirmedAll.empty()) return std::nullopt;
    const auto tentativeFrames = static_cast<std::int64_t>(lastTentative.size()) / SortformerConfig::numSpeakers;
    return DiarizerChunkResult{std::move(confirmedAll), frames, startFrame, std::move(lastTentative), tentativeFrames};
}

// MARK: - Streaming

void SortformerDiarizer::addAudio(std::span<const float> samples, std::optional<double> sourceSampleRate) {
    const auto resampled = resampleIfNeeded(samples, sourceSampleRate);
    std::lock_guard guard(lock_);
    takeAudio(resampled);
}

std::optional<DiarizerTimelineUpdate> SortformerDiarizer::processLocked(const platform::CancellationToken& cancellation) {
    auto result = runAvailableChunks(cancellation);
    if (!result) return std::nullopt;
    // Advanced only after the chunks have run, since the result carries the earlier value as its
    // start frame.
    numFramesProcessed_ += result->finalizedFrameCount;
    return timeline_->addChunk(*result);
}

std::optional<DiarizerTimelineUpdate> SortformerDiarizer::process() {
    return process(platform::CancellationToken::none());
}

std::optional<DiarizerTimelineUpdate> SortformerDiarizer::process(const platform::CancellationToken& cancellation) {
    std::lock_guard guard(lock_);
    return processLocked(cancellation);
}

std::optional<DiarizerTimelineUpdate> SortformerDiarizer::process(std::span<const float> samples,
                                                                  std::optional<double> sourceSampleRate) {
    const auto resampled = resampleIfNeeded(samples, sourceSampleRate);
    std::lock_guard guard(lock_);
    // After the session's input has closed, the samples are dropped and no chunk is run.
    if (!takeAudio(resampled)) return std::nullopt;
    return processLocked(platform::CancellationToken::none());
}

std::optional<DiarizerTimelineUpdate> SortformerDiarizer::finalizeSession() {
    return finalizeSession(platform::CancellationToken::none());
}

// Ends a stream: closes the audio input, runs the chunks this makes possible and turns the last
// tentative predictions into final ones. Once it has succeeded, further calls return nothing until
// a reset.
std::optional<DiarizerTimelineUpdate> SortformerDiarizer::finalizeSession(const platform::CancellationToken& cancellation) {
    std::lock_guard guard(lock_);
    if (!models_) throw SortformerError::notInitialized();
    if (finalized_) return std::nullopt;
    finishMelInput();
    std::vector<float> accumulated, tentative;
    bool anyChunk = false;
    while (auto result = runAvailableChunks(cancellation)) {
        accumulated.insert(accumulated.end(), result->finalizedPredictions.begin(), result->finalizedPredictions.end());
        numFramesProcessed_ += result->finalizedFrameCount;
        tentative = std::move(result->tentativePredictions);
        anyChunk = true;
    }
    // If closing the input made no new chunk possible, the look-ahead still waiting is the one an
    // earlier process() call stored in the timeline.
    if (!anyChunk) tentative = timeline_->tentativePredictions();
    // The last look-ahead frames become final.
    accumulated.insert(accumulated.end(), tentative.begin(), tentative.end());
    // Four values make one frame, so 28 tentative values count as 7 frames.
    numFramesProcessed_ += static_cast<std::int64_t>(tentative.size()) / SortformerConfig::numSpeakers;
    std::optional<DiarizerTimelineUpdate> update;
    // Everything is passed as final with no tentative part. The timeline is finalised below even
    // when there is nothing to add.
    if (!accumulated.empty()) update = timeline_->addPredictions(accumulated, {});
    timeline_->finalize();
    finalized_ = true;
    return update;
}

// MARK: - Whole recordings

std::shared_ptr<DiarizerTimeline> SortformerDiarizer::processComplete(std::span<const float> samples,
                                                                      std::optional<double> sourceSampleRate,
                                                                      std::optional<bool> keepingEnrolledSpeakers,
                                                                      bool finalizeOnCompletion,
                                                                      const ProgressCallback& progressCallback) {
    return processComplete(samples, sourceSampleRate, keepingEnrolledSpeakers, finalizeOnCompletion, progressCallback,
                           platform::CancellationToken::none());
}

std::shared_ptr<DiarizerTimeline> SortformerDiarizer::processComplete(std::span<const float> samples,
                                                                      std::optional<double> sourceSampleRate,
                                                                      std::optional<bool> keepingEnrolledSpeakers,
                                                                      bool finalizeOnCompletion,
                                                                      const ProgressCallback& progressCallback,
                                                                      const platform::CancellationToken& cancellation) {
    // Resampled before the lock is taken, so a long recording does not block other calls during
    // conversion.
    const auto resampled = resampleIfNeeded(samples, sourceSampleRate);
    std::lock_guard guard(lock_);
    return processCompleteLocked(resampled, keepingEnrolledSpeakers, finalizeOnCompletion, progressCallback,
                                 cancellation);
}

std::shared_ptr<DiarizerTimeline> SortformerDiarizer::processComplete(const std::filesystem::path& audioFileURL,
                                                                      std::optional<bool> keepingEnrolledSpeakers,
                                                                      bool finalizeOnCompletion,
                                                                      const ProgressCallback& progressCallback) {
    return processComplete(audioFileURL, keepingEnrolledSpeakers, finalizeOnCompletion, progressCallback,
                           platform::CancellationToken::none());
}

std::shared_ptr<DiarizerTimeline> SortformerDiarizer::processComplete(const std::filesystem::path& audioFileURL,
                                                                      std::optional<bool> keepingEnrolledSpeakers,
                                                                      bool finalizeOnCompletion,
                                                                      const ProgressCallback& progressCallback,
                                                                      const platform::CancellationToken& cancellation) {
    const AudioConverter converter(static_cast<double>(SortformerConfig::sampleRate));
    // The whole file is decoded and resampled into memory before the lock is taken.
    const auto samples = converter.resampleAudioFile(audioFileURL);
    std::lock_guard guard(lock_);
    return processCompleteLocked(samples, keepingEnrolledSpeakers, finalizeOnCompletion, progressCallback,
                                 cancellation);
}

// Processes a recording from start to end and rebuilds the timeline in one step at the end. The
// lock is held throughout, including during the progress callback. The samples go to the feature
// loader and not through audioBuffer_, so the streaming mel counters stay at zero.
std::shared_ptr<DiarizerTimeline> SortformerDiarizer::processCompleteLocked(
    std::span<const float> samples, std::optional<bool> keepingEnrolledSpeakers, bool finalizeOnCompletion,
    const ProgressCallback& progressCallback, const platform::CancellationToken& cancellation) {
    if (!models_) throw SortformerError::notInitialized();
    // Enrolled voices live in the speaker cache of the state: keeping the speakers keeps it.
    const bool keepSpeakers =
        keepingEnrolledSpeakers.value_or(realSamplesReceived_ == 0 && diarizerChunkIndex_ == 0);
    if (!keepSpeakers) state_ = SortformerStreamingState(config_);
    resetSession(keepSpeakers);

    SortformerFeatureLoader loader(config_, samples);
    const auto total = static_cast<std::int64_t>(samples.size());
    const std::int64_t samplesPerChunk = config_.coreFrames() * SortformerConfig::melStride;
    constexpr auto factor = SortformerConfig::subsamplingFactor;
    std::vector<float> accumulated, tentative;
    std::int64_t chunksThisCall = 0;
    while (true) {
        cancellation.checkCancellation();
        const auto chunk = loader.next();
        if (!chunk) break;
        // Offsets in mel frames: the left one to the nearest diarizer frame, the right one up.
        auto result = runChunk(chunk->chunkFeatures, chunk->chunkLength, (chunk->leftOffset + factor / 2) / factor,
                               (chunk->rightOffset + factor - 1) / factor);
        accumulated.insert(accumulated.end(), result.confirmed.begin(), result.confirmed.end());
        tentative = std::move(result.tentative);
        ++diarizerChunkIndex_;
        ++chunksThisCall;
        if (progressCallback)
            progressCallback(std::min(total, diarizerChunkIndex_ * samplesPerChunk), total, chunksThisCall);
    }
    // Tentative frames count as processed here too, since no later chunk will replace them.
    const auto values = static_cast<std::int64_t>(accumulated.size() + tentative.size());
    numFramesProcessed_ = values / SortformerConfig::numSpeakers;
    if (config_.debugMode) {
        std::printf("[DEBUG] Phase 2 complete: diarizerChunks=%lld, totalProbs=%lld, totalFrames=%lld\n",
                    static_cast<long long>(diarizerChunkIndex_), static_cast<long long>(values),
                    static_cast<long long>(numFramesProcessed_));
        std::fflush(stdout);
    }
    timeline_->rebuild(accumulated, tentative, keepSpeakers, finalizeOnCompletion);
    return timeline_;
}

// MARK: - Speakers

std::shared_ptr<DiarizerSpeaker> SortformerDiarizer::enrollSpeaker(std::span<const float> audio,
                                                                   std::optional<double> sourceSampleRate,
                                                                   std::optional<std::string> named,
                                                                   bool overwritingAssignedSpeakerName) {
    return enrollSpeaker(audio, sourceSampleRate, std::move(named), overwritingAssignedSpeakerName,
                         platform::CancellationToken::none());
}

std::shared_ptr<DiarizerSpeaker> SortformerDiarizer::enrollSpeaker(std::span<const float> audio,
                                                                   std::optional<double> sourceSampleRate,
                                                                   std::optional<std::string> named,
                                                                   bool overwritingAssignedSpeakerName,
                                                                   const platform::CancellationToken& cancellation) {
    const auto label = enrollmentLabel(named);
    // Returns before the lock and the model check, so empty audio gives null even when no models
    // are loaded.
    if (audio.empty()) {
        logger_.warning("Failed to enroll speaker " + label + " because no speech detected");
        return nullptr;
    }
    const auto samples = resampleIfNeeded(audio, sourceSampleRate);
    std::lock_guard guard(lock_);
    if (!models_) throw SortformerError::notInitialized();
    // Whatever happens, the next stream starts from a clean audio state; the streaming state
    // keeps the enrolled voice.
    const SortformerScopeExit restore([this] {
        resetAudioState();
        diarizerChunkIndex_ = 0;
        numFramesProcessed_ = 0;
    });
    return enrollLocked(samples, label, named, overwritingAssignedSpeakerName, cancellation);
}

// Runs the voice through the streaming path, finds the slot that spoke most and gives that slot
// the name. The timeline is used as scratch space: it is emptied first, and afterwards only the
// earlier speakers and the new one remain.
std::shared_ptr<DiarizerSpeaker> SortformerDiarizer::enrollLocked(std::span<const float> samples,
                                                                  const std::string& label,
                                                                  const std::optional<std::string>& named,
                                                                  bool overwritingAssignedSpeakerName,
                                                                  const platform::CancellationToken& cancellation) {
    if (timeline_->hasSegments())
        logger_.warning("Trying to enroll a speaker while timeline has segments; timeline will be reset");
    timeline_->reset(true);
    // The slots known before the enrollment. keepOnly reads this set by reference when it is
    // called, so a slot added further down is kept too.
    std::set<std::int64_t> kept;
    for (const auto& [slot, speaker] : timeline_->speakers()) kept.insert(slot);
    const auto keepOnly = [&] {
        timeline_->reset([&kept](const DiarizerSpeaker& speaker) { return kept.contains(speaker.index()); });
    };

    // The enrollment audio is a complete recording of its own.
    resetAudioState();
    diarizerChunkIndex_ = 0;
    // finishMelInput derives its frame count from this total, so it must match the samples
    // appended below. They go in behind the leading zeros from resetAudioState, and all frames are
    // computed in one call.
    realSamplesReceived_ = static_cast<std::int64_t>(samples.size());
    audioBuffer_.insert(audioBuffer_.end(), samples.begin(), samples.end());
    finishMelInput();

    std::map<std::int64_t, std::int64_t> tally;
    std::optional<DiarizerTimelineUpdate> last;
    while (auto result = runAvailableChunks(cancellation)) {
        numFramesProcessed_ += result->finalizedFrameCount;
        last = timeline_->addChunk(*result);
        // Sums frames per slot over finalised segments. Tentative segments are added once after
        // the loop, from the last update only, because earlier ones are superseded and would be
        // counted twice.
        for (const auto& segment : last->finalizedSegments) tally[segment.speakerIndex] += segment.endFrame - segment.startFrame;
    }
    if (!last) {
        // The first chunk needs its core and right context. With 6 and 7 frames that is 0.08 × 13
        // = 1.04 seconds; one second yields 101 mel frames where 104 are needed.
        const float needed =
            config_.frameDurationSeconds() * static_cast<float>(config_.chunkLen + config_.chunkRightContext);
        logger_.warning("Failed to enroll speaker " + label + ": not enough audio was provided. " +
                        "Please provide at least " + formatDouble("%.2f", needed) + " seconds of speech.");
        // No chunk reached the timeline, so there are no new speakers to remove.
        return nullptr;
    }
    for (const auto& segment : last->tentativeSegments) tally[segment.speakerIndex] += segment.endFrame - segment.startFrame;
    // The slot with the most speech; among equal counts the lowest.
    std::optional<std::int64_t> winner;
    for (const auto& [slot, frames] : tally)
        if (!winner || frames > tally[*winner]) winner = slot;

    std::shared_ptr<DiarizerSpeaker> enrolled;
    if (!winner || tally[*winner] <= 0) {
        logger_.warning("Failed to enroll speaker " + label + " because no speech detected");
    } else {
        const auto slot = *winner;
        const auto speakers = timeline_->speakers();
        if (const auto found = speakers.find(slot); found != speakers.end()) {
            // Only a slot that already has a name is protected; an unnamed one can be claimed
            // without the overwrite flag.
            if (const auto oldName = found->second->name()) {
                if (!overwritingAssignedSpeakerName) {
                    logger_.warning("Failed to enroll speaker " + label + ": diarizer matched existing speaker '" +
                                    *oldName + "' at index " + std::to_string(slot) +
                                    " and overwritingAssignedSpeakerName=false");
                    // This early return has to clear the enrollment's predictions and extra
                    // speakers itself, as it skips the call at the end.
                    keepOnly();
                    return nullptr;
                }
                logger_.warning("Newly-enrolled speaker " + label + " will overwrite the old one named " + *oldName +
                                " at index " + std::to_string(slot));
            }
        }
        enrolled = timeline_->upsertSpeaker(named, slot);
        // Must come before keepOnly, which would otherwise remove the speaker just enrolled.
        if (enrolled) kept.insert(slot);
    }
    // Speakers that appeared only during the enrollment go, and so do all predictions.
    keepOnly();
    const float seconds = static_cast<float>(samples.size()) / static_cast<float>(SortformerConfig::sampleRate);
    logger_.info("Enrolled speaker " + label + " with " + std::to_string(samples.size()) + " samples (" +
                 formatDouble("%.1f", seconds) + "s), spkcache=" + std::to_string(state_.spkcacheLength) +
                 ", fifo=" + std::to_string(state_.fifoLength));
    return enrolled;
}

// MARK: - Lifecycle

void SortformerDiarizer::reset() {
    std::lock_guard guard(lock_);
    state_ = SortformerStreamingState(config_);
    resetSession(false);
    logger_.debug("Sortformer state reset");
}

// Drops the models too, so running chunks throws notInitialized until initialize is called again.
void SortformerDiarizer::cleanup() {
    std::lock_guard guard(lock_);
    models_.reset();
    state_.cleanup();
    resetSession(false);
    logger_.info("Sortformer resources cleaned up");
}

} // namespace halvenmoor
