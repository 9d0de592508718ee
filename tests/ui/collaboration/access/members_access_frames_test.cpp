// The members and access window in the program's frames against the test service. Alice
// administers an organization with a managed project and a recording; Bob (the teammate) also
// manages it and changes grants through the service's API beside the window; Carol is an
// active member and Dave an inactive one. The window opens with the members and access
// command; the window's lists record their navigation and review actions through the access
// editor's guard and the host's drain, as the tests here do while the frames draw.
#include <gtest/gtest.h>

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/collaboration/administration/access_change.hpp"
#include "app/collaboration/administration/administration_requests.hpp"
#include "app/collaboration/administration/administration_state.hpp"
#include "app/collaboration/collaboration_command.hpp"
#include "ui/collaboration/access/access_editor.hpp"
#include "ui/collaboration/access/access_list_decisions.hpp"
#include "ui/collaboration/access/access_window_steps.hpp"
#include "ui/collaboration/access/member_access_decisions.hpp"
#include "ui/collaboration/access/members_access_decisions.hpp"
#include "ui/collaboration/access/members_access_window.hpp"
#include "ui/collaboration/account/organization_section.hpp"
#include "ui/collaboration/signed_in_window.hpp"
#include "ui/window/dialog_host.hpp"

namespace morvel::testing {
namespace {

namespace cmd = collaboration_command;
using ui::testing::FrameDriver;
using Request = AccessNavigationRequest;
using PageKind = AdministrationPageRequest::Kind;

std::optional<GrantPermissions> loaded_grant(const AppState& app, const std::string& id) {
    if (!app.administration.grants_page)
        return std::nullopt;
    for (const GrantEntry& entry : app.administration.grants_page->items) {
        if (entry.principal_id == id)
            return entry.permissions;
    }
    return std::nullopt;
}

class MembersAccess {
  public:
    explicit MembersAccess(SignedInWindowOptions size = {}) : window_(size) {
        const ServiceSeed seed = window_.seed();
        organization = seed.organization("Acme");
        project = seed.project(organization, "Bench");
        seed.stored_member(organization, window_.teammate(), true, true);
        seed.member(organization, window_.actor("carol"));
        seed.stored_member(organization, window_.actor("dave"), false, false);
        seed.grant(window_.actor("carol"), {{"project_id", project},
                                            {"can_view", true},
                                            {"can_publish", false},
                                            {"can_download", false},
                                            {"can_manage", false}});
        seed.recording(project, "Pump test", "boot: ready\n");
        bob = window_.teammate().principal_id();
        carol = window_.actor("carol").principal_id();
        dave = window_.actor("dave").principal_id();
        signed_in = window_.sign_in_with_static_token();
    }

    FrameDriver& driver() { return window_.driver(); }
    AppState& app() { return window_.app(); }
    CollaborationViewState& view() { return app().collaboration_view; }
    SignedInWindow& window() { return window_; }
    bool shows(std::string_view text) const { return window_.shows(text); }

    bool open() { return open_access_window(window_); }
    bool navigate(Request request) { return navigate_access_window(window_, std::move(request)); }
    // Signed in, the window open and the project's grants loaded.
    bool ready() { return signed_in && open() && open_project(); }

    bool open_project() {
        return navigate({Request::PageRequest{{PageKind::OpenProjectGrants, project}}}) &&
               app().administration.grants_page.has_value();
    }

    // Carol's draft with "Publish recordings" ticked.
    bool edit_carol() {
        if (!navigate({Request::SelectMember{carol}}) || !view().access_edit_draft)
            return false;
        std::get<ProjectGrant>(view().access_edit_draft->edited).can_publish = true;
        driver().frame();
        return true;
    }

    // "Review change…" on the draft as the member detail records it.
    void review_draft() {
        driver().frame([](AppState& a) {
            const AccessEditDraft& draft = *a.collaboration_view.access_edit_draft;
            ui::drain_administration_actions(
                a, {{AdministrationAction::ReviewAccessChange{draft.member_id, draft.edited}}});
        });
        driver().frames(4);  // the prompt takes its size from the frames before
    }

    // Bob gives Dave view access through the API: the organization's revision moves on.
    void teammate_gives_dave_view_access() {
        const Teammate& bob = window_.teammate();
        const nlohmann::json grants = bob.expect("GET", "projects/" + project + "/grants");
        const std::uint64_t revision = std::stoull(grants.at("revision").get<std::string>());
        bob.expect("PUT", "projects/" + project + "/grants/" + dave,
                   access_change_body(ProjectGrant{false, true, false, false},
                                      new_resource_id().value(), revision));
    }

    // The scope read again without passing the guard, as the pump does after a change made
    // elsewhere (the Account & Team window's project access).
    bool read_scope_again() {
        driver().frame([&](AppState& a) {
            a.administration.queued_reload = AdministrationScope::project(organization, project);
        });
        return settle();
    }

    bool settle() { return settle_access_window(window_); }

    std::string organization, project, bob, carol, dave;
    bool signed_in = false;

  private:
    SignedInWindow window_;
};

TEST(MembersAccessFrames, EscapeWithAnEditedDraftAsksAndTheAnswerKeepsOrAppliesTheMove) {
    MembersAccess window;
    ASSERT_TRUE(window.signed_in);
    ASSERT_TRUE(window.open());
    window.driver().frame();
    EXPECT_TRUE(window.shows("Organization administration"));
    ASSERT_TRUE(window.open_project());
    ASSERT_TRUE(window.edit_carol());
    EXPECT_TRUE(window.shows("Unsaved changes"));

    // Escape in the window (Close took focus when it opened) asks first.
    window.driver().press_key(ImGuiKey_Escape);
    window.driver().frame();
    ASSERT_TRUE(window.view().pending_access_navigation);
    EXPECT_TRUE(window.shows("Discard your unsaved permission changes?"));
    window.driver().screenshot("collab_unsaved_access_changes");
    // The two answers share one row, top and bottom.
    const auto keep = window.driver().find("Keep editing");
    const auto discard = window.driver().find("Discard changes");
    ASSERT_TRUE(keep && discard);
    EXPECT_FLOAT_EQ(keep->min.y, discard->min.y);
    EXPECT_FLOAT_EQ(keep->max.y, discard->max.y);

    ASSERT_TRUE(window.driver().click("Keep editing"));
    window.driver().frame();
    EXPECT_FALSE(window.view().pending_access_navigation);
    ASSERT_TRUE(window.view().access_edit_draft);
    EXPECT_TRUE(std::get<ProjectGrant>(window.view().access_edit_draft->edited).can_publish);
    EXPECT_EQ(window.app().administration.page_scope,
              AdministrationScope::project(window.organization, window.project));
    EXPECT_TRUE(window.view().members_access_window_open);
    EXPECT_FALSE(window.shows("Discard your unsaved permission changes?"));

    // Another scope with the edited draft: parked, then discarding loads it.
    ASSERT_TRUE(
        window.navigate({Request::PageRequest{{PageKind::OpenOrganization, window.organization}}}));
    ASSERT_TRUE(window.view().pending_access_navigation);
    EXPECT_EQ(window.app().administration.page_scope->kind,
              AdministrationScope::Kind::ProjectGrants);
    ASSERT_TRUE(window.driver().click("Discard changes"));
    ASSERT_TRUE(window.settle());
    EXPECT_FALSE(window.view().access_edit_draft || window.view().pending_access_navigation);
    EXPECT_EQ(window.app().administration.page_scope,
              AdministrationScope::organization(window.organization));
    EXPECT_TRUE(window.shows("Acme"));

    // Without a draft, Escape closes at once.
    window.driver().press_key(ImGuiKey_Escape);
    window.driver().frame();
    EXPECT_FALSE(window.view().members_access_window_open);
    EXPECT_FALSE(window.shows("Organization administration"));
}

TEST(MembersAccessFrames, AReviewedChangeIsAppliedAndTheServiceHoldsTheNewGrant) {
    MembersAccess window;
    ASSERT_TRUE(window.ready());
    ASSERT_TRUE(window.edit_carol());
    window.review_draft();
    ASSERT_TRUE(window.view().reviewed_access_change);
    EXPECT_TRUE(window.shows("Review access change"));
    EXPECT_TRUE(window.shows("Publish recordings: Disabled \u2192 Enabled"));
    EXPECT_TRUE(window.shows("View logs: Enabled \u2192 Enabled"));
    EXPECT_TRUE(window.shows("Member: carol@example.test"));
    window.driver().screenshot("collab_review_access_change");

    ASSERT_TRUE(window.driver().click("Apply change"));
    EXPECT_FALSE(window.view().reviewed_access_change);
    EXPECT_FALSE(window.view().access_edit_draft);
    ASSERT_TRUE(window.settle());
    ASSERT_TRUE(window.app().administration.last_receipt)
        << format_service_error(window.app().administration.last_error.value_or(ServiceError{}));
    EXPECT_TRUE(window.shows("Access updated"));
    EXPECT_EQ(loaded_grant(window.app(), window.carol),
              GrantPermissions(ProjectGrant{true, true, false, false}));
    window.driver().screenshot("collab_members_access_window");

    const nlohmann::json held =
        window.window().operator_actor().expect("GET", "projects/" + window.project + "/grants");
    bool found = false;
    for (const nlohmann::json& grant : held.at("grants")) {
        if (grant.at("principal_id") == window.carol) {
            found = true;
            EXPECT_EQ(grant.at("can_publish"), true);
            EXPECT_EQ(grant.at("can_view"), true);
        }
    }
    EXPECT_TRUE(found);
}

TEST(MembersAccessFrames, AMemberCardEditsReviewsAndAppliesThroughItsOwnControls) {
    MembersAccess window;
    ASSERT_TRUE(window.ready());
    EXPECT_TRUE(window.shows("4 members"));
    EXPECT_TRUE(window.shows("carol@example.test"));
    EXPECT_TRUE(window.shows("You"));
    EXPECT_TRUE(window.shows("Grant not loaded"));

    // The first card's toggle opens the editor on that member's grant (the page keeps the
    // service's order, so the member is whoever comes first).
    ASSERT_TRUE(window.driver().click("Edit access###access_edit_toggle"));
    window.driver().frames(4);  // the card grows with the editor
    ASSERT_TRUE(window.view().access_edit_draft);
    const std::string member = window.view().access_edit_draft->member_id;
    const ProjectGrant baseline = std::get<ProjectGrant>(window.view().access_edit_draft->baseline);
    EXPECT_TRUE(window.shows("Project grants"));
    EXPECT_TRUE(window.shows("Project View and Download apply to unrestricted recordings only."));
    EXPECT_TRUE(window.shows("Done editing"));

    // Download without View is invalid: the red rule, and no review.
    if (!baseline.can_download) {
        ASSERT_TRUE(window.driver().click("Download original bytes"));
    }
    if (baseline.can_view) {
        ASSERT_TRUE(window.driver().click("View logs"));
    }
    EXPECT_TRUE(window.shows(ui::kInvalidGrantText));
    ASSERT_TRUE(window.driver().click("Review change\u2026"));
    window.driver().frames(2);
    EXPECT_FALSE(window.view().reviewed_access_change);
    ASSERT_TRUE(window.driver().click("Discard draft"));
    window.driver().frame();
    EXPECT_EQ(window.view().access_edit_draft->edited, window.view().access_edit_draft->baseline);
    EXPECT_FALSE(window.shows(ui::kInvalidGrantText));

    ASSERT_TRUE(window.driver().click("Publish recordings"));
    EXPECT_TRUE(window.shows("Unsaved changes"));
    window.driver().screenshot("collab_member_access_editor");
    ASSERT_TRUE(window.driver().click("Review change\u2026"));
    window.driver().frames(4);  // the prompt takes its size from the frames before
    ASSERT_TRUE(window.view().reviewed_access_change);
    ASSERT_TRUE(window.driver().click("Apply change"));
    ASSERT_TRUE(window.settle());
    EXPECT_TRUE(window.shows("Access updated"));
    EXPECT_FALSE(window.view().access_edit_draft);
    ProjectGrant expected = baseline;
    expected.can_publish = !baseline.can_publish;
    EXPECT_EQ(loaded_grant(window.app(), member), GrantPermissions(expected));
    EXPECT_EQ(window.shows(ui::grant_summary(GrantPermissions(expected))), true);
}

TEST(MembersAccessFrames, ATeammatesChangeDropsTheOpenDraftWithTheRevisionNotice) {
    MembersAccess window;
    ASSERT_TRUE(window.ready());
    ASSERT_TRUE(window.edit_carol());

    window.teammate_gives_dave_view_access();
    ASSERT_TRUE(window.read_scope_again());
    EXPECT_FALSE(window.view().access_edit_draft);
    EXPECT_EQ(window.view().access_notice, std::string(ui::kAccessRevisionChangedNotice.view()));
    EXPECT_TRUE(window.shows("Access changed since this draft was opened."));
    EXPECT_FALSE(window.shows("Unsaved changes"));
}

TEST(MembersAccessFrames, AReviewNoLongerCurrentIsDroppedAndNeverSubmitted) {
    MembersAccess window;
    ASSERT_TRUE(window.ready());
    ASSERT_TRUE(window.edit_carol());
    window.review_draft();
    ASSERT_TRUE(window.shows("Review access change"));

    // Read again under a new sign-in snapshot, at the same revision: the draft still matches,
    // the review no longer does.
    ASSERT_TRUE(window.read_scope_again());
    EXPECT_FALSE(window.view().reviewed_access_change);
    EXPECT_EQ(window.view().access_notice, std::string(ui::kReviewNoLongerCurrentNotice.view()));
    EXPECT_TRUE(window.shows("This review is no longer current."));
    EXPECT_FALSE(window.shows("Review access change"));
    ASSERT_TRUE(window.view().access_edit_draft);
    const nlohmann::json sent =
        window.window().service().control("GET", "administration/mutation-ids").body;
    EXPECT_TRUE(sent.at("mutation_ids").empty());
}

TEST(MembersAccessFrames, ARefusedReviewShowsItsReasonInTheWindowAndLeavesTheDraft) {
    MembersAccess window;
    ASSERT_TRUE(window.ready());
    ASSERT_TRUE(window.edit_carol());
    const AccessEditDraft before = *window.view().access_edit_draft;

    // Download without View: a review the member detail itself would not offer.
    window.driver().frame([&](AppState& a) {
        ui::drain_administration_actions(
            a, {{AdministrationAction::ReviewAccessChange{
                   window.carol, ProjectGrant{false, false, true, false}}}});
    });
    window.driver().frames(2);
    EXPECT_FALSE(window.view().reviewed_access_change);
    ASSERT_TRUE(window.view().refusal_line);
    EXPECT_EQ(window.view().refusal_line->window, CollaborationWindow::MembersAccess);
    EXPECT_TRUE(window.shows(kAccessChangeRuleText.view()));
    ASSERT_TRUE(window.view().access_edit_draft);
    EXPECT_EQ(window.view().access_edit_draft->edited, before.edited);
    EXPECT_FALSE(window.shows("Review access change"));

    // The window's next action ends the line.
    window.driver().frame([&](AppState& a) {
        ui::drain_administration_actions(
            a, {{AdministrationAction::ReviewAccessChange{window.carol, before.edited}}});
    });
    window.driver().frames(2);
    EXPECT_FALSE(window.shows(kAccessChangeRuleText.view()));
    EXPECT_TRUE(window.view().reviewed_access_change);
}

TEST(MembersAccessFrames, AConflictHasItsOwnSentenceAndALostReplyIsRetriedForItsReceipt) {
    MembersAccess window;
    ASSERT_TRUE(window.ready());

    window.window().seed().fault(
        {{"kind", "reply"}, {"method", "PUT"}, {"count", 1}, {"status", 409}, {"body", "{}"}});
    ASSERT_TRUE(window.edit_carol());
    window.review_draft();
    ASSERT_TRUE(window.driver().click("Apply change"));
    ASSERT_TRUE(window.settle());
    EXPECT_TRUE(window.shows(ui::kAccessConflictText));
    EXPECT_TRUE(window.driver().find(ui::kRetryAccessText));
    EXPECT_FALSE(window.shows(ui::kResultUnknownText));

    // "Retry access" reads the scope again; then a submission whose reply is lost.
    ASSERT_TRUE(window.driver().click(ui::kRetryAccessText));
    ASSERT_TRUE(window.settle());
    ASSERT_TRUE(window.app().administration.grants_page);
    // The client sends again once over a fresh connection when a reused one closes unread.
    window.window().seed().fault({{"kind", "drop"}, {"method", "PUT"}, {"count", 2}});
    ASSERT_TRUE(window.edit_carol());
    window.review_draft();
    ASSERT_TRUE(window.driver().click("Apply change"));
    ASSERT_TRUE(window.settle());
    ASSERT_TRUE(window.app().administration.unknown_outcome_change)
        << format_service_error(window.app().administration.last_error.value_or(ServiceError{}));
    EXPECT_TRUE(window.shows(ui::kResultUnknownText));
    EXPECT_FALSE(window.driver().find(ui::kRetryAccessText));

    window.window().seed().clear_faults();
    ASSERT_TRUE(window.driver().click(ui::kRetryChangeText));
    ASSERT_TRUE(window.settle());
    EXPECT_FALSE(window.app().administration.unknown_outcome_change);
    EXPECT_TRUE(window.shows("Access updated"));
    EXPECT_EQ(loaded_grant(window.app(), window.carol),
              GrantPermissions(ProjectGrant{true, true, false, false}));
}

TEST(MembersAccessFrames, SigningOutClosesTheWindowAndDropsTheDraftWithoutAPrompt) {
    MembersAccess window;
    ASSERT_TRUE(window.ready());
    ASSERT_TRUE(window.edit_carol());
    window.driver().frame(
        [](AppState& a) { a.frame.collaboration_commands.push_back(cmd::SignOut{}); });
    window.driver().frames(2);
    EXPECT_FALSE(window.view().members_access_window_open);
    EXPECT_FALSE(window.view().access_edit_draft || window.view().pending_access_navigation);
    EXPECT_FALSE(window.shows("Unsaved access changes"));
    EXPECT_FALSE(window.shows("Organization administration"));
}

TEST(MembersAccessFrames, TheExitWindowOnTopHidesTheWindowAndKeepsItsDraftUntilItCloses) {
    MembersAccess window;
    ASSERT_TRUE(window.ready());
    ASSERT_TRUE(window.edit_carol());
    ASSERT_FALSE(window.app().monitor_set.monitors.empty());

    // The first monitor is asked to close with history that was never saved.
    window.driver().frame([](AppState& a) {
        MonitorSession& monitor = a.monitor_set.monitors.front();
        monitor.close_state = MonitorAwaitingDiscard{};
        a.monitor_set.close_requests.push_back({monitor.id, 1});
    });
    window.driver().frames(2);
    EXPECT_TRUE(window.shows("has not been saved"));
    EXPECT_FALSE(window.shows("Organization administration"));
    EXPECT_TRUE(window.view().members_access_window_open);
    ASSERT_TRUE(window.view().access_edit_draft);

    // Escape keeps the monitor open; the exit window goes and the access window is back.
    window.driver().press_key(ImGuiKey_Escape);
    window.driver().frames(2);
    EXPECT_FALSE(window.shows("has not been saved"));
    EXPECT_TRUE(window.shows("Organization administration"));
    ASSERT_TRUE(window.view().access_edit_draft);
    EXPECT_TRUE(std::get<ProjectGrant>(window.view().access_edit_draft->edited).can_publish);
    EXPECT_FALSE(window.view().pending_access_navigation);
}

// "Scope details" and "Member details" start closed in every review, whatever the last one
// left open.
TEST(MembersAccessFrames, EachReviewStartsWithItsDetailsClosed) {
    MembersAccess window;
    ASSERT_TRUE(window.ready());
    ASSERT_TRUE(window.edit_carol());
    const std::string organization_line = "Organization ID: " + window.organization;
    for (int review = 0; review < 2; ++review) {
        SCOPED_TRACE(review);
        window.review_draft();
        ASSERT_TRUE(window.shows("Review access change"));
        EXPECT_FALSE(window.shows(organization_line));
        ASSERT_TRUE(window.driver().click("Scope details"));
        window.driver().frames(2);
        EXPECT_TRUE(window.shows(organization_line));
        ASSERT_TRUE(window.driver().click("Back"));
        window.driver().frames(2);
        EXPECT_FALSE(window.shows("Review access change"));
    }
}

// Where the window stands in the frame, with the dialog area it is placed in.
struct Placement {
    ImVec2 min;
    ImVec2 max;
    ScreenRect area;
};

Placement placement(MembersAccess& window) {
    Placement placed;
    window.driver().frame([&](AppState&) {
        placed.area = ui::dialog_rect_in_host_area();
        for (ImGuiWindow* w : ImGui::GetCurrentContext()->Windows) {
            if (std::string_view(w->Name).ends_with(ui::kMembersAccessWindowId) && w->Active) {
                placed.min = w->Pos;
                placed.max = ImVec2(w->Pos.x + w->Size.x, w->Pos.y + w->Size.y);
            }
        }
    });
    return placed;
}

// The window opens centred on the dialog area every time, and stays inside the area when the
// main window shrinks.
TEST(MembersAccessFrames, TheWindowOpensCentredEachTimeAndStaysInsideTheDialogArea) {
    MembersAccess window(SignedInWindowOptions{1200, 900});
    ASSERT_TRUE(window.ready());
    for (int opening = 0; opening < 3; ++opening) {
        SCOPED_TRACE(opening);
        const Placement p = placement(window);
        EXPECT_NEAR((p.min.x + p.max.x) / 2.0f, (p.area.min_x + p.area.max_x) / 2.0f, 1.0f);
        EXPECT_NEAR((p.min.y + p.max.y) / 2.0f, (p.area.min_y + p.area.max_y) / 2.0f, 1.0f);
        ASSERT_TRUE(window.driver().click(ui::kCloseAccessText));
        window.driver().frames(2);
        ASSERT_FALSE(window.view().members_access_window_open);
        ASSERT_TRUE(window.open());
    }
    window.driver().resize(900, 520);
    window.driver().frames(4);
    const Placement p = placement(window);
    EXPECT_GE(p.min.x, p.area.min_x - 0.5f);
    EXPECT_GE(p.min.y, p.area.min_y - 0.5f);
    EXPECT_LE(p.max.x, p.area.max_x + 0.5f);
    EXPECT_LE(p.max.y, p.area.max_y + 0.5f);
    ASSERT_TRUE(window.driver().find(ui::kCloseAccessText));
    EXPECT_LE(window.driver().find(ui::kCloseAccessText)->max.y, p.area.max_y);
    window.driver().screenshot("collab_members_access_after_resize");
}

// The projects view, beside which the left panel lists "Members & access".
void show_projects(FrameDriver& driver) {
    driver.frame([](AppState& a) { a.frame.actions.push_back(session_action::OpenProjects{}); });
    driver.frames(2);
}

// A hold on the next request of `method` to `path`.
nlohmann::json held(const std::string& method, const std::string& path) {
    return {{"method", method}, {"path", path}, {"count", 1}, {"kind", "pass"}, {"hold", true}};
}

// "Members & access" from the left rail acts the same whenever it is used while the team data
// is being read: the window opens onto that reading and fills once it is in. While other
// administration work runs (a team request), the opening is refused under the entry, and that
// line goes as soon as the work has ended.
TEST(MembersAccessFrames, TheRailEntryOpensOntoARunningReadAndItsRefusalEndsWithTheWork) {
    MembersAccess window(SignedInWindowOptions{1200, 900});
    ASSERT_TRUE(window.signed_in);
    FrameDriver& driver = window.driver();
    const CollaborationService& service = window.window().service();
    show_projects(driver);

    service.add_fault(held("GET", "/v1/organizations"));
    driver.frame([](AppState& a) {
        a.frame.collaboration_commands.push_back(cmd::RefreshAdministration{});
    });
    ASSERT_TRUE(service.wait_for_held_requests());
    ASSERT_TRUE(administration_busy(window.app().administration));
    ASSERT_TRUE(driver.click("Members & access"));
    driver.frames(3);  // the window takes its size from the frames before
    EXPECT_TRUE(window.view().members_access_window_open);
    EXPECT_TRUE(window.shows(ui::kLoadingMembersAccessText)) << driver.text();
    service.clear_faults();
    ASSERT_TRUE(window.settle());
    EXPECT_TRUE(window.shows("Acme")) << driver.text();
    ASSERT_TRUE(driver.click(ui::kCloseAccessText));
    driver.frame();
    ASSERT_FALSE(window.view().members_access_window_open);

    // A team request runs: refused, said under the entry until the request has ended.
    service.add_fault(held("POST", "/v1/organizations"));
    driver.frame([](AppState& a) {
        a.frame.collaboration_commands.push_back(
            cmd::TeamAction{cmd::CreateOrganization{"Globex"}});
    });
    ASSERT_TRUE(service.wait_for_held_requests());
    ASSERT_TRUE(driver.click("Members & access"));
    driver.frame();
    const std::string refusal =
        format_service_error(ServiceError::of(ServiceError::Kind::StillFinishing));
    EXPECT_FALSE(window.view().members_access_window_open);
    EXPECT_TRUE(window.shows(refusal)) << driver.text();
    window.driver().screenshot("collab_rail_members_access_refused");
    service.clear_faults();
    ASSERT_TRUE(window.settle());
    driver.frames(2);
    EXPECT_FALSE(window.view().members_access_window_open);
    EXPECT_FALSE(window.shows(refusal)) << driver.text();
    // Nor does the account area go on saying it: the projects list and the Account card.
    EXPECT_FALSE(window.view().account_message);
    driver.frames(3);
    EXPECT_FALSE(window.shows(refusal)) << driver.text();

    ASSERT_TRUE(driver.click("Members & access"));
    ASSERT_TRUE(window.settle());
    EXPECT_TRUE(window.view().members_access_window_open);
}

// "Refresh teams" meets a read of the organizations that times out while the members and
// access window, opened from the rail meanwhile, waits on it. "Retry access" reads the
// organizations again and then the membership scope the team card had open: the window shows
// the organization's members instead of saying that nothing there can be managed. Back in
// Account & Team, the Organization card shows the organizations.
TEST(MembersAccessFrames, AfterATimedOutRefreshRetryAccessReadsTheOrganizationsAndTheScope) {
    MembersAccess window(SignedInWindowOptions{1200, 900});
    ASSERT_TRUE(window.signed_in);
    FrameDriver& driver = window.driver();
    const CollaborationService& service = window.window().service();
    const auto open_account_team = [&] {
        driver.frame([](AppState& a) {
            a.frame.collaboration_commands.push_back(cmd::OpenProfileAccount{});
        });
    };
    const auto organizations_read = [&] {
        const nlohmann::json log = service.request_log();
        return std::any_of(log.begin(), log.end(), [](const nlohmann::json& r) {
            const std::string target = r.value("target", std::string());
            return r.value("method", std::string()) == "GET" &&
                   (target == "/v1/organizations" || target.rfind("/v1/organizations?", 0) == 0);
        });
    };
    open_account_team();
    ASSERT_TRUE(window.window().run_frames_until([](const AppState& a) {
        return a.administration.organizations_page && a.administration.members_page &&
               !administration_busy(a.administration);
    }));
    driver.frames(2);

    service.add_fault(held("GET", "/v1/organizations"));
    ASSERT_TRUE(driver.click("Refresh teams"));
    ASSERT_TRUE(service.wait_for_held_requests());
    show_projects(driver);
    ASSERT_TRUE(driver.click("Members & access"));
    // The client gives up waiting for the held reply.
    ASSERT_TRUE(window.window().run_frames_until(
        [](const AppState& a) { return a.administration.last_error.has_value(); },
        std::chrono::seconds(60)));
    driver.frames(2);
    ASSERT_TRUE(window.view().members_access_window_open);
    EXPECT_TRUE(window.shows(format_service_error(ServiceError::of(ServiceError::Kind::TimedOut))))
        << driver.text();
    service.clear_faults();
    service.clear_request_log();
    ASSERT_TRUE(driver.click(ui::kRetryAccessText));
    ASSERT_TRUE(window.settle());
    driver.frames(2);
    EXPECT_TRUE(organizations_read()) << service.request_log().dump();
    EXPECT_FALSE(window.shows(ui::kChooseManagedProjectText)) << driver.text();
    EXPECT_TRUE(window.shows("Acme")) << driver.text();
    EXPECT_TRUE(window.app().administration.organizations_page &&
                window.app().administration.members_page);
    ASSERT_TRUE(driver.click(ui::kCloseAccessText));
    driver.frame();
    ASSERT_FALSE(window.view().members_access_window_open);

    open_account_team();
    driver.frames(3);
    EXPECT_TRUE(window.shows("Acme")) << driver.text();
    EXPECT_FALSE(window.shows("Loading organizations\u2026"));
}

// The same timed-out read of the organizations, the window closed: its failure is the
// administration's, said by the members and access window and the Organization card, and
// never above the projects list, before or after the browser's own "Refresh".
TEST(MembersAccessFrames, AnAdministrationTimeoutIsNotSaidAboveTheProjectsList) {
    MembersAccess window(SignedInWindowOptions{1200, 900});
    ASSERT_TRUE(window.signed_in);
    FrameDriver& driver = window.driver();
    const CollaborationService& service = window.window().service();
    const std::string timed_out =
        format_service_error(ServiceError::of(ServiceError::Kind::TimedOut));
    driver.frame(
        [](AppState& a) { a.frame.collaboration_commands.push_back(cmd::OpenProfileAccount{}); });
    ASSERT_TRUE(window.window().run_frames_until([](const AppState& a) {
        return a.administration.organizations_page && !administration_busy(a.administration);
    }));
    driver.frames(2);

    service.add_fault(held("GET", "/v1/organizations"));
    ASSERT_TRUE(driver.click("Refresh teams"));
    ASSERT_TRUE(service.wait_for_held_requests());
    show_projects(driver);
    ASSERT_TRUE(driver.click("Members & access"));
    ASSERT_TRUE(window.window().run_frames_until(
        [](const AppState& a) { return a.administration.last_error.has_value(); },
        std::chrono::seconds(60)));
    service.clear_faults();
    driver.frames(2);
    EXPECT_TRUE(window.shows(timed_out)) << driver.text();
    ASSERT_TRUE(driver.click(ui::kCloseAccessText));
    driver.frames(2);
    ASSERT_FALSE(window.view().members_access_window_open);
    EXPECT_FALSE(window.shows(timed_out)) << driver.text();

    // The browser's "Refresh" reads the projects again; the line does not come back.
    ASSERT_TRUE(driver.click("Refresh"));
    ASSERT_TRUE(window.window().run_frames_until([](const AppState& a) {
        return !a.collaboration_reads.pending_read &&
               !a.collaboration_reads.loaded_projects.empty();
    }));
    driver.frames(2);
    EXPECT_TRUE(driver.find("Open project Bench")) << driver.text();
    EXPECT_FALSE(window.shows(timed_out)) << driver.text();
    driver.screenshot("collab_projects_after_administration_timeout");

    // The Organization card, where the organizations are shown, says it with "Reload teams".
    driver.frame(
        [](AppState& a) { a.frame.collaboration_commands.push_back(cmd::OpenProfileAccount{}); });
    driver.frames(3);
    EXPECT_TRUE(window.shows(timed_out)) << driver.text();
    EXPECT_TRUE(window.shows("Reload teams")) << driver.text();
}

// Carol's organization membership with "Manage organization" ticked, reviewed and applied
// while the service cuts the reply short: the change waits for its receipt check.
bool change_carol_with_the_reply_cut_short(MembersAccess& window) {
    const Request organization{
        Request::PageRequest{{PageKind::OpenOrganization, window.organization}}};
    if (!window.navigate(organization) || !window.navigate({Request::SelectMember{window.carol}}) ||
        !window.view().access_edit_draft)
        return false;
    std::get<OrganizationMembership>(window.view().access_edit_draft->edited).can_manage = true;
    window.driver().frame();
    window.review_draft();
    window.window().seed().fault({{"kind", "truncate"},
                                  {"method", "PUT"},
                                  {"path", "/v1/organizations/*/members/*"},
                                  {"count", 1}});
    return window.driver().click("Apply change") && window.settle() &&
           window.app().administration.unknown_outcome_change.has_value();
}

// A change whose reply was cut short waits for its receipt check: every screen outside the
// window that opens the administration anew (the rail's "Members & access", the projects
// browser's "Project settings" and a recording's "Access") leaves the window on it with its
// "Retry change", saying which opening of another scope did not open, and so do the window's
// own moves and closing it. Account & Team keeps its team cards and leads to the change. Once
// "Retry change" has its receipt, an opening goes on, asking first while a draft holds edits.
TEST(MembersAccessFrames, AChangeAwaitingItsReceiptHoldsEveryOpeningFromOutsideTheWindow) {
    MembersAccess window(SignedInWindowOptions{1200, 900});
    ASSERT_TRUE(window.signed_in);
    ASSERT_TRUE(window.open());
    FrameDriver& driver = window.driver();
    show_projects(driver);
    ASSERT_TRUE(change_carol_with_the_reply_cut_short(window))
        << format_service_error(window.app().administration.last_error.value_or(ServiceError{}));
    window.window().seed().clear_faults();
    const AdministrationScope organization = AdministrationScope::organization(window.organization);
    const auto still_on_the_change = [&] {
        driver.frames(2);
        EXPECT_TRUE(window.view().members_access_window_open);
        EXPECT_FALSE(window.view().pending_access_navigation);
        EXPECT_TRUE(window.app().administration.unknown_outcome_change);
        EXPECT_EQ(window.app().administration.page_scope, organization);
        EXPECT_TRUE(window.shows(ui::kResultUnknownText)) << driver.text();
        EXPECT_TRUE(driver.find(ui::kRetryChangeText));
    };
    still_on_the_change();
    driver.screenshot("collab_access_change_awaiting_receipt");

    // Each opening of another scope says in the window that it did not open, and why.
    const struct {
        const char* entry;
        std::function<void()> use;
        const char* held;
    } openings[] = {
        {"the rail's Members & access", [&] { ASSERT_TRUE(driver.click("Members & access")); },
         nullptr},
        {"the browser's Project settings",
         [&] {
             driver.frame([&](AppState& a) {
                 a.frame.collaboration_commands.push_back(
                     cmd::OpenProjectAdministration{window.project, "Bench", window.organization});
             });
         },
         "Project settings for Bench did not open while this change\u2019s result is unknown."},
        {"a recording's Access",
         [&] {
             driver.frame([&](AppState& a) {
                 Recording shown;
                 shown.id = "0123456789abcdef0123456789abcdef";
                 shown.organization_id = window.organization;
                 shown.project_id = window.project;
                 shown.title = "Pump test";
                 a.frame.collaboration_commands.push_back(cmd::OpenRecordingAdministration{shown});
             });
         },
         "Recording access for Pump test did not open while this change\u2019s result is "
         "unknown."},
    };
    for (const auto& opening : openings) {
        SCOPED_TRACE(opening.entry);
        opening.use();
        still_on_the_change();
        if (opening.held)
            EXPECT_TRUE(window.shows(opening.held)) << driver.text();
        else
            EXPECT_FALSE(window.shows("did not open")) << driver.text();
    }
    driver.screenshot("collab_access_change_held_opening");

    // The window's own moves: another scope is held as well; closing keeps the change, and the
    // next opening shows it again.
    ASSERT_TRUE(
        window.navigate({Request::PageRequest{{PageKind::OpenProjectGrants, window.project}}}));
    still_on_the_change();
    ASSERT_TRUE(driver.click(ui::kCloseAccessText));
    driver.frame();
    ASSERT_FALSE(window.view().members_access_window_open);
    // Account & Team neither takes the change's failure for the teams' (with "Reload teams",
    // which would read the teams anew over the change) nor reads anything anew: it says why its
    // controls wait, keeps the team cards, and leads to the change.
    driver.frame(
        [](AppState& a) { a.frame.collaboration_commands.push_back(cmd::OpenProfileAccount{}); });
    driver.frames(3);
    EXPECT_TRUE(window.shows(ui::kResultUnknownText)) << driver.text();
    EXPECT_FALSE(driver.find("Reload teams")) << driver.text();
    EXPECT_TRUE(window.shows("Members of Acme")) << driver.text();
    EXPECT_TRUE(window.shows("Your invitations")) << driver.text();
    if (driver.find("Refresh teams"))
        driver.click("Refresh teams");
    driver.frames(3);
    EXPECT_TRUE(window.app().administration.unknown_outcome_change);
    EXPECT_FALSE(administration_busy(window.app().administration));
    driver.screenshot("collab_account_team_change_awaiting_receipt");
    ASSERT_TRUE(driver.click(ui::kOpenChangeText)) << driver.text();
    still_on_the_change();
    EXPECT_FALSE(window.shows("did not open")) << driver.text();
    show_projects(driver);
    ASSERT_TRUE(driver.click("Members & access"));
    still_on_the_change();

    // The receipt is in: the change applied, and the openings go on again.
    ASSERT_TRUE(driver.click(ui::kRetryChangeText));
    ASSERT_TRUE(window.settle());
    EXPECT_FALSE(window.app().administration.unknown_outcome_change);
    EXPECT_TRUE(window.shows("Access updated")) << driver.text();

    // A draft with edits asks first: "Keep editing" keeps it; "Discard changes" lets it go on.
    ASSERT_TRUE(window.navigate({Request::SelectMember{window.carol}}));
    ASSERT_TRUE(window.view().access_edit_draft);
    EXPECT_TRUE(
        std::get<OrganizationMembership>(window.view().access_edit_draft->baseline).can_manage);
    std::get<OrganizationMembership>(window.view().access_edit_draft->edited).can_manage = false;
    driver.frame();
    for (const auto& opening : openings) {
        SCOPED_TRACE(opening.entry);
        opening.use();
        driver.frames(2);
        ASSERT_TRUE(window.view().pending_access_navigation);
        EXPECT_TRUE(window.shows("Discard your unsaved permission changes?")) << driver.text();
        ASSERT_TRUE(driver.click("Keep editing"));
        driver.frames(2);
        EXPECT_FALSE(window.view().pending_access_navigation);
        ASSERT_TRUE(window.view().access_edit_draft);
        EXPECT_FALSE(
            std::get<OrganizationMembership>(window.view().access_edit_draft->edited).can_manage);
        EXPECT_TRUE(window.view().members_access_window_open);
    }
    openings[1].use();
    driver.frames(2);
    ASSERT_TRUE(driver.click("Discard changes"));
    ASSERT_TRUE(window.settle());
    EXPECT_FALSE(window.view().access_edit_draft || window.view().pending_access_navigation);
    ASSERT_TRUE(window.app().administration.selected_scope);
    EXPECT_EQ(window.app().administration.selected_scope->scope,
              AdministrationScope::project(window.organization, window.project));
    EXPECT_TRUE(window.shows("Project settings")) << driver.text();
}

// The content's scroll area as the last frame laid it out.
const ImGuiWindow* access_content_area() {
    for (ImGuiWindow* w : ImGui::GetCurrentContext()->Windows)
        if (w->Active &&
            std::string_view(w->Name).find("##members_access_content") != std::string_view::npos)
            return w;
    return nullptr;
}

// In a low main window the operator scrolls down the list to Carol, ticks "Manage
// organization", reviews and applies; the service cuts the reply short. The failure and
// "Retry change" stand at the top of the content, above the list that is disabled while the
// change waits for its receipt: they come into view, whole, instead of staying above it.
TEST(MembersAccessFrames, AFailedChangeBringsItsFailureAndRetryChangeIntoView) {
    MembersAccess window(SignedInWindowOptions{900, 460});
    ASSERT_TRUE(window.signed_in);
    ASSERT_TRUE(window.open());
    FrameDriver& driver = window.driver();
    ASSERT_TRUE(
        window.navigate({Request::PageRequest{{PageKind::OpenOrganization, window.organization}}}));
    ASSERT_TRUE(window.navigate({Request::SelectMember{window.carol}}));
    ASSERT_TRUE(window.view().access_edit_draft);
    std::get<OrganizationMembership>(window.view().access_edit_draft->edited).can_manage = true;
    driver.frames(2);
    const ImGuiWindow* area = access_content_area();
    ASSERT_NE(area, nullptr);
    ASSERT_GT(area->Scroll.y, 0.0f) << "the list is not scrolled down to Carol";
    window.review_draft();
    window.window().seed().fault({{"kind", "truncate"},
                                  {"method", "PUT"},
                                  {"path", "/v1/organizations/*/members/*"},
                                  {"count", 1}});
    ASSERT_TRUE(driver.click("Apply change"));
    ASSERT_TRUE(window.settle());
    ASSERT_TRUE(window.app().administration.unknown_outcome_change);
    window.window().seed().clear_faults();

    area = access_content_area();
    ASSERT_NE(area, nullptr);
    // The failure line is the content's first line: in view with the area's top.
    EXPECT_EQ(area->Scroll.y, 0.0f);
    EXPECT_TRUE(window.shows(ui::kResultUnknownText));
    const auto retry = driver.find(ui::kRetryChangeText);
    ASSERT_TRUE(retry);
    EXPECT_TRUE(retry->visible);
    EXPECT_GE(retry->min.y, area->InnerClipRect.Min.y);
    EXPECT_LE(retry->max.y, area->InnerClipRect.Max.y);
    driver.screenshot("collab_access_failed_change_in_view");

    // Scrolled away again, the same failure stays where the operator put it; "Retry change"
    // then has its receipt.
    driver.move_mouse(ImVec2((area->InnerClipRect.Min.x + area->InnerClipRect.Max.x) * 0.5f,
                             area->InnerClipRect.Max.y - 4.0f));
    driver.wheel(-5.0f);
    driver.frames(3);
    area = access_content_area();
    ASSERT_NE(area, nullptr);
    EXPECT_GT(area->Scroll.y, 0.0f);
    driver.wheel(5.0f);
    driver.frames(3);
    ASSERT_TRUE(driver.click(ui::kRetryChangeText));
    ASSERT_TRUE(window.settle());
    EXPECT_TRUE(window.shows("Access updated"));
}

// A point of the window's content that holds no widget, so that a press there starts a drag
// in the content's own child window; none when the scan finds no such point.
std::optional<ImVec2> empty_content_point(MembersAccess& window) {
    ImVec2 min;
    ImVec2 max;
    window.driver().frame([&](AppState&) {
        for (ImGuiWindow* w : ImGui::GetCurrentContext()->Windows) {
            if (w->Active && std::string_view(w->Name).find("##members_access_content") !=
                                 std::string_view::npos) {
                min = w->Pos;
                max = ImVec2(w->Pos.x + w->Size.x, w->Pos.y + w->Size.y);
            }
        }
    });
    for (float y = max.y - 6.0f; y > min.y + 6.0f; y -= 6.0f) {
        const ImVec2 point(max.x - 30.0f, y);
        window.driver().move_mouse(point);
        bool empty = false;
        window.driver().frame([&](AppState&) {
            const ImGuiContext& g = *ImGui::GetCurrentContext();
            const ImGuiWindow* hovered = g.HoveredWindow;
            empty =
                hovered && hovered != hovered->RootWindow && g.HoveredId == 0 &&
                std::string_view(hovered->RootWindow->Name).ends_with(ui::kMembersAccessWindowId);
        });
        if (empty)
            return point;
    }
    return std::nullopt;
}

// A drag that starts in the content moves the window as one from the title bar does, and the
// window stays where the operator left it instead of going back to the centre.
TEST(MembersAccessFrames, ADragFromTheContentMovesTheWindowAndItStaysThere) {
    MembersAccess window(SignedInWindowOptions{1200, 900});
    ASSERT_TRUE(window.ready());
    const Placement before = placement(window);
    const auto from = empty_content_point(window);
    ASSERT_TRUE(from) << window.driver().text();
    const float left_room = before.min.x - before.area.min_x;
    ASSERT_GT(left_room, 20.0f);
    const ImVec2 to(from->x - left_room * 0.5f, from->y);
    window.driver().drag(*from, to);
    window.driver().frames(3);
    const Placement after = placement(window);
    EXPECT_NEAR(after.min.x, before.min.x - left_room * 0.5f, 1.0f);
    EXPECT_NEAR(after.min.y, before.min.y, 1.0f);
    window.driver().screenshot("collab_members_access_dragged");
}

// The window and its spacing in the frame, read back from the toolkit.
struct DrawnWindow {
    float width = 0;
    ImVec2 content_min;  // the scroll area of the content
    ImVec2 content_max;
    float area_width = 0;
    float area_height = 0;
};

DrawnWindow drawn_window(MembersAccess& window) {
    DrawnWindow drawn;
    window.driver().frame([&](AppState&) {
        const ScreenRect area = ui::dialog_rect_in_host_area();
        drawn.area_width = area.max_x - area.min_x;
        drawn.area_height = area.max_y - area.min_y;
        for (ImGuiWindow* w : ImGui::GetCurrentContext()->Windows) {
            const std::string_view name(w->Name);
            if (name.ends_with(ui::kMembersAccessWindowId))
                drawn.width = w->Size.x;
            if (name.find("##members_access_content") != std::string_view::npos) {
                drawn.content_min = w->Pos;
                drawn.content_max = ImVec2(w->Pos.x + w->Size.x, w->Pos.y + w->Size.y);
            }
        }
    });
    return drawn;
}

TEST(MembersAccessFrames, WidthSpacingAndHeaderFollowTheDialogArea) {
    struct Case {
        int width;
        int height;
        bool stacked;
    };
    for (const Case c : {Case{440, 560, true}, Case{1400, 1000, false}}) {
        MembersAccess window(SignedInWindowOptions{c.width, c.height});
        ASSERT_TRUE(window.ready());
        const DrawnWindow drawn = drawn_window(window);
        EXPECT_EQ(drawn.width, ui::members_access_window_width(drawn.area_width)) << c.width;
        const auto refresh = window.driver().find("Refresh");
        const auto close = window.driver().find(ui::kCloseAccessText);
        ASSERT_TRUE(refresh && close) << c.width;
        // Stacked, "Refresh" starts at the card's left margin, under the heading block.
        const float card_left = drawn.content_min.x + 12.0f;
        EXPECT_EQ(std::abs(refresh->min.x - card_left) < 1.0f, c.stacked) << c.width;
        // Below the content: the row spacing, the separator's 6 points, then "Close".
        const float spacing = ui::members_access_item_spacing_y(drawn.area_height);
        EXPECT_NEAR(close->min.y - drawn.content_max.y, spacing + 7.0f, 1.5f) << c.width;
        EXPECT_EQ(spacing, c.height < 700 ? 6.0f : 10.0f) << c.width;
        if (c.stacked)
            continue;
        // The heading carries its whole text as hover text, also when it fits: the mouse on
        // its first letters, beside the 36-point square, in the 34-point row of "Refresh".
        const float row_top = refresh->min.y - (34.0f - (refresh->max.y - refresh->min.y)) / 2.0f;
        window.driver().move_mouse(ImVec2(card_left + 36.0f + 10.0f + 4.0f, row_top + 8.0f));
        window.driver().frame();
        bool tooltip = false;
        window.driver().frame([&](AppState&) {
            const ImGuiWindow* tip = ImGui::FindWindowByName("##Tooltip_00");
            tooltip = tip != nullptr && tip->Active;
        });
        EXPECT_TRUE(tooltip) << window.driver().text();
    }
}

}  // namespace
}  // namespace morvel::testing
