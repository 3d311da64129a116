/*
 * Maps identifier kinds and detector choices to their texts and back, and compares findings. A
 * kind has two texts: the raw value, which caseForRawValue can read back, and the upper-case label
 * for replacement codes, which has no reverse lookup here. Reading back searches the allCases
 * lists with rawValue, so the two directions cannot drift apart as long as the lists are complete.
 */
#include "VellacordCore/Review/IdentifierKind.hpp"

#include "VellacordCore/Text/UnicodeText.hpp"

namespace vellacord {

std::string_view rawValue(IdentifierKind kind) {
    switch (kind) {
    case IdentifierKind::person: return "person";
    case IdentifierKind::place: return "place";
    case IdentifierKind::organization: return "organization";
    case IdentifierKind::email: return "email";
    case IdentifierKind::phone: return "phone";
    case IdentifierKind::address: return "address";
    case IdentifierKind::link: return "link";
    case IdentifierKind::date: return "date";
    case IdentifierKind::idNumber: return "idNumber";
    case IdentifierKind::dateOfBirth: return "dateOfBirth";
    }
    // Only a value outside the enumeration gets here.
    return "person";
}

// The match is exact, capitals included: "idNumber" is found, "idnumber" and the label "ID" are
// not.
std::optional<IdentifierKind> caseForRawValue(std::type_identity<IdentifierKind>, std::string_view raw) {
    for (const auto kind : IdentifierKinds::allCases)
        if (rawValue(kind) == raw) return kind;
    return std::nullopt;
}

std::string_view codeLabel(IdentifierKind kind) {
    switch (kind) {
    case IdentifierKind::person: return "PERSON";
    case IdentifierKind::place: return "PLACE";
    case IdentifierKind::organization: return "ORG";
    case IdentifierKind::email: return "EMAIL";
    case IdentifierKind::phone: return "PHONE";
    case IdentifierKind::address: return "ADDRESS";
    case IdentifierKind::link: return "LINK";
    case IdentifierKind::date: return "DATE";
    case IdentifierKind::idNumber: return "ID";
    case IdentifierKind::dateOfBirth: return "DOB";
    }
    return "PERSON";
}

std::set<IdentifierKind> IdentifierKinds::defaults() {
    std::set<IdentifierKind> kinds(allCases.begin(), allCases.end());
    // Only general dates are dropped; dateOfBirth stays, which leaves nine of the ten kinds.
    kinds.erase(IdentifierKind::date);
    return kinds;
}

std::string_view rawValue(Detection detection) {
    switch (detection) {
    case Detection::apple: return "apple";
    case Detection::palisor: return "palisor";
    case Detection::both: return "both";
    }
    return "both";
}

std::optional<Detection> caseForRawValue(std::type_identity<Detection>, std::string_view raw) {
    for (const auto detection : Detections::allCases)
        if (rawValue(detection) == raw) return detection;
    return std::nullopt;
}

// The word range and the rank count too, so the same text found at another place is a different
// finding.
bool Finding::operator==(const Finding& other) const {
    return kind == other.kind && words == other.words && canonicallyEqual(text, other.text) &&
           isExplicit == other.isExplicit && rank == other.rank;
}

} // namespace vellacord
