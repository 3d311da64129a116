/*
 * Stacks the sidebar's sections in one scrolling column and adds a block for saving a redacted
 * copy. The sections receive the same ModelSignals and are given no link to each other here. The
 * view itself handles one action, passing the save button's click to the model.
 */
#include "VellacordApp/Views/SidebarView.hpp"

#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

#include "VellacordApp/Shell/ModelSignals.hpp"
#include "VellacordApp/Shell/Symbols.hpp"
#include "VellacordApp/Views/ConsentSection.hpp"
#include "VellacordApp/Views/IdentifiersSection.hpp"
#include "VellacordApp/Views/MissesSection.hpp"
#include "VellacordApp/Views/SpeakersSection.hpp"
#include "VellacordApp/Views/ViewStyle.hpp"

namespace vellacord::app {

SidebarView::SidebarView(ModelSignals& modelSignals, QWidget* parent) : QScrollArea(parent) {
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setMinimumWidth(minimumColumnWidth);
    setMaximumWidth(maximumColumnWidth);

    auto* content = new QWidget(this);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(10, 10, 10, 10);
    column->setSpacing(14);
    speakers_ = new SpeakersSection(modelSignals, content);
    consent_ = new ConsentSection(modelSignals, content);
    identifiers_ = new IdentifiersSection(modelSignals, content);
    misses_ = new MissesSection(modelSignals, content);

    redactedCopy_ = new QWidget(content);
    auto* copyColumn = new QVBoxLayout(redactedCopy_);
    copyColumn->setContentsMargins(0, 0, 0, 0);
    saveRedactedCopy_ =
        new QPushButton(symbolIcon("doc.badge.gearshape"), QStringLiteral("Save copy with identifiers removed…"), redactedCopy_);
    saveRedactedCopy_->setToolTip(
        QStringLiteral("Writes the redacted transcript and, beside it, the key that undoes the removal"));
    copyColumn->addWidget(saveRedactedCopy_, 0, Qt::AlignLeft);
    QLabel* keyNote = viewstyle::captionLabel(
        QStringLiteral("The key file can undo the removal. Store it away from the redacted transcript."), redactedCopy_);
    keyNote->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    copyColumn->addWidget(keyNote);

    // Takes the layout order from sections(), so the five pointers it returns must be set before
    // this loop. A new section belongs in that list, or it never enters the column.
    for (QWidget* section : sections()) column->addWidget(section);
    // The stretch takes up spare height, which keeps short sections together at the top.
    column->addStretch(1);
    // The scroll area takes ownership of the content here. Qt wants the content's layout in place
    // before this call.
    setWidget(content);

    // The click handler keeps a reference to the model, so the model must outlive this view.
    AppModel& model = modelSignals.model();
    // Always enabled: without a document the controller does nothing.
    connect(saveRedactedCopy_, &QPushButton::clicked, this, [&model] { model.saveRedactedCopy(); });
}

QSize SidebarView::sizeHint() const {
    // The column's rows keep their width beside the vertical scroll bar that long sections need.
    return QSize(idealColumnWidth + style()->pixelMetric(QStyle::PM_ScrollBarExtent), QScrollArea::sizeHint().height());
}

QList<QWidget*> SidebarView::sections() const { return {speakers_, consent_, identifiers_, misses_, redactedCopy_}; }

} // namespace vellacord::app
