/*
 * Draws the search row over the loaded records and the status row shown while a presenter is
 * followed. The search row edits text and levels in the shared view state in place, then compares
 * them with copies taken before drawing; a difference becomes a single filter command for the
 * view's serial. The follow row goes from the session's last locate outcome to a location and from
 * there to a sentence. Both rows note the remote window as the refusal origin before they queue a
 * command, so the two steps belong together.
 */
#include "ui/collaboration/remote/loaded_records_search.hpp"

#include <imgui.h>

#include <algorithm>
#include <variant>

#include "app/collaboration/investigation/loaded_window.hpp"
#include "app/collaboration/presence/presence_session.hpp"
#include "ui/widgets/collaboration_widgets.hpp"
#include "ui/widgets/layout_rows.hpp"
#include "ui/widgets/limited_text_field.hpp"
#include "ui/widgets/menu_button.hpp"

namespace morvel::ui {

// Widths in points. In a narrow window 80 are kept free, and 55 more while "Clear" is shown; the
// wide values also make room for the toolbar.
float loaded_search_reserve(bool wide, bool clear_shown) {
    if (wide)
        return clear_shown ? 550.0f : 500.0f;
    return clear_shown ? 135.0f : 80.0f;
}

// With 400 points available in a narrow window and "Clear" shown, the field gets 400 - 135 = 265.
// With 200 available the difference is 65, so the minimum of 120 applies and the row needs more
// than it has.
float loaded_search_field_width(float available, bool wide, bool clear_shown) {
    return std::max(available - loaded_search_reserve(wide, clear_shown), kLoadedSearchMinWidth);
}

bool clear_filter_shown(const std::string& text, LogLevelSet levels) {
    return !text.empty() || levels != LogLevelSet::all();
}

// Returning nothing for an unchanged filter keeps a frame without input from queueing a command. A
// change that ends where it began within the frame counts as unchanged too.
std::optional<SetLoadedRecordFilter> loaded_filter_change(std::uint64_t view_serial,
                                                          const std::string& text_before,
                                                          LogLevelSet levels_before,
                                                          const std::string& text,
                                                          LogLevelSet levels) {
    if (text == text_before && levels == levels_before)
        return std::nullopt;
    return SetLoadedRecordFilter{view_serial, LoadedRecordFilter{text, levels}};
}

void loaded_records_search(CollaborationViewState& state, const LoadedSearchContext& context,
                           std::vector<RemoteViewCommand>& commands) {
    // These must be copies taken before any control is drawn, because the controls below write
    // straight into the state and the comparison at the end needs the old values.
    const std::string text_before = state.loaded_search_text;
    const LogLevelSet levels_before = state.loaded_search_levels;
    const bool enabled = !context.locked && !context.following;
    // Decided once from the values at the start of the frame, so the reserved width and the drawn
    // button agree. After the first typed character, "Clear" appears in the next frame.
    const bool clear_shown = clear_filter_shown(text_before, levels_before);

    const float width =
        loaded_search_field_width(ImGui::GetContentRegionAvail().x, context.wide, clear_shown);
    row_item(width);
    ImGui::BeginDisabled(!enabled);
    limited_text_input("##loaded_search", kLoadedSearchHint, state.loaded_search_text,
                       kLoadedSearchMaxCharacters, width);
    ImGui::EndDisabled();

    if (begin_menu_button(kLevelsButton, enabled)) {
        // The checkbox edits a local copy of the level's membership, and the set is written only
        // when ImGui reports a click.
        for (const LogLevel level : kLogLevels) {  // in bit order
            bool ticked = state.loaded_search_levels.contains(level);
            const std::string tag(log_level_tag(level));
            if (ImGui::Checkbox(tag.c_str(), &ticked)) {
                if (ticked)
                    state.loaded_search_levels.insert(level);
                else
                    state.loaded_search_levels.remove(level);
            }
        }
        end_menu_button();
    }

    // Clearing restores the default filter in the state; the comparison below then picks it up
    // like any other edit, so no separate command is needed.
    if (clear_shown && secondary_action_button(kClearFilterButton, enabled)) {
        state.loaded_search_text.clear();
        state.loaded_search_levels = LogLevelSet::all();
    }

    if (auto change = loaded_filter_change(context.view_serial, text_before, levels_before,
                                           state.loaded_search_text, state.loaded_search_levels)) {
        note_refusal_origin(state, CollaborationWindow::RemoteRecording);
        commands.push_back(std::move(*change));
    }
}

// Without a locate outcome the default stays: Preparing with record 0. The same holds for an
// outcome type that none of the branches below names.
PresenterLocation presenter_location(const PresenceSessionState& presence) {
    PresenterLocation location;
    if (!presence.location_status)
        return location;
    // The number for a location that was not found among the loaded records comes from the
    // presenter's anchor, or is 0 when there is no presenter or no anchor.
    const std::uint64_t anchor_record = presence.presenter && presence.presenter->anchor
                                            ? presence.presenter->anchor->record_sequence
                                            : 0;
    std::visit(
        [&](const auto& outcome) {
            using O = std::decay_t<decltype(outcome)>;
            if constexpr (std::is_same_v<O, LocateOutcome::NoLocation>) {
                location.kind = PresenterLocationKind::NotPublished;
            } else if constexpr (std::is_same_v<O, LocateOutcome::NotLoaded>) {
                location = {PresenterLocationKind::OutsideLoaded, anchor_record};
            } else if constexpr (std::is_same_v<O, LocateOutcome::FilteredOut>) {
                location = {PresenterLocationKind::ExcludedByFilters, anchor_record};
            } else if constexpr (std::is_same_v<O, LocateOutcome::Found>) {
                location = {PresenterLocationKind::Loaded, outcome.record_sequence};
            }
        },
        presence.location_status->value);
    return location;
}

// The record number appears in the text for a loaded location alone; the other kinds may carry
// one, but it is not shown.
std::string follow_status_text(const PresenterLocation& location) {
    std::string status;
    switch (location.kind) {
        case PresenterLocationKind::NotPublished:
            status = "Waiting for presenter location";
            break;
        case PresenterLocationKind::OutsideLoaded:
            status = "Location outside loaded records";
            break;
        case PresenterLocationKind::ExcludedByFilters:
            status = "Location excluded by presenter filters";
            break;
        case PresenterLocationKind::Loaded:
            status = "Loaded record " + std::to_string(location.location_record);
            break;
        case PresenterLocationKind::Preparing:
            status = "Preparing presenter filter";
            break;
    }
    return "Following presenter · " + status + " · Incoming paused";
}

// The button is enabled in all location states, so following can be left while the location is
// still unknown.
void follow_status_row(CollaborationViewState& state, const PresenceSessionState& presence,
                       std::vector<PresenceCommand>& commands) {
    LayoutRow row(RowFlow::Wrapping);
    const std::string text = follow_status_text(presenter_location(presence));
    row_item(ImGui::CalcTextSize(text.c_str()).x);
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted(text.c_str());
    hover_text(kFollowStatusHover);
    if (secondary_action_button(kLeaveFollowButton, true)) {
        note_refusal_origin(state, CollaborationWindow::RemoteRecording);
        commands.push_back(PresenceCommand{PresenceCommand::LeaveFollow{}});
    }
}

}  // namespace morvel::ui
