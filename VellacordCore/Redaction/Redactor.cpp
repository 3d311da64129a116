#include "VellacordCore/Redaction/Redactor.hpp"

#include <algorithm>
#include <cctype>
#include <map>
#include <mutex>
#include <unordered_map>
#include <unordered_set>

#include "PIICore/OutboundShadrelDetector.hpp"
#include "Platform/Log/Logger.hpp"
#include "Platform/NaturalLanguage/LexicalClasses.hpp"
#include "Platform/NaturalLanguage/NameGazetteer.hpp"
#include "Platform/NaturalLanguage/NLTagger.hpp"
#include "Platform/Text/DataDetector.hpp"
#include "Platform/Text/RegularExpression.hpp"
#include "Platform/Text/TextWords.hpp"
#include "Platform/Text/Utf16Text.hpp"
#include "VellacordCore/Redaction/EntityDetector.hpp"
#include "VellacordCore/Redaction/FindingResolution.hpp"
#include "VellacordCore/Redaction/IdentifierText.hpp"
#include "VellacordCore/Redaction/NameWords.hpp"
#include "VellacordCore/Redaction/SpokenIdentifiers.hpp"
#include "VellacordCore/Transcription/AppleTranscriber.hpp"

namespace vellacord {

namespace {

using identifiertext::comparableWord;
using platform::RegularExpression;
using platform::Utf16Range;
using platform::Utf16Text;

const platform::Logger& logger() {
    static const platform::Logger log("llc.kestravine.vellacord", "Redactor");
    return log;
}

// Named-entity labels to kinds; labels without a kind (none today) are passed over.
std::optional<IdentifierKind> kindOfLabel(pii::PiiLabel label) {
    using pii::PiiLabel;
    switch (label) {
    case PiiLabel::givenName:
    case PiiLabel::surname: return IdentifierKind::person;
    case PiiLabel::city:
    case PiiLabel::state:
    case PiiLabel::zipCode: return IdentifierKind::place;
    case PiiLabel::email: return IdentifierKind::email;
    case PiiLabel::phone: return IdentifierKind::phone;
    case PiiLabel::url: return IdentifierKind::link;
    case PiiLabel::buildingNumber:
    case PiiLabel::streetName:
    case PiiLabel::secondaryAddress: return IdentifierKind::address;
    case PiiLabel::dateOfBirth: return IdentifierKind::dateOfBirth;
    case PiiLabel::ssn:
    case PiiLabel::creditCard:
    case PiiLabel::ipAddress:
    case PiiLabel::taxId:
    case PiiLabel::bankAccount:
    case PiiLabel::routingNumber:
    case PiiLabel::governmentId:
    case PiiLabel::passport:
    case PiiLabel::driversLicense:
    case PiiLabel::medicalRecordNumber:
    case PiiLabel::iban: return IdentifierKind::idNumber;
    }
    return std::nullopt;
}

bool isNameKind(IdentifierKind kind) {
    return kind == IdentifierKind::person || kind == IdentifierKind::place || kind == IdentifierKind::organization;
}

void addEntityCandidates(const Utf16Text& text, std::vector<DetectionCandidate>& candidates, DetectionReport& report) {
    const auto detector = sharedEntityDetector();
    pii::Detection detection;
    try {
        detection = detector->findingsReport(std::u16string_view(text.utf16()), {});
    } catch (const std::exception& error) {
        // The model failed on this text: its rules still run, and the model counts as not run.
        logger().error("The identifier model failed, so only its rules ran: %s", error.what());
        static const auto rulesOnly = std::make_shared<const pii::OutboundShadrelDetector>(
            pii::OutboundShadrelDetector::rulesOnly());
        try {
            detection = rulesOnly->findingsReport(std::u16string_view(text.utf16()), {});
        } catch (const std::exception& rulesError) {
            logger().error("The identifier rules failed: %s", rulesError.what());
            report.detectorsUnavailable.push_back(IdentifierDetector::identifierModel);
            return;
        }
    }
    for (const auto& span : detection.spans) {
        const auto kind = kindOfLabel(span.label);
        if (!kind || span.start < 0 || span.end <= span.start || static_cast<std::size_t>(span.end) > text.length())
            continue;
        DetectionCandidate candidate{static_cast<std::size_t>(span.start),
                                     static_cast<std::size_t>(span.end - span.start), *kind, 1};
        if (isNameKind(*kind)) {
            const auto cleaned = cleanedNameCandidate(text, candidate);
            if (!cleaned) continue;
            candidate = *cleaned;
        }
        candidates.push_back(candidate);
    }
    if (detection.ran(pii::SpanSource::heuristic)) report.detectorsRun.push_back(IdentifierDetector::rules);
    if (detection.ran(pii::SpanSource::ner))
        report.detectorsRun.push_back(IdentifierDetector::identifierModel);
    else
        report.detectorsUnavailable.push_back(IdentifierDetector::identifierModel);
}

const platform::DataDetector* dataDetector() {
    static const std::unique_ptr<const platform::DataDetector> detector = []() -> std::unique_ptr<const platform::DataDetector> {
        try {
            using platform::DataDetectorType;
            return std::make_unique<const platform::DataDetector>(std::vector<DataDetectorType>{
                DataDetectorType::date, DataDetectorType::address, DataDetectorType::link, DataDetectorType::phoneNumber});
        } catch (const std::exception& error) {
            logger().error("The data detector cannot be made: %s", error.what());
            return nullptr;
        }
    }();
    return detector.get();
}

void addDataDetectorCandidates(const Utf16Text& text, std::vector<DetectionCandidate>& candidates,
                               DetectionReport& report) {
    const auto* detector = dataDetector();
    if (!detector) {
        report.detectorsUnavailable.push_back(IdentifierDetector::dataDetector);
        return;
    }
    std::vector<platform::DataDetectorResult> results;
    try {
        results = detector->matches(text);
    } catch (const std::exception& error) {
        logger().error("The data detector failed: %s", error.what());
        report.detectorsUnavailable.push_back(IdentifierDetector::dataDetector);
        return;
    }
    report.detectorsRun.push_back(IdentifierDetector::dataDetector);
    for (const auto& result : results) {
        IdentifierKind kind = IdentifierKind::link;
        switch (result.type) {
        case platform::DataDetectorType::link: {
            const bool mail = result.url && result.url->rfind("mailto:", 0) == 0;
            kind = mail ? IdentifierKind::email : IdentifierKind::link;
            break;
        }
        case platform::DataDetectorType::phoneNumber: kind = IdentifierKind::phone; break;
        case platform::DataDetectorType::date: kind = IdentifierKind::date; break;
        case platform::DataDetectorType::address: kind = IdentifierKind::address; break;
        }
        candidates.push_back({result.range.location, result.range.length, kind, 0});
    }
}

bool hasCapitals(const Utf16Text& text) {
    for (const char16_t unit : text.utf16())
        if (unit >= u'A' && unit <= u'Z') return true;
    return false;
}

bool isBodyKind(std::string_view word);
bool isOneOfAKindDeterminer(std::string_view word);
bool isCareOrLearningLevel(std::string_view word);
bool isPublicBodyOrSchoolEnd(std::string_view word);
bool isCourtLevel(std::string_view word);
bool townBeforeCourtLevel(const std::vector<Segment>& words, std::size_t first, std::size_t court);
bool isCongregationOrWardKind(std::string_view word);
bool isSchoolLevel(std::string_view word);
bool isSchoolKindWord(std::string_view word);

// The word that ends before `position`, past the spaces there; `start` is where it begins.
std::string wordEndingBefore(const Utf16Text& text, std::size_t position, std::size_t& start) {
    const auto& units = text.utf16();
    std::size_t end = position;
    while (end > 0 && units[end - 1] == u' ') --end;
    start = end;
    while (start > 0 && units[start - 1] != u' ') --start;
    return comparableWord(text.substring(platform::Utf16Range{start, end - start}));
}

// "moved to Great Pellham Street": with capitals a word that is no name on its own, which
// the tagger reads as the first word of a place's or a body's run, opens that name.
bool opensWrittenRun(const Utf16Text& text, const std::vector<platform::NLTaggedToken>& tokens, std::size_t t) {
    using platform::NLTag;
    const auto& token = tokens[t];
    if (token.tag != NLTag::placeName && token.tag != NLTag::organizationName) return false;
    if (t > 0 && tokens[t - 1].tag == token.tag && tokens[t - 1].range.end() + 1 == token.range.location) return false;
    if (t + 1 >= tokens.size() || tokens[t + 1].tag != token.tag ||
        tokens[t + 1].range.location != token.range.end() + 1 || text.utf16()[token.range.end()] != u' ')
        return false;
    const char16_t first = text.utf16()[token.range.location];
    return first >= u'A' && first <= u'Z';
}

// A title said before a person's name, of rank or of address ("Dr", "Mrs", "Chief").
bool isPersonTitle(std::string_view word) { return namewords::isTitleWord(word) || namewords::isNonNameTitle(word); }

// The word as compared, without a possessive's "'s" ("Velkor's" is "velkor").
std::string comparableWordWithoutPossessive(std::string_view text) {
    std::string word = comparableWord(text);
    if (word.ends_with("'s")) word.resize(word.size() - 2);
    return word;
}

// Caseless names in slots that say a person.
//
// Without capitals the tagger's person is kept even when it is an ordinary word ("baby",
// "sky") where the words before it leave no other reading: a word of address that is no
// English word ("tita x", "mrs x"; "the doctor x", "officer x" may go on as a sentence), or a
// verb of naming and its person ("we call him x"). A modal verb there goes on with the sentence
// ("my lolo will"), a verb with its particle too ("koro went up"), and a thing's noun is the
// thing ("mr number" is a record's).
bool followsNamingSlot(const Utf16Text& text, std::size_t position, std::size_t end, std::string_view word,
                       const platform::NameGazetteer& dictionary) {
    if (word == "will" || word == "may" || word == "can" || word == "must" || word == "shall" || word == "would" ||
        word == "could" || word == "should" || word == "might" || namewords::isThingNoun(word))
        return false;
    std::size_t start = 0;
    const std::string before = wordEndingBefore(text, position, start);
    if (before.empty()) return false;
    std::size_t earlierStart = 0;
    const std::string earlier = start > 0 ? wordEndingBefore(text, start, earlierStart) : std::string();
    if (isPersonTitle(before)) {
        if (earlier == "the" || earlier == "a" || earlier == "an" || earlier == "this" || earlier == "that" ||
            earlier == "every")
            return false;
        const auto* title = dictionary.findLowercased(before);
        if (title != nullptr && title->has(platform::NameGazetteer::commonWord)) return false;
        const auto& units = text.utf16();
        std::size_t next = end;
        while (next < units.size() && units[next] == u' ') ++next;
        std::size_t nextEnd = next;
        while (nextEnd < units.size() && units[nextEnd] != u' ') ++nextEnd;
        const std::string after = comparableWord(text.substring(platform::Utf16Range{next, nextEnd - next}));
        return !(after == "up" || after == "down" || after == "out" || after == "back" || after == "round" ||
                 after == "over" || after == "off" || after == "away");
    }
    const bool person = before == "him" || before == "her" || before == "me" || before == "them" || before == "us";
    return person && (earlier == "call" || earlier == "calls" || earlier == "called" || earlier == "calling");
}

// "goodness pemberton", "ravi price": without capitals an ordinary word the tagger reads as one
// half of a person's name goes with the other half when that one is no ordinary word.
bool besideSurePersonWord(const Utf16Text& text, const std::vector<platform::NLTaggedToken>& tokens, std::size_t t,
                          const platform::NameGazetteer& dictionary) {
    const auto sure = [&](std::size_t other) {
        if (other >= tokens.size() || tokens[other].tag != platform::NLTag::personalName) return false;
        const auto& first = other < t ? tokens[other].range : tokens[t].range;
        const auto& second = other < t ? tokens[t].range : tokens[other].range;
        if (second.location != first.end() + 1 || text.utf16()[first.end()] != u' ') return false;
        // "x's brother" is who x's kin is.
        const std::u16string_view firstText(text.utf16().data() + first.location, first.length);
        if (firstText.ends_with(u"'s") || firstText.ends_with(u"\u2019s")) return false;
        const std::string word = comparableWord(text.substring(tokens[other].range));
        if (word.size() < 3 || namewords::isNonNameWord(word) || namewords::isTitleWord(word)) return false;
        const auto* entry = dictionary.findLowercased(word);
        return entry != nullptr && entry->has(platform::NameGazetteer::personName) &&
               !entry->has(platform::NameGazetteer::commonWord);
    };
    // The ordinary word must be a name of the lists that speech says less than every day, and
    // no title or word of address ("x ji", "x bibi").
    const std::string word = comparableWord(text.substring(tokens[t].range));
    if (namewords::isNonNameWord(word) || namewords::isTitleWord(word)) return false;
    const auto* entry = dictionary.findLowercased(word);
    if (entry == nullptr || !entry->has(platform::NameGazetteer::personName) || entry->spokenCount >= 5000)
        return false;
    // "thank goodness", "oh my goodness", "for goodness' sake": an exclamation, whoever follows.
    std::size_t start = 0;
    const std::string before = wordEndingBefore(text, tokens[t].range.location, start);
    if (before == "thank" || before == "thanks" || before == "my" || before == "for") return false;
    return (t > 0 && sure(t - 1)) || sure(t + 1);
}

// Whether the person's token t is one letter of a name spelled out, three letters or more
// joined by hyphens ("t-a-v-i-n-i"), each of which the tagger read as the person's.
bool spelledOut(const Utf16Text& text, const std::vector<platform::NLTaggedToken>& tokens, std::size_t t) {
    const auto& units = text.utf16();
    const auto letter = [&](std::size_t k) {
        if (k >= tokens.size() || tokens[k].tag != platform::NLTag::personalName || tokens[k].range.length != 1)
            return false;
        const char16_t c = units[tokens[k].range.location];
        return c >= u'a' && c <= u'z';
    };
    const auto hyphened = [&](std::size_t a) {
        return tokens[a + 1].range.location == tokens[a].range.end() + 1 && units[tokens[a].range.end()] == u'-';
    };
    if (!letter(t)) return false;
    std::size_t first = t;
    while (first > 0 && letter(first - 1) && hyphened(first - 1)) --first;
    std::size_t last = t;
    while (letter(last + 1) && hyphened(last)) ++last;
    return last - first >= 2;
}

// "r okonjo", "t n velappan": without capitals the letters the tagger reads as a person's
// before a surname that is no ordinary word are the initials of the name. "a" and "i" are
// the article and the speaker.
bool initialBeforeSurname(const Utf16Text& text, const std::vector<platform::NLTaggedToken>& tokens, std::size_t t,
                          const platform::NameGazetteer& dictionary) {
    const auto& units = text.utf16();
    const auto spaced = [&](std::size_t a) {
        return tokens[a + 1].range.location == tokens[a].range.end() + 1 && units[tokens[a].range.end()] == u' ';
    };
    const auto initial = [&](std::size_t k) {
        if (tokens[k].tag != platform::NLTag::personalName || tokens[k].range.length != 1) return false;
        const char16_t c = units[tokens[k].range.location];
        return c >= u'b' && c <= u'z' && c != u'i';
    };
    // "d/o x" is a child's "daughter of", no initial.
    const std::size_t at = tokens[t].range.location;
    if (!initial(t) || (at > 0 && units[at - 1] != u' ')) return false;
    std::size_t k = t;
    while (k + 1 < tokens.size() && spaced(k) && initial(k + 1) && k - t < 2) ++k;
    if (k + 1 >= tokens.size() || !spaced(k) || tokens[k + 1].tag != platform::NLTag::personalName) return false;
    // "me n tavish", "thank u tavish", "c u tavish": letters that chat writes for "and", "you",
    // "see" and "why" are no initials unless another letter goes with them ("t n velappan").
    std::size_t first = t;
    while (first > 0 && spaced(first - 1) && initial(first - 1) && t - first < 2) --first;
    const auto chatLetter = [&](std::size_t a) {
        const char16_t c = units[tokens[a].range.location];
        return c == u'c' || c == u'n' || c == u'u' || c == u'y';
    };
    bool chatOnly = true;
    for (std::size_t a = first; a <= k && chatOnly; ++a) chatOnly = chatLetter(a);
    if (chatOnly) return false;
    const std::string surname = comparableWord(text.substring(tokens[k + 1].range));
    if (surname.size() < 3 || namewords::isNonNameWord(surname) || namewords::isTitleWord(surname)) return false;
    const auto* entry = dictionary.findLowercased(surname);
    return entry == nullptr || !entry->has(platform::NameGazetteer::commonWord);
}

void addNameTaggerCandidates(const Utf16Text& text, std::vector<DetectionCandidate>& candidates,
                             DetectionReport& report) {
    using platform::NLTag;
    using platform::NLTagScheme;
    std::vector<platform::NLTaggedToken> tokens;
    try {
        platform::NLTagger tagger({NLTagScheme::nameType});
        tagger.setString(text);
        tokens = tagger.tags(platform::NLTokenUnit::word, NLTagScheme::nameType,
                             platform::NLTaggerOptions{.omitPunctuation = true, .omitWhitespace = true, .omitOther = true});
    } catch (const std::exception& error) {
        // Without its word lists the tagger has not looked for names, and the report says so.
        logger().error("The name tagger did not run: %s", error.what());
        report.detectorsUnavailable.push_back(IdentifierDetector::nameTagger);
        return;
    }
    report.detectorsRun.push_back(IdentifierDetector::nameTagger);
    // Without capitals, a word of the dictionary that no list of names holds is no name ("the
    // judge gave", "sister on the ward"), whatever stood before it.
    std::shared_ptr<const platform::NameGazetteer> dictionary;
    const bool written = !tokens.empty() && hasCapitals(text);
    if (!tokens.empty() && !written) {
        try {
            dictionary = platform::NameGazetteer::shared();
        } catch (const std::exception&) {
        }
    }
    const std::size_t firstOwn = candidates.size();
    // Without capitals (below) the words of a run are less sure to be one name; a title among
    // them ("the sho ravi kumar") must stay free to start a person's.
    // "long beach", "palm springs": ordinary words that the place lists hold together.
    std::vector<bool> listedPlace;
    if (dictionary) {
        listedPlace.resize(tokens.size(), false);
        const auto& units = text.utf16();
        for (std::size_t i = 0; i < tokens.size();) {
            std::size_t end = i + 1;
            while (end < tokens.size() && tokens[end].tag == NLTag::placeName && tokens[i].tag == NLTag::placeName &&
                   tokens[end].range.location == tokens[end - 1].range.end() + 1 &&
                   units[tokens[end - 1].range.end()] == u' ')
                ++end;
            if (end - i > 1) {
                const auto& first = tokens[i].range;
                const std::string phrase = identifiertext::lowercased(
                    text.substring(platform::Utf16Range{first.location, tokens[end - 1].range.end() - first.location}));
                const auto* entry = dictionary->findLowercased(phrase);
                using platform::NameGazetteer;
                // So are two words after a place's preposition ending in a word that ends places'
                // names ("in rata side"), which the tagger reads as one place.
                const std::string preposition = i > 0 ? comparableWord(text.substring(tokens[i - 1].range)) : "";
                // Three after "in" ("in salt river flats"), two after the others.
                const bool afterPreposition = preposition == "in" || preposition == "from" || preposition == "near" ||
                                              preposition == "at" || preposition == "outside" || preposition == "past" ||
                                              preposition == "of";
                if ((entry != nullptr && (entry->has(NameGazetteer::town) || entry->has(NameGazetteer::region) ||
                                          entry->has(NameGazetteer::country))) ||
                    (afterPreposition && (end - i == 2 || (end - i == 3 && preposition == "in"))))
                    for (std::size_t k = i; k < end; ++k) listedPlace[k] = true;
            }
            i = end;
        }
    }
    for (std::size_t t = 0; t < tokens.size(); ++t) {
        const auto& token = tokens[t];
        IdentifierKind kind = IdentifierKind::person;
        switch (token.tag) {
        case NLTag::personalName: kind = IdentifierKind::person; break;
        case NLTag::placeName: kind = IdentifierKind::place; break;
        case NLTag::organizationName: kind = IdentifierKind::organization; break;
        default: continue;
        }
        const std::string word = comparableWord(text.substring(token.range));
        // "Dunmore and Sons Lettings": the small word inside an organisation's name is part of it.
        // So are the small and ordinary words the tagger's run holds between two of its words:
        // "Methodist Church of the Good Shepherd".
        const auto adjacent = [&](std::size_t a, std::size_t b) {
            return tokens[a].tag == NLTag::organizationName && tokens[b].tag == NLTag::organizationName &&
                   tokens[b].range.location == tokens[a].range.end() + 1 && text.utf16()[tokens[a].range.end()] == u' ';
        };
        const bool inside = kind == IdentifierKind::organization && t > 0 && t + 1 < tokens.size() &&
                            adjacent(t - 1, t) && adjacent(t, t + 1);
        const bool joint = word == "and" || word == "of" || word == "&" || inside;
        if (written && joint && kind == IdentifierKind::organization && candidates.size() > firstOwn &&
            candidates.back().kind == kind && candidates.back().start + candidates.back().length + 1 == token.range.location) {
            candidates.back().length = token.range.location + token.range.length - candidates.back().start;
            continue;
        }
        // The tagger takes a day for a given name only with a strong cue ("Sunday said", "my son
        // Friday"); every other day word is a day.
        const bool dayName = kind == IdentifierKind::person && namewords::isDayWord(word);
        // "kaduna state": a region's word after a place kept just before it.
        const bool regionWord = kind == IdentifierKind::place && t > 0 && tokens[t - 1].tag == NLTag::placeName &&
                                !candidates.empty() && candidates.back().kind == kind &&
                                candidates.back().start + candidates.back().length + 1 == token.range.location &&
                                (word == "state" || word == "province" || word == "county" || word == "district" ||
                                 word == "region");
        // "went to green pastures and they helped": the tagger reads a run of ordinary words as
        // an organisation only from what the sentence says of it.
        const auto besideOrganization = [&](std::size_t other) {
            if (other >= tokens.size() || tokens[other].tag != NLTag::organizationName) return false;
            const auto& first = other < t ? tokens[other].range : token.range;
            const auto& second = other < t ? token.range : tokens[other].range;
            return second.location == first.end() + 1 && text.utf16()[first.end()] == u' ';
        };
        bool organizationRun = kind == IdentifierKind::organization &&
                               ((t > 0 && besideOrganization(t - 1)) || besideOrganization(t + 1));
        if (organizationRun) {
            // Only where it is gone to, worked at or come from: "to", "at" or "from" before the run.
            std::size_t first = t;
            while (first > 0 && tokens[first - 1].tag == NLTag::organizationName &&
                   tokens[first].range.location == tokens[first - 1].range.end() + 1)
                --first;
            const auto goneTo = [](const std::string& word) { return word == "to" || word == "at" || word == "from"; };
            std::size_t start = 0;
            const std::string before = wordEndingBefore(text, tokens[first].range.location, start);
            // "at the taupo tavern": the article of the body gone to. "The charity, Brindle Lantern,
            // runs": a body's kind before its name in apposition.
            std::size_t articleStart = 0;
            organizationRun = goneTo(before) ||
                              (before == "the" && goneTo(wordEndingBefore(text, start, articleStart))) ||
                              isBodyKind(before) || before == "charity";
        }
        // "t-a-v-i-n-i": without capitals a name spelled out letter by letter is kept whole, and
        // so are the initials before a surname.
        if (dictionary && kind == IdentifierKind::person &&
            (spelledOut(text, tokens, t) || initialBeforeSurname(text, tokens, t, *dictionary))) {
            candidates.push_back({token.range.location, token.range.length, kind, 0});
            continue;
        }
        // "from Welcome Bridges": a word that is no name on its own opens the organisation gone to.
        if (!dayName && !organizationRun && word.find(' ') == std::string::npos && namewords::isNonNameWord(word) &&
            !(written && opensWrittenRun(text, tokens, t)))
            continue;
        if (dictionary && !listedPlace[t] && !regionWord && !dayName && !organizationRun) {
            using platform::NameGazetteer;
            bool named = followsNamingSlot(text, token.range.location, token.range.end(), word, *dictionary) ||
                         (kind == IdentifierKind::person && besideSurePersonWord(text, tokens, t, *dictionary));
            for (const auto& piece : splitAtWhitespace(word)) {
                if (namewords::isTitleWord(piece) || namewords::isNonNameWord(piece)) continue;
                const auto* entry = dictionary->findLowercased(piece);
                // The long surname lists hold many a word ("Gave", "On"); the reviewed list of
                // given names and the places people live in do not.
                // A name-list word that speech seldom says is rarely the ordinary word ("tiny").
                named = named || entry == nullptr || !entry->has(NameGazetteer::commonWord) ||
                        entry->has(NameGazetteer::curatedPersonName) || entry->has(NameGazetteer::country) ||
                        entry->has(NameGazetteer::region) || entry->population >= 100000 ||
                        (entry->has(NameGazetteer::personName) && entry->spokenCount < 1000) ||
                        (entry->has(NameGazetteer::spokenCapitalised) && entry->spokenCount < 1000);
            }
            if (!named) continue;
        }
        // The words of one place or organisation are one name ("Pension Service reference" is the
        // reference's kind as a whole), when nothing but a space or a hyphen parts them.
        if ((written || organizationRun || (!listedPlace.empty() && listedPlace[t])) && kind != IdentifierKind::person &&
            candidates.size() > firstOwn && candidates.back().kind == kind) {
            auto& last = candidates.back();
            const std::size_t lastEnd = last.start + last.length;
            const auto& units = text.utf16();
            bool joined = lastEnd <= token.range.location && token.range.location - lastEnd <= 1;
            for (std::size_t k = lastEnd; joined && k < token.range.location; ++k)
                joined = units[k] == u' ' || units[k] == u'-';
            if (joined) {
                last.length = token.range.location + token.range.length - last.start;
                continue;
            }
        }
        // "ah pheng": the tagger joins the familiar prefix to the given name it opens.
        const auto& prefix = t > 0 ? tokens[t - 1] : token;
        if (kind == IdentifierKind::person && t > 0 && prefix.tag == NLTag::personalName &&
            prefix.range.end() + 1 == token.range.location && text.utf16()[prefix.range.end()] == u' ' &&
            comparableWord(text.substring(prefix.range)) == "ah") {
            candidates.push_back({prefix.range.location, token.range.end() - prefix.range.location, kind, 0});
            continue;
        }
        candidates.push_back({token.range.location, token.range.length, kind, 0});
    }
}

// Where a rule can match, so that it reads only those stretches of the text (see TextWords.hpp).
enum class RuleTrigger {
    // The rule needs a decimal digit and holds at most `reach` white-space runs.
    digit,
    // A spoken e-mail address ends in a word that holds ".com" (or another of its endings), or
    // that begins with one after a word "dot". Its words are pieces joined by "." within a word
    // or by a word "dot", "at" or "@" between them, so of any two neighbouring words one is such
    // a joining word; every word after its first is made of word characters, "+", "-", "." and
    // "@" only, however many "dot"s it has; and a word "at" or "@" lies between its first and last.
    spokenEmailEnd,
};

struct Rule {
    RegularExpression pattern;
    IdentifierKind kind;
    // The capture group that is the identifier (0 for the whole match).
    std::size_t group;
    RuleTrigger trigger;
    std::size_t reach = 0;
};

constexpr std::u16string_view spokenEmailEndings[] = {u"com", u"org", u"net", u"edu", u"gov", u"io", u"co",
                                                       u"us",  u"uk",  u"ca",  u"de",  u"info", u"app"};

const std::vector<Rule>& builtInRules() {
    static const std::vector<Rule> rules = [] {
        const RegularExpression::Options caseInsensitive{.caseInsensitive = true};
        std::vector<Rule> made;
        made.push_back({RegularExpression(
                            R"(\b[\w+-]+(?:(?:\s+dot\s+|\.)[\w+-]+)*\s+(?:at|@)\s+[\w-]+(?:(?:\s+dot\s+|\.)[\w-]+)*(?:\s+dot\s+|\.)(?:com|org|net|edu|gov|io|co|us|uk|ca|de|info|app)\b)",
                            caseInsensitive),
                        IdentifierKind::email, 0, RuleTrigger::spokenEmailEnd});
        // Up to 24 characters between the word and the number: at most 25 white-space runs. A year
        // after a preposition of time is when, not a card's digits ("visa in 2018"), unless the
        // digits are what the card ends in.
        made.push_back({RegularExpression(R"(\b(?:card|visa|mastercard|amex|account|acct)\b[^\d\n]{0,24}?\b(?!(?<=\b(?:in|since|from|until|till|before|after) )(?<!\bending in )(?:19|20)\d\d\b)(\d{4})\b(?!\d))",
                                          caseInsensitive),
                        IdentifierKind::idNumber, 1, RuleTrigger::digit, 26});
        made.push_back({RegularExpression(R"(\b[A-Z][a-z]+(?: [A-Z][a-z]+){0,2},? [A-Z]{2} \d{5}(?:-\d{4})?\b)"),
                        IdentifierKind::address, 0, RuleTrigger::digit, 5});
        made.push_back(
            {RegularExpression(
                 R"(\b\d{1,6}[A-Za-z]?(?:\s+(?:[A-Z][\p{L}'’-]*|\d{1,3}(?:st|nd|rd|th))){1,4}\s+(?i:street|st|avenue|ave|road|rd|boulevard|blvd|drive|dr|lane|ln|way|court|ct|place|pl|parkway|pkwy|circle|cir|highway|hwy|terrace|trail|square|sq)\b)"),
             IdentifierKind::address, 0, RuleTrigger::digit, 6});
        return made;
    }();
    return rules;
}

// What each word of the text holds that the rules need.
struct RuleWords {
    std::vector<platform::TextWord> words;
    std::vector<bool> digit;
    std::vector<bool> emailEnd;
    std::vector<bool> emailCharactersOnly;
    // "dot", "at" or "@", which join the pieces of a spoken address.
    std::vector<bool> emailJoin;
    // "at" or "@".
    std::vector<bool> emailAt;

    explicit RuleWords(std::u16string_view units) : words(platform::textWords(units)) {
        const std::size_t count = words.size();
        digit.resize(count);
        emailEnd.resize(count);
        emailCharactersOnly.resize(count);
        emailJoin.resize(count);
        emailAt.resize(count);
        std::optional<std::u16string> previous;
        for (std::size_t i = 0; i < count; ++i) {
            const auto word = units.substr(words[i].begin, words[i].end - words[i].begin);
            digit[i] = platform::holdsDecimalDigit(word);
            emailCharactersOnly[i] = platform::isWordCharacters(word, u"+-.@");
            auto folded = platform::caseFoldedWord(word);
            // A word that cannot be folded is read as if it could end an address or join its pieces.
            emailEnd[i] = !folded || endsSpokenEmail(*folded, i > 0 && previous && *previous == u"dot");
            emailAt[i] = !folded || *folded == u"at" || *folded == u"@";
            emailJoin[i] = emailAt[i] || *folded == u"dot";
            previous = std::move(folded);
        }
    }

    // The first word a spoken address ending at word `end` can begin in, going back while the
    // words can belong to one address; none when no "at" or "@" lies in between, so that no
    // address ends there.
    std::optional<std::size_t> emailStart(std::size_t end) const {
        std::size_t first = end;
        while (first > 0 && (emailJoin[first - 1] || emailJoin[first]) && (first == end || emailCharactersOnly[first]))
            --first;
        for (std::size_t i = first + 1; i < end; ++i)
            if (emailAt[i]) return first;
        return std::nullopt;
    }

    static bool endsSpokenEmail(std::u16string_view folded, bool afterDot) {
        for (const auto ending : spokenEmailEndings) {
            if (afterDot && folded.starts_with(ending)) return true;
            for (auto at = folded.find(u'.'); at != std::u16string_view::npos; at = folded.find(u'.', at + 1))
                if (folded.substr(at + 1).starts_with(ending)) return true;
        }
        return false;
    }

    std::vector<Utf16Range> stretches(const Rule& rule) const {
        if (words.empty()) return {};
        if (rule.trigger == RuleTrigger::digit)
            return platform::stretchesAroundWords(words, rule.reach, [&](std::size_t i) { return digit[i]; });
        // From the first word the address can begin in (inside it, after a bracket say) to the ending.
        return platform::stretchesOfWords(
            words, [&](std::size_t i) { return emailEnd[i] && emailStart(i); },
            [&](std::size_t i) { return *emailStart(i); }, [](std::size_t i) { return i; });
    }
};

} // namespace

std::vector<RuleMatch> builtInRuleMatches(const Utf16Text& text, bool wholeText) {
    std::vector<RuleMatch> found;
    std::optional<RuleWords> words;
    if (!wholeText) words.emplace(text.utf16());
    for (const auto& rule : builtInRules()) {
        const auto matches = wholeText ? rule.pattern.matches(text) : rule.pattern.matches(text, words->stretches(rule));
        for (const auto& match : matches) {
            // A match without the wanted group is passed over.
            if (match.numberOfRanges() <= rule.group) continue;
            const auto range = match.rangeAt(rule.group);
            if (!range) continue;
            found.push_back({range->location, range->length, rule.kind});
        }
    }
    return found;
}

namespace {

// Loads the word lists into `gazetteer` the first time they are needed; false when they are missing.
bool haveGazetteer(std::shared_ptr<const platform::NameGazetteer>& gazetteer) {
    if (gazetteer) return true;
    try {
        gazetteer = platform::NameGazetteer::shared();
    } catch (const std::exception&) {
        return false;
    }
    return gazetteer != nullptr;
}


void addRuleCandidates(const Utf16Text& text, std::vector<DetectionCandidate>& candidates) {
    for (const auto& match : builtInRuleMatches(text)) candidates.push_back({match.location, match.length, match.kind, 1});
}

bool isSmallWord(std::string_view word);

// Without capitals the words before an organisation's name that the reading of its head took in
// are no part of it when they are what leads to it: the verb and preposition of going or applying
// ("applied through …", "carry mi go …"), a creole's function word ("di …", "wid mi after di
// …") or a pronoun. The first word of the name, or past `last` when only its head is left and
// that is an ordinary word ("near di hospital").
std::size_t caselessOrganizationStart(const std::vector<Segment>& words, std::size_t first, std::size_t last) {
    static const std::unordered_set<std::string_view> leading = {
        "through", "via", "go", "goes", "went", "gone", "attend", "attends", "take", "takes", "carry", "carried",
        "visit", "visits", "reach", "join", "joins", "apply", "applies", "work", "works", "get", "gets"};
    std::shared_ptr<const platform::NameGazetteer> lists;
    try {
        lists = platform::NameGazetteer::shared();
    } catch (const std::exception&) {
        return first;
    }
    const auto ordinary = [&](const std::string& word) {
        const auto* entry = lists->findLowercased(word);
        return entry != nullptr && entry->has(platform::NameGazetteer::commonWord);
    };
    // The leading verbs' other forms lead there too ("joined", "attending").
    const auto leadingForm = [&](std::string_view word) {
        for (const std::string_view ending : {"ing", "ed", "d"})
            if (word.size() > ending.size() + 2 && word.ends_with(ending) &&
                leading.contains(word.substr(0, word.size() - ending.size())))
                return true;
        return false;
    };
    const auto leads = [&](const std::string& word) {
        return isSmallWord(word) || leading.contains(word) || leadingForm(word) ||
               !platform::englishOfCreoleFunctionWord(word).empty() || namewords::isNonNameTitle(word);
    };
    std::size_t k = first;
    while (k < last) {
        const std::string word = comparableWord(words[k].text);
        // A verb's past before a preposition ("applied through") leads to the name too; alone it
        // may open it ("blessed hope assembly").
        const bool past = word.size() > 4 && word.ends_with("ed") && ordinary(word) && k + 1 < last &&
                          leads(comparableWord(words[k + 1].text));
        if (!past && !leads(word)) break;
        ++k;
    }
    // What is left must be more than the kind of body: "di hospital" names none.
    if (k > first && k == last) {
        const std::string word = comparableWord(words[k].text);
        if (ordinary(word)) return last + 1;
    }
    // Nor does the kind of body with one ordinary word or a people's name before it, after an
    // article: "the danish company", "the provincial hospital" say what kind of body it is.
    // A word of no dictionary, a place or a given name there names one ("the orvanby agency").
    if (k + 1 == last && k > 0) {
        const std::string before = comparableWord(words[k - 1].text);
        const std::string word = comparableWord(words[k].text);
        const auto* entry = lists->findLowercased(word);
        using platform::NameGazetteer;
        const bool plain = entry != nullptr && !entry->has(NameGazetteer::town) &&
                           !entry->has(NameGazetteer::region) && !entry->has(NameGazetteer::country) &&
                           (entry->has(NameGazetteer::people) ||
                            (entry->has(NameGazetteer::commonWord) && !entry->has(NameGazetteer::personName) &&
                             !entry->has(NameGazetteer::spokenCapitalised)));
        if ((before == "the" || before == "a") && plain && isBodyKind(comparableWord(words[last].text)))
            return last + 1;
    }
    return k;
}

// Identifiers read word by word. They know the words an address said aloud is made of better
// than the e-mail pattern does: a pattern match they overlap is left out ("the forms at
// gov dot au" is a link, "silva twenty-two at …" the end of a longer address).
void addSpokenCandidates(const std::vector<Segment>& words, const DetectionText& text,
                         std::vector<DetectionCandidate>& candidates, bool caseless) {
    const auto spoken = spokenIdentifiers(words);
    if (spoken.empty()) return;
    std::vector<DetectionCandidate> added;
    for (const auto& identifier : spoken) {
        std::size_t first = identifier.first;
        if (caseless && identifier.kind == IdentifierKind::organization) {
            first = caselessOrganizationStart(words, identifier.first, identifier.last);
            if (first > identifier.last) continue;
        }
        const std::size_t start = text.wordStarts[first];
        added.push_back({start, text.wordEnd(identifier.last) - start, identifier.kind, 1});
    }
    std::erase_if(candidates, [&](const DetectionCandidate& candidate) {
        if (candidate.kind != IdentifierKind::email || candidate.rank != 1) return false;
        for (const auto& other : added)
            if (other.start < candidate.start + candidate.length && candidate.start < other.start + other.length)
                return true;
        return false;
    });
    candidates.insert(candidates.end(), added.begin(), added.end());
}

// A word of an e-mail address before its "at" that is a name ("tomasz dot lewandowski at …") is the
// person's name wherever the text says it again: "no dots in lewandowski", "the w
// is a v". Ordinary words ("info", "help") and numbers are passed over.
void addNamesOfEmailAddresses(const std::vector<Segment>& words, const DetectionText& text,
                              std::vector<DetectionCandidate>& candidates) {
    std::vector<std::pair<std::size_t, std::size_t>> spans;  // words of addresses and links
    struct AddressPiece {
        std::string word;
        std::string follower; // the word after it in its address
    };
    std::vector<AddressPiece> pieces;
    for (const auto& candidate : candidates) {
        if ((candidate.kind != IdentifierKind::email && candidate.kind != IdentifierKind::link) || candidate.length == 0)
            continue;
        const std::size_t first = text.wordAt(candidate.start);
        const std::size_t last = text.wordAt(candidate.start + candidate.length - 1);
        spans.emplace_back(first, last);
        if (candidate.kind != IdentifierKind::email) continue;
        for (std::size_t k = first; k <= last && k < words.size(); ++k) {
            std::string word = comparableWord(words[k].text);
            if (word == "at" || namesAtSign(word)) break;
            const auto at = word.find('@');
            if (at != std::string::npos) word.resize(at);
            // The runs of letters: "tomasz.lewandowski88" holds two.
            std::string run;
            for (std::size_t c = 0; c <= word.size(); ++c) {
                const bool letter = c < word.size() && ((word[c] >= 'a' && word[c] <= 'z') ||
                                                        static_cast<unsigned char>(word[c]) >= 0x80);
                if (letter) {
                    run.push_back(word[c]);
                    continue;
                }
                if (run.size() >= 3)
                    pieces.push_back({run, k + 1 <= last && k + 1 < words.size() ? comparableWord(words[k + 1].text)
                                                                                 : std::string()});
                run.clear();
            }
            if (at != std::string::npos) break;
        }
    }
    if (pieces.empty()) return;
    std::shared_ptr<const platform::NameGazetteer> gazetteer;
    try {
        gazetteer = platform::NameGazetteer::shared();
    } catch (const std::exception&) {
        return; // the name tagger reports the missing lists
    }
    using platform::NameGazetteer;
    const auto ordinaryPiece = [&](const std::string& piece) {
        // "binti", "van": a particle inside a name is no name on its own.
        if (namewords::isNonNameWord(piece) || namewords::isNameContextWord(piece) || namewords::isTitleWord(piece) ||
            namewords::isNameParticle(piece) ||
            piece == "dot" || piece == "underscore" || piece == "dash" || piece == "hyphen")
            return true;
        const auto* entry = gazetteer->findLowercased(piece);
        if (entry == nullptr) return false;
        return !entry->has(NameGazetteer::personName) ||
               (entry->has(NameGazetteer::commonWord) && !entry->has(NameGazetteer::spokenCapitalised));
    };
    std::erase_if(pieces, [&](const AddressPiece& piece) { return ordinaryPiece(piece.word); });
    if (pieces.empty()) return;
    for (std::size_t i = 0; i < words.size(); ++i) {
        if (std::any_of(spans.begin(), spans.end(), [&](const auto& span) { return span.first <= i && i <= span.second; }))
            continue;
        std::string word = comparableWord(words[i].text);
        if (word.ends_with("'s")) word.resize(word.size() - 2);
        const auto piece =
            std::find_if(pieces.begin(), pieces.end(), [&](const AddressPiece& said) { return said.word == word; });
        if (piece == pieces.end()) continue;
        // Said again with the word it has after it in the address: "mandla k" with its initial is
        // the name; "yaad man", the words of a nickname said again, is none.
        std::size_t end = i;
        const std::string& follower = piece->follower;
        if (!follower.empty() && i + 1 < words.size() && comparableWord(words[i + 1].text) == follower) {
            if (follower.size() == 1 && follower[0] >= 'a' && follower[0] <= 'z') end = i + 1;
            else if (follower.size() >= 3 && ordinaryPiece(follower)) continue;
        }
        candidates.push_back({text.wordStarts[i], text.wordEnd(end) - text.wordStarts[i], IdentifierKind::person, 0});
    }
}

bool isCountWord(std::string_view word);
bool isCourtWord(std::string_view word);
bool isWorkplaceHead(std::string_view word);

// A second title said between a word of address and the name, as the courts, the police and the
// speech of many places put one there: "the judge justice x", "my lawyer barr x", "the officer pc
// x", "the chief igwe x". It stands outside the name.
bool isTitleAfterTitle(std::string_view word) {
    static const std::unordered_set<std::string_view> titles = {
        "justice", "barr", "pc", "wpc", "dc", "ds", "dci", "dsgt", "det", "dra", "atty", "engr", "igwe", "oba",
        "mang", "bab"};
    return titles.contains(word);
}

// The pronouns and the words of asking or pointing that take a shortened verb after an
// apostrophe: "you'll", "who'd", "we've", "they're". Such a word after a title is the sentence
// going on, never a name.
bool isPronounContraction(std::string_view word) {
    static const std::unordered_set<std::string_view> stems = {
        "i", "you", "we", "he", "she", "it", "they", "who", "what", "that", "there", "here", "where", "how",
        "ya", "yuh", "y'all"};
    static const std::unordered_set<std::string_view> verbs = {"ll", "d", "ve", "re", "m", "s"};
    for (const std::string_view apostrophe : {std::string_view("'"), std::string_view("\u2019")}) {
        const std::size_t at = word.rfind(apostrophe);
        if (at == std::string_view::npos || at == 0) continue;
        if (verbs.contains(word.substr(at + apostrophe.size())) && stems.contains(word.substr(0, at))) return true;
    }
    return false;
}

// The words of talk said to the one addressed, and the endearments and honorifics said after a
// word of address or a name as a pair ("bhai jaan", "doctor saheb", "sir abeg", "officer eish"):
// cries, pleas, fillers and particles of the Englishes of Africa, Asia and the Caribbean. After a
// title they are what is said to that person, never the person's name.
bool isWordOfTalkAfterAddress(std::string_view word) {
    static const std::unordered_set<std::string_view> words = {
        // cries, pleas and particles
        "abeg", "haba", "ehen", "ehn", "jare", "oya", "eish", "aish", "haibo", "yho", "hayi", "yebo",
        "howzit", "chur", "ayyo", "aiyo", "aiyoh", "aiya", "aiyah", "arre", "arey", "accha", "achha", "acha",
        "yaar", "nahi", "alamak", "walao", "crikey", "strewth", "blimey", "wetin", "sef",
        "kasam", "chalo", "ngwa", "biko", "wahala", "sawa", "karibu", "kesho", "tafadhali", "inshallah",
        "mashallah", "wallah", "wallahi", "yalla", "khalas", "namaste", "jambo", "naku", "grabe", "susmaryosep",
        // endearments and honorifics said after a word of address
        "jaan", "jee", "saheb", "sahiba", "sahb", "garu", "avargal",
        // the side of the family a Vietnamese kin word names: "bà nội", "ông ngoại"
        "nội", "ngoại", "noi", "ngoai",
        // the creoles' "you" said to the one addressed: "nurse yuh waan"
        "yuh", "unu", "oonu"};
    return words.contains(word);
}

// "couldn't", "won't", and as speech without punctuation writes them "couldnt", "wont": the
// verb of the kin word before it ("mum couldn't read"), never a name.
bool isNegatedAuxiliary(std::string_view word) {
    if (word.ends_with("n't") || word.ends_with("n\u2019t")) return true;
    if (!word.ends_with("nt") || word.size() < 4) return false;
    static const std::unordered_set<std::string_view> stems = {
        "ca", "could", "would", "should", "wo", "did", "does", "do", "is", "are", "was", "were",
        "has", "have", "had", "must", "need", "ai", "might"};
    return stems.contains(word.substr(0, word.size() - 2));
}

bool isPossessivePronoun(std::string_view word);

// In a transcript without capitals the name tagger has little to go by. After a title or a word
// of address ("dr", "aunty", "constable") the words that are names, or no ordinary English words,
// are a person's name: "nurse hauwa ibrahim", "sgt mike dombrowski", "dr van der merwe".
void addCaselessTitledNames(const std::vector<Segment>& words, const DetectionText& text,
                            std::vector<DetectionCandidate>& candidates) {
    for (const auto& word : words)
        if (identifiertext::startsWithUppercase(word.text)) return;
    std::shared_ptr<const platform::NameGazetteer> gazetteer;
    try {
        gazetteer = platform::NameGazetteer::shared();
    } catch (const std::exception&) {
        return; // the name tagger reports the missing lists
    }
    // Whether the title has an article before it ("the nurse", "a doctor"): a noun then; and
    // whether an article or a possessive comes one or two words before it ("the district nurse",
    // "my mum").
    bool titleAsNoun = false;
    bool titleAfterDeterminer = false;
    const auto determiner = [](std::string_view word) {
        return word == "the" || word == "a" || word == "an" || word == "this" || word == "that" || word == "my" ||
               word == "his" || word == "her" || word == "our" || word == "your" || word == "their";
    };
    // After "the nurse" or "my mum", a title said as a noun, a verb of the present goes on with
    // the sentence: "the district nurse comes", "my mum reckons". Its stem is an ordinary word
    // and no name of the reviewed list ("banks" and "fields" are surnames, their stems names).
    const auto presentVerb = [&](const std::string& plain) {
        if (!titleAfterDeterminer || plain.size() <= 4 || !plain.ends_with('s') || plain.ends_with("ss")) return false;
        const auto* verb = gazetteer->findLowercased(plain.substr(0, plain.size() - 1));
        return verb != nullptr && verb->has(platform::NameGazetteer::commonWord) &&
               !verb->has(platform::NameGazetteer::curatedPersonName);
    };
    const auto nameWord = [&](const std::string& plain) {
        if (plain.size() < 2 || namewords::isNonNameWord(plain) || namewords::isNameContextWord(plain) ||
            namewords::isTitleWord(plain) || !platform::englishOfCreoleFunctionWord(plain).empty())
            return false;
        for (const char c : plain)
            if (!((c >= 'a' && c <= 'z') || c == '-' || c == '\'' || static_cast<unsigned char>(c) >= 0x80)) return false;
        if (isNegatedAuxiliary(plain) || isPronounContraction(plain) || isWordOfTalkAfterAddress(plain) ||
            isTitleAfterTitle(plain) || plain == "tantie" || plain == "nanny" || plain == "nana")
            return false;
        // "twenty-five", "twelve-hour": a count said after "sir" is what is owed or worked.
        if (isCountWord(std::string_view(plain).substr(0, plain.find('-')))) return false;
        // An owner's "'s" (or a shortened "is") leaves the word what it was: "madam's" is the
        // madam's, and after "the nurse", a title said as a noun, "line's" is the line's.
        std::string_view stem = plain;
        if (stem.ends_with("'s")) stem.remove_suffix(2);
        else if (stem.ends_with("\u2019s")) stem.remove_suffix(std::string_view("\u2019s").size());
        if (stem.size() != plain.size()) {
            const std::string owner(stem);
            if (owner.size() < 2 || namewords::isNonNameWord(owner) || namewords::isNameContextWord(owner) ||
                namewords::isTitleWord(owner) || namewords::isNonNameTitle(owner))
                return false;
            const auto* ownerEntry = gazetteer->findLowercased(owner);
            if (titleAsNoun && ownerEntry != nullptr && ownerEntry->has(platform::NameGazetteer::commonWord) &&
                !ownerEntry->has(platform::NameGazetteer::personName))
                return false;
        }
        const auto* entry = gazetteer->findLowercased(plain);
        using platform::NameGazetteer;
        if (presentVerb(plain)) return false;
        if (entry == nullptr) return true;
        // A language or a people after a kin word is what they speak: "with my dad swahili".
        if (entry->has(NameGazetteer::people) && !entry->has(NameGazetteer::curatedPersonName)) return false;
        // A dictionary word only when speech mostly writes it as a name ("mercy", "grace").
        if (entry->has(NameGazetteer::commonWord))
            return entry->has(NameGazetteer::curatedPersonName) && entry->has(NameGazetteer::spokenCapitalised);
        return true;
    };
    // Words of address of the speakers' other tongues that the title list leaves out because
    // English has them too: "tantie", "nanny" and "nana" before a name are the relation's word;
    // "ate" (an elder sister) is one only where nobody stands before it to eat ("my cousin and
    // ate velna", "the recruiter ate velna she") and before a given name the lists hold that no
    // dish or thing is ("we ate velmo" keeps a word no list knows, "ate velna's" an owner).
    const auto listedName = [&](const std::string& plain) {
        const auto* entry = gazetteer->findLowercased(plain);
        return entry != nullptr && entry->has(platform::NameGazetteer::personName) &&
               !entry->has(platform::NameGazetteer::people) &&
               (!entry->has(platform::NameGazetteer::commonWord) ||
                (entry->has(platform::NameGazetteer::curatedPersonName) &&
                 entry->has(platform::NameGazetteer::spokenCapitalised)));
    };
    const auto addressOfOtherTongue = [&](std::size_t i, const std::string& word) {
        const auto relationWord = [](const std::string& plain) {
            return plain == "tantie" || plain == "nanny" || plain == "nana";
        };
        if (relationWord(word)) {
            // Said to ("told nana velko will help") the word after may be what was said; the
            // relation's word opens a name after an owner ("my", a creole's "mi"), or before a
            // given name the lists hold. Said twice ("my nana nana velna") the second opens it.
            static const std::unordered_set<std::string_view> owners = {"my", "our", "his", "her", "their",
                                                                        "your", "mi", "mih", "me"};
            const std::string next = comparableWord(words[i + 1].text);
            return !relationWord(next) && ((i > 0 && owners.contains(comparableWord(words[i - 1].text))) ||
                                           listedName(next));
        }
        if (word != "ate") return false;
        if (i > 0) {
            // A subject before "ate" eats; "and" joins it to a name before ("velko and ate velna"),
            // or to a word no list knows, and after another verb it goes on eating ("cooked and
            // ate").
            static const std::unordered_set<std::string_view> eaters = {
                "i", "we", "you", "he", "she", "they", "it", "who", "which", "that", "everyone", "everybody",
                "nobody", "someone", "somebody", "all", "both", "then", "just", "also", "never", "already"};
            const std::string before = comparableWord(words[i - 1].text);
            if (eaters.contains(before)) return false;
            if (before == "and") {
                const std::string joined = i >= 2 ? comparableWord(words[i - 2].text) : std::string();
                if (joined.empty() || !(listedName(joined) || gazetteer->findLowercased(joined) == nullptr)) return false;
            }
            // After a noun ("the goats ate jasper", "the dog ate corinna") the noun eats, unless the
            // name is taken up at once by a pronoun as somebody said of that noun ("the recruiter
            // ate velna she ..."). An owner or a small word before "ate" is no eater.
            const auto* noun = gazetteer->findLowercased(before);
            if (before != "and" && !isSmallWord(before) && !isPossessivePronoun(before) &&
                platform::englishOfCreoleFunctionWord(before).empty() &&
                (noun == nullptr || noun->has(platform::NameGazetteer::commonWord))) {
                const std::string taken = i + 2 < words.size() ? comparableWord(words[i + 2].text) : std::string();
                if (taken != "she" && taken != "he" && taken != "who" && taken != "she's" && taken != "he's")
                    return false;
            }
        }
        const std::string next = comparableWord(words[i + 1].text);
        if (next.ends_with("'s") || next.ends_with("\u2019s")) return false;
        return listedName(next);
    };
    for (std::size_t i = 0; i + 1 < words.size(); ++i) {
        const std::string title = comparableWord(words[i].text);
        if (!namewords::isTitleWord(title) && !namewords::isNonNameTitle(title) && !addressOfOtherTongue(i, title))
            continue;
        if (!identifiertext::trailingPunctuation(words[i].text).empty() && words[i].text.back() != '.') continue;
        if (i > 0) {
            const std::string before = comparableWord(words[i - 1].text);
            titleAsNoun = before == "the" || before == "a" || before == "an" || before == "this" || before == "that";
        } else {
            titleAsNoun = false;
        }
        titleAfterDeterminer = (i > 0 && determiner(comparableWord(words[i - 1].text))) ||
                               (i > 1 && determiner(comparableWord(words[i - 2].text)));
        // "the judge justice x": the second title stands outside the name that follows it.
        std::size_t first = i + 1;
        while (first + 1 < words.size() && first < i + 3 && isTitleAfterTitle(comparableWord(words[first].text)) &&
               nameWord(comparableWord(words[first + 1].text)))
            ++first;
        std::size_t end = first;
        std::size_t named = end;
        while (end < words.size() && end < first + 5) {
            const std::string plain = comparableWord(words[end].text);
            // "the magistrate court x", "general hospital x": a rank or role before a court's
            // or a hospital's word names the body, not a person.
            if (end == first && !namewords::isNonNameTitle(title) && (isCourtWord(plain) || isWorkplaceHead(plain)))
                break;
            if (namewords::isNameParticle(plain)) {
                ++end;
                continue;
            }
            // An ordinary word right after the title and before a name is the given name: "koro
            // hone tuhiwai", "sister mercy varghese".
            const auto* entry = gazetteer->findLowercased(plain);
            const bool givenBeforeName =
                end == first && end + 1 < words.size() && identifiertext::trailingPunctuation(words[end].text).empty() &&
                entry != nullptr && entry->has(platform::NameGazetteer::personName) &&
                (!entry->has(platform::NameGazetteer::commonWord) || entry->has(platform::NameGazetteer::curatedPersonName)) &&
                !namewords::isNonNameWord(plain) && !namewords::isNameContextWord(plain) &&
                !namewords::isTitleWord(plain) && !isWordOfTalkAfterAddress(plain) && !presentVerb(plain) &&
                nameWord(comparableWord(words[end + 1].text));
            if (!nameWord(plain) && !givenBeforeName) break;
            named = ++end;
            if (!identifiertext::trailingPunctuation(words[end - 1].text).empty()) break;
            // "mr okafor's son-in-law": an owner's name ends at its possessive.
            if (plain.ends_with("'s") || plain.ends_with("\u2019s")) break;
        }
        if (named == first) continue;
        const std::size_t start = text.wordStarts[first];
        candidates.push_back({start, text.wordEnd(named - 1) - start, IdentifierKind::person, 0});
        i = named - 1;
    }
}

bool isTradeWord(std::string_view word);
bool isCommonWord(const std::string& plain, std::shared_ptr<const platform::NameGazetteer>& gazetteer);
bool isFirmHead(std::string_view word);
bool isCourtWord(std::string_view word);

// The words that say whose something is: "my", "our", "their".
bool isPossessivePronoun(std::string_view word) {
    return word == "my" || word == "his" || word == "her" || word == "our" || word == "your" || word == "their";
}

// The words of a count said aloud: "thirty", "a hundred", "dozen".
bool isCountWord(std::string_view word) {
    static const std::unordered_set<std::string_view> counts = {
        "dozen", "eight", "eighteen", "eighty", "eleven", "few", "fifteen", "fifty", "five", "forty", "four",
        "fourteen", "hundred", "many", "nine", "nineteen", "ninety", "one", "seven", "seventeen", "seventy",
        "several", "six", "sixteen", "sixty", "ten", "thirteen", "thirty", "thousand", "three", "twelve", "twenty",
        "two"};
    return counts.contains(word);
}

// The last words of a business's, a service's or a congregation's name.
bool isWorkplaceHead(std::string_view word) {
    static const std::unordered_set<std::string_view> heads = {
        "company", "co", "corporation", "packers", "packing", "produce", "poultry", "foods", "farms", "orchards",
        "meats", "dairy", "bakery", "laundromat", "logistics", "transport", "freight", "motors", "construction",
        "contracting", "cleaning", "security", "services", "service", "solutions", "initiative", "project", "trust",
        "foundation", "network", "connect", "advice", "hospital", "clinic", "health", "medical", "diagnostics",
        "pediatrics", "paediatrics", "pharmacy", "surgery", "centre", "center", "college", "academy", "lettings",
        "realty", "travels", "tours", "recovery", "team", "union", "council", "society", "association", "bank",
        "assembly", "overseas", "ministries", "fellowship", "autos", "imaging", "spares", "tyres",
        // hospitals and firms named by their kind alone: "… children's", "… regional", "… law"
        "children's", "childrens", "regional", "private", "law", "legal", "builders",
        // and the kinds of firm, unit or congregation a name may end on
        "unit", "consultants", "ventures", "enterprises", "parish", "courts",
        // and the words of a service or a group of helpers
        "outreach", "hub", "collective", "alliance", "resettlement", "agency", "manpower", "physio", "support",
        // and the premises where food is made, sold or served
        "abattoir", "abattoirs", "slaughterhouse", "buffet", "seafood", "restaurant", "bistro", "eatery", "diner",
        "lounge", "brasserie", "takeaway", "grill", "cafe", "café", "canteen", "mart", "minimart", "superette",
        "supermarket", "emporium",
        // and the places of care at home, at the end of life or of the mind
        "homecare", "eldercare", "childcare", "hospice", "sanatorium",
        // and the services of keeping well and of guiding through hard times
        "wellbeing", "wellness", "mentors"};
    return heads.contains(word);
}

// Without capitals an organisation whose words are all ordinary ones ("marsh lane packing",
// "silver creek fresh meats") has only its place to go by: right after a word of working at, for
// or with, of going to or ringing, or an organisation's noun it stands beside ("the church …"), a
// run of at least three words that ends in a business's last word is one; two do when one of
// them is no word of the dictionary ("tawhiri medix"). Shorter runs of ordinary words ("at high
// school", "to community health") are too often plain talk.
void addCaselessWorkplaces(const std::vector<Segment>& words, const DetectionText& text,
                           std::vector<DetectionCandidate>& candidates) {
    static const std::unordered_set<std::string_view> cues = {
        "at", "for", "with", "from", "to", "onto", "into", "through", "rang", "ring", "call", "called", "joined",
        "church", "charity", "consultancy", "agency", "company", "firm", "clinic", "organisation", "organization"};
    // Words that never stand inside such a name: pronouns, articles and the like.
    static const std::unordered_set<std::string_view> stops = {
        "i", "we", "you", "he", "she", "it", "they", "me", "us", "him", "her", "them", "the", "a", "an", "my",
        "your", "his", "our", "their", "its", "this", "that", "these", "those", "there", "here", "um", "uh", "er",
        "so", "then", "now", "but", "or", "if", "because", "cause", "when", "where", "who", "what", "which",
        "through", "via",
        // a time's preposition: "went into oil drilling after school" says when
        "after", "before", "since", "until", "till"};
    std::shared_ptr<const platform::NameGazetteer> gazetteer;
    try {
        gazetteer = platform::NameGazetteer::shared();
    } catch (const std::exception&) {
        return; // the name tagger reports the missing lists
    }
    const auto nameWord = [](std::string_view word) {
        if (word.size() < 2 || stops.contains(word) || namewords::isNameContextWord(word) ||
            namewords::isNonNameTitle(word) || namewords::isTitleWord(word) ||
            !platform::englishOfCreoleFunctionWord(word).empty())
            return false;
        for (const char c : word)
            if (!((c >= 'a' && c <= 'z') || c == '\'' || static_cast<unsigned char>(c) >= 0x80)) return false;
        return true;
    };
    // A person the name tagger read over word `k` ("… joseph baptist" as a surname).
    const auto personOver = [&](std::size_t k) {
        const std::size_t start = text.wordStarts[k];
        return std::any_of(candidates.begin(), candidates.end(), [&](const DetectionCandidate& other) {
            return other.kind == IdentifierKind::person && other.start <= start && start < other.start + other.length;
        });
    };
    // The last word of the run that opens at word `from`, or 0: at least three words ending in a
    // head, or two with a word of its own.
    // "at little orchard convent school", "from greater mercy baptist church": a school, a church
    // or a facility ends a name of several words when two of them are more than the level, the
    // pupils, the faith or the reach that every town's has ("catholic primary school" names
    // none); such a name may take six words. The tongue taught in is a kind too ("english
    // medium school"); a word of degree or a determiner ("a very good …", "some big …") says
    // how good or which a place is, no name.
    const auto placeOfKindHead = [&](std::size_t from, std::size_t k) {
        static const std::unordered_set<std::string_view> heads = {
            "school", "church", "facility", "primary", "elementary", "secondary", "hospital", "hospice", "college",
            // and a congregation named by its faith ("… oaks baptist")
            "baptist", "methodist", "presbyterian", "anglican", "lutheran", "pentecostal", "adventist", "wesleyan"};
        static const std::unordered_set<std::string_view> plainTalk = {
            "very", "really", "quite", "pretty", "fairly", "rather", "too", "super", "some", "any", "another",
            "every", "each"};
        const std::string head = comparableWord(words[k].text);
        if (!heads.contains(head)) return false;
        // A faith read as the last word of a person's name is their surname, no congregation.
        if (isCongregationOrWardKind(head) && personOver(k)) return false;
        std::size_t named = 0;
        for (std::size_t m = from; m < k; ++m) {
            const std::string word = comparableWord(words[m].text);
            if (plainTalk.contains(word)) return false;
            // "… to go and [name] baptist": a congregation's name joins no words with "and".
            if (word == "and" && isCongregationOrWardKind(head)) return false;
            if (word == "and" || word == "of" || isSchoolLevel(word) || isSchoolKindWord(word) || isCourtLevel(word) ||
                isCareOrLearningLevel(word) || isCongregationOrWardKind(word) || isPublicBodyOrSchoolEnd(word) ||
                isBodyKind(word))
                continue;
            if (const auto* entry = gazetteer->findLowercased(word);
                entry != nullptr && entry->has(platform::NameGazetteer::people))
                continue;
            ++named;
        }
        return named >= 2;
    };
    // "… in [town]": the word after `k` is "in" and a place read opens the word after it.
    const auto branchInReadPlace = [&](std::size_t k) {
        if (k + 2 >= words.size() || words[k + 1].text != "in" ||
            !identifiertext::trailingPunctuation(words[k].text).empty())
            return false;
        const std::size_t town = text.wordStarts[k + 2];
        return std::any_of(candidates.begin(), candidates.end(), [&](const DetectionCandidate& other) {
            return other.kind == IdentifierKind::place && other.length > 0 && other.start == town;
        });
    };
    bool atPlace = false;  // the run follows a word of being or calling somewhere ("at", "rang")
    const auto headOfRun = [&](std::size_t from) {
        std::size_t head = 0;
        bool own = false;  // a word of its own, which the dictionary lacks
        bool counted = false;  // a count or a small word of talk among the words
        bool listed = false;   // "and" after a body's last word
        for (std::size_t k = from; k < words.size() && k < from + 6; ++k) {
            const std::string word = comparableWord(words[k].text);
            // "sun and moon family clinic", "friends of the kidney trust": "and", "of" and "of the"
            // inside the name, between two of its words.
            const bool joint = k > from && k + 1 < words.size() &&
                               (word == "and" || word == "of" ||
                                (word == "the" && comparableWord(words[k - 1].text) == "of"));
            if (!joint && !nameWord(word)) break;
            // "members of the council": a head right after "of" is the body a part is of, no name.
            const std::string previous = k > from ? comparableWord(words[k - 1].text) : std::string();
            const bool afterOf = previous == "of" || (previous == "the" && k > from + 1);
            // A firm's or a trade's last word ends one too ("… star cargo", "… tide seafoods"),
            // though not after a count ("thirty rentals") nor as the second body of a list ("the
            // … court and lawyers").
            const bool trade = !isWorkplaceHead(word) && (isFirmHead(word) || isTradeWord(word));
            const bool ends = isWorkplaceHead(word) || trade;
            // A trade said as what is done or bought ("for cheap car insurance", "with local tent
            // hire", "into offshore oil drilling") ends a firm's name after two ordinary words only
            // when it names those who do it ("… marsh seafoods"), the firm is where one is ("at
            // harbour view timber") or a sign joins another trade to it ("… nursing & care").
            // So does a trade with its branch "in" a place read after it ("for … landscaping in [town]").
            const bool trading = trade && (own || k >= from + 3 || word.ends_with('s') || atPlace ||
                                           (k + 1 < words.size() && words[k + 1].text == "&") ||
                                           branchInReadPlace(k));
            if (!joint && (isCountWord(word) || isSmallWord(word))) counted = true;
            if (joint && word == "and" && (isWorkplaceHead(previous) || isFirmHead(previous) || isTradeWord(previous) ||
                                          isCourtWord(previous)))
                listed = true;
            // Two words are a firm only with a workplace's word: "with dana fencing" is what was
            // done with somebody.
            if (!joint && ends && !afterOf && k < from + 5 && (k >= from + 2 || (k == from + 1 && own && !trade)) &&
                !(trade && (counted || listed || !trading)))
                head = k;
            if (!joint && !afterOf && k >= from + 2 && placeOfKindHead(from, k)) head = k;
            if (!joint && !ends) {
                const auto* entry = gazetteer->findLowercased(word);
                own = own || entry == nullptr || !entry->has(platform::NameGazetteer::commonWord);
            }
            if (!identifiertext::trailingPunctuation(words[k].text).empty()) break;
        }
        return head;
    };
    // "then child protection services helped": a public service named by what it does is one
    // of many; a body's own name ends on a word of its kind or holds a word of its own.
    static const std::unordered_set<std::string_view> named = {
        "outreach", "hub", "collective", "alliance", "resettlement", "trust", "foundation", "network",
        "initiative", "project", "connect", "ministries", "fellowship"};
    // "open arms outreach helped us", "then migrant care alliance help me": a run of three words
    // or more opening the text, ending in a head and followed by what a body does, is its subject.
    // So is one after "and" ("… and seven oaks baptist sorted us out"), as a clause opens there.
    const auto subjectRunAt = [&](std::size_t from, bool afterAnd) {
        const std::size_t head = from + 3 < words.size() ? headOfRun(from) : 0;
        // After "and", a run whose last word the tagger read into a person's name ("… and mary
        // ann grill came") is that person doing it.
        if (afterAnd && head > 0 && personOver(head)) return;
        bool own = head > 0 && named.contains(comparableWord(words[head].text));
        for (std::size_t k = from; k < head && !own; ++k) {
            const auto* entry = gazetteer->findLowercased(comparableWord(words[k].text));
            own = entry == nullptr || !entry->has(platform::NameGazetteer::commonWord);
        }
        // Four words or more are a name of their own however ordinary they are ("silver gate
        // newcomer centre"), and so are two words of a name before a place's kind ("… ridge
        // hospital"); a service named by what it does takes fewer.
        if ((own || head >= from + 3 || (head >= from + 2 && placeOfKindHead(from, head))) && head >= from + 2 &&
            head + 1 < words.size()) {
            static const std::unordered_set<std::string_view> deeds = {
                "help", "helps", "paid", "pays", "gave", "gives", "found", "finds", "took", "takes", "sent", "sends",
                "said", "says", "got", "gets", "put", "was", "is", "in", "has", "have", "owe", "owes", "came", "come",
                "did", "does", "rang", "wrote", "told", "kept", "made"};
            const std::string after = comparableWord(words[head + 1].text);
            if (deeds.contains(after) || (after.size() > 4 && after.ends_with("ed"))) {
                const std::size_t start = text.wordStarts[from];
                candidates.push_back({start, text.wordEnd(head) - start, IdentifierKind::organization, 0});
            }
        }
    };
    {
        std::size_t from = 0;
        static const std::unordered_set<std::string_view> openers = {"then", "honestly", "so", "and", "but", "well"};
        if (!words.empty() && openers.contains(comparableWord(words[0].text))) from = 1;
        subjectRunAt(from, false);
        for (std::size_t k = from + 1; k + 4 < words.size(); ++k)
            if (words[k].text == "and") subjectRunAt(k + 1, true);
    }
    for (std::size_t i = 0; i + 2 < words.size(); ++i) {
        std::string cue = comparableWord(words[i].text);
        // "mi did work fi …", "mi go a …": a creole's preposition is the English one, and its "a"
        // after a verb of going is "to".
        if (const auto english = platform::englishOfCreoleFunctionWord(cue); !english.empty()) cue = english;
        // "the clinic's orvane dell care team": a body's kind said to be the name after it.
        if (cue.size() > 6 && cue.ends_with("'s") && cues.contains(std::string_view(cue).substr(0, cue.size() - 2)))
            cue.resize(cue.size() - 2);
        if (cue == "a" && i > 0) {
            const std::string verb = comparableWord(words[i - 1].text);
            if (verb == "go" || verb == "went" || verb == "come" || verb == "reach" || verb == "carry") cue = "to";
        }
        // "hired by quell oar staffing", "employed by …": the agent of what was done.
        if (cue == "by" && i > 0) {
            const std::string done = comparableWord(words[i - 1].text);
            if (done.size() > 5 && done.ends_with("ed")) cue = "for";
        }
        // "his agent is castle and crown lettings": what something is said to be, when two of
        // its words are joined as a firm's are.
        const bool said = cue == "is" || cue == "was";
        if ((!said && !cues.contains(cue)) || !identifiertext::trailingPunctuation(words[i].text).empty()) continue;
        atPlace = cue == "at" || cue == "from" || cue == "joined" || cue == "rang" || cue == "ring" ||
                  cue == "call" || cue == "called";
        std::size_t head = headOfRun(i + 1);
        // "from the bluebell hospice trust": after "the" only a name ending on a word of its
        // own kind is one ("at the local health centre" is plain talk).
        if (head == 0 && !said && i + 4 < words.size() && words[i + 1].text == "the" &&
            identifiertext::trailingPunctuation(words[i + 1].text).empty()) {
            // "my agency the bright meadow manpower": after a body's own noun the run after "the"
            // is that body's name, whatever its last word.
            // The noun is the body's only when it is somebody's ("i told the agency the same …"
            // is who was told what).
            const std::string owner = i > 0 ? comparableWord(words[i - 1].text) : std::string();
            const bool bodyNoun = cue.size() > 4 && cue != "through" && cue != "joined" && cue != "called" &&
                                  (isPossessivePronoun(owner) || owner.ends_with("'s"));
            const std::size_t namedHead = headOfRun(i + 2);
            // "from the velmar legal service in [town]", "the kelvish legal service in [town]": a
            // body of two words or more before its kind, one of them no ordinary word or a people's,
            // with its branch in a place read after it, is that branch ("the youth health team in
            // [town]" is the town's own).
            const auto ownWordBefore = [&](std::size_t head) {
                for (std::size_t k = i + 2; k < head; ++k) {
                    const std::string word = comparableWord(words[k].text);
                    const auto* entry = gazetteer->findLowercased(word);
                    if (!isCommonWord(word, gazetteer) || (entry != nullptr && entry->has(platform::NameGazetteer::people)))
                        return true;
                }
                return false;
            };
            if (namedHead > 0 && (named.contains(comparableWord(words[namedHead].text)) ||
                                  (bodyNoun && namedHead >= i + 4) ||
                                  (namedHead >= i + 3 && branchInReadPlace(namedHead) && ownWordBefore(namedHead)))) {
                ++i;
                head = namedHead;
            }
        }
        // "the agency was silver gate manpower": what a body's kind is said to be is its name.
        const bool kindSaid = said && i > 0 && cues.contains(comparableWord(words[i - 1].text)) &&
                              comparableWord(words[i - 1].text).size() > 4;
        if (said && !kindSaid &&
            !std::any_of(words.begin() + static_cast<std::ptrdiff_t>(i + 2),
                         words.begin() + static_cast<std::ptrdiff_t>(std::max(head, i + 2)),
                         [](const Segment& word) { return word.text == "and"; }))
            continue;
        // "national hospital kumasi": a generic name made particular by the place after it.
        if (head == 0 && i + 3 < words.size() && isWorkplaceHead(comparableWord(words[i + 2].text)) &&
            nameWord(comparableWord(words[i + 1].text)) && identifiertext::trailingPunctuation(words[i + 1].text).empty() &&
            identifiertext::trailingPunctuation(words[i + 2].text).empty()) {
            const auto* place = gazetteer->findLowercased(comparableWord(words[i + 3].text));
            using platform::NameGazetteer;
            if (place != nullptr && (place->has(NameGazetteer::region) || place->has(NameGazetteer::country) ||
                                     (place->has(NameGazetteer::town) && place->population >= 100000)))
                head = i + 3;
            // "to harbour legal in [town]", "at meadow clinic in [town]": the same two words are
            // the body whose branch the town after "in" says; a level, a kind or a trade before
            // the workplace's word ("community health", "nursing college") says what sort it is.
            if (head == 0 && (atPlace || cue == "to") && i + 4 < words.size() && words[i + 3].text == "in") {
                const std::string sort = comparableWord(words[i + 1].text);
                const std::size_t town = text.wordStarts[i + 4];
                if (!isWorkplaceHead(sort) && !isTradeWord(sort) && !isFirmHead(sort) && !isBodyKind(sort) &&
                    !isCareOrLearningLevel(sort) && !isSchoolLevel(sort) && !isCountWord(sort) &&
                    !isPublicBodyOrSchoolEnd(sort) &&
                    std::any_of(candidates.begin(), candidates.end(), [&](const DetectionCandidate& other) {
                        return other.kind == IdentifierKind::place && other.length > 0 && other.start == town;
                    }))
                    head = i + 2;
            }
        }
        // "mensah's clinic": a possessive before the last word makes it somebody's, but not the
        // possessive of those a place serves ("lifeline women's clinic").
        if (head == 0) continue;
        const std::string before = comparableWord(words[head - 1].text);
        if (before.ends_with("'s") && !(before == "women's" || before == "men's" || before == "children's"))
            continue;
        // "at velk harvest holdings dana pruitt": a firm's or a trade's word with a name straight
        // after it may as well open that name's phrase.
        if (const std::string last = comparableWord(words[head].text);
            !isWorkplaceHead(last) && head + 1 < words.size() &&
            std::any_of(candidates.begin(), candidates.end(), [&](const DetectionCandidate& other) {
                return isNameKind(other.kind) && other.length > 0 && other.start == text.wordStarts[head + 1];
            }))
            continue;
        const std::size_t start = text.wordStarts[i + 1];
        candidates.push_back({start, text.wordEnd(head) - start, IdentifierKind::organization, 0});
        i = head;
    }
}

// The words that never stand inside a name of several words: pronouns, articles,
// prepositions, conjunctions, fillers and the commonest verbs.
bool isSmallWord(std::string_view word) {
    static const std::unordered_set<std::string_view> boundaries = {
        "i", "we", "you", "he", "she", "it", "they", "me", "us", "him", "her", "them", "the", "a", "an", "my", "your",
        "his", "our", "their", "its", "this", "that", "these", "those", "there", "here", "um", "uh", "er", "so",
        "then", "now", "but", "or", "and", "if", "because", "cause", "when", "where", "who", "what", "which", "in",
        "at", "on", "near", "out", "for", "with", "to", "from", "by", "over", "up", "down", "into", "about", "after",
        "before", "since", "till", "until", "like", "as", "of", "is", "was", "were", "are", "be", "been", "has",
        "had", "have", "does", "did", "do", "would", "will", "can", "could", "gave", "give", "gives", "said", "says",
        "told", "took", "came", "comes", "helped", "paid", "sent", "got", "every", "all"};
    return boundaries.contains(word);
}

// Without capitals a congregation, a society, a court or a university named "of" something:
// "church of the southern cross", "society of saint colmcille", "our lady of the wayside", "the
// high court of akure north", "the university of velmarra". The name runs from its head (with up
// to two words before it, "methodist church") or the organisation read before "of", through up to
// three words after "of" and "the", and ends before a small word or what the body does.
void addCaselessNamesWithOf(const std::vector<Segment>& words, const DetectionText& text,
                            std::vector<DetectionCandidate>& candidates) {
    static const std::unordered_set<std::string_view> heads = {
        "church", "churches", "assembly", "assemblies", "society", "tabernacle", "cathedral", "temple", "mission",
        "ministries", "fellowship", "court", "congregation", "sisters", "brotherhood", "lady"};
    const auto plain = [&](std::size_t k) {
        const std::string word = comparableWord(words[k].text);
        // A creole's function word is the English one ("inna" is "in").
        if (word.size() < 2 || isSmallWord(word) || namewords::isNonNameTitle(word) ||
            !platform::englishOfCreoleFunctionWord(word).empty())
            return false;
        for (const char c : word)
            if (!((c >= 'a' && c <= 'z') || c == '\'' || c == '-' || static_cast<unsigned char>(c) >= 0x80)) return false;
        return true;
    };
    const auto open = [&](std::size_t k) { return identifiertext::trailingPunctuation(words[k].text).empty(); };
    std::shared_ptr<const platform::NameGazetteer> gazetteer;
    try {
        gazetteer = platform::NameGazetteer::shared();
    } catch (const std::exception&) {
    }
    for (std::size_t k = 1; k + 1 < words.size(); ++k) {
        // The text has no capitals, so "of" is compared as it stands.
        if (words[k].text != "of" || !open(k - 1)) continue;
        const std::string before = comparableWord(words[k - 1].text);
        std::size_t start = k - 1;
        const auto read = std::find_if(candidates.begin(), candidates.end(), [&](const DetectionCandidate& candidate) {
            return candidate.kind == IdentifierKind::organization && candidate.length > 0 &&
                   text.wordAt(candidate.start + candidate.length - 1) == k - 1;
        });
        if (read != candidates.end()) {
            start = text.wordAt(read->start);
        } else if (before == "lady") {
            if (k < 2 || comparableWord(words[k - 2].text) != "our") continue;
            start = k - 2;
        } else if (heads.contains(before)) {
            while (start > 0 && start + 2 >= k && open(start - 1) && plain(start - 1)) --start;
        } else if (before != "university") {
            continue;
        }
        std::size_t first = k + 1;
        if (first < words.size() && comparableWord(words[first].text) == "the" && open(first)) ++first;
        std::size_t end = first;
        // "institute of technology doing carpentry": a verb's form ends the name after its first word.
        const auto verbForm = [&](std::size_t m) {
            const std::string word = comparableWord(words[m].text);
            return word.size() > 4 && (word.ends_with("ing") || word.ends_with("ed"));
        };
        while (end < words.size() && end < first + 3 && plain(end) && (end == first || !verbForm(end))) {
            ++end;
            if (!open(end - 1)) break;
        }
        if (end == first) continue;
        // "the court of appeal", "a court of law": a court is named by its place or a word of its
        // own, not by what every court does; so is a university ("the university of life" is none).
        if (before == "court" || before == "university") {
            bool particular = false;
            for (std::size_t m = first; m < end && !particular; ++m) {
                const std::string word = comparableWord(words[m].text);
                particular = std::any_of(candidates.begin(), candidates.end(), [&](const DetectionCandidate& candidate) {
                    return candidate.kind == IdentifierKind::place && candidate.length > 0 &&
                           text.wordAt(candidate.start) <= m && m <= text.wordAt(candidate.start + candidate.length - 1);
                });
                if (!particular && gazetteer) {
                    const auto* entry = gazetteer->findLowercased(word);
                    particular = entry == nullptr || !entry->has(platform::NameGazetteer::commonWord);
                }
            }
            if (!particular) continue;
        }
        const std::size_t from = text.wordStarts[start];
        // A university is read by its kind alone, as the other bodies of a kind are.
        const int rank = before == "university" && read == candidates.end() ? 1 : 0;
        candidates.push_back({from, text.wordEnd(end - 1) - from, IdentifierKind::organization, rank});
        k = end - 1;
    }
}

// The last words of a firm named after its partners ("… Trucking", "… Advocates") and the
// words that stand for partners ("and Sons", "& Co").
bool isFirmHead(std::string_view word) {
    static const std::unordered_set<std::string_view> heads = {
        "advocates", "attorneys", "lawyers", "solicitors", "chambers", "accountants", "consultants", "trucking",
        "haulage", "transport", "logistics", "exports", "imports", "traders", "trading", "wholesalers", "wholesale",
        "electronics", "motors", "builders", "construction", "training", "orchards", "farms", "foods", "processors",
        "services", "solutions", "enterprises", "ventures", "industries", "holdings", "realty", "lettings",
        "inc", "ltd", "limited", "llc", "llp", "plc", "group", "engineering", "fabricators", "supplies", "hardware",
        "practitioners", "notaries", "surveyors", "valuers", "auctioneers", "forwarders", "distributors",
        // the last words of a law firm's name: "… Criminal Defence", "… Family Law"
        "defence", "defense", "law"};
    return heads.contains(word);
}

// A firm's last word at `m`, also when said in two words: "… Law Offices" (the offices of a
// team alone are no firm's: "the Leeds and Bradford offices").
bool firmHeadAt(const std::vector<Segment>& words, std::size_t m) {
    const std::string word = comparableWord(words[m].text);
    return isFirmHead(word) || (word == "offices" && m > 0 && comparableWord(words[m - 1].text) == "law");
}

bool isPartnersWord(std::string_view word) {
    static const std::unordered_set<std::string_view> partners = {
        "sons", "brothers", "bros", "daughters", "partners", "associates", "associés", "associes", "co", "company", "cie"};
    return partners.contains(word);
}

// The particles that open surnames: "Ó Briain", "Mac Suibhne", "de Silva", "van Dyk".
bool isSurnameParticle(std::string_view word) {
    static const std::unordered_set<std::string_view> particles = {
        "ó", "o", "ní", "nic", "mac", "mc", "de", "da", "di", "du", "van", "von", "le", "la", "del", "dos", "das"};
    return particles.contains(word);
}

// "chelimo and wanyama advocates": a partner's name no tagger read, joined to the names before
// it and followed by a firm's last word, is one of the partners.
bool partnerBeforeFirmHead(const std::vector<Segment>& words, std::size_t k, const std::vector<int>& owner) {
    if (k + 1 >= words.size() || owner[k + 1] >= 0 || !identifiertext::trailingPunctuation(words[k].text).empty())
        return false;
    const std::string word = comparableWord(words[k].text);
    if (word.size() < 3 || isSmallWord(word) || isFirmHead(word) || namewords::isNameContextWord(word)) return false;
    for (const char c : word)
        if (!((c >= 'a' && c <= 'z') || c == '-' || static_cast<unsigned char>(c) >= 0x80)) return false;
    return isFirmHead(comparableWord(words[k + 1].text));
}

// "Singh & Dhillon Trucking", "Wambua, Otieno & Kariuki Advocates", "Moosa and Sons", "Lévesque,
// Gagnon et Associés": names joined by "and", "&" or "et" are one firm when an ampersand joins
// them, a word for partners stands among them or a firm's last word ends them. The tagger reads
// each name as a person's; "Brian and Maureen" stays two people.
void addPartnerFirms(const std::vector<Segment>& words, const DetectionText& text,
                     std::vector<DetectionCandidate>& candidates) {
    const std::size_t count = words.size();
    std::shared_ptr<const platform::NameGazetteer> gazetteer;
    std::vector<int> owner(count, -1);
    bool any = false;
    for (std::size_t c = 0; c < candidates.size(); ++c) {
        const auto& candidate = candidates[c];
        if (!isNameKind(candidate.kind) || candidate.length == 0) continue;
        const std::size_t first = text.wordAt(candidate.start);
        const std::size_t last = text.wordAt(candidate.start + candidate.length - 1);
        for (std::size_t k = first; k <= last && k < count; ++k)
            if (owner[k] < 0) owner[k] = static_cast<int>(c);
        any = true;
    }
    if (!any) return;
    // Punctuation is trimmed from the words compared, so an ampersand is read as it stands.
    const auto wordOf = [&](std::size_t k) { return words[k].text == "&" ? std::string("&") : comparableWord(words[k].text); };
    const auto joint = [](const std::string& word) { return word == "&" || word == "and" || word == "et"; };
    // "from Halloran, Penrose and Vane": names listed with a comma and "and", the first of
    // which the tagger read as a body's, are the partners of that body.
    const auto firmOpenedByBody = [&](std::size_t first, std::size_t end) {
        if (owner[first] < 0 || candidates[static_cast<std::size_t>(owner[first])].kind != IdentifierKind::organization)
            return false;
        bool comma = false;
        for (std::size_t k = first; k + 1 < end && !comma; ++k) comma = identifiertext::trailingPunctuation(words[k].text) == ",";
        return comma;
    };
    // Whether the words around [first, end) speak of a profession that works in partnerships: a
    // stretch of speech, as a long transcript may speak of a lawyer elsewhere.
    const auto speaksOfPractice = [&](std::size_t first, std::size_t end) {
        static const std::unordered_set<std::string_view> professions = {
            "lawyer", "lawyers", "solicitor", "solicitors", "attorney", "attorneys", "advocate", "advocates",
            "barrister", "accountant", "accountants", "notary"};
        constexpr std::size_t reach = 25;
        const auto from = words.begin() + static_cast<std::ptrdiff_t>(first > reach ? first - reach : 0);
        const auto to = words.begin() + static_cast<std::ptrdiff_t>(std::min(count, end + reach));
        // "my solicitor's gareth pryce": the profession's possessive counts.
        return std::any_of(from, to, [](const Segment& word) {
            std::string plain = comparableWord(word.text);
            if (plain.ends_with("'s")) plain.resize(plain.size() - 2);
            return professions.contains(plain);
        });
    };
    const auto open = [&](std::size_t k) {
        return words[k].text == "&" || identifiertext::trailingPunctuation(words[k].text).empty();
    };
    // The end of the name that word k opens: the candidate's words, or k alone.
    const auto elementEnd = [&](std::size_t k) {
        std::size_t end = k + 1;
        while (owner[k] >= 0 && end < count && owner[end] == owner[k] && open(end - 1)) ++end;
        return end;
    };
    for (std::size_t i = 0; i < count; ++i) {
        // "strand & whitcomb": a word no tagger read opens the firm before an ampersand.
        const bool before = owner[i] == -1 && i + 2 < count && words[i + 1].text == "&" && owner[i + 2] >= 0 &&
                            open(i) && wordOf(i).size() >= 2 && !isSmallWord(wordOf(i));
        if ((owner[i] < 0 && !before) || (i > 0 && owner[i - 1] >= 0 && open(i - 1))) continue;
        std::size_t end = elementEnd(i);
        while (end < count) {
            const std::string trailing = identifiertext::trailingPunctuation(words[end - 1].text);
            if (trailing == "," && owner[end] >= 0 && (end + 1 >= count || !joint(wordOf(end)))) {
                // "Wambua, Otieno & …": a name after a comma belongs only if a joint follows later.
                std::size_t next = elementEnd(end);
                bool later = false;
                for (std::size_t k = end + 1; k < count && k <= next + 1 && !later; ++k)
                    later = joint(wordOf(k));
                if (!later) break;
                end = next;
                continue;
            }
            if (!trailing.empty() || end + 1 >= count || !open(end)) break;
            // "wambua otieno & …": another name straight after, as said without commas.
            if (owner[end] >= 0) {
                end = elementEnd(end);
                continue;
            }
            const std::string word = wordOf(end);
            if (!joint(word)) break;
            const std::string next = comparableWord(words[end + 1].text);
            if (owner[end + 1] < 0 && !isPartnersWord(next) && !partnerBeforeFirmHead(words, end + 1, owner)) break;
            end = owner[end + 1] >= 0 ? elementEnd(end + 1) : end + 2;
        }
        // Read over the whole run: the tagger's names may hold the joint and the partners.
        bool ampersand = false;
        bool partners = false;
        bool joined = false;
        for (std::size_t k = i + 1; k < end; ++k) {
            const std::string word = wordOf(k);
            joined = joined || joint(word);
            ampersand = ampersand || word == "&";
            partners = partners || isPartnersWord(word);
        }
        // A firm's last words said after the names: "… & dhillon trucking", "… & Co. Advocates",
        // "… & Co. Certified Accountants" (one word of its calling before the last).
        const auto runsOn = [&](std::size_t k) {
            return open(k) || (wordOf(k) == "co" && identifiertext::trailingPunctuation(words[k].text) == ".");
        };
        while (end < count && runsOn(end - 1)) {
            if (firmHeadAt(words, end)) {
                ++end;
            } else if (end + 1 < count && owner[end] == -1 && open(end) && !isSmallWord(wordOf(end)) &&
                       !isPartnersWord(wordOf(end)) && isFirmHead(comparableWord(words[end + 1].text))) {
                end += 2;
            } else {
                break;
            }
        }
        const bool headed = firmHeadAt(words, end - 1) || isPartnersWord(comparableWord(words[end - 1].text));
        // "my solicitor at Greaves and Penhallow", "my lawyer, Mr Ainsworth, from Ainsworth, Clarke
        // and Gayle": names joined as one where somebody of a profession that works in
        // partnerships is from or at are the partnership.
        bool surnames = false;
        if (joined && i > 0 && identifiertext::trailingPunctuation(words[i - 1].text).empty()) {
            std::string before = comparableWord(words[i - 1].text);
            // "from de vere and doyle": a surname's particle no tagger read opens the firm.
            if (i > 1 && owner[i - 1] == -1 && isSurnameParticle(before) &&
                identifiertext::trailingPunctuation(words[i - 2].text).empty())
                before = comparableWord(words[i - 2].text);
            surnames = (before == "from" || before == "at") && (speaksOfPractice(i, end) || firmOpenedByBody(i, end));
        }
        if (!joined || !(ampersand || partners || headed || surnames)) {
            i = end - 1;
            continue;
        }
        // "to grant stewart & forbes", "from strand & whitcomb": the words of the firm no tagger
        // read, back to where it is gone to or come from.
        std::size_t first = i;
        while (first > 0 && first + 2 > i && owner[first - 1] == -1 && open(first - 1)) {
            const std::string word = wordOf(first - 1);
            if (word.size() < 2 || isSmallWord(word) || word == "&") break;
            --first;
        }
        static const std::unordered_set<std::string_view> cues = {"from", "at", "to", "for", "with", "through", "by"};
        if (first < i) {
            if (first == 0 || !cues.contains(wordOf(first - 1))) first = i;
        }
        // "Varrow, Pendle & Associates": the first partner listed before a comma, which no tagger
        // read, where the firm opens the sentence or is gone to or come from.
        if (first == i && i > 0 && (ampersand || partners) && owner[i - 1] == -1 &&
            identifiertext::trailingPunctuation(words[i - 1].text) == ",") {
            const std::string word = wordOf(i - 1);
            const bool opening = i == 1 || !identifiertext::trailingPunctuation(words[i - 2].text).empty() ||
                                 cues.contains(wordOf(i - 2));
            if (opening && word.size() >= 3 && !isSmallWord(word) && identifiertext::startsWithUppercase(words[i - 1].text) &&
                !isCommonWord(word, gazetteer))
                first = i - 1;
        }
        const std::size_t start = text.wordStarts[first];
        const std::size_t stop = text.wordEnd(end - 1);
        std::erase_if(candidates, [&](const DetectionCandidate& candidate) {
            return isNameKind(candidate.kind) && candidate.start >= start && candidate.start + candidate.length <= stop;
        });
        candidates.push_back({start, stop - start, IdentifierKind::organization, 0});
        for (std::size_t k = i; k < end; ++k) owner[k] = -2;
        i = end - 1;
    }
}

// "from grant and voss llc": without capitals a partner whose surname is also an ordinary word
// is read as that word, so the firm found ends at "and". After a word of where one comes from
// or deals with, a listed personal name joined by "and" to a firm ending in its firm's word is
// the first partner.
void takeOrdinaryWordPartnersIntoFirms(const std::vector<Segment>& words, const DetectionText& text,
                                       std::vector<DetectionCandidate>& candidates) {
    static const std::unordered_set<std::string_view> leading = {"from", "at", "with", "through", "via", "by"};
    std::shared_ptr<const platform::NameGazetteer> gazetteer;
    for (auto& candidate : candidates) {
        if (candidate.kind != IdentifierKind::organization || candidate.length == 0) continue;
        const std::size_t first = text.wordAt(candidate.start);
        if (first < 3 || first >= words.size() || comparableWord(words[first - 1].text) != "and") continue;
        const std::size_t last = text.wordAt(candidate.start + candidate.length - 1);
        const std::string head = comparableWord(words[last].text);
        if (last == first || (!isFirmHead(head) && !isPartnersWord(head))) continue;
        if (!leading.contains(comparableWord(words[first - 3].text))) continue;
        const std::string partner = comparableWord(words[first - 2].text);
        if (partner.size() < 3 || isSmallWord(partner) || isFirmHead(partner) ||
            !identifiertext::trailingPunctuation(words[first - 2].text).empty() ||
            !identifiertext::trailingPunctuation(words[first - 3].text).empty())
            continue;
        const std::size_t from = text.wordStarts[first - 2];
        if (std::any_of(candidates.begin(), candidates.end(), [&](const DetectionCandidate& other) {
                return other.length > 0 && other.start <= from && from < other.start + other.length;
            }))
            continue;
        if (!haveGazetteer(gazetteer)) return;
        const auto* entry = gazetteer->findLowercased(partner);
        if (entry == nullptr || !entry->has(platform::NameGazetteer::personName)) continue;
        candidate.length = candidate.start + candidate.length - from;
        candidate.start = from;
    }
}

// "… brothers timber", "… textile mills", "… cash and carry", "… aged care": without capitals the
// trade a business is named for, after its owner's or its place's name, and the partners'
// word before it. Returns the end of those words from `k`, or 0. "works" and "mills" end a
// trade's name only ("my cousin in leeds works weekends").
std::size_t caselessTradeEnd(const std::vector<Segment>& words, std::size_t k) {
    static const std::unordered_set<std::string_view> trades = {
        "timber", "smallgoods", "marble", "textile", "textiles", "plastics", "garments", "roofing", "plumbing",
        "joinery", "developers", "cargo", "shipping", "furniture", "fabrics", "tiles", "steel", "paints",
        "printing", "printers", "bakers", "butchers", "jewellers", "opticians", "tailors", "upholstery", "export",
        "import"};
    static const std::unordered_set<std::string_view> tradeEnds = {"works", "mills", "house", "mart"};
    // Kinds of business said in more than one word, by their first word.
    static const std::unordered_map<std::string_view, std::vector<std::string_view>> kinds = {
        {"cash", {"and", "carry"}}, {"tyre", {"and", "lube"}}, {"tire", {"and", "lube"}},
        {"bed", {"and", "breakfast"}}, {"bar", {"and", "grill"}}, {"aged", {"care"}}, {"home", {"care"}},
        {"day", {"care"}}};
    const auto open = [&](std::size_t m) { return identifiertext::trailingPunctuation(words[m].text).empty(); };
    if (k == 0 || k >= words.size() || !open(k - 1)) return 0;
    std::size_t m = k;
    std::string word = comparableWord(words[m].text);
    if (word != "co" && word != "company" && isPartnersWord(word)) {
        if (++m >= words.size() || !open(m - 1)) return 0;
        word = comparableWord(words[m].text);
    }
    if (const auto kind = kinds.find(word); kind != kinds.end()) {
        const auto& rest = kind->second;
        bool said = m + rest.size() < words.size();
        for (std::size_t n = 0; n < rest.size() && said; ++n)
            said = open(m + n) && comparableWord(words[m + n + 1].text) == rest[n];
        return said ? m + rest.size() + 1 : 0;
    }
    if (!trades.contains(word)) return 0;
    std::size_t end = m + 1;
    while (end < words.size() && open(end - 1)) {
        const std::string next = comparableWord(words[end].text);
        if (!trades.contains(next)) break;
        ++end;
    }
    // "… steel fabricators": a firm's last words after the trade.
    while (end < words.size() && open(end - 1)) {
        const std::string next = comparableWord(words[end].text);
        if (!tradeEnds.contains(next) && !isFirmHead(next)) break;
        ++end;
    }
    return end;
}

// "… police district", "… legal help", "… health facility": without capitals the unit or the
// kind of help after an organisation's name that ends on the field it serves.
bool unitOfServiceAfter(const std::vector<Segment>& words, std::size_t last) {
    static const std::unordered_set<std::string_view> fields = {"police", "health", "legal", "fire", "ambulance",
                                                               "medical"};
    static const std::unordered_set<std::string_view> units = {
        "district", "division", "facility", "station", "post", "department", "command", "aid", "help", "advice"};
    return last + 1 < words.size() && fields.contains(comparableWord(words[last].text)) &&
           units.contains(comparableWord(words[last + 1].text));
}

// "kumasi sector nine", "kelvari block two": a town's quarter named by a word of its kind
// and its number after the town's name; the end of those words from `k`, or 0.
std::size_t numberedQuarterEnd(const std::vector<Segment>& words, std::size_t k) {
    static const std::unordered_set<std::string_view> quarters = {"community", "sector", "phase", "block", "zone"};
    static const std::unordered_set<std::string_view> numbers = {
        "one", "two", "three", "four", "five", "six", "seven", "eight", "nine", "ten", "eleven", "twelve",
        "thirteen", "fourteen", "fifteen", "sixteen", "seventeen", "eighteen", "nineteen", "twenty"};
    if (k + 1 >= words.size() || !quarters.contains(comparableWord(words[k].text)) ||
        !identifiertext::trailingPunctuation(words[k].text).empty())
        return 0;
    const std::string number = comparableWord(words[k + 1].text);
    const bool digits = !number.empty() && std::all_of(number.begin(), number.end(), [](char c) { return c >= '0' && c <= '9'; });
    return numbers.contains(number) || digits ? k + 2 : 0;
}

// Without capitals the kind of a business or service said after its name is not part of the
// tagger's name: "kwame's electronics", "siyakhula house", "lester harwood collegiate". A name
// with such a word after it is the organisation's, the word with it. After a person's name only
// a firm's or a school's word does ("took john home" is no firm), and not after a title ("dr
// mensah's clinic" is the doctor's).
void addCaselessHeadedNames(const std::vector<Segment>& words, const DetectionText& text,
                            std::vector<DetectionCandidate>& candidates) {
    // Besides a workplace's and a firm's last words, which are kinds too.
    static const std::unordered_set<std::string_view> kinds = {
        "house", "school", "church", "tabernacle", "chemist", "chemists", "provisions", "stores", "collegiate",
        "general", "apostolic", "shelter", "refuge", "complex", "lab", "laboratory", "polytechnic", "polyclinic",
        "counselling", "counseling", "mall", "plaza", "desk",
        // a court ends a name read already, though it makes none ("… centre local court")
        "court",
        // the premises of a place's or a firm's own body: "… jail", "… corrections facility",
        // "… steel plant", "… municipality", "… marae", "… kitchen"
        "jail", "prison", "facility", "plant", "municipality", "marae", "kitchen",
        // and the care or the work it is named for: "… dialysis", "… behavioral", "… fish processing"
        "dialysis", "behavioral", "behavioural", "advocacy", "processing",
        // the same kinds in the other languages of the speakers
        "conseil", "associés", "associes"};
    static const std::unordered_set<std::string_view> personal = {
        "school", "college", "collegiate", "academy", "clinic", "pharmacy", "chemist", "chemists", "provisions",
        "stores", "mall", "plaza"};
    static const std::unordered_set<std::string_view> between = {
        "to", "at", "in", "on", "for", "from", "with", "of", "by", "and", "or", "but", "the", "a", "an", "my", "his",
        "her", "their", "our", "your", "me", "him", "us", "them", "it", "is", "was", "so", "then", "um", "uh"};
    const auto head = [&](const std::string& word, bool person) {
        if (person) return isFirmHead(word) || personal.contains(word);
        return isFirmHead(word) || isWorkplaceHead(word) || kinds.contains(word);
    };
    // "mum's at royal velhampton", "born at queen korvale's": a royal's word before a place's name
    // names the hospital or school called after the royal and the place.
    static const std::unordered_set<std::string_view> royal = {"royal", "queen", "queen's", "king", "king's",
                                                              "prince", "prince's", "princess", "princess's"};
    // "down in korvo hill square", "staying in velmar plain": a locality's last word after a
    // place read without it is the rest of the locality's name.
    static const std::unordered_set<std::string_view> localityEnds = {"square", "flats", "gardens", "plain",
                                                                      "heights", "stage", "cantt", "cantonment",
                                                                      "chowk", "nagar", "layout", "township"};
    for (auto& candidate : candidates) {
        if (candidate.kind != IdentifierKind::place || candidate.rank > 1 || candidate.length == 0) continue;
        const std::size_t last = text.wordAt(candidate.start + candidate.length - 1);
        if (last + 1 >= words.size() || !identifiertext::trailingPunctuation(words[last].text).empty() ||
            !localityEnds.contains(comparableWord(words[last + 1].text))) {
            if (const std::size_t numbered = numberedQuarterEnd(words, last + 1); numbered > 0)
                candidate.length = text.wordEnd(numbered - 1) - candidate.start;
            continue;
        }
        candidate.length = text.wordEnd(last + 1) - candidate.start;
    }
    for (auto& candidate : candidates) {
        if (candidate.kind != IdentifierKind::place || candidate.rank > 1 || candidate.length == 0) continue;
        const std::size_t first = text.wordAt(candidate.start);
        if (first < 2 || !royal.contains(comparableWord(words[first - 1].text)) ||
            !identifiertext::trailingPunctuation(words[first - 1].text).empty())
            continue;
        const std::string cue = comparableWord(words[first - 2].text);
        if (!(cue == "at" || cue == "to" || cue == "from" || cue == "the")) continue;
        const std::size_t start = text.wordStarts[first - 1];
        candidate.length = candidate.start + candidate.length - start;
        candidate.start = start;
        candidate.kind = IdentifierKind::organization;
    }
    for (auto& candidate : candidates) {
        if (!isNameKind(candidate.kind) || candidate.rank > 1 || candidate.length == 0) continue;
        const std::size_t first = text.wordAt(candidate.start);
        const std::size_t last = text.wordAt(candidate.start + candidate.length - 1);
        if (last + 1 >= words.size() || !identifiertext::trailingPunctuation(words[last].text).empty()) continue;
        const bool person = candidate.kind == IdentifierKind::person;
        if (person && first > 0) {
            const std::string title = comparableWord(words[first - 1].text);
            if (isPersonTitle(title)) {
                // "shree vardesh developers", "mama tovia's provisions": a firm's or a trade's word
                // after a titled name is the firm called after them, the title its first word (a
                // clinic or a school after "dr …" stays the person's).
                // A title that is somebody's ("my uncle ravi …") is a relation's and the name a
                // person's; a firm's word with an object after it is a verb ("aunty bisi stores her
                // cloth", "… stores the rice").
                if (first >= 2 && isPossessivePronoun(comparableWord(words[first - 2].text))) continue;
                std::size_t end = caselessTradeEnd(words, last + 1);
                if (end == 0 && identifiertext::trailingPunctuation(words[first - 1].text).empty()) {
                    const std::string next = comparableWord(words[last + 1].text);
                    if (isFirmHead(next) || next == "provisions" || next == "stores") end = last + 2;
                }
                if (end == 0 || (end < words.size() && comparableWord(words[end].text) == "number")) continue;
                if (end < words.size() && identifiertext::trailingPunctuation(words[end - 1].text).empty()) {
                    const std::string object = comparableWord(words[end].text);
                    if (isPossessivePronoun(object) || object == "the" || object == "a" || object == "an" ||
                        object == "them" || object == "it")
                        continue;
                }
                const std::size_t after = end < words.size() ? text.wordStarts[end] : 0;
                if (after > 0 && std::any_of(candidates.begin(), candidates.end(), [&](const DetectionCandidate& other) {
                        return isNameKind(other.kind) && other.length > 0 && other.start == after;
                    }))
                    continue;
                const std::size_t start = text.wordStarts[first - 1];
                candidate.length = text.wordEnd(end - 1) - start;
                candidate.start = start;
                candidate.kind = IdentifierKind::organization;
                continue;
            }
        }
        if (candidate.kind == IdentifierKind::organization && unitOfServiceAfter(words, last)) {
            candidate.length = text.wordEnd(last + 1) - candidate.start;
            continue;
        }
        if (const std::size_t traded = caselessTradeEnd(words, last + 1); traded > 0) {
            if (traded < words.size() && comparableWord(words[traded].text) == "number") continue;
            candidate.length = text.wordEnd(traded - 1) - candidate.start;
            candidate.kind = IdentifierKind::organization;
            continue;
        }
        std::size_t end = last + 1;
        std::string word = comparableWord(words[end].text);
        // "st joachim's convent school": one word of its kind before the last.
        if (!head(word, person) && end + 1 < words.size() && !between.contains(word) &&
            identifiertext::trailingPunctuation(words[end].text).empty() &&
            head(comparableWord(words[end + 1].text), person) && comparableWord(words[end + 1].text) != "house")
            word = comparableWord(words[++end].text);
        if (!head(word, person) || (word == "house" && person)) continue;
        while (end + 1 < words.size() && identifiertext::trailingPunctuation(words[end].text).empty() &&
               head(comparableWord(words[end + 1].text), person))
            ++end;
        // "in onitsha hospital number …", "kahawa west house number …": the word is a number's
        // kind, and the name before it a place.
        if (end + 1 < words.size() && comparableWord(words[end + 1].text) == "number") continue;
        // "from velunde counselling thandeka phoned": with a name straight after it the word
        // may as well open that name's phrase; two codes side by side would hide which.
        const std::size_t after = end + 1 < words.size() ? text.wordStarts[end + 1] : 0;
        if (after > 0 && std::any_of(candidates.begin(), candidates.end(), [&](const DetectionCandidate& other) {
                return isNameKind(other.kind) && other.length > 0 && other.start == after;
            }))
            continue;
        candidate.length = text.wordEnd(end) - candidate.start;
        candidate.kind = IdentifierKind::organization;
    }
}

// Without capitals "help out with brisk oars galway", "tamsk at harbour link bristol": two or
// three words of a name between a workplace's preposition and a place read already are a body
// named for the place it serves, the place in its name. Words that say where in a place ("from
// rural kenya", "to north west london") or how one came ("from back home") are no name's.
void addCaselessBodiesNamedForPlaces(const std::vector<Segment>& words, const DetectionText& text,
                                     std::vector<DetectionCandidate>& candidates) {
    static const std::unordered_set<std::string_view> cues = {"at", "with", "for", "from"};
    static const std::unordered_set<std::string_view> whereabouts = {
        "north", "south", "east", "west", "northern", "southern", "eastern", "western", "central", "upper", "lower",
        "greater", "inner", "outer", "rural", "urban", "downtown", "uptown", "upstate", "metro", "old", "new",
        "little", "back", "home", "here", "there", "over", "out", "down", "up", "away", "abroad", "city", "town"};
    const auto nameWord = [](const std::string& word) {
        if (word.size() < 3 || isSmallWord(word) || whereabouts.contains(word) || namewords::isNameContextWord(word) ||
            namewords::isNonNameTitle(word) || namewords::isTitleWord(word) || word.ends_with("'s") ||
            !platform::englishOfCreoleFunctionWord(word).empty())
            return false;
        for (const char c : word)
            if (!((c >= 'a' && c <= 'z') || static_cast<unsigned char>(c) >= 0x80)) return false;
        return true;
    };
    std::shared_ptr<const platform::NameGazetteer> gazetteer;
    try {
        gazetteer = platform::NameGazetteer::shared();
    } catch (const std::exception&) {
        return;
    }
    // A town or region the lists hold, which the tagger read as a surname there ("… link bristol").
    const auto listedPlace = [&](const DetectionCandidate& candidate) {
        using platform::NameGazetteer;
        const std::size_t only = text.wordAt(candidate.start);
        if (text.wordAt(candidate.start + candidate.length - 1) != only) return false;
        const auto* entry = gazetteer->findLowercased(comparableWord(words[only].text));
        return entry != nullptr && (entry->has(NameGazetteer::region) || entry->has(NameGazetteer::country) ||
                                    (entry->has(NameGazetteer::town) && entry->population >= 100000));
    };
    for (auto& candidate : candidates) {
        if (candidate.rank > 1 || candidate.length == 0) continue;
        if (candidate.kind != IdentifierKind::place && !(candidate.kind == IdentifierKind::person && listedPlace(candidate)))
            continue;
        const std::size_t first = text.wordAt(candidate.start);
        std::size_t k = first;
        while (k > 0 && first - k < 3 && identifiertext::trailingPunctuation(words[k - 1].text).empty() &&
               nameWord(comparableWord(words[k - 1].text)))
            --k;
        if (first - k < 2 || k == 0) continue;
        std::size_t cue = k - 1;
        if (comparableWord(words[cue].text) == "the" && cue > 0) --cue;
        if (!cues.contains(comparableWord(words[cue].text)) ||
            !identifiertext::trailingPunctuation(words[cue].text).empty())
            continue;
        // The words must be free: no other name holds them.
        const std::size_t start = text.wordStarts[k];
        if (std::any_of(candidates.begin(), candidates.end(), [&](const DetectionCandidate& other) {
                return &other != &candidate && other.length > 0 && other.start < candidate.start &&
                       other.start + other.length > start;
            }))
            continue;
        candidate.length = candidate.start + candidate.length - start;
        candidate.start = start;
        candidate.kind = IdentifierKind::organization;
    }
}

// "we moved from tacoma to boulder colorado": without capitals a town the lists hold, said after
// a place's preposition right before a region read as a place, is the town of that region and
// one place with it.
void addCaselessTownsBeforeRegions(const std::vector<Segment>& words, const DetectionText& text,
                                   std::vector<DetectionCandidate>& candidates) {
    static const std::unordered_set<std::string_view> prepositions = {"in", "to", "from", "near", "outside", "of"};
    std::shared_ptr<const platform::NameGazetteer> gazetteer;
    for (auto& candidate : candidates) {
        if (candidate.kind != IdentifierKind::place || candidate.rank > 1 || candidate.length == 0) continue;
        const std::size_t first = text.wordAt(candidate.start);
        if (first < 2 || text.wordAt(candidate.start + candidate.length - 1) != first ||
            !prepositions.contains(comparableWord(words[first - 2].text)))
            continue;
        if (!haveGazetteer(gazetteer)) return;
        using platform::NameGazetteer;
        const auto* region = gazetteer->findLowercased(comparableWord(words[first].text));
        if (region == nullptr || !region->has(NameGazetteer::region)) continue;
        const std::string before = comparableWord(words[first - 1].text);
        if (before.size() < 3 || isSmallWord(before)) continue;
        const auto* town = gazetteer->findLowercased(before);
        if (town == nullptr || !town->has(NameGazetteer::town) || town->has(NameGazetteer::region)) continue;
        const std::size_t start = text.wordStarts[first - 1];
        if (std::any_of(candidates.begin(), candidates.end(), [&](const DetectionCandidate& other) {
                return &other != &candidate && other.length > 0 && other.start <= start && other.start + other.length > start;
            }))
            continue;
        candidate.length = candidate.start + candidate.length - start;
        candidate.start = start;
    }
}

// "call Second Velmar Law Centre", "the woman from Dravin First": with capitals an ordinal
// written with its capital in mid-sentence next to a body's name is part of that name.
void takeOrdinalsIntoFirms(const std::vector<Segment>& words, const DetectionText& text,
                           std::vector<DetectionCandidate>& candidates) {
    static const std::unordered_set<std::string_view> ordinals = {"first", "second", "third", "fourth", "fifth"};
    const auto capitalOrdinal = [&](std::size_t k) {
        if (k == 0 || k >= words.size() || !identifiertext::startsWithUppercase(words[k].text)) return false;
        const std::string before = identifiertext::trailingPunctuation(words[k - 1].text);
        if (before.find_first_of(".?!") != std::string::npos) return false;
        return ordinals.contains(comparableWord(words[k].text));
    };
    for (auto& candidate : candidates) {
        if (candidate.kind != IdentifierKind::organization || candidate.rank > 1 || candidate.length == 0) continue;
        const std::size_t first = text.wordAt(candidate.start);
        const std::size_t last = text.wordAt(candidate.start + candidate.length - 1);
        if (first > 0 && capitalOrdinal(first - 1) &&
            identifiertext::trailingPunctuation(words[first - 1].text).empty()) {
            const std::size_t start = text.wordStarts[first - 1];
            candidate.length = candidate.start + candidate.length - start;
            candidate.start = start;
        }
        if (identifiertext::trailingPunctuation(words[last].text).empty() && capitalOrdinal(last + 1))
            candidate.length = text.wordEnd(last + 1) - candidate.start;
    }
}

// "the KDRC crowd, the Kelvarra Dunmore Resource Centre": a word whose letters are the initials of
// an organisation's name said in the same text is that organisation.
void addInitialsOfBodies(const std::vector<Segment>& words, const DetectionText& text,
                         std::vector<DetectionCandidate>& candidates) {
    std::vector<std::string> initials;
    for (const auto& candidate : candidates) {
        if (candidate.kind != IdentifierKind::organization || candidate.length == 0) continue;
        const std::size_t first = text.wordAt(candidate.start);
        const std::size_t last = text.wordAt(candidate.start + candidate.length - 1);
        if (last < first + 2) continue;
        std::string letters;
        for (std::size_t k = first; k <= last && k < words.size(); ++k) {
            const std::string word = comparableWord(words[k].text);
            if (word.empty() || word == "of" || word == "the" || word == "and" || word == "&") continue;
            // "Tri-Borough": each part of a hyphened word gives its letter.
            for (std::size_t at = 0; at < word.size(); ++at)
                if ((at == 0 || word[at - 1] == '-') && word[at] >= 'a' && word[at] <= 'z') letters.push_back(word[at]);
        }
        if (letters.size() >= 3 && letters.size() <= 6) initials.push_back(std::move(letters));
    }
    if (initials.empty()) return;
    // A cheap look at each word first: its length and its first letter.
    std::uint32_t firstLetters = 0;
    for (const auto& letters : initials) firstLetters |= 1u << (letters[0] - 'a');
    for (std::size_t k = 0; k < words.size(); ++k) {
        const std::string& raw = words[k].text;
        if (raw.size() < 3 || raw.size() > 8) continue;
        const char lead = static_cast<char>(raw[0] >= 'A' && raw[0] <= 'Z' ? raw[0] - 'A' + 'a' : raw[0]);
        if (lead < 'a' || lead > 'z' || (firstLetters & (1u << (lead - 'a'))) == 0) continue;
        const std::string word = comparableWord(raw);
        if (word.size() < 3 || word.size() > 6 || std::find(initials.begin(), initials.end(), word) == initials.end())
            continue;
        const std::size_t start = text.wordStarts[k];
        const std::size_t stop = text.wordEnd(k);
        if (std::any_of(candidates.begin(), candidates.end(), [&](const DetectionCandidate& other) {
                return other.length > 0 && other.start < stop && other.start + other.length > start;
            }))
            continue;
        candidates.push_back({start, stop - start, IdentifierKind::organization, 0});
    }
}

// "a cook at Route 66 Diner", "my son goes to P.S. 212": with capitals a number inside a
// body's name, between its words written with capitals, is part of it; so is the number after
// the letters of a numbered school.
void takeNumbersIntoBodies(const std::vector<Segment>& words, const DetectionText& text,
                           std::vector<DetectionCandidate>& candidates) {
    const auto digits = [&](std::size_t k) {
        const std::string word = comparableWord(words[k].text);
        return !word.empty() && word.size() <= 4 &&
               std::all_of(word.begin(), word.end(), [](char c) { return c >= '0' && c <= '9'; });
    };
    const auto open = [&](std::size_t k) {
        const std::string trailing = identifiertext::trailingPunctuation(words[k].text);
        return trailing.empty() || trailing == ".";
    };
    for (auto& candidate : candidates) {
        if (candidate.kind != IdentifierKind::organization || candidate.rank > 1 || candidate.length == 0) continue;
        const std::size_t last = text.wordAt(candidate.start + candidate.length - 1);
        if (last + 1 >= words.size() || !digits(last + 1) || !open(last)) continue;
        const std::string& name = words[last].text;
        const bool capitals = std::all_of(name.begin(), name.end(), [](char c) { return (c >= 'A' && c <= 'Z') || c == '.'; });
        // "PS 212", "JHS 45": two or three capitals ending on the school's "S" need no stops when
        // the ones before it are the school's kind (public, intermediate, middle, junior, high,
        // elementary); in "NHS 111" the letters are a service's and the digits its line.
        const bool schoolLetters = name.size() >= 2 && name.size() <= 3 && name.back() == 'S' &&
                                   std::all_of(name.begin(), name.end() - 1, [](char c) {
                                       return c == 'P' || c == 'I' || c == 'M' || c == 'J' || c == 'H' || c == 'E';
                                   });
        const bool letters = name.size() <= 5 && capitals && (name.find('.') != std::string::npos || schoolLetters);
        std::size_t end = last + 2;
        if (!letters) {
            if (identifiertext::trailingPunctuation(words[last].text) == "." || end >= words.size() ||
                !identifiertext::trailingPunctuation(words[last + 1].text).empty() ||
                !identifiertext::startsWithUppercase(words[end].text))
                continue;
            ++end;
        }
        candidate.length = text.wordEnd(end - 1) - candidate.start;
    }
}

// "at Marvel Tyre and Lube", "the agent was Orvane Tents and Tarps": a firm named by
// two or more words and "and" one word more is one firm, not two; a single name joined to
// another ("Plonda and Vresk") stays two.
void joinFirmsNamedWithAnd(const std::vector<Segment>& words, const DetectionText& text,
                           std::vector<DetectionCandidate>& candidates) {
    for (std::size_t c = 0; c + 1 < candidates.size(); ++c) {
        auto& first = candidates[c];
        if (first.kind != IdentifierKind::organization || first.rank != 0 || first.length == 0) continue;
        const std::size_t from = text.wordAt(first.start);
        const std::size_t last = text.wordAt(first.start + first.length - 1);
        if (last == from || last + 2 >= words.size() || words[last + 1].text != "and" ||
            !identifiertext::trailingPunctuation(words[last].text).empty() ||
            comparableWord(words[last].text).ends_with("'s"))
            continue;
        const std::size_t other = text.wordStarts[last + 2];
        // Somebody named after the firm is somebody else: "brought me in to St Brigid's and Orla minded".
        if (std::any_of(candidates.begin(), candidates.end(), [&](const DetectionCandidate& candidate) {
                return candidate.kind == IdentifierKind::person && candidate.length > 0 && candidate.start == other;
            }))
            continue;
        auto second = std::find_if(candidates.begin(), candidates.end(), [&](const DetectionCandidate& candidate) {
            return candidate.kind == IdentifierKind::organization && candidate.rank == 0 && candidate.start == other &&
                   text.wordAt(candidate.start + candidate.length - 1) == last + 2;
        });
        if (second == candidates.end()) continue;
        first.length = second->start + second->length - first.start;
        second->length = 0;
    }
    std::erase_if(candidates, [](const DetectionCandidate& candidate) {
        return candidate.length == 0 && candidate.kind == IdentifierKind::organization;
    });
}

// "Service Canada", "National Insurance", "the Public Defence Service": a body or scheme of a
// whole state, named by ordinary words and its country or a word of the state's reach, is one
// every speaker of the country deals with. A particular building or bench ("Federal High Court",
// "Kingston Public Hospital") keeps its head or its place.
bool stateWideScheme(const std::vector<Segment>& words, std::size_t first, std::size_t last,
                     std::shared_ptr<const platform::NameGazetteer>& gazetteer) {
    using platform::NameGazetteer;
    for (std::size_t k = first; k <= last; ++k)
        if (!identifiertext::startsWithUppercase(words[k].text)) return false;
    if (!haveGazetteer(gazetteer)) return false;
    // "works at Air Canada", "worked for the National …": a workplace tells where somebody is.
    std::size_t before = first;
    if (before > 0 && comparableWord(words[before - 1].text) == "the") --before;
    if (before >= 2) {
        const std::string preposition = comparableWord(words[before - 1].text);
        if ((preposition == "at" || preposition == "for") && comparableWord(words[before - 2].text).starts_with("work"))
            return false;
    }
    bool stateWide = false;
    bool countryLast = false;
    std::string word;
    for (std::size_t k = first; k <= last; ++k) {
        word = comparableWord(words[k].text);
        if (k == last && word.ends_with("'s")) word.resize(word.size() - 2);
        // An acronym or a word in capitals is no ordinary word.
        if (word.size() < 3 || identifiertext::startsWithUppercase(std::string_view(words[k].text).substr(1))) return false;
        const auto* entry = gazetteer->findLowercased(word);
        if (entry == nullptr) return false;
        const bool country = entry->has(NameGazetteer::country);
        // A given name that speech writes so ("Grace", "Mercy") may be a founder's.
        if (!country && (!entry->has(NameGazetteer::commonWord) || entry->has(NameGazetteer::spokenCapitalised)))
            return false;
        countryLast = country;
        stateWide = stateWide || country || word == "national" || word == "federal" || word == "social" || word == "public";
    }
    if (!stateWide) return false;
    if (countryLast) return true;
    // The heads of one building or bench of the state: its own, wherever it stands.
    static const std::unordered_set<std::string_view> premises = {
        "court", "courts", "hospital", "infirmary", "school", "college", "university", "academy", "clinic",
        "centre", "center", "library", "museum", "prison", "high", "general", "regional", "primary", "secondary"};
    return !premises.contains(word);
}

// Without capitals "the walk-in clinic", "di health centre": the kind of a body after an
// article, made no more particular than by ordinary words that speech writes in lower case, is
// one of many; and the kind's word alone names no body at all.
bool isBodyKind(std::string_view word) {
    static const std::unordered_set<std::string_view> kinds = {
        "church", "chapel", "mosque", "temple", "clinic", "centre", "center", "hospital", "company", "firm",
        "station", "school", "office", "lab", "surgery", "unit", "pub", "hall", "practice", "agency", "shop",
        "store", "pharmacy", "department", "ward", "home", "hostel", "court", "council"};
    return kinds.contains(word);
}

// "another clinic", "every school": a word that picks one of many, as an article does.
bool isOneOfAKindDeterminer(std::string_view word) {
    return word == "another" || word == "every" || word == "any" || word == "each";
}

// The level or standing of a place of care or learning ("the general hospital", "the university
// hospital"): a kind of premises every town has, not the name of one.
bool isCareOrLearningLevel(std::string_view word) {
    static const std::unordered_set<std::string_view> levels = {"general", "regional", "district", "university",
                                                                "teaching", "community"};
    return levels.contains(word);
}

bool kindSaidInOrdinaryWords(const std::vector<Segment>& words, std::size_t first, std::size_t last,
                             const platform::NameGazetteer& gazetteer);
bool endsOpen(std::string_view word);

bool genericCaselessBody(const std::vector<Segment>& words, std::size_t first, std::size_t last,
                         const platform::NameGazetteer& gazetteer) {
    // The word that picks one of many may be read as the name's own first word; before a kind
    // of body "one" and "some" pick one too ("one travel agency", "some clinic").
    const auto picksOne = [](std::string_view word) {
        return isOneOfAKindDeterminer(word) || word == "one" || word == "some";
    };
    if (first < last && picksOne(comparableWord(words[first].text))) ++first;
    if (last - first > 2 || !kindSaidInOrdinaryWords(words, last, last, gazetteer)) return false;
    // "the korean community centre in velkirk": a people's centre with the town it stands in is
    // that town's own, where the town is a name and no word of the dictionary ("in town").
    const bool open = endsOpen(words[last].text);
    bool people = false;
    for (std::size_t k = first; k < last && !people; ++k) {
        const auto* entry = gazetteer.findLowercased(comparableWord(words[k].text));
        people = entry != nullptr && entry->has(platform::NameGazetteer::people);
    }
    if (people && open && last + 2 < words.size() && comparableWord(words[last + 1].text) == "in") {
        std::size_t place = last + 2;
        if (place + 1 < words.size() && comparableWord(words[place].text) == "the") ++place;
        const auto* entry = gazetteer.findLowercased(comparableWord(words[place].text));
        if (entry == nullptr || !entry->has(platform::NameGazetteer::commonWord) ||
            entry->has(platform::NameGazetteer::town) || entry->has(platform::NameGazetteer::region))
            return false;
    }
    if (last == first) return true;
    // "go to district hospital": a kind said by its level alone needs no article to be one of many,
    // where no name goes on after it ("general hospital velkoro").
    const std::string after = open && last + 1 < words.size() ? comparableWord(words[last + 1].text) : std::string();
    const auto* next = after.empty() ? nullptr : gazetteer.findLowercased(after);
    bool levelsOnly = after.empty() || isSmallWord(after) || after.find('\'') != std::string::npos ||
                      (next != nullptr && next->has(platform::NameGazetteer::commonWord) &&
                       !next->has(platform::NameGazetteer::spokenCapitalised) &&
                       !next->has(platform::NameGazetteer::town) && !next->has(platform::NameGazetteer::region));
    for (std::size_t k = first; k < last && levelsOnly; ++k) levelsOnly = isCareOrLearningLevel(comparableWord(words[k].text));
    const std::string before = first > 0 ? comparableWord(words[first - 1].text) : std::string();
    // "our village clinic", "that walk-in centre": an owner or a pointing word before the kind
    // picks one as an article does.
    if (!(levelsOnly || before == "the" || before == "a" || before == "an" || before == "that" || before == "this" ||
          isPossessivePronoun(before) || picksOne(before) || platform::englishOfCreoleFunctionWord(before) == "the"))
        return false;
    return kindSaidInOrdinaryWords(words, first, last, gazetteer);
}

// Without capitals or commas "the clinic velra eye clinic", "the firm velkor and partners":
// the kind of a body said before its name, after an article or an owner, is no part of the name.
void trimCaselessKindsBeforeNames(const std::vector<Segment>& words, const DetectionText& text,
                                  std::vector<DetectionCandidate>& candidates) {
    static const std::unordered_set<std::string_view> openers = {"the", "our", "my", "his", "her", "their", "your"};
    for (auto& candidate : candidates) {
        if (candidate.kind != IdentifierKind::organization || candidate.rank > 1 || candidate.length == 0) continue;
        const std::size_t first = text.wordAt(candidate.start);
        const std::size_t last = text.wordAt(candidate.start + candidate.length - 1);
        if (first == 0 || last < first + 2 || !openers.contains(comparableWord(words[first - 1].text))) continue;
        std::size_t k = first;
        if (isBodyKind(comparableWord(words[k].text))) ++k;
        else if (isBodyKind(comparableWord(words[k + 1].text)))
            k += 2;
        if (k == first || k > last) continue;
        // What is left must be a name of its own, not the kind's own words again; "church of the
        // velden star" is named "of" something.
        const std::string next = comparableWord(words[k].text);
        if ((k == last && isBodyKind(next)) || next == "of" || next == "and") continue;
        const std::size_t start = text.wordStarts[k];
        candidate.length = candidate.start + candidate.length - start;
        candidate.start = start;
    }
}

bool endsOpen(std::string_view word);
bool opensHouseOfWorship(const std::vector<Segment>& words, std::size_t k);
bool stateBodyOrSchemeOfOrdinaryWords(const std::vector<Segment>& words, std::size_t first, std::size_t last,
                                      const platform::NameGazetteer& gazetteer, bool caseless);

// "under the Velmar Tenancies Act", "the Sixth Amendment", "a Seasonal Worker Category", "my
// Health Access Card": a law, a rule or a document, or a class of status one is given, is named
// by its own last word; it is nobody's body. A meeting, a report or a scheme of a kind ("the
// Family Group Conference", "a Police Report") is one when its other words are ordinary ones,
// and a law said so ("under the Tenancy Law") when one acts under it; a firm called "… Law"
// stays a firm.
bool namesALawOrAClass(const std::vector<Segment>& words, std::size_t first, std::size_t last,
                       std::shared_ptr<const platform::NameGazetteer>& gazetteer) {
    static const std::unordered_set<std::string_view> own = {
        "act", "acts", "amendment", "category", "card", "code", "bill", "permit", "visa", "certificate",
        "licence", "license", "regulations", "treaty"};
    static const std::unordered_set<std::string_view> ofAKind = {"conference", "report", "scheme"};
    if (last == first) return false;
    std::string head = comparableWord(words[last].text);
    if (head.ends_with("'s")) head.resize(head.size() - 2);
    if (own.contains(head)) return true;
    if (head == "law") {
        std::size_t before = first;
        if (before > 0 && comparableWord(words[before - 1].text) == "the") --before;
        return before > 0 && comparableWord(words[before - 1].text) == "under";
    }
    if (!ofAKind.contains(head) || !haveGazetteer(gazetteer)) return false;
    for (std::size_t k = first; k < last; ++k) {
        const auto* entry = gazetteer->findLowercased(comparableWord(words[k].text));
        if (entry == nullptr || !entry->has(platform::NameGazetteer::commonWord) ||
            entry->has(platform::NameGazetteer::country))
            return false;
    }
    return true;
}

// "My Disability Support is …", "her Hardship Relief was …": what somebody owns and is said to be
// something is their scheme or benefit, not an organisation that would tell who they are. And
// without capitals "the sheriff court", "the family court": a court named by its level alone is
// one of many.
void dropOwnedSchemes(const std::vector<Segment>& words, const DetectionText& text,
                      std::vector<DetectionCandidate>& candidates, bool caseless) {
    std::shared_ptr<const platform::NameGazetteer> gazetteer;
    // The last words of the bodies every country has, named by ordinary words alone ("the Family
    // Court", "Legal Aid", "the Home Office"): one of many, or the state, which tells nobody who
    // somebody is.
    static const std::unordered_set<std::string_view> publicHeads = {"court", "tribunal", "committee", "office",
                                                                    "aid", "affairs", "patrol"};
    std::erase_if(candidates, [&](const DetectionCandidate& candidate) {
        if (candidate.kind != IdentifierKind::organization || candidate.rank > 1 || candidate.length == 0) return false;
        const std::size_t first = text.wordAt(candidate.start);
        const std::size_t last = text.wordAt(candidate.start + candidate.length - 1);
        if (last - first <= 4 && haveGazetteer(gazetteer) &&
            stateBodyOrSchemeOfOrdinaryWords(words, first, last, *gazetteer, caseless))
            return true;
        const std::string head = last > first ? comparableWord(words[last].text) : std::string();
        // Three words or more before the head make it particular ("… Centre Local Court").
        // Without capitals a court is one of many after "the"; the help of the state ("legal aid")
        // is the state's wherever it is said.
        const bool publicBody = !head.empty() && last - first <= 2 &&
                                (caseless ? head == "aid" || (head == "court" && first > 0 &&
                                                              comparableWord(words[first - 1].text) == "the")
                                          : publicHeads.contains(head));
        if (publicBody) haveGazetteer(gazetteer);
        if (publicBody && gazetteer) {
            bool ordinary = true;
            for (std::size_t k = first; k < last && ordinary; ++k) {
                const auto* entry = gazetteer->findLowercased(comparableWord(words[k].text));
                ordinary = entry != nullptr && entry->has(platform::NameGazetteer::commonWord);
            }
            if (ordinary && !(isCourtWord(head) && townBeforeCourtLevel(words, first, last))) return true;
        }
        if (!caseless && last > first && last - first <= 2 && stateWideScheme(words, first, last, gazetteer)) return true;
        // A capitalised word that runs on is read into the name later: its last word too.
        const bool runsOn = last + 1 < words.size() && endsOpen(words[last].text) &&
                            identifiertext::startsWithUppercase(words[last + 1].text);
        if (namesALawOrAClass(words, first, last, gazetteer) ||
            (!caseless && runsOn && namesALawOrAClass(words, first, last + 1, gazetteer)))
            return true;
        if (caseless && last - first <= 2) haveGazetteer(gazetteer);
        if (caseless && gazetteer && genericCaselessBody(words, first, last, *gazetteer)) return true;
        if (first == 0 || last + 1 >= words.size()) return false;
        const std::string owner = comparableWord(words[first - 1].text);
        if (!isPossessivePronoun(owner)) return false;
        if (!identifiertext::trailingPunctuation(words[first - 1].text).empty() ||
            !identifiertext::trailingPunctuation(words[last].text).empty())
            return false;
        const std::string verb = comparableWord(words[last + 1].text);
        return verb == "is" || verb == "was";
    });
}

// "works at the …", "worked for …", "working with …", "employed by …": the body at `first` said
// as where somebody works.
bool saidAsWorkplace(const std::vector<Segment>& words, std::size_t first) {
    std::size_t before = first;
    if (before > 0 && comparableWord(words[before - 1].text) == "the") --before;
    if (before < 2) return false;
    const std::string preposition = comparableWord(words[before - 1].text);
    const std::string verb = comparableWord(words[before - 2].text);
    if (preposition == "by") return verb == "employed";
    return (preposition == "at" || preposition == "for" || preposition == "with" || preposition == "in") &&
           verb.starts_with("work");
}

// "harbour", "county", "municipal": a word of a town's or a region's reach, which the state as a
// whole has no one body of; "the Harbour Authority" is some port's own.
bool wordOfALocalReach(std::string_view word) {
    static const std::unordered_set<std::string_view> local = {
        "city", "county", "borough", "district", "municipal", "parish", "regional", "provincial", "metropolitan",
        "town", "village", "harbour", "harbor", "port", "airport", "transit"};
    return local.contains(word);
}

// A word that no name is made of: ordinary, no town's, no region's; written, a people's name
// ("Tongan") is one of those too. A field of government after "Ministry of" may be an ordinary
// word that speech mostly writes with a capital or that some town is called ("Justice"), since
// no founder's name and no town stands there.
bool ordinaryWordOfTheState(std::string_view piece, const platform::NameGazetteer& gazetteer, bool caseless,
                            bool field = false) {
    using platform::NameGazetteer;
    if (wordOfALocalReach(piece)) return false;
    const auto* entry = gazetteer.findLowercased(piece);
    if (entry == nullptr || entry->has(NameGazetteer::region) || (!field && entry->has(NameGazetteer::town)))
        return false;
    if (!caseless && entry->has(NameGazetteer::people) && !entry->has(NameGazetteer::personName)) return true;
    return entry->has(NameGazetteer::commonWord) && (field || !entry->has(NameGazetteer::spokenCapitalised));
}

// Whether words [from, to) are all such ordinary words (each half of "Upper-tier" too), written
// with capitals where the text has them; "and", "of" and the like may join them inside.
bool ordinaryWordsOnly(const std::vector<Segment>& words, std::size_t from, std::size_t to,
                       const platform::NameGazetteer& gazetteer, bool caseless, bool field = false) {
    static const std::unordered_set<std::string_view> joiners = {"and", "of", "for", "on", "the", "&"};
    for (std::size_t k = from; k < to; ++k) {
        const std::string word = comparableWordWithoutPossessive(words[k].text);
        if (k > from && k + 1 < to && joiners.contains(word)) continue;
        if (!caseless && !identifiertext::startsWithUppercase(words[k].text)) return false;
        std::size_t at = 0;
        while (at <= word.size()) {
            const std::size_t hyphen = std::min(word.find('-', at), word.size());
            if (hyphen == at ||
                !ordinaryWordOfTheState(std::string_view(word).substr(at, hyphen - at), gazetteer, caseless, field))
                return false;
            at = hyphen + 1;
        }
    }
    return true;
}

// "the Tenancy Authority", "the Wages Inspectorate", "the Asylum and Appeals Tribunal",
// "Upper-tier Tribunal", "Ministry of Labour", "the Fostering Supplement", "the Tongan Quota": a
// regulator, a bench, a ministry or a scheme of the whole state, named by its kind and ordinary
// words alone (or by the people it is for), is the one the state has and tells nobody where the
// speaker is. A body of its own carries a place or a name of its own ("the Velmar Housing
// Authority", "the Harbour Authority") and stays; so does one said as where somebody works or
// is. Firms and charities name their loans, cover and programmes the same way ("Lantern
// Credit", "the Fresh Roots Programme"), so those kinds are the state's only when somebody is
// under them ("under the Humanitarian Protection").
bool stateBodyOrSchemeOfOrdinaryWords(const std::vector<Segment>& words, std::size_t first, std::size_t last,
                                      const platform::NameGazetteer& gazetteer, bool caseless) {
    static const std::unordered_set<std::string_view> bodies = {"authority", "commission", "inspectorate",
                                                                "ombudsman", "tribunal"};
    static const std::unordered_set<std::string_view> schemes = {"supplement", "quota", "allowance", "scheme",
                                                                 "payment", "subsidy", "rebate", "entry"};
    static const std::unordered_set<std::string_view> schemesUnder = {"protection"};
    // Kinds that stand first and name their field after "of": "Ministry of Labour".
    static const std::unordered_set<std::string_view> leadingKinds = {"ministry", "department"};
    const std::string head = comparableWordWithoutPossessive(words[last].text);
    const bool leadKind = last >= first + 2 && leadingKinds.contains(comparableWord(words[first].text)) &&
                          comparableWord(words[first + 1].text) == "of";
    const auto article = [&](std::size_t k) { return k > 0 && comparableWord(words[k - 1].text) == "the"; };
    const std::size_t opener = article(first) ? first - 1 : first;
    const bool under = opener > 0 && comparableWord(words[opener - 1].text) == "under";
    const bool scheme = schemes.contains(head) || (under && schemesUnder.contains(head));
    if (!leadKind && !scheme && !bodies.contains(head)) return false;
    if (saidAsWorkplace(words, first)) return false;
    // "my lawyer at the …", "the hearing at …": somebody or something at the body is at one office
    // of it, which may tell where.
    if (opener > 0 && comparableWord(words[opener - 1].text) == "at") return false;
    // "Kessmoor Harbour Authority" read as a place and a body: the name just before is the body's.
    if (opener == first && first > 0) {
        const std::string_view previous = words[first - 1].text;
        if (caseless) {
            const auto* entry = gazetteer.findLowercased(comparableWord(previous));
            if (entry != nullptr && (entry->has(platform::NameGazetteer::town) || entry->has(platform::NameGazetteer::region)) &&
                !entry->has(platform::NameGazetteer::commonWord))
                return false;
        } else if (identifiertext::startsWithUppercase(previous) && previous != "I" && first > 1 &&
                   identifiertext::trailingPunctuation(words[first - 2].text).empty() &&
                   identifiertext::trailingPunctuation(previous).empty()) {
            return false;
        }
    }
    // The kind alone after "the" ("the Ombudsman"), or one ordinary word before it after "the"
    // where a caseless reading kept only the kind.
    if (last == first) {
        if (scheme || leadKind) return false;
        if (article(first)) return true;
        return caseless && first > 1 && comparableWord(words[first - 2].text) == "the" &&
               ordinaryWordOfTheState(comparableWord(words[first - 1].text), gazetteer, caseless);
    }
    if (leadKind) return ordinaryWordsOnly(words, first + 2, last + 1, gazetteer, caseless, true);
    return ordinaryWordsOnly(words, first, last, gazetteer, caseless);
}

// "Services Norway", "Immigration New Zealand", "Revenue Peru": the field a state serves
// said before the country's name is that state's own service, which tells nobody where the
// speaker is. Without capitals only the words that cannot end a clause before a country stay
// ("for work canada gave me a visa" names the country).
bool isFieldOfAStateService(std::string_view word, bool caseless) {
    static const std::unordered_set<std::string_view> caselessFields = {"service", "services", "revenue",
                                                                        "statistics", "immigration"};
    static const std::unordered_set<std::string_view> writtenFields = {
        "customs", "border", "transport", "homes", "housing", "passport", "passports", "corrections",
        "employment", "welfare", "tourism", "sport", "heritage", "veterans", "pensions", "health"};
    return caselessFields.contains(word) || (!caseless && writtenFields.contains(word));
}

// Whether words [from, to] name a country, as one word or as a phrase of the lists ("new zealand").
bool wordsNameACountry(const std::vector<Segment>& words, std::size_t from, std::size_t to,
                       const platform::NameGazetteer& gazetteer) {
    if (to < from || to - from > 2) return false;
    std::string phrase;
    for (std::size_t k = from; k <= to; ++k) {
        if (k > from) phrase += ' ';
        phrase += comparableWord(words[k].text);
    }
    const auto* entry = gazetteer.findLowercased(phrase);
    return entry != nullptr && entry->has(platform::NameGazetteer::country);
}

// "Under Ashvara Yojna we got the treatment": "under" opening a sentence or a clause, with no
// title after it, puts what follows as the scheme or rule one is treated or judged under; a
// person one is under is a doctor or a boss and has a title ("under Dr Velk").
bool opensClauseUnder(const std::vector<Segment>& words, std::size_t first, bool caseless) {
    std::size_t under = first;
    if (under > 0 && comparableWord(words[under - 1].text) == "the") --under;
    if (under == 0 || comparableWord(words[under - 1].text) != "under") return false;
    if (isPersonTitle(comparableWord(words[first].text))) return false;
    --under;
    if (under == 0) return true;
    if (caseless) return false;
    const std::string mark = identifiertext::trailingPunctuation(words[under - 1].text);
    return !mark.empty() && mark.find_first_of(",.;:?!") != std::string::npos;
}

// "we applied for Torvell", "she signed up for Medivanta", "I'm not eligible for Kessa": what
// one applies, signs up or qualifies for is a scheme, a benefit or a visa, or a country one
// means to move to, which speakers name as the scheme; nobody applies for a person.
bool afterApplyingFor(const std::vector<Segment>& words, std::size_t first) {
    static const std::unordered_set<std::string_view> verbs = {"applied", "apply", "applying", "applies",
                                                               "eligible", "qualify", "qualified", "qualifies"};
    static const std::unordered_set<std::string_view> signing = {"signed", "sign", "signing", "signs"};
    std::size_t k = first;
    if (k > 0 && comparableWord(words[k - 1].text) == "the") --k;
    if (k < 2 || comparableWord(words[k - 1].text) != "for" || !endsOpen(words[k - 2].text)) return false;
    const std::string verb = comparableWord(words[k - 2].text);
    if (verbs.contains(verb)) return true;
    return verb == "up" && k >= 3 && endsOpen(words[k - 3].text) && signing.contains(comparableWord(words[k - 3].text));
}

// "Velmacare wouldn't cover it", "Orvapharm doesn't fund that", "Kessa covered the surgery":
// cover and funds that a thing is said to give or refuse are an insurer's or a scheme's. A
// person who covers stands in for somebody ("Tavi covered for her") or is owned or titled
// ("my uncle Tavi covered it"), and keeps the name; so the name must open its clause.
bool subjectOfCover(const std::vector<Segment>& words, std::size_t first, std::size_t last) {
    static const std::unordered_set<std::string_view> helpers = {
        "did", "does", "do", "would", "will", "could", "didn't", "doesn't", "don't", "wouldn't", "won't",
        "couldn't", "can't", "never", "only", "just", "still", "also", "not", "fully"};
    static const std::unordered_set<std::string_view> verbs = {"cover", "covers", "covered", "fund", "funds",
                                                               "funded"};
    static const std::unordered_set<std::string_view> objects = {
        "it", "that", "this", "them", "the", "my", "his", "her", "our", "their", "some", "most", "all",
        "everything", "nothing", "half", "part", "any", "anything", "much", "those", "these"};
    // The name opens its clause: a kin word, a role or a title before it makes it somebody's.
    static const std::unordered_set<std::string_view> openers = {
        "and", "but", "so", "then", "because", "'cause", "cause", "said", "says", "told", "reckons", "that",
        "honestly", "um", "uh", "well", "now", "if", "when", "since", "though"};
    if (first > 0 && endsOpen(words[first - 1].text) && !openers.contains(comparableWord(words[first - 1].text)))
        return false;
    std::size_t k = last;
    for (int helper = 0; helper <= 2; ++helper) {
        if (k + 2 >= words.size() || !endsOpen(words[k].text)) return false;
        const std::string next = comparableWord(words[k + 1].text);
        if (verbs.contains(next)) return endsOpen(words[k + 1].text) && objects.contains(comparableWord(words[k + 2].text));
        if (!helpers.contains(next)) return false;
        ++k;
    }
    return false;
}

// "I'm on Velcare", "she was on Dovrin", "they put me on Kessa": what somebody is on, said
// after the person, is a benefit or a medicine; nobody is on a person. A ward or a street
// after it ("on Brindle Ward") and a name ending on a place of the lists keep their reading.
bool whatSomebodyIsOn(const std::vector<Segment>& words, std::size_t first, std::size_t last,
                      const platform::NameGazetteer& gazetteer) {
    static const std::unordered_set<std::string_view> beings = {"i'm", "he's", "she's", "we're", "they're", "you're"};
    static const std::unordered_set<std::string_view> pronouns = {"i", "he", "she", "we", "they", "you"};
    static const std::unordered_set<std::string_view> beVerbs = {"am", "was", "were", "are", "is"};
    static const std::unordered_set<std::string_view> objects = {"me", "him", "her", "them", "us"};
    static const std::unordered_set<std::string_view> putting = {"put", "puts", "got", "get", "kept", "keep",
                                                                 "keeps", "started", "start", "have", "had"};
    static const std::unordered_set<std::string_view> ways = {"ward", "unit", "road", "street", "avenue", "lane",
                                                              "drive", "island", "estate", "farm", "station"};
    std::size_t k = first;
    if (k > 0 && comparableWord(words[k - 1].text) == "the") --k;
    if (k < 2 || comparableWord(words[k - 1].text) != "on" || !endsOpen(words[k - 2].text)) return false;
    const std::string before = comparableWord(words[k - 2].text);
    bool frame = beings.contains(before);
    if (!frame && k >= 3 && endsOpen(words[k - 3].text)) {
        const std::string subject = comparableWord(words[k - 3].text);
        frame = (beVerbs.contains(before) && pronouns.contains(subject)) ||
                (objects.contains(before) && putting.contains(subject));
    }
    if (!frame) return false;
    if (comparableWord(words[last].text).ends_with("'s")) return false;
    if (last + 1 < words.size() && endsOpen(words[last].text) &&
        (ways.contains(comparableWord(words[last + 1].text)) ||
         identifiertext::startsWithUppercase(words[last + 1].text)))
        return false;
    const auto* entry = gazetteer.findLowercased(comparableWord(words[last].text));
    return entry == nullptr || !(entry->has(platform::NameGazetteer::town) || entry->has(platform::NameGazetteer::region) ||
                                 entry->has(platform::NameGazetteer::country));
}

// "the letter from VSRA says", "a receipt from Velcare", "the envelope came from Welfare": a
// single name that papers come from, written as letters or a word of the dictionary and no
// place's or given name of the lists, is the agency or scheme that posts to everyone under it;
// a body of its own is named by more than one word, a person's name is no dictionary word, and
// what a person hands over (a statement, a cheque) stays theirs.
bool senderOfPapers(const std::vector<Segment>& words, std::size_t first, std::size_t last,
                    const platform::NameGazetteer& gazetteer) {
    static const std::unordered_set<std::string_view> papers = {
        "letter", "letters", "envelope", "receipt", "receipts", "notice", "notices"};
    static const std::unordered_set<std::string_view> arriving = {"came", "come", "comes", "arrived"};
    if (last != first || first < 2 || !endsOpen(words[first - 1].text) || !endsOpen(words[first - 2].text)) return false;
    std::string paper = comparableWord(words[first - 2].text);
    if (arriving.contains(paper) && first >= 3 && endsOpen(words[first - 3].text))
        paper = comparableWord(words[first - 3].text);
    if (!papers.contains(paper)) return false;
    const std::string name = comparableWord(words[first].text);
    if (name.ends_with("'s")) return false;
    // Written in capitals it is the agency's letters; otherwise a word of the dictionary.
    const std::string_view raw = words[first].text;
    if (name.size() >= 3 && std::none_of(raw.begin(), raw.end(), [](char c) { return c >= 'a' && c <= 'z'; })) return true;
    const auto* entry = gazetteer.findLowercased(name);
    return entry != nullptr &&
           (entry->has(platform::NameGazetteer::commonWord) || entry->has(platform::NameGazetteer::properNoun)) &&
           !(entry->has(platform::NameGazetteer::town) || entry->has(platform::NameGazetteer::region) ||
             entry->has(platform::NameGazetteer::country) || entry->has(platform::NameGazetteer::personName));
}

bool isListedGivenName(const platform::NameGazetteer::Entry* entry);

// Names read as somebody, a place or a body that the words around them show to be a scheme,
// a benefit or a service of a whole state: a country's service named by its field, a scheme
// one is treated under, applies for, is on or is covered by, and one that papers come from.
// Bodies of one place and persons with titles or owners stay.
void dropSchemesOfTheState(const std::vector<Segment>& words, const DetectionText& text,
                           std::vector<DetectionCandidate>& candidates, bool caseless) {
    const auto kindIndex = [](IdentifierKind kind) {
        return kind == IdentifierKind::person ? 0 : kind == IdentifierKind::place ? 1 : kind == IdentifierKind::organization ? 2 : -1;
    };
    // The words of each candidate the pass reads, and the pieces of each kind by their first and
    // by their last word. The tagger may read one name as pieces side by side ("Ashvara" and
    // "Yojna"): the frame is the whole run's.
    struct Piece {
        std::size_t first, last;
        IdentifierKind kind;
    };
    std::vector<std::pair<std::size_t, std::size_t>> spans(candidates.size());
    std::vector<Piece> byFirst;
    for (std::size_t c = 0; c < candidates.size(); ++c) {
        const auto& candidate = candidates[c];
        if (candidate.rank > 1 || candidate.length == 0 || kindIndex(candidate.kind) < 0) continue;
        spans[c] = {text.wordAt(candidate.start), text.wordAt(candidate.start + candidate.length - 1)};
        byFirst.push_back({spans[c].first, spans[c].second, candidate.kind});
    }
    if (byFirst.empty()) return;
    std::vector<Piece> byLast = byFirst;
    std::sort(byFirst.begin(), byFirst.end(), [](const Piece& a, const Piece& b) { return a.first < b.first; });
    std::sort(byLast.begin(), byLast.end(), [](const Piece& a, const Piece& b) { return a.last < b.last; });
    // The furthest end of a piece of the kind opening at `word`, or the earliest start of one
    // closing there; `none` when there is no such piece.
    constexpr std::size_t none = static_cast<std::size_t>(-1);
    const auto pieceOpeningAt = [&](std::size_t word, IdentifierKind kind) {
        std::size_t end = none;
        auto it = std::lower_bound(byFirst.begin(), byFirst.end(), word,
                                   [](const Piece& piece, std::size_t w) { return piece.first < w; });
        for (; it != byFirst.end() && it->first == word; ++it)
            if (it->kind == kind && (end == none || it->last > end)) end = it->last;
        return end;
    };
    const auto pieceClosingAt = [&](std::size_t word, IdentifierKind kind) {
        std::size_t start = none;
        auto it = std::lower_bound(byLast.begin(), byLast.end(), word,
                                   [](const Piece& piece, std::size_t w) { return piece.last < w; });
        for (; it != byLast.end() && it->last == word; ++it)
            if (it->kind == kind && (start == none || it->first < start)) start = it->first;
        return start;
    };
    std::shared_ptr<const platform::NameGazetteer> gazetteer;
    const auto ofTheState = [&](std::size_t c) {
        const auto& candidate = candidates[c];
        if (candidate.rank > 1 || candidate.length == 0 || kindIndex(candidate.kind) < 0) return false;
        const bool person = candidate.kind == IdentifierKind::person;
        auto [first, last] = spans[c];
        for (std::size_t next; last - first <= 3 && last + 1 < words.size() && endsOpen(words[last].text) &&
                               (next = pieceOpeningAt(last + 1, candidate.kind)) != none;)
            last = next;
        for (std::size_t previous; last - first <= 3 && first > 0 && endsOpen(words[first - 1].text) &&
                                   (previous = pieceClosingAt(first - 1, candidate.kind)) != none;)
            first = previous;
        if (last - first > 3) return false;
        // The word before the run, read once, and the one before an article there.
        const std::string lead = first > 0 ? comparableWord(words[first - 1].text) : std::string();
        const std::string opener = lead == "the" && first > 1 ? comparableWord(words[first - 2].text) : lead;
        // A body named with its kind ("Dorvale College", "the Kelvo Committee") is one place one
        // applies to or one board one serves on.
        const auto endsOnABodysKind = [&] {
            const std::string head = comparableWordWithoutPossessive(words[last].text);
            return isBodyKind(head) || isWorkplaceHead(head) || isPublicBodyOrSchoolEnd(head) ||
                   head == "university" || head == "committee" || head == "board" ||
                   head == "commission";
        };
        if (opener == "for" && afterApplyingFor(words, first)) return !endsOnABodysKind();
        // A given name of the lists opening the run is somebody who pays or leads ("so Lucas
        // covered the rent", "under Sofia the shop grew"), not a scheme.
        const auto opensOnAGivenName = [&] {
            return haveGazetteer(gazetteer) &&
                   isListedGivenName(gazetteer->findLowercased(comparableWordWithoutPossessive(words[first].text)));
        };
        if (person && opener == "under" && opensClauseUnder(words, first, caseless) && !opensOnAGivenName())
            return true;
        if (person && last + 2 < words.size() && endsOpen(words[last].text) && subjectOfCover(words, first, last) &&
            !opensOnAGivenName())
            return true;
        if (!person && opener == "from" && lead == "from" && haveGazetteer(gazetteer) &&
            senderOfPapers(words, first, last, *gazetteer))
            return true;
        if (candidate.kind == IdentifierKind::place) return false;
        if (opener == "on" && haveGazetteer(gazetteer) && whatSomebodyIsOn(words, first, last, *gazetteer))
            return !endsOnABodysKind();
        // The field of the service, inside the name read or just before it. Without capitals the
        // run read may open on the "and" before it.
        if (caseless && last > first + 1 && comparableWord(words[first].text) == "and") ++first;
        const bool fieldInside = last > first && isFieldOfAStateService(comparableWord(words[first].text), caseless) &&
                                 (caseless || identifiertext::startsWithUppercase(words[first].text));
        const bool fieldBefore = !fieldInside && first > 0 && endsOpen(words[first - 1].text) &&
                                 isFieldOfAStateService(lead, caseless) &&
                                 (caseless || identifiertext::startsWithUppercase(words[first - 1].text));
        return (fieldInside || fieldBefore) && haveGazetteer(gazetteer) &&
               wordsNameACountry(words, fieldInside ? first + 1 : first, last, *gazetteer);
    };
    // Decided over the whole list first, since each decision looks at the others.
    std::vector<char> drop(candidates.size(), 0);
    bool any = false;
    for (std::size_t c = 0; c < candidates.size(); ++c) any = (drop[c] = ofTheState(c) ? 1 : 0) || any;
    if (!any) return;
    std::size_t kept = 0;
    for (std::size_t c = 0; c < candidates.size(); ++c)
        if (!drop[c]) candidates[kept++] = candidates[c];
    candidates.resize(kept);
}

// No punctuation at the end of the word; most words end in a letter, which settles it at once.
bool endsOpen(std::string_view word) {
    if (!word.empty()) {
        const auto last = static_cast<unsigned char>(word.back());
        if ((last >= 'a' && last <= 'z') || (last >= 'A' && last <= 'Z') || (last >= '0' && last <= '9')) return true;
    }
    return identifiertext::trailingPunctuation(word).empty();
}

// "police station", "legal aid", "citizens advice": the field a public service serves and the
// unit it keeps or the help it gives, or a court's level and "court". The end of those words
// when they open at `k`, or 0.
std::size_t serviceKindEnd(const std::vector<Segment>& words, std::size_t k) {
    static const std::unordered_set<std::string_view> fields = {"police", "garda", "legal", "health", "fire",
                                                               "ambulance", "medical", "citizens", "housing"};
    static const std::unordered_set<std::string_view> units = {"station", "post", "aid", "advice", "command",
                                                              "division", "department"};
    // The level of a court: "… circuit court", "… magistrate's court".
    static const std::unordered_set<std::string_view> courtLevels = {
        "circuit", "magistrate's", "magistrates", "magistrates'", "crown", "district", "county", "sessions",
        "superior", "high", "family", "federal", "supreme", "juvenile", "parish", "municipal", "civil", "criminal",
        "sharia", "area", "customary"};
    // Without capitals an open word is compared as it stands; most words are no field at all.
    if (k + 1 >= words.size() || (!fields.contains(words[k].text) && !courtLevels.contains(words[k].text))) return 0;
    const std::string& field = words[k].text;
    const std::string unit = comparableWord(words[k + 1].text);
    if ((unit == "court" || unit == "courthouse") && courtLevels.contains(field)) return k + 2;
    if (!fields.contains(field) || !units.contains(unit)) return 0;
    return k + 2;
}

// Without capitals a public service's kind names no body alone ("went to the police station"),
// but it does with words of its own: before it, right after a workplace's or a going's
// preposition ("reported it to harlow cross police station") or as a place read already
// ("[place] police station"); or after it, a place or a body's kind ("legal aid ostmark",
// "legal aid board", "legal aid council of [place]").
void addCaselessBodiesOfService(const std::vector<Segment>& words, const DetectionText& text,
                                std::vector<DetectionCandidate>& candidates) {
    static const std::unordered_set<std::string_view> cues = {"at", "to", "from", "with", "for", "into", "near"};
    // Words that pick out one of many, as an article does ("the nearest police station").
    static const std::unordered_set<std::string_view> picking = {
        "local", "nearest", "nearby", "next", "same", "other", "another", "main", "new", "old", "different", "big",
        "small", "closest", "central"};
    static const std::unordered_set<std::string_view> bodyKinds = {
        "commission", "bureau", "board", "council", "centre", "center", "society", "office", "service", "services",
        "authority", "agency", "trust", "clinic", "network"};
    std::shared_ptr<const platform::NameGazetteer> gazetteer;
    const auto open = [&](std::size_t m) { return endsOpen(words[m].text); };
    // The levels of a court before it ("city civil court", "upper area court") are no words of
    // its own.
    const auto levelOfCourt = [](const Segment& word) {
        return isCourtLevel(comparableWord(word.text)) || word.text == "city" || word.text == "upper";
    };
    const auto covering = [&](std::size_t m) {
        return std::find_if(candidates.begin(), candidates.end(), [&](const DetectionCandidate& candidate) {
            return candidate.length > 0 && candidate.rank <= 1 && text.wordAt(candidate.start) <= m &&
                   m <= text.wordAt(candidate.start + candidate.length - 1);
        });
    };
    const auto nameWord = [&](std::size_t m) {
        const std::string word = comparableWord(words[m].text);
        if (word.empty() || isSmallWord(word) || picking.contains(word) || isOneOfAKindDeterminer(word) ||
            namewords::isNameContextWord(word) || namewords::isNonNameTitle(word) || namewords::isTitleWord(word) ||
            word.ends_with("'s") || !platform::englishOfCreoleFunctionWord(word).empty())
            return false;
        return std::all_of(word.begin(), word.end(),
                           [](char c) { return (c >= 'a' && c <= 'z') || static_cast<unsigned char>(c) >= 0x80; });
    };
    // Who works there or how one reaches it ("the legal aid bloke", "the police hotline") makes
    // no service particular.
    static const std::unordered_set<std::string_view> staffOrLine = {
        "bloke", "blokes", "fella", "fellas", "guy", "guys", "lady", "ladies", "man", "men", "woman", "women",
        "people", "person", "mob", "worker", "workers", "staff", "officer", "officers", "hotline", "helpline",
        "website", "page"};
    // A place the lists hold or a word no list holds: what a service's name is made particular by.
    const auto particular = [&](std::size_t m) {
        const std::string word = comparableWord(words[m].text);
        if (word.size() < 3 || !nameWord(m) || staffOrLine.contains(word)) return false;
        const auto* entry = gazetteer->findLowercased(word);
        using platform::NameGazetteer;
        return entry == nullptr || entry->has(NameGazetteer::region) || entry->has(NameGazetteer::country) ||
               (entry->has(NameGazetteer::town) && !entry->has(NameGazetteer::commonWord));
    };
    std::vector<DetectionCandidate> added;
    for (std::size_t k = 1; k + 1 < words.size(); ++k) {
        const std::size_t end = serviceKindEnd(words, k);
        if (end == 0 || !open(k - 1)) continue;
        if (!haveGazetteer(gazetteer)) return;
        const std::size_t unitEnd = text.wordEnd(end - 1);
        // A place read right before it is the place the service is named for (or read with its
        // field, "[place] garda" before "station").
        const auto field = covering(k);
        const bool fieldInPlace = field != candidates.end() && field->kind == IdentifierKind::place &&
                                  text.wordAt(field->start) < k && text.wordAt(field->start + field->length - 1) == k;
        // A person's name read there names the station after a preposition ("from [name] station").
        const auto named = [&](const DetectionCandidate& read) {
            if (read.kind == IdentifierKind::place) return true;
            const std::size_t from = text.wordAt(read.start);
            return read.kind == IdentifierKind::person && from > 0 && open(from - 1) &&
                   cues.contains(comparableWord(words[from - 1].text));
        };
        if (const auto place = fieldInPlace ? field : covering(k - 1);
            place != candidates.end() && named(*place) &&
            (fieldInPlace || (text.wordAt(place->start + place->length - 1) == k - 1 && field == candidates.end()))) {
            place->length = unitEnd - place->start;
            place->kind = IdentifierKind::organization;
            continue;
        }
        // Its own words between a preposition and the kind, with no article before them.
        std::size_t first = k;
        while (first > 0 && k - first < 3 && open(first - 1) && nameWord(first - 1) &&
               covering(first - 1) == candidates.end())
            --first;
        // A court is also where one is tried or filed "in", and its town's words after an article
        // still name it ("sentenced in velk county circuit court", "at the velk county courthouse").
        const std::string cue = first > 0 ? comparableWord(words[first - 1].text) : std::string();
        const bool court = isCourtWord(comparableWord(words[end - 1].text));
        if (first < k && first > 0 && (cues.contains(cue) || (court && (cue == "in" || cue == "the")))) {
            // One word is enough when no dictionary holds it or the lists hold it as a town,
            // however ordinary ("from [town] garda station").
            const auto* listed = gazetteer->findLowercased(comparableWord(words[first].text));
            const bool levels = court &&
                                std::all_of(words.begin() + static_cast<std::ptrdiff_t>(first),
                                            words.begin() + static_cast<std::ptrdiff_t>(k), levelOfCourt);
            const bool own = !levels && (k - first >= 2 || particular(first) || court ||
                                         (listed != nullptr && listed->has(platform::NameGazetteer::town)));
            if (own) {
                const std::size_t start = text.wordStarts[first];
                added.push_back({start, unitEnd - start, IdentifierKind::organization, 0});
                continue;
            }
        }
        // What makes it particular after it: a body's kind, perhaps "of" a place, or a place.
        if (end >= words.size() || !open(end - 1)) continue;
        std::size_t last = 0;
        const std::string next = comparableWord(words[end].text);
        if (bodyKinds.contains(next)) last = end;
        else if (const auto read = covering(end); read != candidates.end() && isNameKind(read->kind))
            last = text.wordAt(read->start + read->length - 1);
        else if (next != "of" && particular(end))
            last = end;
        std::size_t ofAt = last > 0 ? last + 1 : end;
        if (ofAt + 1 < words.size() && open(ofAt - 1) && comparableWord(words[ofAt].text) == "of") {
            std::size_t place = ofAt + 1;
            if (place + 1 < words.size() && comparableWord(words[place].text) == "the") ++place;
            if (const auto read = covering(place);
                read != candidates.end() && read->kind == IdentifierKind::place && text.wordAt(read->start) == place)
                last = text.wordAt(read->start + read->length - 1);
            else if (particular(place))
                last = place;
            // A place of two words may be read as two ("of north [place]").
            for (auto read = covering(last + 1); last >= place && last + 1 < words.size() && open(last) &&
                                                 read != candidates.end() && read->kind == IdentifierKind::place;
                 read = covering(last + 1))
                last = std::max(last + 1, text.wordAt(read->start + read->length - 1));
        }
        if (last == 0) continue;
        // "in city civil court [place]", "at the upper area court [place]": a court's other levels
        // before it belong to the court named for the place.
        std::size_t from = k;
        if (comparableWord(words[end - 1].text) == "court")
            while (from > 0 && k - from < 2 && open(from - 1) && covering(from - 1) == candidates.end() &&
                   levelOfCourt(words[from - 1]))
                --from;
        // A name read over the words after the kind ("aid [place]" as a person's) gives way.
        int rank = 0;
        for (auto& candidate : candidates)
            if (candidate.length > 0 && candidate.rank <= 1 && text.wordAt(candidate.start) >= k &&
                text.wordAt(candidate.start) <= last && isNameKind(candidate.kind))
                rank = std::max(rank, candidate.rank);
        const std::size_t start = text.wordStarts[from];
        added.push_back({start, text.wordEnd(last) - start, IdentifierKind::organization, rank});
        k = last;
    }
    candidates.insert(candidates.end(), added.begin(), added.end());
}

// A body's branch "in" a place right after word `w`: "the [shop] in [town]", "[name]'s in [town]".
bool branchInPlaceAfter(const std::vector<Segment>& words, const DetectionText& text,
                        const std::vector<DetectionCandidate>& candidates, std::size_t w) {
    return w + 2 < words.size() && endsOpen(words[w].text) && comparableWord(words[w + 1].text) == "in" &&
           std::any_of(candidates.begin(), candidates.end(), [&](const DetectionCandidate& candidate) {
               return candidate.kind == IdentifierKind::place && candidate.length > 0 &&
                      text.wordAt(candidate.start) == w + 2;
           });
}

// "got a job at the [Shop] in [town]", "worked at the [shop] up the street": one word after
// "the" and a preposition of where one goes or works, which no dictionary holds, read as a
// person's name, is a shop or a service of a chain (a person is never said with "the"). With
// capitals a word nobody read is one too when its branch "in" a place follows it, opening the
// text as well. A family said with "the" is a surname's plural ("to the [name]s"), so that
// shape must have its branch.
void addBranchesOfChains(const std::vector<Segment>& words, const DetectionText& text,
                         std::vector<DetectionCandidate>& candidates, bool caseless) {
    static const std::unordered_set<std::string_view> cues = {"at", "to", "near", "by", "into", "outside",
                                                             "opposite", "behind", "from"};
    static const std::unordered_set<std::string_view> ways = {"across", "round", "around", "opposite", "next"};
    std::shared_ptr<const platform::NameGazetteer> gazetteer;
    const auto open = [&](std::size_t m) { return endsOpen(words[m].text); };
    for (std::size_t w = 1; w < words.size(); ++w) {
        // "The [Shop] in [town] has …": opening the text, only with its branch.
        const bool opening = w == 1 && !caseless;
        if ((words[w - 1].text != "the" && words[w - 1].text != "The") ||
            (!opening && (w < 2 || !open(w - 2) || !cues.contains(comparableWord(words[w - 2].text)))))
            continue;
        const std::string word = comparableWord(words[w].text);
        if (word.size() < 3 || !std::all_of(word.begin(), word.end(), [&](char c) {
                return (c >= 'a' && c <= 'z') || (c == '-' && !caseless) || static_cast<unsigned char>(c) >= 0x80;
            }))
            continue;
        if (!caseless && !identifiertext::startsWithUppercase(words[w].text)) continue;
        DetectionCandidate* person = nullptr;
        bool taken = false;
        for (auto& candidate : candidates) {
            if (candidate.length == 0) continue;
            const std::size_t first = text.wordAt(candidate.start);
            const std::size_t last = text.wordAt(candidate.start + candidate.length - 1);
            if (first > w || last < w) continue;
            if (candidate.kind == IdentifierKind::person && first == w && last == w && candidate.rank <= 1) person = &candidate;
            else taken = true;
        }
        if (taken) continue;
        if (!haveGazetteer(gazetteer)) return;
        using platform::NameGazetteer;
        const auto* entry = gazetteer->findLowercased(word);
        if (entry != nullptr && entry->has(NameGazetteer::commonWord)) continue;
        const bool branch = branchInPlaceAfter(words, text, candidates, w);
        // Without capitals only a word read as a person's: a language's own word for a kind of
        // place ("the [word] in [town]") is as foreign to the dictionary as a chain's name.
        if (!branch && opening) continue;
        if (!branch || (caseless && person == nullptr)) {
            if (word.ends_with("s")) {
                const auto* stem = gazetteer->findLowercased(std::string_view(word).substr(0, word.size() - 1));
                if (stem != nullptr && stem->has(NameGazetteer::personName)) continue;
            }
            if (person == nullptr) continue;
            const std::string next = w + 1 < words.size() ? comparableWord(words[w + 1].text) : std::string();
            if (open(w) && w + 1 < words.size() && !isSmallWord(next) && !ways.contains(next)) continue;
        }
        if (person != nullptr) {
            person->kind = IdentifierKind::organization;
            continue;
        }
        const std::size_t start = text.wordStarts[w];
        candidates.push_back({start, text.wordEnd(w) - start, IdentifierKind::organization, 0});
    }
}

// "at the [shop] in [town]", "works at [firm] in [town]": where a body's branch is "in" is a
// place, though the tagger read its one word as a person's.
void placeBranchesOfBodies(const std::vector<Segment>& words, const DetectionText& text,
                           std::vector<DetectionCandidate>& candidates) {
    for (std::size_t b = 0; b < candidates.size(); ++b) {
        const DetectionCandidate& body = candidates[b];
        if (body.kind != IdentifierKind::organization || body.length == 0 || body.rank > 1) continue;
        const std::size_t last = text.wordAt(body.start + body.length - 1);
        if (last + 2 >= words.size() || !endsOpen(words[last].text) ||
            comparableWord(words[last + 1].text) != "in" ||
            !endsOpen(words[last + 1].text))
            continue;
        const std::size_t where = text.wordStarts[last + 2];
        if (comparableWord(words[last + 2].text).ends_with("'s")) continue;
        for (auto& candidate : candidates)
            if (candidate.kind == IdentifierKind::person && candidate.rank <= 1 && candidate.start == where &&
                candidate.length > 0 && text.wordAt(candidate.start + candidate.length - 1) == last + 2)
                candidate.kind = IdentifierKind::place;
    }
}

// "a pint in [Name]'s after work", "barred from [Name]'s in [town]": a possessive one is inside
// or goes into, with no thing of the owner's after it ("in [name]'s car"), is the premises
// called after the owner: a pub or a shop. "at" and "from" say as well where someone lives, so
// they take it only with its branch "in" a place after it.
void addPossessivePremises(const std::vector<Segment>& words, const DetectionText& text,
                           std::vector<DetectionCandidate>& candidates) {
    static const std::unordered_set<std::string_view> inside = {"in", "into", "inside"};
    static const std::unordered_set<std::string_view> atOrFrom = {"at", "from", "outside", "near", "opposite"};
    const auto open = [&](std::size_t m) { return endsOpen(words[m].text); };
    for (auto& candidate : candidates) {
        if (candidate.kind != IdentifierKind::person || candidate.rank > 1 || candidate.length == 0) continue;
        const std::size_t w = text.wordAt(candidate.start);
        if (w == 0 || words[w].text.find("'s") == std::string::npos ||
            text.wordAt(candidate.start + candidate.length - 1) != w || !open(w - 1))
            continue;
        const std::string word = comparableWord(words[w].text);
        if (word.size() < 5 || !word.ends_with("'s")) continue;
        const std::string cue = comparableWord(words[w - 1].text);
        const bool branch = branchInPlaceAfter(words, text, candidates, w);
        if (atOrFrom.contains(cue) ? !branch : !inside.contains(cue)) continue;
        if (!branch && open(w) && w + 1 < words.size()) {
            const std::string next = comparableWord(words[w + 1].text);
            if (!isSmallWord(next) && !(next.size() > 4 && next.ends_with("ing"))) continue;
        }
        candidate.kind = IdentifierKind::organization;
    }
}

// "… Hospital for Children", "… Public Defender for [county]": a body's name may go on with
// "for" and whom it serves (a group of people, not a thing: "the clinic for my bloods") or,
// for a public office, the territory it serves, a place read already.
void takeWhomServedIntoBodies(const std::vector<Segment>& words, const DetectionText& text,
                              std::vector<DetectionCandidate>& candidates) {
    static const std::unordered_set<std::string_view> served = {
        "children", "women", "girls", "boys", "refugees", "veterans", "seniors", "families", "survivors",
        "youth", "mothers", "newcomers", "migrants", "immigrants", "elderly", "blind", "deaf", "disabled"};
    static const std::unordered_set<std::string_view> offices = {
        "defender", "commission", "commissioner", "office", "council", "board", "authority", "ombudsman", "tribunal"};
    const auto open = [&](std::size_t m) { return endsOpen(words[m].text); };
    for (std::size_t c = 0; c < candidates.size(); ++c) {
        DetectionCandidate& body = candidates[c];
        if (body.kind != IdentifierKind::organization || body.rank > 1 || body.length == 0) continue;
        const std::size_t last = text.wordAt(body.start + body.length - 1);
        if (last + 2 >= words.size() || !open(last) || !open(last + 1) ||
            comparableWord(words[last + 1].text) != "for")
            continue;
        const std::string head = comparableWord(words[last].text);
        std::size_t m = last + 2;
        std::size_t end = 0;
        if (isWorkplaceHead(head) || isBodyKind(head)) {
            if (m + 1 < words.size() && open(m) &&
                (comparableWord(words[m].text) == "the" || comparableWord(words[m].text) == "sick"))
                ++m;
            if (served.contains(comparableWord(words[m].text))) end = m;
        }
        if (end == 0 && offices.contains(head)) {
            const std::size_t at = text.wordStarts[m];
            for (const auto& other : candidates)
                if (other.kind == IdentifierKind::place && other.length > 0 && other.start == at)
                    end = std::max(end, text.wordAt(other.start + other.length - 1));
        }
        if (end == 0) continue;
        body.length = text.wordEnd(end) - body.start;
    }
}

// "we settled in [town]", "moved from [town] to [town]", "we reached [town]": where one moves,
// lives or was born is a place, though the tagger read the town's name as a person's (many
// towns are surnames too). Only a name the lists hold as a town or region is taken, and not
// after "born to" (one's parents).
void placeWhereOneLives(const std::vector<Segment>& words, const DetectionText& text,
                        std::vector<DetectionCandidate>& candidates) {
    static const std::unordered_set<std::string_view> living = {
        "moved", "move", "moving", "moves", "settled", "settle", "live", "lived", "lives", "living", "stayed",
        "stay", "staying", "stays", "born", "raised", "landed", "relocated", "shifted", "based", "grew", "ended"};
    static const std::unordered_set<std::string_view> prepositions = {"in", "to", "from", "near", "outside"};
    const auto open = [&](std::size_t m) { return endsOpen(words[m].text); };
    const auto placeAt = [&](std::size_t m) {
        const std::size_t at = text.wordStarts[m];
        return std::any_of(candidates.begin(), candidates.end(), [&](const DetectionCandidate& other) {
            return other.kind == IdentifierKind::place && other.length > 0 && other.start == at;
        });
    };
    std::shared_ptr<const platform::NameGazetteer> gazetteer;
    for (auto& candidate : candidates) {
        if (candidate.kind != IdentifierKind::person || candidate.rank > 1 || candidate.length == 0) continue;
        const std::size_t first = text.wordAt(candidate.start);
        if (first < 2 || !open(first - 1) || !open(first - 2)) continue;
        const std::string before = comparableWord(words[first - 1].text);
        bool where = false;
        if (before == "reached") {
            where = true;
        } else if (prepositions.contains(before)) {
            std::size_t v = first - 2;
            std::string verb = comparableWord(words[v].text);
            if (verb == "up" && v > 0 && open(v - 1)) verb = comparableWord(words[--v].text);
            where = living.contains(verb) && !(verb == "born" && before == "to");
            // "from [place] to [name]": the second stop of a move.
            if (!where && before == "to" && first >= 3) {
                for (std::size_t m = first - 2; m > 0 && first - m <= 3 && !where; --m)
                    where = comparableWord(words[m - 1].text) == "from" && placeAt(m);
            }
        }
        if (!where) continue;
        if (!haveGazetteer(gazetteer)) return;
        std::string name;
        const std::size_t last = text.wordAt(candidate.start + candidate.length - 1);
        for (std::size_t m = first; m <= last; ++m) {
            if (m > first) name += ' ';
            name += comparableWord(words[m].text);
        }
        using platform::NameGazetteer;
        const auto* entry = gazetteer->findLowercased(name);
        if (entry == nullptr || !(entry->has(NameGazetteer::town) || entry->has(NameGazetteer::region))) continue;
        candidate.kind = IdentifierKind::place;
    }
}

// "born at [place] maternity", "works at [place] container terminal", "the case is at [place]
// hall of justice": a building that houses one body, after the place or the name it is named
// for, is that body; without capitals the name was read alone.
void takePremisesIntoPlaceNames(const std::vector<Segment>& words, const DetectionText& text,
                                std::vector<DetectionCandidate>& candidates) {
    static const std::unordered_set<std::string_view> premises = {
        "maternity", "terminal", "dispensary", "hotel", "motel", "infirmary", "hospice", "barracks", "women's"};
    const auto open = [&](std::size_t m) { return endsOpen(words[m].text); };
    for (auto& candidate : candidates) {
        if ((candidate.kind != IdentifierKind::place && candidate.kind != IdentifierKind::organization) ||
            candidate.rank > 1 || candidate.length == 0)
            continue;
        const std::size_t last = text.wordAt(candidate.start + candidate.length - 1);
        if (last + 1 >= words.size() || !open(last)) continue;
        std::size_t end = last + 1;
        std::string word = comparableWord(words[end].text);
        // "… container terminal": one word of what it holds before the building.
        if (!premises.contains(word) && end + 1 < words.size() && open(end) && !isSmallWord(word) &&
            comparableWord(words[end + 1].text) == "terminal")
            word = comparableWord(words[++end].text);
        if (word == "hall" && end + 2 < words.size() && open(end) && open(end + 1) &&
            comparableWord(words[end + 1].text) == "of" && comparableWord(words[end + 2].text) == "justice") {
            end += 2;
        } else if (!premises.contains(word)) {
            continue;
        }
        candidate.length = text.wordEnd(end) - candidate.start;
        candidate.kind = IdentifierKind::organization;
    }
}

// Without capitals a town the tagger does not know stands where only a place can: the second
// stop of a move ("from [place] to [word]"), what a place is set against ("in [place] not
// [word]"), or where one was born or lives ("born … in [word]", "settled in [word]"). A word no
// dictionary holds there is that place; countries are left to their own reading.
void addCaselessPlacesOfMoves(const std::vector<Segment>& words, const DetectionText& text,
                              std::vector<DetectionCandidate>& candidates) {
    static const std::unordered_set<std::string_view> living = {
        "born", "lived", "living", "settled", "raised", "moved", "shifted", "relocated", "grew"};
    const auto open = [&](std::size_t m) { return endsOpen(words[m].text); };
    const auto endingAt = [&](std::size_t m, IdentifierKind kind) -> const DetectionCandidate* {
        for (const auto& other : candidates)
            if (other.kind == kind && other.length > 0 && text.wordAt(other.start + other.length - 1) == m) return &other;
        return nullptr;
    };
    const auto placeEndingAt = [&](std::size_t m) { return endingAt(m, IdentifierKind::place); };
    const auto covered = [&](std::size_t m) {
        return std::any_of(candidates.begin(), candidates.end(), [&](const DetectionCandidate& other) {
            return other.length > 0 && text.wordAt(other.start) <= m &&
                   m <= text.wordAt(other.start + other.length - 1);
        });
    };
    std::shared_ptr<const platform::NameGazetteer> gazetteer;
    const auto unknown = [&](const std::string& word) {
        using platform::NameGazetteer;
        std::size_t from = 0;
        bool own = false;
        // "ike-varo" is a town's, "ninety-one" a number's: some piece must be no word of its own.
        while (from <= word.size() && !own) {
            const std::size_t dash = std::min(word.find('-', from), word.size());
            const auto* entry = gazetteer->findLowercased(std::string_view(word).substr(from, dash - from));
            own = entry == nullptr || (!entry->has(NameGazetteer::commonWord) && !entry->has(NameGazetteer::country) &&
                                       !entry->has(NameGazetteer::people));
            from = dash + 1;
        }
        return own;
    };
    std::vector<DetectionCandidate> added;
    for (std::size_t w = 2; w < words.size(); ++w) {
        // The text has no capitals: the preposition is compared as it stands.
        const std::string& before = words[w - 1].text;
        if ((before != "to" && before != "not" && before != "in") || !open(w - 2)) continue;
        // The word first, which most often settles it: a dictionary's word is no town here.
        const std::string word = comparableWord(words[w].text);
        if (word.size() < 4 || isSmallWord(word) || !std::all_of(word.begin(), word.end(), [](char c) {
                return (c >= 'a' && c <= 'z') || c == '-' || static_cast<unsigned char>(c) >= 0x80;
            }))
            continue;
        if (!haveGazetteer(gazetteer)) return;
        if (!unknown(word) || covered(w)) continue;
        bool where = false;
        if (before == "to" || before == "not") {
            // "from [place] to …", "in [place] not …", with up to three words between.
            for (std::size_t gap = 0; gap < 4 && !where && w >= gap + 3; ++gap) {
                const DetectionCandidate* place = placeEndingAt(w - 2 - gap);
                if (place == nullptr) continue;
                const std::size_t f = text.wordAt(place->start);
                where = f > 0 && comparableWord(words[f - 1].text) == (before == "to" ? "from" : "in");
            }
        } else if (before == "in") {
            std::size_t v = w - 2;
            // "born [date] in …"
            if (const auto* date = endingAt(v, IdentifierKind::dateOfBirth); date != nullptr && text.wordAt(date->start) > 0)
                v = text.wordAt(date->start) - 1;
            std::string verb = comparableWord(words[v].text);
            if (verb == "up" && v > 0) verb = comparableWord(words[v - 1].text);
            where = living.contains(verb);
        }
        if (!where) continue;
        const std::size_t start = text.wordStarts[w];
        added.push_back({start, text.wordEnd(w) - start, IdentifierKind::place, 0});
    }
    candidates.insert(candidates.end(), added.begin(), added.end());
}

// "she works at [Name]", "a job at [Name Name]", "I'm a patient at [Name]": where one works
// or is treated is a workplace, though it is called after somebody; nobody works "at" a person.
// A possessive ("works at [name]'s") is somebody's place and stays theirs.
void readWorkplacesNamedAfterPeople(const std::vector<Segment>& words, const DetectionText& text,
                                    std::vector<DetectionCandidate>& candidates) {
    static const std::unordered_set<std::string_view> working = {
        "work", "works", "worked", "working", "job", "jobs", "employed", "shifts", "patient", "treated",
        "volunteer", "volunteers", "volunteered"};
    for (auto& candidate : candidates) {
        if (candidate.kind != IdentifierKind::person || candidate.rank > 1 || candidate.length == 0) continue;
        const std::size_t first = text.wordAt(candidate.start);
        const std::size_t last = text.wordAt(candidate.start + candidate.length - 1);
        if (first < 2 || words[first - 1].text != "at" || !endsOpen(words[first - 2].text) ||
            !working.contains(comparableWord(words[first - 2].text)) ||
            comparableWord(words[last].text).ends_with("'s"))
            continue;
        candidate.kind = IdentifierKind::organization;
        // The tagger reads a name word by word: the words that run on are the workplace's too.
        for (std::size_t end = last; end + 1 < words.size() && endsOpen(words[end].text);) {
            const std::size_t next = text.wordStarts[end + 1];
            const auto more = std::find_if(candidates.begin(), candidates.end(), [&](const DetectionCandidate& other) {
                return other.kind == IdentifierKind::person && other.rank <= 1 && other.length > 0 && other.start == next;
            });
            if (more == candidates.end()) break;
            more->kind = IdentifierKind::organization;
            end = text.wordAt(more->start + more->length - 1);
            candidate.length = text.wordEnd(end) - candidate.start;
        }
    }
}

void coverWithBody(const DetectionText& text, std::vector<DetectionCandidate>& candidates, std::size_t first,
                   std::size_t last);
bool capitalisedAt(const std::vector<Segment>& words, std::size_t m);

bool isHouseOfWorshipKind(std::string_view word);
bool wordNamesNoBody(const std::vector<Segment>& words, std::size_t w,
                     std::shared_ptr<const platform::NameGazetteer>& gazetteer);

// Without capitals "we rushed him to vkh velmo in tarrowby", "my bloods were done at velmo diagnostics
// in tarrowby", "the people from tenants for housing justice in tarrowby": the words between where
// one goes, is or comes from and the town read after "in" or "near" are the body that has its
// branch there, when a word of them is no dictionary's or when two or more ordinary words name
// it. The place one is at without an article ("at home", "at work"), whatever follows "the", an
// ordinary word alone and words of kin or titles before a person name no body; after "to" a verb
// may stand ("to stay in …"), so there a word of its own is needed.
void addCaselessBodiesBeforeTheirTowns(const std::vector<Segment>& words, const DetectionText& text,
                                       std::vector<DetectionCandidate>& candidates) {
    static const std::unordered_set<std::string_view> cues = {
        "at", "to", "from", "through", "joined", "approached", "attended", "attends", "attend", "attending", "into",
        "onto"};
    static const std::unordered_set<std::string_view> bare = {
        "home", "work", "school", "church", "uni", "university", "college", "hospital", "court", "prison", "jail",
        "sea", "camp", "night", "first", "last", "least", "times", "lunch", "dinner", "breakfast", "class", "bed",
        "war", "peace", "rest", "risk", "once", "length", "heart", "large", "mass", "prayers", "market", "town",
        "christmas", "easter", "weekends", "weekend", "dawn", "dusk", "noon", "midnight", "sunrise", "sunset"};
    static const std::unordered_set<std::string_view> joints = {"of", "the", "and", "for", "&"};
    // Words that pick one of many, say where about or speak of the saying, which no name holds.
    static const std::unordered_set<std::string_view> breaks = {
        "one", "some", "across", "behind", "beside", "around", "round", "outside", "inside", "past", "along",
        "even", "just", "only", "also", "still", "again", "back", "away", "straight", "right", "em", "erm", "eh",
        // and the words of kin and company said before a person's name
        "brother", "sister", "cousin", "uncle", "aunt", "aunty", "auntie", "mum", "mom", "mother", "dad", "father",
        "son", "daughter", "wife", "husband", "nephew", "niece", "grandma", "grandpa", "granny", "nana", "friend",
        "boyfriend", "girlfriend", "neighbour", "neighbor", "sponsor", "landlord", "landlady", "boss"};
    std::shared_ptr<const platform::NameGazetteer> gazetteer;
    if (!haveGazetteer(gazetteer)) return;
    const std::size_t count = words.size();
    std::vector<char> read(count, 0);
    for (const auto& candidate : candidates) {
        if (candidate.length == 0) continue;
        for (std::size_t k = text.wordAt(candidate.start); k <= text.wordAt(candidate.start + candidate.length - 1) && k < count; ++k)
            read[k] = 1;
    }
    std::vector<std::pair<std::size_t, std::size_t>> bodies;
    for (const auto& candidate : candidates) {
        if (candidate.kind != IdentifierKind::place || candidate.rank > 1 || candidate.length == 0) continue;
        const std::size_t p = text.wordAt(candidate.start);
        if (p < 3) continue;
        const std::string preposition = comparableWord(words[p - 1].text);
        if (preposition != "in" && preposition != "near") continue;
        const std::size_t last = p - 2;
        // The nearest word of going, being at or coming from, four words back at most.
        std::size_t first = count;
        std::size_t cue = count;
        for (std::size_t length = 1; length <= 4 && length <= last; ++length) {
            const std::size_t m = last + 1 - length;
            if (read[m]) break;
            const std::string word = comparableWord(words[m].text);
            // A title or a word of kin says a person follows ("at aunty velma in …").
            if (word.ends_with("'s") || namewords::isHesitation(word) || isPossessivePronoun(word) ||
                breaks.contains(word) || isPersonTitle(word) ||
                (!joints.contains(word) && (namewords::isNonNameWord(word) || namewords::isNameContextWord(word))))
                break;
            if (isSmallWord(word) && !joints.contains(word)) break;
            // "the" opens the run or follows "of" or "for" inside it ("… of the Hunter").
            if (word == "the" && m > 0) {
                const std::string before = comparableWord(words[m - 1].text);
                if (!cues.contains(before) && before != "of" && before != "for") break;
            }
            if (m == 0 || !cues.contains(comparableWord(words[m - 1].text))) continue;
            first = m;
            cue = m - 1;
            break;
        }
        // After "the" a word of its own is as often the kind of a place ("at the marae in …").
        if (first == count || comparableWord(words[first].text) == "the") continue;
        const std::size_t own = first;
        if (joints.contains(comparableWord(words[own].text)) || joints.contains(comparableWord(words[last].text)))
            continue;
        bool uncommon = false;
        bool joined = false;
        std::size_t ordinary = 0;
        for (std::size_t m = own; m <= last; ++m) {
            const std::string word = comparableWord(words[m].text);
            joined = joined || word == "and" || word == "&";
            if (joints.contains(word)) continue;
            if (word.empty() || (word[0] >= '0' && word[0] <= '9')) {
                uncommon = false;
                ordinary = 0;
                break;
            }
            if (gazetteer->findLowercased(word) == nullptr)
                uncommon = true;
            else
                ++ordinary;
        }
        const std::string head = comparableWord(words[last].text);
        // "the velkor family in …", "the tarrow lot in …": a name with a word for its people is
        // those people.
        static const std::unordered_set<std::string_view> people = {"family", "families", "household", "clan",
                                                                    "people", "folks", "lot", "mob", "crew", "gang"};
        if (people.contains(head)) continue;
        const bool kind = isBodyKind(head) || isHouseOfWorshipKind(head);
        const auto going = [](std::string_view word) {
            return word == "to" || word == "from" || word == "into" || word == "onto" || word == "through";
        };
        // Words ending on a word for a gathering or a course are one held there, not a body ("at
        // youth group in …", "from bible study in …", "at summer camp in …").
        static const std::unordered_set<std::string_view> gatherings = {
            "group", "groups", "study", "studies", "camp", "class", "classes", "lessons", "course", "training",
            "session", "sessions", "meeting", "meetings", "practice", "practise", "rehearsal", "rehearsals", "drills"};
        // After a word of going one unread word may be the person gone to ("sent it to tovi in …").
        bool body = false;
        if (!bare.contains(comparableWord(words[own].text)) && !gatherings.contains(head))
            body = (uncommon && (last > own || !going(comparableWord(words[cue].text)))) ||
                   (ordinary >= 2 && comparableWord(words[cue].text) != "to" && !kind && !head.ends_with("ing"));
        // "to velma and tovi in …": two names joined are two people; a body joins more words.
        std::size_t ownWords = 0;
        for (std::size_t m = own; m <= last; ++m) ownWords += joints.contains(comparableWord(words[m].text)) ? 0 : 1;
        if (joined && ownWords < 3) body = false;
        if (body) bodies.emplace_back(own, last);
    }
    for (const auto& [first, last] : bodies) coverWithBody(text, candidates, first, last);
}

// "taken to Sir Orvel Dannick", "her tonsils out at Lady Varrow": a name with a title of
// nobility before it, where somebody is taken to or is at, is the hospital or school called
// after that person. One hears "from" a titled person and goes "to" one for a blessing, so
// only being taken there counts; and "at Lady Varrow's house" is at the person's own house.
void readBodiesNamedAfterNobility(const std::vector<Segment>& words, const DetectionText& text,
                                  std::vector<DetectionCandidate>& candidates, bool caseless) {
    static const std::unordered_set<std::string_view> nobility = {"sir", "lady", "dame", "queen", "king",
                                                                  "prince", "princess"};
    static const std::unordered_set<std::string_view> taking = {
        "took", "take", "taken", "taking", "rushed", "transferred", "admitted", "referred", "brought"};
    static const std::unordered_set<std::string_view> taken = {"her", "him", "me", "us", "them", "you"};
    std::shared_ptr<const platform::NameGazetteer> gazetteer;
    std::vector<std::pair<std::size_t, std::size_t>> bodies;
    for (const auto& candidate : candidates) {
        if (candidate.kind != IdentifierKind::person || candidate.rank > 1 || candidate.length == 0) continue;
        const std::size_t first = text.wordAt(candidate.start);
        if (first < 2) continue;
        const std::size_t title = first - 1;
        const std::string_view written = words[title].text;
        if (written.size() < 3 || written.size() > 8 || !endsOpen(written) ||
            (!caseless && !identifiertext::startsWithUppercase(written)) ||
            !nobility.contains(comparableWord(written)))
            continue;
        std::size_t c = title - 1;
        if (c > 0 && comparableWord(words[c].text) == "the" && endsOpen(words[c - 1].text)) --c;
        if (!endsOpen(words[c].text)) continue;
        const std::string cue = comparableWord(words[c].text);
        // "took her to …", "went straight to …": somebody is taken or goes there.
        std::size_t v = c;
        if (v > 0 && taken.contains(comparableWord(words[v - 1].text))) --v;
        if (v > 0 && !endsOpen(words[v - 1].text)) v = 0;
        const bool going = cue == "to" && v > 0 && taking.contains(comparableWord(words[v - 1].text));
        if (cue != "at" && cue != "into" && !going) continue;
        // The tagger may read the name word by word: the names that run on are the body's too,
        // and with capitals a surname no dictionary holds.
        std::size_t last = text.wordAt(candidate.start + candidate.length - 1);
        for (bool more = true; more && last + 1 < words.size() && endsOpen(words[last].text);) {
            const std::string next = comparableWord(words[last + 1].text);
            more = !caseless && capitalisedAt(words, last + 1) && next.size() >= 3 && !isSmallWord(next) &&
                   !isCommonWord(next, gazetteer);
            if (more) {
                ++last;
                continue;
            }
            for (const auto& other : candidates)
                if (other.kind == IdentifierKind::person && other.rank <= 1 && other.length > 0 &&
                    other.start == text.wordStarts[last + 1]) {
                    last = text.wordAt(other.start + other.length - 1);
                    more = true;
                    break;
                }
        }
        // "at Queen Velu's funeral": what the person owns is named after the name.
        const std::string_view end = words[last].text;
        if ((end.ends_with("'s") || end.ends_with("\u2019s")) && last + 1 < words.size() && endsOpen(end) &&
            !isSmallWord(comparableWord(words[last + 1].text)))
            continue;
        bodies.emplace_back(title, last);
    }
    for (const auto& [first, last] : bodies) coverWithBody(text, candidates, first, last);
}

// Whether a word, as written, opens on the letter `lower` (either case): a cheap look before the
// word is compared whole.
bool opensOn(std::string_view word, char lower) {
    return !word.empty() && (word[0] == lower || word[0] == lower - ('a' - 'A'));
}

// Gives words [first, last] to one organisation: the names read inside them are its words.
void coverWithBody(const DetectionText& text, std::vector<DetectionCandidate>& candidates, std::size_t first,
                   std::size_t last) {
    const std::size_t from = text.wordStarts[first];
    const std::size_t to = text.wordEnd(last);
    std::erase_if(candidates, [&](const DetectionCandidate& candidate) {
        return isNameKind(candidate.kind) && candidate.rank <= 1 && candidate.length > 0 && candidate.start >= from &&
               candidate.start + candidate.length <= to;
    });
    candidates.push_back({from, to - from, IdentifierKind::organization, 1});
}

// "Masjid e Tarvel", "Gurdwara Velan Singh Sahib", "Iglesia de la Luz Velarde", "Our Lady of the
// Tarrow", "All Saints' Kelvary": with capitals a house of worship named by its kind or its
// patron first goes on over the capitalised words after it and the small words that join them,
// which the tagger reads as people or places. A feast said so ("the fast of Our Lady of …") is a
// day, not a parish.
bool isHouseOfWorshipKind(std::string_view word) {
    static const std::unordered_set<std::string_view> kinds = {"masjid", "gurdwara", "iglesia", "mandir",
                                                              "igreja", "église", "eglise"};
    return kinds.contains(word);
}

bool opensHouseOfWorship(const std::vector<Segment>& words, std::size_t k) {
    const std::string word = comparableWord(words[k].text);
    if (isHouseOfWorshipKind(word)) return true;
    if (k + 1 >= words.size()) return false;
    const std::string next = comparableWord(words[k + 1].text);
    return (word == "our" && next == "lady") || (word == "all" && (next == "saints'" || next == "saints"));
}

void addHousesOfWorshipNamedFirst(const std::vector<Segment>& words, const DetectionText& text,
                                  std::vector<DetectionCandidate>& candidates) {
    static const std::unordered_set<std::string_view> joining = {
        "e", "de", "del", "la", "las", "los", "el", "of", "the", "bin", "al", "y", "da", "do", "dos", "das", "di", "du"};
    static const std::unordered_set<std::string_view> days = {"day", "day's", "eve", "night"};
    // "as-Tarvel", "al-Kelvari": an article joined to a name by a hyphen keeps the name's capital.
    const auto capital = [&](std::size_t m) {
        if (m >= words.size() || words[m].text.size() < 2) return false;
        const std::string_view word = words[m].text;
        const std::size_t hyphen = word.find('-');
        return identifiertext::startsWithUppercase(word) ||
               (hyphen > 0 && hyphen <= 3 && hyphen + 1 < word.size() &&
                identifiertext::startsWithUppercase(word.substr(hyphen + 1)));
    };
    for (std::size_t k = 0; k + 1 < words.size(); ++k) {
        const std::string_view written = words[k].text;
        // Only the words that open a house of worship's name are compared whole.
        if (written.size() < 3 || written[0] < 'A' || (written[0] > 'Z' && static_cast<unsigned char>(written[0]) < 0x80))
            continue;
        const char second = static_cast<char>(written[1] | 0x20);
        if (!((written[0] == 'M' && second == 'a') || (written[0] == 'G' && second == 'u') ||
              (written[0] == 'I' && second == 'g') || (written[0] == 'O' && second == 'u') ||
              (written[0] == 'A' && second == 'l') || (written[0] == 'E' && second == 'g') ||
              static_cast<unsigned char>(written[0]) >= 0x80))
            continue;
        if (!identifiertext::startsWithUppercase(written) || !endsOpen(written)) continue;
        const std::string word = comparableWord(written);
        std::size_t name = 0;
        if (isHouseOfWorshipKind(word)) {
            name = k + 1;
        } else if (word == "our" && k + 3 < words.size() && capital(k + 1) && comparableWord(words[k + 1].text) == "lady" &&
                   endsOpen(words[k + 1].text) && words[k + 2].text == "of") {
            if (k > 0 && comparableWord(words[k - 1].text) == "of") continue;
            name = k + 3;
            if (words[name].text == "the" && name + 1 < words.size()) ++name;
        } else if (word == "all" && capital(k + 1) &&
                   (words[k + 1].text == "Saints'" || words[k + 1].text == "Saints")) {
            name = k + 2;
        } else {
            continue;
        }
        while (name + 1 < words.size() && joining.contains(words[name].text) && capital(name + 1)) ++name;
        if (!capital(name) || days.contains(comparableWord(words[name].text))) continue;
        std::size_t end = name;
        for (std::size_t m = name; m < words.size() && m < name + 6; ++m) {
            const bool joins = joining.contains(words[m].text) && m + 1 < words.size() && capital(m + 1);
            if (!capital(m) && !joins) break;
            if (capital(m)) end = m;
            if (!endsOpen(words[m].text)) break;
        }
        coverWithBody(text, candidates, k, end);
        k = end;
    }
}

// "[Name Name] Dargah", "[Name]'s Kitchen", "Aunty [Name]'s Dairy", "the 9th Precinct": a
// person's name read with the kind of a shrine, a house of worship or a shop after it is the
// place called after them (a shrine's is read as a place's too), with a word of kin before it that belongs to the shop's name; an
// ordinal with "precinct" is the police station of that number.
void readBodiesEndingOnTheirKind(const std::vector<Segment>& words, const DetectionText& text,
                                 std::vector<DetectionCandidate>& candidates, bool caseless) {
    const auto capital = [&](std::size_t m) { return caseless || identifiertext::startsWithUppercase(words[m].text); };
    static const std::unordered_set<std::string_view> shrines = {
        "dargah", "mandir", "masjid", "gurdwara", "mosque", "church", "temple", "chapel", "cathedral", "shrine"};
    static const std::unordered_set<std::string_view> shops = {
        "kitchen", "dairy", "bakery", "takeaway", "takeaways", "cafe", "café", "diner", "grill", "salon", "store",
        "stores", "butchery", "canteen", "eatery", "restaurant", "superette", "tavern"};
    static const std::unordered_set<std::string_view> kin = {"mama", "mummy", "aunty", "auntie", "uncle", "papa",
                                                            "nana", "granny", "abuelita", "abuelito", "tia", "tío", "tio"};
    std::vector<std::pair<std::size_t, std::size_t>> bodies;
    for (const auto& candidate : candidates) {
        const bool place = candidate.kind == IdentifierKind::place;
        if ((!place && candidate.kind != IdentifierKind::person) || candidate.rank > 1 || candidate.length == 0) continue;
        std::size_t first = text.wordAt(candidate.start);
        std::size_t last = text.wordAt(candidate.start + candidate.length - 1);
        // Only a word as long as a kind's is compared whole.
        const auto kindWord = [&](std::size_t m) {
            const std::size_t size = words[m].text.size();
            return size >= 4 && size <= 12 ? comparableWord(words[m].text) : std::string();
        };
        std::string head = kindWord(last);
        // The kind may be the next word, left out of the name.
        if (!shrines.contains(head) && !shops.contains(head) && last + 1 < words.size() && endsOpen(words[last].text) &&
            capital(last + 1)) {
            const std::string next = kindWord(last + 1);
            if (shrines.contains(next) || shops.contains(next)) {
                ++last;
                head = next;
            }
        }
        if (last == first || !capital(last)) continue;
        // Without capitals "[name]'s kitchen" is as often the room of somebody's house.
        if (shops.contains(head) && !place && !(caseless && head == "kitchen")) {
            // A shop is called after its owner: "[Name]'s Kitchen", not "[Name] Kitchen".
            if (!comparableWord(words[last - 1].text).ends_with("'s")) continue;
            if (first > 0 && kin.contains(comparableWord(words[first - 1].text)) && capital(first - 1) &&
                endsOpen(words[first - 1].text))
                --first;
        } else if (!shrines.contains(head)) {
            continue;
        }
        bodies.emplace_back(first, last);
    }
    // Without capitals "taken to [town] base": the base hospital of the town; "out to [town]
    // courthouse": the town's court.
    if (caseless) {
        for (const auto& candidate : candidates) {
            if (candidate.kind != IdentifierKind::place || candidate.rank > 1 || candidate.length == 0) continue;
            const std::size_t first = text.wordAt(candidate.start);
            const std::size_t last = text.wordAt(candidate.start + candidate.length - 1);
            if (first == 0 || last + 1 >= words.size() || !endsOpen(words[last].text)) continue;
            const std::string kind = comparableWord(words[last + 1].text);
            if (kind != "base" && kind != "courthouse") continue;
            const std::string cue = comparableWord(words[first - 1].text);
            if (cue == "at" || cue == "to" || cue == "from" || cue == "in") bodies.emplace_back(first, last + 1);
        }
    }
    for (std::size_t k = 0; k + 1 < words.size(); ++k) {
        if (words[k].text.empty() || words[k].text[0] < '0' || words[k].text[0] > '9' ||
            !opensOn(words[k + 1].text, 'p') || comparableWord(words[k + 1].text) != "precinct" ||
            !endsOpen(words[k].text))
            continue;
        const std::string number = comparableWord(words[k].text);
        const bool digits = number.size() >= 3 && number[0] >= '0' && number[0] <= '9' &&
                            (number.ends_with("st") || number.ends_with("nd") || number.ends_with("rd") ||
                             number.ends_with("th"));
        if (digits) bodies.emplace_back(k, k + 1);
    }
    for (const auto& [first, last] : bodies) coverWithBody(text, candidates, first, last);
}

// ---- Bodies named by their trade or their kind
// Written, "Velmora Brothers Plumbing", "Quendle Aged Care", "Tarsk Heavy Haulage", "Orvane
// Nursing & Rehabilitation", "Pellow Justice Court", "Varden Middle": a run of capitalised words
// that ends on the trade a firm is in, on a court or on a school's level is one body, however
// the tagger read the names and towns inside it. The trade alone, or with only words of the
// trade before it ("Commercial Cleaning"), names no particular firm; a school's level needs the
// preposition of going or attending before the run ("at Varden Middle").
bool isTradeWord(std::string_view word) {
    static const std::unordered_set<std::string_view> trades = {
        "roofing", "plumbing", "electrical", "cleaning", "cleaners", "growers", "mills", "mill", "garments",
        "apparel", "fashions", "finance", "diesel", "joinery", "scaffold", "scaffolding", "construction",
        "engineering", "landscaping", "janitorial", "security", "guards", "nursing", "rehabilitation", "recovery",
        "counseling", "counselling", "care", "repairs", "mechanical", "automotive", "transport", "couriers",
        "removals", "seafoods", "fisheries", "catering", "printing", "takeaways", "industry", "packhouse",
        "panelbeaters", "solutions", "textiles", "electronics", "mobiles", "haulage", "logistics", "motors",
        "builders", "contractors", "plastering", "painting", "tiling", "glazing", "fencing", "welding",
        "fabrication", "concrete", "drainage", "excavation", "demolition", "timber", "furniture", "upholstery",
        "interiors", "laundry", "drycleaners", "nails", "beauty", "salon", "barbers", "tailors", "imports",
        "exports", "trading", "farms", "orchards", "dairies", "poultry", "meats", "bakeries", "foods",
        "packaging", "freight", "cargo", "shipping", "courier", "staffing", "recruitment", "manpower",
        "insurance", "loans", "microfinance", "properties", "realty", "lettings", "pharmaceuticals",
        "telecoms", "communications", "networks", "software", "technologies", "consultancy", "consulting",
        "processing", "earthmoving", "quarries", "quarrying", "mining", "drilling", "sawmills", "brewery",
        "distillery", "winery", "vineyards", "nurseries", "rentals", "towing", "hire", "marine", "barbershop",
        "cement", "consult",
        // the trades of moving goods through a port and of caring at home
        "clearing", "forwarding", "homecare", "eldercare", "childcare",
        // the trades of bail and of selling building goods
        "bonds", "materials",
        // and the kinds of stall or canteen that feed people, in English and in other tongues
        "canteen", "cantina", "kopitiam", "eatery", "bukka", "buka", "dhaba", "warung", "taqueria", "carinderia"};
    return trades.contains(word);
}

// The kinds of public body, of place of learning and of firm that end a body's name said
// short: "[Velmor] Police", "[Tarrin] Magistrates", "[Kelvane] Nursery", "[Orlay] Uni",
// "[Dorrel] Refugee Forum".
bool isPublicBodyOrSchoolEnd(std::string_view word) {
    static const std::unordered_set<std::string_view> kinds = {
        "police", "magistrates", "magistrates'", "constabulary", "nursery", "kindergarten", "preschool", "uni",
        "polytechnic", "institute", "forum", "mission", "advocacy", "placements", "manufacturers", "fabrications",
        "forgings", "movers", "parlour", "repair", "municipality", "convent",
        // a town's police said by its letters ("[Velmor] PD", "[Tarrin] SAPS") and a hospital said
        // by its kind alone ("[Orlay] Civic", "[Dorrel] Psychiatric", "[Kelvane] Hauora")
        "pd", "p.d", "saps", "civic", "psychiatric", "hauora"};
    return kinds.contains(word);
}

// The trade at word `m`, also when said in two words ("Auto Body").
bool tradeAt(const std::vector<Segment>& words, std::size_t m) {
    const std::string word = comparableWord(words[m].text);
    return isTradeWord(word) || (word == "body" && m > 0 && comparableWord(words[m - 1].text) == "auto");
}

bool isCourtWord(std::string_view word) {
    return word == "court" || word == "courts" || word == "tribunal" || word == "courthouse";
}

// The levels and fields of courts every state has ("the State Courts", "Federal High Court").
bool isCourtLevel(std::string_view word) {
    static const std::unordered_set<std::string_view> levels = {
        "state", "supreme", "high", "federal", "national", "district", "county", "circuit", "magistrates",
        "magistrates'", "magistrate's", "crown", "family", "juvenile", "municipal", "criminal", "civil", "justice",
        "local", "appeal", "appeals", "industrial", "labour", "labor", "small", "claims", "sessions", "superior",
        "youth", "children's", "coroner's", "coroners", "employment", "land", "environment", "court"};
    return levels.contains(word);
}

// "Pellow District Court", "Varne Justice Court": a word before the level of the court at word
// `court` that is no level itself is the town the court sits in, whatever else the word means.
bool townBeforeCourtLevel(const std::vector<Segment>& words, std::size_t first, std::size_t court) {
    for (std::size_t m = first; m + 1 < court; ++m) {
        const std::string word = comparableWord(words[m].text);
        if (!isCourtLevel(word) && !isSmallWord(word) && word != "and" &&
            isCourtLevel(comparableWord(words[m + 1].text)))
            return true;
    }
    return false;
}

// A word the dictionary holds that speech writes in lower case.
bool isCommonWord(const std::string& plain, std::shared_ptr<const platform::NameGazetteer>& gazetteer) {
    if (!haveGazetteer(gazetteer)) return true;
    const auto* entry = gazetteer->findLowercased(plain);
    return entry != nullptr && entry->has(platform::NameGazetteer::commonWord) &&
           !entry->has(platform::NameGazetteer::spokenCapitalised);
}

// The faith a congregation is named for and the patients a hospital serves, which end its name
// said short: "at Velmar Presbyterian", "to Orvane Children's".
bool isCongregationOrWardKind(std::string_view word) {
    static const std::unordered_set<std::string_view> kinds = {
        "presbyterian", "baptist", "methodist", "anglican", "lutheran", "pentecostal", "adventist", "episcopal",
        "orthodox", "wesleyan", "evangelical", "reformed", "congregational", "uniting", "mennonite", "nazarene",
        "children's", "childrens", "women's", "womens"};
    return kinds.contains(word);
}

bool isSchoolLevel(std::string_view word) {
    return word == "middle" || word == "high" || word == "primary" || word == "elementary" || word == "secondary" ||
           word == "intermediate";
}

// Whom a school teaches or its faith, said before its level: "Girls High", "Catholic Primary".
bool isSchoolKindWord(std::string_view word) {
    static const std::unordered_set<std::string_view> kinds = {
        "catholic", "christian", "girls", "boys", "girls'", "boys'", "senior", "junior", "public", "community", "grammar"};
    return kinds.contains(word);
}

// An ampersand between a firm's words: "Velmar Nursing & Care".
bool isAmpersand(std::string_view word) { return word == "&"; }

// No punctuation ends the word, or it is an ampersand, which joins what is on either side.
bool joinsOnward(std::string_view word) { return isAmpersand(word) || endsOpen(word); }

// A capitalised word whose capital may come from opening the sentence: a word speech writes in
// lower case there ("Cleaning the floors", "Security came") is no name's word.
bool capitalOnlyFromOpening(const std::vector<Segment>& words, std::size_t k, const std::string& plain,
                            std::shared_ptr<const platform::NameGazetteer>& gazetteer) {
    if (k > 0) {
        const std::string trailing = identifiertext::trailingPunctuation(words[k - 1].text);
        if (trailing.find_first_of(".?!") == std::string::npos) return false;
    }
    return isCommonWord(plain, gazetteer);
}

bool isListedGivenName(const platform::NameGazetteer::Entry* entry);

// A finding of `kind` read already over all of words [first, last].
bool readOver(const DetectionText& text, const std::vector<DetectionCandidate>& candidates, std::size_t first,
              std::size_t last, IdentifierKind kind) {
    return std::any_of(candidates.begin(), candidates.end(), [&](const DetectionCandidate& candidate) {
        return candidate.kind == kind && candidate.length > 0 && text.wordAt(candidate.start) <= first &&
               text.wordAt(candidate.start + candidate.length - 1) >= last;
    });
}

// A body read already over all of words [first, last] keeps its reading.
bool bodyReadOver(const DetectionText& text, const std::vector<DetectionCandidate>& candidates, std::size_t first,
                  std::size_t last) {
    return readOver(text, candidates, first, last, IdentifierKind::organization);
}

// Gives words [first, last] to one organisation, as coverWithBody does, at the tagger's rank
// when the tagger read a body among those words already: the body read is only made whole.
void growBodyOver(const DetectionText& text, std::vector<DetectionCandidate>& candidates, std::size_t first,
                  std::size_t last) {
    const std::size_t from = text.wordStarts[first];
    const std::size_t to = text.wordEnd(last);
    const bool tagged = std::any_of(candidates.begin(), candidates.end(), [&](const DetectionCandidate& candidate) {
        return candidate.kind == IdentifierKind::organization && candidate.rank == 0 && candidate.length > 0 &&
               candidate.start >= from && candidate.start + candidate.length <= to;
    });
    coverWithBody(text, candidates, first, last);
    if (tagged) candidates.back().rank = 0;
}

// A word of two letters or more written with a capital at word `m`, none past the end.
bool capitalisedAt(const std::vector<Segment>& words, std::size_t m) {
    return m < words.size() && words[m].text.size() >= 2 && identifiertext::startsWithUppercase(words[m].text);
}

void addWrittenBodiesNamedByTrade(const std::vector<Segment>& words, const DetectionText& text,
                                  std::vector<DetectionCandidate>& candidates) {
    std::shared_ptr<const platform::NameGazetteer> gazetteer;
    for (std::size_t k = 1; k < words.size(); ++k) {
        const std::string_view written = words[k].text;
        // Only a capitalised word as long as a kind's is compared whole.
        if (written.size() < 3 || written.size() > 17 || written[0] < 'A' || written[0] > 'Z') continue;
        const std::string head = comparableWord(written);
        if (written.size() == 3 && head != "uni") continue;
        const bool trade = tradeAt(words, k) || isPublicBodyOrSchoolEnd(head);
        const bool court = !trade && isCourtWord(head);
        const bool school = !trade && !court && (isSchoolLevel(head) || isCongregationOrWardKind(head));
        if (!trade && !court && !school) continue;
        // The trade's further words: "… Cleaning Services", "… Nursing & Rehabilitation".
        std::size_t last = k;
        while (last + 1 < words.size() && endsOpen(words[last].text)) {
            std::size_t next = last + 1;
            const std::string& joint = words[next].text;
            if ((isAmpersand(joint) || joint == "and") && next + 1 < words.size()) ++next;
            if (!capitalisedAt(words, next) || !isTradeWord(comparableWord(words[next].text))) break;
            last = next;
        }
        // Back over the capitalised words, an ampersand, and an "and" after a trade's word.
        std::size_t first = k;
        bool own = false;
        while (first > 0 && joinsOnward(words[first - 1].text)) {
            const std::size_t m = first - 1;
            const std::string word = comparableWord(words[m].text);
            if ((isAmpersand(words[m].text) || (word == "and" && m > 0 && isTradeWord(comparableWord(words[m - 1].text)))) &&
                m > 0 && endsOpen(words[m - 1].text) && capitalisedAt(words, m - 1)) {
                first = m - 1;
                continue;
            }
            if (!capitalisedAt(words, m) || isSmallWord(word)) break;
            if (capitalOnlyFromOpening(words, m, word, gazetteer)) break;
            first = m;
        }
        // The firm's own words: two of them, or one no dictionary holds ("Fair Trading" is no firm).
        // A court's own word before its level is the town the court sits in ("Pellow District
        // Court"), whatever else the word means.
        const bool townBeforeLevel = court && townBeforeCourtLevel(words, first, k);
        own = townBeforeLevel;
        std::size_t ownWords = 0;
        for (std::size_t m = first; m < k && !own; ++m) {
            const std::string word = comparableWord(words[m].text);
            if (word.empty() || word == "and" || isTradeWord(word) || (court && isCourtLevel(word)) ||
                (school && isSchoolKindWord(word)))
                continue;
            ++ownWords;
            own = ownWords >= 2 || !isCommonWord(word, gazetteer);
        }
        // A court named by two words of the dictionary is one of a kind every country has ("the
        // Family Court"), whatever capital a word of them may take too.
        if (court && own && !townBeforeLevel && k - first <= 2 && haveGazetteer(gazetteer)) {
            bool ordinary = true;
            for (std::size_t m = first; m < k && ordinary; ++m) {
                const auto* entry = gazetteer->findLowercased(comparableWord(words[m].text));
                ordinary = entry != nullptr && entry->has(platform::NameGazetteer::commonWord);
            }
            own = !ordinary;
        }
        if (!own) continue;
        // "my sister-in-law Velda Mills": a given name and a trade that is a surname too is
        // the person the tagger read; so is a run a title of address opens ("Mr Mills", "Dr Velda
        // Mills"), though not an honorific that opens a firm's name too ("Shree …").
        if (trade && namewords::isNonNameTitle(comparableWord(words[first].text))) continue;
        if (trade && last == k && k == first + 1 && haveGazetteer(gazetteer)) {
            const auto* given = gazetteer->findLowercased(comparableWord(words[first].text));
            const auto* surname = gazetteer->findLowercased(head);
            if (isListedGivenName(given) && surname != nullptr && surname->has(platform::NameGazetteer::personName))
                continue;
        }
        if (bodyReadOver(text, candidates, first, last)) continue;
        // A court nothing leads to may as well be a person's name opening the text.
        if (court && first == 0) continue;
        if (school) {
            // "Ikeja High Court": a level with more capitalised words after it is no school's end.
            if (last + 1 < words.size() && endsOpen(words[last].text) && capitalisedAt(words, last + 1)) continue;
            // "at, um, Varden High": the preposition may stand before a hesitation.
            std::size_t c = first > 0 ? first - 1 : 0;
            if (c > 0 && namewords::isHesitation(comparableWord(words[c].text))) --c;
            const std::string cue = first > 0 ? comparableWord(words[c].text) : std::string();
            if (cue != "at" && cue != "to" && cue != "from" && cue != "outside" && cue != "attends" && cue != "attended")
                continue;
        }
        growBodyOver(text, candidates, first, last);
        k = last;
    }
}

// Written, "Te Whare Marama o Velkiri", "[Orvane Tenants' Trust] of Kelmar Heights": a body's
// name goes on over "o" (a Māori "of") or "of" and the capitalised words after it, which the
// tagger read as a person or a place of their own. Before "o" the name is a body read already
// or one opened by a name's article ("Te", "Ngā"); before "of" only a body read already.
void joinBodiesAcrossOf(const std::vector<Segment>& words, const DetectionText& text,
                        std::vector<DetectionCandidate>& candidates) {
    const auto bodyEndingAt = [&](std::size_t m) {
        const std::size_t end = text.wordEnd(m);
        for (const auto& candidate : candidates)
            if (candidate.kind == IdentifierKind::organization && candidate.length > 0 &&
                candidate.start + candidate.length == end)
                return text.wordAt(candidate.start);
        return words.size();
    };
    for (std::size_t k = 1; k + 1 < words.size(); ++k) {
        const std::string& joint = words[k].text;
        if ((joint != "o" && joint != "of") || !endsOpen(words[k - 1].text) || !endsOpen(joint) ||
            !capitalisedAt(words, k + 1) || !capitalisedAt(words, k - 1))
            continue;
        std::size_t first = bodyEndingAt(k - 1);
        if (first == words.size()) {
            if (joint != "o") continue;
            first = k - 1;
            while (first > 0 && endsOpen(words[first - 1].text) && capitalisedAt(words, first - 1)) --first;
            const std::string article = comparableWord(words[first].text);
            if (first + 1 >= k || (article != "te" && article != "ngā" && article != "nga")) continue;
        }
        // The words after the joint, over a further joint and the name's article ("… o Te Ara …").
        std::size_t last = k + 1;
        while (last + 1 < words.size() && last < k + 5 && endsOpen(words[last].text) &&
               (capitalisedAt(words, last + 1) ||
                ((words[last + 1].text == "o" || words[last + 1].text == "of") && capitalisedAt(words, last + 2) &&
                 endsOpen(words[last + 1].text))))
            last += capitalisedAt(words, last + 1) ? 1 : 2;
        coverWithBody(text, candidates, first, last);
        k = last;
    }
}

// Without capitals "goes to [te whare marama] o velkiri", "[te kura] o te ara hou": a body read
// already goes on over a Māori "o" and the words after it that no dictionary holds, a name's
// article among them.
void joinCaselessBodiesAcrossO(const std::vector<Segment>& words, const DetectionText& text,
                               std::vector<DetectionCandidate>& candidates) {
    std::shared_ptr<const platform::NameGazetteer> gazetteer;
    for (auto& candidate : candidates) {
        if (candidate.kind != IdentifierKind::organization || candidate.rank > 1 || candidate.length == 0) continue;
        const std::size_t last = text.wordAt(candidate.start + candidate.length - 1);
        if (last + 2 >= words.size() || words[last + 1].text != "o") continue;
        if (!haveGazetteer(gazetteer)) return;
        std::size_t end = last + 1;
        for (std::size_t m = last + 2; m < words.size() && m < last + 6; ++m) {
            const std::string word = comparableWord(words[m].text);
            const bool article = word == "te" || word == "ngā" || word == "nga";
            if (!article) {
                if (word.empty() || isSmallWord(word) || word.find_first_of("'\xE2") != std::string::npos) break;
                const auto* entry = gazetteer->findLowercased(word);
                if (entry != nullptr && entry->has(platform::NameGazetteer::commonWord)) break;
                end = m;
            }
        }
        if (end == last + 1) continue;
        candidate.length = text.wordEnd(end) - candidate.start;
    }
    // "[te puna] ora o velkiri", "[te rito] waiora hou o …": a name read from a Māori "te",
    // with a word or two of its own and an "o" after it, opens a body's name that goes on over
    // the "o"; the tagger reads its first words as a person's or a place's.
    std::vector<std::pair<std::size_t, std::size_t>> bodies;
    for (const auto& candidate : candidates) {
        if (!isNameKind(candidate.kind) || candidate.rank > 1 || candidate.length == 0) continue;
        const std::size_t first = text.wordAt(candidate.start);
        if (words[first].text != "te") continue;
        std::size_t o = text.wordAt(candidate.start + candidate.length - 1) + 1;
        while (o < words.size() && o < first + 5 && words[o].text != "o" && endsOpen(words[o - 1].text) &&
               !isSmallWord(comparableWord(words[o].text)))
            ++o;
        if (o + 1 >= words.size() || words[o].text != "o" || !endsOpen(words[o - 1].text) || !endsOpen(words[o].text))
            continue;
        if (!haveGazetteer(gazetteer)) return;
        std::size_t end = o;
        for (std::size_t m = o + 1; m < words.size() && m < o + 5; ++m) {
            const std::string word = comparableWord(words[m].text);
            if (word == "te" || word == "ngā" || word == "nga") continue;
            if (word.empty() || isSmallWord(word) || word.find_first_of("'\xE2") != std::string::npos) break;
            const auto* entry = gazetteer->findLowercased(word);
            if (entry != nullptr && entry->has(platform::NameGazetteer::commonWord)) break;
            end = m;
            if (!endsOpen(words[m].text)) break;
        }
        if (end > o) bodies.emplace_back(first, end);
    }
    for (const auto& [first, last] : bodies) coverWithBody(text, candidates, first, last);
}

// Without capitals "at [velmar] kidney care", "with [tosk] shield guards ltd", "[orvane]
// leather works": a name read before one or two words and the trade, the firm's or the
// workplace's word that ends them is the body's name, those words with it. After a person's
// name a word must stand between ("[ama]'s recovery" is hers), and no title may stand before it.
std::size_t caselessTradeAfter(const std::vector<Segment>& words, std::size_t k,
                               const std::vector<DetectionCandidate>& candidates, const DetectionText& text,
                               std::size_t& between) {
    // "[quenby] baptist": after a name read already, a faith is the congregation's (the patients
    // a hospital serves, "… women's", end no name said this way).
    const auto endsBody = [](const std::string& word) {
        return isTradeWord(word) || isFirmHead(word) || isWorkplaceHead(word) || isPublicBodyOrSchoolEnd(word) ||
               (isCongregationOrWardKind(word) && !word.ends_with('s')) || word == "rehab" || word == "trattoria";
    };
    // The kinds of home and house that are businesses or places of care: "… maternity home",
    // "… fashion house"; a home or house alone is somebody's.
    const auto kindOfHouse = [&](std::size_t m) {
        static const std::unordered_set<std::string_view> homes = {"maternity", "nursing", "rest", "retirement",
                                                                  "funeral", "care", "group", "foster"};
        static const std::unordered_set<std::string_view> houses = {"fashion", "publishing", "guest", "coffee",
                                                                   "tea", "steak", "curry", "noodle", "dumpling"};
        const std::string word = comparableWord(words[m].text);
        if (m == k || (word != "home" && word != "house")) return false;
        const std::string before = comparableWord(words[m - 1].text);
        return word == "home" ? homes.contains(before) : houses.contains(before);
    };
    // "… counselling thandeka phoned": with a name straight after it the word may as well open
    // that name's phrase.
    const auto nameAt = [&](std::size_t m) {
        const std::size_t start = m < words.size() ? text.wordStarts[m] : 0;
        return start > 0 && std::any_of(candidates.begin(), candidates.end(), [&](const DetectionCandidate& other) {
                   return isNameKind(other.kind) && other.length > 0 && other.start == start;
               });
    };
    between = 0;
    for (std::size_t m = k; m < words.size() && m < k + 3; ++m) {
        if (!joinsOnward(words[m - 1].text)) return 0;
        const std::string word = comparableWord(words[m].text);
        // "[name] tyre & mechanical": an ampersand joins the firm's words.
        if (isAmpersand(words[m].text) && m + 1 < words.size()) continue;
        // "[velkor] transport's manager": the body's own kind word may be said as its owner.
        if (word.size() > 4 && word.ends_with("'s") && endsBody(word.substr(0, word.size() - 2))) {
            between = m - k;
            return m;
        }
        // Contractions and possessives ("he's legal aid", "her sister's …") open a phrase of their own.
        if (word.empty() || isSmallWord(word) || word.find_first_of("'\xE2") != std::string::npos) return 0;
        if (endsBody(word) || tradeAt(words, m) || kindOfHouse(m)) {
            std::size_t end = m;
            // "… police station", "… magistrates court": a public body's premises after its kind;
            // "… legal centre", "… advice office": a service's field and the premises it keeps.
            const auto goesOn = [&](const std::string& next) {
                const std::string kind = comparableWord(words[end].text);
                return isTradeWord(next) || isFirmHead(next) ||
                       (isPublicBodyOrSchoolEnd(kind) && (isBodyKind(next) || isCourtWord(next))) ||
                       (isWorkplaceHead(kind) && (isWorkplaceHead(next) || isBodyKind(next)));
            };
            // "… clearing & forwarding": an ampersand joins a second trade to the first.
            const auto joinsTrade = [&] {
                return end + 2 < words.size() && isAmpersand(words[end + 1].text) &&
                       (tradeAt(words, end + 2) || isFirmHead(comparableWord(words[end + 2].text)));
            };
            while (end + 1 < words.size() && endsOpen(words[end].text)) {
                if (joinsTrade()) end += 2;
                else if (goesOn(comparableWord(words[end + 1].text))) ++end;
                else break;
            }
            if (end + 1 < words.size() && (comparableWord(words[end + 1].text) == "number" || nameAt(end + 1)))
                return 0;
            between = m - k;
            return end;
        }
        // A word read as a name of its own is no word of this one.
        if (nameAt(m)) return 0;
    }
    return 0;
}

// Without capitals "my youngest at [varden] middle", "goes to [kelmar] girls high": a school's
// level, with a word of whom it teaches or its faith before it, after a name that a
// preposition of attending leads to is the school's name's end; the level's word, or 0.
std::size_t caselessSchoolLevelAfter(const std::vector<Segment>& words, std::size_t first, std::size_t last,
                                     bool body) {
    // "at um [varden] high": the cue may stand before a hesitation; a body read already needs none
    // ("then [kelmar college] primary").
    std::size_t c = first - 1;
    if (c > 0 && namewords::isHesitation(comparableWord(words[c].text))) --c;
    const std::string cue = comparableWord(words[c].text);
    const bool cueBefore = cue == "at" || cue == "to" || cue == "from" || cue == "outside";
    // "the principal of [varden] intermediate", "she's in [varden] primary now": after a word of
    // belonging or being in, the level ends the name only where what is said of it ends too
    // ("in [varden] high street" is a street).
    const bool cueOfBeing = cue == "of" || cue == "in" || cue == "into";
    if (!body && !cueBefore && !cueOfBeing) return 0;
    std::size_t level = last + 1;
    if (level + 1 < words.size() && isSchoolKindWord(comparableWord(words[level].text))) ++level;
    if (level >= words.size() || !isSchoolLevel(comparableWord(words[level].text))) return 0;
    // "at [varden] high school": the school's own word after the level belongs to it too.
    if (level + 1 < words.size() && comparableWord(words[level + 1].text) == "school") ++level;
    // Without the cue the level ends what is said of the body: "[orvane freight] middle of the
    // night", "[tarrow clinic] primary care unit" go on as plain talk.
    if (!cueBefore && level + 1 < words.size()) {
        const std::string next = comparableWord(words[level + 1].text);
        if (next == "of" || (!isSmallWord(next) && !(cueOfBeing && isPersonTitle(next)))) return 0;
        // "we lived in [varden] high on the ridge": "high" before a word of position is a height.
        if (cueOfBeing && comparableWord(words[level].text) == "high" &&
            (next == "on" || next == "up" || next == "above" || next == "over"))
            return 0;
    }
    return level;
}

// "with [sione] cleaning all day", "in [porirua] painting houses": a trade said as the work
// itself (a word in "-ing") straight after a one-word name [first, last], with no further firm's
// word up to `end`, is what was done with that person or in that place. After "at" the name is
// where one works ("at [kelvoran] earthmoving").
bool tradeDoneWithOneName(const std::vector<Segment>& words, std::size_t first, std::size_t last, std::size_t end) {
    return first == last && end == last + 1 && comparableWord(words[end].text).ends_with("ing") &&
           (first == 0 || comparableWord(words[first - 1].text) != "at");
}

void addCaselessTradesAfterNames(const std::vector<Segment>& words, const DetectionText& text,
                                 std::vector<DetectionCandidate>& candidates) {
    for (std::size_t c = 0; c < candidates.size(); ++c) {
        const DetectionCandidate candidate = candidates[c];
        if (!isNameKind(candidate.kind) || candidate.rank > 1 || candidate.length == 0) continue;
        const std::size_t first = text.wordAt(candidate.start);
        const std::size_t last = text.wordAt(candidate.start + candidate.length - 1);
        if (last + 1 >= words.size()) continue;
        const bool person = candidate.kind == IdentifierKind::person;
        if (person && first > 0) {
            const std::string title = comparableWord(words[first - 1].text);
            if (isPersonTitle(title)) continue;
        }
        std::size_t between = 0;
        std::size_t end = caselessTradeAfter(words, last + 1, candidates, text, between);
        // "the [lagos] police", "the [orvale] magistrates": a town's police or bench said in plain
        // words, after an article, is the town's and names no body of its own.
        if (end != 0 && candidate.kind == IdentifierKind::place && first > 0 && words[first - 1].text == "the" &&
            std::any_of(words.begin() + static_cast<std::ptrdiff_t>(last + 1),
                        words.begin() + static_cast<std::ptrdiff_t>(end + 1), [](const Segment& word) {
                            const std::string kind = comparableWord(word.text);
                            return kind == "police" || kind == "constabulary" || kind.starts_with("magistrates");
                        }))
            continue;
        // "my friend [ngozi] anglican all her life", "ask [marisol] mission staff": a public body's
        // or a faith's kind straight after a name ends a body's name where the name opens the text
        // or follows a word of going, being or dealing somewhere; after other words it says more of
        // whom the name is. A body in a list of bodies follows "and", "or" or "then".
        if (end == last + 1 && first > 0) {
            static const std::unordered_set<std::string_view> cues = {
                "at", "to", "from", "in", "into", "the", "with", "outside", "by", "for", "near", "attend",
                "attends", "attended", "joined", "called", "rang", "um", "uh", "er", "erm", "and", "or", "then", "but"};
            const std::string kind = comparableWord(words[end].text);
            if ((isPublicBodyOrSchoolEnd(kind) || isCongregationOrWardKind(kind)) && !tradeAt(words, end) &&
                !isWorkplaceHead(kind) && !cues.contains(comparableWord(words[first - 1].text)))
                continue;
            // A hospital said by an adjective of its kind ("[town] civic") is one only where the
            // adjective stands alone; before a noun it says what that is ("[town] civic pride").
            if ((kind == "civic" || kind == "psychiatric") && end + 1 < words.size() &&
                identifiertext::trailingPunctuation(words[end].text).empty()) {
                const std::string noun = comparableWord(words[end + 1].text);
                if (!noun.empty() && !isSmallWord(noun) && !isWorkplaceHead(noun) && !isBodyKind(noun) &&
                    !isPublicBodyOrSchoolEnd(noun))
                    continue;
            }
        }
        // "[tamsin] legal centre", "[orvel] advice office": a body's kind said in two words or more
        // is the body's name after a person's name too; one word ("with [sione] cleaning") is what
        // was done with them.
        if (end == 0 && first > 0)
            end = caselessSchoolLevelAfter(words, first, last, candidate.kind == IdentifierKind::organization);
        else if (between == 0 && !comparableWord(words[end].text).ends_with("'s") &&
                 ((person && end == last + 1) || tradeDoneWithOneName(words, first, last, end)))
            continue;
        if (end == 0) continue;
        candidates[c].length = text.wordEnd(end) - candidate.start;
        candidates[c].kind = IdentifierKind::organization;
    }
}

// Without capitals "worked for velmoran heavy diesel", "with tarrowby aged care", "at golden
// kettle home care": the words straight after a workplace's preposition up to a trade that ends
// them are the firm's name when one of them is no dictionary word or three of them stand before
// the trade; "in residential aged care" or "for night cleaning" names a kind of work, not a firm.
void addCaselessFirmsBeforeTheirTrade(const std::vector<Segment>& words, const DetectionText& text,
                                      std::vector<DetectionCandidate>& candidates) {
    std::shared_ptr<const platform::NameGazetteer> gazetteer;
    for (std::size_t k = 0; k + 2 < words.size(); ++k) {
        const std::string& cue = words[k].text;
        if (!(cue == "at" || cue == "for" || cue == "with" || cue == "by")) continue;
        std::size_t m = k + 1;
        std::size_t own = 0;
        bool unknown = false;
        while (m < words.size() && m < k + 5 && endsOpen(words[m - 1].text)) {
            const std::string word = comparableWord(words[m].text);
            // A title of address opens a person's name ("with mrs velda mills").
            if (word.empty() || isSmallWord(word) || isTradeWord(word) || namewords::isNonNameTitle(word) ||
                word.find_first_of("'\xE2") != std::string::npos)
                break;
            if (!unknown && haveGazetteer(gazetteer)) {
                const auto* entry = gazetteer->findLowercased(word);
                unknown = entry == nullptr || !entry->has(platform::NameGazetteer::commonWord);
            }
            ++own;
            ++m;
        }
        if (m >= words.size() || own == 0 || !(unknown || own >= 3) || !endsOpen(words[m - 1].text) ||
            !isTradeWord(comparableWord(words[m].text)))
            continue;
        std::size_t last = m;
        while (last + 1 < words.size() && endsOpen(words[last].text)) {
            std::size_t next = last + 1;
            if (isAmpersand(words[next].text) && next + 1 < words.size()) ++next;
            const std::string word = comparableWord(words[next].text);
            if (!isTradeWord(word) && !isFirmHead(word)) break;
            last = next;
        }
        if (last + 1 < words.size() && comparableWord(words[last + 1].text) == "number") continue;
        // One name before the trade after "with", "for" or "by": a person the tagger read ("with
        // velda mills and her kids") or the work done with the name ("with sione cleaning all
        // day") is no firm.
        if (own == 1 && cue != "at" &&
            (readOver(text, candidates, k + 1, k + 1, IdentifierKind::person) ||
             tradeDoneWithOneName(words, k + 1, k + 1, last)))
            continue;
        if (bodyReadOver(text, candidates, k + 1, last)) continue;
        growBodyOver(text, candidates, k + 1, last);
        k = last;
    }
}

// Without capitals "at school of the quiet shepherd", "to academy for rural futures", "the brook
// centre for tenancy advice", "from resettlement services of the marrow": a place of learning,
// of care or of service named by its kind first, then "of" or "for" and what it is named for,
// is one body when two words or more of that name follow ("the centre of town", "a school of
// thought", "college for two years" name none). Up to two words before the kind are the
// body's too when they are no small words, and a body read already up to the kind grows over
// the rest. "For" names a body only after the kinds that are not places one simply goes to
// ("went to school for english lessons" says why).
void addCaselessBodiesNamedForWhatTheyServe(const std::vector<Segment>& words, const DetectionText& text,
                                            std::vector<DetectionCandidate>& candidates) {
    static const std::unordered_set<std::string_view> kindsOf = {
        "school", "college", "academy", "convent", "institute", "centre", "center", "services", "service",
        "clinic", "forum", "foundation", "seminary", "polytechnic"};
    static const std::unordered_set<std::string_view> kindsFor = {"academy", "centre", "center", "institute",
                                                                 "foundation", "forum"};
    const auto open = [&](std::size_t k) { return identifiertext::trailingPunctuation(words[k].text).empty(); };
    const auto plain = [&](std::size_t k) {
        const std::string word = comparableWord(words[k].text);
        if (word.size() < 2 || isSmallWord(word) || isCountWord(word) || isPossessivePronoun(word) ||
            namewords::isNonNameWord(word) || namewords::isNameContextWord(word) || namewords::isTitleWord(word) ||
            !platform::englishOfCreoleFunctionWord(word).empty())
            return false;
        for (const char c : word)
            if (!((c >= 'a' && c <= 'z') || c == '\'' || c == '-' || static_cast<unsigned char>(c) >= 0x80)) return false;
        return true;
    };
    std::vector<std::pair<std::size_t, std::size_t>> bodies;
    for (std::size_t k = 1; k + 3 < words.size(); ++k) {
        const std::string kind = comparableWord(words[k].text);
        const std::string& joint = words[k + 1].text;
        // "[velk] college for girls": whom a place of learning teaches, said after "for", names
        // it after a word of its own.
        const std::string whom = comparableWord(words[k + 2].text);
        const bool pupils = joint == "for" && kindsOf.contains(kind) &&
                            (whom == "girls" || whom == "boys" || whom == "women" || whom == "men");
        if (!open(k) || !(joint == "of" ? kindsOf.contains(kind) : joint == "for" && (pupils || kindsFor.contains(kind))))
            continue;
        // "a centre of …", "any school of …": one of many.
        const std::string before = comparableWord(words[k - 1].text);
        if (before == "a" || before == "an" || isOneOfAKindDeterminer(before)) continue;
        std::size_t first = k + 2;
        // "the centre for the blood tests": what somebody went there for.
        if (words[first].text == "the" && joint == "for") continue;
        if (words[first].text == "the" && first + 1 < words.size()) ++first;
        // "… of arts and science": "and" joins two words of what the body is named for.
        std::size_t end = first;
        std::size_t named = 0;
        while (end < words.size() && end < first + 5) {
            if (words[end].text == "and" && named > 0 && end + 1 < words.size() && plain(end + 1)) {
                ++end;
                continue;
            }
            if (!plain(end)) break;
            ++named;
            ++end;
            if (!open(end - 1)) break;
        }
        if (named < 2 && !pupils) continue;
        // "… of technology doing carpentry", "… of the marrow found us": a verb after the name's
        // first word ends it; any other word of that sort after it says it runs on as talk. A
        // verb before the kind ("joined …") is no word of the body's.
        std::vector<std::string> window;
        const std::size_t base = k >= 2 ? k - 2 : k - 1;
        for (std::size_t m = base; m <= std::min(end, words.size() - 1); ++m) window.push_back(comparableWord(words[m].text));
        std::vector<platform::NLTag> classes;
        try {
            classes = platform::LexicalClassModel::shared()->classes(window);
        } catch (const platform::NLTaggerError&) {
            continue;
        }
        const auto verbAt = [&](std::size_t m) {
            return m >= base && m - base < classes.size() && classes[m - base] == platform::NLTag::verb;
        };
        for (std::size_t m = first + 1; m < end; ++m)
            if (verbAt(m)) {
                end = m;
                break;
            }
        named = 0;
        for (std::size_t m = first; m < end; ++m) named += words[m].text != "and";
        if ((named < 2 && !pupils) || (end < words.size() && open(end - 1) && plain(end) && !verbAt(end))) continue;
        // "the service of [a person]": a person read there is whom it is held for, no body.
        if (std::any_of(candidates.begin(), candidates.end(), [&](const DetectionCandidate& other) {
                return other.kind == IdentifierKind::person && other.length > 0 &&
                       other.start >= text.wordStarts[first] && other.start < text.wordEnd(end - 1);
            }))
            continue;
        std::size_t start = k;
        const auto read = std::find_if(candidates.begin(), candidates.end(), [&](const DetectionCandidate& candidate) {
            return candidate.kind == IdentifierKind::organization && candidate.length > 0 &&
                   text.wordAt(candidate.start + candidate.length - 1) == k;
        });
        if (read != candidates.end()) {
            start = text.wordAt(read->start);
        } else {
            while (start > 0 && start + 2 > k && open(start - 1) && plain(start - 1) && !verbAt(start - 1)) --start;
        }
        if (pupils && named < 2 && start == k) continue;
        // "the centre for older people": after an article and with no word of its own, a word
        // that describes after "for" says whom the place serves, no name of it.
        if (joint == "for" && start == k && before == "the" && first >= base && first - base < classes.size() &&
            classes[first - base] == platform::NLTag::adjective)
            continue;
        bodies.emplace_back(start, end - 1);
        k = end - 1;
    }
    for (const auto& [first, last] : bodies) growBodyOver(text, candidates, first, last);
}

// Without capitals "took him to [velkary] children's for the fever", "she delivered at [orvane]
// maternity and …", "she schooled at [tarrow] girls": a hospital named by the patients it serves
// or a school by its pupils, after a word of going or being there, with one or two words of its
// own before that kind. Whose the children are ("my
// children's", "[dana]'s children's"), a body's own kind before it ("the hospital maternity")
// and a noun after it ("… children's party") say something else.
void addCaselessHospitalsNamedForTheirPatients(const std::vector<Segment>& words, const DetectionText& text,
                                               std::vector<DetectionCandidate>& candidates) {
    static const std::unordered_set<std::string_view> patients = {"children's", "childrens", "maternity",
                                                                  "women's", "womens", "girls", "boys",
                                                                  "girls'", "boys'"};
    static const std::unordered_set<std::string_view> cues = {"at", "to", "from", "in", "into"};
    const auto ownWord = [&](std::size_t m) {
        const std::string word = comparableWord(words[m].text);
        if (word.size() < 3 || isSmallWord(word) || isCountWord(word) || isPossessivePronoun(word) ||
            isBodyKind(word) || isWorkplaceHead(word) || isCareOrLearningLevel(word) ||
            namewords::isNonNameWord(word) || namewords::isNameContextWord(word) || namewords::isTitleWord(word) ||
            !platform::englishOfCreoleFunctionWord(word).empty() || !endsOpen(words[m].text))
            return false;
        return std::all_of(word.begin(), word.end(),
                           [](char c) { return (c >= 'a' && c <= 'z') || static_cast<unsigned char>(c) >= 0x80; });
    };
    std::vector<std::pair<std::size_t, std::size_t>> bodies;
    for (std::size_t k = 2; k < words.size(); ++k) {
        if (!patients.contains(comparableWord(words[k].text))) continue;
        std::size_t first = k;
        while (first > 1 && k - first < 2 && ownWord(first - 1)) --first;
        if (first == k || !cues.contains(comparableWord(words[first - 1].text)) || !endsOpen(words[first - 1].text))
            continue;
        // A person read over its words is whose the patients are.
        if (std::any_of(candidates.begin(), candidates.end(), [&](const DetectionCandidate& other) {
                return other.kind == IdentifierKind::person && other.length > 0 && other.rank <= 1 &&
                       other.start >= text.wordStarts[first] && other.start < text.wordStarts[k];
            }))
            continue;
        // A school for girls or boys goes on over its level and its own word: "[velk] girls high".
        const bool pupils = opensOn(words[k].text, 'g') || opensOn(words[k].text, 'b');
        const std::size_t kind = k;
        if (pupils && k + 1 < words.size() && endsOpen(words[k].text) &&
            (isSchoolLevel(comparableWord(words[k + 1].text)) || comparableWord(words[k + 1].text) == "grammar"))
            ++k;
        if (pupils && k > kind && k + 1 < words.size() && endsOpen(words[k].text) &&
            comparableWord(words[k + 1].text) == "school")
            ++k;
        // The pupils' word alone names a school only where one is: "the ball went to [dana] boys"
        // is whose boys they are.
        if (pupils && k == kind && comparableWord(words[first - 1].text) != "at") continue;
        if (k + 1 < words.size() && endsOpen(words[k].text)) {
            const std::string next = comparableWord(words[k + 1].text);
            const bool placeAfter = std::any_of(candidates.begin(), candidates.end(), [&](const DetectionCandidate& other) {
                return other.kind == IdentifierKind::place && other.length > 0 && other.start == text.wordStarts[k + 1];
            });
            if (!isSmallWord(next) && !namewords::isHesitation(next) && !placeAfter) continue;
        }
        bodies.emplace_back(first, k);
    }
    for (const auto& [first, last] : bodies) growBodyOver(text, candidates, first, last);
}

// Without capitals "at masjid e tarvel helped", "eating at gurdwara velan kor sahib daily":
// a house of worship's kind said first goes on over the words after it that no dictionary
// holds and the small words joining them; a gurdwara's name ends on "sahib". A name read
// already keeps its reading.
void addCaselessHousesOfWorship(const std::vector<Segment>& words, const DetectionText& text,
                                std::vector<DetectionCandidate>& candidates) {
    static const std::unordered_set<std::string_view> joining = {"e", "de", "del", "la", "el", "bin", "al", "da", "di", "ul"};
    std::shared_ptr<const platform::NameGazetteer> gazetteer;
    if (!haveGazetteer(gazetteer)) return;
    const auto nameWord = [&](std::size_t m) {
        const std::string word = comparableWord(words[m].text);
        if (word.size() < 2 || isSmallWord(word) || !platform::englishOfCreoleFunctionWord(word).empty()) return false;
        const auto* entry = gazetteer->findLowercased(word);
        return entry == nullptr || !entry->has(platform::NameGazetteer::commonWord) ||
               entry->has(platform::NameGazetteer::spokenCapitalised);
    };
    std::vector<std::pair<std::size_t, std::size_t>> bodies;
    for (std::size_t k = 1; k + 1 < words.size(); ++k) {
        const std::string word = comparableWord(words[k].text);
        if (!isHouseOfWorshipKind(word) || !endsOpen(words[k].text)) continue;
        std::size_t end = k;
        for (std::size_t m = k + 1; m < words.size() && m <= k + 5; ++m) {
            const std::string next = comparableWord(words[m].text);
            if (word == "gurdwara" && next == "sahib" && m > k + 1) {
                end = m;
                break;
            }
            const bool joins = joining.contains(next) && m + 1 < words.size() && nameWord(m + 1);
            if (!joins && !nameWord(m)) break;
            if (!joins) end = m;
            if (!endsOpen(words[m].text)) break;
        }
        const std::size_t from = text.wordStarts[k];
        if (end == k || std::any_of(candidates.begin(), candidates.end(), [&](const DetectionCandidate& other) {
                return other.kind == IdentifierKind::organization && other.length > 0 && other.start == from &&
                       other.start + other.length >= text.wordEnd(end);
            }))
            continue;
        bodies.emplace_back(k, end);
        k = end;
    }
    for (const auto& [first, last] : bodies) coverWithBody(text, candidates, first, last);
}

// Without capitals "velkor and sons roofing in …", "tarvo and brothers travels": a name, "and"
// and the family's partners are a firm that goes on over the words of its trade after them,
// up to a small word or a verb's past. Names read across those words are the firm's.
void addCaselessFamilyFirms(const std::vector<Segment>& words, const DetectionText& text,
                            std::vector<DetectionCandidate>& candidates) {
    static const std::unordered_set<std::string_view> family = {"sons", "brothers", "bros", "daughters"};
    std::shared_ptr<const platform::NameGazetteer> gazetteer;
    std::vector<std::pair<std::size_t, std::size_t>> firms;
    for (std::size_t k = 1; k + 2 < words.size(); ++k) {
        if (words[k].text != "and" || !family.contains(comparableWord(words[k + 1].text)) ||
            !endsOpen(words[k - 1].text) || !endsOpen(words[k].text))
            continue;
        const std::string partner = comparableWord(words[k - 1].text);
        if (partner.size() < 2 || isSmallWord(partner) || !platform::englishOfCreoleFunctionWord(partner).empty())
            continue;
        if (!haveGazetteer(gazetteer)) return;
        const auto* entry = gazetteer->findLowercased(partner);
        if (entry != nullptr && entry->has(platform::NameGazetteer::commonWord) &&
            !entry->has(platform::NameGazetteer::personName))
            continue;
        std::size_t end = k + 1;
        for (std::size_t m = k + 2; m < words.size() && m <= k + 3 && endsOpen(words[m - 1].text); ++m) {
            const std::string word = comparableWord(words[m].text);
            if (word.size() < 3 || isSmallWord(word) || namewords::isTitleWord(word) ||
                !platform::englishOfCreoleFunctionWord(word).empty() || (word.size() > 4 && word.ends_with("ed")))
                break;
            end = m;
        }
        firms.emplace_back(k - 1, end);
        k = end;
    }
    for (const auto& [first, last] : firms) {
        const std::size_t from = text.wordStarts[first];
        const std::size_t to = text.wordEnd(last);
        if (std::any_of(candidates.begin(), candidates.end(), [&](const DetectionCandidate& other) {
                return other.kind == IdentifierKind::organization && other.length > 0 && other.start == from &&
                       other.start + other.length >= to;
            }))
            continue;
        // A name that runs into the firm from before it began with the words that lead to it.
        std::erase_if(candidates, [&](const DetectionCandidate& candidate) {
            return isNameKind(candidate.kind) && candidate.rank <= 1 && candidate.length > 0 && candidate.start < to &&
                   candidate.start + candidate.length > from && candidate.start + candidate.length <= to;
        });
        candidates.push_back({from, to - from, IdentifierKind::organization, 1});
    }
}

// "at Velkor, Brannith and Osterby": three names set out as a firm's partners, of which the
// last two were read as organisations, are the one firm; whatever the first was read as.
void joinListedPartnersIntoFirms(const std::vector<Segment>& words, const DetectionText& text,
                                 std::vector<DetectionCandidate>& candidates) {
    const auto oneWordName = [&](std::size_t m, bool body) {
        const std::size_t at = text.wordStarts[m];
        return std::any_of(candidates.begin(), candidates.end(), [&](const DetectionCandidate& other) {
            return (body ? other.kind == IdentifierKind::organization : isNameKind(other.kind)) && other.length > 0 &&
                   other.start == at && text.wordAt(other.start + other.length - 1) == m;
        });
    };
    std::vector<std::pair<std::size_t, std::size_t>> firms;
    for (std::size_t k = 2; k + 1 < words.size(); ++k) {
        if (words[k].text != "and" || identifiertext::trailingPunctuation(words[k - 2].text) != "," ||
            !endsOpen(words[k - 1].text) || !identifiertext::startsWithUppercase(words[k - 2].text))
            continue;
        if (oneWordName(k + 1, true) && oneWordName(k - 1, true) && oneWordName(k - 2, false)) firms.emplace_back(k - 2, k + 1);
    }
    for (const auto& [first, last] : firms) coverWithBody(text, candidates, first, last);
}

// "dialysis at [Name]", "admitted in [Name Name]", "the birth was at [Name]", "admitted in Sir
// [Name Name]": where one is treated or born is a hospital or a clinic, though it is called after
// somebody; a title of honour before the name ("Sir", "Lady", "Dame") is the hospital's too, and
// so are capital letters said there that no other name holds. A doctor's title leaves the doctor.
// A patient is shifted to a hospital, but one is taken or transferred to a person as often as to a
// place: there a name is the place only when what follows says so ("… and the nurse there …",
// "… for counselling").
void readCarePlacesNamedAfterPeople(const std::vector<Segment>& words, const DetectionText& text,
                                    std::vector<DetectionCandidate>& candidates, bool caseless) {
    static const std::unordered_set<std::string_view> care = {
        "admitted", "dialysis", "delivery", "birth", "surgery", "operation", "chemo", "chemotherapy",
        "shifted", "rushed", "discharged", "scan", "physio", "treatment", "checkups", "check-ups",
        // and giving birth
        "delivered"};
    static const std::unordered_set<std::string_view> between = {
        "was", "is", "were", "happened", "me", "him", "her", "us", "them", "my", "his", "our", "their", "the",
        "father", "mother", "son", "daughter", "husband", "wife", "baby", "mum", "dad"};
    static const std::unordered_set<std::string_view> honours = {"sir", "lady", "dame"};
    static const std::unordered_set<std::string_view> taking = {"took", "taken", "brought", "carried"};
    static const std::unordered_set<std::string_view> moving = {"transferred"};
    static const std::unordered_set<std::string_view> purposes = {
        "counselling", "counseling", "therapy", "tests", "checkup", "check-up", "blessings", "prayers"};
    enum class Cue { none, care, taken };
    // What the words before `first` say: one is treated there, or only taken or moved there.
    // The words before are compared as written but for a capital that opens a sentence.
    const auto plain = [&](std::size_t m) {
        return identifiertext::startsWithUppercase(words[m].text) ? comparableWord(words[m].text) : words[m].text;
    };
    const auto cueBefore = [&](std::size_t first) {
        if (first < 2 || words[first - 1].text.size() != 2) return Cue::none;
        const std::string before = plain(first - 1);
        if (!(before == "at" || before == "in" || before == "to")) return Cue::none;
        for (std::size_t m = first - 1; m > 0 && first - 1 - m < 3 && endsOpen(words[m - 1].text);) {
            const std::string word = plain(--m);
            // Goods are delivered "to" someone; a baby is delivered "at" or "in" a hospital.
            if (word == "delivered" && before == "to") return Cue::none;
            if (care.contains(word)) return Cue::care;
            // One is taken somewhere with the one taken said between: "took her to …".
            if (moving.contains(word) || (taking.contains(word) && m + 2 < first)) return Cue::taken;
            if (!between.contains(word)) return Cue::none;
        }
        return Cue::none;
    };
    // Whether the words after `last`, up to the sentence's end, speak of it as a place of care.
    const auto saidAsPlaceOfCare = [&](std::size_t last) {
        for (std::size_t m = last + 1; m < words.size() && m <= last + 5; ++m) {
            if (identifiertext::trailingPunctuation(words[m - 1].text).find_first_of(".?!") != std::string_view::npos)
                return false;
            const std::string word = comparableWord(words[m].text);
            if (word == "there") return true;
            if (word == "for" && m <= last + 3 && m + 1 < words.size() && endsOpen(words[m].text)) {
                const std::string purpose = comparableWord(words[m + 1].text);
                if (purposes.contains(purpose) || care.contains(purpose)) return true;
            }
        }
        return false;
    };
    std::vector<std::pair<std::size_t, std::size_t>> places;
    // "brought him to KELVARO": with capitals the letters of a hospital nobody read yet.
    for (std::size_t k = 2; k < words.size() && !caseless; ++k) {
        const std::string_view written = words[k].text;
        if (written.size() < 3 || written[0] < 'A' || written[0] > 'Z' || written[1] < 'A' || written[1] > 'Z') continue;
        const std::string word = identifiertext::trimmingWhitespaceAndPunctuation(written);
        if (word.size() < 3 || word.size() > 8 ||
            !std::all_of(word.begin(), word.end(), [](char c) { return c >= 'A' && c <= 'Z'; }) ||
            cueBefore(k) == Cue::none)
            continue;
        const std::size_t at = text.wordStarts[k];
        if (std::none_of(candidates.begin(), candidates.end(), [&](const DetectionCandidate& other) {
                return other.length > 0 && other.start <= at && at < other.start + other.length;
            }))
            places.emplace_back(k, k);
    }
    for (const auto& candidate : candidates) {
        if (candidate.kind != IdentifierKind::person || candidate.rank > 1 || candidate.length == 0) continue;
        std::size_t first = text.wordAt(candidate.start);
        const std::size_t last = text.wordAt(candidate.start + candidate.length - 1);
        if (words[last].text.find('\'') != std::string::npos && comparableWord(words[last].text).ends_with("'s")) continue;
        if (first > 1 && words[first - 1].text.size() <= 4 && honours.contains(comparableWord(words[first - 1].text)) &&
            (caseless || identifiertext::startsWithUppercase(words[first - 1].text)) && endsOpen(words[first - 1].text))
            --first;
        const Cue cue = cueBefore(first);
        if (cue == Cue::none) continue;
        // The tagger reads a name word by word: the names that run on are the hospital's too.
        std::size_t end = last;
        for (bool more = true; more && end + 1 < words.size() && endsOpen(words[end].text);) {
            const std::size_t next = text.wordStarts[end + 1];
            more = false;
            for (const auto& other : candidates)
                if (other.kind == IdentifierKind::person && other.rank <= 1 && other.length > 0 && other.start == next) {
                    end = text.wordAt(other.start + other.length - 1);
                    more = true;
                    break;
                }
        }
        if (cue == Cue::taken && !saidAsPlaceOfCare(end)) continue;
        places.emplace_back(first, end);
    }
    for (const auto& [first, last] : places) coverWithBody(text, candidates, first, last);
}

// "[place] and [place] parish court", "[place] and [place] council": a body of a territory is
// named for all the places it serves, joined by "and"; the place before "and" is part of it.
void joinPlacesIntoTerritorialBodies(const std::vector<Segment>& words, const DetectionText& text,
                                     std::vector<DetectionCandidate>& candidates) {
    static const std::unordered_set<std::string_view> territorial = {"court", "council", "authority", "board",
                                                                    "commission", "corporation"};
    for (std::size_t b = 0; b < candidates.size(); ++b) {
        if (candidates[b].kind != IdentifierKind::organization || candidates[b].rank > 1 || candidates[b].length == 0)
            continue;
        const std::size_t first = text.wordAt(candidates[b].start);
        const std::size_t last = text.wordAt(candidates[b].start + candidates[b].length - 1);
        if (first < 2 || comparableWord(words[first - 1].text) != "and" ||
            !endsOpen(words[first - 2].text) ||
            !territorial.contains(comparableWord(words[last].text)))
            continue;
        const auto place = std::find_if(candidates.begin(), candidates.end(), [&](const DetectionCandidate& other) {
            return other.kind == IdentifierKind::place && other.rank <= 1 && other.length > 0 &&
                   text.wordAt(other.start + other.length - 1) == first - 2;
        });
        if (place == candidates.end()) continue;
        const std::size_t start = place->start;
        candidates[b].length = candidates[b].start + candidates[b].length - start;
        candidates[b].start = start;
    }
}

// Bodies whose names open on their kind, as in many languages ("hospital serambi dewi",
// "klinik orvani"): without capitals only the words after the kind tell the name from talk of
// going to hospital, so they must be words of their own, absent from the dictionary, and the
// kind must follow a word of going or being somewhere.
// The schools and salons that open their names ("madrasah velkari", "ysgol tarrog", "salon
// orvé"); after "the" such a word is the kind said before the name it is ("the madrasa, velkari").
bool opensOnItsKindAfterNoArticle(std::string_view word) {
    static const std::unordered_set<std::string_view> kinds = {"madrasah", "madrasa", "madrassa", "ysgol",
                                                              "escuela", "colegio", "salon"};
    return kinds.contains(word);
}

bool opensOnItsKind(std::string_view word) {
    static const std::unordered_set<std::string_view> kinds = {
        "hospital", "klinik", "clinica", "clínica", "hopital", "hôpital", "rumah", "puskesmas", "sekolah"};
    return kinds.contains(word) || opensOnItsKindAfterNoArticle(word);
}

void addCaselessBodiesOpeningOnKind(const std::vector<Segment>& words, const DetectionText& text,
                                    std::vector<DetectionCandidate>& candidates) {
    static const std::unordered_set<std::string_view> cues = {"at", "to", "in", "from", "the", "into", "with"};
    std::shared_ptr<const platform::NameGazetteer> gazetteer;
    try {
        gazetteer = platform::NameGazetteer::shared();
    } catch (const std::exception&) {
        return; // the name tagger reports the missing lists
    }
    // A word of its own: letters only, no small word, and not a common word of the dictionary.
    const auto ownWord = [&](std::string_view word) {
        if (word.size() < 3 || isSmallWord(word) || namewords::isNameContextWord(word) ||
            namewords::isTitleWord(word) || !platform::englishOfCreoleFunctionWord(word).empty())
            return false;
        for (const char c : word)
            if (!((c >= 'a' && c <= 'z') || static_cast<unsigned char>(c) >= 0x80)) return false;
        const auto* entry = gazetteer->findLowercased(word);
        return entry == nullptr || !entry->has(platform::NameGazetteer::commonWord);
    };
    for (std::size_t i = 1; i + 1 < words.size(); ++i) {
        const std::string kind = comparableWord(words[i].text);
        if (!opensOnItsKind(kind) || !cues.contains(comparableWord(words[i - 1].text))) continue;
        if (opensOnItsKindAfterNoArticle(kind) && comparableWord(words[i - 1].text) == "the") continue;
        std::size_t last = i;
        while (last + 1 < words.size() && last < i + 4 && ownWord(comparableWord(words[last + 1].text))) ++last;
        // "rumah" is a house until a name follows; the kind alone is no name.
        if (last == i) continue;
        // "at the hospital tama was patient": an English kind before a lone person's name is
        // the place that person was at; a kind of another tongue ("klinik") opens a name.
        if (last == i + 1) {
            const auto* one = gazetteer->findLowercased(comparableWord(words[last].text));
            const auto* kindEntry = gazetteer->findLowercased(kind);
            if (one != nullptr && one->has(platform::NameGazetteer::personName) && kindEntry != nullptr &&
                kindEntry->has(platform::NameGazetteer::commonWord))
                continue;
        }
        const std::size_t start = text.wordStarts[i];
        candidates.push_back({start, text.wordEnd(last) - start, IdentifierKind::organization, 0});
        i = last;
    }
}

// "the birch lane surgery", "to the tarrow migrant centre": without capitals a run of ordinary
// words before a body's kind is its name when it opens on a street's name or on a town of the
// lists; a describing word ("the local health centre") opens none.
bool endsABodysName(std::string_view word) {
    static const std::unordered_set<std::string_view> kinds = {"polyclinic", "dispensary", "primary", "dental"};
    return isWorkplaceHead(word) || kinds.contains(word);
}

void addCaselessBodiesOpeningOnPlaces(const std::vector<Segment>& words, const DetectionText& text,
                                      std::vector<DetectionCandidate>& candidates) {
    static const std::unordered_set<std::string_view> cues = {"at", "to", "from", "with", "in"};
    static const std::unordered_set<std::string_view> streets = {"street", "road", "lane", "avenue"};
    std::shared_ptr<const platform::NameGazetteer> gazetteer;
    try {
        gazetteer = platform::NameGazetteer::shared();
    } catch (const std::exception&) {
        return; // the name tagger reports the missing lists
    }
    const auto plain = [](std::string_view word) {
        if (word.size() < 2 || isSmallWord(word) || namewords::isTitleWord(word)) return false;
        for (const char c : word)
            if (!((c >= 'a' && c <= 'z') || c == '\'' || c == '-' || static_cast<unsigned char>(c) >= 0x80))
                return false;
        return true;
    };
    for (std::size_t i = 0; i + 3 < words.size(); ++i) {
        if (!cues.contains(comparableWord(words[i].text))) continue;
        std::size_t first = i + 1;
        if (words[first].text == "the") ++first;
        if (first + 2 >= words.size()) continue;
        const std::string opening = comparableWord(words[first].text);
        if (!plain(opening)) continue;
        std::size_t head = 0;
        if (streets.contains(comparableWord(words[first + 1].text)) &&
            endsABodysName(comparableWord(words[first + 2].text)))
            head = first + 2;
        if (head == 0) {
            const auto* town = gazetteer->findLowercased(opening);
            if (town == nullptr || !town->has(platform::NameGazetteer::town) ||
                town->has(platform::NameGazetteer::commonWord))
                continue;
            for (std::size_t k = first + 1; k < words.size() && k <= first + 2; ++k) {
                const std::string word = comparableWord(words[k].text);
                if (!plain(word)) break;
                if (k > first + 1 && endsABodysName(word)) head = k;
                if (k > first + 1 || !endsABodysName(word)) continue;
                head = k;
                break;
            }
        }
        if (head == 0) continue;
        const std::size_t start = text.wordStarts[first];
        candidates.push_back({start, text.wordEnd(head) - start, IdentifierKind::organization, 0});
        i = head;
    }
}

// Without capitals "out of fmc [orlay]", "then kvth [tarrin] referred us": a word of two to five
// letters that no list holds and that is too short of vowels to be said as a word is the letters
// of a body (a medical centre, a teaching hospital, a church); before a town read already it is
// that body's branch in the town, the town with it.
// A sound said for a pause or a feeling ("hmm", "mhm", "shh", "psst", "brr") holds a letter twice
// in a row or is made of "h" and "m" alone; it is no body's letters.
bool soundsLikeLetters(std::string_view word) {
    if (word.size() < 2 || word.size() > 5) return false;
    std::size_t vowels = 0;
    bool hummed = true;
    for (std::size_t at = 0; at < word.size(); ++at) {
        const char c = word[at];
        if (c < 'a' || c > 'z' || (at > 0 && word[at - 1] == c)) return false;
        vowels += c == 'a' || c == 'e' || c == 'i' || c == 'o' || c == 'u';
        hummed = hummed && (c == 'h' || c == 'm');
    }
    if (hummed) return false;
    return vowels <= (word.size() > 3 ? 1u : 0u);
}

void addCaselessLettersBeforePlaces(const std::vector<Segment>& words, const DetectionText& text,
                                    std::vector<DetectionCandidate>& candidates) {
    std::shared_ptr<const platform::NameGazetteer> gazetteer;
    std::vector<std::pair<std::size_t, std::size_t>> bodies;
    for (const auto& candidate : candidates) {
        if (candidate.kind != IdentifierKind::place || candidate.rank > 1 || candidate.length == 0) continue;
        const std::size_t first = text.wordAt(candidate.start);
        if (first == 0 || first >= words.size() || !endsOpen(words[first - 1].text)) continue;
        const std::string letters = comparableWord(words[first - 1].text);
        if (!soundsLikeLetters(letters) || isSmallWord(letters) || isPersonTitle(letters) ||
            namewords::isHesitation(letters))
            continue;
        // "my ptsd", "her adhd": letters somebody has are a condition, no body.
        if (first >= 2 && isPossessivePronoun(comparableWord(words[first - 2].text))) continue;
        const std::size_t start = text.wordStarts[first - 1];
        if (std::any_of(candidates.begin(), candidates.end(), [&](const DetectionCandidate& other) {
                return other.length > 0 && other.start <= start && start < other.start + other.length;
            }))
            continue;
        if (!haveGazetteer(gazetteer)) return;
        if (gazetteer->findLowercased(letters) != nullptr) continue;
        bodies.emplace_back(first - 1, text.wordAt(candidate.start + candidate.length - 1));
    }
    for (const auto& [first, last] : bodies) coverWithBody(text, candidates, first, last);
}

// Written organisations: words read as one that name a role, a letter pair or the state rather
// than a body, and a body's own words that the tagger left out of it.

// Two capital letters alone ("the XB", "my QR was high", "QV Marlow"): a rank, a status, a
// reading or a document's letters. A body that short is one gone to or come from ("took her to
// XB"), and said bare.
bool isTwoLetterInitialism(std::string_view word) {
    const std::string bare = identifiertext::trimmingPunctuation(word);
    return bare.size() == 2 && bare[0] >= 'A' && bare[0] <= 'Z' && bare[1] >= 'A' && bare[1] <= 'Z';
}

bool initialismOfRoleOrStatus(const std::vector<Segment>& words, std::size_t w) {
    if (!isTwoLetterInitialism(words[w].text)) return false;
    if (w == 0) return true;
    static const std::unordered_set<std::string_view> goneTo = {"to", "at", "from", "into", "in"};
    return !goneTo.contains(comparableWord(words[w - 1].text));
}

// "went through Immigration", "phoned the Police": the field of a state's service named alone
// is the state, which tells nobody who somebody is.
bool isPublicServiceField(std::string_view word) {
    static const std::unordered_set<std::string_view> fields = {"immigration", "customs", "police", "guards",
                                                               "probation", "revenue", "welfare"};
    return fields.contains(word);
}

// Ranks that are also the adjectives of bodies' names ("Northvale General", "Kestrel Private"):
// a hospital's level, not a person's rank.
bool isRankOfBodies(std::string_view word) {
    return word == "general" || word == "private" || word == "major" || word == "senior" || word == "principal" ||
           word == "chief" || word == "deputy" || word == "elder";
}

// A rank or a role a person holds; besides the titles, the offices of a board or a body's staff,
// which are no word of address.
bool isRankOrRole(std::string_view word) {
    static const std::unordered_set<std::string_view> offices = {"prosecutor", "chairman", "chairwoman", "chairperson",
                                                                "treasurer", "secretary", "supervisor", "manager"};
    return (namewords::isTitleWord(word) && !isRankOfBodies(word)) || offices.contains(word);
}

// The offices of a hospital's or a firm's staff that end a rank's phrase ("the Senior Resident",
// "Chief Medical Director"); before "of" they open the body's own name ("Director of Velk
// Haulage"), so they are a rank only as the last word.
bool isStaffOffice(std::string_view word) { return word == "director" || word == "resident" || word == "registrar"; }

// "the Port Harbour Sergeant", "Warden of Works", "Justice of the Peace": a phrase that ends in
// a rank or a role, or opens on one before "of", names the person who holds it.
bool phraseOfRankOrRole(const std::vector<Segment>& words, std::size_t first, std::size_t last) {
    const std::string head = comparableWord(words[last].text);
    // "Our Lady of Kind Counsel", "Gurdwara … Sahib": a house of worship, whatever its last word.
    if (last > first && opensHouseOfWorship(words, first)) return false;
    // After a rank's letters a rank's word is the surname of who holds it ("QV Deacon").
    if (last > first && isTwoLetterInitialism(words[last - 1].text)) return false;
    if (isRankOrRole(head) || isStaffOffice(head)) return true;
    if (last == first) return false;
    const std::string opener = comparableWord(words[first].text);
    return comparableWord(words[first + 1].text) == "of" && (isRankOrRole(opener) || opener == "justice");
}

void dropWrittenRolesAndInitialisms(const std::vector<Segment>& words, const DetectionText& text,
                                    std::vector<DetectionCandidate>& candidates) {
    std::erase_if(candidates, [&](const DetectionCandidate& candidate) {
        if (candidate.kind != IdentifierKind::organization || candidate.rank > 1 || candidate.length == 0) return false;
        const std::size_t first = text.wordAt(candidate.start);
        const std::size_t last = text.wordAt(candidate.start + candidate.length - 1);
        if (first == last && initialismOfRoleOrStatus(words, first)) return true;
        if (first == last && isPublicServiceField(comparableWord(words[first].text))) return true;
        return phraseOfRankOrRole(words, first, last);
    });
}

// Written, "Velda [Orvane Hauliers]", "[Tarrow Mend] Well": a capitalised word right beside an
// organisation that nothing else read, with no mark between them, is the name's own word that
// the tagger left out; the words that lead to names or stand beside them are not.
void takeCapitalisedNeighboursIntoBodies(const std::vector<Segment>& words, const DetectionText& text,
                                         std::vector<DetectionCandidate>& candidates) {
    std::shared_ptr<const platform::NameGazetteer> gazetteer;
    const auto own = [&](std::size_t k) {
        const std::string_view word = words[k].text;
        if (!identifiertext::startsWithUppercase(word) || word.size() < 2 || isTwoLetterInitialism(word)) return false;
        const std::string plain = comparableWord(word);
        if (plain.empty() || isSmallWord(plain) || namewords::isNonNameWord(plain) ||
            namewords::isNameContextWord(plain) || namewords::isNonNameTitle(plain) ||
            !platform::englishOfCreoleFunctionWord(plain).empty())
            return false;
        // Opening the text, a word speech writes in lower case has its capital from its place.
        if (k == 0 && (!haveGazetteer(gazetteer) || isCommonWord(plain, gazetteer))) return false;
        return std::none_of(candidates.begin(), candidates.end(), [&](const DetectionCandidate& candidate) {
            return candidate.length > 0 && text.wordAt(candidate.start) <= k &&
                   text.wordAt(candidate.start + candidate.length - 1) >= k;
        });
    };
    for (auto& candidate : candidates) {
        if (candidate.kind != IdentifierKind::organization || candidate.rank > 1 || candidate.length == 0) continue;
        const std::size_t first = text.wordAt(candidate.start);
        const std::size_t last = text.wordAt(candidate.start + candidate.length - 1);
        const bool before = first > 0 && endsOpen(words[first - 1].text) && own(first - 1);
        const bool after = last + 1 < words.size() && endsOpen(words[last].text) && own(last + 1);
        if (before) {
            const std::size_t start = text.wordStarts[first - 1];
            candidate.length = candidate.start + candidate.length - start;
            candidate.start = start;
        }
        if (after) candidate.length = text.wordEnd(last + 1) - candidate.start;
    }
}

// "QV Tarrow came round": a rank's letters read together with the name after them as one body.
// The name is the person's who holds the rank; the letters are no part of it.
void readRankLettersBeforeNames(const std::vector<Segment>& words, const DetectionText& text,
                                std::vector<DetectionCandidate>& candidates) {
    for (auto& candidate : candidates) {
        if (candidate.kind != IdentifierKind::organization || candidate.rank > 1 || candidate.length == 0) continue;
        const std::size_t first = text.wordAt(candidate.start);
        const std::size_t last = text.wordAt(candidate.start + candidate.length - 1);
        if (last == first || last > first + 3 || !endsOpen(words[first].text) ||
            !initialismOfRoleOrStatus(words, first))
            continue;
        bool name = true;
        for (std::size_t k = first + 1; k <= last && name; ++k) {
            const std::string_view word = words[k].text;
            name = identifiertext::startsWithUppercase(word) && word.size() > 1 &&
                   !identifiertext::startsWithUppercase(word.substr(1)) && (k == last || endsOpen(word)) &&
                   !namewords::isTitleWord(comparableWord(word));
        }
        if (!name) continue;
        const std::size_t start = text.wordStarts[first + 1];
        candidate.length = candidate.start + candidate.length - start;
        candidate.start = start;
        candidate.kind = IdentifierKind::person;
    }
}

// A capitalised word that may stand in a place's or a body's own name: no small word, title,
// kin word or word of address.
bool isCapitalisedOwnWord(std::string_view word) {
    if (!identifiertext::startsWithUppercase(word) || word.size() < 2) return false;
    const std::string plain = comparableWord(word);
    return !plain.empty() && !isSmallWord(plain) && !namewords::isNonNameWord(plain) &&
           !namewords::isNameContextWord(plain) && !namewords::isNonNameTitle(plain) && !namewords::isTitleWord(plain);
}

// A word the lists hold as a person's given name and as no town's or region's.
bool isListedPersonOnly(const platform::NameGazetteer::Entry* entry) {
    using platform::NameGazetteer;
    return entry != nullptr && entry->has(NameGazetteer::personName) && !entry->has(NameGazetteer::town) &&
           !entry->has(NameGazetteer::region);
}

// A given name of the reviewed list, or one speech writes with its capital, even when a town
// bears it too.
bool isListedGivenName(const platform::NameGazetteer::Entry* entry) {
    using platform::NameGazetteer;
    return entry != nullptr && (entry->has(NameGazetteer::curatedPersonName) ||
                                (entry->has(NameGazetteer::personName) && entry->has(NameGazetteer::spokenCapitalised)));
}

// The words that lead to where a body is: its article and the prepositions of going, being and
// coming from.
bool leadsToABody(std::string_view word) {
    static const std::unordered_set<std::string_view> leads = {"the", "at", "to", "in", "into", "from", "near", "with"};
    return leads.contains(word);
}

// "heard at the Velmar High Court, Tarrow Ridge", "physio at Kelvar General Hospital, Osumbo":
// with capitals the name of a court, a hospital or a college goes on after a comma with the
// place it stands in, one or two capitalised words that end the phrase. The place belongs to the
// body's name, though the tagger read it apart (often as a person's). A person set apart there
// ("the nurse at Kelvar Hospital, Dana Whitfield") is one the lists know by name.
void takePlacesAfterCommasIntoBodies(const std::vector<Segment>& words, const DetectionText& text,
                                     std::vector<DetectionCandidate>& candidates) {
    static const std::unordered_set<std::string_view> kinds = {"court", "courts", "hospital", "college", "university",
                                                              "polytechnic", "tribunal", "prison"};
    // Kinds whose name is said with its town only when the body was read already ("[Velmar
    // Touch Pharmacy], Osumbo", "[Grace of Kelvar Parish], Tembe"), and the trades.
    static const std::unordered_set<std::string_view> namedKinds = {"pharmacy", "parish", "clinic", "church"};
    std::shared_ptr<const platform::NameGazetteer> gazetteer;
    for (std::size_t k = 2; k + 1 < words.size(); ++k) {
        const std::string_view kind = words[k].text;
        if (kind.size() < 5 || kind.back() != ',' || kind[0] < 'A' || kind[0] > 'Z' ||
            identifiertext::trailingPunctuation(kind) != ",")
            continue;
        const std::string plain = comparableWord(kind);
        const bool ownKind = kinds.contains(plain);
        if (!ownKind && !namedKinds.contains(plain) && !tradeAt(words, k)) continue;
        // The body's own words before its kind, a rank among them ("Chief Magistrate Court").
        std::size_t first = k;
        while (first > 1 && k - first < 4 && endsOpen(words[first - 1].text) &&
               identifiertext::startsWithUppercase(words[first - 1].text) &&
               !isSmallWord(comparableWord(words[first - 1].text)))
            --first;
        // A body read already up to its kind may open anywhere ("Our Lady of … Hospital, …").
        const std::size_t kindEnd = text.wordEnd(k);
        std::size_t read = words.size();
        for (const auto& candidate : candidates)
            if (candidate.kind == IdentifierKind::organization && candidate.length > 0 &&
                text.wordStarts[k] >= candidate.start && candidate.start + candidate.length >= kindEnd - 1 &&
                candidate.start + candidate.length <= kindEnd)
                read = std::min(read, text.wordAt(candidate.start));
        if (read < words.size()) {
            first = std::min(first, read);
        } else if (!ownKind || first == k || !leadsToABody(comparableWord(words[first - 1].text))) {
            continue;
        }
        std::size_t last = k + 1;
        if (!isCapitalisedOwnWord(words[last].text)) continue;
        if (endsOpen(words[last].text) && last + 1 < words.size() && isCapitalisedOwnWord(words[last + 1].text)) ++last;
        // The place ends the phrase: a mark, the end of the text or a word in lower case after it.
        if (endsOpen(words[last].text) && last + 1 < words.size() &&
            identifiertext::startsWithUppercase(words[last + 1].text))
            continue;
        if (!haveGazetteer(gazetteer)) return;
        // A person set apart there opens on a given name the lists hold and that is no town's;
        // a name read as a place's is one.
        using platform::NameGazetteer;
        const std::size_t place = text.wordStarts[k + 1];
        const bool readAsPlace = std::any_of(candidates.begin(), candidates.end(), [&](const DetectionCandidate& candidate) {
            return candidate.kind == IdentifierKind::place && candidate.length > 0 && candidate.start <= place &&
                   candidate.start + candidate.length > place;
        });
        const auto* entry = gazetteer->findLowercased(comparableWord(words[k + 1].text));
        if (!readAsPlace && entry != nullptr &&
            (entry->has(NameGazetteer::curatedPersonName) || isListedPersonOnly(entry)))
            continue;
        coverWithBody(text, candidates, first, last);
        k = last;
    }
}

// "Velmar Charities of the Vicariate of Tarrow", "Orvane as Helpers": with capitals a body's name
// read already goes on with "of" or "as" and the words written with capitals after them, up to
// the end of the phrase (a mark, the end of the text or a word in lower case). A person there
// ("a friend of Dana Whitfield") is read as one and opens on a given name of the reviewed list; a
// run that goes on into words in capitals without an end is left alone. After "for" come what
// one goes there for ("for the Scans", "for Easter") as often as a word of its name.
void takeJoinedNamesIntoWrittenBodies(const std::vector<Segment>& words, const DetectionText& text,
                                      std::vector<DetectionCandidate>& candidates) {
    std::shared_ptr<const platform::NameGazetteer> gazetteer;
    // Covering erases the names inside the body, so the walk starts again after each.
    for (std::size_t c = 0; c < candidates.size(); ++c) {
        const DetectionCandidate body = candidates[c];
        if (body.kind != IdentifierKind::organization || body.rank > 1 || body.length == 0) continue;
        const std::size_t first = text.wordAt(body.start);
        const std::size_t last = text.wordAt(body.start + body.length - 1);
        std::size_t end = last;
        // Each joining word with its capitalised words: "… of the Vicariate of Tarrow".
        while (end + 2 < words.size() && endsOpen(words[end].text)) {
            const std::string_view join = words[end + 1].text;
            if (join != "of" && join != "as") break;
            std::size_t m = end + 2;
            if (words[m].text == "the" && m + 1 < words.size()) ++m;
            if (!isCapitalisedOwnWord(words[m].text)) break;
            if (!haveGazetteer(gazetteer)) return;
            const std::size_t at = text.wordStarts[m];
            const bool readAsPerson = std::any_of(candidates.begin(), candidates.end(), [&](const DetectionCandidate& other) {
                return other.kind == IdentifierKind::person && other.length > 0 && other.start == at;
            });
            const auto* entry = gazetteer->findLowercased(comparableWord(words[m].text));
            if (isListedPersonOnly(entry) || (readAsPerson && isListedGivenName(entry))) break;
            std::size_t n = m;
            while (n - m < 2 && n + 1 < words.size() && endsOpen(words[n].text) && isCapitalisedOwnWord(words[n + 1].text))
                ++n;
            // A body's name after "as" names a group ("as Partners"); a role one is taken on as
            // is one ("as Operations Manager").
            if (join == "as" && !comparableWord(words[n].text).ends_with('s')) break;
            end = n;
        }
        if (end == last) continue;
        if (endsOpen(words[end].text) && end + 1 < words.size() && identifiertext::startsWithUppercase(words[end + 1].text))
            continue;
        coverWithBody(text, candidates, first, end);
        c = static_cast<std::size_t>(-1);
    }
}

// Whether a candidate already read covers the word at `m`.
bool wordIsRead(const DetectionText& text, const std::vector<DetectionCandidate>& candidates, std::size_t m) {
    const std::size_t at = text.wordStarts[m];
    return std::any_of(candidates.begin(), candidates.end(), [&](const DetectionCandidate& other) {
        return other.length > 0 && other.start <= at && other.start + other.length > at;
    });
}

// Without capitals "reported to [body] in tembujo", "the clinic at [body] in kb": where a body's
// branch is "in" is a place, though nothing read the word there, when it is a word no list
// holds (a town's name or its letters) or a place the lists hold that is no ordinary word. The
// months, said so as often ("in april"), and the words that lead to names are none.
void addUnreadPlacesOfBranches(const std::vector<Segment>& words, const DetectionText& text,
                               std::vector<DetectionCandidate>& candidates) {
    static const std::unordered_set<std::string_view> months = {
        "january", "february", "march", "april", "may", "june", "july", "august", "september", "october",
        "november", "december", "jan", "feb", "mar", "apr", "jun", "jul", "aug", "sep", "sept", "oct", "nov", "dec"};
    std::shared_ptr<const platform::NameGazetteer> gazetteer;
    using platform::NameGazetteer;
    std::vector<DetectionCandidate> added;
    for (const auto& body : candidates) {
        if (body.kind != IdentifierKind::organization || body.length == 0 || body.rank > 1) continue;
        const std::size_t last = text.wordAt(body.start + body.length - 1);
        if (last + 2 >= words.size() || !endsOpen(words[last].text) || words[last + 1].text != "in") continue;
        const std::size_t where = last + 2;
        const std::string word = comparableWord(words[where].text);
        if (word.size() < 2 || word.ends_with("'s") || months.contains(word) || isSmallWord(word) ||
            namewords::isNameContextWord(word) || isPersonTitle(word) ||
            namewords::isDayWord(word) || !platform::englishOfCreoleFunctionWord(word).empty())
            continue;
        if (wordIsRead(text, candidates, where)) continue;
        if (!haveGazetteer(gazetteer)) return;
        const auto* entry = gazetteer->findLowercased(word);
        const bool listedPlace = entry != nullptr && (entry->has(NameGazetteer::town) || entry->has(NameGazetteer::region) ||
                                                      entry->has(NameGazetteer::country));
        if (entry != nullptr && (!listedPlace || entry->has(NameGazetteer::commonWord) || entry->has(NameGazetteer::people)))
            continue;
        const std::size_t at = text.wordStarts[where];
        added.push_back({at, text.wordEnd(where) - at, IdentifierKind::place, 0});
    }
    candidates.insert(candidates.end(), added.begin(), added.end());
}

// "Tarrowvale, that's where it happened": a name that opens the text and is pointed back to with
// "that's where" (or "that is where") is a place, though the tagger read it as a person's or not
// at all. Up to two words, capitalised when the text has capitals, and no ordinary word alone.
void readPlacesPointedBackTo(const std::vector<Segment>& words, const DetectionText& text,
                             std::vector<DetectionCandidate>& candidates, bool caseless) {
    std::size_t last = 0;
    std::size_t pointer = 0;
    for (std::size_t m = 0; m < 2 && m + 2 < words.size(); ++m) {
        const std::string that = comparableWord(words[m + 1].text);
        if ((that == "that's" || that == "that\u2019s") && comparableWord(words[m + 2].text) == "where") pointer = m + 1;
        else if (that == "that" && m + 3 < words.size() && comparableWord(words[m + 2].text) == "is" &&
                 comparableWord(words[m + 3].text) == "where")
            pointer = m + 1;
        if (pointer > 0) {
            last = m;
            break;
        }
    }
    if (pointer == 0) return;
    std::shared_ptr<const platform::NameGazetteer> gazetteer;
    if (!haveGazetteer(gazetteer)) return;
    for (std::size_t m = 0; m <= last; ++m) {
        const std::string word = comparableWord(words[m].text);
        if (word.size() < 3 || isSmallWord(word) || namewords::isNameContextWord(word) || namewords::isTitleWord(word))
            return;
        if (m < last && !endsOpen(words[m].text)) return;
        if (!caseless && !identifiertext::startsWithUppercase(words[m].text)) return;
        const auto* entry = gazetteer->findLowercased(word);
        if (entry != nullptr && entry->has(platform::NameGazetteer::commonWord) &&
            !entry->has(platform::NameGazetteer::town) && !entry->has(platform::NameGazetteer::region))
            return;
        // One spoken to by name ("Rangi, that's where you're wrong") is no place.
        if (isListedPersonOnly(entry)) return;
    }
    const std::size_t start = text.wordStarts[0];
    const std::size_t end = text.wordEnd(last);
    std::erase_if(candidates, [&](const DetectionCandidate& candidate) {
        return candidate.kind == IdentifierKind::person && candidate.rank <= 1 && candidate.length > 0 &&
               candidate.start >= start && candidate.start + candidate.length <= end;
    });
    candidates.push_back({start, end - start, IdentifierKind::place, 0});
}

// Written, "[Velmar Centre] for Family Safety", "[Orvane Academy] for Global Learning": a body
// whose name ends on its kind goes on over "for" and the capitalised words after it, which
// say whom or what the body is for; a day's or a month's name is when, not the name.
void takeWhatBodiesAreForIntoThem(const std::vector<Segment>& words, const DetectionText& text,
                                  std::vector<DetectionCandidate>& candidates) {
    static const std::unordered_set<std::string_view> months = {
        "january", "february", "march", "april", "may", "june", "july", "august", "september", "october",
        "november", "december", "christmas", "easter"};
    const auto kindOfBody = [](const std::string& word) {
        return isWorkplaceHead(word) || isBodyKind(word) || isPublicBodyOrSchoolEnd(word) || word == "lawyers" ||
               word == "commission" || word == "committee" || word == "polytechnic";
    };
    const auto personAt = [&](std::size_t m) {
        return std::any_of(candidates.begin(), candidates.end(), [&](const DetectionCandidate& candidate) {
            return candidate.kind == IdentifierKind::person && candidate.length > 0 &&
                   candidate.start == text.wordStarts[m];
        });
    };
    std::vector<std::pair<std::size_t, std::size_t>> bodies;
    for (const auto& candidate : candidates) {
        if (candidate.kind != IdentifierKind::organization || candidate.rank > 1 || candidate.length == 0) continue;
        const std::size_t first = text.wordAt(candidate.start);
        const std::size_t last = text.wordAt(candidate.start + candidate.length - 1);
        if (last + 2 >= words.size() || words[last + 1].text != "for" || !endsOpen(words[last].text) ||
            !capitalisedAt(words, last) || !kindOfBody(comparableWord(words[last].text)))
            continue;
        std::size_t end = last + 1;
        std::size_t said = 0;
        bool owner = false;
        bool somebody = false;  // "… Clinic for Dr Reeves", "… Hospital for Jane Whitfield": whom one went for
        for (std::size_t m = last + 2; m < words.size() && m < last + 6; ++m) {
            const std::string word = comparableWord(words[m].text);
            if (isPersonTitle(word) || personAt(m)) {
                somebody = true;
                break;
            }
            const bool joint = (word == "and" || word == "of") && m + 1 < words.size() && capitalisedAt(words, m + 1);
            if (!joint && (!capitalisedAt(words, m) || months.contains(word) || namewords::isDayWord(word))) break;
            owner = owner || word.find('\'') != std::string::npos;
            if (!joint) {
                end = m;
                ++said;
            }
            if (!endsOpen(words[m].text)) break;
        }
        // "… Hospital for Dana's surgery" is what one was there for. One word alone is whom the
        // body serves ("… for Women") or no part of it ("… for Holi").
        static const std::unordered_set<std::string_view> served = {"women", "girls", "boys", "men", "children",
                                                                    "youth"};
        // "… for Boxing Day", "… for New Year": a feast or a season is when one was there.
        static const std::unordered_set<std::string_view> times = {"day", "eve", "year", "week", "weekend",
                                                                   "night", "holidays"};
        if (somebody || owner || said == 0 || (said == 1 && !served.contains(comparableWord(words[end].text))) ||
            times.contains(comparableWord(words[end].text)))
            continue;
        bodies.emplace_back(first, end);
    }
    for (const auto& [first, last] : bodies) coverWithBody(text, candidates, first, last);
}

// Without capitals "took him to kmv [tarrowby]", "at royal [quenby]", "the university of
// [velmar]": a place or a name read after a cue of going or being somewhere is a body's when a
// short word no dictionary holds (a body's letters), "royal" (as hospitals are named), or a
// place of learning and "of" stand before it.
void addCaselessBodiesBeforeNames(const std::vector<Segment>& words, const DetectionText& text,
                                  std::vector<DetectionCandidate>& candidates) {
    static const std::unordered_set<std::string_view> cues = {"at", "to", "from", "in", "the", "with"};
    static const std::unordered_set<std::string_view> learning = {"university", "college", "polytechnic"};
    // "went to hmm [tauranga]", "to umm …": a hesitation, or a sound drawn out on its last
    // letter, is no body's letters.
    const auto drawnOutSound = [](const std::string& word) {
        return namewords::isHesitation(word) || word[word.size() - 1] == word[word.size() - 2];
    };
    std::shared_ptr<const platform::NameGazetteer> gazetteer;
    std::vector<std::pair<std::size_t, std::size_t>> bodies;
    for (const auto& candidate : candidates) {
        if ((candidate.kind != IdentifierKind::place && candidate.kind != IdentifierKind::person) ||
            candidate.rank > 1 || candidate.length == 0)
            continue;
        const std::size_t first = text.wordAt(candidate.start);
        const std::size_t last = text.wordAt(candidate.start + candidate.length - 1);
        if (first < 2) continue;
        const std::string before = comparableWord(words[first - 1].text);
        std::size_t opening = words.size();
        if (before == "of" && first >= 3 && learning.contains(comparableWord(words[first - 2].text)) &&
            candidate.kind == IdentifierKind::place) {
            opening = first - 2;
        } else if (before == "royal") {
            opening = first - 1;
        } else if (candidate.kind == IdentifierKind::place && before.size() >= 3 && before.size() <= 5 &&
                   std::all_of(before.begin(), before.end(), [](char c) { return c >= 'a' && c <= 'z'; }) &&
                   !isSmallWord(before) && !drawnOutSound(before) && haveGazetteer(gazetteer) &&
                   gazetteer->findLowercased(before) == nullptr) {
            opening = first - 1;
        }
        if (opening == words.size() || opening == 0 || !cues.contains(comparableWord(words[opening - 1].text))) continue;
        if (std::any_of(candidates.begin(), candidates.end(), [&](const DetectionCandidate& other) {
                return other.length > 0 && other.start < candidate.start &&
                       other.start + other.length > text.wordStarts[opening];
            }))
            continue;
        bodies.emplace_back(opening, last);
    }
    for (const auto& [first, last] : bodies) coverWithBody(text, candidates, first, last);
}

// Written, "Colegio de San Velarde", "Ospital ng Bayan ng Tarrok", "Clinique juridique du
// Vieux-Orvane", "Kituo cha Velmari": a body whose name opens on its kind in another tongue goes
// on over the capitalised words after the kind and the small words of that tongue that join them
// ("de", "ng", "du", "cha"), and over a word of that tongue in small letters after the kind
// ("juridique"), which the tagger reads as people or places of their own. The name ends on a
// capitalised word; the kind alone, or followed only by small words, names none.
bool opensBodyNameInOtherTongue(std::string_view word) {
    static const std::unordered_set<std::string_view> kinds = {
        "colegio", "escuela", "clínica", "clinica", "clinique", "centro", "instituto", "universidad", "fundación",
        "fundacion", "asociación", "asociacion", "hogar", "liceo", "lycée", "école", "ecole", "collège", "hôpital",
        "hopital", "ospital", "pamantasan", "paaralan", "samahan", "kituo", "klinik", "sekolah", "puskesmas",
        "ysgol", "ysbyty", "gaelscoil", "scoil", "madrasah", "madrasa", "madrassa"};
    return kinds.contains(word);
}

bool joinsNameInOtherTongue(std::string_view word) {
    static const std::unordered_set<std::string_view> joints = {
        "de", "del", "la", "las", "los", "le", "les", "du", "des", "di", "da", "do", "dos", "das", "y", "e",
        "ng", "mga", "sa", "cha", "wa", "ya", "za", "na", "an", "ar", "o"};
    return joints.contains(word);
}

// Whether a name read over some of the words from `first` to `last` reaches past them.
bool readPastWords(const DetectionText& text, const std::vector<DetectionCandidate>& candidates, std::size_t first,
                   std::size_t last) {
    const std::size_t from = text.wordStarts[first];
    const std::size_t to = text.wordEnd(last);
    return std::any_of(candidates.begin(), candidates.end(), [&](const DetectionCandidate& candidate) {
        return candidate.length > 0 && candidate.start < to && candidate.start + candidate.length > from &&
               (candidate.start < from || candidate.start + candidate.length > to);
    });
}

void addWrittenBodiesOpeningOnKindInOtherTongue(const std::vector<Segment>& words, const DetectionText& text,
                                                std::vector<DetectionCandidate>& candidates) {
    std::shared_ptr<const platform::NameGazetteer> gazetteer;
    for (std::size_t k = 0; k + 1 < words.size(); ++k) {
        // The kinds are words of five to eleven bytes; a mark after one makes twelve.
        if (words[k].text.size() < 5 || words[k].text.size() > 12 || !capitalisedAt(words, k) ||
            !opensBodyNameInOtherTongue(comparableWord(words[k].text)))
            continue;
        std::size_t last = k;
        for (std::size_t m = k + 1; m < words.size() && endsOpen(words[m - 1].text); ++m) {
            const std::string word = comparableWordWithoutPossessive(words[m].text);
            if (capitalisedAt(words, m) && !isSmallWord(word)) {
                last = m;
                continue;
            }
            if (joinsNameInOtherTongue(words[m].text)) continue;
            // A word of the kind's own tongue in small letters right after it ("juridique").
            const bool ownWord = m == k + 1 && word.size() >= 4 && haveGazetteer(gazetteer) &&
                                 gazetteer->findLowercased(word) == nullptr &&
                                 std::all_of(word.begin(), word.end(), [](char c) {
                                     return (c >= 'a' && c <= 'z') || static_cast<unsigned char>(c) >= 0x80;
                                 });
            if (!ownWord) break;
        }
        // Names read around the run that reach past it keep their own reading.
        if (last == k || bodyReadOver(text, candidates, k, last) || readPastWords(text, candidates, k, last))
            continue;
        growBodyOver(text, candidates, k, last);
        k = last;
    }
}

// Without capitals, "colegio de san velarde": the person's words read on such a kind, or on
// the kind's small words after it, are the body's name.
void addCaselessBodiesOpeningOnKindInOtherTongue(const std::vector<Segment>& words, const DetectionText& text,
                                                 std::vector<DetectionCandidate>& candidates) {
    std::vector<std::pair<std::size_t, std::size_t>> bodies;
    for (const auto& candidate : candidates) {
        if (candidate.kind != IdentifierKind::person || candidate.rank > 1 || candidate.length == 0) continue;
        const std::size_t first = text.wordAt(candidate.start);
        std::size_t last = text.wordAt(candidate.start + candidate.length - 1);
        // The tagger reads a name word by word: the person's words that run on are the body's too.
        for (bool more = true; more && last + 1 < words.size() && endsOpen(words[last].text);) {
            more = false;
            for (const auto& other : candidates)
                if (other.kind == IdentifierKind::person && other.rank <= 1 && other.length > 0 &&
                    other.start == text.wordStarts[last + 1]) {
                    last = text.wordAt(other.start + other.length - 1);
                    more = true;
                    break;
                }
        }
        // Back over the small words that join the kind to the name ("colegio de [san velarde]").
        std::size_t kind = first;
        while (kind > 0 && kind + 2 > first && joinsNameInOtherTongue(words[kind].text)) --kind;
        if (kind > 0 && kind == first && opensBodyNameInOtherTongue(comparableWord(words[kind - 1].text))) --kind;
        if (kind == last || !opensBodyNameInOtherTongue(comparableWord(words[kind].text))) continue;
        bodies.emplace_back(kind, last);
    }
    for (const auto& [first, last] : bodies) coverWithBody(text, candidates, first, last);
}

// "at Orvane Tool and Hardware", "Velby Nursery and Primary": written, a body of two words or
// more, "and" and a further trade or level of the body that the tagger left unread, written with
// a capital where speech writes it small and ending the capitalised words, is one body. Any other
// word ("and Later that year"), a word speech writes capitalised anyway (a day, a language, a
// given name, kin), a title or a body's kind ("and Church") is the sentence's own.
void takeCapitalisedWordsAfterAndIntoBodies(const std::vector<Segment>& words, const DetectionText& text,
                                            std::vector<DetectionCandidate>& candidates) {
    std::shared_ptr<const platform::NameGazetteer> gazetteer;
    const auto unreadWordOfName = [&](std::size_t w) {
        if (!capitalisedAt(words, w) || capitalisedAt(words, w + 1) || !haveGazetteer(gazetteer)) return false;
        const std::string word = comparableWordWithoutPossessive(words[w].text);
        if (isPersonTitle(word) || namewords::isDayWord(word) || isSmallWord(word) || isBodyKind(word)) return false;
        if (!isTradeWord(word) && !isFirmHead(word) && !isSchoolLevel(word) && !isCareOrLearningLevel(word))
            return false;
        const std::size_t start = text.wordStarts[w];
        if (std::any_of(candidates.begin(), candidates.end(), [&](const DetectionCandidate& candidate) {
                return candidate.length > 0 && candidate.start <= start && candidate.start + candidate.length > start;
            }))
            return false;
        using platform::NameGazetteer;
        const auto* entry = gazetteer->findLowercased(word);
        return entry != nullptr && entry->has(NameGazetteer::commonWord) &&
               !entry->has(NameGazetteer::spokenCapitalised) && !entry->has(NameGazetteer::people) &&
               !entry->has(NameGazetteer::curatedPersonName) && !entry->has(NameGazetteer::town) &&
               !entry->has(NameGazetteer::country) && !entry->has(NameGazetteer::region);
    };
    for (std::size_t c = 0; c < candidates.size(); ++c) {
        auto& body = candidates[c];
        if (body.kind != IdentifierKind::organization || body.rank > 1 || body.length == 0) continue;
        const std::size_t from = text.wordAt(body.start);
        const std::size_t last = text.wordAt(body.start + body.length - 1);
        if (last == from || last + 2 >= words.size() || words[last + 1].text != "and" ||
            !identifiertext::trailingPunctuation(words[last].text).empty() ||
            comparableWord(words[last].text).ends_with("'s") || !unreadWordOfName(last + 2))
            continue;
        body.length = text.wordEnd(last + 2) - body.start;
    }
}

// "worked at Velkor Freight Ltd ... and Velkor's manager", "[orvane] closed": a body named before
// in the text and said again by its opening words is that body said short, whether the tagger read
// those words as a person's, read only a part of them ("Tovik [Brannow]" after "Tovik Brannow
// Holdings"), read a town among them or read nothing there ("paid Silver Marrow" after "Silver
// Marrow Manpower Services"). A town read over all the words stays the town, and words after one
// that picks one of many ("a silver marrow"), or without capitals after "the", are ordinary words.
// A title before it ("Mr Velkor"), one partner of a firm named after its partners
// ("Velkor & Sons") or a given name of the lists ("Marisol Cleaning ... and Marisol paid") keeps
// the person: a firm is often named after whoever runs it. The partners said together ("Okparo
// Dremmel" after "Okparo, Dremmel & Associates") are the firm. Words read as nothing take the body
// only where they are plainly a name: with capitals, every word capitalised, the name ending there
// and one word alone not a town's nor opening the sentence; without capitals, two words or more.
void readBodiesNamedAgainShort(const std::vector<Segment>& words, const DetectionText& text,
                               std::vector<DetectionCandidate>& candidates, bool caseless) {
    struct Body {
        std::size_t from;
        std::size_t to;
        std::vector<std::size_t> named;  // the words of its name, the words joining partners left out
    };
    const auto plain = [&](std::size_t m) { return comparableWordWithoutPossessive(words[m].text); };
    const auto joiner = [&](std::size_t m) {
        const std::string word = comparableWord(words[m].text);
        return isAmpersand(words[m].text) || word == "and" || word == "et";
    };
    std::vector<Body> bodies;
    for (const auto& candidate : candidates) {
        if (candidate.kind != IdentifierKind::organization || candidate.rank > 1 || candidate.length == 0) continue;
        Body body{text.wordAt(candidate.start), text.wordAt(candidate.start + candidate.length - 1), {}};
        for (std::size_t m = body.from; m <= body.to; ++m)
            if (!joiner(m)) body.named.push_back(m);
        if (body.named.size() >= 2) bodies.push_back(std::move(body));
    }
    if (bodies.empty()) return;
    // Each word as compared, read once: the short forms are sought at every word.
    std::vector<std::string> compared(words.size());
    for (std::size_t m = 0; m < words.size(); ++m) compared[m] = plain(m);
    std::shared_ptr<const platform::NameGazetteer> gazetteer;
    const auto listed = [&](std::size_t m) -> const platform::NameGazetteer::Entry* {
        return haveGazetteer(gazetteer) ? gazetteer->findLowercased(plain(m)) : nullptr;
    };
    const auto givenName = [&](std::size_t m) {
        const auto* entry = listed(m);
        return entry != nullptr && entry->has(platform::NameGazetteer::curatedPersonName);
    };
    const auto opensSentence = [&](std::size_t m) {
        return m == 0 ||
               identifiertext::trailingPunctuation(words[m - 1].text).find_first_of(".?!") != std::string::npos;
    };
    // The number of words from `first` on that repeat the opening words of `body`'s name, or 0.
    const auto repeated = [&](const Body& body, std::size_t first) {
        std::size_t size = 0;
        while (size < body.named.size() && first + size < words.size() &&
               compared[first + size] == compared[body.named[size]] && compared[first + size].size() >= 2 &&
               (size == 0 || endsOpen(words[first + size - 1].text)))
            ++size;
        return size < body.named.size() ? size : 0;
    };
    const auto readBy = [&](std::size_t first, std::size_t last) {
        std::vector<std::size_t> read;
        for (std::size_t c = 0; c < candidates.size(); ++c) {
            const auto& candidate = candidates[c];
            if (candidate.length == 0) continue;
            if (text.wordAt(candidate.start) <= last && text.wordAt(candidate.start + candidate.length - 1) >= first)
                read.push_back(c);
        }
        return read;
    };
    std::vector<std::pair<std::size_t, std::size_t>> said;  // first and last word of each short form
    for (std::size_t first = 0; first < words.size(); ++first) {
        for (const auto& body : bodies) {
            if (body.to >= first) continue;
            const std::size_t size = repeated(body, first);
            if (size == 0) continue;
            const std::size_t last = first + size - 1;
            if (plain(first).size() < 3 && size == 1) continue;
            if (first > 0 && isPersonTitle(comparableWord(words[first - 1].text))) continue;
            if (isSmallWord(plain(first)) || isPersonTitle(plain(first)) || isSmallWord(plain(last))) continue;
            // One partner of a firm named after its partners is the person; the partners together
            // are the firm.
            const std::size_t next = body.named[size];
            bool partners = false;
            for (std::size_t m = 0; m + 1 < size; ++m)
                partners = partners || body.named[m + 1] != body.named[m] + 1 || !endsOpen(words[body.named[m]].text);
            if (!partners && (isPartnersWord(plain(next)) || next != body.named[size - 1] + 1 ||
                              !endsOpen(words[body.named[size - 1]].text)))
                continue;
            // A given name is the body only when the body's next word follows it here too.
            if (size == 1 && givenName(first)) continue;
            const auto read = readBy(first, last);
            bool person = false;
            bool other = false;
            for (const std::size_t c : read) {
                const auto& candidate = candidates[c];
                const bool inside = text.wordAt(candidate.start) >= first &&
                                    text.wordAt(candidate.start + candidate.length - 1) <= last;
                if (!inside || candidate.rank > 1 || candidate.kind == IdentifierKind::organization) other = true;
                else if (candidate.kind == IdentifierKind::person) person = true;
                // A town read over the whole of the words is the town ("Velby" after "Velby Freight").
                else if (candidate.kind != IdentifierKind::place || size == 1 ||
                         (text.wordAt(candidate.start) == first &&
                          text.wordAt(candidate.start + candidate.length - 1) == last))
                    other = true;
            }
            if (other) continue;
            if (!person) {
                // Words after a word that picks one of many ("a new life" after "New Life Church",
                // "my silver gate") are ordinary words, not the body's name; so are words without
                // capitals after "the" ("the silver gate on the shirt").
                static const std::unordered_set<std::string_view> picking = {
                    "a", "an", "my", "your", "his", "her", "our", "their", "its", "this", "that", "these",
                    "those", "some", "no", "one"};
                const std::string before = first > 0 ? comparableWord(words[first - 1].text) : std::string();
                if (picking.contains(before) || isOneOfAKindDeterminer(before) || (caseless && before == "the"))
                    continue;
                bool plainName = true;
                if (caseless) {
                    plainName = size >= 2;
                } else {
                    for (std::size_t m = first; m <= last && plainName; ++m) plainName = capitalisedAt(words, m);
                    plainName = plainName && !capitalisedAt(words, last + 1);
                    if (size == 1 && plainName) {
                        const auto* entry = listed(first);
                        plainName = !opensSentence(first) &&
                                    !(entry != nullptr && (entry->has(platform::NameGazetteer::town) ||
                                                           entry->has(platform::NameGazetteer::country) ||
                                                           entry->has(platform::NameGazetteer::region)));
                    }
                }
                if (!plainName) continue;
            }
            said.emplace_back(first, last);
            first = last;
            break;
        }
    }
    for (const auto& [first, last] : said) {
        const auto read = readBy(first, last);
        if (read.size() == 1 && text.wordAt(candidates[read[0]].start) == first &&
            text.wordAt(candidates[read[0]].start + candidates[read[0]].length - 1) == last) {
            candidates[read[0]].kind = IdentifierKind::organization;
            continue;
        }
        coverWithBody(text, candidates, first, last);
    }
}

// The words that honour a holy one before the name a body is given for them ("St", "Saint",
// "Sta.", "Sto.", "Sri", "Mar"): said before a person's name in a body's, they are the body's.
bool isHolyOnesTitle(std::string_view word) {
    static const std::unordered_set<std::string_view> words = {"st", "saint", "sta", "sto", "santa", "santo",
                                                               "sri", "mar"};
    return words.contains(word);
}

// "born at Dr. [Amsel Vorrick Memorial Hospital]", "seen at Dr [Vorrick's Foot Care]": a body
// named after a titled person, read from the name on, ending on its kind or its trade, keeps the
// title in its name: the title is no person's there.
void takeTitlesIntoBodiesNamedForPeople(const std::vector<Segment>& words, const DetectionText& text,
                                        std::vector<DetectionCandidate>& candidates) {
    std::vector<std::pair<std::size_t, std::size_t>> titled;
    for (const auto& candidate : candidates) {
        if (candidate.kind != IdentifierKind::organization || candidate.rank > 1 || candidate.length == 0) continue;
        std::size_t first = text.wordAt(candidate.start);
        const std::size_t last = text.wordAt(candidate.start + candidate.length - 1);
        if (first == 0) continue;
        // "Shri [Velan Dharo] [Mandir]": the person the body is named for, read apart straight
        // before the body's words, is the body's name; the title before the person opens it.
        const DetectionCandidate* named = nullptr;
        for (const auto& other : candidates) {
            if (other.kind != IdentifierKind::person || other.rank > 1 || other.length == 0) continue;
            const std::size_t from = text.wordAt(other.start);
            if (from == 0 || from >= first || text.wordAt(other.start + other.length - 1) != first - 1) continue;
            if (!identifiertext::trailingPunctuation(words[first - 1].text).empty()) continue;
            named = &other;
        }
        if (named != nullptr) first = text.wordAt(named->start);
        if (first == 0 || (last == first && named == nullptr)) continue;
        const std::string title = comparableWord(words[first - 1].text);
        if (!namewords::isNonNameTitle(title) && !namewords::isTitleWord(title) && !isHolyOnesTitle(title)) continue;
        // A title that closes a clause ("on Velby St, Orrin Clinic") is not the body's.
        if (identifiertext::trailingPunctuation(words[first - 1].text).find_first_of(",;:?!") != std::string::npos)
            continue;
        const std::string kind = comparableWord(words[last].text);
        if (!isBodyKind(kind) && !isTradeWord(kind) && !isPublicBodyOrSchoolEnd(kind) && !isCareOrLearningLevel(kind) &&
            !isHouseOfWorshipKind(kind))
            continue;
        // A holy one's short title read alone as a place or a person ("Sta." as a town) is the
        // body's word all the same.
        const bool holy = isHolyOnesTitle(title);
        const std::size_t opening = named != nullptr ? named->start : candidate.start;
        if (std::any_of(candidates.begin(), candidates.end(), [&](const DetectionCandidate& other) {
                if (&other == named) return false;
                if (holy && isNameKind(other.kind) && other.rank <= 1 && other.start >= text.wordStarts[first - 1] &&
                    other.start + other.length <= text.wordEnd(first - 1))
                    return false;
                return other.length > 0 && other.start < opening &&
                       other.start + other.length > text.wordStarts[first - 1];
            }))
            continue;
        titled.emplace_back(first - 1, last);
    }
    for (const auto& [first, last] : titled) growBodyOver(text, candidates, first, last);
}

// "at Velkor, um, Velkor Bay Health", "to [quenby] sorry [quenby mission hospital]": a body's
// name said again after a hesitation or a "sorry", its opening words first, is one name with
// the false start and the repair.
void joinRepairedBodyNames(const std::vector<Segment>& words, const DetectionText& text,
                           std::vector<DetectionCandidate>& candidates) {
    const auto repair = [&](std::size_t m) {
        const std::string word = comparableWord(words[m].text);
        return namewords::isHesitation(word) || word == "ah" || word == "sorry";
    };
    // The repeated word `said` opens the body's word `named` ("Tarvin" of "Tarvin-Hollow").
    const auto repeats = [&](std::size_t said, std::size_t named) {
        const std::string a = comparableWordWithoutPossessive(words[said].text);
        const std::string b = comparableWordWithoutPossessive(words[named].text);
        return a.size() >= 2 && (a == b || (b.size() > a.size() && b.starts_with(a) && b[a.size()] == '-'));
    };
    std::vector<std::pair<std::size_t, std::size_t>> joined;
    for (const auto& candidate : candidates) {
        if (candidate.kind != IdentifierKind::organization || candidate.rank > 1 || candidate.length == 0) continue;
        const std::size_t first = text.wordAt(candidate.start);
        const std::size_t last = text.wordAt(candidate.start + candidate.length - 1);
        if (first < 2 || !repair(first - 1) || !endsOpen(words[first - 1].text.substr(0, words[first - 1].text.size() - 1)))
            continue;
        const std::size_t said = first - 2;
        std::size_t opening = words.size();
        for (std::size_t n = 1; n <= 3 && n <= said + 1 && first + n - 1 <= last; ++n) {
            const std::size_t from = said + 1 - n;
            bool same = true;
            for (std::size_t m = 0; m < n && same; ++m)
                same = repeats(from + m, first + m) && (from + m == said || endsOpen(words[from + m].text));
            if (same) opening = from;
        }
        if (opening < words.size()) joined.emplace_back(opening, last);
    }
    for (const auto& [from, to] : joined) coverWithBody(text, candidates, from, to);
}

// One word read as an organisation that is no name of one: a small word of the sentence
// ("of", "and"), a language, a people or a nationality ("Tarvish", "Norse") or a verb's form
// ("joined", "packing"): not a body that tells who somebody is. An ordinary word that opens the
// sentence keeps its reading: a local body is often named by one ("Lantern found us a unit").
bool wordNamesNoBody(const std::vector<Segment>& words, std::size_t w,
                     std::shared_ptr<const platform::NameGazetteer>& gazetteer) {
    using platform::NameGazetteer;
    const std::string_view written = words[w].text;
    std::string word = comparableWord(written);
    if (word.ends_with("'s")) word.resize(word.size() - 2);
    if (word.empty()) return false;
    if (isSmallWord(word)) return true;
    if (!haveGazetteer(gazetteer)) return false;
    const auto* entry = gazetteer->findLowercased(word);
    if (entry == nullptr || entry->has(NameGazetteer::town) || entry->has(NameGazetteer::country) ||
        entry->has(NameGazetteer::region))
        return false;
    if (entry->has(NameGazetteer::people)) return true;
    if (!entry->has(NameGazetteer::commonWord) || entry->has(NameGazetteer::spokenCapitalised)) return false;
    // A verb's form is one whose stem is an ordinary word too ("joined", "packing", not "kindred").
    // Written with a capital, even where the sentence opens, it may be a firm's name ("at Folded,
    // the print shop", "Blessed rang back").
    if (identifiertext::startsWithUppercase(written)) return false;
    for (const std::string_view ending : {"ing", "ed", "d"}) {
        if (word.size() <= ending.size() + 2 || !word.ends_with(ending)) continue;
        if (isCommonWord(word.substr(0, word.size() - ending.size()), gazetteer)) return true;
    }
    return false;
}

// "Pastor Velan Orrick of Tamsin Hope Chapel": an organisation read from a person's name
// through "of" is the body the person is of; the name before "of" is the person's, and "of"
// belongs to neither.
void cutPersonsOffBodies(const std::vector<Segment>& words, const DetectionText& text,
                         std::vector<DetectionCandidate>& candidates) {
    const std::size_t count = candidates.size();
    std::vector<std::size_t> cuts;
    for (std::size_t c = 0; c < count; ++c) {
        auto& candidate = candidates[c];
        if (candidate.kind != IdentifierKind::organization || candidate.rank > 1 || candidate.length == 0) continue;
        const std::size_t last = text.wordAt(candidate.start + candidate.length - 1);
        for (std::size_t p = 0; p < count; ++p) {
            const auto& person = candidates[p];
            if (person.kind != IdentifierKind::person || person.length == 0) continue;
            // The person's name covers the organisation's opening and "of" follows it.
            const std::size_t personEnd = person.start + person.length;
            if (person.start > candidate.start || personEnd <= candidate.start) continue;
            const std::size_t of = text.wordAt(personEnd - 1) + 1;
            if (of + 1 > last || comparableWord(words[of].text) != "of") continue;
            const std::size_t start = text.wordStarts[of + 1];
            candidate.length = candidate.start + candidate.length - start;
            candidate.start = start;
            cuts.push_back(of);
            break;
        }
    }
    // A person's reading of the word "of", which the body covered before the cut, would join "of"
    // to the person's name: a person's reading ends before the "of" it was cut at.
    for (const std::size_t of : cuts) {
        for (auto& person : candidates)
            if (person.kind == IdentifierKind::person && person.length > 0 && text.wordAt(person.start) < of &&
                text.wordAt(person.start + person.length - 1) == of)
                person.length = text.wordEnd(of - 1) - person.start;
        std::erase_if(candidates, [&](const DetectionCandidate& person) {
            return person.kind == IdentifierKind::person && person.length > 0 && text.wordAt(person.start) == of &&
                   text.wordAt(person.start + person.length - 1) == of;
        });
    }
}

// Written, "the Tenancy Watch officer", "a Public Dwelling flat", "the Trade Ladder one": a run
// of capitalised ordinary words after an article that stands before the thing it is said of (a
// noun, or "one" for it) names a kind of scheme, programme or office, not one body. A run that
// holds a word of no dictionary, a place or a given name ("the Dorrow Legal officer"), or any
// word of a body's kind ("the Harbour Light Trust worker"), keeps its reading.
bool attributiveRunOfOrdinaryWords(const std::vector<Segment>& words, std::size_t first, std::size_t last,
                                   std::shared_ptr<const platform::NameGazetteer>& gazetteer) {
    using platform::NameGazetteer;
    if (first == last || first == 0 || last + 1 >= words.size()) return false;
    const std::string before = comparableWord(words[first - 1].text);
    if (before != "the" && before != "a" && before != "an") return false;
    if (!words[last].text.empty() && !std::isalnum(static_cast<unsigned char>(words[last].text.back()))) return false;
    const std::string_view nextWritten = words[last + 1].text;
    if (nextWritten.empty() || identifiertext::startsWithUppercase(nextWritten)) return false;
    const std::string next = comparableWord(nextWritten);
    if (next.empty() || (isSmallWord(next) && next != "one") || isBodyKind(next) || isWorkplaceHead(next) ||
        isTradeWord(next) || isPublicBodyOrSchoolEnd(next) || isCourtWord(next) || !isCommonWord(next, gazetteer))
        return false;
    if (!haveGazetteer(gazetteer)) return false;
    for (std::size_t w = first; w <= last; ++w) {
        const std::string_view written = words[w].text;
        if (!identifiertext::startsWithUppercase(written)) return false;
        const std::string word = comparableWord(written);
        if (word.empty() || isBodyKind(word) || isWorkplaceHead(word) || isTradeWord(word) ||
            isPublicBodyOrSchoolEnd(word) || isCourtWord(word) || !isCommonWord(word, gazetteer))
            return false;
        const auto* entry = gazetteer->findLowercased(word);
        if (entry == nullptr || entry->has(NameGazetteer::town) || entry->has(NameGazetteer::country) ||
            entry->has(NameGazetteer::region) || isListedGivenName(entry))
            return false;
    }
    if (next == "one") return true;
    // The word after is the thing the run is said of only when it reads as a noun there, or as
    // a word that is also one ("flat"); "the Red Shelter sat down with us" is a body doing
    // something.
    std::vector<std::string> window;
    for (std::size_t w = first - 1; w <= std::min(words.size() - 1, last + 2); ++w)
        window.push_back(comparableWord(words[w].text));
    std::vector<platform::NLTag> classes;
    try {
        classes = platform::LexicalClassModel::shared()->classes(window);
    } catch (const platform::NLTaggerError&) {
        return false;
    }
    const std::size_t at = last + 1 - (first - 1);
    return at < classes.size() && (classes[at] == platform::NLTag::noun || classes[at] == platform::NLTag::adjective);
}

// Without capitals "[velk steel] plant", "[tarrow freight] lines", "[orvane pharmacy] kelmarvale":
// a body read by a later pass than the one that takes a kind's words after a name still stops
// before its own last words, a firm's, a trade's, the pupils' or the premises, and before
// the town of its branch said straight after a word of its kind. A name or a number's word
// after them keeps them apart ("… movers dana rang", "… plant number").
void takeLastWordsIntoCaselessBodies(const std::vector<Segment>& words, const DetectionText& text,
                                     std::vector<DetectionCandidate>& candidates) {
    const auto kindAt = [&](std::size_t m) {
        const std::string word = comparableWord(words[m].text);
        return isFirmHead(word) || isWorkplaceHead(word) || isTradeWord(word) || isPublicBodyOrSchoolEnd(word) ||
               isCongregationOrWardKind(word) || word == "plant" || word == "lines" || word == "courthouse" ||
               word == "boys" || word == "girls" || word == "boys'" || word == "girls'";
    };
    // "[velk pharmacy] and stores near …": a kind joined to the body's last one, where what is
    // said of the body goes on after it.
    // "[velk hill nursery] and primary school": a school's level joined to the nursery it
    // grew from, with the school's own word after it.
    const auto joinedKindEnd = [&](std::size_t end) {
        if (end + 2 >= words.size() || !endsOpen(words[end].text) || !endsOpen(words[end + 1].text) ||
            (words[end + 1].text != "and" && words[end + 1].text != "&") || !kindAt(end))
            return end;
        std::size_t joined = end + 2;
        const bool level = isSchoolLevel(comparableWord(words[joined].text)) &&
                           (isSchoolLevel(comparableWord(words[end].text)) ||
                            isPublicBodyOrSchoolEnd(comparableWord(words[end].text)));
        if (!level && !kindAt(joined)) return end;
        if (level && joined + 1 < words.size() && endsOpen(words[joined].text) &&
            comparableWord(words[joined + 1].text) == "school")
            ++joined;
        if (joined + 1 < words.size() && !isSmallWord(comparableWord(words[joined + 1].text))) return end;
        return joined;
    };
    const auto candidateAt = [&](std::size_t m, bool nameOnly) {
        const std::size_t start = text.wordStarts[m];
        return std::find_if(candidates.begin(), candidates.end(), [&](const DetectionCandidate& other) {
            return other.length > 0 && other.start == start && (!nameOnly || isNameKind(other.kind));
        });
    };
    std::vector<std::pair<std::size_t, std::size_t>> grown;
    for (const auto& candidate : candidates) {
        if (candidate.kind != IdentifierKind::organization || candidate.length == 0) continue;
        const std::size_t first = text.wordAt(candidate.start);
        const std::size_t last = text.wordAt(candidate.start + candidate.length - 1);
        std::size_t end = last;
        while (end + 1 < words.size() && endsOpen(words[end].text) && kindAt(end + 1) &&
               candidateAt(end + 1, false) == candidates.end())
            ++end;
        end = joinedKindEnd(end);
        // The town of a branch, after the body's own word of its kind.
        bool town = false;
        if (end + 1 < words.size() && endsOpen(words[end].text) && kindAt(end)) {
            const auto place = candidateAt(end + 1, true);
            if (place != candidates.end() && place->kind == IdentifierKind::place && place->rank <= 1) {
                const std::size_t placeLast = text.wordAt(place->start + place->length - 1);
                if (placeLast + 1 >= words.size() || candidateAt(placeLast + 1, true) == candidates.end()) {
                    end = placeLast;
                    town = true;
                }
            }
        }
        if (end == last) continue;
        if (!town) {
            if (end + 1 < words.size() && (comparableWord(words[end + 1].text) == "number" ||
                                           candidateAt(end + 1, true) != candidates.end()))
                continue;
        }
        grown.emplace_back(first, end);
    }
    for (const auto& [first, last] : grown) coverWithBody(text, candidates, first, last);
}

// "prays at Jummah", "I was at Mass", "take it at Iftar", "the wait at emerg", "the doctor at
// ED": a prayer, a service or a meal of a fast kept at a fixed time, and the ward or department
// every hospital has, are where somebody is at without naming any one body.
bool isObservanceOrHospitalWard(std::string_view word) {
    static const std::unordered_set<std::string_view> words = {
        "mass", "jummah", "jumuah", "jumu'ah", "juma'at", "jumaat", "iftar", "iftaar", "suhoor", "suhur", "sehri",
        "taraweeh", "tarawih", "emerg", "ed", "er", "a&e", "icu", "nicu", "picu", "hdu", "ccu", "opd", "ipd"};
    return words.contains(word);
}

// The lexical classes of the words from `first` to `last` (both in, `last` kept within the text),
// one for each word; none when the model cannot be had or gives another count.
std::optional<std::vector<platform::NLTag>> lexicalClassesOf(const std::vector<Segment>& words, std::size_t first,
                                                             std::size_t last) {
    std::vector<std::string> window;
    for (std::size_t m = first; m <= std::min(last, words.size() - 1); ++m) window.push_back(comparableWord(words[m].text));
    std::vector<platform::NLTag> classes;
    try {
        classes = platform::LexicalClassModel::shared()->classes(window);
    } catch (const platform::NLTaggerError&) {
        return std::nullopt;
    }
    if (classes.size() != window.size()) return std::nullopt;
    return classes;
}

// Without capitals "[velk] skin specialists", "[orvane] women and family clinic", "[tarrow
// trust] youth services office": a body read over the opening words of its name goes on over a
// run of two to four ordinary words, nouns and the words that describe them, that ends on a word
// of a body's kind. One word of a kind alone after a body is its own ward, office or hall ("[velk
// hospital] ward seven"). An article ("… the hospital"), a verb ("… sent police"), a title, a
// name, another reading's words, and "and" after a kind already reached ("… tax office and
// police") stop the run. A run that opens on "and" joins only a firm whose own last word is of a
// kind to more of its trades ("[velk builders] and road contractors"); "[velk clinic] and family
// court" is a second body.
void takeKindRunsIntoCaselessBodies(const std::vector<Segment>& words, const DetectionText& text,
                                    std::vector<DetectionCandidate>& candidates) {
    std::shared_ptr<const platform::NameGazetteer> gazetteer;
    const auto kindWord = [](std::string_view word) {
        return isBodyKind(word) || isWorkplaceHead(word) || isFirmHead(word) || isTradeWord(word) ||
               isPublicBodyOrSchoolEnd(word) || isCongregationOrWardKind(word) || isCourtWord(word) ||
               word == "specialists" || word == "government";
    };
    const auto trade = [](std::string_view word) { return isFirmHead(word) || isTradeWord(word); };
    const auto joint = [](std::string_view word) { return word == "and" || word == "&" || word == "of"; };
    const auto read = [&](std::size_t m) { return wordIsRead(text, candidates, m); };
    std::vector<std::pair<std::size_t, std::size_t>> grown;
    for (const auto& candidate : candidates) {
        if (candidate.kind != IdentifierKind::organization || candidate.length == 0 || candidate.rank > 1) continue;
        const std::size_t first = text.wordAt(candidate.start);
        const std::size_t last = text.wordAt(candidate.start + candidate.length - 1);
        if (last + 2 >= words.size() || !endsOpen(words[last].text)) continue;
        const std::string own = comparableWord(words[last].text);
        const std::string opening = comparableWord(words[last + 1].text);
        const bool joined = opening == "and" || opening == "&";
        if (opening == "of" || (joined && !trade(own))) continue;
        std::size_t end = last;
        for (std::size_t m = last + 1; m < words.size() && m <= last + 4; ++m) {
            const std::string word = comparableWord(words[m].text);
            if (word.empty() || read(m)) break;
            if (joint(word)) {
                // Once the run has reached a kind, "and" opens a second body ("[velk council]
                // tax office and police").
                if ((m > last + 1 && joined) || end > last) break;
            } else if (isSmallWord(word) || isPersonTitle(word) || word.ends_with("ing") ||
                       !isCommonWord(word, gazetteer)) {
                break;
            } else if (joined ? trade(word) : (kindWord(word) && word != "home")) {
                end = m;
            }
            if (!endsOpen(words[m].text)) break;
        }
        if (end <= last + (joined ? 2 : 1)) continue;
        // The run names the body only as nouns and the words that describe them; a verb or an
        // adverb in it is talk after the name.
        const auto classes = lexicalClassesOf(words, last, end + 1);
        if (!classes) continue;
        bool nouns = true;
        for (std::size_t m = last + 1; m <= end && nouns; ++m) {
            if (joint(comparableWord(words[m].text))) continue;
            const platform::NLTag tag = (*classes)[m - last];
            nouns = tag == platform::NLTag::noun || tag == platform::NLTag::adjective;
        }
        if (nouns) grown.emplace_back(first, end);
    }
    for (const auto& [first, last] : grown) growBodyOver(text, candidates, first, last);
}

// Without capitals "at the district court [orvelu]", "from housing services [tarrowby]": a
// word read as a lone person's or place's name straight after a run of ordinary words that ends
// on a body's kind, the run opening after an article or a word of going or being, is the town of
// the body's branch, and the run with it is the body. A word the lists hold as no town, a word
// read as a person's that no list holds as a town, a given name, the first of a full name or a
// name that does what the verb after it says is somebody said next ("at the family court dana
// was …"); a town after "in" is where the body stands.
void takeTownsAfterCaselessKindsIntoBodies(const std::vector<Segment>& words, const DetectionText& text,
                                          std::vector<DetectionCandidate>& candidates) {
    using platform::NameGazetteer;
    std::shared_ptr<const NameGazetteer> gazetteer;
    if (!haveGazetteer(gazetteer)) return;
    const auto kindWord = [](std::string_view word) {
        return isBodyKind(word) || isWorkplaceHead(word) || isFirmHead(word) || isPublicBodyOrSchoolEnd(word) ||
               isCourtWord(word);
    };
    const auto read = [&](std::size_t m) { return wordIsRead(text, candidates, m); };
    std::vector<std::pair<std::size_t, std::size_t>> bodies;
    for (const auto& candidate : candidates) {
        if ((candidate.kind != IdentifierKind::person && candidate.kind != IdentifierKind::place) ||
            candidate.length == 0 || candidate.rank > 1)
            continue;
        const std::size_t town = text.wordAt(candidate.start);
        if (town < 3 || text.wordAt(candidate.start + candidate.length - 1) != town) continue;
        const std::string name = comparableWord(words[town].text);
        if (name.empty() || name.ends_with("'s") || name.ends_with("'")) continue;
        const auto* entry = gazetteer->findLowercased(name);
        const bool listedPlace =
            entry != nullptr && (entry->has(NameGazetteer::town) || entry->has(NameGazetteer::region));
        if (isListedGivenName(entry) || (entry != nullptr && !listedPlace)) continue;
        // A full name goes on after a given name; the body's town is one word.
        if (town + 1 < words.size() && read(town + 1)) continue;
        // "back home" is the way one came, not a home of care.
        const std::size_t kind = town - 1;
        const std::string kindSaid = comparableWord(words[kind].text);
        if (!endsOpen(words[kind].text) || !kindWord(kindSaid) || kindSaid == "home" || read(kind)) continue;
        // The run's opening words, back to the article or the word of going before it.
        std::size_t first = kind;
        while (first > 0 && kind - first < 3) {
            const std::string word = comparableWord(words[first - 1].text);
            if (word.empty() || isSmallWord(word) || isPersonTitle(word) || word.ends_with("ing") ||
                !endsOpen(words[first - 1].text) || read(first - 1) || !isCommonWord(word, gazetteer))
                break;
            --first;
        }
        if (first == kind || first == 0 || !leadsToABody(comparableWord(words[first - 1].text))) continue;
        // "the nurse at the school office [velani]": after an article the kind is one of many, and
        // a word no list holds after it is more likely the person met there than its town.
        if (candidate.kind == IdentifierKind::person && !listedPlace)
            continue;
        // The run is nouns and describing words; a verb straight after the name makes it the
        // one who does something ("at the health centre dana told me").
        const auto classes = lexicalClassesOf(words, first, town + 1);
        if (!classes) continue;
        const std::size_t named = town - first;
        bool nouns = named + 1 == classes->size() || (*classes)[named + 1] != platform::NLTag::verb;
        for (std::size_t m = 0; m < named && nouns; ++m)
            nouns = (*classes)[m] == platform::NLTag::noun || (*classes)[m] == platform::NLTag::adjective;
        if (nouns) bodies.emplace_back(first, town);
    }
    for (const auto& [first, last] : bodies) coverWithBody(text, candidates, first, last);
}

// Without capitals the words of a body's kind finish its name, before the town said after them.
void growCaselessBodiesOverTheirKinds(const std::vector<Segment>& words, const DetectionText& text,
                                      std::vector<DetectionCandidate>& candidates) {
    takeKindRunsIntoCaselessBodies(words, text, candidates);
    takeTownsAfterCaselessKindsIntoBodies(words, text, candidates);
}

// "Honestly [Velmar Dell Hospital] was fine", "basically [orvane trust] paid": a word that says how
// the speaker means what follows is no first word of a body's name read with it.
void trimTalkWordsOffBodies(const std::vector<Segment>& words, const DetectionText& text,
                            std::vector<DetectionCandidate>& candidates) {
    static const std::unordered_set<std::string_view> talk = {
        "honestly", "frankly", "basically", "actually", "obviously", "seriously", "literally", "apparently",
        "luckily", "thankfully", "hopefully", "eventually", "finally", "anyway", "anyways", "personally", "truly"};
    for (auto& candidate : candidates) {
        if (candidate.kind != IdentifierKind::organization || candidate.length == 0) continue;
        const std::size_t first = text.wordAt(candidate.start);
        const std::size_t last = text.wordAt(candidate.start + candidate.length - 1);
        if (first == last || !talk.contains(comparableWord(words[first].text))) continue;
        const std::size_t start = text.wordStarts[first + 1];
        candidate.length -= start - candidate.start;
        candidate.start = start;
    }
}

// The word before "on" or "in" when somebody is put or is on a ward ("put me on", "was in").
bool putOrBeingOnAWard(std::string_view word) {
    static const std::unordered_set<std::string_view> words = {
        "me", "him", "her", "us", "them", "you", "was", "were", "am", "is", "are", "be", "been"};
    return words.contains(word);
}

// "kept me on [velmar] ward up at [hospital]", "I was in [Tarrow] Ward at [hospital]": a name
// with "ward" one is on or in, said with the hospital read after it, is the hospital's ward
// ("in [town] ward" alone is a town's electoral ward, and "Ward" may be a surname).
void readHospitalWardsNamed(const std::vector<Segment>& words, const DetectionText& text,
                            std::vector<DetectionCandidate>& candidates) {
    std::vector<std::pair<std::size_t, std::size_t>> wards;
    for (const auto& candidate : candidates) {
        if (!isNameKind(candidate.kind) || candidate.rank > 1 || candidate.length == 0) continue;
        const std::size_t first = text.wordAt(candidate.start);
        std::size_t last = text.wordAt(candidate.start + candidate.length - 1);
        if (first == 0) continue;
        const std::string before = comparableWord(words[first - 1].text);
        if (before != "on" && before != "in") continue;
        // One is put or is on a ward ("put me on", "was in"); one relies or counts on a person.
        if (first < 2 || !putOrBeingOnAWard(comparableWord(words[first - 2].text))) continue;
        if (comparableWord(words[last].text) != "ward") {
            if (last + 1 >= words.size() || !endsOpen(words[last].text) || comparableWord(words[last + 1].text) != "ward")
                continue;
            ++last;
        }
        if (first == last) continue;
        const std::size_t from = text.wordEnd(last);
        const std::size_t to = last + 8 < words.size() ? text.wordStarts[last + 8] : text.wordEnd(words.size() - 1);
        const bool hospital = std::any_of(candidates.begin(), candidates.end(), [&](const DetectionCandidate& other) {
            return other.kind == IdentifierKind::organization && other.length > 0 && other.start > from &&
                   other.start < to;
        });
        if (hospital) wards.emplace_back(first, last);
    }
    for (const auto& [first, last] : wards) coverWithBody(text, candidates, first, last);
}

// A ward named by what it treats or whom it takes ("the maternity ward", "the trauma ward"): one
// that every hospital has, named by no word of its own.
bool isKindOfWard(std::string_view word) {
    static const std::unordered_set<std::string_view> kindsOfWard = {
        "maternity", "labour", "labor", "surgical", "medical", "children's", "childrens", "psych", "psychiatric",
        "cancer", "cardiac", "stroke", "geriatric", "general", "isolation", "burns", "acute", "orthopaedic",
        "orthopedic", "mental", "renal", "respiratory", "oncology", "paediatric", "pediatric", "emergency",
        "private", "female", "male", "women's", "men's", "covid", "day", "high", "post-natal", "antenatal",
        "postnatal", "neonatal", "dementia", "assessment", "observation", "recovery", "surgery", "medicine",
        "delivery", "trauma", "transplant", "intensive", "critical", "haematology", "hematology", "cardiology",
        "neurology", "neuro", "urology", "gynae", "gynaecology", "gynecology", "obstetric", "rehab",
        "rehabilitation", "palliative", "infectious", "chest", "eye", "dialysis", "icu", "hdu", "ccu", "nicu",
        "admissions", "admission", "elderly", "detox", "addiction", "burn", "ortho", "triage", "casualty",
        "baby", "infant", "kids", "children", "adolescent", "adult", "night", "main", "side", "holding",
        "discharge", "orthopaedics", "paediatrics", "pediatrics", "ladies", "womens", "mens", "mixed", "single"};
    return kindsOfWard.contains(word);
}

// Written, "she slept on the Velmar Ward", "the, um, Tarrow Ward, the noisy one", "they put me on
// Orvane Ward": a ward of a hospital is named by a word with a capital before "Ward", and
// said with "the" before it, or where one is put or is, a dictionary's word that the lists hold
// neither as a given name nor as a word said with a capital. A person said with "the" is rare;
// "Dana Ward" is a person's name. A ward named by what it treats or whom it takes ("the Maternity
// Ward", "the Trauma Ward") is one every hospital has: this reading does not take it and leaves
// it to the other rules of bodies.
void readWrittenWardsNamed(const std::vector<Segment>& words, const DetectionText& text,
                           std::vector<DetectionCandidate>& candidates) {
    std::shared_ptr<const platform::NameGazetteer> gazetteer;
    std::vector<std::pair<std::size_t, std::size_t>> wards;
    for (std::size_t k = 2; k < words.size(); ++k) {
        const std::string_view written = words[k].text;
        if (written.size() < 4 || written[0] != 'W' || written[1] != 'a' || comparableWord(written) != "ward" ||
            !endsOpen(words[k - 1].text))
            continue;
        const std::size_t first = k - 1;
        const std::string name = comparableWord(words[first].text);
        if (!capitalisedAt(words, first) || isSmallWord(name) || isKindOfWard(name) ||
            isPersonTitle(name))
            continue;
        // Back over a hesitation said between the article and the name ("the, uh, Tarrow Ward").
        std::size_t before = first - 1;
        while (before > 0 && namewords::isHesitation(comparableWord(words[before].text))) --before;
        const std::string cue = comparableWord(words[before].text);
        bool ward = cue == "the";
        if (!ward && (cue == "on" || cue == "in") && before > 0 &&
            putOrBeingOnAWard(comparableWord(words[before - 1].text)) && haveGazetteer(gazetteer)) {
            const auto* entry = gazetteer->findLowercased(name);
            ward = entry != nullptr && entry->has(platform::NameGazetteer::commonWord) &&
                   !entry->has(platform::NameGazetteer::personName) &&
                   !entry->has(platform::NameGazetteer::spokenCapitalised);
        }
        if (!ward || bodyReadOver(text, candidates, first, k) || readPastWords(text, candidates, first, k)) continue;
        wards.emplace_back(first, k);
    }
    for (const auto& [first, last] : wards) coverWithBody(text, candidates, first, last);
}

// The last words of a body's name said without capitals, beyond the heads of businesses, firms,
// trades and public bodies: a works, a store, a lodge, a savings group, a forum of members.
bool endsCaselessBodyInSlot(std::string_view word) {
    static const std::unordered_set<std::string_view> ends = {
        "works", "meatworks", "stores", "lodge", "sacco", "saccos", "cooperative", "co-op", "coop", "holdings",
        "partnership", "facility", "drop-in", "homes", "careers", "hotels", "hotel", "assembly", "forum",
        "collective", "chapel", "tabernacle", "mosque", "temple", "polyclinic", "dispensary", "boerdery",
        "brothers", "bros", "sons", "ltd", "limited", "group", "farm", "salon", "supermarket", "superstore",
        "supplies", "hardware", "medicals", "pharmaceuticals", "multispeciality", "multispecialty", "nursing"};
    return ends.contains(word) || isWorkplaceHead(word) || isFirmHead(word) || isTradeWord(word) ||
           isPublicBodyOrSchoolEnd(word);
}

// A word that may stand inside a body's name said without capitals: letters (a hyphen, an
// owners' apostrophe at the end), no small word, no title, no hesitation, no count, no answer,
// no determiner, no preposition of passing ("through", "via").
bool caselessBodyWord(std::string_view word) {
    static const std::unordered_set<std::string_view> stops = {
        "no", "not", "yes", "yeah", "yep", "nah", "through", "via", "per", "than", "also", "just", "only",
        // a determiner or a word of degree says which or how good a place is ("some big …")
        "some", "any", "another", "every", "each", "very", "really", "quite", "pretty", "fairly", "rather", "too"};
    // A rank that is also a word of size or reach ("general", "major") may stand in a name.
    const bool rank = isPersonTitle(word) && word != "general" && word != "major";
    if (word.size() < 2 || isSmallWord(word) || stops.contains(word) || namewords::isHesitation(word) ||
        namewords::isNameContextWord(word) || rank || isCountWord(word) ||
        !platform::englishOfCreoleFunctionWord(word).empty())
        return false;
    // "twenty-first", "forty-five": a count said in two words is a date's or a sum's.
    if (const std::size_t hyphen = word.find('-');
        hyphen != std::string_view::npos && isCountWord(word.substr(0, hyphen)))
        return false;
    for (std::size_t c = 0; c < word.size(); ++c) {
        const auto letter = static_cast<unsigned char>(word[c]);
        // "tenants'" owns; "i'd", "they're" are a pronoun's contraction.
        if (word[c] == '\'' && c + 1 == word.size() && c > 0 && word[c - 1] == 's') continue;
        if (!((letter >= 'a' && letter <= 'z') || (word[c] == '-' && c > 0 && c + 1 < word.size()) || letter >= 0x80))
            return false;
    }
    return true;
}

// A word of a name's own: one the dictionary lacks.
bool ownCaselessWord(std::string_view word, const platform::NameGazetteer& gazetteer) {
    const auto* entry = gazetteer.findLowercased(word);
    return entry == nullptr || !entry->has(platform::NameGazetteer::commonWord);
}

// A word the name lists hold as a given name or surname that no town bears.
bool listedPersonWord(std::string_view word, const platform::NameGazetteer& gazetteer) {
    const auto* entry = gazetteer.findLowercased(word);
    return entry != nullptr && entry->has(platform::NameGazetteer::personName) &&
           !entry->has(platform::NameGazetteer::town);
}

// The last word, or 0, of a body's name opening at word `from` said without capitals: one to four
// words that end on a word of a body's kind, one of them before it a word of the name's own
// (`own` tells whether one was). A possessive ("dana's bakery") is somebody's premises.
std::size_t caselessBodyRunEnd(const std::vector<Segment>& words, std::size_t from,
                               const platform::NameGazetteer& gazetteer, bool& own) {
    std::size_t end = 0;
    own = false;
    bool mark = false;
    for (std::size_t k = from; k < words.size() && k < from + 5; ++k) {
        const std::string word = comparableWord(words[k].text);
        // "security & cleaning services", "velk pharmacy and stores": "and" joins a name's word
        // of its kind to the next.
        const bool joint = k > from && k + 1 < words.size() && (word == "&" || word == "and") &&
                           endsCaselessBodyInSlot(comparableWord(words[k - 1].text));
        if (!joint && !caselessBodyWord(word)) break;
        // "the place dana works": a person's verb after a listed name is no body's kind.
        const bool kind = !joint && k > from && endsCaselessBodyInSlot(word) &&
                          !(word == "works" && listedPersonWord(comparableWord(words[k - 1].text), gazetteer));
        // Past the kind only more of its kind goes on ("… produce picking" is what is done there).
        if (end > 0 && end + 1 == k && !kind && !joint) break;
        if (end > 0 && end + 1 < k && !kind) break;
        if (kind) {
            end = k;
            own = mark;
        }
        if (!joint && ownCaselessWord(word, gazetteer) && !endsCaselessBodyInSlot(word)) mark = true;
        if (!endsOpen(words[k].text)) break;
    }
    return end;
}

// A word among words [from, last) that says what sort of place a body is, which no name of
// ordinary words holds: its reach or level ("local", "community", "general"), its age or size.
bool sortOfPlaceAmong(const std::vector<Segment>& words, std::size_t from, std::size_t last) {
    static const std::unordered_set<std::string_view> sorts = {
        "local", "private", "public", "council", "state", "government", "new", "old", "big", "small", "little",
        "main", "nearest", "same", "other", "nearby", "cheap", "good", "bad", "usual", "free", "national"};
    for (std::size_t k = from; k < last; ++k) {
        const std::string word = comparableWord(words[k].text);
        if (sorts.contains(word) || isCareOrLearningLevel(word) || isBodyKind(word)) return true;
    }
    return false;
}

// A body read from inside the words [from, end] or past their end: another reading of them that
// a run over the same words must leave as it is.
bool bodyReadApart(const DetectionText& text, const std::vector<DetectionCandidate>& candidates, std::size_t from,
                   std::size_t end) {
    const std::size_t runStart = text.wordStarts[from];
    const std::size_t runEnd = text.wordEnd(end);
    return std::any_of(candidates.begin(), candidates.end(), [&](const DetectionCandidate& other) {
        return other.kind == IdentifierKind::organization && other.length > 0 && other.start < runEnd &&
               other.start + other.length > runStart &&
               (other.start > runStart || other.start + other.length > runEnd);
    });
}

// Without capitals "she works at brenvik orchards", "we got a job at uh tarmuth hardware", "took
// him to velsby hospice": after a word that opens a body's slot (being at, working for or with,
// going to, coming from, joining; a hesitation and "the" may stand between), two to five words
// ending on a word of a body's kind are its name when one of the words before the kind is no
// ordinary word, or when the speaker paused before three such words or more that say no sort of
// place. Ordinary words alone ("at the community clinic") name a sort of place; one listed name
// before a trade's work ("with dana fencing") is what was done with somebody, and a name read
// straight after the kind may open that name.
void addCaselessBodiesInTheirSlots(const std::vector<Segment>& words, const DetectionText& text,
                                   std::vector<DetectionCandidate>& candidates) {
    static const std::unordered_set<std::string_view> cues = {
        "at", "for", "with", "from", "to", "onto", "into", "through", "joined", "attend", "attends", "attended",
        "attending", "under", "fi"};
    std::shared_ptr<const platform::NameGazetteer> gazetteer;
    if (!haveGazetteer(gazetteer)) return;
    const auto nameAt = [&](std::size_t m) {
        const std::size_t start = text.wordStarts[m];
        return std::any_of(candidates.begin(), candidates.end(), [&](const DetectionCandidate& other) {
            return other.kind == IdentifierKind::person && other.length > 0 && other.start == start;
        });
    };
    std::vector<std::pair<std::size_t, std::size_t>> bodies;
    for (std::size_t i = 0; i + 2 < words.size(); ++i) {
        const std::string cue = comparableWord(words[i].text);
        bool slot = cues.contains(cue);
        // "employed by …", "hired by …": the agent of what was done.
        if (!slot && cue == "by" && i > 0) {
            const std::string done = comparableWord(words[i - 1].text);
            slot = done.size() > 5 && done.ends_with("ed");
        }
        if (!slot || !endsOpen(words[i].text)) continue;
        std::size_t from = i + 1;
        bool article = false;
        bool hesitated = false;  // the speaker paused to find the name
        while (from + 1 < words.size() && from < i + 4 && endsOpen(words[from].text)) {
            const std::string word = comparableWord(words[from].text);
            if (namewords::isHesitation(word)) {
                hesitated = true;
                ++from;
                continue;
            }
            if (word == "the" && !article) {
                article = true;
                ++from;
                continue;
            }
            break;
        }
        bool own = false;
        const std::size_t end = caselessBodyRunEnd(words, from, *gazetteer, own);
        if (end == 0) continue;
        const std::string kind = comparableWord(words[end].text);
        // "at uh velk crest poultry": a pause before two words or more and a kind is one taken
        // to find a body's name, unless a word says what sort of place it is ("the local …"),
        // a word before the last is of a body's kind too ("legal aid services" is a kind of
        // service) or the last is the work done ("night shift cleaning").
        const auto pausedBeforeName = [&] {
            if (!hesitated || article || end < from + 2 || sortOfPlaceAmong(words, from, end)) return false;
            if (kind.ends_with("ing")) return false;
            for (std::size_t m = from; m < end; ++m)
                if (endsCaselessBodyInSlot(comparableWord(words[m].text))) return false;
            return true;
        };
        if (!own && !pausedBeforeName()) continue;
        // One word before a trade's work, without "the": the work done with or for somebody
        // ("with dana fencing", "with tavelo towing cars"), or a person whose surname is a trade.
        const bool work = isTradeWord(kind) && !isWorkplaceHead(kind) && !isFirmHead(kind);
        if (end == from + 1 && !article && work &&
            (listedPersonWord(comparableWord(words[from].text), *gazetteer) || nameAt(from) ||
             (kind.ends_with("ing") && cue != "at")))
            continue;
        if (end + 1 < words.size() && endsOpen(words[end].text) && nameAt(end + 1)) continue;
        // "with dana mills": a person read over the whole run keeps the reading.
        if (readOver(text, candidates, from, end, IdentifierKind::person)) continue;
        // A body read from inside the run or past its end keeps its reading; one read over its
        // first words is made whole.
        if (bodyReadApart(text, candidates, from, end)) continue;
        if (!bodyReadOver(text, candidates, from, end)) bodies.emplace_back(from, end);
        i = end;
    }
    for (const auto& [first, last] : bodies) growBodyOver(text, candidates, first, last);
}

// Without capitals "they took him to velsarrin because it was close", "she was admitted to
// orvantis with pain", "i got referred to kelbrin for the scan": one word that no list holds (or
// holds only as a surname), after a verb of taking, sending on or admitting somebody "to", or of
// working "at" or being employed "by", and before a pause, is where that person was taken,
// treated or worked. A reviewed given name, a word of the dictionary, a place and the letters of
// a ward keep their readings, and so does a word read as a name already.
void addCaselessLoneBodiesOfCareAndWork(const std::vector<Segment>& words, const DetectionText& text,
                                         std::vector<DetectionCandidate>& candidates) {
    static const std::unordered_set<std::string_view> taking = {
        "took", "take", "takes", "taking", "taken", "brought", "bring", "brings", "rushed", "rush", "transferred",
        "referred", "admitted", "carried", "drove", "moved", "shifted", "discharged"};
    static const std::unordered_set<std::string_view> objects = {"me", "him", "her", "us", "them", "you", "nana",
                                                                "mum", "dad", "mom", "baby"};
    static const std::unordered_set<std::string_view> working = {"works", "worked", "working", "work", "job"};
    static const std::unordered_set<std::string_view> pauses = {
        "for", "first", "then", "otherwise", "with", "on", "at", "after", "last", "yesterday", "because", "and",
        "but", "so", "in", "when", "where", "since", "till", "until", "today", "straight", "again", "instead"};
    std::shared_ptr<const platform::NameGazetteer> gazetteer;
    if (!haveGazetteer(gazetteer)) return;
    std::vector<std::pair<std::size_t, std::size_t>> bodies;
    for (std::size_t k = 2; k < words.size(); ++k) {
        if (!endsOpen(words[k - 1].text)) continue;
        const std::string cue = comparableWord(words[k - 1].text);
        bool slot = false;
        if (cue == "to") {
            std::size_t verb = k - 2;
            if (verb > 0 && objects.contains(comparableWord(words[verb].text))) --verb;
            slot = taking.contains(comparableWord(words[verb].text));
        } else if (cue == "at") {
            slot = working.contains(comparableWord(words[k - 2].text));
        } else if (cue == "by") {
            const std::string done = comparableWord(words[k - 2].text);
            slot = done == "employed" || done == "hired" || done == "sponsored";
        }
        if (!slot) continue;
        const std::string word = comparableWord(words[k].text);
        if (word.size() < 3 || !caselessBodyWord(word) || word.ends_with("'s") || word.find('-') != std::string::npos)
            continue;
        // "took him to brekky": a short form of an ordinary word ends so.
        if (word.ends_with('y') || word.ends_with("ie") || word.ends_with('o')) continue;
        if (k + 1 < words.size() && endsOpen(words[k].text)) {
            const std::string next = comparableWord(words[k + 1].text);
            if (!pauses.contains(next) && !namewords::isHesitation(next)) continue;
        }
        // A word no list holds, or one listed only as a surname or a rare name's: no word of
        // the dictionary, no place, no reviewed given name.
        using Lists = platform::NameGazetteer;
        const auto* entry = gazetteer->findLowercased(word);
        if (entry != nullptr &&
            (entry->has(Lists::commonWord) || entry->has(Lists::curatedPersonName) || entry->has(Lists::town) ||
             entry->has(Lists::region) || entry->has(Lists::country) || entry->has(Lists::people) ||
             entry->has(Lists::spokenCapitalised)))
            continue;
        if (isObservanceOrHospitalWard(word)) continue;
        const std::size_t start = text.wordStarts[k];
        const bool read = std::any_of(candidates.begin(), candidates.end(), [&](const DetectionCandidate& other) {
            return other.length > 0 && other.start <= start && start < other.start + other.length;
        });
        if (!read) bodies.emplace_back(k, k);
    }
    for (const auto& [first, last] : bodies) coverWithBody(text, candidates, first, last);
}

// Without capitals "my employer is tarvel star freight", "my landlord's velmoor vale homes", "the
// labour broker korrimba staffing", "a shop there orvane general stores": a body's name said
// straight after the noun of the body it is, when that noun is somebody's or set off by an
// article: the run after it ends on a word of a body's kind and holds a word of its own; three
// ordinary words or more do after a role said of the body ("my employer is …") or after a noun
// said with its sort ("the pork plant …") where the clause ends. A noun that opens a phrase of
// its own ("the hospital car park security was rude") names no body after it.
void addCaselessBodiesAfterTheirNoun(const std::vector<Segment>& words, const DetectionText& text,
                                     std::vector<DetectionCandidate>& candidates) {
    // The roles a body plays for somebody, said with an owner and "is", "was" or "'s".
    static const std::unordered_set<std::string_view> roles = {"employer", "sponsor", "landlord", "agency",
                                                              "agent", "broker", "recruiter", "contractor"};
    // The nouns of premises or bodies that a name may follow.
    static const std::unordered_set<std::string_view> nouns = {
        "hospice", "home", "broker", "church", "farm", "shop", "plant", "mine", "agency", "company", "firm",
        "charity", "factory", "restaurant", "hotel", "place", "employer", "contractor", "recruiter", "mill"};
    static const std::unordered_set<std::string_view> pauses = {"in", "on", "at", "near", "out", "up", "down",
                                                               "outside", "which", "who", "that", "they", "um",
                                                               "uh", "er", "for", "from"};
    std::shared_ptr<const platform::NameGazetteer> gazetteer;
    if (!haveGazetteer(gazetteer)) return;
    const auto ownedOrSetOff = [&](std::size_t at) {
        if (at == 0) return false;
        const std::string before = comparableWord(words[at - 1].text);
        return before == "the" || before == "a" || before == "this" || isPossessivePronoun(before) ||
               (before.size() > 3 && before.ends_with("'s"));
    };
    std::vector<std::pair<std::size_t, std::size_t>> bodies;
    for (std::size_t k = 1; k + 2 < words.size(); ++k) {
        std::string noun = comparableWord(words[k].text);
        bool role = false;
        // "my employer's …" is the employer's being; "the agent's fee" is somebody's thing.
        if (noun.size() > 4 && noun.ends_with("'s") &&
            roles.contains(std::string_view(noun).substr(0, noun.size() - 2))) {
            if (!isPossessivePronoun(comparableWord(words[k - 1].text))) continue;
            noun.resize(noun.size() - 2);
            role = true;
        }
        // A home is a body's premises as a home of care ("a care home …").
        if (noun == "home") {
            const std::string sort = comparableWord(words[k - 1].text);
            if (sort != "care" && sort != "nursing") continue;
        }
        if (!role && !nouns.contains(noun)) continue;
        if (!endsOpen(words[k].text)) continue;
        // The noun with one word of its sort before it ("the labour broker", "a care home").
        std::size_t opener = k;
        if (!ownedOrSetOff(opener) && opener > 1 && ownedOrSetOff(opener - 1) &&
            caselessBodyWord(comparableWord(words[opener - 1].text)))
            --opener;
        if (!ownedOrSetOff(opener)) continue;
        std::size_t from = k + 1;
        const std::string owner = comparableWord(words[opener - 1].text);
        if (!role && roles.contains(noun) && (words[from].text == "is" || words[from].text == "was") &&
            (isPossessivePronoun(owner) || owner == "the")) {
            role = true;
            ++from;
        }
        while (from + 1 < words.size() && from < k + 4 && endsOpen(words[from - 1].text) &&
               (namewords::isHesitation(comparableWord(words[from].text)) || words[from].text == "there"))
            ++from;
        if (from >= words.size() || !endsOpen(words[from - 1].text)) continue;
        bool own = false;
        const std::size_t end = caselessBodyRunEnd(words, from, *gazetteer, own);
        if (end == 0) continue;
        const bool closes = end + 1 >= words.size() || !endsOpen(words[end].text) ||
                            pauses.contains(comparableWord(words[end + 1].text));
        // Ordinary words alone name the body after a role said of it ("my employer is …") or
        // after a noun said with its sort ("the pork plant …"), and only three of them or more.
        if (!own && !(end >= from + 2 && (role || (opener < k && closes)))) continue;
        if (!bodyReadApart(text, candidates, from, end) && !bodyReadOver(text, candidates, from, end))
            bodies.emplace_back(from, end);
        k = end;
    }
    for (const auto& [first, last] : bodies) growBodyOver(text, candidates, first, last);
}

// Without capitals, the bodies read by the slot they stand in: a name ending on its kind, a lone
// word of its own where somebody is taken, treated or works, and a name after its body's noun.
void addCaselessBodiesBySlot(const std::vector<Segment>& words, const DetectionText& text,
                             std::vector<DetectionCandidate>& candidates) {
    addCaselessBodiesInTheirSlots(words, text, candidates);
    addCaselessLoneBodiesOfCareAndWork(words, text, candidates);
    addCaselessBodiesAfterTheirNoun(words, text, candidates);
}

// Without capitals "they put me on kestrel ward", "i was in osprey ward": a ward one is put on or
// is in, named by a dictionary's word that the lists hold neither as a reviewed given name, nor
// as a word said with a capital, nor as a region or a country, is the hospital's own ward. A ward
// of a kind every hospital has ("was on maternity ward"), one counted or pointed at ("was in each
// ward", "on that ward") and a word owned before "ward" ("the nurse's ward") name no body.
void readCaselessWardsNamed(const std::vector<Segment>& words, const DetectionText& text,
                            std::vector<DetectionCandidate>& candidates) {
    static const std::unordered_set<std::string_view> pointing = {
        "each", "any", "another", "one", "which", "same", "other", "some", "no", "whole", "new", "old", "next",
        "wrong", "right", "big", "small", "open", "closed", "busy", "quiet", "full", "empty", "hospital"};
    std::shared_ptr<const platform::NameGazetteer> gazetteer;
    std::vector<std::pair<std::size_t, std::size_t>> wards;
    for (std::size_t k = 3; k < words.size(); ++k) {
        const std::string_view said = words[k].text;
        if (said.size() < 4 || said[0] != 'w' || comparableWord(said) != "ward" || !endsOpen(words[k - 1].text))
            continue;
        const std::size_t first = k - 1;
        const std::string name = comparableWord(words[first].text);
        if (name.size() < 3 || isSmallWord(name) || isKindOfWard(name) || isPersonTitle(name) ||
            pointing.contains(name) || name.ends_with("'s") || (name[0] >= '0' && name[0] <= '9'))
            continue;
        std::size_t before = first - 1;
        while (before > 1 && namewords::isHesitation(comparableWord(words[before].text))) --before;
        const std::string cue = comparableWord(words[before].text);
        if ((cue != "on" && cue != "in") || !endsOpen(words[before].text) ||
            !putOrBeingOnAWard(comparableWord(words[before - 1].text)) || !haveGazetteer(gazetteer))
            continue;
        const auto* entry = gazetteer->findLowercased(name);
        using Lists = platform::NameGazetteer;
        // A flower's or a bird's word that some list holds as a rare given name or a small town's
        // still names the ward; one said as a name, or a reviewed given name, is somebody's.
        if (entry == nullptr || !entry->has(Lists::commonWord) || entry->has(Lists::curatedPersonName) ||
            entry->has(Lists::spokenCapitalised) || entry->has(Lists::region) || entry->has(Lists::country))
            continue;
        if (bodyReadOver(text, candidates, first, k)) continue;
        wards.emplace_back(first, k);
    }
    for (const auto& [first, last] : wards) coverWithBody(text, candidates, first, last);
}

// Without capitals "started at queen's hospital", "was at king's college for school": a royal's
// word before the kind of a hospital, a school or a college names the one body called after the
// crown; the kind alone after "the" stays a kind, and one said as any of its sort ("a royal
// college", "every royal hospital") names no one body.
void addCaselessRoyalBodies(const std::vector<Segment>& words, const DetectionText& text,
                            std::vector<DetectionCandidate>& candidates) {
    static const std::unordered_set<std::string_view> royal = {"queen's", "king's", "prince's", "princess's",
                                                              "royal"};
    static const std::unordered_set<std::string_view> kinds = {"hospital", "infirmary", "college", "school",
                                                              "university", "academy"};
    // Besides the words that pick one of many as an article does ("every", "another"), those
    // that leave which one open.
    static const std::unordered_set<std::string_view> anyOfItsSort = {"a",    "an",   "some", "no",
                                                                      "one",  "such", "what", "which"};
    std::vector<std::pair<std::size_t, std::size_t>> bodies;
    for (std::size_t k = 0; k + 1 < words.size(); ++k) {
        if (!endsOpen(words[k].text) || !royal.contains(comparableWord(words[k].text)) ||
            !kinds.contains(comparableWord(words[k + 1].text)))
            continue;
        if (k > 0) {
            const std::string before = comparableWord(words[k - 1].text);
            if (isOneOfAKindDeterminer(before) || anyOfItsSort.contains(before)) continue;
        }
        if (!bodyReadOver(text, candidates, k, k + 1)) bodies.emplace_back(k, k + 1);
        ++k;
    }
    for (const auto& [first, last] : bodies) coverWithBody(text, candidates, first, last);
}

// Without capitals "delivered at velmar grace maternity home", "moved to tarrow nursing home": the
// words straight before a home of care's kind are its name, when a word of them is no
// dictionary's. Ordinary words alone say what sort of home it is as often as they
// name one ("a long term care home", "a family run nursing home"), so they name none. The home's
// kind alone ("a care home"), said with a word of what kind it is ("the private nursing home",
// "the local care home") or with somebody's ("her nan's care home") names no one home.
void addCaselessHomesOfCare(const std::vector<Segment>& words, const DetectionText& text,
                            std::vector<DetectionCandidate>& candidates) {
    static const std::unordered_set<std::string_view> kinds = {"maternity", "nursing", "care", "retirement",
                                                              "convalescent"};
    // Words that say what kind of home it is, which no home's name holds.
    static const std::unordered_set<std::string_view> sorts = {
        "local", "private", "public", "council", "state", "residential", "new", "old", "big", "small", "little",
        "nice", "good", "bad", "same", "other", "first", "last", "next", "nearest", "cheap", "expensive", "nearby",
        "specialist", "dementia", "elderly", "aged", "secure", "government", "nhs", "day", "own", "proper",
        "another", "one", "some", "any", "each", "only", "whole", "decent", "awful", "lovely", "horrible", "full",
        "time", "respite", "hospital", "foster", "children's"};
    std::shared_ptr<const platform::NameGazetteer> gazetteer;
    if (!haveGazetteer(gazetteer)) return;
    using Lists = platform::NameGazetteer;
    std::vector<std::pair<std::size_t, std::size_t>> homes;
    for (std::size_t k = 2; k + 1 < words.size(); ++k) {
        if (!kinds.contains(comparableWord(words[k].text)) || !endsOpen(words[k].text) ||
            comparableWord(words[k + 1].text) != "home" || !endsOpen(words[k - 1].text))
            continue;
        std::size_t first = k;
        bool own = false;
        while (first > 0 && k - first < 3 && endsOpen(words[first - 1].text)) {
            const std::string word = comparableWord(words[first - 1].text);
            if (word.size() < 2 || isSmallWord(word) || sorts.contains(word) || word.ends_with("'s") ||
                namewords::isHesitation(word) || isPossessivePronoun(word) || isPersonTitle(word) ||
                !platform::englishOfCreoleFunctionWord(word).empty() || (word[0] >= '0' && word[0] <= '9'))
                break;
            const auto* entry = gazetteer->findLowercased(word);
            // A town's name that is also an ordinary word ("church", "long") says a sort as often.
            if (entry == nullptr || !entry->has(Lists::commonWord)) own = true;
            --first;
        }
        if (first == k || !own) continue;
        if (!bodyReadOver(text, candidates, first, k + 1)) homes.emplace_back(first, k + 1);
        k += 1;
    }
    for (const auto& [first, last] : homes) coverWithBody(text, candidates, first, last);
}

// Written, "my nan's at The Velmar Rest Home", "the doctor from The Orvane": "The" with its
// capital in mid-sentence before a body read is the first word of its name.
void takeCapitalisedArticlesIntoBodies(const std::vector<Segment>& words, const DetectionText& text,
                                       std::vector<DetectionCandidate>& candidates) {
    for (auto& candidate : candidates) {
        if (candidate.kind != IdentifierKind::organization || candidate.rank > 1 || candidate.length == 0) continue;
        const std::size_t first = text.wordAt(candidate.start);
        if (first < 2 || words[first - 1].text != "The" || !endsOpen(words[first - 2].text)) continue;
        const std::size_t start = text.wordStarts[first - 1];
        candidate.length += candidate.start - start;
        candidate.start = start;
    }
}

// A word that says of what kind a place of help or trade is, not which one it is: a word of a
// body's kind, field or level ("legal", "antenatal care", "community"), the letters of a kind of
// doctor or illness ("gp", "tb"), a people it serves ("somali"), a faith's adjective, or any word
// of the dictionary that speech writes in lower case. A town's name is one only when it is also an
// everyday word heard far more often than the town ("police"); a given name, a word no list holds
// and a word said with a capital keep the body particular.
bool ordinaryWordOfAKind(std::string_view piece, const platform::NameGazetteer& gazetteer) {
    using platform::NameGazetteer;
    if (isCareOrLearningLevel(piece) || isWorkplaceHead(piece) || isTradeWord(piece) || isBodyKind(piece) ||
        piece == "gp" || piece == "ent" || piece == "tb" || piece == "hiv")
        return true;
    // The units of a village or a district, and the kinds of a community's meeting or eating place,
    // in other Englishes ("the barangay hall", "the marae clinic", "the tehsil office", "the hawker
    // centre"): said as kinds as "village" is.
    static const std::unordered_set<std::string_view> unitsOfPlace = {
        "barangay", "marae", "tehsil", "taluk", "taluka", "panchayat", "mohalla", "kampung", "kampong", "hawker"};
    if (unitsOfPlace.contains(piece)) return true;
    const auto* entry = gazetteer.findLowercased(piece);
    if (entry == nullptr) {
        // A learned prefix alone or before a word of the dictionary is a field of care or trade
        // ("cyber", "neuro", "antenatal"); a name is seldom made so.
        static const std::array<std::string_view, 12> prefixes = {
            "ante", "anti", "post", "pre", "neo", "neuro", "cyber", "tele", "physio", "psycho", "micro", "peri"};
        for (const std::string_view prefix : prefixes) {
            if (!piece.starts_with(prefix)) continue;
            if (piece.size() == prefix.size()) return prefix.size() >= 4;
            const std::string rest(piece.substr(prefix.size()));
            const auto* stem = rest.size() >= 5 ? gazetteer.findLowercased(rest) : nullptr;
            if (stem != nullptr && stem->has(NameGazetteer::commonWord)) return true;
        }
        return false;
    }
    if (entry->has(NameGazetteer::country)) return false;
    // A people's word is so even where a region bears the people's name ("somali").
    if (entry->has(NameGazetteer::people) && !entry->has(NameGazetteer::personName) &&
        !entry->has(NameGazetteer::town))
        return true;
    if (entry->has(NameGazetteer::region)) return false;
    if (entry->has(NameGazetteer::town)) {
        return entry->has(NameGazetteer::commonWord) && !entry->has(NameGazetteer::spokenCapitalised) &&
               !entry->has(NameGazetteer::curatedPersonName) && entry->spokenCount >= 2000;
    }
    // A faith's adjective, which is nobody's name and no place's ("anglican", "baptist").
    const bool adjective = piece.ends_with("an") || piece.ends_with("al") || piece.ends_with("ic") ||
                           piece.ends_with("ist");
    if (adjective && entry->has(NameGazetteer::properNoun) && !entry->has(NameGazetteer::personName) &&
        !entry->has(NameGazetteer::people))
        return true;
    return entry->has(NameGazetteer::commonWord) && !entry->has(NameGazetteer::spokenCapitalised);
}

// Words [first, last] that end on a kind of place ("clinic", "station", "café", "hotline") and say
// nothing before it but what kind it is: "police station", "walk-in centre", "legal aid hotline".
bool kindSaidInOrdinaryWords(const std::vector<Segment>& words, std::size_t first, std::size_t last,
                             const platform::NameGazetteer& gazetteer) {
    // Besides the kinds of bodies, the places and lines of a kind that no one body names alone.
    static const std::unordered_set<std::string_view> placesOfAKind = {
        "cafe", "café", "group", "market", "hotline", "helpline", "bureau", "plant", "shelter", "refuge"};
    const std::string head = comparableWord(words[last].text);
    if (!(isBodyKind(head) || placesOfAKind.contains(head))) return false;
    // A congregation is named for its people as for its faith ("the korean methodist church").
    const bool worship = head == "church" || head == "chapel" || head == "mosque" || head == "temple" ||
                         isHouseOfWorshipKind(head);
    for (std::size_t k = first; k < last; ++k) {
        const std::string word = comparableWord(words[k].text);
        // Whom a place serves may be said as theirs ("the women's refuge"); anyone else's is a name.
        if (word.ends_with("'s")) {
            if (word == "men's" || isCongregationOrWardKind(word)) continue;
            return false;
        }
        if (worship) {
            const auto* entry = gazetteer.findLowercased(word);
            if (entry != nullptr && (entry->has(platform::NameGazetteer::people) ||
                                     (entry->has(platform::NameGazetteer::properNoun) &&
                                      !entry->has(platform::NameGazetteer::commonWord) &&
                                      !isCongregationOrWardKind(word))))
                return false;
        }
        std::size_t from = 0;
        while (from <= word.size()) {
            const std::size_t hyphen = std::min(word.find('-', from), word.size());
            const std::string_view piece = std::string_view(word).substr(from, hyphen - from);
            // A verb's particle closes a compound ("drop-in", "walk-up") as a word of its own.
            const bool particle = from > 0 && (piece == "in" || piece == "up" || piece == "out" || piece == "on");
            if (hyphen == from || !(particle || ordinaryWordOfAKind(piece, gazetteer))) return false;
            from = hyphen + 1;
        }
    }
    return true;
}

// Without capitals "the somali health worker", "a community health volunteer": a field of care or
// help said with whom it serves stands before the worker, the plan or the thing it is said of; it
// names no body. A word no list holds before the field ("the velmor health worker") keeps it.
bool fieldSaidOfWhatFollows(const std::vector<Segment>& words, std::size_t first, std::size_t last,
                            const platform::NameGazetteer& gazetteer) {
    static const std::unordered_set<std::string_view> fields = {"health", "aid", "welfare", "support", "care"};
    static const std::unordered_set<std::string_view> saidOf = {
        "worker", "workers", "provider", "providers", "navigator", "navigators", "volunteer", "volunteers",
        "nurse", "nurses", "officer", "officers", "visitor", "visitors", "plan", "plans", "thing", "stuff",
        "check", "checks", "card", "scheme", "programme", "program", "appointment", "lady", "man", "people"};
    if (last == first || last - first > 2 || last + 1 >= words.size() || !endsOpen(words[last].text) ||
        !fields.contains(comparableWord(words[last].text)) || !saidOf.contains(comparableWord(words[last + 1].text)))
        return false;
    for (std::size_t k = first; k < last; ++k) {
        const std::string word = comparableWord(words[k].text);
        if (word.ends_with("'s") || !ordinaryWordOfAKind(word, gazetteer)) return false;
    }
    return true;
}

// Organisations read over words that name no particular body; see wordNamesNoBody. Written, a
// rank's phrase that a later pass took more capitalised words into is still a person's rank.
void dropWordsNamingNoBody(const std::vector<Segment>& words, const DetectionText& text,
                           std::vector<DetectionCandidate>& candidates, bool caseless) {
    cutPersonsOffBodies(words, text, candidates);
    std::shared_ptr<const platform::NameGazetteer> gazetteer;
    // The kinds said in ordinary words dropped below: no word of them is a person's name either.
    std::vector<std::pair<std::size_t, std::size_t>> kinds;
    std::erase_if(candidates, [&](const DetectionCandidate& candidate) {
        if (candidate.kind != IdentifierKind::organization || candidate.rank > 1 || candidate.length == 0) return false;
        const std::size_t first = text.wordAt(candidate.start);
        const std::size_t last = text.wordAt(candidate.start + candidate.length - 1);
        if (!caseless && phraseOfRankOrRole(words, first, last)) return true;
        if (!caseless && attributiveRunOfOrdinaryWords(words, first, last, gazetteer)) return true;
        // The passes after the first look at kinds read new bodies too ("the … clinic"), and a
        // kind's word alone ("clinic") names no body.
        if (caseless && last - first <= 3 && haveGazetteer(gazetteer) &&
            (genericCaselessBody(words, first, last, *gazetteer) ||
             fieldSaidOfWhatFollows(words, first, last, *gazetteer))) {
            kinds.emplace_back(candidate.start, candidate.start + candidate.length);
            return true;
        }
        return first == last &&
               (isObservanceOrHospitalWard(comparableWord(words[first].text)) || wordNamesNoBody(words, first, gazetteer));
    });
    if (!caseless || !haveGazetteer(gazetteer)) return;
    // "the legal aid hotline": a person read over the last words of a kind said so is none.
    std::erase_if(candidates, [&](const DetectionCandidate& candidate) {
        if (candidate.kind != IdentifierKind::person || candidate.rank > 1 || candidate.length == 0) return false;
        if (std::any_of(kinds.begin(), kinds.end(), [&](const auto& kind) {
                return candidate.start >= kind.first && candidate.start + candidate.length <= kind.second;
            }))
            return true;
        const std::size_t first = text.wordAt(candidate.start);
        const std::size_t last = text.wordAt(candidate.start + candidate.length - 1);
        if (last - first > 2 || !kindSaidInOrdinaryWords(words, last, last, *gazetteer)) return false;
        for (std::size_t from = last >= 2 ? last - 2 : 0; from < first; ++from)
            if (genericCaselessBody(words, from, last, *gazetteer)) return true;
        return false;
    });
}

void addPhraseCandidates(const Utf16Text& text, const TextMap<IdentifierKind>& phrases,
                         std::vector<DetectionCandidate>& candidates) {
    for (const auto& [phrase, kind] : phrases) {
        // An empty phrase would match between any two non-word characters: it marks nothing.
        if (phrase.empty()) continue;
        const auto pattern = wholeWordPattern(phrase);
        if (!pattern) continue;
        for (const auto& match : pattern->matches(text)) {
            const auto range = match.range();
            if (range.length > 0) candidates.push_back({range.location, range.length, kind, 2});
        }
    }
}

struct PatternCache {
    std::mutex lock;
    std::map<std::string, std::shared_ptr<const RegularExpression>> patterns;
};

PatternCache& patternCache() {
    static PatternCache cache;
    return cache;
}

} // namespace

std::string_view displayName(IdentifierDetector detector) {
    switch (detector) {
    case IdentifierDetector::rules: return "the rules";
    case IdentifierDetector::identifierModel: return "the identifier model";
    case IdentifierDetector::dataDetector: return "the data detector";
    case IdentifierDetector::nameTagger: return "the name tagger";
    }
    return "the rules";
}

bool DetectionReport::ran(IdentifierDetector detector) const {
    return std::find(detectorsRun.begin(), detectorsRun.end(), detector) != detectorsRun.end();
}

std::optional<std::string> DetectionReport::notice(std::string_view where) const {
    if (detectorsUnavailable.empty()) return std::nullopt;
    const auto join = [](const std::vector<IdentifierDetector>& detectors) {
        std::string text;
        for (std::size_t i = 0; i < detectors.size(); ++i) {
            if (i > 0) text += i + 1 == detectors.size() ? " and " : ", ";
            text += displayName(detectors[i]);
        }
        return text;
    };
    std::string sentence = "Identifiers were looked for without " + join(detectorsUnavailable) +
                           ", so some may remain in " + std::string(where) + ".";
    if (!detectorsRun.empty()) {
        std::string ran = join(detectorsRun);
        ran[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(ran[0])));
        sentence += " " + ran + " ran.";
    }
    return sentence;
}

Redactor::Redactor(std::set<IdentifierKind> kinds, Detection detection, const TextSet& keep,
                   TextMap<IdentifierKind> alsoRemove)
    : kinds(std::move(kinds)), detection(detection), alsoRemove(std::move(alsoRemove)) {
    for (const auto& text : keep) this->keep.insert(identifiertext::lowercased(text));
}

DetectionReport Redactor::findingsReport(const std::vector<Segment>& words) const {
    DetectionReport report;
    if (words.empty()) return report;
    const DetectionText detectionText(words);
    const Utf16Text text(detectionText.text);
    std::vector<DetectionCandidate> candidates;
    const bool model = detection == Detection::palisor || detection == Detection::both;
    const bool system = detection == Detection::apple || detection == Detection::both;
    const bool caselessText = !hasCapitals(text);
    if (model) addEntityCandidates(text, candidates, report);
    if (system) {
        addDataDetectorCandidates(text, candidates, report);
        addNameTaggerCandidates(text, candidates, report);
    }
    addRuleCandidates(text, candidates);
    addSpokenCandidates(words, detectionText, candidates, system && caselessText);
    if (system) addNamesOfEmailAddresses(words, detectionText, candidates);
    if (system) addCaselessTitledNames(words, detectionText, candidates);
    if (system && caselessText) addCaselessWorkplaces(words, detectionText, candidates);
    if (system && caselessText) addCaselessNamesWithOf(words, detectionText, candidates);
    if (!report.ran(IdentifierDetector::rules)) report.detectorsRun.push_back(IdentifierDetector::rules);
    if (system) addPartnerFirms(words, detectionText, candidates);
    if (system && !caselessText) joinFirmsNamedWithAnd(words, detectionText, candidates);
    if (system && !caselessText) takeOrdinalsIntoFirms(words, detectionText, candidates);
    if (system && !caselessText) takeNumbersIntoBodies(words, detectionText, candidates);
    if (system) addInitialsOfBodies(words, detectionText, candidates);
    if (system && caselessText) addCaselessHeadedNames(words, detectionText, candidates);
    if (system && caselessText) addCaselessTradesAfterNames(words, detectionText, candidates);
    if (system && caselessText) addCaselessFirmsBeforeTheirTrade(words, detectionText, candidates);
    if (system && caselessText) joinCaselessBodiesAcrossO(words, detectionText, candidates);
    if (system && caselessText) addCaselessBodiesNamedForPlaces(words, detectionText, candidates);
    if (system && caselessText) addCaselessTownsBeforeRegions(words, detectionText, candidates);
    if (system && caselessText) addCaselessBodiesOfService(words, detectionText, candidates);
    if (system && caselessText) takePremisesIntoPlaceNames(words, detectionText, candidates);
    if (system && caselessText) addCaselessPlacesOfMoves(words, detectionText, candidates);
    if (system) addBranchesOfChains(words, detectionText, candidates, caselessText);
    if (system) addPossessivePremises(words, detectionText, candidates);
    if (system) readWorkplacesNamedAfterPeople(words, detectionText, candidates);
    if (system) readBodiesNamedAfterNobility(words, detectionText, candidates, caselessText);
    if (system) placeBranchesOfBodies(words, detectionText, candidates);
    if (system) takeWhomServedIntoBodies(words, detectionText, candidates);
    if (system) readCarePlacesNamedAfterPeople(words, detectionText, candidates, caselessText);
    if (system) readBodiesEndingOnTheirKind(words, detectionText, candidates, caselessText);
    if (system && !caselessText) addWrittenBodiesNamedByTrade(words, detectionText, candidates);
    if (system && !caselessText) joinBodiesAcrossOf(words, detectionText, candidates);
    if (system && !caselessText) addHousesOfWorshipNamedFirst(words, detectionText, candidates);
    if (system && caselessText) addCaselessHousesOfWorship(words, detectionText, candidates);
    if (system && caselessText) addCaselessFamilyFirms(words, detectionText, candidates);
    if (system) joinPlacesIntoTerritorialBodies(words, detectionText, candidates);
    if (system) placeWhereOneLives(words, detectionText, candidates);
    if (system && caselessText) addCaselessBodiesOpeningOnKind(words, detectionText, candidates);
    if (system && caselessText) addCaselessBodiesOpeningOnPlaces(words, detectionText, candidates);
    if (system && caselessText) addCaselessLettersBeforePlaces(words, detectionText, candidates);
    if (system && caselessText) trimCaselessKindsBeforeNames(words, detectionText, candidates);
    // The letters of a body read by the caseless passes above ("velmar aboriginal medical service um vams").
    if (system && caselessText) addInitialsOfBodies(words, detectionText, candidates);
    if (system && caselessText) takeOrdinaryWordPartnersIntoFirms(words, detectionText, candidates);
    dropOwnedSchemes(words, detectionText, candidates, system && caselessText);
    if (system) dropSchemesOfTheState(words, detectionText, candidates, caselessText);
    if (system && !caselessText) readRankLettersBeforeNames(words, detectionText, candidates);
    if (!caselessText) dropWrittenRolesAndInitialisms(words, detectionText, candidates);
    if (system && !caselessText) takeCapitalisedNeighboursIntoBodies(words, detectionText, candidates);
    if (system && !caselessText) joinListedPartnersIntoFirms(words, detectionText, candidates);
    if (system && !caselessText) takePlacesAfterCommasIntoBodies(words, detectionText, candidates);
    if (system && !caselessText) takeJoinedNamesIntoWrittenBodies(words, detectionText, candidates);
    if (system && caselessText) addUnreadPlacesOfBranches(words, detectionText, candidates);
    if (system) readPlacesPointedBackTo(words, detectionText, candidates, caselessText);
    if (system && !caselessText) takeWhatBodiesAreForIntoThem(words, detectionText, candidates);
    if (system && caselessText) addCaselessBodiesNamedForWhatTheyServe(words, detectionText, candidates);
    if (system && caselessText) addCaselessHospitalsNamedForTheirPatients(words, detectionText, candidates);
    if (system && caselessText) addCaselessBodiesBeforeNames(words, detectionText, candidates);
    if (system && caselessText) addCaselessBodiesBeforeTheirTowns(words, detectionText, candidates);
    if (system) joinRepairedBodyNames(words, detectionText, candidates);
    if (system && !caselessText) addWrittenBodiesOpeningOnKindInOtherTongue(words, detectionText, candidates);
    if (system && caselessText) addCaselessBodiesOpeningOnKindInOtherTongue(words, detectionText, candidates);
    if (system && !caselessText) takeCapitalisedWordsAfterAndIntoBodies(words, detectionText, candidates);
    if (system) readBodiesNamedAgainShort(words, detectionText, candidates, caselessText);
    if (system && caselessText) takeLastWordsIntoCaselessBodies(words, detectionText, candidates);
    if (system && caselessText) growCaselessBodiesOverTheirKinds(words, detectionText, candidates);
    if (system) readHospitalWardsNamed(words, detectionText, candidates);
    if (system && !caselessText) readWrittenWardsNamed(words, detectionText, candidates);
    if (system && caselessText) readCaselessWardsNamed(words, detectionText, candidates);
    if (system && caselessText) addCaselessRoyalBodies(words, detectionText, candidates);
    if (system && caselessText) addCaselessHomesOfCare(words, detectionText, candidates);
    if (system && caselessText) addCaselessBodiesBySlot(words, detectionText, candidates);
    if (system && !caselessText) takeCapitalisedArticlesIntoBodies(words, detectionText, candidates);
    if (system) trimTalkWordsOffBodies(words, detectionText, candidates);
    if (system) takeTitlesIntoBodiesNamedForPeople(words, detectionText, candidates);
    dropWordsNamingNoBody(words, detectionText, candidates, caselessText);
    addPhraseCandidates(text, alsoRemove, candidates);
    report.findings = resolveCandidates(words, detectionText, candidates, kinds, keep);
    return report;
}

std::vector<Finding> Redactor::findings(const std::vector<Segment>& words) const { return findingsReport(words).findings; }

Transcript Redactor::apply(const Transcript& transcript, RedactionKey& key,
                           const std::function<bool(const Finding&)>& include) const {
    std::vector<Finding> chosen;
    for (auto& finding : findings(transcript.words))
        if (!include || include(finding)) chosen.push_back(std::move(finding));
    return apply(transcript, key, chosen);
}

std::vector<Redactor::CodedFinding> Redactor::codes(const std::vector<Segment>& words, RedactionKey& key,
                                                    const std::vector<Finding>& findings) const {
    std::map<std::size_t, const Finding*> byStart;
    for (const auto& finding : findings)
        if (!finding.words.isEmpty() && finding.words.upperBound <= words.size())
            byStart[finding.words.lowerBound] = &finding;

    // Full names met so far: a lone first or last name is coded as the one full name it belongs to.
    TextSet fullNames;
    static constexpr std::string_view personPrefix = "person:";
    for (const auto& [identifier, _] : key.codes)
        if (identifier.rfind(personPrefix, 0) == 0 && identifier.find(' ') != std::string::npos)
            fullNames.insert(identifier.substr(personPrefix.size()));
    for (const auto& finding : findings) {
        if (finding.kind != IdentifierKind::person) continue;
        auto normalized = normalizedIdentifierText(finding.text);
        if (normalized.find(' ') != std::string::npos) fullNames.insert(std::move(normalized));
    }

    std::vector<CodedFinding> coded;
    std::size_t next = 0;
    for (const auto& [start, found] : byStart) {
        if (start < next) continue;
        const Finding& finding = *found;
        std::string text = finding.text;
        if (finding.kind == IdentifierKind::person && !finding.isExplicit) {
            const std::string single = normalizedIdentifierText(finding.text);
            if (!single.empty() && single.find(' ') == std::string::npos) {
                const std::string* match = nullptr;
                int matches = 0;
                for (const auto& name : fullNames) {
                    const auto pieces = splitAtWhitespace(name);
                    if (pieces.size() < 2) continue;
                    if (canonicallyEqual(pieces.front(), single) || canonicallyEqual(pieces.back(), single)) {
                        match = &name;
                        ++matches;
                    }
                }
                if (matches == 1) text = *match;
            }
        }
        coded.push_back(CodedFinding{&finding, key.code(text, finding.kind)});
        next = finding.words.upperBound;
    }
    return coded;
}

std::vector<Segment> Redactor::redactedWords(const std::vector<Segment>& words, RedactionKey& key,
                                             const std::vector<Finding>& findings) const {
    std::vector<Segment> redacted;
    redacted.reserve(words.size());
    std::size_t index = 0;
    for (const auto& [finding, code] : codes(words, key, findings)) {
        redacted.insert(redacted.end(), words.begin() + static_cast<std::ptrdiff_t>(index),
                        words.begin() + static_cast<std::ptrdiff_t>(finding->words.lowerBound));
        const Segment& first = words[finding->words.lowerBound];
        const Segment& last = words[finding->words.upperBound - 1];
        redacted.emplace_back(first.start, last.end, code + identifiertext::trailingPunctuation(last.text), first.speaker);
        index = finding->words.upperBound;
    }
    redacted.insert(redacted.end(), words.begin() + static_cast<std::ptrdiff_t>(index), words.end());
    return redacted;
}

Transcript Redactor::apply(const Transcript& transcript, RedactionKey& key, const std::vector<Finding>& findings) const {
    auto words = redactedWords(transcript.words, key, findings);
    Transcript result = transcript;
    result.words = std::move(words);
    result.segments =
        AppleTranscriber::merge(result.words, AppleTranscriber::segmentMaxGap, AppleTranscriber::segmentMaxLength);
    result.engine = transcript.engine + "; identifiers removed";
    result.source = Transcript::redactedSource(transcript.source);
    return result;
}

std::shared_ptr<const RegularExpression> wholeWordPattern(std::string_view phrase) {
    auto& cache = patternCache();
    std::lock_guard lock(cache.lock);
    const std::string key(phrase);
    if (const auto found = cache.patterns.find(key); found != cache.patterns.end()) return found->second;
    const std::string source = "(?<![\\p{L}\\p{M}\\p{N}_])" + RegularExpression::escapedPattern(phrase) +
                               "(?![\\p{L}\\p{M}\\p{N}_])";
    auto compiled = RegularExpression::make(source, RegularExpression::Options{.caseInsensitive = true});
    if (!compiled) return nullptr;
    if (cache.patterns.size() > 500) cache.patterns.clear();
    auto pattern = std::make_shared<const RegularExpression>(std::move(*compiled));
    cache.patterns.emplace(key, pattern);
    return pattern;
}

} // namespace vellacord

