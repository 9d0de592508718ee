/*
 * Decides from an address's text whether it may be opened: is_openable_url screens its characters,
 * then its scheme, and holds http: addresses to the loopback checks, which compare literals and
 * resolve no names.
 */
#include "platform/browser.hpp"

#include "platform/port_identity.hpp"
#include "support/text_rules.hpp"
#include "support/url.hpp"
#include "support/utf8.hpp"

namespace morvel::platform {
namespace {

bool is_host_with_optional_port(std::string_view text, std::string_view host) {
    if (!text.starts_with(host))
        return false;
    text.remove_prefix(host.size());
    return text.empty() || text.front() == ':';
}

// The literal host-and-port text between the first "://" and the next "/".
std::string_view authority_text(std::string_view text) {
    const std::size_t start = text.find("://");
    if (start == std::string_view::npos)
        return {};
    std::string_view rest = text.substr(start + 3);
    return rest.substr(0, rest.find('/'));
}

bool has_scheme(std::string_view url, std::string_view scheme) {
    return url.size() >= scheme.size() &&
           equal_ignoring_ascii_case(url.substr(0, scheme.size()), scheme);
}

}  // namespace

bool is_loopback_host(std::string_view host_and_port) {
    return is_host_with_optional_port(host_and_port, "127.0.0.1") ||
           is_host_with_optional_port(host_and_port, "[::1]");
}

bool is_loopback_literal_address(std::string_view text, const Url& url) {
    return is_loopback_host(authority_text(text)) &&
           (url.host == "127.0.0.1" || url.host == "[::1]");
}

bool is_openable_url(std::string_view url) {
    // Checked first, since the loop below decodes code points with no error path.
    if (!is_valid_utf8(url))
        return false;
    std::size_t pos = 0;
    while (pos < url.size()) {
        const char32_t cp = decode_utf8_at(url, pos);
        if (is_control_code_point(cp) || is_unicode_white_space(cp))
            return false;
    }
    // "https:" is 6 characters, so the bare scheme is refused.
    if (has_scheme(url, "https:"))
        return url.size() > 6;
    if (!has_scheme(url, "http:"))
        return false;
    const auto parsed = parse_url(url);
    return parsed && parsed->scheme == "http" && parsed->username.empty() &&
           parsed->password.empty() && is_loopback_literal_address(url, *parsed);
}

}  // namespace morvel::platform
