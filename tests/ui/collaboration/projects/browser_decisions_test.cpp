// The projects browser's decisions: the recording summary over completion, permissions and
// restriction; the rows' menus; the view key; the error line by mode and kind; the paging
// controls; the sign-in prompt; the details lookup and sizes; the workspace list's name.
#include "ui/collaboration/projects/browser_decisions.hpp"

#include <gtest/gtest.h>

#include "app/collaboration/access_token_holder.hpp"

namespace morvel::ui {
namespace {

using Kind = ServiceError::Kind;

// Checks the decisions behind the projects browser as plain function calls, with no frame drawn.
// Several tests walk a table of inputs and expected results and print the inputs of a failing row.
// The paging, mode, details and workspace name tests fill a CollaborationReadState by hand and
// change it step by step, so the order of their lines matters. Recordings mostly come from
// recording_of, which gives each the same id, project id and title, so that tests vary only state,
// completion, permissions and restriction.
Recording recording_of(std::string state, std::optional<bool> final_clean, bool can_view,
                       bool can_download, bool restricted) {
    Recording recording;
    recording.id = std::string(32, 'a');
    recording.project_id = std::string(32, 'p');
    recording.title = "Bench rig";
    recording.state = std::move(state);
    recording.final_clean = final_clean;
    recording.can_view = can_view;
    recording.can_download = can_download;
    recording.restricted = restricted;
    return recording;
}

TEST(RecordingSummaryLine, CompletionAccessAndRestriction) {
    struct Case {
        const char* state;
        // Three answers are possible for a sealed recording: true is a clean end, false an
        // interruption, and unset an unknown completion.
        std::optional<bool> final_clean;
        bool can_view;
        bool can_download;
        bool restricted;
        const char* expected;
    };
    // The line is built from parts in a fixed order: completion, access, then "Restricted" if it
    // applies. A sealed, interrupted, view-only, restricted recording gives "Interrupted capture",
    // "View only" and "Restricted", joined by middle dots.
    const Case cases[] = {
        {"sealed", true, true, true, false, "Capture ended cleanly \u00b7 View + download"},
        {"sealed", false, true, false, false, "Interrupted capture \u00b7 View only"},
        {"sealed", std::nullopt, true, true, false, "Completion unknown \u00b7 View + download"},
        {"open", std::nullopt, true, true, false,
         "Open recording \u00b7 Completion unknown \u00b7 View + download"},
        // An open recording says nothing of its completion, whatever final_clean holds.
        {"open", true, true, false, false,
         "Open recording \u00b7 Completion unknown \u00b7 View only"},
        // Only the exact state text counts as sealed.
        {"Sealed", true, true, true, false,
         "Open recording \u00b7 Completion unknown \u00b7 View + download"},
        {"", false, false, false, false,
         "Open recording \u00b7 Completion unknown \u00b7 View unavailable"},
        {"sealed", true, true, true, true,
         "Capture ended cleanly \u00b7 View + download \u00b7 Restricted"},
        {"sealed", false, true, false, true,
         "Interrupted capture \u00b7 View only \u00b7 Restricted"},
        // Download permission without view permission still reads as no view.
        {"sealed", std::nullopt, false, true, true,
         "Completion unknown \u00b7 View unavailable \u00b7 Restricted"},
    };
    for (const Case& c : cases) {
        const Recording recording =
            recording_of(c.state, c.final_clean, c.can_view, c.can_download, c.restricted);
        EXPECT_EQ(recording_summary_line(recording), c.expected)
            << c.state << " " << c.can_view << c.can_download << c.restricted;
    }
}

TEST(RecordingRowLabel, ReadOnlyOpenerOnlyForViewableRecordings) {
    const Recording viewable = recording_of("sealed", true, true, false, false);
    const Recording hidden = recording_of("sealed", true, false, false, false);
    // The second argument is put after the dot unchanged, so a single letter is enough to see
    // where the summary goes. Without view permission the label drops the words that promise an
    // opener and keeps the title.
    EXPECT_EQ(recording_row_label(viewable, "S"), "Open recording Bench rig read-only \u00b7 S");
    EXPECT_EQ(recording_row_label(hidden, "S"), "Bench rig \u00b7 S");
    // A row needs both the caller's flag and view permission; either one missing disables it.
    EXPECT_TRUE(recording_row_enabled(true, viewable));
    EXPECT_FALSE(recording_row_enabled(true, hidden));
    EXPECT_FALSE(recording_row_enabled(false, viewable));
}

TEST(ProjectMenuItems, ShareOnlyForPublishableProjectsWithTheHintWheneverUnavailable) {
    // The two projects differ in their last field, the permission to publish, which decides
    // whether the menu deals with sharing at all.
    const Project reader{"p1", "o1", "Reader", false};
    const Project publisher{"p2", "o1", "Publisher", true};
    struct Case {
        const Project* project;
        bool disabled;
        bool share_available;
        bool upload_status_held;
        ProjectMenuItems expected;
    };
    // Read the expected flags by position. The first is the opposite of `disabled`. The second
    // follows the permission to publish. The third needs that permission, an enabled menu and
    // available sharing together. The fourth, the hint, needs the permission and unavailable
    // sharing, whatever `disabled` says. The fifth is set for a publisher whose upload status is
    // held. A reader therefore gets false in the last four, even with a held status.
    const Case cases[] = {
        {&reader, false, true, false, {true, false, false, false, false}},
        {&reader, false, false, false, {true, false, false, false, false}},
        {&reader, true, false, false, {false, false, false, false, false}},
        {&reader, false, false, true, {true, false, false, false, false}},
        {&publisher, false, true, false, {true, true, true, false, false}},
        {&publisher, false, false, false, {true, true, false, true, false}},
        // A finished upload's status holds sharing back: the menu points to "Dismiss status".
        {&publisher, false, false, true, {true, true, false, true, true}},
        // A disabled menu still explains why sharing is unavailable.
        {&publisher, true, false, false, {false, true, false, true, false}},
        {&publisher, true, true, false, {false, true, false, false, false}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(project_menu_items(*c.project, c.disabled,
                                     ShareCaptureOffer{c.share_available, c.upload_status_held}),
                  c.expected)
            << c.project->name << " disabled " << c.disabled << " share " << c.share_available
            << " held " << c.upload_status_held;
    }
}

TEST(RecordingMenuItems, FollowTheRowFlagAlone) {
    // The function takes no recording, so any permission check has to be part of the flag that the
    // caller passes in.
    EXPECT_EQ(recording_menu_items(true), (RecordingMenuItems{true, true}));
    EXPECT_EQ(recording_menu_items(false), (RecordingMenuItems{false, false}));
}

TEST(BrowserViewKey, AnyDifferenceCountsAfterTheFirstFrame) {
    // The rows below differ from this key in one field each, so a comparison that leaves out a
    // field fails in a row that names it.
    const BrowserViewKey signed_in{"https://svc.example/", "principal-a", true};
    struct Case {
        const char* what;
        BrowserViewKey now;
        bool changed;
    };
    const Case cases[] = {
        {"same key", signed_in, false},
        {"other principal", {"https://svc.example/", "principal-b", true}, true},
        {"principal gone", {"https://svc.example/", std::nullopt, true}, true},
        {"signed out", {"https://svc.example/", "principal-a", false}, true},
        {"other service", {"https://svc2.example/", "principal-a", true}, true},
        {"no service", {std::nullopt, "principal-a", true}, true},
        // An empty text is still a text: it differs from none.
        {"empty principal", {"https://svc.example/", "", true}, true},
    };
    for (const Case& c : cases) {
        // Each row starts from a fresh copy because the call overwrites the stored key. After the
        // call the new key is stored whether or not it differed, so the same change is not
        // reported again in the next frame.
        std::optional<BrowserViewKey> stored = signed_in;
        EXPECT_EQ(follow_browser_view_key(stored, c.now), c.changed) << c.what;
        EXPECT_EQ(stored, c.now) << c.what;
    }
    std::optional<BrowserViewKey> never_set;
    // With nothing stored there is nothing to compare, so the first key is taken over without
    // being reported as a change.
    EXPECT_FALSE(follow_browser_view_key(never_set, BrowserViewKey{}));
    EXPECT_EQ(never_set, BrowserViewKey{});
    // None on both sides is the same; none against an empty text is not.
    std::optional<BrowserViewKey> stored = BrowserViewKey{};
    EXPECT_FALSE(follow_browser_view_key(stored, BrowserViewKey{}));
    EXPECT_TRUE(follow_browser_view_key(stored, BrowserViewKey{"", std::nullopt, false}));
}

TEST(BrowserErrorLine, ByModeAndKindWithAndWithoutACurrentList) {
    const ServiceError refused =
        ServiceError::invalid("The service returned an invalid project page.");
    struct Case {
        BrowserMode mode;
        ServiceError error;
        // Matters only for failures that do not block the browser. The flag beside the expected
        // text is true when such a failure meets a list that still has entries, and false when the
        // list is empty.
        bool list_empty;
        BrowserErrorLine expected;
        ErrorBlock block;
    };
    const auto P = BrowserMode::Projects;
    const auto R = BrowserMode::Project;
    // Sign-in errors read the same in both modes. Access denied and unavailable share one text per
    // mode. Any other kind in this table gets the mode's "Could not refresh" prefix followed by
    // the formatted error, and blocks nothing. A blocking kind leaves the flag false even when the
    // list has entries, as the first row shows.
    const Case cases[] = {
        {P,
         ServiceError::of(Kind::SignInRequired),
         false,
         {"Sign in again to view shared projects.", false},
         ErrorBlock::SignInRequired},
        {R,
         ServiceError::of(Kind::SignInRequired),
         true,
         {"Sign in again to view shared projects.", false},
         ErrorBlock::SignInRequired},
        {P,
         ServiceError::of(Kind::AccessDenied),
         false,
         {"Projects are unavailable for this account.", false},
         ErrorBlock::Unavailable},
        {P,
         ServiceError::of(Kind::Unavailable),
         true,
         {"Projects are unavailable for this account.", false},
         ErrorBlock::Unavailable},
        {R,
         ServiceError::of(Kind::AccessDenied),
         false,
         {"This project is unavailable or its access was removed.", false},
         ErrorBlock::Unavailable},
        {R,
         ServiceError::of(Kind::Unavailable),
         true,
         {"This project is unavailable or its access was removed.", false},
         ErrorBlock::Unavailable},
        {P,
         refused,
         false,
         {"Could not refresh projects. The service returned an invalid project page.", true},
         ErrorBlock::None},
        {P,
         refused,
         true,
         {"Could not refresh projects. The service returned an invalid project page.", false},
         ErrorBlock::None},
        {R,
         ServiceError::http_status(503),
         false,
         {"Could not refresh recordings. " + format_service_error(ServiceError::http_status(503)),
          true},
         ErrorBlock::None},
        {R,
         ServiceError::of(Kind::Conflict),
         true,
         {"Could not refresh recordings. " + format_service_error(ServiceError::of(Kind::Conflict)),
          false},
         ErrorBlock::None},
        // A message that looks like a format string is kept as it is.
        {P,
         ServiceError::message("100% {name} %s"),
         false,
         {"Could not refresh projects. 100% {name} %s", true},
         ErrorBlock::None},
    };
    for (const Case& c : cases) {
        const std::string shown = format_service_error(c.error);
        EXPECT_EQ(browser_error_line(c.mode, c.error, c.list_empty), c.expected)
            << shown << (c.mode == P ? " projects" : " project") << " empty " << c.list_empty;
        // The block depends on the error alone: neither the mode nor the list is passed in.
        EXPECT_EQ(error_block(c.error), c.block) << shown;
    }
}

TEST(ProjectPaging, NextWhileMoreExistFirstPastTheFirstPage) {
    struct Case {
        bool has_more;
        std::optional<std::string> cursor;
        ProjectPaging expected;
    };
    // The two controls are independent. The next page depends only on whether more exist, the
    // first page only on whether a cursor led here. With more to come and cursor "p9" both are
    // offered; on the last page with "p9" only the way back remains.
    const Case cases[] = {
        {false, std::nullopt, {false, false}},
        {true, std::nullopt, {true, false}},
        {true, "p9", {true, true}},
        {false, "p9", {false, true}},
    };
    for (const Case& c : cases) {
        // A new state for each row keeps a cursor from one row out of the next.
        CollaborationReadState reads;
        reads.projects_has_more = c.has_more;
        reads.projects_page_cursor = c.cursor;
        EXPECT_EQ(project_paging(reads), c.expected) << c.has_more << c.cursor.has_value();
    }
}

TEST(RecordingPaging, CursorButtonElseTheMoreLineAndFirstPastTheFirstPage) {
    struct Case {
        std::optional<std::string> next_after;
        bool has_more;
        std::optional<std::string> after;
        RecordingPaging expected;
    };
    // Two cursors play different parts: `next_after` leads to the following page and chooses the
    // button, while `after` led to the current page and only decides whether the way back to the
    // first page is offered. With "r9" and "r4" both set, the button and the way back appear
    // together.
    const Case cases[] = {
        {std::nullopt, false, std::nullopt, {RecordingsNext::None, false}},
        {"r9", true, std::nullopt, {RecordingsNext::NextButton, false}},
        {"r9", true, "r4", {RecordingsNext::NextButton, true}},
        // More exist but the service gave no cursor: the grey line instead of the button.
        {std::nullopt, true, std::nullopt, {RecordingsNext::MoreExistLine, false}},
        {std::nullopt, true, "r4", {RecordingsNext::MoreExistLine, true}},
        {std::nullopt, false, "r4", {RecordingsNext::None, true}},
    };
    for (const Case& c : cases) {
        CollaborationReadState reads;
        reads.recordings_next_cursor = c.next_after;
        reads.recordings_has_more = c.has_more;
        reads.recordings_page_cursor = c.after;
        EXPECT_EQ(recording_paging(reads), c.expected)
            << c.next_after.value_or("-") << c.has_more << c.after.value_or("-");
    }
}

TEST(BrowserMode, ProjectModeNeedsASelectedProjectAndNoForcedList) {
    CollaborationReadState reads;
    EXPECT_EQ(browser_mode(reads, false), BrowserMode::Projects);
    reads.selected_project = Project{"p1", "o1", "Rig", false};
    EXPECT_EQ(browser_mode(reads, false), BrowserMode::Project);
    // The result points into `reads` itself and is no copy, so it must not be used after the
    // selection is replaced or cleared.
    EXPECT_EQ(mode_project(reads, BrowserMode::Project), &*reads.selected_project);
    // The forced list wins although the project is still selected.
    EXPECT_EQ(browser_mode(reads, true), BrowserMode::Projects);
    // Here too the project remains selected; the mode alone makes the result null, so callers must
    // be ready for it.
    EXPECT_EQ(mode_project(reads, BrowserMode::Projects), nullptr);
}

TEST(BrowserHeader, ReserveAndTitleBoxByModeAndSignIn) {
    // The width left for the title is the full width less a reserve for the controls: 500 - 42 =
    // 458 for a project, and 500 - 90 = 410 for the list when signed in.
    EXPECT_FLOAT_EQ(header_title_width(500, BrowserMode::Project, false), 458);
    EXPECT_FLOAT_EQ(header_title_width(500, BrowserMode::Projects, true), 410);
    // Signed out, the title takes the whole width.
    EXPECT_FLOAT_EQ(header_title_width(500, BrowserMode::Projects, false), 500);
    // The reserve is wider than the 30 available, and the result stops at zero instead of going
    // negative.
    EXPECT_FLOAT_EQ(header_title_width(30, BrowserMode::Project, true), 0);
    EXPECT_FLOAT_EQ(header_title_height(BrowserMode::Project), 52);
    EXPECT_FLOAT_EQ(header_title_height(BrowserMode::Projects), 32);
}

TEST(BrowserLists, EmptyTextOnlyWhenIdleWithoutErrorAndControlsFollowTheEnabledRule) {
    // The first flag says that the list is empty and must be true; either of the other two hides
    // the text.
    EXPECT_TRUE(empty_list_text_shown(true, false, false));
    EXPECT_FALSE(empty_list_text_shown(true, true, false));
    EXPECT_FALSE(empty_list_text_shown(true, false, true));
    EXPECT_FALSE(empty_list_text_shown(false, false, false));
    // The controls need both flags false, so one reason is enough to disable them.
    EXPECT_TRUE(read_controls_enabled(false, false));
    EXPECT_FALSE(read_controls_enabled(true, false));
    EXPECT_FALSE(read_controls_enabled(false, true));

    CollaborationReadState reads;
    EXPECT_FALSE(browser_read_busy(reads));
    // No read is running yet at this point. Counting the request already keeps the browser from
    // looking idle for the frame in between.
    reads.projects_reload = true;  // a read due for the next frame counts as busy
    EXPECT_TRUE(browser_read_busy(reads));
}

TEST(SignInPrompt, WaitingOnlyWhileTheBrowserIsOpenAndAgainAfterAFailureOrARefusedToken) {
    SignInStatus status;
    // A null status is a valid input and reads as signed out.
    EXPECT_EQ(sign_in_prompt(nullptr), SignInPrompt::SignedOut);
    for (auto kind :
         {SignInStatus::Kind::Idle, SignInStatus::Kind::SignedIn, SignInStatus::Kind::Failed}) {
        // A failed sign-in shows the same prompt as one never begun; the difference shows only in
        // sign_in_again, checked below.
        status.kind = kind;
        EXPECT_EQ(sign_in_prompt(&status), SignInPrompt::SignedOut);
    }
    status.kind = SignInStatus::Kind::InProgress;
    EXPECT_EQ(sign_in_prompt(&status), SignInPrompt::WaitingForBrowser);

    status.kind = SignInStatus::Kind::Failed;
    EXPECT_TRUE(sign_in_again(&status, std::nullopt));
    status.kind = SignInStatus::Kind::Idle;
    EXPECT_FALSE(sign_in_again(&status, std::nullopt));
    // The status is idle here, so the refused token alone brings the wording for signing in again.
    EXPECT_TRUE(sign_in_again(&status, ServiceError::of(Kind::SignInRequired)));
    // Another kind of error does not count as a refused token, and the null status is accepted
    // here as well.
    EXPECT_FALSE(sign_in_again(nullptr, ServiceError::of(Kind::AccessDenied)));
}

TEST(BrowserRow, TextWidthAndHeightNeverBelowTheirFloors) {
    // 400 leaves 314, which is 86 less. 100 would leave 14 by the same reckoning and is raised to
    // the floor of 24.
    EXPECT_FLOAT_EQ(browser_row_text_width(400), 314);
    EXPECT_FLOAT_EQ(browser_row_text_width(100), 24);
    // A title height of 51 gives 75, so 24 is added. For 17 that makes 41, which is raised to the
    // floor of 48. A second line of 15 brings the row to 60, that is 41 + 15 and 4 more, which is
    // above the floor.
    EXPECT_FLOAT_EQ(browser_row_height(17, std::nullopt), 48);
    EXPECT_FLOAT_EQ(browser_row_height(17, 15.0f), 60);
    // A wrapped title makes the row taller.
    EXPECT_FLOAT_EQ(browser_row_height(51, std::nullopt), 75);
}

TEST(RecordingDetails, LookedUpInTheSelectedProjectsPageOnly) {
    CollaborationReadState reads;
    Recording recording = recording_of("sealed", true, true, false, true);
    // The state gets its own copy, so the lookup must return the address of the element in the
    // list and not of the local recording. That pointer lasts only as long as the list is left
    // unchanged.
    reads.loaded_recordings = {recording};
    const std::optional<std::string> id = recording.id;
    // The recording is in the loaded page and the id matches, yet without a selected project there
    // is nothing to tie the page to.
    EXPECT_EQ(details_recording(reads, id), nullptr);  // no selected project
    reads.selected_project = Project{recording.project_id, "o1", "Rig", false};
    EXPECT_EQ(details_recording(reads, id), &reads.loaded_recordings[0]);
    EXPECT_EQ(details_recording(reads, std::nullopt), nullptr);
    EXPECT_EQ(details_recording(reads, std::string(32, 'b')), nullptr);
    // The list still holds the recording, but its project id no longer equals the selected one.
    // This keeps a page left over from the previous project from supplying details.
    reads.selected_project->id = std::string(32, 'q');  // another project's page
    EXPECT_EQ(details_recording(reads, id), nullptr);
}

TEST(RecordingDetails, SizesAndLines) {
    // Between the limits the width is 64 less than the space: 500 gives 436. 200 would give 136
    // and is raised to 240, while 1200 would give 1136 and is cut to 520.
    EXPECT_FLOAT_EQ(details_dialog_width(200), 240);
    EXPECT_FLOAT_EQ(details_dialog_width(500), 436);
    EXPECT_FLOAT_EQ(details_dialog_width(1200), 520);
    // The height works the same way with 160 taken off: 400 gives 240, 200 is raised to the floor
    // of 100, and 900 is cut to 360.
    EXPECT_FLOAT_EQ(details_scroll_height(200), 100);
    EXPECT_FLOAT_EQ(details_scroll_height(400), 240);
    EXPECT_FLOAT_EQ(details_scroll_height(900), 360);

    Recording recording = recording_of("sealed", std::nullopt, true, false, false);
    recording.stream_id = std::string(32, 's');
    recording.epoch = 7;
    recording.first_offset = 128;
    // This is the largest unsigned 64-bit value. It must print in full, which a conversion to a
    // signed or floating type on the way would spoil.
    recording.next_offset = 18446744073709551615u;
    const RecordingDetailsText text = recording_access_details_text(recording);
    // Permissions are written out separately here, while the summary line folds them into one
    // phrase. The first entry is the same completion wording as in the summary.
    EXPECT_EQ(text.access, (std::vector<std::string>{"Completion unknown", "Project access",
                                                     "View: permitted \u00b7 Download: denied"}));
    EXPECT_EQ(text.identity,
              (std::vector<std::string>{"Recording " + recording.id,
                                        "Stream " + recording.stream_id + " \u00b7 Epoch 7",
                                        "Committed raw range: 128..18446744073709551615"}));
    // The same recording is changed in three fields at once, and each one changes a different line
    // of the access text.
    recording.restricted = true;
    recording.can_download = true;
    recording.state = "open";
    EXPECT_EQ(recording_access_details_text(recording).access,
              (std::vector<std::string>{"Open recording \u00b7 Completion unknown",
                                        "Restricted recording",
                                        "View: permitted \u00b7 Download: permitted"}));
}

TEST(WorkspaceProjectName, SelectedProjectOrTheAddressedRecordingsLoadedProject) {
    CollaborationReadState reads;
    // The project of the wrong organization comes first on purpose: a lookup by project id alone
    // would stop there and return "Other org".
    reads.loaded_projects = {Project{"p1", "o2", "Other org", false},
                             Project{"p1", "o1", "Rig", false}};
    EXPECT_EQ(workspace_project_name(false, reads), std::nullopt);
    reads.selected_project = Project{"p7", "o1", "Selected", false};
    EXPECT_EQ(workspace_project_name(false, reads), "Selected");
    // Showing a recording: no addressed recording, no name.
    EXPECT_EQ(workspace_project_name(true, reads), std::nullopt);
    Recording recording;
    recording.project_id = "p1";
    recording.organization_id = "o1";
    // The view keeps its own copy of the recording, so the later steps change the organization
    // through the view and not through the local variable.
    reads.open_remote_view = OpenRemoteView{1, recording, {}};
    // Same project id in two organizations: only the one whose organization matches.
    EXPECT_EQ(workspace_project_name(true, reads), "Rig");
    reads.open_remote_view->recording.organization_id = "o3";
    EXPECT_EQ(workspace_project_name(true, reads), std::nullopt);
    // The organization is set back to the matching one below, so the empty list is the only reason
    // left for the missing name. The project selected earlier is still there and still not used.
    reads.loaded_projects.clear();
    reads.open_remote_view->recording.organization_id = "o1";
    EXPECT_EQ(workspace_project_name(true, reads), std::nullopt);
}

}  // namespace
}  // namespace morvel::ui
