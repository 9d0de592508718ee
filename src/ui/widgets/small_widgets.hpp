// Small shared widgets: fixed texts and colours, the avatar initials, a fixed-width text
// field, sized labels, the drag badge, path labels, the command chips and the autosave file
// limit row.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <imgui.h>

#include "app/session/session_action.hpp"
#include "ui/theme/fonts.hpp"

namespace morvel::ui {

// The body of a status notice's hover: the notice's full text, then, unless `without_hint`,
// "Click or press Enter for details.".
void show_notice_hover_body(std::string_view text, bool without_hint);

// The "Manage profiles" button in the accent colour. True when it was clicked or activated
// from the keyboard.
bool draw_manage_profiles_button();

// "Edit access" while not editing, "Done editing" while editing. True when clicked.
bool draw_access_edit_toggle(bool editing);

// A small turning arc, one text line tall, in the secondary text colour: work is under way.
// It takes its place in the layout like a label and has no id.
void show_spinner();

// The initials of an avatar without a picture: the first character of the first word and, with
// two words or more, of the last, each upper-cased (one may become two characters), at most two
// characters in all. Words are split at Unicode white space; blank names give "".
std::string avatar_initials(std::string_view display_name);

// The height of a fixed-width field with this vertical margin: the body text's line, the
// margin above and below, and 2 points.
float fixed_width_field_height(float margin_y);

// Places a single-line text field in an area of exactly `width` × fixed_width_field_height
// points, the layout going on below the area: `edit` draws the text edit at the area's top,
// in the body text style, given `width` as its width, with its text `margin_x` in from the
// left and right and `margin_y` from the top and bottom. Gives what `edit` gives (whether the
// text changed); the edit stays the last item, so its hover and focus can be asked after.
bool show_fixed_width_child_ui(float width, float margin_x, float margin_y,
                               const std::function<bool(float width)>& edit);

// A label at any size in the proportional font and a colour; one line, not wrapped. True
// while hovered.
bool add_colored_label(std::string_view text, float points, ImU32 colour);
// The same in a font family of the theme.
bool add_sized_label(std::string_view text, FontFamily family, float points, ImU32 colour);

// The badge shown while monitor rows are dragged: placed 10 points in from the anchor's right
// edge and 8 below its top, text size plus 16 by 8.
struct DragBadgeRect {
    ImVec2 min;
    ImVec2 max;
    friend bool operator==(const DragBadgeRect&, const DragBadgeRect&) = default;
};
DragBadgeRect drag_badge_rect(ImVec2 anchor_min, ImVec2 anchor_max, ImVec2 text_size);
void show_monitor_drag_label(ImVec2 anchor_min, ImVec2 anchor_max, std::string_view text);

// The text of a path label: the path's native bytes, with bytes that are not UTF-8 shown as
// U+FFFD.
std::string path_label_text(const std::filesystem::path& path);
// The path in the monospace font at 12 points, RGB 231,231,231, wrapped at the available width.
void show_path_label(const std::filesystem::path& path);
// The caption and a button that copies the path (into `clipboard`, for the frame to copy),
// drawn by labeled_path_row_body, then the path below them as a path label.
void show_labeled_path_row(const std::filesystem::path& path, const char* caption,
                           const char* copy_text, std::optional<std::string>& clipboard);

// The text of a command chip: the whole text when it fits in `max_width`, else its longest
// beginning (whole characters) followed by "…" that fits.
std::string fit_chip_text(std::string_view text, float max_width,
                          const std::function<float(std::string_view)>& measure);
inline constexpr float kCommandChipWidth = 120.0f;
inline constexpr float kCommandChipHeight = 22.0f;
// The chip's item label, under the id scope its caller opens for each chip.
inline constexpr char kCommandChipId[] = "##command_chip";
// A chip of the command bar's recall list: the command at 10 points in `colour` on one line of
// at most 120 points, cut with "…", on a button 22 points high with corner radius 4, enabled
// only when `enabled`. True when clicked.
bool show_command_history_row(std::string_view command, ImU32 colour, bool enabled);

// A drag field of 1 to 4096 megabytes, `width` points wide, showing " MB" after its value.
// True when the value changed.
bool set_megabytes_suffix(const char* id, std::uint64_t& megabytes, float width);

// "File limit" and a drag value of 1 to 4096 MB; a change records SetAutosaveLimit for the
// monitor.
void show_autosave_limit_row(std::uint64_t limit_mb, std::uint64_t monitor_id,
                             std::vector<SessionAction>& actions);

// A text entry that closes its menu when clicked. True when clicked.
bool closing_menu_item(const char* text, bool enabled);

// For a child window sized by its content's height of the frame before: called inside the
// child, stores `content` under `key` in `storage`, unless the child lays out no items in this
// frame (hidden outside its parent's view, or in a window's first, unshown frame), when the
// cursor does not give its height and the last one measured stays.
void keep_child_content_height(ImGuiStorage& storage, ImGuiID key, float content);

// A separator with 6 points of spacing: a band 6 points high, the line across its middle, with
// the item spacing around it as around any item.
void menu_separator();

}  // namespace morvel::ui
