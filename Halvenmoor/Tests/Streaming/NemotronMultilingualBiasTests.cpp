// The multilingual Nemotron vocabulary bias, the biased token choice, and the recognizer's
// array helpers and energy gate, as pure functions.

#include "Halvenmoor/ASR/Streaming/NemotronMultilingual/NemotronFrames.hpp"
#include "Halvenmoor/ASR/Streaming/NemotronMultilingual/NemotronVocabularyBias.hpp"
#include "Halvenmoor/Diarizer/Speakers/NumberText.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using halvenmoor::CustomVocabularyTerm;
using halvenmoor::NemotronVocabularyBias;

// Copies one scalar per element, so an expected value can be written as a U"" literal and compared
// directly with the vectors that pieceForm and tail return.
std::vector<char32_t> nemotronScalars(const std::u32string& text) { return {text.begin(), text.end()}; }

/// Ids for the pieces of ▁new▁york and some distractors; 30 is a language tag.
const std::map<std::int64_t, std::string>& newYorkVocabulary() {
    // Built on the first call and then shared by reference. Ids 4 and 5 differ only in case, 10
    // has no word marker, and 11 ends with a marker; the candidate tests below depend on these
    // differences.
    static const std::map<std::int64_t, std::string> vocabulary{
        {1, "\u2581"},       {2, "\u2581n"},    {3, "\u2581ne"},   {4, "\u2581new"}, {5, "\u2581New"},
        {6, "\u2581y"},      {7, "\u2581yo"},   {8, "\u2581york"}, {9, "\u2581the"}, {10, "ork"},
        {11, "\u2581new\u2581"}, {30, "<en>"},
    };
    return vocabulary;
}

// Turning the list into a map removes its order from the comparison, so the tests fix which ids
// are boosted and by how much but not their sequence. If an id came twice, the later boost would
// win.
std::map<std::int64_t, float> nemotronCandidateMap(const std::vector<NemotronVocabularyBias::Candidate>& list) {
    std::map<std::int64_t, float> map;
    for (const auto& candidate : list) map[candidate.tokenId] = candidate.boost;
    return map;
}

// Each row gives a term, the spellings that should survive and the boost they carry, with 4.5 as
// the default weight. The boost is checked even where no spelling survives, as for "ab".
TEST(NemotronVocabularyBiasTerms, SurfaceFormsFollowTheLengthAndWeightRules) {
    struct Case {
        CustomVocabularyTerm term;
        std::vector<std::string> forms;
        float boost;
    };
    // Length is judged for each spelling on its own: in the last row the alias "Ky" is dropped for
    // its two letters while "Kiev" stays beside the main text. A weight of 6 is kept as given,
    // whereas 10 and NaN fall back to 4.5.
    const std::vector<Case> cases{
        {CustomVocabularyTerm("ab"), {}, 4.5F},                                   // two Latin letters
        {CustomVocabularyTerm("a b c"), {"a b c"}, 4.5F},                         // spaces do not count
        {CustomVocabularyTerm("\u6771\u4EAC"), {"\u6771\u4EAC"}, 4.5F},           // two CJK characters
        {CustomVocabularyTerm("\u6771"), {}, 4.5F},
        {CustomVocabularyTerm("Kyiv", 10.0F), {"Kyiv"}, 4.5F},                    // too large: default
        {CustomVocabularyTerm("Kyiv", 6.0F), {"Kyiv"}, 6.0F},
        {CustomVocabularyTerm("Kyiv", std::numeric_limits<float>::quiet_NaN()), {"Kyiv"}, 4.5F},
        {CustomVocabularyTerm("Kyiv", 2.0F, std::vector<std::string>{"Kiev", "Ky"}),
         {"Kyiv", "Kiev"},
         2.0F},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.term.text);
        const auto forms = NemotronVocabularyBias::surfaceForms(c.term, 4.5F);
        EXPECT_EQ(forms.forms, c.forms);
        EXPECT_EQ(forms.boost, c.boost);
    }
    // A zero or negative weight switches the term off altogether, unlike a NaN or an oversized
    // weight, which still leaves the term active with the default.
    for (const float weight : {0.0F, -1.0F}) {
        EXPECT_TRUE(NemotronVocabularyBias::surfaceForms(CustomVocabularyTerm("Kyiv", weight), 4.5F).forms.empty());
    }
}

// The piece form is what terms and vocabulary pieces are matched in: lower case, outer spaces
// trimmed, and a run of spaces turned into one marker. Text that starts with CJK gets no marker,
// and its inner space disappears too.
TEST(NemotronVocabularyBiasTerms, PieceFormMarksWordsUnlessTheTextStartsWithCjk) {
    EXPECT_EQ(NemotronVocabularyBias::pieceForm("New   York"), nemotronScalars(U"\u2581new\u2581york"));
    // The input spells the accented letter as e plus a combining accent, two scalars. The expected
    // form holds the single composed scalar, so both spellings of a word can match the same piece.
    EXPECT_EQ(NemotronVocabularyBias::pieceForm(" Cafe\u0301 "), nemotronScalars(U"\u2581caf\u00e9"));
    EXPECT_EQ(NemotronVocabularyBias::pieceForm("\u6771\u4EAC \u30BF\u30EF\u30FC"),
              nemotronScalars(U"\u6771\u4EAC\u30BF\u30EF\u30FC"));
    EXPECT_TRUE(NemotronVocabularyBias::pieceForm("").empty());
}

// The result is a null pointer rather than an empty bias, both when the length rule removes the
// only term and when the list is empty. The token choice below accepts that null as "no bias".
TEST(NemotronVocabularyBiasTerms, NoUsableTermGivesNoBias) {
    EXPECT_EQ(NemotronVocabularyBias::make({CustomVocabularyTerm("ny")}, newYorkVocabulary(), 4.5F), nullptr);
    EXPECT_EQ(NemotronVocabularyBias::make({}, newYorkVocabulary(), 4.5F), nullptr);
}

TEST(NemotronVocabularyBiasCandidates, FreshStartThenContinuationsAlongTheTail) {
    auto bias = NemotronVocabularyBias::make({CustomVocabularyTerm("New York")}, newYorkVocabulary(), 4.5F);
    ASSERT_NE(bias, nullptr);
    // The cap is the length of the longest entry in scalars: the marker and "new" make 4, the
    // marker and "york" make 5, so 9 in total.
    EXPECT_EQ(bias->tailCap(), 9U);
    // ▁ne, ▁new (and ▁New, lower-cased to the same piece) and ▁new▁ start the term; ▁n (one
    // letter after the marker) and a lone ▁ do not.
    const std::map<std::int64_t, float> fresh{{3, 4.5F}, {4, 4.5F}, {5, 4.5F}, {11, 4.5F}};
    EXPECT_EQ(nemotronCandidateMap(bias->nextTokenBonuses()), fresh);
    // The address is kept, not a copy, so the later comparisons show that the very same list is
    // handed out again instead of an equal one being rebuilt.
    const auto* firstList = &bias->nextTokenBonuses();
    EXPECT_EQ(&bias->nextTokenBonuses(), firstList); // kept until the tail changes

    bias->observe(30); // a language tag: no piece, nothing changes
    EXPECT_TRUE(bias->tail().empty());
    EXPECT_EQ(&bias->nextTokenBonuses(), firstList);

    // With the tail at ▁new the entry still needs ▁york, so ▁y, ▁yo and ▁york join the list. The
    // fresh starts stay, because the term may also begin anew here. "ork" stays out since the
    // marker comes first, and so does the lone marker.
    bias->observe(4); // ▁new
    auto expected = fresh;
    for (const std::int64_t id : {6, 7, 8}) expected[id] = 4.5F; // ▁y counts past offset 0
    EXPECT_EQ(nemotronCandidateMap(bias->nextTokenBonuses()), expected);

    // Dropping the tail must also drop the list built from it; otherwise the continuations 6, 7
    // and 8 would still be boosted in the next utterance.
    bias->reset();
    EXPECT_TRUE(bias->tail().empty());
    EXPECT_EQ(nemotronCandidateMap(bias->nextTokenBonuses()), fresh);
}

// The term carries its own weight of 3.0 here, so these boosts also show that it replaces the
// default of 4.5 passed to make.
TEST(NemotronVocabularyBiasCandidates, TailIsCutToTheLongestEntryAndAWholeEntryAddsNothing) {
    auto bias = NemotronVocabularyBias::make({CustomVocabularyTerm("New York", 3.0F)}, newYorkVocabulary(), 4.5F);
    ASSERT_NE(bias, nullptr);
    // The four pieces add up to 4 + 4 + 4 + 5 = 17 scalars. Only the last 9 are kept, which is
    // exactly the whole entry, and with nothing of it left to continue only the fresh starts
    // remain.
    for (const std::int64_t id : {9, 9, 4, 8}) bias->observe(id); // ▁the▁the▁new▁york
    EXPECT_EQ(bias->tail(), nemotronScalars(U"\u2581new\u2581york"));
    const std::map<std::int64_t, float> fresh{{3, 3.0F}, {4, 3.0F}, {5, 3.0F}, {11, 3.0F}};
    EXPECT_EQ(nemotronCandidateMap(bias->nextTokenBonuses()), fresh);
}

// The bias has observed nothing in this test, so its candidates are the fresh starts 3, 4, 5 and
// 11 at 4.5 each in every row that uses it.
TEST(NemotronBiasedBestToken, BonusesFlipOnlyOnAStrictWin) {
    auto bias = NemotronVocabularyBias::make({CustomVocabularyTerm("New York")}, newYorkVocabulary(), 4.5F);
    ASSERT_NE(bias, nullptr);
    const halvenmoor::NemotronTokenNamer name = [](std::int64_t id) { return std::to_string(id); };
    // The row borrows the bias through a raw pointer, so the owning pointer above has to outlive
    // the table. Null stands for decoding without a bias.
    struct Case {
        const char* what;
        std::vector<float> logits;
        halvenmoor::NemotronVocabularyBias* bias;
        std::int64_t expected;
    };
    // Twelve logits cover ids 0 to 11, so all four candidates lie in range. With the others at 0,
    // a boosted id reaches only 4.5 and cannot beat the 5.0 at id 0 unaided.
    std::vector<float> flat(12, 0.0F);
    flat[0] = 5.0F; // the plain winner
    auto tie = flat;
    tie[3] = 0.5F; // 0.5 + 4.5 equals 5: the plain winner keeps ties
    auto flip = flat;
    flip[4] = 1.0F; // 1 + 4.5 beats 5
    // The plain winner must be compared with its own bonus included. Set against its bare 2.0, id
    // 4 with 6.4 would wrongly take over.
    auto winnerIsCandidate = flat;
    winnerIsCandidate[0] = 0;
    winnerIsCandidate[3] = 2.0F;  // plain winner 3, biased 6.5
    winnerIsCandidate[4] = 1.9F;  // 6.4: not enough
    // The first row reuses the logits of the flip row, where a bias would choose 4, so getting 0
    // shows that null really leaves the choice alone. The last row has only two logits, so
    // candidates from id 3 up must be skipped instead of read past the end.
    const std::vector<Case> cases{
        {"no bias", flip, nullptr, 0},
        {"tie", tie, bias.get(), 0},
        {"flip", flip, bias.get(), 4},
        {"winner is a candidate", winnerIsCandidate, bias.get(), 3},
        {"candidates past the logits", std::vector<float>{1.0F, 2.0F}, bias.get(), 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(halvenmoor::nemotronBiasedBestToken(c.logits.data(), c.logits.size(), c.bias, name, name), c.expected);
    }
}

TEST(NemotronBiasedBestToken, LogSwitchAndNumberText) {
    EXPECT_FALSE(halvenmoor::nemotronBiasLogSwitch(std::nullopt));
    for (const char* off : {"", "0", "false", "FaLsE"}) EXPECT_FALSE(halvenmoor::nemotronBiasLogSwitch(std::string(off)));
    // "no" and "off" count as on here: the switch knows only the few off texts above, compared
    // without regard to case.
    for (const char* on : {"1", "yes", "no", "off"}) EXPECT_TRUE(halvenmoor::nemotronBiasLogSwitch(std::string(on)));
    // A whole number keeps its ".0", and 0.1F prints as "0.1" even though its stored value is
    // slightly larger.
    EXPECT_EQ(halvenmoor::shortestFloatText(6.0F), "6.0");
    EXPECT_EQ(halvenmoor::shortestFloatText(4.5F), "4.5");
    EXPECT_EQ(halvenmoor::shortestFloatText(0.1F), "0.1");
    EXPECT_EQ(halvenmoor::shortestFloatText(-3.25F), "-3.25");
}

/// A [1, channels, frames] float array whose element [0, i, j] is 100 i + j.
halvenmoor::NemotronArray nemotronNumbered(std::int64_t channels, std::int64_t frames) {
    auto array = std::make_shared<platform::MLMultiArray>(std::vector<std::int64_t>{1, channels, frames},
                                                          platform::MLMultiArrayDataType::float32);
    // The index i * frames + j assumes that an array made without explicit strides is packed row
    // by row. Element [0, 1, 3] then holds 103, so a value names its own channel and frame.
    for (std::int64_t i = 0; i < channels; ++i)
        for (std::int64_t j = 0; j < frames; ++j) array->data<float>()[i * frames + j] = static_cast<float>(100 * i + j);
    return array;
}

// Goes through the array's strides, so packed and transposed arrays read alike. The leading index
// is taken as 0.
float nemotronElement(const platform::MLMultiArray& array, std::int64_t i, std::int64_t j) {
    return array.data<float>()[i * array.strides()[1] + j * array.strides()[2]];
}

TEST(NemotronMelWindow, CachedFramesFirstThenTheChunkFromTheOffset) {
    const auto chunk = nemotronNumbered(2, 5);
    // First chunk: no cache, zeros up to the offset; frames past the window are dropped.
    auto window = halvenmoor::nemotronAssembleWindow(nullptr, *chunk, 6, 2, 3);
    ASSERT_EQ(window->shape(), (std::vector<std::int64_t>{1, 2, 6}));
    EXPECT_EQ(nemotronElement(*window, 1, 0), 0.0F);
    EXPECT_EQ(nemotronElement(*window, 1, 2), 0.0F);
    EXPECT_EQ(nemotronElement(*window, 1, 3), 100.0F);
    // With the offset at 3 and a window of 6, chunk frames 0 to 2 land in columns 3 to 5, and
    // frames 3 and 4 find no room.
    EXPECT_EQ(nemotronElement(*window, 1, 5), 102.0F);
    // A short cache leaves a gap of zeros before the offset; a short chunk zeros at the end.
    const auto cache = halvenmoor::nemotronTailFrames(*nemotronNumbered(2, 1), 2, 3);
    EXPECT_EQ(cache->shape(), (std::vector<std::int64_t>{1, 2, 1}));
    window = halvenmoor::nemotronAssembleWindow(cache.get(), *nemotronNumbered(2, 2), 6, 2, 3);
    // The cached 100 sits at the far left rather than next to the offset, columns 1 and 2 stay
    // zero, the chunk's 100 and 101 start at column 3, and column 5 has no source.
    const std::vector<float> row1{100, 0, 0, 100, 101, 0};
    for (std::int64_t j = 0; j < 6; ++j) EXPECT_EQ(nemotronElement(*window, 1, j), row1[j]) << j;
    // The cache is the chunk's true last frames.
    const auto tail = halvenmoor::nemotronTailFrames(*chunk, 2, 3);
    EXPECT_EQ(nemotronElement(*tail, 1, 0), 102.0F);
    EXPECT_EQ(nemotronElement(*tail, 1, 2), 104.0F);
}

TEST(NemotronEncoderFrames, StridedSourcesReadLikeContiguousOnes) {
    // A channel-major [1, 3, 4] array stored transposed (time-major in memory).
    auto transposed = std::make_shared<platform::MLMultiArray>(std::vector<std::int64_t>{1, 3, 4},
                                                               platform::MLMultiArrayDataType::float32,
                                                               std::vector<std::int64_t>{12, 1, 3});
    const auto dense = nemotronNumbered(3, 4);
    // The strides 12, 1, 3 put element [0, i, j] at i + 3j: [0, 1, 2] is at 7 here but at 6 in the
    // dense array. Code that ignored strides would read the wrong value.
    for (std::int64_t i = 0; i < 3; ++i)
        for (std::int64_t j = 0; j < 4; ++j) transposed->data<float>()[i + 3 * j] = nemotronElement(*dense, i, j);
    for (std::int64_t t = 0; t < 4; ++t) {
        const auto a = halvenmoor::channelMajorFrame(*dense, t);
        const auto b = halvenmoor::channelMajorFrame(*transposed, t);
        ASSERT_EQ(b->shape(), (std::vector<std::int64_t>{1, 3, 1}));
        // The copied frames are indexed directly, without strides, so they must come out packed.
        // The second check fixes the value itself, because two equally wrong copies would pass the
        // first.
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(a->data<float>()[i], b->data<float>()[i]);
            EXPECT_EQ(b->data<float>()[i], static_cast<float>(100 * i + t));
        }
    }
    // Read as time-major [1, T=3, D=4], row t of the dense array is 100 t + i.
    const auto row = halvenmoor::timeMajorFrame(*dense, 2);
    ASSERT_EQ(row->shape(), (std::vector<std::int64_t>{1, 1, 4}));
    EXPECT_EQ(row->data<float>()[3], 203.0F);
    // Takes the first column, so its last entry is element [0, 2, 0], which is 200.
    const auto column = halvenmoor::columnCopy(*transposed);
    ASSERT_EQ(column->shape(), (std::vector<std::int64_t>{1, 3, 1}));
    EXPECT_EQ(column->data<float>()[2], 200.0F);
}

TEST(NemotronChunkGate, SettingsAcceptOnlyTheirRanges) {
    using halvenmoor::EnvironmentReader;
    using halvenmoor::NemotronGateSettings;
    // A threshold must lie strictly between 0 and 1 and use up the whole text, so a leading space
    // or a trailing letter spoils it. A refused value gives 0, which leaves the gate off.
    const std::vector<std::pair<std::optional<std::string>, float>> thresholds{
        {std::nullopt, 0}, {"0", 0}, {"1", 0}, {"1.5", 0}, {"-0.01", 0}, {" 0.01", 0}, {"0.01x", 0},
        {"0.01", 0.01F}, {"1e-2", 0.01F}};
    for (const auto& [value, expected] : thresholds) {
        std::map<std::string, std::string, std::less<>> values;
        if (value) values["HALVENMOOR_VAD_RMS_THRESHOLD"] = *value;
        EXPECT_EQ(NemotronGateSettings::thresholdFrom(EnvironmentReader::fromValues(values)), expected)
            << value.value_or("unset");
    }
    // The hangover has to be a whole number of at least 1, and a plus sign is allowed. Everything
    // refused here falls back to 2.
    const std::vector<std::pair<std::optional<std::string>, std::int64_t>> hangovers{
        {std::nullopt, 2}, {"0", 2}, {"-3", 2}, {"word", 2}, {"+3", 3}, {"1", 1}};
    for (const auto& [value, expected] : hangovers) {
        std::map<std::string, std::string, std::less<>> values;
        if (value) values["HALVENMOOR_VAD_HANGOVER_CHUNKS"] = *value;
        EXPECT_EQ(NemotronGateSettings::hangoverFrom(EnvironmentReader::fromValues(values)), expected)
            << value.value_or("unset");
    }
}

TEST(NemotronChunkGate, QuietRunsAreDroppedAfterTheHangoverAndMoveTheFrameBase) {
    // A constant signal has an RMS equal to its level, so the level can be chosen directly.
    auto chunkOfRms = [](float rms, std::size_t count) { return std::vector<float>(count, rms); };
    // The gate takes these counters by reference and updates them, so they carry the quiet run,
    // the skipped chunks and the frame position from one call to the next.
    std::int64_t low = 0;
    std::int64_t skips = 0;
    std::int64_t base = 0;
    const auto hangover = [] { return std::int64_t{2}; };
    std::vector<bool> dropped;
    // The quiet run counts 1, 2, 3 over the three soft chunks. A chunk is dropped once the count
    // reaches the hangover of 2, so the first soft one still passes, and 0.3 sets the count back
    // to 0.
    for (const float rms : {0.2F, 0.005F, 0.005F, 0.005F, 0.3F})
        dropped.push_back(halvenmoor::nemotronGateDropsChunk(chunkOfRms(rms, 17920), 0.01F, hangover, low, skips, base));
    EXPECT_EQ(dropped, (std::vector<bool>{false, false, true, true, false}));
    EXPECT_EQ(skips, 2);
    EXPECT_EQ(low, 0);
    EXPECT_EQ(base, 28); // 14 frames for each dropped chunk
    // An RMS equal to the threshold is not quiet; a chunk of 17000 samples moves 13 frames;
    // an empty chunk is quiet; with the gate off nothing is counted.
    low = 5;
    EXPECT_FALSE(halvenmoor::nemotronGateDropsChunk(chunkOfRms(0.25F, 100), 0.25F, hangover, low, skips, base));
    EXPECT_EQ(low, 0);
    // One quiet chunk is already on the count, so the next reaches the hangover at once. The 13
    // follows from 1280 samples to a frame: 17000 / 1280 is 13.28, rounded down, as 17920 / 1280
    // gives 14.
    low = 1;
    base = 0;
    EXPECT_TRUE(halvenmoor::nemotronGateDropsChunk(chunkOfRms(0, 17000), 0.01F, hangover, low, skips, base));
    EXPECT_EQ(base, 13);
    EXPECT_TRUE(halvenmoor::nemotronGateDropsChunk({}, 0.01F, hangover, low, skips, base));
    EXPECT_FALSE(halvenmoor::nemotronGateDropsChunk({}, 0.0F, hangover, low, skips, base));
    EXPECT_EQ(skips, 4);
}

} // namespace
