#pragma once
// Makes a widget a drop target for files that also opens the drop ring: while files are dragged
// over it with the ring's key held, the ring opens at the pointer; a drop on the widget itself is
// a plain drop, handed to `onPlainDrop` with folders marked. Drags that carry no file are refused.

#include <functional>

#include <QList>
#include <QObject>
#include <QPointer>
#include <QUrl>

class QWidget;
class QDropEvent;

namespace cursorring {

class RingController;

class RingDropDelegate : public QObject {
    Q_OBJECT
public:
    using PlainDrop = std::function<void(const QList<QUrl>& urls)>;

    RingDropDelegate(QWidget* view, RingController& controller, PlainDrop onPlainDrop);

    /// Set while a drag is over the view (the application leaves it unset).
    std::function<void(bool)> isTargeted;
    /// The keyboard modifiers held now; empty: the drag event's, with Qt's own view of the keyboard.
    std::function<Qt::KeyboardModifiers()> modifiers;
    /// The pointer in ring coordinates; empty: the cursor's position.
    std::function<QPointF()> pointer;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void openRingIfHeld(const QList<QUrl>& files, Qt::KeyboardModifiers eventModifiers);
    bool performDrop(QDropEvent* event);

    QPointer<RingController> controller_;
    PlainDrop onPlainDrop_;
};

/// Applies the trigger to `view` (which then accepts drops); the delegate lives as long as the view.
RingDropDelegate* cursorRing(QWidget* view, RingController& controller, RingDropDelegate::PlainDrop onPlainDrop);

} // namespace cursorring
