#pragma once
// The choices every exporter takes, and how every export names speakers and groups segments into
// paragraphs.

#include <optional>
#include <string>
#include <vector>

#include "VellacordCore/Export/CaptionLayout.hpp"
#include "VellacordCore/Export/TranscriptTheme.hpp"
#include "VellacordCore/Review/ConsentAppendix.hpp"
#include "VellacordCore/Text/UnicodeText.hpp"
#include "VellacordCore/Transcript/Transcript.hpp"

namespace vellacord {

struct ExportOptions {
    ExportOptions(TextMap<std::string> speakerNames, TranscriptTheme theme, bool maxqdaTimestamps,
                  std::optional<std::string> title = std::nullopt,
                  std::optional<ConsentAppendix> consentAppendix = std::nullopt,
                  std::optional<CaptionLayout> captionLayout = std::nullopt)
        : speakerNames(std::move(speakerNames)), theme(std::move(theme)), maxqdaTimestamps(maxqdaTimestamps),
          title(std::move(title)), consentAppendix(std::move(consentAppendix)), captionLayout(captionLayout) {}

    /// Display name for a raw speaker label.
    TextMap<std::string> speakerNames;
    TranscriptTheme theme;
    /// Plain-text and Word paragraphs carry MAXQDA time markers instead of the clock form.
    bool maxqdaTimestamps;
    /// When set (even to empty text) the export's title; else each export's fallback.
    std::optional<std::string> title;
    /// When set, the text, Markdown, Word and web-page exports end with it.
    std::optional<ConsentAppendix> consentAppendix;
    /// Subtitle layout; absent means one cue per transcript segment.
    std::optional<CaptionLayout> captionLayout;
};

/// The options' title when set, else the transcript's default title.
std::string exportTitle(const Transcript& transcript, const ExportOptions& options);

/// The name an export shows for a speaker label: the options' name for it (even empty), else
/// "Speaker " and the label; none for no label.
std::optional<std::string> exportDisplayName(const std::optional<std::string>& label, const ExportOptions& options);

/// The transcript's segments with neighbouring segments of speakers shown under the same name
/// merged (unlabelled segments never merge), each text tidied of spaces between CJK characters.
std::vector<Segment> speakerParagraphs(const ExportOptions& options, const Transcript& transcript);

} // namespace vellacord
