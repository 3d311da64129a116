/*
 * Builds the identifier model's errors through two named factories, the constructor being private;
 * what() carries the full message, while value() keeps the bare name or detail, so callers need
 * not parse the text.
 */
#include "PIICore/NerError.hpp"

namespace pii {

NerError::NerError(Kind kind, std::string value, const std::string& description)
    : std::runtime_error(description), kind_(kind), value_(std::move(value)) {}

NerError NerError::missingResource(const std::string& name) {
    return NerError(Kind::missingResource, name,
                    "Missing bundled resource " + name +
                        ". Put the identifier model's files (model_q4.onnx, config.json and vocab.txt) into the "
                        "model folder of KestravinePII_PIICore.bundle, then rebuild.");
}

NerError NerError::badOutput(const std::string& detail) {
    return NerError(Kind::badOutput, detail, "Unexpected model output: " + detail);
}

} // namespace pii
