/*
 * Builds the model layer's errors: each factory fixes the kind, words the sentence that what()
 * returns, and hands both to the one constructor. Path and runtime message are also stored apart
 * from the sentence, so callers can branch on the kind and read the details without parsing text.
 */
#include "Platform/ML/MLModelError.hpp"

namespace platform {

// The base class keeps the finished sentence; the two strings taken by value are moved into the
// members.
MLModelError::MLModelError(Kind kind, const std::string& message, std::string modelPath, std::string runtimeMessage)
    : std::runtime_error(message), kind_(kind), modelPath_(std::move(modelPath)),
      runtimeMessage_(std::move(runtimeMessage)) {}

MLModelError MLModelError::runtimeNotInstalled(const std::string& reason) {
    return MLModelError(Kind::runtimeNotInstalled,
                        "The model runtime is not installed: " + reason +
                            "; run scripts/setup to fetch onnxruntime 1.30, or set VELLACORD_ORT_LIBRARY to the "
                            "path of a libonnxruntime.so.1 of version 1.30 or later.");
}

MLModelError MLModelError::modelNotFound(const std::string& path) {
    return MLModelError(Kind::modelNotFound, "No model was found at " + path + ".", path);
}

// The runtime message goes in twice: inside the sentence for people, and alone for
// runtimeMessage().
MLModelError MLModelError::invalidModel(const std::string& path, const std::string& runtimeMessage) {
    return MLModelError(Kind::invalidModel, "The model at " + path + " could not be loaded: " + runtimeMessage, path,
                        runtimeMessage);
}

MLModelError MLModelError::invalidInput(const std::string& path, const std::string& problem) {
    return MLModelError(Kind::invalidInput, "The input for the model at " + path + " is not usable: " + problem, path);
}

MLModelError MLModelError::predictionFailed(const std::string& path, const std::string& runtimeMessage) {
    return MLModelError(Kind::predictionFailed, "Prediction with the model at " + path + " failed: " + runtimeMessage,
                        path, runtimeMessage);
}

MLModelError MLModelError::cancelled(const std::string& path) {
    return MLModelError(Kind::cancelled, "Prediction with the model at " + path + " was cancelled.", path);
}

// The problem text becomes the whole sentence, so callers pass it complete with its full stop. No
// path is recorded.
MLModelError MLModelError::invalidArgument(const std::string& problem) {
    return MLModelError(Kind::invalidArgument, problem);
}

// Reports the size the array asked for, before rounding up to the alignment.
MLModelError MLModelError::allocationFailed(std::size_t bytes) {
    return MLModelError(Kind::allocationFailed,
                        "Could not allocate " + std::to_string(bytes) + " bytes for a multi-array.");
}

} // namespace platform
