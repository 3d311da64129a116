/*
 * Pins the fixed tables of models, languages and devices to exact sizes, ends and sample entries,
 * and checks the two ways a device table is used. A hardware name is resolved to a model list,
 * with the longest matching prefix taking precedence and a default entry for names that match
 * nothing. A table read from JSON is either combined with the built-in one or left to stand alone,
 * depending on the name it carries. The counts are literal, so adding a model, language or device
 * entry means updating them here, along with the merge counts derived from them.
 */
#include "Ostrivox/Models/Constants.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include <nlohmann/json.hpp>

#include "Ostrivox/Models/ModelVariant.hpp"
#include "Ostrivox/Tests/OstrivoxTestSupport.hpp"
#include "Platform/Foundation/Json.hpp"
#include "Platform/Text/UnicodeText.hpp"
#include "TestSupport/ScopedEnvironment.hpp"

namespace ostrivox {
namespace {

TEST(ModelVariant, DescriptionsAndLanguages) {
    // ASSERT rather than EXPECT, since front() and back() below are undefined on an empty list.
    ASSERT_EQ(allModelVariants().size(), 11u);
    EXPECT_EQ(allModelVariants().front(), ModelVariant::tiny);
    EXPECT_EQ(allModelVariants().back(), ModelVariant::largev3);
    EXPECT_EQ(description(ModelVariant::largev2), "large-v2");
    EXPECT_EQ(description(ModelVariant::mediumEn), "medium.en");
    EXPECT_FALSE(isMultilingual(ModelVariant::baseEn));
    EXPECT_TRUE(isMultilingual(ModelVariant::largev3));
    // With 11 variants and 7 multilingual ones, four remain that know English alone.
    EXPECT_EQ(std::count_if(allModelVariants().begin(), allModelVariants().end(), isMultilingual), 7);

    const ModelComputeOptions compute;
    EXPECT_EQ(compute.melCompute, platform::MLComputeUnits::cpuAndGPU);
    EXPECT_EQ(compute.audioEncoderCompute, platform::MLComputeUnits::cpuAndNeuralEngine);
    EXPECT_EQ(compute.textDecoderCompute, platform::MLComputeUnits::cpuAndNeuralEngine);
    // A designated initializer replaces one field and leaves the other two at their defaults.
    EXPECT_EQ((ModelComputeOptions{.audioEncoderCompute = platform::MLComputeUnits::cpuOnly}).audioEncoderCompute,
              platform::MLComputeUnits::cpuOnly);
}

TEST(Constants, LanguagesPunctuationAndDefaults) {
    // Names outnumber codes because several names may share one code, as "burmese" and "myanmar"
    // share "my" below. The map is keyed by name and the code set by code, which is why "english"
    // is absent from the set.
    EXPECT_EQ(Constants::languages().size(), 112u);
    EXPECT_EQ(Constants::languageCodes().size(), 100u);
    EXPECT_EQ(Constants::languages().at("burmese"), "my");
    EXPECT_EQ(Constants::languages().at("myanmar"), "my");
    EXPECT_EQ(Constants::languages().at("castilian"), "es");
    EXPECT_EQ(Constants::languages().at("haitian creole"), "ht");
    EXPECT_TRUE(Constants::languageCodes().count("haw"));
    EXPECT_TRUE(Constants::languageCodes().count("yue"));
    EXPECT_FALSE(Constants::languageCodes().count("english"));
    // The outer parentheses keep the macro from splitting its argument at the commas inside the
    // template list and the braces.
    EXPECT_EQ(Constants::languageTable().front(), (std::pair<std::string, std::string>{"english", "en"}));
    EXPECT_EQ(Constants::languageTable().back(), (std::pair<std::string, std::string>{"mandarin", "zh"}));

    EXPECT_EQ(platform::characterCount(Constants::defaultPrependPunctuations), 9u);
    EXPECT_EQ(platform::characterCount(Constants::defaultAppendPunctuations), 17u);
    // Trimming works on the two ends of the string, so "<|>" shrinks to nothing while the "<|"
    // between two letters stays.
    EXPECT_EQ(trimmingSpecialTokenCharacters("<|en|>"), "en");
    EXPECT_EQ(trimmingSpecialTokenCharacters("<|>"), "");
    EXPECT_EQ(trimmingSpecialTokenCharacters("a<|b"), "a<|b");

    testsupport::ScopedEnvironment environment;
    // Set before the call, so the endpoint returned has to come from the environment.
    environment.set("HF_ENDPOINT", "http://127.0.0.1:9/hub");
    EXPECT_EQ(Constants::defaultRemoteEndpoint(), "http://127.0.0.1:9/hub");
}

TEST(Constants, BuiltInDeviceTable) {
    const auto& table = Constants::fallbackModelSupportConfig();
    EXPECT_EQ(table.repoName(), "ostrivox-coreml-fallback");
    EXPECT_EQ(table.repoVersion(), "0.4");
    ASSERT_EQ(table.deviceSupports().size(), 6u);
    ASSERT_EQ(Constants::knownModels().size(), 22u);
    EXPECT_EQ(Constants::knownModels().front(), "openai_whisper-base");
    EXPECT_EQ(Constants::knownModels().back(), "openai_whisper-large-v3-v20240930_turbo");
    const auto& a12 = table.deviceSupports()[0].models;
    EXPECT_EQ(a12.disabled.size(), 18u);
    // The two lists of an entry must not overlap; a model in both would be offered and refused at
    // once.
    for (const auto& name : a12.supported)
        EXPECT_EQ(std::count(a12.disabled.begin(), a12.disabled.end(), name), 0) << name;
    EXPECT_TRUE(table.deviceSupports()[3].models.disabled.empty());
    EXPECT_EQ(table.defaultSupport().models.defaultModel, "openai_whisper-base");
    // The default entry supports the whole known list in the same order, so an unlisted device is
    // offered all 22 models.
    EXPECT_EQ(table.defaultSupport().models.supported, Constants::knownModels());
}

TEST(ModelSupportConfig, LookupByLongestPrefix) {
    // Has to exist before the first lookup, because the assertions on the first and last log line
    // rely on its callback having caught them.
    testing::LoggedLines logged;
    const struct {
        const char* hardware;
        const char* defaultModel;
    } cases[] = {
        {"Mac14,7", "openai_whisper-large-v3-v20240930"},
        {"iPad13,16", "openai_whisper-large-v3-v20240930_626MB"},  // M1 via "iPad13,16", not A14's "iPad13,1"
        {"iPad13,1", "openai_whisper-base"},
        {"x86_64", "openai_whisper-base"},
    };
    for (const auto& c : cases) EXPECT_EQ(ModelUtilities::modelSupport(c.hardware).defaultModel, c.defaultModel) << c.hardware;
    EXPECT_EQ(ModelUtilities::modelSupport("x86_64").supported.size(), 22u);
    const auto lines = logged.lines();
    // rfind with start position 0 tries index 0 alone, which makes it a prefix test; the rest of
    // the device list is left open.
    EXPECT_EQ(lines.front().rfind("Matched Mac14,7 to devices: [\"Mac14\", \"Mac15\", \"Mac16\", \"iPad14,3\"", 0), 0u);
    EXPECT_EQ(lines.back(), "No device support found for x86_64, using default");
}

TEST(ModelSupportConfig, ReadTableMergesWithTheBuiltInOneByName) {
    const auto text = R"({"name": "%s", "version": "1", "device_support": [
        {"identifiers": ["Mac14"], "models": {"default": "a", "supported": ["a"], "disabled": ["x"]}}]})";
    // Fills the two-character "%s" with the table name, so both reads below differ in nothing but
    // that name.
    auto read = [&](const std::string& name) {
        std::string json = text;
        json.replace(json.find("%s"), 2, name);
        return modelSupportConfigFromJson(nlohmann::json::parse(json));
    };
    const auto merged = read("ostrivox-coreml");
    // Six entries again: the one read, plus the six built-in ones without the entry that the read
    // "Mac14" replaces.
    ASSERT_EQ(merged.deviceSupports().size(), 6u);
    const auto& first = merged.deviceSupports()[0];
    EXPECT_EQ(first.chips, std::nullopt);
    EXPECT_EQ(first.models.defaultModel, "a");
    // "a" comes first and the 22 built-in models follow, giving 23. The "x" that the JSON listed
    // as disabled does not survive.
    ASSERT_EQ(first.models.supported.size(), 23u);
    EXPECT_EQ(first.models.supported[0], "a");
    EXPECT_EQ(first.models.supported[1], "openai_whisper-tiny");
    EXPECT_TRUE(first.models.disabled.empty());
    EXPECT_EQ(merged.deviceSupports()[1].chips, "A12, A13, S9, S10");  // built-in entries follow, minus the M2 one
    EXPECT_EQ(merged.deviceSupports()[5].chips, "A15");
    EXPECT_EQ(merged.knownModels().size(), 23u);
    EXPECT_EQ(merged.knownModels().front(), "a");

    // Written and read again under the same name, the merge adds nothing more.
    const auto again = modelSupportConfigFromJson(nlohmann::json::parse(toJson(merged).dump()));
    EXPECT_EQ(again.deviceSupports(), merged.deviceSupports());
    // The known models are not written out, so reading has to rebuild them from the entries.
    EXPECT_FALSE(toJson(merged).contains("knownModels"));

    // Under an unrelated name nothing is merged: one entry and one known model remain, though the
    // default entry still comes from the built-in table.
    const auto own = read("my-models");
    ASSERT_EQ(own.deviceSupports().size(), 1u);
    EXPECT_EQ(own.knownModels(), std::vector<std::string>{"a"});
    EXPECT_TRUE(own.deviceSupports()[0].models.disabled.empty());
    EXPECT_EQ(own.defaultSupport().models.defaultModel, "openai_whisper-base");

    // Each text is valid JSON, so parse() succeeds and the error has to come from reading the
    // fields. In turn they lack "device_support", lack "identifiers", give the version as a
    // number, and lack the "default" model.
    for (const char* broken : {R"({"name": "n", "version": "1"})",
                               R"({"name": "n", "version": "1", "device_support": [{"models": {"default": "a", "supported": []}}]})",
                               R"({"name": "n", "version": 1, "device_support": []})",
                               R"({"name": "n", "version": "1", "device_support": [{"identifiers": [], "models": {"supported": []}}]})"})
        EXPECT_THROW(modelSupportConfigFromJson(nlohmann::json::parse(broken)), platform::JsonError) << broken;
}

} // namespace
} // namespace ostrivox
