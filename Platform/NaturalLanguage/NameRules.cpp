// The context rules of the name-type scheme: which capitalised words are personal, place or
// organisation names, decided from the word lists and the words around them.

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include <unicode/uchar.h>
#include <unicode/utf16.h>

#include "Platform/NaturalLanguage/NLTagger.hpp"
#include "Platform/Text/UnicodeText.hpp"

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
        "cause", "cos", "coz", "hi", "hello", "hey", "bye", "goodbye", "thanks", "thank", "please", "sorry", "welcome", "cheers", "nice",
        "good", "great", "cool", "fine", "awesome", "wow", "god", "gosh", "man", "dude", "guys", "folks", "actually",
        "basically", "anyway", "maybe", "perhaps", "just", "like", "look", "listen", "see", "mean", "know", "first",
        "second", "third", "next", "last", "also", "again", "still", "yet", "even", "only", "really", "very", "honestly",
        "obviously", "apparently", "luckily", "unfortunately", "eventually", "definitely", "absolutely", "literally",
        "gonna", "wanna", "gotta", "kinda", "sorta", "dunno", "innit", "lemme", "gimme", "ya", "yeh", "aye", "nah",
        // "your" and "you" as dialects say them ("yer man")
        "yer", "yous", "youse",
        // interjections and greetings of the Englishes spoken around the world
        "chur", "ora", "howzit", "eish", "hooroo", "crikey", "strewth", "abeg", "haba", "ehen", "ehn", "jare", "oya",
        "ayyo", "aiyo", "arre", "arey", "accha", "achha", "acha", "yaar", "haan", "namaste", "namaskar", "vanakkam",
        "salaam", "salam", "shalom", "jambo", "sawubona", "yebo", "ja", "ag", "ach", "och", "talofa", "vinaka",
        "kumusta", "kamusta", "dumela", "fakaalofa",
        "bula", "faafetai", "fakafetai", "sannu", "ndewo", "karibu", "habari", "ei", "herh", "walao", "alamak",
        "aiyah", "aiyoh", "susmaryosep", "grabe", "naku", "wahala", "aiya", "haiya", "sawa", "sasa",
        // and the greetings, thanks, farewells and exclamations of Swahili, Patois, Pidgin, Tagalog,
        // Irish, Māori, Hindi and Urdu, Spanish, French and Australian speech, with small words
        // of theirs said among English ones
        "kesho", "tafadhali", "kwaheri", "likkle", "haffi", "wha", "nawa", "opo", "dhuit", "haere", "tēnā",
        "shukar", "shukriya", "dhanyavaad", "chalo", "kasam", "gracias", "oye", "órale", "ojalá", "pues", "alors",
        "voilà", "oui", "struth", "dinkum", "fraid", "siddung", "siddown",
        // words of Māori that New Zealand English says of a funeral, a gift and the settlers, and
        // of family, tribe, children and work
        "tangi", "tangihanga", "koha", "pākehā", "pakeha", "whānau", "whanau", "hapū", "hapu", "iwi", "tamariki",
        "mokopuna", "mahi",
        // nationals as speech calls them in the plural
        "brits", "aussies", "kiwis", "yanks", "poms", "pommies", "canucks",
        // words of address among friends, and for a man
        "mate", "bro", "bru", "bruv", "boet", "cuz", "fella", "bloke",
        // and as the Englishes of Ghana, Jamaica, Australia, Sri Lanka, Kenya and Singapore say them
        "chale", "bredda", "bredren", "bredrin", "cobber", "machan", "macha", "msee", "brader", "sah",
        // particles of stress and assent of Tagalog speech
        "talaga", "naman", "kasi", "diba", "pala", "sige",
        // religious expressions
        "inshallah", "insha'allah", "inshaallah", "mashallah", "masha'allah", "alhamdulillah", "subhanallah",
        "bismillah", "wallahi", "wallah", "ameen", "amen", "hallelujah", "alleluia", "hosanna",
        // pronouns, determiners and other function words
        "i", "we", "you", "he", "she", "it", "they", "me", "him", "her", "us", "them", "this", "that", "these", "those",
        "what", "when", "where", "who", "why", "how", "the", "a", "an", "my", "our", "your", "his", "their", "its", "one",
        "two", "three", "there", "here", "after", "before", "since", "until", "while", "every", "each", "all", "some",
        "any", "in", "on", "at", "to", "from", "for", "with", "by", "about", "as", "of", "not", "never", "always",
        "during", "without", "throughout", "despite", "both", "either", "neither", "be",
        "everyone", "everybody", "everything", "nobody", "nothing", "someone", "somebody", "something",
        "i'm", "i've", "i'll", "i'd", "it's", "that's", "he's", "she's", "we're", "you're", "they're", "let's", "there's",
        "here's", "what's", "who's", "i’m", "i’ve", "i’ll", "i’d", "it’s", "that’s", "he’s", "she’s", "we’re", "you’re",
        "they’re", "let’s",
        // the same contractions as a recogniser without apostrophes writes them
        "im", "ive", "youre", "theyre", "thats", "theres", "whats", "dont", "didnt", "doesnt", "cant", "wont",
        "isnt", "wasnt", "couldnt", "wouldnt", "shouldnt", "havent", "hasnt", "aint",
        // the copula and the aspect word of West African Pidgin ("na him", "I dey go")
        "na", "dey",
        // titles of address
        "mr", "mrs", "ms", "dr",
        // days, months, seasons and feasts
        "monday", "tuesday", "wednesday", "thursday", "friday", "saturday", "sunday", "mondays", "tuesdays",
        "wednesdays", "thursdays", "fridays", "saturdays", "sundays", "today", "tomorrow", "yesterday", "tonight",
        "january", "february", "march", "july", "september", "october", "november", "december", "christmas",
        "easter", "ramadan", "eid", "diwali", "hanukkah", "passover", "thanksgiving",
        "halloween", "lent",
        // God as the speakers' other languages call on Him, and words of address to a son or daughter
        "awurade", "onyame", "nyame", "chineke", "olorun", "olodumare", "mungu", "diyos", "dios", "bhagwan",
        "ishwar", "khuda", "jah", "mijo", "mija",
        // and as the dialects of English spell Him in an oath
        "jaysus", "jaysis", "jasus", "lawd", "lawdy", "lordy", "gawd", "jeez", "jeezus",
        // faith and family words that are capitalised without being names
        "lord", "jesus", "christ", "allah", "mum", "mom", "mam", "mammy", "mummy", "mommy", "dad", "daddy", "nan",
        "nana", "gran",
        "granny", "grandma", "grandad", "grandpa", "christian", "christians", "muslim", "muslims", "jewish", "hindu",
        "sikh", "buddhist", "catholic", "protestant", "islam", "islamic", "bible", "quran", "koran",
        "duppy",
        // the other home words for parents and grandparents in the Englishes' regions, and in
        // the Welsh, Irish and French beside them: said alone, they name a relative
        "momma", "mumma", "mamma", "pappy", "poppa", "pops", "pop", "grandmama", "grandpapa", "grandmom",
        "granddad", "granddaddy", "grandaddy", "grampa", "grampy", "gramps", "gramma", "grammy", "granda",
        "grandda", "nanna", "meemaw", "memaw", "mawmaw", "pawpaw", "peepaw", "papaw", "nain", "taid", "mamgu",
        "tadcu", "mémère", "pépère", "mamó", "daideó", "madda", "mada", "fadda", "puppa",
        // roles and things often capitalised in speech
        "prime", "minister", "president", "government", "parliament", "internet", "covid", "corona", "brexit", "phd",
        "gp", "tv", "ceo", "hr", "it", "id", "am", "pm", "a&e", "mp", "ai", "uni", "doctor", "doc", "nurse", "sir", "madam",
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
    // "didn't", "won’t": a verb's contraction.
    if (word.size() > 3 && (word.ends_with("n't") || word.ends_with("n\u2019t"))) return true;
    return nonNames().contains(word) || nationalities().contains(word);
}

// The function words of the English creoles and pidgins (articles, pronouns, prepositions,
// copulas, negators, tense and mood markers) read as the English words they stand for: several
// are spelled like a name ("di", "inna"), and the rules' cues are English ("wid" is "with").
const std::unordered_map<std::string_view, std::string_view>& creoleFunctionWords() {
    static const std::unordered_map<std::string_view, std::string_view> words = {
        {"di", "the"}, {"dat", "that"}, {"dis", "this"}, {"disya", "this"}, {"dem", "them"}, {"mi", "me"},
        {"yuh", "you"}, {"yu", "you"}, {"unu", "you"}, {"oonu", "you"}, {"wi", "we"}, {"im", "him"},
        {"fi", "for"}, {"inna", "in"}, {"pon", "on"}, {"wid", "with"}, {"roun", "round"}, {"ova", "over"},
        {"deh", "is"}, {"seh", "says"}, {"nuh", "no"}, {"neva", "never"}, {"cyaan", "cannot"},
        {"kyaan", "cannot"}, {"haffi", "must"}, {"affi", "must"}, {"mus", "must"}, {"tek", "take"},
        {"mek", "make"}, {"wha", "what"}, {"weh", "where"}, {"wey", "that"}, {"wetin", "what"},
        {"nutten", "nothing"}, {"yah", "here"}, {"mih", "my"}, {"gi", "give"}};
    return words;
}

// Months that are given names too ("April said"): a name only with a clear cue.
bool isMonthName(const std::string& word) {
    static const WordSet words = {"april", "may", "june", "august"};
    return words.contains(word);
}

// Words before which an apostrophe opens a contraction, not a possessive ("They'll", "Who'd").
const WordSet& contractionStems() {
    static const WordSet words = {"i", "you", "he", "she", "it", "we", "they", "who", "what", "where", "when", "why",
                                  "how", "that", "there", "here", "this", "these", "those", "let", "y", "everyone",
                                  "everybody", "someone", "somebody", "nobody", "nothing", "something", "everything"};
    return words;
}

// Acronyms that name a thing rather than an organisation: conditions, money, courses,
// services and papers of everyday life.
const WordSet& thingAcronyms() {
    static const WordSet words = {
        // conditions
        "adhd", "add", "asd", "ptsd", "copd", "ocd", "ibs", "me", "ms", "mnd", "hiv", "aids", "cfs", "pcos", "bpd",
        "tb", "uti", "dvt", "std", "sti", "sad", "gad", "cptsd", "pnd", "ckd", "afib", "ards", "sids", "fasd", "dcd",
        // money
        "isa", "apr", "pin", "iban", "bacs", "chaps", "ccj", "iva", "ppi", "atm", "vat", "paye", "ni", "nic", "iou",
        "sort", "bic", "swift", "dmp", "lisa", "sipp", "aer", "cv", "p45", "p60", "ssp", "smp",
        // courses and qualifications
        "gcse", "gcses", "nvq", "btec", "hnd", "hnc", "esol", "esl", "efl", "tefl", "celta", "pgce", "mba", "msc",
        "ba", "bsc", "ma", "phd", "sats", "ielts", "toefl", "ged", "sat", "act", "ucas", "dbs", "crb", "cscs", "sia",
        "cpd", "ma", "llb", "mphil",
        // services, benefits and papers
        "pip", "esa", "jsa", "dla", "camhs", "iapt", "cbt", "dbt", "emdr", "ehcp", "sen", "send", "senco", "mot",
        "icu", "itu", "nicu", "ae", "a&e", "gp", "gps", "ct", "mri", "ecg", "ivf", "dna", "id", "brp", "ilr", "nino",
        "pdf", "sms", "tv", "dvd", "cd", "usb", "wifi", "sim", "pc", "ok", "asap", "diy", "faq", "rsvp",
        "b&b", "bnb", "hmo", "pa", "ta", "ot", "ssd", "ehc", "lpa", "dols", "dnr", "ppe", "pe", "re", "rs", "ict"};
    return words;
}

// Lower-case nouns that end a run of capitalised words naming a thing, not a name ("Council Tax",
// "Bank Holiday", "Universal Credit").
const WordSet& thingNouns() {
    static const WordSet words = {"tax", "holiday", "holidays", "credit", "benefit", "benefits", "allowance",
                                  "day", "eve", "week", "weekend", "licence", "license", "pass", "card", "account",
                                  "loan", "visa", "permit", "test", "exam", "exams", "certificate", "diploma",
                                  "degree", "levels", "payment", "pension", "grant", "order", "notice"};
    return words;
}

// Other words that are no name on their own but may open one ("Great Ormond Street").
bool isNameModifier(const std::string& word) {
    return nationalities().contains(word) || word == "great" || word == "royal" || word == "national" || word == "good";
}

// Last words of street names ("Green Lanes", "Abbey Road").
const WordSet& streetWords() {
    static const WordSet words = {"street", "road", "lane", "lanes", "avenue", "crescent", "grove", "square",
                                  "gardens", "terrace", "boulevard", "drive", "close", "way", "row", "mews", "parade",
                                  "trace", "highway", "esplanade"};
    return words;
}

// Last words of a building's or an estate's name, which is part of an address: "Ravi Prakash
// Apartments", "Tui Court House", "Rata Housing Estate", "Kopu Motor Camp".
bool isBuildingWord(const std::string& word) {
    static const WordSet words = {"apartments", "apartment", "residency", "flats", "towers", "mansions", "villas",
                                  "layout", "camp", "estate", "house", "lodge", "building", "complex", "enclave"};
    return words.contains(word);
}

// Words that stand before a name as its title; they are not part of the name.
const WordSet& titles() {
    static const WordSet words = {"mr", "mrs", "ms", "miss", "mx", "dr", "doctor", "prof", "professor", "sir", "dame",
                                  "lady", "lord", "father", "fr", "sister", "brother", "aunt", "auntie", "aunty", "uncle", "rev",
                                  "reverend", "pastor", "imam", "rabbi", "nurse", "officer", "detective", "judge",
                                  "captain", "sergeant", "corporal", "councillor", "cllr", "coach", "mister", "saint",
                                  "sheikh",
                                  "magistrate", "barrister", "advocate", "constable", "inspector", "bishop",
                                  "deacon", "matron", "madam",
                                  // the other titles of the churches' clergy and offices
                                  "vicar", "parson", "curate", "deaconess", "archdeacon", "archbishop", "monsignor",
                                  "evangelist", "apostle", "prophetess",
                                  // honorifics of South Asia, West Africa, the Pacific and the Muslim world
                                  "shri", "shree", "shrimati", "smt", "srimati", "thirumathi",
                                  "alhaji", "alhaja", "hajia", "hajiya", "mallam", "malam", "ustaz",
                                  "ustaza", "whaea", "koro", "matua", "puan", "encik", "cik", "gogo", "mkhulu",
                                  "datuk", "dato", "sahib", "pandit", "swami", "guru", "chief", "faifeau",
                                  "sardar", "sardarni",
                                  // police and military ranks said by their letters
                                  "ds", "dc", "di", "dci", "dsu", "sgt", "insp", "cpl", "lt", "capt", "col", "faifekau", "kuya",
                                  "manang", "manong", "tita", "tito", "lola", "lolo",
                                  // abbreviated titles of the law, engineering and the forces
                                  "atty", "engr", "supt", "maj", "mdm",
                                  // kin words and terms of respect said before a name or for one, in the
                                  // languages beside the Englishes of South Asia, Southeast Asia, Africa, the
                                  // Pacific and the Caribbean, and of families from elsewhere; those that are
                                  // given names as often (Nana, Baba) stay out
                                  "bhaiya", "chachi", "mausi", "phuppo", "phupho", "khala", "khalu", "tayi",
                                  "dada", "dado", "nano", "chachu", "taya", "phupha", "phuphi", "mamu", "mami",
                                  "baji", "apa", "aji", "appa", "amma", "akka", "thambi", "thatha", "paati", "ammi", "abbu",
                                  "sahab", "bhabhi", "jiju", "pakcik", "makcik", "kakak", "adik", "nenek",
                                  "atuk", "datin", "hajjah", "cikgu", "bapak", "ninang", "ninong", "nanay",
                                  "tatay", "itay", "kagawad", "kapitan", "kap", "aling", "maame", "wofa", "opanin",
                                  "egbon", "iya", "nne", "sisi", "mzee", "bwana", "shosho", "cucu", "guka",
                                  "mwalimu", "daktari", "mheshimiwa", "makhulu", "tannie", "oom", "meneer", "mevrou",
                                  "bhuti", "malume", "ausi", "abuti", "mfundisi", "induna", "kuia", "ratu", "tanty",
                                  "nennen", "abuela", "abuelo", "nonna", "nonno", "yiayia", "pappou", "babcia",
                                  "bubbe", "zayde",
                                  // and of French families
                                  "tante", "oncle", "tonton", "tatie", "marraine", "parrain", "mémé", "pépé",
                                  // the offices of South Asian villages, revenue and police, and of the mosque
                                  "sarpanch", "numberdar", "nambardar", "lambardar", "tehsildar", "chowkidar",
                                  "mukhiya", "zamindar", "thanedar", "havildar", "daroga", "maulvi", "maulana",
                                  // of Malay, Vietnamese, Samoan, Spanish, Cree and Ojibwe, Akan and Ewe families
                                  "abang", "abah", "opah", "ibu", "bà", "ông", "chú", "tinā", "tamā", "tía", "tío",
                                  "kokum", "kookum", "mushum", "moshum", "nokomis", "mishomis", "opanyin", "togbe",
                                  // short Malay forms of address, kin words of Twi, Punjabi and the Caribbean,
                                  // and the article Tagalog puts before a person's name
                                  "dik", "tok", "paapa", "paa", "bhenji", "bhainji", "sista", "sistah", "ajee",
                                  "nanee", "si",
                                  // kin words of Afrikaans, Malay, Malayalam and Tamil, Hindi and Urdu, Swahili
                                  // and Luganda families, and their words for the lawyer and the doctor
                                  "sussie", "emak", "ammamma", "ammachi", "ammumma",
                                  "appachan", "appooppan", "ammooma", "bibi", "beta", "beti", "dadu", "nanu",
                                  "wakili", "musawo", "ssebo", "nnyabo", "shangazi", "mjomba",
                                  // forms of address of Tagalog and Hindi speech
                                  "mang", "saheb"};
    return words;
}

// A title with the honorific "-ji" run onto it ("Guruji", "Doctorji") is one too.
bool isTitleWithJi(const std::string& base) {
    return base.size() > 4 && base.ends_with("ji") && titles().contains(base.substr(0, base.size() - 2));
}

// The words that say whose something is: "my", "their".
const WordSet& ownerWords() {
    static const WordSet words = {"my", "our", "his", "her", "your", "their"};
    return words;
}

// "that's" as it is written out: with a straight or a curly mark, or none.
bool isThatsWord(const std::string& lower) {
    return lower == "that's" || lower == "thats" || lower == "that\xE2\x80\x99s";
}

// The verbs that give a name: "they call her", "we named him".
const WordSet& namingVerbs() {
    static const WordSet words = {"call", "calls", "called", "calling", "named", "name", "names"};
    return words;
}

// "watched X": a verb of watching, as a screen is.
bool isWatchVerb(const std::string& word) {
    return word == "watch" || word == "watches" || word == "watched" || word == "watching";
}

// The words that bound a time by what is waited for: "after X", "until X".
const WordSet& waitedForWords() {
    static const WordSet words = {"after", "before", "till", "until", "since"};
    return words;
}

// The days of the week.
const WordSet& weekdays() {
    static const WordSet words = {"monday", "tuesday", "wednesday", "thursday", "friday", "saturday", "sunday"};
    return words;
}

// The sounds of a speaker's hesitation.
const WordSet& hesitations() {
    static const WordSet words = {"um", "uh", "er", "erm"};
    return words;
}

// Articles, possessives and pronouns that open a verb's object ("sold the car", "beat them").
const WordSet& objectOpeners() {
    static const WordSet words = {"the", "a", "an", "my", "our", "their", "your", "it", "them", "this", "that"};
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
                                  "thank", "thanks", "hi", "hello", "bye", "hit", "punched", "kicked", "slapped",
                                  "pushed", "threatened", "attacked", "warned", "blamed"};
    return words;
}

// Verbs of getting in touch said as a request before the person's name ("Ring Ana Silva",
// "Text Dev"); several are surnames too.
bool isContactImperative(const std::string& word) {
    static const WordSet words = {"ring", "call", "phone", "text", "email", "message", "ask", "tell", "try", "contact",
                                  "reach"};
    return words.contains(word);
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
    static const WordSet words = {"said", "says", "saying", "telling", "told", "asked", "replied", "thinks", "thought", "knows", "knew",
                                  "called", "rang", "texted", "emailed", "phoned", "wants", "wanted", "helped",
                                  "drove", "picked", "cooked", "died", "taught", "married", "noticed", "loves",
                                  "loved", "reckons", "reckoned", "promised", "admitted", "explained", "laughed", "cried",
                                  "swore", "testified", "lied", "screamed"};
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
        "studios", "media", "news", "times", "post", "herald", "guardian", "telegraph", "co", "gmbh", "aid", "advice",
        "relief", "alliance", "rescue", "coalition", "bureau", "renters", "tenants", "mission", "appeal", "league",
        "health", "sons", "associates", "lettings", "travels", "tours", "contracting", "law", "legal", "unit",
        "parish", "consultants", "initiative", "ventures", "builders", "enterprises", "outreach", "hub",
        "collective", "resettlement", "lawyers", "advocates", "attorneys", "collegiate", "electronics",
        "provisions", "wholesalers", "haulage", "trucking", "orchards", "exports", "processors", "assembly",
        "assemblies", "tabernacle", "fellowship", "ministries", "congregation", "shelter", "refuge", "polyclinic",
        "poultry", "diagnostics", "logistics", "freight", "foods", "farms", "packers", "realty", "autos", "imaging",
        "spares", "tyres", "developers", "stores", "traders", "textiles", "hardware", "works", "plastics", "mall", "market", "lab",
        // the same heads in the other languages of the speakers
        "casa", "iglesia", "centro", "hogar", "fundación", "fundacion", "clínica", "kendra", "avocats"};
    return words;
}

// The kinds of business and service a place of work is named after: "the settlement agency",
// "the care home", "the café by the station".
const WordSet& businessNouns() {
    static const WordSet words = {"consultancy", "firm", "solicitors", "shop", "store", "pharmacy", "restaurant",
                                  "café", "cafe", "bakery", "garage", "salon", "factory", "plant", "home", "support",
                                  "pub", "tavern", "bar", "hotel", "supermarket", "warehouse", "mob", "chambers", "organisation",
                                  "organization", "ngo", "provider"};
    return words;
}

// A word that ends an organisation's or a business's name: "Trust", "shop".
bool isBusinessWord(const std::string& base) { return organizationWords().contains(base) || businessNouns().contains(base); }

// The kinds that name a school or hospital on their own: "Ridgeway High", "Etobicoke General".
bool isInstitutionKind(const std::string& base) {
    static const WordSet kinds = {"high", "primary", "secondary", "elementary", "general", "regional",
                                  "private", "memorial", "infirmary", "public"};
    return kinds.contains(base);
}

// Articles of the region's own languages that open a body's or a place's name ("Te Whare
// Ora", "An Post"); no person's name opens with one said mid-sentence.
bool isNameArticle(const std::string& word) {
    static const WordSet words = {"te", "ngā", "nga", "an"};
    return words.contains(word);
}

// Trades whose shop is named by the trade: "the chemist", "the newsagent's".
bool isShopTrade(const std::string& word) {
    return word == "chemist" || word == "newsagent" || word == "butcher" || word == "grocer" || word == "bakery";
}

// What somebody from a place of work or help does for the speaker ("came", "rang") and the
// word after it that points at the speaker ("came with me", "rang me", "drove us").
const WordSet& comingDeeds() {
    static const WordSet words = {"came", "helped", "rang", "called", "drove", "took", "phoned", "visited"};
    return words;
}
const WordSet& towardsSpeaker() {
    static const WordSet words = {"to", "with", "me", "us", "my", "round", "over", "out"};
    return words;
}

// "he", "she" and their contractions: the pronouns that take a person's name up.
bool isHeOrShe(const std::string& word) {
    return word == "he" || word == "she" || word == "he's" || word == "she's" || word == "he’s" || word == "she’s";
}

// Kin nouns after "the X": "the Okafor boys", "the Tavake family".
const WordSet& familyNouns() {
    static const WordSet words = {"boys", "brothers", "sisters", "girls", "family", "twins", "clan", "cousins"};
    return words;
}

// Lower-case words just before a name that say it is an organisation ("worked for", "job at").
const WordSet& organizationCueVerbs() {
    static const WordSet words = {"work", "works", "worked", "working", "job", "employed", "hired", "volunteer",
                                  "volunteered", "volunteering", "placement", "internship", "apprenticeship",
                                  "contract", "shift", "shifts", "applied", "joined", "join", "shares", "interview",
                                  "played", "plays", "play", "playing", "signed", "studies", "studied", "study",
                                  "studying", "supported", "supports", "support", "supporting", "trained", "trains",
                                  "training", "donated", "donate", "donates"};
    return words;
}

// Verbs of working for somebody that are no cue on their own ("drove Sam home"), only before
// "for" ("I drive for Deliveroo", "drove a lorry for Maersk").
const WordSet& workForVerbs() {
    static const WordSet words = {"drive", "drives", "drove", "driving", "deliver", "delivers", "delivered",
                                  "delivering", "clean", "cleans", "cleaned", "cleaning", "ride", "rides", "riding"};
    return words;
}

// Lower-case words that join the words of one name ("University of Leeds", "Ludwig van Beethoven").
const WordSet& connectors() {
    static const WordSet words = {"of", "de", "da", "das", "do", "dos", "del", "della", "di", "van", "von", "der",
                                  "den", "la", "le", "du", "bin", "ibn", "bint", "binti", "al", "el", "y", "upon", "on", "the",
                                  "ap"};
    return words;
}

const WordSet& acronymPlaces() {
    static const WordSet words = {"uk", "us", "usa", "uae", "drc", "prc"};
    return words;
}

// Words after a possessive that say the possessive is an eponym ("Parkinson's disease").
const WordSet& eponymNouns() {
    static const WordSet words = {"disease", "syndrome", "disorder", "law", "palsy", "sarcoma", "lymphoma",
                                  "phenomenon", "sign", "ulcer", "contracture", "chorea", "dementia", "cyst",
                                  "effect", "principle", "theorem", "reflex", "test", "scale", "procedure"};
    return words;
}

// A medical term by its ending ("thyroiditis", "neuropathy", "fibromyalgia"): a possessive
// before it is a condition's eponym.
bool isConditionWord(const std::string& word) {
    static constexpr std::string_view endings[] = {"itis", "osis", "oma", "pathy", "emia", "aemia", "algia",
                                                   "plegia", "trophy", "taxia", "penia", "ectomy"};
    if (word.size() < 6) return false;
    for (const auto ending : endings)
        if (word.ends_with(ending)) return true;
    return false;
}

// Feasts and holy days, which are no names: a word joined to one by "and" or "or" is one
// too ("Diwali and Onam").
const WordSet& feasts() {
    static const WordSet words = {"christmas", "easter", "ramadan", "eid", "diwali", "hanukkah", "passover",
                                  "thanksgiving", "halloween", "lent", "navratri", "vaisakhi", "baisakhi", "holi",
                                  "pentecost", "advent", "epiphany", "rosh", "yom", "kwanzaa", "nowruz", "purim",
                                  // and the other spellings and feasts of South and Southeast Asia
                                  "deepavali", "divali", "ramzan", "ramazan", "onam", "pongal", "lohri", "dussehra",
                                  "dasara", "ugadi", "thaipusam", "vesak", "wesak",
                                  // the Hindu, Muslim, Sikh and Jewish calendars' other days, the Caribbean's,
                                  // Aotearoa's, the Americas' and East Asia's
                                  "chaturthi", "janmashtami", "shivratri", "muharram", "ashura", "mawlid",
                                  "gurpurab", "sukkot", "shavuot", "phagwah", "matariki", "juneteenth",
                                  "nochebuena", "songkran", "chuseok", "qingming", "hogmanay", "candlemas",
                                  "michaelmas", "raya"};
    return words;
}

// Nouns of worship and feasting after a capitalised word that make it the feast's or the
// faith's name: "for Jumat prayer", "the Onam celebrations", "Sunday service".
const WordSet& observanceNouns() {
    static const WordSet words = {"prayer", "prayers", "service", "services", "celebration", "celebrations",
                                  "festival", "festivities", "feast", "holiday", "holidays", "mass", "fast",
                                  "fasting", "vigil", "procession", "puja", "pooja", "worship", "day", "eve", "night"};
    return words;
}

// Words said to the listener: "doctor", "sir", and "Your Worship" with its noun.
bool isAddressWord(const std::string& word) {
    static const WordSet words = {"doctor", "sir", "madam", "ma'am", "maam", "officer", "nurse", "judge", "sister",
                                  "brother", "pastor", "madame", "mister", "boss",
                                  // a holy name called on: "X, Lord, the line was long"
                                  "lord", "god", "jesus", "christ"};
    return words.contains(word);
}
bool isAddressHonour(const std::string& word) {
    static const WordSet words = {"worship", "honour", "honor", "lordship", "ladyship", "excellency", "majesty",
                                  "highness", "lord", "lady"};
    return words.contains(word);
}

// Verbs of using a car-hire or delivery service by its brand: "driving Uber", "ordered Deliveroo".
const WordSet& serviceVerbs() {
    static const WordSet words = {"drive", "drives", "drove", "driving", "driven", "order", "ordered", "ordering",
                                  "booked", "book", "booking", "ride", "riding", "rode"};
    return words;
}

// Past participles after which "by" names who did it: "represented by", "seen by".
const WordSet& agentParticiples() {
    static const WordSet words = {"represented", "interviewed", "seen", "examined", "assessed", "treated", "helped",
                                  "sponsored", "raised", "adopted", "visited", "referred", "arrested", "charged",
                                  "questioned", "supported", "accompanied", "defended", "met", "married",
                                  "employed", "hired", "fired", "attacked", "assaulted", "threatened", "followed",
                                  "delivered", "operated", "taught", "trained", "mentored", "abused", "reported"};
    return words;
}

// Verbs of having and catching before a possessive that stands alone: a condition named after
// somebody ("had Parkinson's for years", "diagnosed with Crohn's").
const WordSet& conditionVerbs() {
    static const WordSet words = {"had", "has", "have", "having", "got", "gets", "get", "with", "developed",
                                  "diagnosed", "suffers", "suffered", "suffering"};
    return words;
}

// Jobs and roles: "a barista at Costa", "the receptionist", "was my foreman".
const WordSet& roleNouns() {
    static const WordSet words = {
        "manager", "engineer", "barista", "cleaner", "driver", "chef", "cook", "cashier", "assistant", "volunteer",
        "apprentice", "trainee", "intern", "porter", "receptionist", "director", "consultant", "analyst",
        "developer", "programmer", "accountant", "officer", "clerk", "waiter", "waitress", "student", "member",
        "lecturer", "foreman", "labourer", "builder", "carpenter", "electrician", "plumber", "mechanic", "guard",
        "secretary", "administrator", "coordinator", "organiser", "organizer", "advisor", "adviser", "pharmacist",
        "technician", "researcher", "scientist", "designer", "translator", "interpreter", "chaplain", "cook",
        "dinner", "keyworker", "worker", "teacher", "tutor", "nurse", "doctor", "midwife", "carer", "boss",
        "supervisor", "employee", "staff", "physio", "paralegal", "advocate"};
    return words;
}

// Lower-case words after "the X" that make X the body they serve or work for: "the X nurse",
// "the X emergency department".
bool isDepartment(const std::string& word) {
    return word == "emergency" || word == "ward" || word == "casualty" || word == "maternity" ||
           word == "outpatients" || word == "clinic";
}
bool servesBody(const std::string& word) {
    return roleNouns().contains(word) || businessNouns().contains(word) || isDepartment(word) || word == "team";
}

// What a person is said to be after "X is" or "X was": "my youngest", "the first one", "her surname".
bool isNumberWord(const std::string& word) {
    static const WordSet numbers = {"two", "three", "four", "five", "six", "seven", "eight", "nine", "ten",
                                    "eleven", "twelve", "thirteen", "fourteen", "fifteen", "sixteen", "seventeen",
                                    "eighteen", "nineteen", "twenty", "thirty", "forty", "fifty", "sixty",
                                    "seventy", "eighty", "ninety", "hundred"};
    return numbers.contains(word);
}

bool isPersonPredicate(const std::string& word) {
    static const WordSet words = {"one", "youngest", "eldest", "oldest", "surname", "name", "nickname", "twins",
                                  "twin", "brothers", "sisters", "kids", "children", "child", "born", "friends",
                                  "neighbours", "cousins", "grandchildren", "godmother", "godfather", "best"};
    return words.contains(word) || isNumberWord(word) || personNouns().contains(word) || roleNouns().contains(word);
}

// Verbs that mostly have a person as their subject: "Autumn works nights", "Comfort runs the group".
const WordSet& animateVerbs() {
    static const WordSet words = {
        "works", "worked", "lives", "lived", "runs", "ran", "plays", "played", "drives", "drove", "sells", "sold",
        "found", "fixed", "came", "comes", "went", "goes", "got", "gets", "used", "looked", "looks", "moved",
        "studies", "studied", "sings", "sang", "sent", "gave", "brought", "bought", "paid", "met", "visited",
        "stayed", "cooks", "teaches", "speaks", "spoke", "sat", "walked", "talked", "wrote", "writes", "cares",
        "liked", "likes", "hated", "hates", "smiled", "shouted", "showed", "took", "takes", "made", "makes",
        "left", "grew", "became", "joined", "started", "finished", "ended", "stood", "believed", "agreed",
        "refused", "decided", "managed", "tried", "looked", "waited", "turned", "sits", "feels", "felt",
        "translated", "babysat", "sorted", "organised", "organized", "introduced", "invited", "rescued", "shared", "shares", "visits", "raised", "raises", "fed", "feeds", "carried", "hugged", "held",
        "holds", "listened", "listens", "prayed", "prays", "remembers", "remembered", "understood", "understands",
        "arrived", "arrives", "testified", "signed", "smokes", "drinks", "slept", "sleeps", "laughs", "cries",
        "stole", "saw", "sees", "heard", "hears", "hit", "punched", "kicked", "attacked", "threatened", "handles"};
    return words;
}

// Finite verbs after which a modal such as "will" is a name ("Will was there").
const WordSet& auxiliaryVerbs() {
    static const WordSet words = {"was", "is", "has", "had", "does", "did", "wasn't", "isn't", "hasn't", "hadn't"};
    return words;
}

// Nouns after "X is" or "X was" that make X a thing: a feast, a medicine, an app.
const WordSet& thingPredicateNouns() {
    static const WordSet words = {"festival", "holiday", "celebration", "feast", "ceremony", "tradition", "medicine",
                                  "medication", "drug", "tablet", "pill", "injection", "vaccine", "app", "website",
                                  "brand", "product", "storm", "cyclone", "hurricane", "disease", "condition",
                                  "illness", "religion", "dance", "dish", "food", "song", "film", "game", "sport",
                                  "time", "season", "month", "week", "weekend", "day", "holidays", "deal",
                                  "event", "occasion", "thing", "custom", "card", "show", "programme", "program",
                                  "channel", "phone", "car"};
    return words;
}

// Verbs that take a medicine as their object.
const WordSet& medicineVerbs() {
    static const WordSet words = {"take", "takes", "taking", "took", "prescribed", "prescribe", "prescribes",
                                  "prescribing", "inject", "injected", "injecting", "swallow", "swallowed",
                                  "overdosed", "dispensed"};
    return words;
}

// Nouns of a medicine's form and dose ("a course of", "Syndopa tablets").
const WordSet& doseNouns() {
    static const WordSet words = {"course", "dose", "doses", "dosage", "tablets", "tablet", "pills", "pill",
                                  "capsules", "capsule", "mg", "milligrams", "milligram", "microgram", "micrograms",
                                  "mcg", "ml", "units", "syrup", "drops", "ointment", "inhaler", "packet", "packets",
                                  "box", "bottle", "strip", "sachet",
                                  "patches", "patch", "injections", "injection", "sachets", "prescription",
                                  "salts", "cream", "balm", "lotion", "gel", "powder"};
    return words;
}

// Greetings of two words whose first is also a name ("Kia ora").
bool isGreeting(const std::string& first, const std::string& second) {
    static const std::unordered_map<std::string_view, std::string_view> greetings = {
        {"ora", "kia"}, {"kaha", "kia"}, {"koe", "tena"}, {"koutou", "tena"}, {"sri", "sat"},
        {"kaaro", "e"}, {"kaale", "e"}, {"salaam", "as"}, {"alaikum", "salaam"}};
    const auto found = greetings.find(second);
    return found != greetings.end() && (found->second == first || (second == "alaikum" && first == "assalamu"));
}

// The verbs of an organisation that acts ("Mind paid for the sessions", "Scope sent someone").
const WordSet& organizationActs() {
    static const WordSet words = {"paid", "pays", "sent", "sends", "told", "helped", "helps", "referred", "funded",
                                  "funds", "offered", "offers", "gave", "gives", "run", "runs", "called", "rang",
                                  "phoned", "wrote", "emailed", "texted", "found", "provided", "provides", "supported"};
    return words;
}

// Verbs of going somewhere: a name after them and "to" is a place ("we drove to Reading").
const WordSet& motionVerbs() {
    static const WordSet words = {
        "went", "go", "goes", "going", "gone", "came", "come", "comes", "coming", "moved", "move", "moves", "moving",
        "drove", "drive", "driving", "flew", "fly", "flying", "travelled", "traveled", "travel", "travelling",
        "traveling", "headed", "heading", "head", "emigrated", "emigrate", "returned", "return", "returning",
        "walked", "walk", "walking", "ran", "run", "running", "relocated", "sailed", "cycled", "hitchhiked",
        "escaped", "fled", "migrated", "commuted", "commute", "transferred", "posted", "deported", "sent",
        "evacuated", "climbed", "climb", "climbing", "hiked", "hike"};
    return words;
}

// Little words between a verb of motion and "to" ("went back to", "drove down to").
bool isMotionParticle(const std::string& word) {
    static const WordSet words = {"up", "down", "back", "over", "out", "across", "away", "off", "round", "around",
                                  "on", "home", "all", "straight", "right"};
    return words.contains(word);
}

// Vehicles: "got the coach to Kingston".
bool isVehicle(const std::string& word) {
    static const WordSet words = {"bus", "coach", "train", "plane", "ferry", "flight", "boat", "tube", "taxi", "cab",
                                  "lift", "ride", "ship", "metro", "tram"};
    return words.contains(word);
}

// Words that make a run of capitalised words a river, lake, mountain or other natural place:
// before it ("Lake Victoria", "River Tay", "Mount Kenya") or after it ("Zambezi River").
bool isNaturalPlaceHead(const std::string& word) {
    static const WordSet words = {"lake", "loch", "lough", "llyn", "mount", "mt", "river", "isle", "cape", "glen",
                                  "mountains", "mountain", "hills", "valley", "falls", "island", "islands", "isles",
                                  "bay", "sea", "ocean", "gulf", "peninsula", "desert", "canal", "estuary", "fjord",
                                  "coast", "strait", "volcano"};
    return words.contains(word);
}

// Last words of a built place's name: "Tawa Bridge", "Jersey Heights", "Bondi Beach".
bool isPlaceEnd(const std::string& word) {
    static const WordSet words = {"bridge", "heights", "junction", "beach", "harbour", "harbor", "creek", "springs",
                                  "wharf", "quay"};
    return words.contains(word);
}

// Last words of places' names that are surnames too ("Hill", "Side"): read so only in text
// without capitals, after a place's preposition.
bool isCaselessPlaceEnd(const std::string& word) {
    static const WordSet words = {"side", "end", "hill", "vale", "pass", "town", "grove", "wood", "green", "hollow",
                                  "walk", "gully"};
    return isPlaceEnd(word) || words.contains(word);
}

// Last words of a locality's name that are ordinary words too ("Park", "Flats", "North"): read
// so only in text without capitals, after a word no dictionary holds.
bool isLocalityEnd(const std::string& word) {
    static const WordSet words = {"ridge", "gardens", "village", "estate", "layout", "cross", "crossing", "flats",
                                  "flat", "falls", "hills", "glen", "extension", "park", "square", "valley", "plain",
                                  "plains", "point", "upper",
                                  "lower", "north", "south", "east", "west", "central"};
    return words.contains(word);
}

// Words that open a locality's name before a word no dictionary holds ("north granton", "lake
// orrin", "little aleppo").
bool isLocalityOpener(const std::string& word) {
    static const WordSet words = {"north", "south", "east", "west", "upper", "lower", "little", "new", "old",
                                  "lake", "glen", "port", "fort", "mount"};
    return words.contains(word);
}

// Abbreviations standing before a place name ("St. Albans", "Mt. Kenya", "Ft. Worth").
bool isPlaceAbbreviation(const std::string& word) {
    if (word.size() > 3) return false;
    static const WordSet words = {"st", "ste", "mt", "ft", "pt"};
    return words.contains(word);
}

// Words before a place that a place name stands in without "the" being an organisation
// ("swim in the Thames", "along the Danube").
bool isPlacePrepositionBeforeThe(const std::string& word) {
    static const WordSet words = {"in", "on", "near", "along", "across", "crossed", "cross", "by", "over", "down",
                                  "up", "into", "beside", "alongside", "past", "to"};
    return words.contains(word);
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
    bool acronymPlural = false;
    std::u16string gapBefore;  // the text between the previous word and this one
};

constexpr char16_t severalMarks = 0xFFFF;

// The one character other than white space between two words: 0 when there is none, and
// severalMarks when there are more.
char16_t onlyMark(const std::u16string& gap) {
    char16_t mark = 0;
    for (const char16_t c : gap) {
        if (c == u' ' || u_isUWhiteSpace(c)) continue;
        if (mark != 0) return severalMarks;
        mark = c;
    }
    return mark;
}

// Words of one name may be separated by a space, a hyphen or an ampersand.
bool joins(const std::u16string& gap) {
    const char16_t mark = onlyMark(gap);
    return mark == 0 || mark == u'-' || mark == u'&' || mark == u'\u2010' || mark == u'\u2011' || mark == u'\'' ||
           mark == u'\u2019';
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

// "said, 'Come on now'": a single quotation mark after a space opens what is quoted, which
// starts as a sentence does; one straight after a word is an apostrophe or closes a quotation.
bool opensQuotation(const std::u16string& gap) {
    if (gap.empty() || !(gap.back() == u'\'' || gap.back() == u'\u2018')) return false;
    return gap.size() == 1 || gap[gap.size() - 2] == u' ' || u_isUWhiteSpace(gap[gap.size() - 2]);
}

enum class Strength { none, weak, strong };

struct Evidence {
    const NameGazetteer::Entry* entry = nullptr;
    bool nonName = false;
    bool common = false;
    bool proper = false;
    bool person = false;
    bool curated = false;
    bool people = false;  // a language, people or nationality that is also a reviewed given name
    bool unknown = false;  // in no list (the spoken-word counts aside)
};

// Determiners before which a capitalised word is a thing ("my PIN", "an ISA").
bool isDeterminer(const std::string& word) {
    static const WordSet words = {"a", "an", "my", "your", "his", "her", "our", "their", "its", "this", "that",
                                  "every"};
    return words.contains(word);
}

// Small words that never stand for a thing possessed ("Parkinson's for years").
bool isFunctionWord(const std::string& word) {
    static const WordSet words = {"for", "since", "and", "or", "but", "at", "in", "now", "too", "as", "when", "so",
                                  "which", "that", "then", "after", "before", "until", "by", "from", "or", "is",
                                  "was", "again", "already", "though", "all", "because", "like", "too", "there"};
    return words.contains(word);
}

// Prepositions at which a place is not a destination: "in Rio", "near Brecon".
bool isStaticPlacePreposition(const std::string& word) {
    static const WordSet words = {"in", "near", "outside", "around", "from"};
    return words.contains(word);
}

// Words after which an ordinary word with a capital names an organisation ("went to Shelter").
bool organizationPrepositions(const std::string& word) {
    static const WordSet words = {"to", "from", "for", "with", "at", "joined", "contacted", "phoned", "rang",
                                  "contact"};
    return words.contains(word);
}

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
        sentences.setString(text);
        const auto sentenceRanges = sentences.tokens();
        std::size_t sentence = 0;
        std::size_t previousEnd = 0;
        for (std::size_t i = 0; i < ranges.size(); ++i) {
            Word word;
            const auto range = ranges[i];
            word.text = text.substring(range);
            word.lower = lowercased(word.text);
            word.base = word.lower;
            for (const std::string_view suffix : {std::string_view("'s"), std::string_view("’s")}) {
                if (word.base.size() > suffix.size() + 1 && word.base.ends_with(suffix)) {
                    word.base.resize(word.base.size() - suffix.size());
                    word.possessive = true;
                }
            }
            // "Perthes' disease", "the Joneses' house": a plural's possessive.
            for (const std::string_view suffix : {std::string_view("s'"), std::string_view("s’")}) {
                if (!word.possessive && word.base.size() > suffix.size() + 2 && word.base.ends_with(suffix)) {
                    word.base.resize(word.base.size() - suffix.size() + 1);
                    word.possessive = true;
                }
            }
            // "They'll", "Who'd", "Y'all": a pronoun's contraction counts as the pronoun.
            if (const auto at = word.base.find_first_of("'\xE2"); at != std::string::npos && at > 0) {
                const std::string stem = word.base.substr(0, at);
                if (contractionStems().contains(stem)) {
                    word.base = stem == "y" ? "you" : stem;
                    word.possessive = false;
                }
            }
            word.gapBefore = text.utf16().substr(previousEnd, range.location >= previousEnd ? range.location - previousEnd : 0);
            classifyCharacters(range, word);
            while (sentence < sentenceRanges.size() && sentenceRanges[sentence].end() <= range.location) ++sentence;
            const bool firstOfSentence = sentence < sentenceRanges.size() && sentenceRanges[sentence].location <= range.location &&
                                         (i == 0 || ranges[i - 1].location < sentenceRanges[sentence].location);
            word.sentenceStart = i == 0 || firstOfSentence || endsClause(word.gapBefore);
            // "said, 'Come on now'": a quotation of more than one word starts as a sentence does;
            // "shouted 'Grace!'" quotes a word.
            if (!word.sentenceStart && opensQuotation(word.gapBefore)) {
                const auto after = text.utf16().substr(range.end(), 2);
                word.sentenceStart = after.find_first_of(u"'\u2019") == std::u16string::npos;
            }
            // "R. K. Malhotra": an initial's full stop ends no sentence before a capitalised word.
            const bool initial = i > 0 && words_[i - 1].text.size() == 1 && words_[i - 1].letters &&
                                 word.text.size() > 0 && word.capitalised;
            if (i > 0 && words_[i - 1].capitalised && onlyMark(word.gapBefore) == u'.' &&
                (isPlaceAbbreviation(words_[i - 1].lower) || initial)) {
                word.sentenceStart = false;  // "St. Albans"
                word.gapBefore.assign(1, u' ');
            }
            previousEnd = range.end();
            words_.push_back(std::move(word));
        }
        readCreoleFunctionWords();
        markCaselessNames();
        if (!caseless_) markLowercaseNamesAfterRelatives();
        else markCaselessNamesAfterRelatives();
        if (caseless_) markNameBeforeApposedRole();
        if (caseless_) markNamesSaidToBeARole();
    }

    std::vector<NLTag> run() {
        std::size_t i = 0;
        while (i < words_.size()) {
            if (i < organizationThrough_) {
                i = organizationThrough_;
                continue;
            }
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
                while (after < words_.size() && joins(words_[after].gapBefore) && (isConnector(after) || isHyphenJoint(after)))
                    ++after;
                if (after > end && after < words_.size() && joins(words_[after].gapBefore) && continuesName(after)) {
                    end = after + 1;
                    continue;
                }
                break;
            }
            decide(i, end);
            i = end;
        }
        // What markCaselessWorkplaces read as a place of work or help is one, wherever it is gone to.
        for (const auto& [first, last] : caselessOrganizations_)
            for (std::size_t m = first; m < last; ++m) tags_[m] = NLTag::organizationName;
        // And a place the lists hold where speech went to it without a preposition is that place.
        for (const auto& [first, last] : caselessPlaces_)
            for (std::size_t m = first; m < last; ++m)
                if (!connectors().contains(words_[m].lower)) tags_[m] = NLTag::placeName;
        for (const auto& [first, last] : caselessHyphenedTowns_)
            for (std::size_t m = first; m < last; ++m) tags_[m] = NLTag::placeName;
        // Somebody given or told something is no place the "to" went to, nor one named after a place.
        for (const std::size_t k : peopleNotPlaces_)
            if (tags_[k] == NLTag::placeName) tags_[k] = NLTag::personalName;
        tagCaselessPeople();
        linkCoordinatedPeople();
        readNamesBySlot();
        if (caseless_) linkCaselessNamePairs();
        linkRepeatedMentions();
        if (caseless_) linkCaselessRepeats();
        if (caseless_) linkCaselessRepeatsInPersonSlots();
        if (caseless_) linkCaselessNamesAcrossAnd();
        if (caseless_) linkCaselessCorrectedNames();
        if (caseless_) tagCaselessSurnameParticles();
        if (caseless_) readCaselessNamesInSureSlots();
        readHalvesAndInitialsOfNames();
        if (caseless_) dropNamesAfterArticles();
        if (caseless_) dropShortRareNames();
        if (caseless_) dropSpelledAcronyms();
        if (caseless_) dropCaselessWatchedStreets();
        if (caseless_) dropCaselessMedicinesJoinedByAnd();
        if (caseless_) dropCaselessOccasionsAfterTimeWords();
        if (caseless_) dropCaselessThingsHandedOver();
        if (caseless_) readCaselessOfficesBesideHolders();
        else {
            dropListedMedicines();
            dropOrdinaryWordRuns();
        }
        dropPeopleWhereThingsStand();
        if (!caseless_) dropWrittenThingsInNameSlots();
        if (!caseless_) dropOrganizationsOfNoParticularBody();
        dropTitlesAfterNames();
        dropWordsListedWithLanguages();
        dropNamesThatNameNobody();
        dropKinPeoplesAndThingsInNameSlots();
        // After the drops of ordinary words: the naming verb outweighs how ordinary a nickname is.
        if (!slotCues_.empty()) markNicknamesGivenByNamingVerbs();
        tagAhBeforeGivenNames();
        markNamesSaidOutright();
        dropShapesNamingNobody();
        dropNameWordsSaidAsWords();
        readNamesBesideNamesAndKin();
        if (english_) readOrdinaryNamesInPersonSlots();
        readPlacesBySlot();
        dropThingsNamingNobodyLate();
        dropSumsAndKindsNamingNobody();
        if (caseless_ && english_) readCaselessEverydayNamesBySlot();
        dropWordsNamingNobodyBySlotAndTongue();
        readPlacesAndBodiesReadAsPeople();
        dropHolyConditionAndFormulaWords();
        readNamesPartedByAWord();
        dropThingsReadBySlot();
        readBodiesAndPlacesNamedLikePeople();
        return tags_;
    }

private:
    // A creole's function word counts as its English one. Capitalised, it opens a sentence only
    // as a function word when the sentence has another one in lower case ("Di police, ... inna
    // mi face"); alone it may be a name ("Di told me").
    void readCreoleFunctionWords() {
        const auto& table = creoleFunctionWords();
        // The tables' first two letters, so that most words skip the look-up.
        static const auto openings = [&table] {
            std::array<bool, 26 * 26> seen{};
            for (const auto& entry : table) seen[(entry.first[0] - 'a') * 26 + (entry.first[1] - 'a')] = true;
            return seen;
        }();
        const auto opens = [](const std::string& w) {
            const auto letter = [](char c) { return c >= 'a' && c <= 'z'; };
            return w.size() >= 2 && letter(w[0]) && letter(w[1]) && openings[(w[0] - 'a') * 26 + (w[1] - 'a')];
        };
        readCreoleLocativeA();
        for (std::size_t i = 0; i < words_.size(); ++i) {
            auto& word = words_[i];
            if (word.possessive || word.lower.size() > 6 || !opens(word.lower)) continue;
            const auto found = table.find(word.lower);
            if (found == table.end()) continue;
            if (word.capitalised) {
                if (!word.sentenceStart) continue;
                // "Mih sista bring it": an owner's word is one before the noun it owns.
                bool another = found->second == "my" && i + 1 < words_.size() && !words_[i + 1].capitalised &&
                               words_[i + 1].letters && onlyMark(words_[i + 1].gapBefore) == 0;
                for (std::size_t k = i + 1; k < words_.size() && !words_[k].sentenceStart && !another; ++k)
                    another = !words_[k].capitalised && words_[k].lower.size() <= 6 && table.contains(words_[k].lower);
                if (!another) continue;
            }
            word.lower = word.base = std::string(found->second);
            // "mi cousin", "mi sista": before a relative, or a word of the name lists that is no
            // ordinary word (and so no verb), the pronoun is the owner's.
            if (word.lower == "me" && i + 1 < words_.size() && !words_[i + 1].capitalised &&
                onlyMark(words_[i + 1].gapBefore) == 0 &&
                (personNouns().contains(words_[i + 1].lower) || nameListWordOnly(words_[i + 1].lower)))
                word.lower = word.base = "my";
        }
    }

    // A word the name lists hold that is no ordinary word and no creole function word; read
    // without the cache of evidence, which the creole reading comes before.
    bool nameListWordOnly(const std::string& lower) const {
        if (creoleFunctionWords().contains(lower)) return false;
        const auto* entry = gazetteer_.findLowercased(lower);
        return entry != nullptr && entry->has(NameGazetteer::personName) && !entry->has(NameGazetteer::commonWord);
    }

    // "next door", "across the road", "upstairs": where the neighbours live, from k.
    bool neighboursAfter(std::size_t k) const {
        if (k >= words_.size()) return false;
        const auto& first = words_[k].lower;
        if (first == "upstairs" || first == "downstairs") return true;
        if (k + 1 >= words_.size()) return false;
        const auto& second = words_[k + 1].lower;
        if (first == "next" && second == "door") return true;
        if (!(first == "across" || first == "down" || first == "up") || second != "the" || k + 2 >= words_.size()) return false;
        const auto& third = words_[k + 2].lower;
        return third == "road" || third == "street" || third == "way" || third == "hall" || third == "landing";
    }

    // "the Delgados", "with the Shaikhs next door": a surname in the plural after "the" is the
    // family. The plural must be no word of the dictionary and no place ("the Greens", "the
    // Maldives"); without capitals its singular must be a surname the lists know and no ordinary
    // word, with capitals one no list knows may do.
    bool familyAfterThe(std::size_t i) const {
        if (i == 0 || words_[i - 1].lower != "the" || words_[i].possessive || words_[i].allCapitals) return false;
        const auto& plural = words_[i].lower;
        // A short plural needs where the family lives: "the vaos upstairs".
        if (plural.size() == 4 && !neighboursAfter(i + 1)) return false;
        if (plural.size() < 4 || plural.back() != 's' || plural.ends_with("ss") || plural.ends_with("'s") ||
            !(caseless_ || words_[i].capitalised))
            return false;
        if (!words_[i].letters || isNonName(plural)) return false;
        // "rubs on the X", "took the X": a thing rubbed on or taken is no family.
        if (const auto* verb = wordBefore(i, 2); rubbedOn(i) || (verb != nullptr && medicineVerbs().contains(*verb)))
            return false;
        const auto& pluralEvidence = evidenceAt(i);
        if (pluralEvidence.nonName || pluralEvidence.people) return false;
        if (const auto* entry = pluralEvidence.entry;
            entry != nullptr && (entry->has(NameGazetteer::commonWord) || entry->has(NameGazetteer::town) ||
                                 entry->has(NameGazetteer::country) || entry->has(NameGazetteer::region) ||
                                 entry->has(NameGazetteer::properNoun)))
            return false;
        for (const std::size_t cut : {std::size_t(1), std::size_t(2)}) {
            if (cut == 2 && !plural.ends_with("es")) break;
            const std::string singular = plural.substr(0, plural.size() - cut);
            if (isNonName(singular) || nationalities().contains(singular)) return false;
            const auto* entry = gazetteer_.findLowercased(singular);
            if (entry == nullptr) {
                // Without capitals a surname no list knows needs where the family lives: "the
                // tuilagis next door", "the okorafors across the road".
                if (cut == 1 && (!caseless_ || neighboursAfter(i + 1))) return true;
                continue;
            }
            if (entry->has(NameGazetteer::commonWord) || entry->has(NameGazetteer::people)) return false;
            if (entry->has(NameGazetteer::personName)) return true;
        }
        return false;
    }

    // "just pay the fee leh don't argue", "we just waited hor", "bai so after the hearing": without
    // capitals, a word of the name lists with no cue of its own that comes after an ordinary word
    // no name follows, and then ends the text or stands before a new clause, is a particle of the
    // speaker's English ending or opening a clause, not somebody.
    bool particleSlot(std::size_t i) const {
        const auto& word = words_[i];
        if (word.base.size() > 5 || word.possessive) return false;
        // A country or a region is said for itself ("this is not peru"), and a name that speech
        // writes with a capital a thousand times and more is one ("i know sam").
        if (const auto* entry = evidenceAt(i).entry;
            entry != nullptr && (entry->has(NameGazetteer::country) || entry->has(NameGazetteer::region) ||
                                 (entry->has(NameGazetteer::spokenCapitalised) && entry->spokenCount >= 1000)))
            return false;
        const auto* next = i + 1 < words_.size() ? &words_[i + 1].lower : nullptr;
        if (i == 0) return next != nullptr && (*next == "so" || *next == "after" || *next == "then" || *next == "the");
        static const WordSet opensClause = {"so", "but", "then", "until", "because", "we", "i", "you", "they",
                                            "it", "it's", "its", "after", "before", "don't", "dont", "the"};
        if (next != nullptr && !opensClause.contains(*next)) return false;
        // "thank you so much sefo", "see you later mele": the end of words said to somebody.
        if (next == nullptr)
            for (std::size_t k = i > 6 ? i - 6 : 0; k < i; ++k)
                if (words_[k].lower == "you") return false;
        const auto& previous = words_[i - 1];
        // "it was renewed in riyadh po": a short word ending the text after a town the lists know;
        // after a name they lack it is more likely the name's own last word ("at korle bu").
        if (next == nullptr && previous.capitalised && i > 1 && placeCuesBefore().contains(words_[i - 2].lower) &&
            word.base.size() <= 3) {
            const auto* place = evidenceAt(i - 1).entry;
            if (place != nullptr && (place->has(NameGazetteer::town) || place->has(NameGazetteer::country) ||
                                     place->has(NameGazetteer::region)))
                return true;
        }
        // Five letters only closing the text, for a word speech does not write as a name ("so i
        // was lost X").
        const bool closing = next == nullptr && word.base.size() == 5 && !nameLike(evidenceAt(i));
        if ((word.base.size() > 4 && !closing) || previous.capitalised || !previous.letters || !evidenceAt(i - 1).common)
            return false;
        // Whatever may stand before a name: a title, a relative, a verb that takes a person, a
        // preposition, a pronoun a name is said after ("told me mele, you"), "that's", a verb of
        // saying before the one spoken to ("she said ana we"), a greeting or an answer.
        static const WordSet beforeName = {"and", "or", "is", "was", "see", "meet", "visit", "help", "love", "thank",
                                           "that's", "thats", "me", "him", "her", "us", "them", "said", "says",
                                           "say", "goes", "hey", "hi", "hello", "oh", "okay", "ok", "yes", "yeah",
                                           "no", "sorry", "thanks", "right", "well", "bye", "dear", "like", "um", "uh",
                                           "young", "little", "old", "big"};
        const auto& p = previous.lower;
        return !(beforeName.contains(p) || titles().contains(p) || isPersonCueBefore(p) ||
                 weakPersonCuesBefore().contains(p) || placeCuesBefore().contains(p) || isContactImperative(p) ||
                 organizationPrepositions(p) || connectors().contains(p) || animateVerbs().contains(p) ||
                 agentParticiples().contains(p) || isDeterminer(p));
    }

    // Some recognisers write everything in lower case. Without capitals to go by, the words that
    // the lists know as names or places and that are no ordinary English words stand in for the
    // capitalised ones, and no word counts as a sentence's first.
    void markCaselessNames() {
        if (!english_) return;
        // Text folded to lower case by a tool that knows only the ASCII letters keeps the
        // capitals of the others ("Ōtara", "Ó"): those say nothing of a name.
        std::size_t letterWords = 0;
        bool foldedCapitals = false;
        for (const auto& word : words_) {
            if (word.capitalised) {
                if (static_cast<unsigned char>(word.text[0]) < 0x80) return;
                foldedCapitals = true;
            }
            if (word.letters) ++letterWords;
        }
        if (letterWords < 3) return;
        for (auto& word : words_) word.sentenceStart = false;
        if (foldedCapitals)
            for (auto& word : words_) word.capitalised = word.allCapitals = false;
        caseless_ = true;
        // Words next to a cue ("my friend rose", "asked mark", "tunde said") may be names even
        // when they are also ordinary words, or in no list at all.
        // Only a verb or a title before an ordinary word makes it a name ("asked mark", "mr
        // king"): after "my sister" an ordinary word is mostly a verb ("my sister works").
        const auto cueAround = [&](std::size_t i, bool ordinaryWord) {
            bool before = false;
            if (i > 0) {
                const auto& previous = words_[i - 1].lower;
                // A word that speech mostly writes as a name is one there too ("my cousin maria").
                const auto* entry = evidenceAt(i).entry;
                const bool writtenAsName = entry != nullptr && entry->has(NameGazetteer::spokenCapitalised) &&
                                           entry->has(NameGazetteer::personName);
                // A word speech uses often and in lower case ("time", "back") is rarely a name.
                const bool frequent = entry != nullptr && entry->spokenCount >= 2000 &&
                                      !entry->has(NameGazetteer::spokenCapitalised);
                // After a role ("the clerk read", "sheriff court") a frequent word is what
                // follows the role; after "mr" or "dr" it is the surname ("dr young").
                static const WordSet addressTitles = {"mr", "mrs", "ms", "miss", "mx", "dr", "prof", "rev", "fr", "cllr"};
                // "doctor king saw me": after a role a frequent word is a surname when a person's
                // verb follows it.
                const bool verbAfter = i + 1 < words_.size() && (personCuesAfter().contains(words_[i + 1].lower) ||
                                                                 animateVerbs().contains(words_[i + 1].lower) ||
                                                                 auxiliaryVerbs().contains(words_[i + 1].lower));
                before = (titles().contains(previous) || isPersonCueBefore(previous)) &&
                         !(ordinaryWord && personNouns().contains(previous) && !writtenAsName) &&
                         !(ordinaryWord && frequent && !addressTitles.contains(previous) &&
                           !(titles().contains(previous) && verbAfter && evidenceAt(i).curated));
                before = before || (previous == "by" && i > 1 && agentParticiples().contains(words_[i - 2].lower)) ||
                         policeCalledOn(i);
                // "went there with mark", "me and jack": somebody with one, when speech writes the
                // word as a name.
                before = before || ((previous == "with" || (previous == "and" && i > 1 && words_[i - 2].lower == "me")) &&
                                    writtenAsName);
                // "her and sebastien", "them and wapun": one named with a pronoun as the object,
                // a name of speech or a word no list knows.
                if (previous == "and" && i > 1) {
                    static const WordSet objects = {"me", "her", "him", "them", "us"};
                    before = before || (objects.contains(words_[i - 2].lower) && (writtenAsName || !ordinaryWord));
                }
                // "my name's blessing", "i'm mark": what one is called.
                before = before || previous == "name's" || previous == "name’s" ||
                         ((previous == "i'm" || previous == "i’m" || previous == "im") && writtenAsName);
                // "tell tamatea", "call jo": a request to tell or ask a word no list knows, or to get
                // in touch with one speech writes as a name ("ring lifeline" is a service rung).
                before = before || (isContactImperative(previous) &&
                                    (writtenAsName || ((!ordinaryWord || evidenceAt(i).curated) &&
                                                       (previous == "tell" || previous == "ask"))));
                before = before || ((!ordinaryWord || writtenAsName) && greetedBefore(i));
                before = before || (!(ordinaryWord && frequent) && elderSisterBefore(i));
                // "the nurse marvel wrote": a title, a given name of the reviewed list and a verb of a person.
                if (!before && titles().contains(previous) && evidenceAt(i).curated && !frequent && i + 1 < words_.size()) {
                    const auto& next = words_[i + 1].lower;
                    before = personCuesAfter().contains(next) || animateVerbs().contains(next);
                }
                // "goes by tochi", "known as shaz"; "the social worker was shaz", "her nurse is joy".
                if (i > 1) {
                    const auto& two = words_[i - 2].lower;
                    // "everyone calls him tiny", "they named her joy".
                    before = before || ((previous == "him" || previous == "her" || previous == "me") &&
                                        namingVerbs().contains(two) &&
                                        (!frequent || (evidenceAt(i).curated && !isMotionParticle(words_[i].lower) &&
                                                       !isAdverb(words_[i].lower))));
                    // "her name is comfort", "his nickname was lucky".
                    before = before || ((previous == "is" || previous == "was") &&
                                        (two == "name" || two == "surname" || two == "nickname"));
                    // "it was faith who told me": a name set apart by "it was … who".
                    before = before || (previous == "was" && two == "it" && i + 1 < words_.size() &&
                                        words_[i + 1].lower == "who" && (nameLike(evidenceAt(i)) || !ordinaryWord));
                    // "thank you grace", "love you blessing": somebody spoken to.
                    before = before || (previous == "you" && (two == "thank" || two == "love") && nameLike(evidenceAt(i)));
                    // "she said mercy would come": a given name reported with its verb.
                    before = before || ((previous == "said" || previous == "says") && nameLike(evidenceAt(i)) &&
                                        verbAfter && two != "it");
                    before = before || (previous == "by" && (two == "goes" || two == "go" || two == "went" || two == "known")) ||
                             (previous == "as" && two == "known") ||
                             ((previous == "was" || previous == "is") && (!ordinaryWord || writtenAsName) &&
                              (personNouns().contains(two) || roleNouns().contains(two) || two == "advisor" ||
                               two == "adviser"));
                }
            }
            bool after = i + 1 < words_.size() && personCuesAfter().contains(words_[i + 1].lower);
            // An ordinary word after an article, an owner or another noun is a noun ("the
            // migration agent said", "mr whitaker's lawyer called").
            // "the ranga said": a word no list knows after an article is a thing's or a role's word,
            // unless it is letters said one by one ("the nzqa rang").
            if (after && !ordinaryWord && i > 0 && (words_[i - 1].lower == "the" || words_[i - 1].lower == "a") &&
                words_[i].base.find_first_of("aeiou") != std::string::npos && words_[i].base.size() > 3)
                after = false;
            if (after && ordinaryWord && i > 0) {
                const auto& previous = words_[i - 1];
                const auto& p = evidenceAt(i - 1);
                after = !(previous.lower == "the" || isDeterminer(previous.lower) || previous.possessive || previous.capitalised ||
                          (p.common && !isNonName(previous.base) && !personWordsBefore().contains(previous.lower)));
            }
            return before || after;
        };
        // A word that no list knows, acting as a person does ("kahu takes me to dialysis", "noeleen
        // was my carer", "amaka from the pharmacy"), two of them a full name. Not after a
        // determiner: "the japa wave" is a thing.
        const auto unknownAt = [&](std::size_t k) {
            return k < words_.size() && words_[k].letters && words_[k].base.size() >= 3 && !isNonName(words_[k].base) &&
                   evidenceAt(k).unknown;
        };
        const auto surnameAt = [&](std::size_t k) {
            if (unknownAt(k)) return true;
            if (k >= words_.size() || !words_[k].letters || isNonName(words_[k].base)) return false;
            // "losas brother still lives": a relative after a name is who they are, not a surname.
            return evidenceAt(k).person && !personNouns().contains(words_[k].base);
        };
        const auto actsAsPerson = [&](std::size_t i) {
            // "said that tamatea stole": "that" opening what was said is no determiner.
            static const WordSet saying = {"said", "says", "told", "thinks", "thought", "reckons", "reckoned", "know", "knew"};
            const bool reported = i > 1 && words_[i - 1].lower == "that" && saying.contains(words_[i - 2].lower);
            if (i > 0 && !reported && (isDeterminer(words_[i - 1].lower) || words_[i - 1].lower == "the"))
                return std::size_t(0);
            const std::size_t last = surnameAt(i + 1) ? i + 1 : i;
            if (thingPredicate(last) || exclamation(i)) return std::size_t(0);
            // "ruawai and tipene both saw it": two words no list knows, joined by "and", acting together.
            if (last == i && last + 2 < words_.size() && words_[last + 1].lower == "and" && unknownAt(last + 2) &&
                subjectCue(last + 2, evidenceAt(last + 2)))
                return last + 3;
            // "instead of warfarin and i": "and" after a word no list knows is no cue.
            if (last + 1 < words_.size() && words_[last + 1].lower == "and") return std::size_t(0);
            // The cue is read after the last word, with the evidence of the first, which no list
            // knows; a surname that is an ordinary word too ("walker") may be the verb instead.
            if (subjectCue(last, evidenceAt(i))) return last + 1;
            if (last > i && !thingPredicate(i) && subjectCue(i, evidenceAt(i))) return i + 1;
            return std::size_t(0);
        };
        std::size_t namedThrough = 0;
        for (std::size_t i = 0; i < words_.size(); ++i) {
            auto& word = words_[i];
            // "i'm forty-nine now": a number's word is an age or a count, whatever subtitles write.
            if (!word.letters || isNonName(word.base) || isNumberWord(word.base)) continue;
            if (familyAfterThe(i)) {
                word.capitalised = true;
                continue;
            }
            if (i < namedThrough) {
                word.capitalised = true;
                continue;
            }
            const auto& e = evidenceAt(i);
            if (e.unknown) {
                // "not so sure tuilagi what do you reckon": a word no list knows, then a question
                // put to "you", is somebody spoken to.
                bool askedAfter = false;
                for (std::size_t k = i + 2; k < words_.size() && k <= i + 3; ++k) {
                    static const WordSet asking = {"what", "do", "did", "can", "could", "are", "have", "will", "would"};
                    if (words_[k].lower == "you" && asking.contains(words_[k - 1].lower) &&
                        (k == i + 2 || asking.contains(words_[i + 1].lower)))
                        askedAfter = true;
                }
                // "koreti's reports": an owner that no list knows is somebody.
                // "tell the nurse that koreti's baby": "that" opening what is said before the owner's relative.
                const bool owner = word.possessive && word.base.size() >= 4 && i + 1 < words_.size() &&
                                   !(i > 0 && (isDeterminer(words_[i - 1].lower) || words_[i - 1].lower == "the") &&
                                     !(words_[i - 1].lower == "that" && personNouns().contains(words_[i + 1].base)));
                // "i work for tangarake", "stacking shelves at rewaroa": a workplace by its place;
                // "delivery work for" says what kind of work, not for whom one is employed.
                static const WordSet subjects = {"i", "he", "she", "we", "they", "you", "still", "now", "also"};
                const bool employer = i > 2 && (words_[i - 1].lower == "for" || words_[i - 1].lower == "with") &&
                                      (words_[i - 2].lower == "work" || words_[i - 2].lower == "works" ||
                                       words_[i - 2].lower == "worked" || words_[i - 2].lower == "working") &&
                                      subjects.contains(words_[i - 3].lower);
                // "bank with korowai", "filed with korowai", "a member of the tuhoronuku".
                static const WordSet dealings = {"bank", "banks", "banked", "banking", "filed", "insured",
                                                 "registered", "complaint"};
                const bool dealtWith = i > 1 && ((words_[i - 1].lower == "with" && dealings.contains(words_[i - 2].lower)) ||
                                                 (words_[i - 1].lower == "the" && words_[i - 2].lower == "of" && i > 2 &&
                                                  words_[i - 3].lower == "member"));
                const bool workplace = word.base.size() >= 4 && i > 0 &&
                                       ((words_[i - 1].lower == "at" && !lookingVerbBefore(i)) || employer || dealtWith);
                word.capitalised = word.base.size() >= 3 && (cueAround(i, false) || appositiveAfter(i) || owner ||
                                                             honorificAfter(i) || workplace ||
                                                             (askedAfter && word.base.size() >= 4));
                if (!word.capitalised && unknownAt(i)) {
                    namedThrough = actsAsPerson(i);
                    word.capitalised = namedThrough > i || (word.base.size() >= 4 && placePrepositionBefore(i));
                }
            } else if (!e.common) {
                const bool place = e.proper || e.entry->has(NameGazetteer::town) ||
                                   e.entry->has(NameGazetteer::country) || e.entry->has(NameGazetteer::region);
                // After an article a word of the name lists alone is a thing ("loved the waka"), and
                // after an owner it is one wherever the lists put it ("my nin is").
                const bool afterArticle = i > 0 && (words_[i - 1].lower == "the" || isDeterminer(words_[i - 1].lower));
                const bool afterOwner = afterArticle && words_[i - 1].lower != "the" && words_[i - 1].lower != "this" &&
                                        words_[i - 1].lower != "that" && words_[i - 1].lower != "every";
                // "the ranga said": a small town of the lists after an article is an ordinary word,
                // unless a place's preposition stands before the article ("in the hokianga") or
                // an organisation's ("rang the ...").
                const bool smallTown = !e.proper && !e.entry->has(NameGazetteer::country) &&
                                       !e.entry->has(NameGazetteer::region) && e.entry->population < 100000;
                const bool thing = afterArticle && smallTown && !placePrepositionBefore(i) && !organizationAfterThe(i);
                word.capitalised = !afterOwner && !thing && !particleSlot(i) &&
                                   (place || (e.person && !afterArticle && !isHonorificAfterName(word.base)));
            } else {
                // A given name opening the text, with a verb that takes a person ("joy was the
                // nurse in charge").
                // "then john came in": after a word that strings the story on, a name speech writes
                // with a capital acting as a person does.
                static const WordSet sequencers = {"then", "and", "so", "but", "yeah", "because"};
                const bool writtenAsName = e.entry->has(NameGazetteer::spokenCapitalised);
                const bool rare = e.entry->spokenCount < 2000;  // seldom said, unlike "will" or "hope"
                const bool opens = i == 0 || ((writtenAsName || (e.curated && rare)) && sequencers.contains(words_[i - 1].lower));
                word.capitalised = e.person && (cueAround(i, true) || (nameLike(e) && honorificAfter(i)) ||
                                                (opens && nameLike(e) && subjectCue(i, e) && !weatherOpening(i)) ||
                                                takenUpAsPerson(i, i + 1));
                // "she's out in midlands", "from velhampton": a town or region the lists hold that speech
                // seldom says as the ordinary word is the place after a place's preposition;
                // "in reading", "in sale" are said as words far more often, and after "the" a word
                // is as often a noun's kind ("from the sari-sari store").
                const auto* entry = e.entry;
                const bool large = entry->has(NameGazetteer::region) ||
                                   (entry->has(NameGazetteer::town) && entry->population >= 50000);
                if (!word.capitalised && !word.possessive && placePrepositionBefore(i) && words_[i - 1].lower != "the" &&
                    ((large && entry->spokenCount < 150) ||
                     (entry->has(NameGazetteer::spokenCapitalised) && entry->has(NameGazetteer::town) &&
                      entry->population >= 1000000))) {
                    word.capitalised = true;
                    caselessPlaces_.emplace_back(i, i + 1);
                }
            }
        }
        // "from fort worth", "in salt lake city", "in the bay of islands": after a place's
        // preposition, the longest run of words that the place lists hold as one name.
        const std::size_t longest = std::min<std::size_t>(gazetteer_.longestPhrase(), 4);
        for (std::size_t i = 1; i < words_.size(); ++i) {
            const auto& previous = words_[i - 1].lower;
            // "i reach port velmar", "mi haffi go san korvo", "him go a velhampton": speech that drops the
            // preposition after a verb of going, or says the creole's "a" for it.
            const auto goneTo = [&](std::size_t k) {
                return motionVerbs().contains(words_[k].lower) || words_[k].lower == "reach";
            };
            const bool creoleTo = previous == "a" && i > 1 && !words_[i - 2].capitalised &&
                                  (goneTo(i - 2) || (isMotionParticle(words_[i - 2].lower) && i > 2 && goneTo(i - 3)));
            const bool bare = !creoleTo && goneTo(i - 1) && onlyMark(words_[i].gapBefore) == 0;
            if (!(placeCuesBefore().contains(previous) || creoleTo || bare ||
                  (previous == "the" && i > 1 && placeCuesBefore().contains(words_[i - 2].lower))))
                continue;
            std::string phrase = words_[i].lower;
            std::size_t found = 0;
            for (std::size_t k = i + 1; k < words_.size() && k < i + longest; ++k) {
                if (!words_[k].letters) break;
                phrase.push_back(' ');
                phrase += words_[k].lower;
                const auto* entry = gazetteer_.findLowercased(phrase);
                if (entry != nullptr && (entry->has(NameGazetteer::country) || entry->has(NameGazetteer::region) ||
                                         (entry->has(NameGazetteer::town) && entry->population >= 5000)))
                    found = k + 1;
            }
            // "drove us to wellington": one word after a verb of going and "to", when the lists
            // hold it as a country, a region or a large town.
            if (found == 0 && words_[i].letters && !words_[i].capitalised && (motionCue(i) || creoleTo)) {
                const auto& e = evidenceAt(i);
                const auto* entry = e.entry;
                // After "a" only a word that is no ordinary one: "go a long way".
                if (entry != nullptr && (!creoleTo || !e.common) &&
                    (entry->has(NameGazetteer::country) || entry->has(NameGazetteer::region) ||
                     (entry->has(NameGazetteer::town) && entry->population >= 100000)))
                    found = i + 1;
            }
            for (std::size_t k = i; k < found; ++k)
                if (!connectors().contains(words_[k].lower)) words_[k].capitalised = true;
            if (found > 0 && (bare || creoleTo)) caselessPlaces_.emplace_back(i, found);
            if (found > 0) i = found - 1;
        }
        // A word that no list knows next to a personal name is the rest of the name: the surname
        // after a given name ("sione tuilagi", "nur aisyah binti kamarudin" across its particle),
        // the given name before a surname ("aminu bello").
        for (std::size_t i = 0; i + 1 < words_.size(); ++i) {
            const auto& e = evidenceAt(i);
            if (!words_[i].capitalised || !words_[i].letters || !(e.person || e.entry == nullptr)) continue;
            // A word with digits is a postcode or a number, no surname ("manchester m14").
            const auto lettersOnly = [&](std::size_t k) {
                return std::all_of(words_[k].base.begin(), words_[k].base.end(),
                                   [](char c) { return !(c >= '0' && c <= '9'); });
            };
            std::size_t next = i + 1;
            while (next + 1 < words_.size() && connectors().contains(words_[next].lower) &&
                   words_[next].lower != "the" && words_[next].lower != "of" && words_[next].lower != "on")
                ++next;
            // A possessive ends the name ("hashimoto's thyroiditis").
            if (!words_[i].possessive && !words_[next].capitalised && unknownAt(next) && evidenceAt(next).entry == nullptr &&
                lettersOnly(next) && !honorificAfter(next - 1)) {
                words_[next].capitalised = true;
            }
            if (i > 0 && !words_[i - 1].capitalised && unknownAt(i - 1) && evidenceAt(i - 1).entry == nullptr && lettersOnly(i - 1) &&
                !(i > 1 && (words_[i - 2].lower == "the" || isDeterminer(words_[i - 2].lower)))) {
                words_[i - 1].capitalised = true;
            }
        }
        // "newcastle-upon-tyne": words joined by hyphens across a small word
        // are one place when the lists hold them so, and no person's name otherwise.
        for (std::size_t i = 0; i + 2 < words_.size(); ++i) {
            if (isBareHyphen(words_[i].gapBefore) && i > 0) continue;
            std::size_t end = i + 1;
            bool connector = false;
            while (end < words_.size() && isBareHyphen(words_[end].gapBefore)) {
                connector = connector || connectors().contains(words_[end].lower);
                ++end;
            }
            if (end - i < 3 || !connector) continue;
            std::string phrase;
            for (std::size_t k = i; k < end; ++k) {
                if (!phrase.empty()) phrase.push_back(' ');
                phrase += words_[k].lower;
            }
            const auto* entry = gazetteer_.findLowercased(phrase);
            const bool place = entry != nullptr && (entry->has(NameGazetteer::town) || entry->has(NameGazetteer::region) ||
                                                    entry->has(NameGazetteer::country));
            if (!place && hyphenedTownAfterPreposition(i)) caselessHyphenedTowns_.emplace_back(i, end);
            for (std::size_t k = i; k < end; ++k) words_[k].capitalised = place && !connectors().contains(words_[k].lower);
            i = end - 1;
        }
        // "lives in rata side", "out in te awamutu", "near kopu pass": after a place's preposition, two
        // words ending in a word that ends places' names, or opening with a place's small word.
        for (std::size_t i = 1; i + 1 < words_.size(); ++i) {
            const auto& previous = words_[i - 1].lower;
            if (!(previous == "in" || previous == "from" || previous == "near") || words_[i + 1].capitalised ||
                !words_[i].letters || !words_[i + 1].letters)
                continue;
            static const WordSet smallWords = {"te", "la", "el", "le", "san", "santa", "los", "las", "port", "fort", "mount"};
            const auto& first = words_[i].base;
            const bool opens = smallWords.contains(first);
            const bool ends = isCaselessPlaceEnd(words_[i + 1].base) && !isNonName(first) && !isDeterminer(first) &&
                              !isNumberWord(first) && !isFunctionWord(first) && !evidenceAt(i).people;
            if ((opens && !isNonName(words_[i + 1].base)) || ends) {
                words_[i].capitalised = true;
                words_[i + 1].capitalised = true;
                ++i;
            }
        }
        // "near langlaagte ridge", "out at wentley park", "in salt river flats", "down to north
        // granton": after a place's preposition, a word no dictionary holds (or a name read
        // already) before a locality's last word, two ordinary ones when the middle is a place's
        // word too; or a word no dictionary holds after a word that opens a locality's name.
        for (std::size_t i = 1; i + 1 < words_.size(); ++i) {
            const auto& previous = words_[i - 1].lower;
            const bool cue = previous == "in" || previous == "from" || previous == "near" || previous == "at" ||
                             previous == "outside" || previous == "past" || previous == "around" ||
                             (previous == "of" && i > 1 && words_[i - 2].lower == "out") ||
                             ((previous == "to" || previous == "into" || previous == "up" || previous == "down") &&
                              motionCue(i)) ||
                             compassEndAfterTo(i);
            // "got to east hollowell", "the part of north granton": an opener says it after any "to" or "of".
            const bool openerCue = cue || previous == "to" || previous == "of";
            if (!openerCue || !words_[i].letters || !words_[i + 1].letters) continue;
            const auto plain = [&](std::size_t k) {
                const auto& base = words_[k].base;
                // "at chardonnay's flat": an owner's place is no place's name.
                return !words_[k].possessive && !isNonName(base) && !isDeterminer(base) && !isNumberWord(base) &&
                       !isFunctionWord(base) && !evidenceAt(k).people && base.size() >= 3;
            };
            const auto particular = [&](std::size_t k) {
                return plain(k) && !titles().contains(words_[k].base) && (words_[k].capitalised || !evidenceAt(k).common);
            };
            // "in town north of the river": a compass word before "of" says where, not which.
            const auto ends = [&](std::size_t k) {
                return (isLocalityEnd(words_[k].base) || isCaselessPlaceEnd(words_[k].base)) && !words_[k].possessive &&
                       !(k + 1 < words_.size() && words_[k + 1].lower == "of");
            };
            // A name read already, two or three words long, takes the locality's word after it too.
            std::size_t named = i;
            while (named < words_.size() && named < i + 3 && words_[named].capitalised && !words_[named].possessive) ++named;
            std::size_t last = 0;
            if (cue && particular(i) && ends(i + 1)) last = i + 1;
            else if (cue && named > i + 1 && named < words_.size() && ends(named)) last = named;
            else if (cue && i + 2 < words_.size() && plain(i) && words_[i + 2].letters && ends(i + 2) &&
                     (isNaturalPlaceHead(words_[i + 1].base) || isCaselessPlaceEnd(words_[i + 1].base)))
                last = i + 2;
            else if (isLocalityOpener(words_[i].base) && words_[i + 1].letters && particular(i + 1) &&
                     !isLocalityOpener(words_[i + 1].base))
                last = i + 1;
            if (last == 0) continue;
            for (std::size_t k = i; k <= last; ++k) words_[k].capitalised = true;
            i = last;
        }
        // "castlenagh is where we met", "mwabungo creek is where it happened": up to three words
        // opening the text before "is where" or "was where", the first no word of the dictionary.
        for (std::size_t n = 1; n <= 3 && n + 1 < words_.size(); ++n) {
            if (!(words_[n].lower == "is" || words_[n].lower == "was") || words_[n + 1].lower != "where") continue;
            const auto& e = evidenceAt(0);
            bool plain = words_[0].letters && !e.common && !e.nonName && !isNonName(words_[0].base) &&
                         !words_[0].possessive && words_[0].base.size() >= 3;
            for (std::size_t k = 1; k < n && plain; ++k)
                plain = words_[k].letters && !isNonName(words_[k].base) && !isDeterminer(words_[k].base) &&
                        !isFunctionWord(words_[k].base);
            if (plain)
                for (std::size_t k = 0; k < n; ++k) words_[k].capitalised = true;
            break;
        }
        // "lisa and tom are my kids", "kofi and mark both came": a given name joined by "and" to a
        // name, the two acting together, is one too.
        const auto actTogether = [&](const std::string& verb) {
            return verb == "are" || verb == "were" || verb == "both" || auxiliaryVerbs().contains(verb) ||
                   animateVerbs().contains(verb) || personCuesAfter().contains(verb);
        };
        for (std::size_t i = 0; i + 3 < words_.size(); ++i) {
            if (!words_[i].capitalised || words_[i + 1].lower != "and" || words_[i + 2].capitalised ||
                !words_[i + 2].letters || isNonName(words_[i + 2].base))
                continue;
            const auto& first = evidenceAt(i);
            const auto& second = evidenceAt(i + 2);
            if (!(first.person || first.unknown) || !(nameLike(second) || unknownAt(i + 2))) continue;
            if (actTogether(words_[i + 3].lower))
                words_[i + 2].capitalised = true;
        }
        // "grace and tavita both came": the other way round, a reviewed given name (or a word no
        // list knows) opening a clause before "and" and a name read already, the two acting
        // together.
        for (std::size_t i = 0; i + 3 < words_.size(); ++i) {
            if (words_[i].capitalised || !words_[i].letters || words_[i].possessive || isNonName(words_[i].base) ||
                words_[i + 1].lower != "and" || !words_[i + 2].capitalised)
                continue;
            const auto& previous = i > 0 ? words_[i - 1].lower : std::string();
            if (!(i == 0 || previous == "and" || previous == "so" || previous == "then" || previous == "um" ||
                  previous == "uh" || previous == "yeah" || previous == "but"))
                continue;
            const auto& first = evidenceAt(i);
            const auto& second = evidenceAt(i + 2);
            if (!(second.person || second.unknown) || !(first.curated || unknownAt(i)) || first.nonName || first.people)
                continue;
            if (actTogether(words_[i + 3].lower))
                words_[i].capitalised = true;
        }
        // "oyo state", "kaduna state": a region's word after a place.
        for (std::size_t i = 1; i < words_.size(); ++i) {
            static const WordSet regionWords = {"state", "province", "district", "county", "region", "prefecture"};
            const auto& e = evidenceAt(i - 1);
            if (words_[i - 1].capitalised && regionWords.contains(words_[i].lower) && e.entry != nullptr &&
                (e.entry->has(NameGazetteer::town) || e.entry->has(NameGazetteer::region)) && !e.common)
                words_[i].capitalised = true;
        }
        // A title counts as one before a name.
        for (std::size_t i = 0; i + 1 < words_.size(); ++i) {
            if (titles().contains(words_[i].base) && words_[i + 1].capitalised) words_[i].capitalised = true;
        }
    }

    // "Honestly, Hope, I don't know", "Thank you, Hope.": a word set apart by commas in
    // mid-sentence after a filler, or ending it after one.
    bool addressedAlone(std::size_t i) const {
        // After a filler or "you" only: "in Leeds, Reading, then" lists places.
        if (words_[i].sentenceStart || caseless_ || onlyMark(words_[i].gapBefore) != u',' || words_[i].possessive ||
            i == 0 || !nonNames().contains(words_[i - 1].base))
            return false;
        if (i + 1 >= words_.size()) return true;
        const char16_t mark = onlyMark(words_[i + 1].gapBefore);
        return mark == u',' || mark == u'.' || mark == u'?' || mark == u'!';
    }

    bool honourAfter(std::size_t end) const {
        if (caseless_ || end >= words_.size() || words_[end].lower.size() > 7 || words_[end].capitalised ||
            onlyMark(words_[end].gapBefore) != 0)
            return false;
        static const WordSet after = {"madam", "ji", "aunty", "auntie", "uncle"};
        return after.contains(words_[end].lower) || isHonorificAfterName(words_[end].lower);
    }

    // "raju bhai arranged it", "priya didi": a kin word of address said after a name.
    static bool isHonorificAfterName(const std::string& word) {
        static const WordSet words = {"bhai", "bhaiya", "bhaiyya", "didi", "sahib", "sahab", "saab", "akka", "chechi",
                                      "sahiba", "apa", "baji", "bhaji", "paaji", "veerji", "bhabhi", "jaan",
                                      "chetta", "chettan", "thambi"};
        return words.contains(word);
    }
    bool honorificAfter(std::size_t i) const {
        return i + 1 < words_.size() && isHonorificAfterName(words_[i + 1].lower) && onlyMark(words_[i + 1].gapBefore) == 0;
    }

    // "shazza that's my mate", "bablu that is my brother's nickname": a word before "that's my"
    // and a relative or a name's noun is who they are.
    bool appositiveAfter(std::size_t i) const {
        std::size_t k = i + 1;
        if (k < words_.size() && isThatsWord(words_[k].lower)) {
            ++k;
        } else if (k + 1 < words_.size() && words_[k].lower == "that" && words_[k + 1].lower == "is") {
            k += 2;
        } else {
            // "kelefa my partner she pushed me": a relative, then the pronoun that takes the name up.
            static const WordSet takenUp = {"he", "she", "they", "who"};
            return k + 2 < words_.size() && (words_[k].lower == "my" || words_[k].lower == "our") &&
                   personNouns().contains(words_[k + 1].base) && takenUp.contains(words_[k + 2].lower);
        }
        // "kivo that's david he was driving": the full name the word is short for, then the pronoun.
        if (k + 1 < words_.size() && words_[k].letters && !isNonName(words_[k].base)) {
            const auto& e = evidenceAt(k);
            std::size_t then = k + 1;
            // "that's david tuilagi he": a surname may follow.
            if (then + 1 < words_.size() && words_[then].letters && !isNonName(words_[then].base) &&
                (evidenceAt(then).unknown || (evidenceAt(then).person && !evidenceAt(then).common)))
                ++then;
            const auto& next = words_[then].lower;
            if (e.person && (!e.common || nameLike(e)) && (isHeOrShe(next) || auxiliaryVerbs().contains(next)))
                return true;
        }
        if (k + 1 >= words_.size() || !(words_[k].lower == "my" || words_[k].lower == "our" || words_[k].lower == "his" ||
                                         words_[k].lower == "her"))
            return false;
        for (std::size_t n = k + 1; n < words_.size() && n <= k + 2; ++n) {
            const auto& word = words_[n].base;
            if (personNouns().contains(word) || word == "nickname" || word == "name" || word == "surname") return true;
        }
        return false;
    }

    // "in whanganui", "from ludhiana", "grew up in the hokianga".
    bool placePrepositionBefore(std::size_t i) const {
        if (i == 0) return false;
        const auto& previous = words_[i - 1].lower;
        if (previous == "the" && i > 1) return words_[i - 2].lower == "in" || words_[i - 2].lower == "from";
        // "in wagga wagga": the next word of a place no list knows.
        if (words_[i - 1].capitalised && evidenceAt(i - 1).unknown) return placePrepositionBefore(i - 1);
        return previous == "in" || previous == "from" || previous == "near" || outPast(i);
    }

    // "out past brantley-in-the-marsh", "moved to henley-on-thames": words joined by hyphens across
    // a small word, after a place's preposition, are a town's name when the first is no word of
    // the dictionary ("face-to-face", "up-to-date" are ordinary ones, "brother-in-law" a relative).
    bool hyphenedTownAfterPreposition(std::size_t i) const {
        if (i == 0 || (!placeCuesBefore().contains(words_[i - 1].lower) && words_[i - 1].lower != "past")) return false;
        if (words_[i - 1].lower == "of" || !words_[i].letters || words_[i].base.size() < 3) return false;
        const auto& e = evidenceAt(i);
        return !e.common && !e.nonName && !e.people && !personNouns().contains(words_[i].base);
    }

    // "then on to velmorang west", "the road runs down to kelvaro north": after "to" a word no
    // dictionary holds before a compass word is a locality however one went there.
    bool compassEndAfterTo(std::size_t i) const {
        static const WordSet compass = {"north", "south", "east", "west", "central"};
        if (i == 0 || words_[i - 1].lower != "to" || i + 1 >= words_.size() || !compass.contains(words_[i + 1].base))
            return false;
        const auto& e = evidenceAt(i);
        return !e.common && !e.curated && !e.nonName && !e.people && !words_[i].possessive;
    }

    // "My daughter jaz is the one": a name typed without its capital after an owner's word and a
    // relative, when the word is a name of the lists or in none, and acts as a person.
    void markLowercaseNamesAfterRelatives() {
        if (!english_) return;
        for (std::size_t i = 2; i < words_.size(); ++i) {
            // The owner first, by plain comparisons, as this reads every word of a text.
            const std::string_view owner = words_[i - 2].lower;
            using namespace std::string_view_literals;
            if (!(owner == "my"sv || owner == "your"sv || owner == "his"sv || owner == "her"sv || owner == "our"sv ||
                  owner == "their"sv))
                continue;
            auto& word = words_[i];
            if (word.capitalised || !word.letters || word.base.size() < 3 || !joins(word.gapBefore) ||
                !personNouns().contains(words_[i - 1].base) || isNonName(word.base))
                continue;
            // The word acts as a person does, or stands apart in commas.
            const auto* next = wordAfter(i + 1);
            const bool acts = next == nullptr || onlyMark(words_[i + 1].gapBefore) == u',' ||
                              auxiliaryVerbs().contains(*next) || animateVerbs().contains(*next) ||
                              personCuesAfter().contains(*next);
            const auto& e = evidenceAt(i);
            if (acts && (e.unknown || (e.person && !e.common)) &&
                std::all_of(word.base.begin(), word.base.end(), [](char c) { return !(c >= '0' && c <= '9'); }))
                word.capitalised = true;
        }
    }

    // "my daughter summer she's eight", "my brother innocent works there": without capitals a
    // given name of the reviewed list that is an ordinary word too is one after an owner and a
    // relative when a person's pronoun or verb follows it. The commonest words ("will") stay out.
    void markCaselessNamesAfterRelatives() {
        if (!english_) return;
        markCaselessCalledOn();
        // "hone my cousin paid", "pinky madam she took": a name of the lists or of none opening
        // the text before who they are to the speaker, or before a word of address.
        static const std::string none;
        for (std::size_t i = 0; i < words_.size(); ++i) {
            auto& word = words_[i];
            if (word.capitalised || !word.letters || word.base.size() < 3 || word.possessive) continue;
            const auto& next = i + 1 < words_.size() ? words_[i + 1].lower : none;
            // "call him biscuit", "ring tui at the office", "the tuilagi boys": a nickname, somebody
            // to ring somewhere, a family before its kin.
            if (i >= 2 && (words_[i - 1].lower == "me" || words_[i - 1].lower == "him" || words_[i - 1].lower == "her") &&
                (words_[i - 2].lower == "call" || words_[i - 2].lower == "calls" || words_[i - 2].lower == "called")) {
                const auto& e = evidenceAt(i);
                if (!e.nonName && !e.common && (e.unknown || e.person)) word.capitalised = true;
                continue;
            }
            // "her and sebastien", "ask for precieuse": somebody listed with a person's pronoun or
            // asked for by name.
            if (i >= 2 && ((words_[i - 1].lower == "and" &&
                            (words_[i - 2].lower == "her" || words_[i - 2].lower == "him" || words_[i - 2].lower == "them" ||
                             words_[i - 2].lower == "me" || words_[i - 2].lower == "us")) ||
                           (words_[i - 1].lower == "for" && words_[i - 2].lower == "ask"))) {
                const auto& e = evidenceAt(i);
                if (!e.nonName && !e.people && (e.unknown || (e.person && !e.common)) && placeStrength(i, i + 1) == Strength::none)
                    word.capitalised = true;
                continue;
            }
            // "blessing is what everybody calls me": a nickname told the other way round.
            if (next == "is" && i + 4 < words_.size() && words_[i + 2].lower == "what") {
                bool calls = false;
                for (std::size_t k = i + 3; k < words_.size() && k <= i + 5 && !calls; ++k)
                    calls = words_[k].lower == "calls" || words_[k].lower == "call";
                const auto& e = evidenceAt(i);
                if (calls && !e.nonName && (e.unknown || e.person)) word.capitalised = true;
                continue;
            }
            if (i == 1 && isContactImperative(words_[0].lower) && (next == "at" || next == "on")) {
                const auto& e = evidenceAt(i);
                if (!e.nonName && ((e.person && !e.common) || e.curated)) word.capitalised = true;
                continue;
            }
            if (i >= 1 && words_[i - 1].lower == "the") {
                if (!familyNouns().contains(next)) continue;
                const auto& e = evidenceAt(i);
                if (!e.nonName && !e.people && (e.unknown || (e.person && !e.common)) &&
                    placeStrength(i, i + 1) == Strength::none)
                    word.capitalised = true;
                continue;
            }
            static const WordSet address = {"madam", "ji", "aunty", "auntie"};
            // The relative then acts straight away ("my cousin paid", "my nephew he goes"); "X my
            // mum always said" is as often a word the mother said.
            // A clause opens at the text's start, after a filler or after "and" ("and autumn my
            // daughter is nine", "um sunny my neighbour she brought me").
            const auto& previous = i > 0 ? words_[i - 1].lower : none;
            const bool opens = i == 0 || previous == "and" || previous == "um" || previous == "uh" || previous == "then" ||
                               previous == "so" || previous == "honestly" || previous == "actually" || previous == "yeah" ||
                               (i == 1 && (previous == "sure" || previous == "yes" || previous == "okay" ||
                                           previous == "ok" || previous == "oh" || previous == "well"));
            // The pronoun that takes the name up, a creole's "him" too ("talia mi cousin him did").
            const auto takesUp = [](const std::string& word) {
                return isHeOrShe(word) || word == "hes" || word == "shes" || word == "him";
            };
            bool kin = opens && i + 3 < words_.size() && (next == "my" || next == "our" || next == "mi") &&
                       personNouns().contains(words_[i + 2].base);
            if (kin) {
                const auto& then = words_[i + 3].lower;
                kin = takesUp(then) || auxiliaryVerbs().contains(then) || animateVerbs().contains(then) ||
                      (then.size() > 3 && then.ends_with("s") && !isAdverb(then) && evidenceAt(i + 3).common &&
                       !evidenceAt(i + 3).person) ||
                      (then.size() > 4 && then.ends_with("ed"));
            }
            // "and gift the paralegal there he helped", "and dawn there helped me": a given name
            // of the reviewed list set beside a role or the place just named, and a person's
            // pronoun or past verb after it.
            bool role = false;
            // "then bliss the nurse she said", "and don the volunteer he sorted": a role set beside
            // the word and a pronoun taking it up make even a word as common as "don" somebody.
            if (!kin && opens && next == "the" && evidenceAt(i).person) {
                for (std::size_t k = i + 2; k < words_.size() && k <= i + 4 && !role; ++k) {
                    if (!(roleNouns().contains(words_[k].base) || personNouns().contains(words_[k].base))) continue;
                    std::size_t then = k + 1;
                    if (then < words_.size() && words_[then].lower == "there") ++then;
                    role = then < words_.size() && takesUp(words_[then].lower);
                }
            }
            // "don from green pastures came with me": coming from a place to the speaker makes
            // even a word as common as "don" somebody.
            if (!kin && opens && next == "from" && i + 4 < words_.size() && evidenceAt(i).curated &&
                evidenceAt(i).entry->spokenCount >= 50000 && words_[i + 2].letters && !isDeterminer(words_[i + 2].lower) &&
                !isFunctionWord(words_[i + 2].lower) && words_[i + 2].lower != "the") {
                for (std::size_t k = i + 3; k < i + 7 && k + 1 < words_.size() && !role; ++k) {
                    if (!comingDeeds().contains(words_[k].lower)) continue;
                    // "with me" must close the deed: "came to the court with me".
                    for (std::size_t m = k + 1; m < words_.size() && m <= k + 6 && !role; ++m)
                        role = (words_[m].lower == "with" && m + 1 < words_.size() &&
                                (words_[m + 1].lower == "me" || words_[m + 1].lower == "us")) ||
                               (m == k + 1 && (words_[m].lower == "me" || words_[m].lower == "us"));
                }
            }
            if (!kin && !role && opens && i + 2 < words_.size() && evidenceAt(i).curated && evidenceAt(i).entry->spokenCount < 50000) {
                std::size_t k = i + 1;
                if (next == "the" && i + 3 < words_.size() && roleNouns().contains(words_[i + 2].base)) k = i + 3;
                if (k < words_.size() && words_[k].lower == "there") ++k;
                if (k > i + 1 && k < words_.size()) {
                    const auto& then = words_[k].lower;
                    const auto* object = wordAfter(k + 1);
                    role = then == "he" || then == "she" ||
                           (words_[k - 1].lower == "there" && k == i + 2 &&
                            ((then.size() > 4 && then.ends_with("ed")) || then == "did") && object != nullptr &&
                            (*object == "me" || *object == "us" || *object == "my" || *object == "our" || *object == "with"));
                }
                // "daisy from harbour legal came with me": somebody from a place of work or help
                // who then comes or helps.
                if (!role && next == "from" && i + 3 < words_.size() && words_[i + 2].letters &&
                    !isDeterminer(words_[i + 2].lower) && !isFunctionWord(words_[i + 2].lower) &&
                    words_[i + 2].lower != "the") {
                    for (std::size_t k = i + 3; k < i + 8 && k + 1 < words_.size() && !role; ++k)
                        role = comingDeeds().contains(words_[k].lower) && towardsSpeaker().contains(words_[k + 1].lower);
                }
            }
            // "tamati my support worker from the trust she came", "losa my lawyer said": a longer
            // relative or role set beside the word, then a person's pronoun or verb.
            bool apposed = false;
            if (!kin && !role && opens) {
                const std::size_t end = rolePhraseAfter(i + 1);
                // A word in no list needs the pronoun: "ehh my mother said" opens with an interjection.
                // "kelefa my sister please tell", "ruawai my younger brother his real name is": a
                // plea to the one named, or the name the relative goes by.
                const auto* then = end > 0 ? wordAfter(end) : nullptr;
                const auto* thenNext = end > 0 ? wordAfter(end + 1) : nullptr;
                const bool named = then != nullptr && thenNext != nullptr && (*then == "his" || *then == "her") &&
                                   (*thenNext == "name" || *thenNext == "real" || *thenNext == "full" ||
                                    *thenNext == "nickname" || *thenNext == "surname");
                apposed = end > 0 && (personActsFrom(end, !evidenceAt(i).person) || named ||
                                      (then != nullptr && *then == "please"));
            }
            // A relative or role that a pronoun then takes up is who an ordinary word of the name
            // lists is too ("bliss my daughter she's").
            const bool takenUp = (kin && takesUp(words_[i + 3].lower)) || (role && next == "the") ||
                                 (apposed && nameLike(evidenceAt(i)));
            role = role || apposed;
            kin = kin || role;
            // The address must go on: "note it down madam" ends on it.
            if (!kin && !(next.size() >= 2 && next.size() <= 6 && i + 2 < words_.size() && address.contains(next))) continue;
            if (isNonName(word.base)) continue;
            // "my lawyer auntie grace": a relative or role after its owner is who the named is.
            static const WordSet owners = {"my", "our", "his", "her", "their", "your", "mi"};
            if (owners.contains(previous) && (personNouns().contains(word.base) || roleNouns().contains(word.base)))
                continue;
            const auto& e = evidenceAt(i);
            if (e.nonName || !(e.unknown || e.curated || (e.person && !e.common) || (e.person && takenUp))) continue;
            if (isContactImperative(word.base) || titles().contains(word.base)) continue;
            word.capitalised = true;
        }
        markCaselessWorkplaces();
        markCaselessLetteredBodies();
        markCaselessLettersWhereSent();
        markCaselessDestinations();
        markCaselessNamesInPersonSlots();
        markCaselessNamesInOpenSlots();
        markCaselessNamesInFurtherSlots();
        for (std::size_t i = 1; i + 1 < words_.size(); ++i) {
            using namespace std::string_view_literals;
            if (words_[i].capitalised || !words_[i].letters || words_[i].base.size() < 3 || words_[i].possessive) continue;
            // After an owner and a relative, or after a title ("nurse mercy eh she's").
            const std::string_view owner = i >= 2 ? std::string_view(words_[i - 2].lower) : std::string_view();
            const bool owned = owner == "my"sv || owner == "your"sv || owner == "his"sv || owner == "her"sv ||
                               owner == "our"sv;
            bool title = false;
            if (!(owned && personNouns().contains(words_[i - 1].base))) {
                title = !owned && !words_[i - 1].possessive && titles().contains(words_[i - 1].base) &&
                        !(i >= 2 && isDeterminer(words_[i - 2].lower));
                if (!title) continue;
            }
            auto& word = words_[i];
            if (word.capitalised || !word.letters || word.base.size() < 3 || word.possessive || isNonName(word.base))
                continue;
            // "my mum's friend drove us": what a relative has, not what they are called.
            if (words_[i - 1].possessive || personNouns().contains(word.base) || roleNouns().contains(word.base)) continue;
            const auto& e = evidenceAt(i);
            if (!e.curated || e.entry == nullptr || e.entry->spokenCount >= 50000) continue;
            std::size_t after = i + 1;
            // "my wife bliss banda came": the surname already read as one goes with the given name.
            if (!title && after + 1 < words_.size() && words_[after].capitalised && !words_[after].possessive &&
                (evidenceAt(after).unknown || (evidenceAt(after).person && !evidenceAt(after).common)))
                ++after;
            if (after + 1 < words_.size() && (words_[after].lower == "eh" || words_[after].lower == "um" ||
                                              words_[after].lower == "uh" || words_[after].lower == "yeah"))
                ++after;
            const auto& next = words_[after].lower;
            // After a title only the pronoun will do: "the nurse line takes forever"; or "is" or
            // "was" saying who the one so titled is ("nurse joy is the only one who").
            const auto* then = wordAfter(after + 1);
            const bool who = title && (next == "is" || next == "was") && then != nullptr &&
                             (*then == "the" || *then == "my" || *then == "our" || *then == "a" || *then == "an" ||
                              *then == "one" || *then == "very" || *then == "really" || *then == "always" ||
                              *then == "so");
            // "sister grace on the ward she's": where the one so titled works, then the pronoun.
            bool where = false;
            if (title && (next == "in" || next == "at" || next == "on" || next == "from"))
                for (std::size_t k = after + 2; k < words_.size() && k <= after + 4 && !where; ++k)
                    where = isHeOrShe(words_[k].lower);
            // "my cousin faith yeah they're both nurses": the relative and the speaker's own taken up together.
            const bool together = !title && after > i + 1 && (next == "they" || next == "they're" || next == "they’re");
            // "my aunt faith and my cousin": another relative of the speaker's listed after the first.
            const auto* owner2 = wordAfter(after + 1);
            const bool listed = !title && next == "and" && owner2 != nullptr && after + 2 < words_.size() &&
                                (*owner2 == "my" || *owner2 == "our" || *owner2 == "his" || *owner2 == "her") &&
                                personNouns().contains(words_[after + 2].base);
            if (isHeOrShe(next) || who || where || together || listed ||
                (!title && (auxiliaryVerbs().contains(next) || animateVerbs().contains(next) ||
                            personCuesAfter().contains(next))))
                word.capitalised = true;
        }
    }

    // A word that may be somebody's name without capitals: one no list knows, or one the name
    // lists hold, but no relative, role, title or small word.
    bool mayBeCaselessName(std::size_t k) const {
        if (k >= words_.size()) return false;
        const auto& word = words_[k];
        if (!word.letters || word.base.size() < 3 || isNonName(word.base) || isFunctionWord(word.base) ||
            isDeterminer(word.base) || personNouns().contains(word.base) || roleNouns().contains(word.base) ||
            titles().contains(word.base) || isContactImperative(word.base) || isAdverb(word.base) ||
            isNumberWord(word.base) || isHonorificAfterName(word.base))
            return false;
        if (std::any_of(word.base.begin(), word.base.end(), [](char c) { return c >= '0' && c <= '9'; })) return false;
        const auto& e = evidenceAt(k);
        return !e.nonName && !e.people && (e.unknown || e.person);
    }

    // A word no list knows that may be a name without capitals, too long for a stray syllable.
    bool unknownCaselessName(std::size_t k) const {
        return mayBeCaselessName(k) && !words_[k].possessive && evidenceAt(k).unknown && words_[k].base.size() >= 4;
    }

    // Slots that say "a person" of words the lists hold as ordinary ones too, or of none:
    // names listed before a count of one's children ("x, y and z, my three kids"), two words
    // no list knows that act together ("x and y were"), a name said to somebody after an
    // answer ("yes x, i know"), one after a verb of calling ("a fella call x", "mi name x").
    void markCaselessNamesInPersonSlots() {
        const std::size_t n = words_.size();
        // A name of the lists that is no word used every day ("will", "love"), or one in no list.
        const auto rareName = [&](std::size_t k) {
            if (!mayBeCaselessName(k)) return false;
            const auto& e = evidenceAt(k);
            return e.unknown || (e.curated && e.entry->spokenCount < 5000) || (e.person && !e.common);
        };
        for (std::size_t j = 1; j + 2 < n; ++j) {
            // "my three children", "all three of my kids", "those are my two daughters".
            std::size_t count = j;
            if ((words_[j].lower == "those" || words_[j].lower == "these") && j + 3 < n && words_[j + 1].lower == "are")
                count = j + 2;
            std::size_t number = 0;
            std::size_t kin = 0;
            if ((words_[count].lower == "my" || words_[count].lower == "our") && count + 2 < n) {
                number = count + 1;
                kin = count + 2;
            } else if (words_[count].lower == "all" && count + 4 < n && words_[count + 2].lower == "of" &&
                       (words_[count + 3].lower == "my" || words_[count + 3].lower == "our")) {
                number = count + 1;
                kin = count + 4;
            } else {
                continue;
            }
            static const WordSet kinPlurals = {"children", "kids", "daughters", "sons", "boys", "girls", "brothers",
                                               "sisters", "cousins", "grandchildren", "friends"};
            if (kin >= n || !kinPlurals.contains(words_[kin].lower)) continue;
            static const std::string_view counts[] = {"two", "three", "four", "five"};
            std::size_t people = 0;
            for (std::size_t c = 0; c < 4; ++c)
                if (words_[number].lower == counts[c]) people = c + 2;
            if (people == 0) continue;
            // The names before it, as many as the count says, each one or two words long.
            std::size_t start = j;
            std::size_t runWords = 0;
            while (start > 0) {
                const std::size_t k = start - 1;
                if (words_[k].lower == "and" && k > 0 && k + 1 < j && words_[k + 1].lower != "and") {
                    start = k;
                    continue;
                }
                if (!(words_[k].capitalised || mayBeCaselessName(k))) break;
                ++runWords;
                start = k;
            }
            if (runWords < people || runWords > 2 * people || words_[start].lower == "and") continue;
            if (start > 0 && !(words_[start - 1].lower == "was" || words_[start - 1].lower == "are" ||
                               words_[start - 1].lower == "were" || words_[start - 1].lower == "um" ||
                               words_[start - 1].lower == "uh" || words_[start - 1].lower == "so"))
                continue;
            for (std::size_t k = start; k < j; ++k)
                if (words_[k].lower != "and") words_[k].capitalised = true;
        }
        for (std::size_t i = 0; i + 4 < n; ++i) {
            // "joy and faith can testify", "lily and rose were both there": two reviewed given names
            // that are ordinary words too, opening a clause, as the ones who witnessed.
            if (words_[i].capitalised || words_[i + 1].lower != "and" || words_[i + 2].capitalised) continue;
            if (!(i == 0 || words_[i - 1].lower == "um" || words_[i - 1].lower == "uh" || words_[i - 1].lower == "said" ||
                  words_[i - 1].lower == "that"))
                continue;
            const auto given = [&](std::size_t k) {
                const auto& e = evidenceAt(k);
                return mayBeCaselessName(k) && e.curated && e.entry->spokenCount < 5000 && !words_[k].possessive;
            };
            if (!given(i) || !given(i + 2)) continue;
            const auto& verb = words_[i + 3].lower;
            const auto& then = words_[i + 4].lower;
            static const WordSet witnessing = {"tell", "say", "testify", "confirm", "vouch"};
            const auto* third = wordAfter(i + 5);
            const bool witnessed =
                ((verb == "were" || verb == "was") && (then == "both" || then == "also") && third != nullptr &&
                 *third == "there") ||
                ((verb == "can" || verb == "could" || verb == "will") &&
                 (witnessing.contains(then) ||
                  (then == "be" && third != nullptr && (*third == "witnesses" || *third == "there"))));
            if (witnessed) {
                words_[i].capitalised = true;
                words_[i + 2].capitalised = true;
            }
        }
        for (std::size_t i = 0; i + 3 < n; ++i) {
            // "ruawai and kelefa were in the back": two words no list knows, together the subject.
            if (words_[i].capitalised || words_[i + 1].lower != "and" || words_[i + 2].capitalised) continue;
            const auto& verb = words_[i + 3].lower;
            if (!(verb == "were" || verb == "are" || verb == "both" || verb == "weren't" || verb == "werent")) continue;
            const auto unknown = [&](std::size_t k) {
                return mayBeCaselessName(k) && evidenceAt(k).unknown;
            };
            if (unknown(i) && unknown(i + 2) && (i == 0 || !isDeterminer(words_[i - 1].lower))) {
                words_[i].capitalised = true;
                words_[i + 2].capitalised = true;
            }
        }
        // "yes tamatea i know", "honestly ruby i told them": after an answer or a filler opening the
        // text, a name, then the speaker or the one spoken to goes on.
        if (n >= 4) {
            static const WordSet answers = {"yes", "yeah", "no", "okay", "ok", "honestly", "sorry", "listen", "look"};
            const auto& then = words_[2].lower;
            if (answers.contains(words_[0].lower) && !words_[1].capitalised && rareName(1) &&
                (then == "i" || then == "you" || then == "we" || then == "i'm" || then == "you're") &&
                words_[3].letters && !isFunctionWord(words_[3].lower))
                words_[1].capitalised = true;
        }
        // "kivo sorry sharon", "rewi i mean robert": a word opening the text that the speaker
        // corrects to a name is a name too.
        for (std::size_t i = 0; i + 2 < n && i <= 1; ++i) {
            if (i == 1 && !(words_[0].lower == "actually" || words_[0].lower == "so" || words_[0].lower == "and" ||
                            words_[0].lower == "um" || words_[0].lower == "uh"))
                break;
            std::size_t k = 0;
            if (words_[i + 1].lower == "sorry") k = i + 2;
            else if (i + 3 < n && ((words_[i + 1].lower == "i" && words_[i + 2].lower == "mean") ||
                                   (words_[i + 1].lower == "no" && words_[i + 2].lower == "wait")))
                k = i + 3;
            if (k == 0 || k >= n || words_[i].capitalised || words_[i].possessive) continue;
            const auto& corrected = evidenceAt(k);
            const bool name = words_[k].capitalised ||
                              (mayBeCaselessName(k) && corrected.person && (!corrected.common || nameLike(corrected)));
            const auto& e = evidenceAt(i);
            if (name && mayBeCaselessName(i) && (e.unknown || nameLike(e))) words_[i].capitalised = true;
        }
        for (std::size_t i = 2; i < n; ++i) {
            // "a fella call kivo", "the one they call kiki", "mi name patience": what somebody is called.
            if (words_[i].capitalised || words_[i].possessive || !mayBeCaselessName(i)) continue;
            const auto& previous = words_[i - 1].lower;
            const auto& two = words_[i - 2].lower;
            static const WordSet callers = {"they", "we", "people", "everybody", "everyone", "fella", "guy", "man",
                                            "woman", "girl", "boy", "one", "somebody", "someone"};
            static const WordSet owners = {"my", "me", "his", "her", "she", "he", "him"};
            const bool called = (previous == "call" && callers.contains(two)) || (previous == "name" && owners.contains(two));
            if (!called) continue;
            const auto& e = evidenceAt(i);
            if (e.unknown || (e.person && (e.curated || !e.common))) words_[i].capitalised = true;
        }
    }

    // Without capitals, the evidence that a word in an open slot may be somebody's name: one no
    // list knows (long enough not to be a stray sound or letters), one the name lists hold that
    // is no ordinary word, or an ordinary word that is also a reviewed given name speech seldom
    // says for itself.
    bool openSlotName(std::size_t k) const {
        if (k >= words_.size() || words_[k].capitalised || !mayBeCaselessName(k)) return false;
        const auto& word = words_[k];
        if (word.base.find_first_of("'\xE2-") != std::string::npos) return false;
        // Words of address mayBeCaselessName refuses ("mate", "bro", "boss", "chief") are left out.
        static const WordSet addressWords = {"sis", "bra", "love", "dear", "darling", "honey", "babe", "sweetheart",
                                             "buddy", "pal"};
        if (addressWords.contains(word.base)) return false;
        const auto& e = evidenceAt(k);
        if (e.unknown) return word.base.size() >= 4;
        if (e.person && !e.common) return true;
        return e.curated && e.entry->spokenCount < 5000;
    }

    // Not a thing in its slot: no medicine taken, nothing eaten, no predicate only things take.
    bool noThingSlot(std::size_t k) const {
        return !medicineUse(k) && !consumed(k) && !thingPredicate(k);
    }

    // After an article, a determiner or an owner, where a word says a thing or an action.
    bool followsArticle(std::size_t k) const {
        return k > 0 && (words_[k - 1].lower == "the" || isDeterminer(words_[k - 1].lower) || words_[k - 1].possessive);
    }

    // A verb of saying or a finite verb that a person has done or will do, straight after word k.
    bool personVerbAfter(std::size_t k) const {
        const auto* next = wordAfter(k + 1);
        if (next == nullptr) return false;
        static const WordSet finite = {"had", "has", "will", "would", "could", "can", "did", "didn't", "didnt",
                                       "never", "won't", "wont", "can't", "cant", "couldn't", "couldnt"};
        if (personCuesAfter().contains(*next) || finite.contains(*next)) return true;
        // "that x isn't really home": where somebody was not.
        if (!(*next == "wasn't" || *next == "wasnt" || *next == "isn't" || *next == "isnt")) return false;
        std::size_t where = k + 2;
        if (where < words_.size() && (words_[where].lower == "even" || words_[where].lower == "really")) ++where;
        return where < words_.size() &&
               (words_[where].lower == "there" || words_[where].lower == "here" || words_[where].lower == "home");
    }

    // Slots that hold a person even without a cue of relation or title: somebody thanked ("thank
    // you x so"), the subject of what was reported ("swore blind that x had"), somebody spoken
    // to, given something or asked to be called ("shouted to x she", "lent them to x", "can you
    // call x in"), the family's own ("our x has"), one beside a role ("the cook there x has"),
    // an owner ("x's room"), somebody asked to do something ("x could you check"), two named
    // together ("with x and y"), a subject acting after a word that strings the story on
    // ("until x was home").
    void markCaselessNamesInOpenSlots() {
        const std::size_t n = words_.size();
        for (std::size_t i = 1; i < n; ++i) {
            if (!openSlotName(i) || words_[i].possessive) continue;
            const auto& previous = words_[i - 1].lower;
            const auto* two = wordBefore(i, 2);
            const auto* next = wordAfter(i + 1);
            // Thanked: the text ends there or the speaker goes on.
            if (previous == "thanks" || (previous == "you" && two != nullptr && *two == "thank")) {
                static const WordSet goesOn = {"and", "you", "i", "we", "so", "um", "uh", "for", "can", "could",
                                               "but", "yeah", "that", "this", "it's", "its", "now"};
                if (next == nullptr || goesOn.contains(*next)) words_[i].capitalised = true;
                continue;
            }
            // Reported: a verb of saying or knowing, "that", the name and what they did.
            if (previous == "that" && personVerbAfter(i) && noThingSlot(i)) {
                static const WordSet saying = {"said", "says", "say", "told", "tell", "know", "knew", "think",
                                               "thought", "reckon", "reckons", "heard", "swear", "swore", "claimed",
                                               "claims", "admitted", "believe", "sure", "saw"};
                bool said = false;
                // "told the warden mr x that": the verb may stand before whom it was said to.
                for (std::size_t k = i - 1; k > 0 && k + 6 > i && !said; --k) said = saying.contains(words_[k - 1].lower);
                if (said) words_[i].capitalised = true;
                continue;
            }
            // Spoken to: "shouted to x he goes", "complained to x mate"; a verb after "to" takes an object.
            if (previous == "to" && two != nullptr &&
                (*two == "said" || *two == "says" || *two == "say" || *two == "saying" || *two == "explained" ||
                 *two == "lied" || *two == "shouted" || *two == "whispered" || *two == "complained")) {
                static const WordSet objects = {"the", "a", "an", "my", "me", "him", "her", "us", "them", "it", "that",
                                                "this", "to", "for", "with", "up", "out", "down", "back", "home"};
                // An ordinary word there is as often the verb said to be done ("said to pray every day"):
                // the speaker must go on after it.
                static const WordSet goesOn = {"he", "she", "i", "you", "we", "they", "and", "but", "so", "then", "that",
                                               "mate", "bro"};
                const auto& e = evidenceAt(i);
                const bool ordinary = !e.unknown && e.common;
                if ((next == nullptr || (ordinary ? goesOn.contains(*next) : !objects.contains(*next))) && noThingSlot(i)) {
                    words_[i].capitalised = true;
                    peopleNotPlaces_.push_back(i);
                }
                continue;
            }
            // A relative the family calls by name: "asked after our x and her boys".
            if (previous == "our" && evidenceAt(i).person && !evidenceAt(i).common && evidenceAt(i).curated &&
                placeStrength(i, i + 1) == Strength::none && next != nullptr &&
                (*next == "and" || isHeOrShe(*next) || *next == "was" || *next == "is" || *next == "had" ||
                 animateVerbs().contains(*next) || personCuesAfter().contains(*next))) {
                words_[i].capitalised = true;
                continue;
            }
            // Asked to be called: "could you ring x she has it", "you could text x now".
            if (isContactImperative(previous) && i >= 3 &&
                ((words_[i - 2].lower == "you" && (words_[i - 3].lower == "can" || words_[i - 3].lower == "could")) ||
                 ((words_[i - 2].lower == "can" || words_[i - 2].lower == "could") && words_[i - 3].lower == "you")) &&
                (next == nullptr || isHeOrShe(*next) || *next == "in" || *next == "now" || *next == "and") && noThingSlot(i)) {
                words_[i].capitalised = true;
                continue;
            }
            // Who was there: "and my tutor there x was kind", "the driver there x said".
            if (previous == "there" && i >= 3 && (words_[i - 3].lower == "the" || words_[i - 3].lower == "my") &&
                (roleNouns().contains(words_[i - 2].base) || personNouns().contains(words_[i - 2].base)) && next != nullptr &&
                (auxiliaryVerbs().contains(*next) || animateVerbs().contains(*next) || personCuesAfter().contains(*next) ||
                 isHeOrShe(*next))) {
                words_[i].capitalised = true;
                continue;
            }
            // Seen somewhere: "we kept seeing x at the library".
            if ((previous == "seeing" || previous == "saw" || previous == "seen" || previous == "see") && next != nullptr &&
                *next == "at" && wordAfter(i + 2) != nullptr && *wordAfter(i + 2) == "the" && noThingSlot(i)) {
                words_[i].capitalised = true;
                continue;
            }
            // Given to: "handed it to x", "lent the cash to x".
            if (previous == "to" && i >= 3) {
                static const WordSet giving = {"gave", "give", "given", "sent", "send", "handed", "passed", "sold",
                                               "lent", "showed", "paid", "returned"};
                static const WordSet given = {"it", "them", "this", "that", "money", "keys", "phone", "cash"};
                if (given.contains(words_[i - 2].lower) &&
                    (giving.contains(words_[i - 3].lower) || (i >= 4 && giving.contains(words_[i - 4].lower))) &&
                    noThingSlot(i)) {
                    words_[i].capitalised = true;
                    peopleNotPlaces_.push_back(i);
                }
                continue;
            }
        }
        // An owner the name lists hold: "round at x's flat", "lent us x's old car".
        for (std::size_t i = 0; i + 1 < n; ++i) {
            if (!words_[i].possessive || words_[i].capitalised || followsArticle(i)) continue;
            if (!mayBeCaselessName(i) || words_[i].base.find_first_of("'\xE2-") != std::string::npos) continue;
            const auto& e = evidenceAt(i);
            if (e.unknown || !(nameLike(e) && e.entry->spokenCount < 5000)) continue;
            std::size_t owned = i + 1;
            if ((words_[owned].lower == "old" || words_[owned].lower == "new" || words_[owned].lower == "own") && owned + 1 < n)
                ++owned;
            if (!(isPossessedNoun(words_[owned].lower) || personNouns().contains(words_[owned].lower))) continue;
            // The thing must end its phrase: "x's car hire" is a business's name.
            const auto* after = wordAfter(owned + 1);
            if (after == nullptr || isFunctionWord(*after) || isDeterminer(*after) || placeCuesBefore().contains(*after) ||
                isHeOrShe(*after) || *after == "i" || *after == "the" || *after == "that's" || *after == "over")
                words_[i].capitalised = true;
        }
        // Somebody spoken to opening the text, after an apology or a plea, or in speech reported
        // word for word, then asked to do something: "x can you fetch", "please x would you", "she
        // goes x come and sit down".
        const auto asked = [&](std::size_t i) {
            if (i + 2 >= n || !openSlotName(i) || words_[i].possessive) return false;
            const auto& first = words_[i + 1].lower;
            const auto& second = words_[i + 2].lower;
            return ((first == "can" || first == "could" || first == "will" || first == "would") && second == "you") ||
                   ((first == "go" || first == "come") && second == "and") ||
                   ((first == "you" || first == "please") && requests().contains(second));
        };
        static const WordSet opensAsking = {"sorry", "please", "okay", "ok", "oh", "hey"};
        for (std::size_t i = 0; i + 2 < n; ++i) {
            const bool opening = i == 0 || (i == 1 && opensAsking.contains(words_[0].lower));
            const bool reported = i > 0 && (words_[i - 1].lower == "said" || words_[i - 1].lower == "says" ||
                                            words_[i - 1].lower == "goes");
            if ((opening || reported) && asked(i)) words_[i].capitalised = true;
        }
        // Two named together: "stayed with x and y", "waited for x and y", "me and x and y".
        for (std::size_t i = 1; i + 2 < n; ++i) {
            const auto& previous = words_[i - 1].lower;
            // "for" after a verb of paying or waiting: "cleaning work for" names an employer.
            static const WordSet forSomebody = {"paid", "pay", "pays", "paying", "waited", "wait", "waiting",
                                                "asked", "ask", "looking", "looked", "sent", "bought", "cooked"};
            const bool together = previous == "with" || (previous == "for" && i > 1 && forSomebody.contains(words_[i - 2].lower)) ||
                                  (previous == "and" && i > 1 && (words_[i - 2].lower == "me" || words_[i - 2].lower == "us"));
            if (!together || words_[i + 1].lower != "and" || words_[i].possessive || words_[i + 2].possessive) continue;
            const auto named = [&](std::size_t k) { return words_[k].capitalised || openSlotName(k); };
            if (!named(i) || !named(i + 2) || !noThingSlot(i) || !noThingSlot(i + 2)) continue;
            // Two ordinary words are as often things ("with salt and pepper"): one must be no
            // ordinary word, or speech must write both as names.
            const auto plain = [&](std::size_t k) {
                const auto& e = evidenceAt(k);
                return !words_[k].capitalised && e.common && !e.entry->has(NameGazetteer::spokenCapitalised);
            };
            // After "me and" two ordinary words are people too: "me and x and y".
            if (plain(i) && plain(i + 2) && previous != "and") continue;
            if (i > 1 && medicineVerbs().contains(words_[i - 2].lower)) continue;
            words_[i].capitalised = true;
            words_[i + 2].capitalised = true;
        }
        // A subject acting: after a word that strings the story on, or opening the text.
        static const WordSet strings = {"and", "but", "then", "because", "so", "when", "until", "while", "cos",
                                        "cause", "sure", "actually", "only", "um", "uh"};
        static const WordSet where = {"with", "at", "not", "never", "home", "asleep", "sleeping", "driving",
                                      "working", "here"};
        for (std::size_t i = 0; i + 1 < n; ++i) {
            if (!(i == 0 || strings.contains(words_[i - 1].lower)) || !openSlotName(i)) continue;
            // "x's the one who did it": "'s" is "is" before who somebody is.
            if (words_[i].possessive) {
                if (i + 3 < n && words_[i + 1].lower == "the" && words_[i + 2].lower == "one" &&
                    (words_[i + 3].lower == "who" || words_[i + 3].lower == "that"))
                    words_[i].capitalised = true;
                continue;
            }
            const auto& e = evidenceAt(i);
            // An ordinary word needs speech to write it as a name.
            if (e.common && !e.entry->has(NameGazetteer::spokenCapitalised)) continue;
            const auto& verb = words_[i + 1].lower;
            bool acts = (animateVerbs().contains(verb) || personCuesAfter().contains(verb)) && verb != "used";
            if (!acts && (verb == "was" || verb == "is") && i + 2 < n) {
                acts = where.contains(words_[i + 2].lower) && !e.common;
                // "was not there", not "was not signed": where somebody was not.
                static const WordSet whereNot = {"there", "here", "home", "with", "at", "around"};
                if (acts && (words_[i + 2].lower == "not" || words_[i + 2].lower == "never"))
                    acts = i + 3 < n && whereNot.contains(words_[i + 3].lower);
                // "x was in the van with us": somewhere, in the speaker's company.
                if (!acts && !e.common && words_[i + 2].lower == "in")
                    for (std::size_t k = i + 3; k + 1 < n && k <= i + 6 && !acts; ++k)
                        acts = words_[k].lower == "with" && (words_[k + 1].lower == "me" || words_[k + 1].lower == "us");
            }
            // "so x his son was the one": whose relative somebody is, then what they are or did.
            if (!acts && (verb == "his" || verb == "her" || verb == "their") && i + 3 < n &&
                personNouns().contains(words_[i + 2].base) && !words_[i + 2].possessive) {
                const auto& then = words_[i + 3].lower;
                acts = auxiliaryVerbs().contains(then) || animateVerbs().contains(then) || personCuesAfter().contains(then) ||
                       isHeOrShe(then);
            }
            // "x they call her y": a name and what the speaker's people call its bearer.
            if (!acts && i + 3 < n && (verb == "we" || verb == "they" || verb == "everybody" || verb == "everyone") &&
                (words_[i + 2].lower == "call" || words_[i + 2].lower == "calls") &&
                (words_[i + 3].lower == "him" || words_[i + 3].lower == "her"))
                acts = true;
            // "and x from the farm came with us": somebody from somewhere, then what they did.
            if (!acts && verb == "from" && e.unknown)
                for (std::size_t k = i + 3; k < n && k <= i + 5 && !acts; ++k)
                    acts = comingDeeds().contains(words_[k].lower) || personCuesAfter().contains(words_[k].lower);
            if (acts && noThingSlot(i)) words_[i].capitalised = true;
        }
        markCaselessNamesInSpokenSlots();
        markCaselessFullNames();
        markCaselessNamesAfterKin();
    }

    // Slots of speech that hold a person without any cue of relation or title, read after the open
    // slots above.
    void markCaselessNamesInSpokenSlots() {
        markCaselessNamesCorrectedWithNo();
        markCaselessNamesThankedFirst();
        markCaselessSubjectsActingOnSomebody();
        markCaselessNamesNotKnown();
        markCaselessNamesSpokenToFirst();
        markCaselessNamesBesideTheirKin();
        markCaselessNamesWithTheSpeaker();
        markCaselessNamesDeniedLast();
        markCaselessNamesLivedWith();
        markCaselessPairsActing();
        markCaselessNamesEchoed();
    }

    // Evidence firm enough for a slot that says a person only weakly: a word no list knows, long
    // enough, a name that is no ordinary word, or an ordinary one speech writes as a name.
    bool slotNameEvidence(std::size_t k) const {
        if (!openSlotName(k) || words_[k].possessive) return false;
        const auto& e = evidenceAt(k);
        return e.unknown || (e.person && !e.common) || (e.entry != nullptr && e.entry->has(NameGazetteer::spokenCapitalised));
    }

    void markCaselessPerson(std::size_t k) {
        words_[k].capitalised = true;
        caselessPeople_.push_back(k);
    }

    // "varo no telisa sorry telisa was", "dume no kwesa kwesa drove": a word the speaker takes
    // back with "no" for another said twice over is a name, and so is the one taken back.
    void markCaselessNamesCorrectedWithNo() {
        const std::size_t n = words_.size();
        for (std::size_t i = 0; i + 3 < n; ++i) {
            if (words_[i + 1].lower != "no") continue;
            const std::size_t named = i + 2;
            std::size_t again = named + 1;
            if (words_[again].lower == "sorry") ++again;
            if (again >= n || words_[again].base != words_[named].base) continue;
            if (!mayBeCaselessName(i) || !mayBeCaselessName(named) || words_[i].possessive ||
                words_[named].possessive || words_[i].base == words_[named].base)
                continue;
            for (const std::size_t k : {i, named, again})
                if (!words_[k].capitalised) markCaselessPerson(k);
        }
    }

    // "belisa thank you for the lift", "please orvan thanks", "thanks a lot tavisa we'll": somebody
    // thanked by name where the text opens, or after thanks said in full.
    void markCaselessNamesThankedFirst() {
        static const WordSet opens = {"please", "ja", "ok", "okay", "oh", "yes", "yeah", "sorry"};
        const std::size_t n = words_.size();
        for (std::size_t i = 0; i + 1 < n && i <= 1; ++i) {
            if (i == 1 && !opens.contains(words_[0].lower)) break;
            const bool thanked = words_[i + 1].lower == "thanks" ||
                                 (i + 2 < n && words_[i + 1].lower == "thank" && words_[i + 2].lower == "you");
            if (thanked && slotNameEvidence(i)) markCaselessPerson(i);
        }
        static const WordSet much = {"million", "lot", "bunch"};
        static const WordSet goesOn = {"i", "i'll", "i’ll", "we", "we'll", "you", "and", "so"};
        for (std::size_t i = 3; i < n; ++i) {
            if (words_[i - 3].lower != "thanks" || words_[i - 2].lower != "a" || !much.contains(words_[i - 1].lower)) continue;
            if ((i + 1 == n || goesOn.contains(words_[i + 1].lower)) && slotNameEvidence(i)) markCaselessPerson(i);
        }
    }

    // "renko lost his keys", "and borun punched him", "um tavi cooked his tea": opening the text or a
    // clause, a subject, then a deed of the body done to somebody or to something of his. An
    // office does things to the speaker's things too ("x stopped my allowance"), so not those.
    void markCaselessSubjectsActingOnSomebody() {
        static const WordSet opens = {"and", "but", "then", "so", "um", "uh", "actually", "because", "cos"};
        static const WordSet bodily = {"lost", "beat", "hurt", "broke", "threw", "bit", "fought", "hid", "shot",
                                       "stabbed", "slapped", "punched", "robbed", "chased", "pushed", "grabbed"};
        static const WordSet somebody = {"his", "her", "him", "me", "us", "them"};
        // "x was selling the car" is as often a business: somebody doing it to no object.
        const WordSet& objects = objectOpeners();
        const std::size_t n = words_.size();
        for (std::size_t i = 0; i + 2 < n; ++i) {
            if (i > 0 && !opens.contains(words_[i - 1].lower)) continue;
            const auto& verb = words_[i + 1].lower;
            const auto& object = words_[i + 2].lower;
            const bool deed = (bodily.contains(verb) && somebody.contains(object)) ||
                              (verb.size() >= 6 && verb.ends_with("ed") && object == "his");
            if (deed && slotNameEvidence(i) && noThingSlot(i) &&
                // An ordinary word opening a clause is as often a thing that did it ("rain flooded his").
                !(i > 0 && !evidenceAt(i).unknown && evidenceAt(i).common)) {
                markCaselessPerson(i);
                continue;
            }
            // "and mirel warns her", "tovi hands it to him": a bare word before a verb of the
            // present and the one it is done for; a thing would take its article.
            const bool present = verb.size() >= 5 && verb.back() == 's' && !verb.ends_with("ss") &&
                                 (somebody.contains(object) ||
                                  (object == "it" && i + 4 < n && words_[i + 3].lower == "to" &&
                                   somebody.contains(words_[i + 4].lower)));
            // "tavin was crying", "and kerro was shouting": what somebody was doing.
            const bool doing = (verb == "was" || verb == "is") && object.size() >= 7 && object.ends_with("ing") &&
                               !object.ends_with("thing") &&
                               (i + 3 == n || !objects.contains(words_[i + 3].lower));
            if ((present && openSlotName(i) && !words_[i].possessive) || (doing && slotNameEvidence(i)))
                if (noThingSlot(i)) markCaselessPerson(i);
        }
    }

    // "i don't know halvo i only", "i don't know any ruwen at all": somebody the speaker denies
    // knowing, then the speaker goes on.
    void markCaselessNamesNotKnown() {
        static const WordSet denies = {"don't", "dont", "don’t", "didn't", "didnt", "didn’t", "never", "not"};
        static const WordSet goesOn = {"i", "i've", "i’ve", "he", "she", "hey", "personally", "at"};
        const std::size_t n = words_.size();
        for (std::size_t i = 2; i < n; ++i) {
            std::size_t know = i - 1;
            if (words_[know].lower == "any" && know >= 2) --know;
            if (words_[know].lower != "know" || !denies.contains(words_[know - 1].lower)) continue;
            if (i + 1 < n && !goesOn.contains(words_[i + 1].lower)) continue;
            const auto& e = evidenceAt(i);
            if (!slotNameEvidence(i) || !(e.unknown || !e.common)) continue;
            markCaselessPerson(i);
        }
    }

    // "please jessamy i will phone", "ja orla i'll fetch it": after a plea or an answer opening the
    // text, the one spoken to by name, then what the speaker will do for them.
    void markCaselessNamesSpokenToFirst() {
        static const WordSet opens = {"please", "ja", "yes", "yeah", "okay", "ok", "sorry"};
        if (words_.size() < 4 || !opens.contains(words_[0].lower) || !openSlotName(1) || words_[1].possessive) return;
        const auto& then = words_[2].lower;
        const bool will = then == "i'll" || then == "i’ll" ||
                          (then == "i" && (words_[3].lower == "will" || words_[3].lower == "promise"));
        if (will && noThingSlot(1)) markCaselessPerson(1);
    }

    // "stayed with orlen and his sister", "the ticket is for tavisa my wife", "for kerro and
    // belin my kids": one in company or for whom something is, beside their own or the
    // speaker's relatives.
    void markCaselessNamesBesideTheirKin() {
        static const WordSet owners = {"my", "our", "his", "her", "their"};
        const std::size_t n = words_.size();
        // The relative closes its phrase: "for the feast my mum makes" is when, and the relative
        // its subject.
        static const WordSet closes = {"not", "and", "they", "they're", "they’re", "who", "he", "she", "he's",
                                       "she's", "he’s", "she’s", "i"};
        const auto kinAt = [&](std::size_t k) {
            return k + 1 < n && owners.contains(words_[k].lower) && !words_[k + 1].possessive &&
                   personNouns().contains(words_[k + 1].base) && (k + 2 == n || closes.contains(words_[k + 2].lower));
        };
        for (std::size_t i = 1; i + 2 < n; ++i) {
            const auto& previous = words_[i - 1].lower;
            if ((previous != "with" && previous != "for") || !openSlotName(i) || words_[i].possessive) continue;
            std::size_t last = i;
            if (words_[i + 1].lower == "and" && openSlotName(i + 2) && !words_[i + 2].possessive) last = i + 2;
            // "with x and his wife": the relative is the named one's own.
            const bool own = previous == "with" && last == i && words_[i + 1].lower == "and" && i + 3 < n &&
                             (words_[i + 2].lower == "his" || words_[i + 2].lower == "her") &&
                             personNouns().contains(words_[i + 3].base);
            if (!own && !kinAt(last + 1)) continue;
            if (!noThingSlot(i) || !noThingSlot(last)) continue;
            for (const std::size_t k : {i, last})
                if (!words_[k].capitalised) markCaselessPerson(k);
        }
        // "kerro and his friend": anywhere, a name no ordinary word beside a relative of its own.
        for (std::size_t i = 0; i + 3 < n; ++i) {
            if (words_[i].capitalised || (i > 0 && followsArticle(i)) || words_[i + 1].lower != "and" ||
                (words_[i + 2].lower != "his" && words_[i + 2].lower != "her") || words_[i + 3].possessive ||
                !personNouns().contains(words_[i + 3].base))
                continue;
            if (slotNameEvidence(i) && (evidenceAt(i).unknown || !evidenceAt(i).common) && noThingSlot(i))
                markCaselessPerson(i);
        }
    }

    // "then orlen and me walked", "tavi an mi run": one named with the speaker opening the
    // text or a clause, then what the two of them did.
    void markCaselessNamesWithTheSpeaker() {
        static const WordSet opens = {"and", "an", "but", "then", "so", "um", "uh", "actually", "because", "cos"};
        const std::size_t n = words_.size();
        for (std::size_t i = 0; i + 3 < n; ++i) {
            if (i > 0 && !opens.contains(words_[i - 1].lower)) continue;
            if ((words_[i + 1].lower != "and" && words_[i + 1].lower != "an") ||
                (words_[i + 2].lower != "me" && words_[i + 2].lower != "mi"))
                continue;
            const auto& verb = words_[i + 3].lower;
            const bool did = auxiliaryVerbs().contains(verb) || animateVerbs().contains(verb) || verb == "were" ||
                             (verb.size() >= 6 && verb.ends_with("ed"));
            if (did && openSlotName(i) && !words_[i].possessive && noThingSlot(i)) markCaselessPerson(i);
        }
    }

    // "kerro is the one who broke it not belin", "it was kerro who let it slip not belin": after who
    // did it, the one denied closes the text.
    void markCaselessNamesDeniedLast() {
        const std::size_t n = words_.size();
        if (n < 6 || words_[n - 2].lower != "not" || !openSlotName(n - 1) || words_[n - 1].possessive) return;
        // "it was x i mean y who": the cleft may hold a correction before its "who".
        bool who = false;
        for (std::size_t k = 0; k + 2 < n && !who; ++k) {
            who = words_[k].lower == "one" && words_[k + 1].lower == "who";
            if (words_[k].lower == "it" && words_[k + 1].lower == "was")
                for (std::size_t w = k + 3; w + 2 < n && w <= k + 7 && !who; ++w) who = words_[w].lower == "who";
        }
        if (who && noThingSlot(n - 1)) markCaselessPerson(n - 1);
    }

    // "we stayed with tavisa all winter", "living with um orlen and belin": whom somebody
    // lived with is a person or a household, never a place.
    void markCaselessNamesLivedWith() {
        static const WordSet living = {"stayed", "staying", "stay", "stays", "lived", "living", "live", "lives",
                                       "boarded", "boarding"};
        const WordSet& fillers = hesitations();
        const std::size_t n = words_.size();
        for (std::size_t i = 1; i + 1 < n; ++i) {
            if (words_[i].lower != "with" || !living.contains(words_[i - 1].lower)) continue;
            std::size_t k = i + 1;
            if (k + 1 < n && fillers.contains(words_[k].lower)) ++k;
            if (k + 1 < n && words_[k].lower == "with") ++k;
            if (!openSlotName(k) || words_[k].possessive || !noThingSlot(k)) continue;
            markCaselessPerson(k);
            if (k + 2 < n && words_[k + 1].lower == "and" && openSlotName(k + 2) && !words_[k + 2].possessive)
                markCaselessPerson(k + 2);
        }
    }

    // "that tavisa and orlen can swear", "when kerro and belin kicked the door": two named
    // together as the subject, opening the text or a clause, then what they can do or did.
    void markCaselessPairsActing() {
        static const WordSet opens = {"and", "but", "then", "so", "um", "uh", "that", "when", "because", "cos",
                                      "actually"};
        static const WordSet goOn = {"were", "can", "could", "will", "would", "they", "both", "also", "saw", "said"};
        const std::size_t n = words_.size();
        for (std::size_t i = 0; i + 3 < n; ++i) {
            if ((i > 0 && !opens.contains(words_[i - 1].lower)) || words_[i + 1].lower != "and") continue;
            const auto& verb = words_[i + 3].lower;
            const bool acting = goOn.contains(verb) || animateVerbs().contains(verb) || auxiliaryVerbs().contains(verb);
            if (!acting || !slotNameEvidence(i) || !slotNameEvidence(i + 2)) continue;
            // Two ordinary words are as often things ("salt and pepper were"): one must be no ordinary word.
            if (evidenceAt(i).common && evidenceAt(i + 2).common) continue;
            if (!noThingSlot(i) || !noThingSlot(i + 2) || medicineUse(i)) continue;
            for (const std::size_t k : {i, i + 2})
                if (!words_[k].capitalised) markCaselessPerson(k);
        }
    }

    // "tavisa yes just tavisa my sister", "um orlen yeah orlen's my partner": a name the text
    // opens with, confirmed and said again; "kept calling belin belin", "kept asking for kerro
    // and kerro never came": a name called out or asked about and said again. Every time it is
    // said, it is the same somebody.
    void markCaselessNamesEchoed() {
        static const WordSet answers = {"yes", "yeah", "ja", "yep", "aye"};
        static const WordSet calling = {"saying", "calling", "shouting", "shouted", "yelling", "screaming", "asking"};
        // "saying dot dot dot": the words of spelling and of trailing off said over are no one.
        static const WordSet spelling = {"dot", "at", "underscore", "slash", "dash", "blah", "bla"};
        const std::size_t n = words_.size();
        std::size_t named = n;
        const std::size_t first = n > 0 && (words_[0].lower == "um" || words_[0].lower == "uh") ? 1 : 0;
        if (first + 3 < n && openSlotName(first) && !words_[first].possessive && answers.contains(words_[first + 1].lower)) {
            for (std::size_t k = first + 2; k < n && k <= first + 4 && named == n; ++k)
                if (words_[k].base == words_[first].base) named = first;
        }
        for (std::size_t i = 1; i + 1 < n && named == n; ++i) {
            // "kept asking about x": whom the calling is about.
            const bool about = i >= 2 && (words_[i - 1].lower == "about" || words_[i - 1].lower == "for") &&
                               calling.contains(words_[i - 2].lower);
            if (!(about || calling.contains(words_[i - 1].lower)) || !openSlotName(i) || words_[i].possessive ||
                spelling.contains(words_[i].lower))
                continue;
            for (std::size_t k = i + 1; k < n && named == n; ++k)
                if (words_[k].base == words_[i].base && !(followsArticle(k) && !words_[k - 1].possessive)) named = i;
        }
        // "where's x": a question word's "is" is no owner.
        static const WordSet asking = {"where", "who", "what", "how", "there", "here", "it", "that"};
        const auto owned = [&](std::size_t k) {
            return followsArticle(k) && !(words_[k - 1].possessive && asking.contains(words_[k - 1].base));
        };
        if (named == n || !noThingSlot(named)) return;
        for (std::size_t k = named; k < n; ++k)
            if (words_[k].base == words_[named].base && !words_[k].capitalised && (k == named || !owned(k)))
                markCaselessPerson(k);
    }

    // Slots of a name without capitals that the words round them close: a name between whose it
    // is and the pronoun taking it up again, and the subject of a state somebody reported.
    void markCaselessNamesInClosedSlots() {
        markCaselessNamesTakenUpAgain();
        markCaselessReportedStates();
        markCaselessSubjectsTakingTheSpeaker();
    }

    // "my minder tavra she cooks", "our host orlo venn he found us": after an owner and the noun
    // saying who somebody is to them, one or two words the lists may hold as names, then "she"
    // or "he" taking them up again as the subject. A thing there would be taken up by "it".
    void markCaselessNamesTakenUpAgain() {
        static const WordSet owners = {"my", "our", "his", "her", "their", "your"};
        const std::size_t n = words_.size();
        const auto nameWord = [&](std::size_t k) { return mayBeCaselessName(k) && !words_[k].possessive; };
        for (std::size_t i = 2; i + 2 < n; ++i) {
            if (!owners.contains(words_[i - 2].lower) || words_[i - 1].possessive || !words_[i - 1].letters ||
                isFunctionWord(words_[i - 1].lower) || !nameWord(i))
                continue;
            // A pet is taken up by "he" too ("our collie cross he bit"): an ordinary word needs a
            // noun of what people are to each other before it, one of the lists or one of an agent.
            const auto& who = words_[i - 1].lower;
            const bool agent = who.size() >= 6 && (who.ends_with("er") || who.ends_with("or"));
            if (who.size() < 3 || (evidenceAt(i).common && !agent && !personNouns().contains(who) && !roleNouns().contains(who)))
                continue;
            std::size_t end = i + 1;
            if (!isHeOrShe(words_[end].lower) && nameWord(end)) ++end;
            if (end + 1 >= n || !isHeOrShe(words_[end].lower) || !noThingSlot(i)) continue;
            for (std::size_t k = i; k < end; ++k)
                if (!words_[k].capitalised) markCaselessPerson(k);
        }
    }

    // "the warden said that tovrin was drunk", "and mirelle was crying so": a word no list knows,
    // or a name that is no ordinary word, as the subject of a state, in what was reported or
    // opening a clause. A thing said to be so would be an ordinary word.
    void markCaselessReportedStates() {
        static const WordSet saying = {"said", "says", "told", "tell", "know", "knew", "think", "thought", "reckon",
                                       "reckons", "heard", "swear", "swore", "claimed", "claims", "admitted", "saw"};
        static const WordSet opens = {"and", "but", "then", "so", "um", "uh", "actually"};
        const WordSet& objects = objectOpeners();
        const std::size_t n = words_.size();
        for (std::size_t i = 1; i + 2 < n; ++i) {
            const auto& verb = words_[i + 1].lower;
            if ((verb != "was" && verb != "is") || words_[i].capitalised || words_[i].possessive || !openSlotName(i) ||
                !noThingSlot(i))
                continue;
            const auto& e = evidenceAt(i);
            const auto& state = words_[i + 2].lower;
            if (!(e.unknown || (e.person && !e.common)) || objects.contains(state)) continue;
            // "the warden told the guard that x was": the verb may stand before whom it was said to.
            bool reported = false;
            if (words_[i - 1].lower == "that")
                for (std::size_t k = i - 1; k > 0 && k + 5 > i && !reported; --k) reported = saying.contains(words_[k - 1].lower);
            // Doings of six letters ("crying", "paying") the longer doings elsewhere leave out.
            const bool doing = opens.contains(words_[i - 1].lower) && state.size() == 6 && state.ends_with("ing") &&
                               (i + 3 == n || !objects.contains(words_[i + 3].lower));
            if (reported || doing) markCaselessPerson(i);
        }
    }

    // "orvel took me to the clinic", "then june drove us home", "and kestrel found us a flat":
    // opening the text or a clause, a bare word that carries the speaker somewhere or finds them
    // something is somebody, even one read as a month, a day or an ordinary word; a vehicle or
    // an office there takes its article.
    void markCaselessSubjectsTakingTheSpeaker() {
        static const WordSet opens = {"and", "then", "so", "but", "um", "uh", "actually"};
        const WordSet& days = weekdays();
        static const WordSet carrying = {"took", "brought", "drove", "carried", "fetched", "take", "bring", "carry"};
        static const WordSet speaker = {"me", "us", "mi"};
        static const WordSet whither = {"to", "home", "back", "in", "out", "down", "up", "round", "over", "go"};
        const std::size_t n = words_.size();
        for (std::size_t i = 0; i + 2 < n; ++i) {
            if ((i > 0 && !opens.contains(words_[i - 1].lower)) || !speaker.contains(words_[i + 2].lower)) continue;
            const auto& verb = words_[i + 1].lower;
            const auto* after = wordAfter(i + 3);
            const bool carried = carrying.contains(verb) && (after == nullptr || whither.contains(*after));
            const bool found = verb == "found" && after != nullptr && (*after == "a" || *after == "an");
            const auto& word = words_[i];
            if (!(carried || found) || word.capitalised || word.possessive || !word.letters || word.base.size() < 3 ||
                word.base.find_first_of("'\xE2-") != std::string::npos || !noThingSlot(i))
                continue;
            // An ordinary word must be a reviewed given name not said every day ("work took me
            // there" is no one).
            if (openSlotName(i) || isMonthName(word.base) || days.contains(word.base)) markCaselessPerson(i);
        }
    }

    // "we wed after velmari the office shut", "born during tolva so": without capitals, a word
    // after a preposition of time that no person's verb follows, before a new clause or the
    // end, is a feast or a season waited for; "during" takes no person at all.
    void dropCaselessOccasionsAfterTimeWords() {
        static const WordSet ofTime = {"after", "before", "during", "till", "until", "since"};
        static const WordSet takePeople = {"look", "looked", "looking", "looks", "named", "name", "ran", "run",
                                           "running", "asked", "ask", "came", "come", "coming", "went", "go",
                                           "going", "chased", "chasing", "right", "just", "straight", "long", "soon"};
        static const WordSet opensClause = {"and", "but", "so", "time", "that", "this", "last", "we", "i", "they",
                                            "you", "my", "our", "the"};
        const std::size_t n = words_.size();
        for (std::size_t i = 1; i < n; ++i) {
            if (tags_[i] != NLTag::personalName || tags_[i - 1] == NLTag::personalName ||
                !ofTime.contains(words_[i - 1].lower))
                continue;
            const bool during = words_[i - 1].lower == "during";
            if (const auto* verb = wordBefore(i - 1); !during && verb != nullptr && takePeople.contains(*verb)) continue;
            std::size_t end = i;
            while (end < n && end - i < 2 && tags_[end] == NLTag::personalName) ++end;
            if (end < n && tags_[end] == NLTag::personalName) continue;
            if (!during && evidenceAt(i).curated) continue;
            if (!noDoingAfterRun(i, end)) continue;
            if (end < n) {
                const auto& next = words_[end].lower;
                // "since tovra and i split up": two who did something together.
                if (next == "and" && end + 1 < n && (words_[end + 1].lower == "i" || words_[end + 1].lower == "me"))
                    continue;
                if (!during && !opensClause.contains(next)) continue;
            }
            for (std::size_t k = i; k < end; ++k) tags_[k] = NLTag::otherWord;
        }
    }

    // "doctor gave velcol and obrin both", "she sells tarvo and kelm for the shop": without
    // capitals, two words joined by "and" straight after a verb of handing over, eating or
    // selling, that no list holds as reviewed names and that nothing but a closing word
    // follows, are the things handed over; people given something come before what they got.
    void dropCaselessThingsHandedOver() {
        static const WordSet handing = {"gave", "give", "gives", "giving", "brought", "bring", "brings", "sells",
                                        "sell", "sold", "bought", "buy", "buys", "ate", "eat", "drank", "drink"};
        static const WordSet closes = {"both", "also", "too", "for", "only", "every", "daily"};
        const std::size_t n = words_.size();
        for (std::size_t i = 1; i + 2 < n; ++i) {
            if (tags_[i] != NLTag::personalName || tags_[i + 2] != NLTag::personalName || words_[i + 1].lower != "and" ||
                !handing.contains(words_[i - 1].lower))
                continue;
            if (i + 3 < n && !closes.contains(words_[i + 3].lower)) continue;
            const auto reviewed = [&](std::size_t k) { return evidenceAt(k).curated || nameLike(evidenceAt(k)); };
            if (reviewed(i) || reviewed(i + 2)) continue;
            tags_[i] = tags_[i + 2] = NLTag::otherWord;
        }
    }

    // "till tovrin came": a run with a verb of its own after it is its subject.
    bool noDoingAfterRun(std::size_t start, std::size_t end) const {
        for (std::size_t k = start; k < end; ++k) {
            const auto& e = evidenceAt(k);
            if (e.people || words_[k].possessive) return false;
        }
        if (end < words_.size()) {
            const auto& next = words_[end].lower;
            if (auxiliaryVerbs().contains(next) || animateVerbs().contains(next) || personCuesAfter().contains(next) ||
                isHeOrShe(next))
                return false;
        }
        return true;
    }

    // "gave me velcol and brasine", "take velcol forte and brasine's both": a lone word joined by
    // "and" to a medicine taken or given, with nothing done after it, is one more medicine.
    void dropCaselessMedicinesJoinedByAnd() {
        static const WordSet closes = {"both", "also", "too", "and", "but", "for", "then"};
        const std::size_t n = words_.size();
        for (std::size_t i = 3; i < n; ++i) {
            if (tags_[i] != NLTag::personalName || words_[i - 1].lower != "and" ||
                tags_[i - 2] == NLTag::personalName || (i + 1 < n && tags_[i + 1] == NLTag::personalName))
                continue;
            const auto* after = wordAfter(i + 1);
            if (after != nullptr && !closes.contains(*after)) continue;
            // "take mum and x to the clinic": who is taken is no medicine.
            static const WordSet people = {"me", "him", "her", "us", "them", "you", "everyone", "everybody"};
            const auto taken = [&](std::size_t k) {
                return medicineUse(k) && !people.contains(words_[k].lower) && !personNouns().contains(words_[k].base) &&
                       !familyNouns().contains(words_[k].base);
            };
            const bool medicine =
                taken(i - 2) || (!words_[i - 2].possessive && tags_[i - 3] != NLTag::personalName && taken(i - 3));
            if (medicine) tags_[i] = NLTag::otherWord;
        }
    }

    // Slots of a person's name without capitals that the rules above leave open, read after them.
    void markCaselessNamesInFurtherSlots() {
        markCaselessNamesAfterTitles();
        markCaselessNamesCalledOn();
        markCaselessKinNounsAsNames();
        markCaselessNamesAfterRoleAndFiller();
        markCaselessSpeakersNames();
        markCaselessNamesBeforeTheirKin();
        markCaselessUnknownPairsAsSubjects();
        markCaselessNamesBeforeWhoTheyAre();
        markCaselessSpeakerClosingText();
        markCaselessNamesKnown();
        markCaselessNamesInCompany();
        markCaselessReportedDoers();
        markCaselessFamiliesByTheirSlot();
        markCaselessNamesAfterCreoleCopula();
        markCaselessNamesInCreoleFocus();
        markCaselessNamesInRunOnSpeech();
        markCaselessNamesInClosedSlots();
    }

    // Long answers string several people together without a comma left to part them: lists of
    // names beside the speaker or a plural relative, nicknames told before the real name, a
    // name said straight after a place and before who the named is.
    void markCaselessNamesInRunOnSpeech() {
        markCaselessListsWithTheSpeaker();
        markCaselessListsBeforeTheirKin();
        markCaselessListsAfterPluralKin();
        markCaselessNicknamesBeforeRealNames();
        markCaselessNamesAfterPlacesBeforeKin();
        markCaselessNamesTakenUpByPronouns();
        markCaselessNamesWithTheirCompany();
        markCaselessNamesCorrectedToFullNames();
        markCaselessNamesRungOnNumbers();
        markCaselessNamesDealtWith();
    }

    // "and x she found it", "um x he drove", "x my lodger she pays": opening the text or a
    // clause, a name the pronoun takes up at once, or after who the named is to somebody.
    void markCaselessNamesTakenUpByPronouns() {
        static const WordSet opens = {"and", "then", "so", "but", "um", "uh", "actually", "honestly", "sometimes",
                                      "well", "see"};
        const std::size_t n = words_.size();
        for (std::size_t i = 0; i + 2 < n; ++i) {
            if (!isHeOrShe(words_[i + 1].lower) && !ownerWords().contains(words_[i + 1].lower)) continue;
            // "the headman x he signed": after a noun of its own the name must be no ordinary word.
            const bool apposed = i >= 2 && words_[i - 2].lower == "the" && words_[i - 1].letters &&
                                 !words_[i - 1].possessive && !words_[i - 1].capitalised &&
                                 !isFunctionWord(words_[i - 1].base);
            if ((i > 0 && !opens.contains(words_[i - 1].lower) && !apposed) || words_[i].capitalised ||
                words_[i].possessive)
                continue;
            std::size_t pronoun = i + 1;
            bool who = false;
            if (ownerWords().contains(words_[i + 1].lower)) {
                // The owner's noun, one or two words: "my lodger", "my key worker".
                for (std::size_t k = i + 2; k < n && k <= i + 3; ++k) {
                    if (words_[k].possessive || !words_[k].letters || isFunctionWord(words_[k].base) ||
                        isDeterminer(words_[k].base))
                        break;
                    who = who || personNouns().contains(words_[k].base) || roleNouns().contains(words_[k].base);
                    if (k + 1 < n && isHeOrShe(words_[k + 1].lower)) {
                        pronoun = k + 1;
                        break;
                    }
                }
                if (pronoun == i + 1) continue;
            }
            if (pronoun + 1 >= n) continue;
            const auto& e = evidenceAt(i);
            // Before an owner's other noun ("x our dog she") only a word that is no ordinary one:
            // pets and things are taken up by "she" too.
            const bool firm = e.unknown || (e.person && !e.common);
            const bool opening = i == 0 || opens.contains(words_[i - 1].lower);
            const bool named = openSlotName(i) && (who || pronoun == i + 1 || firm) && (opening || firm);
            if (!named || !noThingSlot(i)) continue;
            markCaselessPerson(i);
        }
    }

    // "x and them came too", "my husband x and me drove": a name with the rest of their people, or
    // after a relative of the speaker's and beside the speaker.
    void markCaselessNamesWithTheirCompany() {
        const std::size_t n = words_.size();
        for (std::size_t i = 1; i + 2 < n; ++i) {
            if (words_[i].capitalised || words_[i].possessive || words_[i + 1].lower != "and") continue;
            const auto& then = words_[i + 2].lower;
            if (then == "them" && (i + 3 == n || !isDeterminer(words_[i + 3].lower)) && openSlotName(i) && noThingSlot(i)) {
                markCaselessPerson(i);
                continue;
            }
            // The relative's owner is the speaker's, and the named stands beside the speaker.
            if ((then != "i" && then != "me") || i < 2 || words_[i - 2].lower != "my" || words_[i - 1].possessive ||
                !personNouns().contains(words_[i - 1].base))
                continue;
            const auto& e = evidenceAt(i);
            if (mayBeCaselessName(i) && (openSlotName(i) || nameLike(e)) && noThingSlot(i)) markCaselessPerson(i);
        }
    }

    // "x i mean y z", "x sorry y z", "x no sorry y", "x x y": a nickname or
    // a first name the speaker puts right with a name read already, or says again before the
    // surname.
    void markCaselessNamesCorrectedToFullNames() {
        const std::size_t n = words_.size();
        const auto readName = [&](std::size_t k) {
            return k < n && words_[k].capitalised && !words_[k].possessive && (evidenceAt(k).person || evidenceAt(k).unknown);
        };
        for (std::size_t i = 0; i + 2 < n; ++i) {
            const auto& next = words_[i + 1].lower;
            if (next != "no" && next != "sorry" && next != "i" && words_[i + 1].base != words_[i].base) continue;
            if (words_[i].capitalised || words_[i].possessive || !mayBeCaselessName(i)) continue;
            const auto& e = evidenceAt(i);
            if (!(e.unknown || nameLike(e) || !e.common)) continue;
            // "x x y": said twice, then the surname read already.
            if (words_[i + 1].base == words_[i].base && readName(i + 2) && e.person) {
                markCaselessPerson(i);
                markCaselessPerson(i + 1);
                continue;
            }
            std::size_t to = i + 1;
            if (words_[to].lower == "no" && to + 1 < n && words_[to + 1].lower == "sorry") to += 2;
            else if (words_[to].lower == "sorry") to += 1;
            else if (words_[to].lower == "i" && to + 1 < n && words_[to + 1].lower == "mean") to += 2;
            else continue;
            if (!readName(to) || !noThingSlot(i)) continue;
            markCaselessPerson(i);
            // "ah x i mean": the particle opening the short name goes with it.
            if (i > 0 && words_[i - 1].lower == "ah") markCaselessPerson(i - 1);
        }
    }

    // "ring x on oh seven", "text x at zero nine": one to be got in touch with on a number read
    // out is somebody, a word no list knows too.
    void markCaselessNamesRungOnNumbers() {
        const std::size_t n = words_.size();
        for (std::size_t i = 1; i + 2 < n; ++i) {
            if (!isContactImperative(words_[i - 1].lower) || words_[i].capitalised || words_[i].possessive) continue;
            if (words_[i + 1].lower != "on" && words_[i + 1].lower != "at") continue;
            const auto& first = words_[i + 2].lower;
            if (!(isNumberWord(first) || first == "oh" || first == "double")) continue;
            const auto& e = evidenceAt(i);
            // "ring back at nine": an ordinary word there says when, not whom.
            if (!(unknownCaselessName(i) || (mayBeCaselessName(i) && e.person && !e.common)) || !noThingSlot(i)) continue;
            markCaselessPerson(i);
        }
    }

    // "we paid x at the shop", "i met x in town", "she helped x with": one paid, met or helped,
    // before where or why, is somebody. A name of the lists must be no place and no ordinary word.
    void markCaselessNamesDealtWith() {
        static const WordSet dealings = {"pay", "paid", "pays", "meet", "met", "meets", "help", "helped", "helps",
                                         "thank", "thanked", "punch", "punched", "owe", "owed", "owes"};
        static const WordSet after = {"at", "in", "for", "from", "about", "on", "with", "back", "yesterday", "today"};
        const std::size_t n = words_.size();
        for (std::size_t i = 1; i < n; ++i) {
            if (!dealings.contains(words_[i - 1].lower) || words_[i].capitalised || words_[i].possessive) continue;
            if (i + 1 < n && !after.contains(words_[i + 1].lower)) continue;
            const auto& e = evidenceAt(i);
            const bool place = e.entry != nullptr && (e.entry->has(NameGazetteer::town) ||
                                                      e.entry->has(NameGazetteer::region) ||
                                                      e.entry->has(NameGazetteer::country));
            if (place || !(unknownCaselessName(i) || (mayBeCaselessName(i) && e.person && !e.common))) continue;
            if (noThingSlot(i)) markCaselessPerson(i);
        }
    }

    // A plural of a relative or friend, or a word for several children: "cousins", "kids".
    static bool isKinPlural(const std::string& base) {
        static const WordSet plurals = {"children", "siblings", "grandkids", "grandchildren", "twins", "kids"};
        if (plurals.contains(base)) return true;
        return base.size() > 4 && base.back() == 's' && !base.ends_with("ss") &&
               personNouns().contains(base.substr(0, base.size() - 1));
    }

    // A word of a list of people: read as a name already, one no list knows, or a name of the
    // lists; an ordinary word only when speech writes it as a name ("mark"), unless any will do.
    bool caselessListMember(std::size_t k, bool ordinaryToo) const {
        if (k >= words_.size() || words_[k].possessive || !words_[k].letters) return false;
        const auto& e = evidenceAt(k);
        if (words_[k].capitalised) return e.person || e.unknown || (ordinaryToo && mayBeListedWord(k));
        if (!mayBeCaselessName(k) || words_[k].base.find_first_of("'\xE2-") != std::string::npos) return false;
        // "and said rest": what somebody did ends the list.
        const auto& base = words_[k].base;
        if (personCuesAfter().contains(base) || animateVerbs().contains(base) || auxiliaryVerbs().contains(base)) return false;
        if (e.unknown) return true;
        return !e.common || nameLike(e) || ordinaryToo;
    }

    // Any word that could be a name but for the lists: no small word, relative, title or number.
    bool mayBeListedWord(std::size_t k) const {
        const auto& word = words_[k];
        if (!word.letters || word.possessive || word.base.size() < 3 || isNonName(word.base) || isFunctionWord(word.base) ||
            isDeterminer(word.base) || personNouns().contains(word.base) || titles().contains(word.base) ||
            isNumberWord(word.base) || isAdverb(word.base) || evidenceAt(k).nonName)
            return false;
        return word.base.find_first_of("'\xE2-") == std::string::npos;
    }

    // One the lists hold firmly: read already, no list knows it, or no ordinary word.
    bool firmListMember(std::size_t k) const {
        const auto& e = evidenceAt(k);
        return words_[k].capitalised || (e.unknown && words_[k].base.size() >= 4) || !e.common;
    }

    // The members of a list from k: names one after another, the last after "and" (or the
    // creoles' "an", read as "and"), each perhaps after "and" too ("x y and z", "x an y an z").
    // The last may carry a title ("and uncle x"). Returns the members, none if no "and" comes
    // before the last.
    std::vector<std::size_t> caselessListFrom(std::size_t k, bool ordinaryToo) const {
        std::vector<std::size_t> members;
        const std::size_t n = words_.size();
        bool joined = false;
        while (k < n) {
            std::size_t at = k;
            const bool conjunction = words_[at].lower == "and" || words_[at].lower == "an";
            if (conjunction) ++at;
            if (at < n && conjunction && titles().contains(words_[at].base) && !members.empty()) ++at;
            // "and young x": an ordinary word before a name read already says what the named is.
            else if (at + 1 < n && conjunction && !members.empty() && !words_[at].capitalised && words_[at + 1].capitalised &&
                     evidenceAt(at).common)
                ++at;
            if (at >= n) break;
            // "x y w and z": between names and before the last "and", any word that may be a
            // name is one of them.
            const bool between = !conjunction && !members.empty() && at + 2 < n &&
                                 (words_[at + 1].lower == "and" || words_[at + 1].lower == "an") &&
                                 caselessListMember(at + 2, false) && mayBeListedWord(at);
            if (!between && !caselessListMember(at, ordinaryToo)) break;
            if (conjunction && members.empty()) break;
            joined = joined || conjunction;
            members.push_back(at);
            k = at + 1;
            // A title closes the list: only the last member carries one.
            if (at > 0 && titles().contains(words_[at - 1].base) && conjunction) break;
        }
        // The list must close on its "and": "x y and z", not "x and y z".
        while (members.size() >= 2 &&
               !(words_[members.back() - 1].lower == "and" || words_[members.back() - 1].lower == "an" ||
                 titles().contains(words_[members.back() - 1].base)))
            members.pop_back();
        if (!joined || members.size() < 2) members.clear();
        return members;
    }

    void markCaselessList(const std::vector<std::size_t>& members) {
        for (const std::size_t k : members)
            if (noThingSlot(k)) markCaselessPerson(k);
    }

    // "me x y and uncle z", "me an x an y an z": the speaker listing who lived or went with them,
    // three at least, one of them no ordinary word; "drove up with x y and z" likewise. Opening
    // the text the speaker is one of the list, and two more will do ("me an x an y rented").
    void markCaselessListsWithTheSpeaker() {
        const std::size_t n = words_.size();
        for (std::size_t i = 0; i + 3 < n; ++i) {
            const bool with = words_[i].lower == "with";
            if (words_[i].lower != "me" && !with) continue;
            // After a place, an address's last word or "it was": not the one given something.
            if (!with && i > 0 && !words_[i - 1].capitalised && !isNumberWord(words_[i - 1].lower) &&
                words_[i - 1].lower != "was" && words_[i - 1].lower != "is" && !placeOrUnknownAt(i - 1))
                continue;
            const bool joined = !with && (words_[i + 1].lower == "and" || words_[i + 1].lower == "an");
            const std::size_t first = joined ? i + 2 : i + 1;
            auto members = caselessListFrom(first, false);
            const std::size_t fewest = joined && i == 0 ? 2 : 3;
            if (members.size() < fewest || members.front() != first) continue;
            if (std::none_of(members.begin(), members.end(), [&](std::size_t k) { return firmListMember(k); })) continue;
            markCaselessList(members);
            i = members.back();
        }
    }

    // A town or region of the lists, or a word no list knows: the end of an address or a place.
    bool placeOrUnknownAt(std::size_t k) const {
        const auto& e = evidenceAt(k);
        if (!words_[k].letters || words_[k].base.size() < 4) return false;
        if (e.unknown) return true;
        return e.entry != nullptr && (e.entry->has(NameGazetteer::town) || e.entry->has(NameGazetteer::region));
    }

    // "x y and z they're my nieces", "x an y them a my cousin them": a list opening the text or
    // a clause, then who they all are to the speaker. The relative says enough for given names
    // that are ordinary words too. Without the relative, "x and y they both left" takes names
    // the lists hold as names; anywhere, "x and y my kids who" says who they are.
    void markCaselessListsBeforeTheirKin() {
        static const WordSet opens = {"and", "so", "but", "um", "uh", "well", "then"};
        static const WordSet takenUp = {"they're", "they’re", "theyre", "they", "are", "were", "them", "both", "all"};
        static const WordSet together = {"they", "they're", "they’re", "theyre", "both"};
        static const WordSet closes = {"they", "they're", "they’re", "theyre", "are", "were", "who", "and", "both"};
        const std::size_t n = words_.size();
        const auto kinFrom = [&](std::size_t k) {
            return k < n && !words_[k].possessive && (personNouns().contains(words_[k].base) || isKinPlural(words_[k].base));
        };
        for (std::size_t i = 0; i + 3 < n; ++i) {
            if (!caselessListMember(i, true)) continue;
            const bool opening = i == 0 || opens.contains(words_[i - 1].lower);
            if (opening) {
                auto members = caselessListFrom(i, true);
                const std::size_t after = members.empty() ? n : members.back() + 1;
                bool kin = false;
                for (std::size_t k = after + 2; after < n && takenUp.contains(words_[after].lower) && k < n &&
                                                k <= after + 4 && !kin;
                     ++k) {
                    const auto& owner = words_[k - 1].lower;
                    const auto& two = words_[k - 2].lower;
                    kin = (ownerWords().contains(owner) || owner == "me" || ownerWords().contains(two) || two == "me") &&
                          kinFrom(k);
                }
                if (kin) {
                    markCaselessList(members);
                    i = members.back();
                    continue;
                }
            }
            auto members = caselessListFrom(i, false);
            if (members.size() < 2 || members.front() != i) continue;
            if (std::none_of(members.begin(), members.end(), [&](std::size_t k) { return firmListMember(k); })) continue;
            const std::size_t after = members.back() + 1;
            const bool resumed = opening && after + 1 < n && together.contains(words_[after].lower);
            const bool owned = after + 1 < n && ownerWords().contains(words_[after].lower) &&
                               isKinPlural(words_[after + 1].base) && !words_[after + 1].possessive &&
                               (after + 2 == n || closes.contains(words_[after + 2].lower));
            if (!resumed && !owned) continue;
            markCaselessList(members);
            i = members.back();
        }
    }

    // "our nieces x y and z", "the nephews x and y": the names after a plural relative.
    void markCaselessListsAfterPluralKin() {
        const std::size_t n = words_.size();
        for (std::size_t i = 1; i + 3 < n; ++i) {
            if (words_[i].possessive || !isKinPlural(words_[i].base)) continue;
            const auto& owner = words_[i - 1].lower;
            if (!(ownerWords().contains(owner) || owner == "the")) continue;
            auto members = caselessListFrom(i + 1, false);
            if (members.empty() || members.front() != i + 1) continue;
            if (std::none_of(members.begin(), members.end(), [&](std::size_t k) { return firmListMember(k); })) continue;
            markCaselessList(members);
            i = members.back();
        }
    }

    // "everyone calls him x cos his name is", "they call her big x because": the one or two words
    // of a nickname after a verb of calling, closed by the clause that says why or what the real
    // name is. An ordinary word needs the real name told after it, or its neighbour read as the
    // nickname already.
    void markCaselessNicknamesBeforeRealNames() {
        static const WordSet calling = {"call", "calls", "called", "calling"};
        static const WordSet pronouns = {"him", "her", "me", "them"};
        static const WordSet closers = {"but", "because", "cos", "cause", "coz", "his", "her", "and"};
        const std::size_t n = words_.size();
        const auto plain = [&](std::size_t k) {
            const auto& base = words_[k].base;
            return words_[k].letters && !words_[k].possessive && base.size() >= 2 && !isDeterminer(base) &&
                   !isFunctionWord(base) && !isNumberWord(base) && !pronouns.contains(base) && !closers.contains(base) &&
                   !isAdverb(base) && !evidenceAt(k).nonName && !isNonName(base);
        };
        for (std::size_t i = 2; i + 2 < n; ++i) {
            if (!pronouns.contains(words_[i - 1].lower) || !calling.contains(words_[i - 2].lower)) continue;
            std::size_t end = i;
            // "ah x": a particle of two letters may open a nickname of two words.
            static const WordSet fillers = {"uh", "um", "er", "eh"};
            if (words_[i].letters && words_[i].base.size() == 2 && !fillers.contains(words_[i].base) &&
                isNonName(words_[i].base) && i + 1 < n && plain(i + 1))
                end = i + 2;
            while (end < n && end < i + 2 && plain(end)) ++end;
            if (end == i || end >= n || !closers.contains(words_[end].lower)) continue;
            bool named = false;
            for (std::size_t k = end + 1; k < n && k <= end + 8 && !named; ++k)
                named = words_[k].base == "name" || words_[k].base == "names";
            bool read = false;
            for (std::size_t k = i; k < end; ++k) read = read || words_[k].capitalised;
            if (!named && !(read && end > i + 1)) continue;
            for (std::size_t k = i; k < end; ++k) markCaselessPerson(k);
        }
    }

    // "moved to x y my cousin had": a name straight after a place read already, whose
    // comma is gone, then who the named is to the speaker and what they did.
    void markCaselessNamesAfterPlacesBeforeKin() {
        const std::size_t n = words_.size();
        for (std::size_t i = 1; i + 3 < n; ++i) {
            const auto& place = evidenceAt(i - 1);
            if (!words_[i - 1].capitalised || place.entry == nullptr ||
                !(place.entry->has(NameGazetteer::town) || place.entry->has(NameGazetteer::region)))
                continue;
            // A word no list knows may have been read as the rest of the place already.
            const bool named = openSlotName(i) || (words_[i].capitalised && mayBeCaselessName(i) &&
                                                   evidenceAt(i).unknown && words_[i].base.size() >= 4);
            if (!named || words_[i].possessive) continue;
            if (!ownerWords().contains(words_[i + 1].lower) || words_[i + 2].possessive ||
                !personNouns().contains(words_[i + 2].base))
                continue;
            const auto& then = words_[i + 3].lower;
            if (!(isHeOrShe(then) || auxiliaryVerbs().contains(then) || animateVerbs().contains(then) ||
                  personCuesAfter().contains(then) || then == "was" || then == "is"))
                continue;
            if (!noThingSlot(i)) continue;
            markCaselessPerson(i);
            peopleNotPlaces_.push_back(i);
        }
    }

    // "him see seh a winston start the fire", "is brindo and tallis start it", "a desmond an
    // lenny barrett start": the creoles set who did it after "a" or "is" ("it is x who"),
    // alone or with another, then the bare or past verb of what they did.
    void markCaselessNamesInCreoleFocus() {
        static const WordSet deeds = {"start", "started", "did", "come", "came", "tek", "take", "took", "carry", "send",
                                      "bring", "brought", "lick", "hit", "beat", "catch", "shot", "stab", "stabbed",
                                      "broke", "run", "ran"};
        const std::size_t n = words_.size();
        const auto named = [&](std::size_t k) {
            if (k >= n || words_[k].possessive || !mayBeCaselessName(k)) return false;
            const auto& e = evidenceAt(k);
            return words_[k].capitalised || (e.unknown ? words_[k].base.size() >= 4
                                                       : e.person && (!e.common || (nameLike(e) && e.entry->spokenCount < 5000)));
        };
        for (std::size_t i = 1; i + 1 < n; ++i) {
            if ((words_[i - 1].lower != "a" && words_[i - 1].lower != "is") || !named(i)) continue;
            // After "a" an ordinary word is the article's noun ("a bill came in").
            if (words_[i - 1].lower == "a" && evidenceAt(i).common) continue;
            std::size_t verb = i + 1;
            std::size_t other = 0;
            if (words_[verb].lower == "and" || words_[verb].lower == "an") {
                other = verb + 1;
                if (!named(other)) continue;
                verb = other + 1;
                if (verb < n && !deeds.contains(words_[verb].lower) && named(verb)) ++verb;
            }
            if (verb >= n || !deeds.contains(words_[verb].lower)) continue;
            for (std::size_t k = i; k < verb; ++k) {
                if (k == i + 1) continue;  // "and"
                markCaselessPerson(k);
            }
        }
    }

    // "her real name a desmond barrett", "mi birth name a winston delmar vane": the
    // creoles' "a" is "is" after "name", and the name follows it, one word or up to three.
    void markCaselessNamesAfterCreoleCopula() {
        const std::size_t n = words_.size();
        const auto named = [&](std::size_t k) {
            if (k >= n || words_[k].possessive || !mayBeCaselessName(k)) return false;
            const auto& e = evidenceAt(k);
            return words_[k].capitalised || (e.unknown ? words_[k].base.size() >= 3
                                                       : e.person && (!e.common || (nameLike(e) && e.entry->spokenCount < 5000)));
        };
        for (std::size_t i = 2; i < n; ++i) {
            if (words_[i - 1].lower != "a" || words_[i - 2].lower != "name" || !named(i)) continue;
            for (std::size_t k = i; k < n && k < i + 3 && named(k); ++k) {
                markCaselessPerson(k);
            }
        }
    }

    // "my cousins the wairekos we", "staying with the morrinsons when", "the venkatarams let us
    // sleep": without capitals a plural no list knows after "the" is a family where the text
    // sets it beside relatives, where one lives with it, or where it lets or gives the speaker
    // something.
    void markCaselessFamiliesByTheirSlot() {
        static const WordSet relatives = {"cousins", "family", "neighbours", "neighbors", "aunties", "uncles", "friends",
                                          "relatives", "in-laws"};
        static const WordSet living = {"living", "staying", "stayed", "lived", "live", "stay", "boarding"};
        static const WordSet kindly = {"let", "took", "gave", "helped", "sponsored", "hosted", "fed"};
        const std::size_t n = words_.size();
        for (std::size_t i = 1; i < n; ++i) {
            const auto& word = words_[i];
            if (words_[i - 1].lower != "the" || word.possessive || word.capitalised || word.base.size() < 5 ||
                word.base.back() != 's' || word.base.ends_with("ss") || !mayBeCaselessName(i) || !evidenceAt(i).unknown)
                continue;
            const bool beside = i >= 2 && relatives.contains(words_[i - 2].lower);
            // "staying in town with the x": where one lived may come between.
            bool livedWith = false;
            if (i >= 2 && words_[i - 2].lower == "with")
                for (std::size_t k = i - 2; k > 0 && k + 7 > i && !livedWith; --k) livedWith = living.contains(words_[k - 1].lower);
            const bool kind = i + 1 < n && kindly.contains(words_[i + 1].lower);
            if (!(beside || livedWith || kind)) continue;
            // Left without a capital, which after "the" would make a body's name of it.
            caselessPeople_.push_back(i);
        }
    }

    // "told the elder that obura stole the cow": without capitals a word no list knows, or
    // one the lists hold as a name, after "that" opening what was said, then a verb in the past,
    // is who did it.
    void markCaselessReportedDoers() {
        static const WordSet saying = {"said", "says", "told", "tell", "know", "knew", "think", "thought", "reckon",
                                       "reckons", "heard", "swear", "swore", "claimed", "claims", "admitted", "saw"};
        // Pasts that take no "-ed".
        static const WordSet pasts = {"stole", "took", "gave", "hit", "ran", "broke", "sold", "came", "went", "left",
                                      "got", "kept", "brought", "sent", "threw", "beat"};
        const std::size_t n = words_.size();
        for (std::size_t i = 2; i + 1 < n; ++i) {
            if (words_[i - 1].lower != "that" || words_[i].possessive || words_[i].capitalised || !mayBeCaselessName(i))
                continue;
            const auto& verb = words_[i + 1];
            const bool past = pasts.contains(verb.lower) ||
                              (verb.lower.size() > 4 && verb.lower.ends_with("ed") && evidenceAt(i + 1).common);
            if (!past) continue;
            bool said = false;
            for (std::size_t k = i - 1; k > 0 && k + 7 > i && !said; --k) said = saying.contains(words_[k - 1].lower);
            const auto& e = evidenceAt(i);
            const bool named = e.unknown ? words_[i].base.size() >= 4 : e.person && (!e.common || nameLike(e));
            if (!said || !named || !noThingSlot(i)) continue;
            markCaselessPerson(i);
        }
    }

    // "him and sage were there", "me and tobin and uh kaylor", "with ember and vakaro and",
    // "taini and my cousin": a rare word of the name lists, or one no list knows, in company with
    // a pronoun, another such word or a relative. A word of the lists speech says fewer than a thousand times is seldom the
    // ordinary word.
    void markCaselessNamesInCompany() {
        const std::size_t n = words_.size();
        const auto rare = [&](std::size_t k) {
            if (!mayBeCaselessName(k) || words_[k].possessive) return false;
            const auto& e = evidenceAt(k);
            return !e.unknown && e.person && e.entry->spokenCount < 1000;
        };
        static const WordSet pronouns = {"him", "her", "them", "me", "us"};
        for (std::size_t i = 2; i + 1 < n; ++i) {
            if (words_[i - 1].lower != "and" || !pronouns.contains(words_[i - 2].lower) ||
                !(rare(i) || unknownCaselessName(i)))
                continue;
            const auto& next = words_[i + 1].lower;
            if (next == "and" || next == "were" || next == "both") markCaselessPerson(i);
        }
        // "taini and my cousin hemara were": opening a clause, listed before a relative.
        static const WordSet opens = {"so", "and", "but", "then", "um", "uh", "when"};
        for (std::size_t i = 0; i + 3 < n; ++i) {
            if (!(i == 0 || opens.contains(words_[i - 1].lower)) || words_[i + 1].lower != "and" ||
                !ownerWords().contains(words_[i + 2].lower) || !personNouns().contains(words_[i + 3].base) ||
                !unknownCaselessName(i))
                continue;
            markCaselessPerson(i);
        }
        for (std::size_t i = 1; i + 2 < n; ++i) {
            if (words_[i - 1].lower != "with" || words_[i + 1].lower != "and") continue;
            const bool pair = (unknownCaselessName(i) && (unknownCaselessName(i + 2) || rare(i + 2))) ||
                              (rare(i) && unknownCaselessName(i + 2));
            if (!pair || !noThingSlot(i) || !noThingSlot(i + 2)) continue;
            // Left without a capital: a capitalised pair joined by "and" reads as a firm's name.
            caselessPeople_.push_back(i);
            caselessPeople_.push_back(i + 2);
        }
    }

    // "you know thando was with us", "let the nurse know april is coming", "i only know paora":
    // without capitals the one known, as the subject of what one knows or closing the text.
    void markCaselessNamesKnown() {
        static const WordSet knowing = {"know", "knew"};
        static const WordSet verbs = {"was", "had", "did", "never", "took", "came", "went", "wasn't", "wasnt",
                                      "didn't", "didnt"};
        const std::size_t n = words_.size();
        for (std::size_t i = 1; i < n; ++i) {
            if (!knowing.contains(words_[i - 1].lower) || words_[i].possessive || !mayBeCaselessName(i)) continue;
            // "is" says what a thing is as often ("know tapai is"), unless somebody is doing something.
            const bool doing = i + 2 < n && words_[i + 1].lower == "is" && words_[i + 2].lower.size() > 4 &&
                               words_[i + 2].lower.ends_with("ing");
            if (!(i + 1 == n || verbs.contains(words_[i + 1].lower) || doing)) continue;
            const auto& e = evidenceAt(i);
            const bool named = e.unknown ? words_[i].base.size() >= 4
                                         : e.person && (!e.common || (nameLike(e) && e.entry->spokenCount < 5000));
            if (!named || !noThingSlot(i)) continue;
            markCaselessPerson(i);
        }
    }

    // "faith's the eldest she's got", "and uh bryce's the one who did": opening the text or
    // a clause, "'s" is "is" before which one of a family or a story the named is.
    void markCaselessNamesBeforeWhoTheyAre() {
        static const WordSet opens = {"and", "but", "so", "then", "um", "uh", "well", "honestly", "actually"};
        static const WordSet which = {"youngest", "eldest", "oldest", "one"};
        for (std::size_t i = 0; i + 2 < words_.size(); ++i) {
            if (!words_[i].possessive || !(i == 0 || opens.contains(words_[i - 1].lower)) || words_[i + 1].lower != "the" ||
                !which.contains(words_[i + 2].lower) || !mayBeCaselessName(i))
                continue;
            // "the one" needs who it is: "x's the one who", "the one that".
            if (words_[i + 2].lower == "one" &&
                !(i + 3 < words_.size() && (words_[i + 3].lower == "who" || words_[i + 3].lower == "that")))
                continue;
            const auto& e = evidenceAt(i);
            if (e.unknown ? words_[i].base.size() < 4 : !(nameLike(e) && e.entry->spokenCount < 5000)) continue;
            markCaselessPerson(i);
        }
    }

    // "the guard only locked us up, says ropata": a name closing the text after a verb of saying is
    // who said it.
    void markCaselessSpeakerClosingText() {
        if (words_.size() < 4) return;
        const std::size_t last = words_.size() - 1;
        if (words_[last].possessive || !mayBeCaselessName(last)) return;
        const auto& verb = words_[last - 1].lower;
        if (verb != "says" && verb != "said") return;
        const auto& e = evidenceAt(last);
        if (e.unknown ? words_[last].base.size() < 4 : !(nameLike(e) && e.entry->spokenCount < 5000)) return;
        markCaselessPerson(last);
    }

    // "tiddo and blonko was there": two words no list knows, joined by "and", together the
    // subject of "was" as the creoles say it, are two people.
    void markCaselessUnknownPairsAsSubjects() {
        const std::size_t n = words_.size();
        for (std::size_t i = 0; i + 3 < n; ++i) {
            static const WordSet subjectsGoOn = {"was", "were", "can", "could", "will", "would", "they", "had"};
            if (words_[i + 1].lower != "and" || !subjectsGoOn.contains(words_[i + 3].lower)) continue;
            if (i > 0 && (isDeterminer(words_[i - 1].lower) || words_[i - 1].lower == "the")) continue;
            if (!unknownCaselessName(i) || !unknownCaselessName(i + 2)) continue;
            for (const std::size_t k : {i, i + 2}) {
                markCaselessPerson(k);
            }
        }
    }

    // "you see hazel my cousin wambura is", "and comfort her son he drove me": inside the text, after
    // a word that strings the story on, a name set beside who the named is to somebody, then
    // that relative's own name, the pronoun that takes them up or their verb.
    void markCaselessNamesBeforeTheirKin() {
        static const WordSet strings = {"then", "and", "sometimes", "see", "so", "but", "when", "because"};
        static const WordSet owners = {"my", "his", "her", "our", "their"};
        for (std::size_t i = 1; i + 3 < words_.size(); ++i) {
            if (!strings.contains(words_[i - 1].lower) || !owners.contains(words_[i + 1].lower) ||
                !personNouns().contains(words_[i + 2].base) || words_[i + 2].possessive || words_[i].possessive ||
                !mayBeCaselessName(i))
                continue;
            const auto& e = evidenceAt(i);
            if (e.unknown ? words_[i].base.size() < 4 : !(nameLike(e) && e.entry->spokenCount < 5000)) continue;
            const auto& then = words_[i + 3];
            const bool takenUp = isHeOrShe(then.lower) || auxiliaryVerbs().contains(then.lower) ||
                                 animateVerbs().contains(then.lower) || personCuesAfter().contains(then.lower) ||
                                 (mayBeCaselessName(i + 3) && (then.capitalised || evidenceAt(i + 3).unknown ||
                                                               nameLike(evidenceAt(i + 3))));
            if (!takenUp || !noThingSlot(i)) continue;
            markCaselessPerson(i);
        }
    }

    // "i'm tirena and my wife", "i am nabirye and my twin": the speaker's own name, then a
    // relative of theirs.
    void markCaselessSpeakersNames() {
        for (std::size_t i = 1; i + 2 < words_.size(); ++i) {
            const auto& previous = words_[i - 1].lower;
            const bool introduced = previous == "i'm" || previous == "i’m" || previous == "im" ||
                                    (previous == "am" && i >= 2 && words_[i - 2].lower == "i");
            if (!introduced || words_[i + 1].lower != "and" || words_[i + 2].lower != "my" || words_[i].possessive ||
                !mayBeCaselessName(i) || i + 3 >= words_.size())
                continue;
            const auto& kin = words_[i + 3].base;
            if (!(personNouns().contains(kin) || kin == "twin" || kin == "kids" || kin == "children")) continue;
            // A word speech says often is how the speaker is ("i'm fine and my"), a rare one a name.
            const auto& e = evidenceAt(i);
            if (e.unknown ? words_[i].base.size() < 4
                          : !(e.person && (!e.common || nameLike(e) || e.entry->spokenCount < 1000)))
                continue;
            markCaselessPerson(i);
        }
    }

    // "went after mark", "my public defender fenwick uh ms fenwick", "nurse treacle them call her
    // treacle": without capitals a word read as somebody's name elsewhere in the text is the same
    // somebody again where a person stands (after a title or a verb or preposition that takes
    // one, or before a filler that corrects it). Not after "with": "with patience" is as often
    // the virtue.
    void linkCaselessRepeatsInPersonSlots() {
        static const WordSet takesPerson = {"after", "for", "call", "told", "ask", "know", "knew"};
        static const WordSet spelling = {"dot", "at", "underscore", "slash", "dash"};
        const std::size_t n = words_.size();
        for (std::size_t i = 1; i < n; ++i) {
            if (tags_[i] != NLTag::otherWord || words_[i].possessive || !mayBeCaselessName(i) ||
                spelling.contains(words_[i].lower) || spelling.contains(words_[i - 1].lower) ||
                (i + 1 < n && spelling.contains(words_[i + 1].lower)))
                continue;
            const auto& previous = words_[i - 1];
            const bool slot = (!previous.possessive && (titles().contains(previous.base) || takesPerson.contains(previous.lower))) ||
                              (i + 1 < n && (words_[i + 1].lower == "uh" || words_[i + 1].lower == "um"));
            if (!slot) continue;
            const auto& e = evidenceAt(i);
            if (e.unknown ? words_[i].base.size() < 4 : !(nameLike(e) && e.entry->spokenCount < 5000)) continue;
            bool named = false;
            for (std::size_t k = 0; k < n && !named; ++k)
                named = k != i && tags_[k] == NLTag::personalName && words_[k].base == words_[i].base;
            if (named) tags_[i] = NLTag::personalName;
        }
    }

    // "tita baby is my father's sister", "with tito boy": after a title of a language beside
    // English, one no English dictionary holds, or after a verb of naming, an English word for
    // a child or a man is what the one so titled is called, not who they are.
    void markCaselessKinNounsAsNames() {
        static const WordSet young = {"baby", "boy", "girl"};
        static const WordSet callers = {"one", "they", "we", "everybody", "everyone", "people"};
        for (std::size_t i = 1; i < words_.size(); ++i) {
            const auto& title = words_[i - 1];
            if (words_[i].possessive || !young.contains(words_[i].base) || title.possessive) continue;
            // "the one called boy he sold it", "the one they call boy": what somebody is called.
            const bool called = i >= 2 && (title.lower == "call" || title.lower == "called" || title.lower == "calls") &&
                                callers.contains(words_[i - 2].lower);
            if (!called && (!titles().contains(title.base) || evidenceAt(i - 1).common || evidenceAt(i - 1).nonName))
                continue;
            markCaselessPerson(i);
        }
    }

    // "the midwife um hazel i think", "my lawyer's um tamati ropata from": a filler between
    // a role or a relative and the name it goes by.
    void markCaselessNamesAfterRoleAndFiller() {
        const WordSet& fillers = hesitations();
        // Heads of roles said after another noun: "the health visitor", "the nurse practitioner".
        static const WordSet roleHeads = {"visitor", "practitioner", "dietitian", "defender"};
        for (std::size_t i = 2; i < words_.size(); ++i) {
            if (!fillers.contains(words_[i - 1].lower) || words_[i].possessive || !mayBeCaselessName(i)) continue;
            const auto& role = words_[i - 2].base;
            if (!(personNouns().contains(role) || roleNouns().contains(role) || roleHeads.contains(role))) continue;
            const auto& e = evidenceAt(i);
            const bool named = e.unknown ? words_[i].base.size() >= 4
                                         : nameLike(e) && e.entry != nullptr && e.entry->spokenCount < 5000;
            if (!named || !noThingSlot(i)) continue;
            markCaselessPerson(i);
        }
    }

    // What those slots read is a person's name even where the word reads as a place or a month
    // elsewhere ("call my ate faith at", "sorry comfort can you"); not inside a longer place's name
    // ("in ogba alhaji kabiru").
    void tagCaselessPeople() {
        for (const std::size_t k : caselessPeople_) {
            const bool placeOpens = tags_[k] == NLTag::placeName && (k == 0 || tags_[k - 1] != NLTag::placeName);
            if (tags_[k] == NLTag::otherWord || placeOpens) tags_[k] = NLTag::personalName;
        }
    }

    // "please noble go and fetch", "sorry comfort abeg carry the bag", "i'll just clover can you
    // take", "hinewai call me on", "botong anak show the nurse": a given name said to somebody
    // where the text opens or after a plea or an apology, then what they are asked to do.
    void markCaselessNamesCalledOn() {
        static const WordSet opens = {"sorry", "please", "okay", "ok", "oh", "hey", "yes", "no", "just"};
        static const WordSet pleas = {"please", "abeg"};
        static const WordSet handling = {"hold", "take", "carry", "call", "ring", "fetch"};
        // Words of address between the name and the request: "botong anak show", "x sweetie tell".
        static const WordSet address = {"anak", "sweetie", "love", "dear", "darling", "bro", "sis", "beta", "babe"};
        for (std::size_t i = 0; i + 2 < words_.size(); ++i) {
            if (!(i == 0 || opens.contains(words_[i - 1].lower)) || words_[i].possessive) continue;
            // A word read as a name already is taken as it was read, before its slot here.
            if (!(openSlotName(i) || (words_[i].capitalised && mayBeCaselessName(i)))) continue;
            const auto& first = words_[i + 1].lower;
            const auto& second = words_[i + 2].lower;
            const bool request = requests().contains(second) || handling.contains(second);
            const bool asked = ((first == "can" || first == "could" || first == "will" || first == "would") &&
                                second == "you") ||
                               ((first == "go" || first == "come") && second == "and") ||
                               (pleas.contains(first) && request) || (first == "come" && request) ||
                               (isContactImperative(first) && second == "me") || (address.contains(first) && request);
            if (!asked || !noThingSlot(i)) continue;
            // Left without a capital before a word of address, which would join it in one name.
            if (!address.contains(first)) words_[i].capitalised = true;
            caselessPeople_.push_back(i);
        }
    }

    // "me and tobin and uh kaylor", "delmar vane an tiddo", "jermaine an kadeem was": without
    // capitals a word joined by "and" (the creoles' "an") to a name read already is a name too
    // when the lists hold it only as one or no list knows it; not before a firm's last word
    // ("from nkansah and oduro chambers").
    void linkCaselessNamesAcrossAnd() {
        const std::size_t n = words_.size();
        const auto joined = [&](std::size_t k) { return words_[k].lower == "and" || words_[k].lower == "an"; };
        const auto filler = [&](std::size_t k) { return words_[k].lower == "uh" || words_[k].lower == "um"; };
        for (std::size_t i = 2; i < n; ++i) {
            if (tags_[i] != NLTag::otherWord || words_[i].possessive || !mayBeCaselessName(i) ||
                words_[i].base.find_first_of("'\xE2") != std::string::npos)
                continue;
            const auto& e = evidenceAt(i);
            if (e.unknown ? words_[i].base.size() < 4 : !(e.person && !e.common)) continue;
            if ((isDeterminer(words_[i - 1].lower) && !joined(i - 1)) || words_[i - 1].lower == "the") continue;
            bool firm = false;
            for (std::size_t k = i + 1; k < n && k <= i + 3 && !firm; ++k) firm = isBusinessWord(words_[k].base);
            if (firm) continue;
            std::size_t before = i - 1;
            if (filler(before) && before > 1) --before;
            // A name of two letters read already is as often a particle ("we are x and bo").
            const auto name = [&](std::size_t k) { return tags_[k] == NLTag::personalName && words_[k].base.size() >= 3; };
            bool linked = joined(before) && name(before - 1);
            if (!linked && i + 2 < n && joined(i + 1)) {
                std::size_t after = i + 2;
                if (filler(after) && after + 1 < n) ++after;
                linked = name(after);
            }
            if (linked) tags_[i] = NLTag::personalName;
        }
    }

    // "the doctor karaitiana no waretini sorry", "paora i mean hirini": without capitals the name
    // a speaker corrects a name read already to is a name too.
    void linkCaselessCorrectedNames() {
        const std::size_t n = words_.size();
        for (std::size_t i = 2; i < n; ++i) {
            if (tags_[i] != NLTag::otherWord || words_[i].possessive || !mayBeCaselessName(i)) continue;
            const bool no = words_[i - 1].lower == "no" && i + 1 < n && words_[i + 1].lower == "sorry" &&
                            tags_[i - 2] == NLTag::personalName;
            const bool mean = i >= 3 && words_[i - 1].lower == "mean" && words_[i - 2].lower == "i" &&
                              tags_[i - 3] == NLTag::personalName;
            if (!(no || mean)) continue;
            const auto& e = evidenceAt(i);
            if (e.unknown ? words_[i].base.size() >= 4 : e.person && (!e.common || nameLike(e)))
                tags_[i] = NLTag::personalName;
        }
    }

    // "dr ó cathasaigh", "caoimhe ní fhlannagáin": the particles that open an Irish surname
    // ("son of", "daughter of") belong to it. Lower-cased, such a particle opens the surname
    // read already after it, or one no list knows after a title or a given name.
    void tagCaselessSurnameParticles() {
        static const WordSet particles = {"ó", "ní", "uí", "nic", "mhic"};
        for (std::size_t i = 0; i + 1 < words_.size(); ++i) {
            if (tags_[i] != NLTag::otherWord || !particles.contains(words_[i].lower) || !joins(words_[i + 1].gapBefore))
                continue;
            if (tags_[i + 1] == NLTag::personalName) {
                tags_[i] = NLTag::personalName;
                continue;
            }
            const bool named = i > 0 && (tags_[i - 1] == NLTag::personalName || titles().contains(words_[i - 1].base));
            if (!named || tags_[i + 1] != NLTag::otherWord || words_[i + 1].possessive || words_[i + 1].base.size() < 3 ||
                !evidenceAt(i + 1).unknown || isNonName(words_[i + 1].base))
                continue;
            tags_[i] = tags_[i + 1] = NLTag::personalName;
        }
    }

    // "officer bright that", "nurse treacle she", "my aunt goodwill in": without capitals a given
    // name that speech writes as a name, straight after a title, is the one so titled, however
    // ordinary the word. Not after an article ("the sister ward"), nor where the word is the
    // title's verb or a preposition ("pastor pray away", "nana learned all", "ma'am near").
    void markCaselessNamesAfterTitles() {
        static const WordSet objects = {"a", "an", "the", "me", "him", "her", "us", "them", "it", "my", "his",
                                        "our", "their", "your", "up", "out", "down", "back", "off", "over", "away"};
        for (std::size_t i = 1; i < words_.size(); ++i) {
            auto& word = words_[i];
            if (word.possessive || !mayBeCaselessName(i)) continue;
            const auto& title = words_[i - 1];
            const bool madam = title.lower == "ma'am" || title.lower == "ma’am";
            const bool titled = !title.possessive && titles().contains(title.base) && title.base != "saint";
            if (!(titled || madam || elderSisterBefore(i))) continue;
            if (i >= 2 && (words_[i - 2].lower == "the" || words_[i - 2].lower == "a" || words_[i - 2].lower == "an"))
                continue;
            const auto& e = evidenceAt(i);
            if (!nameLike(e) || e.entry == nullptr || e.entry->spokenCount >= 5000) continue;
            if ((word.base.size() > 4 && word.base.ends_with("ed")) || placeCuesBefore().contains(word.base)) continue;
            // "my brother sells fish": a verb of what people do is what the titled one does.
            if (animateVerbs().contains(word.base)) continue;
            if (const auto* next = wordAfter(i + 1); next != nullptr && objects.contains(*next)) continue;
            word.capitalised = true;
            caselessPeople_.push_back(i);
        }
    }

    // Without capitals a given name after the speaker's or another's relative, then a verb in the
    // past or the pronoun that takes it up ("my cousin x phoned", "her uncle x fixed it"): a
    // name the lists hold whatever its kind, so long as speech seldom says it for itself.
    void markCaselessNamesAfterKin() {
        for (std::size_t i = 2; i + 1 < words_.size(); ++i) {
            auto& word = words_[i];
            if (word.capitalised || word.possessive || words_[i - 1].possessive || !personNouns().contains(words_[i - 1].base) ||
                !mayBeCaselessName(i))
                continue;
            // "my little brother x", "her late husband x": one word may say which relative.
            const auto& modifier = words_[i - 2];
            const bool modified = i >= 3 && ownerWords().contains(words_[i - 3].lower) && modifier.letters &&
                                  !modifier.possessive && !isFunctionWord(modifier.lower) && !isDeterminer(modifier.lower) &&
                                  !personNouns().contains(modifier.base) && evidenceAt(i - 2).common;
            if (!ownerWords().contains(words_[i - 2].lower) && !modified) continue;
            const auto& e = evidenceAt(i);
            if (e.unknown || !e.person || e.entry->spokenCount >= 5000) continue;
            const auto& next = words_[i + 1];
            const auto& verb = evidenceAt(i + 1);
            const bool past = next.base.size() > 4 && next.base.ends_with("ed") && !next.possessive && verb.common &&
                              !verb.person;
            if (past || isHeOrShe(next.lower) || animateVerbs().contains(next.lower) || personCuesAfter().contains(next.lower) ||
                (modified && auxiliaryVerbs().contains(next.lower)))
                word.capitalised = true;
        }
    }

    // Without capitals the two halves of a full name, one read already: a given name that speech
    // writes as a name before a surname ("hazel brannock"), and a surname that speech writes as a
    // name after a name of the lists that is no ordinary word ("lionel prowse and he"), unless
    // what follows makes it the given name's verb ("lionel drew me").
    void markCaselessFullNames() {
        const std::size_t n = words_.size();
        for (std::size_t i = 0; i + 1 < n; ++i) {
            if (words_[i].capitalised || words_[i].possessive || !words_[i + 1].capitalised || followsArticle(i) ||
                !mayBeCaselessName(i) || !joins(words_[i + 1].gapBefore))
                continue;
            const auto& given = evidenceAt(i);
            const auto& surname = evidenceAt(i + 1);
            if (!given.person || !given.entry->has(NameGazetteer::spokenCapitalised) || given.entry->spokenCount >= 5000)
                continue;
            // After a name read already ("x y z") the run is left as it was read.
            if (i > 0 && words_[i - 1].capitalised) continue;
            if (surname.unknown ? words_[i + 1].base.size() >= 4 : (surname.person && !surname.common && !surname.people))
                words_[i].capitalised = true;
        }
        static const WordSet objects = {"a", "an", "the", "me", "him", "her", "us", "them", "it", "my", "his",
                                        "our", "their", "your", "up", "out", "down", "back", "off", "over", "away"};
        for (std::size_t i = 0; i + 1 < n; ++i) {
            if (!words_[i].capitalised || words_[i].possessive || words_[i + 1].capitalised || !mayBeCaselessName(i + 1) ||
                !joins(words_[i + 1].gapBefore))
                continue;
            const auto& given = evidenceAt(i);
            const auto& surname = evidenceAt(i + 1);
            if (!given.person || given.common || !surname.curated || !surname.entry->has(NameGazetteer::spokenCapitalised) ||
                surname.entry->spokenCount >= 2000)
                continue;
            // A short word only the long lists hold is as often a word of address.
            if (!given.curated && words_[i].base.size() < 4) continue;
            // A word that ends things' names makes the two a thing ("x grant").
            if (thingNouns().contains(words_[i + 1].base)) continue;
            const auto* after = wordAfter(i + 2);
            if (after != nullptr && objects.contains(*after)) continue;
            words_[i + 1].capitalised = true;
        }
    }

    // Without capitals a word read as somebody's name once is the same somebody where it comes
    // again in the text acting as a person ("x fetched us ... and x never said"), unless it is
    // an ordinary word used every day, or its slot says a thing or an action (after an article,
    // an owner or a pronoun). The verb after it must be a person's: a thing misread once would
    // otherwise be misread again wherever it recurs.
    void linkCaselessRepeats() {
        constexpr std::size_t reach = 40;
        std::unordered_map<std::string_view, std::vector<std::size_t>> named;
        for (std::size_t i = 0; i < words_.size(); ++i)
            if (tags_[i] == NLTag::personalName && words_[i].letters) named[words_[i].base].push_back(i);
        if (named.empty()) return;
        static const WordSet pronouns = {"i", "you", "he", "she", "we", "they", "it", "who", "that", "to", "will",
                                         "would", "can", "could", "should", "must", "might", "not", "don't", "dont"};
        for (std::size_t i = 0; i < words_.size(); ++i) {
            if (tags_[i] != NLTag::otherWord || !mayBeCaselessName(i)) continue;
            const auto found = named.find(words_[i].base);
            if (found == named.end() || (!namesNobody_.empty() && namesNobody_[i])) continue;
            const auto& e = evidenceAt(i);
            if (!(e.person || (e.unknown && words_[i].base.size() >= 4)) || (e.common && e.entry->spokenCount >= 5000))
                continue;
            // The repeat acts as a person: a verb of theirs follows it.
            static const WordSet finite = {"is", "was", "has", "had", "will", "would", "can", "could", "did",
                                           "didn't", "didnt", "don't", "dont", "doesn't", "doesnt", "never"};
            const auto* next = wordAfter(i + 1);
            if (next == nullptr || !(finite.contains(*next) || animateVerbs().contains(*next) ||
                                     personCuesAfter().contains(*next)))
                continue;
            if (followsArticle(i) || (i > 0 && e.common && pronouns.contains(words_[i - 1].lower))) continue;
            if (!noThingSlot(i)) continue;
            for (const std::size_t k : found->second) {
                if ((k > i ? k - i : i - k) <= reach) {
                    tags_[i] = NLTag::personalName;
                    break;
                }
            }
        }
    }

    // "kivo my lawyer rang", "kivo the physio thinks": without capitals a word opening the text
    // and set beside somebody's role or relation is the name of that somebody, when no list
    // knows it or it is a name that is no ordinary word ("mercy my nan says" fronts one).
    void markNameBeforeApposedRole() {
        static const WordSet openers = {"honestly", "sure", "so", "um", "uh", "and", "actually", "well", "oh"};
        const std::size_t i = !words_.empty() && openers.contains(words_[0].lower) ? 1 : 0;
        if (i + 2 >= words_.size() || words_[i].capitalised || words_[i].possessive || !mayBeCaselessName(i)) return;
        static const WordSet owners = {"my", "the", "our", "his", "her"};
        if (!owners.contains(words_[i + 1].lower)) return;
        const auto role = [&](std::size_t k) {
            return k < words_.size() && (personNouns().contains(words_[k].base) || roleNouns().contains(words_[k].base));
        };
        const std::size_t end = role(i + 2) ? i + 3 : i + 4;
        if (!role(i + 2) && !(words_[i + 2].letters && role(i + 3))) return;
        // "kerplah my mother said": a word quoted before who said it.
        static const WordSet saying = {"said", "says", "say", "seh", "would", "used", "always", "told"};
        if (end < words_.size() && saying.contains(words_[end].lower)) return;
        const auto& e = evidenceAt(i);
        if (e.nonName || !(e.unknown || (nameLike(e) && !e.common))) return;
        words_[i].capitalised = true;
    }

    // "because kivo is my client", "and kivo was the suspect": without capitals a word no list
    // knows, as the subject of a clause, said to be somebody's role or relation is a person.
    void markNamesSaidToBeARole() {
        static const WordSet clauseOpeners = {"and", "because", "but", "so", "then", "that", "cos", "coz"};
        static const WordSet owners = {"my", "the", "our", "his", "her", "their", "a"};
        static const WordSet legalRoles = {"witness", "accused", "co-accused", "victim", "defendant", "suspect",
                                           "complainant", "client", "patient", "one"};
        const auto role = [&](std::size_t k) {
            if (k >= words_.size()) return false;
            const auto& base = words_[k].base;
            return personNouns().contains(base) || roleNouns().contains(base) || legalRoles.contains(base);
        };
        for (std::size_t i = 0; i + 3 < words_.size(); ++i) {
            if (i > 0 && !clauseOpeners.contains(words_[i - 1].lower)) continue;
            if (words_[i + 1].lower != "is" && words_[i + 1].lower != "was") continue;
            if (!owners.contains(words_[i + 2].lower) || !(role(i + 3) || (words_[i + 3].letters && role(i + 4)))) continue;
            if (words_[i].capitalised || words_[i].possessive || !mayBeCaselessName(i)) continue;
            const auto& e = evidenceAt(i);
            if (!e.unknown || e.nonName || words_[i].base.size() < 4) continue;
            words_[i].capitalised = true;
        }
    }

    // "x and moz were late", "moz and x both heard": a name joined by "and" to another name
    // read already, the pair the subject of a plural verb, is a second person's however rare.
    bool coSubjectOfName(std::size_t i) const {
        static const WordSet plural = {"were", "both", "are", "have"};
        const auto filler = [&](std::size_t k) { return words_[k].lower == "uh" || words_[k].lower == "um"; };
        // The name after "and" ("x and uh moz were").
        std::size_t conjunction = i - 1;
        if (conjunction > 0 && filler(conjunction)) --conjunction;
        if (conjunction > 0 && words_[conjunction].lower == "and" && tags_[conjunction - 1] == NLTag::personalName &&
            i + 1 < words_.size() && plural.contains(words_[i + 1].lower))
            return true;
        // The name before it ("moz and x both").
        if (i + 3 >= words_.size() || words_[i + 1].lower != "and") return false;
        std::size_t other = i + 2;
        if (filler(other)) ++other;
        return other + 1 < words_.size() && tags_[other] == NLTag::personalName && plural.contains(words_[other + 1].lower);
    }

    // "ate jelisse rang", "my ate jelisse": the Filipino title of an elder sister, where
    // the verb "ate" cannot stand (opening the text or after an owner).
    bool elderSisterBefore(std::size_t i) const {
        if (i == 0 || words_[i - 1].lower != "ate" || words_[i].possessive) return false;
        return i == 1 || ownerWords().contains(words_[i - 2].lower);
    }

    // "went with kivo and ravelle", "kivo and ravelle were": without capitals two words that
    // read as names, joined by "and" where people go (after "with", before a plural verb),
    // are two people though no cue names either alone.
    void linkCaselessNamePairs() {
        const auto nameOfPair = [&](std::size_t k) {
            if (tags_[k] != NLTag::otherWord || words_[k].possessive || !mayBeCaselessName(k) || followsArticle(k) ||
                (!namesNobody_.empty() && namesNobody_[k]))
                return false;
            const auto& e = evidenceAt(k);
            if (e.nonName) return false;
            const bool writtenAsName = e.entry != nullptr && e.entry->has(NameGazetteer::spokenCapitalised);
            return e.unknown ? words_[k].base.size() >= 4 : e.person && (!e.common || writtenAsName) && nameLike(e);
        };
        for (std::size_t i = 0; i + 2 < words_.size(); ++i) {
            if (words_[i + 1].lower != "and") continue;
            const bool afterWith = i > 0 && words_[i - 1].lower == "with";
            // "both" follows things given as well ("handed us x and y both").
            const bool subjects = i + 3 < words_.size() && words_[i + 3].lower == "were";
            if (!(afterWith || subjects) || !nameOfPair(i) || !nameOfPair(i + 2)) continue;
            tags_[i] = tags_[i + 2] = NLTag::personalName;
        }
    }

    // "talofa taviu", "kia ora tawhiri": the one greeted in the greetings of the Pacific and of
    // southern Africa and the Philippines, unless the greeting goes on ("talofa lava").
    bool greetedBefore(std::size_t i) const {
        if (i == 0) return false;
        static const WordSet greetings = {"talofa", "vinaka", "kumusta", "kamusta", "sawubona", "dumela",
                                          "fakaalofa", "kaselehlie"};
        static const WordSet greetingsGoOn = {"lava", "vakalevu", "koutou", "katoa", "lahi", "atu", "po", "ka"};
        const auto& previous = words_[i - 1].lower;
        const bool kiaOra = previous == "ora" && i > 1 && words_[i - 2].lower == "kia";
        return (kiaOra || greetings.contains(previous)) && !greetingsGoOn.contains(words_[i].lower) &&
               !words_[i].possessive;
    }

    // "Ah" before a one-syllable given name is the familiar prefix of Hokkien and Cantonese
    // names, part of the name ("ah kweh", "Ah Pheng"). A filler "ah" stands apart from what follows
    // by a comma when capitals are written; without them only a single short name after it
    // reads as a prefixed one, a longer name after a pause being the common filler.
    void tagAhBeforeGivenNames() {
        for (std::size_t i = 0; i + 1 < words_.size(); ++i) {
            if (words_[i].lower != "ah" || tags_[i] != NLTag::otherWord || tags_[i + 1] != NLTag::personalName) continue;
            if (onlyMark(words_[i + 1].gapBefore) != 0 || words_[i].possessive) continue;
            if (i + 2 < words_.size() && tags_[i + 2] == NLTag::personalName) continue;
            const auto& name = words_[i + 1];
            if (caseless_ ? name.base.size() > 5 || !name.letters : !(words_[i].capitalised && name.capitalised)) continue;
            tags_[i] = NLTag::personalName;
        }
    }

    // ---- Given names beside surnames, after kin, and in the clauses they open ----
    //
    // These read what the passes before them left as ordinary words in slots that say a person.
    // In both: a short form put right after a hesitation ("Tovs, um, Tovia Banwoke"). With
    // capitals: the run after an owner's relative ("my uncle Friday Banwo") and a word set off
    // before one ("Tolumide, our youngest one"). Without capitals: the word before a surname
    // found ("dimeji okorafe"), a name said again before its surname, the words between a shout
    // and its order ("shouting tolumide wake up"), words no list holds that open a clause of "he"
    // or "she" after an apposition's cue ("one dimeji banwo he took"), and a word then affirmed as
    // somebody's real name.
    void readNamesBesideNamesAndKin() {
        if (!english_) return;
        readShortNamesBeforeHesitantFullNames();
        if (!caseless_) {
            readWrittenNamesAfterKin();
            readWrittenNamesApposedToKin();
            return;
        }
        std::vector<std::size_t> people;
        for (std::size_t k = 0; k < words_.size(); ++k)
            if (tags_[k] == NLTag::personalName) people.push_back(k);
        for (std::size_t i = words_.size(); i-- > 1;)
            if (givenNameBeforeSurname(i - 1) || caselessRepeatBeforeSurname(i - 1, people))
                tags_[i - 1] = NLTag::personalName;
        readCaselessNamesOpeningPronounClauses();
        readCaselessNamesCalledOut();
        readCaselessNamesAffirmedAsReal();
    }

    // "Tovs, um, Tovia Banwoke", "banwoke uh mrs banwoke": a word set before a hesitation and a
    // person's name found, opening as a word of that name does, is the short form the speaker
    // put right. The first two letters must agree, so that "Right, um, Tovia" stays a word.
    void readShortNamesBeforeHesitantFullNames() {
        const std::size_t n = words_.size();
        for (std::size_t i = 0; i + 2 < n; ++i) {
            const auto& pause = words_[i + 1].lower;
            if (pause.size() > 3 || tags_[i] != NLTag::otherWord || words_[i].possessive || !hesitations().contains(pause))
                continue;
            if (caseless_ ? !mayBeCaselessName(i)
                          : !mayBeWrittenGivenName(i) || onlyMark(words_[i + 1].gapBefore) != u',' ||
                                !(words_[i].sentenceStart || onlyMark(words_[i].gapBefore) == u','))
                continue;
            std::size_t k = i + 2;
            if (k < n && tags_[k] == NLTag::otherWord && titles().contains(words_[k].base)) ++k;
            const auto& shortForm = words_[i].base;
            bool agrees = false;
            for (std::size_t m = k; m < n && m < k + 3 && tags_[m] == NLTag::personalName && !agrees; ++m)
                agrees = shortForm.size() >= 3 && words_[m].base.compare(0, 2, shortForm, 0, 2) == 0;
            if (agrees) tags_[i] = NLTag::personalName;
        }
    }

    // "my cousin clover yeah that's her real name": without capitals a word that the speaker
    // then says is somebody's name is that name, however ordinary a word it is. "Their" or "our"
    // name is a shop's or a family's, and a pet said just before ("the dog is rocko") owns the
    // name, so those stay words.
    void readCaselessNamesAffirmedAsReal() {
        static const WordSet pets = {"dog", "dogs", "cat", "cats", "puppy", "kitten", "horse", "pony", "goat",
                                     "parrot", "bird", "pet"};
        // From each "name" back to the word it affirms, as "name" is rare.
        for (std::size_t n = 3; n < words_.size(); ++n) {
            if (words_[n].lower != "name") continue;
            std::size_t k = n - 1;
            if (words_[k].lower == "real" || words_[k].lower == "actual" || words_[k].lower == "proper") --k;
            if (k < 2 || !ownerWords().contains(words_[k].lower)) continue;
            if (words_[k].lower == "their" || words_[k].lower == "our") continue;
            if (!isThatsWord(words_[--k].lower)) continue;
            if (k >= 2 && (words_[k - 1].lower == "yes" || words_[k - 1].lower == "yeah")) --k;
            const std::size_t i = k - 1;
            bool pet = false;
            for (std::size_t m = i; m-- > 0 && m + 4 > i && !pet;) pet = pets.contains(words_[m].base);
            if (pet) continue;
            if (tags_[i] == NLTag::otherWord && !words_[i].possessive && mayBeCaselessName(i)) tags_[i] = NLTag::personalName;
        }
    }

    // Whether "he" or "she" and a verb of theirs stand at k ("he gave me", "she was").
    bool opensPronounClause(std::size_t k) const {
        if (k + 1 >= words_.size() || !(words_[k].lower == "he" || words_[k].lower == "she")) return false;
        if (onlyMark(words_[k].gapBefore) != 0 || onlyMark(words_[k + 1].gapBefore) != 0) return false;
        const auto& verb = words_[k + 1].lower;
        return animateVerbs().contains(verb) || auxiliaryVerbs().contains(verb) || verb == "told" || verb == "said" ||
               verb == "rang" || verb == "called" || verb == "helped" || verb == "and";
    }

    // "my wife is tovaro yes tovaro okorafe": without capitals a word said as a person's name
    // elsewhere in the text is the given name of the surname found straight after it.
    bool caselessRepeatBeforeSurname(std::size_t i, const std::vector<std::size_t>& people) const {
        if (i + 1 >= words_.size() || tags_[i] != NLTag::otherWord || tags_[i + 1] != NLTag::personalName ||
            onlyMark(words_[i + 1].gapBefore) != 0 || !mayBeCaselessName(i) || words_[i].possessive)
            return false;
        if (followsArticleOrOwner(i)) return false;
        const auto& e = evidenceAt(i);
        if (!(e.person || (e.unknown && words_[i].base.size() >= 4))) return false;
        return std::any_of(people.begin(), people.end(),
                           [&](std::size_t k) { return k != i + 1 && words_[k].base == words_[i].base; });
    }

    // "We took Tolumide, our youngest one, to", "Banwo, my friend from school, he": a
    // capitalised word set off by a comma before an owner and a relative, a role or "one" is
    // the name of that somebody, wherever the apposition ends.
    void readWrittenNamesApposedToKin() {
        static const WordSet ages = {"younger", "older", "elder", "youngest", "eldest", "oldest", "little", "baby",
                                     "middle", "first", "second", "last", "other"};
        const std::size_t n = words_.size();
        for (std::size_t i = 0; i + 3 < n; ++i) {
            if (!words_[i].capitalised || words_[i + 1].capitalised || words_[i].possessive) continue;
            if (!ownerWords().contains(words_[i + 1].lower) || onlyMark(words_[i + 1].gapBefore) != u',') continue;
            if (!mayBeWrittenGivenName(i) || weekdays().contains(words_[i].base) || isMonthName(words_[i].base)) continue;
            const auto& head = words_[i + 2];
            const auto& next = words_[i + 3];
            const bool kin = (personNouns().contains(head.base) || roleNouns().contains(head.base)) && !head.possessive;
            const bool oneOf = ages.contains(head.lower) && (next.lower == "one" || personNouns().contains(next.base)) &&
                               onlyMark(next.gapBefore) == 0;
            if (!(kin || oneOf) || onlyMark(head.gapBefore) != 0) continue;
            const auto& e = evidenceAt(i);
            if (e.unknown ? words_[i].base.size() >= 3 : e.person && !e.common) tags_[i] = NLTag::personalName;
        }
    }

    // "she was shouting tolumide wake up", "he yelled banwo okorafe come out": without capitals
    // the words between a verb of shouting and the order shouted are the name called.
    void readCaselessNamesCalledOut() {
        static const WordSet shouting = {"shouted", "shouting", "shouts", "yelled", "yelling", "yells", "screamed",
                                         "screaming", "screams", "calling", "crying", "cried", "hollered"};
        static const WordSet orders = {"wake", "come", "get", "open", "go", "stop", "run", "help", "sit", "wait"};
        for (std::size_t i = 0; i + 2 < words_.size(); ++i) {
            if (words_[i].lower.size() < 5 || !shouting.contains(words_[i].lower)) continue;
            std::size_t end = i + 1;
            while (end < words_.size() && end < i + 3 && tags_[end] != NLTag::placeName &&
                   tags_[end] != NLTag::organizationName && mayBeCaselessName(end) && !orders.contains(words_[end].lower))
                ++end;
            if (end == i + 1 || end >= words_.size() || !orders.contains(words_[end].lower)) continue;
            bool listed = true;
            for (std::size_t m = i + 1; m < end && listed; ++m) {
                const auto& e = evidenceAt(m);
                listed = e.unknown ? words_[m].base.size() >= 4 : nameLike(e) && !e.common;
            }
            if (!listed) continue;
            for (std::size_t m = i + 1; m < end; ++m) tags_[m] = NLTag::personalName;
        }
    }

    // Without capitals, word i, an ordinary word in the tags, as the given name of the surname
    // found at i + 1: a listed given name that is no ordinary word, or a word no list holds when
    // "he" or "she" takes the name up ("dimeji okorafe he gave me"). Titles, relatives, days and
    // the words that are never names stay out; so does a word after an owner or an article.
    bool givenNameBeforeSurname(std::size_t i) const {
        if (i + 1 >= words_.size() || tags_[i] != NLTag::otherWord || tags_[i + 1] != NLTag::personalName)
            return false;
        const auto& w = words_[i];
        const auto& next = words_[i + 1];
        if (!w.letters || w.possessive || w.base.size() < 3 || onlyMark(next.gapBefore) != 0 || next.gapBefore.empty())
            return false;
        if (titles().contains(w.base) || personNouns().contains(w.base) || isNonName(w.base) ||
            hesitations().contains(w.base) || isFunctionWord(w.base) || weekdays().contains(w.base))
            return false;
        // "his munshi tarvek", "my velcor tesk": after an owner or an article the word is a role
        // or a make, not the name's first part.
        if (followsArticleOrOwner(i)) return false;
        const auto& e = evidenceAt(i);
        if (e.nonName || e.people || isMonthName(w.base)) return false;
        // A word no list holds is as often a title of the speaker's tongue ("my tantie x").
        return (nameLike(e) && !e.common) || (e.unknown && w.base.size() >= 4 && opensPronounClause(i + 2));
    }

    // "my brother Friday Banwo", "my Lola Binding": after an owner's relative, or an owner's
    // title of kin, the capitalised words that follow without a mark are the relative's name, a
    // day's or an ordinary word among them. A lone day is said when ("rang my mum Sunday").
    void readWrittenNamesAfterKin() {
        for (std::size_t i = 2; i < words_.size(); ++i) {
            if (!words_[i].capitalised || words_[i].sentenceStart) continue;
            const bool kinBefore = ownerWords().contains(words_[i - 2].lower) && !words_[i - 1].possessive &&
                                   ((personNouns().contains(words_[i - 1].base) && !words_[i - 1].capitalised) ||
                                    isTitle(i - 1));
            if (!kinBefore) continue;
            std::size_t end = i;
            while (end < words_.size() && end < i + 3 && words_[end].capitalised && !words_[end].allCapitals &&
                   words_[end].letters && !words_[end].sentenceStart && onlyMark(words_[end].gapBefore) == 0 &&
                   !words_[end].gapBefore.empty() && tags_[end] != NLTag::placeName &&
                   tags_[end] != NLTag::organizationName && !isTitle(end))
                ++end;
            if (end == i) continue;
            if (end == i + 1 && weekdays().contains(words_[i].base)) continue;
            // "my son Velcorin syrup", "my cousin Tarrow Grill cafe": a dose or a business after
            // the run makes it the thing or the business.
            if (end < words_.size() && onlyMark(words_[end].gapBefore) == 0 &&
                (doseNouns().contains(words_[end].lower) || isBusinessWord(words_[end].base)))
                continue;
            // After a relative's noun some word of the run must be no ordinary word, or a given
            // name speech mostly writes with a capital: "my mate Pub was shut" names a place. A
            // title of kin ("my Lola") says a name follows.
            bool open = false;
            bool nameWord = false;
            for (std::size_t m = i; m < end; ++m) {
                const auto& e = evidenceAt(m);
                nameWord = nameWord || !e.common || nameLike(e);
                if ((e.nonName && !weekdays().contains(words_[m].base)) || e.people || isMonthName(words_[m].base)) {
                    open = false;
                    break;
                }
                if (e.entry != nullptr && !e.common &&
                    (e.entry->has(NameGazetteer::country) || e.entry->has(NameGazetteer::town)) && !e.person) {
                    open = false;
                    break;
                }
                open = open || tags_[m] == NLTag::otherWord;
            }
            if (!open || !(nameWord || isTitle(i - 1))) continue;
            for (std::size_t m = i; m < end; ++m) tags_[m] = NLTag::personalName;
            i = end;
        }
    }

    // "the nurse there tolumide she showed me", "one dimeji banwo he took it": without capitals
    // one or two words no list holds, straight before "he" or "she" and the verb of the clause
    // they open, are the person the clause is about.
    void readCaselessNamesOpeningPronounClauses() {
        const auto candidate = [&](std::size_t k) {
            const auto& w = words_[k];
            if (tags_[k] != NLTag::otherWord || !w.letters || w.possessive || w.base.size() < 4) return false;
            const auto& e = evidenceAt(k);
            return e.unknown && !e.nonName && !isNonName(w.base) &&
                   std::none_of(w.base.begin(), w.base.end(), [](char c) { return (c >= '0' && c <= '9') || c == '-'; });
        };
        for (std::size_t p = 2; p + 1 < words_.size(); ++p) {
            if (!opensPronounClause(p) || !candidate(p - 1)) continue;
            std::size_t first = p - 1;
            if (first >= 2 && candidate(first - 1) && onlyMark(words_[first].gapBefore) == 0) --first;
            // Only in apposition: after the place the person is of ("my uncle in velmora tolumide
            // she"), a relative or a role, a correction ("no"), "one" before a whole name ("one
            // dimeji banwo he"), or after "short for". Elsewhere such a word is as often a feast, a
            // pet or a word of the tongue; after a body's name it would be read as the body's last
            // word.
            const auto& before = words_[first - 1];
            const bool apposed = tags_[first - 1] == NLTag::placeName || personNouns().contains(before.base) ||
                                 roleNouns().contains(before.base) || before.lower == "no" || before.lower == "one" ||
                                 (before.lower == "for" && first >= 2 && words_[first - 2].lower == "short");
            if (!apposed || onlyMark(words_[first].gapBefore) != 0) continue;
            // After "one" a lone word is as often a thing or a time ("one arvo he came"); a given
            // name and a surname say the person.
            if (before.lower == "one" && first + 1 == p) continue;
            for (std::size_t m = first; m < p; ++m) tags_[m] = NLTag::personalName;
        }
    }

    // ---- Caseless names in slots that say a person however ordinary the word ----
    //
    // Without capitals some names are words said every day ("honey", "hunter", "rainbow"), so
    // the passes before leave them. These read them where the slot alone says a person: a
    // surname speech writes with a capital right after a sure given name, a name after a
    // constable's "pc", a given name between a noun of who somebody is and the pronoun that
    // takes the person up, and one after an owner's relative closed as a person's name is.
    // With capitals: a capitalised word set off before a role it is apposed to ("Wren, my key
    // worker, she"), however ordinary a word it is.
    void readOrdinaryNamesInPersonSlots() {
        if (!caseless_) {
            readWrittenOrdinaryNamesApposedToRoles();
            return;
        }
        const std::size_t n = words_.size();
        for (std::size_t i = 1; i < n; ++i) {
            if (tags_[i] != NLTag::otherWord || onlyMark(words_[i].gapBefore) != 0 || !words_[i].letters) continue;
            if (surnameAfterSureGivenName(i) || constableNamed(i) || seldomSaidNameBeforeSureName(i) ||
                ordinaryNameBetweenRoleAndPerson(i) || ordinaryNameAfterOwnedKin(i))
                tags_[i] = NLTag::personalName;
        }
    }

    // "Wren, my key worker, she rang", "Hazel, the bloke from the depot, reckons": with capitals
    // a word the name lists hold, however ordinary, opening the text or set off by a comma
    // before an owner or "the", a role or relative (after at most one word saying which), and a
    // comma then a pronoun or a verb of the person, is the name of the one so apposed. Days
    // stay out; months and titles stay out unless the pronoun takes the person up.
    void readWrittenOrdinaryNamesApposedToRoles() {
        static const WordSet men = {"bloke", "fella", "fellow", "lad", "chap", "guy"};
        const std::size_t n = words_.size();
        for (std::size_t i = 0; i + 4 < n; ++i) {
            const auto& w = words_[i];
            if (tags_[i] != NLTag::otherWord || !w.capitalised || w.possessive || w.allCapitals || !w.letters ||
                w.base.size() < 3 || !(w.sentenceStart || onlyMark(w.gapBefore) == u','))
                continue;
            const auto& owner = words_[i + 1];
            if (onlyMark(owner.gapBefore) != u',' || owner.capitalised ||
                !(ownerWords().contains(owner.lower) || owner.lower == "the"))
                continue;
            // The role, straight after the owner or after one word saying which ("key worker").
            std::size_t head = i + 2;
            const auto role = [&](std::size_t k) {
                return k < n && !words_[k].capitalised && !words_[k].possessive && onlyMark(words_[k].gapBefore) == 0 &&
                       (saysWhoSomebodyIs(k) || men.contains(words_[k].base));
            };
            if (!role(head)) {
                if (words_[head].capitalised || onlyMark(words_[head].gapBefore) != 0 || !role(head + 1)) continue;
                ++head;
            }
            // The apposition closes with a comma within a few words, then the person's pronoun or verb.
            std::size_t close = head + 1;
            while (close < n && close < head + 6 && onlyMark(words_[close].gapBefore) == 0) ++close;
            if (close >= n || onlyMark(words_[close].gapBefore) != u',' || words_[close].capitalised) continue;
            // "Patience, my dad always said, is worth more than gold": a verb between the commas
            // makes them a remark on who said the word, not a role of somebody so named.
            const auto verbAt = [&](std::size_t k) {
                const auto& v = words_[k].lower;
                return personCuesAfter().contains(v) || animateVerbs().contains(v) || auxiliaryVerbs().contains(v);
            };
            bool remark = false;
            for (std::size_t k = head + 1; k < close && !remark; ++k) remark = verbAt(k);
            if (remark) continue;
            const auto& then = words_[close].lower;
            const bool pronoun = takesUpPerson(then);
            if (!(pronoun || animateVerbs().contains(then) || personCuesAfter().contains(then) ||
                  auxiliaryVerbs().contains(then)))
                continue;
            if (weekdays().contains(w.base) || personNouns().contains(w.base) || roleNouns().contains(w.base) ||
                isFunctionWord(w.base) || isDeterminer(w.base) || isLanguageWord(i) ||
                (!namesNobody_.empty() && namesNobody_[i]))
                continue;
            if ((isMonthName(w.base) || isTitle(i)) && !pronoun) continue;
            const auto& e = evidenceAt(i);
            if (e.nonName || e.people || !(e.unknown ? w.base.size() >= 4 : e.person)) continue;
            tags_[i] = NLTag::personalName;
        }
    }

    // Whether the word at k is one no ordinary word's slot would take there: no verb, month,
    // day, language, thing, small word or word of time ("till"), and not said to name nobody.
    bool freeForOrdinaryName(std::size_t k) const {
        const auto& w = words_[k];
        return w.base.size() >= 3 && !isNonName(w.base) && !isFunctionWord(w.base) && !isDeterminer(w.base) &&
               !isAdverb(w.base) && !isNumberWord(w.base) && !hesitations().contains(w.base) &&
               !weekdays().contains(w.base) && !isMonthName(w.base) && !isLanguageWord(k) &&
               !thingNouns().contains(w.base) && !organizationWords().contains(w.base) && !isKinPlural(w.base) &&
               !waitedForWords().contains(w.base) && !verbInNameSlot(k) && mayBeCaselessName(k) &&
               (namesNobody_.empty() || !namesNobody_[k]);
    }

    // "tovik walker in", "sanjit butt yesterday": a surname of the reviewed list that speech
    // writes with a capital, straight after a given name read already that is no ordinary word
    // and stands alone, is that given name's surname.
    bool surnameAfterSureGivenName(std::size_t k) const {
        const std::size_t g = k - 1;
        if (tags_[g] != NLTag::personalName || words_[g].possessive || words_[g].base.size() < 3 ||
            (g > 0 && tags_[g - 1] == NLTag::personalName) || (k + 1 < words_.size() && tags_[k + 1] == NLTag::personalName))
            return false;
        const auto& given = evidenceAt(g);
        if (!given.person || given.common || given.nonName) return false;
        // "went with tomasz north": a word opening a place's name says which way.
        if (!freeForOrdinaryName(k) || isLocalityOpener(words_[k].base)) return false;
        // "tomasz drew me a map", "let tomasz chuck his bag in": before an object the word is the
        // given name's verb.
        if (const auto* next = wordAfter(k + 1);
            next != nullptr && (objectOpeners().contains(*next) || *next == "me" || *next == "us" || *next == "him" ||
                                *next == "her" || *next == "his" || *next == "its" || *next == "you"))
            return false;
        // "then tomasz rose and left": a verb joined by "and" to another verb of the person.
        if (const auto* next = wordAfter(k + 1); next != nullptr && *next == "and" && k + 2 < words_.size() &&
                                                 onlyMark(words_[k + 2].gapBefore) == 0 &&
                                                 (animateVerbs().contains(words_[k + 2].lower) ||
                                                  personCuesAfter().contains(words_[k + 2].lower) || pastVerb(k + 2)))
            return false;
        const auto& e = evidenceAt(k);
        return e.curated && e.common && !e.people && !e.nonName && e.entry->has(NameGazetteer::spokenCapitalised) &&
               words_[g].base != words_[k].base;
    }

    // "then kestrel okonjo got me work", "his boys wren tavrakis and": a given name of the lists
    // that is an ordinary word speech seldom says, straight before one or two words read as a
    // name that are no ordinary words, is the name's first part when the whole closes as a
    // person's name does.
    bool seldomSaidNameBeforeSureName(std::size_t k) const {
        const std::size_t n = words_.size();
        if (k + 1 >= n || tags_[k + 1] != NLTag::personalName || onlyMark(words_[k + 1].gapBefore) != 0 ||
            words_[k].possessive || followsArticle(k))
            return false;
        // "at kestrel okonjo", "during kestrel okonjo", "dot kestrel": a body gone to, a feast, or
        // letters of an address spelled out.
        static const WordSet before = {"during", "dot", "at", "underscore", "slash", "dash"};
        if (k > 0 && (before.contains(words_[k - 1].lower) || organizationPrepositions(words_[k - 1].lower))) return false;
        std::size_t end = k + 1;
        while (end < n && end < k + 3 && tags_[end] == NLTag::personalName && onlyMark(words_[end].gapBefore) == 0) {
            const auto& part = evidenceAt(end);
            // A town's name closes a body's ("at tovrin link velbury").
            if (!(part.unknown ? words_[end].base.size() >= 3 : part.person && !part.common) ||
                (part.entry != nullptr && part.entry->has(NameGazetteer::town)))
                return false;
            if (words_[end++].possessive) break;
        }
        if (end < n && tags_[end] == NLTag::personalName && onlyMark(words_[end].gapBefore) == 0) return false;
        if (!freeForOrdinaryName(k)) return false;
        const auto& e = evidenceAt(k);
        if (!e.curated || !e.common || e.people || e.nonName || e.entry->spokenCount >= 1000) return false;
        return words_[end - 1].possessive || closesCaselessName(end) || takesUpPersonAt(end);
    }

    // "pc venmore stopped me": a police constable's letters before a name, where no owner or
    // article makes them a computer ("my pc", "the pc").
    bool constableNamed(std::size_t k) const {
        if (words_[k - 1].lower != "pc" || words_[k - 1].possessive || followsArticle(k - 1)) return false;
        if (!freeForOrdinaryName(k)) return false;
        // "pc games", "pc parts": an ordinary word speech writes in lower case is the computer's.
        const auto& e = evidenceAt(k);
        return e.unknown ? words_[k].base.size() >= 4 : nameLike(e) && !e.people && (!e.common || writtenAsRareName(e));
    }

    // "my niece lovely works nights", "my sister honesty and my aunt": a given name of the reviewed
    // list that speech says less than every day, after an owner's relative and closed as a
    // person's name is (a verb of theirs, "and" then another owner's kin or a person read), is
    // the relative's name.
    bool ordinaryNameAfterOwnedKin(std::size_t k) const {
        if (!ownedKinBefore(k) || words_[k - 1].base == "da" || !plainNameWord(k) || !freeForOrdinaryName(k) ||
            words_[k].base.ends_with("ed") || wordsAfterKinNames().contains(words_[k].lower) ||
            personCuesAfter().contains(words_[k].lower))
            return false;
        const auto& e = evidenceAt(k);
        if (!e.curated || !e.common || !nameLike(e) || e.people || e.nonName || e.entry->spokenCount >= 5000) return false;
        const std::size_t n = words_.size();
        const bool anotherOwned = k + 2 < n && words_[k + 1].lower == "and" && ownerWords().contains(words_[k + 2].lower);
        return words_[k].possessive || closesCaselessName(k + 1) || anotherOwned;
    }

    // "the farmer kit he paid", "my caseworker rainbow she's", "the boss lucky never": a given
    // name of the reviewed list, however often said, straight after a noun of who somebody is
    // and before "he" or "she" or "never", is that somebody.
    bool ordinaryNameBetweenRoleAndPerson(std::size_t k) const {
        if (k + 1 >= words_.size() || words_[k - 1].possessive || words_[k].possessive ||
            onlyMark(words_[k + 1].gapBefore) != 0)
            return false;
        const auto& then = words_[k + 1].lower;
        if (!(takesUpPerson(then) || then == "never")) return false;
        if (!saysWhoSomebodyIs(k - 1) || !freeForOrdinaryName(k)) return false;
        const auto& e = evidenceAt(k);
        return e.curated && nameLike(e) && !e.people && !e.nonName;
    }

    static const WordSet& requests() {
        static const WordSet words = {"tell", "come", "go", "sit", "show", "say", "bring", "help", "listen", "wait",
                                      "stop", "give", "explain"};
        return words;
    }

    // "mele love show me", "losa bro you know": the text opens on a word said to somebody, a word
    // of endearment or a familiar one, and what they are asked or told.
    bool endearedRequestOpens() const {
        static const WordSet endearments = {"honey", "love", "dear", "darling", "sweetheart", "babe", "baby"};
        static const WordSet familiar = {"bro", "mate", "sis", "cuz", "bra"};
        if (words_.size() < 3) return false;
        const auto& address = words_[1].lower;
        if (endearments.contains(address)) return requests().contains(words_[2].lower) || words_[2].lower == "you";
        return familiar.contains(address) && words_[2].lower == "you";
    }

    // "patience please tell the judge", "losa come sit here", "mele love show me": a name opening
    // the text said to somebody, then asked to do something.
    void markCaselessCalledOn() {
        if (words_.size() < 3) return;
        auto& word = words_[0];
        if (word.capitalised || !word.letters || word.possessive || word.base.size() < 3 || isNonName(word.base) ||
            titles().contains(word.base) || isContactImperative(word.base))
            return;
        static const WordSet asked = {"please", "come", "go"};
        const bool endeared = endearedRequestOpens();
        const bool called = endeared || (asked.contains(words_[1].lower) && requests().contains(words_[2].lower));
        const auto& e = evidenceAt(0);
        // "please" and a request make any given name of the lists the one asked ("kindness please tell").
        const bool pleaded = called && words_[1].lower == "please" && e.person;
        if (called && !e.nonName && !e.people && (e.unknown || e.curated || (e.person && !e.common) || pleaded)) {
            word.capitalised = true;
            // The endearment after the name is no part of it.
            if (endeared) words_[1].capitalised = false;
        }
    }

    // "my support worker", "the district health nurse", "my wife's cousin": an owner or "the",
    // then up to three words ending in a relative or a role. The index after it, or 0.
    std::size_t rolePhraseAfter(std::size_t k) const {
        if (k >= words_.size()) return 0;
        const auto& owner = words_[k].lower;
        if (!(owner == "my" || owner == "our" || owner == "his" || owner == "her" || owner == "their" || owner == "the" ||
              owner == "mi"))
            return 0;
        for (std::size_t n = k + 1; n < words_.size() && n <= k + 3; ++n) {
            const auto& word = words_[n];
            if (!word.letters || isFunctionWord(word.base) || isDeterminer(word.base) || !joins(word.gapBefore)) return 0;
            if (!word.possessive && (personNouns().contains(word.base) || roleNouns().contains(word.base))) return n + 1;
        }
        return 0;
    }

    // Whether a person's pronoun (or verb, unless only the pronoun will do) follows at k, or
    // after where they are from ("from the trust said").
    bool personActsFrom(std::size_t k, bool pronounOnly) const {
        const auto acts = [&](std::size_t m) {
            const auto& word = words_[m].lower;
            return isHeOrShe(word) || word == "hes" || word == "shes" ||
                   (!pronounOnly && (personCuesAfter().contains(word) || auxiliaryVerbs().contains(word) ||
                                     animateVerbs().contains(word)));
        };
        if (k >= words_.size()) return false;
        if (acts(k)) return true;
        if (words_[k].lower != "from") return false;
        for (std::size_t m = k + 2; m < words_.size() && m <= k + 6; ++m)
            if (acts(m)) return true;
        return false;
    }

    // "working at delvane's nail bar in luton": somebody's business named by three words, the owner's
    // first, where one works in a town; "at jolene's place over in" is where somebody lives.
    bool ownersBusinessInTown(std::size_t preposition, std::size_t k) const {
        static const WordSet dwellings = {"place", "house", "flat", "home", "room", "yard", "apartment", "pad"};
        if (k != preposition + 4 || !words_[preposition + 1].possessive || words_[preposition + 1].base.size() < 3)
            return false;
        for (std::size_t m = preposition + 2; m < k; ++m)
            if (!words_[m].letters || words_[m].capitalised || dwellings.contains(words_[m].base) ||
                isMotionParticle(words_[m].base) || isAdverb(words_[m].base) || isFunctionWord(words_[m].base) ||
                isDeterminer(words_[m].base) || words_[m].possessive)
                return false;
        return true;
    }

    // A town the sentence reads already or the lists hold at k.
    bool townAt(std::size_t k) const {
        const auto& e = evidenceAt(k);
        return words_[k].capitalised || (e.entry != nullptr && !e.common &&
                                         (e.entry->has(NameGazetteer::town) || e.entry->has(NameGazetteer::region)));
    }

    // "when we came over to brelmoor", "flew us from the coast to surrey": without capitals
    // where a journey went "to", a word no list holds (or a town or region the lists hold) is the
    // place, as its capital makes it one in written text; the verb of a journey told may stand a
    // few words back, across who went, how and where from.
    void markCaselessDestinations() {
        static const WordSet breaks = {"to", "and", "but", "because", "that", "who", "which", "said", "i", "we", "he",
                                       "she", "they", "you", "it", "want", "wanted", "have", "had", "need", "used"};
        for (std::size_t i = 2; i < words_.size(); ++i) {
            auto& w = words_[i];
            if (words_[i - 1].lower != "to" || w.capitalised || w.possessive || !w.letters || w.base.size() < 4 ||
                isNonName(w.base) || isDeterminer(w.base) || isFunctionWord(w.base) || isNumberWord(w.base))
                continue;
            const auto& e = evidenceAt(i);
            const bool place = e.entry != nullptr && !e.common && !e.person &&
                               (e.entry->has(NameGazetteer::town) || e.entry->has(NameGazetteer::region));
            if (!(place || (e.entry == nullptr && !unsayable(w.base)))) continue;
            bool journey = false;
            for (std::size_t k = i - 2; k + 7 > i && !journey; --k) {
                if (endsClause(words_[k + 1].gapBefore)) break;
                const auto& verb = words_[k].lower;
                // A journey told, not what anybody does ("nobody goes to dravik").
                journey = motionVerbs().contains(verb) &&
                          (verb.ends_with("ed") || verb == "went" || verb == "came" || verb == "drove" ||
                           verb == "flew" || verb == "fled" || verb == "sent" || verb == "ran");
                if (journey || breaks.contains(verb) || k == 0) break;
            }
            if (!journey) continue;
            w.capitalised = true;
            caselessPlaces_.emplace_back(i, i + 1);
        }
    }

    // "the qrvd scan room", "the brvc clinic": without capitals, letters that no list holds
    // and no one can say as a word, between "the" and a department's or a business's noun, are
    // the body's whose department it is.
    void markCaselessLetteredBodies() {
        for (std::size_t i = 1; i + 1 < words_.size(); ++i) {
            auto& w = words_[i];
            if (w.capitalised || w.possessive || w.base.size() < 3 || w.base.size() > 5 || words_[i - 1].lower != "the")
                continue;
            const auto& next = words_[i + 1].base;
            if (!(isDepartment(next) || businessNouns().contains(next)) || !unsayable(w.base) ||
                thingAcronyms().contains(w.base) || evidenceAt(i).entry != nullptr)
                continue;
            w.capitalised = true;
            caselessOrganizations_.emplace_back(i, i + 1);
        }
    }

    // "sold at Quennet time": what names the time something happened at is no body and no place.
    bool observedAtTime(std::size_t i) const {
        const auto* before = wordBefore(i);
        if (before == nullptr || *before != "at" || words_[i].possessive) return false;
        return i + 1 < words_.size() && onlyMark(words_[i + 1].gapBefore) == 0 && !words_[i + 1].capitalised &&
               (words_[i + 1].lower == "time" || words_[i + 1].lower == "times") && !evidenceAt(i).curated;
    }

    // "the dzk said", "the qv say", "the prx told me": without capitals the letters of a role or of
    // the state's office, after "the" and before what they said, name nobody; a body that rings
    // or writes is read elsewhere.
    bool caselessLettersSpeaking(std::size_t i) const {
        static const WordSet speaking = {"said", "says", "say", "told", "tell", "tells", "gave", "wanted", "wants"};
        if (!caseless_ || !theBefore(i) || words_[i].possessive || words_[i].base.size() < 2 ||
            words_[i].base.size() > 4 || i + 1 >= words_.size() || !speaking.contains(words_[i + 1].lower))
            return false;
        const auto& e = evidenceAt(i);
        return !e.common && !e.curated && (e.unknown || e.proper) && !inCaselessOrganization(i);
    }

    // "on the trembul", "sitting at the vorsk", "from the korvu": without capitals a word that no
    // list holds, after "the" and a place's preposition, is as often a noun of the speaker's
    // English as a name; letters said one by one stay a body's ("to the tkvc"), and a plural may
    // be a family ("from the okorafors").
    bool caselessNounAfterThe(std::size_t i) const {
        if (!caseless_ || !theBefore(i) || i < 2 || words_[i].possessive || unsayable(words_[i].base) ||
            words_[i].base.ends_with('s'))
            return false;
        // "grew up in the tarawhiti": a region or a river is named with "the" after "in".
        const auto& preposition = words_[i - 2].lower;
        if (preposition == "in" || preposition == "into" ||
            !(isPlacePrepositionBeforeThe(preposition) || organizationPrepositions(preposition)))
            return false;
        if (evidenceAt(i).entry != nullptr || inCaselessOrganization(i)) return false;
        return personCueStrength(i, i + 1) != Strength::strong;
    }

    // "we were at beacon hospital", "dr ruiz at harbour general": a hospital or clinic said with no
    // article after a place's preposition, named by one ordinary word that is no describing one
    // ("at high school", "to general hospital", "at dental clinic"), is one of its own.
    bool bareOrdinaryNamedCare(std::size_t preposition, std::size_t name, std::size_t head) const {
        static const WordSet care = {"hospital", "polyclinic", "clinic", "infirmary", "hospice", "general", "regional"};
        if (name != preposition + 1 || head != name + 1 || !care.contains(words_[head].base)) return false;
        const auto& prep = words_[preposition].lower;
        if (!(prep == "at" || prep == "to" || prep == "from" || attendedAsAt(preposition))) return false;
        const auto& word = words_[name];
        if (word.possessive || word.base.size() < 4 || isInstitutionKind(word.base) || isNumberWord(word.base) ||
            isAdverb(word.base) || isLocalityOpener(word.base))
            return false;
        for (const std::string_view ending : {"al", "ic", "ary", "ive", "ous", "ed", "ing", "ern", "ly", "ent", "ant"})
            if (word.base.ends_with(ending)) return false;
        const auto& e = evidenceAt(name);
        return e.common && !e.nonName && !e.people && e.entry != nullptr &&
               !e.entry->has(NameGazetteer::region) && !e.entry->has(NameGazetteer::country);
    }

    // "i work at kindred the um the café", "went to open door the settlement service": without
    // capitals, up to three words after a workplace's preposition that the sentence then names
    // by an organisation's or a business's noun stand in for a capitalised name.
    void markCaselessWorkplaces() {
        static const WordSet errands = {"see", "get", "visit", "meet", "find", "ask", "buy", "pick", "collect", "sign",
                                        "fill", "pay", "talk", "speak", "take", "bring", "check", "report", "apply",
                                        "register", "renew", "do", "make", "work", "school", "church", "court",
                                        "hospital", "town", "bed", "sleep", "stay", "live", "help", "have", "be"};
        for (std::size_t i = 0; i + 3 < words_.size(); ++i) {
            static const std::string at = "at";
            const std::string& preposition = attendedAsAt(i) ? at : words_[i].lower;
            // "volunteer with kelvarra youth services", "worked for umbali builders": only a name
            // that ends on an organisation's noun is read after these.
            const bool headOnly = preposition == "with" || preposition == "for";
            if (!(preposition == "at" || preposition == "to" || preposition == "from" || headOnly)) continue;
            std::size_t k = i + 1;
            while (k < words_.size() && k < i + 4) {
                const auto& word = words_[k];
                if (!word.letters || word.base.size() < 3 || word.capitalised || isNonName(word.base) ||
                    isDeterminer(word.lower) || errands.contains(word.base) || isBusinessWord(word.base))
                    break;
                ++k;
            }
            // "at kelvarra westside legal", "from umbali counselling centre": words that a
            // name list holds or none does, before an organisation's noun, are its name.
            // "at ridgeway high", "at etobicoke general": schools and hospitals named by their kind.
            const auto isHead = [&](std::size_t m) {
                return isBusinessWord(words_[m].base) || isInstitutionKind(words_[m].base);
            };
            // "from the tanekaha health unit": the article stands before the name, not in it.
            const std::size_t name = i + 2 < words_.size() && words_[i + 1].lower == "the" ? i + 2 : i + 1;
            std::size_t head = name;
            // A preposition ends the run: "the hostel near …" is a phrase.
            while (head < words_.size() && head < name + 4 && words_[head].letters && !isHead(head) &&
                   !isStaticPlacePreposition(words_[head].lower) && !organizationPrepositions(words_[head].lower) &&
                   !isDeterminer(words_[head].lower) && !isFunctionWord(words_[head].lower) &&
                   !errands.contains(words_[head].base) && !isNonName(words_[head].base) && joins(words_[head].gapBefore))
                ++head;
            if (head > name && head < words_.size() && isHead(head) &&
                (!errands.contains(words_[head].base) || bareOrdinaryNamedCare(i, name, head)) &&
                joins(words_[head].gapBefore)) {
                bool proper = false;
                for (std::size_t m = name; m < head && !proper; ++m) {
                    const auto& e = evidenceAt(m);
                    proper = !e.nonName && !e.people && (e.unknown || ((e.person || e.entry->has(NameGazetteer::town)) && !e.common));
                }
                if (!proper) proper = bareOrdinaryNamedCare(i, name, head);
                if (proper) {
                    const std::size_t k = head;
                    const auto court = [&](std::size_t m) {
                        return words_[m].base == "court" || words_[m].base == "courts";
                    };
                    std::size_t end = k;
                    // "centre local court", "law courts": a court is gone to, so it ends a name but never makes one.
                    while (end < words_.size() && end < k + 3 && joins(words_[end].gapBefore) &&
                           (isHead(end) || court(end) ||
                            (words_[end].base == "local" && end + 1 < words_.size() && court(end + 1))))
                        ++end;
                    for (std::size_t m = name; m < end; ++m) words_[m].capitalised = true;
                    caselessOrganizations_.emplace_back(name, end);
                    i = end - 1;
                    continue;
                }
            }
            // An owner the sentence read already as a name opens the business too.
            if (!headOnly && k == i + 1 && i + 5 < words_.size() && words_[i + 1].capitalised &&
                words_[i + 4].lower == "in" && ownersBusinessInTown(i, i + 4) && townAt(i + 5)) {
                for (std::size_t m = i + 1; m < i + 4; ++m) words_[m].capitalised = true;
                caselessOrganizations_.emplace_back(i + 1, i + 4);
                i += 3;
                continue;
            }
            if (headOnly || k == i + 1 || k >= words_.size()) continue;
            // "went to green pastures and they helped", "lily from kind hands came with me": a
            // place of help that "they" takes up, or one that somebody named comes from. So is
            // one worked or volunteered at, named by two words or three but not by a time ("works
            // at night", "at weekends") or a place of one's own ("at home").
            {
                std::size_t n = k;
                if (n < words_.size() && words_[n].lower == "and") ++n;
                bool body = n < words_.size() && (words_[n].lower == "they" || words_[n].lower == "they're" ||
                                                  words_[n].lower == "who");
                // "the lady from safe harbour rang me", "the counsellor at new dawn said": somebody
                // known by where they work or come from, who then speaks or acts.
                if (!body && (preposition == "from" || preposition == "at") && i > 0 && k < words_.size() &&
                    (personNouns().contains(words_[i - 1].base) || roleNouns().contains(words_[i - 1].base) ||
                     words_[i - 1].lower == "someone" || words_[i - 1].lower == "somebody")) {
                    static const WordSet acts = {"said", "says", "told", "tells", "rang", "rings", "called", "calls",
                                                 "came", "comes", "helped", "helps", "gave", "gives", "sent", "phoned",
                                                 "visited", "drove", "took", "wrote", "explained", "asked"};
                    // The run may have taken the verb in: it ends where the deed begins. One word
                    // alone is as often where one studies or plays ("my mate from footy said").
                    for (std::size_t m = i + 3; m <= k && m < words_.size() && !body; ++m) {
                        body = acts.contains(words_[m].lower);
                        if (body) k = m;
                    }
                }
                // "they sent me to bright path for the classes", "referred us to kind hands": where
                // somebody is sent or referred is a service, when two or three words name it.
                if (!body && preposition == "to" && i >= 2 && k >= i + 3 &&
                    (words_[i - 1].lower == "me" || words_[i - 1].lower == "us" || words_[i - 1].lower == "him" ||
                     words_[i - 1].lower == "her" || words_[i - 1].lower == "them")) {
                    const auto& verb = words_[i - 2].lower;
                    body = verb == "sent" || verb == "referred" || verb == "transferred" || verb == "send" ||
                           verb == "refer" || verb == "refers";
                    for (std::size_t m = i + 1; m < k && body; ++m)
                        body = !isNumberWord(words_[m].base) && !isAdverb(words_[m].base);
                }
                if (!body) body = admittedToNamedPlace(i, k);
                // "i did six weeks at fresh pastures in bellville": what is gone to in a town is a place of
                // its own there, unless its words are a place themselves or a given name alone.
                if (!body && k + 1 < words_.size() && words_[k].lower == "in") {
                    const auto& town = evidenceAt(k + 1);
                    const bool placeAfter = words_[k + 1].capitalised ||
                                            (town.entry != nullptr && !town.common &&
                                             (town.entry->has(NameGazetteer::town) || town.entry->has(NameGazetteer::region)));
                    bool ownPlace = false;
                    for (std::size_t m = i + 1; m < k && !ownPlace; ++m) {
                        const auto& e = evidenceAt(m);
                        ownPlace = e.entry != nullptr && !e.common &&
                                   (e.entry->has(NameGazetteer::town) || e.entry->has(NameGazetteer::country) ||
                                    e.entry->has(NameGazetteer::region));
                    }
                    // One ordinary word is the kind of place ("went to prison in kampala").
                    const bool givenAlone = k == i + 2 && (evidenceAt(i + 1).curated || evidenceAt(i + 1).common);
                    body = placeAfter && !ownPlace && !givenAlone;
                }
                if (!body && preposition == "at" && i > 0 && k >= i + 3) {
                    static const WordSet working = {"work", "works", "worked", "working", "volunteer", "volunteers",
                                                    "volunteered", "volunteering", "job", "employed", "placement",
                                                    "shifts", "apprenticeship", "internship"};
                    static const WordSet times = {"night", "nights", "weekends", "weekend", "least", "all", "first",
                                                  "last", "times", "once", "present", "moment", "home", "lunch",
                                                  "christmas", "easter", "morning", "mornings", "evening", "evenings"};
                    body = working.contains(words_[i - 1].lower);
                    for (std::size_t m = i + 1; m < k && body; ++m)
                        body = !times.contains(words_[m].base) && !isNumberWord(words_[m].base) &&
                               !isAdverb(words_[m].base) && !isMonthName(words_[m].base);
                }
                if (!body && preposition == "from" && i > 0 && words_[i - 1].capitalised) {
                    for (std::size_t m = i + 2; m <= i + 4 && m + 1 < words_.size() && !body; ++m) {
                        body = comingDeeds().contains(words_[m].lower) && towardsSpeaker().contains(words_[m + 1].lower);
                        if (body) k = m;
                    }
                }
                // "at ward four they check": a numbered room or unit is no name.
                for (std::size_t m = i + 1; m < k && body; ++m) body = !isNumberWord(words_[m].base);
                if (body && (k <= i + 3 || ownersBusinessInTown(i, k))) {
                    for (std::size_t m = i + 1; m < k; ++m) words_[m].capitalised = true;
                    caselessOrganizations_.emplace_back(i + 1, k);
                    i = k - 1;
                    continue;
                }
            }
            std::size_t n = k;
            bool article = false;
            while (n < words_.size() && n < k + 4 &&
                   (words_[n].lower == "the" || words_[n].lower == "a" || words_[n].lower == "um" || words_[n].lower == "uh")) {
                article = article || words_[n].lower == "the" || words_[n].lower == "a";
                ++n;
            }
            if (!article) continue;
            bool named = false;
            for (std::size_t m = n; m < words_.size() && m < n + 2 && !named; ++m)
                named = isBusinessWord(words_[m].base);
            if (!named) continue;
            for (std::size_t m = i + 1; m < k; ++m) words_[m].capitalised = true;
            i = k;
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
        // "GCSEs", "GPs": an acronym's plural.
        if (!word.allCapitals && letters >= 3 && upper == letters - 1 && word.text.back() == 's') {
            word.allCapitals = true;
            word.acronymPlural = true;
        }
    }

    // The evidence of word i, worked out once.
    const Evidence& evidenceAt(std::size_t i) const {
        if (evidence_.empty()) evidence_.resize(words_.size());
        auto& cached = evidence_[i];
        if (!cached) cached = evidence(words_[i].base);
        return *cached;
    }

    Evidence evidence(const std::string& key) const {
        Evidence e;
        e.nonName = isNonName(key);
        e.entry = gazetteer_.findLowercased(key);
        // The lists spell many names without their accents or macrons ("amélie", "tōmasi").
        if (e.entry == nullptr && std::any_of(key.begin(), key.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; })) {
            const auto folded = platform::foldingDiacritics(key);
            if (folded != key) e.entry = gazetteer_.findLowercased(folded);
        }
        if (e.entry != nullptr) {
            e.common = e.entry->has(NameGazetteer::commonWord);
            e.proper = e.entry->has(NameGazetteer::properNoun);
            e.person = e.entry->has(NameGazetteer::personName);
            e.curated = e.entry->has(NameGazetteer::curatedPersonName);
        }
        if (e.entry != nullptr && e.entry->has(NameGazetteer::people)) {
            // Languages and peoples are no names, unless the reviewed name list has them too.
            if (e.curated) e.people = true;
            else e.nonName = true;
        }
        e.unknown = e.entry == nullptr || (e.entry->flags & ~NameGazetteer::spokenCapitalised) == 0;
        return e;
    }

    // A given name as much as an ordinary word: one the reviewed list has, or one that speech
    // mostly writes with a capital ("Grace", "Mark").
    static bool nameLike(const Evidence& e) {
        return e.person && (e.curated || (e.entry != nullptr && e.entry->has(NameGazetteer::spokenCapitalised)));
    }

    // Whether the rest of a sentence opening with the ordinary word-and-name i shows a person:
    // a verb that takes a person ("Autumn works nights"), "is" or "was" with a person's role
    // ("Dawn was my key worker", "River is my youngest"), "and her", or a possessive before
    // a relative ("Sunny's dad"). The word's frequency in speech weighs in: one as common as
    // "hope" or "will" needs more than a verb.
    bool subjectCue(std::size_t i, const Evidence& e) const {
        const auto& w = words_[i];
        std::size_t next = i + 1;
        // "Grant and Lance are brothers": the verb after both names.
        if (next + 1 < words_.size() && words_[next].lower == "and" && words_[next + 1].capitalised &&
            !endsClause(words_[next + 1].gapBefore)) {
            next += 2;
        }
        // "losa honey tell the nurse": without capitals the one asked, whose comma is gone.
        if (caseless_ && i == 0 && !w.possessive && endearedRequestOpens()) return true;
        const auto* after = wordAfter(next);
        if (after == nullptr) return false;
        if (w.possessive) {
            // "Patience's the one who": "'s" is "is" before who somebody is. Only a person has papers
            // and an appointment of their own.
            static const WordSet papers = {"passport", "visa", "papers", "name", "surname", "number", "email",
                                           "application", "appointment", "case", "hearing", "address"};
            const auto* then = wordAfter(next + 1);
            return personNouns().contains(*after) || roleNouns().contains(*after) || isPossessedNoun(*after) ||
                   papers.contains(*after) || (*after == "the" && then != nullptr && *then == "one");
        }
        if (*after == "and" && next == i + 1) {
            const auto* then = wordAfter(next + 1);
            if (then != nullptr && (*then == "her" || *then == "his" || *then == "i" || *then == "me")) return true;
        }
        // "Will was there": a modal followed by a verb of its own is a name.
        if (w.base == "will" && next == i + 1 &&
            (auxiliaryVerbs().contains(*after) || personCuesAfter().contains(*after) || animateVerbs().contains(*after)))
            return true;
        // "Jack from the shed", "Amaka from the pharmacy": somebody known by where they are from.
        if (*after == "from" && next == i + 1 && (nameLike(e) || e.unknown)) {
            const auto* then = wordAfter(next + 1);
            if (then != nullptr && (*then == "the" || *then == "my" || *then == "our")) return true;
            // "Ruby from Blue Gum Legal came": from a named place or body, then what they did.
            if (then != nullptr && words_[next + 1].capitalised && (!caseless_ || inCaselessOrganization(next + 1)))
                return true;
        }
        const bool frequentWord = e.entry != nullptr && e.entry->spokenCount >= 5000 &&
                                  !e.entry->has(NameGazetteer::spokenCapitalised);
        // A word whose verb has a person as its object, and the sentence goes on about "she" or
        // "he": "Faith kept me going in the camp, she shared her food".
        if (nameLike(e) && next == i + 1) {
            const auto* object = wordAfter(next + 1);
            if (object != nullptr && (*object == "me" || *object == "us" || *object == "him" || *object == "her")) {
                for (std::size_t k = next + 2; k < words_.size() && k <= next + 12; ++k) {
                    if (words_[k].sentenceStart && !caseless_) break;
                    if (words_[k].lower == "she" || words_[k].lower == "he") return true;
                }
            }
        }
        if (frequentWord) return false;
        std::size_t verb = next;
        if (isAdverb(*after)) {
            if (wordAfter(verb + 1) == nullptr) return false;
            ++verb;
        }
        const auto& verbWord = words_[verb].lower;
        if (animateVerbs().contains(verbWord) || personCuesAfter().contains(verbWord)) return true;
        if (verbWord == "is" || verbWord == "was" || verbWord == "are" || verbWord == "were") {
            static const WordSet activities = {"studying", "working", "living", "training", "teaching", "staying",
                                               "cooking", "driving", "helping", "nursing", "volunteering", "cleaning",
                                               "caring", "singing", "playing", "writing", "running", "coming", "going"};
            // "Innocent was arrested": what befalls a person.
            static const WordSet befalls = {"arrested", "charged", "deported", "detained", "released", "sentenced",
                                            "hospitalised", "hospitalized", "injured", "killed", "shot", "stabbed",
                                            "beaten", "attacked", "robbed", "convicted", "acquitted", "remanded"};
            if (verb + 1 < words_.size() && befalls.contains(words_[verb + 1].lower) &&
                !endsClause(words_[verb + 1].gapBefore))
                return true;
            for (std::size_t k = verb + 1; k < words_.size() && k <= verb + 5 && !endsClause(words_[k].gapBefore); ++k) {
                const auto& word = words_[k].base;
                // A number says an age only right after the verb ("Kofi is nine", "was only
                // sixteen"), not "was granted after two weeks".
                const bool ageAt = k == verb + 1 || (k == verb + 2 && (isAdverb(words_[verb + 1].base) ||
                                                                        words_[verb + 1].base == "nearly" ||
                                                                        words_[verb + 1].base == "almost"));
                if (isPersonPredicate(word) && (ageAt || !isNumberWord(word))) return true;
                if (k == verb + 1 && activities.contains(word)) return true;  // "is studying", "was working"
                // "Tipene is also fine", "Ama was pregnant", "Ama is here with you": how and where a
                // person is.
                static const WordSet states = {"fine", "okay", "safe", "sick", "ill", "pregnant", "alive", "dead",
                                               "unwell", "better", "asleep", "awake", "here"};
                if (ageAt && states.contains(word)) return true;
                if (word == "for" || word == "with" || word == "in" || word == "at" || word == "of" || word == "when" ||
                    word == "what" || word == "that" || word == "where" || word == "because" || word == "about") {
                    break;
                }
            }
        }
        return false;
    }

    // Whether word k may follow a name: no ordinary noun that makes the capitalised word before
    // it a modifier ("Apple pie"), but a verb, a small word, punctuation or the end.
    bool mayFollowName(std::size_t k) const {
        const auto* next = wordAfter(k);
        if (k >= words_.size()) return true;
        if (isBareHyphen(words_[k].gapBefore)) return false;  // "Post-its"
        if (next == nullptr || !joins(words_[k].gapBefore) || words_[k].capitalised) return true;
        static const WordSet auxiliaries = {"is", "was", "are", "were", "has", "had", "have", "will", "would", "can",
                                            "could", "should", "might", "must", "did", "does", "do", "didn't", "doesn't",
                                            "wasn't", "isn't", "won't", "can't", "who", "whose", "which", "if", "'s"};
        if (honorificAfter(k - 1)) return true;
        return auxiliaries.contains(*next) || nonNames().contains(*next) || isFunctionWord(*next) || isAdverb(*next) ||
               animateVerbs().contains(*next) || personCuesAfter().contains(*next) ||
               weakPersonCuesAfter().contains(*next) || next->ends_with("ed") || next->ends_with("s");
    }

    // "that Velzu balm", "the Kelby test came back", "a Tarvesh ulcer, and", "Korvi police would":
    // a capitalised word before a lower-case noun that ends its phrase (a comma, "and", the end or
    // the noun's verb follows) names a kind of the noun, not somebody. A name before a bare verb
    // stays one ("let Tavita sleep", "watched Sione leave").
    bool modifiesNoun(std::size_t i) const {
        // A name of the lists keeps its own: "the Tessa case was closed" is hers.
        if (caseless_ || words_[i].sentenceStart || i + 1 >= words_.size() || mayFollowName(i + 1) || titleBefore(i) ||
            evidenceAt(i).person)
            return false;
        const auto& noun = words_[i + 1];
        // "from Velpur district", "Korvi state": a place, before its kind or after a place's
        // preposition.
        static const WordSet placeKinds = {"district", "state", "province", "county", "region", "city", "town",
                                           "village", "side", "area"};
        if (const auto* before = wordBefore(i);
            placeKinds.contains(noun.base) || (before != nullptr && placeCuesBefore().contains(*before)))
            return false;
        if (noun.capitalised || !noun.letters || noun.possessive || onlyMark(noun.gapBefore) != 0) return false;
        const auto& base = noun.base;
        if (!evidenceAt(i + 1).common || base.ends_with("ing") || base.ends_with("ly") || personNouns().contains(base) ||
            roleNouns().contains(base) || familyNouns().contains(base) || isHonorificAfterName(base) ||
            isAddressWord(base) || isBusinessWord(base) || weakPersonCuesBefore().contains(base) ||
            personWordsBefore().contains(base) || motionVerbs().contains(base) || medicineVerbs().contains(base) ||
            isContactImperative(base) || isMotionParticle(base))
            return false;
        static const WordSet takeBareVerb = {"let", "lets", "make", "makes", "made", "watch", "watched", "saw", "see",
                                             "heard", "hear", "help", "helped", "helps", "have", "had", "bid"};
        const auto* before = wordBefore(i);
        if (before != nullptr && takeBareVerb.contains(*before)) return false;
        static const WordSet nounVerbs = {"is", "was", "are", "were", "would", "will", "has", "had", "came", "comes",
                                          "can", "could", "should", "did", "does"};
        const auto* then = wordAfter(i + 2);
        if (then != nullptr && onlyMark(words_[i + 2].gapBefore) == 0 && nounVerbs.contains(*then)) return true;
        // Ending at a pause or "and", the phrase needs an article, an owner or a list before it:
        // "gave Tavita money." is somebody given something, and "is Sione car" whose it is.
        if (before == nullptr ||
            !(*before == "the" || *before == "some" || *before == "any" || isDeterminer(*before) || *before == "and" ||
              *before == "or" || *before == "um" || *before == "uh"))
            return false;
        if (i + 2 >= words_.size()) return true;
        const char16_t mark = onlyMark(words_[i + 2].gapBefore);
        if (mark == u',' || mark == u'.' || mark == u';' || mark == u'!' || mark == u'?') return true;
        return mark == 0 && (words_[i + 2].lower == "and" || words_[i + 2].lower == "or");
    }

    static bool isCamelCase(const std::string& text) {
        for (std::size_t k = 1; k < text.size(); ++k) {
            if (text[k] < 'A' || text[k] > 'Z') continue;
            const std::string prefix = lowercased(text.substr(0, k));
            return !(prefix == "mc" || prefix == "mac" || prefix == "o'" || prefix == "d'" || prefix == "de" ||
                     prefix == "di" || prefix == "da" || prefix == "la" || prefix == "le" || prefix == "van" ||
                     prefix == "von" || prefix == "fitz" || prefix == "al-" || prefix == "el-" || prefix == "o’");
        }
        return false;
    }

    static bool isAdverb(const std::string& word) {
        static const WordSet words = {"never", "always", "still", "just", "also", "then", "usually", "often", "really",
                                      "actually", "finally", "even", "only", "once", "later", "soon", "sometimes",
                                      "both"};
        return words.contains(word);
    }

    static bool isPossessedNoun(const std::string& word) {
        static const WordSet words = {"kids", "children", "parents", "family", "friends", "idea", "flat", "house",
                                      "place", "car", "room", "office", "phone", "birthday", "wedding", "funeral",
                                      "mum", "dad", "mom", "brother", "sister", "son", "daughter", "husband",
                                      "wife", "boyfriend", "girlfriend", "partner", "baby", "grandad", "nan"};
        return words.contains(word);
    }

    bool articleBefore(std::size_t i) const {
        const auto* before = wordBefore(i);
        return before != nullptr && (*before == "the" || *before == "a" || *before == "an");
    }

    // "looked at Kevin", "shouted at Kevin": "at" of a person, not of a workplace.
    bool lookingVerbBefore(std::size_t i) const {
        static const WordSet words = {"look", "looked", "looking", "looks", "stared", "staring", "shouted", "shouting",
                                      "laughed", "laughing", "smiled", "smiling", "yelled", "angry", "mad", "glanced",
                                      "waved", "pointed", "upset", "cross", "annoyed", "furious", "jumped"};
        const auto* verb = wordBefore(i, 2);
        return verb != nullptr && words.contains(*verb);
    }

    // A verb of motion before a name makes it a place: "we drove to Reading", "went back to
    // Austin", "got the coach to Kingston", "climbed Ben Nevis", "went up Snowdon".
    bool motionCue(std::size_t start) const {
        const auto* before = wordBefore(start);
        if (before == nullptr) return false;
        if (*before == "climbed" || *before == "climb" || *before == "climbing" || *before == "hiked") return true;
        const bool to = *before == "to" || *before == "into" || *before == "towards" || *before == "toward";
        if (!to && *before != "up" && *before != "down") return false;
        std::size_t k = 2;
        if (to) {
            // "drove us to", "sent him back to": who was taken, and how.
            static const WordSet taken = {"us", "me", "him", "her", "them"};
            while (k <= 4 && wordBefore(start, k) != nullptr &&
                   (isMotionParticle(*wordBefore(start, k)) || taken.contains(*wordBefore(start, k))))
                ++k;
        }
        const auto* verb = wordBefore(start, k);
        if (verb == nullptr) return false;
        return motionVerbs().contains(*verb) || (to && isVehicle(*verb));
    }

    // "came with me from Hai Phong", "fled from Rio Grande": where somebody went from is a place,
    // even one whose words are all given names; so is one after where they went to.
    bool motionFrom(std::size_t start) const {
        const auto* before = wordBefore(start);
        if (before == nullptr || *before != "from") return false;
        static const WordSet between = {"with", "me", "us", "him", "her", "them", "here", "there", "all", "the", "way"};
        for (std::size_t k = 2; k <= 5; ++k) {
            const auto* word = wordBefore(start, k);
            if (word == nullptr) return false;
            if (words_[start - k].capitalised) {
                // "flew me to Hamilton from ...": a going from that follows a going to.
                std::size_t run = start - k;
                while (run > 0 && start - run < 8 && words_[run - 1].capitalised) --run;
                return k == 2 && motionCue(run);
            }
            if (motionVerbs().contains(*word)) return true;
            if (!between.contains(*word) && !isMotionParticle(*word)) return false;
        }
        return false;
    }

    bool isConnector(std::size_t i) const { return !words_[i].capitalised && connectors().contains(words_[i].lower); }

    // "Kirkby-in-the-Fields": a preposition between hyphens joins a town's name.
    bool isHyphenJoint(std::size_t i) const {
        if (words_[i].capitalised || !isBareHyphen(words_[i].gapBefore) || i + 1 >= words_.size() ||
            !isBareHyphen(words_[i + 1].gapBefore))
            return false;
        const auto& joint = words_[i].lower;
        return joint == "in" || joint == "on" || joint == "upon" || joint == "under" || joint == "by" || joint == "le" ||
               joint == "sur";
    }

    // "Auntie" is a title written in lower case too ("my auntie Blessing").
    bool isTitle(std::size_t i) const {
        const auto& base = words_[i].base;
        // "King's Ruthby": a title's possessive is part of a place's name.
        return (words_[i].capitalised || base == "auntie" || base == "aunty") &&
               (titles().contains(base) || isTitleWithJi(base)) && !words_[i].possessive;
    }

    // "my son Christian", "Sunday said": a faith's or a day's word that the name lists hold as a
    // given name too is one with a strong cue.
    bool givenNameToo(std::size_t i) const {
        static const WordSet words = {"christian", "jesus", "monday", "tuesday", "wednesday", "thursday", "friday",
                                      "saturday", "sunday"};
        const auto& w = words_[i];
        // "my sister Shalom": a word of faith or greeting that the reviewed list holds as a given
        // name is one after an owner's relative.
        if (const auto* relative = wordBefore(i), *owner = wordBefore(i, 2);
            !words.contains(w.base) && relative != nullptr && owner != nullptr && onlyMark(w.gapBefore) == 0 &&
            personNouns().contains(*relative) && (*owner == "my" || *owner == "our" || *owner == "his" || *owner == "her" ||
                                                  *owner == "their" || *owner == "your"))
            return evidenceAt(i).curated && !feasts().contains(w.base);
        if (!words.contains(w.base) || articleBefore(i)) return false;
        // "on Sunday and I", "in Christian and Muslim homes".
        if (const auto* before = wordBefore(i);
            before != nullptr && (placeCuesBefore().contains(*before) || *before == "on" || *before == "last" ||
                                  *before == "next" || *before == "every"))
            return false;
        // "I start my job Monday and I can't miss it": a day before "and I" is as often the day.
        if (w.base.ends_with("day"))
            if (const auto* after = wordAfter(i + 1); after != nullptr && *after == "and") return false;
        const auto* entry = gazetteer_.findLowercased(w.base);
        return entry != nullptr && entry->has(NameGazetteer::personName) &&
               personCueStrength(i, i + 1) == Strength::strong;
    }

    bool nicknameSlot(std::size_t i) const {
        if (caseless_ || !words_[i].capitalised || !words_[i].letters || words_[i].allCapitals || i < 2) return false;
        const auto& pronoun = words_[i - 1].lower;
        const auto& verb = words_[i - 2].lower;
        return (pronoun == "me" || pronoun == "him" || pronoun == "her") && onlyMark(words_[i].gapBefore) == 0 &&
               onlyMark(words_[i - 1].gapBefore) == 0 && (verb == "call" || verb == "calls" || verb == "called");
    }

    // A capitalised word that may begin a name (titles and words that are never names do not).
    bool startsName(std::size_t i) const {
        const auto& w = words_[i];
        if (!w.letters || !w.capitalised) return false;
        if (isTitle(i) && i + 1 < words_.size() && words_[i + 1].capitalised && joinsAcrossTitle(i + 1)) return false;
        if (isNonName(w.base)) {
            if (w.capitalised && (givenNameToo(i) || nicknameSlot(i))) return true;
            // "Easter Island": a place's head after a word that is no name.
            if (i + 1 < words_.size() && words_[i + 1].capitalised && joins(words_[i + 1].gapBefore) &&
                !words_[i + 1].sentenceStart && isNaturalPlaceHead(words_[i + 1].base) && !w.possessive &&
                w.base.size() > 3 && !isDeterminer(w.base) && !contractionStems().contains(w.base))
                return true;
            if (!w.sentenceStart && !w.possessive && i > 0 && !words_[i - 1].capitalised && endsOnBodysHead(i)) return true;
            return isNameModifier(w.base) && i + 1 < words_.size() && words_[i + 1].capitalised &&
                   joins(words_[i + 1].gapBefore) && !words_[i + 1].sentenceStart &&
                   !isNonName(words_[i + 1].base);
        }
        return true;
    }

    // The lower-case second part of a hyphenated name ("Ji-woo").
    bool isNamePart(std::size_t i) const {
        return i > 0 && isBareHyphen(words_[i].gapBefore) && words_[i - 1].capitalised && words_[i].letters &&
               !words_[i].capitalised && !isNonName(words_[i].lower);
    }

    bool continuesName(std::size_t i) const {
        const auto& w = words_[i];
        if (!w.letters || !w.capitalised || w.sentenceStart) return false;
        if (isNonName(w.base)) return isNameModifier(w.base) || endsOnBodysHead(i);
        return true;
    }

    // "Dr. Okafor": a title's full stop does not end the sentence.
    bool joinsAcrossTitle(std::size_t i) const {
        const char16_t mark = onlyMark(words_[i].gapBefore);
        return mark == 0 || mark == u'.';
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

    // "jesus mary and joseph": without capitals, the names said straight after a holy name
    // opening the text are an oath.
    // With capitals the oath's names are listed in commas and end at a comma: "Jesus, X and Y, I".
    bool invocation(std::size_t start) const {
        static const WordSet holy = {"jesus", "christ", "god", "lord", "allah"};
        // The oath opens the sentence at most three words before.
        std::size_t first = start;
        if (caseless_) first = 0;
        else
            while (first > 0 && !words_[first].sentenceStart && first + 3 > start) --first;
        if (!caseless_ && !words_[first].sentenceStart) return false;
        if (start == first || start > first + 3 || !holy.contains(words_[first].base) || words_[first].possessive)
            return false;
        if (!caseless_) {
            if (onlyMark(words_[first + 1].gapBefore) != u',') return false;
            std::size_t end = start + 1;
            while (end < words_.size() && (words_[end].capitalised || words_[end].lower == "and") && end < start + 4 &&
                   !endsClause(words_[end].gapBefore) && onlyMark(words_[end].gapBefore) != u',')
                ++end;
            if (end < words_.size() && onlyMark(words_[end].gapBefore) != u',') return false;
        }
        for (std::size_t k = first + 1; k < start; ++k)
            if (words_[k].lower != "and" && !words_[k].capitalised) return false;
        return true;
    }

    // "we prayed to Saint Velkor", "praying to Tavo every night", "believes in Velkor", "kept
    // saying Hail Losa": who is prayed to, believed in or hailed in a prayer is called on.
    bool prayedTo(std::size_t start) const {
        if (words_[start].base == "hail" && start + 1 < words_.size() && words_[start + 1].capitalised) return true;
        std::size_t k = start;
        if (k > 0 && onlyMark(words_[k].gapBefore) == 0 && (words_[k - 1].base == "saint" || words_[k - 1].base == "st"))
            --k;
        if (k > 0 && words_[k - 1].base == "hail" && onlyMark(words_[k].gapBefore) == 0) return true;
        const auto* before = wordBefore(k);
        const auto* verb = wordBefore(k, 2);
        if (before == nullptr || verb == nullptr || onlyMark(words_[k].gapBefore) != 0) return false;
        if (*before == "to")
            return *verb == "pray" || *verb == "prayed" || *verb == "praying" || *verb == "prays";
        if (*before == "in")
            return *verb == "believe" || *verb == "believes" || *verb == "believed" || *verb == "believing";
        return false;
    }

    // "Saint Velkor, patron of travellers, that's who", "Oh Lord Jesus, they took everything",
    // "Mother Mary, I prayed": a holy title and a name opening the sentence before a comma are
    // called on, unless "she" or "he" takes them up straight after ("Mother Agnes, she ran it").
    bool invokedByHolyTitle(std::size_t start, std::size_t end) const {
        if (caseless_ || end >= words_.size() || words_[end - 1].possessive) return false;
        const char16_t mark = onlyMark(words_[end].gapBefore);
        if (mark != u',' && mark != u'!') return false;
        static const WordSet holy = {"saint", "st", "lord", "holy", "blessed", "mother", "prophet", "lady"};
        // The title before the run, or opening it ("Mother Mary" is read as one run).
        std::size_t title = start;
        if (!(end - start > 1 && holy.contains(words_[start].base))) {
            if (start == 0) return false;
            title = start - 1;
        }
        if (!holy.contains(words_[title].base) || onlyMark(words_[title + 1].gapBefore) != 0) return false;
        if (words_[title].base == "lady" && title > 0 && words_[title - 1].base == "our") --title;
        const bool opens = words_[title].sentenceStart ||
                           (title > 0 && words_[title - 1].sentenceStart &&
                            (words_[title - 1].base == "oh" || words_[title - 1].base == "o" ||
                             words_[title - 1].base == "dear" || words_[title - 1].base == "sweet" ||
                             words_[title - 1].base == "honestly" || words_[title - 1].base == "please"));
        if (!opens) return false;
        const auto& then = words_[end].base;
        return !isHeOrShe(then);
    }

    // "rang the cops on Tipene": somebody the police are called on.
    bool policeCalledOn(std::size_t start) const {
        if (start < 4 || words_[start - 1].lower != "on") return false;
        static const WordSet police = {"police", "cops", "guards", "gardaí", "gardai", "feds"};
        static const WordSet calling = {"rang", "ring", "called", "call", "calling", "phoned", "phone", "rung"};
        return police.contains(words_[start - 2].lower) && words_[start - 3].lower == "the" &&
               calling.contains(words_[start - 4].lower);
    }

    // "Tuesday was with me, she's my daughter", "Grace was the only nurse", "Charity a mi
    // daughter": words opening a sentence (after an adverb or interjection at most) that the
    // sentence says are, or takes up with "she" or "he" as, somebody's relative or role.
    bool takenUpAsPerson(std::size_t start, std::size_t end) const {
        const bool opens = words_[start].sentenceStart || (caseless_ && start == 0) ||
                           (start > 0 && (words_[start - 1].sentenceStart || (caseless_ && start == 1)) &&
                            !words_[start - 1].possessive &&
                            (isNonName(words_[start - 1].base) || isAdverb(words_[start - 1].base)));
        if (!opens || end >= words_.size()) return false;
        const auto isPerson = [&](const std::string& word) {
            return personNouns().contains(word) || roleNouns().contains(word);
        };
        // The relative or role within two words of an owner or an article at k.
        const auto relativeAt = [&](std::size_t k, bool articles) {
            if (k >= words_.size()) return false;
            const auto& owner = words_[k].lower;
            if (!(owner == "my" || owner == "our" || owner == "me" ||
                  (articles && (owner == "the" || owner == "a" || owner == "an"))))
                return false;
            for (std::size_t n = k + 1; n < words_.size() && n <= k + 3; ++n) {
                if (endsClause(words_[n].gapBefore) || words_[n].capitalised) return false;
                if (isPerson(words_[n].base)) return true;
            }
            return false;
        };
        // "X is my sister", "X's my sister", "X was the nurse".
        const auto& next = words_[end].lower;
        if (!endsClause(words_[end].gapBefore)) {
            if (words_[end - 1].possessive && relativeAt(end, false)) return true;
            if ((next == "is" || next == "was" || next == "a") && relativeAt(end + 1, next != "a")) return true;
        }
        // "..., she's my key worker": within the sentence's next words.
        for (std::size_t k = end; k < words_.size() && k <= end + 10; ++k) {
            if (k > end && words_[k].sentenceStart && !caseless_) break;
            if (words_[k].base != "she" && words_[k].base != "he") continue;
            if (words_[k].possessive) return relativeAt(k + 1, false);
            if (k + 1 < words_.size() && (words_[k + 1].lower == "is" || words_[k + 1].lower == "was"))
                return relativeAt(k + 2, false);
        }
        return false;
    }

    Strength personCueStrength(std::size_t start, std::size_t end) const {
        if (titleBefore(start)) return Strength::strong;
        Strength strength = Strength::none;
        if (const auto* before = wordBefore(start)) {
            if (*before == "to" || *before == "with") {
                const auto* verb = wordBefore(start, 2);
                if (verb != nullptr && personVerbsBeforeTo().contains(*verb)) return Strength::strong;
            }
            if (isPersonCueBefore(*before)) return Strength::strong;
            if (*before == "by") {
                const auto* verb = wordBefore(start, 2);
                if (verb != nullptr && agentParticiples().contains(*verb)) return Strength::strong;
            }
            if (*before == "is" || *before == "was" || *before == "name's") {
                const auto* noun = *before == "name's" ? before : wordBefore(start, 2);
                if (noun != nullptr && (*noun == "name" || *noun == "surname" || *noun == "nickname" || *noun == "name's"))
                    return Strength::strong;
            }
            if (weakPersonCuesBefore().contains(*before)) strength = Strength::weak;
            // "I'm Joy", "we named her Hope", "they call him Lucky".
            if (*before == "i'm" || *before == "i’m") return Strength::strong;
            if (*before == "her" || *before == "him" || *before == "me" || *before == "them") {
                const auto* verb = wordBefore(start, 2);
                if (verb != nullptr && (*verb == "named" || *verb == "called" || *verb == "call" || *verb == "calls"))
                    return Strength::strong;
            }
        }
        if (takenUpAsPerson(start, end) || policeCalledOn(start)) return Strength::strong;
        // "Hone my cousin paid", "Justice, mi cousin, him did": a word opening the sentence that
        // is a name of the lists or in none, before who they are to the speaker.
        if (end + 1 < words_.size() && (words_[start].sentenceStart || (caseless_ && start == 0)) &&
            (words_[end].lower == "my" || words_[end].lower == "our" || words_[end].lower == "me") &&
            !endsClause(words_[end].gapBefore) &&
            personNouns().contains(words_[end + 1].base) && !endsClause(words_[end + 1].gapBefore)) {
            // Set apart by a comma it must be closed by one too: "Patience, my mum always said".
            const bool apart = onlyMark(words_[end].gapBefore) == u',';
            const auto& e = evidenceAt(start);
            if (!e.nonName && (nameLike(e) || e.unknown || (e.person && !e.common)) &&
                !isContactImperative(words_[start].base) &&
                (!apart || (end + 2 < words_.size() && onlyMark(words_[end + 2].gapBefore) == u',')))
                return Strength::strong;
        }
        // "Pinky madam", "Lakshmi aunty": a word of address said after the name.
        if (honourAfter(end)) return Strength::strong;
        // "My worker from the band office, Cheyenne, came": a name set in commas after a phrase
        // that opens with somebody's relative or role is who that is.
        if (!caseless_ && start >= 3 && onlyMark(words_[start].gapBefore) == u',' &&
            (end >= words_.size() || onlyMark(words_[end].gapBefore) == u',')) {
            for (std::size_t k = start - 1; k > 0 && k + 7 > start; --k) {
                // The phrase holds no other comma.
                if (endsClause(words_[k].gapBefore) || (k + 1 < start && onlyMark(words_[k + 1].gapBefore) == u',')) break;
                const auto& owner = words_[k - 1].lower;
                if ((owner == "my" || owner == "our" || owner == "his" || owner == "her") &&
                    (personNouns().contains(words_[k].base) || roleNouns().contains(words_[k].base)))
                    return Strength::strong;
            }
        }
        // "the agent, one Pinto": "one" before a name set apart by a comma is "a certain".
        if (start > 1 && words_[start - 1].lower == "one" && onlyMark(words_[start - 1].gapBefore) == u',' &&
            evidenceAt(start).person)
            return Strength::strong;
        // "Autumn, love, tell the nurse", "Patience, please sit", "Sefo, can you read this": a word
        // opening the sentence, set off by a comma (and a word of endearment) before a request, is
        // who is spoken to.
        if (words_[start].sentenceStart && !caseless_ && end + 1 < words_.size() &&
            onlyMark(words_[end].gapBefore) == u',' && !words_[end - 1].possessive) {
            std::size_t k = end;
            if (!words_[k].capitalised && k + 2 < words_.size() && onlyMark(words_[k + 1].gapBefore) == u',') ++k;
            static const WordSet requests = {"please", "tell", "show", "come", "listen", "look", "wait", "sit",
                                             "bring", "read", "explain", "say", "give", "stop", "leave", "don't"};
            const auto& asked = words_[k].lower;
            const bool question = (asked == "can" || asked == "could" || asked == "will" || asked == "would") &&
                                  words_[k + 1].lower == "you";
            if (onlyMark(words_[k].gapBefore) == u',' && (requests.contains(asked) || question)) return Strength::strong;
            // "Patience, my daughter, she reads", "Walker, the nurse, reckons": who it is, set in commas.
            const auto& owner = words_[end].lower;
            if ((owner == "my" || owner == "our" || owner == "his" || owner == "her" || owner == "the") &&
                end + 2 < words_.size() && onlyMark(words_[end + 2].gapBefore) == u',' &&
                (personNouns().contains(words_[end + 1].base) || roleNouns().contains(words_[end + 1].base)))
                return Strength::strong;
        }
        // "Hope, she was my friend": a name opening the sentence, taken up by "she" or "he".
        if (words_[start].sentenceStart && end + 1 < words_.size() && onlyMark(words_[end].gapBefore) == u',' &&
            (words_[end].lower == "she" || words_[end].lower == "he") && placeStrength(start, end) != Strength::strong)
            return Strength::strong;
        if (const auto* after = wordAfter(end)) {
            if (personCuesAfter().contains(*after)) return Strength::strong;
            if (*after == "and") {
                // "X and I", "X and me"; other words after "and" say little, and so does "and I"
                // after a comma, which opens a clause of its own ("Zorvan or Mekhti, and I said").
                const auto* next = end + 1 < words_.size() && onlyMark(words_[end].gapBefore) != u','
                                       ? &words_[end + 1].lower
                                       : nullptr;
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
        return placeCuesBefore().contains(*before) || stayedWithoutPreposition(start) || outPast(start);
    }

    bool organizationCue(std::size_t start) const {
        const auto* before = wordBefore(start);
        if (before == nullptr) return false;
        if (organizationCueVerbs().contains(*before)) return true;
        if (*before == "with") {
            // "a job with Royal Mail", "volunteered with Crisis"; "worked with" is as often a person.
            const auto* noun = wordBefore(start, 2);
            return noun != nullptr && (*noun == "job" || *noun == "contract" || *noun == "placement" ||
                                       *noun == "trained" || *noun == "interview" || *noun == "course" ||
                                       *noun == "bank" || *noun == "banks" || *noun == "banked" || *noun == "filed" ||
                                       *noun == "insured" || *noun == "registered" ||
                                       *noun == "internship" || *noun == "apprenticeship" || noun->starts_with("volunteer"));
        }
        if (*before == "at" || *before == "for" || *before == "with") {
            // "a barista at Costa", "drove a lorry for Maersk", "played netball for Saracens".
            const auto* role = wordBefore(start, 2);
            if (role != nullptr && roleNouns().contains(*role) && *before != "with") return true;
            if (*before == "for") {
                for (std::size_t k = 2; k <= 4; ++k) {
                    const auto* verb = wordBefore(start, k);
                    if (verb == nullptr || words_[start - k].capitalised) break;
                    if (workForVerbs().contains(*verb) || (k > 2 && organizationCueVerbs().contains(*verb))) return true;
                }
            }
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
        const NameGazetteer::Entry* entry = nullptr;
        if (end - start == 1) {
            entry = evidenceAt(start).entry;
        } else {
            std::string phrase;
            for (std::size_t k = start; k < end; ++k) {
                if (!phrase.empty()) phrase.push_back(' ');
                phrase += k + 1 == end ? words_[k].base : words_[k].lower;
            }
            entry = gazetteer_.find(phrase);
        }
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

    // "Tavita Aunty at the market", "Sefo Bhai rang": a word of address said after a name, with a
    // capital, is kept out of the name as it is in lower case.
    bool endsInHonourAfterName(std::size_t start, std::size_t end) const {
        if (caseless_ || end - start < 2 || words_[end - 1].possessive || words_[end - 1].lower.size() > 7 ||
            onlyMark(words_[end - 1].gapBefore) != 0)
            return false;
        const auto& last = words_[end - 1].lower;
        return last == "madam" || last == "aunty" || last == "auntie" || last == "uncle" || isHonorificAfterName(last);
    }

    // "packed the Velko-kit", "the Brenn-box": after "the", a capitalised word joined by a hyphen
    // to a lower-case one is a product's name, as "the" stands before no "Ji-woo".
    bool hyphenedThingAfterThe(std::size_t start, std::size_t end) const {
        return !caseless_ && end - start == 2 && theBefore(start) && isBareHyphen(words_[start + 1].gapBefore) &&
               !words_[start + 1].capitalised && !words_[end - 1].possessive;
    }

    // Words that the sentence reads as no name are not taken up as the same name said elsewhere
    // ("my cousin Tavita … did Tavita Puja") or as one more in a list ("During Korvath, Sione").
    void namesNobody(std::size_t start, std::size_t end) {
        if (namesNobody_.empty()) namesNobody_.resize(words_.size());
        for (std::size_t k = start; k < end; ++k) namesNobody_[k] = true;
    }

    void decide(std::size_t start, std::size_t end) {
        if (invokedByHolyTitle(start, end) || prayedTo(start)) return;
        if (stateDepartment(start, end) || letterPrefixedWord(start, end) || swornBy(start, end) ||
            grandparentByHyphen(start, end)) {
            namesNobody(start, end);
            return;
        }
        if (shortWordOpensTitle(start, end)) {
            namesNobody(start, start + 2);
            if (end > start + 2) decide(start + 2, end);
            return;
        }
        if (endsInHonourAfterName(start, end) || caselessKinAfterName(start, end)) {
            decide(start, end - 1);
            return;
        }
        // "speaks X Y": a language of more than one word.
        if (end - start <= 3 && ((end - start > 1 && languageSlot(start)) || languageListed(start, end) ||
                                 (end - start == 1 && saidIn(start)))) {
            namesNobody(start, end);
            return;
        }
        if (end - start == 1 &&
            (voicedIn(start) || kinIsPeople(start) || ownerOfGivenName(start) || takenAlongWithMedicine(start))) {
            namesNobody(start, end);
            return;
        }
        if (suppliedAsThing(start, end)) {
            namesNobody(start, end);
            return;
        }
        if (statuteOrMonthNamed(start, end)) {
            namesNobody(start, end);
            return;
        }
        if (endsInFeastWord(start, end) || (end - start == 1 && (holdsDigits(start) || letterSpelledOut(start))) ||
            ordinaryPairJoinedByAnd(start, end)) {
            namesNobody(start, end);
            return;
        }
        if (end - start <= 3 && (feastSlot(start, end) || feastBeforeNewClause(start, end)) &&
            personCueStrength(start, end) != Strength::strong) {
            namesNobody(start, end);
            return;
        }
        // "him go a Velhampton", "mi come up a Korvale": the creole's "a" after a verb of going is
        // "to", and a place of the lists after it is that place.
        if (start >= 2 && words_[start - 1].lower == "a" && !words_[start - 1].capitalised &&
            !words_[end - 1].possessive && placeStrength(start, end) != Strength::none) {
            std::size_t k = start - 2;
            if (isMotionParticle(words_[k].lower) && k > 0) --k;
            if (motionVerbs().contains(words_[k].lower) || words_[k].lower == "reach") {
                tag(start, end, NLTag::placeName);
                return;
            }
        }
        if ((rite(start, end) || kindSaid(start, end)) && personCueStrength(start, end) != Strength::strong) {
            namesNobody(start, end);
            return;
        }
        // "the Ulvens' disease": a plural's possessive before a condition's noun is its eponym.
        if (end < words_.size() && (onlyMark(words_[end].gapBefore) == u'\'' || onlyMark(words_[end].gapBefore) == u'\u2019')) {
            const auto* after = wordAfter(end);
            if (after != nullptr && (eponymNouns().contains(*after) || isConditionWord(*after))) return;
        }
        // "I've got, uh, Korvath-Ulmer", "diagnosed with Korv-Basner": surnames joined by a
        // hyphen that one has or is diagnosed with are a condition named after its finders, when
        // none of them is a given name that speech writes with a capital.
        if (end - start > 1 && !words_[end - 1].possessive) {
            bool hyphenated = true;
            bool given = false;
            for (std::size_t k = start; k < end; ++k) {
                if (k > start) hyphenated = hyphenated && isBareHyphen(words_[k].gapBefore);
                const auto& e = evidenceAt(k);
                given = given || (e.entry != nullptr && e.entry->has(NameGazetteer::spokenCapitalised));
            }
            std::size_t k = start;
            while (k > 0 && k + 3 > start && !endsClause(words_[k].gapBefore) &&
                   (words_[k - 1].lower == "um" || words_[k - 1].lower == "uh" || words_[k - 1].lower == "like"))
                --k;
            const auto* before = wordBefore(k);
            // "with" only after "diagnosed": one goes with somebody too.
            const bool has = before != nullptr && conditionVerbs().contains(*before) &&
                             (*before != "with" || (wordBefore(k, 2) != nullptr && *wordBefore(k, 2) == "diagnosed"));
            if (hyphenated && !given && has) return;
        }
        // A title said alone or owning something ("the Chief's son", "Guruji said") names nobody.
        if (end - start == 1 && (titles().contains(words_[start].base) || isTitleWithJi(words_[start].base)) &&
            !(start > 0 && (isTitle(start - 1) || personCueBeforeTitle(start))))
            return;
        // "they call me X", "everybody call him X": a nickname, whatever ordinary word it is.
        if (end - start == 1 && nicknameSlot(start)) {
            tags_[start] = NLTag::personalName;
            return;
        }
        // "Pinky madam, she took": an ordinary word too is a name before a word of address.
        if (end - start == 1 && honourAfter(end) && words_[start].letters && !words_[start].allCapitals &&
            !isNonName(words_[start].base) && !titles().contains(words_[start].base)) {
            tags_[start] = NLTag::personalName;
            return;
        }
        // "the X boys", "the X family": a family name before the kin they are.
        if (end - start == 1 && theBefore(start) && !words_[start].possessive && end < words_.size() &&
            onlyMark(words_[end].gapBefore) == 0 && !words_[end].capitalised) {
            const auto& e = evidenceAt(start);
            if (familyNouns().contains(words_[end].lower) && !e.nonName && !e.common && !e.people &&
                (e.person || e.unknown) && placeStrength(start, end) == Strength::none) {
                tags_[start] = NLTag::personalName;
                return;
            }
        }
        // "drinks Velto Brakk with dinner": what is drunk or eaten, of more than one word.
        if (end - start > 1 && !words_[end - 1].possessive && consumed(start)) {
            namesNobody(start, end);
            return;
        }
        if (end - start > 1 && thingRun(start, end)) return;
        // "no more Velto Brakkin", "sells us Korvo Tarn": a remedy or a thing of more than one word.
        if (end - start > 1 && !words_[end - 1].possessive && remedyFrame(start)) {
            namesNobody(start, end);
            return;
        }
        // "the X-ray tech", "a C-section": a letter joined by a hyphen to a lower-case word is a
        // thing's name.
        if (end - start == 2 && words_[start].base.size() == 1 && isBareHyphen(words_[start + 1].gapBefore) &&
            !words_[start + 1].capitalised && !caseless_)
            return;
        if (hyphenedThingAfterThe(start, end)) return;
        // "the Harbour Officer come", "the Ward Captain said": words ending in a role after
        // "the" name the role, which anybody may hold, when none of them is somebody's name.
        if (end - start > 1 && theBefore(start) && !words_[end - 1].possessive &&
            (titles().contains(words_[end - 1].base) || roleNouns().contains(words_[end - 1].base))) {
            bool named = false;
            for (std::size_t k = start; k + 1 < end && !named; ++k) {
                const auto& e = evidenceAt(k);
                named = words_[k].allCapitals || e.unknown || (e.person && !e.common);
            }
            if (!named) return;
        }
        if (feastDayWaitedOut(start, end)) return;
        // "St Patrick's Day", "Guy Fawkes' night": a feast named after somebody.
        for (std::size_t k = start; k < end; ++k) {
            if (words_[k].possessive && k + 1 < words_.size() && joins(words_[k + 1].gapBefore) &&
                (words_[k + 1].base == "day" || words_[k + 1].base == "eve" || words_[k + 1].base == "night"))
                return;
        }
        // "Saint Anthony, I swear": a saint called on.
        if (start > 0 && words_[start - 1].base == "saint" && words_[start - 1].sentenceStart && end + 2 < words_.size() &&
            onlyMark(words_[end].gapBefore) == u',' && words_[end].lower == "i" &&
            (words_[end + 1].lower == "swear" || words_[end + 1].lower == "promise"))
            return;
        // "Born May the second": the cue of a birth date opening the sentence.
        if (words_[start].base == "born" && (words_[start].sentenceStart || (caseless_ && start == 0)) &&
            start + 1 < words_.size() &&
            (isMonthName(words_[start + 1].base) || isNonName(words_[start + 1].base) ||
             isNumberWord(words_[start + 1].lower) || !words_[start + 1].letters)) {
            if (end - start > 1) decide(start + 1, end);
            return;
        }
        // "Take Velto already": a verb of taking a medicine, said as a request, opens the sentence
        // before what is taken; "Take Tavita home" still names who is taken.
        if (end - start > 1 && words_[start].sentenceStart && medicineVerbs().contains(words_[start].lower)) {
            decide(start + 1, end);
            return;
        }
        if (beforeAddress(start, end)) return;
        if (invocation(start)) {
            namesNobody(start, end);
            return;
        }
        if (end - start == 1 && familyAfterThe(start)) {
            tag(start, end, NLTag::personalName);
            return;
        }
        // "Pastor Kofi Mensah of Living Waters": a titled name ends at "of", which
        // opens where the person is from.
        if (titleBefore(start)) {
            for (std::size_t k = start + 1; k + 1 < end; ++k) {
                if (words_[k].lower != "of" || words_[k].capitalised) continue;
                decide(start, k);
                decide(k + 1, end);
                return;
            }
        }
        if (diagnosis(start, end)) return;
        // "Hardship Relief would cover it", "Medicare covers that": a scheme that covers costs, named
        // with ordinary words, is no organisation that tells who anyone is.
        if (coversCosts(start, end)) return;
        // "Sita Ram, that's what my father says", "Madeira cake, that is what she brought": the
        // words opening a sentence that "that's what" takes up are a saying or a thing.
        if (words_[start].sentenceStart || (caseless_ && start == 0)) {
            std::size_t k = end;
            // "Madeira cake, that's what": the thing's noun may follow the name.
            while (k < end + 2 && k < words_.size() && !words_[k].capitalised && joins(words_[k].gapBefore) &&
                   words_[k].letters && !(words_[k].lower == "that's" || words_[k].lower == "that’s" ||
                                          words_[k].lower == "thats" || words_[k].lower == "that"))
                ++k;
            if (k < words_.size() && k > end && !joins(words_[k].gapBefore) && onlyMark(words_[k].gapBefore) != u',') k = end;
            std::size_t what = k;
            if (k < words_.size() && isThatsWord(words_[k].lower))
                what = k + 1;
            else if (k + 1 < words_.size() && words_[k].lower == "that" && words_[k + 1].lower == "is")
                what = k + 2;
            if (what > k && what < words_.size() && words_[what].lower == "what") return;
        }
        // "her school is Kelburn Grammar", "the employer is Harbour Freight", "the pharmacy at
        // Tawhiri Medix": a name said to be, or to house, an organisation's noun is that
        // organisation's.
        if (const auto* before = wordBefore(start); before != nullptr && !words_[end - 1].possessive &&
                                                   (*before == "is" || *before == "was" || *before == "at")) {
            const auto* noun = wordBefore(start, 2);
            static const WordSet houses = {"pharmacy", "chemist", "desk", "reception", "counter", "ward"};
            if (noun != nullptr && !words_[start - 2].capitalised &&
                (organizationWords().contains(words_[start - 2].base) || (*before == "at" && houses.contains(*noun)) ||
                 (*before != "at" && (businessNouns().contains(*noun) || *noun == "employer" || *noun == "insurer" ||
                                      *noun == "lender"))) &&
                placeStrength(start, end) == Strength::none && !titleBefore(start) && words_[start].base.size() > 2 &&
                !(end - start == 1 && evidenceAt(start).curated)) {
                tag(start, end, NLTag::organizationName);
                return;
            }
        }
        // A capitalised word that is no name on its own opens such a name too ("Welcome Table").
        const std::size_t opening = start > 1 && words_[start - 1].capitalised && !words_[start - 1].sentenceStart &&
                                            joins(words_[start].gapBefore) && onlyMark(words_[start].gapBefore) == 0 &&
                                            isNonName(words_[start - 1].base) && !isDeterminer(words_[start - 1].base)
                                        ? start - 1
                                        : start;
        // "help from Open Gates", "went to Kind Hands": a dictionary word named after a capitalised
        // word that is no name, where one goes or gets help, finishes that organisation's name.
        if (opening < start && end == start + 1 && !words_[start].possessive && evidenceAt(start).common &&
            evidenceAt(opening).common && !evidenceAt(opening).proper &&
            !titleBefore(start) && placeStrength(start, end) == Strength::none) {
            const auto* before = wordBefore(opening);
            if (before != nullptr && (*before == "from" || *before == "at" || *before == "to" || *before == "with")) {
                tag(opening, end, NLTag::organizationName);
                return;
            }
        }
        // "The clinic, Tawa Bright Health, rang": a name set in commas after an organisation's noun
        // that opens the sentence is its name ("the porter at the clinic, Wiremu," is a person).
        if (opening > 1 && onlyMark(words_[opening].gapBefore) == u',' && !words_[opening - 1].capitalised &&
            isBusinessWord(words_[opening - 1].base) &&
            !words_[end - 1].possessive && !titles().contains(words_[opening].base) &&
            end < words_.size() && onlyMark(words_[end].gapBefore) == u',' &&
            (words_[opening - 2].lower == "the" || isDeterminer(words_[opening - 2].lower)) &&
            (words_[opening - 2].sentenceStart || onlyMark(words_[opening - 2].gapBefore) == u',')) {
            tag(opening, end, NLTag::organizationName);
            return;
        }
        // "went to Welcome Table, the settlement agency", "at Kindred, the, um, the café": a name
        // where organisations stand, said again by an organisation's noun after a comma.
        if (const auto* before = wordBefore(opening);
            before != nullptr && (*before == "to" || *before == "at" || *before == "from" || *before == "with") &&
            end + 1 < words_.size() && (onlyMark(words_[end].gapBefore) == u',' || caseless_) &&
            !words_[end - 1].possessive && !(end - start == 1 && evidenceAt(start).curated) &&
            placeStrength(start, end) == Strength::none && !titleBefore(start)) {
            std::size_t k = end;
            bool article = false;
            for (; k < words_.size() && k < end + 8 && !endsClause(words_[k].gapBefore); ++k) {
                const auto& word = words_[k].lower;
                if (word == "the" || word == "a" || word == "an" || word == "um" || word == "uh") {
                    article = article || (word != "um" && word != "uh");
                    continue;
                }
                break;
            }
            for (std::size_t n = k; article && n < words_.size() && n < k + 3 && !endsClause(words_[n].gapBefore) &&
                                    !words_[n].capitalised && (n == k || onlyMark(words_[n].gapBefore) == 0);
                 ++n) {
                if (isBusinessWord(words_[n].base)) {
                    tag(opening, end, NLTag::organizationName);
                    return;
                }
            }
        }
        // "outside the Plough and Harrow", "my lawyer is at Ferris and Wade": two single words joined
        // by "and" where a place is gone to, with no given name or owner among them, are one firm
        // or house; after "the" both must be ordinary words.
        if (!caseless_ && end == start + 1 && end + 1 < words_.size() && words_[end].lower == "and" &&
            onlyMark(words_[end].gapBefore) == 0 && onlyMark(words_[end + 1].gapBefore) == 0 &&
            words_[end + 1].capitalised && words_[end + 1].letters && !words_[start].possessive &&
            !words_[end + 1].possessive && !words_[start].sentenceStart &&
            (end + 2 == words_.size() || !joins(words_[end + 2].gapBefore) || !continuesName(end + 2)) &&
            !titleBefore(start)) {
            const auto* before = wordBefore(start);
            const auto first = evidenceAt(start);
            const auto second = evidenceAt(end + 1);
            const bool ordinary = first.common && second.common;
            // Being or working "at" two surnames is being at their firm; one looks or shouts at people.
            static const WordSet stays = {"is", "was", "are", "were", "been", "work", "works", "worked", "working"};
            const auto* verb = wordBefore(start, 2);
            const bool atFirm = before != nullptr && *before == "at" && verb != nullptr && stays.contains(*verb) &&
                                !first.common && !second.common && !first.nonName && !second.nonName;
            if ((theBefore(start) && ordinary) || atFirm) {
                tag(start, end + 2, NLTag::organizationName);
                organizationThrough_ = end + 2;
                return;
            }
        }
        // "Dunmore and Sons Lettings": names joined by "and" to a run
        // that ends in an organisation's word are one organisation.
        if (end + 1 < words_.size() && words_[end].lower == "and" && joins(words_[end].gapBefore) &&
            joins(words_[end + 1].gapBefore) && continuesName(end + 1)) {
            std::size_t last = end + 1;
            while (last + 1 < words_.size() && joins(words_[last + 1].gapBefore) && continuesName(last + 1)) ++last;
            bool organization = false;
            for (std::size_t k = end + 1; k <= last; ++k)
                organization = organization || organizationWords().contains(words_[k].base);
            if (organization && !titleBefore(start)) {
                tag(start, last + 1, NLTag::organizationName);
                organizationThrough_ = last + 1;
                return;
            }
        }
        // "Storm Gerda was blowing", "Cyclone Gita": a storm's name names nobody.
        if (end - start > 1) {
            static const WordSet storms = {"storm", "cyclone", "hurricane", "typhoon", "tropical"};
            if (storms.contains(words_[start].base)) return;
        }
        // "gave me Kolvo-Fizz and omeprazole": a name listed with a thing's word is a thing.
        if (!titleBefore(start) && !words_[end - 1].possessive && listedWithThing(start, end)) return;
        // A sentence's first word is capitalised anyway: an ordinary word there is not part of
        // the name that follows ("Honestly Siobhan", "Then Kwame").
        while (end - start > 1 && words_[start].sentenceStart && !organizationWords().contains(words_[start + 1].base)) {
            const auto e = evidenceAt(start);
            // "Put the X back": an ordinary word with "the" after it is a verb and its article.
            const bool verbAndArticle = e.common && end - start > 2 && words_[start + 1].lower == "the";
            if (verbAndArticle) {
                start += 2;
                continue;
            }
            // "Later Tomasz came": an adverb opening the sentence is no part of the name after it.
            if (!(e.nonName || (e.common && !e.person) || (e.common && isContactImperative(words_[start].base)) ||
                  (e.common && isAdverb(words_[start].base))))
                break;
            ++start;
        }
        // An eponym: "Parkinson's disease", and a condition by its stage ("early Huntington's").
        if (words_[end - 1].possessive) {
            const auto* after = wordAfter(end);
            if (after != nullptr && (eponymNouns().contains(*after) || isConditionWord(*after))) return;
            static const WordSet stages = {"early", "late", "advanced", "mild", "severe", "early-onset", "chronic",
                                           "acute", "stage", "end-stage", "juvenile"};
            const auto* before = wordBefore(start);
            if (before != nullptr && stages.contains(*before)) return;
        }
        // "Burns Night", "Anzac Day" with a lower-case noun: a feast named after somebody or something.
        if ((end - start > 1 || !nameLike(evidenceAt(start))) && !words_[end - 1].possessive && end < words_.size() &&
            !words_[end].capitalised) {
            const auto* after = wordAfter(end);
            if (after != nullptr &&
                (*after == "night" || *after == "day" || *after == "celebrations" || *after == "morning") &&
                !personCue(start, end))
                return;
        }
        // "Council Tax", "Bank Holiday": a thing named with capitals. Joined by a hyphen to a
        // surname the noun is the second half of a double-barrelled one ("Bailey-Grant").
        // "near Korvo Pass": after a place's preposition a town the lists hold is the town.
        if (end - start > 1 && !words_[end - 1].possessive && thingNouns().contains(words_[end - 1].lower) &&
            !(onlyMark(words_[end - 1].gapBefore) == u'-' && evidenceAt(end - 2).person &&
              words_[end - 2].base.size() >= 3) &&
            !(placeCue(start) && placeStrength(start, end) != Strength::none))
            return;

        // "Te Whare Manaaki", "at An Tearmann Nua": an article opening two more capitalised words
        // names a body; after "in" or "near" the words are a place's.
        {
            std::size_t first = end;
            if (isNameArticle(words_[start].base) && !words_[start].allCapitals) first = start;
            if (start > 0 && words_[start - 1].capitalised && !words_[start - 1].sentenceStart &&
                onlyMark(words_[start].gapBefore) == 0 && words_[start - 1].base == words_[start - 1].lower &&
                isNameArticle(words_[start - 1].base))
                first = start - 1;
            const auto* before = first < end ? wordBefore(first) : nullptr;
            if (first < end && end - first >= 3 && !words_[end - 1].possessive && !titleBefore(first) &&
                !(before != nullptr && isStaticPlacePreposition(*before) && *before != "from")) {
                tag(first, end, NLTag::organizationName);
                return;
            }
        }
        // "Kirkby-in-the-Fields", "Walton-on-the-Naze": a name joined through a preposition is a town's.
        if (end - start > 2 && !words_[end - 1].possessive) {
            for (std::size_t k = start + 1; k + 1 < end; ++k) {
                if (!isHyphenJoint(k)) continue;
                tag(start, end, NLTag::placeName);
                return;
            }
        }
        // "the Plunket nurse", "the Ridgeway emergency department": names before the role or the
        // department of a body are that body's. Letters said one by one before a role are what
        // the role is ("the ESL teacher"); a nationality is the people's.
        if (!caseless_ && theBefore(start) && !words_[end - 1].possessive && !titleBefore(start) && end < words_.size() &&
            !words_[end].capitalised && onlyMark(words_[end].gapBefore) == 0 && servesBody(words_[end].base) &&
            !familyNouns().contains(words_[end].base) && !nationalities().contains(words_[start].base) &&
            !evidenceAt(start).people && !evidenceAt(start).nonName &&
            !(words_[start].allCapitals && !isDepartment(words_[end].base))) {
            tag(start, end, NLTag::organizationName);
            return;
        }
        // "Auntie Gifty from Nima said": where somebody just named is from is a place, or the
        // body they come from; a place's word or one no list knows is the place. "To Tama from
        // Daniel Reid" is what is given to one from another, and a given name with a surname
        // is a person still.
        if (start >= 2 && words_[start - 1].lower == "from" && !words_[start - 1].capitalised &&
            tags_[start - 2] == NLTag::personalName && onlyMark(words_[start - 1].gapBefore) == 0 &&
            onlyMark(words_[start].gapBefore) == 0 && !words_[end - 1].possessive && !titleBefore(start) &&
            !(start >= 3 && (words_[start - 3].lower == "to" || words_[start - 3].lower == "for")) &&
            !(end - start > 1 && evidenceAt(start).person && !evidenceAt(start).common)) {
            const auto& e = evidenceAt(start);
            const bool place = placeStrength(start, end) != Strength::none || e.unknown;
            tag(start, end, place ? NLTag::placeName : NLTag::organizationName);
            return;
        }
        // "ring Open Door North East": no person's name ends in a region of the compass. Ordinary
        // words before it name the body serving the region; others a place there.
        if (!caseless_ && end - start >= 3 && !words_[end - 1].possessive && !titleBefore(start)) {
            static const WordSet compass = {"north", "south", "east", "west"};
            if (compass.contains(words_[end - 1].base) && compass.contains(words_[end - 2].base)) {
                bool ordinary = true;
                for (std::size_t k = start; k + 2 < end; ++k) ordinary = ordinary && evidenceAt(k).common;
                tag(start, end, ordinary ? NLTag::organizationName : NLTag::placeName);
                return;
            }
        }
        // "put me in Darwin first, then later out to Blacktown": after a place and "then", where
        // one is taken to next is the next stop, unless one speaks, writes or gives to it.
        if (start >= 4 && words_[start - 1].lower == "to" && !words_[end - 1].possessive && !titleBefore(start) &&
            onlyMark(words_[start].gapBefore) == 0 && onlyMark(words_[start - 1].gapBefore) == 0) {
            static const WordSet toPerson = {"spoke", "speak", "talk", "talked", "wrote", "write", "gave", "give",
                                             "sent", "send", "lent", "married", "introduced", "said", "say", "listen",
                                             "listened", "it", "them", "him", "her"};
            const bool personal = toPerson.contains(words_[start - 2].lower);
            std::size_t then = 0;
            for (std::size_t k = start - 2; k + 4 >= start && k > 0 && then == 0; --k) {
                if (endsClause(words_[k + 1].gapBefore)) break;
                if (words_[k].lower == "then") then = k;
            }
            const auto* after = wordAfter(end);
            const bool acts = after != nullptr && (animateVerbs().contains(*after) || personCuesAfter().contains(*after) ||
                                                   auxiliaryVerbs().contains(*after));
            bool placeBefore = false;
            for (std::size_t k = then; then > 0 && k > 0 && k + 4 > then && !placeBefore; --k)
                placeBefore = tags_[k - 1] == NLTag::placeName;
            if (!personal && !acts && placeBefore) {
                tag(start, end, NLTag::placeName);
                return;
            }
        }
        // "the hospital file number at Chris Hani Baragwanath": what a body's thing is at is that body.
        if (const auto* at = wordBefore(start); at != nullptr && *at == "at" && !words_[end - 1].possessive &&
                                                !titleBefore(start) && !(end - start == 1 && evidenceAt(start).curated)) {
            for (std::size_t n = 3; n <= 4 && start > n; ++n) {
                const auto* noun = wordBefore(start, n);
                if (noun == nullptr || words_[start - n].capitalised) break;
                if (!organizationWords().contains(words_[start - n].base)) continue;
                const auto& opener = words_[start - n - 1].lower;
                if (opener == "the" || opener == "my" || opener == "our") {
                    tag(start, end, NLTag::organizationName);
                    return;
                }
            }
        }
        // "Pemberton's, the chemist on the corner": a possessive standing alone that a business
        // is said to be is that business.
        if (end - start == 1 && words_[start].possessive && end + 1 < words_.size() &&
            onlyMark(words_[end].gapBefore) == u',' && words_[end].lower == "the" &&
            joins(words_[end + 1].gapBefore) && !words_[end + 1].capitalised &&
            (isBusinessWord(words_[end + 1].base) || isShopTrade(words_[end + 1].base))) {
            tag(start, end, NLTag::organizationName);
            return;
        }
        if (courtOfItsKind(start, end)) {
            tag(start, end, NLTag::organizationName);
            return;
        }
        for (std::size_t k = start; k < end; ++k) {
            if (organizationWords().contains(words_[k].base) && (k > start || end - start > 1)) {
                tag(start, end, NLTag::organizationName);
                return;
            }
        }
        // "Ravi Prakash Apartments", and without capitals "ravi prakash apartments": a building's name.
        if (!titleBefore(start) && !words_[end - 1].possessive &&
            ((end - start > 1 && isBuildingWord(words_[end - 1].base)) ||
             (end < words_.size() && !words_[end].capitalised && joins(words_[end].gapBefore) &&
              (isBuildingWord(words_[end].base) || streetWords().contains(words_[end].base))))) {
            // "ormond street hospital": an organisation named after its street.
            const bool named = end + 1 < words_.size() && !words_[end].capitalised &&
                               organizationWords().contains(words_[end + 1].base) && joins(words_[end + 1].gapBefore);
            tag(start, end, named ? NLTag::organizationName : NLTag::placeName);
            return;
        }
        if (end - start > 1 && streetWords().contains(words_[end - 1].base) && streetWatched(start)) {
            namesNobody(start, end);
            return;
        }
        if (end - start > 1 && streetWords().contains(words_[end - 1].base) && !(theBefore(start) && evidenceAt(start).common)) {
            tag(start, end, NLTag::placeName);
            return;
        }
        if (end - start > 1 && isPlaceAbbreviation(words_[start].base)) {
            // "St. Albans" is a town; "St Joseph's" a church or school named after the saint.
            const auto* after = wordAfter(end);
            if (after != nullptr && *after == "day") return;
            tag(start, end, words_[end - 1].possessive ? NLTag::organizationName : NLTag::placeName);
            return;
        }
        if (end - start > 1 && (isNaturalPlaceHead(words_[start].base) || isNaturalPlaceHead(words_[end - 1].base) ||
                                isPlaceEnd(words_[end - 1].base) ||
                                (caseless_ && placeCue(start) &&
                                 (isCaselessPlaceEnd(words_[end - 1].base) || isLocalityEnd(words_[end - 1].base) ||
                                  isLocalityOpener(words_[start].base))))) {
            tag(start, end, NLTag::placeName);
            return;
        }
        // "from Ibadan, Oyo State": a run ending in a region's word.
        if (end - start > 1 && !words_[end - 1].possessive && !isNonName(words_[start].base)) {
            static const WordSet regionWords = {"state", "province", "county", "district", "region", "prefecture",
                                                "territory"};
            if (regionWords.contains(words_[end - 1].base)) {
                tag(start, end, NLTag::placeName);
                return;
            }
        }
        if (end - start > 1 && motionFrom(start) && !words_[end - 1].possessive) {
            tag(start, end, NLTag::placeName);
            return;
        }
        if (end - start > 1 && motionCue(start) && !words_[end - 1].possessive) {
            bool allNames = true;
            for (std::size_t k = start; k < end; ++k) allNames = allNames && evidenceAt(k).curated;
            if (!allNames) {
                tag(start, end, NLTag::placeName);
                return;
            }
        }
        // "at Wollert North", "from Kwaggafontein North": a name ending in a compass word after a
        // place's preposition, when its first word is no name of the reviewed list.
        if (end - start > 1 && !caseless_ && placeCue(start) && *wordBefore(start) != "of" &&
            !evidenceAt(start).curated && !words_[end - 1].possessive) {
            static const WordSet compass = {"north", "south", "east", "west", "central", "upper", "lower"};
            if (compass.contains(words_[end - 1].base)) {
                tag(start, end, NLTag::placeName);
                return;
            }
        }
        // "Castlenagh is where we met", "Narrabeen South was where we landed": what is where
        // something happened is a place.
        if (!words_[end - 1].possessive && isWherePredicate(end)) {
            tag(start, end, NLTag::placeName);
            return;
        }
        if (bodyOpeningWhatWasDone(start, end) || employerWorkedAt(start, end) || bodyMovedFrom(start, end)) {
            tag(start, end, NLTag::organizationName);
            return;
        }
        if (placeOpenedByArticle(start, end)) {
            tag(start, end, NLTag::placeName);
            return;
        }
        if (endsBodyAfterAnd(start, end)) {
            tag(start - 1, end, NLTag::organizationName);
            return;
        }
        if (bodyAttended(start, end) || bodyOfTitledPerson(start, end) || firmWhereRoleIs(start, end)) {
            tag(start, end, NLTag::organizationName);
            return;
        }
        if (townAfterNamedPlace(start, end)) {
            tag(start, end, NLTag::placeName);
            return;
        }
        if (end - start == 1) {
            decideSingle(start);
            // A place's police or council is no person's: where the word was read as a name.
            if (tags_[start] == NLTag::personalName && beforePublicBody(start)) tags_[start] = NLTag::otherWord;
        } else {
            decideSeveral(start, end);
        }
    }

    // "under the Tenancy Act", "in the month of Velsar", "the Velmora thing": a law named by its
    // words and "Act", what "the month of" names and what names a thing are no body and no place.
    bool statuteOrMonthNamed(std::size_t start, std::size_t end) const {
        if (words_[end - 1].possessive) return false;
        const auto* before = wordBefore(start);
        // "the Velmora thing", "the Medicare stuff": what a thing is named by.
        if (before != nullptr && *before == "the" && end < words_.size() && !words_[end].capitalised &&
            onlyMark(words_[end].gapBefore) == 0 &&
            (words_[end].lower == "thing" || words_[end].lower == "stuff" || words_[end].lower == "things"))
            return true;
        if (end - start > 1 && words_[end - 1].base == "act" && before != nullptr && *before == "the") return true;
        const auto* noun = wordBefore(start, 2);
        return end - start <= 2 && before != nullptr && *before == "of" && noun != nullptr && *noun == "month";
    }

    // "The customary court in Odo-Ayan gave": "in" or "near" after a noun that an article opens
    // says where the noun is; what follows the name is said of the noun, not of the name.
    bool placeOfNounBefore(std::size_t start) const {
        if (start < 3 || !(words_[start - 1].lower == "in" || words_[start - 1].lower == "near")) return false;
        for (std::size_t k = start - 2; k + 4 > start && k > 0; --k) {
            const auto& word = words_[k];
            if (word.capitalised || !word.letters || endsClause(words_[k + 1].gapBefore) || isFunctionWord(word.lower) ||
                isNonName(word.base) || animateVerbs().contains(word.lower) || auxiliaryVerbs().contains(word.lower) ||
                isPersonCueBefore(word.lower))
                return false;
            const auto& opener = words_[k - 1].lower;
            if (opener == "the" || opener == "a" || opener == "an") return !endsClause(word.gapBefore);
        }
        return false;
    }

    bool isWherePredicate(std::size_t end) const {
        const auto* verb = wordAfter(end);
        if (verb == nullptr || !(*verb == "is" || *verb == "was") || onlyMark(words_[end].gapBefore) != 0) return false;
        const auto* where = wordAfter(end + 1);
        return where != nullptr && *where == "where" && onlyMark(words_[end + 1].gapBefore) == 0;
    }

    void decideSeveral(std::size_t start, std::size_t end) {
        const Strength wholePlaceStrength = placeStrength(start, end);
        const bool wholePlace = wholePlaceStrength == Strength::strong ||
                                (wholePlaceStrength == Strength::weak && placeCue(start) && !theBefore(start));
        std::size_t named = 0;
        std::size_t givenNames = 0;  // named words that are no ordinary words
        std::size_t unknown = 0;
        std::size_t other = 0;
        std::size_t words = 0;
        for (std::size_t k = start; k < end; ++k) {
            if (isConnector(k) || isNamePart(k)) continue;
            ++words;
            const auto e = evidenceAt(k);
            if (e.nonName) {
                ++other;
            } else if (e.person) {
                ++named;
                if (!e.common) ++givenNames;
            } else if (!nounsCapitalised_ && (e.unknown || (!e.common && !e.proper))) {
                ++unknown;
            } else {
                ++other;
            }
        }
        const auto firstEvidence = evidenceAt(start);
        const bool firstIsGivenName = firstEvidence.person && !firstEvidence.common;
        bool acronym = false;
        for (std::size_t k = start; k < end; ++k) acronym = acronym || words_[k].allCapitals;

        if (wholePlace && !titleBefore(start) &&
            !(firstIsGivenName && personCueStrength(start, end) == Strength::strong && !placeCue(start))) {
            tag(start, end, NLTag::placeName);
            return;
        }
        // "Saint Columba Regional": a saint's name ending in a school's or hospital's kind is that body.
        if (titleBefore(start) && (words_[start - 1].base == "saint" || words_[start - 1].base == "st") &&
            !words_[end - 1].possessive && isInstitutionKind(words_[end - 1].base)) {
            tag(start - 1, end, NLTag::organizationName);
            return;
        }
        if (titleBefore(start)) {
            tag(start, end, NLTag::personalName);
            return;
        }
        // "from Port-au-Prince", "in Ile-Ife": after a place preposition, words joined by hyphens
        // that nobody owns are a place; a given name joined to another ("Jean-Paul") stays a person.
        if (const auto* before = wordBefore(start);
            before != nullptr && (*before == "in" || *before == "near" || *before == "from") &&
            !words_[end - 1].possessive &&
            (personCueStrength(start, end) != Strength::strong || placeOfNounBefore(start))) {
            bool hyphens = true;
            for (std::size_t k = start + 1; k < end; ++k) hyphens = hyphens && onlyMark(words_[k].gapBefore) == u'-';
            // Without capitals a joined word reads as a name's second part, so weigh every word.
            std::size_t given = 0;
            std::size_t joined = 0;
            for (std::size_t k = start; k < end && hyphens; ++k) {
                if (isConnector(k)) continue;
                ++joined;
                const auto e = evidenceAt(k);
                given += e.person && !e.common ? 1 : 0;
            }
            if (hyphens && (given < joined || placeOfNounBefore(start))) {
                tag(start, end, NLTag::placeName);
                return;
            }
        }
        // "in Ras Al Khaimah", "near Port Dickson": after "in" or "near" a run of names that
        // no list knows as a person's whole name, and that nobody owns, is a place.
        if (const auto* before = wordBefore(start);
            before != nullptr && (*before == "in" || *before == "near") && !words_[end - 1].possessive &&
            (givenNames < words || placeOfNounBefore(start)) &&
            (personCueStrength(start, end) != Strength::strong || placeOfNounBefore(start)) && !theBefore(start)) {
            tag(start, end, NLTag::placeName);
            return;
        }
        if ((organizationCue(start) && !(firstIsGivenName && givenNames == words)) || acronym) {
            tag(start, end, NLTag::organizationName);
            return;
        }
        // "the Mary Seacole Hospital", "the Kelburn District Court": after "the", a run that ends in
        // an organisation's noun is that organisation, even when it opens with somebody's name.
        if (theBefore(start) && !words_[end - 1].possessive &&
            (isBusinessWord(words_[end - 1].base) || words_[end - 1].base == "court" ||
             words_[end - 1].base == "courts")) {
            tag(start, end, NLTag::organizationName);
            return;
        }
        // "flown to Ridgeway Bay General": where one is taken or goes, a run ending in the kind of a
        // school or hospital is that school or hospital.
        if (const auto* before = wordBefore(start);
            before != nullptr && (*before == "to" || *before == "at" || *before == "from") &&
            !words_[end - 1].possessive && isInstitutionKind(words_[end - 1].base)) {
            tag(start, end, NLTag::organizationName);
            return;
        }
        // "the Duty Solicitor", "the Senior Nurse": ordinary words ending in a role name a role.
        if (theBefore(start) && givenNames == 0 && unknown == 0) {
            const auto& last = words_[end - 1].base;
            if (titles().contains(last) || roleNouns().contains(last) || personNouns().contains(last)) return;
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
        // "stayed with Monday Tovrani", "since June Velkaro": a day or a month opening a run of names
        // is read apart from them, and the names are decided as a run of their own.
        if (!caseless_ && (weekdays().contains(words_[start].base) || isMonthName(words_[start].base)) &&
            !words_[start].possessive && named + unknown + 1 == words) {
            decide(start + 1, end);
            return;
        }
        // Otherwise tag the parts that stand on their own: place names within the run, and after a
        // place's preposition the dictionary's proper nouns beside them ("from jalgaon maharashtra").
        const bool placeBefore = placeCue(start);
        for (std::size_t k = start; k < end; ++k) {
            if (isConnector(k)) continue;
            const auto& e = evidenceAt(k);
            if ((placeStrength(k, k + 1) == Strength::strong && !e.common) ||
                (placeBefore && e.proper && !e.common && !e.person))
                tags_[k] = NLTag::placeName;
        }
    }

    // The day of a month after its name: "9", "9th", "ninth", "twenty-second" ("first" is as often
    // an adverb: "asked June first").
    bool dayOfMonthAt(std::size_t k) const {
        if (k >= words_.size() || onlyMark(words_[k].gapBefore) != 0) return false;
        static const WordSet ordinals = {"second", "third", "fourth", "fifth", "sixth", "seventh", "eighth", "ninth",
                                         "tenth", "eleventh", "twelfth", "thirteenth", "fourteenth", "fifteenth",
                                         "sixteenth", "seventeenth", "eighteenth", "nineteenth", "twentieth",
                                         "thirtieth"};
        const auto& base = words_[k].base;
        if (ordinals.contains(base)) return true;
        if ((base == "twenty" || base == "thirty") && k + 1 < words_.size() && isBareHyphen(words_[k + 1].gapBefore))
            return words_[k + 1].base == "first" || ordinals.contains(words_[k + 1].base);
        std::size_t digits = 0;
        while (digits < base.size() && digits < 2 && base[digits] >= '0' && base[digits] <= '9') ++digits;
        if (digits == 0) return false;
        const std::string_view rest = std::string_view(base).substr(digits);
        const int day = std::stoi(base.substr(0, digits));
        return day >= 1 && day <= 31 && (rest.empty() || rest == "st" || rest == "nd" || rest == "rd" || rest == "th");
    }

    bool pluralOfOrdinaryNoun(std::size_t i) const {
        const auto& base = words_[i].base;
        if (base.size() < 4 || base.back() != 's' || base.ends_with("ss")) return false;
        const auto* entry = evidenceAt(i).entry;
        if (entry == nullptr || !entry->has(NameGazetteer::commonWord) || entry->has(NameGazetteer::spokenCapitalised))
            return false;
        const auto* singular = gazetteer_.findLowercased(std::string_view(base).substr(0, base.size() - 1));
        return singular != nullptr && singular->has(NameGazetteer::commonWord) &&
               !singular->has(NameGazetteer::spokenCapitalised);
    }

    void decideSingle(std::size_t i) {
        const auto& w = words_[i];
        const auto& e = evidenceAt(i);
        // "X Allah", "X God": a word said onto a holy name is a phrase of faith.
        if (!e.curated && i + 1 < words_.size() && onlyMark(words_[i + 1].gapBefore) == 0 &&
            (words_[i + 1].base == "allah" || words_[i + 1].base == "god"))
            return;
        // "I'm forty now": a number's word is an age or a count after "I'm" as anywhere.
        if (isNumberWord(w.base)) return;
        if (measuredAsReading(i) || saidToBeDigits(i) || petNamed(i) || ownerBeforeLowerTitle(i) ||
            verbAfterCreoleModal(i))
            return;
        if (!caseless_ && triedForSomebody(i)) return;
        if (ownedByWhoIsNamedByRole(i) || shortParentWordOwned(i) || caselessPersonNounAfterModifier(i)) return;
        if (familiarKinAfterAh(i)) {
            namesNobody(i, i + 1);
            return;
        }
        if (rubbedOn(i) || medicineForm(i) || (!theBefore(i) && onMedicine(i))) return;
        if (caselessNounAfterThe(i) || caselessLettersSpeaking(i) || observedAtTime(i)) return;
        // "on the worst of days", "helped loads": without capitals the plural of an ordinary noun, which
        // speech does not write as a name, is none alone unless a title stands before it.
        if (caseless_ && !w.possessive && pluralOfOrdinaryNoun(i) && !titleBefore(i)) return;
        // "my son Christian", "Sunday said": see givenNameToo.
        if (e.nonName) {
            if (givenNameToo(i)) tags_[i] = NLTag::personalName;
            return;
        }
        // Without capitals an acronym of a thing reads as a word: "the esl teacher"; a given name
        // of the reviewed list that is one too stays a name where a person is cued ("i saw lisa").
        if (caseless_ && thingAcronyms().contains(w.base) &&
            !(e.curated && personCueStrength(i, i + 1) != Strength::none))
            return;
        if (const auto* next = wordAfter(i + 1); next != nullptr && isGreeting(w.lower, *next)) return;
        const Strength personStrength = personCueStrength(i, i + 1);
        if (personStrength != Strength::strong && !w.possessive &&
            (thingPredicate(i) || exclamation(i) || paperworkSubject(i, e) || weatherOpening(i) || modifiesNoun(i)))
            return;
        if (!w.possessive && knowsWhatNobodyDoes(i)) return;
        // "Velcorp said I wasn't eligible": "said" cues a person, but not one that speaks as a body.
        if (personStrength == Strength::strong && !w.possessive && !nameLike(e) && (e.unknown || joinsTwoWords(w.lower)) &&
            !titleBefore(i) && agencySubject(i, true))
            return;
        // "The Police said", "the Council rang": an organisation's own noun after "the" is the body
        // every town has, which names nobody.
        if (theBefore(i) && !w.possessive && e.common && organizationWords().contains(w.base)) return;
        // "Madam, Baby is not feeding", "Chairwoman called us": a relative's or a role's noun said
        // with a capital is how the speaker calls somebody, not a name ("Aunty Baby" is one).
        if (personStrength != Strength::strong && !e.curated &&
            (personNouns().contains(w.base) || roleNouns().contains(w.base) || w.base == "chairman" ||
             w.base == "chairperson" || w.base == "chairwoman"))
            return;
        if (personStrength != Strength::strong && !w.possessive) {
            // "X were involved", "X are useless": a body of people, which one name is not. A town
            // after a place's preposition is not the verb's subject ("my cousins in X are ...").
            if (const auto* verb = wordAfter(i + 1);
                verb != nullptr && (*verb == "were" || *verb == "are") && !e.curated && onlyMark(words_[i + 1].gapBefore) == 0 &&
                !(i >= 2 && (words_[i - 1].lower == "and" || words_[i - 1].lower == "&")) &&
                !(placePrepositionBefore(i) && e.entry != nullptr && e.entry->has(NameGazetteer::town)))
                return;
            // "Chai! The pain": a word shouted on its own.
            if (w.sentenceStart && i + 1 < words_.size() && onlyMark(words_[i + 1].gapBefore) == u'!') return;
            // "Zarvo? The magistrate was vex": a word asked on its own, unless it is a name the
            // reviewed list holds or the text names elsewhere ("Kofi? No, Kofi was not there").
            if (w.sentenceStart && i + 1 < words_.size() && onlyMark(words_[i + 1].gapBefore) == u'?' && !e.curated &&
                !namedElsewhere(i))
                return;
            if (w.sentenceStart && !caseless_ && greetsWhoIsAddressed(i)) {
                namesNobody(i, i + 1);
                return;
            }
            if (interjectionOpening(i, e)) return;
            if (addressedAfterSaying(i) || remedyFrame(i) || feastTime(i) || namesWeekday(i) || brandJoinedByN(i)) {
                namesNobody(i, i + 1);
                return;
            }
            if (handedOverThing(i) || soldThing(i)) {
                namesNobody(i, i + 1);
                return;
            }
            if (spellingWord(i) || letterOfAThing(i)) return;
            if (takenUpAsThing(i)) return;
            if (!nameLike(e) && agencySubject(i, e.unknown || joinsTwoWords(w.lower))) return;
            if (!e.curated && watchedShow(i)) return;
            if (!e.curated && (joinedToCountedThing(i) || ownedThing(i) || serviceOn(i) || timeAfterPreposition(i) ||
                               timeOpening(i)))
                return;
            // An ordinary word that the reviewed list holds too but speech seldom writes with a
            // capital is a service one is on ("on Portal").
            if (e.curated && e.common && e.entry != nullptr && !e.entry->has(NameGazetteer::spokenCapitalised) &&
                serviceOn(i))
                return;
            if (languageSlot(i) || consumed(i) || languageJoined(i)) {
                namesNobody(i, i + 1);
                return;
            }
            // "We use Velto because", "using Zarvo to call home": what is used is a thing.
            if (const auto* verb = wordBefore(i);
                verb != nullptr && onlyMark(w.gapBefore) == 0 &&
                (*verb == "use" || *verb == "used" || *verb == "uses" || *verb == "using"))
                return;
        }
        if (personStrength != Strength::strong && (joinedToFeast(i) || feasts().contains(w.base))) return;
        // "fifteen thousand cedis": a currency or unit counted in thousands.
        if (personStrength != Strength::strong && !w.possessive) {
            const auto* before = wordBefore(i);
            if (before != nullptr && (*before == "hundred" || *before == "thousand" || *before == "million" ||
                                      *before == "billion" || *before == "lakh" || *before == "crore"))
                return;
            // "twenty-eight birr each way", "fifty birr an hour": a unit counted, with the rate or
            // the end after it; "at six Tavita rang" is somebody at a time.
            if (before != nullptr && onlyMark(w.gapBefore) == 0 && countsSomething(i - 1)) {
                const auto* rate = wordAfter(i + 1);
                if (rate == nullptr || *rate == "a" || *rate == "an" || *rate == "each" || *rate == "per" ||
                    *rate == "every" || (i + 1 < words_.size() && onlyMark(words_[i + 1].gapBefore) == u','))
                    return;
            }
            // "so now waiting hor", "he is still overseas hor": a short word no given-name list holds
            // ending the text after an ordinary word is a particle of the talk, not somebody.
            if (caseless_ && i + 1 == words_.size() && i > 0 && w.base.size() <= 5 && !e.curated &&
                !(e.entry != nullptr && (e.entry->has(NameGazetteer::town) || e.entry->has(NameGazetteer::country) ||
                                         e.entry->has(NameGazetteer::region))) &&
                !placeCuesBefore().contains(words_[i - 1].lower) &&
                !words_[i - 1].capitalised && evidenceAt(i - 1).common && !isPersonCueBefore(words_[i - 1].lower) &&
                !isContactImperative(words_[i - 1].lower) && !titles().contains(words_[i - 1].base) &&
                !organizationPrepositions(words_[i - 1].lower) && words_[i - 1].lower != "and" &&
                words_[i - 1].lower != "you" && words_[i - 1].lower != "by" && words_[i - 1].lower != "says" &&
                words_[i - 1].lower != "said")
                return;
        }
        if (personStrength != Strength::strong && !w.possessive && observance(i)) {
            namesNobody(i, i + 1);
            return;
        }
        // "with Afterpay, which was a mistake": "which" follows a thing, "who" a person.
        if (personStrength != Strength::strong && !w.possessive && e.unknown && i + 1 < words_.size() &&
            words_[i + 1].lower == "which" && !endsClause(words_[i + 1].gapBefore))
            return;

        // "April said" but "due in May"; "my friend Sami" but "the Sami", "we're Roma".
        if (isMonthName(w.base) || e.people) {
            // "moved to June ninth": a month before the day of it is a date, whatever cue went before.
            if (!e.people && dayOfMonthAt(i + 1)) return;
            if (personStrength == Strength::strong || (w.sentenceStart && !e.people && subjectCue(i, e))) {
                tags_[i] = NLTag::personalName;
            }
            return;
        }
        if (w.allCapitals) {
            decideAcronym(i, e);
            return;
        }
        if (honourAfterTitle(i)) return;
        if (titleBefore(i)) {
            // "the Senior Nurse Practitioner": an ordinary word that no name list has is the
            // rest of the role.
            if (!(e.common && !e.person)) tags_[i] = NLTag::personalName;
            return;
        }
        const auto* before = wordBefore(i);
        const auto* after = wordAfter(i + 1);
        // "had Parkinson's for years": a condition named after somebody; whatever follows
        // "diagnosed with X's".
        // "had Velkor's the year she retired": no thing owned goes before a determiner.
        const bool standsAlone = after == nullptr || onlyMark(words_[i + 1].gapBefore) != 0 || isFunctionWord(*after) ||
                                 isDeterminer(*after);
        if (w.possessive && before != nullptr && conditionVerbs().contains(*before) &&
            (standsAlone ||
             (*before == "with" && wordBefore(i, 2) != nullptr && *wordBefore(i, 2) == "diagnosed"))) {
            return;
        }
        // "for my Velkor's, eh": a possessive one owns, standing alone, is a condition or a shop.
        // "My Tavita's at school" is somebody who is somewhere: only a pause may follow.
        if (w.possessive && (after == nullptr || onlyMark(words_[i + 1].gapBefore) != 0) && before != nullptr &&
            onlyMark(w.gapBefore) == 0 &&
            (*before == "my" || *before == "his" || *before == "their" || *before == "your" || *before == "our"))
            return;
        // "Velkor's runs in my family": a condition passed down.
        if (w.possessive && after != nullptr && (*after == "runs" || *after == "run") && i + 2 < words_.size() &&
            words_[i + 2].lower == "in")
            return;
        // "Korvath disease", "Velkor syndrome": a word before a condition's noun names it; so does
        // one before the test or the score it names, after "the" ("the Velkor test was clear").
        if (!w.possessive && after != nullptr && onlyMark(words_[i + 1].gapBefore) == 0 &&
            (*after == "disease" || *after == "syndrome" || *after == "disorder" || *after == "palsy" ||
             *after == "fever" || *after == "virus" || *after == "sarcoma" || *after == "lymphoma" ||
             (theBefore(i) && (*after == "test" || *after == "score")))) {
            return;
        }
        // "a Celtic fan".
        if (after != nullptr && (*after == "fan" || *after == "fans" || *after == "supporter" || *after == "supporters")) {
            tags_[i] = NLTag::organizationName;
            return;
        }
        if (isCommonWordUse(i, e)) return;
        // "Your Honour", "His Worship": a form of address.
        if (before != nullptr && (*before == "your" || *before == "his" || *before == "her") && isAddressHonour(w.base))
            return;
        // "work for Swiggy and Zomato": a word joined to an organisation that is no given name
        // of the reviewed list is another one.
        if (before != nullptr && (*before == "and" || *before == "or") && i >= 2 && !e.curated && !w.possessive &&
            tags_[i - 2] == NLTag::organizationName && joins(words_[i - 1].gapBefore) && personStrength != Strength::strong) {
            tags_[i] = NLTag::organizationName;
            return;
        }
        // "StepChange", "PayPal": a capital inside a word that no name list has is a brand's. It is
        // an organisation's where one is gone to, worked for or rung ("went to StepChange");
        // elsewhere it is mostly an app one has, is on or messages with ("with the ChatLoop",
        // "ChatLoop me", "doesn't have ChatLoop").
        if (e.unknown && isCamelCase(w.text)) {
            if (organizationCue(i) || (before != nullptr && *before != "with" && organizationPrepositions(*before) &&
                                       !(*before == "to" && wordBefore(i, 2) != nullptr &&
                                         (*wordBefore(i, 2) == "back" || *wordBefore(i, 2) == "up")))) {
                tags_[i] = NLTag::organizationName;
            }
            return;
        }
        const bool knownPlace = e.entry != nullptr && (e.entry->has(NameGazetteer::town) || e.entry->has(NameGazetteer::country) ||
                                                        e.entry->has(NameGazetteer::region));
        // "from Asmara to Khartoum, then Calais": the next stop of a journey just named.
        if (!w.possessive && knownPlace && personStrength != Strength::strong && before != nullptr && *before == "then" &&
            !(after != nullptr && (animateVerbs().contains(*after) || personCuesAfter().contains(*after) ||
                                   auxiliaryVerbs().contains(*after)))) {
            for (std::size_t k = i - 1; k > 0 && k + 5 > i; --k) {
                if (tags_[k - 1] == NLTag::placeName) {
                    tags_[i] = NLTag::placeName;
                    return;
                }
            }
        }
        if (!w.possessive && (knownPlace || !e.common) && motionCue(i)) {
            tags_[i] = NLTag::placeName;
            return;
        }
        // "swim in the Thames", "along the Danube"; not "in the Tupperware".
        if (theBefore(i) && !e.common && (e.person || e.unknown || e.proper) && !onMedicine(i)) {
            const auto* preposition = wordBefore(i, 2);
            if (preposition != nullptr && isPlacePrepositionBeforeThe(*preposition) &&
                (e.person || e.unknown || !(*preposition == "in" || *preposition == "on" || *preposition == "to"))) {
                tags_[i] = NLTag::placeName;
                return;
            }
        }

        const bool person = personStrength != Strength::none;
        const bool place = placeCue(i);
        Strength placeName = placeStrength(i, i + 1);
        // After "in" or "near" even a small town of the lists is meant ("in Rio").
        // So is a proper noun of the dictionary that only the long name list has ("in Montreal").
        if (placeName == Strength::none && place && e.entry != nullptr && isStaticPlacePreposition(*before) &&
            personStrength != Strength::strong &&
            (e.entry->has(NameGazetteer::town) || (e.proper && !e.curated && !e.common))) {
            placeName = Strength::weak;
        }
        // Outside English the long name list's stray ordinary words ("Arbeit") cannot be told
        // from names: only the reviewed list counts.
        const bool strongName = e.person && !e.common && (english_ || e.curated);
        const bool weakName = e.person && e.common;

        if (organizationCue(i) && !(strongName && personStrength == Strength::strong)) {
            const auto* entry = e.entry;
            if (entry == nullptr || !(entry->has(NameGazetteer::country) || entry->has(NameGazetteer::region))) {
                tags_[i] = NLTag::organizationName;
                return;
            }
        }
        // "in Kalwar, and": after "in" or "near" a word of the long name lists alone is a place; a
        // reviewed given name needs a town of the lists ("in Florence").
        if (before != nullptr && (*before == "in" || *before == "near") && !w.possessive && e.person && !e.curated &&
            !e.common && personStrength != Strength::strong && !theBefore(i)) {
            tags_[i] = NLTag::placeName;
            return;
        }
        // "stayed at Anna's": somebody's home.
        if (w.possessive && (strongName || weakName)) {
            if (before != nullptr && *before == "at") {
                tags_[i] = NLTag::personalName;
                return;
            }
        }
        // "my first job was at Aldi", "a manager at Boots": a workplace, unless a reviewed given name.
        if (english_ && before != nullptr && *before == "at" && !w.possessive && placeName == Strength::none &&
            !(e.curated && !e.common) && !lookingVerbBefore(i)) {
            tags_[i] = NLTag::organizationName;
            return;
        }
        if (placeName != Strength::none) {
            // An ordinary word opening a sentence ("Hope is ...") needs more than a weak cue; one
            // standing alone between commas in mid-sentence is somebody spoken to ("Honestly, Hope, I").
            const bool personLike = (weakName && w.sentenceStart            ? subjectCue(i, e)
                                     : weakName && caseless_ && i == 0 ? person || subjectCue(i, e)
                                                                       : person) ||
                                    ((strongName || weakName) && addressedAlone(i));
            if (!place && (personStrength == Strength::strong ||
                           (personLike && (strongName || weakName || placeName == Strength::weak)))) {
                tags_[i] = NLTag::personalName;
            } else if (place || placeName == Strength::strong || !(strongName || weakName)) {
                if (!e.common || place) tags_[i] = NLTag::placeName;
            } else if (strongName) {
                tags_[i] = NLTag::personalName;
            }
            return;
        }
        // "because the Mira, um, they found it", "touched the Tessa, it was": a given name alone
        // after "the", before a verb or a pause, is a thing named so; families and kin after "the"
        // were read before.
        if (theBefore(i) && !w.sentenceStart && strongName && !caseless_ && !w.possessive &&
            personStrength != Strength::strong && mayFollowName(i + 1) && !organizationAfterThe(i) &&
            !(after != nullptr && onlyMark(words_[i + 1].gapBefore) == 0 &&
              (roleNouns().contains(*after) || personNouns().contains(*after) || familyNouns().contains(*after) ||
               (after->ends_with('s') && personNouns().contains(after->substr(0, after->size() - 1))) ||
               *after == "i" || *after == "we" || *after == "you" || isHeOrShe(*after) || *after == "they" ||
               *after == "from" || *after == "who")) &&
            // "the Grace, the one from church": who she is, in apposition.
            !(after != nullptr && onlyMark(words_[i + 1].gapBefore) == u',' &&
              (*after == "the" || *after == "my" || *after == "our" || *after == "her" || *after == "his")))
            return;
        if (theBefore(i) && !w.sentenceStart && !strongName) {
            // "rang the Samaritans"; otherwise a dictionary's proper noun after "the" is as
            // often a brand ("the Tupperware"), except in text without capitals ("the bbc").
            const auto* verb = wordBefore(i, 2);
            // "use the ventolin", "took the panadol", "ten milligrams of the X": a thing used.
            if (verb != nullptr && (medicineVerbs().contains(*verb) || *verb == "use" || *verb == "used" ||
                                    *verb == "uses" || *verb == "using"))
                return;
            if (onMedicine(i)) return;
            if (verb != nullptr && *verb == "of" && wordBefore(i, 3) != nullptr && doseNouns().contains(*wordBefore(i, 3)))
                return;
            // A word no list knows is a thing kept, needed or acting as things do ("keep the
            // X in the bag", "the X doesn't help"), unless it stands where organisations stand.
            // So is one the lists hold only as a surname or a small town ("the Gundagai lives near").
            if ((e.unknown || (!e.curated && !e.proper)) && !caseless_ && !organizationAfterThe(i)) return;
            // Without capitals "the kv say", "the zt was high": a short word the lists know as
            // some name, where no organisation stands, is a role's or a reading's letters.
            if (caseless_ && e.proper && w.base.size() <= 3 && !organizationAfterThe(i)) return;
            if (caselessBrandAfterThe(i, e)) return;
            if ((!e.common && (!e.proper || caseless_)) ||
                (verb != nullptr && (*verb == "rang" || *verb == "phoned" || *verb == "called" || *verb == "contacted"))) {
                tags_[i] = NLTag::organizationName;
            }
            return;
        }
        if (english_ && e.common && !nameLike(e) && !(before != nullptr && isPersonCueBefore(*before))) {
            // An ordinary word that is no given name and acts or is gone to is an organisation:
            // "Mind paid for the sessions", "I went to Shelter", "help from Refuge".
            // "X helps, they said": a verb with nothing after it is an exclamation's.
            const bool actsOnSomething = i + 2 < words_.size() && wordAfter(i + 2) != nullptr &&
                                         onlyMark(words_[i + 2].gapBefore) != u',';
            // "Resettlement gave me", "letters from Immigration": a service named by what it does, with
            // an abstract noun, is one every place has, not an organisation of its own.
            const bool service = w.lower.size() > 6 && (w.lower.ends_with("tion") || w.lower.ends_with("sion") ||
                                                        w.lower.ends_with("ment"));
            if (service) return;
            if (w.sentenceStart ? after != nullptr && organizationActs().contains(*after) && actsOnSomething
                                : before != nullptr && organizationPrepositions(*before)) {
                tags_[i] = NLTag::organizationName;
                return;
            }
        }
        if (strongName) {
            if (!w.sentenceStart || person || !e.proper || e.curated) tags_[i] = NLTag::personalName;
            return;
        }
        if (weakName) {
            // In the middle of a sentence only a name has a capital ("honestly, Grace, I");
            // at its start the word's use in speech and what follows decide.
            const bool inMidSentence = english_ && !w.sentenceStart && !articleBefore(i) &&
                                       (w.possessive || mayFollowName(i + 1)) &&
                                       !(thingNouns().contains(w.lower) && i > 0 && words_[i - 1].capitalised);
            const bool opensText = w.sentenceStart || (caseless_ && i == 0);
            // "Bread went up", "Fuel goes up": an ordinary word that speech seldom writes as a name
            // opens a sentence as the noun it is, whatever verb follows.
            const bool spokenAsName = nameLike(e) || (e.entry != nullptr && e.entry->spokenCount < 200);
            if (personStrength == Strength::strong || inMidSentence ||
                (english_ && opensText && subjectCue(i, e) && (spokenAsName || caseless_))) {
                tags_[i] = NLTag::personalName;
            }
            return;
        }
        if (e.proper && !e.common && !e.person) {
            // A capitalised dictionary word that is neither a name nor a place: a company at work.
            if (organizationCue(i) || (before != nullptr && *before == "at")) {
                tags_[i] = NLTag::organizationName;
            } else if (place) {
                tags_[i] = NLTag::placeName;
            }
            return;
        }
        if (nounsCapitalised_) return;  // every noun has a capital there
        if (e.unknown || (!e.common && !e.proper)) {
            if (place && before != nullptr && *before == "at") {
                // Places are mostly in the lists; "at" and an unknown name is mostly a workplace.
                tags_[i] = NLTag::organizationName;
            } else if (place) {
                tags_[i] = NLTag::placeName;
            } else if (!w.sentenceStart && personStrength != Strength::strong && joinsTwoWords(w.lower) &&
                       !(before != nullptr && (*before == "and" || *before == "or") && i >= 2 &&
                         tags_[i - 2] == NLTag::personalName)) {
                // "but Carelink won't": two ordinary words run together are a firm's or a
                // service's name in mid-sentence too, unless joined to a person's name.
                tags_[i] = NLTag::organizationName;
            } else if (!w.sentenceStart || person) {
                tags_[i] = NLTag::personalName;
            } else if (english_ && after != nullptr && !words_[i + 1].capitalised && !thingPredicate(i) &&
                       !medicineUse(i) && !joinsTwoWords(w.lower)) {
                // An unknown capitalised word opening a sentence and followed by an ordinary word
                // is most often a name the lists lack.
                tags_[i] = NLTag::personalName;
            }
            return;
        }
    }

    // Without capitals "the motrin", "in the holden": a word the dictionary writes only with a
    // capital, which names no person or place, is as often a brand as a body after "the"; it is
    // an organisation only where organisations stand.
    bool caselessBrandAfterThe(std::size_t i, const Evidence& e) const {
        if (!caseless_ || !e.proper || e.common || e.person || e.entry == nullptr || words_[i].base.size() <= 3)
            return false;
        if (e.entry->has(NameGazetteer::town) || e.entry->has(NameGazetteer::country) ||
            e.entry->has(NameGazetteer::region))
            return false;
        return !organizationAfterThe(i);
    }

    // A word no list has that is two ordinary words of the dictionary run together, as brands
    // and services are named ("Paylink", "Carecentre"); given names and surnames so made
    // ("Goodluck", "Blackwood") are in the name lists already.
    bool joinsTwoWords(const std::string& lower) const {
        if (lower.size() < 8) return false;
        for (std::size_t split = 4; split + 4 <= lower.size(); ++split) {
            const auto* head = gazetteer_.findLowercased(std::string_view(lower).substr(0, split));
            if (head == nullptr || !head->has(NameGazetteer::commonWord)) continue;
            const auto* tail = gazetteer_.findLowercased(std::string_view(lower).substr(split));
            if (tail != nullptr && tail->has(NameGazetteer::commonWord)) return true;
        }
        return false;
    }

    // "at the X", "rang the X", "the X paid for it": the places of an organisation after "the".
    bool organizationAfterThe(std::size_t i) const {
        static const WordSet before = {"at", "from", "to", "for", "by", "of", "against", "through", "via",
                                       "rang", "phoned", "called", "contacted", "joined", "sued", "told", "asked"};
        const auto* word = wordBefore(i, 2);
        if (word != nullptr && (before.contains(*word) || organizationCueVerbs().contains(*word))) return true;
        const auto* after = wordAfter(i + 1);
        if (after != nullptr && organizationActs().contains(*after)) return true;
        // "the Stepcentre": a word run together with an organisation's word is one.
        const auto& lower = words_[i].base;
        for (std::size_t split = 3; split + 4 <= lower.size(); ++split) {
            if (!organizationWords().contains(std::string_view(lower).substr(split))) continue;
            const auto* head = gazetteer_.findLowercased(std::string_view(lower).substr(0, split));
            if (head != nullptr && head->has(NameGazetteer::commonWord)) return true;
        }
        return false;
    }

    // "Storm came in over the hills", "Rain set in": a weather word that is a given name too opens a
    // sentence with weather's verb, not a person's.
    bool weatherOpening(std::size_t i) const {
        if (!words_[i].sentenceStart && !(caseless_ && i == 0)) return false;
        static const WordSet weather = {"storm", "rain", "snow", "hail", "frost", "wind", "thunder", "lightning",
                                        "sunshine", "fog", "mist", "sleet", "flood", "monsoon", "drought", "heat"};
        if (!weather.contains(words_[i].base)) return false;
        static const WordSet arrivals = {"came", "comes", "come", "hit", "hits", "started", "starts", "stopped",
                                         "blew", "blows", "rolled", "set", "poured", "fell", "arrived", "passed",
                                         "cleared", "lasted", "broke", "struck", "eased", "picked", "kept"};
        const auto* verb = wordAfter(i + 1);
        if (verb == nullptr || !arrivals.contains(*verb)) return false;
        // "Storm came to see me": somebody visiting.
        const auto* then = wordAfter(i + 2);
        return then == nullptr || !(*then == "to" || *then == "with" || *then == "and" || *then == "me" ||
                                    *then == "us" || *then == "him" || *then == "her" || *then == "them");
    }

    // "Holi was the first festival": a word whose predicate is a thing's noun names no one.
    bool thingPredicate(std::size_t i) const {
        const auto* verb = wordAfter(i + 1);
        if (verb == nullptr || !(*verb == "is" || *verb == "was" || *verb == "are" || *verb == "were")) return false;
        // "X is very high", "X was low again": a measure's level, which no person has.
        {
            std::size_t k = i + 2;
            while (k < words_.size() && k < i + 4 && onlyMark(words_[k].gapBefore) == 0 &&
                   (words_[k].lower == "very" || words_[k].lower == "too" || words_[k].lower == "so" ||
                    words_[k].lower == "still" || words_[k].lower == "quite" || words_[k].lower == "really"))
                ++k;
            if (k < words_.size() && onlyMark(words_[k].gapBefore) == 0 && onlyMark(words_[i + 1].gapBefore) == 0) {
                static const WordSet levels = {"high", "low", "normal", "elevated", "raised", "higher", "lower"};
                if (levels.contains(words_[k].lower)) return true;
            }
        }
        // "X is what the doctor wants me on", "X is all they watch"; "X is where I grew up" is a place.
        // "X is what everybody calls me" is a name.
        if (const auto* what = wordAfter(i + 2);
            what != nullptr && (*what == "what" || *what == "all" || *what == "how") && onlyMark(words_[i + 1].gapBefore) == 0) {
            bool naming = false;
            for (std::size_t k = i + 4; k < words_.size() && k <= i + 6 && !endsClause(words_[k].gapBefore); ++k)
                naming = naming || words_[k].lower.starts_with("call") || words_[k].lower.starts_with("name");
            if (!naming) return true;
        }
        // "X was on, so the clinic was shut", "X is cancelled": an event that takes place.
        if (const auto* state = wordAfter(i + 2);
            state != nullptr && (*state == "on" || *state == "cancelled" || *state == "postponed") &&
            (i + 3 >= words_.size() || endsClause(words_[i + 3].gapBefore) || onlyMark(words_[i + 3].gapBefore) == u',') &&
            !evidenceAt(i).curated)
            return true;
        // "X was when it all started": a time, which no person is.
        if (const auto* when = wordAfter(i + 2);
            when != nullptr && *when == "when" && (*verb == "is" || *verb == "was") && !evidenceAt(i).curated)
            return true;
        // The predicate's noun after its determiner, past numbers and "one": "the one festival",
        // "always the busiest time"; not "there every day".
        bool determiner = false;
        for (std::size_t k = i + 2; k < words_.size() && k <= i + 6 && !endsClause(words_[k].gapBefore); ++k) {
            const auto& word = words_[k].base;
            if (word == "the" || (isDeterminer(word) && word != "every")) determiner = true;
            if (determiner && thingPredicateNouns().contains(word)) return true;
            if (word == "one" || isNumberWord(word)) continue;
            if (isPersonPredicate(word) || word == "for" || word == "with" || word == "in" || word == "at" ||
                word == "of" || word == "who" || word == "that")
                return false;
        }
        return false;
    }

    // An ordinary noun opening a sentence whose predicate only paperwork and money take: it
    // comes in the post ("X came in the mail", "X arrived through the letterbox") or falls due
    // ("X was overdue", "X is due on Friday"; not "was due to start", which a person may be).
    bool paperworkSubject(std::size_t i, const Evidence& e) const {
        if (!e.common || !(words_[i].sentenceStart || (caseless_ && i == 0))) return false;
        const auto* verb = wordAfter(i + 1);
        const auto* then = wordAfter(i + 2);
        if (verb == nullptr || then == nullptr) return false;
        static const WordSet arrivals = {"came", "comes", "arrived", "arrives", "turned", "went", "got"};
        static const WordSet carriers = {"mail", "post", "letterbox", "mailbox", "email", "inbox", "envelope"};
        if (arrivals.contains(*verb)) {
            // "X came to four hundred dollars": a sum.
            if (*then == "to") {
                const auto* amount = wordAfter(i + 3);
                if (amount != nullptr && (isNumberWord(*amount) || *amount == "about" || *amount == "over" ||
                                          *amount == "nearly" || *amount == "almost" || *amount == "around"))
                    return true;
            }
            for (std::size_t k = i + 2; k < words_.size() && k <= i + 6 && !endsClause(words_[k].gapBefore); ++k) {
                if (carriers.contains(words_[k].base)) return true;
            }
            return false;
        }
        if (!(*verb == "is" || *verb == "was" || *verb == "are" || *verb == "were")) return false;
        static const WordSet owing = {"due", "overdue", "unpaid", "outstanding", "owing", "refunded", "waived"};
        if (!owing.contains(*then)) return false;
        const auto* after = wordAfter(i + 3);
        return after == nullptr || *after != "to";
    }

    // "for Velrah my mom still cooks", "after Velrah we went back": a preposition of time that
    // opens its clause, with the clause's own subject straight after the run, dates the clause by
    // the run. Somebody the clause is for or after is rather said inside it ("I cooked for Mele").
    bool clauseDatedBy(std::size_t preposition, std::size_t end) const {
        static const WordSet prepositions = {"for", "after", "before", "since", "till", "until"};
        if (!prepositions.contains(words_[preposition].lower)) return false;
        std::size_t opener = preposition;
        while (opener > 0 && onlyMark(words_[opener].gapBefore) == u',' &&
               (words_[opener - 1].lower == "um" || words_[opener - 1].lower == "uh"))
            --opener;
        const bool opens = words_[opener].sentenceStart || onlyMark(words_[opener].gapBefore) == u',' ||
                           endsClause(words_[opener].gapBefore);
        if (!opens || end + 1 >= words_.size() || onlyMark(words_[end].gapBefore) != 0 ||
            onlyMark(words_[end + 1].gapBefore) != 0)
            return false;
        static const WordSet subjects = {"my", "our", "their", "his", "her", "your", "i", "we", "they", "he", "she"};
        if (!subjects.contains(words_[end].lower)) return false;
        // "After Maria we ate": a given name the lists know still names whom the time is after.
        for (std::size_t m = preposition + 1; m < end; ++m)
            if (nameLike(evidenceAt(m))) return false;
        return true;
    }

    // "we prayed Velrah", "we used to do Korvath together", "did Tarvesh Puja at home": what
    // is prayed without "to" or "for", and what is done, kept or celebrated, is a rite; so is a
    // run that ends in a noun of worship or feasting ("Velkor Puja"). Somebody is done a favour
    // or asked about: "did Tavita a favour", "did Tavita go?".
    bool rite(std::size_t start, std::size_t end) const {
        if (words_[end - 1].possessive) return false;
        static const WordSet riteNouns = {"prayer", "prayers", "puja", "pooja", "festival", "celebration",
                                          "celebrations", "feast", "vigil", "worship"};
        // "the Lord's Prayer": the noun alone too, which is no one's name.
        if (riteNouns.contains(words_[end - 1].base) && (end - start > 1 || evidenceAt(start).common)) return true;
        // "Korvath Tarvesh that year I was home": a run opening the sentence before the year it fell in.
        if (end - start > 1 && words_[start].sentenceStart && end + 1 < words_.size() &&
            onlyMark(words_[end].gapBefore) == 0 && onlyMark(words_[end + 1].gapBefore) == 0) {
            const auto& which = words_[end].lower;
            const auto& unit = words_[end + 1].lower;
            if ((which == "that" || which == "this" || which == "last") &&
                (unit == "year" || unit == "week" || unit == "day" || unit == "night" || unit == "month"))
                return true;
        }
        std::size_t k = start;
        if (k > 0 && words_[k - 1].lower == "the" && onlyMark(words_[k].gapBefore) == 0) --k;
        const auto* before = wordBefore(k);
        if (before == nullptr || onlyMark(words_[k].gapBefore) != 0) return false;
        // "did Tavita go?" asks what somebody did, and "prayed Tavita would come" what one prayed
        // for: the rite ends its clause, or a place or time follows it.
        static const WordSet followsRite = {"together", "in", "at", "on", "with", "every", "this", "last", "again",
                                            "there", "here", "properly", "each"};
        const bool endsRite = end >= words_.size() || onlyMark(words_[end].gapBefore) != 0 ||
                              followsRite.contains(words_[end].lower);
        static const WordSet prayed = {"pray", "prays", "prayed", "praying"};
        if (k == start && prayed.contains(*before)) return endsRite;
        // "during Velkor Tarvi": nobody is gone through as a time, in several words as in one.
        if (k == start && *before == "during") return true;
        if (k == start && clauseDatedBy(k - 1, end)) return true;
        // "Saturday is Velrah": what a day is.
        static const WordSet days = {"monday", "tuesday", "wednesday", "thursday", "friday", "saturday", "sunday",
                                     "today", "tomorrow", "tonight"};
        if (const auto* two = wordBefore(k, 2);
            k == start && (*before == "is" || *before == "was") && two != nullptr && days.contains(*two))
            return true;
        static const WordSet kept = {"do", "does", "did", "doing", "celebrate", "celebrates", "celebrated",
                                     "celebrating", "observe", "observes", "observed", "observing"};
        if (!kept.contains(*before) || !endsRite) return false;
        // "They celebrated Mele in the church": somebody is celebrated too, by a given name that
        // speech writes so.
        for (std::size_t m = start; m < end; ++m)
            if (nameLike(evidenceAt(m))) return false;
        return true;
    }

    // "We are Velsari", "we're Velsari, Korvish", "you are Zorvan or Mekhti", "she's Tarvish also",
    // "Spanish or Kelthi": what a group is, kinds put to somebody to choose from, what one is as
    // another is, or a word listed with a language or a people is a people, a faith or a
    // language, not a name ("we are the Okafors" takes "the").
    bool kindSaid(std::size_t start, std::size_t end) const {
        if (words_[end - 1].possessive) return false;
        // "They're Sione and Losa": words joined by "and" are people named together.
        const auto named = [&](std::size_t m) {
            return words_[m].capitalised && words_[m].base.size() >= 3 && !titles().contains(words_[m].base) &&
                   !isNonName(words_[m].base);
        };
        // The whole list counts: "we're Tavita, Sione and Losa".
        for (std::size_t m = start; m >= 2 && m + 4 > start && !words_[m].sentenceStart; --m) {
            if (words_[m - 1].lower == "and" && named(m - 2)) return false;
            if (!(onlyMark(words_[m].gapBefore) == u',' && named(m - 1))) break;
        }
        for (std::size_t m = end; m + 1 < words_.size() && m < end + 4 && !endsClause(words_[m].gapBefore); ++m) {
            if (words_[m].lower == "and" && named(m + 1)) return false;
            if (!(onlyMark(words_[m].gapBefore) == u',' && named(m))) break;
        }
        std::size_t k = start;
        bool choice = false;  // "Zorvan or Mekhti"
        for (int n = 0; n < 3 && k >= 2 && !words_[k].sentenceStart; ++n) {
            if (onlyMark(words_[k].gapBefore) == u',' && words_[k - 1].capitalised) {
                --k;
            } else if (words_[k - 1].lower == "or" && words_[k - 2].capitalised && !endsClause(words_[k - 1].gapBefore)) {
                choice = true;
                k -= 2;
            } else {
                break;
            }
        }
        const auto isKind = [&](std::size_t m) {
            return nationalities().contains(words_[m].base) ||
                   (evidenceAt(m).entry != nullptr && evidenceAt(m).entry->has(NameGazetteer::people));
        };
        // Only "or" ties a word to a language listed before it: "In English, Tavita means" and
        // "taught English and Tavita helped" name somebody.
        if (start >= 2 && words_[start - 1].lower == "or" && isKind(start - 2)) return true;
        // "the Kenyans and the Velmians", "the Zulu people, the Velmis": a plural after "the"
        // listed with a people is one.
        if (theBefore(start) && end == start + 1 && start >= 3 && words_[start].base.ends_with('s')) {
            const auto kindAt = [&](std::size_t m) { return isKind(m) || words_[m].lower == "people"; };
            const std::size_t the = start - 1;
            if ((words_[the - 1].lower == "and" && kindAt(the - 2)) ||
                (onlyMark(words_[the].gapBefore) == u',' && kindAt(the - 1)))
                return true;
            if (end + 2 < words_.size() && words_[end].lower == "and" && words_[end + 1].lower == "the" && kindAt(end + 2))
                return true;
            if (end + 1 < words_.size() && onlyMark(words_[end].gapBefore) == u',' && words_[end].lower == "the" &&
                kindAt(end + 1))
                return true;
        }
        const auto* before = wordBefore(k);
        if (before == nullptr || onlyMark(words_[k].gapBefore) != 0) return false;
        const auto* two = wordBefore(k, 2);
        if (*before == "we're" || *before == "we’re" || *before == "they're" || *before == "they’re") return true;
        if ((*before == "are" || *before == "were") && two != nullptr && (*two == "we" || *two == "they")) return true;
        const auto* after = wordAfter(end);
        if (*before == "are" && two != nullptr && *two == "you" && (choice || (after != nullptr && *after == "or")))
            return true;
        // "she's X also known as Y" is what she is called.
        const auto* then = wordAfter(end + 1);
        const bool also = after != nullptr && (*after == "also" || *after == "too") &&
                          !(then != nullptr && (*then == "known" || *then == "called"));
        // "She's Mele too, like her gran": a given name that speech writes so is shared as a name.
        return also && !nameLike(evidenceAt(start)) &&
               (isHeOrShe(*before) ||
                ((*before == "is" || *before == "am") && two != nullptr && (*two == "he" || *two == "she" || *two == "i")));
    }

    // "during X", "after X then Y also", "X that time i ate", "even X timings", "X weekend": a
    // feast or a holy day said where a time stands, however many words it has.
    bool feastSlot(std::size_t start, std::size_t end) const {
        if (words_[end - 1].possessive) return false;
        std::size_t first = start;
        while (first > 0 && first + 2 > start && (words_[first - 1].lower == "um" || words_[first - 1].lower == "uh"))
            --first;
        const auto* before = wordBefore(first);
        const auto* next = wordAfter(end);
        const auto* then = next != nullptr ? wordAfter(end + 1) : nullptr;
        static const WordSet timeNouns = {"timings", "weekend", "holidays", "holiday", "eve", "season", "period",
                                          "break", "celebrations", "festival"};
        if (next != nullptr && onlyMark(words_[end].gapBefore) == 0 && timeNouns.contains(*next)) return true;
        if (before != nullptr && (*before == "during" || *before == "every")) return true;
        const bool opens = first == 0 || endsClause(words_[first].gapBefore) ||
                           (before != nullptr && (*before == "so" || *before == "and" || *before == "but" ||
                                                  *before == "then" || *before == "even"));
        // "X that time", "X that year": the time it fell in, opening the clause.
        if (opens && next != nullptr && then != nullptr && *next == "that" &&
            (*then == "time" || *then == "year" || *then == "day" || *then == "night" || *then == "week"))
            return true;
        // "after X, then Y also passed": the next feast after one just said or read.
        if (before != nullptr && *before == "then" && next != nullptr && (*next == "also" || *next == "too")) {
            if (feastJustBefore(first)) return true;
            if (!namesNobody_.empty())
                for (std::size_t k = first > 6 ? first - 6 : 0; k < first; ++k)
                    if (namesNobody_[k]) return true;
        }
        if (before == nullptr || !waitedForWords().contains(*before)) return false;
        // "before Justice X": an ordinary word opening the run is a title or a role's word.
        // A given name of the reviewed list alone is as often whom one waited for ("after mele we").
        for (std::size_t k = start; k < end; ++k)
            if (evidenceAt(k).common || (end - start == 1 && evidenceAt(k).curated)) return false;
        const auto* verb = wordBefore(first, 2);
        static const WordSet followPeople = {"look", "looked", "looking", "looks", "ran", "run", "running", "asked",
                                             "asking", "ask", "came", "come", "coming", "went", "go", "going",
                                             "chased", "chasing", "named", "name", "called", "call"};
        if (verb != nullptr && followPeople.contains(*verb)) return false;
        if (next == nullptr) return true;
        static const WordSet clauseGoesOn = {"then", "also", "too", "who", "timings", "we", "they", "i", "you", "is"};
        return clauseGoesOn.contains(*next);
    }

    // "During Sallah we", "at the mosque for Jumat prayer": a feast or a faith's day by the word
    // before it or the noun of worship after it.
    bool observance(std::size_t i) const {
        const auto* before = wordBefore(i);
        if (before != nullptr && (*before == "during" || *before == "every")) return true;
        // "come back after X.", "after X we will go", "Before X, um": a day one waits for, said
        // where a clause ends or its subject follows, when no reviewed list has it as a given name.
        if (before != nullptr && (*before == "after" || *before == "before" || *before == "till" || *before == "until" ||
                                  *before == "since")) {
            const auto& e = evidenceAt(i);
            if (!e.curated && !e.common && !words_[i].possessive) {
                if (i + 1 >= words_.size() || endsClause(words_[i + 1].gapBefore) || onlyMark(words_[i + 1].gapBefore) == u',')
                    return true;
                const auto& next = words_[i + 1].lower;
                if (next == "we" || next == "they" || next == "i" || next == "you" || isHeOrShe(next) || next == "my" ||
                    next == "our")
                    return true;
            }
        }
        const auto* after = wordAfter(i + 1);
        return after != nullptr && !words_[i + 1].capitalised && observanceNouns().contains(*after);
    }

    // "Hari Om, doctor, the sugar was", "Chai, Your Worship, I swear": words opening a sentence
    // just before a form of address are an exclamation or a greeting said to the listener.
    // The sentence must go on after the address: "Kemi, sir." answers what one is called.
    bool beforeAddress(std::size_t start, std::size_t end) const {
        if (!(words_[start].sentenceStart || (caseless_ && start == 0)) || titleBefore(start)) return false;
        // "losa's brother": an owner's word, whose noun is somebody of theirs, not the listener.
        if (words_[end - 1].possessive) return false;
        if (end >= words_.size() || (!caseless_ && onlyMark(words_[end].gapBefore) != u',')) return false;
        std::size_t last = end;
        if (words_[end].base == "your" || words_[end].base == "my") {
            if (end + 1 >= words_.size() || !joins(words_[end + 1].gapBefore) || !isAddressHonour(words_[end + 1].base))
                return false;
            last = end + 1;
        } else if (!isAddressWord(words_[end].base)) {
            return false;
        }
        return last + 1 < words_.size() && !endsClause(words_[last + 1].gapBefore);
    }

    bool joinedToFeast(std::size_t i) const {
        // "Eid-el-Kabir": the rest of a feast's name after hyphens.
        for (std::size_t k = i; k > 0 && k + 4 > i && isBareHyphen(words_[k].gapBefore); --k)
            if (feasts().contains(words_[k - 1].base)) return true;
        const auto* before = wordBefore(i);
        if (before != nullptr && (*before == "and" || *before == "or") && i >= 2 && feasts().contains(words_[i - 2].base))
            return true;
        // "Eid ul Korvath": the rest of a feast's name after its small word.
        if (before != nullptr && i >= 2 && !words_[i - 1].capitalised && words_[i - 1].lower.size() <= 3 &&
            !isFunctionWord(*before) && feasts().contains(words_[i - 2].base))
            return true;
        const auto* after = wordAfter(i + 1);
        return after != nullptr && (*after == "and" || *after == "or") && i + 2 < words_.size() &&
               joins(words_[i + 2].gapBefore) && feasts().contains(words_[i + 2].base);
    }

    // Whether the word at k, capitalised in mid-sentence, stands elsewhere in the text: a name
    // said once in a person's slot is the same name where it opens a sentence.
    bool namedElsewhere(std::size_t i) const {
        const auto& lower = words_[i].lower;
        for (std::size_t k = 0; k < words_.size(); ++k) {
            if (k == i || words_[k].sentenceStart || !words_[k].capitalised) continue;
            if (words_[k].lower.size() == lower.size() && words_[k].lower == lower) return true;
        }
        return false;
    }

    // "Zarvoh, the queue was long", "Brakka, then the Officer say": a word opening a sentence
    // and set off by a comma is an interjection unless what follows says who it is: a
    // relative or role set in apposition ("X, the physio, reckons"),
    // "she" or "he", another name of a list ("X, Y and Z"), words said to the one named
    // ("X, you must", "X, come here", "X, love, would you"), or the same word elsewhere.
    bool interjectionOpening(std::size_t i, const Evidence& e) const {
        if (caseless_ || !words_[i].sentenceStart || words_[i].possessive || i + 2 >= words_.size() ||
            onlyMark(words_[i + 1].gapBefore) != u',')
            return false;
        // "I said, "X, just leave it"": a quotation opens on the one it is said to.
        for (const char16_t c : words_[i].gapBefore)
            if (c == u'"' || c == u'\u201C' || c == u'\'' || c == u'\u2018') return false;
        const auto& next = words_[i + 1];
        const auto& word = next.lower;
        // A given name of the reviewed list may be the listener's before what the speaker says
        // ("Grace, I don't know"); only a clause of other people makes it an interjection.
        if (e.curated && (word == "i" || word == "i'm" || word == "i’m" || word == "we" || word == "you")) return false;
        if (next.capitalised) {
            // "X, Y and Z": a list of names.
            const std::size_t k = i + 2;
            if (k < words_.size() && !endsClause(words_[k].gapBefore) &&
                (words_[k].lower == "and" || words_[k].lower == "&" || (onlyMark(words_[k].gapBefore) == u',' && words_[k].capitalised)))
                return false;
            if (titles().contains(next.base) || isAddressWord(next.base)) return false;
        }
        static const WordSet spokenTo = {"you", "your", "you're", "yuh", "yu", "u", "come", "go", "tell", "listen",
                                         "look", "wait", "please", "don't", "stop", "leave", "take", "bring", "sit",
                                         "love", "hon", "honey", "darling", "dear", "babe", "mate", "bro", "sis",
                                         "she", "he", "she's", "he's", "shes", "hes", "born", "from", "aged", "age",
                                         "who", "we", "everybody", "everyone"};
        if (spokenTo.contains(next.base) || spokenTo.contains(word) || isAddressWord(next.base)) return false;
        // "X, beta, tell the nurse": a word of endearment set off by commas before words said to X.
        if (!next.capitalised && i + 3 < words_.size() && onlyMark(words_[i + 2].gapBefore) == u',' &&
            spokenTo.contains(words_[i + 2].lower))
            return false;
        // "X, that's my husband"; "X, that's how he greeted the judge" is said of the word.
        std::size_t owner = i + 2;
        if (word == "that" && i + 2 < words_.size() && words_[i + 2].lower == "is") ++owner;
        else if (!isThatsWord(word)) owner = 0;
        if (owner != 0 && owner < words_.size()) {
            const auto& whose = words_[owner].lower;
            if (whose == "my" || whose == "our" || whose == "his" || whose == "her" || whose == "mi" || whose == "the")
                return false;
        }
        // "X, my youngest, had", "X, the nurse's son, he", "X, mi cousin, him did": an owner or
        // article and at most three words closed by a comma or going on to where they are from.
        if (word == "my" || word == "mi" || word == "our" || word == "me" || word == "the" || word == "his" ||
            word == "her" || word == "their") {
            for (std::size_t k = i + 2; k < words_.size() && k <= i + 5; ++k) {
                if (endsClause(words_[k].gapBefore)) break;
                // "X, the physio, reckons"; not "X, the pain, and the tablets".
                if (k > i + 2 && onlyMark(words_[k].gapBefore) == u',') {
                    const auto& then = words_[k].lower;
                    if (then == "and" || then == "or" || then == "so" || then == "but" || then == "then") break;
                    return false;
                }
                if (words_[k].capitalised || words_[k].lower == "and") break;
                if (personNouns().contains(words_[k].base) || roleNouns().contains(words_[k].base)) {
                    const auto* then = wordAfter(k + 1);
                    if (then == nullptr || *then == "from" || *then == "in" || *then == "at" || *then == "who" ||
                        *then == "he" || *then == "she")
                        return false;
                }
            }
        }
        // "Grace, the police took him away": a listed given name put first and taken up later by
        // a pronoun.
        for (std::size_t k = i + 1; e.curated && k < words_.size() && !(k > i + 1 && words_[k].sentenceStart); ++k) {
            const auto& word = words_[k].base;
            if (isHeOrShe(word) || word == "him" || word == "her" || word == "his") return false;
        }
        return !namedElsewhere(i);
    }

    // "Zentro and a Zimmo, that's all I had", "Velkor and Brakka, that's what I take": what a
    // sentence opens with and then takes up by "that's what" or "that's all" is a thing.
    bool takenUpAsThing(std::size_t i) const {
        std::size_t start = i;
        while (start > 0 && !words_[start].sentenceStart && start + 6 > i) {
            if (onlyMark(words_[start].gapBefore) == u',' || endsClause(words_[start].gapBefore)) return false;
            --start;
        }
        if (!words_[start].sentenceStart) return false;
        for (std::size_t k = i + 1; k + 1 < words_.size() && k <= i + 6; ++k) {
            if (endsClause(words_[k].gapBefore)) return false;
            if (onlyMark(words_[k].gapBefore) != u',') continue;
            std::size_t n = k;
            if (words_[n].base == "that" && n + 1 < words_.size() && words_[n + 1].lower == "is") ++n;
            else if (!isThatsWord(words_[n].lower)) return false;
            const auto* then = wordAfter(n + 1);
            return then != nullptr && (*then == "what" || *then == "all");
        }
        return false;
    }

    // "Velkor and a Zimmo", "Zentro and a couple of Brakkon": a word joined by "and" or "or" to
    // a thing that an article counts, a capitalised word or an ordinary noun that names nobody.
    bool joinedToCountedThing(std::size_t i) const {
        const auto* conjunction = wordAfter(i + 1);
        if (conjunction == nullptr || !(*conjunction == "and" || *conjunction == "or")) return false;
        std::size_t k = i + 2;
        const auto* article = wordAfter(k);
        if (article == nullptr || !(*article == "a" || *article == "an" || *article == "some")) return false;
        ++k;
        if (k + 1 < words_.size() && words_[k].lower == "couple" && words_[k + 1].lower == "of") k += 2;
        const auto* noun = wordAfter(k);
        if (noun == nullptr) return false;
        return !personNouns().contains(words_[k].base) && !roleNouns().contains(words_[k].base) &&
               !titles().contains(words_[k].base);
    }

    // "in his Korvetta", "in her Zarvan", "their Velto": a capitalised word owned by somebody is
    // a thing of theirs. "Her" counts as an owner after a preposition only ("I told her Ama was").
    bool ownedThing(std::size_t i) const {
        const auto* before = wordBefore(i);
        if (before == nullptr || words_[i].possessive || onlyMark(words_[i].gapBefore) != 0) return false;
        if (*before == "his" || *before == "their" || *before == "your" || *before == "its" || *before == "my") return true;
        // "inna him Korvetta": a creole's "him" is "his" there.
        if (*before != "her" && *before != "him") return false;
        // "takes her Velto": what is taken is hers too.
        const auto* preposition = wordBefore(i, 2);
        return preposition != nullptr && (*preposition == "in" || *preposition == "on" || *preposition == "with" ||
                                          *preposition == "from" || *preposition == "of" || *preposition == "into" ||
                                          medicineVerbs().contains(*preposition));
    }

    // "I'm on Velto too", "found the job on Zarvi", "call my kids on Brakko": a capitalised word
    // after "on" is a service one is on, unless somebody is relied or called on.
    bool serviceOn(std::size_t i) const {
        const auto* before = wordBefore(i);
        if (before == nullptr || *before != "on" || words_[i].possessive || onlyMark(words_[i].gapBefore) != 0) return false;
        static const WordSet onPeople = {"cops", "police", "called", "call", "calling", "cheated", "cheating", "rely",
                                         "relied", "relying", "depend", "depended", "depending", "count", "counting",
                                         "counted", "wait", "waiting", "waited", "spying", "spied", "picking", "picked",
                                         "pick", "check", "checking", "checked", "dobbed", "grassed", "snitched",
                                         "walked", "turned", "pulled", "hung", "hang", "gave", "give", "lean",
                                         "leaning", "leaned", "leant", "sat", "sitting", "pressed", "pressing"};
        const auto* verb = wordBefore(i, 2);
        if (verb != nullptr && onPeople.contains(*verb)) return false;
        const auto* after = wordAfter(i + 1);
        return after == nullptr || !(animateVerbs().contains(*after) || personCuesAfter().contains(*after));
    }

    // "after Velkotsa.", "round Tarvik and it", "since Velta, we": a time named by its day or
    // season after a preposition of time, where nothing that the named would do follows it.
    // "Looked after", "named after" and "ran after" take people.
    bool timeAfterPreposition(std::size_t i) const {
        const auto* before = wordBefore(i);
        if (before == nullptr || words_[i].possessive || onlyMark(words_[i].gapBefore) != 0) return false;
        static const WordSet ofTime = {"after", "round", "around", "since", "during", "till", "until", "before"};
        if (!ofTime.contains(*before)) return false;
        static const WordSet takePeople = {"look", "looked", "looking", "looks", "named", "name", "ran", "run",
                                           "running", "asked", "asking", "ask", "came", "come", "coming", "went",
                                           "go", "going", "chased", "chasing", "right", "just", "straight", "soon",
                                           "shortly", "long", "days", "weeks", "day", "week", "years", "months"};
        const auto* verb = wordBefore(i, 2);
        if (verb != nullptr && takePeople.contains(*verb)) return false;
        if (i + 1 >= words_.size() || endsClause(words_[i + 1].gapBefore) || onlyMark(words_[i + 1].gapBefore) == u',')
            return true;
        const auto& next = words_[i + 1].lower;
        // "since Tavita and I split up": two people who did something together.
        if (next == "and" && i + 2 < words_.size() &&
            (words_[i + 2].lower == "i" || words_[i + 2].lower == "me" || words_[i + 2].capitalised))
            return false;
        return next == "and" || next == "time" || next == "that" || next == "this" || next == "last" || next == "we" ||
               next == "i" || next == "they" || next == "you" || next == "my" || next == "our" || next == "the";
    }

    // "Tarvik time I was in", "Velta that year we": a sentence opening with a day or season
    // named before "time" or a year it fell in.
    bool timeOpening(std::size_t i) const {
        if (!words_[i].sentenceStart || words_[i].possessive || i + 2 >= words_.size() ||
            onlyMark(words_[i + 1].gapBefore) != 0 || onlyMark(words_[i + 2].gapBefore) != 0)
            return false;
        const auto& next = words_[i + 1].lower;
        if (next == "time") return true;
        const auto& unit = words_[i + 2].lower;
        return (next == "that" || next == "this" || next == "last") &&
               (unit == "year" || unit == "week" || unit == "day" || unit == "night" || unit == "month");
    }

    // "Velcorp rejected the claim", "but Zarvo won't pay anything", "Brakko sent an SMS": a
    // subject that decides, refuses or stops what paperwork asks for, or writes by letter or
    // text, is an agency or a firm. People pay, send and take things too, so those need "won't"
    // or the paperwork after them; "he" or "she" later in the sentence takes up a person.
    bool agencySubject(std::size_t i, bool unknownWord) const {
        if (words_[i].possessive || i + 1 >= words_.size() || onlyMark(words_[i + 1].gapBefore) != 0) return false;
        if (!words_[i].sentenceStart && !(caseless_ && i == 0)) {
            const auto* before = wordBefore(i);
            if (before == nullptr || !(*before == "but" || *before == "and" || *before == "so" || *before == "because" ||
                                       *before == "then" || *before == "until" || *before == "till" || *before == "cos"))
                return false;
        }
        std::size_t v = i + 1;
        bool negated = false;
        static const WordSet negations = {"won't", "wouldn't", "didn't", "doesn't", "don't", "never", "can't",
                                          "couldn't", "won’t", "didn’t", "doesn’t", "can’t"};
        static const WordSet fillers = {"still", "just", "finally", "also", "then", "already"};
        while (v < words_.size() && v <= i + 3 && onlyMark(words_[v].gapBefore) == 0 &&
               (negations.contains(words_[v].lower) || fillers.contains(words_[v].lower))) {
            negated = negated || negations.contains(words_[v].lower);
            ++v;
        }
        if (v >= words_.size() || onlyMark(words_[v].gapBefore) != 0) return false;
        const auto& verb = words_[v].lower;
        static const WordSet decides = {"rejected", "refused", "declined", "approved", "denied", "cancelled", "canceled",
                                        "froze", "flagged", "suspended", "deducted", "issued", "processed", "reject",
                                        "refuse", "decline", "approve", "deny", "cancel", "suspend", "process"};
        static const WordSet paysOrCovers = {"pay", "cover", "fund", "accept", "process", "approve", "release"};
        // "Velcorp covers some of it", "keeps charging me": what an insurer or a provider does,
        // said in the present of how it always does it.
        static const WordSet provides = {"covers", "charges", "charging", "charged", "bills", "billed", "insures"};
        static const WordSet writes = {"sent", "send", "sends", "texted", "emailed", "posted", "mailed"};
        bool agency = decides.contains(verb) || (negated && paysOrCovers.contains(verb)) ||
                      (provides.contains(verb) && !(verb == "covers" && v + 1 < words_.size() && words_[v + 1].lower == "for"));
        if (!agency && verb == "keeps" && v + 1 < words_.size() && provides.contains(words_[v + 1].lower)) agency = true;
        // "Zarvo cut the phone off", "cut off my payments".
        if (!agency && verb == "cut") {
            for (std::size_t k = v + 1; k < words_.size() && k <= v + 3 && !endsClause(words_[k].gapBefore); ++k)
                agency = agency || words_[k].lower == "off";
        }
        // "Velcorp said I wasn't eligible", "said the claim was closed": a word no list holds
        // saying what a body decides.
        if (!agency && unknownWord && (verb == "said" || verb == "says" || verb == "told")) {
            static const WordSet decided = {"eligible", "ineligible", "entitled", "approved", "rejected", "refused",
                                            "declined", "claim", "application", "payment", "payments", "benefit",
                                            "benefits", "visa", "appointment", "case", "file", "form", "forms"};
            for (std::size_t k = v + 1; k < words_.size() && k <= v + 6 && !endsClause(words_[k].gapBefore); ++k)
                agency = agency || decided.contains(words_[k].base);
        }
        if (!agency && writes.contains(verb)) {
            // Friends text and message too; bodies send notices.
            static const WordSet paperwork = {"sms", "letter", "letters", "notice", "notification", "form", "forms",
                                              "reminder", "bill", "statement"};
            for (std::size_t k = v + 1; k < words_.size() && k <= v + 3 && !endsClause(words_[k].gapBefore); ++k)
                if (paperwork.contains(words_[k].base)) agency = true;
        }
        if (!agency) return false;
        for (std::size_t k = v + 1; k < words_.size() && k <= v + 14; ++k) {
            if (words_[k].sentenceStart) break;
            const auto& word = words_[k].base;
            if (word == "he" || word == "she" || word == "him" || word == "his" || word == "her") return false;
        }
        return true;
    }

    bool inCaselessOrganization(std::size_t k) const {
        for (const auto& [first, last] : caselessOrganizations_)
            if (k >= first && k < last) return true;
        return false;
    }

    // Verbs before a language's name: "I speak X", "learnt X".
    static const WordSet& speakingVerbs() {
        static const WordSet words = {"speak", "speaks", "spoke", "speaking", "understand", "understands",
                                      "understood", "learn", "learning", "learned", "learnt", "fluent"};
        return words;
    }

    // "explained the results in X", "prayed in X": after "in", the language something was
    // said in, when the lists hold the word as no place.
    bool saidIn(std::size_t i) const {
        if (i < 2 || words_[i - 1].lower != "in" || words_[i].possessive) return false;
        static const WordSet saying = {"explained", "explaining", "explain", "explains", "translated", "translate",
                                       "interpreted", "talking", "talked", "talk", "speaking", "spoke", "speak",
                                       "sang", "sing", "prayed", "pray"};
        bool said = false;
        for (std::size_t k = i - 1; k > 0 && k + 6 > i && !said;) {
            --k;
            said = saying.contains(words_[k].lower);
            if (words_[k].sentenceStart) break;
        }
        if (!said) return false;
        const auto* entry = evidenceAt(i).entry;
        return entry == nullptr || !(entry->has(NameGazetteer::town) || entry->has(NameGazetteer::country) ||
                                     entry->has(NameGazetteer::region) || entry->has(NameGazetteer::curatedPersonName));
    }

    bool isLanguageWord(std::size_t k) const {
        if (k >= words_.size() || words_[k].possessive) return false;
        if (nationalities().contains(words_[k].base)) return true;
        const auto* entry = evidenceAt(k).entry;
        return entry != nullptr && entry->has(NameGazetteer::people);
    }

    // "we speak X, with my dad Y, and sometimes Z with friends", "X and samoan": in a
    // sentence about the languages one speaks, a word listed with a language, or set where the
    // next language of the list goes (after a relative or "sometimes", before "with" or "at"),
    // is one too.
    bool languageListed(std::size_t start, std::size_t end) const {
        if (words_[end - 1].possessive) return false;
        // The slot first, by plain comparisons, as this reads every run the tagger decides.
        const auto joined = [&](std::size_t k) { return k < words_.size() && (words_[k].lower == "and" || words_[k].lower == "or"); };
        const bool joinedAfter = joined(end) && end + 1 < words_.size();
        const bool joinedBefore = start >= 2 && joined(start - 1);
        bool opens = false;
        if (start > 0) {
            static const WordSet openers = {"sometimes", "now", "also", "mostly", "only", "and", "but", "small", "little", "some"};
            const auto* next = wordAfter(end);
            opens = (next == nullptr || *next == "with" || *next == "at" || *next == "and" ||
                     onlyMark(words_[end].gapBefore) == u',') &&
                    (openers.contains(words_[start - 1].lower) ||
                     (start >= 2 && (words_[start - 2].lower == "my" || words_[start - 2].lower == "our") &&
                      personNouns().contains(words_[start - 1].base)));
        }
        // "the forms in X and english": "in" and a language joined to the word.
        if (start > 0 && words_[start - 1].lower == "in" && joinedAfter && isLanguageWord(end + 1)) return true;
        if (!joinedAfter && !joinedBefore && !opens) return false;
        bool speaking = false;
        std::size_t from = start;
        for (std::size_t k = start; k > 0 && k + 20 > start && !speaking;) {
            --k;
            speaking = speakingVerbs().contains(words_[k].lower);
            from = k;
            if (words_[k].sentenceStart) break;
        }
        if (!speaking) return false;
        if ((joinedAfter && isLanguageWord(end + 1)) || (joinedBefore && isLanguageWord(start - 2))) return true;
        if (!opens) return false;
        for (std::size_t k = from; k < start; ++k)
            if (isLanguageWord(k)) return true;
        return false;
    }

    // "I speak Velsani", "don't understand Korvish": a language is spoken or understood; "the
    // Velsani one": a capitalised word between "the" and "one" says which.
    bool languageSlot(std::size_t i) const {
        if (words_[i].possessive) return false;
        const auto* before = wordBefore(i);
        if (before != nullptr && onlyMark(words_[i].gapBefore) == 0 && speakingVerbs().contains(*before)) return true;
        if (languageListed(i, i + 1)) return true;
        const auto* after = wordAfter(i + 1);
        return before != nullptr && *before == "the" && after != nullptr && *after == "one" &&
               onlyMark(words_[i + 1].gapBefore) == 0;
    }

    // "they understand X or Y": a word joined to a language just spoken is another one.
    bool languageJoined(std::size_t i) const {
        if (i < 2 || words_[i].possessive || !(words_[i - 1].lower == "and" || words_[i - 1].lower == "or") ||
            onlyMark(words_[i].gapBefore) != 0 || onlyMark(words_[i - 1].gapBefore) != 0 || !words_[i - 2].capitalised)
            return false;
        const auto* before = wordBefore(i - 2);
        return before != nullptr && onlyMark(words_[i - 2].gapBefore) == 0 && speakingVerbs().contains(*before);
    }

    // Whether word k is a language or a people the lists hold, a reviewed given name or not.
    bool listedLanguage(std::size_t k) const {
        if (words_[k].possessive) return false;
        const auto* entry = evidenceAt(k).entry;
        return nationalities().contains(words_[k].base) || (entry != nullptr && entry->has(NameGazetteer::people));
    }

    // "yelled it in Velsani or Korvish", "wrote it in Velsani": after "in" and a verb of the
    // voice or of writing, a language the lists hold, and a word joined to it, is the tongue
    // something was said in, even where a name list has the language as a given name.
    bool voicedIn(std::size_t i) const {
        if (i < 2 || words_[i].possessive) return false;
        std::size_t in = i - 1;
        const bool joined = words_[in].lower == "and" || words_[in].lower == "or";
        if (joined) {
            if (i < 4 || onlyMark(words_[i].gapBefore) != 0 || !listedLanguage(i - 2)) return false;
            in = i - 3;
        } else if (!listedLanguage(i)) {
            return false;
        }
        if (words_[in].lower != "in" || endsClause(words_[in + 1].gapBefore)) return false;
        static const WordSet voicing = {"shouting", "shouted", "shout", "shouts", "yelling", "yelled", "yell",
                                        "screaming", "screamed", "scream", "arguing", "argued", "argue", "chatting",
                                        "chatted", "swearing", "swore", "cursing", "cursed", "whispering",
                                        "whispered", "saying", "said", "says", "wrote", "written", "writing",
                                        "write", "singing", "praying", "talking", "speaking", "explained",
                                        "explaining", "answered", "replied", "asked", "asking"};
        for (std::size_t k = in; k > 0 && k + 6 > in;) {
            if (words_[k].sentenceStart) return false;
            --k;
            if (voicing.contains(words_[k].lower)) return true;
        }
        return false;
    }

    // "my dad is Velsani, my mum is Korvish": what a relative is, said beside what another one
    // is in a language or a people the lists hold, is a people too.
    bool kinIsPeople(std::size_t i) const {
        if (i < 3 || words_[i].possessive || words_[i].allCapitals) return false;
        const auto isKin = [&](std::size_t k) {
            return (words_[k].lower == "is" || words_[k].lower == "was") && onlyMark(words_[k].gapBefore) == 0 &&
                   personNouns().contains(words_[k - 1].lower) && onlyMark(words_[k - 1].gapBefore) == 0 &&
                   (words_[k - 2].lower == "my" || words_[k - 2].lower == "his" || words_[k - 2].lower == "her" ||
                    words_[k - 2].lower == "our" || words_[k - 2].lower == "their");
        };
        // A given name that speech writes so is the relative's own ("my mum is Grace").
        if (!isKin(i - 1) || onlyMark(words_[i].gapBefore) != 0 || nameLike(evidenceAt(i))) return false;
        // The other relative within the same sentence, before or after.
        std::size_t from = i;
        while (from > 0 && from + 12 > i && !words_[from].sentenceStart) --from;
        for (std::size_t k = std::max(from, std::size_t(3)); k < words_.size() && k < i + 12; ++k) {
            if (k > i && words_[k].sentenceStart) break;
            if (k != i && isKin(k - 1) && onlyMark(words_[k].gapBefore) == 0 && listedLanguage(k))
                return true;
        }
        return false;
    }

    // "My Velko's name is Marusa Tenvik": one whose name is then given is somebody's relative
    // said by a word of the family, not a name of its own.
    bool ownerOfGivenName(std::size_t i) const {
        if (!words_[i].possessive || caseless_ || i + 3 >= words_.size()) return false;
        std::size_t k = i + 1;
        if (words_[k].lower == "full" || words_[k].lower == "real" || words_[k].lower == "first") ++k;
        if (k + 2 >= words_.size() || words_[k].lower != "name" || onlyMark(words_[k].gapBefore) != 0) return false;
        if (!(words_[k + 1].lower == "is" || words_[k + 1].lower == "was") || onlyMark(words_[k + 1].gapBefore) != 0)
            return false;
        return words_[k + 2].capitalised && onlyMark(words_[k + 2].gapBefore) == 0;
    }

    // Slots a thing fills and a person does not: given with nothing after it, a quantity of
    // it, or listed with ordinary nouns.
    bool suppliedAsThing(std::size_t start, std::size_t end) const {
        if (caseless_ || words_[end - 1].possessive || onlyMark(words_[start].gapBefore) != 0) return false;
        return givenAlone(start, end) || someOf(start, end) || listedWithBareNoun(start, end);
    }

    // "Mak gave Velto, then", "the nurse gave Velto.": a person given to has what is given after
    // them, so a word closing the clause after "gave" is what is given.
    bool givenAlone(std::size_t start, std::size_t end) const {
        const auto* verb = wordBefore(start);
        static const WordSet giving = {"gave", "give", "gives"};
        if (verb == nullptr || !giving.contains(*verb)) return false;
        if (end >= words_.size() || endsClause(words_[end].gapBefore)) return true;
        if (onlyMark(words_[end].gapBefore) != u',') return false;
        static const WordSet goingOn = {"then", "and", "but", "so", "because", "after", "before"};
        return goingOn.contains(words_[end].lower);
    }

    // "took some Velto and", "some Korvel Stomach Powder": "some" before a name is a quantity of a
    // thing unless a noun of a person follows ("some Tavi woman").
    bool someOf(std::size_t start, std::size_t end) const {
        const auto* some = wordBefore(start);
        if (some == nullptr || *some != "some" || words_[start - 1].capitalised) return false;
        const auto* after = wordAfter(end);
        if (after == nullptr || onlyMark(words_[end].gapBefore) != 0) return true;
        static const WordSet fellows = {"fellow", "fella", "chap", "bloke", "dude", "women", "men", "guys", "person",
                                        "people"};
        return !words_[end].capitalised && !fellows.contains(*after) && !personNouns().contains(*after);
    }

    // "said Velto and water, nothing more", "only pap and Velto, until": a word no list knows, joined
    // by "and" to a bare ordinary noun that is no person, and closing the clause, is a thing too.
    bool listedWithBareNoun(std::size_t start, std::size_t end) const {
        if (end - start != 1 || !evidenceAt(start).unknown) return false;
        const auto bareNoun = [&](std::size_t k) {
            const auto& w = words_[k];
            if (w.capitalised || !w.letters || w.possessive || !evidenceAt(k).common) return false;
            const std::string one = w.lower.ends_with("s") ? w.lower.substr(0, w.lower.size() - 1) : w.lower;
            return !personNouns().contains(w.lower) && !personNouns().contains(one) && !isFunctionWord(w.lower) &&
                   !isDeterminer(w.lower) && !isNonName(w.lower) && !ownerWords().contains(w.lower);
        };
        const auto closes = [&](std::size_t k) {
            return k >= words_.size() || endsClause(words_[k].gapBefore) || onlyMark(words_[k].gapBefore) == u',';
        };
        if (start + 2 < words_.size() && words_[start + 1].lower == "and" && onlyMark(words_[start + 1].gapBefore) == 0 &&
            onlyMark(words_[start + 2].gapBefore) == 0 && bareNoun(start + 2) && closes(start + 3))
            return true;
        return start >= 2 && words_[start - 1].lower == "and" && onlyMark(words_[start - 1].gapBefore) == 0 &&
               bareNoun(start - 2) && closes(end) &&
               !(start >= 3 && (isDeterminer(words_[start - 3].lower) || words_[start - 3].lower == "the"));
    }

    // "the neighbour's Velko ran off", "my buddy's Korvin": after a person named by a role, with
    // "the" or an owner's word before them, a word no reviewed list holds as a name is theirs:
    // an animal, a thing, a brand. Their relatives are said with a kin noun ("my sister's son").
    bool ownedByWhoIsNamedByRole(std::size_t i) const {
        if (i < 2 || words_[i].possessive || evidenceAt(i).curated) return false;
        const auto& owner = words_[i - 1];
        if (!owner.possessive || owner.capitalised || onlyMark(words_[i].gapBefore) != 0 ||
            onlyMark(owner.gapBefore) != 0)
            return false;
        static const WordSet roles = {"neighbour", "neighbor", "landlord", "landlady", "boss", "doctor", "teacher",
                                      "flatmate", "roommate", "housemate", "colleague", "manager", "employer",
                                      "buddy", "mate", "friend", "pal"};
        if (!roles.contains(owner.base)) return false;
        const auto& before = words_[i - 2].lower;
        return before == "the" || ownerWords().contains(before);
    }

    // "me da was out", "Tavita's ma": the short words for a parent, which surnames and the
    // small words of surnames share, are the parent after an owner.
    bool shortParentWordOwned(std::size_t i) const {
        const auto& w = words_[i];
        if (i == 0 || w.possessive || (w.base != "da" && w.base != "ma") || onlyMark(w.gapBefore) != 0) return false;
        const auto& owner = words_[i - 1];
        if (owner.possessive) return true;
        static const WordSet spokenOwners = {"me", "mi", "yer"};
        return (ownerWords().contains(owner.lower) || spokenOwners.contains(owner.lower)) && !owner.capitalised;
    }

    // "the kvta guy asked", "a bank man came": without capitals a noun of a person after "the"
    // or "a" and the word saying which is that noun, not the given name it spells.
    bool caselessPersonNounAfterModifier(std::size_t i) const {
        if (!caseless_ || i < 2 || words_[i].possessive || !personNouns().contains(words_[i].base)) return false;
        const auto& article = words_[i - 2].lower;
        return article == "the" || article == "a" || article == "that" || article == "this";
    }

    // "Lordy have mercy": a bare "have" after one word opening the sentence wishes, as an oath
    // does; a person said there "has".
    static bool pleadsForMercy(const std::string& verb, const std::string* then) {
        return verb == "have" && then != nullptr && (*then == "mercy" || *then == "pity");
    }

    // "sat tight till Korvo Day's over", "after Tavi Night's done": a day or night waited out, its
    // "'s" standing for "is", is a feast however unknown its first word.
    bool feastDayWaitedOut(std::size_t start, std::size_t end) const {
        if (end - start < 2 || !words_[end - 1].possessive) return false;
        const auto& last = words_[end - 1].base;
        if (last != "day" && last != "night" && last != "eve") return false;
        const auto* before = wordBefore(start);
        static const WordSet waitedFor = {"after", "before", "till", "until", "til", "since"};
        if (before == nullptr || !waitedFor.contains(*before)) return false;
        const auto* next = wordAfter(end);
        static const WordSet state = {"over", "done", "finished", "gone", "past", "here", "through", "out"};
        return next == nullptr || state.contains(*next);
    }

    // "and sometimes Velto", "or occasionally Brakko": the joint before a word saying how often.
    std::size_t beforeHowOften(std::size_t k) const {
        static const WordSet often = {"sometimes", "occasionally", "usually", "often", "also", "maybe"};
        if (k < 2 || !often.contains(words_[k].lower) || onlyMark(words_[k].gapBefore) != 0) return k;
        return k - 1;
    }

    // "gives her Velto after meals and then Brakko at noon", "Velto or Brakko for him": a word
    // joined by "and", "or" or "then" to a medicine just taken, that does nothing itself, is
    // another one. A given name that speech writes so may be somebody taken along.
    bool takenAlongWithMedicine(std::size_t i) const {
        if (i < 2 || words_[i].possessive || words_[i].allCapitals || caseless_) return false;
        std::size_t joint = i - 1;
        if (words_[joint].lower == "then" && words_[joint - 1].lower == "and" && onlyMark(words_[joint].gapBefore) == 0)
            --joint;
        joint = beforeHowOften(joint);
        const auto& word = words_[joint].lower;
        if (!(word == "and" || word == "or" || word == "then") || onlyMark(words_[i].gapBefore) != 0) return false;
        const auto* after = wordAfter(i + 1);
        static const WordSet idle = {"at", "for", "and", "or", "in", "every", "twice", "once", "too", "also",
                                     "before", "after", "with", "now", "only", "when", "if"};
        // "then Vesk, the carer", "and Tesni at Korvo House": somebody set apart or placed.
        if (after != nullptr && (onlyMark(words_[i + 1].gapBefore) != 0 || !idle.contains(*after) ||
                                 (i + 2 < words_.size() && words_[i + 2].capitalised && words_[i + 2].lower != "i")))
            return false;
        if (nameLike(evidenceAt(i))) return false;
        for (std::size_t k = joint; k > 0 && k + 8 > joint; --k) {
            if (endsClause(words_[k].gapBefore)) return false;
            const auto& w = words_[k - 1];
            if (w.capitalised && !w.allCapitals && !w.sentenceStart && !w.possessive && tags_[k - 1] == NLTag::otherWord &&
                medicineUse(k - 1))
                return true;
        }
        return false;
    }

    // "drinking Velto", "eating, uh, Brakko mostly": what is eaten, drunk or smoked.
    bool consumed(std::size_t i) const {
        // "Ate Mirela": a kin title that is a verb's form too.
        if (words_[i].possessive || titleBefore(i)) return false;
        static const WordSet eating = {"eat", "eats", "eating", "ate", "drink", "drinks", "drinking", "drank",
                                       "smoke", "smokes", "smoking", "smoked", "chew", "chewing", "chewed", "sip",
                                       "sipping"};
        for (std::size_t k = i; k > 0 && k + 3 > i; --k) {
            if (endsClause(words_[k].gapBefore)) return false;
            const auto& word = words_[k - 1].lower;
            if (eating.contains(word)) return !words_[k - 1].capitalised && !(caseless_ && k == 1);
            if (!(word == "um" || word == "uh" || word == "some" || word == "the" || word == "a" || word == "more" ||
                  word == "only" || word == "just" || word == "like"))
                return false;
        }
        return false;
    }

    // Whether word k counts: a number's word ("fifty", "twenty-eight") or digits.
    bool countsSomething(std::size_t k) const {
        const auto& word = words_[k].lower;
        if (!word.empty() && std::all_of(word.begin(), word.end(), [](char c) { return c >= '0' && c <= '9'; })) return true;
        const auto hyphen = word.find('-');
        return isNumberWord(hyphen == std::string::npos ? word : word.substr(hyphen + 1)) || word == "one";
    }

    // "R for Rodrigo", "B as in Bravo": the word that spells a letter out.
    bool spellingWord(std::size_t i) const {
        const auto* before = wordBefore(i);
        if (before == nullptr || words_[i].possessive) return false;
        std::size_t letter = i - 1;
        if (*before == "in" && i >= 3 && words_[i - 2].lower == "as") letter = i - 3;
        else if (*before == "for" && i >= 2) letter = i - 2;
        else return false;
        return words_[letter].text.size() == 1 && words_[letter].letters && words_[letter].capitalised &&
               onlyMark(words_[letter + 1].gapBefore) == 0;
    }

    // "ward K", "block B", "plan B": a letter after an ordinary noun marks which one.
    bool letterOfAThing(std::size_t i) const {
        const auto& w = words_[i];
        if (w.text.size() != 1 || !w.letters || i == 0 || onlyMark(w.gapBefore) != 0) return false;
        const auto& noun = words_[i - 1];
        if (noun.capitalised || !noun.letters || noun.possessive || isFunctionWord(noun.lower) || isDeterminer(noun.lower))
            return false;
        const auto& e = evidenceAt(i - 1);
        return e.common && !e.nonName && !isPersonCueBefore(noun.lower) && !roleNouns().contains(noun.base) &&
               !titles().contains(noun.base) && !organizationPrepositions(noun.lower) && !personWordsBefore().contains(noun.lower);
    }

    // "We watched Velto with the kids", "watching Zarvo every night": what is watched on a
    // screen; somebody watched does something ("watched Tavita leave").
    bool watchedShow(std::size_t i) const {
        const auto* before = wordBefore(i);
        if (before == nullptr || words_[i].possessive || onlyMark(words_[i].gapBefore) != 0) return false;
        if (!isWatchVerb(*before)) return false;
        if (i + 1 >= words_.size() || endsClause(words_[i + 1].gapBefore) || onlyMark(words_[i + 1].gapBefore) == u',')
            return true;
        const auto& next = words_[i + 1].lower;
        return next == "with" || next == "every" || next == "on" || next == "and" || next == "all" || next == "at" ||
               next == "in" || next == "together" || next == "again";
    }

    // A word opening a wish or an oath with a verb in its bare form, which no person takes
    // ("X forbid", "X help us", "X rest her soul"): somebody acting would take "helps".
    bool exclamation(std::size_t i) const {
        if (!words_[i].sentenceStart && !(caseless_ && i == 0)) return false;
        const auto* verb = wordAfter(i + 1);
        if (verb == nullptr) return false;
        static const WordSet wishes = {"help", "forbid", "bless", "save", "rest", "keep", "grant", "preserve",
                                       "willing", "protect", "spare", "defend"};
        const auto* then = wordAfter(i + 2);
        if (pleadsForMercy(*verb, then)) return true;
        if (!wishes.contains(*verb)) return false;
        return then == nullptr || isDeterminer(*then) || *then == "us" || *then == "me" || *then == "him" ||
               *then == "them" || *then == "you" || *then == "it" || *then == "the";
    }

    // "Heaven knows why, but", "Goodness knows how.": an ordinary word opening a sentence that
    // knows what nobody does, the question word ending the clause. "Knows" is otherwise a
    // person's verb ("Grace knows why she left").
    bool knowsWhatNobodyDoes(std::size_t i) const {
        if (!words_[i].sentenceStart && !(caseless_ && i == 0)) return false;
        const auto* verb = wordAfter(i + 1);
        const auto* then = wordAfter(i + 2);
        if (verb == nullptr || *verb != "knows" || then == nullptr) return false;
        static const WordSet questions = {"why", "what", "how", "where", "when", "who", "whether", "if"};
        const auto& e = evidenceAt(i);
        // An ordinary word that speech writes in lower case and that no reviewed list holds as
        // a given name is no name before a whole clause either ("X knows how we managed").
        const bool lowerCaseInSpeech = e.entry != nullptr && e.entry->spokenCount >= 1000 && !e.curated &&
                                       !e.entry->has(NameGazetteer::spokenCapitalised);
        return e.common && questions.contains(*then) &&
               (lowerCaseInSpeech || i + 3 >= words_.size() || endsClause(words_[i + 3].gapBefore) ||
                onlyMark(words_[i + 3].gapBefore) == u',');
    }

    // "Matron Sahib wrote it", "sergeant saab": a word of address said after a title, where a name
    // would stand, is the title's honour, not a name.
    bool honourAfterTitle(std::size_t i) const {
        return titleBefore(i) && !words_[i].possessive && isHonorificAfterName(words_[i].lower);
    }

    // "Velomi, Sefo, will you sign", "Korvala, Tavake, so please": a word no list knows that
    // opens the sentence before a name set off by commas, and then words said to the listener,
    // is a greeting or thanks said to the one named, not a name listed with theirs.
    bool greetsWhoIsAddressed(std::size_t i) const {
        if (!evidenceAt(i).unknown || i + 2 >= words_.size() || !words_[i + 1].capitalised ||
            words_[i + 1].possessive || onlyMark(words_[i + 1].gapBefore) != u',' ||
            onlyMark(words_[i + 2].gapBefore) != u',')
            return false;
        for (std::size_t k = i + 2; k < words_.size() && k < i + 10 && !endsClause(words_[k].gapBefore); ++k) {
            const auto& word = words_[k].lower;
            if (word == "you" || word == "ye" || word == "please") return true;
        }
        return false;
    }

    // "the guard said, X, wait", "he says, X, eat up", "she said, yeah, okay, X, we're":
    // a word no list knows, set off by commas where reported words open, is a call, a greeting
    // or a word of address in the speaker's own language. A name said so is in the lists or
    // said again elsewhere.
    bool addressedAfterSaying(std::size_t i) const {
        if (caseless_ || words_[i].possessive || i < 2 || i + 1 >= words_.size()) return false;
        // "shouted, 'X, hands up'": the quotation's mark may open the reported words.
        const auto& gap = words_[i].gapBefore;
        const bool quoted = gap.size() >= 2 && gap.front() == u',' &&
                            (gap.back() == u'\'' || gap.back() == u'\u2018') && onlyMark(gap.substr(1, gap.size() - 2)) == 0;
        if ((onlyMark(gap) != u',' && !quoted) || onlyMark(words_[i + 1].gapBefore) != u',') return false;
        // "asked, Officer, is it far": a word of address of English is one there too, named elsewhere or not.
        const auto& base = words_[i].base;
        const bool addressWord = isAddressWord(base) || personNouns().contains(base);
        if (!addressWord && (!evidenceAt(i).unknown || namedElsewhere(i))) return false;
        static const WordSet saying = {"said", "says", "say", "saying", "asked", "asks", "replied", "shouted", "goes"};
        // Answers said first ("yeah, okay", "well") may stand between; "keep still, X" asks X.
        static const WordSet answers = {"no", "yes", "yeah", "okay", "ok", "oh", "ah", "eh", "well", "right"};
        for (std::size_t k = i; k > 0 && k + 4 > i; --k) {
            const auto& previous = words_[k - 1];
            if (endsClause(words_[k].gapBefore) || previous.capitalised || !previous.letters) return false;
            if (saying.contains(previous.lower)) return onlyMark(words_[k].gapBefore) == u',' || (k == i && quoted);
            // "I tell her, X, the bus is late": the one told, then what is told.
            if (k == i && k >= 2 && (previous.lower == "him" || previous.lower == "her" || previous.lower == "them") &&
                onlyMark(previous.gapBefore) == 0 &&
                (words_[k - 2].lower == "tell" || words_[k - 2].lower == "told" || words_[k - 2].lower == "tells"))
                return true;
            if (!answers.contains(previous.lower)) return false;
        }
        return false;
    }

    // "no more X this week", "take only X", "rubbed X into the skin", "sells us X":
    // what is stopped, given alone, rubbed on or sold is a remedy or a thing, not a person.
    bool remedyFrame(std::size_t i) const {
        if (words_[i].possessive || onlyMark(words_[i].gapBefore) != 0) return false;
        const auto* before = wordBefore(i);
        const auto* two = wordBefore(i, 2);
        if (before == nullptr || two == nullptr || onlyMark(words_[i - 1].gapBefore) != 0) return false;
        const bool listed = evidenceAt(i).curated;
        if (*before == "more" && *two == "no") return !listed;
        static const WordSet giving = {"give", "gave", "giving", "gives", "take", "took", "taking", "takes"};
        if (*before == "only" && giving.contains(*two)) return !listed;
        static const WordSet selling = {"sold", "sell", "sells", "selling"};
        if ((*before == "me" || *before == "us" || *before == "him" || *before == "her") && selling.contains(*two))
            return !listed;
        static const WordSet applying = {"rub", "rubs", "rubbed", "rubbing", "apply", "applies", "applied", "applying"};
        const auto* after = wordAfter(i + 1);
        return applying.contains(*before) && after != nullptr && onlyMark(words_[i + 1].gapBefore) == 0 &&
               (*after == "on" || *after == "into" || *after == "onto" || *after == "over");
    }

    // "gave the kids Zelbo", "brought me Vantrix and": after a verb of handing over and the one
    // it goes to, the next word is what is handed over. A word the reviewed list holds, or one
    // said with more of a name after it, stays a person.
    bool handedOverThing(std::size_t i) const {
        if (words_[i].possessive || evidenceAt(i).curated || onlyMark(words_[i].gapBefore) != 0 || i < 2) return false;
        std::size_t verb = i - 1;
        if (onlyMark(words_[verb].gapBefore) != 0) return false;
        static const WordSet receivers = {"me", "us", "him", "her", "them"};
        const auto& receiver = words_[verb].lower;
        if (!receivers.contains(receiver)) {
            if (!(isKinPlural(words_[verb].base) || personNouns().contains(words_[verb].base)) || verb < 2) return false;
            --verb;
            const auto& owner = words_[verb].lower;
            if (onlyMark(words_[verb + 1].gapBefore) != 0 ||
                !(owner == "the" || owner == "my" || owner == "our" || owner == "his" || owner == "her" ||
                  owner == "their" || owner == "your"))
                return false;
        }
        if (verb < 1 || onlyMark(words_[verb].gapBefore) != 0) return false;
        static const WordSet handing = {"gave", "give", "gives", "giving", "brought", "bring", "brings", "bringing",
                                        "bought", "buy", "buys", "buying", "handed", "hand", "fed", "feed"};
        if (!handing.contains(words_[verb - 1].lower)) return false;
        return i + 1 >= words_.size() || onlyMark(words_[i + 1].gapBefore) != 0 || !words_[i + 1].capitalised;
    }

    // "we sell Plovix at the stall": what is sold is a thing; "sold Tavita the car" sells to one.
    bool soldThing(std::size_t i) const {
        if (words_[i].possessive || evidenceAt(i).curated || onlyMark(words_[i].gapBefore) != 0) return false;
        static const WordSet selling = {"sell", "sells", "selling", "sold"};
        const auto* before = wordBefore(i);
        if (before == nullptr || !selling.contains(*before)) return false;
        const auto* after = wordAfter(i + 1);
        if (after == nullptr || onlyMark(words_[i + 1].gapBefore) != 0) return true;
        return !words_[i + 1].capitalised && !isDeterminer(*after) && *after != "the" && *after != "a" &&
               *after != "an" && *after != "some" && !isNumberWord(*after) && *after != "one";
    }

    // "Korvo n Tavi", "Velt 'n Brak": two capitalised words joined by a bare "n" name a shop, a
    // brand or a card, not a person.
    bool brandJoinedByN(std::size_t i) const {
        if (i < 2 || !words_[i - 2].capitalised || onlyMark(words_[i - 1].gapBefore) == u',') return false;
        const auto& joint = words_[i - 1].lower;
        return joint == "n" || joint == "'n" || joint == "\u2019n";
    }

    // "X Friday", "left on X Monday": a word before a day of the week names that day.
    bool namesWeekday(std::size_t i) const {
        if (words_[i].possessive || i + 1 >= words_.size() || !words_[i + 1].capitalised ||
            onlyMark(words_[i + 1].gapBefore) != 0)
            return false;
        const WordSet& days = weekdays();
        return days.contains(words_[i + 1].lower);
    }

    // "since X at least", "till X ends", "away for X at least", "their last X there", "the
    // season of X": a day or a season waited for, lasting, had for the first time or a time is
    // named by, when no reviewed list or dictionary has the word.
    bool feastTime(std::size_t i) const {
        const auto& e = evidenceAt(i);
        if (words_[i].possessive || e.curated || e.common || onlyMark(words_[i].gapBefore) != 0) return false;
        const auto* before = wordBefore(i);
        // "all the week of X", "that season of X": a time named by what falls in it.
        if (const auto* unit = wordBefore(i, 2); before != nullptr && *before == "of" && unit != nullptr &&
                                                 (*unit == "month" || *unit == "week" || *unit == "season"))
            return true;
        const auto* next = wordAfter(i + 1);
        if (before == nullptr || next == nullptr || onlyMark(words_[i + 1].gapBefore) != 0) return false;
        const auto* then = wordAfter(i + 2);
        const bool clauseEnds = i + 2 >= words_.size() || endsClause(words_[i + 2].gapBefore) ||
                                onlyMark(words_[i + 2].gapBefore) == u',';
        if ((waitedForWords().contains(*before) || *before == "for") && *next == "at" && then != nullptr &&
            *then == "least")
            return true;
        static const WordSet lasting = {"finishes", "finished", "ends", "ended", "begins", "began", "starts"};
        if (waitedForWords().contains(*before) && lasting.contains(*next) && clauseEnds) return true;
        const auto* owner = wordBefore(i, 2);
        return (*before == "first" || *before == "last") && owner != nullptr &&
               (*owner == "our" || *owner == "my" || *owner == "their" || *owner == "your") &&
               (*next == "here" || *next == "there" || *next == "together" || *next == "in" || *next == "at");
    }

    // What a medicine is said with: "take Eliquis", "prescribed Tramal", "Syndopa twice daily",
    // "a course of Augmentin". Only for words no list knows: "take Anna home" stays a name.
    bool medicineUse(std::size_t i) const {
        const auto* before = wordBefore(i);
        const auto* after = wordAfter(i + 1);
        if (before != nullptr) {
            // "took Oyelaran to school": somebody taken somewhere.
            static const WordSet whereTo = {"to", "home", "with", "out", "back", "round", "around", "along", "into",
                                            "over", "aside", "in", "away", "up", "down"};
            if (medicineVerbs().contains(*before) && (after == nullptr || !whereTo.contains(*after))) return true;
            // "should start Velto.": what is started, ending the clause, is a treatment.
            if ((*before == "start" || *before == "started" || *before == "starting") &&
                (i + 1 >= words_.size() || endsClause(words_[i + 1].gapBefore)))
                return true;
            const auto* two = wordBefore(i, 2);
            if (two != nullptr && *before == "of" && doseNouns().contains(*two)) return true;
            if (two != nullptr && (*before == "me" || *before == "him" || *before == "her" || *before == "us") &&
                (*two == "gave" || *two == "give" || *two == "gives" || *two == "giving" || *two == "prescribed"))
                return true;
            // "switched me to X", "changed her onto X": one medicine for another.
            if (two != nullptr && (*before == "to" || *before == "onto") &&
                (*two == "me" || *two == "him" || *two == "her" || *two == "us" || *two == "them")) {
                static const WordSet switches = {"switched", "switch", "switching", "changed", "change",
                                                 "swapped", "swap", "upped", "increased"};
                const auto* verb = wordBefore(i, 3);
                if (verb != nullptr && switches.contains(*verb)) return true;
            }
        }
        if (after != nullptr) {
            if (doseNouns().contains(*after) || *after == "daily" || *after == "twice") return true;
            if (medicineForm(i)) return true;
            // "only X for the fever", "X for my pain": what a medicine is taken against.
            if (*after == "for" && !evidenceAt(i).curated) {
                std::size_t k = i + 2;
                if (wordAfter(k) != nullptr && (isDeterminer(*wordAfter(k)) || *wordAfter(k) == "the")) ++k;
                static const WordSet complaints = {"pain", "pains", "fever", "cough", "cold", "flu", "headache",
                                                   "headaches", "infection", "nausea", "allergy", "allergies", "sleep",
                                                   "swelling", "sugar", "pressure", "anxiety", "depression"};
                if (const auto* what = wordAfter(k); what != nullptr && (complaints.contains(*what) || isConditionWord(*what)))
                    return true;
            }
            // "Panadol I take", "na Panadol I dey take": the medicine as the topic, its taker and
            // the verb after it; not "Anna I took to school".
            // "Shaz, I know, I'll take it" is somebody spoken to: no comma inside the topic's clause.
            // "From Velmark we took a taxi": after a place's preposition the word is where from.
            const auto* placed = wordBefore(i);
            if ((*after == "i" || *after == "we" || *after == "she" || *after == "he" || *after == "they") &&
                onlyMark(words_[i + 1].gapBefore) != u',' &&
                !(placed != nullptr && (*placed == "from" || *placed == "in" || *placed == "near"))) {
                for (std::size_t k = i + 2; k < i + 5 && wordAfter(k) != nullptr && onlyMark(words_[k].gapBefore) != u','; ++k) {
                    if (!medicineVerbs().contains(*wordAfter(k))) continue;
                    const auto* then = wordAfter(k + 1);
                    static const WordSet whereTo = {"to", "home", "with", "out", "back", "along", "into", "away"};
                    return then == nullptr || !whereTo.contains(*then);
                }
            }
            // "Syndopa three times daily", "Dolo six fifty tablets": a dose after a strength.
            std::size_t k = i + 1;
            while (k < i + 4 && wordAfter(k) != nullptr && (isNumberWord(*wordAfter(k)) || words_[k].lower == "fifty" ||
                                                             (!words_[k].letters && !words_[k].text.empty())))
                ++k;
            if (k > i + 1 && wordAfter(k) != nullptr &&
                (*wordAfter(k) == "times" || doseNouns().contains(*wordAfter(k))))
                return true;
        }
        return false;
    }

    // A run of words that no reviewed list holds as given names standing where things do:
    // "buy X and Y", "took X Y to", "X Y, two tablets", "a X Y course", "before X-Y, um".
    bool thingRun(std::size_t start, std::size_t end) const {
        if (const auto* article = wordBefore(start); article != nullptr && (*article == "a" || *article == "an")) {
            // "a Te Reo course": whatever the words, what one studies.
            static const WordSet learning = {"course", "class", "classes", "lesson", "lessons", "exam", "test", "tutor"};
            const auto* noun = wordAfter(end);
            if (noun != nullptr && !words_[end].capitalised && learning.contains(*noun)) return true;
        }
        for (std::size_t k = start; k < end; ++k) {
            if (isConnector(k)) continue;
            const auto& e = evidenceAt(k);
            if (e.curated || words_[k].possessive || words_[k].allCapitals) return false;
        }
        const auto* before = wordBefore(start);
        const auto* after = wordAfter(end);
        if (countedOrBought(start)) return true;
        if (before != nullptr && medicineVerbs().contains(*before)) {
            static const WordSet whereTo = {"to", "home", "with", "out", "back", "along", "into", "away"};
            if (after == nullptr || !whereTo.contains(*after)) return true;
        }
        // A dose after a strength: "X Y, two tablets".
        std::size_t k = end;
        while (k < end + 3 && k < words_.size() && !endsClause(words_[k].gapBefore) && isNumberWord(words_[k].lower)) ++k;
        if (k > end && k < words_.size() && !endsClause(words_[k].gapBefore) &&
            (doseNouns().contains(words_[k].lower) || words_[k].lower == "times"))
            return true;
        // A feast waited for, its words joined by hyphens.
        if (before != nullptr && (*before == "after" || *before == "before" || *before == "during" || *before == "till" ||
                                  *before == "until" || *before == "since")) {
            bool hyphens = true;
            for (std::size_t n = start + 1; n < end; ++n) hyphens = hyphens && isBareHyphen(words_[n].gapBefore);
            if (hyphens && (end >= words_.size() || endsClause(words_[end].gapBefore) || onlyMark(words_[end].gapBefore) == u','))
                return true;
        }
        return false;
    }

    // "giving X as prescribed", "some X fruit salts": what is given as prescribed, or a form of
    // medicine after an ordinary word saying what it is for.
    bool medicineForm(std::size_t i) const {
        const auto* after = wordAfter(i + 1);
        const auto* then = wordAfter(i + 2);
        if (after == nullptr || then == nullptr || words_[i].possessive) return false;
        if (*after == "as" && (*then == "prescribed" || *then == "directed")) return true;
        return doseNouns().contains(*then) && onlyMark(words_[i + 1].gapBefore) == 0 && evidenceAt(i + 1).common &&
               !nameLike(evidenceAt(i + 1)) && !isFunctionWord(*after) && !isDeterminer(*after) && !isNonName(*after) &&
               !isNumberWord(*after);
    }

    // "rubs on the X", "applied the X": what is rubbed or put on is a balm or a cream.
    bool rubbedOn(std::size_t i) const {
        if (!theBefore(i) || words_[i].possessive) return false;
        static const WordSet applying = {"rub", "rubs", "rubbed", "rubbing", "apply", "applies", "applied",
                                         "applying", "spray", "sprays", "sprayed", "spraying", "massage",
                                         "massaged", "massaging"};
        const auto* verb = wordBefore(i, 2);
        if (verb == nullptr) return false;
        if (applying.contains(*verb)) return true;
        const auto* three = wordBefore(i, 3);
        return (*verb == "on" || *verb == "in") && three != nullptr && applying.contains(*three);
    }

    // "she's on the X", "he was on X and Y": what somebody is on is a medicine, a scheme or a
    // service, with "the" or without it.
    bool onMedicine(std::size_t i) const {
        const std::size_t gap = theBefore(i) ? 1 : 0;
        const auto* on = wordBefore(i, gap + 1);
        if (on == nullptr || *on != "on" || words_[i].possessive || evidenceAt(i).curated) return false;
        if (gap == 0 && onlyMark(words_[i].gapBefore) != 0) return false;
        static const WordSet being = {"i'm", "i’m", "im", "he's", "she's", "he’s", "she’s", "was", "been",
                                      "is", "are", "we're", "they're", "be", "stay", "stayed", "still"};
        const auto* who = wordBefore(i, gap + 2);
        return who != nullptr && being.contains(*who);
    }

    // Slots where people do not stand: counted ("took two X"), bought ("go and buy X"), given
    // with a strength and no unit of money after it ("gave X six fifty and"), or taken after
    // "the" ("take the X after food").
    bool countedOrBought(std::size_t i) const {
        const auto* before = wordBefore(i);
        if (before == nullptr) return false;
        if (*before == "per") return true;  // "as per X": a paper or a scheme gone by
        const auto* two = wordBefore(i, 2);
        if (isNumberWord(*before) && *before != "one" && !words_[i - 1].capitalised) {
            // "at six Tavita rang", "by nine": a time, not a count.
            static const WordSet times = {"at", "by", "about", "around", "till", "until", "after", "before", "since",
                                          "past", "to"};
            return two == nullptr || !times.contains(*two);
        }
        static const WordSet buying = {"buy", "buys", "bought", "buying", "order", "ordered", "purchase", "purchased"};
        if (buying.contains(*before)) {
            const auto* after = wordAfter(i + 1);
            return after == nullptr || !(isDeterminer(*after) || *after == "a" || *after == "an" || *after == "some" ||
                                         *after == "the" || *after == "lunch" || *after == "dinner");
        }
        if (*before == "the" && two != nullptr &&
            (medicineVerbs().contains(*two) || *two == "use" || *two == "used" || *two == "using"))
            return true;
        static const WordSet giving = {"gave", "give", "given", "gives", "giving"};
        if (giving.contains(*before)) {
            std::size_t k = i + 1;
            while (k < words_.size() && k < i + 5 && !endsClause(words_[k].gapBefore) && onlyMark(words_[k].gapBefore) != u',' &&
                   isNumberWord(words_[k].lower))
                ++k;
            if (k == i + 1) return false;
            const auto* then = wordAfter(k);
            return then == nullptr || onlyMark(words_[k].gapBefore) == u',' || *then == "and" || *then == "after" ||
                   *then == "twice" || *then == "for" || doseNouns().contains(*then);
        }
        return false;
    }

    bool coversCosts(std::size_t start, std::size_t end) const {
        std::size_t k = end;
        static const WordSet modals = {"would", "will", "should", "might", "can", "could", "may", "doesn't", "didn't",
                                       "won't", "does", "did"};
        if (wordAfter(k) != nullptr && modals.contains(*wordAfter(k))) ++k;
        const auto* verb = wordAfter(k);
        if (verb == nullptr || !(*verb == "cover" || *verb == "covers" || *verb == "covered")) return false;
        for (std::size_t n = start; n < end; ++n) {
            const auto& e = evidenceAt(n);
            if (!(e.common || (e.proper && !e.person)) || nameLike(e)) return false;
        }
        return true;
    }

    // "they said it's Zendorf's", "it might be Zendorf's, or", "probably Kessler-Brandt, from":
    // a possessive, or two names joined by a hyphen, standing alone as what something is said or
    // guessed to be is a condition named after somebody. "It's Anna's" stays a person's.
    bool diagnosis(std::size_t start, std::size_t end) const {
        const bool hyphenated = end - start == 2 && isBareHyphen(words_[start + 1].gapBefore);
        if (!(words_[end - 1].possessive && (end - start == 1 || hyphenated)) && !hyphenated) return false;
        // Without punctuation the words that go on about a condition: "it's zendorf's not just a
        // bug", "it's zendorf's early stage".
        static const WordSet goingOn = {"not", "early", "late", "stage", "type", "again"};
        // "with the X's flaring": a condition doing what conditions do.
        const bool flaring = end < words_.size() && words_[end].lower.size() > 5 && words_[end].lower.ends_with("ing");
        if (end < words_.size() && !endsClause(words_[end].gapBefore) && onlyMark(words_[end].gapBefore) != u',' &&
            !isFunctionWord(words_[end].lower) && !goingOn.contains(words_[end].lower) && !flaring)
            return false;
        static const WordSet hedges = {"maybe", "probably", "possibly", "likely", "perhaps", "definitely"};
        // "with the X's", "no X's, and": a possessive standing alone after an article or "no" is
        // a condition's eponym, unless a given name's ("at the X's" is a shop or a home).
        const bool alone = words_[end - 1].possessive && end - start == 1 && !nameLike(evidenceAt(start));
        std::size_t k = start;
        // "just Raynaud's", "just the X's": limiting words and the article before what it is.
        while (k > 0 && k + 3 > start && !endsClause(words_[k].gapBefore) &&
               (words_[k - 1].lower == "just" || words_[k - 1].lower == "only" || words_[k - 1].lower == "the" ||
                words_[k - 1].lower == "no")) {
            const auto& word = words_[k - 1].lower;
            --k;
            if (!alone || !(word == "the" || word == "no")) continue;
            const auto* preposition = wordBefore(k);
            if (!(preposition != nullptr && (*preposition == "at" || *preposition == "to" || *preposition == "from")))
                return true;
        }
        static const WordSet saying = {"said", "says", "thinks", "thought", "reckons", "reckoned", "suspects",
                                       "confirmed", "told", "doctor", "consultant", "diagnosis"};
        // "it is, um, X-Y": a filler between the copula and what it is.
        while (k > 0 && k + 4 > start && (words_[k - 1].lower == "um" || words_[k - 1].lower == "uh" ||
                                          words_[k - 1].lower == "er") && !endsClause(words_[k].gapBefore))
            --k;
        const auto* before = wordBefore(k);
        if (before != nullptr && hedges.contains(*before)) return true;
        if (before != nullptr && *before == "be") {
            const auto* modal = wordBefore(k, 2);
            return modal != nullptr && (*modal == "might" || *modal == "could" || *modal == "may" || *modal == "must");
        }
        const bool copula = before != nullptr && (*before == "it's" || *before == "it’s" || *before == "is" ||
                                                  (*before == "was" && wordBefore(k, 2) != nullptr && *wordBefore(k, 2) == "it"));
        if (!copula) return false;
        for (std::size_t n = 2; n <= 5; ++n) {
            const auto* word = wordBefore(k, n);
            if (word == nullptr) break;
            if (saying.contains(*word)) return true;
        }
        return !nameLike(evidenceAt(start));
    }

    // A run followed by "and" or "or" and a lower-case word of a thing: one no list knows, as
    // medicines and other terms are ("Kolvo-Fizz and omeprazole"), or after what gives a medicine
    // any ordinary noun that names nobody.
    bool listedWithThing(std::size_t start, std::size_t end) const {
        const auto* joint = wordAfter(end);
        if (joint == nullptr || !(*joint == "and" || *joint == "or") || end + 1 >= words_.size()) return false;
        std::size_t at = end + 1;
        // "X and some injection": a quantity word before the thing.
        const bool some = words_[at].lower == "some" && at + 1 < words_.size() && onlyMark(words_[at + 1].gapBefore) == 0;
        if (some) ++at;
        const auto& thing = words_[at];
        if (thing.capitalised || !thing.letters || thing.base.size() < 4 || endsClause(thing.gapBefore) ||
            onlyMark(thing.gapBefore) != 0)
            return false;
        const auto& e = evidenceAt(at);
        if (some && evidenceAt(start).entry == nullptr && e.common && !e.person && !personNouns().contains(thing.base) &&
            !roleNouns().contains(thing.base) && !personNouns().contains(thing.base.substr(0, thing.base.size() - 1)))
            return true;
        if (e.nonName || isNonName(thing.base)) return false;
        if (e.entry == nullptr && !caseless_) return true;
        return medicineUse(start) && (e.entry == nullptr || (e.common && !e.person)) &&
               !personNouns().contains(thing.base) && !roleNouns().contains(thing.base) && !isPossessedNoun(thing.base);
    }

    // "on Panadol and Endone", "gave me Panadol Extra and Amatem": one more in a list of things.
    bool listedAfterThing(std::size_t i, int depth) const {
        // "on Tylenol and, uh, X": a filler after the "and" leaves the list as it is.
        const std::size_t at = i > 2 && (words_[i - 1].lower == "uh" || words_[i - 1].lower == "um") ? i - 1 : i;
        const auto* joint = wordBefore(at);
        if (joint == nullptr || !(*joint == "and" || *joint == "or") || at < 2 || depth > 2) return false;
        // "took some herbal tea and X": a word no list knows after a lower-case thing taken.
        if (!words_[at - 2].capitalised && words_[at - 2].letters && evidenceAt(i).entry == nullptr &&
            !personNouns().contains(words_[at - 2].base)) {
            for (std::size_t k = at - 2; k > 0 && k + 4 >= at; --k) {
                if (endsClause(words_[k].gapBefore) || onlyMark(words_[k].gapBefore) == u',') break;
                if (medicineVerbs().contains(words_[k - 1].lower)) return true;
            }
        }
        std::size_t first = at - 2;
        while (first > 0 && words_[first].capitalised && !words_[first].sentenceStart && words_[first - 1].capitalised &&
               joins(words_[first].gapBefore))
            --first;
        if (!words_[first].capitalised || words_[first].sentenceStart) return false;
        const auto& firstEvidence = evidenceAt(first);
        // A proper noun of the dictionary that is no name or place counts too ("on Tylenol").
        const bool unknownFirst = firstEvidence.entry == nullptr ||
                                  !(firstEvidence.person || firstEvidence.entry->has(NameGazetteer::town) ||
                                    firstEvidence.entry->has(NameGazetteer::country) ||
                                    firstEvidence.entry->has(NameGazetteer::region) || firstEvidence.common);
        return unknownFirst && (medicineUse(first) || countedOrBought(first) || listedAfterThing(first, depth + 1) ||
                                (first > 0 && wordBefore(first) != nullptr &&
                                 (*wordBefore(first) == "on" || *wordBefore(first) == "use" || *wordBefore(first) == "using")));
    }

    // An acronym: an organisation ("the RMT", "joined ACORN") unless it names a thing ("an ISA",
    // "my PIN", "diagnosed with ADHD") or a stretch of capitals is shouted.
    // "sickle cell, SS", "my genotype is AS": the letters of a blood genotype, said where the
    // talk is of it.
    bool bloodGenotype(std::size_t i) const {
        static const WordSet genotypes = {"aa", "as", "ss", "ac", "sc", "cc"};
        if (!genotypes.contains(words_[i].base)) return false;
        const std::size_t from = i >= 8 ? i - 8 : 0;
        for (std::size_t k = from; k < words_.size() && k <= i + 8; ++k) {
            const auto& base = words_[k].base;
            if (base == "genotype" || base == "genotypes" || base == "sickle" || base == "sickler" || base == "sicklers")
                return true;
        }
        return false;
    }

    void decideAcronym(std::size_t i, const Evidence& e) {
        const auto& w = words_[i];
        const auto shouted = [&](std::size_t k) {
            return k < words_.size() && words_[k].allCapitals && evidenceAt(k).common;
        };
        if (shouted(i - 1) || shouted(i + 1) || w.base.size() > 6) return;
        const std::string singular = w.acronymPlural ? w.base.substr(0, w.base.size() - 1) : w.base;
        if (thingAcronyms().contains(w.base) || thingAcronyms().contains(singular)) return;
        if (bloodGenotype(i)) return;
        // "she has the BP, and", "he's got the TB": letters one has, said with "the" and ending the
        // phrase, are a condition's.
        if (theBefore(i)) {
            const auto* verb = wordBefore(i, 2);
            const bool ends = i + 1 >= words_.size() || onlyMark(words_[i + 1].gapBefore) != 0;
            if (verb != nullptr && *verb != "with" && conditionVerbs().contains(*verb) && ends) return;
        }
        if (const auto* before = wordBefore(i); before != nullptr && isDeterminer(*before)) return;
        if (namesNumberKind(i)) return;
        // "JP said he'd come", "my friend A.J.": initials said of a person are their name.
        if ((w.base.size() == 2 || w.text.find('.') != std::string::npos) && !acronymPlaces().contains(w.base) &&
            !articleBefore(i) && personCueStrength(i, i + 1) == Strength::strong) {
            tags_[i] = NLTag::personalName;
            return;
        }
        // "asthma and HBP": an acronym listed after a lower-case thing is one too.
        if (const auto* joint = wordBefore(i); joint != nullptr && (*joint == "and" || *joint == "or") && i >= 2 &&
                                                !words_[i - 2].capitalised && words_[i - 2].letters) {
            const auto& thing = evidenceAt(i - 2);
            if (thing.common && !thing.nonName && !personNouns().contains(words_[i - 2].base) &&
                !roleNouns().contains(words_[i - 2].base) && !isPossessedNoun(words_[i - 2].base) &&
                !isNonName(words_[i - 2].base))
                return;
        }
        if (acronymPlaces().contains(w.base)) {
            tags_[i] = NLTag::placeName;
        } else if (twoLettersOfARole(i)) {
            return;
        } else if ((!e.common && (e.proper || acronymOrganizationCue(i))) || organizationCue(i)) {
            tags_[i] = NLTag::organizationName;
        }
    }

    // ---- Bodies that are no particular one: a nation's agency by its letters, a public service
    // of a kind, a paper or a scheme, a team or a contest watched, words shouted in capitals.
    // Every town or the whole country has such a body, so naming it tells nobody where the
    // speaker is; a branch named with its town, or the body a named person is from, does.

    void dropOrganizationsOfNoParticularBody() {
        forEachRun([](NLTag tag) { return tag == NLTag::organizationName; }, [&](std::size_t i, std::size_t end) {
            // "Velmor Health on Tarnby's east side", "the Korvo Mart on Route seven": what follows
            // "on" there is where the body stands, read on its own.
            for (std::size_t k = i + 1; k + 1 < end; ++k) {
                if (words_[k].lower != "on" || words_[k].capitalised || !standsOn(k, end)) continue;
                for (std::size_t m = k; m < end; ++m) tags_[m] = NLTag::otherWord;
                const std::size_t place = words_[k + 1].lower == "the" ? k + 2 : k + 1;
                if (place < end) decide(place, end);
                end = k;
                break;
            }
            // "we MUST have the Velmor Form", "NINETY DAYS": a shouted word is no part of a name.
            std::size_t start = i;
            while (start < end && shoutedWord(start)) ++start;
            if (start > i) {
                if (start == end && end - i < 2) start = i;
                while (start > i && start < end && !words_[start].capitalised) ++start;
            }
            const bool nobody = start < end &&
                                (publicBodyByLetters(start, end) || paperOrScheme(start, end) ||
                                 contestOrTeam(start, end) || publicBodyOfAKind(start, end) || officeHeld(start, end) ||
                                 thingOfAShape(start, end)) &&
                                !branchNamed(start, end);
            for (std::size_t k = i; k < (nobody ? end : start); ++k) tags_[k] = NLTag::otherWord;
            return end;
        });
    }

    // Whether the words after "on" at k (to `end`) say where a body stands rather than go on with
    // its name: somebody's or some place's side, a road by its number, letters of a service.
    bool standsOn(std::size_t k, std::size_t end) const {
        for (std::size_t m = k + 1; m < end; ++m)
            if (words_[m].possessive || words_[m].allCapitals) return true;
        const auto* after = wordAfter(end);
        return after != nullptr && onlyMark(words_[end].gapBefore) == 0 && (isNumberWord(*after) || *after == "one");
    }

    // A word in capitals that speech says as a word ("NEED", "DAYS"), not letters.
    bool shoutedWord(std::size_t k) const {
        const auto& w = words_[k];
        if (!w.allCapitals || w.acronymPlural || w.base.size() < 3) return false;
        const auto& e = evidenceAt(k);
        return e.common && e.entry != nullptr && e.entry->spokenCount >= 100 && !thingAcronyms().contains(w.base);
    }

    // Lower-case words after which a name is a health or teaching place of its own ("the KLMH
    // clinic"), which stands in one town.
    static bool isLocalFacility(const std::string& word) {
        static const WordSet places = {"hospital", "college", "school", "university", "hospice", "infirmary"};
        return isDepartment(word) || places.contains(word);
    }

    // "the Velmor Trust in Karvale", "the ZRB, the Zarvo Relief Board", "Community Law" with a
    // town of the lists after it: a body named with its town, or spelled out in full beside its
    // letters, or where a named person is from, is that one body.
    bool branchNamed(std::size_t start, std::size_t end) const {
        const std::size_t n = words_.size();
        for (std::size_t k = start + 1; k < end; ++k) {
            const auto& e = evidenceAt(k);
            if (words_[k].capitalised && !words_[k].allCapitals && !e.common && placeStrength(k, k + 1) != Strength::none)
                return true;
        }
        // The town after it: "Family Court, Karvale", "the ZRB office in Karvale".
        if (end < n && tags_[end] == NLTag::placeName && !endsClause(words_[end].gapBefore)) return true;
        std::size_t k = end;
        while (k < n && k < end + 2 && !words_[k].capitalised && !endsClause(words_[k].gapBefore) &&
               onlyMark(words_[k].gapBefore) == 0 && !isStaticPlacePreposition(words_[k].lower) &&
               words_[k].lower != "at" && words_[k].lower != "of")
            ++k;
        if (k + 1 < n && onlyMark(words_[k].gapBefore) == 0 &&
            (isStaticPlacePreposition(words_[k].lower) || words_[k].lower == "at" || words_[k].lower == "of")) {
            std::size_t place = k + 1;
            if (place + 1 < n && words_[place].lower == "the") ++place;
            if (tags_[place] == NLTag::placeName && onlyMark(words_[place].gapBefore) == 0) return true;
        }
        // Spelled out after a pause: "the ZRB clinic, the Zarvo Relief Board".
        for (k = end; k < n && k < end + 3 && !endsClause(words_[k].gapBefore); ++k) {
            if (onlyMark(words_[k].gapBefore) != u',') continue;
            const std::size_t next = words_[k].lower == "the" && k + 1 < n ? k + 1 : k;
            if (tags_[next] == NLTag::organizationName || words_[k].lower == "that's" || words_[k].lower == "that’s")
                return true;
            break;
        }
        // Where a named person is from: "Tavita Rua from the ZRB".
        std::size_t before = start;
        if (theBefore(before)) --before;
        if (before >= 2 && onlyMark(words_[before].gapBefore) == 0 && onlyMark(words_[before - 1].gapBefore) == 0 &&
            (words_[before - 1].lower == "from" || words_[before - 1].lower == "at" || words_[before - 1].lower == "of") &&
            tags_[before - 2] == NLTag::personalName)
            return true;
        return false;
    }

    // "worked for Velmor and then the ZRQ", "a cook at the ZRQ", "studied law at the ZRQ":
    // where one works or studies is one's employer or school, a body of its own.
    bool worksOrStudiesAt(std::size_t start) const {
        const auto preposition = [](const std::string& word) {
            return word == "for" || word == "at" || word == "with";
        };
        for (std::size_t n = 3; n <= 7; ++n) {
            const auto* verb = wordBefore(start, n);
            if (verb == nullptr) break;
            if (organizationCueVerbs().contains(*verb) && preposition(words_[start - n + 1].lower)) return true;
        }
        // The preposition just before the name (or its "the"), a verb of work or one's own trade
        // ("a cook at", not "my pharmacist at") shortly before it.
        const std::size_t at = theBefore(start) ? start - 1 : start;
        const auto* word = wordBefore(at);
        if (word == nullptr || !preposition(*word)) return false;
        for (std::size_t n = 2; n <= 4; ++n) {
            const auto* doer = wordBefore(at, n);
            if (doer == nullptr) break;
            if (organizationCueVerbs().contains(*doer)) return true;
            const auto* article = wordBefore(at, n + 1);
            if (roleNouns().contains(*doer) && article != nullptr &&
                (*article == "a" || *article == "an" || *article == "as"))
                return true;
        }
        return false;
    }

    // "the ZRB sent a letter", "waited at the KVL", "the QPS officer": three letters or more after
    // "the" are mostly a nation's agency, a service or a thing; a member of one is in its union.
    bool publicBodyByLetters(std::size_t start, std::size_t end) const {
        const auto& w = words_[start];
        if (end - start != 1 || !w.allCapitals || w.possessive || w.base.size() < 3 || w.base.size() > 6 ||
            !theBefore(start))
            return false;
        for (const char c : w.base)
            if (c < 'a' || c > 'z') return false;
        if (worksOrStudiesAt(start)) return false;
        if (const auto* after = wordAfter(end);
            after != nullptr && onlyMark(words_[end].gapBefore) == 0 && isLocalFacility(*after))
            return false;
        const auto* of = wordBefore(start, 2);
        const auto* member = wordBefore(start, 3);
        return !(of != nullptr && *of == "of" && member != nullptr && (*member == "member" || *member == "members"));
    }

    // "the Velmor Clearance", "Tarn Visa B", "the Korvo Hardship papers", "the F-2", "Zarvo
    // Benefit": a paper, a status or a scheme one has, named with capitals, is no body. Its
    // words hold no body's word ("Velmor Bank loan" is the bank's).
    bool paperOrScheme(std::size_t start, std::size_t end) const {
        for (std::size_t k = start; k < end; ++k)
            if (organizationWords().contains(words_[k].base)) return false;
        static const WordSet papers = {"visa", "visas", "clearance", "affidavit", "certificate", "permit",
                                       "licence", "license", "passport", "stamp", "waiver", "petition",
                                       "exemption", "money", "pension", "allowance", "benefit", "benefits"};
        for (std::size_t k = start; k < end; ++k)
            if (words_[k].capitalised && !words_[k].allCapitals && papers.contains(words_[k].base)) return true;
        // Letters or a capital joined by a hyphen to digits are a form's or a visa's class: "the F-2".
        if (end - start == 1 && words_[start].capitalised && words_[start].allCapitals == (words_[start].base.size() > 1) &&
            words_[start].base.size() <= 3 && end < words_.size() && isBareHyphen(words_[end].gapBefore) &&
            holdsDigits(end))
            return true;
        // "Zarvo CRN is four one ...", "the Velmor SIM": letters that name a number's or a thing's kind.
        const auto& last = words_[end - 1];
        if (end - start > 1 && last.allCapitals && (thingAcronyms().contains(last.base) || namesNumberKind(end - 1)))
            return true;
        if (end - start > 1 && last.acronymPlural && thingAcronyms().contains(last.base.substr(0, last.base.size() - 1)))
            return true;
        // The paper or the money after the name: "the Korvo stamp", "the Zarvo Hardship money".
        if (end >= words_.size() || onlyMark(words_[end].gapBefore) != 0 || words_[end].capitalised) return false;
        static const WordSet things = {"stamp", "form", "forms", "papers", "paperwork", "money", "contributions",
                                       "payment", "payments", "scheme", "plans", "benefit", "benefits",
                                       "allowance", "subsidy", "grant", "pension", "visa", "permit", "clearance",
                                       "certificate"};
        // One signs up for or sits a scheme's word ("the Korvo enrolment"), but as often a school's
        // or an employer's full name ("the Karvale Polytech enrolment").
        static const WordSet sittings = {"enrolment", "enrollment", "application", "test", "tests"};
        if (last.possessive) return false;
        return things.contains(words_[end].lower) || (end - start == 1 && sittings.contains(words_[end].lower));
    }

    // "watched the Velmor Rovers lose", "Tarnby against Korvo United", "the Zarvo Grand Final",
    // "the Korvo Stars match": a team or a contest one watches or plays, no body one deals with.
    bool contestOrTeam(std::size_t start, std::size_t end) const {
        static const WordSet contests = {"final", "finals", "cup", "championship", "championships",
                                         "tournament", "derby", "olympics", "playoffs", "playoff"};
        // "worked at the Jade Bowl", "the Silver Cup diner", "the Tarnby Grammar game": a place one
        // works at or goes to, and a school's side, are named for the body.
        if (worksOrStudiesAt(start)) return false;
        const auto* after = wordAfter(end);
        const bool kindAfter = after != nullptr && onlyMark(words_[end].gapBefore) == 0 && !words_[end].capitalised;
        static const WordSet eateries = {"diner", "takeaway", "takeaways", "canteen", "buffet", "grill"};
        if (kindAfter && (isBusinessWord(*after) || isLocalFacility(*after) || eateries.contains(*after))) return false;
        for (std::size_t k = start; k < end; ++k) {
            const auto& base = words_[k].base;
            if (isLocalFacility(base) || isInstitutionKind(base) || base == "grammar" || base == "academy" ||
                base == "club")
                return false;
        }
        const auto& last = words_[end - 1];
        if (!last.possessive && contests.contains(last.base) && (end - start > 1 || theBefore(start))) return true;
        if (kindAfter) {
            static const WordSet games = {"match", "game", "final", "finale", "fixture", "episode"};
            if (games.contains(*after)) return true;
        }
        // Back through "the" and a team it plays against to the verb of watching or playing.
        static const WordSet against = {"against", "versus", "vs", "v"};
        static const WordSet playing = {"playing", "played", "play", "plays", "beat", "beating", "watch"};
        std::size_t k = start;
        for (std::size_t steps = 0; k > 0 && steps < 5 && !endsClause(words_[k].gapBefore); ++steps) {
            const auto& before = words_[k - 1];
            if (isWatchVerb(before.lower) && !before.capitalised) return true;
            if (playing.contains(before.lower) && !before.capitalised && (k == start || words_[k].lower == "the")) return true;
            if (before.lower != "the" && !against.contains(before.lower) && !before.capitalised) return false;
            --k;
        }
        return false;
    }

    // "Korvo's PO Box nine", "the Zarvo-Tek broke down", "the Tongan Samoan men": a post box
    // of an address, a brand of two capitalised halves after "the" (a double-barrelled family
    // is said with its kin, an employer where one works or goes), and a run of peoples and
    // nationalities are no body.
    bool thingOfAShape(std::size_t start, std::size_t end) const {
        const auto& last = words_[end - 1];
        if (end - start >= 2 && last.base == "box" && words_[end - 2].base == "po") return true;
        if (end - start == 2 && theBefore(start) && isBareHyphen(words_[start + 1].gapBefore) &&
            words_[start + 1].capitalised && !words_[start].allCapitals && !words_[start + 1].allCapitals &&
            !last.possessive && !evidenceAt(start).curated && !evidenceAt(start + 1).curated &&
            !organizationCue(start) && !organizationAfterThe(start)) {
            const auto* after = wordAfter(end);
            if (!(after != nullptr && onlyMark(words_[end].gapBefore) == 0 &&
                  (familyNouns().contains(*after) || personNouns().contains(*after) || roleNouns().contains(*after))))
                return true;
        }
        for (std::size_t k = start; k < end; ++k) {
            const auto& e = evidenceAt(k);
            const bool people = nationalities().contains(words_[k].base) ||
                                (e.entry != nullptr && e.entry->has(NameGazetteer::people));
            if (!people) return false;
        }
        return end - start >= 2;
    }

    // "the Tenancy Review Assessor said", "the Collector of Velmor": after "the", ordinary words
    // ending in one who does a job, or opening with one before "of", name an office anybody
    // may hold.
    bool officeHeld(std::size_t start, std::size_t end) const {
        if (!theBefore(start) || words_[end - 1].possessive) return false;
        const auto agent = [&](std::size_t k) {
            const auto& base = words_[k].base;
            return base.size() >= 6 && (base.ends_with("or") || base.ends_with("er")) && evidenceAt(k).common &&
                   !isBusinessWord(base);
        };
        // "the Director of Velmor Health": an office of a body named after it leaves that body named.
        if (end - start >= 3 && agent(start) && words_[start + 1].lower == "of") {
            for (std::size_t k = start + 2; k < end; ++k)
                if (isBusinessWord(words_[k].base)) return false;
            return true;
        }
        // The office acts as a person does ("the Tenancy Review Assessor said"); a shop named so
        // is gone to.
        const auto* verb = wordAfter(end);
        if (end - start < 2 || !agent(end - 1) || verb == nullptr || onlyMark(words_[end].gapBefore) != 0 ||
            !(personCuesAfter().contains(*verb) || animateVerbs().contains(*verb)))
            return false;
        for (std::size_t k = start; k + 1 < end; ++k)
            if (!words_[k].capitalised || !evidenceAt(k).common || isBusinessWord(words_[k].base)) return false;
        return true;
    }

    // "the Parole Service", "the Rent Court", "Community Parole": ordinary words before a public
    // body's kind are the kind of service every region has, and no body of its own.
    bool publicBodyOfAKind(std::size_t start, std::size_t end) const {
        if (end - start < 2) return false;
        const bool community = words_[start].base == "community";
        if ((!theBefore(start) && !community) || worksOrStudiesAt(start)) return false;
        static const WordSet kinds = {"police", "court", "courts", "tribunal", "ombudsman", "authority",
                                      "commission", "service", "department", "ministry", "probation", "parole"};
        // "the Rent Court'd": the contraction said onto the kind.
        std::string head = words_[end - 1].base;
        if (const auto at = head.find_first_of("'\xE2"); at != std::string::npos && at > 2) head.resize(at);
        if (!kinds.contains(head)) return false;
        // "the Tarn County Appeals Court": a region's word after the first names the region served.
        static const WordSet regions = {"county", "state", "province", "district", "region", "shire", "borough",
                                        "city", "parish", "territory"};
        for (std::size_t k = start; k + 1 < end; ++k) {
            const auto& e = evidenceAt(k);
            if (!words_[k].capitalised || !(e.common || e.nonName) ||
                (!community && organizationWords().contains(words_[k].base)) || (k > start && regions.contains(words_[k].base)))
                return false;
        }
        return true;
    }

    // Places and organisations: the shapes and frames of their names.

    // "we did rent one flat a Lewisham", "mi land up a Kelston": in a creole's sentence "a"
    // before a capitalised word mid-sentence is "in" or "to", as "inna" is; not after whom it
    // says something is ("mi a Libra", "him name a Kester"), nor before a month, a day, a
    // title, letters or a noun that the capitalised word qualifies ("a Dragon stout").
    void readCreoleLocativeA() {
        const auto& table = creoleFunctionWords();
        static const WordSet sayers = {"mi", "me", "i", "she", "he", "him", "her", "it", "dem", "we", "wi", "yuh",
                                       "you", "they", "dat", "dis", "that", "this", "whole", "name", "seh", "say",
                                       "says", "said"};
        // Whether the text has capitals, read once, and whether the sentence is the creole's, read
        // once a sentence, when an "a" in it could be the locative.
        int caseless = -1;
        std::size_t sentenceEnd = 0;
        bool creole = false;
        for (std::size_t i = 1; i + 1 < words_.size(); ++i) {
            auto& a = words_[i];
            if (a.text.size() != 1 || a.lower != "a" || a.capitalised) continue;
            const auto& next = words_[i + 1];
            if (!next.letters || next.base.size() < 3 || next.possessive) continue;
            if (caseless < 0)
                caseless = std::none_of(words_.begin(), words_.end(), [](const Word& word) { return word.capitalised; });
            if (caseless == 0 && (!next.capitalised || next.sentenceStart || next.allCapitals)) continue;
            if (!joins(next.gapBefore) || !joins(a.gapBefore) || sayers.contains(words_[i - 1].lower)) continue;
            if (i >= sentenceEnd) {
                std::size_t first = i;
                while (first > 0 && !words_[first].sentenceStart) --first;
                sentenceEnd = i + 1;
                while (sentenceEnd < words_.size() && !words_[sentenceEnd].sentenceStart) ++sentenceEnd;
                creole = std::any_of(words_.begin() + static_cast<std::ptrdiff_t>(first),
                                     words_.begin() + static_cast<std::ptrdiff_t>(sentenceEnd), [&](const Word& word) {
                                         return !word.capitalised && !word.possessive && word.lower.size() <= 6 &&
                                                table.contains(word.lower);
                                     });
            }
            if (!creole) continue;
            if (caseless == 1) {
                // Without capitals only a word that no list holds or a town the lists hold is read so.
                if (next.lower.ends_with("self") || next.lower.ends_with("selves")) continue;
                const auto* entry = gazetteer_.findLowercased(next.lower);
                if (entry != nullptr && (entry->has(NameGazetteer::commonWord) ||
                                         !(entry->has(NameGazetteer::town) || entry->has(NameGazetteer::region))))
                    continue;
            }
            if (isNonName(next.base) || isMonthName(next.base) || titles().contains(next.base)) continue;
            if (i + 2 < words_.size() && !words_[i + 2].capitalised && words_[i + 2].letters &&
                onlyMark(words_[i + 2].gapBefore) == 0 && !isFunctionWord(words_[i + 2].lower) &&
                !table.contains(words_[i + 2].lower))
                continue;
            a.lower = a.base = "in";
        }
    }

    // "before I stay Kelvaran", "we staying Korvin now": in the Englishes that say where one
    // lives without a preposition, the name right after "stay" is the place.
    bool stayedWithoutPreposition(std::size_t start) const {
        const auto* before = wordBefore(start);
        return before != nullptr && (*before == "stay" || *before == "stays" || *before == "stayed" ||
                                     *before == "staying") &&
               !words_[start].possessive && onlyMark(words_[start].gapBefore) == 0;
    }

    // "a camper out past Dunmorrow", "just past the lights in Kellerton": "past" after a word of
    // how far or how one went is a place's preposition.
    bool outPast(std::size_t start) const {
        const auto* before = wordBefore(start);
        if (before == nullptr || *before != "past" || start < 2) return false;
        const auto& how = words_[start - 2].lower;
        return how == "out" || how == "just" || how == "right" || how == "way" || how == "drove" ||
               how == "drive" || how == "driving" || how == "walked" || how == "went" || how == "little";
    }

    // Where a body or place stands, told after it between commas: "studied at Brennick College,
    // Tolvane, then", "we are in Ward Seven, Kelvaro.", "in Osmund Flats, Dravik side". The
    // second name is the town or quarter it is in, unless it is a given name somebody may be
    // called by ("at Brennick College, Maria, and") or an ordinary word.
    bool townAfterNamedPlace(std::size_t start, std::size_t end) const {
        if (caseless_ || start < 3 || onlyMark(words_[start].gapBefore) != u',' || words_[end - 1].possessive)
            return false;
        const NLTag named = tags_[start - 1];
        if (named != NLTag::placeName && named != NLTag::organizationName) return false;
        std::size_t first = start - 1;
        while (first > 0 && tags_[first - 1] == named && joins(words_[first].gapBefore)) --first;
        if (first == 0 || words_[first - 1].capitalised || !joins(words_[first].gapBefore)) return false;
        const auto& preposition = words_[first - 1].lower;
        if (preposition != "in" && preposition != "at" && preposition != "from" && preposition != "to" &&
            preposition != "near")
            return false;
        if (end < words_.size()) {
            const char16_t mark = onlyMark(words_[end].gapBefore);
            static const WordSet quarters = {"side", "village", "area", "district"};
            const bool closed = mark == u',' || mark == u'.' || mark == u';';
            const bool quarter = joins(words_[end].gapBefore) && !words_[end].capitalised &&
                                 quarters.contains(words_[end].lower);
            if (!closed && !quarter) return false;
        }
        // "my worker from Harlow Clinic, Rebecca,": after somebody's noun the name says who that is.
        if (first >= 2) {
            const auto& owner = words_[first - 2].base;
            if (personNouns().contains(owner) || roleNouns().contains(owner) || familyNouns().contains(owner))
                return false;
        }
        if (titleBefore(start) || honourAfter(end)) return false;
        if (const auto* after = wordAfter(end); after != nullptr && personCuesAfter().contains(*after)) return false;
        for (std::size_t k = start; k < end; ++k)
            if (evidenceAt(k).common || (evidenceAt(k).person && placeStrength(k, k + 1) == Strength::none))
                return false;
        return true;
    }

    // "At Brask Koval they said", "At Orwen Tull in Maruvek, Dr Hale said": a name the sentence
    // opens "at" with, before who did something there, is the body it was done at.
    bool bodyOpeningWhatWasDone(std::size_t start, std::size_t end) const {
        if (caseless_ || start != 1 || !words_[0].sentenceStart || words_[0].lower != "at" ||
            words_[end - 1].possessive || onlyMark(words_[start].gapBefore) != 0 || end + 1 >= words_.size())
            return false;
        std::size_t k = end;
        // Where the body is may come between: "in Maruvek,".
        if (words_[k].lower == "in" && joins(words_[k].gapBefore) && words_[k + 1].capitalised &&
            joins(words_[k + 1].gapBefore)) {
            k += 2;
            while (k < words_.size() && words_[k].capitalised && joins(words_[k].gapBefore)) ++k;
        }
        if (k >= words_.size() || endsClause(words_[k].gapBefore)) return false;
        const auto& who = words_[k].lower;
        return who == "they" || who == "we" || who == "i" || who == "he" || who == "she" || isTitle(k);
    }

    // "my solicitor's at Kovac Ferris", "the caseworker is at Corrigan Tull": where somebody of a
    // trade is, named by people's names, is the firm they work at.
    bool firmWhereRoleIs(std::size_t start, std::size_t end) const {
        if (caseless_ || start < 3 || words_[start - 1].lower != "at" || words_[end - 1].possessive ||
            onlyMark(words_[start].gapBefore) != 0 || onlyMark(words_[start - 1].gapBefore) != 0 || titleBefore(start))
            return false;
        std::size_t noun = start - 2;
        if (!words_[noun].possessive) {
            const auto& be = words_[noun].lower;
            if ((be != "is" && be != "was") || onlyMark(words_[noun].gapBefore) != 0) return false;
            --noun;
        }
        if (words_[noun].capitalised) return false;
        static const WordSet counsel = {"lawyer", "solicitor", "attorney", "barrister", "gp", "caseworker"};
        const auto& base = words_[noun].base;
        if (!counsel.contains(base) && !roleNouns().contains(base)) return false;
        return anyGivenName(start, end);
    }

    // "Dr Hale at Orwen Tull said": where a doctor or another titled person just named is at is
    // their hospital or firm, unless it is a town the lists know well.
    bool bodyOfTitledPerson(std::size_t start, std::size_t end) const {
        if (caseless_ || start < 3 || words_[start - 1].lower != "at" || onlyMark(words_[start].gapBefore) != 0 ||
            onlyMark(words_[start - 1].gapBefore) != 0 || tags_[start - 2] != NLTag::personalName ||
            titleBefore(start))
            return false;
        std::size_t first = start - 2;
        while (first > 0 && tags_[first - 1] == NLTag::personalName && joins(words_[first].gapBefore)) --first;
        return first > 0 && isTitle(first - 1) && placeStrength(start, end) != Strength::strong;
    }

    // "my niece attends Orwen", "she attended Brask Tull": what one attends by its name is a school,
    // church or clinic; a feast or rite attended is an ordinary word, and somebody's event owned.
    bool bodyAttended(std::size_t start, std::size_t end) const {
        if (caseless_ || start == 0 || words_[end - 1].possessive || onlyMark(words_[start].gapBefore) != 0)
            return false;
        if (!attendedAsAt(start - 1) && words_[start - 1].lower != "attending") return false;
        for (std::size_t k = start; k < end; ++k)
            if (evidenceAt(k).common || evidenceAt(k).nonName) return false;
        return true;
    }

    // "Fenwo's Cash and Carry", "Brask Bed and Breakfast": an ordinary word joined by "and" to a
    // body's name that ends in another ordinary word finishes that name.
    bool endsBodyAfterAnd(std::size_t start, std::size_t end) const {
        if (caseless_ || end - start != 1 || start < 2 || words_[start - 1].lower != "and" ||
            words_[start - 1].capitalised || tags_[start - 2] != NLTag::organizationName ||
            onlyMark(words_[start - 1].gapBefore) != 0 || onlyMark(words_[start].gapBefore) != 0 ||
            words_[start - 2].possessive || words_[start].possessive)
            return false;
        // "at Brask Holdings and Rose helped": a word that goes on to act is somebody.
        if (const auto* after = wordAfter(end); after != nullptr &&
            (animateVerbs().contains(*after) || auxiliaryVerbs().contains(*after) ||
             personCuesAfter().contains(*after) || weakPersonCuesAfter().contains(*after)))
            return false;
        return evidenceAt(start).common && evidenceAt(start - 2).common;
    }

    // "out past Te Korvana", "in Te Orwen": a region's article opening two words where a place
    // is gone to or found names the place; no person's name opens with one mid-sentence.
    bool placeOpenedByArticle(std::size_t start, std::size_t end) const {
        return !caseless_ && end - start == 2 && isNameArticle(words_[start].base) && !words_[start].allCapitals &&
               !words_[start].sentenceStart && !words_[end - 1].possessive && placeCue(start);
    }

    // "moved to Brask Crown Court", "at Orwen District Court": a court named by its kind is a court,
    // not a building of an address, with or without "the".
    bool courtOfItsKind(std::size_t start, std::size_t end) const {
        if (end - start < 3 || words_[end - 1].possessive) return false;
        const auto& last = words_[end - 1].base;
        if (last != "court" && last != "courts") return false;
        // A well-known town's court is read as before.
        if (placeStrength(start, start + 1) == Strength::strong) return false;
        static const WordSet kinds = {"crown", "magistrates", "magistrate's", "magistrates'", "district", "county",
                                      "high", "family", "supreme", "circuit", "juvenile", "youth", "municipal",
                                      "superior", "sheriff", "coroner's", "coroners", "small", "claims"};
        return kinds.contains(words_[end - 2].lower);
    }

    // "my brother cleans at Orwen Tull", "he drives at Brask Koval": where one cleans or drives for a
    // living is the employer, when it is no town the lists know well.
    bool employerWorkedAt(std::size_t start, std::size_t end) const {
        if (caseless_ || words_[end - 1].possessive || titleBefore(start)) return false;
        const auto* at = wordBefore(start);
        const auto* verb = wordBefore(start, 2);
        return at != nullptr && *at == "at" && verb != nullptr && workForVerbs().contains(*verb) &&
               onlyMark(words_[start].gapBefore) == 0 && onlyMark(words_[start - 1].gapBefore) == 0 &&
               placeStrength(start, end) != Strength::strong;
    }

    // "I was at Orwen, then they moved me", "we were at Brask Tull and they referred us": where
    // one was before being moved on is a hospital or another body that moves people.
    bool bodyMovedFrom(std::size_t start, std::size_t end) const {
        if (caseless_ || words_[end - 1].possessive || titleBefore(start) || end + 2 >= words_.size()) return false;
        const auto* at = wordBefore(start);
        const auto* be = wordBefore(start, 2);
        if (at == nullptr || *at != "at" || be == nullptr ||
            (*be != "was" && *be != "were" && *be != "am" && *be != "is"))
            return false;
        std::size_t k = end;
        if (words_[k].lower == "then" || words_[k].lower == "and") ++k;
        if (k + 2 >= words_.size() || words_[k].lower != "they" || endsClause(words_[k].gapBefore)) return false;
        static const WordSet moved = {"moved", "transferred", "referred", "sent", "discharged", "shifted"};
        const auto& object = words_[k + 2].lower;
        return moved.contains(words_[k + 1].lower) &&
               (object == "me" || object == "us" || object == "him" || object == "her" || object == "them");
    }

    // "at Civil Affairs", "Veterans Affairs wrote": a department named for the affairs of state it
    // keeps is one every speaker of the country deals with, no place and no body of their own.
    bool stateDepartment(std::size_t start, std::size_t end) const {
        return end - start > 1 && end - start <= 3 && words_[end - 1].base == "affairs" && !words_[end - 1].possessive;
    }

    // "watching Halden Street", "Mum watched Brimley Street": a street one watches is a
    // show named after it, no place.
    bool streetWatched(std::size_t start) const {
        const auto* before = wordBefore(start);
        return before != nullptr && onlyMark(words_[start].gapBefore) == 0 && isWatchVerb(*before);
    }

    // "the io inspector lau asked", "the io bhatt sir he": without capitals two letters after
    // "the", read as a body with the title or the name of the one who holds them, are the office;
    // the name after them is that person's.
    void readCaselessOfficesBesideHolders() {
        for (std::size_t i = 1; i + 1 < words_.size(); ++i) {
            if (tags_[i] != NLTag::organizationName || words_[i].base.size() != 2 || words_[i - 1].lower != "the" ||
                tags_[i - 1] == NLTag::organizationName)
                continue;
            std::size_t end = i + 1;
            while (end < words_.size() && tags_[end] == NLTag::organizationName) ++end;
            const bool titled = titles().contains(words_[i + 1].base);
            const bool honoured = end < words_.size() && end == i + 2 &&
                                  (words_[end].lower == "sir" || words_[end].lower == "madam");
            if (end == i + 1 || !(titled || honoured)) continue;
            tags_[i] = NLTag::otherWord;
            for (std::size_t k = i + 1; k < end; ++k)
                tags_[k] = titles().contains(words_[k].base) ? NLTag::otherWord : NLTag::personalName;
            i = end - 1;
        }
    }

    // Without capitals, the same of the words before a street's word ("watching halden street").
    void dropCaselessWatchedStreets() {
        for (std::size_t i = 1; i + 1 < words_.size(); ++i) {
            if (tags_[i] != NLTag::placeName || !streetWatched(i)) continue;
            std::size_t end = i;
            while (end < words_.size() && tags_[end] == NLTag::placeName && joins(words_[end].gapBefore)) ++end;
            if (end >= words_.size() || !streetWords().contains(words_[end].base)) continue;
            for (std::size_t k = i; k < end; ++k) tags_[k] = NLTag::otherWord;
        }
    }

    // "Migrant Welcome Network", "Christ the Saviour Clinic": a capitalised word that is no name
    // on its own is part of the name of a body when capitalised words, across "of" or "the",
    // run from it to the body's head.
    bool endsOnBodysHead(std::size_t i) const {
        for (std::size_t m = i + 1; m < words_.size() && m <= i + 4; ++m) {
            const auto& word = words_[m];
            if (!joins(word.gapBefore) || word.sentenceStart) return false;
            if (!word.capitalised && (word.lower == "the" || word.lower == "of")) continue;
            if (!word.capitalised || !word.letters) return false;
            // A paper's or a bugle call's title ("the Last Post") is no body one deals with.
            static const WordSet paperTitles = {"post", "times", "news", "herald", "guardian", "telegraph", "press", "media"};
            if (organizationWords().contains(word.base)) return !paperTitles.contains(word.base);
        }
        return false;
    }

    // "i attend summit hospital", "she attends harvest chapel": a body attended is named
    // after the verb as after "at".
    bool attendedAsAt(std::size_t i) const {
        const auto& verb = words_[i].lower;
        return verb == "attend" || verb == "attends" || verb == "attended";
    }

    // "she was admitted to hope meadow last night": where a patient is admitted, two or three
    // words name the hospital, unless they are a unit of one ("admitted to intensive care").
    bool admittedToNamedPlace(std::size_t preposition, std::size_t end) const {
        static const WordSet units = {"care", "dependency", "unit", "ward", "wards", "surgery", "medicine",
                                      "emergency", "theatre", "maternity", "casualty", "outpatients", "isolation"};
        if (preposition == 0 || end < preposition + 3 || end > preposition + 4 ||
            !(words_[preposition].lower == "to" || words_[preposition].lower == "at") ||
            words_[preposition - 1].lower != "admitted" || units.contains(words_[end - 1].base))
            return false;
        for (std::size_t m = preposition + 1; m < end; ++m)
            if (isNumberWord(words_[m].base) || isAdverb(words_[m].base) || isMonthName(words_[m].base) ||
                words_[m].possessive)
                return false;
        return true;
    }

    // "they referred me to qvrh", "referred my son from the ward to kdmh", "remanded to hmp
    // dorvashel": without capitals, letters no one can say as a word, where a patient or a
    // prisoner is sent, admitted or held, are the hospital's or the prison's; a word no list
    // holds straight after them is the rest of its name.
    void markCaselessLettersWhereSent() {
        static const WordSet sending = {"referred", "transferred", "admitted", "remand", "remanded",
                                        "confined", "discharged", "rushed", "refer", "transfer"};
        for (std::size_t i = 2; i < words_.size(); ++i) {
            auto& w = words_[i];
            if (w.capitalised || w.possessive || !w.letters || w.base.size() < 2 || w.base.size() > 5) continue;
            const std::size_t preposition = words_[i - 1].lower == "the" ? i - 2 : i - 1;
            const auto& before = words_[preposition].lower;
            if (!(before == "to" || before == "at" || before == "from") || !unsayable(w.base) ||
                thingAcronyms().contains(w.base) || evidenceAt(i).entry != nullptr)
                continue;
            bool sent = false;
            for (std::size_t k = preposition; k > 0 && k + 6 > preposition && !sent; --k) {
                if (endsClause(words_[k].gapBefore)) break;
                sent = sending.contains(words_[k - 1].lower);
            }
            if (!sent) continue;
            std::size_t end = i + 1;
            if (end < words_.size() && words_[end].letters && !words_[end].capitalised && words_[end].base.size() > 3 &&
                joins(words_[end].gapBefore) && evidenceAt(end).entry == nullptr)
                ++end;
            for (std::size_t m = i; m < end; ++m) words_[m].capitalised = true;
            caselessOrganizations_.emplace_back(i, end);
        }
    }

    // "the IO, Inspector Lau", "the IO, Bhatt sir", "Inspector Yeo, the IO, he said": two
    // letters with "the" said beside the person who holds them stand for an office or a rank
    // ("investigating officer"), no body. A body of two letters said alone stays one.
    bool twoLettersOfARole(std::size_t i) const {
        if (words_[i].base.size() != 2 || words_[i].possessive || !theBefore(i) || i + 1 >= words_.size() ||
            onlyMark(words_[i + 1].gapBefore) != u',')
            return false;
        const auto& next = words_[i + 1];
        if (isHeOrShe(next.lower) || isTitle(i + 1)) return true;
        return next.capitalised && !next.allCapitals && i + 2 < words_.size() &&
               (honourAfter(i + 2) || words_[i + 2].lower == "sir");
    }

    // "went to KZMC", "filed with the QRB", "a member of the CFTU": an acronym no dictionary
    // holds is an organisation of its own where one is gone to or dealt with. Said as the subject
    // or before a noun ("the ZRB took months", "the ZRB waiting list") it is mostly a public body
    // or a scheme, which identifies nobody.
    bool acronymOrganizationCue(std::size_t i) const {
        std::size_t k = i;
        if (theBefore(k)) --k;
        const auto* before = wordBefore(k);
        return before != nullptr && *before != "for" &&
               (organizationPrepositions(*before) || *before == "of" || *before == "in");
    }

    // "The PRN on the form is four four …": an acronym whose predicate is a number or a
    // spelled code names the number's kind.
    bool namesNumberKind(std::size_t i) const {
        // "the NHI's P Q R six": the possessive's "is" said onto the acronym.
        if (words_[i].possessive && i + 1 < words_.size() && !endsClause(words_[i + 1].gapBefore)) {
            const auto& next = words_[i + 1];
            if (isNumberWord(next.lower) || next.lower == "oh" || next.lower == "zero" || !next.letters ||
                (next.text.size() == 1 && next.capitalised))
                return true;
        }
        for (std::size_t k = i + 1; k + 1 < words_.size() && k <= i + 6; ++k) {
            if (endsClause(words_[k].gapBefore) || onlyMark(words_[k].gapBefore) == u',') return false;
            const auto& word = words_[k].lower;
            if (!(word == "is" || word == "was")) continue;
            const auto& next = words_[k + 1];
            if (endsClause(next.gapBefore)) return false;
            return isNumberWord(next.lower) || next.lower == "one" || next.lower == "oh" || next.lower == "zero" ||
                   !next.letters || (next.text.size() == 1 && next.capitalised);
        }
        return false;
    }

    // "Panadol I took, then X, but", "Dolo I am taking, with X also": one more medicine added
    // after a clause that takes one. Only a word alone in its clause: "then X came" is somebody.
    bool addedToMedicine(std::size_t i) const {
        const auto* joint = wordBefore(i);
        if (joint == nullptr || !(*joint == "then" || *joint == "with") || onlyMark(words_[i - 1].gapBefore) != u',')
            return false;
        const auto* after = wordAfter(i + 1);
        if (!(after == nullptr || endsClause(words_[i + 1].gapBefore) || onlyMark(words_[i + 1].gapBefore) == u',' ||
              ((*after == "also" || *after == "too") &&
               (i + 2 >= words_.size() || onlyMark(words_[i + 2].gapBefore) == u',' || endsClause(words_[i + 2].gapBefore)))))
            return false;
        for (std::size_t k = i - 1; k > 0 && k + 7 > i; --k) {
            if (endsClause(words_[k].gapBefore)) return false;
            if (words_[k - 1].capitalised && !words_[k - 1].sentenceStart && medicineUse(k - 1)) return true;
        }
        return false;
    }

    // "take Zentrol and Quimbix", "taking Dravox and also that Pelmir, both": one more medicine
    // joined to one a verb takes. Only a word that ends its clause or comes before a dose: "took
    // Zentrol and Mira said" leaves a somebody acting.
    bool joinedToMedicine(std::size_t i) const {
        if (i < 2 || words_[i].sentenceStart) return false;
        const auto* after = wordAfter(i + 1);
        if (!(after == nullptr || endsClause(words_[i + 1].gapBefore) || onlyMark(words_[i + 1].gapBefore) == u',' ||
              doseNouns().contains(*after)))
            return false;
        // "and Orlaith, my sister": who the word is, said after it, makes it somebody.
        if (after != nullptr && onlyMark(words_[i + 1].gapBefore) == u',' &&
            (isDeterminer(*after) || *after == "the" || *after == "who" || isHeOrShe(*after)))
            return false;
        std::size_t k = i;
        static const WordSet fillers = {"also", "that", "the", "some", "then", "too"};
        while (k > 1 && k + 3 > i && fillers.contains(words_[k - 1].lower) && !endsClause(words_[k].gapBefore)) --k;
        if (k < 2 || endsClause(words_[k].gapBefore) || !(words_[k - 1].lower == "and" || words_[k - 1].lower == "or") ||
            endsClause(words_[k - 1].gapBefore))
            return false;
        const std::size_t medicine = k - 2;
        return words_[medicine].capitalised && !words_[medicine].sentenceStart && medicineUse(medicine);
    }

    // "driving Uber at night": a service used by its brand. Only a word that goes nowhere after
    // the verb: "drove Sam home" is a person driven.
    bool serviceUse(std::size_t i) const {
        const auto* before = wordBefore(i);
        if (before == nullptr || !serviceVerbs().contains(*before)) return false;
        static const WordSet whereTo = {"to", "home", "back", "round", "around", "over", "in", "up", "down", "out",
                                        "into", "from", "away", "off"};
        const auto* after = wordAfter(i + 1);
        return after == nullptr || !whereTo.contains(*after);
    }

    // A capitalised word used as an ordinary one: a brand or app as a noun or verb ("we Skyped",
    // "an Uber", "on TikTok"), which no name is.
    bool isCommonWordUse(std::size_t i, const Evidence& e) const {
        const auto& w = words_[i];
        if (w.sentenceStart) return false;
        if (i > 0 && joins(w.gapBefore) && !endsClause(w.gapBefore)) {
            // "I'm" is no "I" here.
            const auto& previous = words_[i - 1].lower;
            // Right after "I", "we", "she" a capitalised word is a verb ("she Facetimed me").
            if (previous == "i" || previous == "we" || previous == "they" || previous == "he" || previous == "she") return true;
        }
        const auto* before = wordBefore(i);
        if (before != nullptr && (*before == "a" || *before == "an")) return true;
        // "My Aadhaar is", "their Centrelink login": what is owned that no list knows is a thing.
        if (before != nullptr && !w.possessive && (e.unknown || (!e.curated && !e.common)) &&
            (*before == "my" || *before == "your" || *before == "our" || *before == "their" || *before == "his"))
            return true;
        if (!w.possessive && (serviceUse(i) || (i >= 2 && before != nullptr && (*before == "and" || *before == "or") &&
                                                              words_[i - 2].capitalised && serviceUse(i - 2))))
            return true;
        // A medicine's brand may be a surname of the long lists too ("Dolo six fifty tablets"),
        // though no reviewed given name.
        if (!w.possessive && !e.curated && !e.common && (medicineUse(i) || countedOrBought(i))) return true;
        if (!(e.person && e.curated) && joinedToMedicine(i)) return true;
        const bool unknown = e.entry == nullptr || !(e.person || e.entry->has(NameGazetteer::town) || e.proper || e.common);
        if (!unknown) return false;
        // "rang the cops on X" is somebody the police are called on, no app one is on.
        if (before != nullptr && (*before == "on" || *before == "use" || *before == "used" || *before == "uses" ||
                                  *before == "using" || *before == "via") &&
            !policeCalledOn(i))
            return true;
        if (w.lower.size() >= 5 && w.lower.ends_with("ed")) return true;  // "Tippexed"
        if (!w.possessive && (medicineUse(i) || listedAfterThing(i, 0) || addedToMedicine(i))) return true;
        return false;
    }

    // ---- Words that stand where a name may, but whose frame shows they name nobody ----

    // "one twenty", "two point six", "three hundred thousand": a number said as a reading or an
    // amount, not an age ("forty", "twenty one"), starting at k.
    bool readingAt(std::size_t k) const {
        if (k + 1 >= words_.size() || onlyMark(words_[k + 1].gapBefore) != 0) return false;
        const auto& first = words_[k].lower;
        const auto& second = words_[k + 1].lower;
        static const WordSet units = {"one", "two", "three", "four", "five", "six", "seven", "eight", "nine"};
        static const WordSet scales = {"point", "hundred", "thousand", "million", "lakh", "lakhs", "over"};
        if (!(units.contains(first) || isNumberWord(first))) return false;
        if (scales.contains(second)) return true;
        return units.contains(first) && isNumberWord(second) && !units.contains(second);
    }

    // "pressure was one twenty", "the fine is three hundred thousand": an ordinary word that is
    // or was a reading or an amount is what was measured or set, not somebody of that age.
    bool measuredAsReading(std::size_t i) const {
        if (words_[i].possessive || i + 2 >= words_.size()) return false;
        const auto& verb = words_[i + 1].lower;
        if (!(verb == "is" || verb == "was") || onlyMark(words_[i + 1].gapBefore) != 0) return false;
        const auto& e = evidenceAt(i);
        if (!e.common || (e.entry != nullptr && e.entry->has(NameGazetteer::spokenCapitalised))) return false;
        std::size_t k = i + 2;
        if (words_[k].lower == "like" || words_[k].lower == "about" || words_[k].lower == "only") ++k;
        return k < words_.size() && onlyMark(words_[k].gapBefore) == 0 && readingAt(k);
    }

    // "tavita bhaji drove us", "sione apa said": without capitals too, a kin word of address
    // said after a name ends it.
    bool caselessKinAfterName(std::size_t start, std::size_t end) const {
        if (!caseless_ || end - start < 2 || words_[end - 1].possessive || !joins(words_[end - 1].gapBefore))
            return false;
        if (isHonorificAfterName(words_[end - 1].base)) return true;
        // "korvan anna, my neighbour": the Tamil words for an elder brother or sister, a mother and a
        // father follow a name as its honour too; after a given name of the reviewed list they may
        // be the second name ("maria anna").
        static const WordSet tamil = {"anna", "amma", "appa", "thangachi", "chithi"};
        return end - start == 2 && tamil.contains(words_[end - 1].base) && !evidenceAt(start).curated;
    }

    // "Ma tante Velise", "Mon oncle Korvel": a short word before a kin title written in lower case and
    // the name it titles is the owner's word, not another name.
    bool ownerBeforeLowerTitle(std::size_t i) const {
        if (words_[i].base.size() > 3 || words_[i].possessive || i + 2 >= words_.size() || caseless_) return false;
        const auto& title = words_[i + 1];
        return !title.capitalised && titles().contains(title.base) && onlyMark(title.gapBefore) == 0 &&
               words_[i + 2].capitalised && onlyMark(words_[i + 2].gapBefore) == 0;
    }

    // "Pak Cik at the stall", "Mak Cik Velise": a short word run onto a title that is no English
    // word makes one title with it, before the name if any.
    bool shortWordOpensTitle(std::size_t start, std::size_t end) const {
        if (end - start < 2 || words_[start].base.size() > 3 || words_[start].possessive || !isTitle(start + 1))
            return false;
        const auto& e = evidenceAt(start + 1);
        return !e.common && !e.proper;
    }

    // "we moved after Korva Tesh, the shop shut", "before Velam Rai, and we paid": words that
    // no dictionary holds after a preposition of waiting, where a new clause follows the comma,
    // are the feast or the season waited for; one named after whom one came or looked has a verb
    // of going or looking before, and one set in apposition ("after X, the nurse, left") a
    // second comma.
    bool feastBeforeNewClause(std::size_t start, std::size_t end) const {
        if (caseless_ || end - start < 2 || end + 2 >= words_.size() || words_[end - 1].possessive ||
            onlyMark(words_[end].gapBefore) != u',')
            return false;
        const auto* before = wordBefore(start);
        if (before == nullptr || !(*before == "after" || *before == "before" || *before == "till" ||
                                   *before == "until" || *before == "since"))
            return false;
        static const WordSet followPeople = {"look", "looked", "looking", "looks", "ran", "run", "running", "came",
                                             "come", "coming", "went", "go", "going", "named", "name", "called",
                                             "asked", "appeared", "appear", "stood", "standing"};
        if (const auto* verb = wordBefore(start, 2); verb != nullptr && followPeople.contains(*verb)) return false;
        for (std::size_t k = start; k < end; ++k)
            if (evidenceAt(k).common || isTitle(k)) return false;
        const auto& next = words_[end].lower;
        if (next == "and" || next == "then" || next == "so" || next == "but" || next == "we" || next == "i" ||
            next == "they")
            return true;
        if (!(next == "the" || next == "my" || next == "our")) return false;
        for (std::size_t k = end + 1; k < end + 4 && k < words_.size(); ++k) {
            if (endsClause(words_[k].gapBefore)) break;
            if (onlyMark(words_[k].gapBefore) != 0) return false;
        }
        return true;
    }

    // "Christmas we worked, then Velam Rai also passed": a feast said just before makes the
    // next one its like.
    bool feastJustBefore(std::size_t first) const {
        for (std::size_t k = first > 8 ? first - 8 : 1; k < first; ++k)
            if (feasts().contains(words_[k].base) || (words_[k].base == "year" && words_[k - 1].base == "new"))
                return true;
        return false;
    }

    // "Korvel is three one six five, two two eight oh", "my Velto is ...": a word opening
    // the sentence, or owned, said to be a string of digits names the card or the account the
    // number is of; "my brother X is", "in X is" name whose or where the number is.
    bool saidToBeDigits(std::size_t i) const {
        if (words_[i].possessive || i + 5 >= words_.size()) return false;
        if (!(words_[i].sentenceStart || i == 0 || isDeterminer(words_[i - 1].lower))) return false;
        const auto& verb = words_[i + 1].lower;
        if (!(verb == "is" || verb == "was") || onlyMark(words_[i + 1].gapBefore) != 0) return false;
        static const WordSet digits = {"zero", "oh", "one", "two", "three", "four", "five", "six", "seven", "eight",
                                       "nine", "double", "triple"};
        std::size_t said = 0;
        for (std::size_t k = i + 2; k < words_.size() && said < 4; ++k, ++said) {
            const char16_t mark = onlyMark(words_[k].gapBefore);
            if (!digits.contains(words_[k].lower) || (mark != 0 && mark != u',')) break;
        }
        return said >= 4;
    }

    // "di pain nuh brelk", "yuh cyaan go": after the creole's negator or modal comes a verb. The
    // creole's words are read as English ones by now, so the text is looked at; it has no
    // capitals here.
    bool verbAfterCreoleModal(std::size_t i) const {
        if (!caseless_ || i == 0 || onlyMark(words_[i].gapBefore) != 0) return false;
        static const WordSet modals = {"nuh", "neva", "cyaan", "kyaan", "haffi", "affi"};
        return modals.contains(words_[i - 1].text);
    }

    // "Ah Ma", "Ah Gong": the familiar "Ah" before a Hokkien or Cantonese kin word calls a
    // relative, unlike "Ah" before a given name or a nickname ("Ah Boy").
    bool familiarKinAfterAh(std::size_t i) const {
        static const WordSet kin = {"ma", "mah", "gong", "kong", "pa", "pah", "ba", "yi", "ee", "ku", "po", "pek",
                                    "chek", "soh", "tai"};
        return i > 0 && words_[i - 1].base == "ah" && kin.contains(words_[i].base) && !words_[i].possessive &&
               onlyMark(words_[i].gapBefore) == 0;
    }

    // "Grand-maman", "Grand-Pa": "grand" run onto a word for a parent by a hyphen names a
    // grandparent.
    bool grandparentByHyphen(std::size_t start, std::size_t end) const {
        static const WordSet parents = {"maman", "papa", "pa", "ma", "mère", "père", "mere", "pere", "mom", "mum",
                                        "dad", "mama", "mother", "father", "mamma", "pappa"};
        // Without capitals "grand" opens no run, and the word for the parent stands alone.
        const std::size_t parent = end - 1;
        if (end - start > 2 || parent == 0 || (end - start == 2 && words_[start].base != "grand")) return false;
        return words_[parent - 1].base == "grand" && isBareHyphen(words_[parent].gapBefore) &&
               parents.contains(words_[parent].base);
    }

    // "try Velbrin for me and Korzep for her": what one is told to try for somebody, and the next
    // one said for another in the same way, is a remedy; "try Tavita, she knows" asks nobody for.
    bool triedForSomebody(std::size_t i, int depth = 0) const {
        static const WordSet forWhom = {"me", "him", "her", "you", "us", "them", "the", "my", "his", "your", "our",
                                        "their"};
        if (words_[i].possessive || i + 2 >= words_.size() || words_[i + 1].lower != "for" ||
            onlyMark(words_[i + 1].gapBefore) != 0 || !forWhom.contains(words_[i + 2].lower) ||
            onlyMark(words_[i + 2].gapBefore) != 0 || onlyMark(words_[i].gapBefore) != 0 || i == 0)
            return false;
        const auto& before = words_[i - 1].lower;
        if (before == "try" || before == "tried" || before == "trying") return true;
        // "and X for her" after one tried: the for-whom of that one ends two or three words back.
        if (depth > 0 || before != "and" || i < 4) return false;
        for (std::size_t k = i - 3; k + 5 > i && k > 0; --k)
            if (words_[k].capitalised && triedForSomebody(k, depth + 1)) return true;
        return false;
    }

    // "Korvie police would ring": a word just before the police or the council of a place
    // names the place they serve, not somebody.
    bool beforePublicBody(std::size_t i) const {
        static const WordSet bodies = {"police", "cops", "council", "government", "constabulary"};
        return !words_[i].possessive && i + 1 < words_.size() && !words_[i + 1].capitalised &&
               onlyMark(words_[i + 1].gapBefore) == 0 && bodies.contains(words_[i + 1].lower);
    }

    // "m-velto", "e-visa": a single letter run onto a word by a hyphen is a service's or a thing's
    // name. Letters spelled one by one ("a-k-i-n") and a name's inner particle ("Gulshan-e-X")
    // make longer runs.
    bool letterPrefixedWord(std::size_t start, std::size_t end) const {
        // The letter may open the run or, too short to start a name, stand just before it.
        const std::size_t letter = end - start == 2 ? start : start - 1;
        if (end - start > 2 || (end - start == 1 && (start == 0 || words_[start - 1].capitalised))) return false;
        if (words_[letter].text.size() != 1 || !words_[letter].letters) return false;
        if (isBareHyphen(words_[letter].gapBefore) || !isBareHyphen(words_[end - 1].gapBefore)) return false;
        if (end < words_.size() && isBareHyphen(words_[end].gapBefore)) return false;
        return words_[end - 1].lower.size() >= 3;
    }

    // "our dog, X, guards", "my cat X", "X, my dog, he": a name given to an animal of the
    // house names no person.
    bool petNamed(std::size_t i) const {
        static const WordSet pets = {"cat", "dog", "puppy", "kitten", "pup", "kitty", "parrot", "budgie", "rabbit",
                                     "bunny", "hamster", "pony", "horse", "tortoise", "canary", "ferret", "cockatoo"};
        const auto owned = [&](std::size_t k) {
            return k > 0 && pets.contains(words_[k].lower) && onlyMark(words_[k].gapBefore) == 0 &&
                   (ownerWords().contains(words_[k - 1].lower) || words_[k - 1].lower == "the" ||
                    words_[k - 1].possessive);
        };
        if (words_[i].possessive) return false;
        const char16_t mark = onlyMark(words_[i].gapBefore);
        if (i >= 2 && (mark == 0 || mark == u',') && owned(i - 1) && !endsClause(words_[i].gapBefore)) return true;
        return i + 2 < words_.size() && onlyMark(words_[i + 1].gapBefore) == u',' && owned(i + 2) &&
               (i + 3 >= words_.size() || onlyMark(words_[i + 3].gapBefore) != 0);
    }

    // "Korvesh ki kasam", "X ki qasam": the words of an oath in Hindi and Urdu and what one
    // swears by name nobody.
    bool swornBy(std::size_t start, std::size_t end) const {
        static const WordSet oath = {"kasam", "qasam", "kassam", "qasm", "kasm"};
        const auto particle = [&](std::size_t k) { return words_[k].lower == "ki" || words_[k].lower == "ka"; };
        for (std::size_t k = start; k < end; ++k)
            if (oath.contains(words_[k].lower) && k > 0 && particle(k - 1)) return true;
        return end + 1 < words_.size() && particle(end) && onlyMark(words_[end].gapBefore) == 0 &&
               oath.contains(words_[end + 1].lower) && onlyMark(words_[end + 1].gapBefore) == 0;
    }

    // "Frost is her surname, Holly Frost": a capitalised word that is tagged as a person's name
    // nearby is one here too. Only a stretch of speech around it counts: the same word may be an
    // ordinary one elsewhere in a long transcript.
    void linkRepeatedMentions() {
        constexpr std::size_t reach = 40;
        std::unordered_map<std::string_view, std::vector<std::size_t>> named;
        for (std::size_t i = 0; i < words_.size(); ++i) {
            if (tags_[i] == NLTag::personalName && words_[i].capitalised) named[words_[i].base].push_back(i);
        }
        if (named.empty()) return;
        for (std::size_t i = 0; i < words_.size(); ++i) {
            const auto& w = words_[i];
            if (tags_[i] != NLTag::otherWord || !w.capitalised || !w.letters || w.allCapitals) continue;
            const auto found = named.find(w.base);
            if (found == named.end() || (!namesNobody_.empty() && namesNobody_[i])) continue;
            const auto& e = evidenceAt(i);
            if (e.nonName || e.people) continue;
            for (const std::size_t k : found->second) {
                if ((k > i ? k - i : i - k) <= reach) {
                    tags_[i] = NLTag::personalName;
                    break;
                }
            }
        }
    }

    // "the waitlist is long", "then the gaffer came": without capitals, one word straight after
    // "the" is a noun, not somebody, unless it is a family's plural ("the okafors") or kin
    // follow it ("the okafor boys").
    void dropNamesAfterArticles() {
        for (std::size_t i = 1; i < words_.size(); ++i) {
            if (tags_[i] != NLTag::personalName || words_[i - 1].lower != "the" || words_[i].possessive ||
                words_[i].base.ends_with('s'))
                continue;
            if (i + 1 < words_.size() && (tags_[i + 1] == NLTag::personalName || familyNouns().contains(words_[i + 1].lower)))
                continue;
            tags_[i] = NLTag::otherWord;
        }
    }

    // "the agency po said", "we just stayed sha": without capitals, a lone word of two or three
    // letters that only the long name lists hold, that is no English word and that speech does not
    // write with a capital, is mostly a particle of the speaker's other language. Opening the text
    // or after a cue for a person ("my daughter jaz", "goes by roz", "ring tui") it is a name.
    void dropShortRareNames() {
        for (std::size_t i = 1; i < words_.size(); ++i) {
            if (tags_[i] != NLTag::personalName || words_[i].base.size() > 3) continue;
            if (particleAfterRecordNoun(i)) {
                tags_[i] = NLTag::otherWord;
                continue;
            }
            const auto& e = evidenceAt(i);
            if (e.entry == nullptr || !e.person || e.curated || e.common || e.entry->has(NameGazetteer::spokenCapitalised))
                continue;
            const auto& previous = words_[i - 1].lower;
            if (tags_[i - 1] == NLTag::personalName || (i + 1 < words_.size() && tags_[i + 1] == NLTag::personalName) ||
                titles().contains(previous) || isPersonCueBefore(previous) || familyNouns().contains(previous) ||
                isContactImperative(previous) || previous == "by" ||
                (weakPersonCuesBefore().contains(previous) && previous != "and"))
                continue;
            // "told me abi you must wait": somebody spoken to after the one told, before what is said.
            static const WordSet told = {"me", "him", "her", "us", "them"};
            if (told.contains(previous) && i + 1 < words_.size()) continue;
            if (coSubjectOfName(i)) continue;
            tags_[i] = NLTag::otherWord;
        }
    }

    // "my email po is", "health number ko was", "email po jessa at": a word of two letters between the noun of a record
    // and "is" stands where no name can, since the record is what is being said; even a reviewed
    // given name there is the speaker's particle.
    bool particleAfterRecordNoun(std::size_t i) const {
        if (words_[i].base.size() != 2 || words_[i].possessive || i + 1 >= words_.size()) return false;
        if (tags_[i - 1] == NLTag::personalName || !joins(words_[i].gapBefore)) return false;
        const auto& next = words_[i + 1];
        // Or before the address itself, read out with "dot" or "at" after its first word.
        const bool spelt = i + 2 < words_.size() && (words_[i + 2].lower == "dot" || words_[i + 2].lower == "at");
        if (!(next.lower == "is" || next.lower == "was" || spelt)) return false;
        if (!joins(next.gapBefore) && !spelt) return false;
        const auto& previous = words_[i - 1].lower;
        static const WordSet records = {"email", "number", "address", "id", "phone", "mobile", "account"};
        return records.contains(previous) || thingNouns().contains(previous);
    }

    // "Harbour Watch stopped me", "Tenancy Support said": a run of ordinary words that no list
    // holds as names is a body or a scheme named by what it does, not a person.
    void dropOrdinaryWordRuns() {
        forEachPersonRun([&](std::size_t i, std::size_t end) {
            bool ordinary = end - i >= 2;
            for (std::size_t k = i; k < end && ordinary; ++k) {
                const auto& w = words_[k];
                const auto& e = evidenceAt(k);
                ordinary = w.capitalised && !w.allCapitals && !w.possessive && e.common && !e.proper &&
                           !e.entry->has(NameGazetteer::spokenCapitalised);
            }
            if (ordinary) {
                for (std::size_t k = i; k < end; ++k) tags_[k] = NLTag::otherWord;
            }
            return end;
        });
    }

    // Walks the runs of words read as one person's name, in order: `visit(start, end)` looks at
    // [start, end) and returns where the walk goes on.
    template <typename Visit> void forEachPersonRun(Visit&& visit) {
        forEachRun([](NLTag tag) { return tag == NLTag::personalName; }, visit);
    }

    // Walks the runs of words of one tag that `wanted` takes, in order from word `from` on:
    // `visit(start, end)` looks at [start, end) and returns where the walk goes on.
    template <typename Wanted, typename Visit>
    void forEachRun(Wanted&& wanted, Visit&& visit, std::size_t from = 0) {
        std::size_t i = from;
        while (i < words_.size()) {
            const NLTag tag = tags_[i];
            if (!wanted(tag)) {
                ++i;
                continue;
            }
            std::size_t end = i + 1;
            while (end < words_.size() && tags_[end] == tag && joins(words_[end].gapBefore)) ++end;
            i = visit(i, end);
        }
    }

    // "Zentrol, Maxipren, Zentrol again, every six hours": brands in a comma list no list holds
    // as given names, in a sentence about doses or a pharmacy, are medicines, not people.
    void dropListedMedicines() {
        std::size_t i = 0;
        while (i < words_.size()) {
            const auto item = [&](std::size_t k) {
                if (tags_[k] != NLTag::personalName && tags_[k] != NLTag::organizationName) return false;
                const auto& w = words_[k];
                if (!w.capitalised || w.allCapitals || w.possessive) return false;
                const auto& e = evidenceAt(k);
                return !e.curated && !e.person && !e.nonName;
            };
            if (!item(i)) {
                ++i;
                continue;
            }
            std::size_t end = i + 1;
            while (end < words_.size() && onlyMark(words_[end].gapBefore) == u',' && item(end) &&
                   (end + 1 >= words_.size() || !joins(words_[end + 1].gapBefore) || !item(end + 1)))
                ++end;
            // "told X, Y and", "X, Y, they were there": a list of people all the same.
            static const WordSet people = {"they", "we", "both", "all", "he", "she", "and"};
            const auto* next = wordAfter(end);
            const bool peopleAround = (next != nullptr && people.contains(*next)) ||
                                      personCueStrength(i, i + 1) != Strength::none ||
                                      personCueStrength(end - 1, end) != Strength::none;
            if (end - i >= 2 && (end >= words_.size() || !joins(words_[end].gapBefore) || !item(end)) && !peopleAround &&
                aboutDoses(i, end)) {
                for (std::size_t k = i; k < end; ++k) tags_[k] = NLTag::otherWord;
            }
            i = end;
        }
    }

    // Whether the sentence around words start to end speaks of doses, a pharmacy or taking.
    bool aboutDoses(std::size_t start, std::size_t end) const {
        std::size_t from = start;
        while (from > 0 && !words_[from].sentenceStart) --from;
        for (std::size_t k = from; k < words_.size() && k < end + 30; ++k) {
            if (k > end && words_[k].sentenceStart && endsClause(words_[k].gapBefore)) break;
            if (k >= start && k < end) continue;
            const auto& w = words_[k].lower;
            if (doseNouns().contains(w) || medicineVerbs().contains(w) || w == "pharmacist" || w == "pharmacy" ||
                w == "chemist" || w == "chemist's")
                return true;
            if (w == "hours" && k >= 2 && isNumberWord(words_[k - 1].lower) && words_[k - 2].lower == "every") return true;
        }
        return false;
    }

    // Without capitals an acronym is a run of letters no language says as one word ("bkkr",
    // "pwdc", "tvcl"): no person or place, unless the name lists hold it ("ng").
    void dropSpelledAcronyms() {
        for (std::size_t i = 0; i < words_.size(); ++i) {
            if (tags_[i] != NLTag::personalName && tags_[i] != NLTag::placeName) continue;
            const auto& w = words_[i].base;
            if (w.size() < 2 || w.size() > 6 || !unsayable(w)) continue;
            const auto& e = evidenceAt(i);
            if (e.person || e.proper) continue;
            tags_[i] = NLTag::otherWord;
        }
    }

    static bool unsayable(const std::string& w) {
        const auto vowel = [](char c) { return c == 'a' || c == 'e' || c == 'i' || c == 'o' || c == 'u' || c == 'y'; };
        bool anyVowel = false;
        for (const char c : w) {
            if (c < 'a' || c > 'z') return false;
            anyVowel = anyVowel || vowel(c);
        }
        if (!anyVowel) return true;
        const std::size_t n = w.size();
        // "gtll": a doubled consonant after another consonant ends no word.
        if (n >= 3 && w[n - 1] == w[n - 2] && !vowel(w[n - 1]) && !vowel(w[n - 3])) return true;
        // "pwdc", "fkra": a stop after a first consonant opens no syllable ("sk", "mb", "nd",
        // "zb", "pf", "tk" and "pt" do).
        static constexpr std::string_view stops = "bcdfgkpqx";
        static constexpr std::string_view openers = "smnz";
        if (n >= 3 && !vowel(w[0]) && stops.find(w[1]) != std::string_view::npos &&
            openers.find(w[0]) == std::string_view::npos) {
            const std::string_view pair(w.data(), 2);
            if (pair != "pf" && pair != "tk" && pair != "pt" && pair != "gd" && pair != "kt") return true;
        }
        return false;
    }

    // "kept the X and Tavita kept", "with the X and some Y": a word no reviewed list holds after "the"
    // is a thing even beside a name in a list.
    bool thingAfterTheInList(std::size_t k) const {
        return !caseless_ && theBefore(k) && !evidenceAt(k).curated && !words_[k].possessive;
    }

    // "Brian and Maureen", "Hope and Will": a capitalised name-list word joined by "and" to a
    // personal name is one too.
    void linkCoordinatedPeople() {
        const auto isComma = [](const std::u16string& gap) { return onlyMark(gap) == u','; };
        const auto link = [&](std::size_t from, std::size_t to) {
            if (tags_[from] != NLTag::personalName || tags_[to] != NLTag::otherWord) return false;
            const auto& w = words_[to];
            const auto& e = evidenceAt(to);
            // Without capitals, a word no list knows stands in for a capitalised one ("ana and talesi").
            const bool standsIn = caseless_ && w.base.size() >= 3 && e.unknown && !isNonName(w.base);
            if (!(w.capitalised || standsIn) || !w.letters || w.allCapitals) return false;
            if (e.nonName || !(e.person || e.unknown) || (!namesNobody_.empty() && namesNobody_[to])) return false;
            // "Ate Mele and Kuya Sefo": a title before a name stays one.
            if (isTitle(to) && to + 1 < words_.size() && tags_[to + 1] == NLTag::personalName) return false;
            if (thingAfterTheInList(to)) return false;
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
                // "Lupe and, uh, Hope": a filler after the "and".
                if (i + 3 < words_.size() && words_[i + 1].lower == "and" && joins(words_[i + 1].gapBefore) &&
                    (words_[i + 2].lower == "uh" || words_[i + 2].lower == "um")) {
                    changed = link(i, i + 3) || changed;
                    changed = link(i + 3, i) || changed;
                }
            }
        }
    }

    // ---- Names known by the slot they stand in beside another name or the speaker ----

    // After the coordination pass: the joins and corrections start from names read already.
    void readNamesBySlot() {
        collectSlotCues();
        linkPeopleJoinedByCreoleAnd();
        markNamesCorrectedToNames();
        markNamesBeforeApposedKin();
        markNamesAfterDescribedOne();
        markNamesAddressedWithThanks();
    }

    // The small words that open the slots read below, found in one pass so that each of them
    // looks only there.
    void collectSlotCues() {
        using namespace std::string_view_literals;
        slotCues_.clear();
        // By the first letter, as this reads every word of a text.
        for (std::size_t i = 0; i < words_.size(); ++i) {
            const std::string_view w = words_[i].lower;
            if (w.empty() || w.size() > 6) continue;
            bool cue = false;
            switch (w[0]) {
            case 'a': cue = w == "and"sv || isCreoleAnd(w); break;
            case 'n': cue = w == "no"sv; break;
            case 'w': cue = w == "well"sv; break;
            case 's': cue = w == "sorry"sv; break;
            case 'i': cue = w.size() == 1; break;
            case 'o': cue = w == "one"sv; break;
            case 'h': cue = w == "him"sv || w == "her"sv; break;
            case 't': cue = w == "them"sv || w == "thanks"sv || w == "thank"sv; break;
            default: break;
            }
            if (cue) slotCues_.push_back(i);
        }
    }

    // The creoles' "an" (and "an'") as the conjunction "and".
    static bool isCreoleAnd(std::string_view lower) {
        return lower == "an" || lower == "an'" || lower == "an\xE2\x80\x99";
    }

    // A capitalised word inside a sentence that may be a given name: no title, relative or role,
    // and a name the lists hold or one they do not know at all.
    bool mayBeWrittenGivenName(std::size_t k) const {
        if (k >= words_.size() || tags_[k] != NLTag::otherWord) return false;
        const auto& w = words_[k];
        if (!w.capitalised || !w.letters || w.allCapitals || w.base.size() < 2) return false;
        if (isTitle(k) || personNouns().contains(w.base) || roleNouns().contains(w.base) || isFunctionWord(w.base) ||
            isDeterminer(w.base) || (!namesNobody_.empty() && namesNobody_[k]))
            return false;
        const auto& e = evidenceAt(k);
        return !e.nonName && !e.people && (e.unknown || e.person);
    }

    // "me an Dorvin an Kelsoy", "Tolsie an Brevan", "Tremel Joss an' Bigsy": the creoles' "an"
    // joins names as "and" does; a capitalised word after the speaker's "me and" is the one the
    // speaker was with. A title between ("an Miss Ulvina") stands for the name after it.
    void linkPeopleJoinedByCreoleAnd() {
        if (caseless_) return;
        // "me an Dorvin went", not a preposition's object ("try this for me and that for her").
        static const WordSet prepositions = {"for", "to", "with", "at", "from", "by", "on", "of", "about", "like"};
        const std::size_t n = words_.size();
        const auto named = [&](std::size_t k) {
            return tags_[k] == NLTag::personalName ||
                   (isTitle(k) && k + 1 < n && tags_[k + 1] == NLTag::personalName && joins(words_[k + 1].gapBefore));
        };
        for (bool changed = true; changed;) {
            changed = false;
            for (const std::size_t a : slotCues_) {
                if (a == 0 || a + 1 >= n) continue;
                const auto& conj = words_[a].lower;
                const bool creole = isCreoleAnd(conj);
                // "and" counts only after the speaker's "me".
                if (!creole && (conj != "and" || words_[a - 1].lower != "me")) continue;
                if (!joins(words_[a].gapBefore) || !joins(words_[a + 1].gapBefore)) continue;
                const std::size_t before = a - 1, after = a + 1;
                const bool speaker = words_[before].lower == "me" && !words_[before].possessive &&
                                     (before == 0 || !prepositions.contains(words_[before - 1].lower));
                if ((speaker || (creole && named(before))) && mayBeWrittenGivenName(after)) {
                    tags_[after] = NLTag::personalName;
                    changed = true;
                }
                if (creole && !words_[before].sentenceStart && named(after) && mayBeWrittenGivenName(before)) {
                    tags_[before] = NLTag::personalName;
                    changed = true;
                }
            }
        }
    }

    // "Mercy, no, Ulvina, sorry", "Tobs, well, Tobias Wren", "Kit, I mean Kitty": the name a
    // speaker corrects to says the one corrected was a name too, however ordinary the word.
    void markNamesCorrectedToNames() {
        const std::size_t n = words_.size();
        for (const std::size_t cue : slotCues_) {
            if (cue == 0 || cue + 1 >= n) continue;
            const std::size_t i = cue - 1;
            const auto& fix = words_[i + 1].lower;
            std::size_t to = i + 2;
            if (fix == "i" && i + 3 < n && words_[i + 2].lower == "mean") to = i + 3;
            else if (!(fix == "no" || fix == "well" || fix == "sorry")) continue;
            if (tags_[to] != NLTag::personalName) continue;
            if (!caseless_ && (onlyMark(words_[i + 1].gapBefore) != u',' || !mayBeWrittenGivenName(i))) continue;
            if (caseless_ && (tags_[i] != NLTag::otherWord || !mayBeCaselessName(i))) continue;
            if (words_[i].possessive || isAdverb(words_[i].base) || hesitations().contains(words_[i].base)) continue;
            // The corrected word stands alone, opening the sentence or after a comma.
            if (i > 0 && !words_[i].sentenceStart && !caseless_ && onlyMark(words_[i].gapBefore) != u',') continue;
            const auto& e = evidenceAt(i);
            if (e.unknown ? words_[i].base.size() >= 3 : e.person && (!e.common || nameLike(e)))
                tags_[i] = NLTag::personalName;
        }
    }

    // "we call him "Crow", his real name is ...": the words a naming verb gives a person who is
    // then named again are that person's nickname, however ordinary its words.
    void markNicknamesGivenByNamingVerbs() {
        if (caseless_) return;
        const std::size_t n = words_.size();
        for (const std::size_t cue : slotCues_) {
            if (cue == 0 || cue + 1 >= n) continue;
            const std::size_t v = cue - 1;
            const auto& object = words_[v + 1].lower;
            if (!(object == "him" || object == "her" || object == "them") || !joins(words_[v + 1].gapBefore)) continue;
            if (!namingVerbs().contains(words_[v].lower) || words_[v].lower.starts_with("name")) continue;
            const std::size_t first = v + 2;
            const bool quoted = words_[first].gapBefore.find_first_of(u"\"\u201C'\u2018") != std::u16string::npos;
            if (!quoted && !joins(words_[first].gapBefore)) continue;
            std::size_t end = first;
            while (end < n && end < first + 3 && words_[end].capitalised && words_[end].letters &&
                   (end == first || joins(words_[end].gapBefore)))
                ++end;
            if (end == first) continue;
            // The real name told after it ("his real name is", "she name") says the nickname
            // is a person's, not a pet's or a word of endearment.
            bool named = false;
            for (std::size_t k = end + 1; k < n && k < end + 8 && !named; ++k)
                named = words_[k].base == "name" &&
                        (ownerWords().contains(words_[k - 1].base) || isHeOrShe(words_[k - 1].base) ||
                         (words_[k - 1].base == "real" && ownerWords().contains(words_[k - 2].base)));
            if (!named) continue;
            bool thing = false;
            for (std::size_t k = first; k < end && !thing; ++k)
                thing = evidenceAt(k).nonName || (!namesNobody_.empty() && namesNobody_[k]);
            if (thing) continue;
            for (std::size_t k = first; k < end; ++k) tags_[k] = NLTag::personalName;
        }
    }

    // "Ravelle, my elder sister, she drives me", "Tavi, that's me cousin", "Brin, the ward
    // nurse's son, he": a sentence that opens with a word set off by a comma and then owned or
    // definite kin or a role says who that word is.
    void markNamesBeforeApposedKin() {
        if (caseless_) return;
        const std::size_t n = words_.size();
        for (std::size_t i = 0; i + 2 < n; ++i) {
            if (!words_[i].sentenceStart || !words_[i].capitalised || words_[i].possessive) continue;
            if (onlyMark(words_[i + 1].gapBefore) != u',') continue;
            // "Tuesday, the nurse, she came": a day or a month set off is when.
            if (weekdays().contains(words_[i].base) || isMonthName(words_[i].base)) continue;
            std::size_t o = i + 1;
            if ((words_[o].lower == "that's" || words_[o].lower == "that\xE2\x80\x99s") && o + 1 < n) ++o;
            const auto& owner = words_[o].lower;
            if (!(ownerWords().contains(owner) || owner == "me" || owner == "mi" || (o == i + 1 && owner == "the")))
                continue;
            const auto kin = [&](std::size_t k) {
                return !words_[k].possessive && (personNouns().contains(words_[k].base) || roleNouns().contains(words_[k].base));
            };
            std::size_t k = o + 1;
            while (k < n && k < o + 4 && !words_[k].capitalised && joins(words_[k].gapBefore) && !kin(k)) ++k;
            if (k >= n || k >= o + 4 || words_[k].capitalised || !joins(words_[k].gapBefore) || !kin(k)) continue;
            // The apposition closes with a comma, or with the sentence.
            if (k + 1 < n && onlyMark(words_[k + 1].gapBefore) != u',') continue;
            if (!mayBeWrittenGivenName(i)) continue;
            const auto& e = evidenceAt(i);
            if (e.unknown ? words_[i].base.size() >= 3 : e.person && (!e.common || nameLike(e)))
                tags_[i] = NLTag::personalName;
        }
    }

    // "Ravelle, thank you", "Thanks a million, Ravelle, I'll ring": who is thanked by name at
    // the opening of a sentence is spoken to. Only words no list holds as ordinary ones.
    void markNamesAddressedWithThanks() {
        if (caseless_) return;
        const auto thanks = [&](std::size_t k) { return words_[k].lower == "thanks" || words_[k].lower == "thank"; };
        const std::size_t n = words_.size();
        const auto address = [&](std::size_t i) {
            if (!mayBeWrittenGivenName(i) || words_[i].possessive) return;
            const auto& e = evidenceAt(i);
            if (e.unknown ? words_[i].base.size() >= 3 : e.person && !e.common) tags_[i] = NLTag::personalName;
        };
        for (const std::size_t t : slotCues_) {
            if (!thanks(t)) continue;
            // "Ravelle, thank you".
            if (t > 0 && words_[t - 1].sentenceStart && onlyMark(words_[t].gapBefore) == u',') address(t - 1);
            // "Thanks a million, Ravelle, I'll ring".
            if (!words_[t].sentenceStart) continue;
            for (std::size_t i = t + 1; i < n && i <= t + 4; ++i) {
                if (words_[i].sentenceStart || onlyMark(words_[i].gapBefore) != u',') continue;
                const auto mark = i + 1 < n ? onlyMark(words_[i + 1].gapBefore) : char16_t(0);
                if (i + 1 == n || mark == u',' || mark == u'.') address(i);
            }
        }
    }

    // "and the small one Binku", "our little one tam": a word straight after an owned or
    // definite "one" that an adjective of age or size describes is the child or person so
    // described.
    void markNamesAfterDescribedOne() {
        static const WordSet ageOrSize = {"small",  "little", "big",    "young", "younger", "youngest",
                                          "older",  "oldest", "elder",  "eldest", "middle", "baby"};
        const std::size_t n = words_.size();
        for (const std::size_t cue : slotCues_) {
            if (cue < 2 || cue + 1 >= n) continue;
            const std::size_t i = cue + 1;
            if (words_[i - 1].lower != "one" || !joins(words_[i].gapBefore) || !joins(words_[i - 1].gapBefore)) continue;
            const auto& adjective = words_[i - 2];
            const auto& opener = words_[i - 3].lower;
            if (adjective.capitalised || !joins(adjective.gapBefore) || !ageOrSize.contains(adjective.lower)) continue;
            if (!(opener == "the" || ownerWords().contains(opener))) continue;
            if (weekdays().contains(words_[i].base) || isMonthName(words_[i].base)) continue;
            if (caseless_ ? !unknownCaselessName(i) && !(mayBeCaselessName(i) && nameLike(evidenceAt(i)))
                          : !mayBeWrittenGivenName(i))
                continue;
            if (!caseless_ && words_[i].sentenceStart) continue;
            tags_[i] = NLTag::personalName;
        }
    }

    // Runs tagged as somebody that stand where a thing, a time or a word of address stands, read
    // after every other rule: a thing owned ("parked his Corvan"), a feast or a month told as a
    // time ("during Solvane", "Brenna week", "in June,"), a word of endearment ("Honey, sit
    // down"), a diagnosis ("thinks it's Velmora, not a cold"), a show watched, a pet, a brand
    // before its kind, a medicine given and a thing after "the". Names of the lists are read so
    // too: the slot outweighs the list.
    void dropPeopleWhereThingsStand() {
        std::vector<std::size_t> dropped;
        forEachPersonRun([&](std::size_t i, std::size_t end) {
            if (!titledRun(i, end) && (timeNamedBy(end) || (!fullNameShape(i, end) &&
                                                            (ownedThingRun(i) || feastAsTime(i, end) ||
                                                             endearmentSaid(i, end) || diagnosisSaid(i, end) ||
                                                             showWatched(i, end) || monthAsTime(i, end) ||
                                                             animalNamed(i) || brandOfAKind(i, end) ||
                                                             medicineGiven(i, end) || articleThing(i, end))) ||
                                       (end - i >= 3 && pauseBefore(end) && showWatched(i, end)))) {
                for (std::size_t k = i; k < end; ++k) tags_[k] = NLTag::otherWord;
                if (end + 1 < words_.size() && words_[end].lower == "and" && medicinePartner(end + 1) &&
                    medicineGiven(i, end))
                    tags_[end + 1] = NLTag::otherWord;
                // A month is the month only where it is placed as one ("May rang me in May").
                if (end == i + 1 && !isMonthName(words_[i].base)) dropped.push_back(i);
            }
            return end;
        });
        dropRepeatsOfThings(dropped);
    }

    // "the Velto test was quick, and Velto cost little": the same word said again nearby is the
    // same thing, unless a strong cue there says a person.
    void dropRepeatsOfThings(const std::vector<std::size_t>& dropped) {
        constexpr std::size_t reach = 40;
        if (dropped.empty()) return;
        for (std::size_t k = 0; k < words_.size(); ++k) {
            if (tags_[k] != NLTag::personalName || (k + 1 < words_.size() && tags_[k + 1] == NLTag::personalName &&
                                                    joins(words_[k + 1].gapBefore)))
                continue;
            if (k > 0 && tags_[k - 1] == NLTag::personalName && joins(words_[k].gapBefore)) continue;
            const bool near = std::any_of(dropped.begin(), dropped.end(), [&](std::size_t d) {
                return (d > k ? d - k : k - d) <= reach && words_[d].base == words_[k].base;
            });
            if (!near) continue;
            if (personCueStrength(k, k + 1) == Strength::strong || titledRun(k, k + 1)) continue;
            tags_[k] = NLTag::otherWord;
        }
    }

    // ---- Names and respect, lists of languages: words read as people that their neighbours
    // show to be something else.

    // "Velisa Khala paid", "my aunt, Sefo Tannie, came": a title or kin word after a given name
    // is the name's respect, not part of it, unless the lists hold it as a name too ("Bishop").
    void dropTitlesAfterNames() {
        forEachPersonRun([&](std::size_t i, std::size_t end) {
            const std::size_t last = end - 1;
            if (last > i && (titles().contains(words_[last].base) || isTitleWithJi(words_[last].base)) &&
                !evidenceAt(last).person)
                tags_[last] = NLTag::otherWord;
            return end;
        });
    }

    // "asked Nurse", but "the clerk asked, Beta, why": a comma after the verb sets the title off
    // as a word of address to somebody, not the one asked.
    bool personCueBeforeTitle(std::size_t title) const {
        return isPersonCueBefore(words_[title - 1].lower) && onlyMark(words_[title].gapBefore) != u',';
    }

    // "Samoan and English and Velsh, you know", "Velsh or Hindi at home": a lone word listed with a
    // language or a people, ending the list, is one more of them. A title or a person's cue keeps
    // the person, and a verb after the word ("and Tavita speaks") makes it a clause's subject.
    void dropWordsListedWithLanguages() {
        const std::size_t n = words_.size();
        const auto language = [&](std::size_t k) {
            if (words_[k].possessive || tags_[k] == NLTag::personalName) return false;
            const auto* entry = evidenceAt(k).entry;
            return nationalities().contains(words_[k].base) || (entry != nullptr && entry->has(NameGazetteer::people));
        };
        // Nothing but the list's end, its joiner or a place's preposition after the word.
        const auto endsItem = [&](std::size_t k) {
            static const WordSet after = {"and", "or", "at", "in", "too", "mostly", "only", "also"};
            return k + 1 == n || onlyMark(words_[k + 1].gapBefore) != 0 || after.contains(words_[k + 1].lower);
        };
        // a, then "and" or "or", then b: a comma alone sets off a word of address as often ("my
        // English, Tavita").
        const auto joined = [&](std::size_t a, std::size_t b) {
            return b == a + 2 && onlyMark(words_[a + 1].gapBefore) != severalMarks && onlyMark(words_[b].gapBefore) == 0 &&
                   (words_[a + 1].lower == "and" || words_[a + 1].lower == "or");
        };
        for (std::size_t i = 0; i < n; ++i) {
            if (tags_[i] != NLTag::personalName || !words_[i].capitalised || words_[i].possessive ||
                (i > 0 && tags_[i - 1] == NLTag::personalName && joins(words_[i].gapBefore)) ||
                (i + 1 < n && tags_[i + 1] == NLTag::personalName && joins(words_[i + 1].gapBefore)) || !endsItem(i))
                continue;
            const bool listed = (i >= 2 && joined(i - 2, i) && language(i - 2)) ||
                                (i + 2 < n && joined(i, i + 2) && endsItem(i + 2) && language(i + 2));
            if (listed && !titledRun(i, i + 1) && personCueStrength(i, i + 1) != Strength::strong)
                tags_[i] = NLTag::otherWord;
        }
    }

    // ---- Written things standing where a name could: a kind's appositive, a team, a medicine
    // added, a service by its initials.

    // Runs read as people that the slot around them shows to be things; a title or relation
    // with the run keeps the person.
    void dropWrittenThingsInNameSlots() {
        forEachPersonRun([&](std::size_t i, std::size_t end) -> std::size_t {
            if (bodyWantingPaperwork(i, end)) {
                tags_[i] = NLTag::otherWord;
                return end;
            }
            if (titledRun(i, end) || words_[i].sentenceStart) return end;
            if (std::size_t through = appositiveOfThingKind(i); through > i || (through = pairGivenAsMedicine(i, end)) > i) {
                for (std::size_t k = i; k < through; ++k)
                    if (tags_[k] == NLTag::personalName) tags_[k] = NLTag::otherWord;
                return through;
            }
            if (townJustOutOf(i, end)) {
                tags_[i] = NLTag::placeName;
                return end;
            }
            if (teamByItsPlay(i, end) || medicineAdded(i, end) || serviceByInitials(i, end) ||
                occasionOpeningClause(i, end) || observanceGoneTo(i, end) || listedWithInitials(i, end) ||
                productByItsHead(i, end) || fixedUpon(i, end))
                for (std::size_t k = i; k < end; ++k) tags_[k] = NLTag::otherWord;
            return end;
        });
    }

    // "the pills, Velto and Brenna, but", "that series, Korra Vel, every week": capitalised words
    // set off by a comma after a noun of a made thing name that thing. Returns the end of the
    // appositive when it is one, else `start`. Person nouns are not kinds, so "my friend, Ana,"
    // stays.
    std::size_t appositiveOfThingKind(std::size_t start) const {
        static const WordSet kinds = {"pills", "tablets", "drugs", "medicine", "medicines", "medication", "meds",
                                      "capsules", "injections", "show", "shows", "series", "programme", "program",
                                      "drama", "serial", "soap", "film", "movie", "cartoon", "song", "album", "book",
                                      "novel", "game", "app", "channel", "brand", "drink"};
        static const WordSet owners = {"the", "my", "that", "this", "his", "her", "our", "their", "your", "those",
                                       "these", "both", "two", "a"};
        if (start < 2 || onlyMark(words_[start].gapBefore) != u',') return start;
        const auto& kind = words_[start - 1];
        if (kind.capitalised || !kinds.contains(kind.lower) || !owners.contains(words_[start - 2].lower) ||
            onlyMark(kind.gapBefore) != 0)
            return start;
        // The appositive runs to the next pause; inside it only capitalised words and the small
        // words that join a title ("Vel ng Araw", "Velto and Brenna").
        std::size_t k = start + 1;
        while (k < words_.size() && !pauseBefore(k)) {
            const auto& w = words_[k];
            if (!w.capitalised && !(w.lower.size() <= 3 && w.letters)) return start;
            ++k;
        }
        return k - start <= 6 ? k : start;
    }

    // "watch the Velkats after tea", "the Velkats were playing": a plural after "the" that is
    // watched or plays is a team. A family in the plural ("the Okafors") stays people: its
    // singular is a given name or surname and no ordinary word.
    bool teamByItsPlay(std::size_t start, std::size_t end) const {
        const auto& last = words_[end - 1];
        if (last.possessive || last.allCapitals || last.lower.size() < 4 || last.lower.back() != 's') return false;
        std::size_t the = start;
        while (the > 0 && words_[the - 1].capitalised && words_[the - 1].lower != "the" &&
               onlyMark(words_[the].gapBefore) == 0 && the + 2 > start)
            --the;
        const auto* article = wordBefore(the);
        if (article == nullptr || *article != "the") return false;
        const Evidence singular = evidence(last.lower.substr(0, last.lower.size() - 1));
        if (nameLike(singular) && !singular.common) return false;
        static const WordSet playing = {"playing", "played", "play", "won", "lost", "beat", "scored", "drew"};
        const auto* verb = wordBefore(the, 2);
        if (verb != nullptr && (isWatchVerb(*verb) || *verb == "support" || *verb == "supports")) return true;
        const auto* after = wordAfter(end);
        if (after == nullptr) return false;
        if (playing.contains(*after)) return true;
        const auto* then = wordAfter(end + 1);
        return (*after == "were" || *after == "are" || *after == "was" || *after == "is") && then != nullptr &&
               playing.contains(*then);
    }

    // "the nurse gave Velto and Brenna both, so": two words given in talk of care, with
    // nobody given them and nothing after, are medicines. Returns the end of the pair when it is
    // one, else `start`. "gave Ana and Tavi both a lift" goes on to what they were given.
    std::size_t pairGivenAsMedicine(std::size_t start, std::size_t end) const {
        static const WordSet giving = {"gave", "give", "gives", "given", "prescribed", "prescribe", "prescribes"};
        const auto* verb = plainWordBefore(start);
        if (verb == nullptr || !giving.contains(*verb) || end - start != 1 || end + 1 >= words_.size()) return start;
        if (words_[end].lower != "and" || onlyMark(words_[end].gapBefore) != 0) return start;
        const std::size_t second = end + 1;
        if (onlyMark(words_[second].gapBefore) != 0 || tags_[second] != NLTag::personalName || words_[second].possessive)
            return start;
        const std::size_t through = second + 1;
        if (through < words_.size() && tags_[through] == NLTag::personalName && joins(words_[through].gapBefore))
            return start;
        if (nameLike(evidenceAt(start)) || nameLike(evidenceAt(second))) return start;
        std::size_t k = through;
        if (k < words_.size() && onlyMark(words_[k].gapBefore) == 0 && words_[k].lower == "both") ++k;
        if (!pauseBefore(k) || !aboutCare(start, through)) return start;
        return through;
    }

    // "plans to add Velto next", "added Brenna last week": one word added, in a sentence about
    // care, is a medicine; somebody added is added to something ("add Ana to the chat").
    bool medicineAdded(std::size_t start, std::size_t end) const {
        if (end != start + 1 || words_[start].possessive || nameLike(evidenceAt(start))) return false;
        const auto* verb = plainWordBefore(start);
        if (verb == nullptr || !(*verb == "add" || *verb == "added" || *verb == "adding" || *verb == "adds"))
            return false;
        const auto* after = wordAfter(end);
        if (after != nullptr && (*after == "to" || *after == "on" || *after == "as" || *after == "in" ||
                                 *after == "into" || *after == "onto"))
            return false;
        return aboutCare(start, end);
    }

    // "and for Velmasotso my aunt still flies home": words not known as names after a "for"
    // that opens the clause, before its owned subject and verb, are the occasion. "for Tavi my
    // cousin" with nothing after is said of the person.
    bool occasionOpeningClause(std::size_t start, std::size_t end) const {
        if (words_[end - 1].possessive || start == 0 || words_[start - 1].lower != "for" ||
            onlyMark(words_[start].gapBefore) != 0)
            return false;
        for (std::size_t k = start; k < end; ++k)
            if (nameLike(evidenceAt(k)) || evidenceAt(k).common) return false;
        const std::size_t forAt = start - 1;
        const auto* opener = wordBefore(forAt);
        const bool opens = opener == nullptr || onlyMark(words_[forAt].gapBefore) == u',' || *opener == "and" ||
                           *opener == "so" || *opener == "but" || *opener == "then";
        if (!opens || end + 2 >= words_.size()) return false;
        const auto* owner = wordAfter(end);
        if (owner == nullptr || onlyMark(words_[end].gapBefore) != 0 || !ownerWords().contains(*owner)) return false;
        if (onlyMark(words_[end + 1].gapBefore) != 0 || onlyMark(words_[end + 2].gapBefore) != 0) return false;
        const auto& then = words_[end + 2].lower;
        // "for Tavi my cousin we waited": a subject of its own after the kin says the run was who for.
        static const WordSet apart = {"and", "or", "of", "from", "in", "at", "who", "with", "we", "i", "they",
                                      "he", "she", "you", "it"};
        return !then.empty() && words_[end + 2].letters && !apart.contains(then);
    }

    // "we go to Velmass every Sunday": one word gone to at a regular time, that no list has as a
    // town, is the observance or class held there; a person is gone to at their home.
    bool observanceGoneTo(std::size_t start, std::size_t end) const {
        if (end != start + 1 || words_[start].possessive || words_[start].allCapitals) return false;
        const auto* entry = evidenceAt(start).entry;
        if (entry != nullptr && (entry->has(NameGazetteer::town) || entry->has(NameGazetteer::region) ||
                                 entry->has(NameGazetteer::country)))
            return false;
        const auto* to = plainWordBefore(start);
        const auto* verb = wordBefore(start, 2);
        if (to == nullptr || *to != "to" || verb == nullptr || onlyMark(words_[start - 1].gapBefore) != 0 ||
            !motionVerbs().contains(*verb))
            return false;
        const auto* every = wordAfter(end);
        const auto* when = every != nullptr ? wordAfter(end + 1) : nullptr;
        if (every == nullptr || when == nullptr || onlyMark(words_[end].gapBefore) != 0 ||
            !(*every == "every" || *every == "each"))
            return false;
        static const WordSet times = {"day", "week", "morning", "evening", "night", "month", "year"};
        return weekdays().contains(*when) || times.contains(*when);
    }

    // "they asked Velkard, PIN, everything", "the NRC and Velo Korvit": words listed straight
    // beside a thing's initials are things of that kind. A word the reviewed list has as a
    // given name is as often a person beside a body ("Tavi and the NHS").
    bool listedWithInitials(std::size_t start, std::size_t end) const {
        if (words_[end - 1].possessive) return false;
        for (std::size_t k = start; k < end; ++k)
            if (nameLike(evidenceAt(k))) return false;
        const auto initials = [&](std::size_t k) {
            const auto& w = words_[k];
            return w.allCapitals && w.letters && w.lower.size() >= 3 && w.lower.size() <= 6 && !w.possessive &&
                   tags_[k] == NLTag::otherWord &&
                   std::all_of(w.lower.begin(), w.lower.end(), [](char c) { return c >= 'a' && c <= 'z'; });
        };
        const auto joined = [&](std::size_t k) { return words_[k].lower == "and" || words_[k].lower == "or"; };
        // After: "X, PIN" or "X and PIN".
        if (end < words_.size()) {
            if (onlyMark(words_[end].gapBefore) == u',' && initials(end)) return true;
            if (onlyMark(words_[end].gapBefore) == 0 && joined(end) && end + 1 < words_.size() &&
                onlyMark(words_[end + 1].gapBefore) == 0 && initials(end + 1))
                return true;
        }
        // Before: "PIN, X" or "PIN and X". Initials after an article may be a role's, and the
        // words after them its holder ("the DSO, Velk,").
        const auto bare = [&](std::size_t k) {
            return k == 0 || !(isDeterminer(words_[k - 1].lower) || words_[k - 1].lower == "the");
        };
        if (start >= 1 && onlyMark(words_[start].gapBefore) == u',' && initials(start - 1) && bare(start - 1))
            return true;
        return start >= 2 && onlyMark(words_[start].gapBefore) == 0 && joined(start - 1) &&
               onlyMark(words_[start - 1].gapBefore) == 0 && initials(start - 2) && bare(start - 2);
    }

    // "a Velmar Tonic", "Korvane rub for the knee": a run ending in, or followed by, the kind of
    // drink or remedy it is is that product's name.
    bool productByItsHead(std::size_t start, std::size_t end) const {
        static const WordSet heads = {"tonic", "cola", "lager", "beer", "ale", "stout", "soda", "cider",
                                      "rub", "liniment", "syrup", "elixir", "lozenges", "linctus", "salve"};
        if (words_[end - 1].possessive) return false;
        const auto& last = words_[end - 1];
        if (end - start >= 2 && heads.contains(last.lower) && !nameLike(evidenceAt(end - 1))) return true;
        if (end >= words_.size() || onlyMark(words_[end].gapBefore) != 0 || words_[end].capitalised ||
            !heads.contains(words_[end].lower))
            return false;
        for (std::size_t k = start; k < end; ++k)
            if (nameLike(evidenceAt(k))) return false;
        return true;
    }

    // "my niece is obsessed with Velbo", "hooked on Tamor Nights": what one is obsessed with,
    // hooked on or addicted to, when no list has it as a given name, is a show, a game or a
    // brand.
    bool fixedUpon(std::size_t start, std::size_t end) const {
        const auto* preposition = plainWordBefore(start);
        const auto* state = wordBefore(start, 2);
        if (preposition == nullptr || state == nullptr || onlyMark(words_[start - 1].gapBefore) != 0) return false;
        const bool fixed = (*state == "obsessed" && *preposition == "with") ||
                           (*state == "hooked" && *preposition == "on") ||
                           (*state == "addicted" && *preposition == "to");
        if (!fixed || words_[end - 1].possessive) return false;
        for (std::size_t k = start; k < end; ++k)
            if (nameLike(evidenceAt(k))) return false;
        return true;
    }

    // "broke down just out of Dunvale", "a farm way out of Kelso": "out of" after a word of
    // how far is a place's preposition, and a town of the lists after it is that town, though
    // it is a surname too.
    bool townJustOutOf(std::size_t start, std::size_t end) const {
        if (end != start + 1 || start < 3 || words_[start].possessive) return false;
        if (words_[start - 1].lower != "of" || words_[start - 2].lower != "out" ||
            onlyMark(words_[start].gapBefore) != 0 || onlyMark(words_[start - 1].gapBefore) != 0)
            return false;
        const auto& how = words_[start - 3].lower;
        if (!(how == "just" || how == "right" || how == "way" || how == "little" || how == "bit" || how == "miles"))
            return false;
        const auto* entry = evidenceAt(start).entry;
        return entry != nullptr && (entry->has(NameGazetteer::town) || entry->has(NameGazetteer::region));
    }

    // "Homelink wanted proof of rent", "so Homelink reckoned we owed a payment": a word of two
    // ordinary words run together, opening its clause and wanting or deciding about forms or
    // money, is the body that does so. A word of the name lists, and "he" or "she" later, say
    // a person.
    bool bodyWantingPaperwork(std::size_t start, std::size_t end) const {
        if (end != start + 1 || words_[start].possessive || words_[start].allCapitals || end >= words_.size() ||
            onlyMark(words_[end].gapBefore) != 0 || evidenceAt(start).person || !joinsTwoWords(words_[start].lower))
            return false;
        if (!words_[start].sentenceStart) {
            const auto* before = wordBefore(start);
            if (before == nullptr || !(*before == "so" || *before == "and" || *before == "but" || *before == "then"))
                return false;
        }
        static const WordSet wanting = {"wanted", "wants", "reckoned", "reckons", "needed", "needs", "asked", "asks",
                                        "demanded"};
        if (!wanting.contains(words_[end].lower)) return false;
        static const WordSet paperwork = {"forms", "form", "papers", "paperwork", "documents", "money", "payment",
                                          "payments", "debt", "owed", "owe", "owing", "claim", "proof", "evidence"};
        bool asked = false;
        for (std::size_t k = end + 1; k < words_.size() && k <= end + 8; ++k) {
            if (words_[k].sentenceStart) break;
            const auto& word = words_[k].base;
            if (word == "he" || word == "she" || word == "him" || word == "his" || word == "her") return false;
            asked = asked || paperwork.contains(word);
        }
        return asked;
    }

    // "the nurse at MO", "we drove to MO": a word all in capitals where a service is gone to or
    // worked at is that service by its initials, not a person.
    bool serviceByInitials(std::size_t start, std::size_t end) const {
        if (end != start + 1 || !words_[start].allCapitals || words_[start].possessive ||
            words_[start].lower.size() < 2 || words_[start].lower.size() > 4)
            return false;
        // Towns and countries by their letters ("in JB", "to LA") are places, read elsewhere.
        const auto* entry = evidenceAt(start).entry;
        if (acronymPlaces().contains(words_[start].lower) ||
            (entry != nullptr && ((entry->has(NameGazetteer::town) && entry->population >= 100000) ||
                                  entry->has(NameGazetteer::region) || entry->has(NameGazetteer::country))))
            return false;
        const auto* before = plainWordBefore(start);
        if (before == nullptr) return false;
        if (*before == "at") return !lookingVerbBefore(start);
        if (*before != "to") return false;
        std::size_t k = start - 1;
        while (k > 0 && isMotionParticle(words_[k - 1].lower) && onlyMark(words_[k].gapBefore) == 0) --k;
        return k > 0 && onlyMark(words_[k].gapBefore) == 0 && motionVerbs().contains(words_[k - 1].lower);
    }

    // "Auntie Lovey", "Nurse Sweetie", "before Judge Vell": a title or relation before the run, or
    // opening it, says a person whatever slot the run stands in.
    bool titledRun(std::size_t start, std::size_t end) const {
        const auto title = [&](std::size_t k) {
            const auto& base = words_[k].base;
            return titles().contains(base) || isTitleWithJi(base) || personNouns().contains(base);
        };
        return (end - start >= 2 && title(start)) ||
               (start > 0 && onlyMark(words_[start].gapBefore) == 0 && title(start - 1));
    }

    // "Brenna week", "at Brenna time", "the Brenna feast": a word of time or feasting after the
    // run makes it a feast's or a season's name.
    bool timeNamedBy(std::size_t end) const {
        if (words_[end - 1].possessive) return false;
        static const WordSet times = {"week", "weekend", "time", "season", "holidays", "break", "eve", "month",
                                      "feast", "festival", "celebrations", "fast"};
        const auto* after = wordAfter(end);
        return after != nullptr && onlyMark(words_[end].gapBefore) == 0 && times.contains(*after);
    }

    // "my Mamu Tevaro", "before Judge Renn-Aldo": a word of several before a given name or a
    // double surname is the person's title or relation, whether or not a list has it.
    bool fullNameShape(std::size_t start, std::size_t end) const {
        if (end - start < 2) return false;
        for (std::size_t k = start + 1; k < end; ++k)
            if (isBareHyphen(words_[k].gapBefore) && words_[k].capitalised) return true;
        return nameLike(evidenceAt(end - 1));
    }

    // "in June,", "by late May": a month that is a given name too, after a word that
    // places a time, is the month.
    bool monthAsTime(std::size_t start, std::size_t end) const {
        if (end != start + 1 || words_[start].possessive || !isMonthName(words_[start].base)) return false;
        static const WordSet placing = {"in", "of", "since", "until", "till", "by", "last", "next", "early", "late",
                                        "mid", "through", "every", "this", "that"};
        const auto* before = plainWordBefore(start);
        return before != nullptr && placing.contains(*before);
    }

    // "our dog Rusko", "the pony, we named her Tavo": a pet's name, or one a verb of naming
    // gives in a sentence about an animal.
    bool animalNamed(std::size_t start) const {
        if (petNamed(start)) return true;
        static const WordSet animals = {"dog", "dogs", "cat", "cats", "puppy", "kitten", "goat", "horse", "cow",
                                        "parrot", "bird", "rabbit", "pet", "chicken", "sheep", "pig", "donkey",
                                        "camel", "pony", "bull", "ram", "rooster"};
        const auto* object = plainWordBefore(start);
        const auto* verb = start >= 2 ? plainWordBefore(start - 1) : nullptr;
        if (object == nullptr || verb == nullptr || !namingVerbs().contains(*verb) ||
            !(*object == "him" || *object == "her" || *object == "it"))
            return false;
        for (std::size_t k = start >= 12 ? start - 12 : 0; k + 1 < start; ++k)
            if (animals.contains(words_[k].base)) return true;
        return false;
    }

    // "Velto vouchers", "a Brenna test", "Korvi soap and Tavo crisps": a run straight before a
    // kind of product, show or test is its brand or eponym. Kinds a person owns ("Tavake car" in
    // a creole) are left out; a run listed by "and" before such a pair is one too.
    bool brandOfAKind(std::size_t start, std::size_t end) const {
        static const WordSet kinds = {"vouchers", "voucher", "chips", "crisps", "soap", "songs", "music", "films",
                                      "movies", "test", "tests", "screening", "ulcer", "fever", "virus", "boxes",
                                      "biscuits", "noodles", "cereal", "sauce", "drinks", "juice", "bread", "coffee",
                                      "beer", "ticket", "tickets", "prepaid", "milk", "products", "brand"};
        const auto kindAt = [&](std::size_t k) {
            return k < words_.size() && onlyMark(words_[k].gapBefore) == 0 && !words_[k].capitalised &&
                   kinds.contains(words_[k].lower);
        };
        // "bought Ana tickets": the one something is got for, unless a lone count noun says
        // the run is its kind ("got Velto ticket").
        static const WordSet givingFor = {"bought", "buy", "buys", "buying", "got", "get", "gets", "getting",
                                          "gave", "give", "gives", "giving", "sent", "send", "sends", "brought",
                                          "bring", "brings", "made", "make", "makes", "booked", "book", "ordered",
                                          "order", "sold", "sell", "handed", "hand", "passed", "pass", "fetched",
                                          "fetch", "found", "find", "offered", "offer", "paid", "pay", "owe", "owed"};
        static const WordSet countNouns = {"ticket", "test", "voucher", "ulcer", "virus", "fever", "screening"};
        if (const auto* before = plainWordBefore(start);
            before != nullptr && givingFor.contains(*before) &&
            !(end < words_.size() && countNouns.contains(words_[end].lower)))
            return false;
        if (kindAt(end)) return !words_[end - 1].possessive || eponymNouns().contains(words_[end].lower) ||
                                words_[end].lower == "screening";
        if (words_[end - 1].possessive || end + 1 >= words_.size() || words_[end].lower != "and" ||
            onlyMark(words_[end].gapBefore) != 0 || onlyMark(words_[end + 1].gapBefore) != 0)
            return false;
        std::size_t k = end + 1;
        if (caseless_ || !words_[k].capitalised) return false;
        while (k < words_.size() && words_[k].capitalised && (k == end + 1 || joins(words_[k].gapBefore))) ++k;
        return kindAt(k);
    }

    // "gave her, um, Velto first", "put him on, uh, Brenna and then", "please take Korvi.": a
    // medicine in the frame that gives or advises one, fillers and all, in a sentence about
    // care. Somebody told who they are after the pause stays a person ("take Ana, my niece").
    bool medicineGiven(std::size_t start, std::size_t end) const {
        if (words_[end - 1].possessive) return false;
        const auto* after = wordAfter(end);
        const bool ends = pauseBefore(end) ? !whoFollows(end)
                                           : after != nullptr && (*after == "first" || *after == "daily" ||
                                                                  *after == "twice" || *after == "now" ||
                                                                  (*after == "and" && end + 1 < words_.size() &&
                                                                   (words_[end + 1].lower == "then" ||
                                                                    medicinePartner(end + 1))));
        if (!ends) return false;
        std::size_t k = start;
        const auto filler = [](const std::string& w) {
            return w == "um" || w == "uh" || w == "eh" || w == "er" || w == "erm";
        };
        while (k > 0 && filler(words_[k - 1].lower) && !endsClause(words_[k].gapBefore)) --k;
        if (k == 0 || endsClause(words_[k].gapBefore)) return false;
        const auto& verb = words_[k - 1].lower;
        const std::string* two = k >= 2 && !endsClause(words_[k - 1].gapBefore) ? &words_[k - 2].lower : nullptr;
        const auto object = [](const std::string* w) {
            return w != nullptr && (*w == "me" || *w == "him" || *w == "her" || *w == "us");
        };
        const bool frame =
            verb == "take" || verb == "taking" || verb == "prescribed" ||
            (object(&verb) && two != nullptr &&
             (*two == "gave" || *two == "give" || *two == "gives" || *two == "prescribed")) ||
            (verb == "on" && object(two) && k >= 3 &&
             (words_[k - 3].lower == "put" || words_[k - 3].lower == "started"));
        if (!frame) return false;
        return aboutCare(start, end);
    }

    // Whether the sentence around words start to end speaks of a doctor, a clinic, tests or
    // medicine.
    bool aboutCare(std::size_t start, std::size_t end) const {
        static const WordSet care = {"doctor", "doc", "dr", "nurse", "clinic", "hospital", "gp", "specialist",
                                     "pharmacy", "chemist", "tested", "test", "tests", "diagnosed", "scan", "blood",
                                     "pain", "fever", "medicine", "tablets", "prescription"};
        std::size_t from = start;
        while (from > 0 && !(words_[from].sentenceStart && endsClause(words_[from].gapBefore))) --from;
        for (std::size_t m = from; m < words_.size() && m < end + 20; ++m) {
            if (m > end && words_[m].sentenceStart && endsClause(words_[m].gapBefore)) break;
            if (care.contains(words_[m].lower)) return true;
        }
        return false;
    }

    // "gave her Velto and Brenna": a second medicine listed by "and", a single word in text
    // without capitals read as somebody.
    bool medicinePartner(std::size_t k) const {
        return caseless_ && k < words_.size() && tags_[k] == NLTag::personalName && !words_[k].possessive &&
               (k + 1 >= words_.size() || tags_[k + 1] != NLTag::personalName);
    }

    // "the Velto is slow", "keep the Brenna in the garage", "with the Korvi and a bun": one
    // capitalised word after "the", then a pause or a word that ends its phrase, is a thing. A
    // family in the plural or its place ("at the Zanetti's"), kin or a side after it, and who
    // follows ("the Tavita I knew", "the Ana from next door") keep the person.
    bool articleThing(std::size_t start, std::size_t end) const {
        if (caseless_ || end != start + 1 || !words_[start].capitalised || words_[start].possessive ||
            words_[start].base.ends_with('s'))
            return false;
        const auto* article = plainWordBefore(start);
        if (article == nullptr || *article != "the") return false;
        // "the Velise, the one from church" says who she is.
        if (pauseBefore(end)) {
            const auto* then = wordAfter(end);
            return !(then != nullptr && (ownerWords().contains(*then) || *then == "the" || *then == "a"));
        }
        static const WordSet closing = {"and", "or", "was", "is", "were", "for", "with", "in", "on", "at", "off"};
        return closing.contains(words_[end].lower) && onlyMark(words_[end].gapBefore) == 0;
    }

    // "Ana, my niece", "Desmond, the one from church": who the run is, said after it.
    bool whoFollows(std::size_t end) const {
        const auto* then = wordAfter(end);
        return then != nullptr && (ownerWords().contains(*then) || *then == "the" || *then == "a" || *then == "an");
    }

    // Whether a pause or the end of the text comes before word k.
    bool pauseBefore(std::size_t k) const {
        if (k >= words_.size()) return true;
        const char16_t mark = onlyMark(words_[k].gapBefore);
        return mark == u',' || mark == severalMarks || endsClause(words_[k].gapBefore);
    }

    // The lower-case word straight before word k with nothing but a space between, if any.
    const std::string* plainWordBefore(std::size_t k) const {
        if (k == 0 || onlyMark(words_[k].gapBefore) != 0) return nullptr;
        return &words_[k - 1].lower;
    }

    // Whether an article or an owner's word stands straight before word k ("the x", "his x").
    bool followsArticleOrOwner(std::size_t k) const {
        const auto* before = plainWordBefore(k);
        return before != nullptr && (isDeterminer(*before) || *before == "the");
    }

    // "parked his Corvan", "sold her old Belmaro Tesk", "fixing your Ostiva": straight after an
    // owner's word stands a thing; somebody owned comes with the relation ("my cousin X"). "Her" is
    // also whom something is told ("told her Anika would"), so it counts alone only after a
    // preposition, as do the creoles' "she" and "har".
    bool ownedThingRun(std::size_t start) const {
        // "my Velise's at school" is somebody who is.
        if (words_[start].possessive) return false;
        static const WordSet descriptors = {"old", "new", "own", "used", "rented", "hired", "red", "white",
                                            "black", "silver", "blue", "grey", "gray", "green"};
        std::size_t k = start;
        const auto* before = plainWordBefore(k);
        bool described = false;
        if (before != nullptr && descriptors.contains(*before)) {
            --k;
            before = plainWordBefore(k);
            described = true;
        }
        if (before == nullptr) return false;
        const bool object = *before == "her" || *before == "she" || *before == "har";
        // "our Velise" is a family's way of naming one of its own.
        if (!object) return *before == "my" || *before == "his" || *before == "your" || *before == "their";
        if (described && *before == "her") return true;
        static const WordSet places = {"in", "into", "inside", "on", "with", "from", "off"};
        const auto* preposition = plainWordBefore(k - 1);
        return preposition != nullptr && places.contains(*preposition);
    }

    // "during Solvane", "after Brenna,": a feast or a holy day told as a time. After
    // "before" or "after" somebody does something ("before Anna came") or is looked after or
    // named after, so there the run must end its clause.
    bool feastAsTime(std::size_t start, std::size_t end) const {
        if (words_[end - 1].possessive) return false;
        const auto* before = plainWordBefore(start);
        if (before == nullptr) return false;
        if (*before == "during" || *before == "throughout") return true;
        if (!waitedForWords().contains(*before) || !pauseBefore(end)) return false;
        // "until Desmond, my uncle, came" says who he is.
        if (whoFollows(end)) return false;
        static const WordSet phrasal = {"look", "looks", "looked", "looking", "named", "name", "names", "called",
                                        "take", "takes", "took", "taking", "ask", "asks", "asked", "asking",
                                        "run", "ran", "running", "go", "goes", "went", "going", "come", "came",
                                        "comes", "coming", "chase", "chased", "stood", "appeared", "ever",
                                        "long", "day", "days", "week", "weeks", "months", "years"};
        const auto* verb = start >= 2 ? plainWordBefore(start - 1) : nullptr;
        // "it's before Anna": the one a hearing is held before.
        if (verb != nullptr && *before == "before" &&
            (*verb == "it's" || *verb == "is" || *verb == "was" || *verb == "be" || *verb == "appear"))
            return false;
        return verb == nullptr || !phrasal.contains(*verb);
    }

    // "Honey, sit down", "Darling, wait here": a word of endearment or of familiar address
    // said to somebody is no name of theirs.
    bool endearmentSaid(std::size_t start, std::size_t end) const {
        static const WordSet endearments = {"honey", "hun", "hon", "darling", "darlin", "darlin'", "dear",
                                            "dearie", "love", "luv", "lovey", "sweetheart", "sweetie", "sugar",
                                            "babe", "baby", "buddy", "pal", "chief", "boss", "bossman", "champ",
                                            "kiddo", "duck", "chuck", "petal", "hen", "bub", "sport"};
        if (end != start + 1 || words_[start].possessive || !endearments.contains(words_[start].base)) return false;
        // "Honey, my sister, is six" says who she is.
        if (const auto* then = wordAfter(end); then != nullptr && (ownerWords().contains(*then) || *then == "the"))
            return false;
        // "they call her Sweetie" names her.
        const auto* object = plainWordBefore(start);
        const auto* verb = start >= 2 ? plainWordBefore(start - 1) : nullptr;
        return !(verb != nullptr && object != nullptr && namingVerbs().contains(*verb) &&
                 (*object == "her" || *object == "him" || *object == "them"));
    }

    // "the nurse thinks it's Velmora, not a cold", "says is Brenna.": what a sentence about care
    // says a complaint is, ending its clause after "it's" or "is" and a verb of saying.
    bool diagnosisSaid(std::size_t start, std::size_t end) const {
        if (!(pauseBefore(end) || (wordAfter(end) != nullptr && *wordAfter(end) == "not"))) return false;
        std::size_t k = start;
        const auto* before = plainWordBefore(k);
        if (before != nullptr && (*before == "just" || *before == "only")) before = plainWordBefore(--k);
        if (before == nullptr) return false;
        std::size_t verbAt = k - 1;
        // "the specialist says Ulvens's, so": a condition named after somebody, said alone.
        if (words_[end - 1].possessive && end == start + 1) verbAt = k;
        else if (*before == "is" || *before == "was") {
            if (const auto* it = plainWordBefore(k - 1); it != nullptr && *it == "it") --verbAt;
        } else if (*before != "it's" && *before != "its" && *before != "it’s") {
            return false;
        }
        static const WordSet saying = {"said", "says", "say", "saying", "told", "tells", "thinks", "thought",
                                       "confirmed"};
        const auto* verb = plainWordBefore(verbAt);
        return verb != nullptr && saying.contains(*verb) && aboutCare(start, end);
    }

    // "watched Tamber Vale on Sundays", "watching Orla Bay Sands, which": a run of words watched
    // that ends in a pause or a time is a show; somebody watched does something ("watched
    // Tavake Velmo play").
    bool showWatched(std::size_t start, std::size_t end) const {
        if (end - start < 2) return false;
        const auto* before = plainWordBefore(start);
        if (before == nullptr || !isWatchVerb(*before)) return false;
        if (pauseBefore(end)) return true;
        static const WordSet times = {"every", "each", "in", "on", "at", "when", "while", "all", "last", "reruns",
                                      "again", "together", "tonight", "since"};
        const auto* after = wordAfter(end);
        return after != nullptr && times.contains(*after);
    }

    // ---- Feasts, things and peoples where a name could stand.

    // "for Hari Raya", "Ganesh Chaturthi bandobast": a short run of capitalised words ending in a
    // feast's word is the feast, whoever it is named after. A surname that is a feast's word
    // keeps the run a name where a person's cue stands before it or a person's verb after it.
    bool endsInFeastWord(std::size_t start, std::size_t end) const {
        if (caseless_ || end - start < 2 || end - start > 3 || words_[end - 1].possessive ||
            !feasts().contains(words_[end - 1].base) || feasts().contains(words_[start].base))
            return false;
        if (const auto* after = wordAfter(end); after != nullptr && onlyMark(words_[end].gapBefore) == 0 &&
                                                (personCuesAfter().contains(*after) ||
                                                 (weakPersonCuesAfter().contains(*after) && *after != "and" &&
                                                  *after != "is" && *after != "was")))
            return false;
        return personCueStrength(start, end) != Strength::strong;
    }

    // "it was R350 each", "the B12 shots": a word run into digits is an amount or a code.
    bool holdsDigits(std::size_t i) const {
        const auto& text = words_[i].text;
        return std::any_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
    }

    // "T for Tegan", "K as in kilo": a capital letter alone, before the word that spells it.
    bool letterSpelledOut(std::size_t i) const {
        if (caseless_ || words_[i].text.size() != 1 || !words_[i].capitalised || i + 1 >= words_.size() ||
            onlyMark(words_[i + 1].gapBefore) != 0)
            return false;
        const auto& next = words_[i + 1].lower;
        return next == "for" || (next == "as" && i + 2 < words_.size() && words_[i + 2].lower == "in");
    }

    // "forms for Housing and Care", "Work and Income said": an ordinary word and another joined
    // by "and", both with capitals, are a service's name, even where the first is a given name
    // too; one beside a given name ("Hope and Joy") stays a name, and after "the" the pair is
    // the pub's or the shop's.
    bool ordinaryPairJoinedByAnd(std::size_t start, std::size_t end) const {
        const std::size_t i = start;
        if (caseless_ || theBefore(start) || i + 2 >= words_.size() || end > i + 3 || end == i + 2 ||
            words_[i].possessive ||
            words_[i + 1].lower != "and" || onlyMark(words_[i + 1].gapBefore) != 0 ||
            onlyMark(words_[i + 2].gapBefore) != 0 || !words_[i + 2].capitalised || words_[i + 2].allCapitals ||
            words_[i + 2].possessive)
            return false;
        const auto& second = evidenceAt(i + 2);
        return words_[i + 2].text.size() > 2 && evidenceAt(i).common && second.common && !second.person &&
               personCueStrength(start, end) != Strength::strong;
    }

    // ---- Names that name nobody: a condition or a test named after somebody, a brand in use,
    // a saying, a prayer, a feast told as a time, a people or a faith that somebody is, a team.
    // Each reads the slot around a run read as a person (a few as a place) and leaves the run
    // a plain word; a title or relation with the run keeps the person.

    void dropNamesThatNameNobody() {
        const std::size_t n = words_.size();
        std::size_t i = 0;
        while (i < n) {
            const NLTag tag = tags_[i];
            if (tag != NLTag::personalName && tag != NLTag::placeName) {
                ++i;
                continue;
            }
            std::size_t end = i + 1;
            while (end < n && tags_[end] == tag && joins(words_[end].gapBefore)) ++end;
            const bool titled = titledRun(i, end);
            // "giving the baby Velto milk": the relation's word after "the" is who it is for.
            const bool forTheRelation = titled && i >= 2 && personNouns().contains(words_[i - 1].base) &&
                                        !titles().contains(words_[i - 1].base) && words_[i - 2].lower == "the";
            // Brands and things taken are what a partner joined by "and" may be another of.
            bool thing = (!titled || forTheRelation) && brandBeforeItsKind(i, end);
            bool nobody = thing || (!titled && eponymRun(i, end));
            if (!nobody && !titled && tag == NLTag::personalName) {
                thing = consumedThing(i, end);
                nobody = thing || conditionNamedAlone(i, end) || simileOrArticleName(i, end) ||
                         holyWords(i, end) || feastInTimeSlot(i, end) || peopleOneIs(i, end) ||
                         teamBeforeItsGame(i, end);
            }
            if (!nobody && !titled && tag == NLTag::personalName) {
                thing = partnerOfDroppedThing(i, end) ||
                        (end - i <= 3 && !anyNameLike(i, end) && takenForAComplaint(i, end));
                nobody = thing;
            }
            if (!nobody && end == i + 1) nobody = robbingToPay(i) || (tag == NLTag::personalName && peopleSaidOfTwo(i));
            if (nobody) {
                for (std::size_t k = i; k < end; ++k) tags_[k] = NLTag::otherWord;
                if (thing) thingsDropped_.emplace_back(i, end);
            }
            i = end;
        }
        thingsDropped_.clear();
    }

    // Whether word k is a name's word at all: a capitalised word, or without capitals one the
    // dictionary does not hold.
    bool determinerBefore(std::size_t start) const {
        const auto* before = plainWordBefore(start);
        return before != nullptr && (*before == "the" || *before == "a" || *before == "an" || *before == "same");
    }

    bool nameShaped(std::size_t k) const {
        return k < words_.size() && words_[k].letters && (caseless_ ? !evidenceAt(k).common : words_[k].capitalised);
    }

    // "the Velmar maneuver", "a Korrin questionnaire", "the Tavish Pain Scale", "Ostrel's
    // disease", "the Brenwick anxiety scale": a run before, or ending in, a noun of a test, a
    // scale, a device or a condition is the eponym of that thing.
    bool eponymRun(std::size_t start, std::size_t end) const {
        static const WordSet things = {"syndrome", "disease", "scale", "score", "maneuver", "manoeuvre", "monitor",
                                       "frame", "questionnaire", "test", "criteria", "procedure", "palsy", "reflex",
                                       "technique", "inventory", "classification", "splint", "shunt", "stockings"};
        static const WordSet conditions = {"disease", "syndrome", "palsy", "disorder"};
        static const WordSet measures = {"scale", "score", "questionnaire", "test", "criteria", "inventory"};
        const auto& last = words_[end - 1];
        const bool more = end < words_.size() && words_[end].capitalised && joins(words_[end].gapBefore);
        if (end - start >= 2 && last.capitalised && !last.possessive && things.contains(last.lower)) return !more;
        if (end >= words_.size() || onlyMark(words_[end].gapBefore) != 0 || words_[end].capitalised) return false;
        const auto& after = words_[end].lower;
        if (last.possessive) return conditions.contains(after);
        // "watched Ana score", "showed Ana technique": a word that is also a verb or a plain noun
        // names a thing after somebody only with a determiner before the run ("the Velmar score").
        static const WordSet onlyThings = {"syndrome", "disease", "maneuver", "manoeuvre", "questionnaire",
                                           "criteria", "palsy", "reflex", "classification"};
        if (onlyThings.contains(after)) return true;
        if (things.contains(after)) return determinerBefore(start);
        // One word of what is measured between: "the Brenwick anxiety scale".
        return end + 1 < words_.size() && onlyMark(words_[end + 1].gapBefore) == 0 && words_[end].letters &&
               measures.contains(words_[end + 1].lower) && theBefore(start);
    }

    // "Velto cans", "an old Korvi scooter", "Brenna milk", "the Tavo Balm": a run before a kind
    // of drink, food, balm or vehicle, or ending in one, is its brand. Somebody something is got
    // for stands after the verb ("bought Ana milk").
    static const WordSet& brandKinds() {
        static const WordSet kinds = {"cans", "bottle", "bottles", "scooter", "truck", "ute", "motorbike", "lager",
                                      "milk", "beer", "whisky", "cider", "balm", "noodles", "sachet", "sachets",
                                      "powder", "syrup", "cream", "ointment", "tonic"};
        return kinds;
    }

    bool brandBeforeItsKind(std::size_t start, std::size_t end) const {
        const auto& kinds = brandKinds();
        const auto& last = words_[end - 1];
        if (last.possessive) return false;
        if (end - start >= 2 && last.capitalised && kinds.contains(last.lower))
            return !(end < words_.size() && words_[end].capitalised && joins(words_[end].gapBefore));
        if (end >= words_.size() || onlyMark(words_[end].gapBefore) != 0 || words_[end].capitalised ||
            !kinds.contains(words_[end].lower))
            return false;
        // "handed Ana bottles", "borrowed Tavi truck": without a determiner, a word of age or
        // "the baby" before it the run is whom the thing is for or whose it is.
        static const WordSet determiners = {"the", "a", "an", "that", "this", "those", "these", "some",
                                            "old", "new", "cheap", "more", "any"};
        const auto* before = plainWordBefore(start);
        return before != nullptr && (determiners.contains(*before) || (start >= 2 && words_[start - 2].lower == "the" &&
                                                                       personNouns().contains(*before)));
    }

    // "test for Ostrel's, just in case", "got early Velmar's, so", "it's just Tavish-Corr, not an
    // injury": a condition named after somebody, said alone after a word of having, testing or
    // saying what it is. "stayed with Ana's" is her home, so "with" counts only after
    // "diagnosed".
    bool conditionNamedAlone(std::size_t start, std::size_t end) const {
        const auto& last = words_[end - 1];
        bool compound = end - start == 2 && isBareHyphen(words_[start + 1].gapBefore);
        if (!((end == start + 1 && last.possessive) || compound)) return false;
        static const WordSet softeners = {"early", "mild", "severe", "late", "just", "only", "probably", "actually",
                                          "bad", "full-blown", "early-onset"};
        static const WordSet having = {"had", "has", "have", "having", "got", "gets", "developed", "diagnosed",
                                       "suffers", "suffered", "suffering", "it's", "it’s", "its", "caught"};
        static const WordSet testing = {"test", "tested", "testing", "tests", "screen", "screened", "screening",
                                        "check", "checked", "checking", "treated", "treatment", "admitted",
                                        "scan", "scanned", "tablets", "medicine", "medication"};
        std::size_t k = start;
        bool graded = false;  // "early", "mild": only a condition is graded so
        while (k > 0 && onlyMark(words_[k].gapBefore) == 0 && k + 4 > start &&
               (softeners.contains(words_[k - 1].lower) || (compound && words_[k - 1].lower == "the"))) {
            const auto& w = words_[k - 1].lower;
            graded = graded || w == "early" || w == "mild" || w == "severe" || w == "early-onset" || w == "full-blown";
            --k;
        }
        const auto* cue = plainWordBefore(k);
        if (cue == nullptr) return false;
        // "it's Ana's, not mine" is hers: "it's" says a condition only in talk of care.
        // "it's Tavish-Corr, not an injury" sets the condition against another.
        const bool contrasted = pauseBefore(end) && wordAfter(end) != nullptr && *wordAfter(end) == "not" &&
                                end + 1 < words_.size() &&
                                (words_[end + 1].lower == "a" || words_[end + 1].lower == "an");
        bool said = having.contains(*cue) && (!cue->starts_with("it") || aboutCare(start, end) || contrasted);
        if (*cue == "with" || *cue == "for") {
            const auto* verb = plainWordBefore(k - 1);
            said = verb != nullptr && (*cue == "with" ? *verb == "diagnosed" : testing.contains(*verb));
        }
        if (!said) return false;
        // "has Ana-Lise with her": a double name after a word of having is somebody had, unless
        // graded, tested for or set against another condition.
        if (compound && !graded && !contrasted && *cue != "with" && *cue != "for") return false;
        // What follows is the clause's end or a small word, not the thing possessed.
        if (pauseBefore(end) || graded) return true;
        const auto& next = words_[end].lower;
        return isFunctionWord(next) || next == "with" || next == "not" || next == "too" || next == "disease";
    }

    // "taking Velto 50 and Brenna both", "drinking Korvi, Tavo, even", "giving the baby Velto
    // and Brenna and": things in a list after a verb of taking in, drinking or giving one's
    // dose. The list must end there: "taking Ana to school" takes somebody somewhere, and
    // "give Ana a ring" gives her something.
    bool consumedThing(std::size_t start, std::size_t end) const {
        if (words_[end - 1].possessive) return false;
        static const WordSet consuming = {"taking", "take", "takes", "took", "drinking", "drink", "drinks", "drank",
                                          "eating", "eats", "smoking", "smoked", "popping", "sipping",
                                          "swallowing", "swallowed", "giving", "give", "gave", "buying", "taken"};
        static const WordSet giving = {"giving", "give", "gave"};
        static const WordSet unambiguous = {"drinking", "drink", "drinks", "drank", "eating", "eats",
                                            "smoking", "smoked", "popping", "sipping", "swallowing", "swallowed"};
        static const WordSet joiners = {"and", "or", "both", "even", "plus", "also", "some", "the"};
        static const WordSet closing = {"for", "since", "both", "every", "daily", "twice", "only", "and", "or",
                                        "till", "until", "but", "so", "from", "then", "too", "now"};
        // A brand's kind after it belongs to the item: "Velto milk and Brenna".
        const auto item = [&](std::size_t k) {
            return (nameShaped(k) && !words_[k].possessive) || holdsDigits(k) ||
                   (k > 0 && brandKinds().contains(words_[k].lower) && nameShaped(k - 1) &&
                    onlyMark(words_[k].gapBefore) == 0);
        };
        // Back over the list to its verb, past who is given it ("the baby", "him").
        std::size_t k = start;
        bool verb = false;
        for (int steps = 0; steps < 10 && k > 0 && !endsClause(words_[k].gapBefore); ++steps) {
            const auto& w = words_[k - 1].lower;
            if (consuming.contains(w)) {
                verb = true;
                break;
            }
            if (joiners.contains(w) || item(k - 1)) {
                --k;
                continue;
            }
            const bool pronoun = w == "me" || w == "him" || w == "her" || w == "us" || w == "them";
            const bool recipient = pronoun ||
                                   ((personNouns().contains(w) || w == "kids" || w == "children") && k >= 2 &&
                                    (words_[k - 2].lower == "the" || ownerWords().contains(words_[k - 2].lower)));
            if (!recipient) return false;
            const std::size_t at = pronoun ? k - 1 : k - 2;
            verb = at > 0 && giving.contains(words_[at - 1].lower) && !endsClause(words_[at].gapBefore);
            k = at;
            break;
        }
        // "drinking, Ana and Tavi and me": a pause after the verb sets off who was doing it.
        if (!verb || onlyMark(words_[k].gapBefore) != 0) return false;
        // "took Ana and Tavi for lunch", "gave her Ana": a verb that takes people too needs talk
        // of care, and "for" after the list says what the people were taken for.
        const bool ambiguous = !unambiguous.contains(words_[k - 1].lower);
        if (ambiguous && !aboutCare(start, end)) return false;
        // Forward over the rest of the list to where it ends.
        std::size_t last = end;
        for (std::size_t m = end; m < words_.size() && m < end + 10 && !endsClause(words_[m].gapBefore); ++m) {
            if (item(m) || (m > end && !words_[m].capitalised && words_[m - 1].capitalised &&
                            onlyMark(words_[m].gapBefore) == 0 && doseNouns().contains(words_[m].lower))) {
                last = m + 1;
                continue;
            }
            if (!joiners.contains(words_[m].lower) || words_[m].lower == "the") break;
        }
        // "take Ana, my niece, home" says who she is; "gave Ana and Tavi both a leaflet" gives
        // them something.
        if (pauseBefore(last)) return !whoFollows(last);
        const auto& next = words_[last].lower;
        if (!closing.contains(next) && !doseNouns().contains(next)) return false;
        if (ambiguous && next == "for") return false;
        // "drinking ana and kofi and me": the one doing it closes the list.
        static const WordSet selves = {"me", "him", "her", "us", "them", "i", "you"};
        if ((next == "and" || next == "or") && last + 1 < words_.size() && selves.contains(words_[last + 1].lower))
            return false;
        std::size_t then = last;
        while (then < words_.size() && (words_[then].lower == "both" || words_[then].lower == "all")) ++then;
        return then == last || then >= words_.size() || pauseBefore(then) ||
               !(whoFollows(then) || words_[then].lower == "some");
    }

    // "happy as Velmo,", "calling me a Korrin", "like Tavorax only": a name in a saying or a
    // comparison names nobody in the talk. After "like" the figure is one the lists do not hold
    // as a given name, and the comparison ends its clause.
    bool simileOrArticleName(std::size_t start, std::size_t end) const {
        if (words_[end - 1].possessive) return false;
        const auto* before = plainWordBefore(start);
        if (before == nullptr) return false;
        // "calling me a Korrin", "made him a Velto": what somebody is called or made. In the
        // creoles "a" is also "is" or "at" ("him name a Tavi"), so the verb and its object must
        // stand before it.
        if (*before == "a" && start >= 3) {
            static const WordSet objects = {"me", "him", "her", "us", "them", "you"};
            static const WordSet making = {"made", "make", "makes", "making", "got", "get", "bought", "buy"};
            const auto* object = plainWordBefore(start - 1);
            const auto* verb = plainWordBefore(start - 2);
            return object != nullptr && verb != nullptr && objects.contains(*object) &&
                   (namingVerbs().contains(*verb) || making.contains(*verb));
        }
        static const WordSet adjectives = {"happy", "busy", "mad", "drunk", "rich", "poor", "proud", "sick", "fit",
                                           "cool", "old", "tight", "pleased", "stubborn", "strong", "quiet", "daft",
                                           "mean", "wise", "bold", "brave", "cheeky", "lucky", "flash", "smug",
                                           "crazy", "silly", "calm", "patient", "famous"};
        // "happy as Velmo," opens its clause; "as old as Ana" and "like Ana, always late"
        // compare with somebody.
        const bool ends = pauseBefore(end) || (wordAfter(end) != nullptr && *wordAfter(end) == "only");
        const bool opens = start == 2 || (start > 2 && endsClause(words_[start - 2].gapBefore));
        if (*before == "as" && start >= 2 && adjectives.contains(words_[start - 2].lower) && ends && opens) return true;
        // "sleeping on it like Tavorax only": the figure of a saying, marked so in Indian English.
        return *before == "like" && wordAfter(end) != nullptr && *wordAfter(end) == "only" && !anyGivenName(start, end);
    }

    // "Velo Velo, every morning", "Hare Tavo", "Holy Korrin fire", "Jai Velmata Di": a holy
    // name greeted or praised, said twice or with a holy word.
    bool holyWords(std::size_t start, std::size_t end) const {
        const auto& first = words_[start].lower;
        // Twice over after a word of saying ("says Velo Velo"); without capitals the comma of
        // "saying Ana, Ana, where" is gone, so there only the holy words count.
        static const WordSet saying = {"says", "said", "say", "saying", "chanting", "chanted", "chants",
                                       "praying", "prayed", "greets", "greeted", "shouting", "shouted"};
        if (end - start == 2 && first == words_[start + 1].lower && !words_[start].possessive && !caseless_ &&
            onlyMark(words_[start + 1].gapBefore) == 0 && !isBareHyphen(words_[start + 1].gapBefore)) {
            // "said Ana Ana was her name", "saying Ana Ana like a song": a name the clause goes on
            // about is somebody.
            static const WordSet often = {"every", "each", "daily", "always", "again"};
            const bool greeting = pauseBefore(end) || often.contains(words_[end].lower);
            const auto* verb = plainWordBefore(start);
            return verb != nullptr && saying.contains(*verb) && !pauseBefore(start) && greeting;
        }
        if (end - start < 2) return false;
        // "he said Hare Tavo", or "Holy Korrin fire!" cried out at the end of a clause; a church
        // or a school of the same words is named in any other slot.
        if (first == "hare" || first == "holy") {
            const auto* verb = plainWordBefore(start);
            if (verb != nullptr && saying.contains(*verb)) return true;
            return first == "holy" && end < words_.size() && onlyMark(words_[end].gapBefore) == 0 &&
                   !words_[end].capitalised && words_[end].letters && !isBusinessWord(words_[end].base) &&
                   !isInstitutionKind(words_[end].base) && !isBuildingWord(words_[end].base) &&
                   endsClause(end + 1 < words_.size() ? words_[end + 1].gapBefore : u".");
        }
        if (first != "jai") return false;
        // The written word: a creole reading takes "di" for "the".
        const auto praise = [&](std::size_t k) {
            if (k >= words_.size() || endsClause(words_[k].gapBefore)) return false;
            const auto w = lowercased(words_[k].text);
            return w == "di" || w == "ki" || w == "ho";
        };
        return praise(end - 1) || praise(end);
    }

    // "since last Velfest,", "before next Tavoday", "before Korra Chaturthi", "because it was
    // Velka Tauth and": a feast told as a time. After "it was" the words must be none the lists
    // hold as given names.
    bool feastInTimeSlot(std::size_t start, std::size_t end) const {
        static const WordSet timed = {"since", "until", "till", "before", "after", "by", "from", "over", "for",
                                      "during", "on", "at"};
        const auto* before = plainWordBefore(start);
        if (before == nullptr || words_[end - 1].possessive) return false;
        if ((*before == "last" || *before == "next") && pauseBefore(end) && !anyGivenName(start, end)) {
            const auto* preposition = plainWordBefore(start - 1);
            return preposition != nullptr && timed.contains(*preposition);
        }
        if (timed.contains(*before) && feasts().contains(words_[end - 1].base)) return true;
        if (end - start < 2 || start < 3 || *before != "was" || words_[start - 2].lower != "it" ||
            onlyMark(words_[start - 1].gapBefore) != 0)
            return false;
        static const WordSet because = {"because", "cause", "'cause", "’cause", "cos", "coz", "since", "when", "as"};
        if (!because.contains(words_[start - 3].lower)) return false;
        return (pauseBefore(end) || words_[end].lower == "and") && !anyGivenName(start, end) &&
               feasts().contains(words_[end - 1].base);
    }

    // "my iwi's Velorua", "our tribe is Tavaki", "my father is Korru,": the people, tribe or
    // faith somebody is. After a noun of such a group any name is the group's; after "is" alone
    // only a word the lists hold as a people, and it must end its clause.
    bool peopleOneIs(std::size_t start, std::size_t end) const {
        // "people" is also the people one is with ("my people are Ana and Tavi").
        static const WordSet groups = {"iwi", "hapu", "hapū", "tribe", "caste", "clan", "church", "religion",
                                       "faith", "mob", "denomination", "sect", "nation"};
        static const WordSet copulas = {"is", "was", "are", "were", "am", "i'm", "i’m", "we're", "we’re"};
        std::size_t k = start;
        const auto* before = plainWordBefore(k);
        // "our church is Ana's favourite": somebody's is no group.
        if (before == nullptr || words_[end - 1].possessive) return false;
        if (words_[k - 1].possessive && groups.contains(words_[k - 1].base)) return ownerBefore(k - 1);
        if (*before == "also" || *before == "both" || *before == "half" || *before == "all")
            before = plainWordBefore(--k);
        if (before == nullptr || !copulas.contains(*before)) return false;
        if (k >= 2 && groups.contains(words_[k - 2].lower) && ownerBefore(k - 2)) return true;
        if (end != start + 1 || !(pauseBefore(end) || isFunctionWord(words_[end].lower))) return false;
        const auto* entry = evidenceAt(start).entry;
        return nationalities().contains(words_[start].base) || isFaith(words_[start].base) ||
               (entry != nullptr && entry->has(NameGazetteer::people));
    }

    // "Velto and Brenna for the back pain", "Korvi for my knees": things taken for a pain or a
    // place in the body, alone or in a list by "and" or commas.
    bool takenForAComplaint(std::size_t start, std::size_t end) const {
        // "I see Ana for my back": whom one sees for it is somebody; the things stand at the
        // clause's start or after a verb of taking.
        static const WordSet taking = {"taking", "take", "takes", "took", "use", "uses", "using", "used", "try",
                                       "tried", "trying", "on", "prescribed", "recommended"};
        const bool opens = start == 0 || endsClause(words_[start].gapBefore);
        const auto* verb = plainWordBefore(start);
        if (!opens && (verb == nullptr || !taking.contains(*verb))) return false;
        static const WordSet complaints = {"pain", "pains", "fever", "headache", "headaches", "cough", "cold", "flu",
                                           "nausea", "cramps", "itch", "itching", "swelling", "sleep", "nerves",
                                           "knees", "knee", "back", "stomach", "chest", "joints", "infection",
                                           "allergies", "allergy", "rash", "diarrhoea", "diarrhea", "vomiting",
                                           "migraine", "migraines", "pressure", "sugar", "period"};
        std::size_t k = end;
        // On through the rest of the list.
        while (k + 1 < words_.size() && !endsClause(words_[k].gapBefore) &&
               (words_[k].lower == "and" || words_[k].lower == "or" || onlyMark(words_[k].gapBefore) == u',') &&
               (tags_[k] == NLTag::personalName || words_[k].lower == "and" || words_[k].lower == "or"))
            ++k;
        while (k < words_.size() && tags_[k] == NLTag::personalName && !endsClause(words_[k].gapBefore)) ++k;
        if (k + 2 >= words_.size() || words_[k].lower != "for" || onlyMark(words_[k].gapBefore) != 0) return false;
        const auto& owner = words_[k + 1].lower;
        if (!(owner == "the" || ownerWords().contains(owner))) return false;
        if (complaints.contains(words_[k + 2].lower)) return true;
        return k + 3 < words_.size() && complaints.contains(words_[k + 3].lower) && !words_[k + 2].capitalised;
    }

    // Whether the lists hold any word of the run as a given name.
    bool anyGivenName(std::size_t start, std::size_t end) const {
        for (std::size_t k = start; k < end; ++k)
            if (evidenceAt(k).person) return true;
        return false;
    }

    bool anyNameLike(std::size_t start, std::size_t end) const {
        for (std::size_t k = start; k < end; ++k)
            if (nameLike(evidenceAt(k)) || words_[k].possessive) return true;
        return false;
    }

    // "trusting Velto and Brenna Balm": a word joined by "and" to a thing dropped just before it
    // or after it is another of the same, unless the lists hold it as a given name.
    bool partnerOfDroppedThing(std::size_t start, std::size_t end) const {
        if (end != start + 1 || nameLike(evidenceAt(start)) || words_[start].possessive) return false;
        const auto joinedAt = [&](std::size_t a, std::size_t b) {  // a, "and", b
            return b == a + 2 && words_[a + 1].lower == "and" && onlyMark(words_[a + 1].gapBefore) == 0 &&
                   onlyMark(words_[b].gapBefore) == 0;
        };
        if (!thingsDropped_.empty()) {
            // Past the kind of the brand before: "Velto milk and Brenna".
            std::size_t before = thingsDropped_.back().second - 1;
            if (before + 1 < words_.size() && brandKinds().contains(words_[before + 1].lower) &&
                onlyMark(words_[before + 1].gapBefore) == 0)
                ++before;
            if (joinedAt(before, start)) return true;
        }
        // The thing after it: read ahead with the rules that need no earlier drop.
        std::size_t next = end + 1;
        if (next >= words_.size() || !joinedAt(start, next) || tags_[next] != NLTag::personalName) return false;
        std::size_t last = next + 1;
        while (last < words_.size() && tags_[last] == NLTag::personalName && joins(words_[last].gapBefore)) ++last;
        return !titledRun(next, last) && brandBeforeItsKind(next, last);
    }

    // The faiths and churches one is: "she's Baptist", "my ex is Catholic".
    static bool isFaith(const std::string& word) {
        static const WordSet faiths = {"catholic", "protestant", "anglican", "methodist", "baptist", "adventist",
                                       "pentecostal", "orthodox", "lutheran", "presbyterian", "mormon", "evangelical",
                                       "mennonite", "quaker", "amish", "muslim", "hindu", "sikh", "buddhist", "jewish",
                                       "jain", "parsi", "christian", "rastafarian", "shia", "sunni", "coptic"};
        return faiths.contains(word);
    }

    bool ownerBefore(std::size_t k) const {
        const auto* owner = plainWordBefore(k);
        return owner != nullptr && (ownerWords().contains(*owner) || *owner == "the");
    }

    // "Velkats game was on", "the Tavos juniors": a team, named in the plural, before the game
    // it plays. "Ana game was" is her game, and "Ana matches" a verb.
    bool teamBeforeItsGame(std::size_t start, std::size_t end) const {
        static const WordSet games = {"game", "games", "fans", "supporters", "jersey", "jerseys", "juniors",
                                      "seniors", "fixture"};
        const auto& last = words_[end - 1];
        return !last.possessive && last.lower.size() > 3 && last.lower.back() == 's' && !anyGivenName(start, end) &&
               end < words_.size() && onlyMark(words_[end].gapBefore) == 0 && games.contains(words_[end].lower);
    }

    // "robbing Velo to pay Tarn": the saying names nobody, whatever either name reads as. Word
    // k is either name; the other is dropped too.
    bool robbingToPay(std::size_t k) {
        const auto robbing = [&](std::size_t x) {
            if (x == 0 || x + 3 >= words_.size() || words_[x + 1].lower != "to" || words_[x + 2].lower != "pay" ||
                !nameShaped(x) || !nameShaped(x + 3))
                return false;
            const auto& verb = words_[x - 1].lower;
            return verb == "robbing" || verb == "rob" || verb == "robbed" || verb == "robs";
        };
        const std::size_t x = robbing(k) ? k : (k >= 3 && robbing(k - 3) ? k - 3 : words_.size());
        if (x == words_.size()) return false;
        for (const std::size_t m : {x, x + 3})
            if (tags_[m] == NLTag::personalName || tags_[m] == NLTag::placeName) tags_[m] = NLTag::otherWord;
        return true;
    }

    // "she is Korru, we are also Korru": one word said of two subjects is what both are, a
    // people or a caste, not either's name. Word k is the first; the second is dropped too.
    bool peopleSaidOfTwo(std::size_t k) {
        const std::size_t n = words_.size();
        const auto predicated = [&](std::size_t m) {
            if (m == 0 || tags_[m] != NLTag::personalName || words_[m].possessive ||
                (m + 1 < n && tags_[m + 1] == NLTag::personalName && joins(words_[m + 1].gapBefore)) ||
                (tags_[m - 1] == NLTag::personalName && joins(words_[m].gapBefore)))
                return false;
            std::size_t at = m;
            const auto* before = plainWordBefore(at);
            if (before != nullptr && (*before == "also" || *before == "too" || *before == "both"))
                before = plainWordBefore(--at);
            if (before == nullptr || !(*before == "is" || *before == "are" || *before == "am" || *before == "was" ||
                                       *before == "were"))
                return false;
            // "my mum is Ana and my daughter is also Ana": a name said of a relation or a role
            // is who they are; the people both are is said of pronouns.
            static const WordSet pronouns = {"she", "he", "we", "they", "i", "you"};
            const auto* subject = plainWordBefore(at - 1);
            return subject != nullptr && pronouns.contains(*subject);
        };
        if (!predicated(k)) return false;
        for (std::size_t m = k + 1; m < n && m < k + 12; ++m) {
            if (words_[m].sentenceStart && endsClause(words_[m].gapBefore)) break;
            if (words_[m].base != words_[k].base || !predicated(m)) continue;
            tags_[m] = NLTag::otherWord;
            return true;
        }
        return false;
    }

    // ---- Kin said alone, peoples one is, things used and feasts: words standing where a name
    // could that name nobody. A kin word or a word of address names the one it is said before;
    // alone it is how the speaker speaks of a relation. A people, a language or a caste is what
    // somebody is or speaks. A brand, a vehicle or an app is what is used, ridden in, paid by. A
    // feast of several words is a time. The lists' given names and places keep their reading
    // where the slot does not settle it.

    void dropKinPeoplesAndThingsInNameSlots() {
        forEachRun([](NLTag tag) { return tag == NLTag::personalName || tag == NLTag::placeName; },
                   [&](std::size_t i, std::size_t end) { return readRunNamingNobody(i, end, tags_[i]); });
    }

    // Reads the run [start, end) of people or of a place, leaves what names nobody a plain word,
    // and gives where to read on.
    std::size_t readRunNamingNobody(std::size_t start, std::size_t end, NLTag tag) {
        const bool person = tag == NLTag::personalName;
        // A title or a relation with the run keeps the reading of the slots that a name may fill
        // too; read only when one of them fits.
        int titledState = -1;
        const auto untitled = [&] {
            if (titledState < 0) titledState = titledRun(start, end) ? 1 : 0;
            return titledState == 0;
        };
        const auto clear = [&](std::size_t from, std::size_t to) {
            for (std::size_t k = from; k < to; ++k) tags_[k] = NLTag::otherWord;
        };
        // "to Velmora on the Tavrex bus": the place ends before "on the" and a word no list holds,
        // which is what one rode on.
        if (!person) {
            const std::size_t ridden = placeEndBeforeRiddenThing(start, end);
            if (ridden < end) {
                clear(ridden, end);
                return end;
            }
        }
        if (person && kinSaidAlone(start, end)) {
            clear(start, end);
            dropRepeatsOfKin(start);
        } else if (person && thingGotOrHad(start, end) && untitled()) {
            clear(start, end);
            return dropThingJoinedByAnd(end);
        } else if (((peopleOrLanguageOneIs(start, end) || thingInAUseSlot(start, end, tag) ||
                     (person && (articleBeforeSeveral(start, end) || weekdayAsTime(start, end)))) &&
                    untitled()) ||
                   feastOfSeveralWords(start, end) || (!person && ownedPlaceWord(start, end)) ||
                   (person && (roleOpeningClause(start, end) || holyNameCalledOn(start, end) ||
                               teamOrShowOn(start, end) || interjectionSaid(start, end) ||
                               medicineByItsEnding(start, end) || showWatchedUntil(start, end)))) {
            clear(start, end);
        }
        return end;
    }

    // Whether a word is one of a handful, read without hashing it.
    static bool isOneOf(std::string_view word, std::initializer_list<std::string_view> words) {
        return std::find(words.begin(), words.end(), word) != words.end();
    }

    // Kin words and words of address of the languages spoken beside English, and English's own
    // familiar ones, that the title list does not hold: parents, grandparents, elders, siblings,
    // the teacher, the clerk, the guard, the healer.
    static const WordSet& kinWordsOfAddress() {
        static const WordSet words = {
            // English and Irish, the Caribbean's
            "ma", "da", "pa", "mam", "mammy", "mammie", "mumma", "mommy", "mummy", "daddy", "pops", "granda", "grampa",
            "gramps", "nanna", "teacha", "puppa", "mada", "mass",
            // Hindi, Urdu and Punjabi
            "maa", "maaji", "mataji", "pitaji", "babuji", "bapu", "bapuji", "nanaji", "naniji", "dadaji", "dadiji",
            "bebe", "biji", "bhaiyya", "bhaiji", "behen", "didu", "babu", "begum", "hakeem", "hakim", "munshi",
            // Tamil, Telugu, Kannada, Malayalam
            "chithi", "chithappa", "periyappa", "periyamma", "athai", "ammama", "thathi", "ajji", "ajja", "achan",
            // Afrikaans
            "ouma", "oupa", "ousie", "boet", "oubaas",
            // Malay and Indonesian
            "mak", "kak", "mbak",
            // Yoruba, Igbo, Twi, Ewe
            "nna", "agya", "sewaa", "maami",
            // Swahili, Zulu, Xhosa
            "askari", "mwana", "tatomkhulu", "umama", "ubaba",
            // Tagalog and Spanish
            "inay", "nay", "tay", "lolay", "mamá", "papá", "papi", "abuelita", "abuelito", "madrina", "padrino",
            // Arabic, Persian, Turkish
            "ummi", "ammo", "teta", "jiddo", "sitti", "khalto", "amme", "dayi", "dede",
            // Māori and Samoan
            "kui", "nanny", "papa"};
        return words;
    }

    // "Velma made tea", "and then Granda rang": a kin word alone as the subject that opens a
    // clause, a verb after it. Spoken of so it is the speaker's relation; where it is somebody
    // done to ("arrested Velma", "only Velma and") it may be a name, as several of these words
    // are names too.
    bool kinSaidAlone(std::size_t start, std::size_t end) const {
        const auto& w = words_[start];
        if (end != start + 1 || !(w.capitalised || caseless_) || w.allCapitals ||
            !kinWordsOfAddress().contains(w.base) || end >= words_.size())
            return false;
        static const WordSet openers = {"and", "but", "so", "then", "when", "because", "cause", "'cause", "’cause",
                                        "while", "till", "until", "before", "after"};
        std::size_t k = start;
        while (k > 0 && onlyMark(words_[k].gapBefore) == 0 && openers.contains(words_[k - 1].lower)) --k;
        // "tea, and Velma made", "gave me tea and Velma made": a word that opens a clause, unless
        // it joins the kin word to a name before ("Ana and Velma made").
        const bool opened = k < start && (k == 0 || tags_[k - 1] != NLTag::personalName);
        if (!(opened || k == 0 || words_[k].sentenceStart || pauseBefore(k))) return false;
        // "Velma's name", "Velma gave": its noun or its verb straight after it.
        const auto& next = words_[end];
        if (onlyMark(next.gapBefore) != 0 || next.capitalised || !next.letters) return false;
        return w.possessive || !isFunctionWord(next.lower) || next.lower == "at";
    }

    // "and Velma, are you warm?": the same kin word said again nearby is the same relation.
    void dropRepeatsOfKin(std::size_t k) {
        for (std::size_t m = k + 1; m < words_.size() && m < k + 30; ++m)
            if (tags_[m] == NLTag::personalName && words_[m].base == words_[k].base &&
                (m + 1 >= words_.size() || tags_[m + 1] != NLTag::personalName))
                tags_[m] = NLTag::otherWord;
    }

    // Whether no word of the run is a given name or a place the lists hold, or a people's word.
    bool noListedNameOrPlace(std::size_t start, std::size_t end) const {
        for (std::size_t k = start; k < end; ++k) {
            const auto& e = evidenceAt(k);
            if (e.people || (e.entry != nullptr && e.entry->has(NameGazetteer::people))) continue;
            if (nameLike(e)) return false;
            if (e.entry != nullptr && (e.entry->has(NameGazetteer::town) || e.entry->has(NameGazetteer::region) ||
                                       e.entry->has(NameGazetteer::country)))
                return false;
        }
        return true;
    }

    bool anyPeoplesWord(std::size_t start, std::size_t end) const {
        for (std::size_t k = start; k < end; ++k) {
            const auto& e = evidenceAt(k);
            if (e.people || (e.entry != nullptr && e.entry->has(NameGazetteer::people)) ||
                nationalities().contains(words_[k].base))
                return true;
        }
        return false;
    }

    // "I'm Tavari, and", "she is Korru,", "we're Velan Islander,", "Korru mob", "the Velan lady",
    // "my first language is Tavo Reo": a people, a caste or a language somebody is or speaks, or a
    // group's word before its noun of people. A word the lists hold as a given name stays a name
    // after "I'm"; one of a people stays the people.
    bool peopleOrLanguageOneIs(std::size_t start, std::size_t end) const {
        if (caseless_ || end - start > 3 || words_[end - 1].possessive) return false;
        // Nouns of a group (true) and of persons (false) after the run.
        static const std::unordered_map<std::string_view, bool> nouns = {
            {"mob", true},      {"people", true},   {"peoples", true}, {"community", true}, {"communities", true},
            {"tribe", true},    {"tribes", true},   {"clan", true},    {"clans", true},     {"caste", true},
            {"castes", true},   {"folk", true},     {"folks", true},   {"elders", true},    {"families", true},
            {"man", false},     {"men", false},     {"woman", false},  {"women", false},    {"lady", false},
            {"ladies", false},  {"bosses", false},  {"fellow", false}, {"fellows", false}};
        const auto noun = end < words_.size() && onlyMark(words_[end].gapBefore) == 0 && !words_[end].capitalised &&
                                  words_[end].letters
                              ? nouns.find(words_[end].lower)
                              : nouns.end();
        if (noun != nouns.end()) {
            if (noun->second) return noListedNameOrPlace(start, end) || anyPeoplesWord(start, end);
            // "a Velan Islander man" is of a people; "the Tavish lady" may be known by her surname,
            // so without the article only a word no list holds as a given name.
            const auto* article = plainWordBefore(start);
            if (article != nullptr && (*article == "a" || *article == "an")) return true;
            {
                for (std::size_t k = start; k < end; ++k) {
                    const auto& e = evidenceAt(k);
                    if (!(e.unknown || e.people || (e.entry != nullptr && e.entry->has(NameGazetteer::people)) ||
                          (e.proper && !e.curated)))
                        return false;
                }
                return true;
            }
        }
        // After a copula, and ending its clause.
        std::size_t k = start;
        const auto* before = plainWordBefore(k);
        if (before != nullptr && (*before == "a" || *before == "an")) before = plainWordBefore(--k);
        if (before == nullptr || !(pauseBefore(end) || words_[end].lower == "and")) return false;
        if (*before == "is" && k >= 2) {
            // "my first language is Tavo Reo", "our language was Velan".
            const auto& subject = words_[k - 2].base;
            if (subject == "language" || subject == "languages" || subject == "tongue" || subject == "dialect")
                return true;
        }
        // "my husband is Tavorian,", "I'm Velanese,": a word no list holds with a people's
        // ending, said of anybody.
        static const WordSet copulas = {"is", "was", "are", "were", "am", "i'm", "i’m", "we're", "we’re",
                                        "she's", "she’s", "he's", "he’s"};
        if (end == start + 1 && peoplesEnding(words_[start].base) && evidenceAt(start).unknown &&
            copulas.contains(*before))
            return true;
        // "I'm Velma," is how the speaker gives her name: there only a people's word of the
        // lists, or one said with the article ("I'm a Velan,").
        const bool self = *before == "i'm" || *before == "i’m" || *before == "am";
        const auto* subject = k >= 2 ? &words_[k - 2].lower : nullptr;
        const bool said = *before == "we're" || *before == "we’re" ||
                          (subject != nullptr && ((*before == "are" && (*subject == "we" || *subject == "they")) ||
                                                  ((*before == "is" || *before == "was") &&
                                                   (*subject == "she" || *subject == "he"))));
        if (self) return anyPeoplesWord(start, end) || k < start;
        if (!said) return false;
        if (anyPeoplesWord(start, end)) return true;
        for (std::size_t m = start; m < end; ++m) {
            const auto& e = evidenceAt(m);
            if (!(e.unknown || (e.person && !e.curated && !nameLike(e) && !e.common))) return false;
        }
        return true;
    }

    // The endings of the words for a people or a nation: "-ian", "-ean", "-ese", "-ish".
    static bool peoplesEnding(const std::string& word) {
        if (word.size() < 7) return false;
        for (const std::string_view ending : {"ian", "ean", "ese", "ish"})
            if (word.ends_with(ending)) return true;
        return false;
    }

    // "in the Velmar", "in that old Korvi", "on the Tavorex", "paid by Brenpay", "sent it through
    // Kashto": a vehicle ridden in, a medicine one is on, a service paid or sent by. A run the
    // lists hold as a place keeps its reading.
    bool thingInAUseSlot(std::size_t start, std::size_t end, NLTag tag) const {
        if (caseless_ || end - start > 2 || words_[end - 1].possessive) return false;
        std::size_t k = start;
        const auto* before = plainWordBefore(k);
        if (before != nullptr && isOneOf(*before, {"old", "new", "little", "big", "whole", "same"}))
            before = plainWordBefore(--k);
        const bool determined =
            before != nullptr && isOneOf(*before, {"the", "that", "this", "his", "her", "their", "our", "my"});
        if (determined) before = plainWordBefore(--k);
        if (before == nullptr) return false;
        if (determined && isOneOf(*before, {"in", "on", "off", "with"})) {
            // Nobody is "in the" or "on that" somebody; a place no list holds there is a vehicle
            // or a medicine, and "with my" one may be somebody dear.
            // "with the Tavishes", "off the Brenns" is the family; "in the Velroa" may be a district.
            const auto& article = words_[k].lower;
            const bool plain = article == "the" || article == "that" || article == "this";
            if (words_[end - 1].base.ends_with('s')) return false;
            if (tag == NLTag::personalName) return plain || noListedNameOrPlace(start, end);
            if (*before != "on") return false;
            for (std::size_t x = start; x < end; ++x)
                if (!evidenceAt(x).unknown) return false;
            return true;
        }
        // Paying and sending by a service: the verb a few words back.
        if (determined || !isOneOf(*before, {"by", "through", "via", "on", "using"})) return false;
        static const WordSet paying = {"paid", "pay", "pays", "paying", "sent", "send", "sends", "sending",
                                       "transferred", "transfer", "booked", "ordered", "bought"};
        for (std::size_t m = k - 1; m > 0 && m + 5 > k; --m) {
            if (endsClause(words_[m].gapBefore) && m < k - 1) break;
            if (paying.contains(words_[m - 1].lower)) {
                // "sent it through Ifemi, my aunt": who it is, said after, is somebody.
                if (whoFollows(end)) return false;
                for (std::size_t x = start; x < end; ++x)
                    if (evidenceAt(x).person || !evidenceAt(x).unknown) return false;
                return true;
            }
        }
        return false;
    }

    // "brought Velko and Brenna every day", "we had Tavobee first", "needs Korvane for life", "a
    // bit of Velko.": what is brought, bought, packed, eaten, drunk or needed, when no word of it
    // is a given name or a place of the lists and it ends its clause or goes on to another such
    // thing. "brought Ana" stays somebody brought.
    bool thingGotOrHad(std::size_t start, std::size_t end) const {
        if (caseless_ || end - start > 2 || words_[end - 1].possessive) return false;
        static const WordSet getting = {"brought", "bring", "brings", "bringing", "bought", "buy", "buys", "buying",
                                        "packed", "pack", "packs", "packing", "had", "ate", "eat", "eating",
                                        "drinking", "drink", "drank", "ordered", "order", "downloaded", "download",
                                        "started", "caught", "needs", "need", "sells", "sell", "sold", "getting",
                                        "holding", "more"};
        std::size_t k = start;
        const auto* before = plainWordBefore(k);
        // "some", "the" and "a bit of" before the thing.
        if (before != nullptr && (*before == "the" || *before == "some")) before = plainWordBefore(--k);
        // "Ate Lovisa" is the title, not the verb.
        bool cue = before != nullptr && !words_[k - 1].capitalised && getting.contains(*before);
        if (!cue && before != nullptr && *before == "of" && k >= 3)
            cue = words_[k - 2].lower == "bit" && onlyMark(words_[k - 1].gapBefore) == 0;
        if (!cue) return false;
        // "brought Ifemi with us", "had Tavi for dinner": these verbs take somebody too, and
        // what names a companion, a guest or where one was taken does not close a thing.
        const bool takesSomebody = isOneOf(*before, {"brought", "bring", "brings", "bringing", "had"});
        for (std::size_t x = start; x < end; ++x) {
            const auto& e = evidenceAt(x);
            if (nameLike(e) || (e.person && e.curated) ||
                (e.entry != nullptr && (e.entry->has(NameGazetteer::town) || e.entry->has(NameGazetteer::region) ||
                                        e.entry->has(NameGazetteer::country))))
                return false;
        }
        if (pauseBefore(end)) return true;
        static const WordSet closing = {"and", "for", "every", "first", "with", "till", "until", "to", "from"};
        const auto& next = words_[end].lower;
        if (!closing.contains(next) || words_[end].capitalised) return false;
        // "had Ifemi and Kofi over": joined by "and" to somebody, it is somebody too.
        if (next == "and")
            return end + 1 >= words_.size() || tags_[end + 1] != NLTag::personalName ||
                   !(evidenceAt(end + 1).person || nameLike(evidenceAt(end + 1)));
        // "bring Velko for me" still names the one it is for.
        const bool forSomebody = next == "for" && end + 1 < words_.size() &&
                                 isOneOf(words_[end + 1].lower, {"me", "us", "him", "her", "them", "mi", "dem"});
        if (takesSomebody && !forSomebody && isOneOf(next, {"with", "for", "every", "to", "from"})) return false;
        // "brought Velko to the ward" takes a thing somewhere; "brought Tavi to school" somebody.
        if (next == "to" || next == "from")
            return end + 1 < words_.size() && words_[end + 1].capitalised && tags_[end + 1] != NLTag::personalName;
        return true;
    }

    // "Police wanted it", "Agent said no", "Hubby works nights": an ordinary word for a role, a
    // body or a relation, capitalised only as it opens the sentence, with a verb after it and no
    // name. The role names who holds it no more than "the police" would.
    bool roleOpeningClause(std::size_t start, std::size_t end) const {
        const auto& w = words_[start];
        if (end != start + 1 || !w.sentenceStart || w.possessive || w.allCapitals || end >= words_.size() ||
            !evidenceAt(start).common)
            return false;
        static const WordSet roles = {"police", "cops", "agent", "hubby", "wifey", "court", "customs", "security",
                                      "immigration", "reception", "council", "management", "landlady", "caseworker",
                                      "lawyer", "solicitor", "magistrate", "judge", "sarge", "matron", "ambulance"};
        if (!roles.contains(w.base) && !roleNouns().contains(w.base) && !personNouns().contains(w.base)) return false;
        const auto& next = words_[end];
        return onlyMark(next.gapBefore) == 0 && !next.capitalised && next.letters && !isFunctionWord(next.lower);
    }

    // "swear on Lord Velkor", "praying to the Santo Tavo every night", "Hai Velkor, when it
    // came": a holy name sworn by, prayed to past an article or a holy title, or cried out after
    // a word of lament; and the names for God of the languages beside English, wherever they
    // stand.
    bool holyNameCalledOn(std::size_t start, std::size_t end) const {
        if (words_[end - 1].possessive) return false;
        static const WordSet godsNames = {"oluwa", "olorun", "olodumare", "chineke", "chukwu", "mungu", "nyame",
                                          "onyame", "waheguru", "bhagwan", "ishwar", "parmatma", "khuda", "rabb",
                                          "diyos", "bathala", "modimo", "unkulunkulu", "mulungu", "imana"};
        if (end == start + 1 && godsNames.contains(words_[start].base)) return true;
        // "La Virgen will", "the Blessed Virgin": the Virgin is no one's name.
        for (std::size_t k = start; k < end; ++k)
            if (words_[k].base.size() == 6 && isOneOf(words_[k].base, {"virgen", "virgin"})) return true;
        static const WordSet holyTitles = {"lord", "saint", "st", "santo", "santa", "san", "mother", "lady", "virgen",
                                           "goddess", "prophet", "guru", "holy", "sri", "shri"};
        // "Hai Velkor,", "Haye Tavo!" open the sentence before the mark.
        if (end == start + 2 && words_[start].sentenceStart &&
            (words_[start].base == "hai" || words_[start].base == "haye") && end < words_.size() &&
            (onlyMark(words_[end].gapBefore) == u',' || onlyMark(words_[end].gapBefore) == u'!'))
            return true;
        // The slot's "to", "on" or "by" stands within four words before the run.
        bool slot = false;
        for (std::size_t k = start; k > 0 && k + 4 > start && !slot; --k)
            slot = words_[k - 1].lower.size() == 2 && isOneOf(words_[k - 1].lower, {"to", "on", "by"});
        if (!slot) return false;
        // Back past a title before the run, unless the run opens with one ("the Santo Tavo").
        std::size_t k = start;
        if (!(holyTitles.contains(words_[k].base) && end - start >= 2) && k > 0 &&
            onlyMark(words_[k].gapBefore) == 0 && holyTitles.contains(words_[k - 1].base))
            --k;
        if (k > 0 && onlyMark(words_[k].gapBefore) == 0 && words_[k].base == "lady" && words_[k - 1].base == "our")
            --k;
        // "I swear by Tunji," without a holy title may be sworn by the one who saw it: a given
        // name of the lists stays somebody there.
        if (k == start && !holyTitles.contains(words_[start].base))
            for (std::size_t x = start; x < end; ++x)
                if (nameLike(evidenceAt(x))) return false;
        if (k > 0 && onlyMark(words_[k].gapBefore) == 0 && words_[k - 1].lower == "the") --k;
        const auto* before = plainWordBefore(k);
        const auto* verb = k >= 1 ? plainWordBefore(k - 1) : nullptr;
        if (before == nullptr || verb == nullptr) return false;
        const bool swearing = isOneOf(*verb, {"swear", "swore", "sworn", "swearing", "swears"});
        if (*before == "to") return swearing || isOneOf(*verb, {"pray", "prayed", "praying", "prays"});
        return (*before == "on" || *before == "by") && swearing;
    }

    // "Velka Velka was on, and", "The Tavorids were playing", "the Korvans lost again": a show or
    // a match on the air, and a team named in the plural after "the" at its game.
    bool teamOrShowOn(std::size_t start, std::size_t end) const {
        if (caseless_ || words_[end - 1].possessive || end + 1 >= words_.size() || pauseBefore(end)) return false;
        const auto& verb = words_[end].lower;
        const auto& then = words_[end + 1].lower;
        if ((verb == "was" || verb == "is") && then == "on" && onlyMark(words_[end + 1].gapBefore) == 0)
            return end - start >= 2 && (pauseBefore(end + 2) || (end + 2 < words_.size() && words_[end + 2].lower == "and"));
        const auto* article = plainWordBefore(start);
        const auto& last = words_[end - 1].base;
        if (article == nullptr || *article != "the" || last.size() < 4 || last.back() != 's' ||
            !noListedNameOrPlace(start, end))
            return false;
        static const WordSet playing = {"playing", "played", "won", "lost", "beat", "drew"};
        // "the Tavishes were playing cards": a thing played after the verb is a family's game,
        // where a team's game ends there, meets another team, or says where or when.
        const auto atItsGame = [&](std::size_t k) {
            if (k >= words_.size() || pauseBefore(k) || words_[k].capitalised || !words_[k].letters) return true;
            return isOneOf(words_[k].lower, {"again", "today", "tonight", "yesterday", "well", "badly", "away",
                                             "home", "at", "against", "in", "on", "last", "this", "the"});
        };
        if (verb == "were" || verb == "are") return playing.contains(then) && atItsGame(end + 2);
        return playing.contains(verb) && verb != "playing" && atItsGame(end + 1);
    }

    // "brought Velko and Brenna every day": a word joined by "and" to a thing just got is another
    // such thing, unless the lists hold it as a given name or a place. Gives where to read on.
    std::size_t dropThingJoinedByAnd(std::size_t end) {
        const std::size_t next = end + 1;
        if (next >= words_.size() || words_[end].lower != "and" || onlyMark(words_[end].gapBefore) != 0 ||
            onlyMark(words_[next].gapBefore) != 0 || tags_[next] != NLTag::personalName ||
            (next + 1 < words_.size() && tags_[next + 1] == NLTag::personalName && joins(words_[next + 1].gapBefore)) ||
            words_[next].possessive || !noListedNameOrPlace(next, next + 1) || evidenceAt(next).person)
            return end;
        tags_[next] = NLTag::otherWord;
        return next + 1;
    }

    // "Yoh, that's the third", "honestly, Eish, no", "Wah lau, the doctor": an exclamation of the
    // Englishes of Africa, South and Southeast Asia and the Pacific, set off as one is, between
    // pauses or before its particle.
    bool interjectionSaid(std::size_t start, std::size_t end) const {
        static const WordSet exclamations = {
            "yoh", "yho", "haibo", "hawu", "eish", "aish", "mxm", "aiyo", "aiyoh", "aiya", "aiyah", "alamak",
            "wah", "walao", "wahlau", "aiyoyo", "chale", "eii", "eiii", "eiiii", "haba", "abeg", "chai", "kai",
            "arre", "arey", "accha", "achha", "uff", "uffo", "haye", "ayyo", "ayyoh", "ayy", "chur", "aue", "auē",
            "crikey", "strewth", "blimey", "begorrah", "oya", "ehen", "ewoo", "yeye", "susmaryosep", "naku",
            "hala", "jusko"};
        if (end != start + 1 || words_[start].possessive ||
            !(start == 0 || words_[start].sentenceStart || pauseBefore(start)) ||
            !exclamations.contains(words_[start].base))
            return false;
        if (pauseBefore(end) || onlyMark(words_[end].gapBefore) == u'!') return true;
        const auto& next = words_[end].lower;
        return onlyMark(words_[end].gapBefore) == 0 && (next == "lau" || next == "lah" || next == "la");
    }

    // Where a place run read across "on the" ends when what follows is in no list but as a
    // people's word ("Velmora on the Tavrex", "Korvia on the Korvian Quota"); the run's end if not.
    std::size_t placeEndBeforeRiddenThing(std::size_t start, std::size_t end) const {
        for (std::size_t k = start + 1; k + 2 < end; ++k) {
            if (words_[k].lower != "on" || words_[k + 1].lower != "the") continue;
            for (std::size_t m = k + 2; m < end; ++m) {
                const auto& e = evidenceAt(m);
                const bool people = e.entry != nullptr && e.entry->has(NameGazetteer::people);
                if (!(e.unknown || people || (e.common && m > k + 2))) return end;
            }
            return k;
        }
        return end;
    }

    // "lost his old Nokvi", "my new Tavra": a town's word straight after an owner is a thing
    // owned, as a brand often shares a town's name.
    bool ownedPlaceWord(std::size_t start, std::size_t end) const {
        if (caseless_ || end != start + 1 || words_[start].possessive) return false;
        const auto& e = evidenceAt(start);
        if (e.entry != nullptr && (e.entry->has(NameGazetteer::country) || e.entry->has(NameGazetteer::region) ||
                                   e.entry->has(NameGazetteer::wideRegion)))
            return false;
        std::size_t k = start;
        const auto* before = plainWordBefore(k);
        if (before != nullptr && (*before == "old" || *before == "new")) before = plainWordBefore(--k);
        return before != nullptr && (*before == "my" || *before == "his" || *before == "your" || *before == "their");
    }

    // "Tuesday it was the bank, Wednesday we went": a weekday straight before the clause it dates.
    // A weekday is a given name too ("Sunday brought me"), so only "it", "I", "we" or "they" after.
    bool weekdayAsTime(std::size_t start, std::size_t end) const {
        if (end != start + 1 || end >= words_.size() || words_[start].possessive ||
            onlyMark(words_[end].gapBefore) != 0 || !weekdays().contains(words_[start].base))
            return false;
        const auto& next = words_[end].lower;
        return next == "it" || next == "i" || next == "we" || next == "they";
    }

    // "watching Velka Boss till midnight", "watched Korra Nights before bed": a show of several
    // words, watched until a time.
    bool showWatchedUntil(std::size_t start, std::size_t end) const {
        if (end - start < 2 || end >= words_.size() || onlyMark(words_[end].gapBefore) != 0) return false;
        const auto* before = plainWordBefore(start);
        if (before == nullptr || !isWatchVerb(*before)) return false;
        const auto& next = words_[end].lower;
        // "watched Anika Tavorra till midnight": a run opening with a given name of the lists is
        // who was watched.
        return (next == "till" || next == "until" || next == "before" || next == "after") &&
               !nameLike(evidenceAt(start));
    }

    // "a Velko Burger", "never seen a Tavi Hortens": several capitalised words after "a" or "an"
    // are a thing of their kind, a meal, a shop, a scheme; somebody is named without the article.
    bool articleBeforeSeveral(std::size_t start, std::size_t end) const {
        if (caseless_ || end - start < 2 || end - start > 3) return false;
        const auto* article = plainWordBefore(start);
        if (article == nullptr || !(*article == "a" || *article == "an") || words_[start - 1].capitalised) return false;
        // In a creole's sentence "a" and "an" are also "is", "at" and "and" ("a Velma Brook").
        std::size_t first = start - 1;
        while (first > 0 && !words_[first].sentenceStart) --first;
        const auto& table = creoleFunctionWords();
        for (std::size_t m = first; m < words_.size() && (m == first || !words_[m].sentenceStart); ++m) {
            if (words_[m].capitalised || words_[m].text.size() > 6) continue;
            const auto written = lowercased(words_[m].text);
            if (written != "a" && written != "an" && table.contains(written)) return false;
        }
        return true;
    }

    // "said Velmoxine will help", "caught Tavovirus off the cruise": a word no list holds that
    // ends as the names of drugs and germs do is the drug or the germ.
    bool medicineByItsEnding(std::size_t start, std::size_t end) const {
        if (end != start + 1 || words_[start].possessive || evidenceAt(start).entry != nullptr) return false;
        static constexpr std::string_view endings[] = {"virus", "cillin", "mycin", "statin", "pril", "olol", "azole",
                                                       "oxacin", "tidine", "oxine", "urea", "profen", "zepam",
                                                       "tretol", "adol", "amol", "floxacin", "sartan", "dipine",
                                                       "formin", "gliptin", "oxetine", "triptan", "vastatin"};
        const auto& w = words_[start].base;
        if (w.size() < 7) return false;
        for (const auto ending : endings)
            if (w.ends_with(ending)) return true;
        return false;
    }

    // Feasts of the faiths and peoples named by two words, neither of which is a feast's word
    // alone: a dawn mass, a Christmas Eve feast, a fast, a night of bonfires.
    bool feastOfSeveralWords(std::size_t start, std::size_t end) const {
        if (end - start != 2 || words_[end - 1].possessive) return false;
        static const std::unordered_set<std::string> feasts = {
            "simbang gabi", "noche buena", "karva chauth", "karwa chauth", "guy fawkes", "raksha bandhan",
            "durga puja", "lakshmi puja", "kali puja", "saraswati puja", "chhath puja", "makar sankranti",
            "hari raya", "semana santa", "todos santos", "rosh hashanah", "yom kippur", "bonfire night",
            "misa gallo", "las posadas", "bandi chhor", "hola mohalla", "guru purab", "ganesh chaturthi",
            "vinayaka chaturthi", "maha shivaratri", "ram navami", "buddha purnima", "mardi gras"};
        return feasts.contains(words_[start].lower + " " + words_[start + 1].lower);
    }

    // ---- Names said outright: spelled out, behind initials or particles, given as nicknames ----

    // Names that the speaker spells, shortens to initials, joins by a particle, calls somebody
    // by or says after a word of kin used as a title. Read after every other rule: each slot
    // here names a person plainly, however ordinary the word in it.
    void markNamesSaidOutright() {
        if (!english_ || words_.empty()) return;
        // Where the rules below can match, found in one pass by the words' lengths and letters,
        // so that each rule reads only there.
        OutrightCues cues;
        for (std::size_t i = 0; i < words_.size(); ++i) {
            if (tags_[i] == NLTag::personalName || tags_[i] == NLTag::placeName) cues.named.push_back(i);
            const auto& w = words_[i].lower;
            if (words_[i].text.size() == 1) {
                cues.letters.push_back(i);
                continue;
            }
            // A kin word used as a title: its capital where there are capitals, and its first letter.
            if ((caseless_ || words_[i].capitalised) && w.size() >= 3 && w.size() <= 8) {
                static constexpr std::string_view openings = "abcdgkmnp";
                if (openings.find(w[0]) != std::string_view::npos) cues.titles.push_back(i);
            }
            switch (w.size()) {
            case 2:
                if (w[0] == 'm' && (w[1] == 'y' || w[1] == 'e' || w[1] == 'i')) cues.owners.push_back(i);
                break;
            case 3:
                if (w[0] == 'o' && w[1] == 'u' && w[2] == 'r') cues.owners.push_back(i);
                else if (w[0] == 'h' && ((w[1] == 'i' && w[2] == 's') || (w[1] == 'e' && w[2] == 'r'))) cues.owners.push_back(i);
                else if (w[0] == 'o' && w[1] == 'l' && w[2] == 'd') cues.ages.push_back(i);
                break;
            case 4:
                if (w[0] == 'y' && w == "your") cues.owners.push_back(i);
                else if (w[0] == 'c' && w == "call") cues.calls.push_back(i);
                break;
            case 5:
                if (w[0] == 't' && w == "their") cues.owners.push_back(i);
                else if (w[0] == 'c' && w == "calls") cues.calls.push_back(i);
                else if (w[0] == 'y' && w == "young") cues.ages.push_back(i);
                break;
            case 6:
                if (w[0] == 'c' && w == "called") cues.calls.push_back(i);
                else if (w[0] == 'l' && w == "little") cues.ages.push_back(i);
                break;
            default: break;
            }
        }
        tagSpelledOutNames(cues.letters);
        tagInitialsBeforeNames(cues.letters);
        tagParticlesBetweenNames(cues.named);
        tagNicknamesAfterNamingVerbs(cues.calls);
        tagNamesAfterKinTitles(cues.titles);
        if (caseless_) tagCaselessNamesAfterOwnedKin(cues.owners);
        else {
            tagWrittenNamesAfterOwnedKin(cues.owners);
            tagWrittenNamesAfterAgeWords(cues.ages);
        }
    }

    struct OutrightCues {
        std::vector<std::size_t> named;   // words read as a person or a place
        std::vector<std::size_t> owners;  // "my", "our", "his", "her", "your", "their", "me", "mi"
        std::vector<std::size_t> ages;    // "old", "young", "little"
        std::vector<std::size_t> calls;   // "call", "calls", "called"
        std::vector<std::size_t> letters;  // words of one character
        std::vector<std::size_t> titles;   // words that may be kin words used as titles
    };

    // Positions k at each cue plus `from` to `to` words on, within the text, in order.
    template <typename Read>
    void forEachAfterCue(const std::vector<std::size_t>& cues, std::size_t from, std::size_t to, Read read) {
        for (const std::size_t c : cues)
            for (std::size_t k = c + from; k <= c + to && k < words_.size(); ++k) read(k);
    }

    static bool isSingleLetter(const Word& w) {
        return w.text.size() == 1 && ((w.text[0] >= 'a' && w.text[0] <= 'z') || (w.text[0] >= 'A' && w.text[0] <= 'Z'));
    }

    // The end of the letters joined by hyphens that start at k ("D-O-R-V-E-L"), or k when fewer
    // than three letters are so joined.
    std::size_t spelledLettersEnd(std::size_t k) const {
        if (k >= words_.size() || !isSingleLetter(words_[k]) || isBareHyphen(words_[k].gapBefore)) return k;
        std::size_t end = k + 1;
        while (end < words_.size() && isSingleLetter(words_[end]) && isBareHyphen(words_[end].gapBefore)) ++end;
        return end - k >= 3 ? end : k;
    }

    // Whether the letters spell the word: its accented letters ("ơ", "ō") stand for any one letter,
    // its hyphens and apostrophes for none.
    static bool spells(const std::string& letters, const std::string& word) {
        std::size_t l = 0;
        for (std::size_t c = 0; c < word.size();) {
            const auto byte = static_cast<unsigned char>(word[c]);
            if (byte >= 0x80) {
                if (l >= letters.size()) return false;
                ++l;
                ++c;
                while (c < word.size() && (static_cast<unsigned char>(word[c]) & 0xC0) == 0x80) ++c;
                continue;
            }
            ++c;
            if (!(byte >= 'a' && byte <= 'z')) continue;
            if (l >= letters.size() || letters[l] != static_cast<char>(byte)) return false;
            ++l;
        }
        return l == letters.size() && l > 0;
    }

    // "I'm Dorvel, that's D-O-R-V-E-L", "spelled T-A-L-U-S-E", "K-I-M, hyphen, O-L-A": letters
    // spelled out after a verb of spelling, or spelling a name read just before them, are that
    // name. Groups joined by the word "hyphen" or "dash" are one name.
    void tagSpelledOutNames(const std::vector<std::size_t>& letters) {
        const std::size_t n = words_.size();
        std::size_t done = 0;
        for (const std::size_t start : letters) {
            if (start < done) continue;
            const std::size_t i = start;
            std::size_t end = spelledLettersEnd(i);
            if (end == i) continue;
            std::vector<std::pair<std::size_t, std::size_t>> groups{{i, end}};
            while (end + 1 < n && (words_[end].lower == "hyphen" || words_[end].lower == "dash")) {
                const std::size_t next = spelledLettersEnd(end + 1);
                if (next == end + 1) break;
                groups.emplace_back(end + 1, next);
                end = next;
            }
            // Letters spelled inside an e-mail address ("tavi dot velk, V-E-L-K, at") are the
            // address's, which its own rules read.
            bool address = false;
            for (std::size_t k = i > 8 ? i - 8 : 0; k < n && k < end + 8 && !address; ++k) {
                const auto& w = words_[k].lower;
                address = w == "dot" || w == "underscore" || w == "email" || w == "e-mail" || w == "gmail";
            }
            if (address) {
                done = end;
                continue;
            }
            bool spelled = false;
            for (std::size_t k = i; k > 0 && k + 3 > i && !spelled; --k) {
                const auto& w = words_[k - 1].lower;
                spelled = w == "spelled" || w == "spelt" || w == "spelling" || w == "spell" || w == "spells";
            }
            // A verb of spelling spells a name only where a name is spoken of or read before it
            // ("my surname is spelled", "Dorvel, spelled"), and letters that make an ordinary
            // word ("spelled it O-K-A-Y", "spell C-A-T") are that word.
            if (spelled && !spellsAName(i, groups)) spelled = false;
            // Each group spells a word read as a name within the few words before.
            bool all = true;
            for (const auto& [first, last] : groups) {
                const std::string letters = lettersOf(first, last);
                std::size_t found = n;
                for (std::size_t k = i; k > 0 && k + 16 > i && found == n; --k)
                    if (spells(letters, words_[k - 1].base) && spelledLettersEnd(k - 1) == k - 1) found = k - 1;
                all = found < n && tags_[found] == NLTag::personalName;
                if (!all) break;
            }
            if (spelled || all)
                for (std::size_t k = i; k < end; ++k) tags_[k] = NLTag::personalName;
            done = end;
        }
    }

    // The letters of the words from first to last joined, in lower case ("V-O-S-K" -> "vosk").
    std::string lettersOf(std::size_t first, std::size_t last) const {
        std::string letters;
        for (std::size_t k = first; k < last; ++k) letters += words_[k].lower;
        return letters;
    }

    // Whether letters spelled out after a verb of spelling may be a name: no group of them makes
    // an ordinary word, and a word of naming or a person read stands within the words before.
    bool spellsAName(std::size_t start, const std::vector<std::pair<std::size_t, std::size_t>>& groups) const {
        for (const auto& [first, last] : groups) {
            const auto* entry = gazetteer_.findLowercased(lettersOf(first, last));
            if (entry != nullptr && entry->has(NameGazetteer::commonWord) && !entry->has(NameGazetteer::personName))
                return false;
        }
        for (std::size_t k = start; k > 0 && k + 12 > start; --k) {
            const auto& w = words_[k - 1];
            if (tags_[k - 1] == NLTag::personalName) return true;
            const auto& b = w.base;
            if (b == "name" || b == "names" || b == "surname" || b == "surnames" || b == "forename" || b == "nickname" ||
                b == "initials")
                return true;
        }
        return false;
    }

    // A single letter that may be an initial: without capitals any but the words "a" and "i";
    // with them a capital, but "A" and "I" only where the speaker wrote them with a full stop.
    bool mayBeInitial(std::size_t k) const {
        const auto& w = words_[k];
        if (!isSingleLetter(w) || isBareHyphen(w.gapBefore)) return false;
        if (caseless_) return w.lower != "a" && w.lower != "i";
        if (!w.capitalised) return false;
        return (w.lower != "a" && w.lower != "i") || (k + 1 < words_.size() && onlyMark(words_[k + 1].gapBefore) == u'.');
    }

    // "R. Dorvelan", "t n kassimbe", "my husband K. Ravelli": initials before a surname are the
    // surname's; a capitalised word in no list or of the name lists after initials is the
    // surname itself.
    void tagInitialsBeforeNames(const std::vector<std::size_t>& letters) {
        const std::size_t n = words_.size();
        for (const std::size_t letter : letters) {
            const std::size_t i = letter + 1;
            if (i >= n || !isSingleLetter(words_[i - 1]) || tags_[i - 1] == NLTag::personalName) continue;
            const auto mark = onlyMark(words_[i].gapBefore);
            if (!(mark == 0 || mark == u'.')) continue;
            bool surnameRead = tags_[i] == NLTag::personalName;
            if (!surnameRead) {
                // The surname untagged: written initials before a capitalised word of the name lists.
                const auto& w = words_[i];
                if (caseless_ || !w.capitalised || w.allCapitals || !w.letters || w.base.size() < 3 || isTitle(i) ||
                    !mayBeInitial(i - 1))
                    continue;
                const auto& e = evidenceAt(i);
                if (e.nonName || e.people || !(e.unknown || (e.person && !e.common))) continue;
            }
            std::size_t first = i;
            while (first > 0 && mayBeInitial(first - 1) && first + 3 > i) {
                const auto gap = onlyMark(words_[first].gapBefore);
                if (!(gap == 0 || gap == u'.')) break;
                --first;
            }
            if (first == i) continue;
            // Letters spelled out before ("D-O-R, Dorvel") are no initials.
            if (first > 0 && isBareHyphen(words_[first].gapBefore)) continue;
            // After "at" initials and a surname are a firm's name ("worked at W. K. Tarrowby").
            if (first > 0 && words_[first - 1].lower == "at") continue;
            // A surname no rule read needs two initials, or a slot of a person before them ("my
            // husband R. Dorvelan", "I am K. Tessaro"): "to D Velkins" may be a shop.
            if (!surnameRead && i - first < 2) {
                const std::string* before = first > 0 ? &words_[first - 1].base : nullptr;
                if (before == nullptr ||
                    !(personNouns().contains(*before) || titles().contains(*before) || *before == "is" || *before == "am" ||
                      *before == "i'm" || *before == "myself" || *before == "named" || *before == "called"))
                    continue;
            }
            for (std::size_t k = first; k <= i; ++k) tags_[k] = NLTag::personalName;
        }
    }

    // "Tavi ap Rhoswen", "Idrana bin Sulaym", "Marek van der Hollen", "Tovar son of Ruslan": a
    // name's particle between two words read as the one name's parts is part of it; so is one
    // between a title and the surname ("Doc dela Varro").
    void tagParticlesBetweenNames(const std::vector<std::size_t>& read) {
        static const WordSet particles = {"ap",  "ab",  "ben", "bin", "binti", "bint", "ibn", "bat", "van", "von",
                                          "der", "den", "de",  "del", "della", "dos",  "das", "du",  "wa",  "le",
                                          "la",  "ter", "ten", "dela", "al",   "el"};
        // Without capitals or commas "Tovar Velk son of Ruslan" may be two people set side by side.
        const auto ofKin = [&](std::size_t k) {
            return !caseless_ && k + 1 < words_.size() && (words_[k].lower == "son" || words_[k].lower == "daughter") &&
                   words_[k + 1].lower == "of" && onlyMark(words_[k + 1].gapBefore) == 0;
        };
        const std::size_t n = words_.size();
        // The particle stands one or two words before a word read as a name.
        for (const std::size_t p : read)
            for (std::size_t i = p >= 2 ? p - 2 : 1; i < p && i + 1 < n; ++i) {
                if (i == 0) continue;
            // A person read just after the particle (or two words on) first, by the tags alone.
            if (tags_[i] != NLTag::otherWord ||
                !(tags_[i + 1] == NLTag::personalName ||
                  (i + 2 < n && (tags_[i + 2] == NLTag::personalName || tags_[i + 2] == NLTag::placeName))))
                continue;
            if (onlyMark(words_[i].gapBefore) != 0) continue;
            const bool named = tags_[i - 1] == NLTag::personalName;
            const bool titled = !named && titleOrKinTitle(i - 1);
            if (!named && !titled) continue;
            std::size_t end = i;
            if (named && ofKin(i)) {
                end = i + 2;
                // Whose son or daughter is a person, not the place "of" reads elsewhere.
                for (std::size_t k = end; k < n && k < end + 3 && tags_[k] == NLTag::placeName &&
                                          onlyMark(words_[k].gapBefore) == 0;
                     ++k)
                    tags_[k] = NLTag::personalName;
            } else {
                while (end < n && end < i + 2 && tags_[end] == NLTag::otherWord && particles.contains(words_[end].lower) &&
                       onlyMark(words_[end].gapBefore) == 0 && !words_[end].possessive)
                    ++end;
            }
            if (end == i || end >= n || tags_[end] != NLTag::personalName || onlyMark(words_[end].gapBefore) != 0) continue;
            for (std::size_t k = i; k < end; ++k) tags_[k] = NLTag::personalName;
        }
    }

    // "we call him Tosk", "everybody calls her budgie", "the lad they call rivet, he": the word a
    // speaker says people call somebody is that person's nickname, however ordinary a word. The
    // callers are said, so that ringing somebody ("I'll call him back") is not read so.
    void tagNicknamesAfterNamingVerbs(const std::vector<std::size_t>& calls) {
        static const WordSet callers = {"we", "they", "everybody", "everyone", "people", "guys", "lads", "boys",
                                        "girls", "kids", "folks", "mates", "all", "family", "friends", "others"};
        static const WordSet notNames = {"back", "up", "out", "over", "in", "on", "off", "now", "later", "today",
                                         "tonight", "tomorrow", "yesterday", "again", "twice", "names", "something",
                                         "anything", "nothing", "everything", "everyone", "everybody", "about",
                                         "to", "what", "whatever", "that", "this", "it", "him", "her", "me", "them",
                                         "us", "you", "home", "here", "every", "too", "by", "with", "first"};
        const std::size_t n = words_.size();
        for (const std::size_t v : calls) {
            if (v == 0 || v + 1 >= n) continue;
            std::size_t s = v - 1;
            if (s > 0 && isAdverb(words_[s].lower)) --s;
            if (!callers.contains(words_[s].lower) || !joins(words_[v].gapBefore)) continue;
            std::size_t x = v + 1;
            const auto& object = words_[x].lower;
            const bool pronoun = object == "him" || object == "her" || object == "me" || object == "them";
            if (pronoun) ++x;
            if (x >= n || tags_[x] != NLTag::otherWord) continue;
            const auto& w = words_[x];
            const auto gap = onlyMark(w.gapBefore);
            const bool quoted = gap == u'"' || gap == u'\u201C' || gap == u'\'' || gap == u'\u2018';
            if (!(gap == 0 || quoted) || !w.letters || w.base.size() < 3 || w.allCapitals || notNames.contains(w.base) ||
                isFunctionWord(w.base) || isDeterminer(w.base) || isAdverb(w.base) || isNumberWord(w.base) ||
                hesitations().contains(w.base) || weekdays().contains(w.base) || isMonthName(w.base))
                continue;
            if (!caseless_ && !w.capitalised && !pronoun) continue;
            // "we called him Captain, the old ram": a title is more often a pet's or a joke's.
            if (titles().contains(w.base)) continue;
            const auto& e = evidenceAt(x);
            if (e.nonName || e.people) continue;
            // What follows closes the nickname: a pronoun taking the person up, a title or kin word
            // said after it, the end, or (for a name of the lists or none) a new clause.
            const std::size_t after = x + 1;
            const std::string* next = after < n ? &words_[after].lower : nullptr;
            const bool pause = after < n && !joins(words_[after].gapBefore);
            const bool takenUp = next != nullptr && (isHeOrShe(*next) || *next == "he's" || *next == "she's" ||
                                                     *next == "hes" || *next == "shes" || *next == "he\xE2\x80\x99s" ||
                                                     *next == "she\xE2\x80\x99s" || *next == "who" ||
                                                     titles().contains(words_[after].base) ||
                                                     personNouns().contains(words_[after].base));
            const bool named = e.unknown || (e.person && !e.common) || nameLike(e);
            const bool closes = next == nullptr || pause || *next == "and" || *next == "but" || *next == "because" ||
                                *next == "cause" || *next == "'cause" || *next == "or" || *next == "at" ||
                                *next == "for" || *next == "since" || *next == "even" || *next == "so";
            if (!(takenUp || (named && closes))) continue;
            // Without a pronoun the callers name somebody straight ("everyone calls Brisko"):
            // a word of the lists as a name or one in none.
            if (!pronoun && !named) continue;
            // "our old dog, they call him Ravo": a pet's name.
            if (animalNamed(x)) continue;
            tags_[x] = NLTag::personalName;
        }
    }

    // The words that take up or go on from a name said after an owner's relative: a pronoun,
    // a verb, a conjunction ("my cousin tovah was", "his brother brisk and").
    static const WordSet& wordsAfterKinNames() {
        static const WordSet words = {"he",   "she",  "he's", "she's", "hes", "shes", "they", "we",  "him", "and",
                                      "was",  "were", "is",   "are",   "has", "had",  "also", "both", "who", "but",
                                      "said", "says", "told", "will",  "would", "could", "did", "does", "can", "from"};
        return words;
    }

    // Whether an owner's relative or friend stands just before k ("my cousin", "his late wife",
    // "me mam"), with one word of age or kind between.
    bool ownedKinBefore(std::size_t k) const {
        static const WordSet moreKin = {"lad", "fella", "fellow", "bloke", "twin", "da", "mam", "nan", "missus",
                                        "hubby", "kids", "children", "daughters", "sons", "sisters", "brothers",
                                        "cousins", "ex"};
        static const WordSet describing = {"old", "older", "oldest", "little", "young", "younger", "youngest", "elder",
                                           "eldest", "big", "late", "best", "baby", "twin", "step"};
        if (k < 2) return false;
        // The owner first, by its length and letters, as this reads every word of a text.
        const auto isOwner = [](const std::string& w) {
            switch (w.size()) {
            case 2: return (w[0] == 'm' && (w[1] == 'y' || w[1] == 'e' || w[1] == 'i'));
            case 3: return w == "our" || w == "his" || w == "her";
            case 4: return w == "your";
            case 5: return w == "their";
            default: return false;
            }
        };
        std::size_t o = k - 2;
        if (!isOwner(words_[o].lower)) {
            if (o == 0 || !isOwner(words_[o - 1].lower) || !describing.contains(words_[o].lower)) return false;
        }
        const auto& noun = words_[k - 1];
        return !noun.possessive && (personNouns().contains(noun.base) || moreKin.contains(noun.base));
    }

    // "my cousin Tovessa signed it", "his friend Brisk, they left": a capitalised word after an
    // owner's relative, set off by a comma, owning something or followed by a person's verb, is
    // the relative's name, however ordinary the word, when the name lists hold it, no list does
    // or speech writes it with a capital; a second one is the surname. Another word of the
    // dictionary ("my mate Pub was shut", "my brother Moved, they said") is that word.
    void tagWrittenNamesAfterOwnedKin(const std::vector<std::size_t>& owners) {
        const std::size_t n = words_.size();
        // The slot outweighs how ordinary a name is: "Pinto", "Brisk" are dictionary words too.
        const auto nameAt = [&](std::size_t k) {
            if (k >= n || onlyMark(words_[k].gapBefore) != 0 || tags_[k] != NLTag::otherWord) return false;
            const auto& w = words_[k];
            if (!w.capitalised || !w.letters || w.allCapitals || w.sentenceStart || w.base.size() < 3 || isTitle(k) ||
                personNouns().contains(w.base) || roleNouns().contains(w.base) || isFunctionWord(w.base) ||
                isDeterminer(w.base) || weekdays().contains(w.base) || isMonthName(w.base) || isLanguageWord(k))
                return false;
            const auto& e = evidenceAt(k);
            return !e.nonName && !e.people &&
                   (e.unknown || e.person || (e.entry != nullptr && e.entry->has(NameGazetteer::spokenCapitalised)));
        };
        forEachAfterCue(owners, 2, 3, [&](std::size_t i) {
            if (!ownedKinBefore(i) || !nameAt(i)) return;
            std::size_t end = i + 1;
            if (!words_[i].possessive && nameAt(end)) ++end;
            bool closes = end >= n || words_[end - 1].possessive || endsClause(words_[end].gapBefore) ||
                          onlyMark(words_[end].gapBefore) == u',';
            if (!closes && !words_[end].capitalised) {
                const auto& w = words_[end].lower;
                closes = wordsAfterKinNames().contains(w) || auxiliaryVerbs().contains(w) || animateVerbs().contains(w) ||
                         (w.size() > 4 && w.ends_with("ed"));
            }
            if (!closes) return;
            for (std::size_t k = i; k < end; ++k) tags_[k] = NLTag::personalName;
        });
    }

    // "the woman next door, old Marla, she", "with Tavi and little Brisk, the two": a capitalised
    // name of the lists, or a word in none, after "old", "little" or "young" that stands apart
    // (after a comma or "and") and closes there is the person so described. After a determiner
    // ("my old Corvan") it is a thing; a place or a language stays what it is.
    void tagWrittenNamesAfterAgeWords(const std::vector<std::size_t>& ages) {
        const std::size_t n = words_.size();
        for (const std::size_t a : ages) {
            const std::size_t i = a + 1;
            if (a == 0 || i >= n) continue;
            const auto& age = words_[i - 1];
            if (age.capitalised) continue;
            const bool apart = onlyMark(age.gapBefore) == u',' || words_[i - 2].lower == "and";
            const auto& w = words_[i];
            if (!apart || tags_[i] != NLTag::otherWord || onlyMark(w.gapBefore) != 0 || !w.capitalised || w.allCapitals ||
                !w.letters || w.base.size() < 3 || w.possessive || isLanguageWord(i) || weekdays().contains(w.base) ||
                isMonthName(w.base))
                continue;
            const auto& e = evidenceAt(i);
            if (e.nonName || e.people || !(e.unknown || e.person)) continue;
            if (e.entry != nullptr && !e.curated &&
                (e.entry->has(NameGazetteer::town) || e.entry->has(NameGazetteer::country) ||
                 e.entry->has(NameGazetteer::region)))
                continue;
            const bool closes = i + 1 >= n || onlyMark(words_[i + 1].gapBefore) == u',' ||
                                endsClause(words_[i + 1].gapBefore);
            if (closes) tags_[i] = NLTag::personalName;
        }
    }

    // A word that may be the name said after an owner's relative without capitals (see below).
    bool ownedKinName(std::size_t k) const {
        if (k >= words_.size() || tags_[k] != NLTag::otherWord || !mayBeCaselessName(k) || weekdays().contains(words_[k].base) ||
            isMonthName(words_[k].base) || hesitations().contains(words_[k].base) || isLanguageWord(k))
            return false;
        const auto& w = words_[k].lower;
        if (wordsAfterKinNames().contains(w) || auxiliaryVerbs().contains(w) || animateVerbs().contains(w)) return false;
        const auto& e = evidenceAt(k);
        // A word that speech says ("place", "fought") is an ordinary one when no list holds it.
        if (e.unknown) return words_[k].base.size() >= 4 && e.entry == nullptr && !words_[k].base.ends_with("ed");
        // An ordinary word too needs the reviewed list, and to be no word said every day.
        return e.person && (!e.common || (e.curated && e.entry->spokenCount < 2000));
    }

    // "my cousin mirelda was there", "her friend tovah and", "our kids brisa and tolo": without
    // capitals a name of the lists, or a word in none, straight after an owner's relative or
    // friend is the one so related when a pronoun, a person's verb or a new clause follows, or
    // after relatives in the plural when another such name is listed with it. One word of age or
    // kind may stand between ("my little brother", "his late wife"); a second word of the same
    // kind after the first is the surname.
    void tagCaselessNamesAfterOwnedKin(const std::vector<std::size_t>& owners) {
        const auto& then = wordsAfterKinNames();
        const std::size_t n = words_.size();
        const auto acts = [&](std::size_t k) {
            if (k >= n) return true;
            const auto& w = words_[k].lower;
            // "my mum luganda and sometimes": "and" goes on to another name.
            if (w == "and") return ownedKinName(k + 1);
            return then.contains(w) || auxiliaryVerbs().contains(w) || animateVerbs().contains(w) ||
                   (w.size() > 4 && w.ends_with("ed") && evidenceAt(k).common && !evidenceAt(k).person);
        };
        forEachAfterCue(owners, 2, 3, [&](std::size_t i) {
            if (!ownedKinBefore(i) || !ownedKinName(i)) return;
            const auto& noun = words_[i - 1];
            std::size_t end = i + 1;
            if (!words_[i].possessive && ownedKinName(end) && !evidenceAt(end).common) ++end;
            // After relatives in the plural the names are listed ("our kids brisa and tolo").
            const bool plural = noun.base.size() > 3 && noun.base.back() == 's' && !personNouns().contains(noun.base);
            if (plural) {
                if (end + 1 >= n || words_[end].lower != "and" || !ownedKinName(end + 1)) return;
                tags_[end + 1] = NLTag::personalName;
            } else if (!words_[end - 1].possessive && !acts(end)) {
                return;
            }
            for (std::size_t k = i; k < end; ++k) tags_[k] = NLTag::personalName;
        });
    }

    // Kin words that speakers put before a name as a title ("Nanny Ruia", "didi pammika"); those
    // the title list holds already are read there.
    static const WordSet& kinTitles() {
        static const WordSet words = {"nanny", "nan",  "nana", "nanna", "granny", "gran", "grandma", "grandpa",
                                      "grandad", "didi", "dadi", "nani", "mama",  "baba", "papa",   "chacha",
                                      "bhai",    "bua",  "kaka", "kaki"};
        return words;
    }

    // Words that are titles before a name only with their capital, as their lower case is an
    // ordinary word's ("Ate Lovisa", "Attorney Brandel", "Doc Tarrow"; "she ate", "the doc").
    static bool isCapitalisedOnlyTitle(const Word& w) {
        return w.capitalised && !w.allCapitals && (w.base == "ate" || w.base == "attorney" || w.base == "doc");
    }

    // A title or a kin word used as one at k.
    bool titleOrKinTitle(std::size_t k) const {
        const auto& w = words_[k];
        if (w.possessive) return false;
        return isTitle(k) || (!caseless_ && !w.sentenceStart && isCapitalisedOnlyTitle(w)) ||
               (kinTitles().contains(w.base) && !(k > 0 && (words_[k - 1].lower == "the" || words_[k - 1].lower == "a")));
    }

    // "Nanny Ruia and Koro Wetini", "mama tepaka said", "Ate Lovisa": after a kin word used as a
    // title, or a title written only with its capital, a capitalised word, or without capitals a
    // word in no list or a name of the lists that is no ordinary word, is the one so called.
    void tagNamesAfterKinTitles(const std::vector<std::size_t>& titles) {
        const std::size_t n = words_.size();
        for (const std::size_t t : titles) {
            const std::size_t i = t + 1;
            if (i >= n) continue;
            const auto& title = words_[i - 1];
            // The title list's own words are read where it is; "the nanny" is no title.
            const bool kin = kinTitles().contains(title.base) || isCapitalisedOnlyTitle(title);
            if (!kin || tags_[i] != NLTag::otherWord || tags_[i - 1] != NLTag::otherWord ||
                onlyMark(words_[i].gapBefore) != 0 || !titleOrKinTitle(i - 1))
                continue;
            const auto& w = words_[i];
            if (!w.letters || w.base.size() < 3 || w.allCapitals) continue;
            const auto& e = evidenceAt(i);
            if (caseless_) {
                if (!mayBeCaselessName(i) || !(e.unknown ? w.base.size() >= 4 : e.person && !e.common)) continue;
            } else {
                if (!title.capitalised || !w.capitalised || w.sentenceStart || isTitle(i) || e.nonName || e.people ||
                    isFunctionWord(w.base) || weekdays().contains(w.base) || isMonthName(w.base) ||
                    !(e.unknown || e.person || e.common))
                    continue;
            }
            tags_[i] = NLTag::personalName;
        }
    }

    // ---- Caseless names in the slots that say a person however ordinary the word ----------
    // Without capitals a name that is also a word of the dictionary is read only where its slot
    // leaves no other reading; these passes run once the other rules have tagged the text.
    void readCaselessNamesInSureSlots() {
        markCaselessOrdinarySurnames();
        markCaselessOrdinaryNamesAfterOwnedKin();
        markCaselessOrdinaryNamesBeforeApposedKin();
        markCaselessWrittenNamesBeforeHonorifics();
        markCaselessNamesTold();
        markCaselessNamesBetweenRoleAndPronoun();
        markCaselessNamesAfterFamiliarAh();
        markCaselessNamesBeforeOwnedKin();
        linkCaselessRepeatsOfSureNames();
    }

    // Whether the word at k may be a name by its shape and class alone: letters, three or
    // more of them, and no small word, relative's or role's noun, title, number, hesitation or
    // language. (Days stay free here: "sunday my husband he" names one.)
    bool plainNameWord(std::size_t k) const {
        const auto& w = words_[k];
        return w.letters && w.base.size() >= 3 && !isFunctionWord(w.base) &&
               !isDeterminer(w.base) && !isAdverb(w.base) && !personNouns().contains(w.base) &&
               !roleNouns().contains(w.base) && !titles().contains(w.base) && !isNumberWord(w.base) &&
               !hesitations().contains(w.base) && !isLanguageWord(k);
    }

    // Whether the lists hold the word as one that speech mostly writes with a capital and says
    // seldom.
    static bool writtenAsRareName(const Evidence& e) {
        return e.entry != nullptr && e.entry->has(NameGazetteer::spokenCapitalised) && e.entry->spokenCount < 2000;
    }

    // "he", "she", "he's", "she's": a pronoun taking a person up.
    static bool takesUpPerson(const std::string& w) {
        return isHeOrShe(w) || w == "he's" || w == "she's" || w == "hes" || w == "shes";
    }

    // Whether the word at k says who somebody is: a relative's or a role's noun, or a noun of
    // somebody who does something ("farmer", "sponsor") that is no name itself.
    bool saysWhoSomebodyIs(std::size_t k) const {
        const auto& b = words_[k].base;
        if (personNouns().contains(b) || roleNouns().contains(b)) return true;
        const auto& e = evidenceAt(k);
        return b.size() >= 6 && (b.ends_with("er") || b.ends_with("or")) && e.common && !e.person;
    }

    // Whether what follows k ends the name before it: the end, a pronoun taking the person up,
    // a person's verb, or "and" going on to another name already read.
    bool closesCaselessName(std::size_t k) const {
        const std::size_t n = words_.size();
        if (k >= n) return true;
        const auto& w = words_[k].lower;
        if (w == "and") return k + 1 < n && tags_[k + 1] == NLTag::personalName;
        if (w == "or" || w == "from") return false;
        return wordsAfterKinNames().contains(w) || auxiliaryVerbs().contains(w) || animateVerbs().contains(w) ||
               personCuesAfter().contains(w) || w == "wasn't" || w == "isn't" || w == "hasn't" || pastVerb(k);
    }

    // Whether the word at k is a verb in the past that is no name: "fixed", "phoned".
    bool pastVerb(std::size_t k) const {
        const auto& w = words_[k].lower;
        return w.size() > 4 && w.ends_with("ed") && evidenceAt(k).common && !evidenceAt(k).person;
    }

    // Whether the word at k takes a person up: "he", "she", or a verb of what people do.
    bool takesUpPersonAt(std::size_t k) const {
        if (k >= words_.size()) return false;
        const auto& w = words_[k].lower;
        return takesUpPerson(w) || auxiliaryVerbs().contains(w) || animateVerbs().contains(w) ||
               personCuesAfter().contains(w);
    }

    // "the lab man kerem he's no doctor", "a young fella dusty he was alright": without capitals
    // a word between a noun of who somebody is (a relative, a role, "fella", an agent's noun
    // such as "farmer") and the "he" or "she" that takes it up is that somebody's name, when a
    // list holds it as a name not said every day, speech writes it with a capital or no list
    // knows it.
    void markCaselessNamesBetweenRoleAndPronoun() {
        static const WordSet men = {"fella", "fellow", "lad", "bloke", "chap", "geezer", "gal", "lass"};
        const std::size_t n = words_.size();
        for (std::size_t i = 1; i + 1 < n; ++i) {
            if (tags_[i] != NLTag::otherWord || words_[i].possessive || onlyMark(words_[i].gapBefore) != 0 ||
                onlyMark(words_[i + 1].gapBefore) != 0)
                continue;
            const auto& then = words_[i + 1].lower;
            if (!takesUpPerson(then)) continue;
            const auto& noun = words_[i - 1];
            if (noun.possessive) continue;
            const bool role = men.contains(noun.base) || saysWhoSomebodyIs(i - 1);
            if (!role || !mayBeCaselessName(i)) continue;
            const auto& w = words_[i];
            if (weekdays().contains(w.base) || isMonthName(w.base) || isLanguageWord(i) || isKinPlural(w.base)) continue;
            const auto& e = evidenceAt(i);
            const bool writtenAsName = writtenAsRareName(e);
            if (!(e.unknown ? w.base.size() >= 4 : (e.person && (!e.common || e.entry->spokenCount < 5000)) || writtenAsName))
                continue;
            tags_[i] = NLTag::personalName;
        }
    }

    // "my supervisor is ah kwok", "they call him ah boy": without capitals the familiar prefix
    // "ah" before a short word no list knows, or a name of the lists seldom said, opens that
    // given name (tagAhBeforeGivenNames then takes the prefix in). "ah boy" and "ah girl" are
    // names so made too where a name's slot is before them ("and ah boy", "call ah girl"), not
    // where somebody is spoken to; "ah man", "ah well" stay sighs. The kin words that "ah" opens
    // ("ah gong", "ah soh") are relatives said as such, no names.
    void markCaselessNamesAfterFamiliarAh() {
        static const WordSet kin = {"gong", "kong", "mah", "pek", "peh", "soh", "sim", "chek", "hia", "jie", "tia"};
        static const WordSet slots = {"and", "call", "calls", "called", "with", "me", "punch", "hit", "saw"};
        const std::size_t n = words_.size();
        for (std::size_t a = 0; a + 1 < n; ++a) {
            const std::size_t i = a + 1;
            if (words_[a].lower != "ah" || tags_[i] != NLTag::otherWord || onlyMark(words_[i].gapBefore) != 0 ||
                words_[i].possessive)
                continue;
            if (a > 0 && onlyMark(words_[a].gapBefore) != 0) continue;
            // "works at ah kwok noodle": a stall or shop named after its owner, gone to or worked at.
            if (a > 0 && (isStaticPlacePreposition(words_[a - 1].lower) || words_[a - 1].lower == "at" ||
                          words_[a - 1].lower == "to"))
                continue;
            const auto& w = words_[i];
            if (!w.letters || w.base.size() < 3 || w.base.size() > 5) continue;
            if (w.base == "boy" || w.base == "girl") {
                if (a > 0 && slots.contains(words_[a - 1].lower)) tags_[i] = NLTag::personalName;
                continue;
            }
            if (kin.contains(w.base) || !mayBeCaselessName(i) || weekdays().contains(w.base) || isMonthName(w.base) || isLanguageWord(i)) continue;
            const auto& e = evidenceAt(i);
            if (e.unknown || (e.person && (!e.common || (e.curated && e.entry->spokenCount < 1000))))
                tags_[i] = NLTag::personalName;
        }
    }

    // "and sometimes tovrek my sister when", "then kerem my cousin cried": without capitals a
    // word set straight before an owner's relative in apposition is that relative's name, when
    // no list knows it, it is a name of the lists that is no ordinary word, or speech writes it
    // with a capital. A verb ("told my sister", "called my mum") or a word after an article is
    // no name.
    void markCaselessNamesBeforeOwnedKin() {
        static const WordSet owners = {"my", "his", "her", "our", "their", "me", "mi"};
        const std::size_t n = words_.size();
        for (std::size_t i = 1; i + 2 < n; ++i) {
            if (tags_[i] != NLTag::otherWord || words_[i].possessive || !owners.contains(words_[i + 1].lower)) continue;
            const auto& kin = words_[i + 2];
            if (kin.possessive || !personNouns().contains(kin.base) || onlyMark(words_[i + 1].gapBefore) != 0) continue;
            // After a name the word is more often its honorific ("korvan anna my neighbour").
            if (followsArticle(i) || !mayBeCaselessName(i) || tags_[i - 1] == NLTag::personalName) continue;
            // "for x my grandfather went back", "she's got x-y me daughter": an occasion after a
            // preposition, a condition's joined name.
            static const WordSet occasions = {"for", "since", "during", "at", "on", "of", "till", "until", "after",
                                              "before", "got", "has", "had", "have"};
            if (occasions.contains(words_[i - 1].lower) || onlyMark(words_[i].gapBefore) != 0 ||
                (i + 1 < n && onlyMark(words_[i + 1].gapBefore) != 0))
                continue;
            const auto& w = words_[i];
            if (weekdays().contains(w.base) || isMonthName(w.base) || isLanguageWord(i) || isKinPlural(w.base) ||
                personCuesAfter().contains(w.lower) || animateVerbs().contains(w.lower) ||
                auxiliaryVerbs().contains(w.lower) || weakPersonCuesAfter().contains(w.lower) ||
                wordsAfterKinNames().contains(w.lower) || w.base.ends_with("ed"))
                continue;
            const auto& e = evidenceAt(i);
            const bool writtenAsName = writtenAsRareName(e);
            if (!(e.unknown ? w.base.size() >= 4 : (e.person && !e.common) || writtenAsName)) continue;
            tags_[i] = NLTag::personalName;
        }
    }

    // "his name was biscuit, everyone", "my name's kerem", "her name na tinsel she": without
    // capitals the word told as somebody's name after "name" and its verb ("is", "was", "'s",
    // a creole's "na", with a "like" of doubt) is that name, when a list holds it as a name,
    // speech writes it with a capital or no list knows it, and the name closes there. A word
    // that says how the name is ("on the list", "mentioned", "wrong and") is no name.
    void markCaselessNamesTold() {
        const std::size_t n = words_.size();
        static const WordSet owners = {"my", "his", "her", "their", "your", "our", "mi", "him", "she", "he", "real",
                                       "full", "first", "last"};
        static const WordSet copulas = {"is", "was", "na", "be", "a", "iz"};
        static const WordSet closing = {"he",      "she",   "they",   "he's",     "she's", "hes",   "shes",  "which",
                                        "or",      "and",   "but",    "because",  "cause", "so",    "everyone",
                                        "everybody", "people", "that's", "thats", "yeah", "though"};
        for (std::size_t k = 1; k + 1 < n; ++k) {
            const auto& name = words_[k];
            if (name.base != "name" || !owners.contains(words_[k - 1].lower)) continue;
            std::size_t i = k + 1;
            if (!name.possessive) {
                if (!copulas.contains(words_[i].lower)) continue;
                ++i;
            }
            if (i < n && words_[i].lower == "like") ++i;
            if (i >= n || tags_[i] != NLTag::otherWord || words_[i].possessive) continue;
            const auto& w = words_[i];
            if (!plainNameWord(i) || isNonName(w.base) || w.base.ends_with("ed") || weekdays().contains(w.base) || isMonthName(w.base))
                continue;
            const auto& e = evidenceAt(i);
            if (e.nonName || e.people) continue;
            const bool writtenAsName = e.entry != nullptr && e.entry->has(NameGazetteer::spokenCapitalised);
            if (!(e.person || e.unknown || writtenAsName)) continue;
            if (i + 1 < n && !closing.contains(words_[i + 1].lower) && !(words_[i + 1].lower == "and" && e.person)) continue;
            tags_[i] = NLTag::personalName;
        }
    }

    // "after that tovrek just left", "her lad mirth and mirth showed me": without capitals a word
    // read as somebody's name in one place of the text is that somebody again where it comes
    // again, when it is no dictionary word at all, or when it stands after a relative, a role
    // or an agent's noun ("her lad x", "the defender x"). After an article, an owner or in a
    // thing's slot it is the word.
    void linkCaselessRepeatsOfSureNames() {
        constexpr std::size_t reach = 40;
        const std::size_t n = words_.size();
        std::unordered_map<std::string_view, std::vector<std::size_t>> named;
        for (std::size_t i = 0; i < n; ++i)
            if (tags_[i] == NLTag::personalName && words_[i].letters) named[words_[i].base].push_back(i);
        if (named.empty()) return;
        for (std::size_t i = 0; i < n; ++i) {
            if (tags_[i] != NLTag::otherWord || !mayBeCaselessName(i) || followsArticle(i)) continue;
            const auto found = named.find(words_[i].base);
            if (found == named.end() || (!namesNobody_.empty() && namesNobody_[i])) continue;
            if (weekdays().contains(words_[i].base) || isMonthName(words_[i].base) || !noThingSlot(i)) continue;
            const auto& e = evidenceAt(i);
            bool sure = e.person && !e.common && !e.proper && words_[i].base.size() >= 3;
            if (!sure && i > 0 && !words_[i - 1].possessive) sure = ownedKinBefore(i) || saysWhoSomebodyIs(i - 1);
            if (!sure) continue;
            for (const std::size_t k : found->second) {
                if ((k > i ? k - i : i - k) <= reach) {
                    tags_[i] = NLTag::personalName;
                    break;
                }
            }
        }
    }

    // "tinsel didi paid the agent", "sprocket madam she took the fee": without capitals a word
    // that speech mostly writes with a capital, said before a kin word of address that follows
    // names, is the name so addressed. After an article or an owner it is a thing's word; "ji"
    // honours gods as well as people, so it is left to the rules that know the name.
    void markCaselessWrittenNamesBeforeHonorifics() {
        const std::size_t n = words_.size();
        for (std::size_t i = 0; i + 1 < n; ++i) {
            if (tags_[i] != NLTag::otherWord || words_[i].possessive || onlyMark(words_[i + 1].gapBefore) != 0) continue;
            const auto& honour = words_[i + 1].lower;
            if (!(isHonorificAfterName(honour) || honour == "madam")) continue;
            if (i > 0 && (isDeterminer(words_[i - 1].lower) || words_[i - 1].lower == "the")) continue;
            if (!plainNameWord(i) || isNonName(words_[i].base)) continue;
            const auto& e = evidenceAt(i);
            if (e.nonName || e.people || !writtenAsRareName(e)) continue;
            tags_[i] = NLTag::personalName;
        }
    }

    // "tinsel my helper she cooks", "marram my son-in-law he's": without capitals a word
    // opening the text, set beside an owner's relative or role that a pronoun then takes up, is
    // that relative's name, however ordinary a word it is. Without the pronoun the word may be
    // said of the relative ("lovely my mother said").
    void markCaselessOrdinaryNamesBeforeApposedKin() {
        static const WordSet openers = {"honestly", "sure", "so", "um", "uh", "and", "actually", "well", "oh"};
        const std::size_t n = words_.size();
        const std::size_t i = n > 0 && openers.contains(words_[0].lower) ? 1 : 0;
        if (i + 3 >= n || tags_[i] != NLTag::otherWord || words_[i].possessive) return;
        // "ramadan my father he fasts": a feast opening the text is when, not who.
        if (feasts().contains(words_[i].base)) return;
        static const WordSet owners = {"my", "our", "his", "her", "me", "mi"};
        if (!owners.contains(words_[i + 1].lower)) return;
        // A relative, a role, or a noun of somebody who does something ("helper", "sponsor").
        const auto kin = [&](std::size_t k) {
            return k < n && !words_[k].possessive && !isKinPlural(words_[k].base) && saysWhoSomebodyIs(k);
        };
        std::size_t end = kin(i + 2) ? i + 3 : i + 4;
        if (!kin(end - 1) || (end == i + 4 && !words_[i + 2].letters)) return;
        // "my brother-in-law", which the words part.
        if (end + 1 < n && words_[end].lower == "in" && words_[end + 1].lower == "law") end += 2;
        if (end >= n) return;
        const auto& then = words_[end].lower;
        if (!takesUpPerson(then)) return;
        if (!plainNameWord(i)) return;
        const auto& e = evidenceAt(i);
        if (e.people || !(e.person || e.unknown || (e.entry != nullptr && e.entry->has(NameGazetteer::spokenCapitalised))))
            return;
        tags_[i] = NLTag::personalName;
    }

    // "my cousin tinsel filled it in", "his mate sprocket, they were": without capitals a word
    // after an owner's relative or friend that speech mostly writes with a capital, or a name of
    // the lists that speech seldom says, is the relative's name when the person is taken up or
    // acts straight after it. Words of every day ("my son never", "my mum will") stay words.
    void markCaselessOrdinaryNamesAfterOwnedKin() {
        const std::size_t n = words_.size();
        for (std::size_t i = 2; i < n; ++i) {
            if (tags_[i] != NLTag::otherWord || !ownedKinBefore(i) || onlyMark(words_[i].gapBefore) != 0) continue;
            // "me da x": a kin word that is also a surname's particle ("da silva") would be read
            // into the name.
            if (words_[i - 1].base == "da") continue;
            const auto& w = words_[i];
            if (!plainNameWord(i) || isNonName(w.base) || isKinPlural(w.base) || weekdays().contains(w.base) || isMonthName(w.base) ||
                thingNouns().contains(w.base) || wordsAfterKinNames().contains(w.lower) ||
                auxiliaryVerbs().contains(w.lower) || animateVerbs().contains(w.lower) ||
                personCuesAfter().contains(w.lower))
                continue;
            const auto& e = evidenceAt(i);
            if (e.entry == nullptr || e.nonName || e.people || !e.common) continue;
            const bool writtenAsName = writtenAsRareName(e);
            const bool seldomSaid = e.person && e.entry->spokenCount < 1000 && !w.base.ends_with("ed");
            if (!(writtenAsName || seldomSaid)) continue;
            if (!w.possessive && !closesCaselessName(i + 1)) continue;
            tags_[i] = NLTag::personalName;
        }
    }

    // "lusani crabb was there", "okan hedge's people": after a given name read already that is no
    // ordinary word, a surname of the reviewed list that is also one ("crabb", "hedge") is the
    // surname when the two close there as a person's name does. A word that ends things' names
    // ("x grant") and a word used every day stay what they are.
    void markCaselessOrdinarySurnames() {
        const std::size_t n = words_.size();
        for (std::size_t i = 0; i + 1 < n; ++i) {
            if (tags_[i] != NLTag::personalName || words_[i].possessive || tags_[i + 1] != NLTag::otherWord ||
                onlyMark(words_[i + 1].gapBefore) != 0 || (i + 2 < n && tags_[i + 2] == NLTag::personalName &&
                                                           words_[i + 2].lower != "and"))
                continue;
            const auto& given = evidenceAt(i);
            if (!given.person || given.common || words_[i].base.size() < 3) continue;
            const std::size_t s = i + 1;
            // "at lusani market": a word that ends organisations' names ends a stall or firm named
            // after its owner.
            if (!mayBeCaselessName(s) || thingNouns().contains(words_[s].base) ||
                organizationWords().contains(words_[s].base) || weekdays().contains(words_[s].base) ||
                isMonthName(words_[s].base) || isLanguageWord(s) || isKinPlural(words_[s].base))
                continue;
            // "x rang", "x lived": a verb of what people do is the given name's verb.
            const auto& verb = words_[s].lower;
            if (personCuesAfter().contains(verb) || animateVerbs().contains(verb) || auxiliaryVerbs().contains(verb) ||
                wordsAfterKinNames().contains(verb) || weakPersonCuesAfter().contains(verb) ||
                (verb.size() > 4 && verb.ends_with("ed")))
                continue;
            const auto& surname = evidenceAt(s);
            if (!surname.curated || !surname.common || surname.entry->spokenCount >= 2500) continue;
            if (!words_[s].possessive && !closesCaselessName(s + 1)) continue;
            tags_[s] = NLTag::personalName;
        }
    }

    // ---- Caseless halves of two-word names ----
    //
    // Without capitals the tagger often reads one word of a given name and surname and leaves
    // the other because it is an ordinary word too ("faith", "summer"; "price", "young"). Where
    // the other half is read and the slot says a person, the ordinary half is the name's.

    // A verb that may stand where a name's ordinary half would: what is done to or by somebody.
    bool verbInNameSlot(std::size_t k) const {
        static const WordSet contact = {"rang", "rings", "phoned", "texted", "emailed", "messaged", "thanked",
                                        "helped", "helps", "met", "meets", "beat", "married", "marry", "love",
                                        "loves", "miss", "misses", "trust", "trusts", "saw", "see", "sees", "write",
                                        "writes", "wrote"};
        const auto& w = words_[k].lower;
        return contact.contains(w) || animateVerbs().contains(w) || auxiliaryVerbs().contains(w) ||
               personCuesAfter().contains(w) || weakPersonCuesAfter().contains(w) ||
               wordsAfterKinNames().contains(w) || requests().contains(w) || isContactImperative(w) ||
               (w.size() > 4 && (w.ends_with("ed") || w.ends_with("ing")));
    }

    // Whether the slot before k opens a person's name: the text's first words (after fillers),
    // a relative's or role's noun ("the midwife x", "my sister x"), or "me and".
    bool personSlotBeforeHalf(std::size_t k) const {
        static const WordSet openers = {"honestly", "so", "um", "uh", "er", "erm", "actually", "well", "oh", "yeah",
                                        "okay", "like", "and"};
        std::size_t first = 0;
        while (first < k && openers.contains(words_[first].lower)) ++first;
        if (first == k) return true;
        const auto& before = words_[k - 1];
        if (!before.possessive && saysWhoSomebodyIs(k - 1)) return true;
        return before.lower == "and" && k >= 2 && (words_[k - 2].lower == "me" || tags_[k - 2] == NLTag::personalName);
    }

    // Whether the word at k may be an ordinary word standing for one half of a name: one of the
    // name lists' (of the reviewed list, when `reviewed`), and no verb, month or thing.
    bool ordinaryNameHalf(std::size_t k, bool reviewed) const {
        if (k >= words_.size() || tags_[k] != NLTag::otherWord || onlyMark(words_[k].gapBefore) != 0 ||
            !mayBeCaselessName(k) || !plainNameWord(k) || verbInNameSlot(k) || isMonthName(words_[k].base) ||
            thingNouns().contains(words_[k].base) || organizationWords().contains(words_[k].base) ||
            isKinPlural(words_[k].base) || (!namesNobody_.empty() && namesNobody_[k]))
            return false;
        const auto& e = evidenceAt(k);
        return e.person && (e.curated || !reviewed) && !e.people && !e.nonName;
    }

    // "the counsellor faith kowalczyk", "my cousin monday okerra", "me and summer tavrini": an
    // ordinary word of the given-name list before a surname read already that is no ordinary
    // word, in a slot that opens a person's name.
    void markCaselessOrdinaryGivenNamesBeforeSurnames() {
        const std::size_t n = words_.size();
        for (std::size_t i = 0; i + 1 < n; ++i) {
            if (tags_[i + 1] != NLTag::personalName || onlyMark(words_[i + 1].gapBefore) != 0 ||
                words_[i].possessive || !words_[i + 1].letters)
                continue;
            // "little x", "young x": a word of age or size said of the one named; "storm x" and
            // "justice x": a named storm and a judge's title.
            static const WordSet besideNames = {"little", "young", "old", "big", "baby", "late", "poor", "dear",
                                                "sweet", "storm", "hurricane", "cyclone", "typhoon", "justice",
                                                "judge", "mass", "saint"};
            const bool day = weekdays().contains(words_[i].base);
            if (words_[i].base.size() < 4 || besideNames.contains(words_[i].base)) continue;
            if (!day && !ordinaryNameHalf(i, false)) continue;
            if (day && (tags_[i] != NLTag::otherWord || words_[i].possessive)) continue;
            const auto& surname = evidenceAt(i + 1);
            if (!(surname.unknown || (surname.person && !surname.common)) || words_[i + 1].base.size() < 3) continue;
            if (!personSlotBeforeHalf(i)) continue;
            tags_[i] = NLTag::personalName;
        }
    }

    // "desmond young ... mr young", "the landlord ravi price he": after a given name read
    // already, a surname of the reviewed list that is an ordinary word too is the surname when
    // it is read as a name elsewhere in the text, or when a role's noun or a title opens the
    // pair and a person's verb or pronoun closes it.
    void markCaselessOrdinarySurnamesOfNamedPeople() {
        constexpr std::size_t reach = 40;
        const std::size_t n = words_.size();
        for (std::size_t i = 0; i + 1 < n; ++i) {
            const std::size_t k = i + 1;
            if (tags_[i] != NLTag::personalName || words_[i].possessive || !ordinaryNameHalf(k, true)) continue;
            if (k + 1 < n && tags_[k + 1] == NLTag::personalName) continue;
            if (words_[i].base == words_[k].base) continue;
            bool repeated = false;
            for (std::size_t j = k > reach ? k - reach : 0; j < n && j <= k + reach && !repeated; ++j)
                repeated = (j > k + 1 || j + 1 < i) && tags_[j] == NLTag::personalName && words_[j].base == words_[k].base;
            // The given name may be of two parts, read as two words ("soo-min").
            std::size_t given = i;
            if (given > 0 && tags_[given - 1] == NLTag::personalName && words_[given].gapBefore == u"-") --given;
            const bool opened = given > 0 && !words_[given - 1].possessive &&
                                (saysWhoSomebodyIs(given - 1) || titles().contains(words_[given - 1].base));
            // Closed by the pronoun taking the person up or by a verb of what the person did.
            const bool closedByPerson =
                words_[k].possessive || takesUpPersonAt(k + 1) || (k + 1 < n && pastVerb(k + 1));
            if (repeated || (opened && closedByPerson)) tags_[k] = NLTag::personalName;
        }
    }

    // "so tevaki maruanu and me were": two words no list knows, opening the text before "and
    // me", are two people named in a row with the speaker, or one person's two names. ("I'm x"
    // says as often the speaker's people as the speaker's name.)
    void markCaselessUnknownNamesBesideTheSpeaker() {
        static const WordSet openers = {"so", "um", "uh", "er", "erm", "and", "then", "yeah", "well", "oh", "like",
                                        "honestly", "actually"};
        const std::size_t n = words_.size();
        const auto unknownName = [&](std::size_t k) {
            return k < n && (tags_[k] == NLTag::otherWord || tags_[k] == NLTag::personalName) &&
                   onlyMark(words_[k].gapBefore) == 0 && unknownCaselessName(k) && !words_[k].base.ends_with("ing") &&
                   (namesNobody_.empty() || !namesNobody_[k]);
        };
        for (std::size_t i = 0; i + 3 < n; ++i) {
            if (words_[i + 2].lower != "and" || !(words_[i + 3].lower == "me" || words_[i + 3].lower == "i")) continue;
            std::size_t first = 0;
            while (first < i && openers.contains(words_[first].lower)) ++first;
            if (first != i || !unknownName(i) || !unknownName(i + 1)) continue;
            tags_[i] = tags_[i + 1] = NLTag::personalName;
        }
    }

    // "me and hope moved up the coast", "with honor and me were": without capitals an ordinary
    // word of the reviewed given names, joined by "and" to the speaker or to a person read
    // already, is a person when the two then do something together.
    void markCaselessOrdinaryNamesInTheSpeakersCompany() {
        static const WordSet together = {"were", "are", "went", "both", "they", "they're", "theyre", "used", "stayed",
                                         "came", "got", "had", "moved", "grew", "lived", "worked", "left"};
        const std::size_t n = words_.size();
        const auto speakerOrPerson = [&](std::size_t k, bool subject) {
            const auto& w = words_[k].lower;
            return tags_[k] == NLTag::personalName || w == "me" || w == "mi" || (subject && w == "i");
        };
        for (std::size_t i = 0; i + 1 < n; ++i) {
            // A word said all the time ("work", "home") is the place or thing gone with.
            // A word no list knows will do as well; one of the long lists too beside a person
            // read already ("jubilee and x were").
            const bool unknown = unknownCaselessName(i) && (namesNobody_.empty() || !namesNobody_[i]) &&
                                 onlyMark(words_[i].gapBefore) == 0;
            if (words_[i].possessive || weekdays().contains(words_[i].base) ||
                !(unknown || ordinaryNameHalf(i, false)) ||
                (!unknown && evidenceAt(i).entry->spokenCount >= 20000))
                continue;
            const bool reviewed = unknown || evidenceAt(i).curated;
            std::size_t after = 0;
            if (i >= 2 && words_[i - 1].lower == "and" && speakerOrPerson(i - 2, false) &&
                (reviewed || tags_[i - 2] == NLTag::personalName))
                after = i + 1;
            else if (i + 3 < n && words_[i + 1].lower == "and" && speakerOrPerson(i + 2, true) &&
                     (reviewed || tags_[i + 2] == NLTag::personalName) &&
                     (i == 0 || words_[i - 1].lower == "with" || words_[i - 1].lower == "when" ||
                      hesitations().contains(words_[i - 1].lower)))
                after = i + 3;
            if (after == 0 || after >= n) continue;
            const auto& next = words_[after].lower;
            if (together.contains(next) || animateVerbs().contains(next)) tags_[i] = NLTag::personalName;
        }
    }

    // Whether word k is initials joined by full stops ("k.b", "T.K"): two or three letters.
    bool dottedInitials(std::size_t k) const {
        const auto& w = words_[k].lower;
        if (w.size() != 3 && w.size() != 5) return false;
        for (std::size_t c = 0; c < w.size(); ++c)
            if (c % 2 == 0 ? !(w[c] >= 'a' && w[c] <= 'z') : w[c] != '.') return false;
        return true;
    }

    // "k.b. okerra", "they call him k.b.", "said t.k., that's tavish": initials joined by full
    // stops are a person's name before a surname read, after a verb of calling somebody, or
    // taken up by "that's" and a name read.
    void markDottedInitialsAsNames() {
        const std::size_t n = words_.size();
        for (std::size_t k = 0; k < n; ++k) {
            // The hours' and the Latin abbreviations are no initials.
            static const WordSet abbreviations = {"a.m", "p.m", "e.g", "i.e", "n.b", "p.s"};
            if (tags_[k] != NLTag::otherWord || !dottedInitials(k) || abbreviations.contains(words_[k].lower)) continue;
            // "our m.p tovrani", "call the g.p": after an article or an owner the letters are a
            // role's or a body's, no person's initials.
            if (k > 0 && (ownerWords().contains(words_[k - 1].lower) || words_[k - 1].lower == "the" ||
                          words_[k - 1].lower == "a" || words_[k - 1].lower == "an"))
                continue;
            bool named = k + 1 < n && tags_[k + 1] == NLTag::personalName && words_[k + 1].base.size() >= 3 &&
                         onlyMark(words_[k + 1].gapBefore) != u',';
            named = named || (k + 2 < n && (words_[k + 1].lower == "that's" || words_[k + 1].lower == "thats") &&
                              tags_[k + 2] == NLTag::personalName);
            for (std::size_t j = k; !named && j > 0 && k - j < 5; --j) {
                const auto& w = words_[j - 1].lower;
                if (onlyMark(words_[j].gapBefore) == u'.') break;
                named = w == "call" || w == "calls" || w == "called";
            }
            if (named) tags_[k] = NLTag::personalName;
        }
    }

    // A word the Englishes say for a child or a youngster ("my eldest lad he", "my youngest
    // sprog she", "my eldest pikin he"): no name of theirs, though no list may know it or one
    // lists it as a name too.
    static bool wordForAChild(const std::string& base) {
        static const WordSet words = {"lad", "lass", "laddie", "lassie", "bairn", "wean", "nipper", "sprog",
                                      "kiddo", "tot", "bub", "bubba", "pikin", "pickney", "beta", "beti"};
        return words.contains(base);
    }

    // "my youngest hope tavrini she", "our last born marvel he's": without capitals the one
    // or two words after an owner's child by birth order ("youngest", "eldest", "last born")
    // are that child's name when a pronoun or a person's verb takes the child up, a word of the
    // name lists or one no list knows.
    void markCaselessNamesOfChildrenByBirthOrder() {
        static const WordSet owners = {"my", "me", "mi", "our", "his", "her", "their"};
        static const WordSet order = {"youngest", "eldest", "oldest"};
        const std::size_t n = words_.size();
        const auto nameWord = [&](std::size_t k) {
            if (k >= n || words_[k].possessive || onlyMark(words_[k].gapBefore) != 0 ||
                !(tags_[k] == NLTag::otherWord || tags_[k] == NLTag::personalName) || !mayBeCaselessName(k) ||
                !plainNameWord(k) || verbInNameSlot(k) || isMonthName(words_[k].base) ||
                (!namesNobody_.empty() && namesNobody_[k]))
                return false;
            // "my eldest boy he", "my youngest lad she": the child's noun, no name.
            if (saysWhoSomebodyIs(k) || isKinPlural(words_[k].base) || wordForAChild(words_[k].base))
                return false;
            const auto& e = evidenceAt(k);
            return e.unknown || (e.person && e.entry->spokenCount < 20000);
        };
        for (std::size_t i = 2; i < n; ++i) {
            const auto& before = words_[i - 1].lower;
            const bool byOrder = order.contains(before) && owners.contains(words_[i - 2].lower);
            const bool born = before == "born" && i >= 3 && (words_[i - 2].lower == "last" || words_[i - 2].lower == "first") &&
                              owners.contains(words_[i - 3].lower);
            if (!(byOrder || born) || !nameWord(i)) continue;
            std::size_t end = i + 1;
            if (!takesUpPersonAt(end) && nameWord(end) && takesUpPersonAt(end + 1)) ++end;
            if (!takesUpPersonAt(end)) continue;
            for (std::size_t m = i; m < end; ++m) tags_[m] = NLTag::personalName;
        }
    }

    void readHalvesAndInitialsOfNames() {
        markDottedInitialsAsNames();
        if (!caseless_) return;
        markCaselessOrdinaryNamesInTheSpeakersCompany();
        markCaselessOrdinaryGivenNamesBeforeSurnames();
        markCaselessOrdinarySurnamesOfNamedPeople();
        markCaselessUnknownNamesBesideTheSpeaker();
        markCaselessNamesOfChildrenByBirthOrder();
    }

    // ---- Words in a name's place that name nobody: what one is, what kind of somebody, a
    // judge's style, a numbered ward ----

    // Drops the person and place codes of words that a sentence's shape shows to be no name:
    // "Dorvak, he's Velmari", "Brannock, the Tarsic uncle", "the other Velmaris", "Justice Okel
    // ruled", "on Ward Nine". A word the lists hold as a given name and no ordinary word keeps its
    // code.
    void dropShapesNamingNobody() {
        const std::size_t n = words_.size();
        std::size_t i = 0;
        while (i < n) {
            const NLTag tag = tags_[i];
            if ((tag != NLTag::personalName && tag != NLTag::placeName) || !(caseless_ || words_[i].capitalised)) {
                ++i;
                continue;
            }
            std::size_t end = i + 1;
            while (end < n && tags_[end] == tag && joins(words_[end].gapBefore) && (caseless_ || words_[end].capitalised))
                ++end;
            if (tag == NLTag::personalName && judgesStyleBeforeName(i, end)) {
                tags_[i] = NLTag::otherWord;
            } else if (tag == NLTag::personalName && thingSaidToCost(i, end)) {
                // "bail money ... bail is free": the thing is that thing wherever else it stands.
                for (std::size_t k = 0; k < n; ++k)
                    if (tags_[k] == NLTag::personalName && words_[k].base == words_[i].base) tags_[k] = NLTag::otherWord;
            } else if (staffOfABody(i, end, tag)) {
                for (std::size_t k = i; k < end && !staffWords().contains(words_[k].lower); ++k)
                    tags_[k] = NLTag::organizationName;
                for (std::size_t k = i; k < end; ++k)
                    if (staffWords().contains(words_[k].lower)) tags_[k] = NLTag::otherWord;
            } else if (tag == NLTag::personalName &&
                       (kindOneIsSaidToBe(i, end) || kindBeforePersonNoun(i, end) || numberedRoom(i, end) ||
                        kindBeforeOne(i, end))) {
                for (std::size_t k = i; k < end; ++k) tags_[k] = NLTag::otherWord;
                // And the small words the run had taken in before it ("on Ward Nine").
                for (std::size_t k = i; k > 0 && tags_[k - 1] == tag && !words_[k - 1].capitalised && !caseless_ &&
                                        joins(words_[k].gapBefore);
                     --k)
                    tags_[k - 1] = NLTag::otherWord;
            }
            i = end;
        }
    }

    // A word the reviewed list holds as a name, or one the lists hold as a name and not as an
    // ordinary word.
    bool listedNameOnly(std::size_t k) const {
        const auto& e = evidenceAt(k);
        return !e.nonName && (e.curated || (e.person && !e.common));
    }

    // "Dorvak, he's Velmari, he said", "she was so lovely,": one word after a pronoun and a verb
    // of being, closing the clause, says what the person is (a people, a caste, a faith, a
    // quality), not who. Only where the pronoun takes up a name said just before it, or a
    // softening word shows a quality: "my son, he's Tovenu", "they were Tovenu and Marik" and
    // "she's Tovenu, my sister" say who.
    bool kindOneIsSaidToBe(std::size_t start, std::size_t end) const {
        if (end != start + 1 || words_[start].possessive) return false;
        if (end < words_.size() && ownerWords().contains(words_[end].lower)) return false;
        static const WordSet pronouns = {"he", "she", "they", "we"};
        if (!(pauseBefore(end) || isFunctionWord(words_[end].lower) || pronouns.contains(words_[end].lower) ||
              takesUpPerson(words_[end].lower)))
            return false;
        static const WordSet softeners = {"actually", "really", "so", "very", "quite", "pretty", "just", "also",
                                          "always", "both", "all", "half", "proper"};
        // "I'm" and "I am" introduce the speaker by name, and stay out.
        static const WordSet pronounsWithVerb = {"he's", "she's", "he’s", "she’s", "they're", "they’re", "we're",
                                                 "we’re"};
        static const WordSet verbs = {"is", "was", "are", "were"};
        std::size_t k = start;
        const auto* before = plainWordBefore(k);
        // "she was really lovely": after such a word the ordinary word is the quality, whatever
        // name it also is.
        const bool softened = before != nullptr && softeners.contains(*before);
        if (softened) before = plainWordBefore(--k);
        const auto& e = evidenceAt(start);
        if (before == nullptr || e.nonName || (e.person && !e.common) || (e.curated && !softened)) return false;
        // The pronoun's own place, and whether a name stands straight before it ("Dorvak, he's").
        std::size_t pronoun = k - 1;
        if (!pronounsWithVerb.contains(*before)) {
            if (!verbs.contains(*before)) return false;
            const auto* subject = plainWordBefore(k - 1);
            if (subject == nullptr || !pronouns.contains(*subject)) return false;
            pronoun = k - 2;
        }
        return softened || (pronoun > 0 && tags_[pronoun - 1] == NLTag::personalName);
    }

    // "Brannock, the Tarsic uncle", "the other Velmaris in the hostel": a word between an
    // article and a noun of one person, said of somebody just named, or a plural after "the
    // other", is the kind of person. Without a name before it ("the Tovenu aunty next door") the
    // word is the family's surname, as is the plural of a surname the lists hold ("the other
    // Brannocks").
    bool kindBeforePersonNoun(std::size_t start, std::size_t end) const {
        if (end != start + 1 || words_[start].possessive || evidenceAt(start).curated) return false;
        const auto* before = plainWordBefore(start);
        if (before == nullptr) return false;
        if (*before == "other") {
            const auto& w = words_[start].lower;
            if (w.size() <= 3 || w.back() != 's' ||
                !(pauseBefore(end) || isFunctionWord(words_[end].lower) || words_[end].lower == "in" ||
                  words_[end].lower == "who"))
                return false;
            const auto one = evidence(w.substr(0, w.size() - 1));
            return !(one.person && !one.common);
        }
        if (!(*before == "the" || *before == "a" || *before == "an")) return false;
        if (start < 2 || tags_[start - 2] != NLTag::personalName) return false;
        if (end >= words_.size() || onlyMark(words_[end].gapBefore) != 0 || words_[end].capitalised) return false;
        // Only one person: "the Velmar boys", "the Velmar family" are a family by its surname.
        static const WordSet more = {"fella", "fellow", "bloke", "chap", "gentleman", "auntie", "aunty"};
        const auto& noun = words_[end].base;
        return personNouns().contains(noun) || more.contains(noun);
    }

    // "Justice Okel adjourned it", "the judge, Justice Brannick": the style of a judge of a higher
    // court before the judge's name, said where a court is spoken of. After an owner or a
    // relative ("my cousin Justice"), or before one's relation to somebody ("Justice Okel, my
    // neighbour"), the word is the given name.
    bool judgesStyleBeforeName(std::size_t start, std::size_t end) const {
        if (end - start < 2 || words_[start].base != "justice" || words_[start].possessive) return false;
        if (end < words_.size() && ownerWords().contains(words_[end].lower)) return false;
        if (start > 0 && onlyMark(words_[start].gapBefore) == 0) {
            const auto& before = words_[start - 1].base;
            if (ownerWords().contains(before) || (personNouns().contains(before) && before != "judge") ||
                namingVerbs().contains(before))
                return false;
        }
        static const WordSet court = {"judge", "court", "courts", "bail", "hearing", "adjourned", "adjourn", "trial",
                                      "verdict", "sentenced", "sentence", "tribunal", "appeal", "bench", "ruled",
                                      "prosecutor", "barrister", "advocate", "magistrate", "lawyer", "case"};
        for (const auto& w : words_)
            if (court.contains(w.base)) return true;
        return false;
    }

    // "the old Velcomb one", "a Tarrix one": a word before "one" after an article or an owner is
    // the kind of thing the "one" stands for.
    bool kindBeforeOne(std::size_t start, std::size_t end) const {
        if (end != start + 1 || end >= words_.size() || words_[start].possessive || listedNameOnly(start)) return false;
        if (onlyMark(words_[end].gapBefore) != 0 || !(words_[end].lower == "one" || words_[end].lower == "ones"))
            return false;
        static const WordSet describing = {"old", "new", "other", "same", "big", "little", "small", "first", "last",
                                           "cheap", "free", "proper", "original"};
        std::size_t k = start;
        const auto* before = plainWordBefore(k);
        if (before != nullptr && describing.contains(*before)) before = plainWordBefore(--k);
        return before != nullptr && (*before == "the" || *before == "a" || *before == "an" || ownerWords().contains(*before));
    }

    // "Velcomb is not easy", "Tarrix is free": what is said to be easy, free or dear to get is a
    // thing or a step, not somebody. Places keep their reading.
    bool thingSaidToCost(std::size_t start, std::size_t end) const {
        if (end != start + 1 || words_[start].possessive) return false;
        const auto& e = evidenceAt(start);
        // Many ordinary words are some town's name too; only a name that is no ordinary word is
        // kept as the place.
        if (e.entry != nullptr && (e.entry->has(NameGazetteer::country) || e.entry->has(NameGazetteer::wideRegion) ||
                                   (!e.common && (e.entry->has(NameGazetteer::region) || e.entry->has(NameGazetteer::town)))))
            return false;
        // Somebody too is free or easy to talk to; a word that is no ordinary word, or one mostly
        // said as a name ("Grace"), is only a thing when it is said to cost or to be against
        // the law.
        const bool nameOnly = !e.common || (e.curated && e.entry->has(NameGazetteer::spokenCapitalised));
        static const WordSet priced = {"expensive", "cheap", "cheaper", "dearer", "pricey", "affordable", "illegal",
                                       "compulsory", "mandatory"};
        static const WordSet qualities = {"easy", "free", "expensive", "cheap", "cheaper", "dearer", "pricey",
                                          "affordable", "illegal", "compulsory", "mandatory", "difficult"};
        static const WordSet between = {"not", "so", "very", "really", "too", "quite", "never", "always", "supposed",
                                        "to", "be", "meant"};
        std::size_t k = end;
        if (k >= words_.size() || onlyMark(words_[k].gapBefore) != 0 || !(words_[k].lower == "is" || words_[k].lower == "was"))
            return false;
        for (++k; k < words_.size() && k < end + 6 && onlyMark(words_[k].gapBefore) == 0; ++k) {
            if ((nameOnly ? priced : qualities).contains(words_[k].lower)) return true;
            if (!between.contains(words_[k].lower)) return false;
        }
        return false;
    }

    // "the Velcomb people said", "the Tarrix officer", "Panchet office sent me back": a word
    // straight before the people, the staff or the office of a body is the body's name, an
    // organisation's rather than a person's or a place's. A name the lists hold as a person's
    // and no ordinary word ("Chidi people" are Chidi's household), and a town or country, keep
    // their reading ("the Brenwick office").
    static const WordSet& staffWords() {
        static const WordSet words = {"people", "officer", "officers", "officials", "office", "staff", "wallahs"};
        return words;
    }

    bool staffOfABody(std::size_t start, std::size_t end, NLTag tag) const {
        const auto& staff = staffWords();
        // Without capitals the staff's word may have been read into the name.
        if (caseless_ && end - start >= 2 && staff.contains(words_[end - 1].lower)) {
            --end;
        } else if (end >= words_.size() || onlyMark(words_[end].gapBefore) != 0 || words_[end].capitalised ||
                   !staff.contains(words_[end].lower)) {
            return false;
        }
        if (words_[end - 1].possessive) return false;
        // A place the lists hold ("the Brenwick Cove office") is where the office is.
        if (tag == NLTag::placeName && (end - start != 1 || !evidenceAt(start).unknown)) return false;
        for (std::size_t m = start; m < end; ++m) {
            const auto& e = evidenceAt(m);
            if ((e.curated || e.person) && !e.common) return false;
            if (e.entry != nullptr && !e.common &&
                (e.entry->has(NameGazetteer::country) || e.entry->has(NameGazetteer::region) ||
                 e.entry->has(NameGazetteer::town)))
                return false;
        }
        return tag == NLTag::personalName || tag == NLTag::placeName;
    }

    // "on Ward Nine", "in Room Twelve": a room's or a ward's noun and its number.
    bool numberedRoom(std::size_t start, std::size_t end) const {
        if (end != start + 2 || !isNumberWord(words_[start + 1].base)) return false;
        static const WordSet rooms = {"ward", "room", "bed", "bay", "level", "floor", "gate", "block", "unit",
                                      "cell", "platform", "court", "wing", "theatre", "pod"};
        return rooms.contains(words_[start].base);
    }

    // ---- Name-like words said as words: a saying's name, a title sung or played, an eponym
    // standing for its condition, a saint prayed to, a name before the noun of its kind ----

    // Drops the person, place and organisation codes of runs whose shape shows they name nobody:
    // "happy as Larry", "we sang "Velna Bright"", "it looked like Tarrow's", "a candle to St
    // Brannoc", "her Kestle score". A word the lists hold as a given name and no ordinary word
    // keeps its code where the shape leaves a person possible.
    void dropNameWordsSaidAsWords() {
        const std::size_t n = words_.size();
        const auto namedTag = [](NLTag tag) {
            return tag == NLTag::personalName || tag == NLTag::placeName || tag == NLTag::organizationName;
        };
        const auto named = [&](std::size_t k) { return namedTag(tags_[k]); };
        bool any = false;
        for (std::size_t k = 0; k < n && !any; ++k) any = named(k);
        if (!any) return;
        dropNamesOfSayings();
        for (std::size_t k = 0; k < n; ++k)
            if (named(k) && verbContraction(words_[k].lower)) tags_[k] = NLTag::otherWord;
        forEachRun(namedTag, [&](std::size_t i, std::size_t end) {
            if (titleSungOrPlayed(i, end) || eponymStandingAlone(i, end) || saintPrayedTo(i, end) ||
                nameOfAKind(i, end) || shortShowWatched(i, end, true) || listedAfterAThing(i, end) ||
                noneOfAThing(i, end))
                for (std::size_t k = i; k < end; ++k) tags_[k] = NLTag::otherWord;
            return end;
        });
    }

    // "she'd", "who'll", "should've": a word with a verb's contraction is a pronoun or a verb
    // with "would", "will", "have", "are" or "am", never a name; a run read over it ends before it.
    static bool verbContraction(const std::string& lower) {
        for (const std::string_view ending : {"'d", "'ll", "'ve", "'re", "'m", "’d", "’ll", "’ve", "’re", "’m"})
            if (lower.size() > ending.size() + 1 && lower.ends_with(ending)) return true;
        return false;
    }

    // Sayings that hold a given name or a surname standing for nobody, by their words; a word
    // written with "'s" must be said with it ("got Buckley's", not "had Buckley for maths"), and
    // a saying ending in "," only stands before a pause ("Bloody Nora, ..." but not "bloody Nora
    // next door"). One that is also somebody's full name ("Jack Robinson") only with the word
    // that makes it the saying: "for Pete's sake", "Bob's your uncle", "Peter to pay Paul".
    static const std::vector<std::vector<std::string_view>>& sayingsWithNames() {
        static const std::vector<std::vector<std::string_view>> sayings = {
            {"for", "pete", "sake"}, {"happy", "as", "larry"}, {"heavens", "to", "betsy"},
            {"heavens", "to", "murgatroyd"}, {"bloody", "nora", ","}, {"buckley's", "chance"}, {"buckley's", "of"},
            {"buckley's", "and", "none"}, {"got", "buckley's"}, {"had", "buckley's"}, {"have", "buckley's"},
            {"peter", "to", "pay", "paul"}, {"bob", "your", "uncle"}, {"uncle", "sam"},
            {"lady", "muck"}, {"lord", "muck"}, {"jack", "of", "all", "trades"}, {"doubting", "thomas"},
            {"peeping", "tom"}, {"smart", "alec"}, {"smart", "aleck"}, {"even", "stevens"}, {"nervous", "nellie"},
            {"nervous", "nelly"}, {"tom", "dick", "and", "harry"}, {"tom", "dick", "or", "harry"},
            {"johnny", "come", "lately"}, {"jack", "the", "lad"}, {"average", "joe"}, {"joe", "bloggs"},
            {"joe", "public"}, {"joe", "blow"}, {"john", "doe"}, {"jane", "doe"}, {"great", "scott", ","},
            {"nosy", "parker"}, {"nosey", "parker"}, {"moaning", "minnie"},
            {"simple", "simon"}, {"plain", "jane"}, {"calamity", "jane"}, {"silly", "billy"},
            {"lazy", "susan"}, {"bloody", "mary"}, {"typhoid", "mary"}, {"chatty", "cathy"},
            {"negative", "nancy"}, {"debbie", "downer"}, {"clever", "dick"}, {"billy", "no", "mates"},
            {"say", "jack", "robinson"}, {"the", "real", "mccoy"}, {"keeping", "up", "with", "the", "joneses"},
            {"good", "time", "charlie"}, {"a", "right", "charlie"},
            {"proper", "charlie"}, {"sweet", "fanny", "adams"}, {"murphy's", "law"}, {"sod's", "law"},
            {"dear", "john", "letter"}, {"mr", "right"},
            // names of legend, scripture and old stories said for a trait or a thing
            {"achilles", "heel"}, {"pandora", "box"}, {"midas", "touch"}, {"occam", "razor"},
            {"hobson", "choice"}, {"davy", "jones", "locker"}, {"adam", "apple"}, {"judas", "kiss"},
            {"mark", "of", "cain"}, {"raising", "cain"}, {"jekyll", "and", "hyde"}, {"hail", "mary"},
            {"what", "the", "dickens"}, {"the", "full", "monty"}, {"kilroy", "was", "here"},
            {"uncle", "tom", "cobley"}, {"peter", "pan", "collar"}, {"peter", "pan", "syndrome"},
            {"rube", "goldberg", "machine"}, {"a", "walter", "mitty"}, {"your", "john", "hancock"},
            {"jim", "crow", "laws"}, {"jim", "crow", "era"},
            // an everyman, a sort of person or a joke made with a name
            {"joe", "sixpack"}, {"joe", "schmo"}, {"joe", "average"}, {"john", "q", "public"},
            {"fred", "bloggs"}, {"fred", "nerk"}, {"johnny", "on", "the", "spot"}, {"hooray", "henry"},
            {"champagne", "charlie"}, {"take", "the", "mickey"}, {"taking", "the", "mickey"},
            {"took", "the", "mickey"}, {"mickey", "mouse"},
            // things named after somebody
            {"jack", "russell", "terrier"}, {"a", "jack", "russell"}, {"teddy", "bear"}, {"bobby", "pin"},
            {"billy", "goat"}, {"jack", "in", "the", "box"}, {"catherine", "wheel"}, {"molotov", "cocktail"}};
        return sayings;
    }

    void dropNamesOfSayings() {
        // The sayings by their first word, so that each word costs one look-up.
        static const auto byFirstWord = [] {
            std::unordered_map<std::string_view, std::vector<const std::vector<std::string_view>*>> index;
            for (const auto& saying : sayingsWithNames()) index[withoutOwner(saying[0])].push_back(&saying);
            return index;
        }();
        const std::size_t n = words_.size();
        for (std::size_t k = 0; k < n; ++k) {
            const auto found = byFirstWord.find(words_[k].base);
            if (found == byFirstWord.end()) continue;
            for (const auto* sayingPointer : found->second) {
                const auto& saying = *sayingPointer;
                const bool pauseAfter = saying.back() == ",";
                const std::size_t length = saying.size() - (pauseAfter ? 1 : 0);
                if (k + length > n) continue;
                bool whole = true;
                for (std::size_t m = 0; m < length && whole; ++m) {
                    const std::string_view word = withoutOwner(saying[m]);
                    whole = words_[k + m].base == word && (word.size() == saying[m].size() || words_[k + m].possessive) &&
                            (m == 0 || !endsClause(words_[k + m].gapBefore));
                }
                if (whole && pauseAfter) whole = pauseBefore(k + length);
                // "my Uncle Sam" is somebody's uncle; "her Achilles heel" is still the saying.
                if (!whole || (k > 0 && titles().contains(words_[k].base) && ownerWords().contains(words_[k - 1].lower)))
                    continue;
                for (std::size_t m = k; m < k + length; ++m)
                    if (tags_[m] == NLTag::personalName || tags_[m] == NLTag::placeName ||
                        tags_[m] == NLTag::organizationName)
                        tags_[m] = NLTag::otherWord;
            }
        }
    }

    static std::string_view withoutOwner(std::string_view word) {
        if (word.ends_with("'s")) word.remove_suffix(2);
        return word;
    }

    // "we sang "Velna Bright"", "they played Tarrow Nights on the radio": what is sung or played
    // straight after the verb is a song or a show. "sang Anika to sleep" and "played Anika a
    // song" are said to somebody, and a given name alone without quotation marks stays one.
    bool titleSungOrPlayed(std::size_t start, std::size_t end) const {
        static const WordSet verbs = {"sing", "sings", "sang", "sung", "singing", "hum", "hums", "hummed",
                                      "humming", "play", "plays", "played", "playing", "blast", "blasted",
                                      "blasting"};
        // "sang "Velna Bright"" with only the last word read as a name: the title opens at the quote.
        std::size_t open = start;
        while (open > 0 && open + 2 > start && !caseless_ && onlyMark(words_[open].gapBefore) == 0 &&
               words_[open - 1].capitalised && tags_[open - 1] == NLTag::otherWord)
            --open;
        if (open == 0 || !verbs.contains(words_[open - 1].lower)) return false;
        const char16_t mark = onlyMark(words_[open].gapBefore);
        if (open != start && !(mark == u'"' || mark == u'\u201C')) return false;
        const bool quoted = mark == u'"' || mark == u'\u201C';
        if (!(mark == 0 || quoted)) return false;
        if (!quoted && end == start + 1 && listedNameOnly(start)) return false;
        if (end < words_.size() && !pauseBefore(end) && onlyMark(words_[end].gapBefore) == 0) {
            static const WordSet toSomebody = {"a", "an", "the", "to", "some", "her", "his", "their", "my",
                                               "our", "back", "with", "at", "that", "this"};
            if (toSomebody.contains(words_[end].lower)) return false;
        }
        return true;
    }

    // "it looked like Tarrow's", "she has Dovrash-Kellim", "in for the Dovrash-Kellim": a possessive
    // or a pair of names joined by a hyphen, closing its clause after a word that says what
    // somebody has or what it looks like, is the eponym of a condition, a surname's as much as
    // any; a given name of the reviewed list ("like Anika's") stays whose it is.
    bool eponymStandingAlone(std::size_t start, std::size_t end) const {
        const bool possessive = end == start + 1 && words_[start].possessive;
        const auto& text = words_[start].text;
        const auto inner = text.find('-');
        // Without capitals only the second name of the pair may have been read as one.
        std::size_t first = start;
        if (caseless_ && end == start + 1 && start > 0 && isBareHyphen(words_[start].gapBefore)) --first;
        const bool hyphened =
            first < start ||
            (end == start + 2 && !words_[start + 1].possessive && (caseless_ || words_[start + 1].capitalised) &&
             isBareHyphen(words_[start + 1].gapBefore)) ||
            (end == start + 1 && !words_[start].possessive && inner != std::string::npos && inner > 0 &&
             inner + 1 < text.size() && (caseless_ || (text[inner + 1] >= 'A' && text[inner + 1] <= 'Z')));
        // A given name opens a hyphened given name ("Anna-Lise") as it is one alone.
        if (!(possessive || hyphened) || titleBefore(first) || evidenceAt(first).curated) return false;
        // Without marks the clause closes before a small word no owned thing begins with.
        static const WordSet opening = {"the", "a", "an", "not", "maybe", "but", "and", "so", "or", "then",
                                        "they", "he", "she", "i", "we", "you", "it", "too"};
        if (!(pauseBefore(end) || isFunctionWord(words_[end].lower) || (caseless_ && opening.contains(words_[end].lower))))
            return false;
        // Not "with": "went with Orvel-Tasi" is company kept.
        static const WordSet having = {"like", "having", "has", "had", "got", "diagnosed", "down"};
        static const WordSet softening = {"just", "probably", "maybe", "definitely", "actually"};
        static const WordSet being = {"it's", "it’s", "its", "was", "is"};
        std::size_t k = first;
        const auto* before = plainWordBefore(k);
        if (before != nullptr && softening.contains(*before)) {
            before = plainWordBefore(--k);
            return before != nullptr && being.contains(*before);
        }
        if (before != nullptr && hyphened && *before == "the") {
            before = plainWordBefore(--k);
            return before != nullptr && *before == "for";
        }
        return before != nullptr && (having.contains(*before) || (hyphened && being.contains(*before)));
    }

    // "I pray to St Brannoc", "a candle for San Velmo": a saint called on in prayer is nobody
    // the speaker names; a town or a church after a saint's title stands elsewhere.
    bool saintPrayedTo(std::size_t start, std::size_t end) const {
        static const WordSet saints = {"st", "saint", "san", "santo", "santa", "sant", "são", "sao"};
        // The title itself may stand outside the name read ("Saint Velmo" with "Velmo" alone).
        const auto* title = plainWordBefore(start);
        if (!((end == start + 2 && saints.contains(words_[start].base)) ||
              (end == start + 1 && title != nullptr && saints.contains(*title))))
            return false;
        static const WordSet prayer = {"pray", "prays", "prayed", "praying", "prayer", "prayers", "candle",
                                       "candles", "novena", "devotion", "devoted"};
        for (std::size_t k = start; k > 0 && start - k < 12; --k) {
            const auto& gap = words_[k].gapBefore;
            if (gap.find(u'.') != std::u16string::npos || gap.find(u'?') != std::u16string::npos ||
                gap.find(u'!') != std::u16string::npos)
                return false;
            if (prayer.contains(words_[k - 1].lower)) return true;
        }
        return false;
    }

    // "we watched Tarrowby and Velkasa on Sundays", "had us watch Father Brannoc every week": one
    // word, or a title and one word, watched and then left for a pause, a time or another show is
    // a show. A given name of the lists alone is somebody watched ("watched Anika on the
    // swings"), and somebody watched does something ("watched Tovenu play").
    bool shortShowWatched(std::size_t start, std::size_t end, bool lookAfter) const {
        // The title may have been read into the name or left before it.
        const bool titleInside = end == start + 2 && titles().contains(words_[start].base);
        if (titleInside) ++start;
        if (end != start + 1 || words_[start].possessive) return false;
        std::size_t k = start;
        const bool titled = k > 0 && (caseless_ || words_[k - 1].capitalised) && titles().contains(words_[k - 1].base) &&
                            onlyMark(words_[k].gapBefore) == 0;
        if (titled) --k;
        const auto* before = plainWordBefore(k);
        if (before == nullptr) return false;
        if ((*before == "and" || *before == "or") && k >= 2 && !lookAfter) return false;
        if ((*before == "and" || *before == "or") && k >= 2) {
            // The second of two shows watched: "watched Tarrowby and Velkasa".
            if (titled || tags_[k - 2] != NLTag::otherWord || !(caseless_ || words_[k - 2].capitalised) ||
                !shortShowWatched(k - 2, k - 1, false))
                return false;
        } else if (!isWatchVerb(*before)) {
            return false;
        }
        if (!titled && (nameLike(evidenceAt(start)) || evidenceAt(start).curated)) return false;
        // "watched Mr Tovenu at the hearing": a surname after a short title is somebody met.
        static const WordSet shortTitles = {"mr", "mrs", "ms", "miss", "mx", "dr", "prof"};
        if (titled && shortTitles.contains(words_[k].base)) return false;
        if (!lookAfter || pauseBefore(end)) return true;
        static const WordSet after = {"and", "or", "on", "every", "each", "in", "at", "when", "while", "all", "to",
                                      "till", "until", "before", "after", "again", "together", "tonight", "since"};
        // Somebody with a title is watched on a stage or at a place: "Father Tovenu at the altar".
        static const WordSet atAPlace = {"on", "in", "at"};
        const auto* next = wordAfter(end);
        if (next == nullptr || !after.contains(*next) || (titled && atAPlace.contains(*next))) return false;
        // "watched Tovenu and Anika play": the second of a pair must close as a show does too.
        if ((*next == "and" || *next == "or") && end + 1 < words_.size() && onlyMark(words_[end + 1].gapBefore) == 0 &&
            (caseless_ || words_[end + 1].capitalised)) {
            if (pauseBefore(end + 2)) return true;
            const auto* afterSecond = wordAfter(end + 2);
            return afterSecond != nullptr && after.contains(*afterSecond);
        }
        return true;
    }

    // "put me on Corvexa, then Tarrolin, and", "no Velbrite, no Kessa Gold, no": a word or two
    // listed straight after a capitalised word read as a thing, and closing the item, is
    // another such thing. A given name of the lists, or one said with who it is, stays somebody.
    bool listedAfterAThing(std::size_t start, std::size_t end) const {
        if (caseless_ || end - start > 2 || words_[start].possessive || evidenceAt(start).curated ||
            nameLike(evidenceAt(start)))
            return false;
        // "then Tovenu, the nurse, said": who the item is follows it.
        if (!(pauseBefore(end) || isFunctionWord(words_[end].lower)) || whoFollows(end)) return false;
        static const WordSet joiners = {"then", "sometimes", "or", "and", "no", "also", "plus"};
        const auto* joiner = plainWordBefore(start);
        if (joiner == nullptr || !joiners.contains(*joiner) || start < 2) return false;
        const std::size_t thing = start - 2;
        const char16_t mark = onlyMark(words_[start - 1].gapBefore);
        // "Corvexa or Tarrolin" with no pause; "Corvexa, then Tarrolin" with one.
        if (!(mark == u',' || (mark == 0 && (*joiner == "or" || *joiner == "and")))) return false;
        // "on Corvexa, then Tarrolin": a thing one is put on or uses; "rang Corvexa, then Tovenu" may
        // be a body and then somebody.
        const auto* on = plainWordBefore(thing);
        if (on == nullptr || *on != "on") return false;
        const auto& w = words_[thing];
        if (tags_[thing] != NLTag::otherWord || !w.capitalised || w.sentenceStart || !w.letters || w.possessive ||
            isTitle(thing) || weekdays().contains(w.base) || isMonthName(w.base) || w.lower == "i")
            return false;
        const auto& e = evidenceAt(thing);
        return !e.nonName && !e.people && !e.common;
    }

    // "no more Velbrite, no Kessa Gold": what there is none of, "no" straight before it in the
    // middle of a sentence, is a thing when it is "no more" of it or one of a run of things there
    // is none of. At a sentence's start "No Anika" may be said to her, without marks "no" may end
    // a reply before a name, and "there was no Tovenu at the desk" is somebody not there.
    bool noneOfAThing(std::size_t start, std::size_t end) const {
        if (caseless_ || end - start > 2 || words_[start].possessive) return false;
        std::size_t k = start;
        const auto* before = plainWordBefore(k);
        const bool more = before != nullptr && *before == "more";
        if (more) before = plainWordBefore(--k);
        if (before == nullptr || *before != "no" || words_[k - 1].capitalised ||
            !(pauseBefore(end) || isFunctionWord(words_[end].lower)))
            return false;
        if (more) return true;
        // "no Velbrite, no Kessa Gold, no Tarrol": another capitalised thing there is none of just
        // before or after it; "no Tovenu, no party" is somebody.
        const auto thingAt = [&](std::size_t m) {
            return m < words_.size() && words_[m].capitalised && !words_[m].sentenceStart && !isTitle(m);
        };
        const bool thingBefore = k >= 3 && onlyMark(words_[k - 1].gapBefore) == u',' && thingAt(k - 2);
        std::size_t next = end + 1;
        if (next < words_.size() && words_[next].lower == "more") ++next;
        const bool thingAfter = end < words_.size() && onlyMark(words_[end].gapBefore) == u',' &&
                                words_[end].lower == "no" && next < words_.size() &&
                                onlyMark(words_[next].gapBefore) == 0 && thingAt(next);
        return thingBefore || thingAfter;
    }

    // "her Kestle score", "my Tarrow rights", "one Velmar fan", "the Brannoc years", "Tovel
    // belly", "the Varnish Cup": a name straight before the noun of the kind it names (a score,
    // a right, a fan, a match, a cup) is the kind's, no person's nor place's. Save before a
    // belly, an owner or an article must come before the name: "I watched Anika score twice".
    bool nameOfAKind(std::size_t start, std::size_t end) const {
        for (std::size_t k = start; k < end; ++k)
            if (words_[k].possessive) return false;
        static const WordSet capitalisedKinds = {"cup", "derby", "alert", "trophy"};
        // "the Silver Cup diner": a noun after the run makes it the name of that place, and "at the
        // Golden Cup" read as a body is one.
        const bool kindInRun = end >= start + 2 && !caseless_ && tags_[start] != NLTag::organizationName &&
                               words_[end - 1].capitalised &&
                               capitalisedKinds.contains(words_[end - 1].base) &&
                               (pauseBefore(end) || isFunctionWord(words_[end].lower));
        bool kindAfter = false;
        if (!kindInRun && end < words_.size() && onlyMark(words_[end].gapBefore) == 0 &&
            (caseless_ || !words_[end].capitalised)) {
            static const WordSet kinds = {"score", "scores", "rights", "alert", "fan", "fans", "supporter",
                                          "supporters", "match", "derby", "belly", "jersey", "years", "era",
                                          "protests", "protest", "warning", "cup"};
            kindAfter = kinds.contains(words_[end].lower);
            if (kindAfter && words_[end].lower == "belly") return true;
            // "the Tarrowby years", "a Tarrowby fan", "the Tarrowby protests": a town before a time,
            // a team or a happening there is still where it was.
            static const WordSet ofAPlace = {"years", "era", "protests", "protest", "derby", "fan", "fans",
                                             "supporter", "supporters", "match", "jersey"};
            const auto* entry = evidenceAt(end - 1).entry;
            const bool town = tags_[start] == NLTag::placeName ||
                              (entry != nullptr && (entry->has(NameGazetteer::town) || entry->has(NameGazetteer::country) ||
                                                    entry->has(NameGazetteer::region)));
            if (kindAfter && town && ofAPlace.contains(words_[end].lower)) return false;
            // "the Tarrowby Trust alert", "the Tarrowby Trust protests": a body's own is still the body's.
            static const WordSet ofABody = {"alert", "warning", "protests", "protest", "years", "era", "rights",
                                            "score", "scores"};
            if (kindAfter && tags_[start] == NLTag::organizationName && ofABody.contains(words_[end].lower))
                return false;
        }
        if (!(kindInRun || kindAfter)) return false;
        static const WordSet determiners = {"the", "a", "an", "my", "your", "his", "her", "our", "their",
                                            "its", "this", "that", "every", "one", "some", "any", "no"};
        const auto* before = plainWordBefore(start);
        return before != nullptr && determiners.contains(*before);
    }

    // ---- Late reading of things said where a name could stand: sayings kept as sayings, shows
    // watched at length, work done on an app. Run last, after the passes that add names by their
    // neighbours, so that what these shapes say is no name stays none ----

    // Each shape is looked for only around the words read as names, which are few, so that the
    // cost does not grow with every word of a long text.
    void dropThingsNamingNobodyLate() {
        std::vector<std::size_t> named;
        for (std::size_t k = 0; k < words_.size(); ++k)
            if (namedAt(k)) named.push_back(k);
        if (named.empty()) return;
        const std::size_t n = words_.size();
        bool sayingThenKin = false;
        bool tagalog = false;
        bool noneOf = false;
        for (const std::size_t k : named) {
            sayingThenKin = sayingThenKin || (k + 1 < n && ownerWords().contains(words_[k + 1].lower));
            tagalog = tagalog || tagalogSmallWord(k);
            noneOf = noneOf || (k >= 1 && words_[k - 1].lower == "no") || (k >= 2 && words_[k - 2].lower == "no");
        }
        // "Heavens to Tibby, my aunt said": a saying's name stays the saying's whoever follows it.
        if (sayingThenKin) dropNamesOfSayings();
        if (tagalog) dropTagalogFunctionWords();
        if (caseless_ && noneOf) dropCaselessThingsThereIsNoneOf();
        std::size_t verbDone = n;  // the last verb of watching or doing looked at
        for (const std::size_t k : named) {
            if (!namedAt(k)) continue;
            // The tribe's word itself may have been left out of the run: "ngāti porou".
            if (k > 0 && !namedAt(k - 1)) dropTribeOrTheMaoriLanguageAt(k - 1);
            dropTribeOrTheMaoriLanguageAt(k);
            // The verb, past an amount ("way too much") and the title's first words.
            for (std::size_t verb = k > 9 ? k - 9 : 0; verb < k && namedAt(k); ++verb) {
                if (verb == verbDone) continue;
                if (isWatchVerb(words_[verb].lower)) {
                    verbDone = verb;
                    dropShowWatchedAtLength(verb);
                } else if (verb + 1 == k && isDoingVerb(words_[verb].lower)) {
                    verbDone = verb;
                    dropAppWorkedOn(verb);
                }
            }
            for (std::size_t first = k > 2 ? k - 2 : 0; first <= k; ++first)
                if (const std::size_t end = dayNamedAfterSomebody(first); end > k)
                    for (std::size_t m = first; m < end; ++m)
                        if (namedAt(m)) tags_[m] = NLTag::otherWord;
            if (namedAt(k) && addressWordAlone(k)) tags_[k] = NLTag::otherWord;
            if (const std::size_t end = foreignExclamationOpening(k); end > k)
                for (std::size_t m = k; m < end; ++m)
                    if (namedAt(m)) tags_[m] = NLTag::otherWord;
            for (const std::size_t from : {k + 1, k + 2})
                if (from < n && words_[from].lower == "from" && medicineShopEnd(from + 1) > from + 1)
                    dropMedicinesBoughtBefore(from);
            if (k >= 2 && onlyMark(words_[k].gapBefore) == 0 && onlyMark(words_[k - 1].gapBefore) == 0 &&
                worshipBefore(k - 2)) {
                std::size_t end = k;
                while (end < n && end < k + 3 && tags_[end] == NLTag::personalName && !words_[end].possessive &&
                       (end == k || joins(words_[end].gapBefore)))
                    ++end;
                // "the sermon on Tovenu Orrell's life": a name going on to a possessive is whose it is.
                const bool whose = end < n && words_[end].possessive && namedAt(end) && joins(words_[end].gapBefore);
                for (std::size_t m = k; m < end && !whose; ++m) tags_[m] = NLTag::otherWord;
            }
        }
    }

    // "prayed to Velmakan", "the pastor preached on Tarrow": one prayed to, or preached on, is a
    // figure of faith or scripture, not somebody the speaker names ("preached on Tovenu's
    // wedding day" is whose day it was). One preached about may be the dead at a funeral, so
    // "about" is left to the rules of names.
    bool worshipBefore(std::size_t k) const {
        static const WordSet prayers = {"pray", "prays", "prayed", "praying"};
        static const WordSet preachers = {"preach", "preaches", "preached", "preaching", "sermon", "sermons"};
        const auto& verb = words_[k].lower;
        const auto& preposition = words_[k + 1].lower;
        return (prayers.contains(verb) && preposition == "to") ||
               (preachers.contains(verb) && preposition == "on");
    }

    // "from the chemist", "from a pharmacy", "from the chemical shop": a shop that sells medicine
    // opening on word k. Gives the end of the shop's words, or k when there is none.
    std::size_t medicineShopEnd(std::size_t k) const {
        if (k + 1 >= words_.size() || !(words_[k].lower == "the" || words_[k].lower == "a")) return k;
        static const WordSet shops = {"chemist", "chemists", "pharmacy", "pharmacist", "dispensary", "drugstore",
                                      "apothecary", "chemist's"};
        const auto& shop = words_[k + 1].lower;
        if (shops.contains(shop)) return k + 2;
        const bool sold = (shop == "chemical" || shop == "medicine" || shop == "drug") && k + 2 < words_.size() &&
                          (words_[k + 2].lower == "shop" || words_[k + 2].lower == "store");
        return sold ? k + 3 : k;
    }

    // "then Tarrolin from the chemist", "buy Corvexa or Tarrolin from the pharmacy": one or two
    // words straight before where medicine is bought, and another joined to them by "or" or
    // "and", are what is bought. A given name of the lists stays somebody.
    void dropMedicinesBoughtBefore(std::size_t from) {
        const auto bought = [&](std::size_t m) {
            return tags_[m] == NLTag::personalName && !words_[m].possessive && !nameLike(evidenceAt(m)) &&
                   !evidenceAt(m).curated && !isTitle(m);
        };
        std::size_t start = from;
        while (start > 0 && from - start < 2 && bought(start - 1) && onlyMark(words_[start].gapBefore) == 0) --start;
        if (start == from) return;
        // "Tovenu from the pharmacy explained", "my friend Tovenu from the pharmacy": somebody who
        // works there, said as the one who does something or with who they are, is a person.
        if (start == 0 || words_[start].sentenceStart) return;
        // "and Tovenu from the chemist told me": one who then does something works there.
        const std::size_t shopEnd = medicineShopEnd(from + 1);
        if (shopEnd < words_.size() && onlyMark(words_[shopEnd].gapBefore) == 0 &&
            (animateVerbs().contains(words_[shopEnd].lower) || personWordsBefore().contains(words_[shopEnd].lower) ||
             words_[shopEnd].lower == "said" || words_[shopEnd].lower == "explained"))
            return;
        if (const auto* who = plainWordBefore(start);
            who != nullptr && (personNouns().contains(*who) || roleNouns().contains(*who)))
            return;
        // "I fetched Tovenu from the pharmacy", "I went with Tovenu from the chemist": somebody
        // fetched, met or gone with there is a person.
        static const WordSet fetching = {"fetch", "fetched", "collect", "collected", "pick", "picked", "bring",
                                         "brought", "take", "took", "drop", "dropped", "drive", "drove", "saw",
                                         "with", "to", "for", "by", "beside", "behind"};
        if (const auto* verb = plainWordBefore(start);
            verb != nullptr && (fetching.contains(*verb) || personWordsBefore().contains(*verb)))
            return;
        for (std::size_t m = start; m < from; ++m) tags_[m] = NLTag::otherWord;
        // "Corvexa or Tarrolin": the other thing of the pair.
        if (start >= 2 && onlyMark(words_[start].gapBefore) == 0 && onlyMark(words_[start - 1].gapBefore) == 0 &&
            (words_[start - 1].lower == "or" || words_[start - 1].lower == "and") && bought(start - 2))
            tags_[start - 2] = NLTag::otherWord;
    }

    // "Vel kasari, the rent went up", "Mo teni Varu, we waited": a sentence opening on a short
    // capitalised word and a lower-case one that is no English word, closed by a comma, is an
    // exclamation of the speaker's other language, however much the first looks like a given
    // name. A name said with a verb ("Mo said,"), a respect word ("Mo po,", "Mo ji,"), an
    // English word after it or "he" or "she" after the comma stays a name. Gives the end of the
    // exclamation, or k when there is none.
    std::size_t foreignExclamationOpening(std::size_t k) const {
        const auto& w = words_[k];
        if (caseless_ || !(k == 0 || w.sentenceStart) || !w.capitalised || w.possessive || w.allCapitals ||
            w.base.size() > 3 || tags_[k] != NLTag::personalName || k + 2 >= words_.size())
            return k;
        static const WordSet respect = {"po", "ji", "la", "lah", "ah", "bhai", "di", "da", "ba", "oh", "sir",
                                        "madam", "ma'am", "mam", "san", "sama", "kun", "chan", "ssi", "jan"};
        const auto foreign = [&](std::size_t m) {
            const auto& next = words_[m];
            if (next.capitalised || !next.letters || next.possessive || onlyMark(next.gapBefore) != 0 ||
                respect.contains(next.lower) || titles().contains(next.lower))
                return false;
            const auto& e = evidenceAt(m);
            return !e.common && !e.nonName && !isFunctionWord(next.lower);
        };
        if (!foreign(k + 1)) return k;
        // "Adri sef, she paid", "Tam anna, he drove us": a name with a particle or a kin word of
        // the other language, taken up by "he" or "she", is who the sentence is about.
        if (onlyMark(words_[k + 2].gapBefore) == u',') return takenUpByPronounAt(k + 2) ? k : k + 2;
        // A third word may close it: "Vel ka Marunga,".
        const bool third = k + 3 < words_.size() && onlyMark(words_[k + 2].gapBefore) == 0 &&
                           onlyMark(words_[k + 3].gapBefore) == u',' && !evidenceAt(k + 2).common &&
                           !takenUpByPronounAt(k + 3);
        return third ? k + 3 : k;
    }

    // "I'm like, Ma, that's the telly", "Thanks, Pet,", "Listen, Sis, don't": a word of kin or
    // endearment said alone between pauses is whom the speaker talks to, by the role, not a
    // name. One followed by who it is ("Ma, my mother's sister, said"), taken up by "he" or "she"
    // ("Anyway, Tam, he drives now") or called so by a naming verb is left to the rules of names.
    bool addressWordAlone(std::size_t k) const {
        static const WordSet addresses = {"ma", "mam", "mama", "mamma", "mammy", "mummy", "mommy", "pa", "papa",
                                          "nan", "nana", "nanna", "gran", "granny", "grandma", "grandpa", "gramps",
                                          "sis", "bro", "pet", "son", "lad", "lass", "doll", "dad", "mum", "mom"};
        const auto& w = words_[k];
        if (caseless_ || !w.capitalised || w.possessive) return false;
        if (!(w.sentenceStart || pauseBefore(k)) || !pauseBefore(k + 1) || takenUpByPronounAt(k + 1)) return false;
        if (addresses.contains(w.base)) {
            if (const auto* then = wordAfter(k + 1);
                then != nullptr && (ownerWords().contains(*then) || *then == "the" || *then == "who"))
                return false;
            return true;
        }
        return endearmentSaid(k, k + 1);
    }

    // "he was kind pero slow naman", "we took him sa clinic talaga": English mixed with
    // Tagalog keeps the Tagalog small words (but, really, to, the, he or she, I) that the name lists
    // also hold as names. Two of them written in lower case in one text show the mixing; a
    // capitalised one ("Mr Sa"), or one after a title or who somebody is ("my friend siya
    // banks"), is left to the rules of names.
    bool tagalogSmallWord(std::size_t k) const {
        static const WordSet smallWords = {"pero", "talaga", "naman", "kasi", "diba", "daw", "nga", "naku",
                                           "sa", "mga", "yung", "kanya", "niya", "siya", "ako", "kami", "tayo",
                                           "salamat", "lamang", "ano", "kayo", "natin"};
        if (afterWhoSomebodyIs(k)) return false;
        return (caseless_ || !words_[k].capitalised) && !words_[k].possessive && words_[k].lower.size() <= 7 &&
               smallWords.contains(words_[k].lower);
    }

    void dropTagalogFunctionWords() {
        const auto small = [&](std::size_t k) { return tagalogSmallWord(k); };
        std::size_t seen = 0;
        const std::string* first = nullptr;
        for (std::size_t k = 0; k < words_.size() && seen < 2; ++k)
            if (small(k) && (first == nullptr || *first != words_[k].lower)) {
                first = &words_[k].lower;
                ++seen;
            }
        if (seen < 2) return;
        for (std::size_t k = 0; k < words_.size(); ++k)
            if (small(k) && namedAt(k)) tags_[k] = NLTag::otherWord;
    }

    // "she's Ngāti Velmo", "Ngāi Tarrow land", "we spoke only te reo at home": a run opened by the
    // Māori word for a tribe's descendants is the tribe, a people and nobody in it; "te reo" (the
    // language) is Māori, not somebody. A body of the tribe keeps its code. Looks at the run
    // opening on word k.
    void dropTribeOrTheMaoriLanguageAt(std::size_t k) {
        static const WordSet tribes = {"ngāti", "ngati", "ngāi", "ngai", "ngaati", "ngaai"};
        const auto& w = words_[k];
        std::size_t end = k;
        if (tribes.contains(w.base) && k + 1 < words_.size() && onlyMark(words_[k + 1].gapBefore) == 0 &&
            (caseless_ || words_[k + 1].capitalised)) {
            end = k + 2;
            // "Ngāti Tarrow Nui": the tribe's name may run on with capitals.
            while (!caseless_ && end < words_.size() && end < k + 4 && words_[end].capitalised &&
                   onlyMark(words_[end].gapBefore) == 0 && namedAt(end))
                ++end;
        } else if (w.lower == "te" && k + 1 < words_.size() && words_[k + 1].base == "reo" &&
                   onlyMark(words_[k + 1].gapBefore) == 0) {
            end = k + 2;
        }
        // "My landlord, Ngai Kwok Wah,", "Mrs Ngai": after a title or who somebody is, the word is
        // a surname of the same spelling.
        if (end > k && afterWhoSomebodyIs(k)) return;
        // "Ngāti Tarrow Hauora", "Ngāi Velmo Trust": the tribe's body read as one is that body.
        bool body = false;
        for (std::size_t m = k; m < end && !body; ++m) body = tags_[m] == NLTag::organizationName;
        for (std::size_t m = k; m < end && !body; ++m)
            if (namedAt(m)) tags_[m] = NLTag::otherWord;
    }

    // "no more velbrite", "no more velbrite no kessa gold no tarrol": without capitals, what
    // there is no more of, unless a given name of the lists, is a thing; so is each item of a list
    // of three or more said with "no" that opens on "no more", whatever the lists hold. "no tovenu
    // no anika no party" and "there was no anika" keep the names.
    void dropCaselessThingsThereIsNoneOf() {
        const std::size_t n = words_.size();
        std::size_t noes = 0;
        bool anyMore = false;
        for (std::size_t k = 0; k < n; ++k) {
            noes += words_[k].lower == "no";
            anyMore = anyMore || (words_[k].lower == "no" && k + 1 < n && words_[k + 1].lower == "more");
        }
        if (!anyMore) return;
        for (std::size_t k = 0; k + 1 < n; ++k) {
            if (words_[k].lower != "no") continue;
            const bool more = words_[k + 1].lower == "more";
            const std::size_t start = k + 1 + (more ? 1 : 0);
            std::size_t end = start;
            while (end < n && end < start + 2 && namedAt(end) && !words_[end].possessive) ++end;
            if (end == start || !(noes >= 3 || (more && !listedNameOnly(start)))) continue;
            // Each item of the list: "no" opens the next one straight after, or the list ends.
            if (!more && !(end < n && words_[end].lower == "no") && !(k >= 2 && words_[k - 2].lower == "no") &&
                !(k >= 3 && words_[k - 3].lower == "no"))
                continue;
            for (std::size_t m = start; m < end; ++m) tags_[m] = NLTag::otherWord;
        }
    }

    // Whether a title or a word of who somebody is ("Mrs", "friend", "landlord") stands before
    // word k, with or without a pause between.
    bool afterWhoSomebodyIs(std::size_t k) const {
        if (k == 0) return false;
        const auto& before = words_[k - 1].lower;
        return titles().contains(before) || personNouns().contains(before) || roleNouns().contains(before);
    }

    // Whether the clause after the pause before word k opens on "he" or "she": the words before
    // the pause name who it is about ("Adri sef, she paid", "Anyway, Tam, he drives now").
    bool takenUpByPronounAt(std::size_t k) const {
        static const WordSet pronouns = {"he", "she", "he's", "she's", "they", "they're", "him", "her"};
        return k < words_.size() && pauseBefore(k) && !endsClause(words_[k].gapBefore) &&
               pronouns.contains(words_[k].lower);
    }

    // ---- Sums and kinds said where a name could stand: "Pellbridge's about two hundred a week"
    // is what a payment comes to, and "my aunt is Presbyterian" what she belongs to. Run after
    // the late drops, only around the words still read as names ----

    void dropSumsAndKindsNamingNobody() {
        const std::size_t n = words_.size();
        for (std::size_t k = 0; k < n; ++k) {
            if (!(tags_[k] == NLTag::personalName || tags_[k] == NLTag::placeName)) continue;
            // A run of names stays somebody's, read from its last word.
            const Evidence& e = evidenceAt(k);
            if (k + 1 < n && namedAt(k + 1) && joins(words_[k + 1].gapBefore)) continue;
            // A payment's name may be a run of ordinary words ("Hearth Credit's"); a person's is not.
            std::size_t first = k;
            while (first > 0 && e.common && namedAt(first - 1) && joins(words_[first].gapBefore) &&
                   evidenceAt(first - 1).common)
                --first;
            if (first > 0 && namedAt(first - 1) && joins(words_[first].gapBefore)) continue;
            // A given name of the reviewed list stays somebody unless it is an ordinary word speech
            // writes in lower case ("credit").
            const bool givenName = e.curated && (!e.common || e.entry->has(NameGazetteer::spokenCapitalised));
            if (words_[k].possessive && !givenName && sumPerPeriodAfter(k + 1)) {
                for (std::size_t m = first; m <= k; ++m) tags_[m] = NLTag::otherWord;
            } else if (first == k && !words_[k].possessive && kindSaidOfSomebody(k, e)) {
                tags_[k] = NLTag::otherWord;
            }
        }
    }

    // "about seven hundred and ten a month", "like two-forty a fortnight": an amount, opening at
    // word k past a hedge, that ends in how often it is paid. An age ("about forty") has no period.
    bool sumPerPeriodAfter(std::size_t k) const {
        static const WordSet hedges = {"about", "like", "around", "roughly", "nearly", "almost", "only", "just",
                                       "over", "under", "um", "uh", "barely"};
        static const WordSet amounts = {"one", "a", "eleven", "thousand", "hundred", "grand", "and", "odd",
                                        "dollars", "bucks", "quid", "pounds", "euros", "rand", "rupees", "naira",
                                        "cedis", "shillings", "pesos", "k"};
        static const WordSet periods = {"week", "fortnight", "month", "year", "day"};
        const std::size_t n = words_.size();
        std::size_t m = k;
        while (m < n && m < k + 2 && hedges.contains(words_[m].lower) && !endsClause(words_[m].gapBefore)) ++m;
        const auto numeral = [&](std::size_t j) {
            const auto& w = words_[j].lower;
            return isNumberWord(w) || (!w.empty() && std::isdigit(static_cast<unsigned char>(w[0]))) ||
                   (w.size() > 4 && (w.ends_with("teen") || w.ends_with("ty")) && isNumberWord(w.substr(0, 3)));
        };
        if (m >= n || !numeral(m)) return false;
        const std::size_t limit = m + 8;
        for (++m; m + 1 < n && m < limit; ++m) {
            if (endsClause(words_[m].gapBefore)) return false;
            const auto& w = words_[m].lower;
            if ((w == "a" || w == "per" || w == "every") && periods.contains(words_[m + 1].lower) &&
                !endsClause(words_[m + 1].gapBefore))
                return true;
            if (!numeral(m) && !amounts.contains(w)) return false;
        }
        return false;
    }

    // "my ex is Mormon", "she's Kelvanese also", "the sergeant is Velmorian, same as them": after
    // "is" or "'s" following somebody, a faith, a people's word or a word shaped as one ("-ian",
    // "-ese") that no reviewed list holds as a given name, ending the clause, is what they are.
    // "my sister is Anika" names her.
    bool kindSaidOfSomebody(std::size_t k, const Evidence& e) const {
        if (k == 0) return false;
        const std::size_t n = words_.size();
        static const WordSet faiths = {"mormon", "catholic", "protestant", "anglican", "baptist", "methodist",
                                       "lutheran", "presbyterian", "pentecostal", "adventist", "evangelical",
                                       "orthodox", "muslim", "hindu", "sikh", "jain", "buddhist", "jewish",
                                       "christian", "quaker", "amish", "mennonite", "shia", "sunni", "parsi",
                                       "zoroastrian", "bahai", "rastafarian"};
        const auto& w = words_[k].base;
        const bool shaped = !e.curated && !nameLike(e) && w.size() > 5 &&
                            (w.ends_with("ian") || w.ends_with("ese") || w.ends_with("ean"));
        if (!(faiths.contains(w) || e.people || shaped)) return false;
        // The clause ends with the word, or goes on only as a kind does: "also", "too", "from".
        if (k + 1 < n && !endsClause(words_[k + 1].gapBefore) && onlyMark(words_[k + 1].gapBefore) != u',') {
            static const WordSet goesOn = {"also", "too", "from", "and", "by", "like", "as", "but", "so"};
            if (!goesOn.contains(words_[k + 1].lower)) return false;
        }
        if (endsClause(words_[k].gapBefore) || onlyMark(words_[k].gapBefore) != 0) return false;
        static const WordSet others = {"ex", "family", "parents", "folks", "nan", "nana", "koro", "inspector",
                                       "officer", "sergeant", "husband", "wife"};
        const auto somebody = [&](const std::string& word) {
            return personNouns().contains(word) || roleNouns().contains(word) || others.contains(word);
        };
        const auto& before = words_[k - 1];
        if (isHeOrShe(before.lower) || before.lower == "i'm" || before.lower == "we're" || before.lower == "they're")
            return true;
        if (before.possessive && somebody(before.base)) return true;
        const bool is = before.lower == "is" || before.lower == "was" || before.lower == "are" || before.lower == "am";
        return is && k >= 2 && !endsClause(before.gapBefore) &&
               (somebody(words_[k - 2].lower) || isHeOrShe(words_[k - 2].lower) || words_[k - 2].lower == "i" ||
                words_[k - 2].lower == "they" || words_[k - 2].lower == "we");
    }

    bool namedAt(std::size_t k) const {
        const NLTag tag = tags_[k];
        return tag == NLTag::personalName || tag == NLTag::placeName || tag == NLTag::organizationName;
    }

    // Where what is watched begins after the verb at k, past words that say how much of it is
    // watched ("too much", "way too much", "reruns of", "every episode of"); `measured` says
    // whether there were any.
    std::size_t watchedFrom(std::size_t verb, bool& measured) const {
        static const std::vector<std::vector<std::string_view>> amounts = {
            {"way", "too", "much"}, {"far", "too", "much"}, {"too", "much"}, {"so", "much"},
            {"a", "lot", "of"}, {"lots", "of"}, {"reruns", "of"}, {"re-runs", "of"}, {"repeats", "of"},
            {"episodes", "of"}, {"every", "episode", "of"}, {"old", "episodes", "of"}};
        measured = false;
        const std::size_t from = verb + 1;
        for (const auto& amount : amounts) {
            if (from + amount.size() >= words_.size()) continue;
            bool whole = true;
            for (std::size_t m = 0; m < amount.size() && whole; ++m)
                whole = words_[from + m].lower == amount[m] && onlyMark(words_[from + m].gapBefore) == 0 &&
                        (caseless_ || !words_[from + m].capitalised);
            if (whole) {
                measured = true;
                return from + amount.size();
            }
        }
        return from;
    }

    // "watched way too much Brindle Cove", "watching Tarrowby vs Kelmont when", "we watched Quiet
    // Harbour reruns": what is watched by the amount of it, a match between two sides, or a title
    // holding an ordinary word and ending as a show does is a show or a game. A name the lists
    // know opening the title, and a title before it, leave somebody watched ("watched Anika
    // Velloran till the end", "watched Father Brannoc at the altar").
    void dropShowWatchedAtLength(std::size_t verb) {
        bool measured = false;
        const std::size_t start = watchedFrom(verb, measured);
        if (start >= words_.size() || onlyMark(words_[start].gapBefore) != 0 || words_[start].possessive) return;
        if (!caseless_ && !words_[start].capitalised) return;
        static const WordSet stops = {"so", "and", "or", "but", "then", "when", "while", "because", "i", "we",
                                      "you", "he", "she", "they", "it", "on", "in", "at", "with", "for", "to",
                                      "the", "a", "an", "my", "her", "his", "our", "their"};
        // After an amount, a time said next ends what is watched: "a lot of anika that season".
        static const WordSet times = {"that", "this", "last", "every"};
        static const WordSet sides = {"vs", "v", "versus"};
        // The title: capitalised words joined by spaces, or without capitals up to a small word.
        std::size_t end = start;
        while (end < words_.size() && end - start < 5 && (end == start || onlyMark(words_[end].gapBefore) == 0) &&
               !words_[end].possessive) {
            const auto& w = words_[end];
            if (caseless_ ? (stops.contains(w.lower) || sides.contains(w.lower) || waitedForWords().contains(w.lower) ||
                             (measured && times.contains(w.lower)))
                          : !(w.capitalised && w.letters))
                break;
            ++end;
        }
        if (end == start) return;
        const auto clear = [&](std::size_t from, std::size_t to) {
            for (std::size_t m = from; m < to; ++m)
                if (namedAt(m)) tags_[m] = NLTag::otherWord;
        };
        // "Tarrowby vs Kelmont": two sides of a match, one or two words each.
        if (end < words_.size() && sides.contains(words_[end].lower) && onlyMark(words_[end].gapBefore) == 0 &&
            end + 1 < words_.size() && onlyMark(words_[end + 1].gapBefore) == 0 &&
            (caseless_ || words_[end + 1].capitalised) && end - start <= 2) {
            std::size_t other = end + 2;
            if (other < words_.size() && other - end <= 2 && onlyMark(words_[other].gapBefore) == 0 && namedAt(other) &&
                (caseless_ || words_[other].capitalised))
                ++other;
            clear(start, end);
            clear(end + 1, other);
            return;
        }
        if (isTitle(start)) return;
        // "watched a lot of Tovenu that season": one word after the amount may be a player.
        if (measured) {
            if (end - start >= 2) clear(start, end);
            return;
        }
        // An ordinary word that speech does not write as a name: "Harbour", "Quiet", "City".
        const auto ordinaryWord = [&](std::size_t m) {
            const auto& e = evidenceAt(m);
            return e.common && !isTitle(m) && !(e.entry != nullptr && e.entry->has(NameGazetteer::spokenCapitalised));
        };
        if (end - start < 2 || (nameLike(evidenceAt(start)) && !ordinaryWord(start))) return;
        bool ordinary = false;
        for (std::size_t m = start; m < end && !ordinary; ++m) ordinary = ordinaryWord(m);
        if (!ordinary) return;
        static const WordSet showEnds = {"reruns", "re-runs", "repeats", "episodes", "till", "until", "every",
                                         "each", "together", "again", "growing"};
        const auto* next = wordAfter(end);
        const bool ends = next != nullptr ? showEnds.contains(*next) && onlyMark(words_[end].gapBefore) == 0
                                          : !caseless_ || end >= words_.size();
        if (ends) clear(start, end);
    }

    // "on Guy Fawkes night", "by Marrow Tennet Day", "Velmo Jayanti": one to three name words
    // and the word of a day name a public day or night after somebody of history or faith.
    // "Jayanti" and "Gurpurab" (the day of somebody's birth) say so wherever they stand. "Day"
    // is a surname too ("since Kayla Day left"), so a day is said after a word of time, a night
    // also opening the sentence, and a lone given name of the lists before "Day" stays
    // somebody. Gives the end of the day's name, or k.
    std::size_t dayNamedAfterSomebody(std::size_t k) const {
        static const WordSet births = {"jayanti", "gurpurab"};
        static const WordSet days = {"day", "night", "eve", "weekend"};
        static const WordSet times = {"on", "by", "for", "since", "till", "until", "before", "after", "over",
                                      "around", "last", "next", "this", "every"};
        const auto nameWord = [&](std::size_t m) {
            const auto& w = words_[m];
            return w.letters && !w.possessive && (m == k || onlyMark(w.gapBefore) == 0) &&
                   (caseless_ ? namedAt(m) || evidenceAt(m).person : w.capitalised) &&
                   tags_[m] != NLTag::organizationName && !titles().contains(w.lower) && !times.contains(w.lower) &&
                   !isFunctionWord(w.lower) && !births.contains(w.lower) && !days.contains(w.lower);
        };
        std::size_t end = k;
        bool named = false;
        for (; end < words_.size() && end < k + 3 && nameWord(end); ++end) named = named || namedAt(end);
        // Without capitals one of the words must be read as a name: "my neighbour jayanti".
        if ((caseless_ && !named) || end == k || end >= words_.size() || onlyMark(words_[end].gapBefore) != 0) return k;
        const auto& day = words_[end].lower;
        if (births.contains(day)) return end + 1;
        if (!days.contains(day)) return k;
        const auto* before = plainWordBefore(k);
        const bool timed = before != nullptr && times.contains(*before);
        const bool opening = k == 0 || words_[k].sentenceStart;
        if (day == "night" || day == "eve" ? !(timed || opening) : !timed) return k;
        if (day == "day" && end == k + 1 && listedNameOnly(k)) return k;
        return end + 1;
    }

    // Whether word k is read as a place or is a town, region or country of the lists.
    bool placeWord(std::size_t k) const {
        if (tags_[k] == NLTag::placeName) return true;
        const auto* entry = evidenceAt(k).entry;
        return entry != nullptr && (entry->has(NameGazetteer::town) || entry->has(NameGazetteer::region) ||
                                    entry->has(NameGazetteer::country));
    }

    static bool isDoingVerb(const std::string& word) {
        return word == "doing" || word == "did" || word == "do" || word == "does";
    }

    // "I was doing Zelvana and Quickbite at the same time", "doing Zelvana deliveries": work one
    // does is done on an app or for a platform, not on somebody. A given name of the lists keeps
    // its code, and so does a possessive ("doing Anika's hair"), a name ending the clause
    // ("what are you doing, Tovenu") or a town the work is done in ("doing Marrowby runs").
    void dropAppWorkedOn(std::size_t verb) {
        const auto isApp = [&](std::size_t k) {
            return k < words_.size() && namedAt(k) && onlyMark(words_[k].gapBefore) == 0 && !words_[k].possessive &&
                   (caseless_ || (words_[k].capitalised && !words_[k].sentenceStart)) && !listedNameOnly(k) &&
                   !nameLike(evidenceAt(k)) && !isTitle(k) && !placeWord(k);
        };
        // The work is the speaker's or another doer's: "I was doing", "we did", "used to do"; in
        // "what did Tovenu say" the name is who does something.
        static const WordSet doers = {"i", "we", "you", "they", "he", "she", "was", "were", "am", "is", "are",
                                      "been", "be", "to", "i'm", "we're", "they're", "you're", "he's", "she's",
                                      "i've", "we've", "still", "also", "just", "mostly", "now", "then"};
        if (verb == 0 || !doers.contains(words_[verb - 1].lower)) return;
        std::size_t start = verb + 1;
        if (!isApp(start)) return;
        std::size_t end = start + 1;
        if (end < words_.size() && isApp(end) && tags_[end] == tags_[start]) ++end;
        // "doing Tovenu Orrell's books": a name going on past the run is whose the work is; "did
        // Tovenu a favour" is done for somebody.
        static const WordSet doneFor = {"a", "an", "the", "my", "your", "his", "her", "our", "their", "some",
                                        "any", "proud", "wrong", "right", "good"};
        if (pauseBefore(end) || (namedAt(end) && onlyMark(words_[end].gapBefore) == 0) ||
            doneFor.contains(words_[end].lower))
            return;
        std::size_t last = end;
        if ((words_[end].lower == "and" || words_[end].lower == "or") && isApp(end + 1)) {
            last = end + 2;
            if (last < words_.size() && pauseBefore(last) && endsClause(words_[last].gapBefore)) return;
        }
        for (std::size_t m = start; m < last; ++m)
            if (namedAt(m)) tags_[m] = NLTag::otherWord;
    }

    // ---- Places read by their slot ----------------------------------------------------------
    // Written names the rules above left as people or as no name, read as places where what is
    // said about them fits only a place: the kind of person a town makes ("a Corvale boy"), the
    // part of a town ("the Marrin side", "out Tellow way"), a place put right after another
    // ("in Osk, no, sorry, Varra"), a town before its region ("Varra, Holt State"), "round" a
    // town. A name some list holds as a reviewed given name stays a person's there unless the
    // slot allows nothing else.
    void readPlacesBySlot() {
        if (caseless_) {
            readCaselessPlacesBySlot();
            return;
        }
        std::size_t i = 0;
        while (i < words_.size()) {
            if (!words_[i].capitalised || tags_[i] == NLTag::placeName || tags_[i] == NLTag::organizationName ||
                evidenceAt(i).nonName) {
                ++i;
                continue;
            }
            std::size_t end = i + 1;
            while (end < words_.size() && end - i < 4 && words_[end].capitalised && tags_[end] == tags_[i] &&
                   joins(words_[end].gapBefore) && !words_[end - 1].possessive)
                ++end;
            if (placeSlotFor(i, end)) tag(i, end, NLTag::placeName);
            i = end;
        }
    }

    // Without capitals the same slots, over a town the lists hold (of up to three words) or a
    // word no list holds at all: "a corvale boy", "the marrin side", "out tellow way", "round
    // varra", "in osk no sorry it was varra".
    void readCaselessPlacesBySlot() {
        for (std::size_t i = 0; i < words_.size(); ++i) {
            if (tags_[i] == NLTag::placeName || tags_[i] == NLTag::organizationName) continue;
            std::size_t end = i;
            for (std::size_t n = 3; n >= 2 && end == i; --n)
                if (i + n <= words_.size() && caselessTownPhrase(i, i + n)) end = i + n;
            bool listed = end > i;
            bool slot = false;
            // "round tellow bay", "a varra creek boy": a word and the kind of place it ends on.
            if (!listed && i + 1 < words_.size() && isTownPartEnd(words_[i + 1].base) && !words_[i].possessive &&
                joins(words_[i + 1].gapBefore) && !isNonName(words_[i].lower) && words_[i].letters &&
                !isTownPartEnd(words_[i].base) && words_[i].base.find_first_of("aeiouy") != std::string::npos &&
                !feasts().contains(words_[i].base) && !isMonthName(words_[i].base)) {
                const std::size_t two = i + 2;
                if (caselessPlaceSlot(i, two, false) && !caselessCorrectionOfPlace(i)) {
                    tag(i, two, NLTag::placeName);
                    i = two - 1;
                    continue;
                }
            }
            if (!listed) {
                const Evidence& e = evidenceAt(i);
                const bool town = e.entry != nullptr && e.entry->has(NameGazetteer::town);
                // "came from varra", "moved to varra": a town the lists hold, or a word read as a
                // given name that no reviewed list holds, is the town there; a word no list holds
                // may be anything said "in" ("in ramadan", a test's letters).
                const bool readAsName = tags_[i] == NLTag::personalName && e.person && !e.curated && !e.common &&
                                        !e.nonName && !e.people;
                // "from varra tolle": a second such word read with it as one name goes with it.
                const auto secondOfName = [&](std::size_t k) {
                    if (k >= words_.size() || tags_[k] != NLTag::personalName || !joins(words_[k].gapBefore))
                        return false;
                    const Evidence& next = evidenceAt(k);
                    return !next.curated && !next.common && !next.nonName && !next.people &&
                           (next.unknown || next.person || (next.entry != nullptr && next.entry->has(NameGazetteer::town)));
                };
                const bool pair = readAsName && secondOfName(i + 1) &&
                                  (i + 2 >= words_.size() || tags_[i + 2] != NLTag::personalName);
                // "varra's where we stayed first".
                if ((caselessPlaceWord(i) || readAsName) && words_[i].possessive && wordAfter(i + 1) != nullptr &&
                    *wordAfter(i + 1) == "where" && !someonesHomeBefore(i))
                    slot = true;
                else if ((caselessPlaceWord(i) && town) || readAsName)
                    slot = !e.curated && !words_[i].possessive && movedThroughPreposition(i) &&
                           *wordBefore(i) != "round" &&
                           (pair || i + 1 >= words_.size() || tags_[i + 1] != NLTag::personalName);
                if (slot && pair) {
                    tag(i, i + 2, NLTag::placeName);
                    ++i;
                    continue;
                }
                if (!slot && (!caselessPlaceWord(i) || (e.curated && !town))) continue;
                end = i + 1;
                listed = town;
                // "the marrin tolle side": two such words before the part of a town.
                const auto* before = wordBefore(i);
                if (!slot && before != nullptr && *before == "the" && i + 2 < words_.size() &&
                    caselessPlaceWord(i + 1) && !evidenceAt(i + 1).curated && !words_[i].possessive &&
                    joins(words_[i + 1].gapBefore) && wordAfter(i + 2) != nullptr && isPartOfTownNoun(*wordAfter(i + 2)))
                    end = i + 2;
            }
            if (slot || caselessPlaceSlot(i, end, listed)) {
                tag(i, end, NLTag::placeName);
                i = end - 1;
            }
        }
    }

    // The last words of a town's or suburb's name that say what kind of place it is.
    static bool isTownPartEnd(const std::string& word) {
        return isPlaceEnd(word) || word == "bay" || word == "ridge" || word == "vale" || word == "gully";
    }

    // Words [start, end) that the lists hold together as a town, none of them a function word.
    bool caselessTownPhrase(std::size_t start, std::size_t end) const {
        for (std::size_t k = start; k < end; ++k) {
            if (k > start && !joins(words_[k].gapBefore)) return false;
            if (isNonName(words_[k].lower) || (k + 1 < end && words_[k].possessive)) return false;
        }
        std::string phrase;
        for (std::size_t k = start; k < end; ++k) {
            if (!phrase.empty()) phrase.push_back(' ');
            phrase += words_[k].base;
        }
        const auto* entry = gazetteer_.find(phrase);
        return entry != nullptr && entry->has(NameGazetteer::town);
    }

    // A word that may be a place's name without capitals: no ordinary word, function word,
    // people, month or feast, and no word a rule of the sentence read as no name.
    bool caselessPlaceWord(std::size_t k) const {
        const Evidence& e = evidenceAt(k);
        if (e.nonName || e.common || e.people || words_[k].base.size() < 3 || !words_[k].letters ||
            std::any_of(words_[k].base.begin(), words_[k].base.end(), [](char c) { return c >= '0' && c <= '9'; }) ||
            words_[k].base.find_first_of("aeiouy") == std::string::npos ||  // letters said one by one
            feasts().contains(words_[k].base) ||
            isMonthName(words_[k].base) || (!namesNobody_.empty() && namesNobody_[k]))
            return false;
        return e.unknown || (e.entry != nullptr && (e.entry->has(NameGazetteer::town) || e.entry->has(NameGazetteer::region)));
    }

    bool caselessPlaceSlot(std::size_t start, std::size_t end, bool listed) const {
        const std::string* before = wordBefore(start);
        const std::string* after = words_[end - 1].possessive ? nullptr : wordAfter(end);
        if (after != nullptr && isOriginNoun(*after) && before != nullptr &&
            (*before == "a" || *before == "an" || *before == "be"))
            return listed || !words_[end - 1].base.ends_with('s');
        // "happened marrin side": a side or an area of what no list holds is a town's.
        if (after != nullptr && isPartOfTownNoun(*after) && *after != "end" && !roleAfter(end + 1) &&
            (listed || *after == "side" || *after == "area" ||
             (before != nullptr && (*before == "the" || whereOneIsWord(*before)))))
            return true;
        // "just outside varra": said of what is built up around it.
        if (before != nullptr && *before == "outside") return true;
        if (after != nullptr && *after == "way" && before != nullptr &&
            (*before == "out" || *before == "over" || *before == "round"))
            return true;
        // "the surgery round varra" would read as the body's name running on into the town.
        if (before != nullptr && *before == "round")
            return start < 2 || !(isBusinessWord(words_[start - 2].base) || isInstitutionKind(words_[start - 2].base));
        return caselessCorrectionOfPlace(start) && !actsAfter(end);
    }

    static bool whereOneIsWord(const std::string& word) {
        return word == "in" || word == "near" || word == "outside" || word == "around" || word == "round";
    }

    // The words between a place and another put right after it or joined to it ("no, sorry, it
    // was", "or", "I mean").
    static const WordSet& correctionLinkWords() {
        static const WordSet words = {"no", "sorry", "wait", "or", "not", "it", "was", "i", "mean", "actually"};
        return words;
    }

    // "in osk no sorry it was varra", "in osk not varra": a place put right just before.
    bool caselessCorrectionOfPlace(std::size_t start) const {
        static const WordSet correcting = {"no", "sorry", "not", "wait", "mean", "actually"};
        bool corrected = false;
        for (std::size_t k = start; k > 0 && start - k < 5; --k) {
            const std::size_t before = k - 1;
            if (tags_[before] == NLTag::placeName) return corrected;
            if (!correctionLinkWords().contains(words_[before].lower)) return false;
            corrected = corrected || correcting.contains(words_[before].lower);
        }
        return false;
    }

    // Whether the capitalised words [start, end) are shaped as a place's name: the lists hold them
    // together as a town, or no word is an ordinary word, a title, a language or a people, and
    // none is a reviewed given name unless `givenNamesToo`.
    bool placeShaped(std::size_t start, std::size_t end, bool givenNamesToo) const {
        if (end - start > 1 && placeStrength(start, end) != Strength::none) return true;
        for (std::size_t k = start; k < end; ++k) {
            // "Upper Tellow Gully": the words that open or end a locality's name around its own.
            if (end - start > 2 && k == start && isLocalityOpener(words_[k].lower)) continue;
            if (end - start > 1 && k + 1 == end && k > start &&
                !(k == start + 1 && isLocalityOpener(words_[start].lower)) &&
                (isTownPartEnd(words_[k].base) || isCaselessPlaceEnd(words_[k].base)))
                continue;
            const Evidence& e = evidenceAt(k);
            const bool listedPlace =
                e.entry != nullptr && (e.entry->has(NameGazetteer::town) || e.entry->has(NameGazetteer::region));
            if (e.nonName || e.common || e.people || words_[k].allCapitals || titles().contains(words_[k].base) ||
                (isCamelCase(words_[k].text) && !listedPlace) ||
                feasts().contains(words_[k].base) || isMonthName(words_[k].base) ||
                (!namesNobody_.empty() && namesNobody_[k]))
                return false;
            if (e.curated && !(givenNamesToo && listedPlace)) return false;
        }
        return true;
    }

    // Whether the words before a place read just before [start, end) put it right or add to it:
    // "in Osk, no, sorry, it was Varra", "in Osk, or, sorry, Varra", "in Osk, not Varra", "to
    // Osk or Varra". At most five such words, and the place just before them.
    bool correctsOrJoinsAPlace(std::size_t start) const {
        bool comma = false;
        const auto k = placeBackAcross(start, 5, comma,
                                       [](const std::string& word) { return correctionLinkWords().contains(word); });
        if (!k || *k == start) return false;
        // "Osk or Varra" needs no pause; a correction does.
        return comma || (*k + 1 == start && words_[*k].lower == "or");
    }

    // Walks back from `start` over at most `most` words that `links` lets through, none ending a
    // clause, to a place read just before them: the index just after that place, if there is one.
    // `comma` says whether a comma stood among them.
    template <typename Links>
    std::optional<std::size_t> placeBackAcross(std::size_t start, std::size_t most, bool& comma, Links links) const {
        std::size_t k = start;
        comma = false;
        while (k > 0 && start - k < most) {
            if (endsClause(words_[k].gapBefore)) return std::nullopt;
            comma = comma || onlyMark(words_[k].gapBefore) == u',';
            const std::size_t before = k - 1;
            if (tags_[before] == NLTag::placeName) return k;
            if (!links(words_[before].lower)) return std::nullopt;
            k = before;
        }
        return std::nullopt;
    }

    // Whether the word before a name with "'s" makes it someone's home: "is that Tovi's where",
    // "we stayed at Tovi's where" speak of the house of a person.
    bool someonesHomeBefore(std::size_t start) const {
        const std::string* before = wordBefore(start);
        return before != nullptr && (isDeterminer(*before) || *before == "at" || *before == "to" ||
                                     *before == "from" || *before == "by" || *before == "of");
    }

    // Nouns of people said of where they come from: "a Corvale boy", "Tellow girls".
    static bool isOriginNoun(const std::string& word) {
        static const WordSet words = {"boy", "girl", "boys", "girls", "man", "woman", "lad", "lass", "men", "women"};
        return words.contains(word);
    }

    // Nouns of a part of a town or what it holds: "the Marrin side", "the Tellow market".
    static bool isPartOfTownNoun(const std::string& word) {
        static const WordSet words = {"side", "area", "market", "estate", "boundary", "end"};
        return words.contains(word);
    }

    // Whether word k names a post or role ("the Tellow area manager"): the name before it is the
    // person's, or the body's, not the part of a town.
    bool roleAfter(std::size_t k) const {
        return k < words_.size() && !pauseBefore(k) && (roleNouns().contains(words_[k].lower) ||
                                                         personNouns().contains(words_[k].lower));
    }

    // Whether the name ending before word `end` goes on to do or be something ("Osk, no, Tovi was
    // driving", "to Osk or Tovi comes here"): then it is a person's, not a place put right.
    bool actsAfter(std::size_t end) const {
        if (end >= words_.size() || pauseBefore(end)) return false;
        static const WordSet doing = {"was", "is", "were", "are", "did", "does", "do", "said", "says", "told",
                                      "had", "has", "have", "will", "would", "could", "can", "should"};
        return doing.contains(words_[end].lower) || animateVerbs().contains(words_[end].lower);
    }

    // ---- Names of places and bodies read as people's ------------------------------------------
    // Late passes over what the rules above tagged as a person's name where the sentence says it
    // is a place's or a body's: the same words named a place or a body elsewhere in the sentence,
    // a region said after its town, a town said before its region, and a name ending in the kind
    // of business it is.

    // The end of the run of words from `start` that share its tag with nothing but a space or a
    // joining mark between them.
    std::size_t tagRunEnd(std::size_t start) const {
        std::size_t end = start + 1;
        while (end < words_.size() && tags_[end] == tags_[start] && joins(words_[end].gapBefore)) ++end;
        return end;
    }

    // Whether the lists hold the words [start, end) together as a region ("Tellow", "New Tellow").
    bool listedRegion(std::size_t start, std::size_t end, NameGazetteer::Flag flag) const {
        if (end - start == 1) {
            const auto* entry = evidenceAt(start).entry;
            return entry != nullptr && entry->has(flag);
        }
        std::string phrase = words_[start].base;
        for (std::size_t k = start + 1; k < end; ++k) (phrase += ' ') += words_[k].base;
        const auto* entry = gazetteer_.findLowercased(phrase);
        return entry != nullptr && entry->has(flag);
    }

    // "Varra, Tellowshire" or "Varra, County Holt" said after a town: the region the town is in.
    bool regionOfTownBefore(std::size_t start, std::size_t end) const {
        if (start == 0 || tags_[start - 1] != NLTag::placeName) return false;
        if (!caseless_ && onlyMark(words_[start].gapBefore) != u',') return false;
        if (caseless_ && !words_[start].gapBefore.empty() && onlyMark(words_[start].gapBefore) != 0) return false;
        if (listedRegion(start, end, NameGazetteer::wideRegion)) return true;
        static const WordSet regionKindsFirst = {"county", "province", "district", "parish"};
        return !caseless_ && end - start == 2 && regionKindsFirst.contains(words_[start].lower) &&
               words_[start + 1].capitalised;
    }

    // Whether the name [start, end) is said as someone's: after a title or a word for a person
    // ("Dr Varra", "my brother Osk"), after an owner's word and a noun ("my paralegal Osk"), before
    // who the person is ("Osk the mechanic", "Osk my neighbour"), or before what people do ("Osk
    // drove us", "Osk said no").
    bool namedAsSomeone(std::size_t start, std::size_t end) const {
        static const WordSet owners = {"my", "his", "her", "our", "their", "your"};
        const std::string* after = pauseBefore(end) ? nullptr : wordAfter(end);
        if (after != nullptr && *after == "the" && roleAfter(end + 1)) return true;
        if (after != nullptr && owners.contains(*after) && roleAfter(end + 1)) return true;
        static const WordSet saying = {"said", "says", "told", "asked"};
        if (after != nullptr && (animateVerbs().contains(*after) || saying.contains(*after))) return true;
        if (start > 0 && titles().contains(words_[start - 1].base.substr(0, words_[start - 1].base.find('.'))))
            return true;
        const std::string* before = wordBefore(start);
        if (before == nullptr || pauseBefore(start)) return false;
        if (titles().contains(*before) || personNouns().contains(*before)) return true;
        const std::string* owner = wordBefore(start, 2);
        return owner != nullptr && owners.contains(*owner) && !words_[start - 1].capitalised &&
               tags_[start - 1] == NLTag::otherWord && !pauseBefore(start - 1);
    }

    // Whether the place [start, end) is one whatever else its words may name: the lists hold it as
    // a town or region, it has two words or more, or it is where one is or was ("in Varra",
    // "left Varra"), not whom something went to.
    bool placeBeyondDoubt(std::size_t start, std::size_t end) const {
        // A country is named like people as often ("about Tovi", then "Tovi's my roommate").
        if (end - start == 1 && listedRegion(start, end, NameGazetteer::country)) return false;
        if (end - start >= 2 || listedRegion(start, end, NameGazetteer::town) ||
            listedRegion(start, end, NameGazetteer::region))
            return true;
        const std::string* before = wordBefore(start);
        return before != nullptr && (*before == "in" || *before == "from" || *before == "near" ||
                                     *before == "left" || *before == "outside");
    }

    // The runs of words read as a place's or a body's, [first, last) each.
    using NamedRuns = std::vector<std::pair<std::size_t, std::size_t>>;

    // A run of words tagged as a person's that names a place or a body: its kind, or none.
    std::optional<NLTag> placeOrBodyKindOf(std::size_t start, std::size_t end, const NamedRuns& named) const {
        // The same words as a place or a body named near it ("left Varra, and they keep saying
        // Varra"), or the start of a body's longer name ("Lim Osk Traders ... Lim Osk's owner",
        // with two words at least).
        constexpr std::size_t reach = 40;
        bool someone = false;
        // The runs are in order: only those within reach of the name are looked at.
        const auto from = std::lower_bound(named.begin(), named.end(), start > reach ? start - reach : 0,
                                           [](const auto& run, std::size_t at) { return run.first < at; });
        for (auto run = from; run != named.end() && run->first <= start + reach; ++run) {
            const auto [k, other] = *run;
            const NLTag tag = tags_[k];
            if (words_[k].base != words_[start].base || other - k < end - start ||
                (tag == NLTag::placeName && (other - k != end - start || !placeBeyondDoubt(k, other))) ||
                (tag == NLTag::organizationName && end - start < 2))
                continue;
            bool same = true;
            for (std::size_t m = 1; m < end - start && same; ++m)
                same = words_[k + m].base == words_[start + m].base;
            someone = someone || (same && namedAsSomeone(start, end));
            if (same && !someone) return tag;
        }
        if (regionOfTownBefore(start, end)) return NLTag::placeName;
        // "Varra, Tellowshire": a town before the region it is in, as the region is read.
        // Both may have been read as people's when the town is named like one ("Shelby, Vermont").
        if (!caseless_ && end < words_.size() && onlyMark(words_[end].gapBefore) == u',' &&
            (tags_[end] == NLTag::placeName ||
             (tags_[end] == NLTag::personalName && listedRegion(start, end, NameGazetteer::town))) &&
            !words_[end - 1].possessive) {
            const std::size_t regionEnd = tagRunEnd(end);
            if (listedRegion(end, regionEnd, NameGazetteer::wideRegion)) return NLTag::placeName;
        }
        // Without capitals the comma is gone: "in varra tellowshire", a run ending in a region as
        // wide as a country after where one is.
        if (caseless_ && end - start >= 2 && listedRegion(end - 1, end, NameGazetteer::wideRegion) &&
            (!evidenceAt(end - 2).curated || listedRegion(end - 2, end - 1, NameGazetteer::town)) &&
            wordBefore(start) != nullptr &&
            (*wordBefore(start) == "in" || *wordBefore(start) == "from" || *wordBefore(start) == "near"))
            return NLTag::placeName;
        // "Osk Varra Bakery", "Tovi Brothers Garage": a name ending in the kind of business it is.
        // A title or a word for someone opening the run is a person's name before the body's.
        if (!caseless_ && end - start >= 2 && !words_[end - 1].possessive && isBusinessWord(words_[end - 1].base) &&
            !titles().contains(words_[start].base) && !personNouns().contains(words_[start].base) &&
            std::all_of(words_.begin() + static_cast<std::ptrdiff_t>(start),
                        words_.begin() + static_cast<std::ptrdiff_t>(end), [](const Word& w) { return w.capitalised; }))
            return NLTag::organizationName;
        return std::nullopt;
    }

    // Without capitals, "shifted to varrowby", "came from varrowby": a word no list holds where
    // one comes from or moves to is the place, as an English word or a given name would be in the
    // lists. After "in" such a word is as often a language, a test or a month of another calendar.
    void readUnlistedWordsWhereOneIs() {
        for (std::size_t k = 1; k < words_.size(); ++k) {
            const Word& w = words_[k];
            const std::string& before = words_[k - 1].lower;
            if ((before != "to" && before != "from" && before != "near" && before != "outside") ||
                tags_[k] != NLTag::otherWord || w.possessive || !w.letters || w.lower.size() < 4 ||
                tags_[k - 1] != NLTag::otherWord || !movedThroughPreposition(k) || !evidenceAt(k).unknown ||
                evidenceAt(k).nonName)
                continue;
            // One word alone: a name of several words is read by the rules for names.
            if (k + 1 < words_.size() && !pauseBefore(k + 1) && tags_[k + 1] != NLTag::otherWord) continue;
            // Said with an article elsewhere ("the klemba said ... go back to klemba") it is a thing.
            bool thing = false;
            for (std::size_t m = 1; m < words_.size() && !thing; ++m)
                thing = m != k && words_[m].lower == w.lower &&
                        (words_[m - 1].lower == "the" || words_[m - 1].lower == "a" || words_[m - 1].lower == "an");
            if (!thing) tags_[k] = NLTag::placeName;
        }
    }

    void readPlacesAndBodiesReadAsPeople() {
        NamedRuns named;
        bool people = false;
        forEachRun([](NLTag tag) { return tag != NLTag::otherWord; },
                   [&](std::size_t start, std::size_t end) {
                       if (tags_[start] == NLTag::placeName || tags_[start] == NLTag::organizationName)
                           named.emplace_back(start, end);
                       people = people || tags_[start] == NLTag::personalName;
                       return end;
                   });
        if (caseless_) readUnlistedWordsWhereOneIs();
        if (!people) return;
        forEachPersonRun(0, [&](std::size_t start, std::size_t end) {
            if (const auto kind = placeOrBodyKindOf(start, end, named))
                for (std::size_t m = start; m < end; ++m) tags_[m] = *kind;
        });
    }
    // ---- end of names of places and bodies read as people's ------------------------------------

    // ---- Things read by the slot of their kind --------------------------------------------------
    // Brands, medicines, drinks, shows and songs, teams, cars and peoples are too many to list,
    // and many are spelled like given names. The words around them tell them from people: the
    // remote or the episode of a show, what one drinks, mixes in or has a bit of, the team played
    // against, the colour of the car or the bus after its make, the crew or the side of the
    // family one belongs to. A slot that a person may stand in as well takes only words that no
    // given name of the lists holds.

    // Runs of words read as a person's or a place's name that stand in such a slot name nobody.
    void dropThingsReadBySlot() {
        const std::size_t n = words_.size();
        std::optional<bool> medical;
        for (std::size_t i = 0; i < n;) {
            const NLTag tag = tags_[i];
            if (tag != NLTag::personalName && tag != NLTag::placeName) {
                ++i;
                continue;
            }
            const std::size_t end = tagRunEnd(i);
            const bool place = tag == NLTag::placeName;
            bool thing = false;
            if (!(place && runHasListedPlace(i, end)) && !ownedKinBefore(i)) {
                // "the remote for Father Tarrow", "lay off the Dr Fizz": a title opening a show's
                // or a drink's name in the slots that take no person.
                thing = showByItsNoun(i, end) || consumedBySlot(titledAt(i) ? i - 1 : i, end);
            }
            // "a crew of Ni-Tarvo fellas": a country's name with a people's prefix, said of a crew.
            if (!thing && place) thing = prefixedPeopleOfPlace(i, end);
            if (!thing && !titledAt(i) && !(place && runHasListedPlace(i, end)) && !ownedKinBefore(i)) {
                thing = songByItsOpening(i, end) || showBySlot(i, end) || teamBySlot(i, end) ||
                        vehicleBySlot(i, end, place) || boughtOrDeliveredBySlot(i, end) ||
                        peopleBySlot(i, end, place) || remedyBeingOn(i, end) || peopleBesidePeople(i, end) ||
                        serviceByItsShape(i, end) || paperOrDoseBySlot(i, end) ||
                        (!caseless_ && schemeByLetters(i, end));
                if (!thing && remedyOpinionSlot(i, end)) {
                    if (!medical) medical = speaksOfMedicine();
                    thing = *medical;
                }
            }
            if (thing) {
                for (std::size_t k = i; k < end; ++k) tags_[k] = NLTag::otherWord;
                namesNobody(i, end);
            }
            i = end;
        }
    }

    // "the whole Ki-Tarvo crew", "a crew of Ki-Tarvo fellas": a place's name after a prefix of
    // up to three letters that no list holds as a place, joined by a bare hyphen, before a
    // crew's noun, names the people of the place.
    bool prefixedPeopleOfPlace(std::size_t start, std::size_t end) const {
        if (start == 0 || end - start != 1 || end >= words_.size() || !isBareHyphen(words_[start].gapBefore) ||
            onlyMark(words_[end].gapBefore) != 0 || words_[end].capitalised)
            return false;
        const auto& prefix = words_[start - 1];
        return tags_[start - 1] == NLTag::otherWord && (caseless_ || prefix.capitalised) && prefix.base.size() <= 3 &&
               !runHasListedPlace(start - 1, start) &&
               isOneOf(words_[end].lower, {"crew", "fellas", "mob", "elders", "families", "community", "boys", "girls"});
    }

    // Whether a word of [start, end) is one the lists hold as a given name and not as a people's.
    bool givenNameInRun(std::size_t start, std::size_t end) const {
        for (std::size_t k = start; k < end; ++k) {
            const auto& e = evidenceAt(k);
            if (e.person && !e.people && !(e.entry != nullptr && e.entry->has(NameGazetteer::people))) return true;
        }
        return false;
    }

    // Whether [start, end) reads as somebody's name: a given name of the lists alone or with a
    // surname. A longer run ("Lanes of Tarrow") or one a given name only closes is a title's.
    bool personLikeRun(std::size_t start, std::size_t end) const {
        return end - start <= 2 && givenNameInRun(start, start + 1);
    }

    // Whether a word of [start, end) is one the lists hold as a town.
    bool townInRun(std::size_t start, std::size_t end) const {
        for (std::size_t k = start; k < end; ++k) {
            const auto* entry = evidenceAt(k).entry;
            if (entry != nullptr && entry->has(NameGazetteer::town)) return true;
        }
        return false;
    }

    // Whether the words [start, end) are one word that the lists hold as a given name.
    bool loneGivenName(std::size_t start, std::size_t end) const {
        return end == start + 1 && givenNameInRun(start, end);
    }

    // The word before `start` with nothing but a space between, over an article or an owner's
    // word ("the remote for the X", "cut back on the X").
    std::size_t slotOpening(std::size_t start) const {
        if (start > 0 && onlyMark(words_[start].gapBefore) == 0 &&
            isOneOf(words_[start - 1].lower, {"the", "some", "more", "his", "her", "my", "their", "your"}))
            return start - 1;
        return start;
    }

    // "Dimming Velora was playing", "Falling Tarrow came on": a song whose title opens with a
    // word ending in "-ing" that is no name, playing or coming on. "Visiting Orla was hard" is a
    // visit to somebody.
    bool songByItsOpening(std::size_t start, std::size_t end) const {
        if (start == 0 || words_[end - 1].possessive || onlyMark(words_[start].gapBefore) != 0 ||
            tags_[start - 1] != NLTag::otherWord || end + 1 >= words_.size())
            return false;
        const auto& opening = words_[start - 1];
        const auto& e = evidenceAt(start - 1);
        if (!(caseless_ || opening.capitalised) || opening.base.size() < 6 || !opening.base.ends_with("ing") ||
            !e.common || e.person)
            return false;
        const auto& verb = words_[end].lower;
        const auto& then = words_[end + 1].lower;
        return (isOneOf(verb, {"was", "is", "were"}) && (then == "playing" || then == "on")) ||
               (verb == "came" && then == "on");
    }

    // "the TRV house", "an RSV camp": a word of capital letters no list holds as a place,
    // before the noun of a scheme's house or camp or a paper, is the scheme's or the paper's.
    bool schemeByLetters(std::size_t start, std::size_t end) const {
        if (end != start + 1 || !words_[start].allCapitals || words_[start].possessive || words_[start].base.size() > 5 ||
            end >= words_.size() || onlyMark(words_[end].gapBefore) != 0)
            return false;
        // "TRV house three three eight" opens an address, which its number says.
        if (end + 1 < words_.size() && (isNumberWord(words_[end + 1].lower) ||
                                        (!words_[end + 1].text.empty() && words_[end + 1].text[0] >= '0' &&
                                         words_[end + 1].text[0] <= '9')))
            return false;
        return isOneOf(words_[end].lower, {"house", "houses", "camp", "camps", "card", "form", "scheme", "grant",
                                           "number", "registration", "office"});
    }

    // "the remote for X", "every episode of X", "learnt English off X", "like off X", "a scene
    // from X", "X reruns", "X was on when the police came": a show on the screen. A given name
    // alone there may be who one learnt from or who was on.
    bool showBySlot(std::size_t start, std::size_t end) const {
        if (words_[end - 1].possessive) return false;
        const std::size_t at = slotOpening(start);
        const auto* before = plainWordBefore(at);
        const auto* two = at >= 2 ? wordBefore(at, 2) : nullptr;
        if (before != nullptr && two != nullptr) {
            if (*before == "off" && !personLikeRun(start, end)) {
                if (*two == "like") return true;
                for (std::size_t k = 2; k <= 4; ++k) {
                    const auto* verb = wordBefore(at, k);
                    if (verb != nullptr && isOneOf(*verb, {"learnt", "learned", "learn", "learning", "picked"})) return true;
                }
            }
        }
        // "X was on when", "X is on again": on the air at a time, which a person is not.
        if (end + 2 < words_.size() && !pauseBefore(end) && onlyMark(words_[end + 1].gapBefore) == 0 &&
            onlyMark(words_[end + 2].gapBefore) == 0 && isOneOf(words_[end].lower, {"was", "is"}) &&
            words_[end + 1].lower == "on" && isOneOf(words_[end + 2].lower, {"when", "again"}))
            return !personLikeRun(start, end);
        return false;
    }

    // The slots of a show that only a show stands in: its remote, its episodes, a scene from
    // it and its reruns. The run may open with a title ("Father Tarrow reruns").
    bool showByItsNoun(std::size_t start, std::size_t end) const {
        if (words_[end - 1].possessive) return false;
        const std::size_t at = slotOpening(titledAt(start) ? start - 1 : start);
        const auto* before = plainWordBefore(at);
        const auto* two = at >= 2 ? wordBefore(at, 2) : nullptr;
        if (before != nullptr && two != nullptr) {
            if (*before == "for" && *two == "remote") return true;
            if (*before == "of" && isOneOf(*two, {"episode", "episodes", "season", "series", "rerun", "reruns", "finale"}))
                return true;
            if (*before == "from" && (*two == "scene" || *two == "scenes")) return true;
        }
        return end < words_.size() && onlyMark(words_[end].gapBefore) == 0 && !words_[end].capitalised &&
               isOneOf(words_[end].lower, {"reruns", "rerun", "marathon", "boxset"});
    }

    // "Corvale against Tenbury", "Brenna Kites were playing when": teams, one played against the
    // other, or one named in the plural at its game. Two given names against each other may be
    // two players, so one side at least must be no given name.
    bool teamBySlot(std::size_t start, std::size_t end) {
        const std::size_t n = words_.size();
        const auto otherSide = [&](std::size_t k, std::size_t& first, std::size_t& last) {
            if (k >= n || !words_[k].letters || isDeterminer(words_[k].lower) || isFunctionWord(words_[k].lower) ||
                words_[k].lower == "the" || isNonName(words_[k].base))
                return false;
            // A club read as a body ("Korvo United") is left to the rules of bodies.
            if (tags_[k] == NLTag::organizationName) return false;
            const auto* entry = evidenceAt(k).entry;
            const bool named = !evidenceAt(k).common || (entry != nullptr && (entry->has(NameGazetteer::town) ||
                                                                               entry->has(NameGazetteer::personName)));
            if (!(tags_[k] != NLTag::otherWord || words_[k].capitalised || (caseless_ && named))) return false;
            first = k;
            last = tags_[k] != NLTag::otherWord ? tagRunEnd(k) : k + 1;
            // A club named with the word of a body ("Korvo United") is left to the rules of bodies.
            for (std::size_t m = first; m < n && (m < last || (words_[m].capitalised && joins(words_[m].gapBefore)));
                 ++m)
                if (isBusinessWord(words_[m].base)) return false;
            return true;
        };
        const auto against = [&](std::size_t k) {
            return k < n && onlyMark(words_[k].gapBefore) == 0 && isOneOf(words_[k].lower, {"against", "versus", "vs"});
        };
        std::size_t first = 0, last = 0;
        bool sides = false;
        if (against(end) && onlyMark(words_[end + 1 < n ? end + 1 : end].gapBefore) == 0)
            sides = otherSide(end + 1, first, last);
        if (!sides && start >= 2 && against(start - 1) && onlyMark(words_[start].gapBefore) == 0) {
            std::size_t k = start - 2;
            if (tags_[k] != NLTag::otherWord) {
                while (k > 0 && tags_[k - 1] == tags_[k] && joins(words_[k].gapBefore)) --k;
                sides = otherSide(k, first, last) && last == start - 1;
            }
        }
        // "Orla Brennick against Tenbury": a given name and a surname are a person, not a team.
        const auto fullName = [&](std::size_t a, std::size_t b) {
            return b - a == 2 && tags_[a] == NLTag::personalName && personLikeRun(a, b);
        };
        if (sides && (fullName(start, end) || fullName(first, last))) sides = false;
        if (sides && (!anyGivenName(start, end) || !anyGivenName(first, last))) {
            for (std::size_t k = first; k < last; ++k)
                if (tags_[k] == NLTag::personalName || tags_[k] == NLTag::placeName) tags_[k] = NLTag::otherWord;
            return true;
        }
        // "Brenna Kites were playing": a plural name without "the", the team at its game; without
        // capitals the plural may be the word after the run.
        std::size_t last2 = end;
        if (caseless_ && end < n && tags_[end] == NLTag::otherWord && onlyMark(words_[end].gapBefore) == 0) ++last2;
        if (last2 - start < 2 || last2 + 1 >= n || anyNameLike(start, end) || theBefore(start)) return false;
        const auto& plural = words_[last2 - 1].base;
        if (plural.size() < 4 || plural.back() != 's' || plural.ends_with("ss") || words_[last2 - 1].possessive)
            return false;
        return isOneOf(words_[last2].lower, {"were", "are"}) && onlyMark(words_[last2 + 1].gapBefore) == 0 &&
               isOneOf(words_[last2 + 1].lower, {"playing", "losing", "winning"});
    }

    // "a blue Velsa", "his old Rennet", "Dad's old Tarvo", "his Tarvo bus": a car or a bus by its
    // make, after the owner's word and its colour or age, or before the vehicle's noun. "The old
    // Orla" is who she was, "her little Orla" a child.
    bool vehicleBySlot(std::size_t start, std::size_t end, bool place) const {
        if (words_[end - 1].possessive || end - start > 2) return false;
        const auto* adjective = plainWordBefore(start);
        if (adjective != nullptr && start >= 2 && onlyMark(words_[start - 1].gapBefore) == 0) {
            static const WordSet colours = {"white", "black", "red", "blue", "green", "silver", "grey", "gray",
                                            "yellow", "maroon", "brown", "gold", "orange", "beige"};
            const auto& owner = words_[start - 2];
            const bool owners = isDeterminer(owner.lower) || owner.lower == "a" || owner.lower == "an" ||
                                (owner.possessive && !isTitle(start - 2));
            if (colours.contains(*adjective) && (owners || owner.lower == "the")) return true;
            if ((*adjective == "old" || *adjective == "new") && owners && owner.lower != "that" && owner.lower != "this")
                return true;
        }
        // "borrowed Kofi truck": after a given name the vehicle is the person's.
        if (place || end >= words_.size() || onlyMark(words_[end].gapBefore) != 0 || words_[end].capitalised ||
            givenNameInRun(start, end))
            return false;
        return isOneOf(words_[end].lower, {"bus", "coach", "taxi", "cab", "car", "ute", "van", "truck", "lorry",
                                           "bakkie", "pickup", "jeep", "sedan", "hatchback", "minibus", "motorbike",
                                           "scooter", "tractor"});
    }

    // "cut back on the X", "lay off the X", "drinking X", "mix it with X", "a bit of X", "a can of
    // X", "no salt, no X", "no X, plenty water": what one eats or drinks, takes a measure of, or
    // goes without. A given name alone is somebody a word of eating may be said with ("ate
    // with Orla" has no slot here).
    bool consumedBySlot(std::size_t start, std::size_t end) const {
        if (words_[end - 1].possessive) return false;
        const std::size_t at = slotOpening(start);
        const auto* before = plainWordBefore(at);
        if (before == nullptr) return false;
        const auto* two = at >= 2 ? wordBefore(at, 2) : nullptr;
        const auto* three = at >= 3 ? wordBefore(at, 3) : nullptr;
        // Without capitals a given name after the verb may be who drank along ("we were drinking
        // marta and kofi and me").
        if (isOneOf(*before, {"drink", "drinks", "drank", "drinking", "sip", "sipping", "sipped", "reduce",
                              "reducing", "reduced", "guzzling"}))
            return !(caseless_ && givenNameInRun(start, end));
        // "swap the X for water": one drink for another; "swap Orla for Tomas" changes players.
        if (at < start && words_[at].lower == "the" && isOneOf(*before, {"swap", "swapped", "swapping"}) &&
            end < words_.size() && words_[end].lower == "for")
            return true;
        if (two != nullptr) {
            if (*before == "on" && (*two == "back" || *two == "down") && three != nullptr &&
                isOneOf(*three, {"cut", "cuts", "cutting"}))
                return true;
            // "lay off Tomas" leaves him be: only an article or an owner's word makes it a drink.
            if (*before == "off" && at < start && isOneOf(*two, {"lay", "lays", "laid", "laying"})) return true;
            // "mix it with Tomas and the boys" is company.
            if (*before == "with" && (*two == "it" || *two == "them" || *two == "down") && three != nullptr &&
                isOneOf(*three, {"mix", "mixed", "mixing", "mixes", "washed", "wash", "it"}) &&
                !personLikeRun(start, end) && (end >= words_.size() || pauseBefore(end) || words_[end].lower != "and"))
                return true;
            if (*before == "of" && at == start && !personLikeRun(start, end) && words_[at - 2].lower == *two &&
                !words_[at - 2].capitalised &&
                isOneOf(*two, {"bit", "can", "cans", "bottle", "bottles", "tin", "cup", "glass", "packet", "couple",
                               "sachet", "tub", "jar", "bowl", "spoonful", "carton", "pack", "splash"}))
                return true;
        }
        if (*before != "no" || at != start || end - start > 2) return false;
        // "no X, plenty water": what is to be had instead. Without capitals the marks are gone too.
        const auto listMark = [&](std::size_t k) { return onlyMark(words_[k].gapBefore) == (caseless_ ? 0 : u','); };
        if (end + 1 < words_.size() && listMark(end) && words_[end].lower == "plenty") return true;
        // "no salt, no X": another thing gone without just before it, unless X goes on to act
        // ("no salt, no, Tovenu came"). Without capitals the other thing may have been read as a
        // name as well ("no salt").
        return start >= 3 && listMark(start - 1) && !goesOnAsPerson(end) && !(words_[start - 2].capitalised && !caseless_) &&
               words_[start - 2].letters && words_[start - 3].lower == "no" &&
               (tags_[start - 2] == NLTag::otherWord || (caseless_ && evidenceAt(start - 2).common));
    }

    // "deliveries for X", "I deliver for X", "gift cards for X", "X tins", "X supermarket": a firm
    // one delivers for or buys from, and a brand before what it sells. A given name alone may be
    // whom one delivered for.
    bool boughtOrDeliveredBySlot(std::size_t start, std::size_t end) const {
        if (words_[end - 1].possessive) return false;
        const auto* before = plainWordBefore(start);
        const auto* two = start >= 2 ? wordBefore(start, 2) : nullptr;
        // "only in Tarvo's for a pasty", "at Brenmart for some bread": a shop one went into for
        // something, not for a while.
        if (before != nullptr && (*before == "in" || *before == "at") && end + 2 < words_.size() &&
            words_[end].lower == "for" && !pauseBefore(end) && isOneOf(words_[end + 1].lower, {"a", "an", "some"}) &&
            !pauseBefore(end + 2) && words_[end + 2].letters && !words_[end + 2].capitalised &&
            !isOneOf(words_[end + 2].lower, {"week", "weeks", "while", "bit", "day", "days", "month", "months", "year",
                                             "years", "few", "couple", "minute", "second", "night", "nights", "time",
                                             "visit", "meeting", "check", "checkup", "holiday", "chat", "talk"}))
            return true;
        if (before != nullptr && two != nullptr && *before == "for" && !loneGivenName(start, end) &&
            isOneOf(*two, {"deliver", "delivers", "delivering", "delivered", "deliveries", "delivery", "cards",
                           "vouchers", "voucher", "coupons"}))
            return true;
        return end < words_.size() && onlyMark(words_[end].gapBefore) == 0 && !words_[end].capitalised &&
               isOneOf(words_[end].lower, {"tins", "tin", "deliveries", "supermarket", "vouchers", "voucher", "pens",
                                           "sachets", "bag", "bags"});
    }

    // "we're Tavoi, farmers", "Kelani on Dad's side", "the whole Vanu-Tessa crew", "a Tarra Tarra
    // girl": a people, a tribe or a faith one is, is from on one side of the family, or belongs
    // to with others. "Orla on Dad's side" is a relative, so a given name stays.
    bool peopleBySlot(std::size_t start, std::size_t end, bool place) const {
        if (words_[end - 1].possessive || end - start > 3) return false;
        const std::size_t n = words_.size();
        const auto* before = plainWordBefore(start);
        // "We're Mele, Sefo and Ana" names who we are: a list of names goes on after the pause.
        const bool namesAfter = end < n && (tags_[end] == NLTag::personalName || words_[end].capitalised);
        if (before != nullptr && pauseBefore(end) && !namesAfter &&
            (*before == "we're" || *before == "we’re" || (*before == "are" && start >= 2 && wordBefore(start, 2) != nullptr &&
                                                         *wordBefore(start, 2) == "we")))
            return true;
        // "X on Dad's side, Velmari on Mum's": the other side named by a people's word.
        const auto sideOfFamily = [&](std::size_t k) {
            if (k + 2 >= n || words_[k].lower != "on" || pauseBefore(k) || pauseBefore(k + 1)) return false;
            std::size_t side = k + 1;
            if (ownerWords().contains(words_[side].lower) && side + 1 < n) ++side;
            return words_[side].possessive && (side + 1 >= n || pauseBefore(side + 1) ||
                                               (words_[side + 1].lower == "side" && !pauseBefore(side + 1)));
        };
        if (sideOfFamily(end) && givenNameInRun(start, end)) {
            for (std::size_t k = end + 2; k + 1 < n; ++k)
                if (tags_[k - 1] == NLTag::otherWord && peoplesWordAt(k - 1) && sideOfFamily(k)) return true;
        }
        // "the Patvar community", "the whole Ki-Tarvo crew": a people's noun after the run; a
        // place's name with a prefix joined by a hyphen ("Ki-Tarvo") is a people's.
        if (end < n && onlyMark(words_[end].gapBefore) == 0 && !words_[end].capitalised) {
            const auto& noun = words_[end].lower;
            const bool prefixed = end - start == 2 && isBareHyphen(words_[start + 1].gapBefore) &&
                                  words_[start].base.size() <= 3 && evidenceAt(start).entry == nullptr;
            if (isOneOf(noun, {"community", "tribe", "diaspora"}) && !(place && !prefixed)) return true;
            if (place && prefixed && isOneOf(noun, {"crew", "fellas", "mob", "elders", "families"})) return true;
        }
        if (givenNameInRun(start, end)) return false;
        if (sideOfFamily(end) && end + 2 < n) {
            std::size_t side = end + 1;
            if (ownerWords().contains(words_[side].lower) && side + 1 < n) ++side;
            if (side + 1 < n && words_[side + 1].lower == "side") return true;
        }
        if (end >= n || onlyMark(words_[end].gapBefore) != 0 || words_[end].capitalised) return false;
        const auto& noun = words_[end].lower;
        if (isOneOf(noun, {"crew", "fellas", "mob", "community", "tribe", "elders", "diaspora"})) return true;
        return !place && before != nullptr && *before == "a" &&
               isOneOf(noun, {"girl", "boy", "man", "woman", "lad", "lass", "fella"});
    }

    // "said Drovanex is better", "asked the doctor about Zentravo": a remedy weighed or asked
    // about, where the sentence speaks of medicine (checked by the caller). A given name there
    // is somebody who got better or was asked about.
    bool remedyOpinionSlot(std::size_t start, std::size_t end) const {
        if (words_[end - 1].possessive || anyGivenName(start, end)) return false;
        const std::size_t n = words_.size();
        const auto* before = plainWordBefore(start);
        if (before != nullptr && *before == "about") {
            for (std::size_t k = 2; k <= 5; ++k) {
                const auto* verb = wordBefore(start, k);
                if (verb != nullptr && isOneOf(*verb, {"ask", "asked", "asking", "asks"})) return true;
            }
        }
        if (before == nullptr || !isOneOf(*before, {"said", "says", "say", "thinks", "reckons", "told"})) return false;
        return end + 1 < n && !pauseBefore(end) && onlyMark(words_[end + 1].gapBefore) == 0 &&
               isOneOf(words_[end].lower, {"is", "works"}) && isOneOf(words_[end + 1].lower, {"better", "stronger"});
    }

    // "I'm just on Panvo Forte for now", "been still on Tarvex since": what somebody is only or
    // still on, until a time, is a remedy.
    bool remedyBeingOn(std::size_t start, std::size_t end) const {
        // "still on Orla for now" is who one relies on, "still on Tarvoville since" where one lives.
        if (words_[end - 1].possessive || start < 3 || personLikeRun(start, end) || townInRun(start, end)) return false;
        const std::size_t at = slotOpening(start);
        const auto* on = plainWordBefore(at);
        const auto* only = at >= 2 ? wordBefore(at, 2) : nullptr;
        const auto* who = at >= 3 ? wordBefore(at, 3) : nullptr;
        if (on == nullptr || *on != "on" || only == nullptr || who == nullptr || !isOneOf(*only, {"just", "only", "still"}) ||
            !isOneOf(*who, {"i'm", "i’m", "im", "he's", "she's", "was", "been", "is", "are", "we're", "they're", "am"}))
            return false;
        return pauseBefore(end) || isOneOf(words_[end].lower, {"for", "since", "now", "and", "till", "until"});
    }

    // Whether word k is a word of a people or a nationality.
    bool peoplesWordAt(std::size_t k) const {
        const auto* entry = evidenceAt(k).entry;
        return nationalities().contains(words_[k].base) || (entry != nullptr && entry->has(NameGazetteer::people));
    }

    // "being Tarvic and Pasvi", "our aunt is Velmari and our uncle is Tarvic", "she is Tarvic,
    // half Samoan": a word joined by "and" to a people's word, or said of somebody as a people's
    // word is said of another in the sentence, is a people too. "Her name is Orla" says who.
    bool peopleBesidePeople(std::size_t start, std::size_t end) const {
        if (end - start > 2 || words_[end - 1].possessive) return false;
        const std::size_t n = words_.size();
        const auto joinedPeople = [&](std::size_t k) {
            return k < n && words_[k].capitalised == words_[start].capitalised && tags_[k] == NLTag::otherWord &&
                   peoplesWordAt(k);
        };
        const bool closes = pauseBefore(end) || words_[end].lower == "and";
        // "being Tarvic and Pasvi we've got": a new clause after the pair closes it too.
        const bool clauseAfter = closes || isOneOf(words_[end].lower, {"we", "we've", "we're", "they", "i", "so", "but"});
        if (!givenNameInRun(start, end) && clauseAfter) {
            // Only "and" joins them: a comma sets apart who is spoken to ("my Tarvish, Orla").
            if (end + 1 < n && words_[end].lower == "and" && joinedPeople(end + 1)) return true;
            if (start >= 2 && words_[start - 1].lower == "and" && joinedPeople(start - 2)) return true;
        }
        // Said of somebody in parallel with a people's word.
        const auto predicated = [&](std::size_t k) {
            if (k == 0 || onlyMark(words_[k].gapBefore) != 0) return false;
            const auto& before = words_[k - 1];
            if (before.lower == "half") return true;
            if (k >= 2 && isOneOf(words_[k - 2].base, {"name", "surname", "called"})) return false;
            // "my uncle's Tavita" may be who he is, so a relative's "'s" is no "is" here.
            if (!isOneOf(before.lower, {"is", "am", "are", "i'm", "i’m", "we're"})) return false;
            // "My nan is Tavessa, my grandad is Samoan": what a relative is called, unless a people's word.
            return k == start ? !ownedKinBefore(k - 1) : true;
        };
        // Without capitals no comma closes the clause, and a new clause may follow straight on.
        // "My mum is Mele, my dad is Welsh" names her: a given name of the lists stays.
        if (givenNameInRun(start, end) || !(closes || (caseless_ && clauseAfter)) || !predicated(start)) return false;
        for (std::size_t k = 0; k < n; ++k)
            if ((k < start || k >= end) && tags_[k] == NLTag::otherWord && peoplesWordAt(k) && predicated(k)) return true;
        return false;
    }

    // "Tarvohealthline", "Brenncarelink": a word no list holds that joins an everyday word to
    // the last word of a service's or a scheme's name ("-line", "-link", "-care"). A given name
    // so made ("Madeline") is in the lists.
    bool serviceByItsShape(std::size_t start, std::size_t end) const {
        if (end != start + 1 || evidenceAt(start).entry != nullptr) return false;
        const auto& w = words_[start].base;
        for (const std::string_view tail : {std::string_view("line"), std::string_view("link"),
                                            std::string_view("care"), std::string_view("debt"),
                                            std::string_view("seeker"), std::string_view("works")}) {
            if (w.size() < tail.size() + 4 || !w.ends_with(tail)) continue;
            const auto* head = gazetteer_.findLowercased(w.substr(0, w.size() - tail.size()));
            if (head != nullptr && head->has(NameGazetteer::commonWord)) return true;
        }
        return false;
    }

    // "a Tarvadh copy", "linked with Tarvadh", "Velcomet 500 twice daily", "Tarvol Osteo for the
    // knees": a paper by its copy or what it is linked with, and a remedy by its strength and
    // how often it is taken, or by the part of the body or the complaint it is for. A given
    // name of the lists may be somebody a copy is sent to or something is for.
    bool paperOrDoseBySlot(std::size_t start, std::size_t end) const {
        if (words_[end - 1].possessive || givenNameInRun(start, end)) return false;
        const std::size_t n = words_.size();
        const auto* before = plainWordBefore(start);
        if (before != nullptr && (*before == "with" || *before == "to") && start >= 2 &&
            isOneOf(words_[start - 2].lower, {"linked", "link", "seeded"}))
            return true;
        if (end >= n || onlyMark(words_[end].gapBefore) != 0) return false;
        if (words_[end].lower == "copy" || words_[end].lower == "copies") return true;
        // A strength in digits, then how often: "500 twice daily", "40 before breakfast".
        if (!words_[end].text.empty() && words_[end].text[0] >= '0' && words_[end].text[0] <= '9') {
            for (std::size_t k = end + 1; k < n && k <= end + 3; ++k)
                if (isOneOf(words_[k].lower, {"daily", "twice", "thrice", "once", "mg", "weekly", "before", "after",
                                              "nightly", "od", "bd", "tds"}))
                    return true;
            return false;
        }
        if (words_[end].lower != "for" || end + 1 >= n) return false;
        std::size_t k = end + 1;
        if (isOneOf(words_[k].lower, {"the", "my", "his", "her", "your", "their", "our"}) && k + 1 < n) ++k;
        static const WordSet complaints = {"back", "knees", "knee", "pain", "stomach", "headache", "chest", "cough",
                                           "fever", "skin", "joints", "sugar", "pressure", "asthma", "malaria",
                                           "heartburn", "nerves", "sleep", "gout", "cramps"};
        return complaints.contains(words_[k].lower) && !words_[k].possessive && (k + 1 >= n || pauseBefore(k + 1) ||
                                                                                 isOneOf(words_[k + 1].lower, {"and", "plus", "since"}));
    }

    // Whether the text speaks of medicine: a word of a dose, of taking it, or of who gives it.
    bool speaksOfMedicine() const {
        for (const auto& word : words_)
            if (doseNouns().contains(word.base) || medicineVerbs().contains(word.base) ||
                isOneOf(word.base, {"doctor", "doc", "gp", "nurse", "pharmacist", "chemist", "pharmacy", "medicine",
                                    "medication", "surgery", "specialist", "clinic", "hospital"}))
                return true;
        return false;
    }
    // ---- end of things read by the slot of their kind -------------------------------------------

    bool placeSlotFor(std::size_t start, std::size_t end) const {
        const Word& last = words_[end - 1];
        // "round Tovi and me": one of the people named with the speaker.
        if (end + 1 < words_.size() && words_[end].lower == "and" && !pauseBefore(end) &&
            (words_[end + 1].lower == "me" || words_[end + 1].lower == "us"))
            return false;
        const std::string* after = last.possessive || pauseBefore(end) ? nullptr : wordAfter(end);
        const std::string* before = wordBefore(start);
        const bool listedTown = placeStrength(start, end) != Strength::none ||
                                (end - start == 1 && evidenceAt(start).entry != nullptr &&
                                 evidenceAt(start).entry->has(NameGazetteer::town));
        // "I'm a Corvale boy", "She's an Osk girl", "I be Tellow man": where one grew up.
        // A name ending as a plural is a team's or a family's ("a Tarrows man").
        if (after != nullptr && isOriginNoun(*after) && placeShaped(start, end, true) &&
            (listedTown || !last.base.ends_with('s'))) {
            if (before != nullptr && (*before == "a" || *before == "an" || *before == "be")) return true;
            if (listedTown && (start == 0 || words_[start].sentenceStart)) return true;
        }
        // "happened Marrin side", "the Tellow area", "the Osk market", "out Varra way".
        if (after != nullptr && (isPartOfTownNoun(*after) || *after == "way") && placeShaped(start, end, true) &&
            !words_[start].sentenceStart && !roleAfter(end + 1)) {
            if (*after != "way") return true;
            if (before != nullptr && (*before == "out" || *before == "over" || *before == "round")) return true;
        }
        // "round Tellow": "round" as "around" is said of places, and of times in a list of them
        // ("after Velkan, and round Tarvik"); a town the lists hold or a word after what stands
        // there ("a house round Tellow") is the place.
        if (before != nullptr && *before == "round" && !last.possessive && placeShaped(start, end, true) &&
            (listedTown || !timeAfterPreposition(start) ||
             (wordBefore(start, 2) != nullptr && *wordBefore(start, 2) != "and")))
            return true;
        // "Varra, Holt State" / "Varra, Holtshire": a town before its region or state.
        if (end < words_.size() && onlyMark(words_[end].gapBefore) == u',' && tags_[end] == NLTag::placeName &&
            placeShaped(start, end, false)) {
            std::size_t regionEnd = end + 1;
            while (regionEnd < words_.size() && tags_[regionEnd] == NLTag::placeName && joins(words_[regionEnd].gapBefore))
                ++regionEnd;
            const auto* region = evidenceAt(end).entry;
            static const WordSet regionKinds = {"state", "province", "region", "county", "district"};
            if ((regionEnd - end == 1 && region != nullptr && region->has(NameGazetteer::region)) ||
                (regionEnd - end == 2 && regionKinds.contains(words_[end + 1].base)))
                return true;
        }
        // "in Osk, no, sorry, it was Varra": put right after a place, or joined to one by "or".
        if (placeShaped(start, end, false) && correctsOrJoinsAPlace(start) && !actsAfter(end)) return true;
        // "Varra's where we stayed": a name that is where something happened.
        if (last.possessive && end - start == 1 && !pauseBefore(end) && wordAfter(end) != nullptr &&
            *wordAfter(end) == "where" && !someonesHomeBefore(start) && (placeShaped(start, end, false) || listedTown))
            return true;
        // "Varra, County Holt": the county or province a town is in, said after it.
        static const WordSet regionKindsFirst = {"county", "province", "parish", "district", "prefecture"};
        if (end - start >= 2 && start > 0 && regionKindsFirst.contains(words_[start].lower) &&
            onlyMark(words_[start].gapBefore) == u',' && tags_[start - 1] == NLTag::placeName &&
            placeShaped(start + 1, end, false))
            return true;
        if (!last.possessive && movedThroughPreposition(start) && placeShaped(start, end, false)) return true;
        return false;
    }

    // Whether the preposition before word `start` says where one is or was, or goes or came:
    // "in", "near", "outside", "around"; "from" after coming or being ("came from", "I'm from");
    // "to" after a move ("moved to", "out to") or after a place ("from Osk to Varra"). "At",
    // "with" and "for" are said of people as much, and so is "from" after what one is sent.
    bool movedThroughPreposition(std::size_t start) const {
        const auto* before = wordBefore(start);
        if (before == nullptr) return false;
        static const WordSet whereOneIs = {"in", "near", "outside"};
        const bool verbBefore =
            start >= 2 && !endsClause(words_[start - 1].gapBefore) && onlyMark(words_[start - 1].gapBefore) == 0;
        // "believes in Varra" is faith in a thing or a teaching; "V as in Varra" spells a letter.
        static const WordSet heldIn = {"believe", "believes", "believed", "believing", "interested", "faith", "trust",
                                       "as"};
        if (whereOneIs.contains(*before)) return !(verbBefore && heldIn.contains(words_[start - 2].lower));
        if ((*before != "from" && *before != "to") || !verbBefore) return false;
        const Word& verb = words_[start - 2];
        if (*before == "to" && tags_[start - 2] == NLTag::placeName) return true;
        static const WordSet comingFrom = {"come", "came", "comes", "coming", "moved", "migrated", "originally",
                                           "am", "is", "are", "was", "were", "travelled", "traveled", "flew",
                                           "drove", "shifted", "relocated"};
        static const WordSet goingTo = {"moved", "move", "moving", "shifted", "shifting", "relocated", "dispersed",
                                        "migrated", "travelled", "traveled", "flew", "drove", "out", "up", "down",
                                        "over", "back"};
        const bool contracted = verb.lower.ends_with("'m") || verb.lower.ends_with("'re") ||
                                verb.lower.ends_with("\u2019m") || verb.lower.ends_with("\u2019re");
        if (*before == "from") return (comingFrom.contains(verb.lower) || contracted) && !thingBefore(start - 2);
        return goingTo.contains(verb.lower);
    }

    // Whether what comes before the verb at `verb` is a thing, not someone: "it was from Tovi",
    // "the parcel came from Tovi" say who sent it. Someone's own ("my mum was from") and people
    // ("the family came from") stay where one comes from.
    bool thingBefore(std::size_t verb) const {
        if (verb == 0 || endsClause(words_[verb].gapBefore)) return false;
        const Word& subject = words_[verb - 1];
        if (subject.lower == "it" || subject.lower == "that" || subject.lower == "this" || subject.lower == "which")
            return true;
        if (verb < 2 || subject.capitalised || tags_[verb - 1] != NLTag::otherWord || isPersonPredicate(subject.lower) ||
            familyNouns().contains(subject.lower) || endsClause(subject.gapBefore))
            return false;
        const std::string& article = words_[verb - 2].lower;
        return article == "the" || article == "a" || article == "an" || article == "this" || article == "that";
    }

    // ---- Words of other tongues, things handed over and languages spoken ----
    // Speech mixes in the small words of the languages beside it ("okay lang", "asante sana",
    // "go klinik lah"), and names things by the slot they stand in ("gave me Velozin", "speaks
    // Tarvish and Omble"). None of these words names anybody.

    // The function words and discourse particles of Tagalog, Malay and Singlish, Swahili, Hindi
    // and Urdu, Nigerian Pidgin, te reo and Irish that no English word is spelled as.
    static bool isParticleOfAnotherTongue(const std::string& w) {
        static const WordSet words = {
            // Tagalog
            "lang", "po", "ang", "mga", "yung", "naman", "talaga", "kasi", "parang", "nga", "daw", "ko",
            "ano", "wala", "din", "rin", "ba", "kayo", "tayo", "natin", "namin",
            // Malay and Singlish
            "lah", "lor", "leh", "meh", "mah", "hor", "kena", "dah", "tak", "nak", "pun", "juga", "saja", "alamak",
            // Swahili
            "kidogo", "hata", "kwa", "hapana", "ndiyo", "kabisa", "bado", "pia",
            // Hindi and Urdu
            "hai", "hain", "ka", "ki", "ke", "mein", "nahi", "nahin", "aur", "bhi", "toh", "wala", "wali", "wale",
            "haan", "yaar", "accha", "acha",
            // Nigerian Pidgin
            "abeg", "wetin", "oya", "sef", "una", "dey", "wahala",
            // te reo and Irish
            "ngā", "agus", "dhuit"};
        return words.contains(w);
    }

    // Word k is such a particle as written: in lower case ("Mah, the police took it" calls on
    // somebody).
    bool particleOfAnotherTongueAt(std::size_t k) const {
        const auto& word = words_[k];
        return !word.possessive && (caseless_ || !word.capitalised) && isParticleOfAnotherTongue(word.lower);
    }

    // Of those, the ones said straight after a word ("okay po", "go klinik lah") and the ones said
    // before a noun ("mga bata"), never after or before a name by themselves; "ng" only beside
    // another word, as it is a surname too. A name may follow the first kind ("po, Jessa").
    bool particleBesideAt(std::size_t k, bool after) const {
        static const WordSet closing = {"po", "lah", "lor", "leh", "dhuit"};
        static const WordSet opening = {"mga", "yung", "ng", "ngā"};
        const auto& word = words_[k];
        return !word.possessive && (caseless_ || !word.capitalised) &&
               (after ? closing : opening).contains(word.lower);
    }

    // Whether a title, or the article Tagalog puts before a person ("ni", "kay"), stands straight
    // before word k: the slot of a person, whatever the word after is.
    bool titledAt(std::size_t k) const {
        if (k == 0 || onlyMark(words_[k].gapBefore) != 0) return false;
        const auto& before = words_[k - 1].base;
        return titles().contains(before) || before == "ni" || before == "kay";
    }

    // Whether any word of [start, end) is a given name of the lists.
    bool runHasGivenName(std::size_t start, std::size_t end) const {
        for (std::size_t x = start; x < end; ++x)
            if (!particleOfAnotherTongueAt(x) && nameLike(evidenceAt(x))) return true;
        return false;
    }

    // Whether any word of [start, end) is a town, region or country of the lists: a place the
    // later passes may read the code as.
    bool runHasListedPlace(std::size_t start, std::size_t end) const {
        for (std::size_t x = start; x < end; ++x) {
            const auto* entry = evidenceAt(x).entry;
            if (entry != nullptr &&
                (entry->has(NameGazetteer::town) || entry->has(NameGazetteer::region) || entry->has(NameGazetteer::country)))
                return true;
        }
        return false;
    }

    // "okay lang", "hata kidogo", "go klinik lah", "we're Ilocano po": a person's code over such
    // particles is none, and the particle at the end of a longer code leaves it ("Tavi kena"
    // keeps "Tavi"). Words with a particle straight beside them that no given name or place of
    // the lists or a title holds are no name either. "Maria po", "ni Tavi naman", "Dr Lang" and
    // "Maria Lang" stay; so do a surname said first ("yung ka voh") and a lone word the lists
    // know as a name after a relative's or a role's noun ("my landlord toh").
    void dropWordsOfAnotherTongue(std::size_t start, std::size_t end) {
        // "Aung Ko", "Van Hai": beside a given name of the lists, such a word is one of the name.
        if (titledAt(start) || runHasGivenName(start, end)) return;
        // A particle opens the code only before a small word ("ko the"); before a word of the name it
        // is a surname said first.
        std::size_t first = start;
        while (first + 1 < end && particleOfAnotherTongueAt(first) &&
               (isFunctionWord(words_[first + 1].lower) || isDeterminer(words_[first + 1].lower) ||
                words_[first + 1].lower == "the"))
            tags_[first++] = NLTag::otherWord;
        if (first > start) return;
        std::size_t last = end;
        while (last > start && particleOfAnotherTongueAt(last - 1)) --last;
        if (last == start && end == start + 1 && start > 1 && ownerWords().contains(words_[start - 2].lower) &&
            saysWhoSomebodyIs(start - 1) && nameLike(evidenceAt(start)))
            return;
        for (std::size_t x = last; x < end; ++x) tags_[x] = NLTag::otherWord;
        if (last < end) return;
        const bool before = first > 0 && onlyMark(words_[first].gapBefore) == 0 && particleBesideAt(first - 1, false);
        // In writing, a capital before "po" or "lah" still marks a name ("salamat, Tavi po").
        const bool after = last < words_.size() && onlyMark(words_[last].gapBefore) == 0 &&
                           (caseless_ || !words_[first].capitalised) && particleBesideAt(last, true);
        if ((before || after) && !runHasListedPlace(first, last))
            for (std::size_t x = first; x < last; ++x) tags_[x] = NLTag::otherWord;
    }

    // "gave me Velozin", "she sells Korvamalt and", "prescribed him Tavodex": without capitals,
    // the thing given, sold or prescribed after the one it went to. "gave me Maria's number" and
    // a given name of the lists stay as they are.
    bool caselessThingGiven(std::size_t start, std::size_t end) const {
        if (!caseless_ || start < 1 || words_[end - 1].possessive || runHasGivenName(start, end)) return false;
        static const WordSet giving = {"gave", "give", "gives", "giving", "prescribed", "prescribe", "prescribes"};
        static const WordSet selling = {"sells", "sell", "selling", "drinking", "drink", "drinks", "drank"};
        static const WordSet receivers = {"me", "us", "him", "her", "them", "you"};
        const auto& before = words_[start - 1].lower;
        if (selling.contains(before)) return true;
        return receivers.contains(before) && start >= 2 && giving.contains(words_[start - 2].lower);
    }

    // "speaks Tarvish and Omble", "only speaks Velmic": what is spoken straight after the verb is a
    // language. "speak to Ana" and "speaks with Ana" put a word between.
    bool languageSpoken(std::size_t start) const {
        static const WordSet speaking = {"speak", "speaks", "spoke", "speaking", "spoken"};
        for (std::size_t k = start; k > 0 && k + 6 > start; --k) {
            const auto mark = onlyMark(words_[k].gapBefore);
            if (mark != 0 && mark != u',') return false;
            const auto& w = words_[k - 1].lower;
            // "after I spoke, Tavi stood up": a comma closes the verb's clause.
            if (speaking.contains(w)) return mark == 0;
            // "speaks of Tavi" is about somebody; "a bit of Omble" is a language.
            if (w == "of" && !(k >= 2 && words_[k - 2].lower == "bit")) return false;
            // Other languages listed before this one: "speak Tarvish and Omble".
            if (!(w == "and" || w == "or" || w == "a" || w == "bit" || w == "of" || w == "little" || w == "some" ||
                  w == "only" || w == "fluent" || tags_[k - 1] == NLTag::personalName || nationalities().contains(w)))
                return false;
        }
        return false;
    }

    // "PC Tavell", "the judge, Justice Orumbe", "Korde saheb": a title read as the first
    // word of a person's code, or an honorific said after the name as its last, stays outside the
    // code. Only in longer codes: said alone, the word may be the name. "Justice" is a given name
    // too ("called Justice Owiredu"), and a title only after the judge or the court's words.
    void dropTitlesAtEdgesOfNames(std::size_t start, std::size_t& end) {
        static const WordSet before = {"pc", "wpc", "pcso"};
        static const WordSet after = {"saheb", "sahib", "sahab", "bhai", "bhaiya", "didi"};
        if (end - start < 2) return;
        const auto& first = words_[start].lower;
        // "before Justice Orumbe arrived": there "before" opens a clause and Justice is the person.
        const auto& said = start > 0 ? words_[start - 1].lower : first;
        const bool justice = first == "justice" && start > 0 &&
                             (isOneOf(said, {"judge", "honourable", "hon", "chief"}) ||
                              (said == "before" && !goesOnAsPerson(end)));
        if ((before.contains(first) || justice) && !words_[start].possessive) tags_[start] = NLTag::otherWord;
        if (after.contains(words_[end - 1].lower) && end - 1 > start) tags_[--end] = NLTag::otherWord;
    }

    // Calls act(start, end) on each run of words coded as a person from word `from` on; act may
    // recode the run's words, and the walk goes on after the run.
    template <typename Act>
    void forEachPersonRun(std::size_t from, Act&& act) {
        forEachRun([](NLTag tag) { return tag == NLTag::personalName; },
                   [&](std::size_t start, std::size_t end) {
                       act(start, end);
                       return end;
                   },
                   from);
    }

    // "orla dash velk at tovimail dot net, the dash goes between Orla and Velk": the words of a
    // spoken e-mail address said again after it, to spell or explain it, are the address's, which
    // its own rules read, and no person's code. A name said before the address ("I'm Orla Velk,
    // and my e-mail is orla dot velk at") or in it stays the person's.
    void dropWordsOfSpokenAddresses() {
        const std::size_t n = words_.size();
        const auto joiner = [this](std::size_t k) {
            const auto& w = words_[k].lower;
            return w == "dot" || w == "underscore" || w == "dash" || w == "hyphen";
        };
        const auto numberish = [this](std::size_t k) {
            const auto& w = words_[k].lower;
            return isNumberWord(w) || w.size() == 1 || (!w.empty() && w[0] >= '0' && w[0] <= '9') ||
                   w.find('-') != std::string::npos;
        };
        std::vector<std::pair<std::size_t, std::size_t>> addresses;
        WordSet said;
        for (std::size_t j = 1; j + 2 < n; ++j) {
            if (words_[j].lower != "at" || endsClause(words_[j].gapBefore)) continue;
            if (!(words_[j + 2].lower == "dot" || (j + 3 < n && words_[j + 3].lower == "dot"))) continue;
            std::size_t start = j;
            for (std::size_t k = j; k > 0 && k + 9 > j; --k) {
                const std::size_t w = k - 1;
                if (endsClause(words_[k].gapBefore) && w + 1 != j) break;
                if (!(w + 1 == j || joiner(w) || joiner(w + 1) || numberish(w + 1))) break;
                start = w;
            }
            if (start == j) continue;
            std::size_t end = j + 2;
            while (end + 1 < n && words_[end].lower == "dot" && !endsClause(words_[end + 1].gapBefore)) end += 2;
            if (end > n) end = n;
            for (std::size_t k = start; k < end; ++k)
                if (!joiner(k) && k != j) said.insert(words_[k].base);
            addresses.emplace_back(start, end);
            j = end;
        }
        if (addresses.empty()) return;
        forEachPersonRun(addresses.front().first, [&](std::size_t start, std::size_t end) {
            // "dot au karimi": a code running on from the address's end is read from there.
            std::size_t from = start;
            for (const auto& [first, last] : addresses)
                if (from >= first && from < last) from = last;
            bool after = false;
            for (const auto& address : addresses) after = after || from >= address.second;
            if (from >= end || !after) return;
            // "and Orla will send it on": a name that goes on to do something is the person.
            bool all = !goesOnAsPerson(end);
            for (std::size_t x = from; x < end && all; ++x) all = said.contains(words_[x].base);
            if (all)
                for (std::size_t x = from; x < end; ++x) tags_[x] = NLTag::otherWord;
        });
    }

    // Whether the word at k goes on from a name before it as that person's doing: a pronoun
    // taking the person up, a person's verb, a verb in the past or a modal ("Tavi will").
    bool goesOnAsPerson(std::size_t k) const {
        if (k >= words_.size()) return false;
        const auto& w = words_[k].lower;
        return takesUpPersonAt(k) || pastVerb(k) ||
               isOneOf(w, {"will", "would", "can", "could", "should", "must", "said", "says", "told"});
    }

    // "she'd make us", "the officer who'd been", "you'll be": without capitals, a pronoun and its
    // contraction stand for somebody and name nobody. "Shed" and "Youll" are other words.
    bool pronounWithContraction(std::size_t start, std::size_t end) const {
        if (end != start + 1) return false;
        static const WordSet pronouns = {"i", "you", "he", "she", "it", "we", "they", "who", "that", "there", "dat",
                                         "dem", "what", "him", "her", "them", "us", "me"};
        const auto& w = words_[start].lower;
        if (!caseless_ && words_[start].capitalised && !words_[start].sentenceStart) return false;
        const auto at = w.find_first_of("'\xE2");
        return pronouns.contains(at == std::string::npos ? w : w.substr(0, at));
    }

    void dropWordsNamingNobodyBySlotAndTongue() {
        forEachPersonRun(0, [this](std::size_t start, std::size_t end) {
            dropTitlesAtEdgesOfNames(start, end);
            dropWordsOfAnotherTongue(start, end);
            if (tags_[start] != NLTag::personalName) return;
            if (caselessThingGiven(start, end) || pronounWithContraction(start, end) ||
                (!words_[end - 1].possessive && languageSpoken(start) && !titledAt(start) &&
                 !runHasGivenName(start, end)))
                for (std::size_t x = start; x < end; ++x) tags_[x] = NLTag::otherWord;
        });
        dropWordsOfSpokenAddresses();
    }

    // ---- Everyday words as given names, read by the slot they stand in (no capitals) ----
    //
    // Without capitals a given name that is also an everyday word ("hope", "sunday", "gift") is
    // left a word unless its slot says a person, and the passes that drop names said as words
    // elsewhere in the text take it back. These run last and read only slots that leave no other
    // reading: straight before a surname found, and after an owner's relative closed as a name
    // is.
    void readCaselessEverydayNamesBySlot() {
        const std::size_t n = words_.size();
        for (std::size_t i = n; i-- > 0;)
            if (everydayGivenNameBeforeSurname(i)) tags_[i] = NLTag::personalName;
        for (std::size_t i = 2; i < n; ++i)
            if (everydayNameAfterOwnedKin(i)) tags_[i] = NLTag::personalName;
        readEverydayNamesListedAfterOwnedKin();
    }

    // Whether the word before k reads the word at k as a verb ("we trust", "to chase", "will
    // hope") or, for a day or a month, as a time ("on sunday", "every monday", "in june").
    bool everydayWordReadingBefore(std::size_t k) const {
        if (k == 0 || endsClause(words_[k].gapBefore)) return false;
        static const WordSet verbOpeners = {"i", "we", "you", "they", "to", "will", "would", "can", "could",
                                            "should", "must", "might", "may", "don't", "dont", "didn't", "didnt",
                                            "not", "also", "just", "never", "always", "and", "or"};
        static const WordSet timeOpeners = {"on", "last", "next", "each", "since", "until", "till", "by",
                                            "from", "in", "of", "before", "after", "during", "early", "late",
                                            "mid", "through"};
        const auto& before = words_[k - 1].lower;
        if (verbOpeners.contains(before)) return true;
        const auto& w = words_[k].base;
        return (weekdays().contains(w) || isMonthName(w)) && timeOpeners.contains(before);
    }

    // "with velour okandu", "it was bounty tesfaye who": a word the name lists hold, however
    // everyday, straight before a surname read already that is no ordinary word, is the surname's
    // given name, unless an article, an owner or a subject makes it a thing or a verb.
    bool everydayGivenNameBeforeSurname(std::size_t i) const {
        if (i == 0 || i + 1 >= words_.size() || tags_[i] != NLTag::otherWord || tags_[i + 1] != NLTag::personalName)
            return false;
        const auto& w = words_[i];
        const auto& next = words_[i + 1];
        // A day before a surname is a given name as often as the other words ("sunday okandu"):
        // the lists that keep days from names do not hold here, the word before still does.
        const bool day = weekdays().contains(w.base);
        if (w.possessive || onlyMark(next.gapBefore) != 0 || next.gapBefore.empty() ||
            !plainNameWord(i) || (!day && isNonName(w.base)) || followsArticleOrOwner(i) ||
            everydayWordReadingBefore(i) || isTitle(i) || saysWhoSomebodyIs(i) ||
            !(day ? !verbInNameSlot(i) : freeForOrdinaryName(i)) || !everydayNameOpenerBefore(i))
            return false;
        const auto& e = evidenceAt(i);
        if (!nameLike(e) || (!day && e.nonName) || e.people) return false;
        // The name after: one to three words read as a person's, each no ordinary word ("tan
        // wei lin" puts the family name first); "is velmor tesk marine services", a run going on
        // into a body's name, is that body's.
        std::size_t end = i + 1;
        while (end < words_.size() && end < i + 4 && tags_[end] == NLTag::personalName) {
            const auto& part = evidenceAt(end);
            if (part.nonName || part.common || part.people || words_[end].base.size() < 3 ||
                !(part.person || (part.unknown && words_[end].base.size() >= 5)))
                return false;
            if (words_[end++].possessive) break;
        }
        // A lone surname of three letters is as often a particle ("one word lor").
        if (end == i + 2 && next.base.size() < 4) return false;
        if (end < words_.size() && tags_[end] != NLTag::otherWord) return false;
        for (std::size_t m = end; m < words_.size() && m < end + 2; ++m)
            if (isBusinessWord(words_[m].base)) return false;
        return true;
    }

    // Whether the word before k opens the slot of a person's whole name: a relative's or a role's
    // noun ("my landlord x y"), a title ("chief x y"), or a word somebody is named after ("with",
    // "one", "tell", "was", "so").
    bool everydayNameOpenerBefore(std::size_t k) const {
        static const WordSet openers = {"with", "one", "tell", "ask", "asked", "told", "was", "is", "so", "met"};
        const auto& before = words_[k - 1];
        if (before.possessive) return false;
        // "left velbury bounty okandu helped us": after a place read, when the person's verb follows.
        if (tags_[k - 1] == NLTag::placeName && k + 2 < words_.size() && (takesUpPersonAt(k + 2) || pastVerb(k + 2)))
            return true;
        return openers.contains(before.lower) || saysWhoSomebodyIs(k - 1) || isTitle(k - 1) || ownedKinBefore(k);
    }

    // Whether the word before k is a relatives' noun in the plural ("nieces", "children").
    bool pluralKinBefore(std::size_t k) const {
        const auto& kin = words_[k - 1].base;
        return (kin.ends_with('s') && !kin.ends_with("ss")) || kin == "children";
    }

    // "my nieces velour bounty and clover we", "our boys hale and stormy they": after an owner's
    // relatives in the plural, two to four words the name lists hold, the last after "and", then
    // "we", "they" or a verb of theirs, are the relatives' names.
    void readEverydayNamesListedAfterOwnedKin() {
        const std::size_t n = words_.size();
        const auto member = [&](std::size_t k) {
            if (tags_[k] == NLTag::placeName || tags_[k] == NLTag::organizationName || words_[k].possessive ||
                onlyMark(words_[k].gapBefore) != 0 || !plainNameWord(k) || !freeForOrdinaryName(k))
                return false;
            const auto& e = evidenceAt(k);
            return tags_[k] == NLTag::personalName || (nameLike(e) && !e.people && !e.nonName);
        };
        for (std::size_t i = 2; i + 3 < n; ++i) {
            if (!pluralKinBefore(i) || !ownedKinBefore(i)) continue;
            std::size_t end = i;
            while (end < n && end < i + 4 && member(end)) ++end;
            if (end == i || end + 1 >= n || words_[end].lower != "and" || !member(end + 1)) continue;
            const std::size_t after = end + 2;
            if (after >= n) continue;
            const auto& then = words_[after].lower;
            if (!(then == "we" || then == "they" || takesUpPersonAt(after))) continue;
            // Two everyday words joined by "and" are as often what the relatives do or have
            // ("our kids joy and peace they bring", "my sons hope and pray we"): a pair reads
            // as names only when one of them is read as a name already or is no everyday word.
            const auto everyday = [&](std::size_t k) { return tags_[k] != NLTag::personalName && evidenceAt(k).common; };
            if (end == i + 1 && everyday(i) && everyday(end + 1)) continue;
            for (std::size_t m = i; m < end; ++m) tags_[m] = NLTag::personalName;
            tags_[end + 1] = NLTag::personalName;
            i = after;
        }
    }

    // "my cousin velour and i", "her nephew bounty is": a word the name lists hold, however
    // everyday, straight after an owner's relative and closed as a name is (a person's verb,
    // "are" or "were", or "and" before another person), is the relative's name. A verb, an adverb or a
    // word of time in the slot stays a word ("my sister works", "my son always").
    bool everydayNameAfterOwnedKin(std::size_t k) const {
        if (tags_[k] != NLTag::otherWord || onlyMark(words_[k].gapBefore) != 0 || !ownedKinBefore(k) ||
            words_[k - 1].base == "da" || !plainNameWord(k) || !freeForOrdinaryName(k) ||
            wordsAfterKinNames().contains(words_[k].lower))
            return false;
        const auto& e = evidenceAt(k);
        if (!nameLike(e) || e.people || e.nonName || isMotionParticle(words_[k].base)) return false;
        // The end of the text closes a thing owned as well ("my cousin's place").
        const std::size_t n = words_.size();
        if (k + 1 >= n || endsClause(words_[k + 1].gapBefore)) return false;
        // After relatives in the plural the word is as often their verb or how they are ("my
        // sons hope we", "our kids lucky and happy they"): one name alone there needs "and"
        // before another name read already.
        if (pluralKinBefore(k))
            return k + 2 < n && words_[k + 1].lower == "and" && tags_[k + 2] == NLTag::personalName;
        // "and" closes the name before an owner, "i", "the", an adverb, a name read, or a word
        // the person's verb closes ("our kids lucky and tj stay"); before any other word it may
        // join two verbs ("my sons hope and pray for").
        if (k + 2 < n && words_[k + 1].lower == "and") {
            const auto& then = words_[k + 2].lower;
            return ownerWords().contains(then) || then == "i" || then == "me" || then == "the" || isAdverb(then) ||
                   (then.size() > 5 && then.ends_with("ly")) || tags_[k + 2] == NLTag::personalName ||
                   (!verbInNameSlot(k + 2) && k + 3 < n && closesCaselessName(k + 3));
        }
        return words_[k].possessive || closesCaselessName(k + 1) || words_[k + 1].lower == "are" ||
               words_[k + 1].lower == "were";
    }

    // ---- Holy names, conditions named after somebody, and set phrases of speech ----
    //
    // Words that are names elsewhere and here name nobody: a condition, test or device called
    // after whoever described it ("it's Tarvel's", "the Oskin body kind", "had Velmo Brask
    // surgery"), a holy name chanted, praised or given its honorific, the set phrases of faith,
    // blessing and saying ("Praise the Lord", "Peeping Tom"), and a verb or a modal opening what
    // is said ("Stay with me", "Will you ..."). This pass comes last, so no later pass takes the
    // words back as names.
    void dropHolyConditionAndFormulaWords() {
        forEachPersonRun(0, [&](std::size_t start, std::size_t end) {
            if (insideSetPhrase(start, end) || holyNameChantedOrHonoured(start, end) ||
                conditionNamedAfterSomebody(start, end) || speechOpenedByVerbOrModal(start, end) ||
                greetingSaidAlone(start, end) || graceSaid(start, end) || setPhraseSaidShort(start, end))
                for (std::size_t x = start; x < end; ++x) tags_[x] = NLTag::otherWord;
        });
    }

    // "Goodbar, that's what he said, Goodbar with your exams": the same word opening a sentence
    // alone before a pause (none is written without capitals), and opening a set phrase later
    // in the text, is the phrase said short.
    bool setPhraseSaidShort(std::size_t start, std::size_t end) const {
        // Without capitals no word is marked as opening a sentence: the text's first word is.
        if (end != start + 1 || words_[start].possessive ||
            !(caseless_ ? start == 0 : words_[start].sentenceStart && pauseBefore(end)))
            return false;
        for (std::size_t k = end; k < words_.size(); ++k)
            if (words_[k].lower == words_[start].lower && insideSetPhrase(k, k + 1)) return true;
        return false;
    }

    // Set phrases of faith, blessing, greeting and saying whose words the name lists hold: an
    // oath, a prayer's opening, a chant, a wish, and the names that stand for anybody.
    static const std::vector<std::vector<std::string_view>>& setPhrases() {
        static const std::vector<std::vector<std::string_view>> phrases = {
            {"jesus", "mary", "and", "joseph"}, {"praise", "jesus"}, {"praise", "god"}, {"praise", "the", "lord"},
            {"praise", "allah"}, {"praise", "be"}, {"thank", "jesus"}, {"glory", "be"}, {"glory", "to", "god"},
            {"hail", "mary"}, {"holy", "mary"}, {"mother", "mary"}, {"sweet", "jesus"}, {"mother", "of", "god"},
            {"allahu", "akbar"}, {"ya", "allah"}, {"allah", "have", "mercy"}, {"lord", "have", "mercy"},
            {"sat", "sri", "akal"}, {"jai", "mata", "di"}, {"jai", "shri", "ram"}, {"jai", "shree", "ram"},
            {"jai", "hanuman"}, {"jai", "mahakal"}, {"om", "namah", "shivaya"}, {"hare", "krishna"},
            {"hare", "rama"}, {"ram", "ram"}, {"radhe", "radhe"}, {"jai", "jinendra"}, {"wahe", "guru"},
            {"ay", "dios"}, {"dios", "mío"}, {"dios", "mio"}, {"madre", "de", "dios"}, {"por", "dios"},
            {"grace", "be", "with", "you"}, {"peace", "be", "with", "you"}, {"god", "willing"}, {"god", "forbid"},
            {"god", "bless"}, {"goodluck", "with"}, {"good", "luck", "with"}, {"sweet", "as"},
            {"happy", "birthday"}, {"happy", "anniversary"}, {"happy", "married", "life"}, {"happy", "new", "year"},
            {"happy", "holidays"}, {"merry", "christmas"}, {"asante", "sana"}, {"pole", "sana"}, {"dia", "dhuit"},
            {"dia", "duit"}, {"ka", "pai"}, {"kia", "ora"}, {"bhagwan", "ki", "kasam"}, {"khuda", "ki", "kasam"},
            {"shukar", "alhamdulillah"}, {"ano", "ba", "yan"}, {"wah", "lau"}, {"fair", "dinkum"},
            {"mercy", "mercy"}, {"shanti", "shanti"}, {"aki", "ya", "mungu"}, {"mami", "wata"}, {"mammy", "wata"},
            {"lady", "of", "guadalupe"}, {"bless", "her"}, {"bless", "him"}, {"bless", "them"}, {"bless", "you"},
            {"no", "gree"}, {"no", "sabi"}, {"rudi", "kesho"},
            {"lady", "of", "lourdes"}, {"lady", "of", "fatima"},
            {"peeping", "tom"}, {"joe", "bloggs"}, {"joe", "public"}, {"joe", "blow"}, {"joe", "soap"},
            {"fred", "bloggs"}, {"john", "doe"}, {"jane", "doe"}, {"john", "q", "public"}, {"average", "joe"},
            {"plain", "jane"}, {"happy", "as", "larry"}, {"robbing", "peter", "to", "pay", "paul"},
            {"rob", "peter", "to", "pay", "paul"}, {"bob's", "your", "uncle"}, {"tom", "dick", "and", "harry"},
            {"tom", "dick", "or", "harry"}, {"nosy", "parker"}, {"nosey", "parker"}, {"doubting", "thomas"},
            {"smart", "alec"}, {"jack", "the", "lad"}, {"johnny", "just", "come"}, {"even", "stevens"},
            {"say", "jack", "robinson"}, {"lazy", "susan"}, {"bloody", "mary"}, {"johnny", "come", "lately"},
        };
        return phrases;
    }

    // "that's our pride, Akwaaba": a greeting that also opens the names of firms and places
    // ("Akwaaba Clinic"), so no list of non-names holds it, is none read as a person alone.
    bool greetingSaidAlone(std::size_t start, std::size_t end) const {
        return end == start + 1 && !words_[start].possessive && words_[start].base == "akwaaba";
    }

    // "we say Grace, then we eat": the prayer before a meal is said, and then a pause or
    // "before" closes it; "I'd say Grace knows best" goes on to what Grace does.
    bool graceSaid(std::size_t start, std::size_t end) const {
        if (end != start + 1 || words_[start].base != "grace" || words_[start].possessive) return false;
        const auto* before = plainWordBefore(start);
        if (before == nullptr || !isOneOf(*before, {"say", "said", "says", "saying"})) return false;
        return (!caseless_ && pauseBefore(end)) || (end < words_.size() && isOneOf(words_[end].lower, {"before", "after"}));
    }

    // Whether words [start, end) lie inside one of the set phrases, said with nothing but
    // spaces, commas or hyphens between its words.
    bool insideSetPhrase(std::size_t start, std::size_t end) const {
        const auto& first = words_[start].lower;
        for (const auto& phrase : setPhrases()) {
            for (std::size_t p = 0; p < phrase.size() && p <= start; ++p) {
                if (phrase[p] != first) continue;
                const std::size_t from = start - p;
                const std::size_t to = from + phrase.size();
                if (to < end || to > words_.size()) continue;
                bool same = true;
                for (std::size_t k = from; k < to && same; ++k)
                    same = words_[k].lower == phrase[k - from] && (k == from || !endsClause(words_[k].gapBefore));
                if (same && !setPhraseNamesSomebody(phrase, from, to)) return true;
            }
        }
        return false;
    }

    // "my aunt Ezi Ezi came", "Ezi, Ezi, come and eat", "bless her sister came", "Goodluck with
    // his brother came": a word said twice after a relative or with a pause between, and a
    // phrase going on to a relative or to another's company, name somebody.
    bool setPhraseNamesSomebody(const std::vector<std::string_view>& phrase, std::size_t from, std::size_t to) const {
        if (phrase.size() == 2 && phrase[0] == phrase[1]) {
            if (!caseless_ && onlyMark(words_[from + 1].gapBefore) != 0) return true;
            if (const auto* before = plainWordBefore(from); before != nullptr && personNouns().contains(*before))
                return true;
        }
        if (ownerBeforePersonNoun(to - 1)) return true;
        return phrase.back() == "with" && to < words_.size() && isOneOf(words_[to].lower, {"his", "her", "their"});
    }

    // Whether word k is an owner's word or "her" before a relative or a role ("her sister",
    // "my cousin"), so that what comes before it opens who somebody is.
    bool ownerBeforePersonNoun(std::size_t k) const {
        return k + 1 < words_.size() && ownerWords().contains(words_[k].lower) && personNouns().contains(words_[k + 1].base) &&
               !words_[k + 1].possessive;
    }

    // "Hare Velu, Hare Velu", "Velu Velu" (with a holy name), "Ganesha", "Durga Ma", "Hanuman
    // ji's name": a holy name chanted twice over, one that is no person's name, or one with the
    // honorific a god is given.
    bool holyNameChantedOrHonoured(std::size_t start, std::size_t end) const {
        static const WordSet holy = {"jesus", "christ", "allah", "krishna", "rama", "ram", "radhe", "hari",
                                     "govinda", "shiva", "shiv", "hanuman", "ganesh", "ganesha", "ganpati",
                                     "ganapati", "durga", "kali", "mahadev", "waheguru", "hare", "vitthal",
                                     "saraswati", "vishnu", "jehovah", "yahweh", "hallelujah"};
        // Holy names no one is called by.
        static const WordSet godsOnly = {"hanuman", "hanumanji", "ganesha", "ganpati", "ganapati", "mahadev",
                                         "thakurji", "waheguru", "jehovah", "yahweh", "bhagwan", "mahakal"};
        static const WordSet honorifics = {"ji", "ma", "maa", "mata", "mai", "baba", "devi", "bhagwan", "prabhu"};
        bool anyHoly = false;
        for (std::size_t x = start; x < end; ++x) anyHoly = anyHoly || holy.contains(words_[x].base);
        // Said twice inside the run, or the run said again straight after or before it.
        const std::size_t size = end - start;
        const auto repeats = [&](std::size_t a, std::size_t b, std::size_t n) {
            if (b + n > words_.size()) return false;
            for (std::size_t k = 0; k < n; ++k)
                if (words_[a + k].base != words_[b + k].base) return false;
            return true;
        };
        // One word said twice is a chant only straight after itself, and not after a relative:
        // "Velu, Velu, come and eat" and "my uncle Velu Velu" call somebody.
        const auto chantedPair = [&](std::size_t a, std::size_t b) {
            if (size > 1) return !endsClause(words_[b].gapBefore);
            const auto* before = plainWordBefore(a);
            return (caseless_ || onlyMark(words_[b].gapBefore) == 0) &&
                   !(before != nullptr && personNouns().contains(*before));
        };
        if (anyHoly) {
            if (size % 2 == 0 && repeats(start, start + size / 2, size / 2)) return true;
            if (repeats(start, end, size) && chantedPair(start, end)) return true;
            if (start >= size && repeats(start - size, start, size) && chantedPair(start - size, start)) return true;
        }
        if (size == 1 && godsOnly.contains(words_[start].base)) return true;
        // The honorific inside the run or straight after it.
        const std::size_t last = end < words_.size() && onlyMark(words_[end].gapBefore) == 0 &&
                                         honorifics.contains(words_[end].base)
                                     ? end
                                     : end - 1;
        if (last == start || !honorifics.contains(words_[last].base)) return false;
        static const WordSet honoured = {"hanuman", "ganesha", "ganpati", "mahadev", "santoshi", "vaishno", "sherawali"};
        // Holy names people are called by too take "ji", "devi" and "baba" as anybody does ("Velu
        // ji lent us money", "Sarita Devi"), and any honorific after a relative or "called": only
        // a god's own honorific, with no cue of a person before, marks the god.
        static const WordSet honouredAndGiven = {"durga", "ganesh", "shiv", "shiva", "kali", "saraswati", "vishnu"};
        static const WordSet godsHonorifics = {"ma", "maa", "mata", "mai", "bhagwan", "prabhu"};
        const auto* before = plainWordBefore(start);
        if (before != nullptr && isPersonCueBefore(*before)) return false;
        const auto& name = words_[last - 1].base;
        return honoured.contains(name) || (honouredAndGiven.contains(name) && godsHonorifics.contains(words_[last].base));
    }

    // Whether the sentence around [start, end) speaks of care: the words aboutCare knows, or a
    // specialist, a condition or an operation by its ending ("neurologist", "arthritis").
    bool sentenceAboutCare(std::size_t start, std::size_t end) const {
        if (aboutCare(start, end)) return true;
        static constexpr std::string_view endings[] = {"ologist", "ologists", "ician", "itis", "osis", "ectomy",
                                                       "oscopy", "therapy", "chemo", "syndrome", "disease"};
        std::size_t from = start;
        while (from > 0 && !(words_[from].sentenceStart && endsClause(words_[from].gapBefore))) --from;
        for (std::size_t m = from; m < words_.size() && m < end + 20; ++m) {
            if (m > end && words_[m].sentenceStart && endsClause(words_[m].gapBefore)) break;
            if (m >= start && m < end) continue;
            for (const auto ending : endings)
                if (words_[m].lower.ends_with(ending)) return true;
        }
        return false;
    }

    // "had Velmo Brask surgery", "the Oskin body kind", "it is Tarsu arteritis", "it's not
    // Tarvel's at all", "the Tarvel's thing", "more like Orvik-Palsen, which": a name before the
    // noun of a condition, an operation, a device or a test, or one standing alone as what
    // somebody has where the sentence speaks of care, is the condition's eponym. A title keeps the
    // doctor ("Dr Tarvel at the clinic"), and so does a given name speech writes often ("it's
    // Mark's").
    bool conditionNamedAfterSomebody(std::size_t start, std::size_t end) const {
        if (titleBefore(start) || titledAt(start) || isTitle(start)) return false;
        const auto& last = words_[end - 1];
        // "Velks' disease": a plural's apostrophe may stand apart from its word, in the gap after.
        const char16_t markAfter = end < words_.size() ? onlyMark(words_[end].gapBefore) : 0;
        const bool apostropheAfter = (markAfter == u'\'' || markAfter == u'\u2019') && last.lower.ends_with('s');
        const bool possessive = last.possessive || apostropheAfter;
        if (end < words_.size() && (markAfter == 0 || apostropheAfter) && !words_[end].capitalised) {
            const auto& after = words_[end].lower;
            static const WordSet conditions = {"disease", "syndrome", "palsy", "disorder"};
            if (conditions.contains(after) || isConditionWord(after)) return true;
            // A device, an operation or a test is somebody's too ("Ana's test"): without the
            // possessive, after what is had or done, an article or an owner.
            static const WordSet things = {"surgery", "procedure", "body", "catheter", "sign", "test", "scale",
                                           "manoeuvre", "maneuver", "operation", "repair", "splint"};
            static const WordSet having = {"the", "a", "an", "had", "has", "have", "having", "got", "need", "needs",
                                           "needed", "get", "for", "with", "my", "his", "her", "their", "our", "your"};
            const auto* before = plainWordBefore(start);
            if (!possessive && things.contains(after) && before != nullptr && having.contains(*before))
                return true;
        }
        // Alone: one possessive word, or names joined by hyphens ("Orvik-Palsen"); without
        // capitals only the second of the pair may have been read as a name.
        const auto& text = words_[start].text;
        const auto inner = text.find('-');
        const std::size_t first = caseless_ && end == start + 1 && start > 0 && isBareHyphen(words_[start].gapBefore)
                                      ? start - 1
                                      : start;
        const bool hyphened =
            !possessive &&
            ((end == start + 1 && inner != std::string::npos && inner > 0 && inner + 1 < text.size()) ||
             (end > start + 1 && isBareHyphen(words_[end - 1].gapBefore)) || first < start);
        if (!((end == start + 1 && possessive) || hyphened)) return false;
        static const WordSet goingOn = {"thing", "kind", "type", "too", "not", "again", "one", "flare", "is", "was",
                                        "got", "gets", "has", "then", "at", "all", "eh", "just"};
        if (!(pauseBefore(end) || apostropheAfter || isFunctionWord(words_[end].lower) || goingOn.contains(words_[end].lower) ||
              hesitations().contains(words_[end].lower)))
            return false;
        const auto& e = evidenceAt(first);
        if (e.entry != nullptr && e.entry->has(NameGazetteer::spokenCapitalised) && e.entry->spokenCount >= 200)
            return false;
        if (hyphened && nameLike(e)) return false;
        // What comes before: having, being, saying, calling, an article or "and" after another.
        static const WordSet fillers = {"um", "uh", "er", "just", "actually", "probably", "maybe", "definitely",
                                        "more", "same", "only", "not", "also", "really"};
        static const WordSet slot = {"it's", "it’s", "its", "is", "was", "has", "had", "have", "having", "got",
                                     "with", "for", "said", "says", "call", "called", "like", "reckons", "thinks",
                                     "diagnosed", "and", "or", "the", "of", "suspected", "confirmed", "that's",
                                     "isn't", "aren't", "wasn't"};
        std::size_t k = first;
        while (k > 0 && first - k < 4 && !endsClause(words_[k].gapBefore) && fillers.contains(words_[k - 1].lower)) --k;
        if (k == 0 || endsClause(words_[k].gapBefore) || !slot.contains(words_[k - 1].lower)) return false;
        // "the bag is Tavita's" says whose a thing is; "it is Tarvel's" what somebody has.
        if (isOneOf(words_[k - 1].lower, {"is", "was"}) &&
            !(k >= 2 && isOneOf(words_[k - 2].lower, {"it", "that", "this", "which", "maybe", "probably"})))
            return false;
        // "Whose chart is this? It's Tarvel's": the answer to whose a thing is names its owner.
        for (std::size_t m = first; m > 0 && first - m < 16; --m)
            if (words_[m - 1].lower == "whose") return false;
        return sentenceAboutCare(start, end);
    }

    // "said, Stay with me", "he'd go, Will you hurry", "Mark him absent": a lone word opening
    // what is said, that is a verb or a modal before the one it is said to, is no name. "Will
    // Nguyen told me" and "Mark, come here" keep the name.
    bool speechOpenedByVerbOrModal(std::size_t start, std::size_t end) const {
        if (end != start + 1 || words_[start].possessive || end >= words_.size() ||
            onlyMark(words_[end].gapBefore) != 0)
            return false;
        static const WordSet saying = {"said", "says", "say", "saying", "go", "goes", "went", "going", "asked",
                                       "asks", "yelled", "shouted", "replied", "like"};
        const bool opens = words_[start].sentenceStart || (caseless_ && start == 0) ||
                           (start > 0 && !endsClause(words_[start].gapBefore) && saying.contains(words_[start - 1].lower) &&
                            (onlyMark(words_[start].gapBefore) == u',' || caseless_));
        if (!opens) return false;
        const auto& w = words_[start].base;
        const auto& next = words_[end].lower;
        static const WordSet subjects = {"you", "i", "we", "he", "she", "they", "it", "ya", "u"};
        if (isOneOf(w, {"will", "may", "shall"})) return subjects.contains(next);
        static const WordSet verbs = {"stay", "mark", "check", "grant", "chase", "sue", "rob", "pat", "bill",
                                      "trust", "bless", "save", "hunt", "hope"};
        if (!verbs.contains(w)) return false;
        // Without punctuation an owner's word may open who the name is ("mark my cousin said").
        static const WordSet objects = {"me", "him", "her", "us", "them", "my", "your", "his", "our", "their", "it",
                                        "this", "that"};
        static const WordSet pronouns = {"me", "him", "us", "them", "it"};
        if (ownerBeforePersonNoun(end)) return false;
        if (caseless_ ? pronouns.contains(next) : objects.contains(next)) return true;
        return next == "with" && end + 1 < words_.size() && isOneOf(w, {"stay", "bless"}) &&
               objects.contains(words_[end + 1].lower);
    }

    // ---- Names parted by a word of their own ----
    // A full name the passes above read in halves: the particle or middle name between two
    // words read as one person's; and the title or particle read as a person's with nobody's
    // name beside it.
    void readNamesPartedByAWord() {
        joinWordsBetweenNameHalves();
        if (caseless_) readCaselessNamesAfterOur();
        dropForeignHonorificsBeforeNames();
        if (caseless_) dropLoneNameParticles();
    }

    // The particles that join the words of one name: "son of", "daughter of" and "of" in the
    // tongues of Kenya, Vietnam, Wales, Ireland, the Arab world and Europe.
    static const WordSet& nameJoiningParticles() {
        static const WordSet words = {"ole", "ene", "wa", "văn", "thị", "ap", "ab", "ferch", "bint", "binti",
                                      "bin", "ibn", "ben", "ní", "nic", "van", "von", "der", "den", "ter",
                                      "da", "de", "di", "dos", "das", "del", "della", "du", "al", "el"};
        return words;
    }

    // "it went to the county da": without capitals a particle read as a person's that closes a
    // clause straight after "the" and a word for a thing names nobody; it is that thing's own
    // word. Many particles are names by themselves ("with Ben.", "Dr Das.", "me sister di"), so
    // one after anything else, or written with its capital, stays a name.
    void dropLoneNameParticles() {
        const std::size_t n = words_.size();
        for (std::size_t i = 2; i < n; ++i) {
            if (tags_[i] != NLTag::personalName || words_[i].possessive ||
                !nameJoiningParticles().contains(words_[i].lower) || !(i + 1 == n || endsClause(words_[i + 1].gapBefore)))
                continue;
            const auto& before = words_[i - 1].lower;
            const auto& opening = words_[i - 2].lower;
            if (tags_[i - 1] == NLTag::otherWord && (opening == "the" || isDeterminer(opening)) &&
                !titles().contains(before) && !personNouns().contains(before) && !roleNouns().contains(before))
                tags_[i] = NLTag::otherWord;
        }
    }

    // "Keteyo ole Sapuk", "dương văn minh", "irfan bint tavuz": a single word between two words
    // read as a person's, with nothing but spaces around it, is the middle of that one name when
    // it is a particle that joins names ("son of", "of") or, without capitals, a name of the
    // lists that is no ordinary word (one that is, "said", "saw", may be the verb between two
    // people).
    void joinWordsBetweenNameHalves() {
        const auto& particles = nameJoiningParticles();
        const std::size_t n = words_.size();
        const auto person = [&](std::size_t k) { return k < n && tags_[k] == NLTag::personalName; };
        const auto spaced = [&](std::size_t k) { return k < n && onlyMark(words_[k].gapBefore) == 0; };
        for (std::size_t i = 1; i + 1 < n; ++i) {
            if (tags_[i] != NLTag::otherWord || !person(i - 1) || !person(i + 1) || words_[i - 1].possessive ||
                words_[i].possessive || !spaced(i) || !spaced(i + 1) || words_[i].sentenceStart ||
                words_[i + 1].sentenceStart || (words_[i].capitalised && !caseless_))
                continue;
            const auto& w = words_[i].lower;
            bool middle = particles.contains(w);
            if (!middle && caseless_ && words_[i].letters && w.size() >= 3 && !isNonName(w) && !isFunctionWord(w) &&
                !connectors().contains(w) && !titles().contains(w) && !personNouns().contains(w)) {
                const auto& e = evidenceAt(i);
                middle = e.person && !e.people && !e.nonName && !e.common;
            }
            if (middle) tags_[i] = NLTag::personalName;
        }
    }

    // "our tamsyn's been poorly", "our tamsyn is at college": without capitals a given name that
    // speech writes as a name, no everyday word and no place, straight after "our" as northern
    // and Irish speech says it of family, is the relative's name when it owns or is owned ("'s")
    // or a verb of being or having follows. A word of the lists speech does not write as a name
    // is as often the family's thing ("our godown is").
    void readCaselessNamesAfterOur() {
        static const WordSet verbs = {"is", "was", "has", "had", "he", "she", "says", "said"};
        const std::size_t n = words_.size();
        for (std::size_t i = 1; i < n; ++i) {
            if (words_[i - 1].lower != "our" || tags_[i] != NLTag::otherWord || !mayBeCaselessName(i) ||
                onlyMark(words_[i].gapBefore) != 0)
                continue;
            const auto& e = evidenceAt(i);
            // "our oba has a palace": the title of a people's own ruler, whom they call "our".
            static const WordSet rulers = {"oba", "igwe", "eze", "emir", "ooni", "alaafin", "kabaka", "ariki",
                                           "raja", "rajah", "rani", "sultan"};
            if (!nameLike(e) || e.common || e.people || e.nonName || rulers.contains(words_[i].base)) continue;
            if (e.entry->has(NameGazetteer::town) || e.entry->has(NameGazetteer::country) ||
                e.entry->has(NameGazetteer::region))
                continue;
            if (words_[i].possessive || (i + 1 < n && verbs.contains(words_[i + 1].lower))) tags_[i] = NLTag::personalName;
        }
    }

    // "Doña Pilar", "señora pilar", "Frau Kessler": the honorifics of Spanish, Portuguese, Italian,
    // French and German families before a name are its title, not a part of the person's name
    // read apart from it; none of them is a given name of English speech.
    void dropForeignHonorificsBeforeNames() {
        static const WordSet honorifics = {"doña", "señora", "señor", "señorita", "senhora", "senhor", "signora",
                                           "signore", "madame", "monsieur", "mademoiselle", "frau", "herr"};
        for (std::size_t i = 0; i + 1 < words_.size(); ++i)
            if (tags_[i] == NLTag::personalName && tags_[i + 1] == NLTag::personalName && !words_[i].possessive &&
                honorifics.contains(words_[i].lower) && joins(words_[i + 1].gapBefore) &&
                !honorifics.contains(words_[i + 1].lower))
                tags_[i] = NLTag::otherWord;
    }

    // ---- Bodies and places named like people, read by where they stand -------------------------
    // A late pass over names the rules above left as a person's where the words around them say a
    // body or a place: a hospital or school named after a titled person ("at the Queen Maris"), a
    // name one is at or goes to ("worked nights at Tovan Brellick", "at Brellick", "went to Tovan
    // Brellick"), a name before the kind of council it is ("Varrow Municipality"), a name ending in
    // a part of a town ("at Osko Tembe Circle"), a place put right just after another ("in Osk,
    // well, Varra East") and a name said to be a town ("Varra is a small town"). Someone's home
    // ("at Tovan's"), someone one aims at ("laughed at") or works under, and one a pronoun takes
    // up stay people.
    void readBodiesAndPlacesNamedLikePeople() {
        for (std::size_t i = 0; i < words_.size();) {
            if (tags_[i] != NLTag::personalName) {
                ++i;
                continue;
            }
            const std::size_t end = tagRunEnd(i);
            bool owns = false;
            for (std::size_t k = i; k < end; ++k) owns = owns || words_[k].possessive;
            if (!owns && end - i <= 4) readBodyOrPlaceNamedLikePerson(i, end);
            i = end;
        }
    }

    // The names of councils and the other bodies of a town: "Varrow Municipality", "Osk Local Government".
    static bool isCouncilHead(const std::string& word) {
        static const WordSet words = {"municipality", "council", "government", "corporation", "shire"};
        return words.contains(word);
    }

    // Last words of a part of a town whose first words are a person's name: "Osko Tembe Circle".
    static bool isTownPartNamedForSomeone(const std::string& word) {
        static const WordSet words = {"circle", "roundabout", "junction", "square", "east", "west", "north", "south",
                                      "central"};
        return words.contains(word);
    }

    static bool isCompassWord(const std::string& word) {
        return word == "east" || word == "west" || word == "north" || word == "south";
    }

    // Words of being treated somewhere: "dialysis at", "delivered at", "the scan at".
    static bool isCareWord(const std::string& word) {
        static const WordSet words = {"admitted", "dialysis", "delivery", "delivered", "birth", "surgery",
                                      "operation", "chemo", "chemotherapy", "discharged", "scan", "physio",
                                      "treatment", "checkups", "check-ups", "shifted", "rushed"};
        return words.contains(word);
    }

    // Words before "at" that aim at or feel about the one named: "laughed at", "angry at".
    static bool aimsAt(const std::string& word) {
        static const WordSet words = {"look", "looked", "looking", "looks", "laugh", "laughed", "laughing", "stare",
                                      "stared", "staring", "shout", "shouted", "shouting", "yell", "yelled", "yelling",
                                      "scream", "screamed", "point", "pointed", "smile", "smiled", "smiling", "glare",
                                      "glared", "wave", "waved", "swore", "angry", "mad", "upset", "cross", "annoyed",
                                      "aimed", "threw", "thrown", "throw", "shot", "swung", "came", "good", "nodded",
                                      "winked", "grinned", "frowned", "snapped", "barked", "lashed", "hit", "directed",
                                      "jabbed"};
        return words.contains(word);
    }

    void readBodyOrPlaceNamedLikePerson(std::size_t start, std::size_t end) {
        const std::size_t n = words_.size();
        // "Osk Local Government", "Varrow Municipality": the body the town's name opens.
        std::size_t head = end;
        if (head < n && words_[head].lower == "local" && joins(words_[head].gapBefore)) ++head;
        if (head < n && tags_[head] == NLTag::otherWord && joins(words_[head].gapBefore) &&
            onlyMark(words_[head].gapBefore) == 0 && isCouncilHead(words_[head].base) &&
            (head == end || words_[head].base == "government") && (caseless_ || words_[head].capitalised)) {
            tag(start, head + 1, NLTag::organizationName);
            return;
        }
        if (end - start >= 2 && words_[end - 1].base == "local" && end < n && words_[end].base == "government" &&
            joins(words_[end].gapBefore) && onlyMark(words_[end].gapBefore) == 0) {
            tag(start, end + 1, NLTag::organizationName);
            return;
        }
        // "at Osko Tembe Circle": a part of a town named for someone, where one is or goes.
        // "near Tovi North": a compass word after a name the lists hold as a person's is as often
        // the surname.
        if (end - start >= 2 && isTownPartNamedForSomeone(words_[end - 1].base) &&
            !(isCompassWord(words_[end - 1].base) && evidenceAt(start).curated)) {
            const std::string* before = wordBefore(start);
            if (before != nullptr && (placeCuesBefore().contains(*before) || *before == "at" || *before == "near") &&
                !actsAfter(end)) {
                tag(start, end, NLTag::placeName);
                return;
            }
        }
        if (placeCorrectedBefore(start, end) || saidToBeAPlace(end)) {
            tag(start, end, NLTag::placeName);
            return;
        }
        // A name of two or more words where one is, goes or is looked after. A titled one ("at Lady
        // Orsa") is read with the other bodies of care, after the tagger.
        // "at Varden Middle", "at Tovi Dairy": a name ending in an ordinary word is read by the
        // kind of body that word says, elsewhere.
        if (evidenceAt(end - 1).common) return;
        // One name alone only after "at": one is at a place, with or near somebody.
        if (end - start < 2 && !(start > 0 && words_[start - 1].lower == "at")) return;
        if (!bodySlotBefore(start)) return;
        // "at Tovan Brellick, who", "at Tovan Brellick said": what follows is a person's.
        // "at Tovan Brellick she sorted it": a pronoun taking the name up makes it someone's.
        if (const std::string* after = wordAfter(end);
            after != nullptr && (*after == "who" || isHeOrShe(*after) ||
                                 (*after == "and" && end + 1 < words_.size() && isHeOrShe(words_[end + 1].lower))))
            return;
        if (actsAfter(end) && !personAtBefore(start)) return;
        // Without a title, a name one is at or goes to is somebody's as often ("went to Tovan
        // Brellick first", "was at Tovan until late"): it takes the body's kind only where the
        // words around it say a body.
        if (!bodyCueAround(start, end)) return;
        tag(start, end, NLTag::organizationName);
    }

    // "Dr Amsel Vorn at Teska Barrow": a person is at the body the name after "at" is.
    bool personAtBefore(std::size_t start) const {
        return start >= 2 && tags_[start - 2] == NLTag::personalName && words_[start - 1].lower == "at";
    }

    // Words of treatment a body gives, said after the name it is given at: "for the heart op".
    static bool isTreatedFor(const std::string& word) {
        static const WordSet words = {"op", "heart", "kidney", "kidneys", "bloods", "diabetes", "sugar", "sugars",
                                      "cancer", "pneumonia", "tonsils", "pregnancy", "x-ray"};
        return words.contains(word) || isCareWord(word);
    }

    // Whether the words around a name one is at, or goes to, say a body rather than somebody:
    // a role, a person, work or study before "at" ("the nurse at", "Dr Vorn at", "worked nights
    // at", "studied at"), "over at" or "out at", an "At" opening the sentence ("At Tovan Brellick
    // they said"), the body's word put after it ("you know, the eye clinic"), nearness
    // ("quite near") or a treatment one has there ("for the heart op").
    bool bodyCueAround(std::size_t start, std::size_t end) const {
        const std::size_t n = words_.size();
        const std::size_t slot = start - 1;
        if (words_[slot].lower == "at") {
            if (slot == 0 || endsClause(words_[slot].gapBefore) || personAtBefore(start)) return true;
            const auto& before = words_[slot - 1];
            // "the nurse at", "my solicitor's at"; a friend or a sister at a name may be at its home.
            if (before.lower == "over" || before.lower == "out" || roleNouns().contains(before.base) ||
                (before.possessive && personNouns().contains(before.base)))
                return true;
            static const WordSet workedAt = {"nights", "mornings", "weekends", "fees", "owner", "selling", "sold"};
            for (std::size_t back = 1; back <= 3 && back <= slot; ++back) {
                const auto& word = words_[slot - back];
                if (organizationCueVerbs().contains(word.lower) || workForVerbs().contains(word.lower) ||
                    workedAt.contains(word.lower))
                    return true;
                if (endsClause(word.gapBefore)) break;
            }
        }
        std::size_t k = end;
        if (k + 1 < n && words_[k].lower == "you" && words_[k + 1].lower == "know") k += 2;
        if (k < n && (words_[k].lower == "the" || words_[k].lower == "a"))
            for (std::size_t head = k + 1; head < n && head <= k + 3 && !endsClause(words_[head].gapBefore); ++head)
                if (organizationWords().contains(words_[head].base)) return true;
        if (end < n && words_[end].lower == "nearby") return true;
        if (end + 1 < n && (words_[end].lower == "quite" || words_[end].lower == "very") &&
            (words_[end + 1].lower == "near" || words_[end + 1].lower == "close"))
            return true;
        for (k = end; k < n && k < end + 6; ++k) {
            if (k > end && endsClause(words_[k].gapBefore)) break;
            if (words_[k].lower != "for") continue;
            for (std::size_t q = k + 1; q < n && q <= k + 3 && !endsClause(words_[q].gapBefore); ++q)
                if (isTreatedFor(words_[q].base)) return true;
        }
        return false;
    }

    // Whether the words before `start` put one where a body keeps or looks after one: "at", "to"
    // after going, "under" after being.
    bool bodySlotBefore(std::size_t start) const {
        if (start == 0 || onlyMark(words_[start].gapBefore) != 0) return false;
        const std::size_t k = start - 1;
        const std::string& preposition = words_[k].lower;
        const std::string* verb = k > 0 && !endsClause(words_[k].gapBefore) && onlyMark(words_[k].gapBefore) == 0
                                      ? &words_[k - 1].lower
                                      : nullptr;
        if (preposition == "at") {
            // "laughed at", "pointed the gun at": up to three words before. Where one is treated
            // ("the scan at", "delivered at") the reading of places of care takes the name.
            for (std::size_t back = 1; back <= 3 && back <= k; ++back) {
                if (endsClause(words_[k - back + 1].gapBefore)) break;
                const std::string& aim = words_[k - back].lower;
                if (aimsAt(aim) || isCareWord(aim)) return false;
            }
            return true;
        }
        if (preposition == "to" || preposition == "into" || preposition == "from") {
            // "went to", "going to": one goes to a place and to see somebody. One taken or sent
            // to a name is taken to somebody as often, which the reading of places of care settles.
            static const WordSet going = {"went", "go", "goes", "going", "gone"};
            return verb != nullptr && going.contains(*verb);
        }
        if (preposition == "under" && verb != nullptr)
            return *verb == "was" || *verb == "were" || *verb == "is" || *verb == "been" || *verb == "am";
        return false;
    }

    // "Varra is a small town", "Osk was a quiet place then": a name said to be a town or a
    // place. Somebody is no town ("Tovi is a small man").
    bool saidToBeAPlace(std::size_t end) const {
        if (end + 2 >= words_.size() || pauseBefore(end) || words_[end - 1].possessive) return false;
        const auto& verb = words_[end].lower;
        if (verb != "is" && verb != "was") return false;
        std::size_t k = end + 1;
        if (words_[k].lower != "a" && words_[k].lower != "the") return false;
        ++k;
        static const WordSet sizes = {"small", "little", "big", "tiny", "large", "first", "quiet", "nice", "rough",
                                      "country", "coastal", "mining", "farming", "border"};
        for (std::size_t adjectives = 0; k < words_.size() && adjectives < 2 && sizes.contains(words_[k].lower);
             ++adjectives)
            ++k;
        static const WordSet places = {"town", "city", "village", "suburb", "place", "township", "neighbourhood",
                                       "neighborhood", "island", "district"};
        // "a rough town kid": the place's word said of somebody.
        return k < words_.size() && onlyMark(words_[k].gapBefore) == 0 && places.contains(words_[k].base) &&
               !(k + 1 < words_.size() && (words_[k + 1].lower == "to" || personNouns().contains(words_[k + 1].base)));
    }

    // "in Osk, well, Varra East", "to Osk I mean Varra now": a place put right after the place
    // just before, the words between only those of putting it right, and nothing after it that
    // someone does.
    bool placeCorrectedBefore(std::size_t start, std::size_t end) const {
        if (end - start > 3 || start < 2 || actsAfter(end)) return false;
        static const WordSet putting = {"well", "mean", "sorry", "rather", "actually", "know"};
        static const WordSet linking = {"i", "or", "like", "no", "you"};
        bool cue = false;
        bool pause = false;
        const auto k = placeBackAcross(start, 4, pause, [&](const std::string& word) {
            cue = cue || putting.contains(word);
            return putting.contains(word) || linking.contains(word);
        });
        if (!k || *k == start || !cue || !(pause || caseless_)) return false;
        if (end >= words_.size()) return true;
        // "in Osk, well, Tovi really, she had the house": a pronoun taking the name up.
        std::size_t next = end;
        if (!pauseBefore(end)) {
            static const WordSet closing = {"now", "really", "actually", "technically", "near", "the", "just",
                                            "though", "then", "proper", "itself"};
            if (!closing.contains(words_[end].lower)) return false;
            ++next;
        }
        return next >= words_.size() || !isHeOrShe(words_[next].lower);
    }
    // ---- end of bodies and places named like people ---------------------------------------------

    const Utf16Text& text_;
    const NameGazetteer& gazetteer_;
    bool english_;
    bool nounsCapitalised_;
    bool caseless_ = false;  // the text has no capitals: markCaselessNames stood some in
    std::vector<std::pair<std::size_t, std::size_t>> caselessPlaces_;  // [first, last) of each place gone to bare
    std::vector<std::pair<std::size_t, std::size_t>> caselessHyphenedTowns_;  // [first, last) of each
    std::vector<std::pair<std::size_t, std::size_t>> caselessOrganizations_;  // [first, last) of each
    std::size_t organizationThrough_ = 0;  // words an organisation's name joined by "and" took
    // Caseless words in the slot of one given or told something ("handed it to x"), or named
    // straight after a place ("to x y my cousin"): people, whatever place they read as.
    std::vector<std::size_t> peopleNotPlaces_;
    std::vector<std::size_t> caselessPeople_;  // caseless words whose slot says a person whatever else they read as
    std::vector<Word> words_;
    mutable std::vector<std::optional<Evidence>> evidence_;
    std::vector<NLTag> tags_;
    std::vector<std::size_t> slotCues_;  // words that open the slots of the names-by-slot passes
    std::vector<bool> namesNobody_;  // words a rule of the sentence read as no name (empty: none)
    std::vector<std::pair<std::size_t, std::size_t>> thingsDropped_;  // [first, last) of runs read as things
};

} // namespace

std::vector<NLTag> NLTagger::nameTags(const Utf16Text& text, const std::vector<Utf16Range>& words,
                                      const NameGazetteer& gazetteer, const std::string& language) {
    return Tagger(text, words, gazetteer, language).run();
}

std::string_view englishOfCreoleFunctionWord(std::string_view word) {
    const auto found = creoleFunctionWords().find(word);
    return found == creoleFunctionWords().end() ? std::string_view() : found->second;
}

} // namespace platform

