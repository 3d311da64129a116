/*
 * Turns an image file or PDF into page images and into recognised lines of text. The calls that
 * take a file get their pages through pageSource, where the opener hook can supply the document
 * instead. recognizePages takes one page at a time through rendering, recognition and the handler,
 * and the overload of recognize that takes a file collects its results. Unless the recognizer hook
 * takes over, a page's blank results are dropped and the rest put in reading order.
 */
#include "VellacordCore/OCR/OCRProcessor.hpp"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "Platform/Vision/TextRecognizer.hpp"
#include "VellacordCore/OCR/ReadingOrder.hpp"

namespace vellacord {

bool OCRProcessor::hasVisibleText(const std::string& text) {
    std::int32_t offset = 0;
    const auto length = static_cast<std::int32_t>(text.size());
    while (offset < length) {
        UChar32 scalar = 0;
        U8_NEXT(text.data(), offset, length, scalar);
        // A tab is a control character, not a space separator, so it needs its own test.
        if (scalar == '\t') continue;
        // U8_NEXT yields a negative value for malformed UTF-8; that counts as visible, so such a
        // line is kept.
        if (scalar < 0 || u_charType(scalar) != U_SPACE_SEPARATOR) return true;
    }
    return false;
}

namespace {

platform::TextRecognitionRequest recognitionRequest(const OCROptions& options) {
    platform::TextRecognitionRequest request;
    request.recognitionLevel = options.accurate ? platform::TextRecognitionLevel::accurate : platform::TextRecognitionLevel::fast;
    request.usesLanguageCorrection = options.languageCorrection;
    if (options.languages.empty()) {
        request.automaticallyDetectsLanguage = true;
    } else {
        request.recognitionLanguages = options.languages;
    }
    return request;
}

} // namespace

const std::set<std::string>& OCRProcessor::imageExtensions() {
    static const std::set<std::string> extensions{"jpg", "jpeg", "png", "heic", "heif", "tif", "tiff", "bmp", "gif", "webp"};
    return extensions;
}

const std::set<std::string>& OCRProcessor::supportedExtensions() {
    static const std::set<std::string> extensions = [] {
        // Extends a copy, so imageExtensions() stays without "pdf"; the set is built once, on
        // first use.
        std::set<std::string> all = imageExtensions();
        all.insert("pdf");
        return all;
    }();
    return extensions;
}

std::shared_ptr<OCRPageSource> OCRProcessor::pageSource(const std::filesystem::path& url) const {
    if (pageSourceOpener) return pageSourceOpener(url, options);
    return std::make_shared<OCRPageSource>(url, options);
}

std::vector<platform::Image> OCRProcessor::loadImages(const std::filesystem::path& url) const {
    const auto source = pageSource(url);
    std::vector<platform::Image> images;
    for (std::int64_t index = 0; index < source->pageCount(); ++index) {
        // A page that does not render leaves no placeholder: if the second of three fails,
        // images[1] holds the third page.
        if (auto image = source->render(index, options.maxPixels)) images.push_back(std::move(*image));
    }
    if (images.empty()) throw OCRError::unreadable(url.string());
    return images;
}

platform::Image OCRProcessor::renderPage(const std::filesystem::path& url, std::int64_t page, std::optional<std::int64_t> maxPixels,
                                         OCRImageCache* cache) const {
    const std::int64_t bound = maxPixels.value_or(options.maxPixels);
    // The key uses the resolved bound, so a call without maxPixels and one naming the options'
    // bound share an entry. The resolution is part of it because it changes the size of a rendered
    // PDF page.
    const std::string key = OCRImageCache::key(url, page, bound, options.pdfDPI);
    if (cache) {
        if (auto cached = cache->image(key)) return *cached;
    }
    const auto source = pageSource(url);
    // An index outside the document ends in the same error as a page that fails to render.
    if (page >= 0 && page < source->pageCount()) {
        if (auto image = source->render(page, bound)) {
            if (cache) cache->store(*image, key);
            return *image;
        }
    }
    throw OCRError::unreadable(url.string());
}

OCRPage OCRProcessor::recognize(const platform::Image& image, const std::string& source, std::int64_t pageNumber) const {
    // The hook's page is returned as it is, without the blank filter or the sorting below.
    if (recognizer) return recognizer(image, source, pageNumber);
    std::vector<OCRLine> lines;
    for (platform::RecognizedTextLine& found : platform::recognizeText(image, recognitionRequest(options))) {
        if (!hasVisibleText(found.string)) continue;
        lines.push_back(OCRLine{std::move(found.string), found.confidence, found.boundingBox.x, found.boundingBox.y,
                                found.boundingBox.width, found.boundingBox.height});
    }
    return OCRPage{source, pageNumber, image.width(), image.height(), ReadingOrder::sort(lines)};
}

std::int64_t OCRProcessor::recognizePages(const std::filesystem::path& url, const PageHandler& handler,
                                          const platform::CancellationToken& cancellation) const {
    const auto source = pageSource(url);
    const std::string sourceName = url.filename().string();
    std::int64_t handled = 0;
    for (std::int64_t index = 0; index < source->pageCount(); ++index) {
        cancellation.checkCancellation();
        // The page's image lives only until the handler has returned.
        const auto image = source->render(index, options.maxPixels);
        if (!image) continue;
        // Numbers follow the position in the file, not the count handled: if the second of three
        // pages does not render, the handler gets pages 1 and 3 and the result is 2.
        const OCRPage page = recognize(*image, sourceName, index + 1);
        handler(*image, page);
        ++handled;
    }
    if (handled == 0) throw OCRError::unreadable(url.string());
    return handled;
}

std::vector<OCRPage> OCRProcessor::recognize(const std::filesystem::path& fileAt, const platform::CancellationToken& cancellation) const {
    std::vector<OCRPage> pages;
    // Keeps a copy of each page's text and boxes but not its image, so the images do not pile up
    // over a long file.
    recognizePages(fileAt, [&pages](const platform::Image&, const OCRPage& page) { pages.push_back(page); }, cancellation);
    return pages;
}

} // namespace vellacord
