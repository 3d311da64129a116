#pragma once
// On-device text recognition (Tesseract 5 with the language data Debian installs). A request
// names the languages to read and how hard to try; the result is one entry per text line with
// its best reading, a confidence from 0 to 1 and a box normalised to the image with the origin at
// the lower-left corner. Tesseract's headers stay inside this layer's sources.
//
// Each thread keeps one loaded engine and reuses it while the requests it serves load the same
// languages and settings; engines are never shared between threads.

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "Platform/Image/Image.hpp"

namespace platform {

enum class TextRecognitionLevel { accurate, fast };

struct TextRecognitionRequest {
    TextRecognitionLevel recognitionLevel = TextRecognitionLevel::accurate;
    /// Whether the engine's word lists guide its readings.
    bool usesLanguageCorrection = true;
    /// Language tags ("en-US", "de-DE", "zh-Hans") or the engine's own codes ("eng"), in order
    /// of preference.
    std::vector<std::string> recognitionLanguages;
    /// Tesseract cannot tell the language of a page: with no languages given, this reads English
    /// and the language of the user's locale when its data is installed.
    bool automaticallyDetectsLanguage = false;

    bool operator==(const TextRecognitionRequest&) const = default;
};

/// A box normalised to the image: 0 to 1 on both axes, origin at the lower-left corner.
struct NormalizedRect {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;

    bool operator==(const NormalizedRect&) const = default;
};

struct RecognizedTextLine {
    std::string string;
    float confidence = 0;
    NormalizedRect boundingBox;

    bool operator==(const RecognizedTextLine&) const = default;
};

class TextRecognitionError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

/// Recognises the text lines of an image, in the order the engine found them. Throws
/// TextRecognitionError when a language is unknown or its data is not installed (the message
/// names the Debian package), or when the engine fails.
std::vector<RecognizedTextLine> recognizeText(const Image& image, const TextRecognitionRequest& request);

/// Tesseract's code for a language tag ("en-US" → "eng", "zh-Hans" → "chi_sim"); a tag that is
/// already such a code is kept. None for a tag that names no language.
std::optional<std::string> tesseractLanguageCode(const std::string& tag);

/// The Debian package that installs a Tesseract language ("chi_sim" → "tesseract-ocr-chi-sim").
std::string tesseractLanguagePackage(const std::string& code);

/// The engine that recognises text, with its version ("Tesseract 5.3.0").
std::string textRecognizerEngine();

/// The folder Tesseract's language data is read from: $TESSDATA_PREFIX when set, else Debian's.
std::filesystem::path tesseractDataDirectory();

/// The Tesseract codes a request loads, in order: its languages mapped, or with none English plus
/// the locale's language when installed. Throws TextRecognitionError as recognizeText does.
std::vector<std::string> tesseractLanguages(const TextRecognitionRequest& request);

} // namespace platform
