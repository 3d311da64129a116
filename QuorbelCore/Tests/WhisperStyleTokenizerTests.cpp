/*
 * Builds PreTrainedTokenizer from Whisper-style files written to a temporary folder and checks
 * that texts and ids map to each other both ways. It also checks that byte-level pieces decode to
 * the original text, and that a missing special token leaves a gap in the ids.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <fstream>
#include <string>
#include <vector>

#include "QuorbelCore/Tokenizers/ConfigJSON.hpp"
#include "QuorbelCore/Tokenizers/PreTrainedTokenizer.hpp"
#include "TestSupport/TemporaryDirectory.hpp"
#include "TestSupport/Tokenizers/WhisperTokenizerFiles.hpp"

namespace quorbel {
namespace {

// A file that cannot be opened reads as empty, and parse() then throws, so a wrong path fails the
// test instead of giving an empty configuration.
Config whisperFile(const std::filesystem::path& path) {
    std::ifstream file(path);
    return configFromJSONObject(nlohmann::json::parse(file));
}

// The ids the Whisper library looks up by text, and the bytes of a cut character.
TEST(WhisperStyleTokenizer, SpecialTokensFromTheirTextsAndACutCharacter) {
    testsupport::TemporaryDirectory folder;
    testsupport::writeWhisperTokenizerFiles(folder.path());
    const PreTrainedTokenizer tokenizer(whisperFile(folder / "tokenizer_config.json"), whisperFile(folder / "tokenizer.json"), true);
    // Timestamps advance by 0.02, so <|30.00|> lies 30 / 0.02 = 1500 ids after <|0.00|>.
    const std::pair<const char*, std::int64_t> specials[] = {
        {"<|endoftext|>", 50257}, {"<|startoftranscript|>", 50258}, {"<|en|>", 50259},     {"<|translate|>", 50358},
        {"<|transcribe|>", 50359}, {"<|startofprev|>", 50361},     {"<|nospeech|>", 50362}, {"<|notimestamps|>", 50363},
        {"<|0.00|>", 50364},      {"<|30.00|>", 50364 + 1500},
    };
    for (const auto& [text, id] : specials) {
        EXPECT_EQ(tokenizer.convertTokenToId(text), id) << text;
        EXPECT_EQ(tokenizer.convertIdToToken(id), text) << id;
    }
    // Byte-level vocabularies write the space, byte 32, as the character 256 + 32 = 288, which is
    // U+0120.
    EXPECT_EQ(tokenizer.convertTokenToId("\u0120"), 220);  // the space

    const auto ids = tokenizer.encode(" h\u00e9llo<|endoftext|>", false);
    EXPECT_EQ(ids.back(), 50257);
    EXPECT_EQ(tokenizer.decode(ids), " h\u00e9llo<|endoftext|>");
    // "你" is two byte-level tokens; the first alone decodes to the replacement character.
    const auto cut = tokenizer.encode("\u4F60", false);
    // Must be an ASSERT, since cut[0] is read next.
    ASSERT_EQ(cut.size(), 2u);
    EXPECT_EQ(tokenizer.decode({cut[0]}), "\uFFFD");
    EXPECT_EQ(tokenizer.decode(cut), "\u4F60");

    testsupport::TemporaryDirectory older;
    testsupport::WhisperTokenizerOptions options;
    options.withoutNoSpeech = true;
    testsupport::writeWhisperTokenizerFiles(older.path(), options);
    const PreTrainedTokenizer withoutNoSpeech(whisperFile(older / "tokenizer_config.json"), whisperFile(older / "tokenizer.json"), true);
    // Leaving out the token does not shift its neighbours: 50362 has no text and <|notimestamps|>
    // stays at 50363.
    EXPECT_EQ(withoutNoSpeech.convertIdToToken(50362), std::nullopt);
    EXPECT_EQ(withoutNoSpeech.convertTokenToId("<|notimestamps|>"), 50363);
}

} // namespace
} // namespace quorbel
