// Fuzz target: the bytes of a review document or of a bare transcript, as a colleague may send
// them. Reading either fails with platform::JsonError (or vellacord::OversizedDocumentError, for a
// word or a file larger than any transcript holds) or gives a document that saves and reads back
// unchanged, and whose text forms can be made. The library's own reader gives the same document,
// refuses only what the document's reader refuses, or leaves the bytes to the document's reader.
// Bytes that do not read as JSON or as a document have a reason for the user, and bytes that read
// have none.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "Platform/Foundation/Json.hpp"
#include "VellacordCore/Library/DocumentReader.hpp"
#include "VellacordCore/Review/ReviewDocument.hpp"
#include "VellacordCore/Transcript/Transcript.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    // What reads must save and read back: the checks run outside the readers' error handling.
    std::optional<vellacord::ReviewDocument> document;
    bool oversized = false;
    try {
        document.emplace(vellacord::ReviewDocument::decode(bytes));
    } catch (const platform::JsonError&) {
    } catch (const vellacord::OversizedDocumentError&) {
        oversized = true; // refused for its size, which the reason below does not judge
    }
    std::optional<vellacord::ReviewDocument> read;
    try {
        read = vellacord::documentreader::read(bytes);
    } catch (const vellacord::OversizedDocumentError&) {
        if (document) throw std::logic_error("the library's reader refused a document that the document's reader read");
    }
    if (read) {
        if (!document || !(*read == *document) || read->encoded() != document->encoded())
            throw std::logic_error("the library's reader read a document otherwise than the document's reader");
    }
    // Bytes that do not read have a reason in words, and bytes that read have none.
    const std::string reason = vellacord::ReviewDocument::unreadableReason(bytes);
    if (document != std::nullopt ? !reason.empty() : (reason.empty() && !oversized))
        throw std::logic_error("the reason a document cannot be opened does not match its reading");
    if (reason.find("json.exception") != std::string::npos)
        throw std::logic_error("the reason quotes the JSON reader");
    if (document) {
        if (!(vellacord::ReviewDocument::decode(document->encoded()) == *document))
            throw std::logic_error("a review document changed on saving and reading back");
        (void)document->transcript.srt();
        (void)document->transcript.plainText();
        (void)document->pauses();
    }
    std::optional<vellacord::Transcript> transcript;
    try {
        transcript.emplace(vellacord::Transcript::decode(bytes));
    } catch (const platform::JsonError&) {
    }
    if (transcript && !(vellacord::Transcript::decode(transcript->jsonData()) == *transcript))
        throw std::logic_error("a transcript changed on saving and reading back");
    return 0;
}
