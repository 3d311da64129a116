#pragma once
// Everything one Kokoro variant reads from disk: the seven stage models, the vocabulary, the
// voice packs and the variant's text front end. Loads lazily through the resource downloader,
// keeps what it loaded until cleanup(), and never talks to the network itself. Thread-safe; no
// lock is held while files are fetched or models load. Concurrent first loads share the one
// load in flight.

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "Halvenmoor/Shared/AppLogger.hpp"
#include "Halvenmoor/Shared/SharedAttempt.hpp"
#include "Halvenmoor/TTS/Kokoro/KokoroAneComputeUnits.hpp"
#include "Halvenmoor/TTS/Kokoro/KokoroAneConstants.hpp"
#include "Halvenmoor/TTS/Kokoro/KokoroAneLexicon.hpp"
#include "Halvenmoor/TTS/Kokoro/KokoroAneStage.hpp"
#include "Halvenmoor/TTS/Kokoro/KokoroAneVocab.hpp"
#include "Halvenmoor/TTS/TextFrontEnd/Mandarin/MandarinCustomLexicon.hpp"

namespace platform {
class MLModel;
} // namespace platform

namespace halvenmoor {

class FrenchG2P;
class JapaneseG2P;
class MandarinG2P;
class MandarinG2pwModel;

class KokoroAneModelStore {
public:
    /// The clock of the Spanish lexicon's retry window (tests drive it).
    using Clock = std::function<std::chrono::system_clock::time_point()>;

    /// `directory` is the models root handed to the downloads (none: the default cache).
    KokoroAneModelStore(std::optional<std::filesystem::path> directory, KokoroAneComputeUnits computeUnits,
                        KokoroAneVariant variant);
    ~KokoroAneModelStore();
    KokoroAneModelStore(const KokoroAneModelStore&) = delete;
    KokoroAneModelStore& operator=(const KokoroAneModelStore&) = delete;

    /// Makes sure the seven models, the vocabulary and the variant's default voice pack are
    /// loaded. Throws the download's and loader's errors, KokoroAneError (modelNotLoaded with a
    /// bundle name missing on disk); a failing default voice leaves the models loaded.
    void loadIfNeeded();
    /// Throws KokoroAneError (modelNotLoaded with the bundle name) before a load.
    std::shared_ptr<platform::MLModel> model(KokoroAneStage stage) const;
    /// Throws KokoroAneError (modelNotLoaded "vocab.json") before a load.
    std::shared_ptr<const KokoroAneVocab> vocabulary() const;
    /// Loaded once, then served from memory. Throws KokoroAneError (modelNotLoaded "voice pack
    /// (repo not initialized)" before a load) and the download's and reader's errors.
    std::shared_ptr<const KokoroAneVoicePack> voicePack(const std::string& voice);
    /// All seven models and the vocabulary are loaded.
    bool isLoaded() const;
    /// Drops models, vocabulary, voice packs and front ends; the Mandarin user lexicon stays.
    void cleanup();

    KokoroAneVariant variant() const { return variant_; }
    const std::optional<std::filesystem::path>& directory() const { return directory_; }
    /// The repository folder a successful load recorded.
    std::optional<std::filesystem::path> repoDirectory() const;

    /// The Mandarin front end, built once from the pinyin tables, with the jieba segmenter and
    /// the g2pW model when they can be had (without them: every unmatched character is its own
    /// word, every polyphone takes its first reading), and the user lexicon. Throws
    /// KokoroAneError (inputProcessingFailed on a store of another variant, modelNotLoaded
    /// before loadIfNeeded()), the pinyin download's and the tables' errors.
    std::shared_ptr<const MandarinG2P> mandarinG2PPipeline();
    /// Replaces the Mandarin user lexicon, also for a pipeline already built: phonemisations
    /// that start afterwards use it. Kept across cleanup().
    void setMandarinCustomLexicon(MandarinCustomLexicon lexicon);
    MandarinCustomLexicon mandarinCustomLexicon() const;
    /// The Japanese front end, built once. Throws KokoroAneError (inputProcessingFailed on a
    /// store of another variant), the asset download's and the dictionary's errors.
    std::shared_ptr<JapaneseG2P> japaneseG2PPipeline();
    /// The French front end, built once, with the multilingual model for words outside its
    /// lexicon. Throws like japaneseG2PPipeline().
    std::shared_ptr<FrenchG2P> frenchG2PPipeline();
    /// The Spanish exception lexicon, or the empty one when it cannot be had (then no new try
    /// for 300 seconds). Never throws.
    std::shared_ptr<const KokoroAneLexicon> spanishLexicon();
    /// The French engine's fallback: the multilingual model's phonemes of a word, joined.
    /// Fetches the multilingual models first; throws their download's and the model's errors.
    /// After a failed fetch, further words fail at once for 300 seconds.
    static std::optional<std::string> frenchFallbackPhonemes(const std::string& word);

    /// The clock of the retry windows of every store (none: the system clock).
    static void setClockForTesting(Clock clock);

private:
    void loadModels();
    /// Drops the front ends (the caller holds the lock).
    void releaseFrontEndsLocked();
    /// The optional g2pW model of the Mandarin front end, or none (logged when it fails).
    std::shared_ptr<const MandarinG2pwModel> loadMandarinG2pw(const std::filesystem::path& repository) const;

    const AppLogger logger_{"KokoroAneModelStore"};
    mutable std::mutex mutex_;
    std::map<KokoroAneStage, std::shared_ptr<platform::MLModel>> models_;
    std::shared_ptr<const KokoroAneVocab> vocab_;
    std::map<std::string, std::shared_ptr<const KokoroAneVoicePack>> voicePacks_;
    std::optional<std::filesystem::path> repoDirectory_;
    SharedAttempt loading_;
    // The front-end half.
    std::shared_ptr<const MandarinG2P> mandarinG2P_;
    std::shared_ptr<JapaneseG2P> japaneseG2P_;
    std::shared_ptr<FrenchG2P> frenchG2P_;
    std::shared_ptr<const KokoroAneLexicon> spanishLexiconCache_;
    std::optional<std::chrono::system_clock::time_point> spanishLexiconRetryAfter_;
    MandarinCustomLexicon mandarinCustomLexicon_;

    const std::optional<std::filesystem::path> directory_;
    const KokoroAneComputeUnits computeUnits_;
    const KokoroAneVariant variant_;
};

} // namespace halvenmoor
