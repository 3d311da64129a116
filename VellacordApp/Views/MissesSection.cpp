/*
 * Lists the model's possible misses, each with a menu that marks the word for removal as a chosen
 * kind. refresh() discards the rows and builds them again from the model, once at construction and
 * then whenever the misses or the document change. A menu choice doesn't touch the list itself: it
 * edits the document, and the change signal brings the new rows. The accessors by index read the
 * built rows and find the labels by the object names "text" and "count", so these names must match
 * those set in refresh().
 */
#include "VellacordApp/Views/MissesSection.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QToolButton>
#include <QVBoxLayout>

#include "VellacordApp/Shell/ModelSignals.hpp"
#include "VellacordApp/Shell/Symbols.hpp"
#include "VellacordApp/Views/ReviewColors.hpp"
#include "VellacordApp/Views/SidebarSection.hpp"
#include "VellacordApp/Views/ViewStyle.hpp"

namespace vellacord::app {

MissesSection::MissesSection(ModelSignals& modelSignals, QWidget* parent) : QWidget(parent), signals_(modelSignals) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    // Created without a title, since refresh() writes it together with the number of misses.
    section_ = new SidebarSection(QString(), SidebarSection::Style::section, this);
    column->addWidget(section_);
    QVBoxLayout* content = section_->content();
    empty_ = new QLabel(QStringLiteral("No other capitalised words."), this);
    viewstyle::setTextColor(empty_, namedColor(NamedColor::secondary));
    content->addWidget(empty_);
    rows_ = new QWidget(this);
    rowsLayout_ = new QVBoxLayout(rows_);
    rowsLayout_->setContentsMargins(0, 0, 0, 0);
    rowsLayout_->setSpacing(0);
    content->addWidget(rows_);
    footnote_ = viewstyle::captionLabel(
        QStringLiteral("Capitalised words that no detector flagged. They may be names or places."), this);
    footnote_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    content->addWidget(footnote_);

    connect(&signals_, &ModelSignals::changed, this, [this](int field) {
        using Field = AppModel::Field;
        // The signal carries the field as a plain integer, hence the casts; changes to other
        // fields don't rebuild the rows.
        if (field == static_cast<int>(Field::misses) || field == static_cast<int>(Field::doc)) refresh();
    });
    refresh();
}

// Holds because the layout contains nothing but rows: no stretch and no dividers.
int MissesSection::rowCount() const { return rowsLayout_->count(); }

// The index must be from 0 to rowCount() - 1, here and in the two methods below, as the layout
// item is used unchecked.
QString MissesSection::rowText(int index) const {
    const auto labels = rowsLayout_->itemAt(index)->widget()->findChildren<QLabel*>(QStringLiteral("text"));
    return labels.isEmpty() ? QString() : labels.front()->text();
}

// Empty for a word found once, because refresh() makes no count label for it.
QString MissesSection::rowCountText(int index) const {
    const auto labels = rowsLayout_->itemAt(index)->widget()->findChildren<QLabel*>(QStringLiteral("count"));
    return labels.isEmpty() ? QString() : labels.front()->text();
}

QToolButton* MissesSection::removeAsButton(int index) const {
    return rowsLayout_->itemAt(index)->widget()->findChild<QToolButton*>();
}

void MissesSection::refresh() {
    const AppModel& model = signals_.model();
    const std::vector<ReviewDocument::PossibleMiss>& misses = model.misses();
    section_->setTitle(QStringLiteral("Check these too (") + QString::number(misses.size()) + QStringLiteral(")"));

    // takeAt() returns null once the layout is empty, which ends the loop. Widgets are hidden now
    // and deleted later, from the event loop.
    while (QLayoutItem* item = rowsLayout_->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            widget->hide();
            widget->deleteLater();
        }
        delete item;
    }
    for (const auto& miss : misses) {
        auto* row = new QWidget(rows_);
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(0, 0, 0, 0);
        auto* text = new QLabel(QString::fromStdString(miss.text), row);
        text->setObjectName(QStringLiteral("text"));
        // The word comes from the document, so characters that look like markup are shown as they
        // are.
        text->setTextFormat(Qt::PlainText);
        line->addWidget(text);
        // A count of 1 gets no label; a count of 3 shows "×3".
        if (miss.count >= 2) {
            auto* count = new QLabel(QStringLiteral("×") + QString::number(miss.count), row);
            count->setObjectName(QStringLiteral("count"));
            count->setFont(viewstyle::font(count->font(), viewstyle::TextStyle::caption));
            viewstyle::setTextColor(count, namedColor(NamedColor::secondary));
            line->addWidget(count);
        }
        line->addStretch(1);
        auto* removeAs = new QToolButton(row);
        removeAs->setText(QStringLiteral("Remove as"));
        removeAs->setAutoRaise(true);
        // The button has no action of its own, so a press opens the menu at once.
        removeAs->setPopupMode(QToolButton::InstantPopup);
        auto* menu = new QMenu(removeAs);
        for (const IdentifierKind kind : markKinds) {
            QAction* action = menu->addAction(kindLabelText(kind));
            // Queued: marking the word rebuilds this list, this menu's row included.
            connect(
                action, &QAction::triggered, this,
                [this, word = miss.text, kind] {
                    // Works on the copy of the word in the lambda, since by the time the queued
                    // call runs the list of misses may have been replaced.
                    signals_.model().edit(
                        [&word, kind](ReviewDocument& document) { document.markForRemoval(word, kind); });
                },
                Qt::QueuedConnection);
        }
        removeAs->setMenu(menu);
        line->addWidget(removeAs);
        rowsLayout_->addWidget(row);
    }
    // Either the message or the rows with their footnote are visible, never both.
    empty_->setVisible(misses.empty());
    rows_->setVisible(!misses.empty());
    footnote_->setVisible(!misses.empty());
}

} // namespace vellacord::app
