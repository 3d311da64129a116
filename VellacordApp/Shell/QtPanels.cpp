/*
 * Runs the controller's file panels and its save question as modal Qt dialogs and turns the
 * outcome into plain values: paths, an empty result for a cancelled panel, or an answer. Both file
 * panels take their filters from nameFilters(), which builds them from the patterns of
 * panelPatterns(). An open panel for files and folders together uses Qt's own dialog, which
 * allowFoldersInSelection() rewires before it is shown. Nothing is kept between calls; each one
 * blocks in exec() until the dialog closes, while the event loop goes on running.
 */
#include "VellacordApp/Shell/QtPanels.hpp"

#include <QApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QListView>
#include <QTreeView>
#include <QMessageBox>
#include <QPushButton>

#include "Platform/Foundation/FileType.hpp"

namespace vellacord::app {
namespace {

// Gives the patterns separated by single spaces, the form nameFilters() splits again. A type
// without a case here gives an empty string and so adds nothing to the filter.
QString panelPatterns(std::string_view type) {
    namespace id = platform::TypeIdentifier;
    if (type == id::json) return QStringLiteral("*.json");
    if (type == id::audio)
        return QStringLiteral("*.wav *.mp3 *.m4a *.aac *.flac *.ogg *.oga *.opus *.aif *.aiff *.caf *.wma *.amr");
    if (type == id::movie || type == id::video) return QStringLiteral("*.mp4 *.m4v *.mov *.mkv *.webm *.avi *.mpg");
    // Built from the two other cases, so an extension added to audio or movie counts here as well.
    if (type == id::audiovisualContent) return panelPatterns(id::audio) + ' ' + panelPatterns(id::movie);
    if (type == id::pdf) return QStringLiteral("*.pdf");
    if (type == id::image) return QStringLiteral("*.png *.jpg *.jpeg *.tif *.tiff *.heic *.bmp *.gif");
    if (type == id::plainText || type == id::text) return QStringLiteral("*.txt");
    return {};
}

} // namespace

// One filter for all known types together, then the catch-all. A lone JSON type gives "Supported
// files (*.json *.JSON)" and "All files (*)"; with no types, or only unknown ones, the catch-all
// stands alone.
QStringList QtPanels::nameFilters(const std::vector<std::string>& allowedTypes) {
    QStringList patterns;
    for (const auto& type : allowedTypes) {
        const QString typePatterns = panelPatterns(type);
        if (!typePatterns.isEmpty()) patterns << typePatterns;
    }
    QStringList filters;
    if (!patterns.isEmpty()) {
        // Either letter case: recordings from phones often carry upper-case extensions.
        QStringList both;
        // An entry can hold many patterns, so they are joined and split into single ones first:
        // "*.mp4 *.m4v" becomes *.mp4, *.MP4, *.m4v, *.M4V.
        for (const auto& pattern : patterns.join(' ').split(' ')) both << pattern << pattern.toUpper();
        // Types can overlap: audio beside audiovisualContent brings each audio pattern twice.
        both.removeDuplicates();
        filters << QStringLiteral("Supported files (%1)").arg(both.join(' '));
    }
    filters << QStringLiteral("All files (*)");
    return filters;
}

std::optional<std::filesystem::path> QtPanels::runSavePanel(const SavePanelRequest& request) {
    QFileDialog dialog(QApplication::activeWindow());
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setNameFilters(nameFilters(request.allowedTypes));
    if (!request.message.empty()) dialog.setWindowTitle(QString::fromStdString(request.message));
    if (request.directory) dialog.setDirectory(QString::fromStdString(request.directory->string()));
    dialog.selectFile(QString::fromStdString(request.proposedName));
    // Cancelling and an accepted dialog without a file look the same to the caller: no path.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
    return std::filesystem::path(dialog.selectedFiles().front().toStdString());
}

std::vector<std::filesystem::path> QtPanels::runOpenPanel(const OpenPanelRequest& request) {
    QFileDialog dialog(QApplication::activeWindow());
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    const bool filesAndFolders = request.canChooseDirectories && request.canChooseFiles;
    if (filesAndFolders) {
        // Qt's own dialog, which can be taught to take files and folders in one selection: the
        // desktop's dialogs take one kind or the other.
        dialog.setOption(QFileDialog::DontUseNativeDialog, true);
        dialog.setFileMode(QFileDialog::ExistingFiles);
        allowFoldersInSelection(dialog);
    } else {
        // At most one kind is allowed here. Folders are checked first, so a folder panel picks a
        // single folder and allowsMultipleSelection counts for files only.
        dialog.setFileMode(request.canChooseDirectories ? QFileDialog::Directory
                           : request.allowsMultipleSelection ? QFileDialog::ExistingFiles
                                                             : QFileDialog::ExistingFile);
        if (request.canChooseDirectories) dialog.setOption(QFileDialog::ShowDirsOnly, true);
    }
    if (!request.prompt.empty()) dialog.setLabelText(QFileDialog::Accept, QString::fromStdString(request.prompt));
    // Skipped for a panel that takes folders alone, where file patterns have nothing to select.
    if (!request.canChooseDirectories || request.canChooseFiles) dialog.setNameFilters(nameFilters(request.allowedTypes));
    if (!request.message.empty()) dialog.setWindowTitle(QString::fromStdString(request.message));
    std::vector<std::filesystem::path> files;
    // An empty list is how the caller learns of a cancel.
    if (dialog.exec() != QDialog::Accepted) return files;
    for (const auto& file : dialog.selectedFiles()) files.emplace_back(file.toStdString());
    return files;
}

// Needs a dialog already switched to Qt's own widgets, as runOpenPanel() does first: a native
// dialog has no Qt views or button box to be found here.
void QtPanels::allowFoldersInSelection(QFileDialog& dialog) {
    for (auto* view : dialog.findChildren<QAbstractItemView*>()) {
        // A tree's header is an item view too; the casts leave its selection mode alone.
        if (qobject_cast<QListView*>(view) || qobject_cast<QTreeView*>(view))
            view->setSelectionMode(QAbstractItemView::ExtendedSelection);
    }
    // The dialog's own accept opens a selected folder instead of choosing it: the confirming
    // button takes the selection as it stands.
    if (auto* buttons = dialog.findChild<QDialogButtonBox*>()) {
        // The null slot removes every connection from this signal to the dialog. Were one left,
        // the built-in accept would still run beside the handler below.
        QObject::disconnect(buttons, &QDialogButtonBox::accepted, &dialog, nullptr);
        QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, [&dialog] {
            // With nothing selected the click does nothing and the dialog stays open. The cast is
            // for access only: done() is protected in QFileDialog but public in QDialog, and the
            // virtual call still reaches the file dialog's version.
            if (!dialog.selectedFiles().isEmpty()) static_cast<QDialog&>(dialog).done(QDialog::Accepted);
        });
    }
}

UnsavedChangesAnswer QtPanels::askToSaveChanges(const std::string& documentName, UnsavedChangesMoment moment) {
    QMessageBox box(QApplication::activeWindow());
    box.setIcon(QMessageBox::Warning);
    // The name is the file's own: shown as it is, never read as markup.
    box.setTextFormat(Qt::PlainText);
    const QString name = QString::fromStdString(documentName);
    box.setText(moment == UnsavedChangesMoment::quitting
                    ? QStringLiteral("Save changes to %1 before quitting?").arg(name)
                    : QStringLiteral("Save the changes to \"%1\"?").arg(name));
    box.setInformativeText(QStringLiteral("Your changes are lost if you don't save them."));
    box.setTextFormat(Qt::PlainText);
    QPushButton* save = box.addButton(QStringLiteral("Save"), QMessageBox::AcceptRole);
    QPushButton* dontSave = box.addButton(QStringLiteral("Don't Save"), QMessageBox::DestructiveRole);
    box.addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
    box.setDefaultButton(save);
    box.exec();
    if (box.clickedButton() == save) return UnsavedChangesAnswer::save;
    if (box.clickedButton() == dontSave) return UnsavedChangesAnswer::dontSave;
    // Also the way out for Escape and the window's close button, which Qt maps to the one button
    // with the reject role. Dismissing the question therefore never discards changes.
    return UnsavedChangesAnswer::cancel;
}

} // namespace vellacord::app
