// The front-end half of the Kokoro model store: building, caching and releasing the variant's
// text front end. Optional pieces degrade instead of failing.

#include <numeric>

#include "Halvenmoor/TTS/Kokoro/KokoroAneError.hpp"
#include "Halvenmoor/TTS/Kokoro/KokoroAneModelStore.hpp"
#include "Halvenmoor/TTS/Kokoro/KokoroAneResourceDownloader.hpp"
#include "Halvenmoor/TTS/TextFrontEnd/FrenchG2P.hpp"
#include "Halvenmoor/TTS/TextFrontEnd/JapaneseG2P.hpp"
#include "Halvenmoor/TTS/TextFrontEnd/MultilingualG2PModel.hpp"

namespace fs = std::filesystem;

namespace halvenmoor {

namespace {

using KokoroTimePoint = std::chrono::system_clock::time_point;
constexpr std::chrono::seconds kokoroFrontEndRetryWindow{300};

struct KokoroStoreClock {
    std::mutex mutex;
    KokoroAneModelStore::Clock clock;
};

KokoroStoreClock& kokoroStoreClock() {
    static KokoroStoreClock clock;
    return clock;
}

KokoroTimePoint kokoroNow() {
    auto& shared = kokoroStoreClock();
    const std::lock_guard lock(shared.mutex);
    return shared.clock ? shared.clock() : std::chrono::system_clock::now();
}

/// The French fallback's last failed fetch of the multilingual models, process-wide.
struct KokoroFallbackFailure {
    std::mutex mutex;
    std::optional<KokoroTimePoint> retryAfter;
    std::exception_ptr error;
};

KokoroFallbackFailure& kokoroFallbackFailure() {
    static KokoroFallbackFailure failure;
    return failure;
}

} // namespace

void KokoroAneModelStore::setClockForTesting(Clock clock) {
    {
        auto& shared = kokoroStoreClock();
        const std::lock_guard lock(shared.mutex);
        shared.clock = std::move(clock);
    }
    const std::lock_guard fallbackLock(kokoroFallbackFailure().mutex);
    kokoroFallbackFailure().retryAfter.reset();
}

void KokoroAneModelStore::releaseFrontEndsLocked() {
    japaneseG2P_.reset();
    frenchG2P_.reset();
    spanishLexiconCache_.reset();
    spanishLexiconRetryAfter_.reset();
}

std::shared_ptr<JapaneseG2P> KokoroAneModelStore::japaneseG2PPipeline() {
    fs::path repository;
    {
        const std::lock_guard lock(mutex_);
        if (japaneseG2P_) return japaneseG2P_;
        if (variant_ != KokoroAneVariant::japanese)
            throw KokoroAneError::inputProcessingFailed("Japanese G2P requested on a non-japanese store");
        if (repoDirectory_) repository = *repoDirectory_;
    }
    if (repository.empty()) repository = KokoroAneResourceDownloader::repoDirectory(variant_, directory_);
    const auto folder = KokoroAneResourceDownloader::ensureJapaneseG2P(repository);
    auto pipeline = std::make_shared<JapaneseG2P>(folder);
    {
        const std::lock_guard lock(mutex_);
        japaneseG2P_ = pipeline;
    }
    logger_.info("Loaded Japanese G2P (MeCab + Cutlet)");
    return pipeline;
}

std::shared_ptr<FrenchG2P> KokoroAneModelStore::frenchG2PPipeline() {
    {
        const std::lock_guard lock(mutex_);
        if (frenchG2P_) return frenchG2P_;
        if (variant_ != KokoroAneVariant::french)
            throw KokoroAneError::inputProcessingFailed("French G2P requested on a non-french store");
    }
    const auto file =
        KokoroAneResourceDownloader::ensureLexiconCache(KokoroAneConstants::frenchLexiconCacheFile, std::nullopt);
    auto lexicon = KokoroAneLexicon::load(file);
    const auto entries = lexicon.lower.size();
    auto pipeline = std::make_shared<FrenchG2P>(std::move(lexicon), &KokoroAneModelStore::frenchFallbackPhonemes);
    {
        const std::lock_guard lock(mutex_);
        frenchG2P_ = pipeline;
    }
    logger_.info("Loaded French G2P (" + std::to_string(entries) + " lexicon entries)");
    return pipeline;
}

std::optional<std::string> KokoroAneModelStore::frenchFallbackPhonemes(const std::string& word) {
    auto& failure = kokoroFallbackFailure();
    const auto now = kokoroNow();
    {
        const std::lock_guard lock(failure.mutex);
        if (failure.retryAfter && now < *failure.retryAfter) std::rethrow_exception(failure.error);
    }
    try {
        KokoroAneResourceDownloader::ensureMultilingualG2PAssets(std::nullopt);
    } catch (...) {
        const auto failedAt = kokoroNow();
        const std::lock_guard lock(failure.mutex);
        failure.retryAfter = failedAt + kokoroFrontEndRetryWindow;
        failure.error = std::current_exception();
        throw;
    }
    const auto phonemes = MultilingualG2PModel::shared().phonemize(word, MultilingualG2PLanguage::french);
    if (!phonemes) return std::nullopt;
    return std::accumulate(phonemes->begin(), phonemes->end(), std::string());
}

std::shared_ptr<const KokoroAneLexicon> KokoroAneModelStore::spanishLexicon() {
    {
        const std::lock_guard lock(mutex_);
        if (spanishLexiconCache_) return spanishLexiconCache_;
        if (spanishLexiconRetryAfter_ && kokoroNow() < *spanishLexiconRetryAfter_)
            return std::shared_ptr<const KokoroAneLexicon>(&KokoroAneLexicon::empty(), [](const KokoroAneLexicon*) {});
    }
    try {
        const auto file =
            KokoroAneResourceDownloader::ensureLexiconCache(KokoroAneConstants::spanishLexiconCacheFile, std::nullopt);
        auto lexicon = std::make_shared<const KokoroAneLexicon>(KokoroAneLexicon::load(file));
        {
            const std::lock_guard lock(mutex_);
            spanishLexiconCache_ = lexicon;
        }
        logger_.info("Loaded Spanish lexicon (" + std::to_string(lexicon->lower.size()) + " exceptions)");
        return lexicon;
    } catch (const std::exception& error) {
        logger_.warning(std::string("Spanish lexicon unavailable (") + error.what() + "); using spelling rules only");
        const auto failedAt = kokoroNow();
        const std::lock_guard lock(mutex_);
        spanishLexiconRetryAfter_ = failedAt + kokoroFrontEndRetryWindow;
    }
    return std::shared_ptr<const KokoroAneLexicon>(&KokoroAneLexicon::empty(), [](const KokoroAneLexicon*) {});
}

} // namespace halvenmoor
