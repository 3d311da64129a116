#include "VellacordCore/Redaction/FindingResolution.hpp"

#include <algorithm>
#include <array>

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
                    last.words.upperBound = std::max(last.words.upperBound, finding.words.upperBound);
                    last.text = findingText(words, last.words.lowerBound, last.words.upperBound);
                    continue;
                }
            }
            merged.push_back(std::move(finding));
        }
    }
    return merged;
}

bool isNameNoise(const std::string& word) {
    const std::string compared = comparableWord(word);
    return namewords::isNonNameWord(compared) || namewords::isNameContextWord(compared);
}

const platform::RegularExpression& houseNumberPattern() {
    static const platform::RegularExpression pattern("^\\d{1,6}(?:-\\d{1,6})?[A-Za-z]?$");
    return pattern;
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
        if (finding.kind == IdentifierKind::person) {
            const std::size_t lower = finding.words.lowerBound;
            while (finding.words.count() > 1 && isNameNoise(words[finding.words.lowerBound].text))
                ++finding.words.lowerBound;
            if (finding.words.count() == 1 && isNameNoise(words[finding.words.lowerBound].text)) continue;
            if (finding.words.lowerBound != lower)
                finding.text = findingText(words, finding.words.lowerBound, finding.words.upperBound);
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
    for (;;) {
        const std::u16string_view span(units.data() + candidate.start, candidate.length);
        const auto space = span.find(u' ');
        if (space == std::u16string_view::npos) break;
        const std::string first = text.substring(platform::Utf16Range{candidate.start, space});
        if (!namewords::isNonNameWord(comparableWord(first))) break;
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

std::vector<Finding> resolveCandidates(const std::vector<Segment>& words, const DetectionText& text,
                                       const std::vector<DetectionCandidate>& candidates,
                                       const std::set<IdentifierKind>& kinds, const TextSet& keep) {
    if (words.empty()) return {};
    std::vector<Finding> findings;
    for (const auto& candidate : candidates) {
        if (candidate.rank != 2 && !kinds.contains(candidate.kind)) continue;
        const std::size_t first = text.wordAt(candidate.start);
        const std::size_t lastOffset = candidate.length > 0 ? candidate.start + candidate.length - 1 : candidate.start;
        const std::size_t last = text.wordAt(std::max(candidate.start, lastOffset));
        std::string covered = findingText(words, first, last + 1);
        if (isKept(keep, covered)) continue;
        findings.emplace_back(candidate.kind, WordRange{first, last + 1}, std::move(covered), candidate.rank == 2,
                              candidate.rank);
    }
    return resolveConflicts(words, refine(words, mergeWithinRanks(words, std::move(findings)), keep), keep);
}

} // namespace vellacord
