#pragma once
// A transcript as one self-contained web page: embedded style sheet from the theme, no scripts,
// no outside resources; one column on narrow screens, clean when printed.

#include <string>
#include <string_view>
#include <vector>

#include "VellacordCore/Export/ExportOptions.hpp"

namespace vellacord {

struct HTMLExport {
    HTMLExport() = delete;

    static std::string page(const Transcript& transcript, const ExportOptions& options);
};

/// The colour of a speaker's name: the theme's speaker colours in turn by the label's place in
/// `order` (first appearance), the accent colour for a label not in it or a theme without any.
std::string htmlSpeakerColor(const std::string& label, const std::vector<std::string>& order,
                             const TranscriptTheme& theme);

} // namespace vellacord
