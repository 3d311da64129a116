/*
 * Checks the label and source types that spans are built from: raw values must convert back to the
 * same label, display names must exist, and a heuristic source must win over a model source when
 * two are combined.
 */
#include "PIICore/Span.hpp"

#include <gtest/gtest.h>

#include <set>

namespace pii {
namespace {

TEST(PiiLabel, RawValuesRoundTripAndAreMatchedExactly) {
    std::set<std::string_view> seen;
    for (PiiLabel label : allPiiLabels) {
        // The raw value goes out to text and back through fromRawValue, so a label missing from
        // either direction fails here.
        EXPECT_EQ(fromRawValue<PiiLabel>(rawValue(label)), label) << rawValue(label);
        // insert reports false in `second` when the value is already in the set, which exposes two
        // labels sharing one raw value.
        EXPECT_TRUE(seen.insert(rawValue(label)).second) << "duplicate raw value " << rawValue(label);
        EXPECT_FALSE(displayName(label).empty());
    }
    EXPECT_EQ(allPiiLabels.front(), PiiLabel::ssn);
    EXPECT_EQ(allPiiLabels.back(), PiiLabel::iban);

    // Matching neither trims nor ignores case, and a tag prefix such as "B-" has to be removed
    // before the lookup.
    for (std::string_view notALabel : {"ssn", "SSN ", " SSN", "", "GIVENNAME", "B-SSN"})
        EXPECT_EQ(fromRawValue<PiiLabel>(notALabel), std::nullopt) << '"' << notALabel << '"';
}

TEST(PiiLabel, DisplayNamesThatDifferFromTheRawValue) {
    EXPECT_EQ(displayName(PiiLabel::buildingNumber), "Street number");
    EXPECT_EQ(displayName(PiiLabel::iban), "Bank account number (IBAN)");
    EXPECT_EQ(displayName(PiiLabel::bankAccount), "Bank account number");
    EXPECT_EQ(displayName(PiiLabel::driversLicense), "Driver's license number");
    EXPECT_EQ(rawValue(PiiLabel::medicalRecordNumber), "MEDICAL_RECORD_NUMBER");
}

TEST(PiiLabel, DefaultKeepLabelsAreCityStateAndZip) {
    EXPECT_EQ(defaultKeepLabels(), (std::set<PiiLabel>{PiiLabel::city, PiiLabel::state, PiiLabel::zipCode}));
}

TEST(SpanSource, HeuristicDominatesWhenCombined) {
    EXPECT_EQ(combine(SpanSource::ner, SpanSource::ner), SpanSource::ner);
    // Both argument orders are tested because the result must not depend on which span comes
    // first.
    EXPECT_EQ(combine(SpanSource::ner, SpanSource::heuristic), SpanSource::heuristic);
    EXPECT_EQ(combine(SpanSource::heuristic, SpanSource::ner), SpanSource::heuristic);
}

} // namespace
} // namespace pii
