/*
 * Gives the review window its fixed labels, symbol names and status texts for identifier kinds and
 * decisions, and a palette position for each speaker. The functions keep no state, and the views
 * they return point at string literals, so they stay valid for the whole run. A decision is
 * optional here, and its absence means the occurrence is undecided.
 */
#include "VellacordCore/Review/ReviewPresentation.hpp"

#include <algorithm>

namespace vellacord::presentation {

// There is no default case, so a compiler that warns about switches can point out a kind without a
// label.
std::string_view kindLabel(IdentifierKind kind) {
    switch (kind) {
    case IdentifierKind::person: return "Name";
    case IdentifierKind::place: return "Place";
    case IdentifierKind::organization: return "Organization";
    case IdentifierKind::email: return "Email";
    case IdentifierKind::phone: return "Phone";
    case IdentifierKind::address: return "Address";
    case IdentifierKind::link: return "Link";
    case IdentifierKind::date: return "Date";
    case IdentifierKind::idNumber: return "ID number";
    case IdentifierKind::dateOfBirth: return "Date of birth";
    }
    return {};
}

// These are SF Symbols names and must be spelled exactly.
std::string_view kindSymbolName(IdentifierKind kind) {
    switch (kind) {
    case IdentifierKind::person: return "person";
    case IdentifierKind::place: return "mappin.and.ellipse";
    case IdentifierKind::organization: return "building.2";
    case IdentifierKind::email: return "envelope";
    case IdentifierKind::phone: return "phone";
    case IdentifierKind::address: return "house";
    case IdentifierKind::link: return "link";
    case IdentifierKind::date: return "calendar";
    case IdentifierKind::idNumber: return "number";
    case IdentifierKind::dateOfBirth: return "birthday.cake";
    }
    return {};
}

std::string_view decisionSymbolName(Decision decision) {
    // The empty case comes first because dereferencing an optional without a value is undefined.
    if (!decision) return "circle.dotted";
    return *decision == ReviewDocument::Decision::redact ? "checkmark.circle.fill" : "xmark.circle";
}

std::string_view decisionTooltip(Decision decision) {
    // An undecided finding is replaced in the redacted text too, since only `keep` or leaving it
    // in exempts it.
    if (!decision) return "Not reviewed yet: it will be replaced unless you leave it in";
    return *decision == ReviewDocument::Decision::redact ? "Will be replaced" : "Left in the text";
}

std::string_view decisionStatus(Decision decision) {
    if (!decision) return "Not reviewed";
    return *decision == ReviewDocument::Decision::redact ? "Will be replaced" : "Left in";
}

std::optional<std::size_t> speakerPaletteIndex(const std::optional<std::string>& speaker,
                                               const std::vector<std::string>& speakers) {
    if (!speaker) return std::nullopt;
    const auto found = std::find(speakers.begin(), speakers.end(), *speaker);
    // A label missing from the list gets no palette position, just like a word without a speaker.
    if (found == speakers.end()) return std::nullopt;
    // Positions wrap round: the speaker at position speakerPaletteSize shares index 0 with the
    // first. The index depends on the order of `speakers`, so a reordered list changes it.
    return static_cast<std::size_t>(found - speakers.begin()) % speakerPaletteSize;
}

} // namespace vellacord::presentation
