/*
 * Turns text, IPA or token ids into samples: text is phonemised, cut and encoded, the reference
 * recording becomes a log-mel, and the synthesizer makes audio from the two. `runInitialization`
 * builds the front end, extractor and synthesizer around one model store and publishes them as a
 * single read-only Parts object. A speaking call takes a snapshot of that object at its start and
 * works on it without the manager's lock, so `mutex_` is held only to read or swap the two
 * pointers. `initialize` has to complete first; `cleanup` drops both pointers and then unloads the
 * store.
 */
#include "Halvenmoor/TTS/StyleTts2/StyleTTS2Manager.hpp"

#include "Halvenmoor/ASR/Phonemes/PhonemeChunker.hpp"
#include "Halvenmoor/Audio/AudioConverter.hpp"
#include "Halvenmoor/TTS/Kokoro/LexiconAssetCache.hpp"
#include "Halvenmoor/TTS/StyleTts2/StyleTTS2Constants.hpp"
#include "Halvenmoor/TTS/StyleTts2/StyleTTS2Error.hpp"
#include "Halvenmoor/TTS/StyleTts2/StyleTTS2ModelStore.hpp"
#include "Halvenmoor/TTS/StyleTts2/StyleTTS2Phonemizer.hpp"
#include "Halvenmoor/TTS/StyleTts2/StyleTTS2ResourceDownloader.hpp"
#include "Halvenmoor/TTS/StyleTts2/StyleTTS2Synthesizer.hpp"
#include "Halvenmoor/TTS/StyleTts2/StyleTTS2TextCleaner.hpp"
#include "Halvenmoor/TTS/TextFrontEnd/G2PModel.hpp"

namespace halvenmoor {

/// What `initialize` builds, published together once complete.
struct StyleTTS2Manager::Parts {
    std::shared_ptr<StyleTTS2Phonemizer> phonemizer;
    std::shared_ptr<StyleTTS2MelExtractor> melExtractor;
    // Holds the same store as `store_`, so the unload in `cleanup` also reaches a synthesis that
    // still runs on an older snapshot.
    std::shared_ptr<StyleTTS2Synthesizer> synthesizer;
    /// Guards the extractor's work buffer.
    std::shared_ptr<std::mutex> melMutex = std::make_shared<std::mutex>();
};

StyleTTS2Manager::StyleTTS2Manager(std::optional<std::filesystem::path> directory, platform::MLComputeUnits computeUnits)
    : directory_(std::move(directory)), computeUnits_(computeUnits) {}

StyleTTS2Manager::~StyleTTS2Manager() = default;

std::unique_ptr<StyleTTS2Manager> StyleTTS2Manager::downloadAndCreate(std::optional<std::filesystem::path> cacheDirectory,
                                                                      platform::MLComputeUnits computeUnits) {
    auto manager = std::make_unique<StyleTTS2Manager>(std::move(cacheDirectory), computeUnits);
    // If this throws, the unique_ptr destroys the manager and the caller gets only the exception.
    manager->initialize();
    return manager;
}

bool StyleTTS2Manager::isAvailable() const {
    std::lock_guard lock(mutex_);
    return parts_ != nullptr;
}

// Returns a copy of the pointer, not a reference: the caller's snapshot keeps the phonemizer,
// extractor and synthesizer alive even if `cleanup` resets `parts_` in the middle of its work.
std::shared_ptr<const StyleTTS2Manager::Parts> StyleTTS2Manager::parts() const {
    std::lock_guard lock(mutex_);
    return parts_;
}

void StyleTTS2Manager::initialize() {
    if (isAvailable()) return;
    // Overlapping callers share one run; after a failure the next call tries again.
    initialization_.run([this] {
        // Checked again because another run may have finished between the test above and the start
        // of this one; without it the models would be loaded twice.
        if (!isAvailable()) runInitialization();
    });
}

void StyleTTS2Manager::runInitialization() {
    logger_.info("StyleTTS2 phonemizer mirrors Kokoro: Misaki lexicon-cache lookup first, BART G2P CoreML for OOV. "
                 "Pass IPA directly via synthesize(ipa:...) when you have a higher-quality phonemizer.");
    // The store stays local until its models are loaded, so a failed load leaves the manager
    // unchanged and the next attempt starts with a new, empty store.
    auto store = std::make_shared<StyleTTS2ModelStore>(directory_, computeUnits_);
    store->loadIfNeeded();
    {
        std::lock_guard lock(mutex_);
        store_ = store;
    }
    // The files must be fetched before `ensureModelsLoaded` is called. Unlike the lexicon parse
    // below, a failure in this group ends the run with `parts_` still unset.
    StyleTTS2ResourceDownloader::ensureG2PAssets();
    const auto kokoroFolder = StyleTTS2ResourceDownloader::ensureLexiconCache();
    G2PModel::shared().ensureModelsLoaded();

    std::set<std::string, std::less<>> allowedTokens;
    // Only the symbols are kept, not their ids: the lexicon loader is told which symbols the text
    // cleaner can encode.
    for (const auto& [symbol, id] : StyleTTS2TextCleaner::dictionary()) allowedTokens.insert(symbol);
    LexiconAssetCache lexiconCache;
    LexiconAssetCache::Lexicons lexicons;
    try {
        lexiconCache.ensureLoaded(kokoroFolder, allowedTokens);
        lexicons = lexiconCache.lexicons();
        logger_.info("Loaded Misaki lexicon cache: " + std::to_string(lexicons.word->size()) + " lower entries, " +
                     std::to_string(lexicons.caseSensitive->size()) + " case-sensitive entries");
    } catch (const std::exception& error) {
        logger_.warning(std::string("Lexicon cache load failed (") + error.what() + "); falling back to G2P-only path");
        // Drops whatever was assigned before the exception, so the phonemizer gets both lexicons
        // or neither.
        lexicons = {};
    }

    auto parts = std::make_shared<Parts>();
    parts->phonemizer = std::make_shared<StyleTTS2Phonemizer>(lexicons.word, lexicons.caseSensitive);
    parts->melExtractor = StyleTTS2MelExtractor::makeDefault();
    parts->synthesizer = std::make_shared<StyleTTS2Synthesizer>(store);
    {
        // Published last: `isAvailable` tests this pointer, so it turns true only when every part
        // exists, and no caller can see a half-filled Parts.
        std::lock_guard lock(mutex_);
        parts_ = std::move(parts);
    }
    logger_.info("StyleTTS2 ready (compute units: " + platform::rawValue(computeUnits_) + ")");
}

// Decodes the file at the engine's sample rate and computes its log-mel. Any decoding failure is
// rethrown as unsupportedReferenceAudio, so callers handle one error type. With `refuseEmpty` a
// mel of zero frames is an error too; `referenceMel` passes false and hands such a result back.
StyleTTS2MelExtractor::Result StyleTTS2Manager::readReference(const Parts& parts, const std::filesystem::path& url,
                                                              bool refuseEmpty) const {
    std::vector<float> samples;
    try {
        samples = AudioConverter(static_cast<double>(StyleTTS2Constants::sampleRate)).resampleAudioFile(url);
    } catch (const std::exception& error) {
        throw StyleTTS2Error::unsupportedReferenceAudio(error.what());
    }
    StyleTTS2MelExtractor::Result mel;
    {
        // Taken only after decoding, so concurrent callers read their files in parallel and queue
        // just for the transform.
        std::lock_guard lock(*parts.melMutex);
        mel = parts.melExtractor->compute(samples);
    }
    if (refuseEmpty && mel.frames == 0)
        throw StyleTTS2Error::unsupportedReferenceAudio("reference audio at " + url.filename().string() +
                                                        " yielded 0 mel frames");
    return mel;
}

std::vector<float> StyleTTS2Manager::synthesize(std::string_view text, const std::filesystem::path& referenceAudioURL,
                                                float alpha, float beta, std::uint64_t noiseSeed) const {
    const auto current = parts();
    if (!current) throw StyleTTS2Error::notInitialized();
    const auto phonemes = current->phonemizer->phonemize(text);
    const auto chunks = chunkPhonemes(phonemes, StyleTTS2Constants::maxPhonemeChunkChars(), chunkBreakCharacters(), false);
    // Read once and reused for every chunk, and only after phonemising, so text that cannot be
    // phonemised fails before the recording is opened.
    const auto mel = readReference(*current, referenceAudioURL, true);
    // With no chunk or one chunk the whole phoneme string is encoded, so an empty chunk list still
    // leads to one synthesizer call instead of silently returning no samples.
    if (chunks.size() < 2)
        return current->synthesizer->synthesize(StyleTTS2TextCleaner::encode(phonemes, true), mel.mel, mel.frames, alpha,
                                                beta, noiseSeed);
    std::vector<float> samples;
    for (const auto& chunk : chunks) {
        const auto audio = current->synthesizer->synthesize(StyleTTS2TextCleaner::encode(chunk, true), mel.mel, mel.frames,
                                                            alpha, beta, noiseSeed);
        // Chunks are joined end to end with no gap or fade: 30000 and 12000 samples give 42000.
        samples.insert(samples.end(), audio.begin(), audio.end());
    }
    return samples;
}

std::vector<float> StyleTTS2Manager::synthesizeIPA(std::string_view ipa, const std::filesystem::path& referenceAudioURL,
                                                   float alpha, float beta, std::uint64_t noiseSeed) const {
    return synthesize(StyleTTS2TextCleaner::encode(ipa, true), referenceAudioURL, alpha, beta, noiseSeed);
}

std::vector<float> StyleTTS2Manager::synthesize(const std::vector<std::int32_t>& tokenIds,
                                                const std::filesystem::path& referenceAudioURL, float alpha, float beta,
                                                std::uint64_t noiseSeed) const {
    const auto current = parts();
    if (!current) throw StyleTTS2Error::notInitialized();
    const auto mel = readReference(*current, referenceAudioURL, true);
    return current->synthesizer->synthesize(tokenIds, mel.mel, mel.frames, alpha, beta, noiseSeed);
}

// Reads no audio and never takes `melMutex`, which makes it the cheaper way to speak repeatedly
// with one voice. The mel must have the layout of `Result::mel`, with `referenceMelFrames` values
// in each row.
std::vector<float> StyleTTS2Manager::synthesize(const std::vector<std::int32_t>& tokenIds,
                                                const std::vector<float>& referenceMel, int referenceMelFrames,
                                                float alpha, float beta, std::uint64_t noiseSeed) const {
    const auto current = parts();
    if (!current) throw StyleTTS2Error::notInitialized();
    return current->synthesizer->synthesize(tokenIds, referenceMel, referenceMelFrames, alpha, beta, noiseSeed);
}

StyleTTS2MelExtractor::Result StyleTTS2Manager::referenceMel(const std::filesystem::path& url) const {
    const auto current = parts();
    if (!current) throw StyleTTS2Error::notInitialized();
    return readReference(*current, url, false);
}

void StyleTTS2Manager::cleanup() {
    std::shared_ptr<StyleTTS2ModelStore> store;
    {
        // Only the pointers are swapped under this lock. The unload runs after its release because
        // it takes the store's own mutex, and waiting for that here would block every other call
        // on the manager.
        std::lock_guard lock(mutex_);
        store = std::move(store_);
        store_.reset();
        parts_.reset();
    }
    if (store) store->unload();
}

} // namespace halvenmoor
