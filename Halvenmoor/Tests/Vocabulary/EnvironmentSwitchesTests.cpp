// The environment reader and the switches built on it, from the tests' own variables.

#include "Halvenmoor/Shared/Environment.hpp"
#include "Halvenmoor/Vocabulary/ContextBiasingConstants.hpp"
#include "TestSupport/ScopedEnvironment.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using halvenmoor::EnvironmentReader;
namespace constants = halvenmoor::ContextBiasingConstants;

// Feeds fixed strings to an environment reader and to the constants derived from it, and checks
// what each one yields. The first test settles which spellings parse as an integer, a float or a
// boolean. The second passes some of the same spellings through the default functions, where a
// value that does not parse must give the same result as an absent one. Its last part works on the
// process environment through a scoped object, while the readers elsewhere are built from literal
// values. The last test checks the similarity tier chosen for a vocabulary size.
TEST(EnvironmentSwitches, ReadsEachKindStrictly) {
    // An empty optional means that the reader must refuse the text for that kind. The kinds are
    // judged independently: "4.0" is a float but no integer, while "1" is valid as all three.
    struct Case {
        std::string value;
        std::optional<std::int64_t> integer;
        std::optional<float> number;
        std::optional<bool> boolean;
    };
    // The whole string has to parse, so a space on either side or a trailing "x" refuses it.
    // 9223372036854775808 is one past the int64 maximum and gives no integer instead of a wrapped
    // or clamped one, yet it is still a float. "0x1p3" is 1 × 2^3 = 8. A number other than 0 or 1
    // is not a boolean.
    const std::vector<Case> cases = {
        {"4", 4, 4.0f, std::nullopt},
        {"+4", 4, 4.0f, std::nullopt},
        {"-2", -2, -2.0f, std::nullopt},
        {" 4", std::nullopt, std::nullopt, std::nullopt},
        {"4 ", std::nullopt, std::nullopt, std::nullopt},
        {"4.0", std::nullopt, 4.0f, std::nullopt},
        {"", std::nullopt, std::nullopt, std::nullopt},
        {"+", std::nullopt, std::nullopt, std::nullopt},
        {"9223372036854775807", std::numeric_limits<std::int64_t>::max(), 9.2233720e18f, std::nullopt},
        {"-9223372036854775808", std::numeric_limits<std::int64_t>::min(), -9.2233720e18f, std::nullopt},
        {"9223372036854775808", std::nullopt, 9.2233720e18f, std::nullopt},
        {"1.5e0", std::nullopt, 1.5f, std::nullopt},
        {"1.5x", std::nullopt, std::nullopt, std::nullopt},
        {"0x1p3", std::nullopt, 8.0f, std::nullopt},
        {"-inf", std::nullopt, -std::numeric_limits<float>::infinity(), std::nullopt},
        {"1", 1, 1.0f, true},
        {"0", 0, 0.0f, false},
        {"OFF", std::nullopt, std::nullopt, false},
        {"Yes", std::nullopt, std::nullopt, true},
        {"on", std::nullopt, std::nullopt, true},
        {" off", std::nullopt, std::nullopt, std::nullopt},
        {"disabled", std::nullopt, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        const auto reader = EnvironmentReader::fromValues({{"HALVEN_TEST", c.value}});
        EXPECT_EQ(reader.int64("HALVEN_TEST"), c.integer) << c.value;
        EXPECT_EQ(reader.float32("HALVEN_TEST"), c.number) << c.value;
        EXPECT_EQ(reader.boolean("HALVEN_TEST"), c.boolean) << c.value;
        // Being set is separate from being readable: this holds for the empty string and for " 4"
        // too, although neither parses as any kind.
        EXPECT_TRUE(reader.isSet("HALVEN_TEST"));
        EXPECT_FALSE(reader.isSet("HALVEN_OTHER"));
        EXPECT_EQ(reader.int64("HALVEN_OTHER"), std::nullopt);
    }
    // NaN compares unequal to itself, so it cannot be a row of the table, where EXPECT_EQ would
    // fail on a correct result.
    const auto nan = EnvironmentReader::fromValues({{"HALVEN_TEST", "nan"}}).float32("HALVEN_TEST");
    ASSERT_TRUE(nan);
    EXPECT_TRUE(std::isnan(*nan));
}

TEST(EnvironmentSwitches, ContextBiasingDefaultsAndOverrides) {
    // These results are the fallbacks that the rejected values further down must reproduce.
    const auto none = EnvironmentReader::fromValues({});
    EXPECT_EQ(constants::defaultShortTermCbwTaperPivot(none), 1);
    EXPECT_EQ(constants::defaultShortTermCbwTaperExponent(none), 2.0f);
    EXPECT_EQ(constants::defaultSpotterRescueMinSimilarity(none), 0.0f);
    EXPECT_EQ(constants::defaultSpotterRescueMultiWordMinSimilarity(none), 0.0f);
    EXPECT_TRUE(constants::defaultSpotterRescueEnabled(none));

    const auto set = EnvironmentReader::fromValues({{"HALVEN_CBW_TAPER_PIVOT", "+4"},
                                                    {"HALVEN_CBW_TAPER_EXP", "1.5e0"},
                                                    {"HALVEN_SPOTTER_MIN_SIM", "-0.5"},
                                                    {"HALVEN_SPOTTER_MIN_SIM_MULTI", "2"},
                                                    {"HALVEN_SPOTTER_RESCUE", "OFF"}});
    EXPECT_EQ(constants::defaultShortTermCbwTaperPivot(set), 4);
    EXPECT_EQ(constants::defaultShortTermCbwTaperExponent(set), 1.5f);
    EXPECT_EQ(constants::defaultSpotterRescueMinSimilarity(set), -0.5f);  // handed on unclamped
    EXPECT_EQ(constants::defaultSpotterRescueMultiWordMinSimilarity(set), 2.0f);
    EXPECT_FALSE(constants::defaultSpotterRescueEnabled(set));

    // "4.0" would parse as a float, so falling back to 1 shows that the pivot is read strictly as
    // an integer. "disabled" is no recognised boolean and leaves the rescue on.
    const auto ignored = EnvironmentReader::fromValues(
        {{"HALVEN_CBW_TAPER_PIVOT", "4.0"}, {"HALVEN_CBW_TAPER_EXP", "1.5x"}, {"HALVEN_SPOTTER_RESCUE", "disabled"}});
    EXPECT_EQ(constants::defaultShortTermCbwTaperPivot(ignored), 1);
    EXPECT_EQ(constants::defaultShortTermCbwTaperExponent(ignored), 2.0f);
    EXPECT_TRUE(constants::defaultSpotterRescueEnabled(ignored));

    // The default reader is the process environment, read anew each time.
    testsupport::ScopedEnvironment environment;
    environment.set("HALVEN_CBW_TAPER_PIVOT", "-2");
    EXPECT_EQ(constants::defaultShortTermCbwTaperPivot(), -2);
    EXPECT_EQ(halvenmoor::environmentInt("HALVEN_CBW_TAPER_PIVOT"), -2);
    // The same call gave -2 a moment ago, so a value cached at first use would fail the next
    // check.
    environment.unset("HALVEN_CBW_TAPER_PIVOT");
    EXPECT_EQ(constants::defaultShortTermCbwTaperPivot(), 1);
}

TEST(EnvironmentSwitches, VocabularySizeTiers) {
    // The sizes sit on both sides of each boundary: 10 is the last at 0.50, 11 the first at 0.55,
    // 100 the last there and 101 the first at 0.60. The second field stays 4.5 throughout.
    for (const auto& [size, similarity] : std::vector<std::pair<std::int64_t, float>>{
             {0, 0.50f}, {10, 0.50f}, {11, 0.55f}, {100, 0.55f}, {101, 0.60f}})
        EXPECT_EQ(constants::rescorerConfig(size), (constants::VocabSizeConfig{similarity, 4.5f})) << size;
}

} // namespace
