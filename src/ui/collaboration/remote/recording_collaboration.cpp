/*
 * Draws an ImGui window from a read-only presence session and turns clicks into commands appended
 * to the caller's list. In each frame the session is reduced to a few flags and the flags to
 * button states, and the scrolled body, the close note and the status row are drawn from those.
 * The view state notes this window as the origin of each command and holds the flag that keeps the
 * panel open. A click changes nothing in the presence here, so its effect shows once the caller
 * passes in a changed session.
 */
#include "ui/collaboration/remote/recording_collaboration.hpp"

#include <imgui.h>

#include <algorithm>
#include <cstdio>

#include "app/collaboration/presence_error.hpp"
#include "ui/collaboration/refusal_line.hpp"
#include "ui/collaboration/remote/remote_lines.hpp"
#include "ui/widgets/cards.hpp"
#include "ui/widgets/collaboration_widgets.hpp"
#include "ui/widgets/layout_rows.hpp"
#include "ui/widgets/menu_button.hpp"
#include "ui/widgets/secondary_window.hpp"
#include "ui/widgets/small_widgets.hpp"
#include "ui/widgets/window_escape.hpp"

namespace morvel::ui {

namespace {

// The largest second count that is formatted. It is one below a multiple of 86400, so the limit
// itself reads "23:59:59 UTC" and the next value reads "Unknown".
constexpr std::int64_t kLastClockSecond = 185'480'451'503'999;
constexpr float kMinScrolledSide = 64.0f;

// All commands of this window are queued through here, so each one also notes the window as its
// origin. The section later asks for the refusal line with the same window value; a command pushed
// directly would skip that note.
void record(CollaborationViewState& state, std::vector<PresenceCommand>& commands,
            PresenceCommand command) {
    note_refusal_origin(state, CollaborationWindow::RecordingCollaboration);
    commands.push_back(std::move(command));
}

// TextUnformatted takes no format string, so a percent sign in a name or an id is drawn literally.
void label(const std::string& text) {
    ImGui::TextUnformatted(text.c_str());
}

// A person's label with the full principal id as its hover text.
void person_label(const PersonLabelContext& labels, const std::string& principal_id,
                  const std::string& suffix = {}) {
    label(principal_display_label(labels, principal_id) + suffix);
    hover_text(principal_id);
}

// Only the vertical spacing is overridden. The separator uses it when it advances the cursor, so
// the next item follows 6 points below, while the gap above still comes from the item before.
void separator() {
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(ImGui::GetStyle().ItemSpacing.x, 6.0f));
    ImGui::Separator();
    ImGui::PopStyleVar();
}

// A text placed in the open row, vertically centred on its buttons.
void row_text(const std::string& text) {
    // The row is given the width before the text is drawn, so it must be measured from the same
    // string. The alignment call comes right before the label because it shifts the text baseline
    // of the current line.
    row_item(ImGui::CalcTextSize(text.c_str()).x);
    ImGui::AlignTextToFramePadding();
    label(text);
}

void joined_collaboration_strip(const PresenceSessionState& presence,
                                std::vector<PresenceCommand>& commands,
                                CollaborationViewState& state) {
    LayoutRow row(RowFlow::Wrapping);
    row_text("Joined · " + std::to_string(presence.participants.size()) + " current participants");
    // Leaving is enabled even while another operation runs or waits, unlike joining, starting and
    // following, which need a quiet presence.
    if (secondary_action_button(kLeaveCollaborationButton, true))
        record(state, commands, {PresenceCommand::LeaveCollaboration{}});
}

void presence_expiry_line(const Lease& lease) {
    label("Your presence expires at " + format_utc_clock(lease.expires_unix_seconds));
}

void presenting_status(std::vector<PresenceCommand>& commands, CollaborationViewState& state) {
    {
        // The inner block ends the row object's lifetime before the help text, so that text is not
        // drawn inside the button row.
        LayoutRow row(RowFlow::Wrapping);
        row_text("You are presenting");
        if (secondary_action_button(kStopPresentingButton, true))
            record(state, commands, {PresenceCommand::StopPresenting{}});
    }
    label("Publish location and filter from a record menu. Browsing stays personal.");
}

void presenter_active_row(const Presenter& presenter, const PersonLabelContext& labels) {
    LayoutRow row(RowFlow::Wrapping);
    row_text("Presenter active");
    const std::string name = principal_display_label(labels, presenter.principal_id);
    row_item(ImGui::CalcTextSize(name.c_str()).x);
    ImGui::AlignTextToFramePadding();
    label(name);
    hover_text(presenter.principal_id);
}

void participants_list(const PresenceSessionState& presence, const PersonLabelContext& labels) {
    for (const Lease& participant : presence.participants)
        person_label(labels, participant.principal_id,
                     " · Expires " + format_utc_clock(participant.expires_unix_seconds));
}

void presenter_location_help(const Presenter& presenter) {
    label("Presentation expires at " + format_utc_clock(presenter.expires_unix_seconds));
    label(
        "Locations use this recording's global parsed record sequence. Unloaded locations do "
        "not trigger automatic paging.");
}

void collaboration_technical_details(const PresenceSessionState& presence,
                                     const PersonLabelContext& labels) {
    // The presenter's ids exist only while someone presents, so they are read inside this test;
    // the participants below are listed either way, with the full id as visible text instead of
    // hover text.
    if (const auto& presenter = presence.presenter) {
        label("Presenter: " + presenter->principal_id);
        label("Fence " + presenter->fence_id + " · Update revision " +
              std::to_string(presenter->revision));
        label("Presence lease " + presenter->presence_lease_id);
    }
    for (const Lease& participant : presence.participants)
        label(principal_display_label(labels, participant.principal_id) + " · " +
              participant.principal_id);
}

void collaboration_update_status_row(const CollaborationButtons& buttons, bool& close) {
    LayoutRow row(RowFlow::Wrapping);
    if (buttons.updating) {
        // A square of one frame height is reserved for the spinner. The cursor is then lowered by
        // the frame padding, which is the same offset that row_text gives its text, so both start
        // at the same height.
        row_item(ImGui::GetFrameHeight());
        const ImVec2 at = ImGui::GetCursorScreenPos();
        ImGui::SetCursorScreenPos(ImVec2(at.x, at.y + ImGui::GetStyle().FramePadding.y));
        show_spinner();
        row_text(kUpdatingCollaboration);
    }
    if (secondary_action_button(kCollaborationCloseButton, true))
        close = true;
}

}  // namespace

std::string format_utc_clock(std::uint64_t unix_seconds) {
    const auto seconds = static_cast<std::int64_t>(unix_seconds);
    // A value above the signed 64-bit maximum turns negative in the cast and is rejected here;
    // otherwise the remainder below would be negative and print a broken clock.
    if (seconds < 0 || seconds > kLastClockSecond)
        return "Unknown";
    // Whole days are dropped, so the clock carries no date. For example, 90125 leaves 3725 seconds
    // of the day, which prints as "01:02:05 UTC".
    const std::int64_t of_day = seconds % 86400;
    // The text takes 12 characters and a terminating null, since the range check keeps each field
    // at two digits.
    char text[16];
    std::snprintf(text, sizeof text, "%02d:%02d:%02d UTC", static_cast<int>(of_day / 3600),
                  static_cast<int>(of_day / 60 % 60), static_cast<int>(of_day % 60));
    return text;
}

CollaborationFacts collaboration_facts(const PresenceSessionState& presence) {
    CollaborationFacts facts;
    facts.joined = presence.lease.has_value();
    facts.presenting = presence.presentation.has_value();
    // A running presentation hides an earlier failure, so the retry label can appear only while
    // not presenting.
    facts.failed_presentation = !facts.presenting && presence.presentation_failed;
    facts.presenter = presence.presenter.has_value();
    facts.following = presence.follow.has_value();
    facts.can_present = presence.can_present;
    // One running worker or one waiting request is enough to make the presence busy, which
    // disables join, start and follow and shows the updating text.
    facts.quiet = !presence.worker && !presence.leave_pending && !presence.stop_presenting_pending;
    return facts;
}

// The result depends on the flags alone, so the body and the status row can each compute it and
// agree. Presenting and following block each other: start needs "not following" and follow needs
// "not presenting". For example, a joined, quiet user with permission who follows a presenter sees
// the start button disabled and the leave-follow button shown.
CollaborationButtons collaboration_buttons(const CollaborationFacts& f) {
    CollaborationButtons b;
    // Set before the early return, so the updating text also appears while a join is still
    // running.
    b.updating = !f.quiet;
    if (!f.joined) {
        b.join_enabled = f.quiet;
        return b;
    }
    b.start_shown = !f.presenting;
    b.start_label = f.failed_presentation ? kRetryPresentingButton : kStartPresentingButton;
    b.start_enabled = b.start_shown && f.can_present && !f.following && f.quiet;
    // The permission text explains one cause of a disabled start button; when following or a busy
    // presence disables it, no text is added.
    b.permission_label = b.start_shown && !f.can_present;
    b.follow_shown = f.presenter && !f.following;
    b.follow_enabled = b.follow_shown && !f.presenting && f.quiet;
    b.leave_follow_shown = f.presenter && f.following;
    return b;
}

std::string presenter_location_line(const PresenterLocation& location) {
    const std::string record = std::to_string(location.location_record);
    switch (location.kind) {
        case PresenterLocationKind::NotPublished:
            return "The presenter has not published a record location";
        case PresenterLocationKind::OutsideLoaded:
            return "Presenter location is outside loaded records · Record " + record;
        case PresenterLocationKind::ExcludedByFilters:
            return "Presenter location is excluded by presenter filters · Record " + record;
        case PresenterLocationKind::Loaded:
            return "Presenter location: Loaded record " + record;
        case PresenterLocationKind::Preparing:
            // There is no default case, so Preparing and any value outside the listed kinds end at
            // the line below the switch.
            break;
    }
    return "Preparing the presenter's supported filter and location…";
}

std::optional<std::string> collaboration_close_note(const CollaborationFacts& facts) {
    if (!facts.joined)
        return std::nullopt;
    return facts.presenting ? "Closing keeps you joined and presenting"
                            : "Closing keeps you joined";
}

// Collects the top visible record, the loaded search and the two flags into a value of its own,
// which travels inside the follow command.
PersonalLocation personal_view(const CollaborationViewState& state) {
    PersonalLocation place;
    place.selection = state.top_visible_record;
    place.search_text = state.loaded_search_text;
    place.levels = state.loaded_search_levels;
    place.selection_flag = state.remote_selection_flag;
    place.incoming_records_enabled = state.incoming_records_enabled;
    return place;
}

// Subtracts 102 points from the room below the cursor, since the frame draws more items under the
// scroll area, and then limits the result. A bottom of 700 and a top of 100 give 498; a bottom of
// 1000 gives 798, cut to 520; a bottom of 150 gives -52, raised to 20.
float collaboration_scroll_height(float window_bottom, float cursor_top) {
    return std::clamp(window_bottom - cursor_top - 102.0f, 20.0f, 520.0f);
}

void recording_collaboration_section(const PresenceSessionState& presence,
                                     std::vector<PresenceCommand>& presence_commands,
                                     const PersonLabelContext& label_context,
                                     CollaborationViewState& view_state) {
    const CollaborationFacts facts = collaboration_facts(presence);
    const CollaborationButtons buttons = collaboration_buttons(facts);
    // The error and the refusal are drawn before the joined check, so a failed or refused join is
    // visible to someone who has not joined.
    if (presence.last_error)
        remote_line(format_presence_error(*presence.last_error), LineColour::Red);
    show_refusal_line(view_state, CollaborationWindow::RecordingCollaboration);

    if (!facts.joined) {
        label("Join this recording");
        label("Joining makes you visible here.");
        LayoutRow row(RowFlow::Wrapping);
        if (secondary_action_button(kJoinCollaborationButton, buttons.join_enabled))
            record(view_state, presence_commands, {PresenceCommand::JoinCollaboration{}});
        // Everything below relies on being joined; the expiry line dereferences the lease, which
        // is present exactly when facts.joined is set.
        return;
    }

    joined_collaboration_strip(presence, presence_commands, view_state);
    if (ImGui::CollapsingHeader("Connection details"))
        presence_expiry_line(*presence.lease);

    if (buttons.start_shown) {
        LayoutRow row(RowFlow::Wrapping);
        // The label switches to the retry text after a failed attempt, but the queued command is
        // the same StartPresenting.
        if (secondary_action_button(buttons.start_label, buttons.start_enabled))
            record(view_state, presence_commands, {PresenceCommand::StartPresenting{}});
        if (buttons.permission_label)
            row_text(kPresentPermissionRequired);
    } else {
        presenting_status(presence_commands, view_state);
    }
    separator();

    if (!presence.presenter) {
        label("No active presenter · Follow is off");
    } else {
        presenter_active_row(*presence.presenter, label_context);
        // A presenter exists in this branch, so when the follow button is not shown the user must
        // be following, and the else branch can offer leaving without a further test.
        if (buttons.follow_shown) {
            label("Follow is off · Your browsing stays personal");
            LayoutRow row(RowFlow::Wrapping);
            // personal_view runs only on the click, so the command carries the view as it stands
            // at that moment and not an earlier one.
            if (secondary_action_button(kFollowPresenterButton, buttons.follow_enabled))
                record(view_state, presence_commands,
                       {PresenceCommand::FollowPresenter{personal_view(view_state)}});
        } else {
            {
                LayoutRow row(RowFlow::Wrapping);
                if (secondary_action_button(kLeaveFollowRestoreButton, true))
                    record(view_state, presence_commands, {PresenceCommand::LeaveFollow{}});
            }
            label(presenter_location_line(presenter_location(presence)));
        }
    }

    if (ImGui::CollapsingHeader("Current participants"))
        participants_list(presence, label_context);
    // The presenter test comes first, so without a presenter the header is not drawn at all and
    // the optional is not dereferenced.
    if (presence.presenter && ImGui::CollapsingHeader("Presentation details"))
        presenter_location_help(*presence.presenter);
    if (ImGui::CollapsingHeader("Technical details"))
        collaboration_technical_details(presence, label_context);
}

void recording_collaboration_frame(const ScreenRect& screen_rect,
                                   const PresenceSessionState& presence,
                                   std::vector<PresenceCommand>& presence_commands,
                                   const PersonLabelContext& label_context,
                                   CollaborationViewState& view_state, bool& close) {
    // A wrap position of 0 wraps text at the window's content edge; the push must be matched by
    // the pop at the end of the function.
    ImGui::PushTextWrapPos(0.0f);
    // The window grows with its content, so the room below it is the rectangle's.
    bounded_scroll_area(
        "recording_collaboration_body",
        collaboration_scroll_height(screen_rect.max_y, ImGui::GetCursorScreenPos().y),
        [&] {
            recording_collaboration_section(presence, presence_commands, label_context, view_state);
        },
        kMinScrolledSide);
    // The section only queues commands and takes the presence as const, so these facts match the
    // ones the body was drawn from.
    const CollaborationFacts facts = collaboration_facts(presence);
    if (const auto note = collaboration_close_note(facts))
        label(*note);
    separator();
    collaboration_update_status_row(collaboration_buttons(facts), close);
    ImGui::PopTextWrapPos();
}

// ImGui derives the window id from the part starting at "###", so the visible title can change
// without losing the window's state, and each view serial gets a window of its own.
std::string recording_collaboration_window_name(std::uint64_t view_serial) {
    return std::string(kRecordingCollaborationTitle) + "###recording_collaboration" +
           std::to_string(view_serial);
}

void recording_collaboration_window(CollaborationViewState& state, std::uint64_t view_serial,
                                    const PresenceSessionState& presence,
                                    const PersonLabelContext& labels, float status_bottom,
                                    std::vector<PresenceCommand>& commands) {
    if (!state.collaboration_panel_open)
        return;
    ScreenRect rect = dialog_rect_in_host_area();
    // Only the top edge moves down. The bottom stays, so tall status lines reduce the room that
    // the frame passes to the scroll height.
    rect.min_y = std::max(rect.min_y, status_bottom);
    place_next_secondary_window(rect, kCollaborationMaxWidth);
    const std::string title = recording_collaboration_window_name(view_serial);
    bool open = true;
    bool close = false;
    // Called before Begin with the same title that return_opening_focus gets on closing; the two
    // calls must use an identical name.
    note_opening_focus(title.c_str());
    if (ImGui::Begin(title.c_str(), &open,
                     ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoSavedSettings))
        recording_collaboration_frame(rect, presence, commands, labels, state, close);
    // Asked between Begin and End, while this window is still the current one. End must run even
    // when Begin returns false, so neither is placed inside the condition.
    close = close || escape_closes_current_window();
    ImGui::End();
    // The title bar's close button clears open, while the Close button and Escape set close; all
    // three end here.
    if (!open || close) {
        state.collaboration_panel_open = false;
        return_opening_focus(title.c_str());
    }
}

}  // namespace morvel::ui
