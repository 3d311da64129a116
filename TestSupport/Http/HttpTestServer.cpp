#include "TestSupport/Http/HttpTestServer.hpp"

#include <algorithm>
#include <arpa/inet.h>
#include <array>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <list>
#include <map>
#include <mutex>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <stdexcept>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace testsupport {

namespace {

constexpr std::size_t kMaxHeaderBytes = 64 * 1024;
constexpr std::size_t kMaxRequestBodyBytes = 1024 * 1024;
constexpr std::size_t kMaxRequestsPerConnection = 10000;
constexpr std::size_t kMaxOpenConnections = 256;
constexpr int kIdleTimeoutMs = 30000;
constexpr std::size_t kChunkBytes = 64 * 1024;

using Clock = std::chrono::steady_clock;

char lowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (lowerAscii(a[i]) != lowerAscii(b[i])) return false;
    return true;
}

std::string_view trim(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::optional<std::string> percentDecode(std::string_view text, bool plusIsSpace) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '%') {
            if (i + 2 >= text.size()) return std::nullopt;
            const int high = hexValue(text[i + 1]), low = hexValue(text[i + 2]);
            if (high < 0 || low < 0) return std::nullopt;
            out.push_back(static_cast<char>(high * 16 + low));
            i += 2;
        } else if (c == '+' && plusIsSpace) {
            out.push_back(' ');
        } else {
            out.push_back(c);
        }
    }
    return out;
}

std::string percentEncodePath(std::string_view path) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    for (const char c : path) {
        const auto u = static_cast<unsigned char>(c);
        const bool unreserved = (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') ||
                                c == '-' || c == '_' || c == '.' || c == '~' || c == '/';
        if (unreserved) {
            out.push_back(c);
        } else {
            out.push_back('%');
            out.push_back(hex[u >> 4]);
            out.push_back(hex[u & 15]);
        }
    }
    return out;
}

std::string hex64(std::uint64_t value) {
    static const char* hex = "0123456789abcdef";
    std::string out(16, '0');
    for (int i = 15; i >= 0; --i, value >>= 4) out[static_cast<std::size_t>(i)] = hex[value & 15];
    return out;
}

std::uint64_t fnv1a(std::string_view data) {
    std::uint64_t hash = 1469598103934665603ULL;
    for (const char c : data) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 1099511628211ULL;
    }
    return hash;
}

const char* reasonPhrase(int status) {
    switch (status) {
    case 200: return "OK";
    case 206: return "Partial Content";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 304: return "Not Modified";
    case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 413: return "Content Too Large";
    case 416: return "Range Not Satisfiable";
    case 429: return "Too Many Requests";
    case 431: return "Request Header Fields Too Large";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 504: return "Gateway Timeout";
    default: return "Status";
    }
}

/// Parses an IMF-fixdate ("Sun, 06 Nov 1994 08:49:37 GMT").
std::optional<std::time_t> parseHttpDate(std::string_view text) {
    static const std::array<const char*, 12> months{"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                    "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    text = trim(text);
    if (text.size() != 29 || text[3] != ',' || text.substr(26) != "GMT") return std::nullopt;
    auto number = [&](std::size_t at, std::size_t length) -> int {
        int value = 0;
        for (std::size_t i = at; i < at + length; ++i) {
            if (text[i] < '0' || text[i] > '9') return -1;
            value = value * 10 + (text[i] - '0');
        }
        return value;
    };
    std::tm tm{};
    tm.tm_mday = number(5, 2);
    tm.tm_mon = -1;
    for (std::size_t m = 0; m < months.size(); ++m)
        if (text.substr(8, 3) == months[m]) tm.tm_mon = static_cast<int>(m);
    tm.tm_year = number(12, 4) - 1900;
    tm.tm_hour = number(17, 2);
    tm.tm_min = number(20, 2);
    tm.tm_sec = number(23, 2);
    if (tm.tm_mday < 1 || tm.tm_mon < 0 || tm.tm_year < 0 || tm.tm_hour < 0 || tm.tm_min < 0 || tm.tm_sec < 0 ||
        text[16] != ' ' || text[19] != ':' || text[22] != ':')
        return std::nullopt;
    return ::timegm(&tm);
}

std::time_t toSeconds(std::chrono::system_clock::time_point time) {
    return std::chrono::system_clock::to_time_t(std::chrono::floor<std::chrono::seconds>(time));
}

struct ByteRange {
    std::uint64_t first = 0;
    std::uint64_t length = 0;
};

enum class RangeResult { ignore, satisfiable, unsatisfiable };

/// One "bytes=" range of a representation of `size` bytes. Syntax errors and several ranges make
/// the header ignored (the whole representation is sent).
RangeResult parseRange(std::string_view header, std::uint64_t size, ByteRange& range) {
    header = trim(header);
    if (header.size() < 6 || !equalsIgnoringCase(header.substr(0, 6), "bytes=")) return RangeResult::ignore;
    std::string_view spec = trim(header.substr(6));
    if (spec.find(',') != std::string_view::npos) return RangeResult::ignore;
    const auto dash = spec.find('-');
    if (dash == std::string_view::npos) return RangeResult::ignore;
    auto parse = [](std::string_view digits, std::uint64_t& out) {
        digits = trim(digits);
        if (digits.empty() || digits.size() > 18) return false;
        out = 0;
        for (const char c : digits) {
            if (c < '0' || c > '9') return false;
            out = out * 10 + static_cast<std::uint64_t>(c - '0');
        }
        return true;
    };
    const std::string_view firstText = trim(spec.substr(0, dash));
    const std::string_view lastText = trim(spec.substr(dash + 1));
    if (firstText.empty()) {
        std::uint64_t suffix = 0;
        if (!parse(lastText, suffix)) return RangeResult::ignore;
        if (suffix == 0 || size == 0) return RangeResult::unsatisfiable;
        suffix = std::min(suffix, size);
        range = {size - suffix, suffix};
        return RangeResult::satisfiable;
    }
    std::uint64_t first = 0;
    if (!parse(firstText, first)) return RangeResult::ignore;
    std::uint64_t last = size == 0 ? 0 : size - 1;
    if (!lastText.empty()) {
        if (!parse(lastText, last)) return RangeResult::ignore;
        if (last < first) return RangeResult::ignore;
    }
    if (first >= size) return RangeResult::unsatisfiable;
    last = std::min(last, size - 1);
    range = {first, last - first + 1};
    return RangeResult::satisfiable;
}

void setHeader(HttpHeaders& headers, const std::string& name, const std::string& value) {
    for (auto& [key, existing] : headers)
        if (equalsIgnoringCase(key, name)) {
            existing = value;
            return;
        }
    headers.emplace_back(name, value);
}

void overlayHeaders(HttpHeaders& headers, const HttpHeaders& extra) {
    for (const auto& [name, value] : extra) setHeader(headers, name, value);
}

std::optional<std::string> queryParameter(std::string_view query, std::string_view name) {
    while (!query.empty()) {
        const auto amp = query.find('&');
        const std::string_view pair = query.substr(0, amp);
        const auto eq = pair.find('=');
        const auto key = percentDecode(pair.substr(0, eq), true);
        if (key && *key == name)
            return percentDecode(eq == std::string_view::npos ? std::string_view{} : pair.substr(eq + 1), true);
        if (amp == std::string_view::npos) break;
        query.remove_prefix(amp + 1);
    }
    return std::nullopt;
}

/// The query without the parameter `name`.
std::string queryWithout(std::string_view query, std::string_view name) {
    std::string out;
    while (!query.empty()) {
        const auto amp = query.find('&');
        const std::string_view pair = query.substr(0, amp);
        const auto key = percentDecode(pair.substr(0, pair.find('=')), true);
        if (!pair.empty() && !(key && *key == name)) {
            if (!out.empty()) out += '&';
            out += pair;
        }
        if (amp == std::string_view::npos) break;
        query.remove_prefix(amp + 1);
    }
    return out;
}

/// What a request resolves to before ranges and faults are applied.
struct Representation {
    int status = 200;
    std::string contentType;
    HttpHeaders headers;
    std::shared_ptr<const std::string> memory;
    std::filesystem::path file;
    std::uint64_t size = 0;
    std::string etag;
    std::time_t lastModified = 0;
};

struct MemoryFile {
    std::shared_ptr<const std::string> body;
    std::string contentType;
    HttpHeaders headers;
    int status = 200;
    std::string etag;
    std::time_t lastModified = 0;
};

struct Listing {
    std::vector<std::string> items;
    std::size_t pageSize = 1;
    std::string cursorParameter;
    std::time_t created = 0;
};

struct Connection {
    std::uint64_t id = 0;
    int fd = -1;
    std::thread thread;
    std::atomic<bool> finished{false};
};

} // namespace

std::optional<std::string> findHeader(const HttpHeaders& headers, std::string_view name) {
    for (const auto& [key, value] : headers)
        if (equalsIgnoringCase(key, name)) return value;
    return std::nullopt;
}

std::string httpDate(std::chrono::system_clock::time_point time) {
    static const std::array<const char*, 7> days{"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const std::array<const char*, 12> months{"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                    "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const std::time_t seconds = toSeconds(time);
    std::tm tm{};
    ::gmtime_r(&seconds, &tm);
    char buffer[40];
    std::snprintf(buffer, sizeof buffer, "%s, %02d %s %04d %02d:%02d:%02d GMT", days[static_cast<std::size_t>(tm.tm_wday)],
                  tm.tm_mday, months[static_cast<std::size_t>(tm.tm_mon)], tm.tm_year + 1900, tm.tm_hour, tm.tm_min,
                  tm.tm_sec);
    return buffer;
}

// ---------------------------------------------------------------------------------------------
// Faults and requests

HttpFault HttpFault::stallAfter(std::size_t bodyBytes, std::chrono::milliseconds hold) {
    HttpFault fault;
    fault.kind = Kind::stall;
    fault.byteCount = bodyBytes;
    fault.maximumHold = hold;
    return fault;
}

HttpFault HttpFault::errorStatus(int status, std::optional<std::string> retryAfter, std::string body) {
    HttpFault fault;
    fault.kind = Kind::status;
    fault.statusCode = status;
    fault.retryAfter = std::move(retryAfter);
    fault.text = std::move(body);
    return fault;
}

HttpFault HttpFault::shortBody(std::size_t bodyBytesSent) {
    HttpFault fault;
    fault.kind = Kind::shortBody;
    fault.byteCount = bodyBytesSent;
    return fault;
}

HttpFault HttpFault::changingEtag() {
    HttpFault fault;
    fault.kind = Kind::changingEtag;
    return fault;
}

HttpFault HttpFault::htmlErrorPage(std::string html) {
    HttpFault fault;
    fault.kind = Kind::htmlErrorPage;
    fault.text = html.empty() ? "<!DOCTYPE html>\n<html><head><title>Error</title></head>"
                                "<body><h1>Something went wrong</h1></body></html>\n"
                              : std::move(html);
    return fault;
}

HttpFault HttpFault::redirect(int status, std::string location) {
    HttpFault fault;
    fault.kind = Kind::redirect;
    fault.statusCode = status;
    fault.text = std::move(location);
    return fault;
}

HttpFault HttpFault::delayBeforeHeaders(std::chrono::milliseconds wait) {
    HttpFault fault;
    fault.kind = Kind::delay;
    fault.delay = wait;
    return fault;
}

HttpFault HttpFault::ignoringRange() {
    HttpFault fault;
    fault.kind = Kind::ignoreRange;
    return fault;
}

HttpFault HttpFault::drip(std::chrono::milliseconds interval) {
    HttpFault fault;
    fault.kind = Kind::drip;
    fault.dripInterval = interval;
    return fault;
}

HttpFault& HttpFault::times(int count) {
    remaining = count;
    return *this;
}

HttpFault& HttpFault::withDelay(std::chrono::milliseconds wait) {
    delay = wait;
    return *this;
}

HttpFault& HttpFault::forMethod(std::string requestMethod) {
    method = std::move(requestMethod);
    return *this;
}

HttpAnswer HttpAnswer::json(std::string text, int statusCode) {
    HttpAnswer answer;
    answer.status = statusCode;
    answer.body = std::move(text);
    return answer;
}

HttpAnswer HttpAnswer::stream(std::vector<std::string> streamedPieces, std::string type) {
    HttpAnswer answer;
    answer.contentType = std::move(type);
    answer.streamed = true;
    answer.pieces = std::move(streamedPieces);
    return answer;
}

std::string HttpAnswer::serverSentEvent(std::string_view data) { return "data: " + std::string(data) + "\n\n"; }

HttpAnswer& HttpAnswer::stallingAfterPieces(std::chrono::milliseconds hold) {
    ending = Ending::stall;
    maximumHold = hold;
    return *this;
}

HttpAnswer& HttpAnswer::cutOffAfterPieces() {
    ending = Ending::cutOff;
    return *this;
}

HttpAnswer& HttpAnswer::withDelay(std::chrono::milliseconds wait) {
    delay = wait;
    return *this;
}

std::optional<std::string> RecordedRequest::header(std::string_view name) const { return findHeader(headers, name); }

std::optional<std::string> RecordedRequest::queryValue(std::string_view name) const {
    return queryParameter(query, name);
}

// ---------------------------------------------------------------------------------------------
// Server state

struct HttpTestServer::State {
    mutable std::mutex mutex;
    mutable std::condition_variable changed;
    bool stopping = false;

    int listenFd = -1;
    int wakeFd = -1;
    std::string host; ///< as it stands in a URL
    std::uint16_t port = 0;
    std::thread acceptThread;

    std::map<std::string, MemoryFile> files;
    std::vector<std::pair<std::filesystem::path, std::string>> folders;
    std::map<std::string, HttpHeaders> extraHeaders;
    std::map<std::string, Listing> listings;
    std::map<std::string, std::vector<HttpFault>> faults;
    std::map<std::string, std::list<HttpAnswer>> answers;
    std::map<std::string, HttpHandler> handlers;
    std::map<std::string, std::uint64_t> etagGenerations;

    std::vector<RecordedRequest> log;
    std::list<Connection> connections;
    std::uint64_t acceptedConnections = 0;
    std::size_t stalled = 0;
    std::uint64_t releaseGeneration = 0;

    // -- connection I/O (no lock held) ---------------------------------------------------------

    /// Waits for `events` on `fd`; false when the server stops or the time-out passes.
    bool waitFor(int fd, short events, int timeoutMs) const {
        pollfd fds[2] = {{fd, events, 0}, {wakeFd, POLLIN, 0}};
        for (;;) {
            const int ready = ::poll(fds, 2, timeoutMs);
            if (ready < 0 && errno == EINTR) continue;
            if (ready <= 0 || (fds[1].revents & POLLIN)) return false;
            return (fds[0].revents & (events | POLLHUP | POLLERR)) != 0;
        }
    }

    bool sendAll(int fd, const char* data, std::size_t size) const {
        while (size > 0) {
            if (!waitFor(fd, POLLOUT, kIdleTimeoutMs)) return false;
            const ssize_t sent = ::send(fd, data, size, MSG_NOSIGNAL | MSG_DONTWAIT);
            if (sent < 0) {
                if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) continue;
                return false;
            }
            data += sent;
            size -= static_cast<std::size_t>(sent);
        }
        return true;
    }

    /// Sends `length` bytes of the body from `offset`.
    bool sendBody(int fd, const Representation& body, std::uint64_t offset, std::uint64_t length) const {
        if (length == 0) return true;
        if (body.memory) return sendAll(fd, body.memory->data() + offset, static_cast<std::size_t>(length));
        const int file = ::open(body.file.c_str(), O_RDONLY | O_CLOEXEC);
        if (file < 0) return false;
        std::vector<char> chunk(kChunkBytes);
        bool ok = true;
        while (ok && length > 0) {
            const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(length, chunk.size()));
            const ssize_t got = ::pread(file, chunk.data(), want, static_cast<off_t>(offset));
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) {
                ok = false;
                break;
            }
            ok = sendAll(fd, chunk.data(), static_cast<std::size_t>(got));
            offset += static_cast<std::uint64_t>(got);
            length -= static_cast<std::uint64_t>(got);
        }
        ::close(file);
        return ok;
    }

    /// Sleeps unless the server stops first; false when it stops.
    bool pause(std::chrono::milliseconds duration) {
        std::unique_lock lock(mutex);
        return !changed.wait_for(lock, duration, [&] { return stopping; });
    }

    bool peerClosed(int fd) const {
        pollfd probe{fd, POLLIN | POLLRDHUP, 0};
        if (::poll(&probe, 1, 0) <= 0) return false;
        if (probe.revents & (POLLRDHUP | POLLHUP | POLLERR)) return true;
        char byte;
        return ::recv(fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT) == 0;
    }

    /// Holds a stalled connection. True when released (the rest of the body follows), false when
    /// the hold ran out, the client went away or the server stops.
    bool stall(int fd, std::chrono::milliseconds maximumHold) {
        std::unique_lock lock(mutex);
        const auto generation = releaseGeneration;
        const auto deadline = Clock::now() + maximumHold;
        ++stalled;
        changed.notify_all();
        bool released = false;
        while (!stopping && Clock::now() < deadline) {
            if (releaseGeneration != generation) {
                released = true;
                break;
            }
            lock.unlock();
            const bool gone = peerClosed(fd);
            lock.lock();
            if (gone) break;
            changed.wait_for(lock, std::chrono::milliseconds(20));
        }
        --stalled;
        changed.notify_all();
        return released;
    }

    // -- request handling ----------------------------------------------------------------------

    std::optional<HttpFault> takeFault(const std::string& path, const std::string& method) {
        std::lock_guard lock(mutex);
        const auto it = faults.find(path);
        if (it == faults.end()) return std::nullopt;
        auto& list = it->second;
        for (auto fault = list.begin(); fault != list.end(); ++fault) {
            if ((fault->remaining && *fault->remaining <= 0) || (fault->method && *fault->method != method)) continue;
            HttpFault taken = *fault;
            if (fault->remaining && --*fault->remaining <= 0) list.erase(fault);
            return taken;
        }
        return std::nullopt;
    }

    /// Finds what `path` names. Called with the lock held.
    std::optional<Representation> resolve(const std::string& path, const std::string& query) {
        if (const auto listing = listings.find(path); listing != listings.end()) return listingPage(path, query, listing->second);
        if (const auto file = files.find(path); file != files.end()) {
            Representation r;
            r.status = file->second.status;
            r.contentType = file->second.contentType;
            r.headers = file->second.headers;
            r.memory = file->second.body;
            r.size = r.memory->size();
            r.etag = file->second.etag;
            r.lastModified = file->second.lastModified;
            return r;
        }
        for (const auto& [folder, prefix] : folders) {
            if (path.compare(0, prefix.size(), prefix) != 0) continue;
            const std::string relative = path.substr(prefix.size());
            std::filesystem::path resolved = folder;
            bool safe = !relative.empty();
            std::size_t start = 0;
            while (safe && start <= relative.size()) {
                const auto slash = relative.find('/', start);
                const std::string segment =
                    relative.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
                if (segment.empty() || segment == "." || segment == ".." ||
                    segment.find('\0') != std::string::npos)
                    safe = false;
                resolved /= segment;
                if (slash == std::string::npos) break;
                start = slash + 1;
            }
            struct stat info {};
            if (!safe || ::stat(resolved.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) continue;
            Representation r;
            r.contentType = "application/octet-stream";
            r.file = resolved;
            r.size = static_cast<std::uint64_t>(info.st_size);
            const std::uint64_t nanos = static_cast<std::uint64_t>(info.st_mtim.tv_sec) * 1000000000ULL +
                                        static_cast<std::uint64_t>(info.st_mtim.tv_nsec);
            r.etag = "\"" + hex64(r.size ^ (static_cast<std::uint64_t>(info.st_ino) << 32)) + "-" + hex64(nanos) + "\"";
            r.lastModified = info.st_mtim.tv_sec;
            return r;
        }
        return std::nullopt;
    }

    std::optional<Representation> listingPage(const std::string& path, const std::string& query, const Listing& listing) {
        std::size_t page = 0;
        if (const auto cursor = queryParameter(query, listing.cursorParameter)) {
            bool valid = cursor->size() > 1 && cursor->front() == 'p' && cursor->size() < 12;
            for (std::size_t i = 1; valid && i < cursor->size(); ++i) valid = (*cursor)[i] >= '0' && (*cursor)[i] <= '9';
            if (valid) page = std::stoul(cursor->substr(1));
            const std::size_t pages = std::max<std::size_t>(1, (listing.items.size() + listing.pageSize - 1) / listing.pageSize);
            if (!valid || page >= pages) {
                Representation r;
                r.status = 400;
                r.contentType = "application/json";
                r.memory = std::make_shared<const std::string>("{\"error\":\"Invalid cursor\"}");
                r.size = r.memory->size();
                return r;
            }
        }
        const std::size_t begin = page * listing.pageSize;
        const std::size_t end = std::min(listing.items.size(), begin + listing.pageSize);
        std::string body = "[";
        for (std::size_t i = begin; i < end; ++i) {
            if (i > begin) body += ',';
            body += listing.items[i];
        }
        body += "]";
        Representation r;
        r.contentType = "application/json";
        if (end < listing.items.size()) {
            std::string nextQuery = queryWithout(query, listing.cursorParameter);
            if (!nextQuery.empty()) nextQuery += '&';
            nextQuery += listing.cursorParameter + "=p" + std::to_string(page + 1);
            r.headers.emplace_back("Link", "<http://127.0.0.1:" + std::to_string(port) + percentEncodePath(path) +
                                               "?" + nextQuery + ">; rel=\"next\"");
        }
        r.etag = "\"" + hex64(fnv1a(body)) + "\"";
        r.lastModified = listing.created;
        r.memory = std::make_shared<const std::string>(std::move(body));
        r.size = r.memory->size();
        return r;
    }

    std::size_t record(RecordedRequest request) {
        std::lock_guard lock(mutex);
        log.push_back(std::move(request));
        return log.size() - 1;
    }

    void recordStatus(std::size_t index, std::uint64_t connection, int status) {
        std::lock_guard lock(mutex);
        // clearRequests() may have emptied the log meanwhile.
        if (index < log.size() && log[index].connection == connection && log[index].status == 0)
            log[index].status = status;
        changed.notify_all();
    }

    /// Appends what arrives next to `buffer`; false when the client closed or went idle, or the
    /// server stops.
    bool receiveMore(int fd, std::string& buffer) const {
        for (;;) {
            if (!waitFor(fd, POLLIN, kIdleTimeoutMs)) return false;
            char chunk[8192];
            const ssize_t got = ::recv(fd, chunk, sizeof chunk, MSG_DONTWAIT);
            if (got < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) continue;
            if (got <= 0) return false;
            buffer.append(chunk, static_cast<std::size_t>(got));
            return true;
        }
    }

    /// Serves one connection until it closes. Bounded by the request and size limits.
    void serve(Connection& connection) {
        const int fd = connection.fd;
        std::string buffer;
        for (std::size_t served = 0; served < kMaxRequestsPerConnection; ++served) {
            // Read the head of the next request.
            std::size_t headEnd;
            while ((headEnd = buffer.find("\r\n\r\n")) == std::string::npos) {
                if (buffer.size() > kMaxHeaderBytes) {
                    sendSimple(fd, 431, "Request header too large\n", true);
                    return;
                }
                if (!receiveMore(fd, buffer)) return;
            }
            if (headEnd > kMaxHeaderBytes) {
                sendSimple(fd, 431, "Request header too large\n", true);
                return;
            }
            const std::string head = buffer.substr(0, headEnd);
            buffer.erase(0, headEnd + 4);

            RecordedRequest request;
            request.connection = connection.id;
            request.time = std::chrono::system_clock::now();
            std::string version;
            if (!parseHead(head, request, version)) {
                sendSimple(fd, 400, "Bad request\n", true);
                return;
            }
            // A body is read within limits and kept with the request.
            if (findHeader(request.headers, "Transfer-Encoding")) {
                sendSimple(fd, 501, "Transfer-Encoding is not supported\n", true);
                return;
            }
            if (const auto length = findHeader(request.headers, "Content-Length")) {
                const bool digits = !length->empty() && length->size() <= 18 &&
                                    std::all_of(length->begin(), length->end(), [](char c) { return c >= '0' && c <= '9'; });
                if (!digits) {
                    sendSimple(fd, 400, "Bad Content-Length\n", true);
                    return;
                }
                const std::size_t bodyLength = std::stoull(*length);
                if (bodyLength > kMaxRequestBodyBytes) {
                    sendSimple(fd, 413, "Request body too large\n", true);
                    return;
                }
                while (buffer.size() < bodyLength)
                    if (!receiveMore(fd, buffer)) return;
                request.body = buffer.substr(0, bodyLength);
                buffer.erase(0, bodyLength);
            }

            const auto connectionHeader = findHeader(request.headers, "Connection");
            bool close = version == "HTTP/1.0"
                             ? !(connectionHeader && equalsIgnoringCase(trim(*connectionHeader), "keep-alive"))
                             : (connectionHeader && equalsIgnoringCase(trim(*connectionHeader), "close"));
            if (served + 1 == kMaxRequestsPerConnection) close = true;

            const std::size_t index = record(request);
            if (!respond(fd, request, index, close) || close) return;
        }
    }

    static bool parseHead(const std::string& head, RecordedRequest& request, std::string& version) {
        std::size_t lineEnd = head.find("\r\n");
        const std::string requestLine = head.substr(0, lineEnd);
        const auto firstSpace = requestLine.find(' ');
        const auto lastSpace = requestLine.rfind(' ');
        if (firstSpace == std::string::npos || lastSpace == firstSpace) return false;
        request.method = requestLine.substr(0, firstSpace);
        request.target = requestLine.substr(firstSpace + 1, lastSpace - firstSpace - 1);
        version = requestLine.substr(lastSpace + 1);
        if (version != "HTTP/1.1" && version != "HTTP/1.0") return false;
        std::string target = request.target;
        if (target.rfind("http://", 0) == 0) {
            const auto slash = target.find('/', 7);
            target = slash == std::string::npos ? "/" : target.substr(slash);
        }
        if (target.empty() || target.front() != '/') return false;
        const auto question = target.find('?');
        const auto path = percentDecode(target.substr(0, question), false);
        if (!path || path->find('\0') != std::string::npos) return false;
        request.path = *path;
        if (question != std::string::npos) request.query = target.substr(question + 1);
        while (lineEnd != std::string::npos) {
            const std::size_t start = lineEnd + 2;
            lineEnd = head.find("\r\n", start);
            const std::string line = head.substr(start, lineEnd == std::string::npos ? std::string::npos : lineEnd - start);
            if (line.empty()) continue;
            if (line.front() == ' ' || line.front() == '\t') return false;  // obsolete line folding
            const auto colon = line.find(':');
            if (colon == std::string::npos || colon == 0) return false;
            request.headers.emplace_back(line.substr(0, colon), std::string(trim(std::string_view(line).substr(colon + 1))));
        }
        return true;
    }

    bool sendHead(int fd, int status, const HttpHeaders& headers, bool close) const {
        std::string head = "HTTP/1.1 " + std::to_string(status) + " " + reasonPhrase(status) + "\r\n";
        for (const auto& [name, value] : headers) head += name + ": " + value + "\r\n";
        if (close) head += "Connection: close\r\n";
        head += "\r\n";
        return sendAll(fd, head.data(), head.size());
    }

    void sendSimple(int fd, int status, const std::string& body, bool close) const {
        HttpHeaders headers{{"Date", httpDate(std::chrono::system_clock::now())},
                            {"Content-Type", "text/plain; charset=utf-8"},
                            {"Content-Length", std::to_string(body.size())}};
        if (sendHead(fd, status, headers, close)) sendAll(fd, body.data(), body.size());
    }

    /// Answers one request. False when the connection must close.
    bool respond(int fd, const RecordedRequest& request, std::size_t index, bool close) {
        const bool head = request.method == "HEAD";
        HttpHeaders headers{{"Date", httpDate(std::chrono::system_clock::now())}, {"Server", "VellacordTestServer"}};
        auto finish = [&](int status, HttpHeaders& answerHeaders, const std::string& body) {
            {
                std::lock_guard lock(mutex);
                if (const auto extra = extraHeaders.find(request.path); extra != extraHeaders.end())
                    overlayHeaders(answerHeaders, extra->second);
            }
            setHeader(answerHeaders, "Content-Length", std::to_string(body.size()));
            recordStatus(index, request.connection, status);
            if (!sendHead(fd, status, answerHeaders, close)) return false;
            return head || sendAll(fd, body.data(), body.size());
        };

        const std::optional<HttpFault> fault = takeFault(request.path, request.method);
        if (fault && fault->delay.count() > 0 && !pause(fault->delay)) return false;
        if (fault) {
            switch (fault->kind) {
            case HttpFault::Kind::status:
                if (fault->retryAfter) headers.emplace_back("Retry-After", *fault->retryAfter);
                headers.emplace_back("Content-Type", "text/plain; charset=utf-8");
                return finish(fault->statusCode, headers, fault->text);
            case HttpFault::Kind::htmlErrorPage:
                headers.emplace_back("Content-Type", "text/html; charset=utf-8");
                return finish(200, headers, fault->text);
            case HttpFault::Kind::redirect:
                headers.emplace_back("Location", fault->text);
                headers.emplace_back("Content-Type", "text/plain; charset=utf-8");
                return finish(fault->statusCode, headers, "Redirecting to " + fault->text + "\n");
            default: break;
            }
        }

        if (request.method != "GET" && !head) {
            if (auto answer = takeAnswer(request)) return sendAnswer(fd, *answer, headers, index, request, close);
            headers.emplace_back("Allow", "GET, HEAD");
            headers.emplace_back("Content-Type", "text/plain; charset=utf-8");
            return finish(405, headers, "Method not allowed\n");
        }

        std::optional<Representation> found;
        std::uint64_t generation = 0;
        {
            std::lock_guard lock(mutex);
            found = resolve(request.path, request.query);
            if (fault && fault->kind == HttpFault::Kind::changingEtag) generation = ++etagGenerations[request.path];
        }
        if (!found) {
            if (auto answer = head ? std::nullopt : takeAnswer(request)) return sendAnswer(fd, *answer, headers, index, request, close);
            headers.emplace_back("Content-Type", "text/plain; charset=utf-8");
            return finish(404, headers, "Not found\n");
        }
        Representation& r = *found;

        if (!r.etag.empty()) {
            headers.emplace_back("ETag", r.etag);
            headers.emplace_back("Last-Modified", httpDate(std::chrono::system_clock::from_time_t(r.lastModified)));
        }
        headers.emplace_back("Content-Type", r.contentType);
        if (r.status == 200) headers.emplace_back("Accept-Ranges", "bytes");
        overlayHeaders(headers, r.headers);
        {
            std::lock_guard lock(mutex);
            if (const auto more = extraHeaders.find(request.path); more != extraHeaders.end())
                overlayHeaders(headers, more->second);
        }
        // The changed ETag is derived from the one the answer would carry, custom ones included.
        if (const auto etag = findHeader(headers, "ETag"); generation > 0 && etag && etag->size() >= 2 && etag->back() == '"')
            setHeader(headers, "ETag", etag->substr(0, etag->size() - 1) + "-v" + std::to_string(generation) + "\"");

        int status = r.status;
        std::uint64_t offset = 0, length = r.size;
        const auto rangeHeader = request.header("Range");
        const bool rangesIgnored = fault && fault->kind == HttpFault::Kind::ignoreRange;
        if (status == 200 && rangeHeader && !rangesIgnored && ifRangeHolds(request, headers)) {
            ByteRange range;
            switch (parseRange(*rangeHeader, r.size, range)) {
            case RangeResult::ignore: break;
            case RangeResult::satisfiable:
                status = 206;
                offset = range.first;
                length = range.length;
                headers.emplace_back("Content-Range", "bytes " + std::to_string(range.first) + "-" +
                                                          std::to_string(range.first + range.length - 1) + "/" +
                                                          std::to_string(r.size));
                break;
            case RangeResult::unsatisfiable: {
                HttpHeaders refusal{headers.front()};
                refusal.emplace_back("Content-Range", "bytes */" + std::to_string(r.size));
                refusal.emplace_back("Content-Type", "text/plain; charset=utf-8");
                if (const auto etag = findHeader(headers, "ETag")) refusal.emplace_back("ETag", *etag);
                return finish(416, refusal, "Range not satisfiable\n");
            }
            }
        }

        setHeader(headers, "Content-Length", std::to_string(length));
        recordStatus(index, request.connection, status);
        if (!sendHead(fd, status, headers, close)) return false;
        if (head) {
            if (fault && fault->kind == HttpFault::Kind::stall) return stall(fd, fault->maximumHold);
            return true;
        }
        if (fault && fault->kind == HttpFault::Kind::stall) {
            const std::uint64_t before = std::min<std::uint64_t>(fault->byteCount, length);
            if (!sendBody(fd, r, offset, before)) return false;
            if (!stall(fd, fault->maximumHold)) return false;
            return sendBody(fd, r, offset + before, length - before);
        }
        if (fault && fault->kind == HttpFault::Kind::drip) {
            for (std::uint64_t sent = 0; sent < length; ++sent) {
                if (!pause(fault->dripInterval) || peerClosed(fd)) return false;
                if (!sendBody(fd, r, offset + sent, 1)) return false;
            }
            return true;
        }
        if (fault && fault->kind == HttpFault::Kind::shortBody) {
            sendBody(fd, r, offset, std::min<std::uint64_t>(fault->byteCount, length));
            return false;
        }
        return sendBody(fd, r, offset, length);
    }

    /// The next scripted answer for the request's path, else its handler's answer.
    std::optional<HttpAnswer> takeAnswer(const RecordedRequest& request) {
        HttpHandler handler;
        {
            std::lock_guard lock(mutex);
            if (const auto it = answers.find(request.path); it != answers.end() && !it->second.empty()) {
                HttpAnswer answer = std::move(it->second.front());
                it->second.pop_front();
                return answer;
            }
            if (const auto it = handlers.find(request.path); it != handlers.end()) handler = it->second;
        }
        if (!handler) return std::nullopt;
        try {
            return handler(request);
        } catch (const std::exception& error) {
            // A failing handler answers 500 with its message rather than ending the process.
            HttpAnswer failure = HttpAnswer::json(error.what(), 500);
            failure.contentType = "text/plain; charset=utf-8";
            return failure;
        }
    }

    /// Sends a scripted answer. False when the connection must close.
    bool sendAnswer(int fd, const HttpAnswer& answer, HttpHeaders& headers, std::size_t index,
                    const RecordedRequest& request, bool close) {
        if (answer.delay.count() > 0 && !pause(answer.delay)) return false;
        headers.emplace_back("Content-Type", answer.contentType);
        overlayHeaders(headers, answer.headers);
        {
            std::lock_guard lock(mutex);
            if (const auto extra = extraHeaders.find(request.path); extra != extraHeaders.end())
                overlayHeaders(headers, extra->second);
        }
        if (!answer.streamed) {
            setHeader(headers, "Content-Length", std::to_string(answer.body.size()));
            recordStatus(index, request.connection, answer.status);
            return sendHead(fd, answer.status, headers, close) && sendAll(fd, answer.body.data(), answer.body.size());
        }
        setHeader(headers, "Transfer-Encoding", "chunked");
        recordStatus(index, request.connection, answer.status);
        if (!sendHead(fd, answer.status, headers, close)) return false;
        for (const auto& piece : answer.pieces) {
            if (piece.empty()) continue; // an empty chunk would end the body
            char size[32];
            std::snprintf(size, sizeof size, "%zx\r\n", piece.size());
            const std::string chunk = size + piece + "\r\n";
            if (!sendAll(fd, chunk.data(), chunk.size())) return false;
        }
        switch (answer.ending) {
        case HttpAnswer::Ending::complete: break;
        case HttpAnswer::Ending::cutOff: return false;
        case HttpAnswer::Ending::stall:
            if (!stall(fd, answer.maximumHold)) return false;
            break;
        }
        static constexpr std::string_view lastChunk = "0\r\n\r\n";
        return sendAll(fd, lastChunk.data(), lastChunk.size());
    }

    /// True when the request has no If-Range or its validator matches the answer's.
    static bool ifRangeHolds(const RecordedRequest& request, const HttpHeaders& answer) {
        const auto ifRange = request.header("If-Range");
        if (!ifRange) return true;
        const std::string_view validator = trim(*ifRange);
        if (!validator.empty() && (validator.front() == '"' || validator.rfind("W/", 0) == 0)) {
            const auto etag = findHeader(answer, "ETag");
            // Weak validators never match for ranges.
            return etag && validator.front() == '"' && validator == trim(*etag) && etag->rfind("W/", 0) != 0;
        }
        const auto lastModified = findHeader(answer, "Last-Modified");
        const auto requested = parseHttpDate(validator);
        const auto actual = lastModified ? parseHttpDate(*lastModified) : std::nullopt;
        return requested && actual && *requested == *actual;
    }

    /// Ends the sending side and drops what the client still sends for a moment, so an error
    /// answer is not lost to a reset when the client's request was left unread.
    void lingeringClose(int fd) const {
        ::shutdown(fd, SHUT_WR);
        std::size_t dropped = 0;
        char chunk[8192];
        while (dropped < kMaxRequestBodyBytes && waitFor(fd, POLLIN, 100)) {
            const ssize_t got = ::recv(fd, chunk, sizeof chunk, MSG_DONTWAIT);
            if (got < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) continue;
            if (got <= 0) break;
            dropped += static_cast<std::size_t>(got);
        }
    }

    // -- accepting -----------------------------------------------------------------------------

    void reapFinished() {
        std::list<Connection> done;
        {
            std::lock_guard lock(mutex);
            for (auto it = connections.begin(); it != connections.end();) {
                const auto next = std::next(it);
                if (it->finished.load()) done.splice(done.end(), connections, it);
                it = next;
            }
        }
        for (auto& connection : done) connection.thread.join();
    }

    void acceptLoop() {
        for (;;) {
            pollfd fds[2] = {{listenFd, POLLIN, 0}, {wakeFd, POLLIN, 0}};
            const int ready = ::poll(fds, 2, 200);
            if (ready < 0 && errno != EINTR) return;
            if (fds[1].revents & POLLIN) return;
            reapFinished();
            if (ready <= 0 || !(fds[0].revents & POLLIN)) continue;
            const int fd = ::accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) continue;
            const int one = 1;
            ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
            std::lock_guard lock(mutex);
            if (stopping || connections.size() >= kMaxOpenConnections) {
                ::close(fd);
                continue;
            }
            auto& connection = connections.emplace_back();
            connection.id = ++acceptedConnections;
            connection.fd = fd;
            connection.thread = std::thread([this, &connection] {
                serve(connection);
                lingeringClose(connection.fd);
                std::lock_guard guard(mutex);
                ::close(connection.fd);
                connection.fd = -1;
                connection.finished = true;
                changed.notify_all();
            });
        }
    }
};

// ---------------------------------------------------------------------------------------------
// Server

HttpTestServer::HttpTestServer(Loopback loopback) : state_(std::make_unique<State>()) {
    State& s = *state_;
    const bool ipv6 = loopback == Loopback::ipv6;
    s.host = ipv6 ? "[::1]" : "127.0.0.1";
    s.wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    s.listenFd = ::socket(ipv6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (s.wakeFd < 0 || s.listenFd < 0) {
        const std::string reason = std::strerror(errno);
        if (s.wakeFd >= 0) ::close(s.wakeFd);
        if (s.listenFd >= 0) ::close(s.listenFd);
        throw std::runtime_error("HttpTestServer: could not create a socket: " + reason);
    }
    sockaddr_storage address{};
    socklen_t length = 0;
    if (ipv6) {
        auto& inet6 = reinterpret_cast<sockaddr_in6&>(address);
        inet6.sin6_family = AF_INET6;
        inet6.sin6_addr = in6addr_loopback;
        length = sizeof inet6;
    } else {
        auto& inet = reinterpret_cast<sockaddr_in&>(address);
        inet.sin_family = AF_INET;
        inet.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        length = sizeof inet;
    }
    if (::bind(s.listenFd, reinterpret_cast<sockaddr*>(&address), length) != 0 || ::listen(s.listenFd, 128) != 0 ||
        ::getsockname(s.listenFd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        const std::string reason = std::strerror(errno);
        ::close(s.wakeFd);
        ::close(s.listenFd);
        throw std::runtime_error("HttpTestServer: could not listen on " + s.host + ": " + reason);
    }
    s.port = ntohs(ipv6 ? reinterpret_cast<sockaddr_in6&>(address).sin6_port
                        : reinterpret_cast<sockaddr_in&>(address).sin_port);
    s.acceptThread = std::thread([&s] { s.acceptLoop(); });
}

HttpTestServer::~HttpTestServer() {
    State& s = *state_;
    {
        std::lock_guard lock(s.mutex);
        s.stopping = true;
        for (auto& connection : s.connections)
            if (connection.fd >= 0) ::shutdown(connection.fd, SHUT_RDWR);
    }
    const std::uint64_t one = 1;
    [[maybe_unused]] const auto written = ::write(s.wakeFd, &one, sizeof one);
    s.changed.notify_all();
    s.acceptThread.join();
    // No new connection can start now; every running one sees the wake-up and ends.
    for (auto& connection : s.connections) connection.thread.join();
    ::close(s.listenFd);
    ::close(s.wakeFd);
}

std::uint16_t HttpTestServer::port() const { return state_->port; }

std::string HttpTestServer::baseUrl() const { return "http://" + state_->host + ":" + std::to_string(state_->port); }

std::string HttpTestServer::url(std::string_view path) const { return baseUrl() + percentEncodePath(path); }

namespace {

void requirePath(const std::string& path) {
    if (path.empty() || path.front() != '/')
        throw std::invalid_argument("HttpTestServer: paths begin with \"/\", not \"" + path + "\"");
}

} // namespace

void HttpTestServer::setFile(const std::string& path, HttpResource resource) {
    requirePath(path);
    MemoryFile file;
    file.etag = "\"" + hex64(fnv1a(resource.body)) + "\"";
    file.body = std::make_shared<const std::string>(std::move(resource.body));
    file.contentType = std::move(resource.contentType);
    file.headers = std::move(resource.headers);
    file.status = resource.status;
    file.lastModified = toSeconds(resource.lastModified.value_or(std::chrono::system_clock::now()));
    std::lock_guard lock(state_->mutex);
    state_->files[path] = std::move(file);
}

void HttpTestServer::setFile(const std::string& path, std::string body, std::string contentType) {
    HttpResource resource;
    resource.body = std::move(body);
    resource.contentType = std::move(contentType);
    setFile(path, std::move(resource));
}

void HttpTestServer::removeFile(const std::string& path) {
    std::lock_guard lock(state_->mutex);
    state_->files.erase(path);
    state_->listings.erase(path);
}

void HttpTestServer::serveDirectory(const std::filesystem::path& folder, const std::string& urlPrefix) {
    std::string prefix = urlPrefix.empty() || urlPrefix.front() != '/' ? "/" + urlPrefix : urlPrefix;
    if (prefix.back() != '/') prefix += '/';
    std::lock_guard lock(state_->mutex);
    state_->folders.emplace_back(folder, prefix);
}

void HttpTestServer::setHeaders(const std::string& path, HttpHeaders headers) {
    requirePath(path);
    std::lock_guard lock(state_->mutex);
    state_->extraHeaders[path] = std::move(headers);
}

void HttpTestServer::setPagedJsonListing(const std::string& path, std::vector<std::string> items, std::size_t pageSize,
                                         const std::string& cursorParameter) {
    requirePath(path);
    if (pageSize == 0) throw std::invalid_argument("HttpTestServer: a listing needs a page size of at least 1");
    Listing listing;
    listing.items = std::move(items);
    listing.pageSize = pageSize;
    listing.cursorParameter = cursorParameter;
    listing.created = toSeconds(std::chrono::system_clock::now());
    std::lock_guard lock(state_->mutex);
    state_->listings[path] = std::move(listing);
}

void HttpTestServer::addFault(const std::string& path, HttpFault fault) {
    requirePath(path);
    std::lock_guard lock(state_->mutex);
    state_->faults[path].push_back(std::move(fault));
}

void HttpTestServer::addAnswer(const std::string& path, HttpAnswer answer) {
    requirePath(path);
    std::lock_guard lock(state_->mutex);
    state_->answers[path].push_back(std::move(answer));
}

void HttpTestServer::setHandler(const std::string& path, HttpHandler handler) {
    requirePath(path);
    std::lock_guard lock(state_->mutex);
    state_->handlers[path] = std::move(handler);
}

void HttpTestServer::clearFaults() {
    std::lock_guard lock(state_->mutex);
    state_->faults.clear();
}

void HttpTestServer::releaseStalls() {
    std::lock_guard lock(state_->mutex);
    ++state_->releaseGeneration;
    state_->changed.notify_all();
}

std::size_t HttpTestServer::stalledConnectionCount() const {
    std::lock_guard lock(state_->mutex);
    return state_->stalled;
}

bool HttpTestServer::waitForStalledConnections(std::size_t count, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(state_->mutex);
    return state_->changed.wait_for(lock, timeout, [&] { return state_->stalled >= count; });
}

std::vector<RecordedRequest> HttpTestServer::requests() const {
    std::lock_guard lock(state_->mutex);
    return state_->log;
}

std::vector<RecordedRequest> HttpTestServer::requestsFor(std::string_view path) const {
    std::lock_guard lock(state_->mutex);
    std::vector<RecordedRequest> matching;
    for (const auto& request : state_->log)
        if (request.path == path) matching.push_back(request);
    return matching;
}

std::size_t HttpTestServer::requestCount(std::string_view path) const {
    std::lock_guard lock(state_->mutex);
    return static_cast<std::size_t>(std::count_if(state_->log.begin(), state_->log.end(),
                                                  [&](const RecordedRequest& r) { return r.path == path; }));
}

void HttpTestServer::clearRequests() {
    std::lock_guard lock(state_->mutex);
    state_->log.clear();
}

bool HttpTestServer::waitForRequests(std::string_view path, std::size_t count, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(state_->mutex);
    return state_->changed.wait_for(lock, timeout, [&] {
        return static_cast<std::size_t>(std::count_if(state_->log.begin(), state_->log.end(), [&](const RecordedRequest& r) {
                   return r.path == path && r.status != 0;
               })) >= count;
    });
}

std::size_t HttpTestServer::connectionCount() const {
    std::lock_guard lock(state_->mutex);
    return static_cast<std::size_t>(state_->acceptedConnections);
}

std::size_t HttpTestServer::openConnectionCount() const {
    std::lock_guard lock(state_->mutex);
    return static_cast<std::size_t>(std::count_if(state_->connections.begin(), state_->connections.end(),
                                                  [](const Connection& c) { return c.fd >= 0; }));
}

} // namespace testsupport
