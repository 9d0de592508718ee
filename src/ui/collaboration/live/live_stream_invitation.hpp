// The live stream invitation: the window's content for the first received invitation (who
// invites, which stream, accept or open, decline or dismiss, later), and the notice strip at
// the top of the main window that an invitation put off with "Later" shrinks to.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "app/collaboration/live/live_share_draft.hpp"
#include "app/wire/live/live_sharing_records.hpp"

namespace morvel::ui {

// The content width: the screen width less 72, within 160..400.
float invitation_content_width(float screen_width);

struct InvitationWindowInputs {
    const LiveInvitation* invitation = nullptr;
    bool busy = false;
    bool accepted = false;
    bool room = false;
    std::optional<std::string> attention;
};

// The window's content; records at most one action and may set the "Later" flag.
void live_stream_invitation_window(float screen_height, const InvitationWindowInputs& in,
                                   LiveSharingWindowAction& slot, bool& later);

// The scrolled body: the sentence, the stream card, the room sentence and the attention.
void accepted_invitation_notice(std::string_view sender, std::string_view title, bool accepted,
                                bool room, const std::optional<std::string>& attention);

// The stream card's content: the title and its caption.
void invitation_stream_card(std::string_view title);

// The button row.
void stream_invitation_dialog(const LiveInvitation& invitation, bool busy, bool accepted, bool room,
                              LiveSharingWindowAction& slot, bool& later);

// The strip's content: "Live stream invitation", "Review" (clears the hidden id) and
// "Dismiss" (hides the strip).
void stream_invitation_notice_frame(std::optional<std::string>& hidden_invitation_id,
                                    bool& invitation_notice_dismissed);

}  // namespace morvel::ui
