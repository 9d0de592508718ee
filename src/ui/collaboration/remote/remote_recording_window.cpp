/*
 * Draws one frame of the open remote view and returns the commands its controls asked for, leaving
 * the caller to carry them out. remote_window_inputs first collects pointers into the app state;
 * remote_recording_window then checks that the view is still valid, condenses the inputs into
 * small fact structs and hands these to helpers that decide wording, layout and whether to read
 * another page. What must last between frames is kept in CollaborationViewState or in ImGui's
 * storage under ids made from the view's serial. The order of steps matters, because the search
 * row and toolbar may change state that later steps read.
 */
#include "ui/collaboration/remote/remote_recording_window.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cfloat>
#include <utility>
#include <variant>

#include "app/collaboration/investigation_error.hpp"
#include "app/collaboration/presence/presence_session.hpp"
#include "app/shell/app_state.hpp"
#include "ui/collaboration/live/monitor_live_role.hpp"
#include "ui/collaboration/refusal_line.hpp"
#include "ui/collaboration/remote/download_review.hpp"
#include "ui/collaboration/remote/filtered_export.hpp"
#include "ui/collaboration/remote/loaded_records_search.hpp"
#include "ui/collaboration/remote/record_inspector.hpp"
#include "ui/collaboration/remote/recording_collaboration.hpp"
#include "ui/collaboration/remote/remote_lines.hpp"
#include "ui/collaboration/remote/remote_record_list.hpp"
#include "ui/collaboration/remote/remote_toolbar.hpp"
#include "ui/collaboration/remote/whole_recording_search.hpp"
#include "ui/collaboration/shown_names.hpp"
#include "ui/monitor/record_table.hpp"
#include "ui/monitor/record_table_rules.hpp"
#include "ui/theme/fonts.hpp"
#include "ui/widgets/accessibility.hpp"
#include "ui/widgets/cards.hpp"
#include "ui/widgets/layout_rows.hpp"
#include "ui/widgets/secondary_window.hpp"
#include "ui/widgets/small_widgets.hpp"
#include "ui/widgets/text_elide.hpp"

namespace morvel::ui {

namespace cmd = collaboration_command;

namespace {

constexpr float kTitleMaxHeight = 52.0f;
constexpr float kTitlePoints = 20.0f;
constexpr float kSummaryPoints = 12.0f;
constexpr float kControlHeight = 30.0f;
constexpr float kWideWindowPoints = 600.0f;

// Only a read for this very view counts; a pending read for another serial is ignored.
bool read_in_flight(const CollaborationReadState& reads, std::uint64_t view_serial) {
    return reads.pending_read && reads.pending_read->remote_view == view_serial;
}

// The view's records can still be read: its cursor is parked, or its read runs with it.
bool record_source_present(const CollaborationReadState& reads, std::uint64_t view_serial) {
    return reads.parked_cursor.has_value() || read_in_flight(reads, view_serial);
}

// The serial to close when the view is gone: the open view's, else the one being opened.
std::optional<std::uint64_t> addressed_serial(const CollaborationReadState& reads,
                                              const CollaborationViewState& state) {
    if (reads.open_remote_view)
        return reads.open_remote_view->view_id;
    if (reads.addressed_remote_view)
        return reads.addressed_remote_view;
    // With no view open and none being opened, the serial kept in the view state is the last one
    // that can still be closed.
    return state.view_state_serial;
}

// The client's view requests carry no stream or filter text of their own.
RemoteViewSource view_source(const OpenRemoteView& view) {
    return RemoteViewSource{view.view_id, view.recording.id, std::nullopt, std::nullopt};
}

bool is_cancellation(const InvestigationError& error) {
    // A cancellation can arrive as a service error or as one of the investigation's own kinds, and
    // both have to be recognised. std::get throws if the value holds neither type.
    if (const auto* service = std::get_if<ServiceError>(&error.value))
        return service->kind == ServiceError::Kind::Cancelled;
    return std::get<InvestigationError::Own>(error.value).kind ==
           InvestigationError::Kind::Cancelled;
}

// Lets the page-read step see what this frame has already queued, whichever view the command
// names.
bool holds_read_or_close(const CollaborationCommands& commands) {
    return std::any_of(commands.begin(), commands.end(), [](const CollaborationCommand& c) {
        return std::holds_alternative<cmd::ReadNextRemotePage>(c) ||
               std::holds_alternative<cmd::CloseRemoteView>(c);
    });
}

ImGuiID provenance_state_id(std::uint64_t view_serial) {
    // Seeded with the current window's id and not with the ID stack, so a serial gives the same
    // key before and after push_serial_id. Reading and writing must happen while the same ImGui
    // window is current, since both the seed and the storage belong to that window.
    return ImHashData(&view_serial, sizeof view_serial, ImGui::GetCurrentWindow()->ID);
}

std::optional<ExportFacts> export_facts(const InvestigationState& investigation) {
    ExportFacts facts;
    // A running export is reported ahead of the outcome of an earlier one, if that is still
    // stored.
    if (investigation.export_worker) {
        facts.phase = ExportPhase::Running;
        const std::uint64_t prepared =
            investigation.export_progress ? investigation.export_progress->load() : 0;
        // A count of zero is left unset, the same as when there is no progress counter at all.
        if (prepared != 0)
            facts.prepared = prepared;
        facts.total = investigation.export_run ? investigation.export_run->matching_records : 0;
        return facts;
    }
    if (!investigation.export_status)
        return std::nullopt;
    if (const auto* saved = std::get_if<ExportStatusExported>(&*investigation.export_status)) {
        facts.phase = ExportPhase::Saved;
        facts.records_written = saved->records_written;
        // A warning marks a failed cleanup only; the export still counts as saved.
        facts.cleanup_failed = saved->warning.has_value();
    } else {
        const auto& failed = std::get<ExportStatusFailed>(*investigation.export_status);
        facts.phase = ExportPhase::Failed;
        // A cancelled export also ends in the failed status, and this flag is what tells the two
        // apart.
        facts.cancelled = is_cancellation(failed.error);
    }
    return facts;
}

void draw_title(const OpenRemoteView& view, const std::optional<std::string>& live_sender) {
    const std::string& title = view.recording.title;
    // A long title wraps and then scrolls inside 52 points of height, so it cannot push the record
    // list out of the window.
    bounded_scroll_area("remote_title", kTitleMaxHeight, [&title] {
        ImGui::PushFont(find_font(FontFamily::InterMedium, kTitlePoints));
        ImGui::PushTextWrapPos(0.0f);
        ImGui::TextUnformatted(title.data(), title.data() + title.size());
        ImGui::PopTextWrapPos();
        ImGui::PopFont();
        describe_last_item(remote_title_description(title));
    });
    const Subtitle subtitle =
        remote_subtitle(view.recording.state, view.recording.final_clean, live_sender);
    truncated_text(subtitle.text, ImGui::GetContentRegionAvail().x, line_colour(subtitle.colour));
}

// A spinner centred on a row of 30-point controls, the cursor left on the same row after it.
void spinner_in_control_row() {
    // The spinner is lowered by the frame padding to line up with the text of framed controls.
    // Afterwards the cursor returns to the row's own top; otherwise the controls that follow would
    // sit lower by that padding.
    const ImVec2 at = ImGui::GetCursorScreenPos();
    ImGui::SetCursorScreenPos(ImVec2(at.x, at.y + ImGui::GetStyle().FramePadding.y));
    show_spinner();
    ImGui::SameLine();
    ImGui::SetCursorScreenPos(ImVec2(ImGui::GetCursorScreenPos().x, at.y));
}

// Before the next control of a wrapping row: it stays on the line of the control before when
// it fits there, else it starts the next line. Nothing for the row's first control.
class ControlRow {
  public:
    void next(float width) {
        if (std::exchange(first_, false))
            return;
        // Measures from the right edge of the item drawn last, so next() must be called right
        // before each control, with nothing drawn since the previous one. If that one ends at x =
        // 300, the spacing is 8 and the next control is 100 wide, it would reach to 408, which is
        // weighed against the right edge of the content. Without SameLine, ImGui moves to a new
        // line by itself.
        const float spacing = ImGui::GetStyle().ItemSpacing.x;
        const float right = ImGui::GetWindowPos().x + ImGui::GetWindowContentRegionMax().x;
        if (fits_on_line(ImGui::GetItemRectMax().x, spacing, width, right))
            ImGui::SameLine(0.0f, spacing);
    }
    // The spinner leads the row; the next control follows it on its line.
    void spinner() {
        spinner_in_control_row();
        // The helper has already put the cursor on the same line at the right height, so the
        // following next() must leave it alone, just as for a first control.
        first_ = true;
    }

  private:
    bool first_ = true;
};

void draw_export_line(const ExportFacts& facts, CollaborationViewState& state,
                      RemoteWindowActions& actions) {
    const ExportLine line = export_status_line(facts);
    ControlRow row;
    if (line.spinner)
        row.spinner();
    for (const StatusLine& text : line.texts) {
        row.next(ImGui::CalcTextSize(text.text.c_str()).x);
        // Lowers plain text to the baseline of the framed buttons that may share its line.
        ImGui::AlignTextToFramePadding();
        ImGui::PushStyleColor(ImGuiCol_Text, line_colour(text.colour));
        ImGui::TextUnformatted(text.text.c_str());
        ImGui::PopStyleColor();
    }
    if (line.cancel_button) {
        row.next(button_width(kCancelExportButton));
        if (ImGui::Button(kCancelExportButton))
            actions.remote_view.push_back(CancelFilteredExport{});
    }
    // Drawn in every phase of an export, unlike the cancel button, which depends on the line's
    // facts.
    row.next(button_width(kExportDetailsButton));
    if (ImGui::Button(kExportDetailsButton))
        state.export_details_open = true;
}

void draw_status_lines(const StatusFacts& facts, const std::optional<ExportFacts>& export_state,
                       const PresenceSessionState& presence, CollaborationViewState& state,
                       RemoteWindowActions& actions) {
    // Which rows appear, and in what order, is settled by remote_status_lines; the cases here only
    // choose how each one is drawn.
    for (const StatusLine& line : remote_status_lines(facts)) {
        switch (line.row) {
            case StatusRow::Text:
                remote_line(line.text, line.colour);
                break;
            case StatusRow::SmallText:
                remote_line(line.text, line.colour, true);
                break;
            case StatusRow::Spinner:
                show_spinner();
                ImGui::SameLine();
                ImGui::TextUnformatted(line.text.c_str());
                break;
            case StatusRow::ReadPlace:
                // Takes up the height of one text line without writing anything.
                ImGui::Dummy(ImVec2(0.0f, ImGui::GetTextLineHeight()));
                break;
            case StatusRow::Download: {
                ControlRow row;
                row.spinner();
                row.next(ImGui::CalcTextSize(line.text.c_str()).x);
                ImGui::AlignTextToFramePadding();
                ImGui::TextUnformatted(line.text.c_str());
                row.next(button_width(kCancelDownloadButton));
                if (ImGui::Button(kCancelDownloadButton))
                    actions.download_action = CancelDownload{};
                break;
            }
            case StatusRow::Export:
                // The facts and the row go together in this window, since both need a running
                // export or a stored outcome. Without facts the row draws nothing.
                if (export_state)
                    draw_export_line(*export_state, state, actions);
                break;
            case StatusRow::PresenterFilterStatus:
                follow_status_row(state, presence, actions.presence);
                break;
        }
    }
}

// The inspected record still belongs to the open view: its loaded window was taken in the
// investigation's current scope. Page reads that add records to a growing recording replace
// the loaded window, not the view, and keep the record open.
bool inspects_this_view(const InspectedRecord& target, const InvestigationState& investigation) {
    // Any link of this chain may be absent, and a missing one counts as not belonging, which makes
    // the window drop the inspected record.
    return target.loaded_window && target.loaded_window->window && investigation.scope &&
           target.loaded_window->window->scope == investigation.scope;
}

// The list of the current filter result in its scroll area, sticking to its bottom while
// incoming records are enabled and nobody is followed, and scrolled once to a presenter's
// anchor found in this very result.
void draw_record_list(CollaborationViewState& state, const RemoteWindowInputs& in,
                      const OpenRemoteView& view, const SharedFilterResult& result,
                      bool live_stream, RemoteWindowActions& actions) {
    const bool following = in.presence->follow.has_value();
    const std::size_t rows = result->positions ? result->positions->size() : 0;
    const float spacing = ImGui::GetStyle().ItemSpacing.y;
    // The last row has no gap below it. With a pitch of 24 and a spacing of 4, 10 rows need 236
    // points; no rows would give -4, which is raised to 0.
    const float content_height =
        std::max(static_cast<float>(rows) * kRecordRowPitch - spacing, 0.0f);
    const float height =
        record_list_height(ImGui::GetContentRegionAvail().y, kRecordRowPitch, spacing);

    const ImGuiID area_id = remote_id("remote_log_view", view.view_id);
    // Taken before BeginChild, so this is the storage of the surrounding window. The pointer is
    // used again while the child is open, where a fresh call would return the child's own storage
    // and the flag would not be found here on the next frame.
    ImGuiStorage* storage = ImGui::GetStateStorage();
    // Set while the operator has scrolled away from the bottom.
    const ImGuiID left_bottom = ImHashStr("left_bottom", 0, area_id);
    std::optional<float> offset;
    const NavigationTarget* anchor =
        in.presence->navigation_target ? &*in.presence->navigation_target : nullptr;
    // An anchor is tried first and wins over sticking to the bottom. Its position means something
    // only in the result it was found in, hence the comparison of the two results.
    if (anchor) {
        offset = presenter_anchor_scroll(anchor->snapshot == result, anchor->navigation_id,
                                         anchor->position, state.applied_presenter_anchor);
        // Noting the id keeps later frames from scrolling to the same anchor again and taking the
        // list away from the operator.
        if (offset)
            state.applied_presenter_anchor = anchor->navigation_id;
    }
    // Asks about the area as an earlier frame left it, because its child window has not begun yet
    // in this one.
    const bool operator_scrolls = operator_is_scrolling(previous_scroll_area(area_id));
    // Sticking gives way to an anchor, to a scroll in progress and to an operator who has left the
    // bottom. A view without a stored flag reads false, so its list starts out at the bottom when
    // sticking is on.
    if (!offset && !operator_scrolls &&
        list_sticks_to_bottom(state.incoming_records_enabled, following) &&
        !storage->GetBool(left_bottom, false))
        offset = std::max(content_height - height, 0.0f);

    ImGui::SetNextWindowContentSize(ImVec2(0.0f, content_height));
    // A negative x leaves the horizontal scroll as it is. Both the content size and the scroll
    // have to be set before BeginChild, which uses them up.
    if (offset)
        ImGui::SetNextWindowScroll(ImVec2(-1.0f, *offset));
    // BeginChild reads the padding, so it can be popped at once and does not spread to popups
    // opened by the rows. With zero padding, row i starts at exactly i times the pitch, as the
    // list's row positions assume.
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0.0f, 0.0f));
    ImGui::BeginChild(area_id, ImVec2(0.0f, height), false, ImGuiWindowFlags_NoNav);
    ImGui::PopStyleVar();
    // Read inside the child, so the rows chosen below fit the scroll position in force for this
    // frame, including one set just above.
    const float top = ImGui::GetScrollY();
    const float visible = ImGui::GetCurrentWindow()->InnerRect.GetHeight();
    const RowWindow window =
        record_row_window(top, top + visible, rows, ImGui::GetStyle().ItemSpacing.y);

    RemoteListContext context;
    context.result = result;
    context.view = &view.snapshot;
    context.live_stream = live_stream;
    context.timestamp_format = in.timestamp_format;
    context.presenting = in.presence->presentation.has_value();
    context.following = following;
    context.view_commands = &actions.remote_view;
    context.presence_commands = &actions.presence;
    // The context holds only a pointer to this local value. That is enough because the list is
    // drawn before this function returns, and the publish action copies the identity into its
    // command.
    const PresenceViewIdentity identity{view.view_id, view.recording.id, result->window,
                                        view.recording.can_view, view.recording};
    context.presence_view = &identity;
    remote_record_list(state, context, window.first, window.end, window.top);

    // Updated only while the operator scrolls, so records added below do not count as leaving the
    // bottom. Half a point is allowed for rounding: with a maximum of 1000, an offset of 999.5 is
    // still the bottom, while 990 sets the flag and stops the sticking. Scrolling back down clears
    // it.
    if (operator_scrolls)
        storage->SetBool(left_bottom, ImGui::GetScrollY() < ImGui::GetScrollMaxY() - 0.5f);
    ImGui::EndChild();
}

}  // namespace

ToolbarContext remote_toolbar_context(const CollaborationViewState& state,
                                      const RemoteWindowInputs& in, const OpenRemoteView& view) {
    const InvestigationState& investigation = *in.investigation;
    const DownloadRequestState& downloads = *in.downloads;
    ToolbarContext context;
    ToolbarFacts& f = context.facts;
    f.locked = in.locked;
    f.following = in.presence->follow.has_value();
    f.final_extent_verified = view.snapshot.sealed_verified;
    f.incoming_records_enabled = state.incoming_records_enabled;
    f.live_stream_invitation = in.live_sender.has_value();
    // Matched by recording and not by view serial, so a download requested from an earlier view of
    // the same recording counts too.
    f.download_request_for_view =
        downloads.target && downloads.target->recording.id == view.recording.id;
    f.can_view = view.recording.can_view;
    f.can_download = view.recording.can_download;
    f.download_connection = downloads.credentials != nullptr;
    f.presence_error = in.presence->last_error.has_value();
    f.export_running = investigation.export_worker.has_value();
    // The match count is read only once the result is known to be current; the matches of an
    // outdated result say nothing about the present filter.
    f.current_result_has_matches =
        remote_filter_facts(state, investigation, view.view_id).current_result &&
        investigation.filter_result->match_count > 0;
    // A read that is queued but not yet running counts as pending as well.
    f.read_pending = in.read_queued || read_in_flight(*in.reads, view.view_id);
    // An open recording may always gain a page; a sealed one ends with its verified extent.
    f.last_page_reached = view.snapshot.sealed_verified;
    context.source = view_source(view);
    context.now = in.clock->monotonic_now();
    return context;
}

FilterFacts remote_filter_facts(const CollaborationViewState& state,
                                const InvestigationState& investigation,
                                std::uint64_t view_serial) {
    // A result is judged against this serial and the text and levels now in the view state, so a
    // change to any of them can make it outdated before a new filter job has even started. A job
    // counts as active both while it runs and while it waits.
    return FilterFacts{
        filter_result_current(investigation.filter_result.get(), view_serial,
                              state.loaded_search_text, state.loaded_search_levels),
        investigation.filter_worker.has_value() || investigation.pending_filter_job.has_value()};
}

bool remote_provenance_open(std::uint64_t view_serial) {
    // A serial with no stored value reads 0, so provenance starts out closed for a new view.
    return ImGui::GetStateStorage()->GetInt(provenance_state_id(view_serial), 0) != 0;
}

void set_remote_provenance_open(std::uint64_t view_serial, bool open) {
    ImGui::GetStateStorage()->SetInt(provenance_state_id(view_serial), open ? 1 : 0);
}

ProvenanceFacts remote_provenance_facts(const OpenRemoteView& view,
                                        const std::optional<ServiceError>& page_error,
                                        const std::optional<InvestigationError>& filter_error) {
    const RemoteViewSnapshot& snapshot = view.snapshot;
    const Recording& recording = view.recording;
    ProvenanceFacts facts;
    facts.title = recording.title;
    facts.recording_id = recording.id;
    facts.stream_id = recording.stream_id;
    facts.epoch = recording.epoch;
    facts.received_upload_ordinal = snapshot.cursor;
    facts.committed_ordinal = recording.committed_ordinal;
    // With nothing loaded, both ends fall back to the recording's first offset: for a first offset
    // of 4096 both read 4096, an empty range.
    facts.first_loaded_offset = snapshot.loaded_first_offset.value_or(recording.first_offset);
    facts.last_loaded_offset = snapshot.loaded_next_offset.value_or(recording.first_offset);
    facts.evicted_row_count = snapshot.evicted_rows;
    facts.final_extent_verified = snapshot.sealed_verified;
    if (page_error)
        facts.page_read_error = format_service_error(*page_error);
    if (filter_error)
        facts.filter_error = format_investigation_error(*filter_error);
    return facts;
}

StatusFacts remote_status_facts(const RemoteWindowInputs& in, const OpenRemoteView& view,
                                const FilterFacts& filter, bool incoming_records_enabled) {
    const InvestigationState& investigation = *in.investigation;
    const PresenceSessionState& presence = *in.presence;
    const DownloadRequestState& downloads = *in.downloads;
    StatusFacts facts;
    facts.live_stream = in.live_sender.has_value();
    facts.page_read_failed = in.reads->remote_page_error.has_value();
    facts.filter_failed = investigation.filter_error.has_value();
    facts.current_result = filter.current_result;
    facts.filter_job_active = filter.job_active;
    facts.can_download = view.recording.can_download;
    facts.read_active = in.read_queued || read_in_flight(*in.reads, view.view_id);
    facts.loaded_record_count = view.snapshot.rows.size();
    const bool target_is_this =
        downloads.target && downloads.target->recording.id == view.recording.id;
    // A running download hides the outcome of an earlier one. The byte counts are filled in only
    // when a total is known; without progress, or with a total of 0, both stay unset.
    if (downloads.worker) {
        facts.download_running = true;
        facts.download_of_other_recording = !target_is_this;
        if (const auto& progress = downloads.worker->progress;
            progress && progress->bytes_total != 0) {
            facts.download_received = progress->bytes_done.load();
            facts.download_total = progress->bytes_total.load();
        }
    } else if (target_is_this && downloads.last_result) {
        // Reached only when the download was for this recording; the outcome of another
        // recording's download is not reported here.
        facts.last_download = *downloads.last_result ? DownloadEnd::Saved : DownloadEnd::Failed;
        facts.download_cleanup_failed = downloads.release_error.has_value();
    }
    facts.export_status =
        investigation.export_worker.has_value() || investigation.export_status.has_value();
    facts.presence_failed = presence.last_error.has_value();
    if (presence.last_error && presence.notice) {
        // Set only when the stored notice equals the one this very error produces, so an unrelated
        // notice is not taken for it.
        const auto left = collaboration_ended_notice(*presence.last_error);
        facts.presence_failure_left_notice = left && *left == *presence.notice;
    }
    facts.following = presence.follow.has_value();
    facts.presenting = presence.presentation.has_value();
    facts.collaboration_ended_notice = presence.notice;
    // The standing conditions of the page reads at the end of the window (step 13).
    PageReadFacts reading;
    // Only the lasting conditions are filled in. Queued or running reads and the time of the last
    // request keep their defaults, so the answer tells whether this view reads on its own at all,
    // not whether a read is due now.
    reading.locked = in.locked;
    reading.incoming_records_enabled = incoming_records_enabled;
    reading.following = facts.following;
    reading.final_extent_verified = view.snapshot.sealed_verified;
    reading.last_read_failed = facts.page_read_failed;
    facts.reads_by_itself = reads_next_page_by_itself(reading);
    return facts;
}

RemoteWindowInputs remote_window_inputs(const AppState& app, bool locked) {
    RemoteWindowInputs in;
    // These pointers reach into the app state, which therefore has to outlive the inputs.
    in.reads = &app.collaboration_reads;
    in.investigation = &app.investigation;
    in.presence = &app.presence;
    in.downloads = &app.download_request;
    in.read_queued = app.refresh_remote_view;
    const auto& view = app.collaboration_reads.open_remote_view;
    const auto& stream = app.live_sharing.open_stream_invitation;
    // A sender is named only when the open invitation is for the recording on view. The window
    // treats the presence of this name as the sign of a live stream, so it also decides whether
    // rows show receive times.
    if (view && stream && stream->recording_id == view->recording.id)
        in.live_sender = shown_name(stream->sender_name, kTeamMemberName);
    // The view is tested before its serial is compared, and a watched tab that shows another view
    // leaves the loading flag at its default.
    if (const auto watched = watched_stream_tab(app);
        view && watched && watched->view_id == view->view_id)
        in.stream_loading = watched->loading;
    // Without stored preferences the timestamp format keeps its default.
    if (app.preferences_store.stored)
        in.timestamp_format =
            app.preferences_store.stored->preferences.monitor_defaults.timestamp_format;
    in.clock = app.collaboration_os.clock;
    in.locked = locked;
    in.labels = person_label_context(
        app, view ? std::optional<std::string_view>(view->recording.organization_id)
                  : std::optional<std::string_view>());
    return in;
}

RemoteWindowActions remote_recording_window(CollaborationViewState& state,
                                            const RemoteWindowInputs& in) {
    RemoteWindowActions actions;
    const CollaborationReadState& reads = *in.reads;
    const InvestigationState& investigation = *in.investigation;
    const OpenRemoteView* view = reads.open_remote_view ? &*reads.open_remote_view : nullptr;

    // 1–2. Validity and the view state of this serial.
    RemoteViewStateFacts facts;
    facts.view_open = view != nullptr;
    if (view) {
        facts.record_source = record_source_present(reads, view->view_id);
        facts.can_view = view->recording.can_view;
        facts.view_serial = view->view_id;
        facts.current_filter_text = investigation.filter.search_text;
        facts.current_filter_levels = investigation.filter.levels;
        facts.download_target_same_source =
            state.download_review_target &&
            is_same_remote_view_source(*state.download_review_target, view_source(*view));
    }
    facts.locked = in.locked;
    // Worked out before the state is prepared, because the call below is handed the very state
    // whose serial is the last fallback here.
    const std::optional<std::uint64_t> closing = addressed_serial(reads, state);
    const PreparedViewState prepared = prepare_remote_view_state(state, facts);
    state.remote_window_open = prepared.valid;
    // After this test the view is used without a null check, so prepare_remote_view_state must not
    // report a valid state when view_open is false. The return comes before any ID or style is
    // pushed, so there is nothing to pop.
    if (!prepared.valid) {
        ImGui::TextUnformatted(kRemoteViewClosedText);
        if (closing)
            actions.collaboration.push_back(cmd::CloseRemoteView{*closing});
        return actions;
    }
    // A newly opened view starts with incoming records enabled, whatever the previous view was
    // left at.
    if (prepared.new_serial)
        state.incoming_records_enabled = true;

    const std::uint64_t serial = view->view_id;
    const bool live_stream = in.live_sender.has_value();
    const bool following = in.presence->follow.has_value();
    push_serial_id(serial);

    // 3–4. Title and subtitle.
    draw_title(*view, in.live_sender);

    // 5–6. The provenance state; the controls rows at controls 30 points high: the
    // loaded-record search row, and the toolbar beside it in a window at least 600 points
    // wide or on a row of its own.
    bool provenance_open = remote_provenance_open(serial);
    const ImVec2 padding = ImGui::GetStyle().FramePadding;
    // Gives controls their 30 points by padding: a font 16 high gets 7 above and below, and one
    // taller than 30 gets 0 and not a negative value. The padding stays in force until the end of
    // the function, so the status rows' buttons use it too.
    ImGui::PushStyleVar(
        ImGuiStyleVar_FramePadding,
        ImVec2(padding.x, std::max((kControlHeight - ImGui::GetFontSize()) / 2.0f, 0.0f)));
    {
        const bool wide = ImGui::GetContentRegionAvail().x >= kWideWindowPoints;
        // Built before the search row is drawn, so in this frame the toolbar works with the filter
        // as it stood before any edit made there.
        const ToolbarContext toolbar = remote_toolbar_context(state, in, *view);
        const LoadedSearchContext search{serial, wide, in.locked, following};
        {
            // The enclosing block ends this row before a narrow window opens a second one for the
            // toolbar.
            LayoutRow row(RowFlow::Wrapping);
            loaded_records_search(state, search, actions.remote_view);
            if (wide)
                remote_toolbar(state, toolbar, provenance_open, actions);
        }
        if (!wide) {
            LayoutRow row(RowFlow::Wrapping);
            remote_toolbar(state, toolbar, provenance_open, actions);
        }
        // The toolbar receives the flag by reference and may flip it. Storing it here keeps the
        // choice for the next frame, while the local value already drives the provenance block
        // below.
        set_remote_provenance_open(serial, provenance_open);
    }

    // 7. Summary line.
    const SharedFilterResult& result = investigation.filter_result;
    // Taken after the search row, which receives the state by reference, so an edit made in this
    // frame is already counted when the summary, the status lines and the list decide whether the
    // result is current.
    const FilterFacts filter = remote_filter_facts(state, investigation, serial);
    SummaryFacts summary;
    summary.current_result = filter.current_result;
    // The result is opened only when it is current, since it can be null otherwise; one without a
    // window counts as 0 loaded records.
    if (summary.current_result) {
        summary.matches = result->match_count;
        summary.result_loaded = result->window ? result->window->loaded_record_count : 0;
    }
    summary.filter_job_active = filter.job_active;
    summary.loaded_record_count = view->snapshot.rows.size();
    summary.search_text_empty = state.loaded_search_text.empty();
    summary.levels = state.loaded_search_levels;
    summary.live_stream = live_stream;
    summary.evicted_row_count = view->snapshot.evicted_rows;
    summary.incoming_records_enabled = state.incoming_records_enabled;
    summary.following = following;
    const std::string summary_text = remote_summary_line(summary);
    if (live_stream)
        truncated_text(summary_text, ImGui::GetContentRegionAvail().x,
                       line_colour(LineColour::Grey),
                       find_font(FontFamily::Proportional, kSummaryPoints));
    else
        remote_line(summary_text, LineColour::Grey, true);
    {
        // The area runs from the cursor, just below the summary, to the window's bottom right
        // corner. For a window at (100, 50) sized 800 by 600 with the cursor at (108, 170), it
        // spans (108, 170) to (900, 650).
        const ImVec2 at = ImGui::GetCursorScreenPos();
        const ImVec2 origin = ImGui::GetWindowPos();
        const ImVec2 size = ImGui::GetWindowSize();
        remember_dialog_host_area(ScreenRect{at.x, at.y, origin.x + size.x, origin.y + size.y});
    }

    // 8–9. Status lines, after the line of an action of this window that was refused.
    show_refusal_line(state, CollaborationWindow::RemoteRecording);
    draw_status_lines(remote_status_facts(in, *view, filter, state.incoming_records_enabled),
                      export_facts(investigation), *in.presence, state, actions);
    // Measured above the provenance block, so the changing height of that block does not move the
    // position given to the collaboration window.
    const float status_bottom = ImGui::GetCursorScreenPos().y;

    // 10. Provenance, its height animated while it opens or closes.
    const bool provenance_moves = animated_remote_provenance(
        provenance_open, provenance_state_id(serial),
        [&] {
            // Collected inside a function, so the callee decides when to build the facts. It
            // captures locals by reference and must not be kept beyond this call.
            return remote_provenance_facts(*view, reads.remote_page_error,
                                           investigation.filter_error);
        },
        serial);
    // Asks for another frame soon, since the height moves on only when the window is drawn again.
    if (provenance_moves)
        actions.repaint_after = kProvenanceRepaintInterval;

    // 11. Separator.
    remote_separator();

    // 12. List area; a watched stream's tab that is loading shows it before anything is listed.
    std::optional<std::uint64_t> loaded;
    // No value means there is no current result, while 0 means a current result over a window with
    // no records; the line below is given both cases apart.
    if (summary.current_result)
        loaded = result->window ? result->window->loaded_record_count : 0;
    if (auto line = list_area_line(live_stream, in.stream_loading, state.incoming_records_enabled,
                                   loaded, summary.current_result ? result->match_count : 0)) {
        if (line->spinner) {
            show_spinner();
            ImGui::SameLine();
        }
        ImGui::TextUnformatted(line->text.c_str());
    }
    // An outdated result is not listed, because its rows would answer an earlier filter or belong
    // to another view.
    if (summary.current_result)
        draw_record_list(state, in, *view, result, live_stream, actions);

    // 13. Page reads.
    PageReadFacts reading;
    reading.locked = in.locked;
    reading.incoming_records_enabled = state.incoming_records_enabled;
    reading.following = following;
    reading.final_extent_verified = view->snapshot.sealed_verified;
    reading.read_queued = in.read_queued;
    reading.read_in_flight = read_in_flight(reads, serial);
    reading.last_read_failed = reads.remote_page_error.has_value();
    // Looks at what earlier steps of this frame queued, so that a page is not requested twice or
    // after a close.
    reading.frame_holds_read_or_close = holds_read_or_close(actions.collaboration);
    reading.live_stream = live_stream;
    reading.caught_up = !view->snapshot.has_more;
    reading.last_read_request_at = state.last_read_request_at;
    reading.now = in.clock->monotonic_now();
    if (should_read_next_page(reading)) {
        actions.collaboration.push_back(cmd::ReadNextRemotePage{serial});
        // Notes when the read was requested, not when it is answered; later frames pass this time
        // on to decide when the next one is due.
        state.last_read_request_at = reading.now;
    }
    actions.wake_in = next_page_read_in(reading);  // a resting window still reads each second

    // 14. Secondary windows: targets that no longer belong to this view are cleared, and the
    // tool windows are drawn in a fixed order so the later ones stack on top.
    if (state.download_review_target)
        download_review_window(state, *view,
                               download_review_facts(state, reads, *in.downloads, *view, in.locked),
                               actions.download_action);
    // Cleared before the inspector is drawn below, so that it does not get a record from a scope
    // that has been replaced.
    if (state.inspected_record && !inspects_this_view(*state.inspected_record, investigation))
        state.inspected_record.reset();
    // A frozen selection is judged by the serial of its view and not by the current scope, so
    // unlike the inspected record it outlasts a change of scope within the same view. One without
    // a window or scope cannot be matched to a view and is dropped.
    if (state.frozen_export_selection &&
        (!state.frozen_export_selection->window || !state.frozen_export_selection->window->scope ||
         state.frozen_export_selection->window->scope->view.view_id != serial))
        state.frozen_export_selection.reset();
    record_inspector_window(state, serial, investigation, actions.remote_view);
    // The export section is told of permission only when the recording can be both viewed and
    // downloaded.
    filtered_export_section(state, view->recording.can_view && view->recording.can_download,
                            actions.remote_view);
    // The facts are gathered afresh each frame. Once there is no export to report, or no details
    // of it for this view, the flag is cleared, so the window does not reappear by itself with a
    // later export.
    if (state.export_details_open) {
        const std::optional<ExportFacts> status = export_facts(investigation);
        std::optional<ExportDetailsFacts> details;
        if (status)
            details = export_details_facts(investigation, *status, serial, view->recording.id);
        if (details)
            export_details_window(state, serial, *details, in.locked, actions.remote_view);
        else
            state.export_details_open = false;
    }
    recording_collaboration_window(state, serial, *in.presence, in.labels, status_bottom,
                                   actions.presence);
    whole_recording_search_window(state, serial, view->recording.title, investigation,
                                  actions.remote_view);

    // Ends the frame padding that was pushed for the controls rows.
    ImGui::PopStyleVar();
    // Both pops belong to push_serial_id, the only ID push made directly in this function; a
    // return added between the two would leave ImGui's stacks unbalanced.
    ImGui::PopID();
    ImGui::PopID();
    return actions;
}

}  // namespace morvel::ui
