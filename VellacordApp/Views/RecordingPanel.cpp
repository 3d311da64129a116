/*
 * Lays a dimmed overlay with a centred card over its parent widget and keeps that card in step
 * with the app model. Two signals drive it: meterChanged feeds the time label and the level bar,
 * while changed leads to refresh(), which picks the recording or paused face and the microphone or
 * call meters. Clicks leave through the Actions callbacks, so the panel itself does not change the
 * model. The constructor must create every widget before its closing refresh(), because refresh()
 * uses them without null checks.
 */
#include "VellacordApp/Views/RecordingPanel.hpp"

#include <QEvent>
#include <QFontDatabase>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QVBoxLayout>

#include "VellacordApp/Shell/ModelSignals.hpp"
#include "VellacordApp/Shell/Symbols.hpp"
#include "VellacordApp/Views/CallMeters.hpp"
#include "VellacordApp/Views/LevelBar.hpp"
#include "VellacordApp/Views/ViewStyle.hpp"
#include "VellacordCore/Export/TimeFormat.hpp"

namespace vellacord::app {

RecordingElapsedText::RecordingElapsedText(ModelSignals& modelSignals, QWidget* parent) : QLabel(parent) {
    // A fixed-pitch font gives every digit the same width, so the centred time does not shift
    // sideways as it counts.
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPointSize(44);
    font.setWeight(QFont::Light);
    setFont(font);
    setAlignment(Qt::AlignCenter);
    AppModel& model = modelSignals.model();
    auto show = [this, &model] { setText(QString::fromStdString(TimeFormat::clock(model.meter().elapsed()))); };
    // meterChanged reports which meter field moved. Level changes are ignored here, so the text is
    // set again only when the elapsed time changes.
    connect(&modelSignals, &ModelSignals::meterChanged, this, [show](int field) {
        if (field == static_cast<int>(RecordingMeter::Field::elapsed)) show();
    });
    // The signal reports changes only, so the first text has to be set by hand.
    show();
}

MicrophoneMeter::MicrophoneMeter(ModelSignals& modelSignals, QWidget* parent) : QWidget(parent) {
    installLevelBarAccessibility();
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    bar_ = new LevelBar(300, 8, namedColor(NamedColor::brandAccent), QStringLiteral("Microphone"), this);
    layout->addWidget(bar_, 0, Qt::AlignCenter);
    AppModel& model = modelSignals.model();
    // Unlike the elapsed label, this ignores the field number and reads the level again on each
    // meter change.
    connect(&modelSignals, &ModelSignals::meterChanged, this, [this, &model] { bar_->setLevel(model.meter().youLevel()); });
    bar_->setLevel(model.meter().youLevel());
}

// The parent must not be null: it is dereferenced for the event filter and for the first geometry.
RecordingPanel::RecordingPanel(ModelSignals& modelSignals, Actions actions, QWidget* parent)
    : QWidget(parent), signals_(modelSignals), actions_(std::move(actions)) {
    setObjectName(QStringLiteral("RecordingPanel"));
    setAttribute(Qt::WA_StyledBackground, false);
    // The panel follows its parent by hand instead of through a layout. The filter lets
    // eventFilter() see the parent's resizes, and setGeometry() covers the size it has now.
    parent->installEventFilter(this);
    setGeometry(parent->rect());

    auto* outer = new QVBoxLayout(this);
    auto* card = new QFrame(this);
    card->setObjectName(QStringLiteral("RecordingCard"));
    // The id selector limits the background and the rounded corners to the card; a bare rule would
    // also style the widgets inside it.
    card->setStyleSheet(QStringLiteral("#RecordingCard { background: palette(window); border-radius: 16px; }"));
    outer->addStretch();
    outer->addWidget(card, 0, Qt::AlignCenter);
    outer->addStretch();

    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(28, 28, 28, 28);
    column->setSpacing(18);

    auto* header = new QHBoxLayout;
    header->setSpacing(10);
    dot_ = new QWidget(card);
    // The side of 12 goes with the 6px radius set in refresh(): half the side makes the square a
    // circle. Change both together.
    dot_->setFixedSize(12, 12);
    title_ = new QLabel(card);
    title_->setFont(viewstyle::font(title_->font(), viewstyle::TextStyle::title3, QFont::DemiBold));
    header->addStretch();
    header->addWidget(dot_);
    header->addWidget(title_);
    header->addStretch();
    column->addLayout(header);

    elapsed_ = new RecordingElapsedText(modelSignals, card);
    column->addWidget(elapsed_);

    microphone_ = new MicrophoneMeter(modelSignals, card);
    column->addWidget(microphone_, 0, Qt::AlignHCenter);
    microphoneHint_ = viewstyle::captionLabel(
        QStringLiteral("If the bar stays flat, check that the right microphone is selected in Settings, Sound, Input."),
        card, 320);
    column->addWidget(microphoneHint_, 0, Qt::AlignHCenter);
    callMeters_ = new CallMeters(modelSignals, card);
    column->addWidget(callMeters_, 0, Qt::AlignHCenter);

    pausedNote_ = viewstyle::captionLabel(
        QStringLiteral("Nothing is recorded until you resume. The pause is marked in the transcript's timeline."), card,
        320);
    column->addWidget(pausedNote_, 0, Qt::AlignHCenter);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(12);
    discard_ = new QPushButton(QStringLiteral("Discard"), card);
    discard_->setToolTip(QStringLiteral("Stop and move the recording to the Trash"));
    pause_ = new QPushButton(card);
    stop_ = new QPushButton(symbolIcon("stop.fill"), QStringLiteral("Stop and transcribe"), card);
    viewstyle::makeProminent(stop_, namedColor(NamedColor::brandAccent));
    // Outside a QDialog the default mark does not make Return click the button; keyPressEvent()
    // does that here.
    stop_->setDefault(true);
    viewstyle::padButton(discard_);
    // Wide enough for either title.
    pause_->setText(QStringLiteral("Resume"));
    // This title and icon are only there while the button is padded. The refresh() at the end of
    // the constructor replaces them with those of the current state.
    pause_->setIcon(symbolIcon("record.circle"));
    viewstyle::padButton(pause_);
    // Decided once, from the callback given at construction. It also decides whether Return works,
    // since keyPressEvent() asks isEnabled(). The other two buttons stay enabled without a
    // callback, and their clicks then do nothing.
    stop_->setEnabled(static_cast<bool>(actions_.stopAndTranscribe));
    buttons->addStretch();
    buttons->addWidget(discard_);
    buttons->addWidget(pause_);
    buttons->addWidget(stop_);
    buttons->addStretch();
    column->addLayout(buttons);
    column->addWidget(viewstyle::captionLabel(
                          QStringLiteral("Only record people who have agreed to it. The recording stays on this computer."),
                          card, 380),
                      0, Qt::AlignHCenter);

    connect(discard_, &QPushButton::clicked, this, [this] {
        if (actions_.discard) actions_.discard();
    });
    connect(pause_, &QPushButton::clicked, this, [this] {
        if (actions_.togglePause) actions_.togglePause();
    });
    connect(stop_, &QPushButton::clicked, this, [this] {
        if (actions_.stopAndTranscribe) actions_.stopAndTranscribe();
    });
    // These are the two model fields refresh() reads. If it comes to depend on another one, that
    // field must be added here or the card will show an old state.
    connect(&modelSignals, &ModelSignals::changed, this, [this](int field) {
        using Field = AppModel::Field;
        if (field == static_cast<int>(Field::isRecordingPaused) || field == static_cast<int>(Field::isCallRecording))
            refresh();
    });
    // Lets the panel itself take the focus by click or Tab, so that it can receive Return when no
    // button has the focus.
    setFocusPolicy(Qt::StrongFocus);
    refresh();
}

// Sets everything that depends on the state from the model's two flags and keeps nothing from the
// previous face, so it can be called at any time and repeatedly. The flags are independent: a
// paused call shows "Paused", the Resume button, the paused note and the call meters, with the
// microphone bar and its hint hidden.
void RecordingPanel::refresh() {
    const AppModel& model = signals_.model();
    const bool paused = model.isRecordingPaused();
    const bool call = model.isCallRecording();
    title_->setText(paused ? QStringLiteral("Paused") : QStringLiteral("Recording"));
    const QColor dotColor = paused ? namedColor(NamedColor::secondary) : namedColor(NamedColor::recordingRed);
    // name() yields #rrggbb without alpha, so the style sheet gets an opaque color; the dotColor
    // property holds the complete QColor.
    dot_->setStyleSheet(QStringLiteral("background: %1; border-radius: 6px;").arg(dotColor.name()));
    dot_->setProperty("dotColor", dotColor);
    pause_->setText(paused ? QStringLiteral("Resume") : QStringLiteral("Pause"));
    pause_->setIcon(symbolIcon(paused ? "record.circle" : "pause.fill"));
    pause_->setProperty("symbol", paused ? QStringLiteral("record.circle") : QStringLiteral("pause.fill"));
    pause_->setToolTip(paused ? QStringLiteral("Resume recording (%1)").arg(viewstyle::pauseRecordingShortcutText())
                              : QStringLiteral("Pause recording (%1)").arg(viewstyle::pauseRecordingShortcutText()));
    pausedNote_->setVisible(paused);
    microphone_->setVisible(!call);
    microphoneHint_->setVisible(!call);
    callMeters_->setVisible(call);
}

void RecordingPanel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // An alpha of 0.35 * 255 = 89.25, cut to 89, darkens the parent and still lets it show
    // through. The card is a child widget, so it is painted after this and is not dimmed.
    painter.fillRect(rect(), QColor(0, 0, 0, static_cast<int>(0.35 * 255)));
}

bool RecordingPanel::eventFilter(QObject* watched, QEvent* event) {
    // Only the parent's resize matters. The event is then passed to the base class and not
    // consumed, so the parent still handles it.
    if (watched == parentWidget() && event->type() == QEvent::Resize) setGeometry(parentWidget()->rect());
    return QWidget::eventFilter(watched, event);
}

void RecordingPanel::keyPressEvent(QKeyEvent* event) {
    // Return anywhere on the panel is the default action.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && stop_->isEnabled()) {
        stop_->click();
        return;
    }
    QWidget::keyPressEvent(event);
}

} // namespace vellacord::app
