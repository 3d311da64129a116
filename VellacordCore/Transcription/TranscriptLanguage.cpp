/*
 * Compares two values field by field: codes go through canonicallyEqual, while confidences must be
 * exactly equal or both absent.
 */
#include "VellacordCore/Transcription/TranscriptLanguage.hpp"

#include "VellacordCore/Text/UnicodeText.hpp"

namespace vellacord {

bool TranscriptLanguage::operator==(const TranscriptLanguage& other) const {
    return canonicallyEqual(requested, other.requested) && canonicallyEqual(detected, other.detected) &&
           confidence == other.confidence;
}

} // namespace vellacord
