/*
 * Checks how a model's description files, taken from a local folder or from a fake hub, become a
 * configuration and then a tokenizer. The configuration tests write small files under a temporary
 * root and compare the merged tokenizer configuration or the kind of error. The loading tests go
 * one step further, through AutoTokenizerWrapper, and look at the type and the ids of the
 * tokenizer that comes out. The cases of a test share one root, so their folder names must differ
 * or files of one case would leak into another.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "Platform/Foundation/FileIO.hpp"
#include "QuorbelCore/Hub/HubClientError.hpp"
#include "QuorbelCore/Hub/LanguageModelConfigurationFromHub.hpp"
#include "QuorbelCore/Hub/LocalMirror.hpp"
#include "QuorbelCore/Tests/HubFakeHub.hpp"
#include "QuorbelCore/Tokenizers/LlamaPreTrainedTokenizer.hpp"
#include "QuorbelCore/Tokenizers/TokenizerWrapper.hpp"
#include "TestSupport/TemporaryDirectory.hpp"
#include "TestSupport/Tokenizers/WhisperTokenizerFiles.hpp"

namespace quorbel {
namespace {

namespace fs = std::filesystem;
using hubtest::FakeHub;

// A small byte-pair description: single letters, the word mark and the Llama specials.
std::string smallTokenizerJson() {
    nlohmann::json vocab = nlohmann::json::object();
    int id = 0;
    // Ids follow the order of this list: <unk> is 0, <s> is 1, </s> is 2, and i is 5. The added
    // token below and the hub test both count on <s> being 1.
    for (const char* token : {"<unk>", "<s>", "</s>", "\u2581", "h", "i"}) vocab[token] = id++;
    // The merge list is empty but present, so the description is complete while no two letters can
    // join.
    return nlohmann::json{{"added_tokens", {{{"id", 1}, {"content", "<s>"}, {"special", true}}}},
                          {"model", {{"type", "BPE"}, {"vocab", vocab}, {"merges", nlohmann::json::array()}, {"unk_token", "<unk>"}}}}
        .dump();
}

using Files = std::vector<std::pair<std::string, std::string>>;

// Writes the files into a subfolder of the root and returns its path. Existing files of that
// subfolder stay, which the unreadable case below relies on.
fs::path folderWith(const testsupport::TemporaryDirectory& root, const std::string& name, const Files& files) {
    for (const auto& [file, contents] : files) root.write(name + "/" + file, contents);
    // Creates the folder even when the file list is empty; when the writes have already made it,
    // this changes nothing.
    fs::create_directories(root / name);
    return root / name;
}

TEST(ConfigurationLoading, DescriptionFilesOfAFolder) {
    testsupport::TemporaryDirectory root;
    // The endpoint is a loopback address, so a stray request would stay on this machine instead of
    // reaching a real hub.
    const HubApiWrapper offline(HubApi(root.path(), std::nullopt, "http://127.0.0.1:9", false, true));
    const auto configuration = [&](const fs::path& folder) { return LanguageModelConfigurationFromHub(folder, offline); };
    const std::string data = smallTokenizerJson();

    // Only tokenizer.json: no model configuration, no tokenizer configuration.
    const auto bare = configuration(folderWith(root, "bare", {{"tokenizer.json", data}}));
    EXPECT_FALSE(bare.configurations().modelConfig);
    EXPECT_EQ(bare.modelType(), std::nullopt);
    EXPECT_EQ(bare.tokenizerConfig(), std::nullopt);

    // One folder's files and the tokenizer configuration expected after merging; tokenizer.json is
    // added in the loop.
    struct Case {
        const char* name;
        Files files;
        nlohmann::json tokenizerConfig;  // null: absent
    };
    // A chat template is taken from chat_template.jinja first, then chat_template.json, then
    // tokenizer_config.json, and one that is not text is ignored. A missing or null
    // tokenizer_class is filled in from model_type, so gpt2 gives Gpt2Tokenizer, while a class
    // already named stays even if model_type says llama. A numeric model_type adds nothing, which
    // leaves an empty object.
    const std::vector<Case> cases = {
        {"template-only", {{"chat_template.jinja", "{{ x }}"}, {"config.json", R"({"model_type": "whisper"})"}},
         {{"chat_template", "{{ x }}"}, {"tokenizer_class", "WhisperTokenizer"}}},
        {"jinja-wins", {{"chat_template.jinja", "A"}, {"chat_template.json", R"({"chat_template": "B"})"}, {"tokenizer_config.json", R"({"x": 1})"}},
         {{"x", 1}, {"chat_template", "A"}}},
        {"json-template", {{"chat_template.json", R"({"chat_template": "B"})"}, {"tokenizer_config.json", R"({"chat_template": "old"})"}},
         {{"chat_template", "B"}}},
        {"unsuitable-template", {{"chat_template.json", R"({"chat_template": 3})"}, {"tokenizer_config.json", R"({"x": 1})"}}, {{"x", 1}}},
        {"class-null", {{"tokenizer_config.json", R"({"tokenizer_class": null})"}, {"config.json", R"({"model_type": "whisper"})"}},
         {{"tokenizer_class", "WhisperTokenizer"}}},
        {"gpt2", {{"tokenizer_config.json", "{}"}, {"config.json", R"({"model_type": "gpt2"})"}}, {{"tokenizer_class", "Gpt2Tokenizer"}}},
        {"class-kept", {{"tokenizer_config.json", R"({"tokenizer_class": "BertTokenizer"})"}, {"config.json", R"({"model_type": "llama"})"}},
         {{"tokenizer_class", "BertTokenizer"}}},
        {"type-not-text", {{"tokenizer_config.json", "{}"}, {"config.json", R"({"model_type": 7})"}}, nlohmann::json::object()},
    };
    for (const auto& test : cases) {
        Files files = test.files;
        // Without tokenizer.json the load would fail with configurationMissing before anything
        // could be compared.
        files.emplace_back("tokenizer.json", data);
        const auto loaded = configuration(folderWith(root, test.name, files));
        const auto config = loaded.tokenizerConfig();
        // Must be an ASSERT, since the next line dereferences the optional.
        ASSERT_TRUE(config) << test.name;
        EXPECT_EQ(*config, configFromJSONObject(test.tokenizerConfig)) << test.name;
    }

    // A U+FEFF at the start of a string value is kept.
    const auto bom = configuration(folderWith(root, "bom", {{"tokenizer.json", data}, {"tokenizer_config.json", "{\"a\": \"\xEF\xBB\xBFx\"}"}}));
    // The bytes EF BB BF are U+FEFF in UTF-8. The last hex escape ends before x because x is no
    // hex digit; a letter from a to f in its place would be read as part of the escape.
    EXPECT_EQ((*bom.tokenizerConfig())["a"].string(), "\xEF\xBB\xBFx");
}

TEST(ConfigurationLoading, FailuresOfAFolder) {
    testsupport::TemporaryDirectory root;
    const HubApiWrapper offline(HubApi(root.path(), std::nullopt, "http://127.0.0.1:9", false, true));
    const std::string data = smallTokenizerJson();
    // Loads a folder that is expected to fail and hands back the error, so that each caller can
    // check its kind and text. Only HubClientError is caught; another exception type would leave
    // the lambda and fail the test.
    const auto failure = [&](const char* name, const Files& files) -> Hub::HubClientError {
        try {
            LanguageModelConfigurationFromHub(folderWith(root, name, files), offline).configurations();
        } catch (const Hub::HubClientError& error) {
            return error;
        }
        ADD_FAILURE() << name << ": loaded";
        // The failure is already recorded; returning some error just lets the remaining checks
        // run.
        return Hub::HubClientError::unexpectedError();
    };
    const auto missing = failure("missing", {{"tokenizer_config.json", "{}"}});
    EXPECT_EQ(missing.kind(), Hub::HubClientError::Kind::configurationMissing);
    EXPECT_STREQ(missing.what(), "Required configuration file missing: tokenizer.json");

    const auto invalid = failure("invalid", {{"tokenizer.json", data}, {"tokenizer_config.json", "{not json"}});
    EXPECT_EQ(invalid.kind(), Hub::HubClientError::Kind::jsonSerialization);
    // The message and fileURL() must both name the exact file that did not parse, here
    // tokenizer_config.json and not the valid tokenizer.json beside it.
    const auto url = fileURLText(root / "invalid/tokenizer_config.json");
    EXPECT_EQ(invalid.what(), "JSON Serialization failed for " + url + ". Please verify that you have set the HF_TOKEN environment variable.");
    EXPECT_EQ(invalid.fileURL(), url);

    // The text is valid JSON but its top level is an array, so the kind is parse, unlike the
    // malformed text above, which gives jsonSerialization.
    EXPECT_EQ(failure("array", {{"tokenizer.json", "[1, 2]"}}).kind(), Hub::HubClientError::Kind::parse);
    // A directory under the name config.json exists but cannot be read as a file. It has to be
    // made before failure() runs, because that call loads the folder at once.
    fs::create_directories(root / "unreadable/config.json");
    EXPECT_EQ(failure("unreadable", {{"tokenizer.json", data}}).kind(), Hub::HubClientError::Kind::fileSystemError);
}

TEST(TokenizerLoading, FromAFolder) {
    testsupport::TemporaryDirectory root;
    const HubApiWrapper offline(HubApi(root.path(), std::nullopt, "http://127.0.0.1:9", false, true));
    // The Whisper-style files: the ids the Whisper library looks up by text.
    testsupport::writeWhisperTokenizerFiles(root / "whisper");
    const auto whisper = AutoTokenizerWrapper::fromModelFolder(root / "whisper", offline, true);
    EXPECT_EQ(whisper.convertTokenToId("<|notimestamps|>"), 50363);
    EXPECT_EQ(whisper.convertIdToToken(50258), "<|startoftranscript|>");
    // These two lines pin the default arguments: encode() adds special tokens unless told
    // otherwise, as with true, and decode() behaves as with false.
    EXPECT_EQ(whisper.encode("hi"), whisper.encode("hi", true));
    EXPECT_EQ(whisper.decode(whisper.encode("hi <|endoftext|>")), whisper.decode(whisper.encode("hi <|endoftext|>"), false));

    // A folder naming the Llama class still gets the general one.
    const auto llamaFolder = folderWith(root, "llama", {{"tokenizer.json", smallTokenizerJson()},
                                                        {"tokenizer_config.json", R"({"tokenizer_class": "LlamaTokenizerFast"})"}});
    const auto general = AutoTokenizerWrapper::fromModelFolder(llamaFolder, offline, true);
    // The cast gives null when the object is not a Llama tokenizer. The same class name does give
    // the Llama type through fromPretrained(), as the fast-name case of the hub test shows.
    EXPECT_EQ(dynamic_cast<const LlamaPreTrainedTokenizer*>(general.impl.get()), nullptr);

    try {
        AutoTokenizerWrapper::fromModelFolder(folderWith(root, "noconfig", {{"tokenizer.json", smallTokenizerJson()}}), offline, true);
        FAIL() << "loaded without a tokenizer configuration";
    } catch (const TokenizerError& error) {
        // A missing tokenizer configuration surfaces as a TokenizerError, whereas a missing
        // tokenizer.json, checked next, stays a HubClientError.
        EXPECT_EQ(error.kind(), TokenizerError::Kind::missingConfig);
    }
    EXPECT_THROW(AutoTokenizerWrapper::fromModelFolder(folderWith(root, "nodata", {{"tokenizer_config.json", "{}"}}), offline, true),
                 Hub::HubClientError);
}

TEST(TokenizerLoading, FromTheHub) {
    testsupport::TemporaryDirectory root;
    // When unsupported is set the load must throw, and the llama flag is then not looked at.
    struct Case {
        const char* name;
        std::string tokenizerConfig;
        std::optional<std::string> modelConfig;
        bool strict;
        bool llama;
        bool unsupported = false;
    };
    // The class named in the tokenizer configuration decides first, so GPT2Tokenizer beats a llama
    // model type; only without it does model_type count. An unregistered type is refused when
    // strict is true and gets the general tokenizer when it is false.
    const std::vector<Case> cases = {
        {"fast-name", R"({"tokenizer_class": "LlamaTokenizerFast"})", std::nullopt, true, true},
        {"model-type", "{}", R"({"model_type": "llama"})", true, true},
        {"general", R"({"tokenizer_class": "GPT2Tokenizer"})", R"({"model_type": "llama"})", true, false},
        {"unregistered-strict", "{}", R"({"model_type": "whatever"})", true, false, true},
        {"unregistered-lenient", "{}", R"({"model_type": "whatever"})", false, false},
    };
    for (const auto& test : cases) {
        // A new fake hub for each case keeps request counts and files from carrying over.
        FakeHub hub;
        std::vector<std::string> names = {"tokenizer.json", "tokenizer_config.json", "README.md"};
        hub.file("tokenizer.json", smallTokenizerJson());
        hub.file("tokenizer_config.json", test.tokenizerConfig);
        hub.file("README.md", "not fetched");
        if (test.modelConfig) {
            hub.file("config.json", *test.modelConfig);
            names.push_back("config.json");
        }
        hub.listing(names);
        const HubApiWrapper wrapper(hub.client(root / test.name));
        try {
            const auto tokenizer = AutoTokenizerWrapper::fromPretrained("owner/name", wrapper, test.strict);
            // Reached only when loading succeeded, so a case marked unsupported fails here; the
            // handler below makes the opposite check.
            EXPECT_FALSE(test.unsupported) << test.name;
            EXPECT_EQ(dynamic_cast<const LlamaPreTrainedTokenizer*>(tokenizer.impl.get()) != nullptr, test.llama) << test.name;
            EXPECT_EQ(tokenizer.convertTokenToId("<s>"), 1) << test.name;
        } catch (const TokenizerError& error) {
            EXPECT_TRUE(test.unsupported) << test.name << ": " << error.what();
            EXPECT_EQ(error.kind(), TokenizerError::Kind::unsupportedTokenizer) << test.name;
        }
        // README.md is listed by the repository yet must not be requested. Both checks after the
        // try also run for the refused case, so the files are expected on disk even when no
        // tokenizer could be chosen.
        EXPECT_EQ(hub.getCount("README.md"), 0u) << test.name;
        EXPECT_TRUE(fs::exists(root / test.name / "models/owner/name/tokenizer.json")) << test.name;
    }

    // A repository without a tokenizer configuration.
    FakeHub bare;
    // The listing leaves out tokenizer_config.json, and the outcome must match the folder case:
    // missingConfig.
    bare.listing({"tokenizer.json"});
    bare.file("tokenizer.json", smallTokenizerJson());
    try {
        AutoTokenizerWrapper::fromPretrained("owner/name", HubApiWrapper(bare.client(root / "bare")), true);
        FAIL() << "loaded without a tokenizer configuration";
    } catch (const TokenizerError& error) {
        EXPECT_EQ(error.kind(), TokenizerError::Kind::missingConfig);
    }
}

} // namespace
} // namespace quorbel
