#pragma once
// The ring's window: a frameless tool window that stays on top of every other window, takes no
// focus (unless the ring waits for a key), bypasses the window manager and carries the ring's
// hosting view. See-through where a compositor runs; without one it is cut to a disc and the view
// draws the ring's background itself. Made once per controller and reused.

#include <functional>
#include <memory>

#include <QWidget>

#include "CursorRing/RingController.hpp"

namespace cursorring {

class RingHostingView;

class RingPanel : public QWidget, public RingPanelControl {
    Q_OBJECT
public:
    RingPanel(RingController& controller, const RingPanelStyle& style);

    bool allowsKey() const { return allowsKey_; }
    /// Offered every key press first; true when it took the key.
    std::function<bool(int key)> onKey;
    /// Escape.
    std::function<void()> onCancel;
    /// The panel stopped being the active window.
    std::function<void()> onResignKey;

    RingHostingView* hosting() const { return hosting_; }

    // RingPanelControl
    void setFrame(const QRectF& frame) override;
    void setAllowsKey(bool allows) override;
    void orderFrontRegardless() override;
    void makeKeyAndOrderFront() override;
    void orderOut() override;
    bool owns(const QObject* object) const override;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    RingHostingView* hosting_;
    bool allowsKey_ = false;
};

/// The controller's panel with its view and handlers.
std::unique_ptr<RingPanelControl> makeRingPanel(RingController& controller);

} // namespace cursorring
