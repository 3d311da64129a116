#pragma once
// Shows files in the desktop's file manager, selected: one org.freedesktop.FileManager1
// ShowItems request on the session bus for all of them; without a file manager on the bus, the
// folder of the first file opens instead.

#include <filesystem>
#include <vector>

#include <QDBusConnection>

namespace vellacord::app {

/// Reveals `files` (nothing happens for an empty list). Returns true when the file manager took
/// the request; false when the folder was opened instead.
bool showInFileManager(const std::vector<std::filesystem::path>& files,
                       const QDBusConnection& bus = QDBusConnection::sessionBus());

} // namespace vellacord::app
