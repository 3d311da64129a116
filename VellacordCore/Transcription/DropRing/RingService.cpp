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
    if (openWindow) openWindow(sceneId);
}

OCRModel& RingService::ocr() const { return ocrModel ? ocrModel() : OCRModel::shared(); }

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
        service.showWindow("ocr");
        service.ocr().addInputs(drop.ocr);
    }
}

} // namespace vellacord
