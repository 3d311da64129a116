/*
 * Collects export options in a dialog and runs the export. The controls write into state_, and
 * refresh asks ExportSheetRules what that state and the open document allow, then enables rows,
 * fills notes and fits the height. The rules thus stay outside the widgets, and the dialog only
 * displays their answers. Changes to the document or summary also lead to refresh, and runExport
 * closes the dialog only after a successful export.
 */
#include "VellacordApp/Views/ExportSheet.hpp"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "VellacordApp/Shell/ModelSignals.hpp"
#include "VellacordApp/Shell/Symbols.hpp"
#include "VellacordApp/Views/ViewStyle.hpp"
#include "VellacordCore/AppModel/AppModel.hpp"

namespace vellacord::app {
namespace {

// The size is passed along because a string_view need not end in a null character.
QString exportText(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

QCheckBox* exportToggle(const char* title, bool on, QWidget* parent) {
    auto* toggle = new QCheckBox(QString::fromUtf8(title), parent);
    toggle->setChecked(on);
    return toggle;
}

QLabel* exportNoteLabel(QWidget* parent) {
    QLabel* label = viewstyle::captionLabel(QString(), parent);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}

} // namespace

// Builds the controls first and connects them afterwards, so filling the boxes does not run the
// handlers. The closing refresh then sets up rows, notes and height together.
ExportSheet::ExportSheet(ModelSignals& modelSignals, QWidget* parent) : QDialog(parent), signals_(modelSignals) {
    setWindowTitle(QStringLiteral("Export"));
    setWindowModality(Qt::WindowModal);
    setFixedWidth(sheetWidth);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(22, 22, 22, 22);
    column->setSpacing(16);

    auto* heading = new QLabel(QStringLiteral("Export"), this);
    heading->setFont(viewstyle::font(heading->font(), viewstyle::TextStyle::title2, QFont::DemiBold));
    column->addWidget(heading);

    form_ = new QFormLayout;
    form_->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    form_->setLabelAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    format_ = new QComboBox(this);
    // Entries follow allExportFormats exactly, because the change handler uses the box's index to
    // pick from that array. Sorting or skipping an entry here would select the wrong format.
    for (ExportFormat format : allExportFormats)
        format_->addItem(exportText(exportFormatTitle(format)), exportText(rawValue(format)));
    form_->addRow(QStringLiteral("Format"), format_);
    look_ = new QComboBox(this);
    for (const auto& [name, lookTitle] : ExportSheetRules::looks) look_->addItem(exportText(lookTitle), exportText(name));
    form_->addRow(QStringLiteral("Look"), look_);
    title_ = new QLineEdit(this);
    form_->addRow(QStringLiteral("Title"), title_);
    // Each check box starts from its field in state_, so what is on show and what would be
    // exported agree before the first click.
    timestamps_ = exportToggle("Show timestamps", state_.timestamps, this);
    form_->addRow(timestamps_);
    notice_ = exportToggle("Add the draft notice at the top", state_.notice, this);
    form_->addRow(notice_);
    maxqda_ = exportToggle("Use MAXQDA time markers", state_.maxqda, this);
    form_->addRow(maxqda_);
    captions_ = new QComboBox(this);
    // Only the number of entries is fixed here, one for each caption style. Their texts depend on
    // the document and are set in refresh.
    for (std::size_t i = 0; i < std::size(CaptionStyles::allCases); ++i) captions_->addItem(QString());
    form_->addRow(QStringLiteral("Subtitle lines"), captions_);
    removeIdentifiers_ = exportToggle("Replace identifiers with codes", state_.removeIdentifiers, this);
    form_->addRow(removeIdentifiers_);
    includeConsent_ = exportToggle("Include consent and processing appendix", state_.includeConsent, this);
    form_->addRow(includeConsent_);
    column->addLayout(form_);

    importNote_ = exportNoteLabel(this);
    column->addWidget(importNote_);
    appendixNote_ = exportNoteLabel(this);
    column->addWidget(appendixNote_);
    includeSummary_ = exportToggle("Include the draft summary", state_.includeSummary, this);
    includeSummary_->setFont(viewstyle::font(includeSummary_->font(), viewstyle::TextStyle::callout));
    column->addWidget(includeSummary_);
    summaryNote_ = exportNoteLabel(this);
    summaryNote_->setText(exportText(ExportSheetRules::summaryLeftOutNote));
    column->addWidget(summaryNote_);

    auto* identifiers = new QVBoxLayout;
    identifiers->setSpacing(2);
    identifierNote_ = exportNoteLabel(this);
    identifiers->addWidget(identifierNote_);
    markRemaining_ = new QPushButton(this);
    viewstyle::makeLink(markRemaining_);
    markRemaining_->setFont(viewstyle::font(markRemaining_->font(), viewstyle::TextStyle::caption));
    // Push buttons in a dialog are auto-default, so one with focus would take over the Enter key.
    // Turning this off here and for Cancel keeps Enter on the export button.
    markRemaining_->setAutoDefault(false);
    identifiers->addWidget(markRemaining_, 0, Qt::AlignLeft);
    column->addLayout(identifiers);

    error_ = viewstyle::plainLabel({}, this);
    error_->setWordWrap(true);
    error_->setFont(viewstyle::font(error_->font(), viewstyle::TextStyle::callout));
    error_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    viewstyle::setTextColor(error_, QColor(Qt::red));
    column->addWidget(error_);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    cancel_ = new QPushButton(QStringLiteral("Cancel"), this);
    cancel_->setAutoDefault(false);
    export_ = new QPushButton(QStringLiteral("Export…"), this);
    viewstyle::makeProminent(export_, namedColor(NamedColor::brandAccent));
    export_->setDefault(true);
    buttons->addWidget(cancel_);
    buttons->addWidget(export_);
    column->addLayout(buttons);

    connect(format_, &QComboBox::currentIndexChanged, this, [this](int index) {
        // The index is -1 when a combo box has no current entry, which must not be used to read
        // the array.
        if (index >= 0) state_.format = allExportFormats[static_cast<std::size_t>(index)];
        refresh();
    });
    // The look is stored by the name kept as item data, not by the title on show. No refresh
    // follows, unlike for the format, which decides which rows are enabled.
    connect(look_, &QComboBox::currentIndexChanged, this, [this] { state_.themeName = look_->currentData().toString().toStdString(); });
    connect(title_, &QLineEdit::textChanged, this, [this](const QString& text) { state_.title = text.toStdString(); });
    connect(captions_, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (index >= 0) state_.captionStyle = CaptionStyles::allCases[index];
    });
    // Connects a check box to one flag of state_ through a pointer to member. refresh follows each
    // change because the notes and the summary row are worked out from the whole state.
    const auto bind = [this](QCheckBox* toggle, bool ExportSheetState::*field) {
        connect(toggle, &QCheckBox::toggled, this, [this, field](bool on) {
            state_.*field = on;
            refresh();
        });
    };
    bind(timestamps_, &ExportSheetState::timestamps);
    bind(notice_, &ExportSheetState::notice);
    bind(maxqda_, &ExportSheetState::maxqda);
    bind(removeIdentifiers_, &ExportSheetState::removeIdentifiers);
    bind(includeConsent_, &ExportSheetState::includeConsent);
    bind(includeSummary_, &ExportSheetState::includeSummary);
    // The model does the marking; this dialog follows through the doc and summary signals below,
    // which update the note and the button's title.
    connect(markRemaining_, &QPushButton::clicked, this, [this] { signals_.model().redactAllRemaining(); });
    connect(cancel_, &QPushButton::clicked, this, [this] { reject(); });
    connect(export_, &QPushButton::clicked, this, [this] { runExport(); });
    connect(&signals_, &ModelSignals::changed, this, [this](int field) {
        const auto changed = static_cast<AppModel::Field>(field);
        if (changed == AppModel::Field::doc || changed == AppModel::Field::summary) refresh();
    });
    refresh();
}

// Maps a row of the rules to its widget. refresh uses the result without a null test, so a new row
// needs both a case here and an entry in the list there.
QWidget* ExportSheet::row(ExportSheetRow row) const {
    switch (row) {
    case ExportSheetRow::format:
        return format_;
    case ExportSheetRow::look:
        return look_;
    case ExportSheetRow::title:
        return title_;
    case ExportSheetRow::timestamps:
        return timestamps_;
    case ExportSheetRow::notice:
        return notice_;
    case ExportSheetRow::maxqda:
        return maxqda_;
    case ExportSheetRow::subtitleLines:
        return captions_;
    case ExportSheetRow::removeIdentifiers:
        return removeIdentifiers_;
    case ExportSheetRow::includeConsent:
        return includeConsent_;
    }
    return nullptr;
}

// Brings the widgets in line with state_ and the model without changing state_. A row that gets
// disabled therefore keeps its value, which is back in use once a format allows it again.
void ExportSheet::refresh() {
    const AppModel& model = signals_.model();
    const ReviewDocument* document = model.doc();
    for (ExportSheetRow each : {ExportSheetRow::format, ExportSheetRow::look, ExportSheetRow::title,
                                ExportSheetRow::timestamps, ExportSheetRow::notice, ExportSheetRow::maxqda,
                                ExportSheetRow::subtitleLines, ExportSheetRow::removeIdentifiers,
                                ExportSheetRow::includeConsent}) {
        const bool enabled = ExportSheetRules::rowEnabled(each, state_.format);
        QWidget* field = row(each);
        field->setEnabled(enabled);
        // Rows added as a single check box have no separate label, so labelForField returns null
        // for them. For the others the label is dimmed along with the field.
        if (QWidget* label = form_->labelForField(field)) label->setEnabled(enabled);
    }
    title_->setPlaceholderText(QString::fromStdString(ExportSheetRules::titlePlaceholder(state_, document)));
    // Texts are replaced in place instead of clearing the box, so the current index and the chosen
    // caption style stay put.
    for (int i = 0; i < captions_->count(); ++i)
        captions_->setItemText(i, QString::fromStdString(ExportSheetRules::captionStyleTitle(CaptionStyles::allCases[i], document)));

    // The notes share one pattern: an optional text that is shown when present, and otherwise
    // cleared and hidden so that it takes no room in the layout.
    const auto instructions = importInstructions(state_.format);
    importNote_->setText(instructions ? exportText(*instructions) : QString());
    importNote_->setVisible(instructions.has_value());
    const auto appendix = ExportSheetRules::appendixNote(state_);
    appendixNote_->setText(appendix ? QString::fromStdString(*appendix) : QString());
    appendixNote_->setVisible(appendix.has_value());
    // The check box and the note exclude each other: toggle shows the first, leftOutNote the
    // second, and any other value hides both.
    const ExportSummaryRow summaryRow = ExportSheetRules::summaryRow(state_, document);
    includeSummary_->setVisible(summaryRow == ExportSummaryRow::toggle);
    summaryNote_->setVisible(summaryRow == ExportSummaryRow::leftOutNote);
    const auto identifiers = ExportSheetRules::identifierNote(state_, model.summary());
    identifierNote_->setText(identifiers ? QString::fromStdString(*identifiers) : QString());
    identifierNote_->setVisible(identifiers.has_value());
    const auto mark = ExportSheetRules::markRemainingTitle(state_, model.summary());
    markRemaining_->setText(mark ? QString::fromStdString(*mark) : QString());
    markRemaining_->setVisible(mark.has_value());
    error_->setText(state_.error ? QString::fromStdString(*state_.error) : QString());
    error_->setVisible(state_.error.has_value());
    // The width is fixed; the height follows the rows and notes on show.
    layout()->activate();
    // Wrapped notes need more height the narrower they are, so the height is worked out for the
    // fixed width when the layout supports it. It is set again on each refresh, letting the dialog
    // shrink as well as grow when notes come and go.
    setFixedHeight(layout()->hasHeightForWidth() ? layout()->totalHeightForWidth(sheetWidth)
                                                 : layout()->totalSizeHint().height());
}

void ExportSheet::runExport() {
    const ExportOutcome outcome = signals_.model().exportDocument(state_);
    // Any other outcome leaves the dialog open with the choices intact, so the user can adjust
    // them and try again. The refresh below then shows state_.error if it is set.
    if (outcome == ExportOutcome::exported) {
        accept();
        return;
    }
    refresh();
}

} // namespace vellacord::app
