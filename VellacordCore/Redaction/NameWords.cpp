#include "VellacordCore/Redaction/NameWords.hpp"

#include <string>
#include <unordered_set>

namespace vellacord::namewords {
namespace {

const std::unordered_set<std::string_view>& nonNameWords() {
    static const std::unordered_set<std::string_view> words = {
        "um", "uh", "er", "erm", "ah", "oh", "eh", "hm", "hmm", "mm", "mhm", "huh", "yeah", "yep", "yes", "yup",
        "nope", "no", "okay", "ok", "alright", "right", "sure", "well", "so", "now", "then", "and", "but", "or",
        "if", "because", "cause", "cos", "coz", "hi", "hello", "hey", "bye", "goodbye", "thanks", "thank", "please", "sorry",
        "welcome", "cheers", "nice", "good", "great", "cool", "fine", "awesome", "wow", "god", "gosh", "man",
        "dude", "guys", "folks", "actually", "basically", "anyway", "maybe", "perhaps", "just", "like", "look",
        "listen", "see", "mean", "know", "first", "second", "third", "next", "last", "also", "again", "still",
        "yet", "even", "only", "really", "very", "i", "we", "you", "he", "she", "it", "they", "this", "that",
        "these", "those", "what", "when", "where", "who", "why", "how", "the", "a", "an", "my", "our", "your",
        "his", "her", "their", "one", "two", "three", "mr", "mrs", "ms", "dr", "i'm", "i've", "i'll", "i'd",
        "it's", "that's", "he's", "she's", "we're", "you're", "they're", "let's", "there's", "here's", "what's",
        "who's", "i\u2019m", "i\u2019ve", "i\u2019ll", "i\u2019d", "it\u2019s", "that\u2019s", "he\u2019s",
        "she\u2019s", "we\u2019re", "you\u2019re", "they\u2019re", "let\u2019s", "monday", "tuesday", "wednesday",
        "thursday", "friday", "saturday", "sunday", "today", "tomorrow", "yesterday", "na", "dey", "in", "on",
        // particles of politeness, stress and doubt of the Philippine, Singapore, Malaysian and Nigerian
        // Englishes, and the creoles' "don't"
        "nah", "po", "opo", "lah", "leh", "lor", "sha", "abi", "doh", "talaga", "naman", "kasi", "diba", "pala", "sige",
        // words of address among friends
        "chale", "bredda", "bredren", "bredrin", "cobber", "machan", "macha", "msee", "brader", "sah"};
    return words;
}

const std::unordered_set<std::string_view>& nameContextWords() {
    static const std::unordered_set<std::string_view> words = {
        "did", "didn't", "didn\u2019t", "does", "doesn't", "doesn\u2019t", "do", "don't", "don\u2019t", "is",
        "isn't", "was", "wasn't", "were", "are", "has", "have", "had", "could", "would", "should", "shall",
        "must", "might", "ask", "asked", "tell", "told", "call", "called", "email", "emailed", "text", "texted",
        "meet", "met", "saw", "said", "says", "say", "seh", "talk", "talks", "talked", "speak", "speaks", "spoke", "thanked", "invite", "invited",
        "contact", "contacted", "introduce", "introduced", "with", "to", "from", "for", "by", "about", "at", "in",
        "on", "into", "near", "onto", "inside", "outside",
        "of", "and", "dear", "via"};
    return words;
}

} // namespace

bool isNonNameWord(std::string_view word) {
    // "couldn't", "won’t": a verb's contraction is never a name.
    if (word.size() > 3 && (word.ends_with("n't") || word.ends_with("n\u2019t"))) return true;
    return nonNameWords().contains(word);
}
bool isNameContextWord(std::string_view word) { return nameContextWords().contains(word); }
bool isHesitation(std::string_view word) {
    return word == "um" || word == "uh" || word == "er" || word == "erm";
}

bool isDayWord(std::string_view word) {
    static const std::unordered_set<std::string_view> days = {"monday", "tuesday", "wednesday", "thursday",
                                                              "friday", "saturday", "sunday"};
    return word.size() >= 6 && days.contains(word);
}

} // namespace vellacord::namewords

namespace vellacord::namewords {
namespace {

// Titles, ranks, roles and words of address across the Englishes people speak: before a name
// they are not part of it, and standing alone ("the Registrar told us", "Your Honour") they name
// nobody. Kin words used as titles ("Aunty", "Baba", "Amma") belong here too.
const std::unordered_set<std::string_view>& titleWords() {
    static const std::unordered_set<std::string_view> words = {
        // honorifics and forms of address
        "honour", "honor", "worship", "lordship", "ladyship", "excellency", "majesty", "highness", "sir", "madam",
        "madame", "ma'am", "mister", "missus", "miss", "mx", "dame", "lord", "lady", "prof", "rev", "revd", "hon",
        "sr", "jr", "esq", "sgt", "cpl", "capt", "insp",
        // labels of forms and the acronyms of police offices
        "dob", "d.o.b", "sho", "ipo", "dpo", "dsp", "acp", "dcp", "oc",
        // ranks and offices
        "corporal", "sergeant", "sarge", "constable", "inspector", "detective", "officer", "captain", "major",
        "colonel", "lieutenant", "general", "commander", "admiral", "marshal", "superintendent", "chief", "sheriff",
        "deputy", "warden", "senator", "governor", "mayor", "councillor", "councilor", "minister", "president",
        "commissioner", "private", "senior", "principal", "guard", "garda",
        // roles at court, in hospital and in faith
        "judge", "magistrate", "registrar", "coroner", "counsel", "barrister", "solicitor", "lawyer", "advocate",
        "attorney",
        "bailiff", "clerk", "matron", "nurse", "doctor", "surgeon", "consultant", "professor", "coach", "headmaster",
        "headmistress", "headteacher", "reverend", "pastor", "priest", "father", "sister", "brother", "imam", "sheikh",
        "shaykh", "rabbi", "bishop", "deacon", "elder", "apostle", "evangelist", "prophet", "swami", "guru", "pandit",
        "vicar", "parson", "curate", "deaconess", "archdeacon", "archbishop", "monsignor", "prophetess",
        "alhaji", "alhaja", "hajia", "hajiya", "mallam", "malam", "oga", "baale", "shri", "shree", "shrimati", "smt",
        "srimati", "thirumathi", "ustaz", "ustaza", "puan", "encik", "datuk", "dato", "sardar", "sardarni",
        // kin words of address
        "aunty", "auntie", "aunt", "uncle", "baba", "mama", "mummy", "papa", "amma", "appa", "ammi", "abba", "abbu",
        "nani", "dadi", "didi", "bhai", "bhaiya", "bhaiyya", "akka", "chacha", "chachi", "mamu", "khala",
        "bibi", "ji", "sahib", "saab", "kaka", "koro", "kui", "whaea", "matua", "tita", "tito", "lola", "lolo",
        "bro", "sis", "cuz", "granny", "grandma", "grandpa", "nan", "mum", "mom", "mam", "dad", "daddy", "gogo",
        "mkhulu",
        // and those of the other languages of the speakers of the Englishes of Asia, Africa, the Pacific
        // and the Caribbean, and of families from elsewhere
        "mausi", "phuppo", "phupho", "khalu", "tayi", "dada", "dado", "nano", "chachu", "taya", "phupha", "phuphi",
        "mami", "baji", "apa", "aji", "thatha", "paati", "sahab", "bhabhi",
        "jiju", "pakcik", "makcik", "kakak", "adik", "nenek", "atuk", "datin", "hajjah", "cikgu", "bapak", "ninang",
        "ninong", "nanay", "tatay", "itay", "kagawad", "kapitan", "kap", "aling", "maame", "wofa", "opanin",
        "egbon", "iya", "nne", "sisi", "mzee", "bwana", "shosho", "cucu", "guka", "mwalimu", "daktari",
        "mheshimiwa", "makhulu", "tannie", "oom", "meneer", "mevrou", "bhuti", "malume", "ausi", "abuti",
        "mfundisi", "induna", "kuia", "ratu", "tanty", "nennen", "abuela", "abuelo", "nonna", "nonno", "yiayia",
        "pappou", "babcia", "bubbe", "zayde", "tante", "oncle", "tonton", "tatie", "marraine", "parrain", "mémé",
        "pépé", "abang", "abah", "opah", "ibu", "bà", "ông", "chú", "tinā", "tamā", "tía", "tío", "kokum", "kookum",
        "mushum", "moshum", "nokomis", "mishomis", "opanyin", "togbe", "sarpanch", "numberdar", "nambardar",
        "lambardar", "tehsildar", "chowkidar", "mukhiya", "zamindar", "thanedar", "havildar", "daroga", "maulvi",
        "maulana",
        // the short forms of Malay words of address, and kin words of Twi, Punjabi and the Caribbean
        // beside those above
        "dik", "cik", "tok", "paapa", "paa", "bhenji", "bhainji", "sista", "sistah", "ajee", "nanee",
        // the article Tagalog puts before a person's name ("si Jun"), no part of it
        "si"};
    return words;
}

// Words before a name given to a storm ("Cyclone Gabrielle"), which names nobody.
const std::unordered_set<std::string_view>& stormWords() {
    static const std::unordered_set<std::string_view> words = {"cyclone", "hurricane", "storm", "typhoon", "tornado",
                                                               "tropical", "bushfire", "wildfire"};
    return words;
}

// Nouns after a capitalised word that make it the name of a thing rather than of someone: an
// app's number, a card, a scheme, a festival ("the WhatsApp number", "New Yam festival").
const std::unordered_set<std::string_view>& thingNouns() {
    static const std::unordered_set<std::string_view> words = {
        "app", "apps", "number", "numbers", "reference", "references", "letter", "letters", "account", "card", "cards", "scheme", "schemes", "festival", "festivals",
        "film", "films", "movie", "movies", "page", "website", "site", "portal", "channel", "tablet", "tablets", "pill",
        "pills", "syndrome", "disease", "injection", "injections", "jab", "vaccine", "cream", "inhaler",
        "celebrations", "season", "cyclone", "storm", "hurricane", "payment", "payments", "visa", "visas", "portal",
        "video", "videos", "group", "groups"};
    return words;
}

} // namespace

bool isTitleWord(std::string_view word) { return titleWords().contains(word); }
bool isNonNameTitle(std::string_view word) {
    return word == "mr" || word == "mrs" || word == "ms" || word == "dr" || word == "mx" || word == "sgt" ||
           word == "prof" || word == "rev" || word == "capt" || word == "cpl" || word == "const" || word == "insp";
}
bool isNameParticle(std::string_view word) {
    static const std::unordered_set<std::string_view> particles = {
        "van", "der", "den", "de", "del", "della", "di", "da", "das", "dos", "du", "la", "le",
        "los", "las", "bin", "binti", "binte", "bint", "ibn", "von", "al", "el", "ap"};
    return particles.contains(word);
}
bool isStormWord(std::string_view word) { return stormWords().contains(word); }
bool isThingNoun(std::string_view word) { return thingNouns().contains(word); }

} // namespace vellacord::namewords

namespace vellacord::namewords {

const std::vector<std::vector<std::string_view>>& nameIdioms() {
    static const std::vector<std::vector<std::string_view>> idioms = {
        {"tom", "dick", "and", "harry"}, {"nosy", "parker"}, {"good", "samaritan"}, {"doubting", "thomas"},
        {"peeping", "tom"}, {"smart", "alec"}, {"smart", "aleck"}, {"bob's", "your", "uncle"},
        {"jack", "of", "all", "trades"}, {"even", "stevens"}, {"johnny-come-lately"}, {"plain", "jane"},
        {"average", "joe"}, {"uncle", "sam"}, {"jack", "the", "lad"}, {"lazy", "susan"}, {"dear", "john"},
        {"john", "doe"}, {"jane", "doe"}, {"joe", "bloggs"}, {"joe", "public"}, {"joe", "soap"},
        {"mrs", "grundy"}, {"billy", "no", "mates"}, {"johnny", "foreigner"}, {"sod's", "law"},
        {"murphy's", "law"}, {"bob", "and", "weave"}, {"jack", "and", "jill"}, {"all", "work", "and", "no", "play"}};
    return idioms;
}

} // namespace vellacord::namewords
