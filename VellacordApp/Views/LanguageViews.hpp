#pragma once
// The transcription language in a document's window: the toolbar's "Language" menu (the same
// choice as the empty state's picker), the notice over the first turn when the language heard
// differs from the one asked for or the engine was unsure (with "Transcribe again as…"), the
// confirmation before transcribing again, and the refresher that re-reads the engine's
// languages when the speech choice or the installed models change.

#include <optional>
#include <string>
#include <vector>

#include <QToolButton>
#include <QWidget>

#include "VellacordCore/Transcription/Engines/LanguagePicker.hpp"

class QLabel;
class QMessageBox;

namespace vellacord {
class AppModel;
class ModelManager;
} // namespace vellacord

namespace vellacord::app {

class ModelSignals;

/// The toolbar's "Language" menu: the engine's languages under "Language of the recording"
/// (Automatic first) when the engine takes one, then the note; bound to "transcriptionLanguage".
class LanguageToolbarMenu : public QToolButton {
public:
    explicit LanguageToolbarMenu(ModelSignals& modelSignals, QWidget* parent = nullptr);

    /// The menu's help text for the stored language.
    static std::string helpText(const LanguageCapabilities& capabilities, const std::string& stored);
    /// Whether the menu is there at all (the capabilities are known).
    bool isAvailable() const;
    /// Fills the menu and the help text from the capabilities and the setting.
    void refresh();

private:
    ModelSignals& signals_;
};

/// The notice over the turns, or the quiet line that names the transcript's language.
class LanguageNoticeView : public QWidget {
public:
    explicit LanguageNoticeView(ModelSignals& modelSignals, QWidget* parent = nullptr);

    /// The language's name in the user's language, or the code itself.
    static std::string displayName(const std::string& code);
    static std::string noticeText(const LanguageCheck::Notice& notice);
    /// "Language: …" for a transcript with no notice; empty when there is nothing to say.
    static std::string languageLine(const std::optional<TranscriptLanguage>& language);
    /// The languages under "Other languages": the notice's languages without the suggestion,
    /// by display name in the locale's order.
    static std::vector<std::string> otherLanguages(const LanguageCheck::Notice& notice);

    void refresh();

    QLabel* text() const { return text_; }
    QToolButton* transcribeAgainMenu() const { return menuButton_; }
    /// The sentence shown when it cannot be transcribed again from here.
    QLabel* footnote() const { return footnote_; }
    QLabel* line() const { return line_; }
    bool showsNotice() const { return showsNotice_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    ModelSignals& signals_;
    QWidget* box_;
    QLabel* text_;
    QToolButton* menuButton_;
    QLabel* footnote_;
    QLabel* line_;
    bool showsNotice_ = false;
};

/// Asks "Transcribe again as …?" while the controller holds a pending language; every way the
/// question closes clears it, and only "Transcribe Again" transcribes.
class RetranscribeConfirmation {
public:
    /// The question for the pending language, shown window-modal over `window`.
    static QMessageBox* present(ModelSignals& modelSignals, QWidget* window);
    static QString title(const std::string& code);
};

/// Re-reads the engine's languages when the window first shows and whenever the speech choice
/// or the installed models changed since (checked when the model list changes and each time the
/// window becomes active: the settings are changed in another window).
class LanguageCapabilitiesRefresher {
public:
    /// The speech choice followed by one "1" or "0" per row of the model list (per catalogue
    /// model of the model store without one): installed or not.
    static std::string currentKey(const ModelManager* models);
    /// Refreshes the controller's capabilities when the key differs from the last one.
    void check(AppModel& model, const ModelManager* models);

private:
    std::optional<std::string> key_;
};

} // namespace vellacord::app
