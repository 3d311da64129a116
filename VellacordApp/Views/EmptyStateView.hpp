#pragma once
// What the review window shows while no document is open: the three ways to begin (record the
// microphone, record a call, open a file), the language of the next recording or file, and the
// hint that files can be dropped.

#include <QPushButton>
#include <QWidget>

#include "VellacordApp/Shell/RecordingSession.hpp"

namespace vellacord::app {

class LanguagePickerView;
class ModelSignals;

class EmptyStateView : public QWidget {
public:
    EmptyStateView(ModelSignals& modelSignals, RecordingActions actions, QWidget* parent = nullptr);
    void refresh();

    QPushButton* recordMicrophoneButton() const { return recordMicrophone_; }
    QPushButton* recordCallButton() const { return recordCall_; }
    QPushButton* openButton() const { return open_; }
    LanguagePickerView* languagePicker() const { return languagePicker_; }

private:
    ModelSignals& signals_;
    RecordingActions actions_;
    QPushButton* recordMicrophone_;
    QPushButton* recordCall_;
    QPushButton* open_;
    LanguagePickerView* languagePicker_;
};

} // namespace vellacord::app
