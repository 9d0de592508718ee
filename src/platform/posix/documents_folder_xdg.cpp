/*
 * Finds the user's documents folder from the environment and the XDG user-dirs.dirs file.
 * find_documents_folder reads that file from the config folder with a size bound,
 * documents_entry_of_user_dirs picks the entry out of its text, and the entry is used if it leads
 * to a folder. Otherwise the choice falls to Documents under the home folder, then to the home
 * folder itself. Trouble along the way is not reported: it just moves the search on to the next
 * choice.
 */
#include <string>
#include <vector>

#include "platform/documents_folder.hpp"
#include "platform/file.hpp"

namespace morvel::platform {

namespace {

// An absolute path from the environment, or nothing.
std::optional<std::filesystem::path> absolute_variable(const EnvironmentLookup& environment,
                                                       const char* name) {
    // A relative or empty value counts as unset.
    if (auto value = environment(name); value && !value->empty() && value->front() == '/') {
        return std::filesystem::path(*value);
    }
    return std::nullopt;
}

// The text of the file, or nothing when it cannot be read whole within the bound.
std::optional<std::string> read_small_file(const std::filesystem::path& path) {
    auto file = open_file(path, FileAccess::Read);
    if (!file) {
        return std::nullopt;
    }
    auto attributes = file->attributes();
    if (!attributes || attributes->kind != PathKind::Regular ||
        attributes->size > kUserDirsFileLimit) {
        return std::nullopt;
    }
    // One byte more than the limit, so a file that grew after the size check shows up as too long
    // instead of being cut.
    std::vector<std::uint8_t> buffer(kUserDirsFileLimit + 1);
    auto read = file->read_full(buffer);
    if (!read || *read > kUserDirsFileLimit) {
        return std::nullopt;
    }
    return std::string(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(*read));
}

std::string_view trim(std::string_view text) {
    // Carriage returns are stripped too, so a file with CRLF line ends parses the same.
    const auto first = text.find_first_not_of(" \t\r");
    if (first == std::string_view::npos) {
        return {};
    }
    const auto last = text.find_last_not_of(" \t\r");
    return text.substr(first, last - first + 1);
}

// The quoted value's text with its backslash escapes undone, or nothing when it is not one
// quoted string.
std::optional<std::string> unquote(std::string_view value) {
    // A lone quote is both front and back; without the size check the length computed below would
    // wrap around.
    if (value.size() < 2 || value.front() != '"' || value.back() != '"') {
        return std::nullopt;
    }
    std::string out;
    const std::string_view inner = value.substr(1, value.size() - 2);
    for (std::size_t i = 0; i < inner.size(); ++i) {
        char c = inner[i];
        if (c == '\\') {
            // An escape takes the next character as it is, so a\"b inside the quotes gives a"b. A
            // backslash with nothing after it means that the closing quote was itself escaped.
            if (++i == inner.size()) {
                return std::nullopt;
            }
            c = inner[i];
        } else if (c == '"') {
            return std::nullopt;
        }
        out += c;
    }
    return out;
}

}  // namespace

std::optional<std::filesystem::path> documents_entry_of_user_dirs(
    std::string_view text, const std::optional<std::filesystem::path>& home) {
    constexpr std::string_view kKey = "XDG_DOCUMENTS_DIR=";
    std::optional<std::filesystem::path> found;
    while (!text.empty()) {
        const auto end = text.find('\n');
        const std::string_view line = trim(text.substr(0, end));
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
        if (!line.starts_with(kKey)) {
            continue;
        }
        auto value = unquote(trim(line.substr(kKey.size())));
        if (!value) {
            continue;
        }
        // The last usable entry wins, as when the file is read by a shell.
        if (value->starts_with('/')) {
            found = std::filesystem::path(*value);
        } else if (*value == "$HOME" || value->starts_with("$HOME/")) {
            if (home) {
                // Drops the five characters of $HOME. From "$HOME/Docs" this leaves "/Docs", whose
                // slash must go too: joining an absolute path would replace the home folder
                // instead of extending it.
                const std::string rest = value->substr(5);
                found = rest.empty() || rest == "/" ? *home
                                                    : *home / std::string_view(rest).substr(1);
            }
        }
    }
    return found;
}

std::optional<std::filesystem::path> find_documents_folder(const EnvironmentLookup& environment) {
    const auto home = absolute_variable(environment, "HOME");
    auto config = absolute_variable(environment, "XDG_CONFIG_HOME");
    if (!config && home) {
        config = *home / ".config";
    }
    // A link to a folder counts as the folder.
    auto is_folder = [](const std::filesystem::path& path) {
        std::error_code ignored;
        return std::filesystem::is_directory(path, ignored);
    };
    if (config) {
        if (auto text = read_small_file(*config / "user-dirs.dirs")) {
            if (auto entry = documents_entry_of_user_dirs(*text, home); entry && is_folder(*entry)) {
                return entry;
            }
        }
    }
    if (!home) {
        return std::nullopt;
    }
    if (const std::filesystem::path documents = *home / "Documents"; is_folder(documents)) {
        return documents;
    }
    return home;
}

}  // namespace morvel::platform
