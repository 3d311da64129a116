#include "VellacordCore/Redaction/FindingResolution.hpp"

#include <algorithm>
#include <array>

#include "Platform/NaturalLanguage/NameGazetteer.hpp"
#include "Platform/Text/RegularExpression.hpp"
#include "Platform/Text/Utf16Text.hpp"
#include "VellacordCore/Redaction/IdentifierText.hpp"
#include "VellacordCore/Redaction/NameWords.hpp"

namespace vellacord {

namespace {

using identifiertext::comparableWord;
using identifiertext::lowercased;

bool isKept(const TextSet& keep, const std::string& text) { return keep.contains(lowercased(text)); }

std::vector<Finding> mergeWithinRanks(const std::vector<Segment>& words, std::vector<Finding> findings) {
    static constexpr std::array<char, 6> personBreaks = {',', '.', ';', ':', '!', '?'};
    std::vector<Finding> merged;
    std::vector<bool> grown;
    for (const int rank : {2, 1, 0}) {
        std::vector<Finding> tier;
        for (const auto& finding : findings)
            if (finding.rank == rank) tier.push_back(finding);
        std::stable_sort(tier.begin(), tier.end(),
                         [](const Finding& a, const Finding& b) { return a.words.lowerBound < b.words.lowerBound; });
        const std::size_t tierStart = merged.size();
        for (auto& finding : tier) {
            if (merged.size() > tierStart) {
                Finding& last = merged.back();
                const bool mergeable = last.kind == finding.kind && !last.isExplicit && !finding.isExplicit &&
                                       (finding.kind == IdentifierKind::person || finding.kind == IdentifierKind::address) &&
                                       last.words.upperBound >= finding.words.lowerBound;
                bool breaks = false;
                if (mergeable && finding.kind == IdentifierKind::person) {
                    const std::string& lastWord = words[last.words.upperBound - 1].text;
                    breaks = !lastWord.empty() &&
                             std::find(personBreaks.begin(), personBreaks.end(), lastWord.back()) != personBreaks.end();
                }
                if (mergeable && !breaks) {
                    // The text is made once the run is complete: making it at every merge would
                    // cost the square of the run's length in a long run of adjacent names.
                    if (finding.words.upperBound > last.words.upperBound) {
                        last.words.upperBound = finding.words.upperBound;
                        grown.resize(merged.size(), false);
                        grown[merged.size() - 1] = true;
                    }
                    continue;
                }
            }
            merged.push_back(std::move(finding));
        }
    }
    for (std::size_t i = 0; i < grown.size(); ++i)
        if (grown[i]) merged[i].text = findingText(words, merged[i].words.lowerBound, merged[i].words.upperBound);
    return merged;
}

bool isNameParticle(std::string_view word) { return namewords::isNameParticle(word); }

bool isPlaceJoint(std::string_view word) {
    return word == "of" || word == "on" || word == "upon" || word == "de" || word == "la" || word == "le" ||
           word == "del" || word == "du" || word == "da" || word == "al" || word == "el";
}

// Gives a person's name the particles just before it ("Dr. van der Merwe"), so that it meets the
// given name before them when there is one.
void takeParticles(const std::vector<Segment>& words, std::vector<Finding>& findings) {
    for (auto& finding : findings) {
        if (finding.kind != IdentifierKind::person || finding.isExplicit) continue;
        std::size_t lower = finding.words.lowerBound;
        while (lower > 0 && finding.words.lowerBound - lower < 3 &&
               isNameParticle(identifiertext::lowercased(words[lower - 1].text)))
            --lower;
        if (lower == finding.words.lowerBound) continue;
        finding.words.lowerBound = lower;
        finding.text = findingText(words, lower, finding.words.upperBound);
    }
}

// Joins two place or organisation names of one rank and kind that a joint alone separates
// ("Bay of Islands", "Port of Spain"); names that merely touch stay apart.
std::vector<Finding> joinAcrossJoints(const std::vector<Segment>& words, std::vector<Finding> findings) {
    // A joint the tagger gave a name's kind on its own ("Bay", "of", "Plenty" word by word) is
    // only what lies between the names it joins.
    const auto touches = [&](const Finding& joint, bool before) {
        for (const auto& other : findings)
            if (other.kind == joint.kind && !other.isExplicit &&
                (before ? other.words.upperBound == joint.words.lowerBound : other.words.lowerBound == joint.words.upperBound))
                return true;
        return false;
    };
    std::vector<bool> between(findings.size(), false);
    for (std::size_t k = 0; k < findings.size(); ++k) {
        const Finding& finding = findings[k];
        if (finding.isExplicit || finding.words.count() != 1) continue;
        if (finding.kind != IdentifierKind::place && finding.kind != IdentifierKind::organization) continue;
        const std::string& word = words[finding.words.lowerBound].text;
        between[k] = word == identifiertext::lowercased(word) && isPlaceJoint(word) && touches(finding, true) &&
                     touches(finding, false);
    }
    std::size_t index = 0;
    std::erase_if(findings, [&](const Finding&) { return between[index++]; });
    std::vector<Finding> joined;
    for (auto& finding : findings) {
        if (!joined.empty()) {
            Finding& last = joined.back();
            const bool nameKind = finding.kind == IdentifierKind::place || finding.kind == IdentifierKind::organization;
            if (nameKind && last.kind == finding.kind && last.rank == finding.rank && !last.isExplicit &&
                !finding.isExplicit && last.words.upperBound + 1 == finding.words.lowerBound &&
                identifiertext::trailingPunctuation(words[last.words.upperBound - 1].text).empty() &&
                words[last.words.upperBound].text == identifiertext::lowercased(words[last.words.upperBound].text) &&
                isPlaceJoint(words[last.words.upperBound].text)) {
                last.words.upperBound = finding.words.upperBound;
                last.text = findingText(words, last.words.lowerBound, last.words.upperBound);
                continue;
            }
        }
        joined.push_back(std::move(finding));
    }
    return joined;
}

// The lists' entry of a lower-case word; none when the word or the lists are missing.
const platform::NameGazetteer::Entry* listedEntry(std::string_view word) {
    try {
        return platform::NameGazetteer::shared()->findLowercased(word);
    } catch (const std::exception&) {
        return nullptr;
    }
}

bool isNameNoise(const std::string& word) {
    const std::string compared = comparableWord(word);
    return namewords::isNonNameWord(compared) || namewords::isNameContextWord(compared);
}

// A day standing alone as a name has come with the tagger's strong cue (see the name candidates).
bool isDay(const std::string& word) { return namewords::isDayWord(comparableWord(word)); }

bool namesSomeone(IdentifierKind kind) {
    return kind == IdentifierKind::person || kind == IdentifierKind::place || kind == IdentifierKind::organization;
}

// A title, rank or word of address; "Mr." with its full stop too.
bool isTitle(const std::string& word) { return namewords::isTitleWord(comparableWord(word)); }

// Whether a word of address that is also a listed given name ("Honor") names the person: the
// address is said with "your", "his", "her" or an article before it ("Your Honour", "the Honor
// of the court"), or beside another title ("Honour Judge Brenvik"); a name stands without them.
bool addressIsName(const std::vector<Segment>& words, std::size_t at) {
    static constexpr std::array<std::string_view, 11> addresses = {
        "honor", "honour", "worship", "lordship", "ladyship", "excellency", "majesty", "highness", "grace",
        "eminence", "holiness"};
    const std::string word = comparableWord(words[at].text);
    if (std::find(addresses.begin(), addresses.end(), word) == addresses.end()) return false;
    if (at > 0) {
        static constexpr std::array<std::string_view, 9> owners = {"your", "his", "her", "their", "the",
                                                                   "a", "an", "my", "our"};
        const std::string before = comparableWord(words[at - 1].text);
        if (std::find(owners.begin(), owners.end(), before) != owners.end()) return false;
    }
    if (at + 1 < words.size() && isTitle(words[at + 1].text)) return false;
    const auto* entry = listedEntry(word);
    return entry != nullptr && entry->has(platform::NameGazetteer::personName);
}

// Whether a word before a day makes the day a given name: a title or a word of address, with no
// mark after it but a full stop ("Chief Sunday Adeyemi", "Mr. Monday").
bool titlesADay(const std::string& word) {
    const std::string mark = identifiertext::trailingPunctuation(word);
    const std::string title = comparableWord(word);
    return (mark.empty() || mark == ".") && (namewords::isTitleWord(title) || namewords::isNonNameTitle(title));
}

// Relatives named by who they are to someone; the kin words used as titles are titles already.
bool isRelativeNoun(std::string_view word) {
    static constexpr std::array<std::string_view, 16> relatives = {
        "mother", "son", "daughter", "wife", "husband", "cousin", "nephew", "niece", "grandson", "granddaughter",
        "grandmother", "grandfather", "friend", "neighbour", "neighbor", "partner"};
    return std::find(relatives.begin(), relatives.end(), word) != relatives.end();
}

// Whether the one or two words before a day leave it no room to say when, so that a day before
// a name is the given name: the speaker naming themself ("I'm", "I am", "my name is", "call me",
// "this is"), a person joined to the speaker ("me and"), or a verb of writing or telling with the
// person as its object ("wrote", "told", "asked", "rang"), or "and" after a person found just
// before (`joinedToPerson`). A time word ("on", "last", "this") before the day takes none of
// these slots.
bool dayCannotSayWhen(std::string_view earlier, std::string_view before, bool joinedToPerson) {
    const std::string previous = comparableWord(before);
    if (joinedToPerson && previous == "and") return true;
    static constexpr std::array<std::string_view, 6> single = {"i'm", "i\u2019m", "wrote", "told", "asked", "rang"};
    if (std::find(single.begin(), single.end(), previous) != single.end()) return true;
    if (earlier.empty() || !identifiertext::trailingPunctuation(std::string(earlier)).empty()) return false;
    const std::string first = comparableWord(earlier);
    return (previous == "am" && first == "i") || (previous == "is" && (first == "name" || first == "this")) ||
           (previous == "me" && first == "call") || (previous == "and" && first == "me");
}

// Whether a day opens a person's name ("my uncle Sunday Adeyemi"): it comes after a word that
// says who somebody is to the speaker or what they are called, or in a slot where a day cannot
// say when, with no mark between, and the word after it is a listed name that is no ordinary word
// or place, or a capitalised word no list knows. Anywhere else a day before a name says when
// ("Come Monday Kelbiro starts", "Thursday Ngozara and I went"), so only these slots take it.
// Where a day cannot say when, a day and name both written small ("i'm sunday ovebri") read
// the same way. When the word after the day is already read as a person's (`nameFound`), a
// day after a title or "with" opens the name too ("Chief Sunday Ovebri", "staying with Monday
// Eshilo"), and in small letters after a word for who somebody is ("my aunt friday olumekan").
bool dayOpensName(std::string_view earlier, std::string_view before, const std::string& day, const std::string& next,
                  bool joinedToPerson = false, bool nameFound = false) {
    if (!isDay(day) || !identifiertext::trailingPunctuation(day).empty() || before.empty()) return false;
    static constexpr std::array<std::string_view, 19> whoWords = {
        "uncle", "aunt", "auntie", "aunty", "brother", "sister", "father", "dad", "daddy", "mum", "mom",
        "mummy", "mommy", "grandma", "grandpa", "brother-in-law", "sister-in-law", "called", "named"};
    const std::string previous = comparableWord(std::string(before));
    if (!identifiertext::trailingPunctuation(std::string(before)).empty()) return false;
    const bool smallDay = day.front() >= 'a' && day.front() <= 'z';
    const bool titled = nameFound && (titlesADay(std::string(before)) || previous == "with");
    const bool whoWord = titled || isRelativeNoun(previous) ||
                         std::find(whoWords.begin(), whoWords.end(), previous) != whoWords.end();
    const bool noWhen = !whoWord && dayCannotSayWhen(earlier, before, joinedToPerson);
    if (!whoWord && !noWhen) return false;
    const std::string word = identifiertext::trimmingWhitespaceAndPunctuation(next);
    if (word.empty()) return false;
    const bool smallName =
        (noWhen || (nameFound && whoWord)) && smallDay && word.front() >= 'a' && word.front() <= 'z';
    if (!smallName && (word.front() < 'A' || word.front() > 'Z')) return false;
    const std::string compared = comparableWord(next);
    if (isNameNoise(next) || isTitle(next) || isDay(next) || namewords::isThingNoun(compared)) return false;
    const auto* entry = listedEntry(compared);
    if (entry == nullptr) return true;
    return entry->has(platform::NameGazetteer::personName) && !entry->has(platform::NameGazetteer::commonWord) &&
           !entry->has(platform::NameGazetteer::town) && !entry->has(platform::NameGazetteer::country);
}

// dayOpensName for the day at word `day`, with the two words before it and the word after it,
// which is a person's finding's first word.
bool dayOpensNameAt(const std::vector<Segment>& words, std::size_t day, bool joinedToPerson) {
    return dayOpensName(day > 1 ? std::string_view(words[day - 2].text) : std::string_view(),
                        day > 0 ? std::string_view(words[day - 1].text) : std::string_view(), words[day].text,
                        words[day + 1].text, joinedToPerson, true);
}

// A name-like word that names a thing: a storm ("Cyclone Gabrielle"), a title standing alone
// ("Your Worship", "the Registrar"), or a word before a noun that makes it a thing's name ("the
// WhatsApp number", "New Yam festival"; a possessive names its owner: "Anna's number").
bool insideNameIdiom(const std::vector<Segment>& words, WordRange range) {
    for (const auto& idiom : namewords::nameIdioms()) {
        if (idiom.size() < range.count()) continue;
        // Every place the idiom could start so that it covers the range.
        const std::size_t earliest = range.upperBound >= idiom.size() ? range.upperBound - idiom.size() : 0;
        for (std::size_t start = earliest; start <= range.lowerBound; ++start) {
            if (start + idiom.size() > words.size()) break;
            bool same = true;
            for (std::size_t k = 0; k < idiom.size() && same; ++k) same = comparableWord(words[start + k].text) == idiom[k];
            if (same) return true;
        }
    }
    return false;
}

// Whether the words about `at` hold a capital: text an engine wrote without them (and without
// punctuation) is read by what its words say alone.
bool capitalsNear(const std::vector<Segment>& words, std::size_t at) {
    const std::size_t first = at > 12 ? at - 12 : 0;
    for (std::size_t k = first; k < words.size() && k <= at + 12; ++k)
        for (const char c : words[k].text)
            if (c >= 'A' && c <= 'Z') return true;
    return false;
}

// Without punctuation a name said before who the person is runs into it: "yaw the nurse's son
// he took me". The words from `determiner` are such an apposition when "he", "she" or "they"
// takes the sentence up within a few words and no verb came first; text with capitals has its
// comma instead.
bool appositionAfter(const std::vector<Segment>& words, std::size_t determiner) {
    if (capitalsNear(words, determiner)) return false;
    for (std::size_t k = determiner + 2; k < words.size() && k <= determiner + 5; ++k) {
        const std::string word = comparableWord(words[k].text);
        if (word == "he" || word == "she" || word == "they") return true;
        if (namewords::isNameContextWord(word) || namewords::isNonNameWord(word)) return false;
    }
    return false;
}

// A verb right after a noun: one the context words hold, or a word ending as a verb in the third
// person or the past does.
bool looksLikeVerb(const std::string& word) {
    static constexpr std::array<std::string_view, 18> notVerbs = {
        "with", "to", "from", "for", "by", "about", "at", "in", "on", "into", "near", "onto", "inside", "outside",
        "of", "and", "dear", "via"};
    if (namewords::isNameContextWord(word))
        return std::find(notVerbs.begin(), notVerbs.end(), word) == notVerbs.end();
    if (word.size() < 4 || word.find('\'') != std::string::npos || word.find("\u2019") != std::string::npos) return false;
    return (word.ends_with("s") && !word.ends_with("ss")) || word.ends_with("ed");
}

// The past of the common verbs that do not end in "-ed": "came", "told", "gave".
bool isPastOfCommonVerb(std::string_view word) {
    static constexpr std::array<std::string_view, 36> pasts = {
        "came", "went", "told", "said", "gave", "took", "got", "made", "brought", "sent", "saw", "rang",
        "left", "put", "kept", "wrote", "found", "knew", "thought", "sat", "stood", "ran", "met", "paid",
        "spoke", "drove", "caught", "taught", "bought", "held", "lost", "heard", "showed", "fed", "did", "was"};
    return std::find(pasts.begin(), pasts.end(), word) != pasts.end();
}

// A noun of somebody's work: "receptionist", "midwife", "postman", "librarian" by their endings,
// and the common ones ending as many things do ("cleaner", "counsellor", "assistant") by name.
bool namesAJob(std::string_view word) {
    if (word.size() >= 6)
        for (const std::string_view end : {"ist", "wife", "man", "woman", "ician", "arian"})
            if (word.ends_with(end)) return true;
    static constexpr std::array<std::string_view, 30> jobs = {
        "cleaner", "teacher", "driver", "worker", "manager", "caretaker", "carer", "farmer", "builder",
        "plumber", "lawyer", "preacher", "trainer", "interpreter", "counsellor", "counselor", "supervisor",
        "instructor", "inspector", "director", "assistant", "attendant", "consultant", "agent", "student",
        "landlord", "landlady", "cashier", "guard", "tutor"};
    return std::find(jobs.begin(), jobs.end(), word) != jobs.end();
}

// Verbs that take a whole clause after them and open a sentence with "I" left out: "hope the
// cleaner came", "guess the teacher knew".
bool takesAClause(std::string_view word) {
    static constexpr std::array<std::string_view, 20> verbs = {
        "hope", "wish", "guess", "bet", "think", "know", "say", "suppose", "reckon", "mean",
        "swear", "pray", "trust", "believe", "imagine", "figure", "doubt", "feel", "see", "heard"};
    return std::find(verbs.begin(), verbs.end(), word) != verbs.end();
}

// "harper the nurse says …": after the article a role or a relative and then the verb, so the
// word before is the name of who that is.
bool roleTakesVerb(const std::vector<Segment>& words, std::size_t determiner) {
    if (determiner + 2 >= words.size() ||
        !identifiertext::trailingPunctuation(words[determiner].text).empty() ||
        !identifiertext::trailingPunctuation(words[determiner + 1].text).empty())
        return false;
    const std::string noun = comparableWord(words[determiner + 1].text);
    const std::string verb = comparableWord(words[determiner + 2].text);
    if (namewords::isTitleWord(noun) || isRelativeNoun(noun)) return looksLikeVerb(verb);
    // A word of work ("the cleaner", "the receptionist", "the midwife") before a verb in the past:
    // the word before the article is who that is when it is a given name that is also an ordinary
    // word ("grace the cleaner came"), an exclamation being no listed name; but not a verb that
    // takes a clause ("hope the nurse checked"), which a sentence may open with the "I" left out.
    if (determiner == 0 || !namesAJob(noun) || !(verb.ends_with("ed") || isPastOfCommonVerb(verb))) return false;
    const std::string name = comparableWord(words[determiner - 1].text);
    if (takesAClause(name)) return false;
    const auto* entry = listedEntry(name);
    return entry != nullptr && entry->has(platform::NameGazetteer::personName) &&
           entry->has(platform::NameGazetteer::commonWord);
}

// What a contracted "is" says of its subject that only a person is: "the one who …", "the
// youngest", so a name before it keeps the tagger's reading without capitals to tell it.
bool saysWhoSomeoneIs(const std::vector<Segment>& words, std::size_t at) {
    if (at >= words.size()) return false;
    const std::string word = comparableWord(words[at].text);
    return word == "one" || (word.size() >= 6 && word.ends_with("est"));
}

bool namesAThing(const std::vector<Segment>& words, WordRange range, IdentifierKind kind) {
    if (insideNameIdiom(words, range)) return true;
    if (range.lowerBound > 0) {
        const std::string& before = words[range.lowerBound - 1].text;
        if (identifiertext::trailingPunctuation(before).empty() && namewords::isStormWord(comparableWord(before)))
            return true;
    }
    bool allTitles = true;
    for (std::size_t i = range.lowerBound; i < range.upperBound && allTitles; ++i)
        allTitles = (isTitle(words[i].text) && !addressIsName(words, i)) ||
                    (isNameNoise(words[i].text) && !isDay(words[i].text));
    if (allTitles) return true;
    // A word opening a sentence with "the" or "a" right after it is no one's name ("Inshallah the
    // case will finish"): a name is followed by its verb, or by a comma when it is called out.
    const auto endsSentence = [](const std::string& word) {
        return !word.empty() && (word.back() == '.' || word.back() == '?' || word.back() == '!');
    };
    const bool opensSentence = range.lowerBound == 0 || endsSentence(words[range.lowerBound - 1].text);
    if (opensSentence && range.count() == 1 && range.upperBound < words.size() &&
        identifiertext::trailingPunctuation(words[range.lowerBound].text).empty()) {
        const std::string next = comparableWord(words[range.upperBound].text);
        // "Gift's the one who …": the "'s" is the verb the name is the subject of. Without
        // punctuation it may as well be a shop's name before what it is ("pemberton's the chemist").
        const std::string& word = words[range.lowerBound].text;
        const bool copula = (word.ends_with("'s") || word.ends_with("\u2019s")) &&
                            ((kind == IdentifierKind::person && saysWhoSomeoneIs(words, range.upperBound + 1)) ||
                             capitalsNear(words, range.lowerBound));
        if (!copula && (next == "the" || next == "a" || next == "an" || next == "this" || next == "these" ||
                        next == "those") &&
            !appositionAfter(words, range.upperBound) && !roleTakesVerb(words, range.upperBound))
            return true;
    }
    if (range.upperBound < words.size()) {
        const std::string& last = words[range.upperBound - 1].text;
        const std::string lastWord = comparableWord(last);
        const bool possessive = lastWord.ends_with("'s") || lastWord.ends_with("\u2019s") || lastWord.ends_with("s'");
        if (!possessive && identifiertext::trailingPunctuation(last).empty() &&
            namewords::isThingNoun(comparableWord(words[range.upperBound].text)))
            return true;
    }
    return false;
}

// Words that end the name of a place: "Victoria Island", "Jersey City", "Bandra West".
bool isPlaceHead(std::string_view word) {
    static const std::array<std::string_view, 16> heads = {"island", "islands", "bridge", "city", "town", "west",
                                                           "east", "north", "south", "heights", "valley", "bay",
                                                           "beach", "harbour", "harbor", "junction"};
    return std::find(heads.begin(), heads.end(), word) != heads.end();
}

const platform::RegularExpression& houseNumberPattern() {
    static const platform::RegularExpression pattern("^\\d{1,6}(?:-\\d{1,6})?[A-Za-z]?$");
    return pattern;
}

// A year written in digits after a word that places it in time ("in 2018,", "since 1999") is
// when something happened, not the last digits of a card, unless the card is said to end in it.
bool isYearInTime(const std::vector<Segment>& words, WordRange range) {
    if (range.count() != 1 || range.lowerBound == 0) return false;
    const std::string year = identifiertext::trimmingWhitespaceAndPunctuation(words[range.lowerBound].text);
    if (year.size() != 4 || !(year.starts_with("19") || year.starts_with("20")) ||
        !std::all_of(year.begin(), year.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return false;
    const std::string& beforeText = words[range.lowerBound - 1].text;
    if (!identifiertext::trailingPunctuation(beforeText).empty()) return false;
    const std::string before = comparableWord(beforeText);
    if (before != "in" && before != "since" && before != "until" && before != "till") return false;
    if (range.lowerBound < 2) return true;
    const std::string verb = comparableWord(words[range.lowerBound - 2].text);
    return !verb.starts_with("end");
}

// Drops names made of filler or context words only, takes such words off the front of a name,
// and gives an address the house number just before it.
std::vector<Finding> refine(const std::vector<Segment>& words, std::vector<Finding> findings, const TextSet& keep) {
    std::vector<Finding> refined;
    for (auto& finding : findings) {
        if (finding.isExplicit) {
            refined.push_back(std::move(finding));
            continue;
        }
        if (namesSomeone(finding.kind) && namesAThing(words, finding.words, finding.kind)) continue;
        if (finding.kind == IdentifierKind::idNumber && isYearInTime(words, finding.words)) continue;
        if (finding.kind == IdentifierKind::person) {
            // A given name that is a day or a word of address, left out by the tagger as a time
            // word or a title: "Friday Olumekan", "Honor Vasquell".
            // "Kelbiro and Friday Olumekan": a day after "and" that joins a person found just before.
            const std::size_t first = finding.words.lowerBound;
            const bool joinedToPerson =
                first > 2 && isDay(words[first - 1].text) && comparableWord(words[first - 2].text) == "and" &&
                std::any_of(refined.begin(), refined.end(), [&](const Finding& other) {
                    return other.kind == IdentifierKind::person && other.words.upperBound == first - 2;
                });
            if (first > 0 && identifiertext::trailingPunctuation(words[first - 1].text).empty() &&
                (dayOpensNameAt(words, first - 1, joinedToPerson) || addressIsName(words, first - 1))) {
                --finding.words.lowerBound;
                finding.text = findingText(words, finding.words.lowerBound, finding.words.upperBound);
            }
            const std::size_t lower = finding.words.lowerBound;
            // A day after a title is a given name ("Chief Sunday Adeyemi").
            const auto dayAfterTitle = [&](std::size_t at) {
                if (at > 0 && isDay(words[at].text) && titlesADay(words[at - 1].text)) return true;
                return at + 1 < finding.words.upperBound &&
                       dayOpensNameAt(words, at, joinedToPerson && at + 1 == first);
            };
            // "ah pheng": the familiar prefix of a one-word given name is part of it.
            const bool prefixedName = finding.words.count() == 2 && comparableWord(words[lower].text) == "ah";
            while (finding.words.count() > 1 && !dayAfterTitle(finding.words.lowerBound) && !prefixedName &&
                   !addressIsName(words, finding.words.lowerBound) &&
                   (isNameNoise(words[finding.words.lowerBound].text) || isTitle(words[finding.words.lowerBound].text)))
                ++finding.words.lowerBound;
            if (finding.words.count() == 1 && (isNameNoise(words[finding.words.lowerBound].text) ||
                                               isTitle(words[finding.words.lowerBound].text)) &&
                !isDay(words[finding.words.lowerBound].text) && !addressIsName(words, finding.words.lowerBound))
                continue;
            if (finding.words.lowerBound != lower)
                finding.text = findingText(words, finding.words.lowerBound, finding.words.upperBound);
        } else if (finding.kind == IdentifierKind::place) {
            // The word that ends a place's name written without capitals: "lagos island",
            // "mangere bridge", "bandra west". A name written with capitals ends where they end:
            // "Morlekai town" is the place and the kind of place it is.
            const std::string& nameEnd = words[finding.words.upperBound - 1].text;
            const bool capitalised = nameEnd != lowercased(nameEnd);
            std::size_t upper = finding.words.upperBound;
            while (!capitalised && upper < words.size() && upper - finding.words.upperBound < 2 &&
                   identifiertext::trailingPunctuation(words[upper - 1].text).empty() &&
                   words[upper].text == lowercased(words[upper].text) && isPlaceHead(comparableWord(words[upper].text)))
                ++upper;
            if (upper != finding.words.upperBound) {
                finding.words.upperBound = upper;
                finding.text = findingText(words, finding.words.lowerBound, upper);
            }
        } else if (finding.kind == IdentifierKind::address && finding.words.lowerBound > 0) {
            const std::string& before = words[finding.words.lowerBound - 1].text;
            if (!houseNumberPattern().matches(before).empty()) {
                --finding.words.lowerBound;
                finding.text = findingText(words, finding.words.lowerBound, finding.words.upperBound);
            }
        }
        if (isKept(keep, finding.text)) continue;
        refined.push_back(std::move(finding));
    }
    return refined;
}

// The finding that ranks first takes its words. A finding that overlaps words already taken
// keeps none of its own standing, but the words it flagged that nothing else covers are still
// replaced: each run of them becomes a finding of its kind, so no flagged word stays readable
// (a marked given name inside a spoken e-mail address leaves the rest of the address coded).
std::vector<Finding> resolveConflicts(const std::vector<Segment>& words, std::vector<Finding> findings,
                                      const TextSet& keep) {
    std::stable_sort(findings.begin(), findings.end(), [](const Finding& a, const Finding& b) {
        if (a.rank != b.rank) return a.rank > b.rank;
        if (a.words.count() != b.words.count()) return a.words.count() > b.words.count();
        return a.words.lowerBound < b.words.lowerBound;
    });
    // An address keeps its words whole against a name of the same rank over some of them: the
    // street or town it names is part of where someone lives ("mocho district clarendon").
    for (std::size_t a = 0; a < findings.size(); ++a) {
        if (findings[a].kind != IdentifierKind::address) continue;
        for (std::size_t p = 0; p < a; ++p) {
            const Finding& name = findings[p];
            if (name.kind == IdentifierKind::person && name.rank == findings[a].rank &&
                name.words.lowerBound < findings[a].words.upperBound && findings[a].words.lowerBound < name.words.upperBound) {
                std::rotate(findings.begin() + static_cast<std::ptrdiff_t>(p), findings.begin() + static_cast<std::ptrdiff_t>(a),
                            findings.begin() + static_cast<std::ptrdiff_t>(a) + 1);
                break;
            }
        }
    }
    std::vector<bool> taken;
    std::vector<Finding> accepted;
    const auto accept = [&](Finding finding) {
        for (std::size_t i = finding.words.lowerBound; i < finding.words.upperBound; ++i) taken[i] = true;
        accepted.push_back(std::move(finding));
    };
    for (auto& finding : findings) {
        if (taken.size() < finding.words.upperBound) taken.resize(finding.words.upperBound, false);
        bool free = true;
        for (std::size_t i = finding.words.lowerBound; i < finding.words.upperBound && free; ++i) free = !taken[i];
        if (free) {
            accept(std::move(finding));
            continue;
        }
        std::vector<WordRange> runs;
        for (std::size_t i = finding.words.lowerBound; i < finding.words.upperBound; ++i) {
            if (taken[i]) continue;
            if (!runs.empty() && runs.back().upperBound == i)
                ++runs.back().upperBound;
            else
                runs.push_back(WordRange{i, i + 1});
        }
        for (const auto& run : runs) {
            std::string text = findingText(words, run.lowerBound, run.upperBound);
            if (text.empty() || isKept(keep, text)) continue;
            accept(Finding(finding.kind, run, std::move(text), finding.isExplicit, finding.rank));
        }
    }
    std::stable_sort(accepted.begin(), accepted.end(),
                     [](const Finding& a, const Finding& b) { return a.words.lowerBound < b.words.lowerBound; });
    return accepted;
}

bool endsSentence(const std::string& word) {
    return !word.empty() && (word.back() == '.' || word.back() == '?' || word.back() == '!');
}

// A name that only says which kind of number follows ("The NHI is …", "My National Insurance
// is …", "The BVN, um, …") names no one: after "the" or "my", at most two words, the ID number
// within a few words and right after "is", "it's" or a filler. Two words with "number" after them
// are whose the number is ("the Zenith Bank number is …"), which stays a name.
bool namesKindOfNumber(const std::vector<Segment>& words, const Finding& finding, const Finding& next) {
    const std::size_t lower = finding.words.lowerBound;
    const std::size_t upper = finding.words.upperBound;
    if (finding.isExplicit || next.kind != IdentifierKind::idNumber || finding.words.count() > 2 || lower == 0 ||
        next.words.lowerBound < upper || next.words.lowerBound - upper > 6)
        return false;
    const std::string before = comparableWord(words[lower - 1].text);
    // "PhilHealth number po is …": one word between "number" and the number's "is" is a particle of
    // the speech, as the number's name is already said.
    const bool afterNumber = before == "number" && finding.words.count() == 1 &&
                             identifiertext::trailingPunctuation(words[lower - 1].text).empty() &&
                             identifiertext::trailingPunctuation(words[lower].text).empty();
    if (before != "the" && before != "my" && before != "his" && before != "her" && before != "their" &&
        before != "your" && before != "our" && !afterNumber)
        return false;
    // "'s" with the number right after it, or after a filler, is "is" ("the IRD's K L M"): a
    // possessive has its noun after it ("my Kemi's number").
    const std::string last = comparableWord(words[upper - 1].text);
    const bool joined = last.ends_with("'s") || last.ends_with("\u2019s");
    for (std::size_t i = upper - 1; i + 1 < next.words.lowerBound; ++i) {
        if (endsSentence(words[i].text)) return false;
        if (finding.words.count() > 1 && comparableWord(words[i + 1].text) == "number") return false;
        if (joined && !namewords::isHesitation(comparableWord(words[i + 1].text))) return false;
    }
    if (next.words.lowerBound == upper) return true;
    const std::string link = comparableWord(words[next.words.lowerBound - 1].text);
    if (joined) return namewords::isHesitation(link);
    return link == "is" || link == "was" || link == "it's" || link == "it\u2019s" || namewords::isHesitation(link);
}

// A capital letter said again after a code ("… eighty-nine, C}, yeah, C at the end") is the
// code's last letter, not a name.
bool repeatsCodeLetter(const std::vector<Segment>& words, const Finding& finding, const Finding& code) {
    if (finding.isExplicit || finding.kind != IdentifierKind::person || finding.words.count() != 1 ||
        code.kind != IdentifierKind::idNumber || code.words.upperBound > finding.words.lowerBound ||
        finding.words.lowerBound - code.words.upperBound > 3 || finding.text.size() != 1 || code.text.empty())
        return false;
    const auto letter = std::tolower(static_cast<unsigned char>(finding.text[0]));
    if (letter == std::tolower(static_cast<unsigned char>(code.text.back()))) return true;
    // "… T A}, T for Tom": one of the code's last letters, told by a word.
    const std::size_t after = finding.words.upperBound;
    if (after >= words.size() || comparableWord(words[after].text) != "for") return false;
    for (std::size_t k = code.words.upperBound; k > code.words.lowerBound && code.words.upperBound - k < 3;) {
        const std::string piece = comparableWord(words[--k].text);
        if (piece.size() == 1 && std::tolower(static_cast<unsigned char>(piece[0])) == letter) return true;
    }
    return false;
}

std::vector<Finding> dropNamesOfNumbers(const std::vector<Segment>& words, std::vector<Finding> findings) {
    std::vector<Finding> kept;
    kept.reserve(findings.size());
    for (std::size_t i = 0; i < findings.size();) {
        const Finding& finding = findings[i];
        const bool name = finding.kind == IdentifierKind::organization || finding.kind == IdentifierKind::person;
        // Names of one kind side by side are one name: "Home" "Office".
        std::size_t end = i + 1;
        while (name && end < findings.size() && findings[end].kind == finding.kind &&
               findings[end].words.lowerBound == findings[end - 1].words.upperBound)
            ++end;
        if (name && end < findings.size()) {
            Finding whole = finding;
            whole.words.upperBound = findings[end - 1].words.upperBound;
            for (std::size_t k = i + 1; k < end; ++k) whole.isExplicit = whole.isExplicit || findings[k].isExplicit;
            if (namesKindOfNumber(words, whole, findings[end])) {
                i = end;
                continue;
            }
        }
        if (name && i > 0 && repeatsCodeLetter(words, finding, findings[i - 1])) {
            ++i;
            continue;
        }
        kept.push_back(findings[i]);
        ++i;
    }
    return kept;
}

// A name that is also a given name stands where a person's does: opening the sentence or a
// clause, after a title, a kin word or a word said beside names, or owning something.
bool standsInPersonSlot(const std::vector<Segment>& words, const Finding& finding) {
    const std::string lower = identifiertext::lowercased(finding.text);
    if (finding.words.lowerBound == 0 || lower.ends_with("'s") || lower.ends_with("’s")) return true;
    const std::string& first = words[finding.words.lowerBound].text;
    if (first.starts_with('"') || first.starts_with("“")) return true;
    const std::string& before = words[finding.words.lowerBound - 1].text;
    if (!identifiertext::trailingPunctuation(before).empty()) return true;
    const std::string word = comparableWord(before);
    // After the words that stand beside people's names ("told", "met", "about"), but not the
    // prepositions of place among them.
    static const std::set<std::string, std::less<>> placePrepositions = {
        "in", "at", "from", "to", "into", "near", "onto", "inside", "outside", "of", "via", "for", "by", "on"};
    const bool besideName = namewords::isNameContextWord(word) && !placePrepositions.contains(word);
    return besideName || namewords::isTitleWord(word);
}

// A country said alone ("we came from Uganda", "back in india") is where millions live and
// identifies no one, so it stays in the text. Kept as places: what the user marked, a country
// inside a longer place ("Kumasi, Ghana" is one finding), a city that is its own country ("Hong
// Kong"), and the island territories, where few people live.
bool isCountryAlone(const std::vector<Segment>& words, const platform::NameGazetteer& gazetteer,
                    const Finding& finding) {
    if (finding.kind != IdentifierKind::place || finding.rank == 2) return false;
    const auto* entry = gazetteer.find(finding.text);
    using platform::NameGazetteer;
    if (entry == nullptr || !entry->has(NameGazetteer::country) || entry->population >= 1000000) return false;
    const std::string lower = identifiertext::lowercased(finding.text);
    // A group of islands said whole ("the Velmar Islands") is as wide as any country; a single
    // small island territory is where few people live.
    if (lower.ends_with(" island")) return false;
    if (!entry->has(NameGazetteer::curatedPersonName)) return true;
    return !standsInPersonSlot(words, finding);
}

// Whether the lists hold `entry` as a country or as a state, province or continent as wide as
// one, and no town of a million people bears the name ("Vellonia" the country, "Tellowa" the
// state of a great federation); a wide region that shares its name with a town of its own
// country of some size is left, since the town may be meant.
bool namesCountryOrWideState(const platform::NameGazetteer::Entry* entry) {
    using platform::NameGazetteer;
    if (entry == nullptr || entry->population >= 1000000) return false;
    if (entry->has(NameGazetteer::country)) return true;
    return entry->has(NameGazetteer::wideRegion) &&
           (entry->population < 50000 || entry->has(NameGazetteer::wideRegionNamedAbroad));
}

// A country or a wide state read as a person's one-word name where only a place can stand:
// after a word of where one is, goes or comes from ("back in vellonia", "through tellowa",
// "outta tellowa", "in the vellon isles"), or listed after another country or state ("to
// vellonia and marrowland", "through tellowa then kessia"). "To" names whom one speaks to as
// often, so with a given name of the reviewed list it counts only after a verb or particle of
// going ("went to", "over to"). A possessive, a title before it and a name opening the clause
// stay somebody's.
bool isCountryReadAsPerson(const std::vector<Segment>& words, const platform::NameGazetteer& gazetteer,
                           const std::vector<Finding>& findings, std::size_t index) {
    using platform::NameGazetteer;
    const Finding& finding = findings[index];
    if (finding.kind != IdentifierKind::person || finding.isExplicit || finding.rank == 2 ||
        finding.words.count() > 2)
        return false;
    const std::size_t at = finding.words.upperBound - 1;
    if (at == 0) return false;
    const std::string word = comparableWord(words[at].text);
    if (word.empty() || word.ends_with("'s") || word.ends_with("\u2019s")) return false;
    const auto* entry = gazetteer.findLowercased(word);
    if (!namesCountryOrWideState(entry)) return false;
    static const std::set<std::string, std::less<>> whereWords = {
        "in", "from", "through", "across", "around", "throughout", "outta", "via", "into", "inna"};
    // "outta tellowa" read as one name: the word of where was taken into it.
    if (finding.words.count() == 2)
        return identifiertext::trailingPunctuation(words[at - 1].text).empty() &&
               whereWords.contains(comparableWord(words[at - 1].text));
    const auto plainBefore = [&](std::size_t k) -> std::string {
        // The word before word k, when no pause falls between them.
        if (k == 0 || !identifiertext::trailingPunctuation(words[k - 1].text).empty()) return {};
        return comparableWord(words[k - 1].text);
    };
    static const std::set<std::string, std::less<>> going = {
        "up", "down", "over", "back", "went", "go", "goes", "going", "gone", "came", "come", "coming", "moved",
        "move", "moving", "flew", "fly", "flying", "travelled", "traveled", "sent", "returned", "deported"};
    const bool curated = entry->has(NameGazetteer::curatedPersonName);
    std::size_t slot = at;
    std::string before = plainBefore(slot);
    // "in the vellon isles": a country said with its article.
    if (before == "the" && entry->has(NameGazetteer::country)) before = plainBefore(--slot);
    if (whereWords.contains(before)) return true;
    if (before == "to") {
        if (!curated || going.contains(plainBefore(slot - 1))) return true;
        // "from tellowa to kessia": from one state or country to another.
        return slot >= 3 && namesCountryOrWideState(gazetteer.findLowercased(plainBefore(slot - 1))) &&
               plainBefore(slot - 2) == "from";
    }
    static const std::set<std::string, std::less<>> listing = {"and", "or", "then"};
    if (!listing.contains(before) || slot < 2) return false;
    // Listed after a country or a state that is no person's name found here.
    const std::size_t previous = slot - 2;
    const std::string earlier = comparableWord(words[previous].text);
    if (!namesCountryOrWideState(gazetteer.findLowercased(earlier))) return false;
    for (std::size_t k = 0; k < index; ++k)
        if (findings[k].kind == IdentifierKind::person && findings[k].words.lowerBound <= previous &&
            previous < findings[k].words.upperBound)
            return false;
    return true;
}

// A state, province or other first-level region of a large country said alone ("grew up in
// Saskatchewan", "the Volta Region"), or a continent or part of the world ("the Middle East"), is
// as wide as a country and stays in the text too. Kept as places: a region named like a town of
// some size in its own country, which may be meant, and one named like a person unless a place
// is plainly meant and no word shows its namesake town.
bool isWideRegionAlone(const std::vector<Segment>& words, const platform::NameGazetteer& gazetteer,
                     const Finding& finding, const Finding* next) {
    using platform::NameGazetteer;
    if (finding.kind != IdentifierKind::place || finding.rank == 2) return false;
    const std::string lower = identifiertext::lowercased(finding.text);
    // With its kind said after it ("Kano State", "the Central Region") it is the region, whatever
    // else bears the name; "<region> side" is all around it.
    for (const std::string_view kindWord : {" state", " region", " province", " side"}) {
        if (!lower.ends_with(kindWord)) continue;
        const auto* named = gazetteer.find(std::string_view(lower).substr(0, lower.size() - kindWord.size()));
        const auto flag = kindWord == " side" ? NameGazetteer::wideRegion : NameGazetteer::region;
        if (named != nullptr && named->has(flag)) return true;
    }
    const auto* entry = gazetteer.find(lower);
    if (entry == nullptr || !entry->has(NameGazetteer::wideRegion) || entry->has(NameGazetteer::country) ||
        (entry->population >= 50000 && !entry->has(NameGazetteer::wideRegionNamedAbroad)))
        return false;
    if (!entry->has(NameGazetteer::curatedPersonName)) return true;
    // Named like a person, or like a town abroad of some size: only where a place is plainly
    // meant ("grew up in", "came from", "moved down to"), and no word after it shows a town.
    if (finding.words.lowerBound < 2) return false;
    const std::size_t at = finding.words.lowerBound;
    if (!identifiertext::trailingPunctuation(words[at - 1].text).empty()) return false;
    if (entry->population >= 50000 && finding.words.upperBound < words.size() &&
        identifiertext::trailingPunctuation(words[finding.words.upperBound - 1].text).empty()) {
        // "in Tellowa city", "in Tellowa centre": the town of the name.
        static const std::set<std::string, std::less<>> townWords = {
            "city", "town", "centre", "center", "cbd", "downtown", "airport", "station", "street", "road"};
        if (townWords.contains(comparableWord(words[finding.words.upperBound].text))) return false;
    }
    // "in Tellowa, Kessia": a place said right after it is the land the town lies in.
    if (entry->population >= 50000 && next != nullptr && next->kind == IdentifierKind::place &&
        next->words.lowerBound == finding.words.upperBound)
        return false;
    static const std::set<std::string, std::less<>> placeSlots = {"in", "from", "through", "across", "around",
                                                                  "throughout", "outside"};
    const std::string before = comparableWord(words[at - 1].text);
    // "the city of Tellowa" names the town, and "of" is no slot here.
    if (placeSlots.contains(before)) return true;
    // "moved down to Tellowa", "went back to Tellowa": to a place one moves to; "talked to" is
    // somebody.
    if (before != "to" || !identifiertext::trailingPunctuation(words[at - 2].text).empty()) return false;
    static const std::set<std::string, std::less<>> goingTo = {"up", "down", "over", "back", "moved", "moving",
                                                               "relocated", "flew", "travelled", "traveled"};
    if (goingTo.contains(comparableWord(words[at - 2].text))) return true;
    // "from Tellowa to Kessia": from one state or country to another.
    return at >= 3 && identifiertext::trailingPunctuation(words[at - 3].text).empty() &&
           comparableWord(words[at - 3].text) == "from" &&
           namesCountryOrWideState(gazetteer.find(comparableWord(words[at - 2].text)));
}

// A place that names no town anyone lives in: a river, a desert or a region said with "the",
// beside or across it, and no noun after it ("along the Tarrow", "across the Velmar"; "on the
// Tarrow estate" is the town's), a compass point before a part of the world ("South Velmaria"
// where Velmaria is a continent) and a mountain named for a country. "In the", "to the", "at the"
// and "near the" also go to a hospital or a shop known by one word, so they keep the place.
bool namesNoTown(const std::vector<Segment>& words, const platform::NameGazetteer& gazetteer, const Finding& finding) {
    using platform::NameGazetteer;
    if (finding.kind != IdentifierKind::place || finding.isExplicit || finding.rank == 2) return false;
    const std::size_t lower = finding.words.lowerBound;
    const std::size_t upper = finding.words.upperBound;
    if (finding.words.count() == 2 && identifiertext::trailingPunctuation(words[lower].text).empty()) {
        static const std::set<std::string, std::less<>> compass = {"north", "south", "east", "west", "central"};
        const std::string first = comparableWord(words[lower].text);
        const auto* rest = gazetteer.find(comparableWord(words[lower + 1].text));
        if (rest != nullptr && gazetteer.find(identifiertext::lowercased(finding.text)) == nullptr) {
            // A state or province said with its compass point ("North Tellowshire") is still where
            // people live; only the continents are too wide to place anyone.
            static const std::set<std::string, std::less<>> continents = {
                "africa", "asia", "europe", "america", "americas", "oceania", "antarctica", "arctic"};
            if (compass.contains(first) && continents.contains(comparableWord(words[lower + 1].text)))
                return true;
            if ((first == "mount" || first == "mt") && rest->has(NameGazetteer::country)) return true;
        }
    }
    if (lower < 2 || !identifiertext::trailingPunctuation(words[lower - 1].text).empty() ||
        !identifiertext::trailingPunctuation(words[lower - 2].text).empty() ||
        comparableWord(words[lower - 1].text) != "the")
        return false;
    // "Around the" goes round a region people live in ("around the Tellowmere") as often.
    static const std::set<std::string, std::less<>> alongside = {"along", "across", "on", "over", "beside",
                                                                 "crossed", "cross"};
    if (!alongside.contains(comparableWord(words[lower - 2].text))) return false;
    const std::string last = comparableWord(words[upper - 1].text);
    if (last.ends_with("'s") || last.ends_with("\u2019s")) return false;
    // "on the Tellow Coast", "across the Varra Peninsula": land people live on, said with "the".
    static const std::set<std::string, std::less<>> settledLand = {"coast", "shore", "peninsula", "heights",
                                                                   "hills", "valley", "downs", "plains", "flats"};
    if (upper - lower > 1 && settledLand.contains(last)) return false;
    if (upper < words.size() && identifiertext::trailingPunctuation(words[upper - 1].text).empty()) {
        static const std::set<std::string, std::less<>> noNounAfter = {
            "is", "was", "at", "in", "on", "we", "i", "and", "but", "each", "for", "to", "with", "where", "so",
            "they", "he", "she", "it", "of", "near", "from", "by", "every", "that", "which", "then", "the", "a", "are"};
        if (!noNounAfter.contains(comparableWord(words[upper].text))) return false;
    }
    // "the Bronx": a town the lists hold with its article.
    const auto* entry = gazetteer.find("the " + identifiertext::lowercased(finding.text));
    return entry == nullptr || !entry->has(NameGazetteer::town);
}

// A place found in part of a town's name of several words ("[rankin] inlet", "ocho [rios]", as
// text without capitals often gives them) takes in the whole name when the lists hold it as a
// town; a name read as a person's after such a town's first word becomes the town. The added
// words belong to no other finding and no pause falls inside the name.
void widenPlacesToListedTowns(const std::vector<Segment>& words, const platform::NameGazetteer& gazetteer,
                              std::vector<Finding>& findings, const TextSet& keep) {
    constexpr std::size_t longest = 4;
    std::vector<std::string> comparable;
    for (std::size_t i = 0; i < findings.size(); ++i) {
        Finding& finding = findings[i];
        const bool place = finding.kind == IdentifierKind::place;
        if (finding.isExplicit || (!place && (finding.kind != IdentifierKind::person || finding.words.count() != 1)))
            continue;
        // With capitals the tagger reads such a town whole.
        if (finding.text.empty() || (finding.text[0] >= 'A' && finding.text[0] <= 'Z')) continue;
        const std::size_t lower = finding.words.lowerBound;
        const std::size_t upper = finding.words.upperBound;
        const std::size_t floor = std::max(i > 0 ? findings[i - 1].words.upperBound : 0,
                                           lower >= longest - 1 ? lower - (longest - 1) : 0);
        // A person's name only with words before it: "san jose", not "jose hill".
        const std::size_t next = i + 1 < findings.size() ? findings[i + 1].words.lowerBound : words.size();
        const std::size_t ceiling = place ? std::min(next, upper + longest - 1) : upper;
        // The window's words as the lists hold them; a pause or a filler closes the town there.
        comparable.clear();
        std::size_t openFrom = floor;
        std::size_t openTo = ceiling;
        for (std::size_t k = floor; k < ceiling; ++k) {
            comparable.push_back(comparableWord(words[k].text));
            const bool closed = comparable.back().empty() || namewords::isHesitation(comparable.back());
            const bool pause = !identifiertext::trailingPunctuation(words[k].text).empty();
            if (k < lower && (closed || pause)) openFrom = k + 1;
            if (k >= upper && closed && openTo == ceiling) openTo = k;
            if (k >= lower && pause && openTo == ceiling) openTo = k + 1;
        }
        if (openFrom > lower || openTo < upper) continue;
        std::optional<WordRange> best;
        for (std::size_t from = openFrom; from <= lower && !best; ++from) {
            for (std::size_t to = std::min(openTo, from + longest); to >= upper && to - from > upper - lower; --to) {
                std::string phrase = comparable[from - floor];
                for (std::size_t k = from + 1; k < to; ++k) (phrase += ' ') += comparable[k - floor];
                const auto* entry = gazetteer.findLowercased(phrase);
                if (entry != nullptr && entry->has(platform::NameGazetteer::town) && !isKept(keep, phrase)) {
                    best = WordRange{from, to};
                    break;
                }
            }
        }
        if (!best) continue;
        finding.kind = IdentifierKind::place;
        finding.words = *best;
        finding.text = findingText(words, best->lowerBound, best->upperBound);
    }
}

// The words that open who a person is, said after the name ("… Tovi the nurse", "… Tovi, my
// cousin").
bool opensWhoSomebodyIs(std::string_view word) {
    static constexpr std::array<std::string_view, 7> words = {"the", "my", "our", "his", "her", "their", "your"};
    return std::find(words.begin(), words.end(), word) != words.end();
}

// Without capitals or commas a body's name runs into the town it is in ("grace chapel varrow",
// "the district court tellow"), and the tagger may read the town as a person's name after the
// body's. The town words at the front of a name found right after a body's go into the body:
// words the lists hold as a town or region; a given name, a word they hold nowhere (which may be
// a rare given name) or a pause ends them.
void joinTownsOntoBodies(const std::vector<Segment>& words, const platform::NameGazetteer& gazetteer,
                         std::vector<Finding>& findings) {
    using platform::NameGazetteer;
    for (std::size_t i = 0; i + 1 < findings.size(); ++i) {
        Finding& body = findings[i];
        Finding& name = findings[i + 1];
        if (body.kind != IdentifierKind::organization || name.kind != IdentifierKind::person || body.isExplicit ||
            name.isExplicit || body.words.upperBound != name.words.lowerBound ||
            !identifiertext::trailingPunctuation(words[body.words.upperBound - 1].text).empty() ||
            capitalsNear(words, name.words.lowerBound))
            continue;
        std::size_t through = name.words.lowerBound;
        while (through < name.words.upperBound) {
            const auto* entry = gazetteer.findLowercased(comparableWord(words[through].text));
            if (entry == nullptr || (!entry->has(NameGazetteer::town) && !entry->has(NameGazetteer::region))) break;
            const bool pause = !identifiertext::trailingPunctuation(words[through].text).empty();
            ++through;
            if (pause) break;
        }
        if (through == name.words.lowerBound) continue;
        // Who the person is said next ("grace clinic tovi the nurse", "... tovi my cousin"): the
        // whole name is a person's, not the town the body is in.
        if (through == name.words.upperBound && through < words.size() &&
            identifiertext::trailingPunctuation(words[through - 1].text).empty() &&
            opensWhoSomebodyIs(comparableWord(words[through].text)))
            continue;
        body.words.upperBound = through;
        body.text = findingText(words, body.words.lowerBound, through);
        if (through == name.words.upperBound) {
            findings.erase(findings.begin() + static_cast<std::ptrdiff_t>(i) + 1);
            continue;
        }
        name.words.lowerBound = through;
        name.text = findingText(words, through, name.words.upperBound);
    }
}

// The words [from, to) as the lists hold a phrase: lower case, a hyphen or a space between words.
std::string listedPhrase(const std::vector<Segment>& words, std::size_t from, std::size_t to) {
    std::string phrase;
    for (std::size_t k = from; k < to; ++k) {
        if (k > from) phrase += ' ';
        phrase += comparableWord(words[k].text);
    }
    std::replace(phrase.begin(), phrase.end(), '-', ' ');
    return phrase;
}

// How many words from `at` name a region as wide as a country that the lists hold and that is
// no given name ("tellowa", "west tellowa"), with the word of its kind after it ("tellowa
// state"); 0 when none do. One word that is also an ordinary word ("central") counts only with
// its kind said after it. A pause ends the region. A smaller region is named like a surname as
// often as not ("tovi soriel").
std::size_t wideRegionWordsAt(const std::vector<Segment>& words, const platform::NameGazetteer& gazetteer,
                              std::size_t at, std::size_t limit) {
    using platform::NameGazetteer;
    static const std::set<std::string, std::less<>> kindWords = {"state", "province", "region", "county", "district"};
    for (std::size_t length = std::min<std::size_t>(3, limit - std::min(limit, at)); length > 0; --length) {
        bool pause = false;
        for (std::size_t k = at; k + 1 < at + length; ++k)
            pause = pause || !identifiertext::trailingPunctuation(words[k].text).empty();
        if (pause) continue;
        const auto* entry = gazetteer.findLowercased(listedPhrase(words, at, at + length));
        if (entry == nullptr || !entry->has(NameGazetteer::wideRegion) || entry->has(NameGazetteer::curatedPersonName))
            continue;
        const std::size_t end = at + length;
        const bool kindAfter = end < limit && identifiertext::trailingPunctuation(words[end - 1].text).empty() &&
                               kindWords.contains(comparableWord(words[end].text));
        if (kindAfter) return length + 1;
        if (length == 1 && entry->has(NameGazetteer::commonWord)) continue;
        return length;
    }
    return 0;
}

// Whether the word before word `at` says where one is or goes: "in", or "to" after a verb of
// moving house or the place one went from ("moved to", "from varrow to"). "From", "at" and
// "near" say as often whom one hears from, looks at or sits by. Coming, going or running up to
// somebody is how one meets them ("came up to tova kells and hugged her"), so after those verbs
// the name must end the text or a clause word must follow ("went up to tarrow velmark when").
bool saysWhereBefore(const std::vector<Segment>& words, std::size_t at, std::size_t upper,
                     const std::vector<Finding>& findings, std::size_t index) {
    if (at == 0 || !identifiertext::trailingPunctuation(words[at - 1].text).empty()) return false;
    const std::string before = comparableWord(words[at - 1].text);
    if (before == "in") return true;
    if (before != "to" || at < 2) return false;
    static const std::set<std::string, std::less<>> moving = {"moved", "move", "moving", "relocated",
                                                              "dispersed", "drove", "flew", "travelled",
                                                              "traveled"};
    static const std::set<std::string, std::less<>> going = {"came", "come", "went", "go", "going", "ran"};
    static const std::set<std::string, std::less<>> particles = {"up", "down", "over", "back"};
    static const std::set<std::string, std::less<>> clauseWords = {"when", "where", "after", "before",
                                                                   "because", "since", "last", "in"};
    std::string verb = comparableWord(words[at - 2].text);
    if (particles.contains(verb) && at >= 3) verb = comparableWord(words[at - 3].text);
    if (moving.contains(verb)) return true;
    if (going.contains(verb))
        return upper >= words.size() || clauseWords.contains(comparableWord(words[upper].text));
    return index > 0 && findings[index - 1].kind == IdentifierKind::place &&
           findings[index - 1].words.upperBound == at - 1;
}

// Without capitals or commas a town's state or province runs on after it ("tarrow new velmark"),
// and the tagger may read the town, or the town and the state together, as a person's name. A
// name whose words the lists hold as a town with such a region right after it (or as its last
// words) is the town: it becomes a place, and the region a place of its own beside it, as a
// region after its town stays one.
void readTownsBeforeRegionsAsPlaces(const std::vector<Segment>& words, const platform::NameGazetteer& gazetteer,
                                    std::vector<Finding>& findings) {
    using platform::NameGazetteer;
    // A town named like a reviewed given name that speech says often may be somebody with a
    // region for a surname ("tovin kerala"), so it does not count.
    const auto isTown = [&](std::size_t from, std::size_t to) {
        const auto* entry = gazetteer.findLowercased(listedPhrase(words, from, to));
        return entry != nullptr && entry->has(NameGazetteer::town) &&
               !(entry->has(NameGazetteer::curatedPersonName) && entry->spokenCount >= 100);
    };
    // Without capitals or commas the state or province of a town found as a place runs on after
    // it ("born in tarrowby new velmark", "moved to kessing west tellowa"): the region the lists
    // hold right after the town is said to place the town and is a place beside it; this gives
    // how many words it has, 0 for none. A country or a wide region found first is no town to be
    // placed ("in vellonia north velmark" lists two lands), and nothing is added where capitals
    // are written.
    const auto regionAfterItsTown = [&](std::size_t index) -> std::size_t {
        const Finding& place = findings[index];
        const std::size_t upper = place.words.upperBound;
        if (upper >= words.size() || !identifiertext::trailingPunctuation(words[upper - 1].text).empty() ||
            capitalsNear(words, place.words.lowerBound))
            return 0;
        const auto* entry = gazetteer.findLowercased(listedPhrase(words, place.words.lowerBound, upper));
        if (entry != nullptr && (entry->has(NameGazetteer::country) || entry->has(NameGazetteer::wideRegion)))
            return 0;
        // A country after a town is dropped later as a land said alone, so it is no region here.
        const auto regionOfWords = [&](std::size_t limit) -> std::size_t {
            const std::size_t length = wideRegionWordsAt(words, gazetteer, upper, limit);
            if (length == 0) return 0;
            const auto* region = gazetteer.findLowercased(listedPhrase(words, upper, upper + length));
            return region != nullptr && region->has(NameGazetteer::country) ? 0 : length;
        };
        if (index + 1 >= findings.size()) return regionOfWords(words.size());
        // A country or region found as a place within the words ("western [australia]") may be the
        // region's last word; any other finding ends the region.
        const Finding& next = findings[index + 1];
        if (next.kind == IdentifierKind::place && !next.isExplicit && next.words.lowerBound > upper) {
            const std::size_t length = regionOfWords(next.words.upperBound);
            if (upper + length == next.words.upperBound) return length;
        }
        return regionOfWords(next.words.lowerBound);
    };
    for (std::size_t i = 0; i < findings.size(); ++i) {
        Finding& finding = findings[i];
        if (!finding.isExplicit && finding.kind == IdentifierKind::place) {
            const std::size_t length = regionAfterItsTown(i);
            if (length > 0) {
                const std::size_t upper = finding.words.upperBound;
                Finding region(IdentifierKind::place, WordRange{upper, upper + length},
                               findingText(words, upper, upper + length), false, finding.rank);
                // The last word of the region found alone as a place ("australia") goes into it.
                if (i + 1 < findings.size() && findings[i + 1].words.lowerBound < upper + length)
                    findings[i + 1] = std::move(region);
                else
                    findings.insert(findings.begin() + static_cast<std::ptrdiff_t>(i) + 1, std::move(region));
                ++i;
                continue;
            }
        }
        if (finding.isExplicit || finding.kind != IdentifierKind::person || capitalsNear(words, finding.words.lowerBound))
            continue;
        const std::size_t lower = finding.words.lowerBound;
        const std::size_t upper = finding.words.upperBound;
        // "tarrow velmark" read as one person's name.
        bool whole = false;
        for (std::size_t split = lower + 1; split < upper && !whole; ++split)
            whole = wideRegionWordsAt(words, gazetteer, split, upper) == upper - split && isTown(lower, split);
        // After a word that says where one is or goes ("born in tarrow velmark", "moved up to
        // tarrow velmark") any town the lists hold before any region they hold is the place,
        // though both are named like people too.
        if (!whole && upper - lower <= 3 && saysWhereBefore(words, lower, upper, findings, i))
            for (std::size_t split = lower + 1; split < upper && !whole; ++split) {
                const auto* town = gazetteer.findLowercased(listedPhrase(words, lower, split));
                const auto* region = gazetteer.findLowercased(listedPhrase(words, split, upper));
                whole = town != nullptr && town->has(NameGazetteer::town) && region != nullptr &&
                        (region->has(NameGazetteer::region) || region->has(NameGazetteer::wideRegion));
            }
        if (whole) {
            finding.kind = IdentifierKind::place;
            continue;
        }
        if (!identifiertext::trailingPunctuation(words[upper - 1].text).empty() || !isTown(lower, upper)) continue;
        const std::size_t next = i + 1 < findings.size() ? findings[i + 1].words.lowerBound : words.size();
        const std::size_t length = wideRegionWordsAt(words, gazetteer, upper, next);
        if (length == 0) continue;
        finding.kind = IdentifierKind::place;
        Finding region(IdentifierKind::place, WordRange{upper, upper + length}, findingText(words, upper, upper + length),
                       false, finding.rank);
        findings.insert(findings.begin() + static_cast<std::ptrdiff_t>(i) + 1, std::move(region));
        ++i;
    }
}

// Without capitals or commas a list of towns runs on ("varrow then tellby", "kessing or marrow
// vale", "first tarrow then dunmere"), and the tagger finds only some of them. Words the lists
// hold as a town, after a place and "then", "or" or "and" (with a hesitation or "first" among
// them, at most three words in all), become a place, one after another
// along the list; a town right after a place with nothing between may be a word of the talk
// the lists hold as a town somewhere, so it needs the joining word. A word that is also an
// ordinary word, a reviewed given name, a state or a country, one that speech says often ("bro")
// and a word of two letters ("fi") are left as they were, and so is a name opening with "the".
void readTownsListedAfterPlaces(const std::vector<Segment>& words, const platform::NameGazetteer& gazetteer,
                                std::vector<Finding>& findings) {
    using platform::NameGazetteer;
    static const std::set<std::string, std::less<>> joiners = {"then", "or", "and"};
    // Words said between the towns that hold no town: a sound of hesitation, and "first" after
    // the first town ("tarrow first then tellby", "tarrow then um tellby").
    static const std::set<std::string, std::less<>> fillers = {"um", "uh", "er", "erm", "first"};
    for (std::size_t i = 0; i < findings.size(); ++i) {
        const Finding& place = findings[i];
        if (place.kind != IdentifierKind::place || capitalsNear(words, place.words.lowerBound)) continue;
        std::size_t at = place.words.upperBound;
        bool joined = false;
        while (at < words.size() && at < place.words.upperBound + 3) {
            const std::string word = comparableWord(words[at].text);
            if (joiners.contains(word))
                joined = true;
            else if (!fillers.contains(word))
                break;
            ++at;
        }
        if (!joined) continue;
        const std::size_t next = i + 1 < findings.size() ? findings[i + 1].words.lowerBound : words.size();
        for (std::size_t length = std::min<std::size_t>(3, next - std::min(next, at)); length > 0; --length) {
            const auto* entry = gazetteer.findLowercased(listedPhrase(words, at, at + length));
            if (entry == nullptr || !entry->has(NameGazetteer::town) || entry->has(NameGazetteer::curatedPersonName) ||
                entry->has(NameGazetteer::region) || entry->has(NameGazetteer::country) ||
                entry->has(NameGazetteer::people) || entry->spokenCount >= 100 || comparableWord(words[at].text) == "the" ||
                (length == 1 && (entry->has(NameGazetteer::commonWord) || comparableWord(words[at].text).size() < 3)))
                continue;
            findings.insert(findings.begin() + static_cast<std::ptrdiff_t>(i) + 1,
                            Finding(IdentifierKind::place, WordRange{at, at + length},
                                    findingText(words, at, at + length), false, place.rank));
            break;
        }
    }
}

// A place said with "side" after it ("from tarrowby side") is the country around the town; the
// word does not belong to the town's name unless the lists hold the whole as one, which text without
// capitals cannot otherwise tell. Only a town that is no ordinary word loses it ("moss side" may
// be a name).
void trimSideAfterTowns(const std::vector<Segment>& words, const platform::NameGazetteer& gazetteer,
                        std::vector<Finding>& findings) {
    for (Finding& finding : findings) {
        const std::size_t lower = finding.words.lowerBound;
        const std::size_t upper = finding.words.upperBound;
        if (finding.kind != IdentifierKind::place || finding.isExplicit || upper - lower < 2 ||
            comparableWord(words[upper - 1].text) != "side" || capitalsNear(words, lower))
            continue;
        const auto* whole = gazetteer.findLowercased(listedPhrase(words, lower, upper));
        const auto* town = gazetteer.findLowercased(listedPhrase(words, lower, upper - 1));
        if ((whole != nullptr && whole->has(platform::NameGazetteer::town)) || town == nullptr ||
            !town->has(platform::NameGazetteer::town) || town->has(platform::NameGazetteer::commonWord))
            continue;
        finding.words.upperBound = upper - 1;
        finding.text = findingText(words, lower, upper - 1);
    }
}

// A place of compass words alone ("the North-East", "south") is a stretch of some country, not a
// town; but one right before a place (`next`) may open its name ("east varrowby").
bool namesOnlyADirection(const std::vector<Segment>& words, const Finding& finding, const Finding* next) {
    if (finding.kind != IdentifierKind::place || finding.isExplicit || finding.rank == 2) return false;
    if (next != nullptr && next->kind == IdentifierKind::place && next->words.lowerBound == finding.words.upperBound &&
        identifiertext::trailingPunctuation(words[finding.words.upperBound - 1].text).empty())
        return false;
    static const std::set<std::string, std::less<>> compass = {
        "north", "south", "east", "west", "northern", "southern", "eastern", "western", "central",
        "northeast", "northwest", "southeast", "southwest", "the"};
    std::string word;
    const auto known = [&] { return word.empty() || compass.contains(word); };
    for (const char c : lowercased(finding.text)) {
        if (c == ' ' || c == '-') {
            if (!known()) return false;
            word.clear();
        } else if (c != ',' && c != '.') {
            word += c;
        }
    }
    return known() && finding.text.find_first_not_of(" -,.") != std::string::npos &&
           lowercased(finding.text) != "the";
}

// Whether the lists hold the words [from, to) as a country (a city that is its own country too)
// or a wide state that no reviewed list holds as a given name ("vellonia", "west tellowa"):
// people are not called after such a land, so a name of it read as a person's is the land.
bool namesUnnamedLand(const platform::NameGazetteer& gazetteer, const std::vector<Segment>& words, std::size_t from,
                      std::size_t to) {
    const auto* entry = gazetteer.findLowercased(listedPhrase(words, from, to));
    return entry != nullptr && !entry->has(platform::NameGazetteer::curatedPersonName) &&
           (entry->has(platform::NameGazetteer::country) || namesCountryOrWideState(entry));
}

// A country or a wide state that no reviewed list holds as a given name, found as a person's
// name, is the land ("then vellonia", "said tellowa", "Tellowa is sweet"): it becomes a place,
// and the place rules below settle it (a city that is its own country stays a place). Without
// capitals the land may run on into the name of whoever comes from it ("from vellonia tovi
// kessler"); after a word of where one comes from it is parted from the name. Where only
// somebody can stand, the name stays a person's: after a title, a kin word or a verb done to
// somebody ("my cousin Tellowa", "I asked Tellowa"). A possessive and a number after it (a state
// inside a written address) leave it as it was too.
void readUnnamedLandsAsPlaces(const std::vector<Segment>& words, const platform::NameGazetteer& gazetteer,
                              std::vector<Finding>& findings) {
    static const std::set<std::string, std::less<>> personOnly = {
        "asked", "ask", "told", "tell", "met", "meet", "called", "call", "texted", "text", "emailed", "rang",
        "phoned", "thanked", "invited", "contacted", "introduced", "dear", "gran", "named"};
    for (std::size_t i = 0; i < findings.size(); ++i) {
        Finding& finding = findings[i];
        if (finding.kind != IdentifierKind::person || finding.isExplicit || finding.rank == 2) continue;
        const std::size_t lower = finding.words.lowerBound;
        const std::size_t upper = finding.words.upperBound;
        if (lower > 0) {
            const std::string before = comparableWord(words[lower - 1].text);
            if (isTitle(words[lower - 1].text) || isRelativeNoun(before) || personOnly.contains(before)) continue;
        }
        const std::string last = identifiertext::lowercased(words[upper - 1].text);
        if (last.ends_with("'s") || last.ends_with("\u2019s")) continue;
        if (upper < words.size() && !words[upper].text.empty() && words[upper].text[0] >= '0' &&
            words[upper].text[0] <= '9')
            continue;
        if (upper - lower <= 3 && namesUnnamedLand(gazetteer, words, lower, upper)) {
            finding.kind = IdentifierKind::place;
            continue;
        }
        static const std::set<std::string, std::less<>> comingFrom = {"from", "in", "through"};
        if (upper - lower < 3 || lower == 0 || !identifiertext::trailingPunctuation(words[lower - 1].text).empty() ||
            !identifiertext::trailingPunctuation(words[lower].text).empty() ||
            !comingFrom.contains(comparableWord(words[lower - 1].text)) ||
            !namesUnnamedLand(gazetteer, words, lower, lower + 1))
            continue;
        Finding land(IdentifierKind::place, WordRange{lower, lower + 1}, findingText(words, lower, lower + 1), false,
                     finding.rank);
        finding.words.lowerBound = lower + 1;
        finding.text = findingText(words, lower + 1, upper);
        findings.insert(findings.begin() + static_cast<std::ptrdiff_t>(i), std::move(land));
        ++i;
    }
}

// Without capitals a region's kind word may come out as a place of its own after the region
// ("tellowa" and "state"); the two are one region ("tellowa state"), so the kind word joins it
// and the region is settled whole.
void joinKindWordsOntoRegions(const std::vector<Segment>& words, const platform::NameGazetteer& gazetteer,
                              std::vector<Finding>& findings) {
    static const std::set<std::string, std::less<>> kindWords = {"state", "region", "province"};
    for (std::size_t i = 1; i < findings.size(); ++i) {
        Finding& region = findings[i - 1];
        const Finding& kind = findings[i];
        if (kind.kind != IdentifierKind::place || region.kind != IdentifierKind::place || kind.isExplicit ||
            region.isExplicit || kind.words.count() != 1 || region.words.upperBound != kind.words.lowerBound ||
            !identifiertext::trailingPunctuation(words[region.words.upperBound - 1].text).empty() ||
            !kindWords.contains(comparableWord(words[kind.words.lowerBound].text)))
            continue;
        const auto* entry = gazetteer.find(region.text);
        if (entry == nullptr || !entry->has(platform::NameGazetteer::region)) continue;
        region.words.upperBound = kind.words.upperBound;
        region.text = findingText(words, region.words.lowerBound, region.words.upperBound);
        findings.erase(findings.begin() + static_cast<std::ptrdiff_t>(i));
        --i;
    }
}

// A region the lists name by an ordinary English word and hold as no town and no country ("the
// Bight", "go to Bight") is a stretch of sea coast or land around it, not a place anyone can be
// found in; but one right before a place (`next`) may open its name ("east varrowby").
bool namesRegionByACommonWord(const platform::NameGazetteer& gazetteer, const Finding& finding, const Finding* next) {
    using platform::NameGazetteer;
    if (finding.kind != IdentifierKind::place || finding.isExplicit || finding.rank == 2 || finding.words.count() != 1)
        return false;
    if (next != nullptr && next->words.lowerBound == finding.words.upperBound) return false;
    const auto* entry = gazetteer.find(finding.text);
    return entry != nullptr && entry->has(NameGazetteer::region) && entry->has(NameGazetteer::commonWord) &&
           !entry->has(NameGazetteer::town) && !entry->has(NameGazetteer::country) && entry->population == 0;
}

// Whether the words of the sentence's frame go on after `finding` ("... to the marae", a pause or
// the end): no noun after it makes it part of another name ("the Tarrowvale hospital").
bool nothingNamedAfter(const std::vector<Segment>& words, const Finding& finding) {
    const std::size_t upper = finding.words.upperBound;
    if (upper >= words.size() || !identifiertext::trailingPunctuation(words[upper - 1].text).empty()) return true;
    static const std::set<std::string, std::less<>> frameWords = {
        "to", "and", "for", "in", "on", "at", "with", "where", "when", "but", "so", "then", "now", "again",
        "is", "was", "we", "i", "they", "he", "she", "that", "every", "since", "till", "until", "because"};
    return frameWords.contains(comparableWord(words[upper].text));
}

// Whether `finding` is said with "the" before it: as the word before it, or as its first word.
bool saidWithTheArticle(const std::vector<Segment>& words, const Finding& finding) {
    const std::size_t lower = finding.words.lowerBound;
    if (comparableWord(words[lower].text) == "the") return true;
    return lower > 0 && identifiertext::trailingPunctuation(words[lower - 1].text).empty() &&
           comparableWord(words[lower - 1].text) == "the";
}

// A part of a land named by its compass point and the kind of land it is, said with "the" ("the
// South Island", "the Eastern Seaboard", "the West Coast"), is a stretch of some country where
// many live, not a town, unless a noun after it makes it part of another name.
bool namesPartOfALand(const std::vector<Segment>& words, const Finding& finding) {
    if (finding.kind != IdentifierKind::place || finding.isExplicit || finding.rank == 2 ||
        !saidWithTheArticle(words, finding) || !nothingNamedAfter(words, finding))
        return false;
    std::size_t lower = finding.words.lowerBound;
    if (comparableWord(words[lower].text) == "the") ++lower;
    if (finding.words.upperBound - lower != 2 || !identifiertext::trailingPunctuation(words[lower].text).empty())
        return false;
    static const std::set<std::string, std::less<>> compass = {
        "north", "south", "east", "west", "northern", "southern", "eastern", "western", "central",
        "northeast", "northwest", "southeast", "southwest", "north-east", "north-west", "south-east", "south-west"};
    static const std::set<std::string, std::less<>> landKinds = {"island", "coast", "cape", "seaboard",
                                                                 "highlands", "interior", "coastline"};
    return compass.contains(comparableWord(words[lower].text)) &&
           landKinds.contains(comparableWord(words[lower + 1].text));
}

// A region the lists hold as no town, no country and no person's name, said alone with "the"
// ("out in the Tarrowvale", "back down to the Tarrowvale"), is the land around, not a town in it.
bool namesRegionWithTheArticle(const std::vector<Segment>& words, const platform::NameGazetteer& gazetteer,
                               const Finding& finding) {
    using platform::NameGazetteer;
    if (finding.kind != IdentifierKind::place || finding.isExplicit || finding.rank == 2 ||
        finding.words.count() != 1 || !saidWithTheArticle(words, finding) || !nothingNamedAfter(words, finding))
        return false;
    const auto* entry = gazetteer.find(finding.text);
    return entry != nullptr && entry->has(NameGazetteer::region) && !entry->has(NameGazetteer::town) &&
           !entry->has(NameGazetteer::country) && !entry->has(NameGazetteer::personName) && entry->population == 0;
}

// A country or a wide region said with "the" before it and an ordinary noun after it ("the
// Tellowa proverb", "the Vellonia visa") says what kind of thing the noun is, and names no place
// and nobody; a noun of the land itself ("the Tellowa border", "the Tellowa side") leaves it a place.
bool namesLandAsAnAttribute(const std::vector<Segment>& words, const platform::NameGazetteer& gazetteer,
                            const Finding& finding) {
    using platform::NameGazetteer;
    if (finding.kind != IdentifierKind::place || finding.isExplicit || finding.rank == 2 ||
        finding.words.count() != 1 || !saidWithTheArticle(words, finding) || nothingNamedAfter(words, finding))
        return false;
    const auto* entry = gazetteer.find(finding.text);
    if (entry == nullptr || entry->population >= 1000000 ||
        (!entry->has(NameGazetteer::country) && !entry->has(NameGazetteer::wideRegion)))
        return false;
    static const std::set<std::string, std::less<>> landNouns = {
        "state", "region", "province", "county", "district", "side", "city", "town", "area", "coast", "border",
        "capital", "island", "islands", "centre", "center", "valley", "highlands", "countryside", "interior"};
    const std::string noun = comparableWord(words[finding.words.upperBound].text);
    const auto* nounEntry = gazetteer.findLowercased(noun);
    return nounEntry != nullptr && nounEntry->has(NameGazetteer::commonWord) && !landNouns.contains(noun) &&
           !namewords::isNonNameWord(noun) && !namewords::isNameContextWord(noun);
}

std::vector<Finding> settlePlacesByTheLists(const std::vector<Segment>& words, std::vector<Finding> findings,
                                            const TextSet& keep) {
    if (std::none_of(findings.begin(), findings.end(), [](const Finding& finding) {
            return finding.kind == IdentifierKind::place || finding.kind == IdentifierKind::person;
        }))
        return findings;
    std::shared_ptr<const platform::NameGazetteer> gazetteer;
    try {
        gazetteer = platform::NameGazetteer::shared();
    } catch (const std::exception&) {
        return findings; // without the lists every place stays coded
    }
    widenPlacesToListedTowns(words, *gazetteer, findings, keep);
    joinTownsOntoBodies(words, *gazetteer, findings);
    readTownsBeforeRegionsAsPlaces(words, *gazetteer, findings);
    trimSideAfterTowns(words, *gazetteer, findings);
    readTownsListedAfterPlaces(words, *gazetteer, findings);
    readUnnamedLandsAsPlaces(words, *gazetteer, findings);
    joinKindWordsOntoRegions(words, *gazetteer, findings);
    std::vector<Finding> kept;
    kept.reserve(findings.size());
    for (std::size_t i = 0; i < findings.size(); ++i) {
        Finding& finding = findings[i];
        // A region right after its town ("Ludhiana, Punjab") is said to place the town; without
        // capitals the comma is gone too ("ludhiana punjab").
        const bool afterTown = !kept.empty() && kept.back().kind == IdentifierKind::place &&
                               kept.back().words.upperBound == finding.words.lowerBound &&
                               (words[finding.words.lowerBound - 1].text.ends_with(',') ||
                                !capitalsNear(words, finding.words.lowerBound));
        const Finding* next = i + 1 < findings.size() ? &findings[i + 1] : nullptr;
        if (isCountryAlone(words, *gazetteer, finding) || isCountryReadAsPerson(words, *gazetteer, findings, i) ||
            namesOnlyADirection(words, finding, next) ||
            (!afterTown && isWideRegionAlone(words, *gazetteer, finding, next)) || namesNoTown(words, *gazetteer, finding) ||
            (!afterTown && (namesRegionByACommonWord(*gazetteer, finding, next) || namesPartOfALand(words, finding) ||
                            namesRegionWithTheArticle(words, *gazetteer, finding))) ||
            namesLandAsAnAttribute(words, *gazetteer, finding))
            continue;
        kept.push_back(std::move(finding));
    }
    return kept;
}

bool isCodeLabel(std::string_view label) {
    for (const auto kind : IdentifierKinds::allCases)
        if (codeLabel(kind) == label) return true;
    return false;
}

// The digits of a code's number, then "]" and nothing but punctuation after it.
bool isCodeNumberEnd(std::string_view text) {
    std::size_t digits = 0;
    while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9') ++digits;
    if (digits == 0 || digits == text.size() || text[digits] != ']') return false;
    return identifiertext::trailingPunctuation(text.substr(digits + 1)).size() == text.size() - digits - 1;
}

// "[" and a code label at the start of the text; what follows it, or none.
std::optional<std::string_view> afterCodeLabel(std::string_view text) {
    if (text.empty() || text.front() != '[') return std::nullopt;
    std::size_t end = 1;
    while (end < text.size() && text[end] >= 'A' && text[end] <= 'Z') ++end;
    if (!isCodeLabel(text.substr(1, end - 1))) return std::nullopt;
    return text.substr(end);
}

// Which words are (part of) a replacement code such as "[ORG 1]": one word as a redacted copy
// holds it, or the two words "[ORG" and "1]" when its text was split at spaces. A code is never
// an identifier, so a reopened redacted copy gives its codes no codes of their own.
std::vector<bool> replacementCodeWords(const std::vector<Segment>& words) {
    std::vector<bool> code;
    for (std::size_t i = 0; i < words.size(); ++i) {
        const auto rest = afterCodeLabel(words[i].text);
        if (!rest) continue;
        const bool whole = rest->size() > 1 && rest->front() == ' ' && isCodeNumberEnd(rest->substr(1));
        const bool split = rest->empty() && i + 1 < words.size() && isCodeNumberEnd(words[i + 1].text);
        if (!whole && !split) continue;
        code.resize(words.size(), false);
        code[i] = true;
        if (split) code[++i] = true;
    }
    return code;
}

} // namespace

DetectionText::DetectionText(std::span<const Segment> words) {
    wordStarts.reserve(words.size());
    ends_.reserve(words.size());
    std::size_t offset = 0;
    for (std::size_t i = 0; i < words.size(); ++i) {
        if (i > 0) {
            text += ' ';
            ++offset;
        }
        wordStarts.push_back(offset);
        text += words[i].text;
        offset += platform::utf16Length(words[i].text);
        ends_.push_back(offset);
    }
}

std::size_t DetectionText::wordAt(std::size_t offset) const {
    const auto after = std::upper_bound(wordStarts.begin(), wordStarts.end(), offset);
    return after == wordStarts.begin() ? 0 : static_cast<std::size_t>(after - wordStarts.begin()) - 1;
}

std::optional<DetectionCandidate> cleanedNameCandidate(const platform::Utf16Text& text, DetectionCandidate candidate) {
    const std::u16string& units = text.utf16();
    if (candidate.start + candidate.length > units.size()) return std::nullopt;
    // The two words before the name's first word, for a day after a title ("chief sunday adeyemi")
    // or after the speaker naming themself ("i am sunday ovebri").
    std::string earlier;
    std::string previous;
    if (candidate.start > 1 && units[candidate.start - 1] == u' ') {
        const std::u16string_view before(units.data(), candidate.start - 1);
        const auto space = before.rfind(u' ');
        const std::size_t from = space == std::u16string_view::npos ? 0 : space + 1;
        previous = text.substring(platform::Utf16Range{from, before.size() - from});
        if (space != std::u16string_view::npos && space > 0) {
            const std::u16string_view further(units.data(), space);
            const auto gap = further.rfind(u' ');
            const std::size_t start = gap == std::u16string_view::npos ? 0 : gap + 1;
            earlier = text.substring(platform::Utf16Range{start, further.size() - start});
        }
    }
    for (;;) {
        const std::u16string_view span(units.data() + candidate.start, candidate.length);
        const auto space = span.find(u' ');
        if (space == std::u16string_view::npos) break;
        const std::string first = text.substring(platform::Utf16Range{candidate.start, space});
        const std::string compared = comparableWord(first);
        if (!namewords::isNonNameWord(compared)) break;
        if (namewords::isDayWord(compared) && !previous.empty() && titlesADay(previous)) break;
        if (namewords::isDayWord(compared)) {
            const std::u16string_view rest = span.substr(space + 1);
            const auto end = rest.find(u' ');
            const std::size_t nextLength = end == std::u16string_view::npos ? rest.size() : end;
            if (dayOpensName(earlier, previous, first,
                             text.substring(platform::Utf16Range{candidate.start + space + 1, nextLength})))
                break;
        }
        earlier = std::move(previous);
        previous = first;
        candidate.start += space + 1;
        candidate.length -= space + 1;
        if (candidate.length == 0) return std::nullopt;
    }
    const std::string whole = text.substring(platform::Utf16Range{candidate.start, candidate.length});
    if (whole.find(' ') == std::string::npos &&
        namewords::isNonNameWord(lowercased(identifiertext::trimmingWhitespaceAndPunctuation(whole))))
        return std::nullopt;
    return candidate;
}

std::string findingText(const std::vector<Segment>& words, std::size_t lower, std::size_t upper) {
    std::string joined;
    for (std::size_t i = lower; i < upper && i < words.size(); ++i) {
        if (i > lower) joined += ' ';
        joined += words[i].text;
    }
    return identifiertext::trimmingWhitespaceAndPunctuation(joined);
}

namespace {

// Words that name a kind of body or building and so end or open its name ("Kestrow Public",
// "Hospital Abeku"); no common surname is among them.
bool isBodyKindWord(std::string_view word) {
    static constexpr std::array<std::string_view, 20> kinds = {
        "hospital", "clinic", "polyclinic", "infirmary", "hospice", "general", "public",  "primary", "college",  "school",
        "academy",  "university", "centre", "center", "mosque", "masjid", "temple", "gurdwara", "marae", "surgery"};
    return std::find(kinds.begin(), kinds.end(), word) != kinds.end();
}

// Words after "the" + name that keep the name a person: a household noun or a noun of a person
// ("the Tavrin family", "the Tavrin kids", "the Tavrin boy", "the Tavrin lot"), a pronoun or
// reflexive that takes it up ("the Tavrin himself", "the Tavrin they sent"), "who", "and"/"or"
// joining another person, or a verb that only a person does: saying, asking, knowing, feeling
// ("the Tavrin told me", "the Tavrin reckoned").
bool keepsThePersonAfter(std::string_view word) {
    static constexpr std::array<std::string_view, 60> words = {
        "family",  "families", "household", "kids",    "kid",      "children", "child",    "boys",    "boy",
        "girls",   "girl",     "lad",       "lads",    "lass",     "baby",     "man",      "woman",   "bloke",
        "guy",     "lot",      "clan",      "side",    "brothers", "sisters",  "twins",    "parents", "he",
        "she",     "they",     "him",       "her",     "himself",  "herself",  "themselves", "i",     "we",
        "you",     "who",      "whose",     "and",     "or",       "said",     "says",     "told",    "tells",
        "asked",   "asks",     "thought",   "thinks",  "knew",     "knows",    "reckoned", "reckons", "laughed",
        "smiled",  "cried",    "replied",   "married", "wanted",   "wants"};
    return isRelativeNoun(word) || std::find(words.begin(), words.end(), word) != words.end();
}

// Whether a person finding rather names a body: a kind-of-body word is among its words, or it
// stands right after "the" ("at the Quorrin", "the Belvane one") and is neither a plural family
// name ("the Tavrins"), a possessive ("the Tavrin's number") nor followed by a word that keeps it
// a person.
bool personNamesABody(const std::vector<Segment>& words, const Finding& finding) {
    const std::size_t lower = finding.words.lowerBound;
    const std::size_t upper = finding.words.upperBound;
    for (std::size_t i = lower; i < upper; ++i) {
        const std::string word = comparableWord(words[i].text);
        // "General" and "Public" name a body after its name ("Tavrin General", "Tavrin Public
        // Library"); first or after a rank they are a rank ("General Tavrin", "Major General Tavrin").
        if ((word == "general" || word == "public") && (i == lower || isTitle(words[i - 1].text))) continue;
        if (isBodyKindWord(word)) return true;
    }
    if (lower == 0 || comparableWord(words[lower - 1].text) != "the" ||
        !identifiertext::trailingPunctuation(words[lower - 1].text).empty())
        return false;
    const std::string last = comparableWord(words[upper - 1].text);
    if (last.ends_with('s')) return false;
    if (upper < words.size() && identifiertext::trailingPunctuation(words[upper - 1].text).empty() &&
        keepsThePersonAfter(comparableWord(words[upper].text)))
        return false;
    return true;
}

// A body's name that ends in a word of a court or a house of worship, then a comma
// ("Tavrin Magistrate Court, Ojuva, and ..."), is often followed by the place it is in, which the
// tagger may read as a person.
bool endsAPlacedBody(const std::string& word) {
    static constexpr std::array<std::string_view, 6> placed = {"court", "courts", "church", "mosque", "temple", "tribunal"};
    return identifiertext::trailingPunctuation(word) == "," &&
           std::find(placed.begin(), placed.end(), comparableWord(word)) != placed.end();
}

// Whether the name ends the clause after the body and its comma, so that it says where the body is.
bool namesTheBodysPlace(const std::vector<Segment>& words, const Finding& name) {
    if (name.rank >= 2 || name.words.upperBound - name.words.lowerBound > 2) return false;
    const std::size_t after = name.words.upperBound;
    if (after == words.size()) return true;
    const std::string mark = identifiertext::trailingPunctuation(words[after - 1].text);
    if (mark.empty()) return false;
    if (mark != ",") return true;
    // After a second comma, who the person is ("…, Ojuva, the clerk", "…, Ojuva, who …"), another
    // name ("…, Ojuva, Belvane and me") or a verb whose subject the name is ("…, Ojuva, said …")
    // keeps it a person.
    const std::string& text = words[after].text;
    const std::string next = comparableWord(text);
    if (opensWhoSomebodyIs(next) || next == "who" || next == "whose") return false;
    if (identifiertext::startsWithUppercase(text) && next != "i") return false;
    return !looksLikeVerb(next) && !isPastOfCommonVerb(next);
}

// Person findings that name a body are coded as organisations; a town said after a body and a
// comma joins the body.
void readBodiesAsOrganizations(const std::vector<Segment>& words, std::vector<Finding>& findings) {
    for (Finding& finding : findings)
        if (finding.kind == IdentifierKind::person && finding.rank < 2 && personNamesABody(words, finding))
            finding.kind = IdentifierKind::organization;
    for (std::size_t i = 0; i < findings.size();) {
        Finding& name = findings[i];
        const std::size_t lower = name.words.lowerBound;
        if (name.kind != IdentifierKind::person || lower < 2 || !endsAPlacedBody(words[lower - 1].text) ||
            !namesTheBodysPlace(words, name)) {
            ++i;
            continue;
        }
        Finding* body = i > 0 ? &findings[i - 1] : nullptr;
        if (body != nullptr && body->words.upperBound == lower) {
            // The body was found: the town joins it.
            if (body->kind != IdentifierKind::organization || body->isExplicit) {
                ++i;
                continue;
            }
            body->words.upperBound = name.words.upperBound;
            body->text = findingText(words, body->words.lowerBound, body->words.upperBound);
            findings.erase(findings.begin() + static_cast<std::ptrdiff_t>(i));
            continue;
        }
        // The body was not found: its capitalised words before the comma and the town are one.
        const std::size_t floor = body != nullptr ? body->words.upperBound : 0;
        std::size_t start = lower - 1;
        while (start > floor && identifiertext::trailingPunctuation(words[start - 1].text).empty() &&
               identifiertext::startsWithUppercase(words[start - 1].text) && !isTitle(words[start - 1].text) &&
               !isNameNoise(words[start - 1].text))
            --start;
        if (start == lower - 1 || !identifiertext::startsWithUppercase(words[lower - 1].text)) {
            ++i;
            continue;
        }
        name.kind = IdentifierKind::organization;
        name.words.lowerBound = start;
        name.text = findingText(words, start, name.words.upperBound);
        ++i;
    }
}

// Nouns that end the name of a practice, a firm, a shop or a service ("Tavrin Pharmacy", "Kestrow
// Solicitors", "Belvane Textile Mills"): after a name read as a person's they make it a body's.
// The nouns that are also common verbs or plain nouns ("works", "travels", "care", "homes") end a
// body's name only written with their capital (`cased`).
bool endsABodysName(std::string_view word, bool cased) {
    static constexpr std::array<std::string_view, 65> nouns = {
        "hospital",    "clinic",     "polyclinic",  "infirmary",  "hospice",     "college",    "school",
        "schools",     "academy",    "university",  "polytechnic", "tafe",       "kindergarten", "nursery",
        "primary",     "centre",     "center",      "mosque",     "masjid",      "temple",     "gurdwara",
        "gurudwara",   "mandir",     "church",      "chapel",     "cathedral",   "marae",      "surgery",
        "pharmacy",    "chemist",    "chemists",    "medicals",   "solicitors",  "chambers",   "associates",
        "incorporated", "inc",       "ltd",         "limited",    "llp",         "plc",        "pty",
        "sacco",       "cantina",    "restaurant",  "cafe",       "café",        "bakery",     "supermarket",
        "mart",        "mills",      "factory",     "textiles",   "motors",      "components", "vineyards",
        "boerdery",    "homecare",   "courts",      "tribunal",   "forum",       "canteen",
        "associés",    "asociados",  "associados"};
    static constexpr std::array<std::string_view, 17> verbs = {
        "works",    "travels",  "tours",     "produce", "parts",  "farms",    "market",  "care",  "cleaning",
        "gems",     "services", "solutions", "homes",   "property", "properties", "realty", "housing"};
    if (std::find(nouns.begin(), nouns.end(), word) != nouns.end()) return true;
    return cased && std::find(verbs.begin(), verbs.end(), word) != verbs.end();
}

// Words that end the name of a firm of partners ("Tavrin and Belvane Associates").
bool isFirmWord(std::string_view word) {
    static constexpr std::array<std::string_view, 15> firms = {
        "associates", "partners", "solicitors", "chambers", "incorporated", "inc", "ltd", "limited",
        "llp",        "plc",      "pty",        "attorneys", "associés", "asociados", "associados"};
    return std::find(firms.begin(), firms.end(), word) != firms.end();
}

// Nouns ending a body's name that are also surnames ("Mills", "Chambers", "Temple").
bool isSurnameToo(std::string_view word) {
    static constexpr std::array<std::string_view, 7> surnames = {"mills", "chambers", "temple", "church",
                                                                 "chapel", "courts", "parts"};
    return std::find(surnames.begin(), surnames.end(), word) != surnames.end();
}

// Whether the `size` words from `a` and those from `b` are the same words, a possessive's ending
// not compared ("Kestrow's" is "Kestrow").
bool sameWordsAt(const std::vector<Segment>& words, std::size_t a, std::size_t b, std::size_t size) {
    const auto plain = [&](std::size_t i) {
        std::string word = comparableWord(words[i].text);
        if (word.ends_with("'s")) word.resize(word.size() - 2);
        return word;
    };
    std::size_t same = 0;
    while (same < size && plain(a + same) == plain(b + same)) ++same;
    return same == size;
}

// Whether a person finding of two or more words repeats words of an organisation found shortly
// before it ("Kestrow Belvane Associates … Kestrow Belvane dragged it out"): said again, the
// body's name stands for the body. One word alone may be a partner's surname and is left.
bool repeatsABodyBefore(const std::vector<Segment>& words, const std::vector<Finding>& findings, std::size_t at) {
    const Finding& name = findings[at];
    const std::size_t size = name.words.upperBound - name.words.lowerBound;
    if (size < 2) return false;
    for (std::size_t k = at; k-- > 0;) {
        const Finding& body = findings[k];
        if (body.words.upperBound + 60 < name.words.lowerBound) break;
        if (body.kind != IdentifierKind::organization) continue;
        for (std::size_t start = body.words.lowerBound; start + size <= body.words.upperBound; ++start)
            if (sameWordsAt(words, start, name.words.lowerBound, size)) return true;
    }
    return false;
}

// How many words after a person finding run on to a noun that ends a body's name, through at most
// two other words of the same run ("Kapoor Leather Works", "ganesh textile mills"); 0 when none
// does. The run stops at a pause, at a small word ("and", "the", "at"), at the next finding and,
// written with capitals, at a word without one.
std::size_t wordsToBodysEnd(const std::vector<Segment>& words, const Finding& name, std::size_t ceiling) {
    const std::size_t upper = name.words.upperBound;
    const bool cased = identifiertext::startsWithUppercase(words[name.words.lowerBound].text);
    for (std::size_t j = upper; j < ceiling && j < upper + 3; ++j) {
        if (!identifiertext::trailingPunctuation(words[j - 1].text).empty()) return 0;
        const std::string word = comparableWord(words[j].text);
        if (word.empty() || namewords::isNonNameWord(word) || namewords::isNameContextWord(word)) return 0;
        if (cased && !identifiertext::startsWithUppercase(words[j].text)) return 0;
        if (!endsABodysName(word, cased)) continue;
        // Right after the name such a noun may be its surname ("tavrin mills").
        if (j == upper && isSurnameToo(word)) return 0;
        // "Tavrin hospital number": without capitals a thing of the person's may follow.
        if (!cased && j + 1 < words.size() && namewords::isThingNoun(comparableWord(words[j + 1].text))) return 0;
        return j + 1 - upper;
    }
    return 0;
}

// Words before "at" that say a body is where somebody is, was born, is treated, works or studies
// ("I was at Tavrin", "she's at Kestrow", "born at Belvane", "he works at Quorrin"), or a noun of
// a course or a post ("my degree at Tavrin"): no verb of looking, shouting or being cross at
// someone is among them.
bool placesSomebodyAt(std::string word) {
    for (std::size_t at = word.find("\u2019"); at != std::string::npos; at = word.find("\u2019"))
        word.replace(at, 3, "'");
    static constexpr std::array<std::string_view, 37> verbs = {
        "was",      "were",     "is",        "am",         "are",        "be",          "been",
        "being",    "born",     "diagnosed", "treated",    "seen",       "admitted",    "delivered",
        "done",     "work",     "works",     "worked",     "working",    "study",       "studies",
        "studied",  "studying", "employed",  "trained",    "training",   "enrolled",    "volunteer",
        "volunteers", "volunteered", "i'm",  "he's",       "she's",      "it's",        "we're",
        "they're",  "you're"};
    // Nouns of a course or a post held at a body ("my PhD at Tavrin", "studied nursing at Kestrow").
    static constexpr std::array<std::string_view, 12> posts = {
        "phd", "degree", "masters", "diploma", "course", "nursing", "job", "shift", "shifts", "placement",
        "internship", "apprenticeship"};
    return std::find(verbs.begin(), verbs.end(), word) != verbs.end() ||
           std::find(posts.begin(), posts.end(), word) != posts.end();
}

// Whether a person finding stands where only a body does: after "at" and one of those words or a
// noun of somebody's work ("I was at Tavrin for the scans", "born at Belvane", "the nurse at
// Quorrin"). A possessive ("at Tavrin's") and another person's after "and" ("at Tavrin and
// Belvane's wedding") keep it a person's.
bool standsWhereABodyDoes(const std::vector<Segment>& words, const Finding& name) {
    const std::size_t lower = name.words.lowerBound;
    const std::size_t upper = name.words.upperBound;
    if (lower < 2 || !identifiertext::trailingPunctuation(words[lower - 1].text).empty() ||
        !identifiertext::trailingPunctuation(words[lower - 2].text).empty() ||
        comparableWord(words[lower - 1].text) != "at")
        return false;
    const std::string last = comparableWord(words[upper - 1].text);
    if (last.ends_with("'s") || last.ends_with("\u2019s") || last.ends_with("s'")) return false;
    const std::string doer = comparableWord(words[lower - 2].text);
    static constexpr std::array<std::string_view, 8> staff = {"nurse",  "doctor", "solicitor", "barrister",
                                                              "attorney", "lady",  "owner",     "tech"};
    // Without capitals a person's name may run on from the body's ("the lady at kestrow legal tavrin").
    const bool staffed = identifiertext::startsWithUppercase(words[lower].text) &&
                         (namesAJob(doer) || std::find(staff.begin(), staff.end(), doer) != staff.end());
    if (!placesSomebodyAt(doer) && !staffed) return false;
    if (upper == words.size() || !identifiertext::trailingPunctuation(words[upper - 1].text).empty()) return true;
    const std::string next = comparableWord(words[upper].text);
    if (next == "'s" || next == "\u2019s") return false;
    if (next != "and" && next != "or" && next != "&") return true;
    // "at Tavrin and Belvane's wedding": a possessive among the two words after "and".
    for (std::size_t j = upper + 1; j < words.size() && j < upper + 3; ++j) {
        const std::string word = comparableWord(words[j].text);
        if (word.ends_with("'s") || word.ends_with("\u2019s")) return false;
        if (!identifiertext::trailingPunctuation(words[j].text).empty()) break;
    }
    return true;
}

// Whether a person finding, written with its comma, is said again as a body: the article and at
// most three words after it end on a kind of body, then a pause or a small word ("Tavrin, the
// kids' hospital in Ojuva"). A person said with a body ("Tavrin, the nurse from the clinic",
// "Tavrin, the clinic manager") stays a person's.
bool saidAgainAsABody(const std::vector<Segment>& words, const Finding& name) {
    const std::size_t upper = name.words.upperBound;
    if (!identifiertext::startsWithUppercase(words[name.words.lowerBound].text) ||
        identifiertext::trailingPunctuation(words[upper - 1].text) != ",")
        return false;
    std::size_t next = upper;
    while (next < words.size() && namewords::isHesitation(comparableWord(words[next].text))) ++next;
    if (next >= words.size()) return false;
    const std::string article = comparableWord(words[next].text);
    if (article != "the" && article != "a" && article != "an") return false;
    for (std::size_t j = next + 1; j < words.size() && j < next + 4; ++j) {
        const std::string word = comparableWord(words[j].text);
        if (word.empty() || namewords::isNonNameWord(word) || namewords::isNameContextWord(word)) return false;
        const bool paused = !identifiertext::trailingPunctuation(words[j].text).empty();
        if (isBodyKindWord(word) || endsABodysName(word, false))
            return paused || j + 1 == words.size() || namewords::isNameContextWord(comparableWord(words[j + 1].text));
        if (paused) return false;
    }
    return false;
}

// A word that names a kind of body or ends a body's name ("clinic", "pharmacy", "court").
bool namesAKindOfBody(std::string_view word) {
    return isBodyKindWord(word) || endsABodysName(word, true) || word == "court";
}

// Whether a body's name ends with its kind ("Kestrow Clinic"), so that a name right after it is
// not part of it ("at kestrow clinic tavrin helped me").
bool endsWithItsKind(const std::vector<Segment>& words, const Finding& body) {
    return namesAKindOfBody(comparableWord(words[body.words.upperBound - 1].text));
}

// Whether any word of a finding ends a body's name ("Tavrin Church Ojuva").
bool holdsABodysKind(const std::vector<Segment>& words, const Finding& finding) {
    for (std::size_t i = finding.words.lowerBound; i < finding.words.upperBound; ++i)
        if (namesAKindOfBody(comparableWord(words[i].text))) return true;
    return false;
}

// A person finding that is part of a body's name or stands for a body is coded as an
// organisation: a name running straight on into an organisation found beside it, within one run
// of words ("Tavrin" before "Kestrow Mandir", "Belvane Magistrates'" before "Court"), joins it; a
// name ending on a noun that ends a body's name ("Tavrin Pharmacy") is the body, and one followed
// by such a noun takes it in ("Kapoor Leather Works"); a name where only a body stands ("I was at
// Tavrin"), said again as a body ("Tavrin, the heart hospital") or repeating a body's name found
// before it becomes one; and a name joined by "and" to a firm's name goes into it. A name after
// a title stays a person's unless it is possessive and written ("Dr Tavrin's Eye Care").
void readNamesOfBodiesAsOrganizations(const std::vector<Segment>& words, std::vector<Finding>& findings) {
    const auto readable = [](const Finding& f) {
        return f.kind == IdentifierKind::person && f.rank < 2 && !f.isExplicit;
    };
    const auto titled = [&](const Finding& f) {
        return f.words.lowerBound > 0 && isTitle(words[f.words.lowerBound - 1].text);
    };
    // The two run on without a pause; a plural possessive's apostrophe is none ("Magistrates' Court").
    const auto joined = [&](const Finding& first, const Finding& second) {
        const std::string mark = identifiertext::trailingPunctuation(words[first.words.upperBound - 1].text);
        return first.words.upperBound == second.words.lowerBound && (mark.empty() || mark == "'" || mark == "\u2019");
    };
    for (std::size_t i = 0; i + 1 < findings.size();) {
        Finding& first = findings[i];
        Finding& second = findings[i + 1];
        const bool nameThenBody = readable(first) && second.kind == IdentifierKind::organization &&
                                  !second.isExplicit && !titled(first);
        // Without capitals a person named after a body ("at kestrow legal tavrin rang") runs on
        // from it as well, so there the name must hold a body's kind of its own.
        const bool cased = identifiertext::startsWithUppercase(words[second.words.lowerBound].text);
        const bool bodyThenName = first.kind == IdentifierKind::organization && !first.isExplicit &&
                                  readable(second) &&
                                  ((cased && !endsWithItsKind(words, first)) || holdsABodysKind(words, second));
        if (!(nameThenBody || bodyThenName) || !joined(first, second)) {
            ++i;
            continue;
        }
        first.kind = IdentifierKind::organization;
        first.rank = std::max(first.rank, second.rank);
        first.words.upperBound = second.words.upperBound;
        first.text = findingText(words, first.words.lowerBound, first.words.upperBound);
        findings.erase(findings.begin() + static_cast<std::ptrdiff_t>(i + 1));
    }
    for (std::size_t i = 0; i < findings.size(); ++i) {
        Finding& name = findings[i];
        if (!readable(name)) continue;
        const std::size_t ceiling = i + 1 < findings.size() ? findings[i + 1].words.lowerBound : words.size();
        const std::string last = comparableWord(words[name.words.upperBound - 1].text);
        // "Dr Tavrin's Eye Care" and "Belvane's Cantina" name bodies; "dr tavrin's clinic" and
        // "my sister belvane's school" are the person's own.
        const bool possessive = last.ends_with("'s") || last.ends_with("\u2019s");
        const bool cased = identifiertext::startsWithUppercase(words[name.words.lowerBound].text);
        if (possessive ? cased : !titled(name)) {
            // The noun may be the name's own last word ("Tavrin Pharmacy"), but not one that is
            // also a surname ("Tavrin Mills", "Belvane Chambers").
            if (name.words.upperBound - name.words.lowerBound > 1 &&
                endsABodysName(last, identifiertext::startsWithUppercase(words[name.words.upperBound - 1].text)) &&
                !isSurnameToo(last)) {
                name.kind = IdentifierKind::organization;
                continue;
            }
            if (const std::size_t more = wordsToBodysEnd(words, name, ceiling); more > 0) {
                name.kind = IdentifierKind::organization;
                name.words.upperBound += more;
                name.text = findingText(words, name.words.lowerBound, name.words.upperBound);
                continue;
            }
        }
        if (!titled(name) && (standsWhereABodyDoes(words, name) || saidAgainAsABody(words, name) ||
                              repeatsABodyBefore(words, findings, i)))
            name.kind = IdentifierKind::organization;
    }
    // "Tavrin and Belvane Solicitors": a name joined by "and" to a firm's name is one of its partners'.
    for (std::size_t i = 0; i + 1 < findings.size(); ++i) {
        Finding& name = findings[i];
        const Finding& firm = findings[i + 1];
        const std::size_t upper = name.words.upperBound;
        if (!readable(name) || titled(name) || firm.kind != IdentifierKind::organization || firm.isExplicit ||
            firm.words.lowerBound != upper + 1 ||
            !identifiertext::trailingPunctuation(words[upper - 1].text).empty() ||
            !isFirmWord(comparableWord(words[firm.words.upperBound - 1].text)))
            continue;
        const std::string joint = comparableWord(words[upper].text);
        if (joint != "and" && joint != "&") continue;
        name.kind = IdentifierKind::organization;
        name.rank = std::max(name.rank, firm.rank);
        name.words.upperBound = firm.words.upperBound;
        name.text = findingText(words, name.words.lowerBound, name.words.upperBound);
        findings.erase(findings.begin() + static_cast<std::ptrdiff_t>(i + 1));
    }
}

} // namespace

namespace {

// Words for a person handed over to a place of care or custody: a verb that carries, sends or
// refers somebody ("took", "carried", "referred") or one said of the place itself ("admitted",
// "transferred"), which needs no object before "to".
bool handsSomebodyOver(std::string_view word, bool& needsObject) {
    static constexpr std::array<std::string_view, 22> carrying = {
        "took",  "taken", "take",   "takes",   "carried", "carry",  "carries", "referred",
        "refer", "refers", "sent",  "send",    "rushed",  "brought", "bring",  "brings",
        "drove", "driven", "drive", "drives",  "blue-lighted", "bluelighted"};
    static constexpr std::array<std::string_view, 3> placed = {"admitted", "transferred", "readmitted"};
    needsObject = std::find(carrying.begin(), carrying.end(), word) != carrying.end();
    return needsObject || std::find(placed.begin(), placed.end(), word) != placed.end();
}

// Nouns of a person who may be carried to care ("my brother", "our baby", "his mum").
bool isPersonInCare(std::string_view word) {
    static constexpr std::array<std::string_view, 20> people = {
        "brother", "sister", "mum",  "mom",  "mam",  "dad",   "father", "baby", "kids", "kid",
        "children", "child", "boy",  "girl", "gran", "nan",   "granny", "aunt", "uncle", "little"};
    return isRelativeNoun(word) || std::find(people.begin(), people.end(), word) != people.end();
}

// Whether the words from `from` up to `to` begin with somebody carried: an object pronoun ("me",
// "us", "him", "mi"), a kin word used as a title ("Papa"), or a possessive and a noun of a person
// ("my brother", "our little girl"). A thing ("the letter", "my form") is no one carried.
bool opensWithSomebody(const std::vector<Segment>& words, std::size_t from, std::size_t to) {
    if (from >= to) return false;
    const std::string first = comparableWord(words[from].text);
    // "Her" before more words is as often her own thing ("sent her letter to Tavrin"): it is she
    // who is carried when the word after it says which way she went ("took her back to") or is
    // somebody of hers ("her baby").
    if (first == "her" && from + 1 < to) {
        static constexpr std::array<std::string_view, 10> ways = {"back", "straight", "up",    "down",  "over",
                                                                  "out",  "off",      "round", "along", "away"};
        const std::string next = comparableWord(words[from + 1].text);
        return std::find(ways.begin(), ways.end(), next) != ways.end() || isPersonInCare(next) ||
               isTitle(words[from + 1].text);
    }
    static constexpr std::array<std::string_view, 6> pronouns = {"me", "us", "him", "her", "them", "mi"};
    if (std::find(pronouns.begin(), pronouns.end(), first) != pronouns.end()) return true;
    if (isTitle(words[from].text)) return true;
    static constexpr std::array<std::string_view, 5> owners = {"my", "our", "his", "her", "their"};
    if (std::find(owners.begin(), owners.end(), first) == owners.end() || from + 1 >= to) return false;
    return isPersonInCare(comparableWord(words[from + 1].text)) || isTitle(words[from + 1].text);
}

// Whether a name right after "to" (or "go" after "carry", as in "carry mi go ...") ends a clause
// that hands somebody over to care or custody: the verb stands at most seven words back within
// the sentence, with the one carried after it where the verb needs one ("they took my brother to
// Tavrin", "the police carried me to Kestrow", "referred us from the clinic to Belvane", "I was
// admitted to Quorrin").
bool endsAHandingOver(const std::vector<Segment>& words, std::size_t lower) {
    if (lower < 2 || !identifiertext::trailingPunctuation(words[lower - 1].text).empty()) return false;
    const std::string joint = comparableWord(words[lower - 1].text);
    if (joint != "to" && joint != "go") return false;
    const std::size_t floor = lower - 1 > 8 ? lower - 9 : 0;
    for (std::size_t k = lower - 1; k-- > floor;) {
        const std::string mark = identifiertext::trailingPunctuation(words[k].text);
        if (mark.find_first_of(".?!;") != std::string::npos) return false;
        bool needsObject = false;
        const std::string word = comparableWord(words[k].text);
        if (!handsSomebodyOver(word, needsObject)) continue;
        if (joint == "go" && !word.starts_with("carr")) return false;
        if (needsObject && (!mark.empty() || !opensWithSomebody(words, k + 1, lower - 1))) return false;
        return true;
    }
    return false;
}

// Words of the body or its care after "for" in "under Tavrin for the bloods": parts of the body
// and kinds of treatment.
bool namesCareOfTheBody(std::string_view word) {
    static constexpr std::array<std::string_view, 50> care = {
        "heart",     "kidneys",   "kidney",    "bloods",  "blood",     "liver",      "lungs",   "lung",
        "chest",     "eyes",      "eye",       "hip",     "hips",      "knee",       "knees",   "back",
        "spine",     "bones",     "brain",     "skin",    "bowel",     "bowels",     "stomach", "cancer",
        "diabetes",  "sugar",     "pressure",  "pregnancy", "scans",   "scan",       "dialysis", "chemo",
        "treatment", "transplant", "fertility", "counselling", "counseling", "therapy", "tests", "checkup",
        "check-up",  "delivery",  "surgery",   "operation", "medicines", "medicine", "rehab",   "physio",
        "x-ray",     "fever"};
    return std::find(care.begin(), care.end(), word) != care.end();
}

// Whether a name is the service somebody is in the care of: "under" before it, or before the
// service it is listed with, and "for" after it with a part of the body or a treatment ("my son
// was under Tavrin for his heart"). A name one served under for a time ("under Tavrin for
// years") keeps its person.
bool careIsUnder(const std::vector<Segment>& words, std::size_t lower, std::size_t upper) {
    if (lower == 0) return false;
    // A second service in the same list: "under Kestrow for the bloods, and Tavrin for the
    // kidneys", with "under" at most eight words back in the sentence.
    bool under = comparableWord(words[lower - 1].text) == "under" &&
                 identifiertext::trailingPunctuation(words[lower - 1].text).empty();
    if (!under && comparableWord(words[lower - 1].text) == "and")
        for (std::size_t k = lower - 1; k-- > 0 && k + 9 > lower;) {
            if (identifiertext::trailingPunctuation(words[k].text).find_first_of(".?!;") != std::string::npos) break;
            if (comparableWord(words[k].text) == "under") {
                under = true;
                break;
            }
        }
    if (!under || upper + 1 >= words.size() ||
        !identifiertext::trailingPunctuation(words[upper - 1].text).empty() ||
        comparableWord(words[upper].text) != "for")
        return false;
    std::size_t next = upper + 1;
    if (opensWhoSomebodyIs(comparableWord(words[next].text))) ++next;
    return next < words.size() && namesCareOfTheBody(comparableWord(words[next].text));
}

// Whether the words after a name handed over to care keep it a person: a possessive ("to
// Tavrin's"), a word that keeps a name a person ("to Tavrin and", "to Tavrin who"), a home of
// the person's ("to Tavrin house"), or after a comma who the person is to somebody ("to Tavrin,
// my aunt").
bool keepsThePersonCarriedTo(const std::vector<Segment>& words, std::size_t upper) {
    const std::string last = comparableWord(words[upper - 1].text);
    if (last.ends_with("'s") || last.ends_with("\u2019s") || last.ends_with("s'")) return true;
    if (upper == words.size()) return false;
    const std::string mark = identifiertext::trailingPunctuation(words[upper - 1].text);
    const std::string next = comparableWord(words[upper].text);
    if (mark.empty()) {
        static constexpr std::array<std::string_view, 8> homes = {"house", "home", "place", "flat",
                                                                  "room",  "yard", "compound", "'s"};
        if (keepsThePersonAfter(next) || std::find(homes.begin(), homes.end(), next) != homes.end() ||
            next == "\u2019s")
            return true;
        // "referred her to Tavrin at the clinic": a person who works at a body; "brought me to
        // Tavrin for advice" or "about the lease": somebody seen for anything but care.
        if (next == "at" || next == "about") return true;
        if (next != "for" || upper + 1 >= words.size()) return false;
        std::size_t what = upper + 1;
        if (what + 1 < words.size() && opensWhoSomebodyIs(comparableWord(words[what].text))) ++what;
        return !namesCareOfTheBody(comparableWord(words[what].text));
    }
    if (mark != ",") return false;
    static constexpr std::array<std::string_view, 7> who = {"my", "our", "his", "her", "their", "who", "whose"};
    return std::find(who.begin(), who.end(), next) != who.end();
}

// Whether a possessive name is taken up by a plural verb, as a shop's or a charity's name is
// ("Tavrin's have been brilliant", "Kestrow's were no help"); a person's "Tavrin's been" is
// a contraction and stays, and so do two people's ("Tavrin and Belvane's have"): a name found
// just before the joint (`afterAName`).
bool possessiveTakesAPluralVerb(const std::vector<Segment>& words, std::size_t lower, std::size_t upper,
                                bool afterAName) {
    if (upper - lower != 1 || upper >= words.size() ||
        !identifiertext::trailingPunctuation(words[lower].text).empty())
        return false;
    const std::string name = comparableWord(words[lower].text);
    if (!name.ends_with("'s") && !name.ends_with("\u2019s")) return false;
    if (lower > 0) {
        const std::string before = comparableWord(words[lower - 1].text);
        if (((before == "and" || before == "&" || before == "or") && afterAName) || isTitle(words[lower - 1].text))
            return false;
    }
    const std::string verb = comparableWord(words[upper].text);
    return verb == "have" || verb == "were" || verb == "are";
}

// Whether a one-word name repeats the first word of a body's name found shortly before it, as
// its short form ("Kestrow Aid ... then Kestrow rang us"): not a listed given name, not after a
// title, not a partner or the family of a firm, and no word after it that keeps a person.
bool shortensABodyBefore(const std::vector<Segment>& words, const std::vector<Finding>& findings, std::size_t at) {
    const Finding& name = findings[at];
    const std::size_t lower = name.words.lowerBound;
    if (name.words.upperBound - lower != 1) return false;
    const std::string word = comparableWord(words[lower].text);
    if (word.empty() || word.ends_with("'s") || word.ends_with("\u2019s")) return false;
    if (const auto* entry = listedEntry(word); entry != nullptr && entry->has(platform::NameGazetteer::curatedPersonName))
        return false;
    if (lower + 1 < words.size() && identifiertext::trailingPunctuation(words[lower].text).empty()) {
        const std::string next = comparableWord(words[lower + 1].text);
        if (keepsThePersonAfter(next) || next == "'s" || next == "\u2019s") return false;
    }
    for (std::size_t k = at; k-- > 0;) {
        const Finding& body = findings[k];
        if (body.words.upperBound + 40 < lower) break;
        if (body.kind != IdentifierKind::organization || body.words.upperBound - body.words.lowerBound < 2) continue;
        if (comparableWord(words[body.words.lowerBound].text) != word) continue;
        // A firm named after its partners or a family ("Kestrow & Sons") is said by its owner's name.
        const std::string end = comparableWord(words[body.words.upperBound - 1].text);
        if (isFirmWord(end) || end == "sons" || end == "brothers" || end == "bros" || end == "daughters") continue;
        bool partners = false;
        for (std::size_t j = body.words.lowerBound + 1; j + 1 < body.words.upperBound && !partners; ++j) {
            const std::string joint = comparableWord(words[j].text);
            partners = joint == "&" || joint == "and" || joint == "et";
        }
        if (!partners) return true;
    }
    return false;
}

// Nouns of a kind of body that a body's name may stand beside after a comma ("the shop, Tavrin
// Kestrow, was"), besides the kinds that end a body's name.
bool isKindOfBodyNoun(std::string_view word) {
    static constexpr std::array<std::string_view, 20> kinds = {
        "shop",    "store",  "mine",    "union",   "charity",  "agency",  "firm",     "company", "madrasa", "madrassa",
        "home",    "group",  "council", "trust",   "practice", "parish",  "business", "shelter", "refuge",  "hostel"};
    return namesAKindOfBody(word) || std::find(kinds.begin(), kinds.end(), word) != kinds.end();
}

// Whether a name stands in apposition to a kind of body said with its article or owner just
// before it and a comma ("the temple, Tavrin Kestrow, on Sundays", "at the mine there, Belvane
// Gold, and"). A word after it that keeps a person ("the clinic, Tavrin said") keeps it.
bool namesTheBodyBeforeIt(const std::vector<Segment>& words, std::size_t lower, std::size_t upper) {
    if (lower < 3 || identifiertext::trailingPunctuation(words[lower - 1].text) != ",") return false;
    std::size_t kind = lower - 1;
    const std::string there = comparableWord(words[kind].text);
    if ((there == "there" || there == "here") &&
        identifiertext::trailingPunctuation(words[kind - 1].text).empty())
        --kind;
    if (!isKindOfBodyNoun(comparableWord(words[kind].text))) return false;
    static constexpr std::array<std::string_view, 7> owners = {"the", "a", "an", "my", "our", "their", "his"};
    std::size_t owner = kind;
    for (std::size_t k = kind; k-- > 0 && k + 3 > kind;) {
        if (!identifiertext::trailingPunctuation(words[k].text).empty()) break;
        if (std::find(owners.begin(), owners.end(), comparableWord(words[k].text)) != owners.end()) {
            owner = k;
            break;
        }
    }
    if (owner == kind) return false;
    const bool closed = upper == words.size() || !identifiertext::trailingPunctuation(words[upper - 1].text).empty();
    if (!closed && keepsThePersonAfter(comparableWord(words[upper].text))) return false;
    // The kind opens its clause ("The temple, Tavrin Kestrow, ..."), or is where somebody went and
    // the name is closed off by a pause ("we went to the temple, Tavrin Kestrow, on Sundays"); a
    // body after another preposition tells where a person named next is ("the nurse at the clinic,
    // Tavrin, ...").
    if (owner == 0 || !identifiertext::trailingPunctuation(words[owner - 1].text).empty()) return true;
    return closed && comparableWord(words[owner - 1].text) == "to";
}

// Whether a name is a ward somebody is on: its last word or the word after it is "ward", after
// "on" that follows a pause, a form of "be", a pronoun or a verb of keeping ("I was on Tavrin
// Ward", "they put her on tavrin ward"). Relying on somebody called Ward keeps the person.
bool namesAWardSomebodyIsOn(const std::vector<Segment>& words, std::size_t lower, std::size_t upper) {
    if (lower < 2 || comparableWord(words[lower - 1].text) != "on" ||
        !identifiertext::trailingPunctuation(words[lower - 1].text).empty())
        return false;
    const bool wardInside = upper - lower > 1 && comparableWord(words[upper - 1].text) == "ward";
    const bool wardAfter = upper < words.size() && identifiertext::trailingPunctuation(words[upper - 1].text).empty() &&
                           comparableWord(words[upper].text) == "ward";
    if (!wardInside && !wardAfter) return false;
    // What follows must speak of a ward: a pause ("on Tavrin Ward, the stroke unit") or where it
    // is ("on tavrin ward at the hospital"); "on Tavrin Ward for a week" may be somebody called Ward.
    const std::size_t end = wardInside ? upper : upper + 1;
    if (end < words.size()) {
        const std::string next = comparableWord(words[end].text);
        if (identifiertext::trailingPunctuation(words[end - 1].text).empty() && next != "at" && next != "in")
            return false;
    }
    if (!identifiertext::trailingPunctuation(words[lower - 2].text).empty()) return true;
    static constexpr std::array<std::string_view, 22> keepers = {
        "was", "were", "is", "am", "are", "been", "be", "i'm", "she's", "he's", "put",
        "kept", "moved", "stayed", "still", "me", "him", "her", "them", "us", "now", "back"};
    return std::find(keepers.begin(), keepers.end(), comparableWord(words[lower - 2].text)) != keepers.end();
}

// Whether a name is where somebody at work comes from: "from" after a noun of a person at work
// or of a person met there ("the lady from Tavrin Kestrow helped", "a lawyer from Belvane"). A
// kin word ("my son from Tavrin") is none of these, and a possessive ("the man from Tavrin's")
// may be a home.
bool sendsAWorker(const std::vector<Segment>& words, std::size_t lower, std::size_t upper) {
    if (lower < 2 || comparableWord(words[lower - 1].text) != "from" ||
        !identifiertext::trailingPunctuation(words[lower - 1].text).empty() ||
        !identifiertext::trailingPunctuation(words[lower - 2].text).empty())
        return false;
    const std::string last = comparableWord(words[upper - 1].text);
    if (last.ends_with("'s") || last.ends_with("\u2019s")) return false;
    const std::string doer = comparableWord(words[lower - 2].text);
    static constexpr std::array<std::string_view, 22> people = {
        "lady",  "ladies", "man",       "men",       "woman",   "women",   "madam", "guy",
        "guys",  "bloke",  "people",    "folks",     "someone", "somebody", "staff", "volunteer",
        "volunteers", "nurse", "solicitor", "barrister", "advocate", "caseworker"};
    return namesAJob(doer) || std::find(people.begin(), people.end(), doer) != people.end();
}

// Whether the words after a name somebody is handed over to tell of a body rather than a person:
// a pause ("to Winifred Ubani, and from there"), a hesitation before more is said of it, where
// it stands ("to Winifred Ubani in Tarrow", the creoles' "inna"), or the care it gives ("for the
// heart"; "for" before anything else keeps the person earlier).
bool toldOfAsABodyAfter(const std::vector<Segment>& words, std::size_t upper) {
    if (upper >= words.size()) return false;
    const std::string mark = identifiertext::trailingPunctuation(words[upper - 1].text);
    if (mark == ",") return true;
    if (!mark.empty()) return false;
    static constexpr std::array<std::string_view, 7> after = {"in", "inna", "near", "for", "uh", "um", "er"};
    return std::find(after.begin(), after.end(), comparableWord(words[upper].text)) != after.end();
}

// Person findings in a frame where only a body fits are coded as organisations: a name somebody
// is taken, sent, referred or admitted to, the service somebody is under for a part of the body,
// a name beside a kind of body after its comma, a ward somebody is on, where somebody at work
// comes from, a possessive taken up by a plural verb, and a short form of a body named before it; then a name
// of two or more words repeating a body's name so found. Only the kind changes.
void readBodiesInFramesOfCareAsOrganizations(const std::vector<Segment>& words, std::vector<Finding>& findings) {
    const auto readable = [&](const Finding& f) {
        return f.kind == IdentifierKind::person && f.rank < 2 && !f.isExplicit &&
               (f.words.lowerBound == 0 || !isTitle(words[f.words.lowerBound - 1].text));
    };
    bool changed = false;
    for (std::size_t i = 0; i < findings.size(); ++i) {
        Finding& name = findings[i];
        if (!readable(name)) continue;
        const std::size_t lower = name.words.lowerBound;
        const std::size_t upper = name.words.upperBound;
        const bool afterAName = i > 0 && lower >= 2 && findings[i - 1].words.upperBound + 1 == lower &&
                                namesSomeone(findings[i - 1].kind);
        bool body = careIsUnder(words, lower, upper) || namesTheBodyBeforeIt(words, lower, upper) ||
                    sendsAWorker(words, lower, upper) ||
                    namesAWardSomebodyIsOn(words, lower, upper) || possessiveTakesAPluralVerb(words, lower, upper, afterAName) ||
                    shortensABodyBefore(words, findings, i);
        if (!body && endsAHandingOver(words, lower) && !keepsThePersonCarriedTo(words, upper)) {
            // A listed given name may be the person somebody is taken or referred to: alone, or with
            // its surname when nothing after them tells of a body ("referred me to Winifred Ubani
            // last week"). Many places of care are named after a person.
            const auto* entry = upper - lower <= 2 ? listedEntry(comparableWord(words[lower].text)) : nullptr;
            const bool givenName = entry != nullptr && entry->has(platform::NameGazetteer::curatedPersonName);
            body = !givenName || (upper - lower == 2 && toldOfAsABodyAfter(words, upper));
        }
        if (body) {
            name.kind = IdentifierKind::organization;
            changed = true;
        }
    }
    if (!changed) return;
    for (std::size_t i = 0; i < findings.size(); ++i)
        if (readable(findings[i]) && repeatsABodyBefore(words, findings, i))
            findings[i].kind = IdentifierKind::organization;
}

// The lists' entry of a finding's words said as one phrase ("tavrin kestrow"), a possessive's
// ending trimmed from its last word.
const platform::NameGazetteer::Entry* listedPhraseOf(const std::vector<Segment>& words, std::size_t lower,
                                                    std::size_t upper) {
    std::string key;
    for (std::size_t i = lower; i < upper; ++i) {
        std::string word = comparableWord(words[i].text);
        if (i + 1 == upper && (word.ends_with("'s") || word.ends_with("\u2019s")))
            word.resize(word.size() - (word.ends_with("'s") ? 2 : 4));
        if (word.empty()) return nullptr;
        if (i > lower) key += ' ';
        key += word;
    }
    return listedEntry(key);
}

// Whether a finding of at most three words is a town of the lists that is not plainly somebody's
// name: neither it nor its first word a reviewed given name, and a small town that is also in the
// lists of personal names taken for the person.
bool namesATownRatherThanSomebody(const std::vector<Segment>& words, std::size_t lower, std::size_t upper) {
    if (upper - lower > 3) return false;
    const auto* entry = listedPhraseOf(words, lower, upper);
    if (entry == nullptr || !entry->has(platform::NameGazetteer::town) ||
        entry->has(platform::NameGazetteer::curatedPersonName))
        return false;
    if (entry->has(platform::NameGazetteer::personName) && entry->population < 20000) return false;
    if (upper - lower == 1) return true;
    const auto* first = listedEntry(comparableWord(words[lower].text));
    return first == nullptr || !first->has(platform::NameGazetteer::curatedPersonName);
}

// How plainly the words before a name open a place somebody is in, comes from, goes to or
// leaves: 2 for a frame only a place fits ("lived in", "moved to", "stayed at", "we came from",
// "fled from"), 1 for a word that a person may follow too ("near", "outside", "past",
// "left", "from" after anything else), 0 for none. "In" after a verb that takes a
// person ("believed in", "confided in") or a relative's noun ("found a friend in"), and "from"
// after a word of a message or a gift ("a letter from", "heard from") open none.
int opensAPlace(const std::vector<Segment>& words, std::size_t lower) {
    if (lower == 0 || !identifiertext::trailingPunctuation(words[lower - 1].text).empty()) return 0;
    const std::string before = comparableWord(words[lower - 1].text);
    const bool joined = lower >= 2 && identifiertext::trailingPunctuation(words[lower - 2].text).empty();
    const std::string verb = joined ? comparableWord(words[lower - 2].text) : std::string();
    const auto among = [](std::string_view word, const auto& list) {
        return std::find(list.begin(), list.end(), word) != list.end();
    };
    if (before == "inna") return 2;
    if (before == "in") {
        static constexpr std::array<std::string_view, 9> believing = {
            "believe", "believed", "believes", "confide", "confided", "trust", "trusted", "interested", "faith"};
        return among(verb, believing) || isRelativeNoun(verb) ? 0 : 2;
    }
    // "Left" and "reached" take a person too ("we left Tavrin at home", "I reached Tavrin at last").
    static constexpr std::array<std::string_view, 12> near = {"near", "outside", "past", "around", "towards", "toward",
                                                              "via",  "left",    "leave", "leaving", "reached", "reaching"};
    if (among(before, near)) return 1;
    if (before == "from") {
        static constexpr std::array<std::string_view, 16> senders = {
            "letter", "call",  "message", "text",  "email", "e-mail", "note", "card",
            "heard",  "hear",  "hearing", "gift",  "visit", "word",   "phone", "present"};
        if (among(verb, senders) || (joined && isTitle(words[lower - 2].text))) return 0;
        // Where somebody is from: a verb of moving house or fleeing, "originally", or a verb of
        // coming or a form of "be" after a person's pronoun ("we came from", "she's from"); a thing
        // may come from a person ("the money came from Tavrin").
        static constexpr std::array<std::string_view, 14> origins = {
            "fled",    "moved",      "migrated", "travelled", "traveled", "flew", "relocated",
            "shifted", "originally", "i'm",      "we're",     "they're",  "he's", "she's"};
        if (among(verb, origins)) return 2;
        static constexpr std::array<std::string_view, 9> coming = {"came", "come",  "comes", "coming", "am",
                                                                   "are",  "is",    "was",   "were"};
        static constexpr std::array<std::string_view, 6> subjects = {"i", "we", "they", "he", "she", "you"};
        const bool subject = lower >= 3 && identifiertext::trailingPunctuation(words[lower - 3].text).empty() &&
                             among(comparableWord(words[lower - 3].text), subjects);
        return among(verb, coming) && subject ? 2 : 1;
    }
    static constexpr std::array<std::string_view, 11> movingTo = {
        "moved", "move", "moving", "flew", "fly", "travelled", "traveled", "relocated", "shifted", "got", "way"};
    static constexpr std::array<std::string_view, 11> stayingAt = {
        "stay", "stayed", "staying", "settled", "lived", "living", "live", "report", "reported", "landed", "arrived"};
    if (before == "to") return among(verb, movingTo) ? 2 : 0;
    if (before == "at") return among(verb, stayingAt) ? 2 : 0;
    return 0;
}

// Whether a name is closed off after it: by a pause, the end of the text, or a word that goes on
// to say something else ("Kestrow College Tavrin then went", "... Tavrin until"), which a
// person's verb after a body ("Kestrow Clinic Tavrin helped me") is not.
bool endsBeforeANewClause(const std::vector<Segment>& words, std::size_t upper) {
    if (upper == words.size() || !identifiertext::trailingPunctuation(words[upper - 1].text).empty()) return true;
    static constexpr std::array<std::string_view, 12> joints = {"then", "for",  "before", "after", "until", "till",
                                                                "where", "which", "but",  "so",    "in",    "on"};
    const std::string next = comparableWord(words[upper].text);
    return std::find(joints.begin(), joints.end(), next) != joints.end();
}

// Whether the words after a name keep it a person where a place could stand: a possessive's
// ending on its own, "who", or a verb of saying or knowing ("from Tavrin, who", "in Tavrin said").
// A new clause ("in Tavrin we stayed", "from Tavrin and then") keeps the place.
bool keepsThePersonAfterAPlace(const std::vector<Segment>& words, std::size_t upper) {
    const std::string last = comparableWord(words[upper - 1].text);
    if (last.ends_with("'s") || last.ends_with("\u2019s") || last.ends_with("s'")) return true;
    if (upper == words.size() || identifiertext::trailingPunctuation(words[upper - 1].text).find_first_of(".?!;") !=
                                     std::string::npos)
        return false;
    const std::string next = comparableWord(words[upper].text);
    static constexpr std::array<std::string_view, 9> clauses = {"and", "or", "i", "we", "you", "they", "he", "she", "side"};
    if (std::find(clauses.begin(), clauses.end(), next) != clauses.end()) return false;
    return next == "'s" || next == "\u2019s" || keepsThePersonAfter(next);
}

// Whether a name repeats, word for word, a body or a listed town found elsewhere in the text
// ("Kestrow Clinic ... Kestrow Clinic rang back"); the kind it was found with, or none. A
// possessive's ending is not compared.
std::optional<IdentifierKind> foundElsewhereAs(const std::vector<Segment>& words, const std::vector<Finding>& findings,
                                               std::size_t at) {
    const Finding& name = findings[at];
    const std::size_t size = name.words.upperBound - name.words.lowerBound;
    for (std::size_t k = 0; k < findings.size(); ++k) {
        const Finding& other = findings[k];
        if (k == at || (other.kind != IdentifierKind::place && other.kind != IdentifierKind::organization) ||
            other.words.upperBound - other.words.lowerBound != size ||
            other.words.upperBound + 80 < name.words.lowerBound || name.words.upperBound + 80 < other.words.lowerBound)
            continue;
        // A place the tagger read from its frame alone may be a person met in another frame
        // ("gave it to Tavrin"); only a town of the lists is taken on.
        if (sameWordsAt(words, other.words.lowerBound, name.words.lowerBound, size) &&
            (other.kind == IdentifierKind::organization ||
             namesATownRatherThanSomebody(words, other.words.lowerBound, other.words.upperBound)))
            return other.kind;
    }
    return std::nullopt;
}

// Person findings where only a place stands, or repeating a body, are coded with that kind: a
// name after a frame only a place fits ("we came from Tavrin", "moved to Kestrow"); a town of the
// lists after a looser word ("near", "left") or right after a body named with its kind ("Belvane
// Church, Kestrow"); a word no list of names holds running straight on from such a body before a
// new clause ("belvane college kestrow then"); and a name in no list of names found elsewhere in
// the text as a body or a listed town. A name after a title, a reviewed given name and a name
// with a word after it that only a person takes stay people. Only the kind changes.
void readPlacesAndBodiesByWhereTheyStand(const std::vector<Segment>& words, std::vector<Finding>& findings,
                                         const std::set<IdentifierKind>& kinds) {
    for (std::size_t i = 0; i < findings.size(); ++i) {
        Finding& name = findings[i];
        const std::size_t lower = name.words.lowerBound;
        const std::size_t upper = name.words.upperBound;
        if (name.kind != IdentifierKind::person || name.rank >= 2 || name.isExplicit ||
            (lower > 0 && isTitle(words[lower - 1].text)))
            continue;
        const auto* first = listedEntry(comparableWord(words[lower].text));
        if (first != nullptr && first->has(platform::NameGazetteer::curatedPersonName)) continue;
        std::optional<IdentifierKind> kind;
        const bool afterBody = i > 0 && findings[i - 1].kind == IdentifierKind::organization &&
                               findings[i - 1].words.upperBound == lower && endsWithItsKind(words, findings[i - 1]);
        // Run straight on from the body, with no pause between ("kestrow college tavrin then"), or
        // set apart by a comma and not said with who somebody is ("Kestrow Church, Tavrin, the
        // pastor" is a person).
        const bool runsOnFromBody = afterBody && identifiertext::trailingPunctuation(words[lower - 1].text).empty();
        const bool placesTheBody =
            afterBody && (runsOnFromBody ? endsBeforeANewClause(words, upper)
                                         : identifiertext::trailingPunctuation(words[lower - 1].text) == "," &&
                                               (upper == words.size() ||
                                                !opensWhoSomebodyIs(comparableWord(words[upper].text))));
        // A frame only a place fits needs no list; after a body or a looser word the name must be a
        // town of the lists, or running on from a body a word no list of names holds.
        const int frame = opensAPlace(words, lower);
        const bool town = frame == 2 || ((placesTheBody || frame == 1) && namesATownRatherThanSomebody(words, lower, upper)) ||
                          (runsOnFromBody && placesTheBody &&
                           (first == nullptr || !first->has(platform::NameGazetteer::personName)));
        if (town && !keepsThePersonAfterAPlace(words, upper))
            kind = IdentifierKind::place;
        else if (first == nullptr || !first->has(platform::NameGazetteer::personName))
            kind = foundElsewhereAs(words, findings, i);
        if (kind && kinds.contains(*kind)) name.kind = *kind;
    }
}

} // namespace

std::vector<Finding> resolveCandidates(const std::vector<Segment>& words, const DetectionText& text,
                                       const std::vector<DetectionCandidate>& candidates,
                                       const std::set<IdentifierKind>& kinds, const TextSet& keep) {
    if (words.empty()) return {};
    const std::vector<bool> codeWords = replacementCodeWords(words);
    const auto isCodeWord = [&](std::size_t i) { return i < codeWords.size() && codeWords[i]; };
    std::vector<Finding> findings;
    for (const auto& candidate : candidates) {
        if (candidate.rank != 2 && !kinds.contains(candidate.kind)) continue;
        const std::size_t first = text.wordAt(candidate.start);
        const std::size_t lastOffset = candidate.length > 0 ? candidate.start + candidate.length - 1 : candidate.start;
        const std::size_t last = text.wordAt(std::max(candidate.start, lastOffset));
        // Each run of the covered words that are not replacement codes.
        for (std::size_t begin = first; begin <= last;) {
            if (isCodeWord(begin)) {
                ++begin;
                continue;
            }
            std::size_t end = begin;
            while (end <= last && !isCodeWord(end)) ++end;
            std::string covered = findingText(words, begin, end);
            if (!isKept(keep, covered))
                findings.emplace_back(candidate.kind, WordRange{begin, end}, std::move(covered), candidate.rank == 2,
                                      candidate.rank);
            begin = end;
        }
    }
    takeParticles(words, findings);
    auto merged = mergeWithinRanks(words, std::move(findings));
    // Within each rank the findings are in order of their first word; joints join neighbours.
    std::vector<Finding> joined;
    for (const int rank : {2, 1, 0}) {
        std::vector<Finding> tier;
        for (auto& finding : merged)
            if (finding.rank == rank) tier.push_back(std::move(finding));
        for (auto& finding : joinAcrossJoints(words, std::move(tier))) joined.push_back(std::move(finding));
    }
    auto settled = settlePlacesByTheLists(
        words, dropNamesOfNumbers(words, resolveConflicts(words, refine(words, std::move(joined), keep), keep)), keep);
    readBodiesAsOrganizations(words, settled);
    readNamesOfBodiesAsOrganizations(words, settled);
    readBodiesInFramesOfCareAsOrganizations(words, settled);
    readPlacesAndBodiesByWhereTheyStand(words, settled, kinds);
    return settled;
}

} // namespace vellacord
