/*
 * Turns batch results into files in one folder. Failed results are set aside, and the pages of the
 * rest are copied, so that replacing identifiers changes the copies and leaves the caller's
 * results as they were. The formats, the page index and the page counts are taken from those
 * copies after the replacement, while the per-file entries of the provenance record come from the
 * original results, failures included. The order matters: detector reports must be merged before
 * the summary and the provenance record use them.
 */
#include "VellacordCore/OCR/OCROutput.hpp"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "Platform/Foundation/Date.hpp"
#include "Platform/Foundation/FileIO.hpp"
#include "Platform/Foundation/Json.hpp"
#include "Platform/Foundation/StandardFolders.hpp"
#include "Platform/System/HostInfo.hpp"
#include "Platform/Vision/TextRecognizer.hpp"
#include "VellacordCore/Library/FilePermissions.hpp"
#include "VellacordCore/OCR/OCRExports.hpp"
#include "VellacordCore/OCR/OCRRedaction.hpp"

namespace vellacord {

namespace {

namespace fs = std::filesystem;

// The spelling used in provenance.json. The summary shown to the user takes displayName instead,
// so rewording a label there leaves the record's values unchanged.
std::string detectorKey(IdentifierDetector detector) {
    switch (detector) {
    case IdentifierDetector::rules: return "rules";
    case IdentifierDetector::identifierModel: return "identifierModel";
    case IdentifierDetector::dataDetector: return "dataDetector";
    case IdentifierDetector::nameTagger: return "nameTagger";
    }
    // Reached only by a value outside the enumerators.
    return "rules";
}

/// Writes one output atomically (usual permissions outside the application's data) and notes
/// its name once written.
void writeOutput(const fs::path& folder, const std::string& name, std::string_view bytes, std::vector<std::string>& written) {
    // A throw here skips the next step, so a file that failed to write is not listed as written.
    platform::writeFileAtomically(folder / name, bytes);
    written.push_back(name);
}

// The base becomes the file name, while the title goes only into the Markdown and Word documents.
// The order of the tests is also the order of the names in the written list. A workflow whose sole
// format is pdf writes nothing here.
void writeFormats(const std::vector<OCRPage>& pages, const std::string& base, const std::string& title, const OCRWorkflow& workflow,
                  const fs::path& folder, std::vector<std::string>& written) {
    const auto& formats = workflow.formats;
    if (formats.contains(OCRFormat::txt)) writeOutput(folder, base + ".txt", OCRExports::text(pages), written);
    if (formats.contains(OCRFormat::md))
        writeOutput(folder, base + ".md", OCRExports::markdown(pages, title, workflow.lowConfidence), written);
    if (formats.contains(OCRFormat::docx)) {
        // The document is binary and may hold zero bytes, so the view is given its size. The bytes
        // stay in a local because the view does not own them.
        const Bytes document = OCRExports::docx(pages, title);
        writeOutput(folder, base + ".docx", std::string_view(reinterpret_cast<const char*>(document.data()), document.size()), written);
    }
    if (formats.contains(OCRFormat::json)) writeOutput(folder, base + ".json", OCRExports::json(pages), written);
}

/// Adds each detector once, in the order first met.
void addDetectors(std::vector<IdentifierDetector>& into, const std::vector<IdentifierDetector>& detectors) {
    for (IdentifierDetector detector : detectors) {
        if (std::find(into.begin(), into.end(), detector) == into.end()) into.push_back(detector);
    }
}

} // namespace

// Combines the operating system's name with the kernel release, both read from the host at the
// time of the call.
std::string OCROutput::systemDescription() {
    const platform::HostInfo host = platform::HostInfo::current();
    return host.operatingSystem + "; Linux kernel " + host.kernelRelease;
}

OCROutput::Summary OCROutput::write(const std::vector<OCRFileResult>& results, const OCRWorkflow& workflow, const fs::path& folder,
                                    const std::string& appVersion) {
    platform::createDirectories(folder);
    Summary summary;
    summary.files = static_cast<std::int64_t>(results.size());

    std::vector<OCRFileResult> successful;
    for (const OCRFileResult& result : results) {
        // An error alone decides: pages that came with a failed result reach neither the formats
        // nor the index.
        if (result.error) {
            summary.failed.push_back(result.url.filename().string() + ": " + *result.error);
        } else {
            successful.push_back(result);
        }
    }

    // One key and one merged report serve the whole batch, because a single key file and a single
    // list of detectors are written for it.
    RedactionKey key;
    DetectionReport detection;
    if (workflow.replaceIdentifiers) {
        const Redactor redactor(IdentifierKinds::defaults(), Detection::both);
        for (OCRFileResult& result : successful) {
            for (OCRPage& page : result.pages) {
                // Each page fills a report of its own, which is then merged into the batch's.
                DetectionReport report;
                page = OCRRedaction::redact(page, redactor, key, report);
                addDetectors(detection.detectorsRun, report.detectorsRun);
                addDetectors(detection.detectorsUnavailable, report.detectorsUnavailable);
            }
        }
        // A detector that failed on any page is reported as not having done its work.
        std::erase_if(detection.detectorsRun, [&](IdentifierDetector detector) {
            // A detector that ran on page 1 but was unavailable on page 2 is in both lists by now
            // and stays only in the unavailable one. This has to wait for the loop's end, since
            // any later page can still add to that list.
            return std::find(detection.detectorsUnavailable.begin(), detection.detectorsUnavailable.end(), detector) !=
                   detection.detectorsUnavailable.end();
        });
        for (IdentifierDetector detector : detection.detectorsRun) summary.detectorsRun.emplace_back(displayName(detector));
        for (IdentifierDetector detector : detection.detectorsUnavailable) summary.detectorsUnavailable.emplace_back(displayName(detector));
        summary.identifierNotice = detection.notice("the OCR outputs");
    }

    // Gathered after the replacement, in file order and then page order, so that the combined
    // document and the index carry the replaced text.
    std::vector<OCRPage> batchPages;
    for (const OCRFileResult& result : successful) batchPages.insert(batchPages.end(), result.pages.begin(), result.pages.end());

    if (workflow.combine) {
        // Combined output is written even when no file succeeded, then with no pages. Separate
        // output writes no format files in that case.
        writeFormats(batchPages, ocrSafeFileName(workflow.name), workflow.name, workflow, folder, summary.written);
    } else {
        std::vector<fs::path> urls;
        for (const OCRFileResult& result : successful) urls.push_back(result.url);
        // The names are made from the whole list in one call and matched to the results by
        // position, so both lists must keep the same order and length.
        const std::vector<std::string> names = OCRBatch::outputNames(urls);
        for (std::size_t index = 0; index < successful.size(); ++index)
            writeFormats(successful[index].pages, names[index], successful[index].url.filename().string(), workflow, folder, summary.written);
    }

    writeOutput(folder, "index.csv", OCRExports::csvIndex(batchPages, workflow.lowConfidence), summary.written);

    if (workflow.replaceIdentifiers) {
        // Bypasses writeOutput because this file needs owner-only permissions, so its name is
        // added to the list by hand.
        FilePermissions::writeOwnerOnly(key.encoded(), folder / "identifier-key.json");
        summary.written.emplace_back("identifier-key.json");
    }

    nlohmann::json files = nlohmann::json::array();
    // Walks all results, not just the successful ones, so a failed file keeps its entry.
    for (const OCRFileResult& result : results) {
        float confidence = 0;
        for (const OCRPage& page : result.pages) confidence += page.meanConfidence();
        // Each page weighs the same however many lines it has: pages at 0.9 and 0.5 give 0.7. A
        // file without pages stays at 0, as dividing would give NaN, which JSON cannot hold.
        if (!result.pages.empty()) confidence /= static_cast<float>(result.pages.size());
        nlohmann::json record{{"file", result.url.filename().string()},
                              {"bytes", result.bytes},
                              {"sha256", result.sha256},
                              {"pages", result.pages.size()},
                              {"meanConfidence", ocrJsonFloat(confidence)},
                              {"seconds", result.seconds}};
        // The key is present only for failed files, so its absence marks success.
        if (result.error) record["error"] = *result.error;
        files.push_back(std::move(record));
    }
    nlohmann::json record{
        {"tool", "Vellacord " + appVersion},
        {"date", platform::Date::now().iso8601()},
        {"macOS", systemDescription()},
        {"engine", platform::textRecognizerEngine() + " text recognition"},
        {"processing", "on this computer; no network was used for recognition"},
        {"workflow", workflow.toJson()},
        {"identifiersReplaced", workflow.replaceIdentifiers},
        {"searchablePDFSkippedBecauseIdentifiersWereReplaced", workflow.replaceIdentifiers && workflow.formats.contains(OCRFormat::pdf)},
        {"files", std::move(files)},
    };
    // Without replacement the key is left out altogether, which differs from two empty lists.
    if (workflow.replaceIdentifiers) {
        nlohmann::json ran = nlohmann::json::array(), unavailable = nlohmann::json::array();
        for (IdentifierDetector detector : detection.detectorsRun) ran.push_back(detectorKey(detector));
        for (IdentifierDetector detector : detection.detectorsUnavailable) unavailable.push_back(detectorKey(detector));
        record["identifierDetectors"] = nlohmann::json{{"ran", std::move(ran)}, {"unavailable", std::move(unavailable)}};
    }
    // If an earlier write throws, this call leaves no new provenance record.
    writeOutput(folder, "provenance.json", platform::encodeJsonPretty(record), summary.written);

    summary.pages = static_cast<std::int64_t>(batchPages.size());
    summary.needCheck = std::count_if(batchPages.begin(), batchPages.end(),
                                      [&](const OCRPage& page) { return OCRExports::needsCheck(page, workflow.lowConfidence); });
    return summary;
}

} // namespace vellacord
