/*
 * Checks three file helpers: replacing a file by renaming another over it, opening a lock file
 * that may not exist yet, and judging whether a path is absolute. The first two work on real files
 * in a temporary folder, while the path rules are tested on plain strings and touch no disk.
 */
#include "platform/replace_file.hpp"

#include <gtest/gtest.h>

#include "platform/absolute_path.hpp"
#include "platform/temp_folder.hpp"

namespace morvel::platform {
namespace {

using morvel::testing::read_whole_file;
using morvel::testing::TempFolder;
using morvel::testing::write_whole_file;

std::string text_of(const std::filesystem::path& path) {
    auto bytes = read_whole_file(path);
    return {bytes.begin(), bytes.end()};
}

TEST(ReplaceFile, ReplacesAnExistingFileAndTakesTheName) {
    TempFolder folder;
    write_whole_file(folder / "new", "new");
    write_whole_file(folder / "old", "old");
    ASSERT_TRUE(replace_file(folder / "new", folder / "old").ok());
    EXPECT_EQ(text_of(folder / "old"), "new");
    EXPECT_FALSE(std::filesystem::exists(folder / "new"));

    // The target need not exist: here the file just moves to a free name.
    write_whole_file(folder / "next", "next");
    ASSERT_TRUE(replace_file(folder / "next", folder / "fresh").ok());
    EXPECT_EQ(text_of(folder / "fresh"), "next");

    auto missing = replace_file(folder / "none", folder / "fresh");
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error().kind, SystemErrorKind::NotFound);
}

TEST(OpenOrCreateFile, CreatesMissingKeepsExistingRefusesLinks) {
    TempFolder folder;
    auto created = open_or_create_file(folder / "a.lock");
    ASSERT_TRUE(created.ok());
    EXPECT_TRUE(created->try_lock(LockKind::Exclusive).ok());

    // The content is read back because an open that truncated the file would succeed as well.
    write_whole_file(folder / "b.lock", "kept");
    auto existing = open_or_create_file(folder / "b.lock");
    ASSERT_TRUE(existing.ok());
    EXPECT_EQ(text_of(folder / "b.lock"), "kept");

    // The link's target was opened without trouble just above, so the refusal is due to the link
    // itself.
    std::filesystem::create_symlink(folder / "b.lock", folder / "c.lock");
    EXPECT_FALSE(open_or_create_file(folder / "c.lock").ok());
}

TEST(AbsolutePath, WindowsRules) {
    // A drive letter needs a separator behind it: "C:\" is absolute, while "C:" and "C:logs"
    // depend on the drive's current folder. A lone leading slash names no drive, and two
    // backslashes need a name after them.
    const struct {
        const char* path;
        bool absolute;
    } cases[] = {
        {"C:\\logs", true},     {"c:/logs", true},
        {"C:\\", true},         {"\\\\server\\share", true},
        {"\\\\?\\C:\\x", true}, {"\\\\.\\COM3", true},
        {"C:logs", false},      {"C:", false},
        {"\\logs", false},      {"/logs", false},
        {"logs", false},        {"", false},
        {"\\\\", false},        {"1:\\x", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(is_absolute_windows_path(c.path), c.absolute) << c.path;
    }
}

// Expects POSIX rules, where the leading slash decides, so a drive path counts as relative.
TEST(AbsolutePath, ThisSystem) {
    EXPECT_TRUE(is_absolute_path("/var/log"));
    EXPECT_FALSE(is_absolute_path("var/log"));
    EXPECT_FALSE(is_absolute_path(""));
    EXPECT_FALSE(is_absolute_path("C:\\logs"));
}

}  // namespace
}  // namespace morvel::platform
