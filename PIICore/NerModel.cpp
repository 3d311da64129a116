/*
 * Wraps the network so that a list of token ids goes in and a table of label scores comes out. The
 * constructor loads the network and then the label names, and logits uses the number of names as
 * the row width when it checks and copies the output. Network and names are therefore one unit: a
 * config file from another model shows up as a size mismatch at the first run, not at loading.
 */
#include "PIICore/NerModel.hpp"

#include <cstring>

#include <nlohmann/json.hpp>

#include "PIICore/NerError.hpp"
#include "Platform/Foundation/FileIO.hpp"
#include "Platform/Foundation/Json.hpp"
#include "Platform/Log/Logger.hpp"
#include "Platform/ML/MLFeatureProvider.hpp"
#include "Platform/ML/MLModel.hpp"

namespace pii {

namespace {

const platform::Logger& logger() {
    static const platform::Logger instance("llc.kestravine.vellacord", "IdentifierModel");
    return instance;
}

// Describes the ids as a single row, shape 1 x n. The vector must stay alive and must not be
// resized until the prediction has returned, because the tensor points into it.
std::shared_ptr<platform::MLMultiArray> int64Tensor(std::vector<std::int64_t>& values) {
    const auto n = static_cast<std::int64_t>(values.size());
    // Borrows the caller's contiguous buffer: no copy of the ids.
    return std::make_shared<platform::MLMultiArray>(values.data(), std::vector<std::int64_t>{1, n},
                                                    platform::MLMultiArrayDataType::int64,
                                                    std::vector<std::int64_t>{n, 1}, nullptr);
}

} // namespace

// The list is as long as the object has entries, and keys "0", "1", ... are looked up by position.
// With the keys "0", "1" and "x" it has three names, and index 2 stays "O".
std::vector<std::string> NerModel::labelsFromConfig(const std::string& configJson) {
    const nlohmann::json config = platform::decodeJson(configJson);
    if (!config.is_object() || !config.contains("id2label"))
        throw platform::JsonError("config.json has no \"id2label\"");
    const nlohmann::json& id2label = config["id2label"];
    if (!id2label.is_object()) throw platform::JsonError("id2label: expected an object of label names");
    // Every value is a label name, also under keys that are no class index.
    for (const auto& [key, value] : id2label.items())
        if (!value.is_string()) throw platform::JsonError("id2label." + key + ": expected a label name");
    std::vector<std::string> labels(id2label.size(), "O");
    for (size_t i = 0; i < labels.size(); ++i) {
        const auto entry = id2label.find(std::to_string(i));
        if (entry != id2label.end()) labels[i] = entry->get<std::string>();
    }
    return labels;
}

// The label count is not compared with the network here; logits does that, which is why
// NerDetector::probe makes a run before the detector is used.
NerModel::NerModel(const std::filesystem::path& modelPath, const std::filesystem::path& configPath) {
    platform::MLModelConfiguration configuration;
    configuration.intraOpThreads = 2;
    model_ = platform::MLModel::load(modelPath, configuration);
    labels_ = labelsFromConfig(platform::readFileContents(configPath));
    logger().info("Loaded the identifier model with %zu labels", labels_.size());
}

NerModel::~NerModel() = default;

LogitRows NerModel::logits(const std::vector<std::int64_t>& ids) const {
    LogitRows rows;
    rows.labelCount = labels_.size();
    if (ids.empty()) return rows;

    // The tensors need a mutable buffer, so the ids are copied once. All three vectors are
    // declared before the input and outlive the prediction that reads them.
    std::vector<std::int64_t> inputIds = ids;
    std::vector<std::int64_t> attention(ids.size(), 1);
    std::vector<std::int64_t> tokenTypes(ids.size(), 0);
    platform::MLDictionaryFeatureProvider input;
    input.set("input_ids", platform::MLFeatureValue(int64Tensor(inputIds)));
    input.set("attention_mask", platform::MLFeatureValue(int64Tensor(attention)));
    input.set("token_type_ids", platform::MLFeatureValue(int64Tensor(tokenTypes)));

    const platform::MLDictionaryFeatureProvider output = model_->prediction(input);
    const std::shared_ptr<platform::MLMultiArray> logits = output.multiArray("logits");
    if (!logits) throw NerError::badOutput("no logits tensor");

    // One score per token and label: 3 ids and 5 labels call for 15 floats, or 60 bytes. The check
    // must precede the copy below, which reads that many bytes from the tensor.
    const size_t expected = ids.size() * labels_.size();
    const size_t bytes = logits->count() * platform::elementSize(logits->dataType());
    if (bytes != expected * sizeof(float))
        throw NerError::badOutput("expected " + std::to_string(ids.size()) + "x" + std::to_string(labels_.size()) +
                                  " floats, got " + std::to_string(bytes) + " bytes");
    rows.values.resize(expected);
    // A block copy is right only for float32 elements without gaps between them; otherwise the
    // values are read one at a time through the tensor's accessor.
    if (logits->dataType() == platform::MLMultiArrayDataType::float32 && logits->isContiguous()) {
        std::memcpy(rows.values.data(), logits->dataPointer(), bytes);
    } else {
        for (size_t i = 0; i < expected; ++i) rows.values[i] = logits->value<float>(i);
    }
    return rows;
}

} // namespace pii
