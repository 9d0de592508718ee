/*
 * Parses http and https URLs into a normalized Url, writes them back as text, and encodes path
 * segments and form data. parse_url cleans the input and cuts it from left to right into scheme,
 * authority and the rest. The authority gives user information, host and port; the rest loses
 * first its fragment, then its query, and what remains is the path. User name, password, path,
 * query and fragment are stored already percent-encoded, so Url::serialize only joins the parts
 * and must not encode again.
 */
#include "support/url.hpp"

#include <array>
#include <cstddef>

#include "support/hex.hpp"

namespace morvel {
namespace {

bool is_ascii_alpha(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool is_ascii_digit(char c) {
    return c >= '0' && c <= '9';
}
bool is_ascii_hex_digit(char c) {
    return is_ascii_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
char to_ascii_lower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
}
// The caller must have checked that c is a hexadecimal digit; other characters give a meaningless
// number. "B" is lowered to "b" and gives 1 + 10 = 11.
int hex_value(char c) {
    if (is_ascii_digit(c))
        return c - '0';
    return to_ascii_lower(c) - 'a' + 10;
}

// The byte sets that are percent-encoded in each part of a URL.
enum class EncodeSet { Fragment, SpecialQuery, Path, Userinfo, PathSegment };

bool in_encode_set(unsigned char c, EncodeSet set) {
    // Control bytes and bytes above 0x7E are encoded in every set, so a multi-byte character is
    // encoded byte by byte: "é" becomes "%C3%A9".
    if (c < 0x20 || c > 0x7E)
        return true;
    const auto any_of = [c](std::string_view chars) { return chars.find(char(c)) != chars.npos; };
    switch (set) {
        case EncodeSet::Fragment:
            return any_of(" \"<>`");
        case EncodeSet::SpecialQuery:
            return any_of(" \"#<>'");
        case EncodeSet::Path:
            return any_of(" \"#<>?^`{}");
        case EncodeSet::Userinfo:
            return any_of(" \"#<>?^`{}/:;=@[\\]|");
        // The only set that holds "%", because a segment is taken as raw text: "50%" becomes
        // "50%25" and "a/b" becomes "a%2Fb". The other sets leave "%" alone, so that escapes
        // already present in a parsed URL are not encoded twice.
        case EncodeSet::PathSegment:
            return any_of(" \"#<>?^`{}/\\%");
    }
    return true;
}

void append_percent_encoded(std::string& out, std::string_view text, EncodeSet set) {
    for (char ch : text) {
        // Unsigned, so that the shift below gives a table index from 0 to 15; a negative char
        // would index before the table.
        const auto c = static_cast<unsigned char>(ch);
        if (in_encode_set(c, set)) {
            out.push_back('%');
            out.push_back(kHexUpper[c >> 4]);
            out.push_back(kHexUpper[c & 0xF]);
        } else {
            out.push_back(ch);
        }
    }
}

// Decodes in a single pass, so "%2541" gives "%41" and not "A". A "%" without two hexadecimal
// digits after it is kept as it stands.
std::string percent_decode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size() && is_ascii_hex_digit(text[i + 1]) &&
            is_ascii_hex_digit(text[i + 2])) {
            out.push_back(static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2])));
            i += 2;
        } else {
            out.push_back(text[i]);
        }
    }
    return out;
}

// One IPv4 part: decimal, octal after a leading "0", hexadecimal after "0x".
std::optional<std::uint64_t> parse_ipv4_number(std::string_view part) {
    if (part.empty())
        return std::nullopt;
    int radix = 10;
    if (part.size() >= 2 && part[0] == '0' && (part[1] == 'x' || part[1] == 'X')) {
        part.remove_prefix(2);
        radix = 16;
    } else if (part.size() >= 2 && part[0] == '0') {
        part.remove_prefix(1);
        radix = 8;
    }
    // "0x" with nothing after it counts as 0. A lone "0" does not get here empty, because both
    // prefixes need at least two characters.
    if (part.empty())
        return 0;
    std::uint64_t value = 0;
    for (char c : part) {
        int digit = 0;
        if (radix == 16 && is_ascii_hex_digit(c)) {
            // The digit must fit the radix: "010" is 8, while "09" is refused because 9 is not an
            // octal digit.
            digit = hex_value(c);
        } else if (radix != 16 && is_ascii_digit(c) && c - '0' < radix) {
            digit = c - '0';
        } else {
            return std::nullopt;
        }
        value = value * radix + digit;
        // The cap stops a long run of digits from overflowing 64 bits, yet stays above every limit
        // in parse_ipv4, so the number is still refused there. The loop goes on, so a bad digit
        // later in the part is still noticed.
        if (value > 0xFFFFFFFFull * 256)
            value = 0xFFFFFFFFull * 256;  // already too large
    }
    return value;
}

// The result has at least one element, even for an empty host, so callers may use back() at once.
// "a.b." gives "a", "b" and an empty part.
std::vector<std::string_view> split_dots(std::string_view host) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    for (;;) {
        const std::size_t dot = host.find('.', start);
        parts.push_back(host.substr(start, dot == host.npos ? host.npos : dot - start));
        if (dot == host.npos)
            break;
        start = dot + 1;
    }
    return parts;
}

// True when the host's last label (a trailing dot aside) is a number, so the host must be an
// IPv4 address.
bool ends_in_a_number(std::string_view host) {
    auto parts = split_dots(host);
    if (parts.back().empty()) {
        if (parts.size() == 1)
            return false;
        parts.pop_back();
    }
    const std::string_view last = parts.back();
    // Catches labels such as "09", which parse_ipv4_number refuses. The host then goes to
    // parse_ipv4 and fails, where it would otherwise pass as a name.
    if (!last.empty() && last.find_first_not_of("0123456789") == last.npos)
        return true;
    return parse_ipv4_number(last).has_value();
}

std::optional<std::string> parse_ipv4(std::string_view host) {
    auto parts = split_dots(host);
    if (parts.back().empty() && parts.size() > 1)
        parts.pop_back();
    if (parts.size() > 4)
        return std::nullopt;
    std::vector<std::uint64_t> numbers;
    for (auto part : parts) {
        auto n = parse_ipv4_number(part);
        if (!n)
            return std::nullopt;
        numbers.push_back(*n);
    }
    for (std::size_t i = 0; i + 1 < numbers.size(); ++i) {
        if (numbers[i] > 255)
            return std::nullopt;
    }
    // With n parts the last one covers 5 - n bytes: below 2^32 when it stands alone, below 2^24
    // after one other part, below 256 as the fourth.
    if (numbers.back() >= (1ull << (8 * (5 - numbers.size()))))
        return std::nullopt;
    std::uint64_t address = numbers.back();
    for (std::size_t i = 0; i + 1 < numbers.size(); ++i) {
        address += numbers[i] << (8 * (3 - i));
    }
    std::string out;
    for (int shift = 24; shift >= 0; shift -= 8) {
        if (!out.empty())
            out.push_back('.');
        out += std::to_string((address >> shift) & 0xFF);
    }
    return out;
}

// Takes the text between the brackets and returns eight 16-bit pieces. piece is the index to be
// written next, and compress, once set, is the index just after the zero piece that "::" stands
// for.
std::optional<std::array<std::uint16_t, 8>> parse_ipv6(std::string_view in) {
    std::array<std::uint16_t, 8> address{};
    std::size_t piece = 0;
    std::optional<std::size_t> compress;
    std::size_t p = 0;
    // Gives '\0' past the end, so looking ahead needs no bounds check; '\0' matches no digit,
    // colon or dot.
    const auto at = [&](std::size_t i) -> char { return i < in.size() ? in[i] : '\0'; };
    if (at(p) == ':') {
        if (at(p + 1) != ':')
            return std::nullopt;
        p += 2;
        // "::" uses up one zero piece itself, so it stands for at least one. Pieces written from
        // this index on are moved to the end of the address later.
        compress = ++piece;
    }
    while (p < in.size()) {
        if (piece == 8)
            return std::nullopt;
        // The colon after a piece was consumed with that piece, so a colon here is the second of
        // "::". Only one "::" is allowed, since two would leave the lengths of the gaps open.
        if (at(p) == ':') {
            if (compress)
                return std::nullopt;
            ++p;
            compress = ++piece;
            continue;
        }
        unsigned value = 0;
        std::size_t length = 0;
        // Stops after four digits; a fifth then meets the check for a separator below and is
        // refused.
        while (length < 4 && is_ascii_hex_digit(at(p))) {
            value = value * 16 + hex_value(at(p));
            ++p;
            ++length;
        }
        if (at(p) == '.') {
            // An IPv4 address in the last two pieces.
            if (length == 0)
                return std::nullopt;
            // The digits just read as hexadecimal are really the first decimal number, so they are
            // read again from their start.
            p -= length;
            // The four numbers fill two pieces, so at most six may come before them.
            if (piece > 6)
                return std::nullopt;
            int numbers_seen = 0;
            while (p < in.size()) {
                std::optional<unsigned> ipv4_piece;
                // A dot must stand before each number but the first, and there may be no fifth
                // number.
                if (numbers_seen > 0) {
                    if (at(p) == '.' && numbers_seen < 4) {
                        ++p;
                    } else {
                        return std::nullopt;
                    }
                }
                if (!is_ascii_digit(at(p)))
                    return std::nullopt;
                while (is_ascii_digit(at(p))) {
                    const unsigned number = at(p) - '0';
                    if (!ipv4_piece) {
                        ipv4_piece = number;
                    } else if (*ipv4_piece == 0) {
                        return std::nullopt;
                    } else {
                        *ipv4_piece = *ipv4_piece * 10 + number;
                    }
                    if (*ipv4_piece > 255)
                        return std::nullopt;
                    ++p;
                }
                // Two numbers share one piece, the first in the high byte: 192 and 168 give 192 *
                // 256 + 168 = 0xC0A8. The index therefore moves on after the second and the fourth
                // number.
                address[piece] = static_cast<std::uint16_t>(address[piece] * 0x100 + *ipv4_piece);
                ++numbers_seen;
                if (numbers_seen == 2 || numbers_seen == 4)
                    ++piece;
            }
            if (numbers_seen != 4)
                return std::nullopt;
            break;
        }
        if (at(p) == ':') {
            ++p;
            // A single colon at the end, as in "1:", has no piece after it. In "1::" the second
            // colon is still to come, so that passes.
            if (p >= in.size())
                return std::nullopt;
        } else if (p < in.size()) {
            return std::nullopt;
        }
        address[piece] = static_cast<std::uint16_t>(value);
        ++piece;
    }
    if (compress) {
        // Moves the pieces after "::" to the end, last one first, which leaves the zeros in the
        // gap. For "::1", compress is 1 and piece is 2, so one swap exchanges address[1] with
        // address[7].
        std::size_t swaps = piece - *compress;
        piece = 7;
        while (piece != 0 && swaps > 0) {
            std::swap(address[piece], address[*compress + swaps - 1]);
            --piece;
            --swaps;
        }
    } else if (piece != 8) {
        return std::nullopt;
    }
    return address;
}

// Writes the address in brackets, in lower case and without leading zeros, so that equal addresses
// give equal text: 1:0:0:2:0:0:0:3 becomes "[1:0:0:2::3]".
std::string serialize_ipv6(const std::array<std::uint16_t, 8>& address) {
    // The first longest run of two or more zero pieces is compressed.
    std::size_t best_start = 8, best_length = 1;
    for (std::size_t i = 0; i < 8;) {
        if (address[i] != 0) {
            ++i;
            continue;
        }
        std::size_t j = i;
        while (j < 8 && address[j] == 0)
            ++j;
        // best_length starts at 1 and the comparison is strict, so a single zero piece is written
        // out and the earlier of two equal runs wins.
        if (j - i > best_length) {
            best_start = i;
            best_length = j - i;
        }
        i = j;
    }
    std::string out = "[";
    for (std::size_t i = 0; i < 8; ++i) {
        if (i == best_start) {
            // A piece before the run has already written its own colon, so one more completes
            // "::"; at the start both are needed.
            out += i == 0 ? "::" : ":";
            // One less than the run, because the loop's own step adds the last one.
            i += best_length - 1;
            continue;
        }
        char digits[5];
        int n = 0;
        bool started = false;
        for (int shift = 12; shift >= 0; shift -= 4) {
            const int d = (address[i] >> shift) & 0xF;
            // Skips leading zeros, but the lowest digit is written in any case, so a zero piece
            // gives "0".
            if (d != 0 || started || shift == 0) {
                digits[n++] = kHexLower[d];
                started = true;
            }
        }
        out.append(digits, n);
        if (i != 7)
            out.push_back(':');
    }
    out.push_back(']');
    return out;
}

// Returns the host in its normalized form: a bracketed IPv6 address, a dotted IPv4 address or a
// lower-case ASCII name.
Result<std::string, UrlError> parse_host(std::string_view input) {
    if (input.empty())
        return err(UrlError::Invalid);
    if (input.front() == '[') {
        if (input.back() != ']')
            return err(UrlError::Invalid);
        auto address = parse_ipv6(input.substr(1, input.size() - 2));
        if (!address)
            return err(UrlError::Invalid);
        return serialize_ipv6(*address);
    }
    // Decoded before the checks, so that an escaped delimiter such as "%2F" is refused like a
    // plain one. "ex%41mple" ends up as "example", and a "%" that is still there after decoding is
    // refused below.
    const std::string decoded = percent_decode(input);
    std::string host;
    host.reserve(decoded.size());
    for (char ch : decoded) {
        const auto c = static_cast<unsigned char>(ch);
        // Reported apart from Invalid, since names outside ASCII are refused here and not
        // converted.
        if (c >= 0x80)
            return err(UrlError::NonAsciiHost);
        // The forbidden domain code points.
        if (c <= 0x20 || c == 0x7F ||
            std::string_view("#%/:<>?@[\\]^|").find(ch) != std::string_view::npos) {
            return err(UrlError::Invalid);
        }
        host.push_back(to_ascii_lower(ch));
    }
    if (ends_in_a_number(host)) {
        auto ipv4 = parse_ipv4(host);
        if (!ipv4)
            return err(UrlError::Invalid);
        return *ipv4;
    }
    return host;
}

bool is_single_dot(std::string_view s) {
    return s == "." || s == "%2e" || s == "%2E";
}
// An escaped dot counts as a dot, so "%2E." goes up a level just as ".." does. The spellings have
// 2, 4 or 6 characters, which the size checks sort out first.
bool is_double_dot(std::string_view s) {
    if (s.size() == 2)
        return s == "..";
    if (s.size() == 4) {
        const std::string lower{to_ascii_lower(s[0]), to_ascii_lower(s[1]), to_ascii_lower(s[2]),
                                to_ascii_lower(s[3])};
        return lower == ".%2e" || lower == "%2e.";
    }
    if (s.size() == 6) {
        std::string lower;
        for (char c : s)
            lower.push_back(to_ascii_lower(c));
        return lower == "%2e%2e";
    }
    return false;
}

// The path of a special URL: "/" and "\" separate segments, dot segments are resolved.
std::string parse_path(std::string_view input) {
    std::vector<std::string> segments;
    std::size_t start = 0;
    // The input starts with a separator (or is empty); skip it.
    if (!input.empty())
        start = 1;
    // Each round takes one segment, and the last round takes what follows the final separator. An
    // empty input thus gives one empty segment and the path "/", and "/a/" keeps its closing
    // slash.
    for (;;) {
        std::size_t end = input.find_first_of("/\\", start);
        const bool last = end == std::string_view::npos;
        if (last)
            end = input.size();
        const std::string_view segment = input.substr(start, end - start);
        if (is_double_dot(segment)) {
            // At the root there is nothing to remove, so "/../a" becomes "/a".
            if (!segments.empty())
                segments.pop_back();
            // A dot segment at the end names a directory, so an empty segment keeps the slash:
            // "/a/b/.." becomes "/a/".
            if (last)
                segments.emplace_back();
        } else if (is_single_dot(segment)) {
            if (last)
                segments.emplace_back();
        } else {
            std::string encoded;
            append_percent_encoded(encoded, segment, EncodeSet::Path);
            segments.push_back(std::move(encoded));
        }
        if (last)
            break;
        start = end + 1;
    }
    std::string path;
    for (const auto& s : segments) {
        path.push_back('/');
        path += s;
    }
    if (path.empty())
        path.push_back('/');  // not = "/": GCC 12 falsely warns of an unbounded copy there
    return path;
}

}  // namespace

Result<Url, UrlError> parse_url(std::string_view text) {
    // Leading and trailing C0 controls and spaces are dropped, and tabs and line breaks
    // anywhere.
    while (!text.empty() && static_cast<unsigned char>(text.front()) <= 0x20)
        text.remove_prefix(1);
    while (!text.empty() && static_cast<unsigned char>(text.back()) <= 0x20)
        text.remove_suffix(1);
    std::string input;
    input.reserve(text.size());
    for (char c : text) {
        if (c != '\t' && c != '\n' && c != '\r')
            input.push_back(c);
    }

    Url url;
    std::size_t p = 0;
    // There is no base URL to resolve against, so the text must start with its own scheme.
    if (input.empty() || !is_ascii_alpha(input[0]))
        return err(UrlError::Invalid);
    while (p < input.size() && (is_ascii_alpha(input[p]) || is_ascii_digit(input[p]) ||
                                input[p] == '+' || input[p] == '-' || input[p] == '.')) {
        url.scheme.push_back(to_ascii_lower(input[p]));
        ++p;
    }
    if (p >= input.size() || input[p] != ':')
        return err(UrlError::Invalid);
    ++p;
    if (url.scheme != "http" && url.scheme != "https")
        return err(UrlError::UnsupportedScheme);
    const std::uint16_t default_port = url.scheme == "http" ? 80 : 443;

    while (p < input.size() && (input[p] == '/' || input[p] == '\\'))
        ++p;
    // rest, and the authority and after views cut from it, point into input, which must stay
    // unchanged from here on.
    const std::string_view rest(input.data() + p, input.size() - p);
    // The delimiter stays at the front of after. Once fragment and query are cut off, what is left
    // is empty or starts with a separator, as parse_path expects.
    const std::size_t authority_end = rest.find_first_of("/\\?#");
    std::string_view authority = rest.substr(0, authority_end);
    std::string_view after =
        authority_end == rest.npos ? std::string_view{} : rest.substr(authority_end);

    // The last "@" ends the user information; earlier ones belong to it, so "a@b@host" has the
    // user name "a%40b".
    const std::size_t at = authority.rfind('@');
    if (at != authority.npos) {
        const std::string_view userinfo = authority.substr(0, at);
        // The first colon splits name from password, so "u:p:q@host" has the password "p%3Aq".
        // Without a colon, everything is the user name.
        const std::size_t colon = userinfo.find(':');
        append_percent_encoded(url.username, userinfo.substr(0, colon), EncodeSet::Userinfo);
        if (colon != userinfo.npos) {
            append_percent_encoded(url.password, userinfo.substr(colon + 1), EncodeSet::Userinfo);
        }
        authority.remove_prefix(at + 1);
    }

    // The port follows the last ":" outside IPv6 brackets.
    std::string_view host_text = authority;
    std::optional<std::string_view> port_text;
    const std::size_t bracket = authority.rfind(']');
    const std::size_t colon = authority.rfind(':');
    // In "[::1]" the last colon lies before the bracket and belongs to the address; in
    // "[::1]:8080" it comes after it and starts the port.
    if (colon != authority.npos && (bracket == authority.npos || colon > bracket)) {
        host_text = authority.substr(0, colon);
        port_text = authority.substr(colon + 1);
    }
    auto host = parse_host(host_text);
    if (!host)
        return err(host.error());
    url.host = std::move(host.value());

    // A colon with nothing after it, as in "host:", means no port and is no error.
    if (port_text && !port_text->empty()) {
        std::uint32_t port = 0;
        for (char c : *port_text) {
            if (!is_ascii_digit(c))
                return err(UrlError::Invalid);
            port = port * 10 + static_cast<std::uint32_t>(c - '0');
            // Checked after each digit, so port cannot overflow however long the text is; leading
            // zeros do no harm.
            if (port > 65535)
                return err(UrlError::Invalid);
        }
        if (port != default_port)
            url.port = static_cast<std::uint16_t>(port);
    }

    // The fragment goes first because it may hold a "?": in "/p#a?b" the fragment is "a?b" and
    // there is no query.
    const std::size_t hash = after.find('#');
    if (hash != after.npos) {
        url.fragment.emplace();
        append_percent_encoded(*url.fragment, after.substr(hash + 1), EncodeSet::Fragment);
        after = after.substr(0, hash);
    }
    const std::size_t question = after.find('?');
    if (question != after.npos) {
        // Set even when nothing follows the "?", so that "/p?" and "/p" stay different when
        // written back.
        url.query.emplace();
        append_percent_encoded(*url.query, after.substr(question + 1), EncodeSet::SpecialQuery);
        after = after.substr(0, question);
    }
    url.path = parse_path(after);
    return url;
}

std::string Url::serialize() const {
    std::string out = scheme + "://";
    // A password without a user name still needs the "@", and gives ":password@".
    if (!username.empty() || !password.empty()) {
        out += username;
        if (!password.empty()) {
            out.push_back(':');
            out += password;
        }
        out.push_back('@');
    }
    out += host;
    if (port) {
        out.push_back(':');
        out += std::to_string(*port);
    }
    out += path;
    if (query) {
        out.push_back('?');
        out += *query;
    }
    if (fragment) {
        out.push_back('#');
        out += *fragment;
    }
    return out;
}

std::string percent_encode_path_segment(std::string_view segment) {
    std::string out;
    append_percent_encoded(out, segment, EncodeSet::PathSegment);
    return out;
}

// Writes the pairs in the given order, duplicates included, as application/x-www-form-urlencoded
// text. A space becomes "+", so a real plus must be escaped: the key "q" with the value "a b+c"
// gives "q=a+b%2Bc".
std::string form_urlencode(const std::vector<std::pair<std::string, std::string>>& pairs) {
    const auto append = [](std::string& out, std::string_view text) {
        for (char ch : text) {
            const auto c = static_cast<unsigned char>(ch);
            if (ch == ' ') {
                out.push_back('+');
            } else if (is_ascii_alpha(ch) || is_ascii_digit(ch) || ch == '*' || ch == '-' ||
                       ch == '.' || ch == '_') {
                out.push_back(ch);
            } else {
                out.push_back('%');
                out.push_back(kHexUpper[c >> 4]);
                out.push_back(kHexUpper[c & 0xF]);
            }
        }
    };
    std::string out;
    for (const auto& [key, value] : pairs) {
        // Every pair writes at least its "=", so out is empty only before the first one, even when
        // keys and values are empty.
        if (!out.empty())
            out.push_back('&');
        append(out, key);
        out.push_back('=');
        append(out, value);
    }
    return out;
}

}  // namespace morvel
