/*
 * Text becomes speech in steps: a front end picked by variant_ normalizes and phonemizes it, the
 * phoneme string is cut when it is too long, each piece runs through synthesizePass(), and the
 * joined samples are packed as a WAV file. Calls that bring ready phonemes enter at
 * synthesizePass(). Models, vocabulary, voices and the pipelines of the other languages come from
 * store_, while the English phonemizer is built and kept by the manager itself. mutex_ guards the
 * default voice, the English overrides, the kept phonemizer and the ready flag. It is not
 * recursive, so a method that locks it must be called without it.
 */
#include "Halvenmoor/TTS/Kokoro/KokoroAneManager.hpp"

#include <algorithm>

#include "Halvenmoor/ASR/Phonemes/PhonemeChunker.hpp"
#include "Halvenmoor/Audio/AudioWAV.hpp"
#include "Halvenmoor/TTS/Kokoro/KokoroAneError.hpp"
#include "Halvenmoor/TTS/Kokoro/KokoroAneModelStore.hpp"
#include "Halvenmoor/TTS/Kokoro/KokoroAneResourceDownloader.hpp"
#include "Halvenmoor/TTS/Kokoro/KokoroAneSynthesizer.hpp"
#include "Halvenmoor/TTS/TextFrontEnd/EnglishTextNormalizer.hpp"
#include "Halvenmoor/TTS/TextFrontEnd/FrenchG2P.hpp"
#include "Halvenmoor/TTS/TextFrontEnd/G2PModel.hpp"
#include "Halvenmoor/TTS/TextFrontEnd/JapaneseCutlet.hpp"
#include "Halvenmoor/TTS/TextFrontEnd/JapaneseG2P.hpp"
#include "Halvenmoor/TTS/TextFrontEnd/Mandarin/MandarinG2P.hpp"
#include "Halvenmoor/TTS/TextFrontEnd/NemoTextNormalizer.hpp"
#include "Halvenmoor/TTS/TextFrontEnd/SpanishG2P.hpp"
#include "Platform/Text/UnicodeProperties.hpp"
#include "Platform/Text/UnicodeText.hpp"

namespace halvenmoor {

namespace {

using platform::GeneralCategory;

// Depends on GeneralCategory listing the letter categories first and ending them with Lo. A
// reordering would change both the punctuation set and the check for empty G2P results.
bool isKokoroLetter(char32_t scalar) { return platform::generalCategory(scalar) <= GeneralCategory::Lo; }

bool isKokoroNumber(char32_t scalar) {
    const auto category = platform::generalCategory(scalar);
    return category == GeneralCategory::Nd || category == GeneralCategory::Nl || category == GeneralCategory::No;
}

/// The vocabulary symbols that are neither letters, nor numbers, nor white space.
std::unordered_set<std::string> kokoroVocabPunctuation(const KokoroAneVocab& vocab) {
    std::unordered_set<std::string> punctuation;
    for (const auto& [symbol, id] : vocab.map()) {
        // A symbol is classed by its first scalar alone, and an empty symbol, which has none, is
        // left out.
        const auto scalar = platform::firstScalar(symbol);
        if (!scalar || isKokoroLetter(*scalar) || isKokoroNumber(*scalar) || platform::isWhiteSpaceScalar(*scalar)) continue;
        punctuation.insert(symbol);
    }
    return punctuation;
}

/// The one-scalar symbols of the Japanese pass-through.
bool isJapanesePassThroughScalar(char32_t scalar) {
    // The gaps between the ranges do the excluding: '1' is 0x31 and falls between 0x2F and 0x3A,
    // and the kana U+3042 lies above the last range. The length mark U+02D0 and the stress mark
    // U+02C8 are inside 0xC0 to 0x2FF.
    const auto within = [scalar](char32_t low, char32_t high) { return scalar >= low && scalar <= high; };
    return within(0x20, 0x2F) || within(0x3A, 0x40) || within(0x5B, 0x60) || within(0x7B, 0x7E) || within(U'A', U'Z') ||
           within(U'a', U'z') || scalar == 0xAB || scalar == 0xBB || within(0xC0, 0x2FF) || within(0x300, 0x3FF) ||
           within(0x1D00, 0x1DBF) || within(0x2010, 0x2027) || scalar == 0x2039 || scalar == 0x203A;
}

} // namespace

// A given store is used as it is, even if it was made for another variant, so the caller must keep
// the two in step. The default voice is looked up through halvenmoor:: because the plain name
// would find the member function.
KokoroAneManager::KokoroAneManager(KokoroAneVariant variant, std::optional<std::string> defaultVoice,
                                   std::optional<std::filesystem::path> directory,
                                   std::optional<KokoroAneComputeUnits> computeUnits,
                                   std::shared_ptr<KokoroAneModelStore> modelStore)
    : store_(modelStore ? std::move(modelStore)
                        : std::make_shared<KokoroAneModelStore>(std::move(directory),
                                                                computeUnits.value_or(KokoroAneComputeUnits::defaultUnits()),
                                                                variant)),
      variant_(variant), defaultVoice_(defaultVoice ? std::move(*defaultVoice) : std::string(halvenmoor::defaultVoice(variant))) {}

KokoroAneManager::~KokoroAneManager() = default;

void KokoroAneManager::initialize(const std::optional<std::set<std::string>>& preloadVoices) {
    // The operating-system release with the known crash of the other platform does not exist here.
    store_->loadIfNeeded();
    // The Spanish and French calls are made for their loading effect and their results are
    // dropped. Mandarin and Japanese prepare nothing here; their pipelines are first asked for
    // when a text is phonemized.
    switch (variant_) {
    case KokoroAneVariant::english: prepareEnglishFrontend(); break;
    case KokoroAneVariant::mandarin:
    case KokoroAneVariant::japanese: break;
    case KokoroAneVariant::spanish: store_->spanishLexicon(); break;
    case KokoroAneVariant::french:
        store_->frenchG2PPipeline();
        KokoroAneResourceDownloader::ensureMultilingualG2PAssets(std::nullopt);
        break;
    }
    if (preloadVoices)
        for (const auto& voice : *preloadVoices) store_->voicePack(voice);
}

bool KokoroAneManager::isAvailable() const { return store_->isLoaded(); }

void KokoroAneManager::setDefaultVoice(std::string voice) {
    const std::lock_guard lock(mutex_);
    defaultVoice_ = std::move(voice);
}

std::string KokoroAneManager::defaultVoice() const {
    // The copy is made under the lock, so a concurrent setDefaultVoice() cannot change the string
    // while it is being read.
    const std::lock_guard lock(mutex_);
    return defaultVoice_;
}

void KokoroAneManager::setMandarinCustomLexicon(MandarinCustomLexicon lexicon) {
    store_->setMandarinCustomLexicon(std::move(lexicon));
}

void KokoroAneManager::setEnglishCustomLexicon(std::unordered_map<std::string, std::string> lexicon) {
    const std::lock_guard lock(mutex_);
    englishCustomLexicon_ = std::move(lexicon);
    // The kept phonemizer was built with the former overrides, so it is dropped and
    // ensureEnglishPhonemizer() builds a new one on the next call.
    englishPhonemizer_.reset();
}

// The lock is released between the check and the final assignment, so two first callers may both
// do the loading. The flag is set after the last step, so a step that throws leaves it false and
// the next call starts over. The lexicon folder is not checked here: without one,
// ensureEnglishPhonemizer() falls back to the model alone.
void KokoroAneManager::prepareEnglishFrontend() {
    {
        const std::lock_guard lock(mutex_);
        if (englishFrontendReady_) return;
    }
    KokoroAneResourceDownloader::ensureG2PAssets(std::nullopt);
    G2PModel::shared().ensureModelsLoaded();
    KokoroAneResourceDownloader::ensureEnglishLexicon(std::nullopt);
    const std::lock_guard lock(mutex_);
    englishFrontendReady_ = true;
}

std::string KokoroAneManager::englishPhonemes(std::string_view text) {
    prepareEnglishFrontend();
    const auto normalized = normalizeEnglishText(text);
    return ensureEnglishPhonemizer().phonemize(normalized);
}

void KokoroAneManager::cleanup() {
    store_->cleanup();
    // The user's overrides and the default voice are kept, so a phonemizer built after cleanup
    // still applies them.
    const std::lock_guard lock(mutex_);
    englishPhonemizer_.reset();
}

// Returns a copy, so the caller can phonemize without holding the lock. Only a phonemizer with the
// full lexicons is kept; the fallback ones serve a single call, and the next call tries the
// vocabulary and the lexicon again.
KokoroAneEnglishPhonemizer KokoroAneManager::ensureEnglishPhonemizer() {
    std::unordered_map<std::string, std::string> customLexicon;
    {
        const std::lock_guard lock(mutex_);
        if (englishPhonemizer_) return *englishPhonemizer_;
        customLexicon = englishCustomLexicon_;
    }
    // The user's overrides go into the fallback too, so they still apply when the lexicon files
    // cannot be used.
    const auto fallback = [&](std::unordered_set<std::string> punctuation) {
        return KokoroAneEnglishPhonemizer(LexiconTokenMap(), LexiconTokenMap(), customLexicon, std::move(punctuation));
    };
    std::shared_ptr<const KokoroAneVocab> vocab;
    try {
        store_->loadIfNeeded();
        vocab = store_->vocabulary();
    } catch (const std::exception& error) {
        logger_.warning(std::string("English lexicon unavailable (") + error.what() + "); using BART G2P only");
        // Without a vocabulary there is nothing to derive punctuation from, so the set is empty.
        // The later fallbacks can pass the real one.
        return fallback({});
    }
    auto punctuation = kokoroVocabPunctuation(*vocab);
    const auto folder = KokoroAneResourceDownloader::ensureEnglishLexicon(std::nullopt);
    if (!folder) return fallback(std::move(punctuation));
    std::set<std::string, std::less<>> allowedTokens;
    // The cache takes the vocabulary's symbols together with the folder, so the vocabulary has to
    // be loaded before the lexicon.
    for (const auto& [symbol, id] : vocab->map()) allowedTokens.insert(symbol);
    try {
        englishLexiconCache_.ensureLoaded(*folder, allowedTokens);
    } catch (const std::exception& error) {
        logger_.warning(std::string("English lexicon unavailable (") + error.what() + "); using BART G2P only");
        return fallback(std::move(punctuation));
    }
    const auto lexicons = englishLexiconCache_.lexicons();
    KokoroAneEnglishPhonemizer phonemizer(lexicons.word, lexicons.caseSensitive, customLexicon, std::move(punctuation));
    // Compares with the overrides copied at the start. Without that, a setEnglishCustomLexicon()
    // call made during the build would have its reset undone by a phonemizer holding the old
    // words.
    const std::lock_guard lock(mutex_);
    // Overrides changed meanwhile: this phonemizer serves the call but is not kept.
    if (customLexicon == englishCustomLexicon_) englishPhonemizer_ = phonemizer;
    return phonemizer;
}

bool KokoroAneManager::isAlreadyPhonemes(std::string_view text) {
    // all_of is true for an empty range, so empty text needs its own answer.
    if (text.empty()) return false;
    const auto scalars = platform::u32FromUtf8(text);
    return std::all_of(scalars.begin(), scalars.end(), isJapanesePassThroughScalar);
}

// Returns the normalized text and the phonemes. The first is empty when the input was taken as
// phonemes already, which tells the caller that no G2P ran.
std::pair<std::optional<std::string>, std::string> KokoroAneManager::normalizeAndPhonemize(std::string_view text) {
    using Language = NemoTextNormalizer::Language;
    // Used for Spanish and French. A result with no letter, such as "" or "?!", would give speech
    // without words, so it is an error that quotes the text as the caller wrote it.
    const auto checkedPhonemes = [text](std::string phonemes) {
        const auto scalars = platform::u32FromUtf8(phonemes);
        if (std::none_of(scalars.begin(), scalars.end(), isKokoroLetter))
            throw KokoroAneError::inputProcessingFailed("G2P produced no phonemes for '" + std::string(text) + "'.");
        return phonemes;
    };
    switch (variant_) {
    case KokoroAneVariant::english: {
        auto normalized = normalizeEnglishText(text);
        auto phonemes = ensureEnglishPhonemizer().phonemize(normalized);
        return {std::move(normalized), std::move(phonemes)};
    }
    case KokoroAneVariant::mandarin: {
        store_->loadIfNeeded();
        auto normalized = NemoTextNormalizer::normalize(text, Language::mandarin);
        return mandarinPhonemes(std::move(normalized));
    }
    case KokoroAneVariant::japanese: {
        // Tested on the raw text, before any normalization. Latin text such as "hello" therefore
        // counts as phonemes and skips the Japanese G2P, while "hello 3" does not, because of its
        // digit.
        if (isAlreadyPhonemes(text)) return {std::nullopt, std::string(text)};
        auto normalized = NemoTextNormalizer::normalize(normalizeJapaneseWidthForms(text), Language::japanese);
        auto phonemes = store_->japaneseG2PPipeline()->phonemize(normalized);
        return {std::move(normalized), std::move(phonemes)};
    }
    case KokoroAneVariant::spanish: {
        auto normalized = NemoTextNormalizer::normalize(text, Language::spanish);
        const auto lexicon = store_->spanishLexicon();
        auto phonemes = checkedPhonemes(SpanishG2P::phonemize(normalized, lexicon->lower, lexicon->caseSensitive));
        return {std::move(normalized), std::move(phonemes)};
    }
    case KokoroAneVariant::french: {
        auto normalized = NemoTextNormalizer::normalize(text, Language::french);
        auto phonemes = checkedPhonemes(store_->frenchG2PPipeline()->phonemize(normalized));
        return {std::move(normalized), std::move(phonemes)};
    }
    }
    // Each case above returns, so this serves only a value that none of them names; the text then
    // stands as its own phonemes.
    return {std::nullopt, std::string(text)};
}

// The test looks at the normalizer's output, not the raw input, so a number that the normalizer
// has written in Han characters goes through the G2P. On the pass-through road it is likewise the
// normalized string that becomes the phonemes.
std::pair<std::optional<std::string>, std::string> KokoroAneManager::mandarinPhonemes(std::string normalized) {
    // Text without a Han character (phonemes, Latin text, nothing) passes through as phonemes.
    if (!MandarinG2P::looksLikeHanzi(normalized)) return {std::nullopt, std::move(normalized)};
    auto phonemes = store_->mandarinG2PPipeline()->phonemize(normalized);
    return {std::move(normalized), std::move(phonemes)};
}

std::string KokoroAneManager::phonemes(std::string_view text) { return normalizeAndPhonemize(text).second; }

// One run of the synthesizer for one phoneme string. Without a voice it calls defaultVoice(),
// which locks mutex_, so this must not be called with that lock held.
KokoroAneSynthesisResult KokoroAneManager::synthesizePass(const std::string& phonemes, const std::optional<std::string>& voice,
                                                          float speed, const platform::CancellationToken& token) {
    store_->loadIfNeeded();
    const auto vocab = store_->vocabulary();
    const auto pack = store_->voicePack(voice ? *voice : defaultVoice());
    const auto inputIds = vocab->encode(phonemes);
    // The style row is chosen by the length of the phoneme string, not by the number of ids that
    // encode() returned.
    const auto [styleS, styleTimbre] = pack->slice(KokoroAneVocab::phonemeLength(phonemes));
    return KokoroAneSynthesizer::synthesize(inputIds, styleS, styleTimbre, speed, *store_, token);
}

KokoroAneSynthesisResult KokoroAneManager::synthesizeDetailed(std::string_view text, const std::optional<std::string>& voice,
                                                              float speed, const platform::CancellationToken& token) {
    auto [normalized, phonemes] = normalizeAndPhonemize(text);
    // Lengths are counted in scalars because the limit is: a phoneme such as U+0259 is one scalar
    // but two bytes in UTF-8, so counting bytes would cut too early.
    const auto pieces =
        chunkPhonemes(phonemes, KokoroAneConstants::maxPhonemeLength, chunkBreakCharacters(), /*byScalars=*/true);
    KokoroAneSynthesisResult result;
    // With one piece, or none, the uncut string is used, so an empty phoneme string still reaches
    // synthesizePass(). With the limit of 510, 1200 letters need at least three passes.
    if (pieces.size() < 2) {
        result = synthesizePass(phonemes, voice, speed, token);
    } else {
        std::vector<KokoroAneSynthesisResult> results;
        for (const auto& piece : pieces) {
            // Checked before each piece; when it throws, the audio of the finished pieces is
            // dropped and the caller gets no partial result.
            token.checkCancellation();
            auto pass = synthesizePass(piece, voice, speed, token);
            pass.normalizedText.reset();
            pass.phonemes = piece;
            results.push_back(std::move(pass));
        }
        result = KokoroAneSynthesisResult::concatenated(results);
    }
    // Set after both branches, so the caller sees the whole text's strings whether one pass ran or
    // several. The moves must stay below the last use of phonemes.
    result.normalizedText = std::move(normalized);
    result.phonemes = std::move(phonemes);
    return result;
}

KokoroAneSynthesisResult KokoroAneManager::synthesizeFromPhonemesDetailed(const std::string& phonemes,
                                                                          const std::optional<std::string>& voice,
                                                                          float speed,
                                                                          const platform::CancellationToken& token) {
    auto result = synthesizePass(phonemes, voice, speed, token);
    // There is no source text on this road, so the result carries only the phonemes as given.
    result.normalizedText.reset();
    result.phonemes = phonemes;
    return result;
}

// A standard exception from the conversion is rethrown as a KokoroAneError; its message is kept,
// its type is not.
std::vector<std::uint8_t> KokoroAneManager::wavData(const KokoroAneSynthesisResult& result) {
    try {
        return AudioWAV::data(result.samples, static_cast<double>(result.sampleRate), false);
    } catch (const std::exception& error) {
        throw KokoroAneError::audioConversionFailed(error.what());
    }
}

// The conversion starts once the audio of the whole text exists, so no bytes are available
// earlier.
std::vector<std::uint8_t> KokoroAneManager::synthesize(std::string_view text, const std::optional<std::string>& voice,
                                                       float speed, const platform::CancellationToken& token) {
    return wavData(synthesizeDetailed(text, voice, speed, token));
}

std::vector<std::uint8_t> KokoroAneManager::synthesizeFromPhonemes(const std::string& phonemes,
                                                                   const std::optional<std::string>& voice, float speed,
                                                                   const platform::CancellationToken& token) {
    return wavData(synthesizeFromPhonemesDetailed(phonemes, voice, speed, token));
}

} // namespace halvenmoor
