/*
 * Shows one loaded record in its own window, page by page. The window works on a copy of the
 * target, places itself, and draws a scrolled body above a fixed pager and the copy and close
 * buttons. Buttons do not change the page themselves: they queue a command with the record and its
 * scope, and later frames show whatever page the investigation then holds, provided it belongs to
 * the target. Page text is cut into byte ranges once, cached, and drawn through a list clipper.
 * Closing resets the target, which ends the window.
 */
#include "ui/collaboration/remote/record_inspector.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <memory>

#include "ui/collaboration/refusal_line.hpp"
#include "ui/collaboration/remote/remote_lines.hpp"
#include "ui/collaboration/remote/remote_record_list.hpp"
#include "ui/theme/fonts.hpp"
#include "ui/widgets/cards.hpp"
#include "ui/widgets/collaboration_widgets.hpp"
#include "ui/widgets/layout_rows.hpp"
#include "ui/widgets/menu_button.hpp"
#include "ui/widgets/secondary_window.hpp"
#include "ui/widgets/small_widgets.hpp"
#include "ui/widgets/window_escape.hpp"

namespace morvel::ui {

namespace {

constexpr float kMinScrolledHeight = 64.0f;

// The rows of the page shown last, kept while the page and the width stay the same: the
// layout of a page of many kilobytes is not repeated every frame.
struct PageRows {
    // A weak reference, so the cache does not keep a replaced page alive. Once the page is gone,
    // lock() gives null, which cannot match the next page even if that one reuses the address.
    std::weak_ptr<const InspectionPage> page;
    float width = -1.0f;
    ImFont* font = nullptr;
    std::vector<std::pair<std::size_t, std::size_t>> rows;
};

// There is one cache for the whole program, and the returned reference stays valid until a call
// with another page, width or font rebuilds the rows. The page must not be null, since its text is
// read on a rebuild.
const std::vector<std::pair<std::size_t, std::size_t>>& rows_of(const SharedInspectionPage& page,
                                                                float width, ImFont* font,
                                                                float points) {
    static PageRows held;
    if (held.page.lock() != page || held.width != width || held.font != font) {
        held.page = page;
        held.width = width;
        held.font = font;
        held.rows = inspector_text_rows(page->page_text, width, font, points);
    }
    return held.rows;
}

// The page text in the monospace style, one toolkit line per row, only the rows in view.
void page_text(const SharedInspectionPage& page) {
    ImFont* font = find_font(TextStyle::Monospace);
    ImGui::PushFont(font);
    const float width = std::max(ImGui::GetContentRegionAvail().x, 1.0f);
    const auto& rows = rows_of(page, width, font, ImGui::GetFontSize());
    // Rows must follow each other without vertical gaps, because the clipper below is told that an
    // item is exactly one text line high. With spacing left in, its computed range would drift
    // from the rows drawn.
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(ImGui::GetStyle().ItemSpacing.x, 0.0f));
    const char* text = page->page_text.data();
    ImGuiListClipper clipper;
    clipper.Begin(static_cast<int>(rows.size()), ImGui::GetTextLineHeight());
    while (clipper.Step())
        for (int i = clipper.DisplayStart; i < clipper.DisplayEnd; ++i) {
            // The range holds offsets into the page text, so a row is drawn straight from the page
            // without copying it.
            const auto& [begin, end] = rows[static_cast<std::size_t>(i)];
            ImGui::TextUnformatted(text + begin, text + end);
        }
    clipper.End();
    ImGui::PopStyleVar();
    ImGui::PopFont();
}

// Null when the target has no loaded window or that window holds no data; callers that read the
// scope have to check it.
SharedInvestigationScope scope_of(const InspectedRecord& target) {
    return target.loaded_window && target.loaded_window->window
               ? target.loaded_window->window->scope
               : nullptr;
}

// Either a request still pending or a worker already present counts as busy. The test covers the
// whole investigation, not the shown record, so work for another record disables the page controls
// as well.
bool inspection_busy(const InvestigationState& investigation) {
    return investigation.pending_inspection.has_value() ||
           investigation.inspection_worker.has_value();
}

// Shared by the view switch and the pager. The page index is sent as given, so callers must keep
// it within the record's pages.
void request_page(CollaborationViewState& state, const InspectedRecord& target, std::uint64_t page,
                  std::vector<RemoteViewCommand>& commands) {
    note_refusal_origin(state, CollaborationWindow::RemoteRecording);
    commands.push_back(ShowInspectionPage{page, scope_of(target), target.record});
}

void inspector_page_header(CollaborationViewState& state, const InspectedRecord& target,
                           const InspectionPage& page, bool busy,
                           std::vector<RemoteViewCommand>& commands) {
    const InspectorControls controls = inspector_controls(page.page_index, page.page_count, busy);
    LayoutRow row(RowFlow::Wrapping);
    const std::string text = inspector_page_header_text(page);
    row_item(ImGui::CalcTextSize(text.c_str()).x);
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted(text.c_str());
    if (secondary_action_button(kMessageViewButton, controls.view_switch_enabled))
        request_page(state, target, 0, commands);
    // Both views live in one run of page indices: "Message" goes to page 0 and this button to the
    // first raw page. Paging can therefore cross from one view into the other.
    if (secondary_action_button(kRawRecordViewButton, controls.view_switch_enabled))
        request_page(state, target, page.first_raw_page, commands);
}

// The "Record details" body: the recording and how the text was projected.
void inspector_projected_text(const InspectedRecord& target) {
    const SharedInvestigationScope scope = scope_of(target);
    const std::string recording = "Recording " + (scope ? scope->view.recording.id : std::string());
    ImGui::TextUnformatted(recording.c_str());
    ImGui::TextUnformatted(
        "Projected text · Control characters are escaped · Original line time unavailable");
}

// A spinner with "Preparing record…" while a page is being prepared.
void inspection_preparing_row() {
    show_spinner();
    ImGui::SameLine();
    ImGui::TextUnformatted(kPreparingRecordText);
}

// "Previous page" and "Next page" of the shown page.
void inspector_pager(CollaborationViewState& state, const InspectedRecord& target,
                     const InspectionPage& page, bool busy,
                     std::vector<RemoteViewCommand>& commands) {
    const InspectorControls controls = inspector_controls(page.page_index, page.page_count, busy);
    LayoutRow row(RowFlow::Wrapping);
    // The subtraction relies on previous_enabled being false at page 0; the index is unsigned and
    // would wrap there.
    if (secondary_action_button(kPreviousPageButton, controls.previous_enabled))
        request_page(state, target, page.page_index - 1, commands);
    if (secondary_action_button(kNextPageButton, controls.next_enabled))
        request_page(state, target, page.page_index + 1, commands);
}

// "Copy record", which copies the whole raw record, and "Close", which sets `close`.
void copy_projected_record(CollaborationViewState& state, const InspectedRecord& target,
                           std::vector<RemoteViewCommand>& commands, bool& close) {
    LayoutRow row(RowFlow::Wrapping);
    // Copying stays enabled while a page is being prepared, since the command names the record and
    // its scope and needs no page.
    if (secondary_action_button(kInspectorCopyButton, true)) {
        note_refusal_origin(state, CollaborationWindow::RemoteRecording);
        commands.push_back(CopyRecord{scope_of(target), target.record});
    }
    hover_text(kCopyRecordTooltip);
    if (secondary_action_button(kInspectorCloseButton, true))
        close = true;
}

}  // namespace

std::string inspector_heading(std::uint64_t sequence) {
    const std::optional<std::uint64_t> number = remote_row_number(sequence);
    if (!number)
        return "Loaded record · Line time unknown";
    return "Loaded record " + std::to_string(*number) + " · Line time unknown";
}

// The index counts from zero and the text from one, so index 2 of 5 pages reads "Page 3 of 5".
std::string inspector_page_header_text(const InspectionPage& page) {
    std::string text = page.is_raw_page ? "Raw record" : "Message";
    text +=
        " · Page " + std::to_string(page.page_index + 1) + " of " + std::to_string(page.page_count);
    text += " · ";
    text += log_level_tag(page.level);
    text += " · Time: " + page.time_text;
    return text;
}

InspectorControls inspector_controls(std::uint64_t page_index, std::uint64_t page_count,
                                     bool busy) {
    InspectorControls controls;
    controls.view_switch_enabled = !busy;
    controls.previous_enabled = !busy && page_index > 0;
    // The test for a count above zero has to come first: the count is unsigned, and 0 - 1 would
    // become a huge number that lets "next" through. With 5 pages, index 3 allows it and index 4
    // does not.
    controls.next_enabled = !busy && page_count > 0 && page_index < page_count - 1;
    return controls;
}

// After the target changes, the investigation may still hold the page of the previous record.
// Comparing the records hides that page until one for the new target arrives.
SharedInspectionPage inspection_page_for(const InspectedRecord& target,
                                         const SharedInspectionPage& page) {
    if (!page || !target.record || page->record != target.record)
        return nullptr;
    return page;
}

// Takes 180 points off the dialog height for what lies outside the scroll area, within 80 to 520.
// A height of 500 gives 320, 200 gives 80 and 900 gives 520.
float inspector_body_max_height(float dialog_rect_height) {
    return std::clamp(dialog_rect_height - 180.0f, 80.0f, 520.0f);
}

// Compares body heights, not rectangle heights. With 450 points below the summary and 700 free,
// the bodies are 270 and 520; 270 is under the wanted 400, so the free area is used. If both
// rectangles are 450 high, both bodies are 270 and the place below the summary is kept.
ScreenRect inspector_dialog_rect(const ScreenRect& below_summary, const ScreenRect& free_area) {
    const float below = inspector_body_max_height(below_summary.max_y - below_summary.min_y);
    const float whole = inspector_body_max_height(free_area.max_y - free_area.min_y);
    return below >= std::min(whole, kInspectorWantedBody) ? below_summary : free_area;
}

// Newlines belong to no row, and an empty line still gives one empty row. "ab\n\ncd" at ample
// width yields [0,2), [3,3) and [4,6). Empty text gives the single row [0,0), and a newline at the
// end adds a last empty row.
std::vector<std::pair<std::size_t, std::size_t>> inspector_text_rows(std::string_view text,
                                                                     float width, ImFont* font,
                                                                     float points) {
    std::vector<std::pair<std::size_t, std::size_t>> rows;
    const char* const base = text.data();
    const char* const end = base + text.size();
    // ImGui's wrap function takes a scale relative to the font's own size, so 18 points in a font
    // of size 12 means 1.5.
    const float scale = points / font->FontSize;
    const char* line = base;
    while (true) {
        const char* line_end = std::find(line, end, '\n');
        const char* at = line;
        // The body runs before its condition is tested, which is what gives an empty line its row.
        do {
            const char* cut = line_end;
            if (at != line_end) {
                cut = font->CalcWordWrapPositionA(scale, at, line_end, width);
                // Without this step a width narrower than one character would leave the position
                // unmoved and the loop would not end. Taking the full UTF-8 length keeps a
                // multi-byte character in one row, and the minimum of 1 guarantees progress.
                if (cut == at)  // not even one character fits: take one whole character
                    cut = at + std::max(ImTextCountUtf8BytesFromChar(at, line_end), 1);
            }
            rows.emplace_back(static_cast<std::size_t>(at - base),
                              static_cast<std::size_t>(cut - base));
            at = cut;
            // Skipped spaces fall between two ranges: if "alpha  beta" wraps after the first word,
            // the rows are [0,5) and [7,11). Spaces at the start of a line are kept, because
            // skipping begins after a cut.
            while (at < line_end && *at == ' ')  // the spaces at a wrap point
                ++at;
        } while (at < line_end);
        if (line_end == end)
            break;
        line = line_end + 1;
    }
    return rows;
}

// The parts are independent: while a new page is prepared, a held page of the same record stays
// visible with the spinner below it, and an error is added under both.
void record_inspector_body(CollaborationViewState& state, const InspectedRecord& target,
                           const InvestigationState& investigation,
                           std::vector<RemoteViewCommand>& commands) {
    ImGui::PushTextWrapPos(0.0f);
    const std::string heading =
        inspector_heading(target.record ? target.record->id : kNoRecordSequence);
    ImGui::TextUnformatted(heading.c_str());
    if (ImGui::CollapsingHeader(kRecordDetailsSection))
        inspector_projected_text(target);
    const bool busy = inspection_busy(investigation);
    if (const SharedInspectionPage page =
            inspection_page_for(target, investigation.inspection_page)) {
        inspector_page_header(state, target, *page, busy, commands);
        if (page->large_record)
            ImGui::TextUnformatted(kLargeRecordNote);
        // Wrapping is switched off for the page text, whose rows are already cut to width. A
        // second wrap could make a row taller than the clipper assumes. It is pushed again so that
        // the final pop stays balanced.
        ImGui::PopTextWrapPos();
        page_text(page);
        ImGui::PushTextWrapPos(0.0f);
    }
    if (busy)
        inspection_preparing_row();
    if (investigation.inspection_error)
        remote_line(format_investigation_error(*investigation.inspection_error), LineColour::Red);
    ImGui::PopTextWrapPos();
}

void record_inspector_frame(CollaborationViewState& state, const InspectedRecord& target,
                            const InvestigationState& investigation, float dialog_rect_height,
                            std::vector<RemoteViewCommand>& commands, bool& close) {
    bounded_scroll_area(
        "record_inspector_body", inspector_body_max_height(dialog_rect_height),
        [&] { record_inspector_body(state, target, investigation, commands); }, kMinScrolledHeight);

    // The pager is drawn outside the scroll area, so it stays in reach however far the text is
    // scrolled. It appears under the same condition as the page itself.
    if (const SharedInspectionPage page =
            inspection_page_for(target, investigation.inspection_page))
        inspector_pager(state, target, *page, inspection_busy(investigation), commands);
    remote_separator();
    copy_projected_record(state, target, commands, close);
}

// ImGui derives the window's identity from the part starting at "###", so the visible title plays
// no role in it. Serial 7 gives "Inspect record###remote_record_inspector7", which keeps the
// inspectors of different views apart.
std::string record_inspector_window_name(std::uint64_t view_serial) {
    return std::string(kInspectRecordTitle) + "###remote_record_inspector" +
           std::to_string(view_serial);
}

void record_inspector_window(CollaborationViewState& state, std::uint64_t view_serial,
                             const InvestigationState& investigation,
                             std::vector<RemoteViewCommand>& commands) {
    if (!state.inspected_record)
        return;
    // The same rectangle places the window and bounds the body's height, so the scroll area fits
    // the place that was chosen.
    const ScreenRect rect =
        inspector_dialog_rect(dialog_rect_in_host_area(), dialog_rect_in_free_area());
    place_next_secondary_window(rect, kInspectorMaxWidth);
    const std::string title = record_inspector_window_name(view_serial);
    bool open = true;
    bool close = false;
    // A copy: the body may not outlive a target that a click replaces.
    const InspectedRecord target = *state.inspected_record;
    // Called before Begin, and with the same title that return_opening_focus gets on closing, so
    // that both calls refer to the same window.
    note_opening_focus(title.c_str());
    if (ImGui::Begin(title.c_str(), &open,
                     ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoSavedSettings))
        record_inspector_frame(state, target, investigation, rect.max_y - rect.min_y, commands,
                               close);
    // Asked before End, while the inspector is still the current ImGui window. End itself must run
    // even when Begin returns false.
    close = close || escape_closes_current_window();
    ImGui::End();
    // The title bar button, "Close" and Escape meet here. The target is dropped after the window
    // has been drawn, so the rest of the frame still had its record.
    if (!open || close) {
        state.inspected_record.reset();
        return_opening_focus(title.c_str());
    }
}

}  // namespace morvel::ui
