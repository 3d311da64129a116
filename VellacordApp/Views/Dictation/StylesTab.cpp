/*
 * Shows a list of dictation styles beside an editor for the chosen one. StylesTab holds only the
 * selected id; fillList and showDetail read the styles afresh on each refresh, which runs after
 * library notices and after select. StyleEditor sends each edit through write to the stored style
 * with its id, and the following refresh brings the saved values back through showValues. That
 * round trip relies on signals that answer only to the user, and on keeping the same editor while
 * the same style stays selected.
 */
#include "VellacordApp/Views/Dictation/StylesTab.hpp"

#include <QCheckBox>
#include <QFormLayout>
#include <QFrame>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QStackedLayout>

#include "Platform/Foundation/UUID.hpp"
#include "VellacordApp/Shell/Symbols.hpp"
#include "VellacordApp/Views/Dictation/DictationPort.hpp"
#include "VellacordApp/Views/Dictation/DictationWidgets.hpp"

namespace vellacord::app {

namespace {

constexpr int styleListWidth = 210;
// The custom item role under which a row keeps its style id. Header rows leave it unset, which is
// how the selection handler tells them apart.
constexpr int styleIdRole = Qt::UserRole + 1;

// Ties a check box label to the flag it controls through a pointer to member, so one loop can
// build, show and write the rules. The table's size, both loops over it and the switches_ array in
// the header share the count of five and must change together.
struct StyleRule {
    const char* label;
    bool DictationStyle::*field;
};

// The rules in the order the text processing applies them.
constexpr StyleRule styleRules[5] = {
    {"Turn spoken punctuation into marks (\"comma\", \"new line\")", &DictationStyle::spokenPunctuation},
    {"Remove um, uh and er", &DictationStyle::removeFillers},
    {"Capitalize sentences and the word I", &DictationStyle::capitalizeSentences},
    {"One bullet per sentence", &DictationStyle::bullets},
    {"End with a period", &DictationStyle::endWithPeriod},
};

// Sets a field's text without moving the cursor of a field that already shows it.
void setFieldText(QLineEdit* field, const std::string& text) {
    const QString value = QString::fromStdString(text);
    // The field is null for the parts a built-in style's editor does not create. Setting equal
    // text would still move the cursor to the end, which would disturb typing each time a saved
    // edit comes back.
    if (field && field->text() != value) field->setText(value);
}

} // namespace

DictationStyle StyleEditor::newStyle() {
    DictationStyle style;
    // A fresh id keeps styles apart even when several still carry the same default name, since
    // lookups go by id.
    style.id = platform::UUID().uuidString();
    style.name = "My style";
    style.builtIn = false;
    style.removeFillers = true;
    style.spokenPunctuation = false;
    style.capitalizeSentences = true;
    style.endWithPeriod = false;
    style.bullets = false;
    return style;
}

StyleEditor::StyleEditor(std::shared_ptr<DictationPort> service, DictationStyle style, QWidget* parent)
    : QWidget(parent), service_(std::move(service)), style_(std::move(style)) {
    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(10);
    // A built-in style gets a notice in place of the name field, and later no prefix, suffix or
    // delete controls. Those pointers stay null, so callers of the accessors must allow for that.
    if (style_.builtIn) {
        layout->addWidget(dictationui::secondaryText(
            QStringLiteral("Built-in styles cannot be changed. Make a new style to change the rules.")));
    } else {
        auto* nameForm = new QFormLayout;
        name_ = new QLineEdit;
        name_->setObjectName(QStringLiteral("styleName"));
        nameForm->addRow(QStringLiteral("Name"), name_);
        layout->addLayout(nameForm);
        // textEdited fires for typing but not for setText, so showValues can fill the field
        // without starting another write.
        QObject::connect(name_, &QLineEdit::textEdited, this, [this](const QString& text) {
            write([name = text.toStdString()](DictationStyle& s) { s.name = name; });
        });
    }
    auto* rules = new QGroupBox(QStringLiteral("Rules, applied in this order"));
    rules->setObjectName(QStringLiteral("styleRules"));
    auto* form = new QFormLayout(rules);
    for (int i = 0; i < 5; ++i) {
        switches_[i] = new QCheckBox(QString::fromUtf8(styleRules[i].label));
        form->addRow(switches_[i]);
        // The member pointer is copied into the handler, so each switch keeps its own rule after
        // the loop has moved on.
        const auto field = styleRules[i].field;
        // clicked is used instead of toggled because setChecked in showValues emits toggled but
        // not clicked; with toggled, displaying a style would write it back.
        QObject::connect(switches_[i], &QCheckBox::clicked, this,
                         [this, field](bool on) { write([field, on](DictationStyle& s) { s.*field = on; }); });
    }
    if (!style_.builtIn) {
        prefix_ = new QLineEdit;
        prefix_->setObjectName(QStringLiteral("stylePrefix"));
        suffix_ = new QLineEdit;
        suffix_->setObjectName(QStringLiteral("styleSuffix"));
        form->addRow(QStringLiteral("Text before"), prefix_);
        form->addRow(QStringLiteral("Text after"), suffix_);
        QObject::connect(prefix_, &QLineEdit::textEdited, this, [this](const QString& text) {
            write([value = text.toStdString()](DictationStyle& s) { s.prefix = value; });
        });
        QObject::connect(suffix_, &QLineEdit::textEdited, this, [this](const QString& text) {
            write([value = text.toStdString()](DictationStyle& s) { s.suffix = value; });
        });
    }
    // A built-in style's rules show its values and cannot be changed.
    rules->setEnabled(!style_.builtIn);
    layout->addWidget(rules);
    layout->addWidget(dictationui::secondaryText(
        QStringLiteral("The dictionary runs before these rules. Snippets skip them and type the saved text as written."),
        viewstyle::TextStyle::caption));
    if (!style_.builtIn) {
        auto* row = new QHBoxLayout;
        delete_ = new QPushButton(QStringLiteral("Delete this style"));
        delete_->setObjectName(QStringLiteral("deleteStyle"));
        viewstyle::setTextColor(delete_, namedColor(NamedColor::recordingRed));
        row->addWidget(delete_);
        row->addStretch();
        layout->addLayout(row);
        QObject::connect(delete_, &QPushButton::clicked, this, [this] {
            // A copy is passed because the deletion can lead to a refresh that changes or discards
            // this editor's style_.
            const DictationStyle style = style_;
            service_->deleteStyle(style);
        });
    }
    layout->addStretch();
    showValues(style_);
}

void StyleEditor::showValues(const DictationStyle& style) {
    // Stored before the fields are filled, so style() and the id used by write match what is on
    // show. StylesTab relies on that id to decide whether the editor can be kept.
    style_ = style;
    setFieldText(name_, style.name);
    setFieldText(prefix_, style.prefix);
    setFieldText(suffix_, style.suffix);
    for (int i = 0; i < 5; ++i) switches_[i]->setChecked(style.*(styleRules[i].field));
}

// Applies one change to the stored style instead of saving the whole style_ copy, so its other
// values stay as the library has them. If no custom style has the id, for example after a
// deletion, nothing is changed.
void StyleEditor::write(const std::function<void(DictationStyle&)>& change) {
    // Copied so that the search does not depend on style_, which showValues may replace when the
    // update is announced.
    const std::string id = style_.id;
    service_->updateLibrary([&](DictationLibrary& library) {
        for (auto& custom : library.customStyles)
            if (custom.id == id) {
                change(custom);
                return;
            }
    });
}

StylesTab::StylesTab(std::shared_ptr<DictationPort> service, QWidget* parent)
    : QWidget(parent), service_(std::move(service)) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    auto* pane = new QWidget;
    pane->setFixedWidth(styleListWidth);
    auto* paneLayout = new QVBoxLayout(pane);
    paneLayout->setContentsMargins(0, 0, 0, 0);
    paneLayout->setSpacing(0);
    list_ = new QListWidget;
    list_->setObjectName(QStringLiteral("styleList"));
    list_->setFrameShape(QFrame::NoFrame);
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    list_->setStyleSheet(QStringLiteral("QListWidget::item { padding: 3px 10px; }"));
    paneLayout->addWidget(list_, 1);
    newStyle_ = new QPushButton(symbolIcon("plus"), QStringLiteral("New style"));
    newStyle_->setObjectName(QStringLiteral("newStyle"));
    auto* buttonBox = new QHBoxLayout;
    buttonBox->setContentsMargins(8, 8, 8, 8);
    buttonBox->addWidget(newStyle_);
    buttonBox->addStretch();
    paneLayout->addLayout(buttonBox);
    row->addWidget(pane);
    auto* divider = new QFrame;
    divider->setFrameShape(QFrame::VLine);
    divider->setFrameShadow(QFrame::Sunken);
    row->addWidget(divider);
    auto* detailHost = new QWidget;
    detail_ = new QStackedLayout(detailHost);
    emptyDetail_ = dictationui::secondaryText(QStringLiteral("Choose a style to see what it does."), viewstyle::TextStyle::body);
    emptyDetail_->setObjectName(QStringLiteral("noStyleChosen"));
    emptyDetail_->setAlignment(Qt::AlignCenter);
    detail_->addWidget(emptyDetail_);
    row->addWidget(detailHost, 1);

    QObject::connect(list_, &QListWidget::currentItemChanged, this, [this](QListWidgetItem* item) {
        // The list emits this signal while it is cleared and refilled too. Without the filling_
        // test, those signals could change the selection or rebuild the detail pane halfway
        // through.
        if (filling_ || !item) return;
        const QVariant id = item->data(styleIdRole);
        if (!id.isValid()) return;
        selection_ = id.toString().toStdString();
        // Only the detail pane is updated; a full refresh would clear the list while it is still
        // reporting its own change.
        showDetail();
    });
    QObject::connect(newStyle_, &QPushButton::clicked, this, [this] {
        const DictationStyle style = StyleEditor::newStyle();
        // The style must be in the library before it is selected, or showDetail would not find the
        // id and would show the hint instead.
        service_->addStyle(style);
        select(style.id);
    });
    links_.add(service_->observers(DictationPort::Topic::library), [this] { refresh(); });
    refresh();
}

// Null shows the hint, and so does an id that matches no style. The full refresh also moves the
// list's highlight, which a direct change of selection_ would not do.
void StylesTab::select(const std::optional<std::string>& id) {
    selection_ = id;
    refresh();
}

void StylesTab::refresh() {
    fillList();
    showDetail();
}

// Rebuilds the rows from scratch, built-in styles first and custom ones second, and restores the
// highlight from selection_, since clear() drops the current item.
void StylesTab::fillList() {
    filling_ = true;
    list_->clear();
    const auto addHeader = [this](const QString& title) {
        auto* header = new QListWidgetItem(title, list_);
        // Without flags a header can be neither selected nor enabled, so it acts as a plain
        // caption between the groups.
        header->setFlags(Qt::NoItemFlags);
        header->setForeground(namedColor(NamedColor::secondary));
        QFont bold = list_->font();
        bold.setWeight(QFont::DemiBold);
        header->setFont(viewstyle::font(bold, viewstyle::TextStyle::caption, QFont::DemiBold));
    };
    const auto addStyle = [this](const DictationStyle& style, const std::string& label) {
        auto* item = new QListWidgetItem(QString::fromStdString(label), list_);
        item->setData(styleIdRole, QString::fromStdString(style.id));
        // Only the first row with the selected id becomes current; the currentItem test stops a
        // later duplicate from taking over.
        if (selection_ && *selection_ == style.id && !list_->currentItem()) list_->setCurrentItem(item);
    };
    addHeader(QStringLiteral("Built in"));
    for (const auto& style : DictationStyle::builtIns()) addStyle(style, style.displayName());
    const auto& custom = service_->library().customStyles;
    addHeader(QStringLiteral("Yours"));
    for (const auto& style : custom) addStyle(style, style.name);
    filling_ = false;
}

void StylesTab::showDetail() {
    // Holds a copy of the style, so the editor is built or updated from values that do not depend
    // on the library's storage.
    std::optional<DictationStyle> shown;
    if (selection_)
        for (const auto& style : service_->library().allStyles())
            if (style.id == *selection_) {
                shown = style;
                break;
            }
    // Reached when nothing is selected or the selected style is gone. selection_ itself is left as
    // it was, so the style would be shown again if its id came back.
    if (!shown) {
        if (editor_) {
            detail_->removeWidget(editor_);
            // Deletion waits for the event loop, because this can run while a signal from one of
            // the editor's own buttons is still being handled.
            editor_->deleteLater();
            editor_ = nullptr;
        }
        detail_->setCurrentWidget(emptyDetail_);
        return;
    }
    // Keeping the editor for the same style preserves focus and cursor. After typing "My style 2",
    // the refresh finds the same id and equal text, so the field is not touched. A different
    // builtIn value needs a new editor, because the constructor creates different controls for it.
    if (editor_ && editor_->style().id == shown->id && editor_->style().builtIn == shown->builtIn) {
        editor_->showValues(*shown);
        return;
    }
    if (editor_) {
        detail_->removeWidget(editor_);
        editor_->deleteLater();
    }
    editor_ = new StyleEditor(service_, *shown);
    detail_->addWidget(editor_);
    detail_->setCurrentWidget(editor_);
}

} // namespace vellacord::app
