/*
 * Asks the file manager over D-Bus first and opens a folder only when there is no connection or no
 * proper reply. The request blocks the calling thread, for up to five seconds.
 */
#include "VellacordApp/Shell/FileManager.hpp"

#include <QDBusMessage>
#include <QDesktopServices>
#include <QStringList>
#include <QUrl>

namespace vellacord::app {

bool showInFileManager(const std::vector<std::filesystem::path>& files, const QDBusConnection& bus) {
    if (files.empty()) return false;
    QStringList uris;
    for (const auto& file : files) uris << QUrl::fromLocalFile(QString::fromStdString(file.string())).toString(QUrl::FullyEncoded);
    if (bus.isConnected()) {
        QDBusMessage request = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.FileManager1"),
                                                             QStringLiteral("/org/freedesktop/FileManager1"),
                                                             QStringLiteral("org.freedesktop.FileManager1"),
                                                             QStringLiteral("ShowItems"));
        request << uris << QString();
        // A missing file manager is answered at once with an error; a file manager started on
        // request gets a few seconds.
        QDBusConnection connection(bus);
        const QDBusMessage reply = connection.call(request, QDBus::Block, 5000);
        // An error reply, which is also how a timeout arrives, falls through to the folder.
        if (reply.type() == QDBusMessage::ReplyMessage) return true;
    }
    // Only the first file counts here: with /a/x.wav and /b/y.wav, /a opens.
    const auto folder = files.front().parent_path();
    QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(folder.string())));
    return false;
}

} // namespace vellacord::app
