/*
 * Writes a review document as Markdown under a name that starts with date and time, so that
 * sorting by name sorts by time. exportDocument runs the steps in order: create the folder, let
 * destination find a free name from stamp and sanitizedSource, render the text, and create the
 * file. Looking for a free name and creating the file are separate steps, so writeNewFile creates
 * exclusively: a file that appears in between causes an error and is not overwritten. Failures
 * while creating folders or writing surface as platform::FileError.
 */
#include "VellacordCore/Export/SortableExportName.hpp"

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <memory>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <unicode/gregocal.h>
#include <unicode/timezone.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include "Platform/Foundation/FileIO.hpp"
#include "VellacordCore/Export/TextExports.hpp"
#include "VellacordCore/Library/FilePermissions.hpp"
#include "VellacordCore/Review/ReviewDocument.hpp"
#include "VellacordCore/Text/UnicodeText.hpp"

namespace vellacord {
namespace {

bool isSpaceLike(char32_t scalar) {
    // The tab is named separately because Unicode classes it as a control character, not a space
    // separator. No-break spaces are in the separator category and are trimmed too.
    return scalar == U'\t' || u_charType(static_cast<UChar32>(scalar)) == U_SPACE_SEPARATOR;
}

// Removes space separators and tabs from both ends.
std::string trimmedOfSpaces(const std::u32string& text) {
    std::size_t first = 0, last = text.size();
    while (first < last && isSpaceLike(text[first])) ++first;
    while (last > first && isSpaceLike(text[last - 1])) --last;
    std::string result;
    for (std::size_t i = first; i < last; ++i) {
        icu::UnicodeString one(static_cast<UChar32>(text[i]));
        // toUTF8String appends to the string, so the result grows by one character per pass.
        one.toUTF8String(result);
    }
    return result;
}

std::u32string scalarsOf(std::string_view text) {
    const auto decoded = scalars(text);
    return std::u32string(decoded.begin(), decoded.end());
}

// The last path component without its extension ("Interview: part 1" of ".../Interview: part 1.m4a").
std::string baseName(const std::filesystem::path& source) {
    std::string path = source.string();
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    if (const auto slash = path.rfind('/'); slash != std::string::npos) path.erase(0, slash + 1);
    // Cuts at the last dot only, "a.b.m4a" giving "a.b". A dot in first place is no extension, so
    // ".notes" stays whole.
    if (const auto dot = path.rfind('.'); dot != std::string::npos && dot > 0) path.erase(dot);
    return path;
}

std::filesystem::path withNumber(const std::filesystem::path& folder, const std::string& stamp,
                                 const std::string& name, int number) {
    // The first candidate carries no number; the second ends in " 2.md".
    return folder / (stamp + " " + name + (number > 1 ? " " + std::to_string(number) : std::string()) + ".md");
}

// Creates the folder and its missing parents; new folders inside the data root are owner-only.
void createFolder(const std::filesystem::path& folder) {
    std::vector<std::filesystem::path> missing;
    std::error_code error;
    // Climbs from the folder towards the root and stops at the first path that exists, so the list
    // runs from the deepest folder up.
    for (auto path = folder; !path.empty() && !std::filesystem::exists(path, error); path = path.parent_path()) {
        missing.push_back(path);
        // The root is its own parent; without this stop the loop might never end.
        if (path == path.parent_path()) break;
    }
    const auto root = FilePermissions::appDataRoot();
    // Walked backwards, because a parent has to exist before its child can be made.
    for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
        // The process umask narrows 0777 further. Folders that already exist keep their
        // permissions.
        const mode_t mode = FilePermissions::isAppData(*it, root) ? FilePermissions::folder : 0777;
        // EEXIST is accepted because another process may have made the folder since the check.
        if (::mkdir(it->c_str(), mode) != 0 && errno != EEXIST)
            throw platform::FileError(*it, errno, "create the folder");
    }
    // Catches a path that exists but is a file, which the steps above let pass.
    if (!std::filesystem::is_directory(folder, error)) throw platform::FileError(folder, ENOTDIR, "create the folder");
}

// Creates the file, refusing to replace anything at the path, and writes it whole; a failed
// write leaves no file behind.
void writeNewFile(const std::filesystem::path& path, std::string_view bytes, mode_t mode) {
    // O_EXCL makes the call fail if anything has the name, even a dangling symbolic link. The mode
    // applies from creation on, so there is no moment with wider access.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd < 0) throw platform::FileError(path, errno, "write the file");
    std::size_t written = 0;
    while (written < bytes.size()) {
        // write may take fewer bytes than offered. If 4096 of 10000 go out, the next pass offers
        // the remaining 5904 from that offset.
        const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
        // A signal interrupted the call before anything was written, so the same bytes are offered
        // again.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // Saved first, because close and unlink may change errno. A return of 0 sets no errno,
            // so EIO stands in.
            const int error = n < 0 ? errno : EIO;
            ::close(fd);
            ::unlink(path.c_str());
            throw platform::FileError(path, error, "write the file");
        }
        written += static_cast<std::size_t>(n);
    }
    // Some file systems report a failed write only on close, so an error here also counts as a
    // failed export and removes the file.
    if (::close(fd) != 0) {
        const int error = errno;
        ::unlink(path.c_str());
        throw platform::FileError(path, error, "write the file");
    }
}

} // namespace

std::string SortableExportName::currentTimeZone() {
    // createDefault hands ownership to the caller, hence the unique_ptr.
    std::unique_ptr<icu::TimeZone> zone(icu::TimeZone::createDefault());
    icu::UnicodeString id;
    zone->getID(id);
    std::string result;
    id.toUTF8String(result);
    return result;
}

std::string SortableExportName::stamp(platform::Date date, std::string_view timeZone) {
    UErrorCode status = U_ZERO_ERROR;
    // The calendar takes ownership of the time zone, so it is not deleted here. ICU answers an
    // unknown zone name with a zone that behaves as GMT, so such a name gives a GMT stamp and no
    // error.
    icu::GregorianCalendar calendar(
        icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(icu::StringPiece(timeZone.data(),
                                                                                     static_cast<int32_t>(timeZone.size())))),
        status);
    int year = 0, month = 0, day = 0, hour = 0, minute = 0;
    if (U_SUCCESS(status)) {
        // ICU counts time in milliseconds.
        calendar.setTime(date.unixSeconds() * 1000.0, status);
        const auto field = [&](UCalendarDateFields which) {
            UErrorCode fieldStatus = status;
            const int value = calendar.get(which, fieldStatus);
            return U_SUCCESS(fieldStatus) ? value : 0;
        };
        year = field(UCAL_EXTENDED_YEAR);
        // ICU months start at 0, so March arrives as 2 and becomes 3.
        month = field(UCAL_MONTH) + 1;
        day = field(UCAL_DATE);
        hour = field(UCAL_HOUR_OF_DAY);
        minute = field(UCAL_MINUTE);
    }
    char buffer[64];
    // Zero padding makes text order equal time order for four-digit years: 7:05 is written "0705"
    // and sorts before "1130". The time has no colon, which sanitizedSource also keeps out of
    // names. If the calendar could not be made, all fields are 0.
    std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d %02d%02d", year, month, day, hour, minute);
    return buffer;
}

// The order of steps matters: replaced characters can create double spaces, trimming can expose
// leading dots, and the cut can leave a space at the end. "..Interview: part 1.m4a" loses its
// extension, becomes "..Interview- part 1", then "Interview- part 1".
std::string SortableExportName::sanitizedSource(const std::filesystem::path& source) {
    std::u32string name;
    for (const char32_t scalar : scalarsOf(baseName(source))) {
        if (scalar == U'/' || scalar == U':' || scalar == U'\\')
            name += U'-';
        else if (u_charType(static_cast<UChar32>(scalar)) == U_CONTROL_CHAR)
            name += U' ';
        else
            name += scalar;
    }
    // Each pass removes one space of a pair, so three in a row take two passes.
    for (std::size_t pair; (pair = name.find(U"  ")) != std::u32string::npos;) name.erase(pair, 1);
    std::string text = trimmedOfSpaces(name);
    // Leading dots go (no hidden files), and so do the spaces they leave, until neither leads:
    // a name of nothing but dots and spaces ends up empty.
    while (!text.empty() && text.front() == '.') {
        // Every pass removes at least one dot, so the loop ends: ". .a" becomes ".a" and then "a".
        text.erase(0, text.find_first_not_of('.') == std::string::npos ? text.size() : text.find_first_not_of('.'));
        text = trimmedOfSpaces(scalarsOf(text));
    }
    if (const auto chars = characters(text); chars.size() > 60) {
        // The entries of characters point into text, so the difference is the byte offset of the
        // 61st character. Cutting there keeps 60 whole characters; text must not change before
        // this is computed.
        const auto cut = static_cast<std::size_t>(chars[60].data() - text.data());
        text = trimmedOfSpaces(scalarsOf(text.substr(0, cut)));
    }
    return text.empty() ? "Transcript" : text;
}

std::string SortableExportName::fileName(platform::Date date, const std::filesystem::path& source,
                                         std::string_view timeZone) {
    // Equals the first, unnumbered candidate of destination.
    return stamp(date, timeZone) + " " + sanitizedSource(source) + ".md";
}

std::filesystem::path SortableExportName::destination(platform::Date date, const std::filesystem::path& source,
                                                      const std::filesystem::path& folder, std::string_view timeZone,
                                                      const std::function<bool(const std::filesystem::path&)>& exists) {
    const std::string dateStamp = stamp(date, timeZone);
    const std::string name = sanitizedSource(source);
    // Numbers go up until exists reports a free path, so the loop relies on the callback
    // eventually returning false.
    int number = 1;
    auto candidate = withNumber(folder, dateStamp, name, number);
    while (exists(candidate)) candidate = withNumber(folder, dateStamp, name, ++number);
    return candidate;
}

std::string SortableExportName::markdown(const ReviewDocument& document) {
    // The text is written as the document holds it: nothing is redacted here, and no draft summary
    // is added.
    const ExportOptions options(document.speakerNames, TranscriptTheme::paper, false);
    return TextExports::markdown(document.transcript, options, std::nullopt);
}

std::filesystem::path SortableExportName::exportDocument(const ReviewDocument& document,
                                                         const std::filesystem::path& source,
                                                         platform::Date finishedAt, const std::filesystem::path& folder,
                                                         std::string_view timeZone) {
    createFolder(folder);
    const auto target = destination(finishedAt, source, folder, timeZone, [](const std::filesystem::path& path) {
        struct stat info {};
        // lstat looks at the link itself, so a dangling symbolic link counts as taken. Treated as
        // free, the name would be refused by the exclusive create.
        return ::lstat(path.c_str(), &info) == 0;
    });
    // While it still carries the identifiers the export holds what the review document holds, and
    // is owner-only like the document itself wherever it lies.
    const bool ownerOnly = !document.transcript.isRedacted();
    // The Markdown is rendered before the file is opened, so a failure there leaves no empty file.
    // The umask narrows 0666 for a redacted transcript.
    writeNewFile(target, markdown(document), ownerOnly ? FilePermissions::file : 0666);
    return target;
}

} // namespace vellacord
