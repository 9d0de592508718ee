// The decisions of the "Share live logs" window and its teammate picker: the body branch, the
// project selection of every frame, the once-per-project teammates request, the recipient
// limit with the rows it disables, the tick rules, the button texts and the attention text.
#include "ui/collaboration/live/share_live_rules.hpp"

#include <gtest/gtest.h>

#include "app/collaboration/live/live_sharing_pump.hpp"
#include "ui/collaboration/live/teammate_picker.hpp"

namespace morvel::ui {
namespace {

// Every project belongs to the same organization, and its name is derived from the id: "a" becomes
// "Project a", which the choice text test relies on.
Project project(const char* id, bool can_publish) {
    return Project{id, "org", std::string("Project ") + id, can_publish};
}

TEST(ShareLiveRules, TheBodyDrawsTheFirstBranchThatHolds) {
    struct Case {
        bool active, empty, signed_in, matches;
        ShareLiveBody body;
    };
    // An active share comes first: the first two rows are signed out with no matching capture and
    // still show the share. The empty flag only separates Recipients from Starting there; the
    // later rows have it set and reach other branches. Without an active share, being signed out
    // wins even when the capture matches, and the form needs both the sign-in and the match.
    const Case cases[] = {
        {true, false, false, false, ShareLiveBody::Recipients},
        {true, true, false, false, ShareLiveBody::Starting},
        {false, false, false, true, ShareLiveBody::SignedOut},
        {false, true, true, false, ShareLiveBody::CaptureMismatch},
        {false, true, true, true, ShareLiveBody::Form},
    };
    for (const Case& c : cases)
        EXPECT_EQ(share_live_body(c.active, c.empty, c.signed_in, c.matches), c.body);
}

TEST(ShareLiveRules, TheCaptureMatchesOnlyAReadySourceWithTheSameFourValues) {
    // The baseline: journal "j", stream "s", monitor 1, capture counter 7, ready.
    const LiveCaptureSource source{"j", "s", 1, 7, true};
    struct Case {
        const char* name;
        std::optional<LiveCaptureSource> current;
        std::optional<LiveCaptureSource> draft;
        bool matches;
    };
    // Copies the baseline and applies one change to the copy, so each row that uses it differs
    // from the baseline in a single field and a wrong result points at that field.
    auto changed = [&](auto change) {
        LiveCaptureSource s = source;
        change(s);
        return std::optional<LiveCaptureSource>(s);
    };
    // The ready flag matters on one side only: a current source that is not ready never matches,
    // while a draft that was not ready still does. A missing source on either side is no match.
    const Case cases[] = {
        {"same", source, source, true},
        {"draft ready flag is not compared", source, changed([](auto& s) { s.ready = false; }),
         true},
        {"no current source", std::nullopt, source, false},
        {"no draft source", source, std::nullopt, false},
        {"not ready", changed([](auto& s) { s.ready = false; }), source, false},
        {"other journal", changed([](auto& s) { s.journal_identity = "k"; }), source, false},
        {"other stream", changed([](auto& s) { s.stream_identity = "t"; }), source, false},
        {"other monitor", changed([](auto& s) { s.monitor_id = 2; }), source, false},
        {"another capture", changed([](auto& s) { s.capture_counter = 8; }), source, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(live_capture_matches(c.current, c.draft), c.matches) << c.name;
}

TEST(ShareLiveRules, SelectingAnotherProjectDropsTheTicksAndTheRequestMarker) {
    LiveShareDraft draft;
    draft.selected_project_id = "a";
    draft.teammates_requested_for = "a";
    draft.selected_teammates = {"p1", "p2"};

    // Choosing the project already selected must change nothing. Otherwise a repeated click on the
    // same entry would lose the ticks and ask for the teammates again.
    select_share_project(draft, std::string("a"));
    EXPECT_EQ(draft.selected_teammates.size(), 2u);
    EXPECT_EQ(draft.teammates_requested_for, "a");

    // A real change drops the ticks, since they were made in the other project's team list, and
    // clears the marker so that a request for "b" is due.
    select_share_project(draft, std::string("b"));
    EXPECT_EQ(draft.selected_project_id, "b");
    EXPECT_TRUE(draft.selected_teammates.empty());
    EXPECT_FALSE(draft.teammates_requested_for);

    // Ticks one teammate again, because the list is already empty here and clearing the project
    // could not otherwise be seen to drop the ticks.
    draft.selected_teammates = {"p1"};
    select_share_project(draft, std::nullopt);
    EXPECT_FALSE(draft.selected_project_id);
    EXPECT_TRUE(draft.selected_teammates.empty());
}

TEST(ShareLiveRules, TheProjectIsSettledEveryFrame) {
    struct Case {
        const char* name;
        std::optional<std::string> selected;
        std::vector<Project> projects;
        std::optional<Project> browser;
        std::optional<std::string> settled;
        bool ticks_kept;  // a change of project, a choice from none included, drops them
    };
    // Settling works in two steps. A selection that is missing from the loaded projects or cannot
    // be published to is cleared; then an empty selection takes the browser's project if it is
    // publishable, or else the only publishable one. In the third row "a" lost publishing, so it
    // is cleared and "b" is chosen in the same call. In the first row the browser's "a" does not
    // replace the valid "b".
    const Case cases[] = {
        {"a publishable selection stays",
         "b",
         {project("a", true), project("b", true)},
         project("a", true),
         "b",
         true},
        {"a vanished selection is cleared",
         "x",
         {project("a", false), project("b", false)},
         std::nullopt,
         std::nullopt,
         false},
        {"a selection that lost publishing is cleared, then the only one is chosen",
         "a",
         {project("a", false), project("b", true)},
         std::nullopt,
         "b",
         false},
        {"cleared while no projects are loaded", "a", {}, std::nullopt, std::nullopt, false},
        {"the browser's project first",
         std::nullopt,
         {project("a", true), project("b", true)},
         project("b", true),
         "b",
         false},
        {"not the browser's project without publishing",
         std::nullopt,
         {project("a", true), project("b", false)},
         project("b", false),
         "a",
         false},
        {"the only publishable among several",
         std::nullopt,
         {project("a", false), project("b", true), project("c", false)},
         std::nullopt,
         "b",
         false},
        {"two publishable and no choice: nothing",
         std::nullopt,
         {project("a", true), project("b", true)},
         std::nullopt,
         std::nullopt,
         true},
    };
    for (const Case& c : cases) {
        LiveShareDraft draft;
        draft.selected_project_id = c.selected;
        // One tick is present before settling, so the check below can tell whether it was kept. In
        // the last row the selection goes from none to none, which is no change, so the tick
        // stays.
        draft.selected_teammates = {"p1"};
        settle_share_project(draft, c.projects, c.browser);
        EXPECT_EQ(draft.selected_project_id, c.settled) << c.name;
        EXPECT_EQ(draft.selected_teammates.empty(), !c.ticks_kept) << c.name;
    }
}

TEST(ShareLiveRules, TheChoiceShowsTheSelectedNameAmongAllLoadedProjects) {
    const std::vector<Project> projects = {project("a", false), project("b", true)};
    LiveShareDraft draft;
    // With nothing selected the text is the prompt, even though one of the projects could be
    // published to.
    EXPECT_EQ(share_project_choice_text(draft, projects), "Choose a project");
    // Project "a" cannot be published to, yet its name is shown: the text looks among all loaded
    // projects, while the publishable list checked below leaves "a" out.
    draft.selected_project_id = "a";
    EXPECT_EQ(share_project_choice_text(draft, projects), "Project a");
    ASSERT_EQ(publishable_projects(projects).size(), 1u);
    EXPECT_EQ(publishable_projects(projects).front()->id, "b");
}

TEST(ShareLiveRules, TheFirstPageIsRequestedOncePerProjectAndNotWhileTheWorkerIsBusy) {
    struct Case {
        std::optional<std::string> selected, requested;
        bool busy, due;
    };
    // A request is due when a project is selected, the marker does not already name it and the
    // worker is free. A marker for "b" does not count for "a", so the last row is due. The busy
    // row is only postponed: its marker is still empty, so the request becomes due once the worker
    // is free.
    const Case cases[] = {
        {std::nullopt, std::nullopt, false, false},
        {"a", std::nullopt, false, true},
        {"a", std::nullopt, true, false},
        {"a", "a", false, false},
        {"a", "b", false, true},
    };
    for (const Case& c : cases) {
        LiveShareDraft draft;
        draft.selected_project_id = c.selected;
        draft.teammates_requested_for = c.requested;
        EXPECT_EQ(teammates_request_due(draft, c.busy), c.due);
    }
}

TEST(ShareLiveRules, TheTeamListIsUsableOnlyForTheSelectedProject) {
    LiveSharingState live;
    // The last argument separates the two states without a usable list: true reads as still
    // loading, false as unavailable.
    EXPECT_EQ(team_list_shown(live, "a", true), TeamListShown::Loading);
    EXPECT_EQ(team_list_shown(live, "a", false), TeamListShown::Unavailable);
    EXPECT_EQ(team_list_unavailable_text(live), "No other team members are available to invite.");
    // Members are loaded here, but for project "b". They must not be offered for "a", or people
    // from another project's team could be ticked.
    live.members_project_id = "b";
    live.members = {StreamMember{"p1", "Ann"}};
    EXPECT_EQ(team_list_shown(live, "a", false), TeamListShown::Unavailable);
    live.members_project_id = "a";
    // Once the list belongs to the selected project it is shown even with the loading flag set, so
    // fetching more does not take it away.
    EXPECT_EQ(team_list_shown(live, "a", true), TeamListShown::List);
    // Goes through the three error fields by pointer to member, setting one at a time on a fresh
    // state. Any of them alone switches the text from "no other members" to the failure sentence,
    // and the stored "x" itself is not shown.
    for (auto field : {&LiveSharingState::error_text, &LiveSharingState::send_retry_text,
                       &LiveSharingState::inbox_text}) {
        LiveSharingState failed;
        failed.*field = "x";
        EXPECT_EQ(team_list_unavailable_text(failed), "The team list could not be loaded.");
    }
}

TEST(ShareLiveRules, TheRecipientLimitIsTheServersCappedAtFifty) {
    // Wraps a limit in server information, the form in which the rule receives it.
    auto server = [](std::uint64_t limit) {
        ServerInfo info;
        info.limits.live_share_max_recipients = limit;
        return std::optional<ServerInfo>(info);
    };
    // Without server information the cap itself applies. A limit of 0 is different: it is a real
    // answer and allows no recipients, so it must not be read as unset.
    EXPECT_EQ(live_share_recipient_limit(std::nullopt), 50u);
    EXPECT_EQ(live_share_recipient_limit(server(0)), 0u);
    EXPECT_EQ(live_share_recipient_limit(server(3)), 3u);
    EXPECT_EQ(live_share_recipient_limit(server(50)), 50u);
    EXPECT_EQ(live_share_recipient_limit(server(51)), 50u);
    // The largest 64-bit value must still be capped. Read as a signed number it would be -1 and
    // pass below 50.
    EXPECT_EQ(live_share_recipient_limit(server(UINT64_MAX)), 50u);
}

TEST(ShareLiveRules, AtTheLimitOnlyTickedRowsStayEnabled) {
    struct Case {
        bool ticked;
        std::size_t selected, limit;
        bool enabled;
    };
    // A ticked row stays enabled at any count, or a full selection could never be reduced. An
    // unticked row needs selected to be below the limit: 1 of 2 is enabled, 2 of 2 is not, and
    // with a limit of 0 no unticked row is.
    const Case cases[] = {
        {false, 0, 0, false}, {true, 0, 0, true}, {false, 1, 2, true},
        {false, 2, 2, false}, {true, 2, 2, true}, {false, 1, 1, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(teammate_row_enabled(c.ticked, c.selected, c.limit), c.enabled)
            << c.ticked << " " << c.selected << "/" << c.limit;
    EXPECT_EQ(teammate_limit_tooltip(3), "Invite up to 3 teammates at a time");
}

// A row's checkbox fits the 25-point row: the box is the font size plus twice its padding.
TEST(ShareLiveRules, TheRowCheckboxFitsItsRow) {
    struct Case {
        float font, padding, expected;
    };
    // The padding is the smaller of the styled one and half of what the font leaves of the 25
    // points, but not below zero. For font 14 that is (25 - 14) / 2 = 5.5, for font 13 exactly 6.
    // Styled padding of 4 stays 4, as it is not enlarged to fill the row. For font 26 the half is
    // -0.5, which becomes 0.
    const Case cases[] = {
        {14.0f, 6.0f, 5.5f},  // the theme's 26-point box would lose its bottom edge
        {13.0f, 6.0f, 6.0f},  // fits as styled
        {13.0f, 4.0f, 4.0f},
        {26.0f, 6.0f, 0.0f},  // a font taller than the row: no padding at all
    };
    for (const Case& c : cases) {
        const float padding = teammate_box_padding(c.font, c.padding);
        EXPECT_FLOAT_EQ(padding, c.expected) << c.font << " " << c.padding;
        // A font taller than the row cannot fit even without padding, so the fit is checked only
        // for the others.
        if (c.font <= kTeammateRowHeight) {
            EXPECT_LE(c.font + 2.0f * padding, kTeammateRowHeight) << c.font;
        }
    }
}

TEST(ShareLiveRules, AnUntickRemovesEveryOccurrenceAndKeepsTheOrder) {
    // The duplicate "a" is deliberate: removing only the first match would leave the teammate
    // selected after an untick.
    std::vector<std::string> selected = {"a", "b", "a", "c"};
    apply_teammate_tick(selected, "a", false);
    EXPECT_EQ(selected, (std::vector<std::string>{"b", "c"}));
    // A new tick goes to the end, not back to the place the id had before.
    apply_teammate_tick(selected, "a", true);
    EXPECT_EQ(selected, (std::vector<std::string>{"b", "c", "a"}));
}

TEST(ShareLiveRules, TheInviteButtonReadsByCountAndNeedsEverything) {
    EXPECT_EQ(invite_button_text(0), "Send invitation");
    EXPECT_EQ(invite_button_text(1), "Invite 1 teammate");
    EXPECT_EQ(invite_button_text(2), "Invite 2 teammates");
    EXPECT_EQ(invite_button_text(50), "Invite 50 teammates");

    // A draft that meets every condition. Each refusal below changes one thing from it, except the
    // last, which drops the project on both sides.
    LiveShareDraft ready;
    ready.selected_project_id = "a";
    ready.selected_teammates = {"p1"};
    // The project whose team list is loaded. It must equal the selected project, so both another
    // id and no id refuse the invitation.
    const std::optional<ResourceId> team = std::string("a");
    EXPECT_TRUE(invite_button_enabled(true, ready, team, false));
    EXPECT_FALSE(invite_button_enabled(false, ready, team, false));
    EXPECT_FALSE(invite_button_enabled(true, ready, team, true));
    EXPECT_FALSE(invite_button_enabled(true, ready, std::string("b"), false));
    EXPECT_FALSE(invite_button_enabled(true, ready, std::nullopt, false));
    LiveShareDraft none = ready;
    none.selected_teammates.clear();
    EXPECT_FALSE(invite_button_enabled(true, none, team, false));
    LiveShareDraft no_project = ready;
    no_project.selected_project_id.reset();
    // Two empty optionals compare equal, so comparing the selected project with the team's would
    // not be enough here. A project has to be selected as well.
    EXPECT_FALSE(invite_button_enabled(true, no_project, std::nullopt, false));
}

TEST(ShareLiveRules, RecipientsShowTheirStatusAndShownNameNeverABareIdentifier) {
    EXPECT_EQ(recipient_status_word(InvitationStatus::Pending), "Invited");
    EXPECT_EQ(recipient_status_word(InvitationStatus::Accepted), "Accepted");
    EXPECT_EQ(recipient_status_word(InvitationStatus::Declined), "Declined");
    // A name of 32 hexadecimal characters looks like an identifier, so the member is labelled with
    // the general words instead.
    const std::string hidden_name(32, 'a');
    const std::deque<StreamMember> members = {{"p1", "Ann"}, {"p2", "Bob"}, {"p3", hidden_name}};
    EXPECT_EQ(recipient_label(members, "p2"), "Bob");
    EXPECT_EQ(recipient_label(members, "p3"), "Team member");
    // This id is not among the members, so there is no name to show. The label keeps only its last
    // eight characters, "89abcdef", enough to tell two unknown recipients apart without showing
    // the whole id.
    EXPECT_EQ(recipient_label(members, "0123456789abcdef0123456789abcdef"),
              "Member \u00b7 89abcdef");
}

TEST(ShareLiveRules, TheAttentionTextIsTheActionErrorThenTheShareThenTheInvitationError) {
    LiveSharingState live;
    EXPECT_FALSE(live_attention_text(live));
    // The three texts are set from the lowest priority to the highest and none is cleared, so each
    // step shows the new text overriding those already there.
    live.inbox_text = "inbox";
    EXPECT_EQ(live_attention_text(live), "inbox");
    live.send_retry_text = "share";
    EXPECT_EQ(live_attention_text(live), "share");
    live.error_text = "action";
    EXPECT_EQ(live_attention_text(live), "action");
}

// While no share is active the status line is the status text, the answers to a teammate's
// stream included; a text of a share under way is a leftover then and is not shown, and
// nothing is while a share is active (the body tells that) or once teammates are ticked for the
// next share.
TEST(ShareLiveRules, TheStatusLineIsTheStatusTextOfNoShareUnderWay) {
    struct Case {
        std::optional<std::string_view> status;
        bool share_active;
        std::optional<std::string_view> shown;
        // Defaults to false, so only the last two rows have to give it.
        bool next_share_begun = false;
    };
    // The same text can be shown or not depending on the flags: the stopped text appears in the
    // second row, but not with an active share nor once the next share has begun. The preparing,
    // shared and stopping texts are withheld even with both flags false, because they describe a
    // share that no longer exists.
    const Case cases[] = {
        {std::nullopt, false, std::nullopt},
        {kLiveSharingStoppedText, false, kLiveSharingStoppedText},
        {kInvitationDeclinedText, false, kInvitationDeclinedText},
        {kLiveStreamDismissedText, false, kLiveStreamDismissedText},
        {kLiveSharePreparingText, false, std::nullopt},
        {kLiveMonitorSharedText, false, std::nullopt},
        {kLiveShareStoppingText, false, std::nullopt},
        {kLiveSharingStoppedText, true, std::nullopt},
        {kInvitationDeclinedText, true, std::nullopt},
        {kLiveSharingStoppedText, false, std::nullopt, true},
        {kInvitationDeclinedText, false, std::nullopt, true},
    };
    for (const Case& c : cases) {
        // Names the status text in a failure message, since the rows have no name of their own.
        SCOPED_TRACE(std::string(c.status.value_or("(none)")));
        LiveSharingState live;
        if (c.status)
            live.status_text = std::string(*c.status);
        // A default share is enough, because here only its presence marks a share as active.
        if (c.share_active)
            live.share = LiveShare{};
        EXPECT_EQ(share_live_status_text(live, c.next_share_begun), c.shown);
    }
}

TEST(ShareLiveRules, OnlyALoadedTrialServerOffersTheOrganizationServer) {
    ServerInfo trial;
    trial.deployment_mode = DeploymentMode::Trial;
    ServerInfo organization;
    organization.deployment_mode = DeploymentMode::SelfHosted;
    EXPECT_TRUE(offers_organization_server(trial));
    EXPECT_FALSE(offers_organization_server(organization));
    // Until the server information has loaded the mode is unknown, and the offer is withheld
    // instead of assuming a trial server.
    EXPECT_FALSE(offers_organization_server(std::nullopt));
}

}  // namespace
}  // namespace morvel::ui
