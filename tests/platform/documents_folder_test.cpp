/*
 * Checks how the documents folder is found from environment variables and a user-dirs.dirs file.
 * The text of that file is first parsed alone, then the whole lookup runs against real temporary
 * folders, with the variables served from a map instead of the process environment. The lookup
 * test is one sequence in which each step builds on the files and folders left by the earlier
 * ones, so its steps cannot be reordered.
 */
#include "platform/documents_folder.hpp"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "platform/temp_folder.hpp"

namespace morvel::platform {
namespace {

using morvel::testing::TempFolder;
using morvel::testing::write_whole_file;
using Path = std::optional<std::filesystem::path>;

EnvironmentLookup environment(std::map<std::string, std::string> values) {
    // The lambda owns the map, so the lookup stays valid after this function returns. A name that
    // is not in the map reads as an unset variable.
    return [values = std::move(values)](const char* name) -> std::optional<std::string> {
        auto found = values.find(name);
        if (found == values.end()) {
            return std::nullopt;
        }
        return found->second;
    };
}

TEST(DocumentsFolder, EntryOfUserDirs) {
    const Path home = std::filesystem::path("/home/ana");
    // A usable value is quoted and absolute once $HOME is replaced. $HOME counts only as a whole
    // path component, so $HOMEWORK is refused. A trailing slash, a carriage return at the line end
    // and the backslashes before inner quotes do not reach the result.
    const struct {
        const char* text;
        Path expected;
    } cases[] = {
        {"XDG_DOCUMENTS_DIR=\"$HOME/Documents\"\n", "/home/ana/Documents"},
        {"# written by the desktop\nXDG_DESKTOP_DIR=\"$HOME/Desktop\"\n"
         "XDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\r\n",
         "/home/ana/Dokumente"},
        {"XDG_DOCUMENTS_DIR=\"/srv/docs\"", "/srv/docs"},
        {"XDG_DOCUMENTS_DIR=\"$HOME/My \\\"Papers\\\"\"\n", "/home/ana/My \"Papers\""},
        {"XDG_DOCUMENTS_DIR=\"$HOME/\"\n", "/home/ana"},
        {"XDG_DOCUMENTS_DIR=\"$HOME\"\n", "/home/ana"},
        // The last usable entry wins.
        {"XDG_DOCUMENTS_DIR=\"/a\"\nXDG_DOCUMENTS_DIR=\"/b\"\n", "/b"},
        {"XDG_DOCUMENTS_DIR=\"/a\"\nXDG_DOCUMENTS_DIR=\"relative\"\n", "/a"},
        // Unusable entries.
        {"XDG_DOCUMENTS_DIR=\"relative/docs\"\n", std::nullopt},
        {"XDG_DOCUMENTS_DIR=$HOME/Documents\n", std::nullopt},
        {"XDG_DOCUMENTS_DIR=\"$HOMEWORK\"\n", std::nullopt},
        {"# XDG_DOCUMENTS_DIR=\"/commented\"\n", std::nullopt},
        {"XDG_DESKTOP_DIR=\"$HOME/Desktop\"\n", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(documents_entry_of_user_dirs(c.text, home), c.expected) << c.text;
    }
    // A home-relative entry needs a home.
    EXPECT_EQ(documents_entry_of_user_dirs("XDG_DOCUMENTS_DIR=\"$HOME/Documents\"", std::nullopt),
              std::nullopt);
}

TEST(DocumentsFolder, UserDirsThenDocumentsFolderThenHome) {
    TempFolder home;
    TempFolder config;
    const auto only_home = environment({{"HOME", home.path()}});

    // Neither the file nor the folder: the home folder stands in; without a home, nothing.
    EXPECT_EQ(find_documents_folder(only_home), Path(home.path()));
    EXPECT_EQ(find_documents_folder(environment({})), std::nullopt);
    // A relative HOME counts as no home at all.
    EXPECT_EQ(find_documents_folder(environment({{"HOME", "relative"}})), std::nullopt);

    // ~/Documents counts only as a folder.
    write_whole_file(home / "Documents", "a file");
    EXPECT_EQ(find_documents_folder(only_home), Path(home.path()));
    std::filesystem::remove(home / "Documents");
    std::filesystem::create_directory(home / "Documents");
    EXPECT_EQ(find_documents_folder(only_home), Path(home / "Documents"));

    // user-dirs.dirs in ~/.config, then in $XDG_CONFIG_HOME, names the folder once it exists.
    std::filesystem::create_directory(home / ".config");
    write_whole_file(home / ".config" / "user-dirs.dirs", "XDG_DOCUMENTS_DIR=\"$HOME/Papers\"\n");
    // The entry names Papers, which does not exist yet, so the lookup passes over it to Documents.
    EXPECT_EQ(find_documents_folder(only_home), Path(home / "Documents"));
    std::filesystem::create_directory(home / "Papers");
    EXPECT_EQ(find_documents_folder(only_home), Path(home / "Papers"));
    const std::filesystem::path elsewhere = config / "docs";
    write_whole_file(config / "user-dirs.dirs",
                     "XDG_DOCUMENTS_DIR=\"" + elsewhere.string() + "\"\n");
    // XDG_CONFIG_HOME replaces ~/.config and does not add to it: while config/docs is missing the
    // answer is Documents, not the Papers folder that the file in ~/.config still names.
    const auto with_config = environment({{"HOME", home.path()}, {"XDG_CONFIG_HOME", config.path()}});
    EXPECT_EQ(find_documents_folder(with_config), Path(home / "Documents"));  // not there yet
    std::filesystem::create_directory(elsewhere);
    EXPECT_EQ(find_documents_folder(with_config), Path(elsewhere));
    // A relative $XDG_CONFIG_HOME is ignored.
    EXPECT_EQ(find_documents_folder(environment({{"HOME", home.path()}, {"XDG_CONFIG_HOME", "cfg"}})),
              Path(home / "Papers"));

    // A file without an entry, or one past the bound, falls back to ~/Documents, then home.
    write_whole_file(config / "user-dirs.dirs", "XDG_MUSIC_DIR=\"$HOME/Music\"\n");
    EXPECT_EQ(find_documents_folder(with_config), Path(home / "Documents"));
    // The padding is one comment line exactly as long as the limit, so the newline and the entry
    // after it put the file past the bound.
    write_whole_file(config / "user-dirs.dirs",
                     std::string(kUserDirsFileLimit, '#') + "\nXDG_DOCUMENTS_DIR=\"/srv/docs\"\n");
    EXPECT_EQ(find_documents_folder(with_config), Path(home / "Documents"));
    std::filesystem::remove(home / "Documents");
    EXPECT_EQ(find_documents_folder(with_config), Path(home.path()));
}

}  // namespace
}  // namespace morvel::platform
