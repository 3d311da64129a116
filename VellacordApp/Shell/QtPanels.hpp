#pragma once
// The controller's modal panels as Qt file dialogs and a message box.

#include <QPointer>
#include <QWidget>

#include "VellacordCore/AppModel/AppModelSeams.hpp"

class QFileDialog;

namespace vellacord::app {

class QtPanels final : public Panels {
public:
    /// The panels open over the active window.
    std::optional<std::filesystem::path> runSavePanel(const SavePanelRequest& request) override;
    std::vector<std::filesystem::path> runOpenPanel(const OpenPanelRequest& request) override;
    UnsavedChangesAnswer askToSaveChanges(const std::string& documentName, UnsavedChangesMoment moment) override;

    /// The dialog's name filters for type identifiers ("public.json" → "*.json").
    static QStringList nameFilters(const std::vector<std::string>& allowedTypes);
    /// Lets a Qt file dialog choose folders beside files, several at once.
    static void allowFoldersInSelection(QFileDialog& dialog);
};

} // namespace vellacord::app
