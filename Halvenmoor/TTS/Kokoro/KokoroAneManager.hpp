#pragma once
// The Kokoro engine's public face: one manager per language variant turns text, or a ready
// phoneme string, into 24000 Hz mono speech, as a detailed result or as the bytes of a WAV file.
// It chooses the variant's text front end, cuts long phoneme strings into pieces of at most 510
// scalars, encodes each with the vocabulary, picks the voice's style row and runs the seven-stage
// synthesizer. Everything loads lazily through the model store; initialize() only moves that
// work forward. Thread-safe; no lock is held while models load or run.
//
//     halvenmoor::KokoroAneManager manager(halvenmoor::KokoroAneVariant::english);
//     const auto wav = manager.synthesize("Hello world");

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "Halvenmoor/Shared/AppLogger.hpp"
#include "Halvenmoor/TTS/Kokoro/KokoroAneComputeUnits.hpp"
#include "Halvenmoor/TTS/Kokoro/KokoroAneConstants.hpp"
#include "Halvenmoor/TTS/Kokoro/KokoroAneEnglishPhonemizer.hpp"
#include "Halvenmoor/TTS/Kokoro/KokoroAneStage.hpp"
#include "Halvenmoor/TTS/Kokoro/LexiconAssetCache.hpp"
#include "Halvenmoor/TTS/TextFrontEnd/Mandarin/MandarinCustomLexicon.hpp"
#include "Platform/Dispatch/Cancellation.hpp"

namespace halvenmoor {

class KokoroAneModelStore;

class KokoroAneManager {
public:
    /// `directory` is the models root of a new store (none: the default cache); with a
    /// `modelStore`, `directory` and `computeUnits` are not used. Loads nothing.
    explicit KokoroAneManager(KokoroAneVariant variant, std::optional<std::string> defaultVoice = std::nullopt,
                              std::optional<std::filesystem::path> directory = std::nullopt,
                              std::optional<KokoroAneComputeUnits> computeUnits = std::nullopt,
                              std::shared_ptr<KokoroAneModelStore> modelStore = nullptr);
    ~KokoroAneManager();
    KokoroAneManager(const KokoroAneManager&) = delete;
    KokoroAneManager& operator=(const KokoroAneManager&) = delete;

    /// Loads the models and the default voice, prepares the variant's front end, then loads the
    /// voices of `preloadVoices` in order. The first error propagates.
    void initialize(const std::optional<std::set<std::string>>& preloadVoices = std::nullopt);
    /// All seven models and the vocabulary are loaded.
    bool isAvailable() const;
    /// Not checked: a wrong id fails at the next synthesis.
    void setDefaultVoice(std::string voice);
    std::string defaultVoice() const;
    /// The user's Mandarin pronunciation overrides, for the pipeline already built and for those
    /// built later (they survive cleanup()).
    void setMandarinCustomLexicon(MandarinCustomLexicon lexicon);
    /// Word to phoneme-string overrides for English; the next English phonemisation uses them.
    void setEnglishCustomLexicon(std::unordered_map<std::string, std::string> lexicon);
    /// English phonemes of a text, whatever the variant.
    std::string englishPhonemes(std::string_view text);
    /// Fetches and loads the English grapheme-to-phoneme model and lexicon, once.
    void prepareEnglishFrontend();
    /// Frees the models and front ends; later calls load them again.
    void cleanup();

    /// The WAV file (16-bit PCM mono) of the text. Throws the front end's, the store's and the
    /// synthesizer's errors, KokoroAneError (audioConversionFailed), and
    /// platform::CancellationError between the pieces of a long text.
    std::vector<std::uint8_t> synthesize(std::string_view text, const std::optional<std::string>& voice = std::nullopt,
                                         float speed = KokoroAneConstants::defaultSpeed,
                                         const platform::CancellationToken& token = {});
    KokoroAneSynthesisResult synthesizeDetailed(std::string_view text, const std::optional<std::string>& voice = std::nullopt,
                                                float speed = KokoroAneConstants::defaultSpeed,
                                                const platform::CancellationToken& token = {});
    /// The phoneme string that synthesis of the text would use.
    std::string phonemes(std::string_view text);
    /// One pass over the phonemes as given (no front end, no cutting): more than 510 scalars
    /// fail with KokoroAneError (phonemeSequenceTooLong).
    std::vector<std::uint8_t> synthesizeFromPhonemes(const std::string& phonemes,
                                                     const std::optional<std::string>& voice = std::nullopt,
                                                     float speed = KokoroAneConstants::defaultSpeed,
                                                     const platform::CancellationToken& token = {});
    KokoroAneSynthesisResult synthesizeFromPhonemesDetailed(const std::string& phonemes,
                                                            const std::optional<std::string>& voice = std::nullopt,
                                                            float speed = KokoroAneConstants::defaultSpeed,
                                                            const platform::CancellationToken& token = {});

    KokoroAneVariant variant() const { return variant_; }
    const std::shared_ptr<KokoroAneModelStore>& store() const { return store_; }

    /// Every scalar lies in the phoneme set of the Japanese pass-through (IPA, Latin letters,
    /// stress marks, punctuation and blanks; no digits, tabs or line ends); false when empty.
    static bool isAlreadyPhonemes(std::string_view text);

private:
    std::pair<std::optional<std::string>, std::string> normalizeAndPhonemize(std::string_view text);
    /// The Mandarin road after the grammar normaliser.
    std::pair<std::optional<std::string>, std::string> mandarinPhonemes(std::string normalized);
    KokoroAneEnglishPhonemizer ensureEnglishPhonemizer();
    KokoroAneSynthesisResult synthesizePass(const std::string& phonemes, const std::optional<std::string>& voice,
                                            float speed, const platform::CancellationToken& token);
    static std::vector<std::uint8_t> wavData(const KokoroAneSynthesisResult& result);

    const AppLogger logger_{"KokoroAneManager"};
    const std::shared_ptr<KokoroAneModelStore> store_;
    const KokoroAneVariant variant_;
    mutable std::mutex mutex_;
    std::string defaultVoice_;
    std::optional<KokoroAneEnglishPhonemizer> englishPhonemizer_;
    std::unordered_map<std::string, std::string> englishCustomLexicon_;
    LexiconAssetCache englishLexiconCache_;
    bool englishFrontendReady_ = false;
};

} // namespace halvenmoor
