/*
 * Keeps the consent data of a recording, works out when its audio is due for deletion, and
 * converts the record to and from JSON. The retention date is computed on demand from the stored
 * day count and a base date, and retentionIsDue builds on it, so neither result is stored. Methods
 * are written under their raw values and read back by searching allMethods, while exportName gives
 * the separate wording for people. Optional fields are left out of the JSON when absent, and
 * fromJson fills missing keys with defaults.
 */
#include "VellacordCore/Review/ConsentRecord.hpp"

#include "Platform/Foundation/Json.hpp"
#include "VellacordCore/Review/LocalCalendar.hpp"
#include "VellacordCore/Text/UnicodeText.hpp"
#include "VellacordCore/Transcript/JsonFields.hpp"

namespace vellacord {

using jsonfields::Json;

std::string_view rawValue(ConsentRecord::Method method) {
    switch (method) {
    case ConsentRecord::Method::verbal: return "verbal";
    case ConsentRecord::Method::written: return "written";
    case ConsentRecord::Method::formOnFile: return "formOnFile";
    }
    // Reached only with a value outside the enumeration.
    return "verbal";
}

// The first parameter carries no data; it selects the overload by type, since the raw text alone
// could not tell one enumeration from another. A new method must also be in allMethods, or its raw
// value is not recognised here.
std::optional<ConsentRecord::Method> caseForRawValue(std::type_identity<ConsentRecord::Method>, std::string_view raw) {
    for (const auto method : ConsentRecord::allMethods)
        if (rawValue(method) == raw) return method;
    return std::nullopt;
}

std::string_view exportName(ConsentRecord::Method method) {
    switch (method) {
    case ConsentRecord::Method::verbal: return "Verbal";
    case ConsentRecord::Method::written: return "Written";
    case ConsentRecord::Method::formOnFile: return "Form on file";
    }
    return "Verbal";
}

bool ConsentRecord::Export::operator==(const Export& other) const {
    return canonicallyEqual(format, other.format) && date == other.date;
}

// Written out because the texts are compared with canonicallyEqual; a field added to the record
// has to be added here too, or records that differ only in it count as equal.
bool ConsentRecord::operator==(const ConsentRecord& other) const {
    return consentRecorded == other.consentRecorded && consentDate == other.consentDate && method == other.method &&
           canonicallyEqual(recordedBy, other.recordedBy) &&
           canonicallyEqual(protocolReference, other.protocolReference) && retentionDays == other.retentionDays &&
           canonicallyEqual(model, other.model) && transcribedAt == other.transcribedAt &&
           processedOnThisMac == other.processedOnThisMac && redactedAt == other.redactedAt &&
           exports == other.exports;
}

std::optional<platform::Date> ConsentRecord::retentionDate() const {
    if (!retentionDays || *retentionDays < 0) return std::nullopt;
    // The transcription date wins over the consent date, so a record with both counts its days
    // from the transcription.
    const auto base = transcribedAt ? transcribedAt : consentDate;
    if (!base) return std::nullopt;
    return localcalendar::addingDays(*base, *retentionDays);
}

bool ConsentRecord::retentionIsDue(platform::Date now) const {
    const auto due = retentionDate();
    if (!due) return false;
    // Both sides are cut to the start of their day, because the due date keeps a time of day:
    // audio due at 15:00 is already due at 00:00 that day.
    const auto dueDay = localcalendar::startOfDay(*due);
    const auto today = localcalendar::startOfDay(now);
    if (!dueDay || !today) return false;
    return *today >= *dueDay;
}

Json ConsentRecord::toJson() const {
    // Made an array explicitly, so that an empty log is written as [] and not as null.
    Json exportArray = Json::array();
    for (const auto& entry : exports)
        exportArray.push_back({{"format", entry.format}, {"date", platform::dateToJson(entry.date)}});
    Json object = {{"consentRecorded", consentRecorded},
                   {"recordedBy", recordedBy},
                   {"protocolReference", protocolReference},
                   {"processedOnThisMac", processedOnThisMac},
                   {"exports", std::move(exportArray)}};
    // From here on a key is written only when its value is present; a missing key reads back as
    // absent, so the difference between absent and zero or empty survives.
    if (consentDate) object["consentDate"] = platform::dateToJson(*consentDate);
    if (method) object["method"] = std::string(rawValue(*method));
    if (retentionDays) object["retentionDays"] = *retentionDays;
    if (model) object["model"] = *model;
    if (transcribedAt) object["transcribedAt"] = platform::dateToJson(*transcribedAt);
    if (redactedAt) object["redactedAt"] = platform::dateToJson(*redactedAt);
    return object;
}

ConsentRecord ConsentRecord::fromJson(const Json& value, const std::string& path) {
    const jsonfields::ObjectReader reader(value, path);
    ConsentRecord record;
    record.consentRecorded = reader.optionalBoolean("consentRecorded").value_or(false);
    record.consentDate = reader.optionalDate("consentDate");
    // A method that is not one of the three raw values (or not a text at all) reads as none.
    if (const Json* method = reader.find("method"); method && method->is_string())
        record.method = fromRawValue<Method>(method->get<std::string>());
    record.recordedBy = reader.optionalString("recordedBy").value_or("");
    record.protocolReference = reader.optionalString("protocolReference").value_or("");
    record.retentionDays = reader.optionalInteger("retentionDays");
    record.model = reader.optionalString("model");
    record.transcribedAt = reader.optionalDate("transcribedAt");
    // Unlike consentRecorded, a missing key means true here; both defaults match the initial
    // values of the struct's fields.
    record.processedOnThisMac = reader.optionalBoolean("processedOnThisMac").value_or(true);
    record.redactedAt = reader.optionalDate("redactedAt");
    record.exports = reader
                         .optionalArray("exports",
                                        [](const Json& entry, const std::string& entryPath) {
                                            const jsonfields::ObjectReader fields(entry, entryPath);
                                            return Export{fields.string("format"), fields.date("date")};
                                        })
                         .value_or(std::vector<Export>{});
    return record;
}

} // namespace vellacord
