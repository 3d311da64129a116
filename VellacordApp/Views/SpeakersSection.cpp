/*
 * Shows one row per speaker of the open document and turns typing and merge choices into document
 * edits. Data flows one way: a row edits the document through the model, a change of the doc field
 * triggers refresh, and refresh reads the statistics again and updates the rows. Rows are held in
 * a map by label and reused between refreshes, while their place in the major or minor list is
 * worked out afresh each time. The colour, name, figures and merge menu are set in
 * SpeakerRow::update, so a new row is incomplete until refresh has called it.
 */
#include "VellacordApp/Views/SpeakersSection.hpp"

#include <algorithm>

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QToolButton>
#include <QVBoxLayout>

#include "VellacordApp/Shell/ModelSignals.hpp"
#include "VellacordApp/Shell/Symbols.hpp"
#include "VellacordApp/Views/ReviewColors.hpp"
#include "VellacordApp/Views/SidebarFormat.hpp"
#include "VellacordApp/Views/SidebarSection.hpp"
#include "VellacordApp/Views/ViewStyle.hpp"

namespace vellacord::app {
namespace {

QPixmap speakerDot(const QColor& color) { return viewstyle::dotPixmap(color, 9); }

QString speakerPrompt(const std::string& label) { return QStringLiteral("Speaker ") + QString::fromStdString(label); }

} // namespace

SpeakerRow::SpeakerRow(ModelSignals& modelSignals, std::string label, QWidget* parent)
    : QWidget(parent), signals_(modelSignals), label_(std::move(label)) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 2, 0, 2);
    row->setSpacing(8);
    dot_ = new QLabel(this);
    // Matches the 9 that speakerDot passes for the dot's size.
    dot_->setFixedSize(9, 9);
    row->addWidget(dot_, 0, Qt::AlignVCenter);

    auto* texts = new QVBoxLayout;
    texts->setSpacing(1);
    name_ = new QLineEdit(this);
    name_->setFrame(false);
    name_->setPlaceholderText(speakerPrompt(label_));
    name_->setAccessibleName(speakerPrompt(label_));
    name_->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; }"));
    texts->addWidget(name_);
    stats_ = viewstyle::plainLabel({}, this);
    stats_->setFont(viewstyle::font(stats_->font(), viewstyle::TextStyle::caption2));
    viewstyle::setTextColor(stats_, namedColor(NamedColor::secondary));
    texts->addWidget(stats_);
    row->addLayout(texts, 1);

    merge_ = new QToolButton(this);
    merge_->setIcon(symbolIcon("arrow.triangle.merge"));
    merge_->setAutoRaise(true);
    merge_->setPopupMode(QToolButton::InstantPopup);
    merge_->setAccessibleName(QStringLiteral("Merge with another speaker"));
    merge_->setToolTip(QStringLiteral("This is the same person as another speaker"));
    merge_->setStyleSheet(QStringLiteral("QToolButton::menu-indicator { image: none; width: 0; }"));
    // The menu starts empty; update fills it, and hides the button when there is nothing to merge
    // into.
    merge_->setMenu(new QMenu(merge_));
    row->addWidget(merge_, 0, Qt::AlignVCenter);

    // Every keystroke names the speaker everywhere; a blank name gives the label back its prompt.
    connect(name_, &QLineEdit::textEdited, this, [this](const QString& text) {
        // textEdited reports the user's typing but not setText, so the text that update writes
        // does not come back as another edit.
        const std::string name = text.toStdString();
        // The callback refers to the local name, so edit has to run it before returning.
        signals_.model().edit([this, &name](ReviewDocument& document) { document.renameSpeaker(label_, name); });
    });
}

QStringList SpeakerRow::mergeTitles() const {
    QStringList titles;
    for (const QAction* action : merge_->menu()->actions()) titles << action->text();
    return titles;
}

void SpeakerRow::update(const ReviewDocument& document, double share, double seconds,
                        const std::vector<std::string>& labels, const std::vector<std::string>& candidates) {
    dotColor_ = speakerColor(label_, labels);
    dot_->setPixmap(speakerDot(dotColor_));

    const auto stored = document.speakerNames.find(label_);
    // A label without a stored name gives an empty text, which lets the "Speaker A" style
    // placeholder show through.
    const QString name = stored == document.speakerNames.end() ? QString() : QString::fromStdString(stored->second);
    // While the user types, the field keeps the spaces that the stored name leaves out.
    if (!(name_->hasFocus() && name_->text().trimmed() == name)) name_->setText(name);

    stats_->setText(sidebarformat::percentText(share) + QStringLiteral(" of the words, ") +
                    sidebarformat::durationText(seconds) + QStringLiteral(" speaking"));

    QMenu* menu = merge_->menu();
    // Clearing deletes the old items together with their connections, so repeated updates do not
    // pile up handlers.
    menu->clear();
    for (const std::string& candidate : candidates) {
        const std::string shown = document.displayName(candidate).value_or(candidate);
        QAction* action = menu->addAction(QStringLiteral("Merge into ") + QString::fromStdString(shown));
        // Queued: the merge rebuilds this menu, which must not happen inside its own item.
        connect(
            action, &QAction::triggered, this,
            [this, candidate] {
                // The candidate was copied into the handler because the list it came from is gone
                // by the time the user picks an item. This row's label is merged into the
                // candidate, not the other way round.
                signals_.model().edit(
                    [this, &candidate](ReviewDocument& document) { document.mergeSpeaker(label_, candidate); });
            },
            Qt::QueuedConnection);
    }
    merge_->setVisible(!candidates.empty());
}

// With major {A, B}, speaker A gets {B} and a minor speaker C gets {A, B}. With no major speaker
// and labels {A, B, C}, B gets {A, C}. A lone speaker gets an empty list, which hides the merge
// button.
std::vector<std::string> SpeakersSection::mergeCandidates(const std::string& label,
                                                          const std::vector<std::string>& major,
                                                          const std::vector<std::string>& labels) {
    std::vector<std::string> candidates = major.empty() ? labels : major;
    candidates.erase(std::remove(candidates.begin(), candidates.end(), label), candidates.end());
    return candidates;
}

SpeakersSection::SpeakersSection(ModelSignals& modelSignals, QWidget* parent)
    : QWidget(parent), signals_(modelSignals) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    section_ = new SidebarSection(QStringLiteral("Speakers"), SidebarSection::Style::section, this);
    column->addWidget(section_);
    QVBoxLayout* content = section_->content();

    empty_ = new QLabel(QStringLiteral("No speakers were found."), this);
    viewstyle::setTextColor(empty_, namedColor(NamedColor::secondary));
    content->addWidget(empty_);

    majorRows_ = new QWidget(this);
    majorLayout_ = new QVBoxLayout(majorRows_);
    majorLayout_->setContentsMargins(0, 0, 0, 0);
    majorLayout_->setSpacing(2);
    content->addWidget(majorRows_);

    minor_ = new SidebarSection(QString(), SidebarSection::Style::group, this);
    minorRows_ = new QWidget(minor_);
    minorLayout_ = new QVBoxLayout(minorRows_);
    minorLayout_->setContentsMargins(0, 0, 0, 0);
    minorLayout_->setSpacing(2);
    minor_->content()->addWidget(minorRows_);
    minor_->content()->addWidget(viewstyle::captionLabel(
        QStringLiteral("Very short stretches. Often a piece of someone listed above, so merge them in."), minor_));
    content->addWidget(minor_);

    footnote_ = viewstyle::captionLabel(
        QStringLiteral("Type a name to label a speaker everywhere. Use merge when one person was split into two."), this);
    content->addWidget(footnote_);
    // Runs before the first refresh, so it reaches the captions and the empty notice but not the
    // labels inside speaker rows.
    for (auto* caption : findChildren<QLabel*>()) caption->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);

    connect(&signals_, &ModelSignals::changed, this, [this](int field) {
        // Other fields are ignored, as the rows are built from the document alone.
        if (field == static_cast<int>(AppModel::Field::doc)) refresh();
    });
    refresh();
}

// The pointer is good only until a refresh drops the label, so look it up again rather than keep
// it.
SpeakerRow* SpeakersSection::row(const std::string& label) const {
    const auto found = rows_.find(label);
    return found == rows_.end() ? nullptr : found->second;
}

std::vector<std::string> SpeakersSection::majorLabels() const { return majorOrder_; }

std::vector<std::string> SpeakersSection::minorLabels() const { return minorOrder_; }

void SpeakersSection::refresh() {
    // Without a document the lists below stay empty: the existing rows are removed, place never
    // reaches the document pointer, and the empty notice appears.
    const ReviewDocument* document = signals_.model().doc();
    std::vector<ReviewDocument::SpeakerStat> stats;
    std::vector<std::string> labels;
    std::vector<std::string> minorSet;
    if (document) {
        stats = document->speakerStats();
        labels = document->speakerLabels();
        minorSet = document->minorSpeakers(minorThreshold);
    }
    // Both lists point into stats, which must not be changed from here on. Each keeps the order of
    // stats.
    std::vector<const ReviewDocument::SpeakerStat*> major;
    std::vector<const ReviewDocument::SpeakerStat*> minor;
    for (const auto& stat : stats) {
        const bool isMinor = std::find(minorSet.begin(), minorSet.end(), stat.label) != minorSet.end();
        (isMinor ? minor : major).push_back(&stat);
    }
    std::vector<std::string> majorNames;
    for (const auto* stat : major) majorNames.push_back(stat->label);

    // Rows are kept by label, so a name field keeps its focus and cursor while the user types.
    for (auto it = rows_.begin(); it != rows_.end();) {
        const bool kept = std::any_of(stats.begin(), stats.end(), [&](const auto& stat) { return stat.label == it->first; });
        if (kept) {
            ++it;
            continue;
        }
        // Deletion waits for the event loop, so a row whose own signal led to this refresh is not
        // destroyed under its running handler. It is hidden now because it would otherwise stay on
        // screen until then.
        it->second->hide();
        it->second->deleteLater();
        it = rows_.erase(it);
    }
    const auto place = [&](const std::vector<const ReviewDocument::SpeakerStat*>& list, QWidget* holder,
                           QVBoxLayout* layout, std::vector<std::string>& order) {
        order.clear();
        for (int index = 0; index < static_cast<int>(list.size()); ++index) {
            const auto* stat = list[static_cast<std::size_t>(index)];
            // A new label gets a null entry here, and the reference lets the next line fill it in
            // place.
            SpeakerRow*& row = rows_[stat->label];
            if (!row) row = new SpeakerRow(signals_, stat->label, holder);
            // A speaker can move between the major and minor lists from one refresh to the next;
            // the same row then changes parent. Qt hides a widget when its parent changes, hence
            // the show() below.
            if (row->parentWidget() != holder) row->setParent(holder);
            // Rows are put back one by one in list order. Going from A, B, C to C, A, B, C is
            // inserted at 0, A at 1 and B at 2, and each later row is pushed down.
            layout->removeWidget(row);
            layout->insertWidget(index, row);
            row->update(*document, stat->share, stat->seconds, labels,
                        mergeCandidates(stat->label, majorNames, labels));
            row->show();
            order.push_back(stat->label);
        }
    };
    place(major, majorRows_, majorLayout_, majorOrder_);
    place(minor, minorRows_, minorLayout_, minorOrder_);

    empty_->setVisible(stats.empty());
    majorRows_->setVisible(!major.empty());
    // The group is closed whenever it comes back.
    if (!minor.empty() && minor_->isHidden()) minor_->setExpanded(false);
    minor_->setTitle(QStringLiteral("Minor voices (") + QString::number(minor.size()) + QStringLiteral(")"));
    // Has to follow the isHidden test above, which relies on the visibility left by the previous
    // refresh. A group that is already showing keeps the open or closed state the user gave it.
    minor_->setVisible(!minor.empty());
    footnote_->setVisible(!stats.empty());
}

} // namespace vellacord::app
