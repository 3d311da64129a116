#include "VellacordApp/Views/FindBar.hpp"

#include <QAction>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QToolButton>
#include <QVBoxLayout>

#include "VellacordApp/Shell/ModelSignals.hpp"
#include "VellacordApp/Shell/Symbols.hpp"
#include "VellacordApp/Views/TranscriptList.hpp"
#include "VellacordApp/Views/ViewStyle.hpp"
#include "VellacordCore/AppModel/AppModel.hpp"
#include "VellacordCore/AppModel/FindModel.hpp"

namespace vellacord::app {

FindBar::FindBar(ModelSignals& modelSignals, FindModel& find, QWidget* parent)
    : QWidget(parent), signals_(modelSignals), find_(find) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(28, 8, 28, 4);
    row->setSpacing(6);
    row->addStretch(1);
    status_ = viewstyle::captionLabel(QString(), this);
    status_->setWordWrap(false);
    status_->setObjectName(QStringLiteral("FindStatus"));
    row->addWidget(status_);
    const auto stepButton = [this, row](const char* symbol, const QString& label, int delta) {
        auto* button = new QToolButton(this);
        button->setIcon(symbolIcon(symbol));
        button->setAutoRaise(true);
        button->setToolTip(label);
        button->setAccessibleName(label);
        connect(button, &QToolButton::clicked, this, [this, delta] { find_.step(delta, signals_.model()); });
        row->addWidget(button);
        return button;
    };
    previous_ = stepButton("chevron.up", QStringLiteral("Previous match"), -1);
    next_ = stepButton("chevron.down", QStringLiteral("Next match"), 1);
    field_ = new QLineEdit(this);
    field_->setPlaceholderText(QStringLiteral("Find in transcript"));
    field_->setClearButtonEnabled(true);
    field_->setMinimumWidth(220);
    field_->setMaximumWidth(280);
    field_->addAction(symbolIcon("magnifyingglass"), QLineEdit::LeadingPosition);
    row->addWidget(field_);
    connect(field_, &QLineEdit::textChanged, this, [this](const QString& text) {
        find_.setQuery(text.toStdString());
        find_.refresh(signals_.model(), true);
    });
    connect(field_, &QLineEdit::returnPressed, this, [this] { find_.step(1, signals_.model()); });

    connect(&signals_, &ModelSignals::changed, this, [this](int field) {
        using Field = AppModel::Field;
        switch (static_cast<Field>(field)) {
        case Field::turns:
        case Field::findings:
        case Field::summary:
        case Field::showRedactedPreview:
            find_.refresh(signals_.model(), false);
            break;
        default:
            break;
        }
    });
    findToken_ = find_.addObserver([this] { showStatus(); });
    showStatus();
}

FindBar::~FindBar() { find_.removeObserver(findToken_); }

void FindBar::showStatus() {
    const QString text = QString::fromStdString(find_.statusText());
    status_->setText(text);
    status_->setVisible(!text.isEmpty());
    const bool any = !find_.matches().empty();
    previous_->setEnabled(any);
    next_->setEnabled(any);
}

TranscriptPane::TranscriptPane(ModelSignals& modelSignals, QWidget* parent)
    : QWidget(parent), find_(std::make_unique<FindModel>()) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    findBar_ = new FindBar(modelSignals, *find_, this);
    column->addWidget(findBar_);
    list_ = new TranscriptList(modelSignals, *find_, this);
    column->addWidget(list_, 1);
}

TranscriptPane::~TranscriptPane() {
    // The views let go of the find model before it goes.
    delete list_;
    delete findBar_;
}

} // namespace vellacord::app
