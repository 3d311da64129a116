// Opening and saving review documents on real files, processing notes, the redacted copy and
// its key, and where files chosen in the open panel go.

#include "AppModelTestSupport.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "Platform/Foundation/FileIO.hpp"
#include "Platform/Foundation/FileType.hpp"
#include "Platform/NaturalLanguage/NLTagger.hpp"
#include "VellacordCore/OCR/OCRModel.hpp"
#include "VellacordCore/Transcription/DropRing/RingService.hpp"

namespace vellacord {
namespace {

namespace fs = std::filesystem;
using Decision = ReviewDocument::Decision;
using testing::ControllerRig;
using testing::namesDocument;
using testing::texts;

// A folder this process cannot write to, unless it runs as root, where no such folder exists.
struct ReadOnlyFolder {
    testsupport::TemporaryDirectory folder;
    // Read and execute without write lets the folder be entered and listed, but a file cannot be
    // created in it.
    ReadOnlyFolder() { fs::permissions(folder.path(), fs::perms::owner_read | fs::perms::owner_exec); }
    // The body runs before the member is destroyed, so the folder is writable again by the time
    // the temporary directory is torn down.
    ~ReadOnlyFolder() { fs::permissions(folder.path(), fs::perms::owner_all); }
    // Root passes over permission bits, so tests ask this before they expect a write here to fail.
    static bool enforced() { return ::geteuid() != 0; }
};

// The controller rig with a scratch folder of its own. As a member of the derived class the folder
// is destroyed before the base's model, which must therefore not need the files during its own
// teardown.
struct FilesRig : ControllerRig {
    using ControllerRig::ControllerRig;
    testsupport::TemporaryDirectory folder;

    // Goes through the document's own save, so the file has the format the model reads back. The
    // path is returned for comparison with `fileURL()`.
    fs::path writeDocument(const std::string& name, const ReviewDocument& document) {
        const fs::path path = folder / name;
        document.save(path);
        return path;
    }
};

// The file name's extension decides, not the content: "{}" in a .txt file goes to transcription
// although it is JSON. A .json file may hold either a whole review document or a bare transcript.
TEST(AppModelFilesTest, JsonInAnyLetterCaseOpensAsADocumentAnythingElseIsTranscribed) {
    FilesRig rig;
    AppModel& model = *rig.model;
    const auto upper = rig.writeDocument("Interview.JSON", namesDocument());
    auto bare = namesDocument().transcript;
    // A different source name lets the check below tell the bare transcript from the document
    // opened before it.
    bare.source = "bare.m4a";
    const auto bareFile = rig.folder.write("bare.json", bare.jsonData());
    const auto text = rig.folder.write("notes.txt", "{}");

    model.open(upper);
    ASSERT_NE(model.doc(), nullptr);
    EXPECT_EQ(model.fileURL(), upper);
    EXPECT_FALSE(model.isDirty());
    EXPECT_EQ(model.doc()->remove.size(), 3u);

    model.open(bareFile);
    ASSERT_NE(model.doc(), nullptr);
    EXPECT_EQ(model.doc()->transcript.source, "bare.m4a");
    // A bare transcript carries no review state, so categories to remove, decisions and the audio
    // path must all start out empty rather than be left over from the document opened first.
    EXPECT_TRUE(model.doc()->remove.empty() && model.doc()->decisions.empty());
    EXPECT_FALSE(model.doc()->audioPath);

    model.open(text);
    EXPECT_EQ(rig.transcribed, std::vector<fs::path>{text});
    EXPECT_EQ(model.fileURL(), bareFile) << "a transcription leaves the open document alone";
}

// Opening must not touch the current document until the new one has loaded completely. The
// content, the file path and the unsaved state are each compared after each failure.
TEST(AppModelFilesTest, AFailedOpenKeepsTheOpenDocument) {
    FilesRig rig;
    AppModel& model = *rig.model;
    const auto good = rig.writeDocument("good.vellacord.json", namesDocument());
    model.open(good);
    // The edit makes the document dirty, so a failed open that reset the flag, and with it the
    // warning about unsaved changes, would be noticed.
    model.edit([](ReviewDocument& d) { d.renameSpeaker("A", "Interviewer"); });
    const ReviewDocument open = *model.doc();

    // One file exists but breaks off inside its JSON, the other does not exist, so both reading
    // and parsing fail once. The detail is left open here and checked word for word in the next
    // test.
    for (const auto& bad : {rig.folder.write("damaged.vellacord.json", "{\"transcript\": {\"words\": ["),
                            rig.folder / "missing.json"}) {
        SCOPED_TRACE(bad);
        model.open(bad);
        ASSERT_TRUE(model.errorMessage());
        EXPECT_TRUE(model.errorMessage()->starts_with("Could not open " + bad.filename().string() +
                                                      ". Check that the file is not in use or damaged, then try "
                                                      "again. Detail: "))
            << *model.errorMessage();
        EXPECT_EQ(*model.doc(), open);
        EXPECT_EQ(model.fileURL(), good);
        EXPECT_TRUE(model.isDirty());
    }
}

// The detail after the fixed frame says what is wrong in words, never the JSON reader's text.
TEST(AppModelFilesTest, AFailedOpenSaysWhatIsWrongWithTheFile) {
    FilesRig rig;
    AppModel& model = *rig.model;
    struct Case {
        const char* name;
        std::string bytes;
        std::string detail;
    };
    const std::string cutOff = "the file is damaged: it ends too early, at ";
    const Case cases[] = {
        {"empty", "", "the file is empty."},
        {"blank", " \n\t\n", "the file is empty."},
        {"wave", std::string("RIFF\0\0\0\0WAVEfmt ", 16), "the file is not a Vellacord transcript."},
        {"other", R"({"name": "a workflow", "inputs": []})", "the file is not a Vellacord transcript."},
        {"list", "[1, 2, 3]", "the file is not a Vellacord transcript."},
        {"syntax", "{\n  \"source\": \"a.wav\",\n  \"locale\" \"en\"\n}",
         "the file is damaged: it has a syntax error at line 3, column 15."},
        {"accented", "{\"source\": \"é\", x}", "the file is damaged: it has a syntax error at line 1, column 17."},
        {"cut", "{\"transcript\": {\"words\": [\n", cutOff + "line 2, column 1, as if it had been cut off."},
        {"bare", R"({"source": "a.wav", "locale": "en", "engine": "e", "segments": []})",
         "the file holds a Vellacord transcript, but part of it is missing or damaged (no value for the key "
         "\"words\")."},
        {"review", R"({"transcript": {"locale": "en", "engine": "e", "segments": [], "words": []}})",
         "the file holds a Vellacord transcript, but part of it is missing or damaged (no value for the key "
         "\"source\" at \"transcript\")."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The case name becomes the file name, so the expected message can be built from it and
        // matched in full.
        model.open(rig.folder.write(std::string(c.name) + ".vellacord.json", c.bytes));
        ASSERT_TRUE(model.errorMessage());
        EXPECT_EQ(*model.errorMessage(), "Could not open " + std::string(c.name) +
                                             ".vellacord.json. Check that the file is not in use or damaged, then "
                                             "try again. Detail: " + c.detail);
        // Nothing was open at the start, and a failed open must not leave an empty document
        // behind.
        EXPECT_EQ(model.doc(), nullptr);
    }
    // These two failures come from the file system and not from the content: a path that does not
    // exist, and a folder whose name ends in .json.
    model.open(rig.folder / "gone.json");
    ASSERT_TRUE(model.errorMessage());
    EXPECT_TRUE(model.errorMessage()->ends_with("Detail: the file is no longer there.")) << *model.errorMessage();
    fs::create_directory(rig.folder / "folder.json");
    model.open(rig.folder / "folder.json");
    ASSERT_TRUE(model.errorMessage());
    EXPECT_TRUE(model.errorMessage()->ends_with("Detail: it is a folder, not a file.")) << *model.errorMessage();
}

// Two separate limits are tested: the size of the file as a whole and the length of a single word.
// Both messages name the limit, so the user learns why the file was refused.
TEST(AppModelFilesTest, DocumentsLargerThanAnyTranscriptAreRefusedWithTheReason) {
    FilesRig rig;
    AppModel& model = *rig.model;
    // Sparse: the size is refused before anything is read.
    const auto large = rig.folder.write("large.vellacord.json", "{");
    // The file is made 5 MB larger than the limit, which gives the 37 MB in the expected message:
    // 32 + 5.
    fs::resize_file(large, ReviewDocument::maxFileBytes + (std::uintmax_t(5) << 20));
    // One byte over the word limit is the smallest input that must be refused. The file is far
    // below the size limit, so the refusal has to come from the word check.
    const auto longWord = rig.writeDocument(
        "long-word.vellacord.json",
        ReviewDocument(testing::transcriptOf({testing::word(0, 1, std::string(ReviewDocument::maxWordBytes + 1, 'x'))})));
    const std::vector<std::pair<fs::path, std::string>> cases = {
        {large, "the file is 37 MB, larger than any transcript; at most 32 MB are read."},
        {longWord, "the file holds a word more than 16 KB long, longer than any spoken word."}};
    for (const auto& [file, detail] : cases) {
        model.open(file);
        ASSERT_TRUE(model.errorMessage());
        EXPECT_EQ(*model.errorMessage(), "Could not open " + file.filename().string() +
                                             ". Check that the file is not in use or damaged, then try again. Detail: " +
                                             detail);
        EXPECT_EQ(model.doc(), nullptr);
    }
}

TEST(AppModelFilesTest, OpeningLoadsTheDocumentsAudio) {
    FilesRig rig;
    AppModel& model = *rig.model;
    auto withAudio = namesDocument();
    // The four bytes are no playable recording; the test looks at which file the player was given,
    // not at sound.
    withAudio.audioPath = rig.folder.write("talk.wav", "RIFF").string();
    model.open(rig.writeDocument("a.vellacord.json", withAudio));
    ASSERT_EQ(rig.players.size(), 1u);
    EXPECT_EQ(rig.players[0]->file, rig.folder / "talk.wav");

    // Here the document names a recording that does not exist. The transcript is still usable, so
    // it opens without an error message, and the player of the document before must not stay
    // attached.
    auto moved = namesDocument();
    moved.audioPath = (rig.folder / "gone.wav").string();
    model.open(rig.writeDocument("b.vellacord.json", moved));
    EXPECT_EQ(model.player(), nullptr) << "missing audio leaves the player empty";
    EXPECT_FALSE(model.errorMessage());

    // Attaching a recording by hand stores its path in the document, which counts as a change to
    // be saved, and loads a player at once.
    model.attachAudio(rig.folder / "talk.wav");
    EXPECT_EQ(model.doc()->audioPath, (rig.folder / "talk.wav").string());
    EXPECT_TRUE(model.isDirty());
    EXPECT_NE(model.player(), nullptr);
    // With no document open there is nothing to attach to, and the call must not create one.
    model.setDoc(std::nullopt);
    model.attachAudio(rig.folder / "talk.wav");
    EXPECT_EQ(model.doc(), nullptr);
}

// Saving needs no question when the file name ends in .json and nothing is there yet. Without a
// usable name the panel is asked, and its answer becomes the document's file.
TEST(AppModelFilesTest, SaveWritesBesideTheAudioOrAsksWhere) {
    FilesRig rig;
    AppModel& model = *rig.model;
    // As a transcription leaves it: named beside the audio, nothing written yet.
    model.setDoc(namesDocument());
    model.setFileURL(rig.folder / "Interview 3.vellacord.json");
    model.setIsDirty(true);
    model.save();
    EXPECT_TRUE(rig.panels->saveRequests.empty());
    EXPECT_FALSE(model.isDirty());
    EXPECT_EQ(ReviewDocument::load(rig.folder / "Interview 3.vellacord.json"), *model.doc());

    // No usable file name: the panel proposes one from the source; cancelling changes nothing.
    for (const std::optional<fs::path>& url : {std::optional<fs::path>(), std::optional<fs::path>(rig.folder / "x.txt")}) {
        // Both a missing path and one ending in .txt must lead to the panel. No answer is queued,
        // which the rig treats as cancelling, so the path and the unsaved state have to be as they
        // were.
        model.setFileURL(url);
        model.setIsDirty(true);
        model.save();
        ASSERT_FALSE(rig.panels->saveRequests.empty());
        EXPECT_EQ(rig.panels->saveRequests.back().proposedName, "interview.vellacord.json");
        EXPECT_EQ(rig.panels->saveRequests.back().allowedTypes, std::vector<std::string>{"public.json"});
        EXPECT_TRUE(model.isDirty());
        EXPECT_EQ(model.fileURL(), url);
    }
    rig.panels->saveAnswers.push_back(rig.folder / "chosen.vellacord.json");
    // The path is still x.txt from the last pass of the loop, so this save asks again, and this
    // time gets an answer.
    model.save();
    EXPECT_EQ(model.fileURL(), rig.folder / "chosen.vellacord.json");
    EXPECT_FALSE(model.isDirty());
    EXPECT_TRUE(fs::exists(rig.folder / "chosen.vellacord.json"));
}

// A transcription may be given a path where an older document already lies. The model has to tell
// a file it opened or wrote itself from one that merely has the same name.
TEST(AppModelFilesTest, SaveAfterATranscriptionNeverOverwritesAnotherDocumentUnasked) {
    FilesRig rig;
    AppModel& model = *rig.model;
    auto earlier = namesDocument();
    earlier.renameSpeaker("A", "Earlier work");
    // The speaker name set above makes the older document differ from the new one, so an overwrite
    // would show in the comparison.
    const auto taken = rig.writeDocument("talk.vellacord.json", earlier);

    model.setDoc(namesDocument());
    model.setFileURL(taken);
    model.setIsDirty(true);
    model.save();
    ASSERT_EQ(rig.panels->saveRequests.size(), 1u);
    // The panel starts from the taken name in the same folder, so replacing the old document is
    // one possible answer but has to be chosen.
    EXPECT_EQ(rig.panels->saveRequests[0].proposedName, "talk.vellacord.json");
    EXPECT_EQ(rig.panels->saveRequests[0].directory, rig.folder.path());
    EXPECT_EQ(ReviewDocument::load(taken), earlier) << "cancelled: the earlier document is untouched";
    EXPECT_TRUE(model.isDirty());

    // The user chose to replace it: from now on it is this document's file.
    rig.panels->saveAnswers.push_back(taken);
    model.save();
    EXPECT_EQ(ReviewDocument::load(taken), *model.doc());
    model.edit([](ReviewDocument& d) { d.renameSpeaker("B", "Participant"); });
    model.save();
    // The count shows who was asked: the cancelled save is the first request, the confirmed one
    // the second, and the save after the edit adds none.
    EXPECT_EQ(rig.panels->saveRequests.size(), 2u);
    EXPECT_EQ(ReviewDocument::load(taken).speakerNames.at("B"), "Participant");
}

// After a failed save the document must still be marked changed and keep its path, so that the
// user can try again once the cause is removed.
TEST(AppModelFilesTest, AFailedSaveSaysSoAndKeepsTheChanges) {
    FilesRig rig;
    AppModel& model = *rig.model;
    ReadOnlyFolder readOnly;
    // A read-only folder, and (also for root) a "folder" that is a file.
    std::vector<fs::path> targets = {rig.folder.write("plain file", "x") / "doc.vellacord.json"};
    if (ReadOnlyFolder::enforced()) targets.push_back(readOnly.folder / "doc.vellacord.json");
    model.setDoc(namesDocument());
    for (const auto& target : targets) {
        SCOPED_TRACE(target);
        model.setFileURL(target);
        model.setIsDirty(true);
        model.save();
        ASSERT_TRUE(model.errorMessage());
        EXPECT_TRUE(model.errorMessage()->starts_with("Could not save. Check that the folder is writable and the "
                                                      "disk has free space, then try again. Detail: "));
        EXPECT_TRUE(model.isDirty());
        EXPECT_EQ(model.fileURL(), target);
    }
}

// Processing notes record what was done with a document. On a saved document the note goes
// straight to its file, so that exporting does not by itself leave unsaved changes; the other two
// parts cover the states where that must not happen.
TEST(AppModelFilesTest, AProcessingNoteKeepsASavedDocumentSaved) {
    FilesRig rig;
    AppModel& model = *rig.model;
    const auto file = rig.writeDocument("doc.vellacord.json", namesDocument());
    model.open(file);
    // The rig is settled before the revision is read, so that derivation still pending from the
    // open does not move the number and get blamed on the note.
    rig.settle();
    const auto revision = model.deriveRevision();

    model.noteRedactedCopy();
    EXPECT_FALSE(model.isDirty());
    EXPECT_EQ(model.deriveRevision(), revision) << "a note does not derive again";
    auto onDisk = ReviewDocument::load(file);
    ASSERT_TRUE(onDisk.consent);
    ASSERT_EQ(onDisk.consent->exports.size(), 1u);
    EXPECT_EQ(onDisk.consent->exports[0].format, "json-redacted");
    EXPECT_TRUE(onDisk.consent->redactedAt);

    // With unsaved changes the note stays in memory.
    model.edit([](ReviewDocument& d) { d.renameSpeaker("A", "Interviewer"); });
    // Writing this note to disk would also write the speaker's new name, which the user has not
    // saved. So memory holds two exports while the file still holds one.
    model.recordProcessingNote([](ReviewDocument& d) { d.noteExport("docx", false, platform::Date::now()); });
    EXPECT_TRUE(model.isDirty());
    EXPECT_EQ(model.doc()->consent->exports.size(), 2u);
    EXPECT_EQ(ReviewDocument::load(file).consent->exports.size(), 1u);

    // A saved document whose file has gone keeps the note in memory, marked changed.
    model.save();
    fs::remove(file);
    model.noteRedactedCopy();
    EXPECT_TRUE(model.isDirty());
    EXPECT_FALSE(fs::exists(file));
}

// The source folder named in the environment comes first; if the variable is unset or empty, the
// path fixed at build time is used.
ReviewDocument fixtureInterview() {
    const char* source = std::getenv("VELLACORD_SOURCE_DIR");
    const fs::path tests = source && *source ? fs::path(source) / "VellacordCore" / "Tests"
                                             : fs::path(VELLACORD_CORE_FIXTURES).parent_path();
    return ReviewDocument::load(tests / "RedactionFixtures" / "interview-07.vellacord.json");
}

TEST(AppModelFilesTest, TheRedactedCopyHoldsNoIdentifierAndItsKeyIsOwnerOnly) {
    // Names are found with the tagger's word lists. Stopping here reports their absence directly
    // instead of as a puzzling difference in the redacted words below.
    ASSERT_FALSE(platform::NLTagger::unavailability(platform::NLTagScheme::nameType))
        << "the name tagger's word lists are missing: run scripts/setup";
    FilesRig rig;
    AppModel& model = *rig.model;
    // The interview is written to the scratch folder first, because saving the redacted copy also
    // adds a note to the open document's file, and the fixture must stay as it is.
    const auto file = rig.writeDocument("interview-07.vellacord.json", fixtureInterview());
    model.open(file);
    rig.settle();
    rig.panels->saveAnswers.push_back(rig.folder / "Shared.json");
    model.saveRedactedCopy();

    ASSERT_EQ(rig.panels->saveRequests.size(), 1u);
    EXPECT_EQ(rig.panels->saveRequests[0].proposedName, "Redacted transcript.json");
    EXPECT_EQ(rig.panels->saveRequests[0].message,
              "The key that undoes the redaction is saved next to it. Keep the two files apart.");
    EXPECT_FALSE(model.errorMessage());
    EXPECT_EQ(model.status(), "Saved Shared.json and Shared.key.json");

    const Transcript copy = Transcript::decode(platform::readFileContents(rig.folder / "Shared.json"));
    // A code takes the place of a whole identifier as one word, and punctuation that follows it is
    // kept, as in "[PERSON 1],". Each kind is numbered on its own in order of appearance, and the
    // same person gets the same code again, as "[PERSON 2]" shows.
    const std::vector<std::string> expected = {
        "So", "[PERSON 1],", "can", "you", "tell", "me", "where", "you", "grew", "up?",
        "I", "grew", "up", "at", "[ADDRESS 1]", "in", "[PLACE 1],", "and", "my", "card", "ending", "in", "[ID 1]",
        "was", "stolen", "there.",
        "How", "can", "people", "reach", "you?",
        "Email", "me", "at", "[EMAIL 1]", "or", "call", "[PHONE 1].",
        "[PERSON 2]", "is", "my", "full", "name,", "and", "[PERSON 2]", "is", "what", "my", "students", "at",
        "Leeds", "call", "me."};
    EXPECT_EQ(texts(copy.words), expected);
    const RedactionKey key = RedactionKey::decode(platform::readFileContents(rig.folder / "Shared.key.json"));
    // The key maps the kind and the lower-case text of an identifier to its code.
    EXPECT_EQ(key.codes.at("person:maria lopez"), "[PERSON 2]");
    // Seven codes: two persons and one each of address, place, ID, email and phone. The repeated
    // "[PERSON 2]" counts once.
    EXPECT_EQ(key.codes.size(), 7u);
    EXPECT_EQ(testing::modeOf(rig.folder / "Shared.key.json"), 0600u);
    // The process's mask can be read only by setting it, so it is set to 0 for a moment and put
    // back at once.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    // With a mask of 022, for example, the copy gets 0644, while the key above is 0600 whatever
    // the mask.
    EXPECT_EQ(testing::modeOf(rig.folder / "Shared.json"), 0666u & ~mask) << "the copy has ordinary permissions";

    // The document was clean, so its file now logs the copy, and it is still clean.
    EXPECT_FALSE(model.isDirty());
    EXPECT_EQ(ReviewDocument::load(file).consent->exports.back().format, "json-redacted");
}

// When the user keeps each finding, nothing is replaced, yet a key file is still written, so a
// copy comes with its key in this case too.
TEST(AppModelFilesTest, ARedactedCopyWithEverythingLeftInHasAnEmptyKey) {
    FilesRig rig;
    AppModel& model = *rig.model;
    model.setDoc(namesDocument());
    // Findings have to be there before they can be decided on; with an empty list the loop would
    // do nothing and the names would be redacted.
    rig.settle();
    for (const auto& finding : model.findings()) model.decide(Decision::keep, finding, false);
    rig.panels->saveAnswers.push_back(rig.folder / "Kept.json");
    model.saveRedactedCopy();
    // Read as plain JSON and not through the key's own decoder, so the exact form of an empty key
    // is checked.
    const auto key = nlohmann::json::parse(platform::readFileContents(rig.folder / "Kept.key.json"));
    EXPECT_EQ(key, nlohmann::json::parse(R"({"codes": {}})"));
    EXPECT_EQ(texts(Transcript::decode(platform::readFileContents(rig.folder / "Kept.json")).words),
              texts(model.doc()->transcript.words));
}

// Goes through the ways saving a redacted copy can end early: cancelling, a path that collides
// with the open document, a target that cannot be written, and a key that cannot be written after
// its copy. In none of them may the document gain a note of the export.
TEST(AppModelFilesTest, ARedactedCopyThatCannotBeWrittenChangesNothing) {
    FilesRig rig;
    AppModel& model = *rig.model;
    const auto file = rig.writeDocument("doc.vellacord.json", namesDocument());
    model.open(file);
    const ReviewDocument before = *model.doc();

    // Cancelled.
    model.saveRedactedCopy();
    EXPECT_FALSE(model.status() || model.errorMessage());

    // Over the open document's own file (or its key over it): refused before anything is written.
    rig.panels->saveAnswers.push_back(file);
    model.saveRedactedCopy();
    EXPECT_TRUE(model.errorMessage());
    EXPECT_EQ(ReviewDocument::load(file), before);
    // The collision the other way round: the key for doc.json would be named doc.key.json, which
    // is the open document itself. The missing doc.json afterwards shows that the key's path is
    // checked before the copy is written.
    const auto keyed = rig.writeDocument("doc.key.json", namesDocument());
    model.open(keyed);
    rig.panels->saveAnswers.push_back(rig.folder / "doc.json");
    model.saveRedactedCopy();
    EXPECT_TRUE(model.errorMessage());
    EXPECT_FALSE(fs::exists(rig.folder / "doc.json"));

    ReadOnlyFolder readOnly;
    std::vector<fs::path> targets = {rig.folder.write("plain file", "x") / "Shared.json"};
    if (ReadOnlyFolder::enforced()) targets.push_back(readOnly.folder / "Shared.json");
    // The document opened for the collision check is replaced by the first one again, since
    // `before` was taken from that.
    model.open(file);
    for (const auto& target : targets) {
        SCOPED_TRACE(target);
        rig.panels->saveAnswers.push_back(target);
        model.saveRedactedCopy();
        ASSERT_TRUE(model.errorMessage());
        EXPECT_TRUE(model.errorMessage()->starts_with("Could not save. Check that the folder is writable"));
        EXPECT_EQ(*model.doc(), before) << "the log is not changed";
        EXPECT_FALSE(model.isDirty());
        EXPECT_FALSE(model.status());
    }

    // The copy is written but its key cannot be: the copy stays, the log is not changed.
    fs::create_directory(rig.folder / "Taken.key.json");
    rig.panels->saveAnswers.push_back(rig.folder / "Taken.json");
    model.saveRedactedCopy();
    EXPECT_TRUE(model.errorMessage());
    EXPECT_TRUE(fs::exists(rig.folder / "Taken.json"));
    EXPECT_EQ(*model.doc(), before);
}

// Several recordings go to the queue, scans go to the OCR inputs, and in a mix of document and
// recording the first chosen file alone is handled, which is why the two mixed cases differ just
// in their order.
TEST(AppModelFilesTest, TheOpenPanelRoutesLikeADrop) {
    struct Case {
        const char* name;
        std::vector<std::string> chosen;
        // Documents opened and recordings transcribed directly are listed together, as either is
        // the single file acted on at once.
        std::vector<std::string> opened;
        std::vector<std::string> queued;
        std::vector<std::string> ocrInputs;
    };
    const std::vector<Case> cases = {
        {"three recordings are queued", {"a.m4a", "b.wav", "c.mp4"}, {}, {"a.m4a", "b.wav", "c.mp4"}, {}},
        {"a document and a recording: the first is opened", {"doc.json", "a.m4a"}, {"doc.json"}, {}, {}},
        {"a recording and a document: the recording", {"a.m4a", "doc.json"}, {"a.m4a"}, {}, {}},
        {"cancelled", {}, {}, {}, {}},
        {"scans join the batch OCR inputs", {"scan.pdf", "page.png"}, {}, {}, {"scan.pdf", "page.png"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Declared before the rig, so it outlives the queue whose job writes to it.
        std::vector<fs::path> queued;
        FilesRig rig([&queued](const fs::path& audio, const TranscriptionQueue::ProgressReporter&,
                               const platform::CancellationToken&) {
            // Stands in for the queue's real transcription: it notes the file name and hands the
            // input back as its result, so the dummy recordings are not decoded.
            queued.push_back(audio.filename());
            return audio;
        });
        AppModel& model = *rig.model;
        const auto ocr = OCRModel::make({}, rig.main);
        std::vector<std::string> windows;
        // The ring service is shared by the whole process, and these hooks hold references to
        // locals of this pass. They are cleared at the end of it, or a later call would reach
        // objects that are gone.
        RingService::shared().ocrModel = [&ocr]() -> OCRModel& { return *ocr; };
        RingService::shared().openWindow = [&windows](const std::string& id) { windows.push_back(id); };
        const auto document = rig.writeDocument("doc.json", namesDocument());
        std::vector<fs::path> chosen;
        // The document has to be a real one because it is opened; the other files need just a name
        // and some content.
        for (const auto& name : c.chosen) chosen.push_back(name == "doc.json" ? document : rig.folder.write(name, "x"));
        rig.panels->openAnswers.push_back(chosen);
        model.presentOpenPanel();
        ASSERT_EQ(rig.panels->openRequests.size(), 1u);
        EXPECT_TRUE(rig.panels->openRequests[0].allowsMultipleSelection);
        EXPECT_EQ(rig.panels->openRequests[0].allowedTypes,
                  (std::vector<std::string>{"public.json", "public.audio", "public.movie"}));
        // Queued files are worked on after the panel returns, so the main queue is run until the
        // transcription queue is idle, for at most 60 seconds.
        rig.main->runUntil([&] { return !model.queue().isRunning(); }, std::chrono::seconds(60));

        std::vector<std::string> opened;
        if (model.doc()) opened.push_back(model.fileURL()->filename().string());
        for (const auto& file : rig.transcribed) opened.push_back(file.filename().string());
        EXPECT_EQ(opened, c.opened);
        std::vector<std::string> queuedNames;
        for (const auto& file : queued) queuedNames.push_back(file.string());
        EXPECT_EQ(queuedNames, c.queued);
        std::vector<std::string> inputs;
        for (const auto& input : ocr->workflow().inputs) inputs.push_back(fs::path(input).filename().string());
        EXPECT_EQ(inputs, c.ocrInputs);
        // The OCR window is opened once for the whole batch of scans, not once per file, and not
        // at all for other choices.
        EXPECT_EQ(std::count(windows.begin(), windows.end(), "ocr"), c.ocrInputs.empty() ? 0 : 1);
        EXPECT_FALSE(model.errorMessage());
        RingService::shared().ocrModel = nullptr;
        RingService::shared().openWindow = nullptr;
    }
}

// Going on is allowed after "don't save" and after a save that succeeded. Cancelling and a failed
// save both keep the document open, so changes are not lost to a save that did not happen.
TEST(AppModelFilesTest, UnsavedChangesAreNeverReplacedUnasked) {
    struct Case {
        UnsavedChangesAnswer answer;
        bool saveSucceeds;
        bool replaced;
    };
    // The same question, with the same outcomes, comes before another document opens and before
    // the application quits.
    for (const auto moment : {UnsavedChangesMoment::replacing, UnsavedChangesMoment::quitting})
    for (const auto& c : {Case{UnsavedChangesAnswer::cancel, true, false}, Case{UnsavedChangesAnswer::dontSave, true, true},
                          Case{UnsavedChangesAnswer::save, true, true}, Case{UnsavedChangesAnswer::save, false, false}}) {
        // Packs the case into one number for the failure message: the hundreds stand for the
        // moment, the tens for the answer and the last digit for whether the save succeeds.
        SCOPED_TRACE(static_cast<int>(moment) * 100 + static_cast<int>(c.answer) * 10 + c.saveSucceeds);
        FilesRig rig;
        AppModel& model = *rig.model;
        const auto first = rig.writeDocument("first.vellacord.json", namesDocument());
        const auto second = rig.writeDocument("second.vellacord.json", testing::documentFromText("hello there"));
        model.open(first);
        model.edit([](ReviewDocument& d) { d.renameSpeaker("A", "Interviewer"); });
        if (!c.saveSucceeds) {
            // A folder in the file's place: the save fails.
            fs::remove(first);
            fs::create_directory(first);
        }
        rig.panels->unsavedAnswers.push_back(c.answer);
        if (moment == UnsavedChangesMoment::replacing) {
            // The plain drop is one of the routes by which a second document arrives; the path
            // afterwards tells which of the two is open.
            RingService::handlePlainDrop(model, {second});
            EXPECT_EQ(model.fileURL(), c.replaced ? second : first);
        } else {
            EXPECT_EQ(model.confirmQuittingWithUnsavedChanges(), c.replaced);
            // Agreeing to quit without saving leaves the document marked changed, since nothing
            // was written. It becomes clean just where the save succeeded.
            EXPECT_EQ(model.isDirty(), !c.replaced || c.answer == UnsavedChangesAnswer::dontSave);
        }
        // Comparing the whole list also shows that the question came exactly once and named the
        // open document, not the one arriving.
        EXPECT_EQ(rig.panels->unsavedQuestions, std::vector<std::string>{"first.vellacord.json"});
        EXPECT_EQ(rig.panels->unsavedMoments, std::vector<UnsavedChangesMoment>{moment});
        if (c.answer == UnsavedChangesAnswer::save && c.saveSucceeds) {
            EXPECT_EQ(ReviewDocument::load(first).speakerNames.at("A"), "Interviewer");
        }
    }
    // Clean documents are replaced without a question.
    FilesRig rig;
    rig.model->open(rig.writeDocument("first.vellacord.json", namesDocument()));
    // Both documents are unchanged, so the call opens the second one and returns true without the
    // panel being used.
    EXPECT_TRUE(rig.model->openAfterAsking(rig.writeDocument("second.vellacord.json", namesDocument())));
    EXPECT_TRUE(rig.panels->unsavedQuestions.empty());
}

} // namespace
} // namespace vellacord
