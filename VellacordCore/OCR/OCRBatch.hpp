#pragma once
// Carries out one OCR workflow: gathers the input files from its paths, orders them, and
// recognises every page of every file, several files at a time as far as the power policy and the
// free memory allow. While a file is read it can write the file's searchable PDF into an output
// folder, or keep its page images in the shared image cache for a later PDF export.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Dispatch/Cancellation.hpp"
#include "VellacordCore/OCR/OCRProcessor.hpp"
#include "VellacordCore/OCR/OCRWorkflow.hpp"
#include "VellacordCore/Transcription/Engines/PowerPolicy.hpp"

namespace vellacord {

/// The outcome of one input file of a batch; held in memory only.
struct OCRFileResult {
    std::filesystem::path url;
    /// In page order; empty when the file failed.
    std::vector<OCRPage> pages;
    /// Absent on success; the error's text on failure.
    std::optional<std::string> error;
    /// Wall-clock seconds from the start of the file's work (hashing included) to its end.
    double seconds = 0;
    /// SHA-256 of the file's bytes, 64 lower-case hexadecimal digits; empty when it could not be
    /// read.
    std::string sha256;
    /// The bytes hashed; 0 when the file could not be read.
    std::int64_t bytes = 0;

    bool operator==(const OCRFileResult&) const = default;
};

/// Reported after each finished file.
struct OCRProgress {
    std::int64_t done = 0;
    std::int64_t total = 0;
    /// The finished file's name with its extension.
    std::string file;

    bool operator==(const OCRProgress&) const = default;
};

struct OCRBatch {
    /// Memory one file may take while it is read; with half the free memory as the budget, one
    /// file runs per 1,400,000,000 free bytes.
    static constexpr std::uint64_t perFileBytes = 700'000'000;
    /// Bytes read at a time while a file is hashed.
    static constexpr std::size_t hashBlockBytes = 1'048'576;

    OCRWorkflow workflow;
    /// Handed to the engine: when set it is called for every page instead of the text recogniser.
    OCRProcessor::Recognizer recognizer;
    /// Asked afresh, from the batch's thread, before every start and for every started file's
    /// priority.
    std::function<PowerPolicy()> policy = [] { return PowerPolicy::current(); };
    /// Handed to the engine (documents made in code).
    OCRProcessor::PageSourceOpener pageSourceOpener;

    explicit OCRBatch(OCRWorkflow workflow) : workflow(std::move(workflow)) {}

    /// The input files: folders walked (names beginning with "." skipped, linked folders not
    /// entered, subfolders only when recursive), files taken by their extension (any case),
    /// those inside `excluding` left out, duplicates dropped, in the workflow's order. Never
    /// fails: what cannot be read is skipped.
    std::vector<std::filesystem::path> files(const std::optional<std::filesystem::path>& excluding = std::nullopt) const;

    /// Recognises the gathered files, at most `maxConcurrent` at once (below 2: one at a time)
    /// and fewer when the policy says so, and returns a result per finished file in the gathered
    /// order. With an output folder and PDF chosen (identifiers not replaced) each file's
    /// searchable PDF is written there as it is read. `progress` is called from the calling
    /// thread after each file, in the order files finish. Cancelling stops further starts; files
    /// in flight stop at their next check, leave no result and no partial PDF. Never fails as a
    /// whole: one file's failure is its result's error.
    std::vector<OCRFileResult> run(const std::optional<std::filesystem::path>& output, int maxConcurrent,
                                   const std::function<void(const OCRProgress&)>& progress = {},
                                   const platform::CancellationToken& cancellation = {}) const;

    /// One distinct base name per URL, in order: the file name without its last extension, with
    /// "-2", "-3" … for later files of the same name and whenever a name was already handed out.
    static std::vector<std::string> outputNames(const std::vector<std::filesystem::path>& urls);

    /// True when the workflow asks for searchable PDFs: PDF is among the formats and identifiers
    /// are not replaced (the page images would still show them).
    bool wantsSearchablePDF() const;
};

} // namespace vellacord
