#pragma once
// Opens the drop ring for drags of files that happen outside the application's windows: a drag
// shows up as pointer motion with the left button down after the drag selection changed owner
// since the button went down. With the ring's key held, the dragged files are read and the ring
// opens at the pointer, at most once per press of the button; a drag that carries no files is left
// alone after 20 reads.

#include <QObject>
#include <QPointer>

namespace cursorring {

class RingController;
class X11DragSession;

class GlobalDragTrigger : public QObject {
    Q_OBJECT
public:
    static constexpr int maxReads = 20;

    GlobalDragTrigger(RingController& controller, X11DragSession& session, QObject* parent = nullptr);
    ~GlobalDragTrigger() override;

    bool isRunning() const { return running_; }
    void start();
    void stop();

    /// The handler's two events (the session calls them; tests may too).
    void leftMouseDown();
    void leftMouseDragged();

    int readsThisDrag() const { return readsThisDrag_; }
    bool doneThisDrag() const { return doneThisDrag_; }

private:
    void filesArrived(const QList<QUrl>& urls);

    QPointer<RingController> controller_;
    X11DragSession& session_;
    bool running_ = false;
    long long countAtMouseDown_ = 0;
    int readsThisDrag_ = 0;
    bool doneThisDrag_ = false;
};

} // namespace cursorring
