// The context rules of the name-type scheme: which capitalised words are personal, place or
// organisation names, decided from the word lists and the words around them.

#include <algorithm>
#include <string>
#include <unordered_set>

#include <unicode/uchar.h>
#include <unicode/utf16.h>

#include "Platform/NaturalLanguage/NLTagger.hpp"

namespace platform {

namespace {

using WordSet = std::unordered_set<std::string_view>;

// Words that are never a name on their own, whatever the name lists say (several lists hold
// surnames such as The, Monday or English).
const WordSet& nonNames() {
    static const WordSet words = {
        // fillers, answers and greetings
        "um", "uh", "er", "erm", "ah", "oh", "eh", "hm", "hmm", "mm", "mhm", "huh", "yeah", "yep", "yes", "yup", "nope",
        "no", "okay", "ok", "alright", "right", "sure", "well", "so", "now", "then", "and", "but", "or", "if", "because",
        "cause", "hi", "hello", "hey", "bye", "goodbye", "thanks", "thank", "please", "sorry", "welcome", "cheers", "nice",
        "good", "great", "cool", "fine", "awesome", "wow", "god", "gosh", "man", "dude", "guys", "folks", "actually",
        "basically", "anyway", "maybe", "perhaps", "just", "like", "look", "listen", "see", "mean", "know", "first",
        "second", "third", "next", "last", "also", "again", "still", "yet", "even", "only", "really", "very", "honestly",
        "obviously", "apparently", "luckily", "unfortunately", "eventually", "definitely", "absolutely", "literally",
        "gonna", "wanna", "gotta", "kinda", "sorta", "dunno", "innit", "lemme", "gimme", "ya", "yeh", "aye", "nah",
        // pronouns, determiners and other function words
        "i", "we", "you", "he", "she", "it", "they", "me", "him", "her", "us", "them", "this", "that", "these", "those",
        "what", "when", "where", "who", "why", "how", "the", "a", "an", "my", "our", "your", "his", "their", "its", "one",
        "two", "three", "there", "here", "after", "before", "since", "until", "while", "every", "each", "all", "some",
        "any", "in", "on", "at", "to", "from", "for", "with", "by", "about", "as", "of", "not", "never", "always",
        "everyone", "everybody", "everything", "nobody", "nothing", "someone", "somebody", "something",
        "i'm", "i've", "i'll", "i'd", "it's", "that's", "he's", "she's", "we're", "you're", "they're", "let's", "there's",
        "here's", "what's", "who's", "i’m", "i’ve", "i’ll", "i’d", "it’s", "that’s", "he’s", "she’s", "we’re", "you’re",
        "they’re", "let’s",
        // titles of address
        "mr", "mrs", "ms", "dr",
        // days, months, seasons and feasts
        "monday", "tuesday", "wednesday", "thursday", "friday", "saturday", "sunday", "mondays", "tuesdays",
        "wednesdays", "thursdays", "fridays", "saturdays", "sundays", "today", "tomorrow", "yesterday", "tonight",
        "january", "february", "march", "april", "may", "june", "july", "august", "september", "october", "november",
        "december", "christmas", "easter", "ramadan", "eid", "diwali", "hanukkah", "passover", "thanksgiving",
        "halloween", "lent",
        // faith and family words that are capitalised without being names
        "lord", "jesus", "christ", "allah", "mum", "mom", "mummy", "mommy", "dad", "daddy", "nan", "nana", "gran",
        "granny", "grandma", "grandad", "grandpa", "christian", "christians", "muslim", "muslims", "jewish", "hindu",
        "sikh", "buddhist", "catholic", "protestant", "islam", "islamic", "bible", "quran", "koran",
        // roles and things often capitalised in speech
        "prime", "minister", "president", "government", "parliament", "internet", "covid", "corona", "brexit", "phd",
        "gp", "tv", "ceo", "hr", "it", "id", "am", "pm", "a&e", "mp", "ai", "uni", "doctor", "nurse", "sir", "madam",
        "miss", "aunt", "auntie", "uncle", "professor", "father",
    };
    return words;
}

// Languages and nationalities, several of them also surnames: no name on their own, but they may
// open one ("British Steel").
const WordSet& nationalities() {
    static const WordSet words = {
        "english", "british", "scottish", "irish", "welsh", "french", "german", "spanish", "italian", "portuguese",
        "polish", "russian", "ukrainian", "chinese", "japanese", "korean", "indian", "pakistani", "nigerian",
        "ghanaian", "kenyan", "african", "american", "canadian", "australian", "european", "asian", "arab", "arabic",
        "urdu", "hindi", "punjabi", "bengali", "somali", "turkish", "greek", "dutch", "swedish", "norwegian", "danish",
        "jamaican", "caribbean", "mexican", "brazilian", "filipino", "vietnamese", "iranian", "persian", "farsi",
        "kurdish", "yoruba", "igbo", "hausa", "swahili", "tamil", "gujarati", "cantonese", "mandarin", "romanian",
        "hungarian", "czech", "latin"};
    return words;
}

bool isNonName(const std::string& word) {
    return nonNames().contains(word) || nationalities().contains(word);
}

// Other words that are no name on their own but may open one ("Great Ormond Street").
bool isNameModifier(const std::string& word) {
    return nationalities().contains(word) || word == "great" || word == "royal" || word == "national" || word == "good";
}

// Last words of street names ("Green Lanes", "Abbey Road").
const WordSet& streetWords() {
    static const WordSet words = {"street", "road", "lane", "lanes", "avenue", "crescent", "grove", "square",
                                  "gardens", "terrace", "boulevard", "drive", "close", "way", "row", "mews", "parade"};
    return words;
}

// Words that stand before a name as its title; they are not part of the name.
const WordSet& titles() {
    static const WordSet words = {"mr", "mrs", "ms", "miss", "mx", "dr", "doctor", "prof", "professor", "sir", "dame",
                                  "lady", "lord", "father", "fr", "sister", "brother", "aunt", "auntie", "uncle", "rev",
                                  "reverend", "pastor", "imam", "rabbi", "nurse", "officer", "detective", "judge",
                                  "captain", "sergeant", "councillor", "cllr", "coach", "mister", "saint", "sheikh"};
    return words;
}

// The nouns among the cues before a name: relatives, friends and roles ("my friend Anna").
const WordSet& personNouns() {
    static const WordSet words = {
        "sister", "brother", "mother", "father", "mum", "mom", "dad", "son", "daughter", "husband", "wife", "partner",
        "boyfriend", "girlfriend", "fiancé", "fiancée", "fiance", "fiancee", "friend", "mate", "cousin", "aunt",
        "uncle", "nephew", "niece", "grandmother", "grandfather", "grandma", "grandad", "granddaughter", "grandson",
        "neighbour", "neighbor", "colleague", "boss", "manager", "supervisor", "teacher", "tutor", "nurse", "doctor",
        "midwife", "worker", "therapist", "counsellor", "counselor", "landlord", "landlady", "flatmate", "roommate",
        "housemate", "pastor", "imam", "priest", "carer", "caseworker", "interpreter", "lawyer", "solicitor", "law",
        "guy", "lady", "man", "woman", "girl", "boy", "kid", "baby"};
    return words;
}

// The other lower-case words just before a name that say it is a person's ("asked Anna").
const WordSet& personWordsBefore() {
    static const WordSet words = {"named", "called", "dear", "met", "told", "asked", "thanked", "texted", "emailed",
                                  "rang", "phoned", "married", "hugged", "mr", "mrs", "ms", "dr", "trusted", "helped",
                                  "thank", "thanks", "hi", "hello", "bye"};
    return words;
}

bool isPersonCueBefore(const std::string& word) {
    return personNouns().contains(word) || personWordsBefore().contains(word);
}

// Lower-case words just before a name that point at a person less surely ("with Paris", "I
// miss London").
const WordSet& weakPersonCuesBefore() {
    static const WordSet words = {"with", "and", "saw", "love", "loved", "miss", "missed", "like", "remember", "trust"};
    return words;
}

// Lower-case words just after a name that say it is a person's.
const WordSet& personCuesAfter() {
    static const WordSet words = {"said", "says", "told", "asked", "replied", "thinks", "thought", "knows", "knew",
                                  "called", "rang", "texted", "emailed", "phoned", "wants", "wanted", "helped",
                                  "drove", "picked", "cooked", "died", "taught", "married", "noticed", "loves",
                                  "loved", "reckons", "promised", "admitted", "explained", "laughed", "cried"};
    return words;
}

// Lower-case words just after a name that point at a person less surely ("London was").
const WordSet& weakPersonCuesAfter() {
    static const WordSet words = {"came", "come", "went", "looked", "passed", "works", "worked", "lives", "lived",
                                  "runs", "ran", "got", "gets", "moved", "used", "sat", "found", "and", "is", "was",
                                  "has", "had", "who", "plays", "played", "still", "always", "never"};
    return words;
}

// Lower-case words just before a name that say it is a place.
const WordSet& placeCuesBefore() {
    static const WordSet words = {"in", "from", "to", "near", "around", "outside", "across", "through", "via",
                                  "towards", "toward", "visited", "visit", "visiting", "into", "of", "at", "between",
                                  "leaving", "left", "reached", "flew", "drove"};
    return words;
}

// Verbs that make a following "to" or "with" point at a person rather than a place.
const WordSet& personVerbsBeforeTo() {
    static const WordSet words = {"spoke", "speak", "speaking", "talk", "talked", "talking", "listen", "listened",
                                  "wrote", "write", "writing", "lent", "gave", "give", "sent", "send", "introduced",
                                  "married", "went", "came", "lives", "lived", "living", "stayed", "stay", "staying",
                                  "moved", "walked", "worked", "work", "works", "working", "out", "next"};
    return words;
}

// Words that make a run of capitalised words an organisation.
const WordSet& organizationWords() {
    static const WordSet words = {
        "university", "college", "school", "academy", "institute", "hospital", "infirmary", "clinic", "hospice",
        "council", "trust", "foundation", "charity", "bank", "ministry", "department", "agency", "authority",
        "association", "society", "union", "club", "company", "corporation", "corp", "inc", "ltd", "llc", "plc",
        "limited", "group", "partners", "services", "solutions", "systems", "technologies", "labs", "laboratories",
        "press", "airlines", "airways", "motors", "holdings", "industries", "consulting", "network", "rail",
        "commission", "committee", "museum", "library", "police", "service", "army", "navy", "party", "cross",
        "united", "rovers", "athletic", "wanderers", "albion", "centre", "center", "church", "mosque", "synagogue",
        "temple", "cathedral", "surgery", "practice", "office", "federation", "institution", "board", "fund",
        "studios", "media", "news", "times", "post", "herald", "guardian", "telegraph", "co", "gmbh"};
    return words;
}

// Lower-case words just before a name that say it is an organisation ("worked for", "job at").
const WordSet& organizationCueVerbs() {
    static const WordSet words = {"work", "works", "worked", "working", "job", "employed", "hired", "volunteer",
                                  "volunteered", "volunteering", "placement", "internship", "apprenticeship",
                                  "contract", "shift", "shifts", "applied", "joined", "join", "shares", "interview",
                                  "played", "plays", "play", "playing", "signed"};
    return words;
}

// Lower-case words that join the words of one name ("University of Leeds", "Ludwig van Beethoven").
const WordSet& connectors() {
    static const WordSet words = {"of", "de", "da", "das", "do", "dos", "del", "della", "di", "van", "von", "der",
                                  "den", "la", "le", "du", "bin", "ibn", "bint", "al", "el", "y", "upon", "on", "the"};
    return words;
}

const WordSet& acronymPlaces() {
    static const WordSet words = {"uk", "us", "usa", "uae", "drc", "prc"};
    return words;
}

// Words after a possessive that say the possessive is an eponym ("Parkinson's disease").
const WordSet& eponymNouns() {
    static const WordSet words = {"disease", "syndrome", "disorder", "law", "palsy", "sarcoma", "lymphoma"};
    return words;
}

struct Word {
    std::string text;
    std::string lower;    // lower case
    std::string base;     // lower case without a possessive 's
    bool capitalised = false;
    bool allCapitals = false;
    bool letters = false;  // begins with a letter
    bool sentenceStart = false;
    bool possessive = false;
    std::u16string gapBefore;  // the text between the previous word and this one
};

// Words of one name may be separated by a space, a hyphen or an ampersand.
bool joins(const std::u16string& gap) {
    if (gap.empty()) return true;
    std::u16string trimmed;
    for (const char16_t c : gap) {
        if (!u_isUWhiteSpace(c)) trimmed.push_back(c);
    }
    return trimmed.empty() || trimmed == u"-" || trimmed == u"&" || trimmed == u"\u2010" || trimmed == u"\u2011" ||
           trimmed == u"'" || trimmed == u"\u2019";
}

// "Ji-woo": a hyphen with nothing around it.
bool isBareHyphen(const std::u16string& gap) {
    return gap == u"-" || gap == u"\u2010" || gap == u"\u2011";
}

bool endsClause(const std::u16string& gap) {
    for (const char16_t c : gap) {
        if (c == u'.' || c == u'!' || c == u'?' || c == u';' || c == u':' || c == u'"' || c == u'\u201C' ||
            c == u'\u201D' || c == u'(' || c == u')')
            return true;
    }
    return false;
}

enum class Strength { none, weak, strong };

struct Evidence {
    const NameGazetteer::Entry* entry = nullptr;
    bool nonName = false;
    bool common = false;
    bool proper = false;
    bool person = false;
    bool curated = false;
    bool unknown = false;
};

class Tagger {
public:
    Tagger(const Utf16Text& text, const std::vector<Utf16Range>& ranges, const NameGazetteer& gazetteer,
           const std::string& language)
        : text_(text),
          gazetteer_(gazetteer),
          english_(language == "en"),
          nounsCapitalised_(language == "de" || language == "lb"),
          tags_(ranges.size(), NLTag::otherWord) {
        words_.reserve(ranges.size());
        NLTokenizer sentences(NLTokenUnit::sentence);
        sentences.setString(text.utf8());
        const auto sentenceRanges = sentences.tokens();
        std::size_t sentence = 0;
        std::size_t previousEnd = 0;
        for (std::size_t i = 0; i < ranges.size(); ++i) {
            Word word;
            const auto range = ranges[i];
            word.text = text.substring(range);
            word.lower = lowercased(word.text);
            word.base = word.lower;
            for (const std::string suffix : {"'s", "’s"}) {
                if (word.base.size() > suffix.size() + 1 && word.base.ends_with(suffix)) {
                    word.base.resize(word.base.size() - suffix.size());
                    word.possessive = true;
                }
            }
            word.gapBefore = text.utf16().substr(previousEnd, range.location >= previousEnd ? range.location - previousEnd : 0);
            classifyCharacters(range, word);
            while (sentence < sentenceRanges.size() && sentenceRanges[sentence].end() <= range.location) ++sentence;
            const bool firstOfSentence = sentence < sentenceRanges.size() && sentenceRanges[sentence].location <= range.location &&
                                         (i == 0 || ranges[i - 1].location < sentenceRanges[sentence].location);
            word.sentenceStart = i == 0 || firstOfSentence || endsClause(word.gapBefore);
            previousEnd = range.end();
            words_.push_back(std::move(word));
        }
        markCaselessNames();
    }

    std::vector<NLTag> run() {
        std::size_t i = 0;
        while (i < words_.size()) {
            if (!startsName(i)) {
                ++i;
                continue;
            }
            std::size_t end = i + 1;
            while (end < words_.size()) {
                if (!joins(words_[end].gapBefore)) break;
                if (continuesName(end) || isNamePart(end)) {
                    ++end;
                    continue;
                }
                // A connector joins only when a capitalised word follows it.
                std::size_t after = end;
                while (after < words_.size() && joins(words_[after].gapBefore) && isConnector(after)) ++after;
                if (after > end && after < words_.size() && joins(words_[after].gapBefore) && continuesName(after)) {
                    end = after + 1;
                    continue;
                }
                break;
            }
            decide(i, end);
            i = end;
        }
        linkCoordinatedPeople();
        return tags_;
    }

private:
    // Some recognisers write everything in lower case. Without capitals to go by, the words that
    // the lists know as names or places and that are no ordinary English words stand in for the
    // capitalised ones, and no word counts as a sentence's first.
    void markCaselessNames() {
        if (!english_) return;
        std::size_t letterWords = 0;
        for (const auto& word : words_) {
            if (word.capitalised) return;
            if (word.letters) ++letterWords;
        }
        if (letterWords < 3) return;
        for (auto& word : words_) word.sentenceStart = false;
        // Words next to a cue ("my friend rose", "asked mark", "tunde said") may be names even
        // when they are also ordinary words, or in no list at all.
        // Only a verb or a title before an ordinary word makes it a name ("asked mark", "mr
        // king"): after "my sister" an ordinary word is mostly a verb ("my sister works").
        const auto cueAround = [&](std::size_t i, bool ordinaryWord) {
            bool before = false;
            if (i > 0) {
                const auto& previous = words_[i - 1].lower;
                before = (titles().contains(previous) || isPersonCueBefore(previous)) &&
                         !(ordinaryWord && personNouns().contains(previous));
            }
            const bool after = i + 1 < words_.size() && personCuesAfter().contains(words_[i + 1].lower);
            return before || after;
        };
        for (std::size_t i = 0; i < words_.size(); ++i) {
            auto& word = words_[i];
            if (!word.letters || isNonName(word.base)) continue;
            const auto e = evidence(word.base);
            if (e.entry == nullptr) {
                word.capitalised = word.base.size() >= 3 && cueAround(i, false);
            } else if (!e.common) {
                word.capitalised = e.person || e.proper || e.entry->has(NameGazetteer::town) ||
                                   e.entry->has(NameGazetteer::country) || e.entry->has(NameGazetteer::region);
            } else {
                word.capitalised = e.person && cueAround(i, true);
            }
        }
        // A title counts as one before a name.
        for (std::size_t i = 0; i + 1 < words_.size(); ++i) {
            if (titles().contains(words_[i].base) && words_[i + 1].capitalised) words_[i].capitalised = true;
        }
    }

    void classifyCharacters(Utf16Range range, Word& word) const {
        const auto& units = text_.utf16();
        std::size_t index = range.location;
        UChar32 first = 0;
        U16_NEXT(units.data(), index, range.end(), first);
        word.letters = u_isalpha(first);
        word.capitalised = u_isupper(first) || u_istitle(first);
        std::size_t letters = 0;
        std::size_t upper = 0;
        for (std::size_t k = range.location; k < range.end();) {
            UChar32 c = 0;
            U16_NEXT(units.data(), k, range.end(), c);
            if (u_isalpha(c)) {
                ++letters;
                if (u_isupper(c)) ++upper;
            }
        }
        word.allCapitals = letters >= 2 && upper == letters;
    }

    Evidence evidence(const std::string& key) const {
        Evidence e;
        e.nonName = isNonName(key);
        e.entry = gazetteer_.find(key);
        if (e.entry != nullptr) {
            e.common = e.entry->has(NameGazetteer::commonWord);
            e.proper = e.entry->has(NameGazetteer::properNoun);
            e.person = e.entry->has(NameGazetteer::personName);
            e.curated = e.entry->has(NameGazetteer::curatedPersonName);
        }
        e.unknown = e.entry == nullptr;
        return e;
    }

    bool isConnector(std::size_t i) const { return !words_[i].capitalised && connectors().contains(words_[i].lower); }

    bool isTitle(std::size_t i) const { return words_[i].capitalised && titles().contains(words_[i].base); }

    // A capitalised word that may begin a name (titles and words that are never names do not).
    bool startsName(std::size_t i) const {
        const auto& w = words_[i];
        if (!w.letters || !w.capitalised) return false;
        if (isTitle(i) && i + 1 < words_.size() && words_[i + 1].capitalised && joinsAcrossTitle(i + 1)) return false;
        if (isNonName(w.base)) {
            return isNameModifier(w.base) && i + 1 < words_.size() && words_[i + 1].capitalised &&
                   joins(words_[i + 1].gapBefore) && !words_[i + 1].sentenceStart &&
                   !isNonName(words_[i + 1].base);
        }
        return true;
    }

    // The lower-case second part of a hyphenated name ("Ji-woo").
    bool isNamePart(std::size_t i) const {
        return i > 0 && isBareHyphen(words_[i].gapBefore) && words_[i - 1].capitalised && words_[i].letters &&
               !words_[i].capitalised;
    }

    bool continuesName(std::size_t i) const {
        const auto& w = words_[i];
        if (!w.letters || !w.capitalised || w.sentenceStart) return false;
        if (isNonName(w.base)) return isNameModifier(w.base);
        return true;
    }

    // "Dr. Okafor": a title's full stop does not end the sentence.
    bool joinsAcrossTitle(std::size_t i) const {
        std::u16string trimmed;
        for (const char16_t c : words_[i].gapBefore) {
            if (!u_isUWhiteSpace(c)) trimmed.push_back(c);
        }
        return trimmed.empty() || trimmed == u".";
    }

    bool titleBefore(std::size_t start) const {
        return start > 0 && isTitle(start - 1) && joinsAcrossTitle(start);
    }

    // The lower-case word n words before `start`, when the words between are joined by spaces
    // or commas only.
    const std::string* wordBefore(std::size_t start, std::size_t n = 1) const {
        if (start < n) return nullptr;
        for (std::size_t k = start; k > start - n; --k) {
            const auto& gap = words_[k].gapBefore;
            if (endsClause(gap)) return nullptr;
        }
        return &words_[start - n].lower;
    }

    const std::string* wordAfter(std::size_t end) const {
        if (end >= words_.size() || endsClause(words_[end].gapBefore)) return nullptr;
        return &words_[end].lower;
    }

    bool personCue(std::size_t start, std::size_t end) const { return personCueStrength(start, end) != Strength::none; }

    Strength personCueStrength(std::size_t start, std::size_t end) const {
        if (titleBefore(start)) return Strength::strong;
        Strength strength = Strength::none;
        if (const auto* before = wordBefore(start)) {
            if (*before == "to" || *before == "with") {
                const auto* verb = wordBefore(start, 2);
                if (verb != nullptr && personVerbsBeforeTo().contains(*verb)) return Strength::strong;
            }
            if (isPersonCueBefore(*before)) return Strength::strong;
            if (*before == "is" || *before == "was" || *before == "name's") {
                const auto* noun = *before == "name's" ? before : wordBefore(start, 2);
                if (noun != nullptr && (*noun == "name" || *noun == "surname" || *noun == "nickname" || *noun == "name's"))
                    return Strength::strong;
            }
            if (weakPersonCuesBefore().contains(*before)) strength = Strength::weak;
        }
        if (const auto* after = wordAfter(end)) {
            if (personCuesAfter().contains(*after)) return Strength::strong;
            if (*after == "and") {
                // "X and I", "X and me"; other words after "and" say little.
                const auto* next = end + 1 < words_.size() ? &words_[end + 1].lower : nullptr;
                if (next != nullptr && (*next == "i" || *next == "me" || *next == "my")) return Strength::strong;
            } else if (weakPersonCuesAfter().contains(*after)) {
                strength = Strength::weak;
            }
        }
        return strength;
    }

    bool placeCue(std::size_t start) const {
        const auto* before = wordBefore(start);
        if (before == nullptr) return false;
        if (*before == "to" || *before == "with") {
            const auto* verb = wordBefore(start, 2);
            if (verb != nullptr && personVerbsBeforeTo().contains(*verb) && *verb != "went" && *verb != "came" &&
                *verb != "moved")
                return false;
        }
        return placeCuesBefore().contains(*before);
    }

    bool organizationCue(std::size_t start) const {
        const auto* before = wordBefore(start);
        if (before == nullptr) return false;
        if (organizationCueVerbs().contains(*before)) return true;
        if (*before == "with") {
            // "a job with Royal Mail", "volunteered with Crisis"; "worked with" is as often a person.
            const auto* noun = wordBefore(start, 2);
            return noun != nullptr && (*noun == "job" || *noun == "contract" || *noun == "placement" ||
                                       *noun == "internship" || *noun == "apprenticeship" || noun->starts_with("volunteer"));
        }
        if (*before == "at" || *before == "for" || *before == "by" || *before == "to" || *before == "the") {
            const auto* verb = wordBefore(start, 2);
            if (verb != nullptr && organizationCueVerbs().contains(*verb)) return true;
            if (*before == "the") {
                const auto* verb2 = wordBefore(start, 3);
                if (verb2 != nullptr && organizationCueVerbs().contains(*verb2)) return true;
            }
        }
        return false;
    }

    bool theBefore(std::size_t start) const {
        const auto* before = wordBefore(start);
        return before != nullptr && *before == "the";
    }

    // How strongly a place name of the lists the words [start, end) are. A word that is also a
    // given name (Hassan, Florence) is a strong place name only as a country, a region or a city
    // of a million people.
    Strength placeStrength(std::size_t start, std::size_t end) const {
        std::string phrase;
        for (std::size_t k = start; k < end; ++k) {
            if (!phrase.empty()) phrase.push_back(' ');
            phrase += k + 1 == end ? words_[k].base : words_[k].lower;
        }
        const auto* entry = gazetteer_.find(phrase);
        if (entry == nullptr) return Strength::none;
        if (entry->has(NameGazetteer::country) || entry->has(NameGazetteer::region)) return Strength::strong;
        if (entry->has(NameGazetteer::town)) {
            const bool givenName = entry->has(NameGazetteer::personName) && !entry->has(NameGazetteer::commonWord);
            if (entry->population >= (givenName && english_ ? 1000000u : 100000u)) return Strength::strong;
            if (entry->population >= 5000) return Strength::weak;
        }
        return Strength::none;
    }

    void tag(std::size_t start, std::size_t end, NLTag tag) {
        for (std::size_t k = start; k < end; ++k) tags_[k] = tag;
    }

    void decide(std::size_t start, std::size_t end) {
        // A sentence's first word is capitalised anyway: an ordinary word there is not part of
        // the name that follows ("Honestly Siobhan", "Then Kwame").
        while (end - start > 1 && words_[start].sentenceStart) {
            const auto e = evidence(words_[start].base);
            if (!(e.nonName || (e.common && !e.person))) break;
            ++start;
        }
        // An eponym: "Parkinson's disease".
        if (words_[end - 1].possessive) {
            const auto* after = wordAfter(end);
            if (after != nullptr && eponymNouns().contains(*after)) return;
        }

        for (std::size_t k = start; k < end; ++k) {
            if (organizationWords().contains(words_[k].base) && (k > start || end - start > 1)) {
                tag(start, end, NLTag::organizationName);
                return;
            }
        }
        if (end - start > 1 && streetWords().contains(words_[end - 1].base)) {
            tag(start, end, NLTag::placeName);
            return;
        }
        if (end - start == 1) {
            decideSingle(start);
        } else {
            decideSeveral(start, end);
        }
    }

    void decideSeveral(std::size_t start, std::size_t end) {
        const Strength wholePlaceStrength = placeStrength(start, end);
        const bool wholePlace = wholePlaceStrength == Strength::strong ||
                                (wholePlaceStrength == Strength::weak && placeCue(start) && !theBefore(start));
        std::size_t named = 0;
        std::size_t unknown = 0;
        std::size_t other = 0;
        std::size_t words = 0;
        for (std::size_t k = start; k < end; ++k) {
            if (isConnector(k) || isNamePart(k)) continue;
            ++words;
            const auto e = evidence(words_[k].base);
            if (e.nonName) {
                ++other;
            } else if (e.person) {
                ++named;
            } else if (!nounsCapitalised_ && (e.unknown || (!e.common && !e.proper))) {
                ++unknown;
            } else {
                ++other;
            }
        }
        const auto firstEvidence = evidence(words_[start].base);
        const bool firstIsGivenName = firstEvidence.person && !firstEvidence.common;
        bool acronym = false;
        for (std::size_t k = start; k < end; ++k) acronym = acronym || words_[k].allCapitals;

        if (wholePlace && !titleBefore(start) &&
            !(firstIsGivenName && personCueStrength(start, end) == Strength::strong && !placeCue(start))) {
            tag(start, end, NLTag::placeName);
            return;
        }
        if (titleBefore(start)) {
            tag(start, end, NLTag::personalName);
            return;
        }
        if ((organizationCue(start) && !(firstIsGivenName && named == words)) || acronym) {
            tag(start, end, NLTag::organizationName);
            return;
        }
        // Capitalised ordinary words after "the" name an organisation ("the Red Cross").
        if (theBefore(start) && !words_[start].sentenceStart && !firstIsGivenName) {
            tag(start, end, NLTag::organizationName);
            return;
        }
        // "lived in Moss Side": after a place preposition, a run that does not open with a given
        // name is a place.
        if (placeCue(start) && !firstIsGivenName && named + unknown > 0) {
            tag(start, end, NLTag::placeName);
            return;
        }
        if (other == 0 && named + unknown == words && (named > 0 || personCue(start, end) || !words_[start].sentenceStart)) {
            if (placeCue(start) && named == 0) {
                tag(start, end, NLTag::placeName);
            } else {
                tag(start, end, NLTag::personalName);
            }
            return;
        }
        // Mostly names with an ordinary word among them ("Jack White", "Park Ji-woo"): a person.
        if (named + unknown > 0 && (named + unknown) * 2 > words) {
            tag(start, end, NLTag::personalName);
            return;
        }
        // Otherwise tag the parts that stand on their own: place names within the run.
        for (std::size_t k = start; k < end; ++k) {
            if (isConnector(k)) continue;
            if (placeStrength(k, k + 1) == Strength::strong && !evidence(words_[k].base).common) tags_[k] = NLTag::placeName;
        }
    }

    void decideSingle(std::size_t i) {
        const auto& w = words_[i];
        const auto e = evidence(w.base);
        if (e.nonName) return;

        if (w.allCapitals) {
            // A stretch written in capitals is shouting, not a row of acronyms.
            const auto shouted = [&](std::size_t k) {
                return k < words_.size() && words_[k].allCapitals && evidence(words_[k].base).common;
            };
            if (shouted(i - 1) || shouted(i + 1) || w.base.size() > 6) return;
            if (acronymPlaces().contains(w.base)) {
                tags_[i] = NLTag::placeName;
            } else if (!e.common) {
                tags_[i] = NLTag::organizationName;
            }
            return;
        }
        if (titleBefore(i)) {
            tags_[i] = NLTag::personalName;
            return;
        }
        const Strength personStrength = personCueStrength(i, i + 1);
        const bool person = personStrength != Strength::none;
        const bool place = placeCue(i);
        const Strength placeName = placeStrength(i, i + 1);
        // Outside English the long name list's stray ordinary words ("Arbeit") cannot be told
        // from names: only the reviewed list counts.
        const bool strongName = e.person && !e.common && (english_ || e.curated);
        const bool weakName = e.person && e.common;

        if (organizationCue(i) && !(strongName && person)) {
            const auto* entry = e.entry;
            if (entry == nullptr || !(entry->has(NameGazetteer::country) || entry->has(NameGazetteer::region))) {
                tags_[i] = NLTag::organizationName;
                return;
            }
        }
        // "stayed at Anna's": somebody's home.
        if (w.possessive && (strongName || weakName)) {
            const auto* before = wordBefore(i);
            if (before != nullptr && *before == "at") {
                tags_[i] = NLTag::personalName;
                return;
            }
        }
        if (placeName != Strength::none) {
            if (!place && (personStrength == Strength::strong ||
                           (person && (strongName || weakName || placeName == Strength::weak)))) {
                tags_[i] = NLTag::personalName;
            } else if (place || placeName == Strength::strong || !(strongName || weakName)) {
                if (!e.common || place) tags_[i] = NLTag::placeName;
            } else if (strongName) {
                tags_[i] = NLTag::personalName;
            }
            return;
        }
        if (theBefore(i) && !w.sentenceStart && !strongName) {
            if (!e.common) tags_[i] = NLTag::organizationName;
            return;
        }
        if (strongName) {
            if (!w.sentenceStart || person || !e.proper || e.curated) tags_[i] = NLTag::personalName;
            return;
        }
        if (weakName) {
            if (personStrength == Strength::strong) tags_[i] = NLTag::personalName;
            return;
        }
        if (e.proper && !e.common && !e.person) {
            // A capitalised dictionary word that is neither a name nor a place: a company at work.
            const auto* before = wordBefore(i);
            if (organizationCue(i) || (before != nullptr && *before == "at")) {
                tags_[i] = NLTag::organizationName;
            } else if (place) {
                tags_[i] = NLTag::placeName;
            }
            return;
        }
        if (nounsCapitalised_) return;  // every noun has a capital there
        if (e.unknown || (!e.common && !e.proper)) {
            const auto* before = wordBefore(i);
            if (place && before != nullptr && *before == "at") {
                // Places are mostly in the lists; "at" and an unknown name is mostly a workplace.
                tags_[i] = NLTag::organizationName;
            } else if (place) {
                tags_[i] = NLTag::placeName;
            } else if (!w.sentenceStart || person) {
                tags_[i] = NLTag::personalName;
            } else if (const auto* after = wordAfter(i + 1); english_ && after != nullptr && !words_[i + 1].capitalised) {
                // An unknown capitalised word opening a sentence and followed by an ordinary word
                // is most often a name the lists lack.
                tags_[i] = NLTag::personalName;
            }
            return;
        }
    }

    // "Brian and Maureen", "Hope and Will": a capitalised name-list word joined by "and" to a
    // personal name is one too.
    void linkCoordinatedPeople() {
        const auto isComma = [](const std::u16string& gap) {
            std::u16string trimmed;
            for (const char16_t c : gap) {
                if (!u_isUWhiteSpace(c)) trimmed.push_back(c);
            }
            return trimmed == u",";
        };
        const auto link = [&](std::size_t from, std::size_t to) {
            if (tags_[from] != NLTag::personalName || tags_[to] != NLTag::otherWord) return false;
            const auto& w = words_[to];
            if (!w.capitalised || !w.letters || w.allCapitals) return false;
            const auto e = evidence(w.base);
            if (e.nonName || !(e.person || e.unknown)) return false;
            tags_[to] = NLTag::personalName;
            return true;
        };
        // "Tom, Sarah and Jo": names in a list take each other's tag, in as many passes as needed.
        for (bool changed = true; changed;) {
            changed = false;
            for (std::size_t i = 0; i + 1 < words_.size(); ++i) {
                if (isComma(words_[i + 1].gapBefore)) {
                    changed = link(i, i + 1) || changed;
                    changed = link(i + 1, i) || changed;
                }
                if (i + 2 < words_.size() && words_[i + 1].lower == "and" && joins(words_[i + 1].gapBefore) &&
                    joins(words_[i + 2].gapBefore)) {
                    changed = link(i, i + 2) || changed;
                    changed = link(i + 2, i) || changed;
                }
            }
        }
    }

    const Utf16Text& text_;
    const NameGazetteer& gazetteer_;
    bool english_;
    bool nounsCapitalised_;
    std::vector<Word> words_;
    std::vector<NLTag> tags_;
};

} // namespace

std::vector<NLTag> NLTagger::nameTags(const Utf16Text& text, const std::vector<Utf16Range>& words,
                                      const NameGazetteer& gazetteer, const std::string& language) {
    return Tagger(text, words, gazetteer, language).run();
}

} // namespace platform
