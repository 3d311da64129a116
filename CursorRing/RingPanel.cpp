/*
 * Builds the ring's window around its hosting view and carries out the move, show, hide and focus
 * calls of RingPanelControl. The constructor installs three handlers that lead key presses and
 * loss of activation back to the controller. They hold it weakly, so they do nothing once it is
 * gone. setAllowsKey belongs before makeKeyAndOrderFront, because the window flags decide whether
 * the window accepts focus.
 */
#include "CursorRing/RingPanel.hpp"

#include <cmath>

#include <QKeyEvent>
#include <QRegion>
#include <QWindow>

#include "CursorRing/RingView.hpp"

namespace cursorring {

RingPanel::RingPanel(RingController& controller, const RingPanelStyle& style)
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus |
                           Qt::X11BypassWindowManagerHint | Qt::NoDropShadowWindowHint) {
    const RingGeometry& geometry = controller.geometry();
    // Rounded up so that a fractional diameter is not cut off: 220.4 gives 221.
    const int side = static_cast<int>(std::ceil(geometry.diameter()));
    setObjectName(QStringLiteral("cursorRingPanel"));
    setWindowTitle(QStringLiteral("Drop ring"));
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_X11NetWmWindowTypeDropDownMenu);
    setFixedSize(side, side);
    // No blur behind the ring here: the view draws its own background disc.
    hosting_ = new RingHostingView(controller.model(), true, this);
    hosting_->setGeometry(0, 0, side, side);
    hosting_->controller = &controller;
    hosting_->setReduceMotion(style.reduceMotion);
    hosting_->setIncreasedContrast(style.increasedContrast);
    if (style.iconProvider) hosting_->setIconProvider(style.iconProvider);
    if (style.accent.isValid()) {
        QPalette colours = hosting_->palette();
        colours.setColor(QPalette::Highlight, style.accent);
        hosting_->setPalette(colours);
    }
    if (style.translucent) {
        setAttribute(Qt::WA_TranslucentBackground);
    } else {
        // Without a compositor nothing is see-through: the window is cut to the ring and its band.
        setMask(QRegion(0, 0, side, side, QRegion::Ellipse));
    }

    QPointer<RingController> weak(&controller);
    onKey = [weak](int key) { return weak && weak->handleKey(key); };
    onCancel = [weak] {
        if (weak) weak->dismiss();
    };
    // Limited to choice mode: during a drag, losing activation leaves the ring open.
    onResignKey = [weak] {
        if (weak && weak->isPresented() && weak->mode() == RingModel::Mode::choice) weak->dismiss();
    };
}

// Only the position of `frame` is used, since the constructor fixed the size. The conversion
// yields the top left corner, which is what move expects.
void RingPanel::setFrame(const QRectF& frame) {
    const QRectF local = RingCoordinates::toQt(frame);
    move(static_cast<int>(std::lround(local.x())), static_cast<int>(std::lround(local.y())));
}

void RingPanel::setAllowsKey(bool allows) {
    if (allows == allowsKey_) return;
    allowsKey_ = allows;
    // Read before the flag changes, because setWindowFlag hides a window that is showing; without
    // the show below the ring would vanish.
    const bool visible = isVisible();
    setWindowFlag(Qt::WindowDoesNotAcceptFocus, !allows);
    setAttribute(Qt::WA_ShowWithoutActivating, !allows);
    if (visible) show();
}

void RingPanel::orderFrontRegardless() {
    show();
    raise();
}

void RingPanel::makeKeyAndOrderFront() {
    show();
    raise();
    activateWindow();
    setFocus(Qt::ActiveWindowFocusReason);
}

void RingPanel::orderOut() { hide(); }

bool RingPanel::owns(const QObject* object) const {
    if (!object) return false;
    // The native window is not in the widget's parent chain, so the loop below would miss it.
    if (object == windowHandle()) return true;
    for (const QObject* o = object; o; o = o->parent())
        if (o == this) return true;
    return false;
}

void RingPanel::keyPressEvent(QKeyEvent* event) {
    if (onKey && onKey(event->key())) {
        event->accept();
        return;
    }
    // Reached only when onKey did not take the key, so the controller can use Escape itself first.
    if (event->key() == Qt::Key_Escape) {
        if (onCancel) onCancel();
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

void RingPanel::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // ActivationChange comes on gaining activation as well as on losing it; the isActiveWindow
    // test lets only the loss through.
    if (event->type() == QEvent::ActivationChange && !isActiveWindow() && onResignKey) onResignKey();
}

std::unique_ptr<RingPanelControl> makeRingPanel(RingController& controller) {
    return std::make_unique<RingPanel>(controller, controller.panelStyle);
}

} // namespace cursorring
