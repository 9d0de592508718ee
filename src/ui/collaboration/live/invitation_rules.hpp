// The decisions of the live stream invitation: its sentences and buttons, and when the
// window, the notice strip and the title bar's "Review invitation" show.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/wire/live/live_sharing_records.hpp"

namespace morvel::ui {

inline constexpr char kInvitationRoomText[] =
    "Close a monitor or the current shared view to make room for this stream.";
inline constexpr char kInvitationCardCaption[] = "Read-only \u00b7 Opens on your dashboard";
inline constexpr char kInvitationStripLabel[] = "Live stream invitation";
inline constexpr char kInvitationStripDismissTooltip[] =
    "Hide this notice. Reopen the invitation from the title bar.";

// "{sender} invited you to watch a live monitor." or, once accepted, "You accepted
// {sender}’s stream. Open it when you have a monitor tab available.".
std::string invitation_sentence(std::string_view sender, bool accepted);

struct InvitationButtons {
    // Literals, so .data() ends with a NUL.
    std::string_view accept_text;   // "Accept" or "Open stream"
    std::string_view decline_text;  // "Decline" or "Dismiss"
    bool accept_enabled = false;
    bool decline_enabled = false;   // "Later" is always enabled
    friend bool operator==(const InvitationButtons&, const InvitationButtons&) = default;
};
InvitationButtons invitation_buttons(bool accepted, bool busy, bool room);

// The window shows the first received invitation while no share draft is open and that
// invitation is not the one put off with "Later".
bool invitation_window_shown(bool share_draft_open, const std::vector<LiveInvitation>& received,
                             const std::optional<std::string>& hidden_invitation_id);

// The strip shows while the first received invitation is the hidden one and the strip was
// not dismissed.
bool invitation_strip_shown(const std::vector<LiveInvitation>& received,
                            const std::optional<std::string>& hidden_invitation_id,
                            bool notice_dismissed);

// "Review invitation" shows while the first received invitation is the hidden one, whether
// the strip shows or was dismissed.
bool review_invitation_shown(const std::vector<LiveInvitation>& received,
                             const std::optional<std::string>& hidden_invitation_id);


}  // namespace morvel::ui
