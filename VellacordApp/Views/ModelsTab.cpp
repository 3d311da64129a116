// The Models page: what runs (speech engine, speaker engine, number of speakers) with a note on
// what the choice means, the catalogue's models with their Download and Delete, and the disk
// space that model files take.

#include <QFormLayout>
#include <QHBoxLayout>
#include <QProgressBar>
#include <QScrollArea>

#include "Platform/Foundation/UserDefaults.hpp"
#include "Platform/Text/NumberSpellOut.hpp"
#include "VellacordApp/Shell/Symbols.hpp"
#include "VellacordApp/Views/SettingsTabs.hpp"
#include "VellacordApp/Views/ViewStyle.hpp"
#include "VellacordCore/AppModel/AppModel.hpp"
#include "VellacordCore/Settings/ModelManager.hpp"
#include "VellacordCore/Settings/SpeechChoice.hpp"
#include "VellacordCore/Settings/StorageManager.hpp"
#include "VellacordCore/Speakers/LocalDiarizer.hpp"
#include "VellacordCore/Speakers/NemotronModelStore.hpp"
#include "VellacordCore/Speakers/SpeakerCount.hpp"

namespace vellacord::app::settingsui {
namespace {

// Defaults key of the speaker engine choice. The raw values handled on this page are "automatic",
// "standard" and "nemotron"; refreshChoices reads a missing value as "automatic".
constexpr std::string_view speakerEngineSetting = "speakerEngine";

QString bytesText(std::int64_t bytes) { return QString::fromStdString(platform::formatByteCount(bytes)); }

// The widgets are built once in the constructor and filled by three functions: refreshRows for the
// model list, refreshChoices for the boxes and notes, refreshStorage for the disk figures. The
// page keeps no copy of a setting. A box writes the new value to the defaults and refreshChoices
// reads it back, while changes in the model and storage managers arrive through observers.
class ModelsPage : public QWidget {
public:
    // The defaults, models and storage services are dereferenced here without a test and kept as
    // references, so they must be present and must outlive the page. The confirm, ocrRunning and
    // app services are tested at each use and may be missing.
    explicit ModelsPage(const SettingsWindow::Services& services)
        : services_(services), defaults_(*services.defaults), models_(*services.models), storage_(*services.storage) {
        auto* outer = new QVBoxLayout(this);
        outer->setContentsMargins(0, 0, 0, 0);
        auto* scroll = new QScrollArea;
        scroll->setWidgetResizable(true);
        scroll->setFrameShape(QFrame::NoFrame);
        outer->addWidget(scroll);
        auto* content = new QWidget;
        scroll->setWidget(content);
        auto* layout = new QVBoxLayout(content);

        // What runs.
        auto* whatRuns = new QGroupBox(QStringLiteral("What runs"));
        auto* form = new QFormLayout(whatRuns);
        speech_ = new QComboBox;
        speech_->setObjectName(QStringLiteral("speechChoice"));
        speakers_ = new QComboBox;
        speakers_->setObjectName(QStringLiteral("speakerEngine"));
        count_ = new QComboBox;
        count_->setObjectName(QStringLiteral("speakerCount"));
        // The item data is the number that gets stored, with 0 for Auto. It must stay an int,
        // because refreshChoices looks the entry up with an int.
        count_->addItem(QStringLiteral("Auto"), 0);
        // One speaker is not offered: the entries after Auto are 2, 3, 4, 5 and 6.
        for (int n = 2; n <= 6; ++n) count_->addItem(QString::fromStdString(platform::formatInteger(n)), n);
        form->addRow(QStringLiteral("Speech to text"), speech_);
        form->addRow(QStringLiteral("Speaker separation"), speakers_);
        form->addRow(QStringLiteral("Number of speakers"), count_);
        merge_ = caption(QStringLiteral("If more voices are found, the closest ones are merged until this many remain. "
                                        "It cannot split one voice in two."));
        merge_->setObjectName(QStringLiteral("mergeNote"));
        // Starts empty. refreshChoices sets the text from noteText and hides the label when there
        // is nothing to say.
        note_ = caption({});
        note_->setObjectName(QStringLiteral("choiceNote"));
        form->addRow(merge_);
        form->addRow(note_);
        layout->addWidget(whatRuns);

        // The models.
        QVBoxLayout* list = section(layout, QStringLiteral("Models on this computer"));
        // Holds the model rows and nothing else, so refreshRows can empty it without losing the
        // section's heading or the caption below.
        rows_ = new QVBoxLayout;
        rows_->setSpacing(10);
        list->addLayout(rows_);
        list->addWidget(caption(QStringLiteral(
            "Your recordings and scans never leave this computer. Only the model downloads below use the internet, "
            "once each, from Hugging Face.")));
        error_ = viewstyle::plainLabel();
        error_->setObjectName(QStringLiteral("modelError"));
        error_->setWordWrap(true);
        viewstyle::setTextColor(error_, namedColor(NamedColor::recordingRed));
        layout->addWidget(error_);

        // Disk space.
        QVBoxLayout* disk = section(layout, QStringLiteral("Disk space"));
        auto* cacheRow = new QHBoxLayout;
        cacheRow->addWidget(new QLabel(QStringLiteral("Prepared model copies")));
        cacheRow->addStretch();
        cacheBytes_ = new QLabel;
        cacheBytes_->setObjectName(QStringLiteral("cacheBytes"));
        viewstyle::setTextColor(cacheBytes_, namedColor(NamedColor::secondary));
        clear_ = new QPushButton(QStringLiteral("Clear…"));
        clear_->setObjectName(QStringLiteral("clearCaches"));
        cacheRow->addWidget(cacheBytes_);
        cacheRow->addWidget(clear_);
        disk->addLayout(cacheRow);
        // A widget rather than a bare layout, so that refreshStorage can hide the label, the
        // figure and the button in one call.
        unusedRow_ = new QWidget;
        auto* unusedLayout = new QHBoxLayout(unusedRow_);
        unusedLayout->setContentsMargins(0, 0, 0, 0);
        unusedLayout->addWidget(new QLabel(QStringLiteral("Model files no model here uses")));
        unusedLayout->addStretch();
        unusedBytes_ = new QLabel;
        unusedBytes_->setObjectName(QStringLiteral("unusedBytes"));
        viewstyle::setTextColor(unusedBytes_, namedColor(NamedColor::secondary));
        remove_ = new QPushButton(QStringLiteral("Remove"));
        remove_->setObjectName(QStringLiteral("removeUnused"));
        unusedLayout->addWidget(unusedBytes_);
        unusedLayout->addWidget(remove_);
        disk->addWidget(unusedRow_);
        disk->addWidget(caption(QStringLiteral(
            "Linux keeps no prepared copies of the models, so there is nothing to clear here. Vellacord deletes its own "
            "leftover temporary files at launch. Downloaded models are never removed here; use Delete above.")));
        storageMessage_ = viewstyle::plainLabel();
        storageMessage_->setObjectName(QStringLiteral("storageMessage"));
        storageMessage_->setWordWrap(true);
        storageMessage_->setFont(viewstyle::font(storageMessage_->font(), viewstyle::TextStyle::caption));
        disk->addWidget(storageMessage_);
        layout->addStretch();

        // The activated signal is sent only when the user picks an entry, not when code changes
        // the index. With currentIndexChanged, the clear and refill in fill() would write to the
        // defaults while the page was only being refreshed.
        QObject::connect(speech_, &QComboBox::activated, this, [this](int index) {
            defaults_.set(settingsKeys::speechChoice, speech_->itemData(index).toString().toStdString());
            refreshChoices();
        });
        QObject::connect(speakers_, &QComboBox::activated, this, [this](int index) {
            defaults_.set(speakerEngineSetting, speakers_->itemData(index).toString().toStdString());
            refreshChoices();
        });
        // Stored as a number, unlike the two choices above, which are stored as raw strings.
        QObject::connect(count_, &QComboBox::activated, this, [this](int index) {
            defaults_.set(SpeakerCount::defaultsKey, count_->itemData(index).toInt());
            refreshChoices();
        });
        QObject::connect(clear_, &QPushButton::clicked, this, [this] { confirmClear(); });
        QObject::connect(remove_, &QPushButton::clicked, this, [this] { storage_.removeUnusedModels(); });
        // A model that was installed or deleted changes its row and also which entries the boxes
        // may offer, so both parts are refreshed.
        links_.add(models_.observers(), [this] {
            refreshRows();
            refreshChoices();
        });
        links_.add(storage_.observers(), [this] { refreshStorage(); });
        // The labels, boxes and list have no current content until these three calls, which must
        // come after all the widgets they touch have been created.
        refreshRows();
        refreshChoices();
        refreshStorage();
    }

protected:
    // Model files can change while the page is hidden, so every show asks both managers to look
    // again. No widget is updated here; the results reach the page through the observers set up in
    // the constructor.
    void showEvent(QShowEvent* event) override {
        QWidget::showEvent(event);
        models_.refresh();
        storage_.measure(StorageLocations::current());
    }

private:
    // A model the manager has no row for counts as not installed.
    bool installed(ModelID id) const {
        const auto* row = models_.row(id);
        return row && row->installed;
    }
    // True while a scan is being read or the app reports itself busy. A missing service counts as
    // no work. The result greys out the Clear button and is also handed to the storage manager
    // when clearing.
    bool otherWorkRunning() const {
        return (services_.ocrRunning && services_.ocrRunning()) || (services_.app && services_.app->isBusy());
    }

    // Each choice is a label and a raw value. The raw value becomes the item data, which the
    // activated handlers store, so a label can be reworded without touching saved settings. With
    // "parakeet" stored and no such entry offered, findData gives -1 and the box is blank, but the
    // stored value stays as it is.
    static void fill(QComboBox* box, const std::vector<std::pair<QString, QString>>& choices, const QString& stored) {
        box->clear();
        for (const auto& [label, raw] : choices) box->addItem(label, raw);
        // A stored choice that is not offered shows no selection.
        box->setCurrentIndex(box->findData(stored));
    }

    // Picks at most one note, the first that applies. Advice on speech to text comes first, so the
    // note about speaker labels appears only once the speech note no longer applies. An empty
    // result hides the label.
    QString noteText() const {
        const auto stored = defaults_.stringForKey(settingsKeys::speechChoice).value_or("automatic");
        // A stored string that matches no known choice is treated as automatic here, although the
        // box itself shows no selection for it.
        const SpeechChoice choice = fromRawValue<SpeechChoice>(stored).value_or(SpeechChoice::automatic);
        // The test is on the resolved choice, so it covers both an explicit pick of the built-in
        // engine and automatic falling back to it. Someone who has Parakeet installed and still
        // picked the built-in engine is not urged to download it.
        if (resolveSpeechChoice(choice) == SpeechChoice::apple && !installed(ModelID::parakeetV2))
            return QStringLiteral("Until you download a model, Vellacord uses PocketSphinx, which runs on this computer "
                                  "and understands English only. Parakeet is much more accurate, so for English it is "
                                  "worth the download.");
        // Whoever chose the standard engine gets no advice about Nemotron 3, and whoever has that
        // model installed needs none.
        if (defaults_.stringForKey(speakerEngineSetting) == "standard") return {};
        if (installed(ModelID::nemotron3)) return {};
        // Not being downloaded is the ordinary case and gets the general text further down. Every
        // other problem is shown in its own words, followed by what happens to speaker labels
        // meanwhile.
        const auto problem = NemotronModelStore::problem(std::string(DiarizerEngine::Nemotron::defaultPreset));
        if (problem && problem->kind() != NemotronModelError::Kind::notDownloaded)
            return QString::fromStdString(problem->description()) +
                   QStringLiteral(" Until then speaker labels use the standard model.");
        // The two figures are passed as fractions: 0.019 is 1.9 percent and 0.11 is 11 percent.
        return QStringLiteral("Speaker labels use the standard model until you download Nemotron 3. On five real "
                              "two-person recordings Nemotron 3 missed ") +
               QString::fromStdString(platform::formatPercent(0.019)) + QStringLiteral(" of the speech against ") +
               QString::fromStdString(platform::formatPercent(0.11)) + QStringLiteral(" for the standard model.");
    }

    // Rebuilds both engine boxes from the installed models and the stored settings, then updates
    // the two notes. It only reads the defaults, so it can run after any change without altering a
    // choice.
    void refreshChoices() {
        // These two entries need no download and are always offered. A downloadable engine is
        // added below only while its model is installed. The second string of each pair is the
        // stored value and must match the strings tested in confirmDelete.
        std::vector<std::pair<QString, QString>> speech = {
            {QStringLiteral("Automatic (best installed)"), QStringLiteral("automatic")},
            {QStringLiteral("PocketSphinx (built in, English)"), QStringLiteral("apple")}};
        if (installed(ModelID::whisperBaseEnglish))
            speech.emplace_back(QStringLiteral("Whisper base, English"), QStringLiteral("whisperBase"));
        if (installed(ModelID::parakeetV2))
            speech.emplace_back(QStringLiteral("NVIDIA Parakeet, English"), QStringLiteral("parakeet"));
        if (installed(ModelID::whisperLargeTurbo))
            speech.emplace_back(QStringLiteral("Whisper large v3 turbo, many languages"), QStringLiteral("whisperLarge"));
        fill(speech_, speech,
             QString::fromStdString(defaults_.stringForKey(settingsKeys::speechChoice).value_or("automatic")));
        std::vector<std::pair<QString, QString>> speakers = {
            {QStringLiteral("Automatic (Nemotron 3 when installed)"), QStringLiteral("automatic")},
            {QStringLiteral("Standard (built in)"), QStringLiteral("standard")}};
        // The stored value "nemotron" is also the one confirmDelete resets when this model goes
        // away.
        if (installed(ModelID::nemotron3))
            speakers.emplace_back(QStringLiteral("NVIDIA Nemotron 3, up to 8 speakers"), QStringLiteral("nemotron"));
        fill(speakers_, speakers,
             QString::fromStdString(defaults_.stringForKey(speakerEngineSetting).value_or("automatic")));
        // A stored 0 selects Auto and hides the merge note. A stored 4 selects "4" and shows it. A
        // number without an entry, such as 9, leaves the box blank while the note stays visible.
        const auto count = defaults_.integerForKey(SpeakerCount::defaultsKey);
        count_->setCurrentIndex(count_->findData(static_cast<int>(count)));
        merge_->setVisible(count != 0);
        const QString note = noteText();
        note_->setText(note);
        note_->setVisible(!note.isEmpty());
    }

    // Throws away all row widgets and builds new ones on each change, so no pointer to a row or to
    // one of its buttons may be kept across a refresh.
    void refreshRows() {
        viewstyle::clearLayout(rows_);
        bool shownInRow = false;
        // Tracks whether the model that the error belongs to has a row in the list. makeRow makes
        // the same comparison to show the error, so a failure appears either in its row or below
        // the list, not in both.
        for (const auto& row : models_.rows()) {
            rows_->addWidget(makeRow(row));
            shownInRow = shownInRow || models_.errorModel() == row.info.id;
        }
        // A failure shows in its model's row, under the button that caused it; only one without
        // a row shows below the list.
        error_->setText(QString::fromStdString(models_.error().value_or("")));
        error_->setVisible(models_.error().has_value() && !shownInRow);
    }

    // Builds one row: title, summary and licence on the left, state and buttons on the right, and
    // a progress bar underneath while the model is being worked on. The row is a snapshot; a later
    // change shows up through refreshRows building a new one.
    QWidget* makeRow(const ModelManager::Row& row) {
        auto* widget = new QWidget;
        // The model's raw id serves as the object name, so a row can be looked up by model.
        widget->setObjectName(QString::fromUtf8(rawValue(row.info.id).data()));
        auto* layout = new QVBoxLayout(widget);
        layout->setContentsMargins(0, 3, 0, 3);
        layout->setSpacing(4);
        auto* top = new QHBoxLayout;
        auto* texts = new QVBoxLayout;
        texts->setSpacing(2);
        QLabel* title = viewstyle::plainLabel(QString::fromStdString(row.info.title));
        title->setFont(viewstyle::font(title->font(), viewstyle::TextStyle::body, QFont::Medium));
        texts->addWidget(title);
        texts->addWidget(caption(QString::fromStdString(row.info.summary)));
        QLabel* license = caption(QString::fromStdString(row.info.license));
        license->setFont(viewstyle::font(license->font(), viewstyle::TextStyle::caption2));
        texts->addWidget(license);
        // The stretch gives the texts all spare width and keeps the state column at the right
        // edge.
        top->addLayout(texts, 1);
        top->addSpacing(12);
        auto* status = new QVBoxLayout;
        status->setSpacing(4);
        status->setAlignment(Qt::AlignTop | Qt::AlignRight);
        const auto statusText = [status](const QString& text) {
            QLabel* label = viewstyle::plainLabel(text);
            label->setFont(viewstyle::font(label->font(), viewstyle::TextStyle::callout));
            viewstyle::setTextColor(label, namedColor(NamedColor::secondary));
            label->setAlignment(Qt::AlignRight);
            status->addWidget(label, 0, Qt::AlignRight);
        };
        // Copied so that the button handlers below hold the id itself and not a reference to the
        // row, which belongs to the model manager.
        const ModelID id = row.info.id;
        // The order of the tests matters. Built in wins over everything, and work in progress wins
        // over installed, so a row with both flags set shows "Downloading" and offers no Delete.
        // The last branch is for a model that is neither built in, busy nor installed.
        if (row.info.bundled) {
            statusText(QStringLiteral("Built in"));
        } else if (row.working) {
            statusText(QStringLiteral("Downloading"));
        } else if (row.installed) {
            statusText(QStringLiteral("Installed, ") + bytesText(row.bytes));
            // Only a model that cannot be deleted gets the explanation about the shared folder. An
            // installed model that is neither deletable nor shared shows just its size.
            if (row.deletable) {
                auto* remove = new QPushButton(QStringLiteral("Delete"));
                QObject::connect(remove, &QPushButton::clicked, this, [this, id] { confirmDelete(id); });
                status->addWidget(remove, 0, Qt::AlignRight);
            } else if (row.shared) {
                QLabel* shared = caption(QStringLiteral("In Halvenmoor's shared folder, which other apps may use. "
                                                        "Vellacord uses it but does not delete it."));
                shared->setAlignment(Qt::AlignRight);
                shared->setMaximumWidth(220);
                status->addWidget(shared, 0, Qt::AlignRight);
            }
        } else {
            auto* download = new QPushButton(QStringLiteral("Download, ") + bytesText(row.info.approxBytes));
            QObject::connect(download, &QPushButton::clicked, this, [this, id] { models_.download(id); });
            status->addWidget(download, 0, Qt::AlignRight);
            // Files can be on disk without the model counting as installed. Both buttons are then
            // offered, with different sizes: approxBytes is what a download would fetch, bytes is
            // what the existing copy takes up.
            if (row.deletable) {
                auto* remove = new QPushButton(QStringLiteral("Delete unusable copy, ") + bytesText(row.bytes));
                QObject::connect(remove, &QPushButton::clicked, this, [this, id] { confirmDelete(id); });
                status->addWidget(remove, 0, Qt::AlignRight);
            }
        }
        if (models_.error() && models_.errorModel() == id) {
            QLabel* failure = viewstyle::plainLabel(QString::fromStdString(*models_.error()));
            failure->setObjectName(QStringLiteral("rowError"));
            failure->setWordWrap(true);
            failure->setAlignment(Qt::AlignRight | Qt::AlignTop);
            failure->setMaximumWidth(300);
            failure->setFont(viewstyle::font(failure->font(), viewstyle::TextStyle::callout));
            viewstyle::setTextColor(failure, namedColor(NamedColor::recordingRed));
            status->addWidget(failure, 0, Qt::AlignRight);
        }
        top->addLayout(status);
        layout->addLayout(top);
        if (row.working) {
            auto* progress = new QProgressBar;
            progress->setTextVisible(false);
            progress->setMaximumHeight(8);
            // A range of 0 to 0 makes Qt show a moving bar for work of unknown length. With known
            // progress the scale is thousandths: 0.4567 gives 456, as the cast drops the rest.
            progress->setRange(0, row.progress ? 1000 : 0);
            if (row.progress) progress->setValue(static_cast<int>(*row.progress * 1000));
            layout->addWidget(progress);
            if (row.message) layout->addWidget(caption(QString::fromStdString(*row.message)));
        }
        return widget;
    }

    // Asks first, deletes the model, then repairs settings that point to a model no longer there.
    // The row is looked up only to state the size in the question, and a missing row gives 0
    // bytes.
    void confirmDelete(ModelID id) {
        const auto* row = models_.row(id);
        const QString message = QStringLiteral("It frees ") + bytesText(row ? row->bytes : 0) +
                                QStringLiteral(". You can download it again later. Transcripts you already made are "
                                               "not affected.");
        const QString action = QStringLiteral("Delete ") + QString::fromStdString(ModelStore::info(id).title);
        // Without a confirm service nothing can be asked, so nothing is deleted.
        if (!services_.confirm || !services_.confirm(this, QStringLiteral("Delete this model?"), message, action)) return;
        models_.deleteModel(id);
        // Choices whose model is gone fall back to automatic; the number of speakers stays.
        const auto speech = defaults_.stringForKey(settingsKeys::speechChoice);
        // Pairs each stored speech value with the model it needs. The values "automatic" and
        // "apple" are absent because they need no download. A new downloadable engine needs an
        // entry here as well as in refreshChoices.
        const std::pair<const char*, ModelID> speechModels[] = {
            {"parakeet", ModelID::parakeetV2}, {"whisperBase", ModelID::whisperBaseEnglish},
            {"whisperLarge", ModelID::whisperLargeTurbo}};
        // The installed state is read after the deletion, so a model that is still reported as
        // installed keeps its choice. The check is not limited to the model just deleted: a stored
        // choice whose model had gone earlier is reset too.
        for (const auto& [raw, model] : speechModels)
            if (speech == raw && !installed(model)) defaults_.set(settingsKeys::speechChoice, "automatic");
        if (defaults_.stringForKey(speakerEngineSetting) == "nemotron" && !installed(ModelID::nemotron3))
            defaults_.set(speakerEngineSetting, "automatic");
        // A refresh triggered by the deletion itself may have run before the settings were reset
        // above, so the boxes are filled once more.
        refreshChoices();
    }

    void confirmClear() {
        const QString message = QStringLiteral("This frees ") + bytesText(storage_.compiledCacheBytes()) +
                                QStringLiteral(". Your downloaded models and transcripts are not touched.");
        if (!services_.confirm ||
            !services_.confirm(this, QStringLiteral("Clear the prepared models?"), message, QStringLiteral("Clear")))
            return;
        // Whether other work is running is asked again after the question was answered, since the
        // button's state dates from the last storage refresh.
        storage_.clearCompiledCaches(otherWorkRunning());
    }

    // Shows the storage manager's current figures and message, and sets which of the two buttons
    // can be pressed. It measures nothing itself; showEvent starts the measuring.
    void refreshStorage() {
        cacheBytes_->setText(bytesText(storage_.compiledCacheBytes()));
        // Clear needs three things at once: the storage manager is idle, there is at least one
        // byte to free, and neither a scan nor the app is at work.
        clear_->setEnabled(!storage_.busy() && storage_.compiledCacheBytes() != 0 && !otherWorkRunning());
        // The row is left out entirely when there are no unused files, rather than shown with a
        // size of zero.
        unusedRow_->setVisible(storage_.unusedModelBytes() >= 1);
        unusedBytes_->setText(bytesText(storage_.unusedModelBytes()));
        remove_->setEnabled(!storage_.busy());
        storageMessage_->setText(QString::fromStdString(storage_.message().value_or("")));
        storageMessage_->setVisible(storage_.message().has_value());
    }

    // The struct is copied, so the callbacks in it stay available after the caller's own copy is
    // gone.
    SettingsWindow::Services services_;
    platform::UserDefaults& defaults_;
    ModelManager& models_;
    StorageManager& storage_;
    QComboBox* speech_;
    QComboBox* speakers_;
    QComboBox* count_;
    QLabel* merge_;
    QLabel* note_;
    QVBoxLayout* rows_;
    // Used only for an error whose model has no row; the others are shown inside the row by
    // makeRow.
    QLabel* error_;
    QLabel* cacheBytes_;
    QPushButton* clear_;
    QWidget* unusedRow_;
    QLabel* unusedBytes_;
    QPushButton* remove_;
    QLabel* storageMessage_;
    // Holds the observer registrations, whose callbacks capture this. As the last member it is
    // destroyed first, ahead of the other members and of the child widgets, which go in the base
    // class destructor.
    ObserverLinks links_;
};

} // namespace

// The page is returned without a parent, so the caller has to place it in a widget or delete it.
QWidget* makeModelsTab(const SettingsWindow::Services& services) { return new ModelsPage(services); }

} // namespace vellacord::app::settingsui
