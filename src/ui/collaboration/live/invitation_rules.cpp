/*
 * Turns the invitation state of a frame into text, button labels and show-or-hide answers, drawing
 * nothing and keeping nothing between calls. The three visibility rules share one test of the
 * first received invitation, so with a non-empty list and no share draft open, either the window
 * or "Review invitation" shows, not both.
 */
#include "ui/collaboration/live/invitation_rules.hpp"

namespace morvel::ui {

namespace {

bool first_is_hidden(const std::vector<LiveInvitation>& received,
                     const std::optional<std::string>& hidden_invitation_id) {
    // The emptiness test must come first, since front() on an empty vector is undefined. Only the
    // first entry counts: with received ids A, B and hidden id B this is false, and the window may
    // show A.
    return !received.empty() && hidden_invitation_id && received.front().id == *hidden_invitation_id;
}

}  // namespace

std::string invitation_sentence(std::string_view sender, bool accepted) {
    std::string text;
    if (accepted) {
        text = "You accepted ";
        text += sender;
        text += "\u2019s stream. Open it when you have a monitor tab available.";
    } else {
        text = std::string(sender);
        text += " invited you to watch a live monitor.";
    }
    return text;
}

// Lack of room blocks only accepting: with busy false and room false, the first button is off and
// the second stays on.
InvitationButtons invitation_buttons(bool accepted, bool busy, bool room) {
    return {accepted ? "Open stream" : "Accept", accepted ? "Dismiss" : "Decline", !busy && room,
            !busy};
}

bool invitation_window_shown(bool share_draft_open, const std::vector<LiveInvitation>& received,
                             const std::optional<std::string>& hidden_invitation_id) {
    return !share_draft_open && !received.empty() && !first_is_hidden(received, hidden_invitation_id);
}

bool invitation_strip_shown(const std::vector<LiveInvitation>& received,
                            const std::optional<std::string>& hidden_invitation_id,
                            bool notice_dismissed) {
    return first_is_hidden(received, hidden_invitation_id) && !notice_dismissed;
}

bool review_invitation_shown(const std::vector<LiveInvitation>& received,
                             const std::optional<std::string>& hidden_invitation_id) {
    return first_is_hidden(received, hidden_invitation_id);
}

}  // namespace morvel::ui
