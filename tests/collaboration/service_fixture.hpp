// The collaboration test service and the OpenID provider, started from a test.
//
// How a test uses it: `CollaborationService service;` starts one service for the test, in a
// temporary folder of its own, on a free loopback port; the destructor stops it by process id
// and removes the folder. `service.address()` is the base address ("http://127.0.0.1:PORT/",
// or https:// with `ServiceOptions::https`, whose throwaway CA is `service.ca_file()`).
// `service.static_token()` is a bearer token that the service maps to
// `service.static_principal()` without any sign-in (add more through
// `ServiceOptions::static_principals`). Seed data with `add_organization`, `add_project`,
// `add_recording` (raw bytes cut into chunks), `append_chunks` (also while a reader
// long-polls) and `seal`; script faults with `add_fault` / `clear_faults` (a JSON object:
// kind, method, path pattern, count; see tests/service/collab_service.py); read what reached
// the service with `request_log()` (method, raw target, Accept, Content-Type, body length,
// whether Authorization came; never a token) and `connection_count()` (TCP connections that
// carried a request outside /control/). For a real sign-in, construct the service with
// `ServiceOptions::accept_provider_tokens` and call `service.sign_in("alice")`: the shared
// provider (`IdentityProvider::shared()`, one per test program, stopped when the program
// ends) signs "alice" in through its login and consent pages with the scripted browser and
// returns her access token; her issuer is `IdentityProvider::shared().issuer()` and her
// subject "alice". A test that must reach a session's expiry starts a provider of its own with
// `IdentityProvider::start_separate(seconds)` and passes it in `ServiceOptions::provider`.
// Tests never print a token.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace morvel::testing {

// A principal as the service knows it: (issuer, subject).
struct ServicePrincipal {
    std::string issuer;
    std::string subject;
};

class IdentityProvider;

// The issuer of the service's static tokens.
inline const std::string kStaticIssuer = "https://static-issuer.morvel.test";

struct ServiceOptions {
    // Serve HTTPS with a server certificate for IP:127.0.0.1 from a throwaway CA.
    bool https = false;
    // Accept the shared provider's access tokens (checked by introspection); starts the
    // provider when it is not running yet.
    bool accept_provider_tokens = false;
    // The provider whose tokens are accepted; null for the shared one.
    const IdentityProvider* provider = nullptr;
    // One static token is made for each of these principals.
    std::vector<ServicePrincipal> static_principals = {{kStaticIssuer, "static-subject"}};
};

// A signed-in principal of the shared provider.
struct SignedInPrincipal {
    std::string access_token;
    std::string issuer;
    std::string subject;
    std::int64_t expires_in = 0;
};

// What the scripted browser printed: the callback listener's status and body.
struct BrowserOutcome {
    int exit_code = -1;
    std::string output;
};

// A component started as a child process with a pipe as its standard input: it ends when the
// pipe closes, so it also ends when the test program dies.
class ComponentProcess {
  public:
    ComponentProcess() = default;
    ComponentProcess(const ComponentProcess&) = delete;
    ComponentProcess& operator=(const ComponentProcess&) = delete;
    ~ComponentProcess();

    // Starts the program and returns its first line of standard output (throws on failure).
    std::string start(const std::vector<std::string>& argv,
                      const std::vector<std::pair<std::string, std::string>>& environment);
    // Closes its standard input, sends SIGTERM and waits; SIGKILL after five seconds.
    void stop();
    pid_t pid() const { return pid_; }

  private:
    pid_t pid_ = -1;
    int input_fd_ = -1;
    int output_fd_ = -1;
};

// The OpenID provider shared by every test of the program.
class IdentityProvider {
  public:
    // Starts the provider on first use.
    static IdentityProvider& shared();
    // Stops it if it runs (the program's test environment does this at the end).
    static void stop_shared();
    // A provider of the test's own whose access tokens live `access_token_ttl_seconds`, for a
    // test that reaches a session's expiry (Node takes seconds to start: use it sparingly).
    static std::unique_ptr<IdentityProvider> start_separate(int access_token_ttl_seconds);

    // The issuer exactly as the provider announces it, without a trailing "/".
    const std::string& issuer() const { return issuer_; }
    const std::string& public_client_id() const { return public_client_id_; }
    const std::string& service_client_id() const { return service_client_id_; }
    const std::string& service_client_secret() const { return service_client_secret_; }
    pid_t pid() const { return process_.pid(); }

    // Signs `login` in with the scripted browser (login and consent pages) and exchanges the
    // code for tokens.
    SignedInPrincipal sign_in(const std::string& login) const;
    // Runs the scripted browser on an authorization URL; `options` are its flags
    // (--decline, --favicon-first, --tamper-state, --stop-before-callback, --never-answer).
    BrowserOutcome run_browser(const std::string& authorization_url, const std::string& login,
                               const std::vector<std::string>& options = {}) const;

  private:
    explicit IdentityProvider(int access_token_ttl_seconds);
    ComponentProcess process_;
    std::string issuer_;
    std::string public_client_id_ = "morvel-desktop";
    std::string service_client_id_ = "morvel-test-service";
    std::string service_client_secret_;
};

struct ControlReply {
    long status = 0;
    nlohmann::json body;
};

// One collaboration service for one test.
class CollaborationService {
  public:
    explicit CollaborationService(ServiceOptions options = {});
    CollaborationService(const CollaborationService&) = delete;
    CollaborationService& operator=(const CollaborationService&) = delete;
    ~CollaborationService();

    const std::string& address() const { return address_; }
    std::uint16_t port() const { return port_; }
    pid_t pid() const { return process_.pid(); }
    const std::filesystem::path& folder() const { return folder_; }
    // The CA certificate (PEM file) that signed the HTTPS certificate; empty for HTTP.
    const std::string& ca_file() const { return ca_file_; }

    const std::string& static_token(std::size_t index = 0) const { return tokens_.at(index); }
    const ServicePrincipal& static_principal(std::size_t index = 0) const {
        return options_.static_principals.at(index);
    }

    // A request to the control endpoint (`path` below /control/, e.g. "faults").
    ControlReply control(const std::string& method, const std::string& path,
                         const nlohmann::json& body = nullptr) const;
    // A request to the v1 API (`path` below /v1/, e.g. "me/invitations") with `token` as the
    // bearer; `body` is sent as given (empty: none), so its keys keep the order written.
    ControlReply call_v1(const std::string& token, const std::string& method,
                         const std::string& path, const std::string& body = {}) const;
    // One more static token, mapped to `principal` from now on.
    void add_token(const std::string& token, const ServicePrincipal& principal) const;
    // Every seeded object, fault, module setting and the request log back to a fresh
    // start; the tokens stay valid.
    void reset() const;

    // Seeding; each returns the new object's id (or its record). Throws when the service
    // refuses.
    std::string add_organization(const std::string& name = "Organization") const;
    // {"organization_id", "name", optional "id", "publishers" and "viewers": [{"issuer",
    // "subject"}]}; without "viewers" every principal sees the project.
    std::string add_project(const nlohmann::json& project) const;
    // {"project_id", "title", "text" or "base64", optional "chunk_size" (1..4096) or
    // "chunks": [{"text"|"base64"}], "first_sequence", "first_offset", "epoch",
    // "sealed", "final_clean", "can_view", ...}; returns the recording as the service sends it.
    nlohmann::json add_recording(const nlohmann::json& recording) const;
    // Appends chunks ({"text"|"base64", "chunk_size"} or {"chunks": [...]}); returns receipts.
    nlohmann::json append_chunks(const std::string& recording_id,
                                 const nlohmann::json& chunks) const;
    nlohmann::json seal(const std::string& recording_id, bool final_clean = true) const;

    void add_fault(const nlohmann::json& fault) const;
    // Clears the faults and lets every held request go.
    void clear_faults() const;
    // Lets every request that a fault with "hold" keeps go on; the faults stay.
    void release_held_requests() const;

    // The requests outside /control/, oldest first; one a fault took has "fault", its kind,
    // and "held" when the fault holds it (logged on arrival, while a hold or delay keeps it).
    nlohmann::json request_log() const;
    void clear_request_log() const;
    // Requests that a fault with "hold" kept (still waiting for clear_faults, or let go)
    // since the log was last cleared.
    long held_request_count() const;
    // Waits until `count` such requests have arrived; false when `limit` passed first.
    bool wait_for_held_requests(long count = 1,
                                std::chrono::milliseconds limit = std::chrono::seconds(60)) const;
    // Accepted TCP connections that carried at least one request outside /control/.
    long connection_count() const;

    // Signs `login` in at the shared provider (needs accept_provider_tokens).
    SignedInPrincipal sign_in(const std::string& login) const;

    // A service that goes away and comes back: `stop_process` ends the service's process
    // (its stored state stays in the folder); `restart_process` starts it again on the same
    // port with that state and every token it knew. Faults and the request log start empty.
    void stop_process() const;
    void restart_process() const;

  private:
    ServiceOptions options_;
    std::filesystem::path folder_;
    std::vector<std::string> tokens_;
    std::string ca_file_;
    std::string address_;
    std::uint16_t port_ = 0;
    std::vector<std::string> argv_;
    std::vector<std::pair<std::string, std::string>> environment_;
    // Tokens added after the start (add_token), given again after a restart.
    mutable std::vector<std::pair<std::string, ServicePrincipal>> added_tokens_;
    mutable ComponentProcess process_;
};

// A random text of `bytes` bytes in lower-case hexadecimal (tokens, client-made ids).
std::string random_hex(std::size_t bytes);

// The source tree's file, e.g. source_path("tests/service/collab_service.py").
std::filesystem::path source_path(const std::string& relative);

// A loopback port that was free a moment ago, for a sign-in's callback listener. It is taken
// below the system's ephemeral range: a port from that range can be handed, between this call
// and the listener's bind, to one of the many outgoing connections of tests running beside.
std::uint16_t free_callback_port();

}  // namespace morvel::testing
