// Turning a model package into a bundle the runtime loads. onnxruntime needs no compilation step,
// so a "compiled" bundle is a fresh folder holding the package's model files.

#include "Platform/ML/MLModel.hpp"
#include "Platform/ML/MLModelError.hpp"

#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <system_error>
#include <vector>

namespace platform {
namespace {

// mkdtemp fills in the X characters in place and creates the folder in the same step, so two calls
// never share a folder. A failure is thrown as invalidModel, with the name pattern as its path.
std::filesystem::path makeOwnerOnlyTemporaryFolder() {
    std::error_code error;
    auto base = std::filesystem::temp_directory_path(error);
    if (error) base = "/tmp";
    std::string pattern = (base / "vellacord-compiled-XXXXXX").string();
    // mkdtemp writes into its argument and expects a terminated string, hence a mutable copy with
    // its own '\0'.
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (mkdtemp(buffer.data()) == nullptr)
        throw MLModelError::invalidModel(pattern, "cannot create a temporary folder for the compiled model");
    const std::filesystem::path folder(buffer.data());
    ::chmod(folder.c_str(), 0700);
    return folder;
}

// Tries a hard link first, which shares the file's data instead of duplicating it. Linking fails
// across file systems, for example, and then the bytes are copied.
void linkOrCopyModelFile(const std::filesystem::path& from, const std::filesystem::path& to) {
    std::error_code error;
    std::filesystem::create_hard_link(from, to, error);
    if (!error) return;
    std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing, error);
    if (error) throw MLModelError::invalidModel(from.string(), "cannot copy the model file: " + error.message());
}

} // namespace

std::filesystem::path MLModel::compileModel(const std::filesystem::path& url) {
    std::error_code error;
    const bool isFolder = std::filesystem::is_directory(url, error);
    if (!isFolder && !std::filesystem::is_regular_file(url, error)) throw MLModelError::modelNotFound(url.string());

    std::vector<std::filesystem::path> files;
    bool hasModel = false;
    bool hasDefaultModel = false;
    int modelCount = 0;
    if (isFolder) {
        // Only regular files directly inside the package are gathered; subfolders are skipped.
        // Files that are not models come along too, so data lying beside a model stays beside it.
        for (const auto& entry : std::filesystem::directory_iterator(url, error)) {
            if (!entry.is_regular_file(error)) continue;
            files.push_back(entry.path());
            if (entry.path().extension() == ".onnx") {
                hasModel = true;
                ++modelCount;
                hasDefaultModel = hasDefaultModel || entry.path().filename() == "model.onnx";
            }
        }
    } else {
        files.push_back(url);
        hasModel = url.extension() == ".onnx";
    }
    // Checked before the temporary folder is made, so a rejected package leaves nothing behind on
    // disk.
    if (!hasModel) throw MLModelError::invalidModel(url.string(), "no .onnx model file to compile");

    const auto temporary = makeOwnerOnlyTemporaryFolder();
    // "Detector.mlpackage" and "Detector.onnx" both give "Detector.mlmodelc".
    const auto bundle = temporary / (url.stem().string() + ".mlmodelc");
    try {
        std::filesystem::create_directory(bundle);
        ::chmod(bundle.c_str(), 0700);
        for (const auto& file : files) {
            // Files from a folder keep their names, while a single file becomes "model.onnx", the
            // name loaded when no function is chosen.
            linkOrCopyModelFile(file, bundle / (isFolder ? file.filename() : std::filesystem::path("model.onnx")));
            // A package whose one model has another name loads as the default model too.
            if (isFolder && modelCount == 1 && !hasDefaultModel && file.extension() == ".onnx")
                linkOrCopyModelFile(file, bundle / "model.onnx");
        }
    } catch (...) {
        // The caller never learns the folder's path on failure, so it is removed here. Passing the
        // error code keeps a failed removal from replacing the exception being rethrown.
        std::filesystem::remove_all(temporary, error);
        throw;
    }
    return bundle;
}

} // namespace platform
