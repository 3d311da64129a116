/*
 * Builds a small token-classification model on disk whose answers are known in advance. A spec
 * maps vocabulary entries to logits; `row` expands one entry to a full row, which both
 * writeModelFolder and expectedScore use, so the network and the expected scores cannot drift
 * apart. The position of an entry in the vocabulary is its token id, its row in the network's
 * table and its line in vocab.txt, so these three must keep the same order.
 */
#include "PIICore/Tests/TinyTokenClassifier.hpp"

#include <algorithm>
#include <cmath>
#include <fstream>

#include <nlohmann/json.hpp>

#include "TestSupport/Onnx/OnnxModelBuilder.hpp"

namespace pii::testing {

namespace {

// An unlisted entry gets `strong` on class 0. A listed one starts from zeros and gets just its own
// logits, so if its classes are all cut off by `classes`, the row stays level at zero.
std::vector<float> row(const TinyModelSpec& spec, const std::string& entry, int classes) {
    std::vector<float> values(static_cast<size_t>(classes), 0.0f);
    const auto it = spec.logits.find(entry);
    if (it == spec.logits.end()) {
        values[0] = strong;
    } else {
        // A model shrunk to fewer classes than the labels drops the logits of the classes it lacks.
        for (const auto& [index, logit] : it->second)
            if (index < classes) values[static_cast<size_t>(index)] = logit;
    }
    return values;
}

void writeText(const std::filesystem::path& path, const std::string& contents) {
    // Binary mode keeps each line feed as it is. Text mode on Windows would write a carriage
    // return before it, which the tokenizer does not accept as the end of a line.
    std::ofstream out(path, std::ios::binary);
    out << contents;
}

} // namespace

TinyModelSpec standardSpec() {
    TinyModelSpec spec;
    spec.vocabulary = {"[PAD]", "[UNK]", "[CLS]", "[SEP]", "mary", "jane", "smith", "j", "##ones", "paris",
                       "ssn",   "[",     "]",     ".",     "the",  "met",  "in",    "ann", "bob",   "faint",
                       "tie",   "lee",   "card",  "and",   ","};
    // The position of a label is the class index used in `logits` below, so inserting one in the
    // middle shifts the meaning of the rows.
    spec.labels = {"O", "B-GIVEN_NAME", "I-GIVEN_NAME", "B-SURNAME", "I-SURNAME", "B-CITY", "SSN", "GIVENNAME",
                   "b-given_name"};
    // With nine classes the soft-max gives about 0.997 for a `strong` row, 0.254 for "lee", 0.121
    // for "faint" and 0.488 for each of the two classes of "tie".
    spec.logits = {
        {"mary", {{1, strong}}},
        {"jane", {{2, strong}}},
        {"smith", {{3, strong}}},
        {"j", {{3, strong}}},
        {"##ones", {{3, strong}}},
        {"paris", {{5, strong}}},
        {"ssn", {{6, strong}}},
        {"ann", {{7, strong}}},
        {"bob", {{8, strong}}},
        {"faint", {{5, 0.1f}}},            // best class, but far below the floor
        {"tie", {{5, 5.0f}, {6, 5.0f}}},   // two equal best classes
        {"lee", {{3, 1.0f}}},              // a weak surname
    };
    return spec;
}

double expectedScore(const TinyModelSpec& spec, const std::string& entry, int index) {
    const int classes = spec.outputClasses ? spec.outputClasses : static_cast<int>(spec.labels.size());
    const auto values = row(spec, entry, classes);
    const float best = *std::max_element(values.begin(), values.end());
    double sum = 0;
    // Subtracting the largest logit leaves the ratios unchanged and keeps every exponent at or
    // below zero, so exp cannot overflow. For "lee" the sum is 1 + 8·e^-1, about 3.94, and 1 /
    // 3.94 gives 0.254.
    for (float value : values) sum += std::exp(static_cast<double>(value) - best);
    return std::exp(static_cast<double>(values[static_cast<size_t>(index)]) - best) / sum;
}

void writeModelFolder(const std::filesystem::path& folder, const TinyModelSpec& spec) {
    using testsupport::OnnxElementType;
    std::filesystem::create_directories(folder);
    const int classes = spec.outputClasses ? spec.outputClasses : static_cast<int>(spec.labels.size());
    const auto vocabularySize = static_cast<std::int64_t>(spec.vocabulary.size());

    // The table is flat in row order, one row of `classes` values for each token id, matching the
    // shape declared for it below.
    std::vector<double> table;
    for (const std::string& entry : spec.vocabulary)
        for (float value : row(spec, entry, classes)) table.push_back(value);
    std::vector<double> outsideHot(static_cast<size_t>(classes), 0.0);
    // 100 outweighs the `strong` logit of 8, so a penalty of 1 is enough to make class 0 win for
    // any entry in the standard spec.
    outsideHot[0] = 100.0;

    // Gather picks one table row per token id. The penalty is (1 - mask) + type, which is 0 for a
    // token with mask 1 and type 0 and leaves its row untouched. Unsqueeze turns the penalty from
    // {1, sequence} into {1, sequence, 1}, so that Mul can broadcast it over the classes. The
    // casts are needed because the inputs are integers and these operators do not mix types.
    testsupport::OnnxModelBuilder()
        .addInput("input_ids", OnnxElementType::int64, {1, "sequence"})
        .addInput("attention_mask", OnnxElementType::int64, {1, "sequence"})
        .addInput("token_type_ids", OnnxElementType::int64, {1, "sequence"})
        .addInitializer("table", OnnxElementType::float32, {vocabularySize, classes}, table)
        .addInitializer("one", OnnxElementType::float32, {}, {1.0})
        .addInitializer("lastAxis", OnnxElementType::int64, {1}, {2})
        .addInitializer("outsideHot", OnnxElementType::float32, {classes}, outsideHot)
        .addNode("Gather", {"table", "input_ids"}, {"looked"}, {{"axis", std::int64_t{0}}})
        .addNode("Cast", {"attention_mask"}, {"maskFloat"}, {{"to", std::int64_t{1}}})
        .addNode("Cast", {"token_type_ids"}, {"typeFloat"}, {{"to", std::int64_t{1}}})
        .addNode("Sub", {"one", "maskFloat"}, {"unmasked"})
        .addNode("Add", {"unmasked", "typeFloat"}, {"penalty"})
        .addNode("Unsqueeze", {"penalty", "lastAxis"}, {"penaltyColumn"})
        .addNode("Mul", {"penaltyColumn", "outsideHot"}, {"push"})
        .addNode("Add", {"looked", "push"}, {spec.outputName})
        .addOutput(spec.outputName, OnnxElementType::float32, {1, "sequence", classes})
        .writeFile(folder / "model_q4.onnx");

    nlohmann::json id2label = nlohmann::json::object();
    // JSON object keys are strings, so the class index is written in decimal. The list follows
    // `labels`, even when outputClasses gives the network a different number of classes.
    for (size_t i = 0; i < spec.labels.size(); ++i) id2label[std::to_string(i)] = spec.labels[i];
    writeText(folder / "config.json", nlohmann::json{{"id2label", id2label}, {"model_type", "bert"}}.dump(2));

    std::string vocabulary;
    for (const std::string& entry : spec.vocabulary) vocabulary += entry + "\n";
    writeText(folder / "vocab.txt", vocabulary);
}

} // namespace pii::testing
