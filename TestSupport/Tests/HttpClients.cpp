/*
 * Gives the HTTP tests two ways to talk to a server. The curl client sets up a transfer from
 * scratch on a reused handle, collects body and headers through callbacks, and returns the
 * transfer code beside the HTTP status. The raw connection sends exact bytes and cuts responses
 * out of a buffer, where bytes read too early wait for the next read.
 */
#include "TestSupport/Tests/HttpClients.hpp"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <curl/curl.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>
#include <utility>

namespace testsupport::tests {

namespace {

// Set up once, before any test thread makes a handle.
const CURLcode globalInit = curl_global_init(CURL_GLOBAL_DEFAULT);

// curl may call this many times for one body, so it appends. A return value other than the byte
// count would make curl abort the transfer.
std::size_t collectBody(char* data, std::size_t size, std::size_t count, void* user) {
    static_cast<std::string*>(user)->append(data, size * count);
    return size * count;
}

// curl hands over one header line per call, including the status line and the blank line that ends
// the head; the blank one has no colon and is dropped.
std::size_t collectHeader(char* data, std::size_t size, std::size_t count, void* user) {
    auto& headers = *static_cast<HttpHeaders*>(user);
    std::string line(data, size * count);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    if (line.rfind("HTTP/", 0) == 0) {
        headers.clear();  // a new response (after a redirect) starts
    } else if (const auto colon = line.find(':'); colon != std::string::npos) {
        std::string value = line.substr(colon + 1);
        while (!value.empty() && value.front() == ' ') value.erase(0, 1);
        headers.emplace_back(line.substr(0, colon), value);
    }
    return size * count;
}

} // namespace

CurlClient::CurlClient() : handle_(curl_easy_init()) {
    if (globalInit != CURLE_OK || !handle_) throw std::runtime_error("curl_easy_init failed");
}

CurlClient::~CurlClient() { curl_easy_cleanup(static_cast<CURL*>(handle_)); }

CurlResult CurlClient::fetch(const std::string& url, const CurlOptions& options) {
    CURL* curl = static_cast<CURL*>(handle_);
    // Options from the previous fetch, such as NOBODY or a pointer to its result, must not carry
    // over.
    curl_easy_reset(curl);  // keeps the connection cache
    CurlResult result;
    curl_slist* headers = nullptr;
    for (const auto& [name, value] : options.headers) headers = curl_slist_append(headers, (name + ": " + value).c_str());
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    // Keeps curl from using signals for time-outs, which matters when tests run clients on several
    // threads.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_PROXY, "");
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, collectBody);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &result.body);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, collectHeader);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &result.headers);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, options.timeoutMs);
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, options.followRedirects ? 1L : 0L);
    // Another method string has no effect here: curl stays with its default, GET.
    if (options.method == "HEAD") curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
    if (options.lowSpeedSeconds > 0) {
        curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1000L);
        curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, options.lowSpeedSeconds);
    }
    // The result is filled in even when the transfer fails, so a test can look at the part of the
    // body that arrived before the cut.
    result.code = curl_easy_perform(curl);
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &result.status);
    curl_easy_getinfo(curl, CURLINFO_NUM_CONNECTS, &result.connectsMade);
    char* effective = nullptr;
    curl_easy_getinfo(curl, CURLINFO_EFFECTIVE_URL, &effective);
    if (effective) result.effectiveUrl = effective;
    // curl uses the list without copying it, so it can be freed only after the transfer.
    curl_slist_free_all(headers);
    return result;
}

CurlResult fetch(const std::string& url, const CurlOptions& options) {
    CurlClient client;
    return client.fetch(url, options);
}

RawConnection::RawConnection(std::uint16_t port) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    if (fd_ < 0 || ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
        throw std::runtime_error(std::string("connect failed: ") + std::strerror(errno));
}

RawConnection::~RawConnection() {
    if (fd_ >= 0) ::close(fd_);
}

void RawConnection::send(const std::string& bytes) {
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        // One call may take just part of the bytes, hence the loop. MSG_NOSIGNAL turns a closed
        // peer into an error instead of a SIGPIPE that would end the process.
        const ssize_t n = ::send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) throw std::runtime_error("send failed");
        sent += static_cast<std::size_t>(n);
    }
}

ssize_t RawConnection::receive(std::string& into, int timeoutMs) {
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, timeoutMs) <= 0) return -1;
    char buffer[65536];
    const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
    if (n > 0) into.append(buffer, static_cast<std::size_t>(n));
    // A reset counts as closed by the peer, like an orderly end of stream.
    if (n < 0 && errno == ECONNRESET) return 0;
    return n;
}

// The time-out applies to each wait for data, not to the whole read.
std::string RawConnection::readAll(int timeoutMs) {
    std::string out = std::exchange(pending_, {});
    while (receive(out, timeoutMs) > 0) {
    }
    return out;
}

std::string RawConnection::readResponse(bool head, int timeoutMs) {
    std::size_t end;
    // If the stream ends before the head is complete, whatever arrived is returned and the buffer
    // is left empty.
    while ((end = pending_.find("\r\n\r\n")) == std::string::npos)
        if (receive(pending_, timeoutMs) <= 0) return std::exchange(pending_, {});
    std::size_t length = 0;
    const std::string headText = pending_.substr(0, end);
    // The 16 characters of "Content-Length: " are skipped. A HEAD answer names a length but
    // carries no body, so the length stays 0.
    if (const auto at = headText.find("Content-Length: "); at != std::string::npos && !head)
        length = std::stoul(headText.substr(at + 16));
    while (pending_.size() < end + 4 + length)
        if (receive(pending_, timeoutMs) <= 0) break;
    // With the blank line at 50 and a length of 7, the response is 50 + 4 + 7 = 61 bytes; the rest
    // stays pending for a pipelined answer.
    const std::size_t take = std::min(pending_.size(), end + 4 + length);
    std::string response = pending_.substr(0, take);
    pending_.erase(0, take);
    return response;
}

bool RawConnection::closedByPeer(int timeoutMs) {
    // Whatever the server still sent is read and dropped on the way to the end of the stream.
    pending_.clear();
    for (;;) {
        const ssize_t n = receive(pending_, timeoutMs);
        pending_.clear();
        // Zero means the end of the stream was reached; -1, a time-out or error, gives false.
        if (n <= 0) return n == 0;
    }
}

} // namespace testsupport::tests
