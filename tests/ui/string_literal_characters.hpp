// The characters inside the string literals of a C++ source text, comments and character
// literals left out; UTF-8 decoded. Enough of the language for the program's own sources
// (no raw strings there).
#pragma once

#include <cctype>
#include <string_view>
#include <vector>

namespace morvel::ui::testing {

inline std::vector<char32_t> string_literal_characters(std::string_view text) {
    std::vector<char32_t> out;
    std::size_t i = 0;
    auto decode = [&](std::size_t& at) {
        const auto lead = static_cast<unsigned char>(text[at]);
        int extra = lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC0 ? 1 : 0;
        char32_t c = extra == 0 ? lead : lead & (0x3F >> extra);
        ++at;
        for (; extra > 0 && at < text.size(); --extra, ++at) {
            c = (c << 6) | (static_cast<unsigned char>(text[at]) & 0x3F);
        }
        return c;
    };
    // A quote after a letter or digit separates digits (1'000), unless it opens a prefixed
    // literal such as u8'x', which the sources do not use.
    auto digit_separator = [&](std::size_t at) {
        return at > 0 && std::isalnum(static_cast<unsigned char>(text[at - 1])) != 0;
    };
    while (i < text.size()) {
        if (text.compare(i, 2, "//") == 0) {
            i = text.find('\n', i);
            i = i == std::string_view::npos ? text.size() : i;
        } else if (text.compare(i, 2, "/*") == 0) {
            i = text.find("*/", i + 2);
            i = i == std::string_view::npos ? text.size() : i + 2;
        } else if (text[i] == '"' || (text[i] == '\'' && !digit_separator(i))) {
            const char quote = text[i++];
            while (i < text.size() && text[i] != quote && text[i] != '\n') {
                if (text[i] == '\\') {
                    i += 2;
                    continue;
                }
                const char32_t c = decode(i);
                if (quote == '"') {
                    out.push_back(c);
                }
            }
            ++i;
        } else {
            ++i;
        }
    }
    return out;
}

}  // namespace morvel::ui::testing
