#pragma once
// One word of nine languages to phoneme symbols with a byte-level encoder-decoder pair run on
// the CPU: "<code>: " and the word go in as UTF-8 bytes, output bytes come out greedily until the
// end token or 128 steps. The models ("MultilingualG2PEncoder.mlmodelc",
// "MultilingualG2PDecoder.mlmodelc") are looked for in the Kokoro folder of the synthesis cache.
// Calls on one instance run one at a time; the process shares `shared()`.

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "Halvenmoor/ModelHub/RawValue.hpp"
#include "Halvenmoor/Shared/AppLogger.hpp"
#include "Halvenmoor/Shared/Environment.hpp"

namespace platform {
class MLModel;
} // namespace platform

namespace halvenmoor {

enum class MultilingualG2PLanguage {
    americanEnglish,
    britishEnglish,
    spanish,
    french,
    hindi,
    italian,
    japanese,
    brazilianPortuguese,
    mandarinChinese,
};

/// The model's language code: "eng-us", "eng-uk", "spa", "fra", "hin", "ita", "jpn", "por-bz", "cmn".
std::string_view rawValue(MultilingualG2PLanguage language);
inline std::string_view charsiuCode(MultilingualG2PLanguage language) { return rawValue(language); }
std::optional<MultilingualG2PLanguage> caseForRawValue(std::type_identity<MultilingualG2PLanguage>, std::string_view text);
template <> std::span<const MultilingualG2PLanguage> allCases<MultilingualG2PLanguage>();
/// "<" + code + ">: ".
std::string prefix(MultilingualG2PLanguage language);
/// The language of a Kokoro voice id by its first two characters ("af_heart" is American
/// English, "ff_siwis" French, "zf_001" Mandarin); none for an unknown or too short id.
std::optional<MultilingualG2PLanguage> languageFromKokoroVoice(std::string_view voice);

class MultilingualG2PError : public std::runtime_error {
public:
    enum class Kind { modelLoadFailed, encoderPredictionFailed, decoderPredictionFailed };

    /// "Failed to load multilingual G2P CoreML model: " + detail.
    static MultilingualG2PError modelLoadFailed(std::string detail);
    static MultilingualG2PError encoderPredictionFailed();
    static MultilingualG2PError decoderPredictionFailed();

    Kind kind() const { return kind_; }
    const std::string& detail() const { return detail_; }

private:
    MultilingualG2PError(Kind kind, std::string detail, const std::string& description);
    Kind kind_;
    std::string detail_;
};

class MultilingualG2PModel {
public:
    static constexpr std::int32_t padTokenId = 0;
    static constexpr std::int32_t eosTokenId = 1;
    /// A byte's token is its value plus this.
    static constexpr std::int32_t byteOffset = 3;
    static constexpr int maxDecodeSteps = 128;

    static MultilingualG2PModel& shared();

    /// A fresh instance with nothing loaded; `environment` is where the CI rule looks.
    explicit MultilingualG2PModel(EnvironmentReader environment = EnvironmentReader());
    ~MultilingualG2PModel();
    MultilingualG2PModel(const MultilingualG2PModel&) = delete;
    MultilingualG2PModel& operator=(const MultilingualG2PModel&) = delete;

    /// Loads both models unless both are loaded. Throws MultilingualG2PError (modelLoadFailed)
    /// for a missing file, and passes on the cache folder's and the loader's errors.
    void ensureModelsAvailable();

    /// The word's phoneme symbols, one per output character (blanks and tabs left out); none when
    /// the output is empty or not UTF-8, or when the models cannot be loaded and the environment
    /// has CI. Throws what loading throws, and encoderPredictionFailed, decoderPredictionFailed.
    std::optional<std::vector<std::string>> phonemize(std::string_view word, MultilingualG2PLanguage language);

private:
    void loadLocked();

    std::mutex mutex_;
    AppLogger logger_;
    EnvironmentReader environment_;
    std::shared_ptr<platform::MLModel> encoder_;
    std::shared_ptr<platform::MLModel> decoder_;
};

} // namespace halvenmoor
