/*
 * Reports whether a running interface carries a route, first at the start and then after each
 * change. A worker thread reads links and routes from the kernel over netlink, sleeps until an
 * event arrives, reads the tables again and passes on a path only if it differs from the last.
 * NWPathMonitor stores each path in Shared, under its mutex, and posts the handler to the caller's
 * queue. Set the handler before calling start: a path that arrives without one is stored but not
 * replayed when a handler is set. Cancelling is final, and a later start does nothing.
 */
#include "Platform/Net/NWPathMonitor.hpp"

#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <set>
#include <thread>
#include <vector>

namespace platform {
namespace {

/// A netlink socket closed on scope exit.
class NetlinkSocket {
public:
    // `groups` is the mask of multicast groups to join; 0 joins none and serves for queries.
    // Failure does not throw but leaves `fd_` at -1, so callers check `isOpen`.
    explicit NetlinkSocket(unsigned groups) {
        fd_ = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE);
        if (fd_ < 0) return;
        sockaddr_nl address{};
        address.nl_family = AF_NETLINK;
        address.nl_groups = groups;
        if (::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            ::close(fd_);
            fd_ = -1;
        }
    }
    ~NetlinkSocket() {
        if (fd_ >= 0) ::close(fd_);
    }
    // A copy would close the same descriptor a second time.
    NetlinkSocket(const NetlinkSocket&) = delete;
    NetlinkSocket& operator=(const NetlinkSocket&) = delete;
    int fd() const { return fd_; }
    bool isOpen() const { return fd_ >= 0; }

private:
    int fd_ = -1;
};

/// Sends a dump request of `type` and hands every answer message to `visit`. False when the
/// kernel could not be asked or answered with an error.
template <class Header, class Visit>
bool dumpRoutingTable(int fd, std::uint16_t type, const Header& header, Visit visit) {
    struct {
        nlmsghdr message;
        Header body;
    } request{};
    // The length covers the header and the body but no trailing padding of the struct: 16 + 16 =
    // 32 bytes for an ifinfomsg.
    request.message.nlmsg_len = NLMSG_LENGTH(sizeof(Header));
    request.message.nlmsg_type = type;
    request.message.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
    request.message.nlmsg_seq = 1;
    request.body = header;
    if (::send(fd, &request, request.message.nlmsg_len, 0) < 0) return false;
    std::vector<char> buffer(64 * 1024);
    // A dump may arrive in several datagrams, each holding several messages, so reading goes on
    // until the kernel sends NLMSG_DONE.
    for (;;) {
        const ssize_t received = ::recv(fd, buffer.data(), buffer.size(), 0);
        if (received < 0 && errno == EINTR) continue;
        if (received <= 0) return false;
        auto remaining = static_cast<unsigned>(received);
        for (auto* message = reinterpret_cast<nlmsghdr*>(buffer.data()); NLMSG_OK(message, remaining);
             message = NLMSG_NEXT(message, remaining)) {
            if (message->nlmsg_type == NLMSG_DONE) return true;
            if (message->nlmsg_type == NLMSG_ERROR) return false;
            visit(message);
        }
    }
}

// Matches fe80::/10 by its first ten bits: febf:: still matches (0xbf & 0xc0 is 0x80), fec0:: does
// not.
bool isLinkLocalIPv6(const unsigned char* address) { return address[0] == 0xfe && (address[1] & 0xc0) == 0x80; }

/// The path as the routing tables describe it now; none when the tables cannot be read.
std::optional<NWPath> readRoutingPath() {
    // One socket serves both dumps in turn, since the first is read to its end before the second
    // is requested. It joins no group, so events cannot mix with the answers.
    NetlinkSocket socket(0);
    if (!socket.isOpen()) return std::nullopt;

    std::set<int> usable;
    ifinfomsg linkQuery{};
    linkQuery.ifi_family = AF_UNSPEC;
    const bool linksRead = dumpRoutingTable(socket.fd(), RTM_GETLINK, linkQuery, [&](nlmsghdr* message) {
        if (message->nlmsg_type != RTM_NEWLINK) return;
        const auto* link = static_cast<const ifinfomsg*>(NLMSG_DATA(message));
        const unsigned flags = link->ifi_flags;
        // IFF_UP is only the administrative state; IFF_RUNNING adds that the link is operational,
        // which rules out an unplugged cable.
        if ((flags & IFF_UP) && (flags & IFF_RUNNING) && !(flags & IFF_LOOPBACK)) usable.insert(link->ifi_index);
    });
    if (!linksRead) return std::nullopt;

    bool routed = false;
    rtmsg routeQuery{};
    routeQuery.rtm_family = AF_UNSPEC;
    const bool routesRead = dumpRoutingTable(socket.fd(), RTM_GETROUTE, routeQuery, [&](nlmsghdr* message) {
        // Once a route is found the remaining messages are skipped, but the dump is still read to
        // its end.
        if (routed || message->nlmsg_type != RTM_NEWROUTE) return;
        const auto* route = static_cast<const rtmsg*>(NLMSG_DATA(message));
        // Leaves out local, broadcast, blackhole and unreachable entries.
        if (route->rtm_type != RTN_UNICAST) return;
        unsigned table = route->rtm_table;
        int outputInterface = 0;
        std::vector<int> nextHops;
        bool linkLocalOnly = false;
        int length = static_cast<int>(RTM_PAYLOAD(message));
        for (auto* attribute = RTM_RTA(route); RTA_OK(attribute, length); attribute = RTA_NEXT(attribute, length)) {
            switch (attribute->rta_type) {
            // The header field has only 8 bits, so a table number above 255 is complete only in
            // this attribute.
            case RTA_TABLE: std::memcpy(&table, RTA_DATA(attribute), sizeof table); break;
            case RTA_OIF: std::memcpy(&outputInterface, RTA_DATA(attribute), sizeof outputInterface); break;
            case RTA_DST:
                // A default route carries no destination, so `linkLocalOnly` stays false for it.
                if (route->rtm_family == AF_INET6 && RTA_PAYLOAD(attribute) >= 16)
                    linkLocalOnly = isLinkLocalIPv6(static_cast<const unsigned char*>(RTA_DATA(attribute)));
                break;
            // A route with several next hops names an interface in each hop instead of one in
            // RTA_OIF.
            case RTA_MULTIPATH: {
                auto* hop = static_cast<rtnexthop*>(RTA_DATA(attribute));
                int hopsLength = static_cast<int>(RTA_PAYLOAD(attribute));
                while (RTNH_OK(hop, hopsLength)) {
                    nextHops.push_back(hop->rtnh_ifindex);
                    // RTNH_NEXT does not reduce the remaining length, so this is done first, while
                    // `hop` still points at the entry being left.
                    hopsLength -= NLMSG_ALIGN(hop->rtnh_len);
                    hop = RTNH_NEXT(hop);
                }
                break;
            }
            default: break;
            }
        }
        // A link-local network exists on every interface that is up; it reaches no further.
        if (table != RT_TABLE_MAIN || linkLocalOnly) return;
        // Interface indexes start at 1, so 0 means that no RTA_OIF was present.
        if (outputInterface != 0) nextHops.push_back(outputInterface);
        for (const int index : nextHops)
            if (usable.count(index)) routed = true;
    });
    if (!routesRead) return std::nullopt;

    NWPath path;
    path.status = routed ? NWPath::Status::satisfied : NWPath::Status::unsatisfied;
    return path;
}

class RoutingPathSource final : public NWPathSource {
public:
    ~RoutingPathSource() override { stop(); }

    void start(Listener listener) override {
        std::lock_guard lock(mutex_);
        // A repeated start is ignored while a worker is held, and the first listener stays in use.
        if (worker_.joinable()) return;
        // Opened before the worker first reads the tables, so a change during that read waits in
        // the socket and wakes the poll.
        auto events = std::make_shared<NetlinkSocket>(RTMGRP_LINK | RTMGRP_IPV4_ROUTE | RTMGRP_IPV6_ROUTE |
                                                      RTMGRP_IPV4_IFADDR | RTMGRP_IPV6_IFADDR);
        wake_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        worker_ = std::thread([this, events, listener = std::move(listener)] { watch(*events, listener); });
    }

    void stop() override {
        std::thread worker;
        {
            std::lock_guard lock(mutex_);
            if (!worker_.joinable()) return;
            // Moving the thread out under the lock makes a second stop return early, and lets the
            // join below run without the lock.
            worker = std::move(worker_);
        }
        // Set before the write, so a worker woken by it already sees the flag.
        stopping_ = true;
        const std::uint64_t one = 1;
        if (wake_ >= 0 && ::write(wake_, &one, sizeof one) < 0) {
            // The worker also notices `stopping_` at its next wake-up.
        }
        // A thread cannot join itself, which matters when the listener leads to this call.
        if (worker.get_id() == std::this_thread::get_id()) {
            worker.detach();
        } else {
            worker.join();
        }
        if (wake_ >= 0) ::close(wake_);
        wake_ = -1;
    }

private:
    void watch(const NetlinkSocket& events, const Listener& listener) {
        // Without netlink nothing can be watched: the path is taken as usable.
        const auto evaluate = [] { return readRoutingPath().value_or(NWPath{NWPath::Status::satisfied}); };
        // The first path is reported unconditionally; later ones only when they differ.
        NWPath last = evaluate();
        listener(last);
        if (!events.isOpen() || wake_ < 0) return;
        std::vector<char> buffer(16 * 1024);
        while (!stopping_) {
            pollfd watched[2] = {{events.fd(), POLLIN, 0}, {wake_, POLLIN, 0}};
            const int ready = ::poll(watched, 2, -1);
            if (ready < 0 && errno == EINTR) continue;
            if (ready < 0 || (watched[1].revents & POLLIN) || stopping_) return;
            // Drain the burst of events, then look at the tables once.
            while (::recv(events.fd(), buffer.data(), buffer.size(), MSG_DONTWAIT) > 0 ||
                   errno == ENOBUFS || errno == EINTR) {
            }
            // Reading after the drain means a later change leaves a new event and wakes the poll
            // again. Events dropped with ENOBUFS do no harm, as the tables are read whole.
            const NWPath now = evaluate();
            if (now != last) {
                last = now;
                listener(now);
            }
        }
    }

    std::mutex mutex_;
    std::thread worker_;
    int wake_ = -1;
    std::atomic<bool> stopping_{false};
};

} // namespace

std::shared_ptr<NWPathSource> makeRoutingPathSource() { return std::make_shared<RoutingPathSource>(); }

struct NWPathMonitor::Shared {
    std::mutex mutex;
    std::shared_ptr<NWPathSource> source;
    UpdateHandler handler;
    std::optional<SerialQueue> queue;
    std::optional<NWPath> current;
    bool started = false;
    bool cancelled = false;

    // Copies the queue and handler under the lock and posts after releasing it. A path arriving
    // after cancel is dropped, but a call already posted is not withdrawn.
    void deliver(const NWPath& path) {
        std::optional<SerialQueue> target;
        UpdateHandler to;
        {
            std::lock_guard lock(mutex);
            if (cancelled) return;
            current = path;
            target = queue;
            to = handler;
        }
        if (target && to) target->async([to, path] { to(path); });
    }
};

NWPathMonitor::NWPathMonitor(std::shared_ptr<NWPathSource> source) : shared_(std::make_shared<Shared>()) {
    // A null source selects the routing tables; passing one replaces them.
    shared_->source = source ? std::move(source) : makeRoutingPathSource();
}

NWPathMonitor::~NWPathMonitor() { cancel(); }

void NWPathMonitor::setPathUpdateHandler(UpdateHandler handler) {
    std::lock_guard lock(shared_->mutex);
    shared_->handler = std::move(handler);
}

void NWPathMonitor::start(SerialQueue queue) {
    std::optional<NWPath> again;
    {
        std::lock_guard lock(shared_->mutex);
        if (shared_->cancelled) return;
        shared_->queue = std::move(queue);
        if (shared_->started) {
            // A second start moves delivery to the new queue and repeats the known path there, as
            // the source may stay silent until the next change.
            again = shared_->current;
        } else {
            shared_->started = true;
        }
    }
    if (again) {
        // `deliver` takes the same non-recursive mutex, so it must be called after the block above
        // has released it.
        shared_->deliver(*again);
        return;
    }
    // Shared owns the source, so a strong pointer in its listener would form a cycle and keep both
    // alive.
    std::weak_ptr<Shared> weak = shared_;
    shared_->source->start([weak](const NWPath& path) {
        if (auto shared = weak.lock()) shared->deliver(path);
    });
}

void NWPathMonitor::cancel() {
    {
        std::lock_guard lock(shared_->mutex);
        if (shared_->cancelled) return;
        shared_->cancelled = true;
    }
    // Called without the lock because stopping may join a worker that is waiting for this mutex in
    // `deliver`. The flag set above already makes that delivery return.
    shared_->source->stop();
}

// Empty until the first path arrives; after cancel it keeps the last one stored.
std::optional<NWPath> NWPathMonitor::currentPath() const {
    std::lock_guard lock(shared_->mutex);
    return shared_->current;
}

} // namespace platform
