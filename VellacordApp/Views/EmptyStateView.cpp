/*
 * Offers the ways to start when there is nothing to review, and hands each choice on instead of
 * doing the work here. Microphone recording goes through a callback supplied by the owner, while
 * call recording and opening a file go to the app model. refresh sets the two record buttons from
 * the model's status, at construction and whenever that field changes.
 */
#include "VellacordApp/Views/EmptyStateView.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "VellacordApp/Shell/ModelSignals.hpp"
#include "VellacordApp/Shell/Symbols.hpp"
#include "VellacordApp/Views/LanguagePickerView.hpp"
#include "VellacordApp/Views/ViewStyle.hpp"

namespace vellacord::app {
EmptyStateView::EmptyStateView(ModelSignals& modelSignals, RecordingActions actions, QWidget* parent)
    : QWidget(parent), signals_(modelSignals), actions_(std::move(actions)) {
    auto* column = new QVBoxLayout(this);
    column->setSpacing(14);
    // This stretch and the one at the end of the column share the spare height, which keeps the
    // content in the vertical middle.
    column->addStretch();

    auto* symbol = new QLabel(this);
    symbol->setPixmap(viewstyle::tintedSymbol("waveform", 44, namedColor(NamedColor::brandAccent)));
    symbol->setAlignment(Qt::AlignCenter);
    column->addWidget(symbol);

    auto* title = new QLabel(QStringLiteral("Open a recording or a transcript"), this);
    title->setFont(viewstyle::font(title->font(), viewstyle::TextStyle::title2, QFont::DemiBold));
    title->setAlignment(Qt::AlignCenter);
    column->addWidget(title);
    column->addWidget(viewstyle::captionLabel(QStringLiteral("Everything runs on this computer. Nothing is uploaded."),
                                              this, 0, viewstyle::TextStyle::body));

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(12);
    recordMicrophone_ = new QPushButton(symbolIcon("record.circle"), QStringLiteral("Record microphone"), this);
    viewstyle::makeProminent(recordMicrophone_, namedColor(NamedColor::recordingRed));
    recordCall_ = new QPushButton(symbolIcon("phone.circle"), QStringLiteral("Record a call"), this);
    open_ = new QPushButton(QStringLiteral("Open…"), this);
    for (auto* button : {recordMicrophone_, recordCall_, open_}) {
        button->setMinimumHeight(34);
        viewstyle::padButton(button);
    }
    buttons->addStretch();
    buttons->addWidget(recordMicrophone_);
    buttons->addWidget(recordCall_);
    buttons->addWidget(open_);
    buttons->addStretch();
    column->addLayout(buttons);
    languagePicker_ = new LanguagePickerView(modelSignals, this);
    column->addWidget(languagePicker_, 0, Qt::AlignHCenter);
    column->addWidget(viewstyle::captionLabel(QStringLiteral("You can also drop a file here."), this, 0,
                                              viewstyle::TextStyle::footnote));
    column->addStretch();

    // The handlers below capture the model itself through this reference, not the local name, so
    // they stay valid after the constructor as long as the model lives.
    AppModel& model = signals_.model();
    connect(recordMicrophone_, &QPushButton::clicked, this, [this] {
        // The callback may be empty, and calling an empty std::function would throw.
        if (actions_.startMicrophoneRecording) actions_.startMicrophoneRecording();
    });
    connect(recordCall_, &QPushButton::clicked, this, [&model] { model.requestCallRecording(); });
    connect(open_, &QPushButton::clicked, this, [&model] { model.presentOpenPanel(); });
    connect(&signals_, &ModelSignals::changed, this, [this](int field) {
        // The signal reports every model field by number; only a status change affects the
        // buttons.
        if (field == static_cast<int>(AppModel::Field::status)) refresh();
    });
    refresh();
}

void EmptyStateView::refresh() {
    // Any status at all counts as busy, whatever it says. The open button is not part of this and
    // stays enabled.
    const bool busy = signals_.model().status().has_value();
    // Without a callback this button stays disabled even when idle, since a click could do
    // nothing.
    recordMicrophone_->setEnabled(!busy && actions_.startMicrophoneRecording);
    recordCall_->setEnabled(!busy);
}

} // namespace vellacord::app
