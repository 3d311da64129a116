#pragma once
// The sheet between the wish to record a call and the recording: what is recorded, the reminder
// about recording laws, and Start only once the user confirms everyone agreed. The tick is not
// stored; each showing starts unticked.

#include <functional>

#include <QCheckBox>
#include <QDialog>
#include <QPushButton>

namespace vellacord::app {

class ModelSignals;

class CallConsentSheet : public QDialog {
public:
    /// `startCallRecording` empty: Start stays disabled.
    CallConsentSheet(ModelSignals& modelSignals, std::function<void()> startCallRecording, QWidget* parent);

    QCheckBox* agreedToggle() const { return agreed_; }
    QPushButton* startButton() const { return start_; }
    QPushButton* cancelButton() const { return cancel_; }

    void done(int result) override;

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void updateStart();

    ModelSignals& signals_;
    std::function<void()> startCallRecording_;
    QCheckBox* agreed_;
    QPushButton* cancel_;
    QPushButton* start_;
};

} // namespace vellacord::app
