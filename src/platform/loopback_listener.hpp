// LoopbackListener: a TCP listening socket on 127.0.0.1 that is polled, never waited on, and
// LoopbackConnection, one accepted connection. Every socket is non-inheritable (a child process
// such as the browser never holds it) and writes never raise SIGPIPE.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <variant>

#include "platform/system_error.hpp"
#include "support/result.hpp"

namespace morvel::platform {

class LoopbackConnection {
  public:
    LoopbackConnection() = default;
    LoopbackConnection(int fd, bool peer_is_loopback) : fd_(fd), peer_loopback_(peer_is_loopback) {}
    LoopbackConnection(LoopbackConnection&& other) noexcept;
    LoopbackConnection& operator=(LoopbackConnection&& other) noexcept;
    LoopbackConnection(const LoopbackConnection&) = delete;
    LoopbackConnection& operator=(const LoopbackConnection&) = delete;
    ~LoopbackConnection();

    // The peer's address is in 127.0.0.0/8 or is ::1.
    bool peer_is_loopback() const { return peer_loopback_; }

    // Makes receiving return at once when no data is waiting.
    bool set_non_blocking();

    struct Received {
        enum class State : std::uint8_t { Data, NoData, Closed, Failed };
        State state = State::Failed;
        std::size_t size = 0;  // Data only
    };
    // Receives up to `capacity` bytes; interruptions are retried.
    Received receive(char* buffer, std::size_t capacity);

    // One write of `bytes`, retried when interrupted; what the write did is not reported.
    void send_once(std::string_view bytes);

    void close();
    bool is_open() const { return fd_ >= 0; }

  private:
    int fd_ = -1;
    bool peer_loopback_ = false;
};

class LoopbackListener {
  public:
    LoopbackListener() = default;
    LoopbackListener(LoopbackListener&& other) noexcept;
    LoopbackListener& operator=(LoopbackListener&& other) noexcept;
    LoopbackListener(const LoopbackListener&) = delete;
    LoopbackListener& operator=(const LoopbackListener&) = delete;
    ~LoopbackListener();

    // Listens on 127.0.0.1:`port` (0: a free port). Fails when the port is held.
    static Result<LoopbackListener, SystemError> open(std::uint16_t port);

    std::uint16_t port() const { return port_; }

    // A waiting connection; nothing when none is waiting; an error when accepting failed.
    Result<std::optional<LoopbackConnection>, SystemError> try_accept();

    void close();

  private:
    int fd_ = -1;
    std::uint16_t port_ = 0;
};

}  // namespace morvel::platform
