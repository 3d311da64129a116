#include "VellacordCore/Transcription/DropRing/RingService.hpp"

#include "VellacordCore/AppModel/AppModel.hpp"
#include "VellacordCore/Transcription/DropRing/RingActions.hpp"

namespace vellacord {

RingService& RingService::shared() {
    static RingService service;
    return service;
}

void RingService::showWindow(const std::string& sceneId) const {
    if (openWindow) openWindow(sceneId);
}

void RingService::handlePlainDrop(const std::vector<std::filesystem::path>& urls) {
    handlePlainDrop(AppModel::shared(), urls);
}

void RingService::handlePlainDrop(AppModel& model, const std::vector<std::filesystem::path>& urls) {
    RingActions::PlainDrop drop = RingActions::plainDrop(urls);
    RingService& service = shared();
    if (drop.open) {
        if (model.queue().isRunning() && RingActions::conforms(*drop.open, RingActions::media())) {
            drop.transcribe.push_back(*drop.open);
        } else {
            service.showWindow("review");
            model.openAfterAsking(*drop.open);
        }
    }
    if (!drop.transcribe.empty()) {
        service.showWindow("queue");
        model.enqueue(drop.transcribe);
    }
    if (!drop.ocr.empty()) {
        // A folder dropped as "scans/" has no last component of its own.
        std::filesystem::path first = drop.ocr.front();
        if (first.filename().empty()) first = first.parent_path();
        const std::string what = drop.ocr.size() == 1
                                     ? first.filename().string() + " was"
                                     : first.filename().string() + " and " + std::to_string(drop.ocr.size() - 1) +
                                           (drop.ocr.size() == 2 ? " other was" : " others were");
        model.setErrorMessage("Scanned documents cannot be read in this version, so " + what + " not added.");
    }
}

} // namespace vellacord
