// The Kokoro model store and manager end to end: models, vocabulary, voices and front-end assets
// fetched from a fake repository on loopback, tiny stage models run by onnxruntime.

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <thread>

#include "Halvenmoor/Download/AssetDownloader.hpp"
#include "Halvenmoor/TTS/Kokoro/KokoroAneError.hpp"
#include "Halvenmoor/TTS/Kokoro/KokoroAneManager.hpp"
#include "Halvenmoor/TTS/Kokoro/KokoroAneModelStore.hpp"
#include "Halvenmoor/TTS/Kokoro/KokoroAneResourceDownloader.hpp"
#include "Halvenmoor/Tests/TTS/JapaneseDictionaryFixture.hpp"
#include "Halvenmoor/Tests/TTS/KokoroFakeRepository.hpp"
#include "Halvenmoor/Tests/TTS/TinyG2PModels.hpp"
#include "Platform/Audio/AudioFile.hpp"
#include "Platform/Audio/PCMBuffer.hpp"
#include "Platform/ML/MLModel.hpp"
#include "Halvenmoor/Tests/ModelHub/LogCapture.hpp"

namespace {

namespace fs = std::filesystem;
using halvenmoor::KokoroAneError;
using halvenmoor::KokoroAneManager;
using halvenmoor::KokoroAneModelStore;
using halvenmoor::KokoroAneStage;
using halvenmoor::KokoroAneVariant;
using halvenmoor::testing::KokoroFakeRepository;
using halvenmoor::testing::kokoroTinySampleValue;

// Counts the messages of one log category that begin with `start`. Comparing rfind(start, 0) with
// 0 accepts a match at position 0 alone, so a phrase found later in a line does not count. Tests
// use the count to prove that something happened once, or did not happen again.
std::size_t linesStartingWith(const halvenmoor::testing::LogCapture& log, const std::string& start,
                              const std::string& category = "KokoroAneModelStore") {
    const auto lines = log.messages(category);
    return static_cast<std::size_t>(
        std::count_if(lines.begin(), lines.end(), [&](const std::string& line) { return line.rfind(start, 0) == 0; }));
}

// Hands the caught error back as a value, so a test can look at its kind(), detail() or count()
// and not merely at the fact that something was thrown.
KokoroAneError kokoroErrorOf(const std::function<void()>& action) {
    return halvenmoor::testing::failureOf<KokoroAneError>(action);
}

// Pins the compute units to the CPU; the first test reads that setting back from the loaded tail
// model.
std::shared_ptr<KokoroAneModelStore> storeFor(KokoroAneVariant variant, const fs::path& root) {
    return std::make_shared<KokoroAneModelStore>(root, halvenmoor::KokoroAneComputeUnits::cpuOnly(), variant);
}

/// Samples of a pass over `scalars` phoneme scalars: four per frame, two frames per token.
std::size_t tinySampleCount(std::size_t scalars) { return 8 * (scalars + 2); }

/// The English front end's assets: the tiny grapheme-to-phoneme pair and a lexicon.
void addEnglishFrontEnd(KokoroFakeRepository& repository) {
    // Only a staging place: the model files are written here, read back as bytes and registered
    // with the repository before the folder goes out of scope.
    testsupport::TemporaryDirectory folder;
    halvenmoor::testing::writeTinyG2PEncoder(folder / "G2PEncoder.mlmodelc");
    halvenmoor::testing::writeTinyG2PDecoder(folder / "G2PDecoder.mlmodelc", {});
    repository.hub.addFile("G2PEncoder.mlmodelc/model.onnx", halvenmoor::testing::readFile(folder / "G2PEncoder.mlmodelc" / "model.onnx"));
    repository.hub.addFile("G2PDecoder.mlmodelc/model.onnx", halvenmoor::testing::readFile(folder / "G2PDecoder.mlmodelc" / "model.onnx"));
    // The model vocabulary knows just a and b. The words the tests speak, hello and world,
    // therefore have to come from the lexicon below.
    repository.hub.addFile("g2p_vocab.json", R"({"grapheme_to_id": {"a": 4, "b": 5}, "id_to_phoneme": {"4": "a", "5": "b"}})");
    // Each entry is a list of phoneme scalars that are joined without separators, with the stress
    // mark standing before its vowel: h, ə, l, ˈ, o, ʊ becomes "həlˈoʊ".
    repository.hub.addFile("us_lexicon_cache.json", R"({"lower": {"hello": ["h", "ə", "l", "ˈ", "o", "ʊ"],
                                                                  "world": ["w", "ˈ", "ɔ", "ɹ", "l", "d"]},
                                                        "caseSensitive": {}})");
    repository.hub.publish();
}

// Follows one store through its whole life: errors before loading, a first load raced by four
// threads, cleanup, and a reload with a damaged voice file. The log is captured across all the
// later steps, so its line counts are running totals.
TEST(KokoroAneModelStore, LoadsOnceSharesAFirstLoadAndReportsWhatIsMissing) {
    KokoroFakeRepository repository;
    const auto root = repository.freshRoot("store");
    const auto store = storeFor(KokoroAneVariant::english, root);
    // Asking for a model before loading is an error and does not start a load by itself.
    EXPECT_EQ(std::string(kokoroErrorOf([&] { store->model(KokoroAneStage::albert); }).what()),
              "KokoroAne model 'KokoroAlbert.mlmodelc' not loaded. Call initialize() first.");
    EXPECT_EQ(kokoroErrorOf([&] { store->vocabulary(); }).detail(), "vocab.json");
    EXPECT_EQ(kokoroErrorOf([&] { store->voicePack("af_heart"); }).detail(), "voice pack (repo not initialized)");

    halvenmoor::testing::LogCapture log;
    std::vector<std::thread> callers;
    // All four threads may arrive before any load has finished. They have to share one load: if
    // each did its own, the "Loading 7" line would be counted up to four times.
    for (int index = 0; index < 4; ++index) callers.emplace_back([&] { store->loadIfNeeded(); });
    // Joining first makes sure the load is over before isLoaded() and the log are read.
    for (auto& caller : callers) caller.join();
    EXPECT_TRUE(store->isLoaded());
    EXPECT_EQ(linesStartingWith(log, "Loading 7 KokoroAne CoreML models from"), 1u);
    // The two leading spaces belong to the message, and the match starts at the first character.
    EXPECT_EQ(linesStartingWith(log, "  loaded KokoroTail_v2.mlmodelc in "), 1u);
    EXPECT_EQ(linesStartingWith(log, "Loaded vocab ("), 1u);
    EXPECT_EQ(store->vocabulary()->map().size(), 46u);
    // loadIfNeeded() has already read the default voice, as the damaged pack further down shows.
    // This call must be answered from memory and adds no second log line.
    store->voicePack("af_heart");
    EXPECT_EQ(linesStartingWith(log, "Loaded voice pack 'af_heart'"), 1u);
    EXPECT_EQ(store->model(KokoroAneStage::tail)->configuration().computeUnits, platform::MLComputeUnits::cpuOnly);

    store->cleanup();
    EXPECT_FALSE(store->isLoaded());
    // Cleanup takes the store back to the state before loading, so asking for a model throws
    // again.
    EXPECT_THROW(store->model(KokoroAneStage::albert), KokoroAneError);

    // A damaged default voice fails the load, yet the models stay and the next load returns at once.
    const auto folder = root / "kokoro-82m-coreml" / "ANE";
    // Overwrites the copy cached on disk by the first load. Five bytes are not a whole number of
    // 4-byte floats, so the pack cannot be read. The stream is a temporary and is closed at the
    // end of this statement, before the load opens the file.
    std::ofstream(folder / "af_heart.bin", std::ios::trunc) << "short";
    const auto damaged = kokoroErrorOf([&] { store->loadIfNeeded(); });
    EXPECT_EQ(damaged.kind(), KokoroAneError::Kind::invalidVoicePack);
    // isLoaded() speaks of the models, not of the voice that failed.
    EXPECT_TRUE(store->isLoaded());
    repository.hub.server.clearRequests();
    store->loadIfNeeded();
    // Two loads in total: the first one and the one after cleanup(). The call just above must not
    // add a third.
    EXPECT_EQ(linesStartingWith(log, "Loading 7 KokoroAne CoreML models from"), 2u);
}

// Takes English text all the way to a playable file, then checks phoneme input, custom words and
// the reload after cleanup. Sample counts and values are predicted from the number of phoneme
// scalars.
TEST(KokoroAneManager, EnglishHelloWorldBecomesAWavFile) {
    KokoroFakeRepository repository;
    addEnglishFrontEnd(repository);
    KokoroAneManager manager(KokoroAneVariant::english, std::nullopt, repository.freshRoot("en"),
                             halvenmoor::KokoroAneComputeUnits::cpuOnly());
    EXPECT_EQ(manager.defaultVoice(), "af_heart");
    EXPECT_FALSE(manager.isAvailable());
    manager.initialize();
    EXPECT_TRUE(manager.isAvailable());

    const auto result = manager.synthesizeDetailed("Hello, world!");
    EXPECT_EQ(result.normalizedText, "Hello, world!");
    // "Hello" finds the entry "hello" in spite of its capital, and the comma, space and
    // exclamation mark pass into the phonemes unchanged.
    EXPECT_EQ(result.phonemes, "həlˈoʊ, wˈɔɹld!");
    // Counts Unicode scalars, not bytes. Here that is 15: six for the first word, a comma, a
    // space, six for the second word and the exclamation mark. The expected length is 8 * (15 + 2)
    // = 136 samples.
    const auto scalars = halvenmoor::KokoroAneVocab::phonemeLength(result.phonemes);
    EXPECT_EQ(result.samples.size(), tinySampleCount(static_cast<std::size_t>(scalars)));
    EXPECT_NEAR(result.samples.front(), kokoroTinySampleValue(scalars), 2e-3);

    // synthesize() returns the bytes of a complete WAV file, so they are written out and read back
    // through the platform's audio reader.
    const auto wav = manager.synthesize("Hello world");
    testsupport::TemporaryDirectory folder;
    const auto file = folder.write("hello.wav", std::string(wav.begin(), wav.end()));
    platform::AudioFile audio(file);
    EXPECT_EQ(audio.processingFormat().sampleRate, 24000);
    EXPECT_EQ(audio.processingFormat().channelCount, 1u);
    // Room for 4096 frames is far more than the 8 * (13 + 2) = 120 expected, so one read takes in
    // the whole file.
    auto buffer = platform::PCMBuffer::make(audio.processingFormat(), 4096);
    ASSERT_TRUE(buffer.has_value());
    audio.read(*buffer);
    EXPECT_EQ(buffer->frameLength(), tinySampleCount(13)); // "həlˈoʊ wˈɔɹld"
    EXPECT_NEAR(buffer->floatChannelData(0)[0], kokoroTinySampleValue(13), 2e-3);

    // Phonemes go in as given; overrides change the next English phonemisation.
    const auto fromPhonemes = manager.synthesizeFromPhonemesDetailed("abc");
    // Without input text there is no normalized text to report, so the field stays unset and is
    // not an empty string.
    EXPECT_FALSE(fromPhonemes.normalizedText.has_value());
    EXPECT_EQ(fromPhonemes.phonemes, "abc");
    // The custom entry wins over the fetched lexicon for "hello", while "world" still comes from
    // that lexicon. It takes effect on a manager that is already initialized.
    manager.setEnglishCustomLexicon({{"hello", "ab"}});
    EXPECT_EQ(manager.phonemes("hello world"), "ab wˈɔɹld");
    // Whitespace alone is refused for English. The Mandarin manager, by contrast, accepts an empty
    // text.
    EXPECT_EQ(kokoroErrorOf([&] { manager.phonemes("   "); }).detail(), "(empty input)");

    // After cleanup everything loads again.
    manager.cleanup();
    EXPECT_FALSE(manager.isAvailable());
    // No initialize() call is needed here: synthesize() brings the models back on its own.
    EXPECT_FALSE(manager.synthesize("hello").empty());
    EXPECT_TRUE(manager.isAvailable());
}

// Checks the 510-scalar limit from both sides: text input is cut into pieces that fit, while
// direct phoneme input is refused when it is too long.
TEST(KokoroAneManager, LongPhonemeStringsAreCutIntoPiecesWithTheirOwnVoiceRows) {
    KokoroFakeRepository repository;
    KokoroAneManager manager(KokoroAneVariant::mandarin, std::nullopt, repository.freshRoot("zh"),
                             halvenmoor::KokoroAneComputeUnits::cpuOnly());
    EXPECT_EQ(manager.defaultVoice(), "zf_001");
    // Latin text holds no Han character: it passes through as phonemes.
    std::string text;
    // 150 groups of five characters and a final "abc" make 753 scalars, too many for one pass but
    // few enough for two.
    for (int index = 0; index < 150; ++index) text += "abc, ";
    text += "abc";
    EXPECT_EQ(manager.phonemes(text), text);
    const auto result = manager.synthesizeDetailed(text);
    EXPECT_EQ(result.phonemes, text);
    EXPECT_FALSE(result.normalizedText.has_value());
    // Cut after the last break within 510 scalars: 102 groups of "abc, " (trimmed), then the rest.
    const auto first = static_cast<std::size_t>(102 * 5 - 1);
    // 753 - 510 = 243 scalars remain for the second piece. The first has 509, because the space
    // after its last comma is trimmed; that space is in neither piece.
    const auto second = text.size() - 102 * 5;
    // 8 * (509 + 2) + 8 * (243 + 2) = 4088 + 1960 = 6048 samples. This has to be an ASSERT, since
    // front() and back() below need a result that is not empty.
    ASSERT_EQ(result.samples.size(), tinySampleCount(first) + tinySampleCount(second));
    // The first sample comes from the first piece and the last from the second. Each is compared
    // with the value for its own piece's length, which would fail if both used the voice row of
    // the whole text.
    EXPECT_NEAR(result.samples.front(), kokoroTinySampleValue(static_cast<int>(first)), 2e-3);
    EXPECT_NEAR(result.samples.back(), kokoroTinySampleValue(static_cast<int>(second)), 2e-3);
    // Each piece carries its own two boundary ids, hence the 4: 509 + 243 + 4 = 756.
    EXPECT_EQ(result.encoderTokens, static_cast<int>(first + second + 4));

    // The direct phoneme call does not cut its input, so the same 753 scalars fail here and the
    // error carries that count.
    const auto tooLong = kokoroErrorOf([&] { manager.synthesizeFromPhonemes(text); });
    EXPECT_EQ(tooLong.kind(), KokoroAneError::Kind::phonemeSequenceTooLong);
    EXPECT_EQ(tooLong.count(), static_cast<int>(text.size()));
    // 510 is the longest accepted sequence; with the two boundary ids it fills 512 tokens.
    EXPECT_EQ(manager.synthesizeFromPhonemesDetailed(std::string(510, 'a')).encoderTokens, 512);

    // The empty text synthesises the two boundary ids alone.
    EXPECT_EQ(manager.synthesizeDetailed("").inputIds, (std::vector<std::int32_t>{0, 0}));

    // Cancellation is looked at before each piece.
    platform::CancellationSource cancellation;
    cancellation.cancel();
    EXPECT_THROW(manager.synthesizeDetailed(text, std::nullopt, 1.0f, cancellation.token()), platform::CancellationError);
    // Han text needs the pinyin tables, which this repository lacks.
    EXPECT_THROW(manager.phonemes("你好"), halvenmoor::AssetDownloader::Error);
}

// Covers the path on which Japanese input is already phonemes, plus the guards on language
// pipelines. Nothing may be fetched until a text really needs the dictionary.
TEST(KokoroAneManager, JapanesePhonemeTextPassesThroughWithoutTheDictionary) {
    KokoroFakeRepository repository;
    KokoroAneManager manager(KokoroAneVariant::japanese, "jf_nezumi", repository.freshRoot("ja"),
                             halvenmoor::KokoroAneComputeUnits::cpuOnly());
    EXPECT_EQ(manager.defaultVoice(), "jf_nezumi");
    const std::vector<std::pair<std::string, bool>> cases{
        {"koɲɲiʨiwa, ˈsekai!", true}, {"həˈloʊ", true}, {"", false}, {"abc1", false}, {"a\tb", false}, {"こんにちは", false}};
    // Phoneme letters, stress marks, commas, spaces and exclamation marks are accepted. A digit, a
    // tab, kana or an empty string each makes the answer false.
    for (const auto& [text, passes] : cases) EXPECT_EQ(KokoroAneManager::isAlreadyPhonemes(text), passes) << text;
    EXPECT_EQ(manager.phonemes("koɲɲiʨiwa, ˈsekai!"), "koɲɲiʨiwa, ˈsekai!");
    EXPECT_EQ(repository.hub.fileRequests(), 0u);
    // Other text needs the dictionary, which this repository lacks.
    EXPECT_THROW(manager.phonemes("2024"), halvenmoor::AssetDownloader::Error);
    const auto english = std::make_shared<KokoroAneModelStore>(repository.freshRoot("x"), halvenmoor::KokoroAneComputeUnits::cpuOnly(),
                                                               KokoroAneVariant::english);
    // The pipelines are tied to the store's variant: an English store refuses both languages by
    // name.
    EXPECT_EQ(kokoroErrorOf([&] { english->japaneseG2PPipeline(); }).detail(), "Japanese G2P requested on a non-japanese store");
    EXPECT_EQ(kokoroErrorOf([&] { english->frenchG2PPipeline(); }).detail(), "French G2P requested on a non-french store");
}

// Runs real Japanese text through a small dictionary compiled on the spot, then damages one cached
// file to see that the repair fetches no more than it has to.
TEST(KokoroAneManager, JapaneseTextUsesTheFetchedDictionary) {
    if (!fs::exists(halvenmoor::testing::japaneseDictIndex)) GTEST_SKIP() << "mecab-utils is not installed";
    testsupport::TemporaryDirectory dictionary;
    ASSERT_TRUE(halvenmoor::testing::compileJapaneseFixture(dictionary, "に行く\n"));
    KokoroFakeRepository repository;
    for (const auto* name : {"sys.dic", "unk.dic", "char.bin", "matrix.bin", "ja_words.txt"})
        repository.hub.addFile(std::string("ANE-ja/assets/") + name, halvenmoor::testing::readFile(dictionary / "dic" / name));
    repository.hub.publish();
    const auto root = repository.freshRoot("ja");
    KokoroAneManager manager(KokoroAneVariant::japanese, std::nullopt, root, halvenmoor::KokoroAneComputeUnits::cpuOnly());
    const auto result = manager.synthesizeDetailed("学校に行く");
    // The two phrases come out separated by one space, although the input has none.
    EXPECT_EQ(result.phonemes, "ɡaʔkoː ɲiikɯ");
    EXPECT_EQ(result.normalizedText, "学校に行く");
    // The phonemes hold 12 scalars. Four are dropped by the vocabulary, leaving 8, and the two
    // boundary ids make 10.
    EXPECT_EQ(result.inputIds.size(), 10u); // ɡ, ʔ, ɲ and ɯ are not in the tiny vocabulary
    // The sound follows the ids that were kept, not the scalars: 80 samples here, where
    // tinySampleCount(12) would give 112.
    EXPECT_EQ(result.samples.size(), 8 * result.inputIds.size());

    // A damaged cached file is fetched again; the sound ones are kept.
    const auto folder = root / "kokoro-82m-coreml" / "ANE-ja";
    std::ofstream(folder / "g2p" / "char.bin", std::ios::trunc) << "xx";
    // Forgets the downloads made so far, so the two counts below describe the repair alone.
    repository.hub.server.clearRequests();
    halvenmoor::KokoroAneResourceDownloader::ensureJapaneseG2P(folder);
    EXPECT_EQ(repository.requestsFor("ANE-ja/assets/char.bin"), 1u);
    EXPECT_EQ(repository.hub.fileRequests(), 1u);
}

// Shows that a missing Spanish lexicon is not fatal, that a failed fetch is not repeated within
// the waiting time, and that a later success replaces the fallback.
TEST(KokoroAneManager, SpanishLexiconFailuresWaitFiveMinutesAndTextWithoutLettersFails) {
    KokoroFakeRepository repository;
    auto now = std::chrono::system_clock::now();
    // The lambda refers to the local `now`, so adding to that variable moves the store's clock
    // without sleeping. The clock is shared by all stores and has to be reset before `now` goes
    // out of scope.
    KokoroAneModelStore::setClockForTesting([&now] { return now; });
    KokoroAneManager manager(KokoroAneVariant::spanish, std::nullopt, repository.freshRoot("es"),
                             halvenmoor::KokoroAneComputeUnits::cpuOnly());
    EXPECT_EQ(manager.defaultVoice(), "ef_dora");
    // Swaps the first two letters, which gives "es_lexicon_cache.json".
    const auto lexiconPath = std::string("fr_lexicon_cache.json").replace(0, 2, "es");
    {
        halvenmoor::testing::LogCapture log;
        EXPECT_FALSE(manager.phonemes("hola").empty());
        // The second call falls within the waiting time: it still gives phonemes but causes
        // neither a request nor another log line.
        EXPECT_FALSE(manager.phonemes("hola").empty());
        EXPECT_EQ(linesStartingWith(log, "Spanish lexicon unavailable ("), 1u);
        EXPECT_EQ(repository.requestsFor(lexiconPath), 1u);
        // One second more than five minutes, so the wait has run out and the next call asks the
        // repository again.
        now += std::chrono::seconds(301);
        manager.phonemes("hola");
        EXPECT_EQ(repository.requestsFor(lexiconPath), 2u);
    }
    repository.add(lexiconPath, R"({"lower": {"hola": ["ˈ", "o", "l", "a"]}})");
    // The failed attempt just above started a new wait, so the clock must move on again before the
    // added lexicon can be noticed.
    now += std::chrono::seconds(301);
    EXPECT_EQ(manager.phonemes("hola"), "ˈola");
    EXPECT_EQ(kokoroErrorOf([&] { manager.phonemes("¡!"); }).detail(), "G2P produced no phonemes for '¡!'.");

    // A voice that does not exist fails initialisation after the models loaded.
    const auto missingVoice = kokoroErrorOf([&] { manager.initialize(std::set<std::string>{"ef_nobody"}); });
    EXPECT_EQ(missingVoice.kind(), KokoroAneError::Kind::voiceNotFound);
    // The voice is missing but the models are in place, and availability depends on the models.
    EXPECT_TRUE(manager.isAvailable());
    KokoroAneModelStore::setClockForTesting(nullptr);
}

// Known words are served from the lexicon alone. Other words need further models, and after one
// failed fetch of those the manager stays off the network for a while.
TEST(KokoroAneManager, FrenchUsesItsLexiconAndHoldsOffAFailedFallbackFetch) {
    KokoroFakeRepository repository;
    auto now = std::chrono::system_clock::now();
    KokoroAneModelStore::setClockForTesting([&now] { return now; });
    repository.add("fr_lexicon_cache.json", R"({"lower": {"bonjour": ["b", "ɔ", "ʃ", "u", "ɹ"]}})");
    KokoroAneManager manager(KokoroAneVariant::french, std::nullopt, repository.freshRoot("fr"),
                             halvenmoor::KokoroAneComputeUnits::cpuOnly());
    // The entry has no stress mark; the result gains one before the last vowel, turning "bɔʃuɹ"
    // into "bɔʃˈuɹ".
    EXPECT_EQ(manager.phonemes("bonjour"), "bɔʃˈuɹ");
    // Words outside the lexicon need the multilingual models, which the repository lacks.
    EXPECT_ANY_THROW(manager.phonemes("zut"));
    // The request total after the first failure is the baseline for the two checks below.
    const auto listings = repository.hub.server.requests().size();
    // A different word, yet still no request: the wait belongs to the models as a whole, not to
    // the word that failed first.
    EXPECT_ANY_THROW(manager.phonemes("flûte"));
    EXPECT_EQ(repository.hub.server.requests().size(), listings);
    now += std::chrono::seconds(301);
    EXPECT_ANY_THROW(manager.phonemes("flûte"));
    EXPECT_GT(repository.hub.server.requests().size(), listings);
    KokoroAneModelStore::setClockForTesting(nullptr);
}

} // namespace
