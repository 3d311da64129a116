#pragma once
// What sort of personal identifier something is, which detectors run, and one detected
// occurrence located by word indices.

#include <array>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <string_view>

#include "VellacordCore/Text/RawValue.hpp"
#include "VellacordCore/Transcript/WordRange.hpp"

namespace vellacord {

/// Raw values are what documents store (the review document's "kinds" and "remove").
enum class IdentifierKind { person, place, organization, email, phone, address, link, date, idNumber, dateOfBirth };

std::string_view rawValue(IdentifierKind kind);
std::optional<IdentifierKind> caseForRawValue(std::type_identity<IdentifierKind>, std::string_view raw);
/// The upper-case word inside a replacement code such as "[PERSON 1]".
std::string_view codeLabel(IdentifierKind kind);

struct IdentifierKinds {
    /// Every kind, in declaration order.
    static constexpr std::array<IdentifierKind, 10> allCases = {
        IdentifierKind::person, IdentifierKind::place,  IdentifierKind::organization, IdentifierKind::email,
        IdentifierKind::phone,  IdentifierKind::address, IdentifierKind::link,        IdentifierKind::date,
        IdentifierKind::idNumber, IdentifierKind::dateOfBirth};
    /// Every kind but `date`: what a new review document looks for.
    static std::set<IdentifierKind> defaults();
};

/// Which detectors run. Never stored in a file.
enum class Detection { apple, palisor, both };

std::string_view rawValue(Detection detection);
std::optional<Detection> caseForRawValue(std::type_identity<Detection>, std::string_view raw);

struct Detections {
    static constexpr std::array<Detection, 3> allCases = {Detection::apple, Detection::palisor, Detection::both};
};

/// One detected identifier occurrence. Findings are recomputed from the transcript whenever
/// needed; they are neither stored nor hashed.
struct Finding {
    Finding() = default;
    Finding(IdentifierKind kind, WordRange words, std::string text, bool isExplicit = false, int rank = 0)
        : kind(kind), words(words), text(std::move(text)), isExplicit(isExplicit), rank(rank) {}

    IdentifierKind kind = IdentifierKind::person;
    /// The covered words; never empty.
    WordRange words;
    /// The covered words' texts joined with single spaces, trimmed of punctuation and white space.
    std::string text;
    /// The finding comes from a phrase the user marked for removal (`explicit` in the files of
    /// the review window's design; a keyword in C++).
    bool isExplicit = false;
    /// 2 for user-marked phrases, 1 for the named-entity model and the built-in rules, 0 for the
    /// system's name tagger and data detector. The higher rank wins a contested word.
    int rank = 0;

    bool operator==(const Finding& other) const;
};

} // namespace vellacord
