#pragma once
// Tiny stand-ins for the three NeuTTS models, with the repository's bundle names and tensors and
// a cache of a few values per layer. Their outputs are simple functions of their inputs, so a
// test can tell the token sequence a synthesis must produce (with top-k 1 the draws follow the
// one-hot logits):
//   prefill: logits_last favours (sum of input_ids + input_len) mod V; "kv_k" element i is
//            i + input_len, "kv_v" element i is 2i + input_len (layer after layer).
//   decode:  fed token x at cur_len p favours (x + p + k + K + v + W) mod V, where k is the first
//            element of "kv_k_0", K the last of the last layer's keys, v and W the same of the
//            values; "kv_k_0" becomes p + 1 everywhere, the other buffers stay as they are. After
//            a correct cache transfer k = p on every step (see `nextNeuTtsTinyToken`).
//   codec:   "audio" [1, n] holds the codes as floats.
// V is the logits width. A favoured token, when given, scores above every other id everywhere.
// Header-only so that the engine's tests and the benchmarks can write the same bundles.

#include <cstdint>
#include <filesystem>
#include <numeric>
#include <optional>
#include <string>
#include <vector>

#include "Halvenmoor/ModelHub/ModelNamesSynthesis.hpp"
#include "Halvenmoor/TTS/NeuTts/NeuTtsModels.hpp"
#include "TestSupport/Onnx/OnnxModelBuilder.hpp"

namespace halvenmoor::testing::neutts {

/// Two layers of eight values per key or value buffer.
inline NeuTtsDimensions tinyNeuTtsDimensions() { return {2, 8}; }

struct NeuTtsTinyModels {
    /// Width of the logits; ids from 0 to V − 1 can be drawn.
    std::int64_t vocabularySize = 64;
    NeuTtsDimensions dimensions = tinyNeuTtsDimensions();
    /// Element type of "logits_last" and "logits".
    testsupport::OnnxElementType logitsType = testsupport::OnnxElementType::float32;
    /// An id that every logits row favours above all others.
    std::optional<std::int64_t> favouredToken;
    /// An output ("logits_last", "kv_k", "kv_v", "logits", "audio") written under another name.
    std::string missingOutput;
};

/// The token the tiny decode favours after `token` was fed at `position` behind a prompt of
/// `promptLength` ids (the favoured token aside).
inline std::int64_t nextNeuTtsTinyToken(const NeuTtsTinyModels& models, std::int64_t token, std::int64_t position,
                                        std::int64_t promptLength) {
    const auto perLayer = models.dimensions.kvBufferElements;
    const auto lastKey = models.dimensions.layerCount * perLayer - 1 + promptLength;
    const auto lastValue = 2 * (models.dimensions.layerCount * perLayer - 1) + promptLength;
    return (token + position + position + lastKey + promptLength + lastValue) % models.vocabularySize;
}

/// The token the tiny prefill favours.
inline std::int64_t firstNeuTtsTinyToken(const NeuTtsTinyModels& models, const std::vector<std::int64_t>& prompt) {
    const auto sum = std::accumulate(prompt.begin(), prompt.end(), std::int64_t{0});
    return (sum + static_cast<std::int64_t>(prompt.size())) % models.vocabularySize;
}

namespace detail {

inline std::string neuTtsOutputName(const NeuTtsTinyModels& models, const std::string& name) {
    return models.missingOutput == name ? name + "_elsewhere" : name;
}

/// One-hot scores of `index` ([1] int64): 10 there, 0 elsewhere, plus 20 on the favoured id.
inline void addNeuTtsScores(testsupport::OnnxModelBuilder& builder, const NeuTtsTinyModels& models, const std::string& index,
                            const std::string& output) {
    using testsupport::OnnxElementType;
    const auto V = models.vocabularySize;
    std::vector<double> favour(static_cast<std::size_t>(V), 0.0);
    if (models.favouredToken && *models.favouredToken >= 0 && *models.favouredToken < V)
        favour[static_cast<std::size_t>(*models.favouredToken)] = 20.0;
    builder.addInitializer("vocabulary", OnnxElementType::int64, {}, {static_cast<double>(V)})
        .addInitializer("onOff", OnnxElementType::float32, {2}, {0.0, 10.0})
        .addInitializer("favour", OnnxElementType::float32, {1, V}, favour)
        .addNode("Mod", {index, "vocabulary"}, {"scoreIndex"})
        .addNode("OneHot", {"scoreIndex", "vocabulary", "onOff"}, {"oneHot"})
        .addNode("Add", {"oneHot", "favour"}, {"scores"})
        .addNode("Cast", {"scores"}, {neuTtsOutputName(models, output)}, {{"to", static_cast<std::int64_t>(models.logitsType)}})
        .addOutput(neuTtsOutputName(models, output), models.logitsType, {1, V});
}

} // namespace detail

inline void writeNeuTtsTinyPrefill(const std::filesystem::path& bundle, const NeuTtsTinyModels& models) {
    using testsupport::OnnxElementType;
    const auto count = models.dimensions.layerCount * models.dimensions.kvBufferElements;
    std::vector<double> keys(static_cast<std::size_t>(count));
    std::vector<double> values(keys.size());
    for (std::size_t index = 0; index < keys.size(); ++index) {
        keys[index] = static_cast<double>(index);
        values[index] = 2.0 * static_cast<double>(index);
    }
    testsupport::OnnxModelBuilder builder;
    builder.addInput("input_ids", OnnxElementType::int32, {1, 768})
        .addInput("input_len", OnnxElementType::int32, {1})
        .addNode("Cast", {"input_ids"}, {"ids64"}, {{"to", std::int64_t{7}}})
        .addNode("ReduceSum", {"ids64"}, {"idSum"}, {{"keepdims", std::int64_t{0}}})
        .addNode("Cast", {"input_len"}, {"length64"}, {{"to", std::int64_t{7}}})
        .addNode("Add", {"idSum", "length64"}, {"first"})
        .addNode("Cast", {"input_len"}, {"lengthFloat"}, {{"to", std::int64_t{1}}})
        .addInitializer("keyBase", OnnxElementType::float32, {count}, keys)
        .addInitializer("valueBase", OnnxElementType::float32, {count}, values)
        .addNode("Add", {"keyBase", "lengthFloat"}, {detail::neuTtsOutputName(models, "kv_k")})
        .addNode("Add", {"valueBase", "lengthFloat"}, {detail::neuTtsOutputName(models, "kv_v")})
        .addOutput(detail::neuTtsOutputName(models, "kv_k"), OnnxElementType::float32, {count})
        .addOutput(detail::neuTtsOutputName(models, "kv_v"), OnnxElementType::float32, {count});
    detail::addNeuTtsScores(builder, models, "first", "logits_last");
    builder.writeBundle(bundle);
}

inline void writeNeuTtsTinyDecode(const std::filesystem::path& bundle, const NeuTtsTinyModels& models) {
    using testsupport::OnnxElementType;
    const auto perLayer = models.dimensions.kvBufferElements;
    const auto last = std::to_string(models.dimensions.layerCount - 1);
    testsupport::OnnxModelBuilder builder;
    builder.addInput("input_ids", OnnxElementType::int32, {1, 1}).addInput("cur_len", OnnxElementType::int32, {1});
    for (std::int64_t layer = 0; layer < models.dimensions.layerCount; ++layer)
        for (const std::string kind : {"kv_k_", "kv_v_"}) {
            const auto name = kind + std::to_string(layer);
            builder.addInput(name, OnnxElementType::float16, {1, perLayer}).addOutput(name + "_out", OnnxElementType::float16, {1, perLayer});
            if (name != "kv_k_0") builder.addNode("Identity", {name}, {name + "_out"});
        }
    builder.addInitializer("flat", OnnxElementType::int64, {1}, {-1})
        .addInitializer("firstIndex", OnnxElementType::int64, {}, {0})
        .addInitializer("lastIndex", OnnxElementType::int64, {}, {static_cast<double>(perLayer - 1)});
    const std::pair<std::string, std::string> picks[] = {
        {"kv_k_0", "firstIndex"}, {"kv_k_" + last, "lastIndex"}, {"kv_v_0", "firstIndex"}, {"kv_v_" + last, "lastIndex"}};
    std::string total;
    for (const auto& [buffer, index] : picks) {
        const auto pick = buffer + "_" + index;
        builder.addNode("Reshape", {buffer, "flat"}, {pick + "_flat"})
            .addNode("Gather", {pick + "_flat", index}, {pick + "_half"}, {{"axis", std::int64_t{0}}})
            .addNode("Cast", {pick + "_half"}, {pick}, {{"to", std::int64_t{1}}});
        if (total.empty()) {
            total = pick;
        } else {
            builder.addNode("Add", {total, pick}, {total + "+"});
            total += "+";
        }
    }
    builder.addNode("Cast", {total}, {"cacheSum"}, {{"to", std::int64_t{7}}})
        .addNode("Cast", {"input_ids"}, {"token2d"}, {{"to", std::int64_t{7}}})
        .addNode("Reshape", {"token2d", "flat"}, {"token"})
        .addNode("Cast", {"cur_len"}, {"position"}, {{"to", std::int64_t{7}}})
        .addNode("Add", {"token", "position"}, {"tokenAndPosition"})
        .addNode("Add", {"tokenAndPosition", "cacheSum"}, {"next"})
        // kv_k_0 remembers the position after the fed token.
        .addInitializer("one", OnnxElementType::int64, {}, {1})
        .addInitializer("stateShape", OnnxElementType::int64, {2}, {1, static_cast<double>(perLayer)})
        .addNode("Add", {"position", "one"}, {"following"})
        .addNode("Cast", {"following"}, {"followingHalf"}, {{"to", std::int64_t{10}}})
        .addNode("Expand", {"followingHalf", "stateShape"}, {"kv_k_0_out"});
    detail::addNeuTtsScores(builder, models, "next", "logits");
    builder.writeBundle(bundle);
}

inline void writeNeuTtsTinyCodec(const std::filesystem::path& bundle, const NeuTtsTinyModels& models) {
    using testsupport::OnnxElementType;
    const auto audio = detail::neuTtsOutputName(models, "audio");
    testsupport::OnnxModelBuilder()
        .addInput("codes", OnnxElementType::int32, {1, "n"})
        .addNode("Cast", {"codes"}, {audio}, {{"to", std::int64_t{1}}})
        .addOutput(audio, OnnxElementType::float32, {1, "n"})
        .writeBundle(bundle);
}

/// Writes the three bundles into `repoDir` under the repository's names.
inline void writeNeuTtsTinyModels(const std::filesystem::path& repoDir, const NeuTtsTinyModels& models = {}) {
    namespace Names = ModelNames::NeuTts;
    writeNeuTtsTinyPrefill(repoDir / Names::prefillFile, models);
    writeNeuTtsTinyDecode(repoDir / Names::decodeFile, models);
    writeNeuTtsTinyCodec(repoDir / Names::codecFile, models);
}

} // namespace halvenmoor::testing::neutts
