// The collaboration screens' state: what a new record holds, what the remote view's reset
// changes (and releases), the share capture form of another account started afresh, the
// refusal line's lifetime and the account message it leaves to the projects browser.
#include "app/collaboration/collaboration_view_state.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "app/authentication/account_messages.hpp"
#include "app/collaboration/investigation/loaded_window.hpp"

namespace morvel {
namespace {

TEST(CollaborationViewState, CreatedWithEveryAddedFieldAtItsStart) {
    const CollaborationViewState v;
    const struct {
        const char* field;
        bool holds;
    } cases[] = {
        {"browser_view_key never set", !v.browser_view_key.has_value()},
        {"show_projects_list", !v.show_projects_list},
        {"details_recording_id", !v.details_recording_id},
        {"details_return_focus", v.details_return_focus == kNoWidget},
        {"access_notice", !v.access_notice},
        {"scroll_to_draft_member", !v.scroll_to_draft_member},
        {"access_window_return_focus", v.access_window_return_focus == kNoWidget},
        {"review_prompt_return_focus", v.review_prompt_return_focus == kNoWidget},
        {"unsaved_prompt_return_focus", v.unsaved_prompt_return_focus == kNoWidget},
        {"access_close_button_id", v.access_close_button_id == kNoWidget},
        {"incoming_records_enabled", !v.incoming_records_enabled},
        {"share_project_id", !v.share_project_id},
        {"share_recording_title", v.share_recording_title.empty()},
        {"share_boundary", v.share_boundary == ShareBoundary::FromNow},
        {"share_boundary_chosen", v.share_boundary_chosen == ShareBoundary::FromNow},
        {"share_restrict_access", !v.share_restrict_access},
        {"share_form_account", !v.share_form_account},
        {"live_share_draft", !v.live_share_draft},
        {"hidden_invitation_id", !v.hidden_invitation_id},
        {"invitation_notice_dismissed", !v.invitation_notice_dismissed},
        {"refusal_origin", v.refusal_origin == CollaborationWindow::None},
        {"refusal_line", !v.refusal_line},
        {"loaded_search_levels all", v.loaded_search_levels.bits == LogLevelSet::all().bits},
        {"team_tab", v.team_tab == TeamTab::Members},
        {"invite_access_level", v.invite_access_level == AccessLevel::Read},
    };
    for (const auto& c : cases)
        EXPECT_TRUE(c.holds) << c.field;
}

TEST(CollaborationViewState, AnotherAccountsShareFormStartsAfresh) {
    const AccountBinding alice{"https://collab.example.test", "https://id.example.test", "alice",
                               std::string(32, 'a')};
    AccountBinding bob = alice;
    bob.subject = "bob";
    bob.principal = std::string(32, 'b');
    const auto filled = [] {
        CollaborationViewState view;
        view.share_project_id = "p1";
        view.share_recording_title = "Alice's soak";
        view.share_boundary = ShareBoundary::EntireJournal;
        view.share_boundary_chosen = ShareBoundary::EntireJournal;
        view.share_restrict_access = true;
        return view;
    };
    const struct {
        const char* name;
        std::optional<AccountBinding> filled_under, now;
        bool afresh;
    } cases[] = {
        {"the same account", alice, alice, false},
        {"another account", alice, bob, true},
        {"signed out: kept until an account is there", alice, std::nullopt, false},
        {"the first account to fill it", std::nullopt, alice, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CollaborationViewState view = filled();
        view.share_form_account = c.filled_under;
        EXPECT_EQ(keep_share_form_for_account(view, c.now, "Monitor 1"), c.afresh);
        EXPECT_EQ(view.share_form_account, c.now ? c.now : c.filled_under);
        if (c.afresh) {
            EXPECT_EQ(view.share_project_id, std::nullopt);
            EXPECT_EQ(view.share_recording_title, "Monitor 1");
            EXPECT_EQ(view.share_boundary, ShareBoundary::FromNow);
            EXPECT_EQ(view.share_boundary_chosen, ShareBoundary::FromNow);
            EXPECT_FALSE(view.share_restrict_access);
        } else {
            EXPECT_EQ(view.share_project_id, "p1");
            EXPECT_EQ(view.share_recording_title, "Alice's soak");
            EXPECT_EQ(view.share_boundary, ShareBoundary::EntireJournal);
            EXPECT_EQ(view.share_boundary_chosen, ShareBoundary::EntireJournal);
            EXPECT_TRUE(view.share_restrict_access);
        }
    }
}

// A record with every group away from its start.
CollaborationViewState filled_state(std::shared_ptr<const LoadedFilterResult> window,
                                    std::shared_ptr<const LogRecord> record) {
    CollaborationViewState v;
    v.account_message = "message";
    v.browser_view_key = BrowserViewKey{"https://service.example", "p1", true};
    v.show_projects_list = true;
    v.details_recording_id = "r1";
    v.details_return_focus = 7;
    v.selected_organization_id = "o1";
    v.members_access_window_open = true;
    v.access_notice = "notice";
    v.scroll_to_draft_member = true;
    v.access_window_return_focus = 8;
    v.access_close_button_id = 9;
    v.share_project_id = "p2";
    v.share_recording_title = "Bench";
    v.share_boundary = ShareBoundary::EntireJournal;
    v.share_restrict_access = true;
    v.live_share_draft = LiveShareDraft{"Monitor 1", {"a"}, std::nullopt, "p2", std::nullopt};
    v.hidden_invitation_id = "i1";
    v.invitation_notice_dismissed = true;
    v.remote_window_open = true;

    v.view_state_serial = 4;
    v.loaded_search_text = "boot";
    v.loaded_search_levels = LogLevelSet{0x01};
    v.incoming_records_enabled = true;
    v.last_read_request_at = platform::MonotonicTime{};
    v.download_review_target = DownloadReviewTarget{"r1", std::nullopt, std::nullopt, 4};
    v.whole_recording_search_query = "words";
    v.inspected_record = InspectedRecord{window, std::move(record)};
    v.frozen_export_selection = std::move(window);
    v.export_focus_return = 3;
    v.export_details_open = true;
    v.collaboration_panel_open = true;
    v.top_visible_record = 10;
    v.applied_presenter_anchor = 11;
    return v;
}

TEST(CollaborationViewState, ResetChangesOnlyTheRemoteViewAndReleasesItsReferences) {
    auto window = std::make_shared<const LoadedFilterResult>();
    auto record = std::make_shared<const LogRecord>();
    CollaborationViewState v = filled_state(window, record);
    ASSERT_EQ(window.use_count(), 3);  // here, the inspected record and the export selection
    ASSERT_EQ(record.use_count(), 2);

    reset_collaboration_view_state(v);

    // Both references of the inspected record and the export selection are released (the
    // remote-view fields' reset values are checked in remote_view_cursor_test.cpp).
    EXPECT_EQ(window.use_count(), 1);
    EXPECT_EQ(record.use_count(), 1);
    EXPECT_FALSE(v.inspected_record || v.frozen_export_selection || v.view_state_serial);

    // Every other group as it was, the incoming-records flag included.
    const CollaborationViewState before = filled_state(nullptr, nullptr);
    EXPECT_EQ(v.incoming_records_enabled, before.incoming_records_enabled);
    EXPECT_EQ(v.account_message, before.account_message);
    EXPECT_EQ(v.browser_view_key, before.browser_view_key);
    EXPECT_EQ(v.show_projects_list, before.show_projects_list);
    EXPECT_EQ(v.details_recording_id, before.details_recording_id);
    EXPECT_EQ(v.details_return_focus, before.details_return_focus);
    EXPECT_EQ(v.selected_organization_id, before.selected_organization_id);
    EXPECT_EQ(v.members_access_window_open, before.members_access_window_open);
    EXPECT_EQ(v.access_notice, before.access_notice);
    EXPECT_EQ(v.scroll_to_draft_member, before.scroll_to_draft_member);
    EXPECT_EQ(v.access_window_return_focus, before.access_window_return_focus);
    EXPECT_EQ(v.access_close_button_id, before.access_close_button_id);
    EXPECT_EQ(v.share_project_id, before.share_project_id);
    EXPECT_EQ(v.share_recording_title, before.share_recording_title);
    EXPECT_EQ(v.share_boundary, before.share_boundary);
    EXPECT_EQ(v.share_restrict_access, before.share_restrict_access);
    ASSERT_TRUE(v.live_share_draft);
    EXPECT_EQ(v.live_share_draft->selected_teammates, before.live_share_draft->selected_teammates);
    EXPECT_EQ(v.hidden_invitation_id, before.hidden_invitation_id);
    EXPECT_EQ(v.invitation_notice_dismissed, before.invitation_notice_dismissed);
    EXPECT_EQ(v.remote_window_open, before.remote_window_open);
}

// The refusal line over frames: written only while a window is noted as this frame's origin,
// shown from the next frame, kept while the window draws it, gone after the window's next
// action or a frame in which the window did not draw it.
TEST(CollaborationViewState, RefusalLineLivesFromTheNextFrameUntilTheNextActionOrClose) {
    using W = CollaborationWindow;
    CollaborationViewState v;

    record_refusal(v, "No origin.",
                   AccountMessageSource::Projects);  // a worker's message, no window acted
    EXPECT_FALSE(v.refusal_line);

    note_refusal_origin(v, W::ProjectsBrowser);
    record_refusal(v, "Refused.", AccountMessageSource::Projects);
    EXPECT_FALSE(take_refusal_line(v, W::ProjectsBrowser)) << "not in the frame it was written";

    begin_refusal_frame(v);
    EXPECT_FALSE(take_refusal_line(v, W::AccountTeam)) << "another window";
    EXPECT_EQ(take_refusal_line(v, W::ProjectsBrowser), "Refused.");
    record_refusal(v, "Later message.", AccountMessageSource::Projects);  // no origin in this frame
    EXPECT_EQ(take_refusal_line(v, W::ProjectsBrowser), "Refused.");

    begin_refusal_frame(v);  // drawn in the frame before: kept
    EXPECT_EQ(take_refusal_line(v, W::ProjectsBrowser), "Refused.");
    note_refusal_origin(v, W::AccountTeam);  // another window's action leaves it
    EXPECT_TRUE(v.refusal_line);
    note_refusal_origin(v, W::ProjectsBrowser);  // the window's next action ends it
    EXPECT_FALSE(v.refusal_line);

    // A window that stops drawing its line (closed) loses it.
    note_refusal_origin(v, W::ShareCapture);
    record_refusal(v, "Refused again.", AccountMessageSource::Projects);
    begin_refusal_frame(v);
    begin_refusal_frame(v);
    EXPECT_FALSE(v.refusal_line);
}

// What of the account message the projects browser says: a message that no window's action
// asked for; not one that a window's refusal line says, also once that line has gone; and
// again one whose window closed before it could say it.
TEST(CollaborationViewState, TheAccountMessageOutsideWindowsIsTheOneNoWindowSays) {
    using W = CollaborationWindow;
    CollaborationViewState v;
    EXPECT_FALSE(account_message_outside_windows(v));
    set_account_message(v, AccountMessageSource::Other, "");
    EXPECT_FALSE(account_message_outside_windows(v));
    set_account_message(v, AccountMessageSource::Other, "The browser could not be opened.");
    EXPECT_EQ(account_message_outside_windows(v), "The browser could not be opened.");

    begin_refusal_frame(v);
    note_refusal_origin(v, W::AccountTeam);
    set_account_message(v, AccountMessageSource::Other, "Refused.");
    EXPECT_FALSE(account_message_outside_windows(v));
    begin_refusal_frame(v);
    EXPECT_EQ(take_refusal_line(v, W::AccountTeam), "Refused.");
    begin_refusal_frame(v);
    begin_refusal_frame(v);  // said, then the window closed
    EXPECT_FALSE(v.refusal_line);
    EXPECT_FALSE(account_message_outside_windows(v));

    note_refusal_origin(v, W::ShareCapture);
    set_account_message(v, AccountMessageSource::Other, "Refused late.");
    begin_refusal_frame(v);  // the window may still say it in this frame
    EXPECT_FALSE(account_message_outside_windows(v));
    begin_refusal_frame(v);  // it did not: closed before it could
    EXPECT_EQ(account_message_outside_windows(v), "Refused late.");

    // A later message that no window asked for replaces a window's.
    note_refusal_origin(v, W::ProjectsBrowser);
    set_account_message(v, AccountMessageSource::Other, "Refused again.");
    begin_refusal_frame(v);
    set_account_message(v, AccountMessageSource::Other, "The link could not be opened.");
    EXPECT_EQ(account_message_outside_windows(v), "The link could not be opened.");
}

}  // namespace
}  // namespace morvel
