/*
 * Lays out the review shown before a saved upload is resumed and turns the user's choice into a
 * queue command. The body draws the title row, the scrolling proof section and the choice buttons
 * in that order, with the refusal line below the scroll area so that scrolling cannot hide it. The
 * close icon, Cancel and the resume choices all go through write, which notes this window as the
 * refusal origin and then fills the caller's slot, a later write in the same frame replacing an
 * earlier one. The source path rows get the separate clipboard slot instead.
 */
#include "ui/collaboration/transfers/resume_upload_review.hpp"

#include <imgui.h>

#include <algorithm>
#include <string>

#include "ui/collaboration/refusal_line.hpp"
#include "ui/collaboration/transfers/upload_queue_rules.hpp"
#include "ui/theme/fonts.hpp"
#include "ui/theme/palette.hpp"
#include "ui/widgets/cards.hpp"
#include "ui/widgets/collaboration_widgets.hpp"
#include "ui/widgets/icons.hpp"
#include "ui/widgets/layout_rows.hpp"
#include "ui/widgets/small_widgets.hpp"
#include "ui/widgets/text_elide.hpp"

namespace morvel::ui {
namespace {

constexpr float kCloseIconSize = 28.0f;

void label(std::string_view text) {
    // Passing the end pointer means the view need not be null-terminated, and a "%" in a title or
    // path is shown as it stands instead of being read as a format.
    ImGui::TextUnformatted(text.data(), text.data() + text.size());
}

void heading_label(std::string_view text) {
    const TextStyleFont heading = text_style_font(TextStyle::Heading);
    wrapped_label(text, heading.family, heading.points, palette::kHeadingText);
}

// A rule with 6 points of spacing in all, as wide as the available width: the toolkit's
// separator would run to the edges of the floating area, past the card.
void card_rule() {
    ImGui::Dummy(ImVec2(0.0f, 2.0f));
    // Read after the first spacer, so the line is drawn below it. Drawing through the draw list
    // takes no layout space, which is why a one-point Dummy follows to reserve the row.
    const ImVec2 start = ImGui::GetCursorScreenPos();
    const float width = ImGui::GetContentRegionAvail().x;
    ImGui::GetWindowDrawList()->AddLine(start, ImVec2(start.x + width, start.y),
                                        ImGui::GetColorU32(ImGuiCol_Separator));
    ImGui::Dummy(ImVec2(0.0f, 1.0f));
    ImGui::Dummy(ImVec2(0.0f, 2.0f));
}

// A heading label in a box of `size` at the cursor: centred vertically in the box, and cut
// with an ellipsis where it is wider than the box.
void boxed_label_content(std::string_view text, ImVec2 size) {
    ImFont* font = find_font(TextStyle::Heading);
    // Without a heading font the current line height is used for the centring.
    const float text_height = font ? font->FontSize : ImGui::GetTextLineHeight();
    // A 28-point box with 20-point text moves the cursor down by 4; text taller than the box
    // starts at its top, since the offset is never negative.
    ImGui::SetCursorPosY(ImGui::GetCursorPosY() + std::max((size.y - text_height) * 0.5f, 0.0f));
    truncated_text(text, size.x, palette::kHeadingText, font);
}

void write(ResumeReviewOutput& out, UploadQueueCommand command) {
    note_refusal_origin(out.collaboration, CollaborationWindow::ResumeUpload);
    out.slot = std::move(command);
}

void upload_source_paths(const CatalogEntry& entry, const ValidatedUploadSource& source,
                         ResumeReviewOutput& out) {
    show_labeled_path_row(entry.original_source, "Original", "Copy original path", out.clipboard);
    show_labeled_path_row(entry.source, "Selected source", "Copy selected path", out.clipboard);
    label("Container bytes: " + std::to_string(source.container_proven_bytes) + " proven / " +
          std::to_string(source.container_valid_bytes) + " valid / " +
          std::to_string(source.container_total_bytes) + " total");
    label("Observed termination: " +
          std::string(observed_termination_name(source.observed_termination)));
    if (const auto tail = unproven_tail(source))
        label("Unproven tail: " + std::string(*tail));
    label(
        "Account, source, saved boundary and destination are fixed. A mismatch pauses the "
        "upload.");
}

void resume_upload_actions(const ValidatedUploadSource& source, bool resume_enabled,
                           ResumeReviewOutput& out) {
    const ResumeChoicesOffered offered = resume_choices_offered(source);
    LayoutRow row(RowFlow::Wrapping);
    // `shown` is tested first, so a choice that is not offered is not drawn at all. One that is
    // offered while resuming is disabled still appears, and the second test of resume_enabled
    // keeps it from writing a command.
    auto resume_button = [&](bool shown, const char* text, ResumeMode choice) {
        if (shown && secondary_action_button(text, resume_enabled) && resume_enabled)
            write(out, UploadQueueCommand::resume(choice));
    };
    resume_button(offered.copy_proven, "Copy proven capture and resume",
                  ResumeMode::CopyProvenCapture);
    resume_button(offered.include_recoverable_tail, "Include recoverable tail and resume",
                  ResumeMode::IncludeRecoverableTail);
    resume_button(offered.resume_upload, "Resume upload", ResumeMode::ResumeAsSaved);
    // Enabled regardless of resume_enabled, so the review can be left even when nothing can be
    // resumed.
    if (secondary_action_button("Cancel", true))
        write(out, UploadQueueCommand::of(UploadQueueCommandKind::CancelResume));
}

}  // namespace

bool resume_review_title_row(float width) {
    // A width of 400 gives the title 372 points and the icon the remaining 28; below 29 the box
    // stays at 1 point so that its width remains positive.
    const float box = std::max(width - kCloseIconSize, 1.0f);
    const ImVec2 start = ImGui::GetCursorPos();
    boxed_label_content("Resume upload", ImVec2(box, kCloseIconSize));
    // Drawing the title moved the cursor to the next line, so the icon's place is worked out from
    // the position saved before it.
    ImGui::SetCursorPos(ImVec2(start.x + box, start.y));
    return icon_button(IconKind::Close, "Close resume review", kCloseIconSize, kCloseIconSize,
                       false)
        .clicked;
}

void termination_proof_section(const CatalogEntry& entry, const ValidatedUploadSource& source,
                               ResumeReviewOutput& out) {
    heading_label(entry.target.title);
    label("Project: " + entry.target.project_name);
    label("Service: " + entry.account.service);
    label(entry.target.restricted ? "Explicit recording grants required" : "Project grants apply");
    card_rule();
    label("Sharing starts at saved byte " + std::to_string(entry.target.first.bytes) + " / block " +
          std::to_string(entry.target.first.blocks) + ".");
    label(resume_checkpoint_line(entry));
    label("Proven saved source: " + std::to_string(source.proven.bytes) +
          " bytes \u00b7 recoverable: " + std::to_string(source.recoverable.bytes) + " bytes.");
    label(resume_termination_line(source));
    if (const auto note = resume_copy_note(source))
        label(*note);
    // The header returns true in each frame in which it is open, so the details are drawn only
    // while it is expanded.
    if (ImGui::CollapsingHeader("Source details"))
        upload_source_paths(entry, source, out);
}

void resume_upload_review_body(float panel_width, const ScreenRect& window_rect,
                               const CatalogEntry& entry, const ValidatedUploadSource& source,
                               bool resume_enabled, ResumeReviewOutput& out) {
    // Zero wraps text at the right edge of the window's content; the matching pop is the last call
    // of this function, so an early return in between would leave the stack unbalanced.
    ImGui::PushTextWrapPos(0.0f);
    if (resume_review_title_row(panel_width))
        write(out, UploadQueueCommand::of(UploadQueueCommandKind::CancelResume));
    card_rule();
    // Keeps 108 points free under the area, where the refusal line, the rule and the buttons
    // follow. With the cursor at 200 and the window ending at 700 the limit is 392; with less than
    // 140 points left it stays at 32.
    const float max_height =
        std::max(window_rect.max_y - ImGui::GetCursorScreenPos().y - 108.0f, 32.0f);
    bounded_scroll_area(
        "##resume_review_proof", max_height,
        [&] {
            // ImGui keeps the wrap position per window, so the content sets it again for the
            // window it is drawn in.
            ImGui::PushTextWrapPos(0.0f);
            termination_proof_section(entry, source, out);
            ImGui::PopTextWrapPos();
        },
        64.0f);
    show_refusal_line(out.collaboration, CollaborationWindow::ResumeUpload);
    card_rule();
    resume_upload_actions(source, resume_enabled, out);
    ImGui::PopTextWrapPos();
}

}  // namespace morvel::ui
