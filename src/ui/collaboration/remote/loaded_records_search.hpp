// The loaded-record search row of the remote recording window: the search field, the
// "Levels" menu of six level checkboxes and "Clear", which edit the view's loaded-record
// filter and ask for it to be applied at most once per frame. Also the follow status row the
// window shows while the view follows a presenter, and the presenter's location as the
// presence session reports it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/collaboration/collaboration_view_state.hpp"
#include "app/collaboration/presence/presence_commands.hpp"
#include "app/shell/collaboration/remote_view_commands.hpp"
#include "domain/log/log_level.hpp"

namespace morvel::ui {

inline constexpr char kLoadedSearchHint[] = "Search loaded records";
inline constexpr char kLevelsButton[] = "Levels";
inline constexpr char kClearFilterButton[] = "Clear";
inline constexpr char kLeaveFollowButton[] = "Leave follow";
inline constexpr char kFollowStatusHover[] =
    "Personal filter, location and incoming-records setting are saved until Leave follow.";
inline constexpr float kLoadedSearchMinWidth = 120.0f;
// The field counts characters; the filter itself refuses a text over 4,096 bytes, so a text
// the field takes may still be refused when it holds multi-byte characters.
inline constexpr std::size_t kLoadedSearchMaxCharacters = 4096;

// The room the search field leaves for what follows it in its row: the toolbar in a wide
// window, and "Clear" when shown.
float loaded_search_reserve(bool wide, bool clear_shown);
// The field's width: the available width less the reserve, never below 120 points.
float loaded_search_field_width(float available, bool wide, bool clear_shown);

// "Clear" is shown while the filter is not the default: a search text or any level unticked.
bool clear_filter_shown(const std::string& text, LogLevelSet levels);

// The command for a filter that changed in this frame: none when text and levels are as they
// were before the row was drawn.
std::optional<SetLoadedRecordFilter> loaded_filter_change(std::uint64_t view_serial,
                                                          const std::string& text_before,
                                                          LogLevelSet levels_before,
                                                          const std::string& text,
                                                          LogLevelSet levels);

// What the row needs beside the view state.
struct LoadedSearchContext {
    std::uint64_t view_serial = 0;
    bool wide = false;  // the toolbar follows in the same row
    bool locked = false;
    bool following = false;  // the controls are disabled while following a presenter
};

// Draws the field, "Levels" and "Clear" into the open row and queues the filter change, if
// any, onto `commands`.
void loaded_records_search(CollaborationViewState& state, const LoadedSearchContext& context,
                           std::vector<RemoteViewCommand>& commands);

// ---- The presenter's location while following --------------------------------------------

enum class PresenterLocationKind : std::uint8_t {
    Preparing,          // the presenter's filter is being applied (also: nothing known yet)
    NotPublished,       // the presenter has not published a record
    OutsideLoaded,      // the published record is not among the loaded records
    ExcludedByFilters,  // the presenter's filters exclude it
    Loaded,             // found among the loaded records
};

struct PresenterLocation {
    PresenterLocationKind kind = PresenterLocationKind::Preparing;
    std::uint64_t location_record = 0;  // the record number of the location, when there is one
};

// The location as the session last located it.
PresenterLocation presenter_location(const PresenceSessionState& presence);

// "Following presenter · {status} · Incoming paused".
std::string follow_status_text(const PresenterLocation& location);

// The follow status row: the status with its hover text and "Leave follow", which queues
// LeaveFollow (noted as an action of the remote recording window).
void follow_status_row(CollaborationViewState& state, const PresenceSessionState& presence,
                       std::vector<PresenceCommand>& commands);

}  // namespace morvel::ui
