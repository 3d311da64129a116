/*
 * Checks a review document as stored data: what a new one holds, how it is read from and written
 * to JSON, how it is saved to disk, and when two are equal. Reading accepts a full document or a
 * bare transcript, and writing must give the same bytes for the same content. Some tests work on
 * fixtures and strings in memory, others save files beneath a temporary home folder. One richly
 * filled sample document is the common starting point for the round-trip, saving and equality
 * tests.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>
#include <sys/stat.h>

#include "CoreTestSupport.hpp"
#include "Platform/Foundation/FileIO.hpp"
#include "Platform/Foundation/Json.hpp"
#include "Platform/Foundation/StandardFolders.hpp"
#include "TestSupport/ScopedEnvironment.hpp"
#include "TestSupport/TemporaryDirectory.hpp"
#include "VellacordCore/Review/ReviewDocument.hpp"

namespace vellacord {
namespace {

using nlohmann::json;
using testing::fixture;
using testing::readFixture;
using testing::transcriptOf;
using testing::word;

class ReviewDocumentFiles : public ::testing::Test {
protected:
    // Declaration order matters: scopedHome reads this folder's path while it is built, and it is
    // destroyed before the folder is.
    testsupport::TemporaryDirectory home{"vellacord-document"};
    testsupport::ScopedHome scopedHome{home.path().string()};

    // Creates the folder as well, so the tests do not depend on save() making missing parent
    // folders.
    std::filesystem::path dataFolder() const {
        const auto folder = platform::StandardFolders::applicationData();
        platform::createDirectories(folder);
        return folder;
    }
    // The mask 0777 leaves the permission bits and drops the file type. A failed stat is reported
    // and gives 0, because info starts zeroed; an ASSERT could not be used here, as GoogleTest
    // allows it only in functions returning void.
    static unsigned mode(const std::filesystem::path& path) {
        struct stat info {};
        EXPECT_EQ(::stat(path.c_str(), &info), 0);
        return info.st_mode & 0777;
    }
};

// Mixes accented, Chinese and emoji text, the emoji with a skin-tone modifier, so that round trips
// cover two-, three- and four-byte UTF-8. Two calls must build equal documents, since one test
// compares their bytes.
ReviewDocument sampleDocument() {
    ReviewDocument document(transcriptOf({word(0, 0.4, "Jos\u00e9", "1"), word(0.5, 0.9, "\u4F60\u597D", "You"),
                                          word(1.0, 1.3, "\U0001F44D\U0001F3FD", "You")}),
                            "/home/anna/Interviews/interview.m4a");
    document.speakerNames = {{"1", "Jos\u00e9 P\u00e9rez"}};
    document.keep = {"santiago"};
    document.remove = {{"Project Falcon", IdentifierKind::organization}};
    document.dismissed = {"person:anna"};
    // The first word starts at 0 s, hence the key 0.
    document.decisions = {{"0|person:jos\u00e9", ReviewDocument::Decision::redact}};
    document.draftSummary = DraftSummary{"Overview.", {{"Intro", 0, ""}}, {{"\u4F60\u597D", 0.5, "You"}}};
    // Given in descending order on purpose: setPauses sorts, and the written file is expected to
    // hold 1.25 before 4.5.
    document.setPauses({4.5, 1.25});
    // This creates the consent record; nothing else in the sample does, and later tests
    // dereference it.
    document.noteTranscribed("Parakeet", platform::Date{794395800});
    return document;
}

TEST(ReviewDocument, NewDocumentStartsEmptyWithTheDefaultKinds) {
    const ReviewDocument document(transcriptOf({word(0, 1, "hi")}), "/a/b.m4a");
    EXPECT_EQ(document.audioPath, "/a/b.m4a");
    EXPECT_TRUE(document.speakerNames.empty() && document.keep.empty() && document.remove.empty() &&
                document.dismissed.empty() && document.decisions.empty());
    EXPECT_EQ(document.kinds, IdentifierKinds::defaults());
    EXPECT_FALSE(document.draftSummary || document.recordingPauses || document.consent);
    // The cache exists from the start but has no signature, since building a document runs no
    // detection.
    ASSERT_TRUE(document.cache);
    EXPECT_FALSE(document.cache->signature.has_value());
}

TEST(ReviewDocument, MinimalFileReadsWithDefaultsAndWritesTheSevenAlwaysWrittenKeys) {
    const auto document = ReviewDocument::decode(readFixture("minimal.vellacord.json"));
    EXPECT_EQ(document.transcript.words.size(), 2u);
    EXPECT_EQ(document.kinds, IdentifierKinds::defaults());
    EXPECT_FALSE(document.audioPath || document.draftSummary || document.recordingPauses || document.consent);

    const auto written = json::parse(document.encoded());
    std::vector<std::string> keys;
    // nlohmann's default object type iterates in key order, so this list shows which keys are
    // present and not the order in which they stand in the file.
    for (const auto& item : written.items()) keys.push_back(item.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"decisions", "dismissed", "keep", "kinds", "remove", "speakerNames",
                                              "transcript"}));
    // Empty collections are written as empty objects or arrays, whereas absent optional values get
    // no key.
    EXPECT_EQ(written["speakerNames"], json::object());
    EXPECT_EQ(written["keep"], json::array());
    // The default kinds are written out in full, although the file that was read did not name
    // them.
    EXPECT_EQ(written["kinds"].size(), 9u);
}

TEST(ReviewDocument, FullHandWrittenFileReadsEveryField) {
    const auto document = ReviewDocument::decode(readFixture("full.vellacord.json"));
    EXPECT_EQ(document.audioPath, "/home/anna/Interviews/Entrevista Jos\u00e9.m4a");
    EXPECT_EQ(document.speakerNames.at("1"), "Jos\u00e9 P\u00e9rez");
    EXPECT_EQ(document.name(std::string("You")), "Interviewer");
    EXPECT_EQ(document.keep, (TextSet{"acme", "santiago"}));
    EXPECT_EQ(document.remove.at("\u00d1u\u00f1oa"), IdentifierKind::place);
    // Keys compare canonically: a decomposed spelling finds the stored one.
    EXPECT_EQ(document.remove.at("N\u0303un\u0303oa"), IdentifierKind::place);
    EXPECT_EQ(document.kinds, (std::set<IdentifierKind>{IdentifierKind::person, IdentifierKind::place, IdentifierKind::date}));
    EXPECT_EQ(document.decisions.at("0|person:jos\u00e9"), ReviewDocument::Decision::keep);
    // setPauses would turn 12.5 and 3 around, so reading has to store the list without going
    // through it.
    EXPECT_EQ(document.pauses(), (std::vector<double>{12.5, 3})); // the file's order is kept
    ASSERT_TRUE(document.draftSummary);
    EXPECT_EQ(document.draftSummary->quotes.at(1).text, "\U0001F44D\U0001F3FD great");
    EXPECT_FALSE(document.draftSummary->quotes.at(1).speaker);
    // The warnings are optional, and an empty list that was written must come back as an empty
    // list, not as absent.
    EXPECT_EQ(document.draftSummary->warnings, std::vector<std::string>{});
    EXPECT_EQ(document.draftSummary->usedRedactedText, false);
    ASSERT_TRUE(document.consent);
    EXPECT_EQ(document.consent->method, ConsentRecord::Method::written);
    EXPECT_EQ(document.consent->retentionDays, 30);
    // The quarter second checks that dates keep their fractions.
    EXPECT_EQ(document.consent->redactedAt, platform::Date{794577600.25});
    EXPECT_EQ(document.consent->exports, (std::vector<ConsentRecord::Export>{{"docx", platform::Date{794491200}}}));
    EXPECT_EQ(document.transcript.language, (TranscriptLanguage{"es", "es", 0.97}));
    EXPECT_EQ(document.transcript.words.at(4).text, "\u6211\u4EEC\u642C\u5BB6\u4E86");

    // Written back and read again, nothing changes; a second write gives the same bytes.
    const std::string bytes = document.encoded();
    // Both comparisons are needed. Equality treats canonically equivalent spellings as the same
    // and ignores the cache, so a changed spelling would show up in the bytes alone.
    const auto again = ReviewDocument::decode(bytes);
    EXPECT_EQ(again, document);
    EXPECT_EQ(again.encoded(), bytes);
}

TEST(ReviewDocument, UnknownKeysAreIgnoredAndNullsReadAsAbsent) {
    const auto document = ReviewDocument::decode(readFixture("unknown-keys.vellacord.json"));
    EXPECT_EQ(document.transcript.words.at(0).speaker, "You");
    EXPECT_FALSE(document.transcript.words.at(1).speaker);
    EXPECT_EQ(document.transcript.language, (TranscriptLanguage{std::nullopt, "en", std::nullopt}));
    EXPECT_EQ(document.kinds, IdentifierKinds::defaults()); // "kinds": null
    EXPECT_TRUE(document.decisions.empty());
    EXPECT_FALSE(document.recordingPauses); // "pauses": []
    // An unknown method costs that one field, and the consent flag beside it is still read. An
    // unknown kind, by contrast, makes the whole document unreadable.
    ASSERT_TRUE(document.consent);
    EXPECT_TRUE(document.consent->consentRecorded);
    EXPECT_FALSE(document.consent->method); // "Verbal" is not a raw value
    ASSERT_TRUE(document.draftSummary);
    EXPECT_EQ(document.draftSummary->topics.at(0).title, "Hi");

    const auto written = json::parse(document.encoded());
    // What was ignored or read as absent is not written back, so opening and saving a file does
    // not carry its unknown keys along.
    EXPECT_FALSE(written.contains("version"));
    EXPECT_FALSE(written.contains("pauses"));
    EXPECT_FALSE(written["transcript"]["words"][0].contains("confidence"));
}

TEST(ReviewDocument, CodeMadeDocumentsRoundTripByteStable) {
    const auto document = sampleDocument();
    const std::string bytes = document.encoded();
    const auto decoded = ReviewDocument::decode(bytes);
    EXPECT_EQ(decoded, document);
    EXPECT_EQ(decoded.encoded(), bytes);
    // A second sample built from scratch gives the same bytes, so the output depends on content
    // and not on the time or on which cache object is attached.
    EXPECT_EQ(sampleDocument().encoded(), bytes);

    // Top-level keys in sorted order; dates are seconds since 2001 as numbers.
    const auto written = json::parse(bytes);
    std::vector<std::string> keys;
    for (const auto& item : written.items()) keys.push_back(item.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"audioPath", "consent", "decisions", "dismissed", "draftSummary",
                                              "keep", "kinds", "pauses", "remove", "speakerNames", "transcript"}));
    EXPECT_EQ(written["consent"]["transcribedAt"], 794395800.0);
    EXPECT_EQ(written["pauses"], json::parse("[1.25, 4.5]"));
    // The file's writing style: " : " after every key, "/" escaped inside strings.
    EXPECT_NE(bytes.find("\n  \"audioPath\" : \"\\/home\\/anna\\/Interviews\\/interview.m4a\",\n"), std::string::npos)
        << bytes.substr(0, 200);
    // Searches for a quote followed directly by a colon and a space, the more usual JSON style. A
    // text value containing that sequence would match too, so the sample must not include one.
    EXPECT_EQ(bytes.find("\": "), std::string::npos);
    // The escaped slash is just another JSON spelling of "/", so parsing gives back the plain
    // path.
    EXPECT_EQ(written["audioPath"], "/home/anna/Interviews/interview.m4a");
}

TEST(ReviewDocument, KindsAndPausesKeepTheirEmptyAndAbsentForms) {
    const std::string transcript = R"("transcript":{"source":"a","locale":"en","engine":"e","segments":[],"words":[]})";
    // An explicit empty list means that no kinds are looked for, while a missing key means the
    // defaults. The empty array must therefore be written out, or reopening would switch the
    // default kinds on.
    const auto noKinds = ReviewDocument::decode("{" + transcript + R"(,"kinds":[]})");
    EXPECT_TRUE(noKinds.kinds.empty());
    EXPECT_EQ(json::parse(noKinds.encoded())["kinds"], json::array());

    auto document = ReviewDocument::decode("{" + transcript + R"(,"pauses":[]})");
    EXPECT_FALSE(document.recordingPauses);
    document.setPauses({5, 2});
    EXPECT_EQ(document.recordingPauses, (std::vector<double>{2, 5}));
    // Sorting gives 1, 2, 5 and then the two NaN values, so index 2 holds 5. A plain less-than is
    // no valid ordering for std::sort once NaN is present, so these values need separate handling.
    document.setPauses({5, std::nan(""), 2, std::nan(""), 1});
    EXPECT_EQ(document.pauses().at(2), 5);
    EXPECT_TRUE(std::isnan(document.pauses().at(3)) && std::isnan(document.pauses().at(4)));
    // Setting an empty list returns to the absent form, and the key disappears from the file.
    document.setPauses({});
    EXPECT_FALSE(document.recordingPauses);
    EXPECT_TRUE(document.pauses().empty());
    EXPECT_FALSE(json::parse(document.encoded()).contains("pauses"));

    const auto nullSummary = ReviewDocument::decode("{" + transcript + R"(,"draftSummary":null,"consent":null})");
    EXPECT_FALSE(nullSummary.draftSummary || nullSummary.consent);
}

TEST(ReviewDocument, BareTranscriptOpensAsANewDocument) {
    // The fixture holds a transcript without the document around it; what a transcript cannot
    // supply gets the values of a new document.
    const auto document = ReviewDocument::decode(readFixture("bare-transcript.redacted.json"));
    EXPECT_FALSE(document.audioPath);
    EXPECT_TRUE(document.transcript.isRedacted());
    EXPECT_EQ(document.transcript.words.at(1).text, "[PERSON 1]");
    EXPECT_EQ(document.kinds, IdentifierKinds::defaults());
}

TEST(ReviewDocument, UnreadableDocumentsReportTheBareTranscriptError) {
    struct Case {
        std::string fixture;
        std::string message;
    };
    // Even the file whose fault is a bad decision reports the missing "source". When reading as a
    // document fails, the content is tried as a bare transcript, and the error of that second
    // attempt is the one that gets out.
    const std::vector<Case> cases = {
        {"bad-decision.vellacord.json", "No value for the key \"source\""},
        {"foreign.json", "No value for the key \"source\""},
        {"damaged.vellacord.json", "not valid JSON"},
    };
    for (const auto& c : cases) {
        // The message is checked as well as the type, so the exception is caught by hand, and a
        // load that succeeds has to be failed explicitly.
        try {
            ReviewDocument::load(fixture(c.fixture));
            ADD_FAILURE() << c.fixture << " was read";
        } catch (const platform::JsonError& error) {
            EXPECT_NE(std::string(error.what()).find(c.message), std::string::npos) << error.what();
        }
    }
    // Strictness under known keys: each of these makes the object unreadable as a document.
    const std::string transcript = R"("transcript":{"source":"a","locale":"en","engine":"e","segments":[],"words":[]})";
    // The same transcript text decodes without error in an earlier test, so each failure comes
    // from the added key. Raw values must match exactly: "PERSON" is refused although "person" is
    // a kind.
    for (const std::string extra : {R"("kinds":["person","ID"])", R"("remove":{"x":"PERSON"})", R"("keep":"x")",
                                    R"("speakerNames":{"1":2})", R"("pauses":["1"])", R"("audioPath":7)",
                                    R"("consent":{"consentRecorded":"yes"})", R"("consent":{"exports":[{"format":"md"}]})",
                                    R"("draftSummary":{"topics":[{"title":"t","startSeconds":1}]})"}) {
        EXPECT_THROW(ReviewDocument::fromJson(json::parse("{" + transcript + "," + extra + "}")), platform::JsonError)
            << extra;
    }
}

TEST_F(ReviewDocumentFiles, MissingFileThrowsTheFileError) {
    // An absent file and an unreadable one raise different types, so callers can tell them apart.
    EXPECT_THROW(ReviewDocument::load(home / "missing.vellacord.json"), platform::FileError);
}

TEST_F(ReviewDocumentFiles, SavesOwnerOnlyWhereverItIsSaved) {
    const auto document = sampleDocument();
    const auto inside = dataFolder() / "interview.vellacord.json";
    document.save(inside);
    EXPECT_EQ(mode(inside), 0600u);
    EXPECT_EQ(ReviewDocument::load(inside), document);

    const auto outside = home / "Documents" / "interview.vellacord.json";
    platform::createDirectories(outside.parent_path());
    {
        // Under umask 022 a file created with the usual 0666 would end up as 0644, readable by
        // others. The expected 0600 therefore has to be set by save() itself.
        const testsupport::ScopedUmask umask(022);
        document.save(outside);
    }
    EXPECT_EQ(mode(outside), 0600u) << "the identifiers are in clear, whatever the umask";
    // The location affects neither the content nor its formatting.
    EXPECT_EQ(platform::readFileContents(outside), platform::readFileContents(inside));
    // A file that was readable by others before is no longer once saved again.
    ::chmod(outside.c_str(), 0644);
    document.save(outside);
    EXPECT_EQ(mode(outside), 0600u);
    // No temporary files are left beside the targets.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(inside.parent_path()), {}), 1);
}

TEST_F(ReviewDocumentFiles, NonFiniteTimesAreRefusedAndTheOldFileStays) {
    const auto path = dataFolder() / "interview.vellacord.json";
    auto document = sampleDocument();
    document.save(path);
    const std::string before = platform::readFileContents(path);

    // JSON has no number for NaN or infinity, so saving has to fail instead of writing something
    // that could not be read back as a time.
    const double bad[] = {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()};
    for (const double value : bad) {
        // Each of the three places starts from an intact copy, so one bad value at a time is the
        // cause of the refusal.
        auto broken = document;
        broken.transcript.words[1].start = value;
        EXPECT_THROW(broken.save(path), platform::JsonError);
        broken = document;
        broken.setPauses({value});
        EXPECT_THROW(broken.save(path), platform::JsonError);
        broken = document;
        broken.consent->transcribedAt = platform::Date{value};
        EXPECT_THROW(broken.save(path), platform::JsonError);
    }
    // After six refused saves, two values in three places, the earlier bytes are intact and the
    // folder still has one entry. A refusal therefore neither touches the target nor leaves a
    // partial file beside it.
    EXPECT_EQ(platform::readFileContents(path), before);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(path.parent_path()), {}), 1);
}

TEST_F(ReviewDocumentFiles, ADamagedFileIsNeverOverwrittenByLoading) {
    const auto path = dataFolder() / "damaged.vellacord.json";
    const std::string damaged = readFixture("damaged.vellacord.json");
    // Written directly, since save() produces well-formed JSON and could not create this content.
    platform::writeFileAtomically(path, damaged);
    EXPECT_THROW(ReviewDocument::load(path), platform::JsonError);
    EXPECT_EQ(platform::readFileContents(path), damaged);
}

TEST(ReviewDocument, EqualityIgnoresTheSharedCache) {
    const auto document = sampleDocument();
    auto copy = document;
    EXPECT_EQ(copy.cache, document.cache); // copies share one cache
    // The copy needs its own cache before the next two lines; writing through the shared pointer
    // would change the original's cache as well and prove nothing.
    copy.cache = std::make_shared<DetectionCache>();
    copy.cache->signature = 42;
    copy.cache->value.push_back(Finding{IdentifierKind::person, {0, 1}, "Jos\u00e9"});
    EXPECT_EQ(copy, document);

    struct Change {
        const char* name;
        std::function<void(ReviewDocument&)> apply;
    };
    // Each entry changes a single field. Inserting the date kind is a change because the defaults,
    // which the sample uses, do not include it.
    const std::vector<Change> changes = {
        {"audio path", [](ReviewDocument& d) { d.audioPath.reset(); }},
        {"speaker name", [](ReviewDocument& d) { d.speakerNames["1"] = "Other"; }},
        {"keep", [](ReviewDocument& d) { d.keep.insert("x"); }},
        {"remove kind", [](ReviewDocument& d) { d.remove["Project Falcon"] = IdentifierKind::place; }},
        {"dismissed", [](ReviewDocument& d) { d.dismissed.clear(); }},
        {"kinds", [](ReviewDocument& d) { d.kinds.insert(IdentifierKind::date); }},
        {"decision", [](ReviewDocument& d) { d.decisions.begin()->second = ReviewDocument::Decision::keep; }},
        {"summary warnings", [](ReviewDocument& d) { d.draftSummary->warnings = std::vector<std::string>{}; }},
        {"pauses", [](ReviewDocument& d) { d.setPauses({1}); }},
        {"consent", [](ReviewDocument& d) { d.consent->consentRecorded = true; }},
        {"word", [](ReviewDocument& d) { d.transcript.words[0].end = 0.5; }},
    };
    // Starts from a fresh copy each time, so an earlier change cannot hide a field that the
    // comparison leaves out.
    for (const auto& change : changes) {
        auto changed = document;
        change.apply(changed);
        EXPECT_NE(changed, document) << change.name;
    }
    // Canonically equivalent texts are equal documents.
    auto decomposed = document;
    // Writes each accented letter as a base letter plus a combining accent, which differs in bytes
    // from the sample's single code points.
    decomposed.speakerNames = {{"1", "Jose\u0301 Pe\u0301rez"}};
    EXPECT_EQ(decomposed, document);
}

} // namespace
} // namespace vellacord
