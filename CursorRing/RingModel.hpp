#pragma once
// What the ring shows: its actions (segment 0 at the top, then clockwise), the highlighted
// segment, what it waits for and whether it is shown. The controller drives it; the view draws it
// and calls `choose` for a click on a segment. Main thread only.

#include <functional>
#include <optional>
#include <vector>

#include <QObject>

#include "CursorRing/RingAction.hpp"
#include "CursorRing/RingGeometry.hpp"

namespace cursorring {

class RingModel : public QObject {
    Q_OBJECT
public:
    enum class Mode { drag, choice };

    explicit RingModel(RingGeometry geometry, QObject* parent = nullptr) : QObject(parent), geometry_(geometry) {}

    const RingGeometry& geometry() const { return geometry_; }
    const std::vector<RingAction>& actions() const { return actions_; }
    void setActions(std::vector<RingAction> actions) {
        actions_ = std::move(actions);
        Q_EMIT changed();
    }
    std::optional<int> highlighted() const { return highlighted_; }
    void setHighlighted(std::optional<int> index) {
        if (highlighted_ == index) return;
        highlighted_ = index;
        Q_EMIT changed();
    }
    Mode mode() const { return mode_; }
    void setMode(Mode mode) {
        mode_ = mode;
        Q_EMIT changed();
    }
    bool isShown() const { return isShown_; }
    void setShown(bool shown) {
        if (isShown_ == shown) return;
        isShown_ = shown;
        Q_EMIT shownChanged(shown);
        Q_EMIT changed();
    }

    /// What a click on segment i does; the controller sets it.
    std::function<void(int)> choose = [](int) {};

Q_SIGNALS:
    void changed();
    void shownChanged(bool shown);

private:
    RingGeometry geometry_;
    std::vector<RingAction> actions_;
    std::optional<int> highlighted_;
    Mode mode_ = Mode::drag;
    bool isShown_ = false;
};

} // namespace cursorring
