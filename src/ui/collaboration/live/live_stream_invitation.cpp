/*
 * Draws the invitation window's content and the notice strip, and reports clicks through
 * references the caller owns. The window function lays out a scrolled body and then a fixed button
 * row, so the buttons stay outside the scroll area. Labels and enabled states come from
 * invitation_buttons. Accept and decline go into the action slot, while "Later" and the strip's
 * buttons change the caller's state directly.
 */
#include "ui/collaboration/live/live_stream_invitation.hpp"

#include <imgui.h>

#include <algorithm>

#include "ui/collaboration/live/invitation_rules.hpp"
#include "ui/collaboration/live/live_sharing_attention.hpp"
#include "ui/collaboration/live/live_window_parts.hpp"
#include "ui/collaboration/shown_names.hpp"
#include "ui/theme/fonts.hpp"
#include "ui/theme/palette.hpp"
#include "ui/theme/theme.hpp"
#include "ui/widgets/cards.hpp"
#include "ui/widgets/collaboration_widgets.hpp"

namespace morvel::ui {

// A 300-point screen gives 228, a 200-point screen gives 128 raised to 160, and a 1000-point
// screen stops at 400.
float invitation_content_width(float screen_width) {
    return std::clamp(screen_width - 72.0f, 160.0f, 400.0f);
}

// in.invitation is dereferenced at once, so the caller must have an invitation before it calls
// this.
void live_stream_invitation_window(float screen_height, const InvitationWindowInputs& in,
                                   LiveSharingWindowAction& slot, bool& later) {
    const LiveInvitation& invitation = *in.invitation;
    window_heading_label(kInvitationStripLabel);
    live_gap(5.0f);
    // The height passed is the screen's less 166, so 634 on an 800-point screen; screens under 230
    // points get the minimum of 64.
    bounded_scroll_area(
        "##live_invitation_body", std::max(screen_height - 166.0f, 64.0f),
        [&] {
            accepted_invitation_notice(shown_name(invitation.sender_name, kTeamMemberName),
                                       invitation.title, in.accepted, in.room, in.attention);
        },
        64.0f);
    live_gap(6.0f);
    ImGui::Separator();
    stream_invitation_dialog(invitation, in.busy, in.accepted, in.room, slot, later);
}

void accepted_invitation_notice(std::string_view sender, std::string_view title, bool accepted,
                                bool room, const std::optional<std::string>& attention) {
    muted_label(invitation_sentence(sender, accepted));
    live_gap(6.0f);
    // The card: fill 18,18,18, a 1-point outline 48,48,48, rounding 12, 12 points inside.
    show_card(CardFill::Dark, [&] { invitation_stream_card(title); });
    if (!room)
        muted_label(kInvitationRoomText);
    if (attention)
        live_sharing_attention_section(*attention);
}

void invitation_stream_card(std::string_view title) {
    wrapped_label(title, FontFamily::InterMedium, 15.0f, palette::kLightText);
    muted_label(kInvitationCardCaption);
}

// The slot and the "Later" flag are written only on a click and never cleared here, so the caller
// sets their starting values before the call.
void stream_invitation_dialog(const LiveInvitation& invitation, bool busy, bool accepted, bool room,
                              LiveSharingWindowAction& slot, bool& later) {
    const InvitationButtons buttons = invitation_buttons(accepted, busy, room);
    ImGui::BeginDisabled(!buttons.accept_enabled);
    const bool accept = primary_action_button(buttons.accept_text.data());
    ImGui::EndDisabled();
    // The click is checked against the same enabled value that disabled the button, so no action
    // is recorded while busy or, for accepting, without room.
    if (accept && buttons.accept_enabled)
        slot = LiveSharingAction{live_sharing_action::AcceptLiveInvitation{invitation.id}};
    ImGui::SameLine();
    ImGui::BeginDisabled(!buttons.decline_enabled);
    const bool decline = live_row_button(buttons.decline_text.data());
    ImGui::EndDisabled();
    if (decline && buttons.decline_enabled)
        slot = LiveSharingAction{live_sharing_action::DeclineLiveInvitation{invitation.id}};
    ImGui::SameLine();
    if (live_row_button("Later"))
        later = true;
}

void stream_invitation_notice_frame(std::optional<std::string>& hidden_invitation_id,
                                    bool& invitation_notice_dismissed) {
    ImGui::PushStyleColor(ImGuiCol_Text, palette::kLightText);
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted(kInvitationStripLabel);
    ImGui::PopStyleColor();
    ImGui::SameLine();
    // Clearing the id means the first invitation no longer counts as hidden: the strip's condition
    // fails, and the window's holds again once no share draft is open.
    if (ImGui::Button("Review"))
        hidden_invitation_id.reset();
    ImGui::SameLine();
    if (ImGui::Button("Dismiss"))
        invitation_notice_dismissed = true;
    // IsItemHovered asks about the last item drawn, so this must directly follow the "Dismiss"
    // button to give the tooltip to it and not to "Review".
    if (ImGui::IsItemHovered())
        show_tooltip(kInvitationStripDismissTooltip);
}

}  // namespace morvel::ui
