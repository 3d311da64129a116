// The export sheet's rules and its action on real files: proposed names, the options each
// writer gets, the draft summary's way into Markdown, the key file, the processing log, and what
// a cancelled or failed export leaves behind.

#include "AppModelTestSupport.hpp"

#include <libxml/HTMLparser.h>

#include <nlohmann/json.hpp>

#include "Platform/Foundation/FileIO.hpp"
#include "TestSupport/ScopedEnvironment.hpp"
#include "TestSupport/Subtitles/SubtitleDemux.hpp"
#include "VellacordCore/Export/ExportSheetState.hpp"
#include "VellacordCore/Tests/WordTestSupport.hpp"

namespace vellacord {
namespace {

namespace fs = std::filesystem;
using testing::ControllerRig;

// A rig with one temporary folder and one sheet state for the whole test. Because the state is
// kept between calls to exportAs, a format, a toggle or an error set by one export is still there
// for the next, so a test has to change or reset what it does not want carried over.
struct ExportRig : ControllerRig {
    testsupport::TemporaryDirectory folder;
    ExportSheetState state;

    /// Answers the save dialog with `name` in the rig's folder and presses "Export…".
    ExportOutcome exportAs(const fs::path& target) {
        // The answer has to be queued before the call, since the export takes it while it runs.
        // With nothing queued the outcome is cancelled, which is how the cancel test gets its
        // result.
        panels->saveAnswers.push_back(target);
        const ExportOutcome outcome = model->exportDocument(state, exportClock);
        settle();
        return outcome;
    }
    // A fixed moment handed to exportDocument, so that a test can compare the logged date and
    // redactedAt with it exactly instead of allowing for the time the export took.
    platform::Date exportClock = platform::Date(800000000);
};

/// "anna", "bob" and "carl" marked as names; spoken by A, B and C, with a summary and consent.
ReviewDocument exportDocumentFixture(std::optional<bool> summaryFromReplacedText = true) {
    ReviewDocument document = testing::namesDocument();
    // The name has two dots on purpose: a proposed file name must drop the last extension only,
    // giving "team.interview.html" and not "team.html".
    document.transcript.source = "team.interview.m4a";
    // Speaker A's display name is also one of the marked names, so the tests can see that labels
    // go through the same replacement as the spoken words and come out as "[PERSON 1]".
    document.speakerNames["A"] = "anna";
    // The last argument has three states: made from replaced text, made from the original text, or
    // unknown when empty. The export rules treat unknown like the original text once identifiers
    // are removed.
    document.draftSummary = DraftSummary("They met in town.", {{"Meeting", 1, ""}}, {}, summaryFromReplacedText);
    ConsentRecord consent;
    consent.consentRecorded = true;
    consent.recordedBy = "Dr. Quill";
    consent.protocolReference = "IRB-77";
    document.consent = consent;
    return document;
}

// Counts the processing log, which lives inside the consent record, so a document without that
// record counts as zero. A document must be open, because doc() is dereferenced without a check.
std::size_t exportsLogged(const AppModel& model) {
    return model.doc()->consent ? model.doc()->consent->exports.size() : 0;
}

// Walks one state through the toggles in sequence, so each expectation depends on the assignments
// above it. The notes are optionals: an empty one means the sheet shows no note.
TEST(ExportSheetRulesTest, NotesFollowTheChoicesAndTheCounts) {
    ExportSheetState state;
    EXPECT_FALSE(ExportSheetRules::appendixNote(state)) << "no note while the appendix is off";
    state.includeConsent = true;
    EXPECT_TRUE(ExportSheetRules::appendixNote(state)->starts_with("The appendix lists whether consent was recorded"));
    // With identifiers kept, the note promises the consent record itself. With them removed, it
    // promises only whether consent was recorded, in line with the appendix checked further down,
    // which then leaves out the recorder's name.
    state.removeIdentifiers = false;
    EXPECT_TRUE(ExportSheetRules::appendixNote(state)->starts_with("The appendix lists the consent record"));
    state.format = ExportFormat::srt;
    EXPECT_EQ(ExportSheetRules::appendixNote(state), "Subtitles, NVivo and ATLAS.ti files take no appendix.");
    state.includeConsent = false;
    EXPECT_FALSE(ExportSheetRules::appendixNote(state)) << "the toggle is kept, the note follows it";

    ExportSheetState replacing;
    // The counts are the total, then replaced, left in and undecided: 4 = 3 + 1 + 0 here and 5 = 3
    // + 0 + 2 below. The note quotes the last three, and the button title appears only when the
    // last one is above zero.
    const ReviewDocument::ReviewSummary decided{4, 3, 1, 0};
    EXPECT_TRUE(ExportSheetRules::identifierNote(replacing, decided)
                    ->starts_with("3 replaced, 1 left in, 0 not yet reviewed (these will be replaced). The key"));
    EXPECT_FALSE(ExportSheetRules::markRemainingTitle(replacing, decided));
    const ReviewDocument::ReviewSummary undecided{5, 3, 0, 2};
    EXPECT_EQ(ExportSheetRules::markRemainingTitle(replacing, undecided), "Mark the 2 remaining as replace");
    // Two findings are still undecided, yet both texts disappear: once identifiers stay in the
    // file, there is nothing left to decide for this export.
    replacing.removeIdentifiers = false;
    EXPECT_FALSE(ExportSheetRules::identifierNote(replacing, undecided));
    EXPECT_FALSE(ExportSheetRules::markRemainingTitle(replacing, undecided));

    // The expected text is exactly 30 characters long, so the cut has to change together with it.
    // The optional is dereferenced directly, which relies on NVivo having instructions.
    EXPECT_EQ(importInstructions(ExportFormat::nvivo)->substr(0, 30), "In NVivo for Windows, open the");
    EXPECT_TRUE(importInstructions(ExportFormat::atlasti));
    EXPECT_TRUE(importInstructions(ExportFormat::dedoose));
    for (ExportFormat format : {ExportFormat::html, ExportFormat::md, ExportFormat::vtt})
        EXPECT_FALSE(importInstructions(format));
}

// Covers the texts that depend on the open document, including the case of no document, where the
// title placeholder is an empty string and the caption limits fall back to 42 characters.
TEST(ExportSheetRulesTest, TitlePlaceholderAndSubtitleLimits) {
    ExportSheetState state;
    const ReviewDocument document = exportDocumentFixture();
    // While identifiers are removed, the placeholder must not be the source's file name, because
    // that name can itself identify someone. It shows up again as soon as identifiers are kept.
    EXPECT_EQ(ExportSheetRules::titlePlaceholder(state, &document), "Redacted transcript");
    state.removeIdentifiers = false;
    EXPECT_EQ(ExportSheetRules::titlePlaceholder(state, &document), "team.interview.m4a");
    EXPECT_EQ(ExportSheetRules::titlePlaceholder(state, nullptr), "");

    EXPECT_EQ(ExportSheetRules::captionStyleTitle(CaptionStyle::standard, nullptr), "Two lines, up to 42 characters");
    EXPECT_EQ(ExportSheetRules::captionStyleTitle(CaptionStyle::oneLine, &document), "One line, up to 32 characters");
    EXPECT_EQ(ExportSheetRules::captionStyleTitle(CaptionStyle::segments, nullptr), "One cue per segment");
    // Japanese characters take two display units each, so a 32-unit line holds 16 of them. Both
    // styles therefore show 16 here, where English text gets 42 and 32.
    Transcript japanese = testing::transcriptOf({testing::word(0, 1, "今日は"), testing::word(1, 2, "いい天気ですね")});
    japanese.locale = "ja-JP";
    const ReviewDocument japaneseDocument(japanese);
    EXPECT_EQ(ExportSheetRules::captionStyleTitle(CaptionStyle::standard, &japaneseDocument),
              "Two lines, up to 16 characters");
    EXPECT_EQ(ExportSheetRules::captionStyleTitle(CaptionStyle::oneLine, &japaneseDocument),
              "One line, up to 16 characters");
}

// Runs each combination through two separate paths, the rule that picks the sheet's row and the
// file that is really written, so the sheet cannot promise something the writer does not do.
TEST(ExportSheetRulesTest, TheSummaryRowAndWhatMarkdownCarries) {
    // The row and the outcome are separate expectations because they can differ: with the toggle
    // shown but switched off, the row is still toggle while the summary stays out of the file.
    struct Case {
        ExportFormat format;
        std::optional<bool> madeFromReplacedText;
        bool removeIdentifiers;
        bool includeSummary;
        ExportSummaryRow row;
        bool included;
    };
    // With identifiers removed, only a summary known to come from replaced text may go in; false
    // and unknown both give the note, even though includeSummary is on. With identifiers kept, the
    // origin no longer matters. Formats other than Markdown hide the row and leave the summary
    // out.
    const std::vector<Case> cases = {
        {ExportFormat::md, true, true, true, ExportSummaryRow::toggle, true},
        {ExportFormat::md, true, true, false, ExportSummaryRow::toggle, false},
        {ExportFormat::md, false, true, true, ExportSummaryRow::leftOutNote, false},
        {ExportFormat::md, std::nullopt, true, true, ExportSummaryRow::leftOutNote, false},
        {ExportFormat::md, false, false, true, ExportSummaryRow::toggle, true},
        {ExportFormat::md, std::nullopt, false, true, ExportSummaryRow::toggle, true},
        {ExportFormat::html, true, false, true, ExportSummaryRow::hidden, false},
        {ExportFormat::txt, true, true, true, ExportSummaryRow::hidden, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(rawValue(c.format)) + " replaced text " +
                     (c.madeFromReplacedText ? std::to_string(*c.madeFromReplacedText) : "unknown") + " removing " +
                     std::to_string(c.removeIdentifiers) + " include " + std::to_string(c.includeSummary));
        ExportSheetState state;
        state.format = c.format;
        state.removeIdentifiers = c.removeIdentifiers;
        state.includeSummary = c.includeSummary;
        const ReviewDocument document = exportDocumentFixture(c.madeFromReplacedText);
        EXPECT_EQ(ExportSheetRules::summaryRow(state, &document), c.row);
        const std::string file = prepareExport(state, document, platform::Date(0)).contents(c.format);
        EXPECT_EQ(file.find("They met in town.") != std::string::npos, c.included);
    }
    ExportSheetState state;
    state.format = ExportFormat::md;
    EXPECT_EQ(ExportSheetRules::summaryRow(state, nullptr), ExportSummaryRow::hidden);
    // A document that has no summary hides the row just as a missing document does, even for
    // Markdown.
    const ReviewDocument without(testing::transcriptOf({testing::word(0, 1, "hello")}));
    EXPECT_EQ(ExportSheetRules::summaryRow(state, &without), ExportSummaryRow::hidden);
}

// Prepares the same document several times from one changing state. The options must carry the
// sheet's values even when the chosen format has no use for them; the appendix is the exception,
// and is settled by format at the end.
TEST(ExportSheetRulesTest, EveryValueReachesTheOptionsWhateverTheFormat) {
    const ReviewDocument document = exportDocumentFixture();
    ExportSheetState state;
    state.format = ExportFormat::html;
    state.maxqda = true; // chosen for plain text, still set after switching to the web page
    state.themeName = "dark";
    state.timestamps = false;
    state.notice = false;
    // Only a truly empty title counts as not given. Spaces are passed on untrimmed, and the second
    // half clears the string to show the other case.
    state.title = "   ";
    state.captionStyle = CaptionStyle::oneLine;
    PreparedExport prepared = prepareExport(state, document, platform::Date(0));
    EXPECT_TRUE(prepared.options.maxqdaTimestamps);
    EXPECT_EQ(prepared.options.theme.name, "dark");
    EXPECT_FALSE(prepared.options.theme.showTimestamps);
    EXPECT_FALSE(prepared.options.theme.showDraftNotice);
    EXPECT_EQ(prepared.options.title, "   ") << "a title of spaces is a title";
    EXPECT_EQ(prepared.options.captionLayout, CaptionLayout::oneLine);
    EXPECT_FALSE(prepared.options.consentAppendix);
    EXPECT_EQ(prepared.options.speakerNames.at("A"), "[PERSON 1]") << "names are replaced like the words";
    EXPECT_EQ(prepared.transcript.words[1].text, "[PERSON 1]");
    // One code for each of anna, bob and carl. Speaker A's label reuses anna's code and does not
    // add a fourth.
    EXPECT_EQ(prepared.key.codes.size(), 3u);

    state.title.clear();
    // An unknown theme name must not fail the export. It falls back to "paper", which keeps a
    // state with an outdated name usable.
    state.themeName = "no such look";
    // This style makes one cue per segment and so has no line limits to pass on, which is why
    // captionLayout is expected to be empty instead of holding some default.
    state.captionStyle = CaptionStyle::segments;
    state.removeIdentifiers = false;
    prepared = prepareExport(state, document, platform::Date(0));
    EXPECT_FALSE(prepared.options.title) << "an empty title leaves the writer's own";
    EXPECT_EQ(prepared.options.theme.name, "paper");
    EXPECT_FALSE(prepared.options.captionLayout);
    EXPECT_EQ(prepared.options.speakerNames.at("A"), "anna");
    EXPECT_TRUE(prepared.key.codes.empty());

    // The appendix only for the formats that take one, in the form the identifier choice asks for.
    state.includeConsent = true;
    for (const auto& [format, removing, expectAppendix, expectRecorder] :
         std::vector<std::tuple<ExportFormat, bool, bool, bool>>{{ExportFormat::srt, false, false, false},
                                                                 {ExportFormat::nvivo, false, false, false},
                                                                 {ExportFormat::txt, false, true, true},
                                                                 {ExportFormat::txt, true, true, false}}) {
        SCOPED_TRACE(std::string(rawValue(format)) + (removing ? " replaced" : " kept"));
        state.format = format;
        state.removeIdentifiers = removing;
        prepared = prepareExport(state, document, platform::Date(0));
        // This stops the test when the option is wrong, since the two searches of the written file
        // below would then only repeat the same failure. They check that the heading follows the
        // option and that the recorder's name appears only with identifiers kept.
        ASSERT_EQ(prepared.options.consentAppendix.has_value(), expectAppendix);
        const std::string file = prepared.contents(format);
        EXPECT_EQ(file.find("Consent and processing") != std::string::npos, expectAppendix);
        EXPECT_EQ(file.find("Dr. Quill") != std::string::npos, expectRecorder);
    }
}

// Each of the nine formats, exported with identifiers kept, opens in its reader; the dialog
// proposes the source's name with the format's extension and the log keeps the format's id.
TEST(ExportActionTest, EveryFormatWritesAFileItsReaderOpensAndLogsItsID) {
    // One rig serves all nine formats, so the log grows by one entry per export and the count at
    // the end also shows that none was skipped or logged twice.
    ExportRig rig;
    rig.model->setDoc(exportDocumentFixture());
    rig.settle();
    rig.state.removeIdentifiers = false;
    // Parses with libxml2 and without network access. The smart pointer frees the tree on each
    // path, and a failed parse gives null, which is tested before the root element is read.
    auto htmlOpens = [](const std::string& bytes) {
        std::unique_ptr<xmlDoc, decltype(&xmlFreeDoc)> page(
            htmlReadMemory(bytes.data(), static_cast<int>(bytes.size()), "page.html", "UTF-8",
                           HTML_PARSE_NONET | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING),
            xmlFreeDoc);
        return page && testing::nodeText(xmlDocGetRootElement(page.get())).find("anna met bob") != std::string::npos;
    };
    // The phrase has to lie within one paragraph, so text that the writer had spread over several
    // paragraphs would not pass.
    auto wordOpens = [](const std::string& bytes) {
        const auto paragraphs = testing::wordParagraphs(Bytes(bytes.begin(), bytes.end()));
        return std::any_of(paragraphs.begin(), paragraphs.end(),
                           [](const std::string& p) { return p.find("anna met bob") != std::string::npos; });
    };
    // Returns a check bound to one demuxer. The emptiness test must come first, because front() on
    // an empty list is undefined. The first cue has to start at 0 ms, like the first spoken word.
    auto cuesOpen = [](const char* demuxer) {
        return [demuxer](const std::string& bytes) {
            const auto cues = testsupport::demuxSubtitles(bytes, demuxer);
            return !cues.empty() && cues.front().startMs == 0;
        };
    };
    // The prefix is captured by value because the returned check outlives this call's parameter.
    // The prefix tells Markdown's heading from plain text's draft notice, and the phrase shows
    // that the words followed it.
    auto textHolds = [](std::string first) {
        return [first](const std::string& bytes) {
            return bytes.starts_with(first) && bytes.find("anna met bob") != std::string::npos;
        };
    };
    // Tab-separated rows of time span, speaker and text.
    auto rowsOpen = [](const std::string& bytes) {
        // If there is no line break, find returns npos and substr takes the whole file, so a file
        // with a single unterminated row is still checked.
        const std::string firstRow = bytes.substr(0, bytes.find('\n'));
        // Two tabs make exactly three columns. The start of the row, the time span, is left
        // unchecked apart from its place before the first tab.
        return std::count(firstRow.begin(), firstRow.end(), '\t') == 2 && firstRow.ends_with("\tanna\tso anna met bob in town");
    };
    struct Case {
        ExportFormat format;
        std::string proposed;
        std::string logID;
        std::function<bool(const std::string&)> opens;
    };
    // Three formats share an extension with another one: NVivo with plain text, ATLAS.ti with
    // WebVTT and Dedoose with Word. The proposed name cannot tell them apart, so the log must keep
    // the format's own id.
    const std::vector<Case> cases = {
        {ExportFormat::html, "team.interview.html", "html", htmlOpens},
        {ExportFormat::docx, "team.interview.docx", "docx", wordOpens},
        {ExportFormat::md, "team.interview.md", "md", textHolds("# team")},
        {ExportFormat::txt, "team.interview.txt", "txt", textHolds("Draft machine transcript.")},
        {ExportFormat::vtt, "team.interview.vtt", "vtt", cuesOpen("webvtt")},
        {ExportFormat::srt, "team.interview.srt", "srt", cuesOpen("srt")},
        {ExportFormat::nvivo, "team.interview.txt", "nvivo", rowsOpen},
        {ExportFormat::atlasti, "team.interview.vtt", "atlasti", cuesOpen("webvtt")},
        {ExportFormat::dedoose, "team.interview.docx", "dedoose", wordOpens},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.logID);
        rig.state.format = c.format;
        // The id is part of the file name because of those shared extensions; without it a later
        // export would overwrite an earlier one in the same folder.
        const fs::path target = rig.folder / ("out-" + c.logID + "." + std::string(exportFormatExtension(c.format)));
        ASSERT_EQ(rig.exportAs(target), ExportOutcome::exported);
        // Comparing with a request that has only its name set also proves that the other fields
        // still hold their defaults, which separate checks would not do for a field added later.
        SavePanelRequest nameOnly;
        nameOnly.proposedName = c.proposed;
        EXPECT_EQ(rig.panels->saveRequests.back(), nameOnly) << "the name only: no types, folder or message";
        const std::string bytes = platform::readFileContents(target);
        EXPECT_TRUE(c.opens(bytes)) << bytes.substr(0, 200);
        EXPECT_EQ(rig.model->doc()->consent->exports.back().format, c.logID);
        EXPECT_EQ(rig.model->doc()->consent->exports.back().date, rig.exportClock);
        EXPECT_FALSE(fs::exists(RedactionKey::keyFileLocation(target))) << "no key while identifiers are kept";
    }
    EXPECT_EQ(exportsLogged(*rig.model), 9u);
    // Exports that keep identifiers are logged but must not mark the document as redacted, even
    // after nine of them.
    EXPECT_FALSE(rig.model->doc()->consent->redactedAt);
    EXPECT_FALSE(rig.state.error);

    // A source without a dot is proposed whole.
    rig.model->edit([](ReviewDocument& d) { d.transcript.source = "interview"; });
    rig.state.format = ExportFormat::md;
    rig.exportAs(rig.folder / "x.md");
    EXPECT_EQ(rig.panels->saveRequests.back().proposedName, "interview.md");
}

// Follows three exports from one document: with codes, with nothing to replace, and with
// identifiers kept. File modes are part of the expectation, since the key and the full transcript
// both reveal who was speaking.
TEST(ExportActionTest, ReplacedIdentifiersGoWithAnOwnerOnlyKeyBesideTheExport) {
    // The mask is pinned so that the modes do not depend on the machine running the test: 0666
    // with 022 taken away gives the 0644 expected for the redacted file, while the key must be
    // 0600 regardless.
    const testsupport::ScopedUmask umask(022);
    ExportRig rig;
    rig.model->setDoc(exportDocumentFixture());
    rig.settle();
    rig.state.format = ExportFormat::md;
    const fs::path target = rig.folder / "Redacted transcript.md";
    ASSERT_EQ(rig.exportAs(target), ExportOutcome::exported);
    EXPECT_EQ(rig.panels->saveRequests.back().proposedName, "Redacted transcript.md");

    const std::string markdown = platform::readFileContents(target);
    for (const char* name : {"anna", "bob", "carl"}) EXPECT_EQ(markdown.find(name), std::string::npos) << name;
    EXPECT_NE(markdown.find("[PERSON 2]"), std::string::npos);
    EXPECT_NE(markdown.find("They met in town."), std::string::npos) << "made from the replaced text, so it goes in";

    // The key's name is the export's name with its last extension replaced, so ".md" becomes
    // ".key.json" and the two files sort side by side.
    const fs::path keyFile = rig.folder / "Redacted transcript.key.json";
    EXPECT_EQ(testing::modeOf(keyFile), 0600u);
    EXPECT_EQ(testing::modeOf(target), 0644u) << "the redacted export follows the umask";
    const auto key = nlohmann::json::parse(platform::readFileContents(keyFile));
    // The key maps from the kind and the name to the code, so a reader can look up which code a
    // person was given.
    EXPECT_EQ(key["codes"]["person:anna"], "[PERSON 1]");
    EXPECT_EQ(key["codes"].size(), 3u);
    const auto& consent = *rig.model->doc()->consent;
    EXPECT_EQ(consent.exports.back().format, "md");
    EXPECT_EQ(consent.redactedAt, rig.exportClock);

    // Nothing to replace still writes the key, with no codes; a name without an extension gets
    // ".key.json" appended.
    rig.model->edit([](ReviewDocument& d) { d.speakerNames.clear(); });
    // With the speaker names cleared above, deciding keep for each finding leaves the export
    // without a single code, although removeIdentifiers is still on. That choice alone is what
    // calls for a key file.
    for (const auto& finding : rig.model->findings())
        rig.model->decide(ReviewDocument::Decision::keep, finding, false);
    rig.settle();
    ASSERT_EQ(rig.exportAs(rig.folder / "Shared"), ExportOutcome::exported);
    // Comparing parsed values ignores spacing, but still requires the "codes" object to be present
    // and empty; a file holding just {} would fail.
    EXPECT_EQ(nlohmann::json::parse(platform::readFileContents(rig.folder / "Shared.key.json")),
              nlohmann::json::parse(R"({"codes": {}})"));

    // With the identifiers left in, the export is owner-only, even over a file others could read.
    rig.state.removeIdentifiers = false;
    const fs::path full = rig.folder / "Full transcript.md";
    platform::writeFileAtomically(full, "old");
    // Confirms the starting point. Without it, the 0600 check below could pass without showing
    // that the export tightened the mode of an existing file.
    ASSERT_EQ(testing::modeOf(full), 0644u);
    ASSERT_EQ(rig.exportAs(full), ExportOutcome::exported);
    EXPECT_NE(platform::readFileContents(full).find("anna"), std::string::npos);
    EXPECT_EQ(testing::modeOf(full), 0600u);
}

// Goes through the outcomes other than exported and shows that each leaves the document as it was.
// The copy taken at the start is compared again after the failures, so nothing in between may
// change the model on purpose.
TEST(ExportActionTest, CancelFailureAndRefusalWriteNoLogEntry) {
    ExportRig rig;
    AppModel& model = *rig.model;
    const fs::path documentFile = rig.folder / "doc.vellacord.json";
    // Saving and reopening gives the model a file of its own and no unsaved edits. The dirty check
    // and the refusal to overwrite the open transcript both need that.
    exportDocumentFixture().save(documentFile);
    model.open(documentFile);
    rig.settle();
    const ReviewDocument before = *model.doc();

    // Cancelled: nothing written, nothing said, the sheet stays.
    const auto filesBefore = std::distance(fs::directory_iterator(rig.folder.path()), fs::directory_iterator());
    // Called directly, because exportAs would queue an answer. The number of folder entries before
    // and after shows that not even a temporary file stays behind.
    EXPECT_EQ(model.exportDocument(rig.state), ExportOutcome::cancelled);
    EXPECT_EQ(std::distance(fs::directory_iterator(rig.folder.path()), fs::directory_iterator()), filesBefore);
    EXPECT_FALSE(rig.state.error);

    // A folder that is a regular file fails for root too.
    const fs::path underFile = rig.folder.write("plain file", "x") / "out.html";
    ASSERT_EQ(rig.exportAs(underFile), ExportOutcome::failed);
    ASSERT_TRUE(rig.state.error);
    EXPECT_TRUE(rig.state.error->starts_with(
        "Could not export. Check that the folder is writable and the disk has free space, then try again. Detail: "));
    // The prefix alone would leave the user without a cause, so the message has to be longer than
    // the prefix.
    EXPECT_GT(rig.state.error->size(), ExportSheetRules::failurePrefix.size()) << "the system's reason follows";
    EXPECT_EQ(*model.doc(), before);
    EXPECT_FALSE(model.isDirty());

    // The export is written, its key is not: the export stays, the log does not change.
    fs::create_directory(rig.folder / "Taken.key.json");
    // The earlier failure left its message in the shared state. Without this reset, the check for
    // an error below would pass even if the failed key write reported nothing.
    rig.state.error.reset();
    // A directory already sits where the key should go, so the key cannot be written. The export
    // file comes first and survives, but the outcome is failed and no log entry is made.
    ASSERT_EQ(rig.exportAs(rig.folder / "Taken.html"), ExportOutcome::failed);
    EXPECT_TRUE(rig.state.error);
    EXPECT_TRUE(fs::exists(rig.folder / "Taken.html"));
    EXPECT_EQ(*model.doc(), before);

    // Over the open document's own file: refused before anything is written.
    rig.state.removeIdentifiers = false;
    ASSERT_EQ(rig.exportAs(documentFile), ExportOutcome::failed);
    EXPECT_EQ(rig.state.error, "Choose another name: the export cannot replace the open transcript doc.vellacord.json.");
    // Loading the file again proves that the refusal came before any write: had the export
    // replaced the transcript, it would no longer load as the same document.
    EXPECT_EQ(ReviewDocument::load(documentFile), before);

    // No document: nothing is asked.
    model.setDoc(std::nullopt);
    // The count is taken after earlier exports have already asked, so the check compares with this
    // number and not with zero.
    const auto asked = rig.panels->saveRequests.size();
    EXPECT_EQ(model.exportDocument(rig.state), ExportOutcome::nothingOpen);
    EXPECT_EQ(rig.panels->saveRequests.size(), asked);
}

// Shows when the log entry reaches the disk. If the document had no unsaved edits, the export
// saves it along with the entry; if it had some, saving would also write edits the user has not
// chosen to save.
TEST(ExportActionTest, ACleanSavedDocumentIsSavedWithItsLogEntryAtOnce) {
    ExportRig rig;
    AppModel& model = *rig.model;
    const fs::path documentFile = rig.folder / "doc.vellacord.json";
    exportDocumentFixture().save(documentFile);
    model.open(documentFile);
    rig.settle();
    ASSERT_EQ(rig.exportAs(rig.folder / "a.txt"), ExportOutcome::exported);
    EXPECT_FALSE(model.isDirty());
    EXPECT_EQ(ReviewDocument::load(documentFile).consent->exports.size(), 1u);

    // With unsaved edits the entry joins them in memory only.
    model.edit([](ReviewDocument& d) { d.renameSpeaker("B", "Interviewer"); });
    ASSERT_EQ(rig.exportAs(rig.folder / "b.txt"), ExportOutcome::exported);
    EXPECT_TRUE(model.isDirty());
    EXPECT_EQ(exportsLogged(model), 2u);
    // Memory now holds two entries and the file still one. The second will reach the disk with the
    // next save of the document.
    EXPECT_EQ(ReviewDocument::load(documentFile).consent->exports.size(), 1u);
}

} // namespace
} // namespace vellacord
