/*
 * Checks the last stage of an update, in which launch_updater starts a separate updater program
 * and hands it the downloaded package. The first tests cover what the launch is built from: the
 * clock conversion, the expiry rule, the environment variables and the encoded script. The later
 * ones run the whole launch with FakeLaunch in place of the system, so no process is started. The
 * package is a real file in a temporary folder, because its fate is part of the result: it stays
 * once the updater has started and is deleted after a failure.
 */
#include "app/shell/software_update_launch.hpp"

#include <gtest/gtest.h>

#include "../../platform/temp_folder.hpp"
#include "support/base64.hpp"

namespace morvel {
namespace {

using namespace std::chrono;

platform::WallTime at_unix_ns(std::int64_t ns) { return platform::WallTime(nanoseconds(ns)); }

// Rounding goes down and not towards zero: 1 ns before 1970 gives the tick before the epoch, where
// cutting off the fraction would give the epoch itself.
TEST(UpdaterClock, SecondsSince1970RoundedDownAndNothingBefore) {
    EXPECT_EQ(ticks_since_1601(at_unix_ns(0)), kTicksFrom1601To1970);
    EXPECT_EQ(ticks_since_1601(at_unix_ns(-1)), kTicksFrom1601To1970 - 1);
    EXPECT_EQ(*unix_seconds_from_ticks(kTicksFrom1601To1970), 0u);
    // One nanosecond short of two seconds still counts as second 1.
    EXPECT_EQ(*unix_seconds_from_ticks(ticks_since_1601(at_unix_ns(1'999'999'999))), 1u);
    // The seconds are unsigned, so a time before 1970 must be an error; converted, it would become
    // a huge number and make any release look expired.
    auto before = unix_seconds_from_ticks(ticks_since_1601(at_unix_ns(-1)));
    ASSERT_FALSE(before.ok());
    EXPECT_EQ(before.error(), "Check the system clock and try again.");
}

// The expiry comes first and the current time second. With an expiry of 1001 the release is still
// good at second 1000 and expired at 1001.
TEST(UpdaterClock, ExpiryAtTheCurrentSecondCountsAsExpired) {
    EXPECT_TRUE(release_expired(1000, 1000));
    EXPECT_TRUE(release_expired(999, 1000));
    EXPECT_FALSE(release_expired(1001, 1000));
}

// The hand-off owns its package: the file is deleted with the UpdatePackageFile unless keep() was
// called. The expiry lies after FakeLaunch's clock, so a launch passes that check unless a test
// changes one of them.
UpdateHandoff sample_handoff(std::filesystem::path package) {
    UpdateHandoff handoff;
    handoff.package = UpdatePackageFile(std::move(package));
    handoff.destination_path = "/opt/morvel/morvel";
    handoff.base_version = {1, 2, 0, 3};
    handoff.new_version = {1, 3, 0, 0};
    handoff.sha256 = "AB01";
    handoff.expires_unix_seconds = 1'900'000'000;
    handoff.kind = UpdatePackageKind::Installer;
    return handoff;
}

TEST(UpdaterEnvironment, EightVariablesInTheirOrder) {
    UpdateHandoff handoff = sample_handoff("/opt/morvel/morvel.download");
    // Gives up ownership, so the end of the test does not try to delete a file at this path on the
    // machine it runs on.
    handoff.package.keep();
    const EnvironmentAdditions expected = {
        {"MORVEL_OTA_SOURCE", "/opt/morvel/morvel.download"},
        {"MORVEL_OTA_DEST", "/opt/morvel/morvel"},
        {"MORVEL_OTA_BASE", "1.2.0.3"},
        {"MORVEL_OTA_VERSION", "1.3.0.0"},
        {"MORVEL_OTA_HASH", "AB01"},
        {"MORVEL_OTA_EXPIRES", "1900000000"},
        {"MORVEL_OTA_PACKAGE", "installer"},
        {"MORVEL_OTA_PARENT", "4321"},
    };
    EXPECT_EQ(updater_environment(handoff, 4321), expected);
    handoff.kind = UpdatePackageKind::Portable;
    // Entry 6, counted from 0, is MORVEL_OTA_PACKAGE. This works only because the order of the
    // variables is fixed.
    EXPECT_EQ(updater_environment(handoff, 1)[6].second, "portable");
}

// The emoji is U+1F600. Less 0x10000 that leaves 0xF600, whose upper ten bits are 0x3D and lower
// ten 0x200, giving the pair D83D DE00. With the low byte first this is 3D D8 00 DE.
TEST(UpdaterCommand, Utf16LittleEndianWithSurrogatePairs) {
    EXPECT_EQ(utf16le_bytes("A€😀"),
              (std::vector<std::uint8_t>{0x41, 0x00, 0xAC, 0x20, 0x3D, 0xD8, 0x00, 0xDE}));
    EXPECT_TRUE(utf16le_bytes("").empty());
}

TEST(UpdaterCommand, DecodesToTheScriptFollowedDirectlyByTheTryLine) {
    // The letter outside ASCII makes sure that the script is decoded as UTF-8 and not widened byte
    // by byte.
    const std::string script = "function Install-MorvelUpdate { 'ä' }\n";
    const std::string encoded = encoded_updater_command(script);
    EXPECT_EQ(encoded.find_first_not_of(
                  "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/="),
              std::string::npos);
    auto bytes = decode_base64(encoded);
    ASSERT_TRUE(bytes.ok());
    // Nothing is put between the two parts, so a script has to end with its own line break, as
    // this one does.
    EXPECT_EQ(*bytes, utf16le_bytes(script + std::string(kUpdaterTryLine)));
    // "Hi" → 48 00 69 00
    EXPECT_EQ(encode_base64(utf16le_bytes("Hi")), "SABpAA==");
}

// A launch with every system step faked and recorded.
struct FakeLaunch {
    platform::ManualClock clock{platform::WallTime(seconds(1'800'000'000))};
    std::vector<std::string> shown;
    std::vector<EnvironmentAdditions> started;
    Result<void, std::string> start_result = Result<void, std::string>();
    Result<void, std::string> remove_result = Result<void, std::string>();

    // The steps point back into this object, so it must outlive the returned value. It also means
    // that results and clock changed after this call still take effect.
    UpdaterLaunchSystem system() {
        UpdaterLaunchSystem s;
        s.clock = &clock;
        s.process_id = 99;
        s.updater_program = [] { return Result<std::filesystem::path, std::string>("/opt/u"); };
        s.start = [this](const std::filesystem::path& program, const EnvironmentAdditions& env) {
            EXPECT_EQ(program, "/opt/u");
            // Recorded before the result is returned, so a start that fails is counted as well.
            started.push_back(env);
            return start_result;
        };
        s.retain = [](const std::filesystem::path&) { return Result<void, std::string>(); };
        s.remove = [this](const std::filesystem::path& p) {
            // A removal set to fail leaves the file where it is, as a real failure would.
            if (remove_result.ok())
                std::filesystem::remove(p);
            return remove_result;
        };
        s.show_failure = [this](std::string_view text) { shown.emplace_back(text); };
        return s;
    }
};

TEST(LaunchUpdater, StartsTheUpdaterAndLeavesThePackageToIt) {
    testing::TempFolder folder;
    testing::write_whole_file(folder / "pkg", "bytes");
    FakeLaunch fake;
    launch_updater(sample_handoff(folder / "pkg"), fake.system());
    EXPECT_TRUE(fake.shown.empty());
    ASSERT_EQ(fake.started.size(), 1u);
    UpdateHandoff same = sample_handoff(folder / "pkg");
    // This second hand-off names the same file and is only there to compute the expected
    // variables. It must not delete a package that now belongs to the updater.
    same.package.keep();
    EXPECT_EQ(fake.started[0], updater_environment(same, 99));
    EXPECT_TRUE(std::filesystem::exists(folder / "pkg"));
}

TEST(LaunchUpdater, EveryFailureIsShownAndDeletesThePackage) {
    struct Case {
        const char* name;
        // Gets all three parts because the failures arise in different places: the expiry in the
        // hand-off, the clock and the start result in the fake, the other steps in the system.
        std::function<void(FakeLaunch&, UpdaterLaunchSystem&, UpdateHandoff&)> arrange;
        std::string text;
        // True only where the launch got as far as calling the start step.
        bool started;
    };
    const std::vector<Case> cases = {
        {"expiry is now",
         [](FakeLaunch&, UpdaterLaunchSystem&, UpdateHandoff& h) {
             // Equal to the fake clock's time, so this tests the limit itself and not a release
             // long expired.
             h.expires_unix_seconds = 1'800'000'000;
         },
         "The downloaded release has expired. Check again.", false},
        {"clock before 1970",
         [](FakeLaunch& f, UpdaterLaunchSystem&, UpdateHandoff&) {
             f.clock.set_wall(platform::WallTime(seconds(-5)));
         },
         "Check the system clock and try again.", false},
        {"updater unknown",
         [](FakeLaunch&, UpdaterLaunchSystem& s, UpdateHandoff&) {
             s.updater_program = [] {
                 return Result<std::filesystem::path, std::string>(err(std::string("no link")));
             };
         },
         "Could not start the update: no link.", false},
        {"package cannot be kept",
         [](FakeLaunch&, UpdaterLaunchSystem& s, UpdateHandoff&) {
             s.retain = [](const std::filesystem::path&) {
                 return Result<void, std::string>(err(std::string("gone")));
             };
         },
         "Could not retain the verified package: gone.", false},
        {"updater cannot start",
         [](FakeLaunch& f, UpdaterLaunchSystem&, UpdateHandoff&) {
             f.start_result = err(std::string("No such file or directory"));
         },
         "Could not start the update: No such file or directory.", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testing::TempFolder folder;
        testing::write_whole_file(folder / "pkg", "bytes");
        FakeLaunch fake;
        UpdaterLaunchSystem system = fake.system();
        UpdateHandoff handoff = sample_handoff(folder / "pkg");
        c.arrange(fake, system, handoff);
        launch_updater(std::move(handoff), system);
        EXPECT_EQ(fake.shown, std::vector<std::string>{c.text});
        EXPECT_EQ(fake.started.size(), c.started ? 1u : 0u);
        // Holds also for the cases that fail before anything was started: no way out of a failed
        // launch leaves the package behind.
        EXPECT_FALSE(std::filesystem::exists(folder / "pkg"));
    }
}

// Both failures are joined into a single message, so the user is told once and also learns that
// the download is still there.
TEST(LaunchUpdater, AFailedStartWhoseCleanupFailsSaysBoth) {
    testing::TempFolder folder;
    testing::write_whole_file(folder / "pkg", "bytes");
    FakeLaunch fake;
    fake.start_result = err(std::string("Permission denied"));
    fake.remove_result = err(std::string("Read-only file system"));
    launch_updater(sample_handoff(folder / "pkg"), fake.system());
    EXPECT_EQ(fake.shown, std::vector<std::string>{
                              "Could not start the update: Permission denied. Could not clear "
                              "the download: Read-only file system."});
}

}  // namespace
}  // namespace morvel
