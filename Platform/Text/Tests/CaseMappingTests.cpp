/*
 * Checks that caseless search follows the language set in the environment while accents still
 * count.
 */
#include <gtest/gtest.h>

#include "Platform/Text/CaseMapping.hpp"
#include "TestSupport/ScopedEnvironment.hpp"

namespace platform {
namespace {

TEST(CaseMapping, ContainmentIgnoresCaseInTheUsersLocaleButNotAccents) {
    testsupport::ScopedEnvironment environment;
    // Clears the variables that outrank LANG, so the machine's own settings cannot decide the
    // result.
    environment.unset("LC_ALL").unset("LC_CTYPE").set("LANG", "en_GB.UTF-8");
    EXPECT_EQ(caseLocaleLanguage(), "en");
    struct Case {
        const char* text;
        const char* query;
        bool found;
    };
    // Composed and decomposed accents match each other, "ß" matches "SS", and an empty query is
    // never found.
    const Case cases[] = {
        {"Meeting with ANNA", "anna", true},
        {"Caf\u00e9 au lait", "CAF\u00c9", true},
        {"Caf\u00e9 au lait", "cafe", false},
        {"Cafe\u0301", "caf\u00e9", true},
        {"Cafe\u0301", "cafe", false},
        {"Gro\u00dfe Stra\u00dfe", "STRASSE", true},
        {"anything", "", false},
        {"KIRMIZI", "kirmizi", true},
    };
    for (const auto& c : cases) EXPECT_EQ(localizedCaseInsensitiveContains(c.text, c.query), c.found) << c.text << " / " << c.query;

    // LC_CTYPE outranks the LANG still set above. In Turkish "I" pairs with dotless "ı", so the
    // same query now fails.
    environment.set("LC_CTYPE", "tr_TR.UTF-8");
    EXPECT_EQ(caseLocaleLanguage(), "tr");
    EXPECT_FALSE(localizedCaseInsensitiveContains("KIRMIZI", "kirmizi"));
    EXPECT_TRUE(localizedCaseInsensitiveContains("KIRMIZI", "k\u0131rm\u0131z\u0131"));
    EXPECT_TRUE(localizedCaseInsensitiveContains("\u0130stanbul", "istanbul"));
    // LC_ALL outranks the Turkish LC_CTYPE.
    environment.set("LC_ALL", "C");
    EXPECT_EQ(caseLocaleLanguage(), "");
}

} // namespace
} // namespace platform
