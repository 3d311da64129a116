/*
 * Offers one interrupted recording and turns the user's choice into calls on the app model. Later
 * and a successful discard end in finish(), which sets handled_ and closes the sheet; starting a
 * recovery leaves it open. Closing passes through done(), where handled_ decides whether the model
 * is also told to dismiss the entry. The model's isRecovering flag is shared by all paths: while
 * it is set, the buttons are disabled and an unhandled sheet refuses to close.
 */
#include "VellacordApp/Views/RecoverySheet.hpp"

#include <algorithm>

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

#include "VellacordApp/Shell/FileManager.hpp"
#include "VellacordApp/Shell/ModelSignals.hpp"
#include "VellacordApp/Shell/Symbols.hpp"
#include "VellacordApp/Views/ConsentSection.hpp"
#include "VellacordApp/Views/ViewStyle.hpp"
#include "VellacordCore/AppModel/AppModel.hpp"
#include "VellacordCore/Recording/RecordingRecovery.hpp"

namespace vellacord::app {
namespace {

// The one test that picks the wording of the title, the message and the main button. Every state
// other than finished gets the "recover" texts.
bool wasSavedFirst(const RecordingJournal& journal) { return journal.state == RecordingJournal::State::finished; }

// Fills in only what the caller left empty, so single services can be replaced. Afterwards the
// store is always set, which is why the click handlers dereference it without a check.
RecoverySheet::Services withRecoveryDefaults(RecoverySheet::Services services) {
    if (!services.store) services.store = RecordingJournalStore(RecordingJournalStore::defaultRoot());
    if (!services.trash) services.trash = std::make_shared<SystemTrash>();
    if (!services.showFiles)
        services.showFiles = [](const std::vector<std::filesystem::path>& files) { showInFileManager(files); };
    return services;
}

} // namespace

QString RecoverySheet::title(const RecordingJournal& journal) {
    return wasSavedFirst(journal) ? QStringLiteral("Transcribe a saved recording") : QStringLiteral("Recover a recording");
}

QString RecoverySheet::mainButtonTitle(const RecordingJournal& journal) {
    return wasSavedFirst(journal) ? QStringLiteral("Transcribe") : QStringLiteral("Recover recording");
}

QString RecoverySheet::message(const RecordingJournal& journal) {
    // The name and the date go into one arg() call, which replaces both markers in a single pass.
    // With chained calls, a recording named "Take %2" would have its own "%2" replaced by the
    // date.
    const QString name = QString::fromStdString(journal.output);
    const QString started = ConsentSection::logDateText(journal.startedAt.unixSeconds());
    if (wasSavedFirst(journal))
        return QStringLiteral("Vellacord was quit during the recording “%1” (started %2) and saved it first. It has not "
                              "been transcribed yet.")
            .arg(name, started);
    return QStringLiteral("Vellacord closed while recording “%1” (started %2). Recover it to finish the file and "
                          "transcribe it. At most the last few seconds are missing.")
        .arg(name, started);
}

RecoverySheet::RecoverySheet(ModelSignals& modelSignals, RecordingJournal journal, Services services, QWidget* parent)
    : QDialog(parent), signals_(modelSignals), journal_(std::move(journal)),
      services_(withRecoveryDefaults(std::move(services))) {
    // From here on use journal_: the constructor's parameter has been moved from.
    setWindowTitle(title(journal_));
    setWindowModality(Qt::WindowModal);
    // 500 wide, or as wide as the row of buttons needs (their titles are longer here than the
    // Mac's "Show in Finder").
    setMinimumWidth(500);
    setMaximumWidth(640);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(14);

    title_ = new QLabel(title(journal_), this);
    title_->setFont(viewstyle::font(title_->font(), viewstyle::TextStyle::title2, QFont::DemiBold));
    column->addWidget(title_);
    message_ = viewstyle::plainLabel(message(journal_), this);
    message_->setWordWrap(true);
    column->addWidget(message_);

    auto* buttons = new QHBoxLayout;
    discard_ = new QPushButton(QStringLiteral("Discard…"), this);
    viewstyle::setTextColor(discard_, namedColor(NamedColor::recordingRed));
    showFiles_ = new QPushButton(QStringLiteral("Show in File Manager"), this);
    later_ = new QPushButton(QStringLiteral("Later"), this);
    later_->setToolTip(QStringLiteral("Ask again the next time Vellacord opens"));
    main_ = new QPushButton(mainButtonTitle(journal_), this);
    viewstyle::makeProminent(main_, namedColor(NamedColor::brandAccent));
    // Push buttons in a QDialog are auto-default, so Return would click whichever of these has the
    // focus. With that off, Return goes to the main button even while Discard is focused.
    for (QPushButton* button : {discard_, showFiles_, later_}) button->setAutoDefault(false);
    for (QPushButton* button : {discard_, showFiles_, later_, main_}) {
        viewstyle::padButton(button);
        button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }
    main_->setDefault(true);
    buttons->addWidget(discard_);
    buttons->addWidget(showFiles_);
    buttons->addStretch();
    buttons->addWidget(later_);
    buttons->addWidget(main_);
    column->addLayout(buttons);

    connect(discard_, &QPushButton::clicked, this, [this] { confirmDiscard(); });
    connect(showFiles_, &QPushButton::clicked, this, [this] {
        // Looked up at each click, because the files on disk may have changed since the sheet
        // opened. An empty list opens nothing.
        const auto files = journal_.existingFiles();
        if (!files.empty() && services_.showFiles) services_.showFiles(files);
    });
    connect(later_, &QPushButton::clicked, this, [this] {
        // The model puts the entry off first; finish() then marks it handled, so done() does not
        // dismiss it as well.
        signals_.model().putOffInterrupted(journal_.id);
        finish(Outcome::handled);
    });
    connect(main_, &QPushButton::clicked, this, [this] {
        // Keeps a second recovery from starting while one is running.
        if (signals_.model().isRecovering()) return;
        // The controller drops the entry when the recovery ends; the sheet goes once it leaves the list.
        signals_.model().recover(journal_, *services_.store);
    });
    connect(&signals_, &ModelSignals::changed, this, [this](int field) {
        if (field == static_cast<int>(AppModel::Field::isRecovering)) updateEnabled();
    });
    // A recovery may already be running when the sheet is created, and the signal would not report
    // that.
    updateEnabled();
}

void RecoverySheet::updateEnabled() {
    const bool free = !signals_.model().isRecovering();
    for (QPushButton* button : {discard_, showFiles_, later_, main_}) button->setEnabled(free);
}

void RecoverySheet::confirmDiscard() {
    // confirmation_ is a QPointer and the box deletes itself on close, so the pointer becomes null
    // again and a later click can open a new box. While one exists, further clicks do nothing.
    if (signals_.model().isRecovering() || confirmation_) return;
    confirmation_ = new QMessageBox(QMessageBox::Warning, QStringLiteral("Move this recording to the Trash?"),
                                    QStringLiteral("Move this recording to the Trash?"), QMessageBox::NoButton, this);
    confirmation_->setInformativeText(
        QStringLiteral("Its files go to the Trash, where you can still restore them until the Trash is emptied."));
    QPushButton* move = confirmation_->addButton(QStringLiteral("Move to Trash"), QMessageBox::DestructiveRole);
    QPushButton* cancel = confirmation_->addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
    // Return and Escape both lead to Cancel, so moving the files takes a deliberate choice.
    confirmation_->setDefaultButton(cancel);
    confirmation_->setEscapeButton(cancel);
    confirmation_->setAttribute(Qt::WA_DeleteOnClose);
    confirmation_->setWindowModality(Qt::WindowModal);
    connect(confirmation_, &QMessageBox::buttonClicked, this, [this, move](QAbstractButton* clicked) {
        // Cancel emits buttonClicked too; only the "Move to Trash" button goes further.
        if (clicked != move || !services_.trash) return;
        AppModel& model = signals_.model();
        model.discardInterrupted(journal_, *services_.store, *services_.trash);
        // On failure the entry stays (and so does the sheet); the error line says why.
        const bool stillWaiting = std::any_of(model.interruptedRecordings().begin(), model.interruptedRecordings().end(),
                                              [this](const RecordingJournal& entry) { return entry.id == journal_.id; });
        if (!stillWaiting) finish(Outcome::handled);
    });
    // open() returns at once and does not block, so the answer arrives in the handler above.
    confirmation_->open();
}

void RecoverySheet::finish(Outcome outcome) {
    // Must come before accept(), which calls done() directly, and done() reads the flag.
    if (outcome == Outcome::handled) handled_ = true;
    if (confirmation_) confirmation_->close();
    // A sheet that is not visible is only marked as handled; accept() and done() are not run for
    // it.
    if (isVisible()) accept();
}

// accept(), reject(), Escape and the window's close button all arrive here. Unhandled during a
// recovery, the call is dropped and the sheet stays open. Unhandled otherwise, as with Escape, the
// sheet closes and the model dismisses the entry. Once handled, it closes even during a recovery
// and leaves the list alone.
void RecoverySheet::done(int result) {
    AppModel& model = signals_.model();
    // While a recovery runs the sheet stays: its entry is still being dealt with.
    if (model.isRecovering() && !handled_) return;
    QDialog::done(result);
    if (!handled_) model.dismissRecoveryItem();
}

void RecoverySheet::keyPressEvent(QKeyEvent* event) {
    // Return is consumed without effect while the main button is disabled. Other keys, Escape
    // among them, go to QDialog and from there may reach done().
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && !main_->isEnabled()) return;
    QDialog::keyPressEvent(event);
}

} // namespace vellacord::app
