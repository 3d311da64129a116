#pragma once
// Plugs the export sheet and the draft-summary panel into every review window the application
// opens afterwards, and enables the File menu's Export….

namespace vellacord {
class SummaryController;
}

namespace vellacord::app {

class Application;

/// The summary panel of each window follows `summary` (the application's shared controller).
void installExportAndSummary(Application& application, SummaryController& summary);

} // namespace vellacord::app
