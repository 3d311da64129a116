#pragma once
// What the consent section does with the user's input and what it tells about retention, apart
// from any widget: the retention field's text to a day count, the "Consent recorded" switch, and
// the retention notice.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "Platform/Foundation/Date.hpp"
#include "VellacordCore/Review/ConsentRecord.hpp"

namespace vellacord::consentediting {

/// The retention field's text as a day count: the Unicode numeric characters of `text` in
/// order, at most the first six, read as a decimal number; absent when none is left or when
/// they are not the digits 0 to 9 (fractions, other scripts' digits).
std::optional<std::int64_t> retentionDaysFromText(std::string_view text);

/// Switches "Consent recorded"; switching it on without a consent date stores the start of
/// the day of `now` (a stored date stays, also when switched off).
void setConsentRecorded(ConsentRecord& record, bool on, platform::Date now);

struct RetentionNotice {
    enum class Kind {
        /// Retention days without a date to count from.
        needsConsentDate,
        /// The due date lies ahead.
        reminder,
        /// The due date is today or past.
        overdue,
    };
    Kind kind = Kind::needsConsentDate;
    /// The due date (not for needsConsentDate).
    std::optional<platform::Date> due;

    bool operator==(const RetentionNotice&) const = default;
};

/// The notice under the retention field, or none.
std::optional<RetentionNotice> retentionNotice(const ConsentRecord& record, platform::Date now);

/// The notice's sentence, with the due date already formatted as `dueText`.
std::string retentionNoticeText(const RetentionNotice& notice, const std::string& dueText);

} // namespace vellacord::consentediting
