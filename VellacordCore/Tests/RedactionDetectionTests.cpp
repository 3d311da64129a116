#include <gtest/gtest.h>

#include <random>
#include <sstream>

#include "Platform/NaturalLanguage/NLTagger.hpp"
#include "Platform/Text/RegularExpression.hpp"
#include "Platform/Text/Utf16Text.hpp"
#include "PIICore/OutboundShadrelDetector.hpp"
#include "VellacordCore/Redaction/EntityDetector.hpp"
#include "VellacordCore/Redaction/FindingResolution.hpp"
#include "VellacordCore/Redaction/Redactor.hpp"
#include "VellacordCore/Tests/CoreTestSupport.hpp"

namespace vellacord {
namespace {

using K = IdentifierKind;

std::vector<Segment> wordsOf(const std::string& text) {
    std::vector<Segment> words;
    std::istringstream stream(text);
    std::string piece;
    double t = 0;
    while (stream >> piece) {
        words.emplace_back(t, t + 0.4, piece);
        t += 0.5;
    }
    return words;
}

// A hit over words [first, last], as a detector would report it.
struct Hit {
    std::size_t first;
    std::size_t last;
    K kind;
    int rank;
};

std::string describe(const std::vector<Finding>& findings) {
    std::string text;
    for (const auto& f : findings)
        text += std::string(rawValue(f.kind)) + "[" + std::to_string(f.words.lowerBound) + "," +
                std::to_string(f.words.upperBound) + ")'" + f.text + "'r" + std::to_string(f.rank) +
                (f.isExplicit ? "x" : "") + " ";
    return text;
}

// The findings the resolution settles from hits over the words of a sentence.
std::vector<Finding> findingsOfHits(const std::string& sentence, const std::vector<Hit>& hits,
                                    const TextSet& keep = {}) {
    const auto words = wordsOf(sentence);
    const DetectionText text(words);
    std::vector<DetectionCandidate> candidates;
    for (const auto& hit : hits) {
        const std::size_t start = text.wordStarts[hit.first];
        const std::size_t end = text.wordStarts[hit.last] + platform::utf16Length(words[hit.last].text);
        candidates.push_back({start, end - start, hit.kind, hit.rank});
    }
    return resolveCandidates(words, text, candidates, IdentifierKinds::defaults(), keep);
}

// Hits over the words of a sentence, each set with the findings the resolution must settle.
struct HitsCase {
    const char* name;
    std::string words;
    std::vector<Hit> hits;
    std::string expected;
};

void expectSettledAsEach(const std::vector<HitsCase>& cases) {
    for (const auto& c : cases) EXPECT_EQ(describe(findingsOfHits(c.words, c.hits)), c.expected) << c.name;
}

// Sentences through the built-in detectors with the name tagger, each with the findings it must give.
struct FindingsCase {
    std::string words;
    std::string expected;
};

void expectFindingsOfEach(const std::vector<FindingsCase>& cases) {
    ASSERT_FALSE(platform::NLTagger::unavailability(platform::NLTagScheme::nameType))
        << "the name tagger's word lists are missing: run scripts/setup";
    const Redactor redactor(IdentifierKinds::defaults(), Detection::apple);
    for (const auto& c : cases) EXPECT_EQ(describe(redactor.findings(wordsOf(c.words))), c.expected) << c.words;
}

TEST(RedactionResolutionTest, HitsAreMergedRefinedAndResolvedWordByWord) {
    struct Case {
        const char* name;
        std::string words;
        std::vector<Hit> hits;
        std::string expected;
        TextSet keep = {};
    };
    const std::vector<Case> cases = {
        {"adjacent names of one rank merge", "I met Anna Berg today", {{2, 2, K::person, 0}, {3, 3, K::person, 0}},
         "person[2,4)'Anna Berg'r0 "},
        {"a comma keeps names apart", "I met Anna, Berg today", {{2, 2, K::person, 0}, {3, 3, K::person, 0}},
         "person[2,3)'Anna'r0 person[3,4)'Berg'r0 "},
        {"places never merge", "from Oslo Bergen", {{1, 1, K::place, 0}, {2, 2, K::place, 0}},
         "place[1,2)'Oslo'r0 place[2,3)'Bergen'r0 "},
        {"context words leave the front of a name", "I told Maria everything", {{1, 2, K::person, 1}},
         "person[2,3)'Maria'r1 "},
        {"a name of one context word is dropped", "Did you see", {{0, 0, K::person, 0}}, ""},
        {"the house number joins an address", "at 221B Main Street now", {{2, 3, K::address, 0}},
         "address[1,4)'221B Main Street'r0 "},
        {"not across a comma", "at 221B, Main Street now", {{2, 3, K::address, 0}}, "address[2,4)'Main Street'r0 "},
        // The loser's words on either side of the winner are still flagged, as its kind and rank.
        {"a higher rank wins even when shorter", "call Anna Berg Lund", {{1, 3, K::person, 0}, {2, 2, K::person, 1}},
         "person[1,2)'Anna'r0 person[2,3)'Berg'r1 person[3,4)'Lund'r0 "},
        {"a marked name inside a spoken address leaves the rest of it coded",
         "write to maria dot lopez at gmail dot com today", {{2, 8, K::email, 1}, {2, 2, K::person, 2}},
         "person[2,3)'maria'r2x email[3,9)'dot lopez at gmail dot com'r1 "},
        {"what is left of a loser is not kept when its text is", "call Anna Berg Lund",
         {{1, 3, K::person, 0}, {2, 2, K::person, 1}}, "person[2,3)'Berg'r1 person[3,4)'Lund'r0 ", TextSet{"anna"}},
        {"a loser left with punctuation only gives nothing", "to Oslo , now", {{1, 2, K::place, 0}, {1, 1, K::place, 1}},
         "place[1,2)'Oslo'r1 "},
        {"more words win within a rank", "to New York City", {{1, 1, K::place, 0}, {1, 3, K::place, 0}},
         "place[1,4)'New York City'r0 "},
        {"the earlier start wins at equal length", "in North Park Lane", {{2, 3, K::address, 0}, {1, 2, K::place, 0}},
         "place[1,3)'North Park'r0 address[3,4)'Lane'r0 "},
        {"an address stays whole against a longer name of its rank", "live mocho district clarendon Pearl Grant",
         {{1, 3, K::address, 1}, {2, 5, K::person, 1}},
         "address[1,4)'mocho district clarendon'r1 person[4,6)'Pearl Grant'r1 "},
        {"a year placed in time is no card's last digits", "my visa ran out in 2018, then",
         {{5, 5, K::idNumber, 1}}, ""},
        {"but a card said to end in it keeps them", "my visa ending in 2018 was", {{4, 4, K::idNumber, 1}},
         "idNumber[4,5)'2018'r1 "},
        {"candidate order decides over the same words", "in Springfield today",
         {{1, 1, K::address, 0}, {1, 1, K::place, 0}}, "address[1,2)'Springfield'r0 "},
        {"a marked phrase of any kind is found", "we saw 2 May there", {{2, 3, K::date, 2}},
         "date[2,4)'2 May'r2x "},
        {"kinds not asked for are dropped", "we saw 2 May there", {{2, 3, K::date, 0}}, ""},
        {"kept texts are never reported", "ask Anna now", {{1, 1, K::person, 2}}, "", TextSet{"anna"}},
        {"punctuation is trimmed from the text", "ask (Anna). now", {{1, 1, K::person, 0}}, "person[1,2)'Anna'r0 "},
        {"explicit findings neither merge nor lose context words", "told Anna", {{0, 1, K::person, 2}, {1, 1, K::person, 2}},
         "person[0,2)'told Anna'r2x "},
        // A country alone identifies no one; a town with it, an island territory, a city that is a
        // country, a given name and what the user marked stay places.
        {"a country alone stays in the text", "we came from Uganda then", {{3, 3, K::place, 0}}, ""},
        {"so does a country without capitals", "back in kazakhstan now", {{2, 2, K::place, 1}}, ""},
        {"and a country by its everyday short name", "flew to the UK twice", {{3, 3, K::place, 0}}, ""},
        {"a town with its country stays one place", "from Kumasi, Ghana today", {{1, 2, K::place, 0}},
         "place[1,3)'Kumasi, Ghana'r0 "},
        {"an island territory stays a place", "held on Norfolk Island then", {{2, 3, K::place, 1}},
         "place[2,4)'Norfolk Island'r1 "},
        {"a city that is its own country stays a place", "worked in Singapore then", {{2, 2, K::place, 0}},
         "place[2,3)'Singapore'r0 "},
        {"a country the user marked stays a place", "from Uganda", {{1, 1, K::place, 2}}, "place[1,2)'Uganda'r2x "},
        {"a country is only left out as a place", "ask Uganda Okello", {{1, 2, K::person, 0}},
         "person[1,3)'Uganda Okello'r0 "},
        // Countries that are also given names: the person's slot keeps the code.
        {"a given-name country after a word said of people stays coded", "we told Jordan everything",
         {{2, 2, K::place, 0}}, "place[2,3)'Jordan'r0 "},
        {"and where it opens a clause", "so, Jordan was there", {{1, 1, K::place, 0}}, "place[1,2)'Jordan'r0 "},
        {"but not after a word of place", "then the job inna Jordan paid", {{4, 4, K::place, 0}}, ""},
        // A state or province alone is as wide as a country; a region named like a town, one of a
        // small country and one named like a person outside a place's slot stay places.
        {"a state alone stays in the text", "we drove across Manitoba then", {{3, 3, K::place, 0}}, ""},
        {"so does one without capitals", "grew up in zamfara", {{3, 3, K::place, 1}}, ""},
        {"and one with its kind said after it", "posted to Kaduna State", {{2, 3, K::place, 0}}, ""},
        {"or with the side around it", "we are from balochistan side only", {{3, 4, K::place, 1}}, ""},
        {"a part of the world stays in the text too", "sent money from the Middle East", {{4, 5, K::place, 0}}, ""},
        {"but a region named like a large town stays a place", "posted to Kaduna", {{2, 2, K::place, 0}},
         "place[2,3)'Kaduna'r0 "},
        {"a region after its town stays a place", "from Gusau, Zamfara today",
         {{1, 1, K::place, 0}, {2, 2, K::place, 0}}, "place[1,2)'Gusau'r0 place[2,3)'Zamfara'r0 "},
        {"and without capitals the comma it had is not needed", "from gusau zamfara today",
         {{1, 1, K::place, 1}, {2, 2, K::place, 1}}, "place[1,2)'gusau'r1 place[2,3)'zamfara'r1 "},
        // Without capitals a town's state runs on after it, and the tagger may read the town, or
        // both, as a person's name: the town is the place, and the state a place beside it.
        {"a listed town read as a name before a region is the place", "we drove to boise idaho then",
         {{3, 3, K::person, 0}}, "place[3,4)'boise'r0 place[4,5)'idaho'r0 "},
        {"and so is the pair read as one name", "we drove to boise idaho then", {{3, 4, K::person, 0}},
         "place[3,5)'boise idaho'r0 "},
        {"but a given name no list holds as a town stays a person's", "we told vesna idaho then",
         {{2, 2, K::person, 0}}, "person[2,3)'vesna'r0 "},
        {"a small region after a name read as a person's stays the person's", "we paid tovi soriano then",
         {{2, 3, K::person, 0}}, "person[2,4)'tovi soriano'r0 "},
        {"a wide region with its kind after a town read as a name", "we drove to boise idaho state then",
         {{3, 3, K::person, 0}}, "place[3,4)'boise'r0 place[4,6)'idaho state'r0 "},
        {"but an ordinary word alone is no region", "we drove to boise central then", {{3, 3, K::person, 0}},
         "person[3,4)'boise'r0 "},
        {"and with capitals the tagger's reading stands", "we drove to Boise Idaho then", {{3, 3, K::person, 0}},
         "person[3,4)'Boise'r0 "},
        {"a given name the lists hold as a town stays somebody with a region for a surname",
         "we told austin kerala then", {{2, 3, K::person, 0}}, "person[2,4)'austin kerala'r0 "},
        // Without capitals a list of towns runs on: a listed town after a place and a joining word.
        {"a listed town after a place and then is a place too", "we lived in tarrowby then kollam after that",
         {{3, 3, K::place, 1}}, "place[3,4)'tarrowby'r1 place[5,6)'kollam'r1 "},
        {"but not with nothing between", "we lived in tarrowby kollam after that", {{3, 3, K::place, 1}},
         "place[3,4)'tarrowby'r1 "},
        {"nor a given name after the joining word", "we lived in tarrowby and boise came too", {{3, 3, K::place, 1}},
         "place[3,4)'tarrowby'r1 "},
        // "Side" after a town is the country round it; compass words alone are a stretch of a country.
        {"a listed town said with side loses the side", "we are from kollam side only", {{3, 4, K::place, 1}},
         "place[3,4)'kollam'r1 "},
        {"but not a town that is an ordinary word", "we lived near moss side then", {{3, 4, K::place, 1}},
         "place[3,5)'moss side'r1 "},
        {"compass words alone are no town", "we farmed up in the South-East for years", {{5, 5, K::place, 0}}, ""},
        {"but a compass word with a town stays a place", "we lived in south tarrowby then", {{3, 4, K::place, 1}},
         "place[3,5)'south tarrowby'r1 "},
        {"and so does one found apart right before a town", "we lived in northeast tarrowby then",
         {{3, 3, K::place, 1}, {4, 4, K::place, 1}}, "place[3,4)'northeast'r1 place[4,5)'tarrowby'r1 "},
        // A state of a great federation named like a town abroad is still the state, said alone.
        {"a state named like a town abroad stays in the text", "we drove across Santa Catarina then",
         {{3, 4, K::place, 0}}, ""},
        {"but a state named like a large town of its own country stays a place", "we lived in Ondo then",
         {{3, 3, K::place, 0}}, "place[3,4)'Ondo'r0 "},
        {"and one named like a given name and a large town abroad is the state said alone",
         "we lived in Victoria then", {{3, 3, K::place, 0}}, ""},
        {"a state the lists spell with its accents is found without them", "grew up in jharkhand",
         {{3, 3, K::place, 1}}, ""},
        // A river said along, a part of the world and a mountain named for a country are no town.
        {"a river said along with its article is no town", "we walked along the Tarrenby every day",
         {{4, 4, K::place, 0}}, ""},
        {"but a town's estate after the article stays a place", "we lived on the Tarrenby estate then",
         {{4, 4, K::place, 0}}, "place[4,5)'Tarrenby'r0 "},
        {"but a coast said on with its article is land people live on", "we lived on the Tarrenby Coast then",
         {{4, 5, K::place, 0}}, "place[4,6)'Tarrenby Coast'r0 "},
        {"and a region driven around stays a place", "we drove around the Tarrenby then",
         {{4, 4, K::place, 0}}, "place[4,5)'Tarrenby'r0 "},
        {"a compass point before a part of the world is no town", "they came from East Asia then",
         {{3, 4, K::place, 0}}, ""},
        {"but a state after its compass point stays a place", "they farmed in North Queensland then",
         {{3, 4, K::place, 0}}, "place[3,5)'North Queensland'r0 "},
        {"but one before a name the lists do not hold stays a place", "they came from North Vessoran then",
         {{3, 4, K::place, 0}}, "place[3,5)'North Vessoran'r0 "},
        {"a mountain named for a country is no town", "the hills around Mount Norway are cold",
         {{3, 4, K::place, 0}}, ""},
        {"but a region after a person's name stays in the text", "told musa zamfara today",
         {{1, 1, K::person, 1}, {2, 2, K::place, 1}}, "person[1,2)'musa'r1 "},
        {"a parish of an island stays a place", "we lived in Trelawny then", {{3, 3, K::place, 0}},
         "place[3,4)'Trelawny'r0 "},
        {"a region named like a person stays coded where people stand", "we told Montana everything",
         {{2, 2, K::place, 0}}, "place[2,3)'Montana'r0 "},
        {"but not where a place is plainly meant", "she was raised in Montana", {{4, 4, K::place, 0}}, ""},
        // A place or a name found in part of a listed town of several words takes in the whole town;
        // a name does so only with words before it, and nothing is taken across a pause.
        {"a place takes in the rest of its listed town", "we flew to coffs harbour then", {{3, 3, K::place, 1}},
         "place[3,5)'coffs harbour'r1 "},
        {"a name after a town's first word becomes the town", "we flew to puerto princesa then",
         {{4, 4, K::person, 0}}, "place[3,5)'puerto princesa'r0 "},
        {"but not across a pause", "we flew to coffs, harbour then", {{3, 3, K::place, 1}}, "place[3,4)'coffs'r1 "},
        // Without capitals the town a body is in runs on from its name, read as a person's after it;
        // a given name, a capital or a pause ends the body.
        {"a town read as a name after a body's goes into the body", "the church grace chapel dunedin fed us",
         {{2, 3, K::organization, 1}, {4, 4, K::person, 0}}, "organization[2,5)'grace chapel dunedin'r1 "},
        {"and only the town before a given name", "my lawyer at kelmar legal aid ballarat tovi rang",
         {{3, 5, K::organization, 1}, {6, 7, K::person, 0}},
         "organization[3,7)'kelmar legal aid ballarat'r1 person[7,8)'tovi'r0 "},
        {"but a name the lists do not hold as a town stays a person's", "the nurse at grace clinic tovi rang",
         {{3, 4, K::organization, 1}, {5, 5, K::person, 0}},
         "organization[3,5)'grace clinic'r1 person[5,6)'tovi'r0 "},
        {"but a town's name said with who the person is stays a person's", "we met at grace chapel dunedin the pastor",
         {{3, 4, K::organization, 1}, {5, 5, K::person, 0}},
         "organization[3,5)'grace chapel'r1 person[5,6)'dunedin'r0 "},
        {"and with capitals the body's name says where it ends", "the church Grace Chapel Dunedin fed us",
         {{2, 3, K::organization, 1}, {4, 4, K::person, 0}},
         "organization[2,4)'Grace Chapel'r1 person[4,5)'Dunedin'r0 "},
    };
    for (const auto& c : cases) EXPECT_EQ(describe(findingsOfHits(c.words, c.hits, c.keep)), c.expected) << c.name;
}

// A body's kind said in two words after a name read (a service's field and its premises, two
// trades joined by "&") makes it one body, after a person's name too; a trade of one word after a
// person is what was done with them. A trade with its branch in a town read after it, a school's
// level after two words of a name, and a body after the article with a word of its own before its
// town's branch are bodies; kinds after "the" with only words of kinds before them, a word of talk
// opening the sentence and a town's own team are not. Written, "The" with its capital in
// mid-sentence opens the body's name; "the" in lower case does not. A body named by two words
// and its faith, after "and" or opening the text, is the subject of what it did. A name and "ward"
// one is put on or is in, with the hospital read after it, is the hospital's ward; without it, or
// relied on, a person. A faith or a premises the name tagger read as a person's surname stays theirs.
TEST(RedactorTest, BodiesEndingOnTheirKindTakeTheirWholeKindAndGenericOnesNone) {
    expectFindingsOfEach({
        {"then tamsworth legal centre wrote to the agent", "organization[1,4)'tamsworth legal centre'r1 "},
        {"then dana legal centre wrote to me", "organization[1,4)'dana legal centre'r1 "},
        {"then dana advice office rang me back", "organization[1,4)'dana advice office'r0 "},
        {"then dana cleaning rang me back", "person[1,2)'dana'r0 "},
        {"dana family wellbeing visit us every week", "organization[0,3)'dana family wellbeing'r0 "},
        {"dana wellbeing matters most to us", "person[0,2)'dana wellbeing'r0 "},
        {"after that dana clearing & forwarding kept the money", "organization[2,6)'dana clearing & forwarding'r0 "},
        {"after that dana clearing kept the money", "person[2,3)'dana'r0 "},
        {"we go to st brannoc's eritrean orthodox most weeks", "organization[3,7)'st brannoc's eritrean orthodox'r1 "},
        {"i am a carer with orvelline homecare in tarrowby now",
         "organization[5,7)'orvelline homecare'r0 place[8,9)'tarrowby'r0 "},
        {"i did shifts for blue fern landscaping in tarrowby last summer",
         "organization[4,7)'blue fern landscaping'r0 place[8,9)'tarrowby'r0 "},
        {"i did shifts for night cleaning in tarrowby last summer", "place[7,8)'tarrowby'r0 "},
        {"my boy started at rushmere dell primary last term", "organization[4,7)'rushmere dell primary'r0 "},
        {"my boy started at catholic primary last term", ""},
        {"she spent her last weeks at hollin brook hospice", "organization[6,9)'hollin brook hospice'r1 "},
        {"a lawyer from the kelvish legal service in tarrowby rang",
         "organization[4,7)'kelvish legal service'r0 place[8,9)'tarrowby'r0 "},
        {"we waited weeks for the youth health team in tarrowby", "place[9,10)'tarrowby'r0 "},
        {"the resettlement agency found us a flat", ""},
        {"i rang the gp surgery twice", ""},
        {"Honestly Larkspur Vale Hospital was fine about it.", "organization[1,4)'Larkspur Vale Hospital'r1 "},
        {"honestly larkspur vale hospital was fine about it", "organization[1,4)'larkspur vale hospital'r1 "},
        {"we had nowhere to go and dunmore heath baptist found us a flat",
         "organization[6,9)'dunmore heath baptist'r0 "},
        {"we had no beds and dunmore heath baptist found us a flat", "organization[5,8)'dunmore heath baptist'r0 "},
        {"we had no beds and our own baptist found us a flat", ""},
        {"we had no beds and dunmore heath baptist people found us a flat", "person[5,7)'dunmore heath'r0 "},
        {"orvel crossing fresh produce owe me three weeks of pay", "organization[0,4)'orvel crossing fresh produce'r0 "},
        {"they put me on tasha ward at orvane general hospital for a week",
         "organization[4,6)'tasha ward'r1 organization[7,10)'orvane general hospital'r1 "},
        {"They put me on Dunleigh Ward for a week.", "person[4,6)'Dunleigh Ward'r0 "},
        {"They put me on Dunleigh Ward at Orvane General Hospital for a week.",
         "organization[4,6)'Dunleigh Ward'r1 organization[7,10)'Orvane General Hospital'r1 "},
        {"i was at school with tasha ward in the nineties", "person[5,6)'tasha'r0 "},
        {"We relied on Dana Ward at Orvane General Hospital for it.",
         "person[3,5)'Dana Ward'r0 organization[6,9)'Orvane General Hospital'r1 "},
        {"we relied on dana ward at orvane general hospital for it",
         "person[3,4)'dana'r0 organization[6,9)'orvane general hospital'r1 "},
        {"i stayed with sunil joseph baptist in tarrowby for a month",
         "person[3,6)'sunil joseph baptist'r0 place[7,8)'tarrowby'r0 "},
        {"the kids were crying and mary ann grill came round", "person[5,8)'mary ann grill'r0 "},
        {"My gran is at The Quenby Rest Home these days.", "organization[4,8)'The Quenby Rest Home'r1 "},
        {"My gran is at the Quenby Rest Home these days.", "organization[5,8)'Quenby Rest Home'r1 "},
        {"The doctor from The Orvaleen checks my sugar.", "organization[3,5)'The Orvaleen'r0 "},
    });
}

// Without capitals a body named by its kind first, then "of" or "for" and two words or more of
// what it serves, is one body, with the words of its own before the kind; a kind of one word
// after "of", a kind after an article of one of many, what one goes somewhere "for the" sake
// of, a count and a verb after the name's first word stay plain talk, and so do a person it is
// held for and whom it serves said with a describing word after an article. A hospital named by
// its patients or a school by its pupils is one too, but not whose children they are, what the
// patients' or the pupils' word is said of, nor the pupils' word alone away from "at".
TEST(RedactorTest, WithoutCapitalsBodiesNamedForWhatTheyServeAreFoundWhole) {
    expectFindingsOfEach({
        {"the twins go to academy for tidewater learners now",
         "organization[4,8)'academy for tidewater learners'r1 "},
        {"last year the twins boarded at school of the quiet lanternfish which was dear",
         "organization[6,11)'school of the quiet lanternfish'r1 "},
        {"it was the orvel centre for renters advice that helped us",
         "organization[3,8)'orvel centre for renters advice'r1 "},
        {"he studied at velmor college of arts and masonry for two years",
         "organization[3,9)'velmor college of arts and masonry'r0 "},
        {"we walked to the centre of town every day", ""},
        {"she stayed at school for two years", ""},
        {"we were pointed to a centre for refugee families", ""},
        {"the fees at larchwood college for girls were steep", "organization[3,7)'larchwood college for girls'r0 "},
        {"after school i joined velk polytechnic for women in tarrowby",
         "organization[4,8)'velk polytechnic for women'r0 place[9,10)'tarrowby'r0 "},
        {"she went to college for girls then", ""},
        {"we were pointed to the centre for the blood tests", ""},
        {"i started at school of marbled pottery doing carpentry",
         "organization[3,7)'school of marbled pottery'r1 "},
        {"i started at centre of pottery doing carpentry", ""},
        {"we went to the service of dana vardesh last week", "person[6,8)'dana vardesh'r0 "},
        {"we went to the centre for older tenants on tuesdays", ""},
        // A hospital named by the patients it serves, after a word of going or being there.
        {"we took him to sunny children's for the fever", "organization[4,6)'sunny children's'r1 "},
        {"she delivered at meadow maternity and the baby came early",
         "organization[3,5)'meadow maternity'r1 "},
        {"the party was at my children's school last week", ""},
        {"we had cake at sunny children's party last week", ""},
        {"they wheeled her to hospital maternity was full", ""},
        {"i schooled at harmony girls then moved on", "organization[3,5)'harmony girls'r1 "},
        {"the older one is at meadow girls high and loves it", "organization[5,8)'meadow girls high'r1 "},
        {"i was at bingo girls night again", ""},
        {"the ball went to dana boys and they kept it", "place[4,5)'dana'r0 "},
    });
}

// A court named for its town before its level, a courthouse, a municipality; partners listed
// with a comma or after "& Co."; a hospital called after a titled person where one is taken; and
// without capitals the body before its branch's town: each one body, while the level alone, an
// ordinary word before the comma, a name handed something, the place one is at without an
// article and a person after a word of kin stay what they are.
TEST(RedactorTest, BodiesNamedForTownsPartnersAndTitledPeopleAreFoundWhole) {
    expectFindingsOfEach({
        {"My hearing is at Lantern District Court next week.", "organization[4,7)'Lantern District Court'r0 "},
        {"Our hearing was moved to the District Court in May.", ""},
        {"i was sentenced in velkary county circuit court then i left",
         "organization[4,8)'velkary county circuit court'r1 "},
        {"the hearing is at the velkary county courthouse on tuesday",
         "organization[5,8)'velkary county courthouse'r0 "},
        {"the case went out to tarrowby courthouse and nobody rang", "organization[5,7)'tarrowby courthouse'r1 "},
        {"i was sentenced in county court then i left", ""},
        {"the hearing is at the old county courthouse on tuesday", ""},
        {"the case went out to the courthouse and nobody rang", ""},
        {"The judge at Quillford Courthouse let me go home.", "organization[3,5)'Quillford Courthouse'r1 "},
        {"Then Vardenbosch Municipality sent us a letter.", "organization[1,3)'Vardenbosch Municipality'r1 "},
        {"Then the municipality sent us a letter.", ""},
        {"She finished school at Orlesca Convent in Tarrowby.",
         "organization[4,6)'Orlesca Convent'r0 place[7,8)'Tarrowby'r0 "},
        {"Vantrell, Osei & Associates wrote to the landlord.", "organization[0,4)'Vantrell, Osei & Associates'r0 "},
        {"Sadly, Osei & Associates wrote to the landlord.", "organization[1,4)'Osei & Associates'r0 "},
        {"The letter came from Brannock & Co. Advocates last week.",
         "organization[4,8)'Brannock & Co. Advocates'r0 "},
        {"I kept the books for Brannock & Co. Chartered Accountants then.",
         "organization[5,10)'Brannock & Co. Chartered Accountants'r0 "},
        {"The letter came from Brannock & Co. Then we paid.", "organization[4,7)'Brannock & Co'r0 "},
        {"Then they brought him to Sir Orvel Dannick, and the ward was full.",
         "organization[5,8)'Sir Orvel Dannick'r1 "},
        {"My knee got fixed at Lady Varrow when I was small.", "organization[5,7)'Lady Varrow'r1 "},
        {"She passed the money to Sir Orvel Dannick in Tarrowby.",
         "person[6,8)'Orvel Dannick'r0 place[9,10)'Tarrowby'r0 "},
        {"then they brought him to sir orvel dannick and the ward was full", "organization[5,8)'sir orvel dannick'r1 "},
        // A titled person one hears from, goes to for a blessing or visits at home stays a person.
        {"I heard it from Sir Tavoran himself at the meeting.", "person[5,6)'Tavoran'r0 "},
        {"Then I went to Sir Tavoran for advice about the land.", "person[5,6)'Tavoran'r0 "},
        {"we went to prince odwale to ask for his blessing", ""},
        {"We were at Lady Merivan's house all night.", "person[4,5)'Merivan's'r0 "},
        // A trade's word ends a firm's name; the trade alone names none.
        {"I drove trucks for Orvanto Cement for years.", "organization[4,6)'Orvanto Cement'r0 "},
        {"We mixed the Cement by hand that summer.", ""},
        {"He cut hair at Velmo Fresh Barbershop in Tarrowby.",
         "organization[4,7)'Velmo Fresh Barbershop'r1 place[8,9)'Tarrowby'r0 "},
        // Without capitals the words between where one goes or is and the town after "in".
        {"we got help from tenants for housing justice in tarrowby",
         "organization[4,8)'tenants for housing justice'r1 place[9,10)'tarrowby'r0 "},
        {"she joined zentravo in tarrowby last year", "organization[2,3)'zentravo'r1 place[4,5)'tarrowby'r0 "},
        {"we stayed at home in tarrowby for a year", "place[5,6)'tarrowby'r0 "},
        {"we met at the marae in tarrowby", "place[6,7)'tarrowby'r0 "},
        {"she went to aunty zentra in tarrowby", "person[4,5)'zentra'r0 place[6,7)'tarrowby'r0 "},
        // A gathering or a course held in the town is no body of it.
        {"i met him at youth group in tarrowby", "place[7,8)'tarrowby'r0 "},
        {"we came from bible study in tarrowby", "place[6,7)'tarrowby'r0 "},
        {"she joined my uncle tovanu in tarrowby", "person[4,5)'tovanu'r0 place[6,7)'tarrowby'r0 "},
    });
}

// Without capitals a body read only in part (its town, its letters, a titled name, a Māori
// name's first words) takes the words of its kind beside it; the kind said without a name of
// its own, a count, a title before a person and an article before plain words name no body.
TEST(RedactorTest, WithoutCapitalsABodyReadInPartTakesItsOtherWords) {
    expectFindingsOfEach({
        // A town's police letters, a hospital's kind and a school's level after the town.
        {"we moved to kelmarvale and the docket came from kelmarvale saps",
         "place[3,4)'kelmarvale'r0 organization[9,11)'kelmarvale saps'r0 "},
        {"we moved to kelmarvale and the docket came from the saps", "place[3,4)'kelmarvale'r0 "},
        {"we moved to kelmarvale and she drove him to kelmarvale civic at two",
         "place[3,4)'kelmarvale'r0 organization[9,11)'kelmarvale civic'r0 "},
        {"we moved to kelmarvale and she drove him to the civic centre at two", "place[3,4)'kelmarvale'r0 "},
        {"we moved to kelmarvale and in kelmarvale civic pride runs deep",
         "place[3,4)'kelmarvale'r0 place[6,7)'kelmarvale'r0 "},
        {"we moved to kelmarvale and my boy is in kelmarvale intermediate now",
         "place[3,4)'kelmarvale'r0 organization[9,11)'kelmarvale intermediate'r0 "},
        {"we moved to kelmarvale and lived in kelmarvale high street for years",
         "place[3,4)'kelmarvale'r0 place[7,8)'kelmarvale'r0 "},
        // A court's levels before its kind and the town after it; without the town none.
        {"my hearing went to city civil court leeds twice", "organization[4,8)'city civil court leeds'r0 "},
        {"my hearing went to city civil court twice", ""},
        // A body's letters before its town, not a word that can be said.
        {"my nan is in and out of fmvc leeds lately", "organization[7,9)'fmvc leeds'r1 "},
        {"my nan is in and out of vorana leeds lately", "place[7,9)'vorana leeds'r0 "},
        {"we moved to kelmarvale and i lived in kelmarvale high on the ridge",
         "place[3,4)'kelmarvale'r0 place[8,9)'kelmarvale'r0 "},
        // Ordinary words ending on a trade after a word of working somewhere, not after a count.
        {"i worked at silver marsh seafoods for two seasons", "organization[3,6)'silver marsh seafoods'r0 "},
        {"we looked for like forty rentals that spring", ""},
        {"we paid for cheap boat insurance that spring", ""},
        {"we went with local tent hire that spring", ""},
        {"we both worked at harbour view timber until it shut", "organization[4,7)'harbour view timber'r0 "},
        {"she nursed with pine hollow nursing & care then", "organization[3,8)'pine hollow nursing & care'r0 "},
        {"my brother went into deep sea drilling after school", ""},
        // A body read before its own last word, and a titled name before a firm's word.
        {"he drove vans for tarrow freight lines back then", "organization[4,7)'tarrow freight lines'r1 "},
        {"my uncle had a job in velmoor steel plant so we moved", "organization[6,9)'velmoor steel plant'r1 "},
        {"my son is in tarrowdene nursery and primary school since march",
         "organization[4,9)'tarrowdene nursery and primary school'r1 "},
        {"my son is in tarrowdene nursery and primary kids are loud", "organization[4,6)'tarrowdene nursery'r0 "},
        {"the builder shree vardesh developers has to refund us", "organization[2,5)'shree vardesh developers'r0 "},
        {"we saw dr vardesh at the clinic", "person[3,4)'vardesh'r0 "},
        {"my uncle tovray builders said the roof was fine", "person[2,3)'tovray'r0 "},
        {"aunty tovray stores her cloth in the back", "person[1,2)'tovray'r0 "},
        // A name opened by "te" with an "o" after it, and without.
        {"a nurse from te rito ora o velkiri um visited us", "organization[3,8)'te rito ora o velkiri'r1 "},
        {"a nurse te rito visited us", "person[2,4)'te rito'r0 "},
        // After a body's noun and "the", the name; plain words there are none.
        {"our agency the bright meadow manpower kept our papers",
         "organization[3,6)'bright meadow manpower'r0 "},
        {"our agency the other office kept our papers", ""},
        {"i told the agency the same local builders were back", ""},
        {"my cousin's agency the bright meadow manpower kept our papers",
         "organization[4,7)'bright meadow manpower'r0 "},
    });
}

TEST(RedactorTest, BodiesSaidShortAgainOrAfterARepairAreOneBody) {
    expectFindingsOfEach({
        // Without capitals a name read before a public body's, a school's or a firm's kind word
        // is that body's name, the kind said as the owner too; after a body read already a
        // school's level needs no preposition, and a hesitation may stand after the preposition.
        {"my hearing was at tarrowvale magistrates last week", "organization[4,6)'tarrowvale magistrates'r0 "},
        {"my cousin went off to orvale uni for nursing", "organization[5,7)'orvale uni'r0 "},
        {"the boss at tarrowvale transport's yard paid late", "organization[3,5)'tarrowvale transport's'r0 "},
        {"then kelmar college primary took him", "organization[1,4)'kelmar college primary'r1 "},
        {"we called orvane freight middle of the night", "organization[2,4)'orvane freight'r0 "},
        // A faith after a name says more of the person unless a word of going or being there leads.
        {"my friend ngozi anglican all her life told me", "place[2,3)'ngozi'r0 "},
        {"my girl is at um dana high this year", "organization[5,7)'dana high'r0 "},
        {"Our girl is at, um, Tarrowvale High this term.", "organization[5,7)'Tarrowvale High'r1 "},
        // A school, a church or a facility ends a name of ordinary words when two of them are more
        // than its level, its pupils or its faith.
        {"my twins go to little meadow convent school now", "organization[4,8)'little meadow convent school'r0 "},
        {"we prayed at greater harvest baptist church for years",
         "organization[3,7)'greater harvest baptist church'r0 "},
        {"they held him at cold river detention facility for months",
         "organization[4,8)'cold river detention facility'r0 "},
        {"my twins go to public primary school now", ""},
        // A determiner or a word of degree among them is plain talk.
        {"they held us at some big drovey lock facility for weeks", ""},
        {"my twins go to very good hillside school now", ""},
        // A body's letters, "royal" or a place of learning and "of" before a place read after a cue
        // make it a body's name; a dictionary word or a plain "of" leaves the place.
        {"in the end my uncle went to kmvh leeds for scans", "organization[7,9)'kmvh leeds'r1 "},
        {"my nan stayed two weeks in royal bristol last winter", "organization[6,8)'royal bristol'r1 "},
        {"my brother was at the university of leeds then", "organization[5,8)'university of leeds'r1 "},
        {"in the end my uncle went to visit leeds for scans", "place[8,9)'leeds'r0 "},
        {"in the end my uncle went to hmm leeds for scans", "place[8,9)'leeds'r0 "},  // a drawn-out sound
        {"my brother was at the far end of leeds then", "place[8,9)'leeds'r0 "},
        // A school or salon of another tongue opens the name after it, unless an article makes
        // it the kind said before the name.
        {"he does weekend classes at madrasah velkari tumbo in tarrowby",
         "organization[5,8)'madrasah velkari tumbo'r0 place[9,10)'tarrowby'r0 "},
        {"the madrasa velkari tumbo the teacher there called me", ""},
        // The kind alone or after an article and a faith names no body.
        {"back home the police never came", ""},
        {"the leeds police never came back", "place[1,2)'leeds'r0 "},
        {"we met at the baptist church on sunday", ""},
        {"We waited for the Local Police to come.", ""},
        // Written, a public body's kind after a name ends the body's name.
        {"The magistrate at Tarrowvale Magistrates knows his boss.",
         "organization[3,5)'Tarrowvale Magistrates'r1 "},
        // Written, what a body is for, in capitalised words after its kind, is its name's end;
        // one word is only when it says whom the body serves.
        {"In the end the Quenby Centre for Tenant Safety sorted it.",
         "organization[4,9)'Quenby Centre for Tenant Safety'r1 "},
        {"After school I joined Tarrowby Polytechnic for Women in June.",
         "organization[4,8)'Tarrowby Polytechnic for Women'r1 "},
        {"We were at Quenby Mission Hospital for Diwali, the whole week.",
         "organization[3,6)'Quenby Mission Hospital'r1 "},
        {"We waited at Quenby Mission Hospital for Dana's surgery.",
         "organization[3,6)'Quenby Mission Hospital'r1 person[7,8)'Dana's'r0 "},
        // Whom one went for, or a feast's day, is no part of it.
        {"They sent me to Quenby Clinic for Dana Whitfield, my neighbour.",
         "organization[4,6)'Quenby Clinic'r1 person[7,9)'Dana Whitfield'r0 "},
        {"We stayed at Quenby Mission Hospital for Boxing Day.", "organization[3,6)'Quenby Mission Hospital'r1 "},
        // A body said again by its opening word is the body, not a person; a title, or a firm
        // named after its partners, keeps the person.
        {"I packed boxes for Tarrowby Freight Ltd, and Tarrowby never paid us.",
         "organization[4,7)'Tarrowby Freight Ltd'r1 organization[8,9)'Tarrowby'r0 "},
        {"I packed boxes for Tarrowby Freight Ltd, and Mr Tarrowby never paid us.",
         "organization[4,7)'Tarrowby Freight Ltd'r1 person[9,10)'Tarrowby'r0 "},
        // A given name said again is the person the firm is named after.
        {"I packed boxes for Dana Freight Ltd, and Dana never paid us.",
         "organization[4,7)'Dana Freight Ltd'r1 person[8,9)'Dana'r0 "},
        {"I worked at Tarrowby & Sons, and Tarrowby paid us well.",
         "organization[3,6)'Tarrowby & Sons'r0 person[7,8)'Tarrowby'r0 "},
        // A false start and its repair after a hesitation or a "sorry" are one body's name when
        // the repair opens on the words said first.
        {"I got my scripts from the Velkoro, uh, Velkoro-Bay Community Health mob.",
         "organization[6,11)'Velkoro, uh, Velkoro-Bay Community Health'r1 "},
        {"They sent him to Quenby, sorry, Quenby Mission Hospital after the fall.",
         "organization[4,9)'Quenby, sorry, Quenby Mission Hospital'r1 "},
        {"They sent him to Dana, sorry, Quenby Mission Hospital after the fall.",
         "place[4,5)'Dana'r0 organization[6,9)'Quenby Mission Hospital'r1 "},
    });
}

TEST(RedactorTest, BodiesNamedBeforeAreFoundWhenSaidAgainByTheirOpeningWords) {
    expectFindingsOfEach({
        // Said again by its opening words, a body is the body whether the tagger read those words
        // as a person's, read a part of them or read nothing there.
        {"My brother signed with Quenvale Tarrin Crewing Services, and Quenvale Tarrin kept his papers.",
         "organization[4,8)'Quenvale Tarrin Crewing Services'r1 organization[9,11)'Quenvale Tarrin'r0 "},
        {"We rented from Tovik Brannow Property Management, but Tovik Brannow never fixed the boiler.",
         "organization[3,7)'Tovik Brannow Property Management'r1 organization[8,10)'Tovik Brannow'r1 "},
        {"my brother signed with quenvale tarrin crewing services and quenvale tarrin kept his papers",
         "organization[4,8)'quenvale tarrin crewing services'r1 organization[9,11)'quenvale tarrin'r1 "},
        // The partners said together are the firm; one partner said alone stays a person.
        {"The divorce, Okparo, Dremmelt & Associates ran it, and Okparo Dremmelt billed us monthly.",
         "organization[2,6)'Okparo, Dremmelt & Associates'r0 organization[9,11)'Okparo Dremmelt'r1 "},
        {"The divorce, Okparo, Dremmelt & Associates ran it, and Okparo billed us monthly.",
         "organization[2,6)'Okparo, Dremmelt & Associates'r0 person[9,10)'Okparo'r0 "},
        // Words read as nothing take the body only when they end its name; a town said alone, or a
        // town read over all the words, stays the town.
        {"We hired Quenvale Tarrin Crewing Services and then Quenvale Bridge Transport took over.",
         "organization[2,6)'Quenvale Tarrin Crewing Services'r1 organization[8,11)'Quenvale Bridge Transport'r1 "},
        {"We joined Brellick Sound Collective. Brellick was where the band came from.",
         "organization[2,5)'Brellick Sound Collective'r0 place[5,6)'Brellick'r0 "},
        {"I drove for Port Velmoor Haulage, and later we moved to Port Velmoor for good.",
         "organization[3,6)'Port Velmoor Haulage'r0 place[11,13)'Port Velmoor'r0 "},
        // Words after one that picks one of many, or without capitals after "the", are ordinary words.
        {"we prayed at new dawn fellowship and it gave me a new dawn really",
         "organization[3,6)'new dawn fellowship'r0 "},
        {"we rented from silver quill lettings and the silver quill on their gate was rusty",
         "organization[3,6)'silver quill lettings'r0 "},
        {"we prayed at new dawn fellowship and new dawn paid my rent",
         "organization[3,6)'new dawn fellowship'r0 organization[7,9)'new dawn'r1 "},
    });
}

TEST(RedactorTest, BodiesTakeACapitalisedTradeOrLevelAfterTheirAnd) {
    expectFindingsOfEach({
        {"Most weekends I sold stock for Varnholt Tool and Hardware.",
         "organization[6,10)'Varnholt Tool and Hardware'r0 "},
        {"Our twins go to Quillby Stars Nursery and Primary, down the lane.",
         "organization[4,9)'Quillby Stars Nursery and Primary'r1 "},
        // Any other word written with a capital after "and" is the sentence's own.
        {"I worked at Varnholt Tools Ltd and English was hard for me.", "organization[3,6)'Varnholt Tools Ltd'r1 "},
        {"I was at Varnholt Tools Ltd and Monday I quit.", "organization[3,6)'Varnholt Tools Ltd'r1 "},
        {"I was at Varnholt Tools Ltd and Mum came to get me.", "organization[3,6)'Varnholt Tools Ltd'r1 "},
        {"I packed boxes at Varnholt Tools Ltd and Later that year I left.",
         "organization[4,7)'Varnholt Tools Ltd'r1 "},
    });
}

TEST(RedactorTest, BodiesNamedAfterPeopleTakeTheirTradeAndTheirTitle) {
    expectFindingsOfEach({
        // Written, a run of capitalised words ending on a stall's, a canteen's or a bail firm's
        // trade is one body, the person it is named after inside it; a product is no trade.
        {"The bondsman from Tarnowski Bail Bonds lent us the money.", "organization[3,6)'Tarnowski Bail Bonds'r1 "},
        {"Every lunch we queued at Mama Tolani Canteen near the depot.", "organization[5,8)'Mama Tolani Canteen'r1 "},
        {"On Fridays we ate at Ah Kwek Kopitiam with the crew.", "organization[5,8)'Ah Kwek Kopitiam'r1 "},
        {"On Fridays we ate Velmo Noodles with the crew.", ""},
        // Partners joined by "and" before a law firm's last words are the firm.
        {"My cousin phoned Varnick and Lavelle Criminal Defence about the fine.",
         "organization[3,8)'Varnick and Lavelle Criminal Defence'r0 "},
        {"my cousin phoned varnick and lavelle criminal defence about the fine",
         "organization[3,8)'varnick and lavelle criminal defence'r0 "},
        {"The letters came from Tarvish and Dembele Law Offices in the end.",
         "organization[4,9)'Tarvish and Dembele Law Offices'r0 "},
        // A body named after a titled person and ending on its kind keeps the title; a titled
        // person at a body stays the person.
        {"My niece was born at Dr. Amsel Vorrick Memorial Hospital in winter.",
         "organization[5,10)'Dr. Amsel Vorrick Memorial Hospital'r0 "},
        {"I saw Dr. Vorrick at Quenby Mission Hospital last week.",
         "person[3,4)'Vorrick'r0 organization[5,8)'Quenby Mission Hospital'r1 "},
    });
}

TEST(RedactorTest, BodiesOpeningOnTheirKindInAnotherTongueTakeTheirSmallWords) {
    expectFindingsOfEach({
        // A body named by its kind in another tongue first goes on over the small words of that
        // tongue and the capitalised words they join, ending on a capitalised word.
        {"My daughter teaches at Colegio de San Velarde in Tarrowby now.",
         "organization[4,8)'Colegio de San Velarde'r1 place[9,10)'Tarrowby'r0 "},
        {"The jeepney left us at Ospital ng Bayan ng Tarrok after dark.",
         "organization[5,10)'Ospital ng Bayan ng Tarrok'r0 "},
        {"Her appeal went through Clinique juridique du Vieux-Orvane last spring.",
         "organization[4,8)'Clinique juridique du Vieux-Orvane'r1 "},
        // The kind followed only by small words names no body.
        {"The Escuela de la tarde was closed that year.", ""},
        // Without capitals the person read on the kind, or after it, is the body.
        {"my daughter teaches at colegio de san velarde now", "organization[4,8)'colegio de san velarde'r1 "},
        {"the jeepney left us at ospital ng bayan ng tarrok after dark",
         "organization[5,10)'ospital ng bayan ng tarrok'r1 "},
    });
}

TEST(RedactorTest, WrittenWardsNamedWithTheirArticleAreTheHospitalsWards) {
    expectFindingsOfEach({
        {"Grandad slept badly on the Tamble Ward all week.", "organization[5,7)'Tamble Ward'r1 "},
        {"They moved her to the, um, Larchwood Ward upstairs.", "organization[6,8)'Larchwood Ward'r1 "},
        // Without the article a person with the surname stays a person.
        {"I asked Dana Ward about it later.", "person[2,4)'Dana Ward'r0 "},
    });
}

TEST(RedactorTest, OrganisationsAreNotReadOverWordsThatNameNoParticularBody) {
    expectFindingsOfEach({
        // The kind of a body after an article, made no more particular than by ordinary words or
        // a faith's adjective, is one of many.
        {"by then the walk-in clinic had shut for the day", ""},
        {"the lady from the pentecostal church came round", ""},
        {"we went to the anglican church on sunday", ""},
        {"he got a job with one cleaning company in june", ""},
        // A town's or a people's word makes it one body, and so does a name of its own.
        {"we met at the tarrow methodist church", "organization[4,7)'tarrow methodist church'r1 "},
        {"she works at the velmora clinic in tarrowby",
         "organization[4,6)'velmora clinic'r1 place[7,8)'tarrowby'r0 "},
        // A person's name said before "of" and the body is the person's, not the body's; "of" is
        // neither's.
        {"Honestly, Pastor Velan Orrick of Tamsin Grace Assembly in Leeds gave us a room.",
         "person[2,4)'Velan Orrick'r0 organization[5,8)'Tamsin Grace Assembly'r1 place[9,10)'Leeds'r0 "},
        {"pastor velan orrick of tamsin grace assembly in leeds gave us a room",
         "person[1,3)'velan orrick'r0 organization[4,7)'tamsin grace assembly'r1 place[8,9)'leeds'r0 "},
        {"Lawyer Velan Orrick of Brightwater Chambers said no.",
         "person[1,3)'Velan Orrick'r0 organization[4,6)'Brightwater Chambers'r1 "},
        // The state's legal help, and who works at a service or how one rings it, name no body;
        // a service's own words do.
        {"the legal aid bloke told us to sit tight", ""},
        {"her sister went to legal aid tarrowby last winter", "organization[4,7)'legal aid tarrowby'r0 "},
        // A rank or an office of a body's staff is the person who holds it.
        {"Luckily the Chief Medical Director sat us down", ""},
        {"The Senior Resident came round at six.", ""},
        // Without capitals a verb of going or joining leads to a body's name in any of its forms.
        {"in june i joined velkor haulage services as a driver",
         "organization[4,7)'velkor haulage services'r1 "},
        {"my son is attending tarrow valley hospital now", "organization[4,7)'tarrow valley hospital'r1 "},
        // An ordinary word that looks like a verb's form but is not one still names a workplace.
        {"Most nights I tend bar at Hundred, the pub on the quay.", "organization[6,7)'Hundred'r0 "},
        // A verb's form written with a capital, even where the sentence opens, may name a firm.
        {"I worked for Packed, the moving company, for years.", "organization[3,4)'Packed'r0 "},
        {"Blessed phoned us on the Friday.", "organization[0,1)'Blessed'r0 "},
        // A body named by an ordinary word keeps its name where it opens the sentence.
        {"Anchor helped us with the rent that winter.", "organization[0,1)'Anchor'r0 "},
        {"Lantern found us a unit in Tarrowby.", "organization[0,1)'Lantern'r0 place[6,7)'Tarrowby'r0 "},
        // A prayer, a service or a meal of a fast, and a ward every hospital has, name no body;
        // a house of worship's own name does.
        {"We prayed at Jummah and then ate.", ""},
        {"the nurse at emerg sent us home at two", ""},
        // A rest home or a firm may take the name of an evening service or a prayer said for days.
        {"Mum lives at Evensong now, the rest home.", "organization[3,4)'Evensong'r0 "},
        {"I work at Novena as a cashier.", "organization[3,4)'Novena'r0 "},
        {"we prayed at tarrowby central mosque and then ate", "organization[3,6)'tarrowby central mosque'r1 "},
        // An office that opens a body's name before "of" leaves the body coded.
        {"The Director of Okvara Haulage signed it.", "organization[1,5)'Director of Okvara Haulage'r0 "},
    });
}

TEST(RedactionResolutionTest, HitsInsideWordsCoverTheWholeWordsAndEmptyWordsKeepTheirPlace) {
    std::vector<Segment> words = wordsOf("x Zoë-Anne y");
    words.insert(words.begin() + 1, Segment(0.1, 0.1, ""));
    const DetectionText text(words);
    EXPECT_EQ(text.text, "x  Zoë-Anne y");
    EXPECT_EQ(text.wordStarts, (std::vector<std::size_t>{0, 2, 3, 12}));
    // From inside "Zoë-Anne" to the first letter of "y".
    const std::vector<DetectionCandidate> candidates = {{5, 8, K::person, 0}};
    EXPECT_EQ(describe(resolveCandidates(words, text, candidates, IdentifierKinds::defaults(), {})),
              "person[2,4)'Zoë-Anne y'r0 ");
}

TEST(RedactionResolutionTest, ModelNameHitsLoseTheFillersAtTheirFront) {
    struct Case {
        const char* text;
        const char* expected; // the text left, or nothing
    };
    const std::vector<Case> cases = {
        {"Mr Smith", "Smith"},     {"Hello", nullptr},       {"hello,", nullptr},   {"um so Anna Berg", "Anna Berg"},
        {"Dr. Lind", "Lind"},      {"um so", nullptr},       {"Anna", "Anna"},      {"told Maria", "told Maria"},
        {"\u00c9mile Zola", "\u00c9mile Zola"}, {"Mr Sunday Okon", "Sunday Okon"}, {"so Sunday Okon", "Okon"},
    };
    for (const auto& c : cases) {
        const platform::Utf16Text text(std::string("x ") + c.text + " y");
        const auto cleaned = cleanedNameCandidate(text, {2, text.length() - 4, K::person, 1});
        ASSERT_EQ(cleaned.has_value(), c.expected != nullptr) << c.text;
        if (cleaned) {
            EXPECT_EQ(text.substring({cleaned->start, cleaned->length}), c.expected) << c.text;
        }
    }
}

TEST(RedactorTest, MarkedPhrasesMatchWholeWordsIgnoringCase) {
    struct Case {
        const char* words;
        std::vector<std::size_t> expectedStarts;
    };
    const std::vector<Case> cases = {
        {"Anna and Joanne met Ann", {4}},
        {"ask ann, then ANN again", {1, 3}},
        {"tom-ann and ann_b", {0}},
    };
    Redactor redactor({}, Detection::apple, {}, {{"Ann", K::person}});
    for (const auto& c : cases) {
        std::vector<std::size_t> starts;
        for (const auto& finding : redactor.findings(wordsOf(c.words))) {
            EXPECT_TRUE(finding.isExplicit);
            EXPECT_EQ(finding.rank, 2);
            starts.push_back(finding.words.lowerBound);
        }
        EXPECT_EQ(starts, c.expectedStarts) << c.words;
    }
    EXPECT_EQ(wholeWordPattern("a.b(c"), wholeWordPattern("a.b(c")) << "patterns are cached";
    EXPECT_EQ(wholeWordPattern("a.b(c")->matches(std::string_view("a.b(c axb(c")).size(), 1u);
}

TEST(RedactorTest, BuiltInRulesFindSpokenAddressesCardsAndStreets) {
    Redactor redactor(IdentifierKinds::defaults(), Detection::apple);
    struct Case {
        const char* words;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"write to anna dot berg at gmail dot com please", "email[2,9)'anna dot berg at gmail dot com'r1 "},
        {"my card ending in 4242 was charged", "idNumber[4,5)'4242'r1 "},
        {"my card ending in 2019 was charged", "idNumber[4,5)'2019'r1 "},
        {"i came on a study visa in 2018 and stayed", ""},
        {"the account since 1998 was closed", ""},
        {"she lives at 12 Baker Street since", "address[3,6)'12 Baker Street'r1 "},
        {"moved to Springfield, IL 62704 last", "address[2,5)'Springfield, IL 62704'r1 "},
    };
    for (const auto& c : cases) EXPECT_EQ(describe(redactor.findings(wordsOf(c.words))), c.expected) << c.words;
}

TEST(RedactorTest, BuiltInRulesReadAroundTheirWordsFindWhatTheWholeTextHolds) {
    // The rules read only the stretches where they can match; they must find what they find when
    // read over the whole text: long chains of "dot", addresses inside brackets, words that only
    // case folding makes an ending ("uſ"), "@" and "at" as words of their own, joining words next
    // to each other, white space of several kinds, the longest gaps.
    const std::vector<std::string> pieces = {
        "john dot smith at gmail dot com",
        "(anna.b at example.co.uk)",
        "a dot b dot c dot d at e dot f dot com dot org",
        "JOHN DOT SMITH AT GMAIL DOT COM",
        "\u017Fam at \u017Fite dot u\u017F",
        "mail j+k-l@foo.org now",
        "x at y.io",
        "x @ y dot com",
        "Bo AT z.com",
        "@",
        "At",
        "dot dot",
        "(b",
        "visa ending in 1234",
        "account number is, well, you know   5678",
        "Springfield, IL 62704",
        "221B Baker Street",
        "42 Elm   Street",
        "7 5th Avenue",
        "dot",
        "at",
        "com",
        "we",
        "talked",
        "about",
        "it,",
        "the",
        "school.",
        "caf\u00E9",
        "1985",
    };
    const std::vector<std::string> spaces = {" ", " ", " ", "  ", "\n", "\t", "\u00A0", "\u2028"};
    std::mt19937 random(23);
    std::size_t found = 0;
    for (int round = 0; round < 400; ++round) {
        std::string subject;
        const int count = 1 + static_cast<int>(random() % 30);
        for (int i = 0; i < count; ++i) {
            if (i > 0) subject += spaces[random() % spaces.size()];
            subject += pieces[random() % pieces.size()];
        }
        const platform::Utf16Text text(subject);
        const auto read = builtInRuleMatches(text);
        ASSERT_EQ(read, builtInRuleMatches(text, true)) << subject;
        found += read.size();
    }
    EXPECT_GT(found, 800u) << "the texts hold many identifiers";
    const platform::Utf16Text chain("write to a dot b dot c at d dot e dot com today");
    ASSERT_EQ(builtInRuleMatches(chain).size(), 1u);
    EXPECT_EQ(chain.substring({builtInRuleMatches(chain)[0].location, builtInRuleMatches(chain)[0].length}),
              "a dot b dot c at d dot e dot com");
}

TEST(RedactorTest, EveryDetectorSourceReportsWhetherItRan) {
    const auto words = wordsOf("Call me on 415 555 0132 or mail anna@example.org, card 4111 1111 1111 1111.");
    const auto both = Redactor(IdentifierKinds::defaults(), Detection::both).findingsReport(words);
    EXPECT_TRUE(both.ran(IdentifierDetector::rules));
    EXPECT_TRUE(both.ran(IdentifierDetector::dataDetector));
    // Without an installed identifier model the report says so instead of implying the model
    // found nothing.
    const bool modelInstalled = sharedEntityDetector()->hasModel();
    EXPECT_EQ(both.ran(IdentifierDetector::identifierModel), modelInstalled);
    if (!modelInstalled) {
        ASSERT_TRUE(both.notice());
        EXPECT_NE(both.notice()->find("the identifier model"), std::string::npos) << *both.notice();
    }
    std::set<K> kinds;
    for (const auto& finding : both.findings) kinds.insert(finding.kind);
    EXPECT_EQ(kinds, (std::set<K>{K::phone, K::email, K::idNumber})) << describe(both.findings);

    const auto apple = Redactor(IdentifierKinds::defaults(), Detection::apple).findingsReport(words);
    EXPECT_FALSE(apple.ran(IdentifierDetector::identifierModel));
    EXPECT_EQ(std::count(apple.detectorsUnavailable.begin(), apple.detectorsUnavailable.end(),
                         IdentifierDetector::identifierModel),
              0);

    const auto none = Redactor(IdentifierKinds::defaults(), Detection::both).findingsReport({});
    EXPECT_TRUE(none.findings.empty());
}

TEST(RedactorTest, NamesTaggedWordByWordMergeIntoOneFinding) {
    ASSERT_FALSE(platform::NLTagger::unavailability(platform::NLTagScheme::nameType))
        << "the name tagger's word lists are missing: run scripts/setup";
    const Redactor redactor(IdentifierKinds::defaults(), Detection::apple);
    const auto report = redactor.findingsReport(wordsOf("Yesterday I met Anna Berg, and later Maria Lopez in Chicago."));
    EXPECT_TRUE(report.ran(IdentifierDetector::nameTagger));
    EXPECT_EQ(describe(report.findings),
              "person[3,5)'Anna Berg'r0 person[7,9)'Maria Lopez'r0 place[10,11)'Chicago'r0 ");
    // Places are not of the asked kinds here, and kept names are never reported.
    const Redactor people({K::person}, Detection::apple, {"maria lopez"});
    EXPECT_EQ(describe(people.findings(wordsOf("Yesterday I met Anna Berg, and later Maria Lopez in Chicago."))),
              "person[3,5)'Anna Berg'r0 ");
}

TEST(RedactionResolutionTest, ReplacementCodesAreNeverFindings) {
    struct Case {
        const char* name;
        std::vector<std::string> words;
        std::vector<Hit> hits;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"a code as one word", {"at", "[ORG 1]", "today"}, {{1, 1, K::organization, 0}}, ""},
        {"a code with punctuation after it", {"born", "[DOB 1].", "Then"}, {{1, 1, K::dateOfBirth, 1}}, ""},
        {"a code split at its space", {"at", "[ORG", "1],", "today"}, {{1, 2, K::organization, 0}}, ""},
        {"a marked phrase skips codes too", {"[PERSON 2]", "said"}, {{0, 0, K::person, 2}}, ""},
        {"a hit over a code keeps the words on either side",
         {"Anna", "[PERSON 1]", "Berg"}, {{0, 2, K::person, 0}}, "person[0,1)'Anna'r0 person[2,3)'Berg'r0 "},
        {"an unknown label is no code", {"[FOO 1]"}, {{0, 0, K::person, 0}}, "person[0,1)'FOO 1'r0 "},
        {"nor is a label without a number", {"[ORG]"}, {{0, 0, K::organization, 0}}, "organization[0,1)'ORG'r0 "},
        {"nor a code with a word after its bracket", {"[ORG 1]x"}, {{0, 0, K::organization, 0}},
         "organization[0,1)'ORG 1]x'r0 "},
    };
    for (const auto& c : cases) {
        std::vector<Segment> words;
        for (const auto& text : c.words) words.emplace_back(0, 0.4, text);
        const DetectionText text(words);
        std::vector<DetectionCandidate> candidates;
        for (const auto& hit : c.hits) {
            const std::size_t start = text.wordStarts[hit.first];
            candidates.push_back({start, text.wordEnd(hit.last) - start, hit.kind, hit.rank});
        }
        EXPECT_EQ(describe(resolveCandidates(words, text, candidates, IdentifierKinds::defaults(), {})), c.expected)
            << c.name;
    }
}

TEST(RedactionResolutionTest, TitlesStormsAndThingsNameNobodyAndNamesKeepTheirSmallWords) {
    struct Case {
        const char* name;
        std::string words;
        std::vector<Hit> hits;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"a title alone", "Your Worship, I agree", {{1, 1, K::person, 0}}, ""},
        {"a title before a name stays outside it", "ask Sergeant Ola Bello now", {{1, 3, K::person, 0}},
         "person[2,4)'Ola Bello'r0 "},
        {"a storm's name", "after Cyclone Hetty came", {{2, 2, K::person, 0}}, ""},
        {"a word a noun makes a thing's name", "my Telegram account was", {{1, 1, K::organization, 0}}, ""},
        {"a possessive names its owner", "my Kemi's number is", {{1, 1, K::person, 0}}, "person[1,2)'Kemi's'r0 "},
        {"a sentence-opening word before an article", "Wallahi the bus was late", {{0, 0, K::person, 0}}, ""},
        {"and without capitals", "wallahi the bus was late", {{0, 0, K::person, 0}}, ""},
        {"but a name before who the person is, taken up by a pronoun, without capitals",
         "kofi the landlord's nephew he came", {{0, 0, K::person, 0}}, "person[0,1)'kofi'r0 "},
        {"which written text parts by a comma", "Kofi the landlord's nephew he came", {{0, 0, K::person, 0}}, ""},
        {"a name with a contracted is before an article", "Kofi's the one who came", {{0, 0, K::person, 0}},
         "person[0,1)'Kofi's'r0 "},
        {"without capitals a shop's possessive just as well", "mensah's the chemist on the corner they do it",
         {{0, 0, K::person, 0}}, ""},
        {"but not before what only a person is", "mensah's the one who came", {{0, 0, K::person, 0}},
         "person[0,1)'mensah's'r0 "},
        {"nor before a superlative", "mensah's the youngest of them", {{0, 0, K::person, 0}},
         "person[0,1)'mensah's'r0 "},
        {"which a place the tagger read is not", "mensah's the youngest of them", {{0, 0, K::place, 0}}, ""},
        {"a name before a role and the role's verb", "harper the nurse says it is fine", {{0, 0, K::person, 0}},
         "person[0,1)'harper'r0 "},
        {"or before a relative and the verb", "Ama the daughter told me", {{0, 0, K::person, 0}},
         "person[0,1)'Ama'r0 "},
        {"but not before a thing that says", "harper the book says it is fine", {{0, 0, K::person, 0}}, ""},
        {"nor before a role with no verb after it", "wallahi the nurse here was rude", {{0, 0, K::person, 0}}, ""},
        {"a day after a title is a given name", "because Chief Sunday Adeyemi is", {{1, 3, K::person, 0}},
         "person[2,4)'Sunday Adeyemi'r0 "},
        {"and after a kin word before the name", "my aunt Monday Eze came", {{2, 3, K::person, 0}},
         "person[2,4)'Monday Eze'r0 "},
        {"but not after another word", "see you Monday Eze", {{2, 3, K::person, 0}}, "person[3,4)'Eze'r0 "},
        {"surname particles join the name", "I saw Hugo van der Berg", {{2, 2, K::person, 0}, {5, 5, K::person, 0}},
         "person[2,6)'Hugo van der Berg'r0 "},
        {"places joined by of", "in Isle of Skye today", {{1, 1, K::place, 0}, {3, 3, K::place, 0}},
         "place[1,4)'Isle of Skye'r0 "},
        {"but not across a comma", "in Leeds, of course Bath", {{1, 1, K::place, 0}, {4, 4, K::place, 0}},
         "place[1,2)'Leeds'r0 place[4,5)'Bath'r0 "},
        {"a joint tagged on its own between them", "in Bay of Plenty now",
         {{1, 1, K::place, 0}, {2, 2, K::place, 0}, {3, 3, K::place, 0}}, "place[1,4)'Bay of Plenty'r0 "},
        {"a joint opening a place stays in it", "to el paso now", {{1, 1, K::place, 0}, {2, 2, K::place, 0}},
         "place[1,2)'el'r0 place[2,3)'paso'r0 "},
        {"set phrases built on names", "Tom, Dick and Harry knew, the nosy parker",
         {{0, 1, K::person, 0}, {3, 3, K::person, 0}, {7, 7, K::person, 0}}, ""},
        {"a name beside a set phrase's word", "Harry and Dick came", {{0, 0, K::person, 0}, {2, 2, K::person, 0}},
         "person[0,1)'Harry'r0 person[2,3)'Dick'r0 "},
        {"a place takes the word that ends its name", "in lagos island west today, city", {{1, 1, K::place, 0}},
         "place[1,4)'lagos island west'r0 "},
        {"but not past a comma", "in lagos, island life", {{1, 1, K::place, 0}}, "place[1,2)'lagos'r0 "},
        {"nor past a name written with capitals", "in Morlekai town today", {{1, 1, K::place, 0}},
         "place[1,2)'Morlekai'r0 "},
        {"the kind of number before it, and its last letter said again",
         "My National Insurance is J K six two C, yeah, C at the end",
         {{1, 1, K::organization, 0}, {2, 2, K::organization, 0}, {4, 8, K::idNumber, 1}, {11, 11, K::person, 0}},
         "idNumber[4,9)'J K six two C'r1 "},
        {"one of its last letters said again with a word for it", "My permit is four one two K R, K for kilo",
         {{3, 7, K::idNumber, 1}, {8, 8, K::person, 0}}, "idNumber[3,8)'four one two K R'r1 "},
        {"a scheme after a filler", "The BVN, um, four four one two",
         {{1, 1, K::organization, 0}, {3, 6, K::idNumber, 1}}, "idNumber[3,7)'four four one two'r1 "},
        {"a scheme with \"is\" joined to it", "and the IRD's K L M, um, four oh one two",
         {{2, 2, K::organization, 0}, {3, 10, K::idNumber, 1}}, "idNumber[3,11)'K L M, um, four oh one two'r1 "},
        {"but a possessive with its noun after it", "the Kemi's number is four four one two",
         {{1, 1, K::person, 0}, {4, 7, K::idNumber, 1}}, "person[1,2)'Kemi's'r0 idNumber[4,8)'four four one two'r1 "},
        {"but not whose number it is", "The Zenith Bank, my account number is four four one two",
         {{1, 2, K::organization, 0}, {7, 10, K::idNumber, 1}},
         "organization[1,3)'Zenith Bank'r0 idNumber[7,11)'four four one two'r1 "},
        {"nor a name in the talk before it", "I rang Pauline and my number is four four one two",
         {{2, 2, K::person, 0}, {7, 10, K::idNumber, 1}}, "person[2,3)'Pauline'r0 idNumber[7,11)'four four one two'r1 "},
        {"a particle between the named number and its is", "philhealth number po is oh two four four",
         {{2, 2, K::person, 0}, {4, 7, K::idNumber, 1}}, "idNumber[4,8)'oh two four four'r1 "},
        {"but not a name called out after a pause", "my number, Pauline, is oh two four four",
         {{2, 2, K::person, 0}, {4, 7, K::idNumber, 1}}, "person[2,3)'Pauline'r0 idNumber[4,8)'oh two four four'r1 "},
    };
    for (const auto& c : cases) {
        const auto words = wordsOf(c.words);
        const DetectionText text(words);
        std::vector<DetectionCandidate> candidates;
        for (const auto& hit : c.hits) {
            const std::size_t start = text.wordStarts[hit.first];
            candidates.push_back({start, text.wordEnd(hit.last) - start, hit.kind, hit.rank});
        }
        EXPECT_EQ(describe(resolveCandidates(words, text, candidates, IdentifierKinds::defaults(), {})), c.expected)
            << c.name;
    }
}

TEST(RedactorTest, WithoutCapitalsTitledNamesAreFoundAndDictionaryWordsAreNot) {
    ASSERT_FALSE(platform::NLTagger::unavailability(platform::NLTagScheme::nameType))
        << "the name tagger's word lists are missing: run scripts/setup";
    const Redactor redactor(IdentifierKinds::defaults(), Detection::apple);
    const auto findings = redactor.findings(wordsOf("then nurse zainab okafor came and the judge gave me a fine"));
    EXPECT_EQ(describe(findings), "person[2,4)'zainab okafor'r0 ");
    // An ordinary word between a title and a name is the given name; before an ordinary word it
    // stays one.
    EXPECT_EQ(describe(redactor.findings(wordsOf("the matron dawn mbatharo checked on me at the nurse station"))),
              "person[2,4)'dawn mbatharo'r0 ");
    EXPECT_EQ(describe(redactor.findings(wordsOf("my father takes zolvitra and the nurse practitioner mbatharo came"))),
              "person[8,9)'mbatharo'r0 ");
    // A given name as common as an ordinary word beside a relative that "she's" takes up; a
    // number's word after "i'm" is an age.
    EXPECT_EQ(describe(redactor.findings(wordsOf("kindness my daughter she's the one who reads the letters for me"))),
              "person[0,1)'kindness'r0 ");
    EXPECT_EQ(describe(redactor.findings(wordsOf("my id number is on the card and i'm forty now so it is old"))), "");
    // Ordinary words the tagger reads as one organisation by what the sentence says of them.
    EXPECT_EQ(describe(redactor.findings(wordsOf("we went to green pastures and they gave us blankets"))),
              "organization[3,5)'green pastures'r0 ");
    // A creole's function words after a title are no name.
    EXPECT_EQ(describe(redactor.findings(wordsOf("di sergeant seh mi fi tell di lady wha yuh see"))), "");
    // Particles of politeness and stress are no names, whatever stands around them.
    for (const char* text : {"after the storm our lolo could not sleep po he kept waking",
                             "the doctor doh want me to stop the tablets"})
        EXPECT_EQ(describe(redactor.findings(wordsOf(text))), "") << text;
}

TEST(RedactorTest, TitlesAndWordsOfAddressKeepOutOfTheNamesAfterThem) {
    expectFindingsOfEach({
        // An honorific is a title, outside the name it stands before.
        {"My advocate is Shri Ravi Menon now", "person[4,6)'Ravi Menon'r0 "},
        // Without capitals a kin word of address takes no preposition or Pidgin word for a name.
        {"ring my sister in kano on the weekend", "place[4,5)'kano'r0 "},
        {"doctor na tramadex i dey take two times a day", ""},
        // Nor a negated verb, with its apostrophe or without, nor a language.
        {"my aunty did the forms because mum couldn't read", ""},
        {"my aunty did the forms because mum couldnt read", ""},
        {"at home with my dad swahili and with my uncle zawadi at work", "person[10,11)'zawadi'r0 "},
        // An official spoken to by their office, and a kin title before a name.
        {"He was only messing, Guard, he meant nothing by it", ""},
        {"I was staying with Gogo Thandiwe in town", "person[5,6)'Thandiwe'r0 "},
        // Without capitals a verb's contraction, the short "cos" or a verb of speaking after a
        // title or kin word is no name.
        {"and mum couldn't read it so i asked the nurse cos she knew", ""},
        {"my dad speaks tuvaluan at home", ""},
        // Kin titles of the Philippines, the Caribbean and East Africa stand outside the name.
        {"I stayed with Tita Dalinda in the province", "person[4,5)'Dalinda'r0 "},
        {"we visited lolo bentot every week", "person[3,4)'bentot'r0 "},
        // Kin words of address of other languages, before a name or after it, without capitals.
        {"her husband gurmeet jiju is sponsoring me", "person[2,3)'gurmeet'r0 "},
        {"mzee wekesa the landlord locked us out", "person[1,2)'wekesa'r0 "},
        // The elder sister's title where no verb can stand; the verb after its subject.
        {"ate dalinda from the agency called me", "person[1,2)'dalinda'r0 "},
        {"my ate dalinda called me", "person[2,3)'dalinda'r0 "},
        {"we ate pancit at the party", ""},
        // The familiar prefix of a one-word given name is part of it; a filler before a name,
        // set apart by a comma or before a longer name, is not.
        {"Me and Ah Kweh waited by the stall", "person[2,4)'Ah Kweh'r0 "},
        {"then i told ah kwek about the lorry", "person[3,5)'ah kwek'r0 "},
        {"It was, ah, Kweh who rang me", "person[3,4)'Kweh'r0 "},
        {"it was ah hoyan ling who rang me", "person[3,5)'hoyan ling'r0 "},
    });
}

TEST(RedactorTest, NamesAreReadFromWhatTheWholeTextSays) {
    expectFindingsOfEach({
        // A name of an e-mail address said again is the person's; an ordinary word of one is not.
        {"write to tomasz dot lewandowski at gmail dot com, no dots in lewandowski", "email[2,9)'tomasz dot lewandowski at gmail dot com'r1 person[12,13)'lewandowski'r0 "},
        {"write to help dot desk at gmail dot com if you need help", "email[2,9)'help dot desk at gmail dot com'r1 "},
        // Said again with its initial it is the whole name; a particle of it, or a nickname's
        // words said again together, names nobody.
        {"email mandla k at telkomsa dot net, mandla k, all one word", "email[1,7)'mandla k at telkomsa dot net'r1 person[7,9)'mandla k'r0 "},
        {"email nurul binti ahmad at gmail dot com, no binti, just nurul ahmad", "email[1,8)'nurul binti ahmad at gmail dot com'r1 person[11,13)'nurul ahmad'r0 "},
        {"he uses yaad man forty at yahoo dot com, yaad man like from yard", "email[2,9)'yaad man forty at yahoo dot com'r1 "},
        // The words of one organisation are one name, which a noun after it can make a thing's.
        {"The Home Office reference is on the letter", ""},
        {"The Pension Service letter came today", ""},
        // What somebody owns and is said to be something is their scheme.
        {"My Disability Support Service is paid monthly", ""},
        // Without capitals a court named by its level alone is one of many.
        {"the hearing is at the sheriff court on monday", ""},
        // With capitals too a court or a public body named by ordinary words alone is one of
        // many, or the state; a court with a place's name is one, and so is one named by three
        // words or more.
        {"The Youth Court said Legal Aid would ring", ""},
        {"I rang the Brelham Youth Court", "organization[3,6)'Brelham Youth Court'r0 "},
        // So is a scheme or body of the whole state, named by its country or its reach; a building
        // of it keeps its name, and so does a workplace.
        {"Honestly, Service Australia had me waiting three hours", ""},
        {"The National Pensions people rang and the Social Welfare office too", ""},
        {"Sunny days, the Public Defender's office is packed", ""},
        {"She was taken to Marlow Public Hospital that night", "organization[4,7)'Marlow Public Hospital'r1 "},
        {"The matter number at Downing Centre Local Court is on the letter", "organization[4,6)'Downing Centre'r1 organization[6,8)'Local Court'r0 "},
        // Without capitals letters the lists know as some name, said with "the" where no
        // organisation stands, are a role or a reading; words ending in a role after "the" are one.
        {"the io say i must report again", ""},
        {"the sdo told me to wait outside", ""},
        {"they said the bp was high again", ""},
        // With capitals letters one has, said with "the" and ending the phrase, are a condition's.
        {"My mother has the BP, and she forgets the tablets", ""},
        {"So the Police Officer come and collect money", ""},
        // Two capital letters alone are a rank or a status, not a body; before a name they are
        // the rank of who holds it. A phrase ending in a rank or an office, or opening on one
        // before "of", names its holder, but a hospital's level is no rank.
        {"The RN took my blood, then I asked the CO about it", ""},
        {"QM Tarrow came round on Tuesday", "person[1,2)'Tarrow'r0 "},
        {"The Brelham Port Inspector came by, and the Harbour Warden", ""},
        {"The Harbour Prosecutor said it was over, then the Velmar Board Treasurer rang", ""},
        {"The Justice of the Quorum signed it for us", ""},
        // The field of a state's service named alone is the state, not a body that tells who.
        {"We queued at Customs all morning, then they phoned the Guards.", ""},
        {"She was at Kestrel Vale General for a week", "organization[3,6)'Kestrel Vale General'r0 "},
        // A letter joined by a hyphen to a lower-case word is a thing's name.
        {"The X-ray machine was spoilt, so the U-turn took an hour", ""},
        {"We flew to Palmerston North on Friday", "place[3,5)'Palmerston North'r0 "},
        {"We drove up through Grants Pass that night", "place[4,6)'Grants Pass'r0 "},
        {"From Velmarsdrift we took a taxi all the way", "place[1,2)'Velmarsdrift'r0 "},
        {"Mum's been in care at Wollert North since the stroke", "place[5,7)'Wollert North'r0 "},
        // A day is a day but where the tagger reads it as a given name by a strong cue.
        {"Saturday was with me at the clinic, she's my daughter", "person[0,1)'Saturday'r0 "},
        {"I start my new job Monday and I can't miss it", ""},
        // An organisation and the person set apart after it keep their own words.
        {"The nurse at Riverside Clinic, Dana Whitfield, she rang me", "organization[3,5)'Riverside Clinic'r1 person[5,7)'Dana Whitfield'r0 "},
        {"We rented through Dunmore and Sons Lettings last year", "organization[3,7)'Dunmore and Sons Lettings'r0 "},
        {"I was fellowshipping at Assemblies of the Living Lamb, and the pastor helped",
         "organization[4,9)'Assemblies of the Living Lamb'r0 "},
        {"We prayed with the Fellowship of the Good Shepherd that week", "organization[4,9)'Fellowship of the Good Shepherd'r0 "},
        // A capitalised word that is no name opens the organisation one gets help from.
        {"The pastor from Cool Meadows rang", "organization[3,5)'Cool Meadows'r0 "},
        {"The charity, Welcome Harbour, runs a drop-in on Wednesdays", "organization[2,4)'Welcome Harbour'r0 "},
        // Without capitals a run of ordinary words after a workplace's word, ending in a
        // business's last word, is an organisation; two words are too few to tell.
        {"i packed boxes at silver creek fresh meats for a year", "organization[4,8)'silver creek fresh meats'r0 "},
        {"he got on at western ridge abattoir last year", "organization[4,7)'western ridge abattoir'r0 "},
        {"her second job was at lucky pearl buffet in the mall", "organization[5,8)'lucky pearl buffet'r0 "},
        {"we ate at the airport lounge last night", ""},
        // Two ordinary words before the town of their branch.
        {"we went to harbour legal in tarrowby for help", "organization[3,5)'harbour legal'r0 place[6,7)'tarrowby'r0 "},
        {"she went to community health in tarrowby for help", "place[6,7)'tarrowby'r0 "},
        {"she waited at departure lounge for hours", ""},
        // A creole's preposition is the English one, its "a" after a verb of going is "to".
        {"mi go a bright star medical centre every week", "organization[3,7)'bright star medical centre'r0 "},
        {"she was at high school and then went to community health", ""},
        {"the nurse at sun and moon family clinic rang me", "organization[3,8)'sun and moon family clinic'r0 "},
        // Without capitals what leads to an organisation is no part of it: a verb of going or
        // applying with its preposition, a creole's function word; a head alone is no name.
        {"we attend kelvaro apostolic church every week", "organization[2,5)'kelvaro apostolic church'r1 "},
        {"i applied through sai vendra overseas consultants in june", "organization[3,7)'sai vendra overseas consultants'r1 "},
        {"we were recruited by silver tide manpower then sent abroad", "organization[4,7)'silver tide manpower'r0 "},
        {"mi live right near di school", ""},
        // "of" and "of the" inside such a name; a head right after them is what a part is of.
        {"the nurse from friends of the lung trust came by", "organization[3,8)'friends of the lung trust'r0 "},
        {"i got help from members of the union back then", ""},
        // After "the" only a name ending on a word of its own kind; the kind alone is plain talk.
        {"the nurse from the bluebell hospice trust comes on fridays", "organization[4,7)'bluebell hospice trust'r0 "},
        {"the nurse from the local health centre came on friday", ""},
        {"the after-hours clinic was shut so we waited at home", ""},
        {"then they sent her on to another clinic for the scan", ""},
        {"he lay in the general hospital for a week with it", ""},
        {"she got the forms at the drop-in office that week", ""},
        {"mi granny tek mi to di health centre an the nurse seh mi pressure high", ""},
        // One ordinary word and a hospital's kind, said with no article, name the hospital; a
        // describing word makes it a kind of hospital.
        {"so we were at beacon hospital for the whole week", "organization[4,6)'beacon hospital'r0 "},
        {"dr ruiz at harbour general took me off it", "person[1,2)'ruiz'r0 organization[3,5)'harbour general'r0 "},
        {"she was at dental clinic for the whole week", ""},
        // Without capitals a dictionary word that only a brand's capital makes a name is a thing
        // after "the", where no organisation stands.
        {"um grandma gave me the motrin like two of them", ""},
        // What something is said to be, when its words are joined as a firm's are.
        {"his agent is castle and crown lettings and he never answers", "organization[3,7)'castle and crown lettings'r0 "},
        {"the agency was silver gate manpower services their office is in town", "organization[3,7)'silver gate manpower services'r0 "},
        {"and the clinic's river bend family health team over in town", "organization[3,8)'river bend family health team'r0 "},
        // The kind said before the name is no part of it, unless the name is "of" something.
        {"the law firm velkor and associates is in town", "organization[3,6)'velkor and associates'r0 "},
        // Letters no one can say as a word before a body's department are the body's; before a
        // role's noun they are the whole force's, which names nobody.
        {"the tkvc emergency room kept me overnight", "organization[1,2)'tkvc'r0 "},
        {"the rcmp officer took my statement", ""},
        {"the problem is health and safety at the site", ""},
        {"we pray at the church living waters assembly now", "organization[5,8)'living waters assembly'r0 "},
        {"then i went to dr mensah's clinic again", "person[5,6)'mensah's'r0 "},
        {"she was seen at sunrise women's clinic last week", "organization[4,7)'sunrise women's clinic'r0 "},
        // A congregation, a society or a court named "of" something, up to a small word, a
        // creole's one or what the body does.
        {"on sundays we'd go to the church of the southern cross out at wentley park", "organization[6,11)'church of the southern cross'r0 place[13,15)'wentley park'r0 "},
        {"the society of saint colmcille gave us vouchers", "organization[1,5)'society of saint colmcille'r0 "},
        {"the court of appeal said no", ""},
        {"i started at manukau institute of technology doing carpentry", "organization[3,7)'manukau institute of technology'r1 "},
        {"wi did go a faith tabernacle of deliverance inna montego bay", "organization[4,8)'faith tabernacle of deliverance'r0 place[9,11)'montego bay'r0 "},
        // Such a run opening the text is an organisation when what a body does follows it; with
        // capitals the words of a service or a group of helpers end one too.
        {"open arms outreach helped me with the passport money", "organization[0,3)'open arms outreach'r0 "},
        {"then migrant care alliance help me file the claim", "organization[1,4)'migrant care alliance'r0 "},
        // Four ordinary words are a name of their own; a service named by what it does is fewer.
        {"silver gate newcomer centre signed me up for classes", "organization[0,4)'silver gate newcomer centre'r0 "},
        {"then child protection services helped us", ""},
        {"mental health services are hard to get", ""},
        {"then child protection services helped us", ""},
        {"Honestly Youth Mind Hub was the first place that listened", "organization[1,4)'Youth Mind Hub'r0 "},
        // A capitalised word beside an organisation that nothing else read is the name's own word.
        {"The broker, Shri Karvi Builders, still owes us", "organization[2,5)'Shri Karvi Builders'r0 "},
        {"she had surgery at national hospital kumasi last year", "organization[4,7)'national hospital kumasi'r0 "},
        // A body named after its kind, as other tongues name them, when words no dictionary
        // holds follow; ordinary words, or a lone person's name after the English kind, do not.
        {"we stayed at hospital serambi dewi for one week", "organization[3,6)'hospital serambi dewi'r0 "},
        {"every month i go to klinik orvani tujuh with my mother", "organization[5,8)'klinik orvani tujuh'r0 "},
        {"we were at hospital yesterday for the scan", ""},
        {"the nurse at the hospital tama was so patient", "person[5,6)'tama'r0 "},
        // Ordinary words before a body's kind name it when they open on a street's name or a
        // town of the lists; a describing word opens none.
        {"the kids go to orchard road primary now", "organization[4,7)'orchard road primary'r0 "},
        {"the boy goes to leeds family dental every year", "organization[4,7)'leeds family dental'r0 "},
        {"we got help from the local refugee centre that year", ""},
        // A hospital or firm named by its kind alone after a word no dictionary holds.
        {"they moved him to tarawera children's last week", "organization[4,6)'tarawera children's'r0 "},
        {"she works at kahikatea law now", "organization[3,5)'kahikatea law'r0 "},
        // The kinds of unit, firm and congregation a name ends on; a court alone after a time is none.
        {"she was born at tanekaha maternity unit in the end", "organization[4,7)'tanekaha maternity unit'r0 "},
        {"the hearing is at ten thirty court hall number four", ""},
        // Ordinary words the place lists hold together are a place; an owner's name ends at its
        // possessive after a title.
        {"then we moved to long beach for work", "place[4,6)'long beach'r0 "},
        // So do they after a verb of going with no preposition, or the creole's "a" for it; an
        // ordinary word after "a" stays one.
        {"mi haffi go may pen fi the dressing", "place[3,5)'may pen'r0 "},
        {"him go a brooklyn first and file fi mi", "place[3,4)'brooklyn'r0 "},
        {"Him go a Brooklyn first, and file fi mi", "place[3,4)'Brooklyn'r0 "},
        {"we went a long way round", ""},
        // Without capitals where a journey told went "to" is a place, a few words after its verb;
        // what anybody does goes nowhere in particular.
        {"when we first came to brantwick it was cold", "place[5,6)'brantwick'r0 "},
        {"they drove us from the airport to brantwick that night", "place[7,8)'brantwick'r0 "},
        {"nobody goes to korvu there it is shame", ""},
        // After a place's preposition a town or region of the lists that speech seldom says as
        // the ordinary word is the place; one said as a word far more often is the word.
        {"my brother lives in gloucestershire now", "place[4,5)'gloucestershire'r0 "},
        {"she was never interested in reading", ""},
        {"my cousin lives in rata side now", "place[4,6)'rata side'r0 "},
        // Without capitals a locality's last word after a word no dictionary holds, or a word
        // opening a locality's name before one, makes a place after a place's preposition; an
        // owner's flat, a compass word before "of" and a common phrase do not.
        {"i was packing boxes near langlaagte ridge for cash", "place[5,7)'langlaagte ridge'r0 "},
        {"they picked us up in a taxi to velmond plain", "place[8,10)'velmond plain'r0 "},
        {"we'd go out at wentley park on sundays", "place[4,6)'wentley park'r0 "},
        {"the people in salt river flats helped me", "place[3,6)'salt river flats'r0 "},
        {"that's the part of north granton near the mosque", "place[4,6)'north granton'r0 "},
        {"now we shift to velmorang west because nearer to the factory", "place[4,6)'velmorang west'r0 "},
        {"i was at chardonnay's flat when they came", "person[3,4)'chardonnay's'r0 "},
        // Without capitals a business's or service's kind said after a name is the
        // organisation's, but not after a doctor's name, nor before a number.
        {"i was selling phones at kwame's electronics in town", "organization[5,7)'kwame's electronics'r0 "},
        {"i did the rehab at siyakhula house for six weeks", "organization[5,7)'siyakhula house'r0 "},
        {"we stayed at korvanu shelter for three weeks", "organization[3,5)'korvanu shelter'r0 "},
        {"it kicked off at the taupo tavern that night", "organization[5,7)'taupo tavern'r0 "},
        // A word no list holds after "the" is a noun of the speaker's English, not a body or place.
        {"uncle saw the whole thing from the warungu but nobody asked", ""},
        {"maybe just a tremor from the zolvexa she wasn't sure", ""},
        // Somebody's business of three words where one works in a town, but not their home.
        {"i was working cash-in-hand at delvane's car wash in luton", "organization[5,8)'delvane's car wash'r0 place[9,10)'luton'r0 "},
        {"he was at jolene's place over in fresno the whole night", "person[3,4)'jolene's'r0 place[7,8)'fresno'r0 "},
        {"imara refugee support paid my son's school fees", "organization[0,3)'imara refugee support'r0 "},
        // A royal's word before a place's name is the hospital or school called after both.
        {"mum's at royal brisbane ward seven", "organization[2,4)'royal brisbane'r0 "},
        // A locality's last word after a place read without it is the rest of its name.
        {"my sister is staying in khayelitsha plain now", "place[5,7)'khayelitsha plain'r0 "},
        {"we had the baby at the maternity home in kivuli stage because it was closer", "place[9,11)'kivuli stage'r0 "},
        {"the shop is in kumasi sector nine near the bus rank", "place[4,7)'kumasi sector nine'r0 "},
        // A town the lists hold before a region read as a place is one place with it.
        {"we moved from tacoma to boulder colorado because the plant was hiring", "place[3,4)'tacoma'r0 place[5,7)'boulder colorado'r0 "},
        {"the counsellor from velunde counselling thandeka phoned", "place[3,4)'velunde'r0 person[5,6)'thandeka'r0 "},
        {"the matter number at downing centre local court is on the letter", "organization[4,8)'downing centre local court'r1 "},
        {"the counsellor at st joachim's convent school told us", "organization[3,7)'st joachim's convent school'r1 "},
        {"i have been going to dr iyer's clinic since childhood", "person[6,7)'iyer's'r0 "},
        // So is the trade it is named for, with the partners' word before it; "works" ends a
        // trade's name only.
        {"my cousin works at boadu brothers timber in tarkwa", "organization[4,7)'boadu brothers timber'r0 place[8,9)'tarkwa'r0 "},
        {"i worked at dawood's cash and carry for a year", "organization[3,7)'dawood's cash and carry'r0 "},
        {"she worked at noor export house for a year", "organization[3,6)'noor export house'r0 "},
        {"i had my scan at pinewood imaging last week", "organization[5,7)'pinewood imaging'r0 "},
        {"my cousin in leeds works weekends at the depot", "place[3,4)'leeds'r0 "},
        // The unit or the help after a body's name that ends on the field it serves.
        {"before heading to the korvale city police district they waited", "organization[4,8)'korvale city police district'r0 "},
        {"i was treated in onitsha hospital number nine", "place[4,5)'onitsha'r0 "},
        // A building that houses one body, after the place it is named for, is that body.
        {"my son was born at tarnow maternity in june", "organization[5,7)'tarnow maternity'r0 "},
        {"he was hired at gdynia container terminal last year", "organization[4,7)'gdynia container terminal'r0 "},
        {"the case is at gdynia hall of justice now", "organization[4,8)'gdynia hall of justice'r0 "},
        {"the case is at gdynia hall of the union now", "place[4,5)'gdynia'r0 "},
        // A public service's kind or a court's level names a body with its own words before it
        // or a place or a body's kind after it, and none alone or after a word that picks one of
        // many.
        {"she reported it to tallow bend police station last night", "organization[4,8)'tallow bend police station'r0 "},
        {"the letter came from carrow garda station at noon", "organization[4,7)'carrow garda station'r0 "},
        {"they took him to swindon police station", "organization[4,7)'swindon police station'r1 "},
        {"she went to the local police station first", ""},
        {"my aunt phoned from bath police station at lunch", "organization[4,7)'bath police station'r0 "},
        {"my aunt phoned from hull garda station at lunch", "organization[4,7)'hull garda station'r0 "},
        {"ring legal aid velmora about the form", "organization[1,4)'legal aid velmora'r0 "},
        {"she wrote to the legal aid council of zambia about it", "organization[4,9)'legal aid council of zambia'r0 "},
        {"i got legal aid for the hearing", ""},
        {"my hearing at varrow county circuit court is in june", "organization[3,7)'varrow county circuit court'r1 "},
        {"the case went from the magistrates court to crown court", ""},
        // Words of a name between a workplace's preposition and a place are a body named for the
        // place; words saying where in it or how one came are not.
        {"rewi at harbour link bristol said that's normal", "organization[2,5)'harbour link bristol'r0 "},
        {"we volunteer with warm hands galway now", "organization[3,6)'warm hands galway'r0 "},
        {"we came from back home kisumu with nothing", "place[5,6)'kisumu'r0 "},
        {"at some point we moved to a town north of the river", ""},
        // What is where something happened is a place, with capitals or without.
        {"Castlenagh is where Fatima and I met", "place[0,1)'Castlenagh'r0 person[3,4)'Fatima'r0 "},
        {"castlenagh is where we met", "place[0,1)'castlenagh'r0 "},
        {"i grew up in kaduna mostly", "place[4,5)'kaduna'r0 "},
        {"mr okafor's son-in-law paid the bond", "person[1,2)'okafor's'r0 "},
        // A name-list word that speech seldom says stays a name without capitals.
        {"my mate everyone calls him biggie gave a statement", "person[5,6)'biggie'r0 "},
        // Names joined by an ampersand, a word for partners or a firm's last word are one firm,
        // and so are names joined where a lawyer is from or at; without capitals the names run on
        // without commas, and a word no tagger read opens the firm where it is gone to, as a
        // listed surname that is also an ordinary word does where one deals with it. Two people
        // joined by "and" stay two.
        {"I work nights at Singh & Dhillon Trucking now", "organization[4,8)'Singh & Dhillon Trucking'r0 "},
        {"My lawyer is from Wambua, Otieno & Kariuki Advocates in town", "organization[4,9)'Wambua, Otieno & Kariuki Advocates'r0 "},
        {"i was packing boxes at moosa and sons wholesalers for cash", "organization[5,9)'moosa and sons wholesalers'r0 "},
        {"i worked for ahmed karimi engineering near the port", "organization[3,6)'ahmed karimi engineering'r0 "},
        {"Agarwal, Bhatia and Associates are handling the dispute", "organization[0,4)'Agarwal, Bhatia and Associates'r0 "},
        {"I was selling phones at Kwame's Electronics in town", "organization[5,7)'Kwame's Electronics'r0 "},
        {"I was working at Marvel Tyre and Lube over in town", "organization[4,8)'Marvel Tyre and Lube'r0 "},
        {"Mr Tay from Quek, Yeo and Pereira LLP rang", "person[1,2)'Tay'r0 organization[3,8)'Quek, Yeo and Pereira LLP'r0 "},
        {"our advocate is from chelimo and wanyama advocates in town", "organization[4,8)'chelimo and wanyama advocates'r0 "},
        {"my solicitor is from de vere and doyle in town", "organization[4,8)'de vere and doyle'r0 "},
        // A number inside a body's name between its capitalised words, or after a numbered
        // school's letters, is part of it.
        {"I was a cook at Route 66 Diner near the highway", "organization[5,8)'Route 66 Diner'r0 "},
        {"My son goes to P.S. 212 in Queens", "organization[4,6)'P.S. 212'r0 place[7,8)'Queens'r0 "},
        // A word that is no name on its own opens the written place or body the tagger's run holds.
        {"He was moved to Great Pellham Street overnight", "place[4,7)'Great Pellham Street'r0 "},
        // Letters that are the initials of a body's name said beside them are that body.
        {"The KDRC crowd, the Kelvarra Dunmore Resource Centre, sorted my papers", "organization[1,2)'KDRC'r0 organization[4,8)'Kelvarra Dunmore Resource Centre'r1 "},
        // An ordinal with its capital in mid-sentence is part of the body's name beside it.
        {"She told me to call Second Harbour Legal Services about it", "organization[5,9)'Second Harbour Legal Services'r1 "},
        {"he went there through bidii recruitment and travel agency last year", "organization[4,9)'bidii recruitment and travel agency'r0 "},
        {"I got a letter from McAllister Dunne Lawyers saying I had fourteen days", "organization[5,8)'McAllister Dunne Lawyers'r0 "},
        {"the letter came to my solicitor at Greaves and Penhallow, end of March",
         "organization[7,10)'Greaves and Penhallow'r0 "},
        {"my solicitor's gareth pryce at pryce and howell rang", "person[2,4)'gareth pryce'r0 organization[5,8)'pryce and howell'r0 "},
        {"I got a letter from Brian and Maureen at Christmas", "person[5,6)'Brian'r0 person[7,8)'Maureen'r0 "},
        {"Greta from Halloran, Penrose and Vane rang me today", "person[0,1)'Greta'r0 organization[2,6)'Halloran, Penrose and Vane'r0 "},
        {"our advocate mr kiprotich is from wambua otieno & kariuki advocates their office is in town", "person[3,4)'kiprotich'r0 organization[6,11)'wambua otieno & kariuki advocates'r0 "},
        {"my ex's lawyer from strand & whitcomb didn't even show up", "organization[4,7)'strand & whitcomb'r0 "},
        {"mi go to grant stewart & forbes down in town", "organization[3,7)'grant stewart & forbes'r0 "},
        {"my lawyer from price and dorvel llc rang back", "organization[3,7)'price and dorvel llc'r0 "},
        {"Brian and Maureen came round", "person[0,1)'Brian'r0 person[2,3)'Maureen'r0 "},
        // An article of the region's own language opening a name makes it a body's, or after "in"
        // or "near" a place's; a title before the article keeps a person.
        {"We got the flat through Te Rito Tautoko in the end", "organization[5,8)'Te Rito Tautoko'r0 "},
        {"The women at An Solas Nua helped me", "organization[3,6)'An Solas Nua'r0 "},
        {"We lived near Te Waru Iti for years", "place[3,6)'Te Waru Iti'r0 "},
        // The head of a body in the speakers' other languages, or a shelter, ends or opens its name.
        {"We slept at Casa Renacer for a month", "organization[3,5)'Casa Renacer'r0 "},
        {"she took me to iglesia cristo vive on sundays", "organization[4,7)'iglesia cristo vive'r0 "},
        {"They put us in Kowhai Lane Shelter at first", "organization[4,7)'Kowhai Lane Shelter'r0 "},
        // A saint's name ending in a hospital's kind is the hospital; what an employer is said to
        // be is a body.
        {"They rushed him to Saint Aldric General that night", "organization[4,7)'Saint Aldric General'r0 "},
        {"My employer is Kestrel Bay Freight, the night shift", "organization[3,6)'Kestrel Bay Freight'r0 "},
        {"Bring every pay stub from Tarrow Creek Poultry since then", "organization[5,8)'Tarrow Creek Poultry'r0 "},
        {"The results come by text from Velra Diagnostics near the market", "organization[6,8)'Velra Diagnostics'r0 "},
        // Where somebody just named is from is no second person.
        {"Auntie Efua from Ofankor said the bus was late", "person[1,2)'Efua'r0 place[3,4)'Ofankor'r0 "},
        // Where a noun an article opens is, is a place though its words are given names: what
        // follows is said of the noun.
        {"The village court in Ama-Kofi gave the land back", "place[4,5)'Ama-Kofi'r0 "},
        // The last words of streets in more of the speakers' countries: the street whole, an address.
        {"We rent a room off Sookdeo Trace near the market", "address[5,7)'Sookdeo Trace'r1 "},
        // After a place and "then", where one is taken next is the next stop; one written to is a person.
        {"They held us in Leeds first, then later out to Clifford.", "place[4,5)'Leeds'r0 place[10,11)'Clifford'r0 "},
        {"We stayed in Leeds, then I wrote to Clifford.", "place[3,4)'Leeds'r0 person[8,9)'Clifford'r0 "},
        // What a body's thing is at is that body, though it is named after somebody.
        {"The hospital file number at Nelson Mandela Academic is on the card", "organization[5,8)'Nelson Mandela Academic'r0 "},
        // No person's name ends in a region of the compass.
        {"You have to ring Safe Harbour North West about the flat", "organization[4,8)'Safe Harbour North West'r0 "},
        // A preposition between hyphens joins a town's name, wherever it is.
        {"We're out past Ashby-under-the-Wold now", "place[3,4)'Ashby-under-the-Wold'r0 "},
        {"we're on the estate out past brantley-in-the-marsh now", "place[6,7)'brantley-in-the-marsh'r0 "},
        {"we met in face-to-face sessions after that", ""},
        // A law named with "Act", what "the month of" names and a thing's name are no body and
        // no place.
        {"They charged me under the Tenancy Protection Act, sir", ""},
        {"The next date is in the month of Safar, sir", ""},
        {"she set up the medicare stuff for us", ""},
        {"The land was given at Velmari time, in front of everyone", ""},
        // A name before a role or a department is the body's the role serves; a possessive that
        // a shop is said to be is that shop.
        {"The Kowhaiwai nurse, Mereana, came round", "organization[1,2)'Kowhaiwai'r0 person[3,4)'Mereana'r0 "},
        {"They kept me in the Dunmarrow emergency department overnight", "organization[5,6)'Dunmarrow'r0 "},
        {"Dunleavy's, the chemist by the bus stop, has my scripts", "organization[0,1)'Dunleavy's'r0 "},
        // One word said with "the" where one works or goes is a chain's shop, not a person, and
        // where its branch is "in" is a place; a family said with "the" stays people.
        {"We drove over to the Brannings in Tulvera for paint", "organization[5,6)'Brannings'r0 place[7,8)'Tulvera'r0 "},
        {"he got a job at the stellings in marrowby", "organization[6,7)'stellings'r0 place[8,9)'marrowby'r0 "},
        {"She works at the Kellworths in Marvella now", "organization[4,5)'Kellworths'r0 place[6,7)'Marvella'r0 "},
        {"she works at the kellworths up the street", "organization[4,5)'kellworths'r0 "},
        {"The Quellmart in Tulvera opens late on sundays", "organization[1,2)'Quellmart'r0 place[3,4)'Tulvera'r0 "},
        {"we went over to the Harringtons for tea", "person[5,6)'Harringtons'r0 "},
        {"we went over to the harringtons for tea", "person[5,6)'harringtons'r0 "},
        // Where one works or is a patient is a workplace, though it is called after somebody.
        {"my uncle found a job at Dell-Marko last spring", "organization[6,7)'Dell-Marko'r0 "},
        {"Mum is a patient at Ambrose Kellerman, ask Dr Sethi", "organization[5,7)'Ambrose Kellerman'r0 person[9,10)'Sethi'r0 "},
        // A possessive one drinks in or goes into, or is barred from with its town after it, is
        // the pub or shop called after its owner; a thing of the owner's after it, or "at" without
        // a town, leaves the owner.
        {"we'd have a pint in Costello's after the match", "organization[5,6)'Costello's'r0 "},
        {"he was banned from Costello's in Leeds for a year", "organization[4,5)'Costello's'r0 place[6,7)'Leeds'r0 "},
        {"we left the bags in Costello's car that night", "person[5,6)'Costello's'r0 "},
        {"we stayed at Costello's, then went home", "person[3,4)'Costello's'r0 "},
        {"the lads would pile into costello's after work", "organization[5,6)'costello's'r0 "},
        // A body's name goes on with "for" and the people it serves, or for a public office the
        // place it serves; what one goes there for is no part of it.
        {"I took her to Dovrel Hospital for Children for the check", "organization[4,8)'Dovrel Hospital for Children'r1 "},
        {"i took her to dovrel hospital for children for the check", "organization[4,8)'dovrel hospital for children'r1 "},
        {"She has a desk at the Office of the Public Defender for Tarrowby County these days", "organization[6,14)'Office of the Public Defender for Tarrowby County'r0 "},
        {"I went to Dovrel Hospital for the scan", "organization[3,5)'Dovrel Hospital'r1 "},
        // A territory's body is named for every place it serves, joined by "and".
        {"the case is at gdynia and st tarnow parish court now", "organization[4,10)'gdynia and st tarnow parish court'r1 "},
        // Where one moves or lives is a place, though its town is a name too; whom one stays
        // with is a person.
        {"we drove for days and ended up in camden greta my aunt had a room there", "place[8,9)'camden'r0 person[9,10)'greta'r0 "},
        {"after the war we settled in beverly anna found a job there", "place[6,7)'beverly'r0 person[7,8)'anna'r0 "},
        {"we stayed with clifton anna for a year", "person[3,5)'clifton anna'r0 "},
        // Without capitals a word no dictionary holds where only a place stands is a town: the
        // second stop of a move, what a place is set against, where one was born or settled.
        {"they shifted us from leeds to ōkarva after the floods", "place[4,5)'leeds'r0 place[6,7)'ōkarva'r0 "},
        {"i was born the twelfth of may nineteen sixty in drumcarrow god knows", "dateOfBirth[3,9)'the twelfth of may nineteen sixty'r1 place[10,11)'drumcarrow'r0 "},
        {"the van was parked in leeds all night not omuvelle", "place[5,6)'leeds'r0 place[9,10)'omuvelle'r0 "},
        {"he brought us from leeds to tarnsey on the train", "place[4,5)'leeds'r0 place[6,7)'tarnsey'r0 "},
        {"we moved in together last year", ""},
        {"he was born in ninety-one in the spring", ""},
        {"we went from leeds to lunch at noon", "place[3,4)'leeds'r0 "},
        // A law, a document or a class of status is named by its last word and is no body; a
        // meeting or a report of a kind is one when its other words are ordinary, and a law one
        // acts under; a firm or a gathering called after a place keeps its name.
        {"Under the Velmarsh Tenancies Act they can't evict us", ""},
        {"She came over on the Orchard Picker Category last year", ""},
        {"Honestly the Kelvary Access Card saved me heaps", ""},
        {"so our Family Group Conference was moved again", ""},
        {"they wanted a Police Report, then the bank letter", ""},
        {"under the Rental Law he must give notice", ""},
        {"She rang Tarrowby Law about the tenancy", "organization[2,4)'Tarrowby Law'r0 "},
        {"They held the Brelham Conference in the hall", "organization[3,5)'Brelham Conference'r0 "},
        // A house of worship named by its kind or its patron first goes on over the words of its
        // name after it, with or without capitals; a feast of the patron is a day, and the kind
        // alone names none.
        {"Our imam from Masjid e Tarvel helped me with forms", "organization[3,6)'Masjid e Tarvel'r1 "},
        {"We had langar at Gurdwara Velan Kor Sahib daily then", "organization[4,8)'Gurdwara Velan Kor Sahib'r1 "},
        {"the parish was Our Lady of Quiet Tarrow in Velmar", "organization[3,8)'Our Lady of Quiet Tarrow'r1 place[9,10)'Velmar'r0 "},
        {"and the parish that took us in was Our Lady of Kind Counsel in Velmar.", "organization[8,13)'Our Lady of Kind Counsel'r1 place[14,15)'Velmar'r0 "},
        {"a family at All Saints' Kelvary adopted us", "organization[3,6)'All Saints' Kelvary'r1 "},
        {"he often prays at Masjid Velan Tarrow as-Kelvari, so he's the one", "organization[4,8)'Masjid Velan Tarrow as-Kelvari'r1 "},
        {"the letter came from Iglesia de la Luz Tarvela, Pastor Velan signed it", "organization[4,9)'Iglesia de la Luz Tarvela'r0 person[10,11)'Velan'r0 "},
        {"our imam from masjid e tarvel helped me with forms", "organization[3,6)'masjid e tarvel'r1 "},
        {"we ate at gurdwara velan kor sahib on sundays", "organization[3,7)'gurdwara velan kor sahib'r1 "},
        {"we prayed at the masjid every friday", ""},
        {"we kept the fast of Our Lady of Tarrow", "person[8,9)'Tarrow'r0 "},
        // A name with a shrine's or a shop's kind after it is the place called after somebody; a
        // shop takes the owner's possessive, and without capitals a kitchen stays somebody's. An
        // ordinal precinct is a station, and a town's base its hospital.
        {"my aunt took her to Velan Tarrow Dargah for blessings", "organization[5,8)'Velan Tarrow Dargah'r1 "},
        {"I got caught at Kelvin's Dairy in Velmar last year", "organization[4,6)'Kelvin's Dairy'r1 place[7,8)'Velmar'r0 "},
        {"My mum runs Mama Tarvela's Kitchen now, with pepper soup", "organization[3,6)'Mama Tarvela's Kitchen'r1 "},
        {"i got caught at kelvin's dairy last year", "organization[4,6)'kelvin's dairy'r1 "},
        {"we cooked in kelvin's kitchen last year", "person[3,4)'kelvin's'r0 "},
        {"Velan Tarrow cooked in the kitchen for us", "person[0,2)'Velan Tarrow'r0 "},
        {"the officer came from the 52nd Precinct that night", "organization[5,7)'52nd Precinct'r1 "},
        {"the officer came from the 52nd precinct that night", "organization[5,7)'52nd precinct'r1 "},
        {"they took him to leeds base first then the city", "organization[4,6)'leeds base'r1 "},
        // Where one is treated, born or taken for care is a hospital though called after
        // somebody, with a title of honour before the name, and so are capital letters said
        // there; a doctor's title leaves the doctor, and whom one takes somewhere stays a person.
        // Taken or transferred to a name, one is with a person unless what follows speaks of a place.
        {"Mum got admitted in Sir Velan Tarrow for the fever", "organization[4,7)'Sir Velan Tarrow'r1 "},
        {"mum got admitted in sir velan tarrow for the fever", "organization[4,7)'sir velan tarrow'r1 "},
        {"Her delivery was at Lady Marvell, no doctor nearby", "organization[4,6)'Lady Marvell'r1 "},
        {"she takes me for dialysis at Hallam Penrick three times a week", "organization[6,8)'Hallam Penrick'r1 "},
        {"then my cousin took me to Marla Tevish, and a nurse there sat with me", "organization[6,8)'Marla Tevish'r1 "},
        {"my aunt brought me to Marla Tevish for counselling every week", "organization[5,7)'Marla Tevish'r1 "},
        {"then my cousin took me to Marla Tevish and she talked with me", "person[6,8)'Marla Tevish'r0 "},
        {"my aunt brought me to Marla Tevish for advice about the lease", "person[5,7)'Marla Tevish'r0 "},
        {"The police brought my son to KELVARO, and he stayed there", "organization[6,7)'KELVARO'r1 "},
        {"I was admitted in Dr Velan Tarrow's ward", "person[5,7)'Velan Tarrow's'r0 "},
        {"my friend drove me to Hallam Penrick three times a week", "place[5,7)'Hallam Penrick'r0 "},
        {"then my friend took Marla Tevish to the shop", "person[4,6)'Marla Tevish'r0 "},
        {"The police told my son about KELVARO, and he stayed home", ""},
        // Without capitals a family firm goes on over its trade's words; with them three names
        // set out as partners, two read as firms, are one.
        {"we leased via velkor and sons real estate but the manager never came", "organization[3,8)'velkor and sons real estate'r1 "},
        {"my uncle ran tarvo and brothers roofing in velmar for years", "organization[3,7)'tarvo and brothers roofing'r1 place[8,9)'velmar'r0 "},
        {"the contractor tarvo and sons fencing signed his papers", "organization[2,6)'tarvo and sons fencing'r1 "},
        {"we went with the kids and sons of the neighbours", ""},
        {"My cousin's a clerk at Leeds, Brightfall and Oyelani, and she said", "organization[5,9)'Leeds, Brightfall and Oyelani'r1 "},
        {"I spoke to Velkor, Brannith and Osterby yesterday", "person[3,4)'Velkor'r0 person[4,5)'Brannith'r0 person[6,7)'Osterby'r0 "},
        // Without capitals the verbs of saying and a creole's "no" are no part of the names beside them.
        {"mi neighbour seh di clerk nah open till august", ""},
        {"korvell the clerk say tavita and velise left early", "person[4,5)'tavita'r0 person[6,7)'velise'r0 "},
    });
}

// Without capitals, ordinary words the tagger reads as people where the slot says a person.
TEST(RedactorTest, WithoutCapitalsOrdinaryWordsInSurePersonSlotsAreKept) {
    expectFindingsOfEach({
        // After a verb of naming with its person, and after a word of address that is no English
        // word; a verb with its particle, a thing's noun or a pronoun's object is no name.
        {"the lads call him happy he's always laughing", "person[4,5)'happy'r0 "},
        {"my tito happy drove us to the port", "person[2,3)'happy'r0 "},
        {"our lolo grew up in the hills", ""},
        {"she made him happy again", ""},
        {"i'll call him back tomorrow", ""},
        // A word that speech mostly writes with a capital, after an owner's relative who acts.
        {"my cousin biscuit filled in the forms", "person[2,3)'biscuit'r0 "},
        {"my cousin biscuit tin is empty", ""},
        // A surname of the lists that is an ordinary word too, after a given name, closing there.
        {"i said okan hedge wasn't even at the flat", "person[2,4)'okan hedge'r0 "},
        {"we paid kerem cotton and wool for the quilt", "person[2,3)'kerem'r0 "},
    });
}

TEST(RedactorTest, AReopenedRedactedCopyFindsNothingInItsCodes) {
    ASSERT_FALSE(platform::NLTagger::unavailability(platform::NLTagScheme::nameType))
        << "the name tagger's word lists are missing: run scripts/setup";
    const Redactor redactor(IdentifierKinds::defaults(), Detection::both);
    const auto original = wordsOf("Maria Lopez works at Saint Anne's Hospital in Leeds, born 4/11/1966, "
                                  "call 415-555-0132 or write to maria.lopez@example.org today.");
    RedactionKey key;
    const Transcript redacted = redactor.apply(testing::transcriptOf(original), key, [](const Finding&) { return true; });
    ASSERT_LT(redacted.words.size(), original.size());
    // Whatever else is found, no finding takes in a code.
    const auto coversACode = [](const std::vector<Segment>& words, const std::vector<Finding>& findings) {
        for (const auto& finding : findings)
            for (std::size_t i = finding.words.lowerBound; i < finding.words.upperBound; ++i)
                if (words[i].text.find('[') != std::string::npos || words[i].text.find(']') != std::string::npos)
                    return words[i].text;
        return std::string();
    };
    EXPECT_EQ(coversACode(redacted.words, redactor.findings(redacted.words)), "");
    // Read back with its codes split at their spaces, as a plain-text copy is.
    std::string plain;
    for (const auto& w : redacted.words) plain += w.text + " ";
    const auto split = wordsOf(plain);
    EXPECT_EQ(coversACode(split, redactor.findings(split)), "");
}

// Countries, island groups and states as wide as a country name no town, so they stay in the
// text where only a place can stand: after a word of where one is, goes or comes from, or listed
// after another country, with or without capitals. Named like a person, a country spoken to,
// handed a thing or opening the sentence stays somebody.
TEST(RedactorTest, CountriesAndWideStatesInPlaceSlotsAreNoIdentifiers) {
    expectFindingsOfEach({
        {"we came up through paraguay and bolivia on the buses", ""},
        {"We came up through Paraguay and Bolivia on the buses.", ""},
        {"my nan still lives back in nevada", ""},
        {"she flew over to kenya last winter", ""},
        {"then we moved down to colorado for work", ""},
        {"We moved over from the Marshall Islands in June.", ""},
        {"my cousin went to moldova then bhutan", ""},
        {"we went through uganda and kenya on foot", ""},
        {"We came up through Uganda and Kenya on the buses.", ""},
        {"i said just to fiji and jordan for the wedding", ""},
        {"the agent took us through chad", ""},
        {"my dad is from kenya", ""},
        {"back in kenya we had goats", ""},
        {"nobody back in montana would say that", ""},
        {"we moved from nevada to oregon", ""},
        {"the lorry took us from uganda to kenya", ""},
        {"the warrant came outta nevada last year", ""},
        {"We moved from Nevada over to Oregon.", ""},
        {"the warrant came from oregon", ""},
        {"Kenya said the forms were late.", "person[0,1)'Kenya'r0 "},
        {"I talked to Colorado about the rent.", "person[3,4)'Colorado'r0 "},
        // Names of people listed together stay people, and a reviewed given name after "to"
        // is whom one writes or speaks to.
        {"i asked georgia and jordan", "person[2,3)'georgia'r0 person[4,5)'jordan'r0 "},
        {"i wrote to india last week", "person[3,4)'india'r0 "},
        {"my friend india came round on sunday", "person[2,3)'india'r0 "},
    });
}

// A state named like a given name and like a town of some size abroad is the state said alone
// after a word of where or of moving to it; the town is meant when the words show it: a town's
// word or a street after the name, the land it lies in said right after it, or somebody's home.
// Whom one talks to stays a person.
TEST(RedactorTest, StatesNamedLikeTownsAbroadAreTheTownWhenTheWordsShowIt) {
    expectFindingsOfEach({
        {"We lived in Victoria then.", ""},
        {"We moved down to Victoria then.", ""},
        {"We lived in Victoria city then.", "place[3,4)'Victoria'r0 "},
        {"We moved down to Victoria Street then.", "place[4,6)'Victoria Street'r0 "},
        {"We lived in Victoria, British Columbia for years.",
         "place[3,4)'Victoria'r0 place[4,6)'British Columbia'r0 "},
        {"we moved to Victoria, Texas for work.", "place[3,4)'Victoria'r0 place[4,5)'Texas'r0 "},
        {"We went over to Victoria's for tea.", "place[4,5)'Victoria's'r0 "},
        {"We talked to Victoria then.", "person[3,4)'Victoria'r0 "},
    });
}

// Towns named like people read as places where speech says one is, goes or comes from: a name
// with the kind of suburb it is after a word of place or moving, the origin "from" and the Pidgin
// "for" of where. Whom one hands a thing to, hears from, points at or waits for stays a person.
TEST(RedactorTest, TownsNamedLikePeopleAreReadAsPlacesInTheirSlots) {
    expectFindingsOfEach({
        {"We drove home to Pellew Park after the match.", "place[4,6)'Pellew Park'r0 "},
        {"Her aunt still lives out at Pellew Vale with the goats.", "place[6,8)'Pellew Vale'r0 "},
        {"I handed the baby to Pellew Park and left.", "person[5,7)'Pellew Park'r0 "},
        {"He pointed at Pellew Park and laughed.", "person[3,5)'Pellew Park'r0 "},
        {"I spoke to Pellew Park yesterday.", "person[3,5)'Pellew Park'r0 "},
        {"First we stopped in Wembury, then Pellew Park rang.", "place[4,5)'Wembury'r0 person[6,8)'Pellew Park'r0 "},
        // "From" of where people come from, not of whom a thing came.
        {"All of us from Pellew got the same letter.", "place[4,5)'Pellew'r0 "},
        {"When they first came over from Pellew, nobody spoke English.", "place[6,7)'Pellew'r0 "},
        {"From Pellew we walked to the border.", "place[1,2)'Pellew'r0 "},
        {"From Pellew I learnt to cook.", "person[1,2)'Pellew'r0 "},
        {"I got them from Pellew on Monday.", "person[4,5)'Pellew'r0 "},
        {"The flowers were all from Pellew.", "person[5,6)'Pellew'r0 "},
        {"I got the money from Pellew, and she was kind.", "person[5,6)'Pellew'r0 "},
        // Pidgin "for": where after land, a house or "dey live", for whom after other verbs.
        {"Abeg, my papa get one farm for Wembury, e big well well.", "place[7,8)'Wembury'r0 "},
        {"abeg my brother dey live for tregaron", "place[6,7)'tregaron'r0 "},
        {"Abeg, wait for Wembury, she dey come.", "person[3,4)'Wembury'r0 "},
        {"Abeg, buy am for Wembury, e dey hungry.", "person[4,5)'Wembury'r0 "},
        {"Na Alhaji Bayo own the land for Pellew, and him son dey claim say we no pay.", "person[2,3)'Bayo'r0 person[7,8)'Pellew'r0 "},
        {"We waited for Wembury, and he came late.", "person[3,4)'Wembury'r0 "},
        // The young men of a town, opening the sentence; met somewhere they are somebody's.
        {"wembury boys they always win the derby", "place[0,1)'wembury'r0 "},
        {"I met Wembury boys at the party.", "person[2,3)'Wembury'r0 "},
        {"Pellew boys, honestly, they never stop.", "person[0,1)'Pellew'r0 "},
    });
}

// Without capitals a town and its region both named like people are the place where the word
// before says where one is or moves to; whom one gives a thing to, comes up to or is angry at
// stays a person.
TEST(RedactorTest, WithoutCapitalsATownAndItsRegionAfterAWordOfWhereAreAPlace) {
    expectFindingsOfEach({
        {"my uncle flew down to regina montana last spring", "place[5,7)'regina montana'r0 "},
        {"after the wedding they went back to regina montana when the snow came", "place[7,9)'regina montana'r0 "},
        {"my gran was born in regina montana during the war", "place[5,7)'regina montana'r0 "},
        {"i gave the keys to regina montana yesterday", "person[5,7)'regina montana'r0 "},
        {"i had lunch with regina montana and her dad", "person[4,6)'regina montana'r0 "},
        {"she came up to regina montana and hugged her", "person[4,6)'regina montana'r0 "},
        {"we went over to regina montana and said hello", "person[4,6)'regina montana'r0 "},
        {"i was mad at regina montana for weeks", "person[4,6)'regina montana'r0 "},
    });
}

// A name read as a person but holding a kind-of-body word, or standing right after "the", is
// the name of a body; a real person after "the" (a family, a pronoun taking the name up, a
// person joined by "and") and a rank before a name stay persons.
TEST(RedactionResolutionTest, APersonNamingABodyIsCodedAsAnOrganisation) {
    struct Case {
        const char* name;
        std::string words;
        std::vector<Hit> hits;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"a kind word ends the name", "I went to Quorrin Public, then home", {{3, 4, K::person, 0}},
         "organization[3,5)'Quorrin Public'r0 "},
        {"a kind word opens the name", "they moved her to Hospital Abeku yesterday", {{4, 5, K::person, 1}},
         "organization[4,6)'Hospital Abeku'r1 "},
        {"without capitals too", "we go to tavrin general for the scans", {{3, 4, K::person, 0}},
         "organization[3,5)'tavrin general'r0 "},
        {"a name right after the", "I was at the Belvane on Monday", {{4, 4, K::person, 0}},
         "organization[4,5)'Belvane'r0 "},
        {"a rank before a name", "General Tavrin led the march", {{0, 1, K::person, 0}},
         "person[1,2)'Tavrin'r0 "},
        {"a plain name stays", "I was at Belvane's on Monday with Tavrin", {{7, 7, K::person, 0}},
         "person[7,8)'Tavrin'r0 "},
        {"a plural family name after the", "we stayed with the Tavrins for a month", {{4, 4, K::person, 0}},
         "person[4,5)'Tavrins'r0 "},
        {"a possessive after the", "the Tavrin's car broke down", {{1, 1, K::person, 0}},
         "person[1,2)'Tavrin's'r0 "},
        {"a household noun after the name", "the Tavrin family took us in", {{1, 1, K::person, 0}},
         "person[1,2)'Tavrin'r0 "},
        {"a pronoun taking the name up", "the Tavrin himself came round", {{1, 1, K::person, 0}},
         "person[1,2)'Tavrin'r0 "},
        {"a person joined by and", "I met the Tavrin and Belvane lot", {{3, 3, K::person, 0}},
         "person[3,4)'Tavrin'r0 "},
        {"a town after a court and a comma joins it", "we went to Ravel Court, Ojuva, and waited",
         {{3, 4, K::organization, 0}, {5, 5, K::person, 0}}, "organization[3,6)'Ravel Court, Ojuva'r0 "},
        {"so does the court's name when it was not found", "they took us to the Ravel Court, Ojuva, and left",
         {{7, 7, K::person, 0}}, "organization[5,8)'Ravel Court, Ojuva'r0 "},
        {"but not who is said to be there", "I rang Ravel Court, Ojuva, the clerk, picked up",
         {{2, 3, K::organization, 0}, {4, 4, K::person, 0}},
         "organization[2,4)'Ravel Court'r0 person[4,5)'Ojuva'r0 "},
        {"nor a name running on into the clause", "at Ravel Court, Ojuva told us to wait",
         {{1, 2, K::organization, 0}, {3, 3, K::person, 0}}, "organization[1,3)'Ravel Court'r0 person[3,4)'Ojuva'r0 "},
        {"a marked name is left as marked", "I was at the Belvane today", {{4, 4, K::person, 2}},
         "person[4,5)'Belvane'r2x "},
        {"a kind word inside the name", "she works at Ojuva Public Pantry now", {{3, 5, K::person, 0}},
         "organization[3,6)'Ojuva Public Pantry'r0 "},
        {"a noun of a person after the name", "the Tavrin boy came round", {{1, 1, K::person, 0}},
         "person[1,2)'Tavrin'r0 "},
        {"a verb of saying after the name", "the Tavrin told me to wait", {{1, 1, K::person, 0}},
         "person[1,2)'Tavrin'r0 "},
        {"another name after the second comma", "at Belvane Church, Ojuva, Tavrin and I sang",
         {{1, 2, K::organization, 0}, {3, 3, K::person, 0}, {4, 4, K::person, 0}},
         "organization[1,3)'Belvane Church'r0 person[3,4)'Ojuva'r0 person[4,5)'Tavrin'r0 "},
        {"a verb after the second comma", "the vicar at Belvane Church, Ojuva, said yes",
         {{3, 4, K::organization, 0}, {5, 5, K::person, 0}},
         "organization[3,5)'Belvane Church'r0 person[5,6)'Ojuva'r0 "},
        {"a word opening the sentence stays out of the body", "So Belvane Church, Ojuva, and then home",
         {{3, 3, K::person, 0}}, "organization[1,4)'Belvane Church, Ojuva'r0 "},
    };
    for (const auto& c : cases) EXPECT_EQ(describe(findingsOfHits(c.words, c.hits)), c.expected) << c.name;
}

// A name read as a person's that runs straight into a body found beside it, that runs on to a
// noun ending a body's name, that stands where only a body does ("was at", "born at", "the nurse
// at"), that is said again as a body after its comma, that repeats words of a body found before
// it, or that is joined by "and" to a firm's name is coded as an organisation; a person named after a body, a thing of a person's, a possessive
// without capitals, a title, and "at" after a verb of looking or being cross keep the person.
TEST(RedactionResolutionTest, ANameThatIsPartOfABodyOrStandsForOneIsAnOrganisation) {
    struct Case {
        const char* name;
        std::string words;
        std::vector<Hit> hits;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"a name running into a body after it", "we prayed at Tavrin Kestrow Mandir daily",
         {{3, 3, K::person, 0}, {4, 5, K::organization, 0}}, "organization[3,6)'Tavrin Kestrow Mandir'r0 "},
        {"a body's kind read as a name after it", "she sat in Belvane Magistrates' Court today",
         {{3, 4, K::organization, 1}, {5, 5, K::person, 0}}, "organization[3,6)'Belvane Magistrates' Court'r1 "},
        {"without capitals a name after a body stays a person's", "the nurse at kestrow legal tavrin rang",
         {{3, 4, K::organization, 0}, {5, 5, K::person, 0}},
         "organization[3,5)'kestrow legal'r0 person[5,6)'tavrin'r0 "},
        {"so does a name after a body ending with its kind", "at Kestrow Clinic Tavrin helped me",
         {{1, 2, K::organization, 0}, {3, 3, K::person, 0}},
         "organization[1,3)'Kestrow Clinic'r0 person[3,4)'Tavrin'r0 "},
        {"a name runs on to a body's noun", "she works in Tavrin Leather Works now", {{3, 3, K::person, 0}},
         "organization[3,6)'Tavrin Leather Works'r0 "},
        {"and without capitals", "my cousin joined tavrin textile mills last year", {{3, 3, K::person, 0}},
         "organization[3,6)'tavrin textile mills'r0 "},
        {"a body's noun as the name's last word", "we joined tavrin sacco in the end", {{2, 3, K::person, 0}},
         "organization[2,4)'tavrin sacco'r0 "},
        {"written, a noun that is a verb too", "she packs for Tavrin Fresh Produce now", {{3, 5, K::person, 0}},
         "organization[3,6)'Tavrin Fresh Produce'r0 "},
        {"but not a noun that is a surname too", "we joined tavrin mills in the end", {{2, 3, K::person, 0}},
         "person[2,4)'tavrin mills'r0 "},
        {"nor right after a name", "i met tavrin mills there", {{2, 2, K::person, 0}}, "person[2,3)'tavrin'r0 "},
        {"a body's name said again", "Quorrin Belvane Associates took it and Quorrin Belvane lost it",
         {{0, 2, K::organization, 0}, {6, 7, K::person, 0}},
         "organization[0,3)'Quorrin Belvane Associates'r0 organization[6,8)'Quorrin Belvane'r0 "},
        {"but not one word of it, which may be a partner's surname",
         "Quorrin Belvane Associates took it and Quorrin lost it", {{0, 2, K::organization, 0}, {6, 6, K::person, 0}},
         "organization[0,3)'Quorrin Belvane Associates'r0 person[6,7)'Quorrin'r0 "},
        {"but a noun that is also a verb needs its capital", "i know tavrin works hard", {{2, 2, K::person, 0}},
         "person[2,3)'tavrin'r0 "},
        {"and a thing of the person's follows", "tavrin hospital number is on the card", {{0, 0, K::person, 0}},
         "person[0,1)'tavrin'r0 "},
        {"a possessive with capitals names a body", "we ate at Belvane's Cantina on Fridays", {{3, 3, K::person, 0}},
         "organization[3,5)'Belvane's Cantina'r0 "},
        {"but not without them", "my sister belvane's school rang", {{2, 2, K::person, 0}},
         "person[2,3)'belvane's'r0 "},
        {"nor a doctor's own", "we went to Dr Tavrin's clinic today", {{4, 4, K::person, 0}},
         "person[4,5)'Tavrin's'r0 "},
        {"a name where somebody was", "I was at Quorrin for the scans", {{3, 3, K::person, 0}},
         "organization[3,4)'Quorrin'r0 "},
        {"or was born", "my boy was born at quorrin in the end", {{5, 5, K::person, 0}},
         "organization[5,6)'quorrin'r0 "},
        {"but not at whom somebody was cross", "I was mad at Quorrin for weeks", {{4, 4, K::person, 0}},
         "person[4,5)'Quorrin'r0 "},
        {"nor at somebody's house", "I was at Quorrin's for tea", {{3, 3, K::person, 0}},
         "person[3,4)'Quorrin's'r0 "},
        {"nor at two people's", "we were at Quorrin and Belvane's wedding",
         {{3, 3, K::person, 0}, {5, 5, K::person, 0}}, "person[3,4)'Quorrin'r0 person[5,6)'Belvane's'r0 "},
        {"and not when what follows and is no person's", "gran was at quorrin and eish the queue",
         {{3, 3, K::person, 0}}, "organization[3,4)'quorrin'r0 "},
        {"a name where somebody works", "my solicitor at Quorrin Belvane reckons so", {{3, 4, K::person, 0}},
         "organization[3,5)'Quorrin Belvane'r0 "},
        {"but not without capitals, where a person may follow", "the lady at quorrin belvane sorted it",
         {{3, 4, K::person, 0}}, "person[3,5)'quorrin belvane'r0 "},
        {"a name said again as a body", "they took me to Quorrin, uh, the heart hospital in Ojuva",
         {{4, 4, K::person, 0}}, "organization[4,5)'Quorrin'r0 "},
        {"but not a person said with a body", "I met Quorrin, the school nurse, there",
         {{2, 2, K::person, 0}}, "person[2,3)'Quorrin'r0 "},
        {"nor one said with where the person is from", "and Quorrin, the lady from church, helped",
         {{1, 1, K::person, 0}}, "person[1,2)'Quorrin'r0 "},
        {"a partner's name before a firm's", "my claim is with Tavrin and Belvane Associates now",
         {{4, 4, K::person, 0}, {6, 7, K::organization, 0}}, "organization[4,8)'Tavrin and Belvane Associates'r0 "},
        {"but not before a body of another kind", "I took Tavrin and Belvane Clinic staff out",
         {{2, 2, K::person, 0}, {4, 5, K::organization, 0}},
         "person[2,3)'Tavrin'r0 organization[4,6)'Belvane Clinic'r0 "},
    };
    for (const auto& c : cases) EXPECT_EQ(describe(findingsOfHits(c.words, c.hits)), c.expected) << c.name;
}

TEST(RedactionResolutionTest, ALongRunOfAdjacentNamesMergesIntoOne) {
    // Word by word, as the tagger reports a transcript of one name said over and over.
    constexpr std::size_t count = 20000;
    std::vector<Segment> words(count, Segment(0, 0.4, "José"));
    const DetectionText text(words);
    std::vector<DetectionCandidate> candidates;
    for (std::size_t i = 0; i < count; ++i) candidates.push_back({text.wordStarts[i], 4, K::person, 0});
    const auto findings = resolveCandidates(words, text, candidates, IdentifierKinds::defaults(), {});
    ASSERT_EQ(findings.size(), 1u);
    EXPECT_EQ(findings[0].words, (WordRange{0, count}));
    EXPECT_EQ(findings[0].text.size(), count * 6 - 1);
    EXPECT_EQ(findings[0].text.substr(0, 11), "José José");
}

// Bodies named with the place they stand in, and the premises a body keeps.
TEST(RedactorTest, BodiesTakeInTheirPlaceAndTheirPremises) {
    expectFindingsOfEach({
        // With capitals a court's or a hospital's name goes on after a comma over the place that
        // ends the phrase; a person set apart there, kin, a place that runs on into more
        // capitalised words, or a court nothing leads to keep their own readings.
        {"Our hearing went ahead at the Upper Velan Court, Dawo Kiri, on a wet Monday.",
         "organization[6,11)'Upper Velan Court, Dawo Kiri'r1 "},
        {"His file sits with the Chief Magistrate Court, Oruba Tenji, and nobody calls.",
         "organization[5,10)'Chief Magistrate Court, Oruba Tenji'r1 "},
        {"Our farm dispute goes to the High Court, Osumbara next spring.", "organization[6,9)'High Court, Osumbara'r1 "},
        {"I do physio at Kelvar Orthopaedic Hospital, Tembuji, twice a week.",
         "organization[4,8)'Kelvar Orthopaedic Hospital, Tembuji'r1 "},
        {"The nurse at Kelvar Hospital, Dana Whitfield, rang me.",
         "organization[3,5)'Kelvar Hospital'r1 person[5,7)'Dana Whitfield'r0 "},
        {"We waited at the Velan Court, Mum and me, all morning.", "organization[4,6)'Velan Court'r0 "},
        {"The case at the Velan Court, Osumbara Tembe Kiri said, was over.",
         "organization[4,6)'Velan Court'r0 person[6,9)'Osumbara Tembe Kiri'r0 "},
        {"Velan Court, Osumbara, was where it went.", "person[0,2)'Velan Court'r0 person[2,3)'Osumbara'r0 "},
        {"The doctor at Tembrook Hospital, Anjali, was kind to us.",
         "organization[3,5)'Tembrook Hospital'r1 person[5,6)'Anjali'r0 "},
        // Without capitals the premises a body keeps, after its name, belong to it; a premises'
        // word alone is none.
        {"my brother is in tarvelo jail since two years", "organization[4,6)'tarvelo jail'r0 "},
        {"did two years at tarrow hill corrections facility and then left",
         "organization[4,8)'tarrow hill corrections facility'r0 "},
        {"my aunty worked at velinda's kitchen and the owner helped", "organization[4,6)'velinda's kitchen'r0 "},
        {"my papers from velmarbazar municipality were not valid", "organization[3,5)'velmarbazar municipality'r0 "},
        {"the nurse at orvane ridge dialysis uh she noticed first", "organization[3,6)'orvane ridge dialysis'r0 "},
        {"she needs dialysis on most weekdays", ""},
        // A name opening the text and pointed back to with "that's where" is a place; kin or an
        // ordinary word there is none.
        {"Tarrowvale, that's where we met the lawyer.", "place[0,1)'Tarrowvale'r0 "},
        {"kelvarton that is where my nan lived", "place[0,1)'kelvarton'r0 "},
        {"Mum, that's where she worked for years.", ""},
        {"Work, that's where I go every day.", ""},
        {"Rangi, that's where you sat last time.", ""},
        {"the jail was packed that winter", ""},
        // Without capitals a word no list holds "in" which a body's branch is, is its place; a
        // month or an ordinary word there is none.
        {"they admitted me at kelvar general hospital in tembujo last week",
         "organization[4,7)'kelvar general hospital'r1 place[8,9)'tembujo'r0 "},
        {"they admitted me at kelvar general hospital in april last year", "organization[4,7)'kelvar general hospital'r1 "},
        {"they admitted me at kelvar general hospital in town last week", "organization[4,7)'kelvar general hospital'r1 "},
        // One delivers a baby at a hospital called after somebody, and goods to a person.
        {"My sister delivered at Lady Corvale, both her twins", "organization[4,6)'Lady Corvale'r1 "},
        {"The courier delivered to Dana Corvale, both her parcels", "person[4,6)'Dana Corvale'r0 "},
        // With capitals a body goes on over "of" or "as" and the capitalised words after them to
        // the end of the phrase; a person after "as", or what one goes there "for", does not.
        {"A helper from Velmar Charities of the Vicariate of Tarrowvale sat in with me.",
         "organization[3,10)'Velmar Charities of the Vicariate of Tarrowvale'r1 "},
        {"Her counsellor at Orvane Survivors Network as Partners was kind.",
         "organization[3,8)'Orvane Survivors Network as Partners'r1 "},
        {"I joined Marwick Freight Lines as Operations Manager.", "organization[2,5)'Marwick Freight Lines'r0 "},
        {"I went to Kelvar Community Trust as Dana Whitfield told me.",
         "organization[3,6)'Kelvar Community Trust'r1 person[7,9)'Dana Whitfield'r0 "},
        {"We stayed at Kelvar Community Hospital for Easter, the whole week.",
         "organization[3,6)'Kelvar Community Hospital'r1 "},
    });
}

// ---- Bodies without capitals named by a ward's word, the crown or "university of"
TEST(RedactorTest, CaselessWardsRoyalBodiesAndUniversitiesOfAPlace) {
    expectFindingsOfEach({
        // A ward one is put on or is in, named by a dictionary's word, is the hospital's ward; a
        // ward of a kind every hospital has, one picked out of many, or one nobody is on is none.
        {"they put me on kestrel ward for a week", "organization[4,6)'kestrel ward'r1 "},
        {"my dad was in kestrel ward all winter", "organization[4,6)'kestrel ward'r1 "},
        {"she was on maternity ward for two days", ""},
        {"he was in each ward before lunch", ""},
        {"the kestrel ward sign fell down", ""},
        {"we were on mixed ward for a night", ""},
        // A royal's word before a hospital's, a school's or a college's kind is one body; the
        // kind alone, or the royal's word alone, is none.
        {"she started at queen's hospital last spring", "organization[3,5)'queen's hospital'r1 "},
        {"my boy is at king's college now", "organization[4,6)'king's college'r1 "},
        {"the queen's visit to the hospital was short", ""},
        {"we waited at the hospital all night", ""},
        {"she trained at a royal college up north", ""},
        {"every royal school had a chapel", ""},
        // A university "of" a word of its own is one body; "of" an ordinary word it is none.
        {"she studied at the university of velmarra for two years", "organization[4,7)'university of velmarra'r1 "},
        {"he says he went to the university of life", ""},
    });
}

// ---- Bodies without capitals that go on over the words of their kind
TEST(RedactorTest, CaselessBodiesGoOnOverTheWordsOfTheirKind) {
    expectFindingsOfEach({
        // Ordinary words ending on a body's kind, after a body read over its opening words, are
        // the rest of its name; a firm's trades joined by "and" too; a person after stays apart.
        {"the nurse at orvantis skin specialists rang me back",
         "organization[3,6)'orvantis skin specialists'r0 "},
        {"my nephew was in saint tembrik's mother and baby unit for weeks",
         "organization[4,10)'saint tembrik's mother and baby unit'r1 "},
        {"i worked for drassek builders and road contractors last year",
         "organization[3,8)'drassek builders and road contractors'r0 "},
        {"the nurse at orvantis skin specialists dr osumbo rang",
         "organization[3,6)'orvantis skin specialists'r0 person[7,8)'osumbo'r0 "},
        // A kind's word alone after the body, a kind said with an article, and a second body
        // after "and", also once the run has reached a kind, stay apart.
        {"mum is at velkarion hospital ward seven now", "organization[3,5)'velkarion hospital'r1 "},
        {"i went to velkarion trust and the hospital after", "organization[3,5)'velkarion trust'r1 "},
        {"i went to velkarion clinic and family court the same day", "organization[3,5)'velkarion clinic'r1 "},
        {"i called velkarion council tax office and police came",
         "organization[2,6)'velkarion council tax office'r0 "},
    });
}

// ---- Towns said after a body's kind without capitals
TEST(RedactorTest, CaselessTownsAfterABodysKindAreTheBodys) {
    expectFindingsOfEach({
        // A listed town straight after ordinary words ending on a body's kind is its branch's.
        {"my son is in government secondary school tarkwa and the teachers strike",
         "organization[4,8)'government secondary school tarkwa'r1 "},
        {"we filed in the district consumer forum tarkwa and waited",
         "organization[4,8)'district consumer forum tarkwa'r1 "},
        // A given name, a name doing what the verb after it says, a kind's word alone before the
        // name, or a person's name no list holds as a town leave the person apart.
        {"at the family court dana was crying", "person[4,5)'dana'r0 "},
        {"the nurse at the health centre nneka told me to wait", "person[6,7)'nneka'r0 "},
        {"we went to the court orvelu said", "person[5,6)'orvelu'r0 "},
        {"i spoke to social services zelindra my caseworker said no", "person[5,6)'zelindra'r0 "},
    });
}

// ---- Bodies named for a holy one, their title in their name
TEST(RedactorTest, HolyOnesTitlesOpenTheBodiesNamedForThem) {
    expectFindingsOfEach({
        // The word that honours a holy one before a body named for them, ending on its kind, is
        // the body's, written short or in full, with capitals or without.
        {"we go to the st orvane free clinic in town", "organization[4,8)'st orvane free clinic'r1 "},
        {"I was kept in Sta. Velmira Doctors Hospital for a week.",
         "organization[4,8)'Sta. Velmira Doctors Hospital'r0 "},
        {"They took her to the Sto. Varnel Clinic that night.", "organization[5,8)'Sto. Varnel Clinic'r1 "},
        // The person a house of worship is named for, read apart before its kind, takes the
        // title with them into the body.
        {"His office is near Shri Velandra Koshti Mandir, the big one.",
         "organization[4,8)'Shri Velandra Koshti Mandir'r1 "},
        {"the trustees of shree velkara mata mandir came", "organization[3,7)'shree velkara mata mandir'r1 "},
        {"I rang Mrs Velkoth, Orvane Clinic said no.", "person[3,4)'Velkoth'r0 organization[4,6)'Orvane Clinic'r1 "},
        // A title that closes a clause, a person with a title said before a body, one said to
        // somebody, and a title alone stay out of the body.
        {"we live on velby st, orvane free clinic is near",
         "address[3,5)'velby st'r1 organization[5,8)'orvane free clinic'r1 "},
        {"mrs velkoth at the clinic was kind", "person[1,2)'velkoth'r0 "},
        {"mama, the clinic was shut", ""},
        {"the saint was painted on the wall", ""},
    });
}

// ---- Homes of care named without capitals
TEST(RedactorTest, CaselessHomesOfCareNamedBeforeTheirKind) {
    expectFindingsOfEach({
        // A word no dictionary holds, with the words before it, before a home of care's kind is its
        // name; the kind alone, with ordinary words of what sort of home, or somebody's, names none.
        {"my wife delivered at calm velmoro maternity home last year",
         "organization[4,8)'calm velmoro maternity home'r0 "},
        {"we moved her to velmoro nursing home in spring", "organization[4,7)'velmoro nursing home'r1 "},
        {"gran spent a year at velmoro harbour care home", "organization[5,9)'velmoro harbour care home'r1 "},
        {"my mum is in a long term care home", ""},
        {"it is a church run nursing home", ""},
        {"she works in a twenty bed care home", ""},
        {"he got a place in supported living care home", ""},
        {"she works at a care home now", ""},
        {"the private nursing home pays better", ""},
        {"her nan's care home is nice", ""},
        {"he does home care and nursing home shifts", ""},
    });
}

// ---- Bodies named by their trade or their kind, and bodies joined across "o" and "of"
TEST(RedactorTest, BodiesNamedByTheirTradeOrKindAreOneBody) {
    expectFindingsOfEach({
        // With capitals a run ending on a firm's trade, a court or a school's level is one body,
        // the names and towns inside it its words; a numbered school's letters take the number,
        // and a body read already the town after a comma, though not a person set apart there;
        // a service's letters keep the number to ring apart.
        {"I did nights at Velmora Brothers Roofing for cash.", "organization[4,7)'Velmora Brothers Roofing'r1 "},
        {"He got taken on by Tarsk Heavy Diesel, a good outfit.", "organization[5,8)'Tarsk Heavy Diesel'r1 "},
        {"Classes are at Brask Counseling and Recovery on Fridays.", "organization[3,7)'Brask Counseling and Recovery'r1 "},
        {"My hearing is at Orvane Criminal Court, the big one.", "organization[4,7)'Orvane Criminal Court'r1 "},
        {"My youngest is at Varden Middle, close by.", "organization[4,6)'Varden Middle'r1 "},
        {"The people at Velmoro Presbyterian are helping him.", "organization[3,5)'Velmoro Presbyterian'r1 "},
        {"They waited outside Varden High for him.", "organization[3,5)'Varden High'r1 "},
        {"Both our boys attend PS 417 in Tarrowby.", "organization[4,6)'PS 417'r0 place[7,8)'Tarrowby'r0 "},
        {"Late that night I rang NHS 111 for advice.", "organization[5,6)'NHS'r0 "},
        {"The chemist at Velmar Touch Pharmacy, Osumbo, knows me.", "organization[3,7)'Velmar Touch Pharmacy, Osumbo'r1 "},
        {"The chemist at Velmar Touch Pharmacy, Dana Whitfield, knows me.",
         "organization[3,6)'Velmar Touch Pharmacy'r1 person[6,8)'Dana Whitfield'r0 "},
        // The trade with one dictionary word, a court of dictionary words and a person whose
        // surname is a trade keep their other readings.
        {"I did Commercial Cleaning for two years.", ""},
        {"We waited at the Family Court for hours.", ""},
        {"My sister-in-law Dana Mills came over.", "person[2,4)'Dana Mills'r0 "},
        {"We spoke with Dr Dana Mills on Tuesday.", "person[4,6)'Dana Mills'r0 "},
        {"We spoke with Mrs Dana Mills on Tuesday.", "person[4,6)'Dana Mills'r0 "},
        {"We spoke with Mr Mills on Tuesday.", "person[4,5)'Mills'r0 "},
        // Without capitals the trade after a name read already belongs to the body's name, and
        // so do a kind of home, a school's level and the words after a Māori "o", and the body's
        // letters said after it name it too; a contraction opens a phrase of its own.
        {"i was on dialysis at velmarosa kidney care for a year", "organization[5,8)'velmarosa kidney care'r0 "},
        {"we went to tembaro tyre & mechanical every winter", "organization[3,7)'tembaro tyre & mechanical'r0 "},
        {"my youngest goes to tarvelo girls high now", "organization[4,7)'tarvelo girls high'r0 "},
        {"she was born at velkoro maternity home in town", "organization[4,7)'velkoro maternity home'r0 "},
        {"my nan goes to te whare marama o velkiri they're kind",
         "organization[4,9)'te whare marama o velkiri'r0 "},
        {"i go to tarvelo aboriginal medical service um tams for checks",
         "organization[3,7)'tarvelo aboriginal medical service'r1 organization[8,9)'tams'r0 "},
        {"my lawyer dana whitfield she's legal aid and busy", "person[2,4)'dana whitfield'r0 "},
        // A one-word name before the trade's work in "-ing" or a person read before a trade
        // after "with" or "for" is no firm, nor a person after a title; after "at" it may be.
        {"i was out with dana fencing on the farm", "person[4,5)'dana'r0 "},
        {"i went with tavelo towing cars", ""},
        {"we stayed in kelmarvale painting houses for a year", "place[3,4)'kelmarvale'r0 "},
        {"i was with dana mills and her kids", "person[3,5)'dana mills'r0 "},
        {"we spoke with mrs dana mills on tuesday", "person[4,6)'dana mills'r0 "},
        {"my boss at kelvoran earthmoving sponsored me", "organization[3,5)'kelvoran earthmoving'r0 "},
        // A body's name goes on over a Māori "o" and the words after it; a place after "of" with
        // no body before it, or a name opened by "Te" with no joint, stays a place.
        {"My nan goes to Te Whare Marama o Velkiri every week.", "organization[4,9)'Te Whare Marama o Velkiri'r1 "},
        {"The mayor of Kelmarvale came to see us.", "place[3,4)'Kelmarvale'r0 "},
        {"I was at Te Koruru on Sunday.", "place[3,5)'Te Koruru'r0 "},
    });
}

TEST(RedactorTest, TheNoticeNamesWhatDidAndDidNotRun) {
    DetectionReport report;
    EXPECT_FALSE(report.notice());
    report.detectorsRun = {IdentifierDetector::rules, IdentifierDetector::dataDetector};
    report.detectorsUnavailable = {IdentifierDetector::identifierModel, IdentifierDetector::nameTagger};
    EXPECT_EQ(*report.notice(),
              "Identifiers were looked for without the identifier model and the name tagger, so some may remain in "
              "the transcript. The rules and the data detector ran.");
}

} // namespace
} // namespace vellacord

// ---- Caseless halves of two-word names ----
namespace vellacord {
namespace {

// Without capitals an ordinary word of the name lists that the tagger reads beside a surname
// that is no ordinary word stays with it; a title, a kin word after an owner's name and a
// word of every day do not.
TEST(RedactorTest, WithoutCapitalsAnOrdinaryHalfStaysBesideASureSurname) {
    expectFindingsOfEach({
        {"my niece goodness pemberton came over on friday", "person[2,4)'goodness pemberton'r0 "},
        {"the counsellor destiny kowalczyk she stayed late", "person[2,4)'destiny kowalczyk'r0 "},
        {"thank goodness pemberton came", "person[2,3)'pemberton'r0 "},
    });
}

// Without capitals a name spelled out letter by letter after the name stays whole.
TEST(RedactorTest, WithoutCapitalsANameSpelledOutIsKeptWhole) {
    expectFindingsOfEach({
        {"my name's tavini that's t-a-v-i-n-i and i came about my knee",
         "person[2,3)'tavini'r0 person[4,5)'t-a-v-i-n-i'r0 "},
        // Two letters are no name spelled out.
        {"my name's tavini that's t-a and i came about my knee", "person[2,3)'tavini'r0 "},
    });
}

// Without capitals the initials the tagger reads before a surname are the name's.
TEST(RedactorTest, WithoutCapitalsInitialsBeforeASurnameAreKept) {
    expectFindingsOfEach({
        {"my husband r velappan has brought me", "person[2,4)'r velappan'r0 "},
        {"our advocate t n velappan said the land was ours", "person[2,5)'t n velappan'r0 "},
        // "d/o" is "daughter of", no initial; and a letter before an ordinary word is none.
        {"the nurse kamala d/o velappan rang me", "person[2,3)'kamala'r0 person[4,5)'velappan'r0 "},
        {"my husband r price has brought me", ""},
        // Letters that chat writes for "and", "you" and "see" are no initials on their own.
        {"me n tavish went down the wharf", "person[2,3)'tavish'r0 "},
        {"thank u desmond for the lift", "person[2,3)'desmond'r0 "},
        {"c u desmond at the wharf", "person[2,3)'desmond'r0 "},
    });
}

// A given name that is also a day, a title or an ordinary word stays with the person it names;
// the same word used as a day, a title or a word of the sentence stays out.
TEST(RedactionResolutionTest, GivenNamesThatAreDaysTitlesOrWordsStayInTheName) {
    struct Case {
        const char* name;
        std::string words;
        std::vector<Hit> hits;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"a day after a kin word opens the name", "my aunt Friday Olumekan was here", {{3, 3, K::person, 1}},
         "person[2,4)'Friday Olumekan'r1 "},
        {"a day after a naming word, in a whole hit", "a boy called Sunday Ebriko came", {{3, 4, K::person, 0}},
         "person[3,5)'Sunday Ebriko'r0 "},
        {"a day opening a sentence says when", "Thursday Ngozara and I went", {{0, 1, K::person, 0}},
         "person[1,2)'Ngozara'r0 "},
        {"a day after a verb says when", "come Monday Kelbiro will start", {{2, 2, K::person, 0}},
         "person[2,3)'Kelbiro'r0 "},
        {"a day after an article says when", "born on a Friday Tavrinde came", {{4, 4, K::person, 0}},
         "person[4,5)'Tavrinde'r0 "},
        {"no mark between the day and the name", "my aunt Friday, Olumekan came", {{3, 3, K::person, 0}},
         "person[3,4)'Olumekan'r0 "},
        {"an ordinary word after the day is no name", "my aunt Sunday Baker was long", {{3, 3, K::person, 0}},
         "person[3,4)'Baker'r0 "},
        {"an ordinary-word name before who she is", "grace the cleaner came in early", {{0, 0, K::person, 0}},
         "person[0,1)'grace'r0 "},
        {"and before a verb ending in -ed", "faith the receptionist checked my form", {{0, 0, K::person, 0}},
         "person[0,1)'faith'r0 "},
        {"a verb that takes a clause is no name", "hope the cleaner came in early", {{0, 0, K::person, 0}}, ""},
        {"an unlisted word is an exclamation", "aiyo the midwife said my sugar is high", {{0, 0, K::person, 0}},
         ""},
        {"a verb in the present says nothing", "grace the cleaner comes in early", {{0, 0, K::person, 0}}, ""},
        {"nor a thing after the article", "grace the weather turned cold", {{0, 0, K::person, 0}}, ""},
        {"a word of address that is a given name opens the name", "my sister Honor Vasquell came",
         {{3, 3, K::person, 0}}, "person[2,4)'Honor Vasquell'r0 "},
        {"and stands alone as one", "I called Honor and she left", {{2, 2, K::person, 1}}, "person[2,3)'Honor'r1 "},
        {"after a possessive it is the address", "Your Honor Vasquell is here", {{2, 2, K::person, 0}},
         "person[2,3)'Vasquell'r0 "},
        {"alone after a possessive it names nobody", "yes Your Honor I agree", {{2, 2, K::person, 0}}, ""},
        {"nor before another title", "she told Honour Judge Brenvik", {{2, 4, K::person, 0}},
         "person[4,5)'Brenvik'r0 "},
        {"one's honour is no name", "on my honour Tamsin left", {{3, 3, K::person, 0}}, "person[3,4)'Tamsin'r0 "},
        // A day where it cannot say when opens the name: the speaker naming themself, a person
        // joined to the speaker, the object of a verb of writing or telling; small letters too.
        // After a time word or a lone "is" or "and" the day still says when.
        {"after I'm", "I'm Sunday Ovebri from here", {{2, 2, K::person, 0}}, "person[1,3)'Sunday Ovebri'r0 "},
        {"after I am", "so I am Monday Eshilo now", {{4, 4, K::person, 0}}, "person[3,5)'Monday Eshilo'r0 "},
        {"after my name is", "my name is Friday Tandoku ok", {{4, 4, K::person, 0}},
         "person[3,5)'Friday Tandoku'r0 "},
        {"after call me", "they call me Tuesday Makwere there", {{4, 4, K::person, 0}},
         "person[3,5)'Tuesday Makwere'r0 "},
        {"after this is", "hello this is Sunday Dorunwa speaking", {{4, 4, K::person, 0}},
         "person[3,5)'Sunday Dorunwa'r0 "},
        {"after me and", "me and Monday Ovebri went", {{3, 3, K::person, 0}}, "person[2,4)'Monday Ovebri'r0 "},
        {"after a verb of writing", "they wrote Sunday Eshilo down", {{3, 3, K::person, 0}},
         "person[2,4)'Sunday Eshilo'r0 "},
        {"after a verb of telling", "she told Friday Tandoku that", {{3, 3, K::person, 0}},
         "person[2,4)'Friday Tandoku'r0 "},
        {"after rang, in a whole hit", "I rang Saturday Makwere today", {{2, 3, K::person, 0}},
         "person[2,4)'Saturday Makwere'r0 "},
        {"after and joined to a person found", "Kelbiro and Friday Tandoku came",
         {{0, 0, K::person, 0}, {3, 3, K::person, 0}},
         "person[0,1)'Kelbiro'r0 person[2,4)'Friday Tandoku'r0 "},
        {"in small letters after my name is", "my name is sunday ovebri ok", {{4, 4, K::person, 0}},
         "person[3,5)'sunday ovebri'r0 "},
        {"in small letters after I am, in a whole hit", "i am monday eshilo", {{2, 3, K::person, 0}},
         "person[2,4)'monday eshilo'r0 "},
        {"after this as a time word the day says when", "this Monday Ovebri starts", {{2, 2, K::person, 0}},
         "person[2,3)'Ovebri'r0 "},
        {"after since the day says when", "since Sunday Eshilo has been", {{2, 2, K::person, 0}},
         "person[2,3)'Eshilo'r0 "},
        {"after a lone is the day says when", "it is Friday Tandoku said", {{3, 3, K::person, 0}},
         "person[3,4)'Tandoku'r0 "},
        {"after a lone and the day says when", "and Monday Makwere left", {{2, 2, K::person, 0}},
         "person[2,3)'Makwere'r0 "},
        {"in small letters after a time word", "see you next sunday ovebri", {{4, 4, K::person, 0}},
         "person[4,5)'ovebri'r0 "},
        // Small letters, before a name already found: after a title, a kin word or "with" the
        // day opens the name; after a verb it still says when.
        {"after with, before a name found", "we stayed with Monday Eshilo there", {{4, 4, K::person, 0}},
         "person[3,5)'Monday Eshilo'r0 "},
        {"in small letters after a title", "because chief sunday ovebri is", {{3, 3, K::person, 0}},
         "person[2,4)'sunday ovebri'r0 "},
        {"in small letters after a kin word", "my aunt friday olumekan was here", {{3, 3, K::person, 0}},
         "person[2,4)'friday olumekan'r0 "},
        {"in small letters after with", "we stayed with monday eshilo there", {{4, 4, K::person, 0}},
         "person[3,5)'monday eshilo'r0 "},
        {"in small letters after a verb", "come monday kelbiro will start", {{2, 2, K::person, 0}},
         "person[2,3)'kelbiro'r0 "},
    };
    for (const auto& c : cases) EXPECT_EQ(describe(findingsOfHits(c.words, c.hits)), c.expected) << c.name;
}

// Without capitals a body is read by the slot it stands in: a run ending on its kind after a
// word of being at, working for or going to, a lone word no list holds where somebody is taken or
// works, and a name said straight after its body's noun.
TEST(RedactorTest, CaselessBodiesInASlotOfWorkCareOrTheirOwnNoun) {
    expectFindingsOfEach({
        // After a word of being at, working for or being employed by, with a hesitation or "the"
        // between, a run ending on a body's kind with a word of its own is the body.
        {"i got a job at uh tarmuth hardware near the market", "organization[6,8)'tarmuth hardware'r1 "},
        {"she cleaned for um brelvik pro janitorial for years", "organization[4,7)'brelvik pro janitorial'r1 "},
        {"we got work at the brackwell meatworks in spring", "organization[5,7)'brackwell meatworks'r1 "},
        {"my sister is employed by fennick brothers in the city", "organization[5,7)'fennick brothers'r1 "},
        {"we bought it from um drelvane pharmacy and stores near the station",
         "organization[5,9)'drelvane pharmacy and stores'r1 "},
        // Past the kind only more of its kind goes on; ordinary words, a contraction, an answer
        // or one name before a trade's work name no body.
        {"working for um velkor fresh produce picking packing all day",
         "organization[3,6)'velkor fresh produce'r1 "},
        {"i got a job at um silver crest poultry in the valley", "organization[6,9)'silver crest poultry'r1 "},
        {"we went to um the local health centre first", ""},
        {"she went to uh the community health clinic", ""},
        {"he works at um night shift cleaning", ""},
        {"we went to the community clinic for shots", ""},
        {"she works for a cleaning company now", ""},
        {"when i got to the states i'd play hotel music", ""},
        {"i went with tavelo towing cars", ""},
        // One word no list holds, where somebody is taken, admitted or works, before a pause.
        {"they took him to velsarrin because it was close", "organization[4,5)'velsarrin'r1 "},
        {"she was admitted to orvantis with pain", "organization[4,5)'orvantis'r1 "},
        {"we rushed her to kelvoranti first", "organization[4,5)'kelvoranti'r1 "},
        {"they took me to rehab after that", ""},
        {"they took him to brekky after", ""},
        // A name said straight after its body's noun, somebody's or set off by an article.
        {"my employer is tarvel star freight and they pay late", "organization[3,6)'tarvel star freight'r1 "},
        {"the employer is golden star cargo", "organization[3,6)'golden star cargo'r1 "},
        {"the labour broker korrimba staffing did not pay us", "organization[3,5)'korrimba staffing'r1 "},
        {"he opened a shop there orvane general stores on the corner",
         "organization[5,8)'orvane general stores'r1 "},
        {"the hospital car park security was rude", ""},
        {"the company security services were slow", ""},
        {"the fare was high plus the agent's fee plus transport", ""},
        {"i sign in at the home office reporting centre", ""},
        {"the case went to the twenty-first and transport was dear", ""},
    });
}

// Names read beside kin and in the clauses they open come out whole: the run after an owner's
// relative with the day or ordinary word that opens it, a word set off before "our youngest
// one", and without capitals the name between a shout and its order and the one or two words
// after "one" that "he" takes up. A lone day after a relative, and a feast before "she", stay.
TEST(RedactorTest, NamesBesideKinAndInTheClausesTheyOpenAreFoundWhole) {
    expectFindingsOfEach({
        {"My brother Friday Tovrani had the crash on the bridge.", "person[2,4)'Friday Tovrani'r0 "},
        {"We stayed with Monday Tovrani there.", "person[3,5)'Monday Tovrani'r0 "},
        {"Come Monday Tovrani will start.", "person[2,3)'Tovrani'r0 "},
        {"I rang my mum Sunday and she was fine.", ""},
        {"We took Tovrila, our youngest one, to the clinic.", "person[2,3)'Tovrila'r0 "},
        {"my mother was shouting tobirela wake up wake up", "person[4,5)'tobirela'r0 "},
        {"the clerk there one dimeji banwoke he took the money", "person[4,6)'dimeji banwoke'r0 "},
        {"during navrakti she was fasting all week", ""},
    });
}

// Ordinary words that the slot alone says are a person's come out as names. Without capitals: a
// surname speech writes with a capital after a sure given name, a name after a constable's "pc",
// a given name between a role and the pronoun taking it up, and a given name seldom said as a
// word before a surname; with capitals, a word set off before the role it is apposed to. A
// computer after an owner, a word of place after a name and a day before a role stay words.
TEST(RedactorTest, OrdinaryWordsInPersonSlotsComeOutAsNames) {
    expectFindingsOfEach({
        {"my landlord tomasz fisher out in the hills never rang back", "person[2,4)'tomasz fisher'r0 "},
        {"we stayed with tomasz down the coast for a bit", "person[3,4)'tomasz'r0 "},
        {"pc tavenor stopped us at the lights", "person[1,2)'tavenor'r0 "},
        {"our old pc stopped working last week", ""},
        {"we played pc games at the hostel till late", ""},
        {"we drove with bartek north to the shearing shed", "person[3,4)'bartek'r0 "},
        {"Patience, my dad always said, is worth more than gold.", ""},
        {"the foreman honey he handed out the wages on fridays", "person[2,3)'honey'r0 "},
        {"my manager there sage nwachukwu he lent me the fare", "person[3,5)'sage nwachukwu'r0 "},
        {"Wren, my key worker, she sorted the forms for us.", "person[0,1)'Wren'r0 "},
        {"Tuesday, my support worker, she pops in for tea.", ""},
    });
}


// A regulator, bench, ministry or scheme of the whole state named by its kind and ordinary words
// alone (or by the people it is for) names no body, written or without capitals, and neither
// does the kind alone after "the". One with a name or a place of its own, one said as where
// somebody works or is, and a surname that is also a scheme's kind keep their reading.
TEST(RedactorTest, StateBodiesAndSchemesOfOrdinaryWordsNameNone) {
    expectFindingsOfEach({
        {"The Tenancy Authority never wrote back to us.", ""},
        {"We rang the Wages Inspectorate about the pay.", ""},
        {"Then the Asylum and Appeals Tribunal said no.", ""},
        {"I had to go to the Upper-tier Tribunal in the end.", ""},
        {"The Ministry of Labour lost my file twice.", ""},
        {"A man from the Ministry of Justice phoned my sister.", ""},
        {"The Fostering Supplement was cut last winter.", ""},
        {"We came over on the Tongan Quota that year.", ""},
        {"My cousin came in on the Skilled Entry last year.", ""},
        {"They kept us under the Humanitarian Protection for two years.", ""},
        {"We wrote to the Ombudsman twice about the rent.", ""},
        {"so the labour inspectorate came round to the farm", ""},
        {"we had to go to the upper-tier tribunal last spring", ""},
        {"The Dorvale Tenancy Authority never wrote back to us.", "organization[1,4)'Dorvale Tenancy Authority'r1 "},
        {"I worked for the Tenancy Authority for six years.", "organization[4,6)'Tenancy Authority'r1 "},
        {"The Ministry of Velmarran Affairs lost my file.", "organization[1,5)'Ministry of Velmarran Affairs'r0 "},
        {"My lawyer at the Tenancy Authority sent the letter.", "organization[4,6)'Tenancy Authority'r1 "},
    });
}

// A scheme, benefit or agency of a whole state named alone is no identifier where the words
// around it say what it is: what one is treated under at the start of a clause, applies or
// signs up for, is on, is covered or funded by, or gets papers from, and a country's service
// named by its field. Written and without capitals.
TEST(RedactorTest, SchemesOfTheStateInTheirFramesNameNone) {
    expectFindingsOfEach({
        {"Under Ashvelam Yojari my father's operation cost nothing.", ""},
        {"The nurse said, under Ashvelam Yojari, the stent was free.", ""},
        {"Ashvelam Yojari covered the surgery, but not the pills.", ""},
        {"Medi-Velm wouldn't cover the scan, so we paid ourselves.", ""},
        {"Kessa Orvan doesn't fund that one anymore.", ""},
        {"My aunt signed up for Medivanta when she turned sixty.", ""},
        {"Then we applied for Kessavir last spring.", ""},
        {"I'm on Corvanta Works till the job starts.", ""},
        {"Customs Norway says I owe them for the car.", ""},
        {"Services Peru says I owe them for the car.", ""},
        {"The letter from VKRD said my date had moved.", ""},
        {"services norway says i owe them for the car", ""},
        {"revenue peru said i owe them for the car", ""},
    });
}

// Persons and bodies beside those frames keep their reading: somebody who covers for another
// or is owned or titled, a name an account is under or a doctor one is under, a name a
// statement is taken from, a college one applies for, and a name beside a country's in a list
// of people.
TEST(RedactorTest, PersonsAndBodiesBesideSchemeFramesStay) {
    expectFindingsOfEach({
        {"Tavrin covered for her when she was sick.", "person[0,1)'Tavrin'r0 "},
        {"My uncle Tavrin covered the rent that month.", "person[2,3)'Tavrin'r0 "},
        {"The account is under Mirela Tovak, not me.", "person[4,6)'Mirela Tovak'r0 "},
        {"She's under Dr Velkan at the clinic.", "person[3,4)'Velkan'r0 "},
        {"The police took a statement from Hafsa only.", "person[6,7)'Hafsa'r0 "},
        {"My cousin Kessa Orvan covered it that month.", "person[2,4)'Kessa Orvan'r0 "},
        {"She lost her job, so Lucas covered the rent.", "person[5,6)'Lucas'r0 "},
        {"Under Lucas the shop doubled its sales.", "person[1,2)'Lucas'r0 "},
        {"I'm on the Kelvo Committee this year.", "organization[3,5)'Kelvo Committee'r0 "},
        {"They put me on Dorvale Housing Board last year.", "organization[4,7)'Dorvale Housing Board'r0 "},
        {"Sofia Velkes covered my shifts that week.", "person[0,2)'Sofia Velkes'r0 "},
        {"I applied for Dorvale College and got in.", "organization[3,5)'Dorvale College'r1 "},
        {"Brin, Jordan Velkes and Tam were in the front.",
         "person[0,1)'Brin'r0 person[1,3)'Jordan Velkes'r0 person[4,5)'Tam'r0 "},
    });
}

// A body of one port, town or region, one said as where somebody is employed, and a programme
// of one charity keep their reading: the state has no one harbour, and a charity names its
// programmes by ordinary words just as the state names its schemes.
TEST(RedactorTest, BodiesOfOnePlaceOrOneCharityStayOrgs) {
    expectFindingsOfEach({
        {"We docked at Kessport, and the Harbour Authority fined my uncle.",
         "organization[3,4)'Kessport'r0 organization[6,8)'Harbour Authority'r1 "},
        {"The Dorvale Rent Tribunal heard us in May.", "organization[1,4)'Dorvale Rent Tribunal'r1 "},
        {"she was employed by the Tenancy Authority back then", "organization[5,7)'Tenancy Authority'r1 "},
        {"The Fresh Start Programme at the food bank helped me.", "organization[1,4)'Fresh Start Programme'r0 "},
    });
}

// Without capitals a place said only by its kind names no body: the kind's word after an article
// or an owner, with words of its field, its level, the people it serves, a learned prefix or a
// unit of place before it, and a field said before the worker or the thing it is said of. A person
// read over the kind's last word goes with it.
TEST(RedactorTest, WithoutCapitalsKindsOfPlaceNameNoBody) {
    expectFindingsOfEach({
        {"she goes to the antenatal clinic on fridays", ""},
        {"i printed the forms at the cyber cafe near the stop", ""},
        {"we went to the barangay health center first", ""},
        {"so we rang the legal aid hotline that night", ""},
        {"my cousin sells rice at the hawker centre", ""},
        {"they said go to district hospital straight away", ""},
        {"the somali community centre helped us with the forms", ""},
        {"our village clinic only opens on tuesdays", ""},
        {"we slept at the night shelter in town for a week", ""},
        {"so i went to one women's legal centre and they wrote the letter", ""},
        {"the somali health worker came round on monday", ""},
        {"a community health volunteer sat with us the whole time", ""},
    });
}

// Without capitals a word no list holds, a given name, a town or a road's name before the kind
// keeps the body, and so does a field before a word that is no worker nor a thing it is said of.
TEST(RedactorTest, WithoutCapitalsNamedPlacesOfAKindStay) {
    expectFindingsOfEach({
        {"she goes to the velmarra clinic on fridays", "organization[4,6)'velmarra clinic'r1 "},
        {"the velmor health worker came round on monday", "organization[1,3)'velmor health'r1 "},
        {"i printed the forms at the dorrik cafe near the stop", "organization[6,8)'dorrik cafe'r0 "},
        {"the kestrow road surgery rang me back", "organization[1,4)'kestrow road surgery'r1 "},
        {"they sent us to general hospital velkoro for the scan", "organization[4,6)'general hospital'r1 "},
        {"the korean methodist church ran the playgroup", "organization[1,4)'korean methodist church'r1 "},
        {"the korean community centre in dellvarrow ran the playgroup",
         "organization[1,4)'korean community centre'r1 place[5,6)'dellvarrow'r0 "},
        {"sister ward on the stroke unit rang me", "person[1,2)'ward'r0 "},
        {"we rang the harlow police station that night", "organization[3,6)'harlow police station'r1 "},
        {"we went to the mary clinic on fridays", "organization[4,6)'mary clinic'r1 "},
        {"the velmor health said no", "organization[1,3)'velmor health'r1 "},
        {"she goes to the postwick clinic on fridays", "organization[4,6)'postwick clinic'r1 "},
        {"we got the food at the velk market stall", "organization[6,8)'velk market'r0 "},
        {"so i went to orla's legal centre and they wrote the letter", "organization[4,7)'orla's legal centre'r1 "},
    });
}

// Without capitals "ate" (an elder sister) stands before a given name as a title only where no
// noun before it eats: after a noun the name must be taken up at once by a pronoun as somebody
// said of that noun.
TEST(RedactorTest, CaselessElderSisterIsNoTitleAfterAnEater) {
    expectFindingsOfEach({
        {"the goats ate jasper off the wall", ""},
        {"the dog ate jasper last night", ""},
        {"the recruiter ate corinna she works in the city", "person[3,4)'corinna'r0 "},
        {"the landlord ate corinna he's from the city", "person[3,4)'corinna'r0 "},
        {"with ate corinna we went", "person[2,3)'corinna'r0 "},
        {"my nana corinna lives in town", "person[2,3)'corinna'r0 "},
    });
}

// Words that say what kind of scheme, office or body a thing is name no body. Written, a run of
// capitalised ordinary words between an article and the noun it is said of; without capitals, a
// body's kind with one ordinary word or a people's name before it. A run holding a word of no
// dictionary or a body's kind word, a run doing something, and an unknown word before the kind
// name a body and keep their reading.
TEST(RedactorTest, WordsSayingWhatKindOfBodyNameNone) {
    expectFindingsOfEach({
        {"The Tenancy Watch officer said the rise was unlawful.", ""},
        {"We got moved into a Public Dwelling flat near the tip.", ""},
        {"The Trade Ladder one wanted more points than I had.", ""},
        {"The Dorrow Legal Centre officer said the rise was unlawful.", "organization[1,4)'Dorrow Legal Centre'r1 "},
        {"We got moved into a Harbour Light Trust flat near the tip.", "organization[5,8)'Harbour Light Trust'r1 "},
        {"The Red Shelter sat down with us and sorted the forms.", "organization[1,3)'Red Shelter'r0 "},
        {"The Marlow Tenants Union officer came round on Monday.", "organization[1,4)'Marlow Tenants Union'r1 "},
        {"The Brackenfield Clinic nurse rang me twice.", "organization[1,3)'Brackenfield Clinic'r1 "},
        {"so the danish company in the free zone gave no contract", ""},
        {"the cleaning agency sent two new girls", ""},
        {"we took her to the provincial hospital that night", ""},
        {"the orvanby agency lent us a kettle and two chairs", "organization[1,3)'orvanby agency'r1 "},
        {"we rang the dorrowvale council about the drains", "organization[3,5)'dorrowvale council'r1 "},
        {"the hollowmere surgery rang me back", "organization[1,3)'hollowmere surgery'r1 "},
    });
}

// ---- Everyday words as given names, kept whole with the name they open ----
// Without capitals an everyday word the lists hold as a given name comes out with the surname
// after it when a word opening a person's name stands before; after an article it stays a word.
TEST(RedactorTest, WithoutCapitalsEverydayGivenNamesComeOutWithTheirSurnames) {
    expectFindingsOfEach({
        {"so gift tavrenko was arrested at the market", "person[1,3)'gift tavrenko'r0 "},
        {"so the gift okandu was arrested at the market", "person[3,4)'okandu'r0 "},
        {"our nephew lucky and the twins stayed over", "person[2,3)'lucky'r0 "},
        {"our nephew works and the twins stayed over", ""},
    });
}

// ---- Names parted by a word of their own ----
// The particle between the halves of a name comes out with them as one person's; a foreign
// honorific before a name stays in the text; without capitals a name after "our" comes out.

// ---- Lands and regions read as persons or named by their kind ----
// A country or a wide state that nobody is named after, found as a person's name, is the land
// and settles as a place: said alone it leaves the text, after its town it stays a place. A title,
// a kin word or a verb done to somebody before it, a possessive, a number after it and a land
// that is also a reviewed given name keep the person; without capitals a land run into the name
// after it is parted from it.
TEST(RedactionResolutionTest, LandsNobodyIsNamedAfterAreNoPersons) {
    struct Case {
        const char* name;
        std::string words;
        std::vector<Hit> hits;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"a country said of", "the best part was Mongolia for me", {{4, 4, K::person, 0}}, ""},
        {"a country opening the sentence", "Eritrea is far from here", {{0, 0, K::person, 0}}, ""},
        {"a wide state said of", "she said Nunavut was cold", {{2, 2, K::person, 0}}, ""},
        {"a country of two words", "honestly burkina faso was hard", {{1, 2, K::person, 0}}, ""},
        {"a state after its town stays a place", "from Ravelton, Yukon today",
         {{1, 1, K::place, 0}, {2, 2, K::person, 0}}, "place[1,2)'Ravelton'r0 place[2,3)'Yukon'r0 "},
        {"a title before it keeps the person", "then Doctor Zambia rang us", {{2, 2, K::person, 0}},
         "person[2,3)'Zambia'r0 "},
        {"a kin word before it keeps the person", "my cousin Sabah came over", {{2, 2, K::person, 0}},
         "person[2,3)'Sabah'r0 "},
        {"so does a verb done to somebody", "then I asked Sabah about it", {{3, 3, K::person, 0}},
         "person[3,4)'Sabah'r0 "},
        {"a possessive keeps the person", "Zambia's bag was heavy", {{0, 0, K::person, 0}}, "person[0,1)'Zambia's'r0 "},
        {"a number after it keeps the finding", "the form says Namibia 380001 up top", {{3, 3, K::person, 0}},
         "person[3,4)'Namibia'r0 "},
        {"a land that is a reviewed given name stays a person", "then Chad rang us", {{1, 1, K::person, 0}},
         "person[1,2)'Chad'r0 "},
        {"a name of a person is no land", "we told Tovi Kesselmar everything", {{2, 3, K::person, 0}},
         "person[2,4)'Tovi Kesselmar'r0 "},
        {"a land run into the name after it", "my dad is from zambia tovi kessler and he came",
         {{4, 6, K::person, 0}}, "person[5,7)'tovi kessler'r0 "},
        {"but not without a word of where", "so zambia tovi kessler came", {{1, 3, K::person, 0}},
         "person[1,4)'zambia tovi kessler'r0 "},
    };
    for (const auto& c : cases) EXPECT_EQ(describe(findingsOfHits(c.words, c.hits)), c.expected) << c.name;
}

// Without capitals or commas a town's state runs on after the town found as a place, and is a
// place beside it; a town of a list runs on after a hesitation or "first" and the joining word.
TEST(RedactionResolutionTest, WithoutCapitalsRegionsAndListedTownsRunOnAfterAPlace) {
    struct Case {
        const char* name;
        std::string words;
        std::vector<Hit> hits;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"a state after its town", "we moved to ravelton new hampshire last year", {{3, 3, K::place, 0}},
         "place[3,4)'ravelton'r0 place[4,6)'new hampshire'r0 "},
        {"a state ending the text", "she was born in tarnby himachal pradesh", {{4, 4, K::place, 0}},
         "place[4,5)'tarnby'r0 place[5,7)'himachal pradesh'r0 "},
        {"written, the capitals tell the state", "we moved to Ravelton New Hampshire last year",
         {{3, 3, K::place, 0}}, "place[3,4)'Ravelton'r0 "},
        {"a pause ends the town", "we moved to ravelton, new hampshire was next", {{3, 3, K::place, 0}},
         "place[3,4)'ravelton'r0 "},
        {"a common word is no state", "the flat in ravelton central to everything", {{3, 3, K::place, 0}},
         "place[3,4)'ravelton'r0 "},
        {"a land is no town to place", "back in new mexico new hampshire too", {{2, 3, K::place, 0}}, ""},
        {"a town after a hesitation and then", "we lived in ravelton first then um rock hill and now here",
         {{3, 3, K::place, 0}}, "place[3,4)'ravelton'r0 place[7,9)'rock hill'r0 "},
        {"a hesitation alone joins nothing", "we lived in ravelton um rock hill was the name",
         {{3, 3, K::place, 0}}, "place[3,4)'ravelton'r0 "},
    };
    for (const auto& c : cases) EXPECT_EQ(describe(findingsOfHits(c.words, c.hits)), c.expected) << c.name;
}

// Without capitals a region's kind word may come out as a place of its own; joined to the region
// it is settled whole: said alone the wide region leaves the text, after its town it stays. A
// region named by an ordinary word is no place either, unless a place follows that it may open,
// nor a part of a land or a region that is no town said with "the", nor a land said with "the"
// before a noun of a thing.
TEST(RedactionResolutionTest, RegionsWithTheirKindWordAndRegionsOfOrdinaryWordsAreSettledWhole) {
    struct Case {
        const char* name;
        std::string words;
        std::vector<Hit> hits;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"a wide region and its kind word alone", "we moved down to jharkhand state then",
         {{4, 4, K::place, 0}, {5, 5, K::place, 1}}, ""},
        {"after its town it stays a place", "from ravelton jharkhand state then",
         {{1, 1, K::place, 0}, {2, 2, K::place, 0}, {3, 3, K::place, 1}},
         "place[1,2)'ravelton'r0 place[2,4)'jharkhand state'r0 "},
        {"a kind word after a word that is no region stays", "we moved down to ravelton state then",
         {{4, 4, K::place, 0}, {5, 5, K::place, 1}}, "place[4,5)'ravelton'r0 place[5,6)'state'r1 "},
        {"a region of an ordinary word", "my brother works in Est now", {{4, 4, K::place, 0}}, ""},
        {"but not before a place it may open", "my brother works in Est Tarvel now",
         {{4, 4, K::place, 0}, {5, 5, K::place, 1}}, "place[4,5)'Est'r0 place[5,6)'Tarvel'r1 "},
        // A part of a land by its compass point and kind, and a region that is no town, said with "the".
        {"a compass point and a kind of land", "they came up from the South Island in June", {{4, 5, K::place, 0}},
         ""},
        {"with its article inside the finding", "we live on the Eastern Seaboard now", {{3, 5, K::place, 0}}, ""},
        {"a noun after it names something else", "I rang the West Coast clinic", {{3, 4, K::place, 0}},
         "place[3,5)'West Coast'r0 "},
        {"without the article it stays", "she grew up on South Island", {{4, 5, K::place, 0}},
         "place[4,6)'South Island'r0 "},
        {"after its town it stays", "from Ravelton, the Eastern Cape, today", {{1, 1, K::place, 0}, {2, 4, K::place, 0}},
         "place[1,2)'Ravelton'r0 place[2,5)'the Eastern Cape'r0 "},
        // A land said with "the" and a noun after it says what kind of thing the noun is.
        {"a land as the kind of a thing", "she still talks about the Montana winters", {{5, 5, K::place, 0}}, ""},
        {"a noun of the land itself keeps it", "we waited at the Montana border", {{4, 4, K::place, 0}},
         "place[4,5)'Montana'r0 "},
        {"without the article it stays", "she loved Montana winters", {{2, 2, K::place, 0}}, "place[2,3)'Montana'r0 "},
        {"a region that is no town", "we worked out in the Otago for years", {{5, 5, K::place, 0}}, ""},
        {"before a noun it stays", "she was at the Otago clinic", {{4, 4, K::place, 0}}, "place[4,5)'Otago'r0 "},
        {"without the article it stays too", "we moved to Otago then", {{3, 3, K::place, 0}}, "place[3,4)'Otago'r0 "},
    };
    for (const auto& c : cases) EXPECT_EQ(describe(findingsOfHits(c.words, c.hits)), c.expected) << c.name;
}

// A name coded as a person where a place stands is coded as a place: after a frame only a place
// fits ("lived in", "moved to", "they are from", "stayed at"), and right after a body named with its
// kind when nothing after it speaks of a person. A sender ("a letter from"), a verb that takes a
// person ("believed in", "went to"), a thing's source ("came from"), a looser word before an
// unlisted name ("left"), a possessive, a reviewed given name and a person's verb after a body
// keep the person.
TEST(RedactionResolutionTest, NamesWhereOnlyAPlaceStandsArePlaces) {
    expectSettledAsEach({
        {"where somebody is from", "she said they are from kestrowen up the coast", {{5, 5, K::person, 0}},
         "place[5,6)'kestrowen'r0 "},
        {"where somebody moved to", "we moved to tarvelby last spring", {{3, 3, K::person, 0}},
         "place[3,4)'tarvelby'r0 "},
        {"where somebody grew up, two words", "she grew up in tarvel moss and then left", {{4, 5, K::person, 0}},
         "place[4,6)'tarvel moss'r0 "},
        {"where somebody stayed", "we stayed at quenmore for a month", {{3, 3, K::person, 0}},
         "place[3,4)'quenmore'r0 "},
        {"a sender keeps the person", "a letter from tarvelby came today", {{3, 3, K::person, 0}},
         "person[3,4)'tarvelby'r0 "},
        {"a thing may come from a person", "the money came from tarvelby last week", {{4, 4, K::person, 0}},
         "person[4,5)'tarvelby'r0 "},
        {"so does a verb that takes a person", "i always believed in tarvelby", {{4, 4, K::person, 0}},
         "person[4,5)'tarvelby'r0 "},
        {"and a relative found in somebody", "i found a real friend in tarvelby back then", {{6, 6, K::person, 0}},
         "person[6,7)'tarvelby'r0 "},
        {"and going to somebody", "we went to tarvelby for help", {{3, 3, K::person, 0}},
         "person[3,4)'tarvelby'r0 "},
        {"a looser word needs a listed town", "we left tarvelby at home with my mum", {{2, 2, K::person, 0}},
         "person[2,3)'tarvelby'r0 "},
        {"a possessive is somebody's home", "we stayed in tarvelby's flat", {{3, 3, K::person, 0}},
         "person[3,4)'tarvelby's'r0 "},
        {"a reviewed given name stays", "the parcel came from Margaret yesterday", {{4, 4, K::person, 0}},
         "person[4,5)'Margaret'r0 "},
        {"a person's verb after it", "we moved to tarvelby who said no", {{3, 3, K::person, 0}},
         "person[3,4)'tarvelby'r0 "},
        {"a town after a body and its kind", "she studied at kestrow college tarvelby then left",
         {{3, 4, K::organization, 0}, {5, 5, K::person, 0}},
         "organization[3,5)'kestrow college'r0 place[5,6)'tarvelby'r0 "},
        {"a listed town after a body and its comma", "they fed us at Belwick Chapel, Nuneaton, every week",
         {{4, 5, K::organization, 1}, {6, 6, K::person, 0}},
         "organization[4,6)'Belwick Chapel'r1 place[6,7)'Nuneaton'r0 "},
        {"but not one said with who somebody is", "we met at Belwick Chapel, Nuneaton, the pastor",
         {{3, 4, K::organization, 1}, {5, 5, K::person, 0}},
         "organization[3,5)'Belwick Chapel'r1 person[5,6)'Nuneaton'r0 "},
        {"but not a person doing something there", "at kestrow clinic tarvelby helped me",
         {{1, 2, K::organization, 0}, {3, 3, K::person, 0}},
         "organization[1,3)'kestrow clinic'r0 person[3,4)'tarvelby'r0 "},
    });
}

// A name said again where the text also finds it as a body takes the body's kind, wherever the
// body stands, its possessive too; a place the tagger read from its frame alone passes nothing on.
TEST(RedactionResolutionTest, NamesSaidAgainAsBodiesAreOrganisations) {
    expectSettledAsEach({
        {"a body found later", "quorrin rang me before i got to quorrin",
         {{0, 0, K::person, 0}, {7, 7, K::organization, 0}}, "organization[0,1)'quorrin'r0 organization[7,8)'quorrin'r0 "},
        {"a possessive of a body found before", "i was at quorrin and quorrin's a good place",
         {{3, 3, K::organization, 0}, {5, 5, K::person, 0}},
         "organization[3,4)'quorrin'r0 organization[5,6)'quorrin's'r0 "},
        {"a place read from its frame alone passes nothing on", "we gave it to tarvelby and tarvelby vanished",
         {{4, 4, K::place, 0}, {6, 6, K::person, 0}}, "place[4,5)'tarvelby'r0 person[6,7)'tarvelby'r0 "},
    });
}

// A name in a frame where only a body fits is coded as an organisation: one somebody is taken,
// carried, referred or admitted to, the service somebody is under for a part of the body, a
// possessive taken up by a plural verb, a name beside a kind of body after its comma, a ward
// somebody is on, where a worker comes from, where a course is done, and the short form of a
// body named just before, with a body's full name said again after it. A thing sent to a name, a
// possessive, a person said with who they are or where they work, a title, a listed given name
// alone or with its surname, a name one served under for a time, two people joined, and one
// relied on keep the person.
TEST(RedactionResolutionTest, NamesInFramesOfCareAndCustodyAreOrganisations) {
    struct Case {
        const char* name;
        std::string words;
        std::vector<Hit> hits;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"somebody taken to a name", "they took my brother to Tavrin Kestrow after the crash", {{5, 6, K::person, 0}},
         "organization[5,7)'Tavrin Kestrow'r0 "},
        {"carried there without capitals", "the police carried me to belvane that night", {{5, 5, K::person, 0}},
         "organization[5,6)'belvane'r0 "},
        {"or for a kind of care", "my aunt brought me to Tavrin Kestrow for counselling", {{5, 6, K::person, 0}},
         "organization[5,7)'Tavrin Kestrow'r0 "},
        {"but not for anything else", "my aunt brought me to Tavrin Kestrow for advice", {{5, 6, K::person, 0}},
         "person[5,7)'Tavrin Kestrow'r0 "},
        {"referred on from somewhere", "the nurse referred us from the clinic to Kestrow Ubani", {{8, 9, K::person, 0}},
         "organization[8,10)'Kestrow Ubani'r0 "},
        {"admitted needs nobody carried", "i was admitted to quorrin vale last june", {{4, 5, K::person, 0}},
         "organization[4,6)'quorrin vale'r0 "},
        {"carry and go", "so dem carry mi go Tavrin Ubani", {{5, 6, K::person, 0}},
         "organization[5,7)'Tavrin Ubani'r0 "},
        {"a thing sent to a name keeps the person", "i sent the form to Tavrin Kestrow", {{5, 6, K::person, 0}},
         "person[5,7)'Tavrin Kestrow'r0 "},
        {"and so does her own thing", "they sent her letter to Tavrin Kestrow", {{5, 6, K::person, 0}},
         "person[5,7)'Tavrin Kestrow'r0 "},
        {"but she may be carried some way", "they rushed her straight to Tavrin Kestrow", {{5, 6, K::person, 0}},
         "organization[5,7)'Tavrin Kestrow'r0 "},
        {"or somebody of hers", "we took her baby to tavrin kestrow that night", {{5, 6, K::person, 0}},
         "organization[5,7)'tavrin kestrow'r0 "},
        {"so does a verb with nobody carried", "she took to Tavrin Kestrow at once", {{3, 4, K::person, 0}},
         "person[3,5)'Tavrin Kestrow'r0 "},
        {"and a verb in another sentence", "They took me home. I wrote to Tavrin Kestrow", {{7, 8, K::person, 0}},
         "person[7,9)'Tavrin Kestrow'r0 "},
        {"a possessive is somebody's house", "she took me to Tavrin's for tea", {{4, 4, K::person, 0}},
         "person[4,5)'Tavrin's'r0 "},
        {"a person said with who they are", "he took us to Tavrin Kestrow, my aunt, that night",
         {{4, 5, K::person, 0}}, "person[4,6)'Tavrin Kestrow'r0 "},
        {"two people joined", "they took me to tavrin and belvane", {{4, 4, K::person, 0}, {6, 6, K::person, 0}},
         "person[4,5)'tavrin'r0 person[6,7)'belvane'r0 "},
        {"a person at a body", "he referred her over to Tavrin Kestrow at the clinic", {{5, 6, K::person, 0}},
         "person[5,7)'Tavrin Kestrow'r0 "},
        {"a title", "they took me to Dr Tavrin after that", {{5, 5, K::person, 0}}, "person[5,6)'Tavrin'r0 "},
        {"a listed given name alone", "they took me to Margaret after that", {{4, 4, K::person, 0}},
         "person[4,5)'Margaret'r0 "},
        {"or with its surname", "the nurse referred me to Winifred Ubani that week", {{5, 6, K::person, 0}},
         "person[5,7)'Winifred Ubani'r0 "},
        {"and without capitals", "my sister drove me to winifred kestrow last week", {{5, 6, K::person, 0}},
         "person[5,7)'winifred kestrow'r0 "},
        {"but not one said to stand in a town", "they rushed him to winifred kestrow in tarnby",
         {{4, 5, K::person, 0}}, "organization[4,6)'winifred kestrow'r0 "},
        {"nor one giving care", "the nurse referred us to Winifred Ubani for the scans", {{5, 6, K::person, 0}},
         "organization[5,7)'Winifred Ubani'r0 "},
        {"nor one said more of after a pause", "they sent me to Winifred Ubani, and from there home",
         {{4, 5, K::person, 0}}, "organization[4,6)'Winifred Ubani'r0 "},
        {"under a service for a part of the body", "my son was under Quorrin for his heart", {{4, 4, K::person, 0}},
         "organization[4,5)'Quorrin'r0 "},
        {"and the next service in its list", "i'm under kestrow for the bloods and tavrin for the kidneys",
         {{2, 2, K::person, 0}, {7, 7, K::person, 0}}, "organization[2,3)'kestrow'r0 organization[7,8)'tavrin'r0 "},
        {"but not a list with no service one is under", "i saw kestrow and tavrin for the kidneys",
         {{2, 2, K::person, 0}, {4, 4, K::person, 0}}, "person[2,3)'kestrow'r0 person[4,5)'tavrin'r0 "},
        {"driven to a name for care", "he drove us up to Tavrin Kestrow for the scans", {{5, 6, K::person, 0}},
         "organization[5,7)'Tavrin Kestrow'r0 "},
        {"but not under somebody for a time", "i worked under Quorrin for years", {{3, 3, K::person, 0}},
         "person[3,4)'Quorrin'r0 "},
        {"nor under a doctor", "he was under Dr Quorrin for his heart", {{4, 4, K::person, 0}},
         "person[4,5)'Quorrin'r0 "},
        {"a possessive with a plural verb", "and honestly Belvane's have been brilliant", {{2, 2, K::person, 0}},
         "organization[2,3)'Belvane's'r0 "},
        {"but not a contraction", "and honestly Belvane's been brilliant", {{2, 2, K::person, 0}},
         "person[2,3)'Belvane's'r0 "},
        {"after a joint with no name before it", "we moved twice and Belvane's have been brilliant",
         {{4, 4, K::person, 0}}, "organization[4,5)'Belvane's'r0 "},
        {"a name beside a kind of body", "we went to the temple, Tavrin Kestrow, on Sundays", {{5, 6, K::person, 0}},
         "organization[5,7)'Tavrin Kestrow'r0 "},
        {"opening its clause, with a word of where between", "The mine there, Belvane Gold, paid weekly",
         {{3, 4, K::person, 0}}, "organization[3,5)'Belvane Gold'r0 "},
        {"but not a body telling where a person works", "the nurse at the clinic, Tavrin, was kind",
         {{5, 5, K::person, 0}}, "person[5,6)'Tavrin'r0 "},
        {"a worker from a name", "the lady from tavrin kestrow helped me", {{3, 4, K::person, 0}},
         "organization[3,5)'tavrin kestrow'r0 "},
        {"but not a child from a name", "my son from tavrin kestrow rang", {{3, 4, K::person, 0}},
         "person[3,5)'tavrin kestrow'r0 "},
        {"a course held at a name", "i did my degree at quorrin then", {{5, 5, K::person, 0}},
         "organization[5,6)'quorrin'r0 "},
        {"but not a person who speaks after it", "I rang the clinic, Tavrin said no", {{4, 4, K::person, 0}},
         "person[4,5)'Tavrin'r0 "},
        {"nor beside a person's noun", "my friend, Tavrin Kestrow, came by", {{2, 3, K::person, 0}},
         "person[2,4)'Tavrin Kestrow'r0 "},
        {"a ward somebody is on", "I was on Tavrin Ward, the stroke unit", {{3, 4, K::person, 0}},
         "organization[3,5)'Tavrin Ward'r0 "},
        {"but not with nothing said of a ward", "I was on Tavrin Ward for a week", {{3, 4, K::person, 0}},
         "person[3,5)'Tavrin Ward'r0 "},
        {"with the ward after the name", "they put her on tavrin ward at night", {{4, 4, K::person, 0}},
         "organization[4,5)'tavrin'r0 "},
        {"but not somebody relied on", "we relied on Tavrin Ward for years", {{3, 4, K::person, 0}},
         "person[3,5)'Tavrin Ward'r0 "},
        {"nor two people's", "Tavrin and Belvane's have been brilliant", {{0, 0, K::person, 0}, {2, 2, K::person, 0}},
         "person[0,1)'Tavrin'r0 person[2,3)'Belvane's'r0 "},
        {"a body's short form", "Kestrow Ubani sorted it and then Kestrow rang us",
         {{0, 1, K::organization, 0}, {6, 6, K::person, 0}},
         "organization[0,2)'Kestrow Ubani'r0 organization[6,7)'Kestrow'r0 "},
        {"but not one that says things", "Kestrow Ubani sorted it and then Kestrow said no",
         {{0, 1, K::organization, 0}, {6, 6, K::person, 0}},
         "organization[0,2)'Kestrow Ubani'r0 person[6,7)'Kestrow'r0 "},
        {"nor a partner's name", "Kestrow and Ubani Trust sorted it and then Kestrow rang",
         {{0, 3, K::organization, 0}, {8, 8, K::person, 0}},
         "organization[0,4)'Kestrow and Ubani Trust'r0 person[8,9)'Kestrow'r0 "},
        {"nor a listed given name", "Margaret Ubani Trust sorted it and then Margaret rang",
         {{0, 2, K::organization, 0}, {7, 7, K::person, 0}},
         "organization[0,3)'Margaret Ubani Trust'r0 person[7,8)'Margaret'r0 "},
        {"a body's name said again after it is found", "we took my gran to kestrow ubani but kestrow ubani had no bed",
         {{5, 6, K::person, 0}, {8, 9, K::person, 0}},
         "organization[5,7)'kestrow ubani'r0 organization[8,10)'kestrow ubani'r0 "},
    };
    for (const auto& c : cases) EXPECT_EQ(describe(findingsOfHits(c.words, c.hits)), c.expected) << c.name;
}

TEST(RedactorTest, NamesPartedByAParticleComeOutWhole) {
    expectFindingsOfEach({
        {"My cousin, Lemiso ole Tarakwa, came over.", "person[2,5)'Lemiso ole Tarakwa'r0 "},
        {"me and my wife phạm văn hòa drove all night", "person[4,7)'phạm văn hòa'r0 "},
        {"Last spring we lodged with Doña Pilarica by the quay.", "person[6,7)'Pilarica'r0 "},
        {"our lynette has the keys to the van", "person[1,2)'lynette'r0 "},
        {"our godown is round the back", ""},
        {"I went over the lease with Del.", "person[6,7)'Del'r0 "},
        {"the first one to see me was dr das", "person[8,9)'das'r0 "},
    });
}

// ---- Names read late by their company ----
// A possessive owning nothing where whose a thing is was asked comes out as somebody's; without
// capitals a rare name before the speaker's relative, or offered with "or" against a name read,
// comes out too, and a word quoted before the relative who says it stays in the text.
TEST(RedactorTest, NamesReadByTheirCompanyComeOut) {
    expectFindingsOfEach({
        {"whose van was it then it was korvash's not mine", "person[7,8)'korvash's'r0 "},
        {"the nurse reckoned it was halvorsen's not a sprain", ""},
        {"we drove north with the dog and quenshi my little one and we stopped", "person[7,8)'quenshi'r0 "},
        {"kerplah my mother would say every morning", ""},
        {"i left the spare key with marguerite or tovrenka last night", "person[6,7)'marguerite'r0 person[8,9)'tovrenka'r0 "},
        {"Who did you ring? Brindleway. They were closed.", ""},
    });
}

// ---- Rare names without capitals come out where a person's slot holds them ----
// A word no list knows comes out between a phrase of who somebody is and the pronoun taking it
// up, set before the role that says who it is, straight after a role's noun doing what a person
// does, and where somebody is asked for or written down as; before a thing's noun it stays, and
// so does an everyday word said to be no relative.
TEST(RedactorTest, WithoutCapitalsRareNamesInPersonSlotsComeOut) {
    expectFindingsOfEach({
        {"the clerk at the front desk velkorash she sorted my forms", "person[6,7)'velkorash'r0 "},
        {"since velkorash he's been poorly", ""},
        {"the school put me down as tovrinelle but that's my aunt", "person[6,7)'tovrinelle'r0 "},
        {"i asked for tovrinelle forms at the desk", ""},
        {"well clover is my youngest and she sings", "person[1,2)'clover'r0 "},
        {"well clover is my favourite and she sings", ""},
        {"velkorash the night nurse she sorted my forms", "person[0,1)'velkorash'r0 "},
        {"the driver dravelko was cheating everybody", "person[2,3)'dravelko'r0 "},
        {"please call clover she's my niece", "person[2,3)'clover'r0 "},
        {"please call home she's waiting", ""},
    });
}

// ---- Days and months as given names come out where only a person fits ----
// After a relative and before what the person did, or set apart by "it was ... who" before a
// verb of speech, a day's name comes out; after a word of time it stays the day.
TEST(RedactorTest, DaysNamingSomebodyComeOutAndDaysStay) {
    expectFindingsOfEach({
        {"our eldest cousin thursday phoned the clerk", "person[3,4)'thursday'r0 "},
        {"our eldest cousin came on thursday and phoned the clerk", ""},
        {"It was Wednesday who rang us about the van.", "person[2,3)'Wednesday'r0 "},
        {"It was Wednesday when we moved the van.", ""},
    });
}

// ---- Names read by the frame of speech around them ----
// A word opening the sentence before the pronoun that says who it is, the one named beside the
// speaker, the one a creole's "a" puts before what was done, a name given by a verb of naming,
// the one asked about after "who is" and a name said again with its surname come out; where the
// frame says a pet, a thing or a time instead, the word stays.
TEST(RedactorTest, NamesFramedAsPeopleComeOutAndOtherFramesKeepTheirWords) {
    expectFindingsOfEach({
        {"Tarvessa, she's my key worker, she rang the clinic.", "person[0,1)'Tarvessa'r0 "},
        {"Honestly, she's my key worker, she rang the clinic.", ""},
        {"tarvessa um she was the one who found me", "person[0,1)'tarvessa'r0 "},
        {"Drelvin, my landlord, he changed the locks.", "person[0,1)'Drelvin'r0 "},
        {"bramble our collie she knocked me over", ""},
        {"me and quorvel we crossed the river at night", "person[2,3)'quorvel'r0 "},
        {"me and work we never got on", ""},
        {"mi and dolvra go a di clinic inna town", "person[2,3)'dolvra'r0 "},
        {"mi seh a skorlan own di van nuh mine", "person[3,4)'skorlan'r0 "},
        {"a lorry did lick him down outside di shop", ""},
        {"my mother named me thursday because i came that day", "person[4,5)'thursday'r0 "},
        {"my mother called me thursday about the results", ""},
        {"The judge ask me, who is Skelvano, and I said nobody.", "person[6,7)'Skelvano'r0 "},
        {"torvessin that's my son yeah torvessin ashgralen he's only twelve",
         "person[0,1)'torvessin'r0 person[5,7)'torvessin ashgralen'r0 "},
    });
}

// Without capitals a word of address of another tongue that English has too stands before a
// name like a title: "tantie" always, "ate" (an elder sister) where no subject eats and a
// listed given name follows; after a subject, after "and" going on from a verb, or before a
// dish no list knows, "ate" is the verb and nothing comes out.
TEST(RedactorTest, CaselessWordsOfAddressOfOtherTonguesBeforeNames) {
    expectFindingsOfEach({
        {"the recruiter ate corinna she works in the city", "person[3,4)'corinna'r0 "},
        {"call my tantie velmorash on the weekend", "person[3,4)'velmorash'r0 "},
        {"we ate corinna at the party", ""},
        {"the kids ate tovralash at the party", ""},
        {"then we cooked and ate corinna in the hall", ""},
    });
}

// Without capitals a word no list knows comes out after a practitioner's noun doing what a
// person does, between somebody said to be at a body and the pronoun taking it up, and in a
// list that "they were there" takes up; after a thing's noun ending like a practitioner's, or
// a list of medicines said to be at the chemist, it stays.
TEST(RedactorTest, CaselessRareNamesAfterWorkAndInListsTakenUp) {
    expectFindingsOfEach({
        {"the clinician tovrelka was cheating us", "person[2,3)'tovrelka'r0 "},
        {"the agent dravolko was cheating us", "person[2,3)'dravolko'r0 "},
        {"the waitlist tovrelka was long", ""},
        {"the nurse at tavelbrook community health centre velkorash she did my bloods",
         "organization[3,7)'tavelbrook community health centre'r1 person[7,8)'velkorash'r0 "},
        {"drelvanu and um skorvela they were there with me", "person[0,1)'drelvanu'r0 person[3,4)'skorvela'r0 "},
        {"paracetamol and metformin they were at the chemist", ""},
    });
}

// Without capitals an everyday word of the name lists joined by "and" to a person read comes
// out where the clause goes on with them as people, a surname the lists hold comes out after a
// given name read, and a name read once comes out again where it is said alone; a thing listed
// with the person, a verb before its object, and a word said again after an article stay.
TEST(RedactorTest, CaselessNamesBesideNamesReadAndSaidAgain) {
    expectFindingsOfEach({
        {"me and my sister tovrelka and uh tansy my twins went home",
         "person[4,5)'tovrelka'r0 person[7,8)'tansy'r0 "},
        {"so tansy and drelvash fowler were at the shop", "person[1,2)'tansy'r0 person[3,5)'drelvash fowler'r0 "},
        {"my sister tovrelka and bread that's all i had", "person[2,3)'tovrelka'r0 "},
        {"my sister tovrelka and the kids were there", "person[2,3)'tovrelka'r0 "},
        {"my cousin drelvash frost and that man were there", "person[2,4)'drelvash frost'r0 "},
        {"my brother drelvash park the car", "person[2,3)'drelvash'r0 "},
        {"my brother drelvash stay at home", "person[2,3)'drelvash'r0 "},
        {"my sister tovrelka bought bread at the shop", "person[2,3)'tovrelka'r0 "},
        {"my brother skorvelin fixed his bike and after that skorvelin just rang me",
         "person[2,3)'skorvelin'r0 person[9,10)'skorvelin'r0 "},
        {"my brother skorvelin fixed his bike it was skorvelin not me",
         "person[2,3)'skorvelin'r0 person[8,9)'skorvelin'r0 "},
        {"dr skorvelin said it is not skorvelin's disease anyway", "person[1,2)'skorvelin'r0 "},
        {"the nurse skorvelin came and we did the skorvelin test", "person[2,3)'skorvelin'r0 "},
    });
}

// Without capitals a word after the same preposition as a person read just before, joined by
// "then" or "and", is another person, and a name said twice straight before what a person does
// is one; an everyday word after the parallel preposition, and a word said twice before what a
// thing is, stay.
TEST(RedactorTest, CaselessNamesInParallelAndSaidTwice) {
    expectFindingsOfEach({
        {"i gave the phone to chastel then to kindrelo", "person[5,6)'chastel'r0 person[8,9)'kindrelo'r0 "},
        {"i gave the phone to chastel then to charity", "person[5,6)'chastel'r0 "},
        {"i saw velkoro velkoro was there i'm sure", "person[2,4)'velkoro velkoro'r0 "},
        {"they said bring money for bail bail is free on paper", ""},
    });
}

// Without capitals a word opening the clause that what follows says is somebody's name, and
// the word after a person's noun and "called" or "named", come out; a business's name said of
// what it was (kept a business), and a day or a word of time after "called" (when somebody
// rang), stay.
TEST(RedactorTest, CaselessWordsSaidToBeNamesComeOut) {
    expectFindingsOfEach({
        {"velkorash that's honestly my daughter's real name", "person[0,1)'velkorash'r0 "},
        {"tovrelka is my nickname at work", "person[0,1)'tovrelka'r0 "},
        {"the bakery was tovrelka that's her name", "organization[3,4)'tovrelka'r0 "},
        {"a guy named drelvokin fixed the car", "person[3,4)'drelvokin'r0 "},
        {"a lady called monday about the rent", ""},
        {"a man called back later about the rent", ""},
    });
}

// ---- Rare names without capitals read by their company ----
// Without capitals a surname the lists hold comes out after a given name read where the person's
// clause goes on, one that is an everyday word too only after a title or a role and before "he",
// "she" or a verb of saying; a given name that is an everyday word comes out between a role's
// noun and the pronoun taking it up. A verb after the name or the role stays what it is.
TEST(RedactorTest, CaselessNamesBesideARoleComeOutAndVerbsStay) {
    expectFindingsOfEach({
        {"detective velmoran marsh he kept calling me", "person[1,3)'velmoran marsh'r0 "},
        {"detective velmoran said he was sorry", "person[1,2)'velmoran'r0 "},
        {"my caseworker rosemary she's lovely", "person[2,3)'rosemary'r0 "},
        {"the paralegal rosemary ashwyn she handles the forms", "person[2,4)'rosemary ashwyn'r0 "},
        {"the doctor said sugar is high", ""},
        {"the nurse again she said no", ""},
        {"my friend velmoran ako helped", "person[2,3)'velmoran'r0 "},
    });
}

// Without capitals a word no list knows comes out when "and" joins it to the speaker opening
// the clause, when two such words joined by "and" go on as people, or when it is thanked; as
// what something is eaten, or after "thanks a million for", it stays.
TEST(RedactorTest, CaselessRareNamesReadByTheirCompany) {
    expectFindingsOfEach({
        {"brevanko and tulmessa were at the market all day",
         "person[0,1)'brevanko'r0 person[2,3)'tulmessa'r0 "},
        {"we ate brevanko and tulmessa at the market all day", ""},
        {"thanks a million dravelka i'll ring you", "person[3,4)'dravelka'r0 "},
        {"thanks a million for the lift i'll ring you", ""},
        {"me and um skorvani were at the corner", "person[3,4)'skorvani'r0 "},
        {"we bought bread and milk at the corner", ""},
        {"cheers drovatka i'll ring you", "person[1,2)'drovatka'r0 "},
        {"drelvin and um skorvani we all walked home", "person[0,1)'drelvin'r0 person[3,4)'skorvani'r0 "},
        {"drelvin skorvani and tovari the two of them walked home",
         "person[0,2)'drelvin skorvani'r0 person[3,4)'tovari'r0 "},
        {"paracetamol and metformin the two i take", ""},
        {"paracetamol and metformin eased the pain", ""},
        {"paracetamol and metformin they're both cheap", ""},
    });
}

// A surname no list knows comes out straight after a given name read, and a rare word read as a
// name once is that name again where a person's clause or "also" goes on after it; after a verb
// of handing over the word after the name is what was handed over, and after an article the
// word said again is a thing.
TEST(RedactorTest, CaselessSurnamesAndNamesSaidAgainComeOutAndThingsStay) {
    expectFindingsOfEach({
        {"the driver dravelko was cheating and dravelko okrendu said so",
         "person[2,3)'dravelko'r0 person[6,8)'dravelko okrendu'r0 "},
        {"the driver dravelko was cheating so we bought dravelko jollof from the market",
         "person[2,3)'dravelko'r0 person[8,9)'dravelko'r0 "},
        {"the driver dravelko was cheating so i showed dravelko tiktok the other day",
         "person[2,3)'dravelko'r0 person[8,9)'dravelko'r0 "},
        {"me and velkira went to the fair and velkira also won a prize",
         "person[2,3)'velkira'r0 person[8,9)'velkira'r0 "},
        {"me and velkira went out and velkira came back late", "person[2,3)'velkira'r0 person[6,7)'velkira'r0 "},
        {"me and velkira went out and the velkira was shut", "person[2,3)'velkira'r0 "},
    });
}

// Without capitals the words after a title are a name only while they can be one: a second
// title stands outside it, and a pronoun's contraction, a word of talk or an honorific said to
// the one addressed, a count, and the possessive of a title or (after "the nurse") of a thing
// are the sentence going on. Names no list knows still come out whole around them.
TEST(RedactorTest, CaselessTitlesKeepTheSentenceOutOfTheName) {
    expectFindingsOfEach({
        // a second title between the word of address and the name
        {"the judge justice velmoran adjourned it", "person[3,4)'velmoran'r0 "},
        {"the officer pc dravenko stopped my son", "person[3,4)'dravenko'r0 "},
        {"my lawyer barr ozelle tavimbo filed it", "person[3,5)'ozelle tavimbo'r0 "},
        // contractions, words of talk and counts after a word of address
        {"the magistrate said sir you'll be remanded", ""},
        {"mr vandrel who'd been shouting sat down", "person[1,2)'vandrel'r0 "},
        {"bhai jaan sent the money", ""},
        {"officer abeg let me go", ""},
        // a given name that is also a second title or a cry elsewhere stays a name
        {"mr mang said no", "person[1,2)'mang'r0 "},
        {"paytm shows it sir twenty-five thousand paid", ""},
        {"my bà nội cooked for us", ""},
        {"uncle bab' dravuzi sorted the permit", "person[2,3)'dravuzi'r0 "},
        // a verb of the present after a title said as a noun, while a surname of that shape stays
        {"the district nurse comes mondays now", ""},
        {"the officer banks took my statement", "person[2,3)'banks'r0 "},
        // a court's or a hospital's word after a rank names the body
        {"the magistrate court staff said wait", ""},
        // possessives of a title, and of a thing after a title said as a noun
        {"doctor madam's phone was off", ""},
        {"the nurse desk's open all night", ""},
        {"we stayed at aunty zelvora's place", "person[4,5)'zelvora's'r0 "},
        // real names after titles stay whole
        {"dr van der melkor saw him", "person[1,4)'van der melkor'r0 "},
        {"nurse tavenna okribu came in", "person[1,3)'tavenna okribu'r0 "},
    });
}

// A word of endearment or a cry opening the sentence before who somebody is is said to the
// listener, and a creole's noun for a youngster after its "a" is that noun; neither is a name,
// while a word no list knows in the same frames still comes out.
TEST(RedactorTest, WordsOfAddressAndCreoleNounsInNameFramesStay) {
    expectFindingsOfEach({
        {"Sugar, he's my husband, he drove me here.", ""},
        {"Babe, she's my boss, so be polite.", ""},
        {"Bless, she's my youngest, she never sleeps.", ""},
        {"Pellaric, he's my husband, he drove me here.", "person[0,1)'Pellaric'r0 "},
        {"mi seh a yute did have di bag nuh mi", ""},
        {"a pickney did bruk di window pon di bus", ""},
        {"mi seh a pellaric did have di bag nuh mi", "person[3,4)'pellaric'r0 "},
    });
}

} // namespace
} // namespace vellacord


