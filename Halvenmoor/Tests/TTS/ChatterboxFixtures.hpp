/*
 * Builds complete Chatterbox asset folders from synthetic numbers, so an engine can run from text
 * to audio along a token sequence known in advance. The tensor helpers feed safetensorsBytes,
 * whose result writeText puts on disk, while the model writers assemble graphs from constants. The
 * prefill logits name the first token and a callable names the token for each context length in
 * decode; the audio is a row of the noise fed to the vocoder. Tables, bundles and loader must get
 * the same dimensions, because their shapes have to agree.
 */
#pragma once
// Small Chatterbox asset sets for tests: safetensors files, tokenizer files and tiny ONNX models
// with the engines' input and output names, run with shrunk tensor sizes.

#include <nlohmann/json.hpp>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "Halvenmoor/TTS/Chatterbox/ChatterboxConstants.hpp"
#include "TestSupport/Onnx/OnnxModelBuilder.hpp"

namespace chatterbox_fixtures {

namespace fs = std::filesystem;
using testsupport::OnnxElementType;
using testsupport::OnnxModelBuilder;

/// One tensor of a safetensors file: dtype, shape and raw little-endian bytes.
struct Tensor {
    std::string dtype;
    std::vector<std::int64_t> shape;
    std::string bytes;
};

// Copies the floats bit for bit, so the result is little-endian when the host is. The product of
// `shape` must equal the number of values.
inline Tensor f32(std::vector<std::int64_t> shape, const std::vector<float>& values) {
    std::string bytes(values.size() * 4, '\0');
    std::memcpy(bytes.data(), values.data(), bytes.size());
    return {"F32", std::move(shape), std::move(bytes)};
}

inline Tensor i32(std::vector<std::int64_t> shape, const std::vector<std::int32_t>& values) {
    std::string bytes(values.size() * 4, '\0');
    std::memcpy(bytes.data(), values.data(), bytes.size());
    return {"I32", std::move(shape), std::move(bytes)};
}

/// A filled table of rows × cols values: value(r, c) = r + c / 100.
inline std::vector<float> ramp(std::int64_t rows, std::int64_t cols) {
    // With fewer than 100 columns the fraction stays below 1, so a value tells its own place: 5.03
    // can only be row 5, column 3.
    std::vector<float> values(static_cast<std::size_t>(rows * cols));
    for (std::int64_t r = 0; r < rows; ++r)
        for (std::int64_t c = 0; c < cols; ++c) values[static_cast<std::size_t>(r * cols + c)] = static_cast<float>(r) + c / 100.0f;
    return values;
}

// Offsets count from the start of the tensor data, not of the file. The map is walked in name
// order and the data appended in the same walk, so the ranges join without gaps: for
// voiceTensors(4) `embedding` takes bytes 0 to 768, `prompt_feat` 768 to 2048, `prompt_token` 2048
// to 2056 and `t3_cond_emb` 2056 to 2088.
inline std::string safetensorsBytes(const std::map<std::string, Tensor>& tensors) {
    nlohmann::json header = nlohmann::json::object();
    std::string data;
    for (const auto& [name, tensor] : tensors) {
        // Reads the begin offset from the size of `data`, so it has to run before this tensor's
        // bytes are appended.
        header[name] = {{"dtype", tensor.dtype}, {"shape", tensor.shape}, {"data_offsets", {data.size(), data.size() + tensor.bytes.size()}}};
        data += tensor.bytes;
    }
    const auto text = header.dump();
    std::string file(8, '\0');
    const auto length = static_cast<std::uint64_t>(text.size());
    // Least significant byte first on every host: a header of 300 bytes gives 44, 1 and six zeros.
    for (int index = 0; index < 8; ++index) file[static_cast<std::size_t>(index)] = static_cast<char>((length >> (8 * index)) & 0xFF);
    return file + text + data;
}

// Creates the parent folders and replaces an existing file. Binary mode matters for safetensors
// and WAV content, where newline translation would shift the offsets.
inline void writeText(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

/// The shrunk sizes the tiny multilingual models are made for. The text table keeps room for
/// the text start marker (255).
inline halvenmoor::ChatterboxDimensions multilingualTestDimensions() {
    return {4, 256, 24, 32, 2, 1, 2, 2, 1000, 12, 24};
}

// The 40 text rows leave room for the highest id that writeNanoAux defines, 20.
inline halvenmoor::ChatterboxDimensions nanoTestDimensions() { return {4, 40, 24, 32, 2, 1, 2, 1, 1000, 12, 24}; }

/// A voice of 2 conditioning rows, prompt tokens {5, 6}, 4 prompt frames.
inline std::map<std::string, Tensor> voiceTensors(std::int64_t hidden, std::int32_t promptTokens = 2) {
    std::vector<std::int32_t> tokens;
    for (std::int32_t index = 0; index < promptTokens; ++index) tokens.push_back(5 + index);
    // Two prompt frames go with each prompt token: 3 tokens would give {5, 6, 7} and 6 frames.
    return {{"t3_cond_emb", f32({1, 2, hidden}, ramp(2, hidden))},
            {"prompt_token", i32({1, promptTokens}, tokens)},
            {"prompt_feat", f32({1, 2 * promptTokens, 80}, ramp(2 * promptTokens, 80))},
            {"embedding", f32({1, 192}, std::vector<float>(192, 0.5f))}};
}

/// Writes the tokenizer, tables and voice of a multilingual set into `folder`.
inline void writeMultilingualAux(const fs::path& folder, const halvenmoor::ChatterboxDimensions& dimensions) {
    const auto h = dimensions.hiddenSize;
    // The 8194 speech rows match the logits width that the tests give the multilingual models, so
    // each token a model can favour has a row.
    writeText(folder / "tables/tables.safetensors",
              safetensorsBytes({{"text_emb", f32({dimensions.textVocabSize, h}, ramp(dimensions.textVocabSize, h))},
                                {"speech_emb", f32({8194, h}, ramp(8194, h))},
                                {"text_pos_emb", f32({dimensions.prefillLength, h}, ramp(dimensions.prefillLength, h))},
                                {"speech_pos_emb", f32({dimensions.maxContext, h}, ramp(dimensions.maxContext, h))}}));
    writeText(folder / "tables/voice-default.safetensors", safetensorsBytes(voiceTensors(h)));
    // The only merge joins "h" and "i", so "hi" is the single id 7. The row counts in the tests
    // rest on that: without the merge "Hi" would take 6 text rows instead of 5.
    const nlohmann::json tokenizer{
        {"model",
         {{"vocab", {{"[UNK]", 1}, {"h", 5}, {"i", 6}, {"hi", 7}, {".", 8}, {"t", 9}, {"e", 10}}},
          {"merges", {"h i"}}}},
        {"added_tokens", {{{"content", "[en]"}, {"id", 3}}, {{"content", "[SPACE]"}, {"id", 4}}}}};
    writeText(folder / "tokenizer/grapheme_mtl_merged_expanded_v1.json", tokenizer.dump());
}

inline void writeNanoAux(const fs::path& folder, const halvenmoor::ChatterboxDimensions& dimensions) {
    const auto h = dimensions.hiddenSize;
    writeText(folder / "tables/tables.safetensors",
              safetensorsBytes({{"text_emb", f32({dimensions.textVocabSize, h}, ramp(dimensions.textVocabSize, h))},
                                {"speech_emb", f32({6563, h}, ramp(6563, h))}}));
    writeText(folder / "tables/voice-default.safetensors", safetensorsBytes(voiceTensors(h)));
    writeText(folder / "tokenizer/vocab.json",
              nlohmann::json{{"H", 10}, {"i", 11}, {"Hi", 12}, {".", 13}, {"\u0120", 14}}.dump());
    writeText(folder / "tokenizer/merges.txt", "#version: 0.2\nH i\n");
    writeText(folder / "tokenizer/added_tokens.json", nlohmann::json{{"<x>", 20}}.dump());
}

/// A logits table of `rows` rows of `width` values: row r favours `favoured(r)` with 50, the
/// rest 0.
template <class Favoured>
std::vector<double> favouringRows(std::int64_t rows, std::int64_t width, Favoured favoured) {
    // `favoured(r)` must lie in 0 to width − 1, or the 50 lands outside row r. Under a softmax a
    // lead of 50 is a factor of e^50, so sampling follows the script whatever the seed.
    std::vector<double> values(static_cast<std::size_t>(rows * width), 0.0);
    for (std::int64_t r = 0; r < rows; ++r) values[static_cast<std::size_t>(r * width + favoured(r))] = 50.0;
    return values;
}

/// Prefill: constant logits favouring `prefillToken` (conditional row), constant alignment rows,
/// and caches whose values count up (layer blocks one after another).
inline void writePrefill(const fs::path& bundle, const halvenmoor::ChatterboxDimensions& d, std::int64_t vocab,
                         std::int64_t prefillToken, bool multilingual) {
    const auto cacheCount = d.layerCount * d.cacheValuesPerLayer();
    std::vector<double> keys(static_cast<std::size_t>(cacheCount));
    std::vector<double> values(static_cast<std::size_t>(cacheCount));
    for (std::size_t index = 0; index < keys.size(); ++index) {
        // Keys rise and values fall, so swapped caches show in the sign. Steps of 1/8 stay exact
        // in the float16 decode state for indexes up to 2048.
        keys[index] = static_cast<double>(index) / 8.0;
        values[index] = -static_cast<double>(index) / 8.0;
    }
    const std::int64_t batch = multilingual ? 2 : 1;
    std::vector<double> logits(static_cast<std::size_t>(batch * vocab), 0.0);
    logits[static_cast<std::size_t>(prefillToken)] = 50.0;
    OnnxModelBuilder builder;
    // The inputs are declared so that they can be bound by name, but no node reads them: the
    // outputs are the same for any text.
    builder.addInput("inputs_embeds", OnnxElementType::float32, {batch, d.prefillLength, d.hiddenSize})
        .addInput("input_len", OnnxElementType::int32, {1})
        .addInitializer("logits_value", OnnxElementType::float32, {batch, vocab}, logits)
        .addInitializer("kv_k_value", OnnxElementType::float32, {cacheCount}, keys)
        .addInitializer("kv_v_value", OnnxElementType::float32, {cacheCount}, values)
        .addNode("Identity", {"logits_value"}, {"logits"})
        .addNode("Identity", {"kv_k_value"}, {"kv_k"})
        .addNode("Identity", {"kv_v_value"}, {"kv_v"})
        .addOutput("logits", OnnxElementType::float32, {batch, vocab})
        .addOutput("kv_k", OnnxElementType::float32, {cacheCount})
        .addOutput("kv_v", OnnxElementType::float32, {cacheCount});
    if (multilingual) {
        builder.addInitializer("align_value", OnnxElementType::float32, {3, 2, d.maxContext},
                               std::vector<double>(static_cast<std::size_t>(6 * d.maxContext), 0.0))
            .addNode("Identity", {"align_value"}, {"align_attn"})
            .addOutput("align_attn", OnnxElementType::float32, {3, 2, d.maxContext});
    }
    builder.writeBundle(bundle);
}

/// Decode: state buffers passed through; the logits are row `cur_len` of a table whose row r
/// favours `favoured(r)` (conditional half only for the multilingual engine).
template <class Favoured>
void writeDecode(const fs::path& bundle, const halvenmoor::ChatterboxDimensions& d, std::int64_t vocab, bool multilingual,
                 Favoured favoured) {
    const std::int64_t batch = multilingual ? 2 : 1;
    OnnxModelBuilder builder;
    for (std::int64_t layer = 0; layer < d.layerCount; ++layer)
        for (const std::string kind : {"kv_k_", "kv_v_"}) {
            // Each state buffer is an input paired with an output named the same plus "_out", such
            // as kv_k_1 and kv_k_1_out.
            const auto name = kind + std::to_string(layer);
            builder.addInput(name, OnnxElementType::float16, {d.cacheValuesPerLayer()})
                .addNode("Identity", {name}, {name + "_out"})
                .addOutput(name + "_out", OnnxElementType::float16, {d.cacheValuesPerLayer()});
        }
    // `cur_len` has shape {1}, so Gather keeps the row axis and gives {1, vocab}. It must stay
    // below maxContext, the number of table rows. The embeddings are not read; the position alone
    // picks the next token.
    builder.addInput("inputs_embeds", OnnxElementType::float32, {batch, 1, d.hiddenSize})
        .addInput("cur_len", OnnxElementType::int32, {1})
        .addInitializer("table", OnnxElementType::float32, {d.maxContext, vocab}, favouringRows(d.maxContext, vocab, favoured))
        .addNode("Gather", {"table", "cur_len"}, {"row"}, {{"axis", std::int64_t{0}}});
    if (multilingual) {
        // Both halves share one row here, conditional values first and the zeros from index
        // `vocab` on, whereas prefill stacks them as two rows.
        builder.addInitializer("unconditional", OnnxElementType::float32, {1, vocab}, std::vector<double>(static_cast<std::size_t>(vocab), 0.0))
            .addNode("Concat", {"row", "unconditional"}, {"logits"}, {{"axis", std::int64_t{1}}})
            .addOutput("logits", OnnxElementType::float32, {1, 2 * vocab})
            .addInitializer("align_value", OnnxElementType::float32, {3, d.maxContext},
                            std::vector<double>(static_cast<std::size_t>(3 * d.maxContext), 0.0))
            .addNode("Identity", {"align_value"}, {"align_attn"})
            .addOutput("align_attn", OnnxElementType::float32, {3, d.maxContext});
    } else {
        builder.addNode("Identity", {"row"}, {"logits"}).addOutput("logits", OnnxElementType::float32, {1, vocab});
    }
    builder.writeBundle(bundle);
}

/// Flow: "mel" is the noise input "z" as it is.
inline void writeFlow(const fs::path& bundle, const halvenmoor::ChatterboxDimensions& d) {
    // `prompt_feat` is laid out frames by channels, `z` and `mel` channels by frames.
    OnnxModelBuilder()
        .addInput("tokens", OnnxElementType::int32, {1, d.flowTokenBucket})
        .addInput("token_len", OnnxElementType::int32, {1})
        .addInput("prompt_len", OnnxElementType::int32, {1})
        .addInput("prompt_feat", OnnxElementType::float32, {1, d.melFrameBucket, 80})
        .addInput("embedding", OnnxElementType::float32, {1, 192})
        .addInput("z", OnnxElementType::float32, {1, 80, d.melFrameBucket})
        .addNode("Identity", {"z"}, {"mel"})
        .addOutput("mel", OnnxElementType::float32, {1, 80, d.melFrameBucket})
        .writeBundle(bundle);
}

/// Vocoder: "audio" is the first harmonic row of the noise input.
inline void writeVocoder(const fs::path& bundle, const halvenmoor::ChatterboxDimensions& d) {
    // One mel frame is 480 samples, so a 24-frame bucket gives 11520.
    const auto length = d.melFrameBucket * 480;
    // The scalar index (shape {}) makes Gather drop axis 1 and leaves {1, length}; an index of
    // shape {1} would leave {1, 1, length}, against the declared output.
    OnnxModelBuilder()
        .addInput("mel", OnnxElementType::float32, {1, 80, d.melFrameBucket})
        .addInput("phase_vec", OnnxElementType::float32, {1, 9, 1})
        .addInput("noise", OnnxElementType::float32, {1, 9, length})
        .addInitializer("first", OnnxElementType::int64, {}, {0})
        .addNode("Gather", {"noise", "first"}, {"audio"}, {{"axis", std::int64_t{1}}})
        .addOutput("audio", OnnxElementType::float32, {1, length})
        .writeBundle(bundle);
}

} // namespace chatterbox_fixtures
