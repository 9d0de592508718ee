#include "ui/collaboration/access/access_prompts.hpp"

#include <imgui.h>

#include <algorithm>
#include <string>

#include "ui/collaboration/access/access_review.hpp"
#include "ui/theme/fonts.hpp"
#include "ui/theme/palette.hpp"
#include "ui/widgets/cards.hpp"
#include "ui/widgets/collaboration_widgets.hpp"

namespace morvel::ui {
namespace {

constexpr float kPromptHeadingPoints = 18.0f;
constexpr float kScrollMinimum = 64.0f;

void label(std::string_view text) {
    ImGui::PushTextWrapPos(0.0f);
    ImGui::TextUnformatted(text.data(), text.data() + text.size());
    ImGui::PopTextWrapPos();
}

// The heading, then the body in a scroll area with a fixed id at most `max_height` high
// (never less than 64 × 64), then a separator with 6 points of spacing and the buttons.
template <class Body, class Buttons>
void prompt(const char* heading, const char* scroll_id, float content_width, float max_height,
            Body body, Buttons buttons) {
    ImGui::Dummy(ImVec2(content_width, 0.0f));
    wrapped_label(heading, FontFamily::InterBold, kPromptHeadingPoints, palette::kLightText);
    bounded_scroll_area(scroll_id, std::max(kScrollMinimum, max_height), body, kScrollMinimum);
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(ImGui::GetStyle().ItemSpacing.x, 6.0f));
    ImGui::Separator();
    ImGui::PopStyleVar();
    buttons();
}

// A button in the default look beside the primary button just added, as tall as it, so that
// the row's buttons share their top and bottom edges.
bool button_beside_primary(const char* text) {
    const float height = ImGui::GetItemRectSize().y;
    ImGui::SameLine();
    return ImGui::Button(text, ImVec2(0.0f, height));
}

// "Keep editing", then "Discard changes"; each flag tells whether its button was clicked.
void keep_editing_button(bool& keep_editing, bool& discard) {
    keep_editing = primary_action_button(kKeepEditingText);
    discard = button_beside_primary(kDiscardChangesText);
}

// "Apply change", enabled while no access work runs, then "Back".
void apply_change_button(const AdministrationState& state, bool& apply, bool& back) {
    const bool enabled = !administration_busy(state);
    ImGui::BeginDisabled(!enabled);
    apply = primary_action_button(kApplyChangeText) && enabled;
    ImGui::EndDisabled();
    back = button_beside_primary(kBackText);
}

}  // namespace

void unsaved_access_changes_window(float content_width, const ScreenRect& screen,
                                   bool& keep_editing, bool& discard) {
    keep_editing = false;
    discard = false;
    prompt(
        kUnsavedAccessChangesTitle, "##discard_access_draft_prompt", content_width,
        unsaved_access_prompt_body_height(screen.max_y - screen.min_y),
        [] {
            label("Discard your unsaved permission changes?");
            label("No access change has been submitted by this draft.");
        },
        [&] { keep_editing_button(keep_editing, discard); });
}

void review_access_change_window(float content_width, const ScreenRect& screen,
                                 const AdministrationState& state, const AccessChange& change,
                                 std::string_view member, bool& apply, bool& back) {
    apply = false;
    back = false;
    // Each review starts with its detail sections closed, whatever the last one left open.
    const bool first_frame = ImGui::IsWindowAppearing();
    auto closed_at_first = [first_frame] {
        if (first_frame)
            ImGui::SetNextItemOpen(false, ImGuiCond_Always);
    };
    prompt(
        kReviewAccessChangeTitle, "##access_change_summary", content_width,
        review_access_prompt_body_height(screen.max_y - screen.min_y),
        [&] {
            strong_label(review_scope_title(state, change));
            label("Member: " + std::string(member));
            if (!change.current)
                wrapped_label(kCurrentGrantNotLoadedText, FontFamily::Proportional,
                              text_style_font(TextStyle::Body).points, palette::kAmber);
            label("Complete replacement permissions");
            label("Current \u2192 proposed");
            for (const std::string& line : access_change_permission_lines(change))
                label(line);
            label("Other scopes remain additive. Management does not grant log access.");
            closed_at_first();
            if (ImGui::CollapsingHeader("Scope details")) {
                for (const std::string& line : access_change_scope_details(change))
                    label(line);
            }
            closed_at_first();
            if (ImGui::CollapsingHeader("Member details")) {
                label("Principal ID: " + change.member.principal_id);
                label("Subject: " + change.member.subject);
                label("Issuer: " + change.member.issuer);
            }
        },
        [&] { apply_change_button(state, apply, back); });
}

}  // namespace morvel::ui
