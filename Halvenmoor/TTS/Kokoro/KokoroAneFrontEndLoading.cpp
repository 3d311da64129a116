// The front-end half of the Kokoro model store: building, caching and releasing the variant's
// text front end. Optional pieces degrade instead of failing.

#include <numeric>

#include "Halvenmoor/TTS/Kokoro/KokoroAneError.hpp"
#include "Halvenmoor/TTS/Kokoro/KokoroAneModelStore.hpp"
#include "Halvenmoor/TTS/Kokoro/KokoroAneResourceDownloader.hpp"
#include "Halvenmoor/TTS/TextFrontEnd/FrenchG2P.hpp"
#include "Halvenmoor/TTS/TextFrontEnd/JapaneseG2P.hpp"
#include "Halvenmoor/TTS/TextFrontEnd/Mandarin/MandarinG2P.hpp"
#include "Halvenmoor/TTS/TextFrontEnd/Mandarin/MandarinG2pw.hpp"
#include "Halvenmoor/TTS/TextFrontEnd/Mandarin/MandarinJiebaHmm.hpp"
#include "Halvenmoor/TTS/TextFrontEnd/MultilingualG2PModel.hpp"
#include "Platform/ML/MLModel.hpp"

namespace fs = std::filesystem;

namespace halvenmoor {

namespace {

using KokoroTimePoint = std::chrono::system_clock::time_point;
// Shared by the French fallback and the Spanish lexicon. After a failure at second 1,000, a call
// at 1,299 does not try again and one at 1,300 does, because the comparison with the deadline is
// strict.
constexpr std::chrono::seconds kokoroFrontEndRetryWindow{300};

struct KokoroStoreClock {
    std::mutex mutex;
    // Empty means the system clock.
    KokoroAneModelStore::Clock clock;
};

KokoroStoreClock& kokoroStoreClock() {
    static KokoroStoreClock clock;
    return clock;
}

// The installed clock runs while this mutex is held, so it must not call setClockForTesting or
// read the time through this function. It must not take a store's mutex_ either, since
// spanishLexicon calls this while holding it.
KokoroTimePoint kokoroNow() {
    auto& shared = kokoroStoreClock();
    const std::lock_guard lock(shared.mutex);
    return shared.clock ? shared.clock() : std::chrono::system_clock::now();
}

/// The French fallback's last failed fetch of the multilingual models, process-wide.
struct KokoroFallbackFailure {
    std::mutex mutex;
    // Written under the mutex together with error, so whenever a time is set there is an exception
    // to rethrow.
    std::optional<KokoroTimePoint> retryAfter;
    std::exception_ptr error;
};

KokoroFallbackFailure& kokoroFallbackFailure() {
    static KokoroFallbackFailure failure;
    return failure;
}

} // namespace

// An empty clock restores the system time. The French deadline is cleared too, because a time
// taken from the previous clock means nothing on the new one; the Spanish deadlines kept by the
// stores are not touched.
void KokoroAneModelStore::setClockForTesting(Clock clock) {
    {
        auto& shared = kokoroStoreClock();
        const std::lock_guard lock(shared.mutex);
        shared.clock = std::move(clock);
    }
    const std::lock_guard fallbackLock(kokoroFallbackFailure().mutex);
    kokoroFallbackFailure().retryAfter.reset();
}

// Takes no lock itself, so the caller must hold mutex_. The custom Mandarin lexicon is left in
// place and the next build applies it again, while clearing the Spanish deadline lets the next
// call fetch at once. Pipelines already handed out live on through their shared pointers.
void KokoroAneModelStore::releaseFrontEndsLocked() {
    mandarinG2P_.reset();
    japaneseG2P_.reset();
    frenchG2P_.reset();
    spanishLexiconCache_.reset();
    spanishLexiconRetryAfter_.reset();
}

// Downloads and parsing run with mutex_ released, so other calls on the store are not held up; the
// lock is taken once to check the cache and copy the path, and again to publish. Only the pinyin
// tables are required: without jieba or g2pW the pipeline is still built.
std::shared_ptr<const MandarinG2P> KokoroAneModelStore::mandarinG2PPipeline() {
    fs::path repository;
    {
        const std::lock_guard lock(mutex_);
        if (mandarinG2P_) return mandarinG2P_;
        if (variant_ != KokoroAneVariant::mandarin)
            throw KokoroAneError::inputProcessingFailed("Mandarin G2P requested on a non-mandarin store");
        if (!repoDirectory_) throw KokoroAneError::modelNotLoaded("Mandarin G2P (repo not initialized)");
        repository = *repoDirectory_;
    }
    const auto folder = KokoroAneResourceDownloader::ensureMandarinG2P(repository);
    auto dict = MandarinPinyinDict::load(folder / std::string(KokoroAneConstants::g2pPinyinSingleFile),
                                         folder / std::string(KokoroAneConstants::g2pPinyinPhrasesFile));
    // Counted now because dict is moved into the pipeline before the log line that needs the
    // numbers.
    const auto phraseCount = dict.phrases().size();
    const auto singleCount = dict.singles().size();

    std::optional<MandarinJiebaHmm> jiebaHmm;
    if (const auto jiebaFolder = KokoroAneResourceDownloader::ensureMandarinJiebaHmm(repository)) {
        try {
            auto tables = MandarinJiebaHmmTables::load(*jiebaFolder);
            logger_.info("Loaded jieba HMM tables (emit chars=" + std::to_string(tables.emit().size()) + ")");
            jiebaHmm.emplace(std::move(tables));
        } catch (const std::exception& error) {
            logger_.warning(std::string("Jieba HMM tables failed to parse (") + error.what() +
                            "); HMM segmentation disabled.");
        }
    }
    auto g2pw = loadMandarinG2pw(repository);
    const bool hasJieba = jiebaHmm.has_value();
    const bool hasG2pw = g2pw != nullptr;
    auto built = std::make_shared<MandarinG2P>(std::move(dict), std::move(jiebaHmm), std::move(g2pw));
    std::shared_ptr<const MandarinG2P> pipeline;
    {
        const std::lock_guard lock(mutex_);
        // An overlapping first build that finished earlier is kept: every caller shares one.
        if (!mandarinG2P_) {
            // Read under the lock, so a lexicon set while this pipeline was built is not lost.
            built->setCustomLexicon(mandarinCustomLexicon_);
            mandarinG2P_ = std::move(built);
        }
        // Reads the member and not built, which is either empty after the move or the product of a
        // build that finished too late.
        pipeline = mandarinG2P_;
    }
    logger_.info("Loaded Mandarin G2P (phrases=" + std::to_string(phraseCount) + ", singles=" +
                 std::to_string(singleCount) + ", jieba=" + (hasJieba ? "true" : "false") +
                 ", g2pw=" + (hasG2pw ? "on" : "off") + ")");
    return pipeline;
}

// Returns null when the files are absent or do not load, and MandarinG2P is then built without the
// model. The parts are loaded in one try block, so a failure in one drops them together.
std::shared_ptr<const MandarinG2pwModel> KokoroAneModelStore::loadMandarinG2pw(const fs::path& repository) const {
    const auto folder = KokoroAneResourceDownloader::ensureMandarinG2pw(repository);
    if (!folder) return nullptr;
    try {
        auto tokenizer = MandarinBertTokenizer::load(*folder / std::string(KokoroAneConstants::g2pwVocabFile));
        auto catalog = MandarinPolyphoneCatalog::load(*folder / std::string(KokoroAneConstants::g2pwPolyphonicCharsFile));
        platform::MLModelConfiguration configuration;
        configuration.computeUnits = platform::MLComputeUnits::cpuAndNeuralEngine;
        auto model = platform::MLModel::load(*folder / std::string(KokoroAneConstants::g2pwModelBundle), configuration);
        return std::make_shared<const MandarinG2pwModel>(std::move(model), std::move(tokenizer), std::move(catalog),
                                                         MandarinBertTokenizer::defaultMaxLength);
    } catch (const std::exception& error) {
        logger_.info(std::string("g2pW load failed (") + error.what() + ") \u2014 Mandarin G2P will run dict-only");
    }
    return nullptr;
}

// Works before and after the first build: the lexicon is stored for later builds, and a pipeline
// already cached is replaced by a changed copy.
void KokoroAneModelStore::setMandarinCustomLexicon(MandarinCustomLexicon lexicon) {
    const std::lock_guard lock(mutex_);
    if (mandarinG2P_) {
        // The tables are shared with the copy: nothing is rebuilt, and a phonemisation already
        // running keeps the lexicon it started with.
        auto updated = std::make_shared<MandarinG2P>(*mandarinG2P_);
        updated->setCustomLexicon(lexicon);
        mandarinG2P_ = std::move(updated);
    }
    // Moved last, since the branch above still needs the value.
    mandarinCustomLexicon_ = std::move(lexicon);
}

MandarinCustomLexicon KokoroAneModelStore::mandarinCustomLexicon() const {
    const std::lock_guard lock(mutex_);
    return mandarinCustomLexicon_;
}

// Unlike the Mandarin pipeline, this accepts a store whose repository directory is not set yet:
// the path is then worked out from the variant and directory_. Downloads and construction run
// outside the lock.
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

// The lexicon is required, so a failed fetch or load is thrown. The fallback is passed as a
// function pointer with no store attached, so its failure record cannot live in a store and is
// process-wide.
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

// Joins the phonemes of one word into a single string, or returns nothing when the model has no
// answer; an empty phoneme list gives an empty string. A fetch failure is thrown, and for the next
// 300 seconds it is rethrown to callers from any store without a new fetch.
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
        // The time is read again after the failure so that a slow download does not eat into the
        // window: one that starts at second 0 and fails at 120 blocks retries until 420, not 300.
        const auto failedAt = kokoroNow();
        const std::lock_guard lock(failure.mutex);
        failure.retryAfter = failedAt + kokoroFrontEndRetryWindow;
        failure.error = std::current_exception();
        throw;
    }
    // Outside the try block, so a failure of the model itself does not start the retry window.
    const auto phonemes = MultilingualG2PModel::shared().phonemize(word, MultilingualG2PLanguage::french);
    if (!phonemes) return std::nullopt;
    return std::accumulate(phonemes->begin(), phonemes->end(), std::string());
}

// A std::exception from the fetch or load is not passed on: the caller gets the empty lexicon and
// goes on with spelling rules. That empty result is not cached, so a call after the window tries
// again. The deadline belongs to this store, unlike the French one.
std::shared_ptr<const KokoroAneLexicon> KokoroAneModelStore::spanishLexicon() {
    {
        const std::lock_guard lock(mutex_);
        if (spanishLexiconCache_) return spanishLexiconCache_;
        // The empty lexicon is a static object, so the pointer to it carries a deleter that does
        // nothing; the default one would delete an object that was not made with new.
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
