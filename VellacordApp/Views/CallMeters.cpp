/*
 * Shows two level bars and a changing list of warning lines, all read from the model's recording
 * meter. The meter is held by reference and read again on each meterChanged signal, so the model
 * must outlive this widget. Levels are set on every refresh, while the warning labels are rebuilt
 * only when their texts differ.
 */
#include "VellacordApp/Views/CallMeters.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "VellacordApp/Shell/ModelSignals.hpp"
#include "VellacordApp/Shell/Symbols.hpp"
#include "VellacordApp/Views/LevelBar.hpp"
#include "VellacordApp/Views/ViewStyle.hpp"

namespace vellacord::app {
namespace {

// The stretches on both sides centre the row, and the fixed label width makes the bars of both
// rows start at the same x. The widgets belong to `parent`, the row layout to `column`.
LevelBar* addCallMeterRow(QVBoxLayout* column, const QString& label, QWidget* parent) {
    auto* row = new QHBoxLayout;
    row->setSpacing(10);
    auto* name = new QLabel(label, parent);
    QFont font = name->font();
    font.setPointSizeF(font.pointSizeF() * 0.85);
    font.setWeight(QFont::Medium);
    name->setFont(font);
    name->setFixedWidth(36);
    name->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    auto* bar = new LevelBar(280, 8, namedColor(NamedColor::accentPurple), label, parent);
    row->addStretch();
    row->addWidget(name);
    row->addWidget(bar);
    row->addStretch();
    column->addLayout(row);
    return bar;
}

} // namespace

CallMeters::CallMeters(ModelSignals& modelSignals, QWidget* parent) : QWidget(parent), meter_(modelSignals.model().meter()) {
    installLevelBarAccessibility();
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    you_ = addCallMeterRow(column, QStringLiteral("You"), this);
    call_ = addCallMeterRow(column, QStringLiteral("Call"), this);
    warningsLayout_ = new QVBoxLayout;
    warningsLayout_->setSpacing(10);
    column->addLayout(warningsLayout_);
    connect(&modelSignals, &ModelSignals::meterChanged, this, [this] { refresh(); });
    refresh();
}

void CallMeters::refresh() {
    you_->setLevel(meter_.youLevel());
    call_->setLevel(meter_.callLevel());
    const auto& texts = meter_.warnings();
    // Starting from the size comparison keeps the index within both lists: going from one warning
    // to two, the sizes differ and the loop never runs. Order counts too, so the same texts in
    // another order cause a rebuild.
    bool same = texts.size() == warnings_.size();
    for (std::size_t i = 0; same && i < texts.size(); ++i)
        same = warnings_[i]->text() == QString::fromStdString(texts[i]);
    if (same) return;
    // Deleting a label also takes it out of the layout. Pointers handed out earlier by
    // warningLabels() end here, and the list is cleared before new labels go in.
    for (auto* label : warnings_) delete label;
    warnings_.clear();
    for (const auto& text : texts) {
        QLabel* label = viewstyle::plainLabel(QString::fromStdString(text), this);
        label->setWordWrap(true);
        label->setFixedWidth(340);
        QPalette palette = label->palette();
        palette.setColor(QPalette::WindowText, namedColor(NamedColor::warningOrange));
        label->setPalette(palette);
        QFont font = label->font();
        font.setPointSizeF(font.pointSizeF() * 0.85);
        label->setFont(font);
        warningsLayout_->addWidget(label, 0, Qt::AlignHCenter);
        warnings_.push_back(label);
    }
}

} // namespace vellacord::app
