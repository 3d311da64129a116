/*
 * Offers the languages a speech engine accepts in a combo box and writes the choice to the user
 * defaults. The constructor builds the widgets, refresh decides whether the view is visible, and
 * fill rebuilds the note and the options from the model's capabilities and the stored setting.
 * Data goes one way in each direction: fill only reads the setting, and only a choice by the user
 * writes it.
 */
#include "VellacordApp/Views/LanguagePickerView.hpp"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "Platform/Foundation/UserDefaults.hpp"
#include "VellacordApp/Shell/ModelSignals.hpp"
#include "VellacordApp/Views/ViewStyle.hpp"
#include "VellacordCore/AppModel/AppModel.hpp"
#include "VellacordCore/Settings/SpeechChoice.hpp"

namespace vellacord::app {

std::string LanguagePickerView::selection(const LanguageCapabilities& capabilities, const std::string& stored) {
    // An engine that takes no hint shows Automatic even when a language is stored, and so does a
    // stored language without a match.
    if (!capabilities.acceptsHint || stored.empty()) return {};
    return capabilities.match(stored).value_or("");
}

LanguagePickerView::LanguagePickerView(ModelSignals& modelSignals, QWidget* parent)
    : QWidget(parent), signals_(modelSignals) {
    // The note wraps within the picker's width; without a width of its own it would wrap to a sliver.
    setFixedWidth(460);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 4, 0, 0);
    column->setSpacing(6);

    pickerRow_ = new QWidget(this);
    auto* row = new QHBoxLayout(pickerRow_);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    auto* title = new QLabel(QStringLiteral("Language of the recording"), pickerRow_);
    picker_ = new QComboBox(pickerRow_);
    picker_->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    picker_->setToolTip(QStringLiteral("The language spoken in the next recording or file you open"));
    title->setBuddy(picker_);
    row->addStretch();
    row->addWidget(title);
    row->addWidget(picker_);
    row->addStretch();
    column->addWidget(pickerRow_);

    note_ = viewstyle::captionLabel(QString(), this, 0, viewstyle::TextStyle::footnote);
    column->addWidget(note_);

    // QComboBox emits activated only when the user picks an option, so filling the list from code
    // can never overwrite the setting.
    connect(picker_, &QComboBox::activated, this, [this](int index) {
        // The option's tag as it stands: "" for Automatic.
        const std::string code = picker_->itemData(index).toString().toStdString();
        platform::UserDefaults::standard().set(settingsKeys::transcriptionLanguage, code);
    });
    connect(&signals_, &ModelSignals::changed, this, [this](int field) {
        if (field == static_cast<int>(AppModel::Field::languageCapabilities)) refresh();
    });
    refresh();
}

void LanguagePickerView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    fill();
}

void LanguagePickerView::refresh() {
    // Showing the view may already run fill through showEvent, but a view that is visible gets no
    // such event, hence the call below.
    setVisible(signals_.model().languageCapabilities().has_value());
    fill();
}

void LanguagePickerView::fill() {
    const auto& capabilities = signals_.model().languageCapabilities();
    // The old note and options stay in place here; refresh has hidden the view in this case.
    if (!capabilities) return;
    const LanguagePicker languages(*capabilities);
    note_->setText(QString::fromStdString(languages.noteText()));
    // The empty state centres this view at its size hint, which knows nothing of wrapped lines.
    note_->setMinimumHeight(note_->heightForWidth(width()));
    pickerRow_->setVisible(languages.isEnabled());
    // The note is already up to date at this point; the options are not needed while their row is
    // hidden.
    if (!languages.isEnabled()) return;

    const std::string shown =
        selection(*capabilities, platform::UserDefaults::standard().stringForKey(settingsKeys::transcriptionLanguage).value_or(""));
    // Clearing and adding items moves the current index; the picker stays silent about it until
    // this function ends.
    const QSignalBlocker quiet(picker_);
    picker_->clear();
    for (const auto& option : languages.options()) {
        picker_->addItem(QString::fromStdString(option.name), QString::fromStdString(option.id()));
        // The first item added becomes current by itself, so if no id matches, the first option
        // stays selected.
        if (option.id() == shown) picker_->setCurrentIndex(picker_->count() - 1);
    }
}

} // namespace vellacord::app
