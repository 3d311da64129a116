/*
 * Classifies URLs from their text and builds the rules that actions use to accept a list of them.
 * The rule factories return closures that own their type lists and call `ringContentType` for the
 * URLs they check; the filter then runs each action's rule on the whole list. Nothing here reads
 * the disk, so an unmarked folder path is judged as a file and callers must mark folders first.
 */
#include "CursorRing/RingAction.hpp"

#include <utility>

namespace cursorring {
namespace {

using platform::FileType;
namespace TypeIdentifier = platform::TypeIdentifier;

/// The extension of the last path component, without the dot; empty when there is none.
QString ringPathExtension(const QUrl& url) {
    QString path = url.path();
    while (path.endsWith(QLatin1Char('/'))) path.chop(1);
    const QString name = path.section(QLatin1Char('/'), -1);
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    // A leading dot only hides a name and a trailing dot has nothing after it, so `.profile` and
    // `notes.` have no extension, while `a.tar.gz` gives `gz`.
    if (dot <= 0 || dot == name.size() - 1) return {};
    return name.mid(dot + 1);
}

bool ringTypeConformsToAny(const FileType& type, const std::vector<std::string>& types) {
    for (const auto& identifier : types)
        if (type.conformsTo(identifier)) return true;
    return false;
}

bool ringIsFolderType(const std::optional<FileType>& type) { return type && *type == FileType::folder(); }

} // namespace

bool ringHasDirectoryPath(const QUrl& url) { return url.path().endsWith(QLatin1Char('/')); }

std::optional<FileType> ringContentType(const QUrl& url) {
    if (!url.isLocalFile()) return std::nullopt;
    const QString extension = ringPathExtension(url);
    if (ringHasDirectoryPath(url)) {
        if (extension.isEmpty()) return FileType::folder();
        auto type = FileType::forFilenameExtension(extension.toStdString());
        // A dot in a directory's name isn't enough to make it a document: `trip.2/` stays a folder
        // unless its extension names a package type.
        if (!type || !type->conformsTo(packageTypeIdentifier)) return FileType::folder();
        return type;
    }
    if (extension.isEmpty()) return FileType::data();
    auto type = FileType::forFilenameExtension(extension.toStdString());
    // No type means that `all` rejects the file, whatever types it lists. A file with no extension
    // has already been typed as plain data above.
    if (!type || !type->conformsTo(TypeIdentifier::data)) return std::nullopt;
    return type;
}

RingAction::Rule RingAction::Accepts::all(std::vector<std::string> types, RingCountRange count) {
    return [types = std::move(types), count](const QList<QUrl>& urls) {
        if (!count.contains(urls.size())) return false;
        for (const QUrl& url : urls) {
            const auto type = ringContentType(url);
            if (!type || ringIsFolderType(type) || !ringTypeConformsToAny(*type, types)) return false;
        }
        return true;
    };
}

RingAction::Rule RingAction::Accepts::singleFolder() {
    return [](const QList<QUrl>& urls) { return urls.size() == 1 && ringIsFolderType(ringContentType(urls.front())); };
}

RingAction::Rule RingAction::Accepts::filesOrFolders(std::vector<std::string> types, RingCountRange count) {
    // The inner rule judges one URL at a time, hence its range of 1 to 1; the caller's `count`
    // applies to the whole list in the returned rule.
    auto single = all(std::move(types), RingCountRange{1, 1});
    return [single = std::move(single), count](const QList<QUrl>& urls) {
        if (!count.contains(urls.size())) return false;
        for (const QUrl& url : urls)
            if (!ringIsFolderType(ringContentType(url)) && !single(QList<QUrl>{url})) return false;
        return true;
    };
}

std::vector<RingAction> RingFilter::visibleActions(const std::vector<RingAction>& actions, const QList<QUrl>& urls,
                                                   int limit) {
    std::vector<RingAction> visible;
    if (urls.isEmpty() || limit <= 0) return visible;
    for (const auto& action : actions) {
        // Tested before the rule runs: with a limit of 8 and ten willing actions, the last two are
        // never asked.
        if (static_cast<int>(visible.size()) >= limit) break;
        if (action.accepts && action.accepts(urls)) visible.push_back(action);
    }
    return visible;
}

} // namespace cursorring
