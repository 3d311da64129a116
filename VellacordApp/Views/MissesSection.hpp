#pragma once
// The sidebar's "Check these too": capitalised words of the transcript that no detector flagged,
// with how often each occurs, and a menu that marks one as a name, place or organisation to be
// replaced everywhere.

#include <array>

#include <QWidget>

#include "VellacordCore/Review/IdentifierKind.hpp"

class QLabel;
class QToolButton;
class QVBoxLayout;

namespace vellacord::app {

class ModelSignals;
class SidebarSection;

class MissesSection : public QWidget {
public:
    /// The kinds a word can be marked as, in menu order.
    static constexpr std::array<IdentifierKind, 3> markKinds = {IdentifierKind::person, IdentifierKind::place,
                                                                IdentifierKind::organization};

    explicit MissesSection(ModelSignals& modelSignals, QWidget* parent = nullptr);

    void refresh();

    SidebarSection* section() const { return section_; }
    QLabel* emptyLabel() const { return empty_; }
    QLabel* footnote() const { return footnote_; }
    int rowCount() const;
    /// The word and the count text ("" when it occurs once) of a row.
    QString rowText(int index) const;
    QString rowCountText(int index) const;
    /// The row's "Remove as" menu button.
    QToolButton* removeAsButton(int index) const;

private:
    ModelSignals& signals_;
    SidebarSection* section_;
    QLabel* empty_;
    QWidget* rows_;
    QVBoxLayout* rowsLayout_;
    QLabel* footnote_;
};

} // namespace vellacord::app
