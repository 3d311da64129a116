#pragma once
// Reading saved review documents for the library without building a JSON tree of the whole file:
// the transcript's words and segments, which are nearly all of a document, are read straight
// into their records, and only the small remaining members go through the document's own reader
// (ReviewDocument::fromJson). The bytes are checked as strictly as the JSON parser checks them.

#include <optional>
#include <string_view>

#include "VellacordCore/Review/ReviewDocument.hpp"

namespace vellacord::documentreader {

/// The review document in `bytes`, equal to what ReviewDocument::decode gives, or none when this
/// reader leaves the bytes to ReviewDocument::decode: whenever they are not plainly a review
/// document (not JSON, a bare transcript, a member given twice, a value of the wrong type, a byte
/// order mark, ...), so that decode gives the document or the error. Without `keepSegments` the
/// transcript's segments are checked like the rest but not kept (library preparation works from
/// the words alone). Throws OversizedDocumentError as ReviewDocument::decode does.
std::optional<ReviewDocument> read(std::string_view bytes, bool keepSegments = true);

/// ReviewDocument::decode through read() where it can: the same document or the same error.
ReviewDocument decode(std::string_view bytes, bool keepSegments = true);

} // namespace vellacord::documentreader
