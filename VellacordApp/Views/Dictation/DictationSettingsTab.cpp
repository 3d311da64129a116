/*
 * Builds the Dictation settings page and keeps its controls in step with what is stored. A user's
 * click goes to the dictation port, or for the file dictionary straight to the user defaults; the
 * page then shows the result by reading everything again in refresh(). That refresh runs once at
 * the end of construction, after each change on the port's state topic, and directly after the two
 * actions that do not rely on that topic. The controls hold no settings of their own, so the
 * stored values win over what a control happens to show.
 */
#include "VellacordApp/Views/Dictation/DictationSettingsTab.hpp"

#include <QHBoxLayout>

#include <nlohmann/json.hpp>

#include "Platform/Foundation/UserDefaults.hpp"
#include "VellacordApp/Shell/Symbols.hpp"
#include "VellacordApp/Views/Dictation/DictationPort.hpp"
#include "VellacordApp/Views/ViewStyle.hpp"
#include "VellacordCore/Settings/SpeechChoice.hpp"

namespace vellacord::app {

namespace {

// One entry of the history picker: the text shown and the number of days handed to the service.
struct KeepForChoice {
    const char* label;
    std::int64_t days;
};

// Zero days stands for keeping entries without a time limit. The order here is the order in the
// picker.
constexpr KeepForChoice keepForChoices[] = {{"30 days", 30}, {"90 days", 90}, {"1 year", 365}, {"Until I delete it", 0}};

// "dictionaryForTranscription": a stored Boolean, else on.
bool dictionaryForFiles(const platform::UserDefaults& defaults) {
    // A missing value and one of another type both count as on; only a stored false turns the
    // dictionary off. A stored string "no", for example, still gives true.
    const auto stored = defaults.objectForKey(settingsKeys::dictionaryForTranscription);
    return !stored || !stored->is_boolean() || stored->get<bool>();
}

} // namespace

// The widgets come first, then the connections, then the observer and the first refresh(), because
// refresh() touches nearly every control made here. defaults is kept by reference and must outlive
// the page.
DictationSettingsTab::DictationSettingsTab(std::shared_ptr<DictationPort> service, platform::UserDefaults& defaults,
                                           QWidget* parent)
    : QWidget(parent), service_(std::move(service)), defaults_(defaults) {
    auto* layout = new QVBoxLayout(this);

    QVBoxLayout* dictation = settingsui::section(layout, QStringLiteral("Dictation"));
    QLabel* explanation = settingsui::caption(
        QStringLiteral("Press %1 in any app, speak, and press it again. The text is typed where your cursor is. It uses "
                       "the speech engine chosen under Models. The recording is deleted as soon as it is transcribed.")
            .arg(QString::fromStdString(service_->shortcutName())));
    explanation->setFont(viewstyle::font(font(), viewstyle::TextStyle::callout));
    dictation->addWidget(explanation);
    autoType_ = new QCheckBox(QStringLiteral("Type the text into the app in front"));
    autoType_->setObjectName(QStringLiteral("dictationAutoType"));
    dictation->addWidget(autoType_);
    // The label and the button share one container widget, so refresh() can show or hide the whole
    // row with a single call.
    accessibilityRow_ = new QWidget;
    accessibilityRow_->setObjectName(QStringLiteral("accessibilityRow"));
    auto* accessRow = new QHBoxLayout(accessibilityRow_);
    accessRow->setContentsMargins(0, 0, 0, 0);
    auto* needs = new QLabel(QStringLiteral("Typing needs Accessibility access. Without it, the text is copied to the "
                                            "clipboard."));
    needs->setWordWrap(true);
    needs->setFont(viewstyle::font(font(), viewstyle::TextStyle::caption));
    allow_ = new QPushButton(QStringLiteral("Allow…"));
    allow_->setObjectName(QStringLiteral("allowAccessibility"));
    accessRow->addWidget(needs, 1);
    accessRow->addWidget(allow_);
    dictation->addWidget(accessibilityRow_);
    // Starts empty and hidden; text is put in only by the answer to the "Allow…" button.
    reason_ = settingsui::caption({});
    reason_->setObjectName(QStringLiteral("accessibilityReason"));
    viewstyle::setTextColor(reason_, namedColor(NamedColor::warningOrange));
    reason_->hide();
    dictation->addWidget(reason_);

    QVBoxLayout* files = settingsui::section(layout, QStringLiteral("Transcribing files"));
    dictionary_ = new QCheckBox(QStringLiteral("Use the dictionary when I transcribe a file"));
    dictionary_->setObjectName(QStringLiteral("dictionaryForTranscription"));
    files->addWidget(dictionary_);
    files->addWidget(settingsui::caption(QStringLiteral(
        "The dictation dictionary is one word list for both. Words with a \"heard\" form are corrected after "
        "transcription. Every written form is also passed to PocketSphinx and to Whisper as a hint, which helps but is "
        "not a guarantee. Parakeet takes no hints, so it gets the corrections only. The list never leaves this "
        "computer.")));

    QVBoxLayout* history = settingsui::section(layout, QStringLiteral("History"));
    keepHistory_ = new QCheckBox(QStringLiteral("Keep a history of what I dictate"));
    keepHistory_->setObjectName(QStringLiteral("dictationKeepHistory"));
    history->addWidget(keepHistory_);
    auto* keepForRow = new QHBoxLayout;
    auto* keepForLabel = new QLabel(QStringLiteral("Keep it for"));
    keepFor_ = new QComboBox;
    keepFor_->setObjectName(QStringLiteral("dictationHistoryDays"));
    // The days are stored as qlonglong, the same type refresh() searches for, so that findData can
    // match them.
    for (const auto& choice : keepForChoices)
        keepFor_->addItem(QString::fromUtf8(choice.label), QVariant::fromValue<qlonglong>(choice.days));
    keepForLabel->setBuddy(keepFor_);
    keepForRow->addWidget(keepForLabel);
    keepForRow->addWidget(keepFor_);
    keepForRow->addStretch();
    history->addLayout(keepForRow);
    history->addWidget(settingsui::caption(QStringLiteral(
        "History is text only and stays in the application's data folder on this computer. Turning it off deletes "
        "what is saved.")));
    passwordNotice_ = settingsui::caption({});
    passwordNotice_->setObjectName(QStringLiteral("passwordFieldNotice"));
    history->addWidget(passwordNotice_);
    layout->addStretch();

    // clicked comes from the user and not from setChecked, so refresh() can set the boxes without
    // writing the values back to the service.
    QObject::connect(autoType_, &QCheckBox::clicked, this, [this](bool on) { service_->setAutoType(on); });
    // Asks again, then shows the reason if there is one. The refresh() comes last because it hides
    // the row and the reason when access turns out to be granted.
    QObject::connect(allow_, &QPushButton::clicked, this, [this] {
        const auto why = service_->recheckAccessibility();
        reason_->setText(why ? QString::fromStdString(*why) : QString());
        reason_->setVisible(why.has_value());
        refresh();
    });
    QObject::connect(dictionary_, &QCheckBox::clicked, this, [this](bool on) {
        // This setting is written to the defaults and not through the port, so the page refreshes
        // itself here instead of waiting for the state topic.
        defaults_.set(settingsKeys::dictionaryForTranscription, on);
        refresh();
    });
    QObject::connect(keepHistory_, &QCheckBox::clicked, this, [this](bool on) { service_->setKeepHistory(on); });
    // activated fires for a choice made by the user, not for setCurrentIndex, so refreshing the
    // picker does not store a period.
    QObject::connect(keepFor_, &QComboBox::activated, this, [this](int index) {
        service_->setHistoryDays(keepFor_->itemData(index).toLongLong());
    });
    // Linked only now that the controls exist, since a notification leads straight into refresh().
    links_.add(service_->observers(DictationPort::Topic::state), [this] { refresh(); });
    refresh();
}

// Reads every value again instead of tracking what changed, so it can be called at any time and as
// often as needed.
void DictationSettingsTab::refresh() {
    autoType_->setChecked(service_->autoType());
    // Access matters only while automatic typing is on; with it off, the row stays hidden even if
    // typing would not work.
    const bool needsAccess = service_->autoType() && !service_->accessibilityAllowed();
    accessibilityRow_->setVisible(needsAccess);
    // The reason is hidden here but not shown here, so one that "Allow…" brought up stays through
    // later refreshes for as long as access is still needed.
    if (!needsAccess) reason_->hide();
    dictionary_->setChecked(dictionaryForFiles(defaults_));
    keepHistory_->setChecked(service_->keepHistory());
    // A period the picker does not offer shows no choice.
    keepFor_->setCurrentIndex(keepFor_->findData(QVariant::fromValue<qlonglong>(service_->historyDays())));
    // The period has no effect to offer while no history is kept, so the picker is disabled but
    // still shows the stored value.
    keepFor_->setEnabled(service_->keepHistory());
    // The notice is asked for on each refresh, so it appears or goes away if the service's answer
    // changes while the page is open.
    const auto notice = service_->passwordFieldNotice();
    passwordNotice_->setText(notice ? QString::fromStdString(*notice) : QString());
    passwordNotice_->setVisible(notice.has_value());
}

} // namespace vellacord::app
