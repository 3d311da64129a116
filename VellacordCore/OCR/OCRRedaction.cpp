/*
 * Flattens a page into a list of words, lets the redactor find identifiers in it, and rebuilds the
 * lines with codes in their place. Because the words of all lines form one list, a finding may run
 * across a line break; lineOfWord remembers where each word belongs.
 */
#include "VellacordCore/OCR/OCRRedaction.hpp"

#include <map>
#include <string>
#include <vector>

#include "VellacordCore/Redaction/IdentifierText.hpp"

namespace vellacord {

OCRPage OCRRedaction::redact(const OCRPage& page, const Redactor& redactor, RedactionKey& key) {
    DetectionReport report;
    return redact(page, redactor, key, report);
}

OCRPage OCRRedaction::redact(const OCRPage& page, const Redactor& redactor, RedactionKey& key, DetectionReport& report) {
    std::vector<Segment> words;
    std::vector<std::size_t> lineOfWord;
    for (std::size_t line = 0; line < page.lines.size(); ++line) {
        const std::string& text = page.lines[line].text;
        std::size_t start = 0;
        while (start <= text.size()) {
            // A run of spaces gives empty pieces, which are skipped: "ab  cd" yields words at 0
            // and 4, and start then reaches 7, past the size of 6, which ends the loop.
            std::size_t end = text.find(' ', start);
            if (end == std::string::npos) end = text.size();
            if (end > start) {
                const auto index = static_cast<double>(words.size());
                // The word's index serves as its position: word 3 gets 3 and 3.5, so positions
                // rise in reading order and do not overlap.
                words.emplace_back(index, index + 0.5, text.substr(start, end - start));
                lineOfWord.push_back(line);
            }
            start = end + 1;
        }
    }

    report = words.empty() ? DetectionReport{} : redactor.findingsReport(words);
    std::map<std::size_t, std::string> replacements;
    for (const Finding& finding : report.findings) {
        if (finding.words.isEmpty() || finding.words.upperBound > words.size()) continue;
        const std::string code = key.code(finding.text, finding.kind);
        const std::string punctuation = identifiertext::trailingPunctuation(words[finding.words.upperBound - 1].text);
        // Blanks the whole range first, then puts the code on its first word. For words 4 and 5
        // ending in a comma, entry 4 becomes the code with the comma and entry 5 becomes empty.
        for (std::size_t index = finding.words.lowerBound; index < finding.words.upperBound; ++index) replacements[index] = "";
        replacements[finding.words.lowerBound] = code + punctuation;
    }

    std::vector<std::vector<std::string>> lineWords(page.lines.size());
    for (std::size_t index = 0; index < words.size(); ++index) {
        const auto replaced = replacements.find(index);
        const std::string& text = replaced != replacements.end() ? replaced->second : words[index].text;
        // Leaving out blanked words avoids double spaces; a line that loses all its words stays,
        // with empty text.
        if (!text.empty()) lineWords[lineOfWord[index]].push_back(text);
    }

    OCRPage result = page;
    for (std::size_t line = 0; line < result.lines.size(); ++line) {
        std::string joined;
        for (const std::string& word : lineWords[line]) {
            if (!joined.empty()) joined += ' ';
            joined += word;
        }
        result.lines[line].text = std::move(joined);
    }
    return result;
}

} // namespace vellacord
