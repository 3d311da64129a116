/*
 * Holds the logic behind the consent section's fields, free of any widget. Typed text becomes a
 * day count, the switch fills in a consent date, and the record's own retention methods decide
 * which notice applies. The notice and its sentence are made in two steps, so the caller formats
 * the due date in between.
 */
#include "VellacordCore/Review/ConsentEditing.hpp"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "VellacordCore/Review/LocalCalendar.hpp"

namespace vellacord::consentediting {

// For example, "30 days" gives 30 and "1234567" gives 123456, while "3½" gives nothing because ½
// counts as a number but is not an ASCII digit. Six digits at most keep the value below a million,
// so it cannot overflow.
std::optional<std::int64_t> retentionDaysFromText(std::string_view text) {
    std::int64_t value = 0;
    int kept = 0;
    bool allAsciiDigits = true;
    std::int32_t offset = 0;
    const auto length = static_cast<std::int32_t>(text.size());
    while (offset < length && kept < 6) {
        UChar32 c = 0;
        U8_NEXT(text.data(), offset, length, c);
        // Malformed UTF-8 yields a negative code point; the offset has already moved on, so
        // skipping it cannot loop forever.
        if (c < 0) continue;
        const auto type = u_charType(c);
        if (type != U_DECIMAL_DIGIT_NUMBER && type != U_LETTER_NUMBER && type != U_OTHER_NUMBER) continue;
        ++kept;
        if (c >= '0' && c <= '9')
            value = value * 10 + (c - '0');
        else
            allAsciiDigits = false;
    }
    if (kept == 0 || !allAsciiDigits) return std::nullopt;
    return value;
}

void setConsentRecorded(ConsentRecord& record, bool on, platform::Date now) {
    record.consentRecorded = on;
    if (on && !record.consentDate) record.consentDate = localcalendar::startOfDay(now).value_or(now);
}

std::optional<RetentionNotice> retentionNotice(const ConsentRecord& record, platform::Date now) {
    const auto due = record.retentionDate();
    if (!due) {
        if (!record.retentionDays) return std::nullopt;
        return RetentionNotice{RetentionNotice::Kind::needsConsentDate, std::nullopt};
    }
    return RetentionNotice{record.retentionIsDue(now) ? RetentionNotice::Kind::overdue : RetentionNotice::Kind::reminder,
                           due};
}

std::string retentionNoticeText(const RetentionNotice& notice, const std::string& dueText) {
    switch (notice.kind) {
    case RetentionNotice::Kind::needsConsentDate:
        return "Set the consent date to get a reminder date.";
    case RetentionNotice::Kind::overdue:
        return "The retention period ended on " + dueText +
               ". Delete the audio if your protocol requires it; Vellacord never deletes it for you.";
    case RetentionNotice::Kind::reminder:
        break;
    }
    return "Reminder: delete the audio by " + dueText + ". Vellacord never deletes it for you.";
}

} // namespace vellacord::consentediting
