/*
 * Edits the open document's consent record through form controls and shows a log built from the
 * same record. A change by the user goes through one shared helper into the model, and refresh()
 * then writes the record back into the controls, the retention notice and the log. While refresh()
 * runs, a flag keeps the controls' own signals from being taken for edits. A changed document
 * triggers the same refresh.
 */
#include "VellacordApp/Views/ConsentSection.hpp"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDateTime>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QToolButton>
#include <QVBoxLayout>

#include "Platform/Foundation/UserDefaults.hpp"
#include "VellacordApp/Shell/ModelSignals.hpp"
#include "VellacordApp/Shell/Symbols.hpp"
#include "VellacordApp/Views/ViewStyle.hpp"
#include "VellacordCore/Export/ExportFormat.hpp"
#include "VellacordCore/Review/ConsentEditing.hpp"

namespace vellacord::app {
namespace {

constexpr const char* consentExpandedKey = "consentSectionExpanded";

// Returns a copy, and a default record when there is no document or it has no consent data, so
// callers need no null checks.
ConsentRecord shownConsentRecord(const AppModel& model) {
    if (const auto* document = model.doc(); document && document->consent) return *document->consent;
    return ConsentRecord{};
}

// Seconds become milliseconds, with fractions below one cut off: 1.5 gives 1500. The result is in
// local time, which the date field relies on to show the right day.
QDateTime consentDateTime(platform::Date date) {
    return QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(date.unixSeconds() * 1000.0));
}

QLabel* consentLogText(const QString& text, QWidget* parent, viewstyle::TextStyle style, bool secondary,
                       QFont::Weight weight = QFont::Normal) {
    // The log quotes what the document holds: never markup.
    QLabel* label = viewstyle::plainLabel(text, parent);
    label->setFont(viewstyle::font(label->font(), style, weight));
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    label->setWordWrap(true);
    if (secondary) viewstyle::setTextColor(label, namedColor(NamedColor::secondary));
    return label;
}

} // namespace

// The order of day, month and year and the word "at" are fixed; the locale supplies the month's
// name and the time's format. In UTC, 0 gives a text starting "Jan 1, 1970 at" in English.
QString ConsentSection::logDateText(double unixSeconds) {
    const QDateTime time = QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(unixSeconds * 1000.0));
    const QLocale locale;
    return locale.toString(time.date(), QStringLiteral("MMM d, yyyy")) + QStringLiteral(" at ") +
           locale.toString(time.time(), QLocale::ShortFormat);
}

QString ConsentSection::dayText(double unixSeconds) {
    const QDateTime time = QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(unixSeconds * 1000.0));
    return QLocale().toString(time.date(), QStringLiteral("MMM d, yyyy"));
}

ConsentSection::ConsentSection(ModelSignals& modelSignals, QWidget* parent)
    : QWidget(parent), modelSignals_(modelSignals) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    header_ = new QToolButton(this);
    header_->setText(QStringLiteral("Consent and processing"));
    header_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    header_->setCheckable(true);
    header_->setAutoRaise(true);
    header_->setFont(viewstyle::font(header_->font(), viewstyle::TextStyle::body, QFont::DemiBold));
    column->addWidget(header_);

    body_ = new QWidget(this);
    auto* bodyColumn = new QVBoxLayout(body_);
    bodyColumn->setContentsMargins(8, 0, 0, 0);
    auto* form = new QFormLayout;
    form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    form->setRowWrapPolicy(QFormLayout::WrapAllRows);
    consent_ = new QCheckBox(QStringLiteral("Consent recorded"), body_);
    form->addRow(consent_);
    dateLabel_ = new QLabel(QStringLiteral("Consent date"), body_);
    date_ = new QDateEdit(body_);
    date_->setCalendarPopup(true);
    form->addRow(dateLabel_, date_);
    method_ = new QComboBox(body_);
    // This entry takes index 0, so the method at position i in allMethods sits at index i + 1. The
    // change handler and refresh() both count on that shift.
    method_->addItem(QStringLiteral("Not set"));
    for (auto value : ConsentRecord::allMethods)
        method_->addItem(QString::fromUtf8(exportName(value).data(), static_cast<qsizetype>(exportName(value).size())));
    form->addRow(QStringLiteral("Method"), method_);
    recordedBy_ = new QLineEdit(body_);
    form->addRow(QStringLiteral("Recorded by"), recordedBy_);
    protocol_ = new QLineEdit(body_);
    form->addRow(QStringLiteral("Study or protocol (for example an IRB number)"), protocol_);
    retention_ = new QLineEdit(body_);
    form->addRow(QStringLiteral("Delete audio after (days)"), retention_);
    bodyColumn->addLayout(form);
    auto* noticeRow = new QHBoxLayout;
    noticeIcon_ = new QLabel(body_);
    noticeIcon_->setPixmap(symbolIcon("exclamationmark.triangle").pixmap(14, 14));
    notice_ = consentLogText({}, body_, viewstyle::TextStyle::caption, true);
    noticeRow->addWidget(noticeIcon_, 0, Qt::AlignTop);
    noticeRow->addWidget(notice_, 1);
    bodyColumn->addLayout(noticeRow);

    log_ = new QWidget(body_);
    logLayout_ = new QVBoxLayout(log_);
    logLayout_->setContentsMargins(0, 2, 0, 2);
    logLayout_->setSpacing(4);
    bodyColumn->addWidget(log_);
    bodyColumn->addWidget(consentLogText(
        QStringLiteral("Kept in this transcript file only. Exports leave it out unless you add the appendix, and a "
                       "redacted export never shows who recorded consent or the study reference."),
        body_, viewstyle::TextStyle::caption2, true));
    column->addWidget(body_);

    AppModel& model = modelSignals_.model();
    // Each handler below keeps its own copy of this helper. Signals raised by refresh() itself are
    // dropped, which is what stops a loop of edit and refresh. The refresh after the edit updates
    // what depends on the record, such as the date's visibility, the notice and the log, and puts
    // a control back if the model did not take the change.
    auto edit = [this, &model](std::function<void(ConsentRecord&)> change) {
        if (refreshing_) return;
        model.editConsent(change);
        refresh();
    };
    connect(header_, &QToolButton::toggled, this, [this](bool open) {
        platform::UserDefaults::standard().set(consentExpandedKey, open);
        setExpanded(open);
    });
    connect(consent_, &QCheckBox::toggled, this, [edit](bool on) {
        edit([on](ConsentRecord& record) { consentediting::setConsentRecorded(record, on, platform::Date::now()); });
    });
    // The day is stored as local midnight, so reading it back in the same time zone gives the same
    // day. In UTC, January 2, 1970 is stored as 86400.
    connect(date_, &QDateEdit::dateChanged, this, [edit](const QDate& day) {
        const double seconds = static_cast<double>(day.startOfDay().toSecsSinceEpoch());
        edit([seconds](ConsentRecord& record) { record.consentDate = platform::Date::fromUnixSeconds(seconds); });
    });
    // Index 0 and Qt's -1 for no selection both clear the method; index 2 picks allMethods[1].
    connect(method_, &QComboBox::currentIndexChanged, this, [edit](int index) {
        edit([index](ConsentRecord& record) {
            if (index <= 0)
                record.method.reset();
            else
                record.method = ConsentRecord::allMethods[static_cast<std::size_t>(index - 1)];
        });
    });
    // textEdited fires for typing only, not for setText(), so filling the text fields in refresh()
    // raises no edit.
    connect(recordedBy_, &QLineEdit::textEdited, this, [edit](const QString& text) {
        edit([value = text.toStdString()](ConsentRecord& record) { record.recordedBy = value; });
    });
    connect(protocol_, &QLineEdit::textEdited, this, [edit](const QString& text) {
        edit([value = text.toStdString()](ConsentRecord& record) { record.protocolReference = value; });
    });
    // Without a document, the refresh inside edit() sets the field to the empty record's value, so
    // the cleaned number has to be put back after edit(), not before. Text that yields no number
    // leaves the field empty.
    connect(retention_, &QLineEdit::textEdited, this, [this, edit](const QString& text) {
        const auto days = consentediting::retentionDaysFromText(text.toStdString());
        edit([days](ConsentRecord& record) { record.retentionDays = days; });
        // The field shows the cleaned number after every keystroke, also without a document.
        if (!modelSignals_.model().doc()) retention_->setText(days ? QString::number(*days) : QString());
    });
    connect(&modelSignals_, &ModelSignals::changed, this, [this](int field) {
        if (field == static_cast<int>(AppModel::Field::doc)) refresh();
    });

    // setChecked(true) raises toggled, which stores the same value again and opens the body. A
    // stored false changes nothing on the new button and raises no signal, so setExpanded() is
    // called directly to set the arrow and hide the body.
    const bool expanded = platform::UserDefaults::standard().boolForKey(consentExpandedKey);
    header_->setChecked(expanded);
    setExpanded(expanded);
    refresh();
}

// Changes the view only; storing the choice is left to the header's handler.
void ConsentSection::setExpanded(bool expanded) {
    header_->setArrowType(expanded ? Qt::DownArrow : Qt::RightArrow);
    body_->setVisible(expanded);
}

// Needs all the controls to exist, so the constructor calls it last. The flag must stay up until
// every control is written: the check box, date and method signal changes made by code as well as
// by the user.
void ConsentSection::refresh() {
    refreshing_ = true;
    const AppModel& model = modelSignals_.model();
    const ConsentRecord record = shownConsentRecord(model);
    consent_->setChecked(record.consentRecorded);
    dateLabel_->setVisible(record.consentRecorded);
    date_->setVisible(record.consentRecorded);
    // Without a stored date the field shows today. That is display only: the raised flag keeps
    // today's date from being written into the record.
    date_->setDate(consentDateTime(record.consentDate.value_or(platform::Date::now())).date());
    int methodIndex = 0;
    for (std::size_t i = 0; i < ConsentRecord::allMethods.size(); ++i)
        if (record.method == ConsentRecord::allMethods[i]) methodIndex = static_cast<int>(i) + 1;
    method_->setCurrentIndex(methodIndex);
    // setText() moves the cursor to the end, even for equal text. Since each keystroke leads to a
    // refresh, writing unconditionally would throw the cursor out of the middle of a name being
    // corrected.
    const auto setIfChanged = [](QLineEdit* field, const QString& text) {
        if (field->text() != text) field->setText(text);
    };
    setIfChanged(recordedBy_, QString::fromStdString(record.recordedBy));
    setIfChanged(protocol_, QString::fromStdString(record.protocolReference));
    setIfChanged(retention_, record.retentionDays ? QString::number(*record.retentionDays) : QString());

    // The notice is worked out against the present moment, so it is as current as the last
    // refresh. The icon appears for an overdue notice only; the text appears for either kind.
    const auto notice = consentediting::retentionNotice(record, platform::Date::now());
    notice_->setVisible(notice.has_value());
    noticeIcon_->setVisible(notice && notice->kind == consentediting::RetentionNotice::Kind::overdue);
    if (notice) {
        const std::string due = notice->due ? dayText(notice->due->unixSeconds()).toStdString() : std::string();
        const bool overdue = notice->kind == consentediting::RetentionNotice::Kind::overdue;
        notice_->setText(QString::fromStdString(consentediting::retentionNoticeText(*notice, due)));
        viewstyle::setTextColor(notice_, namedColor(overdue ? NamedColor::warningOrange : NamedColor::secondary));
        notice_->setProperty("overdue", overdue);
    }
    rebuildLog(record);
    refreshing_ = false;
}

// Empties the log and builds it anew from the record. The layout does not own its labels, which
// are children of log_, so each is deleted explicitly; deleting a row's layout alone would leave
// its labels on screen. For a row, item->widget() is null and the row itself is freed by `delete
// item`.
void ConsentSection::rebuildLog(const ConsentRecord& record) {
    while (QLayoutItem* item = logLayout_->takeAt(0)) {
        if (QLayout* row = item->layout()) {
            while (QLayoutItem* cell = row->takeAt(0)) {
                delete cell->widget();
                delete cell;
            }
        }
        delete item->widget();
        delete item;
    }
    logLayout_->addWidget(consentLogText(QStringLiteral("Recorded by Vellacord"), log_, viewstyle::TextStyle::caption,
                                         true, QFont::DemiBold));
    // Name first, value second: logLines() reads the two cells by position. The value is limited
    // to about three lines of text; with a line spacing of 15 the limit is 47 pixels.
    auto addRow = [this](const QString& label, const QString& value) {
        auto* row = new QHBoxLayout;
        row->setSpacing(6);
        auto* name = consentLogText(label, log_, viewstyle::TextStyle::caption, false);
        name->setObjectName(QStringLiteral("logLabel"));
        name->setWordWrap(false);
        auto* text = consentLogText(value, log_, viewstyle::TextStyle::caption, true);
        text->setObjectName(QStringLiteral("logValue"));
        text->setMaximumHeight(text->fontMetrics().lineSpacing() * 3 + 2);
        row->addWidget(name, 0, Qt::AlignTop);
        row->addWidget(text, 1, Qt::AlignTop);
        logLayout_->addLayout(row);
    };
    // The record's own model name wins, then the transcript's engine; with neither, the row stays
    // with an empty value.
    const AppModel& model = modelSignals_.model();
    std::string modelName;
    if (record.model)
        modelName = *record.model;
    else if (model.doc())
        modelName = model.doc()->transcript.engine;
    addRow(QStringLiteral("Model"), QString::fromStdString(modelName));
    if (record.transcribedAt) addRow(QStringLiteral("Transcribed"), logDateText(record.transcribedAt->unixSeconds()));
    addRow(QStringLiteral("Processed on this computer"),
           record.processedOnThisMac ? QStringLiteral("Yes") : QStringLiteral("No"));
    addRow(QStringLiteral("Redacted copy"),
           record.redactedAt ? logDateText(record.redactedAt->unixSeconds()) : QStringLiteral("None made"));
    // An empty list gives one ordinary row. Otherwise a heading is followed by one line per export
    // in stored order, so logLines() returns either "Exports: None yet" or "Exports" and the
    // entries after it.
    if (record.exports.empty()) {
        addRow(QStringLiteral("Exports"), QStringLiteral("None yet"));
        return;
    }
    logLayout_->addWidget(consentLogText(QStringLiteral("Exports"), log_, viewstyle::TextStyle::caption, false));
    for (const auto& entry : record.exports)
        logLayout_->addWidget(consentLogText(QString::fromStdString(exportLogLabel(entry.format)) + QStringLiteral(", ") +
                                                 logDateText(entry.date.unixSeconds()),
                                             log_, viewstyle::TextStyle::caption2, true));
}

// Reads the layout rather than the record, so it returns what the last rebuild put there. A row
// has no widget, so the first cast gives null and the row branch takes over, for example with
// "Processed on this computer: Yes". A value cut off by its height limit is still returned in
// full.
QStringList ConsentSection::logLines() const {
    QStringList lines;
    for (int i = 0; i < logLayout_->count(); ++i) {
        QLayoutItem* item = logLayout_->itemAt(i);
        if (auto* label = qobject_cast<QLabel*>(item->widget())) {
            lines << label->text();
        } else if (QLayout* row = item->layout(); row && row->count() == 2) {
            const auto* name = qobject_cast<QLabel*>(row->itemAt(0)->widget());
            const auto* value = qobject_cast<QLabel*>(row->itemAt(1)->widget());
            if (name && value) lines << name->text() + QStringLiteral(": ") + value->text();
        }
    }
    return lines;
}

} // namespace vellacord::app
