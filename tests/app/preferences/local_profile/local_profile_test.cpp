/*
 * Checks the rules of the profile view with neither a window nor a real file picker: what it
 * offers, what it stores and when it refuses. Most tests build an in-memory store, open a view on
 * its preferences, change the draft or the flags, and then ask a predicate or pass one action to
 * carry_out_profile_action. The outcome is read from the view's error_text, draft and flags and
 * from the store's current preferences. A running avatar picker is played by a worker with almost
 * nothing to do, since what counts for the view is that view.picker is set.
 */
#include "app/preferences/local_profile/local_profile.hpp"

#include <gtest/gtest.h>

#include <atomic>

#include "app/preferences/preferences_defaults.hpp"
#include "app/session/scripted_file_dialogs.hpp"

namespace morvel {
namespace {

using testing::ScriptedFileDialogs;

// All bytes get the same value, so pictures made from different values compare unequal, and an
// expected picture can be built again instead of being kept. The buffer has exactly kByteCount
// bytes because the result is unwrapped without a check.
AvatarPixels picture(std::uint8_t value) {
    return *avatar_pixels_from_rgba(std::vector<std::uint8_t>(AvatarPixels::kByteCount, value));
}

// A store without a configuration folder: settled, idle, saves applied at once in memory.
PreferencesStoreState memory_store() {
    PreferencesLauncher launcher;
    launcher.find_preferences_path = [] { return std::optional<std::filesystem::path>(); };
    return make_preferences_store(launcher);
}

// The view opened on the store's preferences.
ProfileEditorState opened(const PreferencesStoreState& store) {
    ProfileEditorState view;
    // The last argument says whether the application is closing; with true the view would stay
    // shut.
    open_profile_view(view, store.stored->preferences, false);
    return view;
}

// The thread returns an empty result at once, yet the worker counts as a running picker for as
// long as it sits in view.picker. The tests therefore need no waiting and do not depend on how far
// the thread has got.
AvatarWorker finished_worker() {
    AvatarWorker worker;
    auto thread = spawn_worker("morvel-test", [] { return AvatarPickResult{}; });
    worker.thread = std::move(*thread);
    return worker;
}

TEST(LocalProfile, AvatarTextsFollowTheDraft) {
    EXPECT_EQ(operator_avatar_title(""), "Local profile");
    EXPECT_EQ(operator_avatar_title("   "), "Local profile");
    EXPECT_EQ(operator_avatar_title("  north bench crew "), "north bench crew");

    // Leading @ signs are dropped before a single one is put in front, so "ops" and "@@ops" both
    // give "@ops". Nothing is left of "@@@", which gives no chip at all rather than a bare "@".
    struct {
        const char* handle;
        std::optional<std::string> chip;
    } handles[] = {{"", std::nullopt}, {"@@@", std::nullopt}, {"ops", "@ops"},
                   {"@ops", "@ops"},   {"@@ops", "@ops"}};
    for (const auto& c : handles)
        EXPECT_EQ(operator_handle_chip(c.handle), c.chip) << c.handle;

    EXPECT_EQ(operator_avatar_subtitle(""), "Only on this device");
    EXPECT_EQ(operator_avatar_subtitle("    "), "Only on this device");
    EXPECT_EQ(operator_avatar_subtitle(" Acme Labs "), "Acme Labs · Local profile");
}

// Each blocking state is undone before the next is set, so that one condition at a time is at
// work.
TEST(LocalProfile, SaveIsOfferedOnlyForEditsOnAnIdleLoadedStore) {
    PreferencesStoreState store = memory_store();
    ProfileEditorState view = opened(store);
    EXPECT_TRUE(profile_form_enabled(view, store, false));
    // Passing true for the form leaves the missing edits as the only reason to refuse.
    EXPECT_FALSE(save_profile_enabled(view, true));  // nothing edited
    EXPECT_FALSE(discard_edits_shown(view));

    view.draft.display_name = "Bench";
    EXPECT_TRUE(save_profile_enabled(view, profile_form_enabled(view, store, false)));
    EXPECT_TRUE(discard_edits_shown(view));

    EXPECT_FALSE(profile_form_enabled(view, store, true));  // closing
    store.settled = false;                                  // not loaded
    EXPECT_FALSE(profile_form_enabled(view, store, false));
    store.settled = true;
    view.picker = finished_worker();  // a picker runs
    EXPECT_FALSE(profile_form_enabled(view, store, false));
    EXPECT_FALSE(discard_edits_enabled(view, false));
    view.picker.reset();
    view.save_pending = true;  // a save is pending
    // The form is passed as enabled here too, so save_pending alone has to turn saving off.
    EXPECT_FALSE(save_profile_enabled(view, true));
    EXPECT_FALSE(discard_edits_enabled(view, false));
}

// Saving normalizes on the way into the store: the spaces around the name go, and a handle without
// an @ gets one.
TEST(LocalProfile, SavingStoresTheProfileWithoutTheSettingsDraft) {
    PreferencesStoreState store = memory_store();
    ProfileEditorState view = opened(store);
    ScriptedFileDialogs dialogs;
    view.draft.display_name = "  North Bench ";
    view.draft.handle = "ops";
    view.draft.avatar = picture(9);
    view.draft.ui_scale_percent = 125;  // carried along

    carry_out_profile_action(view, store, dialogs, ProfileAction::SaveProfile, false);
    EXPECT_FALSE(view.error_text) << *view.error_text;
    // The memory store already holds the new values, but the flag is still set when the call
    // returns: carrying out the action does not clear it.
    EXPECT_TRUE(view.save_pending);
    const Preferences& stored = store.stored->preferences;
    EXPECT_EQ(stored.display_name, "North Bench");
    EXPECT_EQ(stored.handle, "@ops");
    ASSERT_TRUE(stored.avatar);
    EXPECT_TRUE(*stored.avatar == picture(9));
    EXPECT_EQ(stored.ui_scale_percent, 125);
    EXPECT_EQ(stored.monitor_defaults, default_preferences()->preferences.monitor_defaults);
}

TEST(LocalProfile, RefusedSavesShowTheirTextAndKeepTheDraft) {
    // The long name has 65 characters, one more than the limit. In the last case the draft is
    // acceptable, so the unsettled store is the only reason for the refusal.
    struct {
        const char* name;
        std::string display_name;
        std::string handle;
        bool settled;
        const char* text;
    } cases[] = {
        {"handle", "", "not a handle", true,
         "Use up to 32 letters, digits, underscores, hyphens or periods for the handle."},
        {"long name", std::string(65, 'n'), "", true,
         "Display name must contain at most 64 characters."},
        {"control", "tab\there", "", true, "Display name cannot contain control characters."},
        {"not loaded", "Bench", "", false, kPreferencesNotSettledText},
    };
    // Each case gets its own store and view, so an error text or a settled flag cannot carry over
    // from the one before.
    for (const auto& c : cases) {
        PreferencesStoreState store = memory_store();
        ProfileEditorState view = opened(store);
        ScriptedFileDialogs dialogs;
        store.settled = c.settled;
        view.draft.display_name = c.display_name;
        view.draft.handle = c.handle;
        // Copied before the action and compared as a whole afterwards, so a refused save may not
        // even trim the text the user typed.
        const OperatorProfileDraft draft = view.draft;
        carry_out_profile_action(view, store, dialogs, ProfileAction::SaveProfile, false);
        EXPECT_EQ(view.error_text, std::optional<std::string>(c.text)) << c.name;
        EXPECT_FALSE(view.save_pending) << c.name;
        EXPECT_EQ(view.draft, draft) << c.name;
        EXPECT_EQ(store.stored->preferences.display_name, "") << c.name;
    }
}

TEST(LocalProfile, NothingStartsWhileClosingOrWhileAPickerRuns) {
    PreferencesStoreState store = memory_store();
    ProfileEditorState view = opened(store);
    ScriptedFileDialogs dialogs;
    // The refusal has to come before any dialog is opened, which is why the scripted dialogs must
    // still be empty afterwards.
    carry_out_profile_action(view, store, dialogs, ProfileAction::PickAvatar, true);
    EXPECT_EQ(view.error_text, std::optional<std::string>(kProfileClosingText));
    EXPECT_FALSE(view.picker);
    EXPECT_TRUE(dialogs.dialogs.empty());

    // The draft now has an edit that could be saved, so the empty name left in the store is due to
    // closing alone.
    view.draft.display_name = "Bench";
    carry_out_profile_action(view, store, dialogs, ProfileAction::SaveProfile, true);
    EXPECT_EQ(store.stored->preferences.display_name, "");

    view.picker = finished_worker();
    carry_out_profile_action(view, store, dialogs, ProfileAction::PickAvatar, false);
    EXPECT_EQ(view.error_text, std::optional<std::string>(kAvatarPickerBusyText));
    EXPECT_TRUE(dialogs.dialogs.empty());

    // No action: nothing changes, not even the last error.
    carry_out_profile_action(view, store, dialogs, std::nullopt, false);
    EXPECT_EQ(view.error_text, std::optional<std::string>(kAvatarPickerBusyText));
}

// "Cancel" withdraws a running picker's picture, also while closing, and is offered only
// until then; the form stays disabled until the picker's thread has ended.
TEST(LocalProfile, ARunningPickerCanBeCancelled) {
    PreferencesStoreState store = memory_store();
    ProfileEditorState view = opened(store);
    ScriptedFileDialogs dialogs;
    EXPECT_FALSE(avatar_pick_cancel_offered(view));
    // With no picker to withdraw, the action does nothing and reports no error.
    carry_out_profile_action(view, store, dialogs, ProfileAction::CancelAvatarPick, false);
    EXPECT_FALSE(view.error_text);

    for (const bool closing : {false, true}) {
        view.picker = finished_worker();
        EXPECT_TRUE(avatar_pick_cancel_offered(view));
        carry_out_profile_action(view, store, dialogs, ProfileAction::CancelAvatarPick, closing);
        // Cancelling raises the shared flag and leaves the worker in view.picker. That is why the
        // picker still counts as running although cancelling is no longer offered.
        EXPECT_TRUE(is_cancelled(*view.picker->withdrawn)) << closing;
        EXPECT_FALSE(avatar_pick_cancel_offered(view)) << closing;
        EXPECT_TRUE(avatar_picker_running(view)) << closing;
        EXPECT_FALSE(view.error_text) << closing;
        // The thread is joined before its worker is dropped, and the next round then starts with a
        // new worker whose flag is not yet raised.
        view.picker->thread.join();
        view.picker.reset();
    }
}

TEST(LocalProfile, DiscardingEditsRestoresTheSavedPicture) {
    PreferencesStoreState store = memory_store();
    // The stored preferences are copied, changed and put back as a new object. This must happen
    // before the view is opened, because the view takes its saved profile from the store at that
    // moment.
    auto stored = std::make_shared<StoredPreferences>(*store.stored);
    stored->preferences.avatar = picture(3);
    store.stored = stored;
    ProfileEditorState view = opened(store);
    view.draft.avatar.reset();  // "Remove"
    view.error_text = "old";
    EXPECT_TRUE(profile_editor_has_changes(view));
    discard_profile_edits(view);
    ASSERT_TRUE(view.draft.avatar);
    EXPECT_TRUE(*view.draft.avatar == picture(3));
    EXPECT_FALSE(view.error_text);
    EXPECT_TRUE(view.open);
}

TEST(LocalProfile, ClosingAsksFirstOnlyWithEditsAndWaitsForASaveOrPicker) {
    PreferencesStoreState store = memory_store();

    ProfileEditorState plain = opened(store);
    request_close_profile_view(plain);
    EXPECT_FALSE(plain.open);
    EXPECT_FALSE(plain.discard_dialog);

    ProfileEditorState edited = opened(store);
    edited.draft.organization = "Acme";
    edited.hidden = true;
    request_close_profile_view(edited);
    EXPECT_TRUE(edited.open);
    // A hidden view is brought back, since otherwise the question about the edits would not be
    // seen.
    EXPECT_FALSE(edited.hidden);
    EXPECT_TRUE(edited.discard_dialog);

    ProfileEditorState saving = opened(store);
    saving.save_pending = true;
    request_close_profile_view(saving);
    // There are no edits to ask about, so the request leaves the view open without a dialog.
    EXPECT_TRUE(saving.open);
    EXPECT_FALSE(saving.discard_dialog);

    ProfileEditorState picking = opened(store);
    picking.picker = finished_worker();
    request_close_profile_view(picking);
    EXPECT_TRUE(picking.open);

    // "Discard changes": the draft returns, the view closes and a picture still on its way is
    // no longer wanted.
    const SharedCancelFlag withdrawn = picking.picker->withdrawn;
    picking.draft.organization = "Acme";
    picking.discard_dialog = true;
    close_profile_view(picking);
    EXPECT_FALSE(picking.open);
    EXPECT_FALSE(picking.discard_dialog);
    EXPECT_EQ(picking.draft, picking.saved);
    // Read through the test's own share of the flag, taken before closing, so the check holds
    // whatever closing does with the picker.
    EXPECT_TRUE(withdrawn->load());
}

TEST(LocalProfile, OpeningKeepsAnOpenDraftAndIsIgnoredWhileClosing) {
    PreferencesStoreState store = memory_store();
    Preferences accepted = store.stored->preferences;
    ProfileEditorState view;
    open_profile_view(view, accepted, true);
    EXPECT_FALSE(view.open);

    open_profile_view(view, accepted, false);
    view.draft.display_name = "Draft";
    view.hidden = true;
    // The accepted preferences change while the view is open but hidden. Opening it again must
    // bring back the draft, not "Elsewhere".
    accepted.display_name = "Elsewhere";
    open_profile_view(view, accepted, false);
    EXPECT_EQ(view.draft.display_name, "Draft");
    EXPECT_FALSE(view.hidden);
}

TEST(LocalProfile, StatusLineFollowsTheStoreAndTheSavedNotice) {
    PreferencesStoreState store = memory_store();
    ProfileEditorState view = opened(store);
    EXPECT_EQ(profile_status(view, store), ProfileStatus::None);
    view.saved_notice = true;
    EXPECT_EQ(profile_status(view, store), ProfileStatus::Saved);
    EXPECT_STREQ(profile_status_text(ProfileStatus::Saved), "Preferences saved on this device");
    // The saved_notice flag is still set; the unsaved edit by itself is enough to hide the notice.
    view.draft.handle = "x";  // edited since
    EXPECT_EQ(profile_status(view, store), ProfileStatus::None);

    store.error_text = "The preferences file could not be read.";
    EXPECT_EQ(profile_failure_text(view, store), store.error_text);
    view.error_text = "An avatar selection is already in progress.";
    // Both texts are set by now, and the view's own goes before the store's.
    EXPECT_EQ(profile_failure_text(view, store), view.error_text);
    EXPECT_TRUE(profile_header_starts_open(view, store));
    // An error text is not enough to offer another load: the store must also be unsettled.
    EXPECT_FALSE(retry_load_offered(store));
    store.settled = false;
    EXPECT_TRUE(retry_load_offered(store));
}

}  // namespace
}  // namespace morvel
