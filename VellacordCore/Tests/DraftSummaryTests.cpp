/*
 * Checks the JSON form of a draft summary, its equality and the ids of its topics and quotes.
 * Absent optional fields must stay distinguishable from empty or false ones, both when written and
 * when compared. Reading is lenient about missing top-level fields but strict about malformed
 * content.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "Platform/Foundation/Json.hpp"
#include "VellacordCore/Summary/DraftSummary.hpp"

namespace vellacord {
namespace {

using nlohmann::json;

TEST(DraftSummary, JsonFormWritesOptionalFieldsOnlyWhenPresent) {
    // The remaining optional fields are left out and stay absent, so their keys, and the quote's
    // speaker, must be missing from the JSON.
    DraftSummary summary{"Overview.", {{"Intro", 12.5, ""}}, {{"\u4F60\u597D", 3, std::nullopt}}};
    auto written = summary.toJson();
    EXPECT_EQ(written, json::parse(R"({"overview":"Overview.","topics":[{"title":"Intro","startSeconds":12.5,"note":""}],
                                      "quotes":[{"text":"\u4F60\u597D","startSeconds":3.0}]})"));
    // An empty list is present, so it is written as [] and not dropped.
    summary.warnings = std::vector<std::string>{};
    summary.madeAt = platform::Date{794491200.5};
    summary.usedRedactedText = true;
    summary.transcriptFingerprint = "abc";
    written = summary.toJson();
    EXPECT_EQ(written["warnings"], json::array());
    EXPECT_EQ(written["madeAt"], 794491200.5);
    EXPECT_EQ(DraftSummary::fromJson(written), summary);
}

TEST(DraftSummary, ReadingDefaultsAndFailures) {
    for (const auto* input : {"{}", R"({"overview":null})"}) {
        const auto summary = DraftSummary::fromJson(json::parse(input));
        EXPECT_EQ(summary, (DraftSummary{"", {}, {}}));
        // Tests presence, not value: a stored false for usedRedactedText would fail here too.
        EXPECT_FALSE(summary.usedRedactedText || summary.madeAt || summary.transcriptFingerprint || summary.warnings);
    }
    const auto quote = DraftSummary::fromJson(json::parse(R"({"quotes":[{"text":"x","startSeconds":1}]})"));
    EXPECT_FALSE(quote.quotes.at(0).speaker);
    EXPECT_FALSE(quote.toJson()["quotes"][0].contains("speaker"));

    // Defaults stop at the top level. Inside a topic or quote a missing field or a null is an
    // error, as is a value of the wrong type.
    for (const auto* bad : {R"({"topics":[{"title":"t","startSeconds":1}]})", R"({"quotes":[{"startSeconds":1}]})",
                            R"({"warnings":[1]})", R"({"usedRedactedText":"no"})", R"({"topics":{}})",
                            R"({"quotes":[{"text":"x","startSeconds":null}]})"})
        EXPECT_THROW(DraftSummary::fromJson(json::parse(bad)), platform::JsonError) << bad;
}

TEST(DraftSummary, EqualityAndIds) {
    // Composed and decomposed accents compare equal although their bytes differ.
    DraftSummary a{"Caf\u00e9", {}, {}};
    DraftSummary b{"Cafe\u0301", {}, {}};
    EXPECT_EQ(a, b);
    b.warnings = std::vector<std::string>{};
    EXPECT_NE(a, b); // absent warnings are not an empty list
    b = a;
    b.usedRedactedText = false;
    EXPECT_NE(a, b);

    EXPECT_EQ((DraftSummary::Topic{"Moving", 12.5, ""}.id()), "1250|Moving");
    // The id starts with the time in hundredths of a second, halves rounded away from zero: -0.125
    // becomes -12.5, then -13. Huge times are capped, as the next line shows.
    EXPECT_EQ((DraftSummary::Quote{"hi", -0.125, std::nullopt}.id()), "-13|hi");
    EXPECT_EQ((DraftSummary::Quote{"hi", 1e300, std::nullopt}.id()), "1000000000000|hi");
}

} // namespace
} // namespace vellacord
