/*
 * Keeps the document's consent record current as it is transcribed, redacted and exported, and
 * builds the consent appendix from it; each note works on a copy, blank if there was none, and
 * stores it back.
 */
#include "VellacordCore/Review/ReviewDocument.hpp"

namespace vellacord {

void ReviewDocument::noteTranscribed(const std::string& model, platform::Date at) {
    auto record = consent.value_or(ConsentRecord{});
    record.model = model;
    record.transcribedAt = at;
    record.processedOnThisMac = true;
    consent = std::move(record);
}

void ReviewDocument::noteRedacted(platform::Date at) {
    auto record = consent.value_or(ConsentRecord{});
    record.redactedAt = at;
    consent = std::move(record);
}

void ReviewDocument::noteExport(const std::string& format, bool redacted, platform::Date at) {
    auto record = consent.value_or(ConsentRecord{});
    record.exports.push_back(ConsentRecord::Export{format, at});
    // An unredacted export leaves an earlier redaction date as it was.
    if (redacted) record.redactedAt = at;
    consent = std::move(record);
}

ConsentAppendix ReviewDocument::consentAppendix(bool redacted, platform::Date now) const {
    return consent.value_or(ConsentRecord{}).appendix(redacted, transcript.engine, now);
}

} // namespace vellacord
