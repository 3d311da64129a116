// A window that drags the files named on its command line out of itself when the left button is
// pressed and moved, as a file manager would. It places itself at the given position, writes
// "ready" to standard output once it is on screen, and "drop <n>" after each drag (n: the
// operation the target took, 0 for none).
//
//   cursor_ring_drag_source X Y FILE...

#include <cstdio>

#include <QApplication>
#include <QDrag>
#include <QMimeData>
#include <QMouseEvent>
#include <QTimer>
#include <QUrl>
#include <QWidget>

namespace {

class DragSourceWindow : public QWidget {
public:
    explicit DragSourceWindow(QList<QUrl> files)
        : QWidget(nullptr, Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint), files_(std::move(files)) {
        setAutoFillBackground(true);
        QPalette colours = palette();
        colours.setColor(QPalette::Window, QColor(0x5b, 0x3e, 0x8f));
        setPalette(colours);
    }

protected:
    void mousePressEvent(QMouseEvent* event) override {
        if (event->button() == Qt::LeftButton) pressedAt_ = event->position().toPoint();
    }
    void mouseMoveEvent(QMouseEvent* event) override {
        if (!(event->buttons() & Qt::LeftButton) || dragging_) return;
        if ((event->position().toPoint() - pressedAt_).manhattanLength() < QApplication::startDragDistance()) return;
        dragging_ = true;
        auto* drag = new QDrag(this);
        auto* data = new QMimeData;
        data->setUrls(files_);
        drag->setMimeData(data);
        const Qt::DropAction result = drag->exec(Qt::CopyAction | Qt::LinkAction);
        std::printf("drop %d\n", static_cast<int>(result));
        std::fflush(stdout);
        dragging_ = false;
    }
    void showEvent(QShowEvent*) override {
        QTimer::singleShot(200, this, [] {
            std::printf("ready\n");
            std::fflush(stdout);
        });
    }

private:
    QList<QUrl> files_;
    QPoint pressedAt_;
    bool dragging_ = false;
};

} // namespace

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    if (argc < 4) {
        std::fprintf(stderr, "usage: cursor_ring_drag_source X Y FILE...\n");
        return 2;
    }
    QList<QUrl> files;
    for (int i = 3; i < argc; ++i) files.push_back(QUrl::fromLocalFile(QString::fromLocal8Bit(argv[i])));
    DragSourceWindow window(files);
    window.setGeometry(QString::fromLocal8Bit(argv[1]).toInt(), QString::fromLocal8Bit(argv[2]).toInt(), 240, 240);
    window.show();
    return QApplication::exec();
}
