// A program that only the application's tests start, as another client of the desktop:
//   (no option)        one focused Qt line edit in a window of its own, which prints its text as
//                      a line whenever it changes;
//   --password         the same as a password field;
//   --own-clipboard H T   puts an item with text/html H and text/plain T on the clipboard and
//                      stays its owner;
//   --print-clipboard  prints each representation of the clipboard's item as "type=data" lines.

#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QMimeData>

#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    const auto option = [&](const char* name) { return argc > 1 && std::strcmp(argv[1], name) == 0; };
    if (option("--print-clipboard")) {
        const QMimeData* data = QGuiApplication::clipboard()->mimeData(QClipboard::Clipboard);
        if (data)
            for (const QString& format : data->formats())
                std::printf("%s=%s\n", format.toUtf8().constData(), data->data(format).constData());
        return 0;
    }
    if (option("--own-clipboard") && argc > 3) {
        auto* data = new QMimeData;
        data->setHtml(QString::fromUtf8(argv[2]));
        data->setText(QString::fromUtf8(argv[3]));
        QGuiApplication::clipboard()->setMimeData(data, QClipboard::Clipboard);
        return QApplication::exec();
    }
    QLineEdit edit;
    if (option("--password")) edit.setEchoMode(QLineEdit::Password);
    QObject::connect(&edit, &QLineEdit::textChanged, [](const QString& text) {
        std::printf("%s\n", text.toUtf8().constData());
        std::fflush(stdout);
    });
    edit.show();
    edit.activateWindow();
    edit.setFocus();
    return QApplication::exec();
}
