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
    auto* label = new QLabel(parent);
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
    progress_->setRange(0, 0);
    progress_->setFixedSize(40, 6);
    progress_->setTextVisible(false);
    statusText_ = bannerText(statusRow_);
    statusText_->setWordWrap(false);
    stop_ = bannerLink(QStringLiteral("Stop"), statusRow_);
    stop_->setToolTip(QStringLiteral("Stop transcribing this file"));
    statusRow_->layout()->addWidget(progress_);
    statusRow_->layout()->addWidget(statusText_);
    statusRow_->layout()->addWidget(stop_);
    column->addWidget(statusRow_, 0, Qt::AlignHCenter);

    suggestionRow_ = bannerRow(this, QStringLiteral("BannerSuggestion"), QStringLiteral("palette(alternate-base)"), 8);
    static_cast<QHBoxLayout*>(suggestionRow_->layout())->setSpacing(10);
    suggestionText_ = bannerText(suggestionRow_);
    getIt_ = new QPushButton(QStringLiteral("Get it"), suggestionRow_);
    viewstyle::makeProminent(getIt_, namedColor(NamedColor::brandAccent));
    getIt_->setEnabled(static_cast<bool>(actions_.openModelSettings));
    notNow_ = bannerLink(QStringLiteral("Not now"), suggestionRow_);
    static_cast<QHBoxLayout*>(suggestionRow_->layout())->addWidget(suggestionText_, 1);
    suggestionRow_->layout()->addWidget(getIt_);
    suggestionRow_->layout()->addWidget(notNow_);
    column->addWidget(suggestionRow_);

    errorRow_ = bannerRow(this, QStringLiteral("BannerError"), namedColor(NamedColor::errorBackground).name(QColor::HexArgb),
                          8);
    errorText_ = bannerText(errorRow_);
    dismissError_ = bannerLink(QStringLiteral("Dismiss"), errorRow_);
    static_cast<QHBoxLayout*>(errorRow_->layout())->addWidget(errorText_, 1);
    errorRow_->layout()->addWidget(dismissError_);
    column->addWidget(errorRow_);

    AppModel& model = signals_.model();
    connect(stop_, &QPushButton::clicked, this, [this] {
        if (actions_.stopProcessing) actions_.stopProcessing();
    });
    connect(getIt_, &QPushButton::clicked, this, [this] {
        if (actions_.openModelSettings) actions_.openModelSettings();
    });
    connect(notNow_, &QPushButton::clicked, this, [&model] {
        model.setSuggestBetterModel(false);
        platform::UserDefaults::standard().set("hideModelSuggestion", true);
    });
    connect(dismissError_, &QPushButton::clicked, this, [&model] { model.setErrorMessage(std::nullopt); });
    connect(&signals_, &ModelSignals::changed, this, [this](int field) {
        using Field = AppModel::Field;
        switch (static_cast<Field>(field)) {
        case Field::status:
        case Field::statusIsResult:
        case Field::isProcessing:
        case Field::suggestBetterModel:
        case Field::errorMessage:
            refresh();
            break;
        default:
            break;
        }
    });
    refresh();
}

void Banner::refresh() {
    const AppModel& model = signals_.model();
    statusRow_->setVisible(model.status().has_value());
    if (model.status()) statusText_->setText(QString::fromStdString(*model.status()));
    progress_->setVisible(model.status() && !model.statusIsResult());
    stop_->setVisible(model.isProcessing() && actions_.stopProcessing);
    suggestionRow_->setVisible(model.suggestBetterModel());
    if (model.suggestBetterModel()) suggestionText_->setText(QString::fromStdString(AppModel::downloadSuggestionText()));
    errorRow_->setVisible(model.errorMessage().has_value());
    if (model.errorMessage()) errorText_->setText(QString::fromStdString(*model.errorMessage()));
    setVisible(statusRow_->isVisibleTo(this) || suggestionRow_->isVisibleTo(this) || errorRow_->isVisibleTo(this));
}

} // namespace vellacord::app
