/*
 * Watches an X display over a connection of its own, separate from Qt's. A socket notifier wakes
 * readEvents(), which sorts what arrives: owner changes of the drag selection raise identity_,
 * selection answers complete the pending file request, and raw pointer events call
 * onLeftButtonDown and onMotion. The pointer, key and compositor queries are round trips to the
 * server, so each one schedules a read of events that Xlib queued meanwhile. One file request can
 * be open at a time, and it ends in finishRequest(), by an answer or by the guard timer.
 */
#include "CursorRingGlobal/X11DragSession.hpp"

#include <cstdlib>
#include <cstring>

#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QSocketNotifier>
#include <QTimer>

#include "CursorRing/RingScreens.hpp"
#include "Platform/Log/Logger.hpp"

// Xlib's macros (None, Bool, Status…) clash with Qt's names: its headers come last, and the
// macros are dropped again at the end of this file.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
#include <X11/extensions/Xfixes.h>

namespace cursorring {
namespace {

const platform::Logger& x11RingLog() {
    static const platform::Logger log("llc.kestravine.vellacord", "DropRing");
    return log;
}

} // namespace

struct X11DragSession::Connection {
    Display* display = nullptr;
    Window root = 0;
    Window window = 0;
    Atom dragSelection = 0;
    Atom uriList = 0;
    Atom property = 0;
    int xinputOpcode = 0;
    int fixesEvent = 0;
    /// The server time of the newest raw event. A drag source answers a request for its files
    /// made with the time of the pointer event it last handled (as its drop target would).
    Time lastEventTime = CurrentTime;
    std::unique_ptr<QSocketNotifier> notifier;
    std::unique_ptr<QTimer> requestGuard;

    ~Connection() {
        // The notifier watches the connection's socket, so it has to go before XCloseDisplay()
        // closes that descriptor.
        notifier.reset();
        if (display) {
            if (window) XDestroyWindow(display, window);
            XCloseDisplay(display);
        }
    }
};

// Splits at line feeds and trims each piece, which also removes the carriage return of a CRLF
// ending. Blank lines, # comments and URLs that are not local files are skipped, so a list of web
// addresses gives an empty result.
QList<QUrl> ringParseUriList(const QByteArray& text) {
    QList<QUrl> urls;
    for (const QByteArray& raw : text.split('\n')) {
        const QByteArray line = raw.trimmed();
        if (line.isEmpty() || line.startsWith('#')) continue;
        const QUrl url = QUrl::fromEncoded(line);
        if (url.isValid() && url.isLocalFile()) urls.push_back(url);
    }
    return urls;
}

// Returns null when DISPLAY is unset or empty, the connection fails, or an extension is missing.
// On the later exits the Connection's destructor closes the display.
std::unique_ptr<X11DragSession> X11DragSession::open() {
    const char* name = std::getenv("DISPLAY");
    if (!name || !*name) return nullptr;
    auto x = std::make_unique<Connection>();
    x->display = XOpenDisplay(name);
    if (!x->display) {
        x11RingLog().notice("The drag ring cannot watch other programs: no connection to the X display %s", name);
        return nullptr;
    }
    int event = 0;
    int error = 0;
    int major = 2;
    int minor = 2;
    if (!XQueryExtension(x->display, "XInputExtension", &x->xinputOpcode, &event, &error) ||
        XIQueryVersion(x->display, &major, &minor) != Success || !XFixesQueryExtension(x->display, &x->fixesEvent, &error)) {
        x11RingLog().notice("The drag ring cannot watch other programs: the X server lacks XInput 2.2 or XFixes");
        return nullptr;
    }
    x->root = DefaultRootWindow(x->display);
    // This window is never mapped. It exists to receive the owner notifications and to hold the
    // property in which a drag source leaves its file list.
    x->window = XCreateSimpleWindow(x->display, x->root, -10, -10, 1, 1, 0, 0, 0);
    x->dragSelection = XInternAtom(x->display, "XdndSelection", False);
    x->uriList = XInternAtom(x->display, "text/uri-list", False);
    x->property = XInternAtom(x->display, "VELLACORD_RING_FILES", False);
    XFixesSelectSelectionInput(x->display, x->window, x->dragSelection, XFixesSetSelectionOwnerNotifyMask);
    XFlush(x->display);
    return std::unique_ptr<X11DragSession>(new X11DragSession(std::move(x)));
}

X11DragSession::X11DragSession(std::unique_ptr<Connection> connection) : x_(std::move(connection)) {
    x_->notifier = std::make_unique<QSocketNotifier>(ConnectionNumber(x_->display), QSocketNotifier::Read);
    connect(x_->notifier.get(), &QSocketNotifier::activated, this, [this] { readEvents(); });
    x_->requestGuard = std::make_unique<QTimer>();
    x_->requestGuard->setSingleShot(true);
    connect(x_->requestGuard.get(), &QTimer::timeout, this, [this] { finishRequest({}); });
}

X11DragSession::~X11DragSession() = default;

// Selecting an empty mask is how XInput 2 ends a selection, so switching off takes the same path
// with no bits set. Raw events are selected on the root window, which is what lets them arrive
// while another program has the pointer grabbed.
void X11DragSession::setRawEvents(bool on) {
    unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
    if (on) {
        XISetMask(bits, XI_RawButtonPress);
        XISetMask(bits, XI_RawMotion);
    }
    XIEventMask mask;
    mask.deviceid = XIAllMasterDevices;
    mask.mask_len = sizeof(bits);
    mask.mask = bits;
    XISelectEvents(x_->display, x_->root, &mask, 1);
    XFlush(x_->display);
}

namespace {

struct RingPointerState {
    int x = 0;
    int y = 0;
    unsigned int mask = 0;
};

RingPointerState queryRingPointer(Display* display, Window root) {
    Window rootReturn = 0;
    Window child = 0;
    int winX = 0;
    int winY = 0;
    RingPointerState state;
    XQueryPointer(display, root, &rootReturn, &child, &state.x, &state.y, &winX, &winY, &state.mask);
    return state;
}

} // namespace

void X11DragSession::readQueuedEventsSoon() const {
    // A round trip may have read events off the connection into Xlib's queue, where the socket
    // notifier no longer sees them.
    if (XQLength(x_->display) == 0) return;
    // Queued and not called directly, because these queries also run inside onMotion, which
    // readEvents() itself calls; a direct call would nest one event loop in another. The QPointer
    // covers a session destroyed before the call is delivered.
    QMetaObject::invokeMethod(const_cast<X11DragSession*>(this), [self = QPointer<X11DragSession>(const_cast<X11DragSession*>(this))] {
        if (self) self->readEvents();
    }, Qt::QueuedConnection);
}

bool X11DragSession::leftButtonDown() const {
    const bool down = queryRingPointer(x_->display, x_->root).mask & Button1Mask;
    readQueuedEventsSoon();
    return down;
}

Qt::KeyboardModifiers X11DragSession::modifiers() const {
    const unsigned int mask = queryRingPointer(x_->display, x_->root).mask;
    readQueuedEventsSoon();
    Qt::KeyboardModifiers held;
    if (mask & ShiftMask) held |= Qt::ShiftModifier;
    if (mask & ControlMask) held |= Qt::ControlModifier;
    if (mask & Mod1Mask) held |= Qt::AltModifier;
    if (mask & Mod4Mask) held |= Qt::MetaModifier;
    return held;
}

QPointF X11DragSession::pointer() const {
    const RingPointerState state = queryRingPointer(x_->display, x_->root);
    readQueuedEventsSoon();
    const QScreen* screen = QGuiApplication::primaryScreen();
    // The server counts device pixels and Qt logical ones: at a ratio of 2, x = 300 becomes 150.
    const double ratio = screen ? screen->devicePixelRatio() : 1.0;
    return RingCoordinates::fromQt(QPointF(state.x / ratio, state.y / ratio));
}

bool X11DragSession::compositorRuns() const {
    // By convention a compositing manager owns the selection named after its screen, _NET_WM_CM_S0
    // for screen 0, so having an owner means that one is running.
    const std::string name = "_NET_WM_CM_S" + std::to_string(DefaultScreen(x_->display));
    const Atom manager = XInternAtom(x_->display, name.c_str(), False);
    const bool owned = XGetSelectionOwner(x_->display, manager) != 0;
    readQueuedEventsSoon();
    return owned;
}

// Returns false, without calling done, while an earlier request is open. With no owner on the drag
// selection, done gets an empty list before this returns; otherwise it is called later from
// finishRequest().
bool X11DragSession::requestFileURLs(std::function<void(const QList<QUrl>&)> done) {
    if (pending_) return false;
    const bool owned = XGetSelectionOwner(x_->display, x_->dragSelection) != 0;
    readQueuedEventsSoon();
    if (!owned) {
        done({});
        return true;
    }
    pending_ = std::move(done);
    // Clears what an earlier answer may have left, so the property holds only data written from
    // now on.
    XDeleteProperty(x_->display, x_->window, x_->property);
    XConvertSelection(x_->display, x_->dragSelection, x_->uriList, x_->property, x_->window, x_->lastEventTime);
    XFlush(x_->display);
    // A source that does not answer within a second counts as having no files; otherwise pending_
    // would block later requests.
    x_->requestGuard->start(1000);
    return true;
}

void X11DragSession::finishRequest(const QList<QUrl>& urls) {
    x_->requestGuard->stop();
    // pending_ is emptied before the call, so done may itself start the next request.
    auto done = std::move(pending_);
    pending_ = nullptr;
    if (done) done(urls);
}

void X11DragSession::readEvents() {
    while (XPending(x_->display) > 0) {
        XEvent event;
        XNextEvent(x_->display, &event);
        if (event.type == x_->fixesEvent + XFixesSelectionNotify) {
            const auto* notify = reinterpret_cast<const XFixesSelectionNotifyEvent*>(&event);
            if (notify->selection == x_->dragSelection) ++identity_;
            continue;
        }
        if (event.type == SelectionNotify) {
            // The guard has already finished this request with an empty list, so a late answer has
            // nobody waiting for it.
            if (!pending_) continue;
            QList<QUrl> urls;
            // A property of zero means the owner could not supply a URI list; urls stays empty and
            // the request still finishes.
            if (event.xselection.property != 0) {
                Atom type = 0;
                int format = 0;
                unsigned long count = 0;
                unsigned long after = 0;
                unsigned char* data = nullptr;
                // The length is in units of four bytes, so 1 << 20 allows 4 MiB. True deletes the
                // property once it has been read to the end.
                if (XGetWindowProperty(x_->display, x_->window, x_->property, 0, 1 << 20, True, AnyPropertyType, &type,
                                       &format, &count, &after, &data) == Success &&
                    data) {
                    // With format 8 an item is one byte, so count is the length of the text.
                    if (format == 8) urls = ringParseUriList(QByteArray(reinterpret_cast<const char*>(data), static_cast<qsizetype>(count)));
                    XFree(data);
                }
            }
            finishRequest(urls);
            continue;
        }
        if (event.type == GenericEvent && event.xcookie.extension == x_->xinputOpcode &&
            XGetEventData(x_->display, &event.xcookie)) {
            const int kind = event.xcookie.evtype;
            const auto* raw = static_cast<const XIRawEvent*>(event.xcookie.data);
            const bool leftDown = kind == XI_RawButtonPress && raw->detail == 1;
            // Stored before the handlers run, so a request made from onMotion carries the time of
            // this very event. What the handlers need is copied out above, because the event data
            // is freed before they are called.
            x_->lastEventTime = raw->time;
            XFreeEventData(x_->display, &event.xcookie);
            if (leftDown && onLeftButtonDown) onLeftButtonDown();
            if (kind == XI_RawMotion && onMotion) onMotion();
        }
    }
}

} // namespace cursorring

#undef None
#undef Bool
#undef Status
#undef Success
#undef True
#undef False
#undef KeyPress
#undef KeyRelease
#undef FocusIn
#undef FocusOut
#undef Expose
#undef Above
#undef Below
#undef CursorShape
#undef Unsorted
#undef GenericEvent
