/*
 * Shows the transcript as a scrolling list that keeps row widgets only for turns near the visible
 * part, plus a row being edited. Each turn has a height, first estimated from its text and then
 * measured once layoutRows() builds its row. `offsets_` holds the running sums of these heights,
 * so a changed height has to be followed by recomputeOffsets() and updateScrollRange(). Scrolling,
 * resizing and model changes that affect rows lead to layoutRows(), which chooses, measures and
 * places them. Turn ids serve as indices into `turns_`, `heights_` and `measured_`.
 */
#include "VellacordApp/Views/TranscriptList.hpp"

#include <algorithm>
#include <cmath>

#include <QEvent>
#include <QLabel>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include "VellacordApp/Shell/ModelSignals.hpp"
#include "VellacordApp/Shell/Symbols.hpp"
#include "VellacordApp/Views/TurnRow.hpp"
#include "VellacordApp/Views/ViewStyle.hpp"
#include "VellacordCore/AppModel/AppModel.hpp"
#include "VellacordCore/AppModel/FindModel.hpp"

namespace vellacord::app {
namespace {

// Rows are made this far beyond the visible part, as a share of the view's height.
constexpr double listRowBand = 0.5;
// Without a row, a turn counts as its text wrapped at this many pixels a character.
constexpr int listEstimateCharWidth = 8;
// Pixel values for estimate(); a poor guess shifts scroll positions only until the row is
// measured.
constexpr int listEstimateLineHeight = 26;
constexpr int listEstimateHeaderHeight = 68;
constexpr int listEstimateChipHeight = 30;

} // namespace

TranscriptList::TranscriptList(ModelSignals& modelSignals, FindModel& find, QWidget* parent)
    : QAbstractScrollArea(parent), signals_(modelSignals), model_(modelSignals.model()), find_(find) {
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    verticalScrollBar()->setSingleStep(24);
    viewport()->setBackgroundRole(QPalette::Base);

    // A child of the viewport like the rows, so positionWidgets() can scroll it along with them.
    header_ = new QWidget(viewport());
    auto* headerColumn = new QVBoxLayout(header_);
    headerColumn->setContentsMargins(0, 0, 0, 0);
    headerColumn->setSpacing(0);
    auto* notice = viewstyle::captionLabel(
        QStringLiteral("Draft machine transcript. Listen back and correct it before you quote from it."), header_, 0,
        viewstyle::TextStyle::footnote);
    notice->setObjectName(QStringLiteral("DraftNotice"));
    notice->setContentsMargins(28, 12, 28, 12);
    headerColumn->addWidget(notice);
    noticeSlot_ = new QVBoxLayout;
    noticeSlot_->setContentsMargins(0, 0, 0, 0);
    headerColumn->addLayout(noticeSlot_);
    header_->show();

    animation_ = new QVariantAnimation(this);
    animation_->setDuration(scrollMilliseconds);
    animation_->setEasingCurve(QEasingCurve::OutCubic);
    // Each step moves the scroll bar, which runs layoutRows(), so rows passed on the way are built
    // and measured.
    connect(animation_, &QVariantAnimation::valueChanged, this,
            [this](const QVariant& value) { verticalScrollBar()->setValue(value.toInt()); });
    // The target is taken and cleared in one step, then settleOn() corrects for heights that
    // changed during the animation.
    connect(animation_, &QVariantAnimation::finished, this, [this] {
        if (const auto target = std::exchange(animationTarget_, std::nullopt)) settleOn(*target);
    });

    connect(&signals_, &ModelSignals::changed, this, [this](int field) { modelChanged(field); });
    playheadToken_ = model_.playhead().addObserver([this](std::optional<std::size_t> word) { playheadMoved(word); });
    findToken_ = find_.addObserver([this] { scheduleRefresh(); });
    currentWord_ = model_.playhead().currentWord();
    // Must never be empty: contentHeight() reads its last element and rowAt() starts at its
    // second. Without turns it stays at this single 0.
    offsets_ = {0};
    turnsChanged();
}

TranscriptList::~TranscriptList() {
    model_.playhead().removeObserver(playheadToken_);
    find_.removeObserver(findToken_);
}

void TranscriptList::setLanguageNotice(QWidget* notice) {
    noticeSlot_->addWidget(notice);
    // No real width equals -1, so layoutRows() sees a new width and works out the header's height
    // again.
    laidOutWidth_ = -1;
    layoutRows();
}

void TranscriptList::modelChanged(int field) {
    using Field = AppModel::Field;
    switch (static_cast<Field>(field)) {
    case Field::turns:
        turnsChanged();
        break;
    case Field::doc:
    case Field::findings:
    case Field::findingStarts:
    case Field::findingByWord:
    case Field::turnFindings:
    case Field::previewKey:
    case Field::selectedKey:
    case Field::showRedactedPreview:
        // Deferred, so several of these fields changing together cost one refresh.
        scheduleRefresh();
        break;
    case Field::editingTurn:
        for (const auto& [id, row] : rows_) row->updateEditing();
        layoutRows();
        break;
    case Field::scrollToTurn:
        if (const auto request = model_.scrollToTurn()) {
            scrollToTurn(*request, !reduceMotion());
            // A request is used once. Clearing it lets the same turn be asked for again, and a
            // change signalled by the clearing finds no request and does nothing.
            model_.setScrollToTurn(std::nullopt);
        }
        break;
    default:
        break;
    }
}

void TranscriptList::turnsChanged() {
    const auto& fresh = model_.turns();
    std::vector<int> heights(fresh.size());
    std::vector<bool> measured(fresh.size(), false);
    for (std::size_t i = 0; i < fresh.size(); ++i) {
        // A height is kept only for an equal turn at the same index and an unchanged width. If one
        // of 100 turns is edited in place, only that one is estimated again.
        if (i < turns_.size() && turns_[i] == fresh[i] && laidOutWidth_ == contentWidth()) {
            heights[i] = heights_[i];
            measured[i] = measured_[i];
        } else {
            heights[i] = estimate(fresh[i]);
        }
    }
    // Collected first, because dropRow() erases from `rows_` and would break the loop over it.
    std::vector<std::size_t> gone;
    for (const auto& [id, row] : rows_) {
        if (id >= fresh.size()) gone.push_back(id);
        else if (!(row->turn() == fresh[id])) row->setTurn(fresh[id]);
    }
    for (const std::size_t id : gone) dropRow(id);
    turns_ = fresh;
    heights_ = std::move(heights);
    measured_ = std::move(measured);
    // The order matters: the range is computed from the offsets, and layoutRows() reads both but
    // recomputes them only when the width or a measured height changes.
    recomputeOffsets();
    updateScrollRange();
    layoutRows();
}

void TranscriptList::scheduleRefresh() {
    if (refreshPending_) return;
    refreshPending_ = true;
    QTimer::singleShot(0, this, [this] {
        // Cleared before the work, so a change that arrives during the refresh can schedule
        // another one.
        refreshPending_ = false;
        refreshRows();
    });
}

void TranscriptList::scheduleLayout() {
    if (layoutPending_) return;
    layoutPending_ = true;
    QTimer::singleShot(0, this, [this] {
        layoutPending_ = false;
        layoutRows();
    });
}

bool TranscriptList::eventFilter(QObject* watched, QEvent* event) {
    // A row whose content changed size (a chip or the card shown, the editor grown) is measured
    // again on the next pass of the event loop.
    if (event->type() == QEvent::LayoutRequest)
        if (auto* changed = dynamic_cast<TurnRow*>(watched); changed && row(changed->turn().id) == changed) {
            // The comparison with row() above leaves out a dropped row that still awaits deletion;
            // its id may belong to a new row by now or lie past the end.
            measured_[changed->turn().id] = false;
            scheduleLayout();
        }
    return QAbstractScrollArea::eventFilter(watched, event);
}

// Touches only the rows that exist; turns without one get a row made from the current model when
// they are scrolled near.
void TranscriptList::refreshRows() {
    for (const auto& [id, row] : rows_) {
        row->refresh();
        if (id < measured_.size()) measured_[id] = false;
    }
    layoutRows();
}

// Marks the word in the built rows and, during playback only, scrolls to the turn that holds it.
// With turns beginning at words 0, 40 and 90, word 57 finds 90 as the first later start, so the
// turn before it, at 40, is the candidate.
void TranscriptList::playheadMoved(std::optional<std::size_t> word) {
    currentWord_ = word;
    for (const auto& [id, row] : rows_) row->setCurrentWord(word);
    if (!model_.isPlaying() || !word || turns_.empty()) return;
    // The last turn that begins at or before the word, if it holds it.
    const auto after = std::upper_bound(turns_.begin(), turns_.end(), *word,
                                        [](std::size_t w, const ReviewTurn& turn) { return w < turn.words.lowerBound; });
    if (after == turns_.begin()) return;
    const ReviewTurn& turn = *std::prev(after);
    // The word may lie in a gap between turns, and then the view stays put.
    if (!turn.words.contains(*word)) return;
    // Further words of the same turn must not restart an animation already heading there.
    if (animationTarget_ == turn.id && isAnimating()) return;
    scrollToTurn(turn.id, !reduceMotion());
}

void TranscriptList::scrollToTurn(std::size_t turnId, bool animated) {
    if (turnId >= turns_.size()) return;
    // Brings heights and offsets up to date before the target is computed from them.
    layoutRows();
    animation_->stop();
    // Stopping midway does not emit `finished`, so the old target has to be cleared here.
    animationTarget_.reset();
    const int target = targetFor(turnId);
    if (!animated || target == verticalScrollBar()->value()) {
        settleOn(turnId);
        return;
    }
    animationTarget_ = turnId;
    animation_->setStartValue(verticalScrollBar()->value());
    animation_->setEndValue(target);
    animation_->start();
}

bool TranscriptList::isAnimating() const { return animation_->state() == QAbstractAnimation::Running; }

// Setting the bar runs layoutRows(), which may measure new rows and so move the target. Six rounds
// at most keep this from going on without end.
void TranscriptList::settleOn(std::size_t index) {
    // Rows measured on the way in replace their estimates: aim again until the aim holds.
    for (int round = 0; round < 6 && index < turns_.size(); ++round) {
        const int target = targetFor(index);
        if (target == verticalScrollBar()->value()) break;
        verticalScrollBar()->setValue(target);
    }
}

// Aims to put the turn's centre at the view's centre. A row with its top at 1060 and a height of
// 100 has its centre at 1110; in a view 600 high the target is 810. Near the ends the clamp wins,
// so the first and last turns sit off centre.
int TranscriptList::targetFor(std::size_t index) const {
    const long long centre = rowTop(index) + heights_[index] / 2;
    const long long target = centre - viewport()->height() / 2;
    return static_cast<int>(std::clamp<long long>(target, 0, verticalScrollBar()->maximum()));
}

TurnRow* TranscriptList::row(std::size_t turnId) const {
    const auto found = rows_.find(turnId);
    return found == rows_.end() ? nullptr : found->second;
}

std::optional<QRect> TranscriptList::rowRect(std::size_t turnId) const {
    const TurnRow* built = row(turnId);
    if (!built || !built->isVisible()) return std::nullopt;
    return built->geometry();
}

void TranscriptList::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    layoutRows();
}

// Also reached through setValue() inside layoutRows(), where `layingOut_` turns the nested call
// away.
void TranscriptList::scrollContentsBy(int, int) { layoutRows(); }

int TranscriptList::contentWidth() const { return std::min(maximumContentWidth, viewport()->width()); }

int TranscriptList::contentLeft() const { return std::max(0, (viewport()->width() - contentWidth()) / 2); }

long long TranscriptList::rowTop(std::size_t index) const { return headerHeight_ + offsets_[index]; }

long long TranscriptList::contentHeight() const { return headerHeight_ + offsets_.back() + bottomPadding; }

// `y` counts from below the header. Heights 50, 70 and 40 give offsets 0, 50, 120 and 160, so y =
// 50 belongs to row 1. A `y` past the end gives the last row; an empty list gives 0, which is no
// valid index.
std::size_t TranscriptList::rowAt(long long y) const {
    // offsets_[i + 1] is the bottom of row i.
    const auto found = std::upper_bound(offsets_.begin() + 1, offsets_.end(), y);
    const auto index = static_cast<std::size_t>(found - (offsets_.begin() + 1));
    return std::min(index, turns_.empty() ? 0 : turns_.size() - 1);
}

void TranscriptList::recomputeOffsets() {
    offsets_.assign(heights_.size() + 1, 0);
    for (std::size_t i = 0; i < heights_.size(); ++i) offsets_[i + 1] = offsets_[i] + heights_[i];
}

// The maximum is 0 when the content fits. A smaller range can move the bar's value and so run
// scrollContentsBy().
void TranscriptList::updateScrollRange() {
    const int visible = viewport()->height();
    QScrollBar* bar = verticalScrollBar();
    bar->setPageStep(visible);
    bar->setRange(0, static_cast<int>(std::max<long long>(0, contentHeight() - visible)));
}

// With a text width of 640 there are 80 characters a line, so a text of size 200 takes 3 lines, or
// 78 pixels. Findings add 38, making 116, which exceeds the header's 68, and the result is 138.
// The lower bounds keep a narrow view from giving a zero divisor.
int TranscriptList::estimate(const ReviewTurn& turn) const {
    const int textWidth = std::max(80, contentWidth() - 56 - TurnRow::leftColumnWidth - 18);
    const int perLine = std::max(10, textWidth / listEstimateCharWidth);
    const int lines = std::max<int>(1, static_cast<int>((turn.text.size() + perLine - 1) / perLine));
    int text = lines * listEstimateLineHeight;
    if (!model_.turnFindings().findings(turn.id).empty()) text += 8 + listEstimateChipHeight;
    return 22 + std::max(listEstimateHeaderHeight, text);
}

int TranscriptList::measure(TurnRow* row) const {
    const int width = contentWidth();
    const int height = row->hasHeightForWidth() ? row->heightForWidth(width) : -1;
    return height > 0 ? height : row->sizeHint().height();
}

TurnRow* TranscriptList::ensureRow(std::size_t index) {
    if (TurnRow* existing = row(index)) return existing;
    auto* made = new TurnRow(model_, find_, turns_[index], viewport());
    made->setCurrentWord(currentWord_);
    // During a layout pass the callback only marks the row, since layoutRows() is already running.
    made->onHeightMayChange = [this, index] {
        if (index < measured_.size()) measured_[index] = false;
        if (!layingOut_) layoutRows();
    };
    // Waits above the viewport until positionWidgets() places it: a height of 120 gives y = -220,
    // so its bottom is at -100.
    made->setGeometry(contentLeft(), -heights_[index] - 100, contentWidth(), heights_[index]);
    made->show();
    made->installEventFilter(this);
    rows_.emplace(index, made);
    return made;
}

void TranscriptList::dropRow(std::size_t index) {
    const auto found = rows_.find(index);
    if (found == rows_.end()) return;
    TurnRow* gone = found->second;
    rows_.erase(found);
    // The row lives on until the event loop deletes it, and its callback would otherwise mark an
    // index that may belong to another row.
    gone->onHeightMayChange = nullptr;
    gone->hide();
    gone->deleteLater();
}

void TranscriptList::layoutRows() {
    if (layingOut_) return;
    layingOut_ = true;
    const int width = contentWidth();
    // Text wraps differently at another width, so every height goes back to an estimate.
    if (width != laidOutWidth_) {
        laidOutWidth_ = width;
        for (std::size_t i = 0; i < turns_.size(); ++i) {
            heights_[i] = estimate(turns_[i]);
            measured_[i] = false;
        }
        const int headerHeight = header_->heightForWidth(width);
        headerHeight_ = headerHeight > 0 ? headerHeight : header_->sizeHint().height();
        recomputeOffsets();
        updateScrollRange();
    }
    QScrollBar* bar = verticalScrollBar();
    const long long visible = viewport()->height();
    const auto band = static_cast<long long>(static_cast<double>(visible) * listRowBand);
    std::vector<std::size_t> wanted;
    // Measured heights change which rows fall within the band, so the choice is repeated, at most
    // four times, until no height changes.
    for (int pass = 0; pass < 4; ++pass) {
        wanted.clear();
        if (turns_.empty()) break;
        const long long scrollY = bar->value();
        // The row at the top of the view stays where it is while rows above it get measured.
        std::optional<std::size_t> anchor;
        long long anchorOffset = 0;
        // Example: with the anchor's top at 1000 and the bar at 1030, the offset is 30. If rows
        // above grow by 40 in all, the bar is set to 1070 and the same text stays at the top.
        if (scrollY > headerHeight_) {
            anchor = rowAt(scrollY - headerHeight_);
            anchorOffset = scrollY - rowTop(*anchor);
        }
        const long long bandTop = scrollY - band - headerHeight_;
        const long long bandBottom = scrollY + visible + band - headerHeight_;
        bool changed = false;
        std::size_t i = rowAt(std::max<long long>(0, bandTop));
        long long top = offsets_[i];
        for (; i < turns_.size() && top < bandBottom; ++i) {
            TurnRow* built = ensureRow(i);
            if (!measured_[i]) {
                // Set before measure(), so a height change the row reports while being measured
                // clears the flag and it stays cleared.
                measured_[i] = true;
                const int height = measure(built);
                if (height != heights_[i]) {
                    heights_[i] = height;
                    changed = true;
                }
            }
            // Adds up the new heights, because `offsets_` still holds the old ones until the pass
            // ends.
            top += heights_[i];
            wanted.push_back(i);
        }
        if (!changed) break;
        recomputeOffsets();
        updateScrollRange();
        if (anchor) bar->setValue(static_cast<int>(rowTop(*anchor) + anchorOffset));
    }
    // A row being edited is kept outside the band, so its editor survives scrolling;
    // positionWidgets() hides it. `wanted` is in rising order, as binary_search needs.
    std::vector<std::size_t> unwanted;
    for (const auto& [id, built] : rows_)
        if (!std::binary_search(wanted.begin(), wanted.end(), id) && !built->isEditing()) unwanted.push_back(id);
    for (const std::size_t id : unwanted) dropRow(id);
    // Stored before positionWidgets(), which decides from it what to show.
    shown_ = std::move(wanted);
    positionWidgets();
    layingOut_ = false;
}

void TranscriptList::positionWidgets() {
    const int scrollY = verticalScrollBar()->value();
    const int left = contentLeft();
    const int width = contentWidth();
    header_->setGeometry(left, -scrollY, width, headerHeight_);
    for (const auto& [id, built] : rows_) {
        const bool inBand = std::binary_search(shown_.begin(), shown_.end(), id);
        if (!inBand) {
            built->hide();
            continue;
        }
        built->setGeometry(left, static_cast<int>(rowTop(id)) - scrollY, width, heights_[id]);
        if (!built->isVisible()) built->show();
    }
}

} // namespace vellacord::app
