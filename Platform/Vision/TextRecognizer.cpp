/*
 * Turns an image into text lines with Tesseract. A request's language tags are first mapped to
 * Tesseract codes, through ICU where they are not codes already, and the data files are looked up
 * before the engine loads, so that a missing one can be reported by its package. The joined codes
 * then select the calling thread's cached engine, which is given a grey copy of the image, and its
 * results are walked line by line into normalised boxes. The engine outlives the call, so each
 * page's results are cleared from it before returning or throwing. The environment variables for
 * the data folder and locale are read afresh on each use.
 */
#include "Platform/Vision/TextRecognizer.hpp"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <memory>

#include <omp.h>
#include <tesseract/baseapi.h>
#include <tesseract/resultiterator.h>
#include <unicode/uloc.h>

namespace platform {

namespace {

/// The longer side, in pixels, that the fast level reads images at: Tesseract's time grows with
/// the pixels it looks at.
constexpr int fastRecognitionSide = 2048;
/// Larger images are refused rather than handed to the engine.
constexpr std::int64_t maxRecognitionPixels = 100'000'000;

// Judges the shape alone: "xyz" passes and is caught later when its data file is not found. "fr"
// is too short and "en-US" fails at the hyphen, so both go on to ICU; "chi_" is refused for its
// empty suffix.
bool isTesseractCode(const std::string& tag) {
    // "eng", "chi_sim", "srp_latn": three lower-case letters, optionally a suffix after "_".
    if (tag.size() < 3) return false;
    for (std::size_t index = 0; index < 3; ++index) {
        // The cast matters for bytes above 127, which may be negative as char; passing those to
        // islower is undefined.
        if (!std::islower(static_cast<unsigned char>(tag[index]))) return false;
    }
    if (tag.size() == 3) return true;
    if (tag[3] != '_' || tag.size() == 4) return false;
    return std::all_of(tag.begin() + 4, tag.end(), [](char c) { return std::islower(static_cast<unsigned char>(c)); });
}

// Reads one part of a locale through the ICU getter passed in. A failure and an absent part both
// come back as an empty string, so callers test for emptiness alone.
std::string icuField(int32_t (*read)(const char*, char*, int32_t, UErrorCode*), const char* locale) {
    char buffer[ULOC_FULLNAME_CAPACITY] = {};
    UErrorCode status = U_ZERO_ERROR;
    const int32_t length = read(locale, buffer, sizeof buffer, &status);
    if (U_FAILURE(status) || length <= 0) return {};
    // The length is passed explicitly because ICU may fill the buffer exactly and leave no
    // terminator.
    return std::string(buffer, static_cast<std::size_t>(std::min<int32_t>(length, sizeof buffer)));
}

bool dataInstalled(const std::string& code) {
    std::error_code error;
    // The error_code overload makes a missing or unreadable folder count as not installed instead
    // of throwing. Symbolic links are followed.
    return std::filesystem::is_regular_file(tesseractDataDirectory() / (code + ".traineddata"), error);
}

/// The language of the user's locale ("de" from "de_DE.UTF-8"), if any.
std::optional<std::string> localeLanguage() {
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(name);
        // An empty variable counts as unset, so the next one is tried.
        if (!value || !*value) continue;
        std::string locale(value);
        locale = locale.substr(0, locale.find_first_of("_.@"));
        // "C.UTF-8" has been cut to "C" by now. The search ends here rather than moving on, so
        // LC_ALL=C hides a LANG of de_DE.
        if (locale.empty() || locale == "C" || locale == "POSIX") return std::nullopt;
        return locale;
    }
    return std::nullopt;
}

/// One engine per thread, kept while the languages and settings it was loaded with stay the same.
struct ThreadEngine {
    // The joined codes in order, such as "eng+deu"; the same languages in another order count as a
    // different engine.
    std::string languages;
    bool languageCorrection = true;
    std::unique_ptr<tesseract::TessBaseAPI> api;
};

// The reference stays valid until the same thread asks for other languages or another correction
// setting, which destroys the engine behind it.
tesseract::TessBaseAPI& engineFor(const std::string& languages, bool languageCorrection) {
    thread_local ThreadEngine engine;
    if (engine.api && engine.languages == languages && engine.languageCorrection == languageCorrection) return *engine.api;
    // The old engine goes first, so two sets of language data are not held at once. If loading
    // then throws, api stays null and the next call loads again, whatever the other fields say.
    engine.api.reset();
    auto api = std::make_unique<tesseract::TessBaseAPI>();
    // Without correction the engine loads no word lists: readings follow the glyphs alone.
    std::vector<std::string> names;
    std::vector<std::string> values;
    if (!languageCorrection) {
        for (const char* list : {"load_system_dawg", "load_freq_dawg", "load_punc_dawg", "load_number_dawg", "load_unambig_dawg", "load_bigram_dawg"}) {
            names.emplace_back(list);
            values.emplace_back("0");
        }
    }
    const std::string dataPath = tesseractDataDirectory().string();
    // The word-list switches are handed to Init because Tesseract reads them while loading;
    // setting them afterwards would have no effect.
    if (api->Init(dataPath.c_str(), languages.c_str(), tesseract::OEM_LSTM_ONLY, nullptr, 0, &names, &values, false) != 0) {
        throw TextRecognitionError("Text recognition could not load its language data (" + languages + ") from " + dataPath + ".");
    }
    api->SetPageSegMode(tesseract::PSM_AUTO);
    // Resolution estimates and other chatter would otherwise go to standard error.
    api->SetVariable("debug_file", "/dev/null");
    engine.api = std::move(api);
    engine.languages = languages;
    engine.languageCorrection = languageCorrection;
    return *engine.api;
}

/// The image as 8-bit grey, shrunk by a whole factor (averaging each square) when `factor` > 1.
std::vector<std::uint8_t> greyPixels(const Image& image, int factor, int& width, int& height) {
    // Rounds up so that the last columns and rows are kept: 4097 pixels at factor 3 give 1366, the
    // last one covering just 2 source columns.
    width = (image.width() + factor - 1) / factor;
    height = (image.height() + factor - 1) / factor;
    std::vector<std::uint8_t> grey(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
    // Transparent areas read as white paper.
    const auto paperLuma = [](const std::uint8_t* p) {
        const unsigned alpha = p[3];
        // The weights add up to 1000, so the result stays within 0 to 255. Blending with white
        // then turns a fully transparent black pixel into 255 and one of alpha 128 into 127.
        const unsigned luma = (p[0] * 299u + p[1] * 587u + p[2] * 114u) / 1000u;
        return (luma * alpha + 255u * (255u - alpha)) / 255u;
    };
    if (factor == 1) {
        // Full size, the usual case: one pixel each, row by row.
        for (int y = 0; y < height; ++y) {
            // The pointer is fetched anew for each row, so nothing here depends on rows lying back
            // to back in memory.
            const std::uint8_t* p = image.pixel(0, y);
            std::uint8_t* out = grey.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(width);
            for (int x = 0; x < width; ++x, p += Image::bytesPerPixel) out[x] = static_cast<std::uint8_t>(paperLuma(p));
        }
        return grey;
    }
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            unsigned sum = 0;
            unsigned count = 0;
            // The extra bounds cut the square off at the image's edges. Its first pixel is inside
            // the image, because the sizes were rounded up, so count is at least 1 at the
            // division.
            for (int dy = 0; dy < factor && y * factor + dy < image.height(); ++dy) {
                for (int dx = 0; dx < factor && x * factor + dx < image.width(); ++dx) {
                    sum += paperLuma(image.pixel(x * factor + dx, y * factor + dy));
                    ++count;
                }
            }
            grey[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)] = static_cast<std::uint8_t>(sum / count);
        }
    }
    return grey;
}

} // namespace

std::filesystem::path tesseractDataDirectory() {
    if (const char* prefix = std::getenv("TESSDATA_PREFIX"); prefix && *prefix) return prefix;
    return "/usr/share/tesseract-ocr/5/tessdata";
}

std::string tesseractLanguagePackage(const std::string& code) {
    std::string package = "tesseract-ocr-" + code;
    // Debian package names cannot contain underscores.
    std::replace(package.begin(), package.end(), '_', '-');
    return package;
}

std::optional<std::string> tesseractLanguageCode(const std::string& tag) {
    if (isTesseractCode(tag)) return tag;
    char locale[ULOC_FULLNAME_CAPACITY] = {};
    UErrorCode status = U_ZERO_ERROR;
    uloc_forLanguageTag(tag.c_str(), locale, sizeof locale, nullptr, &status);
    if (U_FAILURE(status)) return std::nullopt;
    const std::string language = icuField(uloc_getLanguage, locale);
    // Covers tags ICU accepts without finding a language in them, such as the empty one.
    if (language.size() < 2) return std::nullopt;
    const std::string script = icuField(uloc_getScript, locale);
    const std::string region = icuField(uloc_getCountry, locale);
    if (language == "zh") {
        // An explicit script wins over the region: "zh-Hans-HK" is simplified, while "zh-TW",
        // having no script, is traditional by its region. Plain "zh" falls to simplified.
        const bool traditional = script == "Hant" || (script.empty() && (region == "TW" || region == "HK" || region == "MO"));
        return traditional ? "chi_tra" : "chi_sim";
    }
    // These cases come before the general lookup because a three-letter language code says nothing
    // of the script: Serbian in Latin letters would end up as plain "srp".
    if (language == "sr" && script == "Latn") return "srp_latn";
    if (language == "uz" && script == "Cyrl") return "uzb_cyrl";
    if (language == "az" && script == "Cyrl") return "aze_cyrl";
    // ICU would give "nob" and "nno" for the two written forms, but Tesseract has one Norwegian
    // data set.
    if (language == "no" || language == "nb" || language == "nn") return "nor";
    if (language == "ku") return "kmr";
    const char* iso3 = uloc_getISO3Language(locale);
    // ICU answers with an empty string for a language it does not know; "de" gives "deu" and
    // passes.
    if (!iso3 || std::string(iso3).size() != 3) return std::nullopt;
    return std::string(iso3);
}

std::vector<std::string> tesseractLanguages(const TextRecognitionRequest& request) {
    std::vector<std::string> codes;
    const auto add = [&codes](const std::string& code) {
        // Keeps the order of first mention and drops repeats, so "en-US", "en-GB", "de-DE" load as
        // "eng", "deu".
        if (std::find(codes.begin(), codes.end(), code) == codes.end()) codes.push_back(code);
    };
    if (request.recognitionLanguages.empty()) {
        add("eng");
        if (const auto language = localeLanguage()) {
            const auto code = tesseractLanguageCode(*language);
            // The locale's language is an extra, so it is skipped quietly when unknown or not
            // installed; a language the request names throws instead.
            if (code && dataInstalled(*code)) add(*code);
        }
        // English is required on this path even when the locale's own data is present.
        if (!dataInstalled("eng")) {
            throw TextRecognitionError("Text recognition needs the Debian package tesseract-ocr-eng, which is not installed.");
        }
        return codes;
    }
    for (const std::string& tag : request.recognitionLanguages) {
        const auto code = tesseractLanguageCode(tag);
        if (!code) throw TextRecognitionError("Text recognition does not know the language \u201c" + tag + "\u201d.");
        if (!dataInstalled(*code)) {
            throw TextRecognitionError("Text recognition in \u201c" + tag + "\u201d needs the Debian package " +
                                       tesseractLanguagePackage(*code) + ", which is not installed.");
        }
        add(*code);
    }
    return codes;
}

std::vector<RecognizedTextLine> recognizeText(const Image& image, const TextRecognitionRequest& request) {
    // Returns before the languages are looked at, so a null image gives no lines even where
    // language data is missing.
    if (image.isNull()) return {};
    // Widened before multiplying: 50000 by 50000 pixels is 2.5 billion, more than a 32-bit int
    // holds.
    if (static_cast<std::int64_t>(image.width()) * image.height() > maxRecognitionPixels) {
        throw TextRecognitionError("The image is too large for text recognition.");
    }
    std::string languages;
    // Tesseract takes several languages joined with "+", the first being its primary one.
    for (const std::string& code : tesseractLanguages(request)) languages += (languages.empty() ? "" : "+") + code;
    tesseract::TessBaseAPI& api = engineFor(languages, request.usesLanguageCorrection);
    // Tesseract would start a team of OpenMP threads for every line on every engine; with pages
    // recognised on several threads at once those teams fight over the processors and spin.
    // Each engine runs on its own thread alone: parallel regions stay inactive here.
    omp_set_max_active_levels(0);

    int factor = 1;
    if (request.recognitionLevel == TextRecognitionLevel::fast) {
        const int longer = std::max(image.width(), image.height());
        // Rounds up so that the longer side ends at 2048 or less: 2048 gives factor 1, 2049 gives
        // 2, and 5000 gives 3, which reads at 1667 pixels.
        factor = (longer + fastRecognitionSide - 1) / fastRecognitionSide;
    }
    int width = 0;
    int height = 0;
    const std::vector<std::uint8_t> grey = greyPixels(image, std::max(1, factor), width, height);
    // One byte per pixel and width bytes per row, since the grey rows are packed without padding.
    api.SetImage(grey.data(), width, height, 1, width);
    if (api.Recognize(nullptr) != 0) {
        // The engine stays cached for this thread, so the failed page is dropped from it before
        // throwing.
        api.Clear();
        throw TextRecognitionError("Text recognition failed on the image.");
    }

    std::vector<RecognizedTextLine> lines;
    // The caller owns the iterator, and likewise the array GetUTF8Text returns.
    std::unique_ptr<tesseract::ResultIterator> iterator(api.GetIterator());
    if (iterator && !iterator->Empty(tesseract::RIL_TEXTLINE)) {
        do {
            const std::unique_ptr<char[]> text(iterator->GetUTF8Text(tesseract::RIL_TEXTLINE));
            // In a do-while loop, continue jumps to the condition, so Next still moves on to the
            // following line.
            if (!text) continue;
            std::string string(text.get());
            // Tesseract ends every line with a line feed of its own, and the last line of a
            // paragraph with one more.
            while (!string.empty() && (string.back() == '\n' || string.back() == '\r')) string.pop_back();
            int left = 0, top = 0, right = 0, bottom = 0;
            if (!iterator->BoundingBox(tesseract::RIL_TEXTLINE, &left, &top, &right, &bottom)) continue;
            RecognizedTextLine line;
            line.string = std::move(string);
            // Tesseract reports confidence as a percentage.
            line.confidence = std::clamp(iterator->Confidence(tesseract::RIL_TEXTLINE) / 100.0f, 0.0f, 1.0f);
            // Boxes are measured in the grey image, so dividing by its size needs no correction
            // for the factor. Tesseract counts down from the top, hence the flip: a line from 60
            // to 100 in a height of 400 gets y 0.75 and height 0.1.
            line.boundingBox = {static_cast<double>(left) / width, 1.0 - static_cast<double>(bottom) / height,
                                static_cast<double>(right - left) / width, static_cast<double>(bottom - top) / height};
            lines.push_back(std::move(line));
        } while (iterator->Next(tesseract::RIL_TEXTLINE));
    }
    // The iterator points into the engine's results, so it must go before Clear frees them. Clear
    // leaves the language data loaded for the next page.
    iterator.reset();
    api.Clear();
    return lines;
}

std::string textRecognizerEngine() { return std::string("Tesseract ") + tesseract::TessBaseAPI::Version(); }

} // namespace platform
