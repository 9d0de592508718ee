/*
 * Draws the Uploads window as ImGui widgets: a scrolling list with the sharing request, the
 * current upload, an ended upload held aside and the saved uploads, above a footer at the bottom
 * edge. The drawing reads one UploadQueueView per frame and leaves it unchanged, so a click has no
 * effect while drawing goes on. It goes into UploadQueueOutput, as a command or, for "Close", as
 * the hide flag. Commands pass through record_upload_queue_command, which notes the window that a
 * later refusal belongs to. The footer's height is carried from one frame to the next in ImGui's
 * state storage.
 */
#include "ui/collaboration/transfers/upload_queue_window.hpp"

#include <imgui.h>

#include <algorithm>
#include <string>
#include <utility>

#include "app/collaboration/service_error.hpp"
#include "ui/collaboration/refusal_line.hpp"
#include "ui/theme/palette.hpp"
#include "ui/widgets/accessibility.hpp"
#include "ui/widgets/cards.hpp"
#include "ui/widgets/collaboration_widgets.hpp"
#include "ui/widgets/layout_rows.hpp"
#include "ui/widgets/menu_button.hpp"
#include "ui/widgets/small_widgets.hpp"

namespace morvel::ui {
namespace {

void queue_label(std::string_view text) {
    // The end pointer is needed because a string_view need not end in a null character. The text
    // is not read as a format either, so a '%' in a title is drawn as it is.
    ImGui::TextUnformatted(text.data(), text.data() + text.size());
}

void spinner_then() {
    show_spinner();
    ImGui::SameLine();
}

bool queue_button(const char* text, bool enabled, std::string_view hover = {}) {
    const bool clicked = secondary_action_button(text, enabled);
    if (!hover.empty())
        hover_text(hover);
    // A disabled button reports no click, whatever the widget itself returns, so callers can
    // record a command on a true result without testing `enabled` again.
    return clicked && enabled;
}

void record(UploadQueueOutput& out, UploadQueueCommand command) {
    // Buttons drawn here note UploadQueue as the origin, the same window that the footer's
    // show_refusal_line call asks for.
    record_upload_queue_command(out, CollaborationWindow::UploadQueue, std::move(command));
}

void current_upload_title_row(const UploadQueueView& view) {
    const CurrentUploadTitle title = current_upload_title(view);
    // The spinner goes first and ends with SameLine, so that the title follows it on the same
    // line; without a spinner the title starts at the left edge.
    if (title.spinner)
        spinner_then();
    coloured_label(view.status_title, title.red ? palette::kFailureText : palette::kHeadingText);
}

void current_upload_actions(const UploadQueueView& view, UploadQueueOutput& out) {
    // With nothing to offer, the function leaves before the layout row is created, so no empty row
    // is opened.
    if (!view.offer_retry && !view.offer_cancel && !view.offer_dismiss)
        return;
    LayoutRow row(RowFlow::Wrapping);
    // The offer is tested before the button call, and && stops there when it is false, so a button
    // that is not offered is not drawn at all. The same holds for the two below.
    if (view.offer_retry && queue_button("Retry upload", true))
        record(out, UploadQueueCommand::of(UploadQueueCommandKind::RetryUpload));
    if (view.offer_cancel &&
        queue_button("Cancel upload", true,
                     "Stop sharing this upload. Local capture and saved original bytes are "
                     "preserved."))
        record(out, UploadQueueCommand::of(UploadQueueCommandKind::CancelUpload));
    if (view.offer_dismiss && queue_button("Dismiss status", true))
        record(out, UploadQueueCommand::of(UploadQueueCommandKind::DismissUploadStatus));
}

void current_upload_section(const UploadQueueView& view, UploadQueueOutput& out) {
    if (view.heading)
        strong_label(*view.heading);
    if (view.detail)
        queue_label(*view.detail);
    current_upload_title_row(view);
    // Asks the same rule as the title row, so the spinner, the title's colour and the byte counts
    // follow from one reading of the view.
    if (current_upload_title(view).byte_counts)
        queue_label(upload_byte_counts_text(view));
    if (view.attention)
        coloured_label(*view.attention, palette::kFailureText);
    current_upload_actions(view, out);
    menu_separator();
}

// What the account's ended upload came to, held aside while another publication holds the
// uploader: as its current section showed it, with its "Dismiss status".
void set_aside_upload_section(const EndedUploadOutcome& outcome, UploadQueueOutput& out) {
    if (!outcome.recording_title.empty())
        strong_label(outcome.recording_title);
    if (!outcome.project_name.empty())
        queue_label(outcome.project_name);
    // A status text marks an outcome that needs attention: it turns the title to the failure
    // colour and is itself drawn below the byte counts. Without one, the title keeps the heading
    // colour.
    coloured_label(outcome.title,
                   outcome.status_text ? palette::kFailureText : palette::kHeadingText);
    queue_label(upload_byte_counts_text(outcome.published_bytes, outcome.total_bytes));
    if (outcome.status_text)
        coloured_label(*outcome.status_text, palette::kFailureText);
    if (queue_button("Dismiss status", true))
        record(out, UploadQueueCommand::of(UploadQueueCommandKind::DismissUploadStatus));
    menu_separator();
}

void upload_work_status_row(const UploadState& state) {
    if (!upload_state_busy(state))
        return;
    spinner_then();
    queue_label(upload_phase_text(state.phase));
}

void pending_upload_status_line(const CatalogEntry& entry) {
    wrapped_label(entry.target.title, FontFamily::InterMedium, 14.0f, palette::kHeadingText);
    coloured_label(entry.target.project_name, palette::kMutedText);
    // Exactly one of the two lines is drawn, so a saved upload that still needs its source
    // reviewed does not also read as ready to resume.
    if (saved_upload_needs_source_review(entry))
        coloured_label("Source review needed", palette::kAttentionAmber);
    else
        coloured_label("Resume available", palette::kMutedText);
}

}  // namespace

void record_upload_queue_command(UploadQueueOutput& out, CollaborationWindow window,
                                 UploadQueueCommand command) {
    // The command is taken by value and moved into the frame's list, which `out` holds by
    // reference, so it outlives this output object and can be carried out after drawing.
    note_refusal_origin(out.collaboration, window);
    out.commands.push_back(std::move(command));
}

void stop_sharing_request_row(UploadQueueOutput& out) {
    // The spinner and the line sit on the line of the button's label.
    const float top = ImGui::GetCursorPosY();
    // The spinner and text are lowered to the button's label: with `top` at 100 and an offset of 6
    // they are drawn at 106, and the button at 100.
    ImGui::SetCursorPosY(top + secondary_action_label_offset());
    spinner_then();
    queue_label("Preparing sharing\u2026");
    ImGui::SameLine();
    // Has to follow SameLine, which returns the cursor to the height of the item before, here the
    // lowered one. Setting the height earlier would leave the button too low.
    ImGui::SetCursorPosY(top);
    if (queue_button("Cancel sharing request", true))
        record(out, UploadQueueCommand::of(UploadQueueCommandKind::CancelSharingRequest));
}

void review_saved_upload_button(const UploadQueueView& view, const CatalogEntry& entry,
                                UploadQueueOutput& out) {
    // The enabled state is worked out from the view and not from the entry, so the saved rows are
    // enabled or disabled together.
    const bool enabled = upload_queue_controls(view).review_enabled;
    const bool clicked =
        queue_button("Review\u2026", enabled,
                     "Check the saved source and destination before choosing Resume upload.");
    // The visible label is the same on each row, so the title is added to tell the buttons apart.
    // The click was stored first, which lets this call come straight after the button in the frame
    // of a click too.
    label_last_item("Review saved upload: " + entry.target.title);
    if (clicked)
        record(out, UploadQueueCommand::review(entry.id));
}

namespace {

// The status line in a column `column` points wide, starting at `left`.
void saved_upload_status_column(const CatalogEntry& entry, float left, float column) {
    // The group turns the lines into one item, so the caller's SameLine goes back to the top of
    // the column and not to its last line.
    ImGui::BeginGroup();
    // ImGui takes the wrap position as an x within the window, not as a width, hence `left +
    // column`.
    ImGui::PushTextWrapPos(left + column);
    pending_upload_status_line(entry);
    ImGui::PopTextWrapPos();
    ImGui::EndGroup();
}

// The wide row: the status column, then "Review…" to its right, both at the top.
void saved_upload_wide_row(const CatalogEntry& entry, const UploadQueueView& view,
                           UploadQueueOutput& out, float width) {
    // Leaves 90 points for the button and the gap: a row 400 points wide gives a column of 310.
    // Below 190 points the column stays at 100.
    const float column = std::max(width - 90.0f, 100.0f);
    const float left = ImGui::GetCursorPosX();
    saved_upload_status_column(entry, left, column);
    // The button's x comes from the column's width and not from the text drawn in it, so buttons
    // line up under one another. With left 8, column 310 and spacing 8 it starts at 326.
    ImGui::SameLine(left + column + ImGui::GetStyle().ItemSpacing.x);
    review_saved_upload_button(view, entry, out);
}

}  // namespace

void saved_upload_row(const CatalogEntry& entry, const UploadQueueView& view,
                      UploadQueueOutput& out) {
    // Measured before anything is drawn in the row, while the full width is still available; it
    // decides between the stacked and the wide form.
    const float width = ImGui::GetContentRegionAvail().x;
    if (saved_upload_row_stacked(width)) {
        pending_upload_status_line(entry);
        review_saved_upload_button(view, entry, out);
    } else {
        saved_upload_wide_row(entry, view, out, width);
    }
    menu_separator();
}

void uploads_list(const UploadQueueView& view, UploadQueueOutput& out) {
    if (!view.account)
        queue_label("Sign in to see saved uploads for your account and connection.");
    if (view.request_error) {
        coloured_label("Upload request needs attention", palette::kFailureText);
        queue_label(format_service_error(*view.request_error));
    }
    if (view.sharing_request_pending)
        stop_sharing_request_row(out);
    if (view.current_kind != CurrentUploadKind::None)
        current_upload_section(view, out);
    if (view.set_aside)
        set_aside_upload_section(*view.set_aside, out);
    const UploadState* state = view.upload_state;
    // Without an upload state there is no list to show. Unavailable storage takes precedence over
    // the loading text, and with no account neither "loading" nor "No pending uploads." is drawn,
    // as the sign-in line already stands above.
    if (!state) {
        if (view.storage_unavailable) {
            coloured_label("Upload needs attention", palette::kFailureText);
            queue_label(kLocalUploadStorageUnavailable);
        } else if (view.account) {
            queue_label("Upload history is loading\u2026");
        }
        return;
    }
    upload_work_status_row(*state);
    if (state->last_message) {
        coloured_label("Upload needs attention", palette::kFailureText);
        queue_label(*state->last_message);
    }
    bool any_listed = false;
    // Entries are matched against the account the state was loaded for, not just against the
    // view's account.
    if (state->account) {
        for (const CatalogEntry& entry : state->saved_uploads) {
            if (!saved_upload_listed(entry, *state->account, view))
                continue;
            // The heading waits for the first entry that passes the filter, so a list whose
            // entries are all skipped shows no heading.
            if (!any_listed) {
                strong_label("Saved uploads");
                small_muted_label("Review the source before resuming.");
                ImGui::Dummy(ImVec2(0.0f, 4.0f));
                any_listed = true;
            }
            // The rows share the same button label, and ImGui derives a widget's identity from it;
            // the entry's id keeps the rows' buttons distinct.
            ImGui::PushID(entry.id.c_str());
            saved_upload_row(entry, view, out);
            ImGui::PopID();
        }
    }
    if (no_pending_uploads_shown(view, any_listed))
        queue_label("No pending uploads.");
}

void upload_queue_footer(const UploadQueueView& view, UploadQueueOutput& out) {
    const UploadQueueControls controls = upload_queue_controls(view);
    LayoutRow row(RowFlow::Wrapping);
    // "Refresh" can be shown yet disabled, while "Cancel resume" is enabled whenever it is shown.
    if (controls.refresh_shown && queue_button("Refresh", controls.refresh_enabled))
        record(out, UploadQueueCommand::of(UploadQueueCommandKind::ReloadSavedUploads));
    if (controls.cancel_resume_shown && queue_button("Cancel resume", true))
        record(out, UploadQueueCommand::of(UploadQueueCommandKind::CancelResume));
    if (queue_button("Close", true, "Hide the queue without cancelling uploads or source review."))
        out.hide = true;
}

void upload_queue_window_body(const ScreenRect& screen_rect, const UploadQueueView& view,
                              UploadQueueOutput& out) {
    ImGui::PushTextWrapPos(0.0f);
    // The footer (refusal line, separator, buttons) stands at the window's bottom edge; its
    // height is the one drawn in the frame before, at first a separator and one button row.
    ImGuiStorage* storage = ImGui::GetStateStorage();
    // Storage and key are both taken before the scroll area opens, so the read here and the write
    // at the end reach the same slot of this window.
    const ImGuiID footer_key = ImGui::GetID("##uploads_footer");
    const float spacing = ImGui::GetStyle().ItemSpacing.y;
    const float footer = storage->GetFloat(footer_key, secondary_action_height() + spacing + 1.0f);
    // The list may take the given height less 170 points, but at least 80: a height of 700 allows
    // 530, one of 200 allows 80.
    const float max_list = std::max(screen_rect.max_y - screen_rect.min_y - 170.0f, 80.0f);
    const float top = ImGui::GetCursorPosY();
    const UploadsLayout layout =
        uploads_layout(ImGui::GetContentRegionAvail().y, footer, spacing, max_list);
    bounded_scroll_area(
        "##uploads_list", layout.list_bound,
        [&] {
            // ImGui keeps the wrap position per window, so the one pushed outside does not carry
            // over into a child window.
            ImGui::PushTextWrapPos(0.0f);
            uploads_list(view, out);
            ImGui::PopTextWrapPos();
        },
        kUploadsListMinHeight);
    // Takes the lower of the two positions: a short list leaves the footer at the bottom edge, and
    // a list reaching past the planned position pushes it down instead of being drawn over.
    ImGui::SetCursorPosY(std::max(ImGui::GetCursorPosY(), top + layout.footer_top));
    ImGui::BeginGroup();
    show_refusal_line(out.collaboration, CollaborationWindow::UploadQueue);
    ImGui::Separator();
    upload_queue_footer(view, out);
    ImGui::EndGroup();
    // Must directly follow EndGroup, so that the measured item is the whole footer. When a refusal
    // line appears or goes, the layout catches up in the next frame.
    storage->SetFloat(footer_key, ImGui::GetItemRectSize().y);
    ImGui::PopTextWrapPos();
}

}  // namespace morvel::ui
