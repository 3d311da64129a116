#pragma once
// The one error of the model layer. `what()` is a sentence for people: it names the model's
// path where there is one and ends with onnxruntime's own message where it gave one.

#include <stdexcept>
#include <string>

namespace platform {

class MLModelError : public std::runtime_error {
public:
    enum class Kind {
        runtimeNotInstalled, ///< no usable libonnxruntime.so.1 (missing, not onnxruntime, too old)
        modelNotFound,       ///< nothing (or no model file) at the path
        invalidModel,        ///< the runtime could not load the file (corrupt, unsupported)
        invalidInput,        ///< a missing input feature, or one that does not fit the model
        predictionFailed,    ///< the runtime failed while predicting
        cancelled,           ///< the prediction was cancelled
        invalidArgument,     ///< a multi-array or feature used in a way it cannot be
        allocationFailed,    ///< memory for an array could not be allocated
    };

    MLModelError(Kind kind, const std::string& message, std::string modelPath = {}, std::string runtimeMessage = {});

    Kind kind() const { return kind_; }
    /// The model file or bundle concerned (empty when none).
    const std::string& modelPath() const { return modelPath_; }
    /// onnxruntime's own message (empty when the error did not come from it).
    const std::string& runtimeMessage() const { return runtimeMessage_; }

    /// "The model runtime is not installed: " + reason + "; run scripts/setup …" (one sentence).
    static MLModelError runtimeNotInstalled(const std::string& reason);
    static MLModelError modelNotFound(const std::string& path);
    static MLModelError invalidModel(const std::string& path, const std::string& runtimeMessage);
    static MLModelError invalidInput(const std::string& path, const std::string& problem);
    static MLModelError predictionFailed(const std::string& path, const std::string& runtimeMessage);
    static MLModelError cancelled(const std::string& path);
    static MLModelError invalidArgument(const std::string& problem);
    static MLModelError allocationFailed(std::size_t bytes);

private:
    Kind kind_;
    std::string modelPath_;
    std::string runtimeMessage_;
};

} // namespace platform
