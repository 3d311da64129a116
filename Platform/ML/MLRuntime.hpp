#pragma once
// The model runtime (onnxruntime, opened at first use). Model features can ask up front
// whether it is there; loading a model without it throws MLModelError (runtimeNotInstalled)
// with one sentence that says what is missing.

#include <string>

namespace platform {

class MLRuntime {
public:
    static bool isAvailable();
    /// Throws MLModelError (runtimeNotInstalled) when the runtime cannot be used.
    static void requireAvailable();
    /// The library's version ("1.30.0"), empty when it is not available.
    static std::string version();
    /// Where the library was loaded from, empty when it is not available.
    static std::string libraryPath();
};

} // namespace platform
