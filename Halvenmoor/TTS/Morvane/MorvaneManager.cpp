/*
 * Runs speech synthesis from text or IPA on top of a model store, a synthesizer and a phonemizer.
 * Initialization builds these off to the side and publishes them together under the mutex; until
 * then the synthesis calls throw notInitialized. Text is phonemized and passed on to the IPA path,
 * which cuts it into chunks, synthesizes them in order and joins them with silence. Each synthesis
 * call works on its own snapshot of the parts, so no lock is held while models run.
 */
#include "Halvenmoor/TTS/Morvane/MorvaneManager.hpp"

#include <set>

#include "Halvenmoor/ASR/Phonemes/PhonemeChunker.hpp"
#include "Halvenmoor/TTS/Kokoro/LexiconAssetCache.hpp"
#include "Halvenmoor/TTS/Morvane/MorvaneError.hpp"
#include "Halvenmoor/TTS/Morvane/MorvaneModelStore.hpp"
#include "Halvenmoor/TTS/Morvane/MorvaneSynthesizer.hpp"
#include "Halvenmoor/TTS/StyleTts2/StyleTTS2Phonemizer.hpp"
#include "Halvenmoor/TTS/StyleTts2/StyleTTS2ResourceDownloader.hpp"
#include "Halvenmoor/TTS/TextFrontEnd/G2PModel.hpp"
#include "Platform/Text/UnicodeText.hpp"

namespace halvenmoor {

// Published as one const object, so a reader sees the synthesizer and the phonemizer of the same
// initialization.
struct MorvaneManager::Parts {
    std::shared_ptr<MorvaneSynthesizer> synthesizer;
    std::shared_ptr<StyleTTS2Phonemizer> phonemizer;
};

MorvaneManager::MorvaneManager(MorvaneVariant variant, std::optional<std::filesystem::path> directory,
                               platform::MLComputeUnits computeUnits, float noiseScale, float speed)
    : variant_(variant), directory_(std::move(directory)), computeUnits_(computeUnits), noiseScale_(noiseScale),
      speed_(speed) {}

MorvaneManager::~MorvaneManager() = default;

std::unique_ptr<MorvaneManager> MorvaneManager::downloadAndCreate(MorvaneVariant variant,
                                                                  std::optional<std::filesystem::path> directory,
                                                                  platform::MLComputeUnits computeUnits) {
    auto manager = std::make_unique<MorvaneManager>(variant, std::move(directory), computeUnits);
    manager->initialize();
    return manager;
}

bool MorvaneManager::isAvailable() const {
    std::lock_guard lock(mutex_);
    return parts_ != nullptr;
}

// The returned pointer keeps the parts alive for its holder even if cleanup drops the manager's
// own reference meanwhile.
std::shared_ptr<const MorvaneManager::Parts> MorvaneManager::parts() const {
    std::lock_guard lock(mutex_);
    return parts_;
}

void MorvaneManager::initialize() {
    if (isAvailable()) return;
    // Overlapping callers share one run; after a failure the next call tries again.
    initialization_.run([this] {
        // Checked again because another run may have finished between the first check and this
        // one.
        if (!isAvailable()) runInitialization();
    });
}

void MorvaneManager::runInitialization() {
    auto store = std::make_shared<MorvaneModelStore>(variant_, directory_, computeUnits_);
    // Outside the try block on purpose of the contract: a model failure ends initialization with
    // nothing published, whereas a front-end failure below is only logged.
    store->loadIfNeeded();
    auto parts = std::make_shared<Parts>();
    parts->synthesizer = std::make_shared<MorvaneSynthesizer>(store, variant_);
    try {
        StyleTTS2ResourceDownloader::ensureG2PAssets();
        const auto kokoroFolder = StyleTTS2ResourceDownloader::ensureLexiconCache();
        G2PModel::shared().ensureModelsLoaded();
        // One UTF-8 string per symbol of the engine, handed to the lexicon cache as the set of
        // tokens it may use.
        std::set<std::string, std::less<>> allowedTokens;
        for (const char32_t scalar : morvaneSymbols()) {
            std::string token;
            platform::appendUtf8(token, scalar);
            allowedTokens.insert(std::move(token));
        }
        LexiconAssetCache lexiconCache;
        lexiconCache.ensureLoaded(kokoroFolder, allowedTokens);
        const auto lexicons = lexiconCache.lexicons();
        parts->phonemizer = std::make_shared<StyleTTS2Phonemizer>(lexicons.word, lexicons.caseSensitive);
        logger_.info("Morvane " + std::string(rawValue(variant_)) + " ready — lexicon " +
                     std::to_string(lexicons.word ? lexicons.word->size() : 0) + " entries, compute " +
                     platform::rawValue(computeUnits_));
    } catch (const std::exception& error) {
        logger_.warning(std::string("English frontend load failed (") + error.what() +
                        "); text synthesis unavailable, use synthesize(ipa:). Detail: " + error.what());
        // A phonemizer without lexicons fills the slot, so synthesize can call through the pointer
        // without a null check.
        parts->phonemizer = std::make_shared<StyleTTS2Phonemizer>(nullptr, nullptr);
    }
    // Taken only now, after the slow loading, so isAvailable and running synthesis are not held
    // up. Both members change under one lock.
    std::lock_guard lock(mutex_);
    store_ = std::move(store);
    parts_ = std::move(parts);
}

// The counts are samples at 24 kHz: 6720 after "?" is 280 ms, 5280 after "." is 220 ms, and the
// fallback of 1920 is 80 ms. Only the very last character counts, so a sentence closed by a
// quotation mark after its full stop gets the fallback.
int MorvaneManager::pauseSamples(std::string_view chunk) {
    std::string_view trimmed = chunk;
    while (!trimmed.empty() && (trimmed.front() == ' ' || trimmed.front() == '\t')) trimmed.remove_prefix(1);
    while (!trimmed.empty() && (trimmed.back() == ' ' || trimmed.back() == '\t')) trimmed.remove_suffix(1);
    if (trimmed.empty()) return 1920;
    const auto characters = platform::characters(trimmed);
    const auto last = characters.back();
    if (last == "?") return 6720;
    if (last == "!") return 5760;
    if (last == ".") return 5280;
    if (last == ";") return 3840;
    if (last == ":") return 3120;
    if (last == ",") return 2160;
    return 1920;
}

std::vector<float> MorvaneManager::synthesize(std::string_view text, std::uint64_t noiseSeed) const {
    const auto current = parts();
    if (!current) throw MorvaneError::notInitialized();
    std::string phonemes;
    try {
        phonemes = current->phonemizer->phonemize(text);
    } catch (const std::exception& error) {
        throw MorvaneError::phonemizationFailed(error.what());
    }
    // This call takes a fresh snapshot, so a cleanup that falls between the two steps surfaces as
    // notInitialized.
    return synthesizeIPA(phonemes, noiseSeed);
}

std::vector<float> MorvaneManager::synthesizeIPA(std::string_view ipa, std::uint64_t noiseSeed) const {
    const auto current = parts();
    if (!current) throw MorvaneError::notInitialized();
    const auto chunks = chunkPhonemes(ipa, MorvaneConstants::maxPhonemeChunkChars, chunkBreakCharacters(), false);
    if (chunks.empty()) throw MorvaneError::inputProcessingFailed("no speakable phonemes in input");
    std::vector<float> output;
    for (std::size_t index = 0; index < chunks.size(); ++index) {
        const auto ids = intersperseBlanks(morvaneTokenIds(chunks[index]));
        // A skipped chunk adds neither audio nor the pause before it, and the chunks after it keep
        // their own index and therefore their seed.
        if (ids.size() < 2) continue;
        // The pause is chosen by the chunk before and written ahead of this one, so no silence is
        // added after the last chunk.
        if (index > 0) output.insert(output.end(), static_cast<std::size_t>(pauseSamples(chunks[index - 1])), 0.0f);
        // The seed moves with the chunk index: with seed 42 the third chunk uses 44, which makes
        // the noise seeds repeatable for the same input.
        const auto audio = current->synthesizer->synthesize(ids, noiseSeed + index, noiseScale_, speed_);
        output.insert(output.end(), audio.begin(), audio.end());
    }
    if (output.empty()) throw MorvaneError::inputProcessingFailed("synthesis produced no audio");
    return output;
}

// The store is moved out under the lock and unloaded after it is released, so other callers do not
// wait on the manager's mutex during the unload.
void MorvaneManager::cleanup() {
    std::shared_ptr<MorvaneModelStore> store;
    {
        std::lock_guard lock(mutex_);
        store = std::move(store_);
        store_.reset();
        parts_.reset();
    }
    if (store) store->unload();
}

} // namespace halvenmoor
