/*
 * Follows a consent record from its JSON form through the retention date to the appendix lines and
 * the notices shown while editing, and checks the export format table whose ids the record's log
 * uses. ReviewDocument creates the record when the first event is noted and updates it from then
 * on. Most dates come from local(), which reads the current time zone, so an InTimeZone object has
 * to exist before the first such call and last through the checks. The current time is passed in
 * as an argument, so results do not depend on the day the tests run.
 */
#include <gtest/gtest.h>

#include <ctime>
#include <nlohmann/json.hpp>

#include "CoreTestSupport.hpp"
#include "Platform/Foundation/Json.hpp"
#include "TestSupport/ScopedEnvironment.hpp"
#include "VellacordCore/Export/ExportFormat.hpp"
#include "VellacordCore/Review/ConsentEditing.hpp"
#include "VellacordCore/Review/ReviewDocument.hpp"

namespace vellacord {
namespace {

using nlohmann::json;

// Runs a test in a time zone and restores the previous one.
class InTimeZone {
public:
    explicit InTimeZone(const std::string& zone) {
        // The C library picks up a changed TZ when tzset runs, and localtime_r is not required to
        // call it, so the call below belongs to this step.
        environment_.set("TZ", zone);
        ::tzset();
    }
    ~InTimeZone() { ::tzset(); }

private:
    testsupport::ScopedEnvironment environment_;
};

// A local wall-clock time in the current time zone.
platform::Date local(int year, int month, int day, int hour = 12, int minute = 0) {
    std::tm fields{};
    // The C structure counts years from 1900 and months from 0, so March 2026 is stored as 126 and
    // 2.
    fields.tm_year = year - 1900;
    fields.tm_mon = month - 1;
    fields.tm_mday = day;
    fields.tm_hour = hour;
    fields.tm_min = minute;
    // Lets mktime work out whether summer time applies. With 0, a time in summer would come out an
    // hour off.
    fields.tm_isdst = -1;
    // A bare Date counts from the start of 2001, not from the Unix epoch, so the result of mktime
    // needs this conversion.
    return platform::Date::fromUnixSeconds(static_cast<double>(std::mktime(&fields)));
}

TEST(ConsentRecord, NewRecordWritesFiveKeysAndAnEmptyObjectReadsAsNew) {
    const ConsentRecord record;
    // Optional fields without a value are left out rather than written as null; these five keys
    // are the ones that always have one.
    EXPECT_EQ(record.toJson(), json::parse(R"({"consentRecorded":false,"exports":[],"processedOnThisMac":true,
                                              "protocolReference":"","recordedBy":""})"));
    EXPECT_EQ(ConsentRecord::fromJson(json::object()), record);
    // A null counts as a missing key, so processedOnThisMac falls back to true and not to false.
    EXPECT_EQ(ConsentRecord::fromJson(json::parse(R"({"consentRecorded":null,"processedOnThisMac":null})")), record);
}

TEST(ConsentRecord, ReadingIsLenientOnlyAboutTheMethod) {
    // The strings are JSON fragments pasted into the object, so their inner quotes matter. A wrong
    // case, an unknown word and a wrong type all leave the method empty while the rest is still
    // read.
    for (const std::string method : {R"("Written")", R"("oral")", "3", "[]", "true"}) {
        const auto record = ConsentRecord::fromJson(json::parse(R"({"method":)" + method + R"(,"recordedBy":"Ana"})"));
        EXPECT_FALSE(record.method) << method;
        EXPECT_EQ(record.recordedBy, "Ana") << method;
    }
    for (const auto method : ConsentRecord::allMethods) {
        ConsentRecord record;
        record.method = method;
        EXPECT_EQ(ConsentRecord::fromJson(record.toJson()).method, method);
    }
    // Elsewhere a wrong type is an error, and so is an export entry that lacks its date or its
    // format. A fraction is not rounded to days, and 1 is not taken for true.
    for (const std::string bad : {R"({"consentRecorded":"yes"})", R"({"exports":[{"format":"docx"}]})",
                                  R"({"exports":[{"date":1}]})", R"({"retentionDays":1.5})", R"({"consentDate":"2026"})",
                                  R"({"processedOnThisMac":1})"})
        EXPECT_THROW(ConsentRecord::fromJson(json::parse(bad)), platform::JsonError) << bad;

    // A negative period is kept as it is through reading and writing; the retention date is where
    // it stops having an effect.
    const auto negative = ConsentRecord::fromJson(json::parse(R"({"retentionDays":-1})"));
    EXPECT_EQ(negative.retentionDays, -1);
    EXPECT_EQ(negative.toJson()["retentionDays"], -1);
    EXPECT_EQ(exportName(ConsentRecord::Method::formOnFile), "Form on file");
    EXPECT_EQ(fromRawValue<ConsentRecord::Method>("formOnFile"), ConsentRecord::Method::formOnFile);
}

TEST(ConsentRecord, RetentionDateAndDueDay) {
    const InTimeZone zone("Europe/Berlin");
    ConsentRecord record;
    EXPECT_FALSE(record.retentionDate());

    record.retentionDays = 30;
    EXPECT_FALSE(record.retentionDate()); // no base date
    record.consentDate = local(2026, 1, 1);
    EXPECT_EQ(record.retentionDate(), local(2026, 1, 31));
    // The transcription date is the base whichever of the two dates is earlier.
    record.transcribedAt = local(2026, 3, 5, 9, 30);
    // Days are added on the calendar, so 9:30 stays 9:30. Adding 30 times 24 hours would give
    // 10:30, because the clocks go forward in between.
    EXPECT_EQ(record.retentionDate(), local(2026, 4, 4, 9, 30)); // across the change to summer time
    record.consentDate = local(2026, 6, 1);
    EXPECT_EQ(record.retentionDate(), local(2026, 4, 4, 9, 30));

    record.retentionDays = -1;
    // A negative period gives no date, and without a date nothing is ever due, even years later.
    EXPECT_FALSE(record.retentionDate());
    EXPECT_FALSE(record.retentionIsDue(local(2030, 1, 1)));

    record.retentionDays = 0;
    record.transcribedAt = local(2026, 3, 5, 23, 30);
    // Zero is a real period, unlike a negative one: the date is the moment of transcription
    // itself.
    EXPECT_EQ(record.retentionDate(), record.transcribedAt);
    // Due is decided by the local day and not the time: the date is 23:30 on 5 March, yet midnight
    // at the start of that day already counts, and one minute earlier does not.
    EXPECT_TRUE(record.retentionIsDue(local(2026, 3, 5, 0, 0)));
    EXPECT_FALSE(record.retentionIsDue(local(2026, 3, 4, 23, 59)));
    EXPECT_TRUE(record.retentionIsDue(local(2026, 3, 9)));
}

TEST(ConsentAppendix, FullAndRedactedFormsOfTheExample) {
    const InTimeZone zone("America/Chicago");
    ConsentRecord record;
    record.consentRecorded = true;
    record.method = ConsentRecord::Method::written;
    record.consentDate = local(2026, 3, 2);
    // Outer spaces go and the line break inside becomes one space, so the value cannot split its
    // appendix line.
    record.recordedBy = "  Field\nteam ";
    record.retentionDays = 30;
    record.transcribedAt = local(2026, 3, 5);
    record.model = "Parakeet";
    record.exports = {{"docx", local(2026, 3, 6)}};

    // The deadline is counted from the transcription on 5 March; from the consent date it would
    // have been 1 April.
    EXPECT_EQ(consentAppendixLineTexts(record.appendix(false, std::nullopt, local(2026, 3, 7))),
              (std::vector<std::string>{"Consent recorded: Yes", "Method: Written", "Consent date: 2026-03-02",
                                        "Recorded by: Field team",
                                        "Audio retention: Delete the audio after 30 days (by 2026-04-04)",
                                        "Transcribed by: Parakeet", "Processed on this computer: Yes",
                                        "Redacted copy made: No", "Earlier exports: docx 2026-03-06"}));
    // The redacted form leaves out who recorded the consent, the audio retention, the redacted
    // copy and the earlier exports. It ends with the date passed in as now.
    EXPECT_EQ(consentAppendixLineTexts(record.appendix(true, std::nullopt, local(2026, 3, 7))),
              (std::vector<std::string>{"Consent recorded: Yes", "Method: Written", "Consent date: 2026-03-02",
                                        "Transcribed by: Parakeet", "Processed on this computer: Yes",
                                        "Identifiers replaced: 2026-03-07"}));
    EXPECT_EQ(ConsentAppendix::title, "Consent and processing");
}

TEST(ConsentAppendix, LinesFollowTheRecord) {
    const InTimeZone zone("Asia/Tokyo");
    ConsentRecord record;
    // The period is still printed, but without a deadline, as a negative one has no retention
    // date.
    record.retentionDays = -3;
    // A blank model is not a missing one: it suppresses the line, and the fallback passed below is
    // not used. Only after the reset does the fallback appear.
    record.model = " \n";
    // Both entries are listed although they look the same once the time of day is dropped.
    record.exports = {{"md", local(2026, 5, 1, 8)}, {"md", local(2026, 5, 1, 9)}};
    record.redactedAt = local(2026, 5, 2);
    const auto full = consentAppendixLineTexts(record.appendix(false, "fallback", local(2026, 5, 3)));
    EXPECT_EQ(full, (std::vector<std::string>{"Consent recorded: No", "Audio retention: Delete the audio after -3 days",
                                              "Processed on this computer: Yes",
                                              "Redacted copy made: 2026-05-02",
                                              "Earlier exports: md 2026-05-01; md 2026-05-01"}));
    record.model.reset();
    const auto withFallback = consentAppendixLineTexts(record.appendix(true, "Whisper base", local(2026, 5, 3)));
    EXPECT_EQ(withFallback, (std::vector<std::string>{"Consent recorded: No", "Transcribed by: Whisper base",
                                                      "Processed on this computer: Yes", "Identifiers replaced: 2026-05-03"}));
    EXPECT_TRUE(consentAppendixLineTexts(ConsentAppendix{}).empty());
}

TEST(ConsentAppendix, DayTextsFollowTheUsersTimeZone) {
    ConsentRecord record;
    platform::Date lateEvening;
    {
        const InTimeZone zone("Europe/London");
        // 23:30 in London is 00:30 the next day in Paris. The record keeps the instant, so the
        // printed day depends on the zone in force when the lines are built.
        lateEvening = local(2026, 1, 10, 23, 30);
        record.consentDate = lateEvening;
        // Without a method the date is the second line. Reading it with at() throws if the line is
        // missing, which fails the test instead of reading past the end.
        EXPECT_EQ(consentAppendixLineTexts(record.appendix(true, std::nullopt, lateEvening)).at(1),
                  "Consent date: 2026-01-10");
    }
    const InTimeZone east("Europe/Paris");
    EXPECT_EQ(consentAppendixLineTexts(record.appendix(true, std::nullopt, lateEvening)).at(1),
              "Consent date: 2026-01-11");
}

TEST(ProcessingNotes, FillTheLogOfANewOrExistingRecord) {
    ReviewDocument document(testing::transcriptOf({}));
    document.noteExport("docx", false, platform::Date{100});
    ASSERT_TRUE(document.consent);
    ConsentRecord expected;
    expected.exports = {{"docx", platform::Date{100}}};
    // Comparing whole records shows that noting an export creates a default record and changes
    // nothing but the log.
    EXPECT_EQ(*document.consent, expected);

    // The same export on the same date is logged again; entries are not merged.
    document.noteExport("docx", false, platform::Date{100});
    EXPECT_EQ(document.consent->exports.size(), 2u);
    EXPECT_FALSE(document.consent->redactedAt);
    // With the flag set, the export also stamps redactedAt, which a plain export leaves empty.
    document.noteExport(std::string(ExportFormatID::redactedCopy), true, platform::Date{200});
    EXPECT_EQ(document.consent->redactedAt, platform::Date{200});
    EXPECT_EQ(document.consent->exports.back().format, "json-redacted");
    // A later redaction replaces the date and adds no export; the log still has three entries at
    // the end.
    document.noteRedacted(platform::Date{300});
    EXPECT_EQ(document.consent->redactedAt, platform::Date{300});

    // Set to the opposite of the default to show that noting a transcription turns it back on,
    // while consentRecorded and the log stay untouched.
    document.consent->processedOnThisMac = false;
    document.consent->consentRecorded = true;
    document.noteTranscribed("Parakeet; speakers", platform::Date{400});
    EXPECT_EQ(document.consent->model, "Parakeet; speakers");
    EXPECT_EQ(document.consent->transcribedAt, platform::Date{400});
    EXPECT_TRUE(document.consent->processedOnThisMac);
    EXPECT_TRUE(document.consent->consentRecorded);
    EXPECT_EQ(document.consent->exports.size(), 3u);

    ReviewDocument fresh(testing::transcriptOf({}));
    fresh.noteRedacted(platform::Date{5});
    ConsentRecord onlyRedacted;
    onlyRedacted.redactedAt = platform::Date{5};
    EXPECT_EQ(fresh.consent, onlyRedacted);
}

TEST(ProcessingNotes, DocumentAppendixFallsBackToTheEngineLabel) {
    const InTimeZone zone("UTC");
    ReviewDocument document(testing::transcriptOf({}));
    // With no record at all the appendix is built from the defaults, and the model line comes from
    // the transcript's engine.
    EXPECT_EQ(consentAppendixLineTexts(document.consentAppendix(false, platform::Date{0})),
              (std::vector<std::string>{"Consent recorded: No", "Transcribed by: Parakeet TDT 0.6B (on device)",
                                        "Processed on this computer: Yes", "Redacted copy made: No"}));
    // A blank engine gives no line at all, just as a blank model does.
    document.transcript.engine = "   ";
    EXPECT_EQ(consentAppendixLineTexts(document.consentAppendix(true, platform::Date{0})),
              (std::vector<std::string>{"Consent recorded: No", "Processed on this computer: Yes",
                                        "Identifiers replaced: 2001-01-01"}));
    EXPECT_FALSE(document.consent); // building the appendix changes nothing
}

TEST(ConsentSection, RetentionFieldKeepsUpToSixDigits) {
    using consentediting::retentionDaysFromText;
    // Characters that are not numeric are skipped and the first six digits count, so 1234567 gives
    // 123456. A numeric character outside 0 to 9 is not skipped: 12 followed by a half sign gives
    // no value rather than 12.
    const std::vector<std::pair<std::string, std::optional<std::int64_t>>> cases = {
        {"1234567", 123456}, {"007", 7},          {"30 days", 30},       {"3-0", 30},
        {"", std::nullopt},   {"days", std::nullopt}, {"\u00bd", std::nullopt}, // a fraction
        {"\u0663\u0660", std::nullopt},                                       // Arabic-Indic 30
        {"0", 0},            {"12\u00bd", std::nullopt},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(retentionDaysFromText(text), expected) << text;
}

TEST(ConsentSection, SwitchingConsentOnStoresTodayOnlyOnce) {
    InTimeZone zone("Europe/Berlin");
    ConsentRecord record;
    consentediting::setConsentRecorded(record, true, local(2026, 3, 9, 15, 30));
    EXPECT_TRUE(record.consentRecorded);
    // The date is the start of the local day, so the 15:30 of the click is not kept.
    EXPECT_EQ(record.consentDate, local(2026, 3, 9, 0, 0));
    record.consentDate = local(2026, 1, 2);
    // Switching off leaves the date in place, which is why switching on again finds one and does
    // not write 10 March over it.
    consentediting::setConsentRecorded(record, false, local(2026, 3, 10));
    consentediting::setConsentRecorded(record, true, local(2026, 3, 10));
    EXPECT_EQ(record.consentDate, local(2026, 1, 2)) << "a picked date stays";
}

TEST(ConsentSection, RetentionNoticeByDueDate) {
    using Kind = consentediting::RetentionNotice::Kind;
    InTimeZone zone("America/New_York");
    const auto now = local(2026, 6, 20, 9, 0);
    ConsentRecord record;
    EXPECT_FALSE(consentediting::retentionNotice(record, now));
    record.retentionDays = 30;
    // There is a period but neither date to count it from, so the notice asks for one.
    EXPECT_EQ(consentediting::retentionNotice(record, now)->kind, Kind::needsConsentDate);

    record.transcribedAt = local(2026, 5, 11, 18, 0); // 40 days ago
    auto notice = consentediting::retentionNotice(record, now);
    EXPECT_EQ(notice->kind, Kind::overdue);
    // 11 May plus 30 days, with the time of day carried over.
    EXPECT_EQ(notice->due, local(2026, 6, 10, 18, 0));
    record.retentionDays = 90;
    // 90 days from 11 May end on 9 August, still ahead of 20 June.
    EXPECT_EQ(consentediting::retentionNotice(record, now)->kind, Kind::reminder);
    record.retentionDays = 40; // due later today
    EXPECT_EQ(consentediting::retentionNotice(record, now)->kind, Kind::overdue) << "due today counts as overdue";

    EXPECT_EQ(consentediting::retentionNoticeText({Kind::reminder, now}, "Jun 20, 2026"),
              "Reminder: delete the audio by Jun 20, 2026. Vellacord never deletes it for you.");
    // The day in the sentence is the text the caller formatted; the date inside the notice differs
    // here and does not show.
    EXPECT_EQ(consentediting::retentionNoticeText({Kind::overdue, now}, "Jun 10, 2026"),
              "The retention period ended on Jun 10, 2026. Delete the audio if your protocol requires it; Vellacord "
              "never deletes it for you.");
    EXPECT_EQ(consentediting::retentionNoticeText({Kind::needsConsentDate, std::nullopt}, ""),
              "Set the consent date to get a reminder date.");
}

TEST(ExportFormats, OneTableGivesNamesTitlesAndLogLabels) {
    EXPECT_EQ(allExportFormats.size(), 9u);
    // Going there and back for each format also proves that no two share a raw value or a log id,
    // since a shared one could lead back to only one of them.
    for (ExportFormat format : allExportFormats) {
        EXPECT_EQ(fromRawValue<ExportFormat>(rawValue(format)), format);
        EXPECT_EQ(exportFormatForLogID(exportFormatLogID(format)), format);
    }
    EXPECT_EQ(rawValue(ExportFormat::nvivo), "NVivo");
    EXPECT_EQ(exportFormatTitle(ExportFormat::nvivo), "NVivo (tab-separated text)");
    EXPECT_EQ(exportFormatExtension(ExportFormat::atlasti), "vtt");
    // The lookup is exact and does not ignore case.
    EXPECT_FALSE(fromRawValue<ExportFormat>("word document"));
    EXPECT_EQ(exportLogLabel("docx"), "Word document");
    EXPECT_EQ(exportLogLabel("json-redacted"), "Redacted copy (JSON)");
    // An id missing from the table is shown as it stands, so a log entry of an unknown format
    // still has a label.
    EXPECT_EQ(exportLogLabel("pdf-archive"), "pdf-archive");
    EXPECT_EQ(exportLogLabel("dedoose"), "Dedoose (Word document)");
}

} // namespace
} // namespace vellacord
