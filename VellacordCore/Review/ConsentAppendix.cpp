/*
 * Turns a consent record into labelled lines of text for an export. The appendix method adds the
 * lines in a fixed order through addLine, which drops blank values, so an unfilled field leaves no
 * empty label behind. A redacted export leaves out who recorded the consent, the study reference,
 * the retention period and the export log, and gives the day of the export as the day the
 * identifiers were replaced. Dates are written as calendar days through dayText.
 */
#include "VellacordCore/Review/ConsentAppendix.hpp"

#include "VellacordCore/Review/ConsentRecord.hpp"
#include "VellacordCore/Review/LocalCalendar.hpp"
#include "VellacordCore/Text/UnicodeText.hpp"

namespace vellacord {
namespace {

// Appends a line unless its value is blank; runs of spaces, tabs and line breaks become one space.
void addLine(std::vector<ConsentAppendix::Line>& lines, std::string label, std::string_view value) {
    std::string joined;
    for (const auto& piece : splitAtWhitespaceAndNewlines(value)) {
        if (!joined.empty()) joined += ' ';
        joined += piece;
    }
    // A value of nothing but white space has no pieces to join and ends here as well.
    if (joined.empty()) return;
    lines.push_back({std::move(label), std::move(joined)});
}

const char* yesNo(bool value) { return value ? "Yes" : "No"; }

} // namespace

// Both texts are compared with canonicallyEqual and not byte by byte; the defaulted comparison of
// the whole appendix goes through this operator for each line.
bool ConsentAppendix::Line::operator==(const Line& other) const {
    return canonicallyEqual(label, other.label) && canonicallyEqual(value, other.value);
}

std::vector<std::string> consentAppendixLineTexts(const ConsentAppendix& appendix) {
    std::vector<std::string> texts;
    texts.reserve(appendix.lines.size());
    for (const auto& line : appendix.lines) texts.push_back(line.label + ": " + line.value);
    return texts;
}

ConsentAppendix ConsentRecord::appendix(bool redacted, const std::optional<std::string>& fallbackModel,
                                        platform::Date now) const {
    using localcalendar::dayText;
    ConsentAppendix appendix;
    auto& lines = appendix.lines;
    addLine(lines, "Consent recorded", yesNo(consentRecorded));
    if (method) addLine(lines, "Method", exportName(*method));
    if (consentDate) addLine(lines, "Consent date", dayText(*consentDate));
    if (!redacted) {
        addLine(lines, "Recorded by", recordedBy);
        addLine(lines, "Study or protocol", protocolReference);
        if (retentionDays) {
            std::string value = "Delete the audio after " + std::to_string(*retentionDays) + " days";
            // The date is added only when retentionDate() finds one; without a transcription or
            // consent date the line ends after the day count.
            if (const auto date = retentionDate()) value += " (by " + dayText(*date) + ")";
            addLine(lines, "Audio retention", value);
        }
    }
    // A set but blank model hides the fallback.
    if (const auto& transcribedBy = model ? model : fallbackModel) addLine(lines, "Transcribed by", *transcribedBy);
    addLine(lines, "Processed on this computer", yesNo(processedOnThisMac));
    if (redacted) {
        addLine(lines, "Identifiers replaced", dayText(now));
    } else {
        addLine(lines, "Redacted copy made", redactedAt ? dayText(*redactedAt) : "No");
        if (!exports.empty()) {
            std::string value;
            for (const auto& entry : exports) {
                if (!value.empty()) value += "; ";
                value += entry.format + " " + dayText(entry.date);
            }
            addLine(lines, "Earlier exports", value);
        }
    }
    return appendix;
}

} // namespace vellacord
