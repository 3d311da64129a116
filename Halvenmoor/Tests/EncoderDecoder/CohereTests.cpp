// Cohere: the configuration, the log-mel front end against a plain DFT written out here, and
// the pipeline with tiny stand-in models run by onnxruntime. The encoder hands on a slice of its
// features; the decoder adds one to each of its 16 caches and answers from a table row chosen
// by (key cache of layer 0 + value cache of layer 7 + position) / 3, which is the position only
// when every cache came back from the previous step, plus a second block of rows when the cross
// mask hides frames (a window shorter than 35 s).

#include "Halvenmoor/ASR/EncoderDecoder/Cohere/CoherePipeline.hpp"
#include "TestSupport/Onnx/OnnxModelBuilder.hpp"
#include "TestSupport/TemporaryDirectory.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cmath>
#include <complex>
#include <fstream>
#include <map>
#include <numbers>

namespace cohere_tests {

namespace fs = std::filesystem;
using halvenmoor::CohereAsrError;
using halvenmoor::CohereMelSpectrogram;
using halvenmoor::CoherePipeline;
using Language = halvenmoor::CohereAsrConfig::Language;
using testsupport::OnnxElementType;
using testsupport::OnnxModelBuilder;

// Fields are filled by position, so this list must keep the order in which Config declares them.
// Only the window length and the hop vary between tests; a test that needs another value changes
// the returned copy, as the one for preemph does.
CohereMelSpectrogram::Config modelMelConfig(int winLength = 400, int hop = 160) {
    return {16000, winLength, hop, 128, 0.0f, 8000.0f, 0.97f, 2.0f, 5.960464477539063e-08f, 1e-5f};
}

// Returns the message of whatever std::exception the action throws. An action that finishes
// normally gives "no error", so a comparison with an expected message also fails when nothing was
// thrown. Exceptions of other types pass through and fail the test by themselves.
std::string failureOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const std::exception& error) {
        return error.what();
    }
    return "no error";
}

TEST(CohereConfigTest, LanguagesAndTheirPrompts) {
    using namespace halvenmoor::CohereAsrConfig;
    EXPECT_EQ(halvenmoor::fromRawValue<Language>("en"), Language::english);
    // The lookup is case-sensitive, and an unknown or empty code gives nullopt instead of a
    // default language.
    EXPECT_EQ(halvenmoor::fromRawValue<Language>("EN"), std::nullopt);
    EXPECT_EQ(halvenmoor::fromRawValue<Language>(""), std::nullopt);
    // Slots 4 and 5 both hold the language's token, 62 for English. The loop below relies on these
    // two indices.
    EXPECT_EQ(promptSequence(Language::english), (std::array<int, 10>{13764, 7, 4, 16, 62, 62, 5, 9, 11, 13}));
    const auto languages = halvenmoor::allCases<Language>();
    ASSERT_EQ(languages.size(), 14u);
    EXPECT_EQ(languages.front(), Language::english);
    EXPECT_EQ(languages.back(), Language::korean);
    for (const auto language : languages) {
        // Going to the raw code and back must return the same language, which also rules out two
        // languages sharing one code.
        EXPECT_EQ(halvenmoor::fromRawValue<Language>(rawValue(language)), language);
        auto prompt = promptSequence(language);
        EXPECT_EQ(prompt[4], tokenId(language));
        EXPECT_EQ(prompt[5], tokenId(language));
        // Putting English's 62 into both language slots must give back the English prompt exactly,
        // so this proves that languages differ in these two slots and nowhere else.
        prompt[4] = prompt[5] = 62;
        EXPECT_EQ(prompt, promptSequence(Language::english)) << englishName(language);
    }
    EXPECT_EQ(englishName(Language::vietnamese), "Vietnamese");
    EXPECT_EQ(tokenId(Language::spanish), 169);
    // The sample limit is derived from the seconds limit: 35 s at 16000 Hz is 560000 samples, the
    // length the tests below use for a full window.
    EXPECT_EQ(maxSamples, sampleRate * static_cast<int>(maxAudioSeconds));
    EXPECT_EQ(chunkHopSeconds, 30.0f);
}

/// The front end's arithmetic written out plainly in double precision, with a direct DFT.
std::vector<std::vector<double>> referenceMel(const CohereMelSpectrogram& mel, const std::vector<float>& audio) {
    const auto& config = mel.config();
    const int n = mel.nFFT();
    // Half a transform length of zeros goes on each side, so frame t is centred on sample t * hop.
    // Pre-emphasis subtracts a share of the previous sample; the first sample has none before it
    // and is kept as it is.
    std::vector<double> padded(audio.size() + static_cast<std::size_t>(n), 0.0);
    for (std::size_t i = 0; i < audio.size(); ++i)
        padded[static_cast<std::size_t>(n / 2) + i] = audio[i] - (i > 0 ? config.preemph * audio[i - 1] : 0.0);
    // The padding cancels out of this formula, leaving samples / hop + 1 frames: 1600 samples at
    // hop 160 give 11.
    const std::size_t frames = (padded.size() - static_cast<std::size_t>(n)) / static_cast<std::size_t>(config.hopLength) + 1;
    // Only whole hops count as valid, which is one frame fewer than are computed: 1600 samples
    // give 10 valid frames out of 11.
    const std::size_t valid = audio.size() / static_cast<std::size_t>(config.hopLength);
    std::vector<std::vector<double>> result(static_cast<std::size_t>(config.nMels), std::vector<double>(frames, 0.0));
    for (std::size_t t = 0; t < frames; ++t) {
        std::vector<double> power(static_cast<std::size_t>(n / 2 + 1));
        // The input is real, so the bins above n / 2 mirror the lower ones and can be left out.
        // For n = 512 that leaves 257 bins.
        for (int k = 0; k <= n / 2; ++k) {
            std::complex<double> sum = 0;
            for (int m = 0; m < n; ++m) {
                // The window here and the filter weights below are taken from the object under
                // test, so this reference checks the arithmetic and not those tables. The test
                // checks some properties of the tables separately.
                const double sample = padded[t * static_cast<std::size_t>(config.hopLength) + static_cast<std::size_t>(m)] *
                                      mel.paddedWindow()[static_cast<std::size_t>(m)];
                sum += sample * std::polar(1.0, -2 * std::numbers::pi * k * m / n);
            }
            power[static_cast<std::size_t>(k)] = std::norm(sum);
        }
        for (std::size_t band = 0; band < result.size(); ++band) {
            double energy = 0;
            for (std::size_t k = 0; k < power.size(); ++k) energy += mel.melFilter()[band][k] * power[k];
            // The guard keeps the logarithm finite when a band has no energy, as with silence.
            result[band][t] = std::log(energy + config.logZeroGuard);
        }
    }
    for (auto& row : result) {
        // The deviation divides by valid - 1, which would be zero for a single frame. With one
        // valid frame the row therefore keeps its plain log values.
        if (valid > 1) {
            double mean = 0;
            for (std::size_t t = 0; t < valid; ++t) mean += row[t] / static_cast<double>(valid);
            double squares = 0;
            for (std::size_t t = 0; t < valid; ++t) squares += (row[t] - mean) * (row[t] - mean);
            // The epsilon is added after the square root. A constant band has deviation 0, so its
            // frames become 0 / epsilon = 0 and not NaN.
            const double divisor = config.cmvnEpsilon + std::sqrt(squares / static_cast<double>(valid - 1));
            for (std::size_t t = 0; t < valid; ++t) row[t] = (row[t] - mean) / divisor;
        }
        // Frames past the valid ones are set to zero after normalising and take no part in the
        // mean or the deviation. As valid is one less than frames, this clears just the last
        // frame.
        for (std::size_t t = std::min(valid, frames); t < frames; ++t) row[t] = 0;
    }
    return result;
}

std::vector<float> chirp(std::size_t count) {
    std::vector<float> audio(count);
    for (std::size_t i = 0; i < count; ++i) {
        const double time = static_cast<double>(i) / 16000.0;
        audio[i] = static_cast<float>(0.4 * std::sin(2 * std::numbers::pi * (300 + 2000 * time) * time) +
                                      0.1 * std::sin(2 * std::numbers::pi * 3100 * time));
    }
    return audio;
}

TEST(CohereMelTest, MatchesAPlainDftOverValidAndPaddedFrames) {
    const CohereMelSpectrogram mel(modelMelConfig());
    // A window of 400 samples is analysed with a 512-point transform, and the spare 112 points are
    // split evenly. The window thus occupies indices 56 to 455, with zeros on both sides.
    EXPECT_EQ(mel.nFFT(), 512);
    const auto& window = mel.paddedWindow();
    EXPECT_EQ(window[55], 0.0f);
    EXPECT_EQ(window[56], 0.0f);  // the symmetric window's own first point
    EXPECT_GT(window[57], 0.0f);
    // A symmetric window of 400 points peaks between points 199 and 200, so neither reaches
    // exactly 1 and a tolerance is needed.
    EXPECT_NEAR(window[56 + 199], 1.0f, 1e-4);
    EXPECT_EQ(window[456], 0.0f);

    // Each band's weights are a triangle whose area normalisation makes it integrate to about 2 / width.
    for (const std::size_t band : {0u, 40u, 127u}) {
        const auto& weights = mel.melFilter()[band];
        EXPECT_GT(*std::max_element(weights.begin(), weights.end()), 0.0f) << band;
        EXPECT_GE(*std::min_element(weights.begin(), weights.end()), 0.0f) << band;
    }

    struct Case {
        std::size_t samples;
        std::size_t frames;
        int valid;
    };
    // The lengths sit around the first hop boundaries: 159 samples fill no hop and give one frame
    // with none valid, 160 give the single valid frame that skips normalisation, and 320 is the
    // shortest input that is normalised.
    for (const Case& c : {Case{159, 1, 0}, {160, 2, 1}, {320, 3, 2}, {1600, 11, 10}}) {
        const auto audio = chirp(c.samples);
        const auto output = mel.compute(audio);
        EXPECT_EQ(output.validFrames, c.valid) << c.samples;
        EXPECT_EQ(mel.validFrameCount(static_cast<long long>(c.samples)), c.valid);
        ASSERT_EQ(output.mel.size(), 128u);
        ASSERT_EQ(output.mel[0].size(), c.frames) << c.samples;
        const auto reference = referenceMel(mel, audio);
        // The tolerance grows with the size of the expected value, since the front end returns
        // float while the reference is computed in double.
        for (std::size_t band = 0; band < 128; ++band)
            for (std::size_t t = 0; t < c.frames; ++t)
                EXPECT_NEAR(output.mel[band][t], reference[band][t], 2e-3 * (1 + std::abs(reference[band][t])))
                    << c.samples << " samples, band " << band << ", frame " << t;
        EXPECT_EQ(output.mel[5].back(), 0.0f) << "the frame past the audio is zero";
    }
    // 160 samples: the one valid frame keeps its log-mel values; silence over 320 samples is
    // constant in every band and normalises to zero.
    EXPECT_LT(mel.compute(chirp(160)).mel[20][0], -1.0f);
    for (const auto& row : mel.compute(std::vector<float>(320, 0.0f)).mel)
        for (const float value : row) EXPECT_EQ(value, 0.0f);
    // Empty audio still gives one frame, by the samples / hop + 1 rule, and that frame is zero
    // because no frame is valid.
    EXPECT_EQ(mel.compute({}).mel[0], std::vector<float>{0.0f});
}

TEST(CohereMelTest, FixedLengthAndConstructionErrors) {
    const CohereMelSpectrogram mel(modelMelConfig());
    // A full window gives 560000 / 160 = 3500 valid frames and one more past the audio. Cutting to
    // 3500 drops only that zero frame, so the valid count is unchanged.
    const auto full = mel.compute(std::vector<float>(560000, 0.01f));
    EXPECT_EQ(full.mel[0].size(), 3501u);
    EXPECT_EQ(full.validFrames, 3500);
    const auto cut = CohereMelSpectrogram::padOrTruncate(full.mel, full.validFrames, 3500);
    EXPECT_EQ(cut.mel[127].size(), 3500u);
    EXPECT_EQ(cut.featureLength, 3500);

    const auto shortMel = mel.compute(chirp(1600));
    // Padding keeps the 11 computed frames at the front and fills up with zeros. The feature
    // length stays at the 10 valid frames, since the later steps work out from it how much of the
    // window is real audio.
    const auto padded = CohereMelSpectrogram::padOrTruncate(shortMel.mel, shortMel.validFrames, 3500);
    EXPECT_EQ(padded.featureLength, 10);
    ASSERT_EQ(padded.mel[3].size(), 3500u);
    EXPECT_EQ(std::vector<float>(padded.mel[3].begin(), padded.mel[3].begin() + 11), shortMel.mel[3]);
    EXPECT_TRUE(std::all_of(padded.mel[3].begin() + 11, padded.mel[3].end(), [](float v) { return v == 0.0f; }));
    // An empty matrix has no frames to count, so the length comes back as 0 although the caller
    // passed 5.
    EXPECT_EQ(CohereMelSpectrogram::padOrTruncate({}, 5, 10).featureLength, 0);
    EXPECT_THROW(CohereMelSpectrogram::padOrTruncate(shortMel.mel, 10, -1), std::invalid_argument);

    // A window length that is already a power of two is not raised further. Nothing is padded
    // then, and index 0 is the window's own first point, which is zero.
    EXPECT_EQ(CohereMelSpectrogram(modelMelConfig(512)).nFFT(), 512);
    EXPECT_EQ(CohereMelSpectrogram(modelMelConfig(512)).paddedWindow()[0], 0.0f);
    EXPECT_EQ(failureOf([] { CohereMelSpectrogram(modelMelConfig(1)); }), "vDSP.FFT setup failed for n=1");
    // The frame count divides by the hop, so a hop of zero must be refused when the object is
    // built.
    EXPECT_THROW(CohereMelSpectrogram(modelMelConfig(400, 0)), std::invalid_argument);
    auto config = modelMelConfig();
    config.preemph = 0.0f;
    const CohereMelSpectrogram plain(config);
    // Frame 2 is one of the 5 valid frames of 800 samples. In a padded frame both results would be
    // zero and the comparison would show nothing.
    EXPECT_NE(plain.compute(chirp(800)).mel[10][2], mel.compute(chirp(800)).mel[10][2]);
}

TEST(CohereDecodingRulesTest, PenaltyNgramBanAndByteText) {
    struct PenaltyCase {
        float penalty;
        std::vector<int> history;
        std::vector<float> expected;
    };
    const std::vector<float> logits = {2.0f, -2.0f, 4.0f, 0.0f};
    // Positive logits are divided by the penalty and negative ones multiplied, so a penalty above
    // 1 lowers both: 2 becomes 1 and -2 becomes -4. Token 1 stands twice in the history but is
    // penalised once, or it would reach -8. Ids 9 and -1 lie outside the logits and are skipped. A
    // penalty of 0.5 raises 4 to 8.
    for (const auto& c : std::vector<PenaltyCase>{{1.0f, {0, 1}, logits},
                                                  {2.0f, {}, logits},
                                                  {2.0f, {0, 1, 1, 9, -1}, {1.0f, -4.0f, 4.0f, 0.0f}},
                                                  {0.5f, {2, 3}, {2.0f, -2.0f, 8.0f, 0.0f}}}) {
        auto values = logits;
        CoherePipeline::applyRepetitionPenalty(values, c.history, c.penalty);
        EXPECT_EQ(values, c.expected) << c.penalty;
    }

    struct NgramCase {
        int n;
        std::vector<int> history;
        std::vector<int> banned;
    };
    // A token is banned if it would complete an n-gram already in the history. With n = 3 and 1 2
    // 3 1 2, the last two tokens were followed by 3 before, so 3 is banned. With n = 1 every token
    // seen is banned, and 13764, beyond the six logits, is ignored. An n of 0 turns the rule off.
    for (const auto& c : std::vector<NgramCase>{{0, {1, 2, 1}, {}},
                                                {1, {1, 4, 13764}, {1, 4}},
                                                {2, {1, 2, 1}, {2}},
                                                {2, {1}, {}},
                                                {3, {1, 2, 3, 1, 2}, {3}},
                                                {3, {1, 2, 3, 2, 1}, {}},
                                                {2, {5, 0, 5, 3, 5}, {0, 3}}}) {
        std::vector<float> values(6, 1.0f);
        CoherePipeline::applyNoRepeatNgram(values, c.history, c.n);
        std::vector<int> banned;
        // Bans are recognised by the exact value -1e9 that the rule writes. The scan goes upwards,
        // so the expected lists must be in ascending order: 0, 3 although the history meets 0 and
        // 3 after different 5s.
        for (std::size_t token = 0; token < values.size(); ++token)
            if (values[token] == -1e9f) banned.push_back(static_cast<int>(token));
        EXPECT_EQ(banned, c.banned) << c.n;
    }

    const CoherePipeline::Vocabulary vocabulary = {{3, "<|endoftext|>"}, {4, "▁never"},  {5, "<0xE4>"}, {6, "<0xBD>"},
                                                   {7, "<0xA0>"},        {8, "▁hello"},  {9, "<0xC3>"}, {10, "<0xA9>"},
                                                   {11, "<0xZZ>"},       {12, "<|en|>"}, {13, ""},      {14, "▁world"}};
    struct TextCase {
        std::vector<int> ids;
        std::string text;
    };
    // Byte pieces are gathered until they form a character: E4 BD A0 gives one, C3 A9 gives é. A
    // sequence broken off by the next word or by the end becomes a single U+FFFD. In the last case
    // id 4 is dropped although its piece reads as ordinary text, the unknown id 99 is passed over,
    // and the malformed byte piece stays as plain text. The space before the first word is
    // trimmed.
    for (const auto& c : std::vector<TextCase>{{{}, ""},
                                               {{5, 6, 7}, "你"},
                                               {{8, 9, 10, 14}, "hello\u00e9 world"},
                                               {{8, 9, 14}, "hello\uFFFD world"},
                                               {{8, 5, 6}, "hello\uFFFD"},
                                               {{3, 4, 12, 13, 99, 8, 11}, "hello<0xZZ>"}})
        EXPECT_EQ(CoherePipeline::decodeText(c.ids, vocabulary), c.text);
    // Lower-case hex digits are accepted, but a byte piece needs exactly two of them.
    EXPECT_EQ(CoherePipeline::byteValue("<0xff>"), std::uint8_t{255});
    EXPECT_EQ(CoherePipeline::byteValue("<0x1>"), std::nullopt);

    struct FramesCase {
        int featureLength;
        int sequence;
        int valid;
    };
    // The mel length is scaled to encoder frames: 100 * 438 / 3500 is about 12.5 and gives 13, so
    // a partly covered frame is not cut off. The result is held between 1 and the actual sequence
    // length, hence 1 for no features and 200 for the shorter sequence.
    for (const auto& c : std::vector<FramesCase>{{3500, 438, 438}, {100, 438, 13}, {0, 438, 1}, {3500, 200, 200}})
        EXPECT_EQ(CoherePipeline::encoderValidFrames(c.featureLength, c.sequence, 3500, 438), c.valid);
}

// ---- the pipeline with stand-in models ----

constexpr int vocabularySize = 32;
constexpr int positions = 108;

/// What the decoder predicts from the last prompt step on: for full windows, and for windows
/// whose cross mask hides frames.
const std::vector<int>& fullWindowScript() {
    // Id 3 ends the run. Ids 24 and 25 are the first two bytes of a three-byte character, so a
    // full window on its own ends in an incomplete one.
    static const std::vector<int> value = {20, 21, 22, 23, 24, 25, 3};
    return value;
}
const std::vector<int>& shortWindowScript() {
    // It opens with the 22 23 24 25 that closes the full-window script, which gives the joining
    // step an overlap to find. Id 26 then completes the character, and the second 22 gives the
    // repetition rules something to act on.
    static const std::vector<int> value = {22, 23, 24, 25, 26, 27, 22, 3};
    return value;
}

OnnxModelBuilder cohereEncoder(const std::string& outputName = "hidden_states") {
    OnnxModelBuilder builder;
    // The slice keeps the first 4 mel bands and 438 frames, and the transpose puts time before
    // features, giving the 1 x 438 x 4 shape the decoder takes. No node reads feature_length; it
    // is declared so that the pipeline can feed it. The output name is a parameter so that a test
    // can build an encoder without the expected output.
    builder.addInput("input_features", OnnxElementType::float32, {1, 128, 3500})
        .addInput("feature_length", OnnxElementType::int32, {1})
        .addInitializer("starts", OnnxElementType::int64, {3}, {0, 0, 0})
        .addInitializer("ends", OnnxElementType::int64, {3}, {1, 4, 438})
        .addInitializer("axes", OnnxElementType::int64, {3}, {0, 1, 2})
        .addNode("Slice", {"input_features", "starts", "ends", "axes"}, {"part"})
        .addNode("Transpose", {"part"}, {outputName}, {{"perm", std::vector<std::int64_t>{0, 2, 1}}})
        .addOutput(outputName, OnnxElementType::float32, {1, 438, 4});
    return builder;
}

// Builds both decoder variants: staticMask fixes the self-attention mask at 108 entries, otherwise
// its width is left open. Without withCaches only the input k_cache_0 is renamed; the graph still
// runs by itself, so the loader's name check is what must notice.
OnnxModelBuilder cohereDecoder(bool staticMask, bool withCaches = true) {
    std::vector<double> table(static_cast<std::size_t>(2 * positions * vocabularySize), 0.0);
    for (int block = 0; block < 2; ++block) {
        const auto& script = block == 0 ? fullWindowScript() : shortWindowScript();
        for (int position = 0; position < positions; ++position) {
            // The prompt has ten tokens at positions 0 to 9, so the answer at position 9 is the
            // first script entry and position 12 gives the fourth.
            const int step = std::max(0, position - 9);
            // Positions past the end of the script repeat its last entry, which is the end token.
            const int token = script[std::min<std::size_t>(static_cast<std::size_t>(step), script.size() - 1)];
            // The scripted token scores 5 and token 30 scores 4 in the same row, so 30 wins only
            // when a rule lowers the scripted one.
            table[static_cast<std::size_t>((block * positions + position) * vocabularySize + token)] = 5.0;
            // A runner-up, so bans and penalties have somewhere to go.
            table[static_cast<std::size_t>((block * positions + position) * vocabularySize + 30)] = 4.0;
        }
    }
    OnnxModelBuilder builder;
    // No node reads input_id, the encoder states or the self-attention mask. They are declared so
    // that onnxruntime checks the names, types and shapes the pipeline feeds. This is also why the
    // prompt's language cannot change the answer.
    builder.addInput("input_id", OnnxElementType::int32, {1, 1})
        .addInput("position_id", OnnxElementType::int32, {1, 1})
        .addInput("encoder_hidden_states", OnnxElementType::float32, {1, "frames", 4})
        .addInput("cross_attention_mask", OnnxElementType::float16, {1, 1, 1, "frames"})
        .addInput("attention_mask", OnnxElementType::float16, {1, 1, 1, staticMask ? testsupport::OnnxDimension(positions) : testsupport::OnnxDimension("seen")});
    builder.addInitializer("one", OnnxElementType::float16, {}, {1.0})
        .addInitializer("table", OnnxElementType::float32, {2 * positions, vocabularySize}, table)
        .addInitializer("corner", OnnxElementType::int64, {4}, {1, 1, 1, 1})
        .addInitializer("origin", OnnxElementType::int64, {4}, {0, 0, 0, 0})
        .addInitializer("cornerAxes", OnnxElementType::int64, {4}, {0, 1, 2, 3})
        .addInitializer("three", OnnxElementType::float32, {}, {3.0})
        .addInitializer("zero", OnnxElementType::float32, {}, {0.0})
        .addInitializer("blockRows", OnnxElementType::float32, {}, {static_cast<double>(positions)})
        .addInitializer("scalar", OnnxElementType::int64, {0}, {})
        .addInitializer("logitShape", OnnxElementType::int64, {3}, {1, 1, vocabularySize});
    const std::string firstKey = withCaches ? "k_cache_0" : "k_cache_x";
    // Each of the 16 caches comes back one higher than it went in, so a cache that starts at zero
    // holds the number of steps run so far. The output names stay regular even when the first
    // input is renamed.
    for (int layer = 0; layer < 8; ++layer)
        for (const std::string kind : {"k", "v"}) {
            const std::string name = layer == 0 && kind == "k" ? firstKey : kind + "_cache_" + std::to_string(layer);
            builder.addInput(name, OnnxElementType::float16, {1, 8, positions, 128})
                .addNode("Add", {name, "one"}, {kind + "_cache_" + std::to_string(layer) + "_out"})
                .addOutput(kind + "_cache_" + std::to_string(layer) + "_out", OnnxElementType::float16, {1, 8, positions, 128});
        }
    // One corner value each from the first and the last cache is added to the position. If both
    // were fed back from zero, position 12 gives (12 + 12 + 12) / 3 = row 12; if they were lost it
    // gives 12 / 3 = row 4, which answers with the wrong token. Hidden frames carry negative mask
    // values, so a negative mask sum sets block to 1 and adds 108 rows: position 12 of a short
    // window reads row 120.
    builder.addNode("Slice", {firstKey, "origin", "corner", "cornerAxes"}, {"keyCornerHalf"})
        .addNode("Slice", {"v_cache_7", "origin", "corner", "cornerAxes"}, {"valueCornerHalf"})
        .addNode("Cast", {"keyCornerHalf"}, {"keyCorner"}, {{"to", std::int64_t{1}}})
        .addNode("Cast", {"valueCornerHalf"}, {"valueCorner"}, {{"to", std::int64_t{1}}})
        .addNode("Cast", {"position_id"}, {"position"}, {{"to", std::int64_t{1}}})
        .addNode("Reshape", {"keyCorner", "scalar"}, {"keySteps"})
        .addNode("Reshape", {"valueCorner", "scalar"}, {"valueSteps"})
        .addNode("Reshape", {"position", "scalar"}, {"positionValue"})
        .addNode("Add", {"keySteps", "valueSteps"}, {"cacheSteps"})
        .addNode("Add", {"cacheSteps", "positionValue"}, {"allSteps"})
        .addNode("Div", {"allSteps", "three"}, {"step"})
        .addNode("Cast", {"cross_attention_mask"}, {"crossMask"}, {{"to", std::int64_t{1}}})
        .addNode("ReduceSum", {"crossMask"}, {"maskSum"}, {{"keepdims", std::int64_t{0}}})
        .addNode("Less", {"maskSum", "zero"}, {"hidesFrames"})
        .addNode("Cast", {"hidesFrames"}, {"block"}, {{"to", std::int64_t{1}}})
        .addNode("Mul", {"block", "blockRows"}, {"blockStart"})
        .addNode("Add", {"blockStart", "step"}, {"rowValue"})
        .addNode("Cast", {"rowValue"}, {"row"}, {{"to", std::int64_t{7}}})
        .addNode("Gather", {"table", "row"}, {"scores"})
        .addNode("Reshape", {"scores", "logitShape"}, {"logits"})
        .addOutput("logits", OnnxElementType::float32, {1, 1, vocabularySize});
    return builder;
}

void writeCohereVocabulary(const fs::path& folder, const nlohmann::json& json) {
    fs::create_directories(folder);
    // The stream is a temporary that closes at the end of the statement, so the file is complete
    // before anything loads it. Opening it replaces earlier content, which lets a test swap the
    // vocabulary.
    std::ofstream(folder / "vocab.json") << json.dump();
}

nlohmann::json cohereVocabulary() {
    // Keys are token ids written as strings. Of the 11 entries, "x" is not a number and must be
    // skipped, while "+27" must be read as 27 or the word "again" would be missing from the texts.
    // Since each entry is a pair starting with a string, the json library builds an object and not
    // an array.
    return {{"3", "<|endoftext|>"}, {"20", "\u2581the"}, {"21", "\u2581quick"}, {"22", "\u2581brown"},
            {"23", "\u2581fox"},    {"24", "<0xE4>"},    {"25", "<0xBD>"},      {"26", "<0xA0>"},
            {"+27", "\u2581again"}, {"30", "\u2581um"},  {"x", "skipped"}};
}

class CoherePipelineTest : public ::testing::Test {
protected:
    CoherePipelineTest() {
        cohereEncoder().writeBundle(folder.path() / "encoder/cohere_encoder.mlmodelc");
        // The v2 bundle has the fixed mask and the one without a suffix, loaded as v1, has the
        // open one.
        cohereDecoder(true).writeBundle(folder.path() / "decoder/cohere_decoder_cache_external_v2.mlmodelc");
        cohereDecoder(false).writeBundle(folder.path() / "decoder/cohere_decoder_cache_external.mlmodelc");
        writeCohereVocabulary(folder.path() / "vocab", cohereVocabulary());
    }

    // Reads the folder again on each call, so a test can change a bundle or the vocabulary and
    // then load to see the effect.
    CoherePipeline::LoadedModels load(CoherePipeline::DecoderVariant variant = CoherePipeline::DecoderVariant::v2) {
        return CoherePipeline::loadModels(folder.path() / "encoder", folder.path() / "decoder", folder.path() / "vocab",
                                          variant, platform::MLComputeUnits::cpuOnly);
    }

    testsupport::TemporaryDirectory folder;
    CoherePipeline pipeline{std::make_shared<CohereMelSpectrogram>(modelMelConfig())};
};

TEST_F(CoherePipelineTest, DecodesWindowsThroughFedBackCachesAndJoinsThem) {
    const auto models = load();
    // Ten of the eleven entries, as the non-numeric key is left out.
    EXPECT_EQ(models.vocabulary.size(), 10u);
    struct Case {
        std::string name;
        std::size_t samples;
        int maxNewTokens;
        std::vector<int> ids;
        std::string text;
    };
    // The token limit does not count the prediction made at the last prompt step, so a limit of 0
    // gives one id and 2 gives three. The end token is not part of the ids. In the last case the
    // windows overlap in 22 23 24 25, which is kept once; ids are joined before they become text,
    // so bytes 24 and 25 of the first window and 26 of the second still form one character.
    const std::vector<Case> cases = {
        {"one short window", 16000, 100, {22, 23, 24, 25, 26, 27, 22}, "brown fox你 again brown"},
        {"no new tokens still predicts one", 16000, 0, {22}, "brown"},
        {"two new tokens", 16000, 2, {22, 23, 24}, "brown fox\uFFFD"},
        {"a full window", 560000, 100, {20, 21, 22, 23, 24, 25}, "the quick brown fox\uFFFD"},
        // The second window starts 30 s in and holds 80001 samples; its run joins at "brown fox".
        {"one sample past a window", 560001, 100, {20, 21, 22, 23, 24, 25, 26, 27, 22}, "the quick brown fox你 again brown"},
    };
    for (const auto& c : cases) {
        // A penalty of 1 and an n-gram size of 0 switch both repetition rules off, so the ids are
        // exactly what the scripts say.
        const auto result = pipeline.transcribeLong(chirp(c.samples), models, Language::english, c.maxNewTokens, 1.0f, 0);
        EXPECT_EQ(result.tokenIds, c.ids) << c.name;
        EXPECT_EQ(result.text, c.text) << c.name;
        EXPECT_GE(result.totalSeconds, result.encoderSeconds + result.decoderSeconds) << c.name;
        EXPECT_GT(result.decoderSeconds, 0.0) << c.name;
    }
    // More than one window never loses the rest: transcribe takes the windowed road too.
    EXPECT_EQ(pipeline.transcribe(chirp(560001), models, Language::english, 100, 1.0f, 0).text,
              "the quick brown fox你 again brown");
    // The dynamic self-attention mask of the first decoder grows with the sequence.
    EXPECT_EQ(pipeline.transcribe(chirp(16000), load(CoherePipeline::DecoderVariant::v1), Language::german, 100, 1.0f, 0).text,
              "brown fox你 again brown");
    // "brown" again follows "again", which never came before: a bigram ban leaves it alone.
    EXPECT_EQ(pipeline.transcribe(chirp(16000), models, Language::english, 100, 1.0f, 2).tokenIds,
              (std::vector<int>{22, 23, 24, 25, 26, 27, 22}));
    // A unigram ban takes the runner-up "um" for the second "brown"; a penalty of 2 on "brown"
    // (5 → 2.5) lets the runner-up (4) win as well.
    EXPECT_EQ(pipeline.transcribe(chirp(16000), models, Language::english, 100, 1.0f, 1).tokenIds,
              (std::vector<int>{22, 23, 24, 25, 26, 27, 30}));
    // The earlier words occur for the first time and keep their 5 against the runner-up's 4; only
    // the second "brown" is lowered. The run still ends on time, because the table row depends on
    // the position and not on the token chosen before.
    EXPECT_EQ(pipeline.transcribe(chirp(16000), models, Language::english, 100, 2.0f, 0).text,
              "brown fox你 again um");
}

TEST_F(CoherePipelineTest, BadInputsAndModelsAreClearErrors) {
    const auto models = load();
    // Checks the error's kind and returns its message. An exception of another type is not caught
    // here and fails the test.
    const auto invalid = [&](std::size_t samples, int maxNewTokens, float penalty) {
        try {
            pipeline.transcribe(chirp(samples), models, Language::english, maxNewTokens, penalty, 0);
        } catch (const CohereAsrError& error) {
            EXPECT_EQ(error.kind(), CohereAsrError::Kind::invalidInput);
            return std::string(error.what());
        }
        return std::string("no error");
    };
    // 159 samples do not fill one hop and leave no valid frame, while the 160 of the next check
    // are the shortest audio accepted.
    EXPECT_EQ(invalid(159, 10, 1.0f), "Invalid input: Audio too short to extract mel features");
    EXPECT_EQ(invalid(160, 0, 1.0f), "no error");
    EXPECT_EQ(invalid(1600, -1, 1.0f), "Invalid input: maxNewTokens must not be negative, not -1");
    EXPECT_NE(invalid(1600, 5, 0.0f).find("Invalid input: repetitionPenalty must be above 0"), std::string::npos);
    EXPECT_NE(invalid(1600, 5, -1.0f), "no error");
    // The filter bank here has 80 bands where the encoder takes 128, and this is refused when the
    // pipeline is built, before any model runs.
    EXPECT_THROW(CoherePipeline(std::make_shared<CohereMelSpectrogram>(
                     CohereMelSpectrogram::Config{16000, 400, 160, 80, 0, 8000, 0.97f, 2, 1e-6f, 1e-5f})),
                 CohereAsrError);

    const auto decoderFolder = folder.path() / "decoder";
    // The v2 bundle is still in the folder, so the error also shows that a missing variant is not
    // replaced by the other one.
    fs::remove_all(decoderFolder / "cohere_decoder_cache_external.mlmodelc");
    EXPECT_EQ(failureOf([&] { load(CoherePipeline::DecoderVariant::v1); }),
              "Model not found: Decoder not found at " + (decoderFolder / "cohere_decoder_cache_external.mlmodelc").string() +
                  " (variant: v1).");
    // The bundle is present again and loads as a model, but its first key cache has a different
    // name, so the failure comes from the check of the inputs.
    cohereDecoder(true, false).writeBundle(decoderFolder / "cohere_decoder_cache_external.mlmodelc");
    EXPECT_EQ(failureOf([&] { load(CoherePipeline::DecoderVariant::v1); }),
              "Decoding failed: Decoder at " + (decoderFolder / "cohere_decoder_cache_external.mlmodelc").string() +
                  " is not cache-external (missing k_cache_0).");

    // An array is valid JSON but holds no ids, so this tests the check of the structure and not
    // the parser.
    writeCohereVocabulary(folder.path() / "vocab", nlohmann::json::array({"a", "b"}));
    EXPECT_EQ(failureOf([&] { load(); }), "Model not found: Invalid vocab.json format");
    // The good vocabulary must be restored before the next check, or loading would stop at the
    // vocabulary and the encoder would never run.
    writeCohereVocabulary(folder.path() / "vocab", cohereVocabulary());

    // Only the encoder's output name is wrong now; the default v2 decoder and the vocabulary are
    // intact, so the error can come from nothing else.
    cohereEncoder("states").writeBundle(folder.path() / "encoder/cohere_encoder.mlmodelc");
    EXPECT_EQ(failureOf([&] { pipeline.transcribe(chirp(1600), load(), Language::english, 5, 1.0f, 0); }),
              "Encoding failed: Encoder output missing 'hidden_states'");
}

} // namespace cohere_tests
