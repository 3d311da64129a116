#pragma once
// What the drop ring learns from the X server about drags in any program, over a connection of
// its own: the identity of the current drag (how often the drag selection "XdndSelection" has
// changed owner, through XFixes), the pointer with its buttons and modifiers, the dragged files
// (the drag selection converted to text/uri-list), whether a compositor runs, and XInput 2 raw
// button and motion events on the root window, which arrive even while another program holds
// the pointer. Runs on the main thread, from Qt's event loop.

#include <functional>
#include <memory>

#include <QList>
#include <QObject>
#include <QPointF>
#include <QUrl>

namespace cursorring {

class X11DragSession : public QObject {
    Q_OBJECT
public:
    /// A session on $DISPLAY; none without an X11 display or without XInput 2.2 and XFixes.
    static std::unique_ptr<X11DragSession> open();
    ~X11DragSession() override;

    /// Moves on with every new owner of the drag selection, so with every new drag.
    long long dragIdentity() const { return identity_; }
    bool leftButtonDown() const;
    Qt::KeyboardModifiers modifiers() const;
    /// The pointer in ring coordinates (RingScreens.hpp).
    QPointF pointer() const;
    /// A compositing manager runs on the default screen.
    bool compositorRuns() const;

    /// Asks the drag's owner for its files, stamped with the time of the newest pointer event (a
    /// source answers for the event it last handled, so a refusal is tried again on the next
    /// movement); `done` gets them (empty when it has none, refuses, or does not answer within a
    /// second). One request at a time: a second while one is pending is refused.
    bool requestFileURLs(std::function<void(const QList<QUrl>&)> done);
    bool requestPending() const { return static_cast<bool>(pending_); }

    /// Raw events on the root window, while wanted.
    void setRawEvents(bool on);
    std::function<void()> onLeftButtonDown;
    std::function<void()> onMotion;

private:
    struct Connection;
    explicit X11DragSession(std::unique_ptr<Connection> connection);
    void readEvents();
    void readQueuedEventsSoon() const;
    void finishRequest(const QList<QUrl>& urls);

    std::unique_ptr<Connection> x_;
    long long identity_ = 1;
    std::function<void(const QList<QUrl>&)> pending_;
    unsigned long requestSerial_ = 0;
};

/// The text/uri-list's file URLs, in order (comments and blank lines skipped).
QList<QUrl> ringParseUriList(const QByteArray& text);

} // namespace cursorring
