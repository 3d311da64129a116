#pragma once
// Which actions the drop ring offers, what each accepts, and how a plain drop splits into a file
// to open, files for OCR and files to transcribe. Pure logic on file paths and type identifiers
// (see platform::FileType): the type of a file comes from its extension alone; the file itself
// is never opened.

#include <cstdint>
#include <filesystem>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "VellacordCore/Text/RawValue.hpp"

namespace vellacord::RingActions {

enum class ID { transcribe, attachRecording, openTranscript, exportTranscript, addToBatchOCR, runOCRNow };

std::string_view rawValue(ID id);
/// Every case, in order.
const std::vector<ID>& allIDs();

/// A closed range of item counts.
struct CountRange {
    std::int64_t lowerBound;
    std::int64_t upperBound;
    bool contains(std::int64_t count) const { return count >= lowerBound && count <= upperBound; }
    bool operator==(const CountRange&) const = default;
};

/// One ring segment.
struct Spec {
    ID id;
    /// The symbol image's name shown on the segment.
    std::string systemImage;
    /// The type identifiers of the files the segment accepts.
    std::vector<std::string> types;
    CountRange count;
    bool allowsFolders;
    bool operator==(const Spec&) const = default;
};

struct PlainDrop {
    std::optional<std::filesystem::path> open;
    std::vector<std::filesystem::path> ocr;
    std::vector<std::filesystem::path> transcribe;
    bool operator==(const PlainDrop&) const = default;
};

/// Audio, then movie.
const std::vector<std::string>& media();
/// Image, then PDF.
const std::vector<std::string>& scans();

/// The segments for the application's state, in ring order.
std::vector<Spec> make(bool transcriptOpen, bool isProcessing, bool ocrRunning);
/// Folders, images and PDFs go to OCR; two or more media files go to transcription (and the
/// first JSON file is opened); otherwise the first media or JSON file is opened.
PlainDrop plainDrop(const std::vector<std::filesystem::path>& urls);
/// True when the type of the file's extension conforms to one of `types`.
bool conforms(const std::filesystem::path& url, const std::vector<std::string>& types);

/// The case whose raw value matches exactly (read through `fromRawValue<ID>`).
std::optional<ID> caseForRawValue(std::type_identity<ID>, std::string_view raw);

} // namespace vellacord::RingActions
