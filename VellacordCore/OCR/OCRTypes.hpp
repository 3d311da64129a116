#pragma once
// The values document OCR passes around: recognised lines and pages, the options of a run, and
// the error for a file that is neither a readable image nor a readable PDF.

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace vellacord {

/// One recognised line. Its box is normalised to the recognised image (0 to 1 on both axes,
/// origin at the lower-left corner, y growing upwards): (x, y) is the lower-left corner.
struct OCRLine {
    std::string text;
    float confidence = 0;
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;

    /// Texts compare by canonical equivalence, numbers exactly.
    bool operator==(const OCRLine& other) const;

    nlohmann::json toJson() const;
    /// Every key is required; throws platform::JsonError.
    static OCRLine fromJson(const nlohmann::json& value);
};

/// One recognised page: the file it came from, its number (from 1), the pixel size of the image
/// that was read, and its lines in reading order.
struct OCRPage {
    std::string source;
    std::int64_t pageNumber = 1;
    std::int64_t pixelWidth = 0;
    std::int64_t pixelHeight = 0;
    std::vector<OCRLine> lines;

    bool operator==(const OCRPage&) const = default;

    /// The lines' texts joined by line feeds.
    std::string text() const;
    /// Words separated by spaces (U+0020 only), over all lines.
    std::int64_t wordCount() const;
    /// The lines' confidences weighted by their length in characters; 0 without text.
    float meanConfidence() const;

    nlohmann::json toJson() const;
    static OCRPage fromJson(const nlohmann::json& value);
};

/// How pages are rendered and recognised.
struct OCROptions {
    /// Language tags in order of preference; empty lets the recogniser choose.
    std::vector<std::string> languages;
    bool accurate = true;
    bool languageCorrection = true;
    /// PDF pages are rendered at this resolution (a PDF point is 1/72 inch)…
    double pdfDPI = 300;
    /// …unless that makes the longer side of the page image exceed this many pixels.
    std::int64_t maxPixels = 5000;

    OCROptions() = default;
    OCROptions(std::vector<std::string> languages, bool accurate, bool languageCorrection)
        : languages(std::move(languages)), accurate(accurate), languageCorrection(languageCorrection) {}

    bool operator==(const OCROptions&) const = default;

    nlohmann::json toJson() const;
    /// Every key is required: the defaults apply to values made in code only.
    static OCROptions fromJson(const nlohmann::json& value);
};

/// A file that cannot be read as an image or a PDF.
class OCRError : public std::runtime_error {
public:
    enum class Kind { unreadable };

    static OCRError unreadable(const std::string& path);

    Kind kind() const { return kind_; }
    /// The file-system path of the file.
    const std::string& path() const { return path_; }

private:
    OCRError(Kind kind, std::string path, const std::string& message);
    Kind kind_;
    std::string path_;
};

} // namespace vellacord
