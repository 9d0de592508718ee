// Opening an address: only https addresses reach the opener, as its one argument, and the
// opener's end comes back over the answer channel.
#include "platform/browser.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "support/channel.hpp"
#include "temp_folder.hpp"

namespace morvel::platform {
namespace {

TEST(Browser, OnlyHttpsAddressesWithoutSpacesOrControlsMayBeOpened) {
    struct Case {
        std::string url;
        bool openable;
    };
    const Case cases[] = {
        {"https://accounts.example.test/link?code=a1", true},
        {"HTTPS://example.test", true},
        {"https://example.test/\u00E4", true},
        {"https:", false},
        {"http://127.0.0.1:8080/realms/r/auth?client_id=a&state=b", true},
        {"HTTP://127.0.0.1/", true},
        {"http://127.0.0.1", true},
        {"http://[::1]:9000/auth", true},
        {"http://example.test", false},
        {"http://localhost:8080/auth", false},
        {"http://127.0.0.2/auth", false},
        {"http://127.1/auth", false},
        {"http://0x7f000001/auth", false},
        {"http://[0:0:0:0:0:0:0:1]/auth", false},
        {"http://127.0.0.1:80@evil.test/", false},
        {"http://user@127.0.0.1/", false},
        {"http://127.0.0.1.evil.test/", false},
        {"http:", false},
        {"ftp://127.0.0.1/", false},
        {"file:///etc/passwd", false},
        {"javascript:alert(1)", false},
        {"--help", false},
        {"https://example.test/a b", false},
        {"https://example.test/\n--x", false},
        {"https://example.test/\u2028", false},
        {std::string("https://example.test/\xFF"), false},
        {"", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(is_openable_url(c.url), c.openable) << c.url;
        if (!c.openable) {
            // A refused address fails in the call itself, so there is no worker to wait for.
            // NotHttps is the error for every refused row, malformed https addresses included.
            auto refused = open_url_with("/bin/true", c.url);
            ASSERT_FALSE(refused);
            EXPECT_EQ(refused.error(), OpenUrlError::NotHttps);
        }
    }
    EXPECT_EQ(url_opener_arguments("https://example.test/?a=1&b=$(x)"),
              (std::vector<std::string>{"https://example.test/?a=1&b=$(x)"}));
}

TEST(LoopbackHost, Cases) {
    const struct {
        const char* host;
        bool loopback;
    } cases[] = {
        {"127.0.0.1", true},  {"127.0.0.1:8080", true},
        {"127.0.0.1:", true}, {"[::1]", true},
        {"[::1]:8443", true}, {"127.0.0.10", false},
        {"127.0.0.2", false}, {"127.0.0.1.evil", false},
        {"localhost", false}, {"localhost:8080", false},
        {"[::1", false},      {"::1", false},
        {"", false},          {"127.", false},
        {"[::1]x", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.host);
        EXPECT_EQ(is_loopback_host(c.host), c.loopback);
    }
}

OpenUrlAnswer answer_of(AnswerWorker<OpenUrlAnswer>& worker) {
    OpenUrlAnswer answer = err(OpenUrlError::ThreadUnavailable);
    // EXPECT is used because ASSERT cannot return from a function that yields a value.
    EXPECT_EQ(worker.answer.recv_for(std::chrono::seconds(20), answer), RecvStatus::Received);
    return answer;
}

TEST(Browser, TheOpenerGetsTheAddressAsItsOnlyArgumentAndItsEndIsAnswered) {
    testing::TempFolder folder;
    const std::filesystem::path script = folder.path() / "opener";
    const std::filesystem::path args = folder.path() / "args";
    const std::string text = "#!/bin/sh\nprintf '%s|' \"$#\" \"$@\" > '" + args.string() +
                             "'\necho noise\ntest \"$1\" != https://fail.test\n";
    // The descriptor has to be closed before the script is started, because Linux refuses to
    // execute a file that is open for writing.
    const int fd = ::open(script.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0755);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    ::close(fd);

    auto started = open_url_with(script.string(), "https://example.test/a;b|$(c)");
    ASSERT_TRUE(started);
    EXPECT_TRUE(answer_of(*started));
    const auto recorded = testing::read_whole_file(args);
    EXPECT_EQ(std::string(recorded.begin(), recorded.end()), "1|https://example.test/a;b|$(c)|");

    auto failing = open_url_with(script.string(), "https://fail.test");
    ASSERT_TRUE(failing);
    const OpenUrlAnswer failed = answer_of(*failing);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(), OpenUrlError::OpenerFailed);

    // Unlike a refused address, a program that cannot be started still yields a worker, and the
    // error arrives as its answer.
    auto missing = open_url_with((folder.path() / "no-such-opener").string(), "https://x.test");
    ASSERT_TRUE(missing);
    const OpenUrlAnswer unavailable = answer_of(*missing);
    ASSERT_FALSE(unavailable);
    EXPECT_EQ(unavailable.error(), OpenUrlError::OpenerUnavailable);
}

}  // namespace
}  // namespace morvel::platform
