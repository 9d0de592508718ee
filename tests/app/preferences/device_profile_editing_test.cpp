// The device profile card's edits of the draft: selection, adding with a random id up to 32
// profiles, removal, the names it shows and the CSV template.
#include "app/preferences/device_profile_editing.hpp"

#include <gtest/gtest.h>

#include <cerrno>

namespace morvel {
namespace {

// Gives the profiles the ids "p0", "p1" and so on, and copies the finished draft to saved, so both
// start equal. No selection is set, which several tests rely on.
PreferencesWindowState editor_with(std::size_t profiles) {
    PreferencesWindowState editor;
    editor.draft.emplace();
    for (std::size_t i = 0; i < profiles; ++i) {
        DeviceProfile p;
        p.id = "p" + std::to_string(i);
        p.name = "Device " + std::to_string(i);
        editor.draft->device_profiles.push_back(p);
    }
    editor.saved = editor.draft;
    return editor;
}

TEST(DeviceProfileEditing, AddingGivesFreshRandomIdsUpToThirtyTwo) {
    PreferencesWindowState editor = editor_with(0);
    // The counter is captured by reference and runs on between calls: the first id uses bytes 0x00
    // to 0x0f, the second 0x10 to 0x1f, each byte written as two lower-case hex digits.
    std::uint8_t next = 0;
    auto fill = [&](std::span<std::uint8_t> bytes) -> Result<void, platform::SystemError> {
        for (auto& b : bytes)
            b = next++;
        return {};
    };
    // Adding moves the selection to the new profile, so a removal question still open for another
    // one must be closed, or confirming it would hit the wrong profile.
    editor.removal_pending = true;
    add_device_profile(editor, fill);
    add_device_profile(editor, fill);
    ASSERT_EQ(editor.draft->device_profiles.size(), 2u);
    EXPECT_EQ(editor.draft->device_profiles[0].id, "000102030405060708090a0b0c0d0e0f");
    EXPECT_EQ(editor.draft->device_profiles[1].id, "101112131415161718191a1b1c1d1e1f");
    EXPECT_EQ(editor.profile_selection, editor.draft->device_profiles[1].id);
    EXPECT_FALSE(editor.removal_pending);
    EXPECT_TRUE(editor.draft->device_profiles[1].name.empty());
    EXPECT_TRUE(editor.draft->device_profiles[1].commands.empty());

    // At 32 profiles the add call itself leaves the list alone, even if a caller skips the
    // can_add_device_profile check.
    PreferencesWindowState full = editor_with(32);
    EXPECT_FALSE(can_add_device_profile(*full.draft));
    add_device_profile(full, fill);
    EXPECT_EQ(full.draft->device_profiles.size(), 32u);
    // Removing one leaves 31, which makes room again.
    full.profile_selection = "p31";
    confirm_profile_removal(full);
    EXPECT_TRUE(can_add_device_profile(*full.draft));
}

TEST(DeviceProfileEditing, AddingWithoutSecureRandomBytesAddsNothingAndSaysWhy) {
    PreferencesWindowState editor = editor_with(1);
    editor.profile_selection = "p0";
    // When the random source fails, the list and the selection stay as they were and the reason
    // goes to error_text.
    auto failing = [](std::span<std::uint8_t>) -> Result<void, platform::SystemError> {
        return err(platform::system_error_from_code(EIO));
    };
    add_device_profile(editor, failing);
    ASSERT_EQ(editor.draft->device_profiles.size(), 1u);
    EXPECT_EQ(editor.draft->device_profiles[0].id, "p0");
    EXPECT_EQ(editor.profile_selection, "p0");
    EXPECT_EQ(editor.error_text, "The operating system could not provide secure random bytes.");
}

TEST(DeviceProfileEditing, SelectionFallsBackToTheFirstProfile) {
    PreferencesWindowState editor = editor_with(3);
    EXPECT_EQ(settle_profile_selection(editor), 0u);
    EXPECT_EQ(editor.profile_selection, "p0");
    editor.profile_selection = "p2";
    // An open removal question survives as long as the selected id still exists. Once the
    // selection falls back to another profile it is dropped, so a confirmation cannot carry over
    // to a profile the user was not asked about.
    editor.removal_pending = true;
    EXPECT_EQ(settle_profile_selection(editor), 2u);
    EXPECT_TRUE(editor.removal_pending);  // the same profile
    editor.profile_selection = "gone";
    EXPECT_EQ(settle_profile_selection(editor), 0u);
    EXPECT_EQ(editor.profile_selection, "p0");
    EXPECT_FALSE(editor.removal_pending);

    PreferencesWindowState empty = editor_with(0);
    // With no profiles there is no index to return, and the stale id is cleared too.
    empty.profile_selection = "p0";
    EXPECT_FALSE(settle_profile_selection(empty));
    EXPECT_FALSE(empty.profile_selection);
}

TEST(DeviceProfileEditing, ConfirmedRemovalTakesTheEditedProfile) {
    PreferencesWindowState editor = editor_with(3);
    editor.profile_selection = "p1";
    editor.removal_pending = true;
    // Removal leaves the selection empty; the next settle_profile_selection call picks the first
    // remaining profile.
    confirm_profile_removal(editor);
    ASSERT_EQ(editor.draft->device_profiles.size(), 2u);
    EXPECT_EQ(editor.draft->device_profiles[0].id, "p0");
    EXPECT_EQ(editor.draft->device_profiles[1].id, "p2");
    EXPECT_FALSE(editor.profile_selection);
    EXPECT_FALSE(editor.removal_pending);
    EXPECT_EQ(settle_profile_selection(editor), 0u);

    // No selection is set here, yet the profile goes: without a selection the first profile counts
    // as the edited one.
    PreferencesWindowState only = editor_with(1);
    confirm_profile_removal(only);
    EXPECT_TRUE(only.draft->device_profiles.empty());
}

TEST(DeviceProfileEditing, NamesQuestionAndTemplate) {
    // A name of spaces alone counts as untitled, while spaces around a real name are kept.
    EXPECT_EQ(device_profile_display_name(""), "Untitled device");
    EXPECT_EQ(device_profile_display_name("   "), "Untitled device");
    EXPECT_EQ(device_profile_display_name(" Bench "), " Bench ");
    EXPECT_EQ(profile_removal_question("   "),
              "Remove Untitled device and its commands from this device list?");
    EXPECT_EQ(profile_removal_question("Bench"),
              "Remove Bench and its commands from this device list?");
    // Pins the template's size in bytes, so an edit of its text has to update this number as well.
    EXPECT_EQ(kCommandCsvTemplate.size(), 105u);
    EXPECT_EQ(kCommandCsvTemplate.back(), '\n');
    // The template must stay readable by the application's own CSV parser and yield four commands.
    EXPECT_EQ(parse_command_csv(kCommandCsvTemplate).value().size(), 4u);
}

}  // namespace
}  // namespace morvel
