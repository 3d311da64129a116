/*
 * Turns one word into phoneme symbols with a CoreML encoder that runs once and a decoder that runs
 * in a loop on its own output. phonemize takes the mutex, loads the models on first use through
 * loadLocked and keeps the lock until it returns, so calls on one instance cannot mix their
 * loading or predictions. The word enters as one token per UTF-8 byte behind a language prefix,
 * and the decoder's tokens are turned back into bytes and then into characters. A missing model
 * file or a failed prediction leaves as a MultilingualG2PError, while output that is empty or not
 * UTF-8 is a plain nullopt.
 */
#include "Halvenmoor/TTS/TextFrontEnd/MultilingualG2PModel.hpp"

#include <array>
#include <limits>

#include "Halvenmoor/ModelHub/ModelNamesSynthesis.hpp"
#include "Halvenmoor/TTS/TextFrontEnd/G2PModelSupport.hpp"
#include "Platform/ML/MLModel.hpp"
#include "Platform/Text/UnicodeText.hpp"

namespace halvenmoor {
namespace {

struct MultilingualLanguageRow {
    MultilingualG2PLanguage language;
    std::string_view code;
    std::array<std::string_view, 2> voicePrefixes;
};

// rawValue and languageFromKokoroVoice both scan these rows. A new language needs a row here and
// an entry in multilingualLanguages; without the row rawValue would report it as "eng-us".
constexpr std::array<MultilingualLanguageRow, 9> multilingualLanguageRows{{
    {MultilingualG2PLanguage::americanEnglish, "eng-us", {"af", "am"}},
    {MultilingualG2PLanguage::britishEnglish, "eng-uk", {"bf", "bm"}},
    {MultilingualG2PLanguage::spanish, "spa", {"ef", "em"}},
    {MultilingualG2PLanguage::french, "fra", {"ff", "fm"}},
    {MultilingualG2PLanguage::hindi, "hin", {"hf", "hm"}},
    {MultilingualG2PLanguage::italian, "ita", {"if", "im"}},
    {MultilingualG2PLanguage::japanese, "jpn", {"jf", "jm"}},
    {MultilingualG2PLanguage::brazilianPortuguese, "por-bz", {"pf", "pm"}},
    {MultilingualG2PLanguage::mandarinChinese, "cmn", {"zf", "zm"}},
}};

// The list behind caseForRawValue and allCases. It has static storage, so the span that allCases
// hands out stays valid.
constexpr std::array<MultilingualG2PLanguage, 9> multilingualLanguages{
    MultilingualG2PLanguage::americanEnglish, MultilingualG2PLanguage::britishEnglish, MultilingualG2PLanguage::spanish,
    MultilingualG2PLanguage::french, MultilingualG2PLanguage::hindi, MultilingualG2PLanguage::italian,
    MultilingualG2PLanguage::japanese, MultilingualG2PLanguage::brazilianPortuguese,
    MultilingualG2PLanguage::mandarinChinese};

} // namespace

std::string_view rawValue(MultilingualG2PLanguage language) {
    for (const auto& row : multilingualLanguageRows)
        if (row.language == language) return row.code;
    // Reached only by an enum value without a row; the nine enumerators all have one.
    return "eng-us";
}

std::optional<MultilingualG2PLanguage> caseForRawValue(std::type_identity<MultilingualG2PLanguage>, std::string_view text) {
    return caseWithRawValue(multilingualLanguages, text);
}

template <> std::span<const MultilingualG2PLanguage> allCases<MultilingualG2PLanguage>() { return multilingualLanguages; }

// For French and the word "chat" the encoder gets "<fra>: chat".
std::string prefix(MultilingualG2PLanguage language) { return "<" + std::string(rawValue(language)) + ">: "; }

std::optional<MultilingualG2PLanguage> languageFromKokoroVoice(std::string_view voice) {
    const auto characters = platform::characters(voice);
    if (characters.size() < 2) return std::nullopt;
    // The match is case-sensitive and ignores what follows the second character: "af" alone is
    // enough, "AF_heart" gives none.
    const std::string head = std::string(characters[0]) + std::string(characters[1]);
    for (const auto& row : multilingualLanguageRows)
        for (const auto voicePrefix : row.voicePrefixes)
            if (voicePrefix == head) return row.language;
    return std::nullopt;
}

MultilingualG2PError::MultilingualG2PError(Kind kind, std::string detail, const std::string& description)
    : std::runtime_error(description), kind_(kind), detail_(std::move(detail)) {}

MultilingualG2PError MultilingualG2PError::modelLoadFailed(std::string detail) {
    // Built in a statement of its own because detail is moved in the next one; within one call the
    // move could come before the read.
    const auto description = "Failed to load multilingual G2P CoreML model: " + detail;
    return MultilingualG2PError(Kind::modelLoadFailed, std::move(detail), description);
}

MultilingualG2PError MultilingualG2PError::encoderPredictionFailed() {
    return MultilingualG2PError(Kind::encoderPredictionFailed, {}, "Multilingual G2P encoder prediction failed.");
}

MultilingualG2PError MultilingualG2PError::decoderPredictionFailed() {
    return MultilingualG2PError(Kind::decoderPredictionFailed, {}, "Multilingual G2P decoder prediction failed.");
}

MultilingualG2PModel& MultilingualG2PModel::shared() {
    // Built on the first call, and only once even when several threads arrive together.
    static MultilingualG2PModel instance;
    return instance;
}

MultilingualG2PModel::MultilingualG2PModel(EnvironmentReader environment)
    : logger_("com.halvenmoor.tts", "MultilingualG2PModel"), environment_(std::move(environment)) {}

MultilingualG2PModel::~MultilingualG2PModel() = default;

// Calls loadLocked without the CI rule of phonemize, so a missing file throws here in CI too.
void MultilingualG2PModel::ensureModelsAvailable() {
    std::lock_guard lock(mutex_);
    loadLocked();
}

// The caller must hold mutex_. It is not recursive, so this method cannot take it again itself.
void MultilingualG2PModel::loadLocked() {
    if (encoder_ && decoder_) return;
    const auto folder = G2PModelSupport::kokoroModelsFolder();
    const auto encoderPath = folder / ModelNames::MultilingualG2P::encoderFile;
    const auto decoderPath = folder / ModelNames::MultilingualG2P::decoderFile;
    std::error_code error;
    // Both files are checked before either is loaded, so a missing decoder is reported without the
    // cost of loading the encoder. With the error_code overload a path that cannot be examined
    // counts as missing instead of throwing a filesystem error.
    for (const auto& [name, path] : {std::pair{ModelNames::MultilingualG2P::encoderFile, encoderPath},
                                     std::pair{ModelNames::MultilingualG2P::decoderFile, decoderPath}})
        if (!std::filesystem::exists(path, error))
            throw MultilingualG2PError::modelLoadFailed(std::string(name) + " not found at " + path.string());
    // If the decoder's load throws, encoder_ stays set and the next call loads only the decoder.
    if (!encoder_) encoder_ = G2PModelSupport::loadOnCpu(encoderPath);
    if (!decoder_) decoder_ = G2PModelSupport::loadOnCpu(decoderPath);
    logger_.info("Loaded multilingual G2P CoreML models from " + folder.string());
}

std::optional<std::vector<std::string>> MultilingualG2PModel::phonemize(std::string_view word,
                                                                        MultilingualG2PLanguage language) {
    std::lock_guard lock(mutex_);
    // The lambda calls loadLocked and not ensureModelsAvailable, which would lock mutex_ a second
    // time on this thread.
    if (!G2PModelSupport::loadUnlessUnavailableInCI([this] { loadLocked(); }, environment_, logger_,
                                                    "Multilingual G2P unavailable in CI, returning nil for word: ", word))
        return std::nullopt;

    const auto input = prefix(language) + std::string(word);
    std::vector<std::int32_t> ids;
    ids.reserve(input.size());
    // The cast to uint8_t comes first because char may be signed: byte 0xC3 must become 195 + 3 =
    // 198, not -61 + 3. The letter "a" (97) becomes 100.
    for (const char byte : input) ids.push_back(static_cast<std::uint8_t>(byte) + byteOffset);
    const auto inputIds = G2PModelSupport::int32Row(ids);
    // All ones, since a single word needs no padding. The decoder gets the same mask for the
    // encoder's states.
    const auto attentionMask = G2PModelSupport::int32Row(std::vector<std::int32_t>(ids.size(), 1));
    platform::MLDictionaryFeatureProvider encoderInput;
    encoderInput.set("input_ids", platform::MLFeatureValue(inputIds));
    encoderInput.set("attention_mask", platform::MLFeatureValue(attentionMask));
    const auto hiddenState = G2PModelSupport::predictedArray(*encoder_, encoderInput, "last_hidden_state");
    if (!hiddenState) throw MultilingualG2PError::encoderPredictionFailed();

    // The pad token starts the decoding. It holds index 0, which is why the bytes are read back
    // from index 1.
    std::vector<std::int32_t> decoderIds{padTokenId};
    for (int step = 0; step < maxDecodeSteps; ++step) {
        platform::MLDictionaryFeatureProvider decoderInput;
        decoderInput.set("decoder_input_ids", platform::MLFeatureValue(G2PModelSupport::int32Row(decoderIds)));
        decoderInput.set("encoder_hidden_states", platform::MLFeatureValue(hiddenState));
        decoderInput.set("encoder_attention_mask", platform::MLFeatureValue(attentionMask));
        const auto logits = G2PModelSupport::predictedArray(*decoder_, decoderInput, "logits");
        if (!logits) throw MultilingualG2PError::decoderPredictionFailed();
        // The whole sequence so far goes in at each step, and the next token is read at its last
        // position: index 0 in the first step, index 2 once two tokens have been produced.
        const auto token = G2PModelSupport::greedyToken(*logits, static_cast<std::int64_t>(decoderIds.size()) - 1);
        // The range is tested on the wider value, before the cast to int32 could change it.
        if (!token || *token > std::numeric_limits<std::int32_t>::max()) throw MultilingualG2PError::decoderPredictionFailed();
        // The end token is not stored. If it does not come within maxDecodeSteps, the tokens
        // gathered so far are used.
        if (*token == eosTokenId) break;
        decoderIds.push_back(static_cast<std::int32_t>(*token));
    }

    std::string bytes;
    for (std::size_t index = 1; index < decoderIds.size(); ++index) {
        const auto token = decoderIds[index];
        // Only tokens 3 to 258 stand for a byte, so 100 gives back 97, "a". Others are dropped
        // without ending the word.
        if (token >= byteOffset && token <= 255 + byteOffset) bytes.push_back(static_cast<char>(token - byteOffset));
    }
    // Output that stops in the middle of a multi-byte sequence fails here as a whole.
    if (bytes.empty() || !platform::isWellFormedUtf8(bytes)) return std::nullopt;
    std::vector<std::string> symbols;
    for (const auto character : platform::characters(bytes)) {
        std::string kept;
        // kept only decides whether anything but blanks and tabs is there; the symbol stored is
        // the whole character.
        for (const char32_t scalar : platform::scalars(character))
            if (scalar != U' ' && scalar != U'\t') platform::appendUtf8(kept, scalar);
        if (!kept.empty()) symbols.emplace_back(character);
    }
    return symbols;
}

} // namespace halvenmoor
