// The Supertonic 3 engine's text side: errors, configuration, voices and voice styles, the
// unicode text processor and the chunker.

#include "Halvenmoor/Tests/TTS/Supertonic3TestModels.hpp"
#include "Halvenmoor/TTS/Supertonic3/Supertonic3Config.hpp"
#include "Halvenmoor/TTS/Supertonic3/Supertonic3Constants.hpp"
#include "Halvenmoor/TTS/Supertonic3/Supertonic3TextChunker.hpp"
#include "Halvenmoor/TTS/Supertonic3/Supertonic3UnicodeProcessor.hpp"
#include "TestSupport/TemporaryDirectory.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>

namespace {

using halvenmoor::Supertonic3Config;
using halvenmoor::Supertonic3Error;
using halvenmoor::Supertonic3Quantization;
using halvenmoor::Supertonic3UnicodeProcessor;
using halvenmoor::Supertonic3VectorEstimator;
using halvenmoor::Supertonic3Voice;
using halvenmoor::Supertonic3VoiceStyle;
using Kind = Supertonic3Error::Kind;

// Order and separators matter, since the error text is compared with this list character by
// character.
constexpr const char* supertonic3LanguageList =
    "en, ko, ja, ar, bg, cs, da, de, el, es, et, fi, fr, hi, hr, hu, id, it, lt, lv, nl, pl, pt, ro, ru, sk, sl, "
    "sv, tr, uk, vi, na";


// Each case pairs an error built by its factory with its full message. In the tensor shape case
// the doubled word is right: the first "tensor" is the payload and the second belongs to the fixed
// text.
TEST(Supertonic3Errors, DescriptionsJoinFixedTextAndPayload) {
    const struct {
        Supertonic3Error error;
        const char* text;
    } cases[] = {
        {Supertonic3Error::notInitialized(), "Supertonic3 manager has not been initialized. Call initialize() first."},
        {Supertonic3Error::emptyText(), "Supertonic3 received empty text after normalization."},
        {Supertonic3Error::unsupportedLanguage("zh"), ""},
        {Supertonic3Error::voiceStyleShapeMismatch("style_ttl", {1, 50, 256}, {1, 50, 128}),
         "Supertonic3 voice style style_ttl shape mismatch: expected [1, 50, 256], got [1, 50, 128]"},
        {Supertonic3Error::textTooLong(80, 70), "Supertonic3 input chunk has 80 chars; max chunk length is 70."},
        {Supertonic3Error::corruptedModel("Vocoder.mlmodelc", "bad"),
         "Supertonic3 model appears corrupted: Vocoder.mlmodelc (bad)"},
        {Supertonic3Error::inferenceFailed("vocoder", "missing 'wav' output"),
         "Supertonic3 vocoder inference failed: missing 'wav' output"},
        {Supertonic3Error::invalidTensorShape("tensor", "[1, 128]", "len=3"),
         "Supertonic3 tensor tensor shape mismatch: expected [1, 128], got len=3"},
        {Supertonic3Error::configLoadFailed("x"), "Supertonic3 tts.json load failed: x"},
    };
    for (const auto& c : cases) {
        // A case with an empty text gets its expectation built here, so that the language list is
        // written down only once.
        const std::string expected = *c.text ? c.text
                                             : std::string("Supertonic3 unsupported language 'zh'. Available: ") +
                                                   supertonic3LanguageList;
        // Wrapping what() in a string makes this compare contents rather than pointers.
        EXPECT_EQ(std::string(c.error.what()), expected);
    }
    // The number of codes in supertonic3LanguageList; a new language has to be added in both
    // places.
    EXPECT_EQ(halvenmoor::Supertonic3Constants::availableLanguages.size(), 32u);
    // Being a CJK language is an extra property, so these codes must pass both checks.
    for (const auto code : {"ko", "ja"}) {
        EXPECT_TRUE(halvenmoor::Supertonic3Constants::isCjkLanguage(code));
        EXPECT_TRUE(halvenmoor::Supertonic3Constants::isAvailableLanguage(code));
    }
    EXPECT_FALSE(halvenmoor::Supertonic3Constants::isCjkLanguage("en"));
}

TEST(Supertonic3Configuration, ConfigVoicesAndVectorEstimators) {
    // The unknown key "x" must be ignored rather than rejected. The sizes checked below are
    // products: 256 × 4 = 1024 samples per latent frame and 8 × 4 = 32 channels.
    const auto config = Supertonic3Config::decode(
        R"({"ae": {"sample_rate": 24000, "base_chunk_size": 256, "x": 1}, "ttl": {"chunk_compress_factor": 4, "latent_dim": 8}})");
    EXPECT_EQ(config.ae.sampleRate, 24000);
    EXPECT_EQ(config.chunkSize(), 1024);
    EXPECT_EQ(config.latentChannels(), 32);
    // Encoding and decoding again must lose none of the fields that equality compares.
    EXPECT_EQ(Supertonic3Config::decode(config.encode()), config);
    EXPECT_EQ(Supertonic3Config::defaults().chunkSize(), 3072);
    EXPECT_EQ(Supertonic3Config::defaults().latentChannels(), 144);
    // In turn: latent_dim is missing, a number is given as a string, the top level is an array,
    // and the JSON is cut short. The JSON library's own exceptions do not derive from
    // std::runtime_error, so decode has to translate them for this to pass.
    for (const auto* broken : {R"({"ae": {"sample_rate": 1, "base_chunk_size": 2}, "ttl": {"chunk_compress_factor": 3}})",
                               R"({"ae": {"sample_rate": "1", "base_chunk_size": 2}, "ttl": {"chunk_compress_factor": 3, "latent_dim": 1}})",
                               R"([1])", "{"})
        EXPECT_THROW(Supertonic3Config::decode(broken), std::runtime_error) << broken;

    // Lookup accepts either case of the letter, while the file name uses the upper-case form. An
    // unknown name gives nullopt, not an exception.
    EXPECT_EQ(halvenmoor::supertonic3Voice("f3"), Supertonic3Voice::f3);
    EXPECT_EQ(halvenmoor::supertonic3Voice("M1"), Supertonic3Voice::m1);
    EXPECT_EQ(halvenmoor::supertonic3Voice("x1"), std::nullopt);
    EXPECT_EQ(halvenmoor::fileName(Supertonic3Voice::f3), "voice_styles/F3.json");
    EXPECT_EQ(halvenmoor::fileName(halvenmoor::supertonic3DefaultVoice), "voice_styles/M1.json");
    EXPECT_EQ(halvenmoor::fromRawValue<Supertonic3Quantization>("int6"), Supertonic3Quantization::int6);
    EXPECT_EQ(halvenmoor::fromRawValue<Supertonic3Quantization>("int2"), std::nullopt);

    EXPECT_EQ(Supertonic3VectorEstimator::defaultOption().veVariant(), "ane-int4");
    EXPECT_EQ(Supertonic3VectorEstimator::dynamic(Supertonic3Quantization::int8).veVariant(), "dyn-int8");
    // The fp16 form has no variant name, so callers must handle the empty optional.
    EXPECT_EQ(Supertonic3VectorEstimator::fp16Dynamic().veVariant(), std::nullopt);
    // Equality has to cover both the kind of estimator and its quantization; the two inequalities
    // below change one of them at a time.
    const auto dyn8 = Supertonic3VectorEstimator::dynamic(Supertonic3Quantization::int8);
    EXPECT_EQ(dyn8, Supertonic3VectorEstimator::dynamic(Supertonic3Quantization::int8));
    EXPECT_NE(dyn8, Supertonic3VectorEstimator::aneBucketed(Supertonic3Quantization::int8));
    EXPECT_NE(dyn8, Supertonic3VectorEstimator::dynamic(Supertonic3Quantization::int6));
}

// A style file with the given shapes and `ttlRows` rows of text-to-latent data.
std::string supertonic3StyleJson(std::vector<int> ttlDims, std::vector<int> dpDims, int ttlRows = 50) {
    // `dims` is written as given and is independent of the rows produced, so a test can declare
    // one shape and store another.
    const auto component = [](const std::vector<int>& dims, int rows, int width, float value) {
        nlohmann::json plane = nlohmann::json::array();
        // Each row holds its own constant, the start value plus the row number, so a value shows
        // which row it came from: style_ttl row 1 holds 0.5 + 1 = 1.5.
        for (int r = 0; r < rows; ++r) plane.push_back(std::vector<float>(static_cast<std::size_t>(width), value + r));
        return nlohmann::json{{"data", nlohmann::json::array({plane})}, {"dims", dims}, {"type", "float32"}};
    };
    return nlohmann::json{{"style_ttl", component(ttlDims, ttlRows, 256, 0.5f)}, {"style_dp", component(dpDims, 8, 16, -1)}}
        .dump();
}

TEST(Supertonic3Configuration, VoiceStylesLoadOnlyWithTheirShapes) {
    testsupport::TemporaryDirectory dir;
    // Returns the path so that the call can sit directly inside load(); the temporary stream has
    // closed the file by then.
    const auto write = [&](const std::string& name, const std::string& text) {
        const auto file = dir.path() / "voice_styles" / name;
        std::filesystem::create_directories(file.parent_path());
        std::ofstream(file) << text;
        return file;
    };
    const auto style = Supertonic3VoiceStyle::load(write("M1.json", supertonic3StyleJson({1, 50, 256}, {1, 8, 16})));
    // The name comes from the file name without its extension, as the JSON holds no name.
    EXPECT_EQ(style.name, "M1");
    // Fatal on mismatch, because the next line indexes into the vector.
    ASSERT_EQ(style.ttlValues.size(), 50u * 256);
    EXPECT_EQ(style.ttlValues[256], 1.5f); // row-major: the second row starts after 256 values
    EXPECT_EQ(style.dpDims, (std::vector<std::int64_t>{1, 8, 16}));
    // Loading checks the declared dims, not the number of values: three rows under dims of 50
    // still load, as 3 × 256 = 768 values.
    EXPECT_EQ(Supertonic3VoiceStyle::load(write("short.json", supertonic3StyleJson({1, 50, 256}, {1, 8, 16}, 3)))
                  .ttlValues.size(),
              3u * 256);

    // Both shapes are wrong here, and style_ttl must be the one reported, which fixes the order of
    // the checks. The next case corrects style_ttl so that the style_dp check is reached.
    auto error = supertonic3test::supertonic3Failure([&] { Supertonic3VoiceStyle::load(write("a.json", supertonic3StyleJson({1, 50, 128}, {1, 9, 16}))); });
    EXPECT_EQ(error.kind(), Kind::voiceStyleShapeMismatch);
    EXPECT_EQ(error.detail(), "style_ttl");
    error = supertonic3test::supertonic3Failure([&] { Supertonic3VoiceStyle::load(write("b.json", supertonic3StyleJson({1, 50, 256}, {1, 9, 16}))); });
    EXPECT_EQ(std::string(error.what()), "Supertonic3 voice style style_dp shape mismatch: expected [1, 8, 16], got [1, 9, 16]");
    // Valid JSON without the needed fields is a load failure, not a shape mismatch, and the ":
    // decode: " marker tells it from other load failures. A file that does not exist gives the
    // same kind.
    error = supertonic3test::supertonic3Failure([&] { Supertonic3VoiceStyle::load(write("c.json", R"({"style_ttl": {}})")); });
    EXPECT_EQ(error.kind(), Kind::voiceStyleLoadFailed);
    EXPECT_NE(std::string(error.what()).find(": decode: "), std::string::npos) << error.what();
    EXPECT_EQ(supertonic3test::supertonic3Failure([&] { Supertonic3VoiceStyle::load(dir.path() / "none.json"); }).kind(),
              Kind::voiceStyleLoadFailed);
}

TEST(Supertonic3Text, PreprocessingNormalisesAndTags) {
    // A full stop is added before the closing tag unless the text already ends in closing
    // punctuation, where », 」 and a double quote count too. Symbols such as _ [ ] | / # become
    // spaces and runs of whitespace shrink to one, so "a_b [c]|d/e#f" becomes "a b c d e f.". The
    // ligature is split by compatibility decomposition, the long dash becomes a hyphen, and the
    // heart and emoji vanish along with the space they leave behind.
    const struct {
        const char* text;
        const char* expected;
    } cases[] = {
        {"Hello world", "<en>Hello world.</en>"},
        {"  Hi , there !  ", "<en>Hi, there!</en>"},
        {"Fin \u00BB", "<en>Fin \u00BB</en>"},
        {"\u300C\u3053\u3093\u306B\u3061\u306F\u300D", "<en>\u300C\u3053\u3093\u306B\u3061\u306F\u300D</en>"},
        {"it''s", "<en>it's.</en>"},
        {"say \"\"\"yes\"", "<en>say \"yes\"</en>"},
        {"see e.g., this", "<en>see for example, this.</en>"},
        {"mail me@home", "<en>mail me at home.</en>"},
        {"\uFB01ne \u2014 ok\u2665 \U0001F600", "<en>fine - ok.</en>"},
        {"a_b [c]|d/e#f", "<en>a b c d e f.</en>"},
        {"line\n\tbreak", "<en>line break.</en>"},
    };
    for (const auto& c : cases) EXPECT_EQ(Supertonic3UnicodeProcessor::preprocess(c.text, "en"), c.expected) << c.text;
}

TEST(Supertonic3Text, ProcessingMapsScalarsIntoFixedRows) {
    Supertonic3UnicodeProcessor processor;
    // The offset of 1000 keeps real ids apart from the padding 0 and the unknown marker -1. The
    // table ends at 127, so scalars beyond ASCII have no entry.
    for (std::int64_t v = 0; v < 128; ++v) processor.indexer.push_back(v + 1000);
    // Texts and languages are paired by position. The first text is shorter than a row of 128 and
    // the second longer, so one call covers both padding and cutting.
    const auto batch = processor.process({"Hi", std::string(200, 'a') + "\u00E9"}, {"en", "de"});
    ASSERT_EQ(batch.textIds.size(), 2u);
    // "<en>Hi.</en>" is 12 scalars.
    EXPECT_EQ(batch.textIds[0][0], 1000 + '<');
    // Four scalars of opening tag, three of "Hi." and five of closing tag fill indexes 0 to 11, so
    // index 12 is the first padded one, with id 0 and mask 0.
    EXPECT_EQ(batch.textIds[0][11], 1000 + '>');
    EXPECT_EQ(batch.textIds[0][12], 0);
    EXPECT_EQ(batch.textMask[0][0][11], 1.0f);
    EXPECT_EQ(batch.textMask[0][0][12], 0.0f);
    // A long text fills the row; nothing of its end or closing tag is kept.
    EXPECT_EQ(batch.textIds[1][127], 1000 + 'a');
    // After "<de>", the 200 letters would take indexes 4 to 203, so the row is cut inside them and
    // its mask is set up to the last entry.
    EXPECT_EQ(batch.textMask[1][0][127], 1.0f);
    // A scalar past the table maps to -1 and still counts in the mask.
    const auto accented = processor.process({"\u00E9"}, {"fr"});
    EXPECT_EQ(accented.textIds[0][4], 1000 + 'e'); // NFKD: "e", then U+0301 past the table
    EXPECT_EQ(accented.textIds[0][5], -1);
    EXPECT_EQ(accented.textMask[0][0][5], 1.0f);

    // Codes are matched exactly: "EN" fails although "en" is available, and "zh" is not in the
    // list at all.
    for (const auto* code : {"EN", "zh"}) {
        const auto error = supertonic3test::supertonic3Failure([&] { processor.process({"x"}, {code}); });
        EXPECT_EQ(error.kind(), Kind::unsupportedLanguage);
        EXPECT_NE(std::string(error.what()).find(supertonic3LanguageList), std::string::npos);
    }
    // Removing the emoji leaves nothing. Emptiness has to be judged before the full stop and the
    // tags are added, since the text would not be empty after that.
    EXPECT_EQ(supertonic3test::supertonic3Failure([&] { processor.process({"\U0001F600\U0001F680"}, {"en"}); }).kind(), Kind::emptyText);
    // One text with no language is a caller's mistake, reported as std::invalid_argument rather
    // than as a Supertonic3Error.
    EXPECT_THROW(processor.process({"a"}, {}), std::invalid_argument);
}

TEST(Supertonic3Text, IndexerFileIsAnArrayOfIntegers) {
    testsupport::TemporaryDirectory dir;
    const auto path = (dir.path() / "unicode_indexer.json").string();
    std::ofstream(path) << "[5, -1, 7]";
    // A negative entry is a valid value and must come through unchanged.
    EXPECT_EQ(Supertonic3UnicodeProcessor::loadIndexer(path), (std::vector<std::int64_t>{5, -1, 7}));
    // An object, a fraction among the integers, and a cut-off array. Opening the stream again
    // truncates the file, so each round sees only its own text.
    for (const auto* broken : {"{\"a\": 1}", "[1, 2.5]", "[1,"}) {
        std::ofstream(path) << broken;
        EXPECT_EQ(supertonic3test::supertonic3Failure([&] { Supertonic3UnicodeProcessor::loadIndexer(path); }).kind(),
                  Kind::unicodeIndexerLoadFailed)
            << broken;
    }
}

TEST(Supertonic3Text, ChunksPackParagraphsSentencesCommasAndWords) {
    using Chunks = std::vector<std::string>;
    const std::string seventy(70, 'a');
    // The limit is inclusive: exactly 70 characters stay whole.
    EXPECT_EQ(halvenmoor::supertonic3Chunks(seventy, 70), Chunks{seventy});
    // Whitespace alone gives no chunks at all, not one empty chunk.
    EXPECT_EQ(halvenmoor::supertonic3Chunks("  \n\t ", 70), Chunks{});
    // 71 characters: one over-long word becomes a chunk of its own.
    EXPECT_EQ(halvenmoor::supertonic3Chunks(seventy + "a", 70), Chunks{seventy + "a"});
    // A line holding only spaces still separates paragraphs, and paragraphs are never joined,
    // although both together would fit into 70.
    EXPECT_EQ(halvenmoor::supertonic3Chunks("One.\n  \nTwo.", 70), (Chunks{"One.", "Two."}));
    // Characters, not bytes: 57 kana fit a limit of 57.
    std::string kana;
    // Each kana takes three bytes in UTF-8, so 57 of them are 171 bytes; a limit counted in bytes
    // would be far exceeded.
    for (int i = 0; i < 57; ++i) kana += "\u3042";
    EXPECT_EQ(halvenmoor::supertonic3Chunks(kana, 57).size(), 1u);
    // One character over the limit, but with no place to split, so it stays a single chunk. The
    // limit is therefore a target, and callers can receive longer chunks.
    EXPECT_EQ(halvenmoor::supertonic3Chunks(kana + "\u3042", 57).size(), 1u);

    // Over the limit: sentences are packed, "Dr." ends none.
    EXPECT_EQ(halvenmoor::supertonic3Chunks("I met Dr. Smith at noon. Then we ate a very long lunch together.", 40),
              (Chunks{"I met Dr. Smith at noon.", "Then we ate a very long lunch together."}));
    // "Aa. Bb." has 7 characters, and adding " Cc." would make 11, one over the limit, so a new
    // chunk starts there.
    EXPECT_EQ(halvenmoor::supertonic3Chunks("Aa. Bb. Cc. Dd.", 10), (Chunks{"Aa. Bb.", "Cc. Dd."}));
    // A sentence over the limit is packed by commas, a comma part over it by words.
    EXPECT_EQ(halvenmoor::supertonic3Chunks("red apples, green pears, yellow bananas", 20),
              (Chunks{"red apples", "green pears", "yellow bananas"}));
    // "one two" has 7 characters and " three" would bring it to 13, over the limit of 12.
    EXPECT_EQ(halvenmoor::supertonic3Chunks("one two three four five six seven", 12),
              (Chunks{"one two", "three four", "five six", "seven"}));
    // All levels at once. "Short one. Then" would fit into 20, but a sentence that must be split
    // starts a chunk of its own. "Then a sentence that" is exactly 20 characters, and "runs on and
    // on" is not joined with the next comma part, as that would make 29.
    EXPECT_EQ(halvenmoor::supertonic3Chunks("Short one. Then a sentence that runs on and on, and on again.", 20),
              (Chunks{"Short one.", "Then a sentence that", "runs on and on", "and on again."}));
}

} // namespace
