#include "ui/collaboration/access/administration_activity.hpp"

#include <imgui.h>

#include <string>

#include "ui/collaboration/access/activity_decisions.hpp"
#include "ui/widgets/collaboration_widgets.hpp"

namespace morvel::ui {
namespace {

using PageKind = AdministrationPageRequest::Kind;

// Values up to this size wrap as one label; longer ones are drawn in rows of kValueRowBytes,
// only the rows in view, so a very large value costs a frame no more than a short one.
constexpr std::size_t kWrappedValueBytes = 2048;
constexpr std::size_t kValueRowBytes = 72;

void label(std::string_view text) {
    ImGui::TextWrapped("%.*s", static_cast<int>(text.size()), text.data());
}

void json_value_line(const char* prefix, const std::string& json) {
    if (json.size() <= kWrappedValueBytes) {
        label(prefix + json);
        return;
    }
    ImGui::TextUnformatted(prefix);
    ImGuiListClipper clipper;
    clipper.Begin(static_cast<int>(text_row_count(json, kValueRowBytes)),
                  ImGui::GetTextLineHeightWithSpacing());
    while (clipper.Step()) {
        for (int row = clipper.DisplayStart; row < clipper.DisplayEnd; ++row) {
            const std::string_view text =
                text_row(json, kValueRowBytes, static_cast<std::size_t>(row));
            ImGui::TextUnformatted(text.data(), text.data() + text.size());
        }
    }
    clipper.End();
}

void load_page(std::vector<AdministrationAction>& actions, PageKind kind) {
    actions.push_back({AdministrationAction::LoadPage{{kind, {}}}});
}

void access_audit(const AdministrationState& state, std::vector<AdministrationAction>& actions) {
    label(kAuditNoteText);
    if (secondary_action_button(kLoadAccessAuditText, true))
        load_page(actions, PageKind::FirstAudit);
    if (!state.audit_page)
        return;
    const auto& events = state.audit_page->items;
    for (std::size_t i = 0; i < events.size(); ++i) {
        const AuditEvent& event = events[i];
        if (!ImGui::CollapsingHeader(event_section_name(audit_event_title(event), i).c_str()))
            continue;
        for (const std::string& line : audit_event_lines(event))
            label(line);
        json_value_line(kBeforePrefix, event.before_json);
        json_value_line(kAfterPrefix, event.after_json);
    }
    if (state.audit_page->next_after && secondary_action_button(kNextAuditEventsText, true))
        load_page(actions, PageKind::NextAudit);
}

void recording_activity(const AdministrationState& state,
                        std::vector<AdministrationAction>& actions) {
    label(kActivityNoteText);
    if (secondary_action_button(kLoadActivityText, true))
        load_page(actions, PageKind::FirstActivity);
    if (!state.activity_page)
        return;
    const auto& events = state.activity_page->items;
    for (std::size_t i = 0; i < events.size(); ++i) {
        const ActivityEvent& event = events[i];
        if (!ImGui::CollapsingHeader(event_section_name(activity_event_title(event), i).c_str()))
            continue;
        for (const std::string& line : activity_event_lines(event))
            label(line);
    }
    if (state.activity_page->next_after && secondary_action_button(kNextActivityEventsText, true))
        load_page(actions, PageKind::NextActivity);
}

}  // namespace

void administration_activity(bool enabled, const AdministrationState& state,
                             std::vector<AdministrationAction>& actions) {
    if (!state.page_scope)
        return;
    ImGui::BeginDisabled(!enabled);
    if (ImGui::CollapsingHeader(kDetailsAndActivityText)) {
        ImGui::PushID("##details_and_activity");
        ImGui::Indent();
        if (ImGui::CollapsingHeader(kScopeDetailsText)) {
            for (const std::string& line :
                 scope_detail_lines(*state.page_scope, loaded_grants_revision(state)))
                label(line);
        }
        if (organization_histories_offered(state)) {
            ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing,
                                ImVec2(ImGui::GetStyle().ItemSpacing.x, 6.0f));
            ImGui::Separator();
            ImGui::PopStyleVar();
            if (ImGui::CollapsingHeader(kAccessAuditText)) {
                ImGui::PushID("##audit");
                ImGui::Indent();
                access_audit(state, actions);
                ImGui::Unindent();
                ImGui::PopID();
            }
            if (ImGui::CollapsingHeader(kRecordingActivityText)) {
                ImGui::PushID("##activity");
                ImGui::Indent();
                recording_activity(state, actions);
                ImGui::Unindent();
                ImGui::PopID();
            }
        }
        ImGui::Unindent();
        ImGui::PopID();
    }
    ImGui::EndDisabled();
}

}  // namespace morvel::ui
