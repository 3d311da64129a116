// The "Search Library" window's model over a temporary library of fixture transcripts, on a
// hand-pumped main queue with a hand clock and ranking the test runs by hand: the debounce, that
// cancelled searches never publish, the blank query, the count, the setting, and opening hits.

#include "AppModelTestSupport.hpp"
#include "LibraryTestSupport.hpp"

#include <nlohmann/json.hpp>

#include "Platform/Foundation/UserDefaults.hpp"
#include "VellacordCore/Library/LibrarySearchModel.hpp"

namespace vellacord {
namespace library_model_tests {

namespace fs = std::filesystem;
using Field = LibrarySearchModel::Field;
using Content = LibrarySearchModel::Content;
using namespace std::chrono_literals;

/// "doctor" is close to "physician" and "medic".
class DoctorWords : public RelatedWordSource {
public:
    // Physician has the higher weight, so it is the word the notes name when a turn holds both.
    // Other words get an empty list.
    std::vector<std::pair<std::string, double>> related(const std::string& word) override {
        if (word == "doctor") return {{"physician", 0.7}, {"medic", 0.6}};
        return {};
    }
};

// Extends the controller rig with a two-document library, a settings file and the search model.
// The search shares the rig's main queue and worker, so a test decides when a timer fires, when a
// ranking runs and when its result arrives.
struct LibraryRig : testing::ControllerRig {
    testsupport::TemporaryDirectory folder;
    // The path is built from folder, so folder must be declared first. The model gets a raw
    // pointer to these settings; being declared before search, they are destroyed after the rig's
    // own reference to the model.
    std::unique_ptr<platform::UserDefaults> settings =
        std::make_unique<platform::UserDefaults>(folder / "settings" / "settings.json");
    std::shared_ptr<DoctorWords> words = std::make_shared<DoctorWords>();
    // Read only inside makeModel, so a change takes effect with the next model.
    bool wordsAvailable = true;
    std::shared_ptr<LibrarySearchModel> search;
    std::vector<Field> published;

    // Document a has one turn with "doctor" and one with only its related words; document b alone
    // mentions the garden. A query's hit count therefore tells whether related words took part.
    // Both documents point to the same audio file, whose content is plain text.
    LibraryRig() {
        const std::string audio = folder.write("audio.m4a", "not really sound").string();
        testing::writeDocument(folder / "lib" / "a.vellacord.json",
                               ReviewDocument(testing::spokenTranscript(
                                   {{"A", "the doctor came early"}, {"B", "a physician and a medic"}}, "clinic.m4a"),
                                               audio));
        testing::writeDocument(folder / "lib" / "b.vellacord.json",
                               ReviewDocument(testing::spokenTranscript({{"A", "we talked about the garden"}}, "garden.m4a"),
                                              audio));
    }
    // Can be called again to replace the model: the new one works over the same folder and
    // settings, which is how the tests check that a choice was stored.
    void makeModel() {
        LibrarySearchModel::Seams seams;
        // Copied into a string and captured by value, so the factory holds no reference to this
        // function's locals when the model calls it later.
        const std::string libraryFolder = (folder / "lib").string();
        seams.makeLibrary = [libraryFolder] {
            return TranscriptLibrary(LibraryConfig(std::vector<std::string>{libraryFolder}, true), std::nullopt);
        };
        seams.related = words;
        seams.relatedAvailable = wordsAvailable;
        seams.background = worker;
        seams.settings = settings.get();
        search = LibrarySearchModel::make(std::move(seams), main);
        search->addChangeObserver([this](Field field) { published.push_back(field); });
    }
    // Compares the files themselves and not the spelling of their paths. The error_code overload
    // returns false instead of throwing when a file no longer exists.
    bool isOpen(const std::string& name) const {
        std::error_code error;
        return model->fileURL() && fs::equivalent(*model->fileURL(), folder / "lib" / name, error);
    }
    // Looks at the newest player only and gives -1 when there is none or it was never moved, so a
    // missing seek cannot pass for a seek to the start.
    double lastSeek() const {
        return players.empty() || players.back()->seeks.empty() ? -1.0 : players.back()->seeks.back();
    }
};

// The quiet time is 250 ms from the last change. Texts are set at 0, 100 and 200 ms, so the
// ranking is due at 450 ms and not at 250 or 350.
TEST(LibrarySearchModelTest, TypingRanksOnlyTheLastTextAfterTheQuietTime) {
    LibraryRig rig;
    rig.makeModel();
    EXPECT_FALSE(rig.search->transcriptCount()) << "the first count has not arrived";
    EXPECT_FALSE(rig.search->countText());
    EXPECT_EQ(rig.search->content(), Content::prompt);

    rig.search->setQuery("g");
    rig.advance(100ms);
    rig.search->setQuery("ga");
    rig.advance(100ms);
    rig.search->setQuery("garden");
    EXPECT_TRUE(rig.search->searching());
    EXPECT_EQ(rig.search->content(), Content::prompt) << "while the first search runs, the prompt stays";
    // Brings the clock to 449 ms, past the moments when "g" and "ga" would have been due, so the
    // empty worker also shows that those two never reached ranking.
    rig.advance(249ms);
    EXPECT_TRUE(rig.worker->tasks.empty()) << "still within the quiet time";
    EXPECT_EQ(rig.main->delayedCount(), 1u) << "the earlier searches ended without ranking";
    // This step does more than fire the timer: it also runs the worker and delivers the result, as
    // the checks right after it need.
    rig.advance(1ms);
    EXPECT_EQ(rig.search->searchedQuery(), "garden");
    EXPECT_FALSE(rig.search->searching());
    ASSERT_EQ(rig.search->results().size(), 1u);
    EXPECT_EQ(rig.search->results()[0].hit.title, "garden");
    EXPECT_EQ(rig.search->content(), Content::results);
}

TEST(LibrarySearchModelTest, ACancelledSearchNeverPublishesAndABlankQueryClearsAtOnce) {
    LibraryRig rig;
    rig.makeModel();
    rig.search->setQuery("garden");
    // Moves the clock and pumps the main queue only, unlike rig.advance. This stops the search
    // halfway, with its ranking queued on the worker but not yet run.
    rig.main->advanceClock(250ms);
    rig.main->runPending(); // the ranking waits on the worker now
    ASSERT_EQ(rig.worker->tasks.size(), 1u);
    rig.search->setQuery("doctor"); // cancels the ranking search
    // Whatever the worker still does for "garden", and whatever that posts to the main queue, must
    // leave the results untouched now that the query has changed.
    rig.worker->runPending();
    rig.main->runPending();
    EXPECT_TRUE(rig.search->results().empty()) << "the garden hits were dropped";
    EXPECT_EQ(rig.search->searchedQuery(), "");
    // The quiet time for "doctor" began when it was set, and pumping the queues did not move the
    // clock, so the full 250 ms are needed.
    rig.advance(250ms);
    EXPECT_EQ(rig.search->searchedQuery(), "doctor");

    // Blanks only: cleared at once, no progress, nothing waiting.
    rig.search->setQuery(" \n\t ");
    EXPECT_TRUE(rig.search->results().empty());
    EXPECT_EQ(rig.search->searchedQuery(), "");
    EXPECT_FALSE(rig.search->searching());
    EXPECT_EQ(rig.search->content(), Content::prompt);
    // Gives a leftover timer ample time to fire. A blank query must not turn into a late search.
    rig.advance(1s);
    EXPECT_EQ(rig.search->searchedQuery(), "");

    // A search that finds nothing.
    rig.search->setQuery("zebra");
    rig.advance(250ms);
    EXPECT_EQ(rig.search->content(), Content::noMatches);
    // Related words are already on in this rig, so the advice does not suggest including them; the
    // last test in this file checks the other wording.
    EXPECT_EQ(LibrarySearchModel::emptyStateTexts(Content::noMatches, rig.search->includeRelated()).second,
              "Try other words.");
}

TEST(LibrarySearchModelTest, ReloadCountsAndSearchesAtOnce) {
    LibraryRig rig;
    rig.makeModel();
    // This starts the usual quiet time, but the clock is never moved in this test, so any result
    // must come from the reload.
    rig.search->setQuery("garden");
    rig.search->reload();
    rig.settle(); // no clock needed: the reload searches at once
    EXPECT_EQ(rig.search->transcriptCount(), 2u);
    // With a query the text counts matches; once the query is blank it falls back to the number of
    // transcripts found by the reload.
    EXPECT_EQ(rig.search->countText(), "1 match");
    rig.search->setQuery("");
    EXPECT_EQ(rig.search->countText(), "2 transcripts");

    // A file that cannot be read counts neither as a transcript nor among the hits.
    platform::writeFileAtomically(rig.folder / "lib" / "broken.vellacord.json", "{ not json");
    // A library that has become empty shows so, whatever the query.
    fs::remove(rig.folder / "lib" / "a.vellacord.json");
    // Only broken.vellacord.json is left in the folder, so the count of 0 below shows that an
    // unreadable file is not counted.
    fs::remove(rig.folder / "lib" / "b.vellacord.json");
    rig.search->setQuery("garden");
    rig.search->reload();
    rig.settle();
    EXPECT_EQ(rig.search->transcriptCount(), 0u);
    EXPECT_EQ(rig.search->content(), Content::noTranscripts);
}

TEST(LibrarySearchModelTest, RelatedWordsFollowTheToggleAndTheSetting) {
    LibraryRig rig;
    rig.makeModel();
    EXPECT_TRUE(rig.search->includeRelated()) << "on without a stored setting";
    rig.search->setQuery("doctor");
    rig.advance(250ms);
    // One hit is "the doctor came early", a direct match, and the other is "a physician and a
    // medic", found through related words alone.
    ASSERT_EQ(rig.search->results().size(), 2u);
    std::vector<std::string> notes;
    for (const auto& result : rig.search->results()) notes.push_back(LibrarySearchModel::relatedNote(result));
    EXPECT_NE(std::find(notes.begin(), notes.end(), "Found physician, close to doctor"), notes.end())
        << ::testing::PrintToString(notes);
    EXPECT_NE(std::find(notes.begin(), notes.end(), ""), notes.end()) << "a direct match has no note";

    // Stored at once, but the shown results stay until the new search has run: two hits before the
    // quiet time, one after it.
    rig.search->setIncludeRelated(false);
    EXPECT_EQ(rig.settings->objectForKey("librarySearchRelated"), nlohmann::json(false));
    EXPECT_EQ(rig.search->results().size(), 2u) << "searched again only after the quiet time";
    rig.advance(250ms);
    EXPECT_EQ(rig.search->results().size(), 1u);

    // A new model reads the stored choice.
    rig.makeModel();
    EXPECT_FALSE(rig.search->includeRelated());

    // Without a word list related words never count, whatever the choice, and the setting stays.
    rig.settings->set("librarySearchRelated", true);
    rig.wordsAvailable = false;
    rig.makeModel();
    // The word source is still handed over and would still answer for "doctor". The single hit
    // shows that the model goes by availability, even with a stored choice of true.
    EXPECT_FALSE(rig.search->relatedAvailable());
    rig.search->setQuery("doctor");
    rig.advance(250ms);
    ASSERT_EQ(rig.search->results().size(), 1u);
    EXPECT_TRUE(LibrarySearchModel::relatedNote(rig.search->results()[0]).empty());
    EXPECT_EQ(LibrarySearchModel::relatedHelpText(false),
              "This computer has no English word list, so only the words you type are found.");
}

// Walks through opening hits in one continuous session; the order matters, because each step
// starts from the file, unsaved changes, playback position and counters the step before left
// behind.
TEST(LibrarySearchModelTest, OpeningAHit) {
    LibraryRig rig;
    rig.makeModel();
    rig.search->setQuery("garden");
    rig.advance(250ms);
    ASSERT_EQ(rig.search->results().size(), 1u);
    // A copy, since the next search replaces the results. It also serves later as a hit that has
    // outlived its file.
    const RankedHit garden = rig.search->results()[0];
    rig.search->setQuery("doctor");
    rig.advance(250ms);
    const RankedHit doctor = rig.search->results()[0];
    AppModel& model = *rig.model;
    int asked = 0;
    bool answer = false;
    int raised = 0;
    // The first hook answers whether unsaved changes may be given up, the second counts how often
    // the windows are raised. Both capture by reference, so changing answer later changes the
    // reply.
    LibrarySearchModel::OpenHooks hooks{[&] {
                                            ++asked;
                                            return answer;
                                        },
                                        [&] { ++raised; }};

    // Nothing open: opens and moves to the hit.
    EXPECT_EQ(rig.search->openHit(garden, model, hooks), LibrarySearchModel::OpenResult::opened);
    EXPECT_TRUE(rig.isOpen("b.vellacord.json"));
    EXPECT_EQ(rig.lastSeek(), garden.hit.start);
    ASSERT_FALSE(rig.players.empty());
    EXPECT_TRUE(rig.players.back()->rates.empty()) << "moved without playing";
    EXPECT_EQ(raised, 1);

    // The same file with unsaved changes: no question, no reload.
    model.edit([](ReviewDocument& d) { d.renameSpeaker("A", "Gardener"); });
    // Moves playback away from the hit, so the seek checked below has to come from opening it
    // again and not from the first time.
    model.seek(99, false);
    EXPECT_EQ(rig.search->openHit(garden, model, hooks), LibrarySearchModel::OpenResult::opened);
    EXPECT_EQ(asked, 0);
    // The new name exists only in memory, so finding it here proves the file was not read again.
    EXPECT_EQ(model.doc()->speakerNames.at("A"), "Gardener");
    EXPECT_EQ(rig.lastSeek(), garden.hit.start);
    EXPECT_EQ(raised, 2);
    // Moved away once more, so that a declined opening can be told from one that moved playback to
    // the hit.
    model.seek(99, false);

    // Another file while this one has unsaved changes: asked first; Cancel changes nothing.
    EXPECT_EQ(rig.search->openHit(doctor, model, hooks), LibrarySearchModel::OpenResult::declined);
    EXPECT_EQ(asked, 1);
    EXPECT_TRUE(rig.isOpen("b.vellacord.json"));
    EXPECT_EQ(rig.lastSeek(), 99) << "playback stays where it was";
    EXPECT_EQ(raised, 2) << "the windows stay as they were";
    answer = true;
    EXPECT_EQ(rig.search->openHit(doctor, model, hooks), LibrarySearchModel::OpenResult::opened);
    EXPECT_TRUE(rig.isOpen("a.vellacord.json"));
    // Accepting the question gives up the renamed speaker: the newly opened document starts
    // without unsaved changes.
    EXPECT_FALSE(model.isDirty());
    EXPECT_EQ(rig.lastSeek(), doctor.hit.start);
    EXPECT_EQ(raised, 3);

    // A hit whose file has gone does nothing.
    fs::remove(rig.folder / "lib" / "b.vellacord.json");
    // The file is gone, so the open document stays and the windows are not raised.
    EXPECT_EQ(rig.search->openHit(garden, model, hooks), LibrarySearchModel::OpenResult::missing);
    EXPECT_TRUE(rig.isOpen("a.vellacord.json"));
    EXPECT_EQ(raised, 3);
}

// These functions are static and work on plain values, so no rig is needed.
TEST(LibrarySearchModelTest, RowIdentityAndTexts) {
    RankedHit related;
    // "came" was matched directly and must not show up in the note; the two related words are
    // joined with a semicolon in their given order.
    related.matched = {{"doctor", "physician", true}, {"came", "came", false}, {"doctor", "medic", true}};
    EXPECT_EQ(LibrarySearchModel::relatedNote(related), "Found physician, close to doctor; medic, close to doctor");

    SearchHit hit;
    hit.transcriptID = "abc";
    hit.start = 12.5;
    // The start always keeps a decimal part, so 3 becomes "3.0" and not "3".
    EXPECT_EQ(LibrarySearchModel::rowID(hit), "abc@12.5");
    hit.start = 3;
    EXPECT_EQ(LibrarySearchModel::rowID(hit), "abc@3.0");
    EXPECT_EQ(LibrarySearchModel::emptyStateTexts(Content::noMatches, false).second,
              "Try other words, or include words close in meaning.");
    EXPECT_EQ(LibrarySearchModel::emptyStateTexts(Content::noTranscripts, true).first, "No transcripts yet");
}

} // namespace library_model_tests
} // namespace vellacord
