#pragma once
// A model folder for tests: a vocabulary, a label list and a tiny token-classification network
// whose logits are a table lookup by token id. Every token of a known entry scores `strong` on its
// class and 0 elsewhere; other entries score `strong` on "O". The network also reads the two
// other inputs: an attention mask other than 1 or a token type other than 0 pushes every token
// to "O", so a detector that frames its inputs wrongly finds nothing.

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace pii::testing {

struct TinyModelSpec {
    std::vector<std::string> vocabulary;
    std::vector<std::string> labels;
    /// Entry -> (class index -> logit); entries not listed score `strong` on class 0.
    std::map<std::string, std::map<int, float>> logits;
    /// Classes the network outputs (the label count when 0).
    int outputClasses = 0;
    /// The name of the network's one output.
    std::string outputName = "logits";
};

inline constexpr float strong = 8.0f;

/// The standard fixture used by the detector tests.
TinyModelSpec standardSpec();

/// Writes "model_q4.onnx", "config.json" and "vocab.txt" into `folder`.
void writeModelFolder(const std::filesystem::path& folder, const TinyModelSpec& spec);

/// The soft-max probability of class `index` in one row of the fixture model's logit table.
double expectedScore(const TinyModelSpec& spec, const std::string& entry, int index);

} // namespace pii::testing
