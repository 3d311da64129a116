#pragma once
// The review window's leading column while a document is open: Speakers, the consent and
// processing record, Identifiers, "Check these too", and saving a copy with the identifiers
// removed. A scrolling column 260 to 380 points wide (300 at first).

#include <QScrollArea>

class QLabel;
class QPushButton;

namespace vellacord::app {

class ConsentSection;
class IdentifiersSection;
class MissesSection;
class ModelSignals;
class SpeakersSection;

class SidebarView : public QScrollArea {
public:
    static constexpr int minimumColumnWidth = 260;
    static constexpr int idealColumnWidth = 300;
    static constexpr int maximumColumnWidth = 380;

    explicit SidebarView(ModelSignals& modelSignals, QWidget* parent = nullptr);

    QSize sizeHint() const override;

    SpeakersSection* speakers() const { return speakers_; }
    ConsentSection* consent() const { return consent_; }
    IdentifiersSection* identifiers() const { return identifiers_; }
    MissesSection* misses() const { return misses_; }
    QPushButton* saveRedactedCopyButton() const { return saveRedactedCopy_; }
    /// The sections from top to bottom.
    QList<QWidget*> sections() const;

private:
    SpeakersSection* speakers_;
    ConsentSection* consent_;
    IdentifiersSection* identifiers_;
    MissesSection* misses_;
    QWidget* redactedCopy_;
    QPushButton* saveRedactedCopy_;
};

} // namespace vellacord::app
