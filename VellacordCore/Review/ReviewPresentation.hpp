#pragma once
// How the review window names and marks identifier kinds, decisions and speakers, so that the
// transcript, the finding chips and cards and the sidebar all agree. Colours themselves belong
// to the window; here a speaker's colour is its position in the four-colour palette.

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "VellacordCore/Review/IdentifierKind.hpp"
#include "VellacordCore/Review/ReviewDocument.hpp"

namespace vellacord::presentation {

/// The kind's short name ("Name" for a person, "ID number", "Date of birth").
std::string_view kindLabel(IdentifierKind kind);
/// The symbol the kind is drawn with ("person", "mappin.and.ellipse", …).
std::string_view kindSymbolName(IdentifierKind kind);

/// The kinds a finding can be treated as from its card, in menu order.
inline constexpr std::array<IdentifierKind, 7> treatAsKinds = {
    IdentifierKind::person, IdentifierKind::place,   IdentifierKind::organization, IdentifierKind::email,
    IdentifierKind::phone,  IdentifierKind::address, IdentifierKind::idNumber};

using Decision = std::optional<ReviewDocument::Decision>;
/// The symbol at the end of a chip: not reviewed, will be replaced, left in.
std::string_view decisionSymbolName(Decision decision);
/// The chip's tooltip.
std::string_view decisionTooltip(Decision decision);
/// The card's status text.
std::string_view decisionStatus(Decision decision);

/// The number of speaker colours.
inline constexpr std::size_t speakerPaletteSize = 4;
/// The palette entry of a speaker: its position among the document's speakers modulo the
/// palette's size; none for no speaker or one that is not in the list (drawn in the secondary
/// colour).
std::optional<std::size_t> speakerPaletteIndex(const std::optional<std::string>& speaker,
                                               const std::vector<std::string>& speakers);

} // namespace vellacord::presentation
