// How the members and access window's lists and its change review are drawn: the
// "Organizations" heading and the reviewed scope in the strong text style (that of the change
// in flight while one is submitted), and the paging and loading controls of the lists, the
// member pages and the histories as plain buttons of the toolkit's frame height.
#include <gtest/gtest.h>

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "app/collaboration/administration/administration_state.hpp"
#include "support/channel.hpp"
#include "support/worker.hpp"
#include "ui/collaboration/access/access_lists.hpp"
#include "ui/collaboration/access/access_prompts.hpp"
#include "ui/collaboration/access/activity_decisions.hpp"
#include "ui/collaboration/access/administration_activity.hpp"
#include "ui/collaboration/access/member_pages.hpp"
#include "ui/frame_driver.hpp"
#include "ui/quiet_creation.hpp"
#include "ui/theme/palette.hpp"
#include "ui/widgets/accessibility.hpp"
#include "ui/widgets/collaboration_widgets.hpp"

namespace morvel::ui::testing {
namespace {

// Draws the access lists, the change review, the member pages and the histories through a
// FrameDriver and measures what lands on screen. Text style is checked by width: the same word is
// drawn once with strong_label and once by the code under test, and the light-coloured vertices of
// both must span the same distance. Paging and loading buttons are checked by their height against
// ImGui::GetFrameHeight(). The tests fill AdministrationState by hand, and the action vectors
// passed to the drawing calls are never read back.
constexpr char kAcmeId[] = "0123456789abcdef0123456789abcdef";

// The width of the first line of light text that `list` holds from vertex `first` on.
float first_light_line_width(const ImDrawList& list, int first) {
    // The sentinels start far outside the screen, so the first light vertex replaces them. With no
    // light vertex at all the result is -1e9 - 1e9, about -2e9, which is why the callers assert a
    // width above zero before comparing.
    float top = 1e9f;
    for (int i = first; i < list.VtxBuffer.Size; ++i)
        if (list.VtxBuffer[i].col == palette::kLightText)
            top = std::min(top, list.VtxBuffer[i].pos.y);
    float left = 1e9f;
    float right = -1e9f;
    for (int i = first; i < list.VtxBuffer.Size; ++i) {
        const ImDrawVert& v = list.VtxBuffer[i];
        // The 12 pixel band keeps the uneven glyph tops of one line together and drops the lines
        // below it: with the highest light vertex at y = 8, vertices down to y = 20 count.
        if (v.col != palette::kLightText || v.pos.y > top + 12.0f)
            continue;
        left = std::min(left, v.pos.x);
        right = std::max(right, v.pos.x);
    }
    return right - left;
}

// One frame of `draw` in a plain window named "Look"; `after` runs in that frame once it drew.
void draw_once(FrameDriver& driver, const std::function<void()>& draw,
               const std::function<void()>& after = {}) {
    driver.frame([&](AppState&) {
        // Position and size are set again on each call, so one measurement does not depend on the
        // layout of an earlier one.
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(700, 600));
        ImGui::Begin("Look", nullptr, ImGuiWindowFlags_NoDecoration);
        draw();
        // This runs before End(), while "Look" is still the current window and the draw lists of
        // this frame are complete up to here.
        if (after)
            after();
        ImGui::End();
    });
}

// The width of the first light line that `draw` adds to the current window.
float light_width_of(FrameDriver& driver, const std::function<void()>& draw) {
    float width = 0;
    draw_once(driver, [&] {
        // Only the current window's own draw list is measured. Text drawn into a child window goes
        // to that child's list and is not counted here.
        ImDrawList* list = ImGui::GetWindowDrawList();
        // Vertices already in the list, such as the window background, lie before this index and
        // stay out of the measurement.
        const int first = list->VtxBuffer.Size;
        draw();
        width = first_light_line_width(*list, first);
    });
    return width;
}

TEST(AccessWindowLook, OrganizationsIsStrongAndItsListsPageWithPlainButtons) {
    AdministrationState state;
    state.organizations_page = AdministrationPage<Organization>{};
    state.organizations_page->items = {Organization{kAcmeId, "Acme", true}};
    // The cursor to a following page is what makes the test expect "Next organizations".
    state.organizations_page->next_after = "next";
    state.page_scope = AdministrationScope::organization(kAcmeId);
    state.managed_projects.projects = {
        ManagedProject{"fedcba9876543210fedcba9876543210", kAcmeId, "Bench", true}};
    // has_more together with a non-empty after describes a page in the middle of the projects, so
    // both "Next projects" and "First projects" are expected at once.
    state.managed_projects.has_more = true;
    state.managed_projects.after = "first";
    CollaborationViewState view;
    std::vector<AdministrationAction> actions;
    FrameDriver driver(quiet_creation(), {700, 600});

    const float strong = light_width_of(driver, [] { strong_label("Organizations"); });
    // Without this check, two draws that both produced no light text would give the same negative
    // width and the comparison below would pass.
    ASSERT_GT(strong, 0.0f);
    EXPECT_FLOAT_EQ(
        light_width_of(driver, [&] { organization_access_list(view, state, actions); }), strong);

    draw_once(driver, [&] { organization_access_list(view, state, actions); });
    // The frame height is the font size plus twice the vertical frame padding. A small button
    // drops that padding and would come out lower than this.
    const float plain = ImGui::GetFrameHeight();
    for (const char* paging : {"Next organizations", "Next projects", "First projects"}) {
        const auto button = driver.find(paging);
        ASSERT_TRUE(button) << paging;
        EXPECT_FLOAT_EQ(button->max.y - button->min.y, plain) << paging;
    }
    driver.screenshot("collab_access_organizations_list", [&](AppState&) {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(700, 600));
        ImGui::Begin("Look", nullptr, ImGuiWindowFlags_NoDecoration);
        organization_access_list(view, state, actions);
        ImGui::End();
    });
}

// A member's membership of Acme, to be made active without the manage right.
AccessChange acme_membership_change() {
    AccessChange change;
    change.scope = AdministrationScope::organization(kAcmeId);
    // The review tests look for this title on screen, so it has to match the word given to
    // strong_label.
    change.title = "Acme";
    change.member.principal_id = "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa";
    change.proposed = OrganizationMembership{true, false};
    return change;
}

TEST(AccessWindowLook, TheReviewedScopeIsStrong) {
    AdministrationState state;
    AccessChange change = acme_membership_change();
    FrameDriver driver(quiet_creation(), {700, 600});

    const float strong = light_width_of(driver, [] { strong_label("Acme"); });
    ASSERT_GT(strong, 0.0f);
    // Stays 0 if no summary window is found, and the final comparison then fails because strong is
    // known to be positive.
    float title = 0;
    draw_once(
        driver,
        [&] {
            // The review reports its buttons through these two references; nothing is clicked
            // here, so they are fresh in each frame and ignored.
            bool apply = false;
            bool back = false;
            review_access_change_window(600.0f, ScreenRect{0, 0, 700, 600}, state, change,
                                        "Carol", apply, back);
        },
        [&] {
            // The summary has a window of its own, so its text is not in the draw list of "Look".
            // Dear ImGui builds a child's full name from its parent's name and an id, hence the
            // search for a part of the name. Measuring from vertex 0 takes the whole list of that
            // window.
            for (ImGuiWindow* window : ImGui::GetCurrentContext()->Windows)
                if (std::string_view(window->Name).find("##access_change_summary") !=
                    std::string_view::npos)
                    title = first_light_line_width(*window->DrawList, 0);
        });
    EXPECT_FLOAT_EQ(title, strong);
}

// The member pages' and the histories' paging and loading controls are plain buttons of the
// toolkit's frame height, as the lists' are.
TEST(AccessWindowLook, MemberPagesAndHistoriesPageWithPlainButtons) {
    const ResourceId bench = "fedcba9876543210fedcba9876543210";
    AdministrationState state;
    state.organizations_page = AdministrationPage<Organization>{};
    // The histories are offered only when the organization of the page scope is on this page and
    // can be managed, so the project scope below relies on this entry.
    state.organizations_page->items = {Organization{kAcmeId, "Acme", true}};
    state.page_scope = AdministrationScope::project(kAcmeId, bench);
    OrganizationMember carol;
    carol.principal_id = "cccccccccccccccccccccccccccccccc";
    carol.subject = "carol";
    carol.active = true;
    // Each of the four pages gets a short cursor, "m", "g", "a" or "b", so that its "Next" button
    // is drawn. The grants page needs no entries for that.
    state.members_page = AdministrationPage<OrganizationMember>{5, {carol}, "m", std::nullopt};
    state.grants_page = AdministrationPage<GrantEntry>{5, {}, "g", std::nullopt};
    AuditEvent audit;
    audit.mutation_id = "m-1";
    audit.revision = 5;
    audit.target_kind = "project_grant";
    state.audit_page = AdministrationPage<AuditEvent>{std::nullopt, {audit}, "a", std::nullopt};
    ActivityEvent activity;
    activity.event_id = "e-1";
    activity.sequence = 9;
    activity.event_kind = "download";
    state.activity_page =
        AdministrationPage<ActivityEvent>{std::nullopt, {activity}, "b", std::nullopt};
    CollaborationViewState view;
    std::vector<AdministrationAction> actions;
    FrameDriver driver(quiet_creation(), {900, 900});
    const auto draw = [&](AppState&) {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(900, 900));
        ImGui::Begin("Look", nullptr, ImGuiWindowFlags_NoDecoration);
        member_grant_pages(view, state, MemberPagePeople{}, actions);
        administration_activity(true, state, actions);
        ImGui::End();
    };
    // Registers the drawing for the frames that follow, so that click() and frame() below have the
    // same window to work on.
    driver.draw_each_frame(draw);
    driver.frames(2);
    // A frame follows each click, so that what the section opened is drawn before the next label
    // is looked up.
    for (const char* section :
         {kDetailsAndActivityText, kAccessAuditText, kRecordingActivityText}) {
        ASSERT_TRUE(driver.click(section)) << section;
        driver.frame();
    }
    const float plain = ImGui::GetFrameHeight();
    for (const char* button : {"Next members", "Next grants", kLoadAccessAuditText,
                               kNextAuditEventsText, kLoadActivityText, kNextActivityEventsText}) {
        const auto found = driver.find(button);
        ASSERT_TRUE(found) << button;
        EXPECT_FLOAT_EQ(found->max.y - found->min.y, plain) << button;
        EXPECT_TRUE(find_accessible(button)) << button;  // named for an assistive reader
    }
    driver.screenshot("collab_access_member_pages_and_histories");
}

// While a change is being submitted, the review names the scope of that change.
TEST(AccessWindowLook, TheReviewNamesTheScopeOfTheChangeInFlight) {
    AdministrationState state;
    AccessChange change = acme_membership_change();
    FrameDriver driver(quiet_creation(), {700, 600});
    const auto review = [&] {
        bool apply = false;
        bool back = false;
        review_access_change_window(600.0f, ScreenRect{0, 0, 700, 600}, state, change, "Carol",
                                    apply, back);
    };
    // Two frames are drawn before the text is read, since Dear ImGui may hide or mis-size a newly
    // opened window until it has measured its contents once.
    draw_once(driver, review);
    draw_once(driver, review);
    EXPECT_NE(driver.text().find("Acme"), std::string::npos) << driver.text();

    // The sender stays alive to the end of the test and sends nothing, so no result arrives while
    // the review is drawn.
    auto [sender, receiver] = make_channel<AccessManagementResult>(1);
    // The thread has an empty body. The change counts as in flight because the state holds a
    // worker, not because work is running.
    auto thread = spawn_worker(std::string(kAccessManagementThreadName), [] {});
    ASSERT_TRUE(thread.ok());
    // The state takes over the receiver and the thread. The last value is the scope text of the
    // submitted change, and it differs on purpose from the title of `change`.
    state.worker = AccessManagementWorker{std::move(receiver),       nullptr, make_cancel_flag(),
                                          std::move(thread).value(), false,   "Acme / Bench"};
    draw_once(driver, review);
    draw_once(driver, review);
    // `change` still carries the title "Acme", so the longer text can only have come from the
    // worker.
    EXPECT_NE(driver.text().find("Acme / Bench"), std::string::npos) << driver.text();
    driver.screenshot("collab_access_review_change_in_flight", [&](AppState&) {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(700, 600));
        ImGui::Begin("Look", nullptr, ImGuiWindowFlags_NoDecoration);
        review();
        ImGui::End();
    });
}

}  // namespace
}  // namespace morvel::ui::testing
