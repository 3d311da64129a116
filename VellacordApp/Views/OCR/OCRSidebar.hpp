#pragma once
// The left-hand side of the batch OCR window: the workflow's name and the saved workflows, what
// to read (a drop area, the inputs, the file count, folders inside folders, the order), how to
// read it (languages, accuracy, spelling), what to make (formats, one document, identifiers), the
// run or stop button and the progress line. Every control writes into the model's workflow or
// calls one of its operations.

#include <vector>

#include <QScrollArea>

#include "VellacordCore/OCR/OCRModel.hpp"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QMenu;
class QProgressBar;
class QPushButton;
class QToolButton;
class QVBoxLayout;

namespace vellacord::app {

/// The languages typed into the field: split at every "," and every space (not tabs or line
/// breaks), empty pieces dropped, nothing else changed.
std::vector<std::string> ocrLanguagesFromText(const QString& text);

class OCRSidebar : public QScrollArea {
public:
    explicit OCRSidebar(OCRModel& model, QWidget* parent = nullptr);

    void refresh(OCRModel::Field field);

    QLineEdit* nameField() const { return name_; }
    QMenu* savedMenu() const { return savedMenu_; }
    QPushButton* saveButton() const { return save_; }
    /// The input area that takes drops.
    QWidget* inputArea() const { return inputArea_; }
    QLabel* dropZone() const { return dropZone_; }
    /// One remove button per input row, in order.
    const std::vector<QToolButton*>& removeButtons() const { return removeButtons_; }
    QLabel* fileCountLabel() const { return count_; }
    QCheckBox* recursiveToggle() const { return recursive_; }
    QComboBox* orderPicker() const { return order_; }
    QLineEdit* languagesField() const { return languages_; }
    QCheckBox* accurateToggle() const { return accurate_; }
    QCheckBox* correctionToggle() const { return correction_; }
    /// The format toggles in the offered order: txt, md, docx, pdf, json.
    const std::vector<QCheckBox*>& formatToggles() const { return formats_; }
    QCheckBox* combineToggle() const { return combine_; }
    QCheckBox* identifiersToggle() const { return identifiers_; }
    QLabel* identifiersNote() const { return identifiersNote_; }
    QPushButton* runButton() const { return run_; }
    QPushButton* stopButton() const { return stop_; }
    QProgressBar* progressBar() const { return progressBar_; }
    QLabel* progressLabel() const { return progressLabel_; }
    QProgressBar* spinner() const { return spinner_; }

    /// The formats offered, in order.
    static const std::vector<OCRFormat>& offeredFormats();

private:
    void refreshWorkflow();
    void rebuildInputs();
    void rebuildSavedMenu();
    void refreshRun();

    OCRModel& model_;
    QLineEdit* name_;
    QMenu* savedMenu_;
    QPushButton* save_;
    QWidget* inputArea_;
    QLabel* dropZone_;
    QVBoxLayout* inputRows_;
    std::vector<std::string> shownInputs_;
    std::vector<QToolButton*> removeButtons_;
    QLabel* count_;
    QCheckBox* recursive_;
    QComboBox* order_;
    QLineEdit* languages_;
    QCheckBox* accurate_;
    QCheckBox* correction_;
    std::vector<QCheckBox*> formats_;
    QCheckBox* combine_;
    QCheckBox* identifiers_;
    QLabel* identifiersNote_;
    QPushButton* run_;
    QPushButton* stop_;
    QProgressBar* progressBar_;
    QLabel* progressLabel_;
    QProgressBar* spinner_;
};

} // namespace vellacord::app
