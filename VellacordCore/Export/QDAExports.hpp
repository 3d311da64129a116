#pragma once
// Files that qualitative-analysis tools import with speakers and time codes kept: NVivo
// (tab-separated text), ATLAS.ti (WebVTT with voice spans) and Dedoose (a Word document).

#include <optional>
#include <string>
#include <string_view>

#include "VellacordCore/Export/DOCXExport.hpp"
#include "VellacordCore/Text/RawValue.hpp"

namespace vellacord {

enum class QDAPreset { nvivo, atlasti, dedoose };

/// "nvivo", "atlasti" or "dedoose"; fromRawValue matches them exactly.
std::string_view rawValue(QDAPreset preset);
std::optional<QDAPreset> caseForRawValue(std::type_identity<QDAPreset>, std::string_view raw);

struct QDAPresets {
    QDAPresets() = delete;

    static constexpr QDAPreset allCases[] = {QDAPreset::nvivo, QDAPreset::atlasti, QDAPreset::dedoose};

    /// "txt", "vtt" or "docx".
    static std::string_view fileExtension(QDAPreset preset);
    /// The file's bytes for the preset.
    static Bytes data(QDAPreset preset, const Transcript& transcript, const ExportOptions& options);
};

struct QDAExports {
    QDAExports() = delete;

    static std::string nvivo(const Transcript& transcript, const ExportOptions& options);
    static std::string atlasti(const Transcript& transcript, const ExportOptions& options);
    static Bytes dedoose(const Transcript& transcript, const ExportOptions& options);
};

} // namespace vellacord
