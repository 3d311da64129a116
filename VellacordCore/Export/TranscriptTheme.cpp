/*
 * Holds the three built-in themes and converts a theme to and from JSON. toJson gives the values,
 * jsonText puts them in field order for a file, and fromJson reads them back, with the speaker
 * style stored by its rawValue name. A new field therefore has to be added to toJson, to
 * jsonText's key list and to fromJson.
 */
#include "VellacordCore/Export/TranscriptTheme.hpp"

#include "Platform/Foundation/Json.hpp"
#include "VellacordCore/Transcript/JsonFields.hpp"

namespace vellacord {

using jsonfields::Json;

// The initializers are positional and follow the header's field order. Four colour strings stand
// in a row (text, background, accent, muted), so swapping two of them, or their fields, still
// compiles. These objects are built at program start, so static initializers in other source files
// must not rely on them.
const TranscriptTheme TranscriptTheme::paper{
    "paper", "Charter, 'Iowan Old Style', Georgia, serif", 12.0, 1.6, "1d1d20", "fbfaf7", "5b3e8f", "6b6b73",
    {"5b3e8f", "1f6f5c", "9a4a1f", "245a8c"}, SpeakerStyle::bold, true, true, 68};

const TranscriptTheme TranscriptTheme::dark{
    "dark", "-apple-system, 'SF Pro Text', 'Helvetica Neue', sans-serif", 12.0, 1.6, "e9e7ee", "17141c", "c8a8ff",
    "a29fae", {"c8a8ff", "7fd6bd", "f0b27a", "8dc1f0"}, SpeakerStyle::colored, true, true, 68};

// Differs from the other two in more than looks: the draft notice is off, and there is a single
// speaker colour.
const TranscriptTheme TranscriptTheme::compact{
    "compact", "'SF Mono', Menlo, monospace", 10.0, 1.35, "111111", "ffffff", "111111", "555555",
    {"111111"}, SpeakerStyle::caps, true, false, 96};

// Compares names exactly, including case, and returns a copy, so changing the result leaves the
// built-in theme alone.
std::optional<TranscriptTheme> TranscriptTheme::named(std::string_view name) {
    for (const TranscriptTheme* theme : {&paper, &dark, &compact})
        if (theme->name == name) return *theme;
    return std::nullopt;
}

// These words are stored in theme files; after renaming one, fromJson would refuse files written
// with the old word.
std::string_view rawValue(TranscriptTheme::SpeakerStyle style) {
    switch (style) {
    case TranscriptTheme::SpeakerStyle::bold: return "bold";
    case TranscriptTheme::SpeakerStyle::colored: return "colored";
    case TranscriptTheme::SpeakerStyle::caps: return "caps";
    }
    // Reached only by a value outside the enumerators, for example one made by a cast.
    return "bold";
}

std::optional<TranscriptTheme::SpeakerStyle> caseForRawValue(std::type_identity<TranscriptTheme::SpeakerStyle>, std::string_view raw) {
    using Style = TranscriptTheme::SpeakerStyle;
    // Searches through rawValue, so both directions share one spelling. A new style must join this
    // list too, or its word would read as unknown.
    for (const Style style : {Style::bold, Style::colored, Style::caps})
        if (rawValue(style) == raw) return style;
    return std::nullopt;
}

Json TranscriptTheme::toJson() const {
    return Json{{"name", name},
                {"fontFamily", fontFamily},
                {"fontSizePt", fontSizePt},
                {"lineHeight", lineHeight},
                {"textColor", textColor},
                {"background", background},
                {"accent", accent},
                {"mutedColor", mutedColor},
                {"speakerColors", speakerColors},
                {"speakerStyle", std::string(rawValue(speakerStyle))},
                {"showTimestamps", showTimestamps},
                {"showDraftNotice", showDraftNotice},
                {"maxWidthCh", maxWidthCh}};
}

std::string TranscriptTheme::jsonText() const {
    static constexpr const char* fieldOrder[] = {"name",       "fontFamily",   "fontSizePt",     "lineHeight",
                                                 "textColor",  "background",   "accent",         "mutedColor",
                                                 "speakerColors", "speakerStyle", "showTimestamps", "showDraftNotice",
                                                 "maxWidthCh"};
    const Json value = toJson();
    nlohmann::ordered_json ordered = nlohmann::ordered_json::object();
    // at() throws for a key that toJson does not give, but a key missing from fieldOrder is left
    // out of the file without an error.
    for (const char* key : fieldOrder) ordered[key] = value.at(key);
    // Indents by two spaces and keeps non-ASCII characters as UTF-8; the strict handler throws on
    // invalid UTF-8 instead of replacing it.
    return ordered.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::strict);
}

TranscriptTheme TranscriptTheme::fromJson(const Json& value) {
    const jsonfields::ObjectReader reader(value, {});
    // Filled as a local, so a throw part-way hands the caller no half-read theme.
    TranscriptTheme theme;
    theme.name = reader.string("name");
    theme.fontFamily = reader.string("fontFamily");
    theme.fontSizePt = reader.number("fontSizePt");
    theme.lineHeight = reader.number("lineHeight");
    theme.textColor = reader.string("textColor");
    theme.background = reader.string("background");
    theme.accent = reader.string("accent");
    theme.mutedColor = reader.string("mutedColor");
    theme.speakerColors = reader.array("speakerColors", jsonfields::stringValue);
    const std::string style = reader.string("speakerStyle");
    const auto speakerStyle = fromRawValue<SpeakerStyle>(style);
    // An unknown style is an error rather than a fall back to the default bold, and the message
    // quotes the word found.
    if (!speakerStyle)
        throw platform::JsonError("The value of \"speakerStyle\" is \"" + style + "\", not bold, colored or caps.");
    theme.speakerStyle = *speakerStyle;
    theme.showTimestamps = reader.boolean("showTimestamps");
    theme.showDraftNotice = reader.boolean("showDraftNotice");
    const Json& width = reader.require("maxWidthCh");
    theme.maxWidthCh = jsonfields::integerValue(width, reader.pathOf("maxWidthCh"));
    return theme;
}

} // namespace vellacord
