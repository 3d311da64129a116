// Saved OCR workflows: their JSON form read back, what refuses to load, and where and how they
// are written.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "Platform/Foundation/FileIO.hpp"
#include "Platform/Foundation/Json.hpp"
#include "TestSupport/FileMode.hpp"
#include "TestSupport/ScopedEnvironment.hpp"
#include "TestSupport/TemporaryDirectory.hpp"
#include "VellacordCore/Library/FilePermissions.hpp"
#include "VellacordCore/OCR/OCRWorkflow.hpp"

namespace vellacord {
namespace {

TEST(OCRWorkflowTest, DefaultsAndJsonRoundTrip) {
    const OCRWorkflow fresh;
    EXPECT_EQ(fresh.name, "OCR batch");
    EXPECT_EQ(fresh.formats, (std::set<OCRFormat>{OCRFormat::txt, OCRFormat::csv}));
    // 0.5 has an exact binary form, so comparing the float with == is sound here.
    EXPECT_EQ(fresh.lowConfidence, 0.5f);
    EXPECT_TRUE(fresh.recursive);
    EXPECT_EQ(fresh.order, OCRWorkflow::Order::name);

    // Bookmarks are optional: while unset, their key is left out altogether instead of being
    // written as null. The other nine keys are written even at their defaults. The expected list
    // is alphabetical because nlohmann::json keeps object keys sorted.
    const nlohmann::json encoded = fresh.toJson();
    EXPECT_FALSE(encoded.contains("inputBookmarks"));
    std::vector<std::string> keys;
    for (const auto& item : encoded.items()) keys.push_back(item.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"combine", "formats", "inputs", "lowConfidence", "name", "options", "order", "recursive",
                                              "replaceIdentifiers"}));
    EXPECT_EQ(OCRWorkflow::fromJson(encoded), fresh);

    // Values are moved off their defaults so that a field lost in writing or reading shows up in
    // the final comparison with the original.
    OCRWorkflow full("Letters", {"~/Scans", "/data/a.pdf"});
    full.recursive = false;
    full.order = OCRWorkflow::Order::dateModified;
    full.options = OCROptions({"de-DE"}, false, false);
    full.formats = {OCRFormat::pdf, OCRFormat::docx, OCRFormat::md};
    full.replaceIdentifiers = true;
    full.combine = true;
    full.lowConfidence = 0.3f;
    full.inputBookmarks = std::map<std::string, std::vector<std::uint8_t>>{{"~/Scans", {0, 1, 2, 250, 255}}};
    const nlohmann::json fullJson = full.toJson();
    EXPECT_EQ(fullJson["inputs"][0], "~/Scans");
    // The bytes are chosen to reach the awkward parts of standard Base64: 0, 1, 2 become "AAEC",
    // while 250, 255 become "+v8=", which needs both the "+" character and padding.
    EXPECT_EQ(fullJson["inputBookmarks"]["~/Scans"], "AAEC+v8=");
    // Widened to double, 0.3f is about 0.3000000119. The text has to be the short form that reads
    // back as the same float, not that longer number.
    EXPECT_EQ(platform::encodeJsonCompact(fullJson["lowConfidence"]), "0.3");
    EXPECT_EQ(OCRWorkflow::fromJson(fullJson), full);
}

TEST(OCRWorkflowTest, WhatDoesNotLoad) {
    const nlohmann::json valid = OCRWorkflow().toJson();
    struct Case {
        const char* name;
        std::function<void(nlohmann::json&)> change;
        bool loads;
    };
    // Each case changes one thing in a copy of a workflow that loads, so a refusal can only come
    // from that change. Required keys and known enum names are strict; an empty format list and
    // null bookmarks are accepted.
    const std::vector<Case> cases = {
        {"no combine", [](nlohmann::json& j) { j.erase("combine"); }, false},
        {"no maxPixels", [](nlohmann::json& j) { j["options"].erase("maxPixels"); }, false},
        {"an unknown order", [](nlohmann::json& j) { j["order"] = "size"; }, false},
        {"an unknown format", [](nlohmann::json& j) { j["formats"] = {"txt", "html"}; }, false},
        {"a bookmark that is not Base64", [](nlohmann::json& j) { j["inputBookmarks"] = {{"/a", "%%%"}}; }, false},
        {"a format named twice", [](nlohmann::json& j) { j["formats"] = {"pdf", "pdf"}; }, true},
        {"no formats", [](nlohmann::json& j) { j["formats"] = nlohmann::json::array(); }, true},
        {"null bookmarks", [](nlohmann::json& j) { j["inputBookmarks"] = nullptr; }, true},
    };
    for (const Case& c : cases) {
        nlohmann::json changed = valid;
        c.change(changed);
        if (c.loads) {
            EXPECT_NO_THROW(OCRWorkflow::fromJson(changed)) << c.name;
        } else {
            EXPECT_THROW(OCRWorkflow::fromJson(changed), platform::JsonError) << c.name;
        }
    }
    // The table shows only that a repeated format loads. This shows the result: formats is a set,
    // so the two entries become one.
    nlohmann::json twice = valid;
    twice["formats"] = {"pdf", "pdf"};
    EXPECT_EQ(OCRWorkflow::fromJson(twice).formats, std::set<OCRFormat>{OCRFormat::pdf});
}

TEST(OCRWorkflowTest, SavingInsideAndOutsideTheDataRoot) {
    testsupport::TemporaryDirectory home;
    // The home must be redirected before any folder is asked for, and the root override cleared,
    // so that the data root is worked out from the temporary home.
    testsupport::ScopedHome scopedHome(home.path().string());
    // With this mask an ordinary new file gets 0666 less 022, which is 0644. A 0600 file must
    // therefore have been restricted on purpose.
    testsupport::ScopedUmask umask(022);
    FilePermissions::setAppDataRootOverride(std::nullopt);

    EXPECT_EQ(OCRWorkflow::folder(), home / ".local/share/Vellacord/Workflows");
    // Outer spaces and tabs are trimmed, and ":" and "/" each become "-", so the name cannot point
    // into another folder.
    EXPECT_EQ(OCRWorkflow::fileName(" \tScans: 2024/05 \t"), "Scans- 2024-05.json");

    // Saving does not create a missing folder, as the last check shows, so it has to exist first.
    FilePermissions::ensureFolder(OCRWorkflow::folder(), FilePermissions::appDataRoot());
    OCRWorkflow workflow("Saved", {"~/in"});
    const auto inside = OCRWorkflow::folder() / OCRWorkflow::fileName(workflow.name);
    workflow.save(inside);
    EXPECT_EQ(testsupport::permissionBits(inside), 0600u);
    EXPECT_EQ(OCRWorkflow::load(inside), workflow);
    const std::string text = platform::readFileContents(inside);
    // The keys also stand in sorted order in the file's text.
    EXPECT_LT(text.find("\"combine\""), text.find("\"formats\""));

    const auto outside = home / "elsewhere.json";
    workflow.save(outside);
    EXPECT_EQ(testsupport::permissionBits(outside), 0644u) << "a normally created file";
    EXPECT_EQ(OCRWorkflow::load(outside), workflow);

    // A value JSON cannot hold is refused and the earlier file stays.
    OCRWorkflow broken = workflow;
    // JSON has no way to write NaN.
    broken.lowConfidence = std::numeric_limits<float>::quiet_NaN();
    EXPECT_THROW(broken.save(outside), platform::JsonError);
    EXPECT_EQ(OCRWorkflow::load(outside), workflow);
    EXPECT_THROW(OCRWorkflow::load(home / "missing.json"), platform::FileError);
    // Both the value and the folder are bad here. Getting the JSON error shows that encoding comes
    // before the file is opened; with a good value the same path gives the file error.
    EXPECT_THROW(broken.save(home / "no-folder" / "x.json"), platform::JsonError);
    EXPECT_THROW(workflow.save(home / "no-folder" / "x.json"), platform::FileError);
}

} // namespace
} // namespace vellacord
