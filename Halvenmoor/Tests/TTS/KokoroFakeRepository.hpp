#pragma once
// The Kokoro model repository served by a FakeHub: per folder (ANE, ANE-zh, ANE-ja) the seven
// tiny stage bundles, "vocab.json" and the default voice, the JSON voice packs at the root, and
// the front ends' tables as the tests add them. A private home keeps the synthesis cache away
// from the real one.

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "Halvenmoor/Tests/Download/FakeHub.hpp"
#include "Halvenmoor/Tests/TTS/KokoroTinyStages.hpp"
#include "TestSupport/ScopedEnvironment.hpp"
#include "TestSupport/TemporaryDirectory.hpp"

namespace halvenmoor::testing {

/// The error of type `Error` that the action throws (another outcome fails the test's call).
template <class Error>
Error failureOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const Error& error) {
        return error;
    }
    throw std::runtime_error("the expected error was not thrown");
}

class KokoroFakeRepository {
public:
    static constexpr const char* repository = "Dravenholt/kokoro-82m-coreml";

    explicit KokoroFakeRepository(const KokoroTinyStageOptions& options = {})
        : scopedHome_(home_.path().string()), hub(repository) {
        for (const auto* folder : {"ANE", "ANE-zh", "ANE-ja"})
            for (const auto& [name, builder] : kokoroTinyStages(options))
                hub.addFile(std::string(folder) + "/" + name + "/model.onnx", builder.serialize());
        for (const auto* folder : {"ANE", "ANE-zh", "ANE-ja"}) hub.addFile(std::string(folder) + "/vocab.json", kokoroTinyVocabJson());
        hub.addFile("ANE/af_heart.bin", kokoroTinyVoicePack());
        hub.addFile("ANE-zh/voices/zf_001.bin", kokoroTinyVoicePack());
        hub.addFile("ANE-ja/voices/jf_alpha.bin", kokoroTinyVoicePack());
        hub.addFile("ANE-zh/g2pw/g2pw.mlmodelc/model.onnx", kokorotiny::albert().serialize());
        hub.publish();
    }

    /// The default synthesis cache's models root inside the private home.
    std::filesystem::path defaultModelsRoot() const { return home_.path() / ".cache" / "halvenmoor" / "Models"; }
    std::filesystem::path sharedFolder() const { return defaultModelsRoot() / "kokoro"; }
    /// A fresh folder to pass as a models root.
    std::filesystem::path freshRoot(const std::string& name) const { return home_.path() / "roots" / name; }

    /// A voice pack as the repository's JSON rows.
    static std::string voicePackJson(float timbre) {
        nlohmann::json json = nlohmann::json::object();
        for (int row = 1; row <= 510; ++row) {
            std::vector<float> values(256, 1.0f);
            std::fill(values.begin(), values.begin() + 128, timbre);
            json[std::to_string(row)] = values;
        }
        return json.dump();
    }

    void add(const std::string& path, const std::string& body) {
        hub.addFile(path, body);
        hub.publish();
    }

    std::size_t requestsFor(const std::string& path) const { return hub.server.requestCount(hub.filePath(path)); }

private:
    testsupport::TemporaryDirectory home_;
    testsupport::ScopedHome scopedHome_;

public:
    FakeHub hub;
};

} // namespace halvenmoor::testing
