#include <gtest/gtest.h>

#include <fstream>

#include "Platform/NaturalLanguage/NLTagger.hpp"
#include "TestSupport/TemporaryDirectory.hpp"

using platform::NameGazetteer;
using platform::NameGazetteerSources;
using platform::NLTag;
using platform::NLTaggedToken;
using platform::NLTagger;
using platform::NLTaggerError;
using platform::NLTaggerOptions;
using platform::NLTagScheme;
using platform::NLTokenUnit;
using platform::Utf16Range;

namespace {

const NLTaggerOptions namesOnly{.omitPunctuation = true, .omitWhitespace = true, .omitOther = true};

// "word/Tag" for every name word of the text.
std::vector<std::string> names(const std::string& text) {
    NLTagger tagger({NLTagScheme::nameType});
    tagger.setString(text);
    std::vector<std::string> result;
    for (const auto& token : tagger.tags(NLTokenUnit::word, NLTagScheme::nameType, namesOnly)) {
        if (token.tag != NLTag::otherWord) {
            result.push_back(tagger.string().substring(token.range) + "/" + platform::rawValue(token.tag));
        }
    }
    return result;
}

// Texts, each with the name words it must give.
struct NamesCase {
    std::string text;
    std::vector<std::string> expected;
};

void expectNamesOfEach(const std::vector<NamesCase>& cases) {
    for (const auto& c : cases) EXPECT_EQ(names(c.text), c.expected) << c.text;
}

void write(const std::filesystem::path& path, const std::string& contents) {
    std::ofstream(path, std::ios::binary) << contents;
}

} // namespace

TEST(NLTagger, TagsNamesByWordWithTheirContext) {
    expectNamesOfEach({
        // A title with its full stop is not part of the name, and does not end the sentence.
        {"I saw Dr. Okafor and Prof. Haddad today.", {"Okafor/PersonalName", "Haddad/PersonalName"}},
        // Possessives and hyphenated given names.
        {"We stayed at Anna's while Hyun-woo was away.", {"Anna's/PersonalName", "Hyun/PersonalName", "woo/PersonalName"}},
        // Capitalised words that are no names.
        {"I think God knows, and Mum said so on Monday in English.", {}},
        {"My dad had Parkinson's disease and Apple pie at Christmas.", {}},
        // A sentence's first word is no part of the name after it.
        {"Honestly Siobhan was great.", {"Siobhan/PersonalName"}},
        // An ordinary word opening the sentence before a request, across a word of endearment, is
        // who is spoken to.
        {"Autumn, love, tell the nurse. Favour, please sit. Hope, can you read this?",
         {"Autumn/PersonalName", "Favour/PersonalName", "Hope/PersonalName"}},
        // So is one before who it is, set in commas.
        {"Patience, my daughter, she reads it. Walker, the nurse, reckons so.",
         {"Patience/PersonalName", "Walker/PersonalName"}},
        // An ordinary word's possessive opening the sentence before papers of one's own, or "'s"
        // as "is" before who somebody is.
        {"Comfort's passport was taken. Patience's the one who rang.", {"Comfort's/PersonalName", "Patience's/PersonalName"}},
        // A word of greeting that is a given name too, after an owner's relative; a name joined by
        // "and" across a filler.
        {"I rang my sister Shalom. Me and Lupe and, uh, Hope were there.",
         {"Shalom/PersonalName", "Lupe/PersonalName", "Hope/PersonalName"}},
        // The same word as a place and as a person, told apart by the words around it.
        {"We flew to Jordan. Jordan told me to wait.", {"Jordan/PlaceName", "Jordan/PersonalName"}},
        // The next stop of a journey after "then"; somebody who moved in after it.
        {"We lived in Leeds, then Jordan, then Cairo.", {"Leeds/PlaceName", "Jordan/PlaceName", "Cairo/PlaceName"}},
        {"We lived in Leeds, then Jordan moved in with us.", {"Leeds/PlaceName", "Jordan/PersonalName"}},
        // Multi-word places, organisations by their words and by the verb before them.
        {"She moved from New York to the University of Leeds.",
         {"New/PlaceName", "York/PlaceName", "University/OrganizationName", "of/OrganizationName", "Leeds/OrganizationName"}},
        {"He worked for Tesco and then the BBC.", {"Tesco/OrganizationName", "BBC/OrganizationName"}},
        // Text without any capitals: known names, and ordinary words only after a verb or title.
        {"i asked mark and priya about leeds", {"mark/PersonalName", "priya/PersonalName", "leeds/PlaceName"}},
        {"my sister works in leeds and mr king told ngozi to wait",
         {"leeds/PlaceName", "king/PersonalName", "ngozi/PersonalName"}},
        // Other languages: German capitalises every noun, French opens sentences with short words.
        {"Gestern habe ich mit meiner Mutter und Anna in Berlin gesprochen, weil die Arbeit im Krankenhaus so "
         "schwer war und niemand Zeit hatte.",
         {"Anna/PersonalName", "Berlin/PlaceName"}},
        {"Je suis allée à Lyon avec mon amie Camille pour voir ma grand-mère, et nous sommes restées trois jours "
         "chez elle.",
         {"Lyon/PlaceName", "Camille/PersonalName"}},
        // Capitals for shouting are not acronyms.
        {"I WAS SO ANGRY, HONESTLY. We moved to the UK.", {"UK/PlaceName"}},
        // Names the lists lack are still names in the middle of a sentence.
        {"I met Xiaoming and Thandiwe in Harare.", {"Xiaoming/PersonalName", "Thandiwe/PersonalName", "Harare/PlaceName"}},
        // Contractions of pronouns, acronyms of things, brands as verbs, peoples and conditions.
        {"They'll say it. Who'd know? We’ve got an ISA and ADHD. She Facetimed the Kurds in Pashto. He had Crohn's for years.",
         {}},
        // Given names that are ordinary words: addressed, repeated, after a cue, before a relative.
        {"look, Mark, Hope said Hope would come. Summer's dad was called Storm.",
         {"Mark/PersonalName", "Hope/PersonalName", "Hope/PersonalName", "Summer's/PersonalName", "Storm/PersonalName"}},
        {"Hope is what we had. Patience was my key worker.", {"Patience/PersonalName"}},
        // Places after verbs of motion, after "St." and with a river's or lake's word.
        {"We drove to Reading, then up to St. Albans and along the Danube to Lake Titicaca.",
         {"Reading/PlaceName", "St/PlaceName", "Albans/PlaceName", "Danube/PlaceName", "Lake/PlaceName", "Titicaca/PlaceName"}},
        // Medicines and feasts no list knows, by the words around them; a person taken somewhere.
        {"Dad takes Zolvitra now, and they gave me Kendrimax and Ostrelin for the pain. I took Oyelaran to school.",
         {"Oyelaran/PersonalName"}},
        {"I take Zolvitra, and sometimes Kendrimax when my back aches. I take Ostrelin, and sometimes Tavita said no.",
         {"Tavita/PersonalName"}},
        {"Onwaka was the biggest festival in our town. Wallahi, Bilal told me everything.", {"Bilal/PersonalName"}},
        // A modal that is a name, somebody known by where they are from, an age after "only", and
        // an ordinary word that is a person only when the sentence goes on about "she".
        {"Will was at the hearing every day. Jack from the bakery sent flowers. Justice was only sixteen.",
         {"Will/PersonalName", "Jack/PersonalName", "Justice/PersonalName"}},
        {"Hope was gone after two weeks. Joy kept us going all winter.", {}},
        // A wish with a bare verb, a feast by its predicate, "auntie" as a title in lower case.
        {"Mercy help us, Navratri was always the busiest season. My auntie Folake put us up.", {"Folake/PersonalName"}},
        // A condition by its ending, a feast joined to one, and who did it after "represented by".
        {"She has Kawasaki's vasculitis. We kept Christmas and Matzah both. I was represented by Oyelaran.",
         {"Oyelaran/PersonalName"}},
        {"We went home for Pongal, and Tavita said she would stay till Dasara. In Ramzan we fasted.",
         {"Tavita/PersonalName"}},
        {"i was represented by ciaran at the tribunal", {"ciaran/PersonalName"}},
        // Ordinary words that no list knows as names are a body named by its work; a given name
        // before an ordinary surname stays a person.
        {"Harbour Watch stopped me twice last month.", {}},
        {"Dawn Walker rang me, then Chase Miller took the statement.",
         {"Dawn/PersonalName", "Walker/PersonalName", "Chase/PersonalName", "Miller/PersonalName"}},
        // Brands listed with commas in a sentence about doses or a pharmacy are medicines; people
        // listed so stay names when a pronoun or a person's cue stands by.
        {"Zentrol, Maxipren, Zentrol again, every six hours, and nothing worked.", {}},
        {"Duvaxil, Perocet, I tried both from the chemist.", {}},
        {"Kasimir, Oderin, they were there when the pharmacist came.",
         {"Kasimir/PersonalName", "Oderin/PersonalName"}},
        {"I told Mthunzi, Lwazi and the nurse that I took my tablets.", {"Mthunzi/PersonalName", "Lwazi/PersonalName"}},
        // "which" follows a thing; a dose after a strength makes a brand of the lists a medicine.
        {"I paid with Zelvora, which was a mistake. The Dolo six fifty tablets helped.", {}},
        {"I went with Zelvora, who was kind.", {"Zelvora/PersonalName"}},
        // After "in" a run of names nobody owns is a place.
        {"He drove a taxi in Abu Dhanaya for years.", {"Abu/PlaceName", "Dhanaya/PlaceName"}},
        {"Joy kept us fed all winter, she never complained.", {"Joy/PersonalName"}},
        // Without capitals, words no list knows acting as a person does; not after a determiner.
        {"ofentse was my caseworker and zanele from the church brought food", {"ofentse/PersonalName", "zanele/PersonalName"}},
        {"the kwaito music was my favourite and we played kwaito all night", {}},
        // Without capitals, a given name opening a clause beside a role or "there" and a
        // person's pronoun or deed; not where a word of the same spelling just goes on.
        {"we went to the centre and joy there helped me then daisy the clerk she took the papers",
         {"joy/PersonalName", "daisy/PersonalName"}},
        {"i was tired and honey my sister is only six", {"honey/PersonalName"}},
        {"amber from kinship care rang me and then lily from open arms came with me",
         {"amber/PersonalName", "kinship/OrganizationName", "care/OrganizationName", "lily/PersonalName",
          "open/OrganizationName", "arms/OrganizationName"}},
        {"the rain came and hope there faded and rose there waited for a bus", {}},
        // Abbreviated titles of the law and the forces are no part of the name after them.
        {"we will see atty dimaculangan and then supt okonjo about it",
         {"dimaculangan/PersonalName", "okonjo/PersonalName"}},
        // Without capitals, letters no language says as one word are an acronym, not a name.
        {"pwdc came to the house and bkkr rang me twice about the money", {}},
        {"the letter from gtll never came so ng went to ask them", {"ng/PersonalName"}},
        // A surname in the plural after "the" is the family; a plural of the dictionary or a
        // place is none.
        {"We lodged with the Okonkwos, and the Pereiras next door helped.",
         {"Okonkwos/PersonalName", "Pereiras/PersonalName"}},
        {"We saw the Maldives and the Greens won the seat.", {"Maldives/PlaceName"}},
        // "One" before a name set apart by a comma is "a certain".
        {"The agent, one Baker from the office, took my passport.", {"Baker/PersonalName"}},
        // A double-barrelled surname whose second half is a thing's noun.
        {"I asked Okafor-Grant about the letter.", {"Okafor/PersonalName", "Grant/PersonalName"}},
        // A creole's function words opening a sentence are no name.
        {"Di nurse tell mi seh Wanjiru gone.", {"Wanjiru/PersonalName"}},
        {"Di police, Corporal Otieno, box mi inna mi face.", {"Otieno/PersonalName"}},
        // An owner's word of a creole before the noun it owns.
        {"Mih cousin say Wanjiru gone.", {"Wanjiru/PersonalName"}},
        // Where one is, said out past it.
        {"We parked a camper out past Dunmorrow, near the creek.", {"Dunmorrow/PlaceName"}},
        // A region's article opening two words where one goes names the place.
        {"Our shed out past Te Korvana burned down.", {"Te/PlaceName", "Korvana/PlaceName"}},
        // A name set in commas after a body or place one is at is the town or quarter it is in;
        // not after somebody's noun, nor a given name one may speak to.
        {"My daughter is in Brennick College, Tolvane, and she likes it.",
         {"Brennick/OrganizationName", "College/OrganizationName", "Tolvane/PlaceName"}},
        {"We stay in Osmund Flats, Dravik side, near the school.",
         {"Osmund/PlaceName", "Flats/PlaceName", "Dravik/PlaceName"}},
        {"My worker from Harlow Clinic, Rebecca, came round.",
         {"Harlow/OrganizationName", "Clinic/OrganizationName", "Rebecca/PersonalName"}},
        {"We went to Brennick College, Maria, and then home.",
         {"Brennick/OrganizationName", "College/OrganizationName", "Maria/PersonalName"}},
        // A name the sentence opens "at" with, before who did something there, is that body; a
        // feast is a time.
        {"At Brask Koval they said it was the kidneys.", {"Brask/OrganizationName", "Koval/OrganizationName"}},
        {"At Orwen Tull in Maruvek, Dr Hale said surgery.",
         {"Orwen/OrganizationName", "Tull/OrganizationName", "Maruvek/PlaceName", "Hale/PersonalName"}},
        {"At Diwali they lit lamps outside.", {}},
        // Where one stays, said without a preposition.
        {"Before I stay Kelvaran, now we stay near the market.", {"Kelvaran/PlaceName"}},
        // A creole's "a" before a capitalised word is "in", but not after whom it says something of.
        {"Kerisha and mi did rent one flat a Lewisham, and she a Virgo.",
         {"Kerisha/PersonalName", "Lewisham/PlaceName"}},
        // Organisations with everyday names, by what they do and where people go.
        {"Mind paid for it after I went to Shelter and joined ACORN.",
         {"Mind/OrganizationName", "Shelter/OrganizationName", "ACORN/OrganizationName"}},
        // A word that is no name on its own inside a run that ends on a body's head; not a
        // paper's or a call's title.
        {"Rhian from the Newport Migrant Welcome Network rang, then we went to Christ the Saviour Clinic.",
         {"Rhian/PersonalName", "Newport/OrganizationName", "Migrant/OrganizationName", "Welcome/OrganizationName",
          "Network/OrganizationName", "Christ/OrganizationName", "the/OrganizationName", "Saviour/OrganizationName",
          "Clinic/OrganizationName"}},
        {"Someone sounded the Last Post at the gate.", {}},
        // The trades of a car business and an imaging practice end a body's name.
        {"We bought the car from Kwesi's Autos and had the scan at Pinewood Imaging.",
         {"Kwesi's/OrganizationName", "Autos/OrganizationName", "Pinewood/OrganizationName", "Imaging/OrganizationName"}},
        // Plural trades of a shop, a builder or a mill end a body's name too.
        {"I worked at Femi Brask Stores, then Varun Ishan Developers.",
         {"Femi/OrganizationName", "Brask/OrganizationName", "Stores/OrganizationName", "Varun/OrganizationName",
          "Ishan/OrganizationName", "Developers/OrganizationName"}},
        {"I worked at Kovac Plastics and then Corrigan Tull Avocats.",
         {"Kovac/OrganizationName", "Plastics/OrganizationName", "Corrigan/OrganizationName", "Tull/OrganizationName",
          "Avocats/OrganizationName"}},
        {"She sells fabric at Osmund Road Market by Tolvane Mall.",
         {"Osmund/OrganizationName", "Road/OrganizationName", "Market/OrganizationName", "Tolvane/OrganizationName",
          "Mall/OrganizationName"}},
        // A street one watches is a show named after it.
        {"The boys kept watching Halden Street and Mum watched Brimley Street every night.", {}},
        // After "the", a run that ends in an organisation's noun is the organisation, not whoever
        // it is named after.
        {"We filed it at the Amara Nwosu Family Court.",
         {"Amara/OrganizationName", "Nwosu/OrganizationName", "Family/OrganizationName", "Court/OrganizationName"}},
        // Two words joined by "and" after "the", or surnames one is or works at, are one firm or
        // house; people are shouted at.
        {"We were drinking outside the Fox and Lantern that night.",
         {"Fox/OrganizationName", "and/OrganizationName", "Lantern/OrganizationName"}},
        {"My solicitor is at Mwangi and Holloway now.",
         {"Mwangi/OrganizationName", "and/OrganizationName", "Holloway/OrganizationName"}},
        {"I shouted at Mwangi and Holloway in the hall.", {"Mwangi/PersonalName", "Holloway/PersonalName"}},
        // An ordinary word joined by "and" to a body ending in another finishes its name; one who
        // goes on to act is somebody.
        {"My uncle worked at Fenwo's Cash and Carry last spring.",
         {"Fenwo's/OrganizationName", "Cash/OrganizationName", "and/OrganizationName", "Carry/OrganizationName"}},
        {"I worked at Brask Holdings and Rose helped me.",
         {"Brask/OrganizationName", "Holdings/OrganizationName", "Rose/PersonalName"}},
        // What one attends by its name is a school, church or clinic; somebody's event is theirs.
        {"My niece attends Orwen, and we attended Dana's wedding.", {"Orwen/OrganizationName", "Dana's/PersonalName"}},
        // Where one was before being moved on is the body that moved one.
        {"I was at Orwen Tull, then they moved me to the ward.", {"Orwen/OrganizationName", "Tull/OrganizationName"}},
        // Where one cleans for a living is the employer.
        {"My brother cleans at Orwen Tull on weekdays.", {"Orwen/OrganizationName", "Tull/OrganizationName"}},
        // Where a titled person just named is at is their hospital or firm.
        {"Dr Hale at Orwen Tull said the scan was clear.",
         {"Hale/PersonalName", "Orwen/OrganizationName", "Tull/OrganizationName"}},
        // Where somebody of a trade is, named by people's names, is their firm.
        {"My solicitor's at Kovac Ferris, a woman called Dana.",
         {"Kovac/OrganizationName", "Ferris/OrganizationName", "Dana/PersonalName"}},
        {"The caseworker is at Corrigan Tull now.", {"Corrigan/OrganizationName", "Tull/OrganizationName"}},
        // A court named by its kind, a lab and a public school are bodies, with or without "the".
        {"Later the case moved to Brask Crown Court, and the lab, Orwen Medical Lab, lost the samples.",
         {"Brask/OrganizationName", "Crown/OrganizationName", "Court/OrganizationName", "Orwen/OrganizationName",
          "Medical/OrganizationName", "Lab/OrganizationName"}},
        {"Both girls are at Tolvane North Public now.",
         {"Tolvane/OrganizationName", "North/OrganizationName", "Public/OrganizationName"}},
        // Where one is taken, a run ending in the kind of a hospital or school is that hospital.
        {"They drove me to Amara Nwosu General that night.",
         {"Amara/OrganizationName", "Nwosu/OrganizationName", "General/OrganizationName"}},
        // The creoles' "an" joins names as "and" does, across a title; so does the speaker's
        // "me an".
        {"Me an Dorvin an Kelsoy an Miss Ulvina live near the market.",
         {"Dorvin/PersonalName", "Kelsoy/PersonalName", "Ulvina/PersonalName"}},
        {"Is Garvin an' him friend dem, Tremel Joss an' Bigsy, dem start it.",
         {"Garvin/PersonalName", "Tremel/PersonalName", "Joss/PersonalName", "Bigsy/PersonalName"}},
        // A name the speaker corrects to says the word corrected was one too.
        {"Mercy, no, Ulvina, sorry, Ulvina took the dog out.",
         {"Mercy/PersonalName", "Ulvina/PersonalName", "Ulvina/PersonalName"}},
        {"Tobs, well, Tobias Wren, he lent me the car.", {"Tobs/PersonalName", "Tobias/PersonalName", "Wren/PersonalName"}},
        {"Tobs, sorry, Tobias, he lent me the car. Vell, I mean Vellani, rang.",
         {"Tobs/PersonalName", "Tobias/PersonalName", "Vell/PersonalName", "Vellani/PersonalName"}},
        // A nickname of ordinary words, given by a naming verb before the real name.
        {"We call him \"Old Kettle\", but his real name is Dorvin Pell.",
         {"Old/PersonalName", "Kettle/PersonalName", "Dorvin/PersonalName", "Pell/PersonalName"}},
        // An ordinary word set off before owned kin with an adjective.
        {"Verity, my eldest daughter, she drives me.", {"Verity/PersonalName"}},
        {"Tavrin, that's me cousin, she rang. Hope, the ward nurse's son, he drove.",
         {"Tavrin/PersonalName", "Hope/PersonalName"}},
        // Who is thanked by name at a sentence's opening.
        {"Ravelle, thank you, see you next week. Thanks a million, Oskelva, I'll ring.",
         {"Ravelle/PersonalName", "Oskelva/PersonalName"}},
        // Straight after "the" or an owner's "one" of age or size, the one so described.
        {"Varsha, Tolan, and the small one Binku are all at school.",
         {"Varsha/PersonalName", "Tolan/PersonalName", "Binku/PersonalName"}},
    });
}

TEST(NLTagger, TitlesOfAddressAndThingsAfterTheStayOutsideNames) {
    expectNamesOfEach({
        // A title of another tongue, a role's label or an abbreviated title before a name stays
        // outside it; the name keeps its code.
        {"We ate with Kak Velira at noon. Kak Velira, Kak Mirah and me went.",
         {"Velira/PersonalName", "Velira/PersonalName", "Mirah/PersonalName"}},
        {"My neighbour, Ko Tun Aung, drove us.", {"Tun/PersonalName", "Aung/PersonalName"}},
        {"Tell Kaumatua Rewiha Tomoana the news.", {"Rewiha/PersonalName", "Tomoana/PersonalName"}},
        {"Barr. Olumide Tavake filed it. Call Atty. Quimbo about the lease.",
         {"Olumide/PersonalName", "Tavake/PersonalName", "Quimbo/PersonalName"}},
        {"Patient Velira Tavake is here. Engineer Okorie is asking again.",
         {"Velira/PersonalName", "Tavake/PersonalName", "Okorie/PersonalName"}},
        // A title people bear as a given name too is one before a single name, a title before two.
        {"Justice Morwenna Tavake sat alone.", {"Morwenna/PersonalName", "Tavake/PersonalName"}},
        {"Justice Tavake rang twice.", {"Justice/PersonalName", "Tavake/PersonalName"}},
        {"Oupa Dirkie Mabena fixed the fence.", {"Dirkie/PersonalName", "Mabena/PersonalName"}},
        {"Ask Oupa Dirkie about the fence.", {"Oupa/PersonalName", "Dirkie/PersonalName"}},
        // So are the family names "Ma" and "Ko" before a given name, and the given name "Aja".
        {"Ma Qiaolin runs the bakery. Ko Dae-rim sat by me.",
         {"Ma/PersonalName", "Qiaolin/PersonalName", "Ko/PersonalName", "Dae/PersonalName", "rim/PersonalName"}},
        {"My coworker Aja Brennick took my shift.", {"Aja/PersonalName", "Brennick/PersonalName"}},
        {"Don Aurelio Paredes walked us there. Don Aurelio walked back.",
         {"Aurelio/PersonalName", "Paredes/PersonalName", "Don/PersonalName", "Aurelio/PersonalName"}},
        // Without capitals too, a title that is no everyday word.
        {"the judge justice morwenna tavake adjourned it again",
         {"morwenna/PersonalName", "tavake/PersonalName"}},
        {"my lawyer barr olumide tavake said so", {"olumide/PersonalName", "tavake/PersonalName"}},
        // A word a woman's name ends with as often as a title follows it.
        {"Zubeda Begum sent the forms.", {"Zubeda/PersonalName", "Begum/PersonalName"}},
        // Titles and kin words said alone, with "-ji" or owning something, name nobody; after
        // another title the word is a name.
        {"Chacha-ji told us to wait. Kaumatua sat beside me all day.", {}},
        {"Manager Sahab's jeep came back.", {}},
        {"Uncle Col fixed the gate.", {"Col/PersonalName"}},
        // Feasts of the calendars of Nigeria and Bihar.
        {"Tavita took leave for Chhath, so the office was shut.", {"Tavita/PersonalName"}},
        // A call opening what is said, and voice assistants spoken to; a woman of the name is
        // somebody.
        {"He just yells, \"Oi, shift the bins, Tavish,\" and walks off.", {"Tavish/PersonalName"}},
        {"The kids ask Siri everything, and Alexa plays the songs.", {}},
        {"Alexa, my niece, fixed the phone. My niece Alexa rang twice.", {"Alexa/PersonalName", "Alexa/PersonalName"}},
        {"My daughter Alexa hates it when I ask Siri.", {"Alexa/PersonalName"}},
        {"I told Alexa to charge her phone before the drive.", {"Alexa/PersonalName"}},
        // Tagalog joins a thing, not a person, with "ng".
        {"Pasalubong ng Tita Velira, so sweet.", {"Velira/PersonalName"}},
        // A name after the person's article, or a given name joined to a common noun, is somebody;
        // inside a title it is not.
        {"Si Marivel ng payroll called me. The jeep ng Tomas is blue.",
         {"Marivel/PersonalName", "Tomas/PersonalName"}},
        {"We watched Sinag ng Gabi last night.", {}},
        // Straight after "the" with only a pause or a small word after: a thing or a body. A
        // place gone to, a family's noun, or an e-mail address spelled nearby keeps the name.
        {"Honestly the Tamsin Mela was like a circus. She kept the Brodie's in the fridge.", {}},
        {"We met at the Tamsin Mela, and then left.", {"Tamsin/PersonalName", "Mela/PersonalName"}},
        {"We rang the Tamsin family twice.", {"Tamsin/PersonalName"}},
        {"It's kak dot velira at mailbox dot com, and Kak Velira is me.", {"Kak/PersonalName", "Velira/PersonalName"}},
    });
}

TEST(NLTagger, BodiesMattersAndListedThingsInASubjectsSlotNameNobody) {
    expectNamesOfEach({
        // A body's act on one's account, at a sentence's opening or after a comma; what anybody
        // may do to a door, or a call back, keeps the person.
        {"Velbank reversed my debit twice, and then the rent bounced.", {}},
        {"Oh well, Torvane froze my account the same week.", {}},
        {"Tavi closed the door behind her.", {"Tavi/PersonalName"}},
        {"Tavi rang back the same afternoon.", {"Tavi/PersonalName"}},
        {"Mercy said no to the second loan.", {"Mercy/PersonalName"}},
        {"Tavi stopped paying the loan after March.", {"Tavi/PersonalName"}},
        // A given name of the lists, or a name with its surname, does these too.
        {"Bronwyn blocked my card before the trip.", {"Bronwyn/PersonalName"}},
        {"Honestly, Darnell cut my allowance that winter.", {"Darnell/PersonalName"}},
        {"So Keisha Okafor froze the account in March.", {"Keisha/PersonalName", "Okafor/PersonalName"}},
        {"So Mercy Tuvalesi froze my account, she had the card.", {"Mercy/PersonalName", "Tuvalesi/PersonalName"}},
        // So does a name any list holds, and a name of no list doing what a person does to an
        // account as well.
        {"Honestly, Priya stopped the transfer before the hearing.", {"Priya/PersonalName"}},
        {"Tovrin closed the account after the divorce.", {"Tovrin/PersonalName"}},
        // What is done to a card or a number; somebody is linked to a gang.
        {"Actually Velcard was not linked, and the clerk shrugged.", {}},
        {"Velcard was linked to my old number, the clerk said.", {}},
        {"Tavi was linked to the gang, the police said.", {"Tavi/PersonalName"}},
        // A matter said to be easy or enough, the whole plan, or one's thing; a person is easy
        // to talk to, one's only friend or one's cousin.
        {"Zorbly is not easy at all, what with the fees.", {}},
        {"Skelvo was the whole plan back then.", {}},
        {"Brevvy's my thing, every Saturday. Kelvo's never enough to cover rent.", {}},
        {"Tavi is not easy to talk to.", {"Tavi/PersonalName"}},
        {"Tavi was the only friend I had there.", {"Tavi/PersonalName"}},
        {"Tavi's my cousin from the coast.", {"Tavi's/PersonalName"}},
        // A town said to be the whole plan stays the town.
        {"Ballarat was the whole plan, then the job fell through.", {"Ballarat/PlaceName"}},
        // A country said to be easy, after a comma; a body's act after a word opening what one
        // says, without capitals.
        {"Zorvenia is expensive, Canada is easy, the agent kept saying.", {}},
        {"i mean kestrow sent the notice twice and nobody read it", {}},
        // A plural no list holds as a name, before a verb of the plural, is a people; a given
        // name ending in "s" takes the verb of one.
        {"Torvans always bring food to the camp.", {}},
        {"Marcus always brings cake to the camp.", {"Marcus/PersonalName"}},
        // A list item beside a word with a digit inside or a language is a thing of that kind;
        // a list of people, or of people beside a people's word, stays people.
        {"Zeto, Airo, 4tel, they all have my number.", {}},
        {"Welsh, Torvish, some Gaelic, we spoke the lot at home.", {}},
        {"Tavi, Mercy, they all came round.", {"Tavi/PersonalName", "Mercy/PersonalName"}},
        {"Tavi, Orla, Welsh people, they all came.", {"Tavi/PersonalName", "Orla/PersonalName"}},
        // A list closed by the kind of thing its items are; a kind of person keeps them people.
        {"Tovak, Kelvo, whichever party, the roads stay broken.", {}},
        {"Tavi, Mercy, whichever cousin, somebody has to ring.", {"Tavi/PersonalName", "Mercy/PersonalName"}},
        {"Tavi, Orla, whichever kids were home.", {"Tavi/PersonalName", "Orla/PersonalName"}},
        // A word said aloud in capitals, or a people after a name, says nothing of a list.
        {"I told Kemba, OK, you win this one.", {"Kemba/PersonalName"}},
        {"There was Kemba, Yoruba, very quiet, and she helped me.", {"Kemba/PersonalName"}},
    });
}

TEST(NLTagger, ThingsAreReadBySlotOfTheirKindNotAsPeople) {
    expectNamesOfEach({
        // A song whose title opens with an ordinary "-ing" word, playing; a visit is to somebody.
        {"Dimming Velora was playing at the wedding.", {}},
        {"dimming velora was playing at the wedding and i cried", {}},
        {"Visiting Orla was hard that winter.", {"Orla/PersonalName"}},
        // A show by its remote, its episodes, or its time on the air; a given name alone learnt
        // from or on the phone is somebody.
        {"Gran fumbles with the remote for Tarrin Bay Nights now.", {}},
        {"I watched every episode of Brask Hollow before the hearing.", {}},
        {"Velmont Rise was on when the police knocked.", {}},
        {"We learnt English off Harrow Watch reruns. Like off Dunmere Yard, he said.", {}},
        {"We learnt English off Maeve, honestly.", {"Maeve/PersonalName"}},
        // A title may open the show's name where only a show stands.
        {"We learnt English off Father Tarrow reruns.", {}},
        // Teams, one against the other; two given names against each other are two players.
        {"A brawl broke out at the pub, Corvale against Tenbury, and somebody threw a glass.", {}},
        {"It was Orla against Maeve in the final.", {"Orla/PersonalName", "Maeve/PersonalName"}},
        {"a brawl broke out when chelsea against corvale came on and one fan threw a bottle", {}},
        // A car by its colour or age after its owner, or a bus after its make; "the old Orla" is
        // who she was.
        {"He parked his old Velsa behind the shop. They saw a blue Rennet outside.", {}},
        {"My uncle met us with his Tarvo bus at the station.", {}},
        {"The old Orla would have laughed at that.", {"Orla/PersonalName"}},
        // What one drinks, mixes in, takes a measure of or goes without.
        {"Her advice: cut back on the Fizzlo. A neighbour said mix it with Lacavo.", {}},
        {"Give her a bit of Lucavex. No salt, no Kemmi, no palm oil. No Brumo, plenty water.", {}},
        {"No Tovenu, no party, that's what they said.", {"Tovenu/PersonalName"}},
        {"no salt no tovenu came today", {"salt/PersonalName", "tovenu/PersonalName"}},
        {"Gran says to lay off the Dr Fizzby.", {}},
        // What somebody is only or still on until a time is a remedy.
        {"I'm just on Panvo Forte for now. She was still on Tarvex since the op.", {}},
        // A firm delivered for or bought from, and a brand before what it sells.
        {"I do deliveries for Zoomeat most nights. The church gave us gift cards for Korvik.", {}},
        {"We lived off Bremco tins for three months. It was one Tarvo Deal bag of nappies.", {}},
        {"The deliveries for Maeve came late, so Tomas rang.", {"Maeve/PersonalName", "Tomas/PersonalName"}},
        // A shop gone into for something, not a town stayed in for a while.
        {"I was only in Brenmart for a pasty, and the guard swore.", {}},
        {"We stayed in Tarvoville for a week.", {"Tarvoville/PlaceName"}},
        // Capital letters before a scheme's house; with its number the house is an address's.
        {"The TRV house was given to someone else.", {}},
        {"It was TRV house three three eight, Velnagar.", {"TRV/PlaceName"}},
        // A people one is from on one side of the family, or a crew one belongs to; a given
        // name there is a relative.
        {"Kelani on Dad's side, Irish on Mum's, that's us.", {}},
        {"Goodbye to the whole Vanu-Tekki crew, eh. We are from the hills, Patvar community.", {}},
        {"Orla on Dad's side came over too.", {"Orla/PersonalName"}},
        // A country's name after a people's prefix, said of a crew; the country gone to stays.
        {"So long to the whole Ke-Fiji crew. We picked apples with a crew of Ke-Fiji fellas.", {}},
        {"We flew to Fiji, crew and all.", {"Fiji/PlaceName"}},
        // A word joined by "and" to a people's word, or said of somebody as one is of another.
        {"Being Samoan and Marvika we've both been tested.", {}},
        {"Our aunt is Kikuyu and our uncle is Dara, so we speak both.", {"Dara/PersonalName"}},
        {"Samoan and Tavita came to the house. She's Samoan, and her name is Orla.",
         {"Tavita/PersonalName", "Orla/PersonalName"}},
        {"My uncle's Tavita, Nana's half Samoan.", {"Tavita/PersonalName"}},
        // The other side of the family named by a people's word makes the first side a people.
        {"Kelvani Reef Islander on my father's side, Filipino on Mum's, and nobody asked.", {}},
        // A service named by an everyday word and the last word of a service's name; a given name
        // so made is in the lists.
        {"I rang Lanternline late one night. I rang Harvestlink about the payment.", {}},
        {"Orla rang Madeline late one night.", {"Orla/PersonalName", "Madeline/PersonalName"}},
        // A paper by its copy or what it is linked with, a remedy by its strength and how often,
        // or by the complaint it is for; a given name is somebody who had something for company.
        {"They asked Tarvadh copy also. The phone linked with Tarvadh was my son's.", {}},
        {"Doctor started Velcomet 500 twice daily, then Parvocid 40 before breakfast.", {}},
        {"Mum had Brevlo Ostrex for the knees and Orla for company.", {"Orla/PersonalName"}},
        // A remedy weighed or asked about where the talk is of medicine; a given name there got
        // better or was asked after.
        {"My brother said Drovanex is better, though the nurse wants the tablets first.", {}},
        {"my brother said drovanex is better though the nurse wants the tablets first", {}},
        {"My cousin said I should ask the doctor about Zentravo before surgery.", {}},
        {"My brother said Maeve is better now, the doctor is happy.", {"Maeve/PersonalName"}},
        {"My cousin said I should ask the doctor about Orla before the visit.", {"Orla/PersonalName"}},
        // The same slots with somebody in them: who one relies on, who was on the line, a full
        // name against a team, company one mixes with, a relative called by name.
        {"I'm still on Ruth for now, she drives me.", {"Ruth/PersonalName"}},
        {"i'm still on ruth for now she drives me", {"ruth/PersonalName"}},
        {"Orla Brennick was on when I rang the station.", {"Orla/PersonalName", "Brennick/PersonalName"}},
        {"We learnt English off Maeve Tollan, honestly.", {"Maeve/PersonalName", "Tollan/PersonalName"}},
        {"It was Orla Brennick against Tenbury in the end.",
         {"Orla/PersonalName", "Brennick/PersonalName", "Tenbury/PersonalName"}},
        {"Lay off Tavessa, she told him.", {"Tavessa/PersonalName"}},
        {"Mix it with Tomas and the boys, she said.", {"Tomas/PersonalName"}},
        {"We saw a bit of Orla at the fair.", {"Orla/PersonalName"}},
        {"My nan is Tavessa, my grandad is Samoan.", {"Tavessa/PersonalName"}},
        {"I do deliveries for Mrs Tavenor on Sundays.", {"Tavenor/PersonalName"}},
        {"She said Maeve is better now, the nurse is happy.", {"Maeve/PersonalName"}},
    });
}

TEST(NLTagger, CapitalisedWordsThatNameNobodyAreNoNames) {
    expectNamesOfEach({
        // Interjections and words of address among friends opening a sentence.
        {"Ja, Thabo was there. Ag, it was nothing. Mate, Tane's van was gone.",
         {"Thabo/PersonalName", "Tane's/PersonalName"}},
        {"Chale, Kofi stayed home, Sah. Sige, Bredda, I'll go.", {"Kofi/PersonalName"}},
        {"chale kofi stayed home sah", {"kofi/PersonalName"}},
        {"Sawa, Tavita, we can go. Sasa, the rain stops at noon. Haiya, so late already.",
         {"Tavita/PersonalName"}},
        // Māori words of family and tribe that New Zealand English says with a capital.
        {"Whānau came first, and the Iwi helped Tavita with the Mahi.", {"Tavita/PersonalName"}},
        // Greetings and exclamations, nationals in the plural, and offices of South Asian villages.
        {"Bula, Tavita, the Brits helped, and Sarpanch ji sent Maulvi Korvesh.",
         {"Tavita/PersonalName", "Korvesh/PersonalName"}},
        {"Then Wahala came when Numberdar Velise left, alamak.", {"Velise/PersonalName"}},
        // A word run into digits is an amount; a letter alone before the word spelling it is a letter.
        {"It was R350 each, Tavita said, and it is T for Tamber, then V as in Velmo.", {"Tavita/PersonalName"}},
        // Two ordinary words joined by "and" are a service's name, while a given name beside "and I"
        // or after a kin word stays one.
        {"I posted the papers to Work and Housing. My wife Faith and I stayed. Hope and Tavita came.",
         {"Faith/PersonalName", "Hope/PersonalName", "Tavita/PersonalName"}},
        // Kin words and words for the doctor or the lawyer, alone or before a name.
        {"Ammachi cooked, Wakili Korvesh filed it, and Musawo said, Beta, sit down.", {"Korvesh/PersonalName"}},
        // The familiar "Ah" before a kin word calls a relative; before a given name it is part of it.
        {"My Ah Ma rang, and Ah Kwek said no.", {"Ah/PersonalName", "Kwek/PersonalName"}},
        // A word just before the police or the council serves a place, not a person.
        {"Sergeant Velise said Korvie police would ring.", {"Velise/PersonalName"}},
        // Services driven by their brand; a person driven somewhere stays one.
        {"We were riding Zarvo and Kellit all weekend, and I drove Sam to the station.", {"Sam/PersonalName"}},
        // A department of state named for the affairs it keeps.
        {"I queued at Civil Affairs at dawn, and Veterans Affairs wrote to me.", {}},
        // A word no list knows taken with a lower-case thing.
        {"I took some herbal tea and Velmorin, and Sipho said sleep.", {"Sipho/PersonalName"}},
        // A medicine as the topic before its taker and verb.
        {"Abeg, na Durotrex I dey take for the pain.", {}},
        // One more medicine added after a clause that takes one; somebody who comes then stays one.
        {"Okay, Brelvo I took, then Kesimar, but no. Okay, Velto I am taking daily, with Durakin also.", {}},
        {"Okay, Brelvo I took, then Tavita came.", {"Tavita/PersonalName"}},
        // One more medicine joined to one taken.
        {"She is taking Dravox and also that Pelmir, both at night.", {}},
        // One joined by "and then" to a medicine taken, doing nothing itself; a nurse set apart.
        {"I take Velbrin for the fever and then Korzep at night.", {}},
        // What one is told to try for somebody, and the next said for another; not one asked.
        {"She said try Velbrin for me and Korzep for her. Try Tavita, she knows.", {"Tavita/PersonalName"}},
        {"She gave me Velbrin, then Tavita, the nurse, said rest.", {"Tavita/PersonalName"}},
        // Feasts after "during" and before a noun of worship.
        {"During Kalotsav we cooked for everyone, and we met at the mosque for Zuhrat prayer.", {}},
        // A run ending in a feast's word is the feast; a surname that is one still names its bearer.
        {"We cooked for Korvi Chaturthi, and Velam Raya also we visit. Tavita Muharram came by.",
         {"Tavita/PersonalName", "Muharram/PersonalName"}},
        // A feast of words no dictionary holds waited for before a new clause, or one more after a
        // feast just said; somebody set in apposition stays a name.
        {"We moved after Korva Tesh, the shop shut. Christmas we worked, then Velam Rai also passed.", {}},
        {"I moved in after Tavita Mele, the nurse, left.", {"Tavita/PersonalName", "Mele/PersonalName"}},
        // A day waited for after "after" or "till" where the clause ends or its subject follows,
        // and one after "every"; a person who leaves after somebody else does.
        {"After Varunotsav we will go, they said wait till Pelthani, and we fast every Morvadi.", {}},
        {"We left after Tavita came home.", {"Tavita/PersonalName"}},
        // One waited for "at least" or till it ends, and one had for the first time, is a day or a
        // season too.
        {"Stay until Varunotsav at least, sign before Pelthani finishes, it was our first Morvadi here.", {}},
        {"The court sits in the month of Kelvashan.", {}},
        // A word before a day of the week names the day.
        {"Tavita came by the house Velmar Tuesday, and Sefo came Wednesday. Where were you Korvish morning?",
         {"Tavita/PersonalName", "Sefo/PersonalName"}},
        // "for" or "before" opening a clause whose own subject follows the run dates it; somebody
        // cooked for inside a clause, or a given name after "after", stays one.
        {"We are Velsari, and, um, for Kalvorin my mom still cooks. Before Tarvesh our kids fast.", {}},
        {"I cooked for Tavita my sister. After Maria we ate.", {"Tavita/PersonalName", "Maria/PersonalName"}},
        // Medicines counted, bought, given with their strength or taken after "the"; a person
        // met at a time.
        {"I took two Velparin, then go and buy Zortacil, and she gave Brelvo six fifty and water.", {}},
        {"They said take the Dorvane after food, and at six Tavita rang.", {"Tavita/PersonalName"}},
        // What is prayed without "to" or "for", done or celebrated, and a run ending in a noun of
        // worship, are rites, also where the same word names somebody; somebody done a favour or
        // prayed for stays one.
        {"We prayed Velrah at dawn, we used to do Korvath together, and she did Tarvesh Puja.", {}},
        {"My cousin Tavita came, and she did Tavita Puja at home.", {"Tavita/PersonalName"}},
        {"I did Tavita a favour, and we prayed for Sione. What did Losa say? I prayed Mele would come.",
         {"Tavita/PersonalName", "Sione/PersonalName", "Losa/PersonalName", "Mele/PersonalName"}},
        {"They celebrated Mele in the church, and she's Grace too, like her gran.",
         {"Mele/PersonalName", "Grace/PersonalName"}},
        // What a group is, kinds to choose from, what one is as another is, and a word listed with
        // a language are peoples, faiths and languages.
        {"We are Velsari, they asked if you are Zorvan or Mekhti, she's Tarvish also, and I spoke English or "
         "Kelthi.",
         {}},
        {"They asked, you are Zorvan or Mekhti, and I said neither.", {}},
        {"The Kenyans and the Velmians, the Zulu people, the Korvis, all of us were there.", {}},
        {"The Okonkwos and the Tavakes were there.", {"Okonkwos/PersonalName", "Tavakes/PersonalName"}},
        {"They're Sione and Losa, my kids, and she's Tavita also known as Tavi. We're Mele, Sefo and Ana.",
         {"Sione/PersonalName", "Losa/PersonalName", "Tavita/PersonalName", "Tavi/PersonalName", "Mele/PersonalName",
          "Sefo/PersonalName", "Ana/PersonalName"}},
        {"In English, Tavita means the sea, and I taught English and Sione helped.",
         {"Tavita/PersonalName", "Sione/PersonalName"}},
        // A feast's day said as what a day is, a feast's name after its small word, a run
        // opening the sentence before its year, and a feast waited since before who had it.
        {"Saturday is Velrah, they came after Eid ul Korvath, and since Tarvesh he's had a fever.", {}},
        {"Korvath Tarvesh that year I was home. During Velkor Tarvi, Sefo came.", {"Sefo/PersonalName"}},
        // A capitalised word before a lower-case noun that ends its phrase is a kind of it; a name
        // before a verb, or after a verb taking a bare one, stays a name.
        {"She used that Velzu balm, the Korvath test came back, and it's a Tarvesh ulcer.", {}},
        {"Tavita came back, we let Sione sleep, and she gave Losa money.",
         {"Tavita/PersonalName", "Sione/PersonalName", "Losa/PersonalName"}},
        // A given name alone after "the" before a verb or a pause is a thing named so, unless
        // where or who it is follows; a possessive owned or got alone is a condition.
        {"I never touched the Gemma, it was dented, and the Tessa was fine.", {}},
        {"The Tessa case was closed, we met the Gemma from next door, and I saw the Nadia, the one from church.",
         {"Tessa/PersonalName", "Gemma/PersonalName", "Nadia/PersonalName"}},
        {"You've got Velkor's, mate, and it's for my Korvath's, eh.", {}},
        {"The Tavita I knew was kind, the Sione kids came, and my Losa's at school.",
         {"Tavita/PersonalName", "Sione/PersonalName", "Losa's/PersonalName"}},
        // An organisation's own noun after "the", a noun of worship alone, and what is started
        // as the clause ends.
        {"The Police rang me back, we said the Lord's Prayer, and she should start Velzor.", {}},
        // What one takes is hers; a filler or a brand of the dictionary leaves a list of things as it is.
        {"Granny takes her Velto and bush tea, and him rush mi go inna him Korvetta.", {}},
        {"She was on Velto and, uh, Zorvane, and I was on Tylenol and Kelvix.", {}},
        // A request to take opens the sentence before what is taken, or who.
        {"Take Velto already. Take Tavita home now.", {"Tavita/PersonalName"}},
        // A title joined by "and" to a name stays a title; a quotation opens as a sentence does,
        // unless it quotes one word.
        {"Ate Mele and Kuya Sefo met us.", {"Mele/PersonalName", "Sefo/PersonalName"}},
        // The names of an oath are not taken up by the name of the one it is said to.
        {"Jesus, Mary and Joseph, Sefo, I never touched it.", {"Sefo/PersonalName"}},
        {"He said, 'Come on, Sefo, and sit.' I shouted 'Grace!' and she turned.",
         {"Sefo/PersonalName", "Grace/PersonalName"}},
        // Runs of such words bought, taken, dosed, studied or waited for.
        {"Go and buy Velparin and Zortacil. Brelvo Zantrex, two tablets. I did a Kelvo Tarvi course.", {}},
        {"Before Kurvo-el-Tashi, um, they said it is, um, Marvel-Tessin, as per Ghanacard.", {}},
        // A body with a plural verb, a word shouted alone, a time said with "when".
        {"Velmark were involved. Haiyo! The pain. Pelthani was when it started.", {}},
        {"Tavita and Losa were there.", {"Tavita/PersonalName", "Losa/PersonalName"}},
        // A request to reach somebody opens the sentence; a blood genotype's letters name nobody.
        {"Reach my cousin on this line. My genotype is AS, and the baby has sickle cell, SS.", {}},
        {"Reach Tavake on this line, she is at the shop.", {"Tavake/PersonalName"}},
        // A month before the day of it is a date after any cue; "first" may be the adverb.
        {"My case was moved to June ninth, and the next one was moved to May 3rd.", {}},
        {"I asked June first, and April said no.", {"June/PersonalName", "April/PersonalName"}},
        // A town after a place's preposition is not the subject of the plural verb after it.
        {"My cousins in Tamworth are fine, and the aunties from Tamworth were kind.",
         {"Tamworth/PlaceName", "Tamworth/PlaceName"}},
        // A word no given-name list holds opening a sentence before a comma is an interjection,
        // unless a role in apposition, a list of names or a quotation said to somebody follows it.
        {"Zarvoh, the queue was long. Brakka, then the Officer say come. Zarvoh, that's how he greeted us.", {}},
        {"Velkoh, that's my husband.", {"Velkoh/PersonalName"}},
        {"Velkoh, beta, tell the nurse what happened.", {"Velkoh/PersonalName"}},
        // An article and a relative's or a role's noun set off after the word say who it is; a
        // thing's noun there leaves it an interjection.
        {"Korvane, a neighbour, took the kids. Brelka, an old friend, came. Tamsu, a church volunteer, rang.",
         {"Korvane/PersonalName", "Brelka/PersonalName", "Tamsu/PersonalName"}},
        {"Velto, a blood thinner, every night. Zarvoh, a long story, that was.", {}},
        // So is a given name of the reviewed list before a clause of other people, unless a
        // pronoun there takes it up.
        {"Sia, the queue was long. Mah, the police took her phone.", {"Mah/PersonalName"}},
        // A word asked on its own; one the text names elsewhere stays a name.
        {"Hor? The magistrate was vex.", {}},
        {"Korvin? No, Korvin was not there.", {"Korvin/PersonalName", "Korvin/PersonalName"}},
        {"Velkoh, the nurse's son, came. Brakka, Losa and Tavita went. I said, \"Korvin, just leave it.\"",
         {"Velkoh/PersonalName", "Brakka/PersonalName", "Losa/PersonalName", "Tavita/PersonalName",
          "Korvin/PersonalName"}},
        // What a sentence takes up by "that's what", a word joined to a counted thing, one owned,
        // a service one is on, and a season after a preposition of time or before "time".
        {"Zentro and Brakka, that's what I took. Velkor and a Zimmo, then.", {}},
        {"She drove us in her Korvetta. I'm on Brakko too. We met after Velkotsa, and round Tarvik.", {}},
        {"Tarvik time I was home, so Tavita looked after Velkoh and the police called on Korvin.",
         {"Tavita/PersonalName", "Velkoh/PersonalName", "Korvin/PersonalName"}},
        // A subject that rejects or won't pay, or sends a letter or a text, is an agency; people
        // send and pay too.
        {"Velcorp rejected the claim, but Zarvo won't pay anything, and Brakko sent an SMS.", {}},
        {"Tavita sent me a text, and since Korvin and I split up it has been hard.",
         {"Tavita/PersonalName", "Korvin/PersonalName"}},
        {"Tavita sent the money and Korvin paid the rent.", {"Tavita/PersonalName", "Korvin/PersonalName"}},
        {"Velcorp said I wasn't eligible, and Zarvo cut the phone off. Korvin said he was sorry.",
         {"Korvin/PersonalName"}},
        {"Velcorp covers some of it, and Zarvo keeps charging me. Korvin covered for her.", {"Korvin/PersonalName"}},
        // What something is said to be by "what" or "all", and what is used; a name is what one is called.
        {"Zorvane is what the doctor wants. We use Velto because it is cheap.", {}},
        {"Tavita is what everybody calls me. Velto is how they found us. Zarvocom was the only card I had.",
         {"Tavita/PersonalName"}},
        // An ordinary word that speech seldom writes as a name opening a sentence with a verb.
        {"Bread went up again at the shop. Fuel goes up every week.", {}},
        // What is watched on a screen; somebody watched doing something.
        {"We watched Velto with the kids, and I watched Tavita leave.", {"Tavita/PersonalName"}},
        // A word before a condition's noun, and a possessive one is diagnosed with.
        {"My son has Korvath disease, and she was diagnosed with Ulvens's last year. Velkor's runs in my family.", {}},
        {"Grandad had Velkor's his whole life, and Sefo had Tavita's car.", {"Sefo/PersonalName", "Tavita's/PersonalName"}},
        {"The nurse said the Brenholt test came back fine, and the Kelvin score was low.", {}},
        // A language spoken or named before "one", what is eaten or drunk, a service one is on,
        // an interjection before a thing and a list; a kin title that is a verb too.
        {"I speak Velsani, and the Korvish one came. I've been drinking Zorvel and eating, uh, Brakkon mostly.", {}},
        {"He drank Velto Brakk every night.", {}},
        {"Ate Mirela processed my papers.", {"Mirela/PersonalName"}},
        {"I found the form on Portal. Zarvoh, the pain, and the tablets did nothing.", {}},
        // A brand with a capital inside is an app one has or messages with, unless it is gone
        // to or rung.
        {"She doesn't have ChatLoop, so ChatLoop me, and I paid with the PayKora.", {}},
        {"I went to StepRight for advice and rang DebtWise.",
         {"StepRight/OrganizationName", "DebtWise/OrganizationName"}},
        // Surnames joined by a hyphen that one has or is diagnosed with, and a plural's possessive
        // before a condition's noun, are a condition; somebody gone with is a person.
        {"I've got Korvath-Ulmer left over, with the Ulvens' disease. I went with Tavita-Losa.",
         {"Tavita/PersonalName", "Losa/PersonalName"}},
        // A word spelling a letter out, and a letter marking which ward or block; a relative's
        // initial stays a name.
        {"They kept him in ward K for a week. It ends in R, R for Rodrigo. My cousin J came.", {"J/PersonalName"}},
        // A surname-list word after "the" that no organisation's slot follows; a relative's noun
        // with a capital.
        {"Mum told us about the Gundagai, and if the Gundagai lives near. Madam, Baby is not feeding well.", {}},
        // A holy title and a name opening a sentence before a comma are called on; a titled
        // person taken up by "she" is somebody.
        {"Saint Velkor, patron of travellers, that's who she prayed to. Oh Lord Tavo, they took it all.", {}},
        {"Mother Losa, I prayed. Mother Agnes, she ran the home.", {"Agnes/PersonalName"}},
        // Who is prayed to, believed in or hailed is called on; somebody spoken to is a person.
        {"We prayed to Saint Velkor every night, my son believes in Tavo, and I kept saying Hail Losa.", {}},
        {"I talked to Tavita every night.", {"Tavita/PersonalName"}},
        // Two ordinary words run together in mid-sentence are a firm's name, unless joined to a
        // person's.
        {"I rang them, but Carelink closed the account. We met Tavita and Kindheart there.",
         {"Carelink/OrganizationName", "Tavita/PersonalName", "Kindheart/PersonalName"}},
        // A feast alone or the rest of its name after hyphens; a medicine by what it is for or
        // given with some other thing; a course of any words.
        {"We were home for Holi, then Eid-ul-Zorat came. They gave Velparin and some syrup.", {}},
        {"Only Brelvo for the fever. I did a Mele Tavita course.", {}},
        // A medicine one is on, a feast named after somebody, a saint or a holy name called on.
        {"I'm on the Zorvane now. Guy Tavake's Day was fun. Saint Tavita, I swear. Mele, Lord, the line was long.", {}},
        // A rank said by its letters is a title.
        {"DS Tuilagi rang me.", {"Tuilagi/PersonalName"}},
        // Somebody the police are called on is no app one is on.
        {"They rang the cops on Tavake.", {"Tavake/PersonalName"}},
        // A name in commas after a phrase opening with somebody's role is who that is.
        {"My worker from the office, Cheyenne, came with me.", {"Cheyenne/PersonalName"}},
        // An oath of knowing, but a person who knows why something happened.
        {"Mercy knows why, but the bus never came.", {}},
        {"Mercy knows why she left.", {"Mercy/PersonalName"}},
        // A word speech writes in lower case knows nothing before a whole clause; a given name does.
        {"Goodness knows where the money went after that.", {}},
        {"Grace knows where we stayed.", {"Grace/PersonalName"}},
        // Paperwork that falls due or comes in the post; a person who comes in the afternoon.
        {"Bill was overdue again, so I rang them.", {}},
        {"Grace came in the afternoon with the kids.", {"Grace/PersonalName"}},
        // Two dictionary words run together name a service; an unknown name acts as a person.
        {"Carelink stopped answering the phone after March.", {}},
        {"Zanele stopped answering the phone after March.", {"Zanele/PersonalName"}},
        // An event is a big deal; a person is a big help.
        {"Ravashi is a big deal in our town.", {}},
        {"Ravashi is a big help to her mother.", {"Ravashi/PersonalName"}},
        // A sum that something came to; a person who came to see us.
        {"Bill came to nine hundred pounds in the end.", {}},
        {"Grace came to see us on Sunday.", {"Grace/PersonalName"}},
        // A request to get in touch is no part of the name after it.
        {"Phone Leilani Kahale, she has the keys.", {"Leilani/PersonalName", "Kahale/PersonalName"}},
        // A condition named after somebody, by its stage.
        {"The neurologist thinks it is advanced Huntington's now.", {}},
        // A feast's night after its name, and an event that is on; a person who is on the line.
        {"Tane Mahuta night is when the whole marae cooks.", {}},
        {"Rongoa was on, so the office was shut.", {}},
        {"Fatima was on, so I hung up.", {"Fatima/PersonalName"}},
        {"I saw Kwame Mensah day after day at the clinic.", {"Kwame/PersonalName", "Mensah/PersonalName"}},
        // A currency counted in hundreds or thousands.
        {"We paid two hundred Cedis for the form.", {}},
        // An exclamation or greeting before a form of address; a name answered before "sir".
        {"Ram Ram, sir, the pressure was high all week.", {}},
        {"Ayy, Your Honour, I never touched it.", {}},
        {"Kemi, sir.", {"Kemi/PersonalName"}},
        // What somebody owns that no list knows is a thing.
        {"My Ghanacard is in the drawer.", {}},
        // Ordinary words ending in a role, or after a title, name a role.
        {"The Night Manager and the Senior Nurse Practitioner told me.", {}},
        // Without capitals, an acronym of a thing, and a medicine taken after "the".
        {"the esl class starts at nine", {}},
        {"she took the tylenol before bed every night", {}},
        // A word no list knows after "the" is a thing kept or acting as things do; where
        // organisations stand, or run together with an organisation's word, it is one.
        {"Put the Zolvexa back in the fridge, and the Brexolin doesn't help either.", {}},
        {"I rang the Pravati on Monday, and the Stepcentre kept losing my forms.",
         {"Pravati/OrganizationName", "Stepcentre/OrganizationName"}},
        // A medicine one is switched to, and a name listed with a term no list knows.
        {"The nurse switched him to Durovane last week.", {}},
        {"They handed me Kolvo-Fizz and omeprazole at the desk.", {}},
        // Weather that is a given name too, arriving; a person who comes to see us.
        {"Storm came in over the hills that night.", {}},
        {"Storm came to see us on Sunday.", {"Storm/PersonalName"}},
        // A condition after "it's"; a given name's possessive stays a person's.
        {"The doctor said it's Zendorf's, not a virus.", {}},
        {"It might be Alvarez's, or maybe Kessler-Brandt, the GP said.", {}},
        {"Whose bag is this? It's Anna's.", {"Anna's/PersonalName"}},
        // A possessive standing alone after "just", "the" or "no" is a condition's eponym; after
        // "at the" it is a home or a shop.
        {"It was just Brenholt's, with the Kavrin's flaring, and no Pelvaro's, so we ate at the Zanetti's.",
         {"Zanetti's/PersonalName"}},
        // A doctor called by the short word, a storm by its name, a medicine by its dose or use.
        {"Doc reckons I need a week off.", {}},
        {"Storm Gerda was blowing all night.", {}},
        {"He gave Zyvortin fifty micrograms, and I used Quickpai to pay.", {}},
        {"It's ten milligrams of the Zorvastin, a packet of Brufenol, and then download ChatLoop.", {}},
        // What is stopped, given alone, sold to one or rubbed on is a remedy; somebody given
        // something stays a person.
        {"No more Zorvel till Monday, give only Brakkin, she sold me Velmax, and rub Korvane on it.", {}},
        {"I gave Tavita the keys.", {"Tavita/PersonalName"}},
        {"Grandad had the Velmira and Sefo had the keys.", {"Sefo/PersonalName"}},
        // What is handed over to somebody named by a pronoun or a relative's word is a thing;
        // a listed name or one with a surname after it stays the person handed over.
        {"My aunt gave the kids Plimbo for Christmas, and Nan brought me Vantrix.", {}},
        {"She bought him Tavita Sefo's ring, and they gave her Maria.",
         {"Tavita/PersonalName", "Sefo's/PersonalName", "Maria/PersonalName"}},
        // What is sold is a thing; one sold something stays a person.
        {"We sell Plovix at the stall, and I sold Tavita the last one.", {"Tavita/PersonalName"}},
        {"Mum started doing the Velko-pak for Sefo.", {"Sefo/PersonalName"}},
        // Two capitalised words joined by a bare "n" are a brand's.
        {"I use Velt 'n Go now, and Sefo paid.", {"Sefo/PersonalName"}},
        {"Doc said no more Velto Brakkin till Monday.", {}},
        // What is rubbed on after "the", given as prescribed, or named before a form of medicine.
        {"She rubs on the Jacobs, we are giving Tavake as prescribed, and some Kelvin liver salts.", {}},
        // A feast of two words where a time stands; languages listed in a sentence of speaking.
        {"After Vesak Poya, then Poson also passed. We speak Nyanja and Patwa at home.", {}},
        {"My mother speak Velsani and Korvish, but Tavita and Sefo speak English.",
         {"Tavita/PersonalName", "Sefo/PersonalName"}},
        {"She filled the forms in Dinka and English. The nurse explained it to me in Kriol, in Leeds.",
         {"Leeds/PlaceName"}},
        // A language the voice or the pen used, and one joined to it; what a relative is beside
        // what another one is; a relative whose name is then given.
        {"Everyone was yelling in Dinka and Korvish, then Tavita came.", {"Tavita/PersonalName"}},
        // A word ending a list of languages or peoples by "and" or "or" is one more; after a comma
        // alone it is as often a word of address.
        {"At home it's Samoan and English and Velsh, you know, and Korvish or Hindi at school.", {}},
        {"My Hindi is stronger than my English, Tavita.", {"Tavita/PersonalName"}},
        {"My dad is Welsh, my mum is Korvani, so Sefo speaks both.", {"Sefo/PersonalName"}},
        {"My Velko's name is Tavita Faleolo, and Sione's name is on the lease.",
         {"Tavita/PersonalName", "Faleolo/PersonalName", "Sione's/PersonalName"}},
        {"My mum is Mele, my dad is Welsh.", {"Mele/PersonalName"}},
        // An acronym listed after a lower-case thing; a sweet named after somebody, taken up by "that's what".
        {"She had asthma and HBP. Madeira cake, that's what we had.", {}},
        // An acronym whose predicate is a number is the number's kind; one that acts is an organisation.
        {"The PRN on the form is four four one.", {}},
        // An acronym no dictionary holds is an organisation where one is gone to, not as a subject
        // or before a noun.
        {"The ZRBQ took months, the ZRBQ waiting list is long, so I went to KWMC.", {"KWMC/OrganizationName"}},
        // A scheme that covers costs, named with ordinary words; a person who covers a shift is one.
        {"The lawyer said Hardship Relief would cover it, and Grace covered my shift.", {"Grace/PersonalName"}},
        // A service named by an abstract noun of what it does; a charity named by an ordinary word acts.
        {"Immigration sent me a letter. Shelter paid for the room.", {"Shelter/OrganizationName"}},
        // A word no list knows set off by commas where reported words open is a call or a word of
        // address; a name the lists know, or one asked to do something, stays a name.
        {"The clerk said, Vorasha, sit, and Tavita said, no, no, Kelmiri, it's fine.", {"Tavita/PersonalName"}},
        {"I tell him, Vorasha, the paper is fine. They just said, 'Kelmiri, everyone on the floor.'", {}},
        // Said before the name of the one addressed, it is a greeting, not a name listed with theirs.
        {"Boss at the gate said no, and the clerk said, Boss, prove it.", {}},
        {"Korvala, Tavake, um, can you tell the nurse? Velomi, Sefo, and please sit.",
         {"Tavake/PersonalName", "Sefo/PersonalName"}},
        {"The clerk said, Grace, sit. Nurse said, just breathe, Tavake, just breathe.",
         {"Grace/PersonalName", "Tavake/PersonalName"}},
        // An exclamation with nothing after its verb.
        {"Fortune helps, they said, and sent us home.", {}},
        // A titled name ends at "of".
        {"Pastor Kofi Mensah of Kumasi came.", {"Kofi/PersonalName", "Mensah/PersonalName", "Kumasi/PlaceName"}},
        // The home words for parents and grandparents, alone or doubled with a hyphen, before a name.
        {"Momma rang, and Pop-Pop said Gramps Tavita would drive.", {"Tavita/PersonalName"}},
        // A word opening the sentence said to be a string of digits names the card they are of.
        {"Korvel is three one six five, two two eight oh, and Tavita is four.", {"Tavita/PersonalName"}},
        // A pet's name beside its animal, an oath's object, and a letter run onto a word by a hyphen.
        {"Our dog, Velmo, guards the gate, and Tavita, my dog's walker, came.", {"Tavita/PersonalName"}},
        {"Korvesh ki kasam, I paid the rent, and I paid on M-Velto.", {}},
        {"nain rang me and mumma laughed", {}},
        {"Grand-maman said no, and Puppa drove Tavita home. grand-papa stayed.", {"Tavita/PersonalName"}},
        // An oath pleading for mercy with a bare "have", a medicine given in a creole, and a feast
        // day waited out; a person who has mercy, or one given something, stays a name.
        {"Lordy have mercy, di chemist gi mi Velorin. We sat tight till Korimaru Day's over.", {}},
        {"Tavita has mercy on nobody, and the nurse gi Tavake the papers.", {"Tavita/PersonalName", "Tavake/PersonalName"}},
        // A thing given with nothing after it, a quantity of one, one listed with a bare noun; the
        // person given to, somebody "some" introduces and one listed with people stay names.
        {"Mum gave Velorin, then slept. I took some Korvel Stomach Powder and said Dolvaxin and water, nothing more.", {}},
        {"I gave Tavita, my cousin, the keys. Some Tavake woman came, and the kids and Velise, too.",
         {"Tavita/PersonalName", "Tavake/PersonalName", "Velise/PersonalName"}},
        // What belongs to somebody named by a role; a relative's name is said after a kin noun.
        {"The neighbour's Velko ran off, and my buddy's Korvin stalled. My sister's Tavita said so.",
         {"Tavita/PersonalName"}},
        {"the neighbour's velko ran off again", {}},
        {"me da was at work, and tavita's ma rang", {"tavita's/PersonalName"}},
        // Given names of the lists standing where a thing, a time, a word of endearment, a
        // diagnosis or a show stands: owned, a feast told as a time, said to somebody, what a
        // doctor says it is, watched until a pause. Titled, named, looked after, told who they
        // are or doing something, they stay people.
        {"He parked his Lorenzo outside, and she sold her old Beatriz Vantra.", {}},
        {"The court sat after Ramona, and the shops shut during Juliana.", {}},
        {"The guard said, Honey, sit down, and then, Darling, wait here.", {}},
        {"The nurse thinks it's Lyndon, not a cold, so the clinic rang.", {}},
        {"We watched Lorenzo Vantra on Sundays.", {}},
        {"The office shuts for Ramona week, we met at Juliana Estrada time, and the specialist says Lorenzo's, so.", {}},
        {"Most evenings Gran watched Tavi Lorenzo Estrada, then slept.", {}},
        {"Our cousin May rang in May, and the pony, we named her Lorenzo.", {"May/PersonalName"}},
        {"The stall has Lorenzo soap and Juliana crisps, and a Ramona test kit.", {}},
        {"I bought Ramona tickets, and Auntie Velma milk was fresh.", {"Ramona/PersonalName", "Velma/PersonalName"}},
        {"The Ramona test was quick, but Ramona cost a lot, my son Lorenzo ate, and Lorenzo crisps were cheap.",
         {"Lorenzo/PersonalName"}},
        {"At the clinic they gave us, uh, Ramona first, and the nurse put him on, um, Lorenzo and then water.", {}},
        {"At the clinic the nurse said take Ramona, my niece, home.", {"Ramona/PersonalName"}},
        {"Our neighbour says the Lorenzo is slow, and we keep the Ramona in the garage.", {}},
        {"the pharmacy gave us ramona and lorenzo and then my son tavita came", {"tavita/PersonalName"}},
        {"I looked after Ramona, and we waited until Desmond, my uncle, came.",
         {"Ramona/PersonalName", "Desmond/PersonalName"}},
        {"Sister Darling came, and they call him Champ.", {"Darling/PersonalName", "Champ/PersonalName"}},
        {"I told her Anika would ring, and I watched Lorenzo Vantra play.",
         {"Anika/PersonalName", "Lorenzo/PersonalName", "Vantra/PersonalName"}},
        // Set off after a noun of a made thing, the words are that thing's name; after a person's
        // noun they are the person.
        {"I take the tablets, Velmorin and Quastel, but my friend, Anika, says stop.", {"Anika/PersonalName"}},
        {"Gran loves that serial, Tamor ng Velisa, every night.", {}},
        // A plural after "the" that is watched or plays is a team; a family stays people.
        {"We watch the Velkats on Sundays, and the Selmarks were playing when the Lorenzos came.",
         {"Lorenzos/PersonalName"}},
        // Two words given in talk of care with nothing after are medicines; given something, people.
        {"The doctor gave Velmorin and Quastel both, and the nurse gave Anika and Selwyn both a leaflet.",
         {"Anika/PersonalName", "Selwyn/PersonalName"}},
        // A single word added in talk of care is a medicine; somebody is added to something.
        {"The doctor plans to add Quastel, so I asked Anika to add Selwyn to the list.",
         {"Anika/PersonalName", "Selwyn/PersonalName"}},
        // An occasion opening its clause after "for", and an observance gone to at a regular time;
        // a person stays one beside kin said of them.
        {"We moved, and for Velmasotso my aunt still flies home, but for Anika my cousin we waited.",
         {"Anika/PersonalName"}},
        {"We go to Praise every Sunday, and I went to Anika's every week.", {"Anika's/PersonalName"}},
        // Words listed straight beside a thing's initials are things; a given name stays a person.
        {"They asked for Velkard, VLK, everything, then NRC and Tamsa Korvit, and Anika and the VTS helped.",
         {"Anika/PersonalName"}},
        {"The DSO, Anika, wrote it down.", {"Anika/PersonalName"}},
        // What one is obsessed with or hooked on is a show or a game, unless it is a given name.
        {"My son is obsessed with Korrabee, and she is obsessed with Ramona.", {"Ramona/PersonalName"}},
        // A run ending in, or followed by, the kind of drink or remedy it is names that product.
        {"After work I have a Velmar Tonic, and Korvane rub helps Anika.", {"Anika/PersonalName"}},
        // A town after "just out of" is the town, though it is a surname too.
        {"The van broke down just out of Alford, and Alford the mechanic came.",
         {"Alford/PlaceName", "Alford/PersonalName"}},
        // Two ordinary words run together, opening a clause that wants forms or money, are a body.
        {"Homelink wanted proof of rent, so Homelink reckoned we owed a payment, and Blackwood needed money too.",
         {"Blackwood/PersonalName"}},
        // Capitals where a service is gone to or worked at are its initials.
        {"The nurse at MO said we went to MO too late, and I spoke to AJ after.", {"AJ/PersonalName"}},
        // A word a naming verb gives without a real name after it is a pet's name or a word of
        // endearment.
        {"The nurse kept calling her Sweetheart, fair enough.", {}},
        {"We called him Captain, the old ram, what a laugh.", {}},
        // Ordinary words and roles thanked at a sentence's opening.
        {"Lovely, thanks, that's all. Thanks so much, Doctor, I'll ring.", {}},
    });
}

TEST(NLTagger, HonorificsRolesAndPlaceWordsShapeTheNamesAroundThem) {
    expectNamesOfEach({
        // A name opening the sentence before who they are to the speaker, one said before a
        // word of address, a nickname, initials with their full stops, and a family before its kin.
        {"Tavake my cousin paid it. Ring my brother now. The agent, Dimple madam, was rude.",
         {"Tavake/PersonalName", "Dimple/PersonalName"}},
        // Said with a capital, the word of address after a name stays out of it.
        {"Mdm Lim's son and Engr. Bautista came.", {"Lim's/PersonalName", "Bautista/PersonalName"}},
        {"Inspector Sahib told us to wait, and Doctor Saab agreed.", {}},
        // The Sikh honorifics before a name stay out of it, and alone they name nobody.
        {"Sardar Velkin Tarsh came first, then Sardarni Mehvi, and Sardar ji stayed.",
         {"Velkin/PersonalName", "Tarsh/PersonalName", "Mehvi/PersonalName"}},
        {"Parson sat at the back, and Deaconess Tavake Mele read the letter.",
         {"Tavake/PersonalName", "Mele/PersonalName"}},
        // A kin title of French families, and the owner's word before one written in lower case.
        {"We visited Ma tante Velise, and Tonton Korvel drove.", {"Velise/PersonalName", "Korvel/PersonalName"}},
        {"ma tante velise rang us", {"velise/PersonalName"}},
        // The kin words of grandparents and of parents' siblings in Hindi and Urdu, alone or before a name.
        {"Dada ji sold the orchard, and Chachu Tavake drove Nano home.", {"Tavake/PersonalName"}},
        // Kin titles of other families, and God and a son as the speakers' languages call on them.
        {"Kokum said no, and Abang Tavake drove Tía Velise to the clinic.", {"Tavake/PersonalName", "Velise/PersonalName"}},
        {"Awurade, the dust, and Diyos ko, we ran, Mijo.", {}},
        {"Ah Jaysis, the bus left, and Lawd, Tavita ran.", {"Tavita/PersonalName"}},
        // Short Malay forms of address, kin words of Twi, Punjabi and Trinidad, a creole "sister"
        // and the Tagalog article before a name.
        {"Paapa said no, Bhenji cried, and Sista Velise and Si Tavake came with Tok Korvel.",
         {"Velise/PersonalName", "Tavake/PersonalName", "Korvel/PersonalName"}},
        {"Nanee does sing in the yard, and Paa Korvesh came with Ajee.", {"Korvesh/PersonalName"}},
        // A short word run onto a title that is no English word is part of the title.
        {"Pak Cik at the stall waved, and Mak Cik Velise laughed.", {"Velise/PersonalName"}},
        {"We stayed with Nadia Aunty in Gulshan, and Raju Bhai came.",
         {"Nadia/PersonalName", "Gulshan/PlaceName", "Raju/PersonalName"}},
        {"Then Tavita Apa said no, and Sione Bhaji drove.", {"Tavita/PersonalName", "Sione/PersonalName"}},
        {"korvesh bhaji drove us to the temple", {"korvesh/PersonalName"}},
        {"korvan anna my neighbour lent the money", {"korvan/PersonalName"}},
        {"maria anna came to the house", {"maria/PersonalName", "anna/PersonalName"}},
        {"They call him Biscuit. Advocate P. N. Raghavan came about the Tuilagi brothers.",
         {"Biscuit/PersonalName", "P/PersonalName", "N/PersonalName", "Raghavan/PersonalName", "Tuilagi/PersonalName"}},
        // Somebody spoken to before "I know, I'll take": no medicine as the topic across a comma.
        {"Yes, Tavake, I know, I'll take it.", {"Tavake/PersonalName"}},
        {"Patience, my mum always said.", {}},
        // Honorifics and court roles are titles: the name after them, without them.
        {"My lawyer is Smt Lalitha Venkatesan and her clerk is Alhaji Musa.",
         {"Lalitha/PersonalName", "Venkatesan/PersonalName", "Musa/PersonalName"}},
        // A title alone, owning something or with "-ji" run onto it names nobody; before a name it
        // stays out of the name.
        {"Guruji said wait, but the Pastor's wife came, and Faifeau Losa Tuilagi signed.",
         {"Losa/PersonalName", "Tuilagi/PersonalName"}},
        // Set off by a comma after a verb of asking or telling, it is a word of address, not the one asked.
        {"The clerk asked, Mzee, why you came late, and then she told, Beta, sit down.", {}},
        // Kin words and terms of respect of other languages are titles too, alone or before a name,
        // in writing and without capitals.
        {"Mwalimu told us to wait, and Khala Zarnaz came with Nenek.", {"Zarnaz/PersonalName"}},
        {"tannie velmarie saw it and mzee said nothing", {"velmarie/PersonalName"}},
        // After a given name they are its respect, not part of it; one the lists hold as a name stays.
        {"Velisa Mzee paid, and my uncle, Sefo Tannie, came with Tavita Bishop.",
         {"Velisa/PersonalName", "Sefo/PersonalName", "Tavita/PersonalName", "Bishop/PersonalName"}},
        // The cue of a birth date opening a sentence, and oaths of holy names.
        {"Born May the fourth, yes. Wala Allah, we went. Jesus, Mary and Joseph, I was not there.", {}},
        {"It was listed before Magistrate Preston.", {"Preston/PersonalName"}},
        // A word joined to an organisation is another one.
        {"I did delivery work for Zapkart and Freshlo.", {"Zapkart/OrganizationName", "Freshlo/OrganizationName"}},
        // Where somebody came from, though its words are given names; a run ending in a region's word.
        {"She came with us from Mai Linh in the spring.", {"Mai/PlaceName", "Linh/PlaceName"}},
        // ... and one after where they were taken to; a gift from somebody to somebody is no journey.
        {"They drove her to Ormsby from Rosa Lin at night.",
         {"Ormsby/PlaceName", "Rosa/PlaceName", "Lin/PlaceName"}},
        {"She gave the card to Tama from Daniel Reid.", {"Tama/PersonalName", "Daniel/PersonalName", "Reid/PersonalName"}},
        {"I grew up in Obalende, Kwara State.", {"Obalende/PlaceName", "Kwara/PlaceName", "State/PlaceName"}},
        // A name typed without its capital after an owner and a relative; an ordinary word there stays one.
        {"My son kaveaki is the one who drives. My son usually drives.", {"kaveaki/PersonalName"}},
        // A word of the long name lists alone after "in" is a place; a place's last word makes
        // the run one, after a word that is no name too; a title's possessive is part of a place.
        {"We stayed in Kalwar, then Porirua Heights, then on Easter Island, and near King's Ruthby.",
         {"Kalwar/PlaceName", "Porirua/PlaceName", "Heights/PlaceName", "Easter/PlaceName", "Island/PlaceName",
          "King's/PlaceName", "Ruthby/PlaceName"}},
        // Names joined by "and" to a run ending in an organisation's word are one organisation.
        {"We rented through Dunmore and Sons Lettings last year.",
         {"Dunmore/OrganizationName", "and/OrganizationName", "Sons/OrganizationName", "Lettings/OrganizationName"}},
        // A name said to be an organisation's noun, or where its pharmacy is, is the organisation.
        {"Her school is Kelburn Grammar, and the pharmacy at Tawhiri Medix lost my script.",
         {"Kelburn/OrganizationName", "Grammar/OrganizationName", "Tawhiri/OrganizationName", "Medix/OrganizationName"}},
        {"My blood group is O positive.", {}},
        // An organisation's noun opening the sentence, then its name in commas; a person after a workplace.
        {"The clinic, Tawa Bright Health, rang me. The physio at the clinic, Tama, was kind.",
         {"Tawa/OrganizationName", "Bright/OrganizationName", "Health/OrganizationName", "Tama/PersonalName"}},
        // A name where organisations stand, said again by a business's noun after a comma, or set
        // in commas after one.
        {"I went to Welcome Tavern, the, um, the care home. The consultancy, Brightwing, closed.",
         {"Welcome/OrganizationName", "Tavern/OrganizationName", "Brightwing/OrganizationName"}},
        {"I went with Tavita, the nurse.", {"Tavita/PersonalName"}},
        // A word that is no name alone opens a name set in commas after an organisation's noun;
        // a firm named by its law is an organisation, its partners joined by "and".
        {"The charity, Welcome Tavern, shut. I'm at Losa and Tuilagi Law now.",
         {"Welcome/OrganizationName", "Tavern/OrganizationName", "Losa/OrganizationName", "and/OrganizationName",
          "Tuilagi/OrganizationName", "Law/OrganizationName"}},
        // Names before a building's word are the building's, with capitals or without.
        {"We were living in Ravi Prakash Apartments then.", {"Ravi/PlaceName", "Prakash/PlaceName", "Apartments/PlaceName"}},
        {"we were living in ravi prakash apartments then", {"ravi/PlaceName", "prakash/PlaceName"}},
        {"i had a placement at kelburn street hospital", {"kelburn/OrganizationName"}},
        // Somebody spoken to between commas after a filler, or hit; places listed in commas stay places.
        {"Honestly, Hope, I don't know. He hit Harmony twice.", {"Hope/PersonalName", "Harmony/PersonalName"}},
        {"We lived in Leeds, Hope, then Bath.", {"Leeds/PlaceName", "Bath/PlaceName"}},
        // A name taken up by "she", said after "I'm" or "named her", or that an arrest befalls.
        {"Hope, she was my friend. I'm Joy. We named her Mercy. Innocent was arrested.",
         {"Hope/PersonalName", "Joy/PersonalName", "Mercy/PersonalName", "Innocent/PersonalName"}},
        {"Lagos, he said, was hot, and the house was robbed.", {"Lagos/PlaceName"}},
        // A day's or a faith's word that is a given name too, with a strong cue; not after a preposition.
        {"My son Christian said no. We met on Sunday and I left.", {"Christian/PersonalName"}},
        {"Wednesday was with me at the clinic, she's my daughter.", {"Wednesday/PersonalName"}},
        {"I start my new job Friday and I can't miss it.", {}},
        // Initials said of a person are their name; an organisation's acronym after "the" is not.
        {"JP said he'd come, my friend A.J. came too, and the UN said so.",
         {"JP/PersonalName", "A.J/PersonalName", "UN/OrganizationName"}},
        // Two letters beside the person who holds them are an office, not a body.
        {"The IO, Inspector Lau, asked twice. Inspector Yeo, the IO, he said no.", {"Lau/PersonalName", "Yeo/PersonalName"}},
        // A Welsh name across "ap"; an adverb opening the sentence stays out of the name after it.
        {"Dafydd ap Gwilym was stood next to him. Later Brandy came over.",
         {"Dafydd/PersonalName", "ap/PersonalName", "Gwilym/PersonalName", "Brandy/PersonalName"}},
        // Words joined by hyphens after "from" are a place, even when each is a given name.
        {"Her people are from Ayo-Ikenne, I think.", {"Ayo/PlaceName", "Ikenne/PlaceName"}},
    });
}

TEST(NLTagger, WithoutCapitalsNamesAndPlacesAreReadFromTheirNeighbours) {
    expectNamesOfEach({
        // A name opening the text as the owner of a relative is no greeting before an address.
        {"halima's sister still works at the market", {"halima's/PersonalName"}},
        // A large town that is an ordinary word too, where somebody was taken; not a building.
        {"my uncle drove us back to reading after the funeral", {"reading/PlaceName"}},
        {"my uncle drove us back to church after the funeral", {}},
        // A word no list knows next to a given name is the rest of the name, across a particle.
        {"she married siti norhana binti zulkefli last year",
         {"siti/PersonalName", "norhana/PersonalName", "binti/PersonalName", "zulkefli/PersonalName"}},
        // No postcode after a place, no condition after a possessive, joins a name.
        {"we lived on tiller street in leeds ls9 near the park", {"leeds/PlaceName"}},
        {"mum was diagnosed with nakamura's trelitis last year", {}},
        // A relative and a word that speech mostly writes as a name.
        {"my cousin maria came to testify", {"maria/PersonalName"}},
        // An age after "i'm" is no name, even in words subtitles mostly write with a capital.
        {"i'm forty-nine now and my cousin maria is forty", {"maria/PersonalName"}},
        // A reviewed given name that is an ordinary word too, after a relative and before a
        // person's pronoun or verb; the ordinary word after a relative stays one.
        {"my daughter patience she is four and my son usually drives", {"patience/PersonalName"}},
        {"me and my cousin faith yeah they're both nurses", {"faith/PersonalName"}},
        {"my cousin yeah they're both nurses", {}},
        {"my aunt faith and my cousin came", {"faith/PersonalName"}},
        {"my aunt and my cousin came", {}},
        {"and my wife bliss banda works at the clinic", {"bliss/PersonalName", "banda/PersonalName"}},
        {"my husband's cousin had a flat and my mum's friend drove us", {}},
        // A name opening the text before a relative who acts, or before a word of address.
        {"tavake my cousin is a nurse and dimple madam took the fee", {"tavake/PersonalName", "dimple/PersonalName"}},
        {"patience my mum always said", {}},
        // A given name opening the text before an endearment and a request: the one asked.
        {"summer love show the nurse your arm", {"summer/PersonalName"}},
        {"okay honey tell the nurse", {}},
        {"rawinia bro you remember the forms", {"rawinia/PersonalName"}},
        {"look mate you can't park there", {}},
        // What somebody is on is a scheme or a medicine, a region's name in it too; where they
        // were is the place.
        {"i was on manitoba works for a year and she's on saskatchewan works now", {}},
        {"we lived in manitoba for a year", {"manitoba/PlaceName"}},
        // A relative or role after its owner, before a word of address, is who the named is.
        {"my lawyer auntie grace took it and my cousin auntie mele signed", {"grace/PersonalName", "mele/PersonalName"}},
        // Somebody to ring somewhere; a call back is no nickname.
        {"ring tavita at the office", {"tavita/PersonalName"}},
        {"call me back tomorrow", {}},
        {"tavake is what everybody calls me", {"tavake/PersonalName"}},
        // Somebody listed with a person's pronoun or asked for; "her and mum" stays a relative.
        {"it was her and tavake and then ask for losana at the desk", {"tavake/PersonalName", "losana/PersonalName"}},
        {"it was her and mum", {}},
        // Words of quantity and words for a man are no names.
        {"tavita and losa both went and the council fella was a good bloke", {"tavita/PersonalName", "losa/PersonalName"}},
        // Words after a workplace's preposition that the sentence names by a business's noun;
        // an errand after "to" is none.
        {"i work at silver fern the um the care home", {"silver/OrganizationName", "fern/OrganizationName"}},
        {"i went to see the doctor", {}},
        // After a title such a name needs the pronoun: a line or a desk is no person.
        {"sister mercy eh she was kind but the nurse line takes forever", {"mercy/PersonalName"}},
        // A word before "that's my" and a relative.
        {"rewi that is my nephews nickname", {"rewi/PersonalName"}},
        // A word before "that's" and the full name it is short for, then the pronoun.
        {"yeah so kivo that's david tuilagi he was driving",
         {"kivo/PersonalName", "david/PersonalName", "tuilagi/PersonalName"}},
        // Places no list knows after "in", "from" and "in the".
        {"we lived in pukekaroa then moved from ulumbarra", {"pukekaroa/PlaceName", "ulumbarra/PlaceName"}},
        {"we grew up in the tarawhiti before the war", {"tarawhiti/PlaceName"}},
        // Hyphened words after "in" are a place unless every one is a given name.
        {"she still lives in rosa-pinto and got a card from jean-paul",
         {"rosa/PlaceName", "pinto/PlaceName", "jean/PersonalName", "paul/PersonalName"}},
        // Places of several words the lists hold, whose first word is an ordinary one.
        {"she grew up in port elizabeth and then lived in cape town", {"port/PlaceName", "elizabeth/PlaceName", "cape/PlaceName", "town/PlaceName"}},
        // A contraction, a filler, a frequent word after a role, a word no list knows after an
        // article, and a feast's night are no names; a surname after "dr" and letters after "the" are.
        {"the clerk tavita didn't show up cos the sergeant read it out in the magistrate court",
         {"tavita/PersonalName"}},
        {"the ambo said it was fine and then the dhb rang and dr young came", {"dhb/OrganizationName", "young/PersonalName"}},
        {"bonfire fawkes night is when it happened", {}},
        // A street one watches is a show.
        {"the boys kept watching halden street and i fell asleep", {}},
        // A word no list holds out past where one is, is the place.
        {"we parked a camper out past dunmorrow near the creek", {"dunmorrow/PlaceName"}},
        // Two words after a place's preposition ending on a place's last word are the place.
        {"we were living in sandy hollow near the school", {"sandy/PlaceName", "hollow/PlaceName"}},
        // Two letters beside the title or the name of whoever holds them are an office.
        {"the io inspector lau asked me the same thing twice", {"lau/PersonalName"}},
        // A creole's "a" is "in" before a town the lists hold or a word they do not.
        {"so mi land up a lewisham wid mi fren and mind out a yuhself", {"lewisham/PlaceName"}},
        // Where a patient is admitted, two or three words name the hospital, but not its unit.
        {"she was admitted to hope meadow last night", {"hope/OrganizationName", "meadow/OrganizationName"}},
        {"she was admitted to intensive care last night", {}},
        // A hospital attended is named after the verb as after "at".
        {"i attend summit hospital they keep my card", {"summit/OrganizationName", "hospital/OrganizationName"}},
        // Letters no one can say where a patient or a prisoner is sent or held are the body's.
        {"they referred my son from the ward to qvrh for tests", {"qvrh/OrganizationName"}},
        {"he was remanded to hmp dorvashel for a month", {"hmp/OrganizationName", "dorvashel/OrganizationName"}},
        // A word no list knows where one works, not the kind of work one does.
        {"i stacked shelves at rewaroa and now i work for tangarake", {"rewaroa/OrganizationName", "tangarake/OrganizationName"}},
        {"i did delivery work for tangarake", {}},
        {"i bank with korowai and was a member of the tuhoronuku for years",
         {"korowai/OrganizationName", "tuhoronuku/OrganizationName"}},
        // Words opening a sentence that "that's what" takes up are a saying or a thing.
        {"Sita Ram, that is what my grandmother says.", {}},
        // After a place's preposition two words ending in a word that ends places' names, or
        // opening with a place's small word.
        {"my cousin lives in rata side and works out in te awamutu", {"rata/PlaceName", "side/PlaceName", "te/PlaceName", "awamutu/PlaceName"}},
        {"we were in the end happy", {}},
        // A dictionary's proper noun beside a town after a place's preposition.
        {"i am from jalgaon maharashtra originally", {"jalgaon/PlaceName", "maharashtra/PlaceName"}},
        // Words joined by hyphens across a small word: one place when the lists hold it, else nobody.
        {"then i moved to newcastle-upon-tyne and met rui-de-sa there",
         {"newcastle/PlaceName", "upon/PlaceName", "tyne/PlaceName"}},
        // An ordinary word after an article or another noun is no name before "said".
        {"the settlement agent said we could stay", {}},
        // Words no list knows told or asked something, owning something, acting in pairs or
        // after a verb of a person; a name one is called by, or after a role and "was".
        {"just tell tamatea i will be late", {"tamatea/PersonalName"}},
        {"mere said that tamatea stole the car", {"mere/PersonalName", "tamatea/PersonalName"}},
        {"koreti's reports are on the portal", {"koreti's/PersonalName"}},
        {"tell the nurse that koreti's baby has not fed", {"koreti's/PersonalName"}},
        {"ruawai and tipene both saw it and the cop reckoned so too", {"ruawai/PersonalName", "tipene/PersonalName"}},
        // A word no list knows joined by "and" to a name; an ordinary word stays one.
        {"i went over with my cousin maria and kelefa to the clinic", {"maria/PersonalName", "kelefa/PersonalName"}},
        {"i went over with my cousin maria and dad to the clinic", {"maria/PersonalName"}},
        // A name the lists spell without its accent.
        {"and then we asked for amélie at the desk", {"amélie/PersonalName"}},
        // A word no list knows set beside a relative that a pronoun takes up.
        {"honestly kelefa my partner she pushed me to get help", {"kelefa/PersonalName"}},
        {"the duty lawyer said hohepa reckoned the same", {"hohepa/PersonalName"}},
        {"my mate everyone calls him biggie gave a statement", {"biggie/PersonalName"}},
        {"her name is comfort and you can ask destiny too", {"comfort/PersonalName", "destiny/PersonalName"}},
        {"my name's blessing and it was faith who told me but i'm happy now", {"blessing/PersonalName", "faith/PersonalName"}},
        {"i went there with jack and then me and frank left", {"jack/PersonalName", "frank/PersonalName"}},
        {"tell mum i arrived and tipene is also fine", {"tipene/PersonalName"}},
        // Words after a workplace's preposition ending in an organisation's noun when a name list
        // holds one of them or none does; ordinary words that "they" takes up or that somebody
        // named comes from; not a numbered ward.
        {"i went to kelvarra westside legal and they sorted it",
         {"kelvarra/OrganizationName", "westside/OrganizationName", "legal/OrganizationName"}},
        {"peace from green pastures came to the court with me",
         {"peace/PersonalName", "green/OrganizationName", "pastures/OrganizationName"}},
        {"don from green pastures came to the court with me",
         {"don/PersonalName", "green/OrganizationName", "pastures/OrganizationName"}},
        {"my son is at kelvarra high now and he likes it there", {"kelvarra/OrganizationName", "high/OrganizationName"}},
        // After "with" or "for" only such a name ending on its noun; a court ends one begun.
        {"i volunteer with kelvarra youth services on sundays",
         {"kelvarra/OrganizationName", "youth/OrganizationName", "services/OrganizationName"}},
        {"the file went to kelvarra law courts last month",
         {"kelvarra/OrganizationName", "law/OrganizationName", "courts/OrganizationName"}},
        {"i volunteer with kind hands on sundays", {}},
        // The article before such a name is not in it; a preposition ends the run.
        {"she comes from the tanekaha basic health unit every week",
         {"tanekaha/OrganizationName", "basic/OrganizationName", "health/OrganizationName", "unit/OrganizationName"}},
        {"we slept at the marae near the clinic that week", {}},
        {"then at ward four they check my pressure", {}},
        {"my sister works at kind hands now and she loves it there", {"kind/OrganizationName", "hands/OrganizationName"}},
        {"he works at night in the factory and i work at home most days", {}},
        {"the lady from kind hands rang me every week after that", {"kind/OrganizationName", "hands/OrganizationName"}},
        {"my friend from uni rang me last night about the rent", {}},
        {"they sent me to bright path for the english classes", {"bright/OrganizationName", "path/OrganizationName"}},
        // What is gone to in a town is a place of its own there; a town gone to in a region is not.
        {"i did six weeks at fresh pastures in gundagai and honestly it saved my life",
         {"fresh/OrganizationName", "pastures/OrganizationName", "gundagai/PlaceName"}},
        {"he went to prison in kampala for two years", {"kampala/PlaceName"}},
        {"then we moved to bellville in the western cape for work",
         {"bellville/PlaceName", "western/PlaceName", "cape/PlaceName"}},
        // A subject that sends a text or says what a body decides opens the text as a sentence would.
        {"velcorp sent me a letter about the overdue bill and then i called them", {}},
        // A unit counted with its rate after it; a short word ending the talk after an ordinary one.
        {"the company paid me fifty birr an hour and the taxi was twenty-eight birr each way", {}},
        {"then the doctor say my son can go home already but he is still overseas hor", {}},
        // A measure's level said of a word, which no person has.
        {"doctor said sugar is very high and you must take the insulin every night", {}},
        // A word straight after "the" is a noun; a family's plural there is a family.
        {"wei ling help me buy the eden and the tablets she stay with me at the flat",
         {"wei/PersonalName", "ling/PersonalName"}},
        {"we lived with the tavakes next door for a year", {"tavakes/PersonalName"}},
        // A given name as common as an ordinary word beside a role that a pronoun takes up, or
        // a relative so taken up; the word stays a verb without the pronoun.
        {"and then don the volunteer he sorted the appeal bundle with me at the centre", {"don/PersonalName"}},
        {"and then peace the paralegal there he helped me with the forms for the court", {"peace/PersonalName"}},
        {"so tavita my uncle he's the one who sponsored us when we came over", {"tavita/PersonalName"}},
        {"and don the volunteer vest for us at the centre do you think", {}},
        {"i am not so sure tuilagi what do you reckon", {"tuilagi/PersonalName"}},
        {"she called him back later and he said sorry", {}},
        // A given name that is a thing's acronym too, where a person is cued.
        {"we met lisa at the office and opened my lisa", {"lisa/PersonalName"}},
        // A given name joined by "and" to a name, acting together with it.
        {"kofi and mark both came to court", {"kofi/PersonalName", "mark/PersonalName"}},
        // A name given with a medicine's word no list knows is a thing without capitals too.
        {"the nurse gave me kolvo-fizz and omeprazole", {}},
        // After a word that strings the story on, a name speech writes with a capital, acting.
        {"we waited and then john came in with the forms", {"john/PersonalName"}},
        {"yeah dawn was the one who rang them", {"dawn/PersonalName"}},
        {"the support worker was grace she was lovely", {"grace/PersonalName"}},
        // A given name before a kin word of address; a service one rings stays unnamed.
        {"yaar sunny bhai arranged the ticket", {"sunny/PersonalName"}},
        {"then ring lifeline if it gets bad", {}},
        // A family by its surname in the plural.
        {"the okonkwos next door heard it all", {"okonkwos/PersonalName"}},
        // The function words of a creole are no names, and cue names as the English ones do.
        {"mi did tek di bus wid yuh and dem", {}},
        {"tell mi seh inna di morning", {}},
        {"di chemist gi mi velorin an sen mi home", {}},
        // A noun of a person after an article and the word saying which, not the name it spells.
        {"the bank guy rang and the kvta guy asked for it", {}},
        {"nuh worry tamatea deh yah wid yuh", {"tamatea/PersonalName"}},
        // Before a relative or a word that only the name lists hold "mi" is the owner's: no nickname
        // after "call", and who they are after a name.
        {"call mi cousin inna di morning, and mi sista seh fi rest", {}},
        {"patience mi cousin him did see it", {"patience/PersonalName"}},
        // An ordinary word opening the text that the sentence says is, or takes up as, somebody's
        // relative or role; not one said to be a time.
        {"honestly blessing was the best nurse on the ward", {"blessing/PersonalName"}},
        {"honestly winter was the worst time for my nan", {}},
        // One named with a pronoun as the object; an ordinary word so joined stays one.
        {"she was so kind to us her and tamatea", {"tamatea/PersonalName"}},
        {"it was hard on us and them and cold too", {}},
        // Names said straight after a holy name opening the text are an oath.
        {"jesus mary and joseph i never touched it", {}},
        // Somebody the police are called on.
        {"then they rang the cops on mark again", {"mark/PersonalName"}},
        // A kin word and a possessive as a dialect writes them.
        {"so me mam drove me to the hospital herself", {}},
        {"yer man the garda leaned in", {}},
        // A particle of the speaker's English closing or opening a clause; a name said after
        // a pronoun it is told to, a greeting or a verb of saying, or one speech writes as a
        // name a thousand times, stays one.
        {"the queue was so long leh but we waited the whole day hor", {}},
        {"bai so after the hearing the nurse told me abi you must wait", {"abi/PersonalName"}},
        {"thank you so much raj", {"raj/PersonalName"}},
        {"in the camp it was all french so i was lost chale", {}},
        {"it was just me and young hoani", {"hoani/PersonalName"}},
        {"then the nurse said ana we need the form", {"ana/PersonalName"}},
        {"hey raj so what happened", {"raj/PersonalName"}},
        {"honestly i know sam", {"sam/PersonalName"}},
        // The bare form of the copula is no name before a person's verb.
        {"come early otherwise you wont be helped", {}},
        // Text folded to lower case letter by ASCII letter keeps other capitals, which say nothing.
        {"ring tavita at the office in Ōtara", {"tavita/PersonalName", "Ōtara/PlaceName"}},
        // A longer relative or role set beside a word opening the text, then a person's pronoun
        // or verb; a word in no list needs the pronoun.
        {"tamati my support worker from the trust she came with me", {"tamati/PersonalName"}},
        {"ehh my older brother said it was fine", {}},
        // A given name opening a clause before "and" and a name read already, the two acting
        // together; inside a clause the word is what was had.
        {"grace and tavita both came to the hearing", {"grace/PersonalName", "tavita/PersonalName"}},
        {"i drank tea and tavita came late", {"tavita/PersonalName"}},
        // A name opening the text said to somebody then asked to do something; an order is none.
        {"patience please tell the judge what happened", {"patience/PersonalName"}},
        {"tea please with two sugars", {}},
        // A family by a plural no list knows, where the neighbours live; without that a plural.
        {"the vakalomas next door heard it all", {"vakalomas/PersonalName"}},
        {"the vakalomas came and said we must leave", {}},
        {"the tuis upstairs rang the police but the cats upstairs slept", {"tuis/PersonalName"}},
        // Or set beside relatives, lived with, or letting the speaker stay.
        {"me and my cousins the wairekos we all went fishing", {"wairekos/PersonalName"}},
        {"i was staying in town with the morrinsons when the storm hit", {"morrinsons/PersonalName"}},
        {"the venkatarams let us sleep in their garage", {"venkatarams/PersonalName"}},
        // A short particle closing the text after a town the lists know; after a name they lack
        // the short word is that name's last.
        {"my passport was renewed in riyadh po", {"riyadh/PlaceName"}},
        {"my daughter was delivered at wenkoro bu", {"wenkoro/PlaceName", "bu/PlaceName"}},
        // A short word only the long name lists hold, that speech does not write as a name, is a
        // particle inside a clause; opening the text or after a relative it is a name.
        {"the council ano said we must move out", {}},
        {"sha came to the hearing with me", {"sha/PersonalName"}},
        {"my niece sha came to the hearing", {"sha/PersonalName"}},
        // Between a record's noun and "is" a word of two letters is a particle, even a listed
        // given name; after the verb of getting in touch it is the one to write to.
        {"my email po is on the form", {}},
        {"the health number ko was wrong", {}},
        {"send it to my email po jessa at gmail dot com", {"jessa/PersonalName", "gmail/OrganizationName"}},
        {"please email jo about the form", {"jo/PersonalName"}},
        // Names listed before a count of one's children as many as it says; ordinary things
        // before a count are none.
        {"it was kelefa amber and sione my three children that stayed",
         {"kelefa/PersonalName", "amber/PersonalName", "sione/PersonalName"}},
        {"ruawai tamatea sione all three of my kids were born there",
         {"ruawai/PersonalName", "tamatea/PersonalName", "sione/PersonalName"}},
        {"we went to the park and the shops my two kids love", {}},
        // Two words no list knows together the subject of "were"; a name after an answer before
        // the speaker goes on; what one is called.
        {"yeah nah ruawai and kev weren't even there", {"ruawai/PersonalName", "kev/PersonalName"}},
        {"tiddo and blonko was there by the shop", {"tiddo/PersonalName", "blonko/PersonalName"}},
        // Two reviewed given names that are ordinary words too, as the ones who can witness;
        // two things both somewhere are none.
        {"joy and mercy can testify for me", {"joy/PersonalName", "mercy/PersonalName"}},
        {"salt and pepper are both on the table", {}},
        {"yes tamatea i know it was late", {"tamatea/PersonalName"}},
        {"kivo sorry sharon my sister noticed it first", {"kivo/PersonalName", "sharon/PersonalName"}},
        {"yesterday sorry monday i went", {}},
        // A name taken back with "no" for one said twice; somebody thanked where the text opens;
        // a subject doing a deed of the body to somebody; somebody the speaker denies knowing.
        // An office doing things to the speaker's things is none.
        {"prudence no verity sorry verity was at the wedding",
         {"prudence/PersonalName", "verity/PersonalName", "verity/PersonalName"}},
        {"it was cold no freezing freezing that night", {}},
        {"belisa thank you for the lift home", {"belisa/PersonalName"}},
        {"great thank you for the lift home", {}},
        {"please prudence i will phone him tomorrow", {"prudence/PersonalName"}},
        {"okay fine i will do it", {}},
        {"borun beat him and then ran off", {"borun/PersonalName"}},
        {"quorlink stopped my allowance in march", {}},
        {"and prudence warns her before supper", {"prudence/PersonalName"}},
        {"and verity hands it to him at night", {"verity/PersonalName"}},
        {"and music helps me sleep", {}},
        {"kerro was shouting at the guard", {"kerro/PersonalName"}},
        {"harmony is something they never showed us", {}},
        {"tiddo and blonko can back me up", {"tiddo/PersonalName", "blonko/PersonalName"}},
        {"i don't know halvo i only heard his voice", {"halvo/PersonalName"}},
        {"i don't know maths at all", {}},
        // Beside a relative of theirs or the speaker's, with the speaker, or denied after who did it.
        {"we were staying with orlen and his wife that winter", {"orlen/PersonalName"}},
        {"the ticket is for tavisa my wife not her brother", {"tavisa/PersonalName"}},
        {"for tirelo my mum always bakes bread", {}},
        {"then orlen and me walked home early", {"orlen/PersonalName"}},
        {"borun hit him not us borun and his friend", {"borun/PersonalName", "borun/PersonalName"}},
        {"i only saw kerro and his friend near the shop", {"kerro/PersonalName"}},
        {"he's the one who broke the gate not prudence", {"prudence/PersonalName"}},
        {"it was him i mean his brother who broke it not verity", {"verity/PersonalName"}},
        {"we stayed with um prudence and verity that whole winter",
         {"prudence/PersonalName", "verity/PersonalName"}},
        {"we stayed with friends for a month", {}},
        {"it was late when tavisa and verity saw the fight", {"tavisa/PersonalName", "verity/PersonalName"}},
        {"so salt and pepper were on the table", {}},
        // A name confirmed and said again, or called out and said again, every time it is said.
        {"prudence yes just prudence my sister brings the food",
         {"prudence/PersonalName", "prudence/PersonalName"}},
        {"the guard kept calling orlen orlen come out orlen",
         {"orlen/PersonalName", "orlen/PersonalName", "orlen/PersonalName"}},
        {"the nurse kept asking about prudence so where's prudence now",
         {"prudence/PersonalName", "prudence/PersonalName"}},
        {"she kept saying dot dot dot and then hung up", {}},
        {"yes sometimes i forget the tablets", {}},
        {"i only know a fella they call kivo", {"kivo/PersonalName"}},
        {"tell sir it was kivo who started the fight", {"kivo/PersonalName"}},
        {"mi name patience and mi born inna june", {"patience/PersonalName"}},
        {"her real name a desmond barrett her chase we off", {"desmond/PersonalName", "barrett/PersonalName"}},
        // Who did it, set after the creoles' "a" or "is"; after the article an ordinary word is its noun.
        {"him see seh a winston start the fire", {"winston/PersonalName"}},
        {"but is brindo did have the knife", {"brindo/PersonalName"}},
        {"then a bill came in for the water", {}},
        // After a title, "is" or "was" saying who the one so titled is; matron is a title.
        {"honestly nurse joy is the only one who listened", {"joy/PersonalName"}},
        {"matron patience she explained it all", {"patience/PersonalName"}},
        {"sister mercy in the icu she explained it but the nurse station in the ward she said was shut",
         {"mercy/PersonalName"}},
        // Straight after a title a given name speech writes as a name, however ordinary the word;
        // not the title's verb or a preposition after it.
        {"i asked officer bright that she never left", {"bright/PersonalName"}},
        {"my aunt goodwill in pretoria wrote to me", {"goodwill/PersonalName", "pretoria/PlaceName"}},
        {"pastor pray away my bad luck", {}},
        {"we stay in cainta ma'am near the market", {"cainta/PlaceName"}},
        // The elder sister's title after an owner, even where the name reads as something else.
        {"call my ate faith at the bakery she's in pasig", {"faith/PersonalName", "pasig/PlaceName"}},
        // A given name said to somebody after an apology or a plea, then what they are asked.
        {"sorry comfort abeg carry the bag small", {"comfort/PersonalName"}},
        {"please noble go and fetch the doctor for us", {"noble/PersonalName"}},
        {"botong sweetie show the nurse where it hurts", {"botong/PersonalName"}},
        {"hinewai call me on the mobile after you land", {"hinewai/PersonalName"}},
        // After a title no English dictionary holds or a verb of naming, an English word for a
        // boy is what he is called; a filler between a role and the name it goes by.
        {"we stayed at the farm with tito boy", {"boy/PersonalName"}},
        {"his cousin the one called boy he sold the car", {"boy/PersonalName"}},
        {"the midwife um hazel i think told us to wait", {"hazel/PersonalName"}},
        {"the midwife um then told us to wait", {}},
        // The speaker's own name before a relative of theirs; how the speaker is, is none.
        {"kia ora um i'm tirena and my wife came down later", {"tirena/PersonalName"}},
        {"i'm fine and my wife came down later", {}},
        // A name read elsewhere in the text, again where a person stands; "with patience" is the virtue.
        {"bryce and mark were on at her all day then lenny went after mark",
         {"bryce/PersonalName", "mark/PersonalName", "lenny/PersonalName", "mark/PersonalName"}},
        {"his name is patience and he listens with patience", {"patience/PersonalName"}},
        // A name set beside who the named is to somebody, then taken up; a thing so set is none.
        {"she wrote to me and comfort her son he drove me to the bus", {"comfort/PersonalName"}},
        {"she wrote to me and money her son he posted it", {}},
        // A name-list word joined by the creoles' "an" to a name read already.
        {"me and jermaine an kadeem was just playing cards", {"jermaine/PersonalName", "kadeem/PersonalName"}},
        // "'s" as "is" before which one of the family the named is; a name closing the text after
        // a verb of saying.
        {"faith's the eldest she's got the flu", {"faith's/PersonalName"}},
        {"the guard only locked us up says ropata", {"ropata/PersonalName"}},
        // The one known, as the subject of what one knows or closing the text; a thing known is none.
        {"you know thando was with us at the shebeen", {"thando/PersonalName"}},
        {"and i said no i only know paora", {"paora/PersonalName"}},
        {"you know tapai is very sour", {}},
        // A rare word of the name lists, or one no list knows, in company with a pronoun or another.
        {"i think she saw him and sage were there when it started", {"sage/PersonalName"}},
        {"i went to napier with ember and vakaro and we stayed a year",
         {"napier/PlaceName", "ember/PersonalName", "vakaro/PersonalName"}},
        {"taini and my cousin were both home", {"taini/PersonalName"}},
        {"he came with bread and butter and we ate", {}},
        // The name a speaker corrects a name read already to; "no" before a plain word is none.
        {"so the doctor karaitiana no waretini sorry he said", {"karaitiana/PersonalName", "waretini/PersonalName"}},
        {"then ocampo no dash at the end", {"ocampo/PersonalName"}},
        // Who did what was reported after "that"; a thing that did it is none.
        {"she told the elder that obura stole the cow", {"obura/PersonalName"}},
        {"she told the elder that the cow stole the beans", {}},
        // The particle that opens an Irish surname, left capitalised by a fold of the ASCII letters only.
        {"dr Ó cathasaigh was very kind", {"Ó/PersonalName", "cathasaigh/PersonalName"}},
        {"my solicitor mr Ó cathasaigh thought we'd a fair shot", {"Ó/PersonalName", "cathasaigh/PersonalName"}},
        // Before "please" and a request any given name of the lists is the one asked; a relative
        // between them, or the name the relative goes by.
        {"kindness please tell the officer what you saw", {"kindness/PersonalName"}},
        {"kelefa my sister please tell the nurse", {"kelefa/PersonalName"}},
        {"ruawai my younger brother his real name is sione", {"ruawai/PersonalName", "sione/PersonalName"}},
        // The plural of an ordinary noun alone; a contraction after a relative.
        {"the letter came that week of all weeks saying i must report", {}},
        {"the chaplain came round and that helped stacks", {}},
        // Languages listed with one, or where the next of a list goes, in a sentence of speaking.
        {"at home we speak nyanja with my mum luganda and sometimes patwa with friends", {}},
        {"my dad speaks te reo and samoan both", {}},
        // What is rubbed on after "the" is no family; a family where it lives is.
        {"she rubs on the jacobs every night", {}},
        {"the jacobs next door heard it", {"jacobs/PersonalName"}},
        // Feasts said where a time stands; a person waited for still is one.
        {"onam that year we could not go home and after onam then vishu also passed", {}},
        {"even onam timings she forgets", {}},
        {"after tamatea came we all left", {"tamatea/PersonalName"}},
        // Slots that hold a person without a relative or a title: somebody thanked, the subject
        // of what was reported, two named together, a subject acting after "because" or "then".
        {"thank you kaveni you can go in now", {"kaveni/PersonalName"}},
        {"thank you so much and thanks mate and see you", {}},
        {"she told the judge that lutalo had the keys", {"lutalo/PersonalName"}},
        {"i swear that sefita will say the same", {"sefita/PersonalName"}},
        {"i told the officer that zabulon wasn't even there", {"zabulon/PersonalName"}},
        {"we stayed with nyambura and sefita for a month", {"nyambura/PersonalName", "sefita/PersonalName"}},
        {"we paid for ketsia and zabulon to follow", {"ketsia/PersonalName", "zabulon/PersonalName"}},
        {"i did delivery work for grabfood and swiggy", {}},
        {"she fed it with salt and pepper", {}},
        {"i was alone because makoa was at work", {"makoa/PersonalName"}},
        {"actually xelomab was not linked so the bank froze it", {}},
        {"ohanzee was not there that night", {"ohanzee/PersonalName"}},
        {"lutalo was in the pub with me the whole night", {"lutalo/PersonalName"}},
        {"xelomab was in the drip for weeks", {}},
        {"and uh marvel's the one who did the interview", {"marvel's/PersonalName"}},
        {"and um kaveni her husband is the one who paid", {"kaveni/PersonalName"}},
        {"so um her husband is the one who paid", {}},
        {"lutalo we call him bongo he was the one who filed it", {"lutalo/PersonalName", "bongo/PersonalName"}},
        {"and the nurse there ketsia was lovely eh", {"ketsia/PersonalName"}},
        {"and the nurse there really was lovely", {}},
        {"i had been seeing ketsia at the health centre every week", {"ketsia/PersonalName"}},
        {"then she gave it to lutalo and went home", {"lutalo/PersonalName"}},
        {"so then he says to kaveni he says go home", {"kaveni/PersonalName"}},
        {"like i said to marvel mate it's fine", {"marvel/PersonalName"}},
        {"the doctor said to pray every day", {}},
        // Somebody spoken to opening the text and asked to do something; a relative or an
        // apology so placed is nobody.
        {"kaveni can you call the nurse for me", {"kaveni/PersonalName"}},
        {"sorry lutalo could you sit down", {"lutalo/PersonalName"}},
        {"sorry can you say that again", {}},
        {"she said kaveni go and see the doctor now", {"kaveni/PersonalName"}},
        {"mum can you call the nurse for me", {}},
        {"thank you doctor you can call ketsia in now", {"ketsia/PersonalName"}},
        {"can you call zabulon she knows the pills", {"zabulon/PersonalName"}},
        {"and kaveni from the farm came with us", {"kaveni/PersonalName"}},
        {"she told the lawyer ms nyambura that sefita had the keys",
         {"nyambura/PersonalName", "sefita/PersonalName"}},
        {"it was me and olive and ginger all three", {"olive/PersonalName", "ginger/PersonalName"}},
        // An owner of the name lists before what a person has, not before a business's name.
        {"he was at hazel's place the whole night", {"hazel's/PersonalName"}},
        {"i gave him hazel's old phone that's all", {"hazel's/PersonalName"}},
        {"i was washing cars at hazel's car wash", {}},
        // The other half of a full name read already: a given name speech writes as one before
        // the surname, a surname speech writes as one after the given name, not its verb.
        {"we waited for hyacinth okafor at the station", {"hyacinth/PersonalName", "okafor/PersonalName"}},
        {"my cousin omar gill came with me", {"omar/PersonalName", "gill/PersonalName"}},
        {"my cousin omar drew me a map", {"omar/PersonalName"}},
        {"i was sitting with wambui hale on the porch", {"wambui/PersonalName", "hale/PersonalName"}},
        // A given name of any list after a relative, before a verb in the past; not the adverb.
        {"my sister goodness applied for the visa first", {"goodness/PersonalName"}},
        {"my wife comfort delivered at the clinic", {"comfort/PersonalName"}},
        {"my sister finally applied for the visa", {}},
        {"my younger sister comfort is in the city now", {"comfort/PersonalName"}},
        {"my younger sister usually is at home", {}},
        // "our" before a given name the family calls somebody by; not before a thing.
        {"he kept asking about our tracey and where she was", {"tracey/PersonalName"}},
        {"he kept asking about our house and where it was", {}},
        // A name of the lists read once is the same somebody again where they act; not the
        // thing after an article.
        {"my daughter ginger drove me because ginger doesn't like the dark",
         {"ginger/PersonalName", "ginger/PersonalName"}},
        {"my daughter ginger drove me and the ginger tea was cold", {"ginger/PersonalName"}},
        {"we paid for ketsia and zabulon to follow but zabulon had the keys",
         {"ketsia/PersonalName", "zabulon/PersonalName", "zabulon/PersonalName"}},
        // The one greeted after a greeting; not the greeting's own next word, nor a word of address.
        {"kia ora wirihana the nurse is here", {"wirihana/PersonalName"}},
        {"vinaka tevesi for driving us", {"tevesi/PersonalName"}},
        {"talofa lava the nurse is here", {}},
        {"kia ora bro the clinic was shut", {}},
        // A word no list knows opening the text beside a role or relation names that somebody,
        // unless it is quoted before who said it.
        {"tuvoka my lawyer from the centre rang me", {"tuvoka/PersonalName"}},
        {"honestly tuvoka the community nurse has been great", {"tuvoka/PersonalName"}},
        {"kerplah my mother said it was a curse", {}},
        // A word no list knows said to be somebody's role as the subject of a clause; not after
        // an article.
        {"he says that because tuvoka is my co-accused", {"tuvoka/PersonalName"}},
        {"and the kolvane is the one we rent", {}},
        // Two words no list knows joined by "and" where people go; not things given.
        {"we stayed with tuvoka and kerimel for a month", {"tuvoka/PersonalName", "kerimel/PersonalName"}},
        {"the doctor gave me velorin and tramadex both", {}},
        // A short rare name beside another name the pair a plural verb takes as its subject.
        {"tiwaka and moz were at the wharf", {"tiwaka/PersonalName", "moz/PersonalName"}},
        {"i saw tiwaka and moz at the wharf", {"tiwaka/PersonalName"}},
        // The familiar prefix of a short given name is part of it.
        {"then i told ah kwek about the lorry", {"ah/PersonalName", "kwek/PersonalName"}},
        // An ordinary word that is a reading or an amount names what was measured.
        {"they told us bail was three hundred thousand and sugar is one seventy again", {}},
        {"uncle paid the rent on m-velto and my dog korvo bit him", {}},
        // After the creole's negator or modal a word is a verb.
        {"di pain nuh brelk so mi haffi korv", {}},
        // People listed without their commas: beside the speaker after a place, before who they
        // all are, after a plural relative; not things given, nor what relatives did.
        {"we rented a flat in swindon me tovaris melkin and uncle ruvena",
         {"swindon/PlaceName", "tovaris/PersonalName", "melkin/PersonalName", "ruvena/PersonalName"}},
        {"the nurse gave me velorin and tramadex and said rest", {}},
        {"hazel and mallory they're my nieces", {"hazel/PersonalName", "mallory/PersonalName"}},
        {"salt pepper and rice they're my staples", {}},
        {"our nieces tovaris kettle and dravon came over", {"tovaris/PersonalName", "kettle/PersonalName", "dravon/PersonalName"}},
        {"my cousins fought and argued all night", {}},
        {"me an tovaris an dravon rented a flat", {"tovaris/PersonalName", "dravon/PersonalName"}},
        {"we bought shoes for tovaris and dravon my kids who start in june", {"tovaris/PersonalName", "dravon/PersonalName"}},
        {"kettle and mallory they both left early", {"kettle/PersonalName", "mallory/PersonalName"}},
        {"bread and butter they were out of by noon", {}},
        // A nickname before the real name, and the one named after a place before who they are.
        {"everyone calls him big sprout because his name is tavorin", {"big/PersonalName", "sprout/PersonalName", "tavorin/PersonalName"}},
        {"she calls him back because his phone is off", {}},
        {"we moved to swindon tovaris my cousin had a room", {"swindon/PlaceName", "tovaris/PersonalName"}},
        // A name the pronoun takes up at once, or after who the named is; not a pet.
        {"and tovaris she found the keys under the mat", {"tovaris/PersonalName"}},
        {"so melkin our lodger she pays the rent in cash", {"melkin/PersonalName"}},
        {"pepper our terrier she chewed the mat", {}},
        {"the headman tovaris he signed the letter", {"tovaris/PersonalName"}},
        // One with the rest of their people, or beside the speaker after the speaker's relative.
        {"it was rawinia and them who found the car", {"rawinia/PersonalName"}},
        {"my husband marvel and me drove up", {"marvel/PersonalName"}},
        {"my wife and i drove up", {}},
        // A nickname put right with a full name, a first name said again before the surname.
        {"the one who phoned was dravo i mean tamsyn wentworth", {"dravo/PersonalName", "tamsyn/PersonalName", "wentworth/PersonalName"}},
        {"the one who phoned was fine i mean tamsyn wentworth", {"tamsyn/PersonalName", "wentworth/PersonalName"}},
        {"the carer is marvel marvel wolcott from the agency",
         {"marvel/PersonalName", "marvel/PersonalName", "wolcott/PersonalName"}},
        // One to be rung on a number read out; not when to ring back.
        {"can you ring tovaris on oh seven seven one two", {"tovaris/PersonalName"}},
        {"they told us to ring back at nine", {}},
        // One paid, met or helped before where or why; not what was paid.
        {"we paid tovaris at the market for the fish", {"tovaris/PersonalName"}},
        {"we paid rent at the office", {}},
        // Between an owner's noun of who somebody is and the "she" or "he" taking them up again;
        // an ordinary word needs a relation, role or agent there, a pet is taken up by "he" too.
        {"my helper joy she cooks the rice", {"joy/PersonalName"}},
        {"his niece tavra brown she signed the forms", {"tavra/PersonalName", "brown/PersonalName"}},
        {"our spaniel cross he bit the postman", {}},
        // The subject of a state somebody reported or of a short doing opening a clause.
        {"the warden said that tovrin was drunk again", {"tovrin/PersonalName"}},
        {"the warden said that rain was coming again", {}},
        {"the bus was late and orvella was crying so we left", {"orvella/PersonalName"}},
        // Opening a clause, who carries the speaker somewhere or finds them something, even a
        // day's name; an everyday word there is what brought them.
        {"and friday drove us home after the wedding", {"friday/PersonalName"}},
        {"work took me to the city for a year", {}},
        // A lone word joined by "and" to a medicine given or taken is one more; a relative
        // taken along is no medicine.
        {"aunty orvella gave me velcol extra and obo but the pain stayed", {"orvella/PersonalName"}},
        {"we took him and kestrava and they stayed", {"kestrava/PersonalName"}},
        // After a preposition of time, words no verb of their own follows, before a new clause,
        // are a feast waited for; one who comes or goes is somebody.
        {"kuya sent money before velna bueno and ate paid the fee", {}},
        {"we waited till tovrin came home", {"tovrin/PersonalName"}},
        {"we stayed there since tavita and i split up", {"tavita/PersonalName"}},
        // Two words joined by "and" after a verb of handing over, with only a closing word after
        // them, are what was handed over.
        {"doctor gave velcor and obrin both madam", {}},
        // After an owner's "one" of age or size, a name; after any other word, a number.
        {"we stayed there me and our little one tovrin", {"tovrin/PersonalName"}},
        {"we rated the cafe one star and the bakery one tovrin", {}},
    });
}

// Without capitals, names that are ordinary words too, read where their slot says a person.
TEST(NLTagger, WithoutCapitalsOrdinaryWordsAreNamesWhereTheSlotSaysAPerson) {
    expectNamesOfEach({
        // A surname of the lists that is a dictionary word after a given name, when the two
        // close as a name does; before "and" going on to a thing it stays the thing.
        {"i said okan hedge wasn't even at the flat", {"okan/PersonalName", "hedge/PersonalName"}},
        {"we paid kerem cotton and wool for the quilt", {"kerem/PersonalName"}},
        {"the pappadakis brothers both left", {"pappadakis/PersonalName"}},
        {"she sells pepper at okafor market every day", {"okafor/OrganizationName", "market/OrganizationName"}},
        // After an owner's relative, a word speech mostly writes with a capital or a name of the
        // lists seldom said, when the person acts or is taken up; before a noun it is a thing,
        // and a word of every day stays one.
        {"my cousin biscuit filled in the forms", {"biscuit/PersonalName"}},
        {"his brother muffin was up all night", {"muffin/PersonalName"}},
        {"his brother muffin tin was on the shelf", {}},
        {"my son never said a word", {}},
        // Opening the text beside an owner's relative or agent that a pronoun takes up.
        {"biscuit my sponsor she drove us to the office", {"biscuit/PersonalName"}},
        {"dusty my son-in-law he's fixing our gate", {"dusty/PersonalName"}},
        {"yesterday my sponsor she drove us to the office", {}},
        {"ramadan my uncle he sleeps all day", {}},
        // Before a kin word of address said after names; after an article it is the thing.
        {"the agent and biscuit didi kept the money", {"biscuit/PersonalName"}},
        {"we ate the biscuit didi brought", {}},
        // A name read once is the same person again where it is no dictionary word; after an
        // article it is the word.
        {"me brother kerem came round and i'd be lost without kerem", {"kerem/PersonalName", "kerem/PersonalName"}},
        {"my cousin hedge was there and we sat by the hedge", {"hedge/PersonalName"}},
        // The word told as somebody's name, closing there; how the name is, is no name.
        {"the driver his name was biscuit everyone knew him", {"biscuit/PersonalName"}},
        {"the driver his name was like dusty or something", {"dusty/PersonalName"}},
        {"my name is on the list and my name was wrong and", {}},
        // Between a noun of who somebody is and the pronoun taking them up; a word of the
        // dictionary that is no name there is the word.
        {"a young fella smiley he was alright", {"smiley/PersonalName"}},
        {"the van driver obviously he knew", {}},
        // The familiar prefix before a short given name, or before "boy" in a name's slot; a
        // kin word after it is the relative, and a sigh opening the text is no name.
        {"my foreman is ah kwok", {"ah/PersonalName", "kwok/PersonalName"}},
        {"my foreman is ah gong", {}},
        {"later kerem and ah boy were fishing", {"kerem/PersonalName", "ah/PersonalName", "boy/PersonalName"}},
        {"ah boy that was a long day", {}},
        // Straight before an owner's relative in apposition; a verb there is no name.
        {"and sometimes dusty my aunt when dad is away", {"dusty/PersonalName"}},
        {"then i told my sister and we visit my mum", {}},
    });
}

TEST(NLTagger, NamesInTheSlotOfAThingOrASayingNameNobody) {
    expectNamesOfEach({
        // A condition, a test or a device named after somebody; the person of the same name stays.
        {"Dr Ostrel laughed when the scan showed Ostrel's disease.", {"Ostrel/PersonalName"}},
        {"They did the Velmar maneuver and then the Korrin questionnaire.", {}},
        {"The consultant wants to test for Halvek's, just in case.", {}},
        {"My aunt got early Tavish's, the family doctor said.", {}},
        {"My aunt Tavish had the keys, and she rang me.", {"Tavish/PersonalName"}},
        {"I stayed with Marta's family, the whole week.", {"Marta's/PersonalName"}},
        // Brands before their kind and things taken, listed or for a complaint.
        {"He was on the Korvi cans all night.", {}},
        {"My brother Sam Korvi still rides that old Korvi scooter.", {"Sam/PersonalName", "Korvi/PersonalName"}},
        {"Doctor, I am taking Velto 50 and Brenna both since Monday.", {}},
        {"Zentrix and Pollam for the back pain, the chemist says.", {}},
        {"I took Anika and Tavi for lunch on Sunday.", {"Anika/PersonalName", "Tavi/PersonalName"}},
        // Sayings, prayers and feasts told as a time.
        {"Happy as Velmo, I was, when the letter came.", {}},
        {"He kept calling me a Korrin at work.", {}},
        {"The landlord says Velo Velo every morning, so polite.", {}},
        {"The copper kept shouting Anika, Anika, where is she.", {"Anika/PersonalName", "Anika/PersonalName"}},
        {"The hearing has been adjourned since last Velfest.", {}},
        // A people, a tribe or a faith that somebody is; a team before its game.
        {"My iwi's Velorua, and the land matters.", {}},
        {"The nurse, she is Korru, we are also Korru, so she visits.", {}},
        {"My ex is Baptist, and she wants the kids at church.", {}},
        {"Velkats game was on, and I had a few.", {}},
        {"I've been robbing Velo to pay Tarn since winter.", {}},
        // Without capitals the same slots hold.
        {"the scan showed ostrel's disease and dr ostrel laughed", {"ostrel/PersonalName"}},
        {"my aunt got early tavish's the family doctor said", {}},
        {"The nurse told us to quit giving the baby Velto milk and Brenna, she is too small.", {}},
        {"The clerk is sitting on my file like Tavorax only, three months now.", {}},
        {"The surgeon wants the same Korrin frame on her other leg.", {}},
        // Somebody in the same slots stays a person.
        {"We watched Tomas score in the last minute.", {"Tomas/PersonalName"}},
        {"Could Marta monitor the baby tonight while I sleep?", {"Marta/PersonalName"}},
        {"The nurse showed Quenby technique for the inhaler.", {"Quenby/PersonalName"}},
        {"The midwife handed Marta bottles for the baby.", {"Marta/PersonalName"}},
        {"We borrowed Kofi truck to move the furniture.", {"Kofi/PersonalName"}},
        {"She has Ana-Lise with her most weekends.", {"Ana/PersonalName", "Lise/PersonalName"}},
        {"Her name? It's Mary-Kate, not Marta.", {"Mary/PersonalName", "Kate/PersonalName", "Marta/PersonalName"}},
        {"we were drinking marta and kofi and me till late", {"marta/PersonalName", "kofi/PersonalName"}},
        {"I took Marta for her checkup at the clinic.", {"Marta/PersonalName"}},
        {"I'm not as old as Kofi, he's sixty.", {"Kofi/PersonalName"}},
        {"She's just as stubborn as Marta, honestly.", {"Marta/PersonalName"}},
        {"She's like Brelvin, always late.", {"Brelvin/PersonalName"}},
        {"He's a bit like Quenby, you know.", {"Quenby/PersonalName"}},
        {"They said Marta Marta was her full name.", {"Marta/PersonalName", "Marta/PersonalName"}},
        {"She kept saying Ana Ana like a song.", {"Ana/PersonalName", "Ana/PersonalName"}},
        {"I opened the door because it was Brelvin Otasu and I knew him.", {"Brelvin/PersonalName", "Otasu/PersonalName"}},
        {"The people were Marta and Kofi from the clinic.", {"Marta/PersonalName", "Kofi/PersonalName"}},
        {"My people are Okonkwo and Adaeze, both nurses.", {"Okonkwo/PersonalName", "Adaeze/PersonalName"}},
        {"Our church is Quenby's favourite place.", {"Quenby's/PersonalName"}},
        {"I think Marta matches the photo they showed me.", {"Marta/PersonalName"}},
        {"Okonkwo game was brilliant last night, he scored twice.", {"Okonkwo/PersonalName"}},
        {"I see Quenby for my back every Tuesday.", {"Quenby/PersonalName"}},
        {"My mum is Ana and my daughter is also Ana.", {"Ana/PersonalName", "Ana/PersonalName"}},
        {"The nurse was Temitope and the doctor was Temitope too.", {"Temitope/PersonalName", "Temitope/PersonalName"}},
    });
}

// ---- Bodies that are no particular one: an agency by its letters, a public service of a kind,
// a paper or a scheme, a team or a contest watched, words shouted in capitals; beside each, the
// same shape where the sentence names the one body (its town, its full name, who is from it).
TEST(NLTagger, BodiesThatNoPlaceOrPersonPinDownAreNoOrganisations) {
    expectNamesOfEach({
        // Letters after "the", against a branch in its town, the body a named person is from,
        // one's union, a clinic of its own and where one works or studies.
        {"We waited at the ZRQ all morning, then the ZRQ sent us home.", {}},
        {"Our baby came at the ZRQ in Karvale.", {"ZRQ/OrganizationName", "Karvale/PlaceName"}},
        {"Tavita Rua from the ZRQ rang about the visit.",
         {"Tavita/PersonalName", "Rua/PersonalName", "ZRQ/OrganizationName"}},
        {"Dad stayed a member of the ZRQ till he retired.", {"ZRQ/OrganizationName"}},
        {"The nurse sent us to the ZRQ clinic.", {"ZRQ/OrganizationName"}},
        {"I've been a cook at the HVMC for nine years.", {"HVMC/OrganizationName"}},
        {"I studied nursing at the WKU before we moved.", {"WKU/OrganizationName"}},
        // Papers, schemes and a visa's class; a bank's loan is the bank's, a school's enrolment the school's.
        {"The Velmor Clearance is still pending.", {}},
        {"The Korvani Hardship Support money paid the rent.", {}},
        {"Plenty of work, but the F-2 didn't let me take it.", {}},
        {"Korvo CRN is six one eight, three three five.", {}},
        {"The Velmor Bank loan went on rent.", {"Velmor/OrganizationName", "Bank/OrganizationName"}},
        {"I filled in the Karvale Polytech enrolment in March.",
         {"Karvale/OrganizationName", "Polytech/OrganizationName"}},
        // Teams and contests watched or played; a team one plays for is the club, and so are a
        // place to eat or work named like a contest and a school's or a club's side.
        {"We watched the Tarnby Rovers lose again.", {}},
        {"It was the Zarvo Grand Final, everyone was home.", {}},
        {"The kids were playing Korvo Quest at the park.", {}},
        {"We were watching Tarnby against Korvo United at the pub.", {"Tarnby/PersonalName"}},
        {"My brother plays for the Tarnby Rovers now.", {"Tarnby/OrganizationName", "Rovers/OrganizationName"}},
        {"We had lunch at the Jade Bowl most Fridays.", {"Jade/OrganizationName", "Bowl/OrganizationName"}},
        {"I worked at the Golden Cup for six years.", {"Golden/OrganizationName", "Cup/OrganizationName"}},
        {"I used to clean at the Silver Cup diner downtown.", {"Silver/OrganizationName", "Cup/OrganizationName"}},
        {"The Okemba Grammar game was called off for rain.", {"Okemba/OrganizationName", "Grammar/OrganizationName"}},
        {"The Tarnby Rugby Club game was on the telly.",
         {"Tarnby/OrganizationName", "Rugby/OrganizationName", "Club/OrganizationName"}},
        // A public service of a kind, against one in its town or its county, and a firm one works for.
        {"The Housing Tribunal sent a letter.", {}},
        {"I worked for the Sunny Day Cleaning Service for ten years.",
         {"Sunny/OrganizationName", "Day/OrganizationName", "Cleaning/OrganizationName", "Service/OrganizationName"}},
        {"The Rent Court'd likely throw it out.", {}},
        {"The Community Parole officer rang.", {}},
        {"The Housing Tribunal in Karvale sent a letter.",
         {"Housing/OrganizationName", "Tribunal/OrganizationName", "Karvale/PlaceName"}},
        {"She waited for me at the Tarn County Appeals Court.",
         {"Tarn/OrganizationName", "County/OrganizationName", "Appeals/OrganizationName", "Court/OrganizationName"}},
        // Words shouted in capitals, before a paper and before a body's own name.
        {"We MUST have the Velmor Clearance by Friday.", {}},
        {"The notice said NINETY DAYS, nothing more.", {}},
        {"We MUST have the Velmor Trust sign it.", {"Velmor/OrganizationName", "Trust/OrganizationName"}},
        // An office anybody may hold, acting or written to; a shop named after a trade is gone to,
        // and the body an office is of stays named.
        {"Then the Tenancy Review Assessor said no.", {}},
        {"I wrote to the Collector of Velmor twice.", {}},
        {"I met the Director of Velmor Health yesterday.",
         {"Director/OrganizationName", "of/OrganizationName", "Velmor/OrganizationName", "Health/OrganizationName"}},
        {"We went to the Silver Kettle Caterer on Friday.",
         {"Silver/OrganizationName", "Kettle/OrganizationName", "Caterer/OrganizationName"}},
        // A post box, a brand of two halves seen or broken down, peoples together; the same brand
        // where one works, and a people's own association.
        {"Tarnby's PO Box six one two, that's where the mail goes.", {}},
        {"He never saw the Zarvo-Tek, it was too dark.", {}},
        {"I work for the Zarvo-Tek people now.", {"Zarvo/OrganizationName", "Tek/OrganizationName"}},
        {"The Tongan Samoan men at the farm helped me.", {}},
        {"The Tongan Samoan Association helped me.",
         {"Tongan/OrganizationName", "Samoan/OrganizationName", "Association/OrganizationName"}},
        // Where the body stands, after "on", is no part of its name.
        {"She works at the Korvo Mart on Route seven.", {"Korvo/OrganizationName", "Mart/OrganizationName"}},
    });
}

// ---- Kin said alone, peoples, things used, holy names and shows: words in a name's place that
// name nobody, beside the same slots holding somebody.

TEST(NLTagger, KinPeoplesThingsAndHolyNamesInANamesPlaceNameNobody) {
    expectNamesOfEach({
        // A kin word alone opening a clause is the relation; done to, or after "my friend", a name.
        {"Then Ouma baked bread for everyone.", {}},
        {"The nurse came, and Mak brought soup.", {}},
        {"then ouma baked bread for everyone", {}},
        {"The officer arrested Ouma at the market.", {"Ouma/PersonalName"}},
        {"My friend Mak brought soup.", {"Mak/PersonalName"}},
        {"my friend mak brought soup", {"mak/PersonalName"}},
        // A people or a language somebody is or speaks; the speaker's own name after "I'm" stays.
        {"My first language is Korravi, then English.", {}},
        {"she is Tavoru, and so is her mother.", {}},
        {"I'm a Korru Strait Islander woman, and proud.", {}},
        {"I'm Velandri, and I work nights.", {"Velandri/PersonalName"}},
        {"My husband is Tavorian, and he cooks.", {}},
        {"My husband is Tavoriano, and he cooks.", {"Tavoriano/PersonalName"}},
        // What one rides in or is on, pays by or brings; a family, somebody brought or sent by
        // stays a person.
        {"Dad drove us home on the Velmax, slowly.", {}},
        {"My cousin Teuila drove down in that old Velmax.", {"Teuila/PersonalName"}},
        {"She paid by Kashpo, then left.", {}},
        {"He sent it through Anika, my cousin.", {"Anika/PersonalName"}},
        {"Auntie brought Velkade and Tribena every day.", {}},
        {"Auntie brought Anika and Kofi every day.", {"Anika/PersonalName", "Kofi/PersonalName"}},
        {"Auntie brought Anika to the ward.", {"Anika/PersonalName"}},
        {"We stayed with the Brennards in town.", {"Brennards/PersonalName"}},
        {"We stopped and I had a Velko Burger, honestly.", {}},
        // A drug or a germ by its ending; a word of no such ending in the same slot is somebody.
        {"The doctor says Korvamycin should clear it up.", {}},
        {"We both caught Tavovirus on the ship.", {}},
        {"The doctor says Korvamyn should clear it up.", {"Korvamyn/PersonalName"}},
        {"Mi know seh a Kofi Brenner did call mi.", {"Kofi/PersonalName", "Brenner/PersonalName"}},
        {"We rode from Velmora to Korvale on the Tavrex bus, all night.",
         {"Velmora/PlaceName", "Korvale/PlaceName"}},
        {"She took his old Nokia.", {}},
        {"She moved to Nokia, and stayed.", {"Nokia/PlaceName"}},
        // A role opening the sentence before its verb.
        {"Police asked where I lived.", {}},
        {"Kofi took my phone away.", {"Kofi/PersonalName"}},
        // A weekday dating the clause after it; one that acts is somebody's name.
        {"Friday the landlord rang, Tuesday it was the bank again.", {}},
        {"Tuesday rang me from the ward, she is my daughter.", {"Tuesday/PersonalName"}},
        // Holy names sworn by, prayed to or cried out, feasts and shows on the air.
        {"I swear on Lord Velkor, Doctor, I took it.", {}},
        {"We were praying to the Santo Velkino every night.", {}},
        {"Hai Velkor, when the letter came, we cried.", {}},
        {"I met Lord Velkor at the dinner.", {"Velkor/PersonalName"}},
        {"I swear by Anika, the man lied.", {"Anika/PersonalName"}},
        {"I went home for Raksha Bandhan last year.", {}},
        {"We all met up at Karva Chauth in the end.", {}},
        {"Grandma said La Virgen would keep us safe.", {}},
        {"Velka Velka was on, and we ate.", {}},
        {"Mum kept watching Velka Boss till midnight.", {}},
        // An exclamation set off by pauses or before its particle; a name so set off is addressed.
        {"The bus was late again, and honestly, Yoh, I gave up.", {}},
        {"Wah lau, that line went on forever.", {}},
        {"The bus was late again, and honestly, Kofi, I gave up.", {"Kofi/PersonalName"}},
        // Somebody brought along, had over, paid by or watched keeps the code.
        {"We brought Chikwendo with us to the clinic that night.", {"Chikwendo/PersonalName"}},
        {"On Sunday we had Rawemi for dinner at the marae.", {"Rawemi/PersonalName"}},
        {"We brought Karthivan to Velmora for the surgery.", {"Karthivan/PersonalName", "Velmora/PlaceName"}},
        {"We had Chiamora and Kofi every weekend.", {"Chiamora/PersonalName", "Kofi/PersonalName"}},
        {"She paid by Velkonde, her cousin.", {"Velkonde/PersonalName"}},
        {"Mom watched Anika Brennard till midnight.", {"Anika/PersonalName", "Brennard/PersonalName"}},
    });
}

TEST(NLTagger, ReportsEveryTokenOrOnlyTheOnesAskedFor) {
    NLTagger tagger({NLTagScheme::nameType});
    tagger.setString("😀 Anna,  hi!");
    const auto all = tagger.tags(NLTokenUnit::word, NLTagScheme::nameType, {});
    const std::vector<NLTaggedToken> expected = {
        {NLTag::other, {0, 2}},        {NLTag::whitespace, {2, 1}}, {NLTag::personalName, {3, 4}},
        {NLTag::punctuation, {7, 1}}, {NLTag::whitespace, {8, 2}}, {NLTag::otherWord, {10, 2}},
        {NLTag::punctuation, {12, 1}},
    };
    EXPECT_EQ(all, expected);
    const auto namesOnlyWords =
        tagger.tags(NLTokenUnit::word, NLTagScheme::nameType, {.omitWords = true, .omitPunctuation = true, .omitWhitespace = true, .omitOther = true});
    EXPECT_EQ(namesOnlyWords, (std::vector<NLTaggedToken>{{NLTag::personalName, {3, 4}}}));
    // Punctuation still comes when only white space and other characters are left out.
    EXPECT_EQ(tagger.tags(NLTokenUnit::word, NLTagScheme::nameType, {.omitWhitespace = true, .omitOther = true}),
              (std::vector<NLTaggedToken>{{NLTag::personalName, {3, 4}}, {NLTag::punctuation, {7, 1}},
                                          {NLTag::otherWord, {10, 2}}, {NLTag::punctuation, {12, 1}}}));

    // A range limits what is reported, not what the rules see: "Okafor" is still after a title.
    tagger.setString("Dr Okafor rang.");
    EXPECT_EQ(tagger.tags(NLTokenUnit::word, NLTagScheme::nameType, namesOnly, Utf16Range{3, 12}),
              (std::vector<NLTaggedToken>{{NLTag::personalName, {3, 6}}, {NLTag::otherWord, {10, 4}}}));

    for (const NLTag tag : {NLTag::personalName, NLTag::placeName, NLTag::organizationName, NLTag::otherWord,
                            NLTag::punctuation, NLTag::whitespace, NLTag::other}) {
        EXPECT_EQ(platform::nlTagFromRawValue(platform::rawValue(tag)), tag);
    }
    EXPECT_EQ(platform::rawValue(NLTag::personalName), "PersonalName");
    EXPECT_FALSE(platform::nlTagFromRawValue("Classifier").has_value());
    EXPECT_THROW(tagger.tags(NLTokenUnit::sentence, NLTagScheme::nameType, {}), std::invalid_argument);
    EXPECT_THROW(NLTagger({}).tags(NLTokenUnit::word, NLTagScheme::nameType, {}), std::invalid_argument);
}

TEST(NameGazetteer, MissingOrDamagedListsAreReportedByName) {
    testsupport::TemporaryDirectory folder;
    const auto standard = NameGazetteerSources::standard();
    NameGazetteerSources sources{folder.path(), standard.isoCodes, standard.englishWords};
    try {
        NameGazetteer::load(sources);
        FAIL() << "loaded without word lists";
    } catch (const NLTaggerError& error) {
        EXPECT_EQ(error.kind(), NLTaggerError::Kind::wordListMissing);
        EXPECT_EQ(error.path(), folder.path() / "humannames.txt");
        EXPECT_EQ(std::string(error.what()), "Names can't be tagged because the word list " +
                                                 (folder.path() / "humannames.txt").string() +
                                                 " is missing. Run scripts/setup to install it.");
    }

    write(folder.path() / "humannames.txt", "Anna\r\nThe\r\n");
    write(folder.path() / "people-names.txt", "# comment\nZoë\n");
    // A town message cut short: its name claims 40 bytes and has 3.
    write(folder.path() / "cities.pbf", std::string("\x07\x12\x28Zor", 5));
    try {
        NameGazetteer::load(sources);
        FAIL() << "loaded a damaged town list";
    } catch (const NLTaggerError& error) {
        EXPECT_EQ(error.kind(), NLTaggerError::Kind::wordListUnreadable);
        EXPECT_EQ(error.path(), folder.path() / "cities.pbf");
    }

    // Spoken-word counts cut off after a word.
    write(folder.path() / "cities.pbf", "");
    write(folder.path() / "spoken-words.json", "[{\"word\": \"you\", \"count\": 12}, {\"word\": \"Grace\"");
    try {
        NameGazetteer::load(sources);
        FAIL() << "loaded damaged word counts";
    } catch (const NLTaggerError& error) {
        EXPECT_EQ(error.kind(), NLTaggerError::Kind::wordListUnreadable);
        EXPECT_EQ(error.path(), folder.path() / "spoken-words.json");
    }
}

// More entries than the table starts with: every one is still found, with its flags, after the
// table has grown.
TEST(NameGazetteer, KeepsEveryEntryWhenItsTableGrows) {
    testsupport::TemporaryDirectory folder;
    const auto standard = NameGazetteerSources::standard();
    constexpr int count = 900000;
    std::string names;
    for (int i = 0; i < count; ++i) names += "Qx" + std::to_string(i) + "\n";
    write(folder.path() / "humannames.txt", names);
    write(folder.path() / "people-names.txt", "Zoë\n");
    write(folder.path() / "cities.pbf", "");
    write(folder.path() / "spoken-words.json", "[{\"word\": \"Qx17\", \"count\": 5}]");
    const auto gazetteer = NameGazetteer::load({folder.path(), standard.isoCodes, standard.englishWords});

    EXPECT_GT(gazetteer->size(), static_cast<std::size_t>(count));
    for (const int i : {0, 1, 17, 4095, 65536, 524287, count - 1}) {
        const auto* entry = gazetteer->find("QX" + std::to_string(i));
        ASSERT_NE(entry, nullptr) << i;
        EXPECT_TRUE(entry->has(NameGazetteer::personName)) << i;
    }
    EXPECT_EQ(gazetteer->find("qx17")->spokenCount, 5u);
    EXPECT_TRUE(gazetteer->find("qx17")->has(NameGazetteer::spokenCapitalised));
    EXPECT_EQ(gazetteer->find("qx" + std::to_string(count)), nullptr);
    EXPECT_TRUE(gazetteer->find("Zoë")->has(NameGazetteer::curatedPersonName));
    EXPECT_TRUE(gazetteer->find("house")->has(NameGazetteer::commonWord));
    EXPECT_TRUE(gazetteer->find("new zealand")->has(NameGazetteer::country));
}

TEST(NameGazetteer, ReadsNamesTownsCountriesAndWords) {
    testsupport::TemporaryDirectory folder;
    const auto standard = NameGazetteerSources::standard();
    write(folder.path() / "humannames.txt", "Anna\r\nWill\r\n");
    write(folder.path() / "people-names.txt", "# comment\nZoë\n");
    // Two towns: id 1, name "Zorbville", ASCII name, population 250000 (a varint of three bytes);
    // then "Île Rousse" with population 3000.
    std::string towns;
    const std::string first = std::string("\x08\x02\x12\x09Zorbville\x22\x09Zorbville\x48\x90\xa1\x0f", 28);
    const std::string second = std::string("\x12\x0bÎle Rousse\x48\xb8\x17", 16);
    towns += static_cast<char>(first.size()) + first + static_cast<char>(second.size()) + second;
    write(folder.path() / "cities.pbf", towns);
    write(folder.path() / "spoken-words.json",
          "[\n  {\n    \"word\": \"hope\",\n    \"count\": 16352\n  },\n  {\"word\": \"Grace\", \"count\": 2157}\n]\n");
    const auto gazetteer = NameGazetteer::load({folder.path(), standard.isoCodes, standard.englishWords});

    const auto* zorbville = gazetteer->find("ZORBVILLE");
    ASSERT_NE(zorbville, nullptr);
    EXPECT_TRUE(zorbville->has(NameGazetteer::town));
    EXPECT_EQ(zorbville->population, 250000u);
    const auto* ile = gazetteer->find("île rousse");
    ASSERT_NE(ile, nullptr);
    EXPECT_EQ(ile->population, 3000u);
    EXPECT_TRUE(gazetteer->find("Zoë")->has(NameGazetteer::curatedPersonName));
    const auto* will = gazetteer->find("will");
    EXPECT_TRUE(will->has(NameGazetteer::personName) && will->has(NameGazetteer::commonWord));
    EXPECT_FALSE(will->has(NameGazetteer::curatedPersonName));
    EXPECT_TRUE(gazetteer->find("new zealand")->has(NameGazetteer::country));
    EXPECT_TRUE(gazetteer->find("North Yorkshire")->has(NameGazetteer::region));
    EXPECT_EQ(gazetteer->find("xqzv"), nullptr);

    // How speech writes a word and how often, languages, and peoples named after their country.
    EXPECT_EQ(gazetteer->find("Hope")->spokenCount, 16352u);
    EXPECT_FALSE(gazetteer->find("hope")->has(NameGazetteer::spokenCapitalised));
    EXPECT_TRUE(gazetteer->find("grace")->has(NameGazetteer::spokenCapitalised));
    for (const char* people : {"Pashto", "Tagalog", "Somalis", "Pakistani", "Bangladeshis", "Kenyan", "Ghanaian",
                               "Chinese", "Afghan", "Roma", "Malawians", "Togolese", "Hokkien", "isiXhosa"}) {
        const auto* entry = gazetteer->find(people);
        ASSERT_NE(entry, nullptr) << people;
        EXPECT_TRUE(entry->has(NameGazetteer::people)) << people;
    }
    EXPECT_FALSE(gazetteer->find("Zoë")->has(NameGazetteer::people));
    EXPECT_GE(gazetteer->longestPhrase(), 3u);
}

// One town of the towns file: its name, country, kind of place and population.
std::string townMessage(const std::string& name, const std::string& country, const std::string& feature,
                        std::uint32_t population) {
    std::string body;
    const auto text = [&](char key, const std::string& value) {
        body += key;
        body += static_cast<char>(value.size());
        body += value;
    };
    text('\x12', name);
    text('\x1a', country);
    text('\x3a', feature);
    body += '\x48';
    for (std::uint32_t rest = population; ; rest >>= 7) {
        body += static_cast<char>((rest & 0x7F) | (rest > 0x7F ? 0x80 : 0));
        if (rest <= 0x7F) break;
    }
    return static_cast<char>(body.size()) + body;
}

TEST(NameGazetteer, MarksTheWideRegionsOfLargeCountries) {
    testsupport::TemporaryDirectory folder;
    const auto standard = NameGazetteerSources::standard();
    write(folder.path() / "humannames.txt", "Anna\n");
    write(folder.path() / "people-names.txt", "Anna\n");
    write(folder.path() / "spoken-words.json", "[]");
    // Nigeria's towns hold tens of millions, Kenya's a few thousand; one state has a seat of its
    // name, one a great city, one a small town and one a seat of its name abroad.
    write(folder.path() / "cities.pbf",
          townMessage("Zorbtown", "NG", "PPL", 60000000) + townMessage("Ekiti", "NG", "PPLA", 10000) +
              townMessage("Abia City", "NG", "PPL", 2000000) + townMessage("Kogi", "NG", "PPL", 5000) +
              townMessage("Zamfara", "GH", "PPLA", 10000) + townMessage("Qelvo", "KE", "PPL", 4000));
    const auto gazetteer = NameGazetteer::load({folder.path(), standard.isoCodes, standard.englishWords});

    for (const char* wide : {"Zamfara", "Kogi", "Borno"})
        EXPECT_TRUE(gazetteer->find(wide)->has(NameGazetteer::wideRegion)) << wide;
    for (const char* narrow : {"Ekiti", "Abia", "Kirinyaga", "North Yorkshire"}) {
        EXPECT_TRUE(gazetteer->find(narrow)->has(NameGazetteer::region)) << narrow;
        EXPECT_FALSE(gazetteer->find(narrow)->has(NameGazetteer::wideRegion)) << narrow;
    }
}

TEST(NLTagger, ReadsNamesSaidOutright) {
    expectNamesOfEach({
        // Letters spelled out after the name they spell, or after a verb of spelling; groups
        // joined by the word "hyphen" are one name.
        {"I'm Dorvelia Kastrup, that's D-O-R-V-E-L-I-A, and I need the form.",
         {"Dorvelia/PersonalName", "Kastrup/PersonalName", "D/PersonalName", "O/PersonalName", "R/PersonalName",
          "V/PersonalName", "E/PersonalName", "L/PersonalName", "I/PersonalName", "A/PersonalName"}},
        {"My surname is spelled V-O-S-K-A on the card.",
         {"V/PersonalName", "O/PersonalName", "S/PersonalName", "K/PersonalName", "A/PersonalName"}},
        {"i'm tae-rin vosk that's t-a-e hyphen r-i-n for the forms",
         {"tae/PersonalName", "rin/PersonalName", "vosk/PersonalName", "t/PersonalName", "a/PersonalName",
          "e/PersonalName", "hyphen/PersonalName", "r/PersonalName", "i/PersonalName", "n/PersonalName"}},
        // Letters that spell no name said before them, and letters inside an e-mail address.
        {"He wrote O-K-A-Y on the form by mistake.", {}},
        {"Write to tavo dot brell, B-R-E-L-L, at gmail dot com.", {}},
        // After a verb of spelling, letters that make an ordinary word, or that no name or word of
        // naming stands before.
        {"She spelled it B-R-E-A-D for the class.", {}},
        {"The lock code is spelled Q-X-V-Z for the shed.", {}},
        // Letters that stand for a firm or a place, not for a person.
        {"Tovar spent a night at A and E triage.", {"Tovar/PersonalName"}},
        {"We took the P and O ferry over.",
         {"P/OrganizationName", "and/OrganizationName", "O/OrganizationName"}},
        // Initials before a surname.
        {"My husband R. Tellavan drove me in today.", {"R/PersonalName", "Tellavan/PersonalName"}},
        {"We lodged with P. K. Marrodan for a month.",
         {"P/PersonalName", "K/PersonalName", "Marrodan/PersonalName"}},
        // After "at" initials and a surname are a firm's.
        {"I worked at W. K. Tarrowby for a year.",
         {"W/OrganizationName", "K/OrganizationName", "Tarrowby/OrganizationName"}},
        // A particle between two parts of one name.
        {"The dentist, Yavel ben Harrom, checked it.",
         {"Yavel/PersonalName", "ben/PersonalName", "Harrom/PersonalName"}},
        {"Dr Varo told us Tovar son of Harrun signed it.",
         {"Varo/PersonalName", "Tovar/PersonalName", "son/PersonalName", "of/PersonalName", "Harrun/PersonalName"}},
        {"Dr Varo, son of a farmer, signed it.", {"Varo/PersonalName"}},
        // The word people are said to call somebody, however ordinary; ringing somebody is not it,
        // nor a word the callers give a pet.
        {"Our youngest, we call him Crumpet, he's nine.", {"Crumpet/PersonalName"}},
        {"the kids all call her toffee aunty she sorts the lunches", {"toffee/PersonalName"}},
        {"I'll call him back tomorrow and ask.", {}},
        {"They called me stupid at school.", {}},
        {"Our old dog, they call him Bardo, he barks.", {}},
        {"We call it home now, the flat by the quay.", {}},
        // A kin word used as a title before a name; after an article it is the kin word.
        {"Back home, Nanny Lark and Koro Tamehi fed us.", {"Lark/PersonalName", "Tamehi/PersonalName"}},
        {"The nanny said no to the trip.", {}},
        // A title written only with its capital; its lower case is an ordinary word.
        {"My cousin and Ate Lovisa flew out first.", {"Lovisa/PersonalName"}},
        {"We ate dinner with Doc dela Varro at the clinic.", {"dela/PersonalName", "Varro/PersonalName"}},
        // A capitalised word after an owner's relative, set off or acting, however ordinary.
        {"We went with my cousin Pinto, they were late.", {"Pinto/PersonalName"}},
        {"We ate at my cousin Harbour Grill cafe by the pier.", {}},
        // A word only of the dictionary written with a capital there is that word.
        {"Later my brother Moved, they said so.", {}},
        {"Sadly my mate Pub was shut that night.", {}},
        // A name after "old" or "little" set apart; after a determiner it is a thing.
        {"The neighbour two doors down, old Clover, she brought soup.", {"Clover/PersonalName"}},
        {"We sold my old Clover, it was rusty.", {}},
        // Without capitals, a name after an owner's relative, then a verb.
        {"and my twin tovessa also had flu", {"tovessa/PersonalName"}},
        {"and his cousin patience were late again", {"patience/PersonalName"}},
        {"in the wet season my son rode off on the mule", {}},
    });
}

// ---- Words in a name's place that say what somebody is, not who ----

TEST(NLTagger, WordsSayingWhatKindOfPersonSomebodyIsNameNobody) {
    expectNamesOfEach({
        // One word after "he's" or "she was" that closes the clause is a people, a caste or a
        // quality; a given name of the lists there stays the name.
        {"The carpenter, Dorvak Tesslin, he's Velmari, he said the roof would hold.",
         {"Dorvak/PersonalName", "Tesslin/PersonalName"}},
        {"the new clerk at the bank he was actually lovely he emailed me twice", {}},
        {"Yeah, she's Priya, she runs the front desk.", {"Priya/PersonalName"}},
        {"Yeah, she's Grace, she runs the front desk.", {"Grace/PersonalName"}},
        // Without a name just before the pronoun, or before a name joined to another, the word
        // is who the person is.
        {"That's my son, he's Tovenu, he drives the van now.", {"Tovenu/PersonalName"}},
        {"Who's that fella? Oh, he's Tovenu, me cousin's boy.", {"Tovenu/PersonalName"}},
        {"The twins, they were Ombeli and Tasuno, both at the school.",
         {"Ombeli/PersonalName", "Tasuno/PersonalName"}},
        {"Yeah she was Ngavai before she married, then she took his name.", {"Ngavai/PersonalName"}},
        {"Tasuno, she's Ngavai, my sister, she came over too.", {"Tasuno/PersonalName", "Ngavai/PersonalName"}},
        // The speaker saying who they are is naming themself.
        {"Hello, I'm Tavessa, and I came over in the spring.", {"Tavessa/PersonalName"}},
        // Between an article and a noun of one person said of somebody just named, the word is
        // the kind of person; before a group, with no name before it, or as the plural of a
        // listed surname it is the family's surname.
        {"Mr. Brannock, the Tarsic uncle from the chapel, he only helped us.", {"Brannock/PersonalName"}},
        {"They kept asking about the Quelloran boys, like I'd know.", {"Quelloran/PersonalName"}},
        {"The Tovenu aunty next door minds the baby on Mondays.", {"Tovenu/PersonalName"}},
        {"The other Kowalskis in the street brought soup round.", {"Kowalskis/PersonalName"}},
        {"The other Velmaris in the hostel, we cooked for each other.", {}},
        // A judge's style before the judge's name where a court is spoken of; after a relative,
        // or before one's relation to somebody, it is the given name.
        {"The judge, Justice Corlane Brettwick, adjourned the hearing again.",
         {"Corlane/PersonalName", "Brettwick/PersonalName"}},
        {"My cousin Justice Brettwick paid the bail for me.", {"Justice/PersonalName", "Brettwick/PersonalName"}},
        {"Justice Okeluru, my neighbour, sat beside me at the hearing.",
         {"Justice/PersonalName", "Okeluru/PersonalName"}},
        // A ward or a room and its number.
        {"Sister Odalie on Ward Nine was strict but fair.", {"Odalie/PersonalName"}},
        // The kind of thing a "one" after an article or an owner stands for.
        {"Please don't post it to the old Velcomb one, I lost that.", {}},
        {"I gave Velcomb the old one, she kept it.", {"Velcomb/PersonalName"}},
        // What is said to be free or to cost is a thing, wherever else the word stands; a given
        // name is somebody free to talk.
        {"the officers kept asking for bail money although bail is free here", {}},
        {"Tarrix is too expensive here, so we queue at the clinic.", {}},
        {"Dorvak Tesslin is free on Monday, so ring him then.", {"Dorvak/PersonalName", "Tesslin/PersonalName"}},
        {"Yeah, Priya is free on Monday, she said.", {"Priya/PersonalName"}},
        {"Tovenu is free on Fridays, so we meet him at the hall.", {"Tovenu/PersonalName"}},
        {"Ombeli was not easy, he argued with the clerk each time.", {"Ombeli/PersonalName"}},
        // A word before the people, the staff or the office of a body names the body; a town
        // there is where the office is.
        {"tarrix people came to the shop on monday morning", {"tarrix/OrganizationName"}},
        {"They sent the form on from the Leeds office.", {"Leeds/PlaceName"}},
        // Before "people" a name the lists hold is whose household it is.
        {"that first year i stayed with chidi people near the market", {"chidi/PersonalName"}},
    });
}

// ---- Name-like words said as words: sayings, titles sung or played, eponyms, saints prayed
// to, names before the noun of their kind ----

TEST(NLTagger, NameWordsOfSayingsTitlesEponymsSaintsAndKindsNameNobody) {
    expectNamesOfEach({
        // A given name inside a saying stands for nobody; the same name said of somebody, or
        // one's own uncle, stays a name.
        {"Fill in the form, sign it, and Bob's your uncle, the grant comes.", {}},
        {"Honestly the warden is a proper nosy Parker about the bins.", {}},
        {"Bob said your form came back on Tuesday.", {"Bob/PersonalName"}},
        {"My Uncle Sam drove us down to the ferry.", {"Sam/PersonalName"}},
        // What is sung or played straight after the verb is a song or a show; somebody sung to
        // sleep or played against is a person.
        {"At the wedding we sang \"Velna Bright\" twice over.", {}},
        {"The band played \"Corlane Brettwick\" for the last dance.", {}},
        {"We sang Anika to sleep every night that winter.", {"Anika/PersonalName"}},
        // A possessive or a hyphened pair closing its clause after a word of having or looking
        // like is a condition's eponym; a listed given name there is whose the thing is.
        {"The specialist said it looked like Tarrow's, but they ran more tests.", {}},
        {"He was in for the Dovrash-Kellim, so the ward was quiet.", {}},
        {"Her coat looked like Anika's, so I grabbed it.", {"Anika's/PersonalName"}},
        {"the doctor reckons its just tarrow's the ringing never stops", {}},
        // A saint called on in prayer.
        {"Every morning Nan lights a candle to Saint Tovenu and asks for rain.", {}},
        // One word, or a title and one word, watched before a pause, a time or another show is a
        // show; a given name alone, or somebody watched doing something, is a person.
        {"We watched Tarrowby and Velkasa every Friday at the hostel.", {}},
        {"Our tutor had us watch Father Brannoc every week for the slang.", {}},
        {"our tutor had us watch father ted every friday for the slang", {}},
        {"I watched Anika on the swings all afternoon.", {"Anika/PersonalName"}},
        {"We watched Tovenu play from the side of the pitch.", {"Tovenu/PersonalName"}},
        // A word listed straight after a capitalised thing is another thing, unless it is a
        // given name or who it is follows it.
        {"The clinic put me on Corvexa, then Tarrolin, and the rash cleared.", {}},
        {"The clinic put me on Corvexa, then Anika, the nurse, changed the dressing.", {"Anika/PersonalName"}},
        {"The clinic gave me Corvexa, then Corlane Brettwick, the nurse, changed the dressing.",
         {"Corlane/PersonalName", "Brettwick/PersonalName"}},
        // What there is none of is a thing; "No" opening the sentence may be said to somebody.
        {"The dietitian said no more Velbrite, no Corlane Brettwick, nothing sweet.", {}},
        {"No Corlane Brettwick, you can't park there.", {"Corlane/PersonalName", "Brettwick/PersonalName"}},
        // A contraction of "would", "will" or "have" is never part of a name.
        {"my lawyer corlane brettwick said by that law the landlord should've warned us",
         {"corlane/PersonalName", "brettwick/PersonalName"}},
        // A name straight before the noun of its kind, after an owner or an article.
        {"The nurse wrote her Kestle score on the chart.", {}},
        {"He's been a Velmar fan since school, that one.", {}},
        {"I watched Anika score twice in the final.", {"Anika/PersonalName"}},
        // The same slots with somebody in them keep the name: a surname had as a teacher, an
        // exclamation's name with no pause after it, a name told one is right.
        {"In year ten we had Buckley for maths and he was strict.", {"Buckley/PersonalName"}},
        {"Mate, you've got Buckley's of getting that signed today.", {}},
        {"Bloody Nora next door keeps parking across our drive.", {"Nora/PersonalName"}},
        {"You're right Charlie, the form is due Friday.", {"Charlie/PersonalName"}},
        {"It was Hobson's choice, the only flat going, and her Achilles heel was the rent.", {}},
        // A pair watched doing something, somebody with a short title watched somewhere.
        {"We watched Tovenu and Marekal play from the sideline.", {"Tovenu/PersonalName", "Marekal/PersonalName"}},
        {"We watched Mr Tovenu at the hearing all afternoon.", {"Tovenu/PersonalName"}},
        {"We watched Father Tovenu at the altar every Sunday.", {"Tovenu/PersonalName"}},
        // Somebody rung after a body, somebody not there, and a lone "no" before a name.
        {"We rang Reception, then Tovenu, and nobody picked up.", {"Tovenu/PersonalName"}},
        {"There was no Tovenu at the front desk that morning.", {"Tovenu/PersonalName"}},
        {"Our pastor said no Tovenu, no party.", {"Tovenu/PersonalName"}},
    });
}

// ---- Things said late where a name could stand: a saying followed by kin, a show watched at
// length or a match watched, work done on an app ----

TEST(NLTagger, SayingsShowsWatchedAtLengthAndAppsWorkedOnNameNobody) {
    expectNamesOfEach({
        // A saying's name stays the saying's with kin after it; the name said with kin is somebody.
        {"Heavens to Betsy, my nan cried when the visa came.", {}},
        {"Betsy, my aunt, said the visa came.", {"Betsy/PersonalName"}},
        // How much of it is watched says a show; so do two sides of a match.
        {"he was watching too much brindle kova so now he wants a lawyer like that", {}},
        {"We were watching Tarrowby vs Kelmont when the power went off.", {}},
        // A title holding an ordinary word and ending as a show does is one; a listed given name
        // opening the run, or somebody watched doing something, stays a person.
        {"We watched Velmo House reruns every night at the hostel.", {}},
        {"I watched Anika Velloran till the end of her set.", {"Anika/PersonalName", "Velloran/PersonalName"}},
        {"We watched Tovenu Orrell play from the stands.", {"Tovenu/PersonalName", "Orrell/PersonalName"}},
        // Work done is done on an app; whose hair or books it is, or a name called out, is somebody.
        {"I was doing Zelvana and Quickbite at the same time, juggling both.", {}},
        {"I was doing Zelvana deliveries on my scooter in the rain.", {}},
        {"I was doing Anika's hair when the landlord knocked.", {"Anika's/PersonalName"}},
        {"I was doing Tovenu Orrell's books for the shop.", {"Tovenu/PersonalName", "Orrell's/PersonalName"}},
        {"What were you doing, Tovenu, with my bike?", {"Tovenu/PersonalName"}},
        {"What did Tovenu say about the rent?", {"Tovenu/PersonalName"}},
        {"I did Tovenu a favour last year.", {"Tovenu/PersonalName"}},
        // A word of kin or endearment said alone between pauses is whom one talks to; a given
        // name there, or one told something without a pause, is somebody.
        {"Honestly, Ma, that was the worst flat.", {}},
        {"Listen, Sis, don't sign it.", {}},
        {"He would grin, \"Cheers, Pet,\" and wave.", {}},
        {"Honestly, Anika, that was the worst flat.", {"Anika/PersonalName"}},
        {"I told Ma, the rent is late.", {"Ma/PersonalName"}},
        // A short capitalised word and a word of no English opening the sentence before a comma
        // are an exclamation; the same name with a verb, or a longer given name, is somebody.
        {"Ana velesi, the bus came late again.", {}},
        {"Ana kelo Marunga, we waited all day.", {}},
        {"Ana said, the bus came late again.", {"Ana/PersonalName"}},
        {"Anika velesi, the bus came late again.", {"Anika/PersonalName"}},
        // What is bought where medicine is sold is a medicine; somebody fetched from there, or a
        // listed given name, is a person.
        {"Then Tarrolin from the chemist, and it worked.", {}},
        {"i'd buy corvexa or tarrolin from the chemist then more", {}},
        {"I fetched Tovenu from the pharmacy after work.", {"Tovenu/PersonalName"}},
        {"I fetched Anika from the pharmacy after work.", {"Anika/PersonalName"}},
        {"Tovenu from the pharmacy explained the doses.", {"Tovenu/PersonalName"}},
        {"My friend Tovenu from the pharmacy rang.", {"Tovenu/PersonalName"}},
        // One preached on is a figure of scripture; whose day it was is somebody's.
        {"The minister preached on Ezra all morning.", {}},
        {"the minister preached on ezra all morning", {}},
        {"The minister preached on Ezra's birthday.", {"Ezra's/PersonalName"}},
        // A public day named after somebody names the day; somebody of the same name is a person.
        {"before martin luther king day the clinic shut early", {}},
        {"guy fawkes night scared the dog every year", {}},
        {"my cousin mandela came round", {"mandela/PersonalName"}},
        // Tagalog small words mixed into English are no names once two of them show the mixing;
        // one alone, or a capitalised one after a title, may be somebody.
        {"tita was kind pero tired naman after the night shift", {}},
        {"my friend pero came round after work", {"pero/PersonalName"}},
        {"Mr Sa and Mrs Kami signed the lease, pero we left.", {"Sa/PersonalName", "Kami/PersonalName"}},
        // A run opened by the Māori word for a tribe is the tribe; "te reo" is the language.
        {"Her koro was Ngati Velmo from up north.", {}},
        {"her koro was ngati velmo from up north", {}},
        {"he sings it all in te reo eh", {}},
        {"The nurse at Ngāti Velmo Hauora rang me back.",
         {"Ngāti/OrganizationName", "Velmo/OrganizationName", "Hauora/OrganizationName"}},
        // Without capitals, what there is no more of is a thing, and so is each item of a list
        // of them; a given name there, or people listed without "no more", stay people.
        {"the dietitian said no more zelvix no corla brandt no sweets", {}},
        {"no more anika she moved away", {"anika/PersonalName"}},
        {"no tovenu no anika no party that night", {"tovenu/PersonalName", "anika/PersonalName"}},
        // Somebody in the same slots stays somebody: taken up by "he" or "she" after the pause,
        // preached about at a funeral, gone with, a town worked in, a surname spelt like the
        // tribe's word, one word watched a lot of, a surname "Day", a given name "Jayanti".
        {"Anyway, Son, he drives for the council now.", {"Son/PersonalName"}},
        {"Obi sha, he never came back to the village.", {"Obi/PersonalName"}},
        {"The pastor preached about Ravo Kettering at the funeral.", {"Ravo/PersonalName", "Kettering/PersonalName"}},
        {"I went with Tovenu from the chemist to the doctor.", {"Tovenu/PersonalName"}},
        {"I got the script and Tovenu from the chemist told me to halve them.", {"Tovenu/PersonalName"}},
        {"The sermon on Tovenu Orrell's life was so long.", {"Tovenu/PersonalName", "Orrell's/PersonalName"}},
        {"We were doing Wodonga deliveries most nights that winter.", {"Wodonga/PlaceName"}},
        {"My landlord, Ngai Kwok Wah, put the rent up again.",
         {"Ngai/PersonalName", "Kwok/PersonalName", "Wah/PersonalName"}},
        {"my friend siya banks helped us pero the landlord said no naman", {"siya/PersonalName", "banks/PersonalName"}},
        {"We watched a lot of Anika that season, she was our best shooter.", {"Anika/PersonalName"}},
        {"we watched a lot of anika that season she was our best shooter", {"anika/PersonalName"}},
        {"My flatmate Kayla Day left on Sunday.", {"Kayla/PersonalName", "Day/PersonalName"}},
        {"my neighbour jayanti came with sweets", {"jayanti/PersonalName"}},
        // Any name before "Jayanti" makes the day of that birth.
        {"We fasted on Orrell Jayanti with the neighbours.", {}},
    });
}

TEST(NLTagger, SumsPaidAndKindsOfPeopleNameNobody) {
    expectNamesOfEach({
        // What a payment comes to, with how often it is paid, makes its word a thing.
        {"Pellbridge's about two hundred and ten a week, and the rent's more.", {}},
        {"pellbridge's like four hundred a fortnight and the rent is more", {}},
        {"Farrowcare's only ninety-five a month since the review.", {}},
        {"Hearth Credit's about six hundred a month, minus the loan.", {}},
        {"hearth credit's about six hundred a month minus the loan", {}},
        // An age has no period, somebody paid is somebody, and a listed given name stays a name.
        {"Tovenu's about forty, and she still plays netball.", {"Tovenu's/PersonalName"}},
        {"Tovenu's paid about three hundred a week at the mill.", {"Tovenu's/PersonalName"}},
        {"Anika's like two hundred a week on the till.", {"Anika's/PersonalName"}},
        {"Tovah Brandt's about three hundred a week now.", {"Tovah/PersonalName", "Brandt's/PersonalName"}},
        // A faith or a people's word said of somebody is what they are.
        {"My ex is Presbyterian, so the wedding was in a church.", {}},
        {"my ex is presbyterian so the wedding was in a church", {}},
        {"Mum's Adventist, so no meat on Saturdays.", {}},
        {"mum's mormon so no coffee in the house", {}},
        {"The constable is Velmorian, like the rest of them, so it stalled.", {}},
        {"she's velmorian also so she explained it to dad", {}},
        // A given name in the same slot names somebody.
        {"My sister is Anika, she lives in town.", {"Anika/PersonalName"}},
        {"My husband is Dorian, and he works nights.", {"Dorian/PersonalName"}},
        {"My ex is Tovenu Brandt, and he owes me money.", {"Tovenu/PersonalName", "Brandt/PersonalName"}},
        {"my cousin is damian he drove us to the clinic", {"damian/PersonalName"}},
        {"Mum's Tovenu, she lives here.", {"Tovenu/PersonalName"}},
    });
}

// ---- Particles of other tongues, titles at a name's edges, spoken addresses, pronouns ----

TEST(NLTagger, ParticlesOfOtherTonguesNameNobody) {
    expectNamesOfEach({
        // The small words of Tagalog, Malay and Swahili said in English speech, and a word with
        // one said straight after it, are no name.
        {"the clerk told us to try again tomorrow na lang", {}},
        {"the pain did not go away hata kidogo", {}},
        {"go tovrik lah then we eat", {"tovrik/PersonalName"}},
        // After a title, or beside a given name of the lists, the same word is a surname.
        {"dr lang said to rest for a week", {"lang/PersonalName"}},
        {"my friend maria lang came with us", {"maria/PersonalName", "lang/PersonalName"}},
        // A surname said first, a capital before "po" in writing, and a relative's name the lists
        // know, after "my daughter", stay names.
        {"my tutor yung ka tovai checked my letter", {"yung/PersonalName", "ka/PersonalName", "tovai/PersonalName"}},
        {"Thank you Marvelu po, you helped us a lot.", {"Marvelu/PersonalName"}},
        {"her daughter una drove her to the clinic", {"una/PersonalName"}},
    });
}

TEST(NLTagger, TitlesAtTheEdgesOfNamesStayOutside) {
    expectNamesOfEach({
        // The constable's letters and a judge's title before the name, an honorific after it.
        {"pc orvel tandry took the report", {"orvel/PersonalName", "tandry/PersonalName"}},
        {"the judge justice tovrel amadi adjourned it again", {"tovrel/PersonalName", "amadi/PersonalName"}},
        {"The judge, Justice Tovrel Amadi, adjourned it again.", {"Tovrel/PersonalName", "Amadi/PersonalName"}},
        {"my advocate korde saheb keeps asking for dates", {"korde/PersonalName"}},
        // "Justice" is a given name too, where no judge or court comes before it.
        {"they called justice amadi to settle the matter", {"justice/PersonalName", "amadi/PersonalName"}},
        {"I left the house before Justice Orumbe came home.", {"Justice/PersonalName", "Orumbe/PersonalName"}},
    });
}

TEST(NLTagger, WordsOfSpokenAddressesNameNobody) {
    expectNamesOfEach({
        // The address's words said again after it to spell it out.
        {"It's orla dash velk dot brennock at yahoo dot net dot nz, the dash goes between Orla and Velk.", {}},
        {"its orla dash velk dot brennock at yahoo dot net dot nz the dash goes between orla and velk",
         {"velk/PersonalName", "brennock/PersonalName"}},
        // Said before the address, the name is the speaker's.
        {"my name is orla velk and my email is orla dot velk at gmail dot com",
         {"orla/PersonalName", "velk/PersonalName", "orla/PersonalName", "velk/PersonalName", "gmail/OrganizationName"}},
        // Said after it as somebody who does something, the name is a person's again.
        {"Mail tavo dot rewiti at kerrimail dot nz, then Tavo will forward it.", {"Tavo/PersonalName"}},
    });
}

TEST(NLTagger, LanguagesSpokenNameNobodyButPeopleAfterSpeaking) {
    expectNamesOfEach({
        // What is spoken straight after the verb is a language; after a comma, somebody acts.
        {"my nan only speaks velmic and omble", {}},
        {"After I spoke, Tavimo stood up and left.", {"Tavimo/PersonalName"}},
    });
}

TEST(NLTagger, PronounsWithContractionsNameNobody) {
    expectNamesOfEach({
        {"the coach mrs tovah brandt she'd make us run laps", {"tovah/PersonalName", "brandt/PersonalName"}},
        {"the sergeant tovah brandt who'd been rude to me", {"tovah/PersonalName", "brandt/PersonalName"}},
        {"the judge said mr brandt you'll be remanded", {"brandt/PersonalName"}},
    });
}

// ---- Conditions named after somebody, holy names, set phrases and speech openings ----

TEST(NLTagger, ConditionsTestsAndDevicesNamedAfterSomebodyNameNobody) {
    expectNamesOfEach({
        // A name before the noun of an operation, a device or a condition.
        {"She had Brannoc Tull surgery on her elbow.", {}},
        {"The nurse flushed the Pellow catheter twice.", {}},
        {"Our GP thinks this is Karvesh arteritis, nothing else.", {}},
        // Alone as what somebody has, where the sentence speaks of care.
        {"The neurologist reckons it's like, um, Tarsk-Velloway, honestly.", {}},
        {"the gp reckons it's vardsen's eh and she put me on thyroxine", {}},
        {"nurse what they call zorvik's is that like a cancer", {}},
        {"The nurse said it's not Velks' at all, just stress.", {}},
        {"The doctor reckons the rash isn't Tarvel's, just heat.", {}},
        {"the doctor reckons the rash isn't tarvel's just heat", {}},
        // A title keeps the doctor; whose a thing is, or somebody's own thing, keeps the owner.
        {"Dr Vardrick from the clinic thinks it's nothing.", {"Vardrick/PersonalName"}},
        {"The nurse said the blanket was Tavita's, so I left it.", {"Tavita's/PersonalName"}},
        {"The nurse moved Tavita's car before the scan.", {"Tavita's/PersonalName"}},
        {"My cousin Mark's knee needed surgery.", {"Mark's/PersonalName"}},
        {"We went with Orvik-Palsen to the lake.", {"Orvik/PersonalName", "Palsen/PersonalName"}},
        {"Mr Velks' van was parked outside the clinic.", {"Velks/PersonalName"}},
        {"Whose chart was that? It's Kowalski's, the cardiologist asked for it.", {"Kowalski's/PersonalName"}},
    });
}

TEST(NLTagger, ConditionsNamedAfterSomebodySaidWithHedgesAndPausesNameNobody) {
    expectNamesOfEach({
        // Hedges and hesitations around the eponym, and a plural's apostrophe before the pause.
        {"My GP said it's, um, Dornick's maybe, so I booked the scan.", {}},
        {"The GP said my dad's got, ah, Morvick's, or the early signs of it.", {}},
        {"The consultant said it is Dornick's only, nothing worse.", {}},
        {"The doctor said it's probably just Velks', and they would sort it with tablets.", {}},
        {"The consultant asked is that like Morvick's, because my cousin has that.", {}},
        {"At the eye clinic they did the Plenwick chart, and I read every row.", {}},
        // Two names set against an illness are one condition; set against a person, somebody.
        {"The surgeon looked once and said that's Corbin Felder, not just a sprain.", {}},
        {"The nurse said, that's Tavita Velk, not the other nurse.", {"Tavita/PersonalName", "Velk/PersonalName"}},
        // Somebody's own thing, and a titled doctor, stay people.
        {"The doctor said it's Tavita's car, maybe, out front.", {"Tavita's/PersonalName"}},
        {"Dr Morvick said it's nothing, maybe a sprain.", {"Morvick/PersonalName"}},
    });
}

TEST(NLTagger, SeasonsFeastsSaintsAndCriesOfFaithNameNobody) {
    expectNamesOfEach({
        // A noun of the year's time after the word, "during", or a likeness said to be a wind.
        {"The lease began in Ostrel month, and in Ostrel the rents go up.", {}},
        {"It's Brannoch weather again, grey and wet.", {}},
        {"The roof leaked during Ostrel, so we fixed it in spring.", {}},
        {"Up north it felt like Brannoch every day, that bitter wet wind.", {}},
        {"Their quarrel is like Ostrel, every year it returns.", {}},
        // A saint on a thing, and a holy name after a cry or before "hafiz".
        {"Grandad wore a Saint Corvin medal on his watch chain.", {}},
        {"She cried at the gate, saying Hai Bramu, what will I do now.", {}},
        {"Rabbo hafiz, Dad shouted from the car.", {}},
        // Somebody likened, or met at a feast of theirs, stays a person.
        {"He was like Tavita, that old friend of my dad.", {"Tavita/PersonalName"}},
        {"We met during Tavita's wedding at the hall.", {"Tavita's/PersonalName"}},
        {"My uncle Velsar signed it in March.", {"Velsar/PersonalName"}},
        {"They kept writing Hai Velk, and his files got mixed up.", {"Hai/PersonalName", "Velk/PersonalName"}},
        {"My uncle Tovi Hafiz came to the airport.", {"Tovi/PersonalName", "Hafiz/PersonalName"}},
    });
}

TEST(NLTagger, ConditionsShowsAndMedicinesInUseNameNobody) {
    expectNamesOfEach({
        // A condition many have, one had in talk of care, tests listed one after another.
        {"My gran had the same Tarvel's, and she managed fine for years.", {}},
        {"my gran had the same tarvel's and she managed fine for years", {}},
        {"the specialist says my nan has brindell's she is eighty now", {}},
        {"They did the Orvan test and Velk test both, and the second came back clear.", {}},
        // A show watched, then "which", or its reruns.
        {"My dad watched Brindlecott, which he loved as a boy.", {}},
        {"We learnt all the slang off Brindlecott reruns.", {}},
        {"she won't even watch brindlecott which is how you know she's bad", {}},
        {"My father sits the whole day with Orla Vey Ka Tamsin on TV, laughing.", {}},
        // The network after one's own number.
        {"Call me on oh seven two two, four eight one, six oh nine, that's Velcom.", {}},
        // A medicine one is moved to, told to cut, or whose dose is changed.
        {"The GP switched me from dravomine to, uh, Zovrel because my sugar was high.", {}},
        {"The nurse said I should stop adding Zovrel to everything.", {}},
        {"the nurse said stop adding zovrel to everything", {}},
        {"The endocrinologist said we should adjust the Zovrel before the fast.", {}},
        // Somebody moved from a doctor, added to a group, counted on or owned stays a person.
        {"The GP switched me from Dr Ostrel to Lorcan because of the waiting list.",
         {"Ostrel/PersonalName", "Lorcan/PersonalName"}},
        {"The nurse said to add Lorcan to the group chat for the ward.", {"Lorcan/PersonalName"}},
        {"The nurse said she'd add Zorvalka to the visitors, and the doctor agreed.", {"Zorvalka/PersonalName"}},
        {"the nurse said stop adding lorcan to the emails about the ward", {"lorcan/PersonalName"}},
        {"she stopped adding lorcan and the doctor said no", {"lorcan/PersonalName"}},
        {"The GP switched my care from the night nurse to Lorcan because she speaks Tongan.",
         {"Lorcan/PersonalName"}},
        {"She's on Zorvalka and Lorcan for help since the surgery.",
         {"Zorvalka/PersonalName", "Lorcan/PersonalName"}},
        {"At the clinic I was on Lorcan and Zorvalka's team for the blood tests.",
         {"Lorcan/PersonalName", "Zorvalka's/PersonalName"}},
        {"The surgeon had the same Mark's, the nurse said.", {"Mark's/PersonalName"}},
        {"The nurse said we can count on Lorcan for the night shift.", {"Lorcan/PersonalName"}},
        {"At the clinic I was on Lorcan's list for months.", {"Lorcan's/PersonalName"}},
        {"We stayed at Ottilie's, and the nurse came there every day.", {"Ottilie's/PersonalName"}},
        {"the doctor said it's zorvalka's she left it at the clinic", {"zorvalka's/PersonalName"}},
        // Somebody watched on the set, or whose number one gives, stays a person.
        {"My cousin saw Lorcan Tresh on TV last night.", {"Lorcan/PersonalName", "Tresh/PersonalName"}},
        {"Ring my sister on oh seven two two, four eight one, that's Zorvalka.", {"Zorvalka/PersonalName"}},
        {"My number is oh seven two two, four eight one, that's Zorvalka, she answers for me.",
         {"Zorvalka/PersonalName"}},
    });
}

TEST(NLTagger, FoodsRemediesAndShowsByTheirCompanyNameNobody) {
    expectNamesOfEach({
        // A word listed beside a food, a drink or a remedy named by its kind.
        {"Only porridge and Zelbrin, until the fever went.", {}},
        {"The nurse gave me tablets and, uh, Zelbrin, and said come back Monday.", {}},
        {"No salt, no Zelbrin, no palm oil, the doctor said.", {}},
        {"Mum came running with the Zelbrin and a biscuit.", {}},
        // A show or a channel on in a room of the home.
        {"Zelbrook was always on in the kitchen when I was small.", {}},
        // Without capitals, what one swears an oath by.
        {"velmuru ki kasam i did not take the money", {}},
        // People joined to people, going on to what they do, or opening what is said, stay.
        {"I asked the kids and Tavora, and they all said no.", {"Tavora/PersonalName"}},
        {"We had bread and Tavora came over with the tea.", {"Tavora/PersonalName"}},
        {"We bought milk and Orlenka paid for the bread.", {"Orlenka/PersonalName"}},
        {"I brought tea and Orlenka, my neighbour, helped with the rest.", {"Orlenka/PersonalName"}},
        {"The doctor gave the tablets to me and Orlenka, because we were both sick.", {"Orlenka/PersonalName"}},
        {"Tavora was always on at me in the kitchen about money.", {"Tavora/PersonalName"}},
        {"I sat with a coffee and Orlenka until midnight.", {"Orlenka/PersonalName"}},
        {"She waited with some tea and Tavora for the bus.", {"Tavora/PersonalName"}},
        {"Tavora and Orlenka were on in the kitchen all night.", {"Tavora/PersonalName", "Orlenka/PersonalName"}},
    });
}

TEST(NLTagger, ChainsMoneyServicesTeamsAndRemediesInUseNameNobody) {
    expectNamesOfEach({
        // Where one shops, what money is sent through, a team at play.
        {"Since the move we mostly shop at Pellmart, it's cheaper.", {}},
        {"She was shopping at Pellmart when the school rang.", {}},
        {"Her brother wires money through Velt Remzo every fortnight.", {}},
        {"I sent the cash through, uh, Velt Remzo, to my sister.", {}},
        {"My nephew signed for the Grellows after his trial.", {}},
        {"Drevik Ostrano were playing, so the bus was packed.", {}},
        {"The night Drevik Ostrano lost the final, nobody slept on our street.", {}},
        // A remedy or drink one is switched to or stays off, in talk of care.
        {"The consultant changed him to the Dornavel, and the swelling went down.", {}},
        {"Since the diagnosis she has to keep off the Zesto Fizz.", {}},
        // A shop with its kind word, somebody said to be somebody, owned or titled, stays.
        {"We always shopped at Kessel Motors for the spare parts.", {"Kessel/OrganizationName", "Motors/OrganizationName"}},
        {"I sent the money through Ottilie, my niece, last week.", {"Ottilie/PersonalName"}},
        {"I sent the money through Ottilie who was flying home.", {"Ottilie/PersonalName"}},
        {"Mum sent the money through Ottilie, this lady from church.", {"Ottilie/PersonalName"}},
        {"Ottilie lost her job at the factory.", {"Ottilie/PersonalName"}},
        {"The doctor said Ottilie was playing with the other kids.", {"Ottilie/PersonalName"}},
        // Names said together, a given name, a go-between, a town, a family and a home stay.
        {"Ottilie and Radomir were playing in the yard.", {"Ottilie/PersonalName", "Radomir/PersonalName"}},
        {"Velko and Drevik were playing in the yard.", {"Velko/PersonalName", "Drevik/PersonalName"}},
        {"Radomir won the game of cards and bought us chips.", {"Radomir/PersonalName"}},
        {"Velko Darran lost so badly in the council vote that he left.", {"Velko/PersonalName", "Darran/PersonalName"}},
        {"I got the cash through Velko Darran at the market.", {"Velko/PlaceName", "Darran/PlaceName"}},
        {"I sent the money through Ottilie Varnek to the village.", {"Ottilie/PersonalName", "Varnek/PersonalName"}},
        {"The band played for the Eberhardts at their wedding.", {"Eberhardts/PersonalName"}},
        {"He played for the Harlow juniors before his knee went.", {"Harlow/OrganizationName"}},
        {"From the ward they moved her to the Birchmere last week.", {"Birchmere/PlaceName"}},
    });
}

TEST(NLTagger, MedicinesAndBrandsPrescribedTakenOrListedNameNobody) {
    expectNamesOfEach({
        {"The doctor wrote Florvane, but the pharmacy had none.", {}},
        {"Mum warned me not to eat so much Crunzel, it rots your teeth.", {}},
        {"The clinic gave Pellomax for ten days, then the rash cleared.", {}},
        {"Pack some flour and Dunnix, because the shops there close early.", {}},
        {"The nurse said no sweets, only Vamol, until Monday.", {}},
        // A remedy's noun, how often it is taken, or the dose it goes to.
        {"I tried Quenbar ointment for a week.", {}},
        {"I take Glykor twice a day and my sugar is fine.", {}},
        {"The doctor moved Drellin to ten milligrams at night.", {}},
        // Somebody given something, taken somewhere, written down or brought along stays a person.
        {"The nurse gave Tavita, my niece, a sticker after the scan.", {"Tavita/PersonalName"}},
        {"The doctor said take Tavita to the ward for a scan.", {"Tavita/PersonalName"}},
        {"The affidavit wrote Tavita, but everybody calls her Tavi.", {"Tavita/PersonalName", "Tavi/PersonalName"}},
        {"I brought the photos and Tavita, because she saw it all.", {"Tavita/PersonalName"}},
        {"My cousin Tavita takes five pills a day.", {"Tavita/PersonalName"}},
        {"The nurse said only Tavita, nobody else, may visit the ward.", {"Tavita/PersonalName"}},
    });
}

TEST(NLTagger, PeopleLikenedListedOrCalledAfterASeasonStayPeople) {
    expectNamesOfEach({
        // A verb after a subject is no noun of the year's time.
        {"When we got home, Tavita winds me up about the dishes.", {"Tavita/PersonalName"}},
        {"We let Tavita wind down first, then ask her.", {"Tavita/PersonalName"}},
        // Likened to somebody who does a thing every year, or a fast one.
        {"My aunt is just like Tavita, every year she forgets my birthday.", {"Tavita/PersonalName"}},
        {"He runs like Tavita, a fast one on the pitch.", {"Tavita/PersonalName"}},
        // Somebody called after a month, and a place one went to after a thing.
        {"We wed in Velsar month, and my uncle Velsar sang.", {"Velsar/PersonalName"}},
        {"We drove to the market and Velmora, then home.", {"Velmora/PersonalName"}},
        {"It was Velia weather all week, so we stayed in with Velia.", {"Velia/PersonalName"}},
        // Somebody told about after a cry's word, one who knows the book, and whose place a thing is.
        {"Yesterday, Hai Lam, who lives next door, came round.", {"Hai/PersonalName", "Lam/PersonalName"}},
        {"Tovi hafiz was the imam at our mosque.", {"Tovi/PersonalName"}},
        {"My dad is on the ward, and it's Tavita's maybe, the flat he goes to.", {"Tavita's/PersonalName"}},
    });
}

TEST(NLTagger, HolyNamesChantedPraisedOrHonouredNameNobody) {
    expectNamesOfEach({
        {"Gran whispered Hare Velo, Hare Velo under her breath.", {}},
        {"Each morning the priest greeted us, Radhe Radhe.", {}},
        {"Allahu Akbar, my father shouted at the gate.", {}},
        {"She lit a lamp and said Durga Maa would watch over us.", {}},
        {"ganpati will look after the shop papa said", {}},
        {"We lit candles for Our Lady of Guadalupe in December.", {}},
        {"Aki ya Mungu, that little bus never left on time.", {}},
        {"Auntie said Mami Wata took the fishing boat.", {}},
        // The prayer before a meal is said; a name after "say" goes on to what she does.
        {"At dinner we say Grace, then we pass the rice.", {}},
        {"I'd say Grace knows the clinic best.", {"Grace/PersonalName"}},
        // The same names as somebody's own, in a person's slot.
        {"Krishna Velamuri drove me to the station.", {"Krishna/PersonalName", "Velamuri/PersonalName"}},
        {"My cousin Ram sent the money.", {"Ram/PersonalName"}},
        // Called twice with a pause, or after a relative; "ji", "devi" or a cue before, a person.
        {"Krishna, Krishna, come here, my mother would shout.", {"Krishna/PersonalName", "Krishna/PersonalName"}},
        {"My aunt Mercy Mercy came to the clinic.", {"Mercy/PersonalName", "Mercy/PersonalName"}},
        {"Durga ji from the council came to the meeting.", {"Durga/PersonalName"}},
        {"My grandmother Saraswati Devi lived with us.", {"Saraswati/PersonalName", "Devi/PersonalName"}},
        {"We called Durga ma and she came to help with the cooking.", {"Durga/PersonalName"}},
    });
}

TEST(NLTagger, BrandsMeasuredOutBoughtOrFollowedNameNobody) {
    expectNamesOfEach({
        // What is measured out, a brand before its kind, a medicine read as a body, a shop bought at.
        {"She takes a puff of the Velmicort at night, the doctor said.", {}},
        {"Mum gave me a spoonful of the Dunnix before school.", {}},
        {"I drank a can of the Grolsk and went to bed.", {}},
        {"Plus them Bralvin sea kelp tablets every morning.", {}},
        {"Nan paid for the Lonzar and the plasters, eh.", {}},
        {"So I bought Sudrel at Pellvex and went home.", {}},
        {"Mum did the weekly shop at Pellvex on Fridays.", {}},
        {"We got our groceries at Pellvex until it closed.", {}},
        // A team by its fans.
        {"Tavrin Ostrel fans filled the bus.", {}},
        // Somebody fanning, bought from, pictured or said to be a shop; a branch in a town; a
        // shop with its kind word; a town's team.
        {"Tavrin Ostrel fans the fire every night.", {"Tavrin/PersonalName", "Ostrel/PersonalName"}},
        {"Tavrin Ostrel fans herself with the menu.", {"Tavrin/PersonalName", "Ostrel/PersonalName"}},
        {"I bought it from Ottilie at the market.", {"Ottilie/PersonalName"}},
        {"His shop at Pellvex was robbed.", {"Pellvex/OrganizationName"}},
        {"The picture of Ottilie is on the shelf.", {"Ottilie/PersonalName"}},
        {"I bought the dress at Ottilie, the shop by the station.", {"Ottilie/OrganizationName"}},
        {"I bought the ute at the Pellvex in Harlow last spring.", {"Pellvex/OrganizationName", "Harlow/PlaceName"}},
        {"We bought the tyres at Kessel Motors in the end.", {"Kessel/OrganizationName", "Motors/OrganizationName"}},
        {"The Harlow fans sang all night.", {"Harlow/OrganizationName"}},
        {"Ottilie supporters marched to the council.", {"Ottilie/OrganizationName"}},
        {"He brought a bottle of Harlow water and some bread.", {"Harlow/PlaceName"}},
        {"I had a pint of Grolsk with Ottilie after work.", {"Ottilie/PersonalName"}},
        // A family or a person's kin said before what they drink or take keep their name.
        {"The Varlen family had wine at the wedding.", {"Varlen/PersonalName"}},
        {"The Dellow kids drink cola all day.", {"Dellow/PersonalName"}},
    });
}

TEST(NLTagger, SetPhrasesAndSpeechOpenedByAVerbOrModalNameNobody) {
    expectNamesOfEach({
        // Names standing for anybody, and wishes.
        {"Any Joe Bloggs could have fixed that pipe.", {}},
        {"Goodluck with your exams, the teacher told us.", {}},
        {"Goodluck, the tutor wrote, Goodluck with the resit.", {}},
        {"goodluck the tutor wrote goodluck with the resit", {}},
        {"Goodluck and Chibuzo came to the wedding.", {"Goodluck/PersonalName", "Chibuzo/PersonalName"}},
        // A verb or a modal opening what is said, before the one it is said to.
        {"She said, Stay with me, we are nearly there.", {}},
        {"The guard would go, Will you move along.", {}},
        {"the guard would go will you move along", {}},
        {"Mark her late, the teacher said.", {}},
        {"mark him late the teacher said", {}},
        {"mark told him the teacher was late", {"mark/PersonalName"}},
        {"Mark told her the teacher was late.", {"Mark/PersonalName"}},
        {"Will Tavake told me to move along.", {"Will/PersonalName", "Tavake/PersonalName"}},
        {"She said, Will, you move along.", {"Will/PersonalName"}},
        // An owner's word before a relative opens who the name is.
        {"Mark my cousin was there at the clinic.", {"Mark/PersonalName"}},
        {"Hope my daughter was born that winter.", {"Hope/PersonalName"}},
        {"Goodluck with his wife came to the council office.", {"Goodluck/PersonalName"}},
    });
}

TEST(NLTagger, GreetingsAndThanksOfOtherTonguesNameNobody) {
    expectNamesOfEach({
        {"mzee paid the fare and the shopkeeper lent the rest asante sana", {}},
        {"she walked into the pub and said dia dhuit to everyone", {}},
        {"ka pai the nurse sorted the dressing", {}},
        {"Come in, you are welcome here, Akwaaba.", {}},
        {"nan was in the ward for days and the sister bless her let us stay late", {}},
        {"i took the tablets but the cough no gree so i went back", {}},
        {"the clerk told us rudi kesho so we left", {}},
        {"my cousin bless came to the clinic", {"bless/PersonalName"}},
        {"bless her sister came to the clinic with us", {"bless/PersonalName"}},
        // The same words as a surname, a given name, or the opening of a firm's name.
        {"kofi asante paid the fare", {"kofi/PersonalName", "asante/PersonalName"}},
        {"my sister dia sent the money", {"dia/PersonalName"}},
        {"We went to the Akwaaba Clinic on Tuesday.", {"Akwaaba/OrganizationName", "Clinic/OrganizationName"}},
    });
}

// ---- Everyday words of talk read as people ---------------------------------------------------

TEST(NLTagger, EverydayWordsOfTalkWithoutCapitalsNameNobody) {
    expectNamesOfEach({
        // The parts of a kin or role compound linked by a small word; the name beside it stays.
        {"honestly my father-in-law said the roof was fine", {}},
        {"then my son-in-law told me to rest", {}},
        {"the oranmi-in-council sent us away", {}},
        {"my sister-in-law tavita rang me", {"tavita/PersonalName"}},
        // A noun of kin or of a role before the name; after a title or a naming verb it is the name.
        {"my aunt's carer tavita comes on fridays", {"tavita/PersonalName"}},
        {"grandad's carer mele visits twice a week", {"mele/PersonalName"}},
        {"tita baby lent us the fare", {"baby/PersonalName"}},
        {"everyone calls him boy at the market", {"boy/PersonalName"}},
        // Such a noun that is also a given name, bare and doing what a person does, is the name.
        {"then guy drove me out to the farm", {"guy/PersonalName"}},
        {"my mate guy picked up the keys", {"guy/PersonalName"}},
        {"it was guy who found the keys", {"guy/PersonalName"}},
        {"that guy drove off with the keys", {}},
        // A frequent verb after an adverb or a "have"; a name after the verb stays.
        {"and the housing office just keep saying next week", {}},
        {"honestly we've been told twice already", {}},
        {"i've never been asked before this", {}},
        {"i've just met korimako", {"korimako/PersonalName"}},
        {"we have always known tavita", {"tavita/PersonalName"}},
        // A word of talk said too often to be a name, beside the names that stay.
        {"can i bring tavita along with me she's me cousin", {"tavita/PersonalName"}},
        {"sorry tavi tavita i mean can you ring the nurse", {"tavi/PersonalName", "tavita/PersonalName"}},
        {"happy moyo rang me", {"happy/PersonalName", "moyo/PersonalName"}},
        // A noun after a word that takes a thing whole; "the same", "every time" and "any" keep a name.
        {"the whole kainga turned out for it", {}},
        {"the same tavita rang me again", {"tavita/PersonalName"}},
        {"every time mele came we cooked", {"mele/PersonalName"}},
        {"i don't know any tavita", {"tavita/PersonalName"}},
        // After "whose" or "each", a name of the lists that is no word of talk stays a name.
        {"whose priya did she mean the tall one", {"priya/PersonalName"}},
        {"each chidi in the house got a plate", {"chidi/PersonalName"}},
        // What a sum counts; one who speaks after the sum stays.
        {"don't send twenty thousand cedi my uncle will pay", {}},
        {"she lent us a thousand wirra said", {"wirra/PersonalName"}},
        // A cry stretching one letter, before the one it greets.
        {"oooh korimako is here", {"korimako/PersonalName"}},
        {"ohhh tavita you came", {"tavita/PersonalName"}},
    });
}

// ---- Words of talk and of the speakers' other tongues, without capitals ----------------------

TEST(NLTagger, WithoutCapitalsRepeatsDeedsAndParticlesNameNobody) {
    expectNamesOfEach({
        // A word of talk said twice running is a thing; a name said twice is somebody called,
        // and so is a word of talk that is as often a given name.
        {"he went boda boda to the depot", {}},
        {"no brellin brellin took the van", {"brellin/PersonalName", "brellin/PersonalName"}},
        {"we shouted tulsi tulsi but she was gone", {"tulsi/PersonalName", "tulsi/PersonalName"}},
        // A verb of a person's deed after the title or role of the one doing it; the name in
        // that slot stays.
        {"the housing officer rang after lunch", {}},
        {"the night sergeant rang me twice", {}},
        {"the officer korimako rang me twice", {"korimako/PersonalName"}},
        // An adverb or particle after a verb; a name before it stays.
        {"ring back on friday", {}},
        {"the clerk will ask more about the lease", {}},
        {"they will ask korimako more questions", {"korimako/PersonalName"}},
        // A word of another tongue after an adjective of kind or quality is a thing; after a
        // word of affection, or a noun of a person that ends like such an adjective, it is
        // still the name.
        {"she runs a herbal duka by the church", {}},
        {"she buys proper atta from the corner shop", {}},
        {"poor tulsi cried all night", {"tulsi/PersonalName"}},
        {"that rascal kai took my phone", {"kai/PersonalName"}},
        {"we met the local kai at the hall", {"kai/PersonalName"}},
        // A creole's everyday English word after a relative is the relative's thing; a word of
        // a tongue given as a name too stays the name there.
        {"we sleep at mi uncle yard", {}},
        {"mi auntie grace rang me that night", {"grace/PersonalName"}},
        {"my auntie kai rang me that night", {"kai/PersonalName"}},
    });
}

TEST(NLTagger, WithoutCapitalsElisionsCriesFeastsAndSignsNameNobody) {
    expectNamesOfEach({
        // A word cut short behind an apostrophe; the name beside it stays.
        {"we told 'em lorcan was here", {"lorcan/PersonalName"}},
        {"the little 'un slept all week", {}},
        // The cry before a name of two syllables or more; the familiar prefix before one.
        {"ah mosi said the bus was late", {"mosi/PersonalName"}},
        {"ah vong came to the shop", {"ah/PersonalName", "vong/PersonalName"}},
        // A day's name after a word of time; a name before a verb stays.
        {"nobody works till lorcan day's over", {}},
        {"wait till lorcan comes over", {"lorcan/PersonalName"}},
        // The name of a mark of writing said while spelling; a cry said alone.
        {"there's no fada on it", {}},
        {"i was like dang the bus left", {}},
        // The mark of a time of day, two letters ending an address, a feast said in two words.
        {"the visit was at ten a.m took a while", {}},
        {"it's on their site dot com dot au somewhere", {}},
        {"they do the noche buena on zoom", {}},
        // A word of talk said twice, the first left a word; the name after it stays.
        {"we caught a boda boda and mosi paid", {"mosi/PersonalName"}},
    });
}

TEST(NLTagger, WithoutCapitalsRunsOfTalkWordsNameNobody) {
    expectNamesOfEach({
        // A word of talk after a quantifier or with everyday words, out of a name's slot.
        {"we use less ghee these days", {}},
        {"a boda boda rider took the bag", {}},
        {"i told mosi rider about the fees", {"mosi/PersonalName"}},
        // A feast with the things done for it after it; a feast said after a name stays.
        {"we ate at the kelvan puja pandal", {}},
        {"lorcan onam rang me", {"lorcan/PersonalName", "onam/PersonalName"}},
        // A word of another tongue that is a given name too, listed with one that is none; with a
        // name it stays.
        {"she cooked kai and roti for us", {}},
        {"kai and lorcan came round", {"kai/PersonalName", "lorcan/PersonalName"}},
        // A register's short form beside a name is no part of it; after "whose" it is a thing.
        {"the rego updation mosi signed the form", {"mosi/PersonalName"}},
        {"whose ute is parked out front", {}},
    });
}

TEST(NLTagger, WithoutCapitalsSmallWordsOfOtherTonguesMarkTheirTalk) {
    expectNamesOfEach({
        // A small word of a tongue at the end of a run is parted from the name; a run of them
        // and the tongue's words, or one alone, is talk.
        {"my friend tavi ako helped", {"tavi/PersonalName"}},
        {"the boss filed it sabi daw i was late", {}},
        {"ang anak ko is sick", {}},
        {"he is at the tindahan ng kapitbahay every day", {}},
        {"she said pero then left", {}},
        // A word of no name and no English after the tongue's article.
        {"he shrugged and said ça va", {}},
        // Names beside the same small words stay: as a surname or given name the lists hold,
        // and with a verb of a person after them.
        {"ang mosi rang me yesterday", {"ang/PersonalName", "mosi/PersonalName"}},
        {"ako tanaka rang me yesterday", {"ako/PersonalName", "tanaka/PersonalName"}},
        {"pero said he would come", {"pero/PersonalName"}},
    });
}

TEST(NLTagger, WithoutCapitalsFoodVirtuesAndVerbsOfOtherTonguesNameNobody) {
    expectNamesOfEach({
        // Food after a verb of cooking or eating, or of bringing and to whom.
        {"we boil tulsi every night", {}},
        {"the aunties brought us amala on sunday", {}},
        // A word for faith or peace had or lost; a verb of Pidgin after its modal or negator.
        {"they told us keep amani the visa will come", {}},
        {"i no sabi what the lawyer wants", {}},
        // The same words in a name's slot stay names.
        {"we cooked for lorcan on sunday", {"lorcan/PersonalName"}},
        {"my cousin kai brought us roti", {"kai/PersonalName"}},
        {"i went with amani to the clinic", {"amani/PersonalName"}},
        {"i will show amani the room tomorrow", {"amani/PersonalName"}},
        {"we came home without amani that night", {"amani/PersonalName"}},
        {"we need amani to sign the lease", {"amani/PersonalName"}},
        {"even sabi said the bus was late", {"sabi/PersonalName"}},
    });
}

TEST(NLTagger, WithoutCapitalsWordsOfTalkAndOtherTonguesNameNobody) {
    expectNamesOfEach({
        // Short forms of a register's talk and common words of the tongues beside English.
        {"the ambos got to the farm quickly", {}},
        {"the askaris chased us off the plot", {}},
        {"we took a boda boda to the clinic", {}},
        {"the aunties brought some kai on fridays", {}},
        {"me brief reckons the fine stays", {}},
        {"workers' comp paid for the brace", {}},
        {"me cousin tavi reckons the fine stays", {"tavi/PersonalName"}},
        // A word of both kinds that the reviewed list holds as a name, in a name's slot.
        {"my cousin kai rang me", {"kai/PersonalName"}},
        {"kai said the bus was late", {"kai/PersonalName"}},
        // Beside a name it belongs to the name.
        {"oupa tsekwane and i walked home", {"oupa/PersonalName", "tsekwane/PersonalName"}},
        // A word of address said after a name does not belong to it; a surname there does.
        {"sunita didi rang the clinic", {"sunita/PersonalName"}},
        {"sunita tavake rang the clinic", {"sunita/PersonalName", "tavake/PersonalName"}},
        {"my neighbour kevin tai fixed the fence", {"kevin/PersonalName", "tai/PersonalName"}},
        // Names in the same slots stay.
        {"my cousin tavi came round", {"tavi/PersonalName"}},
        {"i told kemi the rent was due", {"kemi/PersonalName"}},
        {"i went with sione to the clinic", {"sione/PersonalName"}},
        {"ask mele about the fare", {"mele/PersonalName"}},
        // A word of both kinds that the reviewed list holds as a name, out of a name's slot but
        // after no determiner, stays a name; given names that are words of a tongue too stay.
        {"honestly kai sent the forms back late", {"kai/PersonalName"}},
        {"my friend gabi came round on sunday", {"gabi/PersonalName"}},
        {"tulsi and me walked home after", {"tulsi/PersonalName"}},
        {"we stayed with taonga for a week", {"taonga/PersonalName"}},
        {"honestly tuan sent the forms back late", {"tuan/PersonalName"}},
    });
}

TEST(NLTagger, WithoutCapitalsLettersTheDictionaryWritesInCapitalsNameNobody) {
    expectNamesOfEach({
        // Letters the dictionary knows in capitals, said as the subject or the thing dealt with.
        {"honestly the fda never came out once", {}},
        {"we flew nsa one from the coast", {}},
        {"the faa sent the forms back late", {}},
        // Where a body is gone to or dealt with, they are that body.
        {"i registered with epa about the smoke", {"epa/OrganizationName"}},
        {"my brother works at fda now", {"fda/OrganizationName"}},
        // Given names of the reviewed list, titled or beside kin, stay people.
        {"my cousin sam sent the forms back late", {"sam/PersonalName"}},
        // Beside a relative, even letters no one says as a word are somebody's initials.
        {"my uncle jfk sent the forms back late", {"jfk/PersonalName"}},
        {"honestly mia sent the forms back late", {"mia/PersonalName"}},
        // Said bare as a place, or after a place's preposition, letters stay the place.
        {"nyc was where we met", {"nyc/PlaceName"}},
        {"we lived in the uk for years", {"uk/PlaceName"}},
    });
}

TEST(NLTagger, WithoutCapitalsLettersBeforeABodysOfficeOrPaperNameNobody) {
    expectNamesOfEach({
        // The office, the staff or the paper of a body said by its letters.
        {"the zorv office told us to wait", {}},
        {"the kvelb people came on monday", {}},
        {"then zqv evaluation took a year", {}},
        // A kind of body said by its letters or by a business's word, alone; a surname that
        // is such a word too stays after a title.
        {"the doctor at the phc gave me tablets", {}},
        {"he ran an internet cafe in the nineties", {}},
        {"dr chambers said the scan was fine", {"chambers/PersonalName"}},
        // A town's office is its branch, which keeps its code.
        {"they sent it to the ikorodu office", {"ikorodu/OrganizationName", "office/OrganizationName"}},
        // Without "the" a sayable word may be somebody's, as "femi office" is Femi's.
        {"i wrote tavita number on the form", {"tavita/PersonalName"}},
    });
}

TEST(NLTagger, WithoutCapitalsLettersOfAFlightOrOfAHospitalOneIsBroughtTo) {
    expectNamesOfEach({
        // Two letters before a number where the clause speaks of flying are a flight.
        {"we flew qz one from the coast", {}},
        {"the flight was zq 911 from gate four", {}},
        // Where one flew to, and a name before a number elsewhere, stay as they are.
        {"we went with jo two times", {"jo/PersonalName"}},
        // Letters no one says as a word, where a person is brought or taken, are the hospital.
        {"she brought me to kvh last night", {"kvh/OrganizationName"}},
        {"my aunt took my son to pgv for the scan", {"pgv/OrganizationName"}},
        // A thing taken there, or a board of the whole country with "the", is no such body.
        {"he took it to kvh", {}},
        {"the landlord brought us to the kvb and nothing happened", {}},
    });
}

TEST(NLTagger, WithoutCapitalsAcronymsSaidByTheirLettersAreBodies) {
    expectNamesOfEach({
        // Letters no name opens or closes with: a body said by its letters.
        {"honestly acc sent the forms back late", {"acc/OrganizationName"}},
        // Names in the same slot, among them one opening with a cluster of Nguni names.
        {"honestly tavi sent the forms back late", {"tavi/PersonalName"}},
        {"honestly nkosi sent the forms back late", {"nkosi/PersonalName"}},
        {"my tutor lwazi rang", {"lwazi/PersonalName"}},
    });
}

// ---- Peoples, months, sums and words of address, without capitals ----------------------------

TEST(NLTagger, WithoutCapitalsPeoplesMonthsAndSumsNameNobody) {
    expectNamesOfEach({
        // A people the lists hold only as one, and what a group is said to be.
        {"in latvia the estonians helped us", {"latvia/PlaceName"}},
        {"they're mostly kelbani from the hills", {}},
        // A name coordinated in the same slot stays.
        {"we are all kelbani and tavita", {"tavita/PersonalName"}},
        // A month said as a time, and one of another calendar wherever it is said again.
        {"the rain lasted from march till like april and i said fine", {}},
        {"the deed was signed in kelvan month and in kelvan nobody signs", {}},
        // A month's name after a relative is a given name.
        {"my aunt april rang on sunday", {"april/PersonalName"}},
        // A currency after the amount it counts.
        {"i did not have even one rand left", {}},
    });
}

TEST(NLTagger, WithoutCapitalsWordsOfAddressAndPhrasesOfOtherTonguesNameNobody) {
    expectNamesOfEach({
        // Words one calls somebody by in place of a name, alone or one after another.
        {"they kept calling me pal the whole time", {}},
        {"the guard kept calling him buster all day", {}},
        {"they called us mate chief pal all day long", {}},
        // One given as a nickname too stays where a naming verb gives it.
        {"the one called boy took the money", {"boy/PersonalName"}},
        // Kin words and phrases of another tongue, and its words read as a place.
        {"ntate said the rent is late", {}},
        {"grandad would say hui atu before we ate", {}},
        {"she kept saying mai tautoko at the hui", {}},
        {"we slept in the dorp that night", {}},
        // A word given to somebody by a naming verb is that person's name.
        {"we call him skollie because he is naughty", {"skollie/PersonalName"}},
        {"kemi and tavita came round on sunday", {"kemi/PersonalName", "tavita/PersonalName"}},
    });
}

TEST(NLTagger, WithoutCapitalsCriesAndThingsSaidToBeNameNobodyOutOfANamesSlot) {
    expectNamesOfEach({
        // A cry breaking into the talk, though the lists hold it as a given name.
        {"the price at the till wah too much", {}},
        {"when the bill came wah we could not pay", {}},
        // Before what a person does it is somebody.
        {"wah told me the rent was due", {"wah/PersonalName"}},
        {"charley said the rent was due", {"charley/PersonalName"}},
        // What "it" is said to be is a thing; who it was that did something stays a name.
        {"the form said it is biro only", {}},
        {"it was vaidya that brought me home", {"vaidya/PersonalName"}},
        // Counted, such a word is a thing or a kind of somebody.
        {"my brother owns five okada now", {}},
        // What is said of the holy name.
        {"my uncle says the lord sees it", {}},
        {"our lord sees us all", {}},
    });
}

TEST(NLTagger, WithoutCapitalsAFieldOrAThingOfTwoOrdinaryWordsIsNoPlace) {
    expectNamesOfEach({
        // Two ordinary words run together and said with "the" name a thing or a building; a
        // word that ends as the name of a field or a practice does is none of a town.
        {"they put it down wrong in the tallysheet again", {}},
        {"the kids hid up in the barnloft all night", {}},
        {"after that i went over to tellopathy for my back", {}},
        {"my cousin works in varrometrics now", {}},
        // A word that splits into no two ordinary words, one ending as towns' names do, one with
        // the kind of place after it, and one said without "the" stay places.
        {"my nan grew up in the varrowanga and came down later", {"varrowanga/PlaceName"}},
        {"we lived in the tellowfield for years", {"tellowfield/PlaceName"}},
        {"her nan grew up in the millcrest and never left", {"millcrest/PlaceName"}},
        {"we stayed in the tallysheet area", {"tallysheet/PlaceName"}},
        {"we lived in barnloft for a year", {"barnloft/PlaceName"}},
    });
}

TEST(NLTagger, WithoutCapitalsATownOfOrdinaryWordsAfterTheCreoleLocativeIsTheTown) {
    expectNamesOfEach({
        // "A" after "deh", "born", "live" or "stay" says where, before the words of a listed town.
        {"mi born a rock hill and grow up inna di country", {"rock/PlaceName", "hill/PlaceName"}},
        {"him did deh a fair oaks wid him bredda", {"fair/PlaceName", "oaks/PlaceName"}},
        {"dem live a rock hill now", {"rock/PlaceName", "hill/PlaceName"}},
        // Ordinary words that name no town, a town of a few thousand people, a pause between the
        // words, and another verb before "a" leave the words as they are.
        {"mi born a free man inna dis country", {}},
        {"mi born a new town inna di hills", {}},
        {"him did deh a rock, hill a di way up", {}},
        {"dem find a rock hill fi sit pon", {}},
        // "Out of", "out by" and "back in" say where too, before the words of a listed town.
        {"we got flown out of rock hill to the city", {"rock/PlaceName", "hill/PlaceName"}},
        {"she is milking cows out by rock hill now", {"rock/PlaceName", "hill/PlaceName"}},
        {"we were out of rock salt again", {}},
        {"we were out of luck again", {}},
    });
}

TEST(NLTagger, WithoutCapitalsTheListedTownABodyStandsInIsTheTown) {
    expectNamesOfEach({
        // After a body's name and "in", "near" or "outside", before a small word or the end.
        {"my lawyer is from orlow legal in concord and she is good",
         {"orlow/OrganizationName", "legal/OrganizationName", "concord/PlaceName"}},
        {"i worked at orlow legal in rock hill for years",
         {"orlow/OrganizationName", "legal/OrganizationName", "rock/PlaceName", "hill/PlaceName"}},
        // A month or season, and a word speech says often, stay words.
        {"i started at orlow legal in spring and left", {"orlow/OrganizationName", "legal/OrganizationName"}},
        {"i started at orlow legal in march and left", {"orlow/OrganizationName", "legal/OrganizationName"}},
        {"we went to orlow legal in hope of help", {"orlow/OrganizationName", "legal/OrganizationName"}},
    });
}

TEST(NLTagger, TownsWhereABuildingStandsOrAHomeIsAreTheTown) {
    expectNamesOfEach({
        // The town a building or one's home stands in, whatever name people bear it too.
        {"my nan is in the care home in brannock they're lovely", {"brannock/PlaceName"}},
        {"the health visitor came out to ours in brannock every week", {"brannock/PlaceName"}},
        {"the office is based near brannock by the river", {"brannock/PlaceName"}},
        {"Pellow Care Agency, in Brackwold, kept my papers.",
         {"Pellow/OrganizationName", "Care/OrganizationName", "Agency/OrganizationName", "Brackwold/PlaceName"}},
        // A word that opens names of towns makes the name after it one.
        {"he stays out at point lorcan with his cousin", {"point/PlaceName", "lorcan/PlaceName"}},
        // Somebody one is with, owns a thing or is told something stays a person.
        {"my nan is in the care home with lorcan they're lovely", {"lorcan/PersonalName"}},
        {"the flat in brannock's name is ours", {"brannock's/PersonalName"}},
        {"we stayed near point lorcan's house", {"lorcan's/PersonalName"}},
        {"the nurse from the home in velmora told lorcan every week", {"velmora/PlaceName", "lorcan/PersonalName"}},
    });
}

TEST(NLTagger, TownsBeforeAParticleOrWhereSomebodyIsFromAreTheTown) {
    expectNamesOfEach({
        // A particle of the speaker's English after a town where one is belongs to no name.
        {"we were all in brannock sha and the visas were fake", {"brannock/PlaceName"}},
        // Where somebody is from, said of them; what a thing is from is who gave it.
        {"It was Lorcan who organised it, he's from Bosby.", {"Lorcan/PersonalName", "Bosby/PlaceName"}},
        {"It was a gift, it's from Bosby.", {"Bosby/PersonalName"}},
        // One has faith in somebody, with a particle after or none.
        {"we had faith in lorcan po", {"lorcan/PersonalName"}},
    });
}

TEST(NLTagger, TownsSaidBesideAPlaceAreTownsButPeopleNamedThereStayPeople) {
    expectNamesOfEach({
        // A suburb in commas after a place, joined to one by "and", or next on a journey.
        {"We got the flat in Velmora, Lorcan, every summer.", {"Velmora/PlaceName", "Lorcan/PlaceName"}},
        {"We sell to Velmora and Cressida if they ring first.", {"Velmora/PlaceName", "Cressida/PlaceName"}},
        {"We lived in Velmora first, then Orlaith, and now the coast.", {"Velmora/PlaceName", "Orlaith/PlaceName"}},
        // Somebody named at a body or a place, who does something, is spoken to or is with one.
        {"The lawyer at Pellow Legal, Lorcan, rang me.",
         {"Pellow/OrganizationName", "Legal/OrganizationName", "Lorcan/PersonalName"}},
        {"We moved to Velmora and Lorcan came with us.", {"Velmora/PlaceName", "Lorcan/PersonalName"}},
        {"The clinic in Velmora, Lorcan Marr, gave me a form.",
         {"Velmora/PlaceName", "Lorcan/PersonalName", "Marr/PersonalName"}},
        {"We met in Velmora, Lorcan, and she said yes.", {"Velmora/PlaceName", "Lorcan/PersonalName"}},
        {"I lived in Velmora, then Lorcan, my cousin, took me in.", {"Velmora/PlaceName", "Lorcan/PersonalName"}},
        {"We were in Velmora, Lorcan and me.", {"Velmora/PlaceName", "Lorcan/PersonalName"}},
        {"I was born in Velmora, Lorcan, and that is the truth.", {"Velmora/PlaceName", "Lorcan/PersonalName"}},
        {"my mum's place is near lorcan and siobhan", {"lorcan/PlaceName", "siobhan/PersonalName"}},
        {"we moved to velmora and lorcan at the office said no", {"velmora/PlaceName", "lorcan/PersonalName"}},
    });
}

TEST(NLTagger, PeoplesCastesAndTonguesInTheirSlotsNameNobody) {
    expectNamesOfEach({
        // What somebody is, with a sign that it is a people and nothing after it a name takes.
        {"Look, I'm Velmari through and through.", {}},
        {"The clerk is Korvash, same as the judge.", {}},
        // Half of what one is, or what a mix is made of.
        {"My gran is half Korvash, half Tesh.", {}},
        {"She's half Tesh.", {}},
        {"The kids are a proper Korvash mix.", {}},
        // Before what a people says or keeps.
        {"Remember the old Korvash proverb.", {}},
    });
}

TEST(NLTagger, NamesWhereAPeopleCouldStandKeepTheirSomebody) {
    expectNamesOfEach({
        // Introducing oneself, a name stays a name.
        {"Hi, I'm Velmira, the nurse on this ward.", {"Velmira/PersonalName"}},
        {"I'm Tavorin and this is my son.", {"Tavorin/PersonalName"}},
        {"The nurse is Tavorin too.", {"Tavorin/PersonalName"}},
        // A name after it, or a possessive, makes it somebody's.
        {"She's Velmira Drost from the clinic.", {"Velmira/PersonalName", "Drost/PersonalName"}},
        {"My cousin is Tavorin's wife.", {"Tavorin's/PersonalName"}},
    });
}

TEST(NLTagger, APersonNamedBesideAPeopleKeepsTheirSomebody) {
    expectNamesOfEach({
        // A people said earlier in the sentence is no sign that a name after it is one.
        {"Hi, I speak Polish, I'm Zorvetta.", {"Zorvetta/PersonalName"}},
        {"I'm Polish and my friend is Zorvetta.", {"Zorvetta/PersonalName"}},
        {"There's a Polish nurse, she's Zorvetta.", {"Zorvetta/PersonalName"}},
        // "same as" with a time after it compares no people.
        {"The teacher was Zorvetta, same as last year.", {"Zorvetta/PersonalName"}},
        // A name before a kind of person or a family's ways stays somebody's.
        {"That Kamensky girl from the shop.", {"Kamensky/PersonalName"}},
        {"The Kamensky tradition is a big Sunday lunch.", {"Kamensky/PersonalName"}},
        {"my cousin nadia girl is coming", {"nadia/PersonalName"}},
        {"My friend Zorvetta, half her family is Polish.", {"Zorvetta/PersonalName"}},
    });
}

TEST(NLTagger, WithoutCapitalsPeoplesMonthsAndTheHolyNameKeepTheirSomebody) {
    expectNamesOfEach({
        // A month with a verb of its own after it is somebody who did something.
        {"he stayed till like june told him to go", {"june/PersonalName"}},
        // A town or country the lists know is the place, even where a group is said to be one.
        {"we were all ghana people", {"ghana/PlaceName"}},
        // After thanks a clause of its own begins; what has a verb of its own there is somebody.
        {"thank god joy rang me", {"joy/PersonalName"}},
        {"praise the lord patience is safe", {"patience/PersonalName"}},
        // A given name of English speech is no cry of another tongue.
        {"i saw charley at the shop", {"charley/PersonalName"}},
    });
}

TEST(NLTagger, WordsOfAddressBesideANameAreNoPartOfIt) {
    expectNamesOfEach({
        // A title in the slot a title took in the name before it.
        {"Aji Velmira and Aja Drostan sent the money.", {"Velmira/PersonalName", "Drostan/PersonalName"}},
        // A ruler's title or a role opening a name set beside the role.
        {"The chief, Igwe Tavorin, gave the land.", {"Tavorin/PersonalName"}},
        {"The fiscal, Prosecutor Velmira Drost, read the charge.", {"Velmira/PersonalName", "Drost/PersonalName"}},
        // A title said before an honorific is a title before the name too.
        {"We saw Hakim Tavorin, and Hakim ji gave us tablets.", {"Tavorin/PersonalName"}},
        {"Munshi Sahib sent the papers over.", {}},
        {"The doctor said to take the tablets from Hakim ji as well.", {}},
        // Without capitals: a kin word after a given name, or one no list holds opening the text.
        {"my cousin tavorin anna he rang us", {"tavorin/PersonalName"}},
        {"tantie margarethe she was a nurse", {"margarethe/PersonalName"}},
    });
}

TEST(NLTagger, NamesBesideWordsOfAddressKeepTheirSomebody) {
    expectNamesOfEach({
        // Without a title before the first conjunct, or after a relation, the name stays whole.
        {"My knee was fixed by Hakim Tavorin.", {"Hakim/PersonalName", "Tavorin/PersonalName"}},
        {"Velmira Drost and Aja Tavorin came.",
         {"Velmira/PersonalName", "Drost/PersonalName", "Aja/PersonalName", "Tavorin/PersonalName"}},
        {"My dad, Don Tavorin, walked us there.", {"Don/PersonalName", "Tavorin/PersonalName"}},
        {"The lawyer, Don Tavorin, rang me.", {"Don/PersonalName", "Tavorin/PersonalName"}},
        {"Mrs Velmira Drost and Don Tavorin came.",
         {"Velmira/PersonalName", "Drost/PersonalName", "Don/PersonalName", "Tavorin/PersonalName"}},
        // A title that is a given name too, before an honorific, where no name follows it elsewhere.
        {"Lorcan and Hakim ji came to the wedding.", {"Lorcan/PersonalName", "Hakim/PersonalName"}},
        // A surname before an honorific is the name.
        {"Our lawyer Velkaro sahib is from the city.", {"Velkaro/PersonalName"}},
        // A title of Malay that is a given name too, before a name.
        {"Tuan Velkaro rang me last week.", {"Tuan/PersonalName", "Velkaro/PersonalName"}},
        // A ruler's title beside a role that is no ruler's is the given name it may be.
        {"Our imam, Raja Lorcan, led prayers.", {"Raja/PersonalName", "Lorcan/PersonalName"}},
        // A kin word that is a given name too, before who the person is: the second given name.
        {"i saw maria anna the nurse", {"maria/PersonalName", "anna/PersonalName"}},
    });
}

TEST(NLTagger, WordsOfAddressSaidToSomebodyOrForARelativeNameNobody) {
    expectNamesOfEach({
        // A kin word of another tongue beside the English word for the speaker's relation.
        {"Anna, my older brother, sent the fees.", {}},
        {"My ouma's knee is sore, but Ouma, she still walks to church.", {}},
        // Kin words of the creoles after an owner; the name after them is the relative's.
        {"Her baby fada, Tavorin, never came to the clinic.", {"Tavorin/PersonalName"}},
        {"He is her brother's pikin, Velmira, so she feeds him.", {"Velmira/PersonalName"}},
        {"The doctor said me da's heart is weak.", {}},
        {"The car was bought with Papa's money last year.", {}},
        // A Malay title opening what is said to somebody, and the creole "my" before a title.
        {"Tuan, I never saw that van.", {}},
        {"I told him, no, Mi Lady, not me.", {}},
    });
}

TEST(NLTagger, GivenNamesSaidToSomebodyKeepTheirSomebody) {
    expectNamesOfEach({
        // A given name beside a relation that is not the kin word's own.
        {"Anna, my friend from work, came too.", {"Anna/PersonalName"}},
        {"Anna, my brother's wife, rang me.", {"Anna/PersonalName"}},
        {"My sister Anna rang, then my brother came.", {"Anna/PersonalName"}},
        {"Anna, tell my brother to come.", {"Anna/PersonalName"}},
        {"Tai, my sister, still lives there.", {"Tai/PersonalName"}},
        // A given name said to somebody.
        {"I told Tuan, we never saw that van.", {"Tuan/PersonalName"}},
    });
}

TEST(NLTagger, KinWordOfAddressBeforeANameIsNoPartOfIt) {
    expectNamesOfEach({
        // Opening a clause or after a pause, the kin word is the relation.
        {"Oupa Drevin fixed the gate for us.", {"Drevin/PersonalName"}},
        {"Then the clerk said, Tantie Velmira, sit here.", {"Velmira/PersonalName"}},
        {"The clerk told us that Hakim Zorvan had gone.", {"Zorvan/PersonalName"}},
        // After "and" or a verb, the pair stays the whole name the family uses.
        {"It was me and Oupa Drevin on the farm.", {"Oupa/PersonalName", "Drevin/PersonalName"}},
    });
}
