/*
 * Runs the reading, checking and writing of the preferences file against a real temporary folder,
 * and compares bytes on disk as well as answers. A load returns shared stored preferences together
 * with the exact bytes it read. A save takes that state back, refuses if the disk no longer holds
 * those bytes, and otherwise writes a temporary file and renames it over the old one under a lock.
 * Its answer carries the new bytes, so it can serve as the starting state of the next save.
 * Refusals are compared by their full text, and the file is then checked to be untouched.
 */
#include "app/preferences/preferences_worker.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>

#include "app/preferences/preferences_defaults.hpp"
#include "platform/file.hpp"
#include "platform/temp_folder.hpp"

namespace morvel {
namespace {

namespace fs = std::filesystem;
using testing::TempFolder;

std::string read_text(const fs::path& path) {
    auto bytes = testing::read_whole_file(path);
    return {bytes.begin(), bytes.end()};
}

// A fixed clock and process id, so temporary names are known.
TemporaryFileNaming fixed_naming(std::int64_t nanoseconds = 1'700'000'000'123'456'789) {
    // The time part of the name is lowered to a multiple of 100, so the default clock value ending
    // in 789 gives a name ending in 700 with process id 4242.
    return {[nanoseconds] { return nanoseconds; }, 4242};
}

// The writer accepts an unsupported version or an interface scale of 120, which lets the tests
// produce well-formed documents that the loader must refuse.
std::string document_text(const PreferencesDocument& document) {
    auto bytes = write_preferences_document(document);
    EXPECT_TRUE(bytes.ok());
    return *bytes;
}

// Usage counts in these tests refer to this profile by its id "dev" and to its command by the
// second string, "reset", not by the label "Reset".
Preferences with_profile() {
    Preferences p = default_preferences()->preferences;
    p.device_profiles = {DeviceProfile{"dev", "Board", "ESP", "COM3", {{"Reset", "reset"}}}};
    return p;
}

// An answer that unexpectedly succeeds becomes "(accepted)", so a comparison with a refusal text
// fails readably instead of asking a successful answer for its error.
std::string error_text(const PreferencesAnswer& answer) {
    return answer ? std::string("(accepted)") : fmt_preferences_error(answer.error());
}

// Gives each test its own folder and wraps the load and save calls around one path. The config
// folder does not exist at the start, so a test that needs a file there must create it first.
class PreferencesFiles : public ::testing::Test {
  protected:
    // Must stay the first member: config is initialized from it and path from config, in
    // declaration order.
    TempFolder folder;
    fs::path config = folder.path() / "Morvel" / "config";
    fs::path path = preferences_file_path(config);

    PreferencesAnswer load() { return load_preferences_file({path}); }

    // The bytes remembered in current are what the conflict check compares with the disk. Without
    // a draft, the save keeps the current preferences and only adds the recorded counts.
    PreferencesAnswer save(SharedStoredPreferences current, std::optional<Preferences> draft,
                           CommandUsage recorded = {},
                           TemporaryFileNaming naming = fixed_naming()) {
        return save_preferences_file(
            {std::move(recorded), std::move(current), std::move(draft), path}, naming);
    }

    void write_file(const std::string& bytes) {
        fs::create_directories(config);
        testing::write_whole_file(path, bytes);
    }
};

TEST_F(PreferencesFiles, PathsBesideTheFile) {
    EXPECT_EQ(path, folder.path() / "Morvel/config/preferences.json");
    EXPECT_EQ(preferences_lock_path(path), folder.path() / "Morvel/config/preferences.lock");
    // Process id first, then the time. The temporary sits in the same folder as its target, so the
    // final rename stays within one file system.
    EXPECT_EQ(preferences_temporary_path(path, 77, 1234567800),
              folder.path() / "Morvel/config/preferences.77-1234567800.tmp");
}

TEST_F(PreferencesFiles, NoFileLoadsTheDefaults) {
    auto answer = load();
    ASSERT_TRUE(answer.ok()) << error_text(answer);
    EXPECT_EQ(**answer, *default_preferences());
    // No bytes means "there was no file". A save from this state passes only while the file is
    // still absent.
    EXPECT_FALSE((*answer)->loaded_bytes.has_value());
    EXPECT_FALSE(fs::exists(config));  // a load creates nothing
}

// A save killed mid-way left its temporary; the next start's load removes it, and leaves the
// temporaries of running processes and names that are not ours.
TEST_F(PreferencesFiles, LoadRemovesTemporariesOfSavesThatDied) {
    write_file(document_text({1, with_profile(), {}}));
    // Above the largest process id the system hands out: never a running process.
    const auto dead = preferences_temporary_path(path, 4'194'305, 1'700'000'000'000'000'000);
    // The time 100 is far older than that of the dead process's file, yet this one must stay: the
    // process id decides, not the age.
    const auto running = preferences_temporary_path(path, platform::current_process_id(), 100);
    // Shares the prefix and the extension, but has no process id and time between them.
    const auto other = config / "preferences.backup.tmp";
    for (const auto& p : {dead, running, other})
        testing::write_whole_file(p, "{");
    ASSERT_TRUE(load().ok());
    EXPECT_FALSE(fs::exists(dead));
    EXPECT_TRUE(fs::exists(running));
    EXPECT_TRUE(fs::exists(other));
}

// The limit is inclusive: a document of exactly kMaxPreferencesBytes loads, and one more space
// gets it refused, although the JSON itself is unchanged.
TEST_F(PreferencesFiles, SizeBoundIsTwoMebibytes) {
    // A document padded with trailing white space to exactly the bound is read whole.
    std::string document = document_text({1, default_preferences()->preferences, {}});
    document.resize(kMaxPreferencesBytes, ' ');
    write_file(document);
    auto read = read_preferences_file(path);
    // Two layers: the outer result says whether reading worked, the inner optional whether a file
    // was there.
    ASSERT_TRUE(read.ok());
    ASSERT_TRUE(read->has_value());
    EXPECT_EQ(**read, document);
    auto answer = load();
    ASSERT_TRUE(answer.ok()) << error_text(answer);
    // The padding must survive here. Bytes written anew from the parsed values would lack it and
    // make the next save look like a conflict.
    EXPECT_EQ((*answer)->loaded_bytes, document);

    document.push_back(' ');
    write_file(document);
    EXPECT_EQ(error_text(load()),
              "Preferences exceed the 2 MiB size limit. The file was preserved.");
    EXPECT_EQ(read_text(path), document);
}

TEST_F(PreferencesFiles, RefusedLoadsPreserveTheFile) {
    // One usage entry names a profile that does not exist, the other an existing profile with a
    // command it lacks. Both must be refused, with the same text.
    CommandUsage unknown{{"gone", {{"reset", 3}}}};
    CommandUsage unknown_command{{"dev", {{"reboot", 3}}}};
    Preferences bad_scale = default_preferences()->preferences;
    bad_scale.ui_scale_percent = 120;
    // Versions on both sides of 1 are refused. The document with only a version is 13 characters
    // long, so the missing field is reported at its closing brace, column 13.
    const struct {
        std::string bytes;
        std::string expected;
    } cases[] = {
        {document_text({2, default_preferences()->preferences, {}}),
         "Preferences version 2 is unsupported. The file was preserved."},
        {document_text({0, default_preferences()->preferences, {}}),
         "Preferences version 0 is unsupported. The file was preserved."},
        {"{\"version\":1}",
         "Preferences could not be parsed; the file was preserved: missing field `preferences` "
         "at line 1 column 13."},
        {document_text({1, bad_scale, {}}), "Interface scale must be 100%, 125%, or 150%."},
        {document_text({1, with_profile(), unknown}),
         "Saved command usage refers to an unknown device or command. The file was preserved."},
        {document_text({1, with_profile(), unknown_command}),
         "Saved command usage refers to an unknown device or command. The file was preserved."},
    };
    for (const auto& c : cases) {
        write_file(c.bytes);
        EXPECT_EQ(error_text(load()), c.expected);
        // A refused load must not repair, rename or truncate the file, since its contents may
        // still be recoverable by hand.
        EXPECT_EQ(read_text(path), c.bytes);
    }
}

TEST_F(PreferencesFiles, LoadAcceptsNormalizedPreferencesWithTheirUsage) {
    Preferences p = with_profile();
    p.handle = "ana";
    CommandUsage usage{{"dev", {{"reset", 5}}}};
    const std::string bytes = document_text({1, p, usage});
    write_file(bytes);
    auto answer = load();
    ASSERT_TRUE(answer.ok()) << error_text(answer);
    EXPECT_EQ((*answer)->preferences.handle, "@ana");
    EXPECT_EQ((*answer)->command_usage, usage);
    // The handle in memory is now "@ana" while the file still says "ana". Keeping the original
    // bytes lets the next save recognize the file as unchanged.
    EXPECT_EQ((*answer)->loaded_bytes, bytes);
}

TEST_F(PreferencesFiles, LinksFoldersAndOtherKindsAreRefused) {
    const std::string kText =
        "Preferences and their lock file must be regular files without symbolic links or "
        "reparse points. The file was preserved.";
    fs::create_directories(config);
    const fs::path target = folder.path() / "elsewhere.json";
    // The link's target holds a valid document, so the refusal can only come from the link itself.
    testing::write_whole_file(target, document_text({1, default_preferences()->preferences, {}}));

    fs::create_symlink(target, path);
    EXPECT_EQ(error_text(load()), kText);
    EXPECT_EQ(error_text(save(default_preferences(), std::nullopt)), kText);
    // The save must not have replaced the link by renaming a new file over it.
    EXPECT_TRUE(fs::is_symlink(path));
    fs::remove(path);

    fs::create_directory(path);
    EXPECT_EQ(error_text(load()), kText);
    fs::remove(path);

    ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);  // would block a reader forever
    EXPECT_EQ(error_text(load()), kText);
    fs::remove(path);

    // The lock file is checked the same way before it is opened.
    fs::create_symlink(target, preferences_lock_path(path));
    EXPECT_EQ(error_text(save(default_preferences(), std::nullopt)), kText);
    // The refusal over the lock file comes before anything is written to the preferences path.
    EXPECT_FALSE(fs::exists(path));
}

TEST_F(PreferencesFiles, FirstSaveCreatesFoldersAndFileAndStoresItsBytes) {
    Preferences draft = with_profile();
    draft.display_name = "  Ana ";
    auto answer = save(default_preferences(), draft, {{"dev", {{"reset", 2}}}});
    ASSERT_TRUE(answer.ok()) << error_text(answer);
    const std::string on_disk = read_text(path);
    // Because these bytes equal the file, the answer can be passed straight to another save
    // without loading again.
    EXPECT_EQ((*answer)->loaded_bytes, on_disk);
    EXPECT_EQ((*answer)->preferences.display_name, "Ana");
    EXPECT_EQ((*answer)->command_usage, (CommandUsage{{"dev", {{"reset", 2}}}}));
    EXPECT_TRUE(fs::is_regular_file(preferences_lock_path(path)));
    // Makes sure the folder has entries, since the loop below would pass without checking anything
    // in an empty one.
    EXPECT_EQ(fs::directory_iterator(config) == fs::directory_iterator(), false);
    for (const auto& entry : fs::directory_iterator(config)) {
        EXPECT_NE(entry.path().extension(), ".tmp") << entry.path();
    }

    // Loading the saved file gives the same state; an immediate second save passes the
    // conflict check and adds the new counts to the saved ones.
    auto loaded = load();
    ASSERT_TRUE(loaded.ok()) << error_text(loaded);
    EXPECT_EQ(**loaded, **answer);
    auto again = save(*answer, std::nullopt, {{"dev", {{"reset", 1}}}});
    ASSERT_TRUE(again.ok()) << error_text(again);
    // Recorded counts are increments, not totals: 2 saved plus 1 recorded gives 3.
    EXPECT_EQ((*again)->command_usage, (CommandUsage{{"dev", {{"reset", 3}}}}));
    EXPECT_EQ((*again)->loaded_bytes, read_text(path));
}

TEST_F(PreferencesFiles, GoodSaveReplacesTheFileAtomically) {
    const std::string old_bytes = document_text({1, with_profile(), {}});
    write_file(old_bytes);
    auto loaded = load();
    ASSERT_TRUE(loaded.ok()) << error_text(loaded);

    // A reader that has the old file open keeps seeing the old bytes: the new file is put in
    // place by a rename, never written over the old one.
    auto reader = platform::open_file(path, platform::FileAccess::Read);
    ASSERT_TRUE(reader.ok());
    Preferences draft = (*loaded)->preferences;
    draft.organization = "Acme";
    auto answer = save(*loaded, draft);
    ASSERT_TRUE(answer.ok()) << error_text(answer);

    // The buffer is 16 bytes longer than the old file, so bytes appended to it in place would show
    // up too. The read stops at the end of the file and returns the shorter count.
    std::string seen(old_bytes.size() + 16, '\0');
    auto n = reader->read_full({reinterpret_cast<std::uint8_t*>(seen.data()), seen.size()});
    ASSERT_TRUE(n.ok());
    seen.resize(*n);
    EXPECT_EQ(seen, old_bytes);
    EXPECT_EQ(read_text(path), (*answer)->loaded_bytes);
    EXPECT_NE(read_text(path).find("\"organization\": \"Acme\""), std::string::npos);
}

TEST_F(PreferencesFiles, SaveWhileAnotherHolderHasTheLockIsRefused) {
    const std::string bytes = document_text({1, default_preferences()->preferences, {}});
    write_file(bytes);
    auto loaded = load();
    ASSERT_TRUE(loaded.ok());

    // Open-file-description locks held through another descriptor conflict exactly as a lock
    // of another process does.
    auto other = platform::create_new_file(preferences_lock_path(path));
    ASSERT_TRUE(other.ok());
    ASSERT_TRUE(other->try_lock(platform::LockKind::Exclusive).ok());

    Preferences draft = (*loaded)->preferences;
    draft.display_name = "Changed";
    // A held lock makes the save give up with an answer instead of waiting for the holder.
    EXPECT_EQ(error_text(save(*loaded, draft)),
              "Another instance is saving preferences. Try again shortly.");
    EXPECT_EQ(read_text(path), bytes);

    // Closing the descriptor releases the lock but leaves the lock file behind. The next save
    // succeeds, so it is the lock that blocks and not the file's presence.
    other->close();
    EXPECT_TRUE(save(*loaded, draft).ok());
}

TEST_F(PreferencesFiles, SaveAfterTheFileChangedOnDiskIsRefused) {
    const std::string bytes = document_text({1, default_preferences()->preferences, {}});
    write_file(bytes);
    auto loaded = load();
    ASSERT_TRUE(loaded.ok());
    const std::string kText = "Preferences changed in another instance. Reload before saving.";

    // The comparison is by bytes, not by meaning: added white space would still parse to the same
    // preferences. Dropping the first character leaves broken JSON, which gets the same conflict
    // text and no parse error.
    for (const std::string& changed : {bytes + " ", bytes + "\r\n", bytes.substr(1)}) {
        write_file(changed);
        EXPECT_EQ(error_text(save(*loaded, std::nullopt)), kText);
        EXPECT_EQ(read_text(path), changed);
    }
    fs::remove(path);  // the file vanished
    EXPECT_EQ(error_text(save(*loaded, std::nullopt)), kText);
    EXPECT_FALSE(fs::exists(path));

    // Loaded without a file, and another instance created one meanwhile.
    write_file(bytes);
    // Refused even though the file on disk holds the same default preferences, because this state
    // remembers that there was no file.
    EXPECT_EQ(error_text(save(default_preferences(), std::nullopt)), kText);
}

TEST_F(PreferencesFiles, SaveRefusalsLeaveTheFileAsItWas) {
    const std::string bytes = document_text({1, default_preferences()->preferences, {}});
    write_file(bytes);
    auto loaded = load();
    ASSERT_TRUE(loaded.ok());

    Preferences invalid = (*loaded)->preferences;
    invalid.monitor_defaults.line.baud_rate = 14400;
    EXPECT_EQ(error_text(save(*loaded, invalid)), "Select a supported baud rate.");

    // A negative time stands for a clock set before its epoch. The save is refused instead of
    // using it in a file name.
    EXPECT_EQ(error_text(save(*loaded, std::nullopt, {}, fixed_naming(-100))),
              "The system clock cannot name a preferences temporary file.");

    // A temporary name that is taken is never written through.
    const fs::path temporary = preferences_temporary_path(path, 4242, 1'700'000'000'123'456'700);
    testing::write_whole_file(temporary, "someone else's");
    EXPECT_EQ(error_text(save(*loaded, std::nullopt)),
              "Could not create a temporary file for preferences: File exists.");
    EXPECT_EQ(read_text(temporary), "someone else's");

    EXPECT_EQ(read_text(path), bytes);

    // A bare file name has no folder part in which the lock file and the temporary could be
    // placed.
    auto relative =
        save_preferences_file({{}, *loaded, std::nullopt, "preferences.json"}, fixed_naming());
    EXPECT_EQ(error_text(relative), "Preferences require an application configuration directory.");
}

TEST_F(PreferencesFiles, FailedReplaceRemovesTheTemporaryFile) {
    fs::create_directories(path);  // rename cannot put a file over a folder
    // Calls the writing step directly, without the checks save_preferences_file makes first, so
    // that the rename itself is what fails.
    auto saved = save_preferences_atomically(path, "{}", fixed_naming());
    ASSERT_FALSE(saved.ok());
    EXPECT_EQ(saved.error().kind, PreferencesError::Kind::Io);
    EXPECT_EQ(saved.error().step, PreferencesIoStep::Save);
    // Only the folder standing at the target path may remain; a leftover temporary would appear as
    // a second entry.
    for (const auto& entry : fs::directory_iterator(config)) {
        EXPECT_EQ(entry.path(), path);
    }
}

TEST_F(PreferencesFiles, SaveDropsUsageOfDeletedProfilesAndCommands) {
    auto first = save(default_preferences(), with_profile(), {{"dev", {{"reset", 4}}}});
    ASSERT_TRUE(first.ok()) << error_text(first);

    Preferences draft = (*first)->preferences;
    draft.device_profiles[0].commands = {{"Boot", "boot"}};
    auto second = save(*first, draft, {{"dev", {{"boot", 1}}}, {"other", {{"x", 1}}}});
    ASSERT_TRUE(second.ok()) << error_text(second);
    // The saved count of "reset" goes because the draft no longer has that command, and the new
    // count for "other" because no such profile exists. Loading refuses usage that refers to
    // unknown entries, so a save that kept either would write a file the next load rejects.
    EXPECT_EQ((*second)->command_usage, (CommandUsage{{"dev", {{"boot", 1}}}}));
}

TEST_F(PreferencesFiles, WorkersAnswerOnceOverTheirChannel) {
    // The real clock and process id name the temporary file here.
    auto saving = start_preferences_save_worker({{}, default_preferences(), with_profile(), path});
    ASSERT_TRUE(saving.ok()) << saving.error();
    EXPECT_EQ(saving->thread.name(), "morvel-preferences");
    // Placeholder that recv_for overwrites.
    PreferencesAnswer saved = err(PreferencesError::text("no answer"));
    ASSERT_EQ(saving->answer.recv_for(std::chrono::seconds(30), saved), RecvStatus::Received);
    ASSERT_TRUE(saved.ok()) << error_text(saved);
    // The join comes before the next check: once the thread has ended its sender is gone, so the
    // channel reports Disconnected and not merely that no answer is waiting.
    saving->thread.join();
    EXPECT_EQ(saving->answer.try_recv(saved), RecvStatus::Disconnected);

    auto loading = start_preferences_load_worker({path});
    ASSERT_TRUE(loading.ok()) << loading.error();
    PreferencesAnswer loaded = err(PreferencesError::text("no answer"));
    ASSERT_EQ(loading->answer.recv_for(std::chrono::seconds(30), loaded), RecvStatus::Received);
    ASSERT_TRUE(loaded.ok()) << error_text(loaded);
    // Compares the remembered bytes as well as the preferences and usage, across two separate
    // threads.
    EXPECT_EQ(**loaded, **saved);
    loading->thread.join();
}

}  // namespace
}  // namespace morvel
