#pragma once
// The codes that replace identifiers ("[PERSON 1]") and the way back from codes to identifiers.
// The same identifier, however it is written, gets the same code everywhere one key is used;
// codes are numbered per kind in the order identifiers are first met and never reused.

#include <cstddef>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "VellacordCore/Review/IdentifierKind.hpp"
#include "VellacordCore/Text/UnicodeText.hpp"

namespace vellacord {

/// Lower-cased, white-space runs made single spaces, trimmed of white space and punctuation, a
/// possessive "'s" or "’s" taken off (texts longer than three characters) and trimmed again:
/// Anna's, ANNA and "anna," are one identifier.
std::string normalizedIdentifierText(std::string_view text);

struct RedactionKey {
    /// Identifier key (the kind's raw value, ":" and the normalised text) to code.
    TextMap<std::string> codes;

    RedactionKey() = default;

    /// The identifier's code, adding the next code of its kind when it has none yet.
    std::string code(std::string_view text, IdentifierKind kind);

    /// Code to the identifier's normalised text (the part of its key after the first ":").
    TextMap<std::string> reverse() const;

    /// {"codes": {...}}.
    nlohmann::json toJson() const;
    /// Requires "codes" as an object of strings; throws platform::JsonError otherwise.
    static RedactionKey fromJson(const nlohmann::json& value);
    /// Pretty-printed JSON with sorted keys.
    std::string encoded() const;
    static RedactionKey decode(std::string_view bytes);

    /// Writes the key file owner-only (0600) through a temporary file renamed over the target,
    /// wherever it lies. Throws platform::FileError naming the target.
    void write(const std::filesystem::path& keyFile) const;
    /// The key file of a redacted copy the user saved: the copy's name with its extension
    /// replaced by "key.json" (Shared.json gives Shared.key.json), in the copy's folder.
    static std::filesystem::path keyFileLocation(const std::filesystem::path& redactedCopy);

    /// Keys are equal when their codes are.
    bool operator==(const RedactionKey& other) const;

private:
    void recount();

    /// Per kind raw value, how many codes of that kind exist.
    std::map<std::string, int> perKind_;
    /// The number of codes when perKind_ was last brought up to date.
    std::size_t counted_ = 0;
};

} // namespace vellacord
