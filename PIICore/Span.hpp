#pragma once
// The shared vocabulary of every identifier detector: the labels, the hit record and where a hit
// came from. Offsets are UTF-16 code-unit offsets into the analysed text, half-open.

#include <array>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include "Platform/Foundation/RawValue.hpp"

namespace pii {

enum class PiiLabel {
    ssn,
    creditCard,
    ipAddress,
    givenName,
    surname,
    email,
    phone,
    url,
    taxId,
    bankAccount,
    routingNumber,
    governmentId,
    passport,
    driversLicense,
    buildingNumber,
    streetName,
    secondaryAddress,
    city,
    state,
    zipCode,
    dateOfBirth,
    medicalRecordNumber,
    iban,
};

/// Every label, in declaration order.
inline constexpr std::array<PiiLabel, 23> allPiiLabels{
    PiiLabel::ssn,           PiiLabel::creditCard,       PiiLabel::ipAddress,     PiiLabel::givenName,
    PiiLabel::surname,       PiiLabel::email,            PiiLabel::phone,         PiiLabel::url,
    PiiLabel::taxId,         PiiLabel::bankAccount,      PiiLabel::routingNumber, PiiLabel::governmentId,
    PiiLabel::passport,      PiiLabel::driversLicense,   PiiLabel::buildingNumber, PiiLabel::streetName,
    PiiLabel::secondaryAddress, PiiLabel::city,          PiiLabel::state,         PiiLabel::zipCode,
    PiiLabel::dateOfBirth,   PiiLabel::medicalRecordNumber, PiiLabel::iban,
};

/// The name the model and the rules use ("SSN", "CREDIT_CARD", ...).
std::string_view rawValue(PiiLabel label);
using platform::fromRawValue;
/// The label whose raw value equals `raw` exactly (case-sensitive, no trimming).
std::optional<PiiLabel> caseForRawValue(std::type_identity<PiiLabel>, std::string_view raw);
/// The name shown to people ("Social Security number", "Card number", ...).
std::string_view displayName(PiiLabel label);

enum class SpanSource {
    heuristic, // a rule hit
    ner,       // a hit of the token-classification model
};

std::string_view rawValue(SpanSource source);

/// Combining two sources: `heuristic` dominates.
inline SpanSource combine(SpanSource a, SpanSource b) {
    return a == SpanSource::ner && b == SpanSource::ner ? SpanSource::ner : SpanSource::heuristic;
}

struct Span {
    int start = 0;
    int end = 0;
    PiiLabel label = PiiLabel::ssn;
    double score = 0;
    SpanSource source = SpanSource::heuristic;
    std::string text; // UTF-8 text of the covered range

    bool operator==(const Span&) const = default;
};

/// Labels a caller normally does not want reported: city, state and ZIP code. Nothing in this
/// library applies it by itself.
const std::set<PiiLabel>& defaultKeepLabels();

} // namespace pii
