/*
 * Keeps one variant's models, vocabulary and voice packs in memory and hands them out as shared
 * pointers. loadIfNeeded() sends loadModels() through the shared attempt; that builds everything
 * in local variables and publishes it under the mutex in one step. voicePack() needs the folder
 * recorded by that step, so a load must come first. Objects already handed out stay valid after
 * cleanup(), which only drops the store's own references and lets the next loadIfNeeded() load
 * again.
 */
#include "Halvenmoor/TTS/Kokoro/KokoroAneModelStore.hpp"

#include "Halvenmoor/Shared/NumberFormatting.hpp"
#include "Halvenmoor/TTS/Kokoro/KokoroAneError.hpp"
#include "Halvenmoor/TTS/Kokoro/KokoroAneResourceDownloader.hpp"
#include "Halvenmoor/TTS/TextFrontEnd/FrenchG2P.hpp"
#include "Halvenmoor/TTS/TextFrontEnd/JapaneseG2P.hpp"
#include "Platform/ML/MLModel.hpp"

namespace fs = std::filesystem;

namespace halvenmoor {

KokoroAneModelStore::KokoroAneModelStore(std::optional<fs::path> directory, KokoroAneComputeUnits computeUnits,
                                         KokoroAneVariant variant)
    : directory_(std::move(directory)), computeUnits_(computeUnits), variant_(variant) {}

KokoroAneModelStore::~KokoroAneModelStore() = default;

void KokoroAneModelStore::loadIfNeeded() {
    const auto modelsLoaded = [this] {
        const std::lock_guard lock(mutex_);
        return !models_.empty();
    };
    if (modelsLoaded()) return;
    // A load in flight is shared: its callers all see its outcome.
    loading_.run([&] {
        // A caller can find the models missing and get here just after another load has finished.
        // The second test turns that late attempt into a no-op instead of a second load.
        if (!modelsLoaded()) loadModels();
    });
}

void KokoroAneModelStore::loadModels() {
    const auto folder = KokoroAneResourceDownloader::ensureModels(variant_, directory_);
    logger_.info("Loading 7 KokoroAne CoreML models from " + folder.string() + "...");
    const auto start = std::chrono::steady_clock::now();
    std::map<KokoroAneStage, std::shared_ptr<platform::MLModel>> loaded;
    for (const auto stage : allCases<KokoroAneStage>()) {
        const auto stageStart = std::chrono::steady_clock::now();
        const auto name = std::string(bundleName(stage));
        const auto bundle = folder / name;
        // With an error code, a path that cannot be examined counts as missing and gives
        // modelNotLoaded instead of a file-system exception.
        std::error_code error;
        if (!fs::exists(bundle, error)) throw KokoroAneError::modelNotLoaded(name);
        platform::MLModelConfiguration configuration;
        configuration.computeUnits = computeUnits_[stage];
        configuration.allowLowPrecisionAccumulationOnGPU = true;
        loaded[stage] = platform::MLModel::load(bundle, configuration);
        const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - stageStart;
        logger_.info("  loaded " + name + " in " + formatDouble("%.0f", took.count()) + " ms");
    }
    const std::chrono::duration<double> total = std::chrono::steady_clock::now() - start;
    logger_.info("All 7 KokoroAne models loaded in " + formatDouble("%.2f", total.count()) + "s");
    // The vocabulary is read before anything is published. If it fails, models_ stays empty and
    // the next loadIfNeeded() starts over; published earlier, the models would make that call
    // return at once without a vocabulary.
    auto vocab = std::make_shared<const KokoroAneVocab>(KokoroAneVocab::load(folder / "vocab.json"));
    logger_.info("Loaded vocab (" + std::to_string(vocab->map().size()) + " entries)");
    {
        const std::lock_guard lock(mutex_);
        models_ = std::move(loaded);
        vocab_ = std::move(vocab);
        repoDirectory_ = folder;
    }
    // Runs after the lock's scope has closed, because voicePack() takes the same non-recursive
    // mutex, and after repoDirectory_ is set, because it reads that. If it throws, later
    // loadIfNeeded() calls return early and do not retry the default voice; a direct voicePack()
    // call does.
    voicePack(std::string(defaultVoice(variant_)));
}

std::shared_ptr<platform::MLModel> KokoroAneModelStore::model(KokoroAneStage stage) const {
    const std::lock_guard lock(mutex_);
    const auto found = models_.find(stage);
    if (found == models_.end()) throw KokoroAneError::modelNotLoaded(std::string(bundleName(stage)));
    return found->second;
}

std::shared_ptr<const KokoroAneVocab> KokoroAneModelStore::vocabulary() const {
    const std::lock_guard lock(mutex_);
    if (!vocab_) throw KokoroAneError::modelNotLoaded("vocab.json");
    return vocab_;
}

// The lock is released between lookup and insertion, so two callers asking for the same new voice
// may both read the file; the later one replaces the map entry, and each keeps a valid pack. A
// failure stores nothing, so the next call tries again.
std::shared_ptr<const KokoroAneVoicePack> KokoroAneModelStore::voicePack(const std::string& voice) {
    fs::path folder;
    {
        const std::lock_guard lock(mutex_);
        if (const auto found = voicePacks_.find(voice); found != voicePacks_.end()) return found->second;
        if (!repoDirectory_) throw KokoroAneError::modelNotLoaded("voice pack (repo not initialized)");
        folder = *repoDirectory_;
    }
    const auto file = KokoroAneResourceDownloader::ensureVoicePack(voice, folder, variant_);
    auto pack = std::make_shared<const KokoroAneVoicePack>(KokoroAneVoicePack::load(file));
    {
        const std::lock_guard lock(mutex_);
        voicePacks_[voice] = pack;
    }
    logger_.info("Loaded voice pack '" + voice + "'");
    return pack;
}

bool KokoroAneModelStore::isLoaded() const {
    const std::lock_guard lock(mutex_);
    return models_.size() == allCases<KokoroAneStage>().size() && vocab_ != nullptr;
}

std::optional<fs::path> KokoroAneModelStore::repoDirectory() const {
    const std::lock_guard lock(mutex_);
    return repoDirectory_;
}

void KokoroAneModelStore::cleanup() {
    const std::lock_guard lock(mutex_);
    models_.clear();
    voicePacks_.clear();
    vocab_.reset();
    repoDirectory_.reset();
    // Expects the mutex to be held already, so it must stay inside this lock's scope.
    releaseFrontEndsLocked();
}

} // namespace halvenmoor
