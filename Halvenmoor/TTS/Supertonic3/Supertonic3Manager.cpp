/*
 * Brings the engine up, runs synthesis over a whole text and tears the engine down again.
 * Initialisation builds a model store, loads it, reads the unicode table from the store's folder
 * and only then publishes a synthesiser. Synthesis works on its own copy of that synthesiser, cuts
 * the text, runs the chunks in order and joins their samples. Two mutexes split the work:
 * initializeMutex_ is held for a whole initialisation, mutex_ only for short reads and swaps of
 * store_ and synthesizer_. The first is taken before the second.
 */
#include "Halvenmoor/TTS/Supertonic3/Supertonic3Manager.hpp"

#include <cmath>
#include <limits>
#include <stdexcept>

#include "Halvenmoor/TTS/Supertonic3/Supertonic3Constants.hpp"
#include "Halvenmoor/TTS/Supertonic3/Supertonic3ModelStore.hpp"
#include "Halvenmoor/TTS/Supertonic3/Supertonic3TextChunker.hpp"

namespace halvenmoor {

Supertonic3Manager::Supertonic3Manager(std::optional<std::filesystem::path> directory,
                                       platform::MLComputeUnits computeUnits, Supertonic3VectorEstimator vectorEstimator,
                                       Supertonic3RandomSource random)
    : directory_(std::move(directory)), computeUnits_(computeUnits), vectorEstimatorOption_(vectorEstimator),
      random_(std::move(random)) {}

Supertonic3Manager::~Supertonic3Manager() = default;

std::unique_ptr<Supertonic3Manager> Supertonic3Manager::downloadAndCreate(std::optional<std::filesystem::path> cacheDirectory,
                                                                          platform::MLComputeUnits computeUnits,
                                                                          Supertonic3VectorEstimator vectorEstimator) {
    // If initialize throws, the unique_ptr destroys the half-started manager and the caller gets
    // only the exception.
    auto manager = std::make_unique<Supertonic3Manager>(std::move(cacheDirectory), computeUnits, vectorEstimator);
    manager->initialize();
    return manager;
}

bool Supertonic3Manager::isAvailable() const {
    std::lock_guard lock(mutex_);
    return synthesizer_.has_value();
}

void Supertonic3Manager::initialize() {
    // Held through the download and the load, so a second caller waits here and then finds the
    // synthesiser in place. mutex_ stays free meanwhile, which keeps isAvailable from blocking for
    // that long.
    std::lock_guard initializing(initializeMutex_);
    // isAvailable locks mutex_ itself, and that mutex is not recursive, so this check must stay
    // outside any block that holds it.
    if (isAvailable()) return;
    auto store = std::make_shared<Supertonic3ModelStore>(directory_, computeUnits_, vectorEstimatorOption_);
    store->loadIfNeeded();
    Supertonic3UnicodeProcessor processor;
    processor.indexer = Supertonic3UnicodeProcessor::loadIndexer(store->unicodeIndexerURL().string());
    {
        // Publishing comes last and in one locked step: a failure in the load or the indexer
        // leaves the manager uninitialised, and no reader sees a store without its synthesiser.
        std::lock_guard lock(mutex_);
        store_ = store;
        synthesizer_.emplace(store, std::move(processor), random_);
    }
    const auto units = computeUnits_;
    const char* name = units == platform::MLComputeUnits::cpuOnly                ? "cpuOnly"
                       : units == platform::MLComputeUnits::cpuAndGPU            ? "cpuAndGPU"
                       : units == platform::MLComputeUnits::all                  ? "all"
                       : units == platform::MLComputeUnits::cpuAndNeuralEngine ? "cpuAndNeuralEngine"
                                                                                 : "unknown";
    logger_.info(std::string("Supertonic-3 ready (compute units: ") + name + ")");
}

Supertonic3Manager::Result Supertonic3Manager::synthesize(const std::string& text, const std::string& language,
                                                          const Supertonic3VoiceStyle& style, int totalSteps, float speed,
                                                          float silenceDuration) {
    std::optional<Supertonic3Synthesizer> synthesizer;
    {
        // The copy lets the long synthesis run without the lock. It shares ownership of the store,
        // so a cleanup in the meantime can't destroy the store under it.
        std::lock_guard lock(mutex_);
        synthesizer = synthesizer_;
    }
    if (!synthesizer) throw Supertonic3Error::notInitialized();
    const auto limit = static_cast<std::size_t>(Supertonic3Constants::isCjkLanguage(language)
                                                    ? Supertonic3Constants::maxChunkLengthCJK
                                                    : Supertonic3Constants::maxChunkLengthLatin);
    const auto chunks = supertonic3Chunks(text, limit);
    if (chunks.empty()) throw Supertonic3Error::emptyText();
    const float silenceSamples =
        silenceDuration * static_cast<float>(synthesizer->store()->config().ae.sampleRate);
    // Checked before the cast below, because converting a float outside the integer's range is
    // undefined. NaN and infinity are caught by isfinite.
    if (!std::isfinite(silenceSamples) || std::fabs(silenceSamples) >= static_cast<float>(std::numeric_limits<std::int32_t>::max()))
        throw std::invalid_argument("The silence between chunks must be a finite number of seconds within range.");
    // Truncates toward zero: 0.05 s at 44100 Hz gives 2205 samples.
    const auto silence = static_cast<std::int64_t>(silenceSamples);
    Result result;
    for (std::size_t i = 0; i < chunks.size(); ++i) {
        auto piece = synthesizer->synthesize(chunks[i], language, style, totalSteps, speed);
        // The first chunk's buffer is moved in whole and gets no silence before it.
        if (i == 0) {
            result.samples = std::move(piece.samples);
            result.duration = piece.duration;
            continue;
        }
        if (silence >= 1) result.samples.insert(result.samples.end(), static_cast<std::size_t>(silence), 0.0f);
        result.samples.insert(result.samples.end(), piece.samples.begin(), piece.samples.end());
        // Counts the gap as well as the speech: chunks of 1.0 s and 2.0 s with 0.05 s of silence
        // report 3.05 s.
        result.duration += piece.duration + silenceDuration;
    }
    return result;
}

void Supertonic3Manager::cleanup() {
    std::shared_ptr<Supertonic3ModelStore> store;
    {
        std::lock_guard lock(mutex_);
        store = std::move(store_);
        store_.reset();
        synthesizer_.reset();
    }
    // Runs after mutex_ is released, so the manager's lock is never held while waiting for the
    // store's own.
    if (store) store->unload();
}

} // namespace halvenmoor
