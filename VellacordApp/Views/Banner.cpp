/*
 * Shows the model's messages as stacked rows: the status, a model recommendation, a suggestion for
 * a better model and the last error. The constructor builds all the rows once and connects their
 * buttons. A click calls one of the given actions or changes the model, but hides nothing itself;
 * the model's change signal leads to refresh(), which sets every row again from the current state.
 * A model field that is to appear here therefore needs both a case in the signal handler and a
 * line in refresh().
 */
#include "VellacordApp/Views/Banner.hpp"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include "Platform/Foundation/UserDefaults.hpp"
#include "VellacordApp/Shell/ModelSignals.hpp"
#include "VellacordApp/Shell/Symbols.hpp"
#include "VellacordApp/Views/ViewStyle.hpp"

namespace vellacord::app {
namespace {

// The name serves as object name and as style selector, so the background applies to this frame
// and not to the labels and buttons inside it. The first arg call fills %1 and %2 together, which
// leaves %3 for the radius.
QFrame* bannerRow(QWidget* parent, const QString& name, const QString& background, int radius) {
    auto* row = new QFrame(parent);
    row->setObjectName(name);
    row->setStyleSheet(QStringLiteral("#%1 { background: %2; border-radius: %3px; }").arg(name, background).arg(radius));
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(14, 8, 14, 8);
    layout->setSpacing(8);
    return row;
}

QLabel* bannerText(QWidget* parent) {
    // Errors quote file names and servers' words: never markup.
    QLabel* label = viewstyle::plainLabel({}, parent);
    label->setWordWrap(true);
    label->setFont(viewstyle::font(label->font(), viewstyle::TextStyle::callout));
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}

QPushButton* bannerLink(const QString& title, QWidget* parent) {
    auto* button = new QPushButton(title, parent);
    viewstyle::makeLink(button);
    return button;
}

} // namespace

Banner::Banner(ModelSignals& modelSignals, Actions actions, QWidget* parent)
    : QWidget(parent), signals_(modelSignals), actions_(std::move(actions)) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(10, 10, 10, 10);
    column->setSpacing(6);

    statusRow_ = bannerRow(this, QStringLiteral("BannerStatus"), QStringLiteral("palette(alternate-base)"), 16);
    progress_ = new QProgressBar(statusRow_);
    // A range from 0 to 0 makes Qt draw a busy indicator, as no percentage is known.
    progress_->setRange(0, 0);
    progress_->setFixedSize(40, 6);
    progress_->setTextVisible(false);
    statusText_ = bannerText(statusRow_);
    // Undoes the wrapping that bannerText() turns on, so the status stays on one line and its row
    // can be as narrow as its content.
    statusText_->setWordWrap(false);
    stop_ = bannerLink(QStringLiteral("Stop"), statusRow_);
    stop_->setToolTip(QStringLiteral("Stop transcribing this file"));
    statusRow_->layout()->addWidget(progress_);
    statusRow_->layout()->addWidget(statusText_);
    statusRow_->layout()->addWidget(stop_);
    // The alignment keeps this row at its own width in the centre, while the rows added without
    // one stretch across the banner.
    column->addWidget(statusRow_, 0, Qt::AlignHCenter);

    // The recommendation and the suggestion share one layout: text, a settings link, a way out.
    auto offerRow = [this, column](const QString& name, QLabel*& text, QPushButton*& settingsLink,
                                   const QString& settingsTitle, QPushButton*& decline, const QString& declineTitle) {
        QWidget* row = bannerRow(this, name, QStringLiteral("palette(alternate-base)"), 8);
        static_cast<QHBoxLayout*>(row->layout())->setSpacing(10);
        // The text and button parameters are references to the member pointers, so these
        // assignments set the members that refresh() and the connections below use.
        text = bannerText(row);
        settingsLink = new QPushButton(settingsTitle, row);
        viewstyle::makeProminent(settingsLink, namedColor(NamedColor::brandAccent));
        // Without an action the settings button is greyed out, but the row still appears and can
        // still be declined.
        settingsLink->setEnabled(static_cast<bool>(actions_.openModelSettings));
        decline = bannerLink(declineTitle, row);
        // The cast is valid because bannerRow() creates a QHBoxLayout, and it is needed because
        // the stretch argument does not exist on QLayout. The stretch gives the text the spare
        // width and pushes the buttons to the right.
        static_cast<QHBoxLayout*>(row->layout())->addWidget(text, 1);
        row->layout()->addWidget(settingsLink);
        row->layout()->addWidget(decline);
        column->addWidget(row);
        return row;
    };
    recommendationRow_ = offerRow(QStringLiteral("BannerRecommendation"), recommendationText_, openModelSettings_,
                                  QStringLiteral("Open model settings"), dismissRecommendation_, QStringLiteral("Dismiss"));
    suggestionRow_ = offerRow(QStringLiteral("BannerSuggestion"), suggestionText_, getIt_, QStringLiteral("Get it"),
                              notNow_, QStringLiteral("Not now"));

    // HexArgb keeps the colour's alpha, which the default form of name() would drop.
    errorRow_ = bannerRow(this, QStringLiteral("BannerError"), namedColor(NamedColor::errorBackground).name(QColor::HexArgb),
                          8);
    errorText_ = bannerText(errorRow_);
    dismissError_ = bannerLink(QStringLiteral("Dismiss"), errorRow_);
    static_cast<QHBoxLayout*>(errorRow_->layout())->addWidget(errorText_, 1);
    errorRow_->layout()->addWidget(dismissError_);
    column->addWidget(errorRow_);

    AppModel& model = signals_.model();
    // The action is tested before the call, since calling an empty std::function throws.
    connect(stop_, &QPushButton::clicked, this, [this] {
        if (actions_.stopProcessing) actions_.stopProcessing();
    });
    for (QPushButton* settingsLink : {openModelSettings_, getIt_})
        connect(settingsLink, &QPushButton::clicked, this, [this] {
            if (actions_.openModelSettings) actions_.openModelSettings();
        });
    // The handlers capture the model by reference, so it has to outlive the banner.
    connect(dismissRecommendation_, &QPushButton::clicked, this, [&model] { model.setModelNote(std::nullopt); });
    // Clearing the flag removes the row now, and the stored default records the choice beyond this
    // banner.
    connect(notNow_, &QPushButton::clicked, this, [&model] {
        model.setSuggestBetterModel(false);
        platform::UserDefaults::standard().set("hideModelSuggestion", true);
    });
    connect(dismissError_, &QPushButton::clicked, this, [&model] { model.setErrorMessage(std::nullopt); });
    // The field arrives as an int and is cast back. Six fields lead to a redraw, and changes to
    // others are ignored.
    connect(&signals_, &ModelSignals::changed, this, [this](int field) {
        using Field = AppModel::Field;
        switch (static_cast<Field>(field)) {
        case Field::status:
        case Field::statusIsResult:
        case Field::isProcessing:
        case Field::modelNote:
        case Field::suggestBetterModel:
        case Field::errorMessage:
            refresh();
            break;
        default:
            break;
        }
    });
    // The signal reports only changes, so whatever the model already holds has to be drawn once
    // here.
    refresh();
}

// Texts are set only when there is a value to read, so an empty optional is never dereferenced; a
// hidden row just keeps its old text.
void Banner::refresh() {
    const AppModel& model = signals_.model();
    statusRow_->setVisible(model.status().has_value());
    if (model.status()) statusText_->setText(QString::fromStdString(*model.status()));
    // Progress shows for a status that is not a result, while Stop needs running work and an
    // action to call. With "Saved." marked as a result and processing over, only the text remains.
    progress_->setVisible(model.status() && !model.statusIsResult());
    stop_->setVisible(model.isProcessing() && actions_.stopProcessing);
    recommendationRow_->setVisible(model.modelNote().has_value());
    if (model.modelNote()) recommendationText_->setText(QString::fromStdString(model.modelSuggestionText()));
    suggestionRow_->setVisible(model.suggestBetterModel());
    if (model.suggestBetterModel()) suggestionText_->setText(QString::fromStdString(AppModel::downloadSuggestionText()));
    errorRow_->setVisible(model.errorMessage().has_value());
    if (model.errorMessage()) errorText_->setText(QString::fromStdString(*model.errorMessage()));
    // Asks whether each row would show if the banner did. Plain isVisible() is false for every
    // child of a hidden banner, so once hidden it could never come back.
    setVisible(statusRow_->isVisibleTo(this) || recommendationRow_->isVisibleTo(this) ||
               suggestionRow_->isVisibleTo(this) || errorRow_->isVisibleTo(this));
}

} // namespace vellacord::app
