// The export sheet's action: the save dialog, the file of the chosen format, the key file of an
// export with identifiers replaced, and the processing-log entry.

#include "VellacordCore/AppModel/AppModel.hpp"

#include <exception>

#include "Platform/Foundation/FileIO.hpp"
#include "VellacordCore/Library/FilePermissions.hpp"
#include "VellacordCore/Export/ExportSheetState.hpp"

namespace vellacord {

ExportOutcome AppModel::exportDocument(ExportSheetState& state, platform::Date now) {
    if (!doc_) return ExportOutcome::nothingOpen;
    // The dialog proposes a name and nothing else: no types, no message, its own folder.
    SavePanelRequest request;
    request.proposedName = ExportSheetRules::proposedName(state, *doc_);
    const auto chosen = runSavePanel(request);
    if (!chosen || !doc_) return ExportOutcome::cancelled;
    const std::filesystem::path keyFile = RedactionKey::keyFileLocation(*chosen);
    if (fileURL_ && (isSameFileLocation(*chosen, *fileURL_) ||
                     (state.removeIdentifiers && isSameFileLocation(keyFile, *fileURL_)))) {
        // The log entry re-saves the open document into its file, which would write over the export
        // (or the export would take the document's place while it is still open).
        state.error = "Choose another name: the export cannot replace the open transcript " +
                      fileURL_->filename().string() + ".";
        return ExportOutcome::failed;
    }
    const PreparedExport prepared = prepareExport(state, *doc_, now);
    try {
        // With the identifiers left in, the export is as private as the review document.
        if (state.removeIdentifiers)
            platform::writeFileAtomically(*chosen, prepared.contents(state.format));
        else
            FilePermissions::writeOwnerOnly(prepared.contents(state.format), *chosen);
        if (state.removeIdentifiers) prepared.key.write(keyFile);
    } catch (const std::exception& error) {
        state.error = std::string(ExportSheetRules::failurePrefix) + error.what();
        return ExportOutcome::failed;
    }
    const std::string logID(exportFormatLogID(state.format));
    const bool redacted = state.removeIdentifiers;
    recordProcessingNote(
        [&](ReviewDocument& document) { document.noteExport(logID, redacted, now); });
    return ExportOutcome::exported;
}

} // namespace vellacord
