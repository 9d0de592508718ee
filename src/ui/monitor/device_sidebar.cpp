/*
 * Draws the left rail's connect section and the device profile sidebar, and holds the rules for
 * what their controls may do. In each frame device_control_facts condenses the monitor and its
 * destination into flags; small predicates on these flags grey out controls and are asked again
 * before a port, a baud rate or a listed profile is applied. Those choices and a recalled command
 * are written straight into the monitor session, while connecting, disconnecting and managing
 * profiles are queued as actions for the caller. Whether a sidebar is open is stored per toolkit
 * context and monitor, shared by the toggle and the close button.
 */
#include "ui/monitor/device_sidebar.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <map>

#include "app/session/monitors/monitor_port_choice.hpp"
#include "platform/port_identity.hpp"
#include "support/baud_rate.hpp"
#include "ui/monitor/device_monitor_panel.hpp"
#include "ui/monitor/record_row_cells.hpp"
#include "ui/theme/fonts.hpp"
#include "ui/theme/palette.hpp"
#include "ui/theme/theme.hpp"
#include "ui/widgets/icons.hpp"
#include "ui/widgets/small_widgets.hpp"

namespace morvel::ui {

// The defaults of ConnectSectionLook are the roomy layout; a window exactly kCompactConnectHeight
// tall still gets it.
ConnectSectionLook connect_section_look(float window_height) {
    ConnectSectionLook look;
    if (window_height < kCompactConnectHeight) {
        look.compact = true;
        look.top_space = 6;
        look.heading_points = 22;
        look.heading_line = 22;
        look.after_heading = 2;
        look.after_destination = 2;
        look.button_height = 28;
        look.configuration_label = false;
    }
    return look;
}

// Connected and draining exclude each other: a drain counts once the connection is gone.
// holds_port is independent of both, so a monitor can be disconnected and still keep its port
// locked. A running auto-detect clears controls_enabled even when the destination accepts input.
DeviceControlFacts device_control_facts(const MonitorSession& monitor,
                                        const CommandDestination& destination,
                                        bool auto_detect_busy) {
    DeviceControlFacts facts;
    facts.local = monitor.source_kind == MonitorSourceKind::LocalSerial;
    facts.connected = monitor.connected;
    facts.draining = !monitor.connected && monitor.capture_drain.has_value();
    facts.holds_port = monitor.capture_port_name.has_value();
    facts.auto_detect_busy = auto_detect_busy;
    facts.controls_enabled = destination.accepts_input && !auto_detect_busy;
    facts.can_connect = destination.can_connect;
    return facts;
}

// A connected monitor keeps its button enabled even when can_connect is false, since the button
// then disconnects. Without that second condition a live connection could not be ended here.
ConnectButton connect_button(const DeviceControlFacts& facts) {
    ConnectButton button;
    button.text = facts.connected ? kDisconnectText : kConnectText;
    button.colour = facts.connected ? palette::kRed : palette::kLightText;
    button.enabled = facts.controls_enabled && (facts.can_connect || facts.connected);
    return button;
}

std::string connect_disabled_hover(const CommandDestination& destination) {
    if (destination.port_claim)
        return fmt_session_refusal(*destination.port_claim);
    return kConnectDisabledHover;
}

SessionAction connect_button_action(bool connected, std::uint64_t monitor_id) {
    if (connected)
        return session_action::Disconnect{monitor_id};
    return session_action::Connect{monitor_id};
}

std::string destination_hover_text(std::string_view text,
                                   const std::optional<std::string>& session_path) {
    std::string hover(text);
    if (session_path)
        hover += " · " + *session_path;
    return hover;
}

// The port may change just when no capture is using it: one that is connected, draining or still
// holding its port rules it out. Whether the destination accepts input is left out here and added
// by port_box_enabled.
bool port_choice_allowed(const DeviceControlFacts& facts) {
    return facts.local && !facts.connected && !facts.draining && !facts.holds_port &&
           !facts.auto_detect_busy;
}

bool port_box_enabled(const DeviceControlFacts& facts) {
    return port_choice_allowed(facts) && facts.controls_enabled;
}

// Looser than the port rule: a drain or a held port locks the port but not the baud rate.
bool baud_box_enabled(const DeviceControlFacts& facts) {
    return !facts.connected && facts.controls_enabled;
}

// Falls back in three steps: the detected label, the bare port name, the placeholder. A chosen
// port that is missing from the list therefore still shows by name.
std::string port_box_text(std::string_view port_name, const std::vector<DetectedPort>& ports) {
    for (const DetectedPort& port : ports) {
        if (port.port_name == port_name)
            return port.label;
    }
    if (!port_name.empty())
        return std::string(port_name);
    return kSelectPortText;
}

// Returns true when the port really changed. Picking the current port again, with ASCII case
// ignored, returns false and keeps the applied profile: with "com3" set, choosing "COM3" changes
// nothing. A real change drops the profile key, because the profile was applied for the former
// port.
bool apply_port_choice(MonitorSession& monitor, const DeviceControlFacts& facts,
                       const DetectedPort& chosen) {
    if (!port_choice_allowed(facts))
        return false;
    if (platform::equal_ignoring_ascii_case(chosen.port_name, monitor.port_name))
        return false;
    set_monitor_port_name(monitor, chosen.port_name);
    monitor.detected_device_key.reset();
    return true;
}

// Null means either that no profile is applied or that its id is no longer in the list. The
// pointer refers into `profiles` and is valid until that vector changes.
const DeviceProfile* applied_profile(const std::vector<DeviceProfile>& profiles,
                                     const std::optional<std::string>& profile_id) {
    if (!profile_id)
        return nullptr;
    for (const DeviceProfile& profile : profiles) {
        if (profile.id == *profile_id)
            return &profile;
    }
    return nullptr;
}

std::string profile_box_text(const std::vector<DeviceProfile>& profiles,
                             const std::optional<std::string>& profile_id) {
    const DeviceProfile* profile = applied_profile(profiles, profile_id);
    return profile != nullptr ? profile->name : std::string(kSelectProfileText);
}

// While the port is locked, a profile can still be picked if its port is the one the capture
// holds, since that leaves the port in place. With a local capture on COM3 and no auto-detect
// running, a profile for "com3" is enabled and one for COM4 is not. capture_port_name is tested
// before it is dereferenced, so the order of the conditions matters.
bool profile_entry_enabled(const MonitorSession& monitor, const DeviceControlFacts& facts,
                           const DeviceProfile& profile) {
    if (port_choice_allowed(facts))
        return true;
    return facts.local && !facts.auto_detect_busy && monitor.capture_port_name &&
           platform::equal_ignoring_ascii_case(profile.port, *monitor.capture_port_name);
}

std::string profile_summary(const DeviceProfile& profile) {
    return profile.device_type + " · " + profile.port;
}

std::string command_count_hover(std::size_t count) {
    return std::to_string(count) + " commands in the device library";
}

std::string recall_hover(std::string_view command) {
    return std::string(command) + "\nRecall into the command editor";
}

// --- The sidebar open flags -------------------------------------------------------------

namespace {

// The flags live as long as the toolkit context that holds them.
std::map<ImGuiContext*, ImGuiStorage>& sidebar_flags() {
    // Map nodes keep their address when other contexts are added, so the reference that
    // context_flags returns stays good until its own entry is erased.
    static std::map<ImGuiContext*, ImGuiStorage> flags;
    return flags;
}

// The first call in a context creates its storage and registers a hook that erases it when the
// context shuts down. Without the hook the entry would outlive its context, and a later context at
// the same address would inherit its open flags. Needs a current context.
ImGuiStorage& context_flags() {
    ImGuiContext* context = ImGui::GetCurrentContext();
    auto& all = sidebar_flags();
    auto found = all.find(context);
    if (found == all.end()) {
        found = all.try_emplace(context).first;
        ImGuiContextHook hook;
        hook.Type = ImGuiContextHookType_Shutdown;
        // The hook takes a plain function pointer, so the lambda captures nothing and gets the
        // ending context as its argument.
        hook.Callback = [](ImGuiContext* ended, ImGuiContextHook*) {
            sidebar_flags().erase(ended);
        };
        // The toolkit copies the hook, so the local may go out of scope.
        ImGui::AddContextHook(context, &hook);
    }
    return found->second;
}

// Hashes the whole 64-bit id, seeded with a fixed name. Unlike an id from the toolkit's id stack,
// the key doesn't depend on the current window, so the toggle and the sidebar reach the same flag
// from different windows.
ImGuiID sidebar_key(std::uint64_t monitor_id) {
    return ImHashData(&monitor_id, sizeof monitor_id, ImHashStr("device_sidebar_open"));
}

}  // namespace

// A monitor whose flag was not yet set counts as closed.
bool device_sidebar_open(std::uint64_t monitor_id) {
    return context_flags().GetBool(sidebar_key(monitor_id), false);
}

void set_device_sidebar_open(std::uint64_t monitor_id, bool open) {
    context_flags().SetBool(sidebar_key(monitor_id), open);
}

DeviceToggleLook device_toggle_look(bool open) {
    if (!open)
        return {palette::kSecondaryText, false, 0, 0};
    // The accent colours are written premultiplied, with no channel above its alpha, and converted
    // because the toolkit blends straight alpha.
    return {palette::kAccent, true, straight_alpha_from_premultiplied(12, 32, 27, 41),
            straight_alpha_from_premultiplied(40, 108, 94, 140)};
}

void show_device_sidebar_toggle(std::uint64_t monitor_id, float height) {
    // Read once, before the button: a click changes the stored flag, but this frame's look stays
    // that of the state the operator clicked on.
    const bool open = device_sidebar_open(monitor_id);
    const DeviceToggleLook look = device_toggle_look(open);
    ImGui::PushID("##device_toggle");
    ImGui::PushStyleVar(ImGuiStyleVar_FrameRounding, 4.0f);
    ImGui::PushStyleColor(ImGuiCol_Text, look.text);
    // Pushes and pops must balance: 1 colour and 1 style variable when closed, 3 colours and 2
    // variables when open.
    int colours = 1;
    if (look.accent_frame) {
        ImGui::PushStyleVar(ImGuiStyleVar_FrameBorderSize, 1.0f);
        ImGui::PushStyleColor(ImGuiCol_Button, look.fill);
        ImGui::PushStyleColor(ImGuiCol_Border, look.border);
        colours += 2;
    }
    // A width of 0 fits the button to its label.
    const bool clicked = ImGui::Button(kDeviceToggleText, ImVec2(0.0f, height));
    ImGui::PopStyleColor(colours);
    ImGui::PopStyleVar(look.accent_frame ? 2 : 1);
    if (ImGui::IsItemHovered())
        ImGui::SetTooltip("%s", kDeviceToggleHover);
    if (clicked)
        set_device_sidebar_open(monitor_id, !open);
    ImGui::PopID();
}

// --- Drawing ------------------------------------------------------------------------------

namespace {

// The toolkit's item spacing comes on top, so the visible gap is larger than `points`.
void space(float points) {
    ImGui::Dummy(ImVec2(0.0f, points));
}

// Folds the id to the int that PushID takes. Ids below 2^32 keep their bits (7 stays 7), while
// 2^32 + 7 becomes 6, as the upper half is mixed in.
int id_of(std::uint64_t monitor_id) {
    return static_cast<int>(monitor_id ^ (monitor_id >> 32));
}

// Text with extra room after every character, on a line of `line` points.
void spaced_text(ImFont* font, float points, float spacing, ImU32 colour, std::string_view text,
                 float line) {
    ImDrawList* draw = ImGui::GetWindowDrawList();
    ImVec2 pos = ImGui::GetCursorScreenPos();
    // Centres the text in its line: 12-point text on a 14-point line starts 1 point down.
    const float y = pos.y + (line - points) / 2.0f;
    float x = pos.x;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t next = at + 1;
        // Bytes of the form 10xxxxxx continue a UTF-8 character, so they are taken along with its
        // first byte. A two-byte character such as "·" is drawn in one piece and gets its extra
        // room once.
        while (next < text.size() && (static_cast<unsigned char>(text[next]) & 0xC0) == 0x80)
            ++next;
        draw->AddText(font, points, ImVec2(x, y), colour, text.data() + at, text.data() + next);
        x += font->CalcTextSizeA(points, FLT_MAX, 0.0f, text.data() + at, text.data() + next).x +
             spacing;
        at = next;
    }
    // Drawing through the draw list doesn't move the cursor, so the dummy reserves the space. Its
    // width includes the room after the last character.
    ImGui::Dummy(ImVec2(x - pos.x, line));
}

// One line of text cut with "…" to the available width; hovering shows `hover`.
void one_line(ImFont* font, float points, ImU32 colour, std::string_view text,
              std::string_view hover) {
    const float width = ImGui::GetContentRegionAvail().x;
    // Measured at `points`, the size the font scale below brings the text to; the two must agree
    // or the cut would miss the edge.
    const std::string shown = elide_to_width(font, points, text, width);
    ImGui::PushFont(font);
    ImGui::PushStyleColor(ImGuiCol_Text, colour);
    // Scales the chosen font to the wanted size: an 11-point font shown at 10 points gets a factor
    // of about 0.91. The scale belongs to the whole window, so it is set back to 1 right after the
    // text.
    ImGui::SetWindowFontScale(points / font->FontSize);
    ImGui::TextUnformatted(shown.c_str());
    ImGui::SetWindowFontScale(1.0f);
    ImGui::PopStyleColor();
    ImGui::PopFont();
    // The text is still the last item here, since the pops add none. `hover` need not end in a
    // zero byte, so it is printed with an explicit length.
    if (ImGui::IsItemHovered() && !hover.empty())
        ImGui::SetTooltip("%.*s", static_cast<int>(hover.size()), hover.data());
}

void field_label(const char* text) {
    ImFont* font = find_font(FontFamily::InterMedium, 12.0f);
    ImGui::PushFont(font);
    ImGui::PushStyleColor(ImGuiCol_Text, palette::kLightText);
    ImGui::TextUnformatted(text);
    ImGui::PopStyleColor();
    ImGui::PopFont();
}

// A combo box as wide as the area and at least 34 points tall.
bool tall_combo(const char* id, const std::string& preview) {
    ImGui::SetNextItemWidth(ImGui::GetContentRegionAvail().x);
    // The box's text is the body text (14 points), the window's default font.
    const float pad_y =
        std::max(ImGui::GetStyle().FramePadding.y, (34.0f - ImGui::GetFontSize()) / 2.0f);
    // With 14-point text the padding is (34 - 14) / 2 = 10, which gives 14 + 2 * 10 = 34 points. A
    // style with larger padding wins and makes the box taller.
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding,
                        ImVec2(ImGui::GetStyle().FramePadding.x, pad_y));
    const bool open = themed_begin_combo(id, preview.c_str());
    // The list itself keeps the usual padding.
    ImGui::PopStyleVar();
    return open;
}

// One entry of the port list: the whole label, wrapped at the list's width (long device paths
// break inside a word), on a row as tall as its lines.
bool wrapped_port_entry(const std::string& label, bool selected) {
    // A wrap width of 0 or less would turn wrapping off, so at least 1 point is kept.
    const float width = std::max(ImGui::GetContentRegionAvail().x, 1.0f);
    const ImVec2 size = ImGui::CalcTextSize(label.c_str(), nullptr, false, width);
    // Position and colour are taken first, because the selectable moves the cursor and the push
    // below makes the text colour transparent.
    const ImVec2 pos = ImGui::GetCursorScreenPos();
    const ImU32 colour = ImGui::GetColorU32(ImGuiCol_Text);
    // The row keeps the label as its id; its own one-line text is not drawn.
    ImGui::PushStyleColor(ImGuiCol_Text, IM_COL32(0, 0, 0, 0));
    const bool chosen = ImGui::Selectable(label.c_str(), selected, 0, ImVec2(width, size.y));
    ImGui::PopStyleColor();
    // Drawn after the selectable so that the label lies over its highlight. It uses the same wrap
    // width as the measurement above, so the lines fill the row's height exactly.
    ImGui::GetWindowDrawList()->AddText(ImGui::GetFont(), ImGui::GetFontSize(), pos, colour,
                                        label.c_str(), nullptr, width);
    return chosen;
}

void port_box(const ConnectSectionInputs& in, const DeviceControlFacts& facts) {
    MonitorSession& monitor = *in.monitor;
    // Stands in for a null port list, which is treated like an empty one; being static, it
    // outlives the reference below.
    static const std::vector<DetectedPort> no_ports;
    const std::vector<DetectedPort>& ports = in.ports != nullptr ? *in.ports : no_ports;
    const std::string full = port_box_text(monitor.port_name, ports);
    ImFont* font = ImGui::GetFont();
    const float text_room = ImGui::GetContentRegionAvail().x - ImGui::GetFrameHeight() -
                            2.0f * ImGui::GetStyle().FramePadding.x;
    const std::string shown = elide_to_width(font, font->FontSize, full, text_room);
    ImGui::BeginDisabled(!port_box_enabled(facts));
    // The list is as wide as the box; its labels wrap instead of widening it.
    const float box_width = ImGui::GetContentRegionAvail().x;
    const ImGuiStyle& style = ImGui::GetStyle();
    // Room for eight lines of text with the gaps between them and the padding: 14-point text,
    // spacing 4 and padding 8 give 8 * 18 - 4 + 16 = 156 points. Labels that wrap use several
    // lines, so fewer entries fit before the list scrolls.
    const float list_height = 8.0f * (ImGui::GetFontSize() + style.ItemSpacing.y) -
                              style.ItemSpacing.y + 2.0f * style.WindowPadding.y;
    ImGui::SetNextWindowSizeConstraints(ImVec2(box_width, 0.0f), ImVec2(box_width, list_height));
    const bool open = tall_combo("##port", shown);
    // The full text appears just when the box cuts it and a port is set, and not over an open
    // popup. Hovering counts on a disabled box too, because the name is still of interest while a
    // connection locks it. This must directly follow the combo, which is the item being tested.
    if (!open && shown != full && !monitor.port_name.empty() &&
        ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled) &&
        !ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId))
        ImGui::SetTooltip("%s", full.c_str());
    if (open) {
        if (ports.empty()) {
            ImGui::TextUnformatted(kNoPortsText);
        } else {
            for (std::size_t i = 0; i < ports.size(); ++i) {
                // Two ports may carry the same label; the index keeps their ids apart.
                ImGui::PushID(static_cast<int>(i));
                const bool selected = ports[i].port_name == monitor.port_name;
                // apply_port_choice checks the rules itself, so its result can be ignored: a
                // refused choice leaves the monitor as it was.
                if (wrapped_port_entry(ports[i].label, selected))
                    apply_port_choice(monitor, facts, ports[i]);
                ImGui::PopID();
            }
        }
        ImGui::EndCombo();
    }
    ImGui::EndDisabled();
}

void baud_box(MonitorSession& monitor, const DeviceControlFacts& facts) {
    ImGui::BeginDisabled(!baud_box_enabled(facts));
    // The box shows the current rate even if it isn't among the supported ones; no entry is then
    // marked as selected.
    if (tall_combo("##baud", std::to_string(monitor.line.baud_rate))) {
        for (std::uint32_t rate : kSupportedBaudRates) {
            const std::string text = std::to_string(rate);
            if (ImGui::Selectable(text.c_str(), rate == monitor.line.baud_rate) &&
                baud_box_enabled(facts))
                monitor.line.baud_rate = rate;
        }
        ImGui::EndCombo();
    }
    ImGui::EndDisabled();
}

}  // namespace

void show_connect_device_section(const ConnectSectionInputs& in, ImVec2 size) {
    MonitorSession& monitor = *in.monitor;
    const CommandDestination& destination = *in.destination;
    // Computed once, so the button and both boxes judge by the same state in this frame.
    const DeviceControlFacts facts =
        device_control_facts(monitor, destination, in.auto_detect_busy);
    const ConnectSectionLook look = connect_section_look(in.window_height);

    // Separates the toolkit state of the widgets by monitor, so switching monitors doesn't carry
    // over an open list or scroll position.
    ImGui::PushID(id_of(monitor.id));
    // For a child window 0 means the remaining space and a negative size a margin from the edge,
    // so a collapsed area is raised to 1 point.
    size.x = std::max(size.x, 1.0f);
    size.y = std::max(size.y, 1.0f);
    // The result is ignored on purpose: EndChild is due whatever BeginChild returns.
    ImGui::BeginChild("##connect_section", size, false);

    space(look.top_space);
    spaced_text(find_font(FontFamily::InterMedium, look.heading_points), look.heading_points, 0.45f,
                palette::rgb(255, 255, 255), "Morvel", look.heading_line);
    space(look.after_heading);

    one_line(find_font(FontFamily::Proportional, 11.0f), 10.0f, palette::kDimText, destination.text,
             destination_hover_text(destination.text, monitor.source_label));
    space(look.after_destination);

    const ConnectButton button = connect_button(facts);
    ImGui::BeginDisabled(!button.enabled);
    ImGui::PushFont(find_font(TextStyle::Button));
    ImGui::PushStyleColor(ImGuiCol_Text, button.colour);
    ImGui::PushStyleColor(ImGuiCol_Button, palette::rgb(42, 42, 42));
    ImGui::PushStyleColor(ImGuiCol_Border, palette::kStroke);
    ImGui::PushStyleVar(ImGuiStyleVar_FrameBorderSize, 1.0f);
    // A width of -FLT_MIN stretches the button to the right edge.
    const bool clicked = ImGui::Button(button.text, ImVec2(-FLT_MIN, look.button_height));
    ImGui::PopStyleVar();
    ImGui::PopStyleColor(3);
    ImGui::PopFont();
    ImGui::EndDisabled();
    // A disabled button reports no hover by default; the flag lets the tooltip explain why
    // connecting is unavailable.
    if (!button.enabled && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
        ImGui::SetTooltip("%s", connect_disabled_hover(destination).c_str());
    // Label and action both follow monitor.connected within one frame, so the queued action
    // matches the word that was clicked.
    if (clicked && button.enabled)
        in.actions->push_back(connect_button_action(monitor.connected, destination.monitor_id));

    // The full layout spends 28 + 14 + 12 = 54 points here and the compact one 6, apart from item
    // spacing.
    if (look.configuration_label) {
        space(28.0f);
        spaced_text(find_font(FontFamily::Proportional, 12.0f), 12.0f, 0.7f, palette::kDimText,
                    "CONFIGURATION", 14.0f);
        space(12.0f);
    } else {
        space(6.0f);
    }

    field_label("Port");
    port_box(in, facts);
    space(14.0f);
    field_label("Baud Rate");
    baud_box(monitor, facts);

    show_device_monitor_panel(monitor, destination, *in.actions, in.notices_drawn);

    ImGui::EndChild();
    ImGui::PopID();
}

// --- The device sidebar ---------------------------------------------------------------------

namespace {

void profile_box(const DeviceSidebarInputs& in, const DeviceControlFacts& facts) {
    MonitorSession& monitor = *in.monitor;
    const std::vector<DeviceProfile>& profiles = *in.profiles;
    const std::string preview = profile_box_text(profiles, monitor.detected_device_key);
    ImGui::SetNextItemWidth(ImGui::GetContentRegionAvail().x);
    // An empty profile list disables the whole box, including the entry that clears the profile.
    ImGui::BeginDisabled(profiles.empty() || !facts.controls_enabled);
    if (themed_begin_combo("##profile", preview.c_str())) {
        // Clears the profile but leaves the port alone, so a locked port doesn't matter here.
        if (ImGui::Selectable(kNoProfileText, !monitor.detected_device_key))
            monitor.detected_device_key.reset();
        const float width = ImGui::GetContentRegionAvail().x;
        ImFont* font = ImGui::GetFont();
        for (std::size_t i = 0; i < profiles.size(); ++i) {
            const DeviceProfile& profile = profiles[i];
            // Names may be equal, or become equal once shortened; the index keeps the rows apart.
            ImGui::PushID(static_cast<int>(i));
            const bool enabled = profile_entry_enabled(monitor, facts, profile);
            const bool selected =
                monitor.detected_device_key && *monitor.detected_device_key == profile.id;
            const std::string shown = elide_to_width(font, font->FontSize, profile.name, width);
            // Disables single rows inside the open list, so profiles for another port stay visible
            // with a tooltip giving the reason.
            ImGui::BeginDisabled(!enabled);
            const bool chosen = ImGui::Selectable(shown.c_str(), selected);
            ImGui::EndDisabled();
            if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) {
                if (enabled)
                    ImGui::SetTooltip("%s", profile_summary(profile).c_str());
                else
                    ImGui::SetTooltip("%s", kProfileLockedHover);
            }
            if (chosen && profile_entry_enabled(monitor, facts, profile))
                select_detected_port(
                    monitor, DetectedPortChoice{profile.id, profile.device_type, profile.port});
            ImGui::PopID();
        }
        ImGui::EndCombo();
    }
    ImGui::EndDisabled();
}

void manage_profiles(const DeviceSidebarInputs& in, bool enabled) {
    ImGui::BeginDisabled(!enabled);
    if (draw_manage_profiles_button() && enabled)
        in.actions->push_back(session_action::ManageDeviceProfiles{});
    ImGui::EndDisabled();
}

void command_list(const DeviceSidebarInputs& in, const DeviceProfile& profile, bool enabled) {
    MonitorSession& monitor = *in.monitor;
    // With the profile's id in its name, the list keeps a separate scroll position for each
    // profile.
    const std::string list_id = "##commands_" + profile.id;
    ImGui::BeginChild(list_id.c_str(), ImVec2(0.0f, 0.0f), false);
    // Must match the 30-point button drawn below plus the spacing after it. The clipper computes
    // from this height which rows are in view, so a mismatch would shift the rows and the scroll
    // range.
    const float row = 30.0f + ImGui::GetStyle().ItemSpacing.y;
    ImGuiListClipper clipper;
    clipper.Begin(static_cast<int>(profile.commands.size()), row);
    ImGui::PushFont(find_font(TextStyle::Button));
    // Each step yields a range of rows to draw, so a long command list costs little more than its
    // visible part.
    while (clipper.Step()) {
        for (int i = clipper.DisplayStart; i < clipper.DisplayEnd; ++i) {
            const DeviceCommand& command = profile.commands[static_cast<std::size_t>(i)];
            ImGui::PushID(i);
            ImGui::BeginDisabled(!enabled);
            const bool clicked = themed_button(command.name.c_str(),
                                               ImVec2(ImGui::GetContentRegionAvail().x, 30.0f));
            ImGui::EndDisabled();
            if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
                ImGui::SetTooltip("%s", recall_hover(command.command).c_str());
            // Replaces whatever stands in the command editor; nothing is sent from here.
            if (clicked && enabled)
                monitor.command_input = command.command;
            ImGui::PopID();
        }
    }
    ImGui::PopFont();
    ImGui::EndChild();
}

}  // namespace

void show_device_sidebar(const DeviceSidebarInputs& in) {
    MonitorSession& monitor = *in.monitor;
    const DeviceControlFacts facts =
        device_control_facts(monitor, *in.destination, in.auto_detect_busy);
    ImGui::PushID(id_of(monitor.id));

    // Header: the title and the close button at the right edge.
    const float header_top = ImGui::GetCursorPosY();
    ImGui::PushFont(find_font(FontFamily::InterBold, 16.0f));
    ImGui::PushStyleColor(ImGuiCol_Text, palette::kLightText);
    ImGui::SetCursorPosY(header_top + (23.0f - ImGui::GetFontSize()) / 2.0f);
    ImGui::TextUnformatted("Device profile");
    ImGui::PopStyleColor();
    ImGui::PopFont();
    ImGui::SameLine();
    // The cursor plus the remaining width is the right edge; minus 23, the button's width, the
    // button ends exactly there.
    ImGui::SetCursorPos(
        ImVec2(ImGui::GetCursorPosX() + ImGui::GetContentRegionAvail().x - 23.0f, header_top));
    // Clears the flag the toggle reads; the rest of the sidebar is still drawn in this frame.
    if (icon_button(IconKind::Close, "Close device sidebar", 23.0f, 23.0f, false).clicked)
        set_device_sidebar_open(monitor.id, false);
    space(8.0f);

    profile_box(in, facts);

    // Looked up after the profile box, so a profile picked in this frame shows its summary and
    // commands at once.
    const DeviceProfile* profile = applied_profile(*in.profiles, monitor.detected_device_key);
    if (profile == nullptr) {
        manage_profiles(in, facts.controls_enabled);
        // This early return needs its own PopID to balance the push at the top.
        ImGui::PopID();
        return;
    }
    const std::string summary = profile_summary(*profile);
    one_line(find_font(FontFamily::Proportional, 12.0f), 12.0f, palette::kSecondaryText, summary,
             summary);
    space(2.0f);
    // Narrows the gap below the separator to 6 points and keeps the horizontal spacing; the pop
    // restores the style for the commands.
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(ImGui::GetStyle().ItemSpacing.x, 6.0f));
    ImGui::Separator();
    ImGui::PopStyleVar();

    ImGui::PushFont(find_font(FontFamily::InterMedium, 13.0f));
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted("AT commands");
    ImGui::PopFont();
    if (ImGui::IsItemHovered())
        ImGui::SetTooltip("%s", command_count_hover(profile->commands.size()).c_str());
    ImGui::SameLine();
    manage_profiles(in, facts.controls_enabled);

    if (profile->commands.empty()) {
        ImGui::PushStyleColor(ImGuiCol_Text, palette::kDimText);
        ImGui::TextUnformatted(kNoCommandsText);
        ImGui::PopStyleColor();
    } else {
        // Comes last because the list's child window takes all the space that is left.
        command_list(in, *profile, facts.controls_enabled);
    }
    ImGui::PopID();
}

}  // namespace morvel::ui
