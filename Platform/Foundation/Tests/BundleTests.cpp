#include "Platform/Foundation/Bundle.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "Platform/Foundation/Json.hpp"

namespace {

TEST(Bundle, MainBundleCarriesTheBuildsVersionAndIdentifier) {
    const auto& bundle = platform::Bundle::main();
    EXPECT_EQ(bundle.shortVersionString(), "1.0");
    EXPECT_EQ(bundle.stringForInfoDictionaryKey("CFBundleVersion"), "1.0");
    EXPECT_EQ(bundle.bundleIdentifier(), "llc.kestravine.vellacord");
    EXPECT_EQ(bundle.stringForInfoDictionaryKey("CFBundleName"), "Vellacord");
    EXPECT_FALSE(bundle.objectForInfoDictionaryKey("NoSuchKey"));
}

TEST(Bundle, KeysThatAreMissingOrNotTextGiveNothing) {
    const platform::Bundle bundle(R"({"CFBundleShortVersionString": 2, "Feeds": ["a"], "Name": "Tool"})");
    EXPECT_FALSE(bundle.shortVersionString()) << "a version that is not text counts as absent";
    EXPECT_EQ(bundle.objectForInfoDictionaryKey("CFBundleShortVersionString"), nlohmann::json(2));
    EXPECT_EQ(bundle.objectForInfoDictionaryKey("Feeds"), nlohmann::json::array({"a"}));
    EXPECT_EQ(bundle.stringForInfoDictionaryKey("Name"), "Tool");
    EXPECT_FALSE(bundle.bundleIdentifier());
    EXPECT_THROW(platform::Bundle("[1]"), platform::JsonError);
    EXPECT_THROW(platform::Bundle("{"), platform::JsonError);
}

} // namespace
