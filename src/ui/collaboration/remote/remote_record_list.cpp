/*
 * Turns the rows of a filter result into drawn list rows, and clicks on them into queued commands.
 * A row index goes through remote_row_record, which maps it by the result's positions to a shared
 * record of the loaded window; the row's number, time and menu actions all start from that record.
 * remote_record_list draws the rows and opens the menu, while the actions append to the command
 * vectors of the context and carry nothing out themselves. Lookups answer with none or null when
 * out of range, and the callers then skip the row or the command.
 */
#include "ui/collaboration/remote/remote_record_list.hpp"

#include <imgui.h>

#include <algorithm>
#include <chrono>
#include <limits>
#include <utility>

#include "app/session/records/record_intake.hpp"
#include "platform/clock.hpp"
#include "ui/monitor/record_row_cells.hpp"
#include "ui/monitor/record_table_rules.hpp"
#include "ui/theme/theme.hpp"
#include "ui/widgets/record_cell_frame.hpp"

namespace morvel::ui {

std::optional<std::uint64_t> remote_row_number(std::uint64_t sequence) {
    // The marker is the largest 64-bit value, so adding one would wrap it to row 0. Sequence 0 is
    // shown as row 1.
    if (sequence == kNoRecordSequence)
        return std::nullopt;
    return sequence + 1;
}

std::optional<std::int64_t> record_receive_micros(const RemoteViewSnapshot& view,
                                                  const LogRecord& record) {
    // Times are found by position, so both lists must have the same length; otherwise a record
    // could get another row's time.
    if (view.rows.empty() || view.row_times.size() != view.rows.size())
        return std::nullopt;
    const std::uint64_t first = view.rows.front()->id;
    // Relies on the rows having consecutive sequences. The first test keeps the unsigned
    // subtraction from wrapping: with rows 500 to 502, record 502 reads index 2, while 499 and 503
    // give none.
    if (record.id < first || record.id - first >= view.row_times.size())
        return std::nullopt;
    // The service's unsigned microseconds; one past the signed range reads as none.
    return static_cast<std::int64_t>(view.row_times[record.id - first]);
}

std::optional<std::string> remote_row_time(bool live_stream,
                                           std::optional<std::int64_t> receive_micros,
                                           TimestampFormat format) {
    if (!live_stream || !receive_micros || *receive_micros < 0)
        return std::nullopt;
    // The sender's time comes from the service: one past what the clock's nanoseconds hold
    // (from 2262-04-11 23:47:16.854776 UTC on) is unknown.
    constexpr std::int64_t kLastMicros = platform::WallTime::duration::max().count() / 1000;
    // Tested before the conversion below, which multiplies by 1000 to reach nanoseconds and would
    // overflow.
    if (*receive_micros > kLastMicros)
        return std::nullopt;
    const platform::WallTime instant{std::chrono::microseconds(*receive_micros)};
    return format_record_timestamp(instant, format);
}

SharedLogRecord remote_row_record(const LoadedFilterResult& result, std::size_t row) {
    if (!result.positions || !result.window || !result.window->rows ||
        row >= result.positions->size())
        return nullptr;
    // A position is an index into the window's rows, not a sequence: with positions {4, 9}, row 1
    // is the window's tenth record.
    const std::uint64_t index = (*result.positions)[row];
    const auto& rows = *result.window->rows;
    if (index >= rows.size())
        return nullptr;
    return rows[static_cast<std::size_t>(index)];
}

std::optional<std::uint64_t> first_visible_sequence(const LoadedFilterResult& result,
                                                    std::size_t first, std::size_t end) {
    if (first >= end)
        return std::nullopt;
    const SharedLogRecord record = remote_row_record(result, first);
    if (!record)
        return std::nullopt;
    return record->id;
}

namespace {

// The pair the inspector opens on, noted as the operator's selected record.
void inspect(CollaborationViewState& state, const RemoteListContext& context,
             const std::shared_ptr<const LoadedFilterResult>& result, SharedLogRecord record) {
    // The record is stored and its id read before the command takes it by move. The result's
    // window can be read here because callers pass a record that remote_row_record found through
    // it.
    state.inspected_record = InspectedRecord{result, record};
    state.remote_selection = record->id;
    state.remote_selection_flag = true;
    if (context.view_commands != nullptr) {
        note_refusal_origin(state, CollaborationWindow::RemoteRecording);
        context.view_commands->push_back(InspectRecord{result->window->scope, std::move(record)});
    }
}

}  // namespace

void record_actions_menu(CollaborationViewState& state, const RemoteListContext& context,
                         std::size_t row) {
    const SharedFilterResult& result = context.result;
    if (ImGui::Button(kInspectRecordItem)) {
        if (SharedLogRecord record = result ? remote_row_record(*result, row) : nullptr)
            inspect(state, context, result, std::move(record));
        // A plain ImGui button leaves its popup open, so each action closes it, even when no
        // record was found.
        ImGui::CloseCurrentPopup();
    }
    const bool publish = publish_location_enabled(context.presenting, context.following);
    ImGui::BeginDisabled(!publish);
    if (ImGui::Button(kPublishLocationItem)) {
        SharedLogRecord record = result ? remote_row_record(*result, row) : nullptr;
        if (record && context.presence_commands != nullptr && context.presence_view != nullptr) {
            note_refusal_origin(state, CollaborationWindow::RemoteRecording);
            // A copy of the context's identity, tied to the window this record was taken from.
            PresenceViewIdentity view = *context.presence_view;
            view.loaded_window = result->window;
            context.presence_commands->push_back(PresenceCommand{PresenceCommand::PublishLocation{
                SelectedRecordContext{std::move(view), std::move(record)},
                PresenterFilterKey{state.loaded_search_text, state.loaded_search_levels}}});
        }
        ImGui::CloseCurrentPopup();
    }
    ImGui::EndDisabled();
    if (ImGui::Button(kCopyRecordItem)) {
        SharedLogRecord record = result ? remote_row_record(*result, row) : nullptr;
        if (record && context.view_commands != nullptr) {
            note_refusal_origin(state, CollaborationWindow::RemoteRecording);
            context.view_commands->push_back(CopyRecord{result->window->scope, std::move(record)});
        }
        ImGui::CloseCurrentPopup();
    }
}

void remote_record_list(CollaborationViewState& state, const RemoteListContext& context,
                        std::size_t first, std::size_t end, std::size_t top) {
    const SharedFilterResult& result = context.result;
    if (!result) {
        state.top_visible_record.reset();
        return;
    }
    state.top_visible_record = first_visible_sequence(*result, top, end);

    const float spacing = ImGui::GetStyle().ItemSpacing.y;
    // The pitch includes the gap below a row: a pitch of 24 with a spacing of 4 gives rows 20
    // high.
    const float row_height = std::max(kRecordRowPitch - spacing, 1.0f);
    const float row_width = ImGui::GetContentRegionAvail().x;
    const float level_column = widest_level_chip_width();
    for (std::size_t i = first; i < end; ++i) {
        SharedLogRecord record = remote_row_record(*result, i);
        if (!record)
            continue;
        // Placed by index and not after the previous row, so a skipped row leaves its gap and the
        // others stay where the scroll offset expects them.
        ImGui::SetCursorPosY(static_cast<float>(i) * kRecordRowPitch);
        // Folds the 64-bit sequence into an int: 5 stays 5, while 2^32 + 5 becomes 4 and not 5
        // again, as a plain cast would give.
        ImGui::PushID(static_cast<int>(record->id ^ (record->id >> 32)));
        std::optional<std::string> time;
        if (context.live_stream && context.view != nullptr)
            time = remote_row_time(true, record_receive_micros(*context.view, *record),
                                   context.timestamp_format);
        RecordRowCells cells;
        cells.row_number = remote_row_number(record->id);
        if (time)
            cells.time = *time;
        cells.level = record->level;
        cells.level_column_width = level_column;
        cells.message = record->message();
        show_record_cell_frame("##row", record->level, false, row_width, row_height,
                               [&](ImVec2 min, ImVec2 max) { show_record_row_cells(cells, min, max); });
        // The hover test refers to the last item submitted, so no item may come between the cell
        // frame and this line.
        if (ImGui::IsItemHovered() && ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left))
            inspect(state, context, result, record);
        if (begin_context_menu_with_margin("##row_menu")) {
            record_actions_menu(state, context, i);
            ImGui::EndPopup();
        }
        ImGui::PopID();
    }
}

}  // namespace morvel::ui
