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
#include <fstream>
#include <sstream>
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
        timeval wait{30, 0};  // a server that never answers fails the test, it does not hang it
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

    // The server has accepted this connection and read every byte sent on it so far: the
    // system's table of TCP sockets shows the server's end with nothing left to read.
    bool server_read_everything() const {
        sockaddr_in local{};
        sockaddr_in remote{};
        socklen_t size = sizeof local;
        if (::getsockname(fd_, reinterpret_cast<sockaddr*>(&local), &size) != 0)
            return false;
        size = sizeof remote;
        if (::getpeername(fd_, reinterpret_cast<sockaddr*>(&remote), &size) != 0)
            return false;
        // Each line: slot, local address:port, remote address:port, state, tx:rx queues, all
        // in hexadecimal; the server's end has our peer's port as its own.
        std::ifstream table("/proc/net/tcp");
        std::string line;
        std::getline(table, line);
        while (std::getline(table, line)) {
            std::istringstream fields(line);
            std::string slot, own, other, state, queues;
            fields >> slot >> own >> other >> state >> queues;
            const auto port = [](const std::string& address) {
                return std::stoul(address.substr(address.find(':') + 1), nullptr, 16);
            };
            if (port(own) == ntohs(remote.sin_port) && port(other) == ntohs(local.sin_port))
                return std::stoul(queues.substr(queues.find(':') + 1), nullptr, 16) == 0;
        }
        return false;
    }

    // Everything the server sends until it closes (or thirty seconds of silence).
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
