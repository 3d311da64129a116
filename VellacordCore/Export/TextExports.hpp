#pragma once
// The exports whose result is text: plain text, Markdown (optionally with the draft summary),
// WebVTT and SRT subtitles. Each returns the whole file content (UTF-8, line feeds); the caller
// writes it.

#include <optional>
#include <string>

#include "VellacordCore/Export/ExportOptions.hpp"

namespace vellacord {

struct DraftSummary;

struct TextExports {
    TextExports() = delete;

    static std::string plain(const Transcript& transcript, const ExportOptions& options);
    static std::string markdown(const Transcript& transcript, const ExportOptions& options);
    /// The Markdown with the summary's section after the heading, or after the draft notice when
    /// there is one.
    static std::string markdown(const Transcript& transcript, const ExportOptions& options,
                                const std::optional<DraftSummary>& draftSummary);
    static std::string vtt(const Transcript& transcript, const ExportOptions& options);
    static std::string srt(const Transcript& transcript, const ExportOptions& options);
};

} // namespace vellacord
