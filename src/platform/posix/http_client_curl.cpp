// The HTTP client on libcurl with OpenSSL. Every exchange runs on its own easy handle, driven
// by a multi handle of its own on the calling thread, so that the waits for the headers and
// for each piece of the body are this file's own deadlines. Connections, TLS sessions and DNS
// answers live in one share handle per client, guarded by one lock per kind of data.
#include <curl/curl.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <mutex>

#include "platform/http_client.hpp"
#include "platform/port_identity.hpp"

namespace morvel::platform {
namespace {

using SteadyClock = std::chrono::steady_clock;

// While a request can be cancelled, the waits for the network are cut into slices this long,
// so that a raised flag is seen within one slice.
constexpr int kCancelCheckMs = 20;

// The local static runs the global setup once, even when several threads arrive together, and
// keeps the outcome: after a failure, later calls return false without trying again.
bool ensure_curl_initialised() {
    static const bool ok = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    return ok;
}

// Every connection is opened close-on-exec, at once, so that a child started meanwhile by any
// thread (the browser, a file chooser) never holds it or the token it carries.
curl_socket_t open_close_on_exec_socket(void*, curlsocktype, curl_sockaddr* address) {
    const int fd = ::socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
    return fd < 0 ? CURL_SOCKET_BAD : fd;
}

// The trust anchors added to the system's store, parsed once per client.
class TrustAnchors {
  public:
    TrustAnchors() = default;
    TrustAnchors(const TrustAnchors&) = delete;
    TrustAnchors& operator=(const TrustAnchors&) = delete;
    ~TrustAnchors() {
        for (X509* cert : certs_)
            X509_free(cert);
    }

    bool load(std::string_view pem) {
        BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
        if (bio == nullptr)
            return false;
        while (X509* cert = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr)) {
            certs_.push_back(cert);
        }
        BIO_free(bio);
        // The loop above ends on a failed read, even at the plain end of the text, and that leaves
        // an entry in this thread's OpenSSL error queue. Left there, it could be taken for the
        // failure of a later TLS call.
        ERR_clear_error();
        return !certs_.empty();
    }

    bool empty() const { return certs_.empty(); }

    // The store takes its own reference to each certificate, so certs_ keeps its own and the same
    // anchors serve every new context.
    void add_to(SSL_CTX* ctx) const {
        X509_STORE* store = SSL_CTX_get_cert_store(ctx);
        for (X509* cert : certs_)
            X509_STORE_add_cert(store, cert);
        ERR_clear_error();
    }

  private:
    std::vector<X509*> certs_;
};

// What the client and every reply still in flight share.
struct ClientCore {
    CURLSH* share = nullptr;
    std::array<std::mutex, CURL_LOCK_DATA_LAST> locks;
    HttpClientSettings settings;
    TrustAnchors anchors;

    // The cleanup may still call the lock functions, so it runs here in the body, while the
    // mutexes exist. It also needs every easy handle detached first, which holds because each
    // CurlExchange keeps the core until its handles are gone.
    ~ClientCore() {
        if (share != nullptr)
            curl_share_cleanup(share);
    }
};

void lock_share(CURL*, curl_lock_data data, curl_lock_access, void* user) {
    static_cast<ClientCore*>(user)->locks[data].lock();
}
void unlock_share(CURL*, curl_lock_data data, void* user) {
    static_cast<ClientCore*>(user)->locks[data].unlock();
}

CURLcode add_trust_anchors(CURL*, void* ssl_ctx, void* user) {
    static_cast<const TrustAnchors*>(user)->add_to(static_cast<SSL_CTX*>(ssl_ctx));
    return CURLE_OK;
}

// One exchange: built in the constructor, driven by send() until its headers are in, then
// handed out as the reply.
class CurlExchange final : public HttpReply {
  public:
    explicit CurlExchange(std::shared_ptr<ClientCore> core) : core_(std::move(core)) {}

    // The easy handle leaves the multi handle before either is cleaned up, and the header list
    // goes after the easy handle that points at it. core_ is released only after this body, so the
    // share handle outlives its user. The null tests cover a build() that stopped halfway.
    ~CurlExchange() override {
        if (multi_ != nullptr && easy_ != nullptr)
            curl_multi_remove_handle(multi_, easy_);
        if (easy_ != nullptr)
            curl_easy_cleanup(easy_);
        if (multi_ != nullptr)
            curl_multi_cleanup(multi_);
        if (header_list_ != nullptr)
            curl_slist_free_all(header_list_);
    }

    CurlExchange(const CurlExchange&) = delete;
    CurlExchange& operator=(const CurlExchange&) = delete;

    bool build(const HttpRequest& request) {
        cancel_ = request.cancel;
        // The total time starts here: connecting, the headers, the body and any pause the caller
        // makes before read_body() all draw on it.
        if (request.total_timeout)
            end_ = SteadyClock::now() + *request.total_timeout;
        easy_ = curl_easy_init();
        multi_ = curl_multi_init();
        if (easy_ == nullptr || multi_ == nullptr)
            return false;
        const HttpClientSettings& s = core_->settings;
        bool ok = true;
        const auto set = [&](CURLoption option, auto value) {
            ok = ok && curl_easy_setopt(easy_, option, value) == CURLE_OK;
        };
        set(CURLOPT_URL, request.url.c_str());
        set(CURLOPT_PROTOCOLS_STR, "http,https");
        set(CURLOPT_HTTP_VERSION, long(CURL_HTTP_VERSION_1_1));
        set(CURLOPT_FOLLOWLOCATION, 0L);
        // An empty proxy and "*" as the no-proxy list: the environment's proxy variables are
        // never read.
        set(CURLOPT_PROXY, "");
        set(CURLOPT_NOPROXY, "*");
        set(CURLOPT_NOSIGNAL, 1L);
        set(CURLOPT_VERBOSE, 0L);
        set(CURLOPT_CONNECTTIMEOUT_MS, long(s.connect_timeout.count()));
        set(CURLOPT_SSL_VERIFYPEER, 1L);
        set(CURLOPT_SSL_VERIFYHOST, 2L);
        set(CURLOPT_SHARE, core_->share);
        set(CURLOPT_OPENSOCKETFUNCTION, &open_close_on_exec_socket);
        set(CURLOPT_BUFFERSIZE, 128L * 1024);
        if (!core_->anchors.empty()) {
            set(CURLOPT_SSL_CTX_FUNCTION, &add_trust_anchors);
            set(CURLOPT_SSL_CTX_DATA, static_cast<void*>(&core_->anchors));
        }
        set(CURLOPT_HEADERFUNCTION, &CurlExchange::on_header);
        set(CURLOPT_HEADERDATA, static_cast<void*>(this));
        set(CURLOPT_WRITEFUNCTION, &CurlExchange::on_body);
        set(CURLOPT_WRITEDATA, static_cast<void*>(this));

        bool has_content_type = false;
        for (const HttpHeader& h : request.headers) {
            if (equal_ignoring_ascii_case(h.name, "Content-Type"))
                has_content_type = true;
            const std::string line = h.name + ": " + h.value;
            // On failure the append returns null and leaves the old list intact, so header_list_
            // is replaced only after the test and the destructor can still free it.
            curl_slist* next = curl_slist_append(header_list_, line.c_str());
            if (next == nullptr)
                return false;
            header_list_ = next;
        }
        // No header of the library's own: no form media type, no "Expect: 100-continue".
        for (const char* line : {"Expect:", has_content_type ? nullptr : "Content-Type:"}) {
            // The null entry stands for a Content-Type the caller gave. A name with nothing after
            // its colon tells libcurl to leave out its own header.
            if (line == nullptr)
                continue;
            curl_slist* next = curl_slist_append(header_list_, line);
            if (next == nullptr)
                return false;
            header_list_ = next;
        }
        set(CURLOPT_HTTPHEADER, header_list_);

        if (request.method == "GET") {
            set(CURLOPT_HTTPGET, 1L);
        } else if (request.method == "POST" || request.method == "PUT" ||
                   request.method == "DELETE") {
            // The body options below make libcurl send a POST; PUT and DELETE only swap the
            // method's name. A DELETE without a body skips those options, while a POST or PUT
            // without one sends an empty body.
            if (request.method != "POST")
                set(CURLOPT_CUSTOMREQUEST, request.method.c_str());
            if (request.body || request.method != "DELETE") {
                body_ = request.body.value_or(std::string{});
                set(CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(body_.size()));
                set(CURLOPT_POSTFIELDS, body_.data());
            }
        } else {
            return false;
        }
        return ok && curl_multi_add_handle(multi_, easy_) == CURLM_OK;
    }

    // Drives the exchange until its final status and headers are in.
    Result<void, HttpFailure> wait_for_headers() {
        // Fixed once, so headers that trickle in do not push it back. With a header timeout of 10
        // s and 4 s of total time left, the wait ends after 4 s.
        const auto deadline = std::min(SteadyClock::now() + core_->settings.header_timeout, end_);
        const Step step = drive([this] { return headers_done_; }, [&] { return deadline; });
        // Headers that are in win over how the drive ended: a reply without a body can finish in
        // the same round, and a later error stays in result_ for read_body() to report.
        if (headers_done_)
            return {};
        if (step == Step::Cancelled)
            return err(HttpFailure::Cancelled);
        // The connect timeout is libcurl's own and arrives as a finished transfer with this code,
        // so it is reported like a missed deadline.
        if (step == Step::TimedOut || result_ == CURLE_OPERATION_TIMEDOUT) {
            return err(HttpFailure::TimedOut);
        }
        return err(HttpFailure::Failed);
    }

    std::uint16_t status() const override { return status_; }

    std::optional<std::string> header(std::string_view name) const override {
        for (const auto& [n, v] : headers_) {
            if (equal_ignoring_ascii_case(n, name))
                return v;
        }
        return std::nullopt;
    }

    std::vector<std::pair<std::string, std::string>> headers() const override { return headers_; }

    std::optional<std::uint64_t> content_length() const override {
        curl_off_t length = -1;
        if (curl_easy_getinfo(easy_, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) != CURLE_OK ||
            length < 0) {
            return std::nullopt;
        }
        return static_cast<std::uint64_t>(length);
    }

    // Works once, since the body is moved out. A body over the limit still counts as a success,
    // cut to limit + 1 bytes: with a limit of 100, a result of 101 bytes tells the caller that the
    // body was longer than allowed.
    Result<std::string, HttpBodyFailure> read_body(std::size_t limit) override {
        if (reading_)
            return err(HttpBodyFailure::Failed);
        reading_ = true;
        limit_ = limit;
        if (auto declared = content_length(); declared && *declared <= limit) {
            body_in_.reserve(static_cast<std::size_t>(*declared));
        }
        last_progress_ = SteadyClock::now();
        // Resuming can call on_body() before it returns, so reading_, limit_ and last_progress_
        // must be set by now. A transfer that ended during the wait for the headers has nothing to
        // resume.
        if (!done_)
            curl_easy_pause(easy_, CURLPAUSE_CONT);
        // The deadline is worked out anew each round: every piece that arrives pushes it back, but
        // never past end_.
        const Step step = drive(
            [this] { return stopped_at_bound_; },
            [this] { return std::min(last_progress_ + core_->settings.body_wait_timeout, end_); });
        // Stopping at the bound makes libcurl finish with a write error, so the flag is accepted
        // before result_ is looked at. Otherwise a partial body is dropped.
        if (stopped_at_bound_ || (done_ && result_ == CURLE_OK))
            return std::move(body_in_);
        if (step == Step::Cancelled)
            return err(HttpBodyFailure::Cancelled);
        if (step == Step::TimedOut || result_ == CURLE_OPERATION_TIMEDOUT) {
            return err(HttpBodyFailure::TimedOut);
        }
        return err(HttpBodyFailure::Failed);
    }

  private:
    enum class Step { Reached, Done, TimedOut, Cancelled, Failed };

    bool cancelled() const { return cancel_ && is_cancelled(*cancel_); }

    // Works in rounds: let libcurl act, test, then wait. The tests run from goal reached through
    // transfer over and cancelled to out of time, so a result already in is not lost to a late
    // cancel or deadline. The callbacks that set the tested flags run on this thread inside
    // libcurl's calls, so the flags need no lock.
    template <class Reached, class Deadline>
    Step drive(Reached reached, Deadline deadline) {
        for (;;) {
            if (!done_) {
                int running = 0;
                if (curl_multi_perform(multi_, &running) != CURLM_OK)
                    return Step::Failed;
                int queued = 0;
                while (CURLMsg* msg = curl_multi_info_read(multi_, &queued)) {
                    if (msg->msg == CURLMSG_DONE && msg->easy_handle == easy_) {
                        done_ = true;
                        result_ = msg->data.result;
                    }
                }
            }
            if (reached())
                return Step::Reached;
            if (done_)
                return Step::Done;
            if (cancelled())
                return Step::Cancelled;
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline() - SteadyClock::now());
            if (left.count() <= 0)
                return Step::TimedOut;
            // The poll returns early on network activity, so the slice bounds only idle waits.
            // With 350 ms left it waits up to 20 ms if there is a cancel flag and 350 ms if not;
            // with 5 s left and no flag, 1000 ms.
            const int slice = cancel_ ? kCancelCheckMs : 1000;
            const int wait_ms = static_cast<int>(std::min<long long>(left.count(), slice));
            if (curl_multi_poll(multi_, nullptr, 0, wait_ms, nullptr) != CURLM_OK) {
                return Step::Failed;
            }
        }
    }

    // Gets one header line per call, the status line and the closing empty line included. A return
    // value other than the size passed in aborts the transfer, so the full count is returned even
    // after `line` was trimmed.
    static std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
        auto* self = static_cast<CurlExchange*>(user);
        std::string_view line(data, size * count);
        if (line.substr(0, 5) == "HTTP/") {
            // A new status line: an interim reply's headers are forgotten.
            self->headers_.clear();
            return line.size();
        }
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
            line.remove_suffix(1);
        if (line.empty()) {
            long code = 0;
            curl_easy_getinfo(self->easy_, CURLINFO_RESPONSE_CODE, &code);
            // A code below 200 is interim and the wait goes on: after a 100 followed by a 200,
            // only the headers of the 200 remain.
            if (code >= 200) {
                self->status_ = static_cast<std::uint16_t>(std::clamp(code, 0L, 65535L));
                self->headers_done_ = true;
            }
            return size * count;
        }
        const std::size_t colon = line.find(':');
        if (colon != line.npos) {
            std::string_view value = line.substr(colon + 1);
            while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) {
                value.remove_prefix(1);
            }
            while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) {
                value.remove_suffix(1);
            }
            self->headers_.emplace_back(std::string(line.substr(0, colon)), std::string(value));
        }
        return size * count;
    }

    static std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
        auto* self = static_cast<CurlExchange*>(user);
        const std::size_t n = size * count;
        // Body bytes wait in the library until the reader asks for them.
        if (!self->reading_)
            return CURL_WRITEFUNC_PAUSE;
        self->last_progress_ = SteadyClock::now();
        // Leaves room for one byte past the limit, the sign of a body that is too long. With
        // limit_ 10 and 8 bytes held, a piece of 16 gives 3: the total of 11 stops the transfer,
        // while a body of exactly 10 never does.
        const std::size_t room = self->limit_ + 1 - self->body_in_.size();
        self->body_in_.append(data, std::min(n, room));
        if (self->body_in_.size() > self->limit_) {
            self->stopped_at_bound_ = true;
            return 0;  // ends the transfer; nothing further is read
        }
        return n;
    }

    std::shared_ptr<ClientCore> core_;
    SharedCancelFlag cancel_;  // none: the exchange cannot be cancelled
    CURL* easy_ = nullptr;
    CURLM* multi_ = nullptr;
    curl_slist* header_list_ = nullptr;
    std::string body_;  // the request body; the library reads it in place

    std::vector<std::pair<std::string, std::string>> headers_;
    // The end of the request's total time; none: the client's waits alone.
    SteadyClock::time_point end_ = SteadyClock::time_point::max();
    std::uint16_t status_ = 0;
    bool headers_done_ = false;
    bool done_ = false;
    CURLcode result_ = CURLE_OK;

    bool reading_ = false;
    std::size_t limit_ = 0;
    bool stopped_at_bound_ = false;
    SteadyClock::time_point last_progress_;
    std::string body_in_;
};

class CurlHttpClient final : public HttpClient {
  public:
    explicit CurlHttpClient(std::shared_ptr<ClientCore> core) : core_(std::move(core)) {}

    // Returns once the final headers are in; the body is fetched by the reply's read_body(). The
    // reply holds the core itself, so it can outlive the client.
    Result<std::unique_ptr<HttpReply>, HttpFailure> send(const HttpRequest& request) override {
        auto exchange = std::make_unique<CurlExchange>(core_);
        if (!exchange->build(request))
            return err(HttpFailure::Failed);
        auto headers = exchange->wait_for_headers();
        if (!headers)
            return err(headers.error());
        return std::unique_ptr<HttpReply>(std::move(exchange));
    }

  private:
    std::shared_ptr<ClientCore> core_;
};

}  // namespace

Result<std::shared_ptr<HttpClient>, HttpFailure> make_http_client(
    const HttpClientSettings& settings) {
    if (!ensure_curl_initialised())
        return err(HttpFailure::Failed);
    // The share handle keeps this object's raw address as its user data, so the core lives on the
    // heap and is never moved. A failing return below drops the only reference, and the destructor
    // cleans up.
    auto core = std::make_shared<ClientCore>();
    core->settings = settings;
    // Anchors that were given but hold no certificate fail the client here, rather than surfacing
    // later as refused connections.
    if (!settings.extra_trust_anchors_pem.empty() &&
        !core->anchors.load(settings.extra_trust_anchors_pem)) {
        return err(HttpFailure::Failed);
    }
    core->share = curl_share_init();
    if (core->share == nullptr)
        return err(HttpFailure::Failed);
    bool ok = curl_share_setopt(core->share, CURLSHOPT_USERDATA, core.get()) == CURLSHE_OK &&
              curl_share_setopt(core->share, CURLSHOPT_LOCKFUNC, &lock_share) == CURLSHE_OK &&
              curl_share_setopt(core->share, CURLSHOPT_UNLOCKFUNC, &unlock_share) == CURLSHE_OK;
    // Unshared, these would belong to each exchange's own handles and end with them, so every
    // request would resolve, connect and negotiate afresh.
    for (curl_lock_data data :
         {CURL_LOCK_DATA_CONNECT, CURL_LOCK_DATA_SSL_SESSION, CURL_LOCK_DATA_DNS}) {
        ok = ok && curl_share_setopt(core->share, CURLSHOPT_SHARE, data) == CURLSHE_OK;
    }
    if (!ok)
        return err(HttpFailure::Failed);
    return std::shared_ptr<HttpClient>(std::make_shared<CurlHttpClient>(std::move(core)));
}

}  // namespace morvel::platform
