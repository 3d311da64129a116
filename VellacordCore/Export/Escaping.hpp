#pragma once
// Escaping of user text (speaker names, titles, transcript text) for the markup of each format.

#include <string>
#include <string_view>

namespace vellacord {

/// Replaces each of the characters listed in `which` (any of & < > ") by its entity ("&amp;",
/// "&lt;", "&gt;", "&quot;"). Ampersands already written as entities are escaped again.
std::string escapeEntities(std::string_view text, std::string_view which);

/// A backslash before each Markdown-active character: \ ` * _ [ ] < > # |
std::string escapeMarkdown(std::string_view text);

/// XML content: & < > as entities (and " too for an attribute value), and the characters XML 1.0
/// does not allow (control characters other than tab, line feed and carriage return; U+FFFE,
/// U+FFFF; ill-formed UTF-8) left out, so the part always parses.
std::string escapeXml(std::string_view text, bool attribute = false);

} // namespace vellacord
