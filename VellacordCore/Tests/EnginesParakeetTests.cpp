// The Parakeet engine over a scripted recognizer lent by the process's model cache: words from
// token timings, the whole-file and per-turn operations, hints and locales.

#include <gtest/gtest.h>

#include <fstream>
#include <mutex>

#include "TestSupport/ScopedEnvironment.hpp"
#include "TestSupport/TemporaryDirectory.hpp"
#include "TestSupport/WavFile.hpp"
#include "VellacordCore/Speakers/ModelStore.hpp"
#include "VellacordCore/Transcription/Engines/ModelCache.hpp"
#include "VellacordCore/Transcription/Engines/ParakeetTranscriber.hpp"
#include "VellacordCore/Transcription/TranscriberError.hpp"

namespace vellacord {
namespace {

using halvenmoor::ASRResult;
using halvenmoor::TokenTiming;

// Prefix that opens a new word in a token's text. Tokens without it continue the word before them.
const std::string marker = "\xE2\x96\x81";

// Makes a timing from the parts that matter to the tests. The two remaining values are fixed, and
// the expected words do not depend on them.
TokenTiming token(const std::string& text, double start, double end) { return {text, 0, start, end, 0.9f}; }

// A word takes its start from its first token and its end from its last, so "Hel" and "lo" become
// "Hello" from 0 to 0.35. After a bare marker the next word starts at its own token, which is why
// "b" begins at 0.2 and not at 0.1. The even spread gives three words in 3 s one second each, and
// the double space does not create an empty word.
TEST(EnginesParakeet, wordsFromTokenTimings) {
    EXPECT_EQ(ParakeetTranscriber::words({token(marker + "Hel", 0, 0.2), token("lo", 0.2, 0.35),
                                          token(marker + "world", 0.4, 0.8)},
                                         "", 0),
              (std::vector<Segment>{{0, 0.35, "Hello"}, {0.4, 0.8, "world"}}));
    // A bare marker closes the open word; a leading space starts one like the marker.
    EXPECT_EQ(ParakeetTranscriber::words({token(marker + "a", 0, 0.1), token(marker, 0.1, 0.2), token("b", 0.2, 0.3),
                                          token(" c", 0.3, 0.4), token("d", 0.4, 0.5)},
                                         "", 0),
              (std::vector<Segment>{{0, 0.1, "a"}, {0.2, 0.3, "b"}, {0.3, 0.5, "cd"}}));
    // Without timings the text is spread evenly; an empty text gives nothing.
    EXPECT_EQ(ParakeetTranscriber::words({}, "one  two three", 3.0),
              (std::vector<Segment>{{0, 1, "one"}, {1, 2, "two"}, {2, 3, "three"}}));
    EXPECT_TRUE(ParakeetTranscriber::words({}, "", 3.0).empty());
}

// A hint passes when the version accepts one and knows the base language. "fr-CA" is reduced to
// French for v3, while v2 ignores the same language because it is English only. Japanese is not a
// v3 language, so it gives no hint rather than a wrong one.
TEST(EnginesParakeet, hintsOnlyForVersionsThatTakeThem) {
    EXPECT_EQ(ParakeetTranscriber::hint(std::string("fr"), halvenmoor::AsrModelVersion::v2), std::nullopt);
    EXPECT_EQ(ParakeetTranscriber::hint(std::string("fr-CA"), halvenmoor::AsrModelVersion::v3), halvenmoor::Language::french);
    EXPECT_EQ(ParakeetTranscriber::hint(std::string("ja"), halvenmoor::AsrModelVersion::v3), std::nullopt);
    EXPECT_EQ(ParakeetTranscriber::hint(std::nullopt, halvenmoor::AsrModelVersion::v3), std::nullopt);
}

/// A recognizer that answers each call from a script and records what it was given.
struct ScriptedRecognizer final : ParakeetRecognizer {
    // Must be set before a transcription, since calling an empty std::function throws. The
    // recognizer is shared with the test, which sets the script after the fixture is built.
    std::function<ASRResult(const std::vector<float>&)> onSamples;
    // Filled by the overload that takes samples and not by the one that takes a file, so it shows
    // which route the engine chose. Its order is the order in which slices were transcribed.
    std::vector<std::size_t> sampleCounts;
    std::vector<std::optional<halvenmoor::Language>> hints;
    int fileCalls = 0;

    ASRResult transcribe(const std::vector<float>& samples, std::optional<halvenmoor::Language> language) override {
        sampleCounts.push_back(samples.size());
        hints.push_back(language);
        return onSamples(samples);
    }
    ASRResult transcribe(const std::filesystem::path&, std::optional<halvenmoor::Language> language) override {
        ++fileCalls;
        hints.push_back(language);
        // The script takes samples, so a file call hands it an empty list and gets the same
        // scripted answer.
        return onSamples({});
    }
    void cleanup() override {}
};

struct ParakeetFixture : ::testing::Test {
    // Declared first because the scoped home and the wav path are both built from it. Members are
    // destroyed in reverse order, so the directory outlives what refers to it.
    testsupport::TemporaryDirectory home;
    testsupport::ScopedHome scopedHome{home.path().string()};
    std::shared_ptr<ScriptedRecognizer> recognizer = std::make_shared<ScriptedRecognizer>();
    // One entry for each load the cache asks for, so its size tells whether a recognizer was
    // reused.
    std::vector<std::string> keys;
    std::filesystem::path wav = home.path() / "talk.wav";

    void SetUp() override {
        // The cache belongs to the process, so a model left by another test would be used in place
        // of the scripted one. It has to go before the new loaders are set.
        ModelCache::unloadAll();
        ModelCache::setLoaders({[this](const std::string& key) {
                                    keys.push_back(key);
                                    // Hands out the recognizer the test already holds, so what it
                                    // records can be read after the engine has used it through the
                                    // cache.
                                    return std::static_pointer_cast<ParakeetRecognizer>(recognizer);
                                },
                                nullptr});
        testsupport::writeWav(wav, std::vector<float>(16000 * 6, 0.0f), {});
    }
    void TearDown() override {
        // The loader captures this fixture. Both the resident recognizer and the loader must be
        // gone before the fixture is destroyed, because the cache lives on.
        ModelCache::unloadAll();
        ModelCache::setLoaders({});
    }
};

TEST_F(ParakeetFixture, wholeFileUsesGivenSamplesAndTheCachedRecognizer) {
    recognizer->onSamples = [](const std::vector<float>&) {
        ASRResult result;
        result.text = "Hi there.";
        result.duration = 2;
        result.tokenTimings = std::vector<TokenTiming>{token(marker + "Hi", 0.1, 0.3), token(marker + "there.", 0.4, 0.8)};
        return result;
    };
    std::vector<std::string> reports;
    // The default model is the v2 one, which takes no hints. The "fr" is therefore dropped: the
    // recognizer gets no language and the transcript says en-US.
    const ParakeetTranscriber engine(std::string("fr"));
    const auto transcript = engine.transcribe(wav, std::vector<float>(32000, 0.0f),
                                              [&](const std::string& text) { reports.push_back(text); });
    EXPECT_EQ(transcript.source, "talk.wav");
    EXPECT_EQ(transcript.engine, "NVIDIA Parakeet TDT 0.6B v2 via Halvenmoor (on device)");
    EXPECT_EQ(transcript.locale, "en-US");
    EXPECT_EQ(transcript.language, std::nullopt);
    EXPECT_EQ(transcript.words, (std::vector<Segment>{{0.1, 0.3, "Hi"}, {0.4, 0.8, "there."}}));
    // The two words are 0.1 s apart and form one segment, which runs from the start of the first
    // to the end of the last.
    EXPECT_EQ(transcript.segments, (std::vector<Segment>{{0.1, 0.8, "Hi there."}}));
    EXPECT_EQ(reports, (std::vector<std::string>{
                           "Loading the Parakeet speech model (downloaded once, then kept on this Mac)…"}));
    EXPECT_EQ(recognizer->sampleCounts, std::vector<std::size_t>{32000});
    EXPECT_EQ(recognizer->hints.back(), std::nullopt);

    engine.transcribe(wav); // no samples: the recognizer reads the file
    EXPECT_EQ(recognizer->fileCalls, 1);
    ASSERT_EQ(keys.size(), 1u) << "one load for two files";
    // The key is the model's folder followed by a suffix. The folder lies under the temporary
    // home, so the test does not touch the user's own models.
    EXPECT_EQ(keys[0], (home.path() / ".local/share/Vellacord/Models/Halvenmoor/parakeet-tdt-0.6b-v2").string() +
                           "#download");

    // A missing file is an error even when samples are supplied. A token that is already cancelled
    // ends the call with its own error type, so callers can tell the two apart.
    EXPECT_THROW(engine.transcribe(home.path() / "gone.wav", std::vector<float>(10)), TranscriberError);
    platform::CancellationSource cancelled;
    cancelled.cancel();
    EXPECT_THROW(engine.transcribe(wav, std::nullopt, {}, cancelled.token()), platform::CancellationError);
}

TEST_F(ParakeetFixture, perTurnSlicesJoinsAndDropsDuplicates) {
    // Every slice yields the word "yes" at its own 0.3 s, and "hello" at 0.6 s.
    recognizer->onSamples = [](const std::vector<float>&) {
        ASRResult result;
        result.tokenTimings = std::vector<TokenTiming>{token(marker + "yes", 0.3, 0.5), token(marker + "hello", 0.6, 0.9)};
        return result;
    };
    // The turns are deliberately out of time order. A slice gets 0.2 s of margin on both sides,
    // limited to the recording: the first A turn becomes 0 to 0.3 s, or 4800 samples, and B
    // becomes 2.8 to 3.6 s, or 12800. The joined A turn covers 0.8 to 2.6 s, or 28800 samples.
    const std::vector<SpeakerTurn> turns = {
        {"B", 3.0, 3.4, {}},  // 12800 samples with margins: padded to 16000
        {"A", 0.0, 0.1, {}},  // 4800 samples: skipped
        {"A", 1.0, 1.5, {}},  // joined with the next A turn, 0.4 s later
        {"A", 1.9, 2.4, {}},
        {"C", 3.05, 3.4, {}}, // overlaps B: its words start 0.05 s after B's
    };
    std::vector<std::string> reports;
    const auto transcript = ParakeetTranscriber().transcribe(wav, turns, std::vector<float>(16000 * 6, 0.01f),
                                                             [&](const std::string& r) { reports.push_back(r); });
    EXPECT_EQ(transcript.engine, "NVIDIA Parakeet TDT 0.6B v2 per speaker turn via Halvenmoor (on device)");
    // A comes before B although B was listed first, so the turns are sorted by time before they
    // are sliced.
    EXPECT_EQ(recognizer->sampleCounts, (std::vector<std::size_t>{28800, 16000, 16000}))
        << "A (joined, 0.8 to 2.6 s), B and C; the 0.1 s turn is skipped";
    ASSERT_GE(reports.size(), 2u);
    // The first report is about loading the model. Five turns become four once the two A turns are
    // joined, and the turn that is too short still counts towards the total.
    EXPECT_EQ(reports[1], "Transcribing turn 1 of 4…");
    std::vector<std::string> described;
    for (const auto& w : transcript.words) described.push_back(*w.speaker + " " + w.text);
    // B's "yes" lands at 2.8 + 0.3 = 3.1 s and C's at 2.85 + 0.3 = 3.15 s. The same word that
    // close together is taken as one utterance heard through both slices, and the earlier one
    // stays.
    EXPECT_EQ(described, (std::vector<std::string>{"A yes", "A hello", "B yes", "B hello"}))
        << "C's words repeat B's less than 0.35 s apart";
    // Times from the recognizer count from the start of the slice. The slice's start, margin
    // included, has to be added back to place the word in the recording.
    EXPECT_NEAR(transcript.words[0].start, 0.8 + 0.3, 1e-9);
}

// The one turn is too short even with its margin, so the recognizer is not called. That is a
// normal empty result and not an error.
TEST_F(ParakeetFixture, perTurnWithNoUsableTurnGivesAnEmptyTranscript) {
    recognizer->onSamples = [](const std::vector<float>&) { return ASRResult{}; };
    const auto transcript = ParakeetTranscriber().transcribe(wav, {{"A", 0.0, 0.1, {}}});
    EXPECT_TRUE(transcript.words.empty());
    EXPECT_TRUE(transcript.segments.empty());
    EXPECT_TRUE(recognizer->sampleCounts.empty());
}

} // namespace
} // namespace vellacord
