#pragma once
// Clients for the HTTP server tests: libcurl's easy interface for ordinary requests, raw sockets
// where curl would hide what the server does on the wire.

#include "TestSupport/Http/HttpTestServer.hpp"

#include <cstdint>
#include <string>
#include <sys/types.h>

namespace testsupport::tests {

struct CurlResult {
    int code = 0;           ///< CURLcode
    long status = 0;
    std::string body;
    HttpHeaders headers;    ///< of the last response
    long connectsMade = 0;  ///< new connections curl opened for this transfer
    std::string effectiveUrl;
};

struct CurlOptions {
    std::string method = "GET";  ///< "GET" or "HEAD"
    HttpHeaders headers;
    bool followRedirects = false;
    long timeoutMs = 30000;
    /// Abort when fewer than 1000 bytes/s arrive for this many seconds (0: off).
    long lowSpeedSeconds = 0;
};

/// One curl easy handle; successive requests reuse its connections.
class CurlClient {
public:
    CurlClient();
    ~CurlClient();
    CurlClient(const CurlClient&) = delete;
    CurlClient& operator=(const CurlClient&) = delete;

    CurlResult fetch(const std::string& url, const CurlOptions& options = {});

private:
    void* handle_;
};

/// A fresh client for one request.
CurlResult fetch(const std::string& url, const CurlOptions& options = {});

/// A TCP connection to 127.0.0.1:port.
class RawConnection {
public:
    explicit RawConnection(std::uint16_t port);
    ~RawConnection();
    RawConnection(const RawConnection&) = delete;
    RawConnection& operator=(const RawConnection&) = delete;

    void send(const std::string& bytes);
    /// Reads until the peer closes or `timeoutMs` passes without data.
    std::string readAll(int timeoutMs = 30000);
    /// Reads one response (head plus Content-Length body, no body for HEAD).
    std::string readResponse(bool head = false, int timeoutMs = 30000);
    /// True when the peer closed the connection within `timeoutMs`.
    bool closedByPeer(int timeoutMs = 30000);

private:
    /// Appends what arrives within `timeoutMs`: the byte count, 0 when the peer closed, -1 on
    /// time-out or error.
    ssize_t receive(std::string& into, int timeoutMs);

    int fd_ = -1;
    std::string pending_;
};

} // namespace testsupport::tests
