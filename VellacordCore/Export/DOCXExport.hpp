#pragma once
// Word documents (Office Open XML WordprocessingML), built in memory: the XML parts written as
// text and packed into a zip archive of stored entries with their CRC-32 checksums. Used for
// transcripts, the Dedoose preset and titled text blocks such as OCR pages.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "VellacordCore/Export/ExportOptions.hpp"

namespace vellacord {

using Bytes = std::vector<std::uint8_t>;

struct DOCXExport {
    DOCXExport() = delete;

    /// A text under an optional heading; the text may hold line feeds.
    struct Block {
        std::optional<std::string> heading;
        std::string text;

        bool operator==(const Block& other) const = default;
    };

    /// The transcript as a document: title, draft notice, one paragraph per speaker paragraph
    /// (time, bold name, text) and the consent appendix.
    static Bytes data(const Transcript& transcript, const ExportOptions& options);
    /// A title and blocks, each line of a block's text a paragraph.
    static Bytes data(const std::string& title, const std::vector<Block>& blocks, const TranscriptTheme& theme);
};

/// One run: optional bold, colour (six hex digits) and size (half-points), and the escaped text.
std::string docxRun(std::string_view text, bool bold, std::optional<std::string_view> color = std::nullopt,
                    std::optional<std::int64_t> size = std::nullopt);
/// The paragraph of the document title, in the Title style.
std::string docxTitleParagraph(std::string_view title);
/// The "Consent and processing" paragraphs; empty without an appendix.
std::string docxAppendix(const std::optional<ConsentAppendix>& appendix);
/// The package of a document whose body holds these paragraphs, styled by the theme.
Bytes docxPackage(std::string_view bodyParagraphs, const TranscriptTheme& theme);

/// A zip archive being built: stored entries, fixed dates, UTF-8 names.
struct DocxZip {
    Bytes entries;
    Bytes directory;
    std::uint16_t count = 0;
};

void docxZipAddEntry(std::string_view name, std::span<const std::uint8_t> data, DocxZip& zip);
Bytes docxZipFinish(const DocxZip& zip);

/// The CRC-32 of zip (ISO-HDLC).
std::uint32_t crc32OfData(std::span<const std::uint8_t> data);

} // namespace vellacord
