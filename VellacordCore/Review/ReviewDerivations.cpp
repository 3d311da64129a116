/*
 * Derives from a document its redaction findings, the user's decisions on them, and capitalised
 * words that detection may have missed. Detection goes through a cache that holds one result,
 * keyed by a hash of the words, their start times and the keep, removal and kind settings; a
 * different hash makes it run again. Dismissed findings are filtered out after the cache, so
 * leaving one in does not repeat detection. Decisions belong to single occurrences, keyed by start
 * time, kind and text, while a dismissal goes by kind and text and covers all occurrences.
 */
#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <map>

#include "VellacordCore/Export/TimeFormat.hpp"
#include "VellacordCore/Redaction/IdentifierText.hpp"
#include "VellacordCore/Review/ReviewDocument.hpp"

namespace vellacord {

namespace {

using identifiertext::lowercased;

// FNV-1a over the inputs, texts with their length so that boundaries count.
// A 64-bit hash that takes eight bytes at a step (the signature of a long transcript is taken
// on every change of the open document).
class SignatureHasher {
public:
    void bytes(const void* data, std::size_t size) {
        const auto* p = static_cast<const unsigned char*>(data);
        std::size_t i = 0;
        for (; i + 8 <= size; i += 8) {
            std::uint64_t chunk;
            std::memcpy(&chunk, p + i, 8);
            mix(chunk);
        }
        if (i < size) {
            std::uint64_t tail = 0;
            std::memcpy(&tail, p + i, size - i);
            // The tail has one to seven bytes; its length goes into the top byte so that trailing
            // zero bytes still count. An 11-byte input gives one full chunk and a tail marked with
            // 3.
            mix(tail ^ (std::uint64_t(size - i) << 56));
        }
    }
    void integer(std::uint64_t value) { mix(value); }
    void text(std::string_view value) {
        integer(value.size());
        bytes(value.data(), value.size());
    }
    void number(double value) {
        if (value == 0) value = 0; // 0 and -0 hash alike
        integer(std::bit_cast<std::uint64_t>(value));
    }
    std::int64_t value() const { return static_cast<std::int64_t>(hash_); }

private:
    void mix(std::uint64_t value) {
        std::uint64_t x = value + 0x9e3779b97f4a7c15ull + (hash_ << 6) + (hash_ >> 2);
        x ^= x >> 31;
        x *= 0xbf58476d1ce4e5b9ull;
        x ^= x >> 29;
        hash_ = (hash_ ^ x) * 0x94d049bb133111ebull;
    }

    std::uint64_t hash_ = 14695981039346656037ull;
};

// English capitalises these wherever they stand, so a capital says nothing about a missed name.
// They are in lower case because the comparison is exact and callers pass lowered keys.
const std::array<std::string_view, 24> stopWords = {
    "i",       "i'm",      "i've",     "i'll",      "i'd",    "monday",  "tuesday",  "wednesday",
    "thursday", "friday",  "saturday", "sunday",    "january", "february", "march",   "april",
    "may",     "june",     "july",     "august",    "september", "october", "november", "december"};

bool isStopWord(std::string_view word) { return std::find(stopWords.begin(), stopWords.end(), word) != stopWords.end(); }

} // namespace

// The lock is held while computing, so a second caller waits and can reuse the result. The
// signature is stored after compute returns; if compute throws, the earlier entry stays valid.
std::vector<Finding> DetectionCache::lookup(std::int64_t signature, const std::function<std::vector<Finding>()>& compute) {
    std::lock_guard guard(lock);
    if (this->signature != signature) {
        value = compute();
        // The detector list belonged to the previous signature and must not be reported with the
        // new findings.
        detectors.reset();
        this->signature = signature;
        ++runs;
    }
    return value;
}

DetectionReport DetectionCache::report(std::int64_t signature, const std::function<DetectionReport()>& compute) {
    std::lock_guard guard(lock);
    if (this->signature != signature) {
        DetectionReport made = compute();
        value = std::move(made.findings);
        // Findings are kept once, in value, which lookup also reads; they are joined to the
        // detector list again on return.
        made.findings.clear();
        detectors = std::move(made);
        this->signature = signature;
        ++runs;
    }
    // Findings stored by another computation come without a list of detectors.
    DetectionReport result = detectors.value_or(DetectionReport{});
    result.findings = value;
    return result;
}

std::string ReviewDocument::PossibleMiss::id() const { return lowercased(text); }

bool ReviewDocument::PossibleMiss::operator==(const PossibleMiss& other) const {
    return canonicallyEqual(text, other.text) && count == other.count;
}

// Everything handed to the redactor that can vary between calls has to be hashed here, or the
// cache would return outdated findings. Decisions and dismissals are left out because they are
// applied to the findings afterwards.
std::int64_t ReviewDocument::detectionSignature() const {
    SignatureHasher hasher;
    for (const auto& word : transcript.words) {
        hasher.text(word.text);
        hasher.number(word.start);
    }
    hasher.integer(keep.size());
    for (const auto& text : keep) hasher.text(text);
    std::vector<std::string> removals;
    for (const auto& [text, kind] : remove) removals.push_back(text + "=" + std::string(rawValue(kind)));
    // Sorted so that the same settings give the same signature in whatever order the container
    // yields them.
    std::sort(removals.begin(), removals.end());
    hasher.integer(removals.size());
    for (const auto& removal : removals) hasher.text(removal);
    hasher.integer(kinds.size());
    std::vector<std::string_view> raw;
    for (const auto kind : kinds) raw.push_back(rawValue(kind));
    std::sort(raw.begin(), raw.end());
    for (const auto value : raw) hasher.text(value);
    return hasher.value();
}

Redactor ReviewDocument::redactor() const { return Redactor(kinds, Detection::both, keep, remove); }

DetectionReport ReviewDocument::detectionReport() const {
    const std::int64_t signature = detectionSignature();
    return cache->report(signature, [this] { return redactor().findingsReport(transcript.words); });
}

std::vector<Finding> ReviewDocument::cachedFindings() const { return detectionReport().findings; }

std::vector<Finding> ReviewDocument::findings() const {
    std::vector<Finding> current;
    for (auto& finding : cachedFindings())
        if (!dismissed.contains(id(finding))) current.push_back(std::move(finding));
    return current;
}

// Case is ignored, so dismissing "Smith" also covers "SMITH" of the same kind.
std::string ReviewDocument::id(const Finding& finding) {
    return std::string(rawValue(finding.kind)) + ":" + lowercased(finding.text);
}

// Hundredths of a second: a start of 12.5 gives "1250".
std::string ReviewDocument::occurrenceStamp(double start) { return std::to_string(clampedRoundedInt(start * 100)); }

// Uses the start time, not the word index, so inserting or removing earlier words does not detach
// a decision. A finding that starts past the last word is stamped as time 0.
std::string ReviewDocument::occurrenceKey(const Finding& finding) const {
    const std::size_t first = finding.words.lowerBound;
    const double start = first < transcript.words.size() ? transcript.words[first].start : 0;
    return occurrenceStamp(start) + "|" + id(finding);
}

std::optional<ReviewDocument::Decision> ReviewDocument::decision(const Finding& finding) const {
    const auto found = decisions.find(occurrenceKey(finding));
    if (found == decisions.end()) return std::nullopt;
    return found->second;
}

// Passing no decision erases the entry, which makes the occurrence pending again.
void ReviewDocument::setDecision(std::optional<Decision> decision, const Finding& finding) {
    const std::string key = occurrenceKey(finding);
    if (decision)
        decisions[key] = *decision;
    else
        decisions.erase(key);
}

// Overwrites decisions already made on matching occurrences; dismissed findings are not in
// findings() and stay untouched.
void ReviewDocument::setDecisionForAllLike(Decision decision, const Finding& finding) {
    const std::string wanted = id(finding);
    for (const auto& other : findings())
        if (canonicallyEqual(id(other), wanted)) decisions[occurrenceKey(other)] = decision;
}

void ReviewDocument::redactAllRemaining() {
    // try_emplace leaves existing decisions alone, so an occurrence marked keep stays kept.
    for (const auto& finding : findings()) decisions.try_emplace(occurrenceKey(finding), Decision::redact);
}

void ReviewDocument::resetDecisions() { decisions.clear(); }

void ReviewDocument::leaveIn(const Finding& finding) { dismissed.insert(id(finding)); }

void ReviewDocument::undoLeaveIn(const std::string& id) { dismissed.erase(id); }

// Stored in lower case, the form possibleMisses looks up. The keep list is part of the signature,
// so a new entry makes the next request detect again.
void ReviewDocument::alwaysKeep(const Finding& finding) { keep.insert(lowercased(finding.text)); }

void ReviewDocument::markForRemoval(const std::string& text, IdentifierKind kind) { remove[text] = kind; }

ReviewDocument::ReviewSummary ReviewDocument::reviewSummary() const {
    ReviewSummary summary;
    for (const auto& finding : findings()) {
        ++summary.found;
        const auto decided = decision(finding);
        if (!decided)
            ++summary.pending;
        else if (*decided == Decision::redact)
            ++summary.redact;
        else
            ++summary.keep;
    }
    return summary;
}

std::vector<ReviewDocument::PossibleMiss> ReviewDocument::possibleMisses() const {
    const auto& words = transcript.words;
    // Taken before dismissals are filtered out, so words the user chose to leave in still count as
    // covered and do not come back as misses.
    const auto findings = cachedFindings();
    TextSet covered;
    std::vector<bool> coveredHere(words.size(), false);
    // Names known to be names: the words of the speakers' names and of person findings that are
    // coded (not left in everywhere).
    TextSet knownNames;
    for (const auto& finding : findings) {
        const bool coded = finding.kind == IdentifierKind::person && !dismissed.contains(id(finding));
        for (std::size_t i = finding.words.lowerBound; i < finding.words.upperBound && i < words.size(); ++i) {
            covered.insert(identifiertext::comparableWord(words[i].text));
            coveredHere[i] = true;
            if (coded) knownNames.insert(identifiertext::comparableWord(words[i].text));
        }
    }
    for (const auto& [_, name] : speakerNames)
        for (const auto& piece : splitAtWhitespace(name)) knownNames.insert(identifiertext::comparableWord(piece));
    TextSet removed;
    for (const auto& [text, _] : remove) removed.insert(lowercased(text));

    std::vector<PossibleMiss> misses;
    TextMap<std::size_t> indexOf;
    for (std::size_t n = 0; n < words.size(); ++n) {
        const std::string shown = identifiertext::trimmingPunctuation(words[n].text);
        if (shown.empty() || !identifiertext::startsWithUppercase(shown) || characterCount(shown) < 2) continue;
        const std::string key = lowercased(shown);
        if (keep.contains(key) || removed.contains(key)) continue;
        // A capitalised word that no finding covers here but that is a speaker's name or coded
        // elsewhere is offered wherever it stands, even first in a sentence, where capitals say
        // nothing and the tagger leaves names that are also words ("Jack was there.") in clear.
        const bool knownName = !coveredHere[n] && knownNames.contains(key);
        if (!knownName) {
            // The first word, like one after a full stop, question mark or exclamation mark, would
            // be capitalised anyway.
            if (n == 0) continue;
            const std::string& previous = words[n - 1].text;
            if (!previous.empty() && (previous.back() == '.' || previous.back() == '?' || previous.back() == '!'))
                continue;
            if (covered.contains(key) || isStopWord(key)) continue;
        }
        // The map holds each key's position in misses, and the first spelling met is the one
        // shown: "Berlin" and later "BERLIN," give one entry, "Berlin", with count 2.
        const auto [found, inserted] = indexOf.try_emplace(key, misses.size());
        if (inserted)
            misses.push_back(PossibleMiss{shown, 1});
        else
            ++misses[found->second].count;
    }
    // Most frequent first, equal counts by text.
    std::stable_sort(misses.begin(), misses.end(), [](const PossibleMiss& a, const PossibleMiss& b) {
        if (a.count != b.count) return a.count > b.count;
        return canonicalCompare(a.text, b.text) < 0;
    });
    return misses;
}

} // namespace vellacord
