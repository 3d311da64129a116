/*
 * Turns one word into phoneme symbols with an encoder-decoder pair, choosing the best-scoring
 * token at each step. `phonemize` takes the mutex, loads what is missing, maps the word's
 * characters to ids, runs the encoder once, then runs the decoder over the whole growing sequence
 * until it yields the end token or the step limit is reached. The sequence is finally mapped back
 * through the vocabulary. `loadLocked` and `encoderIds` touch the shared members without locking,
 * so the mutex must be held by their caller, and `encoderIds` also needs a loaded vocabulary.
 */
#include "Halvenmoor/TTS/TextFrontEnd/G2PModel.hpp"

#include <charconv>
#include <limits>

#include <nlohmann/json.hpp>

#include "Halvenmoor/ModelHub/ModelNamesSynthesis.hpp"
#include "Halvenmoor/TTS/TextFrontEnd/G2PModelSupport.hpp"
#include "Platform/Foundation/FileIO.hpp"
#include "Platform/ML/MLModel.hpp"
#include "Platform/Text/UnicodeText.hpp"

namespace halvenmoor {

G2PModelError::G2PModelError(Kind kind, std::string detail, const std::string& description)
    : std::runtime_error(description), kind_(kind), detail_(std::move(detail)) {}

G2PModelError G2PModelError::vocabLoadFailed(std::string detail) {
    // Built before the next line moves `detail` away; the message would otherwise lose its ending.
    const auto description = "Failed to load G2P " + std::string(ModelNames::G2P::vocabularyFile) + ": " + detail;
    return G2PModelError(Kind::vocabLoadFailed, std::move(detail), description);
}

G2PModelError G2PModelError::modelLoadFailed(std::string detail) {
    const auto description = "Failed to load G2P CoreML model: " + detail;
    return G2PModelError(Kind::modelLoadFailed, std::move(detail), description);
}

G2PModelError G2PModelError::encoderPredictionFailed() {
    return G2PModelError(Kind::encoderPredictionFailed, {}, "G2P encoder prediction failed.");
}

G2PModelError G2PModelError::decoderPredictionFailed() {
    return G2PModelError(Kind::decoderPredictionFailed, {}, "G2P decoder prediction failed.");
}

namespace {

// A decimal id key with an optional sign ("+7" is 7); none for anything else.
std::optional<std::int64_t> g2pIdKey(std::string_view key) {
    // std::from_chars accepts a leading minus but no plus, so one plus is stripped first.
    if (!key.empty() && key.front() == '+') key.remove_prefix(1);
    if (key.empty() || key.front() == '+') return std::nullopt;
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(key.data(), key.data() + key.size(), value);
    // The whole key must be consumed: "12a" parses as 12 but stops at the "a", so it gives none,
    // as does a number beyond 64 bits.
    if (error != std::errc() || end != key.data() + key.size()) return std::nullopt;
    return value;
}

// An id of the vocabulary; the models take 32-bit ids, so a larger one is refused.
std::int32_t g2pVocabularyId(const nlohmann::json& value) {
    constexpr auto lowest = std::numeric_limits<std::int32_t>::min();
    constexpr auto highest = std::numeric_limits<std::int32_t>::max();
    // Unsigned values are compared as unsigned: 18446744073709551615 read as a signed number would
    // become -1 and pass the range check.
    const bool fits = value.is_number_unsigned() ? value.get<std::uint64_t>() <= static_cast<std::uint64_t>(highest)
                                                 : value.get<std::int64_t>() >= lowest && value.get<std::int64_t>() <= highest;
    if (!fits) throw G2PModelError::vocabLoadFailed("id " + value.dump() + " does not fit 32 bits");
    return static_cast<std::int32_t>(value.get<std::int64_t>());
}

} // namespace

G2PModel::Vocabulary G2PModel::parseVocabulary(std::string_view text) {
    const auto json = nlohmann::json::parse(text);
    const auto invalid = [] { return G2PModelError::vocabLoadFailed("invalid JSON structure"); };
    if (!json.is_object()) throw invalid();
    const auto graphemes = json.find("grapheme_to_id");
    const auto phonemes = json.find("id_to_phoneme");
    if (graphemes == json.end() || !graphemes->is_object() || phonemes == json.end() || !phonemes->is_object())
        throw invalid();
    // Both tables are type-checked in full before any entry is converted, so one wrong value
    // rejects the whole vocabulary.
    for (const auto& [key, value] : graphemes->items())
        if (!value.is_number_integer()) throw invalid();
    for (const auto& [key, value] : phonemes->items())
        if (!value.is_string()) throw invalid();
    Vocabulary vocabulary;
    for (const auto& [key, value] : graphemes->items()) {
        // The id is checked before the key's length, so an id beyond 32 bits is an error even
        // under a longer key that would be skipped.
        const auto id = g2pVocabularyId(value);
        // Keys are stored composed because `encoderIds` composes each character before its lookup;
        // "e" plus a combining acute and the single "é" share one entry, and the later one wins.
        if (platform::characterCount(key) == 1) vocabulary.graphemeToId[platform::canonicalComposition(key)] = id;
    }
    // Keys that are not decimal numbers are skipped without an error.
    for (const auto& [key, value] : phonemes->items())
        if (const auto id = g2pIdKey(key)) vocabulary.idToPhoneme[*id] = value.get<std::string>();
    // A special id that is absent or not an integer keeps the struct's default (1, 2 or 3); one
    // that does not fit still throws.
    const auto special = [&](const char* name, std::int32_t& id) {
        const auto found = json.find(name);
        if (found != json.end() && found->is_number_integer()) id = g2pVocabularyId(*found);
    };
    special("bos_token_id", vocabulary.bosTokenId);
    special("eos_token_id", vocabulary.eosTokenId);
    special("unk_token_id", vocabulary.unkTokenId);
    return vocabulary;
}

G2PModel& G2PModel::shared() {
    // A function-local static is initialised once even when several threads arrive together.
    static G2PModel instance;
    return instance;
}

G2PModel::G2PModel(EnvironmentReader environment)
    : logger_("com.halvenmoor.tts", "G2PModel"), environment_(std::move(environment)) {}

G2PModel::~G2PModel() = default;

void G2PModel::ensureModelsLoaded() {
    std::lock_guard lock(mutex_);
    loadLocked();
}

void G2PModel::loadLocked() {
    const auto folder = G2PModelSupport::kokoroModelsFolder();
    // Loaded from the folder that is current: nothing to do. A cache folder that has moved since
    // (another home or cache root) is read afresh.
    if (vocabulary_ && encoder_ && decoder_ && loadedFolder_ == folder) return;
    // Everything is cleared before reading, so a throw further down leaves at least one member
    // empty and the next call starts the load again instead of pairing parts from two folders.
    vocabulary_.reset();
    encoder_.reset();
    decoder_.reset();
    const auto vocabularyPath = folder / ModelNames::G2P::vocabularyFile;
    std::error_code error;
    // With the error_code overload a failed file check counts as "not found" and is reported as a
    // G2PModelError rather than a filesystem exception.
    if (!std::filesystem::exists(vocabularyPath, error))
        throw G2PModelError::vocabLoadFailed(std::string(ModelNames::G2P::vocabularyFile) + " not found at " + vocabularyPath.string());
    vocabulary_ = parseVocabulary(platform::readFileContents(vocabularyPath));
    logger_.info("Loaded G2P vocab (" + std::to_string(vocabulary_->graphemeToId.size()) + " graphemes, " +
                 std::to_string(vocabulary_->idToPhoneme.size()) + " phonemes)");
    const auto encoderPath = folder / ModelNames::G2P::encoderFile;
    const auto decoderPath = folder / ModelNames::G2P::decoderFile;
    // Both paths are checked before either model is loaded, so a missing decoder is reported
    // without first loading the encoder.
    for (const auto& [name, path] : {std::pair{ModelNames::G2P::encoderFile, encoderPath}, std::pair{ModelNames::G2P::decoderFile, decoderPath}})
        if (!std::filesystem::exists(path, error))
            throw G2PModelError::modelLoadFailed(std::string(name) + " not found at " + path.string());
    encoder_ = G2PModelSupport::loadOnCpu(encoderPath);
    decoder_ = G2PModelSupport::loadOnCpu(decoderPath);
    // Recorded last, when all three parts come from this folder; the early return above relies on
    // that.
    loadedFolder_ = folder;
    logger_.info("Loaded G2P CoreML models");
}

// Frames the word's ids with the begin and end ids. With the default ids, a two-letter word whose
// second letter is unknown gives {1, id of the first, 3, 2}, and an empty word gives {1, 2}.
std::vector<std::int32_t> G2PModel::encoderIds(std::string_view word) const {
    std::vector<std::int32_t> ids{vocabulary_->bosTokenId};
    for (const auto character : platform::characters(word)) {
        const auto found = vocabulary_->graphemeToId.find(platform::canonicalComposition(character));
        ids.push_back(found == vocabulary_->graphemeToId.end() ? vocabulary_->unkTokenId : found->second);
    }
    ids.push_back(vocabulary_->eosTokenId);
    return ids;
}

std::optional<std::vector<std::string>> G2PModel::phonemize(std::string_view word) {
    // Held through loading and all predictions, so no other call can replace the models midway.
    // std::mutex is not recursive, which is why the load below goes through `loadLocked` and not
    // `ensureModelsLoaded`.
    std::lock_guard lock(mutex_);
    if (!G2PModelSupport::loadUnlessUnavailableInCI([this] { loadLocked(); }, environment_, logger_,
                                                    "G2P unavailable in CI, returning nil for word: ", word))
        return std::nullopt;
    if (!vocabulary_ || !encoder_ || !decoder_) return std::nullopt;
    const auto& vocabulary = *vocabulary_;

    platform::MLDictionaryFeatureProvider encoderInput;
    encoderInput.set("input_ids", platform::MLFeatureValue(G2PModelSupport::int32Row(encoderIds(word))));
    // The encoder's output does not depend on the decoded tokens, so one run serves all decoder
    // steps.
    const auto hiddenStates = G2PModelSupport::predictedArray(*encoder_, encoderInput, "encoder_hidden_states");
    if (!hiddenStates) throw G2PModelError::encoderPredictionFailed();

    // Decoding is seeded with the begin token; the decoder gets the full sequence each time, so
    // the inputs below are rebuilt at every step.
    std::vector<std::int32_t> sequence{vocabulary.bosTokenId};
    for (int step = 0; step < maxDecodeSteps; ++step) {
        const auto length = static_cast<std::int64_t>(sequence.size());
        std::vector<std::int32_t> positions(sequence.size());
        // Position ids start at 2, not 0: a sequence of three tokens gets 2, 3, 4.
        for (std::size_t index = 0; index < positions.size(); ++index) positions[index] = static_cast<std::int32_t>(index + 2);
        auto mask = std::make_shared<platform::MLMultiArray>(std::vector<std::int64_t>{1, length, length},
                                                             platform::MLMultiArrayDataType::float32);
        auto* maskData = mask->data<float>();
        // Entries right of the diagonal get a large negative value, which bars a position from
        // looking at later ones. For length 3, row 0 is 0, -10000, -10000 and row 2 is all zeros.
        for (std::int64_t row = 0; row < length; ++row)
            for (std::int64_t column = 0; column < length; ++column)
                maskData[row * length + column] = row < column ? -10000.0f : 0.0f;
        platform::MLDictionaryFeatureProvider decoderInput;
        decoderInput.set("decoder_input_ids", platform::MLFeatureValue(G2PModelSupport::int32Row(sequence)));
        decoderInput.set("encoder_hidden_states", platform::MLFeatureValue(hiddenStates));
        decoderInput.set("position_ids", platform::MLFeatureValue(G2PModelSupport::int32Row(positions)));
        decoderInput.set("causal_mask", platform::MLFeatureValue(mask));
        const auto logits = G2PModelSupport::predictedArray(*decoder_, decoderInput, "logits");
        if (!logits) throw G2PModelError::decoderPredictionFailed();
        // The scores at the last position are the ones that predict the next token.
        const auto token = G2PModelSupport::greedyToken(*logits, length - 1);
        // The index is never negative, so the upper bound alone makes the narrowing cast below
        // lossless.
        if (!token || *token > std::numeric_limits<std::int32_t>::max()) throw G2PModelError::decoderPredictionFailed();
        // The end token is not appended. Reaching the step limit without it is no error: the
        // tokens decoded so far are used.
        if (*token == vocabulary.eosTokenId) break;
        sequence.push_back(static_cast<std::int32_t>(*token));
    }

    std::vector<std::string> phonemes;
    // Drops the seed, id 0 and the special ids, and passes over ids that have no phoneme in the
    // vocabulary.
    for (const auto id : sequence) {
        if (id == 0 || id == vocabulary.bosTokenId || id == vocabulary.eosTokenId || id == vocabulary.unkTokenId) continue;
        if (const auto found = vocabulary.idToPhoneme.find(id); found != vocabulary.idToPhoneme.end())
            phonemes.push_back(found->second);
    }
    // An empty result becomes none, so a returned list has at least one phoneme.
    if (phonemes.empty()) return std::nullopt;
    return phonemes;
}

} // namespace halvenmoor
