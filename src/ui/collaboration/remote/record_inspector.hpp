// The "Inspect record" window of the remote recording window: one loaded record as the
// record inspection worker prepared it, a page at a time, with its message and raw record
// views, paging, a copy of the whole record and closing. A page's text is laid out once into
// rows and only the rows in view are drawn.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/collaboration/collaboration_view_state.hpp"
#include "app/collaboration/investigation/investigation_state.hpp"
#include "app/collaboration/investigation/record_inspection.hpp"
#include "app/session/records/row_hit_test.hpp"
#include "app/shell/collaboration/remote_view_commands.hpp"

struct ImFont;

namespace morvel::ui {

inline constexpr char kInspectRecordTitle[] = "Inspect record";
inline constexpr char kRecordDetailsSection[] = "Record details";
inline constexpr char kMessageViewButton[] = "Message";
inline constexpr char kRawRecordViewButton[] = "Raw record";
inline constexpr char kPreviousPageButton[] = "Previous page";
inline constexpr char kNextPageButton[] = "Next page";
inline constexpr char kInspectorCopyButton[] = "Copy record";
inline constexpr char kInspectorCloseButton[] = "Close";
inline constexpr char kCopyRecordTooltip[] =
    "Copies the complete raw projected record, across all pages.";
inline constexpr char kPreparingRecordText[] = "Preparing record…";
inline constexpr char kLargeRecordNote[] =
    "Large projected record · Source lines may span multiple records at the 64 KiB parser bound.";
inline constexpr float kInspectorMaxWidth = 760.0f;

// "Loaded record {n} · Line time unknown" with n the record's sequence plus one; a record
// without a sequence gets no number.
std::string inspector_heading(std::uint64_t sequence);

// "{Message|Raw record} · Page {i} of {n} · {level tag} · Time: {time}".
std::string inspector_page_header_text(const InspectionPage& page);

// What the inspector's controls allow: the view switch and the pager wait for a page that is
// being prepared, and the pager stops at the ends.
struct InspectorControls {
    bool view_switch_enabled = false;
    bool previous_enabled = false;
    bool next_enabled = false;
};
InspectorControls inspector_controls(std::uint64_t page_index, std::uint64_t page_count,
                                     bool busy);

// The page to show for the target: the held page when it is of the target's very record,
// else none.
SharedInspectionPage inspection_page_for(const InspectedRecord& target,
                                         const SharedInspectionPage& page);

// The height the body's scroll area may take in a dialog rectangle this high.
float inspector_body_max_height(float dialog_rect_height);

// The body the inspector wants room for when the screen has it.
inline constexpr float kInspectorWantedBody = 400.0f;
// The rectangle the inspector is placed in: the one below the remote window's summary line,
// unless the record's text would have less room there than it wants and the whole free
// area gives it more (a remote window whose summary line sits low on a short screen).
ScreenRect inspector_dialog_rect(const ScreenRect& below_summary, const ScreenRect& free_area);

// The rows of `text` at `width` points in `font` at `points`: each line of the text (split at
// "\n") cut where it wraps, as byte ranges [begin, end) into the text.
std::vector<std::pair<std::size_t, std::size_t>> inspector_text_rows(std::string_view text,
                                                                     float width, ImFont* font,
                                                                     float points);

// The window's body: the scroll area with the record, the pager, "Copy record" and "Close"
// (which sets `close`). Page and copy requests go onto `commands`, noted as actions of the
// remote recording window.
void record_inspector_frame(CollaborationViewState& state, const InspectedRecord& target,
                            const InvestigationState& investigation, float dialog_rect_height,
                            std::vector<RemoteViewCommand>& commands, bool& close);

// The scrolled part: heading, details, the page with its header and the activity rows.
void record_inspector_body(CollaborationViewState& state, const InspectedRecord& target,
                           const InvestigationState& investigation,
                           std::vector<RemoteViewCommand>& commands);

// The toolkit name of the "Inspect record" window of the view `view_serial`.
std::string record_inspector_window_name(std::uint64_t view_serial);

// The "Inspect record" window for the view `view_serial` while `state.inspected_record` is
// set; closing it clears the target.
void record_inspector_window(CollaborationViewState& state, std::uint64_t view_serial,
                             const InvestigationState& investigation,
                             std::vector<RemoteViewCommand>& commands);

}  // namespace morvel::ui
