// CTC greedy and beam decoding, with and without the ARPA bigram model, and the ARPA loader.

#include "Halvenmoor/ASR/CTC/ARPALanguageModel.hpp"
#include "Halvenmoor/ASR/CTC/CtcDecoding.hpp"
#include "Halvenmoor/Tests/ModelHub/LogCapture.hpp"
#include "Platform/ML/MLMultiArray.hpp"
#include "TestSupport/TemporaryDirectory.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <limits>

namespace {

using halvenmoor::ARPALanguageModel;
using halvenmoor::CtcVocabulary;
using Frames = std::vector<std::vector<float>>;
// Stands for the log of probability zero: the value that leaves the other operand of logAddExp
// unchanged, and the score that rules a token out of a frame.
constexpr float negativeInfinity = -std::numeric_limits<float>::infinity();

// Id 2 has no entry because the tests use it as the blank. The U+2581 marker opens a word, so "lo"
// without one joins the piece before it: ids 3, 4, 5 read "hello world".
const CtcVocabulary& pieces() {
    static const CtcVocabulary value = {{0, "\u2581a"}, {1, "\u2581b"}, {3, "\u2581hel"}, {4, "lo"}, {5, "\u2581world"}};
    return value;
}

/// Frames of width 6 (blank 2) whose best id is `best[t]`; -1 gives an empty frame.
Frames framesFavouring(const std::vector<int>& best) {
    Frames frames;
    for (const int id : best) {
        if (id < 0) {
            frames.emplace_back();
            continue;
        }
        // The favoured id gets 0.9 and the other five 0.02 each, so a frame sums to 1 and its
        // values are true log probabilities.
        std::vector<float> frame(6, std::log(0.02f));
        frame[static_cast<std::size_t>(id)] = std::log(0.9f);
        frames.push_back(frame);
    }
    return frames;
}

// Packs the frames into shape [1, frames, width], the layout the array overloads of the decoders
// accept. The width comes from the first frame, so every frame must have that width; a longer one
// would write into the next row.
std::shared_ptr<platform::MLMultiArray> arrayOf(const Frames& frames, platform::MLMultiArrayDataType type) {
    const auto width = frames.empty() ? 0 : static_cast<std::int64_t>(frames.front().size());
    auto array = std::make_shared<platform::MLMultiArray>(
        std::vector<std::int64_t>{1, static_cast<std::int64_t>(frames.size()), width}, type);
    // Values go in by flat row-major index: with width 6, token 2 of frame 1 lands at 1 * 6 + 2 =
    // 8.
    for (std::size_t frame = 0; frame < frames.size(); ++frame)
        for (std::size_t token = 0; token < frames[frame].size(); ++token)
            array->setValue(frame * static_cast<std::size_t>(width) + token, frames[frame][token]);
    return array;
}

// The file name is fixed, so a second call with the same folder replaces the earlier model; load
// one before writing the next.
std::filesystem::path writeArpa(const std::filesystem::path& folder, const std::string& text) {
    const auto file = folder / "model.arpa";
    // Binary mode keeps "\r\n" and malformed bytes exactly as given. The temporary stream closes
    // at the end of the statement, so the text is on disk before the path is returned.
    std::ofstream(file, std::ios::binary) << text;
    return file;
}

TEST(CtcDecoding, LogAddExpAndTokenText) {
    EXPECT_EQ(halvenmoor::logAddExp(negativeInfinity, -1.5f), -1.5f);
    EXPECT_EQ(halvenmoor::logAddExp(-1.5f, negativeInfinity), -1.5f);
    // Both operands need their own check: the usual max + log1p(exp(min - max)) would subtract
    // infinity from infinity here and give NaN.
    EXPECT_EQ(halvenmoor::logAddExp(negativeInfinity, negativeInfinity), negativeInfinity);
    // Adding in the log domain is adding probabilities: 0.25 + 0.5 = 0.75.
    EXPECT_NEAR(halvenmoor::logAddExp(std::log(0.25f), std::log(0.5f)), std::log(0.75f), 1e-6);
    // Id 9 has no piece and is skipped without a trace, and the marker that opens the first word
    // leaves no leading blank.
    EXPECT_EQ(halvenmoor::decodeCtcTokenIds({3, 4, 9, 5}, pieces()), "hello world");
}

TEST(CtcDecoding, GreedyCollapsesRepeatsAndDropsBlanks) {
    struct Case {
        std::vector<int> best;
        std::string text;
    };
    // A repeat counts once until a blank comes between: 0, 0, 2, 0 collapses to 0, 2, 0 and then
    // to two separate "a" words, while 0, 0, 0 stays one.
    const std::vector<Case> cases = {
        {{}, ""},
        {{0, 0, 2, 0}, "a a"},
        {{0, 0, 0}, "a"},
        {{0, -1, 0}, "a"},  // an empty frame does not separate repeats
        {{3, 4, 2, 5, 5}, "hello world"},
        {{2, 2}, ""},
    };
    for (const auto& c : cases) {
        const auto frames = framesFavouring(c.best);
        EXPECT_EQ(halvenmoor::ctcGreedyDecode(frames, pieces(), 2), c.text);
        // An array has a single width, so the empty frames are left out before the array overload
        // is compared with the vector overload. The comparison is with the decoding of the same
        // reduced list, not with the original frames.
        Frames dense;
        for (const auto& frame : frames)
            if (!frame.empty()) dense.push_back(frame);
        // With no frames left there is no width to build an array from, so the first case runs
        // through the vector overload alone.
        if (!dense.empty()) {
            EXPECT_EQ(halvenmoor::ctcGreedyDecode(*arrayOf(dense, platform::MLMultiArrayDataType::float32), pieces(), 2),
                      halvenmoor::ctcGreedyDecode(dense, pieces(), 2));
        }
    }
}

TEST(CtcDecoding, BeamSearchTakesTheLanguageModelIntoAccount) {
    testsupport::TemporaryDirectory folder;
    // "a" is far likelier to the acoustics, "b" to the language model.
    const auto lm = ARPALanguageModel::load(writeArpa(folder.path(), "\\data\\\nngram 1=2\n\n\\1-grams:\n"
                                                                       "-5.0\ta\n-0.1\tb\n\\end\\\n"));
    // One frame with three possible outcomes, "a" 0.6, "b" 0.3 and blank 0.1, keeps each final
    // score small enough to work out by hand.
    Frames frames = {std::vector<float>(6, negativeInfinity)};
    frames[0][0] = std::log(0.6f);
    frames[0][1] = std::log(0.3f);
    frames[0][2] = std::log(0.1f);

    EXPECT_EQ(halvenmoor::ctcBeamSearch(frames, pieces(), nullptr, 4, 1.0f, 0.0f, 2, 6), "a");
    // ARPA scores are base 10 and are converted to natural logs. "a" gets ln 0.6 - 5 * 2.3026 =
    // -12.02, "b" gets ln 0.3 - 0.1 * 2.3026 = -1.43, and silence ln 0.1 = -2.30, so "b" wins.
    EXPECT_EQ(halvenmoor::ctcBeamSearch(frames, pieces(), &lm, 4, 1.0f, 0.0f, 2, 6), "b");
    // The word bonus alone changes nothing without a model; with weight 0 the acoustics win.
    EXPECT_EQ(halvenmoor::ctcBeamSearch(frames, pieces(), nullptr, 4, 1.0f, 50.0f, 2, 6), "a");
    // The fifth argument weights the model: at 0 the score of "a" falls back to ln 0.6 = -0.51
    // against -1.20 for "b".
    EXPECT_EQ(halvenmoor::ctcBeamSearch(frames, pieces(), &lm, 4, 0.0f, 0.0f, 2, 6), "a");
    // Only the best candidate is tried: "b" never enters the beam, and "a" scores below silence.
    EXPECT_EQ(halvenmoor::ctcBeamSearch(frames, pieces(), &lm, 4, 1.0f, 0.0f, 2, 1), "");
    // A beam of width 0 is accepted and yields empty text, as does input without frames; a
    // negative width is an error instead.
    EXPECT_EQ(halvenmoor::ctcBeamSearch(frames, pieces(), nullptr, 0, 1.0f, 0.0f, 2, 6), "");
    EXPECT_EQ(halvenmoor::ctcBeamSearch(Frames{}, pieces(), nullptr, 4, 1.0f, 0.0f, 2, 6), "");

    // Several frames: the beam sums the paths of one prefix across blanks and repeats.
    const auto hello = framesFavouring({3, 3, 2, 4, 5});
    // The path 3, 3, 2, 4, 5 collapses to "hel", "lo", "world". Three candidates for each frame
    // are enough, because the favoured id is among them.
    EXPECT_EQ(halvenmoor::ctcBeamSearch(hello, pieces(), nullptr, 8, 1.0f, 0.0f, 2, 3), "hello world");
    // The array overload must reach the same text. Weight 0 cancels the model's scores, which
    // matters since neither "hello" nor "world" is in its unigrams.
    EXPECT_EQ(halvenmoor::ctcBeamSearch(*arrayOf(hello, platform::MLMultiArrayDataType::float32), pieces(), &lm, 8,
                                        0.0f, 1.0f, 2, 3),
              "hello world");
    // A blank id outside the frame: no blank extension, every id a candidate.
    EXPECT_EQ(halvenmoor::ctcBeamSearch(framesFavouring({0, 1}), pieces(), nullptr, 4, 1.0f, 0.0f, 99, 6), "a b");
}

TEST(CtcDecoding, InputPastTheLimitsIsRefused) {
    const auto frames = framesFavouring({0, 1});
    EXPECT_THROW(halvenmoor::ctcBeamSearch(frames, pieces(), nullptr, -1, 1.0f, 0.0f, 2, 6), halvenmoor::CtcDecodingError);
    EXPECT_THROW(halvenmoor::ctcBeamSearch(frames, pieces(), nullptr, 4, 1.0f, 0.0f, 2, -1), halvenmoor::CtcDecodingError);
    // Beam search insists on frames of equal width, here 6 and 3, whereas greedy decoding of
    // vectors puts up with an empty frame.
    auto ragged = frames;
    ragged[1].resize(3);
    EXPECT_THROW(halvenmoor::ctcBeamSearch(ragged, pieces(), nullptr, 4, 1.0f, 0.0f, 2, 6), halvenmoor::CtcDecodingError);
    // Two dimensions without the leading 1 are refused by both decoders, even though the number of
    // values would fit two frames of width 6.
    const platform::MLMultiArray flat({2, 6}, platform::MLMultiArrayDataType::float32);
    EXPECT_THROW(halvenmoor::ctcGreedyDecode(flat, pieces(), 2), halvenmoor::CtcDecodingError);
    EXPECT_THROW(halvenmoor::ctcBeamSearch(flat, pieces(), nullptr, 4, 1.0f, 0.0f, 2, 6), halvenmoor::CtcDecodingError);
    // The shape is right this time, so it is the element type alone that causes the refusal.
    EXPECT_THROW(halvenmoor::ctcGreedyDecode(*arrayOf(frames, platform::MLMultiArrayDataType::float16), pieces(), 2),
                 halvenmoor::CtcDecodingError);
}

TEST(CtcDecoding, ArpaLoadingAndScores) {
    testsupport::TemporaryDirectory folder;
    // Valid entries are mixed with the irregular ones the loader must survive: CRLF line ends, an
    // unreadable backoff, unreadable probabilities, a section of higher order and text after the
    // end marker.
    const auto file = writeArpa(folder.path(), "\\data\\\r\n"
                                               "ngram 1=3\r\n"
                                               "ngram 2=2\r\n"
                                               "\r\n"
                                               "\\1-grams:\r\n"
                                               "-1.0\thello\t-0.5\r\n"
                                               "-2.0\tworld\r\n"
                                               "-0.5\tthere\tnot-a-number\r\n"
                                               "oops\tbroken\r\n"
                                               "\\2-grams:\r\n"
                                               "-0.25\thello\tworld\r\n"
                                               "-0.75\tnowhere\tworld\t-0.1\r\n"
                                               "\\3-grams:\r\n"
                                               "-0.1\ta\tb\tc\r\n"
                                               "bad\ta\tb\tc\r\n"
                                               "\\end\\\r\n"
                                               "-9.0\tlater\r\n");
    // The capture has to exist before the load, since the warnings are logged while the file is
    // read.
    halvenmoor::testing::LogCapture logs;
    const auto model = ARPALanguageModel::load(file);
    // "hello", "world" and "there" count; the line whose probability is "oops" is dropped and
    // loading goes on.
    EXPECT_EQ(model.unigrams.size(), 3u);
    EXPECT_NEAR(model.unigrams.at("hello").logProb, -2.3025851f, 1e-6);
    EXPECT_NEAR(model.unigrams.at("hello").backoff, -1.1512926f, 1e-6);
    EXPECT_EQ(model.unigrams.at("world").backoff, 0.0f);
    // An unreadable backoff costs the entry nothing but the backoff, which becomes 0 as if the
    // column were absent.
    EXPECT_EQ(model.unigrams.at("there").backoff, 0.0f);
    EXPECT_FALSE(model.unigrams.contains("later"));
    // A bigram is kept even when its first word has no unigram.
    EXPECT_NEAR(model.bigrams.at("nowhere").at("world").backoff, -0.1f * 2.3025851f, 1e-6);
    // The well-formed trigram is passed over silently, yet the malformed one is reported, so
    // probabilities are checked in that section too. The messages carry no trailing "\r".
    EXPECT_EQ(logs.messages("ARPALanguageModel"),
              (std::vector<std::string>{"Skipping malformed ARPA line: oops\tbroken",
                                        "Skipping malformed ARPA line: bad\ta\tb\tc"}));

    EXPECT_NEAR(model.score("world", std::string("hello")), -0.25f * 2.3025851f, 1e-5);  // the bigram alone
    // Without a bigram "hello there", the score is the backoff of "hello" plus the unigram of
    // "there": -1.1513 - 1.1513 = -2.3026.
    EXPECT_NEAR(model.score("there", std::string("hello")), -1.1512926f - 0.5f * 2.3025851f, 1e-5);
    // A context word the model does not know adds no backoff, which leaves the unigram score.
    EXPECT_NEAR(model.score("there", std::string("unknown")), -0.5f * 2.3025851f, 1e-5);
    EXPECT_EQ(model.score("nothing", std::nullopt), ARPALanguageModel::unkLogProb);

    const auto empty = ARPALanguageModel::load(writeArpa(folder.path(), ""));
    EXPECT_EQ(empty, ARPALanguageModel{});
    // The literal pins the value of unkLogProb, which the check above names but does not fix. The
    // unknown context adds nothing to it.
    EXPECT_EQ(empty.score("x", std::string("y")), -23.026f);

    // The message is part of what is tested, so the exception is caught by hand instead of with
    // EXPECT_THROW.
    try {
        ARPALanguageModel::load(folder.path() / "absent.arpa");
        ADD_FAILURE();
    } catch (const halvenmoor::ARPAError& error) {
        EXPECT_EQ(std::string(error.what()), "Cannot open ARPA file: " + (folder.path() / "absent.arpa").string());
    }
}

TEST(CtcDecoding, ArpaStopsAtTextThatIsNotUtf8AndSaysWhere) {
    testsupport::TemporaryDirectory folder;
    // No "\end\" and no final newline: the last line still counts.
    const auto whole = ARPALanguageModel::load(writeArpa(folder.path(), "\\1-grams:\n-1\ta\n-2\tb"));
    // The "\data\" header and its counts are not needed either: the section heading is enough.
    EXPECT_EQ(whole.unigrams.size(), 2u);

    // The byte C3 opens a two-byte sequence, but 28 is a plain "(" and no continuation byte, which
    // makes the third line invalid.
    const auto file = writeArpa(folder.path(), "\\1-grams:\n-1\ta\n-2\t\xC3\x28\n-3\tc\n");
    halvenmoor::testing::LogCapture logs;
    const auto model = ARPALanguageModel::load(file);
    // Loading stops at the bad line instead of skipping it, so the valid entry for "c" after it is
    // lost as well.
    EXPECT_EQ(model.unigrams.size(), 1u);
    EXPECT_EQ(logs.messages("ARPALanguageModel"),
              (std::vector<std::string>{"ARPA line 3 of " + file.string() +
                                        " is not valid UTF-8; the model keeps only the lines before it"}));

    // Lines longer than one read chunk are joined.
    std::string longWord(200000, 'w');
    const auto longModel = ARPALanguageModel::load(writeArpa(folder.path(), "\\1-grams:\n-1\t" + longWord + "\n-2\tz\n"));
    EXPECT_TRUE(longModel.unigrams.contains(longWord));
    // Finding "z" shows that reading resumes at the right line start after the long one.
    EXPECT_TRUE(longModel.unigrams.contains("z"));
}

} // namespace
