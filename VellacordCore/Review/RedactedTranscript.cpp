#include "VellacordCore/Redaction/IdentifierText.hpp"
#include "VellacordCore/Review/ReviewDocument.hpp"

namespace vellacord {

Transcript ReviewDocument::redacted(RedactionKey& key) const {
    std::vector<Finding> replaced;
    for (auto& finding : cachedFindings()) {
        if (dismissed.contains(id(finding))) continue;
        // Undecided occurrences are replaced like those decided `redact`.
        if (decision(finding) == Decision::keep) continue;
        replaced.push_back(std::move(finding));
    }
    return redactor().apply(transcript, key, replaced);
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
        const Transcript redactedName = names.apply(nameTranscript, key, names.findings(nameTranscript.words));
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
