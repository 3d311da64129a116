#pragma once
// The library of enrolled voices: each consented voice print kept as a running mean, and the
// greedy suggestion of which enrolled person each diarized speaker label may be. A plain value;
// SpeakerLibraryStore keeps it on disk, sealed.

#include <compare>
#include <cstdint>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/Foundation/Date.hpp"
#include "Platform/Foundation/RawValue.hpp"
#include "Platform/Foundation/UUID.hpp"

namespace vellacord {

/// One enrolled voice.
struct SpeakerProfile {
    platform::UUID id;
    /// The name exactly as given at first enrolment.
    std::string name;
    /// The running mean of every sample enrolled under this profile.
    std::vector<float> embedding;
    /// The consent note given at first enrolment, unchanged.
    std::string consentNote;
    platform::Date enrolledAt;
    std::int64_t sampleCount = 1;

    bool operator==(const SpeakerProfile&) const = default;
};

/// The grade of a suggestion ("likely", "possible", "uncertain"); ordered as declared.
enum class MatchConfidence { likely, possible, uncertain };
std::string_view rawValue(MatchConfidence confidence);
std::optional<MatchConfidence> caseForRawValue(std::type_identity<MatchConfidence>, std::string_view text);

/// One label's suggestion; no profile and distance 2 when uncertain.
struct SpeakerSuggestion {
    std::string label;
    std::optional<platform::UUID> profileID;
    std::optional<std::string> name;
    float distance = 2;
    MatchConfidence confidence = MatchConfidence::uncertain;

    bool operator==(const SpeakerSuggestion&) const = default;
};

/// Why an enrolment was refused; `what()` is the user-facing sentence.
class SpeakerLibraryError : public std::runtime_error {
public:
    enum class Kind { wrongSize, consentRequired, emptyEmbedding };
    /// "Voice data has <got> values, but this library expects <expected>."
    static SpeakerLibraryError wrongSize(std::int64_t expected, std::int64_t got);
    static SpeakerLibraryError consentRequired();
    static SpeakerLibraryError emptyEmbedding();

    Kind kind() const { return kind_; }
    std::int64_t expected() const { return expected_; }
    std::int64_t got() const { return got_; }
    std::string description() const { return what(); }

private:
    SpeakerLibraryError(Kind kind, const std::string& sentence, std::int64_t expected = 0, std::int64_t got = 0)
        : std::runtime_error(sentence), kind_(kind), expected_(expected), got_(got) {}
    Kind kind_;
    std::int64_t expected_;
    std::int64_t got_;
};

struct SpeakerLibrary {
    std::string project;
    /// In enrolment order.
    std::vector<SpeakerProfile> profiles;
    float likelyMaxDistance = 0.3f;
    float possibleMaxDistance = 0.5f;

    SpeakerLibrary() = default;
    explicit SpeakerLibrary(std::string project) : project(std::move(project)) {}

    /// Adds a voice sample: to the profile whose name equals `name` ignoring letter case (its
    /// print becomes the sample-weighted mean, nothing else changes), else as a new profile.
    /// Throws SpeakerLibraryError (consentRequired, emptyEmbedding, wrongSize, tested in that
    /// order) and leaves the library unchanged then.
    SpeakerProfile enroll(const std::string& name, const std::vector<float>& embedding, const std::string& consentNote,
                          platform::Date now);
    /// Removes every profile with this id.
    void forget(const platform::UUID& id);
    /// Removes all profiles; the project and the thresholds stay.
    void forgetEveryone();

    /// 1 − cosine similarity in 32-bit arithmetic; 2 when the prints cannot be compared (empty,
    /// of different lengths, or one all zeros).
    static float cosineDistance(const std::vector<float>& a, const std::vector<float>& b);

    /// One row per label, sorted by label: the closest label–profile pairs first, each profile
    /// suggested for one label at most, nothing beyond possibleMaxDistance.
    std::vector<SpeakerSuggestion> suggestions(const std::map<std::string, std::vector<float>>& prints) const;

    bool operator==(const SpeakerLibrary&) const = default;
};

} // namespace vellacord
