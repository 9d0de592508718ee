/*
 * Draws the menus and popup bodies and turns each click into a record for later handling rather
 * than doing the work on the spot. Session actions and collaboration commands are appended to
 * lists the caller passes in, rows to copy go into an optional, and view flags are written
 * straight into the monitor. The item helpers are shared, so a popup and a menu record the same
 * action for the same entry. Return values carry what the lists do not: whether something was
 * recorded, whether the search must run again, or whether linking was clicked.
 */
#include "ui/window/menu_bar.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <cfloat>

#include "app/session/monitors/monitor_copy_text.hpp"
#include "ui/theme/fonts.hpp"
#include "ui/theme/palette.hpp"
#include "ui/theme/theme.hpp"
#include "ui/widgets/small_widgets.hpp"
#include "ui/window/licence_view.hpp"
#include "ui/window/monitor_options.hpp"
#include "ui/window/workspace_file_items.hpp"

namespace morvel::ui {

namespace {

constexpr const char* kVersionLine = "Morvel 0.1.0 · development preview";


// A wrap position of 0 wraps at the right edge of the window's content, so the text follows
// whatever width the menu or popup has. The text is drawn unformatted, so a percent sign in it is
// harmless.
void wrapped(const char* text) {
    ImGui::PushTextWrapPos(0.0f);
    ImGui::TextUnformatted(text);
    ImGui::PopTextWrapPos();
}

// The menus' bodies use the window's usual spacing rather than the title bar's tight row.
void push_menu_style() {
    // Two style variables are pushed here and pop_menu_style pops exactly two; a variable added
    // here needs that count raised.
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(8.0f, 4.0f));
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(6.0f, 3.0f));
}
void pop_menu_style() { ImGui::PopStyleVar(2); }

// A popup's width fixed at `width` points.
void fix_next_width(float width) {
    // Equal minimum and maximum widths pin the width, while the height stays free to grow with the
    // content. The constraint applies to the next window begun, so the call must come directly
    // before it.
    ImGui::SetNextWindowSizeConstraints(ImVec2(width, 0.0f), ImVec2(width, FLT_MAX));
}

}  // namespace

bool file_menu_group_enabled(const CommandDestination& destination, bool file_work_running) {
    return destination.accepts_input && !file_work_running;
}

bool show_clear_export_items(const CommandDestination& d, std::vector<SessionAction>& actions,
                             bool export_only) {
    bool recorded = false;
    if (closing_menu_item("Export filtered text…", d.can_export_filtered)) {
        actions.push_back(session_action::OpenFilePicker{FileOperation::ExportFilteredText,
                                                         std::nullopt, d.monitor_id});
        recorded = true;
    }
    if (export_only)
        return recorded;
    menu_separator();
    if (closing_menu_item("Clear retained logs", d.can_clear)) {
        actions.push_back(session_action::ClearLogs{d.monitor_id});
        recorded = true;
    }
    return recorded;
}

// The optional is assigned only on a click, so an earlier value survives a frame without one. The
// rows are gathered at the moment of the click.
void show_copy_items(const MonitorSession& monitor, std::optional<RowsToCopy>& copy_rows) {
    if (closing_menu_item("Copy selected / filtered logs", true))
        copy_rows = selected_rows_to_copy(monitor);
    if (closing_menu_item("Copy all retained logs", true))
        copy_rows = all_rows_to_copy(monitor.retained);
}

// The monitor, the action list and, in the Edit menu, the copy slot are dereferenced unchecked, so
// the caller must set them. "Exit" sits after EndDisabled and therefore stays usable while file
// work runs.
void show_file_menu(MenuBarInputs& in) {
    MonitorSession& monitor = *in.monitor;
    ImGui::BeginDisabled(!file_menu_group_enabled(in.destination, monitor.file_work.has_value()));
    show_workspace_file_items(monitor.journal_status, in.destination, *in.actions);
    show_clear_export_items(in.destination, *in.actions, false);
    ImGui::EndDisabled();
    menu_separator();
    if (closing_menu_item("Exit", true))
        in.actions->push_back(session_action::CloseAllMonitors{});
}

void show_edit_menu(MenuBarInputs& in) {
    ImGui::BeginDisabled(in.monitor->file_work.has_value());
    show_copy_items(*in.monitor, *in.copy_rows);
    ImGui::EndDisabled();
}

MenuBarOutcome show_view_menu(MenuBarInputs& in) {
    MenuBarOutcome out;
    MonitorSession& monitor = *in.monitor;
    if (monitor.source_kind == MonitorSourceKind::LocalSerial) {
        fix_next_width(kMonitorOptionsWidth);
        if (begin_menu_with_margin("Monitor options")) {
            show_monitor_options_menu(in.destination, monitor, *in.actions);
            ImGui::EndMenu();
        }
    }
    // The checkbox reports a change and has already flipped the flag, so this branch runs only on
    // the click that closes the panel. Opening it leaves the flag true and asks for no new search.
    if (themed_checkbox("Search results panel", &monitor.search_panel_open) &&
        !monitor.search_panel_open) {
        monitor.search_text.clear();
        out.resubmit_search = true;
    }
    // Turning following on requests scrolling for 2 frames; turning it off sets 0, which drops a
    // request still pending.
    if (themed_checkbox("Follow incoming logs", &monitor.follow_incoming))
        monitor.scroll_to_newest_frames = monitor.follow_incoming ? 2 : 0;
    menu_separator();
    bool level_changed = false;
    // The compound assignment evaluates its right side every time, so all three checkboxes are
    // drawn. A short-circuiting || would skip the later ones in the frame an earlier one changed.
    level_changed |= themed_checkbox("INFO records", &monitor.show_info);
    level_changed |= themed_checkbox("WARN records", &monitor.show_warn);
    level_changed |= themed_checkbox("ERROR records", &monitor.show_error);
    // Merged rather than assigned, so a request made by closing the results panel is kept.
    out.resubmit_search |= level_changed;
    return out;
}

void show_help_menu(std::vector<SessionAction>& actions) {
    ImGui::TextUnformatted(kVersionLine);
    if (closing_menu_item("Software updates…", true))
        actions.push_back(session_action::OpenSoftwareUpdates{});
    wrapped("Select a port and baud rate, then connect. Disconnect before saving or reopening a "
            "session.");
    wrapped("Save Session preserves all retained records. Text export follows the current "
            "search and severity filters.");
    wrapped("Monitor tabs own independent captures. Commands name their session and "
            "connection.");
    ImGui::Separator();
    // The margin is added on both sides, leaving 480 points for the licence text.
    fix_next_width(480.0f + 2.0f * kMenuMargin);
    if (begin_menu_with_margin("Third-party font licenses")) {
        show_font_licenses_menu();
        ImGui::EndMenu();
    }
}

MenuBarOutcome show_menu_bar(MenuBarInputs& in) {
    MenuBarOutcome out;
    // The menus sit in the navigation row rather than in a menu bar of their own window: the
    // row is laid out as one, so the titles follow each other and the menus open below it.
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    // Both values belong to the enclosing window and are put back at the end; otherwise whatever
    // is drawn after the menus would still be laid out horizontally.
    const ImGuiLayoutType layout = window->DC.LayoutType;
    const bool appending = window->DC.MenuBarAppending;
    window->DC.LayoutType = ImGuiLayoutType_Horizontal;
    window->DC.MenuBarAppending = true;
    // The id is wider than an int, so its low and high halves are pushed separately, with two pops
    // below. Ids 1 and 4294967297 share the low half 1 but differ in the high half, 0 against 1,
    // so their menus keep separate toolkit state.
    ImGui::PushID(static_cast<int>(in.destination.monitor_id));
    ImGui::PushID(static_cast<int>(in.destination.monitor_id >> 32));
    if (begin_menu_with_margin("File")) {
        // Pushed after the menu has begun and popped before it ends, so the title in the row keeps
        // the row's own spacing.
        push_menu_style();
        show_file_menu(in);
        pop_menu_style();
        ImGui::EndMenu();
    }
    if (begin_menu_with_margin("Edit")) {
        push_menu_style();
        show_edit_menu(in);
        pop_menu_style();
        ImGui::EndMenu();
    }
    if (begin_menu_with_margin("View")) {
        push_menu_style();
        out = show_view_menu(in);
        pop_menu_style();
        ImGui::EndMenu();
    }
    fix_next_width(300.0f);
    if (begin_menu_with_margin("Help")) {
        push_menu_style();
        show_help_menu(*in.actions);
        pop_menu_style();
        ImGui::EndMenu();
    }
    ImGui::PopID();
    ImGui::PopID();
    window->DC.LayoutType = layout;
    window->DC.MenuBarAppending = appending;
    return out;
}

void show_about_text() {
    ImGui::TextUnformatted(kVersionLine);
    wrapped("Select a port and baud rate, then connect. Each monitor owns its capture and "
            "command destination.");
    wrapped("Disconnect before saving or opening a session. Save preserves all retained records; "
            "text export follows current filters.");
}

bool show_library_popup_body(const SharedJournalStatus& journal, const CommandDestination& d,
                             std::vector<SessionAction>& actions) {
    bool recorded = show_workspace_file_items(journal, d, actions);
    // Both groups are drawn before the result is tested, so a click in the first does not hide the
    // second for that frame.
    recorded |= show_clear_export_items(d, actions, true);
    if (recorded)
        ImGui::CloseCurrentPopup();
    return recorded;
}

bool show_account_menu_items(const AccountMenuItemsInputs& in) {
    ImGui::PushID("account_menu_items");
    // An invisible item sets the minimum width: with a window padding of 8, it is 150 - 16 = 134
    // points wide, and the padding brings the popup back to 150.
    ImGui::Dummy(ImVec2(150.0f - 2.0f * ImGui::GetStyle().WindowPadding.x, 0.0f));
    bool link = false;
    // When linking is not offered, the && stops before the item is drawn. The click is returned
    // instead of queued, unlike the entries below.
    if (in.linking_offered && closing_menu_item("Link Google account", in.enabled))
        link = true;
    if (closing_menu_item("Server & Sign-In…", in.enabled))
        in.commands->push_back(collaboration_command::OpenLoginWindow{
            collaboration_command::ServerChoice::KeepSaved});
    if (closing_menu_item("Connection settings", in.enabled))
        in.commands->push_back(collaboration_command::OpenConnectionSettings{});
    menu_separator();
    if (closing_menu_item("Sign out", in.enabled))
        in.commands->push_back(collaboration_command::SignOut{});
    ImGui::PopID();
    return link;
}

void show_update_window_title_row(bool& open) {
    const float row_top = ImGui::GetCursorPosY();
    add_sized_label("Software updates", FontFamily::InterMedium, 16.0f, palette::kLightText);
    // Computed as the text width plus padding on both sides, so the button ends at the content
    // edge. A 34-point text with padding 6 gives 46, and a content edge at 400 puts the button at
    // 354.
    const float close_width =
        ImGui::CalcTextSize("Close").x + 2.0f * ImGui::GetStyle().FramePadding.x;
    ImGui::SameLine();
    ImGui::SetCursorPosX(ImGui::GetWindowContentRegionMax().x - close_width);
    // Restores the row's top, saved before the taller label was drawn, so both start at the same
    // height.
    ImGui::SetCursorPosY(row_top);
    if (themed_button("Close"))
        open = false;
}

}  // namespace morvel::ui
