// Absolute http and https URLs, parsed and written the way web browsers do it: tabs and line
// breaks inside the text are dropped, the host is lower-cased, IPv4 addresses in any of their
// number forms ("0x7f.1", "2130706433") become dotted decimal, IPv6 addresses are compressed,
// the scheme's default port is dropped, "." and ".." path segments are resolved and an empty
// path becomes "/". Host names must be ASCII: international names are refused, not converted.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/result.hpp"

namespace morvel {

struct Url {
    std::string scheme;                 // "http" or "https"
    std::string username;               // percent-encoded
    std::string password;               // percent-encoded
    std::string host;                   // a domain, dotted-decimal IPv4, or "[" compressed IPv6 "]"
    std::optional<std::uint16_t> port;  // none for the scheme's default port
    std::string path;                   // starts with "/", percent-encoded
    std::optional<std::string> query;   // without "?"; an empty one is a bare "?"
    std::optional<std::string> fragment;  // without "#"

    // The URL as text, in the form it was normalized to.
    std::string serialize() const;

    friend bool operator==(const Url&, const Url&) = default;
};

enum class UrlError : std::uint8_t {
    Invalid,            // not an absolute URL
    UnsupportedScheme,  // a scheme other than http and https
    NonAsciiHost,       // an international host name
};

Result<Url, UrlError> parse_url(std::string_view text);

// One path segment with every byte that could end or change the segment encoded ("/", "\",
// "%", "?", "#" among them).
std::string percent_encode_path_segment(std::string_view segment);

// Pairs in application/x-www-form-urlencoded form: "k=v&k2=v2", spaces as "+".
std::string form_urlencode(const std::vector<std::pair<std::string, std::string>>& pairs);

}  // namespace morvel
