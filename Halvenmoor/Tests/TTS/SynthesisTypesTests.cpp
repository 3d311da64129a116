/*
 * Pins the sentences, spellings and lookup tables of the text-to-speech value types: errors,
 * compute-unit presets, the cache folder, and the Kokoro variants with their voices. Presets and
 * variants are checked against tables matched by index, so a new enumerator needs a row at the
 * same place as in allCases. The cache test works in temporary folders and redirects the
 * environment before it asks for a path. The voice list test reduces lists to counts per prefix,
 * then checks order and single entries, because other code can index into them or take the first
 * one.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "Halvenmoor/TTS/Kokoro/KokoroAneConstants.hpp"
#include "Halvenmoor/TTS/Kokoro/KokoroAneError.hpp"
#include "Halvenmoor/TTS/Shared/TtsTypes.hpp"
#include "Platform/ML/MLModelConfiguration.hpp"
#include "TestSupport/ScopedEnvironment.hpp"
#include "TestSupport/TemporaryDirectory.hpp"

namespace {

using halvenmoor::KokoroAneError;
using halvenmoor::KokoroAneVariant;
using halvenmoor::TtsComputeUnitPreset;
using halvenmoor::TTSError;

TEST(TtsTypes, ErrorSentences) {
    // Sentences are compared whole, so spacing counts: an empty name is inserted as it is and
    // leaves two spaces in "Model  not found".
    const std::pair<TTSError, std::string> cases[] = {
        {TTSError::downloadFailed("timeout"), "Download failed: timeout"},
        {TTSError::corruptedModel("m"), "Model m is corrupted"},
        {TTSError::modelNotFound("x"), "Model x not found"},
        {TTSError::modelNotFound(""), "Model  not found"},
        {TTSError::processingFailed("p"), "Processing failed: p"},
    };
    // The expected side is a std::string, so the comparison is of text and not of pointers, even
    // where what() gives a C string.
    for (const auto& [error, sentence] : cases) EXPECT_EQ(error.what(), sentence);
    EXPECT_EQ(TTSError::modelNotFound("x").kind(), TTSError::Kind::modelNotFound);
}

TEST(TtsTypes, ComputeUnitPresetsFromCommandLineAndRawValues) {
    // Letter case is ignored but surrounding space is not: "CPU-AND-GPU" is accepted and " cpu" is
    // refused. Raw spellings are not accepted as a rule: "cpuOnly" reads back, while "allAne"
    // gives nullopt.
    const std::pair<const char*, std::optional<TtsComputeUnitPreset>> cliCases[] = {
        {"CPU-AND-GPU", TtsComputeUnitPreset::cpuAndGpu}, {"Neural-Engine", TtsComputeUnitPreset::allAne},
        {"M5", TtsComputeUnitPreset::aneTailGpu},         {" cpu", std::nullopt},
        {"allAne", std::nullopt},                         {"default", TtsComputeUnitPreset::default_},
        {"cpuAndGpu", TtsComputeUnitPreset::cpuAndGpu},   {"cpuOnly", TtsComputeUnitPreset::cpuOnly},
        {"aneTailGpu", TtsComputeUnitPreset::aneTailGpu}, {"ane", TtsComputeUnitPreset::allAne},
        {"gpu", TtsComputeUnitPreset::cpuAndGpu},         {"", std::nullopt},
    };
    for (const auto& [text, preset] : cliCases) EXPECT_EQ(halvenmoor::presetFromCliValue(text), preset) << text;

    // Raw values are a separate spelling from command-line values: here "allAne" is taken and
    // "all-ane" refused, the reverse of presetFromCliValue.
    EXPECT_EQ(halvenmoor::fromRawValue<TtsComputeUnitPreset>(std::string_view("all-ane")), std::nullopt);
    EXPECT_EQ(halvenmoor::fromRawValue<TtsComputeUnitPreset>(std::string_view("allAne")), TtsComputeUnitPreset::allAne);

    // Every preset, in order: raw value, command-line value (which reads back), uniform units.
    const std::vector<std::tuple<const char*, const char*, std::optional<platform::MLComputeUnits>>> rows{
        {"default", "default", std::nullopt},
        {"allAne", "all-ane", platform::MLComputeUnits::cpuAndNeuralEngine},
        {"cpuAndGpu", "cpu-and-gpu", platform::MLComputeUnits::cpuAndGPU},
        {"cpuOnly", "cpu-only", platform::MLComputeUnits::cpuOnly},
        {"aneTailGpu", "ane-tail-gpu", std::nullopt},
    };
    const auto presets = halvenmoor::allCases<TtsComputeUnitPreset>();
    // Must stop the test on a mismatch, because the loop below indexes presets by the size of
    // rows.
    ASSERT_EQ(presets.size(), rows.size());
    for (std::size_t index = 0; index < rows.size(); ++index) {
        const auto& [raw, cli, units] = rows[index];
        EXPECT_EQ(halvenmoor::rawValue(presets[index]), raw);
        EXPECT_EQ(halvenmoor::cliValue(presets[index]), cli);
        EXPECT_EQ(halvenmoor::presetFromCliValue(cli), presets[index]);
        // The default and aneTailGpu presets have no single unit set, so callers must handle
        // nullopt.
        EXPECT_EQ(halvenmoor::uniformUnits(presets[index]), units) << raw;
    }
}

TEST(TtsTypes, CacheDirectoryIsMadeOnceUnderTheCacheFolder) {
    testsupport::TemporaryDirectory home;
    // ensure() takes its folder from the environment, so the home must be redirected before the
    // first call.
    testsupport::ScopedHome scopedHome(home.path().string());
    const auto expected = home.path() / ".cache" / "halvenmoor";
    // Without this check, the is_directory test below could pass on a folder that was there
    // beforehand.
    ASSERT_FALSE(std::filesystem::exists(expected));
    EXPECT_EQ(halvenmoor::TtsCacheDirectory::ensure(), expected);
    EXPECT_TRUE(std::filesystem::is_directory(expected));
    // The file shows that a second ensure() leaves the contents alone and does not recreate the
    // folder.
    home.write(".cache/halvenmoor/kept", "x");
    EXPECT_EQ(halvenmoor::TtsCacheDirectory::ensure(), expected);
    EXPECT_TRUE(std::filesystem::exists(expected / "kept"));

    // A file in the folder's place counts as present; a file where a parent must go fails.
    testsupport::TemporaryDirectory other;
    other.write(".cache/halvenmoor", "a file");
    testsupport::ScopedEnvironment environment;
    // XDG_CACHE_HOME outranks the home folder: the result moves to the other directory while
    // scopedHome is still in force.
    environment.set("XDG_CACHE_HOME", (other.path() / ".cache").string());
    EXPECT_EQ(halvenmoor::TtsCacheDirectory::ensure(), other.path() / ".cache" / "halvenmoor");
    other.write("blocked", "a file");
    // "blocked" is a regular file, so no directory can be created below it, and the file system
    // error reaches the caller.
    environment.set("XDG_CACHE_HOME", (other.path() / "blocked" / "inner").string());
    EXPECT_THROW(halvenmoor::TtsCacheDirectory::ensure(), std::filesystem::filesystem_error);
}

TEST(KokoroAneConstants, VariantsAndTheirVoices) {
    struct Row {
        const char* raw;
        halvenmoor::Repo repo;
        bool voicesSubdir;
        const char* defaultVoice;
        std::size_t voices;
    };
    // Rows follow the order of allCases. Spanish and French share the English repository and its
    // layout without a voices subfolder, while Mandarin and Japanese each have their own
    // repository and use the subfolder.
    const Row rows[] = {
        {"english", halvenmoor::Repo::kokoroAne, false, "af_heart", 54},
        {"mandarin", halvenmoor::Repo::kokoroAneZh, true, "zf_001", 103},
        {"japanese", halvenmoor::Repo::kokoroAneJa, true, "jf_alpha", 5},
        {"spanish", halvenmoor::Repo::kokoroAne, false, "ef_dora", 3},
        {"french", halvenmoor::Repo::kokoroAne, false, "ff_siwis", 1},
    };
    const auto variants = halvenmoor::allCases<KokoroAneVariant>();
    ASSERT_EQ(variants.size(), std::size(rows));
    for (std::size_t index = 0; index < variants.size(); ++index) {
        const auto variant = variants[index];
        const auto& row = rows[index];
        EXPECT_EQ(halvenmoor::rawValue(variant), row.raw);
        EXPECT_EQ(halvenmoor::fromRawValue<KokoroAneVariant>(std::string_view(row.raw)), variant);
        EXPECT_EQ(halvenmoor::repo(variant), row.repo);
        EXPECT_EQ(halvenmoor::useVoicesSubdir(variant), row.voicesSubdir);
        EXPECT_EQ(halvenmoor::defaultVoice(variant), row.defaultVoice);
        const auto& voices = halvenmoor::knownVoices(variant);
        EXPECT_EQ(voices.size(), row.voices) << row.raw;
        // Mandarin is not looked up here; the voice list test finds its default, zf_001, at index
        // 3.
        if (variant != KokoroAneVariant::mandarin) {
            EXPECT_NE(std::find(voices.begin(), voices.end(), row.defaultVoice), voices.end()) << row.raw;
        }
    }
    EXPECT_EQ(halvenmoor::fromRawValue<KokoroAneVariant>(std::string_view("English")), std::nullopt);
    // The Spanish default must stay first in its list, so sorting or prepending breaks this.
    EXPECT_EQ(halvenmoor::KokoroAneConstants::spanishVoices().front(), halvenmoor::KokoroAneConstants::defaultVoiceSpanish);
}

// Counts ids by their first three characters, so "af_heart" adds one to "af_". The underscore
// check only reports, so a malformed id is still counted. An id needs at least two characters,
// because substr throws when it starts past the end.
std::map<std::string, int> countByPrefix(const std::vector<std::string>& voices) {
    std::map<std::string, int> counts;
    for (const auto& voice : voices) {
        EXPECT_EQ(voice.substr(2, 1), "_") << voice;
        ++counts[voice.substr(0, 3)];
    }
    return counts;
}

TEST(KokoroAneConstants, VoiceListsKeepTheirPrefixesCountsAndOrder) {
    const auto& english = halvenmoor::KokoroAneConstants::englishVoices();
    EXPECT_TRUE(std::is_sorted(english.begin(), english.end()));
    // The counts add up to 54, the English size in the variants test. Comparing whole maps also
    // fails on a prefix that is not listed here.
    const std::map<std::string, int> englishCounts{
        {"af_", 11}, {"am_", 9}, {"bf_", 4}, {"bm_", 4}, {"ef_", 1}, {"em_", 2}, {"ff_", 1}, {"hf_", 2}, {"hm_", 2},
        {"if_", 1},  {"im_", 1}, {"jf_", 4}, {"jm_", 1}, {"pf_", 1}, {"pm_", 2}, {"zf_", 4}, {"zm_", 4}};
    EXPECT_EQ(countByPrefix(english), englishCounts);

    const auto& mandarin = halvenmoor::KokoroAneConstants::mandarinVoices();
    // The iterators and indexes below reach entry 102, so a shorter list must end the test here.
    ASSERT_EQ(mandarin.size(), 103u);
    // The extra parentheses keep the commas of the map from being read as macro argument
    // separators. The braces on the other side build a temporary vector from an iterator range.
    EXPECT_EQ((std::map<std::string, int>{{"af_", 2}, {"bf_", 1}}),
              countByPrefix({mandarin.begin(), mandarin.begin() + 3}));
    EXPECT_EQ((std::map<std::string, int>{{"zf_", 55}, {"zm_", 45}}), countByPrefix({mandarin.begin() + 3, mandarin.end()}));
    // Three unnumbered voices come first, so voice number n stands at index n + 2: number 1 at 3,
    // number 100 at 102. stoi drops leading zeros, so the padding is left to the spot checks.
    for (int number = 1; number <= 100; ++number)
        EXPECT_EQ(std::stoi(mandarin[static_cast<std::size_t>(number + 2)].substr(3)), number);
    // One numbering runs through both prefixes, so zf and zm ids alternate in runs and a number
    // alone does not tell the prefix.
    const std::vector<std::pair<int, const char*>> spotChecks{{1, "zf_001"}, {9, "zm_009"}, {32, "zf_032"},
                                                              {69, "zm_069"}, {99, "zf_099"}, {100, "zm_100"}};
    for (const auto& [number, id] : spotChecks) EXPECT_EQ(mandarin[static_cast<std::size_t>(number + 2)], id);

    EXPECT_EQ(countByPrefix(halvenmoor::KokoroAneConstants::spanishVoices()),
              (std::map<std::string, int>{{"ef_", 1}, {"em_", 2}}));
    EXPECT_EQ(halvenmoor::KokoroAneConstants::japaneseVoices().back(), "jm_kumo");
}

TEST(KokoroAneError, Sentences) {
    // An empty voice list leaves the sentence ending in "Available: " with its space. The 510
    // limit is supplied by the error itself, while the frame cap is an argument. predictionFailed
    // takes its ending from the stored exception, here "boom".
    const std::pair<KokoroAneError, std::string> cases[] = {
        {KokoroAneError::modelNotLoaded("vocab.json"), "KokoroAne model 'vocab.json' not loaded. Call initialize() first."},
        {KokoroAneError::downloadFailed("offline"), "KokoroAne download failed: offline"},
        {KokoroAneError::vocabMissing("/m/vocab.json"), "KokoroAne vocab.json not found at /m/vocab.json."},
        {KokoroAneError::vocabParseFailed("/m/vocab.json", "bad"), "KokoroAne vocab.json at /m/vocab.json is malformed: bad"},
        {KokoroAneError::voicePackMissing("/m/af.bin"), "KokoroAne voice pack not found at /m/af.bin."},
        {KokoroAneError::voiceNotFound("xx", KokoroAneVariant::japanese, {}),
         "KokoroAne voice 'xx' is not available for the japanese variant. Available: "},
        {KokoroAneError::voiceNotFound("xx", KokoroAneVariant::french, {"ff_siwis", "ff_b"}),
         "KokoroAne voice 'xx' is not available for the french variant. Available: ff_siwis, ff_b"},
        {KokoroAneError::invalidVoicePack("short"), "KokoroAne voice pack is invalid: short"},
        {KokoroAneError::phonemeSequenceTooLong(600), "KokoroAne phoneme sequence has 600 characters (max 510)."},
        {KokoroAneError::inputProcessingFailed("(empty input)"), "KokoroAne input processing failed: (empty input)"},
        {KokoroAneError::acousticFramesExceedCap(2150, 2000),
         "KokoroAne PostAlbert produced T_a=2150 frames > MAX_FRAMES=2000. Chunk the input."},
        {KokoroAneError::predictionFailed("albert", std::make_exception_ptr(std::runtime_error("boom"))),
         "KokoroAne stage 'albert' failed: boom"},
        {KokoroAneError::unexpectedOutputShape("tail", "[1, 2]", "[3]"),
         "KokoroAne stage 'tail' returned unexpected shape (expected [1, 2], got [3])."},
        {KokoroAneError::audioConversionFailed("d"), "KokoroAne audio conversion failed: d"},
    };
    for (const auto& [error, sentence] : cases) EXPECT_EQ(error.what(), sentence);
    // Copied into a string because the temporary error is gone after this statement.
    const std::string nonFinite = KokoroAneError::nonFiniteModelOutput("vocoder", "audio").what();
    // Searching backwards from position 0 can match only at the start, which makes rfind a
    // starts-with test. The wording between this opening and the issue reference is left free.
    EXPECT_EQ(nonFinite.rfind("KokoroAne stage 'vocoder' returned non-finite values in 'audio'. ", 0), 0u) << nonFinite;
    EXPECT_NE(nonFinite.find("see Halvenmoor issue " + std::to_string(KokoroAneError::nonFiniteOutputIssue) + ")."),
              std::string::npos);
}

} // namespace
