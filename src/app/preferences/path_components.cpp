/*
 * Splits each path into a count of leading separators and a list of parts, then compares the two
 * results, so case and disk contents play no role.
 */
#include "app/preferences/path_components.hpp"

#include <string>
#include <string_view>
#include <vector>

namespace morvel {
namespace {

bool is_separator(char c) {
    return c == '/' || c == '\\';
}

struct PathParts {
    std::size_t leading_separators = 0;  // 0, 1 or 2 (two or more)
    std::vector<std::string_view> parts;

    friend bool operator==(const PathParts&, const PathParts&) = default;
};

PathParts split_path(std::string_view text) {
    PathParts out;
    std::size_t pos = 0;
    while (pos < text.size() && is_separator(text[pos]))
        ++pos;
    // The cap makes "//srv/x" and "///srv/x" equal, while "/srv/x" (1) and "srv/x" (0) stay
    // distinct.
    out.leading_separators = pos > 2 ? 2 : pos;
    while (pos < text.size()) {
        std::size_t end = pos;
        while (end < text.size() && !is_separator(text[end]))
            ++end;
        const std::string_view part = text.substr(pos, end - pos);
        // "." names the folder it stands in, except as the first part of a relative path.
        if (part != "." || (out.parts.empty() && out.leading_separators == 0)) {
            out.parts.push_back(part);
        }
        pos = end;
        while (pos < text.size() && is_separator(text[pos]))
            ++pos;
    }
    return out;
}

}  // namespace

bool same_path_components(const std::filesystem::path& a, const std::filesystem::path& b) {
    // The parts are views into these strings, so both need names that outlive the comparison;
    // splitting a temporary would leave them dangling.
    const std::string text_a = a.string();
    const std::string text_b = b.string();
    return split_path(text_a) == split_path(text_b);
}

}  // namespace morvel
