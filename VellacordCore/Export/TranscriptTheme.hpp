#pragma once
// The look of the Word and web-page exports, and the time-stamp and draft-notice switches that
// the text exports follow too.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "VellacordCore/Text/RawValue.hpp"

namespace vellacord {

struct TranscriptTheme {
    enum class SpeakerStyle { bold, colored, caps };

    /// The key of named().
    std::string name;
    /// A CSS font-family list.
    std::string fontFamily;
    double fontSizePt = 12;
    /// A multiple of the font size.
    double lineHeight = 1.6;
    /// Colours are six lower-case hexadecimal digits without "#".
    std::string textColor;
    std::string background;
    std::string accent;
    std::string mutedColor;
    std::vector<std::string> speakerColors;
    SpeakerStyle speakerStyle = SpeakerStyle::bold;
    bool showTimestamps = true;
    bool showDraftNotice = true;
    /// Width of the web page's text column, in ch.
    std::int64_t maxWidthCh = 68;

    static const TranscriptTheme paper;
    static const TranscriptTheme dark;
    static const TranscriptTheme compact;

    /// The built-in theme of exactly this name ("paper", "dark", "compact").
    static std::optional<TranscriptTheme> named(std::string_view name);

    /// All thirteen keys (a JSON value keeps them sorted; jsonText writes them in field order).
    nlohmann::json toJson() const;
    /// The theme as written to a file: pretty-printed JSON with the thirteen keys in field order.
    std::string jsonText() const;
    /// Needs all thirteen keys with values of the right kind; throws platform::JsonError.
    static TranscriptTheme fromJson(const nlohmann::json& value);

    bool operator==(const TranscriptTheme& other) const = default;
};

/// The draft notice at the top of the exports whose theme asks for it.
inline constexpr std::string_view draftNotice =
    "Draft machine transcript. Check every quotation against the audio before you rely on it.";

/// "bold", "colored" or "caps".
std::string_view rawValue(TranscriptTheme::SpeakerStyle style);
std::optional<TranscriptTheme::SpeakerStyle> caseForRawValue(std::type_identity<TranscriptTheme::SpeakerStyle>, std::string_view raw);

} // namespace vellacord
