// A plain TCP client for tests of loopback servers: connects, sends bytes as the test cuts
// them, and reads what the server answers until it closes.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <thread>

namespace morvel::testing {

class RawSocketClient {
  public:
    RawSocketClient() = default;
    RawSocketClient(const RawSocketClient&) = delete;
    RawSocketClient& operator=(const RawSocketClient&) = delete;
    ~RawSocketClient() { close(); }

    // Connects to `address`:`port` (dotted IPv4); false when refused.
    bool connect(std::uint16_t port, const char* address = "127.0.0.1") {
        close();
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd_ < 0)
            return false;
        timeval wait{5, 0};  // a server that never answers fails the test, it does not hang it
        ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(port);
        ::inet_pton(AF_INET, address, &to.sin_addr);
        return ::connect(fd_, reinterpret_cast<const sockaddr*>(&to), sizeof to) == 0;
    }

    void send(std::string_view bytes) {
        while (!bytes.empty()) {
            const ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
            if (n <= 0)
                return;
            bytes.remove_prefix(static_cast<std::size_t>(n));
        }
    }

    // Sends `bytes` in pieces of `piece` bytes with `pause` between them.
    void send_in_pieces(std::string_view bytes, std::size_t piece,
                        std::chrono::milliseconds pause) {
        while (!bytes.empty()) {
            send(bytes.substr(0, piece));
            bytes.remove_prefix(std::min(piece, bytes.size()));
            std::this_thread::sleep_for(pause);
        }
    }

    // Everything the server sends until it closes (or five seconds of silence).
    std::string read_all() {
        std::string all;
        char buffer[4096];
        for (;;) {
            const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
            if (n <= 0)
                return all;
            all.append(buffer, static_cast<std::size_t>(n));
        }
    }

    // Closes with a reset instead of an orderly close.
    void reset() {
        linger now{1, 0};
        ::setsockopt(fd_, SOL_SOCKET, SO_LINGER, &now, sizeof now);
        close();
    }

    void close() {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = -1;
    }

  private:
    int fd_ = -1;
};

}  // namespace morvel::testing
