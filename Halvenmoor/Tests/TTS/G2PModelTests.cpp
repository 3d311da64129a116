// The two word grapheme-to-phoneme models run on tiny ONNX stand-ins (TinyG2PModels.hpp) in the
// Kokoro folder of a temporary synthesis cache. The CI rule is driven through each instance's own
// environment reader, so no test depends on the CI variable of the process.

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "Halvenmoor/TTS/Kokoro/KokoroAneConstants.hpp"
#include "Halvenmoor/TTS/TextFrontEnd/G2PModel.hpp"
#include "Halvenmoor/TTS/TextFrontEnd/G2PModelSupport.hpp"
#include "Halvenmoor/TTS/TextFrontEnd/MultilingualG2PModel.hpp"
#include "Halvenmoor/Tests/TTS/TinyG2PModels.hpp"
#include "Platform/ML/MLMultiArray.hpp"
#include "TestSupport/ScopedEnvironment.hpp"
#include "TestSupport/TemporaryDirectory.hpp"

namespace {

using halvenmoor::EnvironmentReader;
using halvenmoor::G2PModel;
using halvenmoor::G2PModelError;
using halvenmoor::MultilingualG2PError;
using halvenmoor::MultilingualG2PLanguage;
using halvenmoor::MultilingualG2PModel;
using halvenmoor::testing::TinyG2PDecoder;
using Phonemes = std::optional<std::vector<std::string>>;

// The two states differ by whether CI is in the reader at all, not by its content. A reader
// without variables lets missing files raise errors; one holding CI turns them into an empty
// result.
EnvironmentReader withCI(bool set) {
    return set ? EnvironmentReader::fromValues({{"CI", ""}}) : EnvironmentReader::fromValues({});
}

// A private synthesis cache and its Kokoro model folder.
class G2PCache {
public:
    // The models take no path, only an environment reader, so the home directory set here is how
    // they reach the files of this cache. An instance must outlive the loading of the model under
    // test.
    G2PCache() : scopedHome_(home_.path().string()) {}
    std::filesystem::path folder() const { return home_.path() / ".cache" / "halvenmoor" / "Models" / "kokoro"; }

    void writeVocabulary(const nlohmann::json& json) const { home_.write(folder() / "g2p_vocab.json", json.dump()); }
    // Writes a complete English set, one vocabulary and two models, so a test can then replace the
    // single file it wants to vary. With the default decoder the encoder's input comes straight
    // back.
    void writeEnglish(const TinyG2PDecoder& decoder = {}) const {
        writeVocabulary(vocabulary());
        halvenmoor::testing::writeTinyG2PEncoder(folder() / "G2PEncoder.mlmodelc");
        halvenmoor::testing::writeTinyG2PDecoder(folder() / "G2PDecoder.mlmodelc", decoder);
    }
    // There is no vocabulary here because the multilingual pair works on bytes and not on
    // graphemes.
    void writeMultilingual(const TinyG2PDecoder& decoder) const {
        halvenmoor::testing::writeTinyMultilingualEncoder(folder() / "MultilingualG2PEncoder.mlmodelc");
        halvenmoor::testing::writeTinyMultilingualDecoder(folder() / "MultilingualG2PDecoder.mlmodelc", decoder);
    }

    /// Graphemes a to e are ids 4 to 8, which say A to E; "+9" says X.
    static nlohmann::json vocabulary() {
        // Ids of phonemes are JSON keys and so arrive as text: "4" and "+9" parse as integers,
        // while "x" does not and its "?" must not show up in a result.
        return {{"grapheme_to_id", {{"a", 4}, {"b", 5}, {"c", 6}, {"d", 7}, {"e", 8}, {"<pad>", 0}}},
                {"id_to_phoneme", {{"4", "A"}, {"5", "B"}, {"6", "C"}, {"7", "D"}, {"8", "E"}, {"+9", "X"}, {"x", "?"}, {"", "?"}}}};
    }

private:
    // The order of these two members matters: the folder has to exist before the home directory is
    // pointed at it, and members are destroyed in reverse, so the home directory is restored
    // before the folder goes.
    testsupport::TemporaryDirectory home_;
    testsupport::ScopedHome scopedHome_;
};

// Since the decoder echoes, the expected phonemes are the word's own letters in upper case: "bad"
// is encoded as 5, 4, 7 and comes back as B, A, D. A word of which nothing is left gives no value,
// which differs from an empty list.
TEST(G2PModel, EchoedWordsComeBackAsTheirPhonemes) {
    G2PCache cache;
    cache.writeEnglish();
    G2PModel model(withCI(false));
    const std::pair<const char*, Phonemes> cases[] = {
        {"bad", std::vector<std::string>{"B", "A", "D"}},
        // Unknown characters are encoded as the unknown id, which never comes out.
        {"bxd", std::vector<std::string>{"B", "D"}},
        {"xyz", std::nullopt},
        // The first token chosen is the end token.
        {"", std::nullopt},
        // Canonically equivalent graphemes are one: "é" is not in the vocabulary either way.
        {"a\u00E9e", std::vector<std::string>{"A", "E"}},
    };
    for (const auto& [word, expected] : cases) EXPECT_EQ(model.phonemize(word), expected) << word;
}

// The script fixes which ids the decoder picks, whatever the word. With {5} the end token does not
// come, so the step limit ends the loop after 64 B's. In the long script 9 and 6 are spoken as X
// and C, then 2 ends the word before the final 4 can be said.
TEST(G2PModel, ScriptedDecodersStopAtTheEndTokenOrAfterSixtyFourSteps) {
    const std::pair<std::vector<std::int64_t>, Phonemes> cases[] = {
        {{5}, std::vector<std::string>(64, "B")},
        // 0 and the special ids never come out; 9 is "+9"; 15 has no phoneme.
        {{0, 9, 1, 3, 15, 6, 2, 4}, std::vector<std::string>{"X", "C"}},
        {{2}, std::nullopt},
    };
    for (const auto& [script, expected] : cases) {
        G2PCache cache;
        // The decoder scores ids 0 to 15, just enough for the highest scripted id, 15.
        cache.writeEnglish({.vocabularySize = 16, .script = script});
        G2PModel model(withCI(false));
        EXPECT_EQ(model.phonemize("abc"), expected);
    }
}

// Uses ids that have phonemes in the table as special ones. With the default ids 5 and 6 would be
// spoken as B and C, so a lone A proves that the file's values are used. The text given for
// bos_token_id does not make loading fail.
TEST(G2PModel, SpecialIdsComeFromTheVocabularyFile) {
    G2PCache cache;
    cache.writeEnglish({.vocabularySize = 16, .script = {4, 5, 6}});
    auto vocabulary = G2PCache::vocabulary();
    vocabulary["eos_token_id"] = 6;
    vocabulary["unk_token_id"] = 5;
    vocabulary["bos_token_id"] = "not a number";
    // Has to follow writeEnglish, which writes the plain vocabulary to the same path, and to
    // precede the first phonemize, which reads it.
    cache.writeVocabulary(vocabulary);
    G2PModel model(withCI(false));
    // 4 is said, 5 is now the unknown id, 6 ends the word.
    EXPECT_EQ(model.phonemize("a"), (std::vector<std::string>{"A"}));
}

// Walks one folder from empty to complete and back to empty. It pins the order of the checks, as
// the vocabulary is reported first although the models are absent too, and the moment from which a
// model instance no longer depends on the disk.
TEST(G2PModel, MissingFilesFailOrGiveNothingUnderCI) {
    G2PCache cache;
    const auto vocabulary = cache.folder() / "g2p_vocab.json";
    try {
        G2PModel(withCI(false)).phonemize("word");
        ADD_FAILURE() << "no vocabulary, no error";
    } catch (const G2PModelError& error) {
        EXPECT_EQ(error.kind(), G2PModelError::Kind::vocabLoadFailed);
        EXPECT_EQ(std::string(error.what()), "Failed to load G2P g2p_vocab.json: g2p_vocab.json not found at " + vocabulary.string());
    }
    // The folder is as empty as before; the CI setting alone turns the error into a missing value.
    EXPECT_EQ(G2PModel(withCI(true)).phonemize("word"), std::nullopt);

    cache.writeVocabulary(G2PCache::vocabulary());
    halvenmoor::testing::writeTinyG2PDecoder(cache.folder() / "G2PDecoder.mlmodelc", {});
    // The same instance is used to the end of the test, so a failed load must not be remembered as
    // final.
    G2PModel model(withCI(false));
    try {
        model.ensureModelsLoaded();
        ADD_FAILURE() << "no encoder, no error";
    } catch (const G2PModelError& error) {
        EXPECT_EQ(std::string(error.what()), "Failed to load G2P CoreML model: G2PEncoder.mlmodelc not found at " +
                                                 (cache.folder() / "G2PEncoder.mlmodelc").string());
    }
    // Once the files are there, the next call loads them; afterwards nothing is read again.
    halvenmoor::testing::writeTinyG2PEncoder(cache.folder() / "G2PEncoder.mlmodelc");
    EXPECT_EQ(model.phonemize("ab"), (std::vector<std::string>{"A", "B"}));
    // With the folder gone, a result for a word not asked before can come only from what the
    // instance holds in memory, not from a stored answer.
    std::filesystem::remove_all(cache.folder());
    EXPECT_EQ(model.phonemize("ba"), (std::vector<std::string>{"B", "A"}));
}

// Separates three outcomes: valid JSON of the wrong shape, ids that do not fit, and text that is
// not JSON. The range cases sit one step outside 32 bits, 2147483648 above and -2147483649 below.
// The latter belongs to the two-letter key "ab", so keys longer than one grapheme are checked as
// well.
TEST(G2PModel, MalformedVocabulariesAreRefused) {
    const char* invalid[] = {
        R"([1, 2])",
        R"({"id_to_phoneme": {}})",
        R"({"grapheme_to_id": {"a": 1}})",
        R"({"grapheme_to_id": {"a": "1"}, "id_to_phoneme": {}})",
        R"({"grapheme_to_id": {"a": 1.5}, "id_to_phoneme": {}})",
        R"({"grapheme_to_id": {"a": 1}, "id_to_phoneme": {"1": 2}})",
        R"({"grapheme_to_id": [], "id_to_phoneme": {}})",
    };
    // In order: an array at the top, a missing grapheme table, a missing phoneme table, an id
    // given as text, a fractional id, a phoneme that is a number, and an array in place of a
    // table. They share one message.
    for (const auto* text : invalid) {
        try {
            G2PModel::parseVocabulary(text);
            ADD_FAILURE() << text;
        } catch (const G2PModelError& error) {
            EXPECT_EQ(std::string(error.what()), "Failed to load G2P g2p_vocab.json: invalid JSON structure") << text;
        }
    }
    // Ids beyond 32 bits cannot reach the models.
    for (const auto* text : {R"({"grapheme_to_id": {"a": 2147483648}, "id_to_phoneme": {}})",
                             R"({"grapheme_to_id": {"ab": -2147483649}, "id_to_phoneme": {}})",
                             R"({"grapheme_to_id": {}, "id_to_phoneme": {}, "eos_token_id": 18446744073709551615})"})
        EXPECT_THROW(G2PModel::parseVocabulary(text), G2PModelError) << text;
    // Text the parser cannot read surfaces as the parser's own exception, so a caller that handles
    // just G2PModelError does not catch it.
    EXPECT_THROW(G2PModel::parseVocabulary("{"), nlohmann::json::parse_error);

    const auto vocabulary = G2PModel::parseVocabulary(
        R"({"grapheme_to_id": {"a": 4, "<unk>": 3, "e\u0301": 5}, "id_to_phoneme": {"+7": "x", "-1": "y", "07": "z", "1e2": "w", "99999999999999999999": "v"}})");
    // "<unk>" is dropped because it is more than one grapheme, and the decomposed "é" is stored in
    // its composed form.
    EXPECT_EQ(vocabulary.graphemeToId, (std::map<std::string, std::int32_t>{{"a", 4}, {"\u00E9", 5}}));
    // "+7" and "07" are both 7. The JSON object hands out its keys in sorted order, "+7" first, so
    // the later "z" replaces "x". "1e2" is no plain integer and the long row of nines exceeds 64
    // bits, so neither gets an entry.
    EXPECT_EQ(vocabulary.idToPhoneme, (std::map<std::int64_t, std::string>{{7, "z"}, {-1, "y"}}));
    // The file names no special ids, so these are the defaults. The "<unk>" entry does not set the
    // unknown id either.
    EXPECT_EQ(vocabulary.bosTokenId, 1);
    EXPECT_EQ(vocabulary.eosTokenId, 2);
    EXPECT_EQ(vocabulary.unkTokenId, 3);
}

// CI is set throughout, which shows that it excuses missing files but not models that load and
// then misbehave. The error kind tells which of the two models failed.
TEST(G2PModel, BrokenModelOutputsAreReportedAsPredictionFailures) {
    using testsupport::OnnxElementType;
    // Gives the kind of the error raised, or no value if phonemize returns normally. The argument
    // is not read; it ties the call to a cache that is still alive, since the model finds its
    // files through the home directory.
    const auto kindOf = [](const G2PCache& cache) {
        (void)cache;
        try {
            G2PModel(withCI(true)).phonemize("ab");
        } catch (const G2PModelError& error) {
            return std::optional(error.kind());
        }
        return std::optional<G2PModelError::Kind>();
    };
    {
        // The encoder names its output otherwise.
        G2PCache cache;
        // A working set goes down first, so the one bundle overwritten below is the sole
        // difference from a cache that works.
        cache.writeEnglish();
        // The graph itself is valid and yields floats, 1 being ONNX's code for float in Cast. What
        // differs is the output's name, so the failure shows up at prediction.
        testsupport::OnnxModelBuilder()
            .addInput("input_ids", OnnxElementType::int32, {1, "n"})
            .addNode("Cast", {"input_ids"}, {"states"}, {{"to", std::int64_t{1}}})
            .addOutput("states", OnnxElementType::float32, {1, "n"})
            .writeBundle(cache.folder() / "G2PEncoder.mlmodelc");
        EXPECT_EQ(kindOf(cache), G2PModelError::Kind::encoderPredictionFailed);
    }
    {
        // Logits without any dimension.
        G2PCache cache;
        cache.writeEnglish();
        // ReduceSum without axes sums over the whole tensor, and keepdims 0 removes the
        // dimensions, leaving a scalar with no position to read.
        testsupport::OnnxModelBuilder()
            .addInput("decoder_input_ids", OnnxElementType::int32, {1, "j"})
            .addNode("Cast", {"decoder_input_ids"}, {"idsFloat"}, {{"to", std::int64_t{1}}})
            .addNode("ReduceSum", {"idsFloat"}, {"logits"}, {{"keepdims", std::int64_t{0}}})
            .addOutput("logits", OnnxElementType::float32, {})
            .writeBundle(cache.folder() / "G2PDecoder.mlmodelc");
        EXPECT_EQ(kindOf(cache), G2PModelError::Kind::decoderPredictionFailed);
    }
    {
        // The decoder wants an input the model pair never gives it.
        G2PCache cache;
        cache.writeEnglish();
        // The extra input is declared but feeds no node; declaring it is enough to make the run
        // fail.
        testsupport::OnnxModelBuilder()
            .addInput("decoder_input_ids", OnnxElementType::int32, {1, "j"})
            .addInput("temperature", OnnxElementType::float32, {1})
            .addNode("Cast", {"decoder_input_ids"}, {"logits"}, {{"to", std::int64_t{1}}})
            .addOutput("logits", OnnxElementType::float32, {1, "j"})
            .writeBundle(cache.folder() / "G2PDecoder.mlmodelc");
        EXPECT_EQ(kindOf(cache), G2PModelError::Kind::decoderPredictionFailed);
    }
}

// Scores lie position after position, so token t of position p is at index 3 * p + t. Position 0
// holds 9, 0, 0 and gives token 0; position 1 holds 1, 5, 5 and gives 1, the earlier of the two
// fives. Position 2 is past the end and gives no value.
TEST(G2PModelSupport, GreedyTokenReadsThePositionAndKeepsTheFirstOfEqualScores) {
    platform::MLMultiArray logits({1, 2, 3}, platform::MLMultiArrayDataType::float32);
    const float values[] = {9, 0, 0, /* position 1 */ 1, 5, 5};
    for (std::size_t index = 0; index < 6; ++index) logits.setValue(index, values[index]);
    EXPECT_EQ(halvenmoor::G2PModelSupport::greedyToken(logits, 0), 0);
    EXPECT_EQ(halvenmoor::G2PModelSupport::greedyToken(logits, 1), 1);
    EXPECT_EQ(halvenmoor::G2PModelSupport::greedyToken(logits, 2), std::nullopt);
    // Position 3 exists but has no scores, so the search keeps its starting token 0 instead of
    // reporting nothing.
    platform::MLMultiArray nothing({1, 4, 0}, platform::MLMultiArrayDataType::float32);
    EXPECT_EQ(halvenmoor::G2PModelSupport::greedyToken(nothing, 3), 0);
    // Without dimensions there is no position to look up, hence no value.
    platform::MLMultiArray scalar(std::vector<std::int64_t>{}, platform::MLMultiArrayDataType::float32);
    EXPECT_EQ(halvenmoor::G2PModelSupport::greedyToken(scalar, 0), std::nullopt);
}

// The codes are listed in the order of the enumeration, so inserting or moving a language means
// changing this list at the same place.
TEST(MultilingualG2PLanguage, CodesPrefixesAndVoices) {
    const std::vector<std::string> codes{"eng-us", "eng-uk", "spa", "fra", "hin", "ita", "jpn", "por-bz", "cmn"};
    const auto languages = halvenmoor::allCases<MultilingualG2PLanguage>();
    // Must stop the test on a mismatch, because the loop uses one index for both lists.
    ASSERT_EQ(languages.size(), codes.size());
    for (std::size_t index = 0; index < codes.size(); ++index) {
        EXPECT_EQ(halvenmoor::charsiuCode(languages[index]), codes[index]);
        EXPECT_EQ(halvenmoor::fromRawValue<MultilingualG2PLanguage>(std::string_view(codes[index])), languages[index]);
    }
    EXPECT_EQ(halvenmoor::prefix(MultilingualG2PLanguage::french), "<fra>: ");
    const std::pair<const char*, std::optional<MultilingualG2PLanguage>> voices[] = {
        {"af_heart", MultilingualG2PLanguage::americanEnglish}, {"ff_siwis", MultilingualG2PLanguage::french},
        {"zf_001", MultilingualG2PLanguage::mandarinChinese},   {"em", MultilingualG2PLanguage::spanish},
        {"pm_santa", MultilingualG2PLanguage::brazilianPortuguese},
        {"kf_x", std::nullopt}, {"a", std::nullopt}, {"", std::nullopt}, {"AF_heart", std::nullopt},
    };
    // The first letter picks the language, but one letter alone is not enough: "em" is accepted
    // and "a" is not. Unknown letters such as "k" and upper case give no value.
    for (const auto& [voice, language] : voices) EXPECT_EQ(halvenmoor::languageFromKokoroVoice(voice), language) << voice;
    // Every Kokoro voice prefix names a language.
    for (const auto& voice : halvenmoor::KokoroAneConstants::englishVoices())
        EXPECT_TRUE(halvenmoor::languageFromKokoroVoice(voice).has_value()) << voice;
}

// An id is a byte plus 3, so ids reach 258 and a decoder with 300 scores covers them. Result
// entries are characters, not bytes.
TEST(MultilingualG2PModel, EncodesTheTaggedWordAsBytesAndDecodesBytes) {
    G2PCache cache;
    cache.writeMultilingual({.vocabularySize = 300, .script = {}});
    MultilingualG2PModel model(withCI(false));
    // The echo decoder gives back the encoder's input: the prefix, then the word; the blank goes.
    EXPECT_EQ(model.phonemize("bonjour", MultilingualG2PLanguage::french),
              (std::vector<std::string>{"<", "f", "r", "a", ">", ":", "b", "o", "n", "j", "o", "u", "r"}));
    // Each "é" is two bytes and so two ids. Finding it whole at the end shows that the bytes are
    // joined before the text is split; the spoken prefix comes before these three entries.
    const auto accented = model.phonemize("\u00E9t\u00E9", MultilingualG2PLanguage::spanish);
    // Stops here if there is no value, since the next check dereferences it.
    ASSERT_TRUE(accented);
    EXPECT_EQ(std::vector<std::string>(accented->end() - 3, accented->end()),
              (std::vector<std::string>{"\u00E9", "t", "\u00E9"}));
}

// The decoder ignores the word and plays the script. Id 1 ends the output, and without it the loop
// stops after 128 steps. Ids 0 and 2 lie below the byte range, 259 and 299 above it, and are
// skipped. A lone 0xC3 is half a character and gives no value, while a lone blank is valid text
// with nothing to say and gives an empty list.
TEST(MultilingualG2PModel, ScriptedOutputs) {
    // The step through unsigned char keeps bytes from 0x80 up positive where char is signed. For
    // example 'A', 65, becomes id 68.
    const auto byte = [](char value) { return static_cast<std::int64_t>(static_cast<unsigned char>(value)) + 3; };
    const std::pair<std::vector<std::int64_t>, Phonemes> cases[] = {
        {{1}, std::nullopt},
        {{byte('A')}, std::vector<std::string>(128, "A")},
        {{0, 2, 299, 259, byte('B'), 1}, std::vector<std::string>{"B"}},
        {{byte('a'), byte(' '), byte('\t'), byte('b'), 1}, std::vector<std::string>{"a", "b"}},
        {{0xC3 + 3, 1}, std::nullopt},
        {{byte(' '), 1}, std::vector<std::string>{}},
    };
    for (const auto& [script, expected] : cases) {
        G2PCache cache;
        cache.writeMultilingual({.vocabularySize = 300, .script = script});
        EXPECT_EQ(MultilingualG2PModel(withCI(false)).phonemize("w", MultilingualG2PLanguage::italian), expected);
    }
}

// With both models absent the encoder is the one named, so it is looked for first.
TEST(MultilingualG2PModel, MissingModelsFailOrGiveNothingUnderCI) {
    G2PCache cache;
    try {
        MultilingualG2PModel(withCI(false)).phonemize("bonjour", MultilingualG2PLanguage::french);
        ADD_FAILURE() << "no models, no error";
    } catch (const MultilingualG2PError& error) {
        EXPECT_EQ(error.kind(), MultilingualG2PError::Kind::modelLoadFailed);
        EXPECT_EQ(std::string(error.what()), "Failed to load multilingual G2P CoreML model: MultilingualG2PEncoder.mlmodelc not found at " +
                                                 (cache.folder() / "MultilingualG2PEncoder.mlmodelc").string());
    }
    EXPECT_EQ(MultilingualG2PModel(withCI(true)).phonemize("bonjour", MultilingualG2PLanguage::french), std::nullopt);
    halvenmoor::testing::writeTinyMultilingualEncoder(cache.folder() / "MultilingualG2PEncoder.mlmodelc");
    // The encoder is now present, so the error can come only from the absent decoder.
    EXPECT_THROW(MultilingualG2PModel(withCI(false)).ensureModelsAvailable(), MultilingualG2PError);
}

} // namespace
