/*
 * Keeps the bookkeeping of the local mirror: where a file's record lies, how it is written and
 * read back, and which names may become paths. Downloads call the checks before they touch the
 * disk, and write a record of commit, entity tag and time once a file is settled. Later runs read
 * that record to decide whether the file can stay, and a record that cannot be read or understood
 * is deleted and treated as absent. The hash and tag helpers bring header values and file contents
 * into a form that can be compared.
 */
#include "QuorbelCore/Hub/LocalMirror.hpp"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <system_error>
#include <vector>

#include "Platform/Foundation/FileIO.hpp"
#include "Platform/Log/Logger.hpp"
#include "Platform/Security/SHA256.hpp"
#include "Platform/Text/RegularExpression.hpp"
#include "QuorbelCore/Hub/HubClientError.hpp"

namespace quorbel {
namespace {

// The logger is built on first use and then shared; C++ makes this initialisation safe across
// threads.
const platform::Logger& mirrorLog() {
    static const platform::Logger logger("com.quorbel.quorbelcore", "HubApi");
    return logger;
}

std::string trimmedMetadataLine(std::string_view line) {
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; };
    std::size_t start = 0, end = line.size();
    while (start < end && blank(line[start])) ++start;
    while (end > start && blank(line[end - 1])) --end;
    return std::string(line.substr(start, end - start));
}

std::optional<double> metadataSeconds(const std::string& text) {
    std::string_view digits = text;
    // from_chars does not accept a leading plus sign, so it is removed first.
    if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
    if (digits.empty()) return std::nullopt;
    double value = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    // The whole text must be used up: "12abc" stops after "12" and is refused.
    if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
    return value;
}

std::string metadataSecondsText(double seconds) {
    char buffer[64];
    // Without a format argument, to_chars writes the shortest text that reads back as the same
    // double.
    const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, seconds);
    std::string text(buffer, error == std::errc() ? end : buffer);
    // Marks whole numbers as floating point: "5" becomes "5.0", while "5.25" or a text with an
    // exponent stays as it is.
    if (text.find_first_of(".eEn") == std::string::npos) text += ".0";
    return text;
}

std::string withoutMetadataSuffix(std::string name) {
    static constexpr std::string_view suffix = ".metadata";
    // Searches on from the place of the last cut. "a.json.metadata" gives "a.json".
    for (auto at = name.find(suffix); at != std::string::npos; at = name.find(suffix, at)) name.erase(at, suffix.size());
    return name;
}

void removeInvalidMetadataFile(const std::filesystem::path& path) {
    std::error_code error;
    // A file that is already gone is no error for this overload; only a real failure to delete is
    // thrown.
    std::filesystem::remove(path, error);
    if (error)
        throw EnvironmentError::invalidMetadataError("Could not remove corrupted metadata file: " + error.message());
}

} // namespace

std::filesystem::path repoMetadataLocation(const std::filesystem::path& repoDestination) {
    // The first folder begins with a dot, so regularFileURLs() does not list the records as
    // repository files.
    return repoDestination / ".cache" / "huggingface" / "download";
}

// The name is later joined to the repository folder. Joining an absolute path would replace that
// folder entirely, and ".." would climb out of it, so both are refused before a path exists.
void checkRelativeFilename(std::string_view relativeFilename) {
    // The cast matters where char is signed: bytes of non-ASCII UTF-8 letters would be negative
    // and look like control characters.
    const auto isControl = [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; };
    // The mirror's own bookkeeping (metadata and partial files) is no file of the repository.
    static constexpr std::string_view bookkeeping = ".cache/huggingface";
    bool refused = relativeFilename.empty() || relativeFilename.front() == '/' ||
                   std::any_of(relativeFilename.begin(), relativeFilename.end(), isControl) ||
                   relativeFilename == bookkeeping ||
                   relativeFilename.starts_with(std::string(bookkeeping) + "/");
    // The limit includes the size itself so that a trailing slash is noticed: "a/b/" ends with an
    // empty component starting at 4 and is refused.
    for (std::size_t start = 0; !refused && start <= relativeFilename.size();) {
        const auto end = std::min(relativeFilename.find('/', start), relativeFilename.size());
        const auto component = relativeFilename.substr(start, end - start);
        refused = component.empty() || component == "." || component == "..";
        start = end + 1;
    }
    if (refused) {
        // Shown without its control characters, so the message stays one line.
        std::string shown(relativeFilename);
        std::replace_if(shown.begin(), shown.end(), isControl, '?');
        throw EnvironmentError::invalidMetadataError("Refusing the repository file name \"" + shown + "\"");
    }
}

// The tag becomes part of the partial file's name, where a slash would start a new folder and a
// zero byte would end the name early for the system.
void checkEtagForPath(std::string_view etag) {
    if (etag.find('/') != std::string_view::npos || etag.find("..") != std::string_view::npos || etag.find('\0') != std::string_view::npos)
        throw EnvironmentError::invalidMetadataError("Refusing the entity tag \"" + std::string(etag) + "\"");
}

void checkStaysInside(const std::filesystem::path& root, const std::filesystem::path& path) {
    std::error_code error;
    auto base = std::filesystem::weakly_canonical(root, error).string();
    // weakly_canonical also works for a path whose last parts do not exist yet, which is the usual
    // case before a first download. Links in the existing part are followed.
    auto resolved = std::filesystem::weakly_canonical(path, error).string();
    // With the slash, "/m/repo2/x" is not taken to be inside "/m/repo". The root itself does not
    // pass either, since its resolved form lacks the slash.
    if (!base.empty() && base.back() != '/') base += '/';
    if (error || resolved.compare(0, base.size(), base) != 0)
        throw EnvironmentError::invalidMetadataError("Refusing to write \"" + path.string() + "\": it leads out of \"" + root.string() + "\"");
}

// Returns none both for a missing record and for one it had to discard, so callers simply treat
// the file as unrecorded. An exception leaves here if the bad record cannot be deleted.
std::optional<LocalDownloadFileMetadata> readDownloadMetadata(const std::filesystem::path& metadataPath) {
    std::error_code existsError;
    if (!std::filesystem::exists(metadataPath, existsError)) return std::nullopt;
    const std::string url = fileURLText(metadataPath);
    std::string contents;
    try {
        contents = platform::readFileContents(metadataPath);
    } catch (const std::exception& error) {
        mirrorLog().error("Error reading metadata file %s: %s. Removing it from disk and continuing.", url.c_str(), error.what());
        removeInvalidMetadataFile(metadataPath);
        return std::nullopt;
    }
    try {
        // The pieces are views into contents, which therefore has to stay alive and unchanged
        // until they are copied into the result.
        std::vector<std::string_view> lines;
        std::string_view rest = contents;
        for (;;) {
            const auto end = rest.find_first_of("\r\n");
            lines.push_back(rest.substr(0, end));
            if (end == std::string_view::npos) break;
            rest.remove_prefix(end + 1);
        }
        // A record from writeDownloadMetadata() ends with a line break and so splits into four
        // pieces, the last one empty. Only the first three are used.
        if (lines.size() < 3) throw EnvironmentError::invalidMetadataError("Metadata file is missing required fields");
        LocalDownloadFileMetadata metadata;
        metadata.commitHash = trimmedMetadataLine(lines[0]);
        metadata.etag = trimmedMetadataLine(lines[1]);
        const auto seconds = metadataSeconds(trimmedMetadataLine(lines[2]));
        if (!seconds) throw EnvironmentError::invalidMetadataError("Invalid timestamp format");
        metadata.timestamp = platform::Date::fromUnixSeconds(*seconds);
        metadata.filename = withoutMetadataSuffix(metadataPath.filename().string());
        return metadata;
    } catch (const EnvironmentError& error) {
        mirrorLog().error("Invalid metadata file %s: %s. Removing it from disk and continuing.", url.c_str(), error.what());
    }
    // Stands outside the try block, so a failed removal reaches the caller instead of being logged
    // as one more invalid record.
    removeInvalidMetadataFile(metadataPath);
    return std::nullopt;
}

void writeDownloadMetadata(const std::string& commitHash, const std::string& etag, const std::filesystem::path& metadataPath) {
    // The order of commit, tag and time is the format readDownloadMetadata() expects; both have to
    // change together.
    const std::string text = commitHash + "\n" + etag + "\n" + metadataSecondsText(platform::Date::now().unixSeconds()) + "\n";
    try {
        // A file in a subfolder has its record in a matching subfolder, which may not exist yet.
        std::filesystem::create_directories(metadataPath.parent_path());
        platform::writeFileAtomically(metadataPath, text);
    } catch (const std::exception& error) {
        throw EnvironmentError::fileWriteError("Failed to write metadata to " + metadataPath.string() + ": " + error.what());
    }
}

std::string computeFileHash(const std::filesystem::path& file) {
    try {
        return platform::SHA256::hexString(platform::sha256OfFile(file));
    } catch (const platform::FileError& error) {
        // Only a failure to open is reported as a missing file, by name without its folder. Errors
        // during reading keep their type.
        if (error.action() == "open") throw Hub::HubClientError::fileNotFound(file.filename().string());
        throw;
    }
}

bool isValidHash(const std::string& hash, std::string_view pattern) {
    const auto expression = platform::RegularExpression::make(pattern);
    // If no expression can be made from the pattern, the hash counts as invalid.
    return expression && !expression->matches(hash).empty();
}

std::optional<std::string> normalizeEtag(const std::optional<std::string>& etag) {
    if (!etag) return std::nullopt;
    std::string_view text = *etag;
    // W/"abc" and "abc" in quotes both become abc, so a tag can be compared with a stored one or a
    // file hash. A tag of quotes alone gives an empty string, not none.
    if (text.starts_with("W/")) text.remove_prefix(2);
    while (!text.empty() && text.front() == '"') text.remove_prefix(1);
    while (!text.empty() && text.back() == '"') text.remove_suffix(1);
    return std::string(text);
}

std::string fileURLText(const std::filesystem::path& path) {
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string text = "file://";
    for (const unsigned char byte : std::filesystem::absolute(path).string()) {
        if (std::isalnum(byte) || byte == '/' || byte == '-' || byte == '_' || byte == '.' || byte == '~') {
            text.push_back(static_cast<char>(byte));
        } else {
            text.push_back('%');
            text.push_back(digits[byte >> 4]);
            text.push_back(digits[byte & 0xf]);
        }
    }
    return text;
}

} // namespace quorbel
