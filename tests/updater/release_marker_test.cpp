/*
 * Checks how a release record is found among a file's bytes and which identities pass as a
 * portable build, an installed program or a setup program. The first test sends made-up bytes
 * through a temporary file to the reader, and the second hands identities straight to the check.
 * The last joins both steps on the built program: what the reader returns goes on to the check.
 */
#include "build_paths.hpp"
#include "updater/release_marker.hpp"

#include <gtest/gtest.h>

#include "updater_fixture.hpp"

namespace morvel::updater::testing {
namespace {

// EXPECT_TRUE is used for the open because gtest's ASSERT macros need a function that returns
// void.
Result<ReleaseIdentity, std::string> read_marker_of(const std::string& bytes) {
    TempFolder folder;
    write_whole_file(folder / "program", bytes);
    auto file = platform::open_file(folder / "program", platform::FileAccess::Read);
    EXPECT_TRUE(file.ok());
    return read_release_marker(*file);
}

TEST(ReleaseMarker, ReadsTheRecordWhereverItLies) {
    const ReleaseIdentity identity = portable({1, 2, 0, 3});
    // At the start, across the reader's 64 KiB chunks, and after a bare magic line that
    // does not continue as a record.
    for (std::size_t head : {std::size_t{0}, std::size_t{65536 - 7}, std::size_t{200000}}) {
        SCOPED_TRACE(head);
        // The first magic is a decoy, and the real record follows its two stray bytes. With a head
        // of 65529 the decoy begins seven bytes before the first chunk ends.
        const std::string bytes = std::string(head, 'x') + std::string(kReleaseMarkerMagic) +
                                  "\x01\x02" + release_marker_text(identity) + "tail";
        auto read = read_marker_of(bytes);
        ASSERT_TRUE(read.ok()) << read.error();
        EXPECT_EQ(*read, identity);
    }
    EXPECT_FALSE(read_marker_of("no marker here").ok());
    // A record without its version, or cut before its end, does not count.
    EXPECT_FALSE(read_marker_of(std::string(kReleaseMarkerMagic) + "product=Morvel\n").ok());
    EXPECT_FALSE(
        read_marker_of(std::string(kReleaseMarkerMagic) + "product=Morvel\nversion=1.2.0.3\n")
            .ok());
}

TEST(ReleaseMarker, ChecksByKind) {
    struct Case {
        ReleaseIdentity identity;
        ReleaseFileKind kind;
        bool accepted;
    };
    const ReleaseVersion v{1, 2, 0, 3};
    // For a portable build the second field ignores letter case (MORVEL passes, morvel2 does not),
    // while name and comments must match exactly. An installed program may carry the portable
    // comments, but not Other. For an installer the second field can be x; the description
    // decides, ignoring case.
    const Case cases[] = {
        {{"Morvel", "MORVEL", "", "Morvel portable", v}, ReleaseFileKind::Portable, true},
        {{"Morvel", "morvel", "", "morvel portable", v}, ReleaseFileKind::Portable, false},
        {{"Morvel", "morvel2", "", "Morvel portable", v}, ReleaseFileKind::Portable, false},
        {{"morvel", "morvel", "", "Morvel portable", v}, ReleaseFileKind::Portable, false},
        {{"Morvel", "morvel", "", "", v}, ReleaseFileKind::Installed, true},
        {{"Morvel", "morvel", "", "Morvel portable", v}, ReleaseFileKind::Installed, true},
        {{"Morvel", "morvel", "", "Other", v}, ReleaseFileKind::Installed, false},
        {{"Morvel", "x", "morvel desktop SETUP", "", v}, ReleaseFileKind::Installer, true},
        {{"Morvel", "x", "MorvelSetup", "", v}, ReleaseFileKind::Installer, true},
        {{"Morvel", "x", "Morvel", "", v}, ReleaseFileKind::Installer, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.identity.name + "/" + c.identity.comments + "/" + c.identity.description);
        auto version = checked_release_version(c.identity, c.kind);
        EXPECT_EQ(version.ok(), c.accepted);
        if (version.ok()) {
            EXPECT_EQ(*version, v);
        }
    }
    // Only the trailing space in the name is wrong, so the name is compared without trimming.
    auto wrong = checked_release_version({"Morvel ", "morvel", "", "", v},
                                         ReleaseFileKind::Installed);
    ASSERT_FALSE(wrong.ok());
    EXPECT_EQ(wrong.error(), "The package product identity does not match Morvel.");
}

TEST(ReleaseMarker, TheBuiltProgramCarriesItsMarker) {
    const std::filesystem::path program = std::filesystem::path(morvel::testing::kBinaryDir) / "morvel";
    if (!std::filesystem::exists(program))
        GTEST_SKIP() << "the program is not built in this configuration";
    auto file = platform::open_file(program, platform::FileAccess::Read);
    ASSERT_TRUE(file.ok());
    auto identity = read_release_marker(*file);
    ASSERT_TRUE(identity.ok()) << identity.error();
    // One build must pass as both kinds, because it can be the installed program or the package
    // that replaces it.
    EXPECT_TRUE(checked_release_version(*identity, ReleaseFileKind::Installed).ok());
    EXPECT_TRUE(checked_release_version(*identity, ReleaseFileKind::Portable).ok());
}

}  // namespace
}  // namespace morvel::updater::testing
