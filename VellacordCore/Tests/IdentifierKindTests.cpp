/*
 * Pins the spellings that identifier kinds and detection choices are stored and shown under, and
 * what makes two findings equal. One table drives the first test in both directions, so writing a
 * raw value and reading it back have to agree. The second test starts from a base finding and
 * changes one field at a time.
 */
#include <gtest/gtest.h>

#include "VellacordCore/Review/IdentifierKind.hpp"

namespace vellacord {
namespace {

TEST(IdentifierKind, RawValuesAndCodeLabels) {
    struct Case {
        IdentifierKind kind;
        const char* raw;
        const char* label;
    };
    const std::vector<Case> cases = {
        {IdentifierKind::person, "person", "PERSON"},     {IdentifierKind::place, "place", "PLACE"},
        {IdentifierKind::organization, "organization", "ORG"}, {IdentifierKind::email, "email", "EMAIL"},
        {IdentifierKind::phone, "phone", "PHONE"},        {IdentifierKind::address, "address", "ADDRESS"},
        {IdentifierKind::link, "link", "LINK"},           {IdentifierKind::date, "date", "DATE"},
        {IdentifierKind::idNumber, "idNumber", "ID"},     {IdentifierKind::dateOfBirth, "dateOfBirth", "DOB"},
    };
    // Stops the test on a mismatch, because the loop uses the same index for both lists. The
    // comparison also fixes the order of `allCases`.
    ASSERT_EQ(cases.size(), IdentifierKinds::allCases.size());
    for (std::size_t i = 0; i < cases.size(); ++i) {
        EXPECT_EQ(IdentifierKinds::allCases[i], cases[i].kind);
        EXPECT_EQ(rawValue(cases[i].kind), cases[i].raw);
        EXPECT_EQ(codeLabel(cases[i].kind), cases[i].label);
        EXPECT_EQ(fromRawValue<IdentifierKind>(cases[i].raw), cases[i].kind);
    }
    // Reading is exact: a code label, another letter case or an empty text gives no kind.
    for (const char* other : {"ID", "PERSON", "Person", "idnumber", ""})
        EXPECT_EQ(fromRawValue<IdentifierKind>(other), std::nullopt) << other;

    const auto defaults = IdentifierKinds::defaults();
    // Ten kinds exist and only `date` is left out by default.
    EXPECT_EQ(defaults.size(), 9u);
    EXPECT_EQ(defaults.count(IdentifierKind::date), 0u);

    EXPECT_EQ(fromRawValue<Detection>("palisor"), Detection::palisor);
    EXPECT_EQ(rawValue(Detection::both), "both");
    EXPECT_EQ(fromRawValue<Detection>("Apple"), std::nullopt);
}

TEST(Finding, EqualityCoversEveryField) {
    const Finding base{IdentifierKind::person, {1, 3}, "Jos\u00e9 P\u00e9rez"};
    // The base spells é as one code point, this one as e plus a combining accent. The bytes
    // differ, yet the findings must be equal. The two omitted fields default to false and 0.
    EXPECT_EQ(base, (Finding{IdentifierKind::person, {1, 3}, "Jose\u0301 Pe\u0301rez", false, 0}));
    EXPECT_NE(base, (Finding{IdentifierKind::person, {1, 3}, base.text, false, 1}));
    EXPECT_NE(base, (Finding{IdentifierKind::person, {1, 3}, base.text, true, 0}));
    EXPECT_NE(base, (Finding{IdentifierKind::person, {1, 4}, base.text}));
    EXPECT_NE(base, (Finding{IdentifierKind::place, {1, 3}, base.text}));
}

} // namespace
} // namespace vellacord
