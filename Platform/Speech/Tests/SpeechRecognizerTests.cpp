// The recognizer on real speech: espeak-ng speaks fixed sentences, PocketSphinx with Debian's
// en-US model transcribes them, and the word error rate must stay under a measured bound.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <iostream>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "Platform/Audio/SampleRateConverter.hpp"
#include "Platform/Speech/SpeechRecognizer.hpp"
#include "TestSupport/RunCommand.hpp"
#include "TestSupport/ScopedEnvironment.hpp"
#include "TestSupport/TemporaryDirectory.hpp"
#include "TestSupport/WavFile.hpp"

namespace {

using platform::SpeechRecognizer;

// Letters and apostrophes build a word in lower case; any other character ends it. Reference and
// hypothesis both pass through here, so case and punctuation never count as recognition errors.
std::vector<std::string> wordsOf(const std::string& text) {
    std::vector<std::string> words;
    std::string word;
    for (char c : text) {
        if (std::isalpha(static_cast<unsigned char>(c)) || c == '\'') {
            word += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        } else if (!word.empty()) {
            words.push_back(word);
            word.clear();
        }
    }
    // Text that ends in a letter has no separator to push its last word, which would be lost
    // without this.
    if (!word.empty()) words.push_back(word);
    return words;
}

/// Word-level edit distance (substitutions, insertions, deletions).
std::size_t editDistance(const std::vector<std::string>& reference, const std::vector<std::string>& hypothesis) {
    // A single row of the distance table is kept. After round i, row[j] is the distance between
    // the first i reference words and the first j hypothesis words; before any round that is j
    // insertions.
    std::vector<std::size_t> row(hypothesis.size() + 1);
    for (std::size_t j = 0; j < row.size(); ++j) row[j] = j;
    for (std::size_t i = 1; i <= reference.size(); ++i) {
        // `diagonal` keeps the previous round's row[j - 1], which the inner loop has already
        // overwritten. For "a b" against "a c" the row goes from 0 1 2 to 1 0 1 and then 2 1 1, so
        // the distance is 1.
        std::size_t diagonal = row[0];
        row[0] = i;
        for (std::size_t j = 1; j <= hypothesis.size(); ++j) {
            const std::size_t above = row[j];
            // In order: a reference word left out, a hypothesis word too many, and a match or
            // substitution, which costs 0 or 1 on top of `diagonal`.
            row[j] = std::min({row[j] + 1, row[j - 1] + 1,
                               diagonal + (reference[i - 1] == hypothesis[j - 1] ? 0 : 1)});
            diagonal = above;
        }
    }
    return row.back();
}

/// Speaks `text` with espeak-ng and returns it as 16 kHz mono samples.
std::vector<float> speak(const std::string& text, const std::filesystem::path& folder) {
    // The name is fixed, so each call in the same folder replaces the speech of the call before;
    // the samples are already in memory by then.
    const auto wav = folder / "speech.wav";
    const auto result = testsupport::runCommand(testsupport::espeakCommand({"-v", "en-us+f2", "-s", "150", "-w", wav.string(), text}));
    EXPECT_TRUE(result.succeeded()) << result.summary();
    const auto audio = testsupport::readWav(wav);
    const auto mono = audio.channel(0);
    auto converted = platform::SampleRateConverter::convertAll(mono.data(), mono.size(), audio.format.sampleRate,
                                                               SpeechRecognizer::sampleRate);
    // The ASSERT macros need a function that returns void, so a failure is only recorded here and
    // the caller gets an empty vector to go on with.
    EXPECT_TRUE(converted.has_value());
    return converted.value_or(std::vector<float>{});
}

// Looks in the default model folder, so VELLACORD_SPEECH_MODELS decides which installation is
// tested. Without an en-US model the failure is recorded and a model with empty paths returned.
platform::SpeechModel englishModel() {
    for (const auto& model : SpeechRecognizer::installedModels()) {
        if (model.locale == "en-US") return model;
    }
    ADD_FAILURE() << "the en-US speech model (pocketsphinx-en-us) is not installed";
    return {};
}

// Measured 0.31 (18 errors in 59 words) with espeak-ng 1.51's en-us+f2 voice at 150 words a
// minute and Debian's en-US model; the bound leaves room for other synthesiser builds.
constexpr double maximumWordErrorRate = 0.45;

// Together 59 words, the number the measured rate refers to. The silence test takes the first and
// the last sentence, so a change of text or order affects more than one test.
const std::vector<std::string> sentences = {
    "The meeting starts at nine in the morning.",
    "Please send the report to my office before Friday.",
    "We talked about the new project and the budget for next year.",
    "She said the weather was cold and wet all week.",
    "I would like to thank everyone who came to the interview today.",
    "The children played in the garden after school.",
};

TEST(SpeechRecognizer, transcribesSpokenEnglishWithTimedWordsUnderAMeasuredErrorRate) {
    testsupport::TemporaryDirectory folder;
    SpeechRecognizer recognizer(englishModel());
    std::size_t errors = 0;
    std::size_t referenceWords = 0;
    for (const auto& sentence : sentences) {
        const auto samples = speak(sentence, folder.path());
        const double duration = static_cast<double>(samples.size()) / SpeechRecognizer::sampleRate;
        const auto analysis = recognizer.analyze(samples);
        ASSERT_TRUE(analysis.lastSampleTime.has_value());
        // analyze divides the same sample count by the same rate, so the value is that of all the
        // audio given, whether or not words were found up to its end.
        EXPECT_DOUBLE_EQ(*analysis.lastSampleTime, duration);

        std::string hypothesis;
        double previousStart = 0;
        for (const auto& word : analysis.words) {
            hypothesis += word.text + " ";
            EXPECT_GE(word.start, previousStart) << sentence;
            EXPECT_LT(word.start, word.end) << word.text;
            // analyze caps a word's end at the end of its utterance, because the word's last frame
            // may reach beyond the last sample. The tiny allowance is for rounding only.
            EXPECT_LE(word.end, duration + 1e-9) << word.text;
            previousStart = word.start;
        }
        const auto reference = wordsOf(sentence);
        const std::size_t distance = editDistance(reference, wordsOf(hypothesis));
        errors += distance;
        referenceWords += reference.size();
        std::cout << "  \"" << sentence << "\" → \"" << hypothesis << "\" (" << distance << " errors)\n";
    }
    // Errors are pooled over all sentences before dividing, so a long sentence weighs more than a
    // short one. With 59 words, 26 errors (0.441) still pass and 27 (0.458) do not.
    const double rate = static_cast<double>(errors) / static_cast<double>(referenceWords);
    std::cout << "word error rate: " << rate << " (" << errors << " of " << referenceWords << " words)\n";
    RecordProperty("word_error_rate", std::to_string(rate));
    EXPECT_LE(rate, maximumWordErrorRate);
}

// Word times are times in the recording: two sentences with three seconds of silence before each
// come back where they were spoken, not moved up over the silence the recognizer passes over.
TEST(SpeechRecognizer, wordTimesCountTheSilenceBetweenSentences) {
    testsupport::TemporaryDirectory folder;
    SpeechRecognizer recognizer(englishModel());
    const auto first = speak(sentences.front(), folder.path());
    const auto second = speak(sentences.back(), folder.path());
    const std::size_t pause = 3 * static_cast<std::size_t>(SpeechRecognizer::sampleRate);
    std::vector<float> samples(pause, 0.0f);
    samples.insert(samples.end(), first.begin(), first.end());
    // Taken before the second pause is appended, hence the added `pause`. If the first sentence
    // lasted 2.5 s, the second would start at 3 + 2.5 + 3 = 8.5 s.
    const double secondStarts = static_cast<double>(samples.size() + pause) / SpeechRecognizer::sampleRate;
    samples.resize(samples.size() + pause, 0.0f);
    samples.insert(samples.end(), second.begin(), second.end());
    const auto analysis = recognizer.analyze(samples);
    ASSERT_GE(analysis.words.size(), 2u);
    // The first word should start about 3 s in. If the leading silence were dropped from the
    // count, it would come out near 0.
    EXPECT_GE(analysis.words.front().start, 2.9) << analysis.words.front().text;
    EXPECT_LE(analysis.words.front().start, 3.5) << analysis.words.front().text;
    // Only a lower bound: the last word belongs near the end of the second sentence. Losing both
    // pauses would move it about 6 s forward, well before this limit.
    EXPECT_GE(analysis.words.back().start, secondStarts - 0.1) << analysis.words.back().text;
}

// Long audio is recognised utterance by utterance, cut at pauses. Sentences spoken one after the
// other with pauses, cut into utterances of 3 to 8 seconds, come out with no more errors than the
// same audio recognised as one utterance, and every word lies in the sentence it was spoken in.
TEST(SpeechRecognizer, utterancesCutAtPausesKeepTheWordsAndTheirTimes) {
    testsupport::TemporaryDirectory folder;
    std::vector<float> samples;
    std::vector<std::pair<double, double>> spoken; // each sentence's span in seconds
    std::vector<std::string> reference;
    for (std::size_t i = 0; i < sentences.size(); ++i) {
        const auto sentence = speak(sentences[i], folder.path());
        const double start = static_cast<double>(samples.size()) / SpeechRecognizer::sampleRate;
        samples.insert(samples.end(), sentence.begin(), sentence.end());
        // The span is closed before the pause is appended, so a word placed in the silence falls
        // outside every span.
        spoken.push_back({start, static_cast<double>(samples.size()) / SpeechRecognizer::sampleRate});
        // Multiplying before dividing matters in integers: 16000 * 1 / 2 gives 8000 samples, half
        // a second, after even indices, and 16000 after odd ones. Both pauses exceed the 0.3 s
        // window that a cut looks for, so that window fits inside them.
        samples.resize(samples.size() + SpeechRecognizer::sampleRate * (i % 2 == 0 ? 1 : 2) / 2, 0.0f);
        for (const auto& word : wordsOf(sentences[i])) reference.push_back(word);
    }
    const double duration = static_cast<double>(samples.size()) / SpeechRecognizer::sampleRate;
    const platform::UtteranceLimits cut{3, 8, 0.3};
    const auto ranges = platform::utteranceRanges(samples, SpeechRecognizer::sampleRate, cut);
    // With fewer ranges the comparison below would say little about cutting. The 59 words take
    // roughly 24 s at 150 a minute, the pauses add 4.5 s, and no utterance may exceed 8 s.
    ASSERT_GE(ranges.size(), 3u) << duration << " s";

    SpeechRecognizer recognizer(englishModel());
    // utteranceRanges returns a single range when the audio is no longer than `longest`, so limits
    // beyond the duration give the uncut result to compare with.
    recognizer.setUtteranceLimits({duration + 1, duration + 2, 0.3});
    const auto whole = recognizer.analyze(samples);
    recognizer.setUtteranceLimits(cut);
    std::vector<double> shares;
    const auto parts = recognizer.analyze(samples, {}, [&](double share) { shares.push_back(share); });

    const auto textOf = [](const platform::SpeechAnalysis& analysis) {
        std::string text;
        for (const auto& word : analysis.words) text += word.text + " ";
        return text;
    };
    const std::size_t wholeErrors = editDistance(reference, wordsOf(textOf(whole)));
    const std::size_t partErrors = editDistance(reference, wordsOf(textOf(parts)));
    std::cout << "one utterance:  " << textOf(whole) << "(" << wholeErrors << " errors)\n"
              << ranges.size() << " utterances: " << textOf(parts) << "(" << partErrors << " errors)\n";
    EXPECT_LE(partErrors, wholeErrors);
    EXPECT_EQ(parts.lastSampleTime, duration);

    double previousEnd = 0;
    for (const auto& word : parts.words) {
        // This also holds across a cut: a word's end is capped at the end of its utterance, and
        // the next utterance counts from that very sample.
        EXPECT_GE(word.start, previousEnd - 1e-9) << word.text;
        EXPECT_LT(word.start, word.end) << word.text;
        previousEnd = word.end;
        const bool inASentence = std::any_of(spoken.begin(), spoken.end(), [&](const auto& span) {
            return word.start >= span.first - 0.05 && word.end <= span.second + 0.05;
        });
        EXPECT_TRUE(inASentence) << word.text << " at " << word.start << "–" << word.end;
    }
    // The same word in both analyses lies at the same time.
    for (const auto& word : parts.words) {
        // Common words such as "the" occur several times, so the text alone cannot pair them; the
        // start must lie within half a second too. Words that only one analysis found have no
        // partner and are left out.
        const auto same = std::find_if(whole.words.begin(), whole.words.end(), [&](const auto& other) {
            return other.text == word.text && std::abs(other.start - word.start) < 0.5;
        });
        if (same != whole.words.end()) {
            EXPECT_NEAR(same->start, word.start, 0.1) << word.text;
        }
    }
    ASSERT_FALSE(shares.empty());
    // Progress is measured against the whole recording, not the current utterance, so it must not
    // fall back at a cut. The last block ends at the last sample, which gives exactly 1.
    EXPECT_TRUE(std::is_sorted(shares.begin(), shares.end()));
    EXPECT_DOUBLE_EQ(shares.back(), 1.0);
}

TEST(SpeechRecognizer, utteranceRangesEndInTheQuietestPauseWithinTheLimits) {
    constexpr int rate = 16000;
    // Loud seconds with silent gaps at the given times, and a quieter but not silent stretch.
    const auto signal = [](double seconds, const std::vector<std::pair<double, double>>& gaps) {
        std::vector<float> samples(static_cast<std::size_t>(seconds * rate));
        for (std::size_t i = 0; i < samples.size(); ++i) {
            const double time = static_cast<double>(i) / rate;
            const bool silent = std::any_of(gaps.begin(), gaps.end(),
                                            [&](const auto& gap) { return time >= gap.first && time < gap.second; });
            // Gaps are exactly zero, while the steady sine has nearly equal energy in every
            // window, so a window lying wholly in a gap is quieter than one that touches sound.
            samples[i] = silent ? 0.0f : 0.3f * static_cast<float>(std::sin(0.37 * static_cast<double>(i)));
        }
        return samples;
    };
    const platform::UtteranceLimits limits{2, 6, 0.3};
    struct Case {
        const char* name;
        double seconds;
        std::vector<std::pair<double, double>> gaps;
        std::vector<double> cuts; // expected cut times, each inside a gap
    };
    // In frames of 10 ms, a cut lies 15 frames into the quietest 30. In the second case the search
    // starts at 2 s, past the first gap, finds frame 400 and cuts at 415; it resumes at 615 and
    // cuts at 915, leaving 285. In the third, the 0.2 s gap cannot hold a full window, so the one
    // at 3.0 s wins.
    const std::vector<Case> cases = {
        {"shorter than the longest utterance", 5.5, {{1, 2}}, {}},
        {"a gap before the shortest is passed over", 12, {{1.0, 1.5}, {4.0, 4.5}, {9.0, 9.6}}, {4.15, 9.15}},
        {"the quietest of several gaps", 9, {{2.5, 2.7}, {3.0, 3.5}}, {3.15}},
    };
    for (const auto& test : cases) {
        const auto samples = signal(test.seconds, test.gaps);
        const auto ranges = platform::utteranceRanges(samples, rate, limits);
        // Must stop the test on a mismatch, because the loop below reads ranges[i + 1] for each
        // expected cut.
        ASSERT_EQ(ranges.size(), test.cuts.size() + 1) << test.name;
        EXPECT_EQ(ranges.front().first, 0u) << test.name;
        EXPECT_EQ(ranges.back().second, samples.size()) << test.name;
        for (std::size_t i = 0; i < test.cuts.size(); ++i) {
            EXPECT_EQ(ranges[i].second, ranges[i + 1].first) << test.name;
            // A frame is 160 samples at this rate. The end of the last range is not checked, since
            // it is the sample count, which need not be a whole number of frames.
            EXPECT_EQ(ranges[i].second % (rate / 100), 0u) << test.name;
            EXPECT_NEAR(static_cast<double>(ranges[i].second) / rate, test.cuts[i], 0.011) << test.name;
        }
        for (const auto& [begin, end] : ranges) EXPECT_LE(end - begin, 6u * rate) << test.name;
    }
    // Without any pause the cuts still come, no utterance longer than the longest.
    const auto unbroken = signal(20, {});
    const auto ranges = platform::utteranceRanges(unbroken, rate, limits);
    // Three utterances of at most 6 s reach only 18 of the 20 seconds.
    ASSERT_GE(ranges.size(), 4u);
    for (std::size_t i = 0; i < ranges.size(); ++i) {
        EXPECT_EQ(ranges[i].first, i == 0 ? 0u : ranges[i - 1].second);
        EXPECT_LE(ranges[i].second - ranges[i].first, 6u * rate);
        // The last range is just what remains and may be shorter than `shortest`: 601 frames cut
        // at the latest place, 585, would leave 16.
        if (i + 1 < ranges.size()) {
            EXPECT_GE(ranges[i].second - ranges[i].first, 2u * rate);
        }
    }
    EXPECT_EQ(ranges.back().second, unbroken.size());
    EXPECT_TRUE(platform::utteranceRanges({}, rate, limits).empty());
}

} // namespace

namespace {

// A single byte is enough, as installedModels looks only for the presence of regular files and
// never opens them.
void touch(const std::filesystem::path& path) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path) << "x";
}

TEST(SpeechRecognizer, localesAreTheInstalledModelsAndRequestsMatchThemByLanguage) {
    testsupport::TemporaryDirectory folder;
    for (const std::string name : {"en-us", "fr-fr"}) {
        touch(folder.path() / name / name / "mdef");
        touch(folder.path() / name / (name + ".lm.bin"));
        touch(folder.path() / name / "words.dict");
    }
    // Incomplete models are not offered.
    touch(folder.path() / "de-de" / "de-de" / "mdef");
    // Only the dictionary is absent here, so this folder passes the checks for the acoustic and
    // language models and is dropped by the last one.
    touch(folder.path() / "de-de" / "de-de.lm.bin");

    const auto models = SpeechRecognizer::installedModels(folder.path());
    ASSERT_EQ(models.size(), 2u);
    EXPECT_EQ(models[0].locale, "en-US");
    EXPECT_EQ(models[0].dictionary, folder.path() / "en-us" / "words.dict");
    EXPECT_EQ(models[1].locale, "fr-FR");

    // The first three match the whole identifier once case and separator are evened out. "en",
    // "en-GB" and "fr-CA" match by the part before the first hyphen. The empty request has an
    // empty language, which no installed model shares.
    const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
        {"en-US", "en-US"}, {"en_us", "en-US"}, {"EN-us", "en-US"}, {"en", "en-US"},
        {"en-GB", "en-US"}, {"fr-CA", "fr-FR"}, {"de-DE", std::nullopt}, {"", std::nullopt},
    };
    for (const auto& [request, expected] : cases) {
        EXPECT_EQ(SpeechRecognizer::supportedLocale(request, folder.path()), expected) << request;
    }
    // The folder is opened with an error code, so a missing one ends the search with an empty list
    // and no exception.
    EXPECT_TRUE(SpeechRecognizer::installedModels(folder.path() / "missing").empty());
}

TEST(SpeechRecognizer, cancellationStopsTheAnalysisAndEmptyAudioHasNoLastSample) {
    SpeechRecognizer recognizer(englishModel());
    platform::CancellationSource source;
    // Cancelled before the call, so analyze throws at its first check, before any audio reaches
    // the decoder.
    source.cancel();
    const std::vector<float> second(SpeechRecognizer::sampleRate, 0.0f);
    EXPECT_THROW(recognizer.analyze(second, source.token()), platform::CancellationError);

    const auto empty = recognizer.analyze({});
    EXPECT_TRUE(empty.words.empty());
    EXPECT_FALSE(empty.lastSampleTime.has_value());
    // The recognizer still works after a cancelled analysis.
    EXPECT_EQ(recognizer.analyze(second).lastSampleTime, 1.0);
}

TEST(SpeechRecognizer, contextualWordsAreFavouredWhereTheDictionaryKnowsThem) {
    testsupport::TemporaryDirectory folder;
    SpeechRecognizer recognizer(englishModel());
    const auto samples = speak("The aardvarks found abalones.", folder.path());
    // Each call analyses the same samples, so the language model set in between is what the test
    // varies.
    auto recognised = [&] {
        std::string text;
        for (const auto& word : recognizer.analyze(samples).words) text += word.text + " ";
        return text;
    };
    const std::string plain = recognised();
    {
        // The words pass through a temporary file, which is gone again afterwards.
        testsupport::TemporaryDirectory temporary;
        testsupport::ScopedEnvironment environment;
        // temp_directory_path reads TMPDIR, which sends the model file of setContextualStrings
        // into a folder the test can inspect.
        environment.set("TMPDIR", temporary.path().string());
        // Phrases are split into words, put in lower case and returned in order of first
        // appearance; "qzxqv" has no pronunciation and is dropped. The list also shows that the
        // mixing worked, because it comes back empty when the context model cannot be built.
        EXPECT_EQ(recognizer.setContextualStrings({"Aardvarks and abalones", "qzxqv"}),
                  (std::vector<std::string>{"aardvarks", "and", "abalones"}));
        EXPECT_TRUE(std::filesystem::is_empty(temporary.path()));
    }
    const std::string favoured = recognised();
    std::cout << "without: " << plain << "\nwith:    " << favoured << "\n";
    // If the plain model already heard the word, finding it afterwards would prove nothing about
    // the favouring.
    EXPECT_EQ(plain.find("aardvarks"), std::string::npos);
    EXPECT_NE(favoured.find("aardvarks"), std::string::npos);
    // Clearing them brings back the plain model.
    EXPECT_TRUE(recognizer.setContextualStrings({}).empty());
    const std::string cleared = recognised();
    EXPECT_EQ(cleared.find("aardvarks"), std::string::npos) << cleared;
}

} // namespace
