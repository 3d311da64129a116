/*
 * Carries out ring actions and plain drops by calling the app model for transcripts and the OCR
 * model for scans. A ring drop arrives as a raw string ID and runs one action. A plain drop is
 * first split by type and can then lead to opening, queueing and OCR, in that order. In each case
 * the window is shown before the work is handed over.
 */
#include "VellacordCore/Transcription/DropRing/RingService.hpp"

#include "VellacordCore/AppModel/AppModel.hpp"
#include "VellacordCore/OCR/OCRModel.hpp"
#include "VellacordCore/Transcription/DropRing/RingActions.hpp"

namespace vellacord {

RingService& RingService::shared() {
    static RingService service;
    return service;
}

void RingService::showWindow(const std::string& sceneId) const {
    // Without the hook no window is shown, but the callers still go on with their work.
    if (openWindow) openWindow(sceneId);
}

// The hook is asked anew on each call, and when set it stands in for the shared model in all OCR
// work of this class.
OCRModel& RingService::ocr() const { return ocrModel ? ocrModel() : OCRModel::shared(); }

// The specs describe the state at the moment of the call and must be fetched again once it
// changes.
std::vector<RingActions::Spec> RingService::currentSpecs(AppModel& model) const {
    const bool ocrRunning = ocr().running();
    return RingActions::make(model.doc() != nullptr, model.isBusy(), ocrRunning);
}

std::string RingService::title(RingActions::ID id) {
    switch (id) {
    case RingActions::ID::transcribe: return "Transcribe";
    case RingActions::ID::attachRecording: return "Attach to transcript";
    case RingActions::ID::openTranscript: return "Open transcript";
    case RingActions::ID::exportTranscript: return "Export transcript";
    case RingActions::ID::addToBatchOCR: return "Add to Batch OCR";
    case RingActions::ID::runOCRNow: return "Add and run Batch OCR";
    }
    return {};
}

bool RingService::confirmReplacingOpenTranscript(AppModel& model) { return model.confirmReplacingUnsavedChanges(); }

void RingService::perform(AppModel& model, std::string_view id, const std::vector<std::filesystem::path>& urls) {
    const auto action = fromRawValue<RingActions::ID>(id);
    // An unknown ID or an empty list ends here before any window is shown; front() below needs at
    // least one path.
    if (!action || urls.empty()) return;
    const std::filesystem::path& first = urls.front();
    switch (*action) {
    case RingActions::ID::transcribe:
    case RingActions::ID::openTranscript:
        showWindow("review");
        // Opening asks about unsaved changes itself (a recording's transcript asks when it is done).
        model.openAfterAsking(first);
        break;
    case RingActions::ID::attachRecording:
        showWindow("review");
        model.attachAudio(first);
        break;
    case RingActions::ID::exportTranscript:
        showWindow("review");
        // The path is compared after opening, so the export is shown only when the dropped file is
        // the one now open, not for a transcript that was open before.
        if (model.openAfterAsking(first) && model.fileURL() == first) model.setShowExport(true);
        break;
    case RingActions::ID::addToBatchOCR:
        showWindow("ocr");
        ocr().addInputs(urls);
        break;
    case RingActions::ID::runOCRNow:
        showWindow("ocr");
        // The inputs are added before the run starts, so that it can include them.
        ocr().addInputs(urls);
        ocr().run();
        break;
    }
}

void RingService::handlePlainDrop(const std::vector<std::filesystem::path>& urls) {
    handlePlainDrop(AppModel::shared(), urls);
}

void RingService::handlePlainDrop(AppModel& model, const std::vector<std::filesystem::path>& urls) {
    RingActions::PlainDrop drop = RingActions::plainDrop(urls);
    // Windows and OCR go through the shared service even when the caller passes its own model.
    RingService& service = shared();
    if (drop.open) {
        // While the queue runs, a recording joins it instead of being opened; a JSON file is still
        // opened. `transcribe` is empty at this point if `open` is a recording, so the file cannot
        // be queued twice.
        if (model.queue().isRunning() && RingActions::conforms(*drop.open, RingActions::media())) {
            drop.transcribe.push_back(*drop.open);
        } else {
            service.showWindow("review");
            model.openAfterAsking(*drop.open);
        }
    }
    // Tested after the opening step, because that step may have just added a recording.
    if (!drop.transcribe.empty()) {
        service.showWindow("queue");
        model.enqueue(drop.transcribe);
    }
    if (!drop.ocr.empty()) {
        service.showWindow("ocr");
        // Only adds the files; unlike the runOCRNow action, a plain drop does not start the run.
        service.ocr().addInputs(drop.ocr);
    }
}

} // namespace vellacord
