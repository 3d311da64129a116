/*
 * Shows one of two faces, an offer to attach audio or the player's controls, and turns clicks,
 * drags and keys into calls on the model. Two streams lead back: ModelSignals reports a changed
 * document, playing state or speed and leads to refresh(), while the clock's observer leads to
 * showPosition(). refresh() ends in showPosition(), so the times and the slider are written in one
 * place. A drag is the exception to following the clock: between beginScrub() and endScrub() the
 * shown position comes from scrubValue_, and the model is asked to seek on release.
 */
#include "VellacordApp/Views/PlaybackBar.hpp"

#include <algorithm>
#include <cmath>

#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QMenu>
#include <QPushButton>
#include <QShortcut>
#include <QSignalBlocker>
#include <QSlider>
#include <QStackedLayout>
#include <QStyle>
#include <QToolButton>

#include "VellacordApp/Shell/ModelSignals.hpp"
#include "VellacordApp/Shell/Symbols.hpp"
#include "VellacordApp/Views/PauseMarks.hpp"
#include "VellacordApp/Views/ViewStyle.hpp"
#include "VellacordCore/Export/TimeFormat.hpp"

namespace vellacord::app {
namespace {

constexpr int playbackIconSize = 22;

// The desktop's symbolic icons are a light grey; the bar draws them in the text colour.
QIcon playbackIcon(std::string_view symbol, const QWidget* widget) {
    // The symbol is asked for at 44, twice the 22 the button shows. Its colour is read from the
    // palette now, so the icon has to be made again to follow a later palette change.
    return viewstyle::tintedSymbolIcon(symbol, 2 * playbackIconSize, widget->palette().color(QPalette::WindowText));
}

QToolButton* playbackButton(std::string_view symbol, const QString& label, QWidget* parent) {
    auto* button = new QToolButton(parent);
    button->setIcon(playbackIcon(symbol, parent));
    button->setIconSize(QSize(playbackIconSize, playbackIconSize));
    button->setAutoRaise(true);
    button->setToolButtonStyle(Qt::ToolButtonIconOnly);
    button->setFocusPolicy(Qt::TabFocus);
    if (!label.isEmpty()) {
        button->setToolTip(label);
        button->setAccessibleName(label);
    }
    return button;
}

QLabel* playbackTimeLabel(QWidget* parent, Qt::Alignment alignment) {
    auto* label = new QLabel(QStringLiteral("0:00"), parent);
    label->setFont(viewstyle::font(label->font(), viewstyle::TextStyle::caption));
    label->setFixedWidth(52);
    label->setAlignment(alignment | Qt::AlignVCenter);
    return label;
}

QString clockText(double seconds) { return QString::fromStdString(TimeFormat::clock(seconds)); }

// The slider counts whole milliseconds in an int. 2.5 seconds gives 2500; NaN, infinity, zero and
// negative times give 0; 30 days, or 2,592,000,000 ms, is held at 2,147,483,647.
int sliderMilliseconds(double seconds) {
    if (!std::isfinite(seconds) || seconds <= 0) return 0;
    return static_cast<int>(std::min(std::llround(seconds * 1000.0), static_cast<long long>(INT32_MAX)));
}

} // namespace

QString PlaybackBar::rateLabel(float rate) {
    // Rounded to two fraction digits first, then written as short as it reads exactly.
    const double rounded = std::round(static_cast<double>(rate) * 100.0) / 100.0;
    QLocale locale;
    locale.setNumberOptions(QLocale::OmitGroupSeparator);
    //: Playback speed, for example 1.25x
    return locale.toString(rounded, 'f', QLocale::FloatingPointShortest) + QStringLiteral("x");
}

PlaybackBar::PlaybackBar(ModelSignals& modelSignals, QWidget* parent) : QWidget(parent), signals_(modelSignals) {
    setAutoFillBackground(true);
    QPalette barPalette = palette();
    barPalette.setColor(QPalette::Window, barPalette.color(QPalette::Window).darker(104));
    setPalette(barPalette);
    // refresh() fetches this layout through layout() and casts it without a check, so the bar's
    // own layout must remain a QStackedLayout.
    auto* faces = new QStackedLayout(this);

    // Without audio.
    attachFace_ = new QWidget(this);
    auto* attachRow = new QHBoxLayout(attachFace_);
    attachRow->setContentsMargins(28, 10, 28, 10);
    attachRow->setSpacing(14);
    auto* muted = new QLabel(attachFace_);
    muted->setPixmap(viewstyle::tintedSymbol("speaker.slash", 18, namedColor(NamedColor::secondary)));
    auto* noAudio = new QLabel(QStringLiteral("No audio is attached, so you cannot listen back from here."), attachFace_);
    noAudio->setFont(viewstyle::font(noAudio->font(), viewstyle::TextStyle::callout));
    viewstyle::setTextColor(noAudio, namedColor(NamedColor::secondary));
    attachButton_ = new QPushButton(QStringLiteral("Attach audio…"), attachFace_);
    viewstyle::padButton(attachButton_);
    attachRow->addStretch(1);
    attachRow->addWidget(muted);
    attachRow->addWidget(noAudio);
    attachRow->addWidget(attachButton_);
    attachRow->addStretch(1);
    faces->addWidget(attachFace_);

    // With a player.
    playerFace_ = new QWidget(this);
    auto* row = new QHBoxLayout(playerFace_);
    row->setContentsMargins(28, 10, 28, 10);
    row->setSpacing(14);
    backButton_ = playbackButton("gobackward.5", QStringLiteral("Back 5 seconds"), playerFace_);
    playButton_ = playbackButton("play.fill", QString(), playerFace_);
    playButton_->setMinimumWidth(18 + 12);
    forwardButton_ = playbackButton("goforward.5", QStringLiteral("Forward 5 seconds"), playerFace_);
    elapsed_ = playbackTimeLabel(playerFace_, Qt::AlignRight);

    // The slider sits inside its track area so that its knob's centre stops `trackInset` from
    // either end, where the pause marks place the start and the end.
    auto* track = new QWidget(playerFace_);
    auto* trackLayers = new QStackedLayout(track);
    // StackAll keeps both layers visible at once, where the default mode would hide one of them.
    trackLayers->setStackingMode(QStackedLayout::StackAll);
    auto* sliderHolder = new QWidget(track);
    auto* sliderRow = new QHBoxLayout(sliderHolder);
    slider_ = new QSlider(Qt::Horizontal, sliderHolder);
    slider_->setAccessibleName(QStringLiteral("Position"));
    // Positions are in milliseconds: this is the 1 second range that sliderSpan_ starts with, a
    // page step is 5 seconds and an arrow key 1 second.
    slider_->setRange(0, 1000);
    slider_->setPageStep(5000);
    slider_->setSingleStep(1000);
    const int knob = slider_->style()->pixelMetric(QStyle::PM_SliderLength, nullptr, slider_);
    // The knob's centre stops half a knob from the slider's end, and the margin makes up the rest
    // of trackInset. A knob 16 wide gives a margin of 2, and 2 + 8 = 10. A knob wider than 20
    // leaves no margin.
    const int sideMargin = std::max(0, trackInset - knob / 2);
    sliderRow->setContentsMargins(sideMargin, 0, sideMargin, 0);
    sliderRow->addWidget(slider_);
    marks_ = new PauseMarks(track);
    trackLayers->addWidget(sliderHolder);
    trackLayers->addWidget(marks_);
    // The marks have to lie above the slider to be seen on its track. They let mouse events
    // through, so the knob can still be dragged.
    marks_->raise();
    track->setMinimumWidth(120);

    total_ = playbackTimeLabel(playerFace_, Qt::AlignLeft);
    pauseSymbol_ = new QLabel(playerFace_);
    pauseSymbol_->setPixmap(viewstyle::tintedSymbol("pause.circle", 16, namedColor(NamedColor::warningOrange)));
    const QString pauseNote = QStringLiteral("The orange marks on the timeline show where the recording was paused.");
    pauseSymbol_->setToolTip(pauseNote);
    pauseSymbol_->setAccessibleName(pauseNote);

    rateButton_ = new QToolButton(playerFace_);
    rateButton_->setAutoRaise(true);
    rateButton_->setPopupMode(QToolButton::InstantPopup);
    rateButton_->setToolButtonStyle(Qt::ToolButtonTextOnly);
    auto* rateMenu = new QMenu(rateButton_);
    for (const float rate : rates) {
        QAction* action = rateMenu->addAction(rateLabel(rate));
        connect(action, &QAction::triggered, this, [this, rate] { setRate(rate); });
    }
    rateButton_->setMenu(rateMenu);

    row->addWidget(backButton_);
    row->addWidget(playButton_);
    row->addWidget(forwardButton_);
    row->addWidget(elapsed_);
    row->addWidget(track, 1);
    row->addWidget(total_);
    row->addWidget(pauseSymbol_);
    row->addWidget(rateButton_);
    faces->addWidget(playerFace_);

    AppModel& model = signals_.model();
    // These handlers keep a reference to the model, so it must outlive the bar. The jumps pass
    // isPlaying() to seek(), so that paused audio is not asked to start.
    connect(attachButton_, &QPushButton::clicked, this, [&model] { model.presentAttachAudioPanel(); });
    connect(backButton_, &QToolButton::clicked, this,
            [&model] { model.seek(model.clock().time() - 5, model.isPlaying()); });
    connect(forwardButton_, &QToolButton::clicked, this,
            [&model] { model.seek(model.clock().time() + 5, model.isPlaying()); });
    connect(playButton_, &QToolButton::clicked, this, [this] { togglePlayback(); });
    // Space plays and pauses wherever the window has focus, except in text fields, which take
    // printable keys before any shortcut does. The shortcut lives with the play button, so it
    // is off while the bar shows no player.
    space_ = new QShortcut(QKeySequence(Qt::Key_Space), playButton_, nullptr, nullptr, Qt::WindowShortcut);
    connect(space_, &QShortcut::activated, this, [this] { togglePlayback(); });

    // Dragging has three steps: the press starts a scrub, moves change just the shown position,
    // and the release seeks once.
    connect(slider_, &QSlider::sliderPressed, this, [this] { beginScrub(); });
    connect(slider_, &QSlider::sliderMoved, this, [this](int value) {
        scrubValue_ = value / 1000.0;
        showPosition();
    });
    connect(slider_, &QSlider::sliderReleased, this, [this] { endScrub(); });
    // Clicks on the track and the arrow keys move the position at once.
    connect(slider_, &QSlider::actionTriggered, this, [this, &model](int action) {
        // Drags also arrive here as SliderMove; letting them through would seek at every step of
        // the drag.
        if (action == QAbstractSlider::SliderMove || action == QAbstractSlider::SliderNoAction || scrubbing_) return;
        // Qt emits actionTriggered after it has set sliderPosition() but before value() follows,
        // so value() would still give the old place.
        model.seek(slider_->sliderPosition() / 1000.0, model.isPlaying());
    });

    // Added once the controls exist, because showPosition() writes to the labels, the slider and
    // the marks.
    clockToken_ = model.clock().addObserver([this](double) { showPosition(); });
    connect(&signals_, &ModelSignals::changed, this, [this](int field) {
        using Field = AppModel::Field;
        // Other fields change nothing on this bar. The passing time is not among them, as it comes
        // through the clock's observer.
        switch (static_cast<Field>(field)) {
        case Field::doc:
        case Field::isPlaying:
        case Field::rate:
            refresh();
            break;
        default:
            break;
        }
    });
    refresh();
}

// Qt ends the signal connections along with the bar, but the clock's observer is a plain callback
// holding this and has to be removed by hand.
PlaybackBar::~PlaybackBar() { signals_.model().clock().removeObserver(clockToken_); }

void PlaybackBar::togglePlayback() { signals_.model().togglePlayback(); }

void PlaybackBar::setRate(float rate) {
    AppModel& model = signals_.model();
    model.setRate(rate);
    // The model keeps the speed in either case; the player is told at once only while it is
    // playing.
    if (model.isPlaying() && model.player()) model.player()->setRate(rate);
}

void PlaybackBar::refresh() {
    const AppModel& model = signals_.model();
    auto* faces = static_cast<QStackedLayout*>(layout());
    faces->setCurrentWidget(model.player() ? playerFace_ : attachFace_);
    const bool playing = model.isPlaying();
    playButton_->setIcon(playbackIcon(playing ? "pause.fill" : "play.fill", this));
    playButton_->setAccessibleName(playing ? QStringLiteral("Pause") : QStringLiteral("Play"));
    // Without a document the list is empty, which hides the pause symbol and clears the marks.
    const std::vector<double> pauses = model.doc() ? model.doc()->pauses() : std::vector<double>{};
    pauseSymbol_->setVisible(!pauses.empty());
    // sliderSpan_ may still belong to the previous document here. showPosition() below compares it
    // with the new length and places the marks again if it differs.
    marks_->setMarks(pauses, sliderSpan_, trackInset);
    rateButton_->setText(rateLabel(model.rate()));
    showPosition();
}

void PlaybackBar::showPosition() {
    AppModel& model = signals_.model();
    // The length may become known only after the player has read the file.
    const double length = model.duration();
    // At least 1 second, so the slider keeps a usable range when the length is 0: the range is
    // then 0 to 1000, while the total still reads the real length.
    const double span = std::max(length, 1.0);
    if (span != sliderSpan_) {
        sliderSpan_ = span;
        marks_->setMarks(marks_->pauses(), sliderSpan_, trackInset);
    }
    total_->setText(clockText(length));
    // While the knob is held, clock ticks still come in, but the elapsed time follows the drag and
    // the knob is left where the user has it.
    const double position = scrubbing_ ? scrubValue_ : model.clock().time();
    elapsed_->setText(clockText(position));
    // The blocker keeps the range and value written here, often by a clock tick, from going out as
    // the slider's own signals.
    const QSignalBlocker blocker(slider_);
    if (slider_->maximum() != sliderMilliseconds(sliderSpan_)) slider_->setRange(0, sliderMilliseconds(sliderSpan_));
    if (!scrubbing_) slider_->setValue(sliderMilliseconds(position));
}

void PlaybackBar::beginScrub() {
    scrubbing_ = true;
    // Starts from where the knob is, so a press and release without a move seeks to that place and
    // not to the value left by an earlier drag.
    scrubValue_ = slider_->sliderPosition() / 1000.0;
    showPosition();
}

void PlaybackBar::endScrub() {
    if (!scrubbing_) return;
    // Cleared before the seek, so that position updates from here on follow the clock again. The
    // last call then shows the position the clock has after the seek.
    scrubbing_ = false;
    AppModel& model = signals_.model();
    model.seek(scrubValue_, model.isPlaying());
    showPosition();
}

} // namespace vellacord::app
