#pragma once
// Whether and how the participants' consent was obtained, the retention reminder, and the log of
// what the system did with the recording (transcription, redacted copy, exports).

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "Platform/Foundation/Date.hpp"
#include "VellacordCore/Text/RawValue.hpp"

namespace vellacord {

struct ConsentAppendix;

/// Format ids logged in the export log.
struct ExportFormatID {
    /// The redacted JSON copy of the document.
    static constexpr std::string_view redactedCopy = "json-redacted";
};

struct ConsentRecord {
    enum class Method { verbal, written, formOnFile };
    static constexpr std::array<Method, 3> allMethods = {Method::verbal, Method::written, Method::formOnFile};

    /// One logged export.
    struct Export {
        /// A format id such as "docx" or ExportFormatID::redactedCopy; never checked.
        std::string format;
        platform::Date date;

        bool operator==(const Export& other) const;
    };

    bool consentRecorded = false;
    std::optional<platform::Date> consentDate;
    std::optional<Method> method;
    std::string recordedBy;
    std::string protocolReference;
    /// Stored as given, negative values included; only the retention computations treat a
    /// negative count as no retention.
    std::optional<std::int64_t> retentionDays;
    /// The model label that transcribed the recording.
    std::optional<std::string> model;
    std::optional<platform::Date> transcribedAt;
    bool processedOnThisMac = true;
    std::optional<platform::Date> redactedAt;
    /// Oldest first; the log only grows.
    std::vector<Export> exports;

    /// The base date (transcription, else consent) plus the retention days in the user's
    /// calendar and time zone, keeping the time of day; absent without days, with negative
    /// days or without a base date.
    std::optional<platform::Date> retentionDate() const;
    /// True from the first moment of the retention day on.
    bool retentionIsDue(platform::Date now) const;

    /// The "Consent and processing" section of an export.
    ConsentAppendix appendix(bool redacted, const std::optional<std::string>& fallbackModel, platform::Date now) const;

    nlohmann::json toJson() const;
    /// Lenient about missing keys and about an unknown method; strict about other types.
    static ConsentRecord fromJson(const nlohmann::json& value, const std::string& path = {});

    bool operator==(const ConsentRecord& other) const;
};

std::string_view rawValue(ConsentRecord::Method method);
std::optional<ConsentRecord::Method> caseForRawValue(std::type_identity<ConsentRecord::Method>, std::string_view raw);
/// "Verbal", "Written", "Form on file".
std::string_view exportName(ConsentRecord::Method method);

} // namespace vellacord
