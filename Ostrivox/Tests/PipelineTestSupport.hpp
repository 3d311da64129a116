#pragma once
// Fixtures of the pipeline tests: a fake model hub on the loopback server (HF_ENDPOINT points at
// it for the fixture's life) serving model folders of the tiny Whisper model set, a support file
// and Whisper tokenizers; local model folders; and a scripted decoder that writes "Hello world"
// in every window.

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "Ostrivox/Pipeline/Ostrivox.hpp"
#include "Ostrivox/Tests/OstrivoxTestSupport.hpp"
#include "Platform/Foundation/FileIO.hpp"
#include "QuorbelCore/Tests/HubFakeHub.hpp"
#include "TestSupport/Onnx/WhisperModelSet.hpp"
#include "TestSupport/ScopedEnvironment.hpp"
#include "TestSupport/TemporaryDirectory.hpp"

namespace ostrivox::testing {

/// Sizes of a model set that decodes " Hello world" and then the end token in each window, for a
/// multilingual (V 51,865) or English-only (V 51,864) vocabulary without timestamps.
inline testsupport::WhisperModelSetOptions helloWorldModelSet(std::int64_t vocabularySize = 51865) {
    auto sizes = testsupport::WhisperModelSetOptions::small();
    sizes.audioSamples = 480000;
    sizes.kvCacheMaxSequenceLength = 224;
    sizes.vocabularySize = vocabularySize;
    static const auto words = makeWhisperTokenizer();
    const std::int64_t hello = words->encode(" Hello").front();
    const std::int64_t world = words->encode(" world").front();
    const std::int64_t end = words->specialTokens().endToken;
    // The prompt is sot, language, task, no-timestamps (multilingual) or sot, no-timestamps.
    if (vocabularySize == 51864) sizes.scriptedTokens = {7, hello, world, end};
    else sizes.scriptedTokens = {7, 7, 7, hello, world, end};
    return sizes;
}

/// Options that decode without timestamps (one segment per window).
inline DecodingOptions plainDecoding() {
    DecodingOptions options;
    options.withoutTimestamps = true;
    return options;
}

class PipelineHub {
public:
    PipelineHub() {
        environment_.set("HF_ENDPOINT", hub.server.baseUrl())
            .set("CI_DISABLE_NETWORK_MONITOR", "1")
            .unset("HF_TOKEN")
            .unset("HUGGING_FACE_HUB_TOKEN");
    }

    /// Serves `files` (path → body) as the repository `repo`'s files at revision "main".
    void serve(const std::string& repo, const std::map<std::string, std::string>& files) {
        hub.repoId = repo;
        std::vector<std::string> names;
        for (const auto& [name, body] : files) {
            names.push_back(name);
            hub.file(name, body);
        }
        hub.listing(names);
    }
    /// Every file below `folder`, as `prefix` + "/" + its relative path.
    static std::map<std::string, std::string> filesBelow(const std::filesystem::path& folder, const std::string& prefix) {
        std::map<std::string, std::string> files;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
            if (entry.is_regular_file())
                files[prefix + "/" + std::filesystem::relative(entry.path(), folder).generic_string()] =
                    platform::readFileContents(entry.path());
        return files;
    }
    /// The model repository with one folder per name, each the tiny model set with `sizes`, and
    /// a support file when given.
    void serveModelRepository(const std::vector<std::string>& folders, const testsupport::WhisperModelSetOptions& sizes,
                              const std::optional<std::string>& supportFile = std::nullopt,
                              const std::string& repo = Ostrivox::defaultModelRepo) {
        testsupport::TemporaryDirectory scratch("ostrivox-hub-models");
        testsupport::writeWhisperModelSet(scratch.path(), sizes);
        std::map<std::string, std::string> files;
        for (const auto& folder : folders) files.merge(filesBelow(scratch.path(), folder));
        if (supportFile) files["config.json"] = *supportFile;
        serve(repo, files);
    }
    /// "openai/whisper-<size>" with the test tokenizer's description files.
    void serveTokenizer(const std::string& size, const testsupport::WhisperTokenizerOptions& options = {}) {
        testsupport::TemporaryDirectory scratch("ostrivox-hub-tokenizer");
        testsupport::writeWhisperTokenizerFiles(scratch.path(), options);
        std::map<std::string, std::string> files;
        for (const auto& [name, body] : filesBelow(scratch.path(), "")) files[name.substr(1)] = body;
        serve("openai/whisper-" + size, files);
    }
    std::size_t requestCount() const { return hub.server.requests().size(); }

    quorbel::hubtest::FakeHub hub;

private:
    testsupport::ScopedEnvironment environment_;
};

/// A configuration that loads the model folder without the network.
inline OstrivoxConfig localConfig(const std::filesystem::path& modelFolder, const std::filesystem::path& tokenizerFolder) {
    OstrivoxConfig config;
    config.modelFolder = modelFolder.string();
    config.tokenizerFolder = tokenizerFolder;
    config.verbose = false;
    config.download = false;
    return config;
}

} // namespace ostrivox::testing
