#pragma once
// Writes the outputs of a finished OCR batch into a folder: the workflow's export formats per
// input file or combined, the page index "index.csv", the identifier key when identifiers are
// replaced ("identifier-key.json", owner-only) and the provenance record "provenance.json" that
// says which tool, engine, settings and input files produced them. Searchable PDFs are written
// elsewhere (by the batch or the window).

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "VellacordCore/OCR/OCRBatch.hpp"
#include "VellacordCore/OCR/OCRWorkflow.hpp"

namespace vellacord {

struct OCROutput {
    OCROutput() = delete;

    struct Summary {
        /// Results passed in, failed ones included.
        std::int64_t files = 0;
        /// Pages of the successful files.
        std::int64_t pages = 0;
        /// "name.ext: error" per failed file, in input order.
        std::vector<std::string> failed;
        /// Pages below the workflow's confidence threshold or without lines.
        std::int64_t needCheck = 0;
        /// File names written into the folder, in the order written; the last is
        /// "provenance.json".
        std::vector<std::string> written;
        /// With identifiers replaced: the detectors that examined the text ("the name tagger"…),
        /// and those asked for that could not run on some page.
        std::vector<std::string> detectorsRun;
        std::vector<std::string> detectorsUnavailable;
        /// With identifiers replaced and a detector missing: a sentence saying that identifiers
        /// may remain in the outputs, for the window to show.
        std::optional<std::string> identifierNotice;

        bool operator==(const Summary&) const = default;
    };

    /// Writes the outputs and returns what was done. Throws the first file-system or encoding
    /// error (platform::FileError, platform::JsonError); files written before it stay.
    static Summary write(const std::vector<OCRFileResult>& results, const OCRWorkflow& workflow, const std::filesystem::path& folder,
                         const std::string& appVersion);

    /// "provenance.json"'s "macOS" value on this system: the distribution and the kernel release.
    static std::string systemDescription();
};

} // namespace vellacord
