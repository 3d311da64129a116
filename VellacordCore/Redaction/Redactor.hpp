#pragma once
// Finds the personal identifiers in a transcript's words and replaces them by codes. Several
// detectors run over one text made of the words: the identifier model of PIICore with its rules,
// the data detector (dates, addresses, links, phone numbers), the name tagger, the built-in rules
// and the phrases the user marked. What they report becomes findings over whole words; findings
// are merged, cleaned and resolved so that no word belongs to two of them.

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "VellacordCore/Redaction/RedactionKey.hpp"
#include "VellacordCore/Review/IdentifierKind.hpp"
#include "VellacordCore/Text/UnicodeText.hpp"
#include "VellacordCore/Transcript/Transcript.hpp"

namespace platform {
class RegularExpression;
class Utf16Text;
}

namespace vellacord {

/// The detectors behind identifier detection.
enum class IdentifierDetector {
    /// The fixed patterns of identifier detection and of PIICore (cards, IDs, IBANs, e-mail…).
    rules,
    /// PIICore's token-classification model.
    identifierModel,
    /// Dates, addresses, links and phone numbers.
    dataDetector,
    /// Personal, place and organisation names from word lists and context rules.
    nameTagger,
};

/// How the detector is named to the user ("the identifier model").
std::string_view displayName(IdentifierDetector detector);

/// The findings of one detection run and which detectors examined the text.
struct DetectionReport {
    std::vector<Finding> findings;
    /// The detectors that examined the text, in the order they ran.
    std::vector<IdentifierDetector> detectorsRun;
    /// Detectors the settings asked for that could not run (not installed, failed to load or
    /// failed on this text). Their identifiers may still be in the text.
    std::vector<IdentifierDetector> detectorsUnavailable;

    bool ran(IdentifierDetector detector) const;
    /// A sentence for the user when a detector that was asked for did not run, so that nobody
    /// takes the text (`where`, "the transcript" by default) for clean; none when everything asked
    /// for ran.
    std::optional<std::string> notice(std::string_view where = "the transcript") const;

    bool operator==(const DetectionReport& other) const = default;
};

struct Redactor {
    /// The kinds to report; other kinds are dropped unless the user marked the phrase.
    std::set<IdentifierKind> kinds;
    Detection detection = Detection::both;
    /// Texts never reported, lower-cased.
    TextSet keep;
    /// Phrases the user marked, each with the kind it is reported as.
    TextMap<IdentifierKind> alsoRemove;

    /// Stores `keep` lower-cased.
    Redactor(std::set<IdentifierKind> kinds, Detection detection, const TextSet& keep = {},
             TextMap<IdentifierKind> alsoRemove = {});

    /// The findings in order of their first word; indices refer to `words`. Never fails: a
    /// detector that is missing or fails contributes nothing.
    std::vector<Finding> findings(const std::vector<Segment>& words) const;
    /// The same findings with the detectors that ran.
    DetectionReport findingsReport(const std::vector<Segment>& words) const;

    /// Detects in the transcript's words, keeps the findings `include` accepts and replaces them.
    Transcript apply(const Transcript& transcript, RedactionKey& key,
                     const std::function<bool(const Finding&)>& include) const;
    /// Replaces the given findings (computed from the transcript's words) by their codes: each
    /// finding's words become one word, the code followed by the last word's trailing
    /// punctuation. A lone first or last name takes the code of the one known full name it
    /// belongs to. The segments are rebuilt and the provenance marked as redacted. A finding
    /// whose range is empty or reaches past the words is passed over.
    Transcript apply(const Transcript& transcript, RedactionKey& key, const std::vector<Finding>& findings) const;
    /// The words apply() makes, without the segments and provenance.
    std::vector<Segment> redactedWords(const std::vector<Segment>& words, RedactionKey& key,
                                       const std::vector<Finding>& findings) const;

    /// A finding that apply() replaces, with its code.
    struct CodedFinding {
        const Finding* finding;
        std::string code;
    };
    /// The findings apply() replaces, in word order (one that begins inside an earlier one is
    /// passed over), each with its code, taken from and added to `key` exactly as apply() does;
    /// no transcript is made. The pointers point into `findings`.
    std::vector<CodedFinding> codes(const std::vector<Segment>& words, RedactionKey& key,
                                    const std::vector<Finding>& findings) const;
};

/// A match of the built-in rules (spoken e-mail addresses, card and account numbers, street
/// addresses): its UTF-16 range in the text and its kind.
struct RuleMatch {
    std::size_t location = 0;
    std::size_t length = 0;
    IdentifierKind kind = IdentifierKind::person;
    bool operator==(const RuleMatch&) const = default;
};
/// The built-in rules' matches, rule by rule, each rule's in order. Each rule reads only the
/// stretches of text where it can match; `wholeText` reads every rule over the whole text (the
/// same matches, slower: the plain reading the faster one is checked against).
std::vector<RuleMatch> builtInRuleMatches(const platform::Utf16Text& text, bool wholeText = false);

/// A case-insensitive pattern matching the phrase literally where it is not part of a longer
/// word (no letter, mark, digit or underscore just before or after). Compiled once per phrase
/// and cached; none when it does not compile.
std::shared_ptr<const platform::RegularExpression> wholeWordPattern(std::string_view phrase);

} // namespace vellacord
