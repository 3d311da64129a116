/*
 * Collects a find text and its replacement, shows the number of matches while the user types, and
 * passes the pair to the app model. Edits and document changes both lead to update(), which
 * applies the static countText() and isAllowed() to the count line and the button. replace() asks
 * isAllowed() again, closes the sheet and only then changes the document. However the sheet
 * closes, done() resets the model's showReplaceAll flag.
 */
#include "VellacordApp/Views/ReplaceAllSheet.hpp"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "Platform/Foundation/UserDefaults.hpp"
#include "VellacordApp/Shell/ModelSignals.hpp"
#include "VellacordApp/Shell/Symbols.hpp"
#include "VellacordApp/Views/ViewStyle.hpp"
#include "VellacordCore/AppModel/AppModel.hpp"
#include "VellacordCore/Review/ReplaceAll.hpp"

namespace vellacord::app {

// The text checks come first, so the document is searched only for a pair that could be replaced:
// "Jon" with an empty replacement is refused before any counting. The normalized forms serve only
// these comparisons; the model is given the find text as typed.
bool ReplaceAllSheet::isAllowed(const AppModel& model, const std::string& find, const std::string& replacement) {
    const std::string search = ReplaceAll::normalized(find);
    if (search.empty()) return false;
    const std::string corrected = ReplaceAll::normalized(replacement);
    // A Replace All never deletes text, and never replaces a text with itself.
    if (corrected.empty() || corrected == search) return false;
    return model.replaceAllMatchCount(find) > 0;
}

QString ReplaceAllSheet::countText(const AppModel& model, const std::string& find) {
    // A blank find field keeps the line's height.
    if (ReplaceAll::normalized(find).empty()) return QStringLiteral(" ");
    // Reached only with a real find text, so "No matches" does not appear before the user has
    // typed something.
    const int count = model.replaceAllMatchCount(find);
    if (count == 0) return QStringLiteral("No matches");
    return QStringLiteral("%1 matches").arg(count);
}

ReplaceAllSheet::ReplaceAllSheet(ModelSignals& modelSignals, std::shared_ptr<UndoManager> undoManager,
                                 const QString& find, QWidget* parent)
    : QDialog(parent), signals_(modelSignals), undoManager_(std::move(undoManager)) {
    setWindowTitle(QStringLiteral("Find and Replace All"));
    setWindowModality(Qt::WindowModal);
    setFixedWidth(440);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(14);

    auto* title = new QLabel(QStringLiteral("Find and Replace All"), this);
    title->setFont(viewstyle::font(title->font(), viewstyle::TextStyle::body, QFont::DemiBold));
    column->addWidget(title);

    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(10);
    grid->setVerticalSpacing(10);
    // Builds one labelled row and returns its edit. The grid joins the sheet's layout only later,
    // so both widgets are given the sheet as parent here. The label also becomes the accessible
    // name, and as a buddy it is tied to its edit.
    const auto field = [this, grid](int row, const QString& label, const QString& placeholder) {
        auto* caption = new QLabel(label, this);
        caption->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        auto* edit = new QLineEdit(this);
        edit->setPlaceholderText(placeholder);
        edit->setAccessibleName(label);
        caption->setBuddy(edit);
        grid->addWidget(caption, row, 0);
        grid->addWidget(edit, row, 1);
        return edit;
    };
    find_ = field(0, QStringLiteral("Find"), QStringLiteral("Word or phrase"));
    replacement_ = field(1, QStringLiteral("Replace with"), QStringLiteral("Corrected spelling"));
    grid->setColumnStretch(1, 1);
    column->addLayout(grid);

    count_ = viewstyle::captionLabel(QString(), this, 0, viewstyle::TextStyle::callout);
    // The count stays on one line, so a changing number does not alter the height of the sheet.
    count_->setWordWrap(false);
    count_->setAlignment(Qt::AlignLeft);
    count_->setObjectName(QStringLiteral("ReplaceAllCount"));
    column->addWidget(count_);
    auto* rule = viewstyle::captionLabel(
        QStringLiteral("Whole words only, any capitalization. Accents count, so José and Jose are different words."),
        this);
    rule->setAlignment(Qt::AlignLeft);
    column->addWidget(rule);

    auto* wordList = new QVBoxLayout;
    wordList->setSpacing(4);
    addToWordList_ = new QCheckBox(QStringLiteral("Add to word list"), this);
    // Set before toggled is connected, so loading the stored value does not write it back.
    addToWordList_->setChecked(ReplaceAll::addsToWordList(platform::UserDefaults::standard()));
    wordList->addWidget(addToWordList_);
    auto* wordListNote = viewstyle::captionLabel(
        QStringLiteral("Saves the correction in the Dictation dictionary. Dictation uses it, and so does transcribing "
                       "a file unless that is turned off in Settings."),
        this);
    wordListNote->setAlignment(Qt::AlignLeft);
    wordList->addWidget(wordListNote);
    column->addLayout(wordList);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    cancel_ = new QPushButton(QStringLiteral("Cancel"), this);
    // Without this, Return would click Cancel whenever Cancel has the focus.
    cancel_->setAutoDefault(false);
    replace_ = new QPushButton(QStringLiteral("Replace All"), this);
    viewstyle::makeProminent(replace_, namedColor(NamedColor::brandAccent));
    replace_->setDefault(true);
    buttons->addWidget(cancel_);
    buttons->addWidget(replace_);
    column->addLayout(buttons);

    // Filled before textChanged is connected, so this does not trigger a count; the update() at
    // the end of the constructor makes the first one.
    find_->setText(find);
    connect(find_, &QLineEdit::textChanged, this, [this] { update(); });
    connect(replacement_, &QLineEdit::textChanged, this, [this] { update(); });
    // Stored at the moment of the click, so the choice is remembered even if the sheet is then
    // cancelled.
    connect(addToWordList_, &QCheckBox::toggled, this, [](bool on) {
        platform::UserDefaults::standard().set(ReplaceAll::addsToWordListKey, on);
    });
    connect(cancel_, &QPushButton::clicked, this, [this] { reject(); });
    // Goes through the same replace() as the Return key, so both follow the same check and order.
    connect(replace_, &QPushButton::clicked, this, [this] { replace(); });
    // The count follows the document too (an undo in the window while the sheet shows).
    connect(&signals_, &ModelSignals::changed, this, [this](int field) {
        if (field == static_cast<int>(AppModel::Field::turns) || field == static_cast<int>(AppModel::Field::doc)) update();
    });
    // With a word to correct, the replacement is what the user types next.
    (find.trimmed().isEmpty() ? find_ : replacement_)->setFocus();
    update();
}

// Hides QWidget::update() inside this class: a plain update() call here refreshes the count and
// the button and does not request a repaint. The button uses the same isAllowed() as replace(), so
// what it shows and what runs agree.
void ReplaceAllSheet::update() {
    const AppModel& model = signals_.model();
    const std::string find = find_->text().toStdString();
    count_->setText(countText(model, find));
    replace_->setEnabled(isAllowed(model, find, replacement_->text().toStdString()));
}

void ReplaceAllSheet::replace() {
    const std::string find = find_->text().toStdString();
    const std::string replacement = replacement_->text().toStdString();
    // The Return key gets here even when the button is disabled, so the check has to be repeated.
    // A refused pair leaves the sheet open with its texts unchanged.
    if (!isAllowed(signals_.model(), find, replacement)) return;
    const bool addToWordList = addToWordList_->isChecked();
    // Closing comes first: accept() runs done() directly, so the showReplaceAll flag is already
    // cleared when the document changes. The texts and the switch were read before it, but
    // signals_ and undoManager_ are still used after it, so nothing that accept() triggers may
    // delete the sheet on the spot.
    accept();
    signals_.model().replaceAll(find, replacement, addToWordList, undoManager_);
}

// Reached by accept(), reject() and the window's close button alike, which makes it the one place
// to reset the flag.
void ReplaceAllSheet::done(int result) {
    QDialog::done(result);
    // The setter is called only if the flag is still set, so a sheet closed after the model
    // cleared it does not set it a second time.
    if (signals_.model().showReplaceAll()) signals_.model().setShowReplaceAll(false);
}

void ReplaceAllSheet::keyPressEvent(QKeyEvent* event) {
    // Return replaces only when Replace All may run; it never falls through to another button.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        replace();
        return;
    }
    // Everything else keeps QDialog's handling, so Escape still rejects the sheet and passes
    // through done().
    QDialog::keyPressEvent(event);
}

} // namespace vellacord::app
