#pragma once
// What the review window shows while no document is open: the three ways to begin (record the
// microphone, record a call, open a file) and the hint that files can be dropped.

#include <QPushButton>
#include <QWidget>

#include "VellacordApp/Shell/RecordingSession.hpp"

namespace vellacord::app {

class ModelSignals;

class EmptyStateView : public QWidget {
public:
    EmptyStateView(ModelSignals& modelSignals, RecordingActions actions, QWidget* parent = nullptr);
    void refresh();

    QPushButton* recordMicrophoneButton() const { return recordMicrophone_; }
    QPushButton* recordCallButton() const { return recordCall_; }
    QPushButton* openButton() const { return open_; }

private:
    ModelSignals& signals_;
    RecordingActions actions_;
    QPushButton* recordMicrophone_;
    QPushButton* recordCall_;
    QPushButton* open_;
};

} // namespace vellacord::app
