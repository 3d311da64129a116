#pragma once
// The application's side of the drop ring: where files dropped on a window or chosen in the open
// panel go. The file to open goes to the review window (or joins the running transcription batch
// when it is audio or video), two or more recordings go to the transcription queue, folders,
// images and PDF files to batch OCR. Main queue only.

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace vellacord {

class AppModel;
class OCRModel;

class RingService {
public:
    /// The application's service, routing to AppModel::shared().
    static RingService& shared();

    /// Brings the window of a scene ("review", "queue", "ocr") to the front, opening it when
    /// needed; the application sets it when its first window comes on screen.
    std::function<void(const std::string& sceneId)> openWindow;
    /// The batch OCR model that scans go to; empty: OCRModel::shared().
    std::function<OCRModel&()> ocrModel;

    /// Routes a plain drop for the shared controller.
    void handlePlainDrop(const std::vector<std::filesystem::path>& urls);
    /// Routes a plain drop for `model`. A review document that would replace unsaved changes is
    /// opened only after the user was asked. Folders, images and PDF files open the "ocr" window
    /// and join the batch OCR inputs.
    static void handlePlainDrop(AppModel& model, const std::vector<std::filesystem::path>& urls);

    void showWindow(const std::string& sceneId) const;
    OCRModel& ocr() const;
};

} // namespace vellacord
