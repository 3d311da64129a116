/*
 * Lets the user save spoken triggers together with the text they stand for, and lists the saved
 * pairs. Edits in either field decide whether the add button is enabled, and pressing it runs
 * addSnippet, which cleans both texts and passes a change to the service. The page keeps no
 * snippet list of its own: refresh rebuilds the rows from the service's library, once during
 * construction and again on notices for the library topic.
 */
#include "VellacordApp/Views/Dictation/SnippetsTab.hpp"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

#include "Platform/Text/UnicodeText.hpp"
#include "VellacordApp/Views/Dictation/DictationPort.hpp"
#include "VellacordApp/Views/Dictation/DictationWidgets.hpp"
#include "VellacordCore/Dictation/DictationText.hpp"

namespace vellacord::app {

namespace {

constexpr int snippetPreviewLines = 3;

// The first range takes in line feed, vertical tab, form feed and carriage return; the rest are
// next line, line separator and paragraph separator. Space and tab give false, so indentation
// survives the trimming.
bool isLineBreakScalar(char32_t scalar) {
    return (scalar >= 0x0A && scalar <= 0x0D) || scalar == 0x85 || scalar == 0x2028 || scalar == 0x2029;
}

// The text without line breaks at either end; spaces and inner line breaks stay.
std::string trimmingLineBreaks(const std::string& text) {
    // Decoded to scalars first, because a separator such as U+2028 takes three bytes in UTF-8 and
    // cannot be tested byte by byte.
    const std::vector<char32_t> all = platform::scalars(text);
    // The kept part is first up to but not including last. For "\n  Hi\n\n", seven scalars, first
    // stops at 1 and last at 5, which leaves "  Hi"; text made only of line breaks ends with both
    // equal and gives an empty string.
    std::size_t first = 0;
    std::size_t last = all.size();
    while (first < last && isLineBreakScalar(all[first])) ++first;
    while (last > first && isLineBreakScalar(all[last - 1])) --last;
    std::string result;
    for (std::size_t i = first; i < last; ++i) platform::appendUtf8(result, all[i]);
    return result;
}

} // namespace

SnippetsTab::SnippetsTab(std::shared_ptr<DictationPort> service, QWidget* parent)
    : QWidget(parent), service_(std::move(service)) {
    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(10);
    layout->addWidget(dictationui::secondaryText(QStringLiteral(
        "Say the trigger on its own and Vellacord types the saved text. A trigger inside a longer sentence is left as "
        "spoken.")));
    trigger_ = new QLineEdit;
    trigger_->setObjectName(QStringLiteral("trigger"));
    trigger_->setPlaceholderText(QStringLiteral("Trigger, for example my address"));
    layout->addWidget(trigger_);
    expansion_ = new QPlainTextEdit;
    expansion_->setObjectName(QStringLiteral("expansion"));
    expansion_->setAccessibleName(QStringLiteral("Text to type"));
    expansion_->setPlaceholderText(QStringLiteral("Text to type"));
    expansion_->setFixedHeight(80);
    layout->addWidget(expansion_);
    auto* buttonRow = new QHBoxLayout;
    buttonRow->addStretch();
    add_ = new QPushButton(QStringLiteral("Add snippet"));
    add_->setObjectName(QStringLiteral("addSnippet"));
    buttonRow->addWidget(add_);
    layout->addLayout(buttonRow);
    list_ = new dictationui::RowList;
    list_->setObjectName(QStringLiteral("snippetList"));
    layout->addWidget(list_, 1);

    // Both texts must hold more than whitespace, the same condition addSnippet tests before it
    // saves.
    const auto updateAdd = [this] {
        add_->setEnabled(!platform::trimmingWhitespaceAndNewlines(trigger_->text().toStdString()).empty() &&
                         !platform::trimmingWhitespaceAndNewlines(expansion_->toPlainText().toStdString()).empty());
    };
    QObject::connect(trigger_, &QLineEdit::textChanged, this, updateAdd);
    QObject::connect(expansion_, &QPlainTextEdit::textChanged, this, updateAdd);
    QObject::connect(add_, &QPushButton::clicked, this, [this] { addSnippet(); });
    // Run once by hand, since no textChanged signal has come yet and the button would otherwise
    // start enabled over empty fields.
    updateAdd();
    links_.add(service_->observers(DictationPort::Topic::library), [this] { refresh(); });
    refresh();
}

void SnippetsTab::refresh() {
    list_->clear();
    for (const auto& snippet : service_->library().snippets) {
        auto* row = new QWidget;
        row->setProperty("snippetID", QString::fromStdString(snippet.id.uuidString()));
        auto* column = new QVBoxLayout(row);
        column->setContentsMargins(0, 4, 0, 4);
        column->setSpacing(2);
        auto* header = new QHBoxLayout;
        header->addWidget(dictationui::headline(QString::fromStdString(snippet.trigger)));
        header->addStretch();
        QPushButton* remove = dictationui::rowButton(QStringLiteral("Remove"), true);
        remove->setObjectName(QStringLiteral("removeSnippet"));
        // The id is copied for the click handler, because the loop's reference points into the
        // library, whose entries can change before the button is pressed.
        const platform::UUID id = snippet.id;
        QObject::connect(remove, &QPushButton::clicked, this, [this, id] {
            service_->updateLibrary([id](DictationLibrary& library) {
                std::erase_if(library.snippets, [&](const Snippet& s) { return s.id == id; });
            });
        });
        header->addWidget(remove);
        column->addLayout(header);
        QLabel* expansion = dictationui::secondaryText(QString::fromStdString(snippet.expansion), viewstyle::TextStyle::body);
        expansion->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        // Caps the preview at three lines of the label's own font: with a line spacing of 17
        // pixels the label gets at most 51. The stored text is not shortened.
        expansion->setMaximumHeight(QFontMetrics(expansion->font()).lineSpacing() * snippetPreviewLines);
        column->addWidget(expansion);
        list_->addRow(row);
    }
}

void SnippetsTab::addSnippet() {
    const std::string trigger = platform::trimmingWhitespaceAndNewlines(trigger_->text().toStdString());
    const std::string expansion = trimmingLineBreaks(expansion_->toPlainText().toStdString());
    // Tested again here because addSnippet is public and can be called without the button. The
    // expansion is trimmed fully only for this test; the saved text keeps its leading and trailing
    // spaces.
    if (trigger.empty() || platform::trimmingWhitespaceAndNewlines(expansion).empty()) return;
    Snippet snippet{platform::UUID(), trigger, expansion};
    // Triggers are compared by this key, not by their spelling, while the snippet itself stores
    // the trigger as typed.
    const std::string key = DictationText::normalizedKey(trigger);
    service_->updateLibrary([&](DictationLibrary& library) {
        // Old entries with the same key go before the new one is appended, so a replaced snippet
        // moves to the end of the list. Erasing after the append would remove the new one too.
        std::erase_if(library.snippets, [&](const Snippet& s) { return DictationText::normalizedKey(s.trigger) == key; });
        library.snippets.push_back(snippet);
    });
    // Clearing the fields emits textChanged, which disables the add button again for the next
    // entry.
    trigger_->clear();
    expansion_->clear();
}

} // namespace vellacord::app
