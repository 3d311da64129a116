#pragma once
// The application's side of the drop ring: which actions the ring offers for the application's
// state and what each one does, and where files dropped on a window or chosen in the open panel
// go. The file to open goes to the review window (or joins the running transcription batch when
// it is audio or video), two or more recordings go to the transcription queue, folders, images
// and PDF files to batch OCR. Nothing here replaces unsaved changes without asking. Main queue
// only. (The ring itself, its settings and triggers live with the application's windows.)

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "VellacordCore/Transcription/DropRing/RingActions.hpp"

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

    /// The ring's actions for `model`'s state, in ring order: a document open, the controller
    /// busy, a batch OCR run in progress.
    std::vector<RingActions::Spec> currentSpecs(AppModel& model) const;
    /// The segment's title: "Transcribe", "Attach to transcript", "Open transcript", "Export
    /// transcript", "Add to Batch OCR", "Add and run Batch OCR".
    static std::string title(RingActions::ID id);
    /// Runs the action whose raw value is `id` on `urls`, once the ring has gone; an unknown id or
    /// no files does nothing.
    void perform(AppModel& model, std::string_view id, const std::vector<std::filesystem::path>& urls);
    /// True when the open document may be replaced: the question opening asks about unsaved
    /// changes, and nothing else.
    static bool confirmReplacingOpenTranscript(AppModel& model);
};

} // namespace vellacord
