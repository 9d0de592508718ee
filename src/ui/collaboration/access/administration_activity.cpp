/*
 * Draws the collapsible details of the selected scope and, where offered, its audit and activity
 * histories. Each frame reads the administration state and changes none of it; a click appends a
 * page request to `actions`, and events show once the state holds a page. Both histories run
 * through one template that differs only in texts, page kinds and formatters. Long JSON values
 * take a separate path that draws just the visible rows.
 */
#include "ui/collaboration/access/administration_activity.hpp"

#include <imgui.h>

#include <string>

#include "ui/collaboration/access/activity_decisions.hpp"
#include "ui/widgets/collaboration_widgets.hpp"
#include "ui/widgets/data_labels.hpp"

namespace morvel::ui {
namespace {

using PageKind = AdministrationPageRequest::Kind;

// Values up to this size wrap as one label; longer ones are drawn in rows of kValueRowBytes,
// only the rows in view, so a very large value costs a frame no more than a short one.
constexpr std::size_t kWrappedValueBytes = 2048;
constexpr std::size_t kValueRowBytes = 72;

// The text goes in as an argument, so a percent sign in event data is not read as a format. The
// explicit length is needed because a view need not end in a null byte.
void activity_label(std::string_view text) {
    ImGui::TextWrapped("%.*s", static_cast<int>(text.size()), text.data());
}

void json_value_line(const char* prefix, const std::string& json) {
    if (json.size() <= kWrappedValueBytes) {
        activity_label(prefix + json);
        return;
    }
    ImGui::TextUnformatted(prefix);
    ImGuiListClipper clipper;
    // The clipper needs the row count and one fixed height to place rows it skips, so each row
    // must stay a single unwrapped line. A 10,000-byte value gives (10,000 + 71) / 72 = 139 rows.
    clipper.Begin(static_cast<int>(text_row_count(json, kValueRowBytes)),
                  ImGui::GetTextLineHeightWithSpacing());
    // The clipper may hand out several ranges, hence the loop around the row loop.
    while (clipper.Step()) {
        for (int row = clipper.DisplayStart; row < clipper.DisplayEnd; ++row) {
            const std::string_view text =
                text_row(json, kValueRowBytes, static_cast<std::size_t>(row));
            ImGui::TextUnformatted(text.data(), text.data() + text.size());
        }
    }
    clipper.End();
}

// Only queues the request, so the page being drawn in this frame stays as it is.
void load_page(std::vector<AdministrationAction>& actions, PageKind kind) {
    actions.push_back({AdministrationAction::LoadAdministrationPage{{kind, {}}}});
}

// One history: its note, the button that loads its first page, one section per event of the
// loaded page (titled by `title`, its lines by `body`) and the button for the next page.
struct EventHistory {
    const char* note;
    const char* load;
    PageKind first;
    const char* next_text;
    PageKind next;
};

template <class Event, class Title, class Body>
void event_history(const EventHistory& history,
                   const std::optional<AdministrationPage<Event>>& page,
                   std::vector<AdministrationAction>& actions, Title title, Body body) {
    activity_label(history.note);
    // Drawn before the page check, so the first page can be requested both when nothing is loaded
    // and again later.
    if (plain_action_button(history.load))
        load_page(actions, history.first);
    if (!page)
        return;
    for (const Event& event : page->items) {
        // The title serves twice: as the source of the section's id and as the text drawn. The
        // temporary id string lives until the call returns, which is long enough for its
        // `c_str()`.
        const std::string shown = title(event);
        if (text_collapsing_header(event_section_name(shown).c_str(), shown))
            body(event);
    }
    // Without a continuation value the condition stops early and the button is not even drawn.
    if (page->next_after && plain_action_button(history.next_text))
        load_page(actions, history.next);
}

void access_audit(const AdministrationState& state, std::vector<AdministrationAction>& actions) {
    event_history(
        {kAuditNoteText, kLoadAccessAuditText, PageKind::FirstAuditEvents, kNextAuditEventsText,
         PageKind::NextAuditEvents},
        state.audit_page, actions, [](const AuditEvent& e) { return audit_event_title(e); },
        [](const AuditEvent& e) {
            for (const std::string& line : audit_event_lines(e))
                activity_label(line);
            // These values are drawn only while the event's section is open, after its short
            // lines.
            json_value_line(kBeforePrefix, e.before_json);
            json_value_line(kAfterPrefix, e.after_json);
        });
}

void recording_activity(const AdministrationState& state,
                        std::vector<AdministrationAction>& actions) {
    event_history(
        {kActivityNoteText, kLoadActivityText, PageKind::FirstActivityEvents,
         kNextActivityEventsText, PageKind::NextActivityEvents},
        state.activity_page, actions,
        [](const ActivityEvent& e) { return activity_event_title(e); },
        [](const ActivityEvent& e) {
            for (const std::string& line : activity_event_lines(e))
                activity_label(line);
        });
}

}  // namespace

void administration_activity(bool enabled, const AdministrationState& state,
                             std::vector<AdministrationAction>& actions) {
    // Leaving before `BeginDisabled` keeps the begin and end calls paired, and the scope is
    // dereferenced further down.
    if (!state.page_scope)
        return;
    // Covers the headers as well as the buttons, so while disabled nothing here can be opened,
    // closed or requested.
    ImGui::BeginDisabled(!enabled);
    if (ImGui::CollapsingHeader(kDetailsAndActivityText)) {
        // A collapsing header neither indents nor opens an id scope by itself, so both are done by
        // hand and must be undone inside the same branch. The nested scopes below keep equal ids
        // in the two histories apart.
        ImGui::PushID("##details_and_activity");
        ImGui::Indent();
        if (ImGui::CollapsingHeader(kScopeDetailsText)) {
            for (const std::string& line :
                 scope_detail_lines(*state.page_scope, loaded_grants_revision(state)))
                activity_label(line);
        }
        if (organization_histories_offered(state)) {
            // Changes only the vertical spacing, and is popped right after the separator so that
            // later items keep the normal style.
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
