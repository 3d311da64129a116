#pragma once
// A small HTTP/1.1 server on 127.0.0.1 for tests of download, resume and listing code.
//
// It serves files held in memory and/or an on-disk folder (GET and HEAD, single byte ranges,
// ETag and Last-Modified validators, If-Range), JSON listings paged with `Link: <…>; rel="next"`,
// custom headers per path, and scripted faults per path (stalls, drips, error statuses, short bodies,
// changing ETags, HTML error pages, redirects, delays, ranges ignored). Every request is recorded for assertions.
// POST (and any method other than GET and HEAD) is answered by scripted answers or a handler per
// path: whole JSON bodies, or bodies streamed piece by piece in chunks (server-sent events) that
// may end normally, stall until the client goes away, or be cut off; without one it gets 405.
// The server listens on an ephemeral port from construction until destruction; the destructor
// closes every connection, stalled ones included, and joins every thread.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace testsupport {

/// Header fields in the order they were written; names compare without regard to case.
using HttpHeaders = std::vector<std::pair<std::string, std::string>>;

/// The first value of the header `name` (any case), if present.
std::optional<std::string> findHeader(const HttpHeaders& headers, std::string_view name);

/// Formats a time as an HTTP date ("Sun, 06 Nov 1994 08:49:37 GMT"), to the second.
std::string httpDate(std::chrono::system_clock::time_point time);

/// An in-memory file. Its ETag is derived from the body, so replacing the body changes it.
struct HttpResource {
    std::string body;
    std::string contentType = "application/octet-stream";
    /// Extra headers. One named like an automatic header (ETag, Last-Modified, Content-Type …)
    /// replaces it; the replaced ETag is then the one If-Range is compared with.
    HttpHeaders headers;
    /// Anything but 200 is answered as is, without range handling (e.g. a 401 with a JSON body).
    int status = 200;
    /// Default: the moment the resource was registered.
    std::optional<std::chrono::system_clock::time_point> lastModified;

    bool operator==(const HttpResource&) const = default;
};

/// A scripted misbehaviour for one path. Faults registered for a path form a sequence: each
/// request takes the first fault that still applies, and a fault limited with `times(n)` clears
/// after n requests, so "fail twice, then succeed" is two lines.
struct HttpFault {
    enum class Kind {
        stall,          ///< send `byteCount` body bytes, then hold the connection open
        status,         ///< answer `statusCode` (5xx, 429 …) with optional Retry-After and body `text`
        shortBody,      ///< announce the full Content-Length, send `byteCount` bytes, close
        changingEtag,   ///< every request sees a new ETag, as if the file changed on the server
        htmlErrorPage,  ///< a 200 text/html page (`text`) in place of the file
        redirect,       ///< `statusCode` (301/302/307 …) with Location `text`
        delay,          ///< only the delay below
        ignoreRange,    ///< a ranged request answered 200 with the whole body, as if Range were unknown
        drip            ///< the body sent one byte per `dripInterval`, until it ends or the client leaves
    };

    Kind kind = Kind::delay;
    std::size_t byteCount = 0;
    int statusCode = 0;
    std::optional<std::string> retryAfter;
    std::string text;
    /// Wait before the answer's headers are sent (any kind).
    std::chrono::milliseconds delay{0};
    /// Stall only: the longest hold; after it (or when the client goes away) the connection closes.
    /// `HttpTestServer::releaseStalls()` ends the hold early and sends the rest of the body.
    std::chrono::milliseconds maximumHold{30000};
    /// Drip only: the wait before each byte of the body.
    std::chrono::milliseconds dripInterval{0};
    /// Requests the fault still applies to; nullopt: every request.
    std::optional<int> remaining;
    /// Only requests with this method ("GET", "HEAD") meet the fault; nullopt: any method.
    std::optional<std::string> method;

    static HttpFault stallAfter(std::size_t bodyBytes,
                                std::chrono::milliseconds maximumHold = std::chrono::seconds(30));
    static HttpFault errorStatus(int status, std::optional<std::string> retryAfter = std::nullopt,
                                 std::string body = {});
    static HttpFault shortBody(std::size_t bodyBytesSent);
    static HttpFault changingEtag();
    static HttpFault htmlErrorPage(std::string html = {});
    static HttpFault redirect(int status, std::string location);
    static HttpFault delayBeforeHeaders(std::chrono::milliseconds delay);
    static HttpFault ignoringRange();
    /// A server that never quite stalls: each byte comes after `interval`, so a time-out without
    /// data never fires. Ends when the body is sent, the client leaves or the server stops.
    static HttpFault drip(std::chrono::milliseconds interval);

    /// Limits the fault to the next `count` requests for its path.
    HttpFault& times(int count);
    /// Adds a wait before the headers to any fault.
    HttpFault& withDelay(std::chrono::milliseconds wait);
    /// Limits the fault to requests with `requestMethod`; the others pass it by without using it up.
    HttpFault& forMethod(std::string requestMethod);

    bool operator==(const HttpFault&) const = default;
};

/// One request as the server read it.
struct RecordedRequest {
    std::uint64_t connection = 0;  ///< ordinal of the TCP connection it came on (1, 2, …)
    std::string method;
    std::string target;            ///< the request target as sent
    std::string path;              ///< percent-decoded path, without the query
    std::string query;             ///< raw query, without "?"
    HttpHeaders headers;
    std::chrono::system_clock::time_point time;
    int status = 0;                ///< status of the answer, 0 when none was sent

    /// The request body as received (empty for none).
    std::string body;

    std::optional<std::string> header(std::string_view name) const;
    /// The percent-decoded value of the first query parameter `name`.
    std::optional<std::string> queryValue(std::string_view name) const;

    bool operator==(const RecordedRequest&) const = default;
};

/// A scripted answer to a request with a method other than GET and HEAD.
struct HttpAnswer {
    /// How a streamed answer ends after its pieces.
    enum class Ending {
        complete, ///< the final empty chunk: a well-formed end
        stall,    ///< hold the connection open (see HttpFault::maximumHold); released: end normally
        cutOff    ///< close the connection without the final chunk
    };

    int status = 200;
    std::string contentType = "application/json";
    HttpHeaders headers;
    /// The whole body, sent with Content-Length, when the answer is not streamed.
    std::string body;
    /// Streamed: each piece goes out as one chunk of a chunked body, flushed on its own.
    bool streamed = false;
    std::vector<std::string> pieces;
    Ending ending = Ending::complete;
    std::chrono::milliseconds maximumHold{30000};
    /// Wait before the answer's headers are sent.
    std::chrono::milliseconds delay{0};

    static HttpAnswer json(std::string body, int status = 200);
    /// Pieces streamed with chunked transfer encoding, as "text/event-stream" by default.
    static HttpAnswer stream(std::vector<std::string> pieces, std::string contentType = "text/event-stream");
    /// One server-sent event carrying `data`: "data: " + data + "\n\n".
    static std::string serverSentEvent(std::string_view data);

    /// After the pieces the connection is held open until the client leaves or `hold` passes.
    HttpAnswer& stallingAfterPieces(std::chrono::milliseconds hold = std::chrono::seconds(30));
    /// After the pieces the connection closes without the final chunk.
    HttpAnswer& cutOffAfterPieces();
    HttpAnswer& withDelay(std::chrono::milliseconds wait);

    bool operator==(const HttpAnswer&) const = default;
};

/// Computes the answer to a request; called on the connection's thread.
using HttpHandler = std::function<HttpAnswer(const RecordedRequest&)>;

class HttpTestServer {
public:
    enum class Loopback { ipv4, ipv6 };
    /// Listens on 127.0.0.1, or on ::1 (then the URLs read "http://[::1]:PORT").
    explicit HttpTestServer(Loopback loopback = Loopback::ipv4);
    ~HttpTestServer();
    HttpTestServer(const HttpTestServer&) = delete;
    HttpTestServer& operator=(const HttpTestServer&) = delete;

    std::uint16_t port() const;
    /// "http://127.0.0.1:PORT" (or "http://[::1]:PORT")
    std::string baseUrl() const;
    /// baseUrl() + path, the path percent-encoded where needed ("/a b" → "/a%20b").
    std::string url(std::string_view path) const;

    // Content. Paths are decoded paths beginning with "/" (std::invalid_argument otherwise).
    void setFile(const std::string& path, HttpResource resource);
    void setFile(const std::string& path, std::string body,
                 std::string contentType = "application/octet-stream");
    void removeFile(const std::string& path);
    /// Serves the files under `folder` at `urlPrefix` + their relative path. Files are read at each
    /// request, so changing one on disk changes its ETag and Last-Modified.
    void serveDirectory(const std::filesystem::path& folder, const std::string& urlPrefix = "/");
    /// Headers added to every answer for `path` (a file, a listing, a fault or a 404), replacing
    /// automatic headers of the same name. Replaces the headers set before for the path.
    void setHeaders(const std::string& path, HttpHeaders headers);
    /// A JSON array listing served in pages of `pageSize` items: each page but the last carries
    /// `Link: <url-of-next-page>; rel="next"`, the next page being chosen by the query parameter
    /// `cursorParameter`; other query parameters are kept in the link. `items` are JSON texts.
    void setPagedJsonListing(const std::string& path, std::vector<std::string> items, std::size_t pageSize,
                             const std::string& cursorParameter = "cursor");

    // Answers to POST and other methods with a body. Scripted answers for a path are used in the
    // order they were added, each once; then the path's handler answers; then 405. A GET for a
    // path that serves no file is answered the same way, then 404: a handler can
    // make answers no fixed content gives (a folder listing itself, pages that never end).
    void addAnswer(const std::string& path, HttpAnswer answer);
    void setHandler(const std::string& path, HttpHandler handler);

    // Faults.
    void addFault(const std::string& path, HttpFault fault);
    void clearFaults();
    /// Lets every stalled connection send the rest of its body.
    void releaseStalls();
    std::size_t stalledConnectionCount() const;
    /// Waits until at least `count` connections are stalled; false on time-out.
    bool waitForStalledConnections(std::size_t count, std::chrono::milliseconds timeout) const;

    // Recorded requests.
    std::vector<RecordedRequest> requests() const;
    std::vector<RecordedRequest> requestsFor(std::string_view path) const;
    std::size_t requestCount(std::string_view path) const;
    void clearRequests();
    /// Waits until at least `count` requests for `path` have been answered; false on time-out.
    bool waitForRequests(std::string_view path, std::size_t count, std::chrono::milliseconds timeout) const;
    /// Connections accepted since the start.
    std::size_t connectionCount() const;
    /// Connections open now.
    std::size_t openConnectionCount() const;

    struct State;

private:
    std::unique_ptr<State> state_;
};

} // namespace testsupport
