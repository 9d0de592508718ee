// The settings page's open tab: the General tab's three cards (General Settings; Serial &
// COM Port Defaults; Logging & Auto-Save Policy) and the Device profiles tab's card frame.
// Every control edits the draft in place; the only thing that leaves the tab is a request
// for a file dialog.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "app/capture/usb_device_table.hpp"
#include "app/preferences/settings_editor_state.hpp"
#include "app/session/files/file_dialog_request.hpp"
#include "ui/settings/usb_device_choices.hpp"

namespace morvel::ui {

// What the page hands the open tab each frame.
struct SettingsTabInputs {
    bool editable = false;
    PreferencesWindowState* editor = nullptr;  // with a draft
    std::vector<UsbDeviceChoice> usb_adapters;  // empty while discovery reports an error
    std::vector<DetectedPort> ports;            // likewise
};

// What the tab asks of the page for this frame.
struct SettingsTabOutput {
    std::optional<FileDialogRequest> file_dialog;
    std::optional<std::string> clipboard_text;
};

void show_settings_tab_body(const SettingsTabInputs& in, SettingsTabOutput& out);

// The three cards of the General tab.
void show_general_settings_section(SettingsDraft& draft,
                                   const std::vector<UsbDeviceChoice>& adapters);
void show_serial_defaults_section(SettingsDraft& draft);
// Raises `browse` when "Browse…" was clicked.
void show_logging_section(SettingsDraft& draft, bool& browse);

// A fixed choice of a combo box.
template <class T>
struct Choice {
    T value;
    const char* label;
};

// The label of `value` in `choices` (the first entry's when none matches).
template <class T>
const char* choice_label(std::span<const Choice<T>> choices, T value) {
    for (const Choice<T>& c : choices) {
        if (c.value == value)
            return c.label;
    }
    return choices.empty() ? "" : choices.front().label;
}

inline constexpr std::uint32_t kOfferedBaudRates[] = {9600,   19200,  38400,  57600,
                                                      115200, 230400, 460800, 921600};
inline constexpr std::uint16_t kOfferedScales[] = {100, 125, 150};
inline constexpr std::uint64_t kLogSizePresets[] = {10, 25, 50, 100, 250, 500, 1024};

// The closed texts and lines that depend on the draft and the detected adapters.
const char* usb_chooser_text(const AutoDetectPreferences& auto_detect);
// "Available · " and the adapter's label, or "Currently unavailable".
std::string usb_availability_text(const UsbDeviceId& remembered,
                                  const std::vector<UsbDeviceChoice>& adapters);
bool usb_device_available(const UsbDeviceId& remembered,
                          const std::vector<UsbDeviceChoice>& adapters);
// The chooser, availability and Forget rows show while a device is remembered or
// auto-detect is on.
bool auto_detect_device_rows_shown(const AutoDetectPreferences& auto_detect);
std::string log_size_closed_text(std::uint64_t megabytes);
std::string scale_text(std::uint16_t percent);

}  // namespace morvel::ui
