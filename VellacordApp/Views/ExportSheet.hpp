#pragma once
// The review window's export dialog: a format, a look, a title and the export options, the notes
// that say what those choices will do (import steps, the appendix, the draft summary, the
// identifiers that will be replaced), and "Export…", which asks where to save and writes the file.
// Every showing starts from the same choices; nothing is stored in the settings.

#include <QDialog>

#include "VellacordCore/Export/ExportSheetState.hpp"

class QCheckBox;
class QComboBox;
class QFormLayout;
class QLabel;
class QLineEdit;
class QPushButton;

namespace vellacord::app {

class ModelSignals;

class ExportSheet : public QDialog {
public:
    static constexpr int sheetWidth = 460;

    explicit ExportSheet(ModelSignals& modelSignals, QWidget* parent = nullptr);

    const ExportSheetState& state() const { return state_; }
    /// The widget of a form row (its label follows its enabling).
    QWidget* row(ExportSheetRow row) const;
    QComboBox* formatPicker() const { return format_; }
    QComboBox* lookPicker() const { return look_; }
    QLineEdit* titleField() const { return title_; }
    QComboBox* captionPicker() const { return captions_; }
    QCheckBox* timestampsToggle() const { return timestamps_; }
    QCheckBox* noticeToggle() const { return notice_; }
    QCheckBox* maxqdaToggle() const { return maxqda_; }
    QCheckBox* removeIdentifiersToggle() const { return removeIdentifiers_; }
    QCheckBox* consentToggle() const { return includeConsent_; }
    QCheckBox* summaryToggle() const { return includeSummary_; }
    QLabel* importNote() const { return importNote_; }
    QLabel* appendixNote() const { return appendixNote_; }
    QLabel* summaryNote() const { return summaryNote_; }
    QLabel* identifierNote() const { return identifierNote_; }
    QPushButton* markRemainingButton() const { return markRemaining_; }
    QLabel* errorLine() const { return error_; }
    QPushButton* exportButton() const { return export_; }
    QPushButton* cancelButton() const { return cancel_; }

    /// "Export…": writes the file and closes the sheet, or shows why it could not.
    void runExport();
    /// Reads the choices, the open document and its review counts again.
    void refresh();

private:
    ModelSignals& signals_;
    ExportSheetState state_;
    QFormLayout* form_;
    QComboBox* format_;
    QComboBox* look_;
    QLineEdit* title_;
    QCheckBox* timestamps_;
    QCheckBox* notice_;
    QCheckBox* maxqda_;
    QComboBox* captions_;
    QCheckBox* removeIdentifiers_;
    QCheckBox* includeConsent_;
    QLabel* importNote_;
    QLabel* appendixNote_;
    QCheckBox* includeSummary_;
    QLabel* summaryNote_;
    QLabel* identifierNote_;
    QPushButton* markRemaining_;
    QLabel* error_;
    QPushButton* cancel_;
    QPushButton* export_;
};

} // namespace vellacord::app
