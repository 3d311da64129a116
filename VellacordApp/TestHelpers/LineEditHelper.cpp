// A program that only the application's tests start: one focused Qt line edit in a window of its
// own, a password field with "--password", so the tests ask the accessibility bus about another
// client's focused field.

#include <QApplication>
#include <QLineEdit>

#include <cstring>

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    QLineEdit edit;
    if (argc > 1 && std::strcmp(argv[1], "--password") == 0) edit.setEchoMode(QLineEdit::Password);
    edit.show();
    edit.activateWindow();
    edit.setFocus();
    return QApplication::exec();
}
