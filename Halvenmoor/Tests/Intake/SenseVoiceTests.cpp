// SenseVoice with tiny stand-in models run by onnxruntime. The preprocessor cuts the scaled
// samples into 560-wide frames and keeps what lies above half of full scale, so a sample of 1.0
// survives only when the recognizer scaled it; the encoder puts four query frames in front (the
// first one-hot at the language code it is given) and reads each frame's first values as logits.

#include "Halvenmoor/ASR/Recognizer/ASRError.hpp"
#include "Halvenmoor/ASR/SenseVoice/SenseVoiceManager.hpp"
#include "Halvenmoor/ModelHub/ModelHub.hpp"
#include "Halvenmoor/Tests/Download/FakeHub.hpp"
#include "Halvenmoor/Tests/ModelHub/LogCapture.hpp"
#include "TestSupport/Onnx/OnnxModelBuilder.hpp"
#include "TestSupport/ScopedEnvironment.hpp"
#include "TestSupport/TemporaryDirectory.hpp"
#include "TestSupport/WavFile.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace {

namespace fs = std::filesystem;
using halvenmoor::SenseVoiceManager;
using halvenmoor::SenseVoiceModels;
using halvenmoor::SenseVoiceEncoderPrecision;
using halvenmoor::SenseVoiceTranscription;
using testsupport::OnnxElementType;
using testsupport::OnnxModelBuilder;

// Must equal the number of entries in pieces(). It is also the logit width and the one-hot depth,
// so all three change together.
constexpr int vocabularySize = 10;
constexpr int featureDim = 560;

// The position of a piece is its id, and the tests spell their audio in these ids: 3 then 4 reads
// as "hello". Id 0 has to stay the blank.
const std::vector<std::string>& pieces() {
    static const std::vector<std::string> value = {"<blank>", "<|en|>",  "<|Speech|>", "\u2581hel", "lo",
                                                   "\u2581world", "!",   "<|woitn|>",  "\u2581again", "<|NEUTRAL|>"};
    return value;
}

// The reshape needs a sample count that is a multiple of 560. An unscaled 1.0 becomes 1 - 16384,
// which Relu turns into 0; the frame then ties at zero, reads as id 0 and its piece is lost.
OnnxModelBuilder preprocessor() {
    OnnxModelBuilder builder;
    builder.addInput("waveform", OnnxElementType::float32, {1, "samples"})
        .addInitializer("frameShape", OnnxElementType::int64, {3}, {1, -1, featureDim})
        .addInitializer("half", OnnxElementType::float32, {}, {16384})
        .addNode("Reshape", {"waveform", "frameShape"}, {"frames"})
        .addNode("Sub", {"frames", "half"}, {"shifted"})
        .addNode("Relu", {"shifted"}, {"features"})
        .addOutput("features", OnnxElementType::float32, {1, "frames", featureDim});
    return builder;
}

// A bucket of 128 frames gives 132 output frames: the language query, three zero queries and 128
// rows cut to their first ten values. The zero queries read as blank because a tie takes the
// lowest id. Language code 0 makes the first query blank too, while 1 makes it the en tag.
// speech_lengths and textnorm feed no node.
OnnxModelBuilder encoder() {
    OnnxModelBuilder builder;
    builder.addInput("speech", OnnxElementType::float32, {1, "bucket", featureDim})
        .addInput("speech_lengths", OnnxElementType::int32, {1})
        .addInput("language", OnnxElementType::int32, {1})
        .addInput("textnorm", OnnxElementType::int32, {1})
        .addInitializer("depth", OnnxElementType::int64, {1}, {vocabularySize})
        .addInitializer("onOff", OnnxElementType::float32, {2}, {0, 100})
        .addInitializer("queryShape", OnnxElementType::int64, {3}, {1, 1, vocabularySize})
        .addInitializer("otherQueries", OnnxElementType::float32, {1, 3, vocabularySize},
                        std::vector<double>(3 * vocabularySize, 0.0))
        .addInitializer("starts", OnnxElementType::int64, {1}, {0})
        .addInitializer("ends", OnnxElementType::int64, {1}, {vocabularySize})
        .addInitializer("axes", OnnxElementType::int64, {1}, {2})
        .addNode("Cast", {"language"}, {"languageIndex"}, {{"to", std::int64_t{7}}})
        .addNode("OneHot", {"languageIndex", "depth", "onOff"}, {"languageHot"})
        .addNode("Reshape", {"languageHot", "queryShape"}, {"firstQuery"})
        .addNode("Slice", {"speech", "starts", "ends", "axes"}, {"audioLogits"})
        .addNode("Concat", {"firstQuery", "otherQueries", "audioLogits"}, {"ctc_logits"}, {{"axis", std::int64_t{1}}})
        .addOutput("ctc_logits", OnnxElementType::float32, {1, "outFrames", vocabularySize});
    return builder;
}

// A second call on the same folder replaces the vocabulary, since opening the stream truncates the
// file. The stream is a temporary, so the file is closed before the function returns.
void writeVocabulary(const fs::path& folder, const nlohmann::json& json) {
    fs::create_directories(folder);
    std::ofstream(folder / "vocab.json") << json.dump();
}

/// A model folder with the preprocessor, the encoder of `precision` and the array vocabulary.
void writeModelFolder(const fs::path& folder, SenseVoiceEncoderPrecision precision, bool encoderAsPackage = false) {
    preprocessor().writeBundle(folder / "SenseVoicePreprocessor.mlmodelc");
    // The base name differs by precision, SenseVoiceSmall for fp16 and SenseVoiceSmall_int8 for
    // int8. The package suffix applies to the encoder alone.
    encoder().writeBundle(folder / (std::string(halvenmoor::encoderBaseName(precision)) +
                                    (encoderAsPackage ? ".mlpackage" : ".mlmodelc")));
    writeVocabulary(folder, pieces());
}

/// One frame per id: 1.0 at the id's position, silence elsewhere.
std::vector<float> framesFor(const std::vector<int>& ids) {
    std::vector<float> audio(ids.size() * featureDim, 0.0f);
    // Ids {3, 4} give 1120 samples with 1.0 at 3 and at 560 + 4 = 564. An id must be below ten,
    // because the encoder cuts off the rest of the frame.
    for (std::size_t frame = 0; frame < ids.size(); ++frame) audio[frame * featureDim + ids[frame]] = 1.0f;
    return audio;
}

TEST(SenseVoiceTest, FixedSizesBucketsAndPrecisions) {
    struct Case {
        int frames;
        int bucket;
    };
    // The smallest bucket that holds the frames is chosen: 128 still fits the first, 129 moves up
    // to 256. Beyond 1800 the largest is returned although it is too small, so the features must
    // be cut to fit.
    for (const Case& c : {Case{0, 128}, {128, 128}, {129, 256}, {512, 512}, {1024, 1024}, {1025, 1800}, {5000, 1800}})
        EXPECT_EQ(halvenmoor::SenseVoiceConfig::pickBucket(c.frames), c.bucket) << c.frames;

    EXPECT_EQ(halvenmoor::fromRawValue<SenseVoiceEncoderPrecision>("int8"), SenseVoiceEncoderPrecision::int8);
    EXPECT_EQ(halvenmoor::fromRawValue<SenseVoiceEncoderPrecision>("FP16"), std::nullopt);
    EXPECT_EQ(SenseVoiceModels::requiredFileNames(SenseVoiceEncoderPrecision::fp32),
              (std::set<std::string>{"SenseVoicePreprocessor.mlmodelc", "SenseVoiceSmall_fp32.mlmodelc", "vocab.json"}));
    EXPECT_EQ(halvenmoor::encoderComputeUnits(SenseVoiceEncoderPrecision::fp32), platform::MLComputeUnits::all);
    EXPECT_EQ(halvenmoor::encoderComputeUnits(SenseVoiceEncoderPrecision::int8),
              platform::MLComputeUnits::cpuAndNeuralEngine);
}

TEST(SenseVoiceTest, TagsComeOutOfTheTextAndTheFirstLanguageTagWins) {
    struct Case {
        std::string decoded;
        SenseVoiceTranscription expected;
    };
    // A tag is the text between the markers when it holds no bar: x|y stays in the text, while an
    // empty pair is a tag with an empty name. The language en is taken over an earlier Speech, but
    // without a language the first tag is reported, as with EMO_UNKNOWN. Removing a tag keeps the
    // spaces on both sides, hence two between b and c. The trim takes tabs and ideographic spaces,
    // not line breaks.
    const std::vector<Case> cases = {
        {"plain words", {"plain words", std::nullopt, {}}},
        {"<|Speech|><|en|> hello <|woitn|>", {"hello", "en", {"Speech", "en", "woitn"}}},
        {"<|EMO_UNKNOWN|>text", {"text", "EMO_UNKNOWN", {"EMO_UNKNOWN"}}},
        {"<|nospeech|><|ja|>", {"", "nospeech", {"nospeech", "ja"}}},
        {"a <|x|y|> b <||> c", {"a <|x|y|> b  c", "", {""}}},
        {"\t<|yue|>\u3000line\n", {"line\n", "yue", {"yue"}}},
    };
    for (const auto& c : cases) EXPECT_EQ(SenseVoiceManager::parseTags(c.decoded), c.expected) << c.decoded;
}

TEST(SenseVoiceTest, FrameIdsCollapseRepeatsAndDropBlanks) {
    // Frames 1 and 2 are one run and give a single 5; the blank at frame 3 ends it, so the 5 at
    // frame 4 counts again. Repeats must be merged before blanks are dropped, or the two 5s would
    // become one.
    const std::vector<int> best = {0, 5, 5, 0, 5, 7, 7};
    platform::MLMultiArray logits({1, 9, vocabularySize}, platform::MLMultiArrayDataType::float32);
    for (std::size_t frame = 0; frame < best.size(); ++frame)
        logits.setValue(frame * vocabularySize + best[frame], 3.0f);
    // Frame 7 would add another id, but only the valid frames are read; a tie takes the lower id.
    logits.setValue(7 * vocabularySize + 2, 1.0f);
    logits.setValue(7 * vocabularySize + 4, 1.0f);
    EXPECT_EQ(SenseVoiceManager::collapsedTokenIds(logits, 7), (std::vector<int>{5, 5, 7}));
    EXPECT_EQ(SenseVoiceManager::collapsedTokenIds(logits, 8), (std::vector<int>{5, 5, 7, 2}));

    // The same seven frames as half floats, which covers the other element type. The count of 100
    // lies past the end, so reading has to stop at the array's own seven frames.
    platform::MLMultiArray halfLogits({1, 7, vocabularySize}, platform::MLMultiArrayDataType::float16);
    halfLogits.copyValues(*[&] {
        // Copying by flat index works because both arrays have rows of ten: the first 70 values of
        // logits are its frames 0 to 6.
        auto part = std::make_shared<platform::MLMultiArray>(std::vector<std::int64_t>{1, 7, vocabularySize},
                                                             platform::MLMultiArrayDataType::float32);
        for (std::size_t index = 0; index < part->count(); ++index) part->setValue(index, logits.value<float>(index));
        return part;
    }());
    EXPECT_EQ(SenseVoiceManager::collapsedTokenIds(halfLogits, 100), (std::vector<int>{5, 5, 7}));
}

TEST(SenseVoiceTest, TranscribesScaledAudioThroughBothModels) {
    testsupport::TemporaryDirectory folder;
    writeModelFolder(folder.path(), SenseVoiceEncoderPrecision::fp16);
    const auto models = SenseVoiceModels::load(folder.path(), SenseVoiceEncoderPrecision::fp16);
    EXPECT_EQ(models.preprocessor->configuration().computeUnits, platform::MLComputeUnits::cpuOnly);
    EXPECT_EQ(models.encoder->configuration().computeUnits, platform::MLComputeUnits::cpuAndNeuralEngine);

    SenseVoiceManager manager(models, halvenmoor::SenseVoiceConfig::defaultLanguage,
                              halvenmoor::SenseVoiceConfig::defaultTextNorm);
    // The frames collapse to 2, 3, 4, 5, 6, 7: the Speech tag, "hello world!" and the woitn tag.
    // No language tag is among them, so the first tag, Speech, is reported as the language.
    const auto audio = framesFor({2, 0, 3, 3, 4, 0, 5, 6, 6, 7});
    EXPECT_EQ(manager.transcribeDetailed(audio), (SenseVoiceTranscription{"hello world!", "Speech", {"Speech", "woitn"}}));

    // The language code reaches the encoder, whose first query frame then names it.
    SenseVoiceManager english(models, 1, 15);
    // Id 1 from the first query comes ahead of the audio ids, so en heads the tags and replaces
    // Speech as the language.
    EXPECT_EQ(english.transcribeDetailed(audio), (SenseVoiceTranscription{"hello world!", "en", {"en", "Speech", "woitn"}}));

    // From a file: decoded to 16 kHz mono, then the same road.
    const fs::path wav = folder.path() / "speech.wav";
    // At 16 kHz, mono and in float samples the file needs no resampling, which matters because a
    // marker moved by one sample would name another id.
    testsupport::writeWav(wav, framesFor({3, 4, 0, 8}), {16000, 1, testsupport::WavSampleFormat::float32});
    EXPECT_EQ(manager.transcribe(wav), "hello again");
    EXPECT_EQ(manager.transcribe(std::vector<float>{}), "");
}

TEST(SenseVoiceTest, FeaturesBeyondTheLongestInputAreCutWithAWarning) {
    testsupport::TemporaryDirectory folder;
    writeModelFolder(folder.path(), SenseVoiceEncoderPrecision::int8);
    SenseVoiceManager manager(SenseVoiceModels::load(folder.path(), SenseVoiceEncoderPrecision::int8), 0, 15);
    std::vector<int> ids(2000, 0);
    ids[1799] = 8;  // the last frame kept
    ids[1850] = 5;  // cut away
    halvenmoor::testing::LogCapture logs;
    // Behind the four queries the kept id sits in output frame 1803, so the frames to read must be
    // counted as 1804; with 1800 the word would be lost.
    EXPECT_EQ(manager.transcribe(framesFor(ids)), "again");
    EXPECT_TRUE(halvenmoor::testing::contains(logs.messages("SenseVoiceManager"),
                                              "Audio exceeds max length; truncating 2000 \u2192 1800 frames"));
}

TEST(SenseVoiceTest, LoadingFindsPackagesAndReportsWhatIsMissingOrBroken) {
    testsupport::TemporaryDirectory folder;
    writeModelFolder(folder.path(), SenseVoiceEncoderPrecision::fp16, true);
    EXPECT_NO_THROW(SenseVoiceModels::load(folder.path(), SenseVoiceEncoderPrecision::fp16));

    // Returns the error text, or a fixed phrase when loading succeeds. An exception of another
    // type leaves the lambda and fails the test.
    const auto message = [&](SenseVoiceEncoderPrecision precision) {
        try {
            SenseVoiceModels::load(folder.path(), precision);
        } catch (const halvenmoor::ASRError& error) {
            return std::string(error.what());
        }
        return std::string("no error");
    };
    EXPECT_EQ(message(SenseVoiceEncoderPrecision::int8), "ASR processing failed: SenseVoice model not found: SenseVoiceSmall_int8");

    // Both vocabulary forms give one dictionary; keys that are not decimal ids are skipped.
    nlohmann::json object = nlohmann::json::object();
    // Id 1 is written as "+1" because a signed key still counts as a decimal id. Were it skipped,
    // the two dictionaries compared below would differ.
    for (std::size_t id = 0; id < pieces().size(); ++id) object[id == 1 ? "+1" : std::to_string(id)] = pieces()[id];
    object["12a"] = "skipped";
    writeVocabulary(folder.path(), object);
    const auto fromObject = SenseVoiceModels::loadVocabulary(folder.path());
    writeVocabulary(folder.path(), pieces());
    EXPECT_EQ(fromObject, SenseVoiceModels::loadVocabulary(folder.path()));

    // A scalar, an array with a number in it, and the object {"0": 1}, which the json type builds
    // from a list of pairs that start with a string.
    for (const auto& broken : {nlohmann::json(3), nlohmann::json::array({"a", 2}), nlohmann::json{{"0", 1}}}) {
        writeVocabulary(folder.path(), broken);
        EXPECT_EQ(message(SenseVoiceEncoderPrecision::fp16),
                  "ASR processing failed: Failed to parse vocab.json (expected array or dict)");
    }
    fs::remove(folder.path() / "vocab.json");
    EXPECT_THROW(SenseVoiceModels::loadVocabulary(folder.path()), std::exception);
}

// Gives each test its own home folder and a hub serving the fp16 files. The order of the members
// matters: scopedHome needs the path of home, and the constructor body needs environment and hub.
// Destruction runs in reverse, so the home folder goes last.
class SenseVoiceHubTest : public ::testing::Test {
protected:
    SenseVoiceHubTest() {
        environment.unset("CI");
        testsupport::TemporaryDirectory bundles;
        writeModelFolder(bundles.path(), SenseVoiceEncoderPrecision::fp16);
        hub.addFilesFrom(bundles.path(),
                         {"SenseVoicePreprocessor.mlmodelc/model.onnx", "SenseVoiceSmall.mlmodelc/model.onnx", "vocab.json"});
        hub.publish();
    }

    testsupport::TemporaryDirectory home;
    testsupport::ScopedHome scopedHome{home.path().string()};
    testsupport::ScopedEnvironment environment;
    halvenmoor::testing::FakeHub hub{halvenmoor::remotePath(halvenmoor::Repo::senseVoiceSmall),
                                     std::string(halvenmoor::revision(halvenmoor::Repo::senseVoiceSmall))};
};

TEST_F(SenseVoiceHubTest, FetchesTheModelsOnceAndRecognisesWithThem) {
    const fs::path folder = SenseVoiceModels::modelFolder();
    EXPECT_EQ(folder, home.path() / ".local/share/Halvenmoor/Models/sensevoice-small");
    EXPECT_FALSE(SenseVoiceModels::modelsExist(folder, SenseVoiceEncoderPrecision::fp16));

    const auto manager = SenseVoiceManager::load(SenseVoiceEncoderPrecision::fp16);
    EXPECT_EQ(manager->language(), 0);
    EXPECT_EQ(manager->textNorm(), 15);
    EXPECT_EQ(manager->transcribe(framesFor({3, 4})), "hello");
    EXPECT_TRUE(SenseVoiceModels::modelsExist(folder, SenseVoiceEncoderPrecision::fp16));
    // Presence is judged for one precision: the int8 encoder was not fetched, although the
    // preprocessor and vocabulary are there.
    EXPECT_FALSE(SenseVoiceModels::modelsExist(folder, SenseVoiceEncoderPrecision::int8));

    // Without this the requests made by load would be counted too. The forced download then gives
    // 3, one for each file the fixture added.
    hub.server.clearRequests();
    EXPECT_EQ(SenseVoiceModels::download(SenseVoiceEncoderPrecision::fp16), folder);
    EXPECT_EQ(hub.fileRequests(), 0u) << "present: nothing fetched";
    EXPECT_EQ(SenseVoiceModels::download(SenseVoiceEncoderPrecision::fp16, true), folder);
    EXPECT_EQ(hub.fileRequests(), 3u) << "forced: everything fetched again";
}

} // namespace
