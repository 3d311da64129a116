/*
 * Builds the searchable list of saved dictations and redraws it in full whenever the search text
 * changes or the service reports a change of history or state. The flow runs one way: the service
 * holds the entries, refresh filters them and chooses the notice, and makeRow turns each match
 * into a widget with its own handlers. The delete actions only call the service and leave the list
 * alone, so the rows change when the history observers run refresh.
 */
#include "VellacordApp/Views/Dictation/HistoryTab.hpp"

#include <QApplication>
#include <QClipboard>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QStyle>

#include "VellacordApp/Shell/Symbols.hpp"
#include "VellacordApp/Views/Dictation/DictationFormat.hpp"
#include "VellacordApp/Views/Dictation/DictationPort.hpp"
#include "VellacordApp/Views/Dictation/DictationWidgets.hpp"

namespace vellacord::app {

namespace {

constexpr int historyTextLines = 6;

} // namespace

HistoryTab::HistoryTab(std::shared_ptr<DictationPort> service, Confirm confirm, QWidget* parent)
    : QWidget(parent), service_(std::move(service)), confirm_(std::move(confirm)) {
    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(8);
    auto* searchRow = new QHBoxLayout;
    query_ = new QLineEdit;
    query_->setObjectName(QStringLiteral("historySearch"));
    query_->setPlaceholderText(QStringLiteral("Search your dictations"));
    query_->setClearButtonEnabled(true);
    deleteAll_ = new QPushButton(QStringLiteral("Delete all…"));
    deleteAll_->setObjectName(QStringLiteral("deleteAllHistory"));
    viewstyle::setTextColor(deleteAll_, namedColor(NamedColor::recordingRed));
    searchRow->addWidget(query_, 1);
    searchRow->addWidget(deleteAll_);
    layout->addLayout(searchRow);
    notice_ = dictationui::secondaryText({}, viewstyle::TextStyle::body);
    notice_->setObjectName(QStringLiteral("historyNotice"));
    layout->addWidget(notice_);
    list_ = new dictationui::RowList;
    list_->setObjectName(QStringLiteral("historyList"));
    layout->addWidget(list_, 1);

    // textChanged fires on each edit, including a press of the clear button, so the list narrows
    // while the user types.
    QObject::connect(query_, &QLineEdit::textChanged, this, [this] { refresh(); });
    QObject::connect(deleteAll_, &QPushButton::clicked, this, [this] { confirmDeleteAll(); });
    links_.add(service_->observers(DictationPort::Topic::history), [this] { refresh(); });
    links_.add(service_->observers(DictationPort::Topic::state), [this] { refresh(); });
    // Last in the constructor, because refresh uses the search field, the button, the notice and
    // the list.
    refresh();
}

void HistoryTab::refresh() {
    const DictationHistory& history = service_->history();
    const std::string query = query_->text().toStdString();
    const auto found = history.search(query);
    // Looks at the whole history, not at the matches: with five entries and a search that finds
    // none, the button stays enabled, since it would delete all five.
    deleteAll_->setEnabled(!history.entries.empty());
    QString notice;
    // The switched-off notice takes precedence over the two empty-list notices, and it does not
    // stop entries that are still stored from being listed below it.
    if (!service_->keepHistory())
        notice = QStringLiteral("History is off. Turn it on in Settings, Dictation. Nothing you dictate is saved while it "
                                "is off.");
    else if (found.empty())
        notice = query.empty() ? QStringLiteral("Nothing here yet. Dictations you make appear here, on this computer only.")
                               : QStringLiteral("No dictation matches.");
    notice_->setText(notice);
    notice_->setVisible(!notice.isEmpty());
    list_->clear();
    for (const auto& entry : found) list_->addRow(makeRow(entry));
}

QWidget* HistoryTab::makeRow(const DictationEntry& entry) {
    auto* row = new QWidget;
    row->setProperty("entryID", QString::fromStdString(entry.id.uuidString()));
    auto* column = new QVBoxLayout(row);
    column->setContentsMargins(0, 2, 0, 2);
    column->setSpacing(4);
    auto* header = new QHBoxLayout;
    const QString date = dictationformat::dateTimeText(entry.date);
    const auto addCaption = [header](const QString& text) {
        QLabel* caption = dictationui::secondaryText(text, viewstyle::TextStyle::caption);
        caption->setWordWrap(false);
        header->addWidget(caption);
    };
    addCaption(date);
    // The app is optional; without one the header goes straight from the date to the style.
    if (entry.app) addCaption(QString::fromStdString(*entry.app));
    addCaption(QString::fromStdString(entry.style));
    header->addStretch();
    QPushButton* copy = dictationui::rowButton(QStringLiteral("Copy"), false);
    copy->setObjectName(QStringLiteral("copyDictation"));
    copy->setAccessibleName(QStringLiteral("Copy dictation from %1").arg(date));
    QPushButton* remove = dictationui::rowButton(QStringLiteral("Delete"), true);
    remove->setObjectName(QStringLiteral("deleteDictation"));
    remove->setAccessibleName(QStringLiteral("Delete dictation from %1").arg(date));
    header->addWidget(copy);
    header->addWidget(remove);
    column->addLayout(header);
    QLabel* text = viewstyle::plainLabel(QString::fromStdString(entry.text));
    text->setObjectName(QStringLiteral("dictationText"));
    text->setWordWrap(true);
    text->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    // Keeps the start of the text in view, so the height limit below cuts from the end. With a
    // line spacing of 16 pixels the label stops at 96.
    text->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // Six lines at most: a longer text is cut at the sixth.
    text->setMaximumHeight(QFontMetrics(text->font()).lineSpacing() * historyTextLines);
    column->addWidget(text);

    // The reference to the entry is good only during this call, while a click comes later, so the
    // handlers capture copies of the text and the id. Copy therefore also yields the whole text
    // when the label shows just its first lines.
    const std::string fullText = entry.text;
    QObject::connect(copy, &QPushButton::clicked, this, [fullText] {
        QClipboard* clipboard = QApplication::clipboard();
        clipboard->clear();
        clipboard->setText(QString::fromStdString(fullText));
    });
    const platform::UUID id = entry.id;
    QObject::connect(remove, &QPushButton::clicked, this, [this, id] { service_->removeHistoryEntry(id); });
    return row;
}

void HistoryTab::confirmDeleteAll() {
    // Calling an empty std::function throws, and without a way to ask the user nothing may be
    // deleted.
    if (!confirm_) return;
    const bool yes = confirm_(this, QStringLiteral("Delete all dictation history?"),
                              QStringLiteral("This removes every saved dictation from this computer. Your dictionary, "
                                             "snippets and styles are kept."),
                              QStringLiteral("Delete all"));
    if (yes) service_->clearHistory();
}

} // namespace vellacord::app
