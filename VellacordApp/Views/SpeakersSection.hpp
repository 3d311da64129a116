#pragma once
// The sidebar's "Speakers": every speaker of the open transcript with its colour, an editable
// name and how much it says, and a way to merge one speaker into another. Speakers with less than
// 3 % of the words stand apart in a closed group of minor voices.

#include <map>
#include <optional>
#include <string>
#include <vector>

#include <QWidget>

class QLabel;
class QLineEdit;
class QToolButton;
class QVBoxLayout;

namespace vellacord {
struct ReviewDocument;
}

namespace vellacord::app {

class ModelSignals;
class SidebarSection;

/// One speaker: colour dot, name field, share and speaking time, merge menu.
class SpeakerRow : public QWidget {
public:
    SpeakerRow(ModelSignals& modelSignals, std::string label, QWidget* parent = nullptr);

    const std::string& label() const { return label_; }
    QLineEdit* nameField() const { return name_; }
    QLabel* statsLabel() const { return stats_; }
    /// Absent (hidden) when the speaker has no merge candidates.
    QToolButton* mergeButton() const { return merge_; }
    QColor dotColor() const { return dotColor_; }
    /// The merge menu's item titles, in order.
    QStringList mergeTitles() const;

    void update(const ReviewDocument& document, double share, double seconds, const std::vector<std::string>& labels,
                const std::vector<std::string>& candidates);

private:
    ModelSignals& signals_;
    std::string label_;
    QLabel* dot_;
    QColor dotColor_;
    QLineEdit* name_;
    QLabel* stats_;
    QToolButton* merge_;
};

class SpeakersSection : public QWidget {
public:
    /// A speaker below this share of the words is a minor voice.
    static constexpr double minorThreshold = 0.03;

    explicit SpeakersSection(ModelSignals& modelSignals, QWidget* parent = nullptr);

    void refresh();

    SidebarSection* section() const { return section_; }
    QLabel* emptyLabel() const { return empty_; }
    SidebarSection* minorGroup() const { return minor_; }
    QLabel* footnote() const { return footnote_; }
    /// The row of a label; nullptr when the label has none.
    SpeakerRow* row(const std::string& label) const;
    /// The labels of the rows above the minor group, in order.
    std::vector<std::string> majorLabels() const;
    /// The labels of the rows inside the minor group, in order.
    std::vector<std::string> minorLabels() const;

    /// The labels a speaker can be merged into: the major labels (all labels in order of first
    /// appearance when none is major) without the speaker's own.
    static std::vector<std::string> mergeCandidates(const std::string& label, const std::vector<std::string>& major,
                                                    const std::vector<std::string>& labels);

private:
    ModelSignals& signals_;
    SidebarSection* section_;
    QLabel* empty_;
    QWidget* majorRows_;
    QVBoxLayout* majorLayout_;
    SidebarSection* minor_;
    QWidget* minorRows_;
    QVBoxLayout* minorLayout_;
    QLabel* footnote_;
    std::map<std::string, SpeakerRow*> rows_;
    std::vector<std::string> majorOrder_;
    std::vector<std::string> minorOrder_;
};

} // namespace vellacord::app
