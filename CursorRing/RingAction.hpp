#pragma once
// One segment of the drop ring (`RingAction`), the rules that decide whether it takes the dragged
// files, how a URL is classified for them, and which actions of a list may be shown.
//
// A URL's content type is read from its text alone: a URL whose path ends in "/" is a directory
// (a folder, or a package when the type database names one for its extension); any other file URL
// is typed by its extension as data. Whether a dropped path really is a folder on disk is settled
// before, by RingController::markingFolders.

#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <QList>
#include <QUrl>

#include "Platform/Foundation/FileType.hpp"

namespace cursorring {

/// A closed range of item counts.
struct RingCountRange {
    long long lowerBound = 0;
    long long upperBound = std::numeric_limits<long long>::max();
    bool contains(long long count) const { return count >= lowerBound && count <= upperBound; }
};

struct RingAction {
    using Rule = std::function<bool(const QList<QUrl>&)>;

    std::string id;
    /// Shown under the symbol and spoken when the ring opens.
    std::string title;
    /// The symbol's name ("waveform"); the ring's icon provider turns it into an icon.
    std::string systemImage;
    Rule accepts;

    struct Accepts {
        /// True when the count lies in `count` and every URL has a type that is not a folder and
        /// conforms to one of `types` (an empty list passes when the range holds 0).
        static Rule all(std::vector<std::string> types, RingCountRange count);
        /// Exactly one URL, of the folder type.
        static Rule singleFolder();
        /// The count lies in `count` and every URL is a folder or a file conforming to `types`.
        static Rule filesOrFolders(std::vector<std::string> types, RingCountRange count);
    };
};

/// The identifier of package types (directories the system treats as one document). The shared
/// MIME-info database names none, so on this system every directory is a folder.
inline constexpr std::string_view packageTypeIdentifier = "com.apple.package";

/// The type of a URL as the accept rules see it; none for a URL that is not a file URL, or a file
/// whose extension the type database does not know as data.
std::optional<platform::FileType> ringContentType(const QUrl& url);
/// True when the URL's path ends with a directory marker ("/").
bool ringHasDirectoryPath(const QUrl& url);

struct RingFilter {
    /// The actions that accept the whole list, in order, at most `limit` of them; nothing for an
    /// empty list or a limit of 0 or less.
    static std::vector<RingAction> visibleActions(const std::vector<RingAction>& actions, const QList<QUrl>& urls,
                                                  int limit);
};

} // namespace cursorring
