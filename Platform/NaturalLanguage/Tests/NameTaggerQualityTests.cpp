// The name tagger over interview-style sentences whose names are marked by hand: precision and
// recall per name type, word by word, must stay above floors a little below what it achieves.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <map>

#include "Platform/NaturalLanguage/NLTagger.hpp"
#include "Platform/NaturalLanguage/Tests/MarkedSentences.hpp"

using platform::NLTag;
using platform::NLTagger;
using platform::NLTaggerOptions;
using platform::NLTagScheme;
using platform::NLTokenUnit;
using platform::Utf16Range;

namespace {

using Sentence = nltest::MarkedSentence;
using Scores = nltest::NameScores;

std::vector<Sentence> readFixture(const std::string& name) {
    return nltest::readMarkedSentences(std::string(VELLACORD_TEST_FIXTURES_DIR) + "/" + name);
}

// The sentences as a recogniser without capitals or punctuation writes them.
std::vector<Sentence> caseless(std::vector<Sentence> sentences) {
    for (auto& sentence : sentences) {
        for (auto& c : sentence.text) {
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
            if (c == ',' || c == '.' || c == '?' || c == '!') c = ' ';
        }
    }
    return sentences;
}

// The words of a text the tagger gives the tag, in order, joined by spaces.
std::string wordsTaggedAs(const char* text, NLTag tag) {
    NLTagger tagger({NLTagScheme::nameType});
    tagger.setString(std::string(text));
    std::string words;
    for (const auto& token : tagger.tags(NLTokenUnit::word, NLTagScheme::nameType,
                                         NLTaggerOptions{.omitPunctuation = true, .omitWhitespace = true})) {
        if (token.tag != tag) continue;
        words += (words.empty() ? "" : " ") + tagger.string().substring(token.range);
    }
    return words;
}

// The words of a text the tagger reads as a person's, in order, joined by spaces.
std::string personWordsOf(const char* text) { return wordsTaggedAs(text, NLTag::personalName); }

// The words of a text the tagger reads as a place's, in order, joined by spaces.
std::string placeWordsOf(const char* text) { return wordsTaggedAs(text, NLTag::placeName); }

// A text and the words of it the tagger must read as places and as people.
struct PlacesAndPeople {
    const char* text;
    const char* places;
    const char* people;
};

void expectPlacesAndPeople(std::initializer_list<PlacesAndPeople> cases) {
    for (const auto& c : cases) {
        EXPECT_EQ(placeWordsOf(c.text), c.places) << c.text;
        EXPECT_EQ(personWordsOf(c.text), c.people) << c.text;
    }
}

// All sentences as one text, as a whole transcript is tagged.
std::vector<Sentence> joined(const std::vector<Sentence>& sentences) {
    Sentence all;
    for (const auto& sentence : sentences) {
        for (const auto& [range, tag] : sentence.names) all.names.push_back({{all.text.size() + range.first, range.second}, tag});
        all.group = sentence.group;
        all.text += sentence.text + " ";
    }
    return {all};
}

Scores score(const std::string& fixture, bool withoutCapitals = false, bool asOneText = false) {
    Scores scores;
    auto sentences = withoutCapitals ? caseless(readFixture(fixture)) : readFixture(fixture);
    scores.sentences = sentences.size();
    if (asOneText) sentences = joined(sentences);
    const bool showMistakes = std::getenv("VELLACORD_SHOW_TAGGER_MISTAKES") != nullptr;
    NLTagger tagger({NLTagScheme::nameType});
    for (const auto& sentence : sentences) {
        tagger.setString(sentence.text);
        const auto tokens = tagger.tags(NLTokenUnit::word, NLTagScheme::nameType,
                                        NLTaggerOptions{.omitPunctuation = true, .omitWhitespace = true, .omitOther = true});
        scores.add(sentence, tagger.string(), tokens, [&](const auto& token, NLTag got, NLTag expected) {
            if (showMistakes) {
                std::printf("  %-18s for %-18s '%s' in: %s\n", platform::rawValue(got).c_str(),
                            platform::rawValue(expected).c_str(), tagger.string().substring(token.range).c_str(),
                            sentence.text.c_str());
            }
        });
    }
    std::printf("Name tagger on %s%s%s, %zu sentences, word by word:\n", fixture.c_str(),
                withoutCapitals ? " without capitals or punctuation" : "", asOneText ? " as one text" : "",
                scores.sentences);
    scores.print(!asOneText);
    return scores;
}

} // namespace

TEST(NameTaggerQuality, InterviewSentencesMeetThePrecisionAndRecallFloors) {
    ASSERT_EQ(NLTagger::unavailability(NLTagScheme::nameType), std::nullopt) << "run scripts/setup first";
    struct Floors {
        const char* fixture;
        std::size_t minimumSentences;
        double personRecall, personPrecision, placeRecall, placePrecision, organizationRecall, organizationPrecision;
    };
    // The first two sets shaped the rules; the last was written afterwards and never used to tune
    // them, so its figures are the fairer measure.
    for (const Floors f : {Floors{"interview-names.txt", 150, 0.97, 0.97, 0.95, 0.95, 0.90, 0.90},
                           Floors{"interview-names-second.txt", 90, 0.93, 0.93, 0.93, 0.93, 0.80, 0.90},
                           Floors{"interview-names-blind.txt", 70, 0.95, 0.90, 0.93, 0.93, 0.70, 0.90}}) {
        // Sentence by sentence, and all at once as a transcript is tagged.
        for (const bool asOneText : {false, true}) {
            auto scores = score(f.fixture, false, asOneText);
            SCOPED_TRACE(std::string(f.fixture) + (asOneText ? " as one text" : ""));
            EXPECT_GE(scores.sentences, f.minimumSentences);
            EXPECT_GE(scores.byType[NLTag::personalName].recall(), f.personRecall);
            EXPECT_GE(scores.byType[NLTag::personalName].precision(), f.personPrecision);
            EXPECT_GE(scores.byType[NLTag::placeName].recall(), f.placeRecall);
            EXPECT_GE(scores.byType[NLTag::placeName].precision(), f.placePrecision);
            EXPECT_GE(scores.byType[NLTag::organizationName].recall(), f.organizationRecall);
            EXPECT_GE(scores.byType[NLTag::organizationName].precision(), f.organizationPrecision);
            EXPECT_GE(scores.anyName.recall(), std::min(f.personRecall, 0.95));
        }
    }
}

// A name read as a person's where speech puts only a place (passed, gone round, come out of,
// "up in" one) or said of a place's people ("a proper Brellowby girl") is the place. Somebody's
// home, a family's sons, somebody passed with a common given name and somebody with "and me"
// after them stay a person's, and so does a given name said often or of no town in those slots.
TEST(NameTaggerQuality, PlacesInSlotsOnlyAPlaceTakesAreReadAsPlaces) {
    ASSERT_EQ(NLTagger::unavailability(NLTagScheme::nameType), std::nullopt) << "run scripts/setup first";
    using Case = PlacesAndPeople;
    expectPlacesAndPeople({
             Case{"The van was going past Quenmarsh when the tyre burst.", "Quenmarsh", ""},
             Case{"The van was going past Quenmarsh's garage when the tyre burst.", "", "Quenmarsh's"},
             Case{"I walked past Maria on the stairs.", "", "Maria"},
             Case{"There are lads round Ostlery Vale who know my brother.", "Ostlery Vale", ""},
             Case{"There are lads round Dravenholt and me most nights.", "", "Dravenholt"},
             Case{"The trawler sailed out of Brellowby before dawn.", "Brellowby", ""},
             Case{"My cousin was living up in Dravenholt with her kids.", "Dravenholt", ""},
             Case{"She's a proper Brellowby girl, loud and kind.", "Brellowby", ""},
             Case{"The Quenmarsh boys were at the match again.", "", "Quenmarsh"},
             // A given name said often, the lists also holding a town of it, and one of no town.
             Case{"Florence people brought rice and stew for the naming.", "", "Florence"},
             Case{"She is a proper Florence girl, very quiet.", "", "Florence"},
             Case{"Yesterday I walked past Tavita near the bakery.", "", "Tavita"},
    });
}

// Towns and suburbs spelled like surnames or in no list, read as places where speech puts a
// place: "in" one, "out by" or "out past" one, one whose streets or council are spoken of, one a
// village is called and one arrived at. Somebody's home, somebody seen or believed in, somebody's
// rent, somebody got to first, somebody spoken to and a pet's name stay a person's.
TEST(NameTaggerQuality, TownsLeftAsPeopleAreReadWhereOneIs) {
    ASSERT_EQ(NLTagger::unavailability(NLTagScheme::nameType), std::nullopt) << "run scripts/setup first";
    using Case = PlacesAndPeople;
    expectPlacesAndPeople({
             Case{"The nurse came out to ours in Waterhouse every week.", "Waterhouse", ""},
             Case{"The nurse came out to ours in Tovi's flat every week.", "", "Tovi's"},
             Case{"I saw a lot of myself in Waterhouse, he was kind.", "", "Waterhouse"},
             Case{"I saw a lot of anger in Darnell after his father went.", "", "Darnell"},
             Case{"I was in Keisha and me's old room that week.", "", "Keisha"},
             Case{"Dad parked the caravan out by Ferrowby all summer.", "Ferrowby", ""},
             Case{"Dad parked the caravan out by Ferrowby's place all summer.", "", "Ferrowby's"},
             Case{"Honestly, Karvelo's streets are too narrow for us now.", "Karvelo's", ""},
             Case{"Honestly, Maria's streets are too narrow for us now.", "", "Maria's"},
             Case{"Mum paid Karvelo's rent for three months when he was laid off.", "", "Karvelo's"},
             // Without capitals a word no list holds, where one is; not a tongue something is said in.
             Case{"the bank sent it to the branch in kelvagod which i collect", "kelvagod", ""},
             Case{"she explained the pills in kelvagod so i understood", "", ""},
             Case{"we slept in the car out past tarnwick for weeks", "tarnwick", ""},
             // A name said as what a village is called, or put beside it; a pet's name stays a person's.
             Case{"I grew up in a tiny village called Tarnwick Oru, way up north.", "Tarnwick Oru", ""},
             Case{"The nurse drove Gran from our village, Ferrowby, to the clinic.", "Ferrowby", ""},
             Case{"My dog called Tovi was sick all winter.", "", "Tovi"},
             Case{"In my town, Kemi, everyone knows your mother.", "", "Kemi"},
             // Where one arrives; a reviewed given name that is no town stays a person's.
             Case{"My uncle came over first to Kelloe with his aunt.", "Kelloe", ""},
             Case{"When we got to Waterhouse, he was asleep.", "", "Waterhouse"},
             Case{"My brother got to Femi before the police did.", "", "Femi"},
             // Given names the lists hold together as a town, where one is; whom one stays with stays a person.
             Case{"We stayed at Mary Esther for two winters.", "Mary Esther", ""},
             Case{"We stayed with Mary Esther for two winters.", "", "Mary Esther"},
             Case{"I was sitting near Mary Esther at mass that week.", "", "Mary Esther"},
             // A town said to lack what it serves its people with; a given name keeps its person.
             Case{"Ferrowby has hardly any specialists left, so Mum drives down.", "Ferrowby", ""},
             Case{"Priya doesn't have any shops left, she sold them.", "", "Priya"},
             // Without capitals a colloquial time of day, a Latin phrase, the kind of place said
             // alone and a particle of another tongue are no places.
             Case{"gran naps in the arvo so the boys from tarnwick come at six", "tarnwick", ""},
             Case{"the firm in kelvagod did the whole case pro bono for us", "kelvagod", ""},
             Case{"my aunty wants the matter sorted in the barangay before easter", "", ""},
             Case{"the hearing was in ano in june and we went from tarnwick", "tarnwick", ""},
    });
}

// Names read as people's where the words around them say a body or a place: a hospital named
// after a titled person, a name one is at, treated in or taken to, a name before its council's
// word, a part of a town named for someone, a place put right just after another and a name said
// to be a town. Where one aims at somebody, or at their home, the name stays a person's.
TEST(NameTaggerQuality, BodiesAndPlacesNamedLikePeopleTakeTheirKind) {
    ASSERT_EQ(NLTagger::unavailability(NLTagScheme::nameType), std::nullopt) << "run scripts/setup first";
    // The words of each kind a text is tagged with, in order, joined by spaces.
    const auto kindsOf = [](const char* text) {
        NLTagger tagger({NLTagScheme::nameType});
        tagger.setString(std::string(text));
        std::map<NLTag, std::string> named;
        const NLTaggerOptions wordsOnly{.omitPunctuation = true, .omitWhitespace = true};
        for (const auto& token : tagger.tags(NLTokenUnit::word, NLTagScheme::nameType, wordsOnly)) {
            auto& words = named[token.tag];
            words += (words.empty() ? "" : " ") + tagger.string().substring(token.range);
        }
        return named;
    };
    struct Case {
        const char* text;
        NLTag kind;
        const char* named;   // the words of that kind
        const char* people;  // the words read as a person's
    };
    for (const Case c : {
             // A body where one is treated or stays; somebody one looks at, or their home, stays a person.
             Case{"I worked nights at Agnes Tremory, and the pay was poor.", NLTag::organizationName,
                  "Agnes Tremory", ""},
             Case{"i worked nights at agnes tremory and the pay was poor", NLTag::organizationName,
                  "agnes tremory", ""},
             Case{"I looked at Agnes Tremory and laughed.", NLTag::organizationName, "", "Agnes Tremory"},
             Case{"He pointed the knife at Agnes Tremory, I saw it.", NLTag::organizationName, "", "Agnes Tremory"},
             Case{"Then we wrote to Agnes Tremory about the clinic.", NLTag::organizationName, "", "Agnes Tremory"},
             // One name alone after "at" too.
             Case{"I studied nursing at Agnes, and then moved to the city.", NLTag::organizationName, "Agnes", ""},
             Case{"I was cross at Agnes for a week.", NLTag::organizationName, "", "Agnes"},
             Case{"I stayed at Agnes Tremory's for a week.", NLTag::organizationName, "", "Agnes Tremory's"},
             Case{"the lady at agnes tremory she sorted the forms", NLTag::organizationName, "",
                  "agnes tremory"},
             // Somebody one goes to, is at or is under, with nothing around that says a body, stays a person.
             Case{"I went to Agnes Brenner first, then the lawyer.", NLTag::organizationName, "", "Agnes Brenner"},
             Case{"i went to agnes brenner first then the lawyer", NLTag::organizationName, "", "agnes brenner"},
             Case{"I went to Agnes Brenner to sort it out.", NLTag::organizationName, "", "Agnes Brenner"},
             Case{"We went to Agnes Brenner, the family friend, for help.", NLTag::organizationName, "",
                  "Agnes Brenner"},
             Case{"My brother was under Agnes Tremory for his training.", NLTag::organizationName, "",
                  "Agnes Tremory"},
             Case{"I was at Agnes Tremory a good while before I moved on.", NLTag::organizationName, "",
                  "Agnes Tremory"},
             Case{"I was at Agnes until late.", NLTag::organizationName, "", "Agnes"},
             Case{"I stayed with my friend at Agnes Tremory for a week.", NLTag::organizationName, "",
                  "Agnes Tremory"},
             // A treatment had there, or an "At" opening the sentence, says the body.
             Case{"I was at Agnes Tremory for my kidney op last spring.", NLTag::organizationName, "Agnes Tremory",
                  ""},
             Case{"At Agnes Tremory they said it was the heart.", NLTag::organizationName, "Agnes Tremory", ""},
             // A doctor's at a body.
             Case{"Dr Amsel Vorn at Teska Barrow Kindu said it was the heart.", NLTag::organizationName,
                  "Teska Barrow Kindu", "Amsel Vorn"},
             // A council's word after the town's name.
             Case{"The chairman of Ruth Anselby Local Government came himself.", NLTag::organizationName,
                  "Ruth Anselby Local Government", ""},
             // A part of a town named for someone.
             Case{"We sold phone cases at Osko Tembe Circle for a year.", NLTag::placeName, "Osko Tembe Circle", ""},
             // A place put right after another; somebody who does something after it stays a person.
             Case{"They moved us to Harnby, well, Harnby East, near the mill.", NLTag::placeName,
                  "Harnby Harnby East", ""},
             Case{"We lived in Harnby, well, Tomas found us a flat.", NLTag::placeName, "Harnby", "Tomas"},
             Case{"I grew up in Harnby, you know, Agnes Tremory, out past the mill.", NLTag::placeName,
                  "Harnby Agnes Tremory", ""},
             Case{"We moved to Harnby, you know, Tovi's town.", NLTag::placeName, "Harnby", "Tovi's"},
             Case{"I was in Harnby, well, Agnes really, she had the house.", NLTag::placeName, "Harnby", "Agnes"},
             // A name said to be a town or a place; somebody said to be a man stays a person.
             Case{"Agnes Tremory is a small town, so everyone knew.", NLTag::placeName, "Agnes Tremory", ""},
             Case{"Agnes Tremory was a quiet place for years.", NLTag::placeName, "Agnes Tremory", ""},
             Case{"Agnes Tremory is a small woman, so everyone helped.", NLTag::placeName, "", "Agnes Tremory"},
             Case{"Agnes is a rough town kid, no offence.", NLTag::placeName, "", "Agnes"},
         }) {
        auto named = kindsOf(c.text);
        EXPECT_EQ(named[c.kind], c.named) << c.text;
        EXPECT_EQ(named[NLTag::personalName], c.people) << c.text;
    }
}

// Names the earlier rules read as people's where the sentence says they are a place's or a
// body's: the same words named a place or a body elsewhere in it, a region said with its town,
// and a name ending in the kind of business it is. Said as someone's, a name stays a person's.
TEST(NameTaggerQuality, PlacesAndBodiesTheSentenceNamesAreNotPeople) {
    ASSERT_EQ(NLTagger::unavailability(NLTagScheme::nameType), std::nullopt) << "run scripts/setup first";
    struct Case {
        const char* text;
        NLTag kind;
        const char* named;  // the words of that kind
        const char* people; // the words read as a person's (nullptr: not asked)
    };
    for (const Case c : {
             // A place named again.
             Case{"We left Drovenby in May, and the clerk kept saying Drovenby, like it was my fault.",
                  NLTag::placeName, "Drovenby Drovenby", ""},
             Case{"My brother Drovenby flew to Drovenby for the new leg.", NLTag::placeName, "Drovenby", "Drovenby"},
             // Said before who the person is or what the person does, a name stays a person's.
             Case{"I live in Drovenby, and Drovenby my neighbour said the creek rose.", NLTag::placeName, "Drovenby",
                  "Drovenby"},
             Case{"Drovenby drove us out to Drovenby that night.", NLTag::placeName, "Drovenby", "Drovenby"},
             // A body named again by the start of its name.
             Case{"I swept floors at Brenlow Tamsik Hardware, and Brenlow Tamsik's owner paid late.",
                  NLTag::organizationName, "Brenlow Tamsik Hardware Brenlow Tamsik's", ""},
             // A region as wide as a country after its town, with and without capitals.
             // A town named like a person is the town there.
             Case{"My aunt lives out in Shelby, Vermont, near the river.", NLTag::placeName, "Shelby Vermont", ""},
             Case{"my aunt lives out in shelby vermont near the river", NLTag::placeName, "shelby vermont", ""},
             Case{"We drove up to, uh, Shelby, New Hampshire, that night.", NLTag::placeName,
                  "Shelby New Hampshire", ""},
             Case{"I told Marisha, Ohio is far too cold.", NLTag::placeName, "", nullptr},
             // Without capitals a word no list holds where one moves to or comes from, but not a
             // word said with an article elsewhere.
             Case{"then we shifted to varrowmede for the work", NLTag::placeName, "varrowmede", ""},
             Case{"the varrowmede said go back to varrowmede so we did", NLTag::placeName, "", ""},
             // A name ending in its business; a title opens a person's name before a body's.
             Case{"Our twins came early at Shree Tomvali Maternity Home, so we paid cash.", NLTag::organizationName,
                  "Tomvali Maternity Home", ""},
             Case{"Lawyer Kwarteng-Obi of Danso-Mensah Chambers said the deeds were fake.", NLTag::organizationName,
                  "", nullptr},
             Case{"I have fixed vans at Kemmish Brothers Garage for years.", NLTag::organizationName,
                  "Kemmish Brothers Garage", ""},
         }) {
        EXPECT_EQ(wordsTaggedAs(c.text, c.kind), c.named) << c.text;
        if (c.people != nullptr) EXPECT_EQ(personWordsOf(c.text), c.people) << c.text;
    }
}

// A set written apart from the rules, in spoken style, grouped by the kinds of words that
// tripped name taggers up: ordinary words as given names, organisations with everyday names,
// towns after verbs of motion, rivers and mountains, and sentences without any name whose
// capitals (contractions, brands, conditions, peoples, acronyms) must stay untagged.
TEST(NameTaggerQuality, NamesInSlotsOnlyAPlaceFitsAreReadAsPlaces) {
    ASSERT_EQ(NLTagger::unavailability(NLTagScheme::nameType), std::nullopt) << "run scripts/setup first";
    struct Case {
        const char* text;
        const char* places;
    };
    for (const Case c : {
             // The kind of person a town makes; a plural before "man" is a team's.
             Case{"I'm a Corvelby boy, born and bred.", "Corvelby"},
             Case{"He's a Tarrowmans man, I follow the other lot.", ""},
             // A part of a town, and "out ... way".
             Case{"The trouble started Drevanka side, near the bus stage.", "Drevanka"},
             Case{"It's a small flat out Quillamore way, by the shops.", "Quillamore"},
             // "Round" a town, and a town put right after another.
             Case{"They drove him round Ostrevin, then let him go.", "Ostrevin"},
             Case{"It's a flat out round Upper Vessoran Gully, near the shops.", "Upper Vessoran Gully"},
             Case{"we took a flat round vessoran bay for a year", "vessoran bay"},
             Case{"We stayed in Belmarra, no, sorry, it was Vennick, that winter.", "Belmarra Vennick"},
             // Coming from and moving to; faith in a teaching is in no place.
             Case{"I came from Yanduri to Kesselbrook for the job.", "Yanduri Kesselbrook"},
             Case{"Drevanka's where we lived first.", "Drevanka's"},
             Case{"I grew up in Kesselbrook, County Vessoran, and left at twenty.", "Kesselbrook County Vessoran"},
             Case{"My aunt believes in Quorvane and nothing else.", ""},
             // What one is sent from is as often a person.
             Case{"I had a note from Tovi about the rent.", ""},
             // Without capitals the same slots over words no list holds.
             Case{"i'm a corvelby boy born and bred", "corvelby"},
             Case{"we sold fish near the drevanka market for years", "drevanka"},
             Case{"we were in belmarra no sorry it was vennick that winter", "belmarra vennick"},
             Case{"he is a good boy really", ""},
             Case{"drevanka's where we lived first", "drevanka's"},
             Case{"the trouble was drevanka side near the stage", "drevanka"},
             Case{"we shifted to the vessoran vekko area last year", "vessoran vekko"},
             Case{"they stopped him just outside quillamore that night", "quillamore"},
             Case{"we sat on the other side of the room", ""},
             // A given name no reviewed list holds, where one comes from; not what one is sent from.
             Case{"We came from Tovi last year.", "Tovi"},
             Case{"we came from tovi last year", "tovi"},
             Case{"i had a note from tovi last year", ""},
             Case{"my family lived in tovi marrin for generations", "tovi marrin"},
             Case{"i had a note from tovi marrin last year", ""},
             Case{"We met after Velkan, and round Tarrenby, that year.", ""},
             Case{"It is V as in Vessoran, then K.", ""},
             // People in the same slots: what is sent from someone, a name that goes on to act,
             // someone's house, a post in an area, and one named with the speaker.
             Case{"The parcel came from Tovi on my birthday.", ""},
             Case{"That message was from Tovi and nobody else.", ""},
             Case{"the parcel came from tovi on my birthday", ""},
             Case{"We were in Belmarra, no, Tovi was driving that day.", "Belmarra"},
             Case{"Either I fly to Belmarra or Tovi comes here.", "Belmarra"},
             Case{"we were in belmarra no tovi said so", "belmarra"},
             Case{"We went round Tovi's for tea every Sunday.", ""},
             Case{"Is that Tovi's where you left the car?", ""},
             Case{"The Drevanka area manager rang me twice.", ""},
             Case{"He came round Tovi and me to say sorry.", ""},
             Case{"I can't relax around Tovi anymore.", ""},
         }) {
        EXPECT_EQ(placeWordsOf(c.text), c.places) << c.text;
    }
    // A person's name after "from" said of a letter stays a person's.
    EXPECT_EQ(personWordsOf("I had a note from Tovi about the rent."), "Tovi");
    EXPECT_EQ(personWordsOf("The parcel came from Tovi on my birthday."), "Tovi");
    EXPECT_EQ(personWordsOf("We were in Belmarra, no, Tovi was driving that day."), "Tovi");
}

TEST(NameTaggerQuality, HeldOutInterviewSentencesMeetThePersonalNameTarget) {
    ASSERT_EQ(NLTagger::unavailability(NLTagScheme::nameType), std::nullopt) << "run scripts/setup first";
    for (const bool asOneText : {false, true}) {
        auto scores = score("interview-names-held-out.txt", false, asOneText);
        SCOPED_TRACE(asOneText ? "as one text" : "sentence by sentence");
        EXPECT_GE(scores.sentences, 300u);
        EXPECT_GE(scores.byType[NLTag::personalName].recall(), 0.97);
        EXPECT_GE(scores.byType[NLTag::personalName].precision(), 0.95);
        EXPECT_GE(scores.byType[NLTag::placeName].recall(), 0.97);
        EXPECT_GE(scores.byType[NLTag::placeName].precision(), 0.97);
        EXPECT_GE(scores.byType[NLTag::organizationName].recall(), 0.90);
        EXPECT_GE(scores.byType[NLTag::organizationName].precision(), 0.95);
        EXPECT_GE(scores.anyName.recall(), 0.98);
        EXPECT_GE(scores.anyName.precision(), 0.98);
        EXPECT_EQ(scores.changedSentencesWithoutNames, 0);
    }
}

TEST(NameTaggerQuality, TextWithoutCapitalsStillHasItsBestKnownNamesFound) {
    ASSERT_EQ(NLTagger::unavailability(NLTagScheme::nameType), std::nullopt) << "run scripts/setup first";
    for (const char* fixture : {"interview-names.txt", "interview-names-second.txt", "interview-names-blind.txt"}) {
        auto scores = score(fixture, true);
        SCOPED_TRACE(fixture);
        EXPECT_GE(scores.byType[NLTag::personalName].recall(), 0.78);
        EXPECT_GE(scores.byType[NLTag::personalName].precision(), 0.85);
        EXPECT_GE(scores.anyName.recall(), 0.70);
        EXPECT_GE(scores.anyName.precision(), 0.93);
    }
}

// ---- Caseless halves of two-word names ----
//
// Without capitals one half of a given name and surname is often an ordinary word; where the
// other half is read and the slot says a person, both are the name. Initials joined by full
// stops are a name in a name's slot. Each row lists every word that must be read as a
// person's, so a near case lists fewer.
TEST(NameTaggerQuality, WithoutCapitalsTheOrdinaryHalfOfANameGoesWithTheOther) {
    ASSERT_EQ(NLTagger::unavailability(NLTagScheme::nameType), std::nullopt) << "run scripts/setup first";
    struct Case {
        const char* text;
        const char* people;
    };
    for (const Case c : {
             // An ordinary given name before a surname read, after a role's or relative's noun.
             Case{"the counsellor destiny kowalczyk she stayed late", "destiny kowalczyk"},
             Case{"my brother monday tovrani rang me from the airport", "monday tovrani"},
             Case{"honestly faith haverford helped us more than anyone", "faith haverford"},
             // After a verb, an adjective of age or a storm the ordinary word stays a word.
             Case{"i told faith haverford everything", ""},
             Case{"little tovrani started school this year", "tovrani"},
             // An ordinary surname after a given name read: named again elsewhere, or opened
             // by a role and closed by a person's pronoun or verb.
             Case{"desmond young drove us and mr young paid", "desmond young young"},
             Case{"our caseworker marisol price pulled the file", "marisol price"},
             Case{"the landlord desmond pitcher kept the deposit", "desmond"},
             Case{"i saw desmond pitcher at the shops", "desmond"},
             // Two words no list knows, opening the text before "and me".
             Case{"so uh tevaki maruanu and me were fishing", "tevaki maruanu"},
             Case{"so the dog and me were fishing", ""},
             // An ordinary given name beside the speaker, the two then doing something together;
             // a word said all the time there is the place or thing.
             Case{"me and hope moved up the coast", "hope"},
             Case{"me and work were never friends", ""},
             Case{"when korawi and me left the river", "korawi"},
             Case{"when korawi and me and the dog", ""},
             // The name of an owner's child by birth order, taken up by a pronoun.
             Case{"my youngest hope tavrini she had the flu", "hope tavrini"},
             Case{"our last born marvel he's nine", "marvel"},
             Case{"my youngest just started school", ""},
             // A word for a child there is no name.
             Case{"my eldest lad he drives a forklift now", ""},
             Case{"my youngest nipper she turned four", ""},
             // Initials joined by full stops, with capitals or without, before a surname read or
             // after a verb of calling; the hours' abbreviations are none.
             Case{"So K.B. Tavrose from the depot, he rang.", "K.B Tavrose"},
             Case{"The lads call him Tav or just K.B.", "Tav K.B"},
             Case{"At 9 a.m. Tavrose came.", "Tavrose"},
             // After an article or an owner the letters are a role's, no initials.
             Case{"our m.p desmond tovrani he came to the marae", "desmond tovrani"},
             Case{"the m.p tavrose he rang me back", "tavrose"},
             Case{"the d.i tavrose rang me that night", "tavrose"},
         }) {
        EXPECT_EQ(personWordsOf(c.text), c.people) << c.text;
    }
}

// Names read beside names, after kin and in the clauses they open. With capitals: the run after
// an owner's relative (a day or an ordinary word among it), a word set off before an owner's
// relative, and a short form put right after a hesitation to the full name. Without capitals:
// the words between a shout and its order, a name said again before its surname, one or two
// words no list holds after an apposition's cue and before "he" or "she", and a word then
// affirmed as somebody's real name. Each row lists every word that must be read as a person's,
// so a near case lists fewer.
TEST(NameTaggerQuality, NamesBesideSurnamesKinAndPronounClausesAreRead) {
    ASSERT_EQ(NLTagger::unavailability(NLTagScheme::nameType), std::nullopt) << "run scripts/setup first";
    struct Case {
        const char* text;
        const char* people;
    };
    for (const Case c : {
             // After an owner's relative or title of kin, a day or an ordinary word opens the name.
             Case{"My brother Friday Tovrani had the crash on the bridge.", "Friday Tovrani"},
             Case{"Last winter my uncle Sunday Adevoke fixed the roof for us.", "Sunday Adevoke"},
             Case{"My Lola Binding keeps the sugar tin by the door.", "Binding"},
             // A lone day there is when; a dose after the word makes it a medicine.
             Case{"I rang my mum Sunday and she was fine.", ""},
             Case{"They gave my son Velcorin syrup twice a day.", ""},
             // Set off before an owner's relative or "our youngest one", wherever the apposition ends.
             Case{"We took Tovrila, our youngest one, to the clinic.", "Tovrila"},
             Case{"We went back to Velmorash, our old town, that year.", ""},
             // Without capitals: the words between a shout and the order shouted.
             Case{"my mother was shouting tobirela wake up wake up", "tobirela"},
             Case{"he shouted zanira mthelo come out", "zanira mthelo"},
             Case{"she was shouting help come quick", ""},
             // One or two words no list holds after "one", a role or a place's name, opening a
             // clause of "he" or "she"; after an article or a time word it is a word of the tongue
             // or a feast.
             Case{"the clerk there one dimeji banwoke he took the money", "dimeji banwoke"},
             // After "one" a lone such word is as often a thing or a time of day.
             Case{"my nephew one velmarn he came round", ""},
             Case{"my wife's name is comfort yes comfort tovrani rang me first", "comfort comfort tovrani"},
             Case{"the lady at the shop tovrakeem okorafe she sold it", ""},
             Case{"the velkari he saw everything", ""},
             Case{"during navrakti she was fasting", ""},
             // A short form put right after a hesitation to a full name it agrees with.
             Case{"Tovs, um, Tovia Banwoke from the council rang me.", "Tovs Tovia Banwoke"},
             Case{"Right, um, Tovia Banwoke from the council rang me.", "Tovia Banwoke"},
             // A word the speaker then says is somebody's real name, however ordinary it is.
             Case{"the nurse was clover yeah that's her real name", "clover"},
             Case{"we grew clover yeah that's what the cows eat", ""},
             // A shop's or a pet's name is no person's.
             Case{"the bakery was velkoro thats their name", ""},
             Case{"the dog there is tobrik yeah that's his name", ""},
         }) {
        EXPECT_EQ(personWordsOf(c.text), c.people) << c.text;
    }
}

// Ordinary words read as names without capitals where the slot alone says a person: a surname
// speech writes with a capital after a sure given name, a name after a constable's "pc", a given
// name between who somebody is and the pronoun or "never" that takes them up, a given name after
// an owner's relative closed as a name is, and a given name seldom said as a word before a
// surname read already; with capitals, a word set off before the role it is apposed to. Each row
// lists every word read as a person's.
TEST(NameTaggerQuality, OrdinaryWordsInSurePersonSlotsAreNames) {
    ASSERT_EQ(NLTagger::unavailability(NLTagScheme::nameType), std::nullopt) << "run scripts/setup first";
    struct Case {
        const char* text;
        const char* people;
    };
    for (const Case c : {
             // A surname written with a capital in speech after a given name that is no ordinary word.
             Case{"my landlord tomasz fisher out in the hills never rang back", "tomasz fisher"},
             Case{"the sponsor is bartek hunter up north somewhere", "bartek hunter"},
             // A word of place or time after the given name stays a word.
             Case{"we stayed with tomasz down the coast for a bit", "tomasz"},
             Case{"i waited for bartek till the bus came", "bartek"},
             Case{"my cousin bartek drew us a map of the estate", "bartek"},
             Case{"we let tomasz chuck his swag in the ute", "tomasz"},
             Case{"we drove with bartek north to the shearing shed", "bartek"},
             Case{"then tomasz rose and thanked the whole table", "tomasz"},
             // A constable's letters before a name; an owner's or an article's make them a computer.
             Case{"pc tavenor stopped us at the lights", "tavenor"},
             Case{"our old pc stopped working last week", ""},
             Case{"the pc crashed before i saved the letter", ""},
             Case{"we played pc games at the hostel till late", ""},
             // A given name between who somebody is and the pronoun taking them up.
             Case{"the foreman honey he handed out the wages on fridays", "honey"},
             Case{"the foreman today he handed out the wages on fridays", ""},
             Case{"the boss honey never paid the overtime", "honey"},
             Case{"the boss again never paid the overtime", ""},
             // A given name seldom said as a word before a surname read already, closed as a name.
             Case{"then wren nwachukwu found me shifts at the depot", "wren nwachukwu"},
             Case{"my manager there sage nwachukwu he lent me the fare", "sage nwachukwu"},
             Case{"we fasted during sage nwachukwu that year", "nwachukwu"},
             // With capitals: an ordinary word set off before an apposed role, then a pronoun or
             // a verb of the person. A day, a word of comment, and a month no pronoun takes up stay.
             Case{"Wren, my key worker, she sorted the forms for us.", "Wren"},
             Case{"Hazel, the bloke from the depot, said it was fine.", "Hazel"},
             Case{"April, my sponsor, she drove us to the hostel.", "April"},
             Case{"April, my sponsor said, was the wettest month.", ""},
             Case{"Tuesday, my support worker, she pops in for tea.", ""},
             Case{"Honestly, my key worker, she sorted it.", ""},
             // A verb between the commas makes them a remark on who said it, not a role.
             Case{"Patience, my dad always said, is worth more than gold.", ""},
             Case{"Justice, my solicitor reckons, takes its sweet time.", ""},
         }) {
        EXPECT_EQ(personWordsOf(c.text), c.people) << c.text;
    }
}

// ---- Everyday words as given names, read by their slot without capitals ----
// A given name the lists hold that is also an everyday word stands before a surname read
// already after a word that opens a person's name, after an owner's relative when a close
// follows, or in a list after relatives that "we" or "they" takes up; the same word after an
// article, a subject or a word of time stays a word. Each row lists every word read as a
// person's.
TEST(NameTaggerQuality, EverydayWordsAreGivenNamesInTheSlotsOfNames) {
    ASSERT_EQ(NLTagger::unavailability(NLTagScheme::nameType), std::nullopt) << "run scripts/setup first";
    struct Case {
        const char* text;
        const char* people;
    };
    for (const Case c : {
             // Before a surname, after a word that opens a person's name.
             Case{"so gift tavrenko was arrested at the market", "gift tavrenko"},
             Case{"so hope tavrenko was arrested at the market", "hope tavrenko"},
             Case{"so sunday okandu was arrested at the market", "sunday okandu"},
             Case{"so gift tavrenko okandu was arrested at the market", "gift tavrenko okandu"},
             // After a subject, an article or a word of time the word is a verb, a thing or a day.
             Case{"we hope tavrenko was arrested at the market", "tavrenko"},
             Case{"so the gift okandu was arrested at the market", "okandu"},
             Case{"on sunday okandu was arrested at the market", "okandu"},
             // After an owner's relative, closed by "and" before no verb or by a plural verb.
             Case{"our nephew lucky and the twins stayed over", "lucky"},
             Case{"my niece harmony are coming round", "harmony"},
             Case{"our nephew works and the twins stayed over", ""},
             Case{"our nephew stayed over until lucky", ""},
             Case{"my sons hope and pray for rain", ""},
             // After relatives in the plural a lone word is their verb or how they are.
             Case{"my sons hope we can visit inland soon", ""},
             Case{"my sons hope and the whole family waits", ""},
             Case{"our kids lucky and happy they stayed over", ""},
             // Before a surname straight after an owner's relative.
             Case{"so my ex gift tavrenko was arrested at the market", "gift tavrenko"},
             // A list of names after an owner's relatives in the plural, taken up by "we".
             Case{"me and my nieces clover skye and jade we grew up inland", "clover skye jade"},
             Case{"my nieces picked clover and jade we said", ""},
             // Two everyday words only are what the relatives do or have; one name of the lists
             // that is no everyday word makes the pair names.
             Case{"our kids joy and peace they bring us", ""},
             Case{"my daughters hope and pray we get inland", ""},
             Case{"my nieces clover and skye we grew up inland", "clover skye"},
         }) {
        EXPECT_EQ(personWordsOf(c.text), c.people) << c.text;
    }
}

// ---- Names parted by a word of their own ----
// A particle between two halves of one name, or without capitals a name of the lists that is
// no everyday word, joins them; an everyday word there may be the verb between two people. A
// foreign honorific before a name is nobody's, and so without capitals is a particle closing
// "the" and a thing's word; one that is a name alone ("Dr Das.") stays. Without capitals a
// name after "our" is the relative's, not a ruler's title. Each row lists every word read as a
// person's.
TEST(NameTaggerQuality, NamesPartedByAWordAreReadWhole) {
    ASSERT_EQ(NLTagger::unavailability(NLTagScheme::nameType), std::nullopt) << "run scripts/setup first";
    struct Case {
        const char* text;
        const char* people;
    };
    for (const Case c : {
             // A particle or a middle name between the halves.
             Case{"My cousin, Lemiso ole Tarakwa, came over to fix the roof.", "Lemiso ole Tarakwa"},
             Case{"My cousins, Lemiso and Tarakwa, came over to fix the roof.", "Lemiso Tarakwa"},
             Case{"me and my wife phạm văn hòa drove through the night", "phạm văn hòa"},
             Case{"sergeant drummick said priyanka was at the dance", "drummick priyanka"},
             // A foreign honorific, and a particle alone at the close.
             Case{"Last spring we lodged with Doña Pilarica by the quay.", "Pilarica"},
             Case{"last spring we lodged with doña pilarica by the quay", "pilarica"},
             Case{"so the file went over to the county da", ""},
             // A particle that is a name by itself stays one at the close.
             Case{"The first one to see me was Dr Das.", "Das"},
             Case{"the first one to see me was dr das", "das"},
             Case{"I went over the lease with Del.", "Del"},
             Case{"i went over the lease with ben", "ben"},
             // Without capitals a name after "our" that owns or has; a thing of the lists stays.
             Case{"our kayleigh's been poorly all week", "kayleigh's"},
             Case{"our lynette has the keys to the van", "lynette"},
             Case{"our rover's been off the road since june", ""},
             Case{"our godown is round the back", ""},
             Case{"our oba has a palace by the lagoon", ""},
         }) {
        EXPECT_EQ(personWordsOf(c.text), c.people) << c.text;
    }
}

// ---- Names read late by their company ----
// A possessive that owns nothing is somebody's where the talk is of whose a thing is, and a
// condition's name elsewhere; a rare name set before the speaker's relative is that relative's,
// unless a feast's preposition stands before it or the relative goes on to say it; without
// capitals a rare name offered with "or", or a listed one called next with "then", after a name
// read is another name, and one spelled as a name read elsewhere is that name again where a
// person is gone to, not where it names a thing; a name said alone answering who, or called
// out, is one, but a word no list knows answers a bare "who" as a body would. Each row lists
// every word read as a person's.
TEST(NameTaggerQuality, NamesAreReadByTheCompanyTheyKeep) {
    ASSERT_EQ(NLTagger::unavailability(NLTagScheme::nameType), std::nullopt) << "run scripts/setup first";
    struct Case {
        const char* text;
        const char* people;
    };
    for (const Case c : {
             // A possessive standing alone where whose a thing is was asked.
             Case{"whose van was it then it was korvash's not mine", "korvash's"},
             Case{"Whose bike? Tarvosh's. He left it here.", "Tarvosh's"},
             Case{"the nurse reckoned it was halvorsen's not a sprain", ""},
             Case{"The doctor thinks it's Tarvosh's, early stage.", ""},
             // A rare name before the speaker's relative.
             Case{"we drove north with the dog and quenshi my little one and we stopped", "quenshi"},
             Case{"for velmakh my mother cooks all night", ""},
             Case{"kerplah my mother would say every morning", ""},
             Case{"we waited and velmakh my mother never came", "velmakh"},
             // An everyday word speech writes as a name, when a new clause opens after the
             // relative; before the relative's verb it is what the relative did or has.
             Case{"i sent the forms through ivy my junior sister because she drives", "ivy"},
             Case{"we ate and bread my sister baked was gone", ""},
             // Written, a word the role goes on to say is no name.
             Case{"Hope, the nurse kept saying, is all we have.", ""},
             // A rare name offered as the other choice or called next.
             Case{"i left the spare key with marguerite or tovrenka last night", "marguerite tovrenka"},
             Case{"i rang dolvek then marguerite about the rent", "dolvek marguerite"},
             Case{"i rang dolvek then brindleway about the rent", "dolvek"},
             Case{"i rang dolvek then tidied the flat", "dolvek"},
             // Said alone: the whole answer to a question about somebody, or called out; the
             // answer to a question about a thing, an everyday word called out, and an everyday
             // word asked about stay words.
             Case{"Can you ring my nephew? Tamsira. The number is on the fridge.", "Tamsira"},
             Case{"What did they give you? Tamsira. It helped.", ""},
             Case{"Who did you ring? Marguerite. She was out.", "Marguerite"},
             Case{"Who did you ring? Brindleway. They were closed.", ""},
             Case{"I yelled out, \"Tamsira!\" and she came running.", "Tamsira"},
             Case{"I yelled out, \"Fire!\" and she came running.", ""},
             Case{"the clerk asked who is tavrenko and i laughed", "tavrenko"},
             Case{"the clerk asked who is responsible and i laughed", ""},
             Case{"the clerk asked who is brindleway anyway", ""},
             Case{"who was korvane ora to say that", ""},
             // A rare name said again where a person is gone to, not where it names a thing.
             Case{"the advocate dolvek marrin told me to wait so i listened to dolvek", "dolvek marrin dolvek"},
             Case{"the advocate dolvek marrin told me the dolvek rule applies", "dolvek marrin"},
         }) {
        EXPECT_EQ(personWordsOf(c.text), c.people) << c.text;
    }
}

// ---- Rare names without capitals, read by the person's slot ----
// Without capitals a word no list knows is a name between a phrase of who somebody is and the
// pronoun taking it up, and where somebody is asked for, called out, known or written down as;
// after a verb's or a time's word, or where a pronoun took the person up already, it stays a
// word, and so it does before a thing's noun. Read as a name once, it is that name again. An
// everyday given name said to be a relative is the relative's. Each row lists every word read
// as a person's.
TEST(NameTaggerQuality, WithoutCapitalsRareNamesAreReadByThePersonsSlot) {
    ASSERT_EQ(NLTagger::unavailability(NLTagScheme::nameType), std::nullopt) << "run scripts/setup first";
    struct Case {
        const char* text;
        const char* people;
    };
    for (const Case c : {
             Case{"the clerk at the front desk velkorash she sorted my forms", "velkorash"},
             Case{"the clerk came and she weighs velkorash he's getting bigger", ""},
             Case{"since velkorash he's been poorly", ""},
             Case{"i asked for tovrinelle she's the night nurse", "tovrinelle"},
             Case{"i asked for tovrinelle forms at the desk", ""},
             Case{"the school put me down as tovrinelle but that's my aunt", "tovrinelle"},
             Case{"i yelled out tovrinelle and she came running", "tovrinelle"},
             Case{"i yelled out tovrinelle and then left", ""},
             Case{"the tenancy form wrote dravelko but nobody checked", "dravelko"},
             Case{"the tenancy form wrote dravelko beside the box", ""},
             Case{"well clover is my youngest and she sings", "clover"},
             Case{"well clover is my favourite and she sings", ""},
             Case{"i asked for dravelko she's kind and the dravelko recipe is hers", "dravelko"},
             // A thing is asked for, had instead or liked best as often as a person: there only
             // what follows saying who it is makes the word a name.
             Case{"i was asking for brindolo she said wait", ""},
             Case{"we ate rice instead of brindolo because it was cheaper", ""},
             Case{"they sent the cleaner instead of dravelko she's the night nurse", "dravelko"},
             Case{"she loves sweets especially brindolo but not on weekdays", ""},
             Case{"is that brindolo she brought", ""},
             Case{"is that tovrinelle she's my cousin", "tovrinelle"},
             // Set before the role that says who it is, then taken up; an exclamation or a sum
             // before a role stays a word.
             Case{"velkorash the night nurse she sorted my forms", "velkorash"},
             Case{"tovrakwa the nurse said is a rash", ""},
             Case{"we paid two thousand velkorash my brother he was cross", ""},
             // Straight after a role's noun, doing what a person does.
             Case{"the driver dravelko was cheating everybody", "dravelko"},
             Case{"the driver dravelko form was lost", ""},
             Case{"the chef velkorash cooked for everybody", "velkorash"},
             // A given name of the reviewed list called, then taken up.
             Case{"please call clover she's my niece", "clover"},
             Case{"please call home she's waiting", ""},
         }) {
        EXPECT_EQ(personWordsOf(c.text), c.people) << c.text;
    }
}

// ---- Days and months as given names ----
// A day's or a month's name is somebody's after a relative and before what the person did, said
// to be one of the people or the one who did it, or set apart by "it was ... who" before a verb
// of speech; after a word of time, or said of the days themselves, it stays a day. Each row
// lists every word read as a person's.
TEST(NameTaggerQuality, DaysAndMonthsNameSomebodyOnlyWhereAPersonFits) {
    ASSERT_EQ(NLTagger::unavailability(NLTagScheme::nameType), std::nullopt) << "run scripts/setup first";
    struct Case {
        const char* text;
        const char* people;
    };
    for (const Case c : {
             Case{"our eldest cousin thursday phoned the clerk", "thursday"},
             Case{"our eldest cousin came on thursday and phoned the clerk", ""},
             Case{"so friday was one of us at the depot", "friday"},
             Case{"so friday was one of the busy days at the depot", ""},
             Case{"so monday was one of them days", ""},
             Case{"It was Wednesday who rang us about the van.", "Wednesday"},
             Case{"It was Wednesday when we moved the van.", ""},
         }) {
        EXPECT_EQ(personWordsOf(c.text), c.people) << c.text;
    }
}
