// Tesseract with Debian's English data reads pictures drawn at test time; language tags map to
// Tesseract's codes, and a language whose data is missing names its Debian package.

#include <gtest/gtest.h>

#include <filesystem>

#include "Platform/Image/ImageSource.hpp"
#include "Platform/Vision/TextRecognizer.hpp"
#include "TestSupport/ScopedEnvironment.hpp"
#include "TestSupport/TemporaryDirectory.hpp"
#include "TestSupport/TextPages.hpp"

namespace {

using platform::TextRecognitionLevel;
using platform::TextRecognitionRequest;

// The picture goes through a real file and ImageSource, as a user's image would. The file name is
// fixed, so one folder serves one picture. The 5000 passed to thumbnail lies above the sizes drawn
// here (1200 and 400 pixels wide).
platform::Image drawnPicture(const testsupport::TemporaryDirectory& folder, int width, int height,
                             const std::vector<testsupport::DrawnText>& texts) {
    const auto path = folder / "page.png";
    testsupport::drawTextImage(path, width, height, texts);
    const auto source = platform::ImageSource::open(path);
    if (!source) throw std::runtime_error("The drawn picture does not open.");
    return *source->thumbnail(0, 5000);
}

TEST(TextRecognizerTest, MapsLanguageTagsToTesseractCodesAndPackages) {
    // The pairs cover the different ways out of the mapping: "eng" and "chi_sim" are kept as they
    // are, "zh-TW" has no script so its region decides, "nb-NO" is folded into "nor", and the
    // empty tag and "12" name no language.
    const std::vector<std::pair<std::string, std::optional<std::string>>> cases{
        {"en-US", "eng"}, {"de-DE", "deu"}, {"fr", "fra"},          {"zh-Hans", "chi_sim"}, {"zh-Hant", "chi_tra"},
        {"zh-TW", "chi_tra"}, {"zh-CN", "chi_sim"}, {"sr-Latn-RS", "srp_latn"}, {"nb-NO", "nor"}, {"eng", "eng"},
        {"chi_sim", "chi_sim"}, {"", std::nullopt}, {"12", std::nullopt},
    };
    for (const auto& [tag, code] : cases) EXPECT_EQ(platform::tesseractLanguageCode(tag), code) << tag;
    EXPECT_EQ(platform::tesseractLanguagePackage("deu"), "tesseract-ocr-deu");
    EXPECT_EQ(platform::tesseractLanguagePackage("chi_sim"), "tesseract-ocr-chi-sim");
}

TEST(TextRecognizerTest, ChoosesLanguagesFromTheRequestOrTheLocale) {
    testsupport::TemporaryDirectory data;
    // The link must be made before TESSDATA_PREFIX is set below: tesseractDataDirectory() reads
    // the variable on each call and would otherwise name the temporary folder itself.
    std::filesystem::create_symlink(platform::tesseractDataDirectory() / "eng.traineddata", data / "eng.traineddata");
    testsupport::ScopedEnvironment environment;
    // LC_ALL and LC_MESSAGES are looked at before LANG, so a value left over from the machine
    // running the tests would hide the German locale.
    environment.set("TESSDATA_PREFIX", data.path().string()).unset("LC_ALL").unset("LC_MESSAGES").set("LANG", "de_DE.UTF-8");

    TextRecognitionRequest automatic;
    automatic.automaticallyDetectsLanguage = true;
    // German is wanted by the locale but has no data yet, so it is left out without an error.
    EXPECT_EQ(platform::tesseractLanguages(automatic), (std::vector<std::string>{"eng"}));
    // An empty file is enough, because the lookup checks that the file exists and no engine is
    // loaded in this test.
    data.write("deu.traineddata", "");
    EXPECT_EQ(platform::tesseractLanguages(automatic), (std::vector<std::string>{"eng", "deu"}));

    TextRecognitionRequest french;
    // "en-GB" maps to the linked English data and passes, so the error must come from the second
    // tag. The message quotes the tag as given, but the package is built from the code "fra".
    french.recognitionLanguages = {"en-GB", "fr-FR"};
    try {
        platform::tesseractLanguages(french);
        FAIL() << "French has no data here";
    } catch (const platform::TextRecognitionError& error) {
        EXPECT_EQ(std::string(error.what()), "Text recognition in \u201cfr-FR\u201d needs the Debian package tesseract-ocr-fra, which is not installed.");
    }
    french.recognitionLanguages = {"xx-unknown-tag-"};
    EXPECT_THROW(platform::tesseractLanguages(french), platform::TextRecognitionError);
}

TEST(TextRecognizerTest, ReadsDrawnLinesWithBoxesFromTheLowerLeft) {
    testsupport::TemporaryDirectory folder;
    const auto image = drawnPicture(folder, 1200, 400,
                                    {{"Reading the morning paper", 60, 60, 40}, {"Seven quiet harbours at dusk", 60, 250, 40}});
    // At 1200 pixels the longer side is under the fast level's 2048, so both rounds read at full
    // size; the change of correction makes the thread's engine load again in the second.
    for (const auto& [level, correction] : {std::pair{TextRecognitionLevel::accurate, true}, std::pair{TextRecognitionLevel::fast, false}}) {
        TextRecognitionRequest request;
        request.recognitionLevel = level;
        request.usesLanguageCorrection = correction;
        request.recognitionLanguages = {"en-US"};
        const auto lines = platform::recognizeText(image, request);
        ASSERT_EQ(lines.size(), 2u);
        EXPECT_GE(testsupport::wordAccuracy("Reading the morning paper", lines[0].string), 0.75) << lines[0].string;
        EXPECT_GE(testsupport::wordAccuracy("Seven quiet harbours at dusk", lines[1].string), 0.75) << lines[1].string;
        // Two paragraphs: neither line keeps a line break of the recogniser's.
        for (const auto& line : lines) EXPECT_EQ(line.string.find('\n'), std::string::npos) << line.string;
        EXPECT_GT(lines[0].confidence, 0.5f);
        EXPECT_LE(lines[0].confidence, 1.0f);
        // The first line was drawn from 60 px below the top: its box is near the top of the page.
        const auto& top = lines[0].boundingBox;
        EXPECT_NEAR(top.x, 60.0 / 1200, 0.02);
        // The origin is at the bottom, so y plus height is the upper edge: 1 - 60/400 = 0.85, give
        // or take 20 pixels of the 400.
        EXPECT_NEAR(top.y + top.height, 1 - 60.0 / 400, 0.05);
        // The lower edge of the first line lies above the upper edge of the second, which fails if
        // the vertical axis is not flipped.
        EXPECT_GT(top.y, lines[1].boundingBox.y + lines[1].boundingBox.height);
    }
}

TEST(TextRecognizerTest, APageWithoutTextHasNoLines) {
    testsupport::TemporaryDirectory folder;
    // A blank page is a normal result, not an error. The default request names no language, so
    // this still needs the English data.
    const auto image = drawnPicture(folder, 400, 300, {});
    EXPECT_TRUE(platform::recognizeText(image, TextRecognitionRequest{}).empty());
}

} // namespace
