/*
 * Draws the page for the operator's profile, account and team from the toolkit, anew each frame.
 * show_profile_account_window opens a scrolling child, settles its scroll place, and shows either
 * the connection page or the account frame, followed by the local profile form or the team cards.
 * Small functions of state and width decide which cards appear and how wide they are. The form
 * edits the draft in ProfileEditorState in place, while its larger requests land in one optional
 * ProfileAction that is carried out after the child has ended. The same state holds the avatar's
 * OpenGL texture, so drawing and closing the view both need the GL context current.
 */
#include "ui/settings/profile_view.hpp"

#include <GL/gl.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "ui/settings/settings_form_rows.hpp"
#include "ui/theme/fonts.hpp"
#include "ui/theme/palette.hpp"
#include "ui/theme/theme.hpp"
#include "ui/widgets/collaboration_widgets.hpp"
#include "ui/widgets/icons.hpp"
#include "ui/widgets/layout_rows.hpp"
#include "ui/widgets/small_widgets.hpp"
#include "ui/widgets/texture_changes.hpp"

namespace morvel::ui {

namespace {

constexpr ImU32 kSuccess = palette::rgb(83, 180, 126);
constexpr ImU32 kTealChipStroke = IM_COL32(72, 197, 170, 89);  // 35 %
constexpr ImU32 kTealChipFill = IM_COL32(72, 197, 170, 26);    // 10 %
constexpr const char* kHandleHelp =
    "Up to 32 letters, numbers, dots, hyphens or underscores after an optional @.";

// The font of a family drawn at exactly `points`: the baked font and the size to draw it at.
struct SizedFont {
    ImFont* font;
    float size;
};
// The size travels with the font because the baked font found may have another size; measuring and
// drawing must both use this one or centred text shifts.
SizedFont sized_font(FontFamily family, float points) {
    return {find_font(family, points), points};
}

// A heading at exactly `points`, also in the toolkit's text log.
void heading(const char* text, float points) {
    sized_text(text, FontFamily::InterBold, points, palette::kLightText);
    ImGui::LogRenderedText(nullptr, text);
}

// An id of 0 stands for no texture, so a repeated call deletes nothing. Dropping the source as
// well makes the next picture count as new, even one with the same pixels.
void release_avatar_texture(ProfileEditorState& view) {
    if (view.avatar_texture != 0) {
        const GLuint texture = static_cast<GLuint>(view.avatar_texture);
        glDeleteTextures(1, &texture);
        view.avatar_texture = 0;
    }
    view.avatar_texture_source.reset();
}

// The texture of the draft's picture, uploaded only when the picture changed.
ImTextureID avatar_texture(ProfileEditorState& view, const AvatarPixels& pixels) {
    // A new upload needs one of three things: no texture, no remembered source, or pixels that
    // differ from it. If the upload leaves the id at 0, it is tried again on the next drawn frame.
    if (view.avatar_texture == 0 || !view.avatar_texture_source ||
        !(*view.avatar_texture_source == pixels)) {
        // The old texture goes before its id is overwritten; otherwise nothing could delete it any
        // more.
        release_avatar_texture(view);
        constexpr int kSide = static_cast<int>(AvatarPixels::kSide);
        view.avatar_texture = upload_rgba_texture(pixels.bytes().data(), kSide, kSide);
        // Remembers what the texture shows, so the comparison above holds on the next frame and
        // the upload is skipped.
        view.avatar_texture_source = pixels;
    }
    return reinterpret_cast<ImTextureID>(static_cast<std::uintptr_t>(view.avatar_texture));
}

// Paints on the draw list without moving the cursor, so the caller must have reserved a square of
// side d at min. The draft decides what is painted: its picture, else the initials of its name,
// else the profile icon.
void paint_avatar_circle(ProfileEditorState& view, ImVec2 min, float d) {
    ImDrawList* draw = ImGui::GetWindowDrawList();
    const ImVec2 max(min.x + d, min.y + d);
    const ImVec2 centre(min.x + d / 2.0f, min.y + d / 2.0f);
    if (view.draft.avatar) {
        // A corner radius of half the side turns the square picture into a circle.
        draw->AddImageRounded(avatar_texture(view, *view.draft.avatar), min, max, ImVec2(0, 0),
                              ImVec2(1, 1), IM_COL32_WHITE, d / 2.0f);
    } else {
        // A draft without a picture needs no texture. This is also where the texture goes in the
        // frame after "Remove" was clicked.
        release_avatar_texture(view);
        draw->AddCircleFilled(centre, d / 2.0f, palette::rgb(25, 49, 36), 48);
        const std::string initials = avatar_initials(view.draft.display_name);
        if (!initials.empty()) {
            // The initials grow with the circle: 0.36 of 64 gives about 23 points, of 42 about 15.
            const SizedFont f = sized_font(FontFamily::InterBold, 0.36f * d);
            const ImVec2 size = f.font->CalcTextSizeA(f.size, FLT_MAX, 0.0f, initials.c_str());
            draw->AddText(f.font, f.size,
                          ImVec2(centre.x - size.x / 2.0f, centre.y - size.y / 2.0f),
                          palette::kLightText, initials.c_str());
        } else {
            // An inset of 0.21 on each side leaves the icon 0.58 of the diameter, about 37 points
            // in a circle of 64.
            const float inset = 0.21f * d;
            paint_icon(ImVec2(min.x + inset, min.y + inset), ImVec2(max.x - inset, max.y - inset),
                       IconKind::Profile, palette::kAccent);
        }
    }
    // The ring comes last so that it lies over the edge of the picture or the fill.
    draw->AddCircle(centre, d / 2.0f, straight_alpha_from_premultiplied(40, 108, 94, 140), 48,
                    1.5f);
}

void handle_chip(const std::string& text) {
    const SizedFont f = sized_font(FontFamily::RazorazAzur, 11.0f);
    const ImVec2 size = f.font->CalcTextSizeA(f.size, FLT_MAX, 0.0f, text.c_str());
    const ImVec2 pos = ImGui::GetCursorScreenPos();
    // The text starts 6 points in and 3 points down, so the box is 12 wider and 6 higher than the
    // text to leave the same room on the far sides.
    const ImVec2 max(pos.x + size.x + 12.0f, pos.y + size.y + 6.0f);
    // Draw list calls take no room in the layout; the dummy item does, and whatever follows is
    // placed after the chip.
    ImGui::Dummy(ImVec2(max.x - pos.x, max.y - pos.y));
    ImDrawList* draw = ImGui::GetWindowDrawList();
    draw->AddRectFilled(pos, max, kTealChipFill, 5.0f);
    draw->AddRect(pos, max, kTealChipStroke, 5.0f, 0, 1.0f);
    draw->AddText(f.font, f.size, ImVec2(pos.x + 6.0f, pos.y + 3.0f), palette::kAccent,
                  text.c_str());
    // Text put straight on the draw list bypasses the toolkit's text log, so it is logged
    // separately.
    ImGui::LogRenderedText(nullptr, text.c_str());
}

// The title in "Inter Bold" 18 on one line, cut with "…", whole on hover.
void avatar_title(const std::string& title, float width) {
    const SizedFont f = sized_font(FontFamily::InterBold, 18.0f);
    // The window's font scale multiplies the baked size, so the quotient yields 18 points: a font
    // baked at 24 gets 0.75.
    const float scale = f.size / f.font->FontSize;
    ImGui::SetWindowFontScale(scale);
    truncated_text(title, width, palette::kLightText, f.font);
    // The scale belongs to the window and would enlarge or shrink the text that follows. It
    // returns to 1, not to whatever was set before.
    ImGui::SetWindowFontScale(1.0f);
}

// The "Device profile" header: 38 points high, title and caption, a chevron on the right.
// Its open state is remembered from the first frame it is drawn.
bool local_profile_header(bool starts_open) {
    ImGuiStorage* memory = ImGui::GetStateStorage();
    const ImGuiID id = ImGui::GetID("##device_profile_open");
    // starts_open counts just while nothing is stored under this id; afterwards the stored state
    // wins, even if the caller passes another value.
    bool open = memory->GetInt(id, starts_open ? 1 : 0) != 0;
    const float width = std::max(ImGui::GetContentRegionAvail().x, 1.0f);
    const ImVec2 min = ImGui::GetCursorScreenPos();
    const ImVec2 max(min.x + width, min.y + 38.0f);
    ImDrawList* draw = ImGui::GetWindowDrawList();
    // The highlight must lie under the title, so it is painted before the button exists and tests
    // the rectangle itself. It reaches 5 points beyond the header on each side.
    if (ImGui::IsMouseHoveringRect(min, max) && ImGui::IsWindowHovered())
        draw->AddRectFilled(ImVec2(min.x - 5.0f, min.y - 5.0f), ImVec2(max.x + 5.0f, max.y + 5.0f),
                            palette::kHoverFill, 5.0f);
    // The button draws nothing, but it takes the clicks and moves the cursor past the 38 points on
    // which the texts are painted.
    if (ImGui::InvisibleButton("Device profile", ImVec2(width, 38.0f)))
        open = !open;
    memory->SetInt(id, open ? 1 : 0);
    const SizedFont title = sized_font(FontFamily::InterMedium, 14.0f);
    draw->AddText(title.font, title.size, ImVec2(min.x + 2.0f, min.y), palette::kLightText,
                  "Device profile");
    const SizedFont caption = sized_font(FontFamily::Proportional, 12.0f);
    draw->AddText(caption.font, caption.size, ImVec2(min.x + 2.0f, max.y - caption.size),
                  palette::kSecondaryText, "Local name and avatar");
    ImGui::LogRenderedText(nullptr, "Device profile\nLocal name and avatar");
    const float centre = (min.y + max.y) / 2.0f;
    // y grows downwards. With the centre at 100, a closed header has its ends at 98 and its middle
    // at 102, pointing down; an open one swaps them and points up.
    const float outer = open ? centre + 2.0f : centre - 2.0f;
    const float middle = open ? centre - 2.0f : centre + 2.0f;
    const ImVec2 chevron[3] = {ImVec2(max.x - 12.0f, outer), ImVec2(max.x - 8.0f, middle),
                               ImVec2(max.x - 4.0f, outer)};
    draw->AddPolyline(chevron, 3, palette::kSecondaryText, 0, 1.3f);
    return open;
}

void name_field(OperatorProfileDraft& draft, float width) {
    preferences_text_field("Name", "display_name", draft.display_name, 64, "Optional display name",
                           width);
}

void handle_field(OperatorProfileDraft& draft, float width) {
    // 33 leaves room for the optional @ and the 32 characters the help text allows.
    preferences_text_field("Handle", "handle", draft.handle, 33, "@handle", width);
    // Asks about the item drawn last, so it must directly follow the field. The flag keeps the
    // help available while the form is disabled.
    if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
        ImGui::SetTooltip("%s", kHandleHelp);
}

// The Name and Handle fields: two columns from 340 points, else one under the other.
void name_and_handle(OperatorProfileDraft& draft) {
    const float width = ImGui::GetContentRegionAvail().x;
    if (!operator_name_handle_side_by_side(width)) {
        name_field(draft, 0.0f);
        handle_field(draft, 0.0f);
        return;
    }
    const float spacing = ImGui::GetStyle().ItemSpacing.x;
    // Rounding down keeps the second column on a whole point, and the handle takes the remainder:
    // a width of 409 with a spacing of 8 gives 200 and 201.
    const float column = std::floor((width - spacing) / 2.0f);
    // The group makes the caption and its field one item, so the second column is placed beside
    // both.
    ImGui::BeginGroup();
    name_field(draft, column);
    ImGui::EndGroup();
    same_line_at_top(spacing);
    ImGui::BeginGroup();
    handle_field(draft, width - column - spacing);
    ImGui::EndGroup();
}

void show_operator_local_data_label(const std::filesystem::path& path) {
    ImGui::PushFont(find_font(FontFamily::Proportional, 11.0f));
    ImGui::PushStyleColor(ImGuiCol_Text, palette::kDimText);
    ImGui::PushTextWrapPos(0.0f);
    const std::string label = "Local data: " + path_label_text(path);
    ImGui::TextUnformatted(label.c_str());
    ImGui::PopTextWrapPos();
    ImGui::PopStyleColor();
    ImGui::PopFont();
}

void storage_details(const PreferencesStoreState& store) {
    // Without a path there is nothing to show, so the header is left out as well.
    if (!store.path)
        return;
    if (!ImGui::CollapsingHeader("Storage details"))
        return;
    show_operator_local_data_label(*store.path);
}

// A wrap position of 0 breaks lines at the right edge of the content. The text goes out
// unformatted, so a percent sign in a failure message is shown as it stands.
void wrapped_line(const std::string& text, ImU32 colour, float points = 13.0f) {
    ImGui::PushFont(find_font(FontFamily::Proportional, points));
    ImGui::PushStyleColor(ImGuiCol_Text, colour);
    ImGui::PushTextWrapPos(0.0f);
    ImGui::TextUnformatted(text.c_str());
    ImGui::PopTextWrapPos();
    ImGui::PopStyleColor();
    ImGui::PopFont();
}

}  // namespace

// The order of the checks matters: has_organization is not consulted until there is a session, its
// access is verified and the administration data is loaded. An identity account without a session
// is AccountPending, not LocalOnly.
ProfileAccountState profile_account_state(const ProfileAccountFacts& facts) {
    if (!facts.session && !facts.identity_account)
        return ProfileAccountState::LocalOnly;
    if (!facts.session || !facts.access_verified)
        return ProfileAccountState::AccountPending;
    if (!facts.administration_loaded)
        return ProfileAccountState::TeamPending;
    return facts.has_organization ? ProfileAccountState::WithOrganization
                                  : ProfileAccountState::NoOrganization;
}

// An empty right column tells the caller to draw the left cards one under the other at full width;
// left_width is set just for two columns. LocalOnly and AccountPending get no cards.
ProfileCardLayout profile_card_layout(ProfileAccountState state, float width, float spacing) {
    using Card = AccountTeamCard;
    ProfileCardLayout layout;
    const bool two_columns = width >= 770.0f;
    switch (state) {
        case ProfileAccountState::LocalOnly:
        case ProfileAccountState::AccountPending:
            return layout;
        case ProfileAccountState::TeamPending:
            // Returns before the width counts, so a wide page also shows this single card at full
            // width.
            layout.left = {Card::Organization};
            return layout;
        case ProfileAccountState::NoOrganization:
            if (two_columns) {
                layout.left = {Card::Notice};
                layout.right = {Card::YourInvitations};
            } else {
                layout.left = {Card::Notice, Card::YourInvitations};
            }
            break;
        case ProfileAccountState::WithOrganization:
            if (two_columns) {
                layout.left = {Card::TeamMembers};
                layout.right = {Card::Organization, Card::YourInvitations};
            } else {
                layout.left = {Card::Organization, Card::TeamMembers, Card::YourInvitations};
            }
            break;
    }
    // With a width of 1000 and a spacing of 16, the left column gets 984 times 0.61, rounded to
    // 600, and the caller has 384 left for the right one.
    if (two_columns)
        layout.left_width = std::round((width - spacing) * 0.61f);
    return layout;
}

float account_frame_margin(float width) {
    return width < 480.0f ? 14.0f : 20.0f;
}

// A running save, a running picker or an error keeps the section in reach even when the draft has
// no changes, since its progress, cancel button and failure text are shown there.
bool review_device_edits_shown(const ProfileEditorState& view) {
    return profile_editor_has_changes(view) || view.save_pending || avatar_picker_running(view) ||
           view.error_text.has_value();
}

float operator_avatar_diameter(float available_width) {
    return available_width >= 350.0f ? 64.0f : 42.0f;
}

bool operator_name_handle_side_by_side(float form_width) {
    return form_width >= 340.0f;
}

// Wide pages centre a column of 1050 points: 1400 leaves 175 on each side. Below 1098 the side
// margin stays at 24, and below 560 it drops to 12.
ImVec2 profile_view_margins(float width) {
    if (width < 560.0f)
        return ImVec2(12.0f, 16.0f);
    return ImVec2(std::max((width - 1050.0f) / 2.0f, 24.0f), 26.0f);
}

void monospace_caption_label(std::string_view text) {
    const SizedFont f = sized_font(FontFamily::RazorazAzur, 11.0f);
    // A string_view need not end in a null character, which the toolkit calls below rely on.
    const std::string owned(text);
    const ImVec2 size = f.font->CalcTextSizeA(f.size, FLT_MAX, 0.0f, owned.c_str());
    const ImVec2 pos = ImGui::GetCursorScreenPos();
    ImGui::Dummy(size);
    ImGui::GetWindowDrawList()->AddText(f.font, f.size, pos, palette::kAccent, owned.c_str());
    ImGui::LogRenderedText(nullptr, owned.c_str());
}

void show_operator_avatar(ProfileEditorState& view, std::optional<ProfileAction>& action) {
    const float width = ImGui::GetContentRegionAvail().x;
    const float d = operator_avatar_diameter(width);
    const ImVec2 min = ImGui::GetCursorScreenPos();
    // Reserves the square first; the circle is then painted at the position noted before the
    // cursor moved.
    ImGui::Dummy(ImVec2(d, d));
    paint_avatar_circle(view, min, d);

    constexpr float kGap = 14.0f;
    ImGui::SameLine(0.0f, kGap);
    // What the circle and the gap leave for the title: 400 minus 64 and 14 gives 322. The minimum
    // of 1 keeps a very narrow area from yielding a zero or negative width.
    const float column = std::max(width - d - kGap, 1.0f);
    ImGui::BeginGroup();
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(8.0f, 5.0f));
    OperatorProfileDraft& draft = view.draft;
    avatar_title(operator_avatar_title(draft.display_name), column);
    if (const auto chip = operator_handle_chip(draft.handle))
        handle_chip(*chip);
    styled_text(operator_avatar_subtitle(draft.organization),
                find_font(FontFamily::Proportional, 12.0f), palette::kSecondaryText);
    // The click is merely recorded here; show_profile_account_window has it carried out once the
    // page is drawn.
    if (themed_button("Change avatar"))
        action = ProfileAction::PickAvatar;
    if (draft.avatar) {
        ImGui::SameLine();
        if (themed_button("Remove"))
            draft.avatar.reset();
        if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
            ImGui::SetTooltip("Remove the local profile picture");
    }
    ImGui::PopStyleVar();
    ImGui::EndGroup();
}

namespace {

// The operator form: the avatar row, then the name, handle and organization fields.
void show_operator_profile_form(bool enabled, ProfileEditorState& view,
                                std::optional<ProfileAction>& action) {
    // Covers the avatar row and the fields alone; the picker's cancel button and the save row come
    // later and follow their own conditions.
    ImGui::BeginDisabled(!enabled);
    show_operator_avatar(view, action);
    ImGui::Dummy(ImVec2(0.0f, 4.0f));
    name_and_handle(view.draft);
    preferences_text_field("Company / organization", "organization", view.draft.organization, 120,
                           "Optional organization");
    ImGui::EndDisabled();
}

}  // namespace

void draw_local_profile_section(ProfileEditorState& view, const PreferencesStoreState& store,
                                std::optional<ProfileAction>& action, bool closing) {
    const bool enabled = profile_form_enabled(view, store, closing);
    // Keeps the ids of this section's buttons and fields apart from equal labels elsewhere in the
    // window.
    ImGui::PushID("local_profile_section");

    show_operator_profile_form(enabled, view, action);

    if (avatar_picker_running(view)) {
        ImGui::AlignTextToFramePadding();
        wrapped_line("Loading avatar…", palette::kSecondaryText, 12.0f);
        // Joins the row just when a cancel button follows; otherwise the save button would land
        // beside the loading text.
        if (avatar_pick_cancel_offered(view))
            ImGui::SameLine();
    }
    if (avatar_pick_cancel_offered(view) && themed_button("Cancel##avatar_pick"))
        action = ProfileAction::CancelAvatarPick;

    ImGui::BeginDisabled(!save_profile_enabled(view, enabled));
    if (primary_action_button("Save profile"))
        action = ProfileAction::SaveProfile;
    ImGui::EndDisabled();
    // The neighbouring button takes the action button's height, so the row lines up.
    const float row_height = ImGui::GetItemRectSize().y;
    if (discard_edits_shown(view)) {
        ImGui::SameLine();
        ImGui::BeginDisabled(!discard_edits_enabled(view, closing));
        if (themed_button("Discard edits", ImVec2(0.0f, row_height)))
            discard_profile_edits(view);
        ImGui::EndDisabled();
    }
    ImGui::Dummy(ImVec2(0.0f, 12.0f));

    // Worked out after the buttons, so a discard clicked above is already taken into account.
    const ProfileStatus status = profile_status(view, store);
    if (status == ProfileStatus::Saving || status == ProfileStatus::Loading) {
        show_spinner();
        ImGui::SameLine();
        wrapped_line(profile_status_text(status), palette::kSecondaryText, 12.0f);
    } else if (status == ProfileStatus::Saved) {
        wrapped_line(profile_status_text(status), kSuccess, 12.0f);
    }

    if (const std::optional<std::string> failure = profile_failure_text(view, store)) {
        wrapped_line(*failure, palette::kRed);
        wrapped_line(kProfileDraftKeptText, palette::kRed);
    }
    if (retry_load_offered(store)) {
        ImGui::BeginDisabled(closing);
        if (themed_button("Retry loading preferences"))
            action = ProfileAction::RetryLoad;
        ImGui::EndDisabled();
    }

    storage_details(store);
    if (closing)
        wrapped_line("Application is closing. Keep it open to edit or save preferences.",
                     palette::kAmber, 12.0f);
    ImGui::PopID();
}

// Both buttons act on the view directly and raise no ProfileAction: one just lowers the dialog's
// flag, the other closes the whole view.
void show_discard_profile_dialog(ProfileEditorState& view) {
    heading("Discard profile changes?", 16.0f);
    ImGui::TextUnformatted("Your saved profile will be kept.");
    ImGui::Dummy(ImVec2(0.0f, 4.0f));
    if (themed_button("Keep editing"))
        view.discard_dialog = false;
    ImGui::SameLine();
    if (themed_button("Discard changes"))
        close_profile_view(view);
}

namespace {

// A card whose callback is empty is skipped. The notice has a callback of its own; the other cards
// share one and are told apart by the enum's number.
void account_team_card(AccountTeamCard card, const AccountTeamPanels& panels) {
    if (card == AccountTeamCard::Notice) {
        if (panels.notice_card_body)
            settings_notice_card(panels.notice_card_body);
        return;
    }
    if (panels.section_card_body)
        settings_section_card(static_cast<int>(card), panels.section_card_body);
}

// A column of cards `width` wide; a frame without fill or margin that grows to its cards.
void account_team_column(const char* id, const std::vector<AccountTeamCard>& cards,
                         const AccountTeamPanels& panels, float width) {
    framed_area(
        id, FrameLook{0, 0, 0.0f, ImVec2(0.0f, 0.0f), 0.0f},
        [&] {
            for (const AccountTeamCard card : cards)
                account_team_card(card, panels);
        },
        width);
}

// The account frame, then what the state shows after it.
void show_account_team_half(const ProfileViewInputs& in, std::optional<ProfileAction>& action,
                            ImVec2 spacing) {
    ProfileEditorState& view = *in.view;
    // Measured before anything is drawn; the frame margin and the card columns below both build on
    // this value.
    const float width = ImGui::GetContentRegionAvail().x;
    const float margin = account_frame_margin(width);
    if (in.panels.account_section)
        framed_area(
            "##account_frame",
            FrameLook{palette::kCardFill, palette::kStroke, 12.0f, ImVec2(margin, margin), 0.0f},
            [&] {
                // Between frames the page uses a spacing of 16; inside them the style's ordinary
                // spacing, taken before that change, applies again.
                ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, spacing);
                in.panels.account_section();
                ImGui::PopStyleVar();
            });
    if (in.account_state == ProfileAccountState::LocalOnly) {
        framed_area("##local_profile_frame",
                    FrameLook{palette::rgb(20, 20, 20), palette::kStroke, 12.0f,
                              ImVec2(16.0f, 16.0f), 0.0f},
                    [&] {
                        ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, spacing);
                        if (local_profile_header(profile_header_starts_open(view, *in.store))) {
                            ImGui::Dummy(ImVec2(0.0f, 4.0f));
                            draw_local_profile_section(view, *in.store, action, in.closing);
                        }
                        ImGui::PopStyleVar();
                    });
        // Without an account there are no team cards and no review section; the form above is the
        // whole page.
        return;
    }
    // Once an account is known the form is no longer on the page by itself, and this header is the
    // way to local edits that are still open.
    if (review_device_edits_shown(view)) {
        ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, spacing);
        if (ImGui::CollapsingHeader("Review device edits"))
            draw_local_profile_section(view, *in.store, action, in.closing);
        ImGui::PopStyleVar();
    }
    // Read after the review section has restored the style, so this is the page's 16. The same
    // value must serve the layout, the gap and the right column, or the three would not add up to
    // the width.
    const float item_spacing = ImGui::GetStyle().ItemSpacing.x;
    const ProfileCardLayout layout = profile_card_layout(in.account_state, width, item_spacing);
    if (layout.right.empty()) {
        for (const AccountTeamCard card : layout.left)
            account_team_card(card, in.panels);
        return;
    }
    account_team_column("##account_team_left", layout.left, in.panels, layout.left_width);
    ImGui::SameLine(0.0f, item_spacing);
    account_team_column("##account_team_right", layout.right, in.panels,
                        std::max(width - layout.left_width - item_spacing, 1.0f));
}

}  // namespace

// When loading ends the answer becomes Keep, not Forget: the cards may need further frames to
// regain their height, and the held place must last until the content reaches it. Without an
// account or its verified access the cards are gone, so the place is dropped.
ScrollHold account_team_scroll_hold(ProfileAccountState state, bool team_data_loading) {
    switch (state) {
        case ProfileAccountState::LocalOnly:
        case ProfileAccountState::AccountPending:
            return ScrollHold::Forget;
        case ProfileAccountState::TeamPending:
            return ScrollHold::Hold;
        case ProfileAccountState::NoOrganization:
        case ProfileAccountState::WithOrganization:
            break;
    }
    return team_data_loading ? ScrollHold::Hold : ScrollHold::Keep;
}

bool profile_window_busy(const ProfileEditorState& view) {
    return view.picker.has_value() || view.save_pending;
}

void show_profile_account_window(const ProfileViewInputs& in) {
    ProfileEditorState& view = *in.view;
    // A closed view gives its texture back, whereas a hidden one keeps it for its return. Either
    // way no action is carried out and no commands are dispatched in this frame.
    if (!view.open) {
        release_avatar_texture(view);
        return;
    }
    if (view.hidden)
        return;

    std::optional<ProfileAction> action;
    const float width = ImGui::GetContentRegionAvail().x;
    const ImVec2 margins = profile_view_margins(width);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, margins);
    ImGui::PushStyleColor(ImGuiCol_ChildBg, IM_COL32(0, 0, 0, 0));
    // A child without a border ignores the window padding unless this flag is set. It is the
    // window that scrolls, so keep_window_scroll_place has to run between here and EndChild.
    ImGui::BeginChild("##profile_view_profile", ImVec2(0.0f, 0.0f), false,
                      ImGuiWindowFlags_AlwaysUseWindowPadding);
    // Padding and background are restored as soon as the child has begun, so that windows opened
    // inside it do not inherit them.
    ImGui::PopStyleColor();
    ImGui::PopStyleVar();
    // Needs both a chosen mode and a callback to draw it; with a mode alone the account page is
    // shown.
    const bool connection_page = view.connection_mode && in.connection_page;
    // "Refresh teams" and the like read the team data again: the cards go while it loads and
    // the operator's place comes back with them.
    keep_window_scroll_place(
        connection_page ? ScrollHold::Forget
                        : account_team_scroll_hold(in.account_state, in.team_data_loading));

    if (connection_page) {
        framed_area("##connection_page_frame", FrameLook{0, 0, 0.0f, ImVec2(18.0f, 18.0f), 0.0f},
                    [&] { in.connection_page(view.connection_mode, profile_window_busy(view)); });
        // This path leaves early and must end the child itself; it carries out no profile action
        // and dispatches no panel commands.
        ImGui::EndChild();
        return;
    }

    // Taken before the push below, so that the frames can return to the ordinary spacing inside.
    const ImVec2 spacing = ImGui::GetStyle().ItemSpacing;
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(16.0f, 16.0f));
    heading("Account & Team", 28.0f);
    show_account_team_half(in, action, spacing);
    ImGui::PopStyleVar();
    ImGui::EndChild();

    // Runs after the child has ended, so an action cannot change the view halfway through its
    // drawing. The store and the dialogs are dereferenced even when no action was raised, so
    // neither may be null here.
    carry_out_profile_action(view, *in.store, *in.dialogs, action, in.closing);
    // Comes last and without regard to a profile action, so commands raised while the panels were
    // drawn go out after the page is complete.
    if (in.panels.dispatch_commands)
        in.panels.dispatch_commands();
}

}  // namespace morvel::ui
