#pragma once
// Replaces the personal identifiers in the recognised text of a page by the codes of a redaction
// key ("[PERSON 1]"), with the detector the transcript review uses. Only texts change: every line
// keeps its box and confidence, so the page still lines up with its image.

#include "VellacordCore/OCR/OCRTypes.hpp"
#include "VellacordCore/Redaction/RedactionKey.hpp"
#include "VellacordCore/Redaction/Redactor.hpp"

namespace vellacord {

struct OCRRedaction {
    OCRRedaction() = delete;

    /// The page's words (lines split at spaces, in line order) are one word stream for the
    /// detector; each finding becomes its code, followed by the punctuation that ended it, in the
    /// line of its first word; its other words go. Every line is rebuilt single-spaced. Codes made
    /// here are added to `key`. Never fails.
    static OCRPage redact(const OCRPage& page, const Redactor& redactor, RedactionKey& key);
    /// The same, also telling which detectors examined the page (none ran for a page without
    /// words).
    static OCRPage redact(const OCRPage& page, const Redactor& redactor, RedactionKey& key, DetectionReport& report);
};

} // namespace vellacord
