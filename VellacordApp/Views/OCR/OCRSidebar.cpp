/*
 * Builds the form in which a batch OCR workflow is set up and started, and keeps it in step with
 * an OCRModel. The constructor creates the controls once; what the user does in them goes to the
 * model as workflow edits or as calls such as run() and stop(). Changes come back through
 * refresh(), which updates the part of the form belonging to the changed field. The model holds
 * the state, so writing it into the controls must not set off a fresh edit: the check box handlers
 * compare with the model first, and the other inputs use signals that fire for user input alone.
 */
#include "VellacordApp/Views/OCR/OCRSidebar.hpp"

#include <filesystem>

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include "VellacordApp/Shell/Symbols.hpp"
#include "VellacordApp/Views/ViewStyle.hpp"

namespace vellacord::app {
namespace {

using viewstyle::TextStyle;

QLabel* ocrSectionTitle(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setFont(viewstyle::font(label->font(), TextStyle::body, QFont::DemiBold));
    return label;
}

QLabel* ocrNote(const QString& text, QWidget* parent) {
    QLabel* label = viewstyle::captionLabel(text, parent);
    label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    return label;
}

// Appends a titled block to the sidebar and returns its layout, to which the caller adds the rows.
// The 8 pixel spacing holds within a block; the gap between blocks comes from the sidebar layout's
// own spacing.
QVBoxLayout* ocrSection(QVBoxLayout* sidebar, QWidget* parent, const QString& title) {
    auto* section = new QVBoxLayout;
    section->setSpacing(8);
    section->addWidget(ocrSectionTitle(title, parent));
    sidebar->addLayout(section);
    return section;
}

/// A label that toggles its check box when clicked, as the box's own title would.
class OCRToggleTitle : public QLabel {
public:
    OCRToggleTitle(const QString& text, QCheckBox* box, QWidget* parent) : QLabel(text, parent), box_(box) {
        setWordWrap(true);
        setCursor(Qt::PointingHandCursor);
    }

protected:
    void mouseReleaseEvent(QMouseEvent* event) override {
        QLabel::mouseReleaseEvent(event);
        // click() goes through the box's normal path, so its state flips and toggled is emitted
        // just as if the box itself had been pressed. A disabled box stays as it is.
        if (box_->isEnabled()) box_->click();
    }

private:
    QCheckBox* box_;
};

/// A check box whose title wraps within the sidebar's width; the box carries the title as its
/// accessible name.
QCheckBox* ocrToggle(const QString& title, QVBoxLayout* section, QWidget* parent) {
    // QCheckBox can't wrap its own text, so the box is created without any and a separate label
    // carries the title. The row widget owns both; only the box is returned, since state and
    // signals live there.
    auto* row = new QWidget(parent);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    auto* box = new QCheckBox(row);
    box->setAccessibleName(title);
    // Top alignment keeps the box beside the first line when the title wraps; the label's stretch
    // of 1 gives it the remaining width to wrap in.
    layout->addWidget(box, 0, Qt::AlignTop);
    layout->addWidget(new OCRToggleTitle(title, box, row), 1);
    section->addWidget(row);
    return box;
}

// Chooses between the folder and the document icon. std::filesystem doesn't expand a tilde, so
// that is done here: with the home directory /home/me, "~/Scans" is tested as "/home/me/Scans".
bool ocrIsFolder(const std::string& path) {
    std::string expanded = path;
    if (expanded.starts_with("~")) expanded = QDir::homePath().toStdString() + expanded.substr(1);
    std::error_code error;
    // The error_code overload returns false for a path that is missing or can't be examined, where
    // the other overload could throw while the rows are being built.
    return std::filesystem::is_directory(expanded, error);
}

QString ocrLastComponent(const std::string& path) {
    std::filesystem::path location(path);
    // A trailing slash leaves filename() empty, so the parent is taken first: "/data/scans/"
    // becomes "/data/scans" and yields "scans". For the root "/" the result stays empty.
    if (location.filename().empty()) location = location.parent_path();
    return QString::fromStdString(location.filename().string());
}

QString ocrJoinedLanguages(const std::vector<std::string>& languages) {
    QStringList parts;
    for (const auto& language : languages) parts << QString::fromStdString(language);
    return parts.join(QStringLiteral(", "));
}

} // namespace

// Splits the text at commas and spaces into language tags, keeping their order, spelling and any
// duplicates. Tags aren't checked, and blank text gives an empty list.
std::vector<std::string> ocrLanguagesFromText(const QString& text) {
    std::vector<std::string> languages;
    QString piece;
    // The added comma flushes the last tag without a separate step after the loop. In "en-US,
    // fr-FR" the first comma stores "en-US", the space finds an empty piece and stores nothing,
    // and the added comma stores "fr-FR".
    for (const QChar c : text + QLatin1Char(',')) {
        if (c == QLatin1Char(',') || c == QLatin1Char(' ')) {
            if (!piece.isEmpty()) languages.push_back(piece.toStdString());
            piece.clear();
        } else {
            piece += c;
        }
    }
    return languages;
}

// The order here is the order of the format check boxes. refreshWorkflow() pairs formats_ with
// this list by index, so both must keep the same order and length.
const std::vector<OCRFormat>& OCRSidebar::offeredFormats() {
    static const std::vector<OCRFormat> formats = {OCRFormat::txt, OCRFormat::md, OCRFormat::docx, OCRFormat::pdf, OCRFormat::json};
    return formats;
}

// Creates the controls section by section, wires them to the model, and at the end fills them
// through the same refresh methods that later changes use. The filling has to come last because
// those methods touch widgets from several sections.
OCRSidebar::OCRSidebar(OCRModel& model, QWidget* parent) : QScrollArea(parent), model_(model) {
    // The content follows the width of the scroll area, so with the horizontal bar switched off
    // long titles and notes wrap instead of running out of view.
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setMinimumWidth(280);
    setMaximumWidth(380);
    auto* content = new QWidget;
    auto* sidebar = new QVBoxLayout(content);
    sidebar->setContentsMargins(18, 18, 18, 18);
    sidebar->setSpacing(18);

    // Workflow.
    QVBoxLayout* workflow = ocrSection(sidebar, content, QStringLiteral("Workflow"));
    name_ = new QLineEdit(content);
    name_->setPlaceholderText(QStringLiteral("Name"));
    name_->setAccessibleName(QStringLiteral("Name"));
    // textEdited is emitted for the user's typing but not for setText(), so refreshWorkflow() can
    // write the name without causing another edit.
    QObject::connect(name_, &QLineEdit::textEdited, this, [this](const QString& text) {
        model_.editWorkflow([&](OCRWorkflow& edited) { edited.name = text.toStdString(); });
    });
    workflow->addWidget(name_);
    auto* savedRow = new QHBoxLayout;
    auto* open = new QToolButton(content);
    open->setText(QStringLiteral("Open saved"));
    open->setIcon(symbolIcon("tray.full"));
    open->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    open->setPopupMode(QToolButton::InstantPopup);
    savedMenu_ = new QMenu(open);
    open->setMenu(savedMenu_);
    savedRow->addWidget(open);
    save_ = new QPushButton(symbolIcon("square.and.arrow.down"), QStringLiteral("Save"), content);
    QObject::connect(save_, &QPushButton::clicked, this, [this] { model_.saveWorkflow(); });
    savedRow->addWidget(save_);
    savedRow->addStretch(1);
    workflow->addLayout(savedRow);

    // What to read.
    QVBoxLayout* read = ocrSection(sidebar, content, QStringLiteral("What to read"));
    inputArea_ = new QWidget(content);
    auto* area = new QVBoxLayout(inputArea_);
    area->setContentsMargins(0, 0, 0, 0);
    area->setSpacing(4);
    dropZone_ = new QLabel(QStringLiteral("Drop photos, scans, PDFs or folders here."), inputArea_);
    dropZone_->setAlignment(Qt::AlignCenter);
    dropZone_->setWordWrap(true);
    dropZone_->setMinimumHeight(64);
    dropZone_->setFont(viewstyle::font(dropZone_->font(), TextStyle::callout));
    dropZone_->setStyleSheet(QStringLiteral("QLabel { border: 1px dashed #9a9996; border-radius: 8px; color: %1; padding: 6px; }")
                                 .arg(namedColor(NamedColor::secondary).name()));
    area->addWidget(dropZone_);
    // The rows have a layout of their own below the drop zone, so rebuildInputs() can empty it
    // completely and leave the drop zone in place.
    inputRows_ = new QVBoxLayout;
    inputRows_->setSpacing(4);
    area->addLayout(inputRows_);
    read->addWidget(inputArea_);
    auto* addRow = new QHBoxLayout;
    auto* add = new QPushButton(symbolIcon("plus"), QStringLiteral("Add files or folders"), content);
    QObject::connect(add, &QPushButton::clicked, this, [this] { model_.chooseInputs(); });
    addRow->addWidget(add);
    addRow->addStretch(1);
    count_ = new QLabel(content);
    count_->setFont(viewstyle::font(count_->font(), TextStyle::caption));
    viewstyle::setTextColor(count_, namedColor(NamedColor::secondary));
    addRow->addWidget(count_);
    read->addLayout(addRow);
    recursive_ = ocrToggle(QStringLiteral("Include folders inside folders"), read, content);
    QObject::connect(recursive_, &QCheckBox::toggled, this, [this](bool on) {
        // setChecked() in refreshWorkflow() emits toggled too when the state changes. The model
        // then already holds the same value, and this test keeps the refresh from returning as an
        // edit. The other check boxes use the same guard.
        if (model_.workflow().recursive != on) model_.editWorkflow([on](OCRWorkflow& edited) { edited.recursive = on; });
    });
    auto* orderRow = new QHBoxLayout;
    orderRow->addWidget(new QLabel(QStringLiteral("Order"), content));
    order_ = new QComboBox(content);
    order_->setAccessibleName(QStringLiteral("Order"));
    order_->addItem(QStringLiteral("By name"));
    order_->addItem(QStringLiteral("By date modified"));
    // activated reports a choice by the user, not setCurrentIndex(), so no guard is needed. Index
    // 1 is the second item added above; refreshWorkflow() relies on the same positions.
    QObject::connect(order_, &QComboBox::activated, this, [this](int index) {
        const auto order = index == 1 ? OCRWorkflow::Order::dateModified : OCRWorkflow::Order::name;
        model_.editWorkflow([order](OCRWorkflow& edited) { edited.order = order; });
    });
    orderRow->addWidget(order_, 1);
    read->addLayout(orderRow);

    // How to read it.
    QVBoxLayout* how = ocrSection(sidebar, content, QStringLiteral("How to read it"));
    languages_ = new QLineEdit(content);
    languages_->setPlaceholderText(QStringLiteral("Languages (blank = detect)"));
    languages_->setAccessibleName(QStringLiteral("Languages (blank = detect)"));
    // Each keystroke stores the text as parsed so far, so a half-typed tag such as "fr-" is in the
    // workflow until more is typed.
    QObject::connect(languages_, &QLineEdit::textEdited, this, [this](const QString& text) {
        model_.editWorkflow([&](OCRWorkflow& edited) { edited.options.languages = ocrLanguagesFromText(text); });
    });
    // While typing, the field keeps what was typed; afterwards it shows the stored tags.
    QObject::connect(languages_, &QLineEdit::editingFinished, this,
                     [this] { languages_->setText(ocrJoinedLanguages(model_.workflow().options.languages)); });
    how->addWidget(languages_);
    how->addWidget(ocrNote(QStringLiteral("Language tags such as en-US, fr-FR, de-DE, es-ES, zh-Hans."), content));
    accurate_ = ocrToggle(QStringLiteral("Accurate mode (slower)"), how, content);
    QObject::connect(accurate_, &QCheckBox::toggled, this, [this](bool on) {
        if (model_.workflow().options.accurate != on) model_.editWorkflow([on](OCRWorkflow& edited) { edited.options.accurate = on; });
    });
    correction_ = ocrToggle(QStringLiteral("Correct spelling by language"), how, content);
    QObject::connect(correction_, &QCheckBox::toggled, this, [this](bool on) {
        if (model_.workflow().options.languageCorrection != on)
            model_.editWorkflow([on](OCRWorkflow& edited) { edited.options.languageCorrection = on; });
    });

    // What to make.
    QVBoxLayout* make = ocrSection(sidebar, content, QStringLiteral("What to make"));
    for (OCRFormat format : offeredFormats()) {
        const std::string_view text = label(format);
        // A string_view need not end in a null character, so its length is passed explicitly.
        QCheckBox* toggle = ocrToggle(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())), make, content);
        // The format is captured by value because the loop variable is gone by the time the box is
        // toggled.
        QObject::connect(toggle, &QCheckBox::toggled, this, [this, format](bool on) {
            // Membership in the set is the box's state: nothing to do when the format is present
            // and the box is on, or absent and the box is off.
            if (model_.workflow().formats.contains(format) == on) return;
            model_.editWorkflow([format, on](OCRWorkflow& edited) {
                if (on)
                    edited.formats.insert(format);
                else
                    edited.formats.erase(format);
            });
        });
        formats_.push_back(toggle);
    }
    make->addWidget(ocrNote(QStringLiteral("An index.csv and a provenance.json are always written."), content));
    combine_ = ocrToggle(QStringLiteral("One document for the whole batch"), make, content);
    QObject::connect(combine_, &QCheckBox::toggled, this, [this](bool on) {
        if (model_.workflow().combine != on) model_.editWorkflow([on](OCRWorkflow& edited) { edited.combine = on; });
    });
    identifiers_ = ocrToggle(QStringLiteral("Replace names, numbers and other identifiers"), make, content);
    QObject::connect(identifiers_, &QCheckBox::toggled, this, [this](bool on) {
        if (model_.workflow().replaceIdentifiers != on)
            model_.editWorkflow([on](OCRWorkflow& edited) { edited.replaceIdentifiers = on; });
    });
    identifiersNote_ = ocrNote(QStringLiteral("Done with the same detector as the transcript review. It misses some, so read the "
                                              "result before sharing. The searchable PDF keeps the original image, so it is not "
                                              "written."),
                               content);
    make->addWidget(identifiersNote_);

    // Run row and progress line.
    auto* runRow = new QHBoxLayout;
    run_ = new QPushButton(viewstyle::tintedSymbolIcon("text.viewfinder", 16, Qt::white), QStringLiteral("Read the files"), content);
    viewstyle::makeProminent(run_, namedColor(NamedColor::brandAccent));
    QObject::connect(run_, &QPushButton::clicked, this, [this] { model_.run(); });
    runRow->addWidget(run_);
    stop_ = new QPushButton(QStringLiteral("Stop"), content);
    QObject::connect(stop_, &QPushButton::clicked, this, [this] { model_.stop(); });
    runRow->addWidget(stop_);
    runRow->addStretch(1);
    sidebar->addLayout(runRow);
    auto* progress = new QVBoxLayout;
    progress->setSpacing(4);
    progressBar_ = new QProgressBar(content);
    progressBar_->setTextVisible(false);
    progressBar_->setMaximumHeight(8);
    progress->addWidget(progressBar_);
    progressLabel_ = viewstyle::plainLabel({}, content);
    progressLabel_->setFont(viewstyle::font(progressLabel_->font(), TextStyle::caption));
    progress->addWidget(progressLabel_);
    spinner_ = new QProgressBar(content);
    // A range of 0 to 0 makes QProgressBar a moving busy indicator, for the time when no amounts
    // are known.
    spinner_->setRange(0, 0);
    spinner_->setTextVisible(false);
    spinner_->setFixedSize(60, 8);
    progress->addWidget(spinner_);
    sidebar->addLayout(progress);
    sidebar->addStretch(1);
    // The scroll area takes ownership of the content here. The layout is already installed, which
    // QScrollArea needs in order to size the widget properly.
    setWidget(content);

    refreshWorkflow();
    rebuildSavedMenu();
    refreshRun();
    refresh(OCRModel::Field::inputFileCount);
}

// Running, cancelling and progress share one method because the state of the buttons and the
// progress line depends on them together. Fields without a case change nothing here.
void OCRSidebar::refresh(OCRModel::Field field) {
    using Field = OCRModel::Field;
    switch (field) {
    case Field::workflow: refreshWorkflow(); break;
    case Field::saved: rebuildSavedMenu(); break;
    case Field::running:
    case Field::cancelling:
    case Field::progress: refreshRun(); break;
    case Field::inputFileCount:
        // A count the model doesn't have is shown as 0.
        count_->setText(QStringLiteral("%1 files").arg(model_.inputFileCount().value_or(0)));
        break;
    default: break;
    }
}

// Writes the whole workflow into the controls, whichever part of it changed. It can run while the
// user is typing, so text fields and input rows are replaced only when they differ from the model.
void OCRSidebar::refreshWorkflow() {
    const OCRWorkflow& workflow = model_.workflow();
    const QString name = QString::fromStdString(workflow.name);
    // A field being typed in already holds what the model stores; anything else replaces it.
    if (name_->text() != name) name_->setText(name);
    // shownInputs_ is the list the present rows were built from; comparing with it avoids
    // rebuilding them for an unrelated edit such as a new name.
    if (workflow.inputs != shownInputs_) rebuildInputs();
    recursive_->setChecked(workflow.recursive);
    order_->setCurrentIndex(workflow.order == OCRWorkflow::Order::dateModified ? 1 : 0);
    // The parsed tags are compared, not the raw text. While "en-US," is being typed it parses to
    // the stored "en-US" and is left alone; comparing text would remove the comma before the next
    // tag could follow.
    if (ocrLanguagesFromText(languages_->text()) != workflow.options.languages)
        languages_->setText(ocrJoinedLanguages(workflow.options.languages));
    accurate_->setChecked(workflow.options.accurate);
    correction_->setChecked(workflow.options.languageCorrection);
    for (std::size_t index = 0; index < formats_.size(); ++index)
        formats_[index]->setChecked(workflow.formats.contains(offeredFormats()[index]));
    combine_->setChecked(workflow.combine);
    identifiers_->setChecked(workflow.replaceIdentifiers);
    identifiersNote_->setVisible(workflow.replaceIdentifiers);
    // Whether the run button is enabled depends on the workflow's inputs, so it has to be updated
    // here as well.
    refreshRun();
}

void OCRSidebar::rebuildInputs() {
    // The copy is taken before the rows are made, so it matches what is about to be shown and the
    // next comparison in refreshWorkflow() starts from it.
    shownInputs_ = model_.workflow().inputs;
    removeButtons_.clear();
    while (QLayoutItem* item = inputRows_->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    dropZone_->setVisible(shownInputs_.empty());
    for (const std::string& path : shownInputs_) {
        auto* row = new QWidget(inputArea_);
        auto* layout = new QHBoxLayout(row);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(6);
        auto* icon = new QLabel(row);
        icon->setPixmap(viewstyle::tintedSymbol(ocrIsFolder(path) ? "folder" : "doc.text.image", 16,
                                                namedColor(NamedColor::secondary)));
        layout->addWidget(icon);
        QLabel* name = viewstyle::plainLabel({}, row);
        const QString component = ocrLastComponent(path);
        // Cutting in the middle, at 200 pixels in the label's own font, keeps the start of the
        // name and its extension readable. The tooltip has the full path.
        name->setText(name->fontMetrics().elidedText(component, Qt::ElideMiddle, 200));
        name->setToolTip(viewstyle::plainToolTip(QString::fromStdString(path)));
        layout->addWidget(name, 1);
        auto* remove = new QToolButton(row);
        remove->setAutoRaise(true);
        // The filled circle would lose its cross when tinted: the cross alone, in the secondary colour.
        remove->setIcon(viewstyle::tintedSymbolIcon("xmark", 14, namedColor(NamedColor::secondary)));
        // The button shows just an icon, so the accessible name says which input it removes, using
        // the uncut name.
        remove->setAccessibleName(QStringLiteral("Remove ") + component);
        // The path is captured by value and identifies the input, so the button doesn't depend on
        // its row's position in the list.
        QObject::connect(remove, &QToolButton::clicked, this, [this, path] { model_.removeInput(path); });
        layout->addWidget(remove);
        inputRows_->addWidget(row);
        removeButtons_.push_back(remove);
    }
}

// Lists the saved workflows twice: first as entries that open them, then in a Delete submenu. With
// none saved, a single disabled entry explains the empty menu and the submenu is left out.
void OCRSidebar::rebuildSavedMenu() {
    savedMenu_->clear();
    const auto& saved = model_.saved();
    if (saved.empty()) savedMenu_->addAction(QStringLiteral("No saved workflows"))->setEnabled(false);
    for (const auto& file : saved) {
        // The title is the file name without its last extension: "letters.v2.json" would show as
        // "letters.v2".
        const QString title = QString::fromStdString(file.stem().string());
        // The action keeps its own copy of the path, so it doesn't refer into the model's list,
        // which may have changed by the time it is chosen.
        QObject::connect(savedMenu_->addAction(title), &QAction::triggered, this, [this, file] { model_.openWorkflow(file); });
    }
    if (saved.empty()) return;
    savedMenu_->addSeparator();
    QMenu* remove = savedMenu_->addMenu(QStringLiteral("Delete"));
    for (const auto& file : saved) {
        const QString title = QString::fromStdString(file.stem().string());
        QObject::connect(remove->addAction(title), &QAction::triggered, this, [this, file] { model_.deleteWorkflow(file); });
    }
}

// Shows one of two buttons, run or stop, and one of three progress states: bar and text once the
// model has progress, the spinner while running without it, and nothing otherwise.
void OCRSidebar::refreshRun() {
    const bool running = model_.running();
    run_->setVisible(!running);
    run_->setEnabled(!model_.workflow().inputs.empty());
    stop_->setVisible(running);
    stop_->setText(model_.cancelling() ? QStringLiteral("Stopping\u2026") : QStringLiteral("Stop"));
    // Once a stop has been requested, the button stays visible as a status but can't be pressed
    // again.
    stop_->setEnabled(!model_.cancelling());
    const auto& progress = model_.progress();
    progressBar_->setVisible(progress.has_value());
    progressLabel_->setVisible(progress.has_value());
    spinner_->setVisible(!progress && running);
    if (progress) {
        // A total of 0 would give the range 0 to 0 and turn the bar into a busy indicator; a
        // maximum of at least 1 shows it as empty instead.
        progressBar_->setRange(0, static_cast<int>(std::max<std::int64_t>(progress->total, 1)));
        progressBar_->setValue(static_cast<int>(progress->done));
        // The file name is inserted last, so a sequence such as "%1" within it is left as it is
        // and not taken for a placeholder.
        progressLabel_->setText(
            QStringLiteral("%1 of %2: %3").arg(progress->done).arg(progress->total).arg(QString::fromStdString(progress->file)));
    }
}

} // namespace vellacord::app
