// Temporaries that saves killed mid-way left beside preferences.json are removed by the next
// save, under the preferences lock, and only when the process that named them is gone.
#include "app/preferences/preferences_store_files.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "app/preferences/preferences_defaults.hpp"
#include "app/preferences/preferences_worker.hpp"
#include "platform/file.hpp"
#include "platform/temp_folder.hpp"

namespace morvel {
namespace {

namespace fs = std::filesystem;
using testing::TempFolder;

// One planted file carries this id, to show that a save keeps temporaries named after its own
// process.
constexpr std::uint64_t kThisProcess = 4242;
// The one process that naming() reports as running; its temporary must survive.
constexpr std::uint64_t kOtherInstance = 222;

// The members initialize in declaration order and each path is built from the one before it, so
// folder has to stay first.
struct LeftoverFixture {
    TempFolder folder;
    fs::path config = folder.path() / "config";
    fs::path path = preferences_file_path(config);

    LeftoverFixture() {
        fs::create_directories(config);
        for (const char* name : {
                 "preferences.111-1700000000000000000.tmp",   // a killed save: removed
                 "preferences.9-1.tmp",                       // another killed save: removed
                 "preferences.222-1700000000000000100.tmp",   // a running instance's
                 "preferences.4242-1600000000000000000.tmp",  // this process's own
                 "preferences.111-17x.tmp",                   // not a name a save gives
                 "preferences.111.tmp", "preferences.-1.tmp", "preferences.111-1.tmp.bak",
                 "settings.111-1.tmp",
                 "preferences.99999999999999999999999-1.tmp",  // no process id fits
             }) {
            // The content does not matter to the tests; the names alone set these files apart.
            testing::write_whole_file(config / name, "partial");
        }
        // Names of ours that are not files are not a save's leftovers.
        fs::create_directory(config / "preferences.111-2.tmp");
        // The link's target lies outside the configuration folder, so the test can tell whether
        // cleanup reached through the link.
        testing::write_whole_file(folder.path() / "elsewhere", "kept");
        fs::create_symlink(folder.path() / "elsewhere", config / "preferences.111-3.tmp");
    }

    // Fixes the clock, the process id and the liveness check. The check answers false for
    // kThisProcess as well, so the file named with 4242 survives only if the save compares ids
    // itself and does not rely on liveness.
    TemporaryFileNaming naming() const {
        return {[] { return std::int64_t{1'700'000'000'123'456'789}; }, kThisProcess,
                [](std::uint64_t process) { return process == kOtherInstance; }};
    }

    // Collects directories and links as well as files. The set removes any dependence on the order
    // in which the directory is listed.
    std::set<std::string> names() const {
        std::set<std::string> out;
        for (const auto& entry : fs::directory_iterator(config)) {
            out.insert(entry.path().filename().string());
        }
        return out;
    }
};

// Of the planted names only 111-1700000000000000000 and 9-1 disappear. The save adds the
// preferences and its lock file, and its own temporary must not remain, since the comparison
// covers the whole folder.
TEST(PreferencesTemporaries, ASaveRemovesOnlyTheLeftoversOfProcessesThatAreGone) {
    LeftoverFixture f;
    auto saved =
        save_preferences_file({{}, default_preferences(), std::nullopt, f.path}, f.naming());
    ASSERT_TRUE(saved.ok());
    const std::set<std::string> expected{
        "preferences.json",
        "preferences.lock",
        "preferences.222-1700000000000000100.tmp",
        "preferences.4242-1600000000000000000.tmp",
        "preferences.111-17x.tmp",
        "preferences.111.tmp",
        "preferences.-1.tmp",
        "preferences.111-1.tmp.bak",
        "settings.111-1.tmp",
        "preferences.99999999999999999999999-1.tmp",
        "preferences.111-2.tmp",
        "preferences.111-3.tmp",
    };
    EXPECT_EQ(f.names(), expected);
    // Four bytes is the length of "kept", so the link's target was neither removed nor emptied.
    EXPECT_EQ(testing::read_whole_file(f.folder.path() / "elsewhere").size(), 4u);
}

TEST(PreferencesTemporaries, NothingIsRemovedWhileAnotherInstanceHoldsTheLock) {
    LeftoverFixture f;
    const auto before = f.names();
    // The handle must live until the save has returned, because it is what holds the exclusive
    // lock.
    auto other = platform::create_new_file(preferences_lock_path(f.path));
    ASSERT_TRUE(other.ok());
    ASSERT_TRUE(other->try_lock(platform::LockKind::Exclusive).ok());
    auto saved =
        save_preferences_file({{}, default_preferences(), std::nullopt, f.path}, f.naming());
    ASSERT_FALSE(saved.ok());
    EXPECT_EQ(saved.error().kind, PreferencesError::Kind::OtherInstanceSaving);
    auto after = f.names();
    // The test created the lock file after taking the first listing, so it is left out. Equality
    // then also shows that the refused save wrote no preferences and left no temporary.
    after.erase("preferences.lock");
    EXPECT_EQ(after, before);
}

}  // namespace
}  // namespace morvel
