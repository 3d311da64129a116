// The Watch folder page: the switch, the watched folder and the Markdown output folder. All
// state lives in the watched-folder service; the page shows it and calls it.

#include <QHBoxLayout>

#include "VellacordApp/Shell/Symbols.hpp"
#include "VellacordApp/Views/SettingsTabs.hpp"
#include "VellacordApp/Views/ViewStyle.hpp"
#include "VellacordCore/Transcription/WatchedFolder/WatchFolderService.hpp"

namespace vellacord::app::settingsui {
namespace {

// Control runs in a circle: a click calls the service, the service tells its observers, and
// refresh() reads the service again and redraws both rows. The page keeps no copy of the switch or
// the paths, so a change made elsewhere shows up the same way as one made here.
class WatchFolderPage : public QWidget {
public:
    explicit WatchFolderPage(WatchFolderService& service) : service_(service) {
        auto* layout = new QVBoxLayout(this);
        QVBoxLayout* watch = section(
            layout, QStringLiteral("Watch folder"),
            QStringLiteral("While this is on, Vellacord checks the folder every few seconds. Each audio or video file "
                           "that lands there, and has finished copying, is added to the transcription queue. Files "
                           "already in the folder are left alone, and so are the folders inside it."));
        enabled_ = new QCheckBox(QStringLiteral("Watch a folder for new recordings"));
        enabled_->setObjectName(QStringLiteral("watchEnabled"));
        watch->addWidget(enabled_);
        // The clear button comes back through the last argument, since the returned label and that
        // button are what showPath() later updates together.
        folder_ = addFolderRow(watch, QStringLiteral("watchFolder"), [this] { service_.chooseFolder(); },
                               [this] { service_.clearFolder(); }, folderClear_);
        QVBoxLayout* output = section(
            layout, QStringLiteral("Markdown output folder"),
            QStringLiteral("Each transcript that comes from the watch folder is also saved here as a Markdown file "
                           "named like 2026-11-14 0930 Interview.md, with the time it finished. An existing file is "
                           "never replaced; a second file with the same name gets 2, then 3. Files you open yourself "
                           "are not exported."));
        output_ = addFolderRow(output, QStringLiteral("outputFolder"), [this] { service_.chooseOutputFolder(); },
                               [this] { service_.clearOutput(); }, outputClear_);
        layout->addStretch();
        // Listens to clicked and not toggled: refresh() calls setChecked(), which emits toggled
        // but not clicked, so showing the service's state never calls back into the service.
        QObject::connect(enabled_, &QCheckBox::clicked, this, [this](bool on) { service_.setEnabled(on); });
        links_.add(service_.observers(), [this] { refresh(); });
        // Comes last because refresh() uses the checkbox, both labels and both clear buttons,
        // which have to exist by then.
        refresh();
    }

private:
    // Builds one row of path label, choose button and clear button. Both buttons get object names
    // derived from the label's: "watchFolder" gives "watchFolderChoose" and "watchFolderClear".
    QLabel* addFolderRow(QVBoxLayout* layout, const QString& name, std::function<void()> choose,
                         std::function<void()> clear, QPushButton*& clearButton) {
        auto* row = new QHBoxLayout;
        QLabel* path = pathLabel();
        path->setObjectName(name);
        auto* chooseButton = new QPushButton(QStringLiteral("Choose folder…"));
        chooseButton->setObjectName(name + QStringLiteral("Choose"));
        clearButton = new QPushButton(QStringLiteral("Clear"));
        clearButton->setObjectName(name + QStringLiteral("Clear"));
        // The stretch of 1 gives the path the spare width, and the buttons keep their own.
        row->addWidget(path, 1);
        row->addWidget(chooseButton);
        row->addWidget(clearButton);
        layout->addLayout(row);
        // The callback is copied into the connection because the parameter is gone once this
        // method returns. With the page as context, the connection ends with the page.
        QObject::connect(chooseButton, &QPushButton::clicked, this, [choose] { choose(); });
        QObject::connect(clearButton, &QPushButton::clicked, this, [clear] { clear(); });
        return path;
    }

    // The same label switches between a path and a placeholder, so each branch sets text and
    // colour anew. The placeholder also drops the tooltip, which could otherwise still belong to
    // the path just cleared.
    void showPath(QLabel* label, QPushButton* clear, const std::optional<std::string>& path, const QString& none) {
        if (path) {
            setElidedPath(label, QString::fromStdString(*path), 360);
            viewstyle::setTextColor(label, palette().color(QPalette::WindowText));
        } else {
            label->setText(none);
            label->setToolTip({});
            viewstyle::setTextColor(label, namedColor(NamedColor::secondary));
        }
        clear->setVisible(path.has_value());
    }

    void refresh() {
        enabled_->setChecked(service_.isEnabled());
        // The switch can be used only once a folder is chosen, but its tick still shows what the
        // service reports.
        enabled_->setEnabled(service_.path().has_value());
        showPath(folder_, folderClear_, service_.path(), QStringLiteral("No folder chosen"));
        showPath(output_, outputClear_, service_.outputPath(), QStringLiteral("No folder chosen. Nothing is exported."));
    }

    // Held by reference, so the service has to outlive the page.
    WatchFolderService& service_;
    QCheckBox* enabled_;
    QLabel* folder_;
    QPushButton* folderClear_ = nullptr;
    QLabel* output_;
    QPushButton* outputClear_ = nullptr;
    ObserverLinks links_;
};

} // namespace

QWidget* makeWatchFolderTab(const SettingsWindow::Services& services) {
    // The page is made without a parent, so whoever receives it has to give it one or delete it.
    // The service pointer must be set, as it is dereferenced here.
    return new WatchFolderPage(*services.watchFolder);
}

} // namespace vellacord::app::settingsui
