/*
 * Runs the streaming recognizer with end-of-utterance detection from audio to text, using small
 * generated models and synthetic words that decode to "low" or "high". Audio is appended,
 * processed in overlapping or adjoining chunks depending on the chunk size, and closed by
 * finish(), which returns the text and starts over. The tests follow this path through chunk
 * layout, token times, partial reports, debounced end detection, padding, model loading and
 * callbacks that call back in. Times are in milliseconds at 16 kHz, so 16 samples make one
 * millisecond.
 */
#include "Halvenmoor/ASR/Recognizer/ASRError.hpp"
#include "Halvenmoor/ASR/Streaming/Eou/StreamingEouAsrManager.hpp"
#include "Halvenmoor/Audio/AudioMelSpectrogram.hpp"
#include "Halvenmoor/ModelHub/Repo.hpp"
#include "Halvenmoor/Tests/Download/FakeHub.hpp"
#include "Halvenmoor/Tests/ModelHub/LogCapture.hpp"
#include "Halvenmoor/Tests/Streaming/StreamingTestModels.hpp"
#include "Platform/Audio/AudioFile.hpp"
#include "Platform/Audio/PCMBuffer.hpp"
#include "Platform/Log/Logger.hpp"
#include "TestSupport/RunCommand.hpp"
#include "TestSupport/ScopedEnvironment.hpp"
#include "TestSupport/TemporaryDirectory.hpp"
#include "TestSupport/WavFile.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstring>

namespace {

namespace fs = std::filesystem;
using halvenmoor::StreamingChunkSize;
using halvenmoor::StreamingEouAsrManager;
using streamingtest::Word;

platform::PCMBuffer eouMonoBuffer(std::span<const float> samples) {
    // The capacity is at least one frame, so an empty span does not ask for a buffer of size zero;
    // the frame length set below is still 0 then.
    auto buffer = platform::PCMBuffer::make(*platform::AudioFormat::monoFloat(16000),
                                            static_cast<std::uint32_t>(std::max<std::size_t>(samples.size(), 1)));
    std::memcpy(buffer->floatChannelData(0), samples.data(), samples.size() * sizeof(float));
    buffer->setFrameLength(static_cast<std::uint32_t>(samples.size()));
    return std::move(*buffer);
}

/// The files of one chunk size's model folder, relative path → bytes.
std::map<std::string, std::string> eouModelFiles(StreamingChunkSize size, bool fused = false) {
    std::map<std::string, std::string> files{
        {"streaming_encoder.mlmodelc/model.onnx", streamingtest::eouEncoderModel(size)},
        {"decoder.mlmodelc/model.onnx", streamingtest::decoderModel(1)},
        {"joint_decision.mlmodelc/model.onnx", streamingtest::jointModel(streamingtest::eouBlank, true)},
        {"vocab.json", streamingtest::vocabularyJson(1025)},
    };
    // The fused model is an addition to the separate decoder and joint, so a folder with it can
    // still be run without it.
    if (fused) files["decoder_joint_decision_fused.mlmodelc/model.onnx"] = streamingtest::fusedEouModel();
    return files;
}

fs::path writeEouModels(const fs::path& folder, StreamingChunkSize size, bool fused = false) {
    for (const auto& [path, bytes] : eouModelFiles(size, fused)) streamingtest::writeFile(folder / path, bytes);
    return folder;
}

/// Feeds `audio` in buffers of `step` samples, processing after each.
void feedEou(StreamingEouAsrManager& manager, const std::vector<float>& audio, std::size_t step = 2560) {
    for (std::size_t at = 0; at < audio.size(); at += step) {
        const auto count = std::min(step, audio.size() - at);
        manager.appendAudio(eouMonoBuffer(std::span<const float>(audio).subspan(at, count)));
        manager.processBufferedAudio();
    }
}

// Supplies recognizers with their models already loaded. The temporary folder holds one model
// folder per chunk size, and it is shared by the recognizers a test creates.
class StreamingEouTest : public ::testing::Test {
protected:
    std::unique_ptr<StreamingEouAsrManager> loaded(StreamingChunkSize size, std::int64_t debounce = 1280,
                                                   bool debug = false) {
        const auto folder = dir / ("models-" + std::string(halvenmoor::modelSubdirectory(size)));
        // The folder is written on first use and reused afterwards, so a test that loads the same
        // size several times builds the models once.
        if (!fs::exists(folder)) writeEouModels(folder, size);
        auto manager = std::make_unique<StreamingEouAsrManager>(std::nullopt, size, debounce, debug);
        manager->loadModels(folder);
        return manager;
    }
    testsupport::TemporaryDirectory dir;
    testsupport::ScopedEnvironment environment;
};

TEST_F(StreamingEouTest, ChunksFollowTheGeometryOfEachSize) {
    struct Case {
        StreamingChunkSize size;
        std::int64_t samples;
        std::int64_t chunks;
    };
    // ms160: chunks after 0, 1280 and 2560 shifted samples; ms1280: no overlap.
    for (const auto& c : std::vector<Case>{{StreamingChunkSize::ms160, 5120, 3},
                                           {StreamingChunkSize::ms320, 20480, 3},
                                           {StreamingChunkSize::ms1280, 40960, 2}}) {
        SCOPED_TRACE(halvenmoor::durationMs(c.size));
        // Debug mode is switched on because the saved features are what the test counts.
        auto manager = loaded(c.size, 1280, true);
        manager->appendAudio(eouMonoBuffer(std::vector<float>(static_cast<std::size_t>(c.samples), 0.0f)));
        manager->processBufferedAudio();
        const auto file = dir / "features.json";
        manager->saveDebugFeatures(file);
        const auto json = nlohmann::json::parse(halvenmoor::testing::readFile(file));
        // 128 mel values for each mel frame of a chunk. Three ms160 chunks must therefore store 3
        // * 128 * melFrames values, which shows how many chunks were cut from the audio.
        const auto perChunk = 128 * halvenmoor::melFrames(c.size);
        EXPECT_EQ(json["count"].get<std::int64_t>(), c.chunks * perChunk);
        EXPECT_EQ(json["mel_features"].size(), json["count"].get<std::size_t>());
        // The features are those of the chunk itself, pre-emphasis started afresh.
        halvenmoor::AudioMelSpectrogram mel;
        // The vector is one chunk of zeros, matching the silent input, so its features can be
        // compared directly with the first stored chunk.
        const auto expected = mel.computeFlat(std::vector<float>(static_cast<std::size_t>(halvenmoor::chunkSamples(c.size))));
        EXPECT_FLOAT_EQ(json["mel_features"][5].get<float>(), expected.mel[5]);
    }
    EXPECT_EQ(StreamingEouAsrManager(std::nullopt, StreamingChunkSize::ms320).displayName(), "Parakeet EOU 120M (630ms)");
}

TEST_F(StreamingEouTest, PartialTextGrowsAndTokenTimesHoldAcrossChunks) {
    for (const auto size : {StreamingChunkSize::ms160, StreamingChunkSize::ms320, StreamingChunkSize::ms1280}) {
        SCOPED_TRACE(halvenmoor::durationMs(size));
        // Words start 256 samples into an encoder frame of 1,280 samples.
        const std::vector<Word> words{{5120 + 256, 4000, false}, {16 * 1280 + 256, 4000, true},
                                      {30 * 1280 + 256, 4000, false}};
        auto manager = loaded(size);
        std::vector<std::string> partials;
        manager->setPartialTranscriptCallback([&](const std::string& text) { partials.push_back(text); });
        feedEou(*manager, streamingtest::wordAudio(40 * 1280, words));
        // Times and raw pieces are read before finish(), because finish() ends the stream and
        // starts a new one.
        const auto times = halvenmoor::tokenTimestampProvider(*manager)->getTokenTimestampsMs();
        const auto pieces = halvenmoor::rawTokenProvider(*manager)->getRawTokenStrings();
        EXPECT_EQ(manager->finish(), streamingtest::expectedText(words));
        // One report per chunk that produced tokens (two words may share a long chunk).
        ASSERT_GE(partials.size(), 2u);
        EXPECT_EQ(partials.back(), streamingtest::expectedText(words));
        // rfind with position 0 tests for a prefix: each report must extend the one before it and
        // not rewrite it.
        for (std::size_t i = 1; i < partials.size(); ++i) EXPECT_EQ(partials[i].rfind(partials[i - 1], 0), 0u) << i;
        // Raw pieces keep the U+2581 word mark, which appears as a space between words in the
        // finished text.
        EXPECT_EQ(pieces, (std::vector<std::string>{"\u2581low", "\u2581high", "\u2581low"}));
        ASSERT_EQ(times.size(), words.size());
        for (std::size_t i = 0; i < words.size(); ++i) {
            const std::int64_t startMs = words[i].start * 1000 / 16000;
            // The allowance is one encoder frame on either side: 1280 samples / 16 = 80 ms.
            EXPECT_GE(times[i], startMs - 80) << i;
            EXPECT_LE(times[i], startMs + 80) << i;
        }
    }
}

TEST_F(StreamingEouTest, TheSecondChunkOf320MsStartsAt320Ms) {
    auto manager = loaded(StreamingChunkSize::ms320);
    // Loud from the start of the second chunk's first frame.
    feedEou(*manager, streamingtest::wordAudio(20160, {{5120 - 64, 2000, true}}));
    // The second chunk starts after a shift of 5120 samples, and 5120 / 16 = 320 ms. A time based
    // on the chunk's full length instead of its shift would come out later.
    EXPECT_EQ(halvenmoor::tokenTimestampProvider(*manager)->getTokenTimestampsMs(), (std::vector<std::int64_t>{320}));
}

TEST_F(StreamingEouTest, FortyFourKilohertzStereoFromAFileGivesTheSameTextAsSixteenKilohertzMono) {
    const std::vector<Word> words{{4000, 5000, true}, {20000, 6000, false}, {40000, 4000, true}, {60000, 5000, false}};
    const auto audio = streamingtest::wordAudio(80000, words);
    const auto mono = dir / "mono.wav";
    testsupport::writeWav(mono, {audio}, 16000, testsupport::WavSampleFormat::float32);
    const auto stereo = dir / "stereo.flac";
    // This needs ffmpeg on the machine. It changes rate, channel count and container at once, so
    // the recognizer has to do the conversion back to 16 kHz mono by itself.
    const auto converted = testsupport::runCommand({"ffmpeg", "-v", "error", "-y", "-i", mono.string(), "-ar", "44100",
                                                    "-ac", "2", stereo.string()});
    ASSERT_TRUE(converted.succeeded()) << converted.summary();

    std::vector<std::string> texts;
    for (const auto& file : {mono, stereo}) {
        auto manager = loaded(StreamingChunkSize::ms160);
        platform::AudioFile reader(file);
        // Each read takes up to 0.16 seconds in the file's own rate: 2560 frames at 16 kHz, 7056
        // at 44.1 kHz.
        auto buffer = platform::PCMBuffer::make(reader.processingFormat(),
                                                static_cast<std::uint32_t>(reader.processingFormat().sampleRate * 0.16));
        while (true) {
            reader.read(*buffer);
            // A read that leaves zero frames marks the end of the file; the last buffer with audio
            // may be only partly full. The same buffer is refilled on each round, so it is
            // appended and processed before the next read.
            if (buffer->frameLength() == 0) break;
            manager->appendAudio(*buffer);
            manager->processBufferedAudio();
        }
        texts.push_back(manager->finish());
    }
    EXPECT_EQ(texts[0], streamingtest::expectedText(words));
    // The texts must match exactly although the resampled audio does not have identical samples.
    EXPECT_EQ(texts[1], texts[0]);
}

TEST_F(StreamingEouTest, AnEndOfUtteranceIsConfirmedOnceAfterTheDebounce) {
    // A word in chunk 0 of ms320; chunk 1 is the first without tokens and meets the end of
    // utterance. Debounce 0 confirms in that chunk; 1280 ms on the fourth silent chunk after it.
    const std::int64_t shift = 5120;
    // The two values cover both paths: confirming in the very chunk that meets the end, and
    // waiting until enough further silence has passed.
    for (const std::int64_t debounce : {0, 1280}) {
        SCOPED_TRACE(debounce);
        auto manager = loaded(StreamingChunkSize::ms320, debounce);
        std::vector<std::string> confirmations;
        manager->setEouCallback([&](const std::string& text) { confirmations.push_back(text); });
        feedEou(*manager, streamingtest::wordAudio(12 * shift, {{1000, 2000, false}}));
        const std::int64_t firstSilentChunk = 1;
        // 1280 ms * 16 = 20480 samples, and 20480 / 5120 = 4 chunks, so confirmation falls in
        // chunk 5; with debounce 0 it stays in chunk 1.
        const std::int64_t confirmingChunk = firstSilentChunk + debounce * 16 / shift;
        // The time is the end of the confirming chunk's shift: (5 + 1) * 320 = 1920 ms, or (1 + 1)
        // * 320 = 640 ms without debounce. A single entry shows that the silence that follows does
        // not confirm the same end again.
        EXPECT_EQ(halvenmoor::eouProvider(*manager)->getEouTimestampsMs(),
                  (std::vector<std::int64_t>{(confirmingChunk + 1) * shift * 1000 / 16000}));
        EXPECT_EQ(confirmations, (std::vector<std::string>{"low"}));
        EXPECT_TRUE(manager->eouDetected());
        EXPECT_EQ(manager->finish(), "low");
        // finish() returns the text but leaves the detection flag set, so a caller can still ask
        // why the utterance ended; reset() clears it.
        EXPECT_TRUE(manager->eouDetected());
        manager->reset();
        EXPECT_FALSE(manager->eouDetected());
    }
}

TEST_F(StreamingEouTest, ATokenBeforeConfirmationCancelsThePendingEnd) {
    const std::int64_t shift = 5120;
    auto manager = loaded(StreamingChunkSize::ms320, 1280);
    // Words in chunks 0 and 2: the end met in chunk 1 is cancelled; chunk 3 starts it again.
    feedEou(*manager, streamingtest::wordAudio(14 * shift, {{1000, 2000, false}, {2 * shift + 1000, 2000, true}}));
    // Chunk 3 starts the wait again, four more chunks complete it, and the end of chunk 7 is 8 *
    // 320 = 2560 ms. Had the end met in chunk 1 not been cancelled, it would have been confirmed
    // in chunk 5, at 1920 ms.
    EXPECT_EQ(manager->getEouTimestampsMs(), (std::vector<std::int64_t>{(3 + 4 + 1) * shift * 1000 / 16000}));
    EXPECT_EQ(manager->getPartialTranscript(), "low high");
}

TEST_F(StreamingEouTest, FinishDecodesEveryPendingChunkThenThePaddedRest) {
    const std::vector<Word> words{{2000, 3000, false}, {12000, 3000, true}, {24000, 3000, false}, {36000, 1500, true}};
    auto manager = loaded(StreamingChunkSize::ms160);
    manager->appendAudio(eouMonoBuffer(streamingtest::wordAudio(38000, words)));
    // processBufferedAudio() was not called, so finish() has to work through the whole backlog of
    // chunks itself before padding what is left. The last word, from 36000 to 37500, lies close to
    // the end and would be lost if the rest were dropped.
    EXPECT_EQ(manager->finish(), streamingtest::expectedText(words));
    // The first call emptied the stream, so a second one has no audio and returns an empty text
    // instead of the old one.
    EXPECT_EQ(manager->finish(), "");

    // 100 samples left after a chunk: padded to one chunk; the text is the whole stream's.
    auto long1280 = loaded(StreamingChunkSize::ms1280, 1280, true);
    long1280->appendAudio(eouMonoBuffer(streamingtest::wordAudio(20480 + 100, {{3000, 3000, true}})));
    long1280->processBufferedAudio();
    EXPECT_EQ(long1280->finish(), "high");
    EXPECT_EQ(long1280->finish(), "");
    // -0.00001 s is -0.16 of a sample, which counts as no silence, so it is accepted and adds
    // nothing to decode.
    long1280->injectSilence(-0.00001);
    EXPECT_EQ(long1280->finish(), "");
    const auto file = dir / "features.json";
    long1280->saveDebugFeatures(file);
    // Two chunks in total: the full one of 20480 samples and the one padded from the remaining
    // 100. The later finish() calls and the tiny silence must not add a third.
    EXPECT_EQ(nlohmann::json::parse(halvenmoor::testing::readFile(file))["count"].get<std::int64_t>(),
              2 * 128 * halvenmoor::melFrames(StreamingChunkSize::ms1280));
}

TEST_F(StreamingEouTest, SilenceDurationsOutsideTheDomainAreRefused) {
    auto manager = loaded(StreamingChunkSize::ms160);
    // -0.001 s is already -16 samples and is refused, as are NaN and infinity; 1e12 s would mean
    // 1.6e16 samples.
    for (const double seconds : {-1.0, -0.001, std::nan(""), static_cast<double>(INFINITY), 1e12})
        EXPECT_THROW(manager->injectSilence(seconds), std::invalid_argument) << seconds;
    manager->appendAudio(eouMonoBuffer(streamingtest::wordAudio(3000, {{500, 2000, true}})));
    // Two seconds is 32000 samples, longer than the default debounce of 1280 ms, so the pending
    // end can be confirmed from injected silence alone.
    manager->injectSilence(2.0);
    manager->processBufferedAudio();
    EXPECT_EQ(manager->eouDetected(), true);
    EXPECT_EQ(manager->finish(), "high");
}

TEST_F(StreamingEouTest, TheFusedSwitchNeedsExactlyOneAndTheFile) {
    struct Case {
        std::optional<std::string> value;
        bool fusedFile;
        std::string expectedLog;
    };
    const std::string fusedLog = "HALVEN_EOU_FUSED=1: using fused decoder+joint_decision (1 dispatch per RNNT step)";
    // "1" is the one value that turns the switch on; "true" and "01" count as off and log nothing
    // about it. With "1" but no fused file, a message is logged and recognition goes on with the
    // separate models.
    const std::vector<Case> cases{
        {"1", true, fusedLog},
        {"1", false, "HALVEN_EOU_FUSED=1 set but decoder_joint_decision_fused.mlmodelc not found in "},
        {"true", true, ""},
        {"01", true, ""},
        {std::nullopt, true, ""},
    };
    const std::vector<Word> words{{3000, 3000, true}, {9000, 3000, false}};
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(i);
        const auto& c = cases[i];
        // The variable is set or removed on every round, since the value from the round before
        // would otherwise still apply.
        if (c.value)
            environment.set("HALVEN_EOU_FUSED", *c.value);
        else
            environment.unset("HALVEN_EOU_FUSED");
        // Each case gets its own folder, so the fused file written for case 0 cannot be found by
        // case 1.
        const auto folder = writeEouModels(dir / ("fused" + std::to_string(i)), StreamingChunkSize::ms160, c.fusedFile);
        // The capture must exist before loadModels(), which is when the choice is made and logged.
        halvenmoor::testing::LogCapture log;
        StreamingEouAsrManager manager(std::nullopt, StreamingChunkSize::ms160);
        manager.loadModels(folder);
        const auto messages = log.messages("StreamingEOU");
        const bool mentionsFused = std::any_of(messages.begin(), messages.end(), [](const std::string& m) {
            return m.find("HALVEN_EOU_FUSED") != std::string::npos;
        });
        if (c.expectedLog.empty()) {
            EXPECT_FALSE(mentionsFused);
        } else {
            // The expected text is compared as a prefix, because the message about the missing
            // file goes on after "not found in ".
            EXPECT_TRUE(std::any_of(messages.begin(), messages.end(),
                                    [&](const std::string& m) { return m.rfind(c.expectedLog, 0) == 0; }))
                << testing::PrintToString(messages);
        }
        manager.appendAudio(eouMonoBuffer(streamingtest::wordAudio(14000, words)));
        // Whichever path was chosen, the text must be the same.
        EXPECT_EQ(manager.finish(), "high low");
    }
}

// Callbacks run without the recognizer blocking itself: each reads its state, and the partial
// callback even asks for more processing. By the time feedEou() returns, the reports have been
// delivered, so the list is checked without waiting.
TEST_F(StreamingEouTest, CallbacksMayCallBackIntoTheRecognizer) {
    auto manager = loaded(StreamingChunkSize::ms160, 0);
    std::vector<std::string> seen;
    manager->setPartialCallback([&](const std::string& text) {
        // Both read the state the recognizer had when it reported the text.
        EXPECT_EQ(manager->getPartialTranscript().rfind(text, 0), 0u);
        seen.push_back(text + "/" + std::to_string(manager->getTokenTimestampsMs().size()));
        manager->processBufferedAudio(); // re-entrant work is fine
    });
    manager->setEouCallback([&](const std::string& text) { seen.push_back("end:" + text + "/" + manager->getPartialTranscript()); });
    feedEou(*manager, streamingtest::wordAudio(16000, {{2000, 2000, false}, {6000, 2000, true}}), 1280);
    // Each partial entry pairs the text with the number of token times at that moment, 1 and then
    // 2. Exactly three entries show that the nested processing call neither repeats a report nor
    // puts them out of order.
    EXPECT_EQ(seen, (std::vector<std::string>{"low/1", "low high/2", "end:low high/low high"}));
}

TEST_F(StreamingEouTest, WorkBeforeLoadingOrAfterCleanupIsRefusedAndKeepsTheAudio) {
    StreamingEouAsrManager manager(std::nullopt, StreamingChunkSize::ms160);
    // Appending works without models; processing and finishing are what need them.
    manager.appendAudio(eouMonoBuffer(streamingtest::wordAudio(3000, {{500, 2000, true}})));
    EXPECT_THROW(manager.processBufferedAudio(), halvenmoor::ASRError);
    try {
        manager.finish();
        FAIL() << "finished without models";
    } catch (const halvenmoor::ASRError& error) {
        EXPECT_EQ(error.kind(), halvenmoor::ASRError::Kind::notInitialized);
    }
    manager.loadModels(writeEouModels(dir / "late", StreamingChunkSize::ms160));
    manager.appendAudio(eouMonoBuffer(streamingtest::wordAudio(3000, {{500, 2000, true}})));
    EXPECT_EQ(manager.finish(), "high");
    manager.cleanup();
    // 3000 samples are enough for a whole ms160 chunk, so the call below has real work to refuse.
    manager.appendAudio(eouMonoBuffer(std::vector<float>(3000, 0.0f)));
    EXPECT_THROW(manager.processBufferedAudio(), halvenmoor::ASRError);
    EXPECT_EQ(manager.getPartialTranscript(), "");
}

TEST_F(StreamingEouTest, ModelsComeFromTheHubIntoTheVariantsFolder) {
    halvenmoor::testing::FakeHub hub{std::string(halvenmoor::remotePath(halvenmoor::Repo::parakeetEou320)),
                                     std::string(halvenmoor::revision(halvenmoor::Repo::parakeetEou320))};
    const auto sub = halvenmoor::subPath(halvenmoor::Repo::parakeetEou320);
    // Files are placed under the repository's subfolder when it has one, as the download looks for
    // them there, and they are added before publish().
    for (const auto& [path, bytes] : eouModelFiles(StreamingChunkSize::ms320))
        hub.addFile((sub ? *sub + "/" : std::string()) + path, bytes);
    hub.publish();
    StreamingEouAsrManager manager(std::nullopt, StreamingChunkSize::ms320);
    // This overload takes the folder for downloaded models and fetches them from the hub, while
    // the one with a single argument reads a folder that is already complete.
    manager.loadModels(dir.path(), std::nullopt, nullptr);
    EXPECT_TRUE(fs::exists(dir / "parakeet-eou-streaming" / "320ms" / "vocab.json"));
    manager.appendAudio(eouMonoBuffer(streamingtest::wordAudio(12000, {{3000, 3000, false}})));
    EXPECT_EQ(manager.finish(), "low");
    // The provider is the recognizer itself and not a wrapper, so it lives no longer than
    // `manager`.
    EXPECT_EQ(halvenmoor::eouProvider(manager), &manager);
}

} // namespace
