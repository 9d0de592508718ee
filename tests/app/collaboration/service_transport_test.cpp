/*
 * Tests the steps that turn an origin text and a token into a prepared service call. An origin is
 * first checked and put in one normal form, and URLs are then built from that form with encoded
 * segments and query pairs. A token goes into a shared holder that builds its HTTP client on first
 * use and keeps the outcome, good or bad, for later callers. A prepared call joins an address, a
 * holder and a cancel flag, and it reports a failed client build as its own error.
 */
#include "app/collaboration/service_transport.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <barrier>
#include <string>
#include <thread>
#include <vector>

namespace morvel {
namespace {

using Kind = ServiceError::Kind;

const ServiceError kRefused = ServiceError::message(
    "Use an HTTPS service origin, or an HTTP loopback origin for the local service.");

// The accepted address is compared as text, so each row fixes the whole normal form: outer white
// space trimmed, scheme and host in lower case, port 443 dropped for HTTPS, and a closing slash
// added. Short or hexadecimal loopback spellings come out in full, as 127.1 becomes 127.0.0.1.
TEST(ServiceOrigin, AcceptsHttpsAndLoopbackHttpInNormalForm) {
    struct Case {
        std::string input;
        const char* address;
    };
    const Case cases[] = {
        {"https://collab.example.test", "https://collab.example.test/"},
        {"https://collab.example.test/", "https://collab.example.test/"},
        {"  HTTPS://Collab.Example.Test:443/ \t", "https://collab.example.test/"},
        {"https://collab.example.test:8443", "https://collab.example.test:8443/"},
        {"https://10.0.0.5/", "https://10.0.0.5/"},
        {"http://127.0.0.1:8080/", "http://127.0.0.1:8080/"},
        {"http://[::1]:9000", "http://[::1]:9000/"},
        {"http://[0:0::1]/", "http://[::1]/"},
        {"http://0x7f.0.0.1:1/", "http://127.0.0.1:1/"},
        {"http://127.1/", "http://127.0.0.1/"},
        {"http://127.0.0.1:65535/", "http://127.0.0.1:65535/"},
        // Exactly 2,048 bytes before trimming.
        {std::string(2048 - 18, ' ') + "https://a.example/", "https://a.example/"},
    };
    for (const auto& c : cases) {
        auto address = validate_service_origin(c.input);
        ASSERT_TRUE(address.ok()) << c.input;
        EXPECT_EQ(address->text, c.address) << c.input;
    }
}

TEST(ServiceOrigin, RefusesEverythingElseWithOneText) {
    const std::string cases[] = {
        "",
        "   ",
        "collab.example.test",
        "https://collab.example.test/api",
        "https://collab.example.test/?",
        "https://collab.example.test/?a=1",
        "https://collab.example.test/#",
        "https://user@collab.example.test/",
        "https://:secret@collab.example.test/",
        "https://collab.example.test:0/",
        "http://127.0.0.1:0/",
        "http://localhost:8080/",
        "http://LOCALHOST/",
        "http://192.168.1.10/",
        "http://127.0.0.2/",
        "http://[::2]/",
        "http://[::ffff:127.0.0.1]/",
        "ftp://collab.example.test/",
        "https://bad host/",
        "https://b\xC3\xBC"
        "cher.example/",
        // 2,049 bytes, which trimming would bring below the bound.
        std::string(2049 - 18, ' ') + "https://a.example/",
    };
    for (const auto& text : cases) {
        auto address = validate_service_origin(text);
        // Prints only the last 60 bytes, because the padded row begins with 2,031 spaces. The size
        // test is needed since size() - 60 is unsigned and would wrap for shorter texts.
        ASSERT_FALSE(address.ok()) << text.substr(text.size() > 60 ? text.size() - 60 : 0);
        EXPECT_EQ(address.error(), kRefused);
    }
}

// A slash inside a segment becomes %2F, so it cannot split the path into more segments. Query
// pairs use form encoding instead, where a space becomes a plus, and an empty value keeps its
// equals sign.
TEST(ServiceUrl, EncodesEachSegmentAsOneAndFormEncodesPairs) {
    const auto address = validate_service_origin("http://127.0.0.1:8080").value();
    struct Case {
        ServicePath path;
        ServiceQuery query;
        const char* url;
    };
    const Case cases[] = {
        {{"v1", "projects"}, {}, "http://127.0.0.1:8080/v1/projects"},
        {{"v1", "a/b", "100%", "x?y#z"}, {}, "http://127.0.0.1:8080/v1/a%2Fb/100%25/x%3Fy%23z"},
        {{"v1", "recordings"},
         {{"after", "0123"}, {"q", "a b&c"}},
         "http://127.0.0.1:8080/v1/recordings?after=0123&q=a+b%26c"},
        {{"v1", "projects"}, {{"after", ""}}, "http://127.0.0.1:8080/v1/projects?after="},
    };
    for (const auto& c : cases) {
        auto url = build_service_url(address, c.path, c.query);
        ASSERT_TRUE(url.ok());
        EXPECT_EQ(url.value(), c.url);
    }

    // The path is set by hand because validate_service_origin refuses an origin with one;
    // build_service_url has to check the address again itself.
    ServiceAddress with_path = address;
    with_path.url.path = "/api";
    auto refused = build_service_url(with_path, {"v1"}, {});
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error(), ServiceError::invalid("The service address cannot contain a path."));
}

// The bound of 524,288 bytes (512 KiB) needs exactly four segments: v1, recordings, one that may
// even be empty, and batch. A fifth segment or another first, second or last one falls back to
// 32,768 bytes.
TEST(ServiceUrl, BodyBoundIsLargerOnlyForTheBatchPath) {
    EXPECT_EQ(service_request_body_limit({"v1", "recordings", "abc", "batch"}), 524288u);
    EXPECT_EQ(service_request_body_limit({"v1", "recordings", "", "batch"}), 524288u);
    EXPECT_EQ(service_request_body_limit({"v1", "projects", "abc", "batch"}), 32768u);
    EXPECT_EQ(service_request_body_limit({"v1", "recordings", "abc", "batch", "x"}), 32768u);
    EXPECT_EQ(service_request_body_limit({"v2", "recordings", "abc", "batch"}), 32768u);
    EXPECT_EQ(service_request_body_limit({"v1", "recordings", "abc", "chunks"}), 32768u);
}

TEST(ServiceContentType, OnlyApplicationJsonWithAnyParameters) {
    const std::pair<const char*, bool> cases[] = {
        {"application/json", true},
        {"APPLICATION/JSON; charset=UTF-8", true},
        {" application/json ;charset=utf-8", true},
        {"\tApplication/Json\t", true},
        {"application/json;", true},
        {"application/json-seq", false},
        {"application/problem+json", false},
        {"text/json", false},
        {"application/jsonx", false},
        {"application /json", false},
        {"", false},
    };
    for (const auto& [value, json] : cases)
        EXPECT_EQ(is_json_content_type(value), json) << value;
}

TEST(SharedAccessToken, AcceptsVisibleAsciiOfOneTo16384Characters) {
    EXPECT_TRUE(make_shared_access_token("a").ok());
    EXPECT_TRUE(make_shared_access_token(std::string(16384, '~')).ok());
    EXPECT_TRUE(make_shared_access_token("!abc.DEF-123_~").ok());
    // The explicit length 3 keeps the zero byte and what follows it. Without it the string would
    // end after "a", which is an accepted token.
    const std::string refused[] = {"",         std::string(16385, 'a'), "a b", "a\tb", "a\x7F",
                                   "\xC3\xA9", std::string("a\0b", 3)};
    for (const auto& token : refused) {
        auto holder = make_shared_access_token(token);
        ASSERT_FALSE(holder.ok());
        EXPECT_EQ(holder.error(), ServiceError::of(Kind::SignInRequired));
    }
}

TEST(SharedAccessToken, RacingThreadsBuildTheClientOnceAndAllSeeIt) {
    const auto holder = make_shared_access_token("token").value();
    constexpr int kThreads = 8;
    std::atomic<int> builds{0};
    std::barrier start(kThreads);
    // Sized before the threads start, so each thread writes its own element and no lock or
    // reallocation is involved.
    std::vector<ServiceClientHandle> seen(kThreads);
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
        threads.emplace_back([&, i] {
            // The barrier lets the eight threads go together, and the 50 ms sleep in the builder
            // keeps the first build open while the others ask for the client.
            start.arrive_and_wait();
            auto client = holder->client([&]() -> ServiceClientBuild {
                builds.fetch_add(1);
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
                return platform::make_http_client({}).value();
            });
            ASSERT_TRUE(client.ok());
            seen[i] = client.value();
        });
    }
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(builds.load(), 1);
    for (const auto& client : seen)
        EXPECT_EQ(client, seen[0]);
}

TEST(SharedAccessToken, AFailedBuildIsKeptAndCopiedToEveryLaterCall) {
    const auto holder = make_shared_access_token("token").value();
    int builds = 0;
    const auto failing = [&]() -> ServiceClientBuild {
        ++builds;
        return err(ServiceError::of(Kind::Unreachable));
    };
    // Three calls with the same failing builder still leave builds at 1, so a caller that wants
    // another attempt needs a new holder.
    for (int i = 0; i < 3; ++i) {
        auto client = holder->client(failing);
        ASSERT_FALSE(client.ok());
        EXPECT_EQ(client.error(), ServiceError::of(Kind::Unreachable));
    }
    EXPECT_EQ(builds, 1);

    // Through the transport: a call with the failed holder gets the kept error, and a new
    // holder for the same token starts over.
    const auto address = validate_service_origin("http://127.0.0.1:1/").value();
    auto call = prepare_service_call(address, holder, make_cancel_flag());
    ASSERT_FALSE(call.ok());
    EXPECT_EQ(call.error(), ServiceError::of(Kind::Unreachable));
    auto fresh = prepare_service_call(address, make_shared_access_token("token").value(),
                                      make_cancel_flag());
    EXPECT_TRUE(fresh.ok());
}

TEST(SharedAccessToken, AnUnreadableTrustAnchorFailsTheBuildAsUnreachable) {
    platform::OsSeam os;
    // This text holds no certificate, so building the client fails, and the failure already shows
    // when the call is prepared.
    os.extra_trust_anchors_pem = "not a certificate";
    auto call =
        prepare_service_call(validate_service_origin("https://a.example/").value(),
                             make_shared_access_token("token").value(), make_cancel_flag(), os);
    ASSERT_FALSE(call.ok());
    EXPECT_EQ(call.error(), ServiceError::of(Kind::Unreachable));
}

}  // namespace
}  // namespace morvel
