// The access editor's guard, its moves over the view state, member selection and draft
// checks, the members and access window's decisions, and the review prompt's permission
// lines, over hand-built administration states.
#include <gtest/gtest.h>

#include <functional>

#include "ui/collaboration/access/access_editor.hpp"
#include "ui/collaboration/access/access_review.hpp"
#include "ui/collaboration/access/members_access_decisions.hpp"

namespace morvel::ui {
namespace {

using ScopeKind = AdministrationScope::Kind;
using Kind = ServiceError::Kind;
using Request = AccessNavigationRequest;
using PageKind = AdministrationPageRequest::Kind;

// Each id repeats its own character 32 times, so no two of them compare equal and a mixed-up id
// shows in a failure message.
const ResourceId kOrg(32, 'a');
const ResourceId kProject(32, 'b');
const ResourceId kRecording(32, 'c');
const ResourceId kAda(32, '1');
const ResourceId kBen(32, '2');

// The text after "s-" comes from the id's first four characters, "s-1111" for Ada and "s-2222" for
// Ben, so the two members differ there as well.
OrganizationMember member(const ResourceId& id) {
    return OrganizationMember{id,   std::nullopt, "https://id.example", "s-" + id.substr(0, 4),
                              true, false};
}

// A project scope with Ada (a grant) and Ben (none) on both pages at revision 7.
AdministrationState project_scope_state() {
    AdministrationState state;
    // The scope matches the project below; tests change one part of this state at a time and rely
    // on the rest to agree.
    state.page_scope = AdministrationScope::project(kOrg, kProject);
    // The true marks the organization as one that can be managed; a draft on the organization's
    // scope is given up when it is false.
    state.organizations_page = AdministrationPage<Organization>{{}, {{kOrg, "Acme", true}}, {}, {}};
    state.managed_projects.projects = {{kProject, kOrg, "Bench", true}};
    // Both pages must carry the same revision, or no member can be selected. Ada comes first and
    // Ben last, which the tests that remove a member by its place depend on.
    state.members_page =
        AdministrationPage<OrganizationMember>{7, {member(kAda), member(kBen)}, {}, {}};
    state.grants_page = AdministrationPage<GrantEntry>{
        7, {{kAda, ProjectGrant{false, true, false, false}}}, {}, {}};
    return state;
}

// Scope, revision 7 and baseline are those of project_scope_state, so the draft matches that state
// until a test changes one of them. The fields of a ProjectGrant stand for publish, view logs,
// download and manage access, in that order; the edit turns on download beside view logs.
AccessEditDraft draft_on(const ResourceId& id, bool edited) {
    AccessEditDraft draft;
    draft.scope = AdministrationScope::project(kOrg, kProject);
    draft.member_id = id;
    draft.revision = 7;
    draft.baseline = ProjectGrant{false, true, false, false};
    draft.edited =
        edited ? GrantPermissions{ProjectGrant{false, true, true, false}} : draft.baseline;
    return draft;
}

// A change waiting for its receipt check holds every move that reads the administration anew
// (a page, an opening from outside the window), edited draft or not; closing, selecting and
// clearing go on as without it.
TEST(AccessGuard, IgnoresTheEditedMemberHoldsOnAPendingReceiptAppliesWithoutEditsAndParks) {
    using Step = AccessGuardStep;
    // The order is shared by names and by the expected steps of every row, which are matched by
    // index: a request added or moved here must be added or moved there too.
    const Request requests[] = {
        {Request::PageRequest{{AdministrationPageRequest::Kind::ReloadScope, {}}}},
        {Request::CloseAdministration{}},
        {Request::SelectMember{kBen}},
        {Request::SelectMember{kAda}},
        {Request::ClearDraft{}},
        {Request::OpenAdministration{collaboration_command::OpenMembersAndAccess{}}},
    };
    const char* names[] = {"page",        "close",       "other member",
                           "same member", "clear draft", "opening from outside"};
    struct Row {
        std::optional<AccessEditDraft> draft;
        bool awaits_receipt;
        const char* what;
        Step expected[6];
    };
    // With an edited draft and a pending receipt both, the hold wins for the page and for the
    // outside opening, and the other moves are parked as for an edited draft. Selecting Ada again
    // is ignored whenever a draft for her exists, edited or not; without a draft it is an ordinary
    // selection and applies.
    const Row rows[] = {
        {std::nullopt,
         false,
         "no draft",
         {Step::Apply, Step::Apply, Step::Apply, Step::Apply, Step::Apply, Step::Apply}},
        {draft_on(kAda, false),
         false,
         "unedited",
         {Step::Apply, Step::Apply, Step::Apply, Step::Ignore, Step::Apply, Step::Apply}},
        {draft_on(kAda, true),
         false,
         "edited",
         {Step::Park, Step::Park, Step::Park, Step::Ignore, Step::Park, Step::Park}},
        {std::nullopt,
         true,
         "no draft, receipt pending",
         {Step::Hold, Step::Apply, Step::Apply, Step::Apply, Step::Apply, Step::Hold}},
        {draft_on(kAda, true),
         true,
         "edited, receipt pending",
         {Step::Hold, Step::Park, Step::Park, Step::Ignore, Step::Park, Step::Hold}},
    };
    for (const Row& row : rows) {
        // The bound is the length of requests, names and expected alike.
        for (int i = 0; i < 6; ++i)
            EXPECT_EQ(access_guard_step(row.draft, row.awaits_receipt, requests[i]),
                      row.expected[i])
                << row.what << " × " << names[i];
    }
}

// What the window says of an opening held by a change waiting for its receipt check: the
// opening of another scope, by its name when it has one; nothing for the scope already shown
// or for the rail's "Members & access".
TEST(AccessGuard, AHeldOpeningOfAnotherScopeIsNamed) {
    namespace cmd = collaboration_command;
    Recording pump;
    pump.id = kRecording;
    pump.organization_id = kOrg;
    pump.project_id = kProject;
    pump.title = "Pump test";
    Recording untitled = pump;
    // Without a title the sentence leaves out the "for" part instead of showing an empty name.
    untitled.title.clear();
    // Held as optionals so that the rows can also pass no scope at all, as for a window that has
    // none selected.
    const std::optional<AdministrationScope> organization = AdministrationScope::organization(kOrg);
    const std::optional<AdministrationScope> project = AdministrationScope::project(kOrg, kProject);
    const std::optional<AdministrationScope> recording =
        AdministrationScope::recording(kOrg, kProject, kRecording);
    // The project row with the recording shown is the telling one: that recording lies in the same
    // project, yet the opening is still named, since a project and a recording in it are different
    // scopes.
    const struct {
        CollaborationCommand command;
        std::optional<AdministrationScope> shown;
        std::optional<std::string> said;
    } rows[] = {
        {cmd::OpenProjectAdministration{kProject, "Bench", kOrg}, organization,
         "Project settings for Bench did not open while this change\u2019s result is unknown."},
        {cmd::OpenProjectAdministration{kProject, "Bench", kOrg}, recording,
         "Project settings for Bench did not open while this change\u2019s result is unknown."},
        {cmd::OpenProjectAdministration{kProject, "Bench", kOrg}, project, std::nullopt},
        {cmd::OpenRecordingAdministration{pump}, project,
         "Recording access for Pump test did not open while this change\u2019s result is "
         "unknown."},
        {cmd::OpenRecordingAdministration{untitled}, std::nullopt,
         "Recording access did not open while this change\u2019s result is unknown."},
        {cmd::OpenRecordingAdministration{pump}, recording, std::nullopt},
        {cmd::OpenMembersAndAccess{}, project, std::nullopt},
    };
    // The label is the number of the command's alternative, as the command has no text of its own
    // to print here.
    for (const auto& row : rows)
        EXPECT_EQ(held_opening_text(row.command, row.shown), row.said) << row.command.index();
}

// A view with the window open, Ada's draft (edited or not), a reviewed change and a notice.
CollaborationViewState editing(const AdministrationState& state, bool edited) {
    // The draft comes from a real selection and not from draft_on, so scope, revision and baseline
    // are what the editor itself would set.
    CollaborationViewState view;
    view.members_access_window_open = true;
    // EXPECT and not ASSERT, because ASSERT returns without a value and cannot stand in a function
    // that returns one. The state handed in must let Ada be selected, since the edit below reads
    // the draft.
    EXPECT_TRUE(select_access_member(view, state, kAda));
    // Ada's grant is view logs alone, so adding publish makes the draft differ from its baseline.
    if (edited)
        view.access_edit_draft->edited = ProjectGrant{true, true, false, false};
    // Set after the selection, since applying a selection clears the notice and would take this
    // one with it.
    view.reviewed_access_change = AccessChange{};
    view.access_notice = "an earlier notice";
    // An arbitrary widget id, there to show whether a move left the focus target alone or set it
    // back to kNoWidget.
    view.unsaved_prompt_return_focus = 42;
    return view;
}

TEST(AccessEditorMoves, EachRequestWithoutEditsAppliesAtOnce) {
    const AdministrationState state = project_scope_state();
    std::vector<AdministrationAction> actions;

    CollaborationViewState view = editing(state, false);
    // Loading another page drops the draft, the review and the notice, and leaves the load itself
    // to the caller as one action.
    request_access_scope_change(view, state, {Request::PageRequest{{PageKind::NextMembers, {}}}},
                                actions);
    EXPECT_FALSE(view.access_edit_draft || view.reviewed_access_change || view.access_notice);
    ASSERT_EQ(actions.size(), 1u);
    // The pointer looks into the vector, so it is used before the clear below.
    const auto* load = std::get_if<AdministrationAction::LoadAdministrationPage>(&actions[0].value);
    ASSERT_TRUE(load);
    EXPECT_EQ(load->request.kind, PageKind::NextMembers);

    actions.clear();
    view = editing(state, false);
    // A different request is parked first, to show that closing also throws away what was waiting.
    view.pending_access_navigation = Request{Request::ClearDraft{}};
    request_access_scope_change(view, state, {Request::CloseAdministration{}}, actions);
    EXPECT_FALSE(view.members_access_window_open);
    EXPECT_FALSE(view.access_edit_draft || view.reviewed_access_change ||
                 view.pending_access_navigation || view.access_notice);

    // Clearing the draft is the narrowest move: it takes the draft and its notice and leaves the
    // review, the parked request and the open window as they were.
    view = editing(state, false);
    view.pending_access_navigation = Request{Request::CloseAdministration{}};
    request_access_scope_change(view, state, {Request::ClearDraft{}}, actions);
    EXPECT_FALSE(view.access_edit_draft || view.access_notice);
    EXPECT_TRUE(view.reviewed_access_change && view.pending_access_navigation);
    EXPECT_TRUE(view.members_access_window_open);

    view = editing(state, false);
    // The selection made while building the view may already have raised the flag, so it is
    // lowered to make the next selection prove that it raises it.
    view.scroll_to_draft_member = false;
    request_access_scope_change(view, state, {Request::SelectMember{kBen}}, actions);
    ASSERT_TRUE(view.access_edit_draft);
    EXPECT_EQ(view.access_edit_draft->member_id, kBen);
    // Ben has no entry on the grants page, so his draft starts from an empty project grant.
    EXPECT_EQ(view.access_edit_draft->baseline, GrantPermissions(ProjectGrant{}));
    EXPECT_TRUE(view.scroll_to_draft_member);
    EXPECT_FALSE(view.access_notice);
    EXPECT_TRUE(view.reviewed_access_change);  // selection leaves the review alone
    // The list was last emptied after the page request, so this also shows that closing and
    // clearing asked for no action.
    EXPECT_TRUE(actions.empty());
}

TEST(AccessEditorMoves, AnEditedDraftParksTheLatestRequestAndTheSameMemberIsIgnored) {
    const AdministrationState state = project_scope_state();
    std::vector<AdministrationAction> actions;
    CollaborationViewState view = editing(state, true);
    // A copy, to compare with after the requests: parking must not touch the operator's edits.
    const AccessEditDraft before = *view.access_edit_draft;

    // Selecting the member being edited neither parks anything nor moves the focus target, so no
    // prompt would interrupt the work.
    request_access_scope_change(view, state, {Request::SelectMember{kAda}}, actions);
    EXPECT_FALSE(view.pending_access_navigation);
    EXPECT_EQ(view.unsaved_prompt_return_focus, 42u);

    // Two requests come in a row while the draft is edited; there is one place to park, and the
    // later one takes it, so the selection of Ben is found there and not the reload.
    request_access_scope_change(view, state, {Request::PageRequest{{PageKind::ReloadScope, {}}}},
                                actions);
    request_access_scope_change(view, state, {Request::SelectMember{kBen}}, actions);
    ASSERT_TRUE(view.pending_access_navigation);
    EXPECT_TRUE(
        std::holds_alternative<Request::SelectMember>(view.pending_access_navigation->value));
    // Parking sets the focus target back from 42, so a target left by an earlier prompt is not
    // reused.
    EXPECT_EQ(view.unsaved_prompt_return_focus, kNoWidget);
    EXPECT_EQ(view.access_edit_draft->edited, before.edited);
    // The notice and the review outlive the parking, as nothing has been applied yet.
    EXPECT_TRUE(view.access_notice && view.reviewed_access_change);
    EXPECT_TRUE(actions.empty());

    // "Discard changes" applies the parked request unconditionally.
    Request parked = std::move(*view.pending_access_navigation);
    // Moving the request out leaves the optional filled with a moved-from value, so it must be
    // emptied by hand, or the prompt would still count as open.
    view.pending_access_navigation.reset();
    // This call skips the guard. The draft is still edited at this point, so going through
    // request_access_scope_change would park the same request again.
    apply_access_scope_change(view, state, std::move(parked), actions);
    EXPECT_EQ(view.access_edit_draft->member_id, kBen);
}

TEST(AccessEditorMoves, AnUnhonouredSelectionChangesNothing) {
    AdministrationState state = project_scope_state();
    // The members page stays at 7, so the two pages no longer describe one revision.
    state.grants_page->revision = 8;
    CollaborationViewState view;
    // A refused selection must leave the notice too, although one that goes through clears it.
    view.access_notice = "kept";
    EXPECT_FALSE(select_access_member(view, state, kAda));
    EXPECT_FALSE(view.access_edit_draft || view.scroll_to_draft_member);
    EXPECT_EQ(view.access_notice, "kept");
}

TEST(AccessEditorMoves, AFailedDraftCheckDropsTheEditorsWorkAndSetsTheNotice) {
    AdministrationState state = project_scope_state();
    CollaborationViewState view = editing(state, true);
    // A parked request and a focus target for the review prompt are added, so that the failure has
    // every piece of the editor's work to drop.
    view.pending_access_navigation = Request{Request::ClearDraft{}};
    view.review_prompt_return_focus = 7;
    // Run once on the unchanged state, so the loss seen after the second call can come only from
    // the new revision.
    check_access_draft(view, state);
    EXPECT_TRUE(view.access_edit_draft);  // still matching: nothing changes

    // The draft was made at revision 7; a higher number on the grants page means that its baseline
    // may be out of date.
    state.grants_page->revision = 9;
    check_access_draft(view, state);
    EXPECT_FALSE(view.access_edit_draft || view.reviewed_access_change ||
                 view.pending_access_navigation);
    EXPECT_EQ(view.review_prompt_return_focus, kNoWidget);
    EXPECT_EQ(view.unsaved_prompt_return_focus, kNoWidget);
    EXPECT_EQ(view.access_notice, std::string(kAccessRevisionChangedNotice.view()));
    // The window stays open, since the notice that explains the loss is shown for it.
    EXPECT_TRUE(view.members_access_window_open);
}

TEST(MemberSelection, NeedsBothPagesOfOneRevisionAndTheMemberOnThePage) {
    struct Case {
        const char* what;
        std::function<void(AdministrationState&)> change;
        // A pointer to one of the constants above, which outlive the table.
        const ResourceId* member;
        bool opens;
    };
    // Each row breaks one condition of a state that would otherwise open a draft. In the last,
    // pop_back removes Ben, the second of two members, and then Ben is asked for; Ada would still
    // be found.
    const Case cases[] = {
        {"both pages at one revision", [](AdministrationState&) {}, &kAda, true},
        {"no scope selected", [](AdministrationState& s) { s.page_scope.reset(); }, &kAda, false},
        {"members page missing", [](AdministrationState& s) { s.members_page.reset(); }, &kAda,
         false},
        {"grants page missing", [](AdministrationState& s) { s.grants_page.reset(); }, &kAda,
         false},
        {"revisions differ", [](AdministrationState& s) { s.grants_page->revision = 8; }, &kAda,
         false},
        {"a page without a revision",
         [](AdministrationState& s) { s.members_page->revision.reset(); }, &kAda, false},
        {"member not on the members page",
         [](AdministrationState& s) { s.members_page->items.pop_back(); }, &kBen, false},
    };
    for (const Case& c : cases) {
        // A fresh state for each row, so one row's damage does not reach the next.
        AdministrationState state = project_scope_state();
        c.change(state);
        const auto draft = member_draft(state, *c.member);
        EXPECT_EQ(draft.has_value(), c.opens) << c.what;
    }

    AdministrationState state = project_scope_state();
    const auto ada = member_draft(state, kAda).value();
    EXPECT_EQ(ada.scope, *state.page_scope);
    EXPECT_EQ(ada.revision, 7u);
    // The baseline is the grant from the page, and the edited copy starts equal to it, so a new
    // draft counts as unedited.
    EXPECT_EQ(ada.baseline, GrantPermissions(ProjectGrant{false, true, false, false}));
    EXPECT_EQ(ada.edited, ada.baseline);
}

TEST(MemberSelection, AMemberWithoutAGrantStartsFromTheScopeKindsDefault) {
    // The organization differs from the rest: its default has the first field on, the one labelled
    // "Active member", and management off.
    const std::pair<AdministrationScope, GrantPermissions> cases[] = {
        {AdministrationScope::organization(kOrg), OrganizationMembership{true, false}},
        {AdministrationScope::project(kOrg, kProject), ProjectGrant{}},
        {AdministrationScope::recording(kOrg, kProject, kRecording), RecordingGrant{}},
        {AdministrationScope::recording_presenters(kOrg, kProject, kRecording), PresenterGrant{}},
    };
    for (const auto& [scope, expected] : cases) {
        AdministrationState state = project_scope_state();
        // The scope alone is swapped; the pages still hold project data. Ben has no grant there,
        // so the form of the baseline can come only from the scope's kind.
        state.page_scope = scope;
        const auto ben = member_draft(state, kBen);
        ASSERT_TRUE(ben) << static_cast<int>(scope.kind);
        EXPECT_EQ(ben->baseline, expected) << static_cast<int>(scope.kind);
        EXPECT_EQ(ben->scope, scope);
    }
}

TEST(AccessDraftChecks, TheFirstFailingCheckGivesItsNotice) {
    struct Case {
        const char* what;
        // Puts state and draft on the organization instead of the project, where the right to
        // manage that organization is checked.
        bool organization_draft;
        std::function<void(AdministrationState&)> change;
        // Empty when the draft may stay.
        std::optional<FixedText> notice;
    };
    // The single faults come first, then pairs that fix the order: the scope is judged before the
    // revision, and the revision before the member's presence. An error ends the draft when it
    // means that access is gone, as AccessDenied and Unavailable do; a timeout says nothing about
    // access and keeps it.
    const Case cases[] = {
        {"still matching", false, [](AdministrationState&) {}, std::nullopt},
        {"no scope", false, [](AdministrationState& s) { s.page_scope.reset(); },
         kAccessScopeChangedNotice},
        {"another scope", false,
         [](AdministrationState& s) {
             s.page_scope = AdministrationScope::recording(kOrg, kProject, kRecording);
         },
         kAccessScopeChangedNotice},
        {"access denied", false,
         [](AdministrationState& s) { s.last_error = ServiceError::of(Kind::AccessDenied); },
         kAccessNoLongerAvailableNotice},
        {"unavailable", false,
         [](AdministrationState& s) { s.last_error = ServiceError::of(Kind::Unavailable); },
         kAccessNoLongerAvailableNotice},
        {"another error keeps the draft", false,
         [](AdministrationState& s) { s.last_error = ServiceError::of(Kind::TimedOut); },
         std::nullopt},
        {"organization no longer managed", true,
         [](AdministrationState& s) { s.organizations_page->items[0].can_manage = false; },
         kAccessNoLongerAvailableNotice},
        {"no organizations page", true,
         [](AdministrationState& s) { s.organizations_page.reset(); },
         kAccessNoLongerAvailableNotice},
        {"managed organization", true, [](AdministrationState&) {}, std::nullopt},
        {"a new revision", false, [](AdministrationState& s) { s.grants_page->revision = 8; },
         kAccessRevisionChangedNotice},
        {"grants page gone: no revision check", false,
         [](AdministrationState& s) { s.grants_page.reset(); }, std::nullopt},
        {"member left the page", false,
         [](AdministrationState& s) { s.members_page->items.erase(s.members_page->items.begin()); },
         kMemberLeftPageNotice},
        {"scope beats a new revision", false,
         [](AdministrationState& s) {
             // Two faults at once: the revision differs as well, but with no scope shown the
             // scope's notice is the one to give.
             s.page_scope.reset();
             s.grants_page->revision = 8;
         },
         kAccessScopeChangedNotice},
        {"a new revision beats a missing member", false,
         [](AdministrationState& s) {
             // Ada is gone and the revision is new; a missing row may simply follow from the new
             // revision, so that is what is said.
             s.grants_page->revision = 8;
             s.members_page->items.clear();
         },
         kAccessRevisionChangedNotice},
    };
    for (const Case& c : cases) {
        AdministrationState state = project_scope_state();
        AccessEditDraft draft = draft_on(kAda, true);
        // State and draft move together, so the scope check still passes and the outcome rests on
        // the organization check.
        if (c.organization_draft) {
            state.page_scope = AdministrationScope::organization(kOrg);
            draft.scope = *state.page_scope;
        }
        // Runs last, so that a row's change is not overwritten by the organization setup above.
        c.change(state);
        EXPECT_EQ(access_draft_failure(draft, state), c.notice) << c.what;
    }
}

TEST(MembersAccessWindow, TitleAndHeadingFollowTheContextAndTheSelectedScope) {
    AdministrationState state = project_scope_state();
    EXPECT_EQ(members_access_window_title(state), "Organization administration");
    // No name is stored with the page scope, so the heading is found by id among the managed
    // projects.
    EXPECT_EQ(members_access_heading(state).text, "Bench");
    EXPECT_TRUE(members_access_heading(state).named);

    state.page_scope = AdministrationScope::organization(kOrg);
    EXPECT_EQ(members_access_heading(state).text, "Acme");
    // An id that is on no page gives the general heading, marked as not being a name.
    state.page_scope = AdministrationScope::organization(ResourceId(32, 'f'));
    EXPECT_EQ(members_access_heading(state).text, "Members & access");
    EXPECT_FALSE(members_access_heading(state).named);
    // A recording's name comes from the recordings page, which is empty in the shared state and is
    // filled here first.
    state.page_scope = AdministrationScope::recording(kOrg, kProject, kRecording);
    state.recordings_page =
        AdministrationPage<ManagedRecording>{7, {{kRecording, "Run 4", false, true}}, {}, {}};
    EXPECT_EQ(members_access_heading(state).text, "Run 4");
    state.page_scope.reset();
    EXPECT_FALSE(members_access_heading(state).named);

    // With a selected scope the title follows its kind and the heading takes the name that came
    // with it. The page scope is empty by now, so neither can come from there.
    state.selected_scope =
        SelectedAdministrationScope{AdministrationScope::project(kOrg, kProject), "Bench"};
    EXPECT_EQ(members_access_window_title(state), "Project settings");
    EXPECT_EQ(members_access_heading(state).text, "Bench");
    // The name given with the selection, "Bench / Run 4", wins over the "Run 4" on the recordings
    // page.
    state.selected_scope = SelectedAdministrationScope{
        AdministrationScope::recording(kOrg, kProject, kRecording), "Bench / Run 4"};
    EXPECT_EQ(members_access_window_title(state), "Recording access");
    EXPECT_EQ(members_access_heading(state).text, "Bench / Run 4");
}

TEST(MembersAccessWindow, GeometryFollowsTheDialogAreaAtItsThresholds) {
    // The samples fit the area less 32 points, held between 80 and 680: 100 would give 68 and is
    // raised to 80, 112 gives exactly 80, 500 gives 468, and 1000 would give 968 and is cut to
    // 680.
    EXPECT_EQ(members_access_window_width(100), 80);
    EXPECT_EQ(members_access_window_width(112), 80);
    EXPECT_EQ(members_access_window_width(500), 468);
    EXPECT_EQ(members_access_window_width(1000), 680);
    // The pairs here and below stand on both sides of an edge: the wider spacing starts at 600
    // itself, and the header stacks below 360 but not at it.
    EXPECT_EQ(members_access_item_spacing_y(599), 6);
    EXPECT_EQ(members_access_item_spacing_y(600), 10);
    EXPECT_TRUE(members_access_header_stacks(359));
    EXPECT_FALSE(members_access_header_stacks(360));
    // Footer: 2 × 10 + 30 + 6 = 56 points, with an 8-point margin.
    EXPECT_EQ(members_access_scroll_height(400, 8, 10, 30), 336);
    EXPECT_EQ(members_access_scroll_height(100, 8, 10, 30), 48);
    EXPECT_EQ(members_access_scroll_height(2000, 8, 10, 30), 620);
    EXPECT_EQ(access_button_row_height(16, 5, 22), 26);
    EXPECT_EQ(access_button_row_height(12, 3, 22), 22);

    EXPECT_EQ(unsaved_access_prompt_width(200), 240);
    EXPECT_EQ(unsaved_access_prompt_width(1200), 420);
    // 500 less 64 gives 436, within the bounds; the 1200 below is held at 600.
    EXPECT_EQ(review_access_prompt_width(500), 436);
    EXPECT_EQ(review_access_prompt_width(1200), 600);
    // The middle sample shows the share taken by the rest of the prompt, 300 − 180 = 120; the
    // other two land on the bounds of 50 and 180.
    EXPECT_EQ(unsaved_access_prompt_body_height(200), 50);
    EXPECT_EQ(unsaved_access_prompt_body_height(300), 120);
    EXPECT_EQ(unsaved_access_prompt_body_height(800), 180);
    // Here the rest takes 170: 400 − 170 = 230, while 200 would leave 30 and is raised to 70, and
    // 800 is cut to 400.
    EXPECT_EQ(review_access_prompt_body_height(200), 70);
    EXPECT_EQ(review_access_prompt_body_height(400), 230);
    EXPECT_EQ(review_access_prompt_body_height(800), 400);
}

TEST(MembersAccessWindow, FlagsRefreshAndFooterFollowPromptsWorkAndTheDraft) {
    CollaborationViewState view;
    AdministrationState state = project_scope_state();
    MembersAccessFlags flags = members_access_flags(view, state);
    EXPECT_TRUE(flags.idle);
    EXPECT_TRUE(access_refresh_enabled(flags, state));
    EXPECT_EQ(access_footer_status(view, flags), AccessFooterStatus::None);

    view.access_edit_draft = draft_on(kAda, true);
    EXPECT_EQ(access_footer_status(view, members_access_flags(view, state)),
              AccessFooterStatus::Unsaved);
    // A parked request is what opens the unsaved prompt, and an open prompt alone ends idleness
    // and blocks the refresh, with no work running.
    view.pending_access_navigation = Request{Request::ClearDraft{}};
    flags = members_access_flags(view, state);
    EXPECT_TRUE(flags.prompt_open);
    EXPECT_FALSE(flags.idle);
    EXPECT_FALSE(access_refresh_enabled(flags, state));

    // The view is emptied so that the earlier draft and prompt cannot be the cause of what
    // follows.
    view = {};
    // A reload that is merely queued already counts as busy.
    state.queued_reload = state.page_scope;
    flags = members_access_flags(view, state);
    EXPECT_TRUE(flags.busy);
    EXPECT_FALSE(access_refresh_enabled(flags, state));
    EXPECT_EQ(access_footer_status(view, flags), AccessFooterStatus::Updating);

    // The queued reload is taken back first, so that the unknown outcome alone must hold back the
    // refresh.
    state.queued_reload.reset();
    state.unknown_outcome_change = SubmittedAccessChange{};
    flags = members_access_flags(view, state);
    EXPECT_FALSE(flags.idle);
    EXPECT_FALSE(access_refresh_enabled(flags, state));
}

TEST(AccessChangeResults, ErrorKindReceiptBusyAndUnknownOutcome) {
    using Retry = AccessChangeResult::Retry;
    using Tone = AccessChangeResult::Tone;
    struct Case {
        const char* what;
        std::optional<ServiceError> error;
        // Three cases in one: no receipt, a receipt for a change that was made, and one for
        // permissions that already matched.
        std::optional<bool> receipt_changed;
        bool busy;
        bool grants_loaded;
        bool unknown_outcome;
        std::optional<std::string> line;
        Tone tone;
        Retry retry;
        bool retry_enabled;
    };
    const ServiceError conflict = ServiceError::of(Kind::Conflict);
    const ServiceError timed_out = ServiceError::of(Kind::TimedOut);
    // An error's line is shown ahead of a receipt and of loading, and its retry is disabled while
    // work runs. "Loading" replaces the receipt only when busy and without grants. An unknown
    // outcome offers RetryChange when idle; while busy it shows RetryAccess, disabled, so the
    // change cannot be sent again over running work.
    const Case cases[] = {
        {"nothing", {}, {}, false, true, false, {}, Tone::Plain, Retry::None, false},
        {"loading without grants",
         {},
         true,
         true,
         false,
         false,
         kLoadingMembersAccessText,
         Tone::Plain,
         Retry::None,
         false},
        {"busy with grants: the receipt",
         {},
         true,
         true,
         true,
         false,
         kAccessUpdatedText,
         Tone::Plain,
         Retry::None,
         false},
        {"changed",
         {},
         true,
         false,
         true,
         false,
         kAccessUpdatedText,
         Tone::Plain,
         Retry::None,
         false},
        {"already matched",
         {},
         false,
         false,
         true,
         false,
         kPermissionsAlreadyMatchedText,
         Tone::Plain,
         Retry::None,
         false},
        {"conflict",
         conflict,
         {},
         false,
         true,
         false,
         kAccessConflictText,
         Tone::Failure,
         Retry::RetryAccess,
         true},
        {"conflict while busy",
         conflict,
         {},
         true,
         false,
         false,
         kAccessConflictText,
         Tone::Failure,
         Retry::RetryAccess,
         false},
        {"another error",
         timed_out,
         {},
         false,
         true,
         false,
         format_service_error(timed_out),
         Tone::Failure,
         Retry::RetryAccess,
         true},
        {"unknown outcome, idle",
         timed_out,
         {},
         false,
         true,
         true,
         format_service_error(timed_out),
         Tone::Failure,
         Retry::RetryChange,
         true},
        {"unknown outcome while busy",
         timed_out,
         {},
         true,
         true,
         true,
         format_service_error(timed_out),
         Tone::Failure,
         Retry::RetryAccess,
         false},
        {"error beats the receipt", timed_out, true, false, true, false,
         format_service_error(timed_out), Tone::Failure, Retry::RetryAccess, true},
    };
    for (const Case& c : cases) {
        AdministrationState state = project_scope_state();
        state.last_error = c.error;
        // The dereference below needs a value, so a row without a receipt leaves last_receipt
        // empty.
        if (c.receipt_changed)
            state.last_receipt = Applied{kAda, 8, *c.receipt_changed};
        // A queued reload stands for running work, as in the flags test above.
        if (c.busy)
            state.queued_reload = state.page_scope;
        if (!c.grants_loaded)
            state.grants_page.reset();
        // An empty change is enough here: what counts is that one is waiting, not what it holds.
        if (c.unknown_outcome)
            state.unknown_outcome_change = SubmittedAccessChange{};
        const AccessChangeResult result = access_change_results(state);
        EXPECT_EQ(result.line, c.line) << c.what;
        EXPECT_EQ(result.tone, c.tone) << c.what;
        EXPECT_EQ(result.retry, c.retry) << c.what;
        EXPECT_EQ(result.retry_enabled, c.retry_enabled) << c.what;
    }
}

// The result block comes into view in the frame a failure is first said: a failure after none,
// another failure, the same failure with its retry now enabled or now "Retry change", or an
// opening that the change held said beside it. The same block frame after frame, a success or
// nothing leaves the scroll where the operator put it.
TEST(AccessChangeResults, AFailureSaidAnewComesIntoView) {
    using Retry = AccessChangeResult::Retry;
    using Tone = AccessChangeResult::Tone;
    // A typed empty value, so that the table's reference members can bind to it by name.
    const std::optional<std::string> none;
    const std::optional<std::string> held =
        "Project settings for Bench did not open while this change\u2019s result is unknown.";
    const AccessChangeResult nothing;
    const AccessChangeResult updated{kAccessUpdatedText, Tone::Plain, Retry::None, false};
    const AccessChangeResult lost{"The request timed out.", Tone::Failure, Retry::RetryChange,
                                  true};
    // The text is the same as in "lost" and "reload_failed"; the three differ only in the retry
    // and whether it is enabled, so a mark made from the text alone could not tell them apart.
    const AccessChangeResult lost_in_flight{"The request timed out.", Tone::Failure,
                                            Retry::RetryAccess, false};
    const AccessChangeResult reload_failed{"The request timed out.", Tone::Failure,
                                           Retry::RetryAccess, true};
    const AccessChangeResult conflict{kAccessConflictText, Tone::Failure, Retry::RetryAccess, true};
    struct Case {
        const char* what;
        // References to the results above, which live as long as the table, so that one result can
        // serve as before in one row and as now in another.
        const AccessChangeResult& before;
        const std::optional<std::string>& held_before;
        const AccessChangeResult& now;
        const std::optional<std::string>& held_now;
        bool comes_into_view;
    };
    // Rows go from one frame to the next. In the last row an opening is held, but the retry is
    // RetryAccess and not RetryChange, so the opening is not said and nothing counts as new.
    const Case cases[] = {
        {"nothing", nothing, none, nothing, none, false},
        {"a success", nothing, none, updated, none, false},
        {"a lost reply after the apply", nothing, none, lost, none, true},
        {"the lost reply a frame later", lost, none, lost, none, false},
        {"a lost reply after the success", updated, none, lost, none, true},
        {"a conflict", nothing, none, conflict, none, true},
        {"another failure", conflict, none, lost, none, true},
        {"the retry back in flight", lost, none, lost_in_flight, none, true},
        {"the same failure once the retry ends", lost_in_flight, none, lost, none, true},
        {"a failed reload ends", lost_in_flight, none, reload_failed, none, true},
        {"a held opening said", lost, none, lost, held, true},
        {"the held opening a frame later", lost, held, lost, held, false},
        {"the failure gone", lost, none, nothing, none, false},
        {"a held opening is said only with Retry change", reload_failed, none, reload_failed, held,
         false},
    };
    for (const Case& c : cases) {
        // The mark is a number that sums up a frame's result block, so comparing two frames needs
        // no copy of the earlier texts.
        const std::uint32_t before = access_result_mark(c.before, c.held_before);
        const std::uint32_t now = access_result_mark(c.now, c.held_now);
        EXPECT_EQ(access_result_comes_into_view(before, now), c.comes_into_view) << c.what;
    }
    // The window's first frame remembers nothing: a failure already held comes into view.
    EXPECT_TRUE(access_result_comes_into_view(0, access_result_mark(lost, none)));
}

TEST(GrantPermissionRows, EachFormInItsOrder) {
    using Rows = std::vector<PermissionRow>;
    // Neighbouring values differ in the forms with more than one permission, so a label tied to
    // the field next to its own would show the wrong state.
    EXPECT_EQ(grant_permission_rows(OrganizationMembership{true, false}),
              (Rows{{"Active member", true}, {"Manage organization", false}}));
    EXPECT_EQ(grant_permission_rows(ProjectGrant{true, false, true, false}),
              (Rows{{"Publish recordings", true},
                    {"View logs", false},
                    {"Download original bytes", true},
                    {"Manage access", false}}));
    EXPECT_EQ(grant_permission_rows(RecordingGrant{true, false}),
              (Rows{{"View logs", true}, {"Download original bytes", false}}));
    EXPECT_EQ(grant_permission_rows(PresenterGrant{true}), (Rows{{"Present", true}}));
}

TEST(AccessChangeSummary, CurrentToProposedWithLoadedMissingAndOtherFormCurrentGrants) {
    AccessChange change;
    change.scope = AdministrationScope::project(kOrg, kProject);
    change.expected_revision = 12;
    change.proposed = ProjectGrant{true, true, false, false};

    // Against the proposal this gives each of the four transitions once: off to on, on to on, off
    // to off and on to off.
    change.current = ProjectGrant{false, true, false, true};
    EXPECT_EQ(access_change_permission_lines(change),
              (std::vector<std::string>{"Publish recordings: Disabled \u2192 Enabled",
                                        "View logs: Enabled \u2192 Enabled",
                                        "Download original bytes: Disabled \u2192 Disabled",
                                        "Manage access: Enabled \u2192 Disabled"}));
    // With no current grant loaded the old side is "Unknown" and not "Disabled", so the reviewer
    // is not told of a state that nobody read.
    change.current.reset();
    EXPECT_EQ(access_change_permission_lines(change)[0],
              "Publish recordings: Unknown \u2192 Enabled");
    // A membership shares no label with a project grant, so not one of the lines has a known old
    // value.
    change.current = OrganizationMembership{true, true};
    for (const std::string& line : access_change_permission_lines(change))
        EXPECT_NE(line.find(": Unknown \u2192 "), std::string::npos) << line;
    // A recording grant shares "View logs" with a project grant by label.
    change.proposed = RecordingGrant{false, false};
    // "View logs" is first in a recording grant but second in a project grant. Matching by
    // position would pick the publish field and say "Disabled" on the left.
    change.current = ProjectGrant{false, true, false, false};
    EXPECT_EQ(access_change_permission_lines(change)[0], "View logs: Enabled \u2192 Disabled");

    // The scope is still the project set at the start; the details follow the scope and not the
    // form of the proposed grant.
    EXPECT_EQ(access_change_scope_details(change),
              (std::vector<std::string>{"Organization ID: " + kOrg, "Project ID: " + kProject,
                                        "Reviewed organization revision: 12"}));
    change.scope = AdministrationScope::organization(kOrg);
    EXPECT_EQ(access_change_scope_details(change),
              (std::vector<std::string>{"Organization ID: " + kOrg,
                                        "Reviewed organization revision: 12"}));
    // Organization, project, recording and revision make the four lines, with the recording third,
    // just before the revision.
    change.scope = AdministrationScope::recording_presenters(kOrg, kProject, kRecording);
    EXPECT_EQ(access_change_scope_details(change).size(), 4u);
    EXPECT_EQ(access_change_scope_details(change)[2], "Recording ID: " + kRecording);
}

}  // namespace
}  // namespace morvel::ui
