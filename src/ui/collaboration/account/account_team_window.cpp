/*
 * Draws the Account & Team cards with Dear ImGui and gathers the commands their controls produce.
 * A card body paints its heading or banner, then calls show_account_team_panel, which has
 * account_team_window run one section function and moves the resulting list into the frame's list.
 * A click is only recorded as a command here, while the view state is passed along by reference
 * for the sections to change. queue_waiting_requests has to come after the cards, because it
 * decides by whether the frame's list is still empty. The other public functions work out the
 * selected organization, the enabled state and the banner's measures from their arguments.
 */
#include "ui/collaboration/account/account_team_window.hpp"

#include <imgui.h>

#include <algorithm>
#include <array>
#include <cmath>

#include "ui/collaboration/account/account_section.hpp"
#include "ui/collaboration/account/organization_section.hpp"
#include "ui/collaboration/account/team_members_section.hpp"
#include "ui/collaboration/refusal_line.hpp"
#include "ui/settings/settings_form_rows.hpp"
#include "ui/theme/fonts.hpp"
#include "ui/theme/palette.hpp"
#include "ui/widgets/collaboration_widgets.hpp"
#include "ui/widgets/icons.hpp"

namespace morvel::ui {

namespace {

// Also the least height of a heading row. The pictograms place their points as fractions of this
// side, but their head radii and stroke are fixed, so a new size needs those adjusted too.
constexpr float kIconBox = 30.0f;
constexpr float kPictogramStroke = 1.4f;
constexpr ImU32 kIconBoxFill = palette::rgb(32, 55, 51);

// The two-person pictogram in a box: two heads and their shoulders, the second smaller and
// behind the first.
void paint_two_persons(ImDrawList* draw, ImVec2 min, float side) {
    // Maps fractions of the box to screen points: with a side of 30, x = 0.40 lies 12 to the right
    // of the box's left edge.
    const auto at = [&](float x, float y) { return ImVec2(min.x + x * side, min.y + y * side); };
    const ImU32 c = palette::kAccent;
    draw->AddCircle(at(0.40f, 0.36f), 2.7f, c, 16, kPictogramStroke);
    draw->AddCircle(at(0.66f, 0.40f), 2.1f, c, 16, kPictogramStroke);
    // Screen y grows downwards, so the angles from 1.05 pi to 1.95 pi pass over the top and give
    // an arch. PathStroke empties the path, which keeps this arc from being joined to the next
    // one.
    draw->PathArcTo(at(0.40f, 0.74f), 0.17f * side, IM_PI * 1.05f, IM_PI * 1.95f, 12);
    draw->PathStroke(c, 0, kPictogramStroke);
    // The arc starts late, at 1.25 pi, to stay clear of the front person: its left end is at about
    // x = 0.578, while the first arc ends at about 0.568. Starting at 1.05 pi would put it at
    // about 0.542, inside that arc.
    draw->PathArcTo(at(0.67f, 0.74f), 0.13f * side, IM_PI * 1.25f, IM_PI * 1.95f, 10);
    draw->PathStroke(c, 0, kPictogramStroke);
}

// The envelope pictogram: a rounded outline and a V-shaped flap.
void paint_envelope(ImDrawList* draw, ImVec2 min, float side) {
    const auto at = [&](float x, float y) { return ImVec2(min.x + x * side, min.y + y * side); };
    const ImU32 c = palette::kAccent;
    draw->AddRect(at(0.24f, 0.32f), at(0.76f, 0.68f), c, 2.0f, 0, kPictogramStroke);
    const ImVec2 flap[3] = {at(0.26f, 0.35f), at(0.50f, 0.52f), at(0.74f, 0.35f)};
    // With no closed flag the line stays open, so the three points make a V and not a triangle.
    draw->AddPolyline(flap, 3, c, 0, kPictogramStroke);
}

// The heading row of a section card: the icon box, then the title in "Inter Bold" 17.
void section_heading(int card_index, const char* title) {
    // The row takes the taller of the two heights, and both the box and the title are centred in
    // it. With a frame height of 36 the box starts 3 below the row's top.
    const float row = std::max(ImGui::GetFrameHeight(), kIconBox);
    const float width = std::max(ImGui::GetContentRegionAvail().x, 1.0f);
    const ImVec2 origin = ImGui::GetCursorScreenPos();
    // Draw-list shapes do not move the layout cursor, so this item reserves their space. The
    // origin has to be read before it, as the cursor is on the next line afterwards.
    ImGui::Dummy(ImVec2(width, row));
    ImDrawList* draw = ImGui::GetWindowDrawList();
    const ImVec2 box(origin.x, origin.y + (row - kIconBox) / 2.0f);
    draw->AddRectFilled(box, ImVec2(box.x + kIconBox, box.y + kIconBox), kIconBoxFill, 8.0f);
    switch (card_index) {
        case 0:
            paint_icon(ImVec2(box.x + 6.0f, box.y + 6.0f),
                       ImVec2(box.x + kIconBox - 6.0f, box.y + kIconBox - 6.0f), IconKind::Folder,
                       palette::kAccent);
            break;
        case 1:
            paint_two_persons(draw, box, kIconBox);
            break;
        default:
            paint_envelope(draw, box, kIconBox);
            break;
    }
    constexpr float kTitlePoints = 17.0f;
    ImFont* font = find_font(FontFamily::InterBold, kTitlePoints);
    const ImVec2 text = font->CalcTextSizeA(kTitlePoints, FLT_MAX, 0.0f, title);
    // The font and size are passed directly to the draw list, so the font of the widgets that
    // follow is left as it was.
    draw->AddText(font, kTitlePoints,
                  ImVec2(box.x + kIconBox + ImGui::GetStyle().ItemSpacing.x,
                         origin.y + (row - text.y) / 2.0f),
                  palette::kLightText, title);
    // Text drawn through the draw list bypasses ImGui's text items. This call hands the title to
    // ImGui's text logging, which would otherwise miss it.
    ImGui::LogRenderedText(nullptr, title);
}

// The banner's decorative drawing, laid out in a 172 × 91 design box, scaled to fit the area
// and centred in it: a card of team members joined to a project folder.
void paint_banner_illustration(ImVec2 min, ImVec2 size) {
    constexpr float kDesignWidth = 172.0f;
    constexpr float kDesignHeight = 91.0f;
    // The smaller ratio makes the whole drawing fit. For an area of 184 × 90 the ratios are about
    // 1.07 and 0.99, so 0.99 is used and about 7 is left free on the left and on the right.
    const float scale = std::min(size.x / kDesignWidth, size.y / kDesignHeight);
    const ImVec2 origin(min.x + (size.x - kDesignWidth * scale) / 2.0f,
                        min.y + (size.y - kDesignHeight * scale) / 2.0f);
    const auto at = [&](float x, float y) {
        return ImVec2(origin.x + x * scale, origin.y + y * scale);
    };
    constexpr ImU32 kDeep = palette::rgb(24, 48, 40);
    constexpr ImU32 kShade = palette::rgb(31, 59, 49);
    constexpr ImU32 kMid = palette::rgb(61, 100, 87);
    constexpr ImU32 kLight = palette::rgb(142, 224, 191);
    ImDrawList* draw = ImGui::GetWindowDrawList();
    // The backdrop: a wide rounded card and the folder behind it.
    const ImVec2 folder[6] = {at(96, 14),  at(124, 14), at(132, 22),
                              at(166, 22), at(166, 78), at(96, 78)};
    draw->AddConvexPolyFilled(folder, 6, kShade);
    const ImVec2 card[4] = {at(6, 20), at(112, 20), at(112, 86), at(6, 86)};
    // Painted after the folder, so it covers the part where the two overlap, between x 96 and 112.
    draw->AddConvexPolyFilled(card, 4, kDeep);
    // Three members on the card: heads and shoulders.
    const float heads[3][2] = {{32, 44}, {59, 40}, {86, 44}};
    for (int i = 0; i < 3; ++i) {
        const float x = heads[i][0];
        const float y = heads[i][1];
        const ImU32 colour = i == 1 ? kLight : kMid;
        // The helper scales positions only, so radii and line widths are multiplied by the scale
        // separately. The middle member is larger and lighter than its neighbours.
        draw->AddCircleFilled(at(x, y), (i == 1 ? 9.0f : 7.5f) * scale, colour, 24);
        const ImVec2 body[4] = {at(x - 13, y + 26), at(x - 9, y + 13), at(x + 9, y + 13),
                                at(x + 13, y + 26)};
        draw->AddConvexPolyFilled(body, 4, colour);
    }
    // Links from the card to the folder's projects.
    draw->AddLine(at(112, 40), at(140, 40), kMid, 1.5f * scale);
    draw->AddLine(at(112, 58), at(140, 58), kMid, 1.5f * scale);
    draw->AddCircleFilled(at(146, 40), 5.0f * scale, kLight, 16);
    draw->AddCircleFilled(at(146, 58), 5.0f * scale, kMid, 16);
    // The add badge above the card.
    draw->AddCircleFilled(at(112, 16), 10.0f * scale, kLight, 24);
    // The two strokes cross at the badge's centre and reach 5 from it, half the badge's radius.
    // They come last so that the badge does not cover them.
    draw->AddLine(at(107, 16), at(117, 16), kDeep, 2.0f * scale);
    draw->AddLine(at(112, 11), at(112, 21), kDeep, 2.0f * scale);
}

// "Create an organization" with its line, beside the illustration when there is room.
void notice_banner() {
    const float available = std::max(ImGui::GetContentRegionAvail().x, 1.0f);
    const std::optional<float> illustration = notice_illustration_width(available);
    // The 16 is the gap given to SameLine below, and the two must stay equal. With 500 available
    // the illustration takes 155 and the text gets 329.
    const float text_width =
        std::max(available - (illustration ? *illustration + 16.0f : 0.0f), 1.0f);
    // The group turns the lines of text into one item, so SameLine puts the illustration beside
    // the whole block and not beside its last line.
    ImGui::BeginGroup();
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(ImGui::GetStyle().ItemSpacing.x, 6.0f));
    // The wrap position is counted from the window's left edge, not from the cursor, hence the
    // added cursor position.
    const float wrap = ImGui::GetCursorPosX() + text_width;
    ImGui::PushTextWrapPos(wrap);
    ImGui::PushFont(find_font(FontFamily::InterBold, 22.0f));
    ImGui::PushStyleColor(ImGuiCol_Text, palette::kLightText);
    ImGui::TextUnformatted("Create an organization");
    ImGui::PopStyleColor();
    ImGui::PopFont();
    ImGui::PushFont(find_font(FontFamily::Proportional, 14.0f));
    ImGui::PushStyleColor(ImGuiCol_Text, palette::kSecondaryText);
    ImGui::TextUnformatted("Invite teammates and choose which projects they can access.");
    ImGui::PopStyleColor();
    ImGui::PopFont();
    ImGui::PopTextWrapPos();
    // Stretches the group to the full text width even when the lines are shorter, so the
    // illustration's left edge does not depend on the wording.
    ImGui::Dummy(ImVec2(text_width, 0.0f));
    ImGui::PopStyleVar();
    ImGui::EndGroup();
    if (!illustration)
        return;
    ImGui::SameLine(0.0f, 16.0f);
    const ImVec2 size(*illustration, notice_illustration_height(*illustration));
    const ImVec2 min = ImGui::GetCursorScreenPos();
    ImGui::Dummy(size);
    paint_banner_illustration(min, size);
}

}  // namespace

// Both lists are needed: a section's commands reach the frame's list only after the section has
// returned, so a click made earlier in the same section shows up just in its own list.
bool frame_holds_commands(const AccountTeamContext& context, const CollaborationCommands& section) {
    return !section.empty() || (context.frame_commands && !context.frame_commands->empty());
}

bool access_change_awaits_receipt(const AdministrationState& administration) {
    return administration.unknown_outcome_change.has_value();
}

bool team_controls_enabled(bool exit_pending, const AdministrationState& administration,
                           bool access_window_open) {
    return !exit_pending && !administration_busy(administration) && !access_window_open &&
           !access_change_awaits_receipt(administration);
}

// The result points into the administration's loaded page, so it must not be kept beyond the life
// of that page.
const Organization* selected_organization(const CollaborationViewState& view,
                                          const CollaborationReadState& reads,
                                          const AdministrationState& administration) {
    // An error normally hides the organizations. While an access change awaits its receipt the
    // error belongs to that change, so the loaded page stays usable.
    if (!collaboration_session_present(reads) ||
        !administration_snapshot_current(administration, reads) ||
        (administration.last_error && !access_change_awaits_receipt(administration)) ||
        !administration.organizations_page)
        return nullptr;
    const AdministrationPage<Organization>& page = *administration.organizations_page;
    // The explicit choice wins over the open project's organization. A wanted id that is not on
    // the loaded page does not end the search: the single-item rule below still applies.
    std::optional<ResourceId> wanted = view.selected_organization_id;
    if (!wanted && reads.selected_project)
        wanted = reads.selected_project->organization_id;
    if (wanted) {
        const auto it = std::find_if(page.items.begin(), page.items.end(),
                                     [&](const Organization& o) { return o.id == *wanted; });
        if (it != page.items.end())
            return &*it;
    }
    // Without a cursor before or after it the page is the complete list, so its single entry is
    // the only candidate. With either cursor set there may be others, and none is picked.
    if (page.items.size() == 1 && !page.next_after && !page.after)
        return &page.items.front();
    return nullptr;
}

// At 410 the width is about 127 and it grows until the cap of 184, reached at about 594. From 325
// up to 410 a fixed small drawing of 62 is used, and below that the text has the row to itself.
std::optional<float> notice_illustration_width(float available_width) {
    if (available_width >= 410.0f)
        return std::min(0.31f * available_width, 184.0f);
    if (available_width >= 325.0f)
        return 62.0f;
    return std::nullopt;
}

// Of the widths given by notice_illustration_width, only 62 falls under the limit of 80; the
// scaled ones start at about 127.
float notice_illustration_height(float illustration_width) {
    return illustration_width < 80.0f ? 44.0f : 90.0f;
}

CollaborationCommands account_team_window(CollaborationViewState& view, AccountTeamSection section,
                                          const AccountTeamContext& context) {
    CollaborationCommands commands;
    // Scopes the widget ids by section, so equal labels in two cards drawn in the same window do
    // not share an id.
    ImGui::PushID(static_cast<int>(section));
    switch (section) {
        case AccountTeamSection::Account:
            show_account_section(view, context, commands);
            break;
        case AccountTeamSection::Organization:
            show_organization_section(view, context, commands);
            break;
        case AccountTeamSection::YourInvitations:
            show_your_invitations_section(view, context, commands);
            break;
        case AccountTeamSection::TeamMembers:
            show_team_members_section(view, context, commands);
            break;
    }
    ImGui::PopID();
    return commands;
}

void show_account_team_panel(CollaborationViewState& view, AccountTeamSection section,
                             const AccountTeamContext& context, CollaborationCommands& frame) {
    for (CollaborationCommand& command : account_team_window(view, section, context))
        record_collaboration_command(view, CollaborationWindow::AccountTeam, frame,
                                     std::move(command));
}

void queue_waiting_requests(CollaborationViewState& view, CollaborationCommands& waiting,
                            CollaborationCommands& frame) {
    // Tested once for the whole batch, so the first request recorded does not hold back the
    // others. The list is cleared on both paths, which keeps requests from piling up over frames.
    if (frame.empty()) {
        for (CollaborationCommand& command : waiting)
            record_collaboration_command(view, CollaborationWindow::AccountTeam, frame,
                                         std::move(command));
    }
    waiting.clear();
}

void account_team_section_body(int card_index, const char* title, CollaborationViewState& view,
                               const AccountTeamContext& context, CollaborationCommands& frame) {
    // Stays pushed across the heading and the section, so both use the same spacing; the pop has
    // to come after the panel.
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(9.0f, 10.0f));
    section_heading(card_index, title);
    // Card order and enum order differ: card 1 is Team members, whose enum value is 3. The index
    // therefore goes through settings_section_code before the cast.
    show_account_team_panel(
        view, static_cast<AccountTeamSection>(settings_section_code(card_index)), context, frame);
    ImGui::PopStyleVar();
}

void organization_notice_body(CollaborationViewState& view, const AccountTeamContext& context,
                              CollaborationCommands& frame) {
    notice_banner();
    // The tighter spacing is meant for the separator alone, so it is popped before the section
    // pushes its own.
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(ImGui::GetStyle().ItemSpacing.x, 6.0f));
    ImGui::Separator();
    ImGui::PopStyleVar();
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(9.0f, 8.0f));
    show_account_team_panel(view, AccountTeamSection::Organization, context, frame);
    ImGui::PopStyleVar();
}

}  // namespace morvel::ui
