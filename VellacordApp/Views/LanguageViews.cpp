/*
 * Lets the user choose the transcription language, reports which language was used and confirms a
 * new transcription in another one. The toolbar menu only writes the setting. The notice view
 * shows either a warning box or a plain line; picking a language there merely records it in the
 * model as pending, RetranscribeConfirmation::present asks about it, and only its accept button
 * starts the work. The refresher tells the model to read the engine's capabilities again when the
 * speech choice or the set of installed models has changed.
 */
#include "VellacordApp/Views/LanguageViews.hpp"

#include <algorithm>

#include <QActionGroup>
#include <QCollator>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include "Platform/Foundation/UserDefaults.hpp"
#include "VellacordApp/Shell/ModelSignals.hpp"
#include "VellacordApp/Shell/Symbols.hpp"
#include "VellacordApp/Views/LanguagePickerView.hpp"
#include "VellacordApp/Views/SidebarFormat.hpp"
#include "VellacordApp/Views/ViewStyle.hpp"
#include "VellacordCore/AppModel/AppModel.hpp"
#include "VellacordCore/Settings/ModelManager.hpp"
#include "VellacordCore/Settings/SpeechChoice.hpp"
#include "VellacordCore/Speakers/ModelStore.hpp"

namespace vellacord::app {
namespace {

// A setting that was never stored reads as "", the same value that stands for Automatic.
std::string storedTranscriptionLanguageSetting() {
    return platform::UserDefaults::standard().stringForKey(settingsKeys::transcriptionLanguage).value_or("");
}

QString qtext(const std::string& text) { return QString::fromStdString(text); }

std::string percentOf(double confidence) { return sidebarformat::percentText(confidence).toStdString(); }

} // namespace

// ----- Toolbar menu -----

std::string LanguageToolbarMenu::helpText(const LanguageCapabilities& capabilities, const std::string& stored) {
    // An engine without a choice of language gets its note as help text. Otherwise the text names
    // the matched language and not the stored code, so it agrees with the checked menu entry.
    const LanguagePicker picker(capabilities);
    if (!picker.isEnabled()) return picker.noteText();
    const std::string chosen = LanguagePickerView::selection(capabilities, stored);
    return "Language of the next recording or file: " +
           (chosen.empty() ? std::string("Automatic") : LanguageNoticeView::displayName(chosen));
}

LanguageToolbarMenu::LanguageToolbarMenu(ModelSignals& modelSignals, QWidget* parent)
    : QToolButton(parent), signals_(modelSignals) {
    setText(QStringLiteral("Language"));
    setIcon(symbolIcon("globe"));
    setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    // A click opens the menu directly; the button has no action of its own.
    setPopupMode(QToolButton::InstantPopup);
    setAccessibleName(QStringLiteral("Language"));
    auto* menu = new QMenu(this);
    setMenu(menu);
    // The empty state's picker may have changed the setting since the menu was filled.
    connect(menu, &QMenu::aboutToShow, this, [this] { refresh(); });
    connect(&signals_, &ModelSignals::changed, this, [this](int field) {
        if (field == static_cast<int>(AppModel::Field::languageCapabilities)) refresh();
    });
    refresh();
}

// Only reports whether there is anything to offer. Without capabilities refresh empties the menu
// but leaves the button's visibility alone.
bool LanguageToolbarMenu::isAvailable() const { return signals_.model().languageCapabilities().has_value(); }

void LanguageToolbarMenu::refresh() {
    QMenu* list = menu();
    // QMenu::clear deletes the actions the menu owns, so no pointer to an entry may be kept from
    // one refresh to the next.
    list->clear();
    const auto& capabilities = signals_.model().languageCapabilities();
    if (!capabilities) return;
    // Read once, so that the tooltip and the check mark cannot come from different values.
    const std::string stored = storedTranscriptionLanguageSetting();
    setToolTip(qtext(helpText(*capabilities, stored)));
    const LanguagePicker picker(*capabilities);
    if (picker.isEnabled()) {
        list->addSection(QStringLiteral("Language of the recording"));
        const std::string shown = LanguagePickerView::selection(*capabilities, stored);
        // The group is exclusive, so checking one language unchecks the one before.
        auto* group = new QActionGroup(list);
        for (const auto& option : picker.options()) {
            QAction* choice = list->addAction(qtext(option.name));
            choice->setCheckable(true);
            choice->setChecked(option.id() == shown);
            group->addAction(choice);
            // The option's tag as it stands: "" for Automatic.
            connect(choice, &QAction::triggered, this, [this, code = option.id()] {
                // The code is the handler's own copy, since the option is gone after the loop.
                // Refilling the menu right here would delete this action while its signal is still
                // being delivered.
                platform::UserDefaults::standard().set(settingsKeys::transcriptionLanguage, code);
                // The menu is filled again once this action has run (the help text follows).
                QTimer::singleShot(0, this, [this] { refresh(); });
            });
        }
        list->addSeparator();
    }
    // Disabled, so it reads as plain text. For an engine with one language it is the only entry.
    QAction* note = list->addAction(qtext(picker.noteText()));
    note->setEnabled(false);
}

// ----- Notice -----

std::string LanguageNoticeView::displayName(const std::string& code) {
    return LanguageCode::displayName(code, LanguageCode::currentLocale());
}

// Chooses among four sentences: a requested language that differs from the one heard, or an unsure
// detection, each with or without a confidence. A confidence that is missing is left out of the
// sentence and not shown as 0.
std::string LanguageNoticeView::noticeText(const LanguageCheck::Notice& notice) {
    const std::string heard = displayName(notice.detected);
    if (notice.reason.kind == LanguageCheck::Notice::Reason::Kind::differs) {
        const std::string asked = displayName(notice.reason.requested);
        if (!notice.confidence) return "This was transcribed as " + asked + ", but the model heard " + heard + ".";
        return "This was transcribed as " + asked + ", but the model heard " + heard + ", " +
               percentOf(*notice.confidence) + " sure.";
    }
    // Any reason other than "differs" ends up here and is worded as unsure.
    if (!notice.confidence)
        return "The model was unsure of the language. It heard " + heard +
               ". If that is wrong, transcribe it again with the right language.";
    return "The model was unsure of the language. It heard " + heard + ", " + percentOf(*notice.confidence) +
           " sure. If that is wrong, transcribe it again with the right language.";
}

// A requested language wins over a detected one and carries no confidence. With neither, or with
// no language at all, the result is empty, which refresh takes as a sign to hide the line.
std::string LanguageNoticeView::languageLine(const std::optional<TranscriptLanguage>& language) {
    if (!language) return {};
    if (language->requested) return "Language: " + displayName(*language->requested) + ", chosen before transcribing.";
    if (!language->detected) return {};
    if (!language->confidence) return "Language: " + displayName(*language->detected) + ", detected.";
    return "Language: " + displayName(*language->detected) + ", detected (" + percentOf(*language->confidence) +
           " sure).";
}

std::vector<std::string> LanguageNoticeView::otherLanguages(const LanguageCheck::Notice& notice) {
    std::vector<std::string> codes;
    // The suggested language is left out because refresh puts it at the top of the menu by itself.
    for (const auto& code : notice.retranscribeLanguages)
        if (!notice.suggested || code != *notice.suggested) codes.push_back(code);
    // Sorted by the name shown and not by the code: in English, "fr" (French) comes before "de"
    // (German). Numeric mode puts a 2 before a 10 within names.
    QCollator order;
    order.setNumericMode(true);
    order.setCaseSensitivity(Qt::CaseInsensitive);
    // Stable, so codes whose names compare as equal keep the order in which the notice lists them.
    std::stable_sort(codes.begin(), codes.end(), [&order](const std::string& a, const std::string& b) {
        return order.compare(qtext(displayName(a)), qtext(displayName(b))) < 0;
    });
    return codes;
}

LanguageNoticeView::LanguageNoticeView(ModelSignals& modelSignals, QWidget* parent)
    : QWidget(parent), signals_(modelSignals) {
    auto* outer = new QVBoxLayout(this);
    // These margins lie outside the box, and the coloured background drawn in paintEvent does not
    // reach into them.
    outer->setContentsMargins(28, 0, 28, 8);
    outer->setSpacing(0);

    box_ = new QWidget(this);
    auto* rows = new QVBoxLayout(box_);
    rows->setContentsMargins(12, 12, 12, 12);
    rows->setSpacing(8);
    auto* first = new QHBoxLayout;
    first->setSpacing(6);
    auto* globe = new QLabel(box_);
    globe->setPixmap(viewstyle::tintedSymbol("globe", 16, palette().color(QPalette::WindowText)));
    globe->setAlignment(Qt::AlignTop);
    first->addWidget(globe, 0, Qt::AlignTop);
    text_ = viewstyle::plainLabel({}, box_);
    text_->setWordWrap(true);
    text_->setFont(viewstyle::font(text_->font(), viewstyle::TextStyle::callout));
    first->addWidget(text_, 1);
    rows->addLayout(first);
    menuButton_ = new QToolButton(box_);
    menuButton_->setText(QStringLiteral("Transcribe again as…"));
    menuButton_->setPopupMode(QToolButton::InstantPopup);
    // The menu belongs to the button and stays for its lifetime; refresh only replaces its
    // entries.
    menuButton_->setMenu(new QMenu(menuButton_));
    rows->addWidget(menuButton_, 0, Qt::AlignLeft);
    footnote_ = viewstyle::captionLabel(QString(), box_, 0, viewstyle::TextStyle::footnote);
    footnote_->setAlignment(Qt::AlignLeft);
    rows->addWidget(footnote_);
    outer->addWidget(box_);

    // Placed outside the box, so the plain line appears without the coloured background.
    line_ = viewstyle::captionLabel(QString(), this, 0, viewstyle::TextStyle::footnote);
    line_->setAlignment(Qt::AlignLeft);
    outer->addWidget(line_);

    connect(&signals_, &ModelSignals::changed, this, [this](int field) {
        using Field = AppModel::Field;
        switch (static_cast<Field>(field)) {
        case Field::doc:
        case Field::languageCapabilities:
        // The two running states are watched because the button is disabled while the model is
        // busy; without them it would not come back when the work ends.
        case Field::isProcessing:
        case Field::isBatchRunning:
            refresh();
            break;
        default:
            break;
        }
    });
    refresh();
}

// Leaves the view in one of three states: the notice box, the plain language line, or hidden
// altogether when there is neither.
void LanguageNoticeView::refresh() {
    AppModel& model = signals_.model();
    const auto notice = model.languageNotice();
    // Remembered for paintEvent, which has no notice at hand.
    showsNotice_ = notice.has_value();
    box_->setVisible(showsNotice_);
    // Hidden first in every case; only the branch without a notice may show it again.
    line_->setVisible(false);
    if (!notice) {
        const std::string line = model.doc() ? languageLine(model.doc()->transcript.language) : std::string();
        line_->setText(qtext(line));
        line_->setVisible(!line.empty());
        // Hiding the whole view, and not just the line, also takes its margins out of the
        // surrounding layout.
        setVisible(!line.empty());
        return;
    }
    // An earlier refresh without a notice or a line may have hidden the view.
    setVisible(true);
    text_->setText(qtext(noticeText(*notice)));
    // The button and the footnote exclude each other: either the user can transcribe again, or the
    // footnote says why not.
    menuButton_->setVisible(notice->canTranscribeAgain());
    footnote_->setVisible(!notice->canTranscribeAgain());
    if (!notice->canTranscribeAgain()) {
        // With the recording still available the engine is taken as the obstacle, otherwise the
        // missing file is.
        footnote_->setText(model.audioAvailable()
                               ? QStringLiteral("To transcribe it again in another language, choose a model that takes "
                                                "one in Settings.")
                               : QStringLiteral("The recording is no longer where it was, so it cannot be transcribed "
                                                "again from here."));
        return;
    }
    menuButton_->setEnabled(!model.isBusy());
    QMenu* menu = menuButton_->menu();
    menu->clear();
    // Choosing a language starts nothing; it only sets the pending code that the confirmation
    // picks up. The code is copied into the handler, because the notice it came from ends with
    // this function.
    const auto choose = [this](QMenu* into, const std::string& code) {
        QAction* action = into->addAction(qtext(displayName(code)));
        connect(action, &QAction::triggered, this, [this, code] { signals_.model().setPendingRetranscribe(code); });
    };
    // The suggestion stands alone above the separator, one click away; the rest go into a submenu.
    if (notice->suggested) {
        choose(menu, *notice->suggested);
        menu->addSeparator();
    }
    QMenu* others = menu->addMenu(QStringLiteral("Other languages"));
    for (const auto& code : otherLanguages(*notice)) choose(others, code);
}

// The box is a direct child, so its geometry is already in this widget's coordinates. Children are
// painted after their parent, which puts the colour behind the text and the button.
void LanguageNoticeView::paintEvent(QPaintEvent* event) {
    QWidget::paintEvent(event);
    if (!showsNotice_) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor wash = namedColor(NamedColor::warningOrange);
    wash.setAlphaF(0.12f);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(box_->geometry()), 10, 10);
    painter.fillPath(shape, wash);
}

// ----- Confirmation -----

QString RetranscribeConfirmation::title(const std::string& code) {
    return QStringLiteral("Transcribe again as %1?").arg(qtext(LanguageNoticeView::displayName(code)));
}

// Returns null when nothing is pending. Otherwise the box is already open and deletes itself once
// closed, so the caller must neither delete it nor hold on to the pointer after that.
QMessageBox* RetranscribeConfirmation::present(ModelSignals& modelSignals, QWidget* window) {
    const auto pending = modelSignals.model().pendingRetranscribe();
    if (!pending) return nullptr;
    auto* question = new QMessageBox(QMessageBox::Question, title(*pending), title(*pending), QMessageBox::NoButton, window);
    question->setInformativeText(
        QStringLiteral("The new transcript replaces this one in the window, with its speaker names, edits and review "
                       "decisions. The saved file changes only when you save."));
    QPushButton* again = question->addButton(QStringLiteral("Transcribe Again"), QMessageBox::AcceptRole);
    QPushButton* cancel = question->addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
    // Enter accepts and Escape cancels; neither depends on the order of the buttons.
    question->setDefaultButton(again);
    question->setEscapeButton(cancel);
    question->setWindowModality(Qt::WindowModal);
    question->setAttribute(Qt::WA_DeleteOnClose);
    // The handler runs after this function has returned, so the ModelSignals object has to outlive
    // the box. The code is copied, so the language started is the one named in the question even
    // if the pending one changes meanwhile.
    ModelSignals* signals = &modelSignals;
    const std::string code = *pending;
    QObject::connect(question, &QMessageBox::finished, question, [signals, question, again, code] {
        AppModel& model = signals->model();
        // Only this button starts the transcription; Cancel, Escape and closing the window all
        // skip it. The pending code is cleared afterwards, and only if retranscribe has not
        // already done so, which avoids a needless second change.
        if (question->clickedButton() == again) {
            model.retranscribe(code);
        }
        // Every way the question closes leaves nothing pending.
        if (model.pendingRetranscribe()) model.setPendingRetranscribe(std::nullopt);
    });
    // Returns at once without waiting for an answer; the outcome arrives in the handler above.
    question->open();
    return question;
}

// ----- Refresher -----

std::string LanguageCapabilitiesRefresher::currentKey(const ModelManager* models) {
    // The key is the speech choice followed by one digit per model. "automatic" with three models,
    // the first and last installed, gives "automatic101". The digits go by position, so a changed
    // order of models can change the key as well.
    std::string key = platform::UserDefaults::standard().stringForKey(settingsKeys::speechChoice).value_or("automatic");
    // A given manager supplies the installed state from its rows; without one each model in the
    // catalog is looked up in the store.
    if (models) {
        for (const auto& row : models->rows()) key += row.installed ? '1' : '0';
    } else {
        for (const auto& info : ModelStore::catalog()) key += ModelStore::isInstalled(info.id) ? '1' : '0';
    }
    return key;
}

void LanguageCapabilitiesRefresher::check(AppModel& model, const ModelManager* models) {
    std::string key = currentKey(models);
    // An unchanged key ends the check here, so repeated calls do not make the model refresh again.
    if (key_ == key) return;
    // Stored before the model is told, so a check that comes in during the refresh finds the same
    // key and stops.
    key_ = std::move(key);
    model.refreshLanguageCapabilities();
}

} // namespace vellacord::app
