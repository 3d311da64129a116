/*
 * Settles the title, speaker names and paragraph grouping that exporters share. Grouping relies on
 * the display names, so renaming a speaker can change where paragraphs break.
 */
#include "VellacordCore/Export/ExportOptions.hpp"

#include "VellacordCore/Export/CJKJoining.hpp"

namespace vellacord {

std::string exportTitle(const Transcript& transcript, const ExportOptions& options) {
    return options.title ? *options.title : transcript.defaultTitle();
}

std::optional<std::string> exportDisplayName(const std::optional<std::string>& label, const ExportOptions& options) {
    if (!label) return std::nullopt;
    if (const auto named = options.speakerNames.find(*label); named != options.speakerNames.end()) return named->second;
    return "Speaker " + *label;
}

std::vector<Segment> speakerParagraphs(const ExportOptions& options, const Transcript& transcript) {
    std::vector<Segment> paragraphs;
    paragraphs.reserve(transcript.segments.size());
    std::optional<std::string> lastName; // display name of the last paragraph's label
    for (const auto& segment : transcript.segments) {
        auto name = exportDisplayName(segment.speaker, options);
        // Names are compared, not labels: labels A and B both shown as "Anna" merge. An unlabelled
        // segment also separates its neighbours, since it clears the last name.
        if (!paragraphs.empty() && lastName && name && canonicallyEqual(*lastName, *name)) {
            auto& last = paragraphs.back();
            // The paragraph keeps the first segment's start and label: 0–2 "Hi" and 2–5 "there"
            // become 0–5 "Hi there".
            last.end = segment.end;
            last.text += ' ';
            last.text += segment.text;
            continue;
        }
        paragraphs.push_back(segment);
        lastName = std::move(name);
    }
    // Done after merging so that the joining spaces are tidied too.
    for (auto& paragraph : paragraphs) paragraph.text = Captions::tidy(paragraph.text);
    return paragraphs;
}

} // namespace vellacord
