/*
 * Lays out the consent dialog in one column and ties its Start button to the tick box. Each toggle
 * works out again whether Start is enabled; a click on Start closes the dialog and then calls the
 * stored callback. Accepting and rejecting both end in done(), which resets showCallConsent in the
 * model.
 */
#include "VellacordApp/Views/CallConsentSheet.hpp"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QVBoxLayout>

#include "VellacordApp/Shell/ModelSignals.hpp"
#include "VellacordApp/Shell/Symbols.hpp"
#include "VellacordApp/Views/ViewStyle.hpp"

namespace vellacord::app {

CallConsentSheet::CallConsentSheet(ModelSignals& modelSignals, std::function<void()> startCallRecording, QWidget* parent)
    : QDialog(parent), signals_(modelSignals), startCallRecording_(std::move(startCallRecording)) {
    setWindowTitle(QStringLiteral("Record a call"));
    setWindowModality(Qt::WindowModal);
    setFixedWidth(440);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(14);

    auto* title = new QLabel(QStringLiteral("Record a call"), this);
    title->setFont(viewstyle::font(title->font(), viewstyle::TextStyle::title2, QFont::DemiBold));
    column->addWidget(title);
    auto* notice = new QLabel(QStringLiteral("Only record people who have agreed to it. Recording laws differ: in some "
                                             "places everyone on the call must agree."),
                              this);
    notice->setWordWrap(true);
    column->addWidget(notice);
    auto* explanation = viewstyle::captionLabel(
        QStringLiteral("Vellacord records your microphone and the call's sound as two separate tracks. It starts when "
                       "you press Start and stops when you press Stop. Nothing is uploaded."),
        this, 0, viewstyle::TextStyle::callout);
    explanation->setAlignment(Qt::AlignLeft);
    column->addWidget(explanation);
    agreed_ = new QCheckBox(QStringLiteral("Everyone on this call has agreed to be recorded"), this);
    column->addWidget(agreed_);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    cancel_ = new QPushButton(QStringLiteral("Cancel"), this);
    // Push buttons in a dialog are auto-default, so a focused Cancel would take Return for itself.
    // With that off, Return goes to Start.
    cancel_->setAutoDefault(false);
    start_ = new QPushButton(QStringLiteral("Start"), this);
    viewstyle::makeProminent(start_, namedColor(NamedColor::accentPurple));
    start_->setDefault(true);
    buttons->addWidget(cancel_);
    buttons->addWidget(start_);
    column->addLayout(buttons);

    connect(agreed_, &QCheckBox::toggled, this, [this] { updateStart(); });
    connect(cancel_, &QPushButton::clicked, this, [this] { reject(); });
    // Tests the same condition as updateStart(), so the recording does not depend on the button's
    // state alone. accept() comes first: the sheet is hidden and the model's flag cleared before
    // the recording begins. The callback is a member read after accept(), so the sheet must still
    // exist at that point.
    connect(start_, &QPushButton::clicked, this, [this] {
        if (!agreed_->isChecked() || !startCallRecording_) return;
        accept();
        startCallRecording_();
    });
    updateStart();
}

void CallConsentSheet::updateStart() { start_->setEnabled(agreed_->isChecked() && startCallRecording_); }

void CallConsentSheet::done(int result) {
    // Every way the sheet goes (Cancel, Escape, Start, closing it) clears the controller's flag.
    QDialog::done(result);
    // Runs after the base call, so whatever reacts to the flag finds the dialog already hidden.
    if (signals_.model().showCallConsent()) signals_.model().setShowCallConsent(false);
}

// Return and Enter stop here while Start is disabled; other keys, Escape among them, reach QDialog
// as usual.
void CallConsentSheet::keyPressEvent(QKeyEvent* event) {
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && !start_->isEnabled()) return;
    QDialog::keyPressEvent(event);
}

} // namespace vellacord::app
