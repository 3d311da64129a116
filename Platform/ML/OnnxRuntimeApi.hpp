#pragma once
// Internal to Platform/ML: the entries of onnxruntime's C API that this layer calls, declared
// here from the function table's slot numbers (no onnxruntime header is used), and the
// process-wide loaded library with its environment.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace platform::ort {

struct OrtStatus;
struct OrtEnv;
struct OrtSession;
struct OrtSessionOptions;
struct OrtRunOptions;
struct OrtValue;
struct OrtTypeInfo;
struct OrtTensorTypeAndShapeInfo;
struct OrtMemoryInfo;
struct OrtModelMetadata;
struct OrtAllocator;

/// The API version requested from the library (onnxruntime 1.30).
inline constexpr std::uint32_t apiVersion = 30;

/// Element type numbers of the C API (equal to the ONNX numbers up to 23).
enum ElementType : int {
    elementFloat = 1,
    elementUInt8 = 2,
    elementInt8 = 3,
    elementUInt16 = 4,
    elementInt16 = 5,
    elementInt32 = 6,
    elementInt64 = 7,
    elementString = 8,
    elementBool = 9,
    elementFloat16 = 10,
    elementDouble = 11,
};
inline constexpr int onnxTypeTensor = 1;
inline constexpr int loggingLevelError = 3;
inline constexpr int graphOptimizationAll = 99;
inline constexpr int deviceAllocator = 0;
inline constexpr int memTypeDefault = 0;

struct Api {
    OrtStatus* (*CreateStatus)(int code, const char* message);
    int (*GetErrorCode)(const OrtStatus* status);
    const char* (*GetErrorMessage)(const OrtStatus* status);
    OrtStatus* (*CreateEnv)(int logLevel, const char* logId, OrtEnv** out);
    OrtStatus* (*CreateSession)(const OrtEnv* env, const char* modelPath, const OrtSessionOptions* options,
                                OrtSession** out);
    OrtStatus* (*Run)(OrtSession* session, const OrtRunOptions* runOptions, const char* const* inputNames,
                      const OrtValue* const* inputs, std::size_t inputCount, const char* const* outputNames,
                      std::size_t outputCount, OrtValue** outputs);
    OrtStatus* (*CreateSessionOptions)(OrtSessionOptions** out);
    OrtStatus* (*SetSessionLogSeverityLevel)(OrtSessionOptions* options, int level);
    OrtStatus* (*SetSessionGraphOptimizationLevel)(OrtSessionOptions* options, int level);
    OrtStatus* (*SetIntraOpNumThreads)(OrtSessionOptions* options, int threads);
    OrtStatus* (*SetInterOpNumThreads)(OrtSessionOptions* options, int threads);
    OrtStatus* (*SessionGetInputCount)(const OrtSession* session, std::size_t* out);
    OrtStatus* (*SessionGetOutputCount)(const OrtSession* session, std::size_t* out);
    OrtStatus* (*SessionGetInputTypeInfo)(const OrtSession* session, std::size_t index, OrtTypeInfo** out);
    OrtStatus* (*SessionGetOutputTypeInfo)(const OrtSession* session, std::size_t index, OrtTypeInfo** out);
    OrtStatus* (*SessionGetInputName)(const OrtSession* session, std::size_t index, OrtAllocator* allocator,
                                      char** out);
    OrtStatus* (*SessionGetOutputName)(const OrtSession* session, std::size_t index, OrtAllocator* allocator,
                                       char** out);
    OrtStatus* (*CreateRunOptions)(OrtRunOptions** out);
    OrtStatus* (*RunOptionsSetTerminate)(OrtRunOptions* options);
    OrtStatus* (*CreateTensorWithDataAsOrtValue)(const OrtMemoryInfo* info, void* data, std::size_t byteCount,
                                                 const std::int64_t* shape, std::size_t rank, int elementType,
                                                 OrtValue** out);
    OrtStatus* (*GetTensorMutableData)(OrtValue* value, void** out);
    OrtStatus* (*CastTypeInfoToTensorInfo)(const OrtTypeInfo* typeInfo, const OrtTensorTypeAndShapeInfo** out);
    OrtStatus* (*GetOnnxTypeFromTypeInfo)(const OrtTypeInfo* typeInfo, int* out);
    OrtStatus* (*GetTensorElementType)(const OrtTensorTypeAndShapeInfo* info, int* out);
    OrtStatus* (*GetDimensionsCount)(const OrtTensorTypeAndShapeInfo* info, std::size_t* out);
    OrtStatus* (*GetDimensions)(const OrtTensorTypeAndShapeInfo* info, std::int64_t* values, std::size_t count);
    OrtStatus* (*GetSymbolicDimensions)(const OrtTensorTypeAndShapeInfo* info, const char** names, std::size_t count);
    OrtStatus* (*GetTensorTypeAndShape)(const OrtValue* value, OrtTensorTypeAndShapeInfo** out);
    OrtStatus* (*GetValueType)(const OrtValue* value, int* out);
    OrtStatus* (*CreateCpuMemoryInfo)(int allocatorType, int memoryType, OrtMemoryInfo** out);
    OrtStatus* (*AllocatorFree)(OrtAllocator* allocator, void* pointer);
    OrtStatus* (*GetAllocatorWithDefaultOptions)(OrtAllocator** out);
    void (*ReleaseEnv)(OrtEnv*);
    void (*ReleaseStatus)(OrtStatus*);
    void (*ReleaseMemoryInfo)(OrtMemoryInfo*);
    void (*ReleaseSession)(OrtSession*);
    void (*ReleaseValue)(OrtValue*);
    void (*ReleaseRunOptions)(OrtRunOptions*);
    void (*ReleaseTypeInfo)(OrtTypeInfo*);
    void (*ReleaseTensorTypeAndShapeInfo)(OrtTensorTypeAndShapeInfo*);
    void (*ReleaseSessionOptions)(OrtSessionOptions*);
    OrtStatus* (*SessionGetModelMetadata)(const OrtSession* session, OrtModelMetadata** out);
    OrtStatus* (*ModelMetadataLookupCustomMetadataMap)(const OrtModelMetadata* metadata, OrtAllocator* allocator,
                                                       const char* key, char** value);
    void (*ReleaseModelMetadata)(OrtModelMetadata*);
    OrtStatus* (*ModelMetadataGetCustomMetadataMapKeys)(const OrtModelMetadata* metadata, OrtAllocator* allocator,
                                                        char*** keys, std::int64_t* count);
};

/// The loaded library: its table, environment, a CPU memory description for tensors over our
/// own buffers, and the default allocator (for names the runtime hands out).
struct Runtime {
    Api api{};
    OrtEnv* env = nullptr;
    OrtMemoryInfo* cpuMemory = nullptr;
    OrtAllocator* allocator = nullptr;
    std::string version;
    std::string libraryPath;
};

/// The process's runtime, loaded on first use. Throws MLModelError (runtimeNotInstalled) when
/// no usable library is found; the outcome of the first attempt is kept for the process.
const Runtime& runtime();

/// Where the library is looked for, in order: VELLACORD_ORT_LIBRARY, the fetched dependencies
/// folder (VELLACORD_DEPS_DIR, else for an installed program `<prefix>/lib/vellacord`, else the
/// source tree's), `lib/` beside the executable, then the system's library path.
std::vector<std::string> libraryCandidates();

/// Turns a non-null status into its message and releases it; null gives "".
std::string takeMessage(const Api& api, OrtStatus* status);

} // namespace platform::ort
