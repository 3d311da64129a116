// The AI apps page: which transcript folders the read-only MCP server exposes, whether
// identifiers are shown, and the snippet that registers the server with Claude Desktop. Every
// edit is saved at once.

#include <algorithm>

#include <QClipboard>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QHBoxLayout>

#include "VellacordApp/Shell/Symbols.hpp"
#include "VellacordApp/Views/SettingsTabs.hpp"
#include "VellacordApp/Views/ViewStyle.hpp"
#include "VellacordCore/Library/FolderBookmarks.hpp"
#include "VellacordCore/Library/LibraryConfig.hpp"
#include "VellacordCore/Library/MCPServer.hpp"

namespace vellacord::app::settingsui {
namespace {

// Edits a LibraryConfig that is loaded from disk when the page opens and then held in memory as
// the one source for what the page shows. Adding or removing a folder and ticking the box follow
// the same path: change config_, write it with save(), then let refresh() redraw the folder rows,
// the tick and the note from it. Bookmarks are brought up to date once, before the first draw. The
// snippet is built once from the path of the executable, and copying it leaves the configuration
// alone.
class AIAppsPage : public QWidget {
public:
    // The file path and the folder chooser are copied out of the services, so the page does not
    // need them to outlive the constructor.
    explicit AIAppsPage(const SettingsWindow::Services& services)
        : file_(services.libraryConfigFile), chooseFolders_(services.chooseLibraryFolders),
          config_(LibraryConfig::load(services.libraryConfigFile)) {
        auto* layout = new QVBoxLayout(this);
        QVBoxLayout* folders = section(layout, QStringLiteral("Transcript folders"));
        // The rows get a layout of their own, so refresh() can clear them without touching the Add
        // button and the caption below.
        folderRows_ = new QVBoxLayout;
        folders->addLayout(folderRows_);
        auto* add = new QPushButton(QStringLiteral("Add folder…"));
        add->setObjectName(QStringLiteral("addLibraryFolder"));
        auto* addRow = new QHBoxLayout;
        addRow->addWidget(add);
        addRow->addStretch();
        folders->addLayout(addRow);
        folders->addWidget(caption(QStringLiteral(
            "AI apps can read the transcripts (*.vellacord.json) in these folders and up to three folders below them. "
            "They cannot change, delete or export anything, and they never see the identifier key files.")));

        QVBoxLayout* identifiers = section(layout, QStringLiteral("Identifiers"));
        include_ = new QCheckBox(QStringLiteral("Include names and other identifiers"));
        include_->setObjectName(QStringLiteral("includeIdentifiers"));
        // Starts empty because its text and colour depend on the setting; refresh() fills it at
        // the end of the constructor.
        identifierNote_ = caption({});
        identifierNote_->setObjectName(QStringLiteral("identifierNote"));
        identifiers->addWidget(include_);
        identifiers->addWidget(identifierNote_);

        QVBoxLayout* claude = section(layout, QStringLiteral("Claude Desktop"));
        claude->addWidget(caption(QStringLiteral("Add this to ") +
                                  QString::fromUtf8(MCPConfigSnippet::claudeDesktopConfigPath.data(),
                                                    static_cast<qsizetype>(MCPConfigSnippet::claudeDesktopConfigPath.size())) +
                                  QStringLiteral(", then restart Claude Desktop. The server only runs while Claude "
                                                 "Desktop uses it.")));
        // Kept as a member so that Copy puts the exact text on the clipboard, whatever line breaks
        // the label's wrapping shows.
        snippet_ = QString::fromStdString(MCPConfigSnippet::json(services.executablePath));
        QLabel* text = viewstyle::plainLabel(snippet_);
        text->setObjectName(QStringLiteral("mcpSnippet"));
        QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
        // Scales the system's fixed font instead of setting a size: 10 points become 8.5.
        mono.setPointSizeF(mono.pointSizeF() * 0.85);
        text->setFont(mono);
        text->setTextInteractionFlags(Qt::TextSelectableByMouse);
        text->setWordWrap(true);
        claude->addWidget(text);
        copy_ = new QPushButton(QStringLiteral("Copy"));
        copy_->setObjectName(QStringLiteral("copySnippet"));
        auto* copyRow = new QHBoxLayout;
        copyRow->addWidget(copy_);
        copyRow->addStretch();
        claude->addLayout(copyRow);
        layout->addStretch();

        QObject::connect(add, &QPushButton::clicked, this, [this] { addFolders(); });
        // Listens to clicked and not toggled, because refresh() calls setChecked. That emits
        // toggled but not clicked, so a redraw cannot set off another save and refresh.
        QObject::connect(include_, &QCheckBox::clicked, this, [this](bool on) {
            config_.includeIdentifiers = on;
            save();
            refresh();
        });
        QObject::connect(copy_, &QPushButton::clicked, this, [this] {
            QClipboard* clipboard = QGuiApplication::clipboard();
            clipboard->clear();
            clipboard->setText(snippet_);
            copy_->setText(QStringLiteral("Copied"));
        });
        refreshBookmarks();
        refresh();
    }

private:
    // Catches every exception because it runs from the constructor and from button handlers, and
    // Qt does not support exceptions thrown out of a slot.
    void save() {
        try {
            config_.save(file_);
        } catch (...) {
            // The page keeps the edit; the file stays as it was.
        }
    }

    /// Stale bookmarks are renewed and those of unlisted folders dropped; saved only on a change.
    void refreshBookmarks() {
        std::vector<std::string> paths;
        const std::string recordings = LibraryConfig::defaultRecordingsFolder().string();
        // The default recordings folder is left out, so no bookmark is asked for on its behalf
        // even when it is in the list.
        for (const auto& folder : config_.folders)
            if (folder != recordings) paths.push_back(folder);
        auto refreshed = FolderBookmarks::refreshed(config_.bookmarks, paths);
        // Compared before the move below, so just opening the page does not rewrite the file when
        // nothing has changed.
        if (refreshed == config_.bookmarks) return;
        config_.bookmarks = std::move(refreshed);
        save();
    }

    void addFolders() {
        if (!chooseFolders_) return;
        const auto chosen = chooseFolders_(this);
        // An empty choice ends here, before anything is saved or redrawn.
        if (chosen.empty()) return;
        for (const auto& folder : chosen) {
            const std::string path = folder.string();
            // Folders are compared as exact strings, so "/a/b" and "/a/b/" count as two. Since
            // each new path is added inside the loop, a folder that comes up twice in one choice
            // is also listed once.
            if (std::find(config_.folders.begin(), config_.folders.end(), path) != config_.folders.end()) continue;
            config_.folders.push_back(path);
            // A folder is listed even when no bookmark can be made for it. Any older bookmark
            // under that path is then erased, so the entry never keeps an outdated one.
            if (auto bookmark = FolderBookmarks::make(folder))
                config_.bookmarks[path] = std::move(*bookmark);
            else
                config_.bookmarks.erase(path);
        }
        save();
        refresh();
    }

    // Drops the folder and its bookmark together. The path refers to the copy held by the clicked
    // button's handler, and refresh() clears that row, so path must not be used after that call.
    void removeFolder(const std::string& path) {
        std::erase(config_.folders, path);
        config_.bookmarks.erase(path);
        save();
        refresh();
    }

    void refresh() {
        // The rows are rebuilt from nothing each time, so the list cannot drift from
        // config_.folders.
        viewstyle::clearLayout(folderRows_);
        for (const auto& folder : config_.folders) {
            auto* row = new QHBoxLayout;
            QLabel* path = pathLabel();
            setElidedPath(path, QString::fromStdString(folder), 420);
            auto* removeButton = new QPushButton(QStringLiteral("Remove"));
            row->addWidget(path, 1);
            row->addWidget(removeButton);
            folderRows_->addLayout(row);
            // The folder is captured by value: the loop variable refers into config_.folders,
            // which removeFolder() changes. The handler also holds the full path, while the label
            // may show a shortened one.
            QObject::connect(removeButton, &QPushButton::clicked, this, [this, folder] { removeFolder(folder); });
        }
        include_->setChecked(config_.includeIdentifiers);
        // The note changes with the setting: red when names are sent as spoken, the quieter
        // secondary colour when they are removed.
        if (config_.includeIdentifiers) {
            identifierNote_->setText(QStringLiteral("Names and other identifiers are sent exactly as spoken. Turn this "
                                                    "on only if your consent forms allow it."));
            viewstyle::setTextColor(identifierNote_, namedColor(NamedColor::recordingRed));
        } else {
            identifierNote_->setText(QStringLiteral(
                "Claude Desktop sends what it reads to Anthropic's servers to answer you. With identifiers removed, it "
                "sees codes such as [PERSON 1] instead of names, but the removal can miss some names, so check "
                "transcripts first."));
            viewstyle::setTextColor(identifierNote_, namedColor(NamedColor::secondary));
        }
    }

    std::filesystem::path file_;
    // May be empty, in which case addFolders() does nothing. It receives the page as its widget.
    std::function<std::vector<std::filesystem::path>(QWidget*)> chooseFolders_;
    // Holds each edit even when save() fails, so it can be ahead of the file until a later save
    // succeeds.
    LibraryConfig config_;
    QVBoxLayout* folderRows_;
    QCheckBox* include_;
    QLabel* identifierNote_;
    QString snippet_;
    QPushButton* copy_;
};

} // namespace

// The page is created without a parent, so the caller has to place it in a widget or delete it.
QWidget* makeAIAppsTab(const SettingsWindow::Services& services) { return new AIAppsPage(services); }

} // namespace vellacord::app::settingsui
