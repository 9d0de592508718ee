/*
 * Draws the body of the preferences tabs with widgets that read and write the settings draft
 * directly. show_settings_tab_body is the entry: it picks the tab and wraps each block in
 * section(), which sets the card's spacing around a body callback. Inside a card, grid() gives
 * fields cells of equal width, and combo() runs its options callback while the popup is open. Work
 * that belongs to the page, such as opening a folder dialog, is noted in a flag or an outcome
 * while drawing and leaves through the output once the sections are done.
 */
#include "ui/settings/general_sections.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <functional>

#include "ui/settings/device_profiles_card.hpp"
#include "ui/settings/settings_form_rows.hpp"
#include "ui/settings/settings_layout.hpp"
#include "ui/theme/fonts.hpp"
#include "ui/theme/palette.hpp"
#include "ui/theme/theme.hpp"
#include "ui/widgets/small_widgets.hpp"

namespace morvel::ui {

namespace {

using platform::DataBits;
using platform::FlowControl;
using platform::Parity;
using platform::StopBits;

// Each table pairs a value with its label and serves twice: for the text of the closed box and for
// the popup, whose rows follow the table's order.
constexpr Choice<StartupView> kStartupChoices[] = {{StartupView::Monitor, "Monitor"},
                                                   {StartupView::Projects, "Projects"}};
constexpr Choice<TimestampFormat> kTimestampChoices[] = {
    {TimestampFormat::LocalTimeMillis, "Local time · HH:mm:ss.SSS"},
    {TimestampFormat::UtcDateTime, "UTC date and time · milliseconds"}};
constexpr Choice<Parity> kParityChoices[] = {
    {Parity::None, "None"}, {Parity::Odd, "Odd"}, {Parity::Even, "Even"}};
constexpr Choice<DataBits> kDataBitsChoices[] = {{DataBits::Five, "5 bits"},
                                                 {DataBits::Six, "6 bits"},
                                                 {DataBits::Seven, "7 bits"},
                                                 {DataBits::Eight, "8 bits"}};
constexpr Choice<StopBits> kStopBitsChoices[] = {{StopBits::One, "1 stop bit"},
                                                 {StopBits::Two, "2 stop bits"}};
constexpr Choice<FlowControl> kFlowChoices[] = {{FlowControl::None, "None"},
                                                {FlowControl::Software, "Software (XON/XOFF)"},
                                                {FlowControl::Hardware, "Hardware (RTS/CTS)"}};
constexpr Choice<CommandEnding> kEndingChoices[] = {{CommandEnding::CrLf, "CRLF"},
                                                    {CommandEnding::Lf, "LF"},
                                                    {CommandEnding::Cr, "CR"},
                                                    {CommandEnding::None, "None"}};
constexpr Choice<LogEncoding> kEncodingChoices[] = {{LogEncoding::Utf8Text, "UTF-8 text"},
                                                    {LogEncoding::RawHexDump, "Raw hex dump"}};

// The height wanted for a framed control; section() derives the vertical frame padding from it.
constexpr float kControlHeight = 34.0f;

void small_note(const char* text) {
    ImGui::PushFont(find_font(FontFamily::Proportional, 12.0f));
    ImGui::PushStyleColor(ImGuiCol_Text, palette::kSecondaryText);
    // Position 0 wraps at the right edge of the content region, so the note follows the width of
    // the cell it is drawn in.
    ImGui::PushTextWrapPos(0.0f);
    ImGui::TextUnformatted(text);
    ImGui::PopTextWrapPos();
    ImGui::PopStyleColor();
    ImGui::PopFont();
}

// One selectable row per value; a click on another value stores it.
template <class T>
void option_row(const char* label, T value, T& current) {
    const bool selected = value == current;
    if (ImGui::Selectable(label, selected) && !selected)
        current = value;
}

template <class T>
void show_choice_options(std::span<const Choice<T>> choices, T& current) {
    // The labels double as ImGui ids, so the labels within one table must differ.
    for (const Choice<T>& c : choices)
        option_row(c.label, c.value, current);
}


void show_baud_rate_options(std::uint32_t& current) {
    // The temporary string lives until option_row has returned, which is as long as its character
    // pointer is needed.
    for (const std::uint32_t rate : kOfferedBaudRates)
        option_row(std::to_string(rate).c_str(), rate, current);
}

void show_scale_options(std::uint16_t& current) {
    for (const std::uint16_t scale : kOfferedScales)
        option_row(scale_text(scale).c_str(), scale, current);
}

// The custom field works on the same number as the presets, so a custom size that equals a preset
// also marks that preset's row as selected.
void show_log_file_size_value(std::uint64_t& megabytes) {
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted("Custom");
    ImGui::SameLine();
    set_megabytes_suffix("##log_size_custom", megabytes, 120.0f);
}

void show_log_size_options(std::uint64_t& current) {
    for (const std::uint64_t size : kLogSizePresets)
        option_row((std::to_string(size) + " MB").c_str(), size, current);
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(ImGui::GetStyle().ItemSpacing.x, 6.0f));
    ImGui::Separator();
    ImGui::PopStyleVar();
    show_log_file_size_value(current);
}

// A combo box as wide as `width` whose popup draws `options`.
bool combo(const char* id, const std::string& closed_text, float width,
           const std::function<void()>& options, ImGuiComboFlags flags = 0) {
    // Returns whether the popup is open, not whether a value changed; the options callback writes
    // its choice itself. EndCombo may be called only after a successful begin, hence the early
    // return.
    ImGui::SetNextItemWidth(width);
    if (!themed_begin_combo(id, closed_text.c_str(), flags))
        return false;
    options();
    ImGui::EndCombo();
    return true;
}

// A captioned combo box over a fixed table, its id derived from ("configuration", caption).
template <class T>
void choice_field(const char* caption, std::span<const Choice<T>> choices, T& value) {
    settings_field_caption(caption);
    ImGui::PushID("configuration");
    // The ## prefix keeps the caption out of the drawn label while it still feeds the id, as the
    // caption is already drawn above the box.
    const std::string id = std::string("##") + caption;
    combo(id.c_str(), choice_label(choices, value), ImGui::GetContentRegionAvail().x,
          [&] { show_choice_options(choices, value); });
    ImGui::PopID();
}

// Items laid out in `columns` equal columns, row by row, 18 points apart across and 10 down.
// Each cell is an area of its own, so its content measures the column's width.
void grid(const char* id, std::size_t columns, std::size_t count,
          const std::function<void(std::size_t)>& cell) {
    ImGui::PushID(id);
    const float spacing = 18.0f;
    // Columns must be at least 1, since it divides the width and is also the step of the row loop.
    // With 636 points and 3 columns, (636 - 36) / 3 gives 200, and the cells start at offsets 0,
    // 218 and 436.
    const float width = (ImGui::GetContentRegionAvail().x - spacing * static_cast<float>(columns - 1)) /
                        static_cast<float>(columns);
    const float start_x = ImGui::GetCursorPosX();
    for (std::size_t first = 0; first < count; first += columns) {
        const float row_y = ImGui::GetCursorPosY();
        float next_y = row_y;
        for (std::size_t i = first; i < std::min(count, first + columns); ++i) {
            // Drawing a cell leaves the cursor below it, so each cell is placed from the row's
            // saved top. The last row may be shorter, which is why the loop also stops at count.
            ImGui::SetCursorPos(ImVec2(start_x + static_cast<float>(i - first) * (width + spacing), row_y));
            ImGui::PushID(static_cast<int>(i));
            // A very narrow region can make the width negative: 10 points in 2 columns give (10 -
            // 18) / 2 = -4. The floor of 1 keeps the area's size valid.
            framed_area("##cell", FrameLook{}, [&] { cell(i); }, std::max(width, 1.0f));
            ImGui::PopID();
            // The tallest cell decides where the next row begins. The cursor already includes the
            // item spacing after the cell, and that is where the 10 points between rows come from
            // in a card.
            next_y = std::max(next_y, ImGui::GetCursorPosY());
        }
        // Returns to the left edge, both for the next row and for whatever follows the grid.
        ImGui::SetCursorPos(ImVec2(start_x, next_y));
    }
    ImGui::PopID();
}

// The switch row of the Device Auto-Detect tile.
void auto_detect_switch(bool& enabled) {
    const float width = ImGui::GetContentRegionAvail().x;
    // Draw lists work in screen coordinates, and the position has to be read before the button
    // moves the cursor.
    const ImVec2 pos = ImGui::GetCursorScreenPos();
    // The invisible button covers the whole row, so the caption can be clicked as well as the
    // pill. The toggle comes before the drawing, and the new state shows in the same frame.
    if (ImGui::InvisibleButton("Device Auto-Detect", ImVec2(std::max(width, 1.0f), 26.0f)))
        enabled = !enabled;
    // Focus counts as hovering so that keyboard users also see the outline.
    const bool hovered = ImGui::IsItemHovered() || ImGui::IsItemFocused();
    ImDrawList* draw = ImGui::GetWindowDrawList();
    ImFont* font = find_font(FontFamily::InterMedium, 14.0f);
    const float centre_y = pos.y + 13.0f;
    draw->AddText(font, font->FontSize, ImVec2(pos.x, centre_y - font->FontSize / 2.0f),
                  palette::kLightText, "Device Auto-Detect");
    // The pill is 34 by 20 points, and its radius of 10 is half the height, which makes the ends
    // round. In a row 300 wide it spans 266 to 300, with the knob centred at 290 when on and at
    // 276 when off.
    const ImVec2 pill_min(pos.x + width - 34.0f, centre_y - 10.0f);
    const ImVec2 pill_max(pos.x + width, centre_y + 10.0f);
    draw->AddRectFilled(pill_min, pill_max, enabled ? palette::kAccent : palette::kHoverFill, 10.0f);
    const float knob_x = enabled ? pill_max.x - 10.0f : pill_min.x + 10.0f;
    draw->AddCircleFilled(ImVec2(knob_x, centre_y), 6.0f,
                          enabled ? palette::rgb(18, 18, 18) : palette::kSecondaryText);
    if (hovered) {
        // The outline lies one point outside the pill, so its radius grows from 10 to 11 to stay
        // parallel.
        draw->AddRect(ImVec2(pill_min.x - 1.0f, pill_min.y - 1.0f),
                      ImVec2(pill_max.x + 1.0f, pill_max.y + 1.0f), palette::kSecondaryText,
                      11.0f, 0, 1.0f);
    }
}

void show_usb_device_chooser(AutoDetectPreferences& auto_detect,
                             const std::vector<UsbDeviceChoice>& adapters) {
    const float width = usb_device_chooser_width(ImGui::GetContentRegionAvail().x);
    // Without adapters there is nothing to choose, so the box cannot be opened. This disabling
    // nests inside the one for the whole tab.
    ImGui::BeginDisabled(adapters.empty());
    // The popup is at least as wide as the box but may grow for long labels, and it scrolls beyond
    // 200 points of height.
    ImGui::SetNextWindowSizeConstraints(ImVec2(width, 0.0f), ImVec2(FLT_MAX, 200.0f));
    combo("##usb_device_chooser", usb_chooser_text(auto_detect), width, [&] {
        for (const UsbDeviceChoice& adapter : adapters) {
            // The device's identity serves as the id instead of the index, so a row keeps its id
            // when adapters come and go while the popup is open.
            ImGui::PushID(usb_device_identity_text(adapter.device).c_str());
            // An empty optional equals no adapter, so no row is marked until a device has been
            // chosen.
            const bool selected = auto_detect.device == adapter.device;
            if (ImGui::Selectable("##usb_adapter", selected))
                auto_detect.device = adapter.device;
            // A nonzero offset counts from the start of the line, not from the previous item's
            // end, so the label lands on top of the full-width Selectable.
            ImGui::SameLine(ImGui::GetStyle().ItemInnerSpacing.x);
            truncated_text(adapter.label, ImGui::GetContentRegionAvail().x, palette::kLightText);
            ImGui::PopID();
        }
    }, ImGuiComboFlags_HeightLarge);
    if (!adapters.empty() && ImGui::IsItemHovered())
        ImGui::SetTooltip("Only USB adapters with a serial number and a unique identity appear.");
    ImGui::EndDisabled();
}

void device_auto_detect_tile(AutoDetectPreferences& auto_detect,
                             const std::vector<UsbDeviceChoice>& adapters) {
    auto_detect_switch(auto_detect.enabled);
    small_note("Automatically connect the selected USB adapter when detected, including one already attached.");
    if (!auto_detect_device_rows_shown(auto_detect))
        return;
    show_usb_device_chooser(auto_detect, adapters);
    // Tested after the chooser, which may have stored a device in this very frame.
    if (auto_detect.device) {
        const float width = ImGui::GetContentRegionAvail().x;
        truncated_text(usb_availability_text(*auto_detect.device, adapters), width,
                       palette::kSecondaryText, find_font(FontFamily::Proportional, 12.0f));
        // An absent adapter has no entry in the list and so no label to show; its stored identity
        // is what still tells the user which device is meant.
        if (!usb_device_available(*auto_detect.device, adapters)) {
            truncated_text(usb_device_identity_text(*auto_detect.device), width,
                           palette::kLightText, find_font(FontFamily::Monospace, 12.0f));
        }
        if (themed_button("Forget device")) {
            // Detection is switched off together with the device, since leaving it on would lead
            // straight to the notice that a device must be selected. Nothing further down reads
            // the device.
            auto_detect.device.reset();
            auto_detect.enabled = false;
        }
    } else {
        ImGui::PushFont(find_font(FontFamily::Proportional, 12.0f));
        // Reached just when detection is on without a device, because the rows are hidden when
        // neither is set.
        ImGui::TextColored(palette::to_vec4(palette::kAmber), "Select a device before saving.");
        ImGui::PopFont();
    }
    if (adapters.empty()) {
        small_note("Plug in a USB adapter with a unique serial number. Adapters with missing or duplicate identities are unavailable.");
    }
}

void row_limit_tile(std::uint64_t& limit) {
    settings_field_caption("Terminal buffer limit (lines)");
    const float rail = row_limit_rail_width(ImGui::GetContentRegionAvail().x);
    const std::uint64_t min = 1;
    const std::uint64_t max = kMaxPreviewRowLimit;
    ImGui::SetNextItemWidth(rail);
    // The empty format leaves the rail free of text, as the number is printed beside it.
    // AlwaysClamp also holds values typed into the slider within 1 and the maximum.
    ImGui::SliderScalar("##preview_row_limit", ImGuiDataType_U64, &limit, &min, &max, "",
                        ImGuiSliderFlags_Logarithmic | ImGuiSliderFlags_AlwaysClamp);
    // The rectangle belongs to the last item, so it is read before other items are added.
    const ImVec2 rail_min = ImGui::GetItemRectMin();
    const ImVec2 rail_max = ImGui::GetItemRectMax();
    if (ImGui::IsItemHovered())
        ImGui::SetTooltip("Maximum number of rows kept in a new monitor’s live preview.");
    // The rail up to the handle in the accent colour.
    const double t = std::log(static_cast<double>(std::max<std::uint64_t>(limit, 1))) /
                     std::log(static_cast<double>(max));
    // The logarithm follows the slider's own scale: a limit of 1 gives 0, the maximum gives 1, and
    // the square root of the maximum gives 0.5, half of the rail. Raising the limit to at least 1
    // beforehand avoids the logarithm of 0.
    const float fill_x = rail_min.x + static_cast<float>(t) * (rail_max.x - rail_min.x);
    ImGui::GetWindowDrawList()->AddRectFilled(
        ImVec2(rail_min.x, rail_max.y - 4.0f), ImVec2(fill_x, rail_max.y - 1.0f), palette::kAccent, 2.0f);
    ImGui::SameLine();
    ImGui::AlignTextToFramePadding();
    // The width of std::uint64_t's underlying type differs between platforms, so the cast makes
    // the argument match %llu.
    ImGui::Text("%llu", static_cast<unsigned long long>(limit));
    small_note("With a healthy journal, older rows roll out of the live preview.");
}

void show_general_settings_fields(std::size_t tile, SettingsDraft& draft,
                                  const std::vector<UsbDeviceChoice>& adapters) {
    // The tile numbers follow the grid's order, and the default stands for tile 3. A new tile
    // needs a case here and a higher count in show_general_settings_section.
    switch (tile) {
        case 0:
            device_auto_detect_tile(draft.auto_detect, adapters);
            break;
        case 1:
            settings_field_caption("Startup tab selection");
            ImGui::PushID("configuration");
            // The type is named because T cannot be deduced from a plain array through its
            // conversion to a span.
            combo("##Startup tab selection", choice_label<StartupView>(kStartupChoices, draft.startup_view),
                  ImGui::GetContentRegionAvail().x,
                  [&] { show_choice_options<StartupView>(kStartupChoices, draft.startup_view); });
            ImGui::PopID();
            break;
        case 2:
            row_limit_tile(draft.monitor_defaults.preview_row_limit);
            break;
        default:
            choice_field<TimestampFormat>("Timestamp format", kTimestampChoices,
                                          draft.monitor_defaults.timestamp_format);
            break;
    }
}

void show_interface_scale_row(std::uint16_t& scale) {
    ImGui::AlignTextToFramePadding();
    settings_field_caption("Interface scale");
    ImGui::SameLine();
    combo("##interface_scale", scale_text(scale), 120.0f,
          [&] { show_scale_options(scale); });
}

void show_default_log_directory_row(MonitorDefaults& defaults, bool& browse) {
    const float box = autosave_path_box_width(ImGui::GetContentRegionAvail().x);
    // An unset directory stands for the default one, which is shown in words because no path is
    // stored for it.
    const std::string path =
        defaults.auto_save_directory ? defaults.auto_save_directory->string() : "Default log directory";
    ImGui::BeginGroup();
    framed_area("##autosave_path_box",
                FrameLook{palette::kInactiveFill, 0, 5.0f, ImVec2(8.0f, 6.0f), 32.0f},
                [&] {
                    const float text = autosave_path_text_width(ImGui::GetContentRegionAvail().x + 16.0f);
                    truncated_text(path, text, palette::kLightText,
                                   find_font(FontFamily::Monospace, 12.0f));
                },
                std::max(box, 1.0f));
    ImGui::EndGroup();
    ImGui::SameLine(0.0f, 18.0f);
    // A click just raises the flag, which the tab body turns into a folder dialog request. The
    // flag is not lowered here, so it must start as false in each frame.
    if (themed_button("Browse…", ImVec2(80.0f, 32.0f)))
        browse = true;
}

void show_max_log_file_size_row(std::uint64_t& megabytes) {
    settings_field_caption("Maximum log file size");
    combo("##max_log_file_size", log_size_closed_text(megabytes),
          ImGui::GetContentRegionAvail().x, [&] { show_log_size_options(megabytes); });
    if (ImGui::IsItemHovered())
        ImGui::SetTooltip("Start a new file at this size.");
}

void show_log_encoding_row(LogEncoding& encoding) {
    choice_field<LogEncoding>("Log encoding", kEncodingChoices, encoding);
}

// The space, title, subtitle and card of one section.
void section(const char* title, const char* subtitle, const char* id,
             const std::function<void()>& body) {
    // ImGui adds the item spacing after this item, so it is taken off beforehand to make the total
    // gap the wanted one. The same holds below the subtitle, where a spacing of 4 leaves an item
    // of 4 and a gap of 8.
    ImGui::Dummy(ImVec2(0.0f, settings_card_title_space(ImGui::GetContentRegionAvail().x) -
                                  ImGui::GetStyle().ItemSpacing.y));
    styled_text(title, find_font(FontFamily::InterBold, 16.0f), palette::kLightText);
    styled_text(subtitle, find_font(FontFamily::Proportional, 13.0f), palette::kSecondaryText);
    ImGui::Dummy(ImVec2(0.0f, 8.0f - ImGui::GetStyle().ItemSpacing.y));
    const float margin = settings_tab_card_margin(ImGui::GetContentRegionAvail().x);
    framed_area(id, settings_tab_card_look(margin), [&] {
        // Pushed inside the area, so that the card's spacing affects its body and not the title
        // above.
        ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(18.0f, 10.0f));
        // Text plus padding above and below adds up to kControlHeight: a 14 point font gets (34 -
        // 14) / 2 = 10. A font taller than 34 points gets no padding instead of a negative one.
        ImGui::PushStyleVar(ImGuiStyleVar_FramePadding,
                            ImVec2(ImGui::GetStyle().FramePadding.x,
                                   std::max(0.0f, (kControlHeight - ImGui::GetFontSize()) / 2.0f)));
        body();
        ImGui::PopStyleVar(2);
    });
}

}  // namespace

const char* usb_chooser_text(const AutoDetectPreferences& auto_detect) {
    return auto_detect.device ? "Change USB device…" : "Choose USB device…";
}

// Compares the full identity, so another adapter does not count as the remembered one.
bool usb_device_available(const UsbDeviceId& remembered,
                          const std::vector<UsbDeviceChoice>& adapters) {
    return std::any_of(adapters.begin(), adapters.end(),
                       [&](const UsbDeviceChoice& a) { return a.device == remembered; });
}

std::string usb_availability_text(const UsbDeviceId& remembered,
                                  const std::vector<UsbDeviceChoice>& adapters) {
    for (const UsbDeviceChoice& adapter : adapters) {
        if (adapter.device == remembered)
            return "Available · " + adapter.label;
    }
    return "Currently unavailable";
}

// A remembered device keeps the rows visible even while detection is off, so that it can still be
// changed or forgotten.
bool auto_detect_device_rows_shown(const AutoDetectPreferences& auto_detect) {
    return auto_detect.device.has_value() || auto_detect.enabled;
}

std::string log_size_closed_text(std::uint64_t megabytes) {
    return std::to_string(megabytes) + " MB (auto-rotate)";
}

std::string scale_text(std::uint16_t percent) {
    return std::to_string(percent) + "%";
}

void show_general_settings_section(SettingsDraft& draft,
                                   const std::vector<UsbDeviceChoice>& adapters) {
    const std::size_t columns = general_grid_columns(ImGui::GetContentRegionAvail().x);
    // The count must match the cases of show_general_settings_fields, whose default would
    // otherwise draw the timestamp field again in each extra tile.
    grid("##general_grid", columns, 4, [&](std::size_t tile) {
        framed_area("##general_tile",
                    FrameLook{palette::rgb(20, 20, 20), 0, 8.0f, ImVec2(14.0f, 14.0f), 66.0f},
                    [&] { show_general_settings_fields(tile, draft, adapters); });
    });
    show_interface_scale_row(draft.ui_scale_percent);
}

void show_serial_defaults_section(SettingsDraft& draft) {
    MonitorDefaults& defaults = draft.monitor_defaults;
    const std::size_t columns = serial_grid_columns(ImGui::GetContentRegionAvail().x);
    // Six fields for cases 0 to 5, the last being the default. The columns change just the
    // arrangement: with 3 of them, fields 0 to 2 form the first row and 3 to 5 the second.
    grid("##serial_grid", columns, 6, [&](std::size_t field) {
        switch (field) {
            case 0:
                settings_field_caption("Default baud rate");
                combo("##default_baud_rate", std::to_string(defaults.line.baud_rate),
                      ImGui::GetContentRegionAvail().x,
                      [&] { show_baud_rate_options(defaults.line.baud_rate); });
                break;
            case 1:
                choice_field<Parity>("Parity", kParityChoices, defaults.line.parity);
                break;
            case 2:
                choice_field<DataBits>("Data bits", kDataBitsChoices, defaults.line.data_bits);
                break;
            case 3:
                choice_field<StopBits>("Stop bits", kStopBitsChoices, defaults.line.stop_bits);
                break;
            case 4:
                choice_field<FlowControl>("Flow control", kFlowChoices, defaults.line.flow_control);
                break;
            default:
                choice_field<CommandEnding>("Command line ending", kEndingChoices,
                                            defaults.command_ending);
                break;
        }
    });
    // The card's padding sizes controls to 34 points, so the checkbox gets a smaller padding of
    // its own.
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(4.0f, 4.0f));
    themed_checkbox("Clear command after sending", &defaults.auto_clear_command);
    ImGui::PopStyleVar();
}

void show_logging_section(SettingsDraft& draft, bool& browse) {
    MonitorDefaults& defaults = draft.monitor_defaults;
    settings_field_caption("Auto-save destination");
    show_default_log_directory_row(defaults, browse);
    // The button is drawn only while a directory of the user's own is set, because the && skips it
    // otherwise. Clearing the value restores the default, and the path box above shows it from the
    // next frame on.
    if (defaults.auto_save_directory && themed_button("Use default directory"))
        defaults.auto_save_directory.reset();
    // Both branches draw the same two rows; a narrow card stacks them at full width.
    if (logging_fields_side_by_side(ImGui::GetContentRegionAvail().x)) {
        grid("##logging_grid", 2, 2, [&](std::size_t field) {
            if (field == 0)
                show_max_log_file_size_row(defaults.auto_save_limit_mb);
            else
                show_log_encoding_row(defaults.log_encoding);
        });
    } else {
        show_max_log_file_size_row(defaults.auto_save_limit_mb);
        show_log_encoding_row(defaults.log_encoding);
    }
}

void show_settings_tab_body(const SettingsTabInputs& in, SettingsTabOutput& out) {
    PreferencesWindowState& editor = *in.editor;
    // Leaves before BeginDisabled, so the begin and end calls stay balanced.
    if (!editor.draft)
        return;
    SettingsDraft& draft = *editor.draft;
    ImGui::BeginDisabled(!in.editable);
    if (editor.open_tab == SettingsTab::General) {
        // Starts as false in each frame, is raised by the logging section and is read once the
        // three sections have been drawn.
        bool browse = false;
        section("General Settings", "Device detection, startup, and display preferences.",
                "##general_card", [&] { show_general_settings_section(draft, in.usb_adapters); });
        section("Serial & COM Port Defaults", "Connection parameters for newly created monitors.",
                "##serial_card", [&] { show_serial_defaults_section(draft); });
        section("Logging & Auto-Save Policy",
                "Choose where new monitors write text logs when auto-save is enabled.",
                "##logging_card", [&] { show_logging_section(draft, browse); });
        // The editable test is repeated here, so a request does not leave the tab while it is
        // read-only.
        if (browse && in.editable)
            out.file_dialog = FileDialogRequest{FileDialogKind::ChooseAutosaveFolder, {}};
    } else {
        SettingsTabOutcome settings_tab_outcome;
        section("Configured devices",
                "Choose a profile in the monitor to use its port and command shortcuts.",
                "##devices_card", [&] {
                    show_device_profiles_card(editor, in.ports, settings_tab_outcome,
                                              out.clipboard_text);
                });
        if (in.editable) {
            // An error takes precedence over a dialog request. With neither, the editor's earlier
            // error text stays as it is.
            if (settings_tab_outcome.error_text) {
                editor.error_text = std::move(settings_tab_outcome.error_text);
            } else if (settings_tab_outcome.file_dialog) {
                // Opening a new file dialog begins another attempt, so the message from the
                // previous one is cleared.
                editor.error_text.reset();
                out.file_dialog = settings_tab_outcome.file_dialog;
            }
        }
    }
    ImGui::Dummy(ImVec2(0.0f, 16.0f));
    ImGui::EndDisabled();
}

}  // namespace morvel::ui
