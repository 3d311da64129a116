// The speech-analyzer engine end to end: espeak-ng speaks an English recording, the engine
// transcribes the file with PocketSphinx, and the words come back with times.

#include <gtest/gtest.h>

#include <cctype>
#include <sys/stat.h>

#include "TestSupport/RunCommand.hpp"
#include "TestSupport/TemporaryDirectory.hpp"
#include "TestSupport/WavFile.hpp"
#include "VellacordCore/Transcription/Engines/AppleTranscriberEngine.hpp"
#include "VellacordCore/Transcription/Engines/LanguageCapabilities.hpp"
#include "VellacordCore/Transcription/TranscriberError.hpp"

namespace vellacord {
namespace {

// Splits text into lower-case words for comparison, dropping punctuation and digits but keeping
// apostrophes, so "don't" stays one word.
std::vector<std::string> lowerWords(const std::string& text) {
    std::vector<std::string> words;
    std::string word;
    // The added space ends the last word; without it, text that ends in a letter would lose that
    // word.
    for (char c : text + " ") {
        // The cast matters because isalpha and tolower are undefined for negative char values,
        // which bytes outside ASCII can have.
        if (std::isalpha(static_cast<unsigned char>(c)) || c == '\'') {
            word += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        } else if (!word.empty()) {
            words.push_back(word);
            word.clear();
        }
    }
    return words;
}

// Counts the fewest insertions, deletions and substitutions that turn `a` into `b`. One row of the
// usual table is enough: after pass i, row[j] is the distance between the first i words of `a` and
// the first j of `b`. For {"the", "garden"} and {"garden"} the result is 1. An empty `b` gives the
// length of `a`.
std::size_t editDistance(const std::vector<std::string>& a, const std::vector<std::string>& b) {
    std::vector<std::size_t> row(b.size() + 1);
    // Turning no words into j words takes j insertions.
    for (std::size_t j = 0; j < row.size(); ++j) row[j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i) {
        std::size_t diagonal = row[0];
        row[0] = i;
        for (std::size_t j = 1; j <= b.size(); ++j) {
            // Saves the value of the previous pass before it is overwritten, since the next column
            // needs it as its diagonal.
            const std::size_t above = row[j];
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
            diagonal = above;
        }
    }
    return row.back();
}

// Twenty words, so each recognition error adds 0.05 to the error rate. Both contextual words used
// below, "budget" and "garden", occur in it.
const std::string spoken = "We talked about the new project and the budget for next year. "
                           "The children played in the garden after school.";

// Returns the path even when espeak-ng fails: the expectation records the failure with the
// command's summary, and the caller carries on. The file name matters, as a test expects it as the
// transcript's source.
std::filesystem::path speakToFile(const std::filesystem::path& folder) {
    const auto wav = folder / "interview.wav";
    const auto result = testsupport::runCommand(testsupport::espeakCommand({"-v", "en-us+f2", "-s", "150", "-w", wav.string(), spoken}));
    EXPECT_TRUE(result.succeeded()) << result.summary();
    return wav;
}

TEST(EnginesAppleTranscriber, transcribesAnEnglishRecordingIntoTimedWordsAndSegments) {
    testsupport::TemporaryDirectory folder;
    const auto wav = speakToFile(folder.path());
    AppleTranscriberEngine engine(std::string("en"), {"budget", "garden"});
    std::vector<std::string> reports;
    // Collects the progress texts in the order they arrive, which is checked below.
    const auto transcript = engine.transcribe(wav, [&](const std::string& text) { reports.push_back(text); });

    EXPECT_EQ(transcript.source, "interview.wav");
    EXPECT_EQ(transcript.locale, "en-US") << "the installed equivalent of the requested en";
    EXPECT_EQ(transcript.engine, "PocketSphinx (on device)");
    EXPECT_EQ(transcript.language, (TranscriptLanguage{"en", std::nullopt, std::nullopt}));
    // The models are installed: nothing to install, only the share of the audio recognised,
    // rising to the whole.
    ASSERT_GE(reports.size(), 2u);
    // Starting at -1 lets a first report of 0% pass. After that each percentage must be strictly
    // higher, so a repeated one fails.
    int last = -1;
    for (const auto& report : reports) {
        const std::string prefix = "Transcribing on this computer… ";
        // This has to stop the test, because substr throws when a report is shorter than the
        // prefix.
        ASSERT_EQ(report.rfind(prefix, 0), 0u) << report;
        ASSERT_EQ(report.back(), '%') << report;
        // stoi stops at the percent sign, so the number needs no further trimming.
        const int percent = std::stoi(report.substr(prefix.size()));
        EXPECT_GT(percent, last) << report;
        last = percent;
    }
    EXPECT_EQ(reports.back(), AppleTranscriberEngine::progressText(100));
    ASSERT_FALSE(transcript.words.empty());
    std::string text;
    for (std::size_t i = 0; i < transcript.words.size(); ++i) {
        const auto& word = transcript.words[i];
        EXPECT_LT(word.start, word.end) << word.text;
        if (i > 0) {
            // Compares starts only, so words may overlap in time but may not go back.
            EXPECT_GE(word.start, transcript.words[i - 1].start);
        }
        EXPECT_FALSE(word.speaker.has_value());
        text += word.text + " ";
    }
    // The segments must equal what merge makes of these words with 0.8 and 12; if the engine
    // passes other values, this line has to change with it.
    EXPECT_EQ(transcript.segments, AppleTranscriber::merge(transcript.words, 0.8, 12));
    const auto reference = lowerWords(spoken);
    // Errors divided by the number of reference words: 7 errors in 20 words give 0.35. The limit
    // of 0.6 lets up to 12 errors pass, which leaves room for other versions of the speech tools.
    // Extra words count as errors as well, so the rate can exceed 1.
    const double rate = static_cast<double>(editDistance(reference, lowerWords(text))) / reference.size();
    std::cout << "recognised: " << text << "\nword error rate: " << rate << "\n";
    // Measured 0.35 (7 errors in 20 words) with espeak-ng 1.51, Debian's en-US model and the two
    // contextual words.
    EXPECT_LE(rate, 0.6);
}

// A stereo recorder with one lapel microphone per person: the participant is on the right
// channel alone, and is transcribed all the same.
TEST(EnginesAppleTranscriber, speechOnTheRightChannelAloneIsTranscribed) {
    testsupport::TemporaryDirectory folder;
    const auto mono = testsupport::readWav(speakToFile(folder.path()));
    // The samples are used as one channel below, so a stereo file from the synthesiser would spoil
    // the setup.
    ASSERT_EQ(mono.format.channels, 1);
    // Silence of the same length as the speech, because both channels must have equally many
    // samples.
    const std::vector<float> silent(mono.samples.size(), 0.0f);
    const auto stereo = folder.path() / "lapel microphones.wav";
    // The first list is the left channel and the second the right, so the speech is on the right
    // only. An engine that read just the first channel would hear silence.
    testsupport::writeWav(stereo, {silent, mono.samples}, mono.format.sampleRate, testsupport::WavSampleFormat::pcm16);

    const auto transcript = AppleTranscriberEngine(std::string("en"), {"budget", "garden"}).transcribe(stereo);
    std::string text;
    for (const auto& word : transcript.words) text += word.text + " ";
    const auto reference = lowerWords(spoken);
    const double rate = static_cast<double>(editDistance(reference, lowerWords(text))) / reference.size();
    std::cout << "recognised from the right channel: " << text << "\nword error rate: " << rate << "\n";
    // The same limit as for the mono recording, so the silent channel may not cost more accuracy
    // than the first test tolerates.
    EXPECT_LE(rate, 0.6);
}

TEST(EnginesAppleTranscriber, localeChoiceAndRecordedLanguage) {
    // No language and an empty one both select en-US, but requestedLanguage keeps them apart. The
    // engine accepts de-DE here although no such model is installed; the refusal comes when
    // transcribing.
    const std::vector<std::pair<std::optional<std::string>, std::string>> cases = {
        {std::nullopt, "en-US"}, {std::string(""), "en-US"}, {std::string("de-DE"), "de-DE"}};
    for (const auto& [language, locale] : cases) {
        const AppleTranscriberEngine engine(language, {});
        EXPECT_EQ(engine.locale, locale);
        EXPECT_EQ(engine.requestedLanguage, language);
    }
    // An engine made from a locale has no requested language to record, unlike one made from a
    // language.
    EXPECT_EQ(AppleTranscriberEngine::withLocale("en-GB", {}).requestedLanguage, std::nullopt);
    // The engine's capabilities come from the installed models: en-US on this machine.
    const auto capabilities = LanguageCapabilities::apple(AppleTranscriberEngine::supportedLocales());
    // Depends on the models present: installing a further one makes this expectation fail without
    // any change to the code.
    EXPECT_EQ(capabilities.languages, std::vector<std::string>{"en-US"});
    EXPECT_EQ(capabilities.match("en"), std::optional<std::string>("en-US"));
}

TEST(EnginesAppleTranscriber, unreadableFilesUnsupportedLocalesAndCancellation) {
    testsupport::TemporaryDirectory folder;
    try {
        // Uses the default locale, which is installed, so the missing file is the only thing that
        // can fail.
        AppleTranscriberEngine(std::nullopt, {}).transcribe(folder.path() / "missing.m4a");
        ADD_FAILURE() << "no error";
    } catch (const TranscriberError& error) {
        EXPECT_EQ(error.kind(), TranscriberError::Kind::cannotRead);
    }
    const auto wav = speakToFile(folder.path());
    try {
        // The recording is readable this time, which leaves the locale as the cause; the error's
        // detail names it.
        AppleTranscriberEngine(std::string("de-DE"), {}).transcribe(wav);
        ADD_FAILURE() << "no error";
    } catch (const TranscriberError& error) {
        EXPECT_EQ(error.kind(), TranscriberError::Kind::unsupportedLocale);
        EXPECT_EQ(error.detail(), "de-DE");
    }
    platform::CancellationSource source;
    // Cancelled before the call, so the outcome does not depend on timing. The empty progress
    // callback is accepted as well.
    source.cancel();
    EXPECT_THROW(AppleTranscriberEngine(std::nullopt, {}).transcribe(wav, {}, source.token()),
                 platform::CancellationError);

    // An empty recording has no words and no segments; the empty requested language is kept.
    const auto empty = folder.path() / "empty.wav";
    // Speaking an empty text still produces a valid WAV file, so this reaches recognition instead
    // of the cannotRead path.
    const auto made = testsupport::runCommand({"espeak-ng", "-w", empty.string(), ""});
    ASSERT_TRUE(made.succeeded()) << made.summary();
    const auto transcript = AppleTranscriberEngine(std::string(""), {}).transcribe(empty);
    EXPECT_TRUE(transcript.words.empty());
    EXPECT_TRUE(transcript.segments.empty());
    EXPECT_EQ(transcript.language, (TranscriptLanguage{"", std::nullopt, std::nullopt}));
}

} // namespace
} // namespace vellacord
