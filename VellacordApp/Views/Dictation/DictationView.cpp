/*
 * Assembles the dictation window and drives its status bar. A press on the main button starts or
 * finishes a recording according to the service's current phase, and the change comes back through
 * the port's observers, which make the bar read the state again. Changes to state or library
 * rebuild the whole bar, style picker included, while level changes move only the meter. The
 * window gives the same port to the bar and to all five tabs, so they meet in the service and not
 * in each other.
 */
#include "VellacordApp/Views/Dictation/DictationView.hpp"

#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTabWidget>

#include "Platform/Foundation/UserDefaults.hpp"
#include "VellacordApp/Shell/QtPanels.hpp"
#include "VellacordApp/Shell/Symbols.hpp"
#include "VellacordApp/Views/Dictation/DictationPort.hpp"
#include "VellacordApp/Views/Dictation/DictationWidgets.hpp"
#include "VellacordApp/Views/Dictation/DictionaryTab.hpp"
#include "VellacordApp/Views/Dictation/InsightsTab.hpp"
#include "VellacordApp/Views/Dictation/SnippetsTab.hpp"
#include "VellacordApp/Views/Dictation/StylesTab.hpp"
#include "VellacordApp/Views/LevelBar.hpp"

namespace vellacord::app {

namespace {

constexpr int stylePickerWidth = 220;
constexpr int levelMeterWidth = 80;

} // namespace

// Creates the controls, connects them to the port and registers the observers before the first
// refresh() fills in texts, visibility and styles.
StatusBar::StatusBar(std::shared_ptr<DictationPort> service, QWidget* parent)
    : QWidget(parent), service_(std::move(service)) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* row = new QHBoxLayout;
    row->setContentsMargins(10, 10, 10, 10);
    row->setSpacing(12);
    main_ = new QPushButton;
    main_->setObjectName(QStringLiteral("dictateButton"));
    meter_ = new LevelBar(levelMeterWidth, 8, namedColor(NamedColor::brandAccent), QStringLiteral("Microphone"));
    meter_->setObjectName(QStringLiteral("microphoneLevel"));
    meter_->setAccessibleName(QStringLiteral("Microphone level"));
    cancel_ = new QPushButton(QStringLiteral("Cancel"));
    cancel_->setObjectName(QStringLiteral("cancelDictation"));
    // The shortcut's name is read once, here; refresh() does not update it.
    hint_ = dictationui::secondaryText(
        QStringLiteral("or press %1 in any app").arg(QString::fromStdString(service_->shortcutName())),
        viewstyle::TextStyle::caption);
    // Word wrap is switched off again because the hint shares one row with the buttons and should
    // stay on a single line.
    hint_->setWordWrap(false);
    auto* styleLabel = new QLabel(QStringLiteral("Style"));
    style_ = new QComboBox;
    style_->setObjectName(QStringLiteral("stylePicker"));
    style_->setFixedWidth(stylePickerWidth);
    styleLabel->setBuddy(style_);
    row->addWidget(main_);
    row->addWidget(meter_);
    row->addWidget(cancel_);
    row->addWidget(hint_);
    row->addStretch();
    row->addWidget(styleLabel);
    row->addWidget(style_);
    column->addLayout(row);
    message_ = dictationui::secondaryText({}, viewstyle::TextStyle::callout);
    message_->setObjectName(QStringLiteral("dictationMessage"));
    message_->setContentsMargins(12, 0, 12, 8);
    // Lets the user select and copy the message, for instance an error text.
    message_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    column->addWidget(message_);

    QObject::connect(main_, &QPushButton::clicked, this, [this] {
        // The phase at the moment of the press decides.
        switch (service_->phase()) {
        case DictationPort::Phase::idle: service_->beginRecording(); break;
        case DictationPort::Phase::recording: service_->finishRecording(); break;
        // Nothing can be started or finished while a recording is being turned into text. The
        // button is disabled then, and this case covers a press that still arrives.
        case DictationPort::Phase::transcribing: break;
        }
    });
    QObject::connect(cancel_, &QPushButton::clicked, this, [this] { service_->cancel(); });
    // currentIndexChanged also fires when code changes the picker. filling_ shuts out the changes
    // made by refresh(), and a negative index means that nothing is selected.
    QObject::connect(style_, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (filling_ || index < 0) return;
        const std::string id = style_->itemData(index).toString().toStdString();
        // Storing a style the service already has would only set off another round of
        // notifications.
        if (id != service_->styleID()) service_->setStyleID(id);
    });
    links_.add(service_->observers(DictationPort::Topic::state), [this] { refresh(); });
    links_.add(service_->observers(DictationPort::Topic::library), [this] { refresh(); });
    // The level changes many times a second while recording. A full refresh() for each change
    // would empty and refill the style picker, even while the user has it open.
    links_.add(service_->observers(DictationPort::Topic::level),
               [this] { meter_->setLevel(static_cast<float>(service_->level())); });
    refresh();
}

// Brings the whole bar in line with the service: first the parts that depend on the phase, then
// the style picker, then the message.
void StatusBar::refresh() {
    const DictationPort::Phase phase = service_->phase();
    switch (phase) {
    case DictationPort::Phase::idle:
        main_->setText(QStringLiteral("Start dictating"));
        main_->setIcon(symbolIcon("mic"));
        break;
    case DictationPort::Phase::recording:
        main_->setText(QStringLiteral("Stop and type"));
        main_->setIcon(symbolIcon("stop.circle.fill"));
        break;
    case DictationPort::Phase::transcribing:
        main_->setText(QStringLiteral("Transcribing…"));
        main_->setIcon(symbolIcon("ellipsis"));
        break;
    }
    // The button is off only while transcribing. Cancel is shown in both busy phases, so a
    // transcription can be cancelled although the main button is disabled.
    main_->setEnabled(phase != DictationPort::Phase::transcribing);
    meter_->setVisible(phase == DictationPort::Phase::recording);
    // Set here too, so that a meter just made visible does not start with the level of an earlier
    // recording.
    meter_->setLevel(static_cast<float>(service_->level()));
    cancel_->setVisible(phase != DictationPort::Phase::idle);

    // Emptying and refilling the picker changes its index: the first item added to an empty picker
    // becomes the current one. Without this flag that would store the first style as the user's
    // choice on every refresh.
    filling_ = true;
    const auto styles = service_->library().allStyles();
    style_->clear();
    for (const auto& style : styles)
        style_->addItem(QString::fromStdString(style.displayName()), QString::fromStdString(style.id));
    // An id that names no style shows the style dictation falls back to.
    int current = style_->findData(QString::fromStdString(service_->styleID()));
    // The picker then shows the fallback while the stored id stays as it is, because filling_ is
    // still set. With a stored id "x" that no style has, the library's answer for "x" decides
    // which item is selected.
    if (current < 0) current = style_->findData(QString::fromStdString(service_->library().style(service_->styleID()).id));
    style_->setCurrentIndex(current);
    // Cleared only after the final selection, so that this last index change is not taken for a
    // user's choice either.
    filling_ = false;

    const auto message = service_->message();
    message_->setText(message ? QString::fromStdString(*message) : QString());
    message_->setVisible(message.has_value());
}

// Qt::Window makes this a window of its own even when it has a parent. Widgets created here
// without a parent get one when they are added to the layout or to the tabs.
DictationView::DictationView(std::shared_ptr<DictationPort> service, Services services, QWidget* parent)
    : QWidget(parent, Qt::Window), service_(std::move(service)) {
    setWindowTitle(QStringLiteral("Dictation"));
    setMinimumSize(minimumWidth, minimumHeight);
    resize(defaultWidth, defaultHeight);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    statusBar_ = new StatusBar(service_);
    layout->addWidget(statusBar_);
    auto* divider = new QFrame;
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Sunken);
    layout->addWidget(divider);
    tabs_ = new QTabWidget;
    tabs_->setDocumentMode(true);
    // The stretch gives the tabs all the height that the bar and the divider do not need.
    layout->addWidget(tabs_, 1);
    // A null pointer selects the standard defaults, so a caller may leave that field out.
    platform::UserDefaults& defaults = services.defaults ? *services.defaults : platform::UserDefaults::standard();
    tabs_->addTab(new HistoryTab(service_, services.confirm), symbolIcon("clock"), QStringLiteral("History"));
    tabs_->addTab(new InsightsTab(service_, defaults, services.clock), symbolIcon("chart.bar"), QStringLiteral("Insights"));
    tabs_->addTab(new DictionaryTab(service_, services.panels), symbolIcon("character.book.closed"),
                  QStringLiteral("Dictionary"));
    tabs_->addTab(new SnippetsTab(service_), symbolIcon("text.badge.plus"), QStringLiteral("Snippets"));
    tabs_->addTab(new StylesTab(service_), symbolIcon("textformat"), QStringLiteral("Styles"));
    tabs_->setCurrentIndex(0);
}

// The clock is not set here and keeps its default, the current time.
DictationView::Services DictationView::applicationServices() {
    Services services;
    services.panels = std::make_shared<QtPanels>();
    // Blocks until the user answers and returns true only for the action button. Cancel, Escape
    // and closing the box all give false, so nothing is deleted without a clear yes.
    services.confirm = [](QWidget* parent, const QString& title, const QString& message, const QString& action) {
        QMessageBox box(QMessageBox::Warning, title, title, QMessageBox::NoButton, parent);
        box.setInformativeText(message);
        // Keeps Qt from guessing whether the main text is rich text, so characters such as "<" are
        // shown as they are.
        box.setTextFormat(Qt::PlainText);
        QPushButton* destructive = box.addButton(action, QMessageBox::DestructiveRole);
        box.addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
        box.exec();
        return box.clickedButton() == destructive;
    };
    services.defaults = &platform::UserDefaults::standard();
    return services;
}

} // namespace vellacord::app
