/*
 * Filters a widget's drag events so that they serve both the ring and an ordinary file drop. Each
 * enter or move collects the file URLs, refuses the drag when there are none, and otherwise gives
 * the controller a chance to open before the event is accepted as a copy. A drop moves the
 * fallback drag identity on, marks folders and hands the list to the plain handler.
 */
#include "CursorRing/InWindowTrigger.hpp"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QGuiApplication>
#include <QMimeData>
#include <QWidget>

#include "CursorRing/RingController.hpp"

namespace cursorring {

RingDropDelegate::RingDropDelegate(QWidget* view, RingController& controller, PlainDrop onPlainDrop)
    : QObject(view), controller_(&controller), onPlainDrop_(std::move(onPlainDrop)) {
    // Qt delivers drag events only to widgets that accept drops; without this the filter would see
    // none.
    view->setAcceptDrops(true);
    view->installEventFilter(this);
}

void RingDropDelegate::openRingIfHeld(const QList<QUrl>& files, Qt::KeyboardModifiers eventModifiers) {
    // Run on every enter and move, so that pressing the key mid-drag opens the ring at once.
    if (!controller_ || controller_->isPresented()) return;
    if (!controller_->settings().isEnabled()) return;
    // A set `modifiers` callback replaces both other sources. Otherwise a key reported by either
    // one counts: nothing in the event plus Shift from the keyboard query gives Shift.
    const Qt::KeyboardModifiers held =
        modifiers ? modifiers() : (eventModifiers | QGuiApplication::queryKeyboardModifiers());
    if (!controller_->settings().isHeld(held)) return;
    controller_->presentForDrag(pointer ? pointer() : RingCoordinates::pointer(), files);
}

bool RingDropDelegate::performDrop(QDropEvent* event) {
    if (isTargeted) isTargeted(false);
    // Moves on before the early return, because the drag is over even if it carried no files.
    advanceFallbackDragIdentity();
    const QList<QUrl> files = ringFileURLs(event->mimeData());
    if (files.isEmpty()) return false;
    QList<QUrl> marked;
    for (const QUrl& url : files) marked.push_back(RingController::markingFolders(url));
    if (onPlainDrop_) onPlainDrop_(marked);
    return true;
}

bool RingDropDelegate::eventFilter(QObject*, QEvent* event) {
    switch (event->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove: {
        auto* drag = static_cast<QDragMoveEvent*>(event);
        const QList<QUrl> files = ringFileURLs(drag->mimeData());
        if (files.isEmpty()) {
            drag->ignore();
            return true;
        }
        // Only the enter reports `true`, so the callback isn't repeated on every move.
        if (event->type() == QEvent::DragEnter && isTargeted) isTargeted(true);
        openRingIfHeld(files, drag->modifiers());
        drag->setDropAction(Qt::CopyAction);
        drag->accept();
        return true;
    }
    case QEvent::DragLeave:
        if (isTargeted) isTargeted(false);
        return true;
    case QEvent::Drop: {
        auto* drop = static_cast<QDropEvent*>(event);
        if (performDrop(drop)) {
            drop->setDropAction(Qt::CopyAction);
            drop->accept();
        } else {
            drop->ignore();
        }
        return true;
    }
    default:
        return false;
    }
}

RingDropDelegate* cursorRing(QWidget* view, RingController& controller, RingDropDelegate::PlainDrop onPlainDrop) {
    return new RingDropDelegate(view, controller, std::move(onPlainDrop));
}

} // namespace cursorring
