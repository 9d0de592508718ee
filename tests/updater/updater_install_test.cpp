/*
 * Runs install_update on real files in a temporary folder and checks the result on disk as well as
 * the returned text. Each install test starts from a matching folder, request and system, then
 * changes what its case needs: the bytes, a request field or one of the system's functions.
 * Requests carry a digest of the package, so a test that changes the package has to make its
 * request afterwards unless a digest mismatch is what it wants. The last test covers the step
 * before this, reading a request from named variables.
 */
#include "updater/updater_install.hpp"

#include <gtest/gtest.h>

#include <functional>

#include "platform/file.hpp"
#include "updater_fixture.hpp"

namespace morvel::updater::testing {
namespace {

TEST(UpdaterInstall, GoodPackageReplacesTheProgramAndKeepsTheBackup) {
    ProgramFolder f;
    auto done = install_update(f.request(), f.system());
    ASSERT_TRUE(done.ok()) << done.error();
    EXPECT_EQ(f.installed_now(), f.package_bytes);
    // The fixture sets this mode only on the old program, so the replacement has to be given it
    // during the install.
    EXPECT_EQ(std::filesystem::status(f.installed).permissions(),
              static_cast<std::filesystem::perms>(0755));
    // The package became the program; the staging folder is gone; the backup stays.
    EXPECT_FALSE(std::filesystem::exists(f.package));
    // The backup name holds the base version and the unique part, here 32 times the letter a from
    // the fixture's unique_hex.
    const std::string backup = "morvel.before-1.0.0.0-" + std::string(32, 'a') + ".bak";
    EXPECT_EQ(f.other_names(), std::vector<std::string>{backup});
    EXPECT_EQ(ProgramFolder::as_text(read_whole_file(f.folder / backup)), f.installed_bytes);
}

// One way to be refused. The arrange function runs after the folder, request and system are built
// and before the install, and may change any of the three; text is the exact error expected.
struct Refusal {
    const char* name;
    std::function<void(ProgramFolder&, UpdaterRequest&, UpdaterSystem&)> arrange;
    std::string_view text;
};

TEST(UpdaterInstall, RefusalsLeaveBothFilesUntouched) {
    // Each case spoils one condition and leaves the others valid as far as it can, so that the
    // expected text points to a single check. The expiry case sets the limit to the clock's own
    // value, 1,900,000,000, which shows that the last valid second is the one before it.
    const std::vector<Refusal> cases = {
        {"digest differs",
         [](ProgramFolder& f, UpdaterRequest&, UpdaterSystem&) {
             // The request was made before this change and is left alone, so it still holds the
             // digest of the earlier bytes.
             f.package_bytes += "changed after verification";
             f.write();
         },
         kPackageChangedText},
        {"version not greater than the installed one",
         [](ProgramFolder& f, UpdaterRequest& r, UpdaterSystem&) {
             f.package_bytes = program_bytes("same", portable({1, 0, 0, 0}));
             f.write();
             r = f.request();
             r.version = {1, 0, 0, 0};
         },
         kNotNewerText},
        {"package older than the installed one",
         [](ProgramFolder& f, UpdaterRequest& r, UpdaterSystem&) {
             f.package_bytes = program_bytes("older", portable({0, 9, 0, 0}));
             f.write();
             r = f.request();
             r.version = {0, 9, 0, 0};
         },
         kNotNewerText},
        {"installed version is not the base",
         [](ProgramFolder&, UpdaterRequest& r, UpdaterSystem&) { r.base = {0, 9, 0, 0}; },
         kInstalledChangedText},
        {"package version is not the signed one",
         [](ProgramFolder&, UpdaterRequest& r, UpdaterSystem&) { r.version = {1, 2, 0, 0}; },
         kVersionMismatchText},
        {"expiry equal to now",
         [](ProgramFolder&, UpdaterRequest& r, UpdaterSystem& s) { r.expires = s.unix_now(); },
         kExpiredText},
        {"installer-managed installation",
         [](ProgramFolder& f, UpdaterRequest&, UpdaterSystem&) {
             // This file stays in the folder after the refusal, so the loop below drops its name
             // before looking for leftovers.
             write_whole_file(f.folder / ".morvel-owned.ini", "");
         },
         kInstallerManagedText},
        {"package kind unknown",
         [](ProgramFolder&, UpdaterRequest& r, UpdaterSystem&) { r.package_kind = "zip"; },
         kUnknownKindText},
        {"package comments differ in letter case",
         [](ProgramFolder& f, UpdaterRequest& r, UpdaterSystem&) {
             f.package_bytes = program_bytes("new", portable({1, 1, 0, 0}, "morvel portable"));
             f.write();
             r = f.request();
         },
         "This release does not identify itself as a portable Morvel desktop build."},
        {"installed program with other comments",
         [](ProgramFolder& f, UpdaterRequest& r, UpdaterSystem&) {
             f.installed_bytes = program_bytes("old", portable({1, 0, 0, 0}, "Morvel setup"));
             f.write();
             r = f.request();
         },
         "The existing executable is not a portable Morvel installation."},
        {"program still running after the wait",
         [](ProgramFolder&, UpdaterRequest& r, UpdaterSystem& s) {
             r.parent = 4242;
             s.wait_for_exit = [](std::uint64_t, std::chrono::milliseconds timeout) {
                 EXPECT_EQ(timeout, std::chrono::milliseconds(60'000));
                 return false;
             };
         },
         kStillOpenText},
    };
    for (const Refusal& c : cases) {
        SCOPED_TRACE(c.name);
        ProgramFolder f;
        UpdaterRequest request = f.request();
        UpdaterSystem system = f.system();
        // The request and system already exist here, so a case that changes the package bytes
        // decides for itself whether to renew the request.
        c.arrange(f, request, system);
        auto done = install_update(request, system);
        ASSERT_FALSE(done.ok());
        EXPECT_EQ(done.error(), c.text);
        EXPECT_EQ(f.installed_now(), f.installed_bytes);
        EXPECT_EQ(ProgramFolder::as_text(read_whole_file(f.package)), f.package_bytes);
        // A refused install must leave no staging folder, backup or rejected file behind.
        std::vector<std::string> left = f.other_names();
        std::erase(left, ".morvel-owned.ini");
        EXPECT_TRUE(left.empty()) << left.front();
    }
}

TEST(UpdaterInstall, PackageStagedElsewhereIsRefused) {
    ProgramFolder f;
    TempFolder elsewhere;
    UpdaterRequest request = f.request();
    // The copy has the right name and bytes, so digest and version agree with the request; only
    // its folder differs from the program's.
    request.source = elsewhere / "morvel-1.1.0.0.download";
    write_whole_file(request.source, f.package_bytes);
    auto done = install_update(request, f.system());
    ASSERT_FALSE(done.ok());
    EXPECT_EQ(done.error(), kNotStagedText);
    EXPECT_EQ(f.installed_now(), f.installed_bytes);
}

TEST(UpdaterInstall, ReplacementThatDoesNotVerifyIsRolledBackAndRejected) {
    ProgramFolder f;
    UpdaterSystem system = f.system();
    // The replacement lands, but what is now installed is not what was verified.
    system.replace_installed = [](const std::filesystem::path& staged,
                                  const std::filesystem::path& installed) {
        // The rename succeeds and leaves ec clear, so the installer is told that all went well.
        // Only its own check of the installed file afterwards can notice the overwritten bytes.
        std::error_code ec;
        std::filesystem::rename(staged, installed, ec);
        write_whole_file(installed, "damaged on the way");
        return ec;
    };
    auto done = install_update(f.request(), system);
    ASSERT_FALSE(done.ok());
    EXPECT_EQ(done.error(), kDigestRestoredText);
    EXPECT_EQ(f.installed_now(), f.installed_bytes);
    EXPECT_EQ(ProgramFolder::as_text(read_whole_file(f.package.string() + ".rejected")),
              "damaged on the way");
    // The list holds no backup, since its content is back in place as the program. The damaged
    // file is kept under the package's name with .rejected added.
    EXPECT_EQ(f.other_names(), std::vector<std::string>{f.package.filename().string() + ".rejected"});
}

TEST(UpdaterInstall, ReplacementThatFailsKeepsTheProgram) {
    ProgramFolder f;
    UpdaterSystem system = f.system();
    system.replace_installed = [](const std::filesystem::path&, const std::filesystem::path&) {
        return std::make_error_code(std::errc::read_only_file_system);
    };
    auto done = install_update(f.request(), system);
    ASSERT_FALSE(done.ok());
    // rfind from position 0 tests for a prefix. The rest of the message is left open, as the
    // system's error text varies between platforms.
    EXPECT_EQ(done.error().rfind("Could not replace the installed program: ", 0), 0u);
    EXPECT_EQ(f.installed_now(), f.installed_bytes);
    EXPECT_TRUE(f.other_names().empty());
}

TEST(UpdaterInstall, SecondUpdateWhileTheLockIsHeldIsRefused) {
    ProgramFolder f;
    auto holder = platform::create_new_file(f.lock, platform::FileAccess::ReadWrite);
    ASSERT_TRUE(holder.ok());
    // The holder is in the same process as the install below, so this relies on a lock that
    // belongs to the open file and not to the process.
    ASSERT_TRUE(holder->try_lock(platform::LockKind::Exclusive).ok());
    auto done = install_update(f.request(), f.system());
    ASSERT_FALSE(done.ok());
    EXPECT_EQ(done.error(), "Another update is in progress.");
    EXPECT_EQ(f.installed_now(), f.installed_bytes);

    // A holder that is gone leaves the lock free.
    holder->close();
    // The same request now succeeds, which also shows that the refusal left the package usable.
    EXPECT_TRUE(install_update(f.request(), f.system()).ok());
}

TEST(UpdaterInstall, DigestMayBeGivenInUpperCase) {
    ProgramFolder f;
    UpdaterRequest request = f.request();
    // The fixture writes the digest in lower case. The cast is needed because toupper is undefined
    // for negative char values.
    for (char& c : request.sha256)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    EXPECT_TRUE(install_update(request, f.system()).ok());
}

TEST(UpdaterInstall, SetupProgramRunsFromThePrivateCopyInThePackagesFolder) {
    ProgramFolder f;
    f.package_bytes = program_bytes(
        "setup", ReleaseIdentity{"Morvel", "morvel-setup", "Morvel Desktop Setup", "", {1, 1, 0, 0}});
    f.write();
    UpdaterRequest request = f.request();
    request.package_kind = "installer";
    // The failing code comes first because a successful setup removes the package. After code 3 it
    // is still there, so the second round can use the same request.
    for (int code : {3, 0}) {
        SCOPED_TRACE(code);
        UpdaterSystem system = f.system();
        std::filesystem::path ran;
        std::filesystem::path ran_in;
        // The copy and its folder are checked in here, while setup would be running, because the
        // private folder need not outlast the install.
        system.run_setup = [&](const std::filesystem::path& program,
                               const std::filesystem::path& folder) -> Result<int, std::string> {
            ran = program;
            ran_in = folder;
            EXPECT_EQ(ProgramFolder::as_text(read_whole_file(program)), f.package_bytes);
            EXPECT_EQ(std::filesystem::status(program.parent_path()).permissions(),
                      std::filesystem::perms::owner_all);
            return code;
        };
        auto done = install_update(request, system);
        EXPECT_NE(ran, f.package);
        // If setup were never started, ran would be empty and still differ from the package; this
        // line catches that case.
        EXPECT_EQ(ran_in, f.folder.path());
        if (code != 0) {
            ASSERT_FALSE(done.ok());
            EXPECT_EQ(done.error(),
                      "Setup ended with code 3. Review the installer message before retrying.");
            EXPECT_TRUE(std::filesystem::exists(f.package));
        } else {
            EXPECT_TRUE(done.ok());
            EXPECT_FALSE(std::filesystem::exists(f.package));
        }
        EXPECT_EQ(f.installed_now(), f.installed_bytes);
    }
}

TEST(UpdaterRequest, ReadsTheEightVariables) {
    std::map<std::string, std::string> env = {
        {"MORVEL_OTA_SOURCE", "/opt/m/p"}, {"MORVEL_OTA_DEST", "/opt/m/morvel"},
        {"MORVEL_OTA_BASE", "1.2.0.3"},    {"MORVEL_OTA_VERSION", "1.3.0.0"},
        {"MORVEL_OTA_HASH", "ab"},         {"MORVEL_OTA_EXPIRES", "1900000000"},
        {"MORVEL_OTA_PACKAGE", "portable"}, {"MORVEL_OTA_PARENT", "77"}};
    // The map is captured by reference, so the changes to env further down reach the same lookup.
    auto lookup = [&env](const char* name) -> std::optional<std::string> {
        auto it = env.find(name);
        return it == env.end() ? std::nullopt : std::optional(it->second);
    };
    auto request = read_updater_request(lookup);
    ASSERT_TRUE(request.ok()) << request.error();
    EXPECT_EQ(request->base, (ReleaseVersion{1, 2, 0, 3}));
    EXPECT_EQ(request->version, (ReleaseVersion{1, 3, 0, 0}));
    EXPECT_EQ(request->expires, 1'900'000'000u);
    EXPECT_EQ(request->parent, 77u);
    env["MORVEL_OTA_BASE"] = "1.2.0";
    EXPECT_FALSE(read_updater_request(lookup).ok());
    // 65536 is one more than 16 bits can hold. It has to be refused, not wrapped round to 0, just
    // as the three-part version above is refused and not filled up.
    env["MORVEL_OTA_BASE"] = "1.2.0.65536";
    EXPECT_FALSE(read_updater_request(lookup).ok());
}

}  // namespace
}  // namespace morvel::updater::testing
