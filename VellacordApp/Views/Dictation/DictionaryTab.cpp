/*
 * Lets the user edit the dictation dictionary and exchange it as a file. Adding, removing and
 * importing all change the library through the port; the list is not touched directly but rebuilt
 * when the library topic reports a change. An import runs from the open panel through a
 * size-limited read and decoding to a merge in the service, and its counts are turned into one
 * message. An export encodes the current dictionary and writes it to the chosen path. Both report
 * success and failure in the same label.
 */
#include "VellacordApp/Views/Dictation/DictionaryTab.hpp"

#include <cerrno>
#include <stdexcept>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "Platform/Foundation/FileIO.hpp"
#include "Platform/Foundation/FileType.hpp"
#include "Platform/Text/UnicodeText.hpp"
#include "VellacordApp/Shell/Symbols.hpp"
#include "VellacordApp/Views/Dictation/DictationPort.hpp"
#include "VellacordApp/Views/Dictation/DictationWidgets.hpp"
#include "VellacordCore/AppModel/AppModelSeams.hpp"

namespace vellacord::app {

namespace {

// The type identifiers of the open panel: a word list, CSV, tab-separated and plain text.
constexpr const char* commaSeparatedType = "public.comma-separated-values-text";
constexpr const char* tabSeparatedType = "public.tab-separated-values-text";

// Same key: the heard forms alike ignoring case, or for plain words the written forms.
bool sameDictionaryKey(const DictionaryEntry& existing, const std::string& heard, const std::string& written) {
    // With a heard form, only that form decides: "Vella Cord" matches an existing "vella cord"
    // whatever either of them is replaced with.
    if (!heard.empty()) return !existing.heard.empty() && platform::caseInsensitiveEqual(existing.heard, heard);
    // A plain word matches only other plain words. Adding "Anna" without a heard form leaves an
    // entry that turns "ana" into "Anna" in place.
    return existing.heard.empty() && platform::caseInsensitiveEqual(existing.replacement, written);
}

// The arrow between the heard and the written form.
QLabel* dictionaryArrow() {
    auto* arrow = new QLabel;
    arrow->setPixmap(viewstyle::tintedSymbol("arrow.right", 14, namedColor(NamedColor::secondary)));
    // Falls back to an arrow character when the symbol yields no picture; the text colour set
    // below is for this case.
    if (arrow->pixmap().isNull()) arrow->setText(QStringLiteral("→"));
    viewstyle::setTextColor(arrow, namedColor(NamedColor::secondary));
    return arrow;
}

} // namespace

// panels may be null, in which case the Import and Export buttons do nothing. The list is filled
// last, once the library observer is in place.
DictionaryTab::DictionaryTab(std::shared_ptr<DictationPort> service, std::shared_ptr<Panels> panels, QWidget* parent)
    : QWidget(parent), service_(std::move(service)), panels_(std::move(panels)) {
    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(10);
    layout->addWidget(dictationui::secondaryText(QStringLiteral(
        "Words the speech engine gets wrong. When it hears the first, Vellacord types the second. Whole words only, any "
        "capitalization. Leave the first box empty to add a plain word, such as a name, that the engines should "
        "favour when transcribing a file.")));
    auto* shareRow = new QHBoxLayout;
    shareRow->addWidget(dictationui::secondaryText(QStringLiteral(
                            "Share a word list with your team as a file. Importing adds new words and never changes "
                            "yours.")),
                        1);
    import_ = new QPushButton(QStringLiteral("Import…"));
    import_->setObjectName(QStringLiteral("importWordList"));
    export_ = new QPushButton(QStringLiteral("Export…"));
    export_->setObjectName(QStringLiteral("exportWordList"));
    shareRow->addWidget(import_);
    shareRow->addWidget(export_);
    layout->addLayout(shareRow);
    shareMessage_ = viewstyle::plainLabel();
    shareMessage_->setObjectName(QStringLiteral("wordListMessage"));
    shareMessage_->setWordWrap(true);
    shareMessage_->setFont(viewstyle::font(shareMessage_->font(), viewstyle::TextStyle::callout));
    // Hidden until an import or export has something to report.
    shareMessage_->hide();
    layout->addWidget(shareMessage_);

    auto* addRow = new QHBoxLayout;
    heard_ = new QLineEdit;
    heard_->setObjectName(QStringLiteral("heard"));
    heard_->setPlaceholderText(QStringLiteral("Heard, for example vella cord"));
    replacement_ = new QLineEdit;
    replacement_->setObjectName(QStringLiteral("replacement"));
    replacement_->setPlaceholderText(QStringLiteral("Type instead, for example Vellacord"));
    add_ = new QPushButton(QStringLiteral("Add"));
    add_->setObjectName(QStringLiteral("addEntry"));
    addRow->addWidget(heard_, 1);
    addRow->addWidget(dictionaryArrow());
    addRow->addWidget(replacement_, 1);
    addRow->addWidget(add_);
    layout->addLayout(addRow);
    list_ = new dictationui::RowList;
    list_->setObjectName(QStringLiteral("dictionaryList"));
    layout->addWidget(list_, 1);

    // Uses the same trimming as addEntry(), so the button is enabled exactly when addEntry() would
    // accept the text. A replacement of blanks only leaves it disabled.
    const auto updateAdd = [this] {
        add_->setEnabled(!platform::trimmingWhitespaceAndNewlines(replacement_->text().toStdString()).empty());
    };
    QObject::connect(replacement_, &QLineEdit::textChanged, this, updateAdd);
    // Return works even while the Add button is disabled, which is why addEntry() checks the text
    // again.
    QObject::connect(replacement_, &QLineEdit::returnPressed, this, [this] { addEntry(); });
    QObject::connect(add_, &QPushButton::clicked, this, [this] { addEntry(); });
    QObject::connect(import_, &QPushButton::clicked, this, [this] { importWordList(); });
    QObject::connect(export_, &QPushButton::clicked, this, [this] { exportWordList(); });
    // No textChanged has arrived for the empty box yet, so the button's first state is set by
    // hand.
    updateAdd();
    links_.add(service_->observers(DictationPort::Topic::library), [this] { refresh(); });
    refresh();
}

// Rebuilds every row from the library. This may run while a row's own Remove button is still
// handling its click, which works because the list deletes its old rows later.
void DictionaryTab::refresh() {
    const auto& dictionary = service_->library().dictionary;
    // There is nothing to export from an empty dictionary.
    export_->setEnabled(!dictionary.empty());
    list_->clear();
    for (const auto& entry : dictionary) {
        auto* row = new QWidget;
        // Ties the row widget to its entry, since its position in the list changes as entries come
        // and go.
        row->setProperty("entryID", QString::fromStdString(entry.id.uuidString()));
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(0, 4, 0, 4);
        // An entry with a heard form shows both forms with an arrow between them; a plain word
        // shows just itself, marked as a hint.
        if (!entry.heard.empty()) {
            line->addWidget(viewstyle::plainLabel(QString::fromStdString(entry.heard)));
            line->addWidget(dictionaryArrow());
            line->addWidget(viewstyle::plainLabel(QString::fromStdString(entry.replacement)));
        } else {
            line->addWidget(viewstyle::plainLabel(QString::fromStdString(entry.replacement)));
            line->addWidget(dictationui::secondaryText(QStringLiteral("word hint"), viewstyle::TextStyle::caption));
        }
        line->addStretch();
        QPushButton* remove = dictationui::rowButton(QStringLiteral("Remove"), true);
        remove->setObjectName(QStringLiteral("removeEntry"));
        // Copied, because the click comes long after this loop, when the entry it refers to may
        // have moved or gone.
        const platform::UUID id = entry.id;
        QObject::connect(remove, &QPushButton::clicked, this, [this, id] {
            service_->updateLibrary([id](DictationLibrary& library) {
                // Matched by id and not by position, so the right entry goes even if the
                // dictionary has changed since the row was built. If no entry has the id, nothing
                // is removed.
                std::erase_if(library.dictionary, [&](const DictionaryEntry& e) { return e.id == id; });
            });
        });
        line->addWidget(remove);
        list_->addRow(row);
    }
}

// Adds an entry or replaces the one with the same key. The heard form may be empty, which makes a
// plain word; an empty written form is ignored and leaves both boxes as they are.
void DictionaryTab::addEntry() {
    const std::string written = platform::trimmingWhitespaceAndNewlines(replacement_->text().toStdString());
    if (written.empty()) return;
    const std::string heard = platform::trimmingWhitespaceAndNewlines(heard_->text().toStdString());
    DictionaryEntry entry(platform::UUID(), heard, written);
    // The captured references are good only while this function runs, so the change has to be
    // applied within the call.
    service_->updateLibrary([&](DictationLibrary& library) {
        // Old entries with the same key go first, so a key stays single and the latest spelling
        // wins. With "vella cord" in the list, adding "Vella Cord" removes the old entry and puts
        // the new one at the end.
        std::erase_if(library.dictionary, [&](const DictionaryEntry& e) { return sameDictionaryKey(e, heard, written); });
        library.dictionary.push_back(entry);
    });
    heard_->clear();
    // Emptying this box also disables the Add button, through textChanged.
    replacement_->clear();
}

// Returns the whole content of a regular file of at most WordListFile::maxBytes and throws for
// everything else. Each way out after a successful open closes the descriptor first.
std::string DictionaryTab::readWordListFile(const std::filesystem::path& path) {
    // Not blocking on open: a pipe picked in the panel must not wait for a writer.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) throw platform::FileError(path, errno, "read");
    struct stat status {};
    // Asks about the open descriptor and not the path, so the file that is checked is the very one
    // that is read, even if the path is changed in between.
    if (::fstat(fd, &status) != 0) {
        // Saved first, because close() may overwrite errno.
        const int error = errno;
        ::close(fd);
        throw platform::FileError(path, error, "read");
    }
    // Turns away directories, devices and pipes, the pipe that the open above did not wait for
    // included.
    if (!S_ISREG(status.st_mode)) {
        ::close(fd);
        throw std::runtime_error("\"" + path.filename().string() +
                                 "\" is not a regular file, so it cannot be read as a word list.");
    }
    // Refuses an oversized file before reading any of it. A file of exactly maxBytes is accepted.
    if (status.st_size > static_cast<off_t>(WordListFile::maxBytes)) {
        ::close(fd);
        throw WordListFile::ImportError::tooLarge();
    }
    // One byte past the limit tells a file that grew since it was measured.
    std::string contents;
    char buffer[65536];
    // If the limit were 100,000 bytes, a longer file would be asked for 65,536 bytes and then for
    // 34,465. The loop would end at 100,001 bytes, one too many, and the check after it would
    // refuse the file.
    while (contents.size() <= WordListFile::maxBytes) {
        const std::size_t wanted = std::min(sizeof buffer, WordListFile::maxBytes + 1 - contents.size());
        const ssize_t got = ::read(fd, buffer, wanted);
        // A signal interrupted the read before any data came; this is no failure, so the read is
        // tried again.
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            const int error = errno;
            ::close(fd);
            throw platform::FileError(path, error, "read");
        }
        // Zero bytes means the end of the file. A shorter read than asked for is not the end, so
        // the loop goes on.
        if (got == 0) break;
        contents.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(fd);
    if (contents.size() > WordListFile::maxBytes) throw WordListFile::ImportError::tooLarge();
    return contents;
}

// Puts the counts of a merge into sentences and leaves out those with nothing to tell; the first
// one is always there. With 5 added, 2 unchanged and nothing kept or skipped it gives "Added 5
// words. Already in your list: 2."
QString DictionaryTab::importOutcome(const WordListFile::MergeResult& result) {
    QStringList sentences;
    sentences << QStringLiteral("Added %1 words.").arg(result.added);
    if (result.unchanged >= 1) sentences << QStringLiteral("Already in your list: %1.").arg(result.unchanged);
    if (!result.keptYours.empty()) {
        QStringList names;
        // Names at most three entries so that the message stays short. With four kept entries the
        // first three are named and ", and others" follows.
        for (std::size_t i = 0; i < result.keptYours.size() && i < 3; ++i) {
            const auto& kept = result.keptYours[i];
            // A plain word has no heard form, so its written form names it.
            names << QString::fromStdString(kept.heard.empty() ? kept.replacement : kept.heard);
        }
        QString list = names.join(QStringLiteral(", "));
        if (result.keptYours.size() >= 4) list += QStringLiteral(", and others");
        sentences << QStringLiteral("Kept your version where the file writes a word differently: %1.").arg(list);
    }
    if (result.skipped >= 1)
        sentences << QStringLiteral("Lines left out because they were empty, too long or past the limit: %1.")
                         .arg(result.skipped);
    return sentences.join(QLatin1Char(' '));
}

// An empty choice ends the import without a message, and the text of an earlier import or export
// stays where it is.
void DictionaryTab::importWordList() {
    if (!panels_) return;
    OpenPanelRequest request;
    request.allowedTypes = {std::string(platform::TypeIdentifier::json), commaSeparatedType, tabSeparatedType,
                            std::string(platform::TypeIdentifier::plainText)};
    request.message = "Choose a word list: a Vellacord word list, a CSV file or tab-separated text with heard, written "
                      "on each line.";
    const auto chosen = panels_->runOpenPanel(request);
    if (chosen.empty()) return;
    WordListFile::Decoded decoded;
    try {
        // Reading and decoding are finished before the service is asked to merge, so a file that
        // fails here leaves the dictionary as it was.
        decoded = WordListFile::decode(readWordListFile(chosen.front()));
    } catch (const std::exception& error) {
        showShareMessage(QStringLiteral("Could not import the word list. ") + QString::fromUtf8(error.what()));
        return;
    }
    // The merge itself is the service's work; this tab only words its result.
    showShareMessage(importOutcome(service_->importWordList(decoded)));
}

// Writes the dictionary as it is in the library at this moment, after the panel has closed.
// Leaving the panel without a path ends quietly.
void DictionaryTab::exportWordList() {
    if (!panels_) return;
    SavePanelRequest request;
    request.allowedTypes = {std::string(platform::TypeIdentifier::json)};
    request.proposedName = "Word list.json";
    const auto chosen = panels_->runSavePanel(request);
    if (!chosen) return;
    try {
        // Encoding and writing share one try block, so a failure in either is reported by the same
        // message with its detail.
        platform::writeFileAtomically(*chosen, WordListFile::encode(service_->library().dictionary));
    } catch (const std::exception& error) {
        showShareMessage(QStringLiteral("Could not save the word list. Check that the folder is writable and the disk "
                                        "has free space, then try again. Detail: ") +
                         QString::fromUtf8(error.what()));
        return;
    }
    // Only the file name is shown, not the folder it went to.
    showShareMessage(QStringLiteral("Saved the word list to %1.").arg(QString::fromStdString(chosen->filename().string())));
}

// The label is not hidden again, so a message stays until the next outcome replaces it.
void DictionaryTab::showShareMessage(const QString& text) {
    shareMessage_->setText(text);
    shareMessage_->show();
}

} // namespace vellacord::app
