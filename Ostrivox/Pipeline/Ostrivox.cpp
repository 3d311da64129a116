// The pipeline's construction, its properties and the small state operations.

#include "Ostrivox/Pipeline/Ostrivox.hpp"

#include "Ostrivox/Decoder/TextDecoder.hpp"
#include "QuorbelCore/Utilities/Extensions.hpp"

namespace ostrivox {

std::string Ostrivox::deviceName() { return quorbel::ProcessInfo::hwModel(); }

// Only copies settings and fills in defaults for components left null; the voice activity detector
// may stay null. Without a tokenizer folder, the download base is used. Model set-up waits for
// setUp, which make calls afterwards, because virtual calls made inside this constructor would not
// reach a subclass's overrides.
Ostrivox::Ostrivox(const OstrivoxConfig& config)
    : modelCompute_(config.computeOptions.value_or(ModelComputeOptions{})),
      audioInputOptions_(config.audioInputConfig.value_or(AudioInputOptions{})),
      audioProcessor_(config.audioProcessor ? config.audioProcessor : std::make_shared<AudioProcessor>()),
      featureExtractor_(config.featureExtractor ? config.featureExtractor : std::make_shared<FeatureExtractor>()),
      audioEncoder_(config.audioEncoder ? config.audioEncoder : std::make_shared<AudioEncoder>()),
      textDecoder_(config.textDecoder ? config.textDecoder : std::make_shared<TextDecoder>()),
      segmentSeeker_(config.segmentSeeker ? config.segmentSeeker : std::make_shared<SegmentSeeker>()),
      voiceActivityDetector_(config.voiceActivityDetector),
      progress_(platform::Progress::make(0)),
      tokenizerFolder_(config.tokenizerFolder ? config.tokenizerFolder : config.downloadBase),
      useBackgroundDownloadSession_(config.useBackgroundDownloadSession),
      downloadProgressCallback_(config.downloadProgressCallback) {
    // Unset filters leave the decoder's own in place. This is applied to the decoder present now,
    // not to one set later.
    if (config.logitsFilters) textDecoder_->setLogitsFilters(*config.logitsFilters);
    // The level belongs to the shared logger rather than to this object, so building a second
    // pipeline changes it for the first as well.
    quorbel::Logging::updateLogLevel(config.verbose ? config.logLevel : quorbel::Logging::LogLevel::none);
}

Ostrivox::~Ostrivox() {
    // Reads the member directly: no other owner is left to race with, and subclass overrides are
    // no longer reachable in a base destructor. The processor may be null if setAudioProcessor was
    // given null.
    if (audioProcessor_) audioProcessor_->stopRecording();
}

void Ostrivox::setUp(const OstrivoxConfig& config) {
    // Has to come first, because prewarming and loading both read the model folder that it sets.
    setupModels(config.model, config.downloadBase, config.modelRepo, config.modelToken, config.modelFolder, config.download,
                Constants::defaultRemoteConfigName, config.modelEndpoint.value_or(Constants::defaultRemoteEndpoint()));
    // Unset means no prewarming. It runs before the load, whose reported total then includes the
    // prewarm time.
    if (config.prewarm.value_or(false)) {
        quorbel::Logging::info("Prewarming models...");
        prewarmModels();
    }
    // An explicit value wins. When unset, a configured model folder means load at once, while a
    // configuration with only a model name downloads the model and leaves it unloaded.
    if (config.load.value_or(config.modelFolder.has_value())) {
        quorbel::Logging::info("Loading models...");
        loadModels(false);
    }
}

// Properties: plain reads and writes under the pipeline's lock.

ModelVariant Ostrivox::modelVariant() const {
    std::lock_guard guard(stateLock_);
    return modelVariant_;
}
void Ostrivox::setModelVariant(ModelVariant variant) {
    std::lock_guard guard(stateLock_);
    modelVariant_ = variant;
}
quorbel::ModelState Ostrivox::modelState() const {
    std::lock_guard guard(stateLock_);
    return modelState_;
}
// The old state and the callback are copied in the same locked step as the assignment, so the
// reported transition matches what was replaced. With two threads assigning at once, their
// callbacks may still run in either order.
void Ostrivox::setModelState(quorbel::ModelState state) {
    quorbel::ModelState old;
    ModelStateCallback callback;
    {
        std::lock_guard guard(stateLock_);
        old = modelState_;
        modelState_ = state;
        callback = modelStateCallback_;
    }
    // Called without the lock, since the mutex is not recursive and a callback that asks for
    // modelState() would otherwise lock it twice.
    if (callback) callback(old, state);
}
ModelComputeOptions Ostrivox::modelCompute() const {
    std::lock_guard guard(stateLock_);
    return modelCompute_;
}
void Ostrivox::setModelCompute(ModelComputeOptions options) {
    std::lock_guard guard(stateLock_);
    modelCompute_ = options;
}
AudioInputOptions Ostrivox::audioInputOptions() const {
    std::lock_guard guard(stateLock_);
    return audioInputOptions_;
}
void Ostrivox::setAudioInputOptions(AudioInputOptions options) {
    std::lock_guard guard(stateLock_);
    audioInputOptions_ = std::move(options);
}
std::shared_ptr<WhisperTokenizer> Ostrivox::tokenizer() const {
    std::lock_guard guard(stateLock_);
    return tokenizer_;
}
// The decoder is picked in the same locked step that stores the tokenizer, then called after the
// lock is released so that component code never runs under it. The decoder must not be null.
void Ostrivox::setTokenizer(std::shared_ptr<WhisperTokenizer> tokenizer) {
    std::shared_ptr<TextDecoding> decoder;
    {
        std::lock_guard guard(stateLock_);
        tokenizer_ = tokenizer;
        decoder = textDecoder_;
    }
    decoder->setTokenizer(std::move(tokenizer));
}
// Returns a shared pointer by value, as the other component getters do, so a caller can finish
// with the object even if a setter replaces it meanwhile.
std::shared_ptr<AudioProcessing> Ostrivox::audioProcessor() const {
    std::lock_guard guard(stateLock_);
    return audioProcessor_;
}
// If the pipeline held the last reference, the old processor is destroyed while the lock is held,
// so its destructor must not call back into the pipeline. The other component setters work the
// same way.
void Ostrivox::setAudioProcessor(std::shared_ptr<AudioProcessing> processor) {
    std::lock_guard guard(stateLock_);
    audioProcessor_ = std::move(processor);
}
std::shared_ptr<FeatureExtracting> Ostrivox::featureExtractor() const {
    std::lock_guard guard(stateLock_);
    return featureExtractor_;
}
void Ostrivox::setFeatureExtractor(std::shared_ptr<FeatureExtracting> extractor) {
    std::lock_guard guard(stateLock_);
    featureExtractor_ = std::move(extractor);
}
std::shared_ptr<AudioEncoding> Ostrivox::audioEncoder() const {
    std::lock_guard guard(stateLock_);
    return audioEncoder_;
}
void Ostrivox::setAudioEncoder(std::shared_ptr<AudioEncoding> encoder) {
    std::lock_guard guard(stateLock_);
    audioEncoder_ = std::move(encoder);
}
std::shared_ptr<TextDecoding> Ostrivox::textDecoder() const {
    std::lock_guard guard(stateLock_);
    return textDecoder_;
}
// Only swaps the pointer: the new decoder receives neither the current tokenizer nor a loaded
// model, and the model state does not change. Call setTokenizer and load after this.
void Ostrivox::setTextDecoder(std::shared_ptr<TextDecoding> decoder) {
    std::lock_guard guard(stateLock_);
    textDecoder_ = std::move(decoder);
}
std::shared_ptr<SegmentSeeking> Ostrivox::segmentSeeker() const {
    std::lock_guard guard(stateLock_);
    return segmentSeeker_;
}
void Ostrivox::setSegmentSeeker(std::shared_ptr<SegmentSeeking> seeker) {
    std::lock_guard guard(stateLock_);
    segmentSeeker_ = std::move(seeker);
}
std::shared_ptr<const VoiceActivityDetector> Ostrivox::voiceActivityDetector() const {
    std::lock_guard guard(stateLock_);
    return voiceActivityDetector_;
}
void Ostrivox::setVoiceActivityDetector(std::shared_ptr<const VoiceActivityDetector> detector) {
    std::lock_guard guard(stateLock_);
    voiceActivityDetector_ = std::move(detector);
}
TranscriptionTimings Ostrivox::currentTimings() const {
    std::lock_guard guard(stateLock_);
    return currentTimings_;
}
// The whole change happens under the lock, so concurrent runs do not lose each other's updates as
// they could with a separate read and write. The function must not call the pipeline's locking
// accessors, because the mutex is not recursive.
void Ostrivox::modifyCurrentTimings(const std::function<void(TranscriptionTimings&)>& change) {
    std::lock_guard guard(stateLock_);
    change(currentTimings_);
}
void Ostrivox::setCurrentTimings(TranscriptionTimings timings) {
    std::lock_guard guard(stateLock_);
    currentTimings_ = timings;
}
std::shared_ptr<platform::Progress> Ostrivox::progress() const {
    std::lock_guard guard(stateLock_);
    return progress_;
}
void Ostrivox::setProgress(std::shared_ptr<platform::Progress> progress) {
    std::lock_guard guard(stateLock_);
    progress_ = std::move(progress);
}
std::optional<std::filesystem::path> Ostrivox::modelFolder() const {
    std::lock_guard guard(stateLock_);
    return modelFolder_;
}
// Takes effect at the next loadModels; models already loaded stay as they are. An empty value
// makes that load throw.
void Ostrivox::setModelFolder(std::optional<std::filesystem::path> folder) {
    std::lock_guard guard(stateLock_);
    modelFolder_ = std::move(folder);
}
std::optional<std::filesystem::path> Ostrivox::tokenizerFolder() const {
    std::lock_guard guard(stateLock_);
    return tokenizerFolder_;
}
void Ostrivox::setTokenizerFolder(std::optional<std::filesystem::path> folder) {
    std::lock_guard guard(stateLock_);
    tokenizerFolder_ = std::move(folder);
}
// Has no setter: the value is fixed at construction and used for both the model and the tokenizer
// download.
bool Ostrivox::useBackgroundDownloadSession() const {
    std::lock_guard guard(stateLock_);
    return useBackgroundDownloadSession_;
}
// Returns a copy, so the caller can invoke it without holding the lock.
Ostrivox::SegmentDiscoveryCallback Ostrivox::segmentDiscoveryCallback() const {
    std::lock_guard guard(stateLock_);
    return segmentDiscoveryCallback_;
}
void Ostrivox::setSegmentDiscoveryCallback(SegmentDiscoveryCallback callback) {
    std::lock_guard guard(stateLock_);
    segmentDiscoveryCallback_ = std::move(callback);
}
Ostrivox::ModelStateCallback Ostrivox::modelStateCallback() const {
    std::lock_guard guard(stateLock_);
    return modelStateCallback_;
}
// A notification already under way may still reach the previous callback, because setModelState
// calls its own copy.
void Ostrivox::setModelStateCallback(ModelStateCallback callback) {
    std::lock_guard guard(stateLock_);
    modelStateCallback_ = std::move(callback);
}
Ostrivox::TranscriptionStateCallback Ostrivox::transcriptionStateCallback() const {
    std::lock_guard guard(stateLock_);
    return transcriptionStateCallback_;
}
void Ostrivox::setTranscriptionStateCallback(TranscriptionStateCallback callback) {
    std::lock_guard guard(stateLock_);
    transcriptionStateCallback_ = std::move(callback);
}

// The fresh timings also forget the prewarm duration, so a later load reports only its own time.
// Models, tokenizer and model state are not touched.
void Ostrivox::clearState() {
    audioProcessor()->stopRecording();
    setCurrentTimings(TranscriptionTimings{});
}

void Ostrivox::loggingCallback(quorbel::Logging::LoggingCallback callback) {
    quorbel::Logging::updateCallback(std::move(callback));
}

} // namespace ostrivox
