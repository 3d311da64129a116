#pragma once
// The saved recipe of a batch OCR run: its name, the input files and folders, how folders are
// walked and files ordered, the recognition options, the export formats, identifier replacement,
// combined outputs, the confidence below which a page is flagged and the inputs' access
// bookmarks. Stored as one JSON object per file; every key is required when reading.

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "VellacordCore/OCR/OCRExports.hpp"
#include "VellacordCore/OCR/OCRTypes.hpp"

namespace vellacord {

struct OCRWorkflow {
    /// Stored by raw value: "name" (path order, numbers by value, case ignored) or
    /// "dateModified" (oldest first).
    enum class Order { name, dateModified };

    std::string name = "OCR batch";
    /// Files and folders; a leading "~" is expanded only when files are gathered.
    std::vector<std::string> inputs;
    bool recursive = true;
    Order order = Order::name;
    OCROptions options;
    std::set<OCRFormat> formats = {OCRFormat::txt, OCRFormat::csv};
    bool replaceIdentifiers = false;
    bool combine = false;
    float lowConfidence = 0.5f;
    /// Access bookmarks keyed by the input path exactly as written in `inputs`. Linux grants
    /// access by permissions alone, so these are kept as opaque bytes.
    std::optional<std::map<std::string, std::vector<std::uint8_t>>> inputBookmarks;

    OCRWorkflow() = default;
    OCRWorkflow(std::string name, std::vector<std::string> inputs) : name(std::move(name)), inputs(std::move(inputs)) {}

    bool operator==(const OCRWorkflow&) const = default;

    nlohmann::json toJson() const;
    /// Every key but "inputBookmarks" is required; an unknown order or format fails. Throws
    /// platform::JsonError.
    static OCRWorkflow fromJson(const nlohmann::json& value);

    /// Reads the file (platform::FileError) and decodes it (platform::JsonError).
    static OCRWorkflow load(const std::filesystem::path& url);
    /// Pretty-printed with sorted keys, replacing the file atomically: owner-only inside the
    /// application data root, the usual permissions elsewhere. The folder must exist. Throws
    /// platform::JsonError (a non-finite number) or platform::FileError.
    void save(const std::filesystem::path& url) const;

    /// "Vellacord/Workflows" in the user's application-support folder (not created here).
    static std::filesystem::path folder();
    /// The file name a workflow is saved under: its trimmed name with "/" and ":" made "-", and
    /// ".json".
    static std::string fileName(std::string_view name);
    /// The name without the white space other than line breaks (tabs and the space separators)
    /// at either end.
    static std::string trimmedName(std::string_view name);
};

std::string_view rawValue(OCRWorkflow::Order order);
std::optional<OCRWorkflow::Order> caseForRawValue(std::type_identity<OCRWorkflow::Order>, std::string_view raw);

/// The text with every "/" and ":" made "-" (names of saved workflows and combined outputs).
std::string ocrSafeFileName(std::string_view name);

} // namespace vellacord
