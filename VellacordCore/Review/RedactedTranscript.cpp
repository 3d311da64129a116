#include "Platform/NaturalLanguage/NameGazetteer.hpp"
#include "VellacordCore/Redaction/FindingResolution.hpp"
#include "VellacordCore/Redaction/IdentifierText.hpp"
#include "VellacordCore/Redaction/NameWords.hpp"
#include "VellacordCore/Review/ReviewDocument.hpp"

namespace vellacord {

namespace {

// A name the user gave a speaker is a person's name by construction, even where the tagger, which
// sees it without a sentence around it, leaves a given name that is also a word (Tom, Grace, Will)
// in clear: each run of its words that the given- and family-name list holds becomes a person
// finding.
// Words the user keeps, and names when the document does not look for persons, are left alone.
std::vector<Finding> personNameWords(const std::vector<Segment>& words, const Redactor& redactor) {
    if (!redactor.kinds.contains(IdentifierKind::person)) return {};
    std::shared_ptr<const platform::NameGazetteer> gazetteer;
    try {
        gazetteer = platform::NameGazetteer::shared();
    } catch (const std::exception&) {
        return {};
    }
    if (!gazetteer) return {};
    std::vector<Finding> findings;
    for (std::size_t i = 0; i < words.size(); ++i) {
        const std::string word = identifiertext::comparableWord(words[i].text);
        const auto* entry = word.empty() ? nullptr : gazetteer->find(word);
        // The reviewed list of given and family names (the large one holds words such as "The"),
        // less the fillers and context words that detection never takes for a name.
        if (!entry || !entry->has(platform::NameGazetteer::curatedPersonName) || redactor.keep.contains(word) ||
            namewords::isNonNameWord(word) || namewords::isNameContextWord(word))
            continue;
        if (!findings.empty() && findings.back().words.upperBound == i)
            ++findings.back().words.upperBound;
        else
            findings.emplace_back(IdentifierKind::person, WordRange{i, i + 1}, std::string(), false, 0);
    }
    for (auto& finding : findings) finding.text = findingText(words, finding.words.lowerBound, finding.words.upperBound);
    return findings;
}

} // namespace

std::vector<Finding> ReviewDocument::findingsToRedact() const {
    std::vector<Finding> replaced;
    for (auto& finding : cachedFindings()) {
        if (dismissed.contains(id(finding))) continue;
        // Undecided occurrences are replaced like those decided `redact`.
        if (decision(finding) == Decision::keep) continue;
        replaced.push_back(std::move(finding));
    }
    return replaced;
}

Transcript ReviewDocument::redacted(RedactionKey& key) const {
    return redactor().apply(transcript, key, findingsToRedact());
}

std::vector<Segment> ReviewDocument::redactedWords(RedactionKey& key) const {
    return redactor().redactedWords(transcript.words, key, findingsToRedact());
}

void ReviewDocument::addRedactionCodes(RedactionKey& key) const {
    (void)redactor().codes(transcript.words, key, findingsToRedact());
}

ReviewDocument::RedactedExport ReviewDocument::redactedForExport(RedactionKey& key) const {
    RedactedExport result{redacted(key), {}};
    const Redactor names = redactor();

    // Names are redacted on their own, word by word, with the same key: every finding counts,
    // whatever the document's decisions say about the text.
    for (const auto& [label, name] : speakerNames) {
        const auto pieces = splitAtWhitespace(name);
        if (pieces.empty()) continue;
        Transcript nameTranscript;
        nameTranscript.locale = transcript.locale;
        nameTranscript.engine = transcript.engine;
        for (std::size_t i = 0; i < pieces.size(); ++i)
            nameTranscript.words.emplace_back(static_cast<double>(i), static_cast<double>(i) + 0.5, pieces[i], label);
        nameTranscript.segments = nameTranscript.words;
        auto found = names.findings(nameTranscript.words);
        if (found.empty()) found = personNameWords(nameTranscript.words, names);
        const Transcript redactedName = names.apply(nameTranscript, key, found);
        std::string joined;
        for (const auto& word : redactedName.words) {
            if (!joined.empty()) joined += ' ';
            joined += word.text;
        }
        result.speakerNames[label] = std::move(joined);
    }

    // A name that still holds a word of any coded identifier (a surname detection missed here but
    // found elsewhere) is not printed at all.
    TextSet identifierTokens;
    for (const auto& [identifier, _] : key.codes) {
        const auto colon = identifier.find(':');
        if (colon == std::string::npos) continue;
        for (const auto& piece : splitAtWhitespace(std::string_view(identifier).substr(colon + 1))) {
            std::string token = identifiertext::trimmingPunctuation(piece);
            if (characterCount(token) >= 2) identifierTokens.insert(std::move(token));
        }
    }
    for (auto& [label, name] : result.speakerNames) {
        for (const auto& piece : splitAtWhitespace(name)) {
            if (identifierTokens.contains(identifiertext::comparableWord(piece))) {
                name = "Speaker " + label;
                break;
            }
        }
    }
    return result;
}

} // namespace vellacord
