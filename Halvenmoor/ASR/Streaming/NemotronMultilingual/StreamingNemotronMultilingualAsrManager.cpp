/*
 * Holds the stream's locking, its status reads and its state resets. Setters and resets take a
 * ProcessingTurn, which queues them by thread and then takes the state lock; reads take just a
 * StateLock and copy the field out, so they need no turn. The two reset bodies ending in Locked,
 * one for caches and decoder state, the other for span tracking, expect the caller to hold a turn
 * already, which lets resetStates run both in one turn.
 */
#include "Halvenmoor/ASR/Streaming/NemotronMultilingual/StreamingNemotronMultilingualAsrManager.hpp"

#include "Halvenmoor/ASR/Recognizer/ASRError.hpp"
#include "Halvenmoor/ASR/Streaming/NemotronMultilingual/NemotronModelLoading.hpp"
#include "Halvenmoor/ModelHub/MLModelConfigurationUtils.hpp"
#include "Halvenmoor/ASR/Streaming/NemotronMultilingual/NemotronMultilingualArrays.hpp"
#include "Halvenmoor/ML/EncoderCacheManager.hpp"

#include <chrono>
#include <limits>

namespace halvenmoor {
namespace {

bool fitsInt32(std::int64_t value) {
    return value >= std::numeric_limits<std::int32_t>::min() && value <= std::numeric_limits<std::int32_t>::max();
}

} // namespace

// config_ is declared before lastToken_ and currentPromptId_, so its defaults are ready when these
// two are initialised; moving it below them in the class would make them read an unset config.
StreamingNemotronMultilingualAsrManager::StreamingNemotronMultilingualAsrManager(
    std::optional<platform::MLModelConfiguration> configuration)
    : audioConverter_(),
      lastToken_(static_cast<std::int32_t>(config_.blankIdx)),
      currentPromptId_(static_cast<std::int32_t>(config_.defaultPromptId)),
      mlConfiguration_(configuration ? *configuration : MLModelConfigurationUtils::defaultConfiguration(platform::MLComputeUnits::cpuAndNeuralEngine)) {}

StreamingNemotronMultilingualAsrManager::~StreamingNemotronMultilingualAsrManager() = default;

// The turn comes first and the state lock second, so a thread waiting here for its turn has not
// taken the lock that status reads need.
StreamingNemotronMultilingualAsrManager::ProcessingTurn::ProcessingTurn(StreamingNemotronMultilingualAsrManager& stream)
    : stream_(stream) {
    {
        std::unique_lock lock(stream_.turnMutex_);
        const auto self = std::this_thread::get_id();
        // A nested call from the owning thread, such as one made by the partial callback, skips
        // the wait and just deepens the count; waiting for depth 0 would block it on itself. The
        // empty id of a free turn equals no running thread.
        if (stream_.turnOwner_ != self) {
            stream_.turnFree_.wait(lock, [&] { return stream_.turnDepth_ == 0; });
            stream_.turnOwner_ = self;
        }
        ++stream_.turnDepth_;
    }
    state_.emplace(stream_);
}

StreamingNemotronMultilingualAsrManager::ProcessingTurn::~ProcessingTurn() {
    // Let go before the turn passes on; left to the member's own destruction, the state lock would
    // still be held when the next thread is woken.
    state_.reset();
    std::lock_guard lock(stream_.turnMutex_);
    // An inner turn ends here: depth 2 falls to 1 and the outer call keeps the turn.
    if (--stream_.turnDepth_ > 0) return;
    stream_.turnOwner_ = {};
    // One waiter is enough, since just one thread can own the turn.
    stream_.turnFree_.notify_one();
}

// The returned copy is made before the lock is released, so later changes to the stream do not
// touch it.
NemotronMultilingualStreamingConfig StreamingNemotronMultilingualAsrManager::config() const {
    const StateLock lock(*this);
    return config_;
}

platform::MLModelConfiguration StreamingNemotronMultilingualAsrManager::mlConfiguration() const {
    const StateLock lock(*this);
    return mlConfiguration_;
}

bool StreamingNemotronMultilingualAsrManager::appendTerminalPunctuation() const {
    const StateLock lock(*this);
    return appendTerminalPunctuation_;
}

// Called from another thread, this waits until the running processing call has ended, so the flag
// does not change midway through that call.
void StreamingNemotronMultilingualAsrManager::setAppendTerminalPunctuation(bool append) {
    const ProcessingTurn turn(*this);
    appendTerminalPunctuation_ = append;
}

void StreamingNemotronMultilingualAsrManager::setPartialCallback(PartialCallback callback) {
    const ProcessingTurn turn(*this);
    partialCallback_ = std::move(callback);
}

void StreamingNemotronMultilingualAsrManager::setPromptId(std::int64_t promptId) {
    const ProcessingTurn turn(*this);
    // The prompt is stored in 32 bits; a bare cast would turn 4294967296 into 0, a different
    // prompt.
    if (!fitsInt32(promptId)) {
        logger_.warning("Prompt id " + std::to_string(promptId) + " does not fit 32 bits; keeping " +
                        std::to_string(currentPromptId_));
        return;
    }
    currentPromptId_ = static_cast<std::int32_t>(promptId);
}

std::int64_t StreamingNemotronMultilingualAsrManager::promptId() const {
    const StateLock lock(*this);
    return currentPromptId_;
}

std::optional<std::string> StreamingNemotronMultilingualAsrManager::detectedLanguage() const {
    const StateLock lock(*this);
    return firstDetectedLanguage_;
}

// The field must be named like the getter plus an underscore. Each call locks by itself, so two
// counters read one after the other may come from different moments of a decode.
#define NEMOTRON_ML_GETTER(type, name)                                   \
    type StreamingNemotronMultilingualAsrManager::name() const {         \
        const StateLock lock(*this);                                    \
        return name##_;                                                  \
    }
NEMOTRON_ML_GETTER(std::uint64_t, prepNanos)
NEMOTRON_ML_GETTER(std::uint64_t, encNanos)
NEMOTRON_ML_GETTER(std::uint64_t, decNanos)
NEMOTRON_ML_GETTER(std::int64_t, chunkCount)
NEMOTRON_ML_GETTER(std::int64_t, vadSkipCount)
NEMOTRON_ML_GETTER(std::int64_t, specWindowsTotal)
NEMOTRON_ML_GETTER(std::int64_t, specWindowsAllBlank)
NEMOTRON_ML_GETTER(std::int64_t, specWindowsHitNonBlank)
NEMOTRON_ML_GETTER(std::int64_t, detectedBlankSpanCount)
NEMOTRON_ML_GETTER(std::int64_t, blankRescueCount)
NEMOTRON_ML_GETTER(std::vector<int>, accumulatedTokenIds)
NEMOTRON_ML_GETTER(std::int64_t, absoluteFrameBase)
NEMOTRON_ML_GETTER(std::int64_t, processedChunks)
NEMOTRON_ML_GETTER(std::int64_t, jointNoEncProjBatchedK)
#undef NEMOTRON_ML_GETTER

std::vector<TokenTiming> StreamingNemotronMultilingualAsrManager::tokenTimings() const {
    const StateLock lock(*this);
    return accumulatedTokenTimings_;
}

bool StreamingNemotronMultilingualAsrManager::forcedPrefixEnabled() const {
    const StateLock lock(*this);
    return useForcedPrefix_;
}

bool StreamingNemotronMultilingualAsrManager::hasVocabularyBias() const {
    const StateLock lock(*this);
    return vocabularyBias_ != nullptr;
}

// One lock spans all the flags, so they describe the same moment.
StreamingNemotronMultilingualAsrManager::LoadedModels StreamingNemotronMultilingualAsrManager::loadedModels() const {
    const StateLock lock(*this);
    LoadedModels loaded;
    loaded.encoder = encoder_ != nullptr;
    loaded.decoder = decoder_ != nullptr;
    loaded.joint = joint_ != nullptr;
    loaded.decoderJoint = decoderJoint_ != nullptr;
    loaded.decoderJointArgmax = decoderJointArgmax_ != nullptr;
    loaded.decoderJointNoEncProj = decoderJointNoEncProj_ != nullptr;
    loaded.jointNoEncProjBatched = jointNoEncProjBatched_ != nullptr;
    // Reports whether the state object exists, not what the encoder's description declares.
    loaded.statefulEncoder = encoderState_ != nullptr;
    return loaded;
}

// Copies the array pointers, not the numbers. resetModelStatesLocked puts new arrays in place
// instead of clearing the old ones, so a holder's h and c survive a reset.
StreamingNemotronMultilingualAsrManager::DecoderState StreamingNemotronMultilingualAsrManager::decoderState() const {
    const StateLock lock(*this);
    return {lastToken_, hState_, cState_};
}

// A steady clock has an arbitrary origin, so just the difference between two readings means
// anything; wall-clock changes do not disturb it.
std::uint64_t StreamingNemotronMultilingualAsrManager::monotonicNanos() {
    return static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count());
}

// Both parts run inside one turn, so no other thread's processing call can come between them.
void StreamingNemotronMultilingualAsrManager::resetStates() {
    const ProcessingTurn turn(*this);
    resetModelStatesLocked();
    resetBlankRescueTrackingLocked();
}

void StreamingNemotronMultilingualAsrManager::resetModelStates() {
    const ProcessingTurn turn(*this);
    resetModelStatesLocked();
}

void StreamingNemotronMultilingualAsrManager::resetBlankRescueTracking() {
    const ProcessingTurn turn(*this);
    resetBlankRescueTrackingLocked();
}

// Clears what the models carry from chunk to chunk; decoded tokens, pending audio, the prompt and
// the vocabulary bias's tail stay as they are.
void StreamingNemotronMultilingualAsrManager::resetModelStatesLocked() {
    const auto caches =
        EncoderCacheManager::createInitialCaches({config_.cacheChannelShape, config_.cacheTimeShape, {1}});
    cacheChannel_ = caches.channel;
    cacheTime_ = caches.time;
    cacheLen_ = caches.len;
    // A stateful encoder keeps its context in this object, so new cache arrays alone would leave
    // the influence of earlier audio in place.
    if (encoder_ && nemotronEncoderIsStateful(*encoder_)) encoderState_ = encoder_->makeState();
    if (cacheLen_) cacheLen_->setValue<std::int32_t>(0, 1);
    // These belong to the stream before the reset; kept, they could be joined to the audio that
    // follows.
    melCache_.reset();
    prefetchedEncoded_.reset();
    prefetchedEncoderProj_.reset();
    prefetchedMel_.reset();
    // Layers, a batch of one, hidden width: 2 layers of 640 would give [2, 1, 640], or 1280 zeros
    // in each array.
    const std::vector<std::int64_t> stateShape{config_.decoderLayers, 1, config_.decoderHidden};
    hState_ = EncoderCacheManager::createZeroArray(stateShape, platform::MLMultiArrayDataType::float32);
    cState_ = EncoderCacheManager::createZeroArray(stateShape, platform::MLMultiArrayDataType::float32);
    // The same start as at construction. It has to go back together with h and c, since the next
    // decoder step consumes all three.
    lastToken_ = static_cast<std::int32_t>(config_.blankIdx);
}

// The two span counters restart here as well, whereas resetModelStatesLocked touches no counter.
// The frame cursor counts again from 0.
void StreamingNemotronMultilingualAsrManager::resetBlankRescueTrackingLocked() {
    rescueFrameCursor_ = 0;
    rescueSpanOpen_ = false;
    rescueSpanStartFrame_ = 0;
    rescueSpanLastSpeechFrame_ = 0;
    rescueSpanSpeechWindows_ = 0;
    rescueSpanPreRollFrames_ = 0;
    rescueSilentWindowRun_ = 0;
    rescueSpanAudio_.clear();
    rescueSpanOverflowed_ = false;
    rescuePreRollTail_.clear();
    inBlankRescue_ = false;
    detectedBlankSpanCount_ = 0;
    blankRescueCount_ = 0;
}

// The names cache_channel and cache_len alone give false, as does an empty list; one further name
// gives true.
bool nemotronEncoderIsStateful(const platform::MLModel& encoder) {
    // The cache tensors the stateless contract passes in and out look like states to the
    // runtime; only a state beyond them means the encoder keeps its caches itself.
    for (const auto& name : encoder.modelDescription().stateNames)
        if (name != "cache_channel" && name != "cache_time" && name != "cache_len") return true;
    return false;
}

} // namespace halvenmoor
