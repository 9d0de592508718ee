// The access audit of "Details and activity" drawn in frames: an event's section keeps its open
// state when the loaded page moves the event to another place.
#include <gtest/gtest.h>

#include <imgui.h>

#include "ui/collaboration/access/activity_decisions.hpp"
#include "ui/collaboration/access/administration_activity.hpp"
#include "ui/frame_driver.hpp"
#include "ui/quiet_creation.hpp"

namespace morvel::ui::testing {
namespace {

const ResourceId kAcme(32, 'a');

// An event whose target is named after its mutation, so each body reads apart.
AuditEvent audit_event(const char* mutation, std::uint64_t revision) {
    AuditEvent event;
    event.mutation_id = mutation;
    event.revision = revision;
    event.target_kind = "project_grant";
    event.target_id = std::string("target-") + mutation;
    return event;
}

TEST(ActivitySectionFrames, AnOpenEventStaysOpenWhenThePageMovesIt) {
    AdministrationState state;
    state.page_scope = AdministrationScope::organization(kAcme);
    state.organizations_page =
        AdministrationPage<Organization>{{}, {{kAcme, "Acme", true}}, {}, {}};
    const AuditEvent older = audit_event("m-older", 3);
    state.audit_page =
        AdministrationPage<AuditEvent>{{}, {audit_event("m-first", 2), older}, {}, {}};
    std::vector<AdministrationAction> actions;
    FrameDriver driver(quiet_creation(), {900, 700});
    driver.draw_each_frame([&](AppState&) {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(900, 700));
        ImGui::Begin("Activity probe", nullptr, ImGuiWindowFlags_NoDecoration);
        administration_activity(true, state, actions);
        ImGui::End();
    });
    driver.frames(2);
    ASSERT_TRUE(driver.click(kDetailsAndActivityText));
    ASSERT_TRUE(driver.click(kAccessAuditText));
    ASSERT_TRUE(driver.click(event_section_name(audit_event_title(older))));
    driver.frames(2);
    const std::string target = "Target target-m-older";
    ASSERT_NE(driver.text().find(target), std::string::npos) << driver.text();

    // A newer change loaded first: the open event now stands third, still open.
    state.audit_page->items.insert(state.audit_page->items.begin(), audit_event("m-newest", 4));
    driver.frames(2);
    const std::string& text = driver.text();
    EXPECT_NE(text.find(audit_event_title(older)), std::string::npos) << text;
    EXPECT_NE(text.find(target), std::string::npos) << text;
}

}  // namespace
}  // namespace morvel::ui::testing
