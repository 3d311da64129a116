#pragma once
// The transcription-language picker of the empty state: the languages the chosen speech engine
// can be told, "Automatic" first, bound to the setting "transcriptionLanguage", and the note that
// says what Automatic means for that engine. Nothing shows before the controller has published
// the engine's capabilities; an engine with one language shows only its note.

#include <string>

#include <QWidget>

class QComboBox;
class QLabel;

namespace vellacord {
struct LanguageCapabilities;
}

namespace vellacord::app {

class ModelSignals;

class LanguagePickerView : public QWidget {
public:
    explicit LanguagePickerView(ModelSignals& modelSignals, QWidget* parent = nullptr);

    /// The option a picker shows for the stored language: the engine's language that matches it
    /// when the engine takes a hint, else "" (Automatic). The stored value itself is never
    /// rewritten by reading it.
    static std::string selection(const LanguageCapabilities& capabilities, const std::string& stored);

    /// Reads the capabilities and the setting again.
    void refresh();

    QWidget* pickerRow() const { return pickerRow_; }
    QComboBox* picker() const { return picker_; }
    QLabel* note() const { return note_; }

protected:
    /// The toolbar's language menu may have changed the setting while the empty state was hidden.
    void showEvent(QShowEvent* event) override;

private:
    /// The note, and the picker's options and selection.
    void fill();

    ModelSignals& signals_;
    QWidget* pickerRow_;
    QComboBox* picker_;
    QLabel* note_;
};

} // namespace vellacord::app
