#pragma once
// The token-classification model: an ONNX network run by onnxruntime (through Platform/ML) that
// gives one row of label scores per token, and its label list from "config.json".

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace platform {
class MLModel;
}

namespace pii {

/// n rows of L scores, stored row after row.
struct LogitRows {
    std::size_t labelCount = 0;
    std::vector<float> values;

    std::size_t size() const { return labelCount == 0 ? 0 : values.size() / labelCount; }
    bool empty() const { return size() == 0; }
    std::span<const float> operator[](std::size_t row) const {
        return {values.data() + row * labelCount, labelCount};
    }
};

class NerModel {
public:
    /// Loads the model (two intra-op threads) and the label list under "id2label". Throws
    /// platform::MLModelError when onnxruntime refuses the model, platform::FileError or
    /// platform::JsonError when "config.json" cannot be read or decoded.
    NerModel(const std::filesystem::path& modelPath, const std::filesystem::path& configPath);
    ~NerModel();
    NerModel(const NerModel&) = delete;
    NerModel& operator=(const NerModel&) = delete;

    /// One run over `ids` framed as the model expects ("input_ids", an all-ones "attention_mask",
    /// all-zero "token_type_ids"). Throws platform::MLModelError when the run fails and
    /// NerError (badOutput) when "logits" is missing or not ids.size() x labels().size() floats.
    LogitRows logits(const std::vector<std::int64_t>& ids) const;

    /// Label names by class index ("O" where "id2label" skips an index).
    const std::vector<std::string>& labels() const { return labels_; }

    /// The label list of a decoded "config.json" (see labels()). Throws platform::JsonError
    /// when "id2label" is missing or not an object of names.
    static std::vector<std::string> labelsFromConfig(const std::string& configJson);

private:
    std::shared_ptr<platform::MLModel> model_;
    std::vector<std::string> labels_;
};

} // namespace pii
