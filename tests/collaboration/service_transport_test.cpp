// The transport against the test service: statuses, media types, bounds, the 429 body,
// request bounds and forms, cancelling, time-outs, proxies, the shared connection and TLS.
#include "app/collaboration/service_transport.hpp"
#include "app/collaboration/service_json_request.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "app/wire/principal.hpp"
#include "collaboration/service_fixture.hpp"
#include "platform/browser.hpp"
#include "platform/temp_folder.hpp"

namespace morvel {
namespace {

using testing::CollaborationService;
using testing::ServiceOptions;
using Kind = ServiceError::Kind;

// Errors are compared whole, so these texts have to match the transport's wording exactly.
const ServiceError kTooLarge =
    ServiceError::invalid("The service response exceeds the native client's bounded page size.");
const ServiceError kUnsupportedFormat =
    ServiceError::invalid("The service returned an unsupported response format.");
const ServiceError kUnsupportedOperation = ServiceError::invalid("Unsupported service operation.");
const ServiceError kRequestTooLarge =
    ServiceError::invalid("The service request exceeds its bounded size.");

// A reply decoder that keeps only the body's length.
WireRead<std::size_t> body_length(std::string_view body) {
    // It accepts any body, so an error in a test that uses it comes from the transport and not
    // from decoding.
    return body.size();
}

// A reply decoder that refuses everything.
WireRead<std::size_t> refuse(std::string_view) {
    // The text given here should never reach a caller: the transport puts its own fixed message in
    // its place.
    return err(WireDecodeError{"refused"});
}

// Waits shortened for the tests that wait on purpose: one for the headers, one for the body.
constexpr ServiceClientWaits kShortHeaderWait{std::chrono::milliseconds(5000),
                                              std::chrono::milliseconds(400),
                                              std::chrono::milliseconds(10000)};
// Here the third wait, for the body, is the short one, while above it is the second, for the
// headers. The others stay long so that a test can only end through the wait it is about.
constexpr ServiceClientWaits kShortBodyWait{std::chrono::milliseconds(5000),
                                            std::chrono::milliseconds(10000),
                                            std::chrono::milliseconds(400)};

// googletest builds this fixture anew for each test, so every test has its own service, request
// log, faults, token holder and cancel flag.
class ServiceTransport : public ::testing::Test {
  protected:
    explicit ServiceTransport(ServiceOptions options = {}) : service(std::move(options)) {}

    // Prepares a fresh call for each request but passes the same token holder and cancel flag, so
    // separate calls still share one client and can be cancelled together. It uses EXPECT because
    // the ASSERT macros cannot be used in a function that returns a value.
    ServiceCall call(const ServiceClientWaits& waits = {}, const platform::OsSeam& os = {}) {
        auto address = validate_service_origin(service.address());
        EXPECT_TRUE(address.ok()) << service.address();
        auto prepared = prepare_service_call(address.value(), token(), cancel, os, waits);
        EXPECT_TRUE(prepared.ok());
        return std::move(prepared).value();
    }
    // Makes the holder on first use and then keeps it. A test that wants a new client assigns a
    // new holder, even for the same token text.
    SharedAccessToken token() {
        if (!holder)
            holder = make_shared_access_token(service.static_token()).value();
        return holder;
    }
    // Unless the description says otherwise, the fault takes one request only, so the request
    // after it gets the service's normal answer. The description is taken by value because the
    // count is written into it.
    void fault(nlohmann::json description) {
        if (!description.contains("count"))
            description["count"] = 1;
        service.add_fault(description);
    }
    // Counts what reached the service, which is how the tests tell a refusal made before sending
    // from one made after it. Control requests are not included.
    std::size_t requests() { return service.request_log().size(); }

    CollaborationService service;
    SharedAccessToken holder;
    SharedCancelFlag cancel = make_cancel_flag();
};

const ServicePath kMe = {"v1", "me"};

TEST_F(ServiceTransport, AGetReadsTheRecordWithTheHeadersItNeeds) {
    auto reply = send_get_request(call(), kMe, {}, body_length);
    ASSERT_TRUE(reply.ok()) << format_service_error(reply.error());
    EXPECT_GT(reply.value(), 0u);
    const auto log = service.request_log();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0]["method"], "GET");
    EXPECT_EQ(log[0]["target"], "/v1/me");
    EXPECT_EQ(log[0]["accept"], "application/json");
    EXPECT_EQ(log[0]["authorization"], true);
    EXPECT_EQ(log[0]["body_length"], 0);

    // The query value holds a space on purpose: it has to arrive encoded as a plus sign.
    auto page = send_get_request(call(), {"v1", "projects"}, {{"after", "a b"}}, body_length);
    ASSERT_TRUE(page.ok());
    EXPECT_EQ(service.request_log()[1]["target"], "/v1/projects?after=a+b");

    auto undecodable = send_get_request(call(), kMe, {}, refuse);
    ASSERT_FALSE(undecodable.ok());
    EXPECT_EQ(undecodable.error(),
              ServiceError::invalid("The collaboration service returned invalid JSON data."));
}

TEST_F(ServiceTransport, AReplyIsDecodedToItsDeclaredEnd) {
    const ServiceError invalid =
        ServiceError::invalid("The collaboration service returned invalid JSON data.");
    // Each text follows a complete record. JSON white space is allowed there, but a NUL byte or a
    // second value is not. The explicit lengths are needed because a string built from a plain
    // literal would stop at the first NUL.
    const std::pair<std::string, bool> cases[] = {
        {" \r\n\t", true},
        {std::string("\0 junk", 6), false},
        {std::string(" \0", 2), false},
        {" {}", false},
    };
    for (const auto& [text, accepted] : cases) {
        SCOPED_TRACE(::testing::PrintToString(text));
        fault({{"kind", "trailing"}, {"text", text}});
        // Uses a real decoder, since body_length would accept any trailing bytes.
        auto reply = send_get_request(call(), kMe, {}, decode_principal);
        if (accepted) {
            EXPECT_TRUE(reply.ok()) << format_service_error(reply.error());
        } else {
            ASSERT_FALSE(reply.ok());
            EXPECT_EQ(reply.error(), invalid);
        }
    }
}

TEST_F(ServiceTransport, StatusesMapToTheirKindsAndOnly200IsRead) {
    struct Case {
        int status;
        ServiceError error;
    };
    // 201, 202 and 204 are errors for a GET although HTTP calls them successes. 401, 403, 404 and
    // 409 have kinds of their own, and the remaining codes keep only their number.
    const Case cases[] = {
        {201, ServiceError::http_status(201)},
        {202, ServiceError::http_status(202)},
        {204, ServiceError::http_status(204)},
        {302, ServiceError::http_status(302)},
        {400, ServiceError::http_status(400)},
        {401, ServiceError::of(Kind::SignInRequired, 401)},
        {403, ServiceError::of(Kind::AccessDenied, 403)},
        {404, ServiceError::of(Kind::Unavailable, 404)},
        {409, ServiceError::of(Kind::Conflict, 409)},
        {500, ServiceError::http_status(500)},
        {502, ServiceError::http_status(502)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.status);
        service.clear_request_log();
        // Every case carries a Location that leads to a working address, so a client that followed
        // the 302 would succeed and show up as a second request.
        fault({{"kind", "reply"},
               {"status", c.status},
               {"body", "{}"},
               {"headers", {{"Location", service.address() + "v1/me"}}}});
        auto reply = send_get_request(call(), kMe, {}, body_length);
        ASSERT_FALSE(reply.ok());
        EXPECT_EQ(reply.error(), c.error);
        EXPECT_EQ(reply.error().status, c.status);
        EXPECT_EQ(requests(), 1u);  // a redirect is not followed
    }

    // A JSON request accepts 201 as well as 200.
    fault({{"kind", "reply"}, {"status", 201}, {"body", "{\"id\":1}"}});
    auto created = send_json_request(call(), ServiceMethod::Post, {"v1", "projects"},
                                     nlohmann::json::object(), body_length);
    ASSERT_TRUE(created.ok());
    // The body {"id":1} is 8 bytes long.
    EXPECT_EQ(created.value(), 8u);
}

TEST_F(ServiceTransport, OnlyAJsonMediaTypeIsRead) {
    struct Case {
        // A JSON value and not a string, so that a case can also hand null to the fault.
        nlohmann::json content_type;
        bool accepted;
    };
    // Upper case and parameters are accepted. The refused types show that neither a matching
    // beginning, as in json-seq, nor a +json ending is enough, and that a byte outside ASCII
    // spoils a header whose type is right.
    const Case cases[] = {
        {"APPLICATION/JSON; charset=UTF-8", true},
        {"application/json;charset=utf-8", true},
        {nullptr, false},
        {"application/json-seq", false},
        {"application/problem+json", false},
        {"text/json", false},
        {"text/plain", false},
        {"application/json; charset=\xC3\xA9", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.content_type.dump());
        fault({{"kind", "content_type"}, {"content_type", c.content_type}});
        auto reply = send_get_request(call(), kMe, {}, body_length);
        if (c.accepted) {
            EXPECT_TRUE(reply.ok());
        } else {
            ASSERT_FALSE(reply.ok());
            EXPECT_EQ(reply.error(), kUnsupportedFormat);
        }
    }

    // Only the first of two Content-Type headers counts.
    for (const auto& [first, second, accepted] :
         {std::tuple{"application/json", "text/plain", true},
          std::tuple{"text/plain", "application/json", false}}) {
        // Both orders are tried, because with one alone a transport that accepted either header,
        // or looked at the last, could still pass.
        SCOPED_TRACE(first);
        fault({{"kind", "reply"},
               {"status", 200},
               {"body", "{}"},
               {"content_type", first},
               {"headers", {{"Content-Type", second}}}});
        EXPECT_EQ(send_get_request(call(), kMe, {}, body_length).ok(), accepted);
    }
}

TEST_F(ServiceTransport, TheReplyBoundHoldsAtAndOneByteOverInEveryFraming) {
    // With a declared length the size is known from the headers. Chunked bodies and bodies ended
    // by closing declare none, so there the bound has to be enforced while reading.
    for (const char* framing : {"length", "chunked", "close"}) {
        SCOPED_TRACE(framing);
        fault({{"kind", "oversize"}, {"size", 2097152}, {"framing", framing}});
        auto at_bound = send_get_request(call(), kMe, {}, body_length);
        ASSERT_TRUE(at_bound.ok()) << format_service_error(at_bound.error());
        EXPECT_EQ(at_bound.value(), 2097152u);

        // One byte over the bound of 2 * 1024 * 1024 = 2097152 has to be an error, not a body cut
        // to the bound.
        fault({{"kind", "oversize"}, {"size", 2097153}, {"framing", framing}});
        auto over = send_get_request(call(), kMe, {}, body_length);
        ASSERT_FALSE(over.ok());
        EXPECT_EQ(over.error(), kTooLarge);
    }
}

TEST_F(ServiceTransport, ADeclaredOversizeLengthIsRefusedBeforeTheBody) {
    // 16 MiB declared: refused from the headers.
    fault({{"kind", "oversize"}, {"size", 16 * 1024 * 1024}, {"framing", "length"}});
    // The declared size is eight times the bound, and the error is the same as for a body found
    // too long while reading.
    auto reply = send_get_request(call(), kMe, {}, body_length);
    ASSERT_FALSE(reply.ok());
    EXPECT_EQ(reply.error(), kTooLarge);
    // The connection with the unread body was given up; the next request works.
    EXPECT_TRUE(send_get_request(call(), kMe, {}, body_length).ok());
}

TEST_F(ServiceTransport, A429BodyPicksTheKindThroughItsFirst1024Bytes) {
    struct Case {
        // Holds the complete fault, because some cases use the failure kind and others spell out a
        // whole reply.
        nlohmann::json fault;
        ServiceError error;
    };
    // The code has to match exactly, letter case included; an unknown code or an unreadable body
    // leaves a plain 429. With 1,010 bytes of padding in front, the 14 letters of quota_exceeded
    // and their two quotes need 1,026 bytes, past the 1,024 that are read. With 900 in front, 124
    // bytes remain, which is enough.
    const Case cases[] = {
        {{{"kind", "failure"}, {"code", "quota_exceeded"}}, ServiceError::of(Kind::StorageQuota)},
        {{{"kind", "failure"}, {"code", "recording_quota_exceeded"}},
         ServiceError::of(Kind::StoredLogLimit)},
        {{{"kind", "failure"}, {"code", "live_share_quota_exceeded"}},
         ServiceError::of(Kind::LiveShareLimit)},
        {{{"kind", "failure"}, {"code", "Quota_Exceeded"}}, ServiceError::http_status(429)},
        {{{"kind", "failure"}, {"code", "rate_limited"}}, ServiceError::http_status(429)},
        // The code would be read only past the 1,024th byte.
        {{{"kind", "failure"}, {"code", "quota_exceeded"}, {"pad_before", 1010}},
         ServiceError::http_status(429)},
        // Within the bound after white space, whatever follows past it.
        {{{"kind", "failure"},
          {"code", "quota_exceeded"},
          {"pad_before", 900},
          {"pad_after", std::string(2000, ' ')}},
         ServiceError::of(Kind::StorageQuota)},
        // No media type check on a 429.
        {{{"kind", "reply"},
          {"status", 429},
          {"body", "{\"code\":\"recording_quota_exceeded\"}"},
          {"content_type", "text/plain"}},
         ServiceError::of(Kind::StoredLogLimit)},
        {{{"kind", "reply"}, {"status", 429}, {"body", "not json"}},
         ServiceError::http_status(429)},
        // The body is read to its declared end: a NUL byte ends nothing.
        {{{"kind", "failure"}, {"code", "quota_exceeded"}, {"pad_after", std::string("\0junk", 5)}},
         ServiceError::http_status(429)},
    };
    for (const auto& c : cases) {
        // Cut to 120 characters because one case carries 2,000 spaces.
        SCOPED_TRACE(c.fault.dump().substr(0, 120));
        fault(c.fault);
        auto reply = send_get_request(call(), kMe, {}, body_length);
        ASSERT_FALSE(reply.ok());
        EXPECT_EQ(reply.error(), c.error);
        // The quota errors in the table are built without a number, so the status is checked on
        // its own too.
        EXPECT_EQ(reply.error().status, 429);
    }
}

// A JSON string whose compact encoding is exactly `size` bytes.
nlohmann::json body_of_size(std::size_t size) {
    // The two bytes left out are the quotes that encoding adds, and the letter a needs no escape:
    // for 32768 the string has 32766 letters. The size must be at least 2, or the unsigned
    // subtraction wraps round.
    return std::string(size - 2, 'a');
}

TEST_F(ServiceTransport, RequestBodiesAreSentUpToTheirBoundOnly) {
    // The bound depends on the path: 32768 bytes for creating a recording, 524288 for a batch. The
    // ids need not exist, since a scripted reply answers these requests.
    const ServicePath recordings = {"v1", "projects", "0123456789abcdef0123456789abcdef",
                                    "recordings"};
    const ServicePath batch = {"v1", "recordings", "0123456789abcdef0123456789abcdef", "batch"};
    struct Case {
        ServicePath path;
        std::size_t size;
        bool sent;
    };
    // Each path is tried at its bound and one byte over. The batch of 500000 bytes is far above
    // the other path's bound, so a single small limit for all requests would fail here.
    const Case cases[] = {
        {recordings, 32768, true}, {recordings, 32769, false}, {batch, 500000, true},
        {batch, 524288, true},     {batch, 524289, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size);
        service.clear_request_log();
        // Set for the refused sizes too: if such a request did go out, it would get a good answer
        // and the test would notice.
        fault({{"kind", "reply"}, {"status", 200}, {"body", "{}"}});
        auto reply = send_json_request(call(), ServiceMethod::Post, c.path, body_of_size(c.size),
                                       body_length);
        if (c.sent) {
            ASSERT_TRUE(reply.ok());
            const auto log = service.request_log();
            ASSERT_EQ(log.size(), 1u);
            EXPECT_EQ(log[0]["body_length"], c.size);
            EXPECT_EQ(log[0]["content_type"], "application/json");
            EXPECT_EQ(log[0]["accept"], "application/json");
        } else {
            ASSERT_FALSE(reply.ok());
            EXPECT_EQ(reply.error(), kRequestTooLarge);
            EXPECT_EQ(requests(), 0u);
            // A refused request leaves its fault unused, and the fault would otherwise still be
            // waiting for a later request.
            service.clear_faults();
        }
    }

    // A body that cannot be encoded (not UTF-8) is refused before anything is sent.
    auto unencodable = send_json_request(call(), ServiceMethod::Put, {"v1", "projects"},
                                         nlohmann::json(std::string("\xFF")), body_length);
    ASSERT_FALSE(unencodable.ok());
    EXPECT_EQ(unencodable.error(), ServiceError::invalid("Could not encode the service request."));
    // The last case of the loop cleared the log and sent nothing, so this zero speaks for the
    // unencodable body as well.
    EXPECT_EQ(requests(), 0u);
}

TEST_F(ServiceTransport, MethodsOutsideTheirFormAreRefusedWithNothingSent) {
    // A JSON body may not go with DELETE or GET, and PUT may not go without one. The refusal comes
    // from the client itself, so no fault is scripted.
    auto deleted = send_json_request(call(), ServiceMethod::Delete, {"v1", "projects"},
                                     nlohmann::json::object(), body_length);
    ASSERT_FALSE(deleted.ok());
    EXPECT_EQ(deleted.error(), kUnsupportedOperation);
    auto got = send_json_request(call(), ServiceMethod::Get, {"v1", "projects"},
                                 nlohmann::json::object(), body_length);
    ASSERT_FALSE(got.ok());
    EXPECT_EQ(got.error(), kUnsupportedOperation);
    auto put = send_bodyless_request(call(), ServiceMethod::Put, {"v1", "projects"});
    ASSERT_FALSE(put.ok());
    EXPECT_EQ(put.error(), kUnsupportedOperation);
    // One count after all three attempts covers each of them.
    EXPECT_EQ(requests(), 0u);

    // The allowed body-less forms hand the reply back unread.
    fault({{"kind", "reply"}, {"status", 204}, {"body", ""}});
    auto removed = send_bodyless_request(call(), ServiceMethod::Delete, {"v1", "projects", "x"});
    ASSERT_TRUE(removed.ok());
    // The reply comes back as it is, so a 204 is a success here although send_get_request reports
    // it as an error.
    EXPECT_EQ(removed.value()->status(), 204);
    fault({{"kind", "reply"}, {"status", 200}, {"body", "{\"a\":1}"}});
    auto posted = send_bodyless_request(call(), ServiceMethod::Post, {"v1", "projects", "x"});
    ASSERT_TRUE(posted.ok());
    // The caller reads the body in a second step, which applies the decoder; {"a":1} has 7 bytes.
    auto read = read_service_reply(call(), *posted.value(), false, body_length);
    ASSERT_TRUE(read.ok());
    EXPECT_EQ(read.value(), 7u);
    const auto log = service.request_log();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0]["method"], "DELETE");
    EXPECT_EQ(log[1]["method"], "POST");
    EXPECT_EQ(log[1]["body_length"], 0);
    EXPECT_TRUE(log[1]["content_type"].is_null());  // no form media type of the library's
}

// Hands out the real client's replies, raising the cancel flag as the body is read.
class CancelWhileReading : public platform::HttpClient {
  public:
    // Shares ownership of the client it wraps and of the flag, so both outlive the call that uses
    // them.
    CancelWhileReading(ServiceClientHandle inner, SharedCancelFlag cancel)
        : inner_(std::move(inner)), cancel_(std::move(cancel)) {}

    // Passes a failure to send through untouched and wraps only a reply that arrived, so the flag
    // is still down while the headers are awaited.
    Result<std::unique_ptr<platform::HttpReply>, platform::HttpFailure> send(
        const platform::HttpRequest& request) override {
        auto reply = inner_->send(request);
        if (!reply)
            return reply;
        // Converted to the base pointer here because that is the type the result holds.
        return std::unique_ptr<platform::HttpReply>(
            std::make_unique<Reply>(std::move(reply).value(), cancel_));
    }

  private:
    // Owns the real reply and forwards everything to it; only read_body adds something of its own.
    struct Reply : platform::HttpReply {
        Reply(std::unique_ptr<platform::HttpReply> inner, SharedCancelFlag cancel)
            : inner(std::move(inner)), cancel(std::move(cancel)) {}
        std::uint16_t status() const override { return inner->status(); }
        std::optional<std::string> header(std::string_view name) const override {
            return inner->header(name);
        }
        std::vector<std::pair<std::string, std::string>> headers() const override {
            return inner->headers();
        }
        std::optional<std::uint64_t> content_length() const override {
            return inner->content_length();
        }
        Result<std::string, platform::HttpBodyFailure> read_body(std::size_t limit) override {
            // The flag goes up first and the real read then still runs. The body can therefore
            // arrive complete, and only a check of the flag made after the headers can turn the
            // result into Cancelled.
            request_cancel(*cancel);
            return inner->read_body(limit);
        }
        std::unique_ptr<platform::HttpReply> inner;
        SharedCancelFlag cancel;
    };
    ServiceClientHandle inner_;
    SharedCancelFlag cancel_;
};

TEST_F(ServiceTransport, ARaisedCancelFlagWinsAtTheNextCheck) {
    // Prepared while the flag is down, so the cancellation is found by the send functions and not
    // during preparation.
    ServiceCall before = call();
    request_cancel(*cancel);
    auto early = send_get_request(before, kMe, {}, body_length);
    ASSERT_FALSE(early.ok());
    EXPECT_EQ(early.error(), ServiceError::of(Kind::Cancelled));
    auto early_json = send_json_request(before, ServiceMethod::Post, {"v1", "projects"},
                                        nlohmann::json::object(), body_length);
    EXPECT_EQ(early_json.error(), ServiceError::of(Kind::Cancelled));
    auto early_bodyless = send_bodyless_request(before, ServiceMethod::Post, {"v1", "x"});
    EXPECT_EQ(early_bodyless.error(), ServiceError::of(Kind::Cancelled));
    // None of the three forms may have reached the service: the flag is looked at before anything
    // is sent.
    EXPECT_EQ(requests(), 0u);

    // The fixture's calls share this one flag, so it has to be lowered before another request can
    // go out.
    cancel->store(false);
    ServiceCall during = call();
    // The wrapper is built from the current client before the assignment replaces it, so requests
    // still travel over the real connection.
    during.client = std::make_shared<CancelWhileReading>(during.client, cancel);
    auto late = send_get_request(during, kMe, {}, body_length);
    ASSERT_FALSE(late.ok());
    EXPECT_EQ(late.error(), ServiceError::of(Kind::Cancelled));
    // This request did reach the service, which shows that the cancellation came after sending.
    EXPECT_EQ(requests(), 1u);
}

TEST_F(ServiceTransport, ShortenedWaitsEndAHungHeaderAndAStalledBody) {
    // Held until let go, after the wait.
    fault({{"kind", "pass"}, {"hold", true}});
    // The call returns after its 400 ms while the service still keeps the request. Waiting for the
    // held request then proves that it had arrived, so it was the answer that was missing and not
    // the connection.
    auto hung = send_get_request(call(kShortHeaderWait), kMe, {}, body_length);
    EXPECT_TRUE(service.wait_for_held_requests());
    service.release_held_requests();
    ASSERT_FALSE(hung.ok());
    EXPECT_EQ(hung.error(), ServiceError::of(Kind::TimedOut));

    // A body that stops for longer than one wait (two minutes); the whole body would take
    // longer than any single wait, too, but it is the silence that ends it.
    fault({{"kind", "stall"}, {"stall_ms", 120000}});
    // The stall of 120000 ms is far longer than the 400 ms body wait. Silence after the headers is
    // reported as Unreachable, while silence before them is TimedOut.
    auto stalled = send_get_request(call(kShortBodyWait), kMe, {}, body_length);
    ASSERT_FALSE(stalled.ok());
    EXPECT_EQ(stalled.error(), ServiceError::of(Kind::Unreachable));

    fault({{"kind", "truncate"}});
    // The normal waits are enough here and below, because the broken connection ends the request
    // and not a clock.
    auto truncated = send_get_request(call(), kMe, {}, body_length);
    ASSERT_FALSE(truncated.ok());
    EXPECT_EQ(truncated.error(), ServiceError::of(Kind::Unreachable));

    fault({{"kind", "drop"}});
    auto dropped = send_get_request(call(), kMe, {}, body_length);
    ASSERT_FALSE(dropped.ok());
    EXPECT_EQ(dropped.error(), ServiceError::of(Kind::Unreachable));
}

TEST_F(ServiceTransport, AHungHeaderTimesOutAfterTheRealTenSeconds) {
    fault({{"kind", "pass"}, {"hold", true}});
    const auto start = std::chrono::steady_clock::now();
    // Uses the default waits, which is why this test takes at least ten seconds.
    auto hung = send_get_request(call(), kMe, {}, body_length);
    const auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_TRUE(service.wait_for_held_requests());
    service.release_held_requests();
    ASSERT_FALSE(hung.ok());
    EXPECT_EQ(hung.error(), ServiceError::of(Kind::TimedOut));
    // Only the lower limit is checked, since a busy machine may take longer.
    EXPECT_GE(waited, std::chrono::seconds(10));
}

TEST_F(ServiceTransport, NothingListensAndTheAnswerIsUnreachable) {
    // The port of a service that has just stopped.
    std::string address;
    {
        CollaborationService gone;
        address = gone.address();
    }
    // Prepared by hand because the fixture's call would use the address of its own service, which
    // is still running.
    auto call = prepare_service_call(validate_service_origin(address).value(), token(), cancel);
    ASSERT_TRUE(call.ok());
    auto reply = send_get_request(call.value(), kMe, {}, body_length);
    ASSERT_FALSE(reply.ok());
    EXPECT_EQ(reply.error(), ServiceError::of(Kind::Unreachable));
}

// Sets environment variables for one scope.
class ScopedEnvironment {
  public:
    // Remembers every old value before it overwrites it. Names must not repeat: a second entry
    // would save the first one's new value, and restoring would leave that behind. The environment
    // belongs to the whole process, so no other thread may read or change it during the change.
    explicit ScopedEnvironment(std::vector<std::pair<std::string, std::string>> values) {
        for (auto& [name, value] : values) {
            const char* old = std::getenv(name.c_str());
            saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
            ::setenv(name.c_str(), value.c_str(), 1);
        }
    }
    ~ScopedEnvironment() {
        // A variable that was not set before is removed again and not left empty, since programs
        // can tell the two apart.
        for (auto& [name, value] : saved_) {
            if (value) {
                ::setenv(name.c_str(), value->c_str(), 1);
            } else {
                ::unsetenv(name.c_str());
            }
        }
    }

  private:
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

TEST_F(ServiceTransport, ProxyVariablesAreIgnored) {
    const std::string dead = "http://127.0.0.1:1";
    // The exception lists are emptied as well: an entry for loopback addresses taken from the
    // surrounding environment would hide the use of a proxy.
    ScopedEnvironment proxies({{"http_proxy", dead},
                               {"HTTP_PROXY", dead},
                               {"https_proxy", dead},
                               {"HTTPS_PROXY", dead},
                               {"ALL_PROXY", dead},
                               {"all_proxy", dead},
                               {"NO_PROXY", ""},
                               {"no_proxy", ""}});
    // The first call of this test, so its client is made while the variables are already set.
    auto reply = send_get_request(call(), kMe, {}, body_length);
    EXPECT_TRUE(reply.ok());
    EXPECT_EQ(requests(), 1u);
}

TEST_F(ServiceTransport, OneTokenSharesOneClientAndItsConnection) {
    ASSERT_TRUE(send_get_request(call(), kMe, {}, body_length).ok());
    ASSERT_TRUE(send_get_request(call(), {"v1", "projects"}, {}, body_length).ok());
    // Two calls prepared separately used one connection, because the client belongs to the token
    // holder and stays open between them.
    EXPECT_EQ(service.connection_count(), 1);

    // Eight threads with one new holder: one client, and every request answered.
    holder = make_shared_access_token(service.static_token()).value();
    constexpr int kThreads = 8;
    std::vector<ServiceClientHandle> clients(kThreads);
    std::vector<bool> answered(kThreads);
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
        // The index is captured by value because the loop goes on changing it; everything else is
        // captured by reference and stays alive until the threads are joined.
        threads.emplace_back([&, i] {
            auto c = prepare_service_call(validate_service_origin(service.address()).value(),
                                          holder, cancel);
            // A failed preparation leaves this thread's answer false, so it is reported by the
            // checks after the join.
            if (!c)
                return;
            clients[i] = c.value().client;
            answered[i] = send_get_request(c.value(), kMe, {}, body_length).ok();
        });
    }
    for (auto& t : threads)
        t.join();
    for (int i = 0; i < kThreads; ++i) {
        EXPECT_TRUE(answered[i]);
        // Compares the handles themselves: equal ones mean the same client object and not merely
        // an equal configuration.
        EXPECT_EQ(clients[i], clients[0]);
    }
}

// A file that cannot be opened gives an empty string, so the callers' checks on the content have
// to notice it.
std::string read_file(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The descriptors of this process that are sockets.
std::vector<int> open_sockets() {
    std::vector<int> sockets;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code ec;
        // A descriptor can be closed between listing it and reading its link, so an error skips
        // the entry and does not throw.
        const auto target = std::filesystem::read_symlink(entry.path(), ec);
        if (!ec && target.string().rfind("socket:", 0) == 0)
            sockets.push_back(std::stoi(entry.path().filename().string()));
    }
    return sockets;
}

TEST_F(ServiceTransport, AChildStartedWhileAConnectionIsOpenHoldsNoSocket) {
    ASSERT_TRUE(send_get_request(call(), kMe, {}, body_length).ok());
    // The connection stays open for the next request, close-on-exec like every socket here.
    const std::vector<int> sockets = open_sockets();
    // Without this check the loop below would pass with nothing to look at.
    ASSERT_FALSE(sockets.empty());
    for (const int fd : sockets)
        EXPECT_NE(::fcntl(fd, F_GETFD) & FD_CLOEXEC, 0) << "socket descriptor " << fd;

    // The browser's opener, started now, lists what it holds.
    testing::TempFolder folder;
    const std::filesystem::path opener = folder.path() / "opener";
    const std::filesystem::path listing = folder.path() / "fds";
    // In the script $$ is the shell's own process id, so it lists what the opener inherited. The
    // temporary stream closes the file at the end of the statement; Linux refuses to execute a
    // file that is still open for writing.
    std::ofstream(opener) << "#!/bin/sh\nls -l /proc/$$/fd > '" << listing.string() << "'\n";
    std::filesystem::permissions(opener, std::filesystem::perms::owner_all);
    auto opened = platform::open_url_with(opener.string(), "https://example.test/");
    ASSERT_TRUE(opened);
    // Starts as an error, so only an answer that was really received can pass the check below.
    platform::OpenUrlAnswer answer = err(platform::OpenUrlError::ThreadUnavailable);
    ASSERT_EQ(opened->answer.recv_for(std::chrono::seconds(20), answer), RecvStatus::Received);
    ASSERT_TRUE(answer);
    const std::string fds = read_file(listing.string());
    // An entry for descriptor 0 proves that the listing was written; an empty one would also
    // contain no socket.
    EXPECT_NE(fds.find(" 0 -> "), std::string::npos) << fds;
    EXPECT_EQ(fds.find("socket:"), std::string::npos) << fds;
}

// Runs the same fixture over HTTPS. The options come from a static function because they are
// needed before the base class is constructed.
class ServiceTransportTls : public ServiceTransport {
  protected:
    ServiceTransportTls() : ServiceTransport(https()) {}
    static ServiceOptions https() {
        ServiceOptions options;
        options.https = true;
        return options;
    }
};

TEST_F(ServiceTransportTls, TrustsTheTestAuthorityOnlyWhenHandedIn) {
    ASSERT_EQ(service.address().rfind("https://", 0), 0u);
    platform::OsSeam os;
    // The seam takes the certificate's text, not the path of its file.
    os.extra_trust_anchors_pem = read_file(service.ca_file());
    auto trusted = send_get_request(call({}, os), kMe, {}, body_length);
    ASSERT_TRUE(trusted.ok()) << format_service_error(trusted.error());

    // The first client trusts the extra authority and belongs to the old holder. A new holder gets
    // a client of its own, without that trust and without an already open connection.
    holder = make_shared_access_token(service.static_token()).value();
    auto untrusted = send_get_request(call(), kMe, {}, body_length);
    ASSERT_FALSE(untrusted.ok());
    // A certificate that does not verify has no kind of its own; it counts as a service that could
    // not be reached.
    EXPECT_EQ(untrusted.error(), ServiceError::of(Kind::Unreachable));
}

}  // namespace
}  // namespace morvel
