/*
 * Draws the members and access window for one frame: a header card with the refresh button, a
 * scroll area with the change result, notices and administration details, and a footer that stays
 * below the scroll area. Button presses become entries in the frame's action list or requests to
 * the access guard, and the caller learns only whether closing was asked for. The toolkit's
 * per-window storage carries two things between frames: whether the operator has moved the window,
 * and which failure was last said. The first frame of an opening discards both.
 */
#include "ui/collaboration/access/members_access_window.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <string>

#include "ui/collaboration/access/access_editor.hpp"
#include "ui/collaboration/access/access_lists.hpp"
#include "ui/collaboration/access/members_access_decisions.hpp"
#include "ui/collaboration/refusal_line.hpp"
#include "ui/theme/fonts.hpp"
#include "ui/theme/palette.hpp"
#include "ui/widgets/cards.hpp"
#include "ui/widgets/collaboration_widgets.hpp"
#include "ui/widgets/icons.hpp"
#include "ui/widgets/secondary_window.hpp"
#include "ui/widgets/small_widgets.hpp"
#include "ui/widgets/text_elide.hpp"
#include "ui/widgets/window_escape.hpp"

namespace morvel::ui {
namespace {

using Request = AccessNavigationRequest;

constexpr float kHeadingPoints = 19.0f;
constexpr float kHeadingSquare = 36.0f;
constexpr float kHeaderRowHeight = 34.0f;

// Shared by the refresh button and the access retry, so both reload through the same guard as the
// other moves in this window.
void reload_scope(CollaborationViewState& view, const AdministrationState& state,
                  std::vector<AdministrationAction>& actions) {
    request_access_scope_change(
        view, state,
        Request{Request::PageRequest{{AdministrationPageRequest::Kind::ReloadScope, {}}}}, actions);
}

// The 36-point square with the projects icon, and beside it the heading (cut to `width`, the
// whole heading on hover) over the caption of a named heading.
void heading_block(const MembersAccessHeading& heading, float width) {
    const ImVec2 at = ImGui::GetCursorScreenPos();
    ImDrawList* draw = ImGui::GetWindowDrawList();
    draw->AddRectFilled(at, ImVec2(at.x + kHeadingSquare, at.y + kHeadingSquare),
                        IM_COL32(72, 197, 170, 36), 9.0f);
    // The icon is inset by 8 points on each side, which leaves 20 of the square's 36 points for
    // it.
    paint_icon(ImVec2(at.x + 8.0f, at.y + 8.0f),
               ImVec2(at.x + kHeadingSquare - 8.0f, at.y + kHeadingSquare - 8.0f), IconKind::Folder,
               palette::kAccent);
    // The square and icon are only painted, so this item reserves their place; without it the
    // heading would be laid out over them.
    ImGui::Dummy(ImVec2(kHeadingSquare, kHeadingSquare));
    ImGui::SameLine();
    ImGui::BeginGroup();
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(ImGui::GetStyle().ItemSpacing.x, 2.0f));
    const float text_width =
        std::max(1.0f, width - kHeadingSquare - ImGui::GetStyle().ItemSpacing.x);
    truncated_text(heading.text, text_width, palette::kLightText,
                   find_font(FontFamily::InterBold, kHeadingPoints), TruncatedHover::Always);
    if (heading.named) {
        // The wrap position is counted from the window's left edge, hence the cursor's position is
        // added to the text width.
        ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + text_width);
        small_muted_label(kMembersAccessHeading);
        ImGui::PopTextWrapPos();
    }
    ImGui::PopStyleVar();
    ImGui::EndGroup();
}

void header(CollaborationViewState& view, const AdministrationState& state,
            const MembersAccessFlags& flags, std::vector<AdministrationAction>& actions) {
    // The card: fill 26,26,26, a 1-point outline 48,48,48, inner margin 12, radius 12.
    show_card(CardFill::Raised, [&] {
        const float width = ImGui::GetContentRegionAvail().x;
        const MembersAccessHeading heading = members_access_heading(state);
        const bool enabled = access_refresh_enabled(flags, state);
        const ImGuiStyle& style = ImGui::GetStyle();
        // The width the toolkit gives a button with this text. It is needed before the button is
        // drawn, to cut the heading and to right-align the button.
        const float refresh_width =
            ImGui::CalcTextSize(kRefreshAccessText).x + 2.0f * style.FramePadding.x;
        bool clicked = false;
        if (members_access_header_stacks(width)) {
            heading_block(heading, width);
            ImGui::BeginDisabled(!enabled);
            clicked = ImGui::Button(kRefreshAccessText);
            ImGui::EndDisabled();
        } else {
            const ImVec2 row = ImGui::GetCursorScreenPos();
            heading_block(heading, width - refresh_width - style.ItemSpacing.x);
            // Taken while the heading group is still the last item, and never less than the header
            // row's height, so the content below clears both the heading and the button.
            const float row_bottom = std::max(ImGui::GetItemRectMax().y, row.y + kHeaderRowHeight);
            const float button_height = ImGui::GetFrameHeight();
            // Right-aligned, and centred in the 34-point row: a button 24 points high starts 5
            // points down.
            ImGui::SetCursorScreenPos(ImVec2(row.x + width - refresh_width,
                                             row.y + (kHeaderRowHeight - button_height) * 0.5f));
            ImGui::BeginDisabled(!enabled);
            clicked = ImGui::Button(kRefreshAccessText, ImVec2(refresh_width, 0.0f));
            ImGui::EndDisabled();
            // Goes back to the left edge below the row; the empty item makes the toolkit include
            // that position in the card's size.
            ImGui::SetCursorScreenPos(ImVec2(row.x, row_bottom));
            ImGui::Dummy(ImVec2(0.0f, 0.0f));
        }
        if (clicked && enabled)
            reload_scope(view, state, actions);
    });
}

void red_label(std::string_view text) {
    wrapped_label(text, FontFamily::Proportional, text_style_font(TextStyle::Body).points,
                  palette::kRed);
}

void change_result_block(CollaborationViewState& view, const AdministrationState& state,
                         const AccessChangeResult& result,
                         std::vector<AdministrationAction>& actions) {
    if (result.line) {
        if (result.tone == AccessChangeResult::Tone::Failure)
            red_label(*result.line);
        else
            ImGui::TextWrapped("%s", result.line->c_str());
    }
    switch (result.retry) {
        case AccessChangeResult::Retry::None:
            break;
        case AccessChangeResult::Retry::RetryChange:
            // The held opening is said together with the retry because both concern the same
            // undecided change.
            if (view.held_access_opening)
                wrapped_label(*view.held_access_opening, FontFamily::Proportional,
                              text_style_font(TextStyle::Body).points, palette::kAmber);
            ImGui::TextWrapped("%s", kResultUnknownText);
            if (ImGui::Button(kRetryChangeText))
                actions.push_back({AdministrationAction::RecheckAccessChange{}});
            break;
        case AccessChangeResult::Retry::RetryAccess:
            ImGui::BeginDisabled(!result.retry_enabled);
            if (ImGui::Button(kRetryAccessText) && result.retry_enabled)
                reload_scope(view, state, actions);
            ImGui::EndDisabled();
            break;
    }
}

// The change result block, a failure said anew scrolled into view: the content scroll area
// remembers what its block said in the frame before.
void change_result_line(CollaborationViewState& view, const AdministrationState& state,
                        std::vector<AdministrationAction>& actions, bool first_frame) {
    // An opening held by the change is said only while the change waits for its receipt check.
    if (!state.unknown_outcome_change)
        view.held_access_opening.reset();
    // Worked out after the reset above, so that the mark never counts an opening that is no longer
    // said.
    const AccessChangeResult result = access_change_results(state);
    // Inside the scroll area this is that child window's own storage, apart from the outer
    // window's.
    ImGuiStorage* memory = ImGui::GetStateStorage();
    const ImGuiID said_id = ImGui::GetID("##result_said");
    const std::uint32_t said = access_result_mark(result, view.held_access_opening);
    // The storage can still hold the mark of an earlier opening. Taking 0 in the first frame
    // brings a failure that is already there into view again.
    const auto said_before =
        first_frame ? 0U : static_cast<std::uint32_t>(memory->GetInt(said_id, 0));
    // Stored before the early return, so a frame without a failure stores 0 and the same failure,
    // if it comes back later, scrolls into view again.
    memory->SetInt(said_id, static_cast<int>(said));
    if (!result.line && result.retry == AccessChangeResult::Retry::None)
        return;
    // The group gives the lines and the button one common rectangle, which the scroll below needs
    // to show all of them.
    ImGui::BeginGroup();
    change_result_block(view, state, result, actions);
    ImGui::EndGroup();
    // The flag scrolls no further than needed, and not at all if the block is already fully
    // visible.
    if (access_result_comes_into_view(said_before, said))
        ImGui::ScrollToRect(ImGui::GetCurrentWindow(),
                            ImRect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax()),
                            ImGuiScrollFlags_KeepVisibleEdgeY);
}

void content(CollaborationViewState& view, const AdministrationState& state,
             const MembersAccessFlags& flags, const MemberPagePeople& people,
             std::vector<AdministrationAction>& actions, bool first_frame) {
    // Only the result block is disabled here for a prompt. The details take the idle flag instead,
    // which is also false while work is in flight or a change awaits its receipt.
    ImGui::BeginDisabled(flags.prompt_open);
    change_result_line(view, state, actions, first_frame);
    ImGui::EndDisabled();
    show_refusal_line(view, CollaborationWindow::MembersAccess);
    if (view.access_notice)
        wrapped_label(*view.access_notice, FontFamily::Proportional,
                      text_style_font(TextStyle::Body).points, palette::kAmber);
    administration_details(flags.idle, view, state, people, actions);
}

bool footer(CollaborationViewState& view, bool first_frame, const MembersAccessFlags& flags) {
    ImGui::BeginDisabled(flags.prompt_open);
    const bool clicked = ImGui::Button(kCloseAccessText);
    ImGui::EndDisabled();
    // Has to follow the button directly, before a spinner or status text becomes the last item.
    view.access_close_button_id = last_item_widget();
    // Close takes the focus as the window opens, unless a prompt is up. Ending the disabled block
    // adds no item, so the item id is still that of the button.
    if (first_frame && !flags.prompt_open)
        ImGui::SetFocusID(ImGui::GetItemID(), ImGui::GetCurrentWindow());
    switch (access_footer_status(view, flags)) {
        case AccessFooterStatus::Updating:
            ImGui::SameLine();
            show_spinner();
            ImGui::SameLine();
            ImGui::TextUnformatted(kUpdatingAccessText);
            break;
        case AccessFooterStatus::Unsaved:
            ImGui::SameLine();
            ImGui::TextUnformatted(kUnsavedChangesText);
            break;
        case AccessFooterStatus::None:
            break;
    }
    return clicked && !flags.prompt_open;
}

// Centres the current window on `area` for its current size from the frame it opens in until
// it has moved from where this left it: by any drag the toolkit allows, from its title bar or
// from its content (whose child windows the toolkit moves it by). A moved window is only kept
// inside the area, also when the area shrinks with the main window.
void keep_centred_within(const ScreenRect& area, bool first_frame) {
    // Must run between the window's begin and end, as the storage, ids, position and size are
    // those of the current window.
    ImGuiStorage* memory = ImGui::GetStateStorage();
    const ImGuiID moved = ImGui::GetID("##moved_by_operator");
    const ImGuiID placed = ImGui::GetID("##placed_here");
    const ImGuiID placed_x = ImGui::GetID("##placed_x");
    const ImGuiID placed_y = ImGui::GetID("##placed_y");
    const ImVec2 now = ImGui::GetWindowPos();
    // Forgets a move made in an earlier opening, so each opening starts centred.
    if (first_frame) {
        memory->SetBool(moved, false);
        memory->SetBool(placed, false);
    } else if (memory->GetBool(placed) &&
               (now.x != memory->GetFloat(placed_x) || now.y != memory->GetFloat(placed_y))) {
        memory->SetBool(moved, true);
    }
    const ImVec2 size = ImGui::GetWindowSize();
    ImVec2 pos = now;
    // Worked out in each frame until a move, because the window sizes itself to its content: in an
    // area from 0 to 1000 a width of 680 puts it at 160.
    if (!memory->GetBool(moved, false))
        pos = ImVec2((area.min_x + area.max_x - size.x) * 0.5f,
                     (area.min_y + area.max_y - size.y) * 0.5f);
    // The upper bound is raised to the area's start if the window is larger than the area, since
    // clamp needs its bounds in order. Such a window then stands at the area's top left.
    pos.x = std::clamp(pos.x, area.min_x, std::max(area.min_x, area.max_x - size.x));
    pos.y = std::clamp(pos.y, area.min_y, std::max(area.min_y, area.max_y - size.y));
    if (pos.x != now.x || pos.y != now.y)
        ImGui::SetWindowPos(pos);
    // Where the window was left (the toolkit keeps whole points), to tell a move by next frame.
    const ImVec2 left = ImGui::GetWindowPos();
    memory->SetBool(placed, true);
    memory->SetFloat(placed_x, left.x);
    memory->SetFloat(placed_y, left.y);
}

}  // namespace

MembersAccessWindowResult show_members_access_window(const ScreenRect& area, bool first_frame,
                                                     CollaborationViewState& view,
                                                     const AdministrationState& state,
                                                     const MemberPagePeople& people,
                                                     std::vector<AdministrationAction>& actions) {
    MembersAccessWindowResult result;
    const float area_width = area.max_x - area.min_x;
    const float area_height = area.max_y - area.min_y;
    const float width = members_access_window_width(area_width);
    const std::string name =
        std::string(members_access_window_title(state)) + kMembersAccessWindowId;
    // Equal minimum and maximum widths fix the width, while the height follows the content up to
    // the area's height. The floor of 1 keeps the maximum positive for an empty area.
    ImGui::SetNextWindowSizeConstraints(ImVec2(width, 0.0f),
                                        ImVec2(width, std::max(1.0f, area_height)));
    bool open = true;
    const bool shown = ImGui::Begin(
        name.c_str(), &open, ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoSavedSettings);
    // A collapsed window skips its content, but the escape check and the end call below still run,
    // as the toolkit needs an end for every begin.
    if (shown) {
        keep_centred_within(area, first_frame);
        // Taken once, so header, content and footer agree within the frame even if one of them
        // changes the view.
        const MembersAccessFlags flags = members_access_flags(view, state);
        const float spacing_y = members_access_item_spacing_y(area_height);
        // Set before the header is drawn and restored only after the footer, so the spacing on
        // screen is the one the height calculation below counts with.
        ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(kAccessItemSpacingX, spacing_y));
        header(view, state, flags, actions);

        const ImGuiStyle& style = ImGui::GetStyle();
        const float row = access_button_row_height(ImGui::GetTextLineHeight(), style.FramePadding.y,
                                                   ImGui::GetFrameHeight());
        // The room below the header as though the window stood at the area's top: the window
        // never grows taller than the area, so it can always be placed inside it.
        const float header_bottom = ImGui::GetCursorScreenPos().y - ImGui::GetWindowPos().y;
        // In an area 800 high with the header ending at 100, padding 8, spacing 10 and a row of
        // 30, 636 points are left and the limit of 620 applies. In an area 500 high the spacing is
        // 6, the footer takes 48 and 344 are left.
        const float max_height = members_access_scroll_height(
            area_height - header_bottom, style.WindowPadding.y, spacing_y, row);
        bounded_scroll_area("##members_access_content", max_height,
                            [&] { content(view, state, flags, people, actions, first_frame); });

        // The narrower spacing holds for the separator alone; the footer's row is drawn with the
        // window's spacing again.
        ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(kAccessItemSpacingX, 6.0f));
        ImGui::Separator();
        ImGui::PopStyleVar();
        if (footer(view, first_frame, flags))
            result.close_requested = true;
        ImGui::PopStyleVar();
    }
    // Asked before the window ends, while it is still the current one, and also when it is
    // collapsed.
    const bool escaped = escape_closes_current_window();
    ImGui::End();
    // The title bar's close button and Escape join the footer's button in one result. Nothing is
    // closed here; the caller acts on the request.
    if (!open || escaped)
        result.close_requested = true;
    return result;
}

}  // namespace morvel::ui
