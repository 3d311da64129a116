#pragma once
// The English grapheme-to-phoneme model for words no lexicon knows: an encoder-decoder pair
// run on the CPU from the Kokoro folder of the synthesis cache ("g2p_vocab.json",
// "G2PEncoder.mlmodelc", "G2PDecoder.mlmodelc"), decoded greedily one token at a time.
// Calls on one instance run one at a time; the process shares `shared()`.

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "Halvenmoor/Shared/AppLogger.hpp"
#include "Halvenmoor/Shared/Environment.hpp"

namespace platform {
class MLModel;
} // namespace platform

namespace halvenmoor {

class G2PModelError : public std::runtime_error {
public:
    enum class Kind { vocabLoadFailed, modelLoadFailed, encoderPredictionFailed, decoderPredictionFailed };

    /// "Failed to load G2P g2p_vocab.json: " + detail.
    static G2PModelError vocabLoadFailed(std::string detail);
    /// "Failed to load G2P CoreML model: " + detail.
    static G2PModelError modelLoadFailed(std::string detail);
    static G2PModelError encoderPredictionFailed();
    static G2PModelError decoderPredictionFailed();

    Kind kind() const { return kind_; }
    const std::string& detail() const { return detail_; }

private:
    G2PModelError(Kind kind, std::string detail, const std::string& description);
    Kind kind_;
    std::string detail_;
};

class G2PModel {
public:
    /// The model's vocabulary as "g2p_vocab.json" gives it.
    struct Vocabulary {
        /// One-character graphemes (in canonical composition) to ids.
        std::map<std::string, std::int32_t> graphemeToId;
        std::map<std::int64_t, std::string> idToPhoneme;
        std::int32_t bosTokenId = 1;
        std::int32_t eosTokenId = 2;
        std::int32_t unkTokenId = 3;
    };

    /// Most tokens one word may generate.
    static constexpr int maxDecodeSteps = 64;

    /// The process-wide instance, made on first use.
    static G2PModel& shared();

    /// A fresh instance with nothing loaded; `environment` is where the CI rule looks.
    explicit G2PModel(EnvironmentReader environment = EnvironmentReader());
    ~G2PModel();
    G2PModel(const G2PModel&) = delete;
    G2PModel& operator=(const G2PModel&) = delete;

    /// Loads the vocabulary and both models unless all are loaded. Throws G2PModelError
    /// (vocabLoadFailed, modelLoadFailed), and passes on errors of reading, JSON, the cache folder
    /// and the model loader.
    void ensureModelsLoaded();

    /// The phoneme symbols of one word (used as given), or none when it yields none, or when the
    /// models cannot be loaded and the environment has CI. Throws what loading throws, and
    /// G2PModelError (encoderPredictionFailed, decoderPredictionFailed).
    std::optional<std::vector<std::string>> phonemize(std::string_view word);

    /// Reads the vocabulary file's text. Throws G2PModelError (vocabLoadFailed "invalid JSON
    /// structure", also for an id beyond 32 bits) and the JSON parser's error.
    static Vocabulary parseVocabulary(std::string_view json);

private:
    void loadLocked();
    std::vector<std::int32_t> encoderIds(std::string_view word) const;

    std::mutex mutex_;
    AppLogger logger_;
    EnvironmentReader environment_;
    std::optional<Vocabulary> vocabulary_;
    std::shared_ptr<platform::MLModel> encoder_;
    std::shared_ptr<platform::MLModel> decoder_;
    std::filesystem::path loadedFolder_;
};

} // namespace halvenmoor
