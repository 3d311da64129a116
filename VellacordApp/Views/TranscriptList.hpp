#pragma once
// The transcript: the draft notice, the language notice's place and one TurnRow per turn, in a
// column at most 820 points wide centred in the view. Rows are made only near the visible part,
// so transcripts of thousands of turns open and scroll at once; turns without a row count with
// an estimated height until they come near. The list brings a requested turn to the middle (the
// controller's scrollToTurn, cleared once done) and, while playing, the turn being played.

#include <cstddef>
#include <map>
#include <optional>
#include <vector>

#include <QAbstractScrollArea>
#include <QPointer>

#include "VellacordCore/Review/ReviewTurn.hpp"

class QVariantAnimation;
class QVBoxLayout;

namespace vellacord {
class AppModel;
class FindModel;
} // namespace vellacord

namespace vellacord::app {

class ModelSignals;
class TurnRow;

class TranscriptList : public QAbstractScrollArea {
public:
    static constexpr int maximumContentWidth = 820;
    static constexpr int bottomPadding = 40;
    /// The duration of an animated scroll (ease-out), unless reduce motion is on.
    static constexpr int scrollMilliseconds = 250;

    TranscriptList(ModelSignals& modelSignals, FindModel& find, QWidget* parent = nullptr);
    ~TranscriptList() override;

    /// Puts the language notice under the draft notice.
    void setLanguageNotice(QWidget* notice);

    /// The row of a turn while it is built; nullptr otherwise.
    TurnRow* row(std::size_t turnId) const;
    std::size_t builtRowCount() const { return rows_.size(); }
    /// The turn's place in the viewport; none while it has no row.
    std::optional<QRect> rowRect(std::size_t turnId) const;
    /// Brings the turn's centre to the centre of the view; animated unless `animated` is false.
    void scrollToTurn(std::size_t turnId, bool animated);
    bool isAnimating() const;
    /// The word being played, as the rows show it.
    std::optional<std::size_t> currentWord() const { return currentWord_; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void modelChanged(int field);
    void turnsChanged();
    void scheduleRefresh();
    void scheduleLayout();
    void refreshRows();
    void playheadMoved(std::optional<std::size_t> word);
    void layoutRows();
    void positionWidgets();
    void updateScrollRange();
    TurnRow* ensureRow(std::size_t index);
    void dropRow(std::size_t index);
    int measure(TurnRow* row) const;
    int estimate(const ReviewTurn& turn) const;
    void recomputeOffsets();
    long long rowTop(std::size_t index) const;
    /// The first row whose bottom lies below `y` (content coordinates).
    std::size_t rowAt(long long y) const;
    int targetFor(std::size_t index) const;
    int contentWidth() const;
    int contentLeft() const;
    long long contentHeight() const;
    void settleOn(std::size_t index);

    ModelSignals& signals_;
    AppModel& model_;
    FindModel& find_;
    QWidget* header_;
    QVBoxLayout* noticeSlot_;
    int headerHeight_ = 0;
    std::vector<ReviewTurn> turns_;
    std::vector<int> heights_;
    std::vector<bool> measured_;
    /// offsets_[i]: the top of row i below the header; offsets_[n] is the rows' total height.
    std::vector<long long> offsets_;
    std::map<std::size_t, TurnRow*> rows_;
    /// The rows in or near the visible part after the last layout.
    std::vector<std::size_t> shown_;
    int laidOutWidth_ = -1;
    std::optional<std::size_t> currentWord_;
    QVariantAnimation* animation_;
    std::optional<std::size_t> animationTarget_;
    bool layingOut_ = false;
    bool refreshPending_ = false;
    bool layoutPending_ = false;
    std::size_t playheadToken_ = 0;
    std::size_t findToken_ = 0;
};

} // namespace vellacord::app
