/*
 * Translates labels to their raw and display names, and raw names back to labels, from one
 * constant table. Label to name is an index by enumerator value, while name to label is a scan of
 * the rows, so only the first direction depends on row order.
 */
#include "PIICore/Span.hpp"

namespace pii {

namespace {

struct LabelInfo {
    PiiLabel label;
    std::string_view raw;
    std::string_view display;
};

// Row n must describe the enumerator whose value is n, since `info` indexes by value and does not
// check the `label` field.
constexpr LabelInfo labelTable[] = {
    {PiiLabel::ssn, "SSN", "Social Security number"},
    {PiiLabel::creditCard, "CREDIT_CARD", "Card number"},
    {PiiLabel::ipAddress, "IP_ADDRESS", "IP or MAC address"},
    {PiiLabel::givenName, "GIVEN_NAME", "First name"},
    {PiiLabel::surname, "SURNAME", "Last name"},
    {PiiLabel::email, "EMAIL", "Email address"},
    {PiiLabel::phone, "PHONE", "Phone number"},
    {PiiLabel::url, "URL", "Web address"},
    {PiiLabel::taxId, "TAX_ID", "Tax ID"},
    {PiiLabel::bankAccount, "BANK_ACCOUNT", "Bank account number"},
    {PiiLabel::routingNumber, "ROUTING_NUMBER", "Routing number"},
    {PiiLabel::governmentId, "GOVERNMENT_ID", "Government ID"},
    {PiiLabel::passport, "PASSPORT", "Passport number"},
    {PiiLabel::driversLicense, "DRIVERS_LICENSE", "Driver's license number"},
    {PiiLabel::buildingNumber, "BUILDING_NUMBER", "Street number"},
    {PiiLabel::streetName, "STREET_NAME", "Street name"},
    {PiiLabel::secondaryAddress, "SECONDARY_ADDRESS", "Apartment or suite"},
    {PiiLabel::city, "CITY", "City"},
    {PiiLabel::state, "STATE", "State"},
    {PiiLabel::zipCode, "ZIP_CODE", "ZIP code"},
    {PiiLabel::dateOfBirth, "DATE_OF_BIRTH", "Date of birth"},
    {PiiLabel::medicalRecordNumber, "MEDICAL_RECORD_NUMBER", "Medical record number"},
    {PiiLabel::iban, "IBAN", "Bank account number (IBAN)"},
};

// Checks the row count, not the order. A new label needs a row here, an entry in allPiiLabels and
// both counts raised.
static_assert(std::size(labelTable) == 23);

const LabelInfo& info(PiiLabel label) { return labelTable[static_cast<size_t>(label)]; }

} // namespace

std::string_view rawValue(PiiLabel label) { return info(label).raw; }

std::string_view displayName(PiiLabel label) { return info(label).display; }

// The unnamed first parameter is a tag that picks the enum by overload. "SSN" returns at the first
// row, "ssn" falls through to nullopt.
std::optional<PiiLabel> caseForRawValue(std::type_identity<PiiLabel>, std::string_view raw) {
    for (const auto& entry : labelTable)
        if (entry.raw == raw) return entry.label;
    return std::nullopt;
}

std::string_view rawValue(SpanSource source) { return source == SpanSource::heuristic ? "heuristic" : "ner"; }

// Built on the first call, which C++ makes thread-safe, and the reference stays valid until static
// destruction.
const std::set<PiiLabel>& defaultKeepLabels() {
    static const std::set<PiiLabel> labels{PiiLabel::city, PiiLabel::state, PiiLabel::zipCode};
    return labels;
}

} // namespace pii
