#include "VellacordCore/Redaction/SpokenIdentifiers.hpp"

#include <algorithm>
#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "Platform/NaturalLanguage/NLTagger.hpp"
#include "Platform/NaturalLanguage/NameGazetteer.hpp"
#include "Platform/Text/UnicodeProperties.hpp"
#include "VellacordCore/Redaction/NameWords.hpp"

namespace vellacord {

namespace {

// What a word can be in a spoken identifier.
enum class Piece : unsigned char {
    other,
    digit,    // zero to nine, "oh", "nought"
    teen,     // ten to nineteen
    tens,     // twenty to ninety
    compound, // "twenty-two", "4", "0412": a number written or joined by a hyphen
    hundred,
    thousand,
    repeat,   // "double", "triple"
    letter,   // a letter on its own: "K", "b"
    mixed,    // letters and digits in one word: "3F", "LS6", "B-two"
    joiner,   // "dash", "hyphen", "slash", "stroke"
    dot,
    at,
    underscore,
    plus,
    ordinal, // "first", "twenty-second", "3rd"
    month,
    and_,
    the,
    of,
};

struct Word {
    std::string plain; // lower case, without punctuation at either end
    Piece piece = Piece::other;
    int digits = 0;    // how many digits the word gives
    bool capital = false;
    bool clauseEnd = false;    // , ; : after it
    bool sentenceEnd = false;  // . ? ! after it
    bool asked = false;        // ? after it
    bool lettersOnly = false;  // a–z only
    bool alnumOnly = false;    // a–z, 0–9 and "-" only: can be a piece of an address or domain
    bool code = false;         // letters and four digits or more in one written word: "ZU1234567"
    bool acronym = false;      // written in capitals, two to five letters: "SIN", "NDIS"
    bool symbol = false;       // "at" or "dot" said by another name: "at the rate of", "arroba", "full stop"
    bool trailed = false;      // "…" after it: the speaker trails off
};

// The word is `text`: its length is compared first, which settles most words at once.
bool is(const Word& word, std::string_view text) { return std::string_view(word.plain) == text; }

// A pause or the sentence's end after the word at `w`, or no word after it.
bool pausesAfter(const std::vector<Word>& words, std::size_t w) {
    return words[w].clauseEnd || words[w].sentenceEnd || w + 1 == words.size();
}

// A hyphen said as a word.
bool isDash(const Word& word) { return is(word, "dash") || is(word, "hyphen"); }

// "a", "an", "the".
bool isArticle(const Word& word) { return is(word, "a") || is(word, "an") || is(word, "the"); }

// "slash", or "backslash" as people often say a link's slashes.
bool saysSlash(const Word& word) { return is(word, "slash") || is(word, "backslash"); }

bool isAsciiDigit(char c) { return c >= '0' && c <= '9'; }
bool isAsciiLower(char c) { return c >= 'a' && c <= 'z'; }

struct NumberWord {
    Piece piece;
    int digits;
};

const std::unordered_map<std::string_view, NumberWord>& numberWords() {
    static const std::unordered_map<std::string_view, NumberWord> words = [] {
        std::unordered_map<std::string_view, NumberWord> made;
        for (const auto* word : {"zero", "oh", "nought", "nil", "one", "two", "three", "four", "five", "six", "seven",
                                 "eight", "nine"})
            made.emplace(word, NumberWord{Piece::digit, 1});
        for (const auto* word : {"ten", "eleven", "twelve", "thirteen", "fourteen", "fifteen", "sixteen", "seventeen",
                                 "eighteen", "nineteen"})
            made.emplace(word, NumberWord{Piece::teen, 2});
        for (const auto* word : {"twenty", "thirty", "forty", "fifty", "sixty", "seventy", "eighty", "ninety"})
            made.emplace(word, NumberWord{Piece::tens, 2});
        made.emplace("hundred", NumberWord{Piece::hundred, 2});
        made.emplace("thousand", NumberWord{Piece::thousand, 3});
        made.emplace("double", NumberWord{Piece::repeat, 1});
        made.emplace("triple", NumberWord{Piece::repeat, 2});
        for (const auto* word : {"dash", "hyphen", "slash", "stroke", "backslash"})
            made.emplace(word, NumberWord{Piece::joiner, 0});
        made.emplace("dot", NumberWord{Piece::dot, 0});
        made.emplace("at", NumberWord{Piece::at, 0});
        made.emplace("@", NumberWord{Piece::at, 0}); // a recogniser may write the word as its sign
        made.emplace("underscore", NumberWord{Piece::underscore, 0});
        made.emplace("plus", NumberWord{Piece::plus, 0});
        for (const auto* word :
             {"first", "second", "third", "fourth", "fifth", "sixth", "seventh", "eighth", "ninth", "tenth", "eleventh",
              "twelfth", "thirteenth", "fourteenth", "fifteenth", "sixteenth", "seventeenth", "eighteenth", "nineteenth",
              "twentieth", "thirtieth"})
            made.emplace(word, NumberWord{Piece::ordinal, 2});
        for (const auto* word : {"january", "february", "march", "april", "may", "june", "july", "august", "september",
                                 "october", "november", "december", "jan", "feb", "mar", "apr", "jun", "jul", "aug",
                                 "sep", "sept", "oct", "nov", "dec"})
            made.emplace(word, NumberWord{Piece::month, 0});
        made.emplace("and", NumberWord{Piece::and_, 0});
        made.emplace("the", NumberWord{Piece::the, 0});
        made.emplace("of", NumberWord{Piece::of, 0});
        return made;
    }();
    return words;
}

bool isNumberPiece(Piece piece) {
    return piece == Piece::digit || piece == Piece::teen || piece == Piece::tens || piece == Piece::compound ||
           piece == Piece::hundred || piece == Piece::thousand || piece == Piece::repeat;
}

// "sixty", "eighty-four": a number of two digits, as the last two of a year are said.
bool saysTwoDigits(const Word& word) {
    return word.piece == Piece::tens || (word.piece == Piece::compound && word.digits == 2);
}

// "twenty-two", "sixty-five", "twenty-second": the parts of a number joined by hyphens.
std::optional<NumberWord> hyphenatedNumber(std::string_view plain) {
    const auto hyphen = plain.find('-');
    if (hyphen == std::string_view::npos || hyphen == 0 || hyphen + 1 >= plain.size()) return std::nullopt;
    const auto& words = numberWords();
    const auto first = words.find(plain.substr(0, hyphen));
    const auto second = words.find(plain.substr(hyphen + 1));
    if (first == words.end()) return std::nullopt;
    if (second != words.end() && first->second.piece == Piece::tens && second->second.piece == Piece::digit)
        return NumberWord{Piece::compound, 2};
    if (second != words.end() && first->second.piece == Piece::tens && second->second.piece == Piece::ordinal)
        return NumberWord{Piece::ordinal, 2};
    // "sixteen-eleven", "nineteen-eighty": a house number or a year said in two pairs, written as one word.
    if (second != words.end() && first->second.piece == Piece::teen &&
        (second->second.piece == Piece::teen || second->second.piece == Piece::tens))
        return NumberWord{Piece::compound, 4};
    // "two-one-six", "three-oh-seven", "two-eighty", "double-oh": digits said one by one and
    // written as one word; the first a digit or "double", so a year ("nineteen-ninety") is none.
    if (first->second.piece != Piece::digit && first->second.piece != Piece::repeat) return std::nullopt;
    int digits = 0;
    for (std::size_t from = 0; from <= plain.size();) {
        std::size_t to = plain.find('-', from);
        if (to == std::string_view::npos) to = plain.size();
        const auto part = words.find(plain.substr(from, to - from));
        if (part == words.end()) return std::nullopt;
        const Piece piece = part->second.piece;
        if (piece != Piece::digit && piece != Piece::repeat && piece != Piece::teen && piece != Piece::tens)
            return std::nullopt;
        digits += part->second.digits;
        from = to + 1;
    }
    return NumberWord{Piece::compound, digits};
}

bool isAbbreviation(std::string_view plain) {
    return plain == "st" || plain == "rd" || plain == "ave" || plain == "dr" || plain == "apt" || plain == "blvd" ||
           plain == "ln" || plain == "mt" || plain == "ft" || plain == "no" || plain == "mr" || plain == "mrs" ||
           plain == "ms" || plain == "jr" || plain == "sr" || plain == "hwy" || plain == "cres" || plain == "pl" ||
           plain == "tce" || plain == "pde" || plain == "cct";
}

// "d.o.b", "p.o": single letters joined by full stops, whose last stop ends no sentence.
bool isDottedLetters(std::string_view plain) {
    if (plain.size() < 3) return false;
    for (std::size_t k = 0; k < plain.size(); ++k)
        if ((k % 2 == 0) != isAsciiLower(plain[k]) || (k % 2 == 1 && plain[k] != '.')) return false;
    return plain.size() % 2 == 1;
}

// "four... um... two": dots trailing off are a pause inside what is said, not its end.
void trailedOff(Word& word, int stops) {
    if (stops < 2) return;
    word.trailed = true;
    word.sentenceEnd = false;
    word.clauseEnd = true;
}

Word readWord(std::string_view text) {
    Word word;
    std::size_t begin = 0;
    std::size_t end = text.size();
    const auto edge = [](char c) {
        return c == ',' || c == '.' || c == '?' || c == '!' || c == ';' || c == ':' || c == '"' || c == '(' ||
               c == ')' || c == '\'' || c == '[' || c == ']';
    };
    while (begin < end && edge(text[begin])) ++begin;
    int stops = 0;
    while (end > begin) {
        // "…" written as one sign.
        if (end >= begin + 3 && text.substr(end - 3, 3) == "\xE2\x80\xA6") {
            stops += 2;
            end -= 3;
            continue;
        }
        if (!edge(text[end - 1])) break;
        const char c = text[end - 1];
        if (c == ',' || c == ';' || c == ':') word.clauseEnd = true;
        if (c == '.' || c == '?' || c == '!') word.sentenceEnd = true;
        if (c == '?') word.asked = true;
        stops += c == '.';
        --end;
    }
    trailedOff(word, stops);
    word.plain.reserve(end - begin);
    int digits = 0;
    int letters = 0;
    bool alnum = true;
    int uppers = 0;
    bool wide = false;
    for (std::size_t i = begin; i < end; ++i) {
        char c = text[i];
        if (c >= 'A' && c <= 'Z') {
            if (i == begin) word.capital = true;
            ++uppers;
            c = static_cast<char>(c - 'A' + 'a');
        }
        if (isAsciiDigit(c)) {
            ++digits;
        } else if (isAsciiLower(c)) {
            ++letters;
        } else if (c != '-') {
            // Only letters of the Latin blocks take the slow path below: a curly quote or a dash
            // is punctuation, and common in text.
            const auto byte = static_cast<unsigned char>(c);
            if ((byte >= 0xC3 && byte <= 0xC9) ||
                (byte == 0xE1 && i + 1 < end && static_cast<unsigned char>(text[i + 1]) >= 0xB8 &&
                 static_cast<unsigned char>(text[i + 1]) <= 0xBB)) {
                wide = true;
                break;
            }
            alnum = false;
        }
        word.plain += c;
    }
    if (wide) {
        // Letters past ASCII ("Ōtara", "Kōwhai") are letters of a name like any other.
        word.capital = false;
        digits = letters = uppers = 0;
        alnum = true;
        const std::u32string scalars = platform::u32FromUtf8(text.substr(begin, end - begin));
        std::u32string lowered;
        lowered.reserve(scalars.size());
        for (std::size_t k = 0; k < scalars.size(); ++k) {
            const char32_t s = scalars[k];
            const char32_t lower = s < 0x80 ? static_cast<char32_t>(s >= 'A' && s <= 'Z' ? s - 'A' + 'a' : s)
                                            : platform::lowercaseScalar(s);
            if (k == 0 && lower != s) word.capital = true;
            if (s >= '0' && s <= '9')
                ++digits;
            else if (s < 0x80 ? isAsciiLower(static_cast<char>(lower)) : platform::isAlphabeticScalar(s))
                ++letters;
            else if (s != '-')
                alnum = false;
            lowered += lower;
        }
        word.plain = platform::utf8FromU32(lowered);
    }
    // A full stop after a letter or a street's abbreviation ends no sentence: "W. Division St."
    if (word.sentenceEnd && text[end] == '.' && end + 1 == text.size() &&
        (word.plain.size() == 1 || isAbbreviation(word.plain)))
        word.sentenceEnd = false;
    // "D.O.B.,": the stop is the abbreviation's, a comma after it or not.
    if (word.sentenceEnd && text[end] == '.' && (end + 1 == text.size() || text[end + 1] == ',') &&
        isDottedLetters(word.plain))
        word.sentenceEnd = false;
    word.lettersOnly = letters > 0 && digits == 0 && alnum && word.plain.find('-') == std::string::npos;
    word.acronym = word.lettersOnly && !wide && letters >= 2 && letters <= 5 && uppers == letters;
    if (digits >= 4 && letters > 0 && !wide) {
        // "AB123456C", "2023-CV-4412", "HO/4471/22"; not an amount with its unit ("1500mg") nor a
        // decade ("1990s").
        bool separators = true;
        for (const char c : word.plain) separators = separators && (isAsciiDigit(c) || isAsciiLower(c) || c == '-' || c == '/');
        std::size_t lead = 0;
        while (lead < word.plain.size() && isAsciiDigit(word.plain[lead])) ++lead;
        bool unit = lead > 0 && word.plain.size() - lead <= 3;
        for (std::size_t k = lead; k < word.plain.size() && unit; ++k) unit = isAsciiLower(word.plain[k]);
        // "R5000": a currency's letter before a round sum.
        const bool sum = lead == 0 && word.plain.size() >= 5 && word.plain.size() <= 7 && word.plain.ends_with("00") &&
                         std::all_of(word.plain.begin() + 1, word.plain.end(), isAsciiDigit);
        word.code = separators && !unit && !sum;
    }
    word.alnumOnly = alnum && !word.plain.empty();
    if (word.plain.empty()) return word;
    if (digits > 0 && letters == 0) {
        // "0412", "555-0187", "12/48", "04/22/1958"
        bool plainDigits = true;
        for (const char c : word.plain)
            if (!isAsciiDigit(c) && c != '-' && c != '/') plainDigits = false;
        if (plainDigits) {
            word.piece = Piece::compound;
            word.digits = digits;
            return word;
        }
    }
    if (const auto found = numberWords().find(word.plain); found != numberWords().end()) {
        word.piece = found->second.piece;
        word.digits = found->second.digits;
        return word;
    }
    if (const auto number = hyphenatedNumber(word.plain)) {
        word.piece = number->piece;
        word.digits = number->digits;
        return word;
    }
    // "aitch": the letter h by its name, which no other word is.
    if (is(word, "aitch") || is(word, "haitch")) {
        word.plain = "h";
        word.piece = Piece::letter;
        return word;
    }
    // "double-u": the letter w by its name.
    if (is(word, "double-u") || is(word, "doubleu")) {
        word.plain = "w";
        word.piece = Piece::letter;
        return word;
    }
    // "zed": the letter z as most English speakers outside America say it.
    if ((letters == 1 && digits == 0 && word.plain.size() == 1) || is(word, "zed")) {
        word.piece = Piece::letter;
        return word;
    }
    if (digits > 0 && letters > 0 && alnum) {
        // "3f", "ls6", "1st", "22nd"
        const bool ordinal = word.plain.size() >= 3 && isAsciiDigit(word.plain[0]) &&
                             (word.plain.ends_with("st") || word.plain.ends_with("nd") || word.plain.ends_with("rd") ||
                              word.plain.ends_with("th")) &&
                             digits == static_cast<int>(word.plain.size()) - 2;
        word.piece = ordinal ? Piece::ordinal : Piece::mixed;
        word.digits = digits;
        return word;
    }
    if (const auto hyphen = word.plain.find('-'); hyphen == 1 && isAsciiLower(word.plain[0])) {
        // "b-two": a letter joined to a number
        const auto rest = numberWords().find(std::string_view(word.plain).substr(2));
        if (rest != numberWords().end() && isNumberPiece(rest->second.piece)) {
            word.piece = Piece::mixed;
            word.digits = rest->second.digits;
        } else if (const auto joined = hyphenatedNumber(std::string_view(word.plain).substr(2));
                   joined && joined->piece == Piece::compound) {
            // "a-one-two-three-four": the letter and digits said one by one, written as one word;
            // a code like one written in digits when four digits or more follow the letter
            word.piece = Piece::mixed;
            word.digits = joined->digits;
            word.code = joined->digits >= 4;
        }
    }
    return word;
}

bool isLetterOrNumber(const Word& word) {
    return isNumberPiece(word.piece) || word.piece == Piece::letter || word.piece == Piece::mixed;
}

// The words that say what a number read out is.
// `code`: a name of a number the cue words do not know ("my NDIS number"); a code, unless it
// reads as a phone number does.
enum class Cue { none, phone, id, birth, code };

const std::unordered_map<std::string_view, Cue>& cueWords() {
    static const std::unordered_map<std::string_view, Cue> words = [] {
        std::unordered_map<std::string_view, Cue> made;
        for (const auto* word : {"phone", "mobile", "cell", "call", "ring", "rang", "text", "whatsapp", "line", "helpline",
                                 "landline", "reach", "fax", "dial", "dialled", "dialed", "called", "calls", "hotline",
                                 "cellphone", "telephone", "number's", "contact"})
            made.emplace(word, Cue::phone);
        for (const auto* word :
             {"id", "identity", "card", "medicare", "social", "security", "ssn", "nhs", "nhi", "ird", "tfn", "tax", "passport",
              "licence", "license", "aadhaar", "aadhar", "pan", "bvn", "nin", "voter", "case", "file", "suit", "fir", "claim",
              "receipt", "reference", "record", "mrn", "uhid", "account", "bond", "client", "visa", "grant", "permit",
              "registration", "policy", "member", "membership", "patient", "hospital", "ihi", "acc", "nhis", "docket",
              "court", "warrant", "ref", "serial", "code", "pin", "immiaccount", "oci", "student", "employee", "staff",
              "insurance", "green", "alien", "a-number", "uscis", "centrelink", "crn", "customer", "booking", "ticket",
              "badge", "plate", "rego", "numberplate", "folder", "dossier"})
            made.emplace(word, Cue::id);
        for (const auto* word : {"born", "birth", "birthday", "birthdate", "dob", "d.o.b", "b'day"}) made.emplace(word, Cue::birth);
        return made;
    }();
    return words;
}

bool isDeterminer(std::string_view plain);
bool isPreposition(std::string_view plain);
bool endsDomainName(const Word& word);
std::optional<std::size_t> yearEnd(const std::vector<Word>& words, std::size_t i);
bool isPlainWord(const Word& word);
bool ownsName(const Word& word, const platform::NameGazetteer* gazetteer);
const platform::NameGazetteer* nameLists();

// "area code six one four, …": the code a phone number opens with, named before it.
bool areaCodeAt(const std::vector<Word>& words, std::size_t code) {
    if (code == 0 || !is(words[code], "code") || words[code - 1].clauseEnd) return false;
    const std::string_view plain = words[code - 1].plain;
    return plain == "area" || plain == "country" || plain == "dialling" || plain == "dialing" || plain == "std";
}

// The nearest cue in the words before `first`, within the sentence and at most `reach` words.
// "… your member number? And I said …": the words from `from` to `first` (exclusive) open the
// answer to a question before them, said by "I" and a verb of telling.
bool answerOpens(const std::vector<Word>& words, std::size_t from, std::size_t first) {
    if (from < first && (words[from].piece == Piece::and_ || is(words[from], "so"))) ++from;
    if (from + 2 != first || words[first - 1].sentenceEnd) return false;
    const Word& verb = words[from + 1];
    return is(words[from], "i") && (is(verb, "said") || is(verb, "told") || is(verb, "gave") || is(verb, "say"));
}

Cue cueBefore(const std::vector<Word>& words, std::size_t first, std::size_t reach = 8) {
    for (std::size_t back = 1; back <= reach && back <= first; ++back) {
        const Word& word = words[first - back];
        if (word.sentenceEnd && !(word.asked && answerOpens(words, first - back + 1, first))) break;
        const auto found = cueWords().find(word.plain);
        // "the file number's …": the word before says whose number it is.
        if (found != cueWords().end() && first - back >= 1 && is(word, "number's") && !words[first - back - 1].clauseEnd) {
            const auto named = cueWords().find(words[first - back - 1].plain);
            if (named != cueWords().end() && named->second == Cue::id) return Cue::id;
        }
        if (found != cueWords().end() && areaCodeAt(words, first - back)) return Cue::phone;
        if (found != cueWords().end()) return found->second;
        // "the IRD's …": the cue with "is" joined to it.
        if (word.plain.size() > 3 && word.plain.ends_with("'s")) {
            const auto joined = cueWords().find(std::string_view(word.plain).substr(0, word.plain.size() - 2));
            if (joined != cueWords().end() && joined->second != Cue::birth) return joined->second;
        }
        // "d o b": the letters of a birth cue spelled out.
        if (is(word, "b") && first - back >= 2 && is(words[first - back - 1], "o") &&
            is(words[first - back - 2], "d"))
            return Cue::birth;
        // "the a number", "her u number": a letter between a determiner and "number" names a code.
        if (is(word, "number") && first - back >= 2 && words[first - back - 1].piece == Piece::letter &&
            isDeterminer(words[first - back - 2].plain))
            return Cue::id;
        // "my NDIS number", "the UCI is": a name of a number, a phone's or a code's.
        if (first - back >= 1 && (is(word, "number") || is(word, "is") || is(word, "was"))) {
            const Word& named = words[first - back - 1];
            // A cue word before it says itself what the number is.
            if (!cueWords().contains(named.plain) && !named.clauseEnd && !named.sentenceEnd &&
                ((is(word, "number") && named.lettersOnly && named.piece == Piece::other && !isDeterminer(named.plain) &&
                  (named.acronym || ownsName(named, nameLists()))) ||
                 ((is(word, "is") || is(word, "was")) && named.acronym)))
                return Cue::code;
        }
    }
    return Cue::none;
}

struct Found {
    std::size_t first;
    std::size_t last;
    IdentifierKind kind;
};

bool isPlainWord(const Word& word);
bool ownsName(const Word& word, const platform::NameGazetteer* gazetteer);

// The name lists, asked only where text without capitals leaves nothing else to go by; none when
// they cannot be loaded (the name tagger reports that).
const platform::NameGazetteer* nameLists() {
    static const std::shared_ptr<const platform::NameGazetteer> lists = []() -> std::shared_ptr<const platform::NameGazetteer> {
        try {
            return platform::NameGazetteer::shared();
        } catch (const std::exception&) {
            return nullptr;
        }
    }();
    return lists.get();
}

// A word the lists know as a place of one of `kinds` (the lists' flags) and speech mostly writes
// as a name.
bool isKnownPlaceOf(const Word& word, std::uint16_t kinds) {
    if (!word.lettersOnly || isPlainWord(word)) return false;
    const auto* lists = nameLists();
    if (lists == nullptr) return false;
    const auto* entry = lists->findLowercased(word.plain);
    using platform::NameGazetteer;
    if (entry == nullptr || (entry->flags & kinds) == 0) return false;
    return !entry->has(NameGazetteer::commonWord) || entry->has(NameGazetteer::spokenCapitalised);
}

// A town, region or country of the lists that speech mostly writes as a name: "kaduna", "tudun".
bool isKnownPlace(const Word& word) {
    using platform::NameGazetteer;
    return isKnownPlaceOf(word, NameGazetteer::town | NameGazetteer::region | NameGazetteer::country);
}

// A word the lists know as a person's name and as no place's: "gwendolyn", "ignatius".
bool namesPersonOnly(const Word& word) {
    if (!word.lettersOnly) return false;
    const auto* lists = nameLists();
    if (lists == nullptr) return false;
    const auto* entry = lists->findLowercased(word.plain);
    using platform::NameGazetteer;
    return entry != nullptr && entry->has(NameGazetteer::personName) && !entry->has(NameGazetteer::town) &&
           !entry->has(NameGazetteer::region) && !entry->has(NameGazetteer::country);
}

// People named at `k`: a person's name the lists know, said with another's after "and" ("Mira
// and Kel"), as no town is.
bool namesPeopleAt(const std::vector<Word>& words, std::size_t k) {
    const Word& word = words[k];
    if (!word.lettersOnly || word.clauseEnd || k + 2 >= words.size() || words[k + 1].piece != Piece::and_) return false;
    const auto* lists = nameLists();
    if (lists == nullptr) return false;
    const auto* entry = lists->findLowercased(word.plain);
    return entry != nullptr && entry->has(platform::NameGazetteer::personName);
}

// ---- numbers read out: phone and ID numbers ----

bool resumesCodeAt(const std::vector<Word>& words, std::size_t first, std::size_t i, std::size_t k);

// A speaker's pause or correction inside a number read out ("um", "like", "no sorry"): from
// `i`, the word after it when digits go on there, or `i`; the code opened at `first`.
// "no, hang on,", "I mean", "you know": a pause or a correction of two words; "no sorry, Z A C …"
// may start the code again from its letters.
std::size_t pastRepair(const std::vector<Word>& words, std::size_t i, std::size_t first) {
    std::size_t k = i;
    while (k < words.size() && k < i + 4 && !words[k].sentenceEnd) {
        const std::string_view plain = words[k].plain;
        const bool pair = k + 1 < words.size() && !words[k].clauseEnd &&
                          (((plain == "hang" || plain == "hold") && is(words[k + 1], "on")) ||
                           (plain == "i" && is(words[k + 1], "mean")) || (plain == "you" && is(words[k + 1], "know")));
        if (pair) {
            k += 2;
            continue;
        }
        if (words[k].piece != Piece::other ||
            (!namewords::isHesitation(plain) && plain != "no" && plain != "sorry" && plain != "wait" && plain != "like"))
            break;
        ++k;
    }
    if (k == i || k >= words.size()) return i;
    const Word& next = words[k];
    // "H O, um, slash, four …": a joiner after the filler goes on to the next group.
    if (isNumberPiece(next.piece) || (next.piece == Piece::joiner && k + 1 < words.size() && !next.sentenceEnd &&
                                      isLetterOrNumber(words[k + 1])))
        return k;
    // "a" and "i" are words there, unless written as capitals or spelled on: "Z, uh, A, D, four …".
    // So is "a" after a spelled letter before digits: "p um a four four five".
    const bool word = (is(next, "a") || is(next, "i")) &&
                      !(next.capital ||
                        (k + 2 < words.size() && words[k + 1].piece == Piece::letter && !is(words[k + 1], "a") &&
                         !is(words[k + 1], "i") && isLetterOrNumber(words[k + 2])) ||
                        (is(next, "a") && i > 0 && words[i - 1].piece == Piece::letter && k + 2 < words.size() &&
                         isNumberPiece(words[k + 1].piece) && isNumberPiece(words[k + 2].piece)));
    const bool letters = next.piece == Piece::letter && !word && !next.sentenceEnd && k + 1 < words.size() &&
                         isLetterOrNumber(words[k + 1]);
    return letters || resumesCodeAt(words, first, i, k) ? k : i;
}

struct RunShape {
    int digits = 0;
    int letters = 0;
    int numberWords = 0;
    bool joiner = false;
    bool plus = false;
    bool startsWithZero = false;
};

RunShape shapeOf(const std::vector<Word>& words, std::size_t first, std::size_t end) {
    RunShape shape;
    for (std::size_t i = first; i < end; ++i) {
        const Word& word = words[i];
        if (word.piece == Piece::plus) shape.plus = true;
        if (word.piece == Piece::joiner) shape.joiner = true;
        if (word.piece == Piece::letter) ++shape.letters;
        if (word.piece == Piece::mixed) {
            ++shape.letters;
            shape.digits += word.digits;
        } else {
            shape.digits += word.digits;
        }
        if (isNumberPiece(word.piece)) ++shape.numberWords;
        if (i == first && (is(word, "oh") || is(word, "zero") || word.plain.starts_with('0'))) shape.startsWithZero = true;
    }
    return shape;
}

bool isPersonalPronoun(std::string_view plain);

// After a pause or a correction at `i` in a code that opened at `first`, the letter at `k` is
// still the code's: its last letter, after digits of a code that opened with a letter ("T, four
// one, …, uh, K"), or the "a" it opened with, said again before its digits ("a four one two,
// um, sorry, a four one three …").
bool resumesCodeAt(const std::vector<Word>& words, std::size_t first, std::size_t i, std::size_t k) {
    const Word& letter = words[k];
    const bool aBeforeDigits = is(letter, "a") && !letter.sentenceEnd && k + 2 < words.size() &&
                               isNumberPiece(words[k + 1].piece) && isNumberPiece(words[k + 2].piece);
    if (letter.piece != Piece::letter || words[first].piece != Piece::letter)
        return aBeforeDigits && first > 0 && is(words[first - 1], "a") && !words[first - 1].clauseEnd;
    if (is(letter, "a") || is(letter, "i")) return aBeforeDigits && is(words[first], "a");
    if (shapeOf(words, first, i).digits < 5) return false;
    if (k + 1 == words.size() || letter.clauseEnd || letter.sentenceEnd) return true;
    const Word& after = words[k + 1];
    return !isLetterOrNumber(after) && after.piece != Piece::joiner &&
           (isPersonalPronoun(after.plain) || !ownsName(after, nameLists()));
}

std::optional<std::pair<std::size_t, std::size_t>> toldCodeSaidAgain(const std::vector<Word>& words, std::size_t first,
                                                                     std::size_t repair, std::size_t end);

// Inside the run [first, end): the last word before a correction and the first word after it,
// where what follows says the code again from its first word, or its last group, with as many
// words: the code was said whole before. A start said again longer is one code corrected.
std::optional<std::pair<std::size_t, std::size_t>> saidAgainAfterRepair(const std::vector<Word>& words,
                                                                        std::size_t first, std::size_t end) {
    std::size_t repair = first + 1;
    while (repair < end && (isLetterOrNumber(words[repair]) || words[repair].piece == Piece::joiner)) ++repair;
    if (const auto told = toldCodeSaidAgain(words, first, repair, end)) return told;
    if (repair >= end) return std::nullopt;
    std::size_t resume = repair;
    while (resume < end && !isLetterOrNumber(words[resume]) && words[resume].piece != Piece::joiner) ++resume;
    if (resume >= end || words[resume].piece == Piece::joiner) return std::nullopt;
    const std::size_t before = repair - 1;
    if (words[first].plain == words[resume].plain && end - resume == repair - first)
        return std::pair{before, resume};
    std::size_t group = before;
    while (group > first && !words[group - 1].clauseEnd && words[group - 1].piece != Piece::joiner) --group;
    if (group > first && words[group].plain == words[resume].plain && end - resume == repair - group)
        return std::pair{before, resume};
    return std::nullopt;
}

bool isPersonalPronoun(std::string_view plain);
bool speaksToListener(const Word& word);

// "they'll", "we're": the word before the verb joined to it, or the whole word.
std::string_view beforeApostrophe(std::string_view plain) {
    return plain.substr(0, plain.find('\''));
}

// "… seven a okay", "… seven a sir": a word said to the listener, which no article goes before.
bool takesNoArticle(const Word& word) {
    static const std::unordered_set<std::string_view> described = {"good", "nice", "great", "cool", "fine", "awesome",
                                                                   "first", "second", "third", "next", "last", "right",
                                                                   "look", "well", "sure"};
    return speaksToListener(word) && !described.contains(word.plain);
}

// "the file is a two three four …", "case number a dash one two three": after an ID's cue, a small
// "a" at `i` before three digits said one by one, or before "dash" and a digit, is the code's
// letter; an article goes before no such run.
bool letterOpensCode(const std::vector<Word>& words, std::size_t i) {
    if (i + 2 >= words.size() || words[i].clauseEnd || !is(words[i], "a")) return false;
    std::size_t k = i + 1;
    if (words[k].piece == Piece::joiner && !is(words[k], "slash") && !words[k].clauseEnd) ++k;
    std::size_t digits = 0;
    while (k + digits < words.size() && words[k + digits].piece == Piece::digit && digits < 3) {
        if (words[k + digits].sentenceEnd) break;
        ++digits;
    }
    // "card number, hang on, it's here, a double three nine two six five …": six digits or
    // more said one by one, "double" among them, go with no article, so the cue may stand further
    // back, past an aside.
    std::size_t said = 0;
    while (k + said < words.size() && said < 6 &&
           (words[k + said].piece == Piece::digit ||
            (words[k + said].piece == Piece::repeat && k + said + 1 < words.size() &&
             words[k + said + 1].piece == Piece::digit)) &&
           !words[k + said].sentenceEnd)
        ++said;
    if (said >= 6 && k == i + 1) {
        const Cue cue = cueBefore(words, i);
        if (cue == Cue::id || cue == Cue::code) return true;
    }
    if (digits < (k > i + 1 ? 1u : 3u)) return false;
    const Cue cue = cueBefore(words, i, 3);
    return cue == Cue::id || cue == Cue::code;
}

// "di case number a k l m …", "mi nis number a b one …": in a sentence of the creoles, "a" right
// after the number's word is their "is", not the code's letter.
bool creoleCopulaAt(const std::vector<Word>& words, std::size_t i) {
    if (i < 2 || !is(words[i], "a") || words[i - 1].clauseEnd || !is(words[i - 1], "number")) return false;
    for (std::size_t k = i - 1; k-- > 0 && k + 8 > i;) {
        if (words[k].sentenceEnd) break;
        if (!platform::englishOfCreoleFunctionWord(words[k].plain).empty()) return true;
    }
    return false;
}

// "four four one by two zero two two": "by" said for the slash between a code's number and the
// year it was filed in, after an ID's cue; never between a size's numbers ("two by four").
bool byJoinsCode(const std::vector<Word>& words, std::size_t first, std::size_t i) {
    if (!is(words[i], "by") || i == first || i + 2 >= words.size() || words[i - 1].sentenceEnd ||
        !isNumberPiece(words[i - 1].piece))
        return false;
    std::size_t after = i + 1;
    while (after < words.size() && after < i + 5 && words[after].piece == Piece::digit && !words[after].sentenceEnd)
        ++after;
    const bool year = after == i + 5 || yearEnd(words, i + 1).has_value();
    if (!year || shapeOf(words, first, i).digits < 3) return false;
    // Said between pauses, "six one eight, by, twenty twenty-two" with the year whole: the pauses set the
    // "by" apart as the code's mark; a "by" that goes on with the sentence has none after it.
    if ((words[i].clauseEnd || words[i - 1].clauseEnd) &&
        !(words[i].clauseEnd && words[i - 1].clauseEnd && yearEnd(words, i + 1).has_value()))
        return false;
    const Cue cue = cueBefore(words, first);
    // "the number was six one eight by …": a number named as such right before it.
    const bool named = first >= 2 && is(words[first - 2], "number") && !words[first - 2].clauseEnd &&
                       (is(words[first - 1], "is") || is(words[first - 1], "was"));
    return cue == Cue::id || cue == Cue::code || (cue == Cue::none && named);
}

// "x-ray", "t-bone": a word of letters with a hyphen inside, as some words that tell a letter are.
bool isHyphenedLetters(const Word& word) {
    if (!word.alnumOnly || word.plain.size() < 4 || word.plain.front() == '-' || word.plain.back() == '-') return false;
    bool hyphen = false;
    for (const char c : word.plain) {
        if (c == '-') hyphen = true;
        else if (!isAsciiLower(c)) return false;
    }
    return hyphen;
}

// "kilo" for k, "Pablo" for p, "x-ray" for x: a word a spelled letter is told by begins with that
// letter and is no small word of the sentence ("K for the …").
bool tellsLetter(const Word& told, const Word& letter) {
    return (told.lettersOnly || isHyphenedLetters(told)) && told.piece == Piece::other && told.plain.size() >= 3 &&
           told.plain[0] == letter.plain[0] && !isDeterminer(told.plain) && !isPreposition(told.plain);
}

// "K, like kettle", "D, for Delta", "a as in apple": a spelled letter at `i` told by a word that
// begins with it, after a pause or none; the told word, or 0. "a" and "i" are words first, which
// only "as in" tells as letters.
std::size_t letterToldAt(const std::vector<Word>& words, std::size_t i) {
    const Word& letter = words[i];
    if (letter.piece != Piece::letter || letter.sentenceEnd || i + 2 >= words.size()) return 0;
    std::size_t k = i + 1;
    const bool asIn = is(words[k], "as") && is(words[k + 1], "in") && !words[k].clauseEnd;
    if (asIn) k += 2;
    else if (is(words[k], "for") || is(words[k], "like")) ++k;
    else return 0;
    if (k >= words.size() || words[k - 1].clauseEnd || words[k - 1].sentenceEnd) return 0;
    if ((is(letter, "a") || is(letter, "i")) && !asIn) return 0;
    return tellsLetter(words[k], letter) ? k : 0;
}

// The word at `i` said already among the three before it, within a code opened at `first`.
bool saidJustBefore(const std::vector<Word>& words, std::size_t first, std::size_t i) {
    for (std::size_t k = i > first + 3 ? i - 3 : first; k < i; ++k)
        if (words[k].plain == words[i].plain) return true;
    return false;
}

// Inside a code opened at `first`: the word telling the letter at `i`, or 0, where the number
// reader does not tell it itself: after a pause, by "like", and "a" or "i" by "as in". A letter
// said again with its word ("… T A, T for Tom") is no more of the code.
std::size_t toldLetterInCode(const std::vector<Word>& words, std::size_t first, std::size_t i) {
    const Word& letter = words[i];
    if (letter.piece != Piece::letter || i + 2 >= words.size()) return 0;
    if (!letter.clauseEnd && (letter.capital || !(is(letter, "a") || is(letter, "i"))) && !is(words[i + 1], "like"))
        return 0;
    const std::size_t told = letterToldAt(words, i);
    return told > 0 && !saidJustBefore(words, first, i) ? told : 0;
}

// "forward slash" at `i`: the slash of a link or a code said in two words.
bool forwardSlashAt(const std::vector<Word>& words, std::size_t i) {
    return i + 1 < words.size() && is(words[i], "forward") && !words[i].clauseEnd && !words[i].sentenceEnd &&
           saysSlash(words[i + 1]) && !words[i + 1].sentenceEnd;
}

// "three colon one six, dash, …": "colon" said between the digits of a code after an ID's cue, as
// a court's docket numbers are read; never so without the cue ("chapter three colon sixteen").
bool colonJoinsCode(const std::vector<Word>& words, std::size_t first, std::size_t i) {
    if (!is(words[i], "colon") || i == first || i + 1 >= words.size() || words[i].clauseEnd || words[i].sentenceEnd ||
        words[i - 1].clauseEnd || !isNumberPiece(words[i - 1].piece) || words[i + 1].piece != Piece::digit)
        return false;
    const Cue cue = cueBefore(words, first);
    return cue == Cue::id || cue == Cue::code;
}

// A run of words that read out one number: digits, groups, letters, "double", "dash", "slash".
// Commas between groups do not end it, nor a pause or a correction before more digits; a full
// stop does.
// "it's a long one, …", "my old one, …": "one" after a determiner and a word that says which, as a
// pronoun for the thing named before, opens no number. A cue or "number" before it is no such word
// ("the case one two three"). After "the", "my" and the like the word is as often the name of the
// one the number is for ("ring the clinic one three hundred …"), so there only a pause written
// after "one" shows it; "a" takes no such name.
bool pronounOneAt(const std::vector<Word>& words, std::size_t i) {
    if (!is(words[i], "one") || i < 2) return false;
    const Word& which = words[i - 1];
    const Word& determiner = words[i - 2];
    return which.lettersOnly && which.piece == Piece::other && !which.clauseEnd && !which.sentenceEnd &&
           !determiner.clauseEnd && !determiner.sentenceEnd && isDeterminer(determiner.plain) &&
           (is(determiner, "a") || is(determiner, "an") || (words[i].clauseEnd && !words[i].sentenceEnd)) &&
           !cueWords().contains(which.plain) && !is(which, "number") && !isDeterminer(which.plain);
}

bool oneMomentAt(const std::vector<Word>& words, std::size_t k);

std::size_t numberRunEnd(const std::vector<Word>& words, std::size_t first) {
    std::size_t i = first;
    if (words[i].piece == Piece::plus) ++i;
    std::size_t end = i;
    bool joined = false;
    while (i < words.size()) {
        // A pause after a number, a spelled letter or a "dash" said between groups: "K L M, um,
        // four …", "one one, dash, uh, three …".
        // One letter alone before a pause is more often a word ("the B, uh, three …"), unless an
        // ID's cue just before says a code begins.
        const auto spelled = [&] {
            if (words[i - 1].piece != Piece::letter ||
                (i >= first + 2 && words[i - 2].piece == Piece::letter && !words[i - 2].sentenceEnd))
                return true;
            // "licence is a new one, K, sorry, K L …": the pronoun for the thing the cue named
            // stands between them.
            const Cue cue = cueBefore(words, first, first > 0 && pronounOneAt(words, first - 1) ? 6 : 3);
            return cue == Cue::id || cue == Cue::code;
        };
        if (end > first && words[i].piece == Piece::other &&
            (end == i ? isLetterOrNumber(words[i - 1]) && spelled() : words[i - 1].piece == Piece::joiner))
            i = pastRepair(words, i, first);
        const Word& word = words[i];
        // "…, six six zero three, one second, …": "one" said as a remark ends the run.
        if (i > first && oneMomentAt(words, i)) break;
        const bool joiner = word.piece == Piece::joiner;
        // "dash, four thousand and eleven": a group said as a number inside a code; so it is after
        // groups read out digit by digit ("six oh two, double five, three hundred and four").
        if (word.piece == Piece::and_ && (words[i - 1].piece == Piece::hundred || words[i - 1].piece == Piece::thousand) &&
            (joined || shapeOf(words, first, i).numberWords >= 5) &&
            !words[i - 1].clauseEnd && !word.clauseEnd && i + 1 < words.size() && isNumberPiece(words[i + 1].piece)) {
            ++i;
            continue;
        }
        if (byJoinsCode(words, first, i)) {
            joined = true;
            ++i;
            continue;
        }
        // "seven eight one nine, forward slash, three three …": the slash said in two words.
        if (forwardSlashAt(words, i) && i + 2 < words.size() && isLetterOrNumber(words[i + 2])) {
            ++i;
            continue;
        }
        if (colonJoinsCode(words, first, i)) {
            joined = true;
            ++i;
            continue;
        }
        if (!isLetterOrNumber(word) && !joiner) break;
        joined = joined || joiner;
        if (const std::size_t told = toldLetterInCode(words, first, i); told > 0) {
            i = told + 1;
            end = i;
            if (words[told].sentenceEnd) break;
            continue;
        }
        // "a" and "i" are words before they are letters: a run opens with one only before another
        // letter ("i o e …"), and holds one before a letter, a number or a "dash".
        if (word.piece == Piece::letter && (is(word, "a") || is(word, "i")) && !word.capital) {
            const Word* next = i + 1 < words.size() ? &words[i + 1] : nullptr;
            const bool opens = i == first;
            // After a spelled letter it closes the code where no noun of its own follows: "w a and
            // they said", "w a" at the end.
            // So it does before a pronoun or a verb that opens the next clause: "t a will i spell it".
            const bool clauseOpens = next != nullptr && ((isPersonalPronoun(next->plain) && !is(*next, "i")) ||
                                                         is(*next, "will") || is(*next, "is") || is(*next, "was") ||
                                                         is(*next, "that's"));
            // After the digits of a long code, or of one with letters, it does so before a word no
            // article goes with: "… six five a it came back", "… two, a for the car", "… a and mine
            // is" (after a sum it is the sentence's; another letter may follow it in a code).
            // Nor does one go before another determiner: "… seven a the new one", or before a
            // particle that one follows ("… eight a po the new one"): a noun takes no article next.
            const bool noNoun = next != nullptr && (clauseOpens || next->piece == Piece::and_ || is(*next, "but") ||
                                                    (next->lettersOnly && !next->clauseEnd && i + 2 < words.size() &&
                                                     words[i + 2].piece == Piece::the) ||
                                                    next->piece == Piece::the ||
                                                    is(*next, "or") || is(*next, "if") || is(*next, "when") ||
                                                    is(*next, "because") || is(*next, "so") || takesNoArticle(*next) ||
                                                    (isPreposition(next->plain) && next->piece != Piece::at));
            // After "slash" or "dash" it is the code's last letter: "… slash a on the letter".
            const bool closes = !opens && is(word, "a") &&
                                ((words[i - 1].piece == Piece::joiner && (next == nullptr || !isLetterOrNumber(*next))) ||
                                 (words[i - 1].piece == Piece::letter &&
                                  (next == nullptr || next->piece == Piece::and_ || is(*next, "but") || is(*next, "or") ||
                                   clauseOpens ||
                                   // "… four r w my card", "… r w so", "… m q dalia said": after digits and
                                   // a letter, no article goes before another determiner, a word no
                                   // noun follows, or a name.
                                   ((noNoun || (isDeterminer(next->plain) && !is(*next, "a")) ||
                                     ownsName(*next, nameLists())) &&
                                    i >= first + 2 && isNumberPiece(words[i - 2].piece)))) ||
                                 (isNumberPiece(words[i - 1].piece) && noNoun && [&] {
                                     const RunShape before = shapeOf(words, first, i);
                                     return before.digits >= 5 || (before.letters >= 1 && before.digits >= 3);
                                 }()));
            // "… six seven eight a" at the end: the code's last letter.
            if (closes || (next == nullptr && !opens && is(word, "a") && isNumberPiece(words[i - 1].piece))) {
                end = i + 1;
                break;
            }
            // "number a H C V …": where the code's letters are written in capitals, a small "a"
            // before them is the sentence's.
            if (next == nullptr || (opens && next->piece != Piece::letter && !letterOpensCode(words, i)) ||
                (opens && creoleCopulaAt(words, i)) ||
                (opens && next->capital) ||
                (!opens && !isLetterOrNumber(*next) && next->piece != Piece::joiner))
                break;
        }
        // "… T A, T for Tom": a letter said again with a word to tell it by is no more of the code.
        if (word.piece == Piece::letter && i > first && i + 2 < words.size() && is(words[i + 1], "for") &&
            !words[i + 1].clauseEnd && saidJustBefore(words, first, i))
            break;
        // "… seven three nine, I have it": a capital "I" that no letter, number or "dash" follows
        // is the speaker, not the code's last letter.
        if (is(word, "i") && word.capital && i > first && !word.sentenceEnd && i + 1 < words.size() &&
            !isLetterOrNumber(words[i + 1]) && words[i + 1].piece != Piece::joiner)
            break;
        ++i;
        if (!joiner) end = i;
        if (word.sentenceEnd) break;
        // "K for kilo, L …", "b as in bravo": a letter with a word to tell it by.
        if (word.piece == Piece::letter && (word.capital || !(is(word, "a") || is(word, "i"))) && !word.clauseEnd) {
            const std::size_t told = i + 1 < words.size() && is(words[i], "for") ? i + 1
                                     : i + 2 < words.size() && is(words[i], "as") && is(words[i + 1], "in") ? i + 2
                                                                                                          : 0;
            if (told > 0 && words[told].lettersOnly && words[told].piece == Piece::other && !words[told - 1].clauseEnd &&
                told + 1 < words.size() && isLetterOrNumber(words[told + 1]) && !words[told].sentenceEnd) {
                i = told + 1;
                end = i;
            } else if (told > 0 && tellsLetter(words[told], word) && !words[told - 1].clauseEnd) {
                // The code's last letter, told by a word that begins with it: "…, P for Pablo."
                end = told + 1;
                break;
            }
        }
    }
    return end;
}

// The names of money said after a sum.
bool isCurrency(std::string_view plain) {
    static const std::unordered_set<std::string_view> names = {
        "dollars", "pounds", "euros", "rand", "rupees", "naira", "cedis", "shillings", "pesos", "yuan", "yen",
        "francs", "dirhams", "riyals", "ringgit", "bucks", "quid", "cents", "pence", "kwacha", "baht"};
    return names.contains(plain);
}

// A letter before a sum said as one, "R two twenty": a currency's sign, not a code.
bool isSignedSum(const std::vector<Word>& words, std::size_t first, std::size_t end) {
    if (end < first + 2 || words[first].piece != Piece::letter) return false;
    int digits = 0;
    bool sum = false;
    for (std::size_t k = first + 1; k < end; ++k) {
        if (!isNumberPiece(words[k].piece) || words[k].piece == Piece::repeat) return false;
        digits += words[k].digits;
        sum = sum || words[k].piece == Piece::tens || words[k].piece == Piece::hundred ||
              (words[k].piece == Piece::compound && !words[k].plain.starts_with('0'));
    }
    return sum && digits <= 3;
}

bool saysDigitsOneByOne(std::string_view plain, int least);

bool yearThenCountOfTime(const std::vector<Word>& words, std::size_t first, std::size_t end);

// `dated`: the date a birth cue before the run announced was read already, so the run is not it.
std::optional<IdentifierKind> numberKind(const std::vector<Word>& words, std::size_t first, std::size_t end,
                                         bool dated = false) {
    const RunShape shape = shapeOf(words, first, end);
    Cue cue = cueBefore(words, first);
    if (cue == Cue::birth) {
        if (!dated) return std::nullopt; // read as a date
        cue = Cue::none;
    }
    const std::size_t count = end - first;
    // "a hundred", "a thousand": the article of an amount, no letter of a code.
    for (std::size_t k = first; k + 1 < end; ++k)
        if (is(words[k], "a") && (words[k + 1].piece == Piece::hundred || words[k + 1].piece == Piece::thousand))
            return std::nullopt;
    // Two number words without a cue right before them are a time or a year: "eleven thirty";
    // and a year after "in" or "since" is one whatever came before ("the case went to court in
    // twenty nineteen").
    // Two groups of four digits said one by one ("one-oh-four-two, double-two-six-one") are neither.
    if (count == 2 && shape.letters == 0 && !shape.joiner && !shape.plus && cueBefore(words, first, 3) == Cue::none &&
        !(saysDigitsOneByOne(words[first].plain, 4) && saysDigitsOneByOne(words[first + 1].plain, 4)))
        return std::nullopt;
    if (yearThenCountOfTime(words, first, end)) return std::nullopt;
    // A year is a code only right after its cue or "is": "the card said twenty twenty-four" is a year.
    if (first > 0 && yearEnd(words, first) == end - 1) {
        const Word& before = words[first - 1];
        if (is(before, "in") || is(before, "since") || is(before, "from") || is(before, "until") ||
            is(before, "till") || is(before, "by"))
            return std::nullopt;
        if (count == 2 && !cueWords().contains(before.plain) && !is(before, "is") && !is(before, "was") &&
            !is(before, "number"))
            return std::nullopt;
    }
    // An amount or a year: "three thousand four hundred" is a number only right after its cue.
    bool thousands = false;
    bool hundreds = false;
    for (std::size_t k = first; k < end && !thousands; ++k) {
        thousands = words[k].piece == Piece::thousand;
        hundreds = hundreds || words[k].piece == Piece::hundred;
    }
    // A sum said in hundreds or thousands with its currency after it is an amount, whatever cue
    // came before: "the bond, two thousand four hundred dollars".
    if ((thousands || hundreds) && end < words.size() && shape.letters == 0 && !shape.joiner &&
        isCurrency(words[end].plain))
        return std::nullopt;
    // "four, five, oh, oh, oh, oh, I mean four point five million": a run that goes on, or is
    // said again, as a sum with a decimal point or millions is one.
    if (end < words.size() && shape.letters == 0 && !shape.joiner && !words[end - 1].sentenceEnd) {
        std::size_t k = end;
        if (k + 2 < words.size() && is(words[k], "i") && is(words[k + 1], "mean") && !words[k + 1].sentenceEnd) {
            k += 2;
            while (k < words.size() && k < end + 6 && isNumberPiece(words[k].piece) && !words[k].sentenceEnd) ++k;
        }
        if (k < words.size() &&
            (is(words[k], "million") || is(words[k], "billion") || is(words[k], "lakh") || is(words[k], "crore") ||
             (is(words[k], "point") && k + 1 < words.size() && isNumberPiece(words[k + 1].piece))))
            return std::nullopt;
    }
    // "the ticket cost forty-five fifty", "the hospital bill was …", "the card expires in …": a
    // price or a date of the thing the cue names, not its number.
    if (cue != Cue::none && shape.letters == 0 && !shape.joiner) {
        for (std::size_t back = 1; back <= 4 && back <= first; ++back) {
            const Word& word = words[first - back];
            if (word.sentenceEnd || cueWords().contains(word.plain)) break;
            const std::string_view plain = word.plain;
            if (plain == "cost" || plain == "costs" || plain == "paid" || plain == "pay" || plain == "charged" ||
                plain == "owe" || plain == "owed" || plain == "bill" || plain == "fee" || plain == "fees" ||
                plain == "price" || plain == "fine" || plain == "expires" || plain == "expired" || plain == "expiry")
                return std::nullopt;
        }
    }
    // "tram number six hundred J", "the seven hundred X": an amount said in hundreds with a letter
    // or two, where no cue names an ID, is a route's or a model's name, not a code read out.
    if ((hundreds || thousands) && cue == Cue::none && shape.letters >= 1 && shape.letters <= 2 && !shape.joiner &&
        shape.digits <= 5)
        return std::nullopt;
    // A round sum, "the bond two thousand", is an amount whatever its cue.
    if ((words[end - 1].piece == Piece::thousand || words[end - 1].piece == Piece::hundred) && shape.letters == 0 &&
        !shape.joiner)
        return std::nullopt;
    // With "slash" or "dash" between its pieces it is a code: "two one four slash two thousand twenty-three".
    if (thousands && !shape.joiner && cueBefore(words, first, 1) == Cue::none) return std::nullopt;
    // "one one four, dash, seven seven two": groups of digits joined by "dash" or "slash".
    const bool strong = (shape.digits >= 7 && count >= 3) || (shape.joiner && shape.digits >= 6 && shape.numberWords >= 5);
    // Four or five digits after a phone's cue are a service's short number ("phoned one three one
    // four"), not a person's.
    const bool cued = cue != Cue::none && shape.digits >= (cue == Cue::phone ? 6 : 4) && count >= 2;
    const bool coded = shape.letters >= 1 && shape.digits >= 3 && count >= 3 && !(cue == Cue::none && isSignedSum(words, first, end));
    // Letters and a short number after an ID's cue, as a vehicle plate is read: "L M sixty-eight, R T Y".
    const bool plated = cue == Cue::id && shape.letters >= 2 && shape.digits >= 2 && count >= 4;
    // "the group number's seven seven oh one two": too short for a phone, a number some noun
    // names is a code.
    if (!strong && !cued && !coded && !plated && cue == Cue::phone && shape.digits >= 4 && shape.digits <= 5 &&
        count >= 4 && first >= 2 && is(words[first - 1], "number's")) {
        const Word& named = words[first - 2];
        if (named.lettersOnly && named.piece == Piece::other && !isDeterminer(named.plain) && !endsDomainName(named) &&
            !cueWords().contains(named.plain))
            return IdentifierKind::idNumber;
    }
    if (!strong && !cued && !coded && !plated) return std::nullopt;
    if (shape.letters > 0 || shape.joiner) return IdentifierKind::idNumber;
    if (cue == Cue::id) return IdentifierKind::idNumber;
    // "… by twenty twenty-two": the year a code was filed in, which no phone number has.
    for (std::size_t k = first + 1; k < end; ++k)
        if (is(words[k], "by")) return IdentifierKind::idNumber;
    if (cue == Cue::phone || shape.plus || shape.startsWithZero) return IdentifierKind::phone;
    if (cue == Cue::code) return IdentifierKind::idNumber;
    return shape.digits >= 7 && shape.digits <= 13 ? IdentifierKind::phone : IdentifierKind::idNumber;
}

// The first word after the identifier before `found[f]`: how far back a later pass may widen it.
std::size_t afterPrevious(const std::vector<SpokenIdentifier>& found, std::size_t f) {
    return f > 0 ? found[f - 1].last + 1 : 0;
}

// Adds identifiers found in a later pass, keeping all in the order of their first words.
void addInOrder(std::vector<SpokenIdentifier>& found, const std::vector<SpokenIdentifier>& more) {
    if (more.empty()) return;
    found.insert(found.end(), more.begin(), more.end());
    std::sort(found.begin(), found.end(),
              [](const SpokenIdentifier& a, const SpokenIdentifier& b) { return a.first < b.first; });
}

// "…, six oh, R, M, sorry, just R M after it": the last letters of an ID number said again
// after it in the same sentence, two at least, which identify as the number does. Only in
// capitals, which would read as a name's initials otherwise.
void addIdLettersAgain(const std::vector<Word>& words, std::vector<SpokenIdentifier>& found) {
    std::vector<SpokenIdentifier> again;
    for (std::size_t f = 0; f < found.size(); ++f) {
        const SpokenIdentifier& identifier = found[f];
        if (identifier.kind != IdentifierKind::idNumber || words[identifier.last].sentenceEnd) continue;
        std::string tail;
        for (std::size_t k = identifier.last + 1; k-- > identifier.first && words[k].piece == Piece::letter;)
            tail.insert(0, words[k].plain);
        if (tail.size() < 2) continue;
        const std::size_t next = f + 1 < found.size() ? found[f + 1].first : words.size();
        for (std::size_t k = identifier.last + 1; k < next && k <= identifier.last + 8; ++k) {
            std::string letters;
            std::size_t end = k;
            while (end < next && words[end].piece == Piece::letter && words[end].capital && letters.size() < tail.size()) {
                letters += words[end].plain;
                if (words[end++].sentenceEnd) break;
            }
            // A letter alone is a word as often: "I think", "a".
            if (letters.size() >= 2) {
                if (tail.ends_with(letters)) again.push_back({k, end - 1, IdentifierKind::idNumber});
                break;
            }
            if (words[k].sentenceEnd) break;
        }
    }
    addInOrder(found, again);
}

// "CRI", "TRN": capital letters only.
bool isCapitalCode(std::string_view text) {
    bool letters = false;
    for (const char c : text) {
        if (c >= 'a' && c <= 'z') return false;
        letters = letters || (c >= 'A' && c <= 'Z');
    }
    return letters;
}

// A year read out from `i`: "2021", "twenty twenty-one", "nineteen ninety-eight", "two thousand
// and four"; the last word of it.
std::optional<std::size_t> yearEnd(const std::vector<Word>& words, std::size_t i) {
    if (i >= words.size()) return std::nullopt;
    const Word& word = words[i];
    if (word.piece == Piece::compound && word.digits == 4 && word.alnumOnly) return i;
    if (i + 1 >= words.size() || word.sentenceEnd || word.clauseEnd) return std::nullopt;
    const Word& next = words[i + 1];
    if ((word.piece == Piece::teen || is(word, "twenty")) &&
        (next.piece == Piece::tens || next.piece == Piece::teen || (next.piece == Piece::compound && next.digits == 2)))
        return i + 1;
    if (is(word, "two") && next.piece == Piece::thousand) {
        std::size_t k = i + 1;
        // "two thousand an' ten": "and" said short.
        if (k + 2 < words.size() && !words[k].clauseEnd && !words[k].sentenceEnd &&
            (words[k + 1].piece == Piece::and_ || is(words[k + 1], "an")))
            ++k;
        if (k + 1 < words.size() && !words[k].clauseEnd && !words[k].sentenceEnd &&
            (words[k + 1].piece == Piece::digit || words[k + 1].piece == Piece::teen || saysTwoDigits(words[k + 1])))
            return k + 1;
        return k > i + 1 ? std::nullopt : std::optional<std::size_t>(i + 1);
    }
    return std::nullopt;
}

// "K L, four four one, of twenty twenty-one": after a pause, "of" and a year that closes what
// is said are the year a code was filed under.
bool yearAfterPausedOf(const std::vector<Word>& words, std::size_t of) {
    if (of + 1 >= words.size() || words[of].piece != Piece::of || words[of].clauseEnd) return false;
    const auto year = yearEnd(words, of + 1);
    return year && (words[*year].clauseEnd || words[*year].sentenceEnd || *year + 1 == words.size());
}

// "… of twenty twenty-one" after a number that ends at `end` (exclusive): the year a case number
// is filed under; the last word of the year.
std::optional<std::size_t> filedYearEnd(const std::vector<Word>& words, std::size_t end) {
    if (end == 0 || end + 1 >= words.size() || (words[end - 1].clauseEnd && !yearAfterPausedOf(words, end)) ||
        words[end - 1].sentenceEnd || words[end].piece != Piece::of || words[end].clauseEnd)
        return std::nullopt;
    return yearEnd(words, end + 1);
}

// ---- dates of birth ----

bool isDatePiece(const Word& word) {
    switch (word.piece) {
    case Piece::digit:
    case Piece::teen:
    case Piece::tens:
    case Piece::compound:
    case Piece::hundred:
    case Piece::thousand:
    case Piece::ordinal:
    case Piece::month:
    case Piece::joiner:
    case Piece::the:
    case Piece::of:
    case Piece::and_: return true;
    default: return false;
    }
}

bool isFiller(std::string_view plain);

// "—", "–", "-": a dash standing alone, where a speaker breaks off to say something again.
bool breaksOff(const Word& word) {
    const std::string_view plain = word.plain;
    if (plain.empty()) return false;
    for (std::size_t k = 0; k < plain.size();) {
        if (plain[k] == '-') {
            ++k;
        } else if (plain.substr(k, 3) == "\xE2\x80\x94" || plain.substr(k, 3) == "\xE2\x80\x93") {
            k += 3;
        } else {
            return false;
        }
    }
    return true;
}

// The words of a date from `i`: its numbers, ordinals, month and the words between them.
struct DateShape {
    std::size_t first;
    std::size_t last;
    int numbers;
    bool month;
    bool written;
};

std::optional<DateShape> dateFrom(const std::vector<Word>& words, std::size_t i);

// "born di ninth a july": the creoles' "the" before the day is the date's, as "the" is;
// the first word of the date, with it. `cue` is the birth cue before it.
std::size_t withCreoleArticle(const std::vector<Word>& words, std::size_t first, std::size_t cue) {
    if (first <= cue + 1 || words[first - 1].clauseEnd || words[first - 1].sentenceEnd) return first;
    if (words[first].piece != Piece::ordinal && !isNumberPiece(words[first].piece)) return first;
    return platform::englishOfCreoleFunctionWord(words[first - 1].plain) == "the" ? first - 1 : first;
}

// "born in eighty-four on …": a year said by its last two digits alone, after "in"; `last` is
// where the number read from `k` ends.
bool shortYearAt(const std::vector<Word>& words, std::size_t k, std::size_t last) {
    if (k != last || k == 0 || !is(words[k - 1], "in")) return false;
    return saysTwoDigits(words[k]);
}

bool isObjectPronoun(std::string_view plain);

bool isPaperOfRecord(const Word& word);

// "the form", "my passport", "the court file": a paper that records a person's details.
bool namesPaper(const Word& word) {
    return is(word, "form") || is(word, "papers") || is(word, "passport") || is(word, "certificate") ||
           is(word, "documents") || is(word, "record") || is(word, "records") || isPaperOfRecord(word);
}

// "… the ninth of March for the check-up": the date ending at `last` given for some event named
// right after it, as when it is to be, not the birth's. A paper it is given for ("for the form")
// records the birth.
bool dateForAnEvent(const std::vector<Word>& words, std::size_t last) {
    if (last + 3 >= words.size() || words[last].sentenceEnd || words[last].clauseEnd) return false;
    const Word& article = words[last + 2];
    const Word& what = words[last + 3];
    if (!is(words[last + 1], "for") || words[last + 1].clauseEnd || article.clauseEnd || article.sentenceEnd ||
        !(is(article, "the") || is(article, "a") || is(article, "an") || is(article, "another")))
        return false;
    return !(namesPaper(what) || is(what, "application"));
}

bool dateOfAnotherEvent(const std::vector<Word>& words, std::size_t last);

// "wanted my birth date and I said June the sixth, …", "checked when Kel was born, so I told
// him …": the speaker's answer to a question of the birth, said by "I" and a verb of telling within a
// few words of the cue; the date as that answer, whole: a day and its month, or three numbers.
// "I'm like", "I was like", "I go": the speaker's words said as a quote, as "I said" gives them.
// The index of the word after the quoting verb that follows "I" or "I'm" at `k`, or 0.
std::size_t afterQuotingVerb(const std::vector<Word>& words, std::size_t k) {
    if (k + 2 >= words.size() || words[k].clauseEnd) return 0;
    if (is(words[k], "i'm") || is(words[k], "im"))
        return is(words[k + 1], "like") && !words[k + 1].sentenceEnd ? k + 2 : 0;
    if (!is(words[k], "i")) return 0;
    if ((is(words[k + 1], "was") || is(words[k + 1], "went")) && !words[k + 1].clauseEnd && k + 3 < words.size() &&
        is(words[k + 2], "like") && !words[k + 2].sentenceEnd)
        return k + 3;
    return is(words[k + 1], "go") && !words[k + 1].sentenceEnd ? k + 2 : 0;
}

std::optional<Found> dateToldAfter(const std::vector<Word>& words, std::size_t cue) {
    for (std::size_t k = cue + 1; k + 2 < words.size() && k <= cue + 6; ++k) {
        // "Your birthdate? And I'm like, …": the answer may open the next sentence after the question.
        if (words[k - 1].sentenceEnd && !(k == cue + 1 && words[cue].asked)) return std::nullopt;
        const std::size_t quoted = afterQuotingVerb(words, k);
        if (quoted == 0 && (!is(words[k], "i") || words[k].clauseEnd)) continue;
        const Word& verb = words[k + 1];
        if (quoted == 0 &&
            (!(is(verb, "said") || is(verb, "told") || is(verb, "say") || is(verb, "tell") || is(verb, "gave")) ||
             verb.sentenceEnd))
            return std::nullopt;
        std::size_t d = quoted > 0 ? quoted : k + 2;
        if (d < words.size() && isObjectPronoun(words[d].plain) && !words[d].sentenceEnd) ++d;
        // "I said, uh, …": a pause word before the answer.
        while (d + 1 < words.size() && namewords::isHesitation(words[d].plain) && !words[d].sentenceEnd) ++d;
        // The name of the day the date fell on, said first: "I told, Friday, the …".
        if (d + 1 < words.size() && namewords::isDayWord(words[d].plain) && !words[d].sentenceEnd) ++d;
        if (d >= words.size()) return std::nullopt;
        const auto date = dateFrom(words, d);
        // Three numbers alone end on the year's two digits: "one, two, three" is a count. "I said,
        // the fourth of May was the wedding" tells when something else was.
        if (date && ((date->month && date->numbers >= 1) || (date->numbers >= 3 && saysTwoDigits(words[date->last])) ||
                     date->written) &&
            !dateForAnEvent(words, date->last) && !dateOfAnotherEvent(words, date->last))
            return Found{date->first, date->last, IdentifierKind::dateOfBirth};
        return std::nullopt;
    }
    return std::nullopt;
}

// "Date of birth? Uh, …", "Birthday? …": the cue asked as a question of its own, of a word or
// three, and the date said after it.
bool cueAskedAlone(const std::vector<Word>& words, std::size_t cue) {
    if (!words[cue].sentenceEnd || is(words[cue], "born")) return false;
    for (std::size_t back = 1; back <= 3; ++back) {
        if (back > cue || words[cue - back].sentenceEnd) return true;
        if (words[cue - back].clauseEnd) return false;
    }
    return false;
}

// "…, is the party", "…, that's when the baby is due": the date ending at `last` said as when
// something else happens, not as the answer to the question before it.
bool dateOfAnotherEvent(const std::vector<Word>& words, std::size_t last) {
    std::size_t k = last + 1;
    if (k >= words.size() || words[last].sentenceEnd) return false;
    if (is(words[k], "is") || is(words[k], "was") || is(words[k], "when")) return true;
    if (is(words[k], "that's") && k + 1 < words.size()) return is(words[k + 1], "when");
    return is(words[k], "that") && k + 2 < words.size() && (is(words[k + 1], "is") || is(words[k + 1], "was")) &&
           is(words[k + 2], "when");
}

// "Date of birth, sir? Uh, ten, oh-two, seventy-three", "When were you born? — Um, …", "… the
// birth date, madam? — Yes, the ninth of the sixth, …": the cue closing a question, the listener
// perhaps named after it, and the answer opening what is said next after a dash, a pause word or a
// yes. Only a whole date answers it: a day and its month, or three numbers ending on the year's two
// digits. Text without pauses shows the question's end by the dash or pause word; where the
// question mark is written, a sentence told ("… when she was born. Uh, the ninth of June she
// died") asks nothing, and the answer ends at a pause, not going on into a clause of its own ("…
// born? Um, the fourth of July we had the party").
std::optional<Found> dateAnsweringQuestion(const std::vector<Word>& words, std::size_t cue) {
    std::size_t k = cue;
    const auto pauses = [&](const Word& word) { return breaksOff(word) || isFiller(word.plain); };
    if (!words[k].sentenceEnd && k + 2 < words.size()) {
        const Word& listener = words[k + 1];
        if (!listener.lettersOnly || listener.piece != Piece::other || pauses(listener) ||
            isPreposition(listener.plain) || isDeterminer(listener.plain) || isPersonalPronoun(listener.plain) ||
            !(listener.sentenceEnd || pauses(words[k + 2])))
            return std::nullopt;
        k = k + 1;
    }
    if (words[k].sentenceEnd && !words[k].asked) return std::nullopt;
    bool paused = words[k].sentenceEnd;
    std::size_t a = k + 1;
    for (int n = 0; a < words.size() && n < 4 && !words[a].sentenceEnd; ++n, ++a) {
        const Word& word = words[a];
        if (pauses(word)) paused = true;
        else if (!(is(word, "yeah") || is(word, "yes") || is(word, "it's") || is(word, "its") || is(word, "it") ||
                   is(word, "is")))
            break;
    }
    if (!paused || a >= words.size()) return std::nullopt;
    const auto date = dateFrom(words, a);
    if (!date || dateOfAnotherEvent(words, date->last) || (words[k].asked && !pausesAfter(words, date->last)))
        return std::nullopt;
    if ((date->month && date->numbers >= 1) ||
        (!date->month && date->numbers == 3 && saysTwoDigits(words[date->last])) || date->written)
        return Found{date->first, date->last, IdentifierKind::dateOfBirth};
    return std::nullopt;
}

// "Say your birth date to them. — March the …": the birth asked for in a sentence of its
// own that ends a few words after the cue, and the answer after a dash that opens the next; a
// whole date, a day and its month or three numbers ending on the year's two digits, said alone to
// the sentence's end. A date the sentence goes on about ("— March the ninth, …, the office
// opens") is another's.
std::optional<Found> dateAfterRequest(const std::vector<Word>& words, std::size_t cue) {
    std::size_t end = cue;
    while (end < words.size() && end < cue + 4 && !words[end].sentenceEnd) ++end;
    if (end + 2 >= words.size() || !words[end].sentenceEnd || words[end].asked || !breaksOff(words[end + 1]))
        return std::nullopt;
    const auto date = dateFrom(words, end + 2);
    if (!date || !words[date->last].sentenceEnd) return std::nullopt;
    if ((date->month && date->numbers >= 2) ||
        (!date->month && date->numbers == 3 && saysTwoDigits(words[date->last])))
        return Found{date->first, date->last, IdentifierKind::dateOfBirth};
    return std::nullopt;
}

std::optional<Found> dateAfter(const std::vector<Word>& words, std::size_t cue) {
    if (words[cue].sentenceEnd && !cueAskedAlone(words, cue)) {
        if (const auto answer = dateAnsweringQuestion(words, cue)) return answer;
        return words[cue].asked ? dateToldAfter(words, cue) : std::nullopt;
    }
    std::size_t i = cue + 1;
    // "born in Baghdad on the first of …": the place of birth before the date.
    if (i + 2 < words.size() && (is(words[i], "in") || is(words[i], "at")) && !words[i].clauseEnd) {
        std::size_t k = i + 1;
        while (k < words.size() && k < i + 4 && words[k].piece == Piece::other && words[k].plain != "on" &&
               !words[k].sentenceEnd)
            ++k;
        if (k < words.size() && k > i + 1 && is(words[k], "on")) i = k;
    }
    // "born on", "date of birth is", "birthday's the", "born, uh,"; a short word of another
    // tongue's "is" too ("date of birth na …"), which no date piece nor preposition is.
    bool foreign = false;
    for (int skipped = 0; i < words.size() && skipped < 3; ++skipped) {
        const Word& word = words[i];
        const auto& plain = word.plain;
        if (plain == "on" || plain == "is" || plain == "was" || plain == "its" || plain == "it's" || plain == "date" ||
            plain == "date's" || breaksOff(word) || namewords::isHesitation(plain))
            ++i;
        else if (!foreign && word.lettersOnly && plain.size() <= 3 && word.piece == Piece::other &&
                 !isPreposition(plain) && !isDeterminer(plain) && i + 1 < words.size() && isDatePiece(words[i + 1]) &&
                 words[i + 1].piece != Piece::and_ && words[i + 1].piece != Piece::of) {
            foreign = true;
            ++i;
        } else {
            break;
        }
        if (words[i - 1].sentenceEnd) return std::nullopt;
    }
    const auto date = dateFrom(words, i);
    if (date && (date->numbers >= 2 || (date->month && date->numbers >= 1) || date->written) &&
        !(words[cue].sentenceEnd && dateOfAnotherEvent(words, date->last)))
        return Found{withCreoleArticle(words, date->first, cue), date->last, IdentifierKind::dateOfBirth};
    if (words[cue].sentenceEnd && !words[cue].asked) return std::nullopt;
    if (const auto told = dateToldAfter(words, cue)) return told;
    if (words[cue].sentenceEnd) return std::nullopt;
    // An aside or the place and day between the cue and a date with its month: "date of birth,
    // if I remember, is the third of March", "born in Lagos, eleventh of November …", "born on a
    // Tuesday, the fifth of May". A joined clause is another matter.
    for (std::size_t k = i; k < words.size() && k < i + 7; ++k) {
        const Word& word = words[k];
        if (k > i && words[k - 1].sentenceEnd) break;
        if (is(word, "and") || is(word, "but") || is(word, "then") || is(word, "so") || is(word, "or") ||
            is(word, "because") || is(word, "when") || is(word, "until") || is(word, "after") || is(word, "before"))
            break;
        if (word.piece != Piece::month && word.piece != Piece::ordinal && word.piece != Piece::the &&
            !isNumberPiece(word.piece))
            continue;
        const auto later = dateFrom(words, k);
        if (later && ((later->month && later->numbers >= 1) || later->written))
            return dateForAnEvent(words, later->last)
                       ? std::nullopt
                       : std::optional<Found>(Found{later->first, later->last, IdentifierKind::dateOfBirth});
        // "born in nineteen eighty-eight, on the second of May": the year, then the day and month.
        if (later && !later->month && (yearEnd(words, k) == later->last || shortYearAt(words, k, later->last)) &&
            later->last + 2 < words.size() && is(words[later->last + 1], "on") && !words[later->last].sentenceEnd) {
            const auto day = dateFrom(words, later->last + 2);
            if (day && day->month && day->numbers == 1) return Found{later->first, day->last, IdentifierKind::dateOfBirth};
        }
        // The year alone as what is known of the birth: "born in twenty eighteen", "date of birth,
        // just nineteen sixty-four"; a year after a birthday or a certificate is that event's, and
        // one the birth's place or day follows ("…, on a farm") is the time of it told.
        if (later && !later->month && yearEnd(words, k) == later->last && k <= i + 2 &&
            (later->last + 1 >= words.size() || words[later->last].sentenceEnd ||
             !isPreposition(words[later->last + 1].plain)) &&
            (k == i || (is(words[k - 1], "in") ? k - 1 == i && is(words[cue], "born") : !isPreposition(words[k - 1].plain))))
            return Found{later->first, later->last, IdentifierKind::dateOfBirth};
        // "the young one": a pronoun, no number.
        if (is(word, "one") && k > i && !isNumberPiece(words[k - 1].piece) &&
            (k + 1 >= words.size() || !isNumberPiece(words[k + 1].piece)))
            continue;
        if (isNumberPiece(word.piece)) break;
    }
    if (const auto answer = dateAfterRequest(words, cue)) return answer;
    return dateAnsweringQuestion(words, cue);
}

// "…, his birthday is in June", "…, my birthday was the week after": the birth cue at `cue` opening
// a clause that tells a time of its own for the birthday, apart from the date said before it.
bool birthdayTimedApart(const std::vector<Word>& words, std::size_t cue) {
    if (words[cue].clauseEnd || words[cue].sentenceEnd || cue + 2 >= words.size()) return false;
    if (!(is(words[cue + 1], "is") || is(words[cue + 1], "was") || is(words[cue + 1], "falls") ||
          is(words[cue + 1], "fell")) ||
        words[cue + 1].clauseEnd || words[cue + 1].sentenceEnd)
        return false;
    for (std::size_t k = cue + 2; k < words.size() && k <= cue + 6; ++k) {
        const Word& word = words[k];
        if (word.piece == Piece::month || is(word, "week") || is(word, "weekend") || is(word, "month") ||
            is(word, "later") || is(word, "after") || is(word, "before") || is(word, "earlier") || is(word, "next") ||
            is(word, "tomorrow") || is(word, "yesterday"))
            return true;
        if (word.clauseEnd || word.sentenceEnd) return false;
    }
    return false;
}

// A date said before what it is: "nineteen ninety-eight, May the ninth is when I was born".
// The cue follows within a few words of the same clause ("married on …, and my son was born" is
// another event).
bool birthCueAfter(const std::vector<Word>& words, std::size_t last) {
    for (std::size_t k = last + 1; k < words.size() && k <= last + 6; ++k) {
        // "…, yeah, that's my DOB": a word of assent alone between pauses goes on to the cue where
        // what follows points back at the date; "…, uh, my birthday was after" is a clause of its own.
        const bool assent = k == last + 2 &&
                            (is(words[k - 1], "yeah") || is(words[k - 1], "yes") || is(words[k - 1], "yep") ||
                             namewords::isHesitation(words[k - 1].plain)) &&
                            (is(words[k], "that's") || is(words[k], "that") || is(words[k], "it's") ||
                             is(words[k], "this"));
        if (words[k - 1].sentenceEnd || (k > last + 1 && words[k - 1].clauseEnd && !assent) || is(words[k], "and") ||
            is(words[k], "but") || is(words[k], "so"))
            return false;
        if (is(words[k], "born") || is(words[k], "birthday") || is(words[k], "birth") || is(words[k], "dob"))
            return !birthdayTimedApart(words, k);
    }
    return false;
}

// A full date said as what a record's date should be: "the date they had was wrong, it should
// be the eleventh of January two thousand". A correction, of "the date" or "my date" alone: a
// "court date" or the "date of the hearing" is another date.
bool recordDateBefore(const std::vector<Word>& words, std::size_t first) {
    if (first < 2 || !is(words[first - 1], "be")) return false;
    const Word& modal = words[first - 2];
    if (!(is(modal, "should") || is(modal, "must") || is(modal, "would") || is(modal, "to"))) return false;
    for (std::size_t back = 3; back <= 12 && back <= first; ++back) {
        const Word& word = words[first - back];
        if (word.sentenceEnd) return false;
        if (is(word, "date") || is(word, "date's"))
            return first - back > 0 && isDeterminer(words[first - back - 1].plain) &&
                   (word.clauseEnd || words[first - back + 1].piece != Piece::of || is(words[first - back + 2], "birth"));
    }
    return false;
}

// "the hearing", "the appointment": a word naming an event's date, not a birth's.
bool namesAnotherDate(const Word& word) {
    return is(word, "hearing") || is(word, "appointment") || is(word, "court") || is(word, "expiry") ||
           is(word, "expires") || is(word, "issued") || is(word, "due") || is(word, "deadline");
}

bool writesDown(const Word& word);
bool isPaperOfRecord(const Word& word);
bool isPaperOfManyDates(const Word& word);
bool saysWrong(const Word& word);

// "twenty twenty-four", "twenty nineteen": a year from twenty-ten on, said as "twenty" and its
// last two digits, in the date from `first` to `last`.
bool saysRecentYear(const std::vector<Word>& words, std::size_t first, std::size_t last) {
    for (std::size_t k = first; k < last; ++k)
        if (is(words[k], "twenty") && (saysTwoDigits(words[k + 1]) || words[k + 1].piece == Piece::teen)) return true;
    return false;
}

// A full date said as what a paper of the speaker's records: "on the form it's the eighteenth
// of April, two thousand and three", "my passport says …". The date of an event on it is another
// matter ("the hearing on the form is …").
bool documentDateBefore(const std::vector<Word>& words, std::size_t first, std::size_t last) {
    if (first < 3) return false;
    const Word& verb = words[first - 1];
    if (!(is(verb, "it's") || is(verb, "is") || is(verb, "says") || is(verb, "said") || is(verb, "was") ||
          is(verb, "say") || is(verb, "written") || is(verb, "shows") || is(verb, "show") || writesDown(verb)))
        return false;
    bool document = false;
    for (std::size_t back = 2; back <= 7 && back <= first; ++back) {
        const Word& word = words[first - back];
        if (word.sentenceEnd || (back > 2 && word.clauseEnd)) break;
        if (namesPaper(word) || is(word, "id"))
            // On a paper of many dates a recent year is that of another of them.
            document = document || !isPaperOfManyDates(word) || !saysRecentYear(words, first, last);
        if (is(word, "date") || namesAnotherDate(word)) return false;
    }
    return document;
}

bool isFeastDay(const Word& word);

// "oh seven, one two, eighty, so, July twelfth, nineteen eighty": a date of birth said by its
// numbers alone, ending at `dated`, then at `i` right after a word or two in full, with its month
// and its year whole, so the listener has it.
bool restatedInWords(const std::vector<Word>& words, std::size_t dated, std::size_t i, const DateShape& date) {
    if (!date.month || date.numbers < 2 || i > dated + 3) return false;
    // Its year whole: "…, so sixth of February oh one" only says the numbers over.
    if (yearEnd(words, date.last) != date.last && (date.last == 0 || yearEnd(words, date.last - 1) != date.last))
        return false;
    std::size_t k = dated;
    for (; k > 0 && dated - k < 8 && (isNumberPiece(words[k].piece) || words[k].piece == Piece::ordinal); --k)
        if (words[k - 1].sentenceEnd) break;
    // Said by its numbers alone: no month before them.
    return dated - k >= 2 && words[k].piece != Piece::month;
}

// A date said right after a date of birth that ended at `dated`, correcting it or giving what a
// paper wrongly has: "…, no wait, six thirteen oh nine", "…, but the copy says March thirteen",
// "…, but it's the thirteenth,". A date after a preposition, a joined clause, a place or an
// event's name is another date; the same date said over in other words is left as it is.
// "…, that is my brother's, mine is …": a possessive pronoun and "is" before the date at `i`, which
// give it as the birth date of the one they name, in turn after another's.
bool ownerNamedBefore(const std::vector<Word>& words, std::size_t i) {
    if (i < 2 || words[i - 2].clauseEnd || words[i - 2].sentenceEnd) return false;
    if (!is(words[i - 1], "is") && !is(words[i - 1], "was")) return false;
    const Word& owner = words[i - 2];
    return is(owner, "mine") || is(owner, "hers") || is(owner, "his") || is(owner, "ours") || is(owner, "theirs") ||
           is(owner, "yours");
}

// The words that turn a statement round: a correction follows.
bool turnsRound(const Word& word) {
    return is(word, "but") || is(word, "no") || is(word, "not") || is(word, "wait") || is(word, "sorry") ||
           is(word, "actually") || saysWrong(word);
}

// A word turning the statement round in the sentence before `i`, within a few words.
bool turnedRoundBefore(const std::vector<Word>& words, std::size_t i) {
    for (std::size_t back = 1; back <= 12 && back <= i; ++back) {
        if (words[i - back].sentenceEnd) return false;
        if (turnsRound(words[i - back])) return true;
    }
    return false;
}

std::optional<Found> correctedBirthDateAt(const std::vector<Word>& words, std::size_t dated, std::size_t i) {
    if (i <= dated + 1 || i > dated + (ownerNamedBefore(words, i) ? 11 : 6)) return std::nullopt;
    bool contrast = false;
    for (std::size_t k = dated; k < i; ++k) {
        const Word& word = words[k];
        if (word.sentenceEnd) return std::nullopt;
        if (k == dated) continue;
        // "…, year first, but …": which part was said first, no date.
        if (is(word, "first") && (is(words[k - 1], "year") || is(words[k - 1], "month") || is(words[k - 1], "day")) &&
            !words[k - 1].clauseEnd)
            continue;
        if (isNumberPiece(word.piece) || word.piece == Piece::month || word.piece == Piece::ordinal ||
            word.piece == Piece::and_ || isPreposition(word.plain) || is(word, "then") || is(word, "date") ||
            namesAnotherDate(word))
            return std::nullopt;
        contrast = contrast || turnsRound(word);
    }
    const Word& before = words[i - 1];
    if (isPreposition(before.plain) || is(before, "since") || is(before, "until") || is(before, "till") ||
        is(before, "before") || is(before, "after"))
        return std::nullopt;
    const auto date = dateFrom(words, i);
    if (!date) return std::nullopt;
    // "… put first July for everybody": a date some clause goes on about; the place of the
    // birth may follow.
    if (date->last + 1 < words.size() && !words[date->last].clauseEnd && !words[date->last].sentenceEnd &&
        isPreposition(words[date->last + 1].plain) && !is(words[date->last + 1], "in") &&
        !is(words[date->last + 1], "at"))
        return std::nullopt;
    // Without a correction, only the date said over as its numbers alone, day, month and a year
    // of two digits last, right after it: "…, yeah, twenty-one, nine, ninety-one"; a date in
    // other words after it is left as it is.
    if (!contrast) {
        const Word& end = words[date->last];
        // "…, di twelfth a November," or "…, Jamhuri day, twelfth December,": the day and month of
        // the birth said over in words as an aside of its own, after a pause, with nothing between
        // but another tongue's short "the", which is then the date's, or the name of the day it
        // falls on.
        // Text written without any pauses cannot show them, so there the aside is taken as said.
        const auto unpunctuated = [&] {
            return std::none_of(words.begin(), words.end(), [](const Word& w) { return w.clauseEnd || w.sentenceEnd; });
        };
        const Word& particle = words[dated + 1];
        const bool unpunct = (i == dated + 2 || i == dated + 3) && unpunctuated();
        const auto between = [&] {
            if (i == dated + 2)
                return particle.lettersOnly && particle.plain.size() == 2 && !particle.clauseEnd &&
                       (words[dated].clauseEnd || unpunct) &&
                       !isPersonalPronoun(particle.plain) && !namewords::isHesitation(particle.plain) &&
                       !is(particle, "so") && !is(particle, "or") && !is(particle, "is") && words[i].piece == Piece::ordinal;
            return i == dated + 3 && words[dated + 1].lettersOnly && !isDeterminer(words[dated + 1].plain) &&
                   !words[dated + 1].clauseEnd && isFeastDay(words[dated + 2]) &&
                   ((words[dated].clauseEnd && words[dated + 2].clauseEnd) || unpunct);
        };
        if (date->month && date->numbers == 1 &&
            (end.clauseEnd || end.sentenceEnd || date->last + 1 == words.size() || unpunct) && between())
            return Found{i == dated + 2 ? dated + 1 : date->first, date->last, IdentifierKind::dateOfBirth};
        if (restatedInWords(words, dated, i, *date)) return Found{date->first, date->last, IdentifierKind::dateOfBirth};
        const bool numeric = !date->month && (date->numbers == 3 || date->numbers == 4) && i <= dated + 4 &&
                             date->last + 1 - i == static_cast<std::size_t>(date->numbers) && saysTwoDigits(end);
        return numeric ? std::optional<Found>(Found{date->first, date->last, IdentifierKind::dateOfBirth}) : std::nullopt;
    }
    const auto year = yearEnd(words, i);
    // "the thirteenth" alone where its clause ends: at a pause, or, without punctuation, before a
    // pronoun that opens the next ("… the thirteenth they've missed …").
    const auto opensClause = [&](const Word& next) {
        return isPersonalPronoun(beforeApostrophe(next.plain)) ||
               next.piece == Piece::and_ || is(next, "so") || is(next, "but");
    };
    // "…, not the first": the day it is not.
    const bool day = !is(before, "not") && words[i].piece == Piece::the && date->last == i + 1 &&
                     words[i + 1].piece == Piece::ordinal &&
                     (words[i + 1].clauseEnd || words[i + 1].sentenceEnd || i + 2 == words.size() ||
                      opensClause(words[i + 2]));
    if ((date->month && date->numbers >= 1) || (!date->month && date->numbers >= 3) || (year && *year == date->last) ||
        day)
        return Found{date->first, date->last, IdentifierKind::dateOfBirth};
    return std::nullopt;
}

// A birth said earlier in the sentence before `first`: "I was born …, but my passport shows …".
bool birthSaidBefore(const std::vector<Word>& words, std::size_t first) {
    for (std::size_t back = 1; back <= 16 && back <= first; ++back) {
        const Word& word = words[first - back];
        if (word.sentenceEnd) return false;
        const auto cue = cueWords().find(word.plain);
        if (cue != cueWords().end() && cue->second == Cue::birth) return true;
    }
    return false;
}

bool slashedDate(const std::vector<Word>& words, const DateShape& date);
bool dateSaidOfPerson(const std::vector<Word>& words, const DateShape& date);

// "…, but the Kelvar card says …", "her licence shows …": a card or number an ID's cue names, right
// before a verb that gives what it records, at `i`; the date after them is what it has.
bool cardSaysBefore(const std::vector<Word>& words, std::size_t i) {
    if (i < 2 || words[i - 2].clauseEnd || words[i - 2].sentenceEnd) return false;
    const Word& verb = words[i - 1];
    if (!(is(verb, "says") || is(verb, "shows") || is(verb, "has") || is(verb, "gives"))) return false;
    const Word& card = words[i - 2];
    const auto cue = cueWords().find(card.plain);
    return cue != cueWords().end() && cue->second == Cue::id && !namesAnotherDate(card);
}

// "04/11/2022": a date written with slashes whose year, written whole, is from 2010 on. A form
// asks for many dates, and one that recent on it is most often the day something was done.
bool writtenInRecentYear(std::string_view plain) {
    const std::size_t slash = plain.rfind('/');
    if (slash == std::string_view::npos || plain.size() - slash - 1 != 4) return false;
    int year = 0;
    for (const char c : plain.substr(slash + 1)) {
        if (!isAsciiDigit(c)) return false;
        year = year * 10 + (c - '0');
    }
    return year >= 2010;
}

std::optional<Found> dateWithoutCueAt(const std::vector<Word>& words, std::size_t i) {
    // "the" opens a date only before its day: "the eleventh of …".
    if (words[i].piece == Piece::the &&
        (i + 1 >= words.size() || (words[i + 1].piece != Piece::ordinal && !isNumberPiece(words[i + 1].piece))))
        return std::nullopt;
    const auto date = dateFrom(words, i);
    if (!date || ((!date->month || date->numbers < 1) && !slashedDate(words, *date) && !date->written))
        return std::nullopt;
    if (birthCueAfter(words, date->last) || dateSaidOfPerson(words, *date) ||
        ((date->numbers >= 2 || (date->written && !writtenInRecentYear(words[date->first].plain))) &&
         (recordDateBefore(words, i) || documentDateBefore(words, i, date->last))) ||
        // A day and month alone as what a paper gives for the birth the sentence speaks of.
        (date->numbers == 1 && documentDateBefore(words, i, date->last) && birthSaidBefore(words, i)) ||
        // "date of birth is …, no, that's my brother's, mine is …": a whole date given as the
        // birth date of the one named, after the birth is spoken of and a correction. A card
        // records other dates too; one of a recent year is its end or its issue.
        (date->month && date->numbers >= 2 &&
         ((ownerNamedBefore(words, i) && turnedRoundBefore(words, i)) ||
          (cardSaysBefore(words, i) && !saysRecentYear(words, date->first, date->last))) &&
         birthSaidBefore(words, i)))
        return Found{date->first, date->last, IdentifierKind::dateOfBirth};
    return std::nullopt;
}

// "first" … "twelfth": an ordinal a month may be said by.
bool isMonthOrdinal(std::string_view plain) {
    static const std::unordered_set<std::string_view> months = {"first", "second", "third", "fourth", "fifth", "sixth",
                                                                "seventh", "eighth", "ninth", "tenth", "eleventh", "twelfth"};
    return months.contains(plain);
}

bool ordinalAfterWholeDate(const std::vector<Word>& words, std::size_t i, int numbers, std::size_t last);

std::optional<DateShape> dateFrom(const std::vector<Word>& words, std::size_t i) {
    const std::size_t first = i;
    std::size_t last = first;
    int numbers = 0;
    bool month = false;
    bool any = false;
    for (; i < words.size(); ++i) {
        if (!isDatePiece(words[i])) {
            // "the, uh, twelfth of March", "the thirtieth, no, the thirty-first": a filler or a
            // correction between the pieces of a date.
            std::size_t k = i;
            // "June di fourth", "fifteenth a June": a short word of another tongue's "the" or "of"
            // between the month and its day.
            const Word& word = words[i];
            // "two thousand an' ten": "and" said short inside the year.
            if (is(word, "an") && words[i - 1].piece == Piece::thousand && !words[i - 1].clauseEnd && !word.clauseEnd &&
                i + 1 < words.size() && isNumberPiece(words[i + 1].piece) && words[i + 1].piece != Piece::thousand) {
                last = i + 1;
                ++numbers;
                i += 1;
                if (words[i].sentenceEnd) break;
                continue;
            }
            const bool monthFirst = any && i + 1 < words.size() && words[i - 1].piece == Piece::month &&
                                    words[i + 1].piece == Piece::ordinal;
            const bool dayFirst = any && i + 1 < words.size() && words[i - 1].piece == Piece::ordinal &&
                                  words[i + 1].piece == Piece::month;
            if ((monthFirst || dayFirst) && word.lettersOnly && word.plain.size() <= 3 && !word.clauseEnd &&
                !word.sentenceEnd && !words[i - 1].clauseEnd && !words[i - 1].sentenceEnd &&
                !isPreposition(word.plain) && !is(word, "or") && !is(word, "nor") && !is(word, "but") &&
                !is(word, "so") && (!isDeterminer(word.plain) || (dayFirst && is(word, "a"))))
                k = i + 1;
            while (any && k < words.size() && k < i + 3 && !words[k - 1].sentenceEnd &&
                   (isFiller(words[k].plain) || is(words[k], "no") || is(words[k], "sorry") ||
                    breaksOff(words[k]) ||
                    // "the sixth of, no wait, the seventh …": a day broken off before its month.
                    (is(words[k], "wait") && words[i - 1].piece == Piece::of)))
                ++k;
            // "the fourth of, um, of May": the "of" said again after the pause goes on.
            const bool ofAgain = k < words.size() && words[k].piece == Piece::of && words[i - 1].piece == Piece::of;
            if (k == i || k >= words.size() || words[k - 1].sentenceEnd || !isDatePiece(words[k]) ||
                words[k].piece == Piece::and_ || (words[k].piece == Piece::of && !ofAgain) ||
                words[k].piece == Piece::joiner)
                break;
            i = k;
        }
        any = true;
        const Word& word = words[i];
        if (word.piece == Piece::and_ && !(i > first && words[i - 1].piece == Piece::thousand)) break;
        if (ordinalAfterWholeDate(words, i, numbers, last)) break;
        // "the fourth of the eleventh": the month by its place in the year, after the day and "of".
        const bool monthOrdinal = word.piece == Piece::ordinal && !month && numbers == 1 && i >= first + 2 &&
                                  (words[i - 1].piece == Piece::of ||
                                   (words[i - 1].piece == Piece::the && words[i - 2].piece == Piece::of)) &&
                                  isMonthOrdinal(word.plain);
        if (word.piece == Piece::month || monthOrdinal) month = true;
        if (word.piece != Piece::the && word.piece != Piece::of && word.piece != Piece::joiner && word.piece != Piece::and_) {
            if (word.piece != Piece::month && !monthOrdinal) ++numbers;
            last = i;
        }
        if (word.sentenceEnd) break;
    }
    if (!any) return std::nullopt;
    // A day and month, then "in" and the year: "May fifth in nineteen ninety", "March the third,
    // in the year two thousand".
    if (month && numbers == 1 && !words[last].sentenceEnd && last + 2 < words.size() && is(words[last + 1], "in") &&
        !words[last + 1].clauseEnd) {
        std::size_t year = last + 2;
        if (year + 2 < words.size() && words[year].piece == Piece::the && is(words[year + 1], "year")) year += 2;
        if (const auto end = yearEnd(words, year)) {
            last = *end;
            numbers += 2;
        }
    }
    // A written date is a date on its own: "04/22/1958".
    const bool written = words[first].piece == Piece::compound && words[first].plain.find('/') != std::string::npos;
    return DateShape{first, last, numbers, month, written};
}

// ---- codes in hyphened groups, birth dates told far from their cue, remarks inside codes ----

// The letters and digits of a word of hyphened parts, each a single letter or a number word.
struct HyphenedGroup {
    int letters = 0;
    int digits = 0;
};

// "C-V", "I-O-E", "two-K", "seven-b-four": bits of a code said one by one, written as one word
// with hyphens between them; none where a part is neither a letter nor a number word ("x-ray",
// "t-shirt", "one-on-one") or no part is a letter.
std::optional<HyphenedGroup> hyphenedGroup(std::string_view plain) {
    if (plain.size() < 3 || plain.find('-') == std::string_view::npos) return std::nullopt;
    HyphenedGroup group;
    int parts = 0;
    for (std::size_t from = 0; from <= plain.size(); ++parts) {
        std::size_t to = plain.find('-', from);
        if (to == std::string_view::npos) to = plain.size();
        const std::string_view part = plain.substr(from, to - from);
        if (part.size() == 1 && isAsciiLower(part[0])) {
            ++group.letters;
        } else {
            const auto number = numberWords().find(part);
            if (number == numberWords().end() || !isNumberPiece(number->second.piece) ||
                number->second.piece == Piece::hundred || number->second.piece == Piece::thousand)
                return std::nullopt;
            group.digits += number->second.digits;
        }
        from = to + 1;
    }
    if (parts < 2 || group.letters == 0) return std::nullopt;
    return group;
}

// "one-oh-four-two", "double-two-eight-one": at least `least` digits said one by one and written as
// one word, no part of them a pair ("two-eighty").
bool saysDigitsOneByOne(std::string_view plain, int least) {
    int digits = 0;
    for (std::size_t from = 0; from <= plain.size();) {
        std::size_t to = plain.find('-', from);
        if (to == std::string_view::npos) to = plain.size();
        const auto part = numberWords().find(plain.substr(from, to - from));
        if (part == numberWords().end() || (part->second.piece != Piece::digit && part->second.piece != Piece::repeat))
            return false;
        digits += part->second.digits;
        from = to + 1;
    }
    return digits >= least;
}

// "oh-three, oh-one, fifty-two, second car": an ordinal at `i` after three numbers of a date
// that ended on its year's two digits at `last`, and before no more of a date, opens what is said
// next.
bool ordinalAfterWholeDate(const std::vector<Word>& words, std::size_t i, int numbers, std::size_t last) {
    if (words[i].piece != Piece::ordinal || numbers < 3 || !saysTwoDigits(words[last]) || words[i].sentenceEnd) return false;
    return i + 1 == words.size() || !isDatePiece(words[i + 1]);
}

// "pls", "dr", "st": short forms written without vowels, of titles, of a street's type and of
// chat, words of the sentence and no code's.
bool isShortFormWithoutVowel(std::string_view plain) {
    static const std::unordered_set<std::string_view> words = {
        "dr", "mr", "mrs", "ms", "mx", "jr", "sr", "st", "rd", "pl", "pls", "plz",
        "thx", "thnx", "nth", "nvm", "brb", "btw", "idk", "tbh", "smh", "ngl", "rn"};
    return words.contains(plain);
}

// "zkt", "bq": two to four letters with no vowel, no word of the language, as a code's letters
// are where no capitals are written. A sound drawn out ("hmm", "shh"), a pause word, a title or
// a short form ("dr", "pls") is a word of the sentence.
bool lettersWithoutVowel(const Word& word) {
    const std::string_view plain = word.plain;
    if (!word.lettersOnly || word.piece != Piece::other || plain.size() < 2 || plain.size() > 4) return false;
    if (plain.find_first_of("aeiouy") != std::string_view::npos) return false;
    for (std::size_t k = 1; k < plain.size(); ++k)
        if (plain[k] == plain[k - 1]) return false;
    return !isFiller(plain) && !namewords::isTitleWord(plain) && !isShortFormWithoutVowel(plain);
}

// "our pin is qxt two two one": in text without capitals, such letters right before the digits
// at `i` are a code's; after a determiner ("the bcr, p o …") they name the number.
bool lettersBeforeDigits(const std::vector<Word>& words, std::size_t i) {
    return i >= 2 && isNumberPiece(words[i].piece) && lettersWithoutVowel(words[i - 1]) &&
           !isDeterminer(words[i - 2].plain);
}

// "from twenty eleven, six months": a year after a word of time, then a count of a unit of time;
// the run from `first` to `end` (exclusive) is no code.
bool yearThenCountOfTime(const std::vector<Word>& words, std::size_t first, std::size_t end) {
    if (first == 0 || end >= words.size() || words[end - 1].sentenceEnd) return false;
    const std::string_view before = words[first - 1].plain;
    if (before != "since" && before != "in" && before != "from" && before != "until" && before != "till") return false;
    const auto year = yearEnd(words, first);
    if (!year || *year + 2 != end) return false;
    const std::string_view unit = words[end].plain;
    return unit == "years" || unit == "months" || unit == "weeks" || unit == "days" || unit == "hours";
}

// A bit of a code at `k`: a number, a word of letters and digits, or a letter that is no word
// of the sentence ("a", "I").
bool codePieceAt(const std::vector<Word>& words, std::size_t k) {
    const Word& word = words[k];
    if (word.piece == Piece::letter) return !is(word, "a") && !is(word, "i");
    return isNumberPiece(word.piece) || word.piece == Piece::mixed;
}

// "Obi, O-B-I": the letters at `k` spell the word said just before them, a name's spelling.
bool spellsWordBefore(const std::vector<Word>& words, std::size_t k) {
    if (k == 0 || words[k - 1].sentenceEnd) return false;
    std::string letters;
    for (const char c : words[k].plain)
        if (c != '-') letters += c;
    return words[k - 1].plain == letters;
}

// Reads the hyphened groups of a code as its bits: one with digits is letters and digits in one
// word; one of letters alone ("C-R-I") is the code's letters only beside another bit of a code,
// perhaps across "dash" or "slash", since a name may be spelled so too ("k-o-f-i at …"); after a
// determiner they name a thing by its letters ("the u-s, twenty ten").
void readHyphenedGroups(std::vector<Word>& words) {
    const auto pieceNear = [&](std::size_t k, bool after) {
        for (int step = 0; step < 2; ++step) {
            if (after ? k + 1 >= words.size() || words[k].sentenceEnd : k == 0 || words[k - 1].sentenceEnd) return false;
            k = after ? k + 1 : k - 1;
            if (codePieceAt(words, k) || (words[k].piece == Piece::letter && hyphenedGroup(words[k].plain))) return true;
            if (words[k].piece != Piece::joiner) return false;
        }
        return false;
    };
    for (std::size_t k = 0; k < words.size(); ++k) {
        Word& word = words[k];
        if (word.piece != Piece::other || word.plain.size() < 3 || word.plain.find('-') == std::string::npos) continue;
        const auto group = hyphenedGroup(word.plain);
        if (!group) continue;
        if (group->digits > 0) {
            word.piece = Piece::mixed;
            word.digits = group->digits;
        } else if ((pieceNear(k, true) || pieceNear(k, false)) && !spellsWordBefore(words, k) &&
                   !(k > 0 && !words[k - 1].clauseEnd && isDeterminer(words[k - 1].plain))) {
            word.piece = Piece::letter;
        }
    }
}

bool repairWord(const std::vector<Word>& words, std::size_t k);

// The birth cue at `k`: "born", "birthday", "date of birth", with "is" joined to it or not.
bool isBirthCue(const Word& word) {
    const std::string_view plain = word.plain;
    const auto found = cueWords().find(plain.ends_with("'s") ? plain.substr(0, plain.size() - 2) : plain);
    return found != cueWords().end() && found->second == Cue::birth;
}

// The date ending at `last` closes on a year: four digits, "nineteen forty-one", "two thousand
// and six", or the year's last two digits ("sixty-seven").
bool endsOnYear(const std::vector<Word>& words, std::size_t first, std::size_t last) {
    if (saysTwoDigits(words[last]) || (words[last].piece == Piece::compound && words[last].digits == 4)) return true;
    for (std::size_t k = last >= first + 3 ? last - 3 : first; k < last; ++k)
        if (yearEnd(words, k) == last) return true;
    return false;
}

// "is", "again", "so": a word after "birthday" that goes on from it, as no noun it names does.
bool goesOnFromBirthday(const Word& word) {
    static const std::unordered_set<std::string_view> words = {"is", "was", "again", "and", "but", "so", "or",
                                                               "then", "because", "too", "please"};
    return words.contains(word.plain);
}

// "died", "moved", "left": a verb of something that happened, in its past; a date right after it
// is when that was ("… died the fourth of June"). Verbs of writing a date down are not such.
bool verbOfAnEvent(const Word& word) {
    static const std::unordered_set<std::string_view> irregular = {"left", "came", "went", "got",
                                                                   "began", "met", "flew", "wed"};
    static const std::unordered_set<std::string_view> recording = {
        "stated", "noted", "listed", "recorded", "printed", "typed", "entered", "registered", "signed", "filled"};
    const std::string_view plain = word.plain;
    if (!word.lettersOnly || word.piece != Piece::other) return false;
    if (irregular.contains(plain)) return true;
    return plain.size() >= 4 && plain.ends_with("ed") && !recording.contains(plain);
}

// "Her date of birth? Give me a sec, he's checking: fifth of June, nineteen seventy", "… and the
// birth date please. Ona Dray, May the ninth, nineteen eighty", "both twins' birth dates, so
// Pim's eighth of March, twenty ten, and …": a whole date, its day, month and year, said
// further after a birth cue than the readings after the cue look, in the cue's sentence or in
// the next one after a question or a cue that closes its sentence as a request. A date after a
// preposition ("on", "since") tells when something else was; one for an event ("… for the
// hearing") is that event's.
void addWholeBirthDatesAfterFarCue(const std::vector<Word>& words, std::vector<SpokenIdentifier>& found) {
    // Every birth cue begins with "b" or "d": most words are passed over without a look-up.
    const auto cueAt = [&](std::size_t c) {
        const char head = words[c].plain.empty() ? '\0' : words[c].plain[0];
        return (head == 'b' || head == 'd') && isBirthCue(words[c]);
    };
    std::vector<SpokenIdentifier> more;
    std::size_t f = 0;
    const auto taken = [&](std::size_t first, std::size_t last) {
        while (f < found.size() && found[f].last < first) ++f;
        return f < found.size() && found[f].first <= last;
    };
    for (std::size_t c = 0; c < words.size(); ++c) {
        if (!cueAt(c)) continue;
        // "birthday party", "birthday cake": the birthday names another thing, an event; a verb or
        // a word joining the next clause goes on from the birthday itself.
        if (words[c].plain.starts_with("birthday") && !words[c].clauseEnd && !words[c].sentenceEnd &&
            c + 1 < words.size() && words[c + 1].lettersOnly && words[c + 1].piece == Piece::other &&
            !goesOnFromBirthday(words[c + 1]))
            continue;
        bool crossed = false;
        std::size_t k = c + 1;
        for (; k < words.size() && k <= c + 24; ++k) {
            if (words[k - 1].sentenceEnd) {
                if (crossed || !(words[k - 1].asked || k - 1 == c)) break;
                crossed = true;
            }
            const Word& word = words[k];
            if (word.piece != Piece::month && word.piece != Piece::ordinal && word.piece != Piece::the &&
                !isNumberPiece(word.piece))
                continue;
            if (taken(k, k)) {
                if (found[f].kind == IdentifierKind::dateOfBirth) break;
                k = found[f].last;
                continue;
            }
            const Word& before = words[k - 1];
            const auto date = dateFrom(words, k);
            // After a preposition or a verb of another event ("on the eighth of April", "died the
            // ninth of May, …") the date is when that was; it is passed whole, as its year alone
            // ("…, two thousand and five") is no date of its own.
            if (!before.clauseEnd && !before.sentenceEnd &&
                (isDatePiece(before) || isPreposition(before.plain) || verbOfAnEvent(before))) {
                if (date) k = std::max(k, date->last);
                continue;
            }
            // What follows the date goes on to something else, not to a place or time it is of; a
            // clause it opens without a pause ("… twenty eighteen we bought the house") is when
            // that was.
            if (!date || !(date->month ? date->numbers >= 2 : date->numbers >= 3) ||
                !endsOnYear(words, date->first, date->last) ||
                !(pausesAfter(words, date->last) || !isPreposition(words[date->last + 1].plain)) ||
                (!pausesAfter(words, date->last) && isPersonalPronoun(words[date->last + 1].plain)) ||
                dateForAnEvent(words, date->last) || dateOfAnotherEvent(words, date->last) ||
                taken(date->first, date->last))
                continue;
            more.push_back({date->first, date->last, IdentifierKind::dateOfBirth});
            k = date->last;
            if (words[k].sentenceEnd) break;
        }
        c = std::max(c, k > c ? k - 1 : c);
    }
    addInOrder(found, more);
}

// "my permit is six one four, thirty… sorry, the kettle's boiling, thirty-two, seven one", "Q,
// four, R… wait, my glasses are somewhere… six, M": a code broken off by a remark of a few words,
// opened by a pause word or a word taking back what was said, or after the code trails off, and
// then read on to its end. After an ID's cue the code is one with the remark inside it. A remark
// that names a number of its own ("sorry, my phone is …") opens another.
void joinCodesAcrossRemarks(const std::vector<Word>& words, std::vector<SpokenIdentifier>& found) {
    std::vector<SpokenIdentifier> joined;
    std::size_t from = 0;
    for (std::size_t r = 1; r + 1 < words.size(); ++r) {
        const Word& before = words[r - 1];
        if (r - 1 < from || before.sentenceEnd || !isLetterOrNumber(before)) continue;
        const bool trails = before.trailed;
        // "sorry", "hang on": a remark opened so needs no pause written before it.
        const bool strong = is(words[r], "sorry") || is(words[r], "hang") || is(words[r], "hold");
        if (!trails && !strong && !before.clauseEnd) continue;
        const bool opens = strong || repairWord(words, r) || is(words[r], "not");
        if (!(trails || strong || opens)) continue;
        std::size_t b = r;
        bool named = false;
        bool said = false; // a word of the remark's own, past its pause words and words taking back
        while (b < words.size() && b < r + 9 && !words[b].sentenceEnd && !codePieceAt(words, b)) {
            named = named || cueWords().contains(words[b].plain) || is(words[b], "number");
            said = said || !(repairWord(words, b) || is(words[b], "hang") || is(words[b], "hold") || is(words[b], "on") ||
                             is(words[b], "not"));
            ++b;
        }
        // "…, no, the last bit is four two": the remark says which part is put right, and what follows
        // is that part again. A year after a preposition ("… sorry, we moved in twenty eighteen")
        // is the remark's own.
        if (b == r || b >= words.size() || named || !said || !codePieceAt(words, b) ||
            !(words[b - 1].clauseEnd || opens) || is(words[b - 1], "is") || is(words[b - 1], "was") ||
            (!words[b - 1].clauseEnd && isPreposition(words[b - 1].plain) && yearEnd(words, b)))
            continue;
        std::size_t a = r - 1;
        while (a > from && !words[a - 1].sentenceEnd && (isLetterOrNumber(words[a - 1]) || words[a - 1].piece == Piece::joiner))
            --a;
        const std::size_t end = numberRunEnd(words, b);
        if (end <= b) continue;
        const RunShape head = shapeOf(words, a, r);
        const RunShape tail = shapeOf(words, b, end);
        const Cue cue = cueBefore(words, a);
        // Broken off early: a code said whole before the remark ("…, sorry, let me look, …") is
        // one said again after it, not one read on.
        if (head.digits + head.letters > 5 || head.digits + tail.digits + head.letters + tail.letters < 6 ||
            tail.digits < 2 ||
            tail.digits + tail.letters < 3 || (cue != Cue::id && cue != Cue::code))
            continue;
        bool other = false;
        for (const auto& identifier : found)
            other = other || (identifier.first <= end - 1 && identifier.last >= a &&
                              ((identifier.kind != IdentifierKind::idNumber && identifier.kind != IdentifierKind::phone) ||
                               identifier.first < a || identifier.last >= end));
        if (other) continue;
        joined.push_back({a, end - 1, IdentifierKind::idNumber});
        from = end;
        r = end - 1;
    }
    if (joined.empty()) return;
    std::erase_if(found, [&](const SpokenIdentifier& identifier) {
        for (const auto& code : joined)
            if (identifier.first >= code.first && identifier.last <= code.last) return true;
        return false;
    });
    addInOrder(found, joined);
}

// ---- e-mail addresses and links ----

const std::unordered_set<std::string_view>& domainEndings() {
    static const std::unordered_set<std::string_view> endings = {
        "com", "org", "net", "edu", "gov", "govt", "io", "info", "app", "health", "biz", "au", "nz", "uk", "ng",
        "za", "ca", "ie", "gh", "ke", "ph", "sg", "pk", "bd", "lk", "fj", "ws", "de", "fr", "jp", "cn", "br", "mx",
        "es", "ae", "qa", "eg", "zw", "zm", "ug", "tz", "rw", "et", "cm", "sn", "nl", "se", "no", "dk", "fi", "pl",
        "law", "legal", "online", "site", "tech", "store", "xyz", "africa", "ly"};
    return endings;
}

// Endings that are ordinary words too: an ending only after a domain's own second level.
bool isSecondLevelEnding(std::string_view plain) {
    return plain == "in" || plain == "us" || plain == "co" || plain == "me" || plain == "it" || plain == "ac";
}

// The levels under a country's ending: "co", "gov" in "co dot nz", "gov dot ng".
bool isSecondLevel(std::string_view plain) {
    return plain == "gov" || plain == "govt" || plain == "org" || plain == "co" || plain == "com" || plain == "ac" ||
           plain == "net" || plain == "edu" || plain == "nic" || plain == "go" || plain == "gob" || plain == "gouv" ||
           plain == "mil" || plain == "nhs" || plain == "sch" || plain == "ltd" || plain == "plc";
}

// An ending or a level under one: what may close an address or stand in its last labels.
bool isEndingOrSecondLevel(std::string_view plain) {
    return domainEndings().contains(plain) || isSecondLevel(plain);
}

bool isMailProvider(const Word& word);
bool opensNextClause(const Word& word);

// `longName`: the piece before is said as several words or spelled, as no ordinary word is.
bool isDomainEnding(const std::vector<Word>& words, std::size_t i, bool longName = false) {
    const auto& plain = words[i].plain;
    if (domainEndings().contains(plain) && plain != "no") return true;
    if (i < 2) return false;
    const bool afterSecondLevel = isSecondLevel(words[i - 2].plain);
    if (plain == "sa" || plain == "my") return afterSecondLevel; // "com dot sa", "com dot my"
    // "gov dot bb", "org dot lc": any country's two letters after a second level, but a word of
    // the sentence ("… dot com dot, no").
    if (afterSecondLevel && plain.size() == 2 && words[i].lettersOnly && words[i - 1].piece == Piece::dot &&
        !isPlainWord(words[i]) && !endsDomainName(words[i]))
        return true;
    if (!isSecondLevelEnding(plain)) return false;
    if (afterSecondLevel) return true;
    // "deshpandekulkarni dot in": a country's ending right after a long name that is no word,
    // where the link ends (a stop, the words' end, a path, or a clause joined by "and" or "but"
    // where no punctuation is written).
    const bool ends = words[i].sentenceEnd || words[i].clauseEnd || i + 1 == words.size() ||
                      (words[i + 1].piece == Piece::joiner && is(words[i + 1], "slash")) ||
                      // "kelmail dot in, hyphen, not underscore": a note of the name part's joiner.
                      (isMailProvider(words[i - 2]) &&
                       (words[i + 1].piece == Piece::joiner || words[i + 1].piece == Piece::underscore)) ||
                      (i + 2 < words.size() && is(words[i + 1], "forward") && is(words[i + 2], "slash")) ||
                      words[i + 1].piece == Piece::and_ || is(words[i + 1], "but") || is(words[i + 1], "or") ||
                      speaksToListener(words[i + 1]) || opensNextClause(words[i + 1]);
    // "yahoo dot in": a mail provider's name is no word of the sentence, however short.
    return ends && (longName || isMailProvider(words[i - 2]) ||
                    (words[i - 2].plain.size() >= 6 && words[i - 2].lettersOnly && !isPlainWord(words[i - 2])));
}

bool isDomainPiece(const Word& word) {
    return word.alnumOnly && word.piece != Piece::dot && word.piece != Piece::at && word.piece != Piece::joiner &&
           word.piece != Piece::underscore;
}

// Words that are not the name part of an address said aloud ("email me at", "look at").
bool isPlainWord(const Word& word) {
    return namewords::isNonNameWord(word.plain) || namewords::isNameContextWord(word.plain);
}

bool isPreposition(std::string_view plain);

// "go pon …", "fi …": a preposition of the creoles.
bool creolePreposition(std::string_view plain) {
    if (plain.size() > 4) return false;
    const std::string_view english = platform::englishOfCreoleFunctionWord(plain);
    return !english.empty() && isPreposition(english);
}

// Words that end a domain's name said as several words: what leads to it ("on", "the", "check",
// "website") and what joins clauses.
bool endsDomainName(const Word& word) {
    static const std::unordered_set<std::string_view> words = {
        "and", "or", "but", "then", "so", "through", "is", "are", "was", "were", "be", "it's", "its", "me", "you", "him",
        "them", "us", "i", "we", "they", "he", "she", "check", "visit", "see", "try", "use", "go", "email", "mail",
        "write", "book", "apply", "register", "website", "site", "page", "portal", "link", "online", "web", "form",
        "follow", "download", "click"};
    return isPreposition(word.plain) || isDeterminer(word.plain) || words.contains(word.plain) ||
           creolePreposition(word.plain);
}

// From the word at `first`: the last of the words that go on one piece of a domain without a stop
// between them, at most four, or `first` itself.
// A noun that leads to a domain may still close its name right before "dot": "zoho mail dot com".
std::size_t labelEnd(const std::vector<Word>& words, std::size_t first) {
    std::size_t last = first;
    const auto closesName = [&](std::size_t k) {
        return k + 1 < words.size() && words[k + 1].piece == Piece::dot && !words[k].clauseEnd &&
               (is(words[k], "mail") || is(words[k], "web") || is(words[k], "online") || is(words[k], "site") ||
                is(words[k], "page") || is(words[k], "portal") || is(words[k], "link") || is(words[k], "form"));
    };
    while (last + 1 < words.size() && last - first < 3 && !words[last].sentenceEnd && !words[last].clauseEnd &&
           isDomainPiece(words[last + 1]) && (!endsDomainName(words[last + 1]) || closesName(last + 1)))
        ++last;
    return last;
}

// "dash" or "hyphen" at `i` between two pieces of one domain label.
bool isDashJoin(const std::vector<Word>& words, std::size_t i) {
    return i > 0 && i + 1 < words.size() && isDash(words[i]) &&
           !words[i - 1].clauseEnd && !words[i - 1].sentenceEnd && !words[i].clauseEnd && isDomainPiece(words[i + 1]) &&
           !endsDomainName(words[i + 1]);
}

// "lawhelp, dot, org": a recogniser that writes pauses may put them on both sides of a spoken
// "dot" or "at"; such a joiner after the word at `i` goes on with the address.
bool pausedDotAfter(const std::vector<Word>& words, std::size_t i) {
    return i + 2 < words.size() && words[i].clauseEnd && !words[i].sentenceEnd &&
           (words[i + 1].piece == Piece::dot || words[i + 1].piece == Piece::at) && words[i + 1].clauseEnd &&
           !words[i + 1].sentenceEnd;
}

// From "dot" at `dot`: the last word of the domain it continues, its pieces joined by "dot",
// when one of them is an ending.
// `longName`: the piece before `dot` is said as several words or spelled.
// `web`: "w w w" opens it, so the name after it is the site's whatever its words: "w w w dot help
// for renters dot org".
std::optional<std::size_t> domainEnd(const std::vector<Word>& words, std::size_t dot, bool longName = false,
                                     bool web = false) {
    std::optional<std::size_t> end;
    std::size_t i = dot;
    while (i + 1 < words.size() && words[i].piece == Piece::dot && !words[i].sentenceEnd && isDomainPiece(words[i + 1])) {
        ++i;
        // "dot, uh, kenya law": a filler after "dot" is no piece of the name.
        const std::size_t dotAt = i - 1;
        if (i + 1 < words.size() && namewords::isHesitation(words[i].plain) && !words[i].sentenceEnd &&
            isDomainPiece(words[i + 1]))
            ++i;
        const std::size_t opened = i;
        // "w w w dot erm tessa kelp hub dot …": the site's name after the web's letters, a filler or
        // none between (a pause after the "dot" leaves what follows uncertain).
        if (web && (opened == dot + 1 || (dotAt == dot && !words[dot].clauseEnd))) {
            std::size_t k = i;
            while (k + 1 < words.size() && k < i + 4 && !words[k].clauseEnd && !words[k].sentenceEnd &&
                   isDomainPiece(words[k + 1]) && !namewords::isHesitation(words[k + 1].plain))
                ++k;
            if (k > i && k + 1 < words.size() && words[k + 1].piece == Piece::dot) i = k;
        }
        // A country's two letters spelled after its second level or a domain's name: "co dot n z",
        // "gov dot n g", "school dot n z"; a speaker's "i" or "a" may follow them where no
        // punctuation is written.
        const auto countryCode = [&] {
            if (isSecondLevel(words[opened - 2].plain)) return true;
            // A path after them: "bit dot l y slash …".
            if (i + 2 < words.size() && !words[i + 1].clauseEnd && is(words[i + 2], "slash")) return true;
            // Spelled, "i n" or "u s" is no ordinary word but the country's code.
            const char code[] = {words[i].plain[0], words[i + 1].plain[0], '\0'};
            return words[i + 1].plain.size() == 1 && (domainEndings().contains(std::string_view(code, 2)) ||
                                                      isSecondLevelEnding(std::string_view(code, 2)));
        };
        if (words[i].piece == Piece::letter && i + 1 < words.size() && words[i + 1].piece == Piece::letter &&
            !words[i].sentenceEnd && !words[i].clauseEnd && opened >= 2 && countryCode()) {
            const std::size_t after = i + 2;
            if (after >= words.size() || words[i + 1].sentenceEnd || words[i + 1].clauseEnd ||
                (words[after].piece != Piece::dot &&
                 (words[after].piece != Piece::letter || is(words[after], "i") || is(words[after], "a")))) {
                end = i + 1;
                break;
            }
        }
        // A piece spelled letter by letter: "n h p".
        while (words[i].piece == Piece::letter && i + 1 < words.size() && words[i + 1].piece == Piece::letter &&
               !words[i].sentenceEnd && !words[i].clauseEnd)
            ++i;
        // An ending spelled so: "dot c o m".
        if (i == opened + 2 && words[opened].piece == Piece::letter) {
            const char spelled[] = {words[opened].plain[0], words[opened + 1].plain[0], words[i].plain[0], '\0'};
            if (domainEndings().contains(std::string_view(spelled, 3))) end = i;
        }
        // A piece joined by "dash": "abc dash logistics dot com"; after an ending only where a
        // "dot" goes on ("… dot gh hyphen between …" ends at the ending).
        {
            std::size_t joined = i;
            while (joined + 2 < words.size() && isDashJoin(words, joined + 1)) joined += 2;
            if (joined > i && (!isDomainEnding(words, i, longName) ||
                               (joined + 1 < words.size() && words[joined + 1].piece == Piece::dot)))
                i = joined;
        }
        // A piece said as several words, closed by the next "dot": "bayfront health dot org",
        // "legal aid dot vic" (an ending's word may open it, but no second level or country's
        // letters: "dot com no caps or …" says what the address is not).
        if (!isDomainEnding(words, i) ||
            (i + 1 < words.size() && words[i + 1].piece != Piece::dot && !isSecondLevel(words[i].plain) &&
             words[i].plain.size() > 2)) {
            std::size_t close = labelEnd(words, i);
            // Words joined by "dash" further on: "newcomer hub dash winnipeg dot ca".
            while (close + 2 < words.size() && isDashJoin(words, close + 1)) close = labelEnd(words, close + 2);
            if (close > i && close + 1 < words.size() && words[close + 1].piece == Piece::dot) i = close;
        }
        // After the web's letters a country's ending closes the name, though it is a word too:
        // "w w w dot tessa kelp dot in tessa kelp …".
        if (isDomainEnding(words, i, longName) || (web && dotAt > dot && isSecondLevelEnding(words[i].plain))) end = i;
        longName = i > opened;
        if (words[i].sentenceEnd || (words[i].clauseEnd && !pausedDotAfter(words, i))) break;
        ++i;
        if (i >= words.size() || words[i].piece != Piece::dot) break;
    }
    return end;
}

// ---- the sentence's verb after a page's name ----

// "… slash naps has the …", "… slash parking is where …": a form of "be", "have" or "do" after a
// page's name is the sentence's verb, whose subject the link was; no page is named by one.
bool isClausePreposition(std::string_view plain);

bool isAuxiliaryVerb(const Word& word) {
    static const std::unordered_set<std::string_view> forms = {"is",  "are", "was",  "were", "has",
                                                               "have", "had", "does", "did"};
    return forms.contains(word.plain);
}

// A word that may go on a page's name said after "slash": no word that joins or leads a clause.
// `inside`: another word of the page's name follows, so a word shaped like a verb's past or an
// adverb is a noun of it ("slash grace assembly yeoville").
bool isPathWord(const Word& word, bool inside = false) {
    static const std::unordered_set<std::string_view> leads = {
        "if",  "when", "where", "which", "who",   "because", "as",    "before", "after", "since", "until", "while",
        "not", "will", "can",   "there", "here",  "now",     "it",    "yeah",   "eh",    "like",  "okay",  "ok",
        "hey", "right", "something", "anything", "everything", "nothing", "please", "thanks",
        // called to the listener at the end
        "boy", "girl", "dear", "sis"};
    // A verb's past ("… slash deposits saved.") tells what was done with the link, an adverb
    // ("apparently") how the speaker holds it.
    return word.lettersOnly && word.piece == Piece::other &&
           (inside || (!word.plain.ends_with("ed") && !word.plain.ends_with("ly"))) && !endsDomainName(word) &&
           !namewords::isHesitation(word.plain) && !leads.contains(word.plain) && !speaksToListener(word) &&
           !isAuxiliaryVerb(word) && !isClausePreposition(word.plain) &&
           platform::englishOfCreoleFunctionWord(word.plain).empty();
}

// A pronoun that opens a clause after a handle said without pauses: "… slash at tenants union they have …".
bool isPersonalPronoun(std::string_view plain) {
    return plain == "i" || plain == "you" || plain == "he" || plain == "she" || plain == "we" || plain == "they" ||
           plain == "it" || plain == "it's";
}

// A word said to the listener or a particle of stress: "… slash passes lah", "… slash update sir";
// no page is named by it, so it closes the name as a pause would.
// The words that join or open a clause are no words to the listener: "slash find legal help if …"
// may as well be "find" and a sentence.
bool speaksToListener(const Word& word) {
    // words of address, and the "please" of the Englishes of West Africa and South Asia
    static const std::unordered_set<std::string_view> address = {"sir", "madam", "ma'am", "maam", "mate", "boss",
                                                                 "bro", "abeg", "biko", "jor", "ji"};
    static const std::unordered_set<std::string_view> joins = {"if",  "because", "cause", "cos", "coz", "so",
                                                               "and", "but",     "or",    "then", "what", "when",
                                                               "where", "who",   "why",   "how",  "like"};
    return word.piece == Piece::other &&
           (address.contains(word.plain) ||
            (namewords::isNonNameWord(word.plain) && !isPreposition(word.plain) && !isDeterminer(word.plain) &&
             !isPersonalPronoun(word.plain) && !joins.contains(word.plain)));
}

// Where no pauses are written, a word said to the listener, a determiner, "there", "which" or the
// speaker's "I" closes the name of the page before it: "slash getting help there", "slash find
// legal answers the whole thing", "slash small claims i did it".
bool closesUnpausedPageName(const Word& next) {
    return speaksToListener(next) || isDeterminer(next.plain) || is(next, "there") || is(next, "here") ||
           is(next, "which") || is(next, "i");
}

// Where no pauses are written, a page named by a plural ("slash permits") is named in full:
// a word after it that is none, before a preposition, is a verb of the sentence going on
// ("slash permits fill in the form"), not a second word of the page as in "slash new families with …".
bool pluralClosesPageName(const Word& page, const Word& next) {
    const std::string_view plain = page.plain;
    return plain.size() > 3 && plain.ends_with('s') && !plain.ends_with("ss") && !plain.ends_with("us") &&
           !next.plain.ends_with('s');
}

// A short link's code of letters and numbers mixed from `first`: "slash three k nine x two",
// "slash i ninety"; a lone "a" or "i" is a letter of it only before a number. Its last word, or
// `first` where the words are no such code.
std::size_t mixedCodeEnd(const std::vector<Word>& words, std::size_t first) {
    const auto letterAt = [&](std::size_t k) {
        if (words[k].piece != Piece::letter) return false;
        if (!is(words[k], "a") && !is(words[k], "i")) return true;
        return k + 1 < words.size() && !words[k].clauseEnd && isNumberPiece(words[k + 1].piece);
    };
    if (!letterAt(first) && !isNumberPiece(words[first].piece)) return first;
    bool letter = letterAt(first), number = !letter;
    std::size_t k = first;
    while (k + 1 < words.size() && !words[k].clauseEnd && !words[k].sentenceEnd &&
           (letterAt(k + 1) || isNumberPiece(words[k + 1].piece))) {
        ++k;
        (words[k].piece == Piece::letter ? letter : number) = true;
    }
    return letter && number ? k : first;
}

// The path after a link's domain: "slash contact", "slash i dash seven sixty-five".
// `punctuated`: the text writes pauses, so a page's name runs on to the word that leads a clause.
std::size_t pathEnd(const std::vector<Word>& words, std::size_t last, bool punctuated = false) {
    std::size_t i = last;
    bool slashed = false;
    // A recogniser that writes pauses puts commas around a spoken "slash": "dot gov, slash, forms";
    // only a slash goes on across them, "dash, no," is a correction.
    const auto slashNext = [&](std::size_t k) {
        return k + 1 < words.size() &&
               (is(words[k + 1], "slash") ||
                (k + 2 < words.size() && is(words[k + 1], "forward") && !words[k + 1].clauseEnd && is(words[k + 2], "slash")));
    };
    while (i + 1 < words.size() && !words[i].sentenceEnd && (!words[i].clauseEnd || slashNext(i))) {
        // "forward slash": the slash by its full name; the word goes with the path after it.
        const bool forward = i + 2 < words.size() && is(words[i + 1], "forward") && !words[i + 1].clauseEnd &&
                             is(words[i + 2], "slash");
        if (forward) ++i;
        const Word& join = words[i + 1];
        const bool joins = join.piece == Piece::joiner || join.piece == Piece::dot || join.piece == Piece::underscore;
        const bool slash = join.piece == Piece::joiner && saysSlash(join);
        // "slash underscore name", "slash at name": a handle after the slash; one at "at" may be
        // said as several words, up to the pause.
        if (slash && i + 3 < words.size() && !join.clauseEnd &&
            (words[i + 2].piece == Piece::underscore || words[i + 2].piece == Piece::at) && !words[i + 2].clauseEnd &&
            isDomainPiece(words[i + 3])) {
            const bool handle = words[i + 2].piece == Piece::at;
            i += 3;
            slashed = true;
            for (int more = 0; handle && more < 3 && i + 1 < words.size() && !words[i].clauseEnd &&
                               !words[i].sentenceEnd && isDomainPiece(words[i + 1]) && words[i + 1].piece != Piece::and_ &&
                               !isPersonalPronoun(words[i + 1].plain);
                 ++more)
                ++i;
            continue;
        }
        // "slash, um, payments": a filler after the slash is no piece of the path.
        const std::size_t filler = slash && i + 3 < words.size() && namewords::isHesitation(words[i + 2].plain) &&
                                           !words[i + 2].sentenceEnd && isDomainPiece(words[i + 3]) &&
                                           !namewords::isHesitation(words[i + 3].plain)
                                       ? 1
                                       : 0;
        const Word& piece = i + 2 + filler < words.size() ? words[i + 2 + filler] : join;
        // After "slash" any word but a conjunction is the path: "slash contact", "slash refill";
        // so is one joined by "dash" or an underscore further on: "slash help dash for dash them".
        // A conjunction joined by "dash" on both sides is a word of the page's name: "debt dash and
        // dash money".
        const bool dashedOn = !slash && i + 3 < words.size() && words[i + 3].piece == Piece::joiner &&
                              !words[i + 2].clauseEnd && !words[i + 2].sentenceEnd;
        // "… dot org slash the forms were …": a word that opens a noun phrase after "slash" goes on
        // with the sentence, unless joined on to the path's next word ("slash the dash shop").
        const std::size_t past = i + 3 + filler;
        const bool opensPhrase = isDeterminer(piece.plain) &&
                                 !(past < words.size() && !piece.clauseEnd &&
                                   (words[past].piece == Piece::joiner || words[past].piece == Piece::underscore ||
                                    words[past].piece == Piece::dot));
        const bool slashPath = join.piece == Piece::joiner && (slash || slashed) && !opensPhrase &&
                               ((piece.plain != "and" && piece.plain != "or" && piece.plain != "but" &&
                                 piece.plain != "then") ||
                                dashedOn);
        // "slash kemi dot real estate dot tessgarh": after a slash a "dot" goes on with the path,
        // as no sentence says one; two words closed by the next "dot" are one label of it.
        const bool pathDot = slashed && join.piece == Piece::dot && !join.clauseEnd && !isDeterminer(piece.plain) &&
                             !isPersonalPronoun(piece.plain);
        if (joins && i + 2 < words.size() && isDomainPiece(piece) &&
            (!isPlainWord(piece) || isLetterOrNumber(piece) || slashPath || pathDot ||
             (slashed && join.piece == Piece::underscore))) {
            slashed = slashed || slash;
            i += 2 + filler;
            if (pathDot && i + 3 < words.size() && !words[i].clauseEnd && !words[i].sentenceEnd &&
                words[i + 1].lettersOnly && !words[i + 1].clauseEnd && words[i + 2].piece == Piece::dot &&
                isDomainPiece(words[i + 3]))
                ++i;
            const std::size_t pieceAt = i;
            // Letters spelled one by one after "slash": "slash h r t".
            if (slash && piece.piece == Piece::letter)
                while (i + 1 < words.size() && words[i + 1].piece == Piece::letter && !words[i].clauseEnd &&
                       !words[i].sentenceEnd)
                    ++i;
            // A short link's code, a number then letters: "slash three x y z".
            if (slash && isNumberPiece(piece.piece)) {
                std::size_t k = i;
                while (k + 1 < words.size() && words[k + 1].piece == Piece::letter && !words[k].clauseEnd &&
                       !words[k].sentenceEnd)
                    ++k;
                if (k >= i + 2 && !is(words[i + 1], "a") && !is(words[i + 1], "i")) i = k;
                // A meeting's number read out in groups between pauses: "slash eight one six,
                // double four two, …"; a short number before a pause is the sentence's.
                const std::size_t run = numberRunEnd(words, pieceAt);
                if (run > i + 1 && shapeOf(words, pieceAt, run).digits >= 6) i = run - 1;
            }
            if (slash) i = std::max(i, mixedCodeEnd(words, pieceAt));
            // A page named by a few words after "slash", up to the pause that closes the link:
            // "slash new families,", "slash hearing list."
            // A prefix's letter before a word of the page: "slash e courts".
            const bool prefixed = slash && &words[i] == &piece && piece.piece == Piece::letter && !is(piece, "a") &&
                                  !is(piece, "i") && !piece.clauseEnd;
            if (slash && piece.lettersOnly && (piece.piece == Piece::other || prefixed)) {
                std::size_t k = i;
                bool articled = false;
                while (k + 1 < words.size() && k < i + 2 && !words[k].clauseEnd && !words[k].sentenceEnd) {
                    if (isPathWord(words[k + 1]) ||
                        (k + 2 < words.size() && k + 1 < i + 2 && !words[k + 1].clauseEnd && !words[k + 1].sentenceEnd &&
                         isPathWord(words[k + 1], true) && isPathWord(words[k + 2]))) {
                        ++k;
                        continue;
                    }
                    // "slash, hope for renters,", "slash find a centre,": where pauses are written, a
                    // preposition or an article inside a page's name that the pause closes.
                    if (punctuated && k + 2 < words.size() &&
                        (isPreposition(words[k + 1].plain) || isArticle(words[k + 1])) &&
                        !words[k + 1].clauseEnd && isPathWord(words[k + 2]) &&
                        (words[k + 2].clauseEnd || words[k + 2].sentenceEnd || k + 3 == words.size())) {
                        k += 2;
                        continue;
                    }
                    // "slash find a centre the gp …": where none are written, an article inside
                    // it when the next clause opens right after the word it leads to.
                    if (!punctuated && k + 3 < words.size() &&
                        isArticle(words[k + 1]) && isPathWord(words[k + 2]) &&
                        (isDeterminer(words[k + 3].plain) || (isPersonalPronoun(words[k + 3].plain) && !is(words[k + 3], "i")))) {
                        k += 2;
                        articled = true;
                        continue;
                    }
                    break;
                }
                // Where no punctuation is written, one word before a word that joins the clause on:
                // "slash new families with all the numbers".
                // "slash find legal help if you …": where pauses are written, a word that leads a
                // clause closes the page's name even without one.
                // So does a pronoun or "then" that opens the next clause: "slash passport forms you
                // need …" ("slash bonds mate i did it": the speaker's "I" comes as often after a word
                // to the listener).
                const auto closes = [&](const Word& next) {
                    if (isPreposition(next.plain) || next.piece == Piece::and_ || is(next, "or") || is(next, "but"))
                        return punctuated || (k == i + 1 && !pluralClosesPageName(words[i], words[k]));
                    if ((isPersonalPronoun(next.plain) && !is(next, "i")) || is(next, "then") || is(next, "that's"))
                        return true;
                    if (!punctuated && closesUnpausedPageName(next)) return true;
                    return punctuated && !isPathWord(next) && next.lettersOnly && !isNumberPiece(next.piece) &&
                           !next.plain.ends_with("ed") && !next.plain.ends_with("ly");
                };
                const bool joined = k > i && k + 1 < words.size() && (articled || closes(words[k + 1]));
                if (k > i && (words[k].clauseEnd || words[k].sentenceEnd || k + 1 == words.size() || joined)) i = k;
                // A page's number after its word, up to where the link closes: "slash section
                // twenty-one,"; "slash forms twenty times" goes on as a sentence.
                std::size_t n = i;
                while (n + 1 < words.size() && isNumberPiece(words[n + 1].piece) && !words[n].clauseEnd &&
                       !words[n].sentenceEnd)
                    ++n;
                if (n > i && (words[n].clauseEnd || words[n].sentenceEnd || n + 1 == words.size() ||
                              !isPathWord(words[n + 1])))
                    i = n;
            }
            continue;
        }
        // Number words read one after another in a path: "seven sixty-five".
        if (isNumberPiece(words[i].piece) && isNumberPiece(join.piece)) {
            ++i;
            continue;
        }
        if (forward) --i;
        break;
    }
    return i;
}

// "… or was it dot com dot au": an address's ending said again after "dot" at `i`, with no name
// of its own before it, is no link.
bool endingSaidAgain(const std::vector<Word>& words, std::size_t i) {
    return i > 0 && words[i - 1].piece == Piece::dot && isEndingOrSecondLevel(words[i].plain);
}

// "kopiloverfoods.sg", "legalaid.org.nz": labels of letters, digits and hyphens joined by dots,
// the first of three characters or more, the last an ending.
bool isWrittenDomain(std::string_view plain) {
    const std::size_t lastDot = plain.rfind('.');
    const std::size_t firstDot = plain.find('.');
    if (lastDot == std::string_view::npos || firstDot < 3 || lastDot + 2 > plain.size()) return false;
    const std::string_view ending = plain.substr(lastDot + 1);
    if (!domainEndings().contains(ending) || ending == "no") return false;
    bool letter = false;
    for (std::size_t k = 0; k < plain.size(); ++k) {
        const char c = plain[k];
        if (c == '.') {
            if (k + 1 < plain.size() && plain[k + 1] == '.') return false;
            continue;
        }
        if (!isAsciiLower(c) && !isAsciiDigit(c) && c != '-') return false;
        letter = letter || isAsciiLower(c);
    }
    return letter;
}

// "something dot gov dot au", "on their page, dot co dot nz": a word that stands for a site's
// name the speaker does not give, an indefinite pronoun or the word for a site, alone before the
// ending; no link is given.
bool standsForSiteName(const std::vector<Word>& words, std::size_t i) {
    static const std::unordered_set<std::string_view> standIns = {
        "something", "anything", "whatever", "whatsit", "website", "site", "webpage", "page", "portal"};
    if (!standIns.contains(words[i].plain) || i + 2 >= words.size() || !isEndingOrSecondLevel(words[i + 2].plain))
        return false;
    return i == 0 || words[i - 1].clauseEnd || words[i - 1].sentenceEnd || !words[i - 1].lettersOnly ||
           isDeterminer(words[i - 1].plain) || isPreposition(words[i - 1].plain) || isPlainWord(words[i - 1]) ||
           standIns.contains(words[i - 1].plain);
}

// The first word of a link whose domain begins at `first`: letters spelled before it ("w w w").
std::size_t linkStart(const std::vector<Word>& words, std::size_t first) {
    std::size_t start = first;
    if (words[first].piece == Piece::letter)
        while (start > 0 && words[start - 1].piece == Piece::letter && !words[start - 1].sentenceEnd &&
               !words[start - 1].clauseEnd)
            --start;
    // "triple w": the letters said by how many there are.
    if (start > 0 && words[start].piece == Piece::letter && words[start - 1].piece == Piece::repeat &&
        !words[start - 1].clauseEnd && !words[start - 1].sentenceEnd)
        --start;
    return start;
}

// "just", "really", "honestly": an adverb that bounds or weighs what follows it, so that a word
// after it is the sentence's verb ("I just checked …"). Most adverbs of manner end in "ly" after
// these letters, which few names of sites do ("family", "assembly").
bool isFocusingAdverb(const Word& word) {
    static const std::unordered_set<std::string_view> adverbs = {"just", "only", "also", "even", "still", "simply"};
    const std::string_view plain = word.plain;
    if (plain.size() >= 6 && plain.ends_with("ly")) {
        const char before = plain[plain.size() - 3];
        return before == 'l' || before == 't' || before == 's' || before == 'c' || before == 'u' || before == 'n';
    }
    return plain.size() >= 4 && plain.size() <= 6 && adverbs.contains(plain);
}

// A word that may be one of the words a domain's name is said in: no function word, no pause
// after it, no "slash" or "colon" of a scheme.
bool isHostWord(const Word& word) {
    // "look up …", "check out …": a verb's particle leads to the name.
    if (is(word, "up") || is(word, "out")) return false;
    // "the site's just …", "it does say …", "I read about …": an adverb that bounds what follows,
    // a verb that names it or a preposition leads to the name.
    // So do the other forms of the verbs that lead to a site ("my friend uses …").
    static const std::unordered_set<std::string_view> leads = {
        "say",     "says",    "said",     "called",  "named",   "about",   "like",     "checks",
        "checked", "checking", "visits",  "visited", "visiting", "sees",   "saw",      "seen",
        "tries",   "tried",   "trying",   "uses",    "used",    "using",   "goes",     "went",
        "going",   "booked",  "applied",  "registered"};
    if (isFocusingAdverb(word) || leads.contains(word.plain)) return false;
    // "kids first dental dot com": an ordinal said as a word may be one of them.
    return word.lettersOnly && (word.piece == Piece::other || word.piece == Piece::letter || word.piece == Piece::ordinal) &&
           !word.sentenceEnd && !word.clauseEnd && !endsDomainName(word) && !namewords::isHesitation(word.plain);
}

// "n d i forms dot …": "i" or "a" spelled after other letters is a letter of the name, not a
// word of the sentence.
bool spelledAfterLetters(const std::vector<Word>& words, std::size_t k) {
    const Word& letter = words[k];
    return (is(letter, "i") || is(letter, "a")) && k > 0 && !letter.clauseEnd && !letter.sentenceEnd &&
           words[k - 1].piece == Piece::letter && !words[k - 1].clauseEnd && !words[k - 1].sentenceEnd &&
           !is(words[k - 1], "i") && !is(words[k - 1], "a");
}

bool isOwnNamedSite(const Word& word);

// The first of the words a domain's name is said in, back from `first` (its words so far end at
// `last`): "free legal advice
// centres dash ireland dot ie", "justice in plain english dot co dot za". At most five words, up to
// what leads to the link ("go on", "look at", a pronoun, a determiner, a pause). A preposition is
// inside the name only with another one leading to it a few words before ("it's on justice in
// plain english"); "the article on …" keeps it out.
std::size_t hostWordsStart(const std::vector<Word>& words, std::size_t first, std::size_t last, bool caseless,
                           bool capital) {
    const auto isPossessive = [](std::string_view plain) {
        return plain == "my" || plain == "your" || plain == "his" || plain == "her" || plain == "our" || plain == "their";
    };
    std::size_t start = first;
    // "his page facebook dot com …": a site's own name is the whole of it.
    if (first == last && isOwnNamedSite(words[first])) return first;
    // "a kelpgive, kelpgive dot org dot ke": the site's name said, then its domain; a word said
    // three times ("dub dub dub") is how the web's letters are said.
    if (first > 0 && words[first - 1].plain == words[first].plain &&
        (first < 2 || words[first - 2].plain != words[first].plain))
        return first;
    int taken = 0;
    // Letters spelled one after another are one piece: "n s w".
    for (std::size_t k = first; k <= last; ++k)
        taken += words[k].piece != Piece::joiner &&
                 !(k > first && words[k].piece == Piece::letter && words[k - 1].piece == Piece::letter);
    const auto fits = [&](std::size_t k) {
        const Word& w = words[k];
        if (!caseless && w.capital != capital && k > 0 && !words[k - 1].sentenceEnd) return false;
        // "my case number …": a cue after a determiner leads to what follows it.
        if (k >= 1 && isDeterminer(words[k - 1].plain) && cueWords().contains(w.plain)) return false;
        // "she runs instagram dot com": a word right after a pronoun is its verb; so is a verb's
        // past after an adverb that leads to the name ("I just checked …").
        if (k >= 1 && w.plain.ends_with("ed") && isFocusingAdverb(words[k - 1])) return false;
        // "my aunty runs …", "my cousin shared …": a verb's present or past right after the noun
        // a possessive leads, with more of the name after it, is the sentence's verb ("their site
        // kelp rights …" names the site by the noun). A word in "s" with only one more after it is
        // as often a plural of the name ("her site brells together dot org").
        if (k >= 2 && k < last &&
            (w.plain.ends_with("ed") || (w.plain.ends_with('s') && !w.plain.ends_with("ss") && k + 2 <= last)) &&
            isPossessive(words[k - 2].plain) && !endsDomainName(words[k - 1]) && !words[k - 1].clauseEnd &&
            !words[k - 2].clauseEnd)
            return false;
        if (k >= 1) {
            // "he's got …": the pronoun with its verb joined to it.
            std::string_view plain = words[k - 1].plain;
            // "it's" says "it is", after which a name may well come.
            if (const auto apostrophe = plain.find('\''); apostrophe != std::string_view::npos && plain != "it's")
                plain = plain.substr(0, apostrophe);
            if (plain == "i" || plain == "you" || plain == "he" || plain == "she" || plain == "we" || plain == "they" ||
                plain == "it")
                return false;
        }
        if (spelledAfterLetters(words, k)) return true;
        // "sign up on online kelp desk dot …": right after a preposition, which leads to the
        // name itself, a word that leads to sites opens the name.
        if (k >= 1 && (is(w, "online") || is(w, "web")) && isPreposition(words[k - 1].plain) && !w.clauseEnd &&
            !words[k - 1].clauseEnd && !words[k - 1].sentenceEnd)
            return true;
        return isHostWord(w);
    };
    while (start > 0 && taken < 5) {
        // Joined by "dash", a word of the name may be a verb too: "status dash check dot …".
        const auto dashed = [&] {
            const Word& dash = words[start - 1];
            return isDash(dash) && !dash.clauseEnd && !dash.sentenceEnd;
        };
        if (start >= 2 && dashed() && fits(start - 2)) {
            start -= 2;
            ++taken;
            continue;
        }
        if (fits(start - 1)) {
            --start;
            ++taken;
            continue;
        }
        const Word& stop = words[start - 1];
        if (taken < 4 && start >= 3 && isPreposition(stop.plain) && !stop.clauseEnd && !stop.sentenceEnd &&
            fits(start - 2)) {
            // Another preposition before the words before this one leads to the whole name.
            std::size_t k = start - 2;
            while (k > 0 && start - k < 4 && fits(k - 1)) --k;
            if (k > 0 && isPreposition(words[k - 1].plain) && !words[k - 1].clauseEnd && !words[k - 1].sentenceEnd &&
                taken + static_cast<int>(start - k) <= 5) {
                taken += static_cast<int>(start - k);
                start = k;
                break;
            }
        }
        break;
    }
    return start;
}

bool isDeterminer(std::string_view plain) {
    return plain == "the" || plain == "a" || plain == "an" || plain == "my" || plain == "your" || plain == "his" ||
           plain == "her" || plain == "our" || plain == "their" || plain == "this" || plain == "that" ||
           plain == "these" || plain == "those" || plain == "some" || plain == "any" || plain == "all";
}

// The first word of the name part of an address that ends just before "at" at `at`.
// `spelledDomain`: the domain after "at" is spelled out, as no place one is "at" is; an ordinary
// word before it is the name part then ("bookings at t e a i dot org").
// "b for bravo", "s for sugar": the word at `word` tells the letter two words before it, as it
// begins with it; that letter's index, or `word`.
std::size_t letterToldFor(const std::vector<Word>& words, std::size_t word) {
    if (word < 2 || !is(words[word - 1], "for") || words[word - 2].piece != Piece::letter || words[word - 2].clauseEnd ||
        words[word - 1].clauseEnd || !words[word].lettersOnly || words[word].plain.size() < 3 ||
        words[word].plain[0] != words[word - 2].plain[0])
        return word;
    return word - 2;
}

// From a letter at `last`: the first of the letters spelled before it, read across the pauses
// between them and a letter's word ("m as in Mike, o r a n"), and how many letters there are.
std::pair<std::size_t, int> spelledFrom(const std::vector<Word>& words, std::size_t last) {
    std::size_t first = last;
    int letters = 1;
    for (;;) {
        if (first >= 1 && words[first - 1].piece == Piece::letter && !words[first - 1].sentenceEnd) {
            --first;
            ++letters;
        } else if (first >= 4 && is(words[first - 2], "in") && is(words[first - 3], "as") &&
                   words[first - 4].piece == Piece::letter && !words[first - 1].sentenceEnd) {
            // "m as in Mike, o": the letter before its word
            first -= 4;
            ++letters;
        } else if (const std::size_t told = letterToldFor(words, first - 1); told < first - 1) {
            // "b for bravo, o b"
            first = told;
            ++letters;
        } else {
            break;
        }
    }
    return {first, letters};
}

// "banda underscore t dot m for mike at …": a name joined by a dot or an underscore to letters
// spelled after it, one told by its word, opens the name part; `word` is the name, `joined` the
// first of the letters.
bool wordJoinsSpelledPart(const std::vector<Word>& words, std::size_t word, std::size_t joined) {
    const Word& name = words[word];
    if (!name.lettersOnly || name.piece != Piece::other || name.clauseEnd || name.sentenceEnd || isPlainWord(name) ||
        endsDomainName(name) || namewords::isHesitation(name.plain))
        return false;
    for (std::size_t k = joined; k + 2 < words.size() && k < joined + 8; ++k)
        if (words[k].piece == Piece::letter && letterToldFor(words, k + 2) == k) return true;
    return false;
}

// "k morrow legal at …": an initial and a family name in small letters before
// the one word of a name part are the name part's; the first word of it, or `start`.
std::size_t initialAndNameBefore(const std::vector<Word>& words, std::size_t start, std::size_t at) {
    if (start < 2 || start + 1 != at) return start;
    const Word& name = words[start - 1];
    const Word& initial = words[start - 2];
    if (!name.lettersOnly || name.piece != Piece::other || name.capital || name.clauseEnd || name.sentenceEnd ||
        isPlainWord(name) || endsDomainName(name) || !ownsName(name, nameLists()))
        return start;
    if (initial.piece != Piece::letter || is(initial, "a") || is(initial, "i") || initial.clauseEnd ||
        initial.sentenceEnd)
        return start;
    return start - 2;
}

bool speaksOfMail(std::string_view plain);

// "tavish k morrow at …": a given name in small letters before an initial and a family name
// that open the name part is the name part's too; the first word of it, or `start`.
std::size_t givenNameBeforeInitial(const std::vector<Word>& words, std::size_t start, std::size_t at) {
    if (start < 1 || start + 2 != at || words[start].piece != Piece::letter || is(words[start], "a") ||
        is(words[start], "i"))
        return start;
    const Word& family = words[start + 1];
    const Word& given = words[start - 1];
    if (!family.lettersOnly || family.piece != Piece::other || isPlainWord(family) || !given.lettersOnly ||
        given.piece != Piece::other || given.capital || given.clauseEnd || given.sentenceEnd || isPlainWord(given) ||
        endsDomainName(given) || cueWords().contains(given.plain) || !ownsName(given, nameLists()))
        return start;
    // Said as what the address is: "it is tavish k morrow at …", "my email, tavish k …"; after a
    // verb ("ask tavish k morrow at …") the name is whom one turns to.
    if (start < 2 || words[start - 2].sentenceEnd) return start;
    const Word& lead = words[start - 2];
    return is(lead, "is") || is(lead, "was") || is(lead, "it's") || is(lead, "that's") || speaksOfMail(lead.plain)
               ? start - 1
               : start;
}

// "the bus pass at …", "my dental cover at …": an ordinary noun after a determiner and
// a word that says what kind it is, a thing one signs up for at a site, not a name part, where
// nothing speaks of mail.
bool thingAfterDeterminer(const std::vector<Word>& words, std::size_t noun) {
    const auto common = [](const Word& word) {
        return word.lettersOnly && word.piece == Piece::other && (isPlainWord(word) || !ownsName(word, nameLists()));
    };
    if (noun < 2 || !common(words[noun])) return false;
    const Word& kind = words[noun - 1];
    return common(kind) && !kind.clauseEnd && !kind.sentenceEnd && isDeterminer(words[noun - 2].plain) &&
           !words[noun - 2].clauseEnd;
}

// "k o l l a r, no, one l, at …": the letter at `letter` said once more with "one" after
// the spelled run, taking back a letter the run held twice in a row; the run's last letter then,
// or `letter`.
std::size_t pastSingleLetterRepair(const std::vector<Word>& words, std::size_t letter) {
    if (letter < 3 || !(is(words[letter - 1], "one") || is(words[letter - 1], "single")) ||
        words[letter - 1].clauseEnd || words[letter - 1].sentenceEnd)
        return letter;
    std::size_t k = letter - 2;
    if ((is(words[k], "no") || is(words[k], "sorry") || namewords::isHesitation(words[k].plain)) && k >= 1) --k;
    if (words[k].piece != Piece::letter || words[k].sentenceEnd) return letter;
    const std::size_t first = spelledFrom(words, k).first;
    for (std::size_t j = first; j < k; ++j)
        if (words[j].plain == words[letter].plain && words[j + 1].plain == words[letter].plain) return k;
    return letter;
}

// The first word of a name part spelled letter by letter before "at" at `at`, its pieces joined by
// "dot" or an underscore and perhaps said with pauses: "m as in Mike, o r a n, dot, s h e a at …".
std::optional<std::size_t> spelledLocalPartStart(const std::vector<Word>& words, std::size_t at) {
    std::size_t last = at - 1;
    // "… a as in apple at": the last letter's word
    if (last >= 3 && is(words[last - 1], "in") && is(words[last - 2], "as") && words[last - 3].piece == Piece::letter)
        last -= 3;
    last = letterToldFor(words, last);
    if (words[last].piece != Piece::letter) return std::nullopt;
    last = pastSingleLetterRepair(words, last);
    auto [first, letters] = spelledFrom(words, last);
    while (first >= 2 && (words[first - 1].piece == Piece::dot || words[first - 1].piece == Piece::underscore) &&
           !words[first - 2].sentenceEnd) {
        std::size_t before = first - 2;
        if (before >= 3 && is(words[before - 1], "in") && is(words[before - 2], "as") &&
            words[before - 3].piece == Piece::letter)
            before -= 3;
        before = letterToldFor(words, before);
        if (words[before].piece != Piece::letter) {
            // A name before the letters opens the name part, however few they are.
            if (wordJoinsSpelledPart(words, before, first)) return before;
            break;
        }
        const auto [earlier, more] = spelledFrom(words, before);
        first = earlier;
        letters += more;
    }
    if (letters < 3) return std::nullopt;
    return first;
}

// "ta'avale", "o'farrell": an apostrophe inside a name, letters on both sides, two at least after
// it, which no contraction has but "'ll", "'re" and "'ve".
bool hasInnerApostrophe(std::string_view plain) {
    const std::size_t mark = plain.find('\'');
    if (mark == std::string_view::npos || mark == 0 || plain.size() - mark < 3 ||
        plain.find('\'', mark + 1) != std::string_view::npos)
        return false;
    const std::string_view tail = plain.substr(mark + 1);
    return tail != "ll" && tail != "re" && tail != "ve" && isAsciiLower(plain[mark - 1]) && isAsciiLower(tail[0]);
}

// A name part's piece as a recogniser may write it: "jo_smith", "kofi.mensah", "o'brien".
bool isHandle(const Word& word) {
    const std::string_view plain = word.plain;
    if (plain.size() < 3 || !isAsciiLower(plain.front()) || !(isAsciiLower(plain.back()) || isAsciiDigit(plain.back())))
        return false;
    bool marked = plain.size() > 3 && plain[1] == '\'' && plain.find('\'', 2) == std::string_view::npos;
    marked = marked || hasInnerApostrophe(plain);
    for (const char c : plain) {
        if (c == '_' || c == '.') marked = true;
        else if (!isAsciiLower(c) && !isAsciiDigit(c) && c != '-' && c != '\'') return false;
    }
    return marked;
}

bool isLocalPiece(const Word& word) { return isDomainPiece(word) || isHandle(word); }

// The providers most addresses are kept at, named without their ending: "kofi at gmail".
bool isMailProvider(const Word& word) {
    static const std::unordered_set<std::string_view> providers = {
        "gmail", "googlemail", "yahoo", "hotmail", "outlook", "icloud", "aol", "protonmail", "yandex", "gmx"};
    return word.lettersOnly && providers.contains(word.plain);
}

// "kofi at gmail, no, kofi dot mensah at gmail dot com": the provider at `provider`, named without
// an ending, named again with one later in the sentence.
bool providerSaidAgain(const std::vector<Word>& words, std::size_t provider) {
    for (std::size_t k = provider + 1; k + 2 < words.size() && k < provider + 16 && !words[k - 1].sentenceEnd; ++k)
        if (words[k].piece == Piece::at && words[k + 1].plain == words[provider].plain && words[k + 2].piece == Piece::dot)
            return true;
    return false;
}

// "email", "e-mail", "mailed", "mailing": a word that speaks of mail.
bool speaksOfMail(std::string_view plain) {
    return plain.starts_with("email") || plain.starts_with("e-mail") || plain.starts_with("mail");
}

// "marie-eve", "jean-paul": a name of letters in parts joined by hyphens, two letters each at least.
bool isHyphenatedName(const Word& word) {
    const std::string_view plain = word.plain;
    if (plain.size() < 5 || word.piece != Piece::other || !word.alnumOnly || word.lettersOnly) return false;
    std::size_t part = 0;
    for (const char c : plain) {
        if (c == '-') {
            if (part < 2) return false;
            part = 0;
        } else if (isAsciiLower(c)) {
            ++part;
        } else {
            return false;
        }
    }
    return part >= 2;
}

// "uses", "used": a verb of using that leads to the address a person has.
bool isVerbOfUsing(std::string_view plain) {
    return plain == "use" || plain == "uses" || plain == "used" || plain == "using";
}

// ---- what leads to a name part of letters and numbers ----

// "use k four four one nine at …": a verb of using before a name part's letters and numbers
// leads to it; it is no name they follow.
bool leadsToCodedPart(const Word& word) { return isVerbOfUsing(word.plain); }

// "tony the tiger at …", "rainy day ninety at …", "tan wei ming at …": a name part said as a few
// words, ordinary ones or names, "the" or "and" perhaps between them and numbers after, right
// after what leads to it: "is", "it's", a word joined to its "'s" ("email's", "mine's"), a verb of
// using, a filler or a pause. Words of a sentence come before "at" as often, so it needs more: the
// sentence speaks of mail (`mail`), the domain is a mail provider's (`provider`), a number is
// said in it, a verb of using leads to it, or its words are all names. `start`: the first word of
// the name part found so far; the earlier first word, if any.
bool isObjectPronoun(std::string_view plain);

// "reach me on …", "email mi at …", "send to …", "email …": what leads to a name part said as a
// few words, where the words before it tell to whom one writes; the word at `k`.
bool leadsToNamePart(const std::vector<Word>& words, std::size_t k) {
    const Word& word = words[k];
    if (word.clauseEnd || word.sentenceEnd) return false;
    // "email" as a verb; "my email na …" names the address, and a copula follows.
    if (is(word, "email") || is(word, "e-mail") || is(word, "mail"))
        return k == 0 || words[k - 1].clauseEnd || words[k - 1].sentenceEnd || !isDeterminer(words[k - 1].plain);
    if (!is(word, "on") && !is(word, "at") && !is(word, "to")) return false;
    if (k == 0 || words[k - 1].clauseEnd || words[k - 1].sentenceEnd) return false;
    const std::string_view before = words[k - 1].plain;
    return isObjectPronoun(before) || before == "mi" || before == "it" || before == "write" || before == "send" ||
           before == "forward" || speaksOfMail(before);
}

std::optional<std::size_t> phraseLocalPartStart(const std::vector<Word>& words, std::size_t start, std::size_t at,
                                                bool mail, bool provider) {
    const auto runWord = [&](const Word& word) {
        return !word.clauseEnd && !word.sentenceEnd &&
               (isNumberPiece(word.piece) ||
                (word.lettersOnly && word.piece == Piece::other && !endsDomainName(word) &&
                 !cueWords().contains(word.plain) && !isVerbOfUsing(word.plain) && !isFocusingAdverb(word) &&
                 !is(word, "now") &&
                 platform::englishOfCreoleFunctionWord(word.plain).empty()));
    };
    // A name the lists hold as a person's, or a particle inside one ("binte"); a short one may be
    // a word too, as many one-syllable names of East Asia are ("tan", "lee").
    const auto listedName = [](const Word& word) {
        if (namewords::isNameParticle(word.plain)) return true;
        const platform::NameGazetteer* lists = nameLists();
        const auto* entry = lists == nullptr ? nullptr : lists->findLowercased(word.plain);
        return entry != nullptr && entry->has(platform::NameGazetteer::personName) &&
               (word.plain.size() <= 4 || ownsName(word, lists));
    };
    bool number = false;
    bool named = true;
    bool said = false; // a word of it found, before which no number goes
    for (std::size_t k = start; k < at; ++k) {
        // Pieces joined by "dot" or an underscore are read above.
        if (!isNumberPiece(words[k].piece) && !(words[k].lettersOnly && words[k].piece == Piece::other))
            return std::nullopt;
        number = number || isNumberPiece(words[k].piece);
        said = said || !isNumberPiece(words[k].piece);
        named = named && words[k].lettersOnly && listedName(words[k]);
    }
    std::size_t first = start;
    bool using_ = false;
    bool led = false;
    while (first > 0 && at - first < 8) {
        const Word& word = words[first - 1];
        if (word.sentenceEnd) break;
        // A pause before the run, or what leads to it.
        const std::string_view plain = word.plain;
        const bool filler = namewords::isHesitation(plain);
        if (word.clauseEnd || is(word, "is") || is(word, "was") || (plain.size() > 3 && plain.ends_with("'s")) ||
            (filler && !(first >= 2 && isVerbOfUsing(words[first - 2].plain) && !words[first - 2].clauseEnd)) ||
            (is(word, "a") && first >= 2 && speaksOfMail(words[first - 2].plain))) {
            led = true;
            break;
        }
        if (isVerbOfUsing(plain)) {
            led = using_ = true;
            break;
        }
        if (leadsToNamePart(words, first - 1)) {
            // "email ah, siew fen …": a particle after the verb is no word of the name part.
            while (first < start && words[first].piece == Piece::other && namewords::isNonNameWord(words[first].plain))
                ++first;
            led = true;
            break;
        }
        if (filler && first < at) {
            --first;
            continue;
        }
        // "the" or "and" between words of it: "tony the tiger", "two thousand and five".
        if ((word.piece == Piece::the || word.piece == Piece::and_) && first < at && first >= 2 && runWord(words[first - 2]) &&
            !word.clauseEnd) {
            first -= 2;
            number = number || isNumberPiece(words[first].piece);
            named = false;
            continue;
        }
        if (!runWord(word) || (said && isNumberPiece(word.piece))) break;
        --first;
        number = number || isNumberPiece(word.piece);
        said = said || !isNumberPiece(word.piece);
        named = named && word.lettersOnly && listedName(word);
    }
    if (!led || first >= start || at - first < 2) return std::nullopt;
    // A number or "the" leads no name part.
    if (words[first].piece == Piece::the || words[first].piece == Piece::and_) return std::nullopt;
    if (!(mail || provider || number || using_ || named)) return std::nullopt;
    return first;
}

// "I booked at passport dot gov …", "we applied at …": a word right after a subject pronoun is its
// verb, what one did at the site, not a name part.
bool verbOfSubjectAt(const std::vector<Word>& words, std::size_t k) {
    if (k == 0 || words[k - 1].clauseEnd || words[k - 1].sentenceEnd || words[k].piece != Piece::other) return false;
    const std::string_view before = words[k - 1].plain;
    return isPersonalPronoun(before) && before != "it" && before != "it's";
}

bool endsDomainName(const Word& word);
// `aside`: the words after the name part said how it is written, after a pause.
std::optional<std::size_t> plainLocalPartStart(const std::vector<Word>& words, std::size_t at, bool spelledDomain,
                                               bool aside = false) {
    if (!aside && at >= 3) {
        // "jsmith, all one word, at …", "ama boateng, no space, at …": how the name part is
        // written, said between it and "at".
        static const std::unordered_set<std::string_view> writing = {
            "word", "words", "space", "spaces", "together", "dots", "caps", "capitals", "case", "letters"};
        if (writing.contains(words[at - 1].plain) && !words[at - 1].sentenceEnd) {
            // It opens with a word that says how much or how: "all", "one", "no", "lower".
            const auto opens = [](const Word& word) {
                return is(word, "all") || is(word, "one") || is(word, "no") || is(word, "lower") || is(word, "small") ||
                       is(word, "without") || is(word, "with");
            };
            std::size_t said = at - 1;
            for (std::size_t k = at - 1; k > 1 && at - k <= 3; --k) {
                if (k < at - 1 && (words[k].clauseEnd || words[k].sentenceEnd)) break;
                if (opens(words[k])) said = k;
            }
            if (said < at - 1) return plainLocalPartStart(words, said, spelledDomain, true);
        }
        // "diaz forty, um, at …": a filler before "at".
        if (namewords::isHesitation(words[at - 1].plain) && !words[at - 1].sentenceEnd)
            return plainLocalPartStart(words, at - 1, spelledDomain, true);
        // "jo dot smith, at gmail …": a pause before "at" after a name part of several words.
        if (words[at - 1].clauseEnd && !words[at - 1].sentenceEnd && !pausedDotAfter(words, at - 1)) {
            const auto start = plainLocalPartStart(words, at, spelledDomain, true);
            return start && *start + 1 < at ? start : std::nullopt;
        }
    }
    if (at == 0 || !isLocalPiece(words[at - 1]) || words[at - 1].sentenceEnd ||
        (words[at - 1].clauseEnd && !aside && !pausedDotAfter(words, at - 1)))
        return std::nullopt;
    std::size_t start = at - 1;
    // A name spelled letter by letter: "n a d i a at …", three letters at least.
    std::size_t spelled = start;
    while (spelled > 0 && words[spelled].piece == Piece::letter && words[spelled - 1].piece == Piece::letter &&
           !words[spelled - 1].clauseEnd && !words[spelled - 1].sentenceEnd)
        --spelled;
    if (words[start].piece == Piece::letter && start - spelled >= 2) start = spelled;
    int names = 0; // names taken before a name
    // "amir khan akhan at …", "rosa, uh, rosa diaz at …": a name the name part holds
    // already is the person's, said before the address.
    const auto heldAlready = [&](std::size_t k) {
        return std::any_of(words.begin() + static_cast<std::ptrdiff_t>(start), words.begin() + static_cast<std::ptrdiff_t>(at),
                           [&](const Word& taken) { return taken.plain.find(words[k].plain) != std::string::npos; });
    };
    const auto mailWord = [&](std::size_t k) {
        const std::string_view plain = words[k].plain;
        return speaksOfMail(plain) || plain == "address";
    };
    // "bin", "van", "de": a short word in small letters inside a family name.
    const auto particle = [&](const Word& word) {
        return !word.capital && !word.clauseEnd && !word.sentenceEnd && namewords::isNameParticle(word.plain);
    };
    // A given name said before the rest, in small letters, not the person's said before.
    const auto givenBefore = [&](std::size_t k) {
        const Word& word = words[k];
        // "the fella r dot …": a noun after a determiner is whom the mail went to.
        return word.lettersOnly && word.piece == Piece::other && !word.capital && !word.clauseEnd &&
               !word.sentenceEnd && !endsDomainName(word) && ownsName(word, nameLists()) &&
               !(k > 0 && isDeterminer(words[k - 1].plain)) &&
               platform::englishOfCreoleFunctionWord(word.plain).empty() && !heldAlready(k) &&
               !cueWords().contains(word.plain);
    };
    for (;;) {
        if (start >= 2) {
            const Word& join = words[start - 1];
            const bool joins = join.piece == Piece::dot || join.piece == Piece::underscore || join.piece == Piece::joiner;
            // "dylan underscore k, underscore …", "jo, dot, smith": pauses around "dot" or an
            // underscore leave it a joiner.
            if (joins && isLocalPiece(words[start - 2]) && !words[start - 2].sentenceEnd &&
                (!words[start - 2].clauseEnd || ((join.piece == Piece::dot || join.piece == Piece::underscore) &&
                                                 !join.sentenceEnd && !endsDomainName(words[start - 2]))) &&
                !namewords::isHesitation(words[start - 2].plain)) {
                start -= 2;
                continue;
            }
            // "ngozi dot, um, okeke at …": a filler after the joiner.
            if (start >= 3 && namewords::isHesitation(join.plain) && !join.sentenceEnd &&
                (words[start - 2].piece == Piece::dot || words[start - 2].piece == Piece::underscore) &&
                !words[start - 2].sentenceEnd && isDomainPiece(words[start - 3]) && !words[start - 3].sentenceEnd &&
                !words[start - 3].clauseEnd) {
                start -= 3;
                continue;
            }
            // "bookings, um, dot leeds at …", "tomi, uh, underscore bello": a filler before the
            // joiner, pauses around it or not.
            if (start >= 3 && (join.piece == Piece::dot || join.piece == Piece::underscore) && !join.clauseEnd &&
                namewords::isHesitation(words[start - 2].plain) && !words[start - 2].sentenceEnd &&
                isDomainPiece(words[start - 3]) && !words[start - 3].sentenceEnd && !endsDomainName(words[start - 3]) &&
                !namewords::isHesitation(words[start - 3].plain)) {
                start -= 3;
                continue;
            }
            // "nadia dot travel agent at …": a word between a joiner and the rest is the name part's.
            if (start >= 3 && words[start - 1].lettersOnly && !join.clauseEnd && !join.sentenceEnd &&
                !endsDomainName(join) && !namewords::isHesitation(join.plain) && !endsDomainName(words[start]) &&
                (words[start - 2].piece == Piece::dot || words[start - 2].piece == Piece::underscore) &&
                !words[start - 2].clauseEnd && isDomainPiece(words[start - 3]) && !words[start - 3].sentenceEnd &&
                !words[start - 3].clauseEnd) {
                start -= 3;
                continue;
            }
            // "rosa, uh, diaz forty at …", "b, um, kelly underscore legal": a filler between
            // a name or letter and the rest; another word before it ("yeah, um, …", "the office,
            // uh, …") is the sentence's.
            if (namewords::isHesitation(join.plain) && !join.sentenceEnd && isDomainPiece(words[start - 2]) &&
                !words[start - 2].sentenceEnd && words[start].piece != Piece::dot &&
                words[start].piece != Piece::underscore && !endsDomainName(words[start - 2]) &&
                !namewords::isHesitation(words[start - 2].plain) &&
                (words[start - 2].piece == Piece::letter
                     ? !is(words[start - 2], "i") && !is(words[start - 2], "a")
                     : words[start - 2].lettersOnly && !words[start - 2].capital &&
                           ownsName(words[start - 2], nameLists()) && !heldAlready(start - 2) &&
                           platform::englishOfCreoleFunctionWord(words[start - 2].plain).empty())) {
                start -= 2;
                continue;
            }
        }
        // "rosa m dot gomez at …", "ana lucia dot reyes at …": a given name before an initial or a
        // second given name that opens a joined name part.
        if (start >= 1 && names < 2 && start + 1 < at &&
            (words[start + 1].piece == Piece::dot || words[start + 1].piece == Piece::underscore) &&
            !words[start].clauseEnd && !words[start].sentenceEnd &&
            (words[start].piece == Piece::letter
                 ? !is(words[start], "i") && !is(words[start], "a")
                 : words[start].lettersOnly && words[start].piece == Piece::other && ownsName(words[start], nameLists())) &&
            givenBefore(start - 1)) {
            --start;
            ++names;
            continue;
        }
        // "ahmad bin ismail at …", "maria dot da silva at …": a particle inside the family name,
        // a given name or a joiner before it.
        if (start >= 2 && words[start].lettersOnly && words[start].piece == Piece::other && !words[start].sentenceEnd &&
            (ownsName(words[start], nameLists()) || !isPlainWord(words[start])) && particle(words[start - 1])) {
            std::size_t k = start - 1;
            if (k >= 2 && particle(words[k - 1])) --k;
            if (k >= 1 && givenBefore(k - 1)) {
                start = k - 1;
                ++names;
                continue;
            }
            if (k >= 2 && (words[k - 1].piece == Piece::dot || words[k - 1].piece == Piece::underscore) &&
                !words[k - 1].clauseEnd && isDomainPiece(words[k - 2]) && !words[k - 2].clauseEnd &&
                !words[k - 2].sentenceEnd && !endsDomainName(words[k - 2])) {
                start = k - 2;
                continue;
            }
        }
        // "sarah, s a r a h, dot price at …": a name said, then spelled, then joined to the rest.
        if (words[start].piece == Piece::letter && start + 1 < at &&
            (words[start + 1].piece == Piece::dot || words[start + 1].piece == Piece::underscore)) {
            std::size_t k = start;
            std::string letters = words[start].plain;
            while (k > 0 && words[k - 1].piece == Piece::letter && !words[k - 1].clauseEnd && !words[k - 1].sentenceEnd) {
                --k;
                letters.insert(0, words[k].plain);
            }
            if (k < start && k > 0 && !words[k - 1].sentenceEnd && words[k - 1].plain == letters) {
                start = k - 1;
                break;
            }
        }
        // "tane, t a n e, at …": a name said, then spelled right before "at"; the name is the
        // name part's too.
        if (words[start].piece == Piece::letter && at - start >= 3 && start > 0 && !words[start - 1].sentenceEnd &&
            words[start - 1].plain.size() == at - start) {
            std::size_t k = start;
            while (k < at && words[k].piece == Piece::letter && words[k].plain[0] == words[start - 1].plain[k - start])
                ++k;
            if (k == at) {
                --start;
                break;
            }
        }
        // "deepa, d e e p a, one two three at …": numbers after a name said and then spelled.
        if (isNumberPiece(words[start].piece) && start >= 4 && words[start - 1].piece == Piece::letter &&
            !words[start - 1].sentenceEnd) {
            std::size_t k = start - 1;
            while (k > 0 && words[k - 1].piece == Piece::letter && !words[k - 1].clauseEnd && !words[k - 1].sentenceEnd)
                --k;
            const std::size_t letters = start - k;
            bool same = letters >= 3 && k > 0 && !words[k - 1].sentenceEnd && words[k - 1].plain.size() == letters;
            for (std::size_t q = 0; q < letters && same; ++q) same = words[k + q].plain[0] == words[k - 1].plain[q];
            if (same) {
                start = k - 1;
                break;
            }
        }
        // "lerato dube two two at …", "lim mei xin at …": a name of two or three words;
        // "advocate rao at …": a title in small letters before the name, as no title said of
        // the person is written.
        if (start >= 1 && names < 2 && words[start].lettersOnly && words[start].piece == Piece::other && !words[start - 1].clauseEnd &&
            !words[start - 1].sentenceEnd && (words[start - 1].lettersOnly || isHyphenatedName(words[start - 1])) &&
            !words[start - 1].capital &&
            !endsDomainName(words[start - 1]) && ownsName(words[start], nameLists()) &&
            platform::englishOfCreoleFunctionWord(words[start - 1].plain).empty() &&
            (ownsName(words[start - 1], nameLists()) || namewords::isTitleWord(words[start - 1].plain)) &&
            (start + 1 == at || (words[start + 1].piece != Piece::dot && words[start + 1].piece != Piece::underscore)) &&
            !heldAlready(start - 1)) {
            --start;
            if (namewords::isTitleWord(words[start].plain)) break;
            ++names;
            continue;
        }
        // A name of two words inside a name part joined by "dot": "ria dot dela cruz at …".
        if (start >= 3 && (words[start - 2].piece == Piece::dot || words[start - 2].piece == Piece::underscore) &&
            !words[start - 1].clauseEnd && !words[start - 1].sentenceEnd && !words[start - 2].clauseEnd &&
            words[start].lettersOnly && words[start - 1].lettersOnly && !endsDomainName(words[start - 1]) &&
            ownsName(words[start], nameLists()) && ownsName(words[start - 1], nameLists()) &&
            isDomainPiece(words[start - 3]) && !words[start - 3].clauseEnd && !words[start - 3].sentenceEnd) {
            start -= 3;
            continue;
        }
        // A letter before the name: "a kowalczyk at …", "j mensah at …"; not "a" right after the
        // word for mail, an article or a creole's "is" there ("mi email a latoya dot …").
        if (start >= 1 && words[start - 1].piece == Piece::letter && !words[start - 1].clauseEnd &&
            !words[start - 1].sentenceEnd && words[start].lettersOnly && words[start].piece == Piece::other &&
            ownsName(words[start], nameLists()) && !endsDomainName(words[start]) && !is(words[start - 1], "i") &&
            !(is(words[start - 1], "a") && start >= 2 && mailWord(start - 2))) {
            --start;
            // "k r patel at …": initials before it.
            while (start >= 1 && words[start - 1].piece == Piece::letter && !words[start - 1].clauseEnd &&
                   !words[start - 1].sentenceEnd && !is(words[start - 1], "i") && !is(words[start - 1], "a"))
                --start;
            break;
        }
        // A number or letter said after a name: "silva twenty-two", "h ninety", "eze two thousand";
        // a letter before "dot" is the name's initial ("my caseworker d dot okafor").
        const bool initial = words[start].piece == Piece::letter && start + 1 < at &&
                             (words[start + 1].piece == Piece::dot || words[start + 1].piece == Piece::underscore);
        if (start >= 1 && !initial && isLetterOrNumber(words[start]) && isDomainPiece(words[start - 1]) &&
            !words[start - 1].sentenceEnd && !words[start - 1].clauseEnd && !leadsToCodedPart(words[start - 1]) &&
            (!isPlainWord(words[start - 1]) || (isNumberPiece(words[start].piece) && isNumberPiece(words[start - 1].piece)))) {
            --start;
            continue;
        }
        break;
    }
    // "sends it from, um, no reply at …": an ordinary word is the name part's right after what
    // leads to an address, when the sentence speaks of mail; of the function words only those of
    // a refusal, "no" and "do (not)" ("it's just jo at …").
    const auto leads = [&](std::size_t k) {
        const Word& lead = words[k];
        return !lead.sentenceEnd &&
               (is(lead, "is") || is(lead, "was") || is(lead, "it's") || is(lead, "that's") || is(lead, "from") ||
                is(lead, "to") || namewords::isHesitation(lead.plain));
    };
    const auto mailSaid = [&] {
        for (std::size_t k = start; k > 0 && start - k < 12; --k) {
            const Word& said = words[k - 1];
            if (said.sentenceEnd) break;
            const std::string_view plain = said.plain;
            if (speaksOfMail(plain) || plain.starts_with("send") || plain == "sent" || plain.starts_with("write") ||
                plain == "wrote" || plain == "cc" || plain == "address")
                return true;
        }
        return false;
    };
    const auto ordinary = [&](std::size_t k) {
        const Word& word = words[k];
        return word.lettersOnly && word.piece == Piece::other && !word.clauseEnd && !word.sentenceEnd &&
               !endsDomainName(word) && !namewords::isHesitation(word.plain) && !cueWords().contains(word.plain) &&
               platform::englishOfCreoleFunctionWord(word.plain).empty() &&
               (!isPlainWord(word) || is(word, "no") || is(word, "do"));
    };
    // Names before a name are read above: "to mi sister, nadia …" keeps "sister" out.
    if (start >= 2 && ordinary(start - 1) && !(words[start].lettersOnly && ownsName(words[start], nameLists()))) {
        if (leads(start - 2) && mailSaid()) --start;
        else if (start >= 3 && ordinary(start - 2) && leads(start - 3) && mailSaid()) start -= 2;
    }
    if (const auto phrase = phraseLocalPartStart(words, start, at, mailSaid(),
                                                 at + 1 < words.size() && isMailProvider(words[at + 1])))
        start = *phrase;
    // "my email is lim bee hoon at …": a name of three short words of one syllable each, as many
    // East and Southeast Asian names are, where the lists hold only some of them.
    const auto syllable = [&](std::size_t k) {
        const Word& word = words[k];
        const std::string_view plain = word.plain;
        if (plain.size() < 2 || plain.size() > 4 || !word.lettersOnly || word.piece != Piece::other || word.capital ||
            word.clauseEnd || word.sentenceEnd || isPlainWord(word) || endsDomainName(word) ||
            !platform::englishOfCreoleFunctionWord(plain).empty())
            return false;
        int groups = 0;
        bool inVowels = false;
        for (const char c : plain) {
            const bool vowel = c == 'a' || c == 'e' || c == 'i' || c == 'o' || c == 'u' || c == 'y';
            if (vowel && !inVowels) ++groups;
            inVowels = vowel;
        }
        return groups == 1;
    };
    if (start + 1 == at && start >= 3 && syllable(start) && syllable(start - 1) && syllable(start - 2) &&
        leads(start - 3) && mailSaid()) {
        const int named = int(ownsName(words[start], nameLists())) + int(ownsName(words[start - 1], nameLists())) +
                          int(ownsName(words[start - 2], nameLists()));
        if (named >= 2) start -= 2;
    }
    // "Email me kwame at …", "email po jessa at …": whom the mail goes to, or a word of respect,
    // right after the word for mail is the sentence's.
    while (start >= 1 && start + 1 < at && mailWord(start - 1) && words[start + 1].piece != Piece::dot &&
           words[start + 1].piece != Piece::underscore) {
        const std::string_view plain = words[start].plain;
        if (plain != "me" && plain != "us" && plain != "him" && plain != "her" && plain != "them" && plain != "you" &&
            plain != "po")
            break;
        ++start;
    }
    // "Email contact at …", "email enquiries at …": after the verb of mailing that opens the
    // sentence, a noun alone before "at" is whom the mail goes to; no adverb ("email back at").
    const auto roleAfterMailVerb = [&](std::size_t k) {
        static const std::unordered_set<std::string_view> adverbs = {
            "back", "again", "anytime", "now", "today", "tonight", "tomorrow", "later", "first", "soon", "here", "there"};
        const Word& word = words[k];
        if (k == 0 || (k >= 2 && !words[k - 2].sentenceEnd) || words[k - 1].clauseEnd) return false;
        const std::string_view verb = words[k - 1].plain;
        return (verb == "email" || verb == "e-mail" || verb == "mail") && word.lettersOnly &&
               word.piece == Piece::other && !word.clauseEnd && word.plain.size() >= 3 &&
               !word.plain.ends_with("ly") && !namewords::isNonNameWord(word.plain) && !isPreposition(word.plain) &&
               !isDeterminer(word.plain) && !isFocusingAdverb(word) && !adverbs.contains(word.plain);
    };
    start = givenNameBeforeInitial(words, initialAndNameBefore(words, start, at), at);
    // "it's all at my …": a function word is no name part.
    if (start + 1 == at && (endsDomainName(words[start]) ||
                            (!spelledDomain && isPlainWord(words[start]) && !roleAfterMailVerb(start))))
        return std::nullopt;
    // "the forms at …": a noun after a determiner is a thing, not the name part of an address.
    if (start + 1 == at && start > 0 && isDeterminer(words[start - 1].plain)) return std::nullopt;
    if (start + 1 == at && thingAfterDeterminer(words, start) && !mailSaid()) return std::nullopt;
    if (start + 1 == at && verbOfSubjectAt(words, start)) return std::nullopt;
    return start;
}

// The first of the pieces of a name part joined by "dot" or an underscore that end at `last`:
// "femi underscore ade".
std::size_t joinedPiecesStart(const std::vector<Word>& words, std::size_t last) {
    std::size_t first = last;
    while (first >= 2 && (words[first - 1].piece == Piece::dot || words[first - 1].piece == Piece::underscore) &&
           !words[first - 1].clauseEnd && isDomainPiece(words[first - 2]) && !words[first - 2].clauseEnd &&
           !words[first - 2].sentenceEnd && !endsDomainName(words[first - 2]) &&
           !namewords::isHesitation(words[first - 2].plain))
        first -= 2;
    return first;
}

// "the first bit is femi underscore ade, then at mail dot com": the name part given in a
// first go, its pieces joined by "dot" or an underscore, then "then" before "at" at `at`; its
// first and last words.
std::optional<std::pair<std::size_t, std::size_t>> firstGoBefore(const std::vector<Word>& words, std::size_t at) {
    std::size_t k = at;
    bool then = false;
    while (k > 0 && at - k < 4 && !words[k - 1].sentenceEnd) {
        const Word& link = words[k - 1];
        if (is(link, "then")) then = true;
        else if (link.piece != Piece::and_ && !namewords::isHesitation(link.plain)) break;
        --k;
    }
    if (!then || k < 3) return std::nullopt;
    const std::size_t last = k - 1;
    if (words[last].sentenceEnd || !isDomainPiece(words[last]) || endsDomainName(words[last])) return std::nullopt;
    const std::size_t first = joinedPiecesStart(words, last);
    // One word alone is a first go right after "is": "the first bit is femiade, then at …".
    if (first == last &&
        (first == 0 || isPlainWord(words[first]) || !(is(words[first - 1], "is") || is(words[first - 1], "was"))))
        return std::nullopt;
    return std::pair{first, last};
}

// "starts with bongani dot mthembu, and after that it's at …", "the first part is sam underscore
// njoroge two zero, and then the end is just at …": the name part given first, its pieces joined
// by "dot" or an underscore and closed by a pause, then a few plain words leading to "at" at
// `at`; its first and last words.
std::optional<std::pair<std::size_t, std::size_t>> firstPieceBefore(const std::vector<Word>& words, std::size_t at) {
    // Words of the language, no names: "and after that it's", "and then the end is just".
    const auto leadsOn = [](const Word& word) {
        return word.piece != Piece::dot && word.piece != Piece::at && !word.clauseEnd && !word.sentenceEnd &&
               !isNumberPiece(word.piece) && word.piece != Piece::letter &&
               (isPlainWord(word) || endsDomainName(word) || namewords::isHesitation(word.plain) ||
                !ownsName(word, nameLists()));
    };
    // The words leading on, closed before by a pause or opened by "and" or "then" where no
    // punctuation is written.
    std::size_t lead = at;
    while (lead > 0 && at - lead < 7 && !words[lead - 1].sentenceEnd && leadsOn(words[lead - 1])) --lead;
    if (lead == at || lead == 0 || words[lead - 1].sentenceEnd ||
        !(words[lead - 1].clauseEnd || words[lead].piece == Piece::and_ || is(words[lead], "then")))
        return std::nullopt;
    const std::size_t last = lead - 1;
    if (!isDomainPiece(words[last]) || endsDomainName(words[last])) return std::nullopt;
    std::size_t first = last;
    // Numbers said after the name: "njoroge two zero".
    while (first > 0 && isNumberPiece(words[first].piece) && isDomainPiece(words[first - 1]) &&
           !words[first - 1].clauseEnd && !words[first - 1].sentenceEnd)
        --first;
    // Pieces joined, and no address said in full before: "… dot au, or use the form at …".
    const std::size_t start = joinedPiecesStart(words, first);
    if (start == first || (start > 0 && words[start - 1].piece == Piece::at)) return std::nullopt;
    return std::pair{start, last};
}

// The first word of the name part of an address that ends just before "at" at `at`: spelled
// with pauses, or as above.
std::optional<std::size_t> localPartStart(const std::vector<Word>& words, std::size_t at, bool spelledDomain = false) {
    const auto plain = plainLocalPartStart(words, at, spelledDomain);
    if (at >= 2) {
        const auto spelled = spelledLocalPartStart(words, at);
        if (spelled && (!plain || *spelled < *plain)) return spelled;
    }
    return plain;
}

// "at bank of lagos dot com": a domain's name of words joined by "of", where a name part goes
// before "at"; the last word of the name, or `named`.
std::size_t ofJoinedNameEnd(const std::vector<Word>& words, std::size_t at, std::size_t d, std::size_t named) {
    if (named > d + 1 || named + 3 >= words.size() || !is(words[named + 1], "of") || words[named].clauseEnd ||
        words[named + 1].clauseEnd || !isDomainPiece(words[named + 2]) || endsDomainName(words[named + 2]))
        return named;
    const std::size_t last = labelEnd(words, named + 2);
    if (last + 1 >= words.size() || words[last + 1].piece != Piece::dot || !localPartStart(words, at)) return named;
    return last;
}

// ---- names of mail said over, handles with their site, address parts said twice ----

bool takesBack(const std::vector<Word>& words, std::size_t k);
bool speaksOfHandle(const Word& word);
bool isUnitWord(const Word& word);
bool isStreetType(const Word& word);
bool isNameWord(const Word& word, bool caseless);
bool numbersHome(const Word& word);
std::size_t pastRepairs(const std::vector<Word>& words, std::size_t k, std::size_t limit, bool& back);

// A letter said on its own: "k", "e".
bool isLoneLetter(const Word& word) { return word.plain.size() == 1 && word.lettersOnly; }

// "tavi, t a v i": the letters [first, end) spell the word right before them, with no sentence
// ending among them.
bool spellsWordBefore(const std::vector<Word>& words, std::size_t first, std::size_t end) {
    if (first == 0 || end < first + 2 || !words[first - 1].lettersOnly || words[first - 1].sentenceEnd ||
        words[first - 1].plain.size() != end - first)
        return false;
    for (std::size_t k = first; k < end; ++k)
        if (words[k].plain[0] != words[first - 1].plain[k - first] || (k + 1 < end && words[k].sentenceEnd)) return false;
    return true;
}

// "tavi, t a v i, dot marrow at …", "tamsin t a m s i n underscore …": a word of an address's
// name part, then its letters spelled out, then the rest of the name after a "dot", "underscore"
// or "dash". The word and its letters are the name part's first words; where it starts.
std::size_t spelledNameStart(const std::vector<Word>& words, std::size_t first, std::size_t floor) {
    std::size_t end = first;
    while (end < words.size() && isLoneLetter(words[end]) && end < first + 16) ++end;
    if (end > first + 1 && first > floor && spellsWordBefore(words, first, end)) return first - 1;
    std::size_t joined = first;
    if (joined > floor && !words[joined - 1].sentenceEnd &&
        (words[joined - 1].piece == Piece::dot || words[joined - 1].piece == Piece::underscore || isDash(words[joined - 1])))
        --joined;
    std::size_t letters = joined;
    while (letters > floor && joined - letters < 16 && isLoneLetter(words[letters - 1]) && !words[letters - 1].sentenceEnd)
        --letters;
    if (joined < first && letters > floor && spellsWordBefore(words, letters, joined)) return letters - 1;
    return first;
}

// "k, uh, no, kelda underscore …", "tova bakes, no, tova dot bakes at …": a name part begun,
// taken back and said again in full. The first go starts with the same word, or with the
// first letter of it alone, up to three words before the correction; where it starts.
std::size_t nameTakenBackStart(const std::vector<Word>& words, std::size_t first, std::size_t floor) {
    std::size_t k = first;
    bool back = false;
    while (k > floor && first - k < 4 && !words[k - 1].sentenceEnd && repairWord(words, k - 1)) {
        back = back || takesBack(words, k - 1);
        --k;
    }
    if (!back || k == first) return first;
    const Word& again = words[first];
    std::size_t start = first;
    for (std::size_t s = k; s > floor && k - s < 3; --s) {
        const Word& word = words[s - 1];
        if (word.sentenceEnd || !word.alnumOnly || (s < k && word.clauseEnd)) break;
        if (word.plain == again.plain || (isLoneLetter(word) && again.plain.size() > 1 && again.plain[0] == word.plain[0]))
            start = s - 1;
    }
    return start;
}

// "two l's", "double n": how many of a letter a word of the name has, said after it; the
// note's first word where one ends at `last`, or `last` + 1.
std::size_t letterCountNoteEndingAt(const std::vector<Word>& words, std::size_t last) {
    if (last == 0 || words[last].sentenceEnd || words[last - 1].clauseEnd || words[last - 1].sentenceEnd) return last + 1;
    const std::string_view letter = words[last].plain;
    const bool letters = letter.size() == 1 || (letter.size() == 3 && letter.ends_with("'s")) ||
                         (letter.size() == 2 && letter[1] == 's');
    const Word& count = words[last - 1];
    if (!letters || !isAsciiLower(letter[0]) || !(is(count, "two") || is(count, "double") || is(count, "three")))
        return last + 1;
    return last - 1;
}

// "kel dot marrow, two l's, lettings at …": the name part's first pieces, a note of their
// letters, then the rest of it; where the pieces joined by "dot", "underscore" or "dash" before
// the note start, or `first`. The note stands between pauses where they are written.
std::size_t namedBeforeLetterNote(const std::vector<Word>& words, std::size_t first, std::size_t floor, bool caseless) {
    if (first < floor + 4 || !(words[first - 1].clauseEnd || caseless)) return first;
    const std::size_t note = letterCountNoteEndingAt(words, first - 1);
    if (note >= first || note < floor + 3 || !(words[note - 1].clauseEnd || caseless)) return first;
    std::size_t start = note - 1;
    while (start >= floor + 2 && start + 8 > note && !words[start - 1].clauseEnd && !words[start - 2].clauseEnd &&
           !words[start - 2].sentenceEnd &&
           (words[start - 1].piece == Piece::dot || words[start - 1].piece == Piece::underscore ||
            isDash(words[start - 1])) &&
           isLocalPiece(words[start - 2]))
        start -= 2;
    return start + 1 < note && isLocalPiece(words[note - 1]) ? start : first;
}

// The word at `w` is said again later in its sentence, past `last`.
bool saidAgainAfter(const std::vector<Word>& words, std::size_t w, std::size_t last) {
    for (std::size_t k = last; k + 1 < words.size() && k < last + 12 && !words[k].sentenceEnd; ++k)
        if (words[k + 1].plain == words[w].plain) return true;
    return false;
}

// An address's name part said in a second go: it takes in the first go, the word spelled or the
// pieces before a note of their letters. A name the sentence goes on to talk of ("… kelpo
// means a bell") is left to the name reader, which reads it where it is said again. A body's
// name read in the first go gives way to the address.
void widenEmailsOverSecondGo(const std::vector<Word>& words, std::vector<SpokenIdentifier>& found, bool caseless) {
    for (std::size_t f = 0; f < found.size(); ++f) {
        SpokenIdentifier& mail = found[f];
        if (mail.kind != IdentifierKind::email) continue;
        const bool body = f > 0 && found[f - 1].kind == IdentifierKind::organization;
        const std::size_t floor = body ? found[f - 1].first : afterPrevious(found, f);
        std::size_t first = spelledNameStart(words, mail.first, floor);
        if (first < mail.first && saidAgainAfter(words, first, mail.last)) first = mail.first;
        first = nameTakenBackStart(words, first, floor);
        first = namedBeforeLetterNote(words, first, floor, caseless);
        if (body && first > found[f - 1].first) continue;
        mail.first = first;
        if (body) {
            found.erase(found.begin() + static_cast<std::ptrdiff_t>(f) - 1);
            --f;
        }
    }
}

// "… at kelpmail dot net, sorry, dot org dot za", "… dot org, or, no, it's dot biz": the domain's
// ending taken back and said again after the address or link; it takes in the ending said again.
void widenEmailsOverEndingRepair(const std::vector<Word>& words, std::vector<SpokenIdentifier>& found) {
    for (std::size_t f = 0; f < found.size(); ++f) {
        SpokenIdentifier& mail = found[f];
        if ((mail.kind != IdentifierKind::email && mail.kind != IdentifierKind::link) || words[mail.last].sentenceEnd ||
            (!isEndingOrSecondLevel(words[mail.last].plain) && !isSecondLevelEnding(words[mail.last].plain)))
            continue;
        const std::size_t next = f + 1 < found.size() ? found[f + 1].first : words.size();
        bool back = false;
        std::size_t k = mail.last + 1;
        // "or, no, …": the speaker's "or" before taking it back.
        if (k + 1 < next && is(words[k], "or") && !words[k].sentenceEnd && takesBack(words, k + 1)) ++k;
        k = pastRepairs(words, k, std::min(next, mail.last + 5), back);
        // "…, wait, it's dot net": the ending said again as what it is.
        if (back && k + 1 < next && (is(words[k], "it's") || is(words[k], "its")) && !words[k].clauseEnd &&
            !words[k].sentenceEnd)
            ++k;
        if (!back || k + 1 >= next || words[k].piece != Piece::dot || words[k].clauseEnd ||
            !isEndingOrSecondLevel(words[k + 1].plain))
            continue;
        std::size_t last = k + 1;
        while (last + 2 < next && !words[last].clauseEnd && !words[last].sentenceEnd &&
               words[last + 1].piece == Piece::dot && isDomainEnding(words, last + 2))
            last += 2;
        mail.last = last;
    }
}

bool isKnownPersonName(const Word& word);

// "at kiri underscore tessgarh on Insta": a handle of names said from `at` to `last`, with the
// site it is on named right after it. Where every piece is a person's name the lists know ("at
// kofi underscore mensah") or one is a single letter ("at kiri underscore t"), it reads as the
// person's own name, which the name reader reads.
bool siteNamedAfter(const std::vector<Word>& words, std::size_t at, std::size_t last) {
    bool unknown = false;
    for (std::size_t k = at + 1; k <= last; ++k) {
        if (isLoneLetter(words[k])) return false;
        unknown = unknown || (words[k].piece != Piece::underscore && !isKnownPersonName(words[k]));
    }
    return unknown && last + 2 < words.size() && !words[last].sentenceEnd && is(words[last + 1], "on") &&
           !words[last + 1].clauseEnd && speaksOfHandle(words[last + 2]);
}

// "facebook", "youtube": a site whose own name is a link's whole host name; no word before it is
// part of that name.
bool isOwnNamedSite(const Word& word) {
    static const std::unordered_set<std::string_view> sites = {
        "facebook", "youtube",  "instagram", "tiktok", "twitter", "linkedin", "snapchat", "whatsapp",
        "zoom",     "telegram", "reddit",    "vimeo",  "discord", "pinterest", "skype",   "twitch"};
    return sites.contains(word.plain);
}

// "hello at kelp bay, no, at kelp cove dot com": a name part and a domain taken back before
// its ending, then "at" and the domain said again, read as a link; the address from the name
// part on, when the domain said again opens with a word of the first go.
void mailFromDomainSaidAgain(const std::vector<Word>& words, std::vector<SpokenIdentifier>& found) {
    for (std::size_t f = 0; f < found.size(); ++f) {
        SpokenIdentifier& link = found[f];
        const std::size_t floor = afterPrevious(found, f);
        if (link.kind != IdentifierKind::link || link.first < floor + 5 || words[link.first - 1].piece != Piece::at ||
            words[link.first - 1].sentenceEnd)
            continue;
        std::size_t k = link.first - 1;
        bool back = false;
        while (k > floor && link.first - k < 5 && !words[k - 1].sentenceEnd && repairWord(words, k - 1)) {
            back = back || takesBack(words, k - 1);
            --k;
        }
        if (!back || k + 1 == link.first) continue;
        std::size_t at = k;
        bool same = false;
        while (at > floor && k - at < 4 && words[at - 1].piece != Piece::at && words[at - 1].alnumOnly &&
               !words[at - 1].sentenceEnd && (at == k || !words[at - 1].clauseEnd)) {
            same = same || words[at - 1].plain == words[link.first].plain;
            --at;
        }
        if (!same || at <= floor + 1 || at == k || words[at - 1].piece != Piece::at || words[at - 1].clauseEnd) continue;
        const Word& name = words[at - 2];
        if (!isLocalPiece(name) || name.sentenceEnd || name.clauseEnd || isPreposition(name.plain) ||
            isDeterminer(name.plain) || isPersonalPronoun(name.plain))
            continue;
        link = {at - 2, link.last, IdentifierKind::email};
    }
}

// Each address and the address right after it become one wherever `joins` holds of the two; the
// joined address is tried again with the next, so a run of parts becomes one address.
template <typename Joins>
void joinNextAddresses(std::vector<SpokenIdentifier>& found, Joins joins) {
    for (std::size_t f = 0; f + 1 < found.size();) {
        if (found[f].kind != IdentifierKind::address || found[f + 1].kind != IdentifierKind::address ||
            !joins(found[f], found[f + 1])) {
            ++f;
            continue;
        }
        found[f].last = found[f + 1].last;
        found.erase(found.begin() + static_cast<std::ptrdiff_t>(f) + 1);
    }
}

// "12 Kell Court, lot four, no wait, lot six, …", "flat 2B, sorry, 2C, …", "KL4, er, KL4 9TX": a
// part of an address taken back, or broken off, and said again, read as two addresses with the
// correction between; they are one address. A pause word alone joins them only where the second
// opens with the word the first ended on.
void joinAddressesOverPartRepair(const std::vector<Word>& words, std::vector<SpokenIdentifier>& found) {
    joinNextAddresses(found, [&](const SpokenIdentifier& address, const SpokenIdentifier& rest) {
        bool back = false;
        return !words[address.last].sentenceEnd && rest.first > address.last + 1 && rest.first <= address.last + 4 &&
               pastRepairs(words, address.last + 1, rest.first, back) == rest.first &&
               (back || words[rest.first].plain == words[address.last].plain) &&
               (isUnitWord(words[rest.first]) || numbersHome(words[rest.first]));
    });
}

// "because", "cos", "since": a word that joins on a clause of why or when, never a word of a place.
bool joinsClauseOfWhy(const Word& word) {
    return is(word, "because") || is(word, "cos") || is(word, "cause") || is(word, "'cause") || is(word, "since");
}

// Where no pauses are written, an address read up to a word that joins on the next clause ("…
// kelo state because the road …") ends before it.
void endAddressesBeforeClauseOfWhy(const std::vector<Word>& words, std::vector<SpokenIdentifier>& found) {
    for (auto& address : found)
        while (address.kind == IdentifierKind::address && address.last > address.first &&
               joinsClauseOfWhy(words[address.last]))
            --address.last;
}

// "Kell Close, Pellam, Tor and Wyle, KL2 4PX": a place whose name is two words joined by "and",
// read as two addresses with the "and" between; they are one where the second opens with a name
// and not with a number or a home's unit, as another address would ("… Kell Close and 12 Pell
// Road").
void joinAddressesOverJoinedPlaceName(const std::vector<Word>& words, std::vector<SpokenIdentifier>& found,
                                      bool caseless) {
    joinNextAddresses(found, [&](const SpokenIdentifier& address, const SpokenIdentifier& rest) {
        return rest.first == address.last + 2 && words[address.last + 1].piece == Piece::and_ &&
               !words[address.last].clauseEnd && !words[address.last].sentenceEnd &&
               !words[address.last + 1].clauseEnd && isNameWord(words[address.last], caseless) &&
               isNameWord(words[rest.first], caseless) && !numbersHome(words[rest.first]) &&
               !isUnitWord(words[rest.first]) && rest.last > rest.first;
    });
}

// "kl15", "m4", "kl22": the district part of a postcode in small letters, one or two letters
// and one or two digits.
bool isPostcodeDistrict(std::string_view plain) {
    std::size_t letters = 0;
    while (letters < plain.size() && isAsciiLower(plain[letters])) ++letters;
    const std::size_t digits = plain.size() - letters;
    if (letters < 1 || letters > 2 || digits < 1 || digits > 2) return false;
    for (std::size_t c = letters; c < plain.size(); ++c)
        if (!isAsciiDigit(plain[c])) return false;
    return true;
}

// "… kell avenue pellam kl15 the day …": where no capitals are written, an address's town and
// the district of its postcode said after it; the address takes them in. The town is a word of
// no dictionary, and nothing but the district may follow it for the address to go on.
void widenAddressesToPostcodeDistrict(const std::vector<Word>& words, std::vector<SpokenIdentifier>& found) {
    for (std::size_t f = 0; f < found.size(); ++f) {
        SpokenIdentifier& address = found[f];
        const std::size_t next = f + 1 < found.size() ? found[f + 1].first : words.size();
        if (address.kind != IdentifierKind::address || words[address.last].sentenceEnd) continue;
        std::size_t k = address.last + 1;
        if (k < next && !isPostcodeDistrict(words[k].plain) && words[k].lettersOnly && isNameWord(words[k], true) &&
            !words[k].sentenceEnd && !isStreetType(words[k]) && !joinsClauseOfWhy(words[k]))
            ++k;
        if (k < next && isPostcodeDistrict(words[k].plain)) address.last = k;
    }
}

// Where no pauses are written, the words a link's last page takes after its "slash" end before
// a word that goes on with the sentence: a day of the week ("slash meets friday mornings"),
// "the" that opens a noun phrase ("… rua clinic the feeding one") or a verb's "-ing" form after
// two words of the page ("… kelo pellam showing the stall"; "slash e lodging" is a page), unless
// it is a person's surname ("slash dr tamsin velling"). The first word after the slash stays the
// page's.
void endLinksBeforeSentenceWords(const std::vector<Word>& words, std::vector<SpokenIdentifier>& found) {
    for (auto& link : found) {
        if (link.kind != IdentifierKind::link) continue;
        std::size_t slash = link.last;
        while (slash > link.first && !saysSlash(words[slash])) --slash;
        if (slash == link.first) continue;
        std::size_t page = slash + 1;
        if (page < link.last && words[page].piece == Piece::at) ++page;
        for (std::size_t k = page + 1; k <= link.last; ++k) {
            const std::string_view plain = words[k].plain;
            // "… kelp dash trenby dash hiring": a word joined on by "dash" is the page's own.
            if (isDash(words[k - 1])) continue;
            if (namewords::isDayWord(plain) || plain == "the" ||
                (k >= page + 2 && plain.size() >= 6 && plain.ends_with("ing") && !isKnownPersonName(words[k]))) {
                link.last = k - 1;
                break;
            }
        }
    }
}

// "… pellam ehn close to the river": a street's kind right after a pause word, with no name
// before it, names no street; an address read on over them ends before the pause word.
void endAddressesBeforeNamelessStreet(const std::vector<Word>& words, std::vector<SpokenIdentifier>& found) {
    for (auto& address : found)
        if (address.kind == IdentifierKind::address && address.last >= address.first + 2 &&
            isStreetType(words[address.last]) && isFiller(words[address.last - 1].plain))
            address.last -= 2;
}

// "…, Pellam, near the, um, that tall tank": a landmark broken off after its article names none;
// an address read on to the article ends before the preposition that leads to it.
void endAddressesBeforeBrokenLandmark(const std::vector<Word>& words, std::vector<SpokenIdentifier>& found) {
    for (auto& address : found)
        if (address.kind == IdentifierKind::address && address.last >= address.first + 3 &&
            isArticle(words[address.last]) && isPreposition(words[address.last - 1].plain) &&
            !words[address.last - 1].clauseEnd && words[address.last - 2].clauseEnd)
            address.last -= 2;
}

// ---- street addresses and postcodes ----

const std::unordered_set<std::string_view>& streetTypes() {
    static const std::unordered_set<std::string_view> types = {
        "street", "st", "avenue", "ave", "road", "rd", "boulevard", "blvd", "drive", "dr", "lane", "ln", "way",
        "court", "ct", "place", "pl", "parkway", "pkwy", "circle", "cir", "highway", "hwy", "terrace", "trail",
        "square", "sq", "close", "crescent", "cres", "quay", "parade", "grove", "mews", "row", "walk", "cross",
        "estate", "hills", "heights", "gardens", "marg", "nagar", "colony", "layout", "esplanade", "promenade",
        "concourse", "circuit", "alley", "loop", "expressway", "freeway", "turnpike", "causeway", "arcade", "rise",
        "park", "trace", "lorong", "lawn", "compound", "bazaar", "market", "plaza", "tce", "pde", "cct"};
    return types;
}

const std::unordered_set<std::string_view>& unitWords() {
    static const std::unordered_set<std::string_view> words = {
        "unit", "flat", "apartment", "apt", "level", "suite", "plot", "block", "house", "door", "shop", "lot",
        "number", "no", "room", "floor", "sector", "phase", "space", "site", "wing", "building", "hash", "blk",
        "purok", "stand", "erf", "comp", "shed", "stall", "appartement", "apartamento", "departamento", "apto", "depto"};
    return words;
}

bool isStreetType(const Word& word) { return streetTypes().contains(word.plain); }
// A flat's word in other tongues.
bool isForeignUnitWord(const Word& word) {
    return is(word, "appartement") || is(word, "apartamento") || is(word, "departamento") || is(word, "apto") ||
           is(word, "depto") || is(word, "wohnung");
}
bool isUnitWord(const Word& word) { return unitWords().contains(word.plain); }

// A house number: "fourteen ten", "eighty-one hundred", "221B", "12/48", "three twenty-two",
// "two hundred and six", "nine slash twenty" (a unit and its house).
std::size_t houseNumberEnd(const std::vector<Word>& words, std::size_t first) {
    std::size_t i = first;
    int numbers = 0;
    // "B slash fourteen": a block's letter before the number.
    if (words[i].piece == Piece::letter && i + 2 < words.size() && is(words[i + 1], "slash") && !words[i].clauseEnd &&
        isNumberPiece(words[i + 2].piece) && !is(words[i], "a") && !is(words[i], "i"))
        i += 2;
    while (i < words.size() && numbers < 4 &&
           (isNumberPiece(words[i].piece) || words[i].piece == Piece::mixed) && words[i].piece != Piece::repeat) {
        ++numbers;
        if (words[i].sentenceEnd) return i + 1;
        ++i;
        if (words[i - 1].clauseEnd) break;
        if (i + 1 >= words.size() || !isNumberPiece(words[i + 1].piece) || words[i].sentenceEnd || words[i].clauseEnd)
            continue;
        if ((words[i].piece == Piece::and_ && words[i - 1].piece == Piece::hundred) ||
            (words[i].piece == Piece::joiner && is(words[i], "slash")))
            ++i;
    }
    // "four eighteen and a half"
    if (i > first && i + 2 < words.size() && words[i].piece == Piece::and_ && is(words[i + 1], "a") &&
        is(words[i + 2], "half") && !words[i - 1].clauseEnd && !words[i - 1].sentenceEnd)
        i += 3;
    return i;
}

// Units of time and distance, which say how long or how far after a number.
bool isMeasure(const Word& word) {
    static const std::unordered_set<std::string_view> units = {
        "o'clock", "minute", "minutes", "hour", "hours", "day", "days", "week", "weeks", "month", "months",
        "year", "years", "mile", "miles", "km", "kilometres", "kilometers", "metres", "meters"};
    return units.contains(word.plain);
}

bool isDirection(const Word& word) {
    return is(word, "east") || is(word, "west") || is(word, "north") || is(word, "south");
}

// The name of a street and its type from `first`: "Kedzie Avenue", "North Fifth Street",
// "second cross". Capitals are asked for when the text has them.
// `known`: the words around say a street follows, so a name of words of the language will do
// ("…, the Maltings, Bridge Street").
std::optional<std::size_t> numberedFlatCodeEnd(const std::vector<Word>& words, std::size_t i);

// Without punctuation, what says the number before `k` is a street's among its town's ("bedok north
// street one number oh four dash two two", "kaki bukit lorong one singapore …"): a flat's code after
// "number", or a place the lists know.
bool closesNumberedStreet(const std::vector<Word>& words, std::size_t k) {
    return numberedFlatCodeEnd(words, k).has_value() || isKnownPlace(words[k]);
}

bool closesAddress(const std::vector<Word>& words, std::size_t w);

std::optional<std::size_t> streetEnd(const std::vector<Word>& words, std::size_t first, bool caseless,
                                     bool known = false) {
    std::size_t i = first;
    // "two eighty-eight Route nine", "lot seven, Route twelve": a road named by its number, after a
    // house's or a unit's (on its own it is as often the road driven).
    if (first > 0 && isLetterOrNumber(words[first - 1]) && first + 1 < words.size() &&
        (caseless || words[first].capital) && !words[first].clauseEnd &&
        !words[first].sentenceEnd &&
        (is(words[first], "route") || is(words[first], "highway") || is(words[first], "hwy") ||
         is(words[first], "interstate")) &&
        isNumberPiece(words[first + 1].piece) && words[first + 1].piece != Piece::repeat)
        return first + 1;
    // "fourth main, …", "4th Main, …": a main road numbered by an ordinal, as a cross street is.
    if (words[first].piece == Piece::ordinal && first + 1 < words.size() && !words[first].clauseEnd &&
        !words[first].sentenceEnd && is(words[first + 1], "main") &&
        (caseless || !words[first + 1].capital || isAsciiDigit(words[first].plain.front())) &&
        (words[first + 1].clauseEnd || words[first + 1].sentenceEnd || first + 2 == words.size()))
        return first + 1;
    int named = 0;
    bool ownName = false;
    bool borrowed = false;
    for (; i < words.size() && named < 4; ++i) {
        const Word& word = words[i];
        if (named > 0 && isStreetType(word)) {
            if (borrowed && !ownName && !known) return std::nullopt;
            // "market", "bazaar", "compound" also stand before another noun ("fish market
            // baskets"): as a street's type they close its name, before a pause, a name or a
            // word that ends the address.
            if ((is(word, "market") || is(word, "bazaar") || is(word, "compound")) && !word.clauseEnd &&
                !word.sentenceEnd && i + 1 < words.size() && words[i + 1].lettersOnly &&
                !ownsName(words[i + 1], nameLists()) && !closesAddress(words, i + 1) &&
                !isPreposition(words[i + 1].plain) && !(words[i + 1].capital && !caseless))
                return std::nullopt;
            // "Dundas Street East", "Gandhi Nagar third cross": a side or a cross street after it.
            if (i + 1 < words.size() && !word.clauseEnd && !word.sentenceEnd) {
                const Word& next = words[i + 1];
                if (isDirection(next) && (caseless || next.capital)) return i + 1;
                if (next.piece == Piece::ordinal && !next.sentenceEnd && i + 2 < words.size() && isStreetType(words[i + 2]))
                    return i + 2;
                // "Hagley Park Road": a type's word in the name before the type of the street.
                if ((caseless || next.capital) &&
                    (is(next, "road") || is(next, "street") || is(next, "avenue") || is(next, "drive") || is(next, "lane") ||
                     is(next, "estate")))
                    return i + 1;
                // "State Highway Two", "County Road 140": a highway, or a road of a county's or a
                // state's, by its number.
                const bool countyRoad = is(word, "road") && (is(words[i - 1], "county") || is(words[i - 1], "state") ||
                                                            is(words[i - 1], "township") || is(words[i - 1], "parish"));
                if ((is(word, "highway") || is(word, "hwy") || countyRoad) &&
                    (caseless || next.capital || next.piece == Piece::compound) &&
                    (next.piece == Piece::digit || next.piece == Piece::teen || next.piece == Piece::tens ||
                     (next.piece == Piece::compound && next.digits <= 3 && next.alnumOnly)))
                    return i + 1;
                // "Ang Mo Kio Avenue three, hash …": a street numbered among its town's streets of that
                // type, the number closed by a pause (or, without punctuation, by a unit after it).
                const bool small = next.piece == Piece::digit || next.piece == Piece::teen || next.piece == Piece::tens ||
                                   (next.piece == Piece::compound && next.digits <= 2 && next.alnumOnly);
                if (small && !next.sentenceEnd && i + 2 < words.size() &&
                    (caseless ? (isUnitWord(words[i + 2]) && !is(words[i + 2], "number") && !is(words[i + 2], "no")) ||
                                    closesNumberedStreet(words, i + 2)
                              : next.clauseEnd))
                    return i + 1;
            }
            return i;
        }
        if (!caseless && !word.capital && word.piece != Piece::ordinal) return std::nullopt;
        if (word.sentenceEnd || word.clauseEnd) return std::nullopt;
        // "nine a.m court": letters with stops between them are an abbreviation, no street's name.
        if (isDottedLetters(word.plain)) return std::nullopt;
        if (word.piece != Piece::ordinal &&
            (word.plain.empty() || isNumberPiece(word.piece) || word.piece == Piece::and_ || word.piece == Piece::the ||
             word.piece == Piece::of || word.piece == Piece::at))
            return std::nullopt;
        // "ten minutes each way": a distributive word says how often, and names no street.
        if (is(word, "each") || is(word, "every") || is(word, "either") || is(word, "neither")) return std::nullopt;
        // "nine o'clock court", "ten minutes' walk": a time or a distance after a number;
        // "at seven off di highway": a preposition leads to the street, and is none of its name.
        if (named == 0 && isMeasure(word)) return std::nullopt;
        if (!word.capital && isPreposition(word.plain)) return std::nullopt;
        // A word of the language may stand in a street's name ("Great Western Street"), as long as
        // the name has a word of its own too.
        if (!isPlainWord(word))
            ownName = true;
        else if ((caseless || word.capital) && word.lettersOnly && word.plain.size() > 2 && word.piece == Piece::other &&
                 !isDeterminer(word.plain))
            borrowed = true;
        else if (word.piece != Piece::ordinal)
            return std::nullopt;
        ++named;
    }
    return std::nullopt;
}

// A Canadian postal code read out, "M five T, one G four", or an Irish one, a routing key and four
// letters and digits, "H twelve, P X two seven"; each from the letters its scheme uses.
std::optional<std::size_t> spokenLetterDigitCodeEnd(const std::vector<Word>& words, std::size_t i) {
    const auto open = [&](std::size_t k) { return !words[k].sentenceEnd && !words[k].clauseEnd; };
    // A small "a" is the code's first letter only: the whole code after it says so ("county wicklow
    // a nine eight x y two three").
    const auto letterIn = [&](std::size_t k, std::string_view letters) {
        if (k >= words.size() || words[k].piece != Piece::letter || words[k].plain.size() != 1) return false;
        if (!words[k].capital && (is(words[k], "i") || (is(words[k], "a") && k != i))) return false;
        return letters.find(words[k].plain[0]) != std::string_view::npos;
    };
    const auto digitAt = [&](std::size_t k) { return k < words.size() && words[k].piece == Piece::digit; };
    const auto pairAt = [&](std::size_t k) {
        return k < words.size() && (words[k].piece == Piece::teen || words[k].piece == Piece::tens ||
                                    (words[k].piece == Piece::compound && words[k].digits == 2 && words[k].alnumOnly));
    };
    constexpr std::string_view canadian = "abceghjklmnprstvwxyz";
    if (letterIn(i, "abceghjklmnprstvxy") && open(i) && digitAt(i + 1) && open(i + 1) && letterIn(i + 2, canadian) &&
        !words[i + 2].sentenceEnd && digitAt(i + 3) && open(i + 3) && letterIn(i + 4, canadian) && open(i + 4) &&
        digitAt(i + 5))
        return i + 5;
    constexpr std::string_view irish = "acdefhknprtvwxy";
    if (!letterIn(i, irish) || !open(i)) return std::nullopt;
    std::size_t k = i + 1;
    if (pairAt(k))
        ++k;
    else if (digitAt(k) && open(k) && digitAt(k + 1))
        k += 2;
    else
        return std::nullopt;
    if (words[k - 1].sentenceEnd) return std::nullopt;
    int characters = 0;
    bool letter = false;
    for (; k < words.size() && characters < 4; ++k) {
        if (letterIn(k, irish)) {
            ++characters;
            letter = true;
        } else if (digitAt(k)) {
            ++characters;
        } else if (pairAt(k)) {
            characters += 2;
        } else {
            break;
        }
        if (characters < 4 && !open(k)) return std::nullopt;
    }
    if (characters != 4 || !letter) return std::nullopt;
    // A code that goes on after it is a longer code.
    if (open(k - 1) && k < words.size() && isLetterOrNumber(words[k]) && !is(words[k], "a") && !is(words[k], "i"))
        return std::nullopt;
    return k - 1;
}

// A British postcode read out: one or two letters, the district's number, then a digit and two
// letters ("n g two, four l x", "m one four b t"). The last two letters are never c, i, k, m, o
// or v, which keeps "i" and most words out.
std::optional<std::size_t> spokenPostcodeEnd(const std::vector<Word>& words, std::size_t i) {
    if (const auto end = spokenLetterDigitCodeEnd(words, i)) return end;
    const auto letterAt = [&](std::size_t k) { return k < words.size() && words[k].piece == Piece::letter; };
    const auto digitAt = [&](std::size_t k) { return k < words.size() && words[k].piece == Piece::digit; };
    const auto inwardLetterAt = [&](std::size_t k) {
        return letterAt(k) && std::string_view("cikmov").find(words[k].plain[0]) == std::string_view::npos;
    };
    const auto open = [&](std::size_t k) { return !words[k].sentenceEnd && !words[k].clauseEnd; };
    if (!letterAt(i) || !open(i)) return std::nullopt;
    std::size_t k = i + 1;
    if (letterAt(k) && open(k)) ++k;
    // The district's number up to ninety-nine: "B thirty, six Q E", "M forty-one, two A B".
    if (k >= words.size() ||
        (words[k].piece != Piece::digit && words[k].piece != Piece::teen && words[k].piece != Piece::tens &&
         !(words[k].piece == Piece::compound && words[k].digits == 2 && words[k].alnumOnly)))
        return std::nullopt;
    if (words[k].piece == Piece::digit && open(k) && digitAt(k + 1) && digitAt(k + 2)) ++k;
    if (words[k].sentenceEnd) return std::nullopt;
    ++k;
    // "S W one A, two A A": a letter closing the district.
    if (letterAt(k) && !words[k - 1].clauseEnd && !words[k].sentenceEnd && digitAt(k + 1) && open(k + 1) &&
        inwardLetterAt(k + 2) && open(k + 2) && inwardLetterAt(k + 3))
        ++k;
    if (!digitAt(k) || !open(k) || !inwardLetterAt(k + 1) || !open(k + 1) || !inwardLetterAt(k + 2)) return std::nullopt;
    // A code that goes on after it is a longer code: "H zero one Q X four seven seven".
    if (open(k + 2) && k + 3 < words.size()) {
        const Word& next = words[k + 3];
        if (isNumberPiece(next.piece) || next.piece == Piece::mixed ||
            (next.piece == Piece::letter && !is(next, "a") && !is(next, "i")))
            return std::nullopt;
    }
    return k + 2;
}

bool isPostcodeStart(const std::vector<Word>& words, std::size_t i) {
    if (spokenPostcodeEnd(words, i)) return true;
    // "LS6 1AH", "M1 4BT": an outward code and an inward code.
    if (i + 1 >= words.size()) return false;
    const auto& out = words[i].plain;
    const auto& in = words[i + 1].plain;
    const bool outward = out.size() >= 2 && out.size() <= 4 && isAsciiLower(out[0]) &&
                         (isAsciiDigit(out[1]) || (out.size() >= 3 && isAsciiLower(out[1]) && isAsciiDigit(out[2])));
    // "M5A 2A5": letter, digit, letter and digit, letter, digit.
    const bool canadian = out.size() == 3 && isAsciiLower(out[0]) && isAsciiDigit(out[1]) && isAsciiLower(out[2]) &&
                          in.size() == 3 && isAsciiDigit(in[0]) && isAsciiLower(in[1]) && isAsciiDigit(in[2]);
    if (canadian && !words[i].sentenceEnd && !words[i].clauseEnd) return true;
    // "F23 X2K7": a routing key, then four letters and digits mixed.
    if (out.size() == 3 && isAsciiLower(out[0]) && isAsciiDigit(out[1]) && in.size() == 4 && !words[i].sentenceEnd &&
        !words[i].clauseEnd && (isAsciiDigit(out[2]) || isAsciiLower(out[2]))) {
        int letters = 0;
        int digits = 0;
        for (const char c : in) {
            letters += isAsciiLower(c) ? 1 : 0;
            digits += isAsciiDigit(c) ? 1 : 0;
        }
        if (letters > 0 && digits > 0 && letters + digits == 4) return true;
    }
    const bool inward = in.size() == 3 && isAsciiDigit(in[0]) && isAsciiLower(in[1]) && isAsciiLower(in[2]);
    if (!outward || !inward || words[i].sentenceEnd || words[i].clauseEnd) return false;
    for (const char c : out)
        if (!isAsciiLower(c) && !isAsciiDigit(c)) return false;
    return true;
}

// A postcode or zip code from `i`: written ("6011", "60651-1234", "LS6 1AH") or read out digit
// by digit (four to six digits); with a state's letters before it ("IL 60651", "QLD 4215").
std::optional<std::size_t> postcodeEnd(const std::vector<Word>& words, std::size_t i) {
    if (i >= words.size()) return std::nullopt;
    if (const auto spoken = spokenPostcodeEnd(words, i)) return spoken;
    if (isPostcodeStart(words, i)) return i + 1;
    std::size_t start = i;
    if (words[i].lettersOnly && words[i].piece == Piece::other && words[i].plain.size() >= 2 &&
        words[i].plain.size() <= 3 && i + 1 < words.size() && !words[i].clauseEnd) {
        bool upper = true;
        // "IL", "QLD": capitals only (the word's first letter was checked; a mixed word is no state);
        // without capitals no word of grammar either ("back in 2021").
        upper = words[i].plain.size() <= 3 && !isPreposition(words[i].plain) && !isDeterminer(words[i].plain);
        if (upper) start = i + 1;
    }
    if (start >= words.size()) return std::nullopt;
    const Word& word = words[start];
    if (word.piece == Piece::compound && word.digits >= 4 && word.digits <= 9 && word.plain.find('/') == std::string::npos)
        return start;
    // "eight thousand and one": four digits said as a number ("two thousand and …" is a year first).
    if (word.piece == Piece::digit && !is(word, "two") && !is(word, "oh") && !is(word, "zero") && !word.clauseEnd &&
        start + 1 < words.size() && words[start + 1].piece == Piece::thousand) {
        const std::size_t k = start + 1;
        if (k + 2 < words.size() && !words[k].clauseEnd && !words[k].sentenceEnd && words[k + 1].piece == Piece::and_ &&
            (words[k + 2].piece == Piece::digit || words[k + 2].piece == Piece::teen || words[k + 2].piece == Piece::tens ||
             (words[k + 2].piece == Piece::compound && words[k + 2].digits == 2)))
            return k + 2;
        return k;
    }
    std::size_t k = start;
    int digits = 0;
    // "two five hundred": a postcode read in hundreds.
    while (k < words.size() && (words[k].piece == Piece::digit || words[k].piece == Piece::teen ||
                                words[k].piece == Piece::tens || words[k].piece == Piece::compound ||
                                words[k].piece == Piece::repeat || (words[k].piece == Piece::hundred && k > start))) {
        digits += words[k].digits;
        if (words[k].sentenceEnd || words[k].clauseEnd) {
            ++k;
            break;
        }
        ++k;
    }
    // "since twenty nineteen" is a year; "Auckland twenty twenty-three" may be a postcode.
    if (k - start == 2 && start > 0 && yearEnd(words, start) == start + 1) {
        const Word& before = words[start - 1];
        if (isPreposition(before.plain) || is(before, "since") || is(before, "until") || is(before, "till"))
            return std::nullopt;
    }
    // "seven eight seven oh one, dash, two three four five": a zip code and its four more digits.
    if (digits == 5 && k - start >= 2 && k + 4 < words.size() && !words[k - 1].sentenceEnd && isDash(words[k]) &&
        !words[k].sentenceEnd) {
        std::size_t more = k + 1;
        while (more < words.size() && more < k + 5 && words[more].piece == Piece::digit &&
               (more == k + 4 || (!words[more].clauseEnd && !words[more].sentenceEnd)))
            ++more;
        if (more == k + 5) return k + 4;
    }
    if (digits >= 4 && digits <= 6 && k - start >= 2) return k - 1;
    return std::nullopt;
}

// A correction from `at` ("no wait,", "sorry", "I mean") and the number said after it: that
// number's index, or 0.
std::size_t correctedNumberAt(const std::vector<Word>& words, std::size_t at) {
    std::size_t k = at;
    bool mark = false;
    while (k < words.size() && k < at + 3 && !words[k].sentenceEnd) {
        const std::string_view plain = words[k].plain;
        const bool said = plain == "no" || plain == "sorry" || plain == "wait" ||
                          (plain == "i" && k + 1 < words.size() && is(words[k + 1], "mean"));
        if (!said && !namewords::isHesitation(plain) && !(plain == "mean" && k > at && is(words[k - 1], "i"))) break;
        mark = mark || said;
        ++k;
    }
    return mark && k < words.size() && isNumberPiece(words[k].piece) && words[k].piece != Piece::repeat ? k : 0;
}

// A unit after a street: "apartment two R", "unit B", "Apt 3F".
std::optional<std::size_t> unitEnd(const std::vector<Word>& words, std::size_t i) {
    if (i + 1 >= words.size() || !isUnitWord(words[i]) || words[i].sentenceEnd || is(words[i], "number") ||
        is(words[i], "no"))
        return std::nullopt;
    std::size_t k = i + 1;
    // "apartment, um, three C": a filler before the unit's number.
    if (k + 1 < words.size() && namewords::isHesitation(words[k].plain) && !words[k].sentenceEnd &&
        isLetterOrNumber(words[k + 1]) && !is(words[k + 1], "a") && !is(words[k + 1], "i"))
        ++k;
    if (k < words.size() && (is(words[k], "number") || is(words[k], "no"))) ++k;
    if (k >= words.size()) return std::nullopt;
    std::size_t end = k;
    // "a" and "i" are words there, and so is a capital "I" before what is no letter or number.
    const auto pronoun = [&](std::size_t at) {
        const Word& word = words[at];
        if (word.piece != Piece::letter || !(is(word, "a") || is(word, "i"))) return false;
        // "g a one four three": a letter between a letter and a number is one of them.
        if (at > k && words[at - 1].piece == Piece::letter && !words[at - 1].clauseEnd && !word.clauseEnd &&
            at + 1 < words.size() && isNumberPiece(words[at + 1].piece))
            return false;
        if (!word.capital) return true;
        return is(word, "i") && at + 1 < words.size() && !word.sentenceEnd && !word.clauseEnd &&
               !isLetterOrNumber(words[at + 1]);
    };
    // "house number D two five eight": a letter and the digits read one by one; a second group
    // after "dash" (or "slash", "sector I-ten slash four"), across the pauses around it: "G A one
    // four three, dash, two two nine one".
    std::size_t limit = k + 5;
    // The group after the joiner, a filler perhaps between: "hash oh two dash, uh, one one eight"; or 0.
    const auto dashAt = [&](std::size_t at) -> std::size_t {
        if (at <= k || at + 1 >= words.size() || words[at].piece != Piece::joiner ||
            !(isDash(words[at]) || is(words[at], "slash")) || words[at].sentenceEnd)
            return 0;
        std::size_t group = at + 1;
        if (group + 1 < words.size() && namewords::isHesitation(words[group].plain) && !words[group].sentenceEnd) ++group;
        return isNumberPiece(words[group].piece) ? group : 0;
    };
    while (end < words.size() && end < limit && isLetterOrNumber(words[end]) && !pronoun(end)) {
        if (words[end].sentenceEnd) return end;
        if (end + 2 < words.size() && (isNumberPiece(words[end].piece) || words[end].piece == Piece::mixed))
            if (const std::size_t group = dashAt(end + 1)) {
                end = group;
                limit = end + 5;
                continue;
            }
        // "house number twelve, no wait, fourteen,": the number corrected.
        if (isNumberPiece(words[end].piece) && end + 2 < words.size())
            if (const std::size_t again = correctedNumberAt(words, end + 1)) {
                end = again;
                limit = end + 5;
                continue;
            }
        if (words[end].clauseEnd) return end;
        ++end;
        // "house number two thousand and seventy-one"
        if (end + 1 < words.size() && words[end].piece == Piece::and_ &&
            (words[end - 1].piece == Piece::hundred || words[end - 1].piece == Piece::thousand) &&
            isNumberPiece(words[end + 1].piece))
            ++end;
    }
    return end > k ? std::optional<std::size_t>(end - 1) : std::nullopt;
}

bool isNameWord(const Word& word, bool caseless);

// A unit before a street: "unit six,", "flat three,", "plot number twelve,", "number fourteen,",
// "house number two hundred and nine,"; a lane named by its number too: "Gali number four,".
bool isBuildingHead(const Word& word);

std::optional<std::size_t> unitBefore(const std::vector<Word>& words, std::size_t first, bool caseless,
                                      bool pastBuilding) {
    // A building's name between the unit and the street: "flat ten, Shanti Niwas, forty …".
    if (pastBuilding && first >= 3 && words[first - 1].clauseEnd && words[first - 1].capital) {
        std::size_t k = first - 1;
        while (k > 0 && first - k < 3 && words[k - 1].capital && !words[k - 1].clauseEnd && !words[k - 1].sentenceEnd) --k;
        if (k > 0 && words[k - 1].clauseEnd)
            if (const auto unit = unitBefore(words, k, caseless, false)) return unit;
    }
    // words[first - 1] ends the unit (with a comma, or not), or is its word: "number fourteen".
    // The farthest unit word opens it: "door number twelve", not "number twelve"; after a
    // determiner it is a thing ("we sold the flat, B slash fourteen"). Back from `first` over
    // the unit's numbers and letters only, which is mostly no word at all.
    std::optional<std::size_t> farthest;
    std::size_t reach = 7;
    for (std::size_t k = first; k > 0 && first - k < reach;) {
        --k;
        const Word& word = words[k];
        if (isUnitWord(word) && !(k > 0 && isDeterminer(words[k - 1].plain))) farthest = k;
        const bool joint = word.piece == Piece::and_ && k > 0 && words[k - 1].piece == Piece::hundred;
        // A code in two groups joined by "dash": "g a one four three dash two two nine one".
        const bool dash = isDash(word) && k > 0 && k + 1 < first &&
                          isNumberPiece(words[k + 1].piece) && isNumberPiece(words[k - 1].piece);
        if (dash) reach = first - k + 6;
        // "unit, uh, five, 230 …": a filler between the unit's word and its number.
        const bool filler = namewords::isHesitation(word.plain) && k > 0 && isLetterOrNumber(words[k + 1]) &&
                            isUnitWord(words[k - 1]);
        const bool inside = isLetterOrNumber(word) || is(word, "number") || is(word, "no") || joint || dash || filler;
        if (!inside || word.sentenceEnd || (k + 1 < first && word.clauseEnd && !filler)) break;
    }
    if (farthest) {
        std::size_t start = *farthest;
        if ((is(words[start], "number") || is(words[start], "no")) && start > 0 && !words[start - 1].clauseEnd &&
            !words[start - 1].sentenceEnd && !isUnitWord(words[start - 1]) && !isLetterOrNumber(words[start - 1]) &&
            (isStreetType(words[start - 1]) ||
             (caseless ? ownsName(words[start - 1], nameLists()) : isNameWord(words[start - 1], false))))
            --start;
        // "fourth floor,": a floor or level by its ordinal.
        if ((is(words[start], "floor") || is(words[start], "level")) && start > 0 &&
            words[start - 1].piece == Piece::ordinal && !words[start - 1].clauseEnd && !words[start - 1].sentenceEnd) {
            // "the third floor" is somewhere in a building, no unit of an address.
            if (start >= 2 && isDeterminer(words[start - 2].plain)) return std::nullopt;
            --start;
        }
        // A unit within a unit: "flat three, block C,"; without commas where the text has none.
        if (start > 0 && (words[start - 1].clauseEnd || caseless))
            if (const auto outer = unitBefore(words, start, caseless, false)) return outer;
        // The building the unit is in, named before it: "Mwangaza House, fourth floor,".
        if (!caseless && start >= 2 && words[start - 1].clauseEnd && words[start - 1].capital &&
            isBuildingHead(words[start - 1])) {
            std::size_t k = start - 1;
            while (k > 0 && start - k < 4 && words[k - 1].capital && words[k - 1].lettersOnly &&
                   !words[k - 1].clauseEnd && !words[k - 1].sentenceEnd && k - 1 > 0)
                --k;
            if (k < start - 1) return k;
        }
        return start;
    }
    return std::nullopt;
}

bool isNameWord(const Word& word, bool caseless) {
    if (!caseless && word.capital && word.piece == Piece::digit && word.alnumOnly) return true;
    if (word.plain.empty() || isPlainWord(word) || !word.alnumOnly) return false;
    if (isNumberPiece(word.piece) && word.piece != Piece::compound) return caseless ? false : word.capital;
    return caseless || word.capital;
}

// First words of places' names: "Port Harcourt", "Mount Albert", "Santa Ana".
bool isPlacePrefix(const Word& word) {
    return is(word, "port") || is(word, "mount") || is(word, "fort") || is(word, "san") || is(word, "santa") ||
           is(word, "saint") || is(word, "st") || is(word, "lake") || is(word, "cape") || is(word, "new") ||
           is(word, "lower") || is(word, "upper") || is(word, "greater");
}

// A part of a town or estate named by its number or letter: "zone six", "section C", "part two".
bool isNumberedPart(const Word& word) {
    return is(word, "phase") || is(word, "sector") || is(word, "stage") || is(word, "zone") || is(word, "extension") ||
           is(word, "block") || is(word, "section") || is(word, "community") || is(word, "part");
}

// The last word of a part or region said after a place, from `i`: "phase one", "sector
// twenty-one", "state"; `i` - 1 when there is none.
std::size_t placePartEnd(const std::vector<Word>& words, std::size_t i) {
    if (i >= words.size() || i == 0 || words[i - 1].sentenceEnd) return i - 1;
    const Word& word = words[i];
    if (is(word, "state") || is(word, "province") || is(word, "territory") || is(word, "district") ||
        is(word, "county") || is(word, "region"))
        return i;
    const bool numbered = isNumberedPart(word);
    if (!numbered || word.sentenceEnd || i + 1 >= words.size()) return i - 1;
    std::size_t k = i + 1;
    while (k < words.size() && k < i + 3 && isLetterOrNumber(words[k])) {
        if (words[k].sentenceEnd || words[k].clauseEnd) return k;
        // "sector I-ten slash four": a subsector after "slash".
        if (k + 2 < words.size() && is(words[k + 1], "slash") && !words[k + 1].clauseEnd &&
            isNumberPiece(words[k + 2].piece) && words[k + 2].piece != Piece::repeat)
            return k + 2;
        ++k;
    }
    return k > i + 1 ? k - 1 : i - 1;
}

std::size_t unitsEnd(const std::vector<Word>& words, std::size_t i, bool caseless);

// A sector of a planned town named by a letter and its number, perhaps with a subsector after
// "slash" or "stroke": "F seven slash three", "I-eight slash one", "F-seven,"; its last word. Where the text
// has punctuation it stands between pauses; without, only the subsector tells it.
std::optional<std::size_t> sectorCodeEnd(const std::vector<Word>& words, std::size_t i, bool caseless) {
    const auto small = [&](std::size_t k) {
        const Word& w = words[k];
        return w.piece == Piece::digit || w.piece == Piece::teen || w.piece == Piece::tens ||
               (w.piece == Piece::compound && w.digits <= 2 && w.alnumOnly);
    };
    const auto open = [&](std::size_t k) { return !words[k].clauseEnd && !words[k].sentenceEnd; };
    const Word& word = words[i];
    std::size_t k = i;
    if (word.piece == Piece::letter) {
        if (!(caseless ? !is(word, "a") && !is(word, "i") : word.capital) || !open(i) || i + 1 >= words.size() ||
            !small(i + 1))
            return std::nullopt;
        k = i + 1;
    } else if (word.plain.size() >= 5 && word.plain.size() <= 7 && isAsciiLower(word.plain[0]) && word.plain[1] == '-' &&
               isAsciiDigit(word.plain[2]) && word.plain.find('/') != std::string::npos &&
               std::all_of(word.plain.begin() + 2, word.plain.end(), [](char c) { return isAsciiDigit(c) || c == '/'; })) {
        // "G-9/2": the sector and its subsector written as one word.
        return open(i) && !caseless ? std::nullopt : std::optional<std::size_t>(i);
    } else if (word.piece != Piece::mixed || !word.alnumOnly || !isAsciiLower(word.plain[0])) {
        return std::nullopt;
    }
    bool sub = false;
    // "stroke" is the slash by its other name.
    if (open(k) && k + 2 < words.size() && (is(words[k + 1], "slash") || is(words[k + 1], "stroke")) && open(k + 1) &&
        small(k + 2)) {
        k += 2;
        sub = true;
    }
    if (caseless ? !sub : open(k)) return std::nullopt;
    // "B thirty, six Q E": the outward half of a postcode, its inward half after it.
    if (k + 3 < words.size() && words[k + 1].piece == Piece::digit && words[k + 2].piece == Piece::letter &&
        words[k + 3].piece == Piece::letter)
        return std::nullopt;
    return k;
}

bool closesAddress(const std::vector<Word>& words, std::size_t w);

// "near", "opposite": a word alone that leads to a landmark.
bool leadsToLandmark(const Word& word) {
    return is(word, "opposite") || is(word, "near") || is(word, "beside") || is(word, "behind") || is(word, "past") ||
           is(word, "facing");
}

bool isLandmarkKind(const Word& word);

// A landmark said to find a house by, from `i`: "opposite the Mobil filling station,", "near the
// water tank,"; its last word, the one before the pause (or, without punctuation, before a place
// the lists know). `closing`: it may end the sentence too, where the text has punctuation.
std::optional<std::size_t> landmarkEnd(const std::vector<Word>& words, std::size_t i, bool caseless,
                                       bool closing = false) {
    if (i >= words.size()) return std::nullopt;
    const Word& word = words[i];
    std::size_t k = i + 1;
    if (((is(word, "next") || is(word, "close")) && k < words.size() && is(words[k], "to")) ||
        (is(word, "across") && k < words.size() && is(words[k], "from")) ||
        ((is(word, "up") || is(word, "down")) && k < words.size() && is(words[k], "by")))
        ++k;
    else if (!leadsToLandmark(word))
        return std::nullopt;
    if (word.clauseEnd || word.sentenceEnd) return std::nullopt;
    // "close to Mira and the kids" is near people: only a thing's noun phrase after "close to".
    const bool near = is(word, "close");
    const std::size_t opens = k;
    const auto landmarkAt = [&](std::size_t end) -> std::optional<std::size_t> {
        if (near && !(opens < words.size() && isDeterminer(words[opens].plain)) && !isLandmarkKind(words[end]))
            return std::nullopt;
        return end;
    };
    for (const std::size_t limit = k + 5; k < words.size() && k < limit; ++k) {
        const Word& piece = words[k];
        if (piece.piece == Piece::and_ || is(piece, "but") || is(piece, "which") || is(piece, "where") ||
            (k > i + 1 && isPreposition(piece.plain) && !is(piece, "of")))
            return std::nullopt;
        if (closing && !caseless && k > i && (piece.sentenceEnd || k + 1 == words.size())) return landmarkAt(k);
        // Without punctuation, before a word that goes on with the clause: "… near the shell petrol
        // station and the title …".
        if (closing && caseless && k > i + 1 && k + 1 < words.size() && !piece.sentenceEnd && closesAddress(words, k + 1))
            return landmarkAt(k);
        if (piece.sentenceEnd) return std::nullopt;
        if (caseless ? k + 1 < words.size() && k > i && (isKnownPlace(words[k + 1]) || streetEnd(words, k + 1, true))
                     : piece.clauseEnd)
            return landmarkAt(k);
    }
    return std::nullopt;
}

// The kind of a landmark known by its own name, which a home is found off or opposite: "…
// roundabout", "… junction", "… bus stop".
bool isLandmarkKind(const Word& word) {
    static const std::unordered_set<std::string_view> kinds = {
        "roundabout", "junction", "market", "stop", "station", "stadium", "mall", "bridge", "flyover",
        "interchange", "chowk", "bazaar", "church", "mosque", "masjid", "temple", "mandir", "hospital",
        "school", "plaza", "gate", "hotel", "cinema", "crossing", "terminal", "bank", "office", "rank",
        "barracks", "depot", "tollgate", "garage", "stage", "polytechnic", "university", "college"};
    return kinds.contains(word.plain);
}

// A landmark by its name and kind from `i`, without an article: "Ovrin Roundabout", "Dalsemo bus
// stop"; its last word. Its name is one to three words, in capitals where the text has them, names
// no list knows as words of the language without.
std::optional<std::size_t> namedLandmarkEnd(const std::vector<Word>& words, std::size_t i, bool caseless,
                                            bool* common = nullptr) {
    std::size_t k = i;
    // Without capitals a word the lists know as one of the language may name it too ("lantern
    // junction"); `common` tells the caller, who asks more of the words after it.
    const auto named = [&](const Word& word) {
        if (!caseless) return word.capital && isNameWord(word, false);
        if (ownsName(word, nameLists())) return true;
        const bool plain = common != nullptr && word.lettersOnly && word.piece == Piece::other && word.plain.size() > 3 &&
                           isNameWord(word, true) && !isPreposition(word.plain) && !isDeterminer(word.plain);
        if (plain) *common = true;
        return plain;
    };
    // "Mile One Market": a number in capitals may stand in the name after its first word.
    while (k < words.size() && k < i + 3 && !words[k].clauseEnd && !words[k].sentenceEnd && !isLandmarkKind(words[k]) &&
           (!isLetterOrNumber(words[k]) || (!caseless && k > i && words[k].capital && isNumberPiece(words[k].piece))) &&
           named(words[k]))
        ++k;
    if (k == i || k >= words.size()) return std::nullopt;
    // "bus stop", "police station", "motor park": a kind said in two words.
    const Word& qualifier = words[k];
    if ((is(qualifier, "bus") || is(qualifier, "railway") || is(qualifier, "train") || is(qualifier, "police") ||
         is(qualifier, "post") || is(qualifier, "petrol") || is(qualifier, "filling") || is(qualifier, "fire") ||
         is(qualifier, "taxi") || is(qualifier, "motor")) &&
        k + 1 < words.size() && !qualifier.clauseEnd && !qualifier.sentenceEnd &&
        (isLandmarkKind(words[k + 1]) || is(words[k + 1], "park")))
        ++k;
    if (!isLandmarkKind(words[k])) return std::nullopt;
    return k;
}

std::size_t placesAfter(const std::vector<Word>& words, std::size_t last, bool caseless, bool* closed = nullptr);

// "…, off Ovrin Roundabout, Marunde, Tarnequa": a named landmark from `i` the home lies off, and the
// places after it; the last of them. Only when places follow, which tell it from the way one went.
std::optional<std::size_t> offLandmarkPlacesEnd(const std::vector<Word>& words, std::size_t i, bool caseless,
                                                bool* closed) {
    bool common = false;
    const auto landmark = namedLandmarkEnd(words, i, caseless, &common);
    if (!landmark || words[*landmark].sentenceEnd || (!caseless && !words[*landmark].clauseEnd)) return std::nullopt;
    const std::size_t after = placesAfter(words, *landmark, caseless, closed);
    if (after <= *landmark) return std::nullopt;
    // A landmark named by words of the language needs a place the lists know after it.
    bool known = !common;
    for (std::size_t w = *landmark + 1; w <= after && !known; ++w) known = isKnownPlace(words[w]);
    if (!known) return std::nullopt;
    return after;
}

// "…, off Ovrin Keshwe, Marunde, Tarnequa": what the home lies off named alone, as those who know
// the street or the area say it, from `i`, and the places after it; the last of them. Only where a
// place the lists know follows.
std::optional<std::size_t> offNamePlacesEnd(const std::vector<Word>& words, std::size_t i, bool caseless,
                                            bool* closed) {
    std::size_t name = i;
    if (!caseless) {
        while (name < words.size() && name < i + 3 && words[name].capital && isNameWord(words[name], false) &&
               !isLetterOrNumber(words[name]) && !words[name].clauseEnd && !words[name].sentenceEnd)
            ++name;
        if (name >= words.size() || name >= i + 3 || !words[name].capital || !isNameWord(words[name], false) ||
            !words[name].clauseEnd)
            return std::nullopt;
    } else if (i >= words.size() || !ownsName(words[i], nameLists())) {
        return std::nullopt;
    }
    const std::size_t after = placesAfter(words, caseless ? i - 1 : name, caseless, closed);
    if (after <= name) return std::nullopt;
    bool known = false;
    for (std::size_t w = name + 1; w <= after && !known; ++w) known = isKnownPlace(words[w]);
    // A landmark's or a street's kind among them is theirs to read.
    for (std::size_t w = i; w <= after && known; ++w) known = !isLandmarkKind(words[w]) && !isStreetType(words[w]);
    return known ? std::optional<std::size_t>(after) : std::nullopt;
}

// "…, by Dalsemo bus stop, Pellow, Tarnequa", "… near vellim mandir keshwold": a landmark by its name and
// kind after the word at `w` that leads to it, without an article, and the places after it.
std::optional<std::size_t> namedLandmarkPlacesEnd(const std::vector<Word>& words, std::size_t w, bool caseless,
                                                  bool* closed) {
    if (w + 2 >= words.size() || words[w].clauseEnd || words[w].sentenceEnd ||
        !(leadsToLandmark(words[w]) || is(words[w], "by")))
        return std::nullopt;
    return offLandmarkPlacesEnd(words, w + 1, caseless, closed);
}

// The town named right after a postcode at `code`, without a pause between: its last word, or
// `code`. Without capitals a place the lists know must be among its words.
std::size_t townAfter(const std::vector<Word>& words, std::size_t code, bool caseless) {
    if (words[code].clauseEnd || words[code].sentenceEnd) return code;
    std::size_t k = code + 1;
    bool known = false;
    while (k < words.size() && k < code + 4 && words[k].piece == Piece::other && isNameWord(words[k], caseless) &&
           (caseless || words[k].capital)) {
        known = known || isKnownPlace(words[k]);
        if (words[k].clauseEnd || words[k].sentenceEnd) {
            ++k;
            break;
        }
        ++k;
    }
    if (k == code + 1 || (caseless && !known)) return code;
    return k - 1;
}

// A subject pronoun as Caribbean creoles write it, which opens the next clause ("… near di
// texaco yuh cyaan miss it").
bool isCreolePronoun(std::string_view plain) {
    return plain == "yuh" || plain == "mi" || plain == "wi" || plain == "unu" || plain == "dem";
}

// "… marunde me and my brother": who else lived there, said after the address.
bool isObjectPronoun(std::string_view plain) {
    return plain == "me" || plain == "us" || plain == "him" || plain == "them";
}

// "… moletsane in soweto", "… in the township": "in" before a place the lists know or an article
// says where the address lies, past its last word.
bool inPlaceAt(const std::vector<Word>& words, std::size_t w) {
    return is(words[w], "in") && w + 1 < words.size() && !words[w].sentenceEnd &&
           (isArticle(words[w + 1]) || isKnownPlace(words[w + 1]));
}

// "… te aroha down the end", "… saint ann up in the hills", "… out past the mill": an adverb of
// place before an article or a preposition says where the address lies, past it.
bool adverbOfPlaceAt(const std::vector<Word>& words, std::size_t w) {
    const std::string_view plain = words[w].plain;
    if (plain != "down" && plain != "up" && plain != "out" && plain != "back") return false;
    return w + 1 < words.size() && !words[w].sentenceEnd &&
           (isArticle(words[w + 1]) || isPreposition(words[w + 1].plain));
}

// Where no punctuation is written, an address closes before a clause goes on, or before what
// says when or with whom one lived there: the word at `w` is such a word, or the words end.
bool closesAddress(const std::vector<Word>& words, std::size_t w) {
    if (w >= words.size()) return true;
    const std::string_view plain = words[w].plain;
    return inPlaceAt(words, w) || adverbOfPlaceAt(words, w) || plain == "which" || plain == "where" ||
           plain == "near" || plain == "opposite" || plain == "and" ||
           plain == "but" || plain == "so" || plain == "when" || plain == "since" || plain == "until" ||
           plain == "before" || plain == "after" || plain == "now" || plain == "with" || plain == "on" ||
           plain == "for" || plain == "around" || plain == "past" || plain == "behind" || plain == "beside" ||
           plain == "by" || plain == "that's" || (isPersonalPronoun(plain) && plain != "it") ||
           // "… marunde close to the well": a preposition of two words.
           ((plain == "close" || plain == "next") && w + 1 < words.size() && is(words[w + 1], "to")) ||
           // "… kaduna state care of my uncle": whose the post is, after the address.
           (plain == "care" && w + 1 < words.size() && is(words[w + 1], "of")) ||
           isCreolePronoun(plain) || (plain == "no" && w + 1 < words.size() && is(words[w + 1], "number")) ||
           // "… penal right by the mosque": a word that only sharpens the preposition after it.
           ((plain == "right" || plain == "just") && w + 1 < words.size() && closesAddress(words, w + 1));
}

// A postcode from `i` and the town said right after it: "… six three oh oh Tagbilaran", "…
// fifty thousand Kuala Lumpur" (five digits said as thousands, which only the town tells from a sum).
std::optional<std::size_t> postcodeAndTownEnd(const std::vector<Word>& words, std::size_t i, bool caseless) {
    if (const auto postcode = postcodeEnd(words, i)) return townAfter(words, *postcode, caseless);
    if (!saysTwoDigits(words[i]) || words[i].clauseEnd || i + 2 >= words.size() ||
        words[i + 1].piece != Piece::thousand)
        return std::nullopt;
    const std::size_t town = townAfter(words, i + 1, caseless);
    return town > i + 1 ? std::optional<std::size_t>(town) : std::nullopt;
}

// Places after a street, each after a comma: ", Dallas, Texas, seven five two oh nine". Without
// capitals (and commas) only words that a postcode closes are taken.
bool isNameParticle(const std::vector<Word>& words, std::size_t k, bool caseless);
bool isRegionWord(const Word& word);
bool isRoutingKey(const Word& word);

// "pin code four one one zero zero one", "postcode, two oh two six": a postcode said after its
// name from `i`; its last word.
std::optional<std::size_t> namedPostcodeEnd(const std::vector<Word>& words, std::size_t i) {
    std::size_t k = i;
    const bool named = is(words[k], "pin") || is(words[k], "zip") || is(words[k], "postal") || is(words[k], "post");
    if (named && k + 1 < words.size() && !words[k].sentenceEnd && is(words[k + 1], "code")) ++k;
    else if (!(is(words[k], "pincode") || is(words[k], "postcode") || is(words[k], "zipcode") || is(words[k], "pin")))
        return std::nullopt;
    if (words[k].sentenceEnd || k + 2 >= words.size()) return std::nullopt;
    ++k;
    if (is(words[k], "is") && !words[k].sentenceEnd) ++k;
    return k < words.size() ? postcodeEnd(words, k) : std::nullopt;
}

// Without capitals, one word no list knows as a word of the language, of five letters or more,
// at `next` right before an article at `k`: the town, before a phrase goes on ("… queen street
// whanganui the back unit"); no verb that a sentence goes on with ("… unit four heard the …").
bool localityBeforeArticle(const std::vector<Word>& words, std::size_t next, std::size_t k) {
    const auto verbLike = [](std::string_view plain) {
        return plain.ends_with("ed") || plain.ends_with("ing") || plain.ends_with("es");
    };
    // "heard": a word the lists hold as one of the language is no town's.
    const auto commonWord = [](const Word& word) {
        const platform::NameGazetteer* lists = nameLists();
        const auto* entry = lists == nullptr ? nullptr : lists->findLowercased(word.plain);
        return entry != nullptr && entry->has(platform::NameGazetteer::commonWord);
    };
    return k == next + 1 && k + 1 < words.size() && !words[next].sentenceEnd && isArticle(words[k]) &&
           words[next].lettersOnly && words[next].plain.size() >= 5 && !isPlainWord(words[next]) &&
           !isStreetType(words[next]) && !isUnitWord(words[next]) && !verbLike(words[next].plain) &&
           !commonWord(words[next]);
}

// The last word `last` of places from `next` is the letters of a postal district, one or two in
// capitals after the town's name ("London S E"), and no inward code follows the number after them.
bool outwardDistrictAt(const std::vector<Word>& words, std::size_t next, std::size_t last) {
    const auto letter = [&](std::size_t k) {
        return words[k].piece == Piece::letter && words[k].capital && !is(words[k], "a") && !is(words[k], "i") &&
               !words[k].clauseEnd && !words[k].sentenceEnd;
    };
    if (!letter(last)) return false;
    const std::size_t first = last > next && letter(last - 1) ? last - 1 : last;
    if (first <= next || words[first - 1].piece == Piece::letter) return false;
    const std::size_t number = last + 1;
    return !(number + 3 < words.size() && words[number + 1].piece == Piece::digit &&
             words[number + 2].piece == Piece::letter && words[number + 3].piece == Piece::letter);
}

// A title or a word to the listener after the places: "… lahore ji", "… accra sir"; no state's name.
// Nor is a function word of the creoles ("… saint catherine wid mi granny").
bool addressesListener(const Word& word) {
    return namewords::isTitleWord(word.plain) || speaksToListener(word) ||
           !platform::englishOfCreoleFunctionWord(word.plain).empty();
}

// Without capitals, a locality of a word or two and its number, before a place the lists know:
// "… block b gulberg three lahore"; the number's word. The locality's words run from `next` to
// before `number`.
std::optional<std::size_t> numberedLocalityEnd(const std::vector<Word>& words, std::size_t next, std::size_t number) {
    if (number <= next || number > next + 2 || number + 1 >= words.size() || words[number - 1].sentenceEnd ||
        words[number].sentenceEnd || is(words[number], "oh"))
        return std::nullopt;
    const Piece piece = words[number].piece;
    if (piece != Piece::digit && piece != Piece::teen && piece != Piece::tens) return std::nullopt;
    if (!isKnownPlace(words[number + 1])) return std::nullopt;
    return number;
}

// From `from`, up to `most` number words said one after another, taking the first one a pause
// follows as the last; one past the last of them.
std::size_t numberWordsEnd(const std::vector<Word>& words, std::size_t from, std::size_t most) {
    std::size_t k = from;
    while (k < words.size() && k < from + most && isNumberPiece(words[k].piece) && words[k].piece != Piece::repeat) {
        if (words[k].clauseEnd || words[k].sentenceEnd) return k + 1;
        ++k;
    }
    return k;
}

// "…, number two oh six, Los Angeles": after the street ending at `end`, a flat's number of two to
// four words between pauses (without punctuation, before a name); its last word.
std::optional<std::size_t> flatDigitsAfterStreetEnd(const std::vector<Word>& words, std::size_t end, bool caseless) {
    const std::size_t at = end + 1;
    if (at + 3 >= words.size() || !(is(words[at], "number") || is(words[at], "no")) || words[at].clauseEnd ||
        (!caseless && !words[end].clauseEnd))
        return std::nullopt;
    const std::size_t last = numberWordsEnd(words, at + 1, 4) - 1;
    if (last < at + 2 || words[last].sentenceEnd) return std::nullopt;
    if (caseless ? last + 1 < words.size() && ownsName(words[last + 1], nameLists()) : words[last].clauseEnd) return last;
    return std::nullopt;
}

// "number oh four dash two two", "no twelve dash three": a flat's floor and its door, digits joined
// by "dash" after "number"; the last word of them.
std::optional<std::size_t> numberedFlatCodeEnd(const std::vector<Word>& words, std::size_t i) {
    if (!(is(words[i], "number") || is(words[i], "no")) || words[i].clauseEnd || words[i].sentenceEnd) return std::nullopt;
    const auto groupEnd = [&](std::size_t from) -> std::optional<std::size_t> {
        const std::size_t k = numberWordsEnd(words, from, 3);
        return k > from ? std::optional<std::size_t>(k - 1) : std::nullopt;
    };
    const auto floor = groupEnd(i + 1);
    if (!floor || words[*floor].sentenceEnd || *floor + 2 >= words.size() || !isDash(words[*floor + 1]) ||
        words[*floor + 1].sentenceEnd)
        return std::nullopt;
    return groupEnd(*floor + 2);
}

// Without punctuation, "… sector nine ravelli that was …": one word that is no word of the
// language after a numbered part of the place, before a clause goes on, is the town.
std::optional<std::size_t> loneTownAfterPart(const std::vector<Word>& words, std::size_t part, bool caseless) {
    const std::size_t town = part + 1;
    if (!caseless || town >= words.size() || words[part].sentenceEnd) return std::nullopt;
    const Word& word = words[town];
    if (!word.lettersOnly || word.piece != Piece::other || word.plain.size() < 5 || isPlainWord(word) ||
        !ownsName(word, nameLists()) || closesAddress(words, town))
        return std::nullopt;
    // "… that was …": a clause opened by what points back at the place.
    const auto pointsBack = [&](std::size_t w) {
        return w + 1 < words.size() && (is(words[w], "that") || is(words[w], "this")) &&
               (is(words[w + 1], "was") || is(words[w + 1], "is"));
    };
    if (!word.sentenceEnd && !closesAddress(words, town + 1) && !pointsBack(town + 1)) return std::nullopt;
    return town;
}

// A street's own code right after its name, numbers joined by "slash": "… Jalan Merbok two
// slash nine"; its last word.
std::optional<std::size_t> slashedStreetCodeEnd(const std::vector<Word>& words, std::size_t end) {
    const std::size_t next = end + 1;
    if (words[end].clauseEnd || words[end].sentenceEnd || next + 2 >= words.size() ||
        !isNumberPiece(words[next].piece) || words[next].piece == Piece::repeat)
        return std::nullopt;
    std::size_t slash = next + 1;
    while (slash + 1 < words.size() && slash < next + 3 && isNumberPiece(words[slash].piece) &&
           !words[slash - 1].clauseEnd)
        ++slash;
    if (!is(words[slash], "slash") || words[slash - 1].clauseEnd || words[slash - 1].sentenceEnd) return std::nullopt;
    const std::size_t stop = houseNumberEnd(words, next);
    if (stop <= slash + 1) return std::nullopt;
    return stop - 1;
}

// "me and my sister", "me an Kemi": the speaker opening a list of people at `w`.
bool opensListOfSpeaker(const std::vector<Word>& words, std::size_t w) {
    return w + 1 < words.size() && is(words[w], "me") && !words[w].sentenceEnd &&
           (words[w + 1].piece == Piece::and_ || is(words[w + 1], "an"));
}

std::size_t placesAfter(const std::vector<Word>& words, std::size_t last, bool caseless, bool* closed) {
    std::size_t end = last;
    if (const auto code = slashedStreetCodeEnd(words, end)) end = *code;

    for (int chunk = 0; chunk < 5; ++chunk) {
        if (words[end].sentenceEnd || end + 1 >= words.size()) break;
        const std::size_t next = end + 1;
        if (const auto unit = unitEnd(words, next)) {
            end = *unit;
            // A part of the town by its number: "sector nine", "phase two".
            if (is(words[next], "sector") || is(words[next], "phase"))
                if (const auto town = loneTownAfterPart(words, end, caseless)) {
                    end = *town;
                    break;
                }
            continue;
        }
        // "appartement trois,": a unit's number in the tongue of its word, between pauses.
        if (!caseless && words[end].clauseEnd && next + 2 < words.size() && isForeignUnitWord(words[next]) &&
            !words[next].clauseEnd && words[next + 1].lettersOnly && words[next + 1].clauseEnd &&
            words[next + 1].plain.size() <= 6) {
            end = next + 1;
            continue;
        }
        // "… Elm Street, number six, Worcester": the flat's number after the street, between
        // pauses (or, without punctuation, before a name).
        if (chunk == 0 && (is(words[next], "number") || is(words[next], "no")) && next + 2 < words.size() &&
            !words[next].clauseEnd && isNumberPiece(words[next + 1].piece) && words[next + 1].piece != Piece::repeat &&
            !words[next + 1].sentenceEnd &&
            (caseless ? ownsName(words[next + 2], nameLists()) : words[end].clauseEnd && words[next + 1].clauseEnd)) {
            end = next + 1;
            continue;
        }
        // "… Sunset Boulevard, number two oh six, Los Angeles": the flat's number read digit by digit.
        if (chunk == 0)
            if (const auto flat = flatDigitsAfterStreetEnd(words, end, caseless)) {
                end = *flat;
                continue;
            }
        // "…, Bedok North Street one, number oh four dash two two": a flat's code after "number".
        if (caseless || words[end].clauseEnd)
            if (const auto code = numberedFlatCodeEnd(words, next)) {
                end = *code;
                continue;
            }
        // "…, R D one, Kaitaia": a delivery round or a box after the street.
        if (caseless || words[end].clauseEnd)
            if (const std::size_t units = unitsEnd(words, next, caseless); units > next) {
                end = units - 1;
                continue;
            }
        // "…, by Dalsemo bus stop, Pellow, Tarnequa", "… near vellim mandir keshwold": a landmark by its name
        // and kind, without an article, when more of the address follows.
        if (caseless || words[end].clauseEnd)
            if (const auto landmark = namedLandmarkPlacesEnd(words, next, caseless, closed)) {
                end = *landmark;
                break;
            }
        // "…, opposite the filling station, Aguda, Lagos": a landmark said between the parts of an
        // address belongs to it when more of the address follows.
        if (caseless || words[end].clauseEnd)
            if (const auto landmark = landmarkEnd(words, next, caseless)) {
                // "… near the water tank gandhi nagar second cross": a street after it.
                const auto street = streetEnd(words, *landmark + 1, caseless);
                const std::size_t after = placesAfter(words, street.value_or(*landmark), caseless, closed);
                if (after > *landmark) end = after;
                break;
            }
        // "…, near the water tank, Gandhi Nagar second cross, …": a street after such a part.
        if (!caseless && words[end].clauseEnd)
            if (const auto street = streetEnd(words, next, caseless)) {
                end = *street;
                continue;
            }
        // "2nd floor", "third floor" right after the street; after the places it says where in
        // the building, past the address.
        if (chunk == 0 && words[next].piece == Piece::ordinal && !words[next].clauseEnd && next + 1 < words.size() &&
            (is(words[next + 1], "floor") || is(words[next + 1], "level"))) {
            end = next + 1;
            // "second floor rear": the side of the floor.
            if (end + 1 < words.size() && !words[end].clauseEnd && !words[end].sentenceEnd &&
                (is(words[end + 1], "rear") || is(words[end + 1], "front") || is(words[end + 1], "back")))
                ++end;
            continue;
        }
        if (const auto postcode = postcodeAndTownEnd(words, next, caseless)) {
            end = *postcode;
            if (closed != nullptr) *closed = true;
            break;
        }
        // "…, Pune, pin code four one one zero zero one": the postcode with its name before it.
        if (caseless || words[end].clauseEnd)
            if (const auto postcode = namedPostcodeEnd(words, next)) {
                end = *postcode;
                if (closed != nullptr) *closed = true;
                break;
            }
        // "Olorunfunmi Street, off Allen Avenue, Ikeja": the street it leads off ("off the Siparia
        // Road" with its article).
        if (is(words[next], "off") && !words[next].clauseEnd && next + 2 < words.size() &&
            (caseless || words[end].clauseEnd)) {
            const std::size_t named = is(words[next + 1], "the") && !words[next + 1].clauseEnd ? next + 2 : next + 1;
            if (const auto street = streetEnd(words, named, caseless)) {
                end = *street;
                continue;
            }
            if (const auto landmark = offLandmarkPlacesEnd(words, named, caseless, closed)) {
                end = *landmark;
                break;
            }
            if (const auto places = offNamePlacesEnd(words, next + 1, caseless, closed)) {
                end = *places;
                break;
            }
        }
        // "…, street twelve, F seven slash three, Islamabad": a sector of the town by its code.
        if (caseless || words[end].clauseEnd)
            if (const auto sector = sectorCodeEnd(words, next, caseless)) {
                end = *sector;
                continue;
            }
        // "… ndlovu street zone three", "…, zone six,": a numbered part of the place.
        if (caseless || words[end].clauseEnd)
            if (const std::size_t part = placePartEnd(words, next); part > next && !isKnownPlace(words[next])) {
                end = part;
                if (const auto town = loneTownAfterPart(words, part, caseless)) {
                    end = *town;
                    break;
                }
                continue;
            }
        if (caseless) {
            // A street named by its letters after a building: "shanti apartments m g road".
            std::size_t spelled = next;
            while (spelled < words.size() && spelled < next + 3 && words[spelled].piece == Piece::letter &&
                   !words[spelled].sentenceEnd && !is(words[spelled], "i") && !is(words[spelled], "a"))
                ++spelled;
            if (spelled > next && spelled < words.size() && isStreetType(words[spelled]) &&
                !(spelled + 1 < words.size() && isNumberPiece(words[spelled + 1].piece) && spelled == next + 1)) {
                end = spelled;
                continue;
            }
            // "… halden row greystone lane millford": the street it lies on the corner of, said
            // straight after it.
            // Every word of its name must be a name the lists know: "… beech road big road" is none.
            if (const auto street = streetEnd(words, next, true)) {
                bool named = true;
                for (std::size_t w = next; w < *street && named; ++w)
                    named = isStreetType(words[w]) || ownsName(words[w], nameLists());
                if (named) {
                    end = *street;
                    continue;
                }
            }
            const auto closesAt = [&](std::size_t w) { return closesAddress(words, w); };
            // a few words, then a postcode: "alice springs northern territory oh eight seven one"
            // A place's first word may be a word of the language: "taita lower hutt".
            // "port of spain": the prefix joined to its name by "of".
            const auto ofName = [&](std::size_t w) {
                return isPlacePrefix(words[w]) && w + 2 < words.size() && words[w + 1].piece == Piece::of &&
                       !words[w].sentenceEnd && !words[w + 1].sentenceEnd && ownsName(words[w + 2], nameLists());
            };
            const auto prefixed = [&](std::size_t w) {
                return (isPlacePrefix(words[w]) && !words[w].sentenceEnd && w + 1 < words.size() &&
                        ownsName(words[w + 1], nameLists())) ||
                       ofName(w) || (w > next && ofName(w - 1));
            };
            // "ballincollig county cork": a region's word before its name.
            const auto region = [&](std::size_t w) {
                return w > next && isRegionWord(words[w]) && !words[w].sentenceEnd && w + 1 < words.size() &&
                       words[w + 1].lettersOnly && !isDeterminer(words[w + 1].plain) &&
                       !isPreposition(words[w + 1].plain) && !closesAt(w + 1);
            };
            std::size_t k = next;
            while (k < words.size() && k < next + 8) {
                if (region(k)) {
                    k += words[k + 1].sentenceEnd ? 1 : 2;
                    if (words[k - 1].sentenceEnd) break;
                    continue;
                }
                if (!((isNameWord(words[k], true) && (words[k].piece == Piece::other || words[k].piece == Piece::ordinal) &&
                       !isPreposition(words[k].plain)) ||
                      prefixed(k)) ||
                    words[k].sentenceEnd || closesAt(k))
                    break;
                // A unit and its number after the locality are no more of its name: "… toa payoh hash oh two".
                if (k > next && isUnitWord(words[k]) && !is(words[k], "number") && !is(words[k], "no") && unitEnd(words, k))
                    break;
                ++k;
            }
            // "… b twelve kahawa sukari off thika road": a locality, then the street it lies off.
            if (k > next && k < next + 4 && k + 2 < words.size() && is(words[k], "off"))
                if (const auto street = streetEnd(words, k + 1, true)) {
                    bool named = true;
                    for (std::size_t w = next; w < *street && named; ++w)
                        named = w == k || isStreetType(words[w]) || ownsName(words[w], nameLists());
                    if (named) {
                        end = *street;
                        continue;
                    }
                }
            if (k > next) {
                if (const auto postcode = postcodeAndTownEnd(words, k, caseless)) {
                    end = *postcode;
                    if (closed != nullptr) *closed = true;
                    break;
                }
            }
            // or places the lists know, a locality's words before them: "tudun wada kaduna"
            // A place's first word before a name makes a place too: "port harcourt", "mount albert".
            std::size_t known = next;
            std::size_t regionLast = words.size();
            for (std::size_t w = next; w < k && w < next + 6; ++w) {
                if (w + 1 < k && region(w)) {
                    known = w + 2;
                    regionLast = w + 1;
                    ++w;
                } else if (isKnownPlace(words[w])) {
                    known = w + 1;
                } else if (isPlacePrefix(words[w]) && w + 1 < k && ownsName(words[w + 1], nameLists())) {
                    known = w + 2;
                    ++w;
                } else if (w + 2 < k && ofName(w)) {
                    known = w + 3;
                    w += 2;
                }
            }
            if (known > next && (known - next >= 2 || isKnownPlace(words[next]))) {
                end = known - 1;
                // "cagayan de oro": a place's name goes on after its particle.
                if (end > next && end + 1 < k && namewords::isNameParticle(words[end].plain)) ++end;
                // "… keshwold obra desh": the state after the town, names that end the words.
                if (end + 1 < k && k - end - 1 <= 2 && (k == words.size() || words[k - 1].sentenceEnd || closesAt(k))) {
                    bool own = true;
                    for (std::size_t w = end + 1; w < k && own; ++w) own = ownsName(words[w], nameLists()) && !addressesListener(words[w]);
                    if (own) end = k - 1;
                }
                // "… county kildare w twenty-three": a postcode's first half after the county.
                if (end == regionLast && end + 1 < words.size() && !words[end].sentenceEnd) {
                    const Word& key = words[end + 1];
                    const bool pair = end + 2 < words.size() &&
                                      (words[end + 2].piece == Piece::teen || words[end + 2].piece == Piece::tens ||
                                       (words[end + 2].piece == Piece::compound && words[end + 2].digits == 2));
                    if (isRoutingKey(key)) {
                        ++end;
                    } else if (key.piece == Piece::letter && !is(key, "a") && !is(key, "i") && pair && !key.sentenceEnd &&
                               !(end + 3 < words.size() && !words[end + 2].sentenceEnd && isLetterOrNumber(words[end + 3]))) {
                        end += 2;
                    }
                }
                // "antipolo city": a place said with its head; "san roque marikina city": the town
                // with its head after the locality.
                std::size_t town = end + 1;
                while (town < words.size() && town < end + 3 && !words[town - 1].sentenceEnd &&
                       ownsName(words[town], nameLists()))
                    ++town;
                if (town < words.size() && !words[town - 1].sentenceEnd &&
                    (is(words[town], "city") || is(words[town], "town")))
                    end = town;
                // "… bagong silang caloocan you can …": the town, a word of no language's lists
                // perhaps, before a clause goes on.
                else if (end + 2 < words.size() && !words[end].sentenceEnd && closesAt(end + 2) &&
                         words[end + 1].lettersOnly && words[end + 1].plain.size() >= 5 && !isPlainWord(words[end + 1]) &&
                         !closesAt(end + 1))
                    ++end;
                // "dublin sixteen which …", "kingston six a long time": the city's postal district,
                // before a clause or a phrase goes on.
                // "… pellam seven me and my sister": or the list of who lived there.
                const auto phraseAt = [&](std::size_t w) {
                    return closesAt(w) || isArticle(words[w]) || opensListOfSpeaker(words, w);
                };
                if (end + 1 < words.size() && !words[end].sentenceEnd && phraseAt(end + 2) && !is(words[end + 1], "oh") &&
                    (words[end + 1].piece == Piece::digit || words[end + 1].piece == Piece::teen ||
                     words[end + 1].piece == Piece::tens ||
                     (words[end + 1].piece == Piece::compound && words[end + 1].digits <= 2)))
                    ++end;
                // "lekki phase one", "owerri imo state": a part or a region of the place, and a
                // known place after it.
                const std::size_t part = placePartEnd(words, end + 1);
                if (part > end) {
                    end = part;
                    for (std::size_t w = end + 1; w < words.size() && w < part + 3 && isKnownPlace(words[w]); ++w) end = w;
                    // "… zone four ashaiman near …": or one word that is no word of the language,
                    // before a clause goes on.
                    if (end == part && end + 1 < words.size() && !words[end].sentenceEnd && closesAt(end + 2) &&
                        words[end + 1].lettersOnly && words[end + 1].plain.size() >= 5 && !isPlainWord(words[end + 1]))
                        ++end;
                }
            } else if (const auto district = numberedLocalityEnd(words, next, k)) {
                end = *district;
                continue;
            } else if (k > next && k - next <= 2 && k < words.size() && !words[k - 1].sentenceEnd &&
                       isUnitWord(words[k]) && !is(words[k], "number") && !is(words[k], "no") && unitEnd(words, k)) {
                // "… lorong four toa payoh hash oh two …": a locality, then the unit in it.
                end = k - 1;
                continue;
            } else if (k == next + 1 && k + 2 < words.size() && !words[next].sentenceEnd &&
                       words[next].plain.size() >= 5 && words[k].piece == Piece::letter && !is(words[k], "a") &&
                       !is(words[k], "i") && isLetterOrNumber(words[k + 1]) && isNumberPiece(words[k + 2].piece)) {
                // "… sakaman road dansoman g a one eight four …": a locality, then the letters and
                // digits of the place's code.
                end = next;
            } else if (localityBeforeArticle(words, next, k)) {
                end = next;
            } else if (k > next && (k - next <= 2 || (k - next == 3 && (k == words.size() || words[k - 1].sentenceEnd))) &&
                       (k == words.size() || words[k - 1].sentenceEnd || closesAt(k))) {
                // A locality the lists do not know that ends the words: "… close kurri kurri"; a
                // town and its state of two words too ("… keshwold obra desh").
                // One word that is no word of the language will do before a clause goes on:
                // "… great south road papatoetoe which …".
                bool own = true;
                for (std::size_t w = next; w < k && own; ++w) own = ownsName(words[w], nameLists());
                if (!own && k == next + 1 && k < words.size() && closesAt(k) && words[next].plain.size() >= 5) own = true;
                if (own) end = k - 1;
                // "… obrasta near obrasta market tarnequa": a named landmark and places after the locality.
                if (own && k < words.size())
                    if (const auto landmark = namedLandmarkPlacesEnd(words, k, caseless, closed)) end = *landmark;
            }
            break;
        }
        if (!words[end].clauseEnd && chunk > 0) break;
        // "Cagayan de Oro": a short word in small letters may stand between the capitals.
        std::size_t k = next;
        // "…, the Hollows, Pellam, …": a part of the town with its article, when more places follow;
        // "…, the Dorrins, Mira and Kel, …" is a family, its people named after it.
        if (words[end].clauseEnd && words[next].piece == Piece::the && !words[next].capital && !words[next].clauseEnd &&
            next + 3 < words.size() && isNameWord(words[next + 1], false) && words[next + 1].clauseEnd &&
            !words[next + 1].sentenceEnd && isNameWord(words[next + 2], false) && !namesPeopleAt(words, next + 2))
            k = next + 1;
        while (k < words.size() && k < next + 3 &&
               (isNameWord(words[k], false) || (k > next && isNameParticle(words, k, false))) &&
               !isPostcodeStart(words, k)) {
            if (words[k].sentenceEnd || words[k].clauseEnd) {
                ++k;
                break;
            }
            ++k;
        }
        if (k == next) break;
        // "…, Jayanagar fourth block, …": a part of the locality numbered by an ordinal.
        if (!words[k - 1].clauseEnd && !words[k - 1].sentenceEnd && k + 1 < words.size() &&
            words[k].piece == Piece::ordinal && !words[k].clauseEnd && !words[k].sentenceEnd &&
            (is(words[k + 1], "block") || is(words[k + 1], "phase") || is(words[k + 1], "stage") ||
             is(words[k + 1], "sector") || is(words[k + 1], "cross") || is(words[k + 1], "main")))
            k += 2;
        // "…, Shady Pines mobile home park, Lumberton, …": a named place with its kind said in small
        // letters, up to the pause, when more of the address follows.
        if (words[end].clauseEnd && !words[k - 1].clauseEnd && !words[k - 1].sentenceEnd) {
            std::size_t kind = k;
            while (kind < words.size() && kind < k + 3 && words[kind].lettersOnly && !words[kind].capital &&
                   words[kind].piece == Piece::other && !endsDomainName(words[kind]) && !words[kind].sentenceEnd &&
                   !words[kind].clauseEnd)
                ++kind;
            if (kind < words.size() && kind < k + 3 && words[kind].lettersOnly && !words[kind].capital &&
                words[kind].piece == Piece::other && !endsDomainName(words[kind]) && words[kind].clauseEnd) {
                if (const std::size_t after = placesAfter(words, kind, caseless, closed); after > kind) {
                    end = after;
                    break;
                }
            }
        }
        // A place right after the street without a comma only before a postcode: "Bristol BS6 7EX".
        if (!words[end].clauseEnd && !words[k - 1].clauseEnd && !words[k - 1].sentenceEnd && !postcodeEnd(words, k)) break;
        end = k - 1;
        // A city's postal district or a locality's number said after it: ", Dublin sixteen,"; or
        // before a word that closes the address ("Kingston ten now").
        const auto district = [&](std::size_t at) {
            const Word& w = words[at];
            return (w.piece == Piece::digit || w.piece == Piece::teen || w.piece == Piece::tens ||
                    (w.piece == Piece::compound && w.digits <= 2)) &&
                   (w.clauseEnd || w.sentenceEnd || (at + 1 < words.size() && closesAddress(words, at + 1)));
        };
        // Letters before the number are a postcode's: "C F twenty-four, three N R".
        if (!words[end].clauseEnd && !words[end].sentenceEnd && k < words.size() && district(k) &&
            words[end].piece != Piece::letter) {
            end = k;
            // "Gulberg three, Lahore": more places may follow it after a pause.
            if (!words[k].clauseEnd) break;
        }
        // "…, London S E fifteen, …": a town's postal district by its letters and number, with no
        // inward code after them.
        if (k < words.size() && district(k) && outwardDistrictAt(words, next, end)) {
            end = k;
            break;
        }
        // "…, County Kildare, W twenty-three": one letter and the district's number, with no more of
        // a code after them, are a postcode's first half.
        if (end == next && words[end].piece == Piece::letter && words[end].capital && !is(words[end], "a") &&
            !is(words[end], "i") && !words[end].clauseEnd && !words[end].sentenceEnd && k < words.size() &&
            (words[k].piece == Piece::teen || words[k].piece == Piece::tens ||
             (words[k].piece == Piece::compound && words[k].digits == 2)) &&
            (words[k].clauseEnd || words[k].sentenceEnd || k + 1 == words.size() || !isLetterOrNumber(words[k + 1]))) {
            end = k;
            break;
        }
    }
    return end;
}

// A rural route after the box and its number: "Box 118, Rural Route 2, …".
bool routeAfterBox(const std::vector<Word>& words, std::size_t box) {
    std::size_t n = box + 2;
    if (n < words.size() && !words[n - 1].clauseEnd && isNumberPiece(words[n].piece)) ++n;
    if (n + 1 >= words.size() || words[n - 1].sentenceEnd) return false;
    return is(words[n], "rr") || (is(words[n], "rural") && is(words[n + 1], "route")) ||
           (is(words[n], "r") && is(words[n + 1], "r"));
}

// The words after a unit or box said before a street or the places of an address: "flat three,",
// "house number fourteen, Sector twenty-one,", "PO Box three one seven,", "R D two,".
// "P M B", "PMB", "P.M.B.": a private mail bag, which a post office keeps as it keeps a box; the number of
// words it is said in at `k`, or 0.
std::size_t mailBagWords(const std::vector<Word>& words, std::size_t k) {
    if ((is(words[k], "pmb") || is(words[k], "p.m.b")) && !words[k].sentenceEnd) return 1;
    // "Private Mail Bag", the words the letters stand for
    if (k + 3 < words.size() && is(words[k], "private") && is(words[k + 1], "mail") && is(words[k + 2], "bag") &&
        !words[k].clauseEnd && !words[k + 1].clauseEnd && !words[k + 2].sentenceEnd)
        return 3;
    if (k + 3 < words.size() && is(words[k], "p") && is(words[k + 1], "m") && is(words[k + 2], "b") &&
        !words[k].clauseEnd && !words[k + 1].clauseEnd && !words[k + 2].sentenceEnd)
        return 3;
    return 0;
}

std::size_t unitsEnd(const std::vector<Word>& words, std::size_t i, bool caseless) {
    std::size_t k = i;
    for (int units = 0; units < 3 && k + 1 < words.size(); ++units) {
        std::optional<std::size_t> unit;
        const Word& word = words[k];
        if (is(word, "po") || is(word, "p.o") || (is(word, "p") && is(words[k + 1], "o")) ||
            (is(word, "private") && is(words[k + 1], "bag"))) {
            // a post office box, or a private bag
            const std::size_t box = is(word, "p") ? k + 2 : k + 1;
            if (box < words.size() && (is(words[box], "box") || is(words[box], "bag")) && !words[box].clauseEnd) {
                std::size_t end = box + 1;
                while (end < words.size() && end < box + 7 && isLetterOrNumber(words[end]) && !words[end].sentenceEnd &&
                       !words[end].clauseEnd)
                    ++end;
                // "PO Box twenty-two, Mbale": one number before the pause will do.
                if (end < words.size() && isLetterOrNumber(words[end])) unit = end;
                else if (end > box + 1) unit = end - 1;
                // "P O Box four five six, dash, zero zero one zero zero": the post office's code.
                if (unit && *unit + 2 < words.size() && !words[*unit].sentenceEnd && isDash(words[*unit + 1]) &&
                    !words[*unit + 1].sentenceEnd) {
                    std::size_t code = *unit + 2;
                    int digits = 0;
                    while (code < words.size() && code < *unit + 8 && isNumberPiece(words[code].piece) &&
                           words[code].piece != Piece::repeat) {
                        digits += words[code].digits;
                        if (words[code++].sentenceEnd || words[code - 1].clauseEnd) break;
                    }
                    if (digits >= 3) unit = code - 1;
                }
            }
        } else if (std::size_t number =
                       ((is(word, "r") && (is(words[k + 1], "d") || is(words[k + 1], "r"))) ||
                        (is(word, "rural") && is(words[k + 1], "route") && !word.clauseEnd))
                           ? k + 2
                       : is(word, "rr") || (is(word, "rd") && word.acronym) ? k + 1 // "RD" in capitals: no road
                                                                              : 0;
                   number > 0 && (caseless || word.capital) && number + 1 < words.size() &&
                   (isNumberPiece(words[number].piece) ||
                    ((is(words[number], "number") || is(words[number], "no")) && !words[number].clauseEnd &&
                     isNumberPiece(words[++number].piece)))) {
            // a rural delivery round or route, spelled ("R D", "RR"): its number is one or two words
            std::size_t end = number;
            if (!words[end].clauseEnd && !words[end].sentenceEnd && end + 1 < words.size() &&
                isNumberPiece(words[end + 1].piece) && words[end + 1].clauseEnd)
                ++end;
            unit = end;
        } else if (const std::size_t bag = mailBagWords(words, k); bag > 0) {
            // a private mail bag by its letters and its number: "P M B one two three four"
            const std::size_t end = numberWordsEnd(words, k + bag, 6);
            if (end > k + bag) unit = end - 1;
        } else if (word.plain != "number" && word.plain != "no" && isUnitWord(word)) {
            unit = unitEnd(words, k);
        } else if ((units > 0 || routeAfterBox(words, k)) && is(word, "box") && isNumberPiece(words[k + 1].piece)) {
            // the box on a rural route: "site five, box eleven,"
            unit = k + 1;
            if (!words[k + 1].clauseEnd && k + 2 < words.size() && isNumberPiece(words[k + 2].piece)) unit = k + 2;
        } else if (word.piece == Piece::letter && (caseless || word.capital) && !word.clauseEnd && units > 0 &&
                   isUnitWord(words[k + 1]) && !is(words[k + 1], "number") && !is(words[k + 1], "no")) {
            unit = k + 1; // "flat two oh four, B wing,"
        }
        // "Blk four Lot nine,": a unit within a unit said straight after it, written alike
        // ("blk four lot nine,").
        const auto unitNext = [&] {
            const std::size_t n = *unit + 1;
            return n + 1 < words.size() && (words[n].capital || !word.capital) &&
                   (isUnitWord(words[n]) || is(words[n], "box")) &&
                   !is(words[n], "number") && !is(words[n], "no") && isLetterOrNumber(words[n + 1]);
        };
        if (!unit || words[*unit].sentenceEnd || (!caseless && !words[*unit].clauseEnd && !unitNext())) break;
        k = *unit + 1;
    }
    return k;
}

// Last words of a building's name: "Sunshine Apartments", "Corrigan House".
bool isBuildingHead(const Word& word) {
    static const std::unordered_set<std::string_view> heads = {
        "apartments", "apartment", "residency", "residence", "towers", "tower", "enclave", "complex", "mansions",
        "mansion", "flats", "villas", "villa", "house", "building", "plaza", "niwas", "bhavan", "chambers", "lodge",
        "camp", "hostel", "homes", "estates", "market", "mall"};
    return heads.contains(word.plain);
}

// A building's name from `b` and its head: "Sunshine Apartments"; the head's index.
std::optional<std::size_t> buildingEnd(const std::vector<Word>& words, std::size_t b, bool caseless) {
    // A building's name may be made of ordinary words: "Green Park Towers".
    const auto named = [&](const Word& name) {
        return (name.lettersOnly || name.alnumOnly) && name.piece == Piece::other && (caseless || name.capital) &&
               !isDeterminer(name.plain) && !isPreposition(name.plain) && !endsDomainName(name);
    };
    std::size_t head = b;
    while (head < words.size() && head < b + 3 && named(words[head]) && !isBuildingHead(words[head]) &&
           !words[head].clauseEnd && !words[head].sentenceEnd)
        ++head;
    if (head == b || head >= words.size() || !isBuildingHead(words[head]) || (!caseless && !words[head].capital))
        return std::nullopt;
    return head;
}

std::optional<Found> addressAt(const std::vector<Word>& words, std::size_t i, bool caseless);

// A unit whose number says where one lives, not which room of a building.
bool isHomeUnit(const Word& word) {
    return is(word, "plot") || is(word, "flat") || is(word, "apartment") || is(word, "apt") || is(word, "unit") ||
           is(word, "house") || is(word, "lot") || is(word, "blk") || is(word, "purok") || is(word, "stand") ||
           is(word, "erf") || is(word, "door");
}

// A home's unit and its number from `w`: "house number twelve", "flat B".
bool homeUnitAt(const std::vector<Word>& words, std::size_t w) {
    return isHomeUnit(words[w]) && unitEnd(words, w).has_value();
}

// A unit of land, which a house on it is found by without a street number: "lot", "plot".
bool isLandUnit(const Word& word) {
    return is(word, "plot") || is(word, "lot") || is(word, "purok") || is(word, "stand") || is(word, "erf") ||
           is(word, "site");
}

// "…, near the red kiosk.": a landmark said last, after the address, is an aside on how to find it;
// one the sentence goes on after is the address's.
bool endsWhatIsSaid(const std::vector<Word>& words, std::size_t last) {
    return words[last].sentenceEnd || last + 1 == words.size();
}

// The landmark that closes an address without a street number, where the text has punctuation:
// "Plot number two two one, Block nine, Kitengela, near the Shell petrol station,"; its last word.
std::optional<std::size_t> closingLandmarkEnd(const std::vector<Word>& words, std::size_t last, bool caseless) {
    if ((!caseless && !words[last].clauseEnd) || words[last].sentenceEnd || last + 1 >= words.size()) return std::nullopt;
    return landmarkEnd(words, last + 1, caseless, true);
}

std::optional<Found> unitAddressWithin(const std::vector<Word>& words, std::size_t i, bool caseless);

// "section B, house one two three, …", "zone two stand eighty-one …": the numbered part of the
// township a home's unit at `unit` lies in, said before it; its first word, or `unit`.
std::size_t numberedPartBefore(const std::vector<Word>& words, std::size_t unit) {
    if (unit < 2 || !isNumberedPart(words[unit - 2]) || words[unit - 2].clauseEnd || words[unit - 2].sentenceEnd ||
        words[unit - 1].sentenceEnd || !isLetterOrNumber(words[unit - 1]) || is(words[unit - 1], "a") ||
        is(words[unit - 1], "i"))
        return unit;
    return unit - 2;
}

// An address opened by a unit, and the landmark said after it where the unit is a home's.
std::optional<Found> unitAddressAt(const std::vector<Word>& words, std::size_t i, bool caseless) {
    auto address = unitAddressWithin(words, i, caseless);
    if (address && address->first == i && isHomeUnit(words[i])) address->first = numberedPartBefore(words, i);
    // An estate's block too, where pauses tell where its landmark ends.
    if (address && (isLandUnit(words[i]) || (!caseless && is(words[i], "block"))))
        if (const auto landmark = closingLandmarkEnd(words, address->last, caseless);
            landmark && !endsWhatIsSaid(words, *landmark))
            address->last = *landmark;
    // "the house was rdp house three three …": without capitals, a short word no list knows
    // between "was" or a preposition and the unit is the kind of home, as its capitals say in text.
    if (address && caseless && address->first == i && i >= 2 && words[i - 1].lettersOnly &&
        words[i - 1].plain.size() >= 2 && words[i - 1].plain.size() <= 4 && !isPlainWord(words[i - 1]) &&
        !namewords::isHesitation(words[i - 1].plain) &&
        (isPreposition(words[i - 2].plain) || is(words[i - 2], "was") || is(words[i - 2], "is")))
        address->first = i - 1;
    return address;
}

// An address opened by a unit: the street after it, or places closed by a postcode.
// A place the lists know at `w`, or one named with its first word before a name ("Port Harcourt",
// "Mount Hagen"), within the places that end at `end`.
bool knownPlaceAt(const std::vector<Word>& words, std::size_t w, std::size_t end) {
    if (isKnownPlace(words[w])) return true;
    return isPlacePrefix(words[w]) && w + 1 <= end && !words[w].clauseEnd && !words[w].sentenceEnd &&
           (words[w].capital ? words[w + 1].capital && isNameWord(words[w + 1], false)
                             : ownsName(words[w + 1], nameLists()));
}

// A rural route or delivery round spelled at `i`, "R R", "R D", among the units before `k`.
bool spelledRoundAt(const std::vector<Word>& words, std::size_t i, std::size_t k) {
    return i + 2 < k && is(words[i], "r") && (is(words[i + 1], "r") || is(words[i + 1], "d")) &&
           !words[i].clauseEnd && !words[i + 1].clauseEnd;
}

bool residenceBefore(const std::vector<Word>& words, std::size_t i, bool in);

// "we lived at plot nine, Tessmoor": after a word of residence, a home's unit at `i`
// and the place it is in from `k` to `end`, said as one piece between pauses where the text has
// them.
bool livesAtUnit(const std::vector<Word>& words, std::size_t i, std::size_t k, std::size_t end, bool caseless) {
    if (!residenceBefore(words, i, false)) return false;
    if (caseless) return true;
    return words[k - 1].clauseEnd && (words[end].clauseEnd || words[end].sentenceEnd || end + 1 == words.size());
}

std::optional<Found> unitAddressWithin(const std::vector<Word>& words, std::size_t i, bool caseless) {
    const std::size_t k = unitsEnd(words, i, caseless);
    // A post office box is an address with or without places after it.
    const bool box = is(words[i], "po") || is(words[i], "p.o") || (is(words[i], "p") && is(words[i + 1], "o")) ||
                     (is(words[i], "private") && is(words[i + 1], "bag")) || (mailBagWords(words, i) > 0 && k > i);
    if (box && (k == i || k >= words.size())) {
        std::size_t end = is(words[i], "p") ? i + 2 : i + 1;
        if (end >= words.size() || !(is(words[end], "box") || is(words[end], "bag"))) return std::nullopt;
        const std::size_t number = end + 1;
        while (end + 1 < words.size() && end < number + 6 && isLetterOrNumber(words[end + 1])) {
            ++end;
            if (words[end].sentenceEnd || words[end].clauseEnd) break;
        }
        if (end < number) return std::nullopt;
        return Found{i, end, IdentifierKind::address};
    }
    if (k == i || k >= words.size()) return std::nullopt;
    if (const auto address = addressAt(words, k, caseless); address && address->first <= i)
        return address;
    if (const auto address = addressAt(words, k, caseless)) return Found{i, address->last, IdentifierKind::address};
    // "house number C four, off Ngong Road": the road the house lies off, without its own number.
    if (is(words[k], "off") && !words[k].clauseEnd && !words[k].sentenceEnd && k + 2 < words.size())
        if (const auto address = addressAt(words, k + 1, caseless)) return Found{i, address->last, IdentifierKind::address};
    // "plot six, off Ovrin Roundabout, Marunde": or a landmark it lies off, the places after it.
    if (is(words[k], "off") && !words[k].clauseEnd && !words[k].sentenceEnd && k + 2 < words.size() &&
        (caseless || words[k - 1].clauseEnd))
        if (const auto landmark = offLandmarkPlacesEnd(words, k + 1, caseless, nullptr))
            return Found{i, *landmark, IdentifierKind::address};
    // A lane or ward named by its number after the unit: "house number fifty-six, street number
    // three, Model Town", "ward number four, Pokhara" (a word of the language then needs a place
    // the lists know after it).
    const auto knownAmong = [&](std::size_t from, std::size_t to) {
        for (std::size_t w = from; w <= to && w < words.size(); ++w)
            if (isKnownPlace(words[w])) return true;
        return false;
    };
    // "house six, lane four, sector eleven": so is a street's type right before the number.
    const bool numbered = k + 2 < words.size() && !words[k].clauseEnd && words[k].lettersOnly &&
                          (is(words[k + 1], "number") || is(words[k + 1], "no")) && !words[k + 1].clauseEnd &&
                          isNumberPiece(words[k + 2].piece);
    const bool typed = !numbered && k + 1 < words.size() && !words[k].clauseEnd && isStreetType(words[k]) &&
                       isNumberPiece(words[k + 1].piece) && words[k + 1].piece != Piece::repeat;
    if (numbered || typed) {
        const std::size_t number = numbered ? k + 2 : k + 1;
        const bool named =
            isStreetType(words[k]) || (caseless ? ownsName(words[k], nameLists()) : isNameWord(words[k], false));
        const std::size_t lane = houseNumberEnd(words, number);
        const std::size_t end = lane > number ? placesAfter(words, lane - 1, caseless) : lane;
        // Without "number" the type and its number need more of the address after them.
        if (lane > number && (named || knownAmong(lane, end)) && (numbered || end >= lane))
            return Found{i, end, IdentifierKind::address};
    }
    // A building's name between the unit and a numbered street: "flat ten shanti niwas forty linking road".
    for (std::size_t b = k; b < words.size() && b < k + 3 && isNameWord(words[b], caseless) && !isLetterOrNumber(words[b]);
         ++b) {
        if (b + 1 < words.size() && isNumberPiece(words[b + 1].piece))
            if (const auto address = addressAt(words, b + 1, caseless)) return Found{i, address->last, IdentifierKind::address};
        if (words[b].sentenceEnd || (!caseless && words[b].clauseEnd && b + 1 < words.size() && !isNumberPiece(words[b + 1].piece)))
            break;
    }
    // A building named without its head between the unit and a street: "apartment nine, the
    // Maltings, Bridge Street, Dundalk" (without punctuation the street's name takes it).
    if (k + 2 < words.size()) {
        const std::size_t b = is(words[k], "the") && !words[k].clauseEnd ? k + 1 : k;
        std::size_t n = b;
        while (!caseless && n < words.size() && n < b + 3 && words[n].capital && isNameWord(words[n], false) &&
               !isLetterOrNumber(words[n]) && !words[n].sentenceEnd && !words[n].clauseEnd)
            ++n;
        const bool named = caseless ? b > k : n < words.size() && n < b + 3 && words[n].capital &&
                                                   isNameWord(words[n], false) && words[n].clauseEnd;
        if (named && n + 1 < words.size())
            if (const auto street = streetEnd(words, caseless ? b : n + 1, caseless, !caseless)) {
                bool own = true;
                for (std::size_t w = b; caseless && w < *street && own; ++w)
                    own = isStreetType(words[w]) || ownsName(words[w], nameLists());
                if (own) return Found{i, placesAfter(words, *street, caseless), IdentifierKind::address};
            }
    }
    // A building after the unit and the places after it: "flat two oh four, Sai Darshan Apartments, Kharghar".
    if (const auto head = buildingEnd(words, k, caseless))
        return Found{i, placesAfter(words, *head, caseless), IdentifierKind::address};
    bool closed = false;
    const std::size_t end = placesAfter(words, k - 1, caseless, &closed);
    // Two units or more and the places after them: "apartment twelve, Building C, Bole, Addis Ababa".
    // A place the lists know must be among them: "room nine, level two, Hospital wing" is no address.
    std::size_t units = 0;
    // A rural route and its box count as units: "Rural Route 3, Box 41, Smithville, Ontario".
    for (std::size_t w = i; w < k; ++w)
        units += (isUnitWord(words[w]) && !is(words[w], "number")) || is(words[w], "box") || is(words[w], "route") ||
                         is(words[w], "rr")
                     ? 1
                     : 0;
    // So does one spelled, "R R two", "R D four"; a delivery round and the places after it are a
    // farm's address, as a box is.
    const bool spelledRound = spelledRoundAt(words, i, k);
    if (spelledRound) ++units;
    bool known = false;
    for (std::size_t w = k; w <= end && units >= 2 && !known; ++w) known = knownPlaceAt(words, w, end);
    // One unit of a home, whose number says where ("plot number nine, Kubwa, Abuja"), or of the
    // neighbourhood it is in ("Purok three, Barangay …"), will do too.
    const bool home = isHomeUnit(words[i]);
    for (std::size_t w = k; w <= end && home && units == 1 && !known; ++w) known = knownPlaceAt(words, w, end);
    // So does a numbered part of the place with its locality after it ("stand forty-four twelve, Zone
    // six, Soshanguve"), or a landmark said after the places to find a home by.
    // A ward of a town or village counts so after a home's number ("house no. nine, ward four, Pellgaon").
    for (std::size_t w = k; w + 2 <= end && home && !known; ++w)
        known = (isNumberedPart(words[w]) || (is(words[w], "ward") && words[w - 1].clauseEnd)) &&
                isLetterOrNumber(words[w + 1]) && (is(words[w], "ward") || placePartEnd(words, w) < end);
    if (isLandUnit(words[i]) && !known && end >= k && closingLandmarkEnd(words, end, caseless)) known = true;
    if (spelledRound && end >= k) known = true;
    // "house number nine, Pellow Lines, Keshwold, Obra Desh": three places or more between
    // pauses after the home's number tell it too, where the text has them, one of more than a
    // word at least (names said in a row are one word each).
    if (!caseless && home && !known && end > k && words[k - 1].clauseEnd) {
        int chunks = 0;
        bool longer = false;
        for (std::size_t w = k, from = k; w <= end; ++w)
            if (words[w].clauseEnd || words[w].sentenceEnd || w == end) {
                ++chunks;
                longer = longer || w > from;
                from = w + 1;
            }
        known = chunks >= 3 && longer;
    }
    if (!known && home && units == 1 && end >= k && livesAtUnit(words, i, k, end, caseless))
        return Found{i, end, IdentifierKind::address};
    if (!closed && !box && !((units >= 2 || (home && end > k) || (spelledRound && end >= k)) && known)) return std::nullopt;
    return Found{i, end, IdentifierKind::address};
}

// An address opened by a flat's code without a unit word, then its building: "B-two oh four,
// Sunshine Apartments, Sector twenty-one, Noida".
std::optional<Found> buildingAddressAt(const std::vector<Word>& words, std::size_t i, bool caseless) {
    const Word& word = words[i];
    // "B dash fourteen,": the block's letter joined to the number.
    const bool dashed = word.piece == Piece::letter && i + 2 < words.size() && isDash(words[i + 1]) &&
                        !word.clauseEnd && !words[i + 1].clauseEnd && isNumberPiece(words[i + 2].piece);
    const bool opens = word.piece == Piece::mixed ||
                       (word.piece == Piece::letter && (caseless || word.capital) && !is(word, "a") &&
                        !(caseless && is(word, "i")) &&
                        i + 1 < words.size() && (isNumberPiece(words[i + 1].piece) || dashed));
    if (!opens) return std::nullopt;
    // A code right after an ID's cue is that code: "my PAN is B four four one two".
    if (const Cue cue = cueBefore(words, i, 3); cue == Cue::id || cue == Cue::code) return std::nullopt;
    std::size_t b = dashed ? i + 2 : i;
    while (b < words.size() && b < i + 5 && isLetterOrNumber(words[b]) && !words[b].sentenceEnd) {
        ++b;
        if (words[b - 1].clauseEnd) break;
    }
    if (b >= words.size() || b == i || (!caseless && !words[b - 1].clauseEnd)) return std::nullopt;
    if (const auto head = buildingEnd(words, b, caseless)) {
        const std::size_t k = unitsEnd(words, *head + 1, caseless);
        return Found{i, placesAfter(words, k - 1, caseless), IdentifierKind::address};
    }
    // Without a building, the units and places after the code must close with a postcode or
    // hold a place the lists know: "B-two oh four, Sector twenty-one, Noida".
    if (isSignedSum(words, i, b)) return std::nullopt;
    const std::size_t k = unitsEnd(words, b, caseless);
    bool closed = false;
    const std::size_t end = placesAfter(words, k - 1, caseless, &closed);
    if (end < k) return std::nullopt;
    // A postcode must close places, not follow the code alone: "M, two zero two three, slash, …"
    // is a code in two groups.
    bool placed = false;
    for (std::size_t w = k; w <= end && !placed; ++w) placed = words[w].piece == Piece::other;
    bool known = closed && placed;
    for (std::size_t w = k; w <= end && !known; ++w) known = isKnownPlace(words[w]);
    if (!known) return std::nullopt;
    return Found{i, end, IdentifierKind::address};
}

// "das" in "Rua das Flores", "de la" in "Calle de la Paz": a short word in small letters between
// the capitals of a street's name, where the text writes capitals.
bool isNameParticle(const std::vector<Word>& words, std::size_t k, bool caseless) {
    if (caseless || k + 1 >= words.size()) return false;
    const Word& word = words[k];
    if (word.capital || !word.lettersOnly || word.plain.size() > 3 || word.clauseEnd || word.sentenceEnd ||
        word.piece != Piece::other || isPlainWord(word))
        return false;
    const Word& next = words[k + 1];
    return (next.capital && isNameWord(next, false) && !isLetterOrNumber(next)) || isNameParticle(words, k + 1, caseless);
}

// "… rue marchand est apartment nine": without punctuation a unit's word with its number after
// it closes a street's name taken from `first` to `last`; the name's last word before it.
std::size_t beforeUnitWords(const std::vector<Word>& words, std::size_t first, std::size_t last) {
    for (std::size_t k = first + 1; k <= last; ++k)
        if (isUnitWord(words[k]) && k + 1 < words.size() && isNumberPiece(words[k + 1].piece)) return k - 1;
    return last;
}

// Street types said before the street's name: "Calle Hidalgo number forty-two", "Rua Augusta".
bool isLeadingStreetType(const Word& word) {
    return is(word, "calle") || is(word, "avenida") || is(word, "rua") || is(word, "rue") || is(word, "jalan") ||
           is(word, "via") || is(word, "carrera") || is(word, "strada");
}

// A street whose type comes first and its house number after: "Calle Hidalgo number forty-two".
std::optional<std::size_t> leadingTypeStreetEnd(const std::vector<Word>& words, std::size_t i, bool caseless) {
    if (!(caseless || words[i].capital) || words[i].clauseEnd || words[i].sentenceEnd) return std::nullopt;
    std::size_t k = i + 1;
    // "Calle Cinco de Mayo": a short word in small letters may stand between the capitals.
    while (k < words.size() && k < i + 5 &&
           ((isNameWord(words[k], caseless) && !isLetterOrNumber(words[k])) || isNameParticle(words, k, caseless)) &&
           !is(words[k], "number") && !is(words[k], "no") && !words[k].clauseEnd && !words[k].sentenceEnd)
        ++k;
    if (k == i + 1 || k >= words.size()) return std::nullopt;
    if ((is(words[k], "number") || is(words[k], "no")) && k + 1 < words.size()) ++k;
    const std::size_t number = houseNumberEnd(words, k);
    if (number == k) return std::nullopt;
    return number - 1;
}

// A building from `b` and the street right after it, "Lotus Residency, Vellim Road"; the street's
// last word.
std::optional<std::size_t> buildingStreetEnd(const std::vector<Word>& words, std::size_t b, bool caseless) {
    const auto head = buildingEnd(words, b, caseless);
    if (!head || *head + 1 >= words.size() || words[*head].sentenceEnd || (!caseless && !words[*head].clauseEnd))
        return std::nullopt;
    return streetEnd(words, *head + 1, caseless);
}

// ---- planned areas named in place of a street ----

// "Hollin Park extension", "Marlow Vale sector nine", "Renfield phase two": an area laid out in
// parts, whose part's word stands where a street's type would. Its name must be one or two
// words, and a part's number must follow "sector" or "phase" (else it is a unit's).
std::optional<std::size_t> designatedAreaEnd(const std::vector<Word>& words, std::size_t first, bool caseless) {
    // Without capitals such names are often words of the language ("salt lake"): any word but
    // grammar's and measures will do, as the part's word after it tells.
    const auto named = [&](const Word& word) {
        if (!caseless) return isNameWord(word, false);
        return word.lettersOnly && word.plain.size() > 2 && !isDeterminer(word.plain) &&
               !isPreposition(word.plain) && !isMeasure(word) && !namewords::isHesitation(word.plain);
    };
    std::size_t k = first;
    while (k < words.size() && k < first + 2 && named(words[k]) && !isLetterOrNumber(words[k]) &&
           !isStreetType(words[k]) && !isUnitWord(words[k]) && !words[k].clauseEnd && !words[k].sentenceEnd)
        ++k;
    if (k == first || k >= words.size()) return std::nullopt;
    if (is(words[k], "extension")) return k;
    if ((is(words[k], "sector") || is(words[k], "phase")) && k + 1 < words.size() && !words[k].clauseEnd &&
        !words[k].sentenceEnd && isNumberPiece(words[k + 1].piece) && words[k + 1].piece != Piece::repeat)
        return k + 1;
    return std::nullopt;
}

// The area after a house number and perhaps its letter: "one one two, Hollin Park extension".
std::optional<std::size_t> designatedAreaAfterNumber(const std::vector<Word>& words, std::size_t number,
                                                     bool caseless) {
    if (number >= words.size() || words[number - 1].sentenceEnd) return std::nullopt;
    const Word& letter = words[number];
    if (letter.piece == Piece::letter && number + 1 < words.size() && !letter.sentenceEnd &&
        (caseless ? !is(letter, "i") : letter.capital))
        return designatedAreaEnd(words, number + 1, caseless);
    return designatedAreaEnd(words, number, caseless);
}

std::optional<Found> addressAt(const std::vector<Word>& words, std::size_t i, bool caseless) {
    if (isLeadingStreetType(words[i]) && i + 2 < words.size())
        if (const auto street = leadingTypeStreetEnd(words, i, caseless))
            return Found{i, placesAfter(words, *street, caseless), IdentifierKind::address};
    // A house number and a street: "twelve Birch Lane".
    std::size_t first = i;
    std::optional<std::size_t> street;
    bool untyped = false;
    bool sided = false;
    std::size_t number = houseNumberEnd(words, i);
    // "my claim number is four four one two, Family Court": digits right after an ID's cue are the code.
    if (number > i + 1) {
        const Cue cue = cueBefore(words, i, 3);
        if (cue == Cue::id || cue == Cue::code) number = i;
    }
    if (number > i && number < words.size()) {
        street = streetEnd(words, number, caseless);
        if (!street && number + 1 < words.size() && words[number - 1].clauseEnd)
            street = streetEnd(words, number, caseless); // "twenty-three, second cross"
        // "twenty-three B, Orvel Terrace", "forty-one b Kell Road": the letter of a house split in
        // two, written small too before a street's capitals. A small "a" may be the article ("forty a
        // Queen Street space"), so the street it opens ends at a pause.
        const Word& letter = words[number];
        const bool small = !caseless && !letter.capital && !is(letter, "i") && isNumberPiece(words[number - 1].piece) &&
                           number + 1 < words.size() && words[number + 1].capital;
        if (!street && number + 1 < words.size() && letter.piece == Piece::letter && !letter.sentenceEnd &&
            !words[number - 1].clauseEnd && (caseless ? !is(letter, "i") : letter.capital || small)) {
            street = streetEnd(words, number + 1, caseless);
            if (street && small && is(letter, "a") && !pausesAfter(words, *street)) street.reset();
        }
        // "forty-two The Esplanade", "nine The Parade": a street named by its type alone after the
        // article, both in capitals, as no "the" inside a sentence is written otherwise.
        if (!street && !caseless && number + 1 < words.size() && words[number].piece == Piece::the &&
            words[number].capital && words[number + 1].capital && isStreetType(words[number + 1]) &&
            !words[number - 1].sentenceEnd && !words[number].clauseEnd && !words[number].sentenceEnd)
            street = number + 1;
        if (!street) street = designatedAreaAfterNumber(words, number, caseless);
        // "fifty-one Jalan Ampang", "forty-two Rua Augusta": a street whose type comes first.
        // Some tongues write the type small before the capitals of the name: "forty-five rue Saint-Hubert".
        if (!street && number + 1 < words.size() && isLeadingStreetType(words[number]) &&
            (caseless || words[number].capital || words[number + 1].capital) && !words[number].clauseEnd) {
            std::size_t k = number + 1;
            while (k + 1 < words.size() && k < number + 3 && !words[k].clauseEnd && !words[k].sentenceEnd) {
                if (isNameWord(words[k + 1], caseless) && !isLetterOrNumber(words[k + 1])) {
                    ++k;
                } else if (isNameParticle(words, k + 1, caseless)) {
                    k += 2; // "Rua das Flores"
                } else {
                    break;
                }
            }
            k = beforeUnitWords(words, number + 1, k);
            if ((isNameWord(words[number + 1], caseless) && !isLetterOrNumber(words[number + 1])) ||
                isNameParticle(words, number + 1, caseless))
                street = k;
        }
        // "eighteen oh two South Halsted, Chicago": a side of town and a name, without a type.
        if (!street && number + 1 < words.size() && isDirection(words[number]) && (caseless || words[number].capital) &&
            !words[number].clauseEnd) {
            // Without capitals the places the lists know must follow its one word.
            std::size_t k = number + 1;
            while (!caseless && k < words.size() && k < number + 3 && isNameWord(words[k], caseless) &&
                   !isLetterOrNumber(words[k]) && !isStreetType(words[k])) {
                if (words[k].clauseEnd || words[k].sentenceEnd) break;
                ++k;
            }
            if (k < words.size() && k > number + 1 && (words[k].clauseEnd || !isNameWord(words[k], caseless))) --k;
            if (k > number && k < words.size() && isNameWord(words[k], caseless) && !isStreetType(words[k])) {
                street = k;
                sided = true;
            }
        }
        // "twenty-two oh five West Grand, unit fourteen": a street without its type, which the unit
        // after it closes.
        for (std::size_t k = number; !street && k < words.size() && k < number + 3; ++k) {
            if (k > number && isUnitWord(words[k]) && !is(words[k], "number") && !is(words[k], "no") &&
                unitEnd(words, k)) {
                street = k - 1;
                untyped = true;
            }
            else if (!isNameWord(words[k], caseless) || isLetterOrNumber(words[k]) || words[k].sentenceEnd ||
                     (words[k].clauseEnd && !(k + 1 < words.size() && isUnitWord(words[k + 1]))))
                break;
        }
    }
    // "two hundred and four, Lotus Residency, Vellim Road": a flat's number, its building, then the street.
    if (!street && number > i && number + 2 < words.size() && (caseless || words[number - 1].clauseEnd) &&
        (!caseless || ownsName(words[number], nameLists())))
        street = buildingStreetEnd(words, number, caseless);
    // "fourteen Ard na Gréine, Mallow, County Cork, P five one, K X two eight": a street or a
    // house named without a type, which only a postcode closing the places after it tells (and
    // only pauses written between them: without, too much else reads so).
    if (!street && !caseless && number > i && number < words.size() && isNameWord(words[number], caseless) &&
        !isLetterOrNumber(words[number])) {
        std::size_t last = number;
        while (!words[last].clauseEnd && !words[last].sentenceEnd && last + 1 < words.size() &&
               last < number + 3 &&
               ((isNameWord(words[last + 1], false) && !isLetterOrNumber(words[last + 1])) ||
                (words[last + 1].lettersOnly && words[last + 1].plain.size() <= 3 && last + 2 < words.size() &&
                 !isDeterminer(words[last + 1].plain) && !isPreposition(words[last + 1].plain) &&
                 isNameWord(words[last + 2], false))))
            ++last;
        if (words[last].clauseEnd) {
            bool closed = false;
            const std::size_t end = placesAfter(words, last, caseless, &closed);
            if (closed && end > last) {
                const auto unit = i > 0 ? unitBefore(words, i, caseless, !caseless) : std::nullopt;
                return Found{unit.value_or(i), end, IdentifierKind::address};
            }
        }
    }
    if (!street) {
        // A street without a number after a unit: "plot seven, Admiralty Way"; not after a unit's
        // word alone ("there's no proper street").
        auto unit = i > 0 ? unitBefore(words, i, caseless, !caseless) : std::nullopt;
        if (unit && *unit + 1 == i && (is(words[*unit], "no") || is(words[*unit], "number"))) unit.reset();
        // Without capitals the street's first word must be a name the lists do not know as a word,
        // and longer than the short words of other tongues' grammar ("off di highway").
        const bool after = i > 0 &&
                           (is(words[i - 1], "on") || is(words[i - 1], "off") || is(words[i - 1], "near") ||
                            is(words[i - 1], "along")) &&
                           (!caseless || (words[i].plain.size() > 2 && ownsName(words[i], nameLists())));
        if (!unit && !after) return std::nullopt;
        street = streetEnd(words, i, caseless);
        if (!street) return std::nullopt;
        // Without capitals every word of its name must be a name: "near tirunelveli very small place" is none.
        if (caseless && !unit)
            for (std::size_t k = i + 1; k < *street; ++k)
                if (!isStreetType(words[k]) && !ownsName(words[k], nameLists())) return std::nullopt;
        if (unit) first = *unit;
    } else if (i > 0) {
        if (const auto unit = unitBefore(words, i, caseless, !caseless)) first = *unit;
        // A flat's code before the house number: "3F, 120 Main St"; its number alone too,
        // "three-oh-seven, two-eighty Dundas Street".
        else if (words[i - 1].piece == Piece::mixed && !words[i - 1].sentenceEnd && (caseless || words[i - 1].clauseEnd))
            first = i - 1;
        // "LP nine, Mohammed Trace": a lot's or a pole's letters in capitals before its number.
        else if (!caseless && words[i - 1].acronym && words[i - 1].plain.size() <= 3 && !words[i - 1].clauseEnd &&
                 !words[i - 1].sentenceEnd)
            first = i - 1;
        // Without capitals, such letters right after the preposition that leads to the address
        // ("living at lp forty-two …"): a short word no list knows.
        else if (caseless && i >= 2 && words[i - 1].lettersOnly && words[i - 1].plain.size() >= 2 &&
                 words[i - 1].plain.size() <= 3 && !isPlainWord(words[i - 1]) &&
                 !namewords::isHesitation(words[i - 1].plain) && isPreposition(words[i - 2].plain))
            first = i - 1;
        else if (!caseless && words[i - 1].piece == Piece::compound && words[i - 1].digits >= 3 &&
                 words[i - 1].clauseEnd && (i < 2 || (!isLetterOrNumber(words[i - 2]) && !words[i - 2].clauseEnd)))
            first = i - 1;
    }
    bool closed = false;
    const std::size_t last = placesAfter(words, *street, caseless, &closed);
    // Without capitals only a postcode tells such a street from other words before a unit; a
    // street named by its side alone needs places after it.
    if (untyped && caseless && !closed) return std::nullopt;
    if (sided && last == *street) return std::nullopt;
    // "twenty-six, no sorry, twenty-eight Koala Crescent": a house number corrected is the
    // address's, the first try and the unit before it too.
    if (first == i && first >= 3) {
        std::size_t k = first;
        bool repair = false;
        while (k > 0 && first - k < 3 && !words[k - 1].sentenceEnd) {
            const std::string_view plain = words[k - 1].plain;
            // "fourteen, not forty, Kell Road, …": the number said first is kept, the one after "not"
            // denied, where the street ends at a pause or places ("twelve, not twenty, Kell Road kids"
            // are children's ages).
            const bool denied = plain == "not" && (last > *street || pausesAfter(words, *street));
            const bool mark = plain == "sorry" || plain == "no" || plain == "wait" || denied ||
                              (plain == "mean" && k >= 2 && is(words[k - 2], "i"));
            if (!mark && !namewords::isHesitation(plain) && plain != "i") break;
            repair = repair || mark;
            --k;
        }
        if (repair && k < first && k > 0 && (caseless || words[k - 1].clauseEnd) && isNumberPiece(words[k - 1].piece)) {
            std::size_t tried = k - 1;
            while (tried > 0 && k - tried < 3 && isNumberPiece(words[tried - 1].piece) &&
                   words[tried - 1].piece != Piece::repeat && !words[tried - 1].clauseEnd && !words[tried - 1].sentenceEnd)
                --tried;
            first = tried;
            if (const auto unit = tried > 0 ? unitBefore(words, tried, caseless, !caseless) : std::nullopt) first = *unit;
        }
    }
    // "moved to three oh five, one twenty Main Street": a flat's number read out before the house
    // number, back to the word that leads to the address.
    if (first == i && first >= 2) {
        std::size_t k = first;
        while (k > 0 && first - k < 3 && isNumberPiece(words[k - 1].piece) && words[k - 1].piece != Piece::repeat &&
               !words[k - 1].sentenceEnd && (k == first || !words[k - 1].clauseEnd))
            --k;
        if (k < first && k > 0 && (caseless || words[first - 1].clauseEnd) && !words[k - 1].clauseEnd &&
            (isPreposition(words[k - 1].plain) || is(words[k - 1], "is")))
            first = k;
    }
    return Found{first, last, IdentifierKind::address};
}

// "postcode", "zip code is", "the eircode's": a postcode's name within three words before `i`.
bool postcodeNamedBefore(const std::vector<Word>& words, std::size_t i) {
    for (std::size_t back = 1; back <= 3 && back <= i; ++back) {
        const Word& word = words[i - back];
        if (word.sentenceEnd) return false;
        std::string_view plain = word.plain;
        if (plain.ends_with("'s")) plain.remove_suffix(2);
        if (plain == "postcode" || plain == "zipcode" || plain == "eircode" || plain == "zip" ||
            (plain == "code" && i - back >= 1 &&
             (is(words[i - back - 1], "postal") || is(words[i - back - 1], "zip") || is(words[i - back - 1], "post"))))
            return true;
    }
    return false;
}

// "the rest", "the end", "the last part": words ending at `k` that name a piece of a code said
// before, which a second go gives.
bool namesPieceOfCode(const std::vector<Word>& words, std::size_t k) {
    if (k >= 2 && is(words[k - 1], "last") && (is(words[k], "part") || is(words[k], "bit") || is(words[k], "digits")))
        --k;
    else if (!is(words[k], "rest") && !is(words[k], "end"))
        return false;
    return k >= 1 && is(words[k - 1], "the");
}

// "then", "then it's", "and the rest is": the words before `i` say a code's rest follows.
bool secondGoBefore(const std::vector<Word>& words, std::size_t i) {
    if (i < 1 || words[i - 1].sentenceEnd) return false;
    std::size_t k = i - 1;
    if ((is(words[k], "it's") || is(words[k], "is")) && k >= 1) --k;
    if (is(words[k], "then")) return true;
    return k != i - 1 && namesPieceOfCode(words, k);
}

// "C slash O Ramesh Kumar, house number five, …", "care of Mrs Achieng, plot nine …": "care of" said
// or spelled, and the name of whose the address is before it, up to three words closed by a
// pause; the first word of it, or `first`.
std::size_t careOfNameStart(const std::vector<Word>& words, std::size_t first) {
    if (first < 3 || !words[first - 1].clauseEnd) return first;
    std::size_t name = first;
    while (name > 0 && first - name < 3 && !words[name - 1].sentenceEnd && (name == first || !words[name - 1].clauseEnd) &&
           words[name - 1].lettersOnly && words[name - 1].capital && !isLetterOrNumber(words[name - 1]))
        --name;
    if (name == first || name < 2) return first;
    const auto markedAt = [&](std::size_t end) -> std::optional<std::size_t> {
        if (end >= 2 && is(words[end - 2], "care") && is(words[end - 1], "of")) return end - 2;
        if (end >= 3 && is(words[end - 3], "c") && is(words[end - 2], "slash") && is(words[end - 1], "o")) return end - 3;
        if (end >= 1 && is(words[end - 1], "c/o")) return end - 1;
        return std::nullopt;
    };
    const auto marked = markedAt(name);
    return marked ? *marked : first;
}

// "c slash o" spelled right before the address; its "o" may have been read as the first
// number of the house ("c slash o fourteen …" without capitals). The "c", or none.
std::optional<std::size_t> spelledCareOfStart(const std::vector<Word>& words, std::size_t first) {
    const auto spelledAt = [&](std::size_t c) {
        return is(words[c], "c") && is(words[c + 1], "slash") && is(words[c + 2], "o") && !words[c].clauseEnd &&
               !words[c + 1].clauseEnd && !words[c].sentenceEnd && !words[c + 1].sentenceEnd;
    };
    if (first >= 3 && !words[first - 1].clauseEnd && !words[first - 1].sentenceEnd && spelledAt(first - 3))
        return first - 3;
    if (first >= 2 && first + 1 < words.size() && !words[first].clauseEnd && spelledAt(first - 2)) return first - 2;
    return std::nullopt;
}

// "c/o Marden's Hall, fourteen …", "care of hill view mission twelve …": whose the address is,
// named in words of a name between the sign and the address; the sign, or `first`.
std::size_t careOfBeforeName(const std::vector<Word>& words, std::size_t first) {
    std::size_t k = first;
    while (k > 0 && first - k < 4) {
        const Word& name = words[k - 1];
        if (name.sentenceEnd || (k < first && name.clauseEnd)) return first;
        const std::string_view plain = name.plain;
        const bool possessive = plain.size() > 3 && plain.ends_with("'s");
        if (is(name, "c/o") || (is(name, "of") && k >= 2 && is(words[k - 2], "care") && !words[k - 2].clauseEnd))
            break;
        if (!(name.lettersOnly || possessive) || isLetterOrNumber(name) || isDeterminer(plain) || isPreposition(plain))
            return first;
        --k;
    }
    if (k == first || k == 0 || first - k >= 4) return first;
    if (is(words[k - 1], "c/o")) return k - 1;
    return is(words[k - 1], "of") ? k - 2 : first;
}

bool namesPersonCaredFor(const std::vector<Word>& words, std::size_t from, std::size_t first);
std::size_t careOfSignStart(const std::vector<Word>& words, std::size_t first);

// "care of" before an address: whose the address is, said as part of it.
std::size_t careOfStart(const std::vector<Word>& words, std::size_t first) {
    const std::size_t from = careOfSignStart(words, first);
    return from < first && namesPersonCaredFor(words, from, first) ? first : from;
}

std::size_t careOfSignStart(const std::vector<Word>& words, std::size_t first) {
    if (first >= 2 && is(words[first - 1], "of") && is(words[first - 2], "care") && !words[first - 2].clauseEnd &&
        !words[first - 1].clauseEnd)
        return first - 2;
    if (first >= 1 && is(words[first - 1], "c/o")) return first - 1;
    if (const auto spelled = spelledCareOfStart(words, first)) return *spelled;
    const std::size_t named = careOfNameStart(words, first);
    return named < first ? named : careOfBeforeName(words, first);
}

bool residenceBefore(const std::vector<Word>& words, std::size_t i, bool in);

// "at Kibera Olympic, house number C four, …": the locality said before a unit, back to the
// preposition that leads to it; its first word, or `first`.
std::size_t localityStart(const std::vector<Word>& words, std::size_t first, bool caseless) {
    if (first < 2 || (!caseless && !words[first - 1].clauseEnd)) return first;
    // "in Kibera, Laini Saba, plot …": where the text has commas, a locality and the one it is in.
    std::size_t k = first;
    bool named = false;
    for (int chunk = 0; chunk < (caseless ? 1 : 3); ++chunk) {
        const std::size_t end = k;
        // Without commas the street the home is on may be said between: "marunde east pellow road house …".
        while (k > 0 && end - k < (caseless ? 5 : 3)) {
            const Word& word = words[k - 1];
            if (word.sentenceEnd || (k < end && word.clauseEnd) || isLetterOrNumber(word)) break;
            // "Second Avenue,": a street numbered by an ordinal.
            const bool ordinal = word.piece == Piece::ordinal && k < end && isStreetType(words[k]);
            if (caseless) {
                const bool own = ownsName(word, nameLists());
                if (!own && !isDirection(word) && !isPlacePrefix(word) && !isStreetType(word) && !ordinal) break;
                if (!own && end - k >= 3) break;
                named = named || own;
            } else {
                if (!word.capital || !(isNameWord(word, false) || ordinal)) break;
                named = true;
            }
            --k;
        }
        if (k == end || k == 0 || !words[k - 1].clauseEnd) break;
    }
    // "it's Ruaka, Second Avenue, house number nine": with a street right before the unit "is" leads
    // to them too.
    const bool streetLed = k > 0 && isStreetType(words[first - 1]) &&
                           (is(words[k - 1], "is") || is(words[k - 1], "it's") || is(words[k - 1], "was"));
    if (!named || k == first || k == 0 ||
        !(is(words[k - 1], "at") || is(words[k - 1], "in") || is(words[k - 1], "to") || residenceBefore(words, k, false) ||
          streetLed) ||
        words[k - 1].clauseEnd)
        return first;
    return k;
}

// "at Umoja Estate, Moi Drive, house number two hundred, Nairobi": the town said after the home's
// unit that closes localities, which the lists must know; its last word, or `unit`.
std::size_t townAfterUnitEnd(const std::vector<Word>& words, std::size_t unit, bool caseless) {
    if (words[unit].sentenceEnd || unit + 1 >= words.size()) return unit;
    // "…, house number six, Marunde by then": one town before the clause goes on.
    if (!caseless && words[unit].clauseEnd && isKnownPlace(words[unit + 1]) && words[unit + 1].capital &&
        !words[unit + 1].clauseEnd && unit + 2 < words.size() && !words[unit + 2].capital)
        return unit + 1;
    const std::size_t end = placesAfter(words, unit, caseless);
    // Without pauses only as far as the last place the lists know.
    std::size_t known = unit;
    for (std::size_t w = unit + 1; w <= end; ++w)
        if (isKnownPlace(words[w])) known = w;
    return known == unit || caseless ? known : end;
}

// A postcode's first half written as one word: a letter and two digits, "F35", "D6W".
bool isRoutingKey(const Word& word) {
    const std::string& plain = word.plain;
    return word.piece == Piece::mixed && plain.size() == 3 && isAsciiLower(plain[0]) && isAsciiDigit(plain[1]) &&
           (isAsciiDigit(plain[2]) || isAsciiLower(plain[2]));
}

// "living at", "we stay", "address is": the words before `i` say where someone lives comes next.
// `in`: "I stay in", which leads to a town as often, is taken too.
bool residenceBefore(const std::vector<Word>& words, std::size_t i, bool in = false) {
    if (i < 2 || words[i - 1].clauseEnd || words[i - 1].sentenceEnd) return false;
    const auto lives = [](const Word& word) {
        const std::string_view plain = word.plain;
        return plain == "live" || plain == "lives" || plain == "living" || plain == "lived" || plain == "stay" ||
               plain == "stays" || plain == "staying" || plain == "stayed";
    };
    if (lives(words[i - 1]) || ((is(words[i - 1], "is") || is(words[i - 1], "was")) && is(words[i - 2], "address")))
        return true;
    return (is(words[i - 1], "at") || (in && is(words[i - 1], "in"))) && !words[i - 2].clauseEnd &&
           !words[i - 2].sentenceEnd && lives(words[i - 2]);
}

bool isRegionWord(const Word& word) {
    return is(word, "county") || is(word, "district") || is(word, "parish") || is(word, "province") ||
           is(word, "region") || is(word, "state");
}

// "Ruaka, Second Avenue, house number nine": a street from `p` said without its number
// between a locality and the home's unit after it; its last word.
std::optional<std::size_t> streetBeforeUnitEnd(const std::vector<Word>& words, std::size_t p, bool caseless) {
    const auto street = p < words.size() ? streetEnd(words, p, caseless, !caseless) : std::nullopt;
    if (!street || *street + 1 >= words.size() || words[*street].sentenceEnd || (!caseless && !words[*street].clauseEnd))
        return std::nullopt;
    if (!homeUnitAt(words, *street + 1)) return std::nullopt;
    return street;
}

// An address of localities, where the text has punctuation, right after words
// that say someone lives there: "living at Gortnagoyne, Dunmore, County Galway, H fifty-four",
// "stays at Aboabo, behind the Zongo mosque, Kumasi". Its parts stand between pauses: names of
// places (a region's word with them), a landmark, a lane by its number ("gali number four"), a
// postcode or its first half, a unit; the region, the landmark, the lane, the postcode or the unit
// tell it from places said in a row. After "in" only a unit's or a lane's number does: "I stay in
// Kayole, Soweto estate, block C, house number forty-one". A landmark after such a number is past
// the address.
std::optional<Found> localitiesAt(const std::vector<Word>& words, std::size_t i, bool in,
                                  bool* streetAndMark = nullptr) {
    std::size_t p = i;
    std::size_t last = i;
    int parts = 0;
    int names = 0;
    bool told = false;
    bool numbered = false;
    bool homeNamed = false;
    std::size_t townClosing = words.size();
    // A street among the parts, and a landmark more follows or a unit.
    bool streeted = false;
    bool marked = false;
    const auto small = [&](std::size_t k) {
        return k < words.size() && (words[k].piece == Piece::teen || words[k].piece == Piece::tens ||
                                    (words[k].piece == Piece::compound && words[k].digits == 2 && words[k].alnumOnly));
    };
    for (; parts < 6 && p < words.size(); ++parts) {
        std::optional<std::size_t> end;
        // After a number a landmark belongs only when more of the address follows it.
        const auto landmark = landmarkEnd(words, p, false, true);
        const bool followed = landmark && words[*landmark].clauseEnd && *landmark + 1 < words.size() &&
                              words[*landmark + 1].capital;
        // A landmark tells the address when more of it follows, or after two names: "Kilkenny, near
        // the castle" is a town and where in it.
        if (landmark && (!numbered || followed)) {
            end = landmark;
            marked = marked || followed;
            told = told || followed || names >= 2;
        } else if (const auto unit = parts > 0 && !words[p].capital ? unitEnd(words, p) : std::nullopt) {
            end = unit; // "block C,", "house number forty-one,"
            told = numbered = marked = true;
        } else if (isNumberedPart(words[p]) && placePartEnd(words, p) > p && words[placePartEnd(words, p)].clauseEnd) {
            end = placePartEnd(words, p); // "Section C,": a numbered part of the place
        } else if (const auto street = parts > 0 && is(words[p], "off") && p + 2 < words.size() && !words[p].clauseEnd
                                           ? streetEnd(words, is(words[p + 1], "the") ? p + 2 : p + 1, false)
                                           : std::nullopt) {
            end = street; // "off Kamiti Road,": the road it lies off
        } else if (const auto mark = parts > 0 && is(words[p], "off") && p + 2 < words.size() && !words[p].clauseEnd
                                         ? namedLandmarkEnd(words, p + 1, false)
                                         : std::nullopt;
                   mark && words[*mark].clauseEnd && *mark + 1 < words.size() && words[*mark + 1].capital) {
            end = mark; // "off Obrasta Market,": a landmark it lies off, when more follows
            told = marked = true;
        } else if (p + 2 < words.size() && words[p].lettersOnly && !words[p].clauseEnd &&
                   (is(words[p + 1], "number") || is(words[p + 1], "no")) && !words[p + 1].clauseEnd &&
                   isNumberPiece(words[p + 2].piece)) {
            // "gali number four,"
            std::size_t k = p + 2;
            while (k + 1 < words.size() && k < p + 5 && !words[k].clauseEnd && !words[k].sentenceEnd &&
                   isNumberPiece(words[k + 1].piece))
                ++k;
            end = k;
            told = numbered = true;
        } else if (parts > 0 && words[p].piece == Piece::letter && words[p].capital && !is(words[p], "a") &&
                   !is(words[p], "i") && !words[p].clauseEnd && small(p + 1)) {
            // "H fifty-four": a postcode's first half closes the address.
            last = p + 1;
            ++parts;
            told = true;
            break;
        } else if (parts > 0 && isRoutingKey(words[p])) {
            last = p; // "F35"
            ++parts;
            told = true;
            break;
        } else if (parts == 0 && is(words[p], "the") && p + 1 < words.size() && !words[p].clauseEnd &&
                   words[p + 1].lettersOnly && !words[p + 1].capital && words[p + 1].clauseEnd) {
            end = p + 1; // "the cottage,": a home named by what it is, before two names at least
            homeNamed = true;
        } else {
            std::size_t k = p;
            while (k < words.size() && k < p + 3 &&
                   ((words[k].capital && isNameWord(words[k], false) && !isLetterOrNumber(words[k])) ||
                    (k > p && isNameParticle(words, k, false))) &&
                   !words[k].clauseEnd && !words[k].sentenceEnd)
                ++k;
            // "Mocho district", "Soweto estate": the kind of place in small letters after its name.
            if (k < words.size() && ((words[k].capital && isNameWord(words[k], false) && !isLetterOrNumber(words[k])) ||
                                     (k > p && (isRegionWord(words[k]) || (isStreetType(words[k]) && !words[k].capital)))))
                end = k;
            // "Pellow Phase Two,": a numbered part of the place after its name.
            if (!end && k > p && k < words.size() && isNumberedPart(words[k - 1]) && placePartEnd(words, k - 1) >= k &&
                words[placePartEnd(words, k - 1)].clauseEnd)
                end = placePartEnd(words, k - 1);
            // "Umoja Two,", "Githurai Forty-Five,": an estate numbered among its phases.
            if (!end && k > p && k < words.size() && words[k].clauseEnd && !words[k].sentenceEnd && words[k].capital &&
                (words[k].piece == Piece::digit || words[k].piece == Piece::teen || words[k].piece == Piece::tens ||
                 (words[k].piece == Piece::compound && words[k].digits <= 2)))
                end = k;
            if (!end && parts > 0) end = streetBeforeUnitEnd(words, p, false);
            // "Court Eleven,": a court or a road of an estate by its number.
            if (!end && parts > 0 && k == p + 1 && isStreetType(words[p]) && k < words.size() && isLetterOrNumber(words[k]) &&
                words[k].clauseEnd && !words[k].sentenceEnd)
                end = k;
            // "…, house number six, Marunde until the flood": after the unit, a town the lists know
            // closes it without a pause.
            // "…, Vila de Ovrin until the flood": so does a town's name with a particle between its capitals.
            bool particled = false;
            for (std::size_t w = p + 1; w + 1 < k && !particled; ++w) particled = isNameParticle(words, w, false);
            if (!end && numbered && k < words.size() && ((k == p + 1 && isKnownPlace(words[p])) ||
                                                         (particled && closesAddress(words, k))))
                end = townClosing = k - 1;
            if (!end) break;
            for (std::size_t w = p; w <= *end; ++w) told = told || (isRegionWord(words[w]) && (w > p || w < *end));
            if (!isRegionWord(words[p])) ++names; // "County Limerick" is no name of its own
        }
        last = *end;
        streeted = streeted || isStreetType(words[last]);
        p = *end + 1;
        if (words[last].sentenceEnd || !words[last].clauseEnd) {
            ++parts;
            break;
        }
    }
    // The last part ends at a pause or the words' end, unless it is a code: "… H fifty-four herself".
    const bool closed = words[last].clauseEnd || words[last].sentenceEnd || last + 1 == words.size() ||
                        words[last].piece != Piece::other || townClosing == last;
    if (parts < 2 || names < (homeNamed ? 2 : 1) || !told || (in && !numbered) || !closed) return std::nullopt;
    if (streetAndMark != nullptr) *streetAndMark = streeted && marked;
    return Found{i, last, IdentifierKind::address};
}

// The same without punctuation: "living at gortnagoyne dunmore county galway h fifty-four", "we
// stay near hanuman mandir gali number four shastri nagar ghaziabad". Names no list knows as words
// of the language make its parts, with a region's word and its name, a unit or a lane by its
// number, a postcode's first half, a landmark between them (which a known place, a lane or a
// region after it closes). A unit, a lane or a postcode tells it; so does a region with two names
// before it, or a landmark between names.
std::optional<Found> caselessLocalitiesAt(const std::vector<Word>& words, std::size_t i, bool in,
                                          bool* streetAndMark = nullptr) {
    const auto name = [&](std::size_t k) {
        // Not a word of address or a filler: "… tema sir", "… kumasi ma".
        return k < words.size() && words[k].lettersOnly && words[k].piece == Piece::other && isNameWord(words[k], true) &&
               !isPreposition(words[k].plain) && !closesAddress(words, k) && !isRegionWord(words[k]) &&
               !isObjectPronoun(words[k].plain) &&
               !namewords::isTitleWord(words[k].plain) && !namewords::isNonNameWord(words[k].plain) &&
               !namewords::isHesitation(words[k].plain);
    };
    const auto lane = [&](std::size_t k) {
        return k + 2 < words.size() && (name(k) || isStreetType(words[k])) &&
               (is(words[k + 1], "number") || is(words[k + 1], "no")) && isNumberPiece(words[k + 2].piece);
    };
    const auto region = [&](std::size_t k) {
        return k + 1 < words.size() && isRegionWord(words[k]) && words[k + 1].lettersOnly && !isDeterminer(words[k + 1].plain) &&
               !isPreposition(words[k + 1].plain) && !closesAddress(words, k + 1);
    };
    const auto small = [&](std::size_t k) {
        return k < words.size() && (words[k].piece == Piece::teen || words[k].piece == Piece::tens ||
                                    (words[k].piece == Piece::compound && words[k].digits == 2 && words[k].alnumOnly));
    };
    std::size_t k = i;
    std::size_t last = i;
    int names = 0;
    bool regioned = false;
    bool strong = false;
    bool between = false;
    bool numbered = false;
    bool landmarkOpen = false;
    bool streeted = false;
    while (k < words.size() && k < i + 16 && (k == i || !words[k - 1].sentenceEnd)) {
        if (k == i && is(words[k], "the") && k + 2 < words.size() && words[k + 1].lettersOnly && name(k + 2)) {
            k += 2; // "the cottage": a home named by what it is
            last = k - 1;
            continue;
        }
        if (!numbered && (leadsToLandmark(words[k]) ||
                          ((is(words[k], "up") || is(words[k], "next")) && k + 1 < words.size() &&
                           (is(words[k + 1], "by") || is(words[k + 1], "to"))))) {
            std::size_t m = k + ((is(words[k], "up") || is(words[k], "next")) ? 2 : 1);
            if (m < words.size() && (is(words[m], "the") || is(words[m], "di"))) ++m;
            const std::size_t from = m;
            // "… behind the central mosque house number twelve …": or the home's unit after it.
            while (m < words.size() && m < from + 4 && words[m].plain.size() > 1 && !lane(m) && !region(m) &&
                   !isKnownPlace(words[m]) && !closesAddress(words, m) && !isPreposition(words[m].plain) &&
                   !words[m].sentenceEnd && !homeUnitAt(words, m))
                ++m;
            if (m == from || m >= words.size() ||
                !(lane(m) || region(m) || isKnownPlace(words[m]) || homeUnitAt(words, m))) {
                // "… mocho district clarendon up by the church of god no number": a landmark after
                // a told address closes it where the clause goes on.
                if (regioned || strong)
                    if (const auto landmark = landmarkEnd(words, k, true, true)) last = *landmark;
                break;
            }
            between = names > 0;
            landmarkOpen = true;
            k = m;
            continue;
        }
        // A home's unit tells it ("house number forty-one"); a room or a floor says where in a building.
        if ((isHomeUnit(words[k]) || is(words[k], "block")) && k > i)
            if (const auto unit = unitEnd(words, k)) {
                strong = strong || isHomeUnit(words[k]);
                numbered = true;
                last = *unit;
                k = last + 1;
                continue;
            }
        if (lane(k)) {
            std::size_t m = k + 2;
            while (m + 1 < words.size() && m < k + 5 && isNumberPiece(words[m + 1].piece) && !words[m].sentenceEnd) ++m;
            strong = numbered = true;
            last = m;
            k = m + 1;
            continue;
        }
        if (region(k) && names > 0) {
            // "mocho district clarendon": the region's word between the place's name and the next.
            regioned = regioned || names >= 2 || (name(k + 1) && isKnownPlace(words[k + 1]));
            last = k + 1;
            k += 2;
            // "h fifty-four": a postcode's first half after the region closes the address.
            if (k + 1 < words.size() && words[k].piece == Piece::letter && !is(words[k], "a") && !is(words[k], "i") &&
                small(k + 1) && !words[k].sentenceEnd) {
                last = k + 1;
                strong = true;
                break;
            }
            if (k < words.size() && isRoutingKey(words[k])) {
                last = k;
                strong = true;
                break;
            }
            continue;
        }
        // "section c house 14 …": a numbered part of the place.
        if (isNumberedPart(words[k]) && placePartEnd(words, k) > k) {
            last = placePartEnd(words, k);
            k = last + 1;
            continue;
        }
        // "… house number b twelve off kamiti road": the road the home lies off.
        if (names > 0 && is(words[k], "off") && k + 2 < words.size() && !words[k].sentenceEnd)
            if (const auto street = streetEnd(words, is(words[k + 1], "the") ? k + 2 : k + 1, true)) {
                last = *street;
                k = last + 1;
                streeted = true;
                continue;
            }
        if (names > 0 && !numbered)
            if (const auto street = streetBeforeUnitEnd(words, k, true)) {
                last = *street;
                k = last + 1;
                streeted = true;
                continue;
            }
        // "… pellow road off obrasta market tarnequa": a named landmark the home lies off, a place after it.
        if (names > 0 && !numbered && is(words[k], "off") && k + 2 < words.size() && !words[k].sentenceEnd)
            if (const auto mark = namedLandmarkEnd(words, k + 1, true);
                mark && *mark + 1 < words.size() && !words[*mark].sentenceEnd && name(*mark + 1)) {
                between = true;
                k = *mark + 1;
                continue;
            }
        // "… house number six port ovrin": a place's first word before its name.
        if (numbered && isPlacePrefix(words[k]) && !words[k].sentenceEnd && name(k + 1) && ownsName(words[k + 1], nameLists())) {
            ++names;
            last = k + 1;
            k += 2;
            continue;
        }
        // After the unit a word of the language is past the address ("… tema alone"), unless a
        // region's word follows it ("… pellow state").
        if (name(k) && (!numbered || ownsName(words[k], nameLists()) ||
                        (k + 1 < words.size() && !words[k].sentenceEnd && isRegionWord(words[k + 1])))) {
            ++names;
            streeted = streeted || (names > 1 && isStreetType(words[k]));
            last = k;
            ++k;
            // "kahawa west": a side of the place.
            if (k < words.size() && !words[k - 1].sentenceEnd && isDirection(words[k])) last = k++;
            // "mocho district", "soweto estate": the kind of place after its name.
            if (k < words.size() && !words[k - 1].sentenceEnd &&
                ((isRegionWord(words[k]) && !region(k)) || is(words[k], "estate") || is(words[k], "village")))
                last = k++;
            landmarkOpen = false;
            continue;
        }
        // "… ama dalsemo road …": the type of a street named by the names before it.
        if (streetAndMark != nullptr && names > 0 && k > i && last + 1 == k && isStreetType(words[k]) &&
            !words[k - 1].sentenceEnd) {
            streeted = true;
            last = k++;
            continue;
        }
        break;
    }
    if (landmarkOpen || names < 1 || !(strong || regioned || between) || (in && !numbered)) return std::nullopt;
    if (streetAndMark != nullptr) *streetAndMark = streeted && (strong || between);
    return Found{i, last, IdentifierKind::address};
}

// A postcode with the places before it: "Moss Side, M14 4PX", "the postcode B19 3TL".
std::optional<Found> postcodeAt(const std::vector<Word>& words, std::size_t i, bool caseless) {
    if (!isPostcodeStart(words, i)) return std::nullopt;
    std::size_t first = i;
    if (caseless) {
        // "in moss side m14 4px": the words back to the preposition that leads to the place.
        // Further back when a house number follows the preposition: "at nine cnoc na gaoithe
        // tralee county kerry v nine two …".
        for (std::size_t k = i; k > 0 && i - k < 8; --k) {
            const Word& word = words[k - 1];
            if (isPreposition(word.plain)) {
                if (k < i && i - k < 5) first = k;
                break;
            }
            if (isNumberPiece(word.piece) && word.piece != Piece::repeat && k >= 2 && k < i &&
                isPreposition(words[k - 2].plain) && !words[k - 2].sentenceEnd) {
                first = k - 1;
                break;
            }
            if (!word.lettersOnly || word.piece != Piece::other || isDeterminer(word.plain) || endsDomainName(word))
                break;
        }
    }
    for (int chunk = 0; chunk < 2 && first > 0; ++chunk) {
        std::size_t k = first;
        while (k > 0 && k + 3 > first && words[k - 1].capital && isNameWord(words[k - 1], false) &&
               !words[k - 1].sentenceEnd && (k == first || !words[k - 1].clauseEnd))
            --k;
        if (k == first) break;
        first = k;
        if (first == 0 || !words[first - 1].clauseEnd) break;
    }
    return Found{first, spokenPostcodeEnd(words, i).value_or(i + 1), IdentifierKind::address};
}

// ---- organisations named by what they are ----

// Last words of an organisation's name: "Apollo Hospitals", "Tata Memorial", "Catholic Charities".
const std::unordered_set<std::string_view>& organizationHeads() {
    static const std::unordered_set<std::string_view> heads = {
        "hospital", "hospitals", "clinic", "clinics", "memorial", "institute", "charities", "charity", "services",
        "university", "college", "school", "academy", "church", "mosque", "temple", "gurdwara", "synagogue", "centre",
        "center", "council", "trust", "foundation", "society", "union", "association", "bank", "ministry", "agency",
        "overseas", "limited", "ltd", "inc", "llc", "plc", "partners", "solicitors", "pharmacy", "infirmary",
        "healthcare", "medical", "corporation", "company", "industries", "manpower", "consultancy", "consultants",
        "properties", "management", "network", "alliance", "federation", "commission", "authority", "tribunal",
        "children's", "children\u2019s", "hospice", "surgery", "practice", "chambers", "mission", "ministries",
        "fellowship", "cooperative", "co-op", "bureau", "insurance", "motors", "logistics", "group", "barristers",
        "associates", "assembly", "construction", "textiles", "bakery", "project", "initiative"};
    return heads;
}

// Heads taken only where the text has no capitals, since the name before them must be a word of
// its own there: "otara family health", "saket district court" (with capitals "Mental Health"
// would pass).
bool isCaselessHead(const Word& word) { return is(word, "health") || is(word, "court"); }

// "nursing home", "police station": a last word that heads a name only after such a word.
bool isHeadAfter(const Word& before, const Word& word) {
    if (is(word, "home")) return is(before, "nursing") || is(before, "care") || is(before, "rest");
    if (is(word, "station")) return is(before, "police") || is(before, "fire");
    return false;
}

bool isOrganizationHead(const Word& word) { return word.capital && organizationHeads().contains(word.plain); }

// A cheap test before the heads are looked up in text without capitals, where every word could
// be one: the letters heads start and end with, as bits.
bool mayBeOrganizationHead(std::string_view plain) {
    struct Letters {
        std::uint32_t first = 0;
        std::uint32_t last = 0;
    };
    static const Letters letters = [] {
        Letters made;
        for (const auto head : organizationHeads()) {
            if (head.empty() || !isAsciiLower(head.front()) || !isAsciiLower(head.back())) continue;
            made.first |= 1u << (head.front() - 'a');
            made.last |= 1u << (head.back() - 'a');
        }
        return made;
    }();
    return plain.size() >= 4 && isAsciiLower(plain.front()) && isAsciiLower(plain.back()) &&
           (letters.first >> (plain.front() - 'a') & 1u) != 0 && (letters.last >> (plain.back() - 'a') & 1u) != 0;
}

// "Saint Anne's", "St. Jude's": a saint's name in the possessive stands for a hospital, school or church.
bool isSaint(const Word& word) { return word.capital && (is(word, "saint") || is(word, "st")); }

// "St Patrick's Day", "Saint John's Eve": the saint's possessive before a day names a feast,
// unless a head follows the day ("St Mary's Day Centre"). `possessive` is the saint's name.
bool isFeastDay(const Word& word) { return is(word, "day") || is(word, "eve") || is(word, "night"); }

// The day word at `day` goes on to a head: "Day Centre".
bool dayBeforeHead(const std::vector<Word>& words, std::size_t day) {
    return day + 1 < words.size() && isFeastDay(words[day]) && !words[day].clauseEnd && !words[day].sentenceEnd &&
           organizationHeads().contains(words[day + 1].plain);
}

bool namesSaintsFeast(const std::vector<Word>& words, std::size_t possessive) {
    const std::size_t day = possessive + 1;
    if (words[possessive].clauseEnd || words[possessive].sentenceEnd || day >= words.size()) return false;
    return isFeastDay(words[day]) && !dayBeforeHead(words, day);
}

// A word of a name in text without capitals: no word of the language, or one that is mostly
// written as a name ("lincoln", "providence"). Without the lists any word that is not a plain one is.
bool ownsName(const Word& word, const platform::NameGazetteer* gazetteer) {
    if (!word.alnumOnly && !word.plain.ends_with("'s")) return false;
    if (isPlainWord(word) || isDeterminer(word.plain) || word.piece != Piece::other) return false;
    if (gazetteer == nullptr) return true;
    std::string_view key = word.plain;
    if (key.ends_with("'s")) key.remove_suffix(2);
    const auto* entry = gazetteer->findLowercased(key);
    using platform::NameGazetteer;
    if (entry == nullptr || !entry->has(NameGazetteer::commonWord)) return true;
    return entry->has(NameGazetteer::spokenCapitalised);
}

// Words that say which level of government runs a place, not whose it is: "the county court".
bool isAdministrativeLevel(const Word& word) {
    return is(word, "county") || is(word, "district") || is(word, "state") || is(word, "federal") ||
           is(word, "national") || is(word, "regional") || is(word, "municipal") || is(word, "provincial") ||
           is(word, "city");
}

bool isPreposition(std::string_view plain) {
    static const std::unordered_set<std::string_view> words = {
        "near", "by", "from", "with", "behind", "opposite", "beside", "off", "outside", "inside", "into", "onto",
        "via", "across", "past", "towards", "toward", "around", "under", "over", "at", "in", "on", "to", "for", "of"};
    return words.contains(plain);
}

// Prepositions of more than place, which a name's words never are: "a nurse through …".
bool isClausePreposition(std::string_view plain) {
    static const std::unordered_set<std::string_view> words = {
        "through", "throughout", "between", "among", "about", "after", "before", "during",
        "without", "within", "against", "upon", "until", "till", "beyond", "along"};
    return words.contains(plain);
}

// A title or a role, which goes before a person's name.
bool isTitleOrRole(std::string_view plain) { return namewords::isTitleWord(plain) || namewords::isNonNameTitle(plain); }

// "the tongan church", "a methodist church": a word of a people or a faith before a house of
// worship says which kind it is, not whose; such words end alike.
bool kindOfWorshipBefore(const std::vector<Word>& words, std::size_t word, std::size_t head) {
    if (word + 1 != head) return false;
    const std::string_view h = words[head].plain;
    if (h != "church" && h != "mosque" && h != "temple" && h != "synagogue" && h != "chapel") return false;
    const std::string_view plain = words[word].plain;
    return plain.size() > 4 && (plain.ends_with("an") || plain.ends_with("ist") || plain.ends_with("ic") ||
                                plain.ends_with("al") || plain.ends_with("ese") || plain.ends_with("ish"));
}

// An organisation in text without capitals, from its head at `head` back to a preposition, a
// determiner or a stop: "harmon ridge logistics", "lincoln high school", "saint jude's pharmacy".
// A name needs a word of its own: "the medical centre", "a community health clinic" are none.
std::optional<Found> caselessOrganizationAt(const std::vector<Word>& words, std::size_t head, std::size_t earliest,
                                            const platform::NameGazetteer* gazetteer) {
    std::size_t first = head;
    bool named = false;
    while (first > earliest && head - first < 4) {
        const Word& word = words[first - 1];
        if (word.sentenceEnd || word.clauseEnd || word.plain.empty() ||
            (word.piece != Piece::other && word.piece != Piece::and_))
            break;
        if (word.piece == Piece::and_) {
            // "kahu and reid barristers", "osei boateng and associates": names joined by "and"
            if (first < 2 || head - first >= 3 || !ownsName(words[first - 2], gazetteer) || words[first - 2].clauseEnd)
                break;
            --first;
            continue;
        }
        if (isPlainWord(word) || isDeterminer(word.plain) || isPreposition(word.plain) ||
            isClausePreposition(word.plain)) {
            if (word.plain != "saint" && word.plain != "st") break;
        } else if (!named && ownsName(word, gazetteer) && !isAdministrativeLevel(word) &&
                   !kindOfWorshipBefore(words, first - 1, head)) {
            named = true;
        }
        --first;
    }
    if (!named) return std::nullopt;
    // "dr iyer's clinic" is a person's, not a name of its own.
    if (first > 0 && head - first == 1 && words[first].plain.ends_with("'s") && isTitleOrRole(words[first - 1].plain))
        return std::nullopt;
    std::size_t end = head;
    while (end + 1 < words.size() && !words[end].clauseEnd && !words[end].sentenceEnd &&
           (organizationHeads().contains(words[end + 1].plain) || isHeadAfter(words[end], words[end + 1])))
        ++end;
    // "institute of technology", "college of engineering"
    if (end + 2 < words.size() && !words[end].clauseEnd && !words[end].sentenceEnd && words[end + 1].piece == Piece::of &&
        words[end + 2].piece == Piece::other && !isPlainWord(words[end + 2]) && !isDeterminer(words[end + 2].plain))
        end += 2;
    return Found{first, end, IdentifierKind::organization};
}

// Heads that come before the name in other languages: "Iglesia", "Colegio", "Banco".
bool isLeadingOrganizationHead(const Word& word) {
    return word.capital && (is(word, "iglesia") || is(word, "colegio") || is(word, "universidad") || is(word, "banco") ||
                            is(word, "escuela") || is(word, "clinica") || is(word, "fundacion") || is(word, "igreja") ||
                            is(word, "eglise") || is(word, "ecole"));
}

std::optional<Found> organizationAt(const std::vector<Word>& words, std::size_t i) {
    const auto capitalisedName = [&](std::size_t k) {
        return k < words.size() && words[k].capital && !isPlainWord(words[k]) && words[k].piece == Piece::other;
    };
    if (isSaint(words[i]) && !words[i].clauseEnd && i + 1 < words.size() && words[i + 1].capital) {
        std::size_t k = i + 1;
        while (k < words.size() && k < i + 3 && words[k].capital && !words[k].plain.ends_with("'s") &&
               !words[k].plain.ends_with("\u2019s") && !words[k].clauseEnd && !words[k].sentenceEnd)
            ++k;
        if (k < words.size() && words[k].capital && (words[k].plain.ends_with("'s") || words[k].plain.ends_with("\u2019s")) &&
            !namesSaintsFeast(words, k)) {
            std::size_t end = k;
            // "Saint Anne's Hospital", "St Ita's Day Centre"
            while (end + 1 < words.size() && !words[end].clauseEnd && !words[end].sentenceEnd &&
                   (isOrganizationHead(words[end + 1]) || (words[end + 1].capital && dayBeforeHead(words, end + 1))))
                ++end;
            return Found{i, end, IdentifierKind::organization};
        }
    }
    // "Our Lady of Fatima Hospital"
    const bool lady = words[i].capital && is(words[i], "our") && i + 1 < words.size() && words[i + 1].capital &&
                      is(words[i + 1], "lady") && !words[i].clauseEnd;
    if (!capitalisedName(i) && !isSaint(words[i]) && !lady) return std::nullopt;
    // "Iglesia Bautista Emanuel", "Colegio San Marcos": the head first, then the names.
    if (isLeadingOrganizationHead(words[i]) && !words[i].clauseEnd && capitalisedName(i + 1)) {
        std::size_t end = i + 1;
        while (end + 1 < words.size() && end < i + 3 && !words[end].clauseEnd && !words[end].sentenceEnd &&
               capitalisedName(end + 1))
            ++end;
        return Found{i, end, IdentifierKind::organization};
    }
    std::size_t k = lady ? i + 1 : i;
    // "Nursing Home", "Police Station": a head only after its word.
    const auto headAt = [&](std::size_t at) {
        return isOrganizationHead(words[at]) || (at > 0 && words[at].capital && isHeadAfter(words[at - 1], words[at]));
    };
    const auto continues = [&](std::size_t at) {
        return capitalisedName(at) || (at < words.size() && (headAt(at) || isSaint(words[at])));
    };
    // "Lawyer Amankwa of …": a person by a title, then the organisation they are of.
    const auto titledPersonBefore = [&](std::size_t from, std::size_t to) {
        if (from > 0 && words[from - 1].capital && isTitleOrRole(words[from - 1].plain) && !words[from - 1].clauseEnd)
            return true;
        return to > from && !isSaint(words[from]) && isTitleOrRole(words[from].plain);
    };
    while (k + 1 < words.size() && k < i + 5 && !headAt(k) && !words[k].clauseEnd && !words[k].sentenceEnd) {
        if (continues(k + 1)) {
            ++k;
            continue;
        }
        // Names joined by "and" or "of" inside one name: "Kahu and Reid Barristers", "Osei
        // Boateng and Associates"; the whole must still end in a head.
        const Word& joint = words[k + 1];
        if ((joint.piece == Piece::and_ || joint.piece == Piece::of) && !joint.capital && !joint.clauseEnd &&
            continues(k + 2) && !(joint.piece == Piece::of && titledPersonBefore(i, k))) {
            k += 2;
            continue;
        }
        break;
    }
    if (k == i || !headAt(k)) return std::nullopt;
    std::size_t end = k;
    while (end + 1 < words.size() && headAt(end + 1) && !words[end].clauseEnd && !words[end].sentenceEnd) ++end;
    // "Institute of Technology"
    if (end + 2 < words.size() && !words[end].clauseEnd && !words[end].sentenceEnd && is(words[end + 1], "of") &&
        capitalisedName(end + 2)) {
        end += 2;
        while (end + 1 < words.size() && end < k + 4 && !words[end].clauseEnd && !words[end].sentenceEnd &&
               capitalisedName(end + 1))
            ++end;
    }
    return Found{i, end, IdentifierKind::organization};
}

} // namespace

bool namesAtSign(std::string_view plain) {
    if (plain.size() < 6 || plain.size() > 11 || (plain[0] != 'a' && plain[0] != 'c' && plain[0] != 'k')) return false;
    return plain == "arroba" || plain == "arobase" || plain == "arobas" || plain == "chiocciola" ||
           plain == "klammeraffe" || plain == "apenstaartje";
}

// The words of the radio alphabet, said for letters so they are not misheard. Each letter has
// its own first letter, so one or two comparisons settle a word.
bool isLetterName(const Word& word) {
    const std::string_view plain = word.plain;
    if (word.piece != Piece::other || plain.size() < 4 || plain.size() > 7) return false;
    switch (plain[0]) {
    case 'a': return plain == "alpha" || plain == "alfa";
    case 'b': return plain == "bravo";
    case 'c': return plain == "charlie";
    case 'd': return plain == "delta";
    case 'e': return plain == "echo";
    case 'f': return plain == "foxtrot";
    case 'g': return plain == "golf";
    case 'h': return plain == "hotel";
    case 'i': return plain == "india";
    case 'j': return plain == "juliet" || plain == "juliett";
    case 'k': return plain == "kilo";
    case 'l': return plain == "lima";
    case 'm': return plain == "mike";
    case 'o': return plain == "oscar";
    case 'p': return plain == "papa";
    case 'q': return plain == "quebec";
    case 'r': return plain == "romeo";
    case 's': return plain == "sierra";
    case 't': return plain == "tango";
    case 'u': return plain == "uniform";
    case 'v': return plain == "victor";
    case 'w': return plain == "whiskey" || plain == "whisky";
    case 'x': return plain == "x-ray" || plain == "xray";
    case 'y': return plain == "yankee";
    case 'z': return plain == "zulu";
    default: return false;
    }
}

// "alpha bravo, four five six", "tango four four, sierra nine one": letters said by their radio
// names inside a code read out. Such a name is a letter only right before more of the code, and
// either after a code's cue or between its letters and numbers; "M for Mike" tells a letter.
void readLetterNames(std::vector<Word>& words) {
    // "X ray": the letter said with the rest of its name.
    const auto named = [&](std::size_t k) {
        return isLetterName(words[k]) || (k > 0 && is(words[k], "ray") && is(words[k - 1], "x") && !words[k - 1].clauseEnd);
    };
    std::size_t spelledTo = 0; // just past the last radio name read as a letter
    for (std::size_t s = 0; s < words.size(); ++s) {
        if (!named(s)) continue;
        std::size_t e = s;
        while (e < words.size() && named(e) && !words[e].sentenceEnd) ++e;
        const std::size_t first = is(words[s], "ray") ? s - 1 : s;
        const bool more = e < words.size() && e > s && !words[e - 1].sentenceEnd && isLetterOrNumber(words[e]) &&
                          !is(words[e], "a") && !is(words[e], "i");
        const bool telling = first > 0 && (is(words[first - 1], "for") || is(words[first - 1], "in"));
        const bool inside = first > 0 && isLetterOrNumber(words[first - 1]) && !words[first - 1].sentenceEnd;
        // After its cue the code opens right after "is" or the cue itself: "with the hotel, one
        // two three" is a noun's.
        const bool opened = more && !telling && !inside && first > 0 && [&] {
            const Word& before = words[first - 1];
            if (before.sentenceEnd || isDeterminer(before.plain)) return false;
            if (!(is(before, "is") || is(before, "was") || is(before, "it's") || is(before, "number") ||
                  before.plain.ends_with("'s") || namewords::isHesitation(before.plain) ||
                  cueWords().contains(before.plain)))
                return false;
            const Cue cue = cueBefore(words, first, 4);
            return cue == Cue::id || cue == Cue::code;
        }();
        // "papa, seven seven four, one two nine, golf": a code that opened with a radio name may
        // close with one, letters and numbers all the way between them.
        bool closing = false;
        if (!more && inside && spelledTo > 0 && spelledTo < first) {
            closing = true;
            for (std::size_t k = spelledTo; k < first && closing; ++k)
                closing = isLetterOrNumber(words[k]) && !words[k].sentenceEnd;
        }
        if ((more && !telling && (inside || opened)) || closing) {
            for (std::size_t k = s; k < e; ++k) words[k].piece = Piece::letter;
            spelledTo = e;
        }
        s = e > s ? e - 1 : s;
    }
}

// A word spelled out as letters joined by hyphens, "k-o-f-i", three at least: its letters.
bool spelledLetters(std::string_view plain, std::string& letters) {
    letters.clear();
    if (plain.size() < 5 || plain[1] != '-') return false;
    for (std::size_t k = 0; k < plain.size(); k += 2) {
        if (!isAsciiLower(plain[k]) || (k + 1 < plain.size() && plain[k + 1] != '-')) return false;
        letters += plain[k];
    }
    return true;
}

// From `k`, before `next`: the last word of letters spelled one by one, "t r a n", "K for
// king, W, A, M, E", "B for bravo, underscore, A-D-E", "h i double l", pauses and joiners
// between them, and the letters; none when `k` spells nothing. `told`: a letter is told by its
// word, doubled or joined by hyphens, as no letters said for another reason are.
std::size_t spelledRunEnd(const std::vector<Word>& words, std::size_t k, std::size_t next, std::string& letters,
                          bool& told) {
    letters.clear();
    told = false;
    std::string group;
    std::size_t end = k;
    bool any = false;
    for (std::size_t w = k; w < next;) {
        const Word& word = words[w];
        if (word.piece == Piece::letter) {
            letters += word.plain;
            end = w;
            any = true;
            // "K for king", "m as in mike": the letter told by a word that begins with it.
            std::size_t by = w + 1;
            if (by + 1 < next && !word.clauseEnd && !word.sentenceEnd && (is(words[by], "for") || is(words[by], "like")))
                by += 1;
            else if (by + 2 < next && !word.clauseEnd && !word.sentenceEnd && is(words[by], "as") &&
                     is(words[by + 1], "in"))
                by += 2;
            else by = 0;
            if (by != 0 && words[by].lettersOnly && words[by].plain.size() > 1 && words[by].plain[0] == word.plain[0] &&
                !words[by - 1].clauseEnd) {
                end = by;
                w = by;
                told = true;
            }
        } else if (spelledLetters(word.plain, group)) {
            letters += group;
            end = w;
            any = true;
            told = true;
        } else if (word.piece == Piece::repeat && w + 1 < next && words[w + 1].piece == Piece::letter &&
                   !word.clauseEnd && !word.sentenceEnd) {
            // "double l": the letter twice, or three times after "triple".
            letters.append(is(word, "triple") ? 2 : 1, words[w + 1].plain[0]);
            any = true;
            told = true;
        } else if (!(any && (word.piece == Piece::underscore || word.piece == Piece::dot || isDash(word)) &&
                     !words[w].sentenceEnd)) {
            break;
        }
        if (words[w].sentenceEnd) break;
        ++w;
    }
    return any ? end : k - 1;
}

// A speaker spelling part of an address just said, "…, that's k-o-f-i", "K for king, W, A":
// the letters, within a few words after it in the same sentence, spell a run of the address's own
// letters, three at least. A few letters said bare spell the address again only where it was
// spelled itself ("t r a n dot h at …, so T R A N"); after "mere at …" they tell how a
// word is written. Six or more spell out a name that identifies on its own.
void addSpelledAfterwards(const std::vector<Word>& words, std::vector<SpokenIdentifier>& found) {
    std::vector<SpokenIdentifier> spelled;
    std::string address;
    std::string spelledAddress;
    std::string letters;
    bool told = false;
    for (std::size_t f = 0; f < found.size(); ++f) {
        const SpokenIdentifier& identifier = found[f];
        if (identifier.kind != IdentifierKind::email && identifier.kind != IdentifierKind::link) continue;
        if (words[identifier.last].sentenceEnd) continue;
        const std::size_t next = f + 1 < found.size() ? found[f + 1].first : words.size();
        address.clear();
        spelledAddress.clear();
        for (std::size_t k = identifier.first; k <= identifier.last; ++k) {
            const Piece piece = words[k].piece;
            if (piece == Piece::dot || piece == Piece::at || piece == Piece::underscore || piece == Piece::joiner) continue;
            for (const char c : words[k].plain)
                if (isAsciiLower(c)) address += c;
            spelledAddress += piece == Piece::letter ? words[k].plain : std::string_view(" ");
        }
        for (std::size_t k = identifier.last + 1; k < next && k <= identifier.last + 6; ++k) {
            const std::size_t end = spelledRunEnd(words, k, next, letters, told);
            if (end >= k && letters.size() >= 3 &&
                (told || letters.size() >= 6 ? address : spelledAddress).find(letters) != std::string::npos) {
                spelled.push_back({k, end, identifier.kind});
                break;
            }
            if (words[k].sentenceEnd) break;
        }
    }
    addInOrder(found, spelled);
}

// "… slash kelp, uh, k e l p, two one": a link's last word spelled out right after it (after a
// filler or none), and more of its path after the letters, read as a code: the link takes them in.
void joinSpelledPathWord(const std::vector<Word>& words, std::vector<SpokenIdentifier>& found) {
    for (std::size_t f = 0; f + 1 < found.size(); ++f) {
        SpokenIdentifier& link = found[f];
        const SpokenIdentifier& code = found[f + 1];
        if (link.kind != IdentifierKind::link || code.kind != IdentifierKind::idNumber || words[link.last].sentenceEnd ||
            code.first > link.last + 3)
            continue;
        bool between = true;
        for (std::size_t k = link.last + 1; k < code.first && between; ++k)
            between = !words[k].sentenceEnd && namewords::isHesitation(words[k].plain);
        std::string letters;
        for (std::size_t k = code.first; k <= code.last && words[k].piece == Piece::letter; ++k) letters += words[k].plain;
        if (!between || letters.size() < 3 || letters != words[link.last].plain) continue;
        link.last = code.last;
        found.erase(found.begin() + static_cast<std::ptrdiff_t>(f + 1));
    }
}

// An organisation named in the words by the same words as its domain: "kiwi coast orchards"
// besides "kiwi coast orchards dot co dot nz". The name needs two words or more, one of them no
// ordinary word.
void addNamesOfDomains(const std::vector<Word>& words, std::vector<SpokenIdentifier>& found) {
    std::vector<std::pair<std::size_t, std::size_t>> names;
    for (const auto& identifier : found) {
        if (identifier.kind != IdentifierKind::email && identifier.kind != IdentifierKind::link) continue;
        std::size_t first = identifier.first;
        if (identifier.kind == IdentifierKind::email) {
            while (first <= identifier.last && words[first].piece != Piece::at) ++first;
            ++first;
        }
        // "w w w dot": letters spelled before the name.
        while (first <= identifier.last && (words[first].piece == Piece::letter || words[first].piece == Piece::dot)) ++first;
        std::size_t end = first;
        bool own = false;
        while (end <= identifier.last && words[end].piece == Piece::other && words[end].lettersOnly &&
               words[end].plain.size() > 1) {
            own = own || !isPlainWord(words[end]);
            ++end;
        }
        if (end - first >= 2 && own) names.emplace_back(first, end);
    }
    if (names.empty()) return;
    const auto taken = [&](std::size_t first, std::size_t last) {
        return std::any_of(found.begin(), found.end(), [&](const SpokenIdentifier& identifier) {
            return identifier.first <= last && first <= identifier.last;
        });
    };
    for (const auto& [name, nameEnd] : names) {
        const std::size_t length = nameEnd - name;
        for (std::size_t i = 0; i + length <= words.size(); ++i) {
            bool same = true;
            for (std::size_t k = 0; k < length && same; ++k)
                same = words[i + k].plain == words[name + k].plain &&
                       (k + 1 == length || (!words[i + k].clauseEnd && !words[i + k].sentenceEnd));
            if (same && !taken(i, i + length - 1))
                found.push_back({i, i + length - 1, IdentifierKind::organization});
        }
    }
    std::sort(found.begin(), found.end(),
              [](const SpokenIdentifier& a, const SpokenIdentifier& b) { return a.first < b.first; });
}

namespace {

// ---- signs of an address said by other names ----

// "at sign", "at symbol", "at the rate", "at the rate of": the at-sign said in several words from
// "at" at `k`; how many words, or 0.
std::size_t atPhraseLength(const std::vector<Word>& words, std::size_t k) {
    if (!is(words[k], "at") || words[k].clauseEnd || words[k].sentenceEnd) return 0;
    std::size_t n = k + 1;
    const auto open = [&](std::size_t w) { return w < words.size() && !words[w].sentenceEnd; };
    if (open(n) && (is(words[n], "sign") || is(words[n], "symbol"))) return 2;
    if (open(n) && is(words[n], "the") && !words[n].clauseEnd) ++n;
    if (!open(n) || !is(words[n], "rate")) return 0;
    if (open(n + 1) && !words[n].clauseEnd && is(words[n + 1], "of")) ++n;
    return n - k + 1;
}

// "period", "point", "punto", "full stop": the dot said so from `k`; how many words, or 0.
std::size_t dotWordLength(const std::vector<Word>& words, std::size_t k) {
    const std::string_view plain = words[k].plain;
    // Most words are settled by their length and first letter.
    if (plain.size() < 4 || plain.size() > 6 || (plain[0] != 'p' && plain[0] != 'f') || words[k].clauseEnd ||
        words[k].sentenceEnd)
        return 0;
    if (plain == "period" || plain == "point" || plain == "punto" || plain == "punkt" || plain == "ponto") return 1;
    if (plain == "full" && k + 1 < words.size() && is(words[k + 1], "stop")) return 2;
    return 0;
}

// A domain follows the at-sign's words that end at `last`: a piece of a name, then within a few
// words a "dot" (said so or otherwise), or a provider's name alone.
bool domainAfter(const std::vector<Word>& words, std::size_t last) {
    const std::size_t d = last + 1;
    if (d >= words.size() || words[last].sentenceEnd || !isDomainPiece(words[d]) || endsDomainName(words[d]) ||
        namewords::isHesitation(words[d].plain))
        return false;
    if (isMailProvider(words[d])) return true;
    for (std::size_t k = d + 1; k < words.size() && k <= d + 4 && !words[k - 1].sentenceEnd; ++k)
        if (words[k].piece == Piece::dot || dotWordLength(words, k) > 0) return true;
    return false;
}

// A link's "dot" said by another name at `k` (`n` words): after the web's letters ("w w w point
// …"), between a second level and a country's code ("gov point in"), before a second level another
// such sign follows ("seva point gov point …"), or before an ending that closes the link ("legal
// aid period org,").
bool linkDotByName(const std::vector<Word>& words, std::size_t k, std::size_t n) {
    const Word& before = words[k - 1];
    const Word& after = words[k + n];
    if (is(before, "www") || (k >= 3 && is(before, "w") && is(words[k - 2], "w") && is(words[k - 3], "w"))) return true;
    if (isSecondLevel(before.plain) && after.lettersOnly && (after.plain.size() == 2 || domainEndings().contains(after.plain)))
        return true;
    const std::size_t next = k + n + 1;
    const bool signNext = next + 1 < words.size() && !after.clauseEnd && !after.sentenceEnd &&
                          (words[next].piece == Piece::dot || dotWordLength(words, next) > 0);
    if (isSecondLevel(after.plain) && signNext) return true;
    const bool closes = after.clauseEnd || after.sentenceEnd || next >= words.size() || signNext ||
                        !isDomainPiece(words[next]);
    return closes && domainEndings().contains(after.plain) && after.plain != "no" && !isPlainWord(before) &&
           before.lettersOnly && before.plain.size() >= 3;
}

// Joins the words from each `k` whose `lengths[k]` is more than one into one sign, read as its
// first word is; `spans` goes on giving the words each word left was read from.
void joinSigns(std::vector<Word>& words, const std::vector<std::size_t>& lengths,
               std::vector<std::pair<std::size_t, std::size_t>>& spans, bool signs = true) {
    std::vector<Word> read;
    std::vector<std::pair<std::size_t, std::size_t>> from;
    read.reserve(words.size());
    from.reserve(words.size());
    for (std::size_t k = 0; k < words.size(); k += lengths[k]) {
        const std::size_t last = k + lengths[k] - 1;
        read.push_back(std::move(words[k]));
        if (last > k) {
            Word& sign = read.back();
            if (signs) {
                sign.plain = sign.piece == Piece::dot ? "dot" : "at";
                sign.lettersOnly = true;
            }
            sign.clauseEnd = words[last].clauseEnd;
            sign.sentenceEnd = words[last].sentenceEnd;
        }
        from.emplace_back(spans.empty() ? k : spans[k].first, spans.empty() ? last : spans[last].second);
    }
    words = std::move(read);
    spans = std::move(from);
}

// Reads the signs of an address said by other names as the "at" and "dot" they stand for, where
// an address is said: an at-sign's words need a domain after them; another word for "dot" needs
// pieces of an address on both sides, and an "at" a few words on (the name part) or a few words
// back with an ending or second level right after it (the domain). A decimal ("two point eight")
// is none. Words said for one sign become one word; `spans` then holds, for every word left, the
// first and last of the words it was read from, and stays empty where none were joined.
bool handleAfterAtPhrase(const std::vector<Word>& words, std::size_t last);

void readSignsByName(std::vector<Word>& words, std::vector<std::pair<std::size_t, std::size_t>>& spans) {
    std::vector<std::size_t> lengths;
    for (std::size_t k = 0; k < words.size(); ++k) {
        if (namesAtSign(words[k].plain) && domainAfter(words, k)) {
            words[k].piece = Piece::at;
            words[k].symbol = true;
        } else if (const std::size_t n = atPhraseLength(words, k);
                   n > 0 && (domainAfter(words, k + n - 1) || handleAfterAtPhrase(words, k + n - 1))) {
            if (lengths.empty()) lengths.assign(words.size(), 1);
            lengths[k] = n;
            words[k].symbol = true;
            k += n - 1;
        }
    }
    if (!lengths.empty()) joinSigns(words, lengths, spans);
    lengths.clear();
    for (std::size_t k = 1; k + 1 < words.size(); ++k) {
        const std::size_t n = dotWordLength(words, k);
        if (n == 0 || k + n >= words.size()) continue;
        const Word& before = words[k - 1];
        const Word& after = words[k + n];
        // "gov point in": a country's code after a second level, though it is a word too.
        const bool country = isSecondLevel(before.plain) && after.plain.size() == 2 && after.lettersOnly;
        if (!isDomainPiece(before) || before.clauseEnd || before.sentenceEnd || !isDomainPiece(after) ||
            (endsDomainName(after) && !country) || (isNumberPiece(before.piece) && isNumberPiece(after.piece)))
            continue;
        // The domain's: an "at" a few pieces back.
        bool open = true;
        std::size_t back = k;
        while (back > 0 && k - back < 4 && open && words[back - 1].piece != Piece::at) {
            --back;
            open = !words[back].sentenceEnd && !words[back].clauseEnd && isDomainPiece(words[back]);
        }
        bool said = open && back > 0 && words[back - 1].piece == Piece::at && isEndingOrSecondLevel(after.plain);
        // The name part's: an "at" a few pieces on, a domain after it.
        for (std::size_t on = k + n; !said && on < words.size() && on <= k + n + 3; ++on) {
            if (words[on].piece == Piece::at) {
                said = domainAfter(words, on);
                break;
            }
            if (words[on].sentenceEnd || !isDomainPiece(words[on])) break;
        }
        said = said || linkDotByName(words, k, n);
        if (!said) continue;
        words[k].piece = Piece::dot;
        words[k].symbol = true;
        if (n > 1) {
            if (lengths.empty()) lengths.assign(words.size(), 1);
            lengths[k] = n;
        }
        k += n - 1;
    }
    if (!lengths.empty()) joinSigns(words, lengths, spans);
}

std::size_t spellingNoteAt(const std::vector<Word>& words, std::size_t k);

// "with a hyphen", "with a dash": how two words of a name are joined, said between them; the
// note's length from `k`, or 0.
std::size_t hyphenNoteAt(const std::vector<Word>& words, std::size_t k) {
    if (k + 2 >= words.size() || !is(words[k], "with") || !isArticle(words[k + 1]) || !isDash(words[k + 2]) ||
        words[k].clauseEnd || words[k].sentenceEnd || words[k + 1].clauseEnd || words[k + 1].sentenceEnd)
        return 0;
    return 3;
}

// Reads the notes a speaker puts inside a domain or a handle as what they say of it: "tessa
// grant, all one word, dot net …" as "tessa grant dot net …", "tenant rights, with a hyphen,
// lakeside dot org" as "tenant rights dash lakeside dot org", and an underscore between pauses as
// one between the words around it. A note of writing goes into the word before it where a "dot"
// or "underscore" and another word of the name follow it; one of a hyphen becomes the hyphen
// where words up to a "dot" follow it. `spans` goes on giving the words each word was read from.
void readNotesInsideNames(std::vector<Word>& words, std::vector<std::pair<std::size_t, std::size_t>>& spans) {
    std::vector<std::size_t> lengths;
    for (std::size_t k = 1; k + 3 < words.size(); ++k) {
        // "kiwa rua, underscore, eighty": an underscore said alone between pauses joins the
        // words on both sides, as no word of the sentence does.
        if (words[k].piece == Piece::underscore && words[k].clauseEnd && words[k - 1].clauseEnd &&
            !words[k].sentenceEnd && !words[k - 1].sentenceEnd && isDomainPiece(words[k - 1]) &&
            isDomainPiece(words[k + 1])) {
            words[k - 1].clauseEnd = false;
            words[k].clauseEnd = false;
            continue;
        }
        const Word& before = words[k - 1];
        if (before.sentenceEnd || !isDomainPiece(before) || !(words[k].plain[0] == 'a' || words[k].plain[0] == 'o' ||
                                                              words[k].plain[0] == 'n' || words[k].plain[0] == 'w'))
            continue;
        if (const std::size_t n = spellingNoteAt(words, k); n > 0 && k + n + 1 < words.size()) {
            const Word& joiner = words[k + n];
            if (words[k + n - 1].sentenceEnd || joiner.clauseEnd || joiner.sentenceEnd ||
                (joiner.piece != Piece::dot && joiner.piece != Piece::underscore) || !isDomainPiece(words[k + n + 1]))
                continue;
            if (lengths.empty()) lengths.assign(words.size(), 1);
            words[k + n - 1].clauseEnd = false;
            lengths[k - 1] = n + 1;
            k += n - 1;
            continue;
        }
        if (const std::size_t n = hyphenNoteAt(words, k); n > 0) {
            if (words[k + n - 1].sentenceEnd) continue;
            // Words without a pause up to a "dot" close the name it joins.
            std::size_t m = k + n;
            while (m < words.size() && m < k + n + 3 && isDomainPiece(words[m]) && !words[m].clauseEnd &&
                   !words[m].sentenceEnd && !endsDomainName(words[m]))
                ++m;
            if (m == k + n || m + 1 >= words.size() || words[m].piece != Piece::dot) continue;
            if (lengths.empty()) lengths.assign(words.size(), 1);
            words[k - 1].clauseEnd = false;
            words[k + n - 1].clauseEnd = false;
            words[k].plain = "dash";
            words[k].piece = Piece::joiner;
            lengths[k] = n;
            k += n - 1;
        }
    }
    if (!lengths.empty()) joinSigns(words, lengths, spans, false);
}

// "um", "ehn", "hmm": a sound made while thinking of the next word.
bool isFiller(std::string_view plain) {
    return namewords::isHesitation(plain) || plain == "ehn" || plain == "ehm" || plain == "hmm" || plain == "umm" ||
           plain == "uhh" || plain == "ah";
}

// After a street's type at `w`, the address goes on: a pause, the end, a number or a town's name
// (with its capital where capitals are written), no verb or pronoun of the sentence ("… Kelly Lane
// was my friend" names a person).
bool addressGoesOnAfter(const std::vector<Word>& words, std::size_t w, bool caseless) {
    if (words[w].clauseEnd || words[w].sentenceEnd || w + 1 == words.size()) return true;
    const Word& next = words[w + 1];
    return isNumberPiece(next.piece) || (next.lettersOnly && next.piece == Piece::other && !isPlainWord(next) &&
                                         (caseless || next.capital) && !isAuxiliaryVerb(next) &&
                                         !isPersonalPronoun(next.plain));
}

// "twenty-six ten, uh, Morrow Avenue", "forty, ehn, forty-two, Ade Close": a filler between a house
// number and the street it is on (or the number said again before it) is read as part of the
// pause after the number, so that the address reads on as if it were not said. The street is
// told by its type a few words on, with the address going on after it.
void readFillersInHouseNumbers(std::vector<Word>& words, std::vector<std::pair<std::size_t, std::size_t>>& spans,
                               bool caseless) {
    std::vector<std::size_t> lengths;
    for (std::size_t k = 1; k + 2 < words.size(); ++k) {
        if (!isNumberPiece(words[k - 1].piece) || words[k - 1].piece == Piece::repeat || words[k].sentenceEnd ||
            words[k - 1].sentenceEnd || !isFiller(words[k].plain))
            continue;
        std::size_t name = k + 1;
        while (name < words.size() && name < k + 3 && isNumberPiece(words[name].piece) && !words[name].sentenceEnd)
            ++name;
        if (name >= words.size() || !words[name].lettersOnly || words[name].piece != Piece::other) continue;
        bool street = false;
        for (std::size_t w = name + 1; w < words.size() && w <= name + 3 && !street; ++w) {
            street = isStreetType(words[w]) && addressGoesOnAfter(words, w, caseless);
            if (words[w].sentenceEnd || words[w - 1].clauseEnd) break;
        }
        if (!street) continue;
        if (lengths.empty()) lengths.assign(words.size(), 1);
        lengths[k - 1] = 2;
        ++k;
    }
    if (!lengths.empty()) joinSigns(words, lengths, spans, false);
}

} // namespace

namespace {

// The first of the pieces joined by "dot" or an underscore said before an address written whole at
// `i` ("mike dot jones@outlook.com"), or `i` where there are none.
std::size_t spokenStartOfWrittenAddress(const std::vector<Word>& words, std::size_t i) {
    // The joiner before it first: it settles most words at once.
    if (i < 2) return i;
    const Word& join = words[i - 1];
    if ((join.piece != Piece::dot && join.piece != Piece::underscore) || join.clauseEnd || join.sentenceEnd) return i;
    const std::string_view plain = words[i].plain;
    const std::size_t sign = plain.find('@');
    if (sign == std::string_view::npos || sign == 0 || !isWrittenDomain(plain.substr(sign + 1))) return i;
    return joinedPiecesStart(words, i);
}

} // namespace

// The first word of a street whose type is at `type` ("… Darrow Street"), or `type` + 1 when none.
std::size_t streetStartBefore(const std::vector<Word>& words, std::size_t type, bool caseless) {
    std::size_t start = type + 1;
    if (!isStreetType(words[type])) return start;
    for (std::size_t back = 1; back <= 3 && back <= type; ++back) {
        // "up", "on", "the": where the street is, none of its name.
        const Word& word = words[type - back];
        if (isPreposition(word.plain) || isDeterminer(word.plain) || is(word, "up") || is(word, "down")) break;
        if (streetEnd(words, type - back, caseless) == type) start = type - back;
    }
    return start;
}

// "… on Darrow Street and Ninth, apartment two, …", "… up Venner Road, off Tessel Street, …":
// the street at a corner with a numbered one, or the street another leads off, said before an
// address found after it, are the address's; the address takes them in, and any found among them.
void addStreetsBefore(const std::vector<Word>& words, std::vector<SpokenIdentifier>& found, bool caseless) {
    for (std::size_t f = 0; f < found.size(); ++f) {
        SpokenIdentifier& address = found[f];
        if (address.kind != IdentifierKind::address || address.first < 3) continue;
        std::size_t p = address.first;
        if (is(words[p], "off") && p + 1 <= address.last) ++p;
        std::size_t type = p;
        if (is(words[p - 1], "off") && !words[p - 1].clauseEnd && (caseless || words[p - 2].clauseEnd))
            type = p - 2;
        else if (words[p - 1].piece == Piece::ordinal && (caseless || words[p - 1].clauseEnd) &&
                 words[p - 2].piece == Piece::and_ && !words[p - 2].clauseEnd && !words[p - 3].clauseEnd && p >= 4)
            type = p - 3;
        if (type == p || words[type].sentenceEnd) continue;
        const std::size_t start = streetStartBefore(words, type, caseless);
        if (start > type) continue;
        std::size_t first = start;
        while (f > 0 && found[f - 1].last >= first) {
            if (found[f - 1].first < first && found[f - 1].kind != IdentifierKind::address) {
                first = found[f - 1].last + 1;
                break;
            }
            first = std::min(first, found[f - 1].first);
            found.erase(found.begin() + static_cast<std::ptrdiff_t>(f - 1));
            --f;
        }
        found[f].first = first;
    }
}

namespace {

// ---- how lay speakers read identifiers out ----

bool opensNextClause(const Word& word);

// "and", "at", "she'll": a word after an extension's amount that goes on to the next clause or
// leads to what the number is of, as no unit it would count does ("extension twelve weeks ago").
bool goesOnAfterExtension(const Word& word) {
    return is(word, "and") || is(word, "or") || is(word, "then") || is(word, "but") || is(word, "so") ||
           is(word, "please") || isPreposition(word.plain) || opensNextClause(word);
}

// A phone's extension said after it: "…, extension three oh two", "…, local four five". Unit
// words of a switchboard, then a short number; the last word of it, or `last`.
std::size_t extensionEnd(const std::vector<Word>& words, std::size_t last) {
    std::size_t k = last + 1;
    if (words[last].sentenceEnd || k + 1 >= words.size() || words[k].sentenceEnd) return last;
    const std::string_view plain = words[k].plain;
    if (plain != "extension" && plain != "ext" && plain != "extn" && plain != "local") return last;
    std::size_t end = k;
    // "extension, um, four oh two": a filler between the word and its digits.
    if (k + 2 < words.size() && isFiller(words[k + 1].plain) && !words[k + 1].sentenceEnd &&
        isNumberPiece(words[k + 2].piece))
        end = ++k;
    else if (words[k].clauseEnd)
        return last;
    while (end + 1 < words.size() && end < k + 5) {
        const Word& piece = words[end + 1];
        if (!(piece.piece == Piece::digit || piece.piece == Piece::teen || piece.piece == Piece::tens ||
              (piece.piece == Piece::compound && piece.digits <= 5)))
            break;
        ++end;
        if (piece.clauseEnd || piece.sentenceEnd) break;
    }
    // Read digit by digit or in groups it is dialled with the number; one amount alone
    // ("extension fourteen") is left out where it closes the sentence, and dialled with the number
    // where a pause or the next clause comes after it ("extension forty, and ask for Pell").
    if (end == k + 1 && words[end].piece != Piece::digit &&
        (words[end].sentenceEnd || end + 1 >= words.size() || !(words[end].clauseEnd || goesOnAfterExtension(words[end + 1]))))
        return last;
    return end > k ? end : last;
}

// A phone found takes in its extension after it and the name of its area code before it.
void widenPhones(const std::vector<Word>& words, std::vector<SpokenIdentifier>& found) {
    for (std::size_t f = 0; f < found.size(); ++f) {
        if (found[f].kind != IdentifierKind::phone) continue;
        const std::size_t end = extensionEnd(words, found[f].last);
        if (end > found[f].last && (f + 1 == found.size() || found[f + 1].first > end)) found[f].last = end;
        const std::size_t first = found[f].first;
        if (first >= 2 && areaCodeAt(words, first - 1) && !words[first - 2].sentenceEnd &&
            (f == 0 || found[f - 1].last + 2 < first))
            found[f].first = first - 2;
    }
}

// "h t t p s, uh, colon forward slash forward slash …": a scheme said before a link's name that
// opens at `start`, perhaps a word or two further on; its first word, or `start`.
std::size_t spokenSchemeStart(const std::vector<Word>& words, std::size_t start) {
    for (std::size_t back = 0; back <= 2 && back < start; ++back) {
        std::size_t k = start - back;
        bool named = true;
        for (std::size_t w = k; w < start && named; ++w) named = words[w].lettersOnly && !words[w].clauseEnd;
        if (!named) break;
        int slashes = 0;
        while (k > 0 && slashes < 2 && saysSlash(words[k - 1])) {
            --k;
            ++slashes;
            if (k > 0 && (is(words[k - 1], "forward") || is(words[k - 1], "double"))) {
                if (is(words[k - 1], "double")) slashes = 2;
                --k;
            }
        }
        if (slashes < 2 || k < 2) continue;
        if (namewords::isHesitation(words[k - 1].plain) && k > 2) --k;
        if (!is(words[k - 1], "colon")) continue;
        --k;
        if (namewords::isHesitation(words[k - 1].plain) && k > 1) --k;
        std::size_t scheme = k - 1;
        while (scheme > 0 && words[scheme].piece == Piece::letter && words[scheme - 1].piece == Piece::letter &&
               !words[scheme - 1].clauseEnd && !words[scheme - 1].sentenceEnd)
            --scheme;
        if (is(words[scheme], "http") || is(words[scheme], "https") || (k - 1 - scheme >= 3 && is(words[scheme], "h")))
            return scheme;
    }
    return start;
}

// "… at courts dot gov dot uk, that's all one word, harrow mill": the name part said again after
// how it is written, its words before the one found: the address takes them in.
void addLocalPartSaidAgain(const std::vector<Word>& words, std::vector<SpokenIdentifier>& found) {
    for (std::size_t f = 0; f < found.size(); ++f) {
        SpokenIdentifier& mail = found[f];
        if (mail.kind != IdentifierKind::email || words[mail.last].sentenceEnd) continue;
        const std::size_t next = f + 1 < found.size() ? found[f + 1].first : words.size();
        std::size_t k = mail.last + 1;
        while (k + 3 < next && k < mail.last + 8 && !(is(words[k], "one") && is(words[k + 1], "word")) &&
               !words[k].sentenceEnd)
            ++k;
        if (k + 3 >= next || !is(words[k], "one") || !is(words[k + 1], "word") || words[k + 1].sentenceEnd) continue;
        const std::size_t said = k + 2;
        std::size_t n = 0;
        while (said + n < next && n < 3 && words[said + n].lettersOnly) {
            ++n;
            if (words[said + n - 1].clauseEnd || words[said + n - 1].sentenceEnd) break;
        }
        if (n < 2 || mail.first + 1 < n) continue;
        const std::size_t first = mail.first + 1 - n;
        if (f > 0 && found[f - 1].last >= first) continue;
        bool same = true;
        for (std::size_t q = 0; q < n && same; ++q)
            same = words[first + q].plain == words[said + q].plain &&
                   (first + q == mail.first || (!words[first + q].clauseEnd && !words[first + q].sentenceEnd));
        if (same) mail.first = first;
    }
}

// "… at kelpmail dot net dot in, no, no, kelpmail dot in only": after an address, a correction and
// its domain said again from the same provider's name, read as a link: the address takes the
// domain in, with the "only" that says it is that one.
void joinCorrectedDomains(const std::vector<Word>& words, std::vector<SpokenIdentifier>& found) {
    for (std::size_t f = 0; f + 1 < found.size(); ++f) {
        SpokenIdentifier& mail = found[f];
        const SpokenIdentifier& domain = found[f + 1];
        if (mail.kind != IdentifierKind::email || domain.kind != IdentifierKind::link || words[mail.last].sentenceEnd ||
            domain.first > mail.last + 5)
            continue;
        // The correction's words, which the link may have taken in where no pauses are written.
        bool corrected = false;
        std::size_t again = mail.last + 1;
        for (; again < domain.last && !words[again - 1].sentenceEnd; ++again) {
            const std::string_view plain = words[again].plain;
            const bool takesBack = plain == "no" || plain == "sorry" || plain == "actually";
            if (!takesBack && plain != "wait" && !namewords::isHesitation(plain)) break;
            corrected = corrected || takesBack;
        }
        std::size_t at = mail.first;
        while (at < mail.last && words[at].piece != Piece::at) ++at;
        if (!corrected || again < domain.first || again >= domain.last || words[again - 1].sentenceEnd ||
            at >= mail.last || words[at + 1].plain != words[again].plain)
            continue;
        std::size_t last = domain.last;
        if (last + 1 < words.size() && !words[last].clauseEnd && !words[last].sentenceEnd && is(words[last + 1], "only"))
            ++last;
        mail.last = last;
        found.erase(found.begin() + static_cast<std::ptrdiff_t>(f + 1));
    }
}

// An organisation found between "care of" and the address is whose the address is: the address
// takes it in.
void yieldToCareOf(const std::vector<Word>& words, std::vector<SpokenIdentifier>& found, std::size_t from) {
    if (!is(words[from], "c/o") && !is(words[from], "care") && !is(words[from], "c")) return;
    while (!found.empty() && found.back().first > from && found.back().kind == IdentifierKind::organization)
        found.pop_back();
}

// "… Marrabine Road, via Brenton, twenty-four fifty": a rural address given by the town it is
// reached through, and that town's postcode; the address takes them in.
void addTownVia(const std::vector<Word>& words, std::vector<SpokenIdentifier>& found, bool caseless) {
    for (std::size_t f = 0; f < found.size(); ++f) {
        SpokenIdentifier& address = found[f];
        const std::size_t via = address.last + 1;
        if (address.kind != IdentifierKind::address || words[address.last].sentenceEnd || via + 1 >= words.size() ||
            !is(words[via], "via") || words[via].clauseEnd || words[via].sentenceEnd)
            continue;
        std::size_t town = via;
        while (town + 1 < words.size() && town < via + 2 && isNameWord(words[town + 1], caseless) &&
               !isLetterOrNumber(words[town + 1]) && (town == via || !(words[town].clauseEnd || words[town].sentenceEnd)))
            ++town;
        if (town == via) continue;
        std::size_t last = town;
        if (!words[town].sentenceEnd)
            if (const auto code = postcodeEnd(words, town + 1)) last = *code;
        if (f + 1 < found.size() && found[f + 1].first <= last) continue;
        address.last = last;
    }
}

// "our digital address is K T dash four one two …": a code of letters and digits
// the speaker names as the address is one, with the places after it; not a computer's or a
// mailbox's address.
void readCodesNamedAddress(const std::vector<Word>& words, std::vector<SpokenIdentifier>& found, bool caseless) {
    for (std::size_t f = 0; f < found.size(); ++f) {
        SpokenIdentifier& code = found[f];
        if (code.kind != IdentifierKind::idNumber || code.first < 2) continue;
        std::size_t named = code.first - 1;
        if ((is(words[named], "is") || is(words[named], "was")) && named >= 2) --named;
        if (!is(words[named], "address") || words[named].sentenceEnd || words[named].clauseEnd) continue;
        const std::string_view whose = words[named - 1].plain;
        if (whose == "ip" || whose == "email" || whose == "e-mail" || whose == "mac" || whose == "web" || whose == "mail")
            continue;
        if (shapeOf(words, code.first, code.last + 1).letters == 0) continue;
        code.kind = IdentifierKind::address;
        const std::size_t last = placesAfter(words, code.last, caseless);
        if (f + 1 == found.size() || found[f + 1].first > last) code.last = last;
    }
}

// "R, like river, four four one, no, sorry, R four four two": a code with its letters told by
// words, said again from its first letter after a correction with as many letters and digits, is
// two codes. In the run [first, end), the first stop at `repair`; the last word before the
// correction and the first after it.
std::optional<std::pair<std::size_t, std::size_t>> toldCodeSaidAgain(const std::vector<Word>& words, std::size_t first,
                                                                     std::size_t repair, std::size_t end) {
    bool told = false;
    while (repair < end) {
        if (isLetterOrNumber(words[repair]) || words[repair].piece == Piece::joiner) {
            ++repair;
        } else if (const std::size_t word = letterToldAt(words, repair - 1); word > 0 && word < end) {
            repair = word + 1;
            told = true;
        } else {
            break;
        }
    }
    if (!told || repair >= end) return std::nullopt;
    std::size_t resume = repair;
    while (resume < end && !isLetterOrNumber(words[resume]) && words[resume].piece != Piece::joiner) ++resume;
    if (resume >= end || words[first].plain != words[resume].plain) return std::nullopt;
    const RunShape before = shapeOf(words, first, repair);
    const RunShape again = shapeOf(words, resume, end);
    if (before.digits != again.digits || before.letters != again.letters) return std::nullopt;
    return std::pair{repair - 1, resume};
}

// ---- more shapes of dates of birth, links, mail domains and addresses ----

// "they've got", "the officer wrote": what a record was given, as a verb of its writing.
bool writesDown(const Word& word) {
    return is(word, "got") || is(word, "wrote") || is(word, "put") || is(word, "typed") || is(word, "entered");
}

// "the court file", "the visa": more papers that record a person's details.
bool isPaperOfRecord(const Word& word) {
    return is(word, "sheet") || is(word, "visa") || is(word, "file") || is(word, "licence") || is(word, "license") ||
           isPaperOfManyDates(word);
}

// "her card", "the chart", "the affidavit": papers that bear the dates they were given out,
// renewed, signed or of a stay as often as a birth.
bool isPaperOfManyDates(const Word& word) {
    return is(word, "affidavit") || is(word, "card") || is(word, "chart");
}

// "that's incorrect, it's …": what says the date before was a mistake, as "but" or "sorry" does.
bool saysWrong(const Word& word) { return is(word, "wrong") || is(word, "incorrect") || is(word, "mistake"); }

// A number word a day or a month may be said by: "five", "twelve", "thirty-one".
bool mayBeDayOrMonth(const Word& word) {
    if (word.piece == Piece::digit || word.piece == Piece::teen) return true;
    return saysTwoDigits(word) && (word.plain.starts_with("twenty") || word.plain.starts_with("thirty"));
}

// "nine slash twelve slash sixty-one": a date written with slashes and read out as it stands,
// a number each for day and month and a year of two digits or whole; it has no month's name, so
// a cue must still say whose date it is.
bool slashedDate(const std::vector<Word>& words, const DateShape& date) {
    if (date.month || date.last < date.first + 4 || !saysSlash(words[date.first + 1]) ||
        !saysSlash(words[date.first + 3]) || !mayBeDayOrMonth(words[date.first]) ||
        !mayBeDayOrMonth(words[date.first + 2]))
        return false;
    // Not the tail of a longer run of numbers.
    if (date.first > 0 && (isNumberPiece(words[date.first - 1].piece) || words[date.first - 1].piece == Piece::joiner) &&
        !words[date.first - 1].clauseEnd)
        return false;
    const Word& year = words[date.first + 4];
    return (saysTwoDigits(year) && date.last == date.first + 4) || yearEnd(words, date.first + 4) == date.last;
}

// A date with its day, its month and its year, whole or of two digits: "the ninth of May, seventy".
bool fullDateWithYear(const std::vector<Word>& words, const DateShape& date) {
    if (!date.month || date.numbers < 2) return false;
    const Word& end = words[date.last];
    return saysTwoDigits(end) || (date.last > 0 && yearEnd(words, date.last - 1) == date.last) ||
           yearEnd(words, date.last) == date.last;
}

// "Dad's birthday is …, and mine is the ninth of May, seventy": another person's date of birth
// said right after one, in a clause of the same sentence joined by "and", as what that person's
// is. It is a full date, day, month and year, right after the "is", and the clause opens with
// whose it is ("mine", "my sister").
std::optional<Found> parallelBirthDateAt(const std::vector<Word>& words, std::size_t dated, std::size_t i,
                                         bool caseless) {
    // "…, that's me, and my cousin's is …": a short aside may close the first before the "and".
    std::size_t join = dated + 1;
    while (join < i && join <= dated + 6 && words[join].piece != Piece::and_ && words[join].piece == Piece::other &&
           !words[join].sentenceEnd)
        ++join;
    if (join >= i || words[join].piece != Piece::and_ || i < join + 3 || i > join + 6) return std::nullopt;
    const std::string_view owner = words[join + 1].plain;
    // "me" is "my" in many a speaker's mouth.
    if (!(owner == "mine" || owner == "hers" || owner == "his" || owner == "theirs" || owner == "yours" ||
          owner == "my" || owner == "her" || owner == "their" || owner == "your" || owner == "our" || owner == "me"))
        return std::nullopt;
    // "and my son's …": the "is" joined to whose it is; "and my son Tavi, …": a pause after it.
    const Word& said = words[i - 1];
    const bool joinedIs = said.plain.size() > 3 && said.plain.ends_with("'s") && i > join + 1;
    // Without punctuation, the person's name says where the clause's date begins.
    const bool paused = (said.clauseEnd || (caseless && ownsName(said, nameLists()) && !isPlainWord(said))) &&
                        said.lettersOnly && i > join + 2;
    if (!is(said, "is") && !is(said, "was") && !joinedIs && !paused) return std::nullopt;
    for (std::size_t k = dated; k + 1 < i; ++k) {
        if (words[k].sentenceEnd) return std::nullopt;
        // Whose it is, "my sister" or "my wife Ana's", and nothing that names another date.
        const Word& word = words[k];
        const bool possessive = word.plain.size() > 2 && word.plain.ends_with("'s") && word.piece == Piece::other;
        if (k > join + 1 && ((!word.lettersOnly && !possessive) || isPreposition(word.plain) || is(word, "date") ||
                             namesAnotherDate(word)))
            return std::nullopt;
    }
    const auto date = dateFrom(words, i);
    if (!date) return std::nullopt;
    // "two thousand four, June ninth": the year first; "twenty, six, seventy-one": day,
    // month and year as three numbers.
    const auto year = yearEnd(words, date->first);
    const bool yearFirst = date->month && year && *year + 1 < date->last &&
                           (words[*year].clauseEnd || words[*year + 1].piece == Piece::month);
    const Word& month = words[date->first + 1];
    const bool numbers = !date->month && date->last == date->first + 2 && mayBeDayOrMonth(words[date->first]) &&
                         (month.piece == Piece::digit || (month.piece == Piece::teen && month.plain.size() <= 6 &&
                                                          !month.plain.ends_with("teen"))) &&
                         saysTwoDigits(words[date->last]);
    if (!fullDateWithYear(words, *date) && !yearFirst && !numbers) return std::nullopt;
    return Found{date->first, date->last, IdentifierKind::dateOfBirth};
}

// "…, that's me", "she's, uh, the ninth of May, seventy": a full date said as who somebody is,
// as a person is said to be the day they were born; "it's …" is an event's day.
bool dateSaidOfPerson(const std::vector<Word>& words, const DateShape& date) {
    // "Oh, tenth of March, …": a number said before the day, at a pause or right before its
    // ordinal, is no part of it.
    if (!fullDateWithYear(words, date) || words[date.first].clauseEnd ||
        (isNumberPiece(words[date.first].piece) &&
         (words[date.first + 1].piece == Piece::ordinal || words[date.first + 1].piece == Piece::the)))
        return false;
    const std::size_t after = date.last + 1;
    if (!words[date.last].sentenceEnd && after + 1 < words.size() && is(words[after], "that's")) {
        const std::string_view who = words[after + 1].plain;
        if ((who == "me" || who == "him" || who == "her") &&
            (words[after + 1].clauseEnd || words[after + 1].sentenceEnd || after + 2 == words.size() ||
             words[after + 2].piece == Piece::and_))
            return true;
    }
    // Back over fillers to the person and the "is" joined to it.
    std::size_t k = date.first;
    while (k > 0 && date.first - k < 2 && !words[k - 1].sentenceEnd && namewords::isHesitation(words[k - 1].plain)) --k;
    if (k == 0 || words[k - 1].sentenceEnd) return false;
    const std::string_view verb = words[k - 1].plain;
    return verb == "she's" || verb == "he's" || verb == "i'm";
}

// "the world is all dot com", "some dot com forum": a determiner before a lone ending is the
// sentence's word, said of sites in general; "my dot gov dot au", with a domain of its own after
// it, is a site's name.
bool determinerAsSite(const std::vector<Word>& words, std::size_t i) {
    if (!isDeterminer(words[i].plain) || i + 2 >= words.size() || !domainEndings().contains(words[i + 2].plain))
        return false;
    return words[i + 2].clauseEnd || words[i + 2].sentenceEnd || i + 3 == words.size() ||
           words[i + 3].piece != Piece::dot;
}

// "… dot in it belongs to my aunt", "… dot in that is his": a pronoun or "that" after a country's
// ending that is a word too opens the next clause, where text without punctuation shows no pause.
bool opensNextClause(const Word& word) {
    // "they'll", "we're": the pronoun with its verb joined to it.
    const std::string_view pronoun = beforeApostrophe(word.plain);
    return (isPersonalPronoun(pronoun) && pronoun != "you") || is(word, "that") || is(word, "that's") ||
           is(word, "this") || is(word, "it's");
}

// "I reckon dot org, anyway": a lone word right after its subject is the verb of it, saying the
// ending over, not a site's name.
bool verbAsSite(const std::vector<Word>& words, std::size_t i) {
    return verbOfSubjectAt(words, i) && i + 2 < words.size() && domainEndings().contains(words[i + 2].plain) &&
           (words[i + 2].clauseEnd || words[i + 2].sentenceEnd || i + 3 == words.size() ||
            words[i + 3].piece != Piece::dot);
}

// "shop B four, …", "D block, three one five, …", "four one two, nine Kestrel Parade": the unit
// said before an address that opens with its number, by its word, by its letter and word before a
// pause, or by its own digits before a pause; the address takes it in. "the shop" is a thing.
void addUnitBefore(const std::vector<Word>& words, std::vector<SpokenIdentifier>& found) {
    for (std::size_t f = 0; f < found.size(); ++f) {
        SpokenIdentifier& address = found[f];
        const std::size_t first = address.first;
        if (address.kind != IdentifierKind::address || first < 2 || words[first - 1].sentenceEnd) continue;
        const std::size_t limit = afterPrevious(found, f);
        // "C block, …" taken from its word: its letter goes with it.
        if (isUnitWord(words[first]) && words[first - 1].piece == Piece::letter && !words[first - 1].clauseEnd &&
            !is(words[first - 1], "a") && !is(words[first - 1], "i") && first - 1 >= limit) {
            address.first = first - 1;
            continue;
        }
        if (!isLetterOrNumber(words[first])) continue;
        std::size_t start = first;
        const Word& before = words[first - 1];
        if (isUnitWord(before) && !is(before, "number") && !is(before, "no") && !isDeterminer(words[first - 2].plain) &&
            !words[first - 2].sentenceEnd && (!before.clauseEnd || (words[first - 2].piece == Piece::letter &&
                                                                   words[first - 2].capital && !words[first - 2].clauseEnd)))
            start = before.clauseEnd ? first - 2 : first - 1;
        else if (before.clauseEnd && isNumberPiece(words[first].piece)) {
            // The unit's digits, said one by one: at least two, after a word that is none.
            std::size_t k = first - 1;
            while (k > limit && words[k].piece == Piece::digit && (k == first - 1 || !words[k].clauseEnd)) --k;
            if (words[k].piece != Piece::digit && first - 1 - k >= 2 && !words[k].sentenceEnd &&
                !isNumberPiece(words[k].piece) && words[k].piece != Piece::joiner)
                start = k + 1;
        }
        if (start >= limit) address.first = start;
    }
}

// "at k v l harbour dot org": a domain's name of letters spelled, then a word, without a pause;
// the last word of the name before its "dot", or 0.
std::size_t spelledThenWordsEnd(const std::vector<Word>& words, std::size_t d, std::size_t spelled) {
    if (spelled < d + 1 || spelled + 2 >= words.size() || words[spelled].clauseEnd || words[spelled].sentenceEnd ||
        !isDomainPiece(words[spelled + 1]) || words[spelled + 1].piece == Piece::letter ||
        endsDomainName(words[spelled + 1]))
        return 0;
    const std::size_t last = labelEnd(words, spelled + 1);
    return last + 1 < words.size() && words[last + 1].piece == Piece::dot ? last : 0;
}

// "…, four one seven two, no wait, four one seven three": the postcode an address ends
// in, corrected right after it by as many digits; the address takes the correction in.
void addPostcodeCorrected(const std::vector<Word>& words, std::vector<SpokenIdentifier>& found) {
    for (std::size_t f = 0; f < found.size(); ++f) {
        SpokenIdentifier& address = found[f];
        if (address.kind != IdentifierKind::address || words[address.last].sentenceEnd) continue;
        std::size_t digits = 0;
        while (digits <= address.last - address.first && words[address.last - digits].piece == Piece::digit) ++digits;
        if (digits < 4) continue;
        const std::size_t next = f + 1 < found.size() ? found[f + 1].first : words.size();
        std::size_t k = address.last + 1;
        bool corrected = false;
        while (k < next && k <= address.last + 3 && !words[k - 1].sentenceEnd &&
               (is(words[k], "no") || is(words[k], "wait") || is(words[k], "sorry") ||
                namewords::isHesitation(words[k].plain))) {
            corrected = corrected || !namewords::isHesitation(words[k].plain);
            ++k;
        }
        if (!corrected || k + digits > next || words[k - 1].sentenceEnd) continue;
        bool same = true;
        for (std::size_t q = 0; q < digits && same; ++q)
            same = words[k + q].piece == Piece::digit &&
                   (q + 1 == digits || (!words[k + q].clauseEnd && !words[k + q].sentenceEnd));
        const std::size_t end = k + digits - 1;
        if (same && (end + 1 == words.size() || words[end + 1].piece != Piece::digit)) address.last = end;
    }
}

// "the corner of Dunmore and Keel Street": one of the streets where two meet, from `k`; a street
// with its type, or, where the text has capitals, a street's name alone ("Dunmore"). Its last word.
std::optional<std::size_t> cornerStreetEnd(const std::vector<Word>& words, std::size_t k, bool caseless) {
    if (k >= words.size()) return std::nullopt;
    if (const auto street = streetEnd(words, k, caseless)) return street;
    if (!caseless && words[k].capital && words[k].piece == Piece::other && isNameWord(words[k], caseless)) return k;
    return std::nullopt;
}

// "on the corner of Dunmore and Keel Street, Ashby": where two streets meet, said as the place
// somebody lives or was, and the places after it; from "the", or "corner", to the last of them.
// Two names alone, without a street's type, are streets only where the text has capitals.
std::optional<Found> cornerAddressAt(const std::vector<Word>& words, std::size_t i, bool caseless) {
    if (!is(words[i], "corner") || i + 4 >= words.size() || !is(words[i + 1], "of") || words[i].clauseEnd ||
        words[i + 1].clauseEnd)
        return std::nullopt;
    const auto a = cornerStreetEnd(words, i + 2, caseless);
    if (!a || words[*a].clauseEnd || words[*a].sentenceEnd || *a + 2 >= words.size() ||
        words[*a + 1].piece != Piece::and_ || words[*a + 1].clauseEnd)
        return std::nullopt;
    const auto b = cornerStreetEnd(words, *a + 2, caseless);
    if (!b) return std::nullopt;
    const std::size_t first = i > 0 && is(words[i - 1], "the") && !words[i - 1].clauseEnd ? i - 1 : i;
    return Found{first, placesAfter(words, *b, caseless), IdentifierKind::address};
}

// ---- corrections, told letters and handles around identifiers already read ----

// "no", "nah", "sorry", "wait", "I mean": a word that takes back what was just said.
bool takesBack(const std::vector<Word>& words, std::size_t k) {
    const Word& word = words[k];
    if (is(word, "no") || is(word, "nah") || is(word, "nope") || is(word, "sorry") || is(word, "wait")) return true;
    return is(word, "mean") && k > 0 && is(words[k - 1], "i") && !words[k - 1].clauseEnd;
}

// A pause word or a word taking back what was said, at `k`.
bool repairWord(const std::vector<Word>& words, std::size_t k) {
    return takesBack(words, k) || namewords::isHesitation(words[k].plain) ||
           (is(words[k], "i") && k + 1 < words.size() && is(words[k + 1], "mean") && !words[k].clauseEnd);
}

// From `k` up to `limit`: past the pause words and words taking back what was said, none of
// them ending the sentence; where they stop. `back` is set where one of them took something back.
std::size_t pastRepairs(const std::vector<Word>& words, std::size_t k, std::size_t limit, bool& back) {
    while (k < limit && repairWord(words, k) && !words[k].sentenceEnd) {
        back = back || takesBack(words, k);
        ++k;
    }
    return k;
}

// "M for Mike", "t as in tango", "H, like Harry": a letter told by a word that begins with it,
// the told word at `last`; the letter's index, or `last` + 1 where none ends there. "a" and "i"
// are words first: only "as in", a capital, the same letter said just before or the letter's
// word in the radio alphabet tells them.
std::size_t toldLetterEndingAt(const std::vector<Word>& words, std::size_t last) {
    for (std::size_t back = 2; back <= 3; ++back) {
        if (last < back) break;
        const std::size_t t = last - back;
        const Word& letter = words[t];
        if (letter.piece != Piece::letter || letter.sentenceEnd || words[last - 1].clauseEnd || words[last - 1].sentenceEnd)
            continue;
        const bool asIn = back == 3 && is(words[t + 1], "as") && is(words[t + 2], "in") && !words[t + 1].clauseEnd;
        const bool by = back == 2 && (is(words[t + 1], "for") || is(words[t + 1], "like"));
        if (!asIn && !by) continue;
        // "I like Ivy": the pronoun before a verb, whatever its capital or the word after.
        if (is(letter, "i") && is(words[t + 1], "like")) continue;
        // "alpha", "india": the letter's word in the radio alphabet tells "a" and "i" too.
        if ((is(letter, "a") || is(letter, "i")) && !asIn && !letter.capital &&
            !(t > 0 && words[t - 1].plain == letter.plain && !words[t - 1].sentenceEnd) && !is(words[last], "alpha") &&
            !is(words[last], "india"))
            continue;
        if (tellsLetter(words[last], letter)) return t;
    }
    return last + 1;
}

// "capital P", "small k": a word telling how a spelled letter is written.
bool namesLetterCase(const Word& word) {
    return is(word, "capital") || is(word, "small") || is(word, "big") || is(word, "uppercase") ||
           is(word, "lowercase") || is(word, "upper") || is(word, "lower");
}

// "capital Q, V for Victor, three three …": an ID read from its digits or a later letter takes in
// the letters said before it, each told by its word or by how it is written, up to its first.
void widenCodesByToldLetters(const std::vector<Word>& words, std::vector<SpokenIdentifier>& found) {
    for (std::size_t f = 0; f < found.size(); ++f) {
        SpokenIdentifier& code = found[f];
        if (code.kind != IdentifierKind::idNumber) continue;
        const std::size_t floor = afterPrevious(found, f);
        std::size_t k = code.first;
        while (k > floor && code.first - k < 10 && !words[k - 1].sentenceEnd) {
            if (const std::size_t t = toldLetterEndingAt(words, k - 1); t < k - 1 && t >= floor) {
                k = t;
            } else if (namesLetterCase(words[k - 1]) && words[k].piece == Piece::letter && !words[k - 1].clauseEnd) {
                --k;
            } else if (k - 1 > floor && words[k - 1].piece == Piece::letter && namesLetterCase(words[k - 2]) &&
                       !words[k - 2].clauseEnd && !words[k - 2].sentenceEnd) {
                k -= 2;
            } else {
                break;
            }
        }
        code.first = k;
    }
}

// "D L six two eight three five, version three one two": a licence's number and the version of
// the card it is on, which goes with it.
void widenCodesByVersion(const std::vector<Word>& words, std::vector<SpokenIdentifier>& found) {
    for (std::size_t f = 0; f < found.size(); ++f) {
        SpokenIdentifier& code = found[f];
        const std::size_t v = code.last + 1;
        if (code.kind != IdentifierKind::idNumber || words[code.last].sentenceEnd || v + 1 >= words.size() ||
            !is(words[v], "version") || words[v].clauseEnd || words[v].sentenceEnd || !isNumberPiece(words[v + 1].piece))
            continue;
        // Only a card has a version: "licence", "permit" or "card" said before the number.
        bool card = false;
        for (std::size_t k = code.first; k > afterPrevious(found, f) && code.first - k < 5 && !card; --k) {
            if (words[k - 1].sentenceEnd) break;
            card = is(words[k - 1], "licence") || is(words[k - 1], "license") || is(words[k - 1], "card") ||
                   is(words[k - 1], "permit");
        }
        if (!card) continue;
        const std::size_t end = numberRunEnd(words, v + 1);
        if (end <= v + 1 || (f + 1 < found.size() && found[f + 1].first < end)) continue;
        code.last = end - 1;
    }
}

// "…, four one seven three, no, four one three seven": a number taken back and its last part said
// again right after it, shorter than the whole, is one code with its correction.
void joinCorrectedCodes(const std::vector<Word>& words, std::vector<SpokenIdentifier>& found) {
    const auto numbered = [](IdentifierKind kind) { return kind == IdentifierKind::idNumber || kind == IdentifierKind::phone; };
    for (std::size_t f = 0; f + 1 < found.size(); ++f) {
        SpokenIdentifier& code = found[f];
        const SpokenIdentifier& again = found[f + 1];
        if (!numbered(code.kind) || !numbered(again.kind) || words[code.last].sentenceEnd ||
            again.first <= code.last + 1 || again.first > code.last + 4 ||
            again.last - again.first >= code.last - code.first || !isNumberPiece(words[again.first].piece))
            continue;
        bool back = false;
        if (pastRepairs(words, code.last + 1, again.first, back) != again.first || !back) continue;
        // "K R H, slash, one nine, slash, seven seven two oh, sorry, seven seven two one": a
        // reference in parts between slashes gives its part again as a part of its own.
        bool slashed = false;
        for (std::size_t k = code.first; k <= code.last && !slashed; ++k) slashed = saysSlash(words[k]);
        if (slashed) continue;
        code.last = again.last;
        found.erase(found.begin() + static_cast<std::ptrdiff_t>(f) + 1);
    }
}

// From `first`, back to `floor`: the words of an address's name part said before what was read
// as its start: pieces joined by "dot" or "underscore", a name spelled "I-V-E-S", letters told
// by their words, numbers, and corrections between ("no", "at outlook, no, …"). The first of
// them, or `first` where none is said in such a way that only an address's name part is.
// `sawAt`: an "at" said before a domain, or after a correction that took back a provider.
std::size_t namePartBack(const std::vector<Word>& words, std::size_t first, std::size_t floor, bool& sawAt) {
    std::string letters;
    std::size_t k = first;
    std::size_t start = first;
    bool marked = false;
    sawAt = false;
    const auto joins = [&](const Word& word) {
        return (word.piece == Piece::dot || word.piece == Piece::underscore || isDash(word)) && !word.sentenceEnd;
    };
    const auto piece = [&](std::size_t w) {
        return isLocalPiece(words[w]) && !words[w].sentenceEnd && (!isPlainWord(words[w]) || words[w].piece == Piece::letter);
    };
    while (k > floor && first - k < 24) {
        const Word& word = words[k - 1];
        if (word.sentenceEnd) break;
        if (word.piece == Piece::at && k == first && !word.clauseEnd) {
            --k;
            sawAt = true;
            continue;
        }
        if (const std::size_t t = toldLetterEndingAt(words, k - 1); t < k - 1 && t >= floor) {
            k = start = t;
            marked = true;
            continue;
        }
        // What was read as the start may be the word telling a letter: "t as in [tui …]".
        if (const std::size_t t = toldLetterEndingAt(words, k); k == first && t < k && t >= floor) {
            k = start = t;
            marked = true;
            continue;
        }
        if (spelledLetters(word.plain, letters)) {
            k = start = k - 1;
            marked = true;
            continue;
        }
        if (joins(word)) {
            if (k - 1 > floor && piece(k - 2) && !words[k - 2].clauseEnd) {
                k = start = k - 2;
                marked = true;
                continue;
            }
            // "danjuma, uh, dash, no, underscore …": a joiner taken back by the word after it.
            if (takesBack(words, k)) {
                --k;
                continue;
            }
            break;
        }
        if (isNumberPiece(word.piece) && word.piece != Piece::repeat) {
            k = start = k - 1;
            continue;
        }
        if (repairWord(words, k - 1)) {
            --k;
            continue;
        }
        // "… seventy-six, no, hang on, sixty-seven, at …": the speaker holding on to correct it.
        if (k - 1 > floor && (is(word, "on") && (is(words[k - 2], "hang") || is(words[k - 2], "hold"))) &&
            !words[k - 2].clauseEnd) {
            k -= 2;
            continue;
        }
        // "t vandor underscore …": an initial said before the first piece.
        if (k == start && k + 1 < words.size() && word.piece == Piece::letter && !is(word, "a") && !is(word, "i") &&
            !word.clauseEnd && words[k].lettersOnly && words[k].piece == Piece::other && joins(words[k + 1]) &&
            (k - 1 == floor || words[k - 2].piece != Piece::letter)) {
            start = k - 1;
            marked = true;
            break;
        }
        // "at outlook, no, …": a provider taken back.
        if (k < first && takesBack(words, k) && k - 1 > floor && words[k - 2].piece == Piece::at &&
            isDomainPiece(word) && !words[k - 2].clauseEnd) {
            k -= 2;
            sawAt = true;
            continue;
        }
        // A piece joined to the one before it, or said right before a number.
        if (piece(k - 1) && ((k - 1 > floor && joins(words[k - 2])) ||
                             (k < first && isNumberPiece(words[k].piece) && !word.clauseEnd))) {
            k = start = k - 1;
            continue;
        }
        break;
    }
    return marked ? start : first;
}

bool opensAfterPutRight(const std::vector<Word>& words, std::size_t k);

// From `k` up to `limit`: the words of a speaker putting right what was just said, none ending the
// sentence: pause words, words taking it back ("no", "sorry", "wait, no", "I mean"), "hang on",
// "one second", a short sound said right before one of them or "not" ("oh, sorry", "ayyo, no"),
// and "it's" after them, as the second go is brought in. Where they stop; `back` is set where
// one of them took back or held on.
std::size_t pastPutRight(const std::vector<Word>& words, std::size_t k, std::size_t limit, bool& back) {
    const auto holds = [&](std::size_t w) {
        return w + 1 < limit && !words[w].clauseEnd && (is(words[w], "hang") || is(words[w], "hold")) &&
               is(words[w + 1], "on");
    };
    while (k < limit && !words[k].sentenceEnd) {
        const Word& word = words[k];
        if (breaksOff(word)) {
            ++k;
            continue;
        }
        if (holds(k) || oneMomentAt(words, k)) {
            back = true;
            k += 2;
            continue;
        }
        if (const std::size_t past = pastRepairs(words, k, limit, back); past > k) {
            k = past;
            continue;
        }
        // "oh" is a digit among digits; before a word taking back it is the speaker's sound.
        const bool beforeBack = k + 1 < limit && !words[k + 1].sentenceEnd &&
                                (takesBack(words, k + 1) || holds(k + 1) || is(words[k + 1], "not"));
        const bool sound = is(word, "oh") || (word.lettersOnly && word.piece == Piece::other && word.plain.size() <= 5 &&
                                              !isPlainWord(word) && !isPersonalPronoun(word.plain) &&
                                              !isDeterminer(word.plain) && !isAuxiliaryVerb(word));
        if (beforeBack && sound) {
            ++k;
            continue;
        }
        if (back && (is(word, "it's") || is(word, "its"))) {
            ++k;
            continue;
        }
        break;
    }
    return k;
}

// Addresses and links are one family, phone and ID numbers another: a second go of one may be
// read as the other.
bool sameFamily(IdentifierKind a, IdentifierKind b) {
    const auto net = [](IdentifierKind kind) { return kind == IdentifierKind::email || kind == IdentifierKind::link; };
    const auto numbered = [](IdentifierKind kind) {
        return kind == IdentifierKind::idNumber || kind == IdentifierKind::phone;
    };
    return (net(a) && net(b)) || (numbered(a) && numbered(b));
}

// "T 7 7 2 0 — hang on, T 7 7 2 6", "kel dot moss at kel… sorry, kel dot moss at kelmail dot
// com": an address, link or number broken off (a dash after it, or trailing off) and said again
// after the words putting it right is one identifier from its first go to its last (a third go
// joins on the same way). "…, ayyo, not six-six, six-two, …": "not" before a second go that
// opens with a word of the first takes that part back, pauses written or not. Goes said whole
// one after another, each ended by a pause, are each an identifier of its own; a second go
// brought in by words of its own ("no, hers is …") is another's.
void joinGoesPutRight(const std::vector<Word>& words, std::vector<SpokenIdentifier>& found) {
    for (std::size_t f = 0; f + 1 < found.size(); ++f) {
        SpokenIdentifier& said = found[f];
        const SpokenIdentifier& again = found[f + 1];
        if (!sameFamily(said.kind, again.kind) || words[said.last].sentenceEnd || again.first <= said.last + 1 ||
            again.first > said.last + 7)
            continue;
        bool back = false;
        std::size_t k = pastPutRight(words, said.last + 1, again.first, back);
        bool part = false;
        if (k + 1 == again.first && is(words[k], "not") && !words[k].sentenceEnd) {
            for (std::size_t w = said.first; w <= said.last && !part; ++w) part = words[w].plain == words[again.first].plain;
            k += part ? 1 : 0;
        }
        const bool brokenOff = words[said.last].trailed || breaksOff(words[said.last + 1]);
        if (!(back || part) || k != again.first || !(brokenOff || part)) continue;
        said.last = again.last;
        if (again.kind == IdentifierKind::email) said.kind = IdentifierKind::email;
        found.erase(found.begin() + static_cast<std::ptrdiff_t>(f) + 1);
        --f;
    }
}

// From `k` up to `limit`: digits said one by one, or in hyphened groups of them ("six-two"),
// up to and with the first that a pause follows. Where they stop; `digits` counts their digits.
std::size_t digitsOneByOneFrom(const std::vector<Word>& words, std::size_t k, std::size_t limit, int& digits) {
    while (k < limit && (words[k].piece == Piece::digit || words[k].piece == Piece::repeat ||
                         (words[k].piece == Piece::compound && saysDigitsOneByOne(words[k].plain, 2)))) {
        digits += words[k].digits;
        if (pausesAfter(words, k++)) break;
    }
    return k;
}

// "…, oh three, no, oh two", "…, four, ayyo sorry, five": the last digits of a code taken back and
// said again, fewer than the code's, where what is said of the code ends there (a pause, the end,
// or a word opening what comes next: "… oh two and …"); the code takes them in. "…, sorry, two
// kids" counts some thing and is left. With a remark between ("um, sorry, my pen's dry, six
// four two nine"), the rest said after it goes on for three digits or more.
void widenCodesOverPartPutRight(const std::vector<Word>& words, std::vector<SpokenIdentifier>& found) {
    for (std::size_t f = 0; f < found.size(); ++f) {
        SpokenIdentifier& code = found[f];
        if (code.kind != IdentifierKind::idNumber || words[code.last].sentenceEnd) continue;
        const std::size_t next = f + 1 < found.size() ? found[f + 1].first : words.size();
        bool back = false;
        const std::size_t k = pastPutRight(words, code.last + 1, std::min(next, code.last + 6), back);
        if (!back || k == code.last + 1 || k >= next) continue;
        // A remark of a few words, no number nor sign of an address among them.
        std::size_t rest = k;
        while (rest < next && rest < k + 5 && !isNumberPiece(words[rest].piece) && words[rest].piece != Piece::at &&
               words[rest].piece != Piece::dot && !words[rest].sentenceEnd && !takesBack(words, rest))
            ++rest;
        const bool remark = rest > k;
        if (rest >= next || (remark && !isNumberPiece(words[rest].piece))) continue;
        // The digits said one by one, or in hyphened groups of them: "twenty eighteen" after a
        // remark is a year of the talk, "seven-thirty" a time.
        int digits = 0;
        const std::size_t end = digitsOneByOneFrom(words, rest, std::min(next, rest + 8), digits);
        const int had = shapeOf(words, code.first, code.last + 1).digits;
        if (end == rest || (remark ? digits < 3 : digits >= had)) continue;
        if (!pausesAfter(words, end - 1) && (!opensAfterPutRight(words, end) || words[end].piece == Piece::of)) continue;
        code.last = end - 1;
    }
}

bool saysYes(const Word& word);
std::size_t joinedPiecesBefore(const std::vector<Word>& words, std::size_t start, std::size_t floor);

// "kel dot varro is there an o at the end yes v-a-r-r-o at …", "kel dot varro v-a-r-r-o yeah got
// it at …": where no dashes set the listener's question apart, a name of an address spelled in one
// hyphened word next to a yes, that name said a few words before, right before the spelling or
// before a question of its letters. The address opens at the names joined to the one spelled;
// their first, or `from` (the address's first word, or its "at").
std::size_t answeredSpellingStart(const std::vector<Word>& words, std::size_t from, std::size_t floor) {
    std::string letters;
    std::size_t spelling = from;
    if (spelledLetters(words[from].plain, letters)) {
        if (from <= floor || !saysYes(words[from - 1])) return from;
    } else {
        // The yes after the spelling, perhaps with "that's it" or "got it" after it.
        std::size_t k = from;
        if (k >= floor + 2 && is(words[k - 1], "it") && (is(words[k - 2], "that's") || is(words[k - 2], "got"))) k -= 2;
        if (k < floor + 2 || !saysYes(words[k - 1]) || words[k - 2].sentenceEnd) return from;
        spelling = k - 2;
        if (!spelledLetters(words[spelling].plain, letters)) return from;
    }
    // Between the name and its spelling, nothing, or the question of a letter ("is there an o at
    // the end", "two ls or one") or a first spelling of it: a name said for another reason is
    // none of the address.
    bool ofLetters = false;
    std::string other;
    for (std::size_t w = spelling; w > floor && spelling - w < 10; --w) {
        const Word& name = words[w - 1];
        if (name.sentenceEnd && !name.asked) return from;
        if (name.plain == letters && isLocalPiece(name) && !name.sentenceEnd && (ofLetters || w == spelling))
            return joinedPiecesBefore(words, w - 1, floor);
        ofLetters = ofLetters || name.piece == Piece::letter || spelledLetters(name.plain, other);
    }
    return from;
}

// ---- short links written whole, handles after the at-sign's words, letters spelled with pauses ----

// "at the rate kelvo underscore …": a name on a site follows the at-sign's words that end at
// `last`: a piece, then within two more an underscore joining it on.
bool handleAfterAtPhrase(const std::vector<Word>& words, std::size_t last) {
    const std::size_t d = last + 1;
    if (d >= words.size() || words[last].sentenceEnd || !isLocalPiece(words[d]) || endsDomainName(words[d]) ||
        namewords::isHesitation(words[d].plain))
        return false;
    for (std::size_t k = d + 1; k < words.size() && k <= d + 2; ++k) {
        if (words[k - 1].clauseEnd || words[k - 1].sentenceEnd) return false;
        if (words[k].piece == Piece::underscore) return k + 1 < words.size() && isLocalPiece(words[k + 1]);
        if (!isLocalPiece(words[k])) return false;
    }
    return false;
}

// "bit.ly/kelvo-22", "t.me/kelvogroup": a short host written whole, its labels of letters, digits
// and hyphens joined by dots and the last an ending, with a path after its slash. A host this
// short with no path is as often a stray stop ("e.g", "st.com"), so the path is needed.
bool isWrittenShortLink(std::string_view plain) {
    const std::size_t slash = plain.find('/');
    if (slash == std::string_view::npos || slash + 2 > plain.size() || slash < 4) return false;
    const std::string_view host = plain.substr(0, slash);
    const std::size_t lastDot = host.rfind('.');
    if (lastDot == std::string_view::npos || lastDot == 0 || lastDot + 3 > host.size()) return false;
    const std::string_view ending = host.substr(lastDot + 1);
    if ((!domainEndings().contains(ending) && !isSecondLevelEnding(ending)) || ending == "no") return false;
    // "B.Com/MBA", "B.Tech/M.Tech": one letter before a generic ending is a degree's short form;
    // the one-letter hosts of short links sit under a country's ending ("t.me").
    if (lastDot == 1 && ending.size() > 2) return false;
    bool letter = false;
    for (std::size_t k = 0; k < host.size(); ++k) {
        const char c = host[k];
        if (c == '.') {
            if (k == 0 || host[k - 1] == '.') return false;
            continue;
        }
        if (!isAsciiLower(c) && !isAsciiDigit(c) && c != '-') return false;
        letter = letter || isAsciiLower(c);
    }
    for (const char c : plain.substr(slash + 1))
        if (!isAsciiLower(c) && !isAsciiDigit(c) && c != '-' && c != '_' && c != '/' && c != '.' && c != '@')
            return false;
    return letter;
}

// Short links written whole where nothing else was read.
void addWrittenShortLinks(const std::vector<Word>& words, std::vector<SpokenIdentifier>& found) {
    std::vector<SpokenIdentifier> more;
    std::size_t f = 0;
    for (std::size_t i = 0; i < words.size(); ++i) {
        if (words[i].alnumOnly || !isWrittenShortLink(words[i].plain)) continue;
        while (f < found.size() && found[f].last < i) ++f;
        if (f < found.size() && found[f].first <= i) continue;
        more.push_back({i, i, IdentifierKind::link});
    }
    addInOrder(found, more);
}

// "k, e, l, dot varro at …": an address's name part opened by letters spelled one by one with a
// pause after each, then the joiner before the piece read as its start; the address takes them in.
// Three letters at least, as a list's "a, b" is not.
void widenEmailsToPausedLetters(const std::vector<Word>& words, std::vector<SpokenIdentifier>& found) {
    for (std::size_t f = 0; f < found.size(); ++f) {
        SpokenIdentifier& mail = found[f];
        if (mail.kind != IdentifierKind::email || mail.first < 4) continue;
        const std::size_t floor = afterPrevious(found, f);
        const auto joins = [&](const Word& join) {
            return (join.piece == Piece::dot || join.piece == Piece::underscore || isDash(join)) && !join.clauseEnd &&
                   !join.sentenceEnd;
        };
        const auto letter = [&](std::size_t k) {
            return words[k].piece == Piece::letter && words[k].plain.size() == 1 && !words[k].sentenceEnd;
        };
        // The last letter may have been read as the name part's start already: "…, y, [e, dot …".
        std::size_t start = mail.first;
        std::size_t spelled = 0;
        if (joins(words[start - 1])) --start;
        else if (letter(start) && start < mail.last && joins(words[start + 1])) spelled = 1;
        else continue;
        while (start > floor && letter(start - 1)) {
            --start;
            ++spelled;
        }
        if (spelled < 3 || start >= mail.first || (start > 0 && words[start - 1].piece == Piece::letter)) continue;
        mail.first = start;
    }
}

// "… at kelvo dot org dot fj, yes, org dot fj": an address's last labels said again to confirm
// them, which a link was read over, name no site of their own.
void dropEndingsSaidAgain(const std::vector<Word>& words, std::vector<SpokenIdentifier>& found) {
    for (std::size_t f = 1; f < found.size(); ++f) {
        const SpokenIdentifier& mail = found[f - 1];
        const SpokenIdentifier& link = found[f];
        if (mail.kind != IdentifierKind::email || link.kind != IdentifierKind::link || link.first > mail.last + 3 ||
            link.last - link.first < 2 || mail.last - mail.first < link.last - link.first)
            continue;
        // The link's words from its first ending on, the same as the address's last words.
        std::size_t said = link.first;
        while (said < link.last && !isEndingOrSecondLevel(words[said].plain)) ++said;
        if (said > link.first + 1 || said + 2 > link.last || (said > link.first && !isPlainWord(words[link.first])))
            continue;
        bool same = true;
        for (std::size_t k = 0; k <= link.last - said && same; ++k)
            same = words[said + k].plain == words[mail.last - (link.last - said) + k].plain &&
                   (words[said + k].piece == Piece::dot || isEndingOrSecondLevel(words[said + k].plain));
        for (std::size_t k = mail.last + 1; k < link.first && same; ++k) same = !words[k].sentenceEnd;
        if (!same) continue;
        found.erase(found.begin() + static_cast<std::ptrdiff_t>(f));
        --f;
    }
}

// "… at kelvoclinic dot com, sorry, not kelvo, it's trenbyclinic": a label of the address taken
// back by its name or the name it opens with, and the one meant said after "it's"; the address
// takes them in.
void widenAddressesOverLabelPutRight(const std::vector<Word>& words, std::vector<SpokenIdentifier>& found) {
    for (std::size_t f = 0; f < found.size(); ++f) {
        SpokenIdentifier& mail = found[f];
        if ((mail.kind != IdentifierKind::email && mail.kind != IdentifierKind::link) || words[mail.last].sentenceEnd)
            continue;
        const std::size_t next = f + 1 < found.size() ? found[f + 1].first : words.size();
        bool back = false;
        const std::size_t k = pastRepairs(words, mail.last + 1, std::min(next, mail.last + 4), back);
        if (!back || k + 3 >= next || !is(words[k], "not") || words[k].sentenceEnd || words[k + 1].sentenceEnd ||
            (!is(words[k + 2], "it's") && !is(words[k + 2], "its")) || words[k + 2].clauseEnd ||
            words[k + 2].sentenceEnd)
            continue;
        // The word taken back opens one of the address's, no ordinary word; so is the one meant.
        const std::string_view taken = words[k + 1].plain;
        bool said = false;
        for (std::size_t w = mail.first; w <= mail.last && !said; ++w)
            said = words[w].lettersOnly && !isPlainWord(words[w]) && words[w].plain.starts_with(taken) &&
                   (taken.size() >= 4 || taken == words[w].plain);
        const Word& meant = words[k + 3];
        if (!said || !meant.lettersOnly || meant.piece != Piece::other || isPlainWord(meant) ||
            meant.plain == words[k + 1].plain)
            continue;
        mail.last = k + 3;
    }
}

// The words from the slash at `slash` (a "forward" before it allowed) to `last` are the ones that
// end at `end`, so a path said again.
bool pathSaidAgain(const std::vector<Word>& words, std::size_t slash, std::size_t last, std::size_t first,
                   std::size_t end) {
    if (is(words[slash], "forward") && slash < last) ++slash;
    if (!saysSlash(words[slash]) || slash == last) return false;
    const std::size_t n = last - slash + 1;
    if (end - first + 1 <= n) return false;
    for (std::size_t q = 0; q < n; ++q)
        if (words[slash + q].plain != words[end + 1 - n + q].plain) return false;
    return true;
}

// "… slash visits, forward slash visits": a link's path said again after it, with no host of its
// own, names nothing new; the link read on over it ends before it, and one read over it alone goes.
void dropPathsSaidAgain(const std::vector<Word>& words, std::vector<SpokenIdentifier>& found) {
    for (auto& link : found) {
        if (link.kind != IdentifierKind::link) continue;
        for (std::size_t p = link.first + 2; p < link.last; ++p)
            if (!words[p - 1].sentenceEnd && pathSaidAgain(words, p, link.last, link.first, p - 1)) {
                link.last = p - 1;
                break;
            }
    }
    for (std::size_t f = 1; f < found.size(); ++f) {
        const SpokenIdentifier& before = found[f - 1];
        const SpokenIdentifier& path = found[f];
        if (before.kind != IdentifierKind::link || path.kind != IdentifierKind::link || path.first > before.last + 6)
            continue;
        bool same = pathSaidAgain(words, path.first, path.last, before.first, before.last);
        for (std::size_t k = before.last; k < path.first && same; ++k) same = !words[k].sentenceEnd;
        if (!same) continue;
        found.erase(found.begin() + static_cast<std::ptrdiff_t>(f));
        --f;
    }
}

// "they all finish with dot net dot whatever": a word that stands for a label the speaker does
// not give, said after a "dot", leaves no site named where only endings and plain words come
// before it; the link read over it goes. A link with a name of its own before its first dot
// ("kelvo dot com slash forms dot something") ends before the stand-in.
void dropLinksWithStandInLabel(const std::vector<Word>& words, std::vector<SpokenIdentifier>& found) {
    std::erase_if(found, [&](SpokenIdentifier& link) {
        if (link.kind != IdentifierKind::link) return false;
        for (std::size_t k = link.first + 1; k <= link.last; ++k)
            if (words[k - 1].piece == Piece::dot &&
                (is(words[k], "something") || is(words[k], "whatever") || is(words[k], "whatsit"))) {
                // The label right before the first dot, or the word before it where the label is
                // shaped like an ending ("bayvale health dot org").
                std::size_t dot = link.first;
                while (dot < k && words[dot].piece != Piece::dot) ++dot;
                std::size_t label = dot > link.first ? dot - 1 : dot;
                if (label > link.first && isEndingOrSecondLevel(words[label].plain)) --label;
                const bool named = label < dot && words[label].lettersOnly && !isPlainWord(words[label]) &&
                                   !isEndingOrSecondLevel(words[label].plain);
                if (!named || k < link.first + 3) return true;
                link.last = k - 2;
                return false;
            }
        return false;
    });
}

// "… slash kelvo dash visa dash only", "… dot org slash visits no www": a note after a link of how
// it is written ("only" after a joiner, "no" before the web's letters), which a link read without
// pauses went on over; the link ends before it.
void endLinksBeforeWritingNotes(const std::vector<Word>& words, std::vector<SpokenIdentifier>& found) {
    for (auto& link : found) {
        if (link.kind != IdentifierKind::link || link.last < link.first + 3) continue;
        for (std::size_t k = link.first + 2; k <= link.last; ++k) {
            const bool only = k == link.last && is(words[k], "only") &&
                              (words[k - 1].piece == Piece::joiner || words[k - 1].piece == Piece::underscore);
            const bool noWeb = is(words[k - 1], "no") && (is(words[k], "www") || is(words[k], "w"));
            if (only || noWeb) {
                link.last = k - 2;
                break;
            }
        }
    }
}

// "… slash b k r itself": a reflexive pronoun after a link stresses what was said; no page is
// named by one, so a link read on over it ends before it.
void endLinksBeforeReflexive(const std::vector<Word>& words, std::vector<SpokenIdentifier>& found) {
    static const std::unordered_set<std::string_view> reflexives = {
        "itself", "myself", "yourself", "himself", "herself", "ourselves", "yourselves", "themselves"};
    for (auto& link : found)
        if (link.kind == IdentifierKind::link && link.last > link.first + 2 && reflexives.contains(words[link.last].plain))
            --link.last;
}

// ---- mail, links, phones and birth dates read out over a bad line ----

// A verb of getting in touch ("ask", "ring") or one telling what to do on a page ("enter",
// "fill"): after a link's words, the sentence going on.
bool asksOrTellsToDo(const Word& word) {
    static const std::unordered_set<std::string_view> verbs = {
        "ask",   "tell", "call", "ring", "phone",  "text",   "email",  "message", "contact", "reach",
        "enter", "type", "fill", "put",  "select", "choose", "upload", "pay",     "tap",     "press"};
    return verbs.contains(word.plain);
}

// "kel, that's k-e-l", "kel, like k-e-l", "kel, spelled k-e-l": the words that may lead from a
// name to its spelling, ending at `k`; the first of them, or `k` + 1 where none is said.
std::size_t spellingLeadEndingAt(const std::vector<Word>& words, std::size_t k, std::size_t floor) {
    const Word& word = words[k];
    if (is(word, "that's") || is(word, "like") || is(word, "spelled") || is(word, "spelt")) return k;
    if (is(word, "is") && k > floor && is(words[k - 1], "that") && !words[k - 1].clauseEnd) return k - 1;
    return k + 1;
}

// From `start`, back to `floor`: the names joined to it by "dot", "underscore" or a dash said
// before it ("pim hyphen arlo"), none of them a word of the sentence; the first of them.
std::size_t joinedPiecesBefore(const std::vector<Word>& words, std::size_t start, std::size_t floor) {
    while (start >= floor + 2 && start - 1 < words.size()) {
        const Word& join = words[start - 1];
        const Word& piece = words[start - 2];
        if (!(join.piece == Piece::dot || join.piece == Piece::underscore || isDash(join)) || join.clauseEnd ||
            join.sentenceEnd || piece.clauseEnd || piece.sentenceEnd || !isLocalPiece(piece) || isPlainWord(piece))
            break;
        start -= 2;
    }
    return start;
}

// "kel dot varro, that's v-a-r-r-o": names of an address said before its "at", perhaps a word leading
// to the spelling, and the letters of one of them spelled right after in one hyphened word, which
// ends right before `end`. The first of the names, or `end` where no such spelling ends there. A
// spelling cut off ("V-A-R…", or one a dash breaks off) spells a name's start. Letters said one
// by one after a name read as its initials, and are left to the name.
std::size_t nameSpelledBefore(const std::vector<Word>& words, std::size_t end, std::size_t floor) {
    if (end < floor + 2 || end > words.size()) return end;
    std::string letters;
    if (!spelledLetters(words[end - 1].plain, letters)) return end;
    std::size_t said = end - 2;
    if (const std::size_t lead = spellingLeadEndingAt(words, said, floor); lead <= said) {
        if (lead <= floor) return end;
        said = lead - 1;
    }
    const bool cut = words[end - 1].trailed || (end < words.size() && breaksOff(words[end]));
    const std::size_t first = joinedPiecesBefore(words, said, floor);
    for (std::size_t k = first; k <= said; k += 2) {
        const Word& name = words[k];
        if (name.lettersOnly && !name.sentenceEnd && name.plain.size() >= 3 &&
            (name.plain == letters || (cut && letters.size() >= 3 && name.plain.starts_with(letters))))
            return first;
    }
    return end;
}

// "M for Mike", "t as in tango": a letter told by its word ending right before `end`; the
// letter's index, or `end`.
std::size_t toldLetterBefore(const std::vector<Word>& words, std::size_t end, std::size_t floor) {
    if (end == 0 || end <= floor) return end;
    const std::size_t t = toldLetterEndingAt(words, end - 1);
    return t < end - 1 && t >= floor ? t : end;
}

// "tavi, t-a-v-i, morrow, m-o-r-r-o-w, six two at …", "t as in tango, a, v, i, dot …": an
// address whose names before "at" are each said and then spelled, or whose first letter is told
// by its word; what was read as its start, at `first`, a spelling or a letter after them. The
// first name said, or `first`.
std::size_t spelledNamesStart(const std::vector<Word>& words, std::size_t first, std::size_t floor) {
    // The address opens with the spelling, or right after one.
    std::size_t said = nameSpelledBefore(words, first + 1, floor);
    if (said > first) said = nameSpelledBefore(words, first, floor);
    if (said >= first) said = toldLetterBefore(words, first, floor);
    std::size_t start = first;
    while (said < start) {
        start = said;
        said = nameSpelledBefore(words, start, floor);
    }
    return start;
}

// "— was that seven? —": the listener's question between two dashes, the second at `close`, said
// in one go, a stop only at its end; the first dash's index, or `close` where none opens it.
std::size_t questionOpenBefore(const std::vector<Word>& words, std::size_t close, std::size_t floor) {
    std::size_t open = close;
    while (open > floor && close - open < 9 && !breaksOff(words[open - 1])) --open;
    if (open <= floor || open == close || !breaksOff(words[open - 1])) return close;
    --open;
    for (std::size_t q = open + 1; q + 1 < close; ++q)
        if (words[q].sentenceEnd) return close;
    return open;
}

// "yes", "yeah", "mm": a word saying the listener heard right.
bool saysYes(const Word& word) {
    return is(word, "yes") || is(word, "yeah") || is(word, "yep") || is(word, "yup") || is(word, "correct") ||
           is(word, "exactly") || is(word, "right") || is(word, "mm") || is(word, "mhm") || is(word, "uh-huh") ||
           is(word, "aye");
}

// "rua dot kelpie — K-E-L-P-I-E? — yep, got it, at …", "rua — and then? — dot kelpie at …": the
// listener's question put between dashes inside the names of an address, answered by a yes a few
// words before what was read as the address's start at `first`, or by the address going on right
// after the dash. The address's first word before the question, or `first`.
std::size_t askedOverStart(const std::vector<Word>& words, std::size_t first, std::size_t floor) {
    std::size_t close = first;
    if (first > floor && breaksOff(words[first - 1]) &&
        (words[first].piece == Piece::at || words[first].piece == Piece::dot ||
         words[first].piece == Piece::underscore)) {
        close = first - 1;
    } else {
        // A name right after the yes opens an address said whole, and the question was of
        // something else: "Tavi — did he ring? — yes, tavi at …".
        std::string letters;
        if (first > floor && saysYes(words[first - 1]) && isLocalPiece(words[first]) &&
            !spelledLetters(words[first].plain, letters))
            return first;
        // The yes, perhaps the address's own first word: "— yeah, dot kelpie at …".
        std::size_t yes = saysYes(words[first]) ? first + 1 : first;
        while (yes > floor && first - yes < 4 && !saysYes(words[yes - 1])) {
            if (words[yes - 1].sentenceEnd || breaksOff(words[yes - 1])) return first;
            --yes;
        }
        if (yes <= floor + 2 || !saysYes(words[yes - 1]) || !breaksOff(words[yes - 2])) return first;
        close = yes - 2;
    }
    const std::size_t open = questionOpenBefore(words, close, floor);
    if (open == close || open == floor) return first;
    if (const std::size_t spelled = nameSpelledBefore(words, open, floor); spelled < open) return spelled;
    const Word& piece = words[open - 1];
    if (!isLocalPiece(piece) || isPlainWord(piece) || piece.sentenceEnd) return first;
    return joinedPiecesBefore(words, open - 1, floor);
}

// Addresses whose names before "at" were said over a bad line: each spelled after it, or a question
// of the listener's answered inside it. A link read right after "at" is the domain of such an
// address.
void widenEmailsOverSpellingsAndQuestions(const std::vector<Word>& words, std::vector<SpokenIdentifier>& found) {
    for (std::size_t f = 0; f < found.size(); ++f) {
        SpokenIdentifier& mail = found[f];
        // "at, um, kelmail dot com": a filler between the sign and the domain.
        std::size_t at = mail.first > 0 ? mail.first - 1 : 0;
        if (at > 0 && namewords::isHesitation(words[at].plain) && !words[at].sentenceEnd) --at;
        const bool afterAt = mail.first > 0 && words[at].piece == Piece::at && !words[at].sentenceEnd;
        if (mail.kind != IdentifierKind::email && !(mail.kind == IdentifierKind::link && afterAt)) continue;
        const std::size_t floor = afterPrevious(found, f);
        const std::size_t from = mail.kind == IdentifierKind::link ? at : mail.first;
        if (from < floor) continue;
        std::size_t start = askedOverStart(words, from, floor);
        start = spelledNamesStart(words, start, floor);
        if (start >= from) start = answeredSpellingStart(words, from, floor);
        if (start >= from) continue;
        mail.first = start;
        mail.kind = IdentifierKind::email;
    }
}

// "… at kelmail dot com, no, sorry, at tarnpost dot net", "…, no, not kelmail, at …": the domain
// of an address taken back and another said after "at" alone, read as one of its own: the address
// takes it in, the domain put right.
void joinDomainsPutRight(const std::vector<Word>& words, std::vector<SpokenIdentifier>& found) {
    for (std::size_t f = 0; f + 1 < found.size(); ++f) {
        SpokenIdentifier& mail = found[f];
        const SpokenIdentifier& domain = found[f + 1];
        if (mail.kind != IdentifierKind::email || (domain.kind != IdentifierKind::link && domain.kind != IdentifierKind::email) ||
            words[mail.last].sentenceEnd || domain.first > mail.last + 7)
            continue;
        bool back = false;
        std::size_t k = pastRepairs(words, mail.last + 1, domain.last, back);
        // "not kelmail": the domain taken back by its name.
        if (is(words[k], "not") && k + 2 < domain.last && isDomainPiece(words[k + 1]) && !words[k].sentenceEnd &&
            !words[k + 1].sentenceEnd) {
            back = true;
            k = pastRepairs(words, k + 2, domain.last, back);
        }
        if (!back || k >= domain.last || words[k].piece != Piece::at || words[k].sentenceEnd || domain.first > k + 1)
            continue;
        // "…, no, at kelvo dot org you fill the form": where the speaker's pauses are written, a
        // pronoun, a determiner or a verb's form right after the domain, no pause between, is a
        // sentence going on about the site, no address put right.
        if (const std::size_t after = domain.last + 1; words[mail.last].clauseEnd && !pausesAfter(words, domain.last) &&
            (isPersonalPronoun(words[after].plain) || isDeterminer(words[after].plain) || isAuxiliaryVerb(words[after])))
            continue;
        // The address said had its domain after "at" too.
        bool at = false;
        for (std::size_t w = mail.first; w <= mail.last && !at; ++w) at = words[w].piece == Piece::at;
        if (!at) continue;
        mail.last = domain.last;
        found.erase(found.begin() + static_cast<std::ptrdiff_t>(f + 1));
    }
}

// "said", "reckons", "knows": a verb of saying or knowing, telling who gave the link.
bool saysOrKnows(const Word& word) {
    static const std::unordered_set<std::string_view> verbs = {
        "say", "says", "said", "told", "reckon", "reckons", "reckoned", "think", "thinks", "thought",
        "know", "knows", "knew", "reads", "wrote", "sent", "gave"};
    return verbs.contains(word.plain);
}

// "w w w dot, ehm, kelvo tours and travel dot com": after the web's letters and a pause, the words
// up to a domain read are all the site's name, "and", "of" or "with" inside it; the link takes
// them and the letters in. A pronoun, a verb or a title among them is the sentence going on.
void widenLinksToWebAcrossPause(const std::vector<Word>& words, std::vector<SpokenIdentifier>& found) {
    for (std::size_t f = 0; f < found.size(); ++f) {
        SpokenIdentifier& link = found[f];
        if (link.kind != IdentifierKind::link) continue;
        const std::size_t floor = afterPrevious(found, f);
        std::size_t k = link.first;
        while (k > floor && link.first - k < 5) {
            const Word& word = words[k - 1];
            const bool joins = is(word, "and") || is(word, "of") || is(word, "with");
            if (!word.lettersOnly || word.clauseEnd || word.sentenceEnd || word.piece == Piece::dot ||
                isPersonalPronoun(word.plain) || isObjectPronoun(word.plain) || isAuxiliaryVerb(word) ||
                namewords::isTitleWord(word.plain) || asksOrTellsToDo(word) ||
                saysOrKnows(word) || (endsDomainName(word) && !joins))
                break;
            --k;
        }
        // The name opens with no word that joins: "w w w dot and …" says no site.
        if (k < link.first && (is(words[k], "and") || is(words[k], "of") || is(words[k], "with"))) continue;
        // The pause: a short sound between the "dot" and the name ("dot, um, …", "dot em …").
        std::size_t dot = k;
        if (dot > floor + 1 && words[dot - 1].piece != Piece::dot && words[dot - 1].lettersOnly &&
            (isFiller(words[dot - 1].plain) || (words[dot - 1].plain.size() <= 3 && !isPlainWord(words[dot - 1]))) &&
            !words[dot - 1].sentenceEnd)
            --dot;
        if (dot <= floor + 1 || words[dot - 1].piece != Piece::dot || words[dot - 1].sentenceEnd) continue;
        // "w w w, um, dot …": a filler before the "dot" too.
        std::size_t letters = dot - 1;
        if (letters > floor + 1 && isFiller(words[letters - 1].plain) && !words[letters - 1].sentenceEnd) --letters;
        // Only the web's letters open such a name ("h t t p" names the scheme alone), and with no
        // pause at all the link's own reading takes them in.
        if (dot == k && k == link.first && letters + 1 == dot) continue;
        std::size_t web = words.size();
        if (letters >= 1 && is(words[letters - 1], "www")) web = letters - 1;
        else if (letters >= 3 && is(words[letters - 1], "w") && is(words[letters - 2], "w") && is(words[letters - 3], "w"))
            web = letters - 3;
        if (web >= link.first || web < floor) continue;
        for (std::size_t w = web; w + 1 < letters; ++w)
            if (words[w].clauseEnd || words[w].sentenceEnd) web = words.size();
        if (web < link.first && !words[letters - 1].sentenceEnd) link.first = web;
    }
}

bool goesOnPageName(const Word& word);

// "… dot org slash, oi, rentals slash forms": a short sound of the speaker's own said between pauses
// right after a link's slash, no word of the sentence, holds the path on; the link takes in the
// page's words after it.
void widenLinksOverPausedPath(const std::vector<Word>& words, std::vector<SpokenIdentifier>& found, bool caseless) {
    for (std::size_t f = 0; f < found.size(); ++f) {
        SpokenIdentifier& link = found[f];
        if (link.kind != IdentifierKind::link || link.last < link.first + 2) continue;
        const std::size_t next = f + 1 < found.size() ? found[f + 1].first : words.size();
        const std::size_t s = saysSlash(words[link.last]) ? link.last + 1 : link.last;
        if (s + 1 >= next || !saysSlash(words[s - 1]) || !words[s - 1].clauseEnd || words[s - 1].sentenceEnd) continue;
        const Word& sound = words[s];
        if (!sound.clauseEnd || sound.sentenceEnd || !sound.lettersOnly ||
            !(isFiller(sound.plain) || (sound.plain.size() <= 3 && !isPlainWord(sound))) ||
            !isDomainPiece(words[s + 1]) || !goesOnPageName(words[s + 1]) || isPlainWord(words[s + 1]))
            continue;
        // The page's word ends at a pause or goes on by a slash or a dot: "slash, um, tavi knows
        // the rest" names somebody.
        if (const std::size_t on = s + 2; !pausesAfter(words, s + 1) && on < words.size() && !saysSlash(words[on]) &&
                                           words[on].piece != Piece::dot)
            continue;
        link.last = std::min(pathEnd(words, s + 1, !caseless), next - 1);
    }
}

// "— and the flat? —", "— how old is she? —": the listener's question opened at the dash at
// `open` by a word that joins or asks anew moves the talk on; no number is asked over by it.
bool questionMovesOn(const std::vector<Word>& words, std::size_t open) {
    if (open + 1 >= words.size()) return false;
    const Word& word = words[open + 1];
    return is(word, "and") || is(word, "or") || is(word, "how") || is(word, "when") || is(word, "where") ||
           is(word, "who") || is(word, "whose") || is(word, "why") || is(word, "which");
}

// "… — got it? — yeah, …": the listener's question between dashes right after the word at
// `last`, and the answer, perhaps opened by a yes, before `next`; the answer's first word after
// the yes, or 0 where no question is put there.
std::size_t answerAfterQuestion(const std::vector<Word>& words, std::size_t last, std::size_t next) {
    const std::size_t open = last + 1;
    if (open + 3 >= next || !breaksOff(words[open]) || words[last].sentenceEnd) return 0;
    std::size_t shut = open + 1;
    while (shut < next && shut < open + 10 && !breaksOff(words[shut])) ++shut;
    if (shut >= next || !breaksOff(words[shut]) || questionOpenBefore(words, shut, last) != open ||
        questionMovesOn(words, open))
        return 0;
    std::size_t answer = shut + 1;
    if (answer < next && saysYes(words[answer])) ++answer;
    return answer < next ? answer : 0;
}

// "kelvo dot org — slash what? — slash forms": a link's path said after the listener's question
// about it, from its slash; the link takes it in.
void widenLinksOverQuestion(const std::vector<Word>& words, std::vector<SpokenIdentifier>& found, bool caseless) {
    for (std::size_t f = 0; f < found.size(); ++f) {
        SpokenIdentifier& link = found[f];
        if (link.kind != IdentifierKind::link) continue;
        const std::size_t next = f + 1 < found.size() ? found[f + 1].first : words.size();
        const std::size_t slash = answerAfterQuestion(words, link.last, next);
        if (slash == 0 || slash + 1 >= next || !saysSlash(words[slash]) || words[slash].sentenceEnd ||
            !isDomainPiece(words[slash + 1]))
            continue;
        link.last = std::min(pathEnd(words, slash - 1, !caseless), next - 1);
    }
}

// "six two, oh four": words from `first` up to `end`, at least one, all numbers and none a
// "hundred" or a "thousand", as the digits of a phone are said.
bool saysDialledDigits(const std::vector<Word>& words, std::size_t first, std::size_t end) {
    for (std::size_t k = first; k < end; ++k)
        if (!isNumberPiece(words[k].piece) || words[k].piece == Piece::hundred || words[k].piece == Piece::thousand)
            return false;
    return end > first;
}

// "oh three eight, five one six — got it? — yeah, two two seven nine": a phone number split by
// the listener's question between dashes, the answer perhaps opened by a yes; the phone read on
// one side takes in the digits said on the other.
void joinPhonesAskedOver(const std::vector<Word>& words, std::vector<SpokenIdentifier>& found) {
    for (std::size_t f = 0; f < found.size(); ++f) {
        SpokenIdentifier& phone = found[f];
        if (phone.kind != IdentifierKind::phone) continue;
        const std::size_t floor = afterPrevious(found, f);
        // Digits before the question.
        std::size_t close = phone.first;
        if (close > floor && saysYes(words[close - 1])) --close;
        if (close > floor + 1 && breaksOff(words[close - 1])) {
            const std::size_t open = questionOpenBefore(words, close - 1, floor);
            std::size_t start = open;
            while (start > floor && isNumberPiece(words[start - 1].piece) && !words[start - 1].sentenceEnd) --start;
            if (open < close - 1 && !questionMovesOn(words, open) && saysDialledDigits(words, start, open) && open - start >= 2)
                phone.first = start;
        }
        // Digits after it.
        const std::size_t next = f + 1 < found.size() ? found[f + 1].first : words.size();
        const std::size_t answer = answerAfterQuestion(words, phone.last, next);
        if (answer == 0) continue;
        const std::size_t end = numberRunEnd(words, answer);
        if (end > answer + 1 && end <= next && saysDialledDigits(words, answer, end)) phone.last = end - 1;
    }
}

// "the ninth — sorry, the ninth? — yes, the ninth of March, eighty": a date of birth asked over
// by the listener between dashes, and said whole after the yes that answers; the date read up to
// the question takes in the answer.
void joinBirthDatesAskedOver(const std::vector<Word>& words, std::vector<SpokenIdentifier>& found) {
    for (std::size_t f = 0; f < found.size(); ++f) {
        SpokenIdentifier& date = found[f];
        if (date.kind != IdentifierKind::dateOfBirth) continue;
        const std::size_t next = f + 1 < found.size() ? found[f + 1].first : words.size();
        // The closing dash right after the date or a word or two on, the opening one inside it
        // or after it.
        std::size_t shut = date.last + 1;
        while (shut < next && shut < date.last + 4 && !breaksOff(words[shut])) ++shut;
        if (shut + 2 >= next || !breaksOff(words[shut]) || !saysYes(words[shut + 1])) continue;
        const std::size_t open = questionOpenBefore(words, shut, date.first);
        if (open == shut || open <= date.first) continue;
        const auto answer = dateFrom(words, shut + 2);
        if (!answer || answer->first != shut + 2 || answer->last >= next ||
            !(answer->month || answer->numbers >= 3))
            continue;
        date.last = answer->last;
    }
}

// "plus, um, six one, …": the sign of a country's code, a filler after it, before a phone read
// from its digits; the phone takes both in.
void widenPhonesToPausedPlus(const std::vector<Word>& words, std::vector<SpokenIdentifier>& found) {
    for (std::size_t f = 0; f < found.size(); ++f) {
        SpokenIdentifier& phone = found[f];
        const std::size_t first = phone.first;
        if (phone.kind != IdentifierKind::phone || first < afterPrevious(found, f) + 2 ||
            !isFiller(words[first - 1].plain) || words[first - 2].piece != Piece::plus || words[first - 1].sentenceEnd ||
            words[first - 2].sentenceEnd)
            continue;
        phone.first = first - 2;
    }
}

// "six oh six, two eight eight two, …, extension two two six": a number of digits alone
// read as a code, with an extension after it, is a phone dialled with it.
void phonesByExtension(const std::vector<Word>& words, std::vector<SpokenIdentifier>& found) {
    for (std::size_t f = 0; f < found.size(); ++f) {
        SpokenIdentifier& code = found[f];
        if (code.kind != IdentifierKind::idNumber) continue;
        const std::size_t end = saysDialledDigits(words, code.first, code.last + 1) ? extensionEnd(words, code.last) : code.last;
        if (end <= code.last || (f + 1 < found.size() && found[f + 1].first <= end)) continue;
        // "…, extension two was granted", "extension three months": an extension of one digit, or
        // one a verb's form or a unit follows, is a permit's, no line's.
        std::size_t said = 0;
        for (std::size_t k = code.last + 1; k <= end; ++k) said += isNumberPiece(words[k].piece) ? 1 : 0;
        if (said < 2 || (end + 1 < words.size() && (isAuxiliaryVerb(words[end + 1]) || isMeasure(words[end + 1]))))
            continue;
        code.kind = IdentifierKind::phone;
    }
}

// "email help at kiwi home trust dot org": after a word of mail, a name part, "at", and a domain
// whose name is of several words, the last of which was read as the link; the name part's index,
// or `first`.
std::size_t mailedDomainStart(const std::vector<Word>& words, std::size_t first, std::size_t floor) {
    std::size_t at = first;
    while (at > floor && first - at < 4 && words[at - 1].lettersOnly && words[at - 1].piece == Piece::other &&
           !words[at - 1].clauseEnd && !words[at - 1].sentenceEnd)
        --at;
    if (at == first || at < floor + 3 || words[at - 1].piece != Piece::at || words[at - 1].clauseEnd) return first;
    const std::size_t name = at - 2;
    if (!isLocalPiece(words[name]) || isPlainWord(words[name]) || words[name].clauseEnd || words[name].sentenceEnd ||
        !speaksOfMail(words[name - 1].plain))
        return first;
    return name;
}

// "rosa dot vane, V-A-N-E, seventy at …", "T as in Tara, tolley at …", "kai underscore lo, no,
// kai dot lo at …": an address's name part said in more than one go takes in the words before
// what was read as its start. A link read right after "at" is the domain of such an address.
void widenNameParts(const std::vector<Word>& words, std::vector<SpokenIdentifier>& found) {
    for (std::size_t f = 0; f < found.size(); ++f) {
        SpokenIdentifier& mail = found[f];
        if (mail.kind != IdentifierKind::email && mail.kind != IdentifierKind::link) continue;
        const std::size_t floor = afterPrevious(found, f);
        if (mail.kind == IdentifierKind::link)
            if (const std::size_t start = mailedDomainStart(words, mail.first, floor); start < mail.first) {
                mail.first = start;
                mail.kind = IdentifierKind::email;
                continue;
            }
        bool sawAt = false;
        const std::size_t start = namePartBack(words, mail.first, floor, sawAt);
        if (start >= mail.first || (mail.kind == IdentifierKind::link && !sawAt)) continue;
        mail.first = start;
        mail.kind = IdentifierKind::email;
    }
}

// "instagram", "handle", "account": a word that says a name on a site follows.
bool speaksOfHandle(const Word& word) {
    static const std::unordered_set<std::string_view> words = {
        "handle",    "handle's",  "account",  "account's", "username", "username's", "profile", "profile's",
        "instagram", "insta",     "ig",       "tiktok",    "twitter",  "snapchat",   "snap",    "facebook",
        "threads",   "youtube",   "telegram", "id",        "page",     "page's"};
    return words.contains(word.plain);
}

// "at kai underscore lo two k", "at tolla dot kingz": a name on a site said after "at", pieces
// joined by "underscore" or "dot" with no ending of a domain; a dot alone tells one only after
// a word of handles in the sentence. The last word, or none.
std::optional<std::size_t> handleEnd(const std::vector<Word>& words, std::size_t at, bool caseless) {
    std::size_t k = at + 1;
    if (k + 2 >= words.size() || words[at].clauseEnd || !isLocalPiece(words[k])) return std::nullopt;
    // "my page is at la luna underscore de sol": after a word of handles, a piece may be said as
    // two words.
    const auto cuedBefore = [&] {
        for (std::size_t b = at; b > 0 && at - b < 8 && !words[b - 1].sentenceEnd; --b)
            if (speaksOfHandle(words[b - 1])) return true;
        return false;
    };
    const std::size_t lead = k;
    if (k + 3 < words.size() && words[k + 2].piece == Piece::underscore && !words[k].clauseEnd && words[k].lettersOnly &&
        isLocalPiece(words[k + 1]) && !words[k + 1].clauseEnd && cuedBefore())
        ++k;
    bool underscore = false;
    bool dotted = false;
    std::size_t joins = 0;
    while (k + 2 < words.size() && !words[k].clauseEnd && !words[k].sentenceEnd &&
           (words[k + 1].piece == Piece::underscore || words[k + 1].piece == Piece::dot) && !words[k + 1].clauseEnd &&
           !words[k + 1].sentenceEnd && isLocalPiece(words[k + 2])) {
        if (words[k + 1].piece == Piece::dot) {
            if (isEndingOrSecondLevel(words[k + 2].plain)) return std::nullopt;
            dotted = true;
        } else {
            underscore = true;
        }
        ++joins;
        k += 2;
    }
    if (!underscore && !dotted) return std::nullopt;
    // "at least underscore that it…": a last piece that opens a noun phrase ("that", "the",
    // "my") goes on with the sentence; talk joined by a slip of "underscore" is no handle.
    if (isDeterminer(words[k].plain) && !words[k].clauseEnd && !words[k].sentenceEnd && k + 1 < words.size())
        return std::nullopt;
    // "at kofi underscore mensah": names alone joined by underscores are the person's own name,
    // which the name reader reads; a number or an ordinary word among them makes a site's name,
    // and so do a last piece that is no name ("… underscore official") or a piece said as two words.
    bool named = false;
    // "his handle is at …": the handle named as such right before it.
    const bool handleNamed = at >= 2 && (is(words[at - 1], "is") || is(words[at - 1], "was")) &&
                             (is(words[at - 2], "handle") || is(words[at - 2], "username") || is(words[at - 2], "id"));
    bool other = k > lead + 2 * joins || handleNamed ||
                 (joins >= 2 && words[k].lettersOnly && !ownsName(words[k], nameLists()) && !isPlainWord(words[k]));
    for (std::size_t w = lead; w <= k; w += w == lead && k > lead + 2 * joins ? 1 : 2) {
        if (isNumberPiece(words[w].piece) || isPlainWord(words[w])) other = true;
        else if (words[w].lettersOnly && ownsName(words[w], nameLists())) named = true;
    }
    // "… underscore de sol,": the last piece's second word, up to the pause (or, where none is
    // written, before a word that goes on with the sentence).
    if (underscore && k + 1 < words.size() && !words[k].clauseEnd && !words[k].sentenceEnd &&
        words[k + 1].lettersOnly && words[k + 1].piece == Piece::other && !isPlainWord(words[k + 1]) &&
        !namewords::isHesitation(words[k + 1].plain) && cuedBefore()) {
        const std::size_t after = k + 2;
        const bool closes = caseless ? after >= words.size() || words[after].piece == Piece::and_ ||
                                           isPlainWord(words[after]) || isPreposition(words[after].plain)
                                     : words[k + 1].clauseEnd || words[k + 1].sentenceEnd || after >= words.size();
        if (closes) {
            ++k;
            other = true;
        }
    }
    // "two k four": letters and numbers said on after the last piece.
    while (k + 1 < words.size() && !words[k].clauseEnd && !words[k].sentenceEnd && isLetterOrNumber(words[k + 1]) &&
           !is(words[k + 1], "a") && !is(words[k + 1], "i") && k < at + 16)
        ++k;
    for (std::size_t w = at + 1; w <= k; ++w) other = other || isNumberPiece(words[w].piece);
    // "at kofi underscore mensah on Insta": names alone are a handle where the site is named after.
    if (!dotted && named && !other && !siteNamedAfter(words, at, k)) return std::nullopt;
    if (underscore) return k;
    for (std::size_t b = at; b > 0 && at - b < 12 && !words[b - 1].sentenceEnd; --b)
        if (speaksOfHandle(words[b - 1])) return k;
    return std::nullopt;
}

bool goesOnPageName(const Word& word);

// A word the lists know as a person's name, whether or not a place has it too.
bool listsKnowAsPersonName(const Word& word) {
    const auto* lists = nameLists();
    const auto* entry = lists != nullptr ? lists->findLowercased(word.plain) : nullptr;
    return entry != nullptr && entry->has(platform::NameGazetteer::personName);
}

// A person's name the lists know, of plain letters: "mira", "dalton".
bool isKnownPersonName(const Word& word) { return word.lettersOnly && listsKnowAsPersonName(word); }

// "at least", "at first", "at once": "at" and a word that together say how or when.
bool isAdverbialAfterAt(const Word& word) {
    static const std::unordered_set<std::string_view> words = {"least", "most", "first", "last", "times", "once",
                                                               "all",   "home", "work",  "night", "school"};
    return words.contains(word.plain);
}

// The last word of a body's name or of the premises it keeps: "… hospital", "… marae", "… library".
bool isPremisesHead(const Word& word) {
    static const std::unordered_set<std::string_view> premises = {"marae",  "library", "hall",    "office",
                                                                  "branch", "campus",  "station", "depot"};
    return organizationHeads().contains(word.plain) || isCaselessHead(word) || premises.contains(word.plain);
}

// "her channel, at chef rua cooks,": a name on a site said after "at" in words alone, right after
// a word of handles (with a pause, or "is", between them). Of its three or four words one at
// least is no ordinary word and one no person's name, as neither a person's own name nor a phrase
// of the sentence ("at least", "at work today") is; two words alone are as often a person's given
// name and family name the lists do not know. It is written in small letters where capitals are
// written (a place after "at" has them), and closed by a pause there, or by a word that goes on
// with the sentence where none are written. The last word, or none.
std::optional<std::size_t> wordHandleEnd(const std::vector<Word>& words, std::size_t at, bool caseless) {
    if (at == 0 || words[at].clauseEnd || words[at].sentenceEnd || at + 2 >= words.size() ||
        isAdverbialAfterAt(words[at + 1]))
        return std::nullopt;
    std::size_t cue = at - 1;
    if ((is(words[cue], "is") || is(words[cue], "it's") || is(words[cue], "was")) && cue > 0 && !words[cue].clauseEnd)
        --cue;
    if (words[cue].sentenceEnd || !(speaksOfHandle(words[cue]) || is(words[cue], "channel"))) return std::nullopt;
    bool named = false;
    bool plain = false;
    for (std::size_t k = at + 1; k < words.size() && k <= at + 4; ++k) {
        const Word& word = words[k];
        if (!word.lettersOnly || word.piece != Piece::other || word.capital || !goesOnPageName(word) ||
            isDeterminer(word.plain) || isPreposition(word.plain) || isObjectPronoun(word.plain) || isKnownPlace(word))
            return std::nullopt;
        named = named || !isPlainWord(word);
        plain = plain || !isKnownPersonName(word);
        const bool closed = caseless ? k + 1 == words.size() || !goesOnPageName(words[k + 1]) ||
                                           opensNextClause(words[k + 1])
                                     : word.clauseEnd || word.sentenceEnd || k + 1 == words.size();
        // "my page at pellam rua marae was …": a last word that heads a body's or its premises'
        // name says where the page is kept, not what it is called.
        if (closed && isPremisesHead(word)) return std::nullopt;
        if (closed) return k > at + 2 && named && plain ? std::optional<std::size_t>(k) : std::nullopt;
        if (word.clauseEnd || word.sentenceEnd) return std::nullopt;
    }
    return std::nullopt;
}

// Names on sites said after "at" where nothing else was read.
void addHandles(const std::vector<Word>& words, std::vector<SpokenIdentifier>& found, bool caseless) {
    std::vector<SpokenIdentifier> handles;
    std::size_t f = 0;
    for (std::size_t i = 0; i + 2 < words.size(); ++i) {
        while (f < found.size() && found[f].last < i) ++f;
        if (words[i].piece != Piece::at || (f < found.size() && found[f].first <= i)) continue;
        auto end = handleEnd(words, i, caseless);
        if (!end) end = wordHandleEnd(words, i, caseless);
        if (end && (f == found.size() || found[f].first > *end)) {
            handles.push_back({i, *end, IdentifierKind::link});
            i = *end;
        }
    }
    addInOrder(found, handles);
}

// "one word", "no space": how an item said word by word is written, said after a piece of
// it. The note's length from `k`, or 0.
std::size_t spellingNoteAt(const std::vector<Word>& words, std::size_t k) {
    const auto at = [&](std::size_t n, std::string_view text) {
        return k + n < words.size() && is(words[k + n], text) && (n == 0 || !words[k + n - 1].sentenceEnd);
    };
    if (at(0, "all") && at(1, "one") && at(2, "word")) return 3;
    if (at(0, "one") && at(1, "word")) return 2;
    if (at(0, "no") && (at(1, "spaces") || at(1, "space"))) return 2;
    if (at(0, "all") && at(1, "together")) return 2;
    return 0;
}

// The first word of one or more notes of writing that end at `last` ("…, all one word, no
// spaces"), or `last` + 1 where none do.
std::size_t notesEndingAt(const std::vector<Word>& words, std::size_t last) {
    std::size_t first = last + 1;
    for (bool more = true; more && first > 0;) {
        more = false;
        for (std::size_t n = 3; n >= 2 && !more; --n)
            if (first > n && (first == last + 1 || !words[first - 1].sentenceEnd) &&
                spellingNoteAt(words, first - n) == n && !words[first - n - 1].sentenceEnd) {
                first -= n;
                more = true;
            }
    }
    return first;
}

// "h t t p", "https", "w w w dot": the start of how a link is said, ending at `last`; its first
// word, or `last` + 1.
std::size_t linkOpeningEndingAt(const std::vector<Word>& words, std::size_t last) {
    if (is(words[last], "https") || is(words[last], "http")) return last;
    // A pause after the dot of "w w w dot" leaves what follows uncertain.
    if (words[last].piece == Piece::dot && last >= 1 && !words[last].clauseEnd) {
        if (is(words[last - 1], "www")) return last - 1;
        if (last >= 3 && is(words[last - 1], "w") && is(words[last - 2], "w") && is(words[last - 3], "w")) return last - 3;
        return last + 1;
    }
    // The scheme's four letters said one by one, with or without its "s".
    std::size_t k = last;
    if (is(words[k], "s") && k > 0) --k;
    if (k < 3 || !is(words[k], "p") || !is(words[k - 1], "t") || !is(words[k - 2], "t") || !is(words[k - 3], "h"))
        return last + 1;
    for (std::size_t w = k - 3; w < last; ++w)
        if (words[w].clauseEnd || words[w].sentenceEnd) return last + 1;
    return k - 3;
}

// "told", "says", "asked": a verb of talking, among the words that stand next to names.
bool isVerbOfTalking(std::string_view plain) {
    return namewords::isNameContextWord(plain) && !isPreposition(plain) && plain != "and" && plain != "of" &&
           plain != "dear" && plain != "via";
}

// "h t t p, book a room dot co dot nz": after how a link opens, the words up to its domain are
// all the site's name; the link takes them and the opening in.
void widenLinksToOpening(const std::vector<Word>& words, std::vector<SpokenIdentifier>& found) {
    for (std::size_t f = 0; f < found.size(); ++f) {
        SpokenIdentifier& link = found[f];
        if (link.kind != IdentifierKind::link) continue;
        const std::size_t floor = afterPrevious(found, f);
        // "h t t p kelp dash …": where no pauses are written, the name read may have begun
        // inside the opening's letters; the link takes in the rest of them.
        bool opened = false;
        for (std::size_t end = link.first; end <= link.last && end < link.first + 4 && !opened; ++end) {
            const std::size_t opening = linkOpeningEndingAt(words, end);
            if (opening < link.first && opening >= floor) {
                link.first = opening;
                opened = true;
            }
        }
        if (opened) continue;
        std::size_t k = link.first;
        for (int taken = 0; k > floor; ++taken) {
            std::size_t end = k - 1;
            if (words[end].sentenceEnd) break;
            // "colon slash slash" after the scheme, a filler before the name.
            if (end >= 3 && saysSlash(words[end]) && saysSlash(words[end - 1]) && is(words[end - 2], "colon")) end -= 3;
            while (end > floor && namewords::isHesitation(words[end].plain) && !words[end - 1].sentenceEnd) --end;
            if (const std::size_t opening = linkOpeningEndingAt(words, end); opening <= end && opening >= floor) {
                link.first = opening;
                break;
            }
            // "my chart dot": a label of the name before the one found, joined by its "dot".
            if (k >= 2 && k - 2 > floor && words[k - 1].piece == Piece::dot && !words[k - 1].clauseEnd &&
                !words[k - 2].clauseEnd && words[k - 2].lettersOnly && words[k - 2].piece == Piece::other) {
                --k;
                continue;
            }
            // A word of the name: no pause inside it, no pronoun and no verb of talking ("https,
            // Mira told me, …" is said around the link, not in it).
            const Word& word = words[k - 1];
            if (taken == 4 || !word.lettersOnly || (word.piece != Piece::other && !is(word, "a")) || word.clauseEnd ||
                isPersonalPronoun(word.plain) || isObjectPronoun(word.plain) || isVerbOfTalking(word.plain))
                break;
            --k;
        }
    }
}

// A word that may go on a page's name of several words: a word of it, an article or a
// preposition inside it ("slash hope for the river"), a number or a letter; no pronoun, filler
// or word that joins a clause.
bool goesOnPageName(const Word& word) {
    static const std::unordered_set<std::string_view> clauseWords = {
        "or",  "but",   "so",  "then", "if",   "when",  "where", "which", "who",  "because", "like", "yeah",
        "yes", "okay",  "ok",  "please", "there", "here", "now", "not",   "sir",  "madam",   "mate", "boss",
        "before", "after", "since", "until", "till", "while", "unless", "though", "although", "once"};
    if (isNumberPiece(word.piece) || word.piece == Piece::letter) return true;
    if (!word.lettersOnly || word.piece == Piece::and_ || namewords::isHesitation(word.plain) ||
        isPersonalPronoun(word.plain) || isObjectPronoun(word.plain) || isAuxiliaryVerb(word) ||
        opensNextClause(word) || clauseWords.contains(word.plain) || isFocusingAdverb(word))
        return false;
    return isArticle(word) || word.piece == Piece::the || isPreposition(word.plain) || word.piece == Piece::of ||
           (word.piece == Piece::other && !endsDomainName(word));
}

// Where no pauses are written: the last word of a page's name of plain words said on after a
// link's path word at `last` ("… slash rua kitchen tessgarh and …"), two or three more, closed by
// a word that joins the next clause or phrase of the sentence ("and", "but", "for", "that's", a
// pronoun); or `last`. No article or preposition goes inside such a name, nor a verb's past or an
// adverb last ("… slash mira posted it").
std::size_t unpausedPageNameEnd(const std::vector<Word>& words, std::size_t last, std::size_t next) {
    std::size_t k = last;
    while (k + 1 < next && k < last + 3 && goesOnPageName(words[k + 1]) && words[k + 1].piece == Piece::other &&
           !isPreposition(words[k + 1].plain) && !isArticle(words[k + 1]) && spellingNoteAt(words, k + 1) == 0)
        ++k;
    // One word alone there is as often said to the listener or the sentence's own ("… slash book
    // eh or …", "… slash fines put in …").
    if (k < last + 2 || k + 1 >= words.size()) return last;
    // A verb of getting in touch first ("… slash forms ask tobin for …"), a time or an amount ("…
    // slash events last year we …") or a person the lists know after an ordinary word are the
    // sentence going on.
    // So is a verb telling what to do on the page ("… slash status enter your number and …").
    if (asksOrTellsToDo(words[last + 1])) return last;
    for (std::size_t j = last + 1; j <= k; ++j)
        if (isMeasure(words[j]) || (isKnownPersonName(words[j]) && isPlainWord(words[j - 1]))) return last;
    const std::string_view plain = words[k].plain;
    if ((plain.size() > 4 && plain.ends_with("ed") && !plain.ends_with("eed")) ||
        (plain.size() > 4 && plain.ends_with("ly") && !plain.ends_with("ily")))
        return last;
    const Word& after = words[k + 1];
    const bool closes = after.piece == Piece::and_ || is(after, "but") || is(after, "or") ||
                        isPreposition(after.plain) || opensNextClause(after) || isPersonalPronoun(after.plain);
    return closes ? k : last;
}

// "… slash hope for tomas vane, all one word", "… slash free work visa two six,": a link's page
// named by several words. A preposition or an article among them is as likely the sentence going
// on ("… slash forms for the visa."), so such a name needs the note of how it is written to close
// it; one of plain words needs the pause (where pauses are written) and no word shaped as a
// verb's past or an adverb last ("… slash repairs saved."). A note after the link's ending ("… dot
// net dot au, no space") belongs to it too; one after a page's name, or after a domain said
// after "at", may say how something else is written.
void widenLinksOverNotes(const std::vector<Word>& words, std::vector<SpokenIdentifier>& found, bool caseless) {
    for (std::size_t f = 0; f < found.size(); ++f) {
        SpokenIdentifier& link = found[f];
        if (link.kind != IdentifierKind::link || words[link.last].sentenceEnd) continue;
        const std::size_t next = f + 1 < found.size() ? found[f + 1].first : words.size();
        const auto notesAfter = [&](std::size_t k) {
            std::size_t end = k;
            while (!words[end].sentenceEnd && end + 1 < next)
                // Where pauses are written, a note closes at one: "…, no spaces in the forms" says
                // something else.
                if (const std::size_t n = spellingNoteAt(words, end + 1);
                    n > 0 && end + n < next &&
                    (caseless || words[end + n].clauseEnd || words[end + n].sentenceEnd || end + n + 1 == words.size()))
                    end += n;
                else break;
            return end;
        };
        // A path after the domain: a slash after a "dot" (the scheme's "colon slash slash" is none).
        bool dotted = false;
        bool slashed = false;
        for (std::size_t k = link.first; k <= link.last && !slashed; ++k) {
            dotted = dotted || words[k].piece == Piece::dot;
            slashed = dotted && saysSlash(words[k]);
        }
        if (slashed && !words[link.last].clauseEnd) {
            // Where no pauses are written, a page's words and then its number, before a word
            // that goes on with the sentence: "… slash spring sale twenty one and …".
            const auto closesNumbered = [&](std::size_t n) {
                return caseless && n > link.last && isNumberPiece(words[n].piece) && n + 1 < words.size() &&
                       !isNumberPiece(words[n + 1].piece) &&
                       (words[n + 1].piece == Piece::and_ || isPersonalPronoun(words[n + 1].plain) ||
                        isPreposition(words[n + 1].plain) || closesUnpausedPageName(words[n + 1]));
            };
            std::size_t k = link.last;
            bool joined = false;
            while (k + 1 < next && k < link.last + 5 && !words[k].clauseEnd && !words[k].sentenceEnd &&
                   goesOnPageName(words[k + 1]) && spellingNoteAt(words, k + 1) == 0 && !closesNumbered(k)) {
                ++k;
                joined = joined || isPreposition(words[k].plain) || words[k].piece == Piece::of;
            }
            const bool number = isNumberPiece(words[k].piece);
            // A verb's past or an adverb last is the sentence going on: "… slash repairs saved,",
            // "… slash forms apparently,"; "reed", "family" are shaped so only at a glance.
            const std::string_view last = words[k].plain;
            const bool past = last.size() > 4 && last.ends_with("ed") && !last.ends_with("eed");
            const bool adverb = last.size() > 4 && last.ends_with("ly") && !last.ends_with("ily");
            const bool plainLast = number || words[k].piece == Piece::letter ||
                                   (words[k].piece == Piece::other && !isPreposition(last) && !isArticle(words[k]) &&
                                    !past && !adverb);
            // "… slash pella law slash consult": a page's words up to a slash that goes on with
            // the path.
            if (k > link.last && !joined && k + 2 < next && saysSlash(words[k + 1]) && !words[k].clauseEnd &&
                !words[k].sentenceEnd && !words[k + 1].clauseEnd && goesOnPageName(words[k + 2])) {
                link.last = std::min(pathEnd(words, k, !caseless), next - 1);
                continue;
            }
            if (k > link.last && plainLast) {
                const std::size_t noted = notesAfter(k);
                if (joined && noted > k) {
                    link.last = noted;
                    continue;
                }
                const bool closed = caseless ? closesNumbered(k)
                                             : words[k].clauseEnd || words[k].sentenceEnd || k + 1 == words.size();
                if (!joined && closed) {
                    link.last = k;
                    continue;
                }
            }
            if (caseless)
                if (const std::size_t named = unpausedPageNameEnd(words, link.last, next); named > link.last) {
                    link.last = named;
                    continue;
                }
        }
        const bool ending = isEndingOrSecondLevel(words[link.last].plain) ||
                            (link.last > 0 && words[link.last - 1].piece == Piece::dot && words[link.last].plain.size() == 2);
        if (ending && !slashed && (link.first == 0 || words[link.first - 1].piece != Piece::at))
            link.last = notesAfter(link.last);
    }
}

// ---- the words around an address's house number ----

void widenAddressTo(std::vector<SpokenIdentifier>& found, std::size_t f, std::size_t last);

// "Rt 2 Box 41, …", "Lane 3, Kell Nagar, …", "route nine, box …": a route's or a numbered
// street's word right before the number an address was read from is the address's first word.
// Not after a determiner, nor one and a word ("the lane 3 doors down", "the main road 12 …" are no
// names), and with its capital or written short where capitals are written.
void widenAddressesToNumberedRoute(const std::vector<Word>& words, std::vector<SpokenIdentifier>& found,
                                   bool caseless) {
    for (std::size_t f = 0; f < found.size(); ++f) {
        SpokenIdentifier& address = found[f];
        const std::size_t first = address.first;
        if (address.kind != IdentifierKind::address || first <= afterPrevious(found, f) ||
            !isNumberPiece(words[first].piece) || words[first].piece == Piece::repeat)
            continue;
        const Word& route = words[first - 1];
        if (route.clauseEnd || route.sentenceEnd || !(caseless || route.capital || route.acronym)) continue;
        const bool routes = is(route, "rt") || is(route, "route") || is(route, "rr") || is(route, "lane") ||
                            is(route, "street") || is(route, "road") || is(route, "avenue") || is(route, "cross");
        if (!routes) continue;
        if (first >= 2 && (isDeterminer(words[first - 2].plain) || isNumberPiece(words[first - 2].piece)) &&
            !words[first - 2].clauseEnd)
            continue;
        if (first >= 3 && isDeterminer(words[first - 3].plain) && words[first - 2].lettersOnly &&
            !words[first - 3].clauseEnd && !words[first - 2].clauseEnd)
            continue;
        address.first = first - 1;
    }
}

// "ōtara", "tūrangi": a word of letters only, some of them with marks no word of English
// carries, which makes it a name (the dictionary holds no such word) though it is no plain a–z.
bool spelledWithMarks(const Word& word) {
    if (word.plain.empty() || word.piece != Piece::other) return false;
    bool marked = false;
    for (const char c : word.plain) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x80) marked = true;
        else if (!isAsciiLower(c)) return false;
    }
    return marked;
}

// Without pauses, the word at `k` after a town opens what the speaker says next: a pause word, a
// tag ("eh", "well", "sorry"), "me and …", "right", or a word that closes an address other than
// those that may go on naming people or things with the town ("and", "with", "for", "on", "by").
bool opensNextRemark(const std::vector<Word>& words, std::size_t k) {
    const Word& word = words[k];
    if (isFiller(word.plain) || is(word, "eh") || is(word, "well") || is(word, "yeah") || is(word, "right") ||
        is(word, "sorry") || opensListOfSpeaker(words, k))
        return true;
    if (word.piece == Piece::and_ || is(word, "with") || is(word, "for") || is(word, "on") || is(word, "by") ||
        is(word, "around") || is(word, "past"))
        return false;
    return closesAddress(words, k);
}

// "… eh he was my uncle", "… well she had the farm": a remark opened at `k` that speaks of a man or
// a woman goes on about the name said before it, which is a person's, not a town's.
bool remarkOnOneNamed(const std::vector<Word>& words, std::size_t k) {
    return k + 1 < words.size() && !words[k].sentenceEnd && (is(words[k + 1], "he") || is(words[k + 1], "she"));
}

// "C wing, flat 12, …", "b block flat six …": the wing, block or tower the flat is in, named by its
// letter or number before its word, right before an address opening with the flat.
void widenAddressesToLetteredBlock(const std::vector<Word>& words, std::vector<SpokenIdentifier>& found,
                                   bool caseless) {
    for (std::size_t f = 0; f < found.size(); ++f) {
        SpokenIdentifier& address = found[f];
        const std::size_t first = address.first;
        if (address.kind != IdentifierKind::address || first < 2 + afterPrevious(found, f) ||
            !isUnitWord(words[first]) || is(words[first], "number") || is(words[first], "no"))
            continue;
        const Word& block = words[first - 1];
        const Word& mark = words[first - 2];
        if (!(is(block, "wing") || is(block, "block") || is(block, "tower")) || block.sentenceEnd ||
            !(caseless || block.clauseEnd) || mark.clauseEnd || mark.sentenceEnd)
            continue;
        const bool letter = mark.piece == Piece::letter && (caseless ? !is(mark, "i") && !is(mark, "a") : mark.capital);
        if (!letter && !(isNumberPiece(mark.piece) && mark.piece != Piece::repeat)) continue;
        if (first >= 3 && isDeterminer(words[first - 3].plain) && !words[first - 3].clauseEnd) continue;
        address.first = first - 2;
    }
}

// "… tarrow street off bren kalu when …": without capitals, what the home lies off, named by words
// of no dictionary after "off" (the parts of town after it too), then the next remark, an article
// opening another thing, or the end; only where the words before say someone lives there. Streets
// are named after people too ("off tobin marsh when …"), but a person's two names alone with an
// article after them ("… off tobin marsh the landlord") tell whom the speaker lived off.
void widenCaselessAddressesByOffName(const std::vector<Word>& words, std::vector<SpokenIdentifier>& found,
                                     bool caseless) {
    if (!caseless) return;
    for (std::size_t f = 0; f < found.size(); ++f) {
        SpokenIdentifier& address = found[f];
        const std::size_t off = address.last + 1;
        if (address.kind != IdentifierKind::address || !isStreetType(words[address.last]) || off + 2 >= words.size() ||
            !is(words[off], "off") || words[address.last].sentenceEnd || words[off].sentenceEnd ||
            !residenceBefore(words, address.first) || namewords::isTitleWord(words[off + 1].plain))
            continue;
        const std::size_t next = f + 1 < found.size() ? found[f + 1].first : words.size();
        const auto named = [&](std::size_t w) {
            return ((words[w].lettersOnly && isNameWord(words[w], true)) || spelledWithMarks(words[w])) &&
                   !isStreetType(words[w]) && !isLandmarkKind(words[w]) && !opensNextRemark(words, w) &&
                   !verbOfAnEvent(words[w]);
        };
        std::size_t name = off + 1;
        bool owned = false; // a word of no dictionary among them
        while (name < next && name < off + 5 && named(name)) {
            owned = owned || ownsName(words[name], nameLists()) || spelledWithMarks(words[name]);
            if (words[name++].sentenceEnd) break;
        }
        // Two names at least: one alone may be whom it was bought off.
        if (name < off + 3 || !owned) continue;
        if (!words[name - 1].sentenceEnd && name < words.size() &&
            !(opensNextRemark(words, name) || opensNextClause(words[name]) ||
              (isArticle(words[name]) && (name > off + 3 || !listsKnowAsPersonName(words[off + 1])))))
            continue;
        address.last = name - 1;
    }
}

// "… Kell Road, Pellmore, um, sorry, Pellview, Tarrow", "… pellmore um sorry pellview tarrow
// because …": a town taken back at an address's end and another said after it; the address takes
// in the correction and the places said, up to a pause, the end or the next remark.
void widenAddressesOverTownRepair(const std::vector<Word>& words, std::vector<SpokenIdentifier>& found,
                                  bool caseless) {
    for (std::size_t f = 0; f < found.size(); ++f) {
        const SpokenIdentifier& address = found[f];
        if (address.kind != IdentifierKind::address || words[address.last].sentenceEnd ||
            !(caseless || words[address.last].clauseEnd) || isStreetType(words[address.last]))
            continue;
        const std::size_t next = f + 1 < found.size() ? found[f + 1].first : words.size();
        bool back = false;
        const std::size_t k = pastRepairs(words, address.last + 1, std::min(next, address.last + 4), back);
        if (!back || k >= next || k == address.last + 1 || !isNameWord(words[k], caseless) ||
            namesPersonOnly(words[k]))
            continue;
        const std::size_t places = placesAfter(words, k - 1, caseless);
        if (places < k || places >= next) continue;
        // With capitals a pause after the places too; a name after "sorry" then a question or a
        // deed ("…, sorry, Tobin, what was it?") is whom the speaker turns to.
        const bool ends = (caseless || pausesAfter(words, places)) &&
                          (places + 1 == words.size() || words[places].sentenceEnd ||
                           joinsClauseOfWhy(words[places + 1]) || opensNextRemark(words, places + 1));
        if (ends) widenAddressTo(found, f, places);
    }
}

// A place the lists know that is no person's name as well: after a pause word it goes on with the
// address ("…, uh, Kelby"), where a name that may be a person's opens a remark on them.
bool namesKnownPlaceOnly(const Word& word) { return isKnownPlace(word) && !listsKnowAsPersonName(word); }

// "… Kell Road, um, Pellmore, …", "… kell road um pellmore real close …": a pause word after a
// street, then one town the lists know and no person has as a name, then a pause, the end or the
// next remark; the address takes the town in.
void widenAddressesOverPauseToTown(const std::vector<Word>& words, std::vector<SpokenIdentifier>& found,
                                   bool caseless) {
    for (std::size_t f = 0; f < found.size(); ++f) {
        const SpokenIdentifier& address = found[f];
        const std::size_t k = address.last + 1;
        if (address.kind != IdentifierKind::address || words[address.last].sentenceEnd || k + 1 >= words.size() ||
            !isFiller(words[k].plain) || words[k].sentenceEnd || !isStreetType(words[address.last]))
            continue;
        if (!caseless && (!words[address.last].clauseEnd || !words[k].clauseEnd)) continue;
        const std::size_t next = f + 1 < found.size() ? found[f + 1].first : words.size();
        // "… Kell Road, um, flat two, Pellmore, …": the flat after the pause word, then a town,
        // which the flat tells from a person's name however little the lists know it.
        if (const auto unit = unitEnd(words, k + 1); unit && *unit + 2 < words.size() && *unit + 1 < next &&
                                                     !words[*unit].sentenceEnd && (caseless || words[*unit].clauseEnd)) {
            const std::size_t name = *unit + 1;
            const bool named = caseless ? ownsName(words[name], nameLists()) || spelledWithMarks(words[name])
                                        : isNameWord(words[name], false) || spelledWithMarks(words[name]);
            // "… flat two tobin and me …": a name joined to the speaker or another by "and" is a person's.
            const bool joined = words[name + 1].piece == Piece::and_ && name + 2 < words.size() &&
                                (isObjectPronoun(words[name + 2].plain) || isPersonalPronoun(words[name + 2].plain));
            const bool then = caseless ? (!isNameWord(words[name + 1], true) && !joined) ||
                                             opensNextRemark(words, name + 1)
                                       : pausesAfter(words, name);
            if (named && then && !namesPersonOnly(words[name]) && !isLetterOrNumber(words[name])) {
                widenAddressTo(found, f, name);
                continue;
            }
        }
        const std::size_t town = k + 1;
        if (town >= next || !namesKnownPlaceOnly(words[town])) continue;
        const bool ends = pausesAfter(words, town) && (!caseless || town + 1 == words.size() || words[town].sentenceEnd);
        if (ends || (caseless && town + 1 < words.size() &&
                     (!ownsName(words[town + 1], nameLists()) || opensNextRemark(words, town + 1))))
            widenAddressTo(found, f, town);
    }
}

// "village", "post office", "district": a word that names the kind of the part of a rural
// address after it, as addresses in South Asia are given. Its length from `k`, or 0.
std::size_t ruralPartLabelAt(const std::vector<Word>& words, std::size_t k) {
    if (k >= words.size()) return 0;
    const Word& word = words[k];
    // Most words open with none of the labels' letters: they are settled by their first.
    switch (word.plain.empty() ? '\0' : word.plain[0]) {
    case 'v': return is(word, "village") || is(word, "vill") ? 1 : 0;
    case 'd': return is(word, "district") || is(word, "dist") ? 1 : 0;
    case 't': return is(word, "tehsil") || is(word, "taluka") || is(word, "taluk") || is(word, "thana") ? 1 : 0;
    case 'm': return is(word, "mandal") ? 1 : 0;
    // "at post Kelgaon": the village a post office serves, as addresses in Maharashtra name it.
    case 'a':
        return k + 2 < words.size() && is(word, "at") && is(words[k + 1], "post") && !word.clauseEnd &&
                       !words[k + 1].clauseEnd && !words[k + 1].sentenceEnd && !is(words[k + 2], "office")
                   ? 2
                   : 0;
    case 'p':
        return k + 1 < words.size() && !word.clauseEnd && !word.sentenceEnd &&
                       ((is(word, "post") && is(words[k + 1], "office")) || (is(word, "p") && is(words[k + 1], "o")))
                   ? 2
                   : 0;
    default: return 0;
    }
}

// ---- ID numbers written after a cue or put right after a remark; streets put right ----

bool codeLetterGroup(const Word& word, bool caseless, bool joined);
bool namesTrip(const Word& word);
bool numberNamedJustBefore(const std::vector<Word>& words, std::size_t k);

// "one second", "one sec", "one moment": "one" said as a remark to the listener, no digit of the
// number being read out.
bool oneMomentAt(const std::vector<Word>& words, std::size_t k) {
    if (k + 1 >= words.size() || !is(words[k], "one") || words[k].clauseEnd || words[k].sentenceEnd) return false;
    const Word& next = words[k + 1];
    return is(next, "second") || is(next, "sec") || is(next, "moment") || is(next, "minute");
}

// "… zero six six and", "… five three six sorry": where no pause is written, a word after the
// digits putting a code right that opens what is said next, not a count of some thing.
bool opensAfterPutRight(const std::vector<Word>& words, std::size_t k) {
    const Word& word = words[k];
    return takesBack(words, k) || word.piece == Piece::and_ || word.piece == Piece::at || is(word, "but") ||
           is(word, "because") || is(word, "so") || isPreposition(word.plain) || speaksToListener(word);
}

// "…, hold up, nine nine zero two", "…, no, hang on, five three six", "…, one second, my glasses,
// right, zero six six", "…, not four": after a code read out to `last`, a remark of a few
// words that pauses or takes back, then at most four digits said one by one that put the code's
// end right. The index past those digits, or 0. A remark naming a number of its own, digits that
// go on as a longer number, or a count of some thing after them is no such end.
std::size_t endPutRightAfter(const std::vector<Word>& words, std::size_t last, bool caseless) {
    std::size_t k = last + 1;
    bool putRight = false;
    while (k < words.size() && k <= last + 8) {
        if (oneMomentAt(words, k)) {
            putRight = true;
            k += 2;
            continue;
        }
        const Word& word = words[k];
        if (isLetterOrNumber(word) || word.piece == Piece::joiner) break;
        if (word.sentenceEnd || cueWords().contains(word.plain) || is(word, "number")) return 0;
        const bool repair = repairWord(words, k) || is(word, "hang") || is(word, "hold") || is(word, "not");
        // Where no pauses are written, nothing shows where a remark of other words ends: only
        // pause words and words taking back ("hang on" and "hold up" among them).
        if (caseless && !repair && !((is(word, "on") || is(word, "up")) && k > last + 1 &&
                                     (is(words[k - 1], "hang") || is(words[k - 1], "hold"))))
            return 0;
        putRight = putRight || repair;
        ++k;
    }
    if (!putRight || k == last + 1 || k >= words.size() || words[k - 1].sentenceEnd) return 0;
    const Word& before = words[k - 1];
    // "… and the, um, the one at the back", "… my sister's one": after a determiner or an owner the
    // number names a thing.
    if (!(before.clauseEnd || caseless || repairWord(words, k - 1) || is(before, "not")) || is(before, "is") ||
        is(before, "was") || isDeterminer(before.plain) || before.plain.ends_with("'s") || pronounOneAt(words, k))
        return 0;
    int digits = 0;
    const std::size_t end = digitsOneByOneFrom(words, k, std::min(words.size(), k + 4), digits);
    if (end == k || digits > 4) return 0;
    if (!pausesAfter(words, end - 1) && (isLetterOrNumber(words[end]) || !opensAfterPutRight(words, end))) return 0;
    return end;
}

// "the permit is three zero six, …, nine nine two zero, hold up, nine nine zero two": a code whose
// end is put right after a remark is one with the remark and the digits that put it right.
void joinCodesPutRightAfterRemark(const std::vector<Word>& words, std::vector<SpokenIdentifier>& found, bool caseless) {
    for (std::size_t f = 0; f < found.size(); ++f) {
        SpokenIdentifier& code = found[f];
        if (code.kind != IdentifierKind::idNumber) continue;
        // A code in parts between joiners gives a part again as a part of its own ("…, slash, six
        // zero five five, sorry, six zero five three").
        const RunShape shape = shapeOf(words, code.first, code.last + 1);
        if (shape.digits + shape.letters < 4 || shape.joiner) continue;
        while (!words[code.last].sentenceEnd) {
            const std::size_t end = endPutRightAfter(words, code.last, caseless);
            if (end == 0 || shapeOf(words, code.last + 1, end).digits > shape.digits + shape.letters) break;
            // Only numbers read from the digits themselves are taken in.
            std::size_t g = f + 1;
            while (g < found.size() && found[g].first < end &&
                   (found[g].kind == IdentifierKind::idNumber || found[g].kind == IdentifierKind::phone) &&
                   found[g].last < end)
                ++g;
            if (g < found.size() && found[g].first < end) break;
            found.erase(found.begin() + static_cast<std::ptrdiff_t>(f) + 1, found.begin() + static_cast<std::ptrdiff_t>(g));
            code.last = end - 1;
        }
    }
}

// "the permit number is A, um, five zero nine, …", "it's a six-two-nine, …": the letter a code opens
// with, said apart from its digits before a pause word, or "a" right after "is"; after an ID's cue
// it is the code's, and the digits no phone number. "… zero three five a no": a small "a" after the
// digits of a long code, right before words taking something back, is its last letter.
void widenCodesToLettersSaidApart(const std::vector<Word>& words, std::vector<SpokenIdentifier>& found) {
    for (std::size_t f = 0; f < found.size(); ++f) {
        SpokenIdentifier& code = found[f];
        if (code.kind != IdentifierKind::idNumber && code.kind != IdentifierKind::phone) continue;
        const std::size_t floor = afterPrevious(found, f);
        std::size_t k = code.first;
        const bool paused = k > floor + 1 && namewords::isHesitation(words[k - 1].plain) && !words[k - 1].sentenceEnd;
        if (paused) --k;
        if (k >= floor + 2) {
            const Word& letter = words[k - 1];
            const Word& said = words[k - 2];
            const bool verb = is(said, "is") || is(said, "was") || is(said, "it's");
            const bool opens = letter.piece == Piece::letter && !letter.sentenceEnd && !said.clauseEnd &&
                               !said.sentenceEnd &&
                               (paused ? verb || is(said, "number") || cueWords().contains(said.plain)
                                       : verb && is(letter, "a") && !letter.clauseEnd &&
                                             isNumberPiece(words[code.first].piece));
            const Cue cue = opens ? cueBefore(words, k - 1) : Cue::none;
            if (cue == Cue::id || cue == Cue::code) {
                code.first = k - 1;
                code.kind = IdentifierKind::idNumber;
            }
        }
        if (code.kind != IdentifierKind::idNumber || words[code.last].sentenceEnd) continue;
        const std::size_t next = f + 1 < found.size() ? found[f + 1].first : words.size();
        const std::size_t again = code.last + 1;
        if (again + 1 < next && is(words[again], "a") && !words[again].capital && !words[code.last].clauseEnd &&
                   !words[again].clauseEnd && takesBack(words, again + 1) &&
                   shapeOf(words, code.first, code.last + 1).digits >= 6) {
            code.last = again;
        }
    }
}

// "my NIN is 90552817364", "bank account 62093385017720", "the visa ID was KRT5Q8V2M": digits,
// eight at least and no date, or letters and digits mixed, written as one word right after an
// ID's cue; or after the name of a number in capitals when they start with no "0", which a
// phone's do. "the KVN on the letter is 5093-2281-6604-1937": a
// long number, twelve digits or more, after such a name in the same clause.
void addWrittenDigitsAfterCue(const std::vector<Word>& words, std::vector<SpokenIdentifier>& found) {
    std::vector<SpokenIdentifier> more;
    std::size_t f = 0;
    for (std::size_t i = 1; i < words.size(); ++i) {
        const Word& word = words[i];
        // "KRT5Q8V2M": letters and digits mixed in one word of seven or more, as few words of
        // the language are; "2019-03-15": a date written with hyphens, eight digits in three groups.
        const bool mixed = word.piece == Piece::mixed && !word.code && word.plain.size() >= 7 && word.digits >= 2 &&
                           word.plain.size() - static_cast<std::size_t>(word.digits) >= 3;
        if (!mixed && (word.piece != Piece::compound || word.digits < 8 || word.plain.find('/') != std::string::npos ||
                       (word.digits == 8 && std::count(word.plain.begin(), word.plain.end(), '-') == 2)))
            continue;
        while (f < found.size() && found[f].last < i) ++f;
        if (f < found.size() && found[f].first <= i) continue;
        // "had 25000000 naira", "was 14500000 when": a sum, with its currency after it or rounded
        // to ten thousands, as no code is.
        if (!mixed && ((i + 1 < words.size() && isCurrency(words[i + 1].plain)) || word.plain.ends_with("0000")))
            continue;
        const Cue cue = cueBefore(words, i, 3);
        bool named = cue == Cue::id || (cue == Cue::code && word.plain[0] != '0');
        for (std::size_t back = 1; !named && cue == Cue::none && word.digits >= 12 && back <= 6 && back <= i; ++back) {
            const Word& before = words[i - back];
            if (before.sentenceEnd || before.clauseEnd) break;
            named = before.acronym && !cueWords().contains(before.plain);
        }
        if (named) more.push_back({i, i, IdentifierKind::idNumber});
    }
    addInOrder(found, more);
}

// "file number kk 6602/2019", "the number qv 5502917", "TK 61/90273", "CR(M) 40917/2020": a group of
// letters right before digits written as one word; before digits with a slash, which no phone
// number has, or where no capitals are written after "number" or an ID's cue, they open a code,
// and the digits read as a code or a phone are the code's. Without capitals the letters have no
// vowel, as no word of the sentence has ("ccd"), or only a drawn-out sound's ("hmm").
// "2023/2024": a year and the next, written with a slash.
bool yearSpan(std::string_view plain) {
    const auto year = [](std::string_view part) {
        int value = 0;
        for (const char c : part) value = c >= '0' && c <= '9' ? value * 10 + (c - '0') : -1'000'000;
        return part.size() == 4 && value >= 1900 && value < 2100 ? value : -1;
    };
    if (plain.size() != 9 || plain[4] != '/') return false;
    const int from = year(plain.substr(0, 4));
    return from > 0 && year(plain.substr(5)) == from + 1;
}

void addWrittenCodesAfterLetters(const std::vector<Word>& words, std::vector<SpokenIdentifier>& found, bool caseless) {
    // "CR(M)": letters with one in brackets, as a court writes the kind of a case.
    const auto bracketed = [](std::string_view plain) {
        const std::size_t open = plain.find('(');
        return open >= 1 && open <= 3 && open + 2 == plain.size() && isAsciiLower(plain.back()) &&
               std::all_of(plain.begin(), plain.begin() + static_cast<std::ptrdiff_t>(open), isAsciiLower);
    };
    // "kk", "ddgt": a letter said twice that no drawn-out sound holds.
    const auto doubledLetters = [](const Word& word) {
        const std::string_view plain = word.plain;
        return word.lettersOnly && plain.size() >= 2 && plain.size() <= 4 && plain[0] == plain[1] &&
               std::string_view("bcdgjklnpqtvx").find(plain[0]) != std::string_view::npos &&
               plain.find_first_of("aeiouy") == std::string_view::npos;
    };
    std::vector<SpokenIdentifier> more;
    std::size_t f = 0;
    for (std::size_t i = 2; i < words.size(); ++i) {
        if (words[i].piece != Piece::compound || words[i].digits < 6) continue;
        while (f < found.size() && found[f].last < i - 1) ++f;
        const bool taken = f < found.size() && found[f].first <= i;
        // Only digits read alone, from their first word, as a code or a phone.
        if (taken && (found[f].first != i ||
                      (found[f].kind != IdentifierKind::idNumber && found[f].kind != IdentifierKind::phone)))
            continue;
        const Word& letters = words[i - 1];
        if (letters.clauseEnd || letters.sentenceEnd || cueWords().contains(letters.plain)) continue;
        const bool group = letters.acronym || bracketed(letters.plain) ||
                           (caseless && (lettersWithoutVowel(letters) || doubledLetters(letters)));
        if (!group) continue;
        const bool slashed = words[i].plain.find('/') != std::string::npos;
        // "FY 2023/2024": a span of two years, as a budget or a season is named, is no code.
        if (slashed && yearSpan(words[i].plain)) continue;
        const Cue cue = cueBefore(words, i - 1, 3);
        if (!slashed && !(caseless && (cue == Cue::id || cue == Cue::code || numberNamedJustBefore(words, i - 1))))
            continue;
        if (taken) {
            found[f].first = i - 1;
            found[f].kind = IdentifierKind::idNumber;
        } else {
            more.push_back({i - 1, i, IdentifierKind::idNumber});
        }
    }
    addInOrder(found, more);
}

// "the docket, she said it slowly, three fifty KT sixteen ten, and then three fifty KT sixteen
// ten": a code of three words or more said again word for word later in the sentence is the
// same code, whatever words come between.
void addCodesSaidAgain(const std::vector<Word>& words, std::vector<SpokenIdentifier>& found) {
    std::vector<SpokenIdentifier> more;
    for (std::size_t f = 0; f < found.size(); ++f) {
        const SpokenIdentifier& code = found[f];
        const std::size_t length = code.last - code.first + 1;
        if (code.kind != IdentifierKind::idNumber || length < 3 || length > 16) continue;
        std::size_t next = f + 1;
        for (std::size_t s = code.last + 1; s + length <= words.size() && !words[s - 1].sentenceEnd; ++s) {
            while (next < found.size() && found[next].last < s) ++next;
            if (next < found.size() && found[next].first < s + length) continue;
            if (words[s].plain != words[code.first].plain || (s > 0 && isLetterOrNumber(words[s - 1]) && !words[s - 1].clauseEnd))
                continue;
            bool same = true;
            for (std::size_t k = 1; k < length && same; ++k) same = words[s + k].plain == words[code.first + k].plain;
            if (!same || (s + length < words.size() && !pausesAfter(words, s + length - 1) &&
                          isLetterOrNumber(words[s + length])))
                continue;
            more.push_back({s, s + length - 1, IdentifierKind::idNumber});
            s += length - 1;
        }
    }
    addInOrder(found, more);
}

// "the docket is three fifty KT sixteen ten": numbers said before and after a group of a code's
// letters, five digits at least and no pause inside, after an ID's cue; nothing found there yet.
// "PM", "a.m.": the letters after the hour of a time, which no code's letters are taken for.
bool timeOfDayLetters(const Word& word) {
    return is(word, "am") || is(word, "pm") || is(word, "a.m") || is(word, "p.m");
}

void addCodesAroundLetterGroup(const std::vector<Word>& words, std::vector<SpokenIdentifier>& found, bool caseless) {
    std::vector<SpokenIdentifier> more;
    std::size_t f = 0;
    const auto plainNumber = [&](std::size_t k) {
        return isNumberPiece(words[k].piece) && words[k].piece != Piece::repeat && !words[k].clauseEnd &&
               !words[k].sentenceEnd;
    };
    for (std::size_t i = 1; i + 1 < words.size(); ++i) {
        const Word& letters = words[i];
        if (!isNumberPiece(words[i + 1].piece) || !plainNumber(i - 1) || letters.piece == Piece::letter ||
            letters.clauseEnd || !codeLetterGroup(letters, caseless, false) || timeOfDayLetters(letters))
            continue;
        while (f < found.size() && found[f].last < i - 1) ++f;
        std::size_t first = i;
        while (first > 0 && i - first < 3 && plainNumber(first - 1) && (f >= found.size() || found[f].last < first - 1))
            --first;
        std::size_t end = i + 1;
        while (end < words.size() && end < i + 5 && isNumberPiece(words[end].piece) && words[end].piece != Piece::repeat &&
               (f >= found.size() || found[f].first > end || found[f].last < first)) {
            ++end;
            if (pausesAfter(words, end - 1)) break;
        }
        if (first == i || (end < words.size() && !pausesAfter(words, end - 1) && isLetterOrNumber(words[end])) ||
            shapeOf(words, first, i).digits + shapeOf(words, i + 1, end).digits < 5)
            continue;
        if (f < found.size() && found[f].first < end && found[f].last >= first) continue;
        const Cue cue = cueBefore(words, first);
        if (cue != Cue::id && cue != Cue::code) continue;
        more.push_back({first, end - 1, IdentifierKind::idNumber});
        i = end - 1;
    }
    addInOrder(found, more);
}

// "… Kelwood… uh, Kelhurst Lane", "… Tarra, no sorry, Tarran Street": after a house's number, a
// street's name broken off and put right by a pause word or a word taking back, then said again
// whole with its type from the same first letters; the last of the words put right and the first
// of the street said whole, or none.
std::optional<std::pair<std::size_t, std::size_t>> streetPutRightAt(const std::vector<Word>& words, std::size_t name,
                                                                    bool caseless) {
    const auto nameWord = [&](std::size_t w) {
        return w < words.size() && !isLetterOrNumber(words[w]) && !words[w].sentenceEnd && words[w].plain.size() >= 3 &&
               (caseless || words[w].capital) && !repairWord(words, w);
    };
    if (!nameWord(name)) return std::nullopt;
    std::size_t k = name;
    if (!pausesAfter(words, k) && !words[k].trailed && nameWord(k + 1)) ++k;
    // A street said whole with its type before the words taking it back is put right by others.
    if (isStreetType(words[k]) || k + 1 >= words.size() || !repairWord(words, k + 1)) return std::nullopt;
    std::size_t again = k + 1;
    bool back = false;
    again = pastRepairs(words, again, std::min(words.size(), k + 5), back);
    if (again == k + 1 || again >= words.size()) return std::nullopt;
    const std::string_view said = words[name].plain;
    const std::string_view whole = words[again].plain;
    if (whole.size() < 3 || said.substr(0, 3) != whole.substr(0, 3)) return std::nullopt;
    return std::pair{k, again};
}

// "seventeen oh six Kelwood, uh, Kelwood Lane, Tarnby", "number four, Tarra, no sorry, Tarran
// Street, Ostby": a house's number, its street begun and put right, then the street whole and the
// places after it make one address from the number on.
void addAddressesOverStreetPutRight(const std::vector<Word>& words, std::vector<SpokenIdentifier>& found,
                                    bool caseless) {
    std::vector<SpokenIdentifier> more;
    std::size_t f = 0;
    for (std::size_t i = 0; i + 3 < words.size(); ++i) {
        if (!isNumberPiece(words[i].piece) || (i > 0 && isLetterOrNumber(words[i - 1]) && !words[i - 1].sentenceEnd))
            continue;
        const std::size_t number = houseNumberEnd(words, i);
        if (number <= i || number >= words.size() || words[number - 1].sentenceEnd) continue;
        const Cue cue = cueBefore(words, i, 3);
        if (cue == Cue::id || cue == Cue::code || cue == Cue::phone) continue;
        // "bus number forty-two, …", "the number eleven, …": the number of a trip or of a thing
        // named after its street, not a house's.
        const bool named = i > 0 && is(words[i - 1], "number");
        if (i > 0 && (namesTrip(words[i - 1]) ||
                      (named && i > 1 && (namesTrip(words[i - 2]) || isDeterminer(words[i - 2].plain)))))
            continue;
        const auto putRight = streetPutRightAt(words, number, caseless);
        if (!putRight) continue;
        const auto street = streetEnd(words, putRight->second, caseless);
        if (!street) continue;
        // "number four, …": the word naming the house's number opens the address.
        const std::size_t first = i > 0 && is(words[i - 1], "number") && !words[i - 1].clauseEnd ? i - 1 : i;
        const std::size_t last = placesAfter(words, *street, caseless);
        while (f < found.size() && found[f].last < first) ++f;
        // What was read inside is the address's, unless it is another kind of identifier.
        bool other = false;
        for (std::size_t g = f; g < found.size() && found[g].first <= last && !other; ++g)
            other = found[g].kind != IdentifierKind::address || found[g].first < first || found[g].last > last;
        if (other) continue;
        std::erase_if(found, [&](const SpokenIdentifier& inside) { return inside.first >= first && inside.last <= last; });
        more.push_back({first, last, IdentifierKind::address});
        i = last;
    }
    addInOrder(found, more);
}

// "…, two five, wait o, let me check", "my card number na K M P, …, oh two nine, e dey for …": where a
// code's letters are written in capitals, a small letter alone at its edge, after or before a
// pause, is a word of the sentence (a particle, a pronoun), not one of the code's; the code ends
// before it, and before the words taking back or pausing that led to it.
void trimCodesAtSmallLetters(const std::vector<Word>& words, std::vector<SpokenIdentifier>& found, bool caseless) {
    if (caseless) return;
    const auto small = [&](std::size_t k) {
        return words[k].piece == Piece::letter && !words[k].capital && !is(words[k], "a") && !is(words[k], "i");
    };
    for (auto& code : found) {
        if (code.kind != IdentifierKind::idNumber || code.first == code.last) continue;
        // Digits alone with a letter only at an edge ("4471 2290 3385, e dey …") are read so too.
        bool capitals = true;
        for (std::size_t k = code.first + 1; k < code.last && capitals; ++k)
            capitals = words[k].piece != Piece::letter;
        for (std::size_t k = code.first; k <= code.last && !capitals; ++k)
            capitals = words[k].piece == Piece::letter && words[k].capital;
        if (!capitals) continue;
        std::size_t first = code.first;
        std::size_t last = code.last;
        // "wait o, …": after a word taking back; a letter said by its name ("zed, R, …") opens codes.
        if (small(first) && pausesAfter(words, first) && first > 0 && repairWord(words, first - 1)) ++first;
        // "…, e dey for …": before a verb of the sentence, which no preposition or joining word is.
        const bool verbAfter = last + 1 < words.size() && words[last - 1].clauseEnd && !pausesAfter(words, last) &&
                               words[last + 1].lettersOnly && !words[last + 1].capital &&
                               words[last + 1].piece == Piece::other && !isPreposition(words[last + 1].plain) &&
                               !endsDomainName(words[last + 1]);
        if (small(last) && last > first && (repairWord(words, last - 1) || verbAfter)) {
            --last;
            while (last > first && repairWord(words, last)) --last;
        }
        if (first > last || !isLetterOrNumber(words[first]) || !isLetterOrNumber(words[last])) continue;
        code.first = first;
        code.last = last;
    }
}

// "one forty-two dash eleven Kelby Avenue": a house numbered by its block and its lot with a dash
// between, as Queens numbers its houses; the address read from the lot's number takes in the
// block's before the dash.
void widenAddressesToDashedHouseNumber(const std::vector<Word>& words, std::vector<SpokenIdentifier>& found) {
    for (std::size_t f = 0; f < found.size(); ++f) {
        SpokenIdentifier& address = found[f];
        const std::size_t dash = address.first - 1;
        if (address.kind != IdentifierKind::address || address.first < 2 || !isNumberPiece(words[address.first].piece) ||
            !isDash(words[dash]) || words[dash].clauseEnd || dash <= afterPrevious(found, f))
            continue;
        std::size_t k = dash;
        while (k > afterPrevious(found, f) && dash - k < 2 && isNumberPiece(words[k - 1].piece) &&
               words[k - 1].piece != Piece::repeat && !words[k - 1].clauseEnd && !words[k - 1].sentenceEnd)
            --k;
        // "three dash fourteen": a single digit before the dash is a score or a count, no block.
        const int block = shapeOf(words, k, dash).digits;
        if (k == dash || block < 2 || block > 3) continue;
        const Cue cue = cueBefore(words, k, 3);
        if (cue == Cue::id || cue == Cue::code || cue == Cue::phone) continue;
        address.first = k;
    }
}

// "ward number five, village Tessa, post office Marul, district Pellam, Bihar, eight four one two
// three one": two parts or more each named by its kind, after the house's or ward's number, with
// the state and the six digits of its postal code after them, make one address.
void addRuralAddresses(const std::vector<Word>& words, std::vector<SpokenIdentifier>& found) {
    std::vector<SpokenIdentifier> more;
    std::size_t f = 0;
    for (std::size_t i = 0; i < words.size(); ++i) {
        if (ruralPartLabelAt(words, i) == 0) continue;
        while (f < found.size() && found[f].last < i) ++f;
        if (f < found.size() && found[f].first <= i) continue;
        std::size_t k = i;
        int parts = 0;
        std::size_t end = i;
        while (k < words.size()) {
            const std::size_t label = ruralPartLabelAt(words, k);
            if (label == 0 || words[k + label - 1].clauseEnd || words[k + label - 1].sentenceEnd) break;
            std::size_t name = k + label;
            std::size_t last = name;
            // The part's name: one word or two, up to a pause or the next part's kind.
            if (name >= words.size() || !words[name].lettersOnly || words[name].piece != Piece::other ||
                ruralPartLabelAt(words, name) > 0)
                break;
            if (!words[name].clauseEnd && !words[name].sentenceEnd && name + 1 < words.size() &&
                words[name + 1].lettersOnly && words[name + 1].piece == Piece::other &&
                ruralPartLabelAt(words, name + 1) == 0 && !isPlainWord(words[name + 1]) &&
                (words[name + 1].clauseEnd || words[name + 1].sentenceEnd || name + 2 == words.size() ||
                 ruralPartLabelAt(words, name + 2) > 0 || isNumberPiece(words[name + 2].piece)))
                last = name + 1;
            ++parts;
            end = last;
            if (words[last].sentenceEnd) break;
            k = last + 1;
        }
        if (parts < 2) continue;
        // The state after them, then the postal code's six digits.
        std::size_t tail = end;
        bool coded = false;
        if (!words[tail].sentenceEnd && tail + 1 < words.size() && words[tail + 1].lettersOnly &&
            words[tail + 1].piece == Piece::other && !isPlainWord(words[tail + 1]))
            ++tail;
        if (!words[tail].sentenceEnd && tail + 1 < words.size() && isNumberPiece(words[tail + 1].piece)) {
            const std::size_t codeEnd = numberRunEnd(words, tail + 1);
            coded = codeEnd > tail + 1 && shapeOf(words, tail + 1, codeEnd).digits == 6;
            if (coded) end = codeEnd - 1;
            else if (tail > end && (words[tail].clauseEnd || words[tail].sentenceEnd)) end = tail;
        } else if (tail > end && (words[tail].clauseEnd || words[tail].sentenceEnd || tail + 1 == words.size())) {
            end = tail;
        }
        // "ward number five,", "house number eighteen,": the number before the first part.
        std::size_t start = i;
        std::size_t n = i;
        while (n > 0 && i - n < 4 && isNumberPiece(words[n - 1].piece) && !words[n - 1].sentenceEnd &&
               (n == i || !words[n - 1].clauseEnd))
            --n;
        if (n < i && n >= 2 && is(words[n - 1], "number") && words[n - 2].lettersOnly && !words[n - 2].clauseEnd &&
            !words[n - 1].clauseEnd)
            start = n - 2;
        // Two parts alone may be where somebody is from ("from district Pellam, village Tessa,
        // a poor family"): they make an address after a number or before a postal code.
        if (parts < 3 && start == i && !coded) continue;
        more.push_back({start, end, IdentifierKind::address});
        i = end;
    }
    if (more.empty()) return;
    // What was read inside such an address is a piece of it.
    std::vector<SpokenIdentifier> kept;
    kept.reserve(found.size() + more.size());
    std::size_t m = 0;
    for (const auto& identifier : found) {
        while (m < more.size() && more[m].last < identifier.first) kept.push_back(more[m++]);
        if (m < more.size() && identifier.first >= more[m].first && identifier.last <= more[m].last) continue;
        if (m < more.size() && identifier.first <= more[m].last) {
            // One that overlaps it only in part keeps its words, and the address starts or ends
            // around it.
            if (identifier.first < more[m].first) more[m].first = identifier.last + 1;
            else more[m].last = identifier.first - 1;
            if (more[m].first > more[m].last) ++m;
        }
        kept.push_back(identifier);
    }
    while (m < more.size()) kept.push_back(more[m++]);
    found = std::move(kept);
}

// "quarter number sixteen, …", "ward number nine, …": the kind of home or of the part of town
// that the number is of, said before "number" where the address was read from it.
void widenAddressesByNumberedKind(const std::vector<Word>& words, std::vector<SpokenIdentifier>& found) {
    static const std::unordered_set<std::string_view> kinds = {"quarter", "quarters", "qtr", "ward", "gali",
                                                               "khasra", "holding", "chawl", "survey"};
    for (std::size_t f = 0; f < found.size(); ++f) {
        SpokenIdentifier& address = found[f];
        const std::size_t first = address.first;
        if (address.kind != IdentifierKind::address || first == 0 || first <= afterPrevious(found, f) ||
            !(is(words[first], "number") || is(words[first], "no")))
            continue;
        const Word& kind = words[first - 1];
        if (kinds.contains(kind.plain) && !kind.clauseEnd && !kind.sentenceEnd) address.first = first - 1;
    }
}

// "…, Pellam, Tessa State": the town and the state named by the word "state" after an address
// belong to it, where the lists know neither (as without capitals nothing else tells them).
void widenAddressesToState(const std::vector<Word>& words, std::vector<SpokenIdentifier>& found, bool caseless) {
    for (std::size_t f = 0; f < found.size(); ++f) {
        SpokenIdentifier& address = found[f];
        if (address.kind != IdentifierKind::address || words[address.last].sentenceEnd) continue;
        const std::size_t next = f + 1 < found.size() ? found[f + 1].first : words.size();
        std::size_t k = address.last + 1;
        while (k < next && k < address.last + 4 && words[k].lettersOnly && words[k].piece == Piece::other &&
               !isPlainWord(words[k]) && (caseless || words[k].capital) && !words[k].sentenceEnd &&
               !is(words[k], "state"))
            ++k;
        if (k > address.last + 1 && k < next && is(words[k], "state") && !words[k - 1].sentenceEnd &&
            (caseless || words[k].capital))
            address.last = k;
    }
}

// A number written in digits alone: "4410", not "17C".
bool digitsOnly(const Word& word) {
    return word.piece == Piece::compound && word.digits == static_cast<int>(word.plain.size());
}

// A year written in four digits: "1987", "2019".
bool writtenYear(const Word& word) {
    return digitsOnly(word) && word.digits == 4 && (word.plain.starts_with("19") || word.plain.starts_with("20"));
}

// From `k`: the town of a word or three and the postcode of four to six digits after it, written
// or read out digit by digit, where the postcode ends what is said of the address; the postcode's
// last word. Where pauses are written a postcode closes on one; without them the number after a
// name is no postcode where it is a year, a sum or what something is: "… tama 2019 moved in", "…
// kelu 4000 naira", "… 3110 was his number".
std::optional<std::size_t> townAndPostcodeEnd(const std::vector<Word>& words, std::size_t k, bool caseless) {
    const std::size_t town = k;
    while (k < words.size() && k < town + 3 && words[k].lettersOnly && words[k].piece == Piece::other &&
           isNameWord(words[k], caseless) && !words[k].sentenceEnd && (k == town || !words[k - 1].clauseEnd))
        ++k;
    if (k == town || k >= words.size() || words[k - 1].sentenceEnd) return std::nullopt;
    // The postcode: one written number, or its digits read out one by one.
    std::size_t last = k;
    if (words[k].piece == Piece::compound) {
        if (words[k].digits < 4 || words[k].digits > 6 || !digitsOnly(words[k])) return std::nullopt;
    } else {
        while (last + 1 < words.size() && last < k + 5 && words[last].piece == Piece::digit && !words[last].sentenceEnd &&
               !words[last].clauseEnd && words[last + 1].piece == Piece::digit)
            ++last;
        if (words[k].piece != Piece::digit || last < k + 3) return std::nullopt;
    }
    if (last + 1 < words.size() && !words[last].clauseEnd && !words[last].sentenceEnd &&
        (isNumberPiece(words[last + 1].piece) || words[last + 1].piece == Piece::mixed))
        return std::nullopt;
    if (!pausesAfter(words, last) && (!caseless || writtenYear(words[k]) || isCurrency(words[last + 1].plain) ||
                                      isAuxiliaryVerb(words[last + 1])))
        return std::nullopt;
    return last;
}

// From `k`: the town and postcode, perhaps after a landmark to find the home by ("…, near the
// water tank, Kelvan 570021"), and after the locality's kind said in small letters before it
// ("… Kamla Nagar layout, near …"); the postcode's last word.
std::optional<std::size_t> landmarkTownAndPostcodeEnd(const std::vector<Word>& words, std::size_t k, bool caseless) {
    if (k >= words.size()) return std::nullopt;
    if (!caseless && k + 1 < words.size() && words[k].lettersOnly && !words[k].capital && words[k].clauseEnd &&
        !isPlainWord(words[k]) && leadsToLandmark(words[k + 1]))
        ++k;
    if (!leadsToLandmark(words[k])) return townAndPostcodeEnd(words, k, caseless);
    if (!caseless) {
        const auto landmark = landmarkEnd(words, k, caseless);
        return landmark ? townAndPostcodeEnd(words, *landmark + 1, caseless) : std::nullopt;
    }
    // Without pauses the landmark ends where a town and postcode begin.
    for (std::size_t end = k + 1; end < words.size() && end <= k + 4 && words[end].lettersOnly && !words[end].sentenceEnd &&
                                  words[end].piece != Piece::and_ && !is(words[end], "but");
         ++end)
        if (const auto last = townAndPostcodeEnd(words, end + 1, caseless)) return last;
    return std::nullopt;
}

// Takes into the address at `f` the words up to `last`, and what was read inside them.
void widenAddressTo(std::vector<SpokenIdentifier>& found, std::size_t f, std::size_t last) {
    std::size_t g = f + 1;
    while (g < found.size() && found[g].first <= last) ++g;
    if (g > f + 1 && found[g - 1].last > last) return;
    found.erase(found.begin() + static_cast<std::ptrdiff_t>(f) + 1, found.begin() + static_cast<std::ptrdiff_t>(g));
    found[f].last = last;
}

// "… Kell Road, RD 3, Marrow Bay 3110", "… kell road rd 3 marrow bay 3110": the rural delivery
// round, the town and the postcode after a street. Text without capitals may have read "rd" as
// the street's; its round's number follows then.
void widenAddressesToPostcode(const std::vector<Word>& words, std::vector<SpokenIdentifier>& found, bool caseless) {
    for (std::size_t f = 0; f < found.size(); ++f) {
        const SpokenIdentifier& address = found[f];
        if (address.kind != IdentifierKind::address || words[address.last].sentenceEnd) continue;
        std::size_t k = address.last + 1;
        const auto roundAt = [&](std::size_t r) {
            return r < words.size() && words[r].digits >= 1 && words[r].digits <= 2 && !words[r].sentenceEnd &&
                   (words[r].piece == Piece::digit || words[r].piece == Piece::compound);
        };
        if (k + 1 < words.size() && is(words[k], "rd") && !words[k].clauseEnd && roundAt(k + 1)) k += 2;
        else if (is(words[address.last], "rd") && address.last > address.first &&
                 isStreetType(words[address.last - 1]) && roundAt(k))
            k += 1;
        if (const auto last = landmarkTownAndPostcodeEnd(words, k, caseless)) widenAddressTo(found, f, *last);
    }
}

// "post box", "PO box", "p o box": the words naming the post office before the box at `box`,
// none before `floor`; where they start, or `box`.
std::size_t postOfficeBefore(const std::vector<Word>& words, std::size_t box, std::size_t floor) {
    if (box <= floor || words[box - 1].clauseEnd || words[box - 1].sentenceEnd) return box;
    const Word& word = words[box - 1];
    if (is(word, "post") || is(word, "po") || is(word, "p.o")) return box - 1;
    if (box >= floor + 2 && is(word, "o") && is(words[box - 2], "p") && !words[box - 2].clauseEnd) return box - 2;
    return box;
}

// "post box 112 kelvan 686001", "RMB 4410, Tarrow, three five five one": a box or mail bag and its
// number, then the town and the postcode, where nothing read them yet.
void addBoxesToPostcode(const std::vector<Word>& words, std::vector<SpokenIdentifier>& found, bool caseless) {
    std::vector<SpokenIdentifier> more;
    std::size_t f = 0;
    for (std::size_t i = 0; i + 3 < words.size(); ++i) {
        const bool box = is(words[i], "box") || is(words[i], "rmb");
        const std::size_t bag = box ? 1 : mailBagWords(words, i);
        if (bag == 0 || words[i + bag - 1].clauseEnd || words[i + bag - 1].sentenceEnd) continue;
        const std::size_t number = i + bag;
        if (number >= words.size() || !digitsOnly(words[number]) || words[number].sentenceEnd) continue;
        const auto last = townAndPostcodeEnd(words, number + 1, caseless);
        if (!last) continue;
        const std::size_t first = is(words[i], "box") ? postOfficeBefore(words, i, 0) : i;
        while (f < found.size() && found[f].last < first) ++f;
        if (f < found.size() && found[f].first <= *last) continue;
        more.push_back({first, *last, IdentifierKind::address});
        i = *last;
    }
    if (!more.empty()) addInOrder(found, more);
}

// "… kelvale state nurse said …": without punctuation, a region's word that begins a clause, a
// role before a verb of talk, names the speaker and not the address's state; the address ends
// before it. Only without punctuation, where no pause marks where the clause begins.
void endAddressesBeforeSpeaker(const std::vector<Word>& words, std::vector<SpokenIdentifier>& found, bool caseless) {
    if (!caseless) return;
    const auto talks = [](const Word& word) {
        return is(word, "said") || is(word, "says") || is(word, "told") || is(word, "asked");
    };
    for (SpokenIdentifier& address : found) {
        if (address.kind != IdentifierKind::address || address.last <= address.first) continue;
        for (std::size_t r = address.last; r > address.first && r + 1 >= address.last; --r) {
            if (!isRegionWord(words[r]) || r + 2 >= words.size()) continue;
            const Word& role = words[r + 1];
            if (words[r].clauseEnd || words[r].sentenceEnd || !role.lettersOnly || role.piece != Piece::other ||
                role.clauseEnd || role.sentenceEnd || !talks(words[r + 2]))
                continue;
            address.last = r - 1;
            break;
        }
    }
}

// "care of Aunty Mele, P O Box …", "care of pastor tavo house number …": the person whose the
// address is, named after a title or a word of address, stays a person, and the address starts
// after the name.
bool namesPersonCaredFor(const std::vector<Word>& words, std::size_t from, std::size_t first) {
    if (!is(words[from], "care") && !is(words[from], "c/o") && !is(words[from], "c")) return false;
    std::size_t name = from;
    while (name < first && !(is(words[name], "of") || is(words[name], "c/o") || is(words[name], "o"))) ++name;
    ++name;
    if (name >= first) return false;
    return isTitleOrRole(words[name].plain);
}

// A number word or a code of letters and digits ("B-12") that numbers a home.
bool numbersHome(const Word& word) {
    return (isNumberPiece(word.piece) && word.piece != Piece::repeat) || word.piece == Piece::mixed;
}

// The house number said twice, the first time broken off: "four twelve... four twelve Kell
// Lane", "thirty-one, um, thirty-four, Kell Close", "C-12, uh, C-21, …". The number words before
// `first` (past pause words) read as the address's own first number words, the same words or,
// after a pause word, the same kinds of number word of as many digits ("In 2019, uh, 14 Kell
// Street flooded" names a year first); where they start, or `first`.
std::size_t numberSaidAgainBefore(const std::vector<Word>& words, std::size_t first, std::size_t floor) {
    std::size_t k = first;
    bool paused = false;
    while (k > floor && first - k < 2 && !words[k - 1].sentenceEnd && isFiller(words[k - 1].plain)) {
        paused = true;
        --k;
    }
    std::size_t said = 0;
    while (first + said < words.size() && numbersHome(words[first + said]) && said < 3) ++said;
    if (said == 0 || k < floor + said || words[k - 1].sentenceEnd) return first;
    const std::size_t start = k - said;
    if (start > 0 && numbersHome(words[start - 1]) && !words[start - 1].sentenceEnd) return first;
    bool same = true;
    for (std::size_t n = 0; n < said; ++n) {
        const Word& before = words[start + n];
        const Word& again = words[first + n];
        if (before.piece != again.piece || before.digits != again.digits || (n + 1 < said && before.clauseEnd))
            return first;
        same = same && before.plain == again.plain;
    }
    return same || paused ? start : first;
}

// "flat six", "plot number 23", "block C-4": a unit's word, perhaps "number", and the number or
// code ending right before `end`, none past `floor`; where the unit's word stands, or `none`.
std::size_t unitNumberedBefore(const std::vector<Word>& words, std::size_t end, std::size_t floor, std::size_t none) {
    std::size_t k = end;
    while (k > floor && end - k < 3 && numbersHome(words[k - 1]) && (k == end || !words[k - 1].clauseEnd)) --k;
    if (k == end) return none;
    if (k > floor && is(words[k - 1], "number") && !words[k - 1].clauseEnd) --k;
    if (k == floor || words[k - 1].clauseEnd || words[k - 1].sentenceEnd || !isUnitWord(words[k - 1]) ||
        is(words[k - 1], "number") || is(words[k - 1], "no"))
        return none;
    return k - 1;
}

// "flat three, uh, no, flat four, …", "two hundred and, uh, forty, no, forty-two Kell Street",
// "six — sorry, sixteen Kell Grove": a number or unit taken back before the address said again;
// the address takes in what was taken back, each time it was. A dash alone breaks off only a
// number of the same kind said again ("sixty — sixty Kell Street"); "aged four and 6 — 22 Kell
// Road" or "in 2019 — 22 Kell Road" go on from another number to the address.
void widenAddressesOverRepair(const std::vector<Word>& words, std::vector<SpokenIdentifier>& found) {
    const auto repairs = [&](std::size_t k) { return repairWord(words, k) || breaksOff(words[k]) || isFiller(words[k].plain); };
    for (std::size_t f = 0; f < found.size(); ++f) {
        SpokenIdentifier& address = found[f];
        if (address.kind != IdentifierKind::address) continue;
        const std::size_t floor = afterPrevious(found, f);
        for (int round = 0; round < 3; ++round) {
            const std::size_t was = address.first;
            // The correction may be read as the address's first words already.
            std::size_t open = address.first;
            bool taken = false; // by a word taking it back
            bool dashed = false;
            while (open < address.last && open < address.first + 3 && repairs(open)) {
                taken = taken || takesBack(words, open);
                dashed = dashed || breaksOff(words[open]);
                ++open;
            }
            if (!numbersHome(words[open]) && !isUnitWord(words[open])) break;
            if (open == address.first) {
                const std::size_t again = numberSaidAgainBefore(words, address.first, floor);
                if (again < address.first) {
                    address.first = again;
                    continue;
                }
            }
            std::size_t k = address.first;
            while (k > floor && address.first - k < 3 && !words[k - 1].sentenceEnd && repairs(k - 1)) {
                taken = taken || takesBack(words, k - 1);
                dashed = dashed || breaksOff(words[k - 1]);
                --k;
            }
            if (!taken && !dashed) {
                // "plot number six, uh, Phase two, …": the home's unit and number said first, a
                // pause word, then the rest of the address.
                if (k < address.first) address.first = unitNumberedBefore(words, k, floor, address.first);
                break;
            }
            // A dash alone: the word before it must be a number of the kind said again after it.
            if (!taken &&
                (k == floor || words[k - 1].piece != words[open].piece || words[k - 1].digits != words[open].digits))
                break;
            std::size_t start = k;
            while (k > floor && start - k < 8 && !words[k - 1].sentenceEnd) {
                const Word& word = words[k - 1];
                if (isNumberPiece(word.piece) && word.piece != Piece::repeat) start = k - 1;
                else if (isUnitWord(word) && k < start + 1 && k - 1 < start) start = k - 1;
                else if (!(word.piece == Piece::and_ && k >= 2 && words[k - 2].piece == Piece::hundred) &&
                         !isFiller(word.plain))
                    break;
                --k;
            }
            // The correction may sit inside the address already read: then the number taken back is
            // the word right before it.
            if ((start + 1 < address.first || (start < address.first && open > address.first)) &&
                (isNumberPiece(words[start].piece) || isUnitWord(words[start])) &&
                (start == 0 || !isNumberPiece(words[start - 1].piece)))
                address.first = start;
            if (address.first == was) break;
        }
    }
}

// "…, Dunmore Road, no, Dunmore Lane, flat two, Pellam": a street taken back and said again
// between two parts read as addresses of their own; they are one address with its correction.
void joinAddressesOverStreetRepair(const std::vector<Word>& words, std::vector<SpokenIdentifier>& found,
                                   bool caseless) {
    for (std::size_t f = 0; f + 1 < found.size(); ++f) {
        SpokenIdentifier& address = found[f];
        const SpokenIdentifier& rest = found[f + 1];
        if (address.kind != IdentifierKind::address || rest.kind != IdentifierKind::address ||
            words[address.last].sentenceEnd || rest.first <= address.last + 2 || rest.first > address.last + 8)
            continue;
        bool back = false;
        const std::size_t k = pastRepairs(words, address.last + 1, std::min(rest.first, address.last + 4), back);
        if (!back || k >= rest.first) continue;
        const auto street = streetEnd(words, k, caseless);
        if (!street || *street + 1 != rest.first || words[*street].sentenceEnd) continue;
        address.last = rest.last;
        found.erase(found.begin() + static_cast<std::ptrdiff_t>(f) + 1);
    }
}

// "…, Dunmore Road, no, Dunmore Lane, sorry, Pellam": a street taken back at an address's end and
// said again, then the town; the address takes in the street said again and the places after it.
void widenAddressesOverStreetRepair(const std::vector<Word>& words, std::vector<SpokenIdentifier>& found,
                                    bool caseless) {
    for (std::size_t f = 0; f < found.size(); ++f) {
        SpokenIdentifier& address = found[f];
        // Text without capitals may show no pauses either.
        if (address.kind != IdentifierKind::address || words[address.last].sentenceEnd ||
            !(words[address.last].clauseEnd || caseless) || !isStreetType(words[address.last]))
            continue;
        // Without pauses the correction and the street said again may be read as an address of
        // their own: it is taken in.
        const bool rest = f + 1 < found.size() && found[f + 1].kind == IdentifierKind::address &&
                          found[f + 1].first == address.last + 1 && repairWord(words, found[f + 1].first);
        const std::size_t after = rest ? f + 2 : f + 1;
        const std::size_t next = after < found.size() ? found[after].first : words.size();
        bool back = false;
        const std::size_t k = pastRepairs(words, address.last + 1, std::min(next, address.last + 4), back);
        if (!back || k >= next || k == address.last + 1) continue;
        const auto street = streetEnd(words, k, caseless);
        if (!street || *street >= next || !isStreetType(words[*street])) continue;
        std::size_t last = *street;
        if (!words[last].sentenceEnd) {
            bool again = false;
            const std::size_t town = pastRepairs(words, last + 1, std::min(next, last + 3), again);
            // The places only where they end the sentence or stand before a pause: "sorry, Pellam
            // is the town" goes on about the town.
            if (town < next && !words[town - 1].sentenceEnd) {
                const std::size_t places = placesAfter(words, town - 1, caseless);
                if (places >= town && places < next && pausesAfter(words, places)) last = places;
            }
        }
        if (rest) {
            last = std::max(last, found[f + 1].last);
            found.erase(found.begin() + static_cast<std::ptrdiff_t>(f) + 1);
        }
        // Words taking back or pausing at its end stay outside it.
        while (last > address.first && repairWord(words, last)) --last;
        address.last = last;
    }
}

// "Rural Route 2, Box 17C, Marlow, …", "PO Box 41, …": an address read from the box's number
// takes in the box's word, the post office's name before it and the delivery route the box is on.
void widenAddressesToBox(const std::vector<Word>& words, std::vector<SpokenIdentifier>& found) {
    const auto open = [&](std::size_t k) { return !words[k].clauseEnd && !words[k].sentenceEnd; };
    for (std::size_t f = 0; f < found.size(); ++f) {
        SpokenIdentifier& address = found[f];
        const std::size_t floor = afterPrevious(found, f);
        std::size_t b = address.first;
        if (address.kind != IdentifierKind::address || b <= floor || !is(words[b - 1], "box") || !open(b - 1) ||
            !numbersHome(words[b]))
            continue;
        b = postOfficeBefore(words, b - 1, floor);
        // The route and its number before it: "Rural Route 2,", "RR 2,".
        if (b >= floor + 2 && isNumberPiece(words[b - 1].piece) && !words[b - 1].sentenceEnd && open(b - 2) &&
            (is(words[b - 2], "route") || is(words[b - 2], "rr") || is(words[b - 2], "rt"))) {
            b -= 2;
            if (b > floor && open(b - 1) && is(words[b - 1], "rural")) --b;
        }
        address.first = b;
    }
}

// "house 4, Close 2, uh, Federal Estate, Kelu, Imolo,": a pause word between pauses after an
// address, then the places it lies in, two or more, up to a pause or the sentence's end; the
// address takes them in. Only where pauses are written, which tell the places from the next
// clause. One name alone, or one the lists hold only as a person's, is whom the speaker goes on
// about: "…, uh, Tobeka, my cousin, lives there too".
void widenAddressesOverPauseWord(const std::vector<Word>& words, std::vector<SpokenIdentifier>& found, bool caseless) {
    if (caseless) return;
    for (std::size_t f = 0; f < found.size(); ++f) {
        const SpokenIdentifier& address = found[f];
        const std::size_t k = address.last + 1;
        if (address.kind != IdentifierKind::address || !words[address.last].clauseEnd || k + 1 >= words.size() ||
            !isFiller(words[k].plain) || !words[k].clauseEnd || !isNameWord(words[k + 1], caseless))
            continue;
        const std::size_t next = f + 1 < found.size() ? found[f + 1].first : words.size();
        const std::size_t places = placesAfter(words, k, caseless);
        if (places <= k || places >= next || !pausesAfter(words, places)) continue;
        bool more = false;
        bool person = false;
        for (std::size_t w = k + 1; w <= places; ++w) {
            more = more || (w < places && words[w].clauseEnd);
            person = person || namesPersonOnly(words[w]);
        }
        if (more && !person) widenAddressTo(found, f, places);
    }
}

// "… Tarrow Street, off Bren Kalu, when …": what the home lies off, named alone by its capitals
// between pauses after the street, where the sentence then goes on with a clause of its own or
// ends. The places after such a name are read with it elsewhere.
void widenAddressesByOffName(const std::vector<Word>& words, std::vector<SpokenIdentifier>& found, bool caseless) {
    if (caseless) return;
    for (std::size_t f = 0; f < found.size(); ++f) {
        SpokenIdentifier& address = found[f];
        const std::size_t off = address.last + 1;
        // Only where the words before say someone lives there: "bought it at …, off Mira Tane"
        // is who it came from.
        if (address.kind != IdentifierKind::address || !words[address.last].clauseEnd ||
            !isStreetType(words[address.last]) || off + 2 >= words.size() || !is(words[off], "off") ||
            words[off].clauseEnd || words[off].sentenceEnd || !residenceBefore(words, address.first) ||
            // "off Chief Bode": a person by a title.
            namewords::isTitleWord(words[off + 1].plain))
            continue;
        const std::size_t next = f + 1 < found.size() ? found[f + 1].first : words.size();
        std::size_t name = off + 1;
        while (name < next && name < off + 4 && words[name].capital && isNameWord(words[name], false) &&
               !isLetterOrNumber(words[name]) && !isStreetType(words[name]) && !isLandmarkKind(words[name]) &&
               !words[name].clauseEnd && !words[name].sentenceEnd)
            ++name;
        if (name >= next || name == off + 1 || name >= off + 4 || !words[name].capital ||
            !isNameWord(words[name], false) || isStreetType(words[name]) || isLandmarkKind(words[name]) ||
            !(words[name].clauseEnd || words[name].sentenceEnd))
            continue;
        const std::size_t after = name + 1;
        const Word& opener = words[after < words.size() ? after : name];
        const bool opens = opensNextClause(opener) || opener.piece == Piece::and_ || is(opener, "when") ||
                           is(opener, "where") || is(opener, "while") || is(opener, "but") || is(opener, "so") ||
                           is(opener, "because") || is(opener, "since") || is(opener, "until");
        if (!words[name].sentenceEnd && after < words.size() && !opens) continue;
        address.last = name;
    }
}

// "…, two oh four, eleven digits": a number after a pause that counts the digits, letters or
// characters of the code before it is no piece of the code.
// "nine", "twelve": the amount a number word of one to twenty says, or 0.
int smallAmount(const Word& word) {
    static const std::unordered_map<std::string_view, int> amounts = {
        {"one", 1},      {"two", 2},        {"three", 3},     {"four", 4},      {"five", 5},
        {"six", 6},      {"seven", 7},      {"eight", 8},     {"nine", 9},      {"ten", 10},
        {"eleven", 11},  {"twelve", 12},    {"thirteen", 13}, {"fourteen", 14}, {"fifteen", 15},
        {"sixteen", 16}, {"seventeen", 17}, {"eighteen", 18}, {"nineteen", 19}, {"twenty", 20}};
    const auto amount = amounts.find(word.plain);
    return amount == amounts.end() ? 0 : amount->second;
}

// Where no pause is written before it, the number before "digits" counts the code's digits when
// it says as many as the code before it has ("… two seven seven four digits"), or when it is an
// amount of ten or more after digits read one by one ("… three three five twelve digits"). A code
// said again after a correction counts from where it was said again.
bool countsDigitsBefore(const std::vector<Word>& words, std::size_t first, std::size_t last) {
    const int amount = smallAmount(words[last]);
    if (amount == 0 || (words[last - 1].piece != Piece::digit && words[last - 1].piece != Piece::compound)) return false;
    int digits = 0;
    int again = -1;
    for (std::size_t k = last; k-- > first;) {
        if (!isLetterOrNumber(words[k]) && again < 0) again = digits;
        digits += words[k].digits;
    }
    // After groups written with hyphens ("… four-two-eight ten digits") only the exact count.
    if (words[last - 1].piece == Piece::compound) return amount == digits;
    return amount == digits || amount == again || (words[last].piece == Piece::teen && digits >= 6);
}

void endCodesBeforeCount(const std::vector<Word>& words, std::vector<SpokenIdentifier>& found) {
    for (SpokenIdentifier& code : found) {
        const std::size_t last = code.last;
        if ((code.kind != IdentifierKind::idNumber && code.kind != IdentifierKind::phone) || last <= code.first ||
            last + 1 >= words.size() || !isNumberPiece(words[last].piece) || words[last].sentenceEnd ||
            words[last].clauseEnd)
            continue;
        const Word& unit = words[last + 1];
        if (!is(unit, "digits") && !is(unit, "letters") && !is(unit, "characters") && !is(unit, "numbers")) continue;
        if (words[last - 1].clauseEnd || (is(unit, "digits") && countsDigitsBefore(words, code.first, last)))
            code.last = last - 1;
    }
}

// "her case number's one nine CV, oh two two eight one": a code whose year or court is said as
// numbers and a group of letters before its digits; a group of letters in capitals, or where no
// capitals are written a short word of no language, after the numbers an ID's cue names. The code
// found from the digits on (or read as a house number and a street) takes them in.
void readCodesWithLetterGroup(const std::vector<Word>& words, std::vector<SpokenIdentifier>& found, bool caseless) {
    const auto group = [&](const Word& word) {
        return word.lettersOnly && !word.sentenceEnd && word.plain.size() >= 2 && word.plain.size() <= 3 &&
               (caseless ? !isPlainWord(word) && !cueWords().contains(word.plain) && !endsDomainName(word)
                         : word.acronym);
    };
    for (std::size_t f = 0; f < found.size(); ++f) {
        SpokenIdentifier& code = found[f];
        std::size_t letters = 0;
        if (code.kind == IdentifierKind::idNumber && code.first >= 3 && group(words[code.first - 1])) {
            letters = code.first - 1;
        } else if (code.kind == IdentifierKind::idNumber && code.first >= 3 && code.first < code.last &&
                   group(words[code.first])) {
            letters = code.first; // the letters in capitals taken in already
        } else if (code.kind == IdentifierKind::address && code.first + 3 <= code.last &&
                   isNumberPiece(words[code.first].piece) && !words[code.first].clauseEnd &&
                   group(words[code.first + 1]) && (!caseless || !isAbbreviation(words[code.first + 1].plain))) {
            bool digits = true;
            for (std::size_t k = code.first + 2; k <= code.last && digits; ++k) digits = isNumberPiece(words[k].piece);
            if (!digits) continue;
            letters = code.first + 1;
        } else {
            continue;
        }
        const std::size_t floor = afterPrevious(found, f);
        std::size_t k = letters;
        while (k > floor && letters - k < 4 && isNumberPiece(words[k - 1].piece) && words[k - 1].piece != Piece::repeat &&
               !words[k - 1].clauseEnd && !words[k - 1].sentenceEnd)
            --k;
        if (k == letters || shapeOf(words, k, letters).digits > 4) continue;
        const Cue cue = cueBefore(words, k, 3);
        if (cue != Cue::id && cue != Cue::code) continue;
        code.first = k;
        code.kind = IdentifierKind::idNumber;
    }
}

// "at six eighteen, Lane number two, …": the house's number said alone after "at" and a pause,
// before the address read from its locality; the address takes the number in.
void widenAddressesByHouseNumber(const std::vector<Word>& words, std::vector<SpokenIdentifier>& found) {
    for (std::size_t f = 0; f < found.size(); ++f) {
        SpokenIdentifier& address = found[f];
        if (address.kind != IdentifierKind::address || address.first < 3 || isNumberPiece(words[address.first].piece) ||
            !words[address.first].lettersOnly)
            continue;
        const std::size_t floor = afterPrevious(found, f);
        std::size_t k = address.first;
        if (!words[k - 1].clauseEnd || words[k - 1].sentenceEnd) continue;
        while (k > floor + 1 && address.first - k < 3 && isNumberPiece(words[k - 1].piece) &&
               words[k - 1].piece != Piece::repeat && (k == address.first || !words[k - 1].clauseEnd) &&
               !words[k - 1].sentenceEnd)
            --k;
        // "met at nine, …" is a time: one number alone needs one who lives there.
        if (k < address.first && is(words[k - 1], "at") && !words[k - 1].clauseEnd &&
            (address.first - k >= 2 || residenceBefore(words, k)))
            address.first = k;
    }
}

// "…, eighty-one, so nineteen eighty-one": the year of a date of birth said again in full right after
// it, ending as the short one did. A day and month said after it are most often another day.
void addBirthDateSaidAgain(const std::vector<Word>& words, std::vector<SpokenIdentifier>& found) {
    std::vector<SpokenIdentifier> again;
    for (std::size_t f = 0; f < found.size(); ++f) {
        const SpokenIdentifier& date = found[f];
        if (date.kind != IdentifierKind::dateOfBirth || words[date.last].sentenceEnd) continue;
        const std::size_t next = f + 1 < found.size() ? found[f + 1].first : words.size();
        std::size_t k = date.last + 1;
        bool said = false;
        while (k < next && k < date.last + 5 && !words[k - 1].sentenceEnd) {
            const std::string_view plain = words[k].plain;
            const bool leads = plain == "or" || plain == "so" || plain == "that's" || plain == "mean";
            if (!leads && plain != "like" && plain != "i" && plain != "that" && plain != "is" &&
                !namewords::isHesitation(plain))
                break;
            said = said || leads;
            ++k;
        }
        if (!said || k >= next || words[k - 1].sentenceEnd) continue;
        // The year in full, ending as the short one did.
        if (const auto year = yearEnd(words, k); year && *year < next && words[*year].plain == words[date.last].plain &&
                                                 *year > k) {
            again.push_back({k, *year, IdentifierKind::dateOfBirth});
        }
    }
    addInOrder(found, again);
}

// A dash, a dot or an underscore between two pieces of an address's name part.
bool joinsNamePieces(const Word& word) {
    return word.piece == Piece::dot || word.piece == Piece::underscore || isDash(word);
}

// Where the name part of an address that now opens at `k` begins, the words before it read as its
// pieces: letters spelled on ("t a l i"), a number said as an amount ("two thousand and six"), a
// word joined by a dash, a dot or an underscore ("tane dash an …"), and how a letter is written,
// told between pauses ("d, double m, …"). No word before `floor` is taken. A number or a word
// is taken only where a joiner comes before it.
std::size_t namePiecesStart(const std::vector<Word>& words, std::size_t k, std::size_t floor) {
    std::size_t start = k;
    while (k > floor) {
        const Word& prev = words[k - 1];
        if (prev.sentenceEnd) break;
        // Between pauses, or where the letters before hold the letter twice: "m a r r a d double r".
        const auto twiceBefore = [&] {
            for (std::size_t b = k - 2; b > floor && k - b < 12 && words[b].piece == Piece::letter &&
                                        words[b - 1].piece == Piece::letter && !words[b - 1].clauseEnd;
                 --b)
                if (words[b].plain == words[k].plain && words[b - 1].plain == words[k].plain) return true;
            return false;
        };
        if (words[k].piece == Piece::letter && k >= floor + 2 && is(prev, "double") && !prev.clauseEnd &&
            words[k - 2].piece == Piece::letter && !words[k - 2].sentenceEnd &&
            (words[k - 2].clauseEnd || twiceBefore())) {
            k -= 2;
            start = k;
            continue;
        }
        if (prev.clauseEnd) break;
        // "a" and "i" are words there, unless spelled on from a letter before them.
        const bool word = (is(prev, "a") || is(prev, "i")) && !prev.capital &&
                          !(k >= floor + 2 && words[k - 2].piece == Piece::letter && !words[k - 2].clauseEnd);
        if (words[k].piece == Piece::letter && prev.piece == Piece::letter && !word) {
            --k;
            start = k;
            continue;
        }
        if (isNumberPiece(words[k].piece) && isNumberPiece(prev.piece) && prev.piece != Piece::repeat) {
            --k;
            continue;
        }
        if (isNumberPiece(words[k].piece) && prev.piece == Piece::and_ && k >= floor + 2 &&
            (words[k - 2].piece == Piece::thousand || words[k - 2].piece == Piece::hundred) && !words[k - 2].clauseEnd) {
            k -= 2;
            continue;
        }
        if (joinsNamePieces(prev) && k >= floor + 2 && !words[k - 2].clauseEnd && !words[k - 2].sentenceEnd &&
            (words[k - 2].lettersOnly || isLetterOrNumber(words[k - 2])) && !namewords::isHesitation(words[k - 2].plain) &&
            !isDeterminer(words[k - 2].plain) && !isPreposition(words[k - 2].plain)) {
            k -= 2;
            start = k;
            continue;
        }
        // A word between a joiner and the pieces after it: "… dash an two …", "… dot tane two …".
        if (prev.lettersOnly && !namewords::isHesitation(prev.plain) && k >= floor + 3 && joinsNamePieces(words[k - 2]) &&
            !words[k - 2].clauseEnd && (isLetterOrNumber(words[k]) || words[k].lettersOnly)) {
            --k;
            continue;
        }
        break;
    }
    return start;
}

// "jun dot tane two thousand and six at …", "t a l i k o hyphen v at …", "m o r r a d, double r,
// dot …": the name part of an address read only from its last pieces takes in the pieces said
// before them. "t a l i dot k, no, hyphen, t a l i hyphen k at …": a name part taken back and
// said again from the same start takes the first go in too.
void widenEmailsToNamePieces(const std::vector<Word>& words, std::vector<SpokenIdentifier>& found) {
    for (std::size_t f = 0; f < found.size(); ++f) {
        SpokenIdentifier& email = found[f];
        if (email.kind != IdentifierKind::email) continue;
        const std::size_t floor = afterPrevious(found, f);
        std::size_t first = namePiecesStart(words, email.first, floor);
        // The first go, taken back: its last piece ends at a pause before the words taking it back
        // and a joiner said alone.
        std::size_t j = first;
        if (j > floor && joinsNamePieces(words[j - 1]) && words[j - 1].clauseEnd) --j;
        bool back = false;
        while (j > floor && j + 3 > first && repairWord(words, j - 1) && !words[j - 1].sentenceEnd) {
            back = back || takesBack(words, j - 1);
            --j;
        }
        if (back && j < first && j > floor + 1 && words[j - 1].clauseEnd && !words[j - 1].sentenceEnd &&
            (words[j - 1].lettersOnly || isLetterOrNumber(words[j - 1]))) {
            const std::size_t again = namePiecesStart(words, j - 1, floor);
            if (again < j - 1 && words[again].plain == words[first].plain) first = again;
        }
        email.first = first;
    }
}

// "Wednesday the ninth of June, …": the day of the week said right before a date of birth.
void widenDatesByWeekday(const std::vector<Word>& words, std::vector<SpokenIdentifier>& found) {
    for (std::size_t f = 0; f < found.size(); ++f) {
        SpokenIdentifier& date = found[f];
        if (date.kind != IdentifierKind::dateOfBirth || date.first == 0) continue;
        const std::size_t day = date.first - 1;
        // "on a Tuesday, the fifth of May", "on a Tuesday the fifth …": any Tuesday, the date said
        // after it. "born on Tuesday, the fifth …" names the day the date fell on, pause or none.
        if (namewords::isDayWord(words[day].plain) && !words[day].sentenceEnd &&
            (f == 0 || found[f - 1].last < day) && !(day > 0 && is(words[day - 1], "a")))
            date.first = day;
    }
}


// ---- the town after a street where no capitals or pauses are written ----

// "creek", "harbour", "town": a kind of settlement or landform that closes a locality's name of
// two words ("kelso creek", "marrow town").
bool isLocalityKind(const Word& word) {
    static const std::unordered_set<std::string_view> kinds = {
        "creek", "harbour", "harbor", "town", "bay", "beach", "point", "valley", "springs", "falls",
        "vale", "downs", "flats", "junction", "crossing", "ridge", "hill", "bridge", "heads", "river", "village"};
    return kinds.contains(word.plain);
}

// Without pauses, a word after a town that goes on with the sentence: "is" or "was" of what is
// said about the place, or "at" or "in" of when or where within it something was.
bool goesOnAfterTown(const std::vector<Word>& words, std::size_t k) {
    return is(words[k], "is") || is(words[k], "was") || is(words[k], "at") || is(words[k], "in") ||
           ((is(words[k], "okay") || is(words[k], "ok")) && (k + 1 == words.size() || words[k].sentenceEnd));
}

// "vxc", "pq": a state's or province's short form of two or three letters without a vowel, as
// postal addresses write it, at `k`; no word of the language, no sound drawn out ("hmm"), title
// or short form of chat ("btw").
bool stateLettersAt(const std::vector<Word>& words, std::size_t k) {
    return words[k].plain.size() <= 3 && !isPlainWord(words[k]) && lettersWithoutVowel(words[k]);
}

// "… at seven kelo place pellmere 'cause …", "… fourteen kelo close pell hollow": without capitals
// or pauses, one or two name words after a street's type, the first of no dictionary, then the end
// of what is said or a clause of why opening; the town the street is in, which the address takes in.
void widenCaselessAddressesToTown(const std::vector<Word>& words, std::vector<SpokenIdentifier>& found, bool caseless) {
    if (!caseless) return;
    for (std::size_t f = 0; f < found.size(); ++f) {
        SpokenIdentifier& address = found[f];
        if (address.kind != IdentifierKind::address || words[address.last].sentenceEnd || words[address.last].clauseEnd)
            continue;
        // The address ends at a street's type, a numbered street's number ("… highway two") or a
        // box's number ("… po box 41 pellmere").
        const bool numbered = address.last > address.first && isNumberPiece(words[address.last].piece) &&
                              (isStreetType(words[address.last - 1]) ||
                               (is(words[address.last - 1], "box") && digitsOnly(words[address.last])));
        // "… kelo street north pellmere": the street's side, read with the street, before the town.
        const bool sided = address.last > address.first && isDirection(words[address.last]) &&
                           isStreetType(words[address.last - 1]);
        if (!isStreetType(words[address.last]) && !numbered && !sided) continue;
        const std::size_t next = f + 1 < found.size() ? found[f + 1].first : words.size();
        // "… kell road rd 2 pellmere": the rural delivery round between the street and the town.
        std::size_t from = address.last + 1;
        if (from + 2 < next && is(words[from], "rd") && digitsOnly(words[from + 1]) && words[from + 1].digits <= 2)
            from += 2;
        std::size_t k = from;
        while (k < next && k < from + 2 &&
               ((words[k].lettersOnly && isNameWord(words[k], true)) || spelledWithMarks(words[k])) &&
               !isStreetType(words[k]) && !joinsClauseOfWhy(words[k]) && !endsDomainName(words[k]) &&
               !verbOfAnEvent(words[k]) && !(k > from && (opensNextRemark(words, k) || goesOnAfterTown(words, k))))
            ++k;
        // A name with a kind of settlement or landform after it ("… highway pell harbour") names a
        // locality of two words; the kind is a word of the language that the loop leaves.
        if (k == from + 1 && k < next && isLocalityKind(words[k]) && !words[from].clauseEnd && !words[from].sentenceEnd)
            ++k;
        // "… street kelso creek", "… road marrow town": a word of the language with a kind of
        // settlement or landform after it names a locality as a whole.
        const bool landform = k == from + 2 && words[from].lettersOnly && !isPlainWord(words[from]) &&
                              !isDeterminer(words[from].plain) && isLocalityKind(words[from + 1]);
        // The town's first word is no word of the dictionary ("… street most fridays"), nor a
        // person's name that no town has ("… street with mereko", "… street tavita because").
        // A locality named by a kind of landform may be named after a family ("… street potts point").
        if (k == from || !(ownsName(words[from], nameLists()) || spelledWithMarks(words[from]) || landform) ||
            (namesPersonOnly(words[from]) && !landform))
            continue;
        // Then the end, a clause of why, or the next remark ("… pellmere eh we were twelve").
        // After a delivery round the town is the one name left: what follows is the sentence's.
        const bool round = from > address.last + 1;
        // "… pell harbour vxc for now": the state's short letters after the town.
        if (k < next && !words[k - 1].sentenceEnd && !words[k - 1].clauseEnd && stateLettersAt(words, k)) ++k;
        if (k == words.size() ||
            (k < next && (joinsClauseOfWhy(words[k]) || (opensNextRemark(words, k) && !remarkOnOneNamed(words, k)) ||
                          goesOnAfterTown(words, k))) ||
            words[k - 1].sentenceEnd ||
            (round && k < next && k == from + 1 && !isNameWord(words[k], true) && !remarkOnOneNamed(words, k)))
            address.last = k - 1;
    }
}

// ---- an ID's cue read as a part of an address ----

// "… tarvin borough court file number four one one six stroke …": where no pauses are written, an
// ID's cue and "number" read as a numbered part of the address before them; the address ends
// before the cue (and is dropped when no number is left in it), and the digits after "number" are
// the code, with the rest of it after a joiner.
void splitCodesNamedInsideAddresses(const std::vector<Word>& words, std::vector<SpokenIdentifier>& found) {
    for (std::size_t f = 0; f < found.size(); ++f) {
        SpokenIdentifier& address = found[f];
        if (address.kind != IdentifierKind::address) continue;
        std::size_t k = address.first + 1;
        while (k < address.last && !(is(words[k], "number") && isNumberPiece(words[k + 1].piece) &&
                                     !words[k - 1].clauseEnd && cueWords().contains(words[k - 1].plain) &&
                                     cueWords().at(words[k - 1].plain) == Cue::id))
            ++k;
        if (k >= address.last) continue;
        const std::size_t start = k + 1;
        std::size_t last = numberRunEnd(words, start) - 1;
        if (last < address.last) last = address.last;
        if (f + 1 < found.size() && found[f + 1].kind == IdentifierKind::idNumber && found[f + 1].first <= last + 2 &&
            words[found[f + 1].first - 1].piece == Piece::joiner) {
            last = found[f + 1].last;
            found.erase(found.begin() + static_cast<std::ptrdiff_t>(f) + 1);
        }
        bool number = false;
        for (std::size_t w = address.first; w + 1 < k && !number; ++w) number = isNumberPiece(words[w].piece);
        const SpokenIdentifier code{start, last, IdentifierKind::idNumber};
        if (number) {
            address.last = k - 2;
            found.insert(found.begin() + static_cast<std::ptrdiff_t>(f) + 1, code);
            ++f;
        } else {
            address = code;
        }
    }
}

// ---- a house's number named by its short form ----

// "H.No. 6-2-417, Kelopet, Pellam 500321", "h no 5-4-212, um, sorry, 5-4-221, Kelopet": the short
// form for a house's number, the number (said again after a correction or not), then the places
// after it; one address. A number read there as a phone's or a code's gives way to it.
void addShortFormHouseAddresses(const std::vector<Word>& words, std::vector<SpokenIdentifier>& found, bool caseless) {
    for (std::size_t i = 0; i + 2 < words.size(); ++i) {
        std::size_t number = 0;
        if (is(words[i], "h.no")) number = i + 1;
        else if (is(words[i], "h") && is(words[i + 1], "no") && !words[i].clauseEnd && !words[i].sentenceEnd)
            number = i + 2;
        // "H.No.": the stop is the short form's.
        if (number == 0 || number >= words.size() || (words[number - 1].sentenceEnd && number == i + 2) ||
            words[number].piece != Piece::compound)
            continue;
        std::size_t end = number;
        bool back = false;
        const std::size_t again = pastRepairs(words, end + 1, std::min(words.size(), end + 5), back);
        if (back && again < words.size() && words[again].piece == Piece::compound && !words[end].sentenceEnd) end = again;
        if (words[end].sentenceEnd) continue;
        const std::size_t last = placesAfter(words, end, caseless);
        if (last <= end) continue;
        bool other = false;
        for (const auto& identifier : found)
            other = other || (identifier.first <= last && identifier.last >= i &&
                              (identifier.kind == IdentifierKind::email || identifier.kind == IdentifierKind::link ||
                               identifier.first < i || identifier.last > last));
        if (other) continue;
        std::erase_if(found, [&](const SpokenIdentifier& identifier) {
            return identifier.first >= i && identifier.last <= last;
        });
        addInOrder(found, {{i, last, IdentifierKind::address}});
        i = last;
    }
}

// ---- words of the sentence read on past a link, a unit or a site's name ----

// "say", "told", "tell": verbs of telling that go on with the sentence after a page ("… slash
// forms said I should …"); no page is named by one after its first word.
bool isVerbOfTelling(const Word& word) {
    return is(word, "say") || is(word, "says") || is(word, "said") || is(word, "tell") || is(word, "tells") ||
           is(word, "told");
}

// "while", "when", "until": words that open a clause of time after an address said without pauses.
bool opensClauseOfTime(const Word& word) {
    return is(word, "while") || is(word, "whilst") || is(word, "when") || is(word, "until") || is(word, "till");
}

// A link's page read on over a verb of telling ends before it; an address read on over a word
// opening a clause of time ends before it; "a facebook group": a site's name before a body's head
// is the kind of page it is, which names no body.
void endReadingsBeforeSentenceWords(const std::vector<Word>& words, std::vector<SpokenIdentifier>& found) {
    for (auto& identifier : found) {
        if (identifier.kind == IdentifierKind::link) {
            std::size_t slash = identifier.last;
            while (slash > identifier.first && !saysSlash(words[slash])) --slash;
            if (slash == identifier.first) continue;
            for (std::size_t k = slash + 2; k <= identifier.last; ++k)
                if (isVerbOfTelling(words[k])) {
                    identifier.last = k - 1;
                    break;
                }
        } else if (identifier.kind == IdentifierKind::address) {
            for (std::size_t k = identifier.first + 2; k <= identifier.last; ++k)
                if (opensClauseOfTime(words[k]) && !words[k - 1].sentenceEnd) {
                    identifier.last = k - 1;
                    break;
                }
        }
    }
    std::erase_if(found, [&](const SpokenIdentifier& body) {
        if (body.kind != IdentifierKind::organization || body.last == body.first) return false;
        for (std::size_t k = body.first; k < body.last; ++k)
            if (!isOwnNamedSite(words[k])) return false;
        return true;
    });
}

// ---- a unit's letter told inside an address ----

// "…, unit D as in dog, Pellam, nine three seven two one": the unit's letter told by a word that
// begins with it; the address takes in the telling and the places and postcode after it.
void widenAddressesOverToldUnitLetter(const std::vector<Word>& words, std::vector<SpokenIdentifier>& found,
                                      bool caseless) {
    for (std::size_t f = 0; f < found.size(); ++f) {
        SpokenIdentifier& address = found[f];
        if (address.kind != IdentifierKind::address || address.last == address.first ||
            !isUnitWord(words[address.last - 1]))
            continue;
        const std::size_t told = letterToldAt(words, address.last);
        if (told == 0) continue;
        const std::size_t next = f + 1 < found.size() ? found[f + 1].first : words.size();
        const std::size_t last = std::max(told, placesAfter(words, told, caseless));
        if (last < next) address.last = last;
    }
}

// ---- a spelling note told with "that's" inside an e-mail address ----

// "kiri dot pellow, that's P E L L O W, at …": the letters the address's name part begins with
// spell a word of the pieces before "that's" (or "that is"), joined by "dot", "underscore" or a
// dash; those pieces belong to the address too. Where the address starts, or `first`.
std::size_t namedBeforeToldSpelling(const std::vector<Word>& words, std::size_t first, std::size_t floor) {
    std::size_t end = first;
    while (end < words.size() && end < first + 16 && isLoneLetter(words[end])) ++end;
    if (end < first + 3 || first < floor + 2) return first;
    std::size_t told = first - 1;
    if (is(words[told], "is") && told > floor + 1 && is(words[told - 1], "that") && !words[told - 1].clauseEnd) --told;
    else if (!is(words[told], "that's")) return first;
    if (words[told].clauseEnd || words[told].sentenceEnd || !isLocalPiece(words[told - 1]) ||
        words[told - 1].sentenceEnd)
        return first;
    const auto spelled = [&](const Word& word) {
        if (!word.lettersOnly || word.plain.size() != end - first) return false;
        for (std::size_t k = first; k < end; ++k)
            if (words[k].plain[0] != word.plain[k - first]) return false;
        return true;
    };
    std::size_t start = told - 1;
    bool named = spelled(words[start]);
    while (start >= floor + 2 && told - start < 8 && !words[start - 1].clauseEnd && !words[start - 2].clauseEnd &&
           !words[start - 2].sentenceEnd &&
           (words[start - 1].piece == Piece::dot || words[start - 1].piece == Piece::underscore ||
            isDash(words[start - 1])) &&
           isLocalPiece(words[start - 2])) {
        start -= 2;
        named = named || spelled(words[start]);
    }
    return named ? start : first;
}

void widenEmailsOverToldSpelling(const std::vector<Word>& words, std::vector<SpokenIdentifier>& found) {
    for (std::size_t f = 0; f < found.size(); ++f)
        if (found[f].kind == IdentifierKind::email)
            found[f].first = namedBeforeToldSpelling(words, found[f].first, afterPrevious(found, f));
}

// ---- sums of money that read as a house number and a street ----

// "the charge came to six hundred rand plus court fees": the number a name of money follows is a
// sum, and the words up to "court" no street; an address that opens so is dropped.
void dropSumsReadAsAddresses(const std::vector<Word>& words, std::vector<SpokenIdentifier>& found) {
    std::erase_if(found, [&](const SpokenIdentifier& address) {
        if (address.kind != IdentifierKind::address) return false;
        std::size_t k = address.first;
        while (k < address.last && (isNumberPiece(words[k].piece) || words[k].piece == Piece::and_) &&
               !words[k].clauseEnd)
            ++k;
        return k > address.first && k < address.last && isCurrency(words[k].plain);
    });
}

// ---- links written whole after "at" ----

// "www.kelpvora.org/visits", "kelpvora.org.nz/visits": a page's address written as one word, with
// "www." or a path after its domain; an address to write to has neither.
bool isWrittenPage(std::string_view plain) {
    if (plain.starts_with("www.") || plain.starts_with("http")) return plain.find('.') != std::string_view::npos;
    const std::size_t slash = plain.find('/');
    return slash != std::string_view::npos && slash + 1 < plain.size() && isWrittenDomain(plain.substr(0, slash));
}

// "the notes are up at www.kelpvora.org/visits": the page after "at" is the link; the word before
// "at" is no name part of an e-mail address.
void addWrittenPagesAfterAt(const std::vector<Word>& words, std::vector<SpokenIdentifier>& found) {
    std::vector<SpokenIdentifier> more;
    std::size_t f = 0;
    for (std::size_t i = 0; i + 1 < words.size(); ++i) {
        if (words[i].piece != Piece::at || words[i].sentenceEnd || !isWrittenPage(words[i + 1].plain)) continue;
        while (f < found.size() && found[f].last < i + 1) ++f;
        if (f < found.size() && found[f].first <= i + 1) continue;
        more.push_back({i + 1, i + 1, IdentifierKind::link});
    }
    addInOrder(found, more);
}

// ---- a code's letters said before its digits, and codes put right after a dash ----

// A group of a code's letters: capitals ("KJV", a capital "T" before a joiner), letters joined by
// stops ("C.R."), or where no capitals are written a short word without vowels ("kjv", and one
// letter before a joiner). No cue's word ("PAN", "NHI") and no "a" or "I".
bool codeLetterGroup(const Word& word, bool caseless, bool joined) {
    if (isDottedLetters(word.plain)) return true;
    if (word.sentenceEnd || !word.lettersOnly || cueWords().contains(word.plain) || is(word, "a") || is(word, "i"))
        return false;
    if (word.piece == Piece::letter) return joined && (caseless || word.capital);
    return caseless ? lettersWithoutVowel(word) : word.acronym;
}

// "flight", "bus", "seat": what a trip is taken on or sat in, whose number is the trip's.
bool namesTrip(const Word& word) {
    return is(word, "flight") || is(word, "bus") || is(word, "train") || is(word, "route") || is(word, "seat") ||
           is(word, "gate") || is(word, "platform") || is(word, "berth") || is(word, "coach");
}

// "number", "number's" or "no." right before `k`, past a pause word: what is read out is named a
// number, which a code's letters may open.
bool numberNamedJustBefore(const std::vector<Word>& words, std::size_t k) {
    std::size_t b = k;
    if (b >= 2 && namewords::isHesitation(words[b - 1].plain) && !words[b - 1].sentenceEnd) --b;
    if (b == 0 || words[b - 1].sentenceEnd) return false;
    const Word& named = words[b - 1];
    if (!(is(named, "number") || is(named, "number's") || (is(named, "no") && named.capital))) return false;
    // "room number KL 4412", "flight number NZ 4412": the number of a room or of a trip names
    // nobody.
    return b < 2 || words[b - 2].sentenceEnd || !(isUnitWord(words[b - 2]) || namesTrip(words[b - 2]));
}

// From the first word of a code at `first`: the first of the letter groups said before it, each
// alone or with a joiner after it ("K H slash B slash …", "C.R. No. …"), no further back than
// `floor`; or `first`.
std::size_t codeLettersStart(const std::vector<Word>& words, std::size_t first, std::size_t floor, bool caseless) {
    std::size_t k = first;
    // "C.R. No. 2231": the sign of a number between the letters and the digits.
    if (k >= floor + 2 && is(words[k - 1], "no") && !words[k - 1].clauseEnd && !words[k - 2].clauseEnd &&
        codeLetterGroup(words[k - 2], caseless, false))
        k -= 2;
    while (k > floor && first - k < 8) {
        const Word& before = words[k - 1];
        if (before.piece == Piece::joiner && !before.clauseEnd && !before.sentenceEnd && k >= floor + 2 &&
            !words[k - 2].clauseEnd && codeLetterGroup(words[k - 2], caseless, true)) {
            k -= 2;
            continue;
        }
        // "enter the KNR T R V …": after a determiner the letters name the number.
        if (before.clauseEnd || !codeLetterGroup(before, caseless, false) ||
            (k >= 2 && isDeterminer(words[k - 2].plain)))
            break;
        --k;
    }
    return k;
}

// "file number MT 24/5120", "ticket number KLW 2023 4481", "suit number K H slash B slash four
// …": letters said before a code's digits, after an ID's cue or "number", are the code's. A
// phone number read from the digits is the code's too.
void widenCodesOverLetterGroups(const std::vector<Word>& words, std::vector<SpokenIdentifier>& found, bool caseless) {
    for (std::size_t f = 0; f < found.size(); ++f) {
        SpokenIdentifier& code = found[f];
        if ((code.kind != IdentifierKind::idNumber && code.kind != IdentifierKind::phone) || code.first == 0) continue;
        const std::size_t start = codeLettersStart(words, code.first, afterPrevious(found, f), caseless);
        if (start == code.first) continue;
        // The cue may stand before a remark said ahead of the code ("reference number — wait, it's
        // printed on the form — it's …").
        const Cue cue = cueBefore(words, start, 12);
        // "my number MTN 0803 …": letters before a phone named by "number" alone are its line's
        // carrier; only an ID's cue makes the phone's digits a code's.
        if (cue != Cue::id && cue != Cue::code &&
            (code.kind == IdentifierKind::phone || !numberNamedJustBefore(words, start)))
            continue;
        code.first = start;
        code.kind = IdentifierKind::idNumber;
    }
}

// A dash said as a sign of breaking off, written as a word of its own: "—", "–".
bool breaksOffByDash(const Word& word) { return word.plain == "\xE2\x80\x94" || word.plain == "\xE2\x80\x93"; }

// "K 4 4 1 9 — wait, no, K 4 4 1 8", "…, six-oh-two — no wait, six-oh-five": a code broken off by
// a dash and words taking it back, then said again from its first word or only its last group;
// one code put right. Without a dash, a phone number said again from the same first word after a
// lone "no": one line to reach, said twice.
void joinCodesPutRightAfterDash(const std::vector<Word>& words, std::vector<SpokenIdentifier>& found) {
    for (std::size_t f = 0; f < found.size(); ++f) {
        SpokenIdentifier& code = found[f];
        if (code.kind != IdentifierKind::idNumber && code.kind != IdentifierKind::phone) continue;
        std::size_t k = code.last + 1;
        if (k >= words.size() || words[code.last].sentenceEnd) continue;
        const bool dash = breaksOffByDash(words[k]);
        if (dash) ++k;
        const std::size_t remark = k;
        while (k < words.size() && k < remark + 3 && !words[k].sentenceEnd && (takesBack(words, k) || is(words[k], "wait")))
            ++k;
        if (k == remark || k >= words.size()) continue;
        if (!dash && (code.kind != IdentifierKind::phone || k != remark + 1 || !is(words[remark], "no"))) continue;
        const bool next = f + 1 < found.size() && found[f + 1].first == k && found[f + 1].kind == code.kind;
        std::size_t last = 0;
        if (next && words[k].plain == words[code.first].plain) {
            last = found[f + 1].last;
        } else if (dash && isNumberPiece(words[k].piece) && !next && (f + 1 == found.size() || found[f + 1].first > k)) {
            // Only the last group said again: as many digits as it had, or one group of them.
            const std::size_t end = numberRunEnd(words, k);
            std::size_t group = code.last;
            while (group > code.first && !words[group - 1].clauseEnd) --group;
            const int again = shapeOf(words, k, end).digits;
            if (end <= k || (again != shapeOf(words, group, code.last + 1).digits && again != words[code.last].digits) ||
                (f + 1 < found.size() && found[f + 1].first < end))
                continue;
            last = end - 1;
        } else {
            continue;
        }
        if (shapeOf(words, code.first, code.last + 1).digits < 5) continue;
        code.last = last;
        if (next) found.erase(found.begin() + static_cast<std::ptrdiff_t>(f) + 1);
    }
}

// "my NHI number is, uh, KLW 4471", "file number KL 24/55102": a group of a code's letters then its
// digits written in groups, four at least and no year alone (six at least in a group with a
// slash, which a date has fewer of), after an ID's cue and "number" ("the visa fee was" names a
// cost), or right after "number"; nothing found there yet.
void addLetterGroupCodes(const std::vector<Word>& words, std::vector<SpokenIdentifier>& found, bool caseless) {
    std::vector<SpokenIdentifier> more;
    std::size_t f = 0;
    for (std::size_t i = 1; i + 1 < words.size(); ++i) {
        // Digits written after the letters, which few words have, are asked first.
        if (words[i + 1].piece != Piece::compound) continue;
        while (f < found.size() && found[f].last < i) ++f;
        if (f < found.size() && found[f].first <= i + 1) continue;
        const Word& letters = words[i];
        if (letters.clauseEnd || !codeLetterGroup(letters, caseless, false) || letters.piece == Piece::letter) continue;
        std::size_t end = i + 1;
        int digits = 0;
        while (end < words.size() && words[end].piece == Piece::compound &&
               (words[end].plain.find('/') == std::string::npos || words[end].digits >= 6) &&
               (f >= found.size() || end < found[f].first)) {
            digits += words[end].digits;
            if (words[end].clauseEnd || words[end].sentenceEnd) {
                ++end;
                break;
            }
            ++end;
        }
        const std::string_view lone = words[i + 1].plain;
        if (digits < 4 || (end == i + 2 && lone.size() == 4 && (lone.starts_with("19") || lone.starts_with("20")))) continue;
        // Without capitals, digits written as one long word are read by the pause before them.
        if (caseless && end == i + 2 && digits >= 6 && lone.find('/') == std::string_view::npos) continue;
        bool named = false;
        for (std::size_t back = 1; back <= 8 && back <= i && !words[i - back].sentenceEnd && !named; ++back)
            named = is(words[i - back], "number") || is(words[i - back], "number's");
        const Cue cue = named ? cueBefore(words, i) : Cue::none;
        if (cue != Cue::id && cue != Cue::code && !numberNamedJustBefore(words, i)) continue;
        more.push_back({i, end - 1, IdentifierKind::idNumber});
        i = end - 1;
    }
    addInOrder(found, more);
}

} // namespace

// "2019-03-15", "15-03-2019": three groups of digits joined by hyphens as a date writes them, a
// year of four digits at one end and a day and a month of one or two digits.
bool writtenAsDate(std::string_view plain) {
    const std::size_t one = plain.find('-');
    const std::size_t two = plain.find('-', one + 1);
    if (one == std::string_view::npos || two == std::string_view::npos ||
        plain.find('-', two + 1) != std::string_view::npos)
        return false;
    const std::size_t first = one, middle = two - one - 1, last = plain.size() - two - 1;
    return middle >= 1 && middle <= 2 &&
           ((first == 4 && last >= 1 && last <= 2) || (last == 4 && first >= 1 && first <= 2));
}

// "my Kelvar number is 37-5510-2284-9061": digits written in three groups or more joined by
// hyphens, eight digits at least, after the cue of an ID or the name of a number; a phone's cue
// leaves it to be read as a phone, and a date written so is no number ("the permit expires
// 2027-04-12").
bool digitGroupsAfterIdCue(const std::vector<Word>& words, std::size_t i) {
    const Word& word = words[i];
    if (word.piece != Piece::compound || word.digits < 8 || std::count(word.plain.begin(), word.plain.end(), '-') < 2 ||
        writtenAsDate(word.plain))
        return false;
    const Cue cue = cueBefore(words, i, 4);
    return cue == Cue::id || cue == Cue::code;
}

// From capital letters at `i` that are no cue's word: the digits written as one word after them,
// six at least, with a pause word between or none, where an ID's cue or a number's name comes
// before and "number" names what is read out; the index of the digits, or 0. Where no capitals
// are written, the letters are a short word of no language, and the pause word must part them
// from the digits. A cue alone may name a paper whose cost is said in a currency's letters ("the
// visa fee was NGN 250000").
std::size_t lettersThenWrittenDigits(const std::vector<Word>& words, std::size_t i, bool caseless) {
    const Word& letters = words[i];
    const bool group = caseless ? letters.lettersOnly && letters.plain.size() >= 2 && letters.plain.size() <= 3 &&
                                      !isPlainWord(letters) && !endsDomainName(letters)
                                : letters.acronym;
    if (!group || letters.sentenceEnd || cueWords().contains(letters.plain)) return 0;
    std::size_t k = i + 1;
    if (k + 1 < words.size() && namewords::isHesitation(words[k].plain) && !words[k].sentenceEnd) ++k;
    if (k >= words.size() || (k == i + 1 && (letters.clauseEnd || caseless))) return 0;
    const Word& digits = words[k];
    if (digits.piece != Piece::compound || digits.digits < 6 || digits.plain.find('/') != std::string::npos) return 0;
    bool named = false;
    for (std::size_t back = 1; back <= 8 && back <= i && !words[i - back].sentenceEnd && !named; ++back)
        named = is(words[i - back], "number") || is(words[i - back], "number's");
    const Cue cue = named ? cueBefore(words, i) : Cue::none;
    return cue == Cue::id || cue == Cue::code ? k : 0;
}

namespace {

// ---- codes told again, letters told after them, and letters before short numbers ----

// The word has a digit written in it: "4821", "ZKT4821", "12-0503".
bool writesDigit(const Word& word) {
    return std::any_of(word.plain.begin(), word.plain.end(), isAsciiDigit);
}

// "mg", "kg", "km": the short forms of units of weight, volume, length and speed, said before
// or after a measured amount.
bool isUnitShortForm(std::string_view plain) {
    static const std::unordered_set<std::string_view> units = {
        "mg", "mcg", "ml", "kg", "kgs", "km", "kms", "cm", "mm", "lb", "lbs", "oz", "ft", "mph", "kph", "iu", "mmol",
        "cc", "kw", "kwh", "hrs", "mins", "secs"};
    return units.contains(plain);
}

// "GMT", "EST": the short names of time zones, said with the hour.
bool isTimeZone(std::string_view plain) {
    static const std::unordered_set<std::string_view> zones = {
        "gmt", "utc", "bst", "cet", "cest", "eet", "est", "edt", "cst", "cdt", "mst", "mdt", "pst", "pdt", "ist",
        "eat", "wat", "sast", "aest", "aedt", "awst", "nzst", "nzdt", "jst", "hkt", "sgt", "pht"};
    return zones.contains(plain);
}

// The word after an amount says what is counted or measured in it: "200 mg", "14 times",
// "500 quid", "2000 miles".
bool measuresAmount(const std::vector<Word>& words, std::size_t amount) {
    if (pausesAfter(words, amount)) return false;
    const Word& next = words[amount + 1];
    return isMeasure(next) || isCurrency(next.plain) || isUnitShortForm(next.plain) || is(next, "times") ||
           is(next, "percent") || is(next, "per");
}

// "14/05/2023", "3/12/99": digits with slashes that read as a day, a month and a year.
bool slashedDayMonthYear(std::string_view plain) {
    int parts[3] = {0, 0, 0};
    std::size_t sizes[3] = {0, 0, 0};
    std::size_t n = 0;
    for (const char c : plain) {
        if (c == '/') {
            if (++n > 2) return false;
        } else if (c >= '0' && c <= '9') {
            parts[n] = parts[n] * 10 + (c - '0');
            ++sizes[n];
        } else {
            return false;
        }
    }
    if (n != 2 || sizes[0] == 0 || sizes[0] > 2 || sizes[1] == 0 || sizes[1] > 2 || (sizes[2] != 2 && sizes[2] != 4))
        return false;
    const auto day = [](int v) { return v >= 1 && v <= 31; };
    const auto month = [](int v) { return v >= 1 && v <= 12; };
    return (day(parts[0]) && month(parts[1])) || (month(parts[0]) && day(parts[1]));
}

// The letter at `letter` is written in one of the words of the code from `first` to `last`
// beside digits, where the listener cannot hear where the letters end.
bool codeHoldsLetter(const std::vector<Word>& words, std::size_t first, std::size_t last, std::size_t letter) {
    const char c = words[letter].plain[0];
    for (std::size_t k = first; k <= last; ++k)
        if (writesDigit(words[k]) && words[k].plain.find(c) != std::string::npos) return true;
    return false;
}

// "…, QV7731904, Q for quebec": a letter of an ID number written as one word with its digits,
// told by its word right after the number, goes with it. Letters said one by one and told
// afterwards ("…, T A, T for Tom") were heard apart already and stay out.
void widenCodesByLetterToldAfter(const std::vector<Word>& words, std::vector<SpokenIdentifier>& found) {
    for (std::size_t f = 0; f < found.size(); ++f) {
        SpokenIdentifier& code = found[f];
        if (code.kind != IdentifierKind::idNumber || words[code.last].sentenceEnd) continue;
        const std::size_t next = f + 1 < found.size() ? found[f + 1].first : words.size();
        const std::size_t t = code.last + 1;
        if (t >= next || words[t].piece != Piece::letter) continue;
        for (const std::size_t told : {t + 2, t + 3}) {
            if (told >= next || toldLetterEndingAt(words, told) != t) continue;
            if (codeHoldsLetter(words, code.first, code.last, t)) code.last = told;
            break;
        }
    }
}

// "TRM8823, sorry, TRM8832": an ID number taken back and said again whole, in words of the
// same lengths, is one code with its correction.
void joinCodesSaidWholeAgain(const std::vector<Word>& words, std::vector<SpokenIdentifier>& found) {
    for (std::size_t f = 0; f < found.size(); ++f) {
        SpokenIdentifier& code = found[f];
        const std::size_t length = code.last - code.first;
        if (code.kind != IdentifierKind::idNumber || words[code.last].sentenceEnd || length > 3 ||
            !writesDigit(words[code.last]))
            continue;
        const std::size_t next = f + 1 < found.size() ? found[f + 1].first : words.size();
        bool back = false;
        const std::size_t again = pastRepairs(words, code.last + 1, std::min(next, code.last + 4), back);
        if (!back || again == code.last + 1 || again + length >= words.size()) continue;
        // What was found there already must be the same words read alone as a code or a phone.
        if (next <= again + length &&
            (next != again || found[f + 1].last != again + length ||
             (found[f + 1].kind != IdentifierKind::idNumber && found[f + 1].kind != IdentifierKind::phone)))
            continue;
        bool same = true;
        bool differs = false;
        for (std::size_t k = 0; k <= length && same; ++k) {
            const Word& said = words[code.first + k];
            const Word& put = words[again + k];
            same = said.plain.size() == put.plain.size() && writesDigit(said) == writesDigit(put) &&
                   said.piece == put.piece && (k == length || !put.sentenceEnd);
            differs = differs || said.plain != put.plain;
        }
        if (!same || !differs) continue;
        code.last = again + length;
        if (next == again) found.erase(found.begin() + static_cast<std::ptrdiff_t>(f) + 1);
    }
}

// "4410 992 385 PT": two letters right after a long number written in digits, with no pause
// between, are the version of the card the number is on: in capitals, or without a vowel where
// no capitals are written.
void widenCodesByVersionLetters(const std::vector<Word>& words, std::vector<SpokenIdentifier>& found, bool caseless) {
    for (std::size_t f = 0; f < found.size(); ++f) {
        SpokenIdentifier& code = found[f];
        const std::size_t v = code.last + 1;
        const std::size_t next = f + 1 < found.size() ? found[f + 1].first : words.size();
        if (code.kind != IdentifierKind::idNumber || v >= next || words[code.last].clauseEnd ||
            words[code.last].sentenceEnd || !writesDigit(words[code.last]))
            continue;
        const Word& letters = words[v];
        if (letters.plain.size() != 2 || timeOfDayLetters(letters) || cueWords().contains(letters.plain) ||
            isUnitShortForm(letters.plain) ||
            !(caseless ? lettersWithoutVowel(letters) : letters.acronym && letters.lettersOnly))
            continue;
        // The version ends what is said of the number: "… 385 PT, the PT is …". Letters with the
        // clause going on after them begin what is said next ("… 40291133 US dollars", "… UK
        // side").
        if (!pausesAfter(words, v)) {
            const Word& after = words[v + 1];
            if (!(isDeterminer(after.plain) || after.piece == Piece::and_ || isPreposition(after.plain))) continue;
        }
        if (shapeOf(words, code.first, code.last + 1).digits < 8) continue;
        code.last = v;
    }
}

// "usd", "ngn", "kes", "ksh": the letters a currency is written by before a sum, by its
// three-letter code or by its short sign.
bool isCurrencyCode(std::string_view plain) {
    static const std::unordered_set<std::string_view> codes = {
        "usd", "gbp", "eur", "aud", "cad", "nzd", "ngn", "kes", "zar", "inr", "pkr", "php", "sgd", "jmd", "ttd",
        "ghs", "ugx", "tzs", "aed", "sar", "chf", "jpy", "cny", "rmb", "myr", "bdt", "lkr", "npr", "etb", "rwf",
        "xof", "xaf", "mxn", "brl", "ars", "clp", "cop", "pen", "hkd", "twd", "krw", "thb", "idr", "vnd", "sek",
        "nok", "dkk", "isk", "pln", "czk", "huf", "ron", "bgn", "rub", "uah", "try", "ils", "egp", "mad", "tnd",
        "dzd", "qar", "kwd", "bhd", "omr", "jod", "lbp", "iqd", "irr", "afn", "zmw", "mwk", "bwp", "nad", "mzn",
        "aoa", "sll", "lrd", "gmd", "sos", "sdg", "mur", "fjd", "pgk", "wst", "top", "bbd", "bsd", "xcd", "gyd",
        "htg", "dop", "cup", "ksh", "kshs", "tsh", "ush", "shs", "rs", "rp", "tk"};
    return codes.contains(plain);
}

// "the plate was KXV 3391", "reference HBQT 20931-19": a group of letters, in capitals or
// without a vowel where no capitals are written, right before digits written as one word, after
// an ID's cue in the sentence, or with the letters of a code found before it in the sentence.
// The digits read alone as a code or a phone are the code's.
void addLetteredShortCodes(const std::vector<Word>& words, std::vector<SpokenIdentifier>& found, bool caseless) {
    std::vector<SpokenIdentifier> more;
    std::size_t f = 0;
    for (std::size_t i = 0; i + 1 < words.size(); ++i) {
        const Word& letters = words[i];
        const Word& digits = words[i + 1];
        if (letters.clauseEnd || letters.sentenceEnd || letters.plain.size() < 2 || letters.plain.size() > 4 ||
            cueWords().contains(letters.plain) || timeOfDayLetters(letters) ||
            !(caseless ? lettersWithoutVowel(letters) : letters.acronym && letters.lettersOnly))
            continue;
        if (digits.piece != Piece::compound || digits.digits < 3 || digits.digits > 9 ||
            digits.plain.find('/') != std::string::npos || !isAsciiDigit(digits.plain[0]) ||
            (i + 2 < words.size() && !pausesAfter(words, i + 1) && (isCurrency(words[i + 2].plain) || isMeasure(words[i + 2]))))
            continue;
        // "USD 3400": a sum after its currency's letters; "FIFA 2022": a year after a name; "KG
        // 120", "BST 1430", "MST 200 mg": a unit, a time zone, or an amount measured after it.
        if (isCurrencyCode(letters.plain) || isUnitShortForm(letters.plain) || isTimeZone(letters.plain) ||
            measuresAmount(words, i + 1) ||
            (writtenYear(digits) && !(i + 2 < words.size() && !pausesAfter(words, i + 1) && writesDigit(words[i + 2]))))
            continue;
        // "flight BA 2491", "room KL 212": the number of a trip or of a room names nobody.
        bool trip = false;
        for (std::size_t back = 1; back <= 3 && back <= i && !trip && !words[i - back].sentenceEnd; ++back)
            trip = namesTrip(words[i - back]) ||
                   (isUnitWord(words[i - back]) && !is(words[i - back], "number") && !is(words[i - back], "no"));
        if (trip) continue;
        while (f < found.size() && found[f].last < i) ++f;
        const bool taken = f < found.size() && found[f].first <= i + 1;
        if (taken && (found[f].first != i + 1 || found[f].last != i + 1 ||
                      (found[f].kind != IdentifierKind::idNumber && found[f].kind != IdentifierKind::phone)))
            continue;
        bool named = cueBefore(words, i) == Cue::id;
        for (std::size_t g = 0; g < f && !named; ++g) {
            const SpokenIdentifier& before = found[g];
            bool sameSentence = true;
            for (std::size_t k = before.last; k < i && sameSentence; ++k) sameSentence = !words[k].sentenceEnd;
            named = sameSentence && before.kind == IdentifierKind::idNumber && words[before.first].plain == letters.plain;
        }
        for (const auto& added : more)
            named = named || (words[added.first].plain == letters.plain && added.first + 1 < i);
        if (!named) continue;
        if (taken) {
            found[f].first = i;
            found[f].kind = IdentifierKind::idNumber;
        } else {
            more.push_back({i, i + 1, IdentifierKind::idNumber});
        }
        ++i;
    }
    addInOrder(found, more);
}

// "badge 4471", "collar number 2290": the number an officer wears, written in digits right after
// the word for what it is written on.
void addWornNumbers(const std::vector<Word>& words, std::vector<SpokenIdentifier>& found) {
    std::vector<SpokenIdentifier> more;
    std::size_t f = 0;
    for (std::size_t i = 1; i < words.size(); ++i) {
        const Word& digits = words[i];
        if (digits.piece != Piece::compound || digits.digits < 3 || digits.digits > 8 ||
            digits.plain.size() != static_cast<std::size_t>(digits.digits))
            continue;
        std::size_t k = i - 1;
        const bool numberSaid = k >= 1 && (is(words[k], "number") || is(words[k], "no")) && !words[k].clauseEnd;
        if (numberSaid) --k;
        const Word& worn = words[k];
        if (worn.clauseEnd || worn.sentenceEnd || !(is(worn, "badge") || is(worn, "collar") || is(worn, "shoulder")))
            continue;
        // "the silver badge 2021", "my shoulder 2000 miles from home", "the badge 1000 times": a
        // year or a measured amount after the word is no number worn on it; a collar or a
        // shoulder is a body's too, and names a number only with "number" said.
        if ((!numberSaid && (writtenYear(digits) || !is(worn, "badge"))) || measuresAmount(words, i)) continue;
        while (f < found.size() && found[f].last < i) ++f;
        if (f < found.size() && found[f].first <= i) continue;
        more.push_back({i, i, IdentifierKind::idNumber});
    }
    addInOrder(found, more);
}

// "the case number is cas 412/09/2023", "case number hcv 02871 of 2017": without capitals, a
// short word of no language right before the digits of a code, after an ID's cue, is the
// code's letters; digits with slashes there are a code too, where they are no span of years.
void addCaselessLettersBeforeCodes(const std::vector<Word>& words, std::vector<SpokenIdentifier>& found) {
    std::vector<SpokenIdentifier> more;
    std::size_t f = 0;
    for (std::size_t i = 1; i < words.size(); ++i) {
        const Word& digits = words[i];
        if (digits.piece != Piece::compound || !isAsciiDigit(digits.plain[0]) || digits.digits < 4) continue;
        const Word& letters = words[i - 1];
        if (!letters.lettersOnly || letters.piece != Piece::other || letters.plain.size() < 2 ||
            letters.plain.size() > 4 || isPlainWord(letters) || isFiller(letters.plain) ||
            namewords::isHesitation(letters.plain) || cueWords().contains(letters.plain) ||
            isCurrencyCode(letters.plain) || timeOfDayLetters(letters) || isUnitShortForm(letters.plain))
            continue;
        // "sent by ade …", "from tola …": a short word after a preposition is more often the name
        // of who a paper came from than a code's letters.
        if (i >= 2 && isPreposition(words[i - 2].plain)) continue;
        while (f < found.size() && found[f].last < i - 1) ++f;
        const bool taken = f < found.size() && found[f].first <= i;
        // "sent by ade 14/05/2023": a day, a month and a year after a short word are a date.
        const bool slashed = digits.plain.find('/') != std::string::npos && !yearSpan(digits.plain) &&
                             !slashedDayMonthYear(digits.plain);
        // A code found already takes the letters only where it is filed by its year ("… of
        // 2017") or parted by slashes, as a court's or a station's numbers are; digits in groups
        // alone may follow any word ("i gave 4491 2207 …").
        bool filed = slashed;
        for (std::size_t k = i; taken && k <= found[f].last && !filed; ++k)
            filed = words[k].piece == Piece::of || words[k].plain.find('/') != std::string::npos;
        if (taken ? found[f].first != i || found[f].kind != IdentifierKind::idNumber || !filed : !slashed) continue;
        const Cue cue = cueBefore(words, i - 1);
        if (cue != Cue::id && cue != Cue::code) continue;
        if (taken) found[f].first = i - 1;
        else more.push_back({i - 1, i, IdentifierKind::idNumber});
    }
    addInOrder(found, more);
}

// "strasse", "straat", "allee": the kind of a street in languages that write it after the name,
// and the house's number after the street; as a word of its own or at the end of the name.
constexpr std::string_view streetKindsNamedFirst[] = {"strasse", "straße", "weg",   "gasse", "allee",
                                                      "platz",   "straat", "laan",  "gracht", "plein",
                                                      "vej",     "gatan",  "vagen", "katu"};

// "utca" and "ulica" are written apart from the name only.
bool isStreetKindNamedFirst(std::string_view plain) {
    return plain == "utca" || plain == "ulica" ||
           std::find(std::begin(streetKindsNamedFirst), std::end(streetKindsNamedFirst), plain) !=
               std::end(streetKindsNamedFirst);
}

bool endsOnStreetKindNamedFirst(std::string_view plain) {
    for (const std::string_view kind : streetKindsNamedFirst)
        if (plain.size() >= kind.size() + 3 && plain.ends_with(kind)) return true;
    return false;
}

// "Kelbacher Strasse 14, 22305 Tarnau", "Molenstraat 9": a street whose kind comes after its
// name, the house's number after it, then a postcode of four or five digits and the town.
void addStreetFirstAddresses(const std::vector<Word>& words, std::vector<SpokenIdentifier>& found, bool caseless) {
    std::vector<SpokenIdentifier> more;
    const auto named = [&](const Word& word) {
        return word.lettersOnly && !isPlainWord(word) && (caseless || word.capital) && !word.clauseEnd && !word.sentenceEnd;
    };
    const auto houseNumber = [&](const Word& word) {
        return word.piece == Piece::compound && word.digits >= 1 && word.digits <= 4 && isAsciiDigit(word.plain[0]) &&
               word.plain.size() <= static_cast<std::size_t>(word.digits) + 1 && word.plain.find('/') == std::string::npos;
    };
    for (std::size_t i = 0; i + 1 < words.size(); ++i) {
        // Most words are no street's: the house number after one or two words is looked for first.
        const bool numberNext = houseNumber(words[i + 1]);
        if (!numberNext && !(i + 2 < words.size() && houseNumber(words[i + 2]))) continue;
        std::size_t street = i;
        if (!numberNext && isStreetKindNamedFirst(words[i + 1].plain) && (caseless || words[i + 1].capital) &&
            !words[i + 1].clauseEnd && !words[i + 1].sentenceEnd && named(words[i]))
            street = i + 1;
        else if (!(words[i].lettersOnly && (caseless || words[i].capital) && endsOnStreetKindNamedFirst(words[i].plain) &&
                   !words[i].clauseEnd && !words[i].sentenceEnd))
            continue;
        const std::size_t number = street + 1;
        // "… Strasse 14 times": a count, not a house's number.
        if (number >= words.size() || !houseNumber(words[number]) || measuresAmount(words, number)) continue;
        std::size_t last = number;
        // The postcode and the town after it.
        if (!words[number].sentenceEnd && number + 2 < words.size()) {
            const Word& code = words[number + 1];
            if (digitsOnly(code) && (code.digits == 4 || code.digits == 5) && !code.clauseEnd && !code.sentenceEnd &&
                named(words[number + 2]))
                last = number + 2;
            else if (digitsOnly(code) && (code.digits == 4 || code.digits == 5) && words[number + 2].lettersOnly &&
                     (caseless ? !isPlainWord(words[number + 2]) : words[number + 2].capital))
                last = number + 2;
        }
        // What was read in these words already must be a piece of the same address.
        bool clash = false;
        for (const auto& other : found)
            if (other.first <= last && other.last >= i && other.kind != IdentifierKind::address &&
                other.kind != IdentifierKind::idNumber && other.kind != IdentifierKind::phone)
                clash = true;
        if (clash) continue;
        std::erase_if(found, [&](const SpokenIdentifier& other) { return other.first <= last && other.last >= i; });
        more.push_back({i, last, IdentifierKind::address});
        i = last;
    }
    addInOrder(found, more);
}

// "saying", "asking": a verb of telling in its "-ing" form goes on with what was said, after
// the place it came from, and is no word of a town's name.
bool tellsOn(const Word& word) {
    return is(word, "saying") || is(word, "telling") || is(word, "asking") || is(word, "stating") ||
           is(word, "claiming") || is(word, "demanding") || is(word, "warning") || is(word, "informing") ||
           is(word, "confirming") || is(word, "threatening");
}

// Without capitals or stops an address may read on over the sentence: "… dock road talbury
// saying i owed" ends before the verb of telling; "three times before dr pemberly" is no street,
// as "dr" before a name after a clause's preposition is the doctor's title, not a drive.
void endCaselessAddressesAtSentenceWords(const std::vector<Word>& words, std::vector<SpokenIdentifier>& found) {
    for (std::size_t f = 0; f < found.size();) {
        SpokenIdentifier& address = found[f];
        if (address.kind != IdentifierKind::address) {
            ++f;
            continue;
        }
        const std::size_t last = address.last;
        if (is(words[last], "dr") && last + 1 < words.size() && !isPlainWord(words[last + 1]) &&
            words[last + 1].lettersOnly && !isDirection(words[last + 1])) {
            // Only where a word before the title opens a clause of time or place, which no
            // street's name holds; a drive with a town after it keeps its words.
            bool clause = false;
            for (std::size_t k = address.first; k < last && !clause; ++k)
                clause = isClausePreposition(words[k].plain) || (k > address.first && isPreposition(words[k].plain));
            if (clause) {
                found.erase(found.begin() + static_cast<std::ptrdiff_t>(f));
                continue;
            }
        }
        if (last > address.first + 1 && tellsOn(words[last])) address.last = last - 1;
        ++f;
    }
}

// ---- a postcode read out in pieces, and a house number's range before an address ----

// A postcode said as number words from `k`, of `least` digits or more: its last word and how many
// digits it gives. Either digits one by one, "double" and "triple" among them, over at most one
// break of a pause or a filler ("four double zero, zero six nine", "six zero zero, uh, zero four
// zero"), or two pairs of two digits ("twenty one sixty-six", "sixty-seven fifty-one").
struct PiecedPostcode {
    std::size_t last = 0;
    int digits = 0;
};

std::optional<PiecedPostcode> piecedPostcodeAt(const std::vector<Word>& words, std::size_t k, int least) {
    const auto digitAt = [&](std::size_t w) { return w < words.size() && words[w].piece == Piece::digit; };
    const auto goesOnAt = [&](std::size_t w) {
        return digitAt(w) || (w < words.size() && words[w].piece == Piece::repeat && digitAt(w + 1));
    };
    const auto pairAt = [&](std::size_t w) -> std::size_t { // words of a two-digit number at `w`, or 0
        if (w >= words.size()) return 0;
        const Word& word = words[w];
        if (word.piece == Piece::tens)
            return digitAt(w + 1) && !word.clauseEnd && !word.sentenceEnd && !is(words[w + 1], "oh") ? 2 : 1;
        if (word.piece == Piece::teen) return 1;
        if (word.piece == Piece::compound && word.digits == 2 && !isAsciiDigit(word.plain[0])) return 1;
        return 0;
    };
    if (k >= words.size()) return std::nullopt;
    // Two pairs.
    if (const std::size_t a = pairAt(k); a > 0 && !words[k + a - 1].clauseEnd && !words[k + a - 1].sentenceEnd)
        if (const std::size_t b = pairAt(k + a); b > 0) {
            const std::size_t last = k + a + b - 1;
            // "nineteen ninety-eight", "twenty twelve", "eleven thirty": a year or a clock's time.
            if (yearEnd(words, k) == last) return std::nullopt;
            if (last + 1 < words.size() && !pausesAfter(words, last) &&
                (isNumberPiece(words[last + 1].piece) || words[last + 1].piece == Piece::mixed))
                return std::nullopt;
            return PiecedPostcode{last, 4};
        }
    // Digits one by one; one break among them, a pause or a filler or both.
    int digits = 0;
    bool broken = false;
    std::size_t w = k;
    std::optional<std::size_t> last;
    while (w < words.size() && digits <= 7) {
        const Word& word = words[w];
        if (word.piece == Piece::digit) {
            ++digits;
        } else if (word.piece == Piece::repeat && digitAt(w + 1) && !word.clauseEnd && !word.sentenceEnd) {
            digits += is(word, "triple") ? 3 : 2;
            ++w;
        } else {
            break;
        }
        last = w;
        if (words[w].sentenceEnd) break;
        std::size_t on = w + 1;
        if (on < words.size() && isFiller(words[on].plain) && !words[on].sentenceEnd) ++on;
        if (on > w + 1 || words[w].clauseEnd) {
            if (broken || !goesOnAt(on)) break;
            broken = true;
        }
        w = on;
    }
    if (!last || digits < least || digits > 7) return std::nullopt;
    if (*last + 1 < words.size() && !pausesAfter(words, *last) &&
        (isNumberPiece(words[*last + 1].piece) || words[*last + 1].piece == Piece::mixed ||
         words[*last + 1].piece == Piece::letter))
        return std::nullopt;
    return PiecedPostcode{*last, digits};
}

// After an address that ends at its town, the postcode read out in pieces belongs to it; so do the
// postcode's digits after a pause where the address already took its first ones ("…, Kelvan, five
// six double zero, one one"). Without capitals the town may be left after the street's type
// ("… kelo street marravin twenty one forty-four"), which the postcode after it tells. The
// postcode must end what is said of the address: a pause, the end, or a word that closes it.
void widenAddressesToPiecedPostcode(const std::vector<Word>& words, std::vector<SpokenIdentifier>& found,
                                    bool caseless) {
    for (std::size_t f = 0; f < found.size(); ++f) {
        const SpokenIdentifier& address = found[f];
        if (address.kind != IdentifierKind::address || words[address.last].sentenceEnd) continue;
        const std::size_t next = f + 1 < found.size() ? found[f + 1].first : words.size();
        const Word& end = words[address.last];
        std::size_t k = address.last + 1;
        int before = 0; // digits of the postcode the address already holds
        if (end.piece == Piece::digit && end.clauseEnd) {
            std::size_t b = address.last;
            while (b > address.first && (words[b].piece == Piece::digit || words[b].piece == Piece::repeat) &&
                   (b == address.last || !words[b].clauseEnd))
                ++before, --b;
            if (before < 3 || words[b].piece != Piece::other || !words[b].lettersOnly) continue;
        } else if (caseless && isStreetType(end)) {
            // One or two words of the town, of no dictionary, then the postcode.
            std::size_t t = k;
            while (t < words.size() && t < k + 2 && words[t].lettersOnly && words[t].piece == Piece::other &&
                   isNameWord(words[t], true) && !isStreetType(words[t]) && !closesAddress(words, t) &&
                   !words[t].sentenceEnd)
                ++t;
            if (t == k || !ownsName(words[k], nameLists())) continue;
            k = t;
        } else if (!(end.lettersOnly && end.piece == Piece::other && isNameWord(end, caseless) && !isStreetType(end))) {
            continue;
        }
        if (k < words.size() && isFiller(words[k].plain) && !words[k].sentenceEnd) ++k;
        const auto postcode = piecedPostcodeAt(words, k, before > 0 ? 1 : 4);
        if (!postcode || before + postcode->digits > 7) continue;
        if (postcode->last + 1 >= next && next < words.size() && found[f + 1].kind != IdentifierKind::address &&
            found[f + 1].last > postcode->last)
            continue;
        if (!pausesAfter(words, postcode->last) && !(caseless && closesAddress(words, postcode->last + 1))) continue;
        widenAddressTo(found, f, postcode->last);
    }
}

// "unit four, ground floor, eleven to fifteen Kelo Highway", "door number seven by twenty-three,
// …": a house number's range ("to") or a door's number over its house ("by") before the number
// the address opens with, and the floor and unit said before that.
void widenAddressesToHouseRange(const std::vector<Word>& words, std::vector<SpokenIdentifier>& found) {
    const auto numberAt = [&](std::size_t w) {
        return (words[w].piece == Piece::digit || words[w].piece == Piece::teen || words[w].piece == Piece::tens ||
                words[w].piece == Piece::compound) &&
               !words[w].clauseEnd && !words[w].sentenceEnd;
    };
    for (std::size_t f = 0; f < found.size(); ++f) {
        SpokenIdentifier& address = found[f];
        std::size_t first = address.first;
        const std::size_t floor = afterPrevious(found, f);
        if (address.kind != IdentifierKind::address || first < floor + 2 || !isNumberPiece(words[first].piece)) continue;
        const Word& join = words[first - 1];
        if (!(is(join, "to") || is(join, "by")) || join.clauseEnd || !numberAt(first - 2)) continue;
        // The range opens after a pause, a word of place ("at", "in") or a unit's word; after a verb
        // ("sent five to …") or "of", "for", "with" the first number is a count, after "from" or
        // "past" a range of times or amounts. "Seven by twenty-three" is a door's number only after
        // the door's word: elsewhere it is a measure.
        const std::size_t opener = first - 2;
        const bool unitBefore = opener > floor && isUnitWord(words[opener - 1]) && !words[opener - 1].clauseEnd;
        if (is(join, "by") && !unitBefore) continue;
        if (opener > floor && !unitBefore && !pausesAfter(words, opener - 1)) {
            const std::string_view lead = words[opener - 1].plain;
            if (!isPreposition(lead) || lead == "from" || lead == "to" || lead == "by" || lead == "of" ||
                lead == "for" || lead == "with" || lead == "past")
                continue;
        }
        first -= 2;
        // "door number seven by …": the door's word and "number" before it.
        if (first >= floor + 2 && is(words[first - 1], "number") && isUnitWord(words[first - 2]) &&
            !words[first - 2].clauseEnd)
            first -= 2;
        else if (first >= floor + 1 && isUnitWord(words[first - 1]) && !words[first - 1].clauseEnd)
            first -= 1;
        // "…, ground floor, …": the floor, then the unit before it.
        if (first >= floor + 2 && words[first - 1].clauseEnd && is(words[first - 1], "floor") &&
            (words[first - 2].piece == Piece::ordinal || is(words[first - 2], "ground")) && !words[first - 2].clauseEnd) {
            first -= 2;
            if (first >= floor + 2 && words[first - 1].clauseEnd && isNumberPiece(words[first - 1].piece) &&
                isUnitWord(words[first - 2]) && !words[first - 2].clauseEnd)
                first -= 2;
        }
        address.first = first;
    }
}

// ---- the name before a mail's numbered name part ----

// "… on kelvo tamber twenty-one at gmail dot com": a name part said as words without dots, with
// a number after them, that was read from its last name word; the name word right before it, of
// no dictionary and with no pause between, opens the name part where a word of the language
// leads to it.
void widenEmailsToNameBeforeNumber(const std::vector<Word>& words, std::vector<SpokenIdentifier>& found) {
    for (std::size_t f = 0; f < found.size(); ++f) {
        SpokenIdentifier& mail = found[f];
        const std::size_t first = mail.first;
        // A word before the name and the name before the mail: `first - 2` and `first - 1`.
        if (mail.kind != IdentifierKind::email || first < 2 || first <= afterPrevious(found, f)) continue;
        if (!words[first].lettersOnly || words[first].piece != Piece::other || words[first].clauseEnd) continue;
        std::size_t at = first + 1;
        bool numbered = false;
        while (at <= mail.last && words[at].piece != Piece::at && !words[at].clauseEnd &&
               (isNumberPiece(words[at].piece) || words[at].lettersOnly) && words[at].piece != Piece::dot &&
               words[at].piece != Piece::underscore && words[at].piece != Piece::joiner) {
            numbered = numbered || isNumberPiece(words[at].piece);
            ++at;
        }
        if (at > mail.last || words[at].piece != Piece::at || !numbered) continue;
        const Word& name = words[first - 1];
        if (!name.lettersOnly || name.piece != Piece::other || name.clauseEnd || name.sentenceEnd || isPlainWord(name) ||
            isPreposition(name.plain) || isDeterminer(name.plain) || isPersonalPronoun(name.plain) ||
            !ownsName(name, nameLists()))
            continue;
        // Not the sentence's first word, which may be a word said to the listener ("okay"), but one
        // after a word of the language that leads to it ("on", "is", "email").
        const Word& lead = words[first - 2];
        if (lead.sentenceEnd || !(isPlainWord(lead) || isPreposition(lead.plain))) continue;
        mail.first = first - 1;
    }
}

} // namespace

// ---- a landmark said between the street and the town ----

// A town of one word or two in capitals from `t`, closed by a pause or the words' end, before
// `next`; its last word. No person's name and no day or month is one.
std::optional<std::size_t> townInCapitalsEnd(const std::vector<Word>& words, std::size_t t, std::size_t next) {
    const auto townWord = [&](std::size_t w) {
        return w < next && words[w].lettersOnly && words[w].piece == Piece::other && words[w].capital &&
               isNameWord(words[w], false) && !namesPersonOnly(words[w]) && !namewords::isDayWord(words[w].plain);
    };
    for (std::size_t end = t; end < t + 2 && townWord(end); ++end)
        if (words[end].clauseEnd || words[end].sentenceEnd || end + 1 == words.size()) return end;
        else if (words[end].asked) return std::nullopt;
    return std::nullopt;
}

// "…, that's the one after the market, Tarnevin,", "…, um, that's Kelvo with two Ls, Tarnevin,":
// where pauses are written, an aside opened by "that's" that tells how to find or spell the
// street, said between it and the town, from `k`; the town's last word. The aside speaks of the
// place: no person said in it does something.
std::optional<std::size_t> townAfterAsideEnd(const std::vector<Word>& words, std::size_t k, std::size_t next) {
    if (k < next && namewords::isHesitation(words[k].plain) && words[k].clauseEnd) ++k;
    if (k + 2 >= next || !is(words[k], "that's")) return std::nullopt;
    for (std::size_t w = k + 1; w < next && w < k + 10; ++w) {
        const Word& word = words[w];
        if (word.sentenceEnd || (isPersonalPronoun(word.plain) && !is(word, "it")) || isCreolePronoun(word.plain) ||
            is(word, "where") || is(word, "when") || is(word, "because"))
            return std::nullopt;
        if (word.clauseEnd && w > k + 1 && !namewords::isHesitation(word.plain) && !is(word, "like"))
            return townInCapitalsEnd(words, w + 1, next);
    }
    return std::nullopt;
}

// "…, twelfth floor", "… ground floor": the floor of the building at `k`, said after the street;
// its last word.
std::optional<std::size_t> floorAfterEnd(const std::vector<Word>& words, std::size_t k) {
    if (k + 1 >= words.size() || words[k].clauseEnd || words[k].sentenceEnd || !is(words[k + 1], "floor")) return std::nullopt;
    const bool level = words[k].piece == Piece::ordinal || is(words[k], "ground") || is(words[k], "top");
    return level ? std::optional<std::size_t>(k + 1) : std::nullopt;
}

// A word the lists know as a state or region and speech mostly writes as a name.
bool listsAsRegion(const Word& word) { return isKnownPlaceOf(word, platform::NameGazetteer::region); }

// Without capitals, the state or region said right after the town at `k`, before `next`: one or
// two words the lists know as a region ("… tarnevin kelmshire"), or a name word and the region's
// kind ("… tarnevin kelo state"); a postcode in digits may follow. The last word of what it adds.
std::optional<std::size_t> stateAfterTownEnd(const std::vector<Word>& words, std::size_t k, std::size_t next) {
    if (k >= next || words[k - 1].sentenceEnd) return std::nullopt;
    std::size_t last = 0;
    if (k + 1 < next && !words[k].sentenceEnd && isRegionWord(words[k + 1]) && words[k].piece == Piece::other &&
        ownsName(words[k], nameLists()) && !namesPersonOnly(words[k]))
        last = k + 1;
    else if (listsAsRegion(words[k]))
        last = k + 1 < next && !words[k].sentenceEnd && listsAsRegion(words[k + 1]) ? k + 1 : k;
    else
        return std::nullopt;
    if (last + 1 < next && !words[last].sentenceEnd && isNumberPiece(words[last + 1].piece))
        if (const auto code = postcodeEnd(words, last + 1); code && *code < next) last = *code;
    return last;
}

// "…, by the church, Tarnevin,", "… near the post office tarnevin because …": a landmark to find
// the home by, said after the street and before the town, is a part of the address, which takes
// in both. The landmark opens with its preposition and "the"; the town after it is a name of a
// word or two (in capitals where the text has them) that a pause, the words' end or the next
// clause closes. A landmark said last, with no town after it, stays out.
void widenAddressesOverLandmarkToTown(const std::vector<Word>& words, std::vector<SpokenIdentifier>& found,
                                      bool caseless) {
    for (std::size_t f = 0; f < found.size(); ++f) {
        const SpokenIdentifier& address = found[f];
        const std::size_t k = address.last + 1;
        if (address.kind != IdentifierKind::address || words[address.last].sentenceEnd ||
            (!caseless && !words[address.last].clauseEnd))
            continue;
        const std::size_t next = f + 1 < found.size() ? found[f + 1].first : words.size();
        // The floor right after the street, before any town: one said after the whole address is
        // an aside on where in the building the home is.
        if (const auto floor = isStreetType(words[address.last]) ? floorAfterEnd(words, k) : std::nullopt;
            floor && *floor < next) {
            widenAddressTo(found, f, *floor);
            continue;
        }
        if (k + 3 >= words.size()) continue;
        if (!caseless)
            if (const auto town = townAfterAsideEnd(words, k, next)) {
                widenAddressTo(found, f, *town);
                continue;
            }
        if (!(leadsToLandmark(words[k]) || is(words[k], "by")) || words[k].clauseEnd || !is(words[k + 1], "the") ||
            words[k + 1].clauseEnd)
            continue;
        const auto townWord = [&](std::size_t t) {
            return t < next && words[t].lettersOnly && words[t].piece == Piece::other && !namesPersonOnly(words[t]) &&
                   (caseless ? ownsName(words[t], nameLists()) && !isPlainWord(words[t])
                             : words[t].capital && isNameWord(words[t], false));
        };
        std::size_t town = 0;
        std::size_t last = 0;
        for (std::size_t t = k + 3; t < next && t < k + 7 && town == 0; ++t) {
            const Word& before = words[t - 1];
            if (before.sentenceEnd || before.piece == Piece::and_ || is(before, "but") ||
                (t - 1 > k + 1 && isPreposition(before.plain) && !is(before, "of")))
                break;
            if (!caseless) {
                // The landmark closes on a pause; the town's words up to the next one.
                if (!before.clauseEnd) continue;
                std::size_t end = t;
                while (end < t + 2 && townWord(end) && !words[end].clauseEnd && !words[end].sentenceEnd) ++end;
                if (!townWord(end) || end >= t + 2) break;
                if (words[end].clauseEnd || words[end].sentenceEnd || end + 1 == words.size()) {
                    town = t;
                    last = end;
                }
                break;
            }
            // Without pauses the landmark is a phrase of ordinary words, its noun last ("the post
            // office"), and the town is no kind of landmark itself ("… near the big junction").
            if (namewords::isHesitation(before.plain)) break;
            if (!townWord(t) || isLandmarkKind(words[t]) || !before.lettersOnly || ownsName(before, nameLists())) continue;
            // The state or region, and a postcode, may close the address after the town.
            const std::size_t end = stateAfterTownEnd(words, t + 1, next).value_or(t);
            const std::size_t after = end + 1;
            if (after == words.size() || joinsClauseOfWhy(words[after]) || goesOnAfterTown(words, after) ||
                (after < next && opensNextRemark(words, after) && !remarkOnOneNamed(words, after))) {
                town = t;
                last = end;
            }
        }
        if (town != 0) widenAddressTo(found, f, last);
    }
}

// ---- the head and tail of an address said around the part already read ----

// "top floor flat 7 …", "suite six first floor thirty …": where the address opens at the
// floor's word, the floor's level before it, and the unit and its number said before that.
// "rr 5 box 62 …": a rural route's short word before the route's number and its box.
void widenAddressesToLevelAndRouteBefore(const std::vector<Word>& words, std::vector<SpokenIdentifier>& found) {
    const auto joined = [&](std::size_t w) { return !words[w].clauseEnd && !words[w].sentenceEnd; };
    for (std::size_t f = 0; f < found.size(); ++f) {
        SpokenIdentifier& address = found[f];
        const std::size_t floor = afterPrevious(found, f);
        std::size_t first = address.first;
        if (address.kind != IdentifierKind::address || first <= floor) continue;
        if (is(words[first], "floor") && first < address.last) {
            const Word& level = words[first - 1];
            if (!(level.piece == Piece::ordinal || is(level, "ground") || is(level, "top")) || !joined(first - 1))
                continue;
            --first;
            if (first >= floor + 2 && isNumberPiece(words[first - 1].piece) && isUnitWord(words[first - 2]) &&
                !is(words[first - 2], "number") && !is(words[first - 2], "floor") && joined(first - 2) &&
                !words[first - 1].sentenceEnd)
                first -= 2;
            address.first = first;
        } else if (is(words[first], "box") && first >= floor + 2 && digitsOnly(words[first - 1]) &&
                   words[first - 1].digits <= 3 && joined(first - 1) &&
                   (is(words[first - 2], "rt") || is(words[first - 2], "rr")) && joined(first - 2)) {
            address.first = first - 2;
        }
    }
}

// "nine sixteen block number three …": a house's number said before the ward, block or sector the
// address was read from, where the words before say that somebody lives there ("lives at", "address
// is", "resides at"). Elsewhere ("came at nine sixteen") the number may be a time or a count.
void widenAddressesToNumberBeforeArea(const std::vector<Word>& words, std::vector<SpokenIdentifier>& found) {
    const auto areaWord = [](const Word& word) {
        return is(word, "ward") || is(word, "block") || is(word, "sector") || is(word, "phase") || is(word, "plot");
    };
    const auto numberAt = [&](std::size_t w) {
        return (words[w].piece == Piece::digit || words[w].piece == Piece::teen || words[w].piece == Piece::tens ||
                words[w].piece == Piece::compound) &&
               !words[w].sentenceEnd;
    };
    for (std::size_t f = 0; f < found.size(); ++f) {
        SpokenIdentifier& address = found[f];
        const std::size_t floor = afterPrevious(found, f);
        const std::size_t first = address.first;
        if (address.kind != IdentifierKind::address || first < floor + 2 || !areaWord(words[first]) ||
            first + 1 > address.last)
            continue;
        std::size_t n = first;
        while (n > floor && first - n < 2 && numberAt(n - 1) && (n == first || !words[n - 1].clauseEnd)) --n;
        if (n == first || n == floor) continue;
        const bool resides = n >= 2 && is(words[n - 1], "at") && !words[n - 2].clauseEnd && !words[n - 2].sentenceEnd &&
                             (is(words[n - 2], "resides") || is(words[n - 2], "reside") || is(words[n - 2], "residing"));
        if (!resides && !residenceBefore(words, n, true)) continue;
        address.first = n;
    }
}

// "flat nine c kelvo park towers sixty kelo lane …": an address read in two, with the
// building's kind alone between them, or the province's letters before the postcode; one address.
void joinAddressesOverBuildingKind(const std::vector<Word>& words, std::vector<SpokenIdentifier>& found) {
    const auto buildingKind = [](const Word& word) {
        return is(word, "apartments") || is(word, "flats") || is(word, "towers") || is(word, "mansions") ||
               is(word, "residency") || is(word, "enclave") || is(word, "complex") || is(word, "society");
    };
    for (std::size_t f = 0; f + 1 < found.size(); ++f) {
        SpokenIdentifier& address = found[f];
        const SpokenIdentifier& after = found[f + 1];
        if (address.kind != IdentifierKind::address || after.kind != IdentifierKind::address ||
            after.first != address.last + 2 || words[address.last].sentenceEnd)
            continue;
        const Word& kind = words[address.last + 1];
        if (kind.sentenceEnd || !words[address.last].lettersOnly) continue;
        // "… suite 6 tarnevin qc b3k 4t2": a province's two letters between the town and a postcode
        // of letters and digits read apart.
        const bool province = kind.lettersOnly && kind.plain.size() == 2 && after.last <= after.first + 1 &&
                              words[after.first].piece == Piece::mixed && words[after.last].piece == Piece::mixed;
        if (!buildingKind(kind) && !province) continue;
        address.last = after.last;
        found.erase(found.begin() + static_cast<std::ptrdiff_t>(f) + 1);
    }
}

// "nineteen kelo ave uh kelo road tarnevin but …": without capitals, an address put right inside
// its street may end on the street's name said again, before its type; the type is a part of it,
// and the town after it is taken by the town's own rule, which runs again after this one.
void widenCaselessAddressesToStreetType(const std::vector<Word>& words, std::vector<SpokenIdentifier>& found,
                                        bool caseless) {
    if (!caseless) return;
    for (std::size_t f = 0; f < found.size(); ++f) {
        SpokenIdentifier& address = found[f];
        const std::size_t k = address.last + 1;
        const std::size_t next = f + 1 < found.size() ? found[f + 1].first : words.size();
        if (address.kind != IdentifierKind::address || k >= next || address.last < address.first + 2 ||
            words[address.last].sentenceEnd || !isStreetType(words[k]))
            continue;
        const Word& name = words[address.last];
        if (!name.lettersOnly || isStreetType(name) || !ownsName(name, nameLists()) || namesPersonOnly(name)) continue;
        // The street's name was said before: the part after the repair names it again.
        bool again = false;
        for (std::size_t w = address.first; w < address.last && !again; ++w) again = is(words[w], name.plain);
        if (again) address.last = k;
    }
}

std::vector<SpokenIdentifier> spokenIdentifiers(const std::vector<Segment>& segments) {
    std::vector<SpokenIdentifier> found;
    if (segments.empty()) return found;
    std::vector<Word> words;
    words.reserve(segments.size());
    bool capitals = false;
    bool letterNames = false;
    bool fillerAfterNumber = false;
    for (const auto& segment : segments) {
        words.push_back(readWord(segment.text));
        // A filler right after a number, which a house number may have.
        fillerAfterNumber = fillerAfterNumber || (words.size() >= 2 && isNumberPiece(words[words.size() - 2].piece) &&
                                                  isFiller(words.back().plain));
        // Only capitals of ASCII tell a recogniser that writes them: one that writes none may still
        // keep a letter such as "Ō" as it was.
        capitals = capitals || (words.back().capital && isAsciiLower(words.back().plain[0]));
        letterNames = letterNames || isLetterName(words.back()) || is(words.back(), "ray");
    }
    const bool caseless = !capitals;
    if (letterNames) readLetterNames(words);
    readHyphenedGroups(words);
    std::vector<std::pair<std::size_t, std::size_t>> spans; // the words each word was read from, where signs were joined
    readSignsByName(words, spans);
    readNotesInsideNames(words, spans);
    if (fillerAfterNumber) readFillersInHouseNumbers(words, spans, caseless);
    const auto add = [&](std::size_t first, std::size_t last, IdentifierKind kind) {
        // Overlaps are settled by the first one found, which starts earlier.
        if (!found.empty() && found.back().last >= first) {
            if (found.back().last >= last) return;
            if (found.back().first <= first && last - first > found.back().last - found.back().first &&
                found.back().kind != IdentifierKind::email && found.back().kind != IdentifierKind::link) {
                // The longer one takes the place of the shorter, once; one of the same kind takes
                // in the words of both.
                found.back() = {kind == found.back().kind ? found.back().first : first, last, kind};
                return;
            }
            first = found.back().last + 1;
        }
        found.push_back({first, last, kind});
    };
    bool birthCue = false; // a birth cue among the words, which a date far after it may answer
    std::size_t i = 0;
    while (i < words.size()) {
        const Word& word = words[i];
        // Dates after a birth cue.
        if (isBirthCue(word)) {
            birthCue = true;
            if (const auto date = dateAfter(words, i)) {
                add(date->first, date->last, date->kind);
                i = date->last + 1;
                continue;
            }
        }
        if (is(word, "d") && i + 2 < words.size() && is(words[i + 1], "o") && is(words[i + 2], "b")) {
            if (const auto date = dateAfter(words, i + 2)) {
                add(date->first, date->last, date->kind);
                i = date->last + 1;
                continue;
            }
        }
        // Dates of birth whose cue comes after them, or that correct a record's date.
        if (word.piece == Piece::month || word.piece == Piece::ordinal || word.piece == Piece::the ||
            word.piece == Piece::teen || word.piece == Piece::digit || word.piece == Piece::tens ||
            (word.piece == Piece::compound && (word.digits <= 2 || word.plain.find('/') != std::string::npos))) {
            if (const auto date = dateWithoutCueAt(words, i)) {
                add(date->first, date->last, date->kind);
                i = date->last + 1;
                continue;
            }
        }
        // E-mail addresses: "at", a domain with an ending.
        // "at, uh, gmail …": a filler after "at" is no piece of the domain.
        std::size_t d = i + 2 < words.size() && namewords::isHesitation(words[i + 1].plain) &&
                                !words[i + 1].sentenceEnd && !word.sentenceEnd
                            ? i + 2
                            : i + 1;
        // "jo at, uh, at …": the sign said again after the filler.
        if (d == i + 2 && word.piece == Piece::at && d + 2 < words.size() && words[d].piece == Piece::at &&
            !words[d].clauseEnd && !words[d].sentenceEnd)
            d = i + 3;
        if (word.piece == Piece::at && d + 1 < words.size() && isDomainPiece(words[d]) && !determinerAsSite(words, d)) {
            // The domain's name may be several words: "at piedmont ridge f p dot com".
            std::size_t named = labelEnd(words, d);
            while (named + 2 < words.size() && isDashJoin(words, named + 1)) named += 2;
            // A firm's name joined by "and" before its head: "at adeyemi and partners dot com".
            // Or by names: "at campbell and rowe law dot com".
            if (named <= d + 1 && named + 3 < words.size() && words[named + 1].piece == Piece::and_ &&
                !words[named].clauseEnd && !words[named + 1].clauseEnd && isDomainPiece(words[named + 2])) {
                const std::size_t last = labelEnd(words, named + 2);
                // Or after a name: "at hale and stone lawyers dot com".
                if (last + 1 < words.size() && words[last + 1].piece == Piece::dot &&
                    (organizationHeads().contains(words[named + 2].plain) ||
                     (words[named + 2].lettersOnly && ownsName(words[named + 2], nameLists())) ||
                     (words[named].lettersOnly && ownsName(words[named], nameLists()))))
                    named = last;
            }
            named = ofJoinedNameEnd(words, i, d, named);
            // "gmail, um, dot com": a filler before the "dot".
            const auto dotAfter = [&](std::size_t n) {
                if (n + 1 < words.size() && words[n + 1].piece == Piece::dot) return n + 1;
                if (n + 2 < words.size() && namewords::isHesitation(words[n + 1].plain) && !words[n + 1].sentenceEnd &&
                    !words[n].sentenceEnd && words[n + 2].piece == Piece::dot)
                    return n + 2;
                return std::size_t{0};
            };
            if (dotAfter(named) == 0) named = d;
            // A domain's name spelled letter by letter: "at t e a i dot org".
            std::size_t spelled = d;
            while (spelled + 1 < words.size() && words[spelled].piece == Piece::letter &&
                   words[spelled + 1].piece == Piece::letter && !words[spelled].clauseEnd && !words[spelled].sentenceEnd)
                ++spelled;
            // "at w w w dot …" leads to a link.
            const bool web = (spelled >= d + 2 && is(words[d], "w") && is(words[d + 1], "w") && is(words[d + 2], "w")) ||
                             is(words[d], "www");
            const bool spelledName =
                !web && spelled > d && spelled + 1 < words.size() && words[spelled + 1].piece == Piece::dot;
            if (spelledName) named = spelled;
            else if (const std::size_t end = web ? 0 : spelledThenWordsEnd(words, d, spelled)) named = end;
            // No address to write to has its domain open with "w w w".
            const std::size_t dot = dotAfter(named);
            if (const auto end = web || dot == 0 ? std::nullopt : domainEnd(words, dot, named > d)) {
                // "a page at saintjudesrx dot com slash refill": one word before "at" and a path
                // after the domain make a link, not an address to write to.
                const auto start = localPartStart(words, i, spelledName);
                if (start && *start + 1 == i && pathEnd(words, *end, !caseless) > *end) {
                    add(d, pathEnd(words, *end, !caseless), IdentifierKind::link);
                    i = pathEnd(words, *end, !caseless) + 1;
                    continue;
                }
                if (!start) {
                    auto go = firstGoBefore(words, i);
                    if (!go) go = firstPieceBefore(words, i);
                    if (go && (found.empty() || found.back().last < go->first)) {
                        add(go->first, go->second, IdentifierKind::email);
                        add(i, *end, IdentifierKind::email);
                        i = *end + 1;
                        continue;
                    }
                }
                if (start) {
                    // Only words not yet taken: a link or number found before keeps its words.
                    std::size_t first = *start;
                    if (!found.empty() && found.back().last >= first) {
                        if (found.back().first >= first) found.pop_back();
                        else first = found.back().last + 1;
                    }
                    found.push_back({first, *end, IdentifierKind::email});
                    i = *end + 1;
                    continue;
                }
            }
        }
        // "reach me on kofi mensah at gmail, just gmail": a mail provider named without its ending,
        // where the sentence speaks of mail or of reaching somebody.
        // The provider in small letters, as a company's name is not written, and a name part of
        // names, letters, numbers or a handle.
        if (word.piece == Piece::at && d < words.size() && isMailProvider(words[d]) && !words[d].capital &&
            !word.sentenceEnd && (d + 1 == words.size() || words[d + 1].piece != Piece::dot)) {
            const auto local = plainLocalPartStart(words, i, false);
            bool named = local.has_value();
            const std::size_t from = local.value_or(i);
            for (std::size_t k = from; k < i && named; ++k)
                if (!(isLetterOrNumber(words[k]) || isHandle(words[k]) ||
                      (words[k].lettersOnly && ownsName(words[k], nameLists()) && !isPlainWord(words[k])) ||
                      (word.symbol && words[k].lettersOnly && words[k].piece == Piece::other)))
                    named = false;
            bool spoken = false;
            // "my gmail is …": the provider's name speaks of mail too.
            for (std::size_t k = named ? from : 0; k > 0 && !spoken && !words[k - 1].sentenceEnd; --k) {
                const std::string_view plain = words[k - 1].plain;
                spoken = speaksOfMail(plain) || plain.starts_with("reach") || plain.starts_with("contact") ||
                         plain.starts_with("writ") || isMailProvider(words[k - 1]);
            }
            // "… at the rate gmail": the sign said by its name says an address; so does the same
            // provider's address said in full further on, which corrects this one.
            spoken = spoken || word.symbol || providerSaidAgain(words, d);
            if (named && spoken && (found.empty() || found.back().last < from)) {
                // "kofiboateng eighty, at gmail": after a pause the provider alone says where it
                // is kept, and names nobody.
                add(from, words[i - 1].clauseEnd && from < i ? i - 1 : d, IdentifierKind::email);
                i = d + 1;
                continue;
            }
        }
        // "jo@gmail dot com": the sign written inside a word, the rest of the domain said.
        if (i + 2 < words.size() && words[i + 1].piece == Piece::dot && !word.clauseEnd && !word.sentenceEnd &&
            word.plain.size() >= 3 && word.plain.find('@') != std::string::npos)
            if (const auto end = domainEnd(words, i + 1, true)) {
                std::size_t start = i;
                while (start >= 2 && (words[start - 1].piece == Piece::dot || words[start - 1].piece == Piece::underscore) &&
                       !words[start - 1].clauseEnd && isLocalPiece(words[start - 2]) && !words[start - 2].clauseEnd &&
                       !words[start - 2].sentenceEnd)
                    start -= 2;
                add(start, *end, IdentifierKind::email);
                i = *end + 1;
                continue;
            }
        // "mike dot jones@outlook.com": an address written whole, its name part begun in words before it.
        if (const std::size_t start = spokenStartOfWrittenAddress(words, i); start < i) {
            add(start, i, IdentifierKind::email);
            i = i + 1;
            continue;
        }
        // "kopiloverfoods.sg": a domain written as one word, with its path said after it.
        // After "at" it is an address's, which the written form's own reading finds.
        if (!word.alnumOnly && word.plain.size() >= 6 && isWrittenDomain(word.plain) &&
            (i == 0 || words[i - 1].piece != Piece::at)) {
            const std::size_t last = pathEnd(words, i, !caseless);
            add(i, last, IdentifierKind::link);
            i = last + 1;
            continue;
        }
        // "kenya law, all one word, dot org", "pine hill vets, no spaces, dot com": the site's name,
        // then how it is written.
        if (i >= 2 && i + 2 < words.size() && words[i + 1].piece == Piece::dot && !word.sentenceEnd) {
            const std::size_t aside = notesEndingAt(words, i);
            if (aside <= i && aside >= 2 && (caseless || words[aside - 1].clauseEnd) && !words[aside - 1].sentenceEnd)
                if (const auto end = domainEnd(words, i + 1, true)) {
                    std::size_t start = aside - 1;
                    while (start > 0 && aside - start < 4 && words[start - 1].lettersOnly &&
                           words[start - 1].piece == Piece::other && !words[start - 1].clauseEnd &&
                           !words[start - 1].sentenceEnd && !endsDomainName(words[start - 1]) &&
                           !namewords::isHesitation(words[start - 1].plain))
                        --start;
                    if (start + 1 < aside && words[aside - 1].lettersOnly) {
                        const std::size_t last = pathEnd(words, *end, !caseless);
                        add(start, last, IdentifierKind::link);
                        i = last + 1;
                        continue;
                    }
                }
        }
        // Links: a domain with an ending, then perhaps a path.
        // An ordinary word closes a name of several words before a country's second level: "new
        // kiwis settle in dot co dot nz".
        const auto closesHostWords = [&] {
            return word.lettersOnly && i > 0 && i + 4 < words.size() && isSecondLevel(words[i + 2].plain) &&
                   words[i + 3].piece == Piece::dot && isHostWord(words[i - 1]) && !words[i - 1].capital;
        };
        if (isDomainPiece(word) && i + 2 < words.size() && words[i + 1].piece == Piece::dot && !word.sentenceEnd &&
            (!word.clauseEnd || pausedDotAfter(words, i)) &&
            (!isPlainWord(word) || word.piece == Piece::letter || closesHostWords()) && !endingSaidAgain(words, i) &&
            !standsForSiteName(words, i)) {
            std::size_t start = linkStart(words, i);
            // "abc dash logistics dot com": pieces of the name joined by "dash".
            while (start >= 2 && isDashJoin(words, start - 1) && (!isPlainWord(words[start - 2]) ||
                                                                 words[start - 2].piece == Piece::letter))
                start -= 2;
            // A domain's name said as several words: "kiwi coast orchards dot co dot nz",
            // written without capitals where the text has them.
            // "www" opens a link, and a word right after a pronoun is its verb ("she runs
            // instagram dot com"): neither takes the words before it.
            // A name said before its spelled letters: "mirrigang a h s dot org".
            // Not before "w w w", nor a word of three letters or fewer, more often the sentence's.
            if (start < i && start > 0 && words[start - 1].lettersOnly && !words[start - 1].clauseEnd &&
                !words[start - 1].sentenceEnd && !endsDomainName(words[start - 1]) && !is(words[start], "w") &&
                words[start - 1].plain.size() > 3 && ownsName(words[start - 1], nameLists()))
                --start;
            // A firm's name joined by "and" before its head: "boateng and associates dot com".
            if (start == i && start >= 2 && words[start - 1].piece == Piece::and_ && organizationHeads().contains(word.plain) &&
                words[start - 2].lettersOnly && !words[start - 2].clauseEnd && !words[start - 2].sentenceEnd &&
                ownsName(words[start - 2], nameLists()))
                start -= 2;
            if ((start == i && word.lettersOnly && !is(word, "www")) || (start < i && !is(words[start], "w"))) {
                // Before a name spelled letter by letter ("pon j c f dot gov"), a word of three letters
                // or fewer is the sentence's, not the site's.
                const std::size_t spelledFrom = start;
                start = hostWordsStart(words, start, i, caseless, word.capital);
                if (start + 1 == spelledFrom && words[spelledFrom].piece == Piece::letter && words[start].plain.size() <= 3)
                    start = spelledFrom;
                // A firm's names joined by "and": "smith and jones lawyers dot com", "smith and
                // sons dot co dot uk".
                if (start >= 2 && words[start - 1].piece == Piece::and_ && !words[start - 1].clauseEnd &&
                    words[start].lettersOnly &&
                    (start < i ? ownsName(words[start], nameLists()) : !isPlainWord(words[start])) &&
                    words[start - 2].lettersOnly &&
                    !words[start - 2].clauseEnd && !words[start - 2].sentenceEnd &&
                    ownsName(words[start - 2], nameLists()))
                    start -= 2;
            }
            // An ordinary word alone makes no name, nor "a" or "i" alone ("a dot com business").
            const bool lone = start == i && (isPlainWord(word) || determinerAsSite(words, i) || verbAsSite(words, i));
            // A scheme said before the name: "h t t p s colon slash slash my clinic dot …"; the
            // words after it are all the name.
            for (std::size_t back = 0; back <= 2 && start >= back + 4; ++back) {
                const std::size_t k = start - back;
                // "colon double slash": the two slashes said by how many there are.
                const bool slashes = saysSlash(words[k - 1]) &&
                                     (saysSlash(words[k - 2]) || is(words[k - 2], "double"));
                if (!slashes || !is(words[k - 3], "colon")) continue;
                std::size_t scheme = k - 4;
                while (scheme > 0 && words[scheme].piece == Piece::letter && words[scheme - 1].piece == Piece::letter &&
                       !words[scheme - 1].clauseEnd)
                    --scheme;
                if (is(words[scheme], "http") || is(words[scheme], "https") || k - 4 - scheme >= 3) start = scheme;
                break;
            }
            start = spokenSchemeStart(words, start);
            // "a big red dot in": several words make a name only with one no ordinary word.
            bool longName = false;
            for (std::size_t k = start; k < i && !longName; ++k)
                longName = (words[k].plain.size() >= 6 && !isPlainWord(words[k])) || words[k].piece == Piece::letter;
            const bool web = is(word, "www") || (i >= 2 && is(word, "w") && is(words[i - 1], "w") && is(words[i - 2], "w"));
            if (const auto end = lone ? std::nullopt : domainEnd(words, i + 1, longName, web)) {
                // "at my results dot rivergate health dot org": "my" opens a name of one word after
                // what leads to a link, when a domain of its own follows, not only an ending.
                // A name of several words after it takes it too: "the website is my fitness pal dot com".
                if (start >= 2 && is(words[start - 1], "my") && !words[start - 2].clauseEnd &&
                    (isPreposition(words[start - 2].plain) || endsDomainName(words[start - 2])) &&
                    (start < i ||
                     (*end >= i + 4 && (!isDomainEnding(words, i + 2) || isSecondLevel(words[i + 2].plain)))))
                    --start;
                // A second level and its country's ending are no domain alone: "my gov dot au" has
                // its name in the word before, "my" too.
                if (start == i && start >= 1 && isSecondLevel(word.plain) && *end == i + 2 &&
                    words[start - 1].lettersOnly && !words[start - 1].clauseEnd && !words[start - 1].sentenceEnd &&
                    !isPreposition(words[start - 1].plain) && !namewords::isHesitation(words[start - 1].plain) &&
                    (is(words[start - 1], "my") || (!endsDomainName(words[start - 1]) && !isPlainWord(words[start - 1]))))
                    --start;
                const std::size_t last = pathEnd(words, *end, !caseless);
                add(start, last, IdentifierKind::link);
                i = last + 1;
                continue;
            }
        }
        if (const auto corner = cornerAddressAt(words, i, caseless)) {
            add(corner->first, corner->last, corner->kind);
            i = corner->last + 1;
            continue;
        }
        if (isPostcodeStart(words, i)) {
            // "my reference is S W one, two A A": a code shaped like a postcode right after an ID's cue.
            const Cue cue = cueBefore(words, i, 3);
            bool addressed = false;
            for (std::size_t back = 1; back <= 6 && back <= i && !addressed; ++back)
                addressed = is(words[i - back], "address") || is(words[i - back], "postcode") ||
                            is(words[i - back], "zip") || is(words[i - back], "post");
            if ((cue == Cue::id || cue == Cue::code) && !addressed) {
                const std::size_t last = spokenPostcodeEnd(words, i).value_or(i + 1);
                add(i, last, IdentifierKind::idNumber);
                i = last + 1;
                continue;
            }
            if (const auto postcode = postcodeAt(words, i, caseless)) {
                add(postcode->first, postcode->last, postcode->kind);
                i = postcode->last + 1;
                continue;
            }
        }
        // Addresses opened by a unit, a box or a delivery round.
        if ((word.lettersOnly || is(word, "p.o") || is(word, "p.m.b")) && word.plain.size() <= 9 && i + 2 < words.size() &&
            !word.sentenceEnd &&
            (isLetterOrNumber(words[i + 1]) || is(words[i + 1], "number") || is(words[i + 1], "no") ||
             is(words[i + 1], "box") || (is(word, "rural") && is(words[i + 1], "route")) ||
             (is(word, "private") && (is(words[i + 1], "bag") || mailBagWords(words, i) > 0))) &&
            (word.plain.size() <= 2 || isUnitWord(word) || is(word, "p.o") || is(word, "rural") || is(word, "private") ||
             is(word, "box") || mailBagWords(words, i) == 1) &&
            // "the flat" is a thing; "did live a lot twelve, …" says where ("a" for "at").
            !(isUnitWord(word) && i > 0 && isDeterminer(words[i - 1].plain) &&
              !(is(words[i - 1], "a") && isNumberPiece(words[i + 1].piece)))) {
            if (const auto address = unitAddressAt(words, i, caseless)) {
                add(localityStart(words, careOfStart(words, address->first), caseless), address->last, address->kind);
                i = address->last + 1;
                continue;
            }
            // "in Kibera, Laini Saba, plot number twenty": the localities, then the home's unit,
            // which closes the clause.
            if (isHomeUnit(word))
                if (const auto unit = unitEnd(words, i))
                    if (const std::size_t start = localityStart(words, i, caseless); start < i) {
                        const std::size_t last = townAfterUnitEnd(words, *unit, caseless);
                        if (last > *unit || (caseless ? closesAddress(words, *unit + 1)
                                                      : words[*unit].clauseEnd || words[*unit].sentenceEnd)) {
                            add(start, last, IdentifierKind::address);
                            i = last + 1;
                            continue;
                        }
                    }

        }
        // "… Eighth Street, unit B, and that's, uh, Miami, three three one three five": the town
        // and the postcode of an address just said, in a second go; the postcode tells it.
        if (!found.empty() && found.back().kind == IdentifierKind::address && found.back().last + 6 >= i &&
            i > found.back().last + 1 && isNameWord(word, caseless) && word.piece == Piece::other) {
            bool between = true;
            for (std::size_t k = found.back().last; k < i && between; ++k) {
                const std::string_view plain = words[k].plain;
                between = !words[k].sentenceEnd &&
                          (k == found.back().last || plain == "and" || plain == "that's" || plain == "it's" ||
                           plain == "is" || plain == "that" || namewords::isHesitation(plain));
            }
            bool closed = false;
            const std::size_t end = between ? placesAfter(words, i - 1, caseless, &closed) : i;
            // A year after the town is no postcode: "and that's Boston, 2019 was …".
            std::size_t code = i;
            while (code < end && !isNumberPiece(words[code].piece)) ++code;
            if (closed && end >= i && code <= end && yearEnd(words, code) != end) {
                add(i, end, IdentifierKind::address);
                i = end + 1;
                continue;
            }
        }
        // Localities without a number where someone lives.
        // "lives in ward number nine, …": a lane or ward by its number opens them too.
        if ((caseless || word.capital || leadsToLandmark(word) || is(word, "the") ||
             (i + 2 < words.size() && word.lettersOnly && (is(words[i + 1], "number") || is(words[i + 1], "no")) &&
              !isPreposition(word.plain) && !isDeterminer(word.plain) && !isUnitWord(word) && !isPlainWord(word))) &&
            residenceBefore(words, i, true))
            if (const auto address = caseless ? caselessLocalitiesAt(words, i, !residenceBefore(words, i))
                                              : localitiesAt(words, i, !residenceBefore(words, i))) {
                add(address->first, address->last, address->kind);
                i = address->last + 1;
                continue;
            }
        // "at Obrasta, Ama Dalsemo Road, opposite Obrasta Market, Tarnequa": localities with no word of
        // residence before them, which a street and a landmark or a unit among them tell.
        if ((caseless ? ownsName(word, nameLists()) : word.capital) && i > 0 &&
            (is(words[i - 1], "at") || is(words[i - 1], "in") || is(words[i - 1], "to")) && !words[i - 1].clauseEnd) {
            bool streetAndMark = false;
            if (const auto address = caseless ? caselessLocalitiesAt(words, i, false, &streetAndMark)
                                              : localitiesAt(words, i, false, &streetAndMark);
                address && streetAndMark) {
                add(address->first, address->last, address->kind);
                i = address->last + 1;
                continue;
            }
        }
        // Street addresses.
        if (isNumberPiece(word.piece) || word.piece == Piece::mixed || isNameWord(word, caseless)) {
            if (const auto address = addressAt(words, i, caseless)) {
                // "staying at kariobangi two juja road house number six …": the locality said before
                // an estate's street, where the home's unit follows it.
                bool unit = false;
                for (std::size_t w = address->first + 1; w < address->last && !unit; ++w)
                    unit = homeUnitAt(words, w);
                const std::size_t first = unit ? localityStart(words, address->first, caseless) : address->first;
                const std::size_t from = careOfStart(words, first);
                yieldToCareOf(words, found, from);
                add(from, address->last, address->kind);
                i = address->last + 1;
                continue;
            }
        }
        if (word.piece == Piece::mixed || word.piece == Piece::letter) {
            if (const auto address = buildingAddressAt(words, i, caseless)) {
                add(careOfStart(words, address->first), address->last, address->kind);
                i = address->last + 1;
                continue;
            }
        }
        // Organisations named by what they are, from their head where the text has no capitals.
        // "saint vincent's": a saint's name in the possessive, as with capitals.
        if (caseless && (is(word, "saint") || is(word, "st")) && i + 1 < words.size() && !word.clauseEnd &&
            words[i + 1].plain.ends_with("'s") && words[i + 1].plain.size() > 3 && !isPlainWord(words[i + 1]) &&
            !namesSaintsFeast(words, i + 1)) {
            std::size_t end = i + 1;
            while (end + 1 < words.size() && !words[end].clauseEnd && !words[end].sentenceEnd &&
                   organizationHeads().contains(words[end + 1].plain))
                ++end;
            add(i, end, IdentifierKind::organization);
            i = end + 1;
            continue;
        }
        if (caseless && word.lettersOnly && mayBeOrganizationHead(word.plain) &&
            (organizationHeads().contains(word.plain) || isCaselessHead(word) ||
             (i > 0 && isHeadAfter(words[i - 1], word)))) {
            const std::size_t earliest = found.empty() ? 0 : found.back().last + 1;
            if (i > earliest) {
                if (const auto organization = caselessOrganizationAt(words, i, earliest, nameLists())) {
                    add(organization->first, organization->last, organization->kind);
                    i = organization->last + 1;
                    continue;
                }
            }
        }
        // Organisations named by what they are, where the text has capitals.
        if (!caseless && word.capital) {
            if (const auto organization = organizationAt(words, i)) {
                add(organization->first, organization->last, organization->kind);
                i = organization->last + 1;
                continue;
            }
        }
        // Letters spelled before "number" and the number, perhaps with the year it was filed
        // under: "O S number three eight seven of twenty twenty-one", "W P number 4410".
        if (word.piece == Piece::letter && !word.clauseEnd && (caseless || word.capital) && i + 3 < words.size()) {
            std::size_t k = i;
            while (k + 1 < words.size() && k < i + 4 && words[k].piece == Piece::letter && !words[k].clauseEnd &&
                   !words[k].sentenceEnd && (caseless || words[k].capital))
                ++k;
            if (k >= i + 2 && k + 1 < words.size() && (is(words[k], "number") || is(words[k], "no")) &&
                !words[k].clauseEnd && !words[k].sentenceEnd && isNumberPiece(words[k + 1].piece)) {
                std::size_t end = numberRunEnd(words, k + 1);
                // "three hundred and twelve": the number said as an amount.
                if (end > k + 1 && end + 1 < words.size() && words[end].piece == Piece::and_ &&
                    words[end - 1].piece == Piece::hundred && !words[end - 1].clauseEnd && !words[end - 1].sentenceEnd &&
                    isNumberPiece(words[end + 1].piece) && words[end + 1].piece != Piece::hundred)
                    end = numberRunEnd(words, end + 1);
                const int digits = end > k + 1 ? shapeOf(words, k + 1, end).digits : 0;
                const auto year = filedYearEnd(words, end);
                if (digits >= 3 || (digits >= 1 && year)) {
                    const std::size_t last = year ? *year : end - 1;
                    add(i, last, IdentifierKind::idNumber);
                    i = last + 1;
                    continue;
                }
            }
        }
        // A code of letters joined to a number by "dash": "CRI dash two oh two three dash …",
        // written in capitals where the text has them, and read digit by digit.
        if (word.lettersOnly && word.plain.size() >= 2 && word.plain.size() <= 4 && !word.sentenceEnd &&
            !word.clauseEnd && !isPlainWord(word) && i + 2 < words.size() && words[i + 1].piece == Piece::joiner &&
            isNumberPiece(words[i + 2].piece) && (caseless || isCapitalCode(segments[spans.empty() ? i : spans[i].first].text))) {
            const std::size_t end = numberRunEnd(words, i + 2);
            const RunShape shape = end > i + 2 ? shapeOf(words, i + 2, end) : RunShape{};
            if (shape.digits >= 3 && shape.numberWords >= 3) {
                add(i, end - 1, IdentifierKind::idNumber);
                i = end;
                continue;
            }
        }
        // "her passport is a oh seven seven …": "a" is the first letter of a number right after its cue.
        // So it is after "is" with the cue further back: "my a-number on it, which is a three one two …".
        if (is(word, "a") && !word.capital && i + 1 < words.size() && isNumberPiece(words[i + 1].piece) &&
            !word.clauseEnd &&
            (cueBefore(words, i, 3) == Cue::id || [&] {
                // "… number is, uh, a two oh one": a filler between "is" and the number.
                std::size_t b = i;
                while (b > 1 && b + 2 > i && namewords::isHesitation(words[b - 1].plain)) --b;
                return b > 0 && (is(words[b - 1], "is") || is(words[b - 1], "was")) && cueBefore(words, b) == Cue::id;
            }())) {
            const std::size_t end = numberRunEnd(words, i + 1);
            if (end > i + 1 && shapeOf(words, i + 1, end).digits >= 6) {
                add(i, end - 1, IdentifierKind::idNumber);
                i = end;
                continue;
            }
        }
        // A code's number said as an amount after its name: "the case number is twenty-two
        // thousand four hundred and twelve".
        if ((word.piece == Piece::digit || word.piece == Piece::teen || word.piece == Piece::tens ||
             word.piece == Piece::compound) &&
            i >= 2) {
            std::size_t named = i - 1;
            if ((is(words[named], "is") || is(words[named], "was")) && named >= 2) --named;
            if ((is(words[named], "number") || is(words[named], "no")) && !words[named].sentenceEnd) {
                std::size_t end = i;
                bool large = false;
                while (end < words.size()) {
                    const Word& piece = words[end];
                    const bool joint = piece.piece == Piece::and_ && end > i && end + 1 < words.size() &&
                                       (words[end - 1].piece == Piece::hundred || words[end - 1].piece == Piece::thousand) &&
                                       !words[end - 1].clauseEnd && isNumberPiece(words[end + 1].piece);
                    if (!isNumberPiece(piece.piece) && !joint) break;
                    large = large || piece.piece == Piece::hundred || piece.piece == Piece::thousand;
                    ++end;
                    if (piece.sentenceEnd) break;
                }
                const Cue cue = large && end - i >= 3 ? cueBefore(words, named, 3) : Cue::none;
                if (cue == Cue::id || cue == Cue::code) {
                    // "two thousand and twenty-three, slash, four four one": more of the code after a joiner.
                    if (end + 1 < words.size() && words[end].piece == Piece::joiner && !words[end - 1].sentenceEnd &&
                        isLetterOrNumber(words[end + 1]))
                        end = std::max(end, numberRunEnd(words, end));
                    add(i, end - 1, IdentifierKind::idNumber);
                    i = end;
                    continue;
                }
            }
        }
        // "IOE, uh, 0913352880" after an ID's cue: the code's letters in capitals, a pause word
        // perhaps, and its digits written as one word.
        if (const std::size_t digits = lettersThenWrittenDigits(words, i, caseless); digits > 0) {
            add(i, digits, IdentifierKind::idNumber);
            i = digits + 1;
            continue;
        }
        // A code written as one word.
        if (word.code || digitGroupsAfterIdCue(words, i)) {
            add(i, i, IdentifierKind::idNumber);
            ++i;
            continue;
        }
        // "the postcode is one zero six one": a postcode read out after its name.
        if (isNumberPiece(word.piece) && postcodeNamedBefore(words, i))
            if (const auto last = postcodeEnd(words, i)) {
                add(i, *last, IdentifierKind::address);
                i = *last + 1;
                continue;
            }
        if (!found.empty() && found.back().kind == IdentifierKind::dateOfBirth &&
            (word.piece == Piece::month || word.piece == Piece::ordinal || word.piece == Piece::the ||
             isNumberPiece(word.piece)))
            if (const auto date = correctedBirthDateAt(words, found.back().last, i)) {
                add(date->first, date->last, date->kind);
                i = date->last + 1;
                continue;
            }
        if (!found.empty() && found.back().kind == IdentifierKind::dateOfBirth &&
            (word.piece == Piece::month || word.piece == Piece::ordinal || word.piece == Piece::the ||
             word.piece == Piece::digit || word.piece == Piece::teen || word.piece == Piece::tens))
            if (const auto date = parallelBirthDateAt(words, found.back().last, i, caseless)) {
                add(date->first, date->last, date->kind);
                i = date->last + 1;
                continue;
            }
        // "My birthday is December twenty-five, and the year is nineteen seventy-nine": the year of
        // a date of birth just said, given in a second go within the sentence.
        if ((word.piece == Piece::teen || is(word, "twenty") || is(word, "two") || word.piece == Piece::compound) &&
            i >= 2 && !found.empty() && found.back().kind == IdentifierKind::dateOfBirth && found.back().last + 8 >= i) {
            std::size_t named = i - 1;
            if ((is(words[named], "is") || is(words[named], "was")) && named >= 1) --named;
            bool sentence = true;
            for (std::size_t k = found.back().last; k < i && sentence; ++k) sentence = !words[k].sentenceEnd;
            if (sentence && (is(words[named], "year") || is(words[named], "year's")))
                if (const auto year = yearEnd(words, i)) {
                    add(i, *year, IdentifierKind::dateOfBirth);
                    i = *year + 1;
                    continue;
                }
        }
        // Numbers read out.
        if ((isLetterOrNumber(word) || word.piece == Piece::plus) && !pronounOneAt(words, i)) {
            const std::size_t end = numberRunEnd(words, i);
            if (end > i) {
                const bool dated = !found.empty() && found.back().kind == IdentifierKind::dateOfBirth;
                auto kind = numberKind(words, i, end, dated);
                // "case three eight seven of twenty twenty-one": a short number with the year it
                // was filed under after an ID's cue.
                const auto year = filedYearEnd(words, end);
                if (year && (kind == IdentifierKind::idNumber ||
                             (!kind && shapeOf(words, i, end).digits >= 2 &&
                              (cueBefore(words, i) == Cue::id || cueBefore(words, i) == Cue::code))))
                    kind = IdentifierKind::idNumber;
                // "… starts B four one nine, and then it's seven seven two, oh one": the rest of a
                // code just read, given in a second go within the sentence, digit by digit.
                if (!kind && !found.empty() && found.back().kind == IdentifierKind::idNumber && found.back().last + 8 >= i &&
                    secondGoBefore(words, i)) {
                    bool sentence = true;
                    for (std::size_t k = found.back().last; k < i && sentence; ++k) sentence = !words[k].sentenceEnd;
                    const RunShape shape = shapeOf(words, i, end);
                    if (sentence && shape.digits >= 4 && shape.digits == shape.numberWords) kind = IdentifierKind::idNumber;
                }
                // "The reference starts H K seven, and the rest is four four one nine": a code too short
                // on its own, with its rest given in a second go right after it.
                if (!kind && !words[end - 1].sentenceEnd) {
                    std::size_t rest = end;
                    while (rest < words.size() && rest < end + 5 && !secondGoBefore(words, rest) &&
                           !words[rest].sentenceEnd && !isLetterOrNumber(words[rest]))
                        ++rest;
                    if (rest < words.size() && rest > end && secondGoBefore(words, rest) && isNumberPiece(words[rest].piece)) {
                        const std::size_t restEnd = numberRunEnd(words, rest);
                        const RunShape head = shapeOf(words, i, end);
                        const RunShape tail = shapeOf(words, rest, restEnd);
                        const Cue cue = cueBefore(words, i);
                        if (restEnd > rest && tail.digits >= 3 && tail.digits == tail.numberWords &&
                            head.digits + tail.digits >= 5 &&
                            (head.letters > 0 || cue == Cue::id || cue == Cue::code)) {
                            add(i, end - 1, IdentifierKind::idNumber);
                            add(rest, restEnd - 1, IdentifierKind::idNumber);
                            i = restEnd;
                            continue;
                        }
                    }
                }
                // "S oh four, … nine one eight, no sorry, S oh four, … nine one six": a code said in
                // full, then again from its start or its last group after a correction, is two
                // codes and the correction none.
                if (kind && !year)
                    if (const auto again = saidAgainAfterRepair(words, i, end)) {
                        add(i, again->first, *kind);
                        add(again->second, end - 1, *kind);
                        i = end;
                        continue;
                    }
                if (kind) {
                    const std::size_t last = year && kind == IdentifierKind::idNumber ? *year : end - 1;
                    // "the CAS number is CAS four five six, slash, …": the code's letters in capitals
                    // right before its digits, unless they are the cue's own word.
                    const bool lettered = kind == IdentifierKind::idNumber && i > 0 &&
                                          (words[i - 1].acronym || (caseless && lettersBeforeDigits(words, i))) &&
                                          !words[i - 1].clauseEnd && !words[i - 1].sentenceEnd &&
                                          !cueWords().contains(words[i - 1].plain) &&
                                          (found.empty() || found.back().last + 1 < i);
                    add(lettered ? i - 1 : i, last, *kind);
                    i = last + 1;
                    continue;
                }
            }
        }
        ++i;
    }
    addStreetsBefore(words, found, caseless);
    addUnitBefore(words, found);
    addPostcodeCorrected(words, found);
    readCodesNamedAddress(words, found, caseless);
    phonesByExtension(words, found);
    joinPhonesAskedOver(words, found);
    widenPhonesToPausedPlus(words, found);
    widenPhones(words, found);
    endCodesBeforeCount(words, found);
    addTownVia(words, found, caseless);
    addLocalPartSaidAgain(words, found);
    addSpelledAfterwards(words, found);
    joinSpelledPathWord(words, found);
    addIdLettersAgain(words, found);
    addNamesOfDomains(words, found);
    joinCorrectedCodes(words, found);
    joinCodesAcrossRemarks(words, found);
    widenCodesByToldLetters(words, found);
    widenCodesByVersion(words, found);
    widenNameParts(words, found);
    addHandles(words, found, caseless);
    widenDatesByWeekday(words, found);
    widenEmailsToNamePieces(words, found);
    joinCorrectedDomains(words, found);
    joinDomainsPutRight(words, found);
    dropEndingsSaidAgain(words, found);
    dropLinksWithStandInLabel(words, found);
    mailFromDomainSaidAgain(words, found);
    widenEmailsOverSecondGo(words, found, caseless);
    widenEmailsOverEndingRepair(words, found);
    widenEmailsToPausedLetters(words, found);
    widenAddressesOverLabelPutRight(words, found);
    addBirthDateSaidAgain(words, found);
    joinBirthDatesAskedOver(words, found);
    if (birthCue) addWholeBirthDatesAfterFarCue(words, found);
    widenLinksToOpening(words, found);
    widenLinksToWebAcrossPause(words, found);
    widenLinksOverNotes(words, found, caseless);
    widenLinksOverPausedPath(words, found, caseless);
    widenLinksOverQuestion(words, found, caseless);
    addRuralAddresses(words, found);
    addAddressesOverStreetPutRight(words, found, caseless);
    widenAddressesToDashedHouseNumber(words, found);
    widenAddressesToNumberedRoute(words, found, caseless);
    widenAddressesToLetteredBlock(words, found, caseless);
    widenAddressesOverLandmarkToTown(words, found, caseless);
    widenAddressesToState(words, found, caseless);
    widenAddressesToPostcode(words, found, caseless);
    addBoxesToPostcode(words, found, caseless);
    widenAddressesOverRepair(words, found);
    widenAddressesByNumberedKind(words, found);
    widenAddressesByHouseNumber(words, found);
    joinAddressesOverStreetRepair(words, found, caseless);
    widenAddressesOverStreetRepair(words, found, caseless);
    if (caseless) {
        endLinksBeforeSentenceWords(words, found);
        endLinksBeforeWritingNotes(words, found);
        endAddressesBeforeClauseOfWhy(words, found);
        endAddressesBeforeNamelessStreet(words, found);
        widenAddressesToPostcodeDistrict(words, found);
    }
    joinAddressesOverPartRepair(words, found);
    joinAddressesOverJoinedPlaceName(words, found, caseless);
    endAddressesBeforeBrokenLandmark(words, found);
    widenAddressesToBox(words, found);
    widenAddressesOverPauseWord(words, found, caseless);
    widenAddressesOverPauseToTown(words, found, caseless);
    widenAddressesByOffName(words, found, caseless);
    widenCaselessAddressesByOffName(words, found, caseless);
    widenAddressesOverTownRepair(words, found, caseless);
    endAddressesBeforeSpeaker(words, found, caseless);
    readCodesWithLetterGroup(words, found, caseless);
    addLetterGroupCodes(words, found, caseless);
    widenCodesOverLetterGroups(words, found, caseless);
    joinCodesPutRightAfterDash(words, found);
    addCodesAroundLetterGroup(words, found, caseless);
    addWrittenCodesAfterLetters(words, found, caseless);
    addWrittenDigitsAfterCue(words, found);
    widenCodesToLettersSaidApart(words, found);
    joinCodesPutRightAfterRemark(words, found, caseless);
    trimCodesAtSmallLetters(words, found, caseless);
    addCodesSaidAgain(words, found);
    addWrittenPagesAfterAt(words, found);
    addWrittenShortLinks(words, found);
    dropSumsReadAsAddresses(words, found);
    widenEmailsOverToldSpelling(words, found);
    widenEmailsOverSpellingsAndQuestions(words, found);
    widenAddressesOverToldUnitLetter(words, found, caseless);
    endReadingsBeforeSentenceWords(words, found);
    endLinksBeforeReflexive(words, found);
    dropPathsSaidAgain(words, found);
    addShortFormHouseAddresses(words, found, caseless);
    splitCodesNamedInsideAddresses(words, found);
    widenCaselessAddressesToTown(words, found, caseless);
    addWornNumbers(words, found);
    addLetteredShortCodes(words, found, caseless);
    joinCodesSaidWholeAgain(words, found);
    joinGoesPutRight(words, found);
    widenCodesOverPartPutRight(words, found);
    widenCodesByVersionLetters(words, found, caseless);
    widenCodesByLetterToldAfter(words, found);
    if (caseless) endCaselessAddressesAtSentenceWords(words, found);
    if (caseless) addCaselessLettersBeforeCodes(words, found);
    addStreetFirstAddresses(words, found, caseless);
    widenAddressesToHouseRange(words, found);
    widenAddressesToPiecedPostcode(words, found, caseless);
    widenAddressesToLevelAndRouteBefore(words, found);
    widenAddressesToNumberBeforeArea(words, found);
    joinAddressesOverBuildingKind(words, found);
    widenCaselessAddressesToStreetType(words, found, caseless);
    widenCaselessAddressesToTown(words, found, caseless);
    widenEmailsToNameBeforeNumber(words, found);
    if (!spans.empty())
        for (auto& identifier : found) {
            identifier.first = spans[identifier.first].first;
            identifier.last = spans[identifier.last].second;
        }
    return found;
}

} // namespace vellacord
