/*
 * Lists the files of a hub repository by walking its folders page by page, and holds the helpers
 * this needs for access tokens, HTML error pages and paging headers. listTree asks the PageFetch
 * it is given for a page, checks the answer, reads its entries and takes the following page from
 * nextPageURL. fetchPage is the fetch that goes over the network: it refuses in offline mode,
 * applies the size and time limits and lets authorize decide on the token. A listing that breaks a
 * limit ends in an error rather than a shortened result.
 */
#include "Halvenmoor/Download/HFTreeLister.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <chrono>
#include <clocale>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <set>
#include <utility>

#include "Halvenmoor/Download/HubSession.hpp"
#include "Halvenmoor/ModelHub/DownloadError.hpp"
#include "Halvenmoor/ModelHub/ModelHub.hpp"
#include "Halvenmoor/ModelHub/ModelRegistry.hpp"
#include "Halvenmoor/Shared/AppLogger.hpp"
#include "Platform/Net/URLReference.hpp"

namespace halvenmoor::HFTreeLister {
namespace {

const AppLogger& logger() {
    static const AppLogger value("HFTreeLister");
    return value;
}

std::string lowered(std::string_view text) {
    std::string result(text);
    for (auto& c : result) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return result;
}

std::string_view trimmedView(std::string_view text, std::string_view characters = " \t\r\n\v\f") {
    const auto first = text.find_first_not_of(characters);
    if (first == std::string_view::npos) return {};
    const auto last = text.find_last_not_of(characters);
    return text.substr(first, last - first + 1);
}

/// The text decoded as UTF-8, with invalid sequences replaced by U+FFFD; `valid` tells whether
/// any had to be.
std::string decodeUTF8(std::string_view bytes, bool& valid) {
    valid = true;
    std::string result;
    result.reserve(bytes.size());
    std::size_t index = 0;
    while (index < bytes.size()) {
        const auto lead = static_cast<unsigned char>(bytes[index]);
        // The high bits of the first byte give the length: 0xC3 & 0xE0 is 0xC0, so two bytes. A
        // continuation byte such as 0x80 matches no pattern and gives 0.
        std::size_t length = lead < 0x80 ? 1 : (lead & 0xE0) == 0xC0 ? 2 : (lead & 0xF0) == 0xE0 ? 3 : (lead & 0xF8) == 0xF0 ? 4 : 0;
        // Lead bytes 0xC0 and 0xC1 could only encode ASCII in two bytes, which UTF-8 forbids. The
        // length test comes before the loop reads ahead, so a sequence cut off by the end is
        // refused without reading past it.
        bool good = length > 0 && index + length <= bytes.size() && !(length == 2 && lead < 0xC2);
        for (std::size_t offset = 1; good && offset < length; ++offset)
            good = (static_cast<unsigned char>(bytes[index + offset]) & 0xC0) == 0x80;
        if (good) {
            result.append(bytes.substr(index, length));
            index += length;
        } else {
            valid = false;
            result += "\xEF\xBF\xBD";
            index += 1;
        }
    }
    return result;
}

/// The first `count` characters (code points) of UTF-8 text.
std::string firstCharacters(std::string_view text, std::size_t count) {
    std::size_t index = 0;
    for (std::size_t characters = 0; index < text.size() && characters < count; ++characters) {
        ++index;
        while (index < text.size() && (static_cast<unsigned char>(text[index]) & 0xC0) == 0x80) ++index;
    }
    return std::string(text.substr(0, index));
}

std::optional<double> parseNumber(std::string_view text) {
    if (text.empty()) return std::nullopt;
    double value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
    return value;
}

std::optional<std::chrono::system_clock::time_point> parseHTTPDate(const std::string& text) {
    std::tm parts{};
    char zone[8] = {};
    char weekday[4] = {};
    char month[4] = {};
    int day = 0, year = 0, hour = 0, minute = 0, second = 0;
    int consumed = 0;
    // %n stores how many characters were read but does not add to the returned count, so 8 means
    // the eight fields before it matched. Comparing consumed with the length refuses trailing
    // text. The widths leave room for the final zero in each buffer.
    if (std::sscanf(text.c_str(), "%3s, %2d %3s %4d %2d:%2d:%2d %7s%n", weekday, &day, month, &year, &hour, &minute,
                    &second, zone, &consumed) != 8 ||
        static_cast<std::size_t>(consumed) != text.size())
        return std::nullopt;
    static constexpr std::string_view months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                  "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const auto found = std::find(std::begin(months), std::end(months), std::string_view(month));
    if (found == std::end(months)) return std::nullopt;
    const std::string_view zoneName(zone);
    if (zoneName != "GMT" && zoneName != "UTC") return std::nullopt;
    parts.tm_year = year - 1900;
    parts.tm_mon = static_cast<int>(found - std::begin(months));
    parts.tm_mday = day;
    parts.tm_hour = hour;
    parts.tm_min = minute;
    parts.tm_sec = second;
    // timegm reads the parts as UTC, where mktime would apply the local time zone. Its failure
    // value -1 is also the last second before 1970, which is refused as well.
    const auto seconds = timegm(&parts);
    if (seconds == -1) return std::nullopt;
    return std::chrono::system_clock::from_time_t(seconds);
}

/// One folder on the way down: where its listing stands.
struct FolderListing {
    FolderListing(std::string folder, std::size_t level, std::optional<std::string> firstPage)
        : path(std::move(folder)), depth(level), nextPage(std::move(firstPage)) {}

    std::string path;
    std::size_t depth = 0;
    std::optional<std::string> nextPage;
    // URLs already requested for this folder, which catches a cursor that leads back to an earlier
    // page.
    std::set<std::string> fetchedPages;
    nlohmann::json entries = nlohmann::json::array();
    std::size_t nextEntry = 0;
};

std::string listedFolderName(const std::string& path) { return path.empty() ? std::string("repo root") : path; }

/// Logs why a listing is given up, and gives it up.
[[noreturn]] void giveUpListing(const std::string& repo, const std::string& reason) {
    logger().error("The listing of " + repo + " " + reason + "; giving up.");
    throw DownloadError::invalidResponse();
}

} // namespace

// Walks depth first: the top folder on the stack gives out its entries, and when they run out its
// next page is fetched or it is popped. A folder entry suspends its parent, so nested files come
// before the parent's remaining ones. include is asked about folders as well, and a refused one is
// not descended into. Page and entry limits count across the whole call.
std::vector<RemoteFile> listTree(const std::string& repo, const std::string& revision, const std::string& path,
                                 const EntryFilter& include, const PageFetch& fetch, const ListingLimits& limits) {
    const auto firstPage = [&](const std::string& folder) {
        return ModelRegistry::apiModels(repo, folder.empty() ? "tree/" + revision : "tree/" + revision + "/" + folder);
    };
    std::vector<RemoteFile> result;
    // Walked with a stack of its own, not by recursion: a hub decides how deep folders go.
    std::vector<FolderListing> folders;
    // Paths already put on the stack. The starting path is included, so a listing that names its
    // own folder or an ancestor cannot send the walk round in circles.
    std::set<std::string> visited{path};
    folders.emplace_back(path, 0, firstPage(path));
    std::size_t pages = 0;
    std::size_t entries = 0;
    while (!folders.empty()) {
        auto& folder = folders.back();
        if (folder.nextEntry >= folder.entries.size()) {
            if (!folder.nextPage) {
                folders.pop_back();
                continue;
            }
            const auto current = *std::exchange(folder.nextPage, std::nullopt);
            // Following a repeated URL could go round without end. The folder stops here, and what
            // its earlier pages gave stays in the result.
            if (!folder.fetchedPages.insert(current).second) {
                logger().warning("Pagination cursor for " + listedFolderName(folder.path) + " repeats " + current +
                                 "; stopping after " + std::to_string(folder.fetchedPages.size()) + " page(s).");
                folders.pop_back();
                continue;
            }
            // Counted before the request: with a limit of 3, the fourth page is refused without
            // being fetched.
            if (++pages > limits.maximumPages)
                giveUpListing(repo, "takes more than " + std::to_string(limits.maximumPages) + " pages");
            const auto [body, response] = fetch(current);
            if (response.statusCode == 429 || response.statusCode == 503) {
                const auto what = folder.path.empty() ? std::string("listing files") : "listing files in " + folder.path;
                throw DownloadError::rateLimited(response.statusCode, "Rate limited while " + what + " (HTTP " +
                                                                          std::to_string(response.statusCode) + ")");
            }
            // Comes before parsing, so that a web page in place of the listing is reported as one
            // rather than as bad JSON.
            rejectHTMLBody(body, folder.path);
            auto json = nlohmann::json::parse(body);
            if (!json.is_array() || !std::all_of(json.begin(), json.end(), [](const auto& item) { return item.is_object(); }))
                throw DownloadError::invalidResponse();
            // Rows count here whether or not include keeps them, so the limit bounds the work and
            // not the size of the result.
            entries += json.size();
            if (entries > limits.maximumEntries)
                giveUpListing(repo, "names more than " + std::to_string(limits.maximumEntries) + " entries");
            folder.entries = std::move(json);
            folder.nextEntry = 0;
            folder.nextPage = nextPageURL(response, current);
            continue;
        }
        const auto& entry = folder.entries[folder.nextEntry++];
        const auto pathField = entry.find("path");
        const auto typeField = entry.find("type");
        // An entry lacking a text path or type is passed over instead of ending the listing.
        if (pathField == entry.end() || typeField == entry.end() || !pathField->is_string() || !typeField->is_string())
            continue;
        auto entryPath = pathField->template get<std::string>();
        const auto type = typeField->template get<std::string>();
        if (type == "directory") {
            if (!include(entryPath, true)) continue;
            if (visited.count(entryPath)) {
                logger().warning("The folder " + entryPath + " is listed again inside " + listedFolderName(folder.path) +
                                 "; it was listed once already.");
                continue;
            }
            // The starting folder has depth 0: with a maximum of 2, a folder at depth 2 is still
            // listed and an accepted one inside it ends the listing.
            if (folder.depth + 1 > limits.maximumDepth)
                giveUpListing(repo, "goes more than " + std::to_string(limits.maximumDepth) + " folders deep (at " +
                                        entryPath + ")");
            visited.insert(entryPath);
            FolderListing nested(entryPath, folder.depth + 1, firstPage(entryPath));
            // `folder` is not used past this point: the push may move it.
            folders.push_back(std::move(nested));
        } else if (type == "file") {
            if (include(entryPath, false)) {
                const auto sizeField = entry.find("size");
                const std::int64_t size = sizeField != entry.end() && sizeField->is_number_integer()
                                              ? sizeField->template get<std::int64_t>()
                                              : -1;
                result.push_back({std::move(entryPath), size});
            }
        }
    }
    return result;
}

// Offline mode is checked first, so no request is built. Each page goes through authorize on its
// own, because a next-page URL comes from the server's header and may point to another origin.
Page fetchPage(const std::string& url, platform::URLSession& session, const platform::CancellationToken& token,
               const ListingLimits& limits) {
    if (ModelHub::offlineMode()) {
        const auto components = platform::URLComponents::parse(url);
        throw DownloadError::networkDisabled("listTree(" + (components ? components->path : url) + ")");
    }
    platform::URLRequest request(url, 1800);
    request.maximumBodyBytes = limits.maximumPageBytes;
    request.deadline = limits.pageDeadline;
    authorize(request);
    return translatingTransportErrors([&] { return session.data(request, token); });
}

// Copies the token and limits into the closure, so it may outlive the arguments. The session is
// looked up at each call, not when the closure is made.
PageFetch sharedSessionFetch(const platform::CancellationToken& token, const ListingLimits& limits) {
    return [token, limits](const std::string& url) { return fetchPage(url, ModelHub::session(), token, limits); };
}

std::optional<std::string> hubAccessToken() {
    for (const char* name : {"HF_TOKEN", "HUGGING_FACE_HUB_TOKEN", "HUGGINGFACEHUB_API_TOKEN"})
        if (const char* value = std::getenv(name)) return std::string(value);
    return std::nullopt;
}

// A URL that does not parse or has another origin than the registry gets no token. Plain http is
// accepted for loopback hosts alone, where the header does not cross a network.
bool mayCarryAccessToken(std::string_view url) {
    const auto target = platform::URLComponents::parse(url);
    if (!target || !platform::sameOrigin(url, ModelRegistry::baseURL())) return false;
    return target->scheme == "https" || (target->scheme == "http" && platform::isLoopbackHost(target->host));
}

// A header set earlier is dropped first, so a request without a token or with a refused target
// leaves with no Authorization value.
void authorize(platform::URLRequest& request) {
    request.removeValue("Authorization");
    if (const auto token = hubAccessToken(); token && mayCarryAccessToken(request.url))
        request.setValue("Bearer " + *token, "Authorization");
}

// Looks at the first 512 bytes, ignoring case and leading white space. Invalid bytes become
// U+FFFD, so text in another encoding can still match on its ASCII opening.
bool looksLikeHTML(std::string_view bytes) {
    bool valid = true;
    const auto text = lowered(decodeUTF8(bytes.substr(0, 512), valid));
    const auto start = trimmedView(text);
    for (std::string_view prefix : {"<!doctype html", "<html", "<?xml"})
        if (start.substr(0, prefix.size()) == prefix) return true;
    return false;
}

// For valid UTF-8 a leading angle bracket is enough to refuse the body, since JSON cannot begin
// with it, and the error carries up to 100 characters as an excerpt. Otherwise one of the known
// openings must match, and the excerpt stays empty because the bytes may not be readable.
void rejectHTMLBody(std::string_view body, const std::string& path) {
    bool valid = true;
    const auto text = decodeUTF8(body.substr(0, 512), valid);
    if (valid) {
        const auto start = trimmedView(text);
        if ((!start.empty() && start.front() == '<') || looksLikeHTML(body))
            throw DownloadError::htmlErrorResponse(path, firstCharacters(start, 100));
        return;
    }
    if (looksLikeHTML(body)) throw DownloadError::htmlErrorResponse(path, "");
}

std::optional<std::string> nextPageURL(const platform::HTTPURLResponse& response, std::string_view requestURL) {
    // A response may carry several Link lines: HTTP reads them as one list joined by commas.
    std::string header;
    bool any = false;
    for (const auto& [name, value] : response.headers) {
        if (lowered(name) != "link") continue;
        if (any) header += ", ";
        header += value;
        any = true;
    }
    if (!any) return std::nullopt;
    std::string_view remaining = header;
    for (;;) {
        const auto open = remaining.find('<');
        if (open == std::string_view::npos) return std::nullopt;
        const auto close = remaining.find('>', open + 1);
        if (close == std::string_view::npos) return std::nullopt;
        const auto link = remaining.substr(open + 1, close - open - 1);
        const auto afterLink = remaining.substr(close + 1);
        const auto comma = afterLink.find(',');
        const auto parameters = lowered(afterLink.substr(0, comma));
        if (const auto rel = parameters.find("rel="); rel != std::string::npos) {
            auto value = std::string_view(parameters).substr(rel + 4);
            // Cuts off later parameters, then the outer blanks and quotes: rel="next"; title="a"
            // leaves next.
            value = value.substr(0, value.find(';'));
            value = trimmedView(trimmedView(value, " \t"), "\"");
            std::size_t start = 0;
            // rel may hold several words: for "prev next", 9 characters long, the first pass reads
            // 0 to 4 and the second 5 to 9, which matches. With no space left, min turns npos into
            // the size, so start then passes the end.
            while (start <= value.size()) {
                const auto space = std::min(value.find(' ', start), value.size());
                if (value.substr(start, space - start) == "next") {
                    // A relative target is read against the page it came from. A next page that
                    // cannot be reached is an error: stopping here would pass a partial listing off
                    // as the whole repository.
                    const std::string_view base = response.url.empty() ? requestURL : std::string_view(response.url);
                    if (auto target = platform::resolveURLReference(base, link)) return target;
                    logger().error("The listing's next page \"" + std::string(link) + "\" cannot be followed from " +
                                   std::string(base));
                    throw DownloadError::invalidResponse();
                }
                start = space + 1;
            }
        }
        if (comma == std::string_view::npos) return std::nullopt;
        remaining = afterLink.substr(comma + 1);
        if (remaining.empty()) return std::nullopt;
    }
}

// Gives the seconds to wait, from either form of the header: 120 gives 120.0, and a date 30
// seconds ahead gives about 30. Negative numbers and past dates become 0; a missing header or text
// in neither form gives no value.
std::optional<double> retryAfterInterval(const platform::HTTPURLResponse& response) {
    const auto header = response.value("Retry-After");
    if (!header) return std::nullopt;
    if (const auto number = parseNumber(*header)) return std::max(0.0, *number);
    if (const auto date = parseHTTPDate(*header)) {
        const std::chrono::duration<double> ahead = *date - std::chrono::system_clock::now();
        return std::max(0.0, ahead.count());
    }
    return std::nullopt;
}

} // namespace halvenmoor::HFTreeLister
