#pragma once
// Names of the automatic Markdown exports that sort by date in any folder listing
// ("2025-03-07 0915 Interview.md"), never overwrite a file, and cannot leave the chosen folder.

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "Platform/Foundation/Date.hpp"

namespace vellacord {

struct ReviewDocument;

struct SortableExportName {
    SortableExportName() = delete;

    /// The identifier of the system's current time zone ("Europe/Berlin").
    static std::string currentTimeZone();

    /// "yyyy-MM-dd HHmm" of the date in the time zone (an IANA identifier); seconds dropped.
    static std::string stamp(platform::Date date, std::string_view timeZone);
    /// The source's file name without its extension, made safe as one file-name component: no
    /// "/", ":" or "\", control characters as spaces, single spaces, no leading dots, at most
    /// 60 characters; "Transcript" when nothing is left.
    static std::string sanitizedSource(const std::filesystem::path& source);
    /// stamp, " ", sanitized source, ".md".
    static std::string fileName(platform::Date date, const std::filesystem::path& source, std::string_view timeZone);
    /// The first name in the folder that `exists` says is free: the file name, then with " 2",
    /// " 3" … before ".md".
    static std::filesystem::path destination(platform::Date date, const std::filesystem::path& source,
                                             const std::filesystem::path& folder, std::string_view timeZone,
                                             const std::function<bool(const std::filesystem::path&)>& exists);
    /// The Markdown of the document's transcript as stored, with the paper theme and its speaker
    /// names, without summary or appendix.
    static std::string markdown(const ReviewDocument& document);
    /// Writes the document's Markdown into the folder (created when missing) under the first free
    /// name and returns its path. Never replaces a file. Inside the application's data folder an
    /// unredacted transcript's export is owner-only. Throws platform::FileError. (Named
    /// exportDocument because export is a C++ keyword.)
    static std::filesystem::path exportDocument(const ReviewDocument& document, const std::filesystem::path& source,
                                                platform::Date finishedAt, const std::filesystem::path& folder,
                                                std::string_view timeZone);
};

} // namespace vellacord
