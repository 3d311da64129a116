// Fuzz target: a model folder's description files. The input holds "tokenizer.json",
// "tokenizer_config.json" and "config.json" in that order, separated by NUL bytes (a file left
// out is absent). Loading fails with TokenizerError, TokenizerBuildError, HubClientError or
// platform::FileError, or gives a tokenizer that encodes, decodes and converts tokens without
// failing.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/Foundation/FileIO.hpp"
#include "QuorbelCore/Hub/HubApi.hpp"
#include "QuorbelCore/Hub/HubApiWrapper.hpp"
#include "QuorbelCore/Hub/HubClientError.hpp"
#include "QuorbelCore/Tokenizers/TokenizerWrapper.hpp"
#include "TestSupport/FuzzCorpus.hpp"

namespace {

void exerciseTokenizer(const quorbel::TokenizerWrapper& tokenizer) {
    for (const char* text : {"Hello world, it's 2024!", " \u00e9t\u00e9 \u4e2d\u6587 <|endoftext|> <s>", ""}) {
        const auto ids = tokenizer.encode(text);
        (void)tokenizer.decode(ids);
        (void)tokenizer.decode(ids, true);
        (void)tokenizer.encode(text, false);
        for (const auto& token : tokenizer.tokenize(text)) (void)tokenizer.convertTokenToId(token);
        (void)tokenizer.convertIdsToTokens(ids);
    }
    for (const auto id : {tokenizer.bosTokenId(), tokenizer.eosTokenId(), tokenizer.unknownTokenId()})
        if (id) (void)tokenizer.convertIdToToken(*id);
    (void)tokenizer.convertIdToToken(-1);
    (void)tokenizer.convertIdToToken(INT64_MAX);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const auto folder = testsupport::fuzzScratchFolder() / "model";
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    std::size_t start = 0;
    for (const char* name : {"tokenizer.json", "tokenizer_config.json", "config.json"}) {
        if (start > input.size()) break;
        const auto end = std::min(input.find('\0', start), input.size());
        testsupport::writeFuzzFile(folder / name, input.substr(start, end - start));
        start = end + 1;
    }
    static const quorbel::HubApiWrapper offline(
        quorbel::HubApi(testsupport::fuzzScratchFolder() / "hub", std::nullopt, "http://127.0.0.1:9", false, true));
    for (const bool strict : {true, false}) {
        std::optional<quorbel::TokenizerWrapper> tokenizer;
        try {
            tokenizer.emplace(quorbel::AutoTokenizerWrapper::fromModelFolder(folder, offline, strict));
        } catch (const quorbel::TokenizerError&) {
        } catch (const quorbel::TokenizerBuildError&) {
        } catch (const quorbel::Hub::HubClientError&) {
        } catch (const platform::FileError&) {
        }
        // A description can name tokens its vocabulary lacks; using it then fails with TokenizerError.
        try {
            if (tokenizer) exerciseTokenizer(*tokenizer);
        } catch (const quorbel::TokenizerError&) {
        }
    }
    return 0;
}
