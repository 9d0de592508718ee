/*
 * Checks the URL parser by what it serializes, what it keeps in each part and which error it
 * gives, then the two encoders that build URL text. Parsing accepts loose input, such as tabs
 * inside the text, backslashes and numeric hosts, and brings it to one normal form. The encoders
 * work the other way, on raw text, and differ from each other: a space becomes %20 in a path
 * segment and + in a form.
 */
#include "support/url.hpp"

#include <gtest/gtest.h>

namespace morvel {
namespace {

TEST(Url, NormalizesTheWayBrowsersDo) {
    struct Case {
        const char* input;
        const char* serialized;
    };
    const Case cases[] = {
        {"HTTPS://Collab.Example.TEST", "https://collab.example.test/"},
        {"  https://a.test/\t ", "https://a.test/"},
        {"ht\ttp\ns://a.\rtest/p\na\tth", "https://a.test/path"},
        {"https://a.test:443/", "https://a.test/"},
        {"http://a.test:80/", "http://a.test/"},
        {"http://a.test:443/", "http://a.test:443/"},
        {"https://a.test:/", "https://a.test/"},
        {"https://a.test:0/", "https://a.test:0/"},
        {"https://a.test:00080/", "https://a.test:80/"},
        {"http://0x7f.1:8080/", "http://127.0.0.1:8080/"},
        {"http://2130706433/", "http://127.0.0.1/"},
        {"http://0177.0.0.01/", "http://127.0.0.1/"},
        {"http://127.1/", "http://127.0.0.1/"},
        {"http://127.0.0.1./", "http://127.0.0.1/"},
        {"http://%31%32%37.0.0.1/", "http://127.0.0.1/"},
        {"http://[0:0:0:0:0:0:0:1]:9000/", "http://[::1]:9000/"},
        {"http://[::FFFF:127.0.0.1]/", "http://[::ffff:7f00:1]/"},
        {"http://[1:0:0:2:0:0:0:3]/", "http://[1:0:0:2::3]/"},
        {"http://[1:0:0:0:2:0:0:3]/", "http://[1::2:0:0:3]/"},
        {"http://[2001:db8::]/", "http://[2001:db8::]/"},
        {"https://a.test\\x\\..\\y/./z", "https://a.test/y/z"},
        {"https://a.test/a/%2e%2E/b/.", "https://a.test/b/"},
        {"https://a.test/a b/{x}", "https://a.test/a%20b/%7Bx%7D"},
        {"https://a.test?", "https://a.test/?"},
        {"https://a.test/?a b'c", "https://a.test/?a%20b%27c"},
        {"https://a.test/#x y", "https://a.test/#x%20y"},
        {"https://u:p@a.test/", "https://u:p@a.test/"},
        {"https:a.test", "https://a.test/"},
    };
    for (const auto& c : cases) {
        auto url = parse_url(c.input);
        ASSERT_TRUE(url.ok()) << c.input;
        EXPECT_EQ(url->serialize(), c.serialized) << c.input;
    }
}

TEST(Url, KeepsTheParts) {
    auto url = parse_url("https://us%65r:pw@[::1]:8443/a/b?q=1#f");
    ASSERT_TRUE(url.ok());
    EXPECT_EQ(url->scheme, "https");
    // User info stays as written: %65 is not decoded to "e", unlike an escape in the host.
    EXPECT_EQ(url->username, "us%65r");
    EXPECT_EQ(url->password, "pw");
    EXPECT_EQ(url->host, "[::1]");
    EXPECT_EQ(url->port, std::optional<std::uint16_t>(8443));
    EXPECT_EQ(url->path, "/a/b");
    EXPECT_EQ(url->query, std::optional<std::string>("q=1"));
    EXPECT_EQ(url->fragment, std::optional<std::string>("f"));

    auto bare = parse_url("https://a.test");
    ASSERT_TRUE(bare.ok());
    EXPECT_EQ(bare->query, std::nullopt);
    EXPECT_EQ(bare->fragment, std::nullopt);
}

TEST(Url, RefusesWhatIsNoHttpUrl) {
    struct Case {
        const char* input;
        UrlError error;
    };
    const Case cases[] = {
        {"", UrlError::Invalid},
        {"a.test/", UrlError::Invalid},
        {"127.0.0.1:8080", UrlError::Invalid},
        {"ftp://a.test/", UrlError::UnsupportedScheme},
        {"localhost:8080", UrlError::UnsupportedScheme},
        {"https://", UrlError::Invalid},
        {"https://u@/", UrlError::Invalid},
        {"https://a.test:65536/", UrlError::Invalid},
        {"https://a.test:8x/", UrlError::Invalid},
        {"https://a b.test/", UrlError::Invalid},
        {"https://a%20b.test/", UrlError::Invalid},
        {"https://a^b/", UrlError::Invalid},
        {"http://256.0.0.1/", UrlError::Invalid},
        {"http://1.2.3.4.5/", UrlError::Invalid},
        {"http://4294967296/", UrlError::Invalid},
        {"http://1.09/", UrlError::Invalid},
        {"http://[::1/", UrlError::Invalid},
        {"http://[1:2:3:4:5:6:7:8:9]/", UrlError::Invalid},
        {"http://[1::2::3]/", UrlError::Invalid},
        {"http://[::1.2.3]/", UrlError::Invalid},
        {"http://[g::]/", UrlError::Invalid},
        {"https://b\xC3\xBC"
         "cher.test/",
         UrlError::NonAsciiHost},
        {"https://b%C3%BCcher.test/", UrlError::NonAsciiHost},
    };
    for (const auto& c : cases) {
        auto url = parse_url(c.input);
        // The message is built only when the assertion fails, which is when the URL holds a value
        // to serialize.
        ASSERT_FALSE(url.ok()) << c.input << " gave " << url->serialize();
        EXPECT_EQ(url.error(), c.error) << c.input;
    }
}

TEST(Url, EncodesASegmentAsOneSegment) {
    EXPECT_EQ(percent_encode_path_segment("a/b\\c"), "a%2Fb%5Cc");
    // The input is taken as raw text, so a percent sign is itself encoded; encoding a segment
    // twice would change it.
    EXPECT_EQ(percent_encode_path_segment("100%"), "100%25");
    EXPECT_EQ(percent_encode_path_segment("?x#y z"), "%3Fx%23y%20z");
    EXPECT_EQ(percent_encode_path_segment("\xC3\xA9-._~:@"), "%C3%A9-._~:@");
    EXPECT_EQ(percent_encode_path_segment("0123456789abcdef"), "0123456789abcdef");
}

TEST(Url, FormEncodesPairs) {
    EXPECT_EQ(form_urlencode({}), "");
    EXPECT_EQ(form_urlencode({{"after", ""}}), "after=");
    EXPECT_EQ(form_urlencode({{"q", "a b&c=d"}, {"x/y", "~*\xC3\xA9"}}),
              "q=a+b%26c%3Dd&x%2Fy=%7E*%C3%A9");
}

}  // namespace
}  // namespace morvel
