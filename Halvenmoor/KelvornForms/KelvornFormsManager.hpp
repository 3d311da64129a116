#pragma once
// The Kelvorn forms option scorer: picks, from 2 to 32 short text options, the one that best fits
// a context. One classifier reads raw UTF-8 bytes (byte b as id b + 1, 0 filling the rest): the
// context (224 bytes), each option (96 bytes) and a mask of the real options, and answers one
// logit and one probability per option slot. The choice follows the softmax of the real
// options' logits; the model's own probabilities are checked and reported.

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "Halvenmoor/ModelHub/DownloadError.hpp"
#include "Platform/Dispatch/Cancellation.hpp"
#include "Platform/ML/MLModelConfiguration.hpp"

namespace platform {
class MLModel;
struct MLModelDescription;
} // namespace platform

namespace halvenmoor {

struct KelvornFormsResult {
    std::int64_t selectedIndex = 0;
    /// The caller's option, whole.
    std::string selectedOption;
    /// Softmax of the real options' logits.
    std::vector<float> probabilities;
    /// The model's own probabilities of the real options.
    std::vector<float> rawProbabilities;
    std::vector<float> logits;
    bool contextWasTruncated = false;
    std::vector<std::int64_t> truncatedOptionIndices;
    bool operator==(const KelvornFormsResult&) const = default;
};

class KelvornFormsError : public std::runtime_error {
public:
    enum class Kind { invalidOptionCount, emptyOption, invalidModel, invalidOutput, emptyContext };

    /// "KELVORN-FORMS requires 2–32 options; received <count>."
    static KelvornFormsError invalidOptionCount(std::int64_t count);
    /// "KELVORN-FORMS option <index> is empty."
    static KelvornFormsError emptyOption(std::int64_t index);
    /// "Invalid KELVORN-FORMS model: " + message.
    static KelvornFormsError invalidModel(const std::string& message);
    /// "Invalid KELVORN-FORMS output: " + message.
    static KelvornFormsError invalidOutput(const std::string& message);
    /// "KELVORN-FORMS requires a nonempty context."
    static KelvornFormsError emptyContext();

    Kind kind() const { return kind_; }
    /// The count or index the case carries (0 for the others).
    std::int64_t number() const { return number_; }
    const std::string& message() const { return message_; }
    std::string errorDescription() const { return what(); }
    bool operator==(const KelvornFormsError& other) const {
        return kind_ == other.kind_ && number_ == other.number_ && message_ == other.message_;
    }

private:
    KelvornFormsError(Kind kind, std::int64_t number, std::string message, const std::string& description);
    Kind kind_;
    std::int64_t number_;
    std::string message_;
};

/// The byte ids handed to the model.
struct KelvornFormsEncodedInput {
    std::array<std::int32_t, 224> contextIds{};
    std::array<std::int32_t, 32 * 96> optionIds{};
    std::array<std::int32_t, 32> optionMask{};
    bool contextWasTruncated = false;
    std::vector<std::int64_t> truncatedOptionIndices;
};

/// The model package actually compiled: the caller's, or a copy with its links resolved in a
/// temporary folder that the holder removes once it is done.
struct KelvornFormsPackage {
    std::filesystem::path url;
    std::optional<std::filesystem::path> temporaryDirectory;

    /// Resolves the package's path; when anything inside it is a symbolic link, copies it with
    /// every link resolved into a new owner-only temporary folder. Throws KelvornFormsError
    /// (invalidModel) for a link cycle, and the file system's errors.
    static KelvornFormsPackage preparePackage(const std::filesystem::path& url);
    /// Copies `from` to `to`, links replaced by what they point to; `visited` holds the folders
    /// on the path from the root.
    static void copyResolvingSymbolicLinks(const std::filesystem::path& from, const std::filesystem::path& to,
                                           std::set<std::filesystem::path> visited);
};

class KelvornFormsManager {
public:
    static constexpr std::size_t contextByteLimit = 224;
    static constexpr std::size_t optionByteLimit = 96;
    static constexpr std::size_t maximumOptions = 32;
    static constexpr std::size_t minimumOptions = 2;

    /// Checks the model's description. Throws KelvornFormsError (invalidModel).
    explicit KelvornFormsManager(std::shared_ptr<platform::MLModel> model);

    /// Downloads the model into `cacheDirectory` (default: the library's models folder) when
    /// missing, loads it and makes the manager; the model hub's recovery applies.
    static std::unique_ptr<KelvornFormsManager> load(const std::optional<std::filesystem::path>& cacheDirectory,
                                                     platform::MLComputeUnits computeUnits,
                                                     const DownloadProgressHandler& progressHandler = nullptr,
                                                     const platform::CancellationToken& token = {});
    /// Loads a compiled model (".mlmodelc") or a package (".mlpackage", compiled for this load)
    /// from a local path or "file://" URL.
    static std::unique_ptr<KelvornFormsManager> loadFrom(const std::string& url, platform::MLComputeUnits computeUnits);

    /// Throws KelvornFormsError for bad input or output, CancellationError, and model errors.
    KelvornFormsResult score(const std::string& context, const std::vector<std::string>& options,
                             const platform::CancellationToken& token = {});

    static KelvornFormsEncodedInput encodeInputs(const std::string& context, const std::vector<std::string>& options);
    static void validateModelDescription(const platform::MLModelDescription& description);

    const std::shared_ptr<platform::MLModel>& model() const { return model_; }

private:
    std::shared_ptr<platform::MLModel> model_;
    std::mutex mutex_;
};

} // namespace halvenmoor
