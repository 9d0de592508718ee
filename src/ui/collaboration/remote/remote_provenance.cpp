/*
 * Builds the provenance text lines and draws them in a bounded scroll area whose opening and
 * closing is animated. In each frame animated_remote_provenance moves a stored progress value,
 * turns it into a share of the last measured height, and draws the panel in full, clipped or not
 * at all. The measured height is stored for the next frame, so the animation adapts when the text
 * grows or shrinks.
 */
#include "ui/collaboration/remote/remote_provenance.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <utility>

#include "support/text_helpers.hpp"
#include "ui/collaboration/remote/remote_lines.hpp"
#include "ui/widgets/cards.hpp"

namespace morvel::ui {

namespace {

// The panel drawn under a clip `shown` points high, the cursor left `shown` points below where
// it started and the window's reach no lower than that; gives the panel's full height with
// the spacing after it.
float show_clipped_remote_provenance(const ProvenanceFacts& facts, std::uint64_t view_serial,
                                     float shown) {
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    const ImVec2 start = window->DC.CursorPos;
    // The furthest extent is saved before drawing, because the panel is laid out at full height
    // and pushes it down even where the clip hides it.
    const float reach = window->DC.CursorMaxPos.y;
    // Passing true intersects this clip with the enclosing one, so the panel cannot draw outside
    // an outer clip.
    ImGui::PushClipRect(ImVec2(window->Pos.x, start.y),
                        ImVec2(window->Pos.x + window->Size.x, start.y + shown), true);
    show_remote_provenance(facts, view_serial);
    // Measured before the cursor is moved back up; afterwards the difference would only give the
    // shown height.
    const float full = window->DC.CursorPos.y - start.y;
    ImGui::PopClipRect();
    // ImGui sizes window content from this extent. Resetting it to the visible part lets the
    // window grow with the animation instead of jumping to the full height at once.
    window->DC.CursorMaxPos.y = std::max(reach, start.y + shown);
    ImGui::SetCursorScreenPos(ImVec2(start.x, start.y + shown));
    return full;
}

}  // namespace

// The order of the calls is the order on screen: the failures come right after the title, and a
// missing one leaves no empty line.
std::vector<StatusLine> recording_provenance_texts(const ProvenanceFacts& facts) {
    std::vector<StatusLine> lines;
    auto add = [&lines](LineColour colour, std::string text) {
        lines.push_back(StatusLine{StatusRow::Text, colour, std::move(text), true});
    };
    add(LineColour::Default, facts.title);
    if (facts.page_read_error)
        add(LineColour::Red, *facts.page_read_error);
    if (facts.filter_error)
        add(LineColour::Red, as_sentence("Loaded-record filter failed: " + *facts.filter_error));
    add(LineColour::Default, "Recording " + facts.recording_id);
    add(LineColour::Default,
        "Stream " + facts.stream_id + " · Epoch " + std::to_string(facts.epoch));
    add(LineColour::Default, "Received upload ordinal " +
                                 std::to_string(facts.received_upload_ordinal) + " / " +
                                 std::to_string(facts.committed_ordinal) + " committed");
    add(LineColour::Default, "Loaded raw range " + std::to_string(facts.first_loaded_offset) +
                                 ".." + std::to_string(facts.last_loaded_offset) + " · " +
                                 std::to_string(facts.evicted_row_count) +
                                 " older display rows evicted");
    add(LineColour::Default,
        facts.final_extent_verified
            ? "The full sealed extent and SHA-256 were verified. Its final unterminated "
              "fragment is included."
            : "Only verified committed chunks enter this display. Final extent verification "
              "is pending; an empty live page does not end the source.");
    add(LineColour::Default,
        "Clean completion is producer-reported. Raw block receipt times are not original line "
        "times.");
    return lines;
}

void remote_provenance_panel(const ProvenanceFacts& facts, std::uint64_t view_serial) {
    // The serial is pushed around the scroll area so that panels of two views keep separate ids
    // under the same name; the two pops below match its two pushes.
    push_serial_id(view_serial);
    bounded_scroll_area(
        "remote_provenance_body", kProvenanceMaxHeight,
        [&facts] {
            for (const StatusLine& line : recording_provenance_texts(facts))
                remote_line(line.text, line.colour);
        },
        kProvenanceMinScrolledHeight);
    ImGui::PopID();
    ImGui::PopID();
}

float provenance_progress(float progress, bool open, float elapsed_seconds) {
    // The step is the elapsed share of the whole animation. At 0.18 seconds from end to end, a
    // frame of 0.045 seconds moves 0.5 to 0.75 when opening and to 0.25 when closing.
    const float step = std::max(elapsed_seconds, 0.0f) / kProvenanceAnimationSeconds;
    return std::clamp(open ? progress + step : progress - step, 0.0f, 1.0f);
}

float provenance_height_share(float progress) {
    const float t = std::clamp(progress, 0.0f, 1.0f);
    // The slope is zero at both ends, so the movement starts and stops gently. A progress of 0.25
    // gives about 0.156, and 0.5 gives 0.5.
    return t * t * (3.0f - 2.0f * t);
}

void show_remote_provenance(const ProvenanceFacts& facts, std::uint64_t view_serial) {
    remote_provenance_panel(facts, view_serial);
}

bool animated_remote_provenance(bool open, ImGuiID memory,
                                const std::function<ProvenanceFacts()>& facts,
                                std::uint64_t view_serial) {
    // This storage belongs to the current ImGui window, so a section must be drawn in the same
    // window in each frame to find its progress again.
    ImGuiStorage* storage = ImGui::GetStateStorage();
    // The memory id seeds both hashes, so sections with different ids keep separate values.
    const ImGuiID progress_key = ImHashStr("provenance_progress", 0, memory);
    const ImGuiID height_key = ImHashStr("provenance_full_height", 0, memory);
    const float before = storage->GetFloat(progress_key, 0.0f);
    const float progress = provenance_progress(before, open, ImGui::GetIO().DeltaTime);
    // Stored before the early returns, so reaching either end is remembered too; otherwise a
    // closed section would repeat its last step.
    storage->SetFloat(progress_key, progress);
    if (progress <= 0.0f)
        return false;
    // At full height no clip is needed. The cursor's movement is stored as the full height,
    // including the spacing after the panel, and a later closing starts from it.
    if (progress >= 1.0f) {
        const float top = ImGui::GetCursorScreenPos().y;
        show_remote_provenance(facts(), view_serial);
        storage->SetFloat(height_key, ImGui::GetCursorScreenPos().y - top);
        return false;
    }
    // Before the section was ever measured: the panel's tallest scroll area and its spacing.
    const float full =
        storage->GetFloat(height_key, kProvenanceMaxHeight + ImGui::GetStyle().ItemSpacing.y);
    const float shown = full * provenance_height_share(progress);
    // The clip uses the height from the earlier measurement, and this frame's result replaces it.
    // With a full height of 118 and a progress of 0.25, about 18 points are shown.
    storage->SetFloat(height_key, show_clipped_remote_provenance(facts(), view_serial, shown));
    return true;
}

}  // namespace morvel::ui
