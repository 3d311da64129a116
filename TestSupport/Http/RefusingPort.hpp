#pragma once
// A loopback port that is bound but never listens: connecting to it is refused, and no other
// process can take it while the object holds it. For tests of "connection refused".

#include <cstdint>
#include <string>

namespace testsupport {

class RefusingPort {
public:
    /// Throws std::runtime_error when no loopback port can be bound.
    RefusingPort();
    ~RefusingPort();
    RefusingPort(const RefusingPort&) = delete;
    RefusingPort& operator=(const RefusingPort&) = delete;

    std::uint16_t port() const { return port_; }
    /// "http://127.0.0.1:PORT" + path
    std::string url(const std::string& path) const;

private:
    int fd_ = -1;
    std::uint16_t port_ = 0;
};

} // namespace testsupport
