/*
 * Checks two readers of lexicon JSON: KokoroAneLexicon::load, which joins the tokens of a word
 * into one string, and LexiconAssetCache, which keeps them as lists filtered by an allowed set.
 * Each test works in its own temporary folder, writing files there and comparing the loaded maps
 * or the error text. The cache tests depend on order: they rewrite us_lexicon_cache.json between
 * calls on one cache, and whether it is read again depends on what the earlier load left behind.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <thread>
#include <vector>

#include "Halvenmoor/TTS/Kokoro/KokoroAneError.hpp"
#include "Halvenmoor/TTS/Kokoro/KokoroAneLexicon.hpp"
#include "Halvenmoor/TTS/Kokoro/LexiconAssetCache.hpp"
#include "Halvenmoor/TTS/Shared/TtsTypes.hpp"
#include "TestSupport/TemporaryDirectory.hpp"

namespace {

using halvenmoor::KokoroAneError;
using halvenmoor::KokoroAneLexicon;
using halvenmoor::LexiconAssetCache;
using halvenmoor::LexiconTokenMap;
using halvenmoor::TTSError;
using Tokens = std::vector<std::string>;
using AllowedTokens = std::set<std::string, std::less<>>;

std::string failureOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const std::exception& error) {
        return error.what();
    }
    // Matches none of the expected messages or prefixes, so an action that unexpectedly succeeds
    // fails the caller's comparison.
    return "(no error)";
}

TEST(KokoroAneLexicon, ReadsFrenchAndSpanishFiles) {
    testsupport::TemporaryDirectory folder;
    const auto french = folder.write("fr_lexicon_cache.json",
                                     R"({"lower": {"bonjour": ["b", "ɔ̃", "ʒ", "u", "ʁ"], "e\u0301te\u0301": ["e", "t", "e"]},
                                         "version": 3})");
    // Only "lower" is required: the absent "caseSensitive" and "hAspire" give empty containers,
    // and the extra "version" key is accepted.
    const auto lexicon = KokoroAneLexicon::load(french);
    EXPECT_EQ(lexicon.lower.at("bonjour"), "bɔ̃ʒuʁ");
    // The file spells this key as e followed by U+0301, twice, yet the lookup uses the single
    // scalar U+00E9, so loading must compose keys.
    EXPECT_EQ(lexicon.lower.at("\u00E9t\u00E9"), "ete"); // kept composed
    EXPECT_TRUE(lexicon.caseSensitive.empty());
    EXPECT_TRUE(lexicon.hAspireWords.empty());

    const auto full = KokoroAneLexicon::load(folder.write(
        "full.json", R"({"lower": {"x": []}, "caseSensitive": {"Paris": ["p", "a"]}, "hAspire": ["haricot", "héros"]})"));
    // An empty token list still makes an entry, with an empty string as its phonemes.
    EXPECT_EQ(full.lower.at("x"), "");
    EXPECT_EQ(full.caseSensitive.at("Paris"), "pa");
    EXPECT_EQ(full.hAspireWords, (std::unordered_set<std::string>{"haricot", "héros"}));
    EXPECT_TRUE(KokoroAneLexicon::empty().lower.empty());

    const std::pair<const char*, const char*> broken[] = {
        {R"({"lower": ["a"]})", "\"lower\" is not an object"},
        {R"({"caseSensitive": {}})", "the key \"lower\" is missing"},
        {R"({"lower": {"a": "b"}})", "the entry \"a\" of \"lower\" is not a list"},
        {R"({"lower": {"a": [1]}})", "the entry \"a\" of \"lower\" holds something other than text"},
        {R"({"lower": {}, "hAspire": "h"})", "\"hAspire\" is not a list"},
        {R"([])", "the lexicon is not a JSON object"},
    };
    for (const auto& [json, reason] : broken) {
        const auto file = folder.write("es_lexicon_cache.json", json);
        // The message carries the bare file name, not the temporary path, which is why it can be
        // compared in full.
        EXPECT_EQ(failureOf([&] { KokoroAneLexicon::load(file); }),
                  std::string("KokoroAne input processing failed: Failed to load lexicon cache es_lexicon_cache.json: ") + reason);
    }
    const auto notJson = failureOf([&] { KokoroAneLexicon::load(folder.write("es_lexicon_cache.json", "{")); });
    // Searching backwards from position 0 can only match at the very start, so this is a prefix
    // test; the parser's own wording after it is left open.
    EXPECT_EQ(notJson.rfind("KokoroAne input processing failed: Failed to load lexicon cache es_lexicon_cache.json: ", 0), 0u);
    const auto missing = failureOf([&] { KokoroAneLexicon::load(folder / "fr_missing.json"); });
    EXPECT_EQ(missing.rfind("KokoroAne input processing failed: Failed to load lexicon cache fr_missing.json: ", 0), 0u);
    // failureOf returns only text, so the error's kind needs a catch of the concrete type.
    try {
        KokoroAneLexicon::load(folder / "fr_missing.json");
    } catch (const KokoroAneError& error) {
        EXPECT_EQ(error.kind(), KokoroAneError::Kind::inputProcessingFailed);
    }
}

TEST(LexiconAssetCache, KeepsOnlyAllowedTokensInOrder) {
    testsupport::TemporaryDirectory folder;
    LexiconAssetCache::CachePayload payload{
        {{"dog", {"d", "ɔ", "ɡ"}}, {"tot", {"t1", "x", "t1"}}, {"zap", {"x", "y"}}},
        {{"A", {"eɪ"}}, {"NASA", {"n", "x"}}},
    };
    folder.write("us_lexicon_cache.json", payload.encode());
    LexiconAssetCache cache;
    EXPECT_FALSE(cache.isLoaded());
    cache.ensureLoaded(folder.path(), AllowedTokens{"d", "ɔ", "ɡ", "t1", "eɪ", "n"});
    EXPECT_TRUE(cache.isLoaded());
    const auto lexicons = cache.lexicons();
    // Filtering works token by token: "tot" loses "x" but keeps both "t1" in order, and "zap"
    // loses everything yet stays as an empty entry.
    EXPECT_EQ(*lexicons.word, (LexiconTokenMap{{"dog", {"d", "ɔ", "ɡ"}}, {"tot", {"t1", "t1"}}, {"zap", {}}}));
    EXPECT_EQ(*lexicons.caseSensitive, (LexiconTokenMap{{"A", {"eɪ"}}, {"NASA", {"n"}}}));

    // Loaded with case-sensitive entries: a later call changes nothing, even with other tokens.
    folder.write("us_lexicon_cache.json", R"({"lower": {"cat": ["k"]}, "caseSensitive": {"B": ["b"]}})");
    // Both tokens of the rewritten file are allowed here, so a second read would replace the maps
    // with "cat" and "B".
    cache.ensureLoaded(folder.path(), AllowedTokens{"k", "b"});
    EXPECT_EQ(cache.lexicons().word, lexicons.word);

    // An empty allowed set keeps every entry with no tokens.
    LexiconAssetCache bare;
    // Needs a new cache, because the first one no longer reads the file.
    bare.ensureLoaded(folder.path(), AllowedTokens{});
    EXPECT_EQ(*bare.lexicons().word, (LexiconTokenMap{{"cat", {}}}));
}

TEST(LexiconAssetCache, FailuresSayWhyAndKeepOrClearTheMaps) {
    testsupport::TemporaryDirectory folder;
    LexiconAssetCache cache;
    const AllowedTokens allowed{"a", "b"};
    EXPECT_EQ(failureOf([&] { cache.ensureLoaded(folder.path(), allowed); }),
              "Processing failed: Missing lexicon cache (expected us_lexicon_cache.json)");

    // A file whose case-sensitive map is empty loads, and is read again on the next call.
    folder.write("us_lexicon_cache.json", R"({"lower": {"a": ["a"]}, "caseSensitive": {}})");
    cache.ensureLoaded(folder.path(), allowed);
    EXPECT_EQ(cache.lexicons().word->size(), 1u);

    // The word map alone decides this error: "A" is fully allowed, but "lower" is empty. Entries
    // count, not tokens, so a word stripped of all its tokens does not cause it.
    folder.write("us_lexicon_cache.json", R"({"lower": {}, "caseSensitive": {"A": ["a"]}})");
    EXPECT_EQ(failureOf([&] { cache.ensureLoaded(folder.path(), allowed); }),
              "Processing failed: us_lexicon_cache.json had no entries within the allowed token set");
    EXPECT_TRUE(cache.isLoaded()) << "the earlier load stays";
    EXPECT_EQ(cache.lexicons().word->size(), 1u);

    folder.write("us_lexicon_cache.json", R"({"lower": {"a": ["a"]}})");
    // Unlike the file without words, one lacking a required key discards the earlier load, so both
    // maps end up empty.
    EXPECT_EQ(failureOf([&] { cache.ensureLoaded(folder.path(), allowed); }),
              "Processing failed: Failed to load lexicon cache: the key \"caseSensitive\" is missing");
    EXPECT_FALSE(cache.isLoaded());
    EXPECT_TRUE(cache.lexicons().word->empty());
    EXPECT_TRUE(cache.lexicons().caseSensitive->empty());

    folder.write("us_lexicon_cache.json", "not json");
    const auto malformed = failureOf([&] { cache.ensureLoaded(folder.path(), allowed); });
    EXPECT_EQ(malformed.rfind("Processing failed: Failed to load lexicon cache: ", 0), 0u) << malformed;

    // A folder where the file should be cannot be read.
    std::filesystem::remove(folder / "us_lexicon_cache.json");
    // The path exists again, so the error is a failed load and not the missing-file message
    // checked first. The file has to be removed beforehand, since a directory cannot be created
    // over it.
    std::filesystem::create_directory(folder / "us_lexicon_cache.json");
    const auto unreadable = failureOf([&] { cache.ensureLoaded(folder.path(), allowed); });
    EXPECT_EQ(unreadable.rfind("Processing failed: Failed to load lexicon cache: ", 0), 0u) << unreadable;
}

TEST(LexiconAssetCache, ConcurrentFirstLoadsLeaveOneLoadedCache) {
    testsupport::TemporaryDirectory folder;
    // Written before the threads start, because an exception escaping a thread would end the whole
    // test program. The non-empty "caseSensitive" lets later callers keep the first load.
    folder.write("us_lexicon_cache.json", R"({"lower": {"a": ["a"]}, "caseSensitive": {"A": ["a"]}})");
    LexiconAssetCache cache;
    std::vector<std::thread> threads;
    for (int index = 0; index < 4; ++index)
        threads.emplace_back([&] { cache.ensureLoaded(folder.path(), AllowedTokens{"a"}); });
    // The threads hold references to the cache and folder, so they must finish before the checks
    // and before either is destroyed.
    for (auto& thread : threads) thread.join();
    EXPECT_TRUE(cache.isLoaded());
    EXPECT_EQ(*cache.lexicons().caseSensitive, (LexiconTokenMap{{"A", {"a"}}}));
}

} // namespace
