/*
 * Starts the helper programs the collaboration tests talk to, an identity provider under node and
 * a collaboration service under Python, and drives the service over HTTP. Processes are spawned
 * with pipes on their standard input and output, and the first line a component prints tells the
 * parent its issuer or port. The service is given its tokens, provider and certificates as
 * arguments and environment, then seeded, inspected and made to misbehave through its control
 * paths. One provider can be shared by the whole test program behind a mutex, and is stopped when
 * the program's tests are over. Components are ended and collected, and temporary folders removed,
 * on failed starts as well as in destructors.
 */
#include "collaboration/service_fixture.hpp"
#include "build_paths.hpp"
#include "poll_until.hpp"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <thread>
#include <utility>

#include "platform/random.hpp"
#include "support/hex.hpp"

extern char** environ;

namespace morvel::testing {

namespace {

// How long ComponentProcess::start waits for a component's first output line.
constexpr auto kStartWait = std::chrono::seconds(60);

// When MORVEL_FIXTURE_PID_FILE is set, every started component's process id is appended to
// it, so that a parent test can check that none is left after this program ends.
void note_pid(pid_t pid) {
    if (const char* file = std::getenv("MORVEL_FIXTURE_PID_FILE"); file != nullptr) {
        std::ofstream(file, std::ios::app) << pid << "\n";
    }
}

// Reads until end of file or `deadline`; with `first_line_only`, stops after the first line.
std::string read_output(int fd, std::chrono::steady_clock::time_point deadline,
                        bool first_line_only) {
    // The deadline covers the whole read, not each wait: every round computes the time left again,
    // and passing it throws and drops what was read so far.
    std::string text;
    while (true) {
        if (first_line_only) {
            // Anything that arrived after the newline in the same read is dropped, so a component
            // should put only its greeting there.
            if (auto nl = text.find('\n'); nl != std::string::npos)
                return text.substr(0, nl);
        }
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            throw std::runtime_error("a test component did not answer in time");
        pollfd p{fd, POLLIN, 0};
        int rc = ::poll(&p, 1, static_cast<int>(left.count()));
        if (rc < 0 && errno == EINTR)
            continue;
        // A poll that timed out goes round again, and the check at the top then throws.
        if (rc <= 0)
            continue;
        char buffer[4096];
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        // End of file is the normal end when reading everything. When only the first line is
        // wanted, it means the process closed its output before finishing that line, so the start
        // has failed.
        if (n <= 0) {
            if (first_line_only)
                throw std::runtime_error("a test component ended before it started");
            return text;
        }
        text.append(buffer, static_cast<std::size_t>(n));
    }
}

// The parent's side of a started child: input_fd writes to its standard input and output_fd reads
// its standard output. Whoever receives this must close both and collect the process.
struct Spawned {
    pid_t pid = -1;
    int input_fd = -1;
    int output_fd = -1;
};

// Starts argv[0] (looked up in PATH) with pipes as standard input and output; standard error
// is this program's.
Spawned spawn(const std::vector<std::string>& argv,
              const std::vector<std::pair<std::string, std::string>>& added_environment) {
    int in[2];
    int out[2];
    // Close-on-exec keeps these descriptors out of other children. If one of those inherited a
    // write end, the reader of that pipe would not see end of file until that child had ended too.
    // The dup2 actions below give the child its own copies without the flag.
    if (::pipe2(in, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe failed");
    if (::pipe2(out, O_CLOEXEC) != 0) {
        ::close(in[0]);
        ::close(in[1]);
        throw std::runtime_error("pipe failed");
    }
    // posix_spawnp takes pointers to mutable characters, so the arguments are copied. The pointers
    // refer into these strings, so neither vector of strings may change once its pointers are
    // taken. Both pointer arrays end with a null.
    std::vector<std::string> args = argv;
    std::vector<char*> arg_ptrs;
    for (auto& a : args)
        arg_ptrs.push_back(a.data());
    arg_ptrs.push_back(nullptr);
    std::vector<std::string> env;
    for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
        std::string entry(*e);
        bool replaced = false;
        for (const auto& [name, value] : added_environment) {
            // Comparing the equals sign as well keeps longer names apart: for PATH, the entry
            // PATHEXT=x has the prefix PATHE, not PATH=, and is kept. Dropping replaced entries
            // avoids passing the same name twice.
            replaced |= entry.compare(0, name.size() + 1, name + "=") == 0;
        }
        if (!replaced)
            env.push_back(entry);
    }
    for (const auto& [name, value] : added_environment)
        env.push_back(name + "=" + value);
    std::vector<char*> env_ptrs;
    for (auto& e : env)
        env_ptrs.push_back(e.data());
    env_ptrs.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // Blocked and ignored signals survive an exec. Starting with an empty mask and default actions
    // makes sure the child reacts to the SIGTERM that ComponentProcess::stop sends, whatever this
    // program has set up for itself.
    sigset_t none;
    sigemptyset(&none);
    sigset_t defaults;
    sigemptyset(&defaults);
    for (int sig : {SIGPIPE, SIGTERM, SIGINT, SIGHUP, SIGCHLD})
        sigaddset(&defaults, sig);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    pid_t pid = -1;
    int rc = ::posix_spawnp(&pid, args.front().c_str(), &actions, &attributes, arg_ptrs.data(),
                            env_ptrs.data());
    // Below, the parent closes the child's two ends whether or not the start worked. If it kept
    // the write end of the output pipe, read_output would never see end of file.
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    ::close(in[0]);
    ::close(out[1]);
    // posix_spawnp returns the error number instead of setting errno, hence strerror(rc). No child
    // exists in this case, so the parent's own two ends are closed here.
    if (rc != 0) {
        ::close(in[1]);
        ::close(out[0]);
        throw std::runtime_error("could not start " + args.front() + ": " + std::strerror(rc));
    }
    return {pid, in[1], out[0]};
}

// Waits for the child to end, up to `limit`; true when it ended and was collected.
bool wait_child(pid_t pid, std::chrono::milliseconds limit, int* status = nullptr) {
    // Asks without blocking every 10 milliseconds, and at least once even when the limit is zero.
    // On a timeout the function returns false and leaves status untouched.
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (true) {
        int st = 0;
        pid_t rc = ::waitpid(pid, &st, WNOHANG);
        // ECHILD means there is no such child left to collect, so this counts as ended too; the
        // reported status is then 0.
        if (rc == pid || (rc < 0 && errno == ECHILD)) {
            if (status != nullptr)
                *status = st;
            return true;
        }
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

// Runs a helper program to its end and gives its exit code and standard output.
BrowserOutcome run_to_end(const std::vector<std::string>& argv,
                          const std::vector<std::pair<std::string, std::string>>& environment,
                          std::chrono::seconds limit) {
    // Closing the input at once gives the helper end of file if it reads standard input.
    Spawned child = spawn(argv, environment);
    ::close(child.input_fd);
    BrowserOutcome outcome;
    try {
        // The output is read to its end before the wait. Waiting first could hang, because a
        // helper that fills the pipe blocks until somebody reads it.
        outcome.output =
            read_output(child.output_fd, std::chrono::steady_clock::now() + limit, false);
    } catch (...) {
        ::kill(child.pid, SIGKILL);
        // The helper may still be running after a timeout, so it is killed and collected before
        // the exception goes on.
        wait_child(child.pid, std::chrono::seconds(5));
        ::close(child.output_fd);
        throw;
    }
    ::close(child.output_fd);
    int status = 0;
    if (!wait_child(child.pid, std::chrono::seconds(10), &status)) {
        ::kill(child.pid, SIGKILL);
        wait_child(child.pid, std::chrono::seconds(5));
    }
    outcome.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return outcome;
}

// The interpreter behind "python3", asked once: a version manager's shim in PATH may take
// a second to start it, every time.
std::string python() {
    // A function-local static is initialized once even with several threads calling. If the helper
    // cannot be started or times out, the exception leaves the static uninitialized and the next
    // call tries again. A non-zero exit code or an empty first line falls back to the plain name.
    static const std::string interpreter = [] {
        BrowserOutcome found = run_to_end({"python3", "-c", "import sys; print(sys.executable)"},
                                          {}, std::chrono::seconds(60));
        std::string path = found.output.substr(0, found.output.find('\n'));
        return found.exit_code == 0 && !path.empty() ? path : std::string("python3");
    }();
    return interpreter;
}

// libcurl's global state, set up once.
void curl_once() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// libcurl's write callback, with the receiving string as its user pointer. Returning any other
// number than was offered would make libcurl abort the transfer.
std::size_t collect(char* data, std::size_t size, std::size_t count, void* out) {
    static_cast<std::string*>(out)->append(data, size * count);
    return size * count;
}

// A throwaway CA and a server certificate for IP:127.0.0.1, written into `folder`.
struct KeyDeleter {
    void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
struct CertDeleter {
    void operator()(X509* c) const { X509_free(c); }
};
using Key = std::unique_ptr<EVP_PKEY, KeyDeleter>;
using Cert = std::unique_ptr<X509, CertDeleter>;

// Throws instead of returning null, so callers can use the key unchecked.
Key make_key() {
    Key key(EVP_EC_gen("P-256"));
    if (!key)
        throw std::runtime_error("key generation failed");
    return key;
}

// Builds an extension from OpenSSL's textual form, such as "critical,CA:TRUE". X509_add_ext stores
// a copy, with -1 meaning at the end, so the extension made here is still freed.
void add_extension(X509* cert, X509* issuer, int nid, const char* value) {
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    if (ext == nullptr)
        throw std::runtime_error("certificate extension failed");
    X509_add_ext(cert, ext, -1);
    X509_EXTENSION_free(ext);
}

// With a null issuer this makes a self-signed CA, and issuer_key must then be the private half of
// key itself. Otherwise it makes a server certificate signed by that issuer. The serial should
// differ between certificates of one issuer; make_certificates uses 1 and 2.
Cert make_cert(EVP_PKEY* key, const char* common_name, X509* issuer, EVP_PKEY* issuer_key,
               long serial) {
    Cert cert(X509_new());
    // Versions count from zero, so 2 means X.509 v3, the version that allows extensions.
    X509_set_version(cert.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), serial);
    // Valid from an hour ago, which tolerates small clock differences, until seven days from now.
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), 7 * 24 * 3600);
    X509_set_pubkey(cert.get(), key);
    X509_NAME* name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>(common_name), -1, -1, 0);
    X509_set_issuer_name(cert.get(), issuer != nullptr ? X509_get_subject_name(issuer) : name);
    X509* signer = issuer != nullptr ? issuer : cert.get();
    if (issuer == nullptr) {
        add_extension(cert.get(), signer, NID_basic_constraints, "critical,CA:TRUE");
        add_extension(cert.get(), signer, NID_key_usage, "critical,keyCertSign,cRLSign");
    } else {
        add_extension(cert.get(), signer, NID_basic_constraints, "critical,CA:FALSE");
        add_extension(cert.get(), signer, NID_subject_alt_name, "IP:127.0.0.1");
        add_extension(cert.get(), signer, NID_ext_key_usage, "serverAuth");
    }
    // Signing comes last because the signature covers all the fields and extensions set above; a
    // later change would invalidate it.
    if (X509_sign(cert.get(), issuer_key, EVP_sha256()) == 0) {
        throw std::runtime_error("certificate signing failed");
    }
    return cert;
}

// Writes one object per file: the certificate when there is one, otherwise the private key,
// unencrypted because no cipher is given. When cert is set, key is ignored.
void write_pem(const std::filesystem::path& path, X509* cert, EVP_PKEY* key) {
    BIO* bio = BIO_new_file(path.c_str(), "w");
    if (bio == nullptr)
        throw std::runtime_error("cannot write " + path.string());
    bool ok = cert != nullptr
                  ? PEM_write_bio_X509(bio, cert) == 1
                  : PEM_write_bio_PrivateKey(bio, key, nullptr, nullptr, 0, nullptr, nullptr) == 1;
    BIO_free(bio);
    if (!ok)
        throw std::runtime_error("cannot write " + path.string());
}

// Writes ca.pem, server.pem and server.key into `folder`.
void make_certificates(const std::filesystem::path& folder) {
    // The CA's private key stays in memory and is gone when this function returns, so nothing
    // further can be signed under ca.pem. Clients verify against ca.pem, and the service is given
    // the other two files.
    Key ca_key = make_key();
    Cert ca = make_cert(ca_key.get(), "Morvel test CA", nullptr, ca_key.get(), 1);
    Key server_key = make_key();
    Cert server = make_cert(server_key.get(), "127.0.0.1", ca.get(), ca_key.get(), 2);
    write_pem(folder / "ca.pem", ca.get(), nullptr);
    write_pem(folder / "server.pem", server.get(), nullptr);
    write_pem(folder / "server.key", nullptr, server_key.get());
}

std::filesystem::path make_temporary_folder() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "morvel-service-XXXXXX").string();
    // mkdtemp replaces the six X characters in place and creates the folder, so pattern holds the
    // real name afterwards and has to be a writable string.
    if (::mkdtemp(pattern.data()) == nullptr)
        throw std::runtime_error("mkdtemp failed");
    return pattern;
}

// Stops the shared provider when the test program ends.
class ProviderEnvironment : public ::testing::Environment {
  public:
    void TearDown() override { IdentityProvider::stop_shared(); }
};

// Registration happens while static objects are initialized, before the tests run. GoogleTest
// takes ownership of the object, so it is not deleted here. The variable exists only to make the
// call happen.
[[maybe_unused]] ::testing::Environment* const provider_environment =
    ::testing::AddGlobalTestEnvironment(new ProviderEnvironment);

// Guards provider_slot(). Both are function-local statics, so they are constructed on first use
// and do not depend on the initialization order across source files.
std::mutex& provider_mutex() {
    static std::mutex m;
    return m;
}

std::unique_ptr<IdentityProvider>& provider_slot() {
    static std::unique_ptr<IdentityProvider> slot;
    return slot;
}

}  // namespace

// Two hex digits come from each byte, so random_hex(24) gives a 48-character token.
std::string random_hex(std::size_t bytes) {
    std::vector<std::uint8_t> raw(bytes);
    if (!platform::fill_secure_random(raw).ok()) {
        throw std::runtime_error("the secure random source failed");
    }
    return encode_hex_lower(raw);
}

std::filesystem::path source_path(const std::string& relative) {
    return std::filesystem::path(morvel::testing::kSourceDir) / relative;
}

// ---- ComponentProcess ------------------------------------------------------------------------

ComponentProcess::~ComponentProcess() {
    // Does nothing after an earlier stop(), which leaves the process id and both descriptors at
    // -1.
    stop();
}

// Returns the component's first output line and leaves it running. The fields are overwritten
// without a look at their old values, so a process that is still running must be stopped first, as
// restart_process does.
std::string ComponentProcess::start(
    const std::vector<std::string>& argv,
    const std::vector<std::pair<std::string, std::string>>& environment) {
    Spawned child = spawn(argv, environment);
    note_pid(child.pid);
    // The fields are set before the read so that stop() can clean up if the component stays silent
    // or ends early.
    pid_ = child.pid;
    input_fd_ = child.input_fd;
    output_fd_ = child.output_fd;
    try {
        return read_output(output_fd_, std::chrono::steady_clock::now() + kStartWait, true);
    } catch (...) {
        stop();
        throw;
    }
}

void ComponentProcess::stop() {
    // The component's input is closed first, then SIGTERM asks it to end, and SIGKILL follows if
    // it has not ended within five seconds. The output pipe stays open until the process is gone,
    // so a last message does not hit a closed pipe.
    if (input_fd_ >= 0)
        ::close(input_fd_);
    input_fd_ = -1;
    // This check matters: kill with -1 would signal every process this user may signal.
    if (pid_ > 0) {
        ::kill(pid_, SIGTERM);
        if (!wait_child(pid_, std::chrono::seconds(5))) {
            ::kill(pid_, SIGKILL);
            wait_child(pid_, std::chrono::seconds(5));
        }
    }
    pid_ = -1;
    if (output_fd_ >= 0)
        ::close(output_fd_);
    output_fd_ = -1;
}

// ---- IdentityProvider ------------------------------------------------------------------------

IdentityProvider& IdentityProvider::shared() {
    // The lock is held while the provider starts, so callers on other threads wait for that one
    // instead of starting a second. If the start throws, the slot stays empty and the next call
    // tries again. The reference is valid until stop_shared().
    std::lock_guard lock(provider_mutex());
    auto& slot = provider_slot();
    if (!slot)
        slot.reset(new IdentityProvider(3600));
    return *slot;
}

void IdentityProvider::stop_shared() {
    // Harmless when no provider was started. A later shared() would start a new one.
    std::lock_guard lock(provider_mutex());
    provider_slot().reset();
}

// The caller owns this provider, and its process ends with it. It never enters the shared slot, so
// it can have its own token lifetime without affecting other tests.
std::unique_ptr<IdentityProvider> IdentityProvider::start_separate(int access_token_ttl_seconds) {
    return std::unique_ptr<IdentityProvider>(new IdentityProvider(access_token_ttl_seconds));
}

IdentityProvider::IdentityProvider(int access_token_ttl_seconds)
    : service_client_secret_(random_hex(32)) {
    // The first line the provider prints is its issuer. The secret travels in the environment,
    // since arguments show up in process listings.
    issuer_ = process_.start(
        {"node", source_path("tests/service/provider/launch.mjs").string(), "--modules",
         source_path("third_party/oidc-provider/node_modules").string(), "--public-client",
         public_client_id_, "--service-client", service_client_id_, "--access-token-ttl",
         std::to_string(access_token_ttl_seconds)},
        {{"MORVEL_PROVIDER_SERVICE_SECRET", service_client_secret_}});
}

SignedInPrincipal IdentityProvider::sign_in(const std::string& login) const {
    BrowserOutcome outcome = run_to_end({python(), source_path("tests/service/browser.py").string(),
                                         "--sign-in", issuer_, public_client_id_, login},
                                        {}, std::chrono::seconds(60));
    if (outcome.exit_code != 0)
        throw std::runtime_error("the sign-in of " + login + " failed");
    // The helper prints a JSON object; a missing field makes at() throw. The login name doubles as
    // the principal's subject.
    auto reply = nlohmann::json::parse(outcome.output);
    SignedInPrincipal principal;
    principal.access_token = reply.at("access_token").get<std::string>();
    principal.issuer = issuer_;
    principal.subject = login;
    principal.expires_in = reply.at("expires_in").get<std::int64_t>();
    return principal;
}

BrowserOutcome IdentityProvider::run_browser(const std::string& authorization_url,
                                             const std::string& login,
                                             const std::vector<std::string>& options) const {
    // The URL goes last, after the caller's options. Unlike sign_in, this does not judge the exit
    // code, so the caller has to look at it.
    std::vector<std::string> argv{python(), source_path("tests/service/browser.py").string(),
                                  "--login", login};
    argv.insert(argv.end(), options.begin(), options.end());
    argv.push_back(authorization_url);
    return run_to_end(argv, {}, std::chrono::seconds(120));
}

// ---- CollaborationService --------------------------------------------------------------------

CollaborationService::CollaborationService(ServiceOptions options)
    : options_(std::move(options)), folder_(make_temporary_folder()) {
    // The destructor does not run for an object whose constructor throws, so the handler below has
    // to stop the process and remove the folder itself.
    try {
        std::vector<std::string> argv{python(),
                                      source_path("tests/service/collab_service.py").string(),
                                      "--state", (folder_ / "state").string()};
        // tokens_ keeps the order of static_principals, so token i belongs to principal i. Each
        // adds one --token option with three values: token, issuer and subject.
        for (const auto& principal : options_.static_principals) {
            tokens_.push_back(random_hex(24));
            argv.insert(argv.end(),
                        {"--token", tokens_.back(), principal.issuer, principal.subject});
        }
        std::vector<std::pair<std::string, std::string>> environment;
        // The shared provider is started only on this path, so services with static tokens alone
        // do not need it. A provider passed in the options is used through a pointer, and sign_in
        // uses it again, so it must outlive this object.
        if (options_.accept_provider_tokens) {
            const IdentityProvider& provider =
                options_.provider != nullptr ? *options_.provider : IdentityProvider::shared();
            argv.insert(argv.end(), {"--issuer", provider.issuer(), "--introspection-client",
                                     provider.service_client_id()});
            environment.emplace_back("MORVEL_SERVICE_CLIENT_SECRET",
                                     provider.service_client_secret());
        }
        if (options_.https) {
            make_certificates(folder_);
            ca_file_ = (folder_ / "ca.pem").string();
            argv.insert(argv.end(), {"--cert", (folder_ / "server.pem").string(), "--key",
                                     (folder_ / "server.key").string()});
        }
        // Kept for restart_process, which starts the same command again and adds the port.
        argv_ = argv;
        environment_ = environment;
        std::string line = process_.start(argv, environment);
        port_ = static_cast<std::uint16_t>(std::stoi(line));
        address_ = std::string(options_.https ? "https" : "http") +
                   "://127.0.0.1:" + std::to_string(port_) + "/";
    } catch (...) {
        process_.stop();
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
        throw;
    }
}

CollaborationService::~CollaborationService() {
    // The process goes first because it keeps its state inside the folder. The error_code form of
    // remove_all reports failure without throwing, as a destructor needs.
    process_.stop();
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
}

namespace {

// One request with a JSON body (none when empty) to `url`; with `bearer`, as that token.
ControlReply exchange(const std::string& url, const std::string& method, const std::string& payload,
                      const std::string& bearer, const std::string& ca_file) {
    curl_once();
    CURL* curl = curl_easy_init();
    if (curl == nullptr)
        throw std::runtime_error("curl_easy_init failed");
    std::string received;
    // curl_slist_append copies its string, but the list itself has to live until the transfer is
    // over. The Content-Type header is sent even when there is no body.
    curl_slist* headers = curl_slist_append(nullptr, "Content-Type: application/json");
    headers = curl_slist_append(headers, "Accept: application/json");
    const std::string authorization = "Authorization: Bearer " + bearer;
    if (!bearer.empty())
        headers = curl_slist_append(headers, authorization.c_str());
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    // This only changes the method word in the request. Whether a body goes out is decided by
    // POSTFIELDS below, so DELETE and GET work without one.
    curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, method.c_str());
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    // Turns off proxies for every host, so a proxy set in the environment cannot catch these
    // loopback requests.
    curl_easy_setopt(curl, CURLOPT_NOPROXY, "*");
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, 30L);
    if (!payload.empty()) {
        // libcurl does not copy this data, so payload must stay alive until curl_easy_perform
        // returns; as a parameter of this function it does.
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, payload.c_str());
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, static_cast<long>(payload.size()));
    }
    if (!ca_file.empty())
        curl_easy_setopt(curl, CURLOPT_CAINFO, ca_file.c_str());
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, collect);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &received);
    CURLcode rc = curl_easy_perform(curl);
    ControlReply reply;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &reply.status);
    curl_slist_free_all(headers);
    curl_easy_cleanup(curl);
    if (rc != CURLE_OK) {
        throw std::runtime_error(method + " " + url.substr(url.find('/', url.find("//") + 2)) +
                                 " failed: " + curl_easy_strerror(rc));
    }
    // With exceptions off, a body that is empty or not JSON gives a discarded value, for which
    // is_object() is false, instead of a parse error.
    reply.body = nlohmann::json::parse(received, nullptr, false);
    return reply;
}

}  // namespace

ControlReply CollaborationService::control(const std::string& method, const std::string& path,
                                           const nlohmann::json& body) const {
    // A null body sends nothing, while an empty object sends {}. No bearer token goes with control
    // requests.
    return exchange(address_ + "control/" + path, method,
                    body.is_null() ? std::string() : body.dump(), {}, ca_file_);
}

ControlReply CollaborationService::call_v1(const std::string& token, const std::string& method,
                                           const std::string& path, const std::string& body) const {
    // The reply is returned whatever its status, so tests can examine refusals; the control
    // helpers below go through expect_success instead.
    return exchange(address_ + "v1/" + path, method, body, token, ca_file_);
}

namespace {

// Accepts 200 to 299 and returns the body. Otherwise it throws with the service's own error text,
// or with the bare status if there is none, as in "the seal was refused: 404".
nlohmann::json expect_success(const ControlReply& reply, const std::string& what) {
    if (reply.status < 200 || reply.status > 299) {
        std::string why = reply.body.is_object() && reply.body.contains("error")
                              ? reply.body["error"].get<std::string>()
                              : std::to_string(reply.status);
        throw std::runtime_error(what + " was refused: " + why);
    }
    return reply.body;
}

}  // namespace

std::string CollaborationService::add_organization(const std::string& name) const {
    return expect_success(control("POST", "organizations", {{"name", name}}), "the organization")
        .at("id")
        .get<std::string>();
}

std::string CollaborationService::add_project(const nlohmann::json& project) const {
    return expect_success(control("POST", "projects", project), "the project")
        .at("id")
        .get<std::string>();
}

nlohmann::json CollaborationService::add_recording(const nlohmann::json& recording) const {
    return expect_success(control("POST", "recordings", recording), "the recording");
}

nlohmann::json CollaborationService::append_chunks(const std::string& recording_id,
                                                   const nlohmann::json& chunks) const {
    // Only the receipts are handed back, not the whole reply.
    return expect_success(control("POST", "recordings/" + recording_id + "/chunks", chunks),
                          "the chunks")
        .at("receipts");
}

nlohmann::json CollaborationService::seal(const std::string& recording_id, bool final_clean) const {
    return expect_success(
        control("POST", "recordings/" + recording_id + "/seal", {{"final_clean", final_clean}}),
        "the seal");
}

void CollaborationService::add_token(const std::string& token,
                                     const ServicePrincipal& principal) const {
    expect_success(
        control("PUT", "tokens",
                {{"issuer", principal.issuer}, {"subject", principal.subject}, {"token", token}}),
        "the token");
    // Remembered only after the service accepted it, so that restart_process can send it again.
    added_tokens_.emplace_back(token, principal);
}

void CollaborationService::stop_process() const {
    // Folder, port and remembered tokens stay, so restart_process can bring the service back
    // later.
    process_.stop();
}

void CollaborationService::restart_process() const {
    process_.stop();
    // Works on a copy, or each restart would add another --port. Asking for the old port keeps
    // address_ and all URLs built from it valid.
    std::vector<std::string> argv = argv_;
    argv.insert(argv.end(), {"--port", std::to_string(port_)});
    const std::string line = process_.start(argv, environment_);
    if (std::stoi(line) != port_)
        throw std::runtime_error("the service came back on another port");
    // add_token appends to added_tokens_ again, so the list is emptied first and the loop runs
    // over the old contents. Looping over the member itself would grow the vector while it is
    // being read. The static tokens need no such step, as they are part of argv_.
    const auto added = std::exchange(added_tokens_, {});
    for (const auto& [token, principal] : added)
        add_token(token, principal);
}

void CollaborationService::reset() const {
    // The list of added tokens is left alone, so a restart after a reset still sends the earlier
    // ones.
    expect_success(control("POST", "reset", nlohmann::json::object()), "the reset");
}

void CollaborationService::add_fault(const nlohmann::json& fault) const {
    expect_success(control("POST", "faults", fault), "the fault");
}

void CollaborationService::clear_faults() const {
    expect_success(control("DELETE", "faults"), "clearing the faults");
}

void CollaborationService::release_held_requests() const {
    expect_success(control("DELETE", "holds"), "letting the held requests go");
}

nlohmann::json CollaborationService::request_log() const {
    return expect_success(control("GET", "requests"), "the request log").at("requests");
}

void CollaborationService::clear_request_log() const {
    expect_success(control("DELETE", "requests"), "clearing the request log");
}

long CollaborationService::held_request_count() const {
    // Kept in a variable because begin and end have to come from the same array; two calls would
    // fetch two separate logs. Entries without a held field count as not held.
    const nlohmann::json log = request_log();
    return std::count_if(log.begin(), log.end(),
                         [](const nlohmann::json& entry) { return entry.value("held", false); });
}

bool CollaborationService::wait_for_held_requests(long count,
                                                  std::chrono::milliseconds limit) const {
    // Each round asks the service for its log again. More held requests than asked for also
    // satisfy the wait.
    return poll_until([&] { return held_request_count() >= count; }, limit,
                      std::chrono::milliseconds(10));
}

long CollaborationService::connection_count() const {
    // The count comes in the same reply as the request log, next to the requests.
    return expect_success(control("GET", "requests"), "the request log")
        .at("connections")
        .get<long>();
}

SignedInPrincipal CollaborationService::sign_in(const std::string& login) const {
    if (!options_.accept_provider_tokens) {
        throw std::logic_error("sign_in needs ServiceOptions::accept_provider_tokens");
    }
    // The same choice as in the constructor, so the token comes from the issuer this service was
    // told to accept.
    return (options_.provider != nullptr ? *options_.provider : IdentityProvider::shared())
        .sign_in(login);
}

std::uint16_t free_callback_port() {
    // Below 32768, where the system does not pick ports for outgoing connections; each
    // process starts at its own place so that tests started together try different ports.
    constexpr int kFirst = 20000;
    constexpr int kCount = 12000;
    // With process id 1000 this is 37000 % 12000 = 1000, so the search begins at port 21000. The
    // modulo in the loop wraps around, so each port from 20000 to 31999 is tried at most once.
    const int start = static_cast<int>(::getpid()) * 37 % kCount;
    for (int i = 0; i < kCount; ++i) {
        const int port = kFirst + (start + i) % kCount;
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0)
            break;
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(static_cast<std::uint16_t>(port));
        // A successful bind shows that the port is free at this moment. The socket is closed again
        // and nothing reserves the port afterwards, so the caller should bind it soon.
        const bool bound =
            ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
        ::close(fd);
        if (bound)
            return static_cast<std::uint16_t>(port);
    }
    // Reached when all ports are taken or no socket can be created. The failure is recorded
    // without ending the test, which goes on with port 0.
    ADD_FAILURE() << "no free loopback port";
    return 0;
}

}  // namespace morvel::testing
