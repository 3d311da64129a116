// Opening and saving review documents, attaching audio, processing notes and the redacted copy.
// Reading and writing happen on the main queue; failures are reported in `errorMessage`.

#include "VellacordCore/AppModel/AppModel.hpp"

#include <exception>
#include <system_error>

#include "Platform/Foundation/Date.hpp"
#include "Platform/Foundation/FileIO.hpp"
#include "Platform/Foundation/FileType.hpp"
#include "Platform/Log/Logger.hpp"
#include "Platform/Text/UnicodeText.hpp"
#include "VellacordCore/Transcription/DropRing/RingService.hpp"

namespace vellacord {
namespace {

// Ends in "Detail: " so that the caught error's text can be appended directly, as writeDocument
// and saveRedactedCopy do.
const std::string saveFailurePrefix =
    "Could not save. Check that the folder is writable and the disk has free space, then try again. Detail: ";

// Decides whether a path is opened as a document or sent to transcription. Case does not matter,
// so "Talk.JSON" counts; a file named just ".json" has no extension in the filesystem library's
// terms and does not.
bool hasJsonExtension(const std::filesystem::path& url) {
    return platform::lowercased(url.extension().string()) == ".json";
}

// The overload with an error code does not throw: a location that cannot be examined counts as
// holding no file.
bool fileExistsAt(const std::filesystem::path& url) {
    std::error_code error;
    return std::filesystem::exists(url, error);
}

} // namespace

// The first test compares the files themselves, so two links to one file match. It cannot succeed
// for a file not yet written, which is usual for an export target; the normalised paths are
// compared then, and "a/x/../b.json" equals "a/b.json".
bool AppModel::isSameFileLocation(const std::filesystem::path& a, const std::filesystem::path& b) {
    std::error_code error;
    if (std::filesystem::equivalent(a, b, error)) return true;
    const auto normalA = std::filesystem::weakly_canonical(std::filesystem::absolute(a), error);
    const auto normalB = std::filesystem::weakly_canonical(std::filesystem::absolute(b), error);
    return normalA == normalB;
}

// False without a path, so save and recordProcessingNote may dereference `fileURL_` once this has
// returned true.
bool AppModel::fileIsJson(const std::optional<std::filesystem::path>& url) const {
    return url && hasJsonExtension(*url);
}

// Without panels the answer is the same as a cancelled dialog, so callers handle one empty case
// for both.
std::optional<std::filesystem::path> AppModel::runSavePanel(const SavePanelRequest& request) {
    if (!seams_.panels) return std::nullopt;
    return seams_.panels->runSavePanel(request);
}

// ----- Open -----

void AppModel::open(const std::filesystem::path& url) {
    setErrorMessage(std::nullopt);
    if (!hasJsonExtension(url)) {
        // The open document stays in place here; nothing below this branch runs for a recording.
        transcribe(url, std::nullopt, {});
        return;
    }
    // The detail says what is wrong in the researcher's words, not the JSON reader's.
    const auto failed = [&](const std::string& detail) {
        setErrorMessage("Could not open " + url.filename().string() +
                        ". Check that the file is not in use or damaged, then try again. Detail: " + detail +
                        (detail.ends_with('.') ? "" : "."));
    };
    // Declared outside the try block because the last handler examines the bytes to explain a
    // failed decode.
    std::string bytes;
    std::optional<ReviewDocument> loaded;
    try {
        // A file larger than any transcript is refused before it is read.
        std::error_code sizeError;
        // If the size cannot be read, the check is skipped and the read goes ahead.
        if (const auto size = std::filesystem::file_size(url, sizeError); !sizeError)
            ReviewDocument::refuseOversizedFile(size);
        bytes = platform::readFileContents(url);
        loaded.emplace(ReviewDocument::decode(bytes));
    } catch (const platform::FileError& error) {
        failed(ReviewDocument::unreadableReason(error));
        return;
    } catch (const OversizedDocumentError& error) {
        failed(error.what());
        return;
    } catch (const std::exception& error) {
        // The specific handlers come first; what reaches this one is mostly a decoding failure.
        // The bytes are asked for a readable reason, and the exception's own text serves when they
        // give none.
        const std::string reason = ReviewDocument::unreadableReason(bytes);
        failed(reason.empty() ? std::string(error.what()) : reason);
        return;
    }
    // Copied now because setDoc moves the document out of `loaded`.
    const std::optional<std::string> audioPath = loaded->audioPath;
    // From here on nothing can fail for a bad file, so a failed open leaves the previous document
    // and its location untouched. The location is set before the document, so observers told of
    // the new document find it already matching.
    assign(Field::fileURL, fileURL_, std::optional<std::filesystem::path>(url));
    fileURLHoldsDocument_ = true;
    // No change flag is raised here, so setDoc forgets the undo steps and any detection needed
    // starts without the typing delay.
    setDoc(std::move(loaded));
    setIsDirty(false);
    // Called without a path too: that removes the player of the previous document.
    loadPlayer(audioPath ? std::optional<std::filesystem::path>(*audioPath) : std::nullopt);
}

bool AppModel::confirmReplacingUnsavedChanges() { return confirmUnsavedChanges(UnsavedChangesMoment::replacing); }

bool AppModel::confirmQuittingWithUnsavedChanges() { return confirmUnsavedChanges(UnsavedChangesMoment::quitting); }

// True means the caller may go on and drop the document. The moment affects just the question the
// panel asks.
bool AppModel::confirmUnsavedChanges(UnsavedChangesMoment moment) {
    if (!doc_ || !isDirty_) return true;
    // Unsaved work is never given up without the user's word, and without panels nobody can give it.
    if (!seams_.panels) return false;
    const std::string name = fileURL_ ? fileURL_->filename().string() : doc_->transcript.source;
    switch (seams_.panels->askToSaveChanges(name, moment)) {
    case UnsavedChangesAnswer::save:
        save();
        // A save can fail or its dialog can be cancelled. Both leave the document dirty, so the
        // flag tells whether the work is really on disk.
        return !isDirty_;
    case UnsavedChangesAnswer::dontSave:
        return true;
    case UnsavedChangesAnswer::cancel:
        break;
    }
    return false;
}

bool AppModel::openAfterAsking(const std::filesystem::path& url) {
    // Any other file is transcribed first; the finished transcription asks before it replaces.
    if (hasJsonExtension(url) && !confirmReplacingUnsavedChanges()) return false;
    open(url);
    return true;
}

void AppModel::presentOpenPanel() {
    if (!seams_.panels) return;
    OpenPanelRequest request;
    request.allowedTypes = {std::string(platform::TypeIdentifier::json), std::string(platform::TypeIdentifier::audio),
                            std::string(platform::TypeIdentifier::movie)};
    request.allowsMultipleSelection = true;
    request.canChooseDirectories = false;
    request.message = "Open a transcript (.json), or one or more audio or video recordings";
    const auto urls = seams_.panels->runOpenPanel(request);
    if (urls.empty()) return;
    RingService::handlePlainDrop(*this, urls);
}

// ----- Save -----

bool AppModel::writeDocument(const std::filesystem::path& target) {
    try {
        // Needs an open document; save checks that before it calls.
        doc_->save(target);
    } catch (const std::exception& error) {
        setErrorMessage(saveFailurePrefix + error.what());
        return false;
    }
    return true;
}

void AppModel::save() {
    if (!doc_) return;
    std::optional<std::filesystem::path> target;
    // Writes without asking when the file is known to hold this document or when nothing exists at
    // that path. If "talk.json" exists but `fileURLHoldsDocument_` is false, the dialog below
    // opens instead.
    if (fileIsJson(fileURL_) && (fileURLHoldsDocument_ || !fileExistsAt(*fileURL_))) {
        target = fileURL_;
    } else {
        SavePanelRequest request;
        request.allowedTypes = {std::string(platform::TypeIdentifier::json)};
        if (fileIsJson(fileURL_)) {
            // The name beside the audio is taken by a file this document never was (an earlier
            // transcription of the same audio): the user decides whether to replace it.
            request.proposedName = fileURL_->filename().string();
            request.directory = fileURL_->parent_path();
        } else {
            // Takes the last path component without its final extension: "calls/talk.2.wav"
            // proposes "talk.2" followed by the document suffix.
            std::string stem = std::filesystem::path(doc_->transcript.source).filename().replace_extension().string();
            if (stem.empty()) stem = "Transcript";
            request.proposedName = stem + std::string(ReviewDocument::fileSuffix);
        }
        target = runSavePanel(request);
        if (!target) return;
    }
    // On failure the old location and the dirty flag stay, so the next save starts from the same
    // state.
    if (!writeDocument(*target)) return;
    assign(Field::fileURL, fileURL_, target);
    fileURLHoldsDocument_ = true;
    setIsDirty(false);
}

// ----- Audio -----

void AppModel::presentAttachAudioPanel() {
    if (!seams_.panels) return;
    OpenPanelRequest request;
    request.allowedTypes = {std::string(platform::TypeIdentifier::audio), std::string(platform::TypeIdentifier::movie)};
    request.allowsMultipleSelection = false;
    const auto urls = seams_.panels->runOpenPanel(request);
    if (urls.empty()) return;
    attachAudio(urls.front());
}

void AppModel::attachAudio(const std::filesystem::path& url) {
    if (!doc_) return;
    // Goes through edit, so the document becomes dirty and the path is stored in it on the next
    // save. The player is replaced afterwards, which also sets the clock back to 0.
    edit([&url](ReviewDocument& document) { document.audioPath = url.string(); });
    loadPlayer(url);
}

// ----- Processing notes -----

void AppModel::recordProcessingNote(const DocumentChange& change) {
    if (!doc_) return;
    // Read before the change, because it decides whether the note may be written to disk: with
    // other unsaved edits pending, a silent save would store those as well.
    const bool wasDirty = isDirty_;
    ReviewDocument copy = *doc_;
    change(copy);
    // Must be raised directly before storeDocument, which uses it up. A note leaves the findings
    // as they are, so the derived state and a running derivation are kept.
    nextChangeKeepsDerived = true;
    storeDocument(std::make_shared<const ReviewDocument>(std::move(copy)));
    // A document saved before the export stays saved: its own file gains the note.
    if (!wasDirty && fileIsJson(fileURL_) && fileURLHoldsDocument_ && fileExistsAt(*fileURL_)) {
        try {
            doc_->save(*fileURL_);
            setIsDirty(false);
            return;
        } catch (const std::exception& error) {
            // The next Save reports it if it persists.
            logger().error("Saving the processing note failed: %s", error.what());
        }
    }
    setIsDirty(true);
}

void AppModel::noteRedactedCopy() {
    recordProcessingNote([](ReviewDocument& document) {
        // The flag `true` records that identifiers were replaced, as exportDocument does for its
        // redacted formats.
        document.noteExport(std::string(ExportFormatID::redactedCopy), true, platform::Date::now());
    });
}

// ----- Redacted copy -----

void AppModel::saveRedactedCopy() {
    if (!doc_) return;
    SavePanelRequest request;
    request.allowedTypes = {std::string(platform::TypeIdentifier::json)};
    request.proposedName = "Redacted transcript.json";
    request.message = "The key that undoes the redaction is saved next to it. Keep the two files apart.";
    const auto chosen = runSavePanel(request);
    if (!chosen) return;
    // The key's path follows from the chosen name, so the user never sees it in the dialog; it has
    // to be checked against the open document too.
    const std::filesystem::path keyFile = RedactionKey::keyFileLocation(*chosen);
    if (fileURL_ && (isSameFileLocation(*chosen, *fileURL_) || isSameFileLocation(keyFile, *fileURL_))) {
        // The silent re-save of the processing note would put the identifiers back into that file.
        setErrorMessage("Choose another name: the redacted copy and its key cannot replace the open transcript " +
                        fileURL_->filename().string() + ".");
        return;
    }
    RedactionKey key;
    // Fills `key` while it builds the redacted transcript, so the key must be written after this
    // call and belongs to this copy.
    const Transcript redacted = doc_->redacted(key);
    try {
        platform::writeFileAtomically(*chosen, redacted.jsonData());
        key.write(keyFile);
    } catch (const std::exception& error) {
        setErrorMessage(saveFailurePrefix + error.what());
        return;
    }
    // Reached once both files are written, so a failed copy leaves no entry in the log.
    noteRedactedCopy();
    showResult("Saved " + chosen->filename().string() + " and " + keyFile.filename().string());
}

} // namespace vellacord
