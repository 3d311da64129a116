/*
 * Decides which ring segments are on offer and sorts dropped paths by the type their extension
 * names. One table ties the action IDs to their raw strings, and the lookups in both directions
 * and the list of IDs all read it. The ring's specs and the sorting of plain drops use the same
 * type lists, so both agree on what counts as a recording or a scan. The disk is asked only
 * whether a path without a trailing slash is a folder.
 */
#include "VellacordCore/Transcription/DropRing/RingActions.hpp"

#include <array>
#include <system_error>
#include <utility>

#include "Platform/Foundation/FileType.hpp"

namespace vellacord::RingActions {

namespace fs = std::filesystem;
using platform::FileType;
namespace TypeIdentifier = platform::TypeIdentifier;

namespace {

// An ID needs an entry here to be found: without one, rawValue gives an empty string and
// caseForRawValue cannot return it. The order of the entries is the order of allIDs.
constexpr std::array<std::pair<ID, std::string_view>, 6> rawValues = {{
    {ID::transcribe, "transcribe"},
    {ID::attachRecording, "attachRecording"},
    {ID::openTranscript, "openTranscript"},
    {ID::exportTranscript, "exportTranscript"},
    {ID::addToBatchOCR, "addToBatchOCR"},
    {ID::runOCRNow, "runOCRNow"},
}};

constexpr CountRange exactlyOne{1, 1};
constexpr CountRange oneOrMore{1, std::numeric_limits<std::int64_t>::max()};

/// The type the extension names, as data; none when the database does not know it.
std::optional<FileType> typeOf(const fs::path& url) {
    const std::string extension = url.extension().string();
    // The extension includes its dot, so "a.pdf" gives ".pdf", while "a." gives "." and "a" gives
    // nothing; the last two have no type to look up.
    if (extension.size() < 2) return std::nullopt;
    auto type = FileType::forFilenameExtension(std::string_view(extension).substr(1));
    // A known extension whose type is not a kind of data counts as having no type, so it matches
    // no list.
    if (!type || !type->conformsTo(TypeIdentifier::data)) return std::nullopt;
    return type;
}

bool conformsToAny(const std::optional<FileType>& type, const std::vector<std::string>& types) {
    if (!type) return false;
    for (const auto& identifier : types)
        if (type->conformsTo(identifier)) return true;
    return false;
}

/// A folder: written with a trailing slash, or a folder on disk.
bool isDirectoryPath(const fs::path& url) {
    const std::string text = url.string();
    // Tested before the disk, so a path written as a folder counts as one even when it does not
    // exist.
    if (!text.empty() && text.back() == '/') return true;
    std::error_code error;
    // The overload with an error code reports a missing or unreadable path as false instead of
    // throwing; such a path is then sorted by its extension.
    return fs::is_directory(url, error);
}

const std::vector<std::string>& json() {
    static const std::vector<std::string> types{std::string(TypeIdentifier::json)};
    return types;
}

} // namespace

std::string_view rawValue(ID id) {
    for (const auto& [value, raw] : rawValues)
        if (value == id) return raw;
    return {};
}

const std::vector<ID>& allIDs() {
    static const std::vector<ID> ids = [] {
        std::vector<ID> result;
        for (const auto& entry : rawValues) result.push_back(entry.first);
        return result;
    }();
    return ids;
}

const std::vector<std::string>& media() {
    static const std::vector<std::string> types{std::string(TypeIdentifier::audio), std::string(TypeIdentifier::movie)};
    return types;
}

const std::vector<std::string>& scans() {
    static const std::vector<std::string> types{std::string(TypeIdentifier::image), std::string(TypeIdentifier::pdf)};
    return types;
}

// Adding to Batch OCR is the one segment offered in every state; it stands alone while both
// processing and OCR run. When idle with no transcript open, all but attachRecording are offered.
std::vector<Spec> make(bool transcriptOpen, bool isProcessing, bool ocrRunning) {
    std::vector<Spec> specs;
    if (!isProcessing) specs.push_back({ID::transcribe, "waveform", media(), exactlyOne, false});
    if (!isProcessing && transcriptOpen) specs.push_back({ID::attachRecording, "paperclip", media(), exactlyOne, false});
    if (!isProcessing) specs.push_back({ID::openTranscript, "doc.text", json(), exactlyOne, false});
    if (!isProcessing) specs.push_back({ID::exportTranscript, "square.and.arrow.up", json(), exactlyOne, false});
    specs.push_back({ID::addToBatchOCR, "doc.text.viewfinder", scans(), oneOrMore, true});
    if (!ocrRunning) specs.push_back({ID::runOCRNow, "text.viewfinder", scans(), oneOrMore, true});
    return specs;
}

bool conforms(const fs::path& url, const std::vector<std::string>& types) { return conformsToAny(typeOf(url), types); }

PlainDrop plainDrop(const std::vector<fs::path>& urls) {
    std::optional<fs::path> openCandidate;
    std::optional<fs::path> firstJSON;
    std::vector<fs::path> ocr;
    std::vector<fs::path> mediaFiles;
    for (const auto& url : urls) {
        // Folders are taken out before the type is looked at, since a folder named "scans.json"
        // would otherwise be sorted as a JSON file.
        if (isDirectoryPath(url)) {
            ocr.push_back(url);
            continue;
        }
        const auto type = typeOf(url);
        if (conformsToAny(type, scans())) {
            ocr.push_back(url);
        } else if (conformsToAny(type, media())) {
            mediaFiles.push_back(url);
            // The first media or JSON file in drop order wins; later ones do not replace it.
            if (!openCandidate) openCandidate = url;
        } else if (conformsToAny(type, json())) {
            if (!openCandidate) openCandidate = url;
            if (!firstJSON) firstJSON = url;
        }
    }
    PlainDrop drop;
    drop.ocr = std::move(ocr);
    // A recording followed by a JSON file opens the recording, and the reverse order opens the
    // JSON file. With a second recording in the drop, both recordings are transcribed and the JSON
    // file is opened.
    if (mediaFiles.size() < 2) {
        drop.open = openCandidate;
    } else {
        drop.transcribe = std::move(mediaFiles);
        // `openCandidate` may be a recording that is already in `transcribe`, so only a JSON file
        // may be opened here.
        drop.open = firstJSON;
    }
    return drop;
}

// The first argument is never read; its type alone selects the enum. Matching is case-sensitive,
// and an unknown string gives no value.
std::optional<ID> caseForRawValue(std::type_identity<ID>, std::string_view raw) {
    for (const auto& [value, text] : rawValues)
        if (text == raw) return value;
    return std::nullopt;
}

} // namespace vellacord::RingActions
