/*
 * Finds the onnxruntime shared library at run time, binds the C API functions by slot number and
 * keeps one started runtime for the process. The first call of runtime() runs load(), which tries
 * the candidates in order through open() and stores either the first that starts or the reasons
 * why none did. Later calls reuse that outcome. The MLRuntime queries go through runtime() too, so
 * whichever comes first pays for the loading.
 */
#include "Platform/ML/OnnxRuntimeApi.hpp"

#include "Platform/Foundation/Bundle.hpp"
#include "Platform/Log/Logger.hpp"
#include "Platform/ML/MLModelError.hpp"
#include "Platform/ML/MLRuntime.hpp"

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <optional>
#include <variant>

#ifndef VELLACORD_DEFAULT_DEPS_DIR
#define VELLACORD_DEFAULT_DEPS_DIR ""
#endif

namespace platform::ort {

namespace {

const char* const libraryName = "libonnxruntime.so.1";

// Read straight from the library's memory, so the order and types of these two members must match
// the C API's own base structure.
struct ApiBase {
    const void* (*GetApi)(std::uint32_t version);
    const char* (*GetVersionString)();
};

using AnyFunction = void (*)();

// F is deduced from the member, so the slot is cast to the signature declared in Api. The compiler
// cannot tell whether the slot really holds that function.
template <typename F> void bind(F& member, const AnyFunction* table, int slot) {
    member = reinterpret_cast<F>(table[slot]);
}

// Each number is a position in the library's table, and the gaps are entries that are not bound. A
// wrong number still compiles but calls another function with the wrong arguments, so change a
// slot and its signature in Api together.
void bindTable(Api& api, const AnyFunction* table) {
    bind(api.CreateStatus, table, 0);
    bind(api.GetErrorCode, table, 1);
    bind(api.GetErrorMessage, table, 2);
    bind(api.CreateEnv, table, 3);
    bind(api.CreateSession, table, 7);
    bind(api.Run, table, 9);
    bind(api.CreateSessionOptions, table, 10);
    bind(api.SetSessionLogSeverityLevel, table, 22);
    bind(api.SetSessionGraphOptimizationLevel, table, 23);
    bind(api.SetIntraOpNumThreads, table, 24);
    bind(api.SetInterOpNumThreads, table, 25);
    bind(api.SessionGetInputCount, table, 30);
    bind(api.SessionGetOutputCount, table, 31);
    bind(api.SessionGetInputTypeInfo, table, 33);
    bind(api.SessionGetOutputTypeInfo, table, 34);
    bind(api.SessionGetInputName, table, 36);
    bind(api.SessionGetOutputName, table, 37);
    bind(api.CreateRunOptions, table, 39);
    bind(api.RunOptionsSetTerminate, table, 46);
    bind(api.CreateTensorWithDataAsOrtValue, table, 49);
    bind(api.GetTensorMutableData, table, 51);
    bind(api.CastTypeInfoToTensorInfo, table, 55);
    bind(api.GetOnnxTypeFromTypeInfo, table, 56);
    bind(api.GetTensorElementType, table, 60);
    bind(api.GetDimensionsCount, table, 61);
    bind(api.GetDimensions, table, 62);
    bind(api.GetSymbolicDimensions, table, 63);
    bind(api.GetTensorTypeAndShape, table, 65);
    bind(api.GetValueType, table, 67);
    bind(api.CreateCpuMemoryInfo, table, 69);
    bind(api.AllocatorFree, table, 76);
    bind(api.GetAllocatorWithDefaultOptions, table, 78);
    bind(api.ReleaseEnv, table, 92);
    bind(api.ReleaseStatus, table, 93);
    bind(api.ReleaseMemoryInfo, table, 94);
    bind(api.ReleaseSession, table, 95);
    bind(api.ReleaseValue, table, 96);
    bind(api.ReleaseRunOptions, table, 97);
    bind(api.ReleaseTypeInfo, table, 98);
    bind(api.ReleaseTensorTypeAndShapeInfo, table, 99);
    bind(api.ReleaseSessionOptions, table, 100);
    bind(api.SessionGetModelMetadata, table, 111);
    bind(api.ModelMetadataLookupCustomMetadataMap, table, 116);
    bind(api.ReleaseModelMetadata, table, 118);
    bind(api.ModelMetadataGetCustomMetadataMapKeys, table, 123);
}

const Logger& logger() {
    static const Logger instance("llc.kestravine.vellacord.platform", "ML");
    return instance;
}

// Follows the Linux link to the running binary, so the result does not depend on the working
// directory. On failure it is empty and libraryCandidates() leaves that folder out.
std::string executableFolder() {
    std::error_code error;
    const auto executable = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::string() : executable.parent_path().string();
}

/// Opens one candidate. Returns the runtime, or why this candidate is unusable.
std::variant<Runtime, std::string> open(const std::string& candidate) {
    // A name without a slash is searched for by the dynamic loader; testing it with exists() would
    // look in the working directory instead.
    const bool bareName = candidate.find('/') == std::string::npos;
    std::error_code missing;
    if (!bareName && !std::filesystem::exists(candidate, missing)) {
        return std::string(); // nothing there: not worth a word unless nothing else works
    }
    // RTLD_NOW resolves the library's functions here, so an unresolved one fails the open instead
    // of a later call. RTLD_LOCAL keeps its symbols from serving libraries loaded afterwards.
    void* handle = dlopen(candidate.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        if (bareName) {
            return std::string();
        }
        // dlerror() clears its message when read, so it is called once and the result kept.
        const char* reason = dlerror();
        return candidate + " could not be opened (" + (reason != nullptr ? reason : "unknown reason") + ")";
    }
    auto getApiBase = reinterpret_cast<const ApiBase* (*)()>(dlsym(handle, "OrtGetApiBase"));
    const ApiBase* base = getApiBase != nullptr ? getApiBase() : nullptr;
    if (base == nullptr) {
        dlclose(handle);
        return candidate + " is not onnxruntime";
    }
    const char* versionText = base->GetVersionString != nullptr ? base->GetVersionString() : nullptr;
    // Copied into a string because the library's own text may be unmapped by the dlclose below,
    // while the message after it still needs the version.
    const std::string version = versionText != nullptr ? versionText : "of an unknown version";
    // GetApi prints a complaint to standard error for versions it lacks; ask only libraries
    // that say they are new enough.
    int major = 0;
    int minor = 0;
    // Compared as numbers, not text: "1.30.0" gives 1 and 30 and passes, while "1.9.0" gives 1 and
    // 9 and counts as older.
    const bool parsed = std::sscanf(version.c_str(), "%d.%d", &major, &minor) == 2;
    const void* table = (!parsed || major > 1 || (major == 1 && minor >= 30)) ? base->GetApi(apiVersion) : nullptr;
    if (table == nullptr) {
        dlclose(handle); // nothing of it is in use yet
        return candidate + " is onnxruntime " + version + ", older than 1.30";
    }
    Runtime runtime;
    bindTable(runtime.api, static_cast<const AnyFunction*>(table));
    runtime.version = version;
    runtime.libraryPath = candidate;
    const Api& api = runtime.api;
    // The table must be bound by now, since takeMessage() also calls through it. Each further step
    // runs only while problem is empty, so the first failure is the one reported.
    std::string problem = takeMessage(api, api.CreateEnv(loggingLevelError, "vellacord", &runtime.env));
    if (problem.empty()) {
        problem = takeMessage(api, api.CreateCpuMemoryInfo(deviceAllocator, memTypeDefault, &runtime.cpuMemory));
    }
    if (problem.empty()) {
        problem = takeMessage(api, api.GetAllocatorWithDefaultOptions(&runtime.allocator));
    }
    if (!problem.empty()) {
        // The library stays open: its threads may outlive a failed start.
        return candidate + " could not start (" + problem + ")";
    }
    return runtime;
}

// Written only by load() under loadOnce and read after call_once has returned, so readers need no
// further lock. After a completed load, either loaded is set or loadProblem says why not.
std::optional<Runtime> loaded;
std::string loadProblem;
std::once_flag loadOnce;

void load() {
    std::vector<std::string> problems;
    for (const std::string& candidate : libraryCandidates()) {
        auto outcome = open(candidate);
        if (auto* runtime = std::get_if<Runtime>(&outcome)) {
            logger().info("Model runtime onnxruntime %s loaded from %s", runtime->version.c_str(),
                          runtime->libraryPath.c_str());
            // Runtime has no destructor that releases its handles, so they stay valid when the
            // local outcome goes away.
            loaded = std::move(*runtime);
            return;
        }
        // An empty reason means nothing was found there, so it adds nothing to the message.
        if (!std::get<std::string>(outcome).empty()) {
            problems.push_back(std::get<std::string>(outcome));
        }
    }
    if (problems.empty()) {
        loadProblem = std::string(libraryName) + " (onnxruntime 1.30 or later) was not found";
    } else {
        loadProblem = problems.front();
        for (std::size_t i = 1; i < problems.size(); ++i) {
            loadProblem += "; " + problems[i];
        }
    }
    logger().error("The model runtime is not installed: %s", loadProblem.c_str());
}

} // namespace

// Lists places without checking that they exist; open() does that. The explicit path comes first
// but does not replace the others, so the search goes on if it fails.
std::vector<std::string> libraryCandidates() {
    std::vector<std::string> candidates;
    if (const char* explicitPath = std::getenv("VELLACORD_ORT_LIBRARY"); explicitPath != nullptr && *explicitPath) {
        candidates.emplace_back(explicitPath);
    }
    const char* depsEnvironment = std::getenv("VELLACORD_DEPS_DIR");
    // Only one dependencies folder is listed. With VELLACORD_DEPS_DIR=/opt/deps the entry is
    // /opt/deps/onnxruntime/libonnxruntime.so.1, and neither the installed folder nor the source
    // tree's is considered.
    if (depsEnvironment != nullptr && *depsEnvironment) {
        candidates.push_back((std::filesystem::path(depsEnvironment) / "onnxruntime" / libraryName).string());
    } else if (const auto installed = platform::Bundle::installedFolder("lib/vellacord")) {
        // An installed program uses the runtime installed with it, never the source tree's.
        candidates.push_back((*installed / libraryName).string());
    } else if (const std::string deps = VELLACORD_DEFAULT_DEPS_DIR; !deps.empty()) {
        candidates.push_back((std::filesystem::path(deps) / "onnxruntime" / libraryName).string());
    }
    if (const std::string folder = executableFolder(); !folder.empty()) {
        candidates.push_back((std::filesystem::path(folder) / "lib" / libraryName).string());
    }
    candidates.emplace_back(libraryName);
    return candidates;
}

const Runtime& runtime() {
    // A failed search is recorded rather than thrown by load(), so call_once counts it as done and
    // a library installed later is not noticed until the process restarts.
    std::call_once(loadOnce, load);
    if (!loaded) {
        throw MLModelError::runtimeNotInstalled(loadProblem);
    }
    return *loaded;
}

std::string takeMessage(const Api& api, OrtStatus* status) {
    if (status == nullptr) {
        return {};
    }
    const char* message = api.GetErrorMessage(status);
    // The message belongs to the status, so it is copied before the release. A blank one gets a
    // substitute text, because callers take an empty result to mean success.
    std::string text = message != nullptr && *message ? message : "onnxruntime reported an error without a message";
    api.ReleaseStatus(status);
    return text;
}

} // namespace platform::ort

namespace platform {

// Can be slow the first time, as it opens and starts the library rather than just looking for it.
bool MLRuntime::isAvailable() {
    try {
        ort::runtime();
        return true;
    } catch (const MLModelError&) {
        return false;
    }
}

void MLRuntime::requireAvailable() { ort::runtime(); }

std::string MLRuntime::version() {
    try {
        return ort::runtime().version;
    } catch (const MLModelError&) {
        return {};
    }
}

std::string MLRuntime::libraryPath() {
    try {
        return ort::runtime().libraryPath;
    } catch (const MLModelError&) {
        return {};
    }
}

} // namespace platform
