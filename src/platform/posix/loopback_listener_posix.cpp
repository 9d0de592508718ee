#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "platform/loopback_listener.hpp"

namespace morvel::platform {
namespace {

bool is_loopback_peer(const sockaddr_storage& address) {
    if (address.ss_family == AF_INET) {
        const auto& v4 = reinterpret_cast<const sockaddr_in&>(address);
        return (ntohl(v4.sin_addr.s_addr) >> 24) == 127;
    }
    if (address.ss_family == AF_INET6) {
        const auto& v6 = reinterpret_cast<const sockaddr_in6&>(address);
        return IN6_IS_ADDR_LOOPBACK(&v6.sin6_addr);
    }
    return false;
}

void close_fd(int& fd) {
    if (fd >= 0)
        ::close(fd);
    // Makes a second close do nothing; the old number may by then belong to another open file.
    fd = -1;
}

}  // namespace

LoopbackConnection::LoopbackConnection(LoopbackConnection&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), peer_loopback_(other.peer_loopback_) {}

LoopbackConnection& LoopbackConnection::operator=(LoopbackConnection&& other) noexcept {
    if (this != &other) {
        // Gives up the descriptor held so far, which would leak once overwritten. The self-check
        // above keeps an object from closing the one it is to keep.
        close();
        fd_ = std::exchange(other.fd_, -1);
        peer_loopback_ = other.peer_loopback_;
    }
    return *this;
}

LoopbackConnection::~LoopbackConnection() {
    close();
}

void LoopbackConnection::close() {
    close_fd(fd_);
}

bool LoopbackConnection::set_non_blocking() {
    const int flags = ::fcntl(fd_, F_GETFL);
    return flags >= 0 && ::fcntl(fd_, F_SETFL, flags | O_NONBLOCK) == 0;
}

// Makes one successful recv at most and retries only interruptions. NoData needs
// set_non_blocking() first, since an accepted socket otherwise waits here. The capacity must be
// above 0, as a result of 0 is taken for the peer's close.
LoopbackConnection::Received LoopbackConnection::receive(char* buffer, std::size_t capacity) {
    using State = Received::State;
    for (;;) {
        const ssize_t n = ::recv(fd_, buffer, capacity, 0);
        if (n > 0)
            return {State::Data, static_cast<std::size_t>(n)};
        if (n == 0)
            return {State::Closed, 0};
        if (errno == EINTR)
            continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK)
            return {State::NoData, 0};
        return {State::Failed, 0};
    }
}

void LoopbackConnection::send_once(std::string_view bytes) {
    // MSG_NOSIGNAL turns a vanished peer into an error instead of a SIGPIPE that would end the
    // process. Only an interruption is retried: a partial send is not continued, and other errors
    // are not reported.
    while (::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL) < 0 && errno == EINTR) {
    }
}

LoopbackListener::LoopbackListener(LoopbackListener&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), port_(other.port_) {}

LoopbackListener& LoopbackListener::operator=(LoopbackListener&& other) noexcept {
    if (this != &other) {
        close();
        fd_ = std::exchange(other.fd_, -1);
        port_ = other.port_;
    }
    return *this;
}

LoopbackListener::~LoopbackListener() {
    close();
}

void LoopbackListener::close() {
    close_fd(fd_);
}

Result<LoopbackListener, SystemError> LoopbackListener::open(std::uint16_t port) {
    // Owns the socket from the start, so each early return below closes it through the destructor.
    LoopbackListener listener;
    listener.fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (listener.fd_ < 0)
        return err(last_system_error());
    // Lets a new listener take the port while connections of an earlier one linger in
    // TIME_WAIT; a port that another socket listens on stays refused (no SO_REUSEPORT).
    const int on = 1;
    if (::setsockopt(listener.fd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0)
        return err(last_system_error());
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(listener.fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener.fd_, 16) != 0) {
        return err(last_system_error());
    }
    // With port 0 the system picks a free port at bind, so the real number has to be read back.
    socklen_t length = sizeof address;
    if (::getsockname(listener.fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return err(last_system_error());
    listener.port_ = ntohs(address.sin_port);
    return listener;
}

Result<std::optional<LoopbackConnection>, SystemError> LoopbackListener::try_accept() {
    for (;;) {
        sockaddr_storage peer{};
        socklen_t length = sizeof peer;
        const int fd = ::accept4(fd_, reinterpret_cast<sockaddr*>(&peer), &length, SOCK_CLOEXEC);
        if (fd >= 0)
            return std::optional<LoopbackConnection>(
                LoopbackConnection(fd, is_loopback_peer(peer)));
        if (errno == EINTR)
            continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK)
            return std::optional<LoopbackConnection>();
        return err(last_system_error());
    }
}

}  // namespace morvel::platform
