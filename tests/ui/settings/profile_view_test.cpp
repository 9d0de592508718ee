// The Profile & account view: its layout thresholds, and through the program's real frames a
// picture chosen in the file dialog that shows as the avatar and is stored in
// preferences.json on "Save profile", refused saves with their texts, the discard question on
// close, and a screenshot.
#include "ui/settings/profile_view.hpp"

#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <sstream>

#include "app/preferences/preferences_document.hpp"
#include "app/shell/panel_layout.hpp"
#include "platform/temp_folder.hpp"
#include "ui/at_each_scale.hpp"
#include "ui/frame_driver.hpp"
#include "ui/quiet_creation.hpp"
#include "ui/window/main_panels.hpp"

#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>

namespace morvel::ui::testing {
namespace {

using morvel::testing::TempFolder;

// Each threshold is tested on both sides, and the bound itself belongs to the wider layout: 350
// already gives the large avatar, 340 the fields side by side and 560 the wide margins.
TEST(ProfileViewLayout, Thresholds) {
    EXPECT_EQ(operator_avatar_diameter(349.0f), 42.0f);
    EXPECT_EQ(operator_avatar_diameter(350.0f), 64.0f);
    EXPECT_FALSE(operator_name_handle_side_by_side(339.0f));
    EXPECT_TRUE(operator_name_handle_side_by_side(340.0f));
    // The last two rows both leave 1050 for the content: 1098 − 2 × 24 and 1250 − 2 × 100. Beyond
    // 1098 the extra width goes into the side margins, while the vertical margin stays at 26.
    struct {
        float width;
        ImVec2 margins;
    } cases[] = {{559.0f, {12.0f, 16.0f}},
                 {560.0f, {24.0f, 26.0f}},
                 {1098.0f, {24.0f, 26.0f}},
                 {1250.0f, {100.0f, 26.0f}}};
    for (const auto& c : cases) {
        const ImVec2 m = profile_view_margins(c.width);
        EXPECT_EQ(m.x, c.margins.x) << c.width;
        EXPECT_EQ(m.y, c.margins.y) << c.width;
    }
}

// The organization data decides the cards once loaded; a request that runs meanwhile is not a
// fact of this choice (each card shows its own loading state then), see the Account & Team
// journeys.
TEST(ProfileViewLayout, AccountStateByTheSessionIdentityAndAdministrationFacts) {
    using S = ProfileAccountState;
    // The facts build on each other: without a session or verified access the account stays
    // pending, and has_organization counts only once administration_loaded is set. Until then the
    // state is TeamPending, even with an organization already known.
    struct Case {
        ProfileAccountFacts facts;
        S expected;
    } cases[] = {
        {{}, S::LocalOnly},
        {{.identity_account = true}, S::AccountPending},  // signing in, or signed in, no session
        {{.session = true}, S::AccountPending},           // not yet verified
        {{.session = true, .identity_account = true}, S::AccountPending},
        {{.session = true, .access_verified = true}, S::TeamPending},
        {{.session = true, .access_verified = true, .has_organization = true}, S::TeamPending},
        {{.session = true, .access_verified = true, .administration_loaded = true},
         S::NoOrganization},
        {{.session = true,
          .identity_account = true,
          .access_verified = true,
          .administration_loaded = true,
          .has_organization = true},
         S::WithOrganization},
    };
    for (const Case& c : cases)
        EXPECT_EQ(profile_account_state(c.facts), c.expected) << static_cast<int>(c.expected);
}

TEST(ProfileViewLayout, CardsPerStateAndWidth) {
    using C = AccountTeamCard;
    using S = ProfileAccountState;
    struct Case {
        S state;
        float width;
        std::vector<C> left;
        std::vector<C> right;
        // Zero stands for a single column, in which right is empty as well. With two columns it is
        // 0.61 of the width left after the 16 gap, rounded to whole pixels: (770 − 16) × 0.61 =
        // 459.94 gives 460.
        float left_width;
    } cases[] = {
        {S::LocalOnly, 1000.0f, {}, {}, 0.0f},
        {S::AccountPending, 1000.0f, {}, {}, 0.0f},
        {S::TeamPending, 1000.0f, {C::Organization}, {}, 0.0f},
        {S::NoOrganization, 769.0f, {C::Notice, C::YourInvitations}, {}, 0.0f},
        {S::NoOrganization, 770.0f, {C::Notice}, {C::YourInvitations}, 460.0f},
        {S::WithOrganization,
         700.0f,
         {C::Organization, C::TeamMembers, C::YourInvitations},
         {},
         0.0f},
        {S::WithOrganization,
         1000.0f,
         {C::TeamMembers},
         {C::Organization, C::YourInvitations},
         600.0f},  // (1000 − 16) × 0.61 = 600.24
        {S::WithOrganization,
         1001.0f,
         {C::TeamMembers},
         {C::Organization, C::YourInvitations},
         601.0f},  // 600.85 rounds up
    };
    // The order within each list is compared too. Organization leads the single column at 700, but
    // moves to the right column at 1000, where TeamMembers takes the left one alone.
    for (const Case& c : cases) {
        const ProfileCardLayout layout = profile_card_layout(c.state, c.width, 16.0f);
        EXPECT_EQ(layout.left, c.left) << c.width;
        EXPECT_EQ(layout.right, c.right) << c.width;
        EXPECT_FLOAT_EQ(layout.left_width, c.left_width) << c.width;
    }
    EXPECT_FLOAT_EQ(account_frame_margin(479.0f), 14.0f);
    EXPECT_FLOAT_EQ(account_frame_margin(480.0f), 20.0f);
}

// File dialogs that answer every dialog at once with the path set beforehand, unless held;
// safe to be asked from the avatar worker's thread.
class PresetFileDialogs final : public platform::FileDialogs {
  public:
    // The run gets a copy of the answer, so a later choose() affects later dialogs only. The wake
    // call comes before the run is returned and while the mutex is locked, so a waker must not
    // call back into choose() or titles(), which take the same mutex.
    std::unique_ptr<platform::FileDialogRun> show(
        const platform::FileDialogDescription& description, platform::RepaintWaker wake) override {
        std::lock_guard lock(mutex_);
        titles_.push_back(description.title.value_or(""));
        if (wake)
            wake();
        return std::make_unique<Run>(answer_, held_);
    }
    // While held, an open dialog gives no answer.
    void hold(bool held) { held_->store(held); }
    // Must come before the click that opens the dialog, as the answer is fixed when show() is
    // called.
    void choose(std::filesystem::path path) {
        std::lock_guard lock(mutex_);
        answer_ = std::optional<std::filesystem::path>(std::move(path));
    }
    std::vector<std::string> titles() {
        std::lock_guard lock(mutex_);
        return titles_;
    }

  private:
    class Run final : public platform::FileDialogRun {
      public:
        Run(platform::FileDialogAnswer answer, std::shared_ptr<std::atomic<bool>> held)
            : answer_(std::move(answer)), held_(std::move(held)) {}
        // An empty result means that the dialog is still open, which differs from an answer
        // without a path. The answer is moved out, so a run is good for one answered poll.
        std::optional<platform::FileDialogAnswer> poll() override {
            if (held_->load())
                return std::nullopt;
            return std::move(answer_);
        }

      private:
        std::optional<platform::FileDialogAnswer> answer_;
        // Shared with the dialogs object rather than copied, so hold(false) also releases a run
        // that is already open. The atomic lets the polling thread read it without the mutex.
        std::shared_ptr<std::atomic<bool>> held_;
    };

    std::mutex mutex_;
    // Until choose() is called, a dialog is answered without a path, as if nothing had been
    // picked.
    platform::FileDialogAnswer answer_ = std::optional<std::filesystem::path>();
    std::vector<std::string> titles_;
    std::shared_ptr<std::atomic<bool>> held_ = std::make_shared<std::atomic<bool>>(false);
};

// Write callback for stb_image_write, with the target string as its context. It appends, so the
// result does not depend on how many pieces the writer delivers.
void append(void* out, void* data, int size) {
    auto* bytes = static_cast<std::string*>(out);
    bytes->append(static_cast<const char*>(data), static_cast<std::size_t>(size));
}

// A 120 × 80 PNG of one colour.
void write_png(const std::filesystem::path& path, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    std::vector<std::uint8_t> rgba;
    for (int i = 0; i < 120 * 80; ++i)
        rgba.insert(rgba.end(), {r, g, b, 255});
    std::string bytes;
    // The last argument is the row stride in bytes: 120 pixels of 4 channels, 480 in all.
    stbi_write_png_to_func(append, &bytes, 120, 80, 4, rgba.data(), 120 * 4);
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // a dialog hands out its path.
    std::ofstream(path, std::ios::binary) << bytes;
}

bool store_idle(const AppState& app) {
    return !app.preferences_store.worker && app.preferences_store.settled;
}

// The program with a real preferences store in a temporary configuration folder, the
// profile view open on the "Device profile" section.
struct ProfileFixture {
    // The order of these members matters: they are destroyed in reverse, so the driver goes first,
    // while the dialogs its app points to and the folder its store writes to still exist.
    TempFolder config;
    PresetFileDialogs dialogs;
    std::optional<FrameDriver> driver;

    explicit ProfileFixture(std::uint16_t ui_scale_percent = 100) {
        // Has to be set before the launcher and the driver are created, so that the store works in
        // the temporary folder. The variable belongs to the whole process, so two fixtures must
        // not be alive at once.
        setenv("XDG_CONFIG_HOME", config.path().c_str(), 1);
        AppCreation creation = quiet_creation();
        // Replaces the quiet launcher, which finds no preferences folder, so that saves in these
        // tests reach the disk.
        creation.startup.preferences = system_preferences_launcher();
        driver.emplace(std::move(creation));
        driver->app().file_dialogs = &dialogs;
        // Waits for the first load, as the tests read the stored preferences and compare drafts
        // with them. The checks here are EXPECT because GoogleTest's ASSERT macros cannot be used
        // in a constructor.
        EXPECT_TRUE(driver->run_until(store_idle));
        if (ui_scale_percent != 100)
            driver->accept_ui_scale(ui_scale_percent);
        driver->frames(2);
        EXPECT_TRUE(click_profile_button());
        driver->frames(2);
        EXPECT_EQ(current_window_view(app()), WindowView::ProfileView);
        EXPECT_TRUE(driver->click("Device profile"));
        driver->frames(2);
    }
    ~ProfileFixture() { unsetenv("XDG_CONFIG_HOME"); }

    // The "Profile & account" button after the monitor tabs.
    bool click_profile_button() {
        // The button is looked up by a part of its window's name, as the full name holds more than
        // this id. The result is false when the last frame did not draw it.
        for (const FoundItem& item : driver->items()) {
            if (item.window.find("##profile_account_button") != std::string::npos)
                return driver->click_in(item.window, "##icon");
        }
        return false;
    }
    AppState& app() { return driver->app(); }
    ProfileEditorState& view() { return app().preferences_view; }
    bool shows(std::string_view text) const {
        return driver->text().find(text) != std::string::npos;
    }
    // An ASSERT that fails here leaves only this method; the calling test goes on with the failure
    // recorded. The wait covers both the view's pending flag and the store's worker, and the extra
    // frame draws the outcome that the callers then look for.
    void save_and_settle() {
        ASSERT_TRUE(driver->click("Save profile"));
        ASSERT_TRUE(driver->run_until([](const AppState& a) {
            return !a.preferences_view.save_pending && !a.preferences_store.worker;
        }));
        driver->frame();
    }
};

// While the picker runs, "Cancel" beside "Loading avatar…" withdraws its picture: the picture
// that arrives afterwards changes nothing.
TEST(ProfileView, CancelWithdrawsThePictureOfARunningPicker) {
    ProfileFixture f;
    const std::filesystem::path picture = f.config.path() / "face.png";
    write_png(picture, 230, 20, 30);
    f.dialogs.choose(picture);
    // Keeps the picker running: without the hold the dialog would answer at its first poll, and
    // there might be no "Cancel" left to click.
    f.dialogs.hold(true);
    ASSERT_TRUE(f.driver->click("Change avatar"));
    f.driver->frames(2);
    EXPECT_TRUE(f.shows("Loading avatar…"));
    f.driver->screenshot("profile_view_loading_avatar");
    ASSERT_TRUE(f.driver->click("Cancel##avatar_pick"));
    f.driver->frame();
    EXPECT_FALSE(f.driver->find("Cancel##avatar_pick"));
    // The picture is released only after the cancel, so it does arrive late. The picker must then
    // go away without touching the draft and without leaving an error.
    f.dialogs.hold(false);
    ASSERT_TRUE(f.driver->run_until([](const AppState& a) { return !a.preferences_view.picker; }));
    f.driver->frames(2);
    EXPECT_FALSE(f.view().draft.avatar);
    EXPECT_FALSE(f.view().error_text);
    EXPECT_FALSE(f.shows("Loading avatar…"));
}

TEST(ProfileView, AChosenPictureShowsAsTheAvatarAndIsSavedToPreferences) {
    ProfileFixture f;
    EXPECT_TRUE(f.shows("Account & Team"));
    EXPECT_TRUE(f.shows("Local profile"));
    EXPECT_TRUE(f.shows("Only on this device"));
    EXPECT_FALSE(f.driver->find("Remove"));

    const std::filesystem::path picture = f.config.path() / "face.jpg.png";
    write_png(picture, 230, 20, 30);
    f.dialogs.choose(picture);
    ASSERT_TRUE(f.driver->click("Change avatar"));
    // A picker that is gone could also mean a refused picture, so the wait asks for the avatar in
    // the draft as well.
    ASSERT_TRUE(f.driver->run_until([](const AppState& a) {
        return !a.preferences_view.picker && a.preferences_view.draft.avatar;
    }));
    EXPECT_EQ(f.dialogs.titles(), std::vector<std::string>{"Choose a profile avatar"});
    f.driver->frames(2);
    EXPECT_FALSE(f.view().error_text);
    EXPECT_NE(f.view().avatar_texture, 0u);
    ASSERT_TRUE(f.view().avatar_texture_source);
    // Sharing the buffer shows that the texture was made from the draft's own picture, not from an
    // earlier one.
    EXPECT_TRUE(f.view().avatar_texture_source->shares_buffer_with(*f.view().draft.avatar));
    ASSERT_TRUE(f.driver->find("Remove"));

    // The picture is drawn in the circle left of the summary column.
    const auto change = f.driver->find("Change avatar");
    ASSERT_TRUE(change);
    f.driver->screenshot("profile_view_picture");
    // Aims at the inside of the circle: 32 is half of the 64 diameter and 14 steps over the space
    // beside the button. These offsets hold at the fixture's default scale of 100 percent. The
    // limits of 180 and 80 leave room around the drawn colour of 230, 20, 30.
    const auto pixel = f.driver->pixel(static_cast<int>(change->min.x - 14.0f - 32.0f),
                                       static_cast<int>(change->min.y - 16.0f));
    EXPECT_GT(pixel[0], 180) << int(pixel[0]) << "," << int(pixel[1]) << "," << int(pixel[2]);
    EXPECT_LT(pixel[1], 80);

    f.save_and_settle();
    EXPECT_TRUE(f.shows("Preferences saved on this device"));
    // Reads the file itself rather than the app's state, so the check covers what was really
    // written.
    std::ifstream in(f.config.path() / "Morvel" / "config" / "preferences.json");
    std::stringstream bytes;
    bytes << in.rdbuf();
    auto document = parse_preferences_document(bytes.str());
    ASSERT_TRUE(document.ok());
    ASSERT_TRUE(document->preferences.avatar);
    EXPECT_TRUE(*document->preferences.avatar == *f.view().draft.avatar);
    const auto bytes_of = document->preferences.avatar->bytes();
    // Bytes 0 and 3 are red and alpha of the first pixel. As the picture has a single colour,
    // cropping or scaling it leaves these values alone.
    EXPECT_EQ(bytes_of[0], 230);
    EXPECT_EQ(bytes_of[3], 255);

    // "Remove", then "Discard edits", brings the saved picture back.
    ASSERT_TRUE(f.driver->click("Remove"));
    EXPECT_FALSE(f.view().draft.avatar);
    // The removal has to be drawn before the next click, as the driver clicks what the last frame
    // showed.
    f.driver->frame();
    ASSERT_TRUE(f.driver->click("Discard edits"));
    ASSERT_TRUE(f.view().draft.avatar);
}

TEST(ProfileView, RefusedSavesShowTheirTextAndKeepTheDraft) {
    ProfileFixture f;
    ASSERT_TRUE(f.driver->click("##handle"));
    f.driver->type_text("not a handle");
    f.driver->press_key(ImGuiKey_Enter);
    EXPECT_EQ(f.view().draft.handle, "not a handle");
    EXPECT_TRUE(f.shows("@not a handle"));  // the chip follows the draft

    ASSERT_TRUE(f.driver->click("Save profile"));
    f.driver->frames(2);
    EXPECT_TRUE(
        f.shows("Use up to 32 letters, digits, underscores, hyphens or periods for the handle."));
    EXPECT_TRUE(f.shows("Your draft and last saved values are retained."));
    EXPECT_EQ(f.view().draft.handle, "not a handle");
    // The refused handle never reached the stored preferences; it lives on in the draft alone.
    EXPECT_EQ(f.app().preferences_store.stored->preferences.handle, "");

    // The name field takes at most 64 characters; a name with a control character is refused.
    ASSERT_TRUE(f.driver->click("##display_name"));
    // Of the 70 letters typed, the field keeps the first 64 and drops the rest without an error.
    f.driver->type_text(std::string(70, 'n'));
    f.driver->press_key(ImGuiKey_Enter);  // leaves the field
    EXPECT_EQ(f.view().draft.display_name, std::string(64, 'n'));
    // The drafts are set directly here. The handle is made valid first, so the control character
    // in the name is the only reason left to refuse the save.
    f.view().draft.handle = "@ops";
    f.view().draft.display_name = "North\x7f";
    f.driver->frame();
    ASSERT_TRUE(f.driver->click("Save profile"));
    f.driver->frames(2);
    EXPECT_TRUE(f.shows("Display name cannot contain control characters."));

    // Outer spaces are no reason to refuse: the save trims them, and the draft takes over the
    // trimmed name too, so the view shows no leftover edit.
    f.view().draft.display_name = "  North Bench Crew ";
    f.driver->frame();
    f.save_and_settle();
    EXPECT_EQ(f.app().preferences_store.stored->preferences.display_name, "North Bench Crew");
    EXPECT_EQ(f.app().preferences_store.stored->preferences.handle, "@ops");
    EXPECT_EQ(f.view().draft.display_name, "North Bench Crew");
    EXPECT_TRUE(f.shows("Preferences saved on this device"));
    EXPECT_FALSE(f.shows("Your draft and last saved values are retained."));
}

TEST(ProfileView, ClosingWithEditsAsksAndEscapeKeepsThem) {
    ProfileFixture f;
    f.view().draft.organization = "Acme Labs";
    f.driver->frame();
    // Records the action that closes the tab without needing its position on screen; the click
    // itself is covered by the next test.
    auto close_tab = [](AppState& a) {
        a.frame.actions.push_back(session_action::CloseAccountTab{});
    };

    f.driver->frame(close_tab);
    f.driver->frames(2);
    EXPECT_TRUE(f.view().discard_dialog);
    EXPECT_TRUE(f.shows("Discard profile changes?"));
    EXPECT_TRUE(f.shows("Your saved profile will be kept."));
    f.driver->press_key(ImGuiKey_Escape);
    f.driver->frames(2);
    EXPECT_FALSE(f.view().discard_dialog);
    EXPECT_TRUE(f.view().open);
    EXPECT_EQ(f.view().draft.organization, "Acme Labs");

    f.driver->frame(close_tab);
    f.driver->frames(2);
    ASSERT_TRUE(f.driver->click("Discard changes"));
    f.driver->frames(2);
    EXPECT_FALSE(f.view().open);
    // Nothing was saved in this test, so discarding returns the organization to its empty stored
    // value.
    EXPECT_EQ(f.view().draft.organization, "");
    EXPECT_NE(current_window_view(f.app()), WindowView::ProfileView);

    // Without edits the view closes at once.
    ASSERT_TRUE(f.click_profile_button());
    f.driver->frames(2);
    ASSERT_TRUE(f.view().open);
    f.driver->frame(close_tab);
    f.driver->frame();
    EXPECT_FALSE(f.view().open);
    EXPECT_FALSE(f.view().discard_dialog);
}

// The Account tab's close, clicked with unsaved edits: "Discard profile changes?" is drawn in
// the very frame whose tab strip recorded the close, not one frame later.
TEST(ProfileView, ClosingTheAccountTabAsksInTheFrameOfTheClick) {
    ProfileFixture f;
    f.view().draft.organization = "Acme Labs";
    f.driver->frame();
    const std::optional<FoundItem> tab = f.driver->find_in(kTabStripPanelName, "Account");
    ASSERT_TRUE(tab.has_value());

    int close_frames = 0;
    bool asked_in_close_frame = false;
    // The callback looks at the actions recorded in each frame and checks for the dialog only in
    // the frame that holds the close. Looking after the click would not do, as a dialog drawn one
    // frame late would pass too.
    f.driver->draw_each_frame([&](AppState& a) {
        const bool close = std::any_of(a.frame.actions.begin(), a.frame.actions.end(),
                                       [](const SessionAction& action) {
                                           return session_action_kind(action) ==
                                                  SessionActionKind::CloseAccountTab;
                                       });
        if (!close)
            return;
        ++close_frames;
        const ImGuiWindow* modal = ImGui::FindWindowByName("##discard_profile_changes");
        // The window is null if it was never drawn, and an old one stays findable after it has
        // closed. Active is true only if it was submitted in the current frame.
        asked_in_close_frame = modal != nullptr && modal->Active;
    });
    f.driver->click_at(ImVec2(tab->max.x - 10.0f, tab->centre().y));  // its close area
    // Takes the callback out again, because it refers to local variables that are destroyed before
    // the fixture is.
    f.driver->draw_each_frame({});
    EXPECT_EQ(close_frames, 1);
    EXPECT_TRUE(f.view().discard_dialog);
    EXPECT_TRUE(asked_in_close_frame);
    EXPECT_TRUE(f.shows("Discard profile changes?"));
}

TEST(ProfileView, AMonitorCoversTheViewAndBackBringsItWithItsDraft) {
    ProfileFixture f;
    f.view().draft.display_name = "Bench";
    f.driver->frame();
    // The monitor's tab, the leftmost one in the strip.
    std::optional<FoundItem> tab;
    // Items come in no assumed order, so the smallest left edge decides which tab is taken.
    for (const FoundItem& item : f.driver->items()) {
        if (item.window.find("##monitor_tab_row") != std::string::npos &&
            (!tab || item.min.x < tab->min.x))
            tab = item;
    }
    ASSERT_TRUE(tab);
    f.driver->click_at(ImVec2(tab->min.x + 40.0f, tab->centre().y));
    f.driver->frames(2);
    // Covered is not closed: the view is only marked hidden, which is why the draft can still be
    // there after Back.
    EXPECT_TRUE(f.view().hidden);
    EXPECT_EQ(current_window_view(f.app()), WindowView::MonitorWorkspace);

    // Back is clicked by its position, x 48 and y 12, so a change to the layout around it can
    // break this step.
    f.driver->click_at(ImVec2(8 + 24 + 4 + 12, 12));  // Back
    f.driver->frames(2);
    EXPECT_EQ(current_window_view(f.app()), WindowView::ProfileView);
    EXPECT_EQ(f.view().draft.display_name, "Bench");
}

using ProfileViewScreens = AtEachScale;

TEST_P(ProfileViewScreens, Screenshot) {
    ProfileFixture f(GetParam());
    f.view().draft.display_name = "north bench crew";
    f.view().draft.handle = "@ops";
    f.view().draft.organization = "Acme Labs";
    f.driver->frames(2);
    EXPECT_TRUE(f.shows("north bench crew"));
    EXPECT_TRUE(f.shows("Acme Labs · Local profile"));
    f.driver->screenshot("profile_view");
    // At 100 percent this lies below the 560 threshold, so the second picture shows the narrow
    // margins. The frames that follow let the layout settle at the new size.
    f.driver->resize(520, 700);
    f.driver->frames(3);
    f.driver->screenshot("profile_view_narrow");
}
// GoogleTest runs a TEST_P body only for an instantiated suite, so a further suite built on
// AtEachScale needs a line like this one.
MORVEL_AT_EACH_SCALE(ProfileViewScreens);

}  // namespace
}  // namespace morvel::ui::testing
