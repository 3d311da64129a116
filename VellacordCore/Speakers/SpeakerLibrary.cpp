/*
 * Enrols voice prints and proposes which enrolled person each speaker label of a recording may be.
 * Enrolment either folds a sample into the running mean of the profile with the same name or
 * appends a new profile, and its refusals are thrown before the list is touched. Suggestions
 * measure the labels' prints against the profiles by cosine distance, take the closest pairs first
 * and grade them by the library's two thresholds.
 */
#include "VellacordCore/Speakers/SpeakerLibrary.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <set>

#include "Platform/Text/UnicodeText.hpp"

namespace vellacord {
namespace {

// In the order of the enum: both conversions below use the enumerator's value as the index, so a
// reordering must be made in both places.
constexpr std::array<std::string_view, 3> matchConfidenceRawValues = {"likely", "possible", "uncertain"};

} // namespace

std::string_view rawValue(MatchConfidence confidence) {
    return matchConfidenceRawValues[static_cast<std::size_t>(confidence)];
}

// The tag argument selects the overload, since C++ cannot overload on the return type alone. The
// text must match exactly: "Likely" gives none.
std::optional<MatchConfidence> caseForRawValue(std::type_identity<MatchConfidence>, std::string_view text) {
    for (std::size_t i = 0; i < matchConfidenceRawValues.size(); ++i)
        if (matchConfidenceRawValues[i] == text) return static_cast<MatchConfidence>(i);
    return std::nullopt;
}

SpeakerLibraryError SpeakerLibraryError::wrongSize(std::int64_t expected, std::int64_t got) {
    return {Kind::wrongSize,
            "Voice data has " + std::to_string(got) + " values, but this library expects " + std::to_string(expected) + ".",
            expected, got};
}

SpeakerLibraryError SpeakerLibraryError::consentRequired() {
    return {Kind::consentRequired,
            "Record the consent the participant gave for saving their voice before enrolling it."};
}

SpeakerLibraryError SpeakerLibraryError::emptyEmbedding() {
    return {Kind::emptyEmbedding, "There is no voice data to save."};
}

SpeakerProfile SpeakerLibrary::enroll(const std::string& name, const std::vector<float>& embedding,
                                      const std::string& consentNote, platform::Date now) {
    // Required for a sample that joins an existing profile too, although that profile keeps its
    // first note. A note of blanks alone counts as none.
    if (platform::trimmingWhitespaceAndNewlines(consentNote).empty()) throw SpeakerLibraryError::consentRequired();
    if (embedding.empty()) throw SpeakerLibraryError::emptyEmbedding();
    // The first profile sets the length for later samples; an empty library accepts any length.
    if (!profiles.empty() && profiles.front().embedding.size() != embedding.size())
        throw SpeakerLibraryError::wrongSize(static_cast<std::int64_t>(profiles.front().embedding.size()),
                                             static_cast<std::int64_t>(embedding.size()));
    for (auto& profile : profiles) {
        if (!platform::caseInsensitiveEqual(profile.name, name)) continue;
        // The old mean is weighted by its samples: a value of 0.4 from 2 samples and a new 1.0
        // give (0.8 + 1.0) / 3 = 0.6.
        const float n = static_cast<float>(profile.sampleCount);
        const std::size_t count = std::min(profile.embedding.size(), embedding.size());
        for (std::size_t i = 0; i < count; ++i)
            profile.embedding[i] = (profile.embedding[i] * n + embedding[i]) / (n + 1.0f);
        ++profile.sampleCount;
        return profile;
    }
    profiles.push_back(SpeakerProfile{platform::UUID(), name, embedding, consentNote, now, 1});
    return profiles.back();
}

void SpeakerLibrary::forget(const platform::UUID& id) {
    std::erase_if(profiles, [&](const SpeakerProfile& profile) { return profile.id == id; });
}

void SpeakerLibrary::forgetEveryone() { profiles.clear(); }

float SpeakerLibrary::cosineDistance(const std::vector<float>& a, const std::vector<float>& b) {
    if (a.empty() || a.size() != b.size()) return 2.0f;
    float dot = 0, squaresA = 0, squaresB = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        dot += a[i] * b[i];
        squaresA += a[i] * a[i];
        squaresB += b[i] * b[i];
    }
    // Negated so that a NaN sum ends here as well as a zero one, which would divide by zero below.
    if (!(squaresA > 0) || !(squaresB > 0)) return 2.0f;
    // For (1, 0) and (1, 1) this is 1 − 1/√2, about 0.29, just within the default limit for
    // "likely"; prints at right angles give 1.
    return 1.0f - dot / (std::sqrt(squaresA) * std::sqrt(squaresB));
}

std::vector<SpeakerSuggestion> SpeakerLibrary::suggestions(const std::map<std::string, std::vector<float>>& prints) const {
    // Points into `prints` and `profiles`, neither of which changes during the call.
    struct Candidate {
        const std::string* label;
        const SpeakerProfile* profile;
        float distance;
    };
    std::vector<Candidate> candidates;
    for (const auto& [label, print] : prints)
        for (const auto& profile : profiles) candidates.push_back({&label, &profile, cosineDistance(print, profile.embedding)});
    // Stable, so equal distances keep the order of label, then enrolment, and the result is
    // repeatable.
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const Candidate& a, const Candidate& b) { return a.distance < b.distance; });

    std::vector<SpeakerSuggestion> rows;
    std::set<std::string> suggestedLabels;
    std::set<platform::UUID> suggestedProfiles;
    // Greedy over all pairs: if A is 0.1 from Ann and 0.2 from Ben, and B is 0.15 from Ann and
    // 0.45 from Ben, A takes Ann first and B is left with Ben, as "possible" under the default
    // limits.
    for (const auto& candidate : candidates) {
        if (!(candidate.distance <= possibleMaxDistance) || suggestedLabels.contains(*candidate.label) ||
            suggestedProfiles.contains(candidate.profile->id))
            continue;
        rows.push_back({*candidate.label, candidate.profile->id, candidate.profile->name, candidate.distance,
                        candidate.distance <= likelyMaxDistance ? MatchConfidence::likely : MatchConfidence::possible});
        suggestedLabels.insert(*candidate.label);
        suggestedProfiles.insert(candidate.profile->id);
    }
    // Labels that won no profile still get a row, so the caller finds every label it passed in.
    for (const auto& [label, print] : prints)
        if (!suggestedLabels.contains(label)) rows.push_back({label, std::nullopt, std::nullopt, 2.0f, MatchConfidence::uncertain});
    std::sort(rows.begin(), rows.end(), [](const SpeakerSuggestion& a, const SpeakerSuggestion& b) { return a.label < b.label; });
    return rows;
}

} // namespace vellacord
