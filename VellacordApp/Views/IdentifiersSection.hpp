#pragma once
// The sidebar's "Identifiers": how many identifiers detection found and how many are decided,
// stepping to the next open one, replacing all remaining ones or starting over, one row per
// identifier with its two decision buttons, the texts left in everywhere (with "Flag again"),
// and a reminder that detection misses some.

#include <string>
#include <vector>

#include <QWidget>

#include "VellacordCore/Review/IdentifierKind.hpp"

class QLabel;
class QProgressBar;
class QPushButton;
class QToolButton;
class QVBoxLayout;

namespace vellacord::app {

class ModelSignals;
class SidebarSection;

/// One identifier: its kind's symbol, its text, time and code, and the two decision buttons.
/// A click elsewhere on the row selects the identifier.
class FindingRow : public QWidget {
public:
    FindingRow(ModelSignals& modelSignals, QWidget* parent = nullptr);

    void setFinding(const Finding& finding);
    const Finding& finding() const { return finding_; }
    bool isSelected() const { return selected_; }

    QLabel* symbolLabel() const { return symbol_; }
    QLabel* textLabel() const { return text_; }
    QLabel* detailLabel() const { return detail_; }
    QToolButton* replaceButton() const { return replace_; }
    QToolButton* leaveInButton() const { return leaveIn_; }
    /// The colour the kind's symbol is drawn in.
    QColor symbolColor() const { return symbolColor_; }
    /// The symbol each decision button shows.
    std::string replaceSymbol() const { return replaceSymbol_; }
    std::string leaveInSymbol() const { return leaveInSymbol_; }

protected:
    void mousePressEvent(QMouseEvent* event) override;

private:
    ModelSignals& signals_;
    Finding finding_;
    bool selected_ = false;
    QColor symbolColor_;
    std::string replaceSymbol_;
    std::string leaveInSymbol_;
    QLabel* symbol_;
    QLabel* text_;
    QLabel* detail_;
    QToolButton* replace_;
    QToolButton* leaveIn_;
};

class IdentifiersSection : public QWidget {
public:
    explicit IdentifiersSection(ModelSignals& modelSignals, QWidget* parent = nullptr);

    void refresh();

    SidebarSection* section() const { return section_; }
    QWidget* summary() const { return summary_; }
    QProgressBar* progress() const { return progress_; }
    QLabel* countsLabel() const { return counts_; }
    QPushButton* reviewNextButton() const { return reviewNext_; }
    QPushButton* replaceAllButton() const { return replaceAll_; }
    QLabel* exportNote() const { return exportNote_; }
    QPushButton* startOverButton() const { return startOver_; }
    QLabel* noneFoundLabel() const { return noneFound_; }
    /// The rows shown, in the findings' order.
    std::vector<FindingRow*> rows() const;
    SidebarSection* leftInGroup() const { return leftIn_; }
    /// The texts of the left-in rows, in order.
    QStringList leftInTexts() const;
    /// The "Flag again" button of a left-in row.
    QPushButton* flagAgainButton(int index) const;

    /// The text a left-in id shows: what follows its first ":" ("person:ann lee" → "ann lee").
    static QString leftInText(const std::string& id);

private:
    ModelSignals& signals_;
    SidebarSection* section_;
    QWidget* summary_;
    QProgressBar* progress_;
    QLabel* counts_;
    QPushButton* reviewNext_;
    QPushButton* replaceAll_;
    QLabel* exportNote_;
    QPushButton* startOver_;
    QLabel* noneFound_;
    QWidget* rowsHolder_;
    QVBoxLayout* rowsLayout_;
    std::vector<FindingRow*> rows_;
    SidebarSection* leftIn_;
    QWidget* leftInRows_;
    QVBoxLayout* leftInLayout_;
    std::vector<std::string> leftInIds_;
};

} // namespace vellacord::app
