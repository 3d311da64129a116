/*
 * Decides, for each movement with the left button down, whether to ask the session for the dragged
 * files and open the ring. The press stores the drag selection's counter, leftMouseDragged()
 * compares against it and sends the request, and filesArrived() ends the drag or leaves it open
 * for another read. Events arrive through the two callbacks that start() installs in the session
 * and stop() clears.
 */
#include "CursorRingGlobal/GlobalDragTrigger.hpp"

#include "CursorRing/RingController.hpp"
#include "CursorRingGlobal/X11DragSession.hpp"

namespace cursorring {

GlobalDragTrigger::GlobalDragTrigger(RingController& controller, X11DragSession& session, QObject* parent)
    : QObject(parent), controller_(&controller), session_(session) {}

GlobalDragTrigger::~GlobalDragTrigger() { stop(); }

void GlobalDragTrigger::start() {
    if (running_) return;
    running_ = true;
    // Taken here too, so a drag already under way at the start does not count as new.
    countAtMouseDown_ = session_.dragIdentity();
    QPointer<GlobalDragTrigger> self(this);
    session_.onLeftButtonDown = [self] {
        if (self) self->leftMouseDown();
    };
    session_.onMotion = [self] {
        if (self && self->session_.leftButtonDown()) self->leftMouseDragged();
    };
    session_.setRawEvents(true);
}

void GlobalDragTrigger::stop() {
    if (!running_) return;
    running_ = false;
    session_.setRawEvents(false);
    session_.onLeftButtonDown = nullptr;
    session_.onMotion = nullptr;
}

void GlobalDragTrigger::leftMouseDown() {
    countAtMouseDown_ = session_.dragIdentity();
    readsThisDrag_ = 0;
    doneThisDrag_ = false;
}

void GlobalDragTrigger::leftMouseDragged() {
    // The cheap tests first: this runs for every movement of the pointer with the button down.
    if (doneThisDrag_ || !controller_) return;
    if (!controller_->settings().isEnabled()) return;
    if (controller_->isPresented()) return;
    if (!controller_->settings().isHeld(session_.modifiers())) return;
    // Only a drag that put something on the drag selection after the press counts.
    if (session_.dragIdentity() == countAtMouseDown_) return;
    if (session_.requestPending()) return;
    // Counted before the request: with no owner on the selection the session answers inside the
    // call, and filesArrived() compares this count.
    ++readsThisDrag_;
    QPointer<GlobalDragTrigger> self(this);
    session_.requestFileURLs([self](const QList<QUrl>& urls) {
        if (self) self->filesArrived(urls);
    });
}

void GlobalDragTrigger::filesArrived(const QList<QUrl>& urls) {
    if (doneThisDrag_ || !controller_) return;
    if (!urls.isEmpty()) {
        doneThisDrag_ = true;
        controller_->presentForDrag(session_.pointer(), urls);
        return;
    }
    if (readsThisDrag_ >= maxReads) doneThisDrag_ = true;
}

} // namespace cursorring
