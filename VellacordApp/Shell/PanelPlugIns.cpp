/*
 * Announces the export sheet to the window registry, then leaves a plug-in with the application
 * that gives a review window its export dialog factory, summary button and summary panel.
 */
#include "VellacordApp/Shell/PanelPlugIns.hpp"

#include "VellacordApp/Shell/AppCommands.hpp"
#include "VellacordApp/Shell/Application.hpp"
#include "VellacordApp/Shell/WindowRegistry.hpp"
#include "VellacordApp/Views/ExportSheet.hpp"
#include "VellacordApp/Views/ReviewWindow.hpp"
#include "VellacordApp/Views/SummaryPanel.hpp"

namespace vellacord::app {

void installExportAndSummary(Application& application, SummaryController& summary) {
    application.windows().registerSheet("export");
    application.commands().refresh();
    ModelSignals* modelSignals = &application.modelSignals();
    // The plug-in holds a pointer and a reference, not copies: the application's signals and
    // `summary` must outlive it.
    application.addReviewWindowPlugIn([modelSignals, &summary](ReviewWindow& window) {
        window.connectExport([modelSignals](QWidget* parent) -> QDialog* { return new ExportSheet(*modelSignals, parent); });
        window.connectSummary(new SummaryToolbarButton(summary, &window), new SummaryPanel(*modelSignals, summary, &window));
    });
}

} // namespace vellacord::app
