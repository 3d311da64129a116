#pragma once
// Renders and recognises documents for OCR with one set of options. A processor is a value:
// copies may run on several threads at once; every call opens its own page source.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Platform/Dispatch/Cancellation.hpp"
#include "Platform/Image/Image.hpp"
#include "VellacordCore/OCR/OCRImageCache.hpp"
#include "VellacordCore/OCR/OCRPageSource.hpp"
#include "VellacordCore/OCR/OCRTypes.hpp"

namespace vellacord {

struct OCRProcessor {
    /// Replaces the text recogniser: (image, source name, page number) → page. Called from any
    /// thread.
    using Recognizer = std::function<OCRPage(const platform::Image& image, const std::string& source, std::int64_t pageNumber)>;
    /// Opens page sources in place of OCRPageSource's own constructor (documents made in code).
    using PageSourceOpener = std::function<std::shared_ptr<OCRPageSource>(const std::filesystem::path& url, const OCROptions& options)>;
    /// Receives each recognised page with its image; may throw to stop the file.
    using PageHandler = std::function<void(const platform::Image& image, const OCRPage& page)>;

    OCROptions options;
    Recognizer recognizer;
    PageSourceOpener pageSourceOpener;

    OCRProcessor() = default;
    explicit OCRProcessor(OCROptions options) : options(std::move(options)) {}

    /// "jpg", "jpeg", "png", "heic", "heif", "tif", "tiff", "bmp", "gif", "webp".
    static const std::set<std::string>& imageExtensions();
    /// The image extensions and "pdf".
    static const std::set<std::string>& supportedExtensions();

    /// Throws OCRError::unreadable.
    std::shared_ptr<OCRPageSource> pageSource(const std::filesystem::path& url) const;
    /// Every page that renders, at the options' bound, in page order; throws OCRError::unreadable
    /// when the file cannot be opened or no page renders.
    std::vector<platform::Image> loadImages(const std::filesystem::path& url) const;
    /// One page (index from 0) at `maxPixels` (absent: the options' bound), from `cache` when it
    /// holds it (the file is then not opened), else rendered and stored there. Throws
    /// OCRError::unreadable.
    platform::Image renderPage(const std::filesystem::path& url, std::int64_t page, std::optional<std::int64_t> maxPixels = std::nullopt,
                               OCRImageCache* cache = nullptr) const;

    /// False for a reading made only of space separators and tabs (such results are dropped);
    /// line breaks count as text.
    static bool hasVisibleText(const std::string& reading);

    /// The lines of one image in reading order. Throws platform::TextRecognitionError, or what
    /// the recognizer hook throws.
    OCRPage recognize(const platform::Image& image, const std::string& source, std::int64_t pageNumber) const;
    /// Renders and recognises every page of a file in order, handing each to `handler` before
    /// the next is rendered; pages that do not render are skipped. Returns the pages handed on.
    /// Throws OCRError::unreadable (also when no page renders), platform::CancellationError
    /// (checked before every page), the recogniser's or the handler's error.
    std::int64_t recognizePages(const std::filesystem::path& url, const PageHandler& handler,
                                const platform::CancellationToken& cancellation = {}) const;
    /// All recognised pages of a file, in page order.
    std::vector<OCRPage> recognize(const std::filesystem::path& fileAt, const platform::CancellationToken& cancellation = {}) const;
};

} // namespace vellacord
