#pragma once
// Pictures of views for a developer to look at: saved only when VELLACORD_SCREENSHOT_DIR names a
// folder, so ordinary runs write nothing.

#include <cstdlib>
#include <filesystem>

#include <QImage>
#include <QString>

namespace vellacord::app::testing {

inline void saveScreenshot(const QImage& picture, const char* name) {
    const char* folder = std::getenv("VELLACORD_SCREENSHOT_DIR");
    if (!folder || !*folder) return;
    std::filesystem::create_directories(folder);
    picture.save(QString::fromStdString((std::filesystem::path(folder) / name).string()));
}

} // namespace vellacord::app::testing
