// HttpClient: blocking HTTP/1.1 and HTTPS exchanges for worker threads. One client holds one
// connection pool that every thread using the client shares. It never follows a redirect,
// never uses a proxy (neither the system's nor the environment's) and always verifies the
// server's certificate. Its connections are close-on-exec. A reply is handed over as soon as
// its status and headers have arrived; its body is read only on request, up to a bound.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/cancel_flag.hpp"
#include "support/result.hpp"

namespace morvel::platform {

struct HttpClientSettings {
    std::chrono::milliseconds connect_timeout{5000};
    // From sending the request until the reply's status and headers have arrived.
    std::chrono::milliseconds header_timeout{10000};
    // The longest wait for more body bytes while a body is read.
    std::chrono::milliseconds body_wait_timeout{10000};
    // Certificates (PEM) trusted besides the system's trust store; empty in the program.
    std::string extra_trust_anchors_pem;
};

struct HttpHeader {
    std::string name;
    std::string value;
    // Sensitive headers (credentials) never reach a log, a debug output or an error.
    bool sensitive = false;
};

struct HttpRequest {
    std::string method;  // "GET", "POST", "PUT", "DELETE"
    std::string url;
    std::vector<HttpHeader> headers;
    std::optional<std::string> body;  // sent as one buffer with its Content-Length
    // When set, the whole exchange, from sending to the body's last byte, ends after this
    // long, whatever the client's own waits allow.
    std::optional<std::chrono::milliseconds> total_timeout;
    // When set, raising the flag ends the exchange within a few milliseconds, wherever it is
    // waiting: for the connection, for the headers or for more of the body.
    SharedCancelFlag cancel;
};

// Why an exchange gave no reply.
enum class HttpFailure : std::uint8_t {
    TimedOut,   // connecting, sending or waiting for the status and headers took too long
    Cancelled,  // the request's cancel flag was raised
    Failed,     // any other failure, a request that could not be built among them
};

// Why a body could not be read in full. The bytes read before are dropped.
enum class HttpBodyFailure : std::uint8_t {
    TimedOut,   // a wait for more bytes took too long
    Cancelled,  // the request's cancel flag was raised
    Failed,
};

// A reply whose status and headers have arrived. Dropping it before its body is read in full
// closes its connection instead of returning it to the pool.
class HttpReply {
  public:
    virtual ~HttpReply() = default;

    virtual std::uint16_t status() const = 0;
    // The first header of that name (ASCII case ignored), as received.
    virtual std::optional<std::string> header(std::string_view name) const = 0;
    // Every header of the final reply, in the order received (values without surrounding
    // blanks).
    virtual std::vector<std::pair<std::string, std::string>> headers() const = 0;
    // The length that the reply declares for its body, when it declares one.
    virtual std::optional<std::uint64_t> content_length() const = 0;

    // Reads the body, stopping once `limit` + 1 bytes have arrived: a result longer than
    // `limit` means the body is longer. Reading is done once.
    virtual Result<std::string, HttpBodyFailure> read_body(std::size_t limit) = 0;
};

class HttpClient {
  public:
    virtual ~HttpClient() = default;
    // Sends the request and waits for the reply's status and headers.
    virtual Result<std::unique_ptr<HttpReply>, HttpFailure> send(const HttpRequest& request) = 0;
};

// A client with its own connection pool; fails when the HTTP library or the trust anchors
// cannot be set up.
Result<std::shared_ptr<HttpClient>, HttpFailure> make_http_client(
    const HttpClientSettings& settings);

}  // namespace morvel::platform
