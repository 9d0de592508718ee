/*
 * Drives the sign-in callback listener over real loopback sockets. ListenerRun opens a listener,
 * runs it on another thread and hands back its outcome through a future, while the test thread
 * plays the browser with raw requests. The tests check two things that must agree: the bytes sent
 * back to the browser and the code or failure the run ends with. They also cover what ends a run
 * without a valid callback: limits on size, time and connections, a closed connection and a
 * cancel.
 */
#include <gtest/gtest.h>

#include <future>
#include <string>
#include <thread>
#include <vector>

#include "app/authentication/sign_in_callback_listener.hpp"
#include "platform/raw_socket_client.hpp"

namespace morvel {
namespace {

using morvel::testing::RawSocketClient;
using Clock = std::chrono::steady_clock;

// The cases vary this value to show that the whole of it is compared: 64 times 'b' and the same
// text one character shorter are both refused.
const std::string kState(64, 'a');
const std::string kListenerIssuer = "https://id.test/realms/morvel";

// Replies are compared byte for byte, headers included. A change to the sentence has to change
// Content-Length with it: this body is 55 bytes, the rejection below 60.
const std::string kAccepted =
    "HTTP/1.1 200 OK\r\nContent-Type: text/plain; charset=utf-8\r\nCache-Control: no-store\r\n"
    "Referrer-Policy: no-referrer\r\nContent-Security-Policy: default-src 'none'\r\n"
    "Connection: close\r\nContent-Length: 55\r\n\r\n"
    "Sign-in received. Return to Morvel to check the result.";
const std::string kRejected =
    "HTTP/1.1 400 Bad Request\r\nContent-Type: text/plain; charset=utf-8\r\n"
    "Cache-Control: no-store\r\nReferrer-Policy: no-referrer\r\n"
    "Content-Security-Policy: default-src 'none'\r\nConnection: close\r\n"
    "Content-Length: 60\r\n\r\nSign-in callback rejected. Return to Morvel and start again.";

// One listener on a free port, run on a thread of its own.
class ListenerRun {
  public:
    explicit ListenerRun(std::chrono::milliseconds wait = std::chrono::seconds(20)) {
        // Port 0 lets the system choose a free port, so tests can run side by side. The real
        // number is read back before the thread starts, because the requests need it in their Host
        // header.
        auto listener = open_sign_in_callback_listener(0);
        // EXPECT and not ASSERT, since a fatal assertion returns from its function and cannot be
        // used in a constructor.
        EXPECT_TRUE(listener.ok());
        listener_ = std::move(listener).value();
        port_ = listener_.port();
        const auto deadline = Clock::now() + wait;
        // The thread uses the members through this, so the object has to stay in place and alive
        // until the run has ended.
        result_ = std::async(std::launch::async, [this, deadline] {
            return run_sign_in_callback_listener(listener_, port_, kState, kListenerIssuer, cancel_,
                                                 deadline);
        });
    }
    // The cancel comes first; without it a test that stops early would wait here for the rest of
    // the deadline, up to twenty seconds. The future is no longer valid once result() has taken
    // the outcome, and then there is nothing left to wait for.
    ~ListenerRun() {
        request_cancel(cancel_);
        if (result_.valid())
            result_.wait();
    }

    std::uint16_t port() const { return port_; }
    CancelFlag& cancel() { return cancel_; }
    // Blocks until the run ends and can be called once per run, because get() empties the future.
    Result<std::string, SignInFailure> result() { return result_.get(); }
    // Leaves the outcome in the future, so result() can follow; it must not be called after
    // result().
    bool finished_within(std::chrono::milliseconds wait) {
        return result_.wait_for(wait) == std::future_status::ready;
    }

    std::string host() const { return "127.0.0.1:" + std::to_string(port_); }
    // The extra text goes between the Host line and the blank line, so it has to bring its own
    // line ends.
    std::string get(const std::string& target, const std::string& extra = "") const {
        return "GET " + target + " HTTP/1.1\r\nHost: " + host() + "\r\n" + extra + "\r\n";
    }

    // Sends the request on a new connection and returns the reply.
    std::string exchange(const std::string& request) {
        RawSocketClient client;
        EXPECT_TRUE(client.connect(port_));
        client.send(request);
        return client.read_all();
    }

  private:
    platform::LoopbackListener listener_;
    std::uint16_t port_ = 0;
    CancelFlag cancel_{false};
    // Declared last and so destroyed first, before the listener and the cancel flag its thread
    // uses.
    std::future<Result<std::string, SignInFailure>> result_;
};

// Each case needs a listener of its own, because one verdict ends the run.
TEST(SignInCallbackListener, VerdictsAndReplies) {
    const std::string s = "state=" + kState;
    // Exactly the longest code allowed; the "code too long" row adds a single 'c' to it and is
    // refused.
    const std::string code4096(kAuthorizationCodeMaxBytes, 'c');
    const struct {
        const char* name;
        std::string target;
        std::string extra_headers;        // each ending in CR LF
        // The code is expected in decoded form: in "a%2Bb+c%2F" the escape %2B gives a plus and
        // the bare plus a space, so the result is "a+b c/".
        std::optional<std::string> code;  // none: refused with `kind`
        // Rows that leave this out expect CallbackInvalid. A missing or wrong state is
        // CallbackMismatch, and it is found before other faults: the row with a code, an error, a
        // foreign iss and a wrong state still gives the mismatch.
        SignInFailure kind = SignInFailure::CallbackInvalid;
    } cases[] = {
        {"accepted", "/callback?code=abc&" + s, "", "abc"},
        {"decoded, ignored keys, matching iss",
         "/callback?" + s + "&code=a%2Bb+c%2F&iss=" +
             "https%3A%2F%2Fid.test%2Frealms%2Fmorvel&session_state=x&error_description=&error_uri="
             "u",
         "", "a+b c/"},
        {"longest code", "/callback?code=" + code4096 + "&" + s, "", code4096},
        {"content-length zero, header case", "/callback?code=abc&" + s, "content-LENGTH: 0\r\n",
         "abc"},
        {"state missing", "/callback?code=abc", "", std::nullopt, SignInFailure::CallbackMismatch},
        {"no query", "/callback", "", std::nullopt, SignInFailure::CallbackMismatch},
        {"empty query", "/callback?", "", std::nullopt, SignInFailure::CallbackMismatch},
        {"other state", "/callback?code=abc&state=" + std::string(64, 'b'), "", std::nullopt,
         SignInFailure::CallbackMismatch},
        {"state prefix", "/callback?code=abc&state=" + kState.substr(1), "", std::nullopt,
         SignInFailure::CallbackMismatch},
        {"state checked first", "/callback?code=abc&error=x&iss=other&state=b", "", std::nullopt,
         SignInFailure::CallbackMismatch},
        {"declined", "/callback?error=access_denied&" + s, "", std::nullopt,
         SignInFailure::ProviderDeclined},
        {"no code, no error", "/callback?" + s, ""},
        {"code and error", "/callback?code=abc&error=x&" + s, ""},
        {"iss with a trailing slash",
         "/callback?code=abc&" + s + "&iss=https%3A%2F%2Fid.test%2Frealms%2Fmorvel%2F", ""},
        {"state twice", "/callback?code=abc&" + s + "&" + s, ""},
        {"unknown key", "/callback?code=abc&" + s + "&scope=openid", ""},
        {"empty code", "/callback?code=&" + s, ""},
        {"code too long", "/callback?code=" + code4096 + "c&" + s, ""},
        {"code with NUL", "/callback?code=a%00b&" + s, ""},
        {"code with a C1 control", "/callback?code=a%C2%85b&" + s, ""},
        {"fragment", "/callback?code=abc&" + s + "#top", ""},
        {"other path", "/login?code=abc&" + s, ""},
        {"favicon with a query", "/favicon.ico?x=1", ""},
        {"two slashes", "//callback?code=abc&" + s, ""},
        {"origin header", "/callback?code=abc&" + s, "Origin: http://evil.test\r\n"},
        {"transfer-encoding", "/callback?code=abc&" + s, "Transfer-Encoding: chunked\r\n"},
        {"content-length five", "/callback?code=abc&" + s, "Content-Length: 5\r\n"},
        {"second host", "/callback?code=abc&" + s, "Host: 127.0.0.1:1\r\n"},
        {"header without colon", "/callback?code=abc&" + s, "Cookie\r\n"},
        {"non-ASCII header", "/callback?code=abc&" + s, "X-Name: \xc3\xa9\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ListenerRun run;
        const std::string reply = run.exchange(run.get(c.target, c.extra_headers));
        auto result = run.result();
        if (c.code) {
            ASSERT_TRUE(result.ok()) << static_cast<int>(result.error());
            EXPECT_EQ(*result, *c.code);
            EXPECT_EQ(reply, kAccepted);
        } else {
            // The browser sees the same rejection whatever the kind; the reason is found only in
            // the result.
            ASSERT_FALSE(result.ok());
            EXPECT_EQ(result.error(), c.kind);
            EXPECT_EQ(reply, kRejected);
        }
    }
}

TEST(SignInCallbackListener, MalformedHeadsAreRejected) {
    // This target is accepted when the head around it is well formed, so a refusal below is due to
    // the head.
    const std::string good = "/callback?code=abc&state=" + kState;
    // The heads are functions because a Host line needs the port, which is known only when the
    // listener of that round is open.
    const std::vector<std::pair<const char*, std::function<std::string(const ListenerRun&)>>>
        heads = {
            {"localhost host",
             [&](const ListenerRun& r) {
                 // The port is right and the name would lead to the same machine, yet the host has
                 // to be the literal 127.0.0.1.
                 return "GET " + good + " HTTP/1.1\r\nHost: localhost:" + std::to_string(r.port()) +
                        "\r\n\r\n";
             }},
            {"no host", [&](const ListenerRun&) { return "GET " + good + " HTTP/1.1\r\n\r\n"; }},
            {"POST",
             [&](const ListenerRun& r) {
                 return "POST " + good + " HTTP/1.1\r\nHost: " + r.host() + "\r\n\r\n";
             }},
            {"HTTP/1.0",
             [&](const ListenerRun& r) {
                 return "GET " + good + " HTTP/1.0\r\nHost: " + r.host() + "\r\n\r\n";
             }},
            {"lower-case method",
             [&](const ListenerRun& r) {
                 return "get " + good + " HTTP/1.1\r\nHost: " + r.host() + "\r\n\r\n";
             }},
            {"double space",
             [&](const ListenerRun& r) {
                 return "GET  " + good + " HTTP/1.1\r\nHost: " + r.host() + "\r\n\r\n";
             }},
            {"one byte after the blank line",
             [&](const ListenerRun& r) { return r.get(good) + "x"; }},
        };
    for (const auto& [name, head] : heads) {
        SCOPED_TRACE(name);
        ListenerRun run;
        EXPECT_EQ(run.exchange(head(run)), kRejected);
        auto result = run.result();
        ASSERT_FALSE(result.ok());
        EXPECT_EQ(result.error(), SignInFailure::CallbackInvalid);
    }
    // Blanks around the host value are not part of it.
    ListenerRun run;
    // Also shows that the header name is matched without regard to case.
    EXPECT_EQ(run.exchange("GET " + good + " HTTP/1.1\r\nhost:  " + run.host() + " \r\n\r\n"),
              kAccepted);
    EXPECT_EQ(run.result().value(), "abc");
}

TEST(SignInCallbackListener, AFaviconRequestIsAnsweredAndTheCallbackStillServed) {
    ListenerRun run;
    // The favicon request gets the ordinary rejection but does not end the run. This holds for the
    // bare path: with a query, as in the table above, the same path ends the attempt.
    EXPECT_EQ(run.exchange(run.get("/favicon.ico")), kRejected);
    // Gives a listener that wrongly stopped after the favicon time to show it; an outcome ready
    // here would mean the callback below has nobody to answer it.
    EXPECT_FALSE(run.finished_within(std::chrono::milliseconds(50)));
    EXPECT_EQ(run.exchange(run.get("/callback?code=xyz&state=" + kState)), kAccepted);
    EXPECT_EQ(run.result().value(), "xyz");
}

TEST(SignInCallbackListener, ThirtyTwoConnectionsAreTheMost) {
    ListenerRun run;
    // Favicon requests are used because they leave the run going, so the connection count is what
    // ends it.
    for (int i = 0; i < kCallbackMaxConnections; ++i)
        ASSERT_EQ(run.exchange(run.get("/favicon.ico")), kRejected) << i;
    // Two seconds is far below the run's twenty-second deadline, so an end within it cannot be
    // that deadline.
    ASSERT_TRUE(run.finished_within(std::chrono::seconds(2)));
    EXPECT_EQ(run.result().error(), SignInFailure::CallbackInvalid);
}

TEST(SignInCallbackListener, AHeadInManySmallPiecesIsAssembled) {
    ListenerRun run;
    RawSocketClient client;
    ASSERT_TRUE(client.connect(run.port()));
    // The end of the head has to be found in the bytes gathered so far, not within a single read.
    client.send_in_pieces(run.get("/callback?code=abc&state=" + kState, "User-Agent: t\r\n"), 3,
                          std::chrono::milliseconds(2));
    EXPECT_EQ(client.read_all(), kAccepted);
    EXPECT_EQ(run.result().value(), "abc");
}

TEST(SignInCallbackListener, AHeadOverTheBoundIsRejected) {
    ListenerRun run;
    RawSocketClient client;
    ASSERT_TRUE(client.connect(run.port()));
    // Exactly at the bound is fine; this is one byte over, with the blank line at its end.
    const std::string start = run.get("/callback?code=abc&state=" + kState, "X-Pad: ");
    // Cuts the final CR LF so that the X-Pad line is open again and can take the padding.
    std::string head = start.substr(0, start.size() - 2);
    // The 4 taken off are the two line ends added after the padding. What is there, plus the
    // padding, plus those 4 bytes comes to the bound plus one.
    head += std::string(kCallbackHeadMaxBytes + 1 - head.size() - 4, 'p') + "\r\n\r\n";
    ASSERT_EQ(head.size(), kCallbackHeadMaxBytes + 1);
    client.send(head);
    EXPECT_EQ(run.result().error(), SignInFailure::CallbackInvalid);

    ListenerRun at_bound;
    // Built anew rather than reused: the second listener has another port, which changes the Host
    // line and perhaps its length.
    const std::string start2 = at_bound.get("/callback?code=abc&state=" + kState, "X-Pad: ");
    std::string exact = start2.substr(0, start2.size() - 2);
    exact += std::string(kCallbackHeadMaxBytes - exact.size() - 4, 'p') + "\r\n\r\n";
    EXPECT_EQ(at_bound.exchange(exact), kAccepted);
    EXPECT_EQ(at_bound.result().value(), "abc");
}

// Unlike a favicon request, a connection that goes wrong is not skipped to wait for the next one:
// each of these ends the run.
TEST(SignInCallbackListener, ConnectionsThatEndTheAttempt) {
    {
        SCOPED_TRACE("silent for two seconds");
        ListenerRun run;
        RawSocketClient client;
        ASSERT_TRUE(client.connect(run.port()));
        const auto start = Clock::now();
        EXPECT_EQ(client.read_all(), kRejected);
        // A little under two seconds, as the listener's own count may have begun before the start
        // time was taken here.
        EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(1900));
        // TimedOut comes from the limit on a single connection here; the run as a whole still had
        // most of its twenty seconds left.
        EXPECT_EQ(run.result().error(), SignInFailure::TimedOut);
    }
    {
        SCOPED_TRACE("closed before the head ended");
        ListenerRun run;
        RawSocketClient client;
        ASSERT_TRUE(client.connect(run.port()));
        // The request line is whole but no blank line follows, so the head is unfinished when the
        // connection closes. That counts as an invalid callback, not as a timeout.
        client.send("GET /callback HTTP/1.1\r\n");
        client.close();
        EXPECT_EQ(run.result().error(), SignInFailure::CallbackInvalid);
    }
    {
        SCOPED_TRACE("cancelled while a connection is open");
        ListenerRun run;
        RawSocketClient client;
        ASSERT_TRUE(client.connect(run.port()));
        client.send("GET /callback");
        // Once the listener has taken the connection and read the start of the head.
        const auto deadline = Clock::now() + std::chrono::seconds(30);
        // Without this wait the cancel could arrive before the connection was taken, and the test
        // would cover the idle listener instead. The bound of thirty seconds keeps a listener that
        // does not read from hanging it.
        while (!client.server_read_everything() && Clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        ASSERT_TRUE(client.server_read_everything()) << "the listener never read the head";
        request_cancel(run.cancel());
        // A cancel does not just drop the open connection: the browser still gets the rejection
        // page.
        EXPECT_EQ(client.read_all(), kRejected);
        EXPECT_EQ(run.result().error(), SignInFailure::Cancelled);
    }
}

// The listener waits twenty seconds by default: a cancel it did not see would end as that
// deadline, and a deadline it did not see would not end within the half minute.
TEST(SignInCallbackListener, CancelAndDeadlineWithoutAConnection) {
    ListenerRun cancelled;
    // Most often the listener is polling by then; a cancel before its first poll ends it too.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    request_cancel(cancelled.cancel());
    ASSERT_TRUE(cancelled.finished_within(std::chrono::seconds(30)));
    EXPECT_EQ(cancelled.result().error(), SignInFailure::Cancelled);

    // Nothing connects, so the run's own deadline of 50 milliseconds has to end it.
    ListenerRun expired(std::chrono::milliseconds(50));
    ASSERT_TRUE(expired.finished_within(std::chrono::seconds(30)));
    EXPECT_EQ(expired.result().error(), SignInFailure::TimedOut);
}

TEST(SignInCallbackListener, AHeldPortIsTheCallbackPortFailure) {
    auto first = open_sign_in_callback_listener(0);
    ASSERT_TRUE(first.ok());
    // The first listener stays in scope and so keeps its port. Asking for that same number has to
    // fail on opening, before any run is started.
    auto second = open_sign_in_callback_listener(first->port());
    ASSERT_FALSE(second.ok());
    EXPECT_EQ(second.error(), SignInFailure::CallbackPort);
}

}  // namespace
}  // namespace morvel
