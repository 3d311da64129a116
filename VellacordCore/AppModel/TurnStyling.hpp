#pragma once
// The styled text of one review turn: its words joined by single spaces, each piece carrying how
// it is drawn (findings by decision and selection, the word being played, find matches, and in
// the redaction preview the replacement codes). A pure function of its inputs; the window turns
// the runs into rich text.

#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "VellacordCore/AppModel/FindModel.hpp"
#include "VellacordCore/Review/IdentifierKind.hpp"
#include "VellacordCore/Review/ReviewTurn.hpp"

namespace vellacord {

class AppModel;
struct ReviewDocument;

/// A colour of the styled text, by role: the window maps roles to its colours.
struct StyleColor {
    enum class Role { kind, secondary, accent, orange, yellow };
    Role role = Role::secondary;
    /// For Role::kind.
    IdentifierKind kind = IdentifierKind::person;
    double opacity = 1;

    static StyleColor ofKind(IdentifierKind kind, double opacity = 1) { return {Role::kind, kind, opacity}; }
    static StyleColor of(Role role, double opacity = 1) { return {role, IdentifierKind::person, opacity}; }
    bool operator==(const StyleColor&) const = default;
};

struct StyledRun {
    enum class Line { none, single, dotted };

    std::string text;
    /// A replacement code: the monospaced, semibold, smaller face.
    bool isCode = false;
    std::optional<StyleColor> foreground;
    std::optional<StyleColor> background;
    Line underline = Line::none;
    std::optional<StyleColor> underlineColor;
    bool strikethrough = false;
    std::optional<StyleColor> strikethroughColor;

    bool operator==(const StyledRun&) const = default;
};

/// What the styling reads.
struct TurnStyleInputs {
    /// Without a document the text is empty.
    const ReviewDocument* doc = nullptr;
    const std::map<std::size_t, Finding>* findingStarts = nullptr;
    const std::map<std::size_t, Finding>* findingByWord = nullptr;
    std::optional<std::string> selectedKey;
    bool preview = false;
    std::optional<std::size_t> currentWord;
    std::vector<FindHighlight> matches;
    /// The code the preview shows for a finding.
    std::function<std::string(const Finding&)> previewCode;
};

std::vector<StyledRun> styledText(const ReviewTurn& turn, const TurnStyleInputs& inputs);
/// The inputs of the controller and the find model, with the word being played.
TurnStyleInputs turnStyleInputs(const AppModel& model, const FindModel& find, const ReviewTurn& turn,
                                std::optional<std::size_t> currentWord);

} // namespace vellacord
